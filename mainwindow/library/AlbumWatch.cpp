#include "AlbumWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

#include <QFile>
#include <QSocketNotifier>

namespace {

constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_ATTRIB | IN_DELETE_SELF |
                             IN_MOVE_SELF | IN_ONLYDIR;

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
    return true;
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
        fFolders.removeAll(f);
        fChanged.removeAll(f);
    }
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
            auto it = fByWatch.find(event->wd);
            if (it == fByWatch.end())
                continue;
            const QString folder = it->second;
            if (!fChanged.contains(folder))
                fChanged.append(folder);
            // The folder itself went: its watch is gone; the next refresh that lists it again
            // watches it anew.
            if (event->mask & IN_IGNORED) {
                fByWatch.erase(it);
                fWatch.erase(folder);
                fFolders.removeAll(folder);
            }
        }
    }
}
