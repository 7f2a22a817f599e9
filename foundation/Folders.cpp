#include "Folders.h"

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

QString RuntimeFolder()
{
    const QString env = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!env.isEmpty() && QDir(env).exists())
        return cleanPath(env);
    return cleanPath(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
}

bool MakePrivateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString abs = QDir(path).absolutePath();
    if (QDir(abs).exists())
        return true;
    QString parent = QDir::cleanPath(abs + QStringLiteral("/.."));
    if (parent != abs && !MakePrivateFolder(parent))
        return false;
    if (!QDir().mkdir(abs) && !QDir(abs).exists())
        return false;
    QFile::setPermissions(abs, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

} // namespace folders
