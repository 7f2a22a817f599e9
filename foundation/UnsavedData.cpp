/*
 * Sets aside the content of a data file that could not be saved, in per-user folders outside the
 * data file's own folder, and finds those files again on the next start. Folders builds the
 * candidate list: the state and cache roots, then the runtime folder, each with a subfolder named
 * by a digest of the data file's path. The Write overloads try each folder in turn, making it
 * private and picking a name not yet taken, and stop at the first folder where the writer
 * succeeds. Find walks the same folders, takes only regular files of the current user in private
 * folders, and sorts them by name across all folders.
 */
#include "UnsavedData.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "Folders.h"
#include "GeneralLog.h"
#include "SaveFile.h"
#include "XML.h"

namespace unsaved {

namespace {

// One folder per data file: its absolute path, digested.
QString OwnPart(const QString &target)
{
    const QFileInfo info(target);
    // The folder is resolved through symbolic links when it exists, so two paths to the same file
    // share one digest. For a folder that does not exist, canonicalFilePath is empty and the
    // cleaned absolute path is used instead.
    QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(info.absolutePath());
    // The SHA-1 of the encoded full path, in hex, is cut to its first 16 hex digits to name the
    // folder.
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(folder + u'/' + info.fileName()), QCryptographicHash::Sha1).toHex();
    return QString::fromLatin1(digest.left(16));
}

QString BaseName(const QString &target)
{
    // A target without a complete base name (empty, or a name like ".hidden") falls back to a
    // fixed name, so set-aside names never start with a bare dash.
    const QString base = QFileInfo(target).completeBaseName();
    return base.isEmpty() ? QStringLiteral("Plendo") : base;
}

} // namespace

QList<TFolder> Folders(const QString &target)
{
    // Persistent folders first, whatever file system they share with the data file: a write that
    // the full or read-only file system refuses simply goes on to the next.
    QList<TFolder> roots{{folders::StateFolder() + QStringLiteral("/unsaved"), false},
                         {QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                                          QStringLiteral("/plendo/unsaved")),
                          false}};
    if (const QString run = folders::RuntimeFolder(); !run.isEmpty()) {
        const QString session = qEnvironmentVariable("XDG_RUNTIME_DIR");
        // The runtime folder counts as lasting until log-out only when it is the session's
        // XDG_RUNTIME_DIR; a runtime folder from elsewhere gets untilLogout false.
        roots.append({run + QStringLiteral("/plendo-unsaved"), !session.isEmpty() && QDir::cleanPath(session) == run});
    }
    const QString own = OwnPart(target);
    QList<TFolder> result;
    // Two roots can give the same path, for example when the state and cache folders coincide. The
    // duplicate is dropped, and the first entry keeps its untilLogout flag.
    for (const TFolder &root : std::as_const(roots)) {
        const QString folder = root.path + u'/' + own;
        if (std::none_of(result.begin(), result.end(), [&](const TFolder &f) { return f.path == folder; }))
            result.append({folder, root.untilLogout});
    }
    return result;
}

TKept Write(const QString &target, const QString &extension, const std::function<void(const QString &path)> &write,
            QString &error)
{
    // The name carries the UTC time to the millisecond, so names sort by time of writing, which
    // Find relies on. Local clock shifts do not disturb that order.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz"));
    const QString base = BaseName(target) + u'-' + stamp;
    QStringList reasons;
    for (const TFolder &folder : Folders(target)) {
        // A folder that cannot be made private is recorded as a reason and skipped, so the next
        // folder gets its chance.
        if (!folders::MakePrivateFolder(folder.path)) {
            reasons << QStringLiteral("Cannot use folder ") + folder.path;
            continue;
        }
        // The program's own folder: closed to others altogether.
        QFile::setPermissions(folder.path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QString path = folder.path + u'/' + base + extension;
        // A name already in use gets a counter (base_2, base_3 and so on) until it is free. The
        // isSymLink test also catches a dangling link, which exists() does not see.
        for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
            path = folder.path + u'/' + base + u'_' + QString::number(n) + extension;
        // A writer's exception only moves on to the next folder; its message joins the reasons
        // that are reported when every folder fails.
        try {
            write(path);
        } catch (const std::exception &e) {
            reasons << QString::fromUtf8(e.what());
            continue;
        }
        // Mode 0600 is set on the finished file whichever writer made it.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return {path, folder.untilLogout};
    }
    error = reasons.join(QStringLiteral("; "));
    return {};
}

TKept Write(TXML &doc, const QString &target, QString &error)
{
    // Any std::exception that XMLToFile throws sends Write on to the next folder.
    return Write(target, QStringLiteral(".duv"), [&](const QString &path) { doc.XMLToFile(path); }, error);
}

TKept Write(const QByteArray &bytes, const QString &target, const QString &extension, QString &error)
{
    return Write(target, extension, [&](const QString &path) {
        TSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            throw std::runtime_error(QStringLiteral("Cannot create file \"%1\". %2").arg(path, f.Reason()).toStdString());
        // The permissions are set before any byte is written.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // A short write or a failed Commit throws with the file's Reason, so Write records the
        // reason and tries the next folder.
        if (f.write(bytes) != bytes.size() || !f.Commit())
            throw std::runtime_error(QStringLiteral("Cannot write file \"%1\". %2").arg(path, f.Reason()).toStdString());
    }, error);
}

QStringList Find(const QString &target, const QString &extension)
{
    const QString prefix = BaseName(target) + u'-';
    QStringList found;
    for (const TFolder &folder : Folders(target)) {
        // A folder that was never made is skipped without a log entry; only one that exists but is
        // not private gets logged.
        if (!QFileInfo(folder.path).exists())
            continue;
        if (!folders::IsPrivateFolder(folder.path)) {
            WriteLog(QStringLiteral("Unsaved data: ") + folder.path +
                     QStringLiteral(" is not a folder of this user closed to others; nothing in it is taken in"));
            continue;
        }
        // The filter is the base name, a dash, anything, then the extension. Hidden and system
        // entries are listed too, and this name sort applies within one folder only.
        const QStringList names =
            QDir(folder.path).entryList({prefix + u'*' + extension}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString &name : names) {
            const QString path = folder.path + u'/' + name;
            struct stat st {};
            // lstat does not follow links, so a symbolic link with a matching name shows as not
            // regular and is left alone rather than read through. An entry that vanished since the
            // listing is skipped.
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
                continue;
            // A file owned by another user is refused in the same way as a link.
            if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
                WriteLog(QStringLiteral("Unsaved data: ") + path +
                         QStringLiteral(" is not a file of this user; not taken in, left as it is"));
                continue;
            }
            found << path;
        }
    }
    // In name order, whichever folder took them: the names hold the time of writing.
    std::stable_sort(found.begin(), found.end(),
                     [](const QString &a, const QString &b) { return QFileInfo(a).fileName() < QFileInfo(b).fileName(); });
    return found;
}

} // namespace unsaved
