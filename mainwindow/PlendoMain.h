#pragma once
// The main form: a facade over the areas of the main window (frame, library panes, showing an
// item, presentations, session record; folders and data files in data/). It builds the widgets,
// holds one object per area, runs start-up and shutdown in order and dispatches events.
//
// Start-up: the constructor reads the components, sets the default folders, lets the splash run
// the preflight check, then runs FormCreate. When start-up must end (help, "--Admin", a failed
// initial download, a missing base file, an exception), EarlyTermination is set and the caller
// neither shows the form nor runs the event loop; nothing is saved then.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QMainWindow>
#include <QStringList>

#include "CommandLine.h"
#include "UserData.h"
#include "FormElements.h"
#include "TitleMode.h"

class QLabel;
class TAboutBoxDlg;
class TAlbums;
class TDataFolders;
class TDeferredUpdates;
class TDragDrop;
class TDiagnostics;
class TInfoPanes;
class TMainArea;
class TFormUserData;
class TDragPanel;
class TFeatureSets;
class TItemShow;
class TLibraryPanes;
class TLocaleSettings;
class TMainActions;
class TMainMessages;
class TMainSettings;
class TMainTimers;
class TMenus;
class TOptionReactions;
class TPresentations;
class TProductConfig;
class TQuilOptionsDlg;
class TPlendoOptions;
class TRegConfig;
class TSearch;
class TSelection;
class TSessionLog;
class TSessionPreview;
class TSessionRecord;
class TUpdateChecks;
class TUpdateFormRun;
class TWhatsNew;
class TWindowFrame;
class TXlate;
class TXMLElement;
class IUsageCounter;
enum class TUDBtnType;
class TXMLElement;
class TXMLElementHolder;

// The custom event that carries the parameter lines of a second start (hand-over).
constexpr int WM_HANDOVER = 0x5FF;

// What loading the catalogue and user data came to.
using TLoadResult = TTryAgain;

class TfPlendo : public QMainWindow {
    Q_OBJECT
public:
    // Stand-ins for steps that are not built into the form yet. Set before the form is made (the
    // constructor runs start-up); unset ones take the built-in behaviour.
    struct THooks {
        // Called by every seam with its name (after it is logged); may throw.
        std::function<void(const QString &name)> Seam;
        // Loads the catalogue and user data.
        std::function<TLoadResult(TfPlendo &form)> LoadXML;
        // Saves the user data; false keeps the form open.
        std::function<bool(TfPlendo &form, bool prompt)> SaveXML;
        // The initial download (update form in mode "I").
        std::function<void(TfPlendo &form)> InitialDownload;
        // Starts the program again ("--Admin"): the program file (empty: this one), elevate, params.
        std::function<bool(const QString &exe, bool elevate, const QStringList &params)> RestartProgram;
    };
    static THooks &Hooks();

    explicit TfPlendo(QWidget *parent = nullptr);
    ~TfPlendo() override;

    // The parameter lines of the last hand-over (empty when none arrived).
    QStringList LastHandOver() const { return fLastHandOver; }

    // ---- Start-up and shutdown ----
    bool CheckPreflight();
    bool doPreflight();
    void CorrectDisplayItems();
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();
    void SaveAllSettings();
    // Stops and joins every worker that reads what the form frees (thumbnail worker, later the
    // search thread, update worker and statistics upload), in registration order. Runs once
    // before anything they read goes; later calls do nothing.
    void TerminateAndWait();
    // A worker's stop-and-join step, run by TerminateAndWait.
    void AddWorker(const QString &name, std::function<void()> stopAndJoin);
    // An orderly close asked for by the system (SIGTERM): saves without asking.
    void CloseWithoutPrompt();
    // Start-up failed with an exception: nothing is shown or saved.
    bool CreationFailed() const { return fCreationFailed; }
    // The close has begun (its query, or the close itself).
    bool Closing() const { return fInCloseQuery || fClosed; }

    // A step that a later part of the program fills in: logs "Seam: " + name.
    static void Seam(const QString &name);
    void Debug(const QString &line) const;

    // ---- Areas ----
    TDataFolders &Folders() const { return *fFolders; }
    TCommandLine &CommandLine() { return fCommandLine; }
    TWindowFrame &Frame() const { return *fFrame; }
    // The action list alMain.
    TMainActions &Actions() const { return *fActions; }
    // The messages the form posts to itself, and its timers.
    TMainMessages &Messages() const { return *fMessages; }
    TMainTimers &Timers() const { return *fTimers; }
    TItemShow &Show() const { return *fShow; }
    TSelection &Selection() const { return *fSelection; }
    // The main area's pages and layout, the information panes, the counted redraw deferral.
    TMainArea &Pages() const { return *fPages; }
    TInfoPanes &InfoPanes() const { return *fInfoPanes; }
    TDeferredUpdates &Deferred() const { return *fDeferred; }
    TLibraryPanes &Library() const { return *fLibrary; }
    TPresentations &Presentations() const { return *fPresentations; }
    // Drag and drop of tiles and presentations.
    TDragDrop &DragDrop() const { return *fDragDrop; }
    TSessionRecord &SessionRecord() const { return *fSessionRecord; }
    // The session log grid and the session preview strip.
    TSessionLog &SessionLog() const { return *fSessionLog; }
    TSessionPreview &SessionPreview() const { return *fSessionPreview; }
    TRegConfig &rcMain() const { return *fRegConfig; }
    TQuilOptionsDlg &odMain() const { return *fOptions; }
    TAboutBoxDlg &AboutBox() const { return *fAboutBox; }
    TLocaleSettings &Locale() const { return *fLocale; }
    // The debug level's tools: debug panel, XML panel, reports, file viewer, idle handler.
    TDiagnostics &Diagnostics() const { return *fDiagnostics; }
    TProductConfig &ProductConfig() const { return *fProductConfig; }
    // The catalogue's defaults and the current product's texts, while the catalogue loads.
    void ApplyProductConfiguration(TXMLElement *plendo);
    // The catalogue and user data; null until the catalogue is first loaded.
    TUserData *UserData() const;
    TMainSettings &Settings() const { return *fSettings; }
    TOptionReactions &Reactions() const { return *fReactions; }
    // The menus, help commands and about box; the what's-new documents.
    TMenus &Menus() const { return *fMenus; }
    TWhatsNew &WhatsNew() const { return *fWhatsNew; }
    TUpdateChecks &Updates() const { return *fUpdates; }
    // The update dialog: the Updates command and the initial download at start-up.
    TUpdateFormRun &UpdateForm() const { return *fUpdateForm; }
    void aUpdatesExecute();
    void InitializeUpdateForm(const QString &mode);
    // The usage counter (null: nothing is counted). The form owns it.
    IUsageCounter *bcsMain() const { return fUsageCounter.get(); }
    void SetUsageCounter(std::unique_ptr<IUsageCounter> counter);
    // Counting hooks and usage-data commands (UsageCollector.h).
    void TrackMessageBox(const QString &title, const QString &body);
    void TrackControlEvent(QObject *sender);
    void TrackUpDownEvent(QObject *aUD, TUDBtnType kind);
    void rgInstallUpdatesClick(QObject *sender);
    void aClearUsageDataExecute();
    void aSendUsageDataExecute();
    void ReceiveHTTPUpdateResponse();

    bool showComplete = false;

    // ---- Element lifetime ----
    // The fields that point into the data; ForgetElement clears them.
    TFormElements &Elements() { return fElements; }
    // Before subtree is freed: clears every field, control handle and search result that points
    // at it or into it. Nothing in the main window frees an element without this.
    void ForgetElement(const TXMLElementHolder *subtree);

    // ---- Steps one area calls in another ----
    // Each logs its seam until its area is built; the owning area replaces the body (one line
    // forwarding into the area, in FormSeams.cpp). Tests record calls through Hooks().Seam.
    // Showing an item and playback.
    void SetMovie(TXMLElement *mXML, bool Rewind, bool SwitchTo, bool Fade);
    void setPlaybackUI(TDragPanel *tile, bool on);
    void EnableAutoPlay(bool on);
    // Selection.
    void SetCurrentSequenceAndMovieFromName(const QString &sequenceName, const QString &movieName);
    void ClickToActivatePanelX(QWidget *control, bool scrollTo, bool resetUpdate);
    void UpdateSequenceNameLabel();
    // Presentations.
    void CheckBlankSequence(TXMLElement *xmlS, const QString &tag);
    void EndInPlaceEdit();
    // Pages and information panes.
    void AdjustMainArea(QObject *Sender);
    void CheckButtonEnabling();
    void CheckInfoVisible();
    void SetInfo();
    void SetPresInfo(TXMLElement *presentation);
    void AdjustPresInfoButtons(QWidget *pane);
    // Session record, log and preview.
    void CheckSessionRecordState();
    // The session entry of an item shown with SwitchTo (pending or appended), and the commit of a
    // pending entry when the player reports a frame change.
    void NewSessionEntry(TXMLElement *mXML);
    void CommitPendingSessionEntry();
    void RefreshSessionLog(bool ScrollToEnd);
    void RefreshSessionPreview(TXMLElement *location, bool onlyVisiblePart);
    // Search and feature sets.
    void UpdateSearchFoundCaption();
    // True hides the name overlay and shows it again after a pause; false shows it now.
    void ShowFeatureSetName(bool hide);
    TSearch &SearchArea() const { return *fSearch; }
    TFeatureSets &FeatureSets() const { return *fFeatureSets; }
    // Albums.
    TAlbums &Albums() const { return *fAlbums; }
    void SetCurrentAlbum(TXMLElement *aXML);
    void RefreshAlbums();
    // Window frame: the title's mode (tmDefault, tmHot, tmInstruction) and text.
    using TTitleMode = ::TTitleMode;
    static constexpr TTitleMode tmDefault = ::tmDefault, tmHot = ::tmHot, tmInstruction = ::tmInstruction;
    void resetTitleCaption(TTitleMode tm, const QString &overrideText);
    // A counted suspension of the main area's drawing (TDeferredUpdates on pArea).
    void DeferUpdate();
    void DeferUpdateEnd();
    QString GetDisplayImage(TXMLElement *xmlI);
    bool PictureHidden(const TXMLElement *item);
    void WatchAlbumFolder(const QString &aFolder);

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void HandleHandOver(const QStringList &lines);
    // The window frame's steps bound to the other areas; the screen mode restored and stored.
    void BindFrame();
    // The steps one area takes from another, bound once every area exists.
    void BindAreas();
    void RestoreScreenMode();
    void SaveScreenMode();
    void LogSystem();
    bool AdminRestart();
    void ApplySettingsKey();
    void LoadOptions();
    void LoadTheme();
    void LoadCatalogue();
    void SetSplash(const QString &text);
    TLoadResult DefaultLoadXML();
    bool OnShowHint(QObject *watched, QEvent *e);

    std::unique_ptr<TDataFolders> fFolders;
    TCommandLine fCommandLine;
    std::unique_ptr<TMainActions> fActions;
    std::unique_ptr<TMainMessages> fMessages;
    std::unique_ptr<TMainTimers> fTimers;
    std::unique_ptr<TWindowFrame> fFrame;
    std::unique_ptr<TLibraryPanes> fLibrary;
    std::unique_ptr<TItemShow> fShow;
    std::unique_ptr<TSelection> fSelection;
    std::unique_ptr<TDeferredUpdates> fDeferred;
    std::unique_ptr<TMainArea> fPages;
    std::unique_ptr<TInfoPanes> fInfoPanes;
    std::unique_ptr<TPresentations> fPresentations;
    std::unique_ptr<TDragDrop> fDragDrop;
    std::unique_ptr<TSessionRecord> fSessionRecord;
    std::unique_ptr<TSessionLog> fSessionLog;
    std::unique_ptr<TSessionPreview> fSessionPreview;
    std::unique_ptr<TRegConfig> fRegConfig;
    std::unique_ptr<TQuilOptionsDlg> fOptions;
    TPlendoOptions *pdoOptions = nullptr;
    std::unique_ptr<TAboutBoxDlg> fAboutBox;
    std::unique_ptr<TLocaleSettings> fLocale;
    std::unique_ptr<TProductConfig> fProductConfig;
    std::unique_ptr<TFormUserData> fUserData;
    std::unique_ptr<IUsageCounter> fUsageCounter;
    std::unique_ptr<TMainSettings> fSettings;
    std::unique_ptr<TOptionReactions> fReactions;
    std::unique_ptr<TMenus> fMenus;
    std::unique_ptr<TWhatsNew> fWhatsNew;
    std::unique_ptr<TSearch> fSearch;
    std::unique_ptr<TFeatureSets> fFeatureSets;
    std::unique_ptr<TAlbums> fAlbums;
    std::vector<std::pair<QString, std::function<void()>>> fWorkers;
    bool fWorkersStopped = false;
    bool fCreationFailed = false;
    bool fCatalogueLoaded = false;
    bool fPromptOnSave = true;
    bool fClosed = false;
    bool fInCloseQuery = false;
    int fCloseDeferrals = 0; // turns a system's close waited for a session dialog's wait to end
    bool fDestroyed = false;
    QStringList fLastHandOver;
    TFormElements fElements;
    std::unique_ptr<TDiagnostics> fDiagnostics;
    std::unique_ptr<TUpdateChecks> fUpdates;
    // After the checks: it uses their engine and timer.
    std::unique_ptr<TUpdateFormRun> fUpdateForm;
};
