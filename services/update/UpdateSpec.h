#pragma once
// The update specification (".upd") model shared by the update engine, its checks and
// CheckInitialIfComplete: reading and writing a specification, its file name, version
// comparison, the credentials of specification requests and downloads, and the rules that keep
// a value from a server inside the folders meant for it. No threads, no widgets.
#include <functional>
#include <memory>

#include <QDateTime>
#include <QIODevice>
#include <QPair>
#include <QString>
#include <QStringList>

class TXML;
class TXMLElement;

namespace updatespec {

// Root element names: "INSTALL" for the initial content set, "UPDATE" otherwise.
extern const QString kUpdateRoot;
extern const QString kInstallRoot;

// Compares two dotted version texts: both split at "."; with n > 0 only the first n parts
// count; trailing "0" parts are dropped; parts compare as numbers when both are all digits,
// else as text ignoring case; the first difference decides, else the text with more parts is
// greater. Result below, equal to or above zero.
int CompareVersionText(const QString &a, const QString &b, int n = 0);

// The credentials of a specification's requests: user name PRODUCT, password the upper-case
// hex MD5 of the UTF-8 text PRODUCT + "!" + VERSION + "!" + DATE (the same rule as the
// update service's).
QPair<QString, QString> Credentials(const QString &product, const QString &version, const QString &date);

// True when a reply field may form part of a file name: not empty, and without "/", "\",
// "..", ":" or control characters.
bool SafeNamePart(const QString &part);
// An update list's file name inside the download folder: PRODUCT + VERSION + DATE +
// ".upd", or for the initial set "Initial" + VERSION + "-" + DATE + ".upd". Empty when a part
// is not a SafeNamePart, or when an update's name would begin with "Initial" (any case), the
// initial set's own names.
QString SpecFileName(const QString &product, const QString &version, const QString &date, bool initial);

// The most elements a list from the service may hold. A real list names at most a few tens of
// thousands of files; each element costs some hundred bytes in memory however small its text, so
// lists are counted before they are parsed.
inline constexpr int kMaxListElements = 65536;
// The elements in a list's text (its start tags, before it is parsed; a byte-order mark's
// encodings included).
qsizetype ListElementCount(const QByteArray &bytes);

// The download folder's files (the lists and the downloaded copies) are read by one rule: a
// regular file under its own, one name, of bounded size (TPlacedLinks::Refuse: never a symbolic
// or hard link, a FIFO or a device), and nothing of their bytes reaches the log.
//
// Reads a specification file; null, with the reason in *error (in words that quote nothing of the
// file), when it is refused, cannot be read or parsed, or holds more elements than a list from
// the service may (with the STATUS the program adds).
std::unique_ptr<TXML> LoadSpecFile(const QString &path, QString *error = nullptr);
// The lower-case hex MD5 of a file in the download folder (a downloaded copy, a new updater);
// empty when it is refused or cannot be read, or when stop answers true.
QString StoredFileMD5(const QString &path, const std::function<bool()> &stop = {});
// Parses a list's text already counted (ListElementCount); null (with the reason) when it is no XML.
std::unique_ptr<TXML> LoadSpecBytes(const QByteArray &bytes, QString *error = nullptr);
// The root of that name (ignoring case), or null.
TXMLElement *SpecRoot(TXML &doc, const QString &rootName);
// The root's STATUS child, created when missing.
TXMLElement *SpecStatus(TXMLElement *root);
// Writes the document to the path in its root's FILENAME, without that attribute (it is put
// back afterwards), through a temporary file and a rename that replaces a link under the name
// rather than writing through it. Throws on a failed write.
void SaveSpecFile(TXML &doc, TXMLElement *root);
// SaveSpecFile in two steps, for a document others read under a lock: the bytes (made under the
// lock) and the path in FILENAME; then the write (after the lock is let go; it waits for the disk).
QByteArray SpecFileBytes(TXML &doc, TXMLElement *root, QString *fileName);
void WriteSpecFile(const QString &fileName, const QByteArray &bytes);

// The description key: the description from the character just before its first ":" to its
// end, or the whole description when it has none.
QString DescriptionKey(const QString &description);
// A FILE's DATE ("yyyymmddhhnnss", read by character position, missing parts defaulted).
QDateTime FileDate(const QString &text);

// The disk form of path when it lies inside one of the folders (after making it absolute and
// clean); empty otherwise. A path with a ".." part is never inside. The path is judged both as
// written and by its real place: the part of it that exists is resolved through its links (a
// missing folder below a link to elsewhere lies elsewhere). *realFolder gets the real place of
// the path's folder that was judged, for a later check that the folder is still there.
QString InsideFolders(const QString &path, const QStringList &folders, QString *realFolder = nullptr);
// The real place of a folder as InsideFolders judges it: the part of it that exists resolved
// through its links, the rest as written. Empty when a link that leads nowhere is part of it.
QString RealFolder(const QString &folder);

// A URL's part after the last "/" (callers refuse it as a file name unless it is a SafeNamePart).
QString UrlFileName(const QString &url);

// The FILE attribute that tells the updater where the downloaded copy lies: a name in the folder
// of the update list.
extern const QString kLocalFileAttribute;
// The name of an update FILE's downloaded copy in the download folder. Each list and each of its
// files has one of its own: a digest of the list's file name, the FILE's place among the list's
// FILEs, its URL (as listed), FILESIZE and MD5 (any case), then "-" and the URL's last part. The
// same list gives the same names in every run, so a part left by an interrupted run is found
// again by the file it belongs to, and by no other. Empty when the URL's last part is not a
// SafeNamePart.
QString LocalFileName(const QString &listFileName, int index, const QString &url, qint64 size, const QString &md5);

// The names of the copies a list's FILEs have in the download folder (LocalFileName of each, and
// the LOCALFILE the list carries).
QStringList CopyNames(TXMLElement *root);
// A name of the shape LocalFileName makes (a 16-digit hex digest, "-", a name): only such a file
// is ever removed as a copy that no list names any more.
bool CopyNameShape(const QString &name);

// The lower-case hex MD5 of a regular file's bytes (read through a 1 MiB buffer); empty when it is
// no regular file or cannot be read, or when stop (asked between blocks) answers true.
QString FileMD5(const QString &path, const std::function<bool()> &stop = {});
// The same of an open file, read from where it stands to its end.
QString FileMD5(QIODevice &file, const std::function<bool()> &stop = {});

} // namespace updatespec
