#pragma once
// The update engine's checks that need no worker: whether the initial content set is in place.
#include <functional>

#include <QString>

// True when some initial content list ("Initial<version>-*.upd" in folder, whose version
// the program's own four-part version begins with) has every FILE at its DESTINATION with its
// FILESIZE; a list without FILE entries counts as complete. expandPath turns a
// DESTINATION into a path (the main form's path expansion); none leaves it as written. A
// list that cannot be read, or whose root is not "INSTALL", is skipped (and logged).
bool CheckInitialIfComplete(const QString &folder, const std::function<QString(const QString &)> &expandPath = {});
