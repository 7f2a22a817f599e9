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
// The per-user runtime folder for sockets: $XDG_RUNTIME_DIR, else Qt's runtime location.
QString RuntimeFolder();
// Creates the folder and its missing parents; the folders it creates get mode 0700.
bool MakePrivateFolder(const QString &path);

} // namespace folders
