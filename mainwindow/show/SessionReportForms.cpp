/*
 * Connects the session record's report hand-off to the report window, and opens the report
 * configuration dialog. BindSessionReport installs ShowSessionReport as the record's ReportForm.
 * ShowSessionReport copies the request into a TfSessionReport and wires usage tracking, warnings,
 * messages and config showing. It shows the window through SessionReportShowers, then copies the
 * two contact strings, the same-contact flag and the save folder back into the request. The
 * showers are one static pair whose defaults run each dialog with exec. The translation functions
 * build throwaway dialogs only to pass their texts through a TXlate.
 */
#include "SessionReportForms.h"

#include <QAction>
#include <QDateTime>

#include "DataFolders.h"
#include "DialogMessage.h"
#include "LocaleSettings.h"
#include "OptionReactions.h"
#include "PlendoMain.h"
#include "PlendoSessionReport.h"
#include "RegConfig.h"
#include "ReportMail.h"
#include "SessionRecord.h"
#include "SessionReportConfig.h"
#include "UsageCounter.h"
#include "UserData.h"
#include "gui/XLate.h"

namespace {

// The dialogs count through the form's usage counter: commands under the dialog's own name
// (prefix + "\" + the action's name), changed settings once each.
TReportUsage Usage(TfPlendo &form)
{
    // The lambdas keep a raw pointer to the form, so the form must outlive the returned usage. The
    // counter is fetched on every call, and the call is skipped while bcsMain returns null.
    TfPlendo *f = &form;
    TReportUsage usage;
    usage.TrackAction = [f](const QString &prefix, QAction *action) {
        if (IUsageCounter *counter = f->bcsMain())
            counter->TrackAction(prefix, action, false);
    };
    usage.TrackControl = [f](QObject *control) {
        if (IUsageCounter *counter = f->bcsMain())
            counter->TrackControl(control, true);
    };
    return usage;
}

// Appends a trailing separator unless the path is empty or already ends in / or \; "C:/data"
// becomes "C:/data/".
QString BaseFolder(TfPlendo &form)
{
    QString base = form.Folders().ExpandPath(form.Folders().basePath);
    if (!base.isEmpty() && !base.endsWith(u'/') && !base.endsWith(u'\\'))
        base += u'/';
    return base;
}

} // namespace

TSessionReportShowers &SessionReportShowers()
{
    // Built once on first call; both defaults call exec and so block until the dialog closes.
    static TSessionReportShowers showers{[](TfSessionReport &w) { w.exec(); },
                                         [](TfSessionReportConfig &d) { d.exec(); }};
    return showers;
}

void BindSessionReport(TfPlendo &form)
{
    // A report sent stays until the next start, not longer (one another instance is making at this
    // moment is left to it).
    RemoveReportMailFolders(QDateTime::currentDateTime());
    TfPlendo *f = &form;
    // The form is captured by raw pointer, so it must outlive the session record's use of
    // ReportForm.
    form.SessionRecord().Host.ReportForm = [f](TSessionReportRequest &request) { ShowSessionReport(*f, request); };
}

void ShowSessionReport(TfPlendo &form, TSessionReportRequest &request)
{
    // The window is a local destroyed on return, so the shower must be done with it before
    // returning; the default exec is.
    TfSessionReport w(&form);
    w.SessionXML = request.session;
    w.SessionConfigXML = request.config;
    w.LookupFunction = request.LookupFunction;
    w.LookupImage = request.LookupImage;
    w.LookupNotes = request.LookupNotes;
    w.dateFormat = request.dateFormat;
    w.timeFormat = request.timeFormat;
    w.baseDir = request.baseFolder;
    w.contactPDFString = request.PDFContact;
    w.contactEmailString = request.EmailContact;
    w.sameContact = request.SameContact;
    w.saveDir = request.reportFolder;
    w.Xlator = &form.Locale().Translator();
    w.bcs = Usage(form);
    TfPlendo *f = &form;
    w.Host.HideableWarning = [f](const QString &option, const QString &title, const QString &text) {
        return f->Reactions().HideableWarning(option, title, text, false, true, true);
    };
    w.Host.Message = [](const QString &text, const QString &caption) { DialogMessage(QStringLiteral("%1"), caption, 0, {text}); };
    w.Host.ShowConfig = [](TfSessionReportConfig &d) { SessionReportShowers().Config(d); };
    // The four fields read back afterwards are the ones the window can edit.
    SessionReportShowers().Report(w);
    request.PDFContact = w.contactPDFString;
    request.EmailContact = w.contactEmailString;
    request.SameContact = w.sameContact;
    request.reportFolder = w.saveDir;
}

void ShowSessionReportConfig(TfPlendo &form, QWidget *parent)
{
    TfSessionReportConfig d(parent ? parent : &form);
    d.bcs = Usage(form);
    // Without user data, the dialog gets no SESSIONCONFIG element.
    d.SessionConfigXML = form.UserData() ? form.UserData()->SessionConfigXML : nullptr;
    d.Contact = form.rcMain().GetString(QStringLiteral("PDFContact"));
    d.BaseDir = BaseFolder(form);
    form.Locale().Translator().Xlate(&d);
    SessionReportShowers().Config(d);
}

void TranslateSessionReport(TXlate &xlate)
{
    // This form is made without a parent, for texts only.
    TfSessionReport w;
    xlate.Xlate(&w);
    w.ProcessStrings(xlate.StringProcessor());
}

void TranslateSessionReportConfig(TXlate &xlate)
{
    TfSessionReportConfig d;
    xlate.Xlate(&d);
    d.ProcessStrings(xlate.StringProcessor());
}
