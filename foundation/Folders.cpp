#include "Folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace folders {

static QString cleanPath(const QString &p)
{
    return QDir::cleanPath(p);
}

QString DataRoot()
{
    return cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/plendo"));
}

QString PublicFolder()
{
    const QString env = qEnvironmentVariable("PLENDO_PUBLIC_DIR");
    return env.isEmpty() ? DataRoot() + QStringLiteral("/public") : cleanPath(env);
}

QString CommonDataFolder()
{
    const QString env = qEnvironmentVariable("PLENDO_COMMON_DATA");
    return env.isEmpty() ? DataRoot() + QStringLiteral("/common") : cleanPath(env);
}

QString TempFolder()
{
    return cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/plendo/tmp"));
}

// A folder (not a link) of the current user that no one else may write to; with makePrivate,
// access for others is taken away first.
static bool isOwnFolder(const QString &path, bool makePrivate)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if (makePrivate && (st.st_mode & 077) != 0)
        return ::chmod(p.constData(), 0700) == 0;
    return (st.st_mode & 022) == 0;
}

QString RuntimeFolder()
{
    const QString env = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!env.isEmpty() && isOwnFolder(env, false))
        return cleanPath(env);
    // Qt's fallback may be another user's folder, or none at all: then sockets and locks would land in
    // "/". A folder of our own under the cache folder instead.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return QString();
    const QString own = cleanPath(cache + QStringLiteral("/plendo/run"));
    MakePrivateFolder(own);
    return isOwnFolder(own, true) ? own : QString();
}

QString StateFolder()
{
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.isEmpty() && QDir::isAbsolutePath(state))
        return cleanPath(state + QStringLiteral("/plendo"));
    return cleanPath(QDir::homePath() + QStringLiteral("/.local/state/plendo"));
}

// Creates the folder and its missing parents, 0700 each; folders already there are left as they
// are (a parent such as the home folder is not ours to close).
static bool makeFolders(const QString &abs)
{
    if (QDir(abs).exists())
        return true;
    const QString parent = cleanPath(abs + QStringLiteral("/.."));
    if (parent != abs && !makeFolders(parent))
        return false;
    if (!QDir().mkdir(abs) && !QDir(abs).exists())
        return false;
    QFile::setPermissions(abs, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

bool MakePrivateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString abs = QDir(path).absolutePath();
    if (!makeFolders(abs))
        return false;
    // The folder itself, made now or found: in another user's folder, or one others may write to,
    // they could read, replace or plant what the program keeps there. Such a folder is not
    // changed here: it may be one the user shares on purpose.
    return IsPrivateFolder(abs);
}

bool IsPrivateFolder(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 022) == 0;
}

} // namespace folders
