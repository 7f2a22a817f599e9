#pragma once
// Presentation files: one presentation or a whole list as lines of the element writer (pure ASCII,
// each line ended by CR LF, no declaration), read back by the program's one text rule. The user's
// own pictures travel inside a "SEQUENCE" as the Base64 text of their bytes (no padding) and are
// written out again on import into the imported-pictures folder.
//
// A file from someone else chooses no place to write: only the last part of its "FILENAME" is
// used, only picture names are written, and the target stays inside the folder. A picture that
// is not taken keeps its text and its "FILENAME" (a shared path stays usable); the next export
// embeds only files that are pictures by name and by header, so such a name cannot make the file
// carry a private local file. No widgets; GUI thread.
#include <functional>

#include <QByteArray>
#include <QString>
#include <QStringList>

class TXMLElement;

// Whether the name ends in one of the picture extensions of the panes (.jpg .jpeg .png .bmp, any
// case).
bool IsPictureFileName(const QString &name);
// Whether bytes start like a JPEG, PNG, BMP or GIF picture.
bool HasPictureHeader(const QByteArray &bytes);
// The file-name part of a stored path (after the last "\" or "/"); "" for "", "." and "..".
QString StoredFileNamePart(const QString &path);

// Whether the element is a picture of the user's own: an "Image" with a "FILENAME" of its own (a
// catalogue picture is a reference by name).
bool IsUserPicture(const TXMLElement *e);

// Shown when a picture cannot be read for an export: its "FILENAME" and the reason.
using TImageReport = std::function<void(const QString &fileName, const QString &reason)>;
// Whether a picture is hidden (the form's one rule: the catalogue's and the user's marks, by the
// file's real identity). A hidden picture never leaves the machine.
using THiddenPicture = std::function<bool(const TXMLElement *picture)>;

// Makes a presentation (a copy about to be exported) ready to leave the machine: every picture
// that hidden names goes out of it, name and all (a reference would still say what it is), and
// the bytes of each remaining user picture ("Image" with a "FILENAME") of a "SEQUENCE" (exactly
// that tag) go into its text value. A file that cannot be read is reported and left without text;
// a file that is no picture is left as a bare reference. Returns how many pictures were left out.
int InternalizeUserImages(TXMLElement *presentation, const THiddenPicture &hidden, const TImageReport &report);
// Writes the carried pictures of a "SEQUENCE" into folder (a stored path) and points their
// "FILENAME" there, emptying the text. The same bytes re-use an existing file; other bytes take
// the next free name_1, name_2, ... A picture that cannot be written ends the walk: it and the
// ones after it keep their text and their old "FILENAME".
void ExternalizeUserImages(TXMLElement *presentation, const QString &folder);

// The element's lines as the file holds them.
QByteArray PresentationFileBytes(const TXMLElement &element);
// Writes the element to fileName (a temporary file renamed into place); false with error set.
bool WritePresentationFile(const TXMLElement &element, const QString &fileName, QString &error);

enum TPresentationRead { prOK, prUnreadable, prUnparsable };
// Reads one element from fileName into element.
TPresentationRead ReadPresentationFile(const QString &fileName, TXMLElement &element, QString &error);
