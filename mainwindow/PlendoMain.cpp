/*
 * Builds and runs the main window TfPlendo. The constructor makes the components in a fixed order,
 * wires their callbacks, and then runs FormCreate in numbered stages: preflight check, settings
 * key, options, catalogue load, tile templates, pages, product configuration. Any stage can stop
 * start-up by setting EarlyTermination. The first show runs FormShow, which reads the remaining
 * settings and opens the stored page. A close passes through closeEvent, FormCloseQuery (the save)
 * and FormClose, and the destructor ends with FormDestroy. The flags fClosed, fDestroyed and
 * fWorkersStopped keep each of these steps from running twice, and the static Hooks table lets a
 * caller replace the load, the save, the initial download or the restart.
 */
#include "PlendoMain.h"

#include <sys/sysinfo.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QLocale>
#include <QScreen>
#include <QStorageInfo>
#include <QTimer>
#include <QToolTip>

#include "AboutBox.h"
#include "BoxDismissal.h"
#include "Albums.h"
#include "CloseRequest.h"
#include "CommonStrings.h"
#include "DataFolders.h"
#include "Diagnostics.h"
#include "DialogMessage.h"
#include "FormUserData.h"
#include "ElementHandle.h"
#include "FeatureSets.h"
#include "FormTileHost.h"
#include "GeneralLog.h"
#include "HandOver.h"
#include "HttpClient.h"
#include "ImageCache.h"
#include "InfoPanes.h"
#include "ItemShow.h"
#include "LibraryPanes.h"
#include "LocaleSettings.h"
#include "MainActions.h"
#include "ControlBar.h"
#include "MainArea.h"
#include "PageBindings.h"
#include "MainMessages.h"
#include "MainSettings.h"
#include "MainTimers.h"
#include "MenuBindings.h"
#include "Menus.h"
#include "OptionDlg.h"
#include "OptionReactions.h"
#include "Params.h"
#include "PlendoApplication.h"
#include "Playback.h"
#include "PlendoOptions.h"
#include "DragDrop.h"
#include "Presentations.h"
#include "ProductConfig.h"
#include "QuilImageFiles.h"
#include "QuilMessageBox.h"
#include "QuilOptionsDlg.h"
#include "RegConfig.h"
#include "RichText.h"
#include "DragPanel.h"
#include "SaveLeftovers.h"
#include "Search.h"
#include "Selection.h"
#include "SessionFormBinding.h"
#include "SessionLog.h"
#include "SessionPreview.h"
#include "SessionRecord.h"
#include "SystemHelpers.h"
#include "TileLook.h"
#include "ThumbnailSetup.h"
#include "UsageCollector.h"
#include "UsageCounter.h"
#include "UpdateForm.h"
#include "WinHelpers.h"
#include "FrameDrag.h"
#include "ScreenModes.h"
#include "TitleBar.h"
#include "UpdateChecks.h"
#include "UpdateFormRun.h"
#include "WhatsNew.h"
#include "WhatsNewViewer.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// "key: value" of a /proc file such as /proc/cpuinfo ("model name") or /proc/meminfo.
QString ProcValue(const QString &file, const QString &key)
{
    // The whole file is read at once and split on newlines. A line matches only if it has a colon
    // after at least one character and the trimmed text before that colon equals key exactly. The
    // first match wins, so for /proc/cpuinfo, which repeats "model name" for each core, the first
    // core's name is returned. An unreadable file or a missing key gives an empty string.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const int colon = line.indexOf(':');
        if (colon > 0 && QString::fromLatin1(line.left(colon)).trimmed() == key)
            return QString::fromLatin1(line.mid(colon + 1)).trimmed();
    }
    return QString();
}

qint64 MemInfoMiB(const QString &key)
{
    // /proc/meminfo values look like "16318464 kB": the first space-separated field is taken and
    // divided by 1024, giving 15936. A missing key yields an empty string, which toLongLong turns
    // into 0.
    return ProcValue(QStringLiteral("/proc/meminfo"), key).section(u' ', 0, 0).toLongLong() / 1024;
}

// event() tests only WM_HANDOVER, and the build fails if WM_SIDELOAD is ever given a different
// number, so a message sent under either name still arrives there.
static_assert(WM_SIDELOAD == WM_HANDOVER, "the hand-over is the table's sideload message");

} // namespace

TfPlendo::THooks &TfPlendo::Hooks()
{
    // A function-local static gives one hook table for the whole process, made on first use and
    // shared by every TfPlendo; an empty member means the caller takes its default path.
    static THooks hooks;
    return hooks;
}

// The seam is logged before the hook is consulted, so a seam with no hook still leaves a trace.
void TfPlendo::Seam(const QString &name)
{
    WriteLog(QStringLiteral("Seam: ") + name);
    if (Hooks().Seam)
        Hooks().Seam(name);
}

// Nothing is written unless debugMode is above zero. Before MakeDiagnostics has run, which is
// early in the constructor, lines go to the general log.
void TfPlendo::Debug(const QString &line) const
{
    if (fCommandLine.debugMode <= 0)
        return;
    if (fDiagnostics)
        fDiagnostics->Debug(line);
    else
        WriteLog(line);
}

TfPlendo::TfPlendo(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("fPlendo"));
    setWindowTitle(QStringLiteral("Plendo"));
    resize(1024, 700);

    // The components, in the order of the areas: the frame first, the areas that live in its
    // panes after it.
    fFolders = std::make_unique<TDataFolders>();
    // Bound before anything else so that folder setup can log through Debug, falling back to
    // WriteLog until the diagnostics exist.
    fFolders->Debug = [this](const QString &line) { Debug(line); };
    // A picture file that rich text names is hidden as the picture of that file is.
    richtext::SetHiddenPictureFiles([this](const QString &file) {
        // A throwaway Image element with only FILENAME set lets the form's element-based hidden
        // check answer for a bare file name.
        TXMLElement picture(QStringLiteral("Image"));
        picture.SetAttribute(QStringLiteral("FILENAME"), file);
        return PictureHidden(&picture);
    });
    fActions = std::make_unique<TMainActions>(this);
    // A lambda rather than a stored value, so each call reads bcsMain() as it is at that moment,
    // including after SetUsageCounter further down.
    fActions->Counter = [this] { return bcsMain(); };
    fActions->Unbound = [](const QString &name) { Seam(name); };
    fMessages = std::make_unique<TMainMessages>(this);
    fMessages->Unbound = [](const QString &name) { Seam(name); };
    fMessages->Log = [](const QString &line) { WriteLog(line); };
    fTimers = std::make_unique<TMainTimers>(this);
    fTimers->Unbound = [](const QString &name) { Seam(name); };
    fFrame = std::make_unique<TWindowFrame>(this, *fActions);
    fLibrary = std::make_unique<TLibraryPanes>(*fFrame);
    fSearch = std::make_unique<TSearch>(*this);
    fFeatureSets = std::make_unique<TFeatureSets>(*this);
    fShow = std::make_unique<TItemShow>(*this);
    fSelection = std::make_unique<TSelection>(*this);
    fPresentations = std::make_unique<TPresentations>(*this);
    fDragDrop = std::make_unique<TDragDrop>(*this);
    fAlbums = std::make_unique<TAlbums>(*this);
    // The session record takes the aSessionRecord action, so it must follow the creation of
    // fActions.
    fSessionRecord = std::make_unique<TSessionRecord>(fActions->Action(QStringLiteral("aSessionRecord")));
    BindSessionRecord(*this);
    fSessionLog = std::make_unique<TSessionLog>(*this);
    fSessionPreview = std::make_unique<TSessionPreview>(*this);
    fRegConfig = std::make_unique<TRegConfig>(this);
    fOptions = std::make_unique<TQuilOptionsDlg>(this);
    // The options dialog works through the registry config, so fRegConfig is made first; the
    // product config then takes both of them.
    fOptions->SetRegConfig(fRegConfig.get());
    fProductConfig = std::make_unique<TProductConfig>(this, *fOptions, *fRegConfig);
    // The product configuration decides whether search is allowed; the library panes only store
    // the flag.
    fProductConfig->OnSearchAllowed = [this](bool allowed) { fLibrary->searchAllowed = allowed; };
    fSettings = std::make_unique<TMainSettings>(*this);
    BindFrame();
    BindAreas();
    fReactions = std::make_unique<TOptionReactions>(*this);
    // These helpers fill the form's members through the references they receive: FormCreate,
    // FormShow and the close path rely on fPages, fDiagnostics, fUpdates and fUpdateForm being set
    // here.
    MakePageAreas(*this, fDeferred, fPages, fInfoPanes);
    MakeDiagnostics(*this, fDiagnostics);
    MakeUpdateChecks(*this, fUpdates);
    MakeUpdateFormRun(*this, fUpdateForm);
    BindUsageCommands(*this);
    // Options dialog commands go to fReactions, made above; the lambda reads the member at call
    // time.
    fOptions->SetCallBack([this](const QString &command, QWidget *dialog, TQuilOptionsDlg &bod) {
        fReactions->odMainCallBack(command, dialog, bod);
    });
    SetUsageCounter(MakeUsageCollector());
    fAboutBox = std::make_unique<TAboutBoxDlg>(this);
    fAboutBox->SetAllowSuppress(true);
    fAboutBox->SetUpdateCheck(true);
    fAboutBox->SetUpdateFilename(QStringLiteral("%PROGRAMDATA%\\$p\\$p*.deb"));
    fAboutBox->SetVersionFormat(QStringLiteral("111"));
    fAboutBox->SetRegConfig(fRegConfig.get());
    fAboutBox->SetPositionFormName(objectName());
    fAboutBox->OnPreflightCheck = [this] { return CheckPreflight(); };
    fAboutBox->OnPreflight = [this] { return doPreflight(); };
    fLocale = std::make_unique<TLocaleSettings>(this, *fOptions);
    // The translator belongs to fLocale, made on the line before. TFormUserData::LoadXML later
    // takes the locale and string processor from the about box's copy of this pointer.
    fAboutBox->SetTranslator(&fLocale->Translator());
    MakeMenus(*this, fMenus, fWhatsNew);

    // Command-line processing reports registry defaults and debug lines through these callbacks,
    // which reach objects already made.
    fCommandLine.SetRegistryDefault = [this](const QString &name, const QString &value) {
        fRegConfig->SetDefault(name, value);
    };
    fCommandLine.Debug = [this](const QString &line) { Debug(line); };
    // The "Cannot load" list of the containers: logged, and shown once the form asks for it
    // (the silent opens of the preflight check report nothing).
    TQuilImageFiles::SetWarningHandler([](const QString &text) {
        WriteLog(text);
        DialogMessage(QStringLiteral("%1"), QStringLiteral("Plendo"), dmOK, {text});
    });

    // An exception out of start-up goes to the application's handler and marks creation as failed,
    // so showEvent skips FormShow and closeEvent accepts at once; the constructor itself returns
    // normally.
    try {
        fFolders->SetDefaults();
        fAboutBox->Loaded();
        FormCreate();
    } catch (const std::exception &e) {
        fCreationFailed = true;
        EarlyTermination = true;
        TPlendoApplication::myOnException(TPlendoApplication::ExceptionText(&e));
    } catch (...) {
        fCreationFailed = true;
        EarlyTermination = true;
        TPlendoApplication::myOnException(TPlendoApplication::ExceptionText(nullptr));
    }
    // EarlyTermination can also come from FormCreate without an exception (a failed preflight, an
    // admin restart, a close during the load), and the about box is told in each case.
    if (EarlyTermination)
        fAboutBox->EarlyTerminated();
}

void TfPlendo::ApplyProductConfiguration(TXMLElement *plendo)
{
    fProductConfig->ApplyCatalogue(plendo, fFolders->CurrentProduct);
}

void TfPlendo::SetUsageCounter(std::unique_ptr<IUsageCounter> counter)
{
    fUsageCounter = std::move(counter);
}

// Only the title is tracked; the text argument is dropped.
void TfPlendo::TrackMessageBox(const QString &title, const QString &) { ::TrackMessageBox(bcsMain(), title); }
void TfPlendo::TrackControlEvent(QObject *sender) { ::TrackControlEvent(bcsMain(), sender); }
// Unlike the two trackers above, this one checks bcsMain() for null itself before using it.
void TfPlendo::TrackUpDownEvent(QObject *aUD, TUDBtnType kind) { if (bcsMain()) bcsMain()->TrackUpDown(aUD, kind); }
void TfPlendo::aUpdatesExecute() { fUpdateForm->aUpdatesExecute(); }
void TfPlendo::InitializeUpdateForm(const QString &mode) { fUpdateForm->InitializeUpdateForm(mode); }
void TfPlendo::rgInstallUpdatesClick(QObject *sender) { TrackControlEvent(sender); }
void TfPlendo::aClearUsageDataExecute() { ClearUsageData(bcsMain(), *fOptions); }
void TfPlendo::aSendUsageDataExecute() { SendUsageData(bcsMain(), *fOptions); }
void TfPlendo::ReceiveHTTPUpdateResponse() { ::ReceiveHTTPUpdateResponse(bcsMain(), *fOptions); }

TfPlendo::~TfPlendo()
{
    // The frame's window events reach areas that go before the window does.
    delete fFrame->Modes;
    // Each pointer is nulled after deletion because later code still tests it, for example
    // SaveAllSettings reading fFrame->Modes.
    fFrame->Modes = nullptr;
    delete fFrame->Drag;
    fFrame->Drag = nullptr;
    // FormDestroy does nothing if it has already run, because of fDestroyed.
    FormDestroy();
    // The hidden-picture lookup and the message box hook both capture this, so they are cleared
    // before the form's memory goes.
    richtext::SetHiddenPictureFiles({});
    MessageBoxHook = nullptr;
    TQuilImageFiles::SetWarningHandler([](const QString &text) { WriteLog(text); });
}

// ---- Preflight ----------------------------------------------------------------------------------

bool TfPlendo::CheckPreflight()
{
    // A decided status is cached: OK or failed returns at once without processing the command line
    // again, and only unset or always-run go on to the check.
    if (fCommandLine.preflightStatus != pfsUnset && fCommandLine.preflightStatus != pfsAlwaysRun)
        return fCommandLine.preflightStatus == pfsOK;
    // "--PREFLIGHT" runs the initial-content check each time it is asked, not once.
    const bool alwaysRun = fCommandLine.preflightStatus == pfsAlwaysRun;
    WriteLog(QStringLiteral("CheckPreflight"));
    // The download folder is derived from the public path before the command line is processed and
    // before the initial-content check reads it.
    fFolders->downloadFolder = fFolders->ExpandPath(fFolders->publicPath + QStringLiteral("\\updates"));
    fCommandLine.ProcessCommandLine(*fFolders, ParamList(), QFileInfo(ParamStr(0)).fileName());
    // ProcessCommandLine may rewrite preflightStatus, so always-run is put back afterwards for the
    // next call to run the check again.
    if (alwaysRun)
        fCommandLine.preflightStatus = pfsAlwaysRun;
    // When the command line has already made the status OK, the content check is skipped;
    // DefaultRegistry runs in both cases.
    bool result = fCommandLine.preflightStatus == pfsOK;
    Debug(QStringLiteral("CheckPreflight:DefaultRegistry"));
    fSettings->DefaultRegistry();
    if (!result) {
        SetSplash(QStringLiteral("Loading settings"));
        Debug(QStringLiteral("CheckPreflight:ProcessCommandLine"));
        result = CheckInitialIfComplete(fFolders->downloadFolder, fFolders->PathExpander());
        // With always-run the result is not cached, so each later call repeats the check.
        if (!alwaysRun)
            fCommandLine.preflightStatus = result ? pfsOK : pfsFailed;
        WriteLog(QStringLiteral("Completed Preflight check:") + (result ? QStringLiteral("True") : QStringLiteral("False")));
    }
    return result;
}

bool TfPlendo::doPreflight()
{
    // The download runs only when the about box reports a preflight as pending; the re-check below
    // runs either way.
    if (fAboutBox->preflightPending) {
        WriteLog(QStringLiteral("doPreflight"));
        // Open containers are closed, and the about box is hidden while the hook or the update
        // form started with "I" runs, then shown again.
        if (GlobalImageFiles)
            GlobalImageFiles->CloseAll();
        WriteLog(QStringLiteral("doPreflight: Hide AboutBox"));
        fAboutBox->Hide(true);
        if (Hooks().InitialDownload)
            Hooks().InitialDownload(*this);
        else
            InitializeUpdateForm(QStringLiteral("I"));
        WriteLog(QStringLiteral("doPreflight: Unhide AboutBox"));
        fAboutBox->Unhide();
        // Going back to unset makes CheckPreflight below run the content check again instead of
        // returning a cached failure.
        if (fCommandLine.preflightStatus != pfsAlwaysRun)
            fCommandLine.preflightStatus = pfsUnset;
    }
    return CheckPreflight();
}

// ---- Creation -----------------------------------------------------------------------------------

void TfPlendo::SetSplash(const QString &text)
{
    // An empty text clears the splash and is passed on untranslated.
    fAboutBox->SetSplashMessage(text.isEmpty() ? text : fAboutBox->Xlate(text));
}

void TfPlendo::LogSystem()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    // Without a primary screen, QSize() is logged as -1 x -1.
    const QSize size = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize();
    WriteLog(QStringLiteral("Screen: %1 x %2 (%3 monitor(s))").arg(size.width()).arg(size.height()).arg(screens.size()));
    const QStorageInfo disk(ResolveDiskPath(fFolders->ExpandPath(fFolders->basePath)));
    // Figures are whole MiB from integer division: 1,610,612,736 free bytes log as 1536.
    WriteLog(QStringLiteral("Disk: %1/%2 Meg").arg(disk.bytesFree() / (1024 * 1024)).arg(disk.bytesTotal() / (1024 * 1024)));
    const QString cpu = ProcValue(QStringLiteral("/proc/cpuinfo"), QStringLiteral("model name"));
    // When cpuinfo has no model name line, no CPU line is written.
    if (!cpu.isEmpty())
        WriteLog(QStringLiteral("CPU: ") + cpu);
    WriteLog(QStringLiteral("RAM: %1/%2 Meg available RAM")
                 .arg(MemInfoMiB(QStringLiteral("MemAvailable")))
                 .arg(MemInfoMiB(QStringLiteral("MemTotal"))));
}

bool TfPlendo::AdminRestart()
{
    // Only the exact argument "--Admin" triggers this. EarlyTermination is set before the restart,
    // so FormCreate returns and builds nothing more.
    if (!ParamList().contains(QStringLiteral("--Admin")))
        return false;
    WriteLog(QStringLiteral("GR:Restart not as Admin"));
    EarlyTermination = true;
    if (Hooks().RestartProgram)
        Hooks().RestartProgram(QString(), false, {});
    else
        RestartProgram(QString(), false);
    return true;
}

void TfPlendo::ApplySettingsKey()
{
    // The key base goes back to the default first, so repeated calls do not stack product
    // suffixes. For a product "Kids", the base becomes the default plus "\Kids", and the options
    // are loaded again from that key.
    fRegConfig->SetDefaultKeyBase();
    const QString product = fFolders->CurrentProduct;
    if (!product.isEmpty() && product != QStringLiteral("Plendo")) {
        fRegConfig->SetKeyBase(fRegConfig->KeyBase() + u'\\' + product);
        fOptions->LoadFrom(oslRegistry);
    }
}

void TfPlendo::LoadOptions()
{
    TOptionDlg::Register();
    // The option definitions are loaded before any values are loaded or set.
    fOptions->xmlDefinition()->XMLFromString(OptionDefinitionsText());
    // pdoOptions is a raw hidden widget; FormClose detaches it from the options dialog and then
    // deletes it.
    pdoOptions = new TPlendoOptions(this);
    pdoOptions->hide();
    fOptions->SetImagePanel(pdoOptions);
    if (!fCommandLine.specialOptions)
        fOptions->HidePage(QStringLiteral("Hidden"), true);
    // Options already loaded, as ApplySettingsKey does for a product other than Plendo, are not
    // loaded a second time.
    if (fOptions->LoadedFrom() == oslUnset)
        fOptions->LoadFrom(oslRegistry);
    // Command-line option lines are applied after the stored values, so they take precedence for
    // this run.
    for (const QString &line : fCommandLine.OptionLines())
        fOptions->SetOption(line);
    TPlendoOptions::convert(*fOptions);
    // DragDelay is read only after the conversion and the command-line overrides have been
    // applied.
    fTimers->SetDragDelay(fOptions->GetIntgerValue(QStringLiteral("DragDelay")));
}

void TfPlendo::LoadTheme()
{
    WriteLog(QStringLiteral("Checkpoint: using Theme"));
    // The stylesheet beside the executable wins, and the base-path copy is tried only when that
    // one is absent. With neither file the style stays unchanged; a file that will not open is
    // skipped after the first debug line.
    QString path = fFolders->ExpandPath(QStringLiteral("%exepath%\\PlendoStyle.qss"));
    if (!QFileInfo::exists(ResolveDiskPath(path)))
        path = fFolders->ExpandPath(QStringLiteral("%basepath%\\PlendoStyle.qss"));
    QFile style(ResolveDiskPath(path));
    if (!style.exists())
        return;
    Debug(QStringLiteral("Loading Style: ") + path);
    if (style.open(QIODevice::ReadOnly)) {
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
        Debug(QStringLiteral("Style loaded"));
    }
}

TLoadResult TfPlendo::DefaultLoadXML()
{
    // The host is made on the first load and reused by each retry of the load loop, so one data
    // object lives through all attempts until FormDestroy.
    if (!fUserData)
        fUserData = std::make_unique<TFormUserData>(*this);
    return fUserData->LoadXML();
}

TUserData *TfPlendo::UserData() const
{
    // Null until the first load has made the host, and again after FormDestroy resets it.
    return fUserData ? &fUserData->Data() : nullptr;
}

void TfPlendo::LoadCatalogue()
{
    Debug(QStringLiteral("FormCreate:LoadXML"));
    SetSplash(QStringLiteral("Loading configuration"));
    // Loops until the load succeeds, the load is fatal, the application is closing down or
    // start-up is ended; any other result calls the loader again.
    while (!QCoreApplication::closingDown() && !EarlyTermination) {
        // A close asked for before the user's data is held ends the start: there is nothing to save.
        if (closing::Asked()) {
            EarlyTermination = true;
            break;
        }
        // A LoadXML hook replaces the default load entirely.
        const TLoadResult r = Hooks().LoadXML ? Hooks().LoadXML(*this) : DefaultLoadXML();
        if (r == taSuccess) {
            // fCatalogueLoaded gates the save on close, so a start that never loaded writes no
            // user data.
            fCatalogueLoaded = true;
            fSettings->ReloadStats();
            break;
        }
        if (r == taFatal) {
            // The fatal box names the base file, and EarlyTermination then ends the loop at its
            // next test.
            DialogMessage(QStringLiteral("The base file is not correct: %1.") + kCRLF + QStringLiteral("Reinstalling may fix this problem."),
                          QStringLiteral("Base file missing."), dmOK, {fFolders->baseFilename});
            EarlyTermination = true;
        }
    }
}

void TfPlendo::FormCreate()
{
    // 1-3: trace, system lines, the exception handler (TPlendoApplication::notify)
    TraceRoutine(true, QStringLiteral("FormCreate"));
    // showComplete stays false until FormShow has run, and FormClose writes the settings only when
    // it is true.
    showComplete = false;
    fFrame->Title->defaultTitleFontSize = fFrame->lTitle->font().pixelSize();
    LogSystem();

    // 5-6: the preflight check (the splash's check has decided already unless it did not run)
    StartingUp = true;
    // EarlyTermination may already be set before FormCreate runs, for example by the about box's
    // load; start-up then stops here.
    if (EarlyTermination)
        return;
    fPresentations->forceRefreshSequences = true;
    fPresentations->forceRefreshAlbums = true;
    Debug(QStringLiteral("FormCreate:checkPreflight"));
    if (!CheckPreflight()) {
        // A close asked for meanwhile downloads nothing and tells nothing: the start just ends.
        if (closing::Asked() || !doPreflight())
            EarlyTermination = true;
        // The failure box is shown only for a real preflight failure, never for a start ended by a
        // close.
        if (EarlyTermination && !closing::Asked()) {
            DialogMessage(QStringLiteral("We're sorry, the download of the initial files required for Plendo failed.") + kCRLF +
                              QStringLiteral("Please try again later, or contact support.") + kCRLF +
                              QStringLiteral("Plendo will now close."),
                          QStringLiteral("Download problem"), dmOK);
        }
    }
    if (EarlyTermination)
        return;

    // 7-8: the containers (a "Cannot load" list is shown now), "--Admin"
    fFolders->CheckFilenames(false);
    if (AdminRestart())
        return;

    // 9-13: settings key, usage collector, message box, translation
    Debug(QStringLiteral("FormCreate:Defaults"));
    SetSplash(QStringLiteral("Loading defaults"));
    ApplySettingsKey();
    // What a settings save cut short left beside the settings file, and what a close could not
    // write to it.
    RemoveSaveLeftovers({fRegConfig->UserHiveFile()});
    fRegConfig->TakeInSetAside();
    UsageCollectorParameters(bcsMain(), *fRegConfig);
    // From here on, each message box is reported to usage tracking; the destructor clears this
    // hook.
    MessageBoxHook = [this](const QString &caption, const QString &text) { TrackMessageBox(caption, text); };
    // The filter goes on the frame's window and on the whole application; eventFilter acts only on
    // tooltips, and OnShowHint then keeps to widgets of this window.
    fFrame->pArea->window()->installEventFilter(this);
    qApp->installEventFilter(this);
    fLocale->MessageBoxCaptions();
    fLocale->TranslationGeneration([this](const QString &name) { return fFrame->Component(name); });
    UsageCollectorDebug(bcsMain(), fCommandLine.debugMode);
    if (fPages->qibSwitchSeqPres)
        fPages->qibSwitchSeqPres->setVisible(fCommandLine.editDefaultPresentations);
    // The size and scroll figures are diagnostics of level 2: below it they stay behind.
    if (fCommandLine.debugMode < 2)
        for (QWidget *figures : {static_cast<QWidget *>(fFrame->Title->lConfirmSize), static_cast<QWidget *>(fSessionLog->lScrollData)})
            figures->lower();

    // 14-16: options, drag preparations, thumbnail limits
    // 15 (drag preparations) follows the tile templates, made at 18.
    LoadOptions();
    // This needs LoadOptions first for the HD limit option; the two pictures serve as placeholders
    // while loading and when an image is not found.
    if (TImageCache *cache = fFolders->ImageCache())
        SetupThumbnailCache(*cache, fOptions->GetBooleanValue(QStringLiteral("HDImageLimit")),
                            ComponentPicture(fFrame->Component(QStringLiteral("iImageLoading")), false),
                            ComponentPicture(fFrame->Component(QStringLiteral("iImageNotFound")), true));

    // 17: the catalogue and user data
    if (!EarlyTermination)
        LoadCatalogue();
    if (EarlyTermination)
        return;

    // 18-23: tile templates, settings phase 1, formats, languages, style
    fLibrary->RegisterTileTemplates(this, std::make_unique<TFormTileHost>(*this));
    fLibrary->Look().setDragPanelOptions(true);
    fSelection->BindPanes();
    fDragDrop->Bind();
    fLibrary->TextOnTiles(false);
    fLibrary->BindRefresh(*this);
    fSearch->Bind();
    fFeatureSets->Bind();
    // This is phase 1 of reading the settings; FormShow reads the rest with false once the window
    // appears.
    fSettings->ReadRegistry(true);
    fLocale->DateTimeFormats(QLocale());
    fLocale->Languages(fCommandLine.debugMode);
    if (fCommandLine.useTheme)
        LoadTheme();

    // 24-25: pages, debug menus, display items
    Debug(QStringLiteral("FormCreate:Start"));
    fFrame->FillPages();
    Debug(QStringLiteral("FormCreate:AdjustDebugMenus"));
    fDiagnostics->AdjustDebugMenus(fCommandLine.debugMode);
    Debug(QStringLiteral("FormCreate:CorrectDisplayItems"));
    CorrectDisplayItems();
    fMenus->MakeMenuButton();
    fMenus->Start();

    // 26-27: product configuration, panes, shortcuts
    if (QCoreApplication::closingDown())
        EarlyTermination = true;
    if (!EarlyTermination) {
        // With no user data, the configuration is applied with a null catalogue root.
        fProductConfig->ApplyConfiguration(UserData() ? UserData()->PlendoXML : nullptr, fFolders->CurrentProduct);
        fPages->setSplitterTitle(fOptions->GetBooleanValue(QStringLiteral("SplitterTitle")));
        fPages->ControlBar().CheckLonePresentation();
        Debug(QStringLiteral("FormCreate:Initialize Presentations"));
        SetSplash(QStringLiteral("Loading images"));
        fAlbums->SetMenuHiddenCheck();
        if (TImageCache *cache = fFolders->ImageCache())
            cache->StopWaiting();
        SetSplash(QString());
        fActions->AddSecondaryShortcuts();
    }

    // 28-29
    fLibrary->PlaceSearchBox();
    if (!EarlyTermination)
        fLibrary->bsSearch->repaint();
    TraceRoutine(false, QStringLiteral("FormCreate"));
}

void TfPlendo::CorrectDisplayItems()
{
    fFrame->PreparePanes();
    fShow->CreateMainPicture(fFrame->bpMovies);
    // With runWithoutFFMpeg no movie player is made; the main picture and the playback controls
    // are made either way.
    if (!fCommandLine.runWithoutFFMpeg) {
        Debug(QStringLiteral("CorrectDisplayItems:Initialize Movieplayer"));
        fShow->CreatePlayer(fFrame->bpMovies);
    }
    fShow->Playback().CreateControls(fFrame->bpControl);
    fPages->ControlBar().Build();
    // Both badge widgets are looked up by object name, and findChild returns null for a name that
    // is not found.
    fUpdateForm->BindBadge(findChild<QWidget *>(QStringLiteral("lUpdateCount")), findChild<QWidget *>(QStringLiteral("sUpdateCount")));
    Debug(QStringLiteral("CorrectDisplayItems:Final phase"));
    fFrame->FinalPhase();
}

// ---- Showing ------------------------------------------------------------------------------------

void TfPlendo::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    // FormShow runs on each show event until it has set showComplete, and never after a failed
    // construction.
    if (!showComplete && !fCreationFailed)
        FormShow();
}

void TfPlendo::FormShow()
{
    TraceRoutine(true, QStringLiteral("FormShow"));
    Debug(QStringLiteral("FormShow:ReadRegistry"));
    fSettings->ReadRegistry(false);
    Debug(QStringLiteral("FormShow:UnlockUpdate"));
    Debug(QStringLiteral("FormShow:End"));
    Debug(QStringLiteral("FormShow:RestoreLocation"));
    // Auto play starts before the options are logged and before the start page is opened.
    if (fCommandLine.StartAutoPlay)
        fActions->Execute(QStringLiteral("aPlaySequence"));
    TraceRoutine(false, QStringLiteral("FormShow"));
    if (LoggingOn()) {
        QStringList lines;
        if (fOptions->xmlValues())
            fOptions->xmlValues()->AsStrings(lines);
        // A service's address may carry a password.
        for (QString &line : lines)
            line = http::HidePasswords(line);
        lines.prepend(QStringLiteral("Options in effect:"));
        lines << QStringLiteral("Options defaults:");
        if (TXMLElement *defaults = fOptions->xmlDefaults())
            defaults->AsStrings(lines);
        lines << QStringLiteral("Options end.");
        WriteLogLines(lines);
    }
    showComplete = true;
    fFeatureSets->selectFeatureSet(fSettings->currentFeatureSet);
    // StartingUp goes false only after the stored feature set has been selected.
    StartingUp = false;

    // currentPage indexes bpa. Setting it to -1 lets the handler treat the page as newly shown: a
    // stored 7 checks bpa[7] and also the presentations view action, then runs bpa[7]'s handler.
    const int page = fSettings->currentPage;
    // The page is shown anew: the stored one is not the page on the screen yet.
    fSettings->currentPage = -1;
    if (QAction *a = fFrame->bpa[size_t(page)]) {
        a->setChecked(true);
        if (page == 7)
            fFrame->aViewPresentations->setChecked(true);
        fActions->RunHandler(a);
    }
    WriteLog(QStringLiteral("FormShow: Hide AboutBox"));
    fAboutBox->Hide(true);
    // The location is restored after the about box has hidden.
    fSettings->RestoreLocation();
    // Nothing more is shown once a close has been asked for: the window closes as it comes.
    if (!closing::Asked())
        fWhatsNew->CheckWhatsNew(nullptr);
    RestoreScreenMode();
    fMessages->PostStartMessages();
    fShow->ShowCurrentMovieWhenLoaded();
    fDiagnostics->InstallIdle();
    fFeatureSets->AdjustFeatureSetName();
    if (!closing::Asked())
        fUpdates->StartChecking();
    fSearch->PrepareKeywordsLater();
    // What start-up timing waits for.
    WriteLog(QStringLiteral("FormShow - end"));
}

// ---- Closing ------------------------------------------------------------------------------------

void TfPlendo::CloseWithoutPrompt()
{
    // A box nobody answered (an error shown while unattended) must not hold an orderly close: it
    // ends as cancelled.
    boxes::CloseOpenBoxes(this);
    // fInCloseQuery is set only while closeEvent runs FormCloseQuery; a zero timer retries once
    // that close and its box have finished.
    if (fInCloseQuery) {
        // A box of a prompted close (its save) was up: that close ends as the box's cancel makes it
        // end, then the unprompted one runs, as it would have without the box.
        QTimer::singleShot(0, this, [this] { CloseWithoutPrompt(); });
        return;
    }
    // A modal wait (a session dialog, the options, a file dialog, a message box, a menu) is still on
    // the stack until its loop returns: its caller then finishes as after a cancel (a session the
    // title dialog had not named is removed, the options dialog's changes are undone, a hideable
    // warning's tick is stored) before the close saves, and nothing a wait runs on is freed under
    // it. Bounded: a wait that does not end does not hold the close.
    constexpr int kMaxCloseDeferrals = 100;
    // The first deferral is posted at 0 ms and each later one at 20 ms, so 100 deferrals add at
    // most 99 × 20 = 1980 ms of timer delay before the close goes ahead anyway.
    if (boxes::ModalWaitRunning() && fCloseDeferrals < kMaxCloseDeferrals) {
        QTimer::singleShot(fCloseDeferrals++ == 0 ? 0 : 20, this, [this] { CloseWithoutPrompt(); });
        return;
    }
    // Unprompted, FormCloseQuery saves without asking and does not refuse the close.
    fPromptOnSave = false;
    close();
}

void TfPlendo::closeEvent(QCloseEvent *e)
{
    // A close after FormClose, or any close of a form whose construction failed, is accepted
    // without saving.
    if (fClosed || fCreationFailed) {
        e->accept();
        return;
    }
    fInCloseQuery = true;
    const bool canClose = FormCloseQuery();
    fInCloseQuery = false;
    // A refused close leaves the form open, with prompting on for the next close.
    if (!canClose) {
        fPromptOnSave = true;
        e->ignore();
        return;
    }
    FormClose();
    e->accept();
}

bool TfPlendo::FormCloseQuery()
{
    fShow->StoreMovieSpeed();
    WriteLog(QStringLiteral("CloseQuery"));
    // The recording is ended only when a main image exists, and the flag remembers whether it was
    // running so the code below can turn it back on.
    const bool recording = fShow->iMain() && fSessionRecord->EndRecordingForClose();
    fSessionRecord->AcceptPendingNotes();
    WriteLog(QStringLiteral("XML:Save"));
    bool canClose = true;
    if (fCatalogueLoaded)
        canClose = Hooks().SaveXML ? Hooks().SaveXML(*this, fPromptOnSave) : !fUserData || fUserData->SaveOnClose(fPromptOnSave);
    if (!canClose && !fPromptOnSave) {
        // A close the system asked for is never refused: nobody could answer for it, and a program
        // that does not end is killed (a log-out, the hand-over to a second start), losing more.
        WriteLog(QStringLiteral("The user data was not saved; the close goes on"));
        canClose = true;
    }
    WriteLog(QStringLiteral("XML:Saved"));
    StopUsageUpload(bcsMain());
    fSettings->SaveStats(true);
    WriteLog(QStringLiteral("Stats:Saved"));
    // A recording that was running is switched back on, and when the close was refused its last
    // element is dropped.
    if (recording) {
        fSessionRecord->aSessionRecord->setChecked(true);
        if (!canClose)
            fSessionRecord->DropLastElement();
    }
    WriteLog(QStringLiteral("UpdateManager:Updates"));
    // The usage upload stops and the stats are saved even when the close is then refused; the
    // update checks are told whether it goes on.
    fUpdates->StopForClose(canClose, fPromptOnSave);
    return canClose;
}

void TfPlendo::SaveAllSettings()
{
    fSettings->WriteRegistry();
    if (!fOptions->Save())
        WriteLog(QStringLiteral("Options not saved: ") + fOptions->LastError());
    SaveScreenMode();
    fRegConfig->SetTruth(QStringLiteral("FullScreen"), fFrame->aFullScreen->isChecked());
    // The location is stored only outside full screen, and the maximized flag is false when Modes
    // is gone.
    if (!fFrame->aFullScreen->isChecked())
        fRegConfig->SaveLocation(objectName(), geometry(), true, fFrame->Modes && fFrame->Modes->Maximized());
    // Settings the file system refused go aside for the next start.
    bool untilLogout = false;
    QString error;
    fRegConfig->SetAsidePending(untilLogout, error);
}

void TfPlendo::FormClose()
{
    // Set first, so any later closeEvent is accepted at once.
    fClosed = true;
    WriteLog(QStringLiteral("FormClose - start"));
    fMenus->Stop();
    // The settings are written only by a start that read them all (a start closed before its
    // window showed never read the rest).
    if (showComplete)
        SaveAllSettings();
    // The options dialog lets go of the panel before the panel is deleted.
    fOptions->SetImagePanel(nullptr);
    delete pdoOptions;
    pdoOptions = nullptr;
    fShow->ClosePlayer();
    WriteLog(QStringLiteral("Free wb"));
    fAlbums->EndWatchAlbumFolders(QString());
    // Workers stop before anything they read through (the layered content files) goes.
    TerminateAndWait();
    WriteLog(QStringLiteral("UpdateManager:Closed"));
    // The window stays visible while the about box is showing.
    if (!fAboutBox->Showing())
        hide();
    fSessionRecord->FreeNotesWindow();
    fFeatureSets->FreeTiles();
    fSearch->FreeResults();
    delete fWhatsNew->formWhatsNew.data();
    // Both pending session elements are first dropped from every tracker through ForgetElement,
    // then freed, so no tracker is left holding them.
    for (std::unique_ptr<TXMLElement> *entry : {&fSessionRecord->tentativeEndSession, &fSessionRecord->potentialSessionEntry}) {
        ForgetElement(entry->get());
        entry->reset();
    }
    WriteLog(QStringLiteral("FormClose - end"));
}

void TfPlendo::AddWorker(const QString &name, std::function<void()> stopAndJoin)
{
    // TerminateAndWait stops workers in the order they were added; one added with an empty
    // function is logged but not called.
    fWorkers.emplace_back(name, std::move(stopAndJoin));
}

void TfPlendo::TerminateAndWait()
{
    if (fWorkersStopped)
        return;
    fWorkersStopped = true;
    // The thumbnail worker stops before each registered worker.
    if (TImageCache *cache = fFolders->ImageCache()) {
        WriteLog(QStringLiteral("TerminateAndWait: thumbnail worker"));
        cache->Cease();
    }
    for (auto &[name, stop] : fWorkers) {
        WriteLog(QStringLiteral("TerminateAndWait: ") + name);
        if (stop)
            stop();
    }
}

void TfPlendo::FormDestroy()
{
    if (fDestroyed)
        return;
    fDestroyed = true;
    TerminateAndWait();
    fShow->ClosePlayer();
    if (!EarlyTermination) {
        WriteLog(QStringLiteral("Free sb"));
        fLibrary->TidyAll();
        WriteLog(QStringLiteral("Free AlbumsXML"));
        WriteLog(QStringLiteral("Free UserXML"));
        WriteLog(QStringLiteral("Free SessionData"));
        fSessionLog->Clear();
    }
    WriteLog(QStringLiteral("Free MainXML"));
    fSearch->FreeResults();
    fFeatureSets->ReleaseTemplates();
    // The user data goes after the workers have stopped and after search results and templates are
    // released, and before the folders, as the header requires.
    fUserData.reset();
    WriteLog(QStringLiteral("Free ImageCache"));
    fLibrary->ReleasePictures(this);
    fFolders.reset();
    WriteLog(QStringLiteral("FormDestroy - end"));
    // The application-wide filter is removed last, after everything a tooltip handler could reach
    // has been freed.
    qApp->removeEventFilter(this);
}

// ---- Element lifetime ---------------------------------------------------------------------------

void TfPlendo::ForgetElement(const TXMLElementHolder *subtree)
{
    // Null does nothing. Otherwise the subtree is removed from the element table, from the handles
    // and from each area that tracks elements, before the caller frees it.
    if (!subtree)
        return;
    fElements.Forget(subtree);
    ForgetElementHandles(this, subtree);
    fLibrary->ForgetElement(subtree);
    fSearch->ForgetElement(subtree);
    fFeatureSets->ForgetElement(subtree);
    fSessionLog->ForgetElement(subtree);
}

void TfPlendo::DeferUpdate() { fDeferred->DeferUpdate(fFrame->pArea); }
void TfPlendo::DeferUpdateEnd() { fDeferred->DeferUpdateEnd(fFrame->pArea); }

// ---- Events -------------------------------------------------------------------------------------

bool TfPlendo::event(QEvent *e)
{
    // The hand-over arrives as the user event QEvent::User + WM_HANDOVER and carries the lines
    // sent on; it is handled here ahead of every other message.
    if (e->type() == QEvent::Type(QEvent::User + WM_HANDOVER)) {
        HandleHandOver(static_cast<HandOverMessage *>(e)->lines);
        return true;
    }
    // fMessages is tested because events can arrive before the constructor has made it.
    if (fMessages && fMessages->Dispatch(e))
        return true;
    return QMainWindow::event(e);
}

bool TfPlendo::eventFilter(QObject *watched, QEvent *e)
{
    // Only tooltip events are handled here; everything else goes to the base filter.
    if (e->type() == QEvent::ToolTip && OnShowHint(watched, e))
        return true;
    return QMainWindow::eventFilter(watched, e);
}

bool TfPlendo::OnShowHint(QObject *watched, QEvent *e)
{
    auto *w = qobject_cast<QWidget *>(watched);
    // Widgets of other windows, or with no tooltip, return false and get Qt's own tooltip
    // handling.
    if (!w || w->window() != this || w->toolTip().isEmpty())
        return false;
    // A control whose hint is switched off shows none.
    if (const QVariant show = w->property("ShowHint"); show.isValid() && !show.toBool())
        return true;
    // The tip sits at the bottom-left of the first control up the chain that stands for an item
    // (it holds an element) or is an image button; else at the control itself.
    QWidget *anchor = w;
    // A label inside a tile whose frame carries an element gets its tip under the tile's
    // bottom-left corner.
    for (QWidget *p = w; p; p = p->parentWidget()) {
        if (p->property("element").isValid() || p->inherits("TQuilImageButton")) {
            anchor = p;
            break;
        }
    }
    // The tip takes the anchor's position in global coordinates but the hovered widget's text.
    QToolTip::showText(anchor->mapToGlobal(QPoint(0, anchor->height())), w->toolTip(), w);
    static_cast<QHelpEvent *>(e)->accept();
    return true;
}

