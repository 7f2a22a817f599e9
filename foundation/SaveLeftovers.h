#pragma once
// What a save cut short leaves beside a data file. QSaveFile names its temporary file
// "<name>.XXXXXX" (the file's name, a dot and six letters A-Z, a-z) for the moment of the rename,
// or for the whole write where the file system cannot hold a file without a name; a program
// killed then leaves that file behind, holding a whole copy of the data, and nothing else ever
// removes it. A user's own copy may well carry such a name ("Plendo.dad.backup", ".before"):
// the name alone never decides. Only a file the save journal (SaveFile.h) noted as being written
// for that very data file, by its device and inode, is removed.
#include <QString>
#include <QStringList>

// Whether fileName has the shape of a temporary file that a save of target makes: target's name, a
// dot and six ASCII letters. Not enough to remove it (see above).
bool IsSaveLeftoverOf(const QString &fileName, const QString &target);
// Removes what the saves of targets (disk paths; none given: every save the journal holds) left:
// a regular file of this user of that shape beside the target whose device and inode the journal
// noted, and none that a process of this user still holds open (a save at work in another
// instance). Each removal is logged; entries whose save left nothing are dropped from the journal.
// Returns the paths removed.
QStringList RemoveSaveLeftovers(const QStringList &targets = {});
