#pragma once
// The main window's side of the update engine: it creates the engine (updateManager), drives it
// from the update timer tCheckUpdate, reacts to its notifications and shows the number of
// updates not yet installed in the badge over the menu button.
//
// The area reaches the rest of the window only through IUpdateHost (the form answers through
// MakeUpdateChecks; tests give a stand-in). GUI thread only; the engine's notifications arrive
// on the GUI thread. Owner: the main form, which stops the engine through its worker list
// before anything the engine reads goes.
#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

#include "Update.h"

class QLabel;
class QTimer;
class QWidget;
class TfPlendo;

class IUpdateHost {
public:
    virtual ~IUpdateHost() = default;
    // An option of the options dialog, as truth and as text.
    virtual bool Option(const QString &name) = 0;
    virtual QString OptionText(const QString &name) = 0;
    // The play button is down (an animation plays).
    virtual bool Playing() = 0;
    // The usage collector's counting period in days, and the start of its upload.
    virtual double UsageAge() = 0;
    virtual void StartUsageUpload() = 0;
    // Posts a message of the form's table directly (one more, not coalesced).
    virtual void PostDirect(int message, qintptr wParam, qintptr lParam) = 0;
    // The badge: the label and the picture under it.
    virtual QLabel *lUpdateCount() = 0;
    virtual QWidget *sUpdateCount() = 0;
    // Debug line (shown at debug levels above 0).
    virtual void Debug(const QString &line) = 0;
    // What the engine is given when it is made.
    virtual QString DownloadFolder() = 0;
    // The fallback folder: tempPath and rootName combined with "updates", expanded.
    virtual QString FallbackDownloadFolder() = 0;
    virtual QStringList AllowedFolders() = 0;
    virtual TStringFunction PathExpander() = 0;
    virtual int DebugLevel() = 0;
    virtual QStringList ProductData() = 0;
    // The command line allows the program to restart itself (after the updater ran).
    virtual bool AllowRestart() = 0;
    // Asks the form to close once the event loop gets to it.
    virtual void PostClose() = 0;
};

class TUpdateChecks {
public:
    static constexpr int kDailyMs = 86400000;
    static constexpr int kHourlyMs = 3600000;
    static constexpr int kPlayingMs = 60000;
    static constexpr int kFirstMs = 2000;

    TUpdateChecks(IUpdateHost &host, QTimer *timer);
    ~TUpdateChecks();
    TUpdateChecks(const TUpdateChecks &) = delete;
    TUpdateChecks &operator=(const TUpdateChecks &) = delete;

    std::unique_ptr<TUpdate> updateManager;
    QTimer *tCheckUpdate;

    void InitializeUpdateManager();
    // The start of the form's show: the timer runs when the option "CheckUpdates" is on.
    void StartChecking();
    void tCheckUpdateTimer();
    void WMCheckUpdates();
    void UpdateNotify(TUpdateNotify notification);
    void WMUpdateCount(qintptr wParam, qintptr lParam);
    // The initial download's server error (the update dialog's area answers it).
    std::function<void()> OnInitialFilesServerError;
    void InitialFilesServerError();
    // The form's close query, when the form may close: the timer stops and the form stops
    // listening; with "InstallUpdates" = "Close" downloaded updates are offered, but only to a
    // close the user asked for (prompted): a close by signal or by another instance asks nothing
    // and installs nothing.
    void StopForClose(bool canClose, bool prompted = true);
    // Cease, abort and join the engine's worker, then free the engine; no engine is made after.
    void Free();

private:
    bool fFreed = false;
    IUpdateHost &fHost;
    std::unique_ptr<IUpdateHost> fOwnedHost;
    friend void MakeUpdateChecks(TfPlendo &form, std::unique_ptr<TUpdateChecks> &checks);
};

// The form's area: bound to the form's timer, messages and worker list.
void MakeUpdateChecks(TfPlendo &form, std::unique_ptr<TUpdateChecks> &checks);
