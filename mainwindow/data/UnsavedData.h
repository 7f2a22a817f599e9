#pragma once
// Where a close that cannot write the user file (a full or read-only file system) leaves what is
// unsaved: a merge file ("*.duv") holding the whole user document, in a folder of the user's own
// outside the user file's folder. The next start takes it in place of the user file's content
// (before the merge files of the user's folder), tells the user, and deletes it once the user file
// has been saved.
//
// The folders, best first: "$XDG_STATE_HOME/plendo/unsaved" (else "~/.local/state/..."), the cache
// folder's "plendo/unsaved", and "plendo-unsaved" in the runtime folder; those on another file
// system than the user file's folder come first. Below each, one folder per user file (named by a
// digest of its path), so that several user files never take each other's data.
#include <QString>
#include <QStringList>

class TXML;

namespace unsaved {

// The folders for the user file at userDisk (a disk path), best first.
QStringList Folders(const QString &userDisk);
// Writes doc as a new merge file into the first of the folders that takes it (made with mode 0700,
// the file 0600). Returns its path; "" with the reasons in error when no folder took it.
QString Write(TXML &doc, const QString &userDisk, QString &error);
// The merge files left for the user file at userDisk, oldest first (their names hold the time).
QStringList Find(const QString &userDisk);

} // namespace unsaved
