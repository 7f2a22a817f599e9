/*
 * Finds the other processes of this user that run the same program file by scanning /proc, asks
 * each with SIGTERM once per start, and waits for them to end, killing those that outlast the
 * grace time. It also serialises start-ups through a lock file in the runtime folder. Signals
 * reach the Qt thread through a self-pipe: InstallTerminationSignals creates the pipe and the
 * handlers, onSignal writes a byte, and the notifier made by SetTerminationHandler drains it and
 * calls the handler. A process that catches SIGTERM counts as an instance, so installing the
 * handlers is what makes a start visible to the guard.
 */
#include "SingleInstance.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSocketNotifier>

#include "CloseRequest.h"
#include "Folders.h"
#include "GeneralLog.h"
#include "Params.h"

namespace instance {

namespace {

// The self-pipe: the signal handler writes to [1] and the notifier watches [0]; both stay -1 until
// InstallTerminationSignals succeeds.
int gSignalPipe[2] = {-1, -1};
std::function<void()> gHandler;
// The instances this start has asked to close: each is asked (and logged) once.
QList<qint64> gAsked;
QSocketNotifier *gNotifier = nullptr;

// The byte only wakes the notifier, and its value is never read. Because the pipe is non-blocking,
// a full pipe drops the write instead of blocking inside the handler, and a byte already pending
// wakes the notifier anyway.
void onSignal(int)
{
    closing::Ask();
    const char b = 1;
    if (gSignalPipe[1] >= 0) {
        [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &b, 1);
    }
}

} // namespace

namespace {

// The target of a link as the kernel gives it, as bytes.
QByteArray readLink(const QByteArray &link)
{
    // readlink does not terminate the text. A result that fills all 4096 bytes may be cut short,
    // so it is treated as no target, like a failure.
    QByteArray buf(4096, '\0');
    const ssize_t n = ::readlink(link.constData(), buf.data(), size_t(buf.size()));
    return n > 0 && n < buf.size() ? buf.left(n) : QByteArray();
}

} // namespace

QList<qint64> FindOtherInstances(const QByteArray &exeFile)
{
    QList<qint64> result;
    // Paths stay bytes: a name that is not valid UTF-8 would not survive a round trip through QString.
    const QByteArray target = RealPathBytes(exeFile);
    // Without a resolved target no process can match, so the result is empty.
    if (target.isEmpty())
        return result;
    const uid_t me = getuid();
    const qint64 self = getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        // /proc also holds non-numeric entries such as "self", and toLongLong rejects those.
        if (!ok || pid == self || pid == 0)
            continue;
        const QByteArray dir = "/proc/" + e.toLatin1();
        struct stat st {};
        if (::stat(dir.constData(), &st) != 0 || st.st_uid != me)
            continue;
        // The link names the file the process runs; reading another user's is refused anyway.
        const QByteArray exe = readLink(dir + "/exe");
        // An instance whose program file was replaced since it started (a rebuild, an upgrade)
        // still runs "our" program.
        const bool same = exe == target || exe == target + " (deleted)";
        // ProcessAlive leaves out zombies. CatchesTermination leaves out a start that is still
        // waiting for the start-up lock and has not installed its handlers.
        if (same && ProcessAlive(pid) && CatchesTermination(pid))
            result.append(pid);
    }
    return result;
}

bool CatchesTermination(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            // SigCgt is a hex mask of caught signals, with bit n-1 for signal n. SIGTERM is 15, so
            // the test is bit 14: "0000000000004000" gives 0x4000, which counts as caught.
            const quint64 mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask & (quint64(1) << (SIGTERM - 1)));
        }
    return false;
}

bool ProcessAlive(qint64 pid)
{
    // Signal 0 only tests for existence. EPERM (another user's process) still means the process
    // exists, so only ESRCH counts as gone.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = stat.readAll();
    // The command name inside the parentheses may itself hold ')' or spaces, so the last ')' is
    // used, and the state letter sits two characters after it. For "42 (a) b) Z 1", the letter is
    // 'Z', so the process is dead. Text that cannot be parsed counts as alive.
    const qsizetype paren = s.lastIndexOf(')');
    return !(paren >= 0 && paren + 2 < s.size() && (s[paren + 2] == 'Z' || s[paren + 2] == 'X'));
}

bool AskToClose(qint64 pid)
{
    // A process already asked counts as signalled, and it is neither signalled nor logged a second
    // time.
    if (gAsked.contains(pid))
        return true;
    // On failure the pid is not recorded, so a later call tries again.
    if (::kill(pid_t(pid), SIGTERM) != 0)
        return false;
    gAsked.append(pid);
    WriteLog(QStringLiteral("Plendo already running without main window: assumed stalled. Killing process %1").arg(pid));
    return true;
}

void AskOtherInstancesToClose(const QByteArray &exeFile)
{
    for (qint64 pid : FindOtherInstances(exeFile))
        AskToClose(pid);
}

GuardResult EndOtherInstances(const QByteArray &exeFile, int graceMs)
{
    GuardResult r;
    QList<qint64> waiting;
    // Processes that cannot be signalled go into notSignalled and are not waited for.
    for (qint64 pid : FindOtherInstances(exeFile)) {
        if (AskToClose(pid))
            waiting.append(pid);
        else
            r.notSignalled.append(pid);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    // The loop polls every 20 ms and moves each process that has gone into ended. The default
    // 15000 ms allows about 750 passes.
    while (!waiting.isEmpty()) {
        waiting.removeIf([&](qint64 pid) {
            if (ProcessAlive(pid))
                return false;
            r.ended.append(pid);
            return true;
        });
        if (waiting.isEmpty())
            break;
        if (std::chrono::steady_clock::now() >= until) {
            // Each remaining pid is listed in killed whatever kill returns.
            for (qint64 pid : waiting) {
                ::kill(pid_t(pid), SIGKILL);
                r.killed.append(pid);
            }
            // Start-up goes on only once they have really gone.
            const auto hard = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // This waits at most five more seconds, then returns even if some process still
            // exists.
            while (std::chrono::steady_clock::now() < hard) {
                bool any = false;
                for (qint64 pid : waiting)
                    any = any || ProcessAlive(pid);
                if (!any)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return r;
}

std::unique_ptr<QLockFile> LockStartup(int timeoutMs, const std::function<void()> &whileWaiting)
{
    const QString folder = folders::RuntimeFolder();
    if (folder.isEmpty()) {
        WriteLog(QStringLiteral("Start-up lock not taken: no private runtime folder"));
        return nullptr;
    }
    auto lock = std::make_unique<QLockFile>(folder + QStringLiteral("/Plendo.startup.lock"));
    // 0 switches off QLockFile's judging of a lock as stale by its age.
    lock->setStaleLockTime(0);
    // In short turns, so that the waiting start can act meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // With whileWaiting, the lock is tried in 100 ms turns and the callback runs between them;
        // without it, one try lasts the whole timeout. The deadline is checked only after a failed
        // try, so the wait can overrun timeoutMs by one turn plus the callback's time.
        if (lock->tryLock(whileWaiting ? 100 : timeoutMs))
            return lock;
        if (!whileWaiting || std::chrono::steady_clock::now() >= until)
            return nullptr;
        whileWaiting();
    }
}

void InstallTerminationSignals()
{
    // The pipe is made only once. O_CLOEXEC keeps it out of started programs, and O_NONBLOCK keeps
    // both the handler's write and the drain loop from blocking. If pipe2 fails, no handler is
    // installed and the signals keep their default action.
    if (gSignalPipe[0] < 0 && ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes system calls interrupted by these signals resume instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

void SetTerminationHandler(std::function<void()> handler)
{
    gHandler = std::move(handler);
    if (!gNotifier && gSignalPipe[0] >= 0) {
        // The application object owns the notifier, and the destroyed connection clears the global
        // pointer so that a later call can create a new one.
        gNotifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(gNotifier, &QObject::destroyed, [] { gNotifier = nullptr; });
        QObject::connect(gNotifier, &QSocketNotifier::activated, [] {
            char buf[64];
            // Every pending byte is drained, so a burst of signals leads to one handler call per
            // activation.
            while (::read(gSignalPipe[0], buf, sizeof buf) > 0) {
            }
            if (gHandler)
                gHandler();
        });
    }
    // A signal that came before any handler was set is caught up here through closing::Asked.
    if (closing::Asked() && gHandler)
        gHandler();
}

} // namespace instance
