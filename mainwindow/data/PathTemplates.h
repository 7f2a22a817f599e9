#pragma once
// Attribute templates and path expansion, as plain functions over the folders they need, so that
// they can be tested (and handed to the update engine) without the main form.
//
// Values keep Windows separators ("\") and their case; they become disk names ("/") only where a
// file is opened or created (ResolveDiskPath). A name beginning with "/" counts as absolute, like
// one beginning with "\" or a drive ("C:").
//
// Thread: any, as long as the folders passed in do not change meanwhile. CheckIndirect reads
// through the layered content-file set (GlobalImageFiles), which is safe to read from any thread.
#include <functional>

#include <QString>

class TXMLElement;

// A text-to-text callback: a path expander, a translator's look-up.
using TStringFunction = std::function<QString(const QString &)>;

// Realize stops rescanning after this many substitutions, or before the result would grow past
// kMaxExpandedLength (WinHelpers.h) characters: a value that refers to itself through others
// ("%B%" and "%A%") would otherwise hang or grow without end.
inline constexpr int kMaxRealizeSubstitutions = 64;

// The folders the path macros stand for.
struct TPathFolders {
    QString basePath;           // %basedir%, %basepath%
    QString exePath;            // %exedir%, %exepath% (with its trailing "\")
    QString presentationFolder; // %prespath%
};

// Macros (any case), doubled "\" collapsed (a leading pair stops the collapsing), ".\" and "./"
// at the start made the current folder, then %NAME% environment variables (the Windows variables
// answer from their Linux folders; an unset one disappears).
QString ExpandPathIn(const TPathFolders &folders, const QString &path);

// The attribute tag of source with its templates resolved. With a translator (xlate set), the
// attribute named localeCode + "_" + tag comes first, else tag's value passed through xlate; the
// token LOCALE is the trimmed localeCode. Without one (xlate empty) the plain attribute is used
// and LOCALE is empty. "%name%" is the inherited attribute of that name, else expandPath of the
// token; "%\name%" gets a leading "\" when not empty. Inserted values are scanned again.
QString RealizeTemplate(const QString &tag, const TXMLElement *source, const QString &localeCode,
                        const TStringFunction &xlate, const TStringFunction &expandPath);

// Where "!" values may read files: under these folders (and anything the layered set holds in
// its containers).
struct TIndirectScope {
    TPathFolders folders;
    int debugMode = 0;                                 // debug lines above 1
    std::function<void(const QString &)> debug;        // the form's debug line; none: not written
};
// "!" + name: the text of that file (its lines, each followed by CR LF) when the layered set has
// it and it lies under the base or the program folder or in a container; otherwise "_" + the
// expanded path. Names with ".." parts are refused. Any other text is returned unchanged.
QString CheckIndirectIn(const TIndirectScope &scope, const QString &s);

// Whether a name stands alone: begins with "\" or "/" or has ":" as its second character.
bool IsAbsoluteName(const QString &name);
// folder + "\" + name; name alone when it is absolute or begins with "%".
QString CombinePath(const QString &folder, const QString &name);
// name with its extension replaced by extension; folder + "\" in front unless name is absolute.
QString MakeFileNameIn(const QString &folder, const QString &name, const QString &extension);
// The name with its extension (from the last "." after the last "\", "/" or ":") replaced.
QString ChangeFileExt(const QString &name, const QString &extension);
// The folder part of a name, up to and including the last "\", "/" or ":".
QString ExtractFilePath(const QString &name);
// The name without its folder part.
QString ExtractFileName(const QString &name);
// folder with a trailing "\" unless it is empty or already ends with "\" or "/".
QString IncludeTrailingBackslash(const QString &folder);
