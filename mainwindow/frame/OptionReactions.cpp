/*
 * Reacts to the main form's options. The option model calls odMainCallBack with a command name
 * while its dialog is open. The options command, bound in the constructor, runs that dialog; once
 * it is accepted, ReactToChanges pushes each changed value out to the parts of the form that hold
 * it, counts the changes and saves the model. The file and folder dialog modes kept here shape
 * dialogs through the Prepare methods, which ChooseSharedFile also uses when browsing for the
 * shared file. The hideable box and the shared-file chooser go through function-local static
 * overrides, so one override set replaces the real box for every instance.
 */
#include "OptionReactions.h"

#include <algorithm>

#include <QAction>
#include <QDir>
#include <QUrl>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QCoreApplication>
#include <QResizeEvent>

#include "AboutBox.h"
#include "InfoPanes.h"
#include "WhatsNew.h"
#include "MainArea.h"
#include "BrowseFolderDlg.h"
#include "Colors.h"
#include "DataFolders.h"
#include "DatePattern.h"
#include "FeatureSets.h"
#include "LibraryPanes.h"
#include "LocaleSettings.h"
#include "SessionLog.h"
#include "TileLook.h"
#include "Diagnostics.h"
#include "CloseRequest.h"
#include "DialogMessage.h"
#include "GeneralLog.h"
#include "ImageCache.h"
#include "ItemShow.h"
#include "MainActions.h"
#include "MainSettings.h"
#include "Playback.h"
#include "MainTimers.h"
#include "PlendoMain.h"
#include "QuilMessageBox.h"
#include "QuilOptionsDlg.h"
#include "SessionRecord.h"
#include "SessionReportForms.h"
#include "UsageCounter.h"
#include "WindowFrame.h"
#include "XLate.h"
#include "XML.h"

namespace {

// Placement argument passed to CreateMessageBox and QuilMessageNotice throughout this file.
constexpr int kCentredOnScreen = 1;

// A function-local static is made on first use, so it exists whatever the order of static
// initialisation. While it holds an empty function, the real message box is shown.
THideableBox &HideableBoxOverride()
{
    static THideableBox box;
    return box;
}

// Same scheme as the hideable box: an empty function means the real dialogs below are used.
TSharedFileChooser &SharedFileChooserOverride()
{
    static TSharedFileChooser chooser;
    return chooser;
}

// Uses the override when one is set. Otherwise it builds a message box with the given button set
// and seeds its "show no more" tick from showNoMore. It then runs the box modally and writes the
// final tick back through the reference.
int ShowHideableBox(const QString &caption, const QString &text, int buttons, bool &showNoMore)
{
    if (HideableBoxOverride())
        return HideableBoxOverride()(caption, text, buttons, showNoMore);
    auto box = CreateMessageBox(kCentredOnScreen, buttons);
    box->setText(caption, text);
    box->SetShowNoMore(showNoMore);
    const int result = box->exec();
    showNoMore = box->GetShowNoMore();
    return result;
}

// Returns the chosen path, or an empty string when cancelled. With newStyle, Qt's file dialog is
// prepared by the file dialog mode, opened in start's folder, with start's file name selected.
// Otherwise the folder browser is prepared from the folder dialog mode, starts at start and
// returns its directory name.
QString ChooseSharedFile(bool newStyle, const QString &start, const TOptionReactions &reactions)
{
    if (SharedFileChooserOverride())
        return SharedFileChooserOverride()(newStyle, start);
    if (newStyle) {
        QFileDialog dialog;
        reactions.PrepareFileDialog(dialog);
        dialog.setDirectory(QFileInfo(start).path());
        dialog.selectFile(QFileInfo(start).fileName());
        // An accepted dialog with no selected file also yields an empty string, so callers need
        // only test for empty.
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().constFirst() : QString();
    }
    TBrowseFolderDlg browser;
    reactions.PrepareFolderBrowser(browser);
    browser.DirectoryName = start;
    return browser.Execute() ? browser.DirectoryName : QString();
}

// The places Qt's own dialog offers by default. Qt keeps the last dialog's side bar for the next
// one (in its own settings), so a side bar emptied once would stay empty: each dialog gets its own.
QList<QUrl> SideBar(const QString &mode)
{
    if (mode == QLatin1String("NewNoPlaces"))
        return {};
    return {QUrl(QStringLiteral("file:")), QUrl::fromLocalFile(QDir::homePath())};
}

// Only these four names are accepted, so an unknown stored value leaves the previous mode in
// place.
bool KnownDialogMode(const QString &mode)
{
    return mode == QLatin1String("Ancient") || mode == QLatin1String("Old") || mode == QLatin1String("NewNoPlaces") ||
           mode == QLatin1String("New");
}

// Reformats the tiles when any of these changed.
const char *const kTileOptions[] = {"IconBorder", "IconBackdropEdge", "TextOnIconFontSize", "IconFontBold",
                                    "ScreenVCompress", "IconSizeSmall", "IconSizeMedium", "IconSizeLarge",
                                    "TextOnImageShadeScreen", "TextOnMovieTextLines", "TextOnMovieTextPosition",
                                    "TextOnImageTextPosition"};

} // namespace

// The bound lambda captures this, so the binding works only while this object lives.
TOptionReactions::TOptionReactions(TfPlendo &form) : fForm(form)
{
    form.Actions().Bind(QStringLiteral("aMenuOptions"), [this](QObject *) { aMenuOptionsExecute(); });
}

// Stored in the shared static, so it applies to every instance; passing an empty function restores
// the real box.
void TOptionReactions::SetHideableBox(THideableBox box)
{
    HideableBoxOverride() = std::move(box);
}

void TOptionReactions::SetSharedFileChooser(TSharedFileChooser chooser)
{
    SharedFileChooserOverride() = std::move(chooser);
}

// Puts a SIZE markup tag with a width expression in front of UsageQuestion(), the form
// DialogMessage expects.
QString TOptionReactions::UsageQuestionText()
{
    return QStringLiteral("<SIZE WIDTH=\"TitleWidth*3.5\">") + UsageQuestion();
}

// Example: name "Language" with value "abc" is counted as "Option[Language:abc]", and an empty
// value gives "Option[Language]". Nothing is counted when the form has no usage counter.
void TOptionReactions::TrackOptionChange(const QString &name, const QString &value)
{
    if (IUsageCounter *counter = fForm.bcsMain())
        counter->TrackString(QStringLiteral("Option[") + name + (value.isEmpty() ? QString() : u':' + value) + u']', false);
}

// ---- The option model's commands ----------------------------------------------------------------

void TOptionReactions::odMainCallBack(const QString &command, QWidget *dialog, TQuilOptionsDlg &bod)
{
    // Commands are matched by exact name. dialog is the open options window or null, and bod is
    // the model. Most commands count themselves as Option[command] first; fDateTime, SendUsage,
    // the three usage-data commands, SessionReportConfig and the font preview do not use this
    // counter.
    const auto track = [&] { TrackOptionChange(command, QString()); };
    if (command == QLatin1String("ClearImageCache")) {
        track();
        // The cache may be absent; the refresh below still runs, so the tiles are rebuilt either
        // way.
        if (TImageCache *cache = fForm.Folders().ImageCache())
            cache->ClearCache();
        // The notice is kept in a named local, so it lives until this branch ends, after the
        // refresh.
        auto notice = QuilMessageNotice(QStringLiteral("Please wait while the thumbnails are being reset"),
                                        QStringLiteral("Please wait"), kCentredOnScreen);
        fForm.Library().Refresh.RefreshAll(riMovies | riPictures | riSequences | riPresentations | riSessionPreview, false, false);
    } else if (command == QLatin1String("ResetDefaults")) {
        track();
        bod.ResetDefaults();
    } else if (command == QLatin1String("ResetWhatsNew")) {
        track();
        fForm.WhatsNew().ResetWhatsNew();
    } else if (command == QLatin1String("fDateTime")) {
        // A preview of the formats being chosen: shown, never saved.
        bod.SetStringValue(QStringLiteral("DateTimeFormatted"),
                           FormatDateTime(fForm.Locale().getDateTimeFormat(dtfsBoth), QDateTime::currentDateTime()));
        // Clearing the changed flag keeps this preview value from looking like a user change to
        // the model.
        bod.SetValueChanged(QStringLiteral("DateTimeFormatted"), false);
    } else if (command == QLatin1String("ClearEventLog")) {
        track();
        // Runs the same handler as the session log's clear action.
        fForm.Actions().RunHandler(fForm.Actions()["aSessionLogClear"]);
    } else if (command == QLatin1String("BrowseDAD")) {
        track();
        BrowseDAD(bod);
    } else if (command == QLatin1String("SendUsage")) {
        SendUsage(dialog, bod);
    } else if (command == QLatin1String("TrackUsage")) {
        TrackUsage(dialog, bod);
    } else if (command == QLatin1String("ViewUsageData") || command == QLatin1String("ClearUsageData") ||
               command == QLatin1String("SendUsageData")) {
        // Maps the command onto the action of the same name with an "a" prefix; for example,
        // ViewUsageData runs aViewUsageData.
        fForm.Actions().RunHandler(fForm.Actions().Action(QStringLiteral("a") + command));
    } else if (command == QLatin1String("SessionReportConfig")) {
        ShowSessionReportConfig(fForm, dialog);
    } else if (command == QLatin1String("TextOnIconFontSize") || command == QLatin1String("ScreenVCompress") ||
               command == QLatin1String("IconFontBold")) {
        // The preview label is looked for in the dialog first, then in the model's image panel.
        // With neither found, no preview is drawn.
        QLabel *preview = dialog ? dialog->findChild<QLabel *>(QStringLiteral("iPreviewFontSize")) : nullptr;
        if (!preview && bod.ImagePanel())
            preview = bod.ImagePanel()->findChild<QLabel *>(QStringLiteral("iPreviewFontSize"));
        if (!preview)
            return;
        const int fontSize = bod.GetIntgerValue(QStringLiteral("TextOnIconFontSize"));
        const int compress = bod.GetIntgerValue(QStringLiteral("ScreenVCompress"));
        // The pixmap is at least 1×1, so a label that is not laid out yet still gives a paintable
        // pixmap.
        QPixmap picture(preview->size().expandedTo(QSize(1, 1)));
        picture.fill(ToQColor(0xEBE3DAu));
        QPainter p(&picture);
        QFont font = fForm.font();
        // A size of zero or below is raised to 1 point, since a point size must be positive.
        font.setPointSize(qMax(1, fontSize));
        font.setBold(bod.GetBooleanValue(QStringLiteral("IconFontBold")));
        p.setFont(font);
        p.setPen(ToQColor(0xFF0000u));
        const QString text = QStringLiteral("Icon text at %1 (vCompress: %2)").arg(fontSize).arg(compress);
        const int lines = qMax(1, bod.GetIntgerValue(QStringLiteral("TextOnMovieTextLines")));
        // Example: a font height of 16 with compress 4 gives 12-pixel lines, and with
        // TextOnMovieTextLines at 2 the text is laid out in a 24-pixel band. A compress value at
        // or above the font height still leaves 1-pixel lines.
        const int lineHeight = qMax(1, p.fontMetrics().height() - compress);
        p.drawText(QRect(0, 0, picture.width(), lineHeight * lines), Qt::AlignHCenter | Qt::TextWordWrap, text);
        // Painting must end before the pixmap is handed to the label.
        p.end();
        preview->setPixmap(picture);
    }
}

// Asks whether usage may be sent when the dialog has SendUsage ticked, or when the stored value is
// still "Unknown"; without a dialog, only the latter triggers the question. TrackUsage then
// follows SendUsage, and the model is saved only if either value moved. Finally the counter's
// tracking is brought in line.
void TOptionReactions::SendUsage(QWidget *dialog, TQuilOptionsDlg &bod)
{
    // A question a close cut short (or never asked) stores no answer: it is asked again next time.
    if (EarlyTermination || closing::Asked())
        return;
    // Values before any change; they are compared below to decide whether a save is needed.
    const QString before = bod.GetStringValue(QStringLiteral("SendUsage"));
    const bool trackBefore = bod.GetBooleanValue(QStringLiteral("TrackUsage"));
    if ((dialog && bod.GetBooleanValue(QStringLiteral("SendUsage"))) || before == QLatin1String("Unknown")) {
        const bool yes = DialogMessage(UsageQuestionText(), QStringLiteral("Plendo Usage Information"), dmYesNo) == dmResultYes;
        // A close requested while the box was open discards the answer, so the question comes back
        // next time.
        if (closing::Asked())
            return;
        bod.SetBooleanValue(QStringLiteral("SendUsage"), yes);
    }
    // Tracking always mirrors SendUsage, whether or not the question was asked.
    bod.SetBooleanValue(QStringLiteral("TrackUsage"), bod.GetBooleanValue(QStringLiteral("SendUsage")));
    if (bod.GetStringValue(QStringLiteral("SendUsage")) != before || bod.GetBooleanValue(QStringLiteral("TrackUsage")) != trackBefore) {
        if (!bod.Save())
            WriteLog(QStringLiteral("Options not saved: ") + bod.LastError());
    }
    // From the dialog, TrackUsage also counts the change; without one, only the counter's state is
    // set.
    if (dialog)
        TrackUsage(dialog, bod);
    else if (IUsageCounter *counter = fForm.bcsMain())
        counter->SetTracking(bod.GetBooleanValue(QStringLiteral("TrackUsage")));
}

void TOptionReactions::TrackUsage(QWidget *dialog, TQuilOptionsDlg &bod)
{
    // Without a counter nothing happens. The final SetTracking always leaves tracking equal to the
    // TrackUsage option.
    IUsageCounter *counter = fForm.bcsMain();
    if (!counter)
        return;
    if (dialog) {
        // The change itself is counted, whichever way it goes.
        counter->SetTracking(true);
        TrackOptionChange(QStringLiteral("TrackUsage"), bod.GetStringValue(QStringLiteral("TrackUsage")));
    }
    counter->SetTracking(bod.GetBooleanValue(QStringLiteral("TrackUsage")));
}

void TOptionReactions::BrowseDAD(TQuilOptionsDlg &bod)
{
    // Starts from the stored SharedDADFile with its path expanded. The FolderDialog option as
    // currently in the model picks the chooser, not the stored fFolderDialogMode.
    const QString start = fForm.Folders().ExpandPath(bod.GetStringValue(QStringLiteral("SharedDADFile")));
    const QString mode = bod.GetStringValue(QStringLiteral("FolderDialog"));
    const bool newStyle = mode == QLatin1String("New") || mode == QLatin1String("NewNoPlaces");
    const QString chosen = ChooseSharedFile(newStyle, start, *this);
    // A cancelled choice leaves the option unchanged.
    if (!chosen.isEmpty())
        bod.SetStringValue(QStringLiteral("SharedDADFile"), chosen);
}

// ---- The options command ------------------------------------------------------------------------

void TOptionReactions::aMenuOptionsExecute()
{
    TQuilOptionsDlg &od = fForm.odMain();
    // Debug hints show only when the command line's debug mode is above zero; a dialog that is not
    // accepted skips all reactions.
    od.SetShowDebugHints(fForm.CommandLine().debugMode > 0);
    if (!od.Execute())
        return;
    ReactToChanges();
}

void TOptionReactions::ReactToChanges()
{
    // Reacts to each option whose changed flag is set, then counts every change and saves the
    // model. The two dialog mode setters run on every pass, changed or not.
    TQuilOptionsDlg &od = fForm.odMain();
    const auto changed = [&od](const char *name) { return od.getValueChanged(QString::fromLatin1(name)); };

    // 1-2: tiles
    if (changed("HangingIndent"))
        fForm.Library().Look().setDragPanelOptions(true);
    // Any changed tile option triggers a single reformat of all tiles, inside a DeferUpdate and
    // DeferUpdateEnd pair that must stay balanced.
    if (std::any_of(std::begin(kTileOptions), std::end(kTileOptions), changed)) {
        auto notice = QuilMessageNotice(QStringLiteral("Please wait while the user interface is reformatted"),
                                        QStringLiteral("Please wait"), kCentredOnScreen);
        fForm.DeferUpdate();
        fForm.Library().TextOnTiles(true);
        fForm.Library().Look().setDragPanelOptions(true);
        fForm.DeferUpdateEnd();
    }

    // 3: values other areas take over
    if (changed("SpeedLimit"))
        fForm.Show().Playback().SetSpeedLimit(od.GetIntgerValue(QStringLiteral("SpeedLimit")), -1);
    // Presentations are refreshed only while the current page is 1.
    if (changed("FeatureSetName") && fForm.Settings().currentPage == 1)
        fForm.Library().RefreshPresentations(false);
    if (changed("FeatureSetOrder"))
        fForm.FeatureSets().bpFeatureSetResize();
    if (changed("TrackUsage"))
        if (IUsageCounter *counter = fForm.bcsMain())
            counter->SetTracking(od.GetBooleanValue(QStringLiteral("TrackUsage")));
    if (changed("DragDelay"))
        fForm.Timers().SetDragDelay(od.GetIntgerValue(QStringLiteral("DragDelay")));
    if (changed("FeatureNameTransparent"))
        fForm.FeatureSets().FeatureNameTransparency(od.GetBooleanValue(QStringLiteral("FeatureNameTransparent")));
    if (changed("DragDelayDistance"))
        DragDelayDistance = od.GetIntgerValue(QStringLiteral("DragDelayDistance"));
    if (changed("InfoLocation"))
        fForm.InfoPanes().UpdateInfoLocation(nullptr);
    if (changed("PresInfoLocation"))
        fForm.InfoPanes().UpdatePresInfoLocation(nullptr);

    // 4: language (the translator stores it itself)
    if (changed("Language")) {
        // The translator may be absent; the Language flag is cleared either way.
        if (TXlate *translator = fForm.AboutBox().Translator())
            translator->SetLocale(od.GetStringValue(QStringLiteral("Language")));
        od.SetValueChanged(QStringLiteral("Language"), false);
        // The translated captions may need other widths: the page lays itself out again.
        const int page = fForm.Settings().currentPage;
        // Only pages 0 to 8 index the frame's bp array; any other current page, or a null pane,
        // skips the relayout.
        if (QWidget *pane = page >= 0 && page < 9 ? fForm.Frame().bp[size_t(page)] : nullptr) {
            // A resize event whose old and new sizes are equal makes the pane run its resize
            // handling without changing its size.
            QResizeEvent resize(pane->size(), pane->size());
            QCoreApplication::sendEvent(pane, &resize);
        }
    }

    // 5: date and time formats
    if (changed("DateFormat") || changed("TimeFormat") || changed("DateFormatMode") || changed("TimeFormatMode")) {
        // Forgetting the longest formatted date makes it be measured again in the new format.
        fForm.Locale().longestFormattedDate = QDateTime();
        fForm.SessionLog().ForgetLongestDate();
        // The session log is redrawn at once only when its panel is visible.
        if (fForm.Frame().bpSessionLog->isVisible())
            fForm.RefreshSessionLog(false);
    }

    // 6: the session notes form is made again in its new mode
    if (changed("ModelessSessionNotes"))
        fForm.SessionRecord().FreeNotesWindow();

    // 7: the player
    if (TFFMpegMoviePlayer *player = fForm.Show().Player()) {
        if (changed("FlipMoviesHorizontally")) {
            player->SetFlipMode(od.GetBooleanValue(QStringLiteral("FlipMoviesHorizontally")) ? flipHorizontally : 0);
            if (player->isVisible())
                player->update();
        }
        if (changed("HardwareVideoScaling")) {
            // The scaled-texture flag is the inverse of the HardwareVideoScaling option.
            player->SetScaledTexture(!od.GetBooleanValue(QStringLiteral("HardwareVideoScaling")));
            if (player->isVisible())
                player->update();
        }
    }

    // 8: dialogs, forced update mode, subtitle, memory status
    setFileDialogMode(od.GetStringValue(QStringLiteral("FileDialog")));
    setFolderDialogMode(od.GetStringValue(QStringLiteral("FolderDialog")));
    if (fForm.CommandLine().OverrideUpdate != OUNull)
        for (const char *name : {"CheckUpdates", "DownloadUpdates", "InstallUpdates"})
            od.SetValueChanged(QString::fromLatin1(name), false);
    if (changed("SplitterTitle"))
        fForm.Pages().setSplitterTitle(od.GetBooleanValue(QStringLiteral("SplitterTitle")));
    if (changed("MemoryStatus")) {
        // The public field keeps the new state as well as passing it to the diagnostics.
        showLiveMemoryStatus = od.GetBooleanValue(QStringLiteral("MemoryStatus"));
        fForm.Diagnostics().ShowLiveMemoryStatus(showLiveMemoryStatus);
    }

    // 9: count every change, then keep them
    if (IUsageCounter *counter = fForm.bcsMain())
        for (const TXMLElement *e : od.Changes()) {
            const QString name = e->GetAttribute(QStringLiteral("Name"));
            counter->TrackString(QStringLiteral("Option[") + name + u':' + od.GetStringValue(name) + u']', false);
        }
    // A failed save is only logged; the reactions above have already taken effect.
    if (!od.Save())
        WriteLog(QStringLiteral("Options not saved: ") + od.LastError());
}

// ---- The hideable warning -----------------------------------------------------------------------

int TOptionReactions::HideableWarning(const QString &oWarn, const QString &titleWarning, const QString &txtWarning,
                                      bool defaultChecked, bool showIfTrue, bool includeCancelButton)
{
    // Shows the box only when the option's boolean equals showIfTrue; otherwise it returns 0 at
    // once. The tick starts as defaultChecked. With showIfTrue, ticking stores false; without it,
    // ticking stores true. In both cases the option then differs from showIfTrue, so the box stays
    // hidden next time.
    TQuilOptionsDlg &od = fForm.odMain();
    const auto truth = [](bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); };
    if (LoggingOn())
        WriteLog(QStringLiteral("HideableWarning: %1; setting: %2; defChecked: %3; showIfTrue: %4; ")
                     .arg(oWarn, od.GetStringValue(oWarn), truth(defaultChecked), truth(showIfTrue)));
    const bool on = od.GetBooleanValue(oWarn);
    if (on != showIfTrue)
        return 0;
    bool showNoMore = defaultChecked;
    const int result = ShowHideableBox(titleWarning, txtWarning, includeCancelButton ? 1 : 0, showNoMore);
    // A box that offers Cancel keeps the tick only with OK: what was cancelled asks again next time.
    if (!includeCancelButton || result == dmResultOK)
        od.SetBooleanValue(oWarn, showIfTrue ? !showNoMore : showNoMore);
    return result;
}

// ---- File and folder dialogs --------------------------------------------------------------------

void TOptionReactions::setFileDialogMode(const QString &mode)
{
    if (KnownDialogMode(mode))
        fFileDialogMode = mode;
}

void TOptionReactions::setFolderDialogMode(const QString &mode)
{
    if (KnownDialogMode(mode))
        fFolderDialogMode = mode;
}

void TOptionReactions::PrepareFileDialog(QFileDialog &dialog) const
{
    // Qt's own dialog is forced because only that dialog uses the side bar set here.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setSidebarUrls(SideBar(fFileDialogMode));
}

// Folder picking: directories only, with the side bar chosen by the folder dialog mode.
void TOptionReactions::PrepareFolderDialog(QFileDialog &dialog) const
{
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setSidebarUrls(SideBar(fFolderDialogMode));
}

// Ancient clears both style flags and Old sets both; New and NewNoPlaces leave the browser's flags
// as they are.
void TOptionReactions::PrepareFolderBrowser(TBrowseFolderDlg &browser) const
{
    // Kept for the stored flags' sake; Qt's folder dialog has one style either way.
    if (fFolderDialogMode == QLatin1String("Ancient"))
        browser.BrowseMode &= ~TBrowseModes(bmNewDialogStyle | bmBrowseNewUI);
    else if (fFolderDialogMode == QLatin1String("Old"))
        browser.BrowseMode |= TBrowseModes(bmNewDialogStyle | bmBrowseNewUI);
}
