/*
 * Answers whether a name reaches one of a fixed group of files by comparing the device and inode
 * numbers that stat reports, falling back to resolved path strings for files not on disk. The
 * constructor records both forms for each name, and Holds tries identity first and the path last.
 */
#include "FileSet.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "GenericFileSystem.h"

TFileSet::TFileSet(const QStringList &names)
{
    for (const QString &name : names) {
        if (name.isEmpty())
            continue;
        const QString disk = DiskName(name);
        TId id;
        if (IdOf(disk, id))
            fIds.insert(id);
        fPaths.insert(RealPath(disk));
    }
}

bool TFileSet::Holds(const QString &name) const
{
    // fPaths gains one entry per non-empty name, so an empty set means no names were given and
    // nothing can match.
    if (fPaths.isEmpty() || name.isEmpty())
        return false;
    // The name as stored is most often the disk name already: one look at the disk then.
    QString disk = name;
    disk.replace(u'\\', u'/');
    TId id;
    // A name that reaches a file on disk is decided by identity alone.
    if (IdOf(disk, id))
        return fIds.contains(id);
    const QString resolved = ResolveDiskPath(disk);
    if (resolved != disk && IdOf(resolved, id))
        return fIds.contains(id);
    return fPaths.contains(RealPath(resolved));
}

QString TFileSet::RealPath(const QString &name)
{
    const QFileInfo info(DiskName(name));
    const QString real = info.canonicalFilePath();
    if (!real.isEmpty())
        return real;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return QDir::cleanPath(info.absoluteFilePath());
    // The root's canonical path already ends in "/", so "/" and "a.txt" give "/a.txt", not
    // "//a.txt".
    return folder == QLatin1String("/") ? folder + info.fileName() : folder + u'/' + info.fileName();
}

bool TFileSet::IdOf(const QString &diskName, TId &id)
{
    struct stat st;
    if (::stat(QFile::encodeName(diskName).constData(), &st) != 0)
        return false;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    return true;
}

QString TFileSet::DiskName(const QString &name) { return ResolveDiskPath(name); }
