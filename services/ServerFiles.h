#pragma once
// Files written from a server's answer (update lists, downloads, the statistics service's reply
// for debugging): a link already under the name is never followed, so that nothing is written
// outside the folder meant for it, whatever lies in that folder.
#include <sys/types.h>

#include <QByteArray>
#include <QString>

namespace serverfiles {

// What lies under a name, without following a link.
enum class TEntry { Missing, File, Link, Other };
TEntry EntryAt(const QString &path);

// Writes bytes as path through a new temporary file in the same folder and a rename: the rename
// replaces whatever entry was there (a link included) and never writes through it. The file is
// readable by its user only. False, with the reason in *error, when it could not be written (the
// old entry is then unchanged).
bool WriteWhole(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// A folder held by its descriptor once it proved to be where a check found it (its real place,
// read back through /proc/self/fd), so that the names below it are reached through it: a folder
// swapped for a link after the check, or while a download runs, leads nowhere else.
class TFolder {
public:
    enum class TOpen { Held, Missing, Refused };

    TFolder() = default;
    ~TFolder();
    TFolder(const TFolder &) = delete;
    TFolder &operator=(const TFolder &) = delete;

    // Holds folder when its real place is realFolder (as updatespec's folder checks resolve it).
    // Missing: no folder under that name (yet). Refused, with the reason in *error: it lies
    // elsewhere, or cannot be opened.
    TOpen Open(const QString &folder, const QString &realFolder, QString *error = nullptr);
    bool Held() const { return fFd >= 0; }
    QString Path() const { return fPath; }

    // What lies under the name, without following a link; Missing while no folder is held.
    TEntry EntryAt(const QString &name) const;
    // The size of the regular file under the name; -1 when there is none.
    qint64 Size(const QString &name) const;
    // Opens the name for a download's bytes without following a link: a new file is created with
    // mode (less the umask), an existing regular file is opened at its end (append) or emptied
    // (truncate). -1, with the reason in *error, when a link (symbolic, or a second name of a
    // file: a hard link) or anything but a regular file is there, or on any failure. The caller
    // closes the descriptor.
    int OpenForDownload(const QString &name, bool append, mode_t mode, QString *error = nullptr) const;
    // Opens the regular file under the name for reading as the program's own files are read
    // (TPlacedLinks::Refuse: no link, symbolic or hard, and nothing but a regular file), without
    // blocking on a FIFO; -1 otherwise. The caller closes the descriptor.
    int OpenForReading(const QString &name) const;
    // Removes the file under the name (a link itself, never what it leads to).
    bool Remove(const QString &name) const;
    // Removes the name only when a regular file of one name lies under it (no link, symbolic or
    // hard, no folder, FIFO or device): a file the program made itself.
    bool RemoveOwnFile(const QString &name) const;
    // Makes a finished file whole on the disk and puts it under its own name in one step
    // (replacing what lay there, a link itself included): a crash leaves the old file or the new
    // one, never a part under the real name. False, with the reason in *error, when it failed.
    bool Commit(const QString &from, const QString &to, QString *error = nullptr) const;
    // The bytes free to the user on the folder's file system; -1 when it cannot be told.
    qint64 FreeBytes() const;

private:
    int fFd = -1;
    QString fPath;
};

} // namespace serverfiles
