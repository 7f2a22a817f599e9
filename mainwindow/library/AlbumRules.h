#pragma once
// The rules of albums that need no widgets: which album decides a picture's hidden state, the
// next album number, the hiding marks of albums, presentations and session entries, and the
// shortening of album titles.
//
// Folder names compare case-sensitively (Linux) and by whole path components: "/x/Pics" holds
// "/x/Pics/a.jpg" and "/x/Pics/Old/b.jpg", never "/x/Pictures/c.jpg". Stored paths may use either
// separator. GUI thread only (they touch the user data).
#include <functional>

#include <QString>

class TXMLElement;

namespace albums {

// Whether path is folder itself or lies below it (whole components, exact case).
bool PathWithin(const QString &path, const QString &folder);
// Whether a and b name the same folder (either separator, trailing separators ignored).
bool SameFolder(const QString &a, const QString &b);
// The folder part of a file path: without the file name and without a trailing separator.
QString FolderOf(const QString &file);

using TExpand = std::function<QString(const QString &)>;
// The album (an "ALBUM" child of albums) whose expanded FOLDER is the longest one holding path;
// none when no album holds it.
TXMLElement *DecidingAlbum(const TXMLElement *albums, const QString &path, const TExpand &expand);

// One more than the largest SEQ of the albums (a SEQ that is not a number counts as -1); at least 1.
int NextAlbumSeq(const TXMLElement *albums);

// "HC" = "Y" as the first attribute (the tile builder reloads that thumbnail once), and "Hidden"
// set to "Y" or removed.
void SetHiddenMark(TXMLElement *element, bool hidden);

// A session entry's real file name: for a masked entry the FILENAME kept in its UNHIDDEN text.
bool SessionEntryMasked(const TXMLElement *entry);
QString SessionEntryFile(const TXMLElement *entry);

// The session entries of the current session (after the last SESSIONMARKER) of the pictures
// below path (all when path is empty): hiding masks the unmasked ones; unhiding unmasks the masked
// ones whose deciding album is no longer hidden (stillHidden answers for a real file name).
// mask and unmask are the session record's own steps. Returns how many entries changed.
int MarkSessionEntries(TXMLElement *record, bool hide, const QString &path,
                       const std::function<bool(const QString &file)> &stillHidden,
                       const std::function<void(TXMLElement *)> &mask,
                       const std::function<void(TXMLElement *)> &unmask);

// The title of an album tile: ss when it fits width; otherwise the longest prefix of sl with
// "…" that fits, found by bisection ("…" alone when even that is wider). measure gives a text's
// width in the label's font.
QString ShortenTextFor(const QString &ss, const QString &sl, int width, const std::function<int(const QString &)> &measure);

} // namespace albums
