/*
 * Finds room outside the user file's folder for a merge file holding the whole unsaved document,
 * writes it there, and lists such files later. Folders builds the candidate roots: the state home,
 * the generic cache folder and, when there is one, the runtime folder. It adds a folder named by a
 * digest of the user file's path to each root, and puts those on another device than the user
 * file's folder first. Write tries those folders in order and stops at the first that takes the
 * file. Find gathers the matching files from every folder and sorts them by file name, whose
 * timestamp orders them by time.
 */
#include "UnsavedData.h"

#include <sys/stat.h>

#include <algorithm>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "Folders.h"
#include "XML.h"

namespace unsaved {

namespace {

// The device of path, or of its nearest existing parent; -1 when none can be read.
qint64 DeviceOf(QString path)
{
    // The walk climbs at most 64 levels, so a path whose parents never resolve cannot loop; each
    // failed stat moves to the parent, as in "/a/b/c" to "/a/b" to "/a".
    for (int depth = 0; depth < 64 && !path.isEmpty(); ++depth) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            return qint64(st.st_dev);
        const QString parent = QFileInfo(path).absolutePath();
        // At the root, absolutePath gives the path itself, so nothing higher is left to try.
        if (parent == path)
            break;
        path = parent;
    }
    return -1;
}

// Follows the XDG rule that a relative XDG_STATE_HOME is ignored, falling back to
// "~/.local/state".
QString StateHome()
{
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.isEmpty() && QDir::isAbsolutePath(state))
        return QDir::cleanPath(state);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.local/state"));
}

// One folder per user file: its absolute path, digested.
QString OwnPart(const QString &userDisk)
{
    const QFileInfo info(userDisk);
    // The canonical parent resolves symlinks, so two spellings of one file share a folder; it is
    // empty when the parent does not exist, hence the cleaned fallback.
    QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(info.absolutePath());
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(folder + u'/' + info.fileName()), QCryptographicHash::Sha1).toHex();
    // Keeps the first 16 hex digits of the SHA-1, that is 64 bits of the digest.
    return QString::fromLatin1(digest.left(16));
}

QString BaseName(const QString &userDisk)
{
    const QString base = QFileInfo(userDisk).completeBaseName();
    // Gives files whose complete base name is empty a fixed prefix, so Write and Find still agree
    // on one.
    return base.isEmpty() ? QStringLiteral("Plendo") : base;
}

} // namespace

QStringList Folders(const QString &userDisk)
{
    QStringList roots{StateHome() + QStringLiteral("/plendo/unsaved"),
                      QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                                      QStringLiteral("/plendo/unsaved"))};
    if (const QString run = folders::RuntimeFolder(); !run.isEmpty())
        roots << run + QStringLiteral("/plendo-unsaved");
    const QString own = OwnPart(userDisk);
    const qint64 userDevice = DeviceOf(QFileInfo(userDisk).absolutePath());
    QStringList elsewhere;
    QStringList same;
    for (const QString &root : std::as_const(roots)) {
        const QString folder = root + u'/' + own;
        // Two roots can name the same place, and a folder is listed only once.
        if (elsewhere.contains(folder) || same.contains(folder))
            continue;
        (DeviceOf(folder) == userDevice ? same : elsewhere) << folder;
    }
    // Each group keeps the order of roots, so for a file system that is full or read-only, folders
    // on other devices are tried before those that share its fate.
    return elsewhere + same;
}

QString Write(TXML &doc, const QString &userDisk, QString &error)
{
    // UTC with milliseconds and fixed-width fields, so the names sort in time order.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz"));
    const QString base = BaseName(userDisk) + u'-' + stamp;
    QStringList reasons;
    for (const QString &folder : Folders(userDisk)) {
        if (!folders::MakePrivateFolder(folder)) {
            reasons << QStringLiteral("Cannot create folder ") + folder;
            continue;
        }
        QString path = folder + u'/' + base + QStringLiteral(".duv");
        // A taken name, or a dangling symlink that exists() misses, moves on to "_2", "_3" and so
        // on.
        for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
            path = folder + u'/' + base + u'_' + QString::number(n) + QStringLiteral(".duv");
        try {
            doc.XMLToFile(path);
        } catch (const std::exception &e) {
            reasons << QString::fromUtf8(e.what());
            continue;
        }
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }
    // Reached only when every folder refused; each folder's reason is kept, separated by "; ".
    error = reasons.join(QStringLiteral("; "));
    return {};
}

QStringList Find(const QString &userDisk)
{
    const QString prefix = BaseName(userDisk) + u'-';
    QStringList found;
    for (const QString &folder : Folders(userDisk)) {
        const QFileInfoList entries =
            QDir(folder).entryInfoList({prefix + QStringLiteral("*.duv")}, QDir::Files | QDir::Hidden, QDir::Name);
        for (const QFileInfo &entry : entries)
            if (!entry.isSymLink())
                found << entry.filePath();
    }
    // Oldest first, whichever folder took them: the later holds everything of the earlier.
    std::stable_sort(found.begin(), found.end(),
                     [](const QString &a, const QString &b) { return QFileInfo(a).fileName() < QFileInfo(b).fileName(); });
    return found;
}

} // namespace unsaved
