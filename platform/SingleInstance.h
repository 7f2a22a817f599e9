#pragma once
// The single-instance guard: other processes of this user that run the same program file are asked
// to close (SIGTERM, which the program handles as an orderly close of its main form that saves) and
// killed when they have not ended after five seconds.
#include <functional>
#include <memory>

#include <QList>
#include <QString>

class QLockFile;

namespace instance {

// Processes of the current user other than this one whose executable is exeFile and that have
// installed their termination handler (the first thing the program does). One that has not got
// that far is a start later than ours: it waits for the start-up lock and then ends us in turn.
QList<qint64> FindOtherInstances(const QString &exeFile);
// True when the process catches SIGTERM.
bool CatchesTermination(qint64 pid);
// True while the process exists and is not a zombie.
bool ProcessAlive(qint64 pid);

struct GuardResult {
    QList<qint64> ended;       // asked to close (and gone afterwards)
    QList<qint64> killed;      // still there after the grace time: killed
    QList<qint64> notSignalled; // could not be signalled: reported to the user, left running
};

// Ends every other instance of exeFile and waits until they have gone. graceMs: how long an
// instance may take to close before it is killed.
GuardResult EndOtherInstances(const QString &exeFile, int graceMs = 5000);

// Serialises the start-up of instances of this user: held from the guard until the hand-over
// receiver listens. Returns null when the lock cannot be taken within timeoutMs or a termination
// signal arrives while waiting.
std::unique_ptr<QLockFile> LockStartup(int timeoutMs = 30000);

// Turns SIGTERM (and SIGINT, SIGHUP) into a call of handler on the thread that runs the Qt event loop.
// Until a handler is installed, a signal is remembered and reported by TerminationRequested().
void InstallTerminationSignals();
void SetTerminationHandler(std::function<void()> handler);
bool TerminationRequested();

} // namespace instance
