#include "GeneralLog.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include "DatePattern.h"
#include "Folders.h"
#include "Params.h"
#include "TextFile.h"

namespace {

std::mutex gLogMutex;
// Read without the mutex by every writer, on any thread.
std::atomic<bool> gLogging{false};
std::atomic<int> gLevel{0};
QString gLogFile;
std::unique_ptr<QStringList> gRoutines;

struct TNotifyRecord {
    QString condition;
    TNotifier notifier;
};
std::vector<TNotifyRecord> gNotifiers;

// Writes bytes whole or not at all: a write cut short (a full disk, the file size limit) is taken
// back, so that the log never holds part of a line.
bool writeWhole(int fd, const QByteArray &bytes)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (done > 0) {
                [[maybe_unused]] const int rc = ::ftruncate(fd, st.st_size);
            }
            return false;
        }
        done += n;
    }
    return true;
}

// Appends bytes to the log file (never through a symbolic link).
void appendBytes(const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(gLogFile).constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    writeWhole(fd, bytes);
    ::close(fd);
}

// Creates a new log file readable by its owner only; a name taken by an instance started in the
// same second gets " 2", " 3", ... before ".log". Returns false when no file could be made.
bool createLogFile(const QString &folder, const QString &name, const QDateTime &now, const QByteArray &head)
{
    const QString first = LogFileNameFor(folder, name, now);
    for (int n = 1; n < 100; ++n) {
        const QString candidate = n == 1 ? first : first.chopped(4) + QStringLiteral(" %1.log").arg(n);
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        gLogFile = candidate;
        writeWhole(fd, head);
        ::close(fd);
        return true;
    }
    return false;
}

QString programName()
{
    return QFileInfo(ParamStr(0)).completeBaseName().isEmpty() ? QFileInfo(ParamStr(0)).fileName()
                                                                : QFileInfo(ParamStr(0)).completeBaseName();
}

} // namespace

QString LogFileNameFor(const QString &folder, const QString &programName, const QDateTime &start)
{
    return folder + u'/' + programName + FormatDateTime(QStringLiteral(" yyyyMMDD HHMMSS"), start, TFormatSettings::Invariant()) + QStringLiteral(".log");
}

int CleanOldLogFiles(const QString &folder, const QString &programName, const QDateTime &now)
{
    if (folder.isEmpty() || programName.isEmpty())
        return 0;
    const QRegularExpression own(QStringLiteral("^") + QRegularExpression::escape(programName)
                                 + QStringLiteral(" \\d{8} \\d{6}( \\d+)?\\.log$"));
    int deleted = 0;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &fi : files) {
        if (!own.match(fi.fileName()).hasMatch())
            continue;
        if (fi.lastModified().msecsTo(now) > qint64(7) * 24 * 3600 * 1000 && QFile::remove(fi.filePath()))
            ++deleted;
    }
    return deleted;
}

void StartLog(const QDateTime &now)
{
    // A write past the file size limit ("ulimit -f") then fails as on a full disk, for the log and
    // every other file, instead of ending the program.
    ::signal(SIGXFSZ, SIG_IGN);
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLogging = false;
    gLevel = 0;
    gRoutines.reset();
    for (const QString &p : ParamList()) {
        if (p.contains(QStringLiteral("--Logging"))) {
            gLogging = true;
            ++gLevel;
        }
        if (!gRoutines && p.contains(QStringLiteral("--StackTracing")))
            gRoutines = std::make_unique<QStringList>();
    }
    const QString folder = folders::PublicFolder();
    const QString name = programName();
    CleanOldLogFiles(folder, name, now);
    if (!gLogging)
        return;
    folders::MakePrivateFolder(folder);
    const QString os = QSysInfo::prettyProductName() + QStringLiteral(", kernel ") + QSysInfo::kernelVersion()
        + QStringLiteral(", ") + QSysInfo::currentCpuArchitecture()
        + (QSysInfo::WordSize == 64 ? QStringLiteral(", 64-bit") : QStringLiteral(", 32-bit"));
    const QString head = QStringLiteral("Initialization: ") + RawCommandLine() + QStringLiteral("\r\n") + QStringLiteral("RunCommandline: ")
        + CommandLineText() + QStringLiteral("\r\n") + QStringLiteral("Windows: ") + os + QStringLiteral("\r\n");
    if (!createLogFile(folder, name, now, head.toUtf8()))
        gLogging = false;
}

void StopLog()
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLogging = false;
    gLevel = 0;
    gRoutines.reset();
}

bool LoggingOn()
{
    return gLogging;
}

int LogLevel()
{
    return gLevel;
}

QString LogFileName()
{
    return gLogging ? gLogFile : QString();
}

void WriteLog(const QString &line)
{
    if (!gLogging)
        return;
    std::lock_guard<std::mutex> lock(gLogMutex);
    if (gLogging)
        appendBytes((line + QStringLiteral("\r\n")).toUtf8());
}

void WriteLogLines(const QStringList &lines)
{
    if (!gLogging || lines.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(gLogMutex);
    if (!gLogging)
        return;
    // A document of tens of thousands of lines goes out in a few large writes, not one open and
    // write per line; the lock keeps them together.
    constexpr qsizetype kBlock = 1 << 18;
    QByteArray bytes;
    bytes.reserve(kBlock + 4096);
    for (const QString &line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
        if (bytes.size() >= kBlock) {
            appendBytes(bytes);
            bytes.clear();
        }
    }
    if (!bytes.isEmpty())
        appendBytes(bytes);
}

void WriteLogBytes(const QByteArray &bytes)
{
    if (!gLogging || bytes.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(gLogMutex);
    if (gLogging)
        appendBytes(bytes);
}

void LogTextFile(const QString &fileName)
{
    if (gLogging)
        WriteLogLines(ReadTextLines(fileName));
}

void TraceRoutine(bool entering, const QString &routine)
{
    if (!gRoutines)
        return;
    if (entering) {
        gRoutines->append(routine);
        return;
    }
    const qsizetype at = gRoutines->indexOf(routine);
    if (at >= 0)
        gRoutines->erase(gRoutines->begin() + at, gRoutines->end());
}

QStringList RoutineStack()
{
    return gRoutines ? *gRoutines : QStringList();
}

void RegisterNotifier(const QString &condition, bool add, const TNotifier &notifier)
{
    auto it = std::find_if(gNotifiers.begin(), gNotifiers.end(), [&](const TNotifyRecord &r) {
        return r.condition == condition && r.notifier.code == notifier.code && r.notifier.object == notifier.object;
    });
    if (add) {
        if (it == gNotifiers.end())
            gNotifiers.push_back({condition, notifier});
    } else if (it != gNotifiers.end()) {
        gNotifiers.erase(it);
    }
}

void BroadcastNotification(const QString &condition, bool value)
{
    // A notifier may register or remove others: call a snapshot of the matching records.
    std::vector<TNotifier> targets;
    for (const TNotifyRecord &r : gNotifiers)
        if (r.condition == condition)
            targets.push_back(r.notifier);
    for (const TNotifier &n : targets)
        if (n.call)
            n.call(value);
}

int NotifierCount()
{
    return int(gNotifiers.size());
}
