#pragma once
// Where the program's own folders lie on Linux. Everything is below one root, so that tests and
// several users stay apart: R = $XDG_DATA_HOME/plendo.
#include <QString>

namespace folders {

// R: $XDG_DATA_HOME/plendo (QStandardPaths' generic data location + "/plendo").
QString DataRoot();
// The public folder (logs, imported pictures, presentations): $PLENDO_PUBLIC_DIR, else R/public.
QString PublicFolder();
// Common application data: $PLENDO_COMMON_DATA, else R/common.
QString CommonDataFolder();
// The program's temporary folder: the cache location + "/tmp", never the shared /tmp.
QString TempFolder();
// The per-user runtime folder for sockets and locks: $XDG_RUNTIME_DIR when it is a folder of the
// current user closed to others' writes, else "<cache>/plendo/run", made with mode 0700 and checked
// to be ours. "" when neither can be had: callers then go without (never "/").
QString RuntimeFolder();
// The program's state folder, which lasts across log-outs and restarts: "$XDG_STATE_HOME/plendo"
// (an absolute XDG_STATE_HOME only), else "~/.local/state/plendo". Not made here.
QString StateFolder();
// Creates the folder and its missing parents; the folders it creates get mode 0700. The folder
// itself, when it is there already, must be a folder of the current user (a link to one counts)
// that no one else may write to: another user's, or one open to others' writes, is refused and
// left as it is (false).
bool MakePrivateFolder(const QString &path);
// True for a folder of the current user (a link to one counts) that no one else may write to.
bool IsPrivateFolder(const QString &path);

} // namespace folders
