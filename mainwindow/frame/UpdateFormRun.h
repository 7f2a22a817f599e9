#pragma once
// The main window's update dialog: the Updates command (aUpdates, Ctrl+U, the badge's click) in
// mode "U", and the initial content download at a first start in mode "I"; and the message when
// the initial download cannot reach the service.
//
// The area reaches the rest of the window only through IUpdateFormHost and the update checks
// (engine and timer). GUI thread only. Owner: the main form; it is freed before the checks.
#include <functional>
#include <memory>

#include <QPointer>
#include <QString>

#include "UpdateDialog.h"

class QWidget;
class TRegConfig;
class TUpdateChecks;
class TXlate;
class TfPlendo;

class IUpdateFormHost {
public:
    virtual ~IUpdateFormHost() = default;
    // The owner of the dialog in mode "U"; none in mode "I".
    virtual QWidget *Form() = 0;
    virtual TXlate *Translator() = 0;
    virtual bool AllowRestart() = 0;
    // The settings that keep the dialog's place.
    virtual TRegConfig &Settings() = 0;
    // The main form has been shown (start-up is over).
    virtual bool Shown() = 0;
    // Asks the main form to close once the event loop gets to it (one request, not more).
    virtual void PostClose() = 0;
    // The program's message box with an OK button.
    virtual void Message(const QString &caption, const QString &text) = 0;
};

class TUpdateFormRun {
public:
    TUpdateFormRun(IUpdateFormHost &host, TUpdateChecks &checks);
    ~TUpdateFormRun();
    TUpdateFormRun(const TUpdateFormRun &) = delete;
    TUpdateFormRun &operator=(const TUpdateFormRun &) = delete;

    // Pauses the update timer, makes the engine when needed, runs the dialog in mode "U" and
    // gives the timer back the state it had.
    void aUpdatesExecute();
    // Runs the dialog in mode "U" or "I" (see the mode "I" ending in the source).
    void InitializeUpdateForm(const QString &mode);
    // The engine could not reach the service during the initial download, or none is set: the
    // user is told which, and the dialog (and with it the start) ends.
    void InitialFilesServerError();
    // The badge's click and release open the dialog (once the control bar has made it).
    void BindBadge(QWidget *label, QWidget *shape);
    // The dialog while it runs (null otherwise).
    TfUpdate *Dialog() const { return fDialog; }

    // Runs the made dialog; the default is its ShowModal. Tests answer it themselves.
    std::function<TfUpdate::TResult(TfUpdate &dialog)> RunDialog;

private:
    IUpdateFormHost &fHost;
    TUpdateChecks &fChecks;
    QPointer<TfUpdate> fDialog;
    std::unique_ptr<IUpdateFormHost> fOwnedHost;
    std::unique_ptr<QObject> fBadgeFilter;
    std::unique_ptr<QObject> fCloseWatch;
    friend void MakeUpdateFormRun(TfPlendo &form, std::unique_ptr<TUpdateFormRun> &run);
};

// The form's area: bound to aUpdates, the badge and the checks' initial-download error.
void MakeUpdateFormRun(TfPlendo &form, std::unique_ptr<TUpdateFormRun> &run);
