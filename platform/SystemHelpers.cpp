/*
 * Carries out the Linux side of several system queries. Access is checked with faccessat against
 * the effective ids. A process scan of /proc matches each process's exe link and mapped files
 * against a file name or a full path. File-type registration is read from the MIME database and
 * "xdg-mime query default". The program is restarted as a detached process built from its
 * parameters and the pending restart arguments.
 */
#include "SystemHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

#include "GeneralLog.h"
#include "Params.h"
#include "WinHelpers.h"

namespace {

bool canAccess(const QByteArray &path, int mode)
{
    // AT_EACCESS makes the check use the effective uid and gid instead of the real ones.
    return ::faccessat(AT_FDCWD, path.constData(), mode, AT_EACCESS) == 0;
}

// A link target as the kernel reports it, without the mark of a deleted file.
QString linkTarget(const QString &link)
{
    QString t = QFile::symLinkTarget(link);
    // The kernel appends " (deleted)" to the target of a replaced or removed file; 10 is the
    // length of that suffix.
    if (t.endsWith(QLatin1String(" (deleted)")))
        t.chop(10);
    return t;
}

bool matches(const QString &file, const QString &wanted, bool byPath)
{
    if (file.isEmpty())
        return false;
    // By name, only the last part is compared, so "libfoo.so" matches "/usr/lib/libfoo.so" in any
    // letter case.
    const QString candidate = byPath ? file : QFileInfo(file).fileName();
    return candidate.compare(wanted, Qt::CaseInsensitive) == 0;
}

} // namespace

bool IsAccessDenied(const QString &path, bool forWrite)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    // An empty path, or one whose status cannot be read, counts as denied.
    if (path.isEmpty() || ::stat(p.constData(), &st) != 0)
        return true;
    if (forWrite)
        return !canAccess(p, R_OK | W_OK);
    if (!canAccess(p, R_OK))
        return true;
    // For read use the file must also be deletable, which needs write and search access to its
    // folder.
    const QByteArray parent = QFile::encodeName(QFileInfo(path).absolutePath());
    return !canAccess(parent, W_OK | X_OK);
}

bool IsProgramRunning(const QString &nameOrPath)
{
    if (nameOrPath.isEmpty())
        return false;
    const bool byPath = nameOrPath.contains(u'/');
    // cleanPath turns "/usr//bin/./x" into "/usr/bin/x". Paths read from /proc are compared as
    // given.
    const QString wanted = byPath ? QDir::cleanPath(nameOrPath) : nameOrPath;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool isNumber = false;
        pid.toInt(&isNumber);
        if (!isNumber)
            continue;
        const QString base = QStringLiteral("/proc/") + pid;
        // The exe link of another user's process reads as empty, and matches rejects an empty
        // name.
        if (matches(linkTarget(base + QStringLiteral("/exe")), wanted, byPath))
            return true;
        QFile maps(base + QStringLiteral("/maps"));
        if (!maps.open(QIODevice::ReadOnly))
            continue;
        // Lines: address perms offset dev inode path; only mapped files have a path.
        for (const QByteArray &line : maps.readAll().split('\n')) {
            // The path runs from the first '/' to the end of the line, so names with spaces stay
            // whole. Anonymous mappings and ones such as "[heap]" have no '/' and are skipped.
            const qsizetype slash = line.indexOf('/');
            if (slash < 0)
                continue;
            QString file = QFile::decodeName(line.mid(slash));
            if (file.endsWith(QLatin1String(" (deleted)")))
                file.chop(10);
            if (matches(file, wanted, byPath))
                return true;
        }
    }
    return false;
}

QStringList MimeTypesForExtension(const QString &extension)
{
    QString ext = extension;
    // Both "pdf" and ".pdf" work; the lookup uses a made-up name such as "file.pdf" so that the
    // database's glob patterns apply.
    if (!ext.startsWith(u'.'))
        ext.prepend(u'.');
    QStringList names;
    const QMimeDatabase db;
    for (const QMimeType &t : db.mimeTypesForFileName(QStringLiteral("file") + ext))
        names.append(t.name());
    return names;
}

bool IsFileTypeRegistered(const QString &extension)
{
    // Fewer than two characters, such as "." alone, gives false.
    if (extension.size() < 2)
        return false;
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (tool.isEmpty())
        return false;
    for (const QString &mime : MimeTypesForExtension(extension)) {
        QProcess p;
        p.start(tool, {QStringLiteral("query"), QStringLiteral("default"), mime});
        // Each query may take ten seconds. A query that hangs is killed, and the next MIME type is
        // tried.
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(1000);
            continue;
        }
        // A MIME type counts as registered when the query exits normally with code 0 and prints
        // something other than blanks.
        if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0
            && !QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed().isEmpty())
            return true;
    }
    return false;
}

bool RestartProgram(const QString &exe, bool elevate, const QStringList &params)
{
    // Nothing needs to happen when the program restarts itself and its current "--Admin" state
    // already equals elevate.
    if (exe.isEmpty() && HasParam(QStringLiteral("--Admin")) == elevate)
        return false;
    QString program = exe;
    QStringList args;
    if (program.isEmpty()) {
        program = ParamStr(0);
        for (const QString &p : ParamList())
            if (p != QLatin1String("--Admin") && p != QLatin1String("--Restart"))
                args.append(p);
    }
    args += params;
    // The restart arguments are taken and cleared here, before the elevation check, so a refused
    // elevated start clears them too.
    AddRestartArg(QStringLiteral("--Restart"), true);
    args += TakeRestartArgs();
    if (elevate) {
        WriteLog(QStringLiteral("RestartProgram: elevation is not available; refused to start ") + program);
        return false;
    }
    // No shell is involved: args reach the program as an argument vector.
    const bool started = QProcess::startDetached(program, args);
    if (!started)
        WriteLog(QStringLiteral("RestartProgram: cannot start ") + program);
    return started;
}
