#include "RichText.h"

#include "GeneralLog.h"
#include "PlacedFile.h"
#include "RtfReader.h"
#include "RtfWriter.h"
#include "TextFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <cmath>
#include <set>

namespace richtext {

namespace {

// Line breaks as "\n"; control characters and the document's own markers (object replacement,
// frame boundaries) are no text.
QString normalisePlain(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QChar::ParagraphSeparator, u'\n');
    qsizetype out = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n') || u == 0x7F || u == 0xFDD0 || u == 0xFDD1
            || u == QChar::ObjectReplacementCharacter || u == 0xFFFE || u == 0xFFFF)
            continue;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            text[out++] = c;
            text[out++] = text.at(++i);
            continue;
        }
        text[out++] = c.isSurrogate() ? QChar(QChar::ReplacementCharacter) : c; // half a pair
    }
    text.truncate(out);
    return text;
}

void readPlain(QTextDocument &doc, const QString &text)
{
    // Like the rich edit, plain text takes the box's font as its own format, so that it reads back
    // the same after it was written as RTF. The text is inserted with that format in one edit
    // block, as the RTF reader builds: formatting it afterwards left a box that had shown text
    // before blank until it was laid out again (a resize).
    QTextCharFormat f;
    f.setFontFamilies(QStringList{doc.defaultFont().family()});
    const qreal points = doc.defaultFont().pointSizeF();
    if (points > 0)
        f.setFontPointSize(points);
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    doc.clear();
    QTextCursor c(&doc);
    c.beginEditBlock();
    c.setBlockCharFormat(f);
    c.insertText(normalisePlain(text), f);
    c.endEditBlock();
    doc.setUndoRedoEnabled(undo);
}

QString blockText(const QTextBlock &block)
{
    QString text = block.text();
    text.replace(QChar::LineSeparator, u'\n');
    if (QTextList *list = block.textList()) {
        const QTextListFormat::Style style = list->format().style();
        QString marker;
        if (style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle
            || style == QTextListFormat::ListSquare || style == QTextListFormat::ListStyleUndefined)
            marker = QString(QChar(0x2022));
        else
            marker = list->itemText(block);
        text.prepend(marker + u'\t');
    }
    return text;
}

void cellLines(QTextFrame *frame, QStringList &parts)
{
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame *child = it.currentFrame())
            cellLines(child, parts);
        else if (it.currentBlock().isValid())
            parts << blockText(it.currentBlock());
    }
}

void frameLines(QTextFrame *frame, QStringList &lines)
{
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
        QTextFrame *child = it.currentFrame();
        if (!child) {
            if (it.currentBlock().isValid())
                lines << blockText(it.currentBlock());
            continue;
        }
        QTextTable *table = qobject_cast<QTextTable *>(child);
        if (!table) {
            frameLines(child, lines);
            continue;
        }
        for (int r = 0; r < table->rows(); ++r) {
            QStringList cells;
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                QStringList parts;
                if (cell.row() == r && cell.column() == c) {
                    for (QTextFrame::iterator ci = cell.begin(); !ci.atEnd(); ++ci) {
                        if (QTextFrame *f = ci.currentFrame())
                            cellLines(f, parts);
                        else if (ci.currentBlock().isValid())
                            parts << blockText(ci.currentBlock());
                    }
                }
                // A cell stays on its row's line: its paragraphs are joined by blanks.
                QString text = parts.join(u' ');
                text.replace(u'\n', u' ');
                cells << text;
            }
            lines << cells.join(u'\t');
        }
    }
}

bool IsPngOrJpeg(const QByteArray &bytes)
{
    return bytes.startsWith("\x89PNG") || bytes.startsWith("\xFF\xD8");
}

// What a picture's name leads to when it names a local file (a file: address or an absolute
// path) or is a base64 data URL: the bytes, unchecked. Nothing is read from any other address,
// from a relative path or from anything but a regular file (the one rule of PlacedFile.h), nor
// beyond the size limit.
QByteArray SourceData(const QString &name, PictureRefusal &why)
{
    const QUrl url(name);
    why = PictureRefusal::None;
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) {
        const QString path = url.path(QUrl::FullyEncoded);
        const qsizetype comma = path.indexOf(u',');
        QByteArray bytes;
        if (comma > 0 && path.left(comma).endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)) {
            // As the address carries it: percent-encoded, with line breaks between its lines.
            const QByteArray payload = QByteArray::fromPercentEncoding(path.mid(comma + 1).toLatin1());
            // Base64 grows the data by a third: anything longer cannot be within the limit.
            if (payload.size() / 4 * 3 > (MaxPictureBytes + 3) * 105 / 100) {
                why = PictureRefusal::TooManyBytes;
                return QByteArray();
            }
            bytes = QByteArray::fromBase64(payload);
            if (bytes.size() > MaxPictureBytes) {
                why = PictureRefusal::TooManyBytes;
                return QByteArray();
            }
        }
        if (bytes.isEmpty())
            why = PictureRefusal::NotAPicture;
        return bytes;
    }
    QString path;
    if (url.isLocalFile())
        path = url.toLocalFile();
    else if (url.scheme().isEmpty() && QDir::isAbsolutePath(name))
        path = name;
    if (path.isEmpty()) {
        why = PictureRefusal::NotLocal;
        return QByteArray();
    }
    TPlacedFile file = ReadPlacedFile(path, MaxPictureBytes);
    if (file.status == TPlacedStatus::TooLarge)
        why = PictureRefusal::TooManyBytes;
    else if (file.status != TPlacedStatus::Ok || file.bytes.isEmpty())
        why = PictureRefusal::NotAPicture; // a folder, FIFO or device is never read
    return why == PictureRefusal::None ? std::move(file.bytes) : QByteArray();
}

// The PNG or JPEG bytes a picture's name leads to (what a paste of HTML refers to), to be stored
// as they are; empty when there are none that pass the checks.
QByteArray SourceBytes(const QString &name)
{
    PictureRefusal why;
    const QByteArray bytes = SourceData(name, why);
    return IsPngOrJpeg(bytes) && CheckPictureBytes(bytes) == PictureRefusal::None ? bytes : QByteArray();
}

// The size a picture is shown at, in device pixels; none when the format leaves it to the picture.
QSize ShownPixels(const QTextImageFormat &format, qreal devicePixelRatio)
{
    if (!format.hasProperty(QTextFormat::ImageWidth) || !format.hasProperty(QTextFormat::ImageHeight))
        return QSize();
    return QSize(qMax(1, int(std::ceil(format.width() * devicePixelRatio))),
                 qMax(1, int(std::ceil(format.height() * devicePixelRatio))));
}

// Decoded once at the size shown (a JPEG decodes at a fraction of its size directly).
QImage DecodeAt(const QByteArray &bytes, QSize shown)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (shown.isValid() && size.isValid() && (shown.width() < size.width() || shown.height() < size.height()))
        reader.setScaledSize(shown.boundedTo(size));
    return reader.read();
}

// Decoded whole after the checks; null when refused.
QImage DecodeChecked(const QByteArray &bytes, PictureRefusal &why, QSize *size)
{
    why = CheckPictureBytes(bytes, size);
    if (why != PictureRefusal::None)
        return QImage();
    QImage image = DecodeAt(bytes, QSize());
    if (image.isNull())
        why = PictureRefusal::NotAPicture;
    return image;
}

QImage ScaledTo(const QImage &image, QSize shown)
{
    if (!shown.isValid() || (shown.width() >= image.width() && shown.height() >= image.height()))
        return image;
    return image.scaled(shown.boundedTo(image.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// What the document draws: a pixmap on the GUI thread (the layout asks for one there), else an
// image.
QVariant Shown(QImage image)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (qobject_cast<const QGuiApplication *>(app) && QThread::currentThread() == app->thread())
        return QPixmap::fromImage(std::move(image));
    return image;
}

// Keeps one picture: its stored form beside the decoded one. False when there is nothing to show.
bool Keep(QTextDocument &doc, const QString &name, const QVariant &stored, const QImage &shown)
{
    if (shown.isNull())
        return false;
    doc.addResource(QTextDocument::ImageResource, StoredPictureUrl(name), stored);
    doc.addResource(QTextDocument::ImageResource, QUrl(name), Shown(shown));
    return true;
}

// A name for a new picture that no resource of the document uses yet.
QString NewPictureName(QTextDocument &doc, const char *extension)
{
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("%1:pasted%2.%3").arg(QLatin1String(ImageScheme)).arg(n).arg(QLatin1String(extension));
        if (doc.resource(QTextDocument::ImageResource, QUrl(name)).isNull())
            return name;
    }
}

// The picture stands in a paragraph of its own: beside text, QTextDocument lays its line out as
// high as the picture even when the picture wraps below the text (see BreakBeforeTallPictures).
// Typing goes on in the paragraph after it, in the text's format.
bool InsertKept(QTextCursor &cursor, const QString &name, QSize size)
{
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const QTextCharFormat text = cursor.charFormat();
    QTextImageFormat format;
    format.merge(text);
    format.setName(name);
    format.setWidth(size.width());
    format.setHeight(size.height());
    if (cursor.positionInBlock() > 0)
        cursor.insertBlock(cursor.blockFormat(), text);
    cursor.insertImage(format);
    cursor.insertBlock(cursor.blockFormat(), text);
    cursor.endEditBlock();
    return true;
}

void Refuse(PictureRefusal *why, PictureRefusal reason)
{
    if (why)
        *why = reason;
}

} // namespace

QUrl StoredPictureUrl(const QString &name)
{
    // A scheme of its own: the document never tries to load it from a file or a data URL.
    return QUrl(QStringLiteral("plendo-stored-picture:") + QString::fromLatin1(QUrl::toPercentEncoding(name)));
}

void KeepPicturesDecoded(QTextDocument &doc, qreal devicePixelRatio)
{
    std::set<QString> seen;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat())
                continue;
            const QTextImageFormat image = f.toImageFormat();
            const QString name = image.name();
            if (name.isEmpty() || !seen.insert(name).second)
                continue;
            if (doc.resource(QTextDocument::ImageResource, StoredPictureUrl(name)).isValid())
                continue; // kept already
            const QSize shown = ShownPixels(image, devicePixelRatio);
            const QVariant res = doc.resource(QTextDocument::ImageResource, QUrl(name));
            if (res.userType() == QMetaType::QByteArray) {
                const QByteArray bytes = res.toByteArray();
                if (IsPngOrJpeg(bytes)) {
                    Keep(doc, name, bytes, DecodeAt(bytes, shown));
                } else {
                    const QImage whole = DecodeAt(bytes, QSize());
                    Keep(doc, name, whole, ScaledTo(whole, shown));
                }
            } else if (res.userType() == QMetaType::QImage || res.userType() == QMetaType::QPixmap) {
                const QImage whole = res.userType() == QMetaType::QImage ? res.value<QImage>() : res.value<QPixmap>().toImage();
                // A file or data URL still gives the picture's own bytes: stored unchanged.
                const QByteArray bytes = SourceBytes(name);
                if (!bytes.isEmpty())
                    Keep(doc, name, bytes, ScaledTo(whole, shown));
                else
                    Keep(doc, name, whole, ScaledTo(whole, shown));
            }
        }
    }
}

QString PictureRefusalText(PictureRefusal why, QSize size, const QString &place)
{
    const QString where = place.isEmpty() ? QStringLiteral("the notes") : place;
    switch (why) {
    case PictureRefusal::None:
        break;
    case PictureRefusal::NotAPicture:
        return QStringLiteral("A picture was left out of %1: it could not be read as a picture.").arg(where);
    case PictureRefusal::TooManyPixels:
        if (size.isValid())
            return QStringLiteral("A picture of %1 x %2 pixels was left out of %3: pictures of up to %4 megapixels are taken.")
                .arg(size.width())
                .arg(size.height())
                .arg(where)
                .arg(MaxPicturePixels / 1'000'000);
        return QStringLiteral("A picture was left out of %1: pictures of up to %2 megapixels are taken.")
            .arg(where)
            .arg(MaxPicturePixels / 1'000'000);
    case PictureRefusal::TooManyBytes:
        return QStringLiteral("A picture was left out of %1: pictures of up to %2 MB are taken.").arg(where).arg(MaxPictureBytes >> 20);
    case PictureRefusal::NotLocal:
        return QStringLiteral("A picture was left out of %1: only pictures on this computer can be taken, not those of a web "
                              "address or of a place given relative to another.")
            .arg(where);
    case PictureRefusal::Hidden:
        return QStringLiteral("A picture was left out of %1: it is a hidden picture.").arg(where);
    }
    return QString();
}

PictureRefusal CheckPictureBytes(const QByteArray &bytes, QSize *size)
{
    if (size)
        *size = QSize();
    if (bytes.size() > MaxPictureBytes)
        return PictureRefusal::TooManyBytes;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize pixels = reader.size();
    if (size)
        *size = pixels;
    if (!pixels.isValid() || pixels.isEmpty())
        return PictureRefusal::NotAPicture;
    if (qint64(pixels.width()) * pixels.height() > MaxPicturePixels)
        return PictureRefusal::TooManyPixels;
    return PictureRefusal::None;
}

QImage LoadPictureSource(const QUrl &name, PictureRefusal *why, QSize *size)
{
    if (size)
        *size = QSize();
    PictureRefusal reason;
    const QByteArray bytes = SourceData(name.toString(), reason);
    QImage image;
    if (reason == PictureRefusal::None)
        image = DecodeChecked(bytes, reason, size);
    Refuse(why, reason);
    return image;
}

QVariant LoadResource(int type, const QUrl &name, PictureRefusal *why, QSize *size)
{
    Refuse(why, PictureRefusal::None);
    if (size)
        *size = QSize();
    // The document's own pictures are its resources, or absent: never looked for elsewhere.
    if (name.scheme() == QLatin1String(ImageScheme) || name.scheme() == StoredPictureUrl(QString()).scheme())
        return QVariant();
    // Pages and style sheets that rich text names are never read; nor is anything else.
    if (type != QTextDocument::ImageResource) {
        Refuse(why, PictureRefusal::NotLocal);
        return QVariant();
    }
    PictureRefusal reason = PictureRefusal::None;
    QImage image = LoadPictureSource(name, &reason, size);
    Refuse(why, reason);
    return image.isNull() ? QVariant() : QVariant(std::move(image));
}

QVariant LoadResourceForWidget(int type, const QUrl &name)
{
    PictureRefusal why = PictureRefusal::None;
    const QVariant loaded = LoadResource(type, name, &why);
    if (loaded.isValid())
        return loaded;
    if (why != PictureRefusal::None)
        WriteLog(QStringLiteral("Rich text: left out ") + name.toDisplayString(QUrl::RemoveQuery).left(200));
    // A null picture or an empty text is an answer (QTextDocument reads the name itself only
    // when it gets none).
    return type == QTextDocument::ImageResource ? QVariant(QImage()) : QVariant(QString());
}

TGuardedDocument::TGuardedDocument(QObject *parent) : QTextDocument(parent) {}

namespace {

std::function<bool(const QString &file)> gHiddenPictureFile;

bool HiddenPictureFile(const QString &file)
{
    return gHiddenPictureFile && gHiddenPictureFile(file);
}

} // namespace

void SetHiddenPictureFiles(std::function<bool(const QString &file)> hidden)
{
    gHiddenPictureFile = std::move(hidden);
}

QVariant TGuardedDocument::loadResource(int type, const QUrl &name)
{
    // A name refused once stays refused: the layout asks again at every paint.
    if (fRefused.contains(name))
        return QVariant();
    PictureRefusal why = PictureRefusal::None;
    QSize size;
    QVariant loaded;
    if (type == QTextDocument::ImageResource && name.isLocalFile() && HiddenPictureFile(name.toLocalFile()))
        why = PictureRefusal::Hidden;
    else
        loaded = LoadResource(type, name, &why, &size);
    if (loaded.isValid()) {
        // Kept, as Qt keeps what it loads: decoded once.
        addResource(type, name, loaded);
        return loaded;
    }
    if (why != PictureRefusal::None) {
        fRefused.insert(name);
        WriteLog(QStringLiteral("Rich text: left out %1 (%2)").arg(name.toDisplayString(QUrl::RemoveQuery).left(200),
                                                                 PictureRefusalText(why, size, QStringLiteral("the text"))));
        if (OnRefused)
            OnRefused(name, why, size);
    }
    return QVariant();
}

void TGuardedDocument::ForgetRefusals()
{
    fRefused.clear();
}

bool InsertPicture(QTextCursor &cursor, const QByteArray &bytes, PictureRefusal *why)
{
    QTextDocument *doc = cursor.document();
    if (!doc || !IsPngOrJpeg(bytes)) {
        Refuse(why, PictureRefusal::NotAPicture);
        return false;
    }
    PictureRefusal reason;
    const QImage whole = DecodeChecked(bytes, reason, nullptr);
    Refuse(why, reason);
    if (whole.isNull())
        return false;
    const QString name = NewPictureName(*doc, bytes.startsWith("\x89PNG") ? "png" : "jpg");
    Keep(*doc, name, bytes, whole);
    return InsertKept(cursor, name, whole.size());
}

bool InsertPicture(QTextCursor &cursor, const QImage &image, PictureRefusal *why)
{
    QTextDocument *doc = cursor.document();
    if (!doc || image.isNull()) {
        Refuse(why, PictureRefusal::NotAPicture);
        return false;
    }
    if (qint64(image.width()) * image.height() > MaxPicturePixels) {
        Refuse(why, PictureRefusal::TooManyPixels);
        return false;
    }
    // Stored as the PNG the notes will hold: encoded once, and measured against the limit that
    // reading the notes again applies.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        Refuse(why, PictureRefusal::NotAPicture);
        return false;
    }
    if (png.size() > MaxPictureBytes) {
        Refuse(why, PictureRefusal::TooManyBytes);
        return false;
    }
    Refuse(why, PictureRefusal::None);
    const QString name = NewPictureName(*doc, "png");
    Keep(*doc, name, png, image);
    return InsertKept(cursor, name, image.size());
}

bool BreakBeforeTallPictures(QTextDocument &doc)
{
    struct Break {
        int position;
        QTextCharFormat format;
    };
    std::vector<Break> breaks;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            if (!f.isImageFormat())
                continue;
            const QTextImageFormat image = f.toImageFormat();
            qreal height = image.hasProperty(QTextFormat::ImageHeight) ? image.height() : -1;
            if (height < 0) {
                const QVariant res = doc.resource(QTextDocument::ImageResource, QUrl(image.name()));
                if (res.userType() == QMetaType::QImage)
                    height = res.value<QImage>().height();
                else if (res.userType() == QMetaType::QPixmap)
                    height = res.value<QPixmap>().height();
            }
            const qreal line = QFontMetricsF(f.font().resolve(doc.defaultFont())).height();
            if (height >= 0 && height <= 2 * line)
                continue;
            for (int i = 0; i < fragment.length(); ++i) {
                const int at = fragment.position() + i - block.position();
                if (at <= 0 || at > text.size() || text.at(at) != QChar::ObjectReplacementCharacter)
                    continue;
                const QChar before = text.at(at - 1);
                if (before == QChar::LineSeparator)
                    continue;
                QTextCharFormat format = block.charFormat();
                if (before != QChar::ObjectReplacementCharacter) {
                    QTextCursor c(&doc);
                    c.setPosition(block.position() + at);
                    format = c.charFormat();
                }
                breaks.push_back({block.position() + at, format});
            }
        }
    }
    if (breaks.empty())
        return false;
    QTextCursor c(&doc);
    c.beginEditBlock();
    for (auto it = breaks.rbegin(); it != breaks.rend(); ++it) {
        c.setPosition(it->position);
        c.insertText(QString(QChar::LineSeparator), it->format);
    }
    c.endEditBlock();
    return true;
}

bool IsRtf(const QByteArray &text)
{
    const qsizetype bom = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    return text.mid(bom, 5) == "{\\rtf";
}

bool IsRtf(const QString &text)
{
    const qsizetype bom = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    return QStringView(text).mid(bom, 5) == QLatin1String("{\\rtf");
}

void ReadRtf(QTextDocument &doc, const QByteArray &rtf, ReadReport *report)
{
    if (!IsRtf(rtf)) {
        readPlain(doc, DecodeText(rtf));
        return;
    }
    ReadRtfBytes(doc, rtf, false, report);
}

void ReadRtf(QTextDocument &doc, const QString &rtf, ReadReport *report)
{
    if (!IsRtf(rtf)) {
        readPlain(doc, rtf);
        return;
    }
    const qsizetype bom = rtf.startsWith(QChar(0xFEFF)) ? 1 : 0;
    ReadRtfBytes(doc, QStringView(rtf).mid(bom).toUtf8(), true, report);
}

QString WriteRtf(const QTextDocument &doc)
{
    return QString::fromLatin1(WriteRtfBytes(doc));
}

QString DocumentPlainText(const QTextDocument &doc)
{
    QStringList lines;
    frameLines(doc.rootFrame(), lines);
    return lines.join(u'\n');
}

QString RtfPlainText(const QByteArray &rtf)
{
    TGuardedDocument doc;
    ReadRtf(doc, rtf);
    return DocumentPlainText(doc);
}

QString RtfPlainText(const QString &rtf)
{
    TGuardedDocument doc;
    ReadRtf(doc, rtf);
    return DocumentPlainText(doc);
}

bool RtfIsBlank(const QString &rtf)
{
    TGuardedDocument doc;
    ReadRtf(doc, rtf);
    return DocumentIsBlank(doc);
}

bool DocumentIsBlank(const QTextDocument &doc)
{
    const QString raw = doc.toRawText(); // every block, table cells included, and U+FFFC for objects
    for (QChar c : raw) {
        if (c.isSpace() || c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1) // frame boundaries
            continue;
        return false;
    }
    return true;
}

int RichEditTextHeight(const QString &rtf, int width, const QFont &font)
{
    TGuardedDocument doc;
    doc.setDefaultFont(font);
    if (rtf.isEmpty())
        doc.setPlainText(QString()); // one blank line
    else
        ReadRtf(doc, rtf);
    BreakBeforeTallPictures(doc);
    doc.setTextWidth(qMax(1, width));
    qreal dpi = 96;
    if (qGuiApp) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            dpi = screen->logicalDotsPerInchY();
    }
    const double cap = 30000.0 / 1440.0 * dpi;
    return int(std::ceil(qMin<double>(doc.size().height(), cap)));
}

} // namespace richtext
