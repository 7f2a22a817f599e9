#pragma once
// Reading a file that someone else may have put in place (a shared folder, a folder named on the
// command line) or that stored, shared or pasted data names (a logo, a picture, a thumbnail, a
// presentation or session file): a FIFO, a device or a link to one must never block or flood the
// program, and a folder under the expected name is no data file. The file is opened without
// blocking, checked to be a regular file on the open descriptor (so a swap after a check cannot
// slip through) and read up to a size cap. This is the one rule for which such a path may be read:
// every reader asks it.
#include <memory>

#include <QByteArray>
#include <QString>

class QFile;

enum class TPlacedStatus {
    Ok,         // bytes hold the whole file
    Missing,    // nothing under that name
    NotRegular, // a folder, FIFO, device or socket; with TPlacedLinks::Refuse also a link
    TooLarge,   // larger than the cap
    Failed      // any other error (permissions, I/O)
};

struct TPlacedFile {
    TPlacedStatus status = TPlacedStatus::Failed;
    QByteArray bytes;
    QString error; // why, in words, when status is not Ok
};

// Data files of the program stay far below this; anything larger is not one of them.
inline constexpr qint64 kPlacedFileCap = 256LL * 1024 * 1024;

// Whether the file may be reached through a link. A file the user names or shares may be one
// (Follow). A file in a folder of the program's own making (the update lists and the downloaded
// copies in the updates folder) is read only under its own, one name (Refuse): a symbolic link,
// or a hard link (a second name of a file that lies elsewhere too), could make the program read,
// hash, log or hand on a file it was never given.
enum class TPlacedLinks { Follow, Refuse };

TPlacedFile ReadPlacedFile(const QString &fileName, qint64 maxSize = kPlacedFileCap, TPlacedLinks links = TPlacedLinks::Follow);
// Opens a file as ReadPlacedFile does, for a stream that reads it later (pictures, containers):
// the descriptor of a regular file (blocking from here on; the caller closes it), or -1 with
// status and error in result. accessFlags: O_RDONLY or O_RDWR.
int OpenPlacedFile(const QString &fileName, int accessFlags, TPlacedFile &result, TPlacedLinks links = TPlacedLinks::Follow);
// The one way to open a file that stored, shared or pasted data names (a logo, a picture, a
// thumbnail) for a reader that streams it (a picture decoder reads through its own buffer): opened
// as ReadPlacedFile opens one, and refused when larger than maxSize. Open for reading, or nullptr
// with status and error in result (when given).
std::unique_ptr<QFile> OpenPlacedDevice(const QString &fileName, qint64 maxSize = kPlacedFileCap, TPlacedFile *result = nullptr);
// The same judgement of a descriptor opened some other way (below a held folder, with O_NOFOLLOW
// and O_NONBLOCK where links are refused): Ok for a regular file (and, refusing links, one with a
// single name); otherwise the status and the reason in *error. fileName only names it in the reason.
TPlacedStatus JudgePlacedDescriptor(int fd, const QString &fileName, TPlacedLinks links, QString *error = nullptr);
// Whether something is under the name that is not a regular file (a link is followed).
bool PlacedNotRegular(const QString &fileName);
// QLockFile reads an existing lock to see who holds it, and before it removes one that looks stale
// it takes "<lock>.rmlock" the same way: a FIFO or a device under either name would block or flood
// that read, and a folder could never be taken. The first of the two names with something other
// than a regular file under it; "" when there is none.
QString PlacedLockNotRegular(const QString &lockName);
