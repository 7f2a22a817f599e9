/*
 * Creates the menus and the what's-new launcher, then fills their step tables with lambdas that
 * reach the form's folders, settings, options, panes and user data. Those classes therefore never
 * hold the form itself. The menus are bound to the form's messages only after their steps are set.
 * The what's-new launcher is bound to its two pane buttons. The panes learn the launcher's item
 * count through a step of their own.
 */
#include "MenuBindings.h"

#include <QAction>
#include <QDesktopServices>
#include <QPushButton>
#include <QUrl>

#include "DataFolders.h"
#include "DialogMessage.h"
#include "FFMPegMovie.h"
#include "GeneralLog.h"
#include "InfoPanes.h"
#include "MainActions.h"
#include "MainMessages.h"
#include "MissingProgram.h"
#include "Menus.h"
#include "PlendoMain.h"
#include "RegConfig.h"
#include "QuilOptionsDlg.h"
#include "Selection.h"
#include "SystemHelpers.h"
#include "UserData.h"
#include "WhatsNew.h"
#include "WinHelpers.h"
#include "XML.h"

void MakeMenus(TfPlendo &form, std::unique_ptr<TMenus> &menus, std::unique_ptr<TWhatsNew> &whatsNew)
{
    TInfoPanes &panes = form.InfoPanes();
    menus = std::make_unique<TMenus>(&form, form.Actions(), form.Frame(), form.Deferred(), panes, &form.AboutBox());
    TMenus::TSteps &s = menus->Steps;
    s.TrackControlEvent = [&form](QObject *control) { form.TrackControlEvent(control); };
    s.ClickToActivatePanel = [&form](QWidget *control) { form.Selection().ClickToActivatePanel(control); };
    s.ProgramFolder = [&form] {
        QString folder = form.Folders().ExpandPath(form.Folders().exePath);
        // Backslashes become forward slashes, so the menus can test for a trailing "/" and append
        // file names to the folder.
        return folder.replace(u'\\', u'/');
    };
    s.Log = [](const QString &line) { WriteLog(line); };
    s.PdfReaderRegistered = [] { return IsFileTypeRegistered(QStringLiteral(".pdf")); };
    s.PromptMissing = [](const QString &program, const QString &noText, const QString &address) {
        return PromptSupportProgram(program, noText, address, false);
    };
    s.PdfReaderAddress = [&form] { return form.rcMain().GetString(QStringLiteral("PdfReaderAddress")); };
    s.OpenDocument = [](const QString &file) { return QDesktopServices::openUrl(QUrl::fromLocalFile(file)); };
    s.ShowMessage = [](const QString &text, const QString &caption) {
        // The text goes in as the single argument of a bare "%1" format, not as the format itself.
        DialogMessage(QStringLiteral("%1"), caption, dmOK, {text});
    };
    s.Translate = [](const QString &text) { return WinXlate(text); };
    s.ContentLevel = [&form] {
        TUserData *data = form.UserData();
        // Empty when there is no user data or no animation list; the about box then shows no
        // content version.
        return data && data->MoviesXML ? data->MoviesXML->GetAttribute(QStringLiteral("CONTENT-LEVEL")) : QString();
    };
    s.VideoLibraryVersions = [] { return FFMpegVersionInfo(); };
    menus->Bind(form.Messages());

    whatsNew = std::make_unique<TWhatsNew>(&form, form.Actions(), &form.rcMain());
    TWhatsNew::TSteps &w = whatsNew->Steps;
    w.Option = [&form](const QString &name) { return form.odMain().GetStringValue(name); };
    w.OptionTruth = [&form](const QString &name) { return form.odMain().GetBooleanValue(name); };
    w.ExpandPath = [&form](const QString &path) { return form.Folders().ExpandPath(path); };
    w.Find = [](const QString &pattern) { return FindLayeredFiles(pattern); };
    TMenus *m = menus.get();
    // Stores the date on the confirm button under kActionTag and checks aViewHelp. It then runs
    // the help handler with the pages, so the pane opens on the what's-new documents instead of
    // the usual help.
    w.ShowInHelp = [&form, &panes, m](const QStringList &pages, int date) {
        panes.bConfirmWhatsNew->setProperty(kActionTag, date);
        form.Actions()["aViewHelp"]->setChecked(true);
        m->aViewHelpExecute(nullptr, &pages);
    };
    w.MayLoad = [&panes](const QString &url) { return panes.InsideBase(url); };
    w.Log = [](const QString &line) { WriteLog(line); };
    w.CloseInfo = [&panes] { panes.bCloseInfoClick(); };
    whatsNew->Bind(panes.bWhatsNewMore, panes.bConfirmWhatsNew);
    TWhatsNew *wn = whatsNew.get();
    // Captures the launcher's raw pointer, not the caller's unique_ptr.
    panes.Steps.WhatsNewItems = [wn] { return int(wn->Items().size()); };
}
