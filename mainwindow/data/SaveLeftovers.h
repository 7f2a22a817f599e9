#pragma once
// What a save cut short leaves beside a data file. Every data file is written to a temporary file
// "<name>.XXXXXX" (six letters) in its folder and renamed over the file; a program killed between
// the two leaves that temporary file behind, holding a whole copy of the data, and nothing else
// ever removes it.
#include <QString>
#include <QStringList>

// Whether fileName is a temporary file that a save of target makes: target's name, a dot and six
// ASCII letters.
bool IsSaveLeftoverOf(const QString &fileName, const QString &target);
// Removes the leftovers of each of targets (disk paths) from its folder: regular files of that
// pattern only (no link, folder or anything else under such a name), and none that a process of
// this user still holds open (a save at work in another instance). Each removal is logged.
// Returns the paths removed.
QStringList RemoveSaveLeftovers(const QStringList &targets);
