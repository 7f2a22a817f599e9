#pragma once
// Where a close that cannot write a data file (a full or read-only file system) leaves what is
// unsaved: a file holding the whole content that was to be written (for the user file a merge
// file, "*.duv"), in a folder of the user's own outside the data file's folder. The next start
// takes it in place of the data file's content, tells the user, and deletes it once the data file
// has been saved.
//
// The folders, in this order: "unsaved" in the state folder (Folders.h), "plendo/unsaved" in the
// cache folder, and last "plendo-unsaved" in the runtime folder. The persistent ones come first:
// the runtime folder ($XDG_RUNTIME_DIR) is emptied at the very log-out that asks the program to
// end, so what lies only there lasts until then (TKept::untilLogout), and the user is told. Below
// each, one folder per data file (named by a digest of its path), so that several data files
// never take each other's data.
#include <functional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class TXML;

namespace unsaved {

struct TFolder {
    QString path;
    bool untilLogout = false; // the runtime folder: emptied at the end of the log-in session
};

// The folders for the data file at target (a disk path), best first.
QList<TFolder> Folders(const QString &target);

struct TKept {
    QString path; // "" when no folder took it
    bool untilLogout = false;
};

// Writes a new set-aside file of target into the first of the folders that takes it (made with
// mode 0700, the file 0600), named "<target's base name>-<time><extension>". write writes the
// whole file at the path it is given and throws (std::exception) when it cannot. Returns where it
// went; an empty path with the reasons in error when no folder took it.
TKept Write(const QString &target, const QString &extension, const std::function<void(const QString &path)> &write,
            QString &error);
// The user document as a merge file ("*.duv").
TKept Write(TXML &doc, const QString &target, QString &error);
// Bytes as they are.
TKept Write(const QByteArray &bytes, const QString &target, const QString &extension, QString &error);

// The set-aside files left for target, in name order (their names hold the time they were
// written). Only regular files of the current user in folders of the current user that others
// cannot write to: anything else under such a name is left alone and logged.
QStringList Find(const QString &target, const QString &extension = QStringLiteral(".duv"));

} // namespace unsaved
