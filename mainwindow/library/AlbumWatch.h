#pragma once
// The watched album folders: one inotify watch per folder (no subfolders) reports new, removed
// and renamed files and files written in place (IN_CLOSE_WRITE, which QFileSystemWatcher does
// not report for a folder). Changes are only noted as they arrive; Check hands out one changed
// folder per call, the first in the order the folders were added. There is no limit on the
// number of folders beyond the system's number of watches.
//
// A folder that goes (removed, or renamed away: the watch would follow the old folder under its
// new name) loses its watch but stays in the list; a watch on its parent folder tells when a
// folder of that name appears again, which is then watched anew and reported.
//
// Folder names compare exactly (Linux names differ by case). GUI thread only.
#include <map>
#include <memory>

#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;

class TAlbumWatch : public QObject {
    Q_OBJECT
public:
    explicit TAlbumWatch(QObject *parent = nullptr);
    ~TAlbumWatch() override;

    // Starts watching folder (known by that name; diskPath is where it lies, the name itself when
    // empty) unless it is watched; false when it cannot be watched (it is then not in the list).
    bool Add(const QString &folder, const QString &diskPath = QString());
    // Ends the watch of folder (every watch when folder is empty).
    void End(const QString &folder);
    bool Watching(const QString &folder) const { return fFolders.contains(folder); }
    const QStringList &Folders() const { return fFolders; }
    // The first folder with a change not yet reported (its mark cleared), or empty.
    QString Check();

private:
    void Read();
    // The folder's own watch is gone: drop it and wait for the folder under its parent.
    void Lost(const QString &folder);
    // Watches a folder that went again when it is there; true when it is.
    bool Rewatch(const QString &folder);
    void WatchParent(const QString &parent);
    void DropUnusedParents();
    QString ParentOf(const QString &folder) const;

    int fFd = -1;
    std::unique_ptr<QSocketNotifier> fNotifier;
    QStringList fFolders;
    std::map<QString, int> fWatch;    // folder -> watch descriptor
    std::map<int, QString> fByWatch;  // watch descriptor -> folder
    std::map<QString, QString> fDiskPath; // folder -> where it lies
    QStringList fGone;                    // listed folders without a watch of their own
    std::map<int, QString> fParentByWatch; // watch descriptor -> parent folder (disk path)
    QStringList fChanged;
};
