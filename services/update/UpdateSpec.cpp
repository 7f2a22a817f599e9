#include "UpdateSpec.h"

#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include "GenericFileSystem.h"
#include "PlacedFile.h"
#include "ServerFiles.h"
#include "XML.h"

namespace updatespec {

const QString kUpdateRoot = QStringLiteral("UPDATE");
const QString kInstallRoot = QStringLiteral("INSTALL");

namespace {

bool AllDigits(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

int ComparePart(const QString &a, const QString &b)
{
    if (AllDigits(a) && AllDigits(b)) {
        // As numbers of any length: without leading zeros, the longer is greater.
        QString x = a, y = b;
        while (x.size() > 1 && x.startsWith(u'0'))
            x.remove(0, 1);
        while (y.size() > 1 && y.startsWith(u'0'))
            y.remove(0, 1);
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        return x.compare(y);
    }
    return a.compare(b, Qt::CaseInsensitive);
}

QStringList VersionParts(const QString &text, int n)
{
    QStringList parts = text.isEmpty() ? QStringList() : text.split(u'.');
    if (n > 0 && parts.size() > n)
        parts = parts.mid(0, n);
    while (!parts.isEmpty() && parts.last() == QLatin1String("0"))
        parts.removeLast();
    return parts;
}

// An absolute, clean path's real place: its longest existing part resolved through links, the
// rest (which does not exist, so holds no link) appended as written. Empty when a link that
// leads nowhere is part of it: where it would lead is unknown.
QString RealPath(const QString &clean)
{
    QString existing = clean;
    QString rest;
    for (;;) {
        const QFileInfo info(existing);
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty())
            return QDir::cleanPath(canonical + rest);
        if (info.isSymLink())
            return {};
        const qsizetype cut = existing.lastIndexOf(u'/');
        if (cut <= 0)
            return clean;
        rest.prepend(existing.mid(cut));
        existing.truncate(cut);
    }
}

} // namespace

int CompareVersionText(const QString &a, const QString &b, int n)
{
    const QStringList pa = VersionParts(a, n), pb = VersionParts(b, n);
    for (int i = 0; i < pa.size() && i < pb.size(); ++i)
        if (const int c = ComparePart(pa[i], pb[i]); c != 0)
            return c < 0 ? -1 : 1;
    return pa.size() == pb.size() ? 0 : (pa.size() < pb.size() ? -1 : 1);
}

QPair<QString, QString> Credentials(const QString &product, const QString &version, const QString &date)
{
    const QByteArray text = (product + u'!' + version + u'!' + date).toUtf8();
    return {product, QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex().toUpper())};
}

bool SafeNamePart(const QString &part)
{
    if (part.isEmpty() || part.contains(u'/') || part.contains(u'\\') || part.contains(u':') || part.contains(QLatin1String("..")))
        return false;
    for (const QChar c : part)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control)
            return false;
    return true;
}

QString SpecFileName(const QString &product, const QString &version, const QString &date, bool initial)
{
    if ((!initial && !SafeNamePart(product)) || !SafeNamePart(version) || !SafeNamePart(date))
        return {};
    // The initial content's list ("Initial*.upd", any case) decides at start whether the initial
    // download is needed: an update's record never takes such a name.
    if (!initial && (product + version + date).startsWith(QLatin1String("Initial"), Qt::CaseInsensitive))
        return {};
    return initial ? QStringLiteral("Initial") + version + u'-' + date + QStringLiteral(".upd")
                   : product + version + date + QStringLiteral(".upd");
}

qsizetype ListElementCount(const QByteArray &bytes)
{
    qsizetype count = 0;
    const char *p = bytes.constData();
    const char *end = p + bytes.size();
    while ((p = static_cast<const char *>(std::memchr(p, '<', size_t(end - p))))) {
        // The next character, past the zero bytes of a UTF-16 or UTF-32 text: an end tag, a
        // comment or a declaration is no element.
        const char *next = p + 1;
        while (next < end && *next == '\0')
            ++next;
        if (next < end && *next != '/' && *next != '!' && *next != '?')
            ++count;
        p = next;
    }
    return count;
}

std::unique_ptr<TXML> LoadSpecFile(const QString &path, QString *error)
{
    const QString disk = ResolveDiskPath(path);
    const TPlacedFile file = ReadPlacedFile(disk, kPlacedFileCap, TPlacedLinks::Refuse);
    const auto fail = [&](const QString &why) -> std::unique_ptr<TXML> {
        if (error)
            *error = why;
        return nullptr;
    };
    if (file.status != TPlacedStatus::Ok) {
        // Worded from a look at the name alone; what was refused was judged on the open file.
        struct stat st {};
        const bool found = ::lstat(QFile::encodeName(disk).constData(), &st) == 0;
        if (found && (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1)))
            return fail(QStringLiteral("a link, not an update list"));
        if (found && !S_ISREG(st.st_mode))
            return fail(QStringLiteral("not a plain file"));
        return fail(file.status == TPlacedStatus::Missing ? QStringLiteral("missing") : QStringLiteral("not a readable update list"));
    }
    if (ListElementCount(file.bytes) > kMaxListElements + 1)
        return fail(QStringLiteral("more than %1 elements").arg(kMaxListElements));
    // The parser's own words quote the text: a file that is no list keeps its bytes out of the log.
    std::unique_ptr<TXML> doc = LoadSpecBytes(file.bytes);
    return doc ? std::move(doc) : fail(QStringLiteral("not a readable update list"));
}

namespace {

// The MD5 of a file opened by the regular-file rule (never blocking on a FIFO or a device).
QString PlacedFileMD5(const QString &path, TPlacedLinks links, const std::function<bool()> &stop)
{
    TPlacedFile placed;
    const int fd = OpenPlacedFile(ResolveDiskPath(path), O_RDONLY, placed, links);
    QFile f;
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    return FileMD5(f, stop);
}

} // namespace

QString StoredFileMD5(const QString &path, const std::function<bool()> &stop)
{
    return PlacedFileMD5(path, TPlacedLinks::Refuse, stop);
}

std::unique_ptr<TXML> LoadSpecBytes(const QByteArray &bytes, QString *error)
{
    auto doc = std::make_unique<TXML>();
    try {
        doc->XMLFromBytes(bytes);
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return nullptr;
    }
    return doc;
}

TXMLElement *SpecRoot(TXML &doc, const QString &rootName)
{
    return doc.FirstElement(rootName);
}

TXMLElement *SpecStatus(TXMLElement *root)
{
    TXMLElement *status = root->FirstElement(QStringLiteral("STATUS"));
    return status ? status : root->NewElement(QStringLiteral("STATUS"));
}

void SaveSpecFile(TXML &doc, TXMLElement *root)
{
    QString fileName;
    const QByteArray bytes = SpecFileBytes(doc, root, &fileName);
    WriteSpecFile(fileName, bytes);
}

QByteArray SpecFileBytes(TXML &doc, TXMLElement *root, QString *fileName)
{
    *fileName = root->GetAttribute(QStringLiteral("FILENAME"));
    root->clearAttribute(QStringLiteral("FILENAME"));
    const QByteArray bytes = doc.XMLAsBytes();
    root->SetAttribute(QStringLiteral("FILENAME"), *fileName);
    return bytes;
}

void WriteSpecFile(const QString &fileName, const QByteArray &bytes)
{
    // Temporary file and rename, without following a link that lies under the list's name.
    QString why;
    if (!serverfiles::WriteWhole(ResolveDiskPath(fileName), bytes, &why))
        throw std::runtime_error(why.toStdString());
}

QString DescriptionKey(const QString &description)
{
    const qsizetype colon = description.indexOf(u':');
    return colon < 0 ? description : description.mid(qMax<qsizetype>(0, colon - 1));
}

QDateTime FileDate(const QString &text)
{
    const auto part = [&](int from, int length, int fallback) {
        bool ok = false;
        const int v = text.mid(from, length).toInt(&ok);
        return ok && text.size() >= from + length ? v : fallback;
    };
    const QDate date(part(0, 4, 2000), part(4, 2, 1), part(6, 2, 1));
    const QTime time(part(8, 2, 0), part(10, 2, 0), part(12, 2, 0));
    return QDateTime(date.isValid() ? date : QDate(2000, 1, 1), time.isValid() ? time : QTime(0, 0));
}

QString InsideFolders(const QString &path, const QStringList &folders, QString *realFolder)
{
    if (path.isEmpty())
        return {};
    const QString disk = QDir::fromNativeSeparators(QString(path).replace(u'\\', u'/'));
    if (disk.split(u'/').contains(QLatin1String("..")))
        return {};
    const QString clean = QDir::cleanPath(QFileInfo(disk).absoluteFilePath());
    const QString real = RealPath(QFileInfo(clean).path());
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        QString root = QDir::cleanPath(QFileInfo(QString(folder).replace(u'\\', u'/')).absoluteFilePath());
        const QString realRoot = RealPath(root);
        // Compared as written and through links, so a link inside the folder cannot lead out of
        // it, not even to a folder that is still to be made.
        const bool lexical = clean.startsWith(root + u'/');
        const bool physical = !real.isEmpty() && !realRoot.isEmpty() && (real == realRoot || real.startsWith(realRoot == u'/' ? realRoot : realRoot + u'/'));
        if (lexical && physical) {
            if (realFolder)
                *realFolder = real;
            return clean;
        }
    }
    return {};
}

QString RealFolder(const QString &folder)
{
    const QString disk = QString(folder).replace(u'\\', u'/');
    return RealPath(QDir::cleanPath(QFileInfo(disk).absoluteFilePath()));
}

QString UrlFileName(const QString &url)
{
    return url.mid(url.lastIndexOf(u'/') + 1);
}

const QString kLocalFileAttribute = QStringLiteral("LOCALFILE");

QString LocalFileName(const QString &listFileName, int index, const QString &url, qint64 size, const QString &md5)
{
    QString tail = UrlFileName(url);
    if (!SafeNamePart(tail))
        return {};
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const QString &part : {listFileName, QString::number(index), url, QString::number(size), md5.toLower()}) {
        digest.addData(part.toUtf8());
        digest.addData(QByteArrayView("\n", 1));
    }
    const QString prefix = QString::fromLatin1(digest.result().left(8).toHex()) + u'-';
    // Within a file name's 255 bytes; a long name keeps its end, where its extension is.
    while (prefix.toUtf8().size() + tail.toUtf8().size() > 240)
        tail.remove(0, tail.at(0).isHighSurrogate() && tail.size() > 1 ? 2 : 1);
    return prefix + tail;
}

QStringList CopyNames(TXMLElement *root)
{
    QStringList names;
    const QString listFile = QFileInfo(root->GetAttribute(QStringLiteral("FILENAME"))).fileName();
    int index = 0;
    for (TXMLElement *f = root->FirstElement(QStringLiteral("FILE")); f; f = root->NextElement(f), ++index) {
        const QString made = LocalFileName(listFile, index, f->GetAttribute(QStringLiteral("URL")),
                                           f->GetAttribute(QStringLiteral("FILESIZE")).toLongLong(), f->GetAttribute(QStringLiteral("MD5")));
        if (!made.isEmpty())
            names.append(made);
        if (const QString given = f->GetAttribute(kLocalFileAttribute); !given.isEmpty())
            names.append(given);
    }
    return names;
}

bool CopyNameShape(const QString &name)
{
    if (name.size() < 18 || name[16] != u'-' || name.endsWith(QLatin1String(".upd"), Qt::CaseInsensitive) || !SafeNamePart(name.mid(17)))
        return false;
    for (qsizetype i = 0; i < 16; ++i)
        if (!((name[i] >= u'0' && name[i] <= u'9') || (name[i] >= u'a' && name[i] <= u'f')))
            return false;
    return true;
}

QString FileMD5(const QString &path, const std::function<bool()> &stop)
{
    // An installed file of the lists' destinations: links are followed, but only a regular file
    // is read, so that a FIFO or a device under a destination's name never holds the check.
    return PlacedFileMD5(path, TPlacedLinks::Follow, stop);
}

QString FileMD5(QIODevice &f, const std::function<bool()> &stop)
{
    QCryptographicHash md5(QCryptographicHash::Md5);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        if (stop && stop())
            return {};
        const qint64 n = f.read(buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (n == 0)
            break;
        md5.addData(QByteArrayView(buffer.constData(), n));
    }
    return QString::fromLatin1(md5.result().toHex());
}

} // namespace updatespec
