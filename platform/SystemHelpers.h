#pragma once
// Operating-system services the program needs on Linux: file access checks, a process scan,
// file-type associations and restarting the program. Safe to call from worker threads (the
// update worker restarts the program).
#include <QString>
#include <QStringList>

// True when the current user may NOT use the path as asked (judged with the effective ids):
// forWrite needs read and write; otherwise read of the file and the right to delete it (write
// and search access to its folder). Also true when the path's status cannot be read.
bool IsAccessDenied(const QString &path, bool forWrite);

// True when a running process's executable, or a file it has mapped (a loaded library), has that
// file name (a name without "/") or that full path (with "/"), case ignored. Processes of other
// users whose details cannot be read are skipped.
bool IsProgramRunning(const QString &nameOrPath);

// True when some program opens files of that extension (".pdf"): the extension's MIME type has
// a default application according to "xdg-mime query default". False without xdg-mime.
bool IsFileTypeRegistered(const QString &extension);
// The MIME types the system associates with an extension, most likely first.
QStringList MimeTypesForExtension(const QString &extension);

// Starts a program detached with an argument vector; true when it started. With an empty exe the
// program restarts itself with its current parameters (minus "--Admin" and "--Restart") before
// params; refused when "--Admin" is already given exactly as elevate asks. "--Restart" and the
// arguments of AddRestartArg are appended, and the restart arguments are cleared. Elevation does
// not exist here: an elevated start is refused, logged and reported as failed.
bool RestartProgram(const QString &exe, bool elevate, const QStringList &params = {});
