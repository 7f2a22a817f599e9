#pragma once
// A few files known by what the disk says rather than by their names: whether a name reaches one
// of them. The same file reached through a link (of the file or of a folder on its way), a second
// hard link, "\" separators or another case of a missing component counts as that file. A file
// that is not on disk compares by its real path: its folder's real path and its own name.
//
// The set takes the files' identities when it is made: a file replaced meanwhile (a new one under
// the same name) is not the one it holds; make the set again to follow the disk.
#include <QSet>
#include <QString>
#include <QStringList>

class TFileSet {
public:
    TFileSet() = default;
    // Stored names, either separator; empty names are left out.
    explicit TFileSet(const QStringList &names);

    bool IsEmpty() const { return fPaths.isEmpty(); }
    bool Holds(const QString &name) const;

    // The path of a name with every link resolved ("\" read as "/", a missing component matched
    // without regard to case); for a name not on disk its folder's real path and its own name.
    static QString RealPath(const QString &name);

private:
    struct TId {
        quint64 device = 0, inode = 0;
        bool operator==(const TId &o) const { return device == o.device && inode == o.inode; }
    };
    friend size_t qHash(const TId &id, size_t seed) { return qHashMulti(seed, id.device, id.inode); }
    // The identity of the file a disk name reaches; false when nothing is there.
    static bool IdOf(const QString &diskName, TId &id);
    // The disk form of a stored name.
    static QString DiskName(const QString &name);

    QSet<TId> fIds;
    QSet<QString> fPaths;
};
