/*
 * Expands the path macros and attribute templates stored in the data, and reads "!" indirections
 * from files. ExpandPathIn replaces the folder macros, then environment variables. RealizeTemplate
 * picks a possibly localized attribute and replaces each %name% by another attribute or a path
 * macro, within limits on count and length. CheckIndirectIn loads the named file's lines only when
 * the file lies under one of the program's own folders. The remaining helpers split and join names
 * that may use '/' or '\', with ':' also counted as a delimiter.
 */
#include "PathTemplates.h"

#include <cerrno>
#include <mutex>

#include <QDir>
#include <QSet>
#include <QStringList>

#include "AsciiCase.h"
#include "GeneralLog.h"
#include "QuilImageFiles.h"
#include "WinHelpers.h"
#include "GenericFileSystem.h"
#include "XML.h"

namespace {

qsizetype LastDelimiter(const QString &name)
{
    // Scans from the end, and ':' counts, so "C:name" splits after the drive. -1 when there is
    // none, which makes ExtractFilePath give "" and ExtractFileName the whole name.
    for (qsizetype i = name.size() - 1; i >= 0; --i)
        if (IsPathDelimiter(name[i]) || name[i] == u':')
            return i;
    return -1;
}

// Every occurrence of macro (ASCII letters in any case) replaced by value; inserted text is not
// searched again.
void ReplaceMacro(QString &s, QStringView macro, const QString &value)
{
    qsizetype from = 0;
    for (qsizetype at; (at = AsciiIndexOfText(s, macro, from)) >= 0;) {
        s.replace(at, macro.size(), value);
        // The search resumes after the inserted value, so a value containing the macro does not
        // loop.
        from = at + value.size();
    }
}

// One log line per tag and run: a broken value is realized again for every tile that shows it.
void LogStoppedOnce(const QString &tag, const QString &reason)
{
    if (!LoggingOn())
        return;
    // Static and guarded by the lock across threads; tags are stored upper-cased so that case
    // variants log once.
    static std::mutex lock;
    static QSet<QString> logged;
    {
        std::lock_guard guard(lock);
        if (logged.contains(AsciiUpperText(tag)))
            return;
        logged.insert(AsciiUpperText(tag));
    }
    WriteLog(QStringLiteral("Realize: expansion of %1 stopped: %2").arg(tag, reason));
}

// An absolute, cleaned "/" form of a folder with a trailing "/"; "" for none.
QString DiskFolder(const QString &folder)
{
    if (folder.isEmpty())
        return QString();
    QString p = folder;
    p.replace(u'\\', u'/');
    // Relative folders are taken against the current directory, and "." and ".." parts are
    // removed, so the prefix tests compare like with like.
    p = QDir::cleanPath(QDir::current().absoluteFilePath(p));
    // The trailing '/' stops "/base/" from matching a sibling such as "/base2/x".
    if (!p.endsWith(u'/'))
        p += u'/';
    return p;
}

bool HasParentPart(const QString &name)
{
    QString p = name;
    p.replace(u'\\', u'/');
    return p.split(u'/').contains(QStringLiteral(".."));
}

// A "!" value reads only files of the program's own content: under the base folder, the program
// folder or the folder the containers were loaded from.
bool MayReadIndirect(const TPathFolders &folders, const QString &name, const QString &path)
{
    // Any ".." part in the name is refused before the path itself is checked.
    if (HasParentPart(name))
        return false;
    QString file = path;
    file.replace(u'\\', u'/');
    file = QDir::cleanPath(QDir::current().absoluteFilePath(file));
    QStringList allowed{DiskFolder(folders.basePath), DiskFolder(folders.exePath)};
    if (GlobalImageFiles)
        allowed << DiskFolder(GlobalImageFiles->BaseDirectory());
    // Empty entries are skipped, since "" would prefix every path.
    for (const QString &folder : allowed)
        if (!folder.isEmpty() && file.startsWith(folder))
            return true;
    return false;
}

} // namespace

QString ExpandPathIn(const TPathFolders &folders, const QString &path)
{
    QString s = path;
    // Both spellings of each macro give the same folder, and matching ignores ASCII case.
    ReplaceMacro(s, u"%basedir%", folders.basePath);
    ReplaceMacro(s, u"%basepath%", folders.basePath);
    ReplaceMacro(s, u"%exedir%", folders.exePath);
    ReplaceMacro(s, u"%exepath%", folders.exePath);
    ReplaceMacro(s, u"%prespath%", folders.presentationFolder);
    // A network name keeps its leading pair; the first pair found there ends the collapsing.
    for (qsizetype at; (at = s.indexOf(QLatin1String("\\\\"))) > 0;)
        s.remove(at, 1);
    // ".\x" or "./x" becomes the current directory plus "x"; a text of just two characters such as
    // ".\" is left as it is.
    if (s.size() > 2 && s[0] == u'.' && IsPathDelimiter(s[1]))
        s = IncludeTrailingBackslash(QDir::currentPath()) + s.mid(2);
    // Environment variables come last, after the folder macros have been put in.
    return ExpandEnvironmentVars(s);
}

QString RealizeTemplate(const QString &tag, const TXMLElement *source, const QString &localeCode,
                        const TStringFunction &xlate, const TStringFunction &expandPath)
{
    if (!source)
        return QString();
    // The locale is used only with a translator; without one, %LOCALE% expands to "".
    const QString locale = xlate ? localeCode.trimmed() : QString();
    QString s;
    if (xlate) {
        // An empty code would name "_" + tag, which the inherited look-up matches with any locale.
        if (!locale.isEmpty())
            s = source->GetAttributeEx(locale + u'_' + tag);
        // With locale "de" and tag "Title", "de_Title" is tried first. When it is empty, the
        // untranslated "Title" goes through xlate.
        if (s.isEmpty())
            s = xlate(source->GetAttributeEx(tag));
    } else {
        s = source->GetAttributeEx(tag);
    }
    int substitutions = 0;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype open = s.indexOf(u'%', pos);
        if (open < 0)
            break;
        const qsizetype close = s.indexOf(u'%', open + 1);
        // A lone '%' or an empty "%%" ends the expansion and leaves the rest of the text as it is.
        if (close < 0 || close == open + 1)
            break;
        QString name = s.mid(open + 1, close - open - 1);
        // "%\name%" puts a '\' before a non-empty value, so an empty value leaves no stray
        // separator.
        const bool prefixed = name.startsWith(u'\\');
        if (prefixed)
            name.remove(0, 1);
        QString value;
        if (name == QLatin1String("LOCALE")) {
            value = locale;
        } else {
            // The source's attribute wins; only when it is empty is "%name%" handed to expandPath.
            value = source->GetAttributeEx(name);
            if (value.isEmpty() && expandPath)
                value = expandPath(u'%' + name + u'%');
        }
        // A value holding the token it replaces (as written, or without the "\") would repeat.
        if (value.contains(u'%' + name + u'%') || value.contains(QStringView(s).mid(open, close + 1 - open)))
            value.clear();
        if (prefixed && !value.isEmpty())
            value.prepend(u'\\');
        // Counts every replacement, so a chain such as a to b to a stops after
        // kMaxRealizeSubstitutions with the text partly expanded.
        if (++substitutions > kMaxRealizeSubstitutions) {
            LogStoppedOnce(tag, QStringLiteral("more than %1 substitutions (a value refers to itself)")
                                    .arg(kMaxRealizeSubstitutions));
            break;
        }
        // The resulting length is checked before the replacement is made.
        if (s.size() - (close + 1 - open) + value.size() > kMaxExpandedLength) {
            LogStoppedOnce(tag, QStringLiteral("the text would grow past %1 characters").arg(kMaxExpandedLength));
            break;
        }
        s.replace(open, close + 1 - open, value);
        // Templates inside the inserted value are resolved too.
        pos = open;
    }
    return s;
}

QString CheckIndirectIn(const TIndirectScope &scope, const QString &s)
{
    // Texts not starting with '!', and "!" with fewer than two following characters, are returned
    // unchanged.
    if (s.size() < 3 || s[0] != u'!')
        return s;
    const QString name = s.mid(1);
    // The name is taken relative to basePath unless it is absolute or starts with '%'.
    const QString path = ExpandPathIn(scope.folders, CombinePath(scope.folders.basePath, name));
    const bool debugging = scope.debugMode > 1 && scope.debug;
    if (debugging)
        scope.debug(QStringLiteral("CheckIndirect: (") + scope.folders.basePath + QStringLiteral(") ") + s
                    + u'=' + path);
    // Reported when MayReadIndirect refuses the path.
    int error = EACCES;
    if (MayReadIndirect(scope.folders, name, path)) {
        // Cleared so that a failure which sets no errno is reported as ENOENT.
        errno = 0;
        QStringList lines;
        if (LoadStringsFromImageFiles(lines, path)) {
            QString text;
            for (const QString &line : lines)
                text += line + QLatin1String("\r\n");
            return text;
        }
        error = errno ? errno : ENOENT;
    }
    if (debugging)
        scope.debug(QStringLiteral("     LastError: ") + QString::number(error));
    // On failure the expanded path is returned with a leading '_' in place of the file's text.
    return u'_' + path;
}

bool IsAbsoluteName(const QString &name)
{
    if (name.isEmpty())
        return false;
    // "\x", "/x" and "C:x" count as absolute.
    return IsPathDelimiter(name[0]) || (name.size() >= 2 && name[1] == u':');
}

QString CombinePath(const QString &folder, const QString &name)
{
    // A name starting with '%' is kept whole, since its macro supplies the folder.
    if (!name.isEmpty() && (name[0] == u'%' || IsAbsoluteName(name)))
        return name;
    return IncludeTrailingBackslash(folder) + name;
}

QString MakeFileNameIn(const QString &folder, const QString &name, const QString &extension)
{
    const QString file = ChangeFileExt(name, extension);
    // Unlike CombinePath, this joins a '%' name to folder as well.
    return IsAbsoluteName(name) ? file : IncludeTrailingBackslash(folder) + file;
}

QString ChangeFileExt(const QString &name, const QString &extension)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot before the last delimiter belongs to a folder, so "a.b\c" becomes "a.b\c" plus the
    // extension.
    if (dot >= 0 && dot > LastDelimiter(name))
        return name.left(dot) + extension;
    return name + extension;
}

QString ExtractFilePath(const QString &name)
{
    return name.left(LastDelimiter(name) + 1);
}

QString ExtractFileName(const QString &name)
{
    return name.mid(LastDelimiter(name) + 1);
}

QString IncludeTrailingBackslash(const QString &folder)
{
    // An empty folder stays empty, so no bare '\' root is produced.
    if (folder.isEmpty() || IsPathDelimiter(folder.back()))
        return folder;
    return folder + u'\\';
}
