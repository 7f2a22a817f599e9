#include "AlbumWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

namespace {

constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_ATTRIB | IN_DELETE_SELF |
                             IN_MOVE_SELF | IN_ONLYDIR;
// On the parent of a folder that went: a folder made or moved in under its name.
constexpr uint32_t kParentEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

} // namespace

TAlbumWatch::TAlbumWatch(QObject *parent) : QObject(parent)
{
    fFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fFd >= 0) {
        fNotifier = std::make_unique<QSocketNotifier>(fFd, QSocketNotifier::Read);
        connect(fNotifier.get(), &QSocketNotifier::activated, this, [this] { Read(); });
    }
}

TAlbumWatch::~TAlbumWatch()
{
    fNotifier.reset();
    if (fFd >= 0)
        ::close(fFd);
}

bool TAlbumWatch::Add(const QString &folder, const QString &diskPath)
{
    if (folder.isEmpty() || fFolders.contains(folder))
        return !folder.isEmpty();
    if (fFd < 0)
        return false;
    const int wd = inotify_add_watch(fFd, QFile::encodeName(diskPath.isEmpty() ? folder : diskPath).constData(), kEvents);
    if (wd < 0)
        return false;
    // Two names of one folder (a link) share the descriptor: the later name takes it.
    if (auto old = fByWatch.find(wd); old != fByWatch.end()) {
        fWatch.erase(old->second);
        fFolders.removeAll(old->second);
    }
    fFolders.append(folder);
    fWatch[folder] = wd;
    fByWatch[wd] = folder;
    fDiskPath[folder] = diskPath.isEmpty() ? folder : diskPath;
    return true;
}

QString TAlbumWatch::ParentOf(const QString &folder) const
{
    const auto it = fDiskPath.find(folder);
    return it == fDiskPath.end() ? QString() : QFileInfo(it->second).absolutePath();
}

void TAlbumWatch::Lost(const QString &folder)
{
    if (auto it = fWatch.find(folder); it != fWatch.end()) {
        // A folder moved away keeps its watch under the new name: that one is not the album.
        inotify_rm_watch(fFd, it->second);
        fByWatch.erase(it->second);
        fWatch.erase(it);
    }
    if (!fGone.contains(folder))
        fGone.append(folder);
    WatchParent(ParentOf(folder));
    // Made again before the parent was watched: nothing would tell.
    Rewatch(folder);
}

bool TAlbumWatch::Rewatch(const QString &folder)
{
    const auto path = fDiskPath.find(folder);
    if (path == fDiskPath.end() || !fGone.contains(folder))
        return false;
    const int wd = inotify_add_watch(fFd, QFile::encodeName(path->second).constData(), kEvents);
    if (wd < 0)
        return false;
    fGone.removeAll(folder);
    fWatch[folder] = wd;
    fByWatch[wd] = folder;
    if (!fChanged.contains(folder))
        fChanged.append(folder);
    DropUnusedParents();
    return true;
}

void TAlbumWatch::WatchParent(const QString &parent)
{
    if (parent.isEmpty())
        return;
    for (const auto &[wd, path] : fParentByWatch)
        if (path == parent)
            return;
    const int wd = inotify_add_watch(fFd, QFile::encodeName(parent).constData(), kParentEvents);
    // A parent watch may share the descriptor of a watched album (an album inside an album):
    // that album's own watch then reports for it, and the refresh re-adds the folder.
    if (wd >= 0 && !fByWatch.count(wd))
        fParentByWatch[wd] = parent;
}

void TAlbumWatch::DropUnusedParents()
{
    for (auto it = fParentByWatch.begin(); it != fParentByWatch.end();) {
        bool used = false;
        for (const QString &f : fGone)
            used = used || ParentOf(f) == it->second;
        if (used) {
            ++it;
            continue;
        }
        inotify_rm_watch(fFd, it->first);
        it = fParentByWatch.erase(it);
    }
}

void TAlbumWatch::End(const QString &folder)
{
    const QStringList ending = folder.isEmpty() ? fFolders : QStringList{folder};
    for (const QString &f : ending) {
        auto it = fWatch.find(f);
        if (it == fWatch.end())
            continue;
        inotify_rm_watch(fFd, it->second);
        fByWatch.erase(it->second);
        fWatch.erase(it);
    }
    for (const QString &f : ending) {
        fFolders.removeAll(f);
        fChanged.removeAll(f);
        fGone.removeAll(f);
        fDiskPath.erase(f);
    }
    DropUnusedParents();
}

QString TAlbumWatch::Check()
{
    // A notification may be waiting in the descriptor while the event loop had no turn yet.
    Read();
    for (const QString &f : fFolders)
        if (fChanged.contains(f)) {
            fChanged.removeAll(f);
            return f;
        }
    // A folder whose watch went with it (removed or moved away) still reports its change once.
    return fChanged.isEmpty() ? QString() : fChanged.takeFirst();
}

void TAlbumWatch::Read()
{
    if (fFd < 0)
        return;
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fFd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
            at += ssize_t(sizeof(struct inotify_event) + event->len);
            if (auto parent = fParentByWatch.find(event->wd); parent != fParentByWatch.end()) {
                // A folder appeared in the parent of folders that went: the one of that name
                // is watched again.
                const QString name = event->len ? QFile::decodeName(event->name) : QString();
                if (event->mask & IN_IGNORED)
                    fParentByWatch.erase(parent);
                else if (!name.isEmpty())
                    for (const QString &f : QStringList(fGone))
                        if (QFileInfo(fDiskPath[f]).fileName() == name && ParentOf(f) == parent->second)
                            Rewatch(f);
                continue;
            }
            auto it = fByWatch.find(event->wd);
            if (it == fByWatch.end())
                continue;
            const QString folder = it->second;
            if (!fChanged.contains(folder))
                fChanged.append(folder);
            // The folder itself went (removed, or renamed away): its watch goes, and the folder
            // is waited for under its parent.
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))
                Lost(folder);
        }
    }
}
