/*
 * Keeps an ordered set of loaded content containers and answers file requests from the local disk,
 * the containers, or the disk again afterwards, as the fLocalOverride bits choose. Each name has
 * two forms. AdjustedFilename gives its path relative to the base folder (the first container's
 * folder) for container lookups, and LocalFilename gives the disk path; IsInsideBase decides
 * whether the containers are consulted at all. Locate and OpenFile walk the containers from the
 * one loaded last, so later loads shadow earlier ones. The merged listing walks them in load
 * order, with a state record carried in the search record from FindFirst through FindNext to
 * FindClose. InlinePage builds on OpenFile to fold a page's style sheets and pictures into its
 * text, and the free functions at the end read through GlobalImageFiles.
 */
#include "QuilImageFiles.h"

#include "XML.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "GeneralLog.h"
#include "GenericFileSystem.h"
#include "QFSImageFile.h"
#include "TextFile.h"

TQuilImageFiles *GlobalImageFiles = nullptr;

namespace {

// The handler lives in a function-local static, so it exists before any SetWarningHandler call; by
// default it writes the text to the log and to Qt's warning output.
std::function<void(const QString &)> &WarningHandler()
{
    static std::function<void(const QString &)> handler = [](const QString &text) {
        WriteLog(text);
        qWarning("%s", qPrintable(text));
    };
    return handler;
}

// True for a name that starts with a path delimiter or with a drive letter and a colon, such as
// "/x", "\x" or "C:x"; an empty name is not rooted.
bool IsRooted(const QString &name)
{
    if (name.isEmpty())
        return false;
    if (IsPathDelimiter(name[0]))
        return true;
    return name.size() >= 2 && name[1] == u':' && name[0].isLetter();
}

// The file's part before a key ("file@key" names a scrambled container).
QString WithoutKey(const QString &name)
{
    // The "@" is only looked for in the last path component, so one in a folder name is kept:
    // "a@b/c@k" gives "a@b/c".
    const qsizetype nameStart = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1;
    const qsizetype at = name.indexOf(u'@', nameStart);
    return at >= 0 ? name.left(at) : name;
}

QString FolderWithSlash(const QString &path)
{
    // cleanPath folds "." and ".." parts and drops a trailing slash, which is put back once, so
    // prefix tests against fBaseDir compare whole folder names: "/a/b/../c" gives "/a/c/", and
    // "/a/cd/" does not start with "/a/c/".
    QString p = QDir::cleanPath(path);
    if (!p.endsWith(u'/'))
        p += u'/';
    return p;
}

// The state of one merged listing, kept in the search record.
struct TInternalFindData {
    // The phases run in this order; LocalFirst only lists when loLocalOverride is set, LocalLast
    // only when loLocalDefault is set.
    enum Phase { LocalFirst, Containers, LocalLast, Done };
    Phase phase = LocalFirst;
    // Index into imageFiles of the container being listed; reaching the count ends the Containers
    // phase.
    size_t container = 0;
    QString path;     // the mask in its local form
    QString adjusted; // the mask as the containers see it
    // Whether the mask lies inside the base folder; when false the Containers phase is skipped.
    bool inside = false;
    int attr = 0;
};

QByteArray Base64Lines(const QByteArray &bytes)
{
    const QByteArray b64 = bytes.toBase64();
    QByteArray out;
    // Every line but the first is preceded by CRLF, so the reserve adds two bytes per full line:
    // 200 base64 characters give lines of 76, 76 and 48 with two separators, 204 bytes in all.
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76) {
        if (i > 0)
            out.append("\r\n");
        out.append(b64.mid(i, 76));
    }
    return out;
}

} // namespace

TQuilImageFiles::TQuilImageFiles(QObject *aOwner) : QObject(aOwner)
{
}

TQuilImageFiles::~TQuilImageFiles()
{
    CloseAll();
}

void TQuilImageFiles::SetWarningHandler(std::function<void(const QString &)> handler)
{
    // The handler is static, so it replaces the one used by every set.
    WarningHandler() = std::move(handler);
}

bool TQuilImageFiles::Open(const QString &aFilename, bool readonly, bool silentFail)
{
    QString mask = aFilename;
    // With "/" only, the folder prefix can be cut at the last "/". The listing gives bare names in
    // SR.Name, and the prefix makes them whole paths again; a mask with no folder gives an empty
    // prefix.
    mask.replace(u'\\', u'/');
    const QString folder = mask.left(mask.lastIndexOf(u'/') + 1);
    QStringList failed;
    TSearchRec SR;
    TNativeFileSystem &disk = NativeFileSystem();
    for (int rc = disk.FindFirst(mask, 0, SR); rc == 0; rc = disk.FindNext(SR)) {
        const QString file = folder + SR.Name;
        // A file is skipped only when a loaded container has exactly this name string.
        if (alreadyLoaded(file))
            continue;
        if (!AddFile(file, readonly))
            failed << QStringLiteral("Cannot load ") + file;
    }
    // The listing is closed whether or not FindFirst found anything.
    disk.FindClose(SR);
    // The error list is replaced on every call, so it only describes the latest Open.
    fLoadErrors = failed;
    if (!silentFail && !failed.isEmpty())
        WarningHandler()(failed.join(u'\n'));
    return false;
}

bool TQuilImageFiles::AddFile(const QString &aFilename, bool readonly)
{
    // Only the part before "@key" must exist as a plain file; the full name, key included, is what
    // TQuilFileSystem receives.
    const QString file = WithoutKey(aFilename);
    if (!QFileInfo(file).isFile())
        return false;
    try {
        // A container whose construction throws is logged and not added.
        imageFiles.push_back(std::make_unique<TQuilFileSystem>(aFilename, readonly));
    } catch (const std::exception &e) {
        WriteLog(QStringLiteral("QIF.Cannot load %1: %2").arg(aFilename, QString::fromLocal8Bit(e.what())));
        return false;
    }
    // Only the first container loaded successfully sets the base folder; later ones from other
    // folders do not move it.
    if (fBaseDir.isEmpty())
        fBaseDir = FolderWithSlash(QFileInfo(file).absolutePath());
    return true;
}

bool TQuilImageFiles::alreadyLoaded(const QString &aFilename) const
{
    return std::any_of(imageFiles.begin(), imageFiles.end(),
                       [&](const auto &fs) { return fs->Name() == aFilename; });
}

void TQuilImageFiles::Close(const QString &aFilename)
{
    const auto it = std::find_if(imageFiles.begin(), imageFiles.end(),
                                 [&](const auto &fs) { return fs->Name() == aFilename; });
    // Only the first container with that exact name is closed.
    if (it != imageFiles.end())
        imageFiles.erase(it);
}

void TQuilImageFiles::CloseAll()
{
    // Resetting each pointer first frees the containers one by one in load order before the vector
    // is emptied.
    for (auto &fs : imageFiles)
        fs.reset();
    imageFiles.clear();
}

QStringList TQuilImageFiles::GetFileList() const
{
    QStringList names;
    for (const auto &fs : imageFiles)
        names << fs->Name();
    return names;
}

QString TQuilImageFiles::AdjustedFilename(const QString &filename) const
{
    // Without a base folder every name is returned as given.
    if (fBaseDir.isEmpty())
        return filename;
    QString disk = filename;
    disk.replace(u'\\', u'/');
    const qsizetype cut = disk.lastIndexOf(u'/') + 1;
    const QString file = disk.mid(cut);
    // A name with no folder part is taken as being in "."; a relative folder is resolved against
    // the process's current folder, not the base folder.
    QString folder = cut > 0 ? disk.left(cut) : QStringLiteral(".");
    if (!IsRooted(folder))
        folder = QDir::current().absoluteFilePath(folder);
    folder = FolderWithSlash(folder);
    // Linux folder names are case-sensitive: the base folder is compared exactly.
    if (!folder.startsWith(fBaseDir))
        return filename;
    QString rest = folder.mid(fBaseDir.size());
    rest.replace(u'/', u'\\');
    return rest + file;
}

QString TQuilImageFiles::LocalFilename(const QString &filename) const
{
    QString probe = filename;
    probe.replace(u'*', u'X');
    // A rooted name, or any name while no base exists, only gets "/" separators; any other name
    // goes through AdjustedFilename and is placed under the base folder.
    if (fBaseDir.isEmpty() || IsRooted(probe))
        return QString(filename).replace(u'\\', u'/');
    return fBaseDir + AdjustedFilename(filename).replace(u'\\', u'/');
}

bool TQuilImageFiles::IsInsideBase(const QString &filename) const
{
    // A name AdjustedFilename could not make relative stays rooted and so is outside. A relative
    // name counts as inside even when its ".." parts leave the base, which MayInline checks for.
    return !IsRooted(AdjustedFilename(filename));
}

bool TQuilImageFiles::LocalExists(const QString &localName) const
{
    return QFileInfo(ResolveDiskPath(localName)).isFile();
}

TQuilImageFiles::TSource TQuilImageFiles::Locate(const QString &filename) const
{
    TSource source;
    // Records the disk file in source only when it exists; the result tells whether it did.
    const auto onDisk = [&] {
        const QString local = ResolveDiskPath(LocalFilename(filename));
        if (QFileInfo(local).isFile())
            source.disk = local;
        return !source.disk.isEmpty();
    };
    // With loLocalOverride an existing disk file wins over every container.
    if ((fLocalOverride & loLocalOverride) && onDisk())
        return source;
    if (IsInsideBase(filename)) {
        const QString adjusted = AdjustedFilename(filename);
        // Containers are searched from the one loaded last, so a later container shadows an
        // earlier one that has the same entry.
        for (auto it = imageFiles.rbegin(); it != imageFiles.rend(); ++it) {
            if ((*it)->FileExists(adjusted)) {
                source.container = it->get();
                source.entry = adjusted;
                return source;
            }
        }
    }
    // With loLocalDefault the disk is the fallback; when nothing matches, both disk and container
    // stay empty.
    if (fLocalOverride & loLocalDefault)
        onDisk();
    return source;
}

QString TQuilImageFiles::DiskFileFor(const QString &filename) const
{
    return Locate(filename).disk;
}

std::unique_ptr<TStream> TQuilImageFiles::OpenFile(const QString &aFilename, bool readOnly)
{
    std::unique_ptr<TStream> result;
    const auto openLocal = [&]() -> bool {
        const QString local = ResolveDiskPath(LocalFilename(aFilename));
        if (!QFileInfo(local).isFile())
            return false;
        result = std::make_unique<TFileStream>(local, readOnly ? TFileMode::fmOpenRead : TFileMode::fmOpenReadWrite);
        return true;
    };
    if (!((fLocalOverride & loLocalOverride) && openLocal())) {
        if (IsInsideBase(aFilename)) {
            const QString adjusted = AdjustedFilename(aFilename);
            // The loop stops at the first container, newest first, that gives a stream.
            for (auto it = imageFiles.rbegin(); it != imageFiles.rend() && !result; ++it)
                result = (*it)->openStream(adjusted, oaCreateNever);
        }
        if (!result && (fLocalOverride & loLocalDefault))
            openLocal();
    }
    // The log shows the stream's address, 0 when nothing was opened.
    if (LoggingOn())
        WriteLog(QStringLiteral("QIF.Opened File: %1 %2").arg(NativePath(aFilename)).arg(quintptr(result.get())));
    return result;
}

bool TQuilImageFiles::FileExists(const QString &aFilename)
{
    const TSource source = Locate(aFilename);
    return !source.disk.isEmpty() || source.container;
}

int TQuilImageFiles::FileAge(const QString &aFilename)
{
    const TSource source = Locate(aFilename);
    if (!source.disk.isEmpty())
        return FileTimeToDosDateTime(DateTimeToFileTime(QDateTimeToDateTime(QFileInfo(source.disk).lastModified())));
    return source.container ? source.container->FileAge(source.entry) : 0;
}

// ---------------------------------------------------------------------------------------------
// Merged listing

int TQuilImageFiles::FindFirst(const QString &path, int attr, TSearchRec &SR)
{
    // The search record holds the state, so Step finds it again on each FindNext; both forms of
    // the mask are computed once, here.
    auto state = std::make_shared<TInternalFindData>();
    state->path = LocalFilename(path);
    state->adjusted = AdjustedFilename(path);
    state->inside = IsInsideBase(path);
    state->attr = attr;
    SR.MergedState = state;
    return Step(SR, true);
}

int TQuilImageFiles::FindNext(TSearchRec &SR)
{
    // After the Done phase the state is gone, so every further call returns 1.
    if (!SR.MergedState)
        return 1;
    return Step(SR, false);
}

void TQuilImageFiles::FindClose(TSearchRec &SR)
{
    SR.FindHandle.reset();
    SR.MergedState.reset();
}

bool TQuilImageFiles::LocalShadows(const QString &localMask, const QString &entryName) const
{
    // The local phase lists the mask's folder, so a local file there hides the entry.
    const QString folder = localMask.left(localMask.lastIndexOf(u'/') + 1);
    return LocalExists(folder + QString(entryName).replace(u'\\', u'/'));
}

int TQuilImageFiles::Step(TSearchRec &SR, bool starting)
{
    // One call returns at most one entry: 0 with SR filled, or 1 when every phase is exhausted.
    // The same SR carries the disk listing and each container's in turn, so each phase closes its
    // listing before the next starts with starting set.
    auto state = std::static_pointer_cast<TInternalFindData>(SR.MergedState);
    TNativeFileSystem &disk = NativeFileSystem();
    for (;;) {
        switch (state->phase) {
        case TInternalFindData::LocalFirst:
        case TInternalFindData::LocalLast: {
            const bool wanted = state->phase == TInternalFindData::LocalFirst ? (fLocalOverride & loLocalOverride)
                                                                              : (fLocalOverride & loLocalDefault);
            if (wanted) {
                // starting is true only on the first call of a phase; later calls continue its
                // listing with FindNext.
                const int rc = starting ? disk.FindFirst(state->path, state->attr, SR) : disk.FindNext(SR);
                if (rc == 0)
                    return 0;
                disk.FindClose(SR);
            }
            state->phase = state->phase == TInternalFindData::LocalFirst ? TInternalFindData::Containers
                                                                         : TInternalFindData::Done;
            starting = true;
            break;
        }
        case TInternalFindData::Containers: {
            // Names outside the base folder are disk files only.
            if (!state->inside || state->container >= imageFiles.size()) {
                state->phase = TInternalFindData::LocalLast;
                starting = true;
                break;
            }
            TFileSystem &fs = *imageFiles[state->container];
            int rc = starting ? fs.FindFirst(state->adjusted, state->attr, SR) : fs.FindNext(SR);
            // With loLocalOverride the local phase already listed the files that hide these
            // entries, so they are skipped here rather than listed twice.
            while (rc == 0 && (fLocalOverride & loLocalOverride) && LocalShadows(state->path, SR.Name))
                rc = fs.FindNext(SR);
            if (rc == 0)
                return 0;
            fs.FindClose(SR);
            // The next container's listing starts over with FindFirst.
            ++state->container;
            starting = true;
            break;
        }
        case TInternalFindData::Done:
            SR.MergedState.reset();
            return 1;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Pages

bool TQuilImageFiles::AttributeValue(const QString &tag, const QString &attribute, const QString &URL, QString &value,
                                     qsizetype &nameStart, qsizetype &valueEnd)
{
    // The attribute is searched case-sensitively, with its "=", and nameStart marks where it
    // begins so that the caller can replace the tag from there.
    nameStart = tag.indexOf(attribute);
    if (nameStart < 0)
        return false;
    const qsizetype eq = tag.indexOf(u'=', nameStart);
    qsizetype start = eq + 1;
    if (start < tag.size() && (tag[start] == u'"' || tag[start] == u'\'')) {
        const QChar quote = tag[start++];
        valueEnd = tag.indexOf(quote, start);
        // An unclosed quote runs to the end of the tag.
        if (valueEnd < 0)
            valueEnd = tag.size();
        value = tag.mid(start, valueEnd - start);
        ++valueEnd; // past the closing quote
    } else {
        valueEnd = start;
        while (valueEnd < tag.size() && tag[valueEnd] != u' ' && tag[valueEnd] != u'>')
            ++valueEnd;
        value = tag.mid(start, valueEnd - start); // the blank or ">" stays in the tag
    }
    // A value that does not start with a delimiter or a drive colon is taken relative to the page:
    // the URL "help\page.htm" and "pic.png" give "help\pic.png".
    const bool relative = !value.startsWith(u'/') && !value.startsWith(u'\\') && !(value.size() >= 2 && value[1] == u':');
    if (relative) {
        const qsizetype cut = std::max(URL.lastIndexOf(u'/'), URL.lastIndexOf(u'\\')) + 1;
        value = URL.left(cut) + value;
    }
    return true;
}

bool TQuilImageFiles::MayInline(const QString &name) const
{
    // Only files under the base folder (on disk or in the containers) go into a page.
    if (fBaseDir.isEmpty() || !IsInsideBase(name))
        return false;
    // This catches relative names whose ".." parts leave the base, which IsInsideBase accepts.
    // With base "/data/", a name "../x.css" that AdjustedFilename leaves unchanged becomes
    // "/data/../x.css", which is cleaned to "/x.css/" and fails the prefix test.
    return FolderWithSlash(LocalFilename(name)).startsWith(fBaseDir);
}

bool TQuilImageFiles::InlinePage(const QString &URL, QString &page)
{
    // The page is confined like its parts: a name from a link must not show any file on the disk.
    if (!MayInline(URL)) {
        WriteLog(QStringLiteral("QIF.Page not inlined (outside the base folder and the containers): %1").arg(URL));
        return false;
    }
    if (!FileExists(URL))
        return false;
    std::unique_ptr<TStream> stream = OpenFile(URL, true);
    if (!stream)
        return false;
    QString text = DecodeText(stream->ReadAll());
    // The page's stream is freed before any part is opened.
    stream.reset();

    // Style sheets: the link tag, found in any case, becomes a style element.
    QString lower = text.toLower();
    for (qsizetype start = lower.indexOf(QLatin1String("<link")); start >= 0;
         start = lower.indexOf(QLatin1String("<link"), start + 1)) {
        const qsizetype end = text.indexOf(u'>', start + 5);
        if (end < 0)
            break;
        const QString tag = text.mid(start, end - start + 1);
        QString value;
        qsizetype nameStart, valueEnd;
        // Only link tags that mention "stylesheet" anywhere and have an href= value that may be
        // inlined are replaced; others are left as they are.
        if (!tag.contains(QLatin1String("stylesheet"), Qt::CaseInsensitive)
            || !AttributeValue(tag, QStringLiteral("href="), URL, value, nameStart, valueEnd) || !MayInline(value))
            continue;
        // A sheet that cannot be opened leaves its link tag in place.
        if (std::unique_ptr<TStream> css = OpenFile(value, true)) {
            const QString style = QStringLiteral("<style>") + DecodeText(css->ReadAll()) + QStringLiteral("</style>");
            text.replace(start, tag.size(), style);
            lower = text.toLower();
            // Go on after the sheet: a link tag in its text would nest sheets (or never end).
            start += style.size() - 1;
        }
    }

    // Pictures: the nearer of the next "<image" and "<img" tags (written in this case).
    qsizetype from = 0;
    for (;;) {
        // Both searches are case-sensitive; the nearer tag is handled first, so the pass moves
        // left to right.
        const qsizetype image = text.indexOf(QLatin1String("<image"), from);
        const qsizetype img = text.indexOf(QLatin1String("<img"), from);
        if (image < 0 && img < 0)
            break;
        const bool isImage = image >= 0 && (img < 0 || image < img);
        const qsizetype start = isImage ? image : img;
        const qsizetype end = text.indexOf(u'>', start + (isImage ? 5 : 3));
        if (end < 0)
            break;
        const QString tag = text.mid(start, end - start + 1);
        QString value;
        qsizetype nameStart, valueEnd;
        if (!AttributeValue(tag, QStringLiteral("src="), URL, value, nameStart, valueEnd)) {
            // A tag without src= is stepped over by one character so the search moves on.
            from = start + 1;
            continue;
        }
        // A picture that is refused or cannot be opened leaves its tag untouched.
        from = end + 1;
        if (!MayInline(value) || !FileExists(value))
            continue;
        std::unique_ptr<TStream> picture = OpenFile(value, true);
        if (!picture)
            continue;
        // The extension becomes the MIME subtype: "pic.png" gives "data:image/png;base64,..."; a
        // name without a dot uses the whole name.
        const QString suffix = value.mid(value.lastIndexOf(u'.') + 1);
        // Only the src attribute is rewritten; the tag's text before it and after its value is
        // kept.
        const QString newTag = tag.left(nameStart) + QStringLiteral("src=\"data:image/") + suffix
            + QStringLiteral(";base64,") + QString::fromLatin1(Base64Lines(picture->ReadAll())) + u'"'
            + tag.mid(valueEnd);
        text.replace(start, tag.size(), newTag);
        // The search resumes after the new tag, so the inlined data is never scanned.
        from = start + newTag.size();
    }
    page = text;
    return true;
}

bool InlineURL(const QString &URL, QString &page)
{
    return GlobalImageFiles && GlobalImageFiles->InlinePage(URL, page);
}

bool BytesFromImageFiles(const QString &filename, QByteArray &bytes, qint64 maxSize)
{
    std::unique_ptr<TStream> stream = GlobalImageFiles ? GlobalImageFiles->OpenFile(filename, true) : nullptr;
    if (!stream)
        return false;
    // Read whole: a name that stored data gives is never read past what such a file can be.
    if (const int64_t size = stream->Size(); size > maxSize) {
        WriteLog(QStringLiteral("File refused, larger than %1 bytes: %2").arg(maxSize).arg(LoggableName(filename)));
        return false;
    }
    bytes = stream->ReadAll();
    return true;
}

void XMLFromImageFiles(TXML &xml, const QString &filename, const QStringList *tagConvert)
{
    std::unique_ptr<TStream> stream = GlobalImageFiles ? GlobalImageFiles->OpenFile(filename, true) : nullptr;
    if (!stream)
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". The file was not found").arg(filename));
    xml.XMLFromStream(*stream, tagConvert);
}

bool LoadStringsFromImageFiles(QStringList &sl, const QString &filename)
{
    sl.clear();
    QByteArray bytes;
    if (!BytesFromImageFiles(filename, bytes))
        return false;
    QString text = DecodeText(bytes);
    // CRLF is folded first so it gives one break, then each lone CR: "a\r\nb\r\n" gives the lines
    // "a" and "b".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    sl = text.split(u'\n');
    // Only the one empty string left by a final line break is dropped; an empty file gives an
    // empty list and still returns true.
    if (!sl.isEmpty() && sl.last().isEmpty())
        sl.removeLast();
    return true;
}
