#include "UpdateFormRun.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include "DialogMessage.h"
#include "GeneralLog.h"
#include "LocaleSettings.h"
#include "MainActions.h"
#include "MainMessages.h"
#include "PlendoMain.h"
#include "RegConfig.h"
#include "UpdateChecks.h"
#include "WindowPlaces.h"

namespace {

// Calls back when the watched window is asked to close.
class TCloseWatch : public QObject {
public:
    TCloseWatch(QObject *watched, std::function<void()> closing) : fClosing(std::move(closing))
    {
        if (watched)
            watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            fClosing();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> fClosing;
};

} // namespace

TUpdateFormRun::TUpdateFormRun(IUpdateFormHost &host, TUpdateChecks &checks) : fHost(host), fChecks(checks)
{
    // The form frees the engine while it closes: a dialog still open lets go of it and ends.
    fCloseWatch = std::make_unique<TCloseWatch>(host.Form(), [this] {
        if (!fDialog)
            return;
        fDialog->Detach();
        fDialog->aCloseExecute();
    });
}

TUpdateFormRun::~TUpdateFormRun() = default;

void TUpdateFormRun::aUpdatesExecute()
{
    QTimer *timer = fChecks.tCheckUpdate;
    const bool wasEnabled = timer->isActive();
    timer->stop();
    fChecks.InitializeUpdateManager();
    InitializeUpdateForm(QStringLiteral("U"));
    // Not when the form closed meanwhile (it stopped the timer and freed the engine).
    if (wasEnabled && fChecks.updateManager)
        timer->start();
}

void TUpdateFormRun::InitializeUpdateForm(const QString &mode)
{
    // 1
    fChecks.InitializeUpdateManager();
    if (!fChecks.updateManager)
        return;
    TUpdate &u = *fChecks.updateManager;
    const bool initial = mode == QLatin1String("I");

    // 2: owned by the main form in mode "U"; on its own (with its own taskbar entry) otherwise.
    auto dialog = std::make_unique<TfUpdate>(initial ? nullptr : fHost.Form());
    dialog->Xlator = fHost.Translator();
    dialog->uc = &u;
    dialog->fAllowRestart = fHost.AllowRestart();
    dialog->mode = mode;
    dialog->CentreOver(nullptr);
    RestoreLocation(fHost.Settings(), dialog.get(), true);
    fDialog = dialog.get();
    const TfUpdate::TResult result = RunDialog ? RunDialog(*dialog) : dialog->ShowModal();
    fDialog = nullptr;
    SaveLocation(fHost.Settings(), dialog.get());
    if (fChecks.updateManager.get() != &u)
        return; // the form closed while the dialog ran

    // 3: a failed or cancelled initial download ends the program's start.
    if (initial) {
        const TUpdateState state = u.us.load();
        if (state == usClose || state == usServerError || state == usNoService || state == usElevationRequired
            || result == TfUpdate::urCancel) {
            dialog.reset();
            fChecks.updateManager.reset();
            // During start-up the failed preflight ends it; a shown form closes.
            if (fHost.Shown())
                fHost.PostClose();
            return;
        }
    }
    // 4
    if (QCoreApplication::closingDown())
        return;
    // 5
    if (result == TfUpdate::urAbort)
        fHost.PostClose();
    dialog.reset();
    if (initial) {
        // The initial set's list is done with: the next use starts from an empty list (a new
        // engine; the one of the initial download has already ended its worker).
        fChecks.updateManager.reset();
    }
    if (LoggingOn())
        WriteLog(QStringLiteral("InitializeUpdateForm ends"));
}

void TUpdateFormRun::InitialFilesServerError()
{
    // Without a service nothing was asked: the internet is not the cause.
    const bool noService = fChecks.updateManager && fChecks.updateManager->us.load() == usNoService;
    const QString caption = noService ? QStringLiteral("No update service is set") : QStringLiteral("Server cannot be contacted");
    if (LoggingOn())
        WriteLog(QStringLiteral("Initial download failed: ") + caption);
    fHost.Message(caption, noService ? QStringLiteral("No update service is set. The initial files required for Plendo cannot be downloaded.")
                                     : QStringLiteral("The server cannot be contacted. Please check you are on the internet and try again."));
    // At start-up the form is still being made: ending the initial download's dialog ends the
    // start (the preflight fails), where a queued close would reach a form half made.
    if (!fHost.Shown() && fDialog)
        fDialog->aCloseExecute();
    else
        fHost.PostClose();
}

// ---- The form as host ---------------------------------------------------------------------------

namespace {

class TFormUpdateFormHost : public IUpdateFormHost {
public:
    explicit TFormUpdateFormHost(TfPlendo &form) : f(form) {}

    QWidget *Form() override { return &f; }
    TXlate *Translator() override { return &f.Locale().Translator(); }
    bool AllowRestart() override { return f.CommandLine().allowRestart; }
    TRegConfig &Settings() override { return f.rcMain(); }
    bool Shown() override { return f.showComplete; }
    void PostClose() override { f.Messages().PostClose(); }
    void Message(const QString &caption, const QString &text) override
    {
        DialogMessage(QStringLiteral("%1"), caption, dmOK, {text});
    }

private:
    TfPlendo &f;
};

// The badge over the menu button opens the dialog: a click on its number, a release on its disc.
class TBadgeClick : public QObject {
public:
    TBadgeClick(QObject *label, QObject *shape, std::function<void()> open) : fLabel(label), fShape(shape), fOpen(std::move(open))
    {
        for (QObject *o : {label, shape})
            if (o)
                o->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && (watched == fLabel || watched == fShape) &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            auto *w = static_cast<QWidget *>(watched);
            if (w->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint())) {
                fOpen();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QObject> fLabel, fShape;
    std::function<void()> fOpen;
};

} // namespace

void MakeUpdateFormRun(TfPlendo &form, std::unique_ptr<TUpdateFormRun> &run)
{
    auto host = std::make_unique<TFormUpdateFormHost>(form);
    run = std::make_unique<TUpdateFormRun>(*host, form.Updates());
    run->fOwnedHost = std::move(host);
    TUpdateFormRun *r = run.get();
    form.Actions().Bind(QStringLiteral("aUpdates"), [r](QObject *) { r->aUpdatesExecute(); });
    form.Updates().OnInitialFilesServerError = [r] { r->InitialFilesServerError(); };
}

void TUpdateFormRun::BindBadge(QWidget *label, QWidget *shape)
{
    fBadgeFilter = std::make_unique<TBadgeClick>(label, shape, [this] { aUpdatesExecute(); });
}
