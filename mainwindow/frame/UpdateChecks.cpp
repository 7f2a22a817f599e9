/*
 * Builds the update engine on first need from what the host supplies, then drives it: the timer's
 * tick re-arms itself and posts WM_CHECKUPDATES, whose handler makes the engine and starts a
 * check. The engine's notifications come back to UpdateNotify, which chains a check, a download
 * and an install according to the options and keeps the badge count current through
 * WM_UPDATECOUNT. Once Free has run, fFreed stops any later tick or message from making a new
 * engine. TFormUpdateHost answers the host's questions from the form's options, folders, settings
 * store and command line, and MakeUpdateChecks ties the checks to the form's timer, message table
 * and worker list.
 */
#include "UpdateChecks.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTimer>

#include "DataFolders.h"
#include "Folders.h"
#include "GeneralLog.h"
#include "GenericFileSystem.h"
#include "MainMessages.h"
#include "MainTimers.h"
#include "PathTemplates.h"
#include "PlendoMain.h"
#include "QuilImageButton.h"
#include "QuilOptionsDlg.h"
#include "RegConfig.h"
#include "UsageCollector.h"
#include "WinHelpers.h"

// The timer belongs to the form's timers; only a pointer to it is kept here.
TUpdateChecks::TUpdateChecks(IUpdateHost &host, QTimer *timer) : tCheckUpdate(timer), fHost(host) {}

TUpdateChecks::~TUpdateChecks()
{
    Free();
}

void TUpdateChecks::InitializeUpdateManager()
{
    // Called from several places, so a second call returns early; after Free it returns early too,
    // so a late tick cannot rebuild the engine.
    if (updateManager || fFreed)
        return;
    if (LoggingOn())
        WriteLog(QStringLiteral("InitializingUpdateManager"));
    updateManager = std::make_unique<TUpdate>();
    TUpdate &u = *updateManager;
    u.fExpandPath = fHost.PathExpander();
    u.fDebug = fHost.DebugLevel() > 0;
    u.fProductData = fHost.ProductData();
    u.fAllowedFolders = fHost.AllowedFolders();
    QString folder = fHost.DownloadFolder();
    // Private: the downloads here become the program's files.
    if (folder.isEmpty() || !folders::MakePrivateFolder(folder)) {
        // The fallback is used when the host gives no folder or the given one cannot be made
        // private.
        folder = fHost.FallbackDownloadFolder();
        folders::MakePrivateFolder(folder);
    }
    // The folder is restricted to its owner whichever of the two was chosen.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    u.fDownloadFolder = folder;
    // Notifications start only after every field is set; StopForClose withdraws this registration
    // again with nullptr and false.
    u.NotifyRequest(this, [this](TUpdateNotify n) { UpdateNotify(n); }, true);
}

void TUpdateChecks::StartChecking()
{
    if (!fHost.Option(QStringLiteral("CheckUpdates")))
        return;
    // The first tick comes 2 s after the start; each tick then sets the next interval itself.
    tCheckUpdate->setInterval(kFirstMs);
    tCheckUpdate->start();
}

void TUpdateChecks::tCheckUpdateTimer()
{
    // While an animation plays the check waits a minute; the daily rhythm starts with the first
    // tick that finds no playback.
    if (fHost.Playing()) {
        // Each tick during playback re-arms for 60000 ms, so the check slides forward a minute at
        // a time.
        tCheckUpdate->setInterval(kPlayingMs);
        tCheckUpdate->start();
        return;
    }
    // The timer is re-armed before the check is posted, so it is already active when
    // unStateChanged tests isActive.
    tCheckUpdate->setInterval(kDailyMs);
    tCheckUpdate->start();
    // The usage upload starts only with its option on and a counting period of at least 7 days.
    if (fHost.Option(QStringLiteral("SendUsage")) && fHost.UsageAge() >= 7.0)
        fHost.StartUsageUpload();
    // The check is posted rather than called, so it runs from WMCheckUpdates, which makes the
    // engine when there is none yet.
    fHost.PostDirect(WM_CHECKUPDATES, 0, 0);
}

void TUpdateChecks::WMCheckUpdates()
{
    fHost.Debug(QStringLiteral("FormCreate:CheckUpdates"));
    InitializeUpdateManager();
    if (updateManager)
        updateManager->CheckUpdates(false, false);
}

void TUpdateChecks::UpdateNotify(TUpdateNotify notification)
{
    if (!updateManager)
        return;
    TUpdate &u = *updateManager;
    switch (notification) {
    case unListChanged:
        // wParam 0 is the only value WMUpdateCount accepts; the count travels in lParam.
        fHost.PostDirect(WM_UPDATECOUNT, 0, u.NotInstalledCount());
        break;
    case unCheckedLocal:
        if (fHost.Option(QStringLiteral("CheckUpdates")))
            u.CheckUpdates(true, false);
        break;
    case unCheckedOnline:
        if (fHost.Option(QStringLiteral("DownloadUpdates")))
            u.DownloadUpdates(false, QStringLiteral("U"));
        break;
    case unUpdatesDownloaded:
        if (fHost.OptionText(QStringLiteral("InstallUpdates")) == QLatin1String("Download")
            && u.InstallUpdates(upAlways, fHost.AllowRestart()))
            fHost.PostClose();
        break;
    case unInitialFilesCheckedOnline:
        // The initial files are downloaded whatever the download option says.
        u.DownloadUpdates(false, QStringLiteral("I"));
        break;
    case unStateChanged:
        // Each retry notification swaps the interval and restarts the count: 86400000 becomes
        // 3600000 and 3600000 becomes 86400000; any other interval, such as 2000 or 60000, is
        // kept.
        if (tCheckUpdate->isActive() && u.us.load() == usServerErrorRetry) {
            // After a server error the check comes hourly until it succeeds, then daily again.
            tCheckUpdate->stop();
            if (tCheckUpdate->interval() == kDailyMs)
                tCheckUpdate->setInterval(kHourlyMs);
            else if (tCheckUpdate->interval() == kHourlyMs)
                tCheckUpdate->setInterval(kDailyMs);
            tCheckUpdate->start();
        } else if (!tCheckUpdate->isActive()) {
            // The initial download cannot go on without a service either. Nothing retries it
            // later (it is not the user's check, so the engine calls its failure one to retry):
            // the user is told and the start ends.
            const TUpdateState state = u.us.load();
            // The task is checked so that only a failed initial check or initial download reports
            // the error.
            const TThreadTask task = u.getTask();
            if ((task == ttCheckInitialFiles || task == ttDownloadInitialFiles)
                && (state == usServerError || state == usServerErrorRetry || state == usNoService))
                InitialFilesServerError();
        }
        break;
    default:
        break;
    }
}

void TUpdateChecks::InitialFilesServerError()
{
    // MakeUpdateFormRun sets this handler; without one the error goes to the form's seam.
    if (OnInitialFilesServerError)
        OnInitialFilesServerError();
    else
        TfPlendo::Seam(QStringLiteral("InitialDownloadServerError"));
}

void TUpdateChecks::WMUpdateCount(qintptr wParam, qintptr lParam)
{
    // Any nonzero wParam is ignored.
    if (wParam != 0)
        return;
    QLabel *label = fHost.lUpdateCount();
    QWidget *shape = fHost.sUpdateCount();
    if (!label || !shape)
        return;
    label->setText(QString::number(lParam));
    fHost.Debug(QStringLiteral("WMUpdateCount: ") + label->text());
    // At 0 or a negative count the badge hides.
    const bool visible = lParam >= 1;
    shape->setVisible(visible);
    label->setVisible(visible);
    if (visible) {
        // Centres the label over the disc and keeps its height: a disc at x 100 and 30 wide with a
        // label 10 wide puts the label at x 110; raise keeps it drawn above the disc.
        label->move(shape->x() + (shape->width() - label->width()) / 2, label->y());
        label->raise();
    }
}

void TUpdateChecks::StopForClose(bool canClose, bool prompted)
{
    if (!canClose)
        return;
    // Stopped even without an engine: a tick after the close must not make one.
    tCheckUpdate->stop();
    if (!updateManager)
        return;
    WriteLog(QStringLiteral("UpdateManager:Closing"));
    // Withdrawn first so that no notification reaches this object while the form closes.
    updateManager->NotifyRequest(this, nullptr, false);
    // An install already under way (the updater started) is not asked for twice.
    if (updateManager->fCloseRequested.load() || fHost.OptionText(QStringLiteral("InstallUpdates")) != QLatin1String("Close"))
        return;
    // Nobody may be there to answer "Updates ready": the updates wait for the next close.
    if (!prompted) {
        WriteLog(QStringLiteral("UpdateManager: closed without prompt; updates are not installed"));
        return;
    }
    // upIfUpdates, and no restart after a close.
    updateManager->InstallUpdates(upIfUpdates, false);
}

void TUpdateChecks::Free()
{
    // The flag is set before the engine goes, so InitializeUpdateManager returns early from then
    // on.
    fFreed = true;
    updateManager.reset();
}

// ---- The form as host ---------------------------------------------------------------------------

namespace {

class TFormUpdateHost : public IUpdateHost {
public:
    explicit TFormUpdateHost(TfPlendo &form) : f(form) {}

    bool Option(const QString &name) override { return f.odMain().GetBooleanValue(name); }
    QString OptionText(const QString &name) override { return f.odMain().GetStringValue(name); }
    bool Playing() override
    {
        // The play button is found by its object name; without one, nothing counts as playing.
        auto *play = f.findChild<TQuilImageButton *>(QStringLiteral("qibPlay"));
        return play && play->Down();
    }
    double UsageAge() override { return ::UsageAge(f.bcsMain()); }
    void StartUsageUpload() override { ::StartUsageUpload(f.bcsMain()); }
    void PostDirect(int message, qintptr wParam, qintptr lParam) override { f.Messages().PostDirect(message, wParam, lParam); }
    QLabel *lUpdateCount() override { return f.findChild<QLabel *>(QStringLiteral("lUpdateCount")); }
    QWidget *sUpdateCount() override { return f.findChild<QWidget *>(QStringLiteral("sUpdateCount")); }
    void Debug(const QString &line) override { f.Debug(line); }
    QString DownloadFolder() override { return ResolveDiskPath(f.Folders().downloadFolder); }
    QString FallbackDownloadFolder() override
    {
        const TDataFolders &d = f.Folders();
        // For a rootName of "app.ini" the folder becomes "appupdates" under tempPath, then
        // expanded and resolved.
        const QString root = QFileInfo(d.rootName).completeBaseName();
        return ResolveDiskPath(d.ExpandPath(CombinePath(d.tempPath, root + QStringLiteral("updates"))));
    }
    QStringList AllowedFolders() override
    {
        const TDataFolders &d = f.Folders();
        // The download folder given here is the host's own; the fallback folder is not in the
        // list.
        return {ResolveDiskPath(d.ExpandPath(d.basePath)), ResolveDiskPath(d.ExpandPath(d.publicPath)), DownloadFolder()};
    }
    TStringFunction PathExpander() override { return f.Folders().PathExpander(); }
    int DebugLevel() override { return f.CommandLine().debugMode; }
    QStringList ProductData() override
    {
        // The service's query page and the product code from the settings store. Without an
        // address a check ends as a server error: no built-in address is contacted.
        TRegConfig &rc = f.rcMain();
        const QString base = rc.GetString(QStringLiteral("HTTPRequest"));
        QString pn = rc.GetString(QStringLiteral("pn"));
        // An empty product code in the store falls back to the folders' current product.
        if (pn.isEmpty())
            pn = f.Folders().CurrentProduct;
        return {QStringLiteral("HTTPRequest=") + base, QStringLiteral("pn=") + pn};
    }
    bool AllowRestart() override { return f.CommandLine().allowRestart; }
    void PostClose() override { f.Messages().PostClose(); }

private:
    TfPlendo &f;
};

} // namespace

void MakeUpdateChecks(TfPlendo &form, std::unique_ptr<TUpdateChecks> &checks)
{
    // The checks keep a reference to the host, so the host is made first and then moved into the
    // checks, which keep it alive as long as they live.
    auto host = std::make_unique<TFormUpdateHost>(form);
    checks = std::make_unique<TUpdateChecks>(*host, form.Timers().tCheckUpdate);
    checks->fOwnedHost = std::move(host);
    TUpdateChecks *c = checks.get();
    // Each binding captures the raw pointer c, which stays valid while checks holds the object.
    form.Timers().Bind(QStringLiteral("tCheckUpdate"), [c] { c->tCheckUpdateTimer(); });
    form.Messages().Bind(WM_CHECKUPDATES, [c](const TMessageEvent &) { c->WMCheckUpdates(); });
    form.Messages().Bind(WM_UPDATECOUNT, [c](const TMessageEvent &m) { c->WMUpdateCount(m.WParam, m.LParam); });
    // The form's worker list calls Free, which ends the engine on the form's stop.
    form.AddWorker(QStringLiteral("update engine"), [c] { c->Free(); });
}
