/*
 * Path and album helpers for the library: folder tests that treat both separators alike, finding
 * the album whose FOLDER most closely contains a file, the next album number, the hidden mark on
 * album elements, and masking or unmasking the latest session's image entries. A last helper
 * shortens a text with an ellipsis to fit a pixel width.
 */
#include "AlbumRules.h"

#include "AttributeLines.h"
#include "CommonStrings.h"
#include "GenericFileSystem.h"
#include "XML.h"

namespace albums {

namespace {

const QString kHidden = QStringLiteral("Hidden");
const QString kMaskedFile = QStringLiteral("A hidden image was shown");
const QChar kEllipsis = QChar(0x2026);


QString WithoutTrailingSeparators(QString path)
{
    // At least one character is kept, so "/" stays "/" instead of becoming empty.
    while (path.size() > 1 && IsPathDelimiter(path.back()))
        path.chop(1);
    return path;
}

// Both separators read as one, so that a stored "\" path meets a "/" one.
QString Normalized(const QString &path)
{
    QString p = WithoutTrailingSeparators(path);
    p.replace(u'\\', u'/');
    return p;
}

} // namespace

// A prefix match on normalized paths, held to folder boundaries. "C:/Pics/a.jpg" lies within
// "C:\Pics\", but "C:/Pictures/a.jpg" is not within "C:/Pics" because the next character is "t",
// not "/". An empty folder contains nothing, and the match is case-sensitive.
bool PathWithin(const QString &path, const QString &folder)
{
    const QString f = Normalized(folder);
    const QString p = Normalized(path);
    if (f.isEmpty() || !p.startsWith(f))
        return false;
    return p.size() == f.size() || f.back() == u'/' || p.at(f.size()) == u'/';
}

// Two empty strings never count as the same folder.
bool SameFolder(const QString &a, const QString &b) { return !a.isEmpty() && Normalized(a) == Normalized(b); }

// Returns the text before the last separator with any repeated separators dropped, so "/x//y.jpg"
// gives "/x". A name with no separator gives an empty string.
QString FolderOf(const QString &file)
{
    qsizetype at = file.size() - 1;
    while (at >= 0 && !IsPathDelimiter(file.at(at)))
        --at;
    if (at < 0)
        return QString();
    QString folder = file.left(at);
    while (!folder.isEmpty() && IsPathDelimiter(folder.back()))
        folder.chop(1);
    return folder;
}

// The longest normalized FOLDER that contains path wins: with albums on "D:/Photos" and
// "D:/Photos/Trips", a file in Trips gets the second. On equal lengths the earlier album wins, and
// expand, when set, is applied to each stored FOLDER first.
TXMLElement *DecidingAlbum(const TXMLElement *albums, const QString &path, const TExpand &expand)
{
    if (!albums || path.isEmpty())
        return nullptr;
    TXMLElement *best = nullptr;
    qsizetype bestLength = -1;
    for (TXMLElement *album : albums->Elements()) {
        if (album->Name() != QLatin1String("ALBUM"))
            continue;
        QString folder = album->GetAttribute(QStringLiteral("FOLDER"));
        if (expand)
            folder = expand(folder);
        const qsizetype length = Normalized(folder).size();
        if (length > bestLength && PathWithin(path, folder)) {
            best = album;
            bestLength = length;
        }
    }
    return best;
}

// Returns one more than the highest SEQ, and at least 1, so SEQ values 3 and 7 give 8. An
// unreadable SEQ counts as -1 and never raises the result.
int NextAlbumSeq(const TXMLElement *albums)
{
    int seq = 1;
    if (!albums)
        return seq;
    for (const TXMLElement *album : albums->Elements()) {
        if (album->Name() != QLatin1String("ALBUM"))
            continue;
        bool ok = false;
        const int value = album->GetAttribute(QStringLiteral("SEQ")).trimmed().toInt(&ok);
        seq = std::max(seq, (ok ? value : -1) + 1);
    }
    return seq;
}

// Every HC= entry, in any case, is removed, and one HC=Y is put first, for hiding and unhiding
// alike.
void SetHiddenMark(TXMLElement *element, bool hidden)
{
    QStringList &attributes = element->Attributes();
    for (qsizetype i = attributes.size() - 1; i >= 0; --i)
        if (attributes.at(i).startsWith(QLatin1String("HC="), Qt::CaseInsensitive))
            attributes.removeAt(i);
    attributes.prepend(QStringLiteral("HC=Y"));
    if (hidden)
        element->SetAttribute(kHidden, QStringLiteral("Y"));
    else
        element->clearAttribute(kHidden);
}

bool SessionEntryMasked(const TXMLElement *entry) { return entry->GetAttribute(kFilename) == kMaskedFile; }

// A masked entry's real file name is kept as the kFilename line among its UNHIDDEN attribute
// lines; the result is empty if that line is absent.
QString SessionEntryFile(const TXMLElement *entry)
{
    if (!SessionEntryMasked(entry))
        return entry->GetAttribute(kFilename);
    const QString prefix = kFilename + u'=';
    for (const QString &line : AttributesFromLines(entry->GetAttribute(QStringLiteral("UNHIDDEN"))))
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    return QString();
}

// Walks the record's children from the end back to the last SESSIONMARKER, so only the latest
// session's Image entries change. An empty path covers every file, and unmasking skips files that
// stillHidden still reports. Returns the number of entries changed.
int MarkSessionEntries(TXMLElement *record, bool hide, const QString &path,
                       const std::function<bool(const QString &file)> &stillHidden,
                       const std::function<void(TXMLElement *)> &mask,
                       const std::function<void(TXMLElement *)> &unmask)
{
    if (!record)
        return 0;
    int changed = 0;
    for (int i = record->ElementCount() - 1; i >= 0; --i) {
        TXMLElement *entry = record->Element(i);
        if (entry->Name() == QLatin1String("SESSIONMARKER"))
            break;
        if (entry->Name() != QLatin1String("Image"))
            continue;
        const QString file = SessionEntryFile(entry);
        if (file.isEmpty() || (!path.isEmpty() && !PathWithin(file, path)))
            continue;
        const bool masked = SessionEntryMasked(entry);
        if (hide && !masked) {
            mask(entry);
            ++changed;
        } else if (!hide && masked && !(stillHidden && stillHidden(file))) {
            unmask(entry);
            ++changed;
        }
    }
    return changed;
}

// Returns ss if it fits. Otherwise it bisects prefixes of sl, each ending in an ellipsis, with
// lower as the longest one that fits and upper as the shortest one too wide. For example, with a
// 20-character sl too wide and lower empty, n is max(0, -1 + 10) = 9, so the next candidate is 9
// characters plus the ellipsis.
QString ShortenTextFor(const QString &ss, const QString &sl, int width, const std::function<int(const QString &)> &measure)
{
    if (measure(ss) <= width)
        return ss;
    QString lower, upper = sl, candidate = sl;
    for (;;) {
        const int w = measure(candidate);
        if (w > width)
            upper = candidate;
        else if (w < width)
            lower = candidate;
        else
            return candidate;
        const qsizetype n = std::max<qsizetype>(0, lower.size() - 1 + (upper.size() - lower.size()) / 2);
        const QString next = upper.left(n) + kEllipsis;
        // No shorter prefix is left to try (with lower empty, "…" alone did not fit).
        if (next.size() <= lower.size() || next == candidate)
            return next;
        candidate = next;
    }
}

} // namespace albums
