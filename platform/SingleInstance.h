#pragma once
// The single-instance guard: other processes of this user that run the same program file are asked
// to close (SIGTERM, which the program handles as an orderly close of its main form that saves) and
// killed when they have not ended after five seconds.
#include <functional>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QString>

class QLockFile;

namespace instance {

// Processes of the current user other than this one whose executable is exeFile (the path as the
// system's bytes: it need not be valid UTF-8) and that have installed their termination handler,
// which a start does once it holds the start-up lock. One that has not got that far waits for the
// lock: it is a start later than ours, and hands over to us or ends us once it has the lock.
QList<qint64> FindOtherInstances(const QByteArray &exeFile);
// True when the process catches SIGTERM.
bool CatchesTermination(qint64 pid);
// True while the process exists and is not a zombie.
bool ProcessAlive(qint64 pid);

struct GuardResult {
    QList<qint64> ended;       // asked to close (and gone afterwards)
    QList<qint64> killed;      // still there after the grace time: killed
    QList<qint64> notSignalled; // could not be signalled: reported to the user, left running
};

// Asks an instance to close (SIGTERM), once per process of this start; false when it cannot be
// signalled.
bool AskToClose(qint64 pid);
// Asks every other instance of exeFile to close, without waiting for them.
void AskOtherInstancesToClose(const QByteArray &exeFile);

// Ends every other instance of exeFile and waits until they have gone. graceMs: how long an
// instance may take to close before it is killed; closing writes the user's data, which on a
// busy machine takes seconds, so only an instance that is truly stuck should reach it.
GuardResult EndOtherInstances(const QByteArray &exeFile, int graceMs = 15000);

// Serialises the start-up of instances of this user: held from the hand-over check and the guard
// until the hand-over receiver listens. Returns null when the lock cannot be taken within timeoutMs
// or there is no private runtime folder for it. whileWaiting runs every tenth of a second while
// another start holds the lock.
std::unique_ptr<QLockFile> LockStartup(int timeoutMs = 30000, const std::function<void()> &whileWaiting = {});

// Turns SIGTERM (and SIGINT, SIGHUP) into a close asked for (closing::Asked) and a call of handler
// on the thread that runs the Qt event loop; a handler set after a signal came runs at once.
// Installed once the start-up lock is held: it marks the process as an instance for the guard.
void InstallTerminationSignals();
void SetTerminationHandler(std::function<void()> handler);

} // namespace instance
