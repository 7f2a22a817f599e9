#pragma once
// Files written from a server's answer (update lists, downloads, the statistics service's reply
// for debugging): a link already under the name is never followed, so that nothing is written
// outside the folder meant for it, whatever lies in that folder.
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

// Opens path for a download's bytes without following a link: a new file is created (mode
// 0600), an existing regular file is opened at its end (append) or emptied (truncate). -1, with
// the reason in *error, when a link (symbolic, or a second name of a file: a hard link) or
// anything but a regular file is there, or on any failure.
// The caller closes the descriptor.
int OpenForDownload(const QString &path, bool append, QString *error = nullptr);

} // namespace serverfiles
