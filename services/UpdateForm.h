#pragma once
// The update engine's checks that need no worker: whether the initial content set is in place.
#include <functional>

#include <QString>

// True when some initial content specification ("Initial<version>-*.upd" in folder, whose version
// the program's own four-part version begins with) has every FILE at its DESTINATION with its
// FILESIZE; a specification without FILE entries counts as complete. expandPath turns a
// DESTINATION into a path (the main form's path expansion); none leaves it as written. A
// specification that cannot be read, or whose root is not "INSTALL", is skipped (and logged).
bool CheckInitialIfComplete(const QString &folder, const std::function<QString(const QString &)> &expandPath = {});
