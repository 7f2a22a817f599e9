/*
 * Moves the user's own pictures in and out of presentation files and reads and writes those files.
 * On export, InternalizeUserImages first drops hidden pictures, then embeds each readable picture
 * file as Base64 text in its Image element. On import, ExternalizeUserImages writes that text back
 * to files in a folder and points the elements at them. Reads go through ReadPlacedFile and writes
 * through a committed TSaveFile. A presentation is written as its lines joined with CRLF in UTF-8,
 * and read back by DecodeText and XMLFromString with three outcomes: unreadable, unparsable or OK.
 */
#include "PresentationFiles.h"

#include <algorithm>
#include <limits>

#include <QFile>
#include <QFileInfo>

#include "AsciiCase.h"
#include "GeneralLog.h"
#include "GeneralUtils.h"
#include "GenericFileSystem.h"
#include "PlacedFile.h"
#include "SaveFile.h"
#include "TextFile.h"
#include "TileListBuilder.h"
#include "XML.h"

namespace {

// The attribute that holds a picture's path.
const QString kFileName = QStringLiteral("FILENAME");

bool IsCarrier(const TXMLElement *presentation)
{
    // Only this exact tag carries pictures; lists of the "PRESENTATION" kind export references.
    return presentation && presentation->Name() == QLatin1String("SEQUENCE");
}

// Presentations and their pictures may sit in a shared folder: read without blocking on a FIFO
// or device, and up to the size cap.
bool ReadAll(const QString &fileName, QByteArray &bytes, QString &error)
{
    TPlacedFile file = ReadPlacedFile(fileName);
    if (file.status != TPlacedStatus::Ok) {
        error = file.error;
        return false;
    }
    bytes = std::move(file.bytes);
    return true;
}

bool WriteAll(const QString &fileName, const QByteArray &bytes, QString &error)
{
    TSaveFile f(fileName);
    // An open failure, a short write or a failed commit all report the save file's reason.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.Commit()) {
        error = f.Reason();
        return false;
    }
    return true;
}

bool SameContent(const QString &diskName, const QByteArray &bytes)
{
    // A size mismatch or a non-file answers false without reading the file.
    const QFileInfo info(diskName);
    if (!info.isFile() || info.size() != bytes.size())
        return false;
    QByteArray existing;
    QString error;
    return ReadAll(diskName, existing, error) && existing == bytes;
}

// name_1 after name, name_8 after name_7 (the extension kept).
QString NextName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    // Examples: "a_7.jpg" gives "a_8.jpg", "a.jpg" gives "a_1.jpg", "a_x.jpg" gives "a_x_1.jpg",
    // and "_3.jpg" gives "_3_1.jpg" because an underscore at position 0 is not counted.
    const qsizetype bar = stem.lastIndexOf(u'_');
    if (bar > 0) {
        bool number = false;
        const QString digits = stem.mid(bar + 1);
        const qlonglong n = digits.toLongLong(&number);
        // The digit check refuses what toLongLong would take, such as "+3" or " 3". The max check
        // keeps n + 1 from overflowing.
        bool decimal = number && !digits.isEmpty();
        for (const QChar c : digits)
            decimal = decimal && c >= u'0' && c <= u'9';
        if (decimal && n < std::numeric_limits<qlonglong>::max())
            return stem.left(bar) + u'_' + QString::number(n + 1) + ext;
    }
    return stem + QStringLiteral("_1") + ext;
}

} // namespace

bool IsUserPicture(const TXMLElement *e)
{
    // An Image element, its tag compared ASCII case-insensitively, with a non-empty FILENAME.
    return e && AsciiEqualText(e->Name(), u"Image") && !e->GetAttribute(kFileName).isEmpty();
}

bool IsPictureFileName(const QString &name)
{
    // The pictures the picture folders list.
    for (const QString &ext : kPictureExtensions)
        if (name.endsWith(ext, Qt::CaseInsensitive) && name.size() > ext.size())
            return true;
    return false;
}

bool HasPictureHeader(const QByteArray &bytes)
{
    // Checks the leading bytes against fixed picture signatures; a "BM" start also needs at least
    // 26 bytes.
    return bytes.startsWith("\xFF\xD8\xFF") || bytes.startsWith("\x89PNG\r\n\x1A\n") ||
           (bytes.startsWith("BM") && bytes.size() >= 26) || bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a");
}

QString StoredFileNamePart(const QString &path)
{
    // The part after the last backslash or slash. A trailing separator, ".", or ".." gives an
    // empty name.
    const qsizetype cut = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    const QString name = path.mid(cut + 1);
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return name;
}

int InternalizeUserImages(TXMLElement *presentation, const THiddenPicture &hidden, const TImageReport &report)
{
    if (!presentation)
        return 0;
    int leftOut = 0;
    // Hidden pictures are deleted from the end backwards, so each deletion leaves the indices
    // still to visit unchanged. This pass runs for any presentation; only carriers get the
    // embedding pass.
    for (int k = presentation->ElementCount() - 1; k >= 0; --k) {
        TXMLElement *item = presentation->Element(k);
        if (!AsciiEqualText(item->Name(), u"Image") || !hidden || !hidden(item))
            continue;
        WriteLog(QStringLiteral("Export: a hidden picture is left out"));
        presentation->DeleteElement(item);
        ++leftOut;
    }
    if (!IsCarrier(presentation))
        return leftOut;
    for (TXMLElement *image : presentation->Elements()) {
        if (!IsUserPicture(image))
            continue;
        const QString stored = image->GetAttribute(kFileName);
        if (!IsPictureFileName(stored)) {
            WriteLog(QStringLiteral("Export: not a picture, written as a reference: ") + stored);
            continue;
        }
        QByteArray bytes;
        QString error;
        const QFileInfo info(ResolveDiskPath(stored));
        // A device or a pipe named like a picture would never end or never be a picture.
        if (info.exists() && !info.isFile()) {
            if (report)
                report(stored, QStringLiteral("Not a file"));
            continue;
        }
        if (!ReadAll(ResolveDiskPath(stored), bytes, error)) {
            if (report)
                report(stored, error);
            continue;
        }
        if (!HasPictureHeader(bytes)) {
            WriteLog(QStringLiteral("Export: not a picture, written as a reference: ") + stored);
            continue;
        }
        // The Base64 text becomes the element's value and FILENAME is kept, so the import can name
        // the file.
        image->SetValue(BytesToString(Base64Encode(bytes)));
    }
    return leftOut;
}

void ExternalizeUserImages(TXMLElement *presentation, const QString &folder)
{
    if (!IsCarrier(presentation))
        return;
    for (TXMLElement *image : presentation->Elements()) {
        if (!IsUserPicture(image))
            continue;
        // Items with an empty value, or one that decodes to nothing, keep their FILENAME
        // untouched.
        const QByteArray bytes = Base64Decode(image->Value().toLatin1());
        if (bytes.isEmpty())
            continue;
        // Only the last part of the stored path is used, so the written file always lands directly
        // in folder.
        QString name = StoredFileNamePart(image->GetAttribute(kFileName));
        if (name.isEmpty() || !IsPictureFileName(name)) {
            WriteLog(QStringLiteral("Import: picture name refused: ") + image->GetAttribute(kFileName));
            continue;
        }
        QString target = folder + u'\\' + name;
        bool reuse = false;
        // A taken name, including a dangling symlink, is reused only when its content is
        // identical; otherwise NextName tries again, from "a.jpg" to "a_1.jpg" to "a_2.jpg".
        while (QFileInfo::exists(ResolveDiskPath(target)) || QFileInfo(ResolveDiskPath(target)).isSymLink()) {
            if (SameContent(ResolveDiskPath(target), bytes)) {
                reuse = true;
                break;
            }
            name = NextName(name);
            target = folder + u'\\' + name;
        }
        QString error;
        if (!reuse && !WriteAll(ResolveDiskPath(target), bytes, error)) {
            WriteLog(QStringLiteral("Import: picture not written: ") + target + QStringLiteral(": ") + error);
            // A failed write stops the loop, leaving this picture and the ones after it with their
            // embedded data.
            return;
        }
        // The element now points at the full written path and drops its Base64 text.
        image->SetAttribute(kFileName, target);
        image->SetValue(QString());
    }
}

QByteArray PresentationFileBytes(const TXMLElement &element)
{
    QStringList lines;
    element.AsStrings(lines);
    QString text;
    // Every line, the last included, ends with CRLF.
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    // The writer escapes what is not ASCII in values; a tag or name that is not ASCII goes out as
    // UTF-8, which the reader's rule reads back.
    return text.toUtf8();
}

bool WritePresentationFile(const TXMLElement &element, const QString &fileName, QString &error)
{
    return WriteAll(ResolveDiskPath(fileName), PresentationFileBytes(element), error);
}

TPresentationRead ReadPresentationFile(const QString &fileName, TXMLElement &element, QString &error)
{
    const TPlacedFile file = ReadPlacedFile(ResolveDiskPath(fileName));
    if (file.status != TPlacedStatus::Ok) {
        error = file.error;
        return prUnreadable;
    }
    const QString text = DecodeText(file.bytes);
    try {
        element.XMLFromString(text);
    } catch (const EXMLError &e) {
        error = e.message();
        return prUnparsable;
    }
    // A parse that raised no error but produced no element name counts as unparsable.
    if (element.Name().isEmpty()) {
        error = QStringLiteral("no element");
        return prUnparsable;
    }
    return prOK;
}
