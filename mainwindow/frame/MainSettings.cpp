/*
 * Gives defaults to, reads and writes the main form's stored settings through the form's
 * TRegConfig, and loads and saves the usage statistics file. DefaultRegistry registers defaults
 * first; ReadRegistry then runs phase 1 at creation (thumbnail size, feature set, presentation
 * mode) and phase 2 later, applying the stored values to actions, panes and the page, mostly by
 * setting an action's check mark and running its handler. WriteRegistry stores back the values
 * phase 2 reads. ReloadStats and SaveStats share fStatsProtected and fStatsTakenIn: loading
 * decides whether the file may be written over and which set-aside copies were merged in, and a
 * successful save deletes those copies.
 */
#include "MainSettings.h"

#include <algorithm>
#include <array>

#include <QAction>
#include <QFile>
#include <QColorDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QRegularExpression>
#include <QScrollBar>

#include "AlignLayout.h"
#include "Colors.h"
#include "CloseRequest.h"
#include "DataFolders.h"
#include "Diagnostics.h"
#include "FeatureSets.h"
#include "ProductConfig.h"
#include "SessionLog.h"
#include "UserData.h"
#include "DialogMessage.h"
#include "GeneralLog.h"
#include "HttpClient.h"
#include "GenericFileSystem.h"
#include "PlacedFile.h"
#include "InfoPanes.h"
#include "LibraryPanes.h"
#include "MainActions.h"
#include "OptionReactions.h"
#include "ItemShow.h"
#include "Playback.h"
#include "MainTimers.h"
#include "PlendoMain.h"
#include "QuilOptionsDlg.h"
#include "RegConfig.h"
#include "SessionRecord.h"
#include "UsageCounter.h"
#include "UsageStats.h"
#include "WindowFrame.h"
#include "WindowPlaces.h"

namespace {

const QString kDefaultPresentation = QStringLiteral("MOVIEGROUP\\Open-Close");
const QString kDefaultMovie = QStringLiteral("MOVIE\\GoodOpenNoMusclesSide");
// The colour dialog's first custom colour.
constexpr TColor kCustomColorA = 0x0057CCFDu;
// The speed slider's position at the normal rate.
constexpr int kSpeedAtNormalRate = 8;
// The custom colour slots are named by the letters A to P in the stored text.
constexpr int kCustomColorCount = 16;

// The stored scroll position of each library pane.
std::array<std::pair<const char *, QScrollArea *>, 4> ScrollPositions(const TLibraryPanes &lib)
{
    // Shared by ReadPhase2 and WriteRegistry so both use the same names; an area may be null,
    // which VerticalBar turns into no bar.
    return {{{"ScrollPosPres", lib.sbPresentations},
             {"ScrollPosSeq", lib.sbSequences},
             {"ScrollPosMovies", lib.sbMovies},
             {"ScrollPosImages", lib.sbPictures}}};
}

QString ColorHex(TColor c)
{
    // Eight upper-case hex digits, zero-padded: 0x0057CCFD gives "0057CCFD", 0xFF gives
    // "000000FF".
    return QStringLiteral("%1").arg(c, 8, 16, QLatin1Char('0')).toUpper();
}

QScrollBar *VerticalBar(QScrollArea *area)
{
    return area ? area->verticalScrollBar() : nullptr;
}

} // namespace

// Holds a reference to the form, so the form must outlive this object.
TMainSettings::TMainSettings(TfPlendo &form) : fForm(form) {}

QAction *TMainSettings::Action(const QString &name) const
{
    // May return null; each caller checks before using the action.
    return fForm.Actions().Action(name);
}

void TMainSettings::Run(QAction *action) const
{
    // A null action is ignored, so callers can pass Action()'s result straight in.
    if (action)
        fForm.Actions().RunHandler(action);
}

// ---- Defaults -----------------------------------------------------------------------------------

void TMainSettings::DefaultRegistry()
{
    TRegConfig &rc = fForm.rcMain();
    // Without a primary screen the rectangle is empty and the quarter sizes below become "0".
    const QRect work = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect();
    // Example: an available width of 1920 gives "480".
    const QString quarterWidth = QString::number(work.width() / 4);
    const QString quarterHeight = QString::number(work.height() / 4);
    const auto set = [&rc](const QString &name, const QString &value) { rc.SetDefault(name, value); };
    // The command line has set these already when it names a presentation, movie or feature set.
    const auto unlessGiven = [&rc](const QString &name, const QString &value) {
        // Only a default still empty is filled in.
        if (rc.GetDefault(name).isEmpty())
            rc.SetDefault(name, value);
    };

    set(fForm.objectName() + QStringLiteral(".Maximized"), QStringLiteral("Y"));
    set(QStringLiteral("HelpShowing"), QStringLiteral("Y"));
    set(QStringLiteral("CurrentPage"), QStringLiteral("7"));
    set(QStringLiteral("Speed"), QString::number(kSpeedAtNormalRate));
    set(QStringLiteral("ShowPage"), QStringLiteral("0"));
    set(QStringLiteral("SplitPresentations"), QString::number(fForm.Frame().bpGroupViewer->height() / 2));
    // Each name gets the quarter width, and the same name with "V" appended (such as "SplitInfoV")
    // the quarter height.
    for (const char *name : {"SplitInfo", "SplitPresInfo"}) {
        set(QString::fromLatin1(name), quarterWidth);
        set(QString::fromLatin1(name) + u'V', quarterHeight);
    }
    for (const char *name : {"ScrollPosPres", "ScrollPosSeq", "ScrollPosMovies", "ScrollPosImages"})
        set(QString::fromLatin1(name), QStringLiteral("0"));
    set(QStringLiteral("Folder"), fForm.Folders().picturePath);
    set(QStringLiteral("Loop"), QStringLiteral("True"));
    unlessGiven(QStringLiteral("Presentation"), kDefaultPresentation);
    unlessGiven(QStringLiteral("FeatureSet"), QString());
    unlessGiven(QStringLiteral("Movie"), kDefaultMovie);
    set(QStringLiteral("OptionsPage"), QStringLiteral("0"));
    set(QStringLiteral("SaveDir"), fForm.Folders().ExpandPath(fForm.Folders().userPath));
    set(QStringLiteral("CustomColors"), QStringLiteral("ColorA=") + ColorHex(kCustomColorA));
    set(QStringLiteral("PresentationMode"), QString::number(int(pmFeatureSet)));
}

// ---- Reading ------------------------------------------------------------------------------------

void TMainSettings::ReadRegistry(bool atCreate)
{
    if (atCreate)
        ReadPhase1();
    else
        ReadPhase2();
}

void TMainSettings::ReadPhase1()
{
    TRegConfig &rc = fForm.rcMain();
    // Every stored value is logged, with passwords hidden from the text.
    if (LoggingOn()) {
        for (const QString &name : rc.ValueNames())
            WriteLog(QStringLiteral("Reg: ") + name + u'=' + http::HidePasswords(rc.GetString(name)));
    }
    fForm.Reactions().odMainCallBack(QStringLiteral("SendUsage"), nullptr, fForm.odMain());

    fForm.Debug(QStringLiteral("ReadRegistry:ThumbnailSize"));
    // Without user data the check is asked with a null document.
    fForm.Library().searchAllowed = fForm.ProductConfig().SearchAllowed(fForm.UserData() ? fForm.UserData()->PlendoXML : nullptr,
                                                                        fForm.Folders().CurrentProduct);
    const int thumbnailSize = rc.GetInteger(QStringLiteral("ThumbnailSize"));
    const char *thumbnailActions[] = {"aThumbnailSmall", "aThumbnailMedium", "aThumbnailLarge"};
    // Only 0 to 2 select an action; any other stored value leaves all three unchecked, so phase 2
    // runs none of them.
    if (thumbnailSize >= 0 && thumbnailSize <= 2) {
        if (QAction *a = Action(QString::fromLatin1(thumbnailActions[thumbnailSize])))
            a->setChecked(true);
    }
    currentFeatureSet = rc.GetString(QStringLiteral("FeatureSet"));
    // Any stored value other than pmPresentations reads as pmFeatureSet.
    presentationMode = rc.GetInteger(QStringLiteral("PresentationMode")) == pmPresentations ? pmPresentations : pmFeatureSet;
}

void TMainSettings::ReadPhase2()
{
    TRegConfig &rc = fForm.rcMain();
    TCommandLine &cl = fForm.CommandLine();
    TQuilOptionsDlg &od = fForm.odMain();

    // 1: the presentation and movie
    fForm.Debug(QStringLiteral("ReadRegistry:Clockwise"));
    fForm.Debug(QStringLiteral("ReadRegistry:Presentation"));
    // With the override the command line's value, held as the default, wins over the stored one.
    currentSequenceName = cl.OverrideSequence ? rc.GetDefault(QStringLiteral("Presentation"))
                                              : rc.GetString(QStringLiteral("Presentation"));
    // An override page of exactly 0 takes the movie from the default rather than the stored value.
    currentMovieName = cl.OverrideCurrentPage == 0 ? rc.GetDefault(QStringLiteral("Movie")) : rc.GetString(QStringLiteral("Movie"));
    fForm.Debug(QStringLiteral("ReadRegistry:Movie"));
    fForm.SetCurrentSequenceAndMovieFromName(currentSequenceName, currentMovieName);
    // The label is updated only after the current sequence has been set from the names.
    fForm.UpdateSequenceNameLabel();

    // 2: the speed slider (its maximum from "SpeedLimit", its position from "Speed")
    fForm.Debug(QStringLiteral("ReadRegistry:Speed"));
    // The maximum comes from the options dialog, the position from the stored "Speed".
    fForm.Show().Playback().SetSpeedLimit(fForm.odMain().GetIntgerValue(QStringLiteral("SpeedLimit")), rc.GetInteger(QStringLiteral("Speed")));

    // 3: the information panes
    fForm.Debug(QStringLiteral("ReadRegistry:Info"));
    // The handler runs whatever the mark is, so the pane is shown or hidden to match it.
    if (QAction *a = Action(QStringLiteral("aViewInfo"))) {
        a->setChecked(rc.GetTruth(QStringLiteral("InfoPane")));
        Run(a);
    }
    // Kept so the requested state is known apart from whether the pane ends up visible.
    requestedPresInfo = rc.GetTruth(QStringLiteral("SeqInfoPane"));
    fForm.InfoPanes().CheckPresInfoVisible(requestedPresInfo);
    fForm.SetPresInfo(fForm.Elements().currentInfoSequenceXML);

    // 4: pane sizes and scroll positions
    fForm.Debug(QStringLiteral("ReadRegistry:Presentations"));
    if (QWidget *sequences = fForm.Library().sbSequences) {
        // At least a tile of the presentation list stays in view.
        const QWidget *tile = fForm.findChild<QWidget *>(QStringLiteral("bpDragTemplate"));
        // The default is half the group viewer: taken now, when the window has its size.
        const QString name = QStringLiteral("SplitPresentations");
        // While the group viewer is hidden its height is not usable, so the area's height stands
        // in for it.
        const QWidget *viewer = fForm.Frame().bpGroupViewer->isHidden() ? fForm.Frame().pArea : fForm.Frame().bpGroupViewer;
        // Example: no stored value and a viewer 600 high give 300; a stored 40 with a tile 90 high
        // gives 90.
        const int stored = rc.ValueExists(name) ? rc.GetInteger(name) : viewer->height() / 2;
        sequences->resize(sequences->width(), std::max(stored, tile ? tile->height() : 0));
        // The children are realigned so the resized list and its neighbours take their new places.
        RealignChildren(fForm.Frame().bpGroupViewer);
    }
    fForm.Debug(QStringLiteral("ReadRegistry:SplitInfo"));
    fForm.InfoPanes().ReadSizes(rc);
    const auto scrolls = ScrollPositions(fForm.Library());
    // Panes without a scroll area are skipped.
    for (const auto &[name, area] : scrolls)
        if (QScrollBar *bar = VerticalBar(area))
            bar->setValue(rc.GetInteger(QString::fromLatin1(name)));

    // 5: help
    fForm.Debug(QStringLiteral("ReadRegistry:HelpShowing"));
    // Unlike the information pane, help's handler runs only when the mark is on.
    if (QAction *a = Action(QStringLiteral("aViewHelp"))) {
        a->setChecked(rc.GetTruth(QStringLiteral("HelpShowing")));
        if (a->isChecked())
            Run(a);
    }

    // 6: session file and folder, custom colours
    sessionFilename = rc.GetString(QStringLiteral("SessionFilename"));
    lastSessionFolder = rc.GetString(QStringLiteral("SessionFolder"));
    ReadCustomColors();

    // 7-8: forced update mode, dragging, dialogs
    ForceUpdateMode();
    fForm.Timers().SetDragDelay(od.GetIntgerValue(QStringLiteral("DragDelay")));
    fForm.Reactions().DragDelayDistance = od.GetIntgerValue(QStringLiteral("DragDelayDistance"));
    fForm.FeatureSets().FeatureNameTransparency(od.GetBooleanValue(QStringLiteral("FeatureNameTransparent")));
    fForm.Reactions().setFileDialogMode(od.GetStringValue(QStringLiteral("FileDialog")));
    fForm.Reactions().setFolderDialogMode(od.GetStringValue(QStringLiteral("FolderDialog")));

    // 9: loop and session recording ("--RECORD" wins)
    if (QAction *a = Action(QStringLiteral("aLoop"))) {
        // Its mark is set by code (the user's click goes through the playback handler), but it
        // must be able to hold one.
        a->setCheckable(true);
        a->setChecked(rc.GetTruth(QStringLiteral("Loop")));
    }
    QAction *record = fForm.SessionRecord().aSessionRecord;
    // A command line that sets recording decides it; otherwise the stored setting does.
    const bool recording = cl.OverrideSessionRecord ? cl.OverrideSessionRecordOn : rc.GetTruth(QStringLiteral("SessionRecording"));
    record->setChecked(recording);
    // The session starts with its title question, which a close asked for cuts short: then no
    // session starts and the setting stays as it was.
    if (record->isChecked() && !closing::Asked())
        Run(record);
    // Once a close has been asked, the mark returns to the value read, whatever the handler left.
    if (closing::Asked())
        record->setChecked(recording);
    // Runs after the recording state is settled.
    fForm.SessionLog().SelectAfterLastEntry();

    // 10: thumbnails
    fForm.Debug(QStringLiteral("ReadRegistry:ThumbnailSet"));
    // The first checked size is applied, set in phase 1 from "ThumbnailSize"; if none is checked,
    // nothing runs.
    for (const char *name : {"aThumbnailSmall", "aThumbnailMedium", "aThumbnailLarge"}) {
        QAction *a = Action(QString::fromLatin1(name));
        if (a && a->isChecked()) {
            Run(a);
            break;
        }
    }

    // 11: the first page
    fForm.Debug(QStringLiteral("ReadRegistry:CurrentPage"));
    // -1 means the command line sets no page; a page outside 0 to 8, such as a stored 9, becomes
    // 0.
    int page = cl.OverrideCurrentPage != -1 ? cl.OverrideCurrentPage : rc.GetInteger(QStringLiteral("CurrentPage"));
    if (page < 0 || page > 8)
        page = 0;
    currentPage = page;
    // Button states depend on the page just chosen.
    fForm.CheckButtonEnabling();

    // 12: memory status, information pane places
    fForm.Reactions().showLiveMemoryStatus = od.GetBooleanValue(QStringLiteral("MemoryStatus"));
    // The diagnostics display follows the option just read.
    fForm.Diagnostics().ShowLiveMemoryStatus(fForm.Reactions().showLiveMemoryStatus);
    fForm.InfoPanes().UpdateInfoLocation(nullptr);
    fForm.InfoPanes().UpdatePresInfoLocation(nullptr);
}

void TMainSettings::ForceUpdateMode()
{
    const TOverrideUpdate mode = fForm.CommandLine().OverrideUpdate;
    // Without a forced mode the user's update options stay untouched.
    if (mode == OUNull)
        return;
    TQuilOptionsDlg &od = fForm.odMain();
    // Example: OUDownload turns checking and downloading on, sets installing to "Ask" and leaves
    // the update options disabled.
    od.SetBooleanValue(QStringLiteral("CheckUpdates"), mode == OUCheck || mode == OUDownload || mode == OUInstall);
    od.SetBooleanValue(QStringLiteral("DownloadUpdates"), mode == OUDownload || mode == OUInstall);
    od.SetStringValue(QStringLiteral("InstallUpdates"), mode == OUInstall ? QStringLiteral("Close") : QStringLiteral("Ask"));
    od.SetBooleanValue(QStringLiteral("UpdateOptionsEnabled"), mode == OUSpecial);
    // A mode forced for this run is not the user's choice: it is not saved.
    for (const char *name : {"UpdateOptionsEnabled", "DownloadUpdates", "InstallUpdates"})
        od.SetValueChanged(QString::fromLatin1(name), false);
}

void TMainSettings::ReadCustomColors()
{
    // Lines may end in CR, LF or both; empty lines are dropped.
    const QStringList lines = fForm.rcMain().GetString(QStringLiteral("CustomColors")).split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        // "ColorA" to "ColorP"
        if (eq != 6 || !line.startsWith(QLatin1String("Color"), Qt::CaseInsensitive))
            continue;
        // The letter gives the slot: "ColorC" gives 2, and letters past P fall outside the range
        // below and are skipped.
        const int index = line.at(5).toUpper().unicode() - 'A';
        bool ok = false;
        // Example: "ColorA=0057CCFD" sets slot 0 to 0x0057CCFD; a value that is not hex is
        // skipped.
        const uint value = line.mid(eq + 1).trimmed().toUInt(&ok, 16);
        if (ok && index >= 0 && index < kCustomColorCount)
            QColorDialog::setCustomColor(index, ToQColor(TColor(value)));
    }
}

QString TMainSettings::CustomColorsText() const
{
    QStringList lines;
    // All slots are written, one per line joined by CR LF, in the form ReadCustomColors reads
    // back.
    for (int i = 0; i < kCustomColorCount; ++i)
        lines << QStringLiteral("Color") + QChar(u'A' + i) + u'=' + ColorHex(FromQColor(QColorDialog::customColor(i)));
    return lines.join(QStringLiteral("\r\n"));
}

// ---- Writing ------------------------------------------------------------------------------------

void TMainSettings::WriteRegistry()
{
    TRegConfig &rc = fForm.rcMain();
    if (QAction *a = Action(QStringLiteral("aViewHelp")))
        rc.SetTruth(QStringLiteral("HelpShowing"), a->isChecked());
    // A page of -1 is stored as 7, the default page.
    rc.SetInteger(QStringLiteral("CurrentPage"), currentPage == -1 ? 7 : currentPage);
    if (QWidget *sequences = fForm.Library().sbSequences)
        rc.SetInteger(QStringLiteral("SplitPresentations"), sequences->height());
    fForm.InfoPanes().WriteSizes(rc);
    const auto scrolls = ScrollPositions(fForm.Library());
    for (const auto &[name, area] : scrolls)
        if (QScrollBar *bar = VerticalBar(area))
            rc.SetInteger(QString::fromLatin1(name), bar->value());
    if (QAction *a = Action(QStringLiteral("aLoop")))
        rc.SetTruth(QStringLiteral("Loop"), a->isChecked());
    QString sequence = currentSequenceName;
    // Trailing backslashes are dropped, so "A\B\" is stored as "A\B"; an empty name leaves the
    // stored value as it was.
    while (sequence.endsWith(u'\\'))
        sequence.chop(1);
    if (!sequence.isEmpty())
        rc.SetString(QStringLiteral("Presentation"), sequence);
    rc.SetString(QStringLiteral("FeatureSet"), currentFeatureSet);
    rc.SetString(QStringLiteral("Movie"), currentMovieName);
    rc.SetString(QStringLiteral("CustomColors"), CustomColorsText());
    rc.SetInteger(QStringLiteral("PresentationMode"), int(presentationMode));
    QAction *large = Action(QStringLiteral("aThumbnailLarge"));
    QAction *medium = Action(QStringLiteral("aThumbnailMedium"));
    if (large || medium)
        rc.SetInteger(QStringLiteral("ThumbnailSize"), large && large->isChecked() ? 2 : medium && medium->isChecked() ? 1 : 0);
    if (QAction *a = Action(QStringLiteral("aViewInfo")))
        rc.SetTruth(QStringLiteral("InfoPane"), a->isChecked() || fForm.InfoPanes().infoUnderHelp);
    if (auto *presInfo = fForm.findChild<QWidget *>(QStringLiteral("bpPresInfo")))
        rc.SetTruth(QStringLiteral("SeqInfoPane"), presInfo->isVisible());
    // An empty name or folder leaves the stored one in place.
    if (!sessionFilename.isEmpty())
        rc.SetString(QStringLiteral("SessionFilename"), sessionFilename);
    if (!lastSessionFolder.isEmpty())
        rc.SetString(QStringLiteral("SessionFolder"), lastSessionFolder);
    rc.SetTruth(QStringLiteral("SessionRecording"), fForm.SessionRecord().aSessionRecord->isChecked());
}

// ---- Window place -------------------------------------------------------------------------------

void TMainSettings::RestoreLocation()
{
    ::RestoreLocation(fForm.rcMain(), &fForm, true, true);
}

// ---- Statistics file ----------------------------------------------------------------------------

void TMainSettings::ReloadStats()
{
    IUsageCounter *counter = fForm.bcsMain();
    const QString file = fForm.Folders().statsFilename;
    if (!counter || file.isEmpty())
        return;
    // The statistics file is named after the user file: beside a user file that is no file at
    // all ("-U" naming a folder) none is read or written either.
    if (PlacedNotRegular(ResolveDiskPath(fForm.Folders().userFilename))) {
        fStatsProtected = true;
        WriteLog(QStringLiteral("Stats: the user file is no regular file; ") + file + QStringLiteral(" is neither read nor written"));
        return;
    }
    const TStatsLoad load = LoadStatsFile(file, *counter);
    // Set-aside copies are merged in when the load worked or the bad file was moved aside; their
    // paths are kept for SaveStats to delete.
    if (load.error.isEmpty() || !load.keptAs.isEmpty())
        fStatsTakenIn = TakeInSetAsideStats(file, *counter);
    if (load.error.isEmpty())
        return;
    // The file is protected only when it could not be read and was not moved aside.
    fStatsProtected = load.keptAs.isEmpty();
    if (load.leftAlone) {
        WriteLog(QStringLiteral("Stats: cannot use ") + file + QStringLiteral(": ") + load.error +
                 QStringLiteral("; it is left as it is and not written over"));
        DialogMessage(QStringLiteral("The data file %1 cannot be used.\r\n%2\r\n\r\n"
                                     "It is left as it is, and this session's changes are not saved to it."),
                      QStringLiteral("Data file not usable"), dmOK, {file, load.error});
        return;
    }
    WriteLog(QStringLiteral("Stats: cannot read ") + file + QStringLiteral(": ") + load.error +
             (fStatsProtected ? QStringLiteral("; it could not be moved aside and is not written over")
                              : QStringLiteral("; kept as ") + load.keptAs));
    DialogMessage(QStringLiteral("The data file %1 cannot be read.\r\n%2"), QStringLiteral("Damaged data file"), dmOK,
                  {file, load.error});
}

bool TMainSettings::SaveStats(bool setAside)
{
    IUsageCounter *counter = fForm.bcsMain();
    const QString file = fForm.Folders().statsFilename;
    if (!counter || file.isEmpty())
        return false;
    // Set by ReloadStats; writing would replace a file that could not be read.
    if (fStatsProtected) {
        WriteLog(QStringLiteral("Stats: not saved over the unreadable ") + file);
        return false;
    }
    QString error;
    if (!SaveStatsFile(file, *counter, &error)) {
        WriteLog(QStringLiteral("Stats: not saved: ") + error);
        // Without setting aside, the taken-in copies are kept for a later save.
        if (!setAside)
            return false;
        bool untilLogout = false;
        // untilLogout is set when the copy went to the runtime folder.
        const QString kept = SetAsideStats(file, *counter, untilLogout, error);
        if (kept.isEmpty()) {
            WriteLog(QStringLiteral("Stats: could not be kept anywhere: ") + error);
            return false;
        }
        WriteLog(QStringLiteral("Stats: kept in ") + kept + QStringLiteral(" for the next start") +
                 (untilLogout ? QStringLiteral(" (the runtime folder: until the end of the log-in session)") : QString()));
        // The new file holds what the earlier ones held.
        fStatsTakenIn.removeAll(kept);
    }
    // The merged copies are deleted only once their contents are saved; a failed delete is logged,
    // but the save still counts and the list is cleared.
    for (const QString &path : std::as_const(fStatsTakenIn))
        if (!QFile::remove(path))
            WriteLog(QStringLiteral("Stats: cannot delete ") + path);
    fStatsTakenIn.clear();
    return true;
}
