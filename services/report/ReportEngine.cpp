#include "ReportEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>
#include <QUrlQuery>

#include "foundation/GeneralLog.h"
#include "foundation/PlacedFile.h"
#include "foundation/QuilImageFiles.h"
#include "foundation/RichText.h"
#include "foundation/SaveFile.h"
#include "foundation/Stream.h"
#include "xmlDataSet.h"

// Qt's default resolution (exported by Qt GUI, which scales text document pictures by it).
Q_GUI_EXPORT int qt_defaultDpiY();

namespace {

// Layout runs in dots of this resolution on one reference device, so that a report lays out the
// same on every output; painting scales the dots to the device.
constexpr double kDpi = 300;
// Pictures are stored in the output at no more than this resolution.
constexpr double kPictureDpi = 200;
constexpr double kEps = 0.5;
const QChar kPageToken(0xE000);
const QChar kTotalToken(0xE001);

double dots(double mm)
{
    return mm / 25.4 * kDpi;
}

const QImage &referenceDevice()
{
    static const QImage image = [] {
        QImage i(4, 4, QImage::Format_RGB32);
        const int dpm = int(std::lround(kDpi / 0.0254));
        i.setDotsPerMeterX(dpm);
        i.setDotsPerMeterY(dpm);
        return i;
    }();
    return image;
}

// Lays the document out on the reference device at that width.
void layOutForReport(QTextDocument &doc, double width)
{
    doc.documentLayout()->setPaintDevice(const_cast<QImage *>(&referenceDevice()));
    doc.setDocumentMargin(0);
    doc.setTextWidth(width);
    doc.markContentsDirty(0, doc.characterCount());
}

std::shared_ptr<QTextDocument> newDocument(double width)
{
    auto doc = std::make_shared<richtext::TGuardedDocument>();
    layOutForReport(*doc, width);
    return doc;
}

std::shared_ptr<QTextDocument> memoDocument(const TReportObject &o, const QString &text, double width)
{
    auto doc = newDocument(width);
    QFont font(o.FontName);
    font.setPointSizeF(o.FontSize > 0 ? o.FontSize : 10);
    font.setBold(o.Bold);
    font.setItalic(o.Italic);
    doc->setDefaultFont(font);
    QTextOption option(o.Align);
    option.setWrapMode(o.WordWrap ? QTextOption::WordWrap : QTextOption::NoWrap);
    doc->setDefaultTextOption(option);
    doc->setPlainText(text);
    return doc;
}

} // namespace

namespace {

// The picture at the size it is stored in the output (never enlarged).
QImage ScaledToStored(const QImage &image, const QSize &stored)
{
    if (image.width() > stored.width() && stored.width() > 0 && stored.height() > 0)
        return image.scaled(stored, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// Base64 characters of a blob read for its picture's header first.
constexpr qsizetype kHeaderChars = 8192;

// The picture's size from its header, without decoding it (a JPEG's is in its first kilobytes); as
// it is shown, turned by its orientation where the reader turns it. Invalid when the header does not
// say.
QSize HeaderSize(QIODevice *device)
{
    if (!device)
        return QSize();
    QImageReader reader(device);
    QSize size = reader.canRead() ? reader.size() : QSize();
    if (reader.autoTransform() && (reader.transformation() & QImageIOHandler::TransformationRotate90))
        size.transpose();
    return size;
}

QSize HeaderSize(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return HeaderSize(&buffer);
}

// Decoded straight at its stored size where the format can (a JPEG decodes at a half, a quarter or
// an eighth for a fraction of the work and memory), else decoded whole and scaled. The decoder
// reads the device through its own buffer: a picture file is never held whole. format receives the
// picture's format as the reader names it ("jpeg", "png").
QImage StoredPicture(QIODevice *device, const QSize &stored, QByteArray *format = nullptr)
{
    if (!device)
        return QImage();
    QImageReader reader(device);
    if (format)
        *format = reader.format();
    const QSize full = reader.size();
    if (full.width() > stored.width() && stored.width() > 0 && stored.height() > 0)
        reader.setScaledSize(full.scaled(stored, Qt::KeepAspectRatio));
    // A format that does not tell its size is decoded whole.
    return ScaledToStored(reader.read(), stored);
}

QImage StoredPicture(QByteArray bytes, const QSize &stored, QByteArray *format = nullptr)
{
    if (bytes.isEmpty())
        return QImage();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return StoredPicture(&buffer, stored, format);
}

// A stored size (pixels at kPictureDpi) at a lower resolution: a page painted on screen needs its
// pictures at the screen's resolution only, which a JPEG decodes at a fraction of the work.
QSize AtResolution(const QSize &stored, double dpi)
{
    if (!(dpi > 0) || dpi >= kPictureDpi || stored.isEmpty())
        return stored;
    const double f = dpi / kPictureDpi;
    return QSize(std::max(1, int(std::ceil(stored.width() * f))), std::max(1, int(std::ceil(stored.height() * f))));
}

std::unique_ptr<QIODevice> BufferOf(QByteArray bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

// A picture file open for reading: the disk file the content files would read, else a content
// file's entry (read whole, the containers give no device), else the file on disk; nullptr when
// none of them has it. A path from the report's data (a logo, an item's picture) is opened only as
// a regular file of bounded size: a FIFO or a device under it is refused, not waited on.
std::unique_ptr<QIODevice> OpenPictureFile(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    const auto placed = [](const QString &disk) -> std::unique_ptr<QIODevice> {
        TPlacedFile result;
        std::unique_ptr<QFile> f = OpenPlacedDevice(disk, kPlacedFileCap, &result);
        if (!f && result.status != TPlacedStatus::Missing)
            WriteLog(QStringLiteral("Report picture refused: ") + result.error);
        return f;
    };
    if (GlobalImageFiles) {
        const QString disk = GlobalImageFiles->DiskFileFor(path);
        if (!disk.isEmpty())
            if (std::unique_ptr<QIODevice> f = placed(disk))
                return f;
        QByteArray bytes;
        if (BytesFromImageFiles(path, bytes))
            return BufferOf(bytes);
    }
    return placed(QString(path).replace(u'\\', u'/'));
}

// The dots per inch a text document's picture sizes are given in (Qt's default resolution, which
// the document layout scales them from).
double DocumentPictureDpi()
{
    const int dpi = qt_defaultDpiY();
    return dpi > 0 ? dpi : 96;
}

// What a rich text's pictures are made for: painting (decoded at their printed size), measuring
// only (the layout takes a picture's size from its format and never looks at its pixels), or
// writing out (measured only, the encoded bytes kept beside under richtext::StoredPictureUrl).
enum class TRichPictures { Printed, SizesOnly, Kept };

// Pictures inside rich text, decoded at the size they are printed at (never enlarged). Left to the
// document, each is decoded whole when the text is laid out, kept so until the report is freed and
// written to the output at its full size (a photograph of 4000 by 2700 pixels is 44 MB decoded).
// For measuring, each stands in as an image of one pixel: the layout scales a picture by the device
// only when it has an image, and takes the size from the format, so the text lays out exactly as
// with the picture, without a decode that its painting does again.
void StorePicturesAtPrintedSize(QTextDocument &doc, TRichPictures pictures, double dpi)
{
    static const QImage standIn = [] {
        QImage i(1, 1, QImage::Format_RGB32);
        i.fill(Qt::white);
        return i;
    }();
    const double perPixel = std::min(kPictureDpi, dpi) / DocumentPictureDpi();
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QTextImageFormat image = format.toImageFormat();
            const QUrl url(image.name());
            const QVariant data = doc.resource(QTextDocument::ImageResource, url);
            // Anything else is done already (a picture shown twice) or not ours to touch.
            if (data.userType() != QMetaType::QByteArray || image.width() <= 0 || image.height() <= 0)
                continue;
            if (pictures != TRichPictures::Printed) {
                if (pictures == TRichPictures::Kept)
                    doc.addResource(QTextDocument::ImageResource, richtext::StoredPictureUrl(image.name()), data);
                doc.addResource(QTextDocument::ImageResource, url, standIn);
                continue;
            }
            const QSize stored(int(std::ceil(image.width() * perPixel)), int(std::ceil(image.height() * perPixel)));
            const QImage decoded = StoredPicture(data.toByteArray(), stored);
            if (!decoded.isNull())
                doc.addResource(QTextDocument::ImageResource, url, decoded);
        }
}

// A format to set on a range of a document, once the walk over its fragments is done (setting it
// during the walk merges and splits the fragments walked).
struct TFormatChange {
    int from = 0, length = 0;
    QTextCharFormat format;
};

void ApplyFormats(QTextDocument &doc, const std::vector<TFormatChange> &changes)
{
    for (const TFormatChange &c : changes) {
        QTextCursor cursor(&doc);
        cursor.setPosition(c.from);
        cursor.setPosition(c.from + c.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(c.format);
    }
}

// Scales every picture wider than its room down to it, keeping its aspect; true when one changed.
// room(block, position in the block) is the width in document picture pixels.
bool FitPictures(QTextDocument &doc, const std::function<double(const QTextBlock &, int)> &room)
{
    std::vector<TFormatChange> changes;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isImageFormat())
                continue;
            QTextImageFormat image = format.toImageFormat();
            const double width = room(b, fragment.position() - b.position());
            if (image.width() <= width + 0.01 || width <= 1 || image.height() <= 0)
                continue;
            image.setHeight(std::max(1.0, image.height() * width / image.width()));
            image.setWidth(width);
            changes.push_back({fragment.position(), fragment.length(), image});
        }
    ApplyFormats(doc, changes);
    return !changes.empty();
}

// A mail link keeps its addresses, subject and text; any other field ("attach=", "bcc=", a header
// of the mail program's own) is dropped: a click must not hand a file or a hidden recipient over.
QString PlainMailLink(const QString &target)
{
    const qsizetype q = target.indexOf(u'?');
    if (q < 0)
        return target;
    QUrlQuery kept;
    for (const auto &[key, value] : QUrlQuery(target.mid(q + 1)).queryItems(QUrl::FullyDecoded))
        if (key.compare(QLatin1String("subject"), Qt::CaseInsensitive) == 0 ||
            key.compare(QLatin1String("cc"), Qt::CaseInsensitive) == 0 ||
            key.compare(QLatin1String("body"), Qt::CaseInsensitive) == 0)
            kept.addQueryItem(key, QString::fromUtf8(QUrl::toPercentEncoding(value)));
    return kept.isEmpty() ? target.left(q) : target.left(q) + u'?' + kept.toString(QUrl::FullyEncoded);
}

// A link's target as a browser and a PDF viewer would take it: tabs and line breaks inside are
// dropped, control characters and blanks around it trimmed. Only http, https and mailto stay links;
// "" for anything else (script, file, relative and unknown targets), which then prints as text.
QString WebLinkTarget(const QString &href)
{
    QString target;
    target.reserve(href.size());
    for (const QChar c : href)
        if (c != u'\t' && c != u'\n' && c != u'\r')
            target += c;
    qsizetype from = 0, to = target.size();
    while (from < to && target[from].unicode() <= 0x20)
        ++from;
    while (to > from && target[to - 1].unicode() <= 0x20)
        --to;
    target = target.mid(from, to - from);
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const QString name = scheme.match(target).captured(1).toLower();
    if (name == QLatin1String("mailto"))
        return PlainMailLink(target);
    if (name != QLatin1String("http") && name != QLatin1String("https"))
        return {};
    return target;
}

// Notes come from merge files, other workstations' shared file and session files: a link that is
// not a web or mail link loses its target and prints as the text it is; those that stay carry the
// target as a browser reads it.
void KeepWebLinksOnly(QTextDocument &doc)
{
    std::vector<TFormatChange> changes;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (!format.isAnchor() && !format.hasProperty(QTextFormat::AnchorHref))
                continue;
            const QString target = WebLinkTarget(format.anchorHref());
            if (format.isAnchor() && !target.isEmpty() && target == format.anchorHref())
                continue;
            format.setAnchor(!target.isEmpty());
            if (target.isEmpty())
                format.clearProperty(QTextFormat::AnchorHref);
            else
                format.setAnchorHref(target);
            changes.push_back({fragment.position(), fragment.length(), format});
        }
    ApplyFormats(doc, changes);
}

} // namespace

// A rich text object's document, laid out at its width on the reference device (plain text when
// the text is not rich text). Measured only, its pictures are not decoded; printed, they are
// decoded at their printed size at no more than dpi.
std::shared_ptr<QTextDocument> RichDocument(const TReportObject &o, const QString &text, double width,
                                            TRichPictures pictures = TRichPictures::Printed, double dpi = kPictureDpi)
{
    QFont font(o.FontName);
    font.setPointSizeF(o.FontSize > 0 ? o.FontSize : 10);
    if (!richtext::IsRtf(text)) {
        auto doc = newDocument(width);
        doc->setDefaultFont(font);
        doc->setPlainText(text);
        return doc;
    }
    // Read before the document has the reference device: laid out on a device, every picture
    // would be decoded whole just to be measured.
    auto doc = std::make_shared<richtext::TGuardedDocument>();
    doc->setDefaultFont(font);
    richtext::ReadRtf(*doc, text);
    richtext::BreakBeforeTallPictures(*doc);
    KeepWebLinksOnly(*doc);
    // A picture wider than its column is printed at the column's width, not cut.
    const double perDot = DocumentPictureDpi() / kDpi;
    FitPictures(*doc, [&](const QTextBlock &, int) { return width * perDot; });
    StorePicturesAtPrintedSize(*doc, pictures, dpi);
    layOutForReport(*doc, width);
    // Indents and table cells leave a picture's line less than the column.
    const bool narrower = FitPictures(*doc, [&](const QTextBlock &b, int at) {
        const QTextLayout *tl = b.layout();
        const QTextLine line = tl ? tl->lineForTextPosition(at) : QTextLine();
        return line.isValid() ? line.width() * perDot : width * perDot;
    });
    if (narrower)
        layOutForReport(*doc, width);
    return doc;
}

// A picture as a prepared report keeps it until it is painted: where it comes from, not its bytes.
// A picture file or a file of the dataset's blob store is read again when its page is painted and
// decoded at its stored size then, so that the report holds no more pictures than one page's
// (a session of two thousand photographs of a megabyte each held them all). Blobs the data holds
// in memory stay shared with it.
struct TPreparedPicture {
    QString BlobText; // Base64, shared with the data tree
    TXMLBlob Blob;    // the dataset's blob: bytes shared with its store, or a file it reads
    QString File;     // a picture file
    QSize Stored;

    bool IsNull() const { return BlobText.isEmpty() && Blob.IsNull() && File.isEmpty(); }
    // The encoded picture, open for reading; nullptr when there is none.
    std::unique_ptr<QIODevice> Open() const
    {
        if (!BlobText.isEmpty())
            return BufferOf(BlobTextBytes(BlobText));
        return File.isEmpty() ? Blob.Open() : OpenPictureFile(File);
    }
    // Decoded at its stored size, or less at a lower resolution.
    QImage Decoded(double dpi = kPictureDpi, QByteArray *format = nullptr) const
    {
        return StoredPicture(Open().get(), AtResolution(Stored, dpi), format);
    }
};

// A prepared object keeps its place and its text, not its laid-out document: memos and rich texts
// are laid out again when their page is painted (the same text at the same width lays out the same),
// so that the report holds one page's documents, not every item's.
struct TPreparedObject {
    TReportObject Design;
    QRectF Rect; // dots in the band
    QString Text; // a memo's text with the page number tokens, or a rich text's source
    TPreparedPicture Picture;
    QRectF ImageRect;
    bool Splittable = false;
    std::vector<std::pair<double, double>> Lines; // rich text lines, band coordinates
};

struct TPreparedBand {
    std::vector<TPreparedObject> Objects;
    double Height = 0;
    // Heights where the band may be cut (ascending).
    std::vector<double> Breaks;
    // A cut band's first part ends no higher than this: the memos in their designed places (a
    // row's type and name) stay with the start of the row.
    double Lead = 0;
};

struct TPlacedBand {
    std::shared_ptr<TPreparedBand> Band;
    double Y = 0;     // page content coordinates (dots)
    double From = 0;  // part of the band shown
    double To = 0;
    bool Footer = false; // the page footer: at the foot of a printed page, after the content in HTML
};

struct TPreparedPage {
    QSizeF PaperMm;
    double MarginLeft = 0, MarginTop = 0; // dots
    double ContentWidth = 0;
    std::vector<TPlacedBand> Bands;
};

const TReportBand *TReportPage::FindBand(TReportBandKind kind) const
{
    for (const TReportBand &b : Bands)
        if (b.Kind == kind)
            return &b;
    return nullptr;
}

// One preparation run: resolves texts against the sources and flows bands into pages.
class TReportLayout {
public:
    TReportLayout(TReport &report) : r(report) {}

    void Run()
    {
        for (auto &[name, ds] : r.fSources)
            if (ds && ds->Active() && ds->State() == TDataSetState::dsBrowse)
                ds->First();
        for (const TReportPage &page : r.fDesign.Pages)
            LayOutPage(page);
    }

private:
    TReport &r;
    const TReportPage *page = nullptr;
    double contentHeight = 0;
    double footerHeight = 0;
    // A line taller than a fresh page's room: it cannot fit anywhere, so it is cut where a page ends.
    double tallLine = std::numeric_limits<double>::infinity();
    std::shared_ptr<TPreparedBand> header, footer;
    TPreparedPage *current = nullptr;
    double y = 0;
    bool hasContent = false;
    size_t firstPageOfDesign = 0;

    QString FieldText(const QString &source, const QString &field) const
    {
        auto it = r.fSources.find(source.toUpper());
        if (it == r.fSources.end() || !it->second || !it->second->Active())
            return {};
        return it->second->AsString(field);
    }

    QString Resolve(const QString &text) const
    {
        static const QRegularExpression expr(QStringLiteral("\\[([^\\[\\]]*)\\]"));
        QString out;
        qsizetype last = 0;
        auto it = expr.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            out += text.mid(last, m.capturedStart() - last);
            last = m.capturedEnd();
            const QString inner = m.captured(1).trimmed();
            if (inner.compare(QLatin1String("Page#"), Qt::CaseInsensitive) == 0) {
                out += kPageToken;
                continue;
            }
            if (inner.compare(QLatin1String("TotalPages#"), Qt::CaseInsensitive) == 0) {
                out += kTotalToken;
                continue;
            }
            const qsizetype dot = inner.indexOf(u'.');
            if (dot <= 0) {
                out += m.captured(0);
                continue;
            }
            QString field = inner.mid(dot + 1).trimmed();
            if (field.size() >= 2 && field.startsWith(u'"') && field.endsWith(u'"'))
                field = field.mid(1, field.size() - 2);
            out += FieldText(inner.left(dot).trimmed(), field);
        }
        out += text.mid(last);
        return out;
    }

    QString DataFieldText(const QString &dataField) const
    {
        const qsizetype dot = dataField.indexOf(u'.');
        if (dot <= 0)
            return {};
        return FieldText(dataField.left(dot), dataField.mid(dot + 1));
    }

    // A blob field as its source holds it: the blob of its blob store, else the tree's text (shared
    // with the source). Returns the store's blob opened for measuring.
    std::unique_ptr<QIODevice> DataFieldBlob(const QString &dataField, TPreparedPicture &picture) const
    {
        const qsizetype dot = dataField.indexOf(u'.');
        if (dot <= 0)
            return {};
        auto it = r.fSources.find(dataField.left(dot).toUpper());
        if (it == r.fSources.end() || !it->second || !it->second->Active())
            return {};
        const QString field = dataField.mid(dot + 1);
        picture.Blob = it->second->StoredBlobSource(field);
        std::unique_ptr<QIODevice> device = picture.Blob.Open();
        if (!device || device->atEnd()) {
            device.reset();
            picture.Blob = {};
            picture.BlobText = it->second->BlobText(field);
        }
        return device;
    }

    void Measure(TPreparedObject &p)
    {
        const TReportObject &o = p.Design;
        switch (o.Kind) {
        case TReportObjectKind::Memo: {
            p.Text = Resolve(o.Text);
            if (o.Stretch)
                p.Rect.setHeight(std::max(p.Rect.height(), memoDocument(o, p.Text, p.Rect.width())->size().height()));
            break;
        }
        case TReportObjectKind::Rich: {
            p.Text = DataFieldText(o.DataField);
            const std::shared_ptr<QTextDocument> doc = RichDocument(o, p.Text, p.Rect.width(), TRichPictures::SizesOnly);
            // The height comes from the document's own layout, with no upper limit.
            p.Rect.setHeight(p.Text.isEmpty() ? 0 : doc->size().height());
            p.Splittable = true;
            QAbstractTextDocumentLayout *layout = doc->documentLayout();
            for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
                const QRectF br = layout->blockBoundingRect(b);
                const QTextLayout *tl = b.layout();
                for (int i = 0; tl && i < tl->lineCount(); ++i) {
                    const QRectF lr = tl->lineAt(i).rect();
                    p.Lines.emplace_back(p.Rect.top() + br.top() + lr.top(), p.Rect.top() + br.top() + lr.bottom());
                }
            }
            break;
        }
        case TReportObjectKind::Picture: {
            TPreparedPicture &picture = p.Picture;
            // Opened here for the picture's size only (its header, as a rule), and again when its
            // page is painted.
            std::unique_ptr<QIODevice> device;
            if (o.DataField.isEmpty()) {
                picture.File = Resolve(o.Text);
                device = picture.Open();
            } else {
                device = DataFieldBlob(o.DataField, picture);
            }
            // The size from the picture's header, which the first few kilobytes of a blob hold as
            // a rule (else it is read whole); a format that does not give its size is decoded.
            QSize full;
            if (!device && picture.BlobText.size() > kHeaderChars)
                full = HeaderSize(BlobTextBytes(QStringView(picture.BlobText).left(kHeaderChars)));
            if (!full.isValid()) {
                if (!device)
                    device = picture.Open();
                full = HeaderSize(device.get());
                if (device && !full.isValid()) {
                    device = picture.Open();
                    if (device)
                        full = QImageReader(device.get()).read().size();
                }
            }
            device.reset();
            if (full.width() <= 0 || full.height() <= 0) {
                // A picture without data takes no room.
                picture = {};
                p.Rect.setHeight(0);
                break;
            }
            const double scale = std::min(p.Rect.width() / full.width(), p.Rect.height() / full.height());
            const QSizeF size(full.width() * scale, full.height() * scale);
            const double left = o.Center ? p.Rect.left() + (p.Rect.width() - size.width()) / 2 : p.Rect.left();
            p.ImageRect = QRectF(QPointF(left, p.Rect.top()), size);
            p.Rect.setHeight(size.height());
            picture.Stored = QSize(int(std::ceil(size.width() / kDpi * kPictureDpi)),
                                   int(std::ceil(size.height() / kDpi * kPictureDpi)));
            break;
        }
        case TReportObjectKind::Shape:
            break;
        }
    }

    std::shared_ptr<TPreparedBand> Prepare(const TReportBand &band)
    {
        auto pb = std::make_shared<TPreparedBand>();
        std::vector<TPreparedObject> &objs = pb->Objects;
        for (const TReportObject &o : band.Objects) {
            TPreparedObject p;
            p.Design = o;
            p.Rect = QRectF(dots(o.Bounds.left()), dots(o.Bounds.top()), dots(o.Bounds.width()),
                            dots(o.Bounds.height()));
            objs.push_back(std::move(p));
        }
        std::vector<size_t> order(objs.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return objs[a].Rect.top() < objs[b].Rect.top(); });
        // An object moves by the change in height of the objects that end above it in its columns:
        // as much as the one that moves furthest down (a picture without data pulls up what is
        // under it, unless something beside it keeps its height).
        std::vector<double> designBottom(objs.size()), moved(objs.size(), 0);
        double designLowest = 0, lowest = 0;
        for (size_t k = 0; k < order.size(); ++k) {
            const size_t i = order[k];
            TPreparedObject &p = objs[i];
            bool above = false;
            double s = 0;
            for (size_t m = 0; m < k; ++m) {
                const size_t j = order[m];
                const bool columns = objs[j].Rect.left() < p.Rect.right() && p.Rect.left() < objs[j].Rect.right();
                if (columns && designBottom[j] <= p.Rect.top() + kEps) {
                    s = above ? std::max(s, moved[j]) : moved[j];
                    above = true;
                }
            }
            designBottom[i] = p.Rect.bottom();
            p.Rect.moveTop(p.Rect.top() + s);
            Measure(p);
            moved[i] = p.Rect.bottom() - designBottom[i];
            if (p.Design.Kind == TReportObjectKind::Memo && s <= kEps)
                pb->Lead = std::max(pb->Lead, p.Rect.bottom());
            designLowest = std::max(designLowest, designBottom[i]);
            lowest = std::max(lowest, p.Rect.bottom());
        }
        // The band keeps the space its design leaves under the lowest object.
        pb->Height = objs.empty() ? dots(band.Height) : std::max(0.0, dots(band.Height) + lowest - designLowest);
        ComputeBreaks(*pb, tallLine);
        return pb;
    }

    // True when nothing is cut at height c but splittable objects between their lines, and lines
    // taller than tall (a picture taller than a page, which is cut wherever a page ends).
    static bool CutAllowed(const TPreparedBand &pb, double c, double tall)
    {
        for (const TPreparedObject &p : pb.Objects) {
            if (!(p.Rect.top() < c - kEps && c + kEps < p.Rect.bottom()))
                continue;
            if (!p.Splittable)
                return false;
            for (const auto &[top, bottom] : p.Lines)
                if (top < c - kEps && c + kEps < bottom && bottom - top <= tall + kEps)
                    return false;
        }
        return true;
    }

    // True when c lies inside a line taller than tall.
    static bool InsideTallLine(const TPreparedBand &pb, double c, double tall)
    {
        for (const TPreparedObject &p : pb.Objects)
            for (const auto &[top, bottom] : p.Lines)
                if (top < c - kEps && c + kEps < bottom && bottom - top > tall + kEps)
                    return true;
        return false;
    }

    static void ComputeBreaks(TPreparedBand &pb, double tall)
    {
        std::vector<double> cand{pb.Height};
        for (const TPreparedObject &p : pb.Objects) {
            cand.push_back(p.Rect.top());
            cand.push_back(p.Rect.bottom());
            for (const auto &[top, bottom] : p.Lines) {
                cand.push_back(top);
                cand.push_back(bottom);
            }
        }
        std::sort(cand.begin(), cand.end());
        for (double c : cand) {
            if (c <= kEps || c > pb.Height + kEps)
                continue;
            if (!pb.Breaks.empty() && c - pb.Breaks.back() < kEps)
                continue;
            if (CutAllowed(pb, c, tall))
                pb.Breaks.push_back(c);
        }
    }

    double Available() const { return contentHeight - footerHeight - y; }

    void NewPage()
    {
        auto pp = std::make_unique<TPreparedPage>();
        pp->PaperMm = QSizeF(page->PaperWidth, page->PaperHeight);
        pp->MarginLeft = dots(page->MarginLeft);
        pp->MarginTop = dots(page->MarginTop);
        pp->ContentWidth = dots(page->PaperWidth - page->MarginLeft - page->MarginRight);
        current = pp.get();
        r.fPrepared.push_back(std::move(pp));
        y = 0;
        hasContent = false;
        if (header) {
            const double h = std::min(header->Height, contentHeight - footerHeight);
            current->Bands.push_back({header, y, 0, h});
            y += h;
        }
    }

    void Put(const std::shared_ptr<TPreparedBand> &band, double from, double to)
    {
        current->Bands.push_back({band, y, from, to});
        y += to - from;
        hasContent = true;
    }

    void Place(const std::shared_ptr<TPreparedBand> &band, const TReportBand &design)
    {
        const double h = band->Height;
        if (h <= Available() + kEps) {
            Put(band, 0, h);
            return;
        }
        // Kept together: to the next page, unless no page could hold it; then it starts here.
        const double fullPage = contentHeight - footerHeight - (header ? header->Height : 0);
        if (hasContent && (!design.AllowSplit || h <= fullPage || !design.KeepTogether))
            NewPage();
        if (h <= Available() + kEps) {
            Put(band, 0, h);
            return;
        }
        // Taller than the room on a fresh page: cut where no line or picture is cut.
        double from = 0;
        while (from < h - kEps) {
            double avail = Available();
            if (avail <= kEps) {
                NewPage();
                avail = Available();
            }
            // A fresh page without room would add pages for ever.
            if (avail <= kEps)
                throw std::runtime_error("The page header and footer leave no room for the report");
            double to = from + avail;
            if (to < h - kEps) {
                // The first part holds the row's start: its type and name are not left to the next page.
                auto bestBreak = [&](double least) {
                    if (to >= least - kEps && InsideTallLine(*band, to, tallLine) && CutAllowed(*band, to, tallLine))
                        return to;
                    double best = -1;
                    for (double b : band->Breaks)
                        if (b > from + kEps && b <= to + kEps && b >= least - kEps)
                            best = b;
                    return best;
                };
                double best = bestBreak(from == 0 ? band->Lead : 0);
                if (best <= 0 && hasContent && from == 0) {
                    NewPage();
                    continue;
                }
                // A fresh page without room for the start: cut where nothing else is cut.
                if (best <= 0)
                    best = bestBreak(0);
                if (best > 0)
                    to = best;
            } else {
                to = h;
            }
            Put(band, from, to);
            from = to;
            if (from < h - kEps)
                NewPage();
        }
    }

    void LayOutPage(const TReportPage &designPage)
    {
        page = &designPage;
        contentHeight = dots(page->PaperHeight - page->MarginTop - page->MarginBottom);
        if (!std::isfinite(contentHeight) || contentHeight <= 0)
            throw std::runtime_error("The page has no room inside its margins");
        const TReportBand *footerBand = page->FindBand(TReportBandKind::PageFooter);
        const TReportBand *headerBand = page->FindBand(TReportBandKind::PageHeader);
        tallLine = std::numeric_limits<double>::infinity();
        footer = footerBand ? Prepare(*footerBand) : nullptr;
        footerHeight = footer ? std::min(footer->Height, contentHeight) : 0;
        header = headerBand ? Prepare(*headerBand) : nullptr;
        tallLine = contentHeight - footerHeight - (header ? header->Height : 0);
        firstPageOfDesign = r.fPrepared.size();
        // The title comes before the page header on the first page.
        auto keptHeader = header;
        header = nullptr;
        NewPage();
        if (const TReportBand *title = page->FindBand(TReportBandKind::ReportTitle))
            Place(Prepare(*title), *title);
        header = keptHeader;
        if (header)
            Put(header, 0, std::min(header->Height, Available()));
        hasContent = false;
        for (const TReportBand &band : page->Bands) {
            if (band.Kind != TReportBandKind::MasterData)
                continue;
            auto it = r.fSources.find(band.DataSet.toUpper());
            TXMLDataset *ds = it == r.fSources.end() ? nullptr : it->second;
            if (!ds || !ds->Active())
                continue;
            for (ds->First(); !ds->Eof(); ds->Next())
                Place(Prepare(band), band);
        }
        if (const TReportBand *summary = page->FindBand(TReportBandKind::ReportSummary))
            Place(Prepare(*summary), *summary);
        if (footer)
            for (size_t i = firstPageOfDesign; i < r.fPrepared.size(); ++i)
                r.fPrepared[i]->Bands.push_back({footer, contentHeight - footerHeight, 0, footerHeight, true});
    }
};

TReport::TReport() = default;
TReport::~TReport() = default;

bool TReport::LoadFromBytes(const QByteArray &bytes)
{
    QStringList warnings;
    try {
        TReportDesign design = ReadReportDesign(bytes, warnings);
        fDesign = std::move(design);
        fLoadError.clear();
        fLoadWarnings = warnings;
        for (const QString &w : warnings)
            WriteLog(w);
        return true;
    } catch (const std::exception &e) {
        fLoadError = QString::fromStdString(e.what());
        fLoadWarnings = warnings;
        WriteLog(QStringLiteral("Report template not loaded, the design is kept: ") + fLoadError);
        return false;
    }
}

bool TReport::LoadFromStream(TStream &stream)
{
    QByteArray bytes;
    try {
        bytes = stream.ReadAll();
    } catch (const std::exception &e) {
        fLoadError = QString::fromStdString(e.what());
        return false;
    }
    return LoadFromBytes(bytes);
}

TReportObject *TReport::FindObject(const QString &name)
{
    for (TReportPage &p : fDesign.Pages)
        for (TReportBand &b : p.Bands)
            for (TReportObject &o : b.Objects)
                if (o.Name.compare(name, Qt::CaseInsensitive) == 0)
                    return &o;
    return nullptr;
}

TReportPage *TReport::Page(int index)
{
    return index >= 0 && index < PageCount() ? &fDesign.Pages[size_t(index)] : nullptr;
}

void TReport::SetPaperHeight(int pageIndex, double millimetres)
{
    if (TReportPage *p = Page(pageIndex))
        p->PaperHeight = millimetres;
}

void TReport::SetDataSource(const QString &name, TXMLDataset *dataset)
{
    fSources[name.toUpper()] = dataset;
}

bool TReport::PrepareReport()
{
    fPrepared.clear();
    fPrepareError.clear();
    try {
        TReportLayout(*this).Run();
        return true;
    } catch (const std::exception &e) {
        fPrepared.clear();
        fPrepareError = QString::fromStdString(e.what());
        WriteLog(QStringLiteral("Report not prepared: ") + fPrepareError);
        return false;
    }
}

QSizeF TReport::PreparedPageSize(int index) const
{
    if (index < 0 || index >= PreparedPageCount())
        return {};
    return fPrepared[size_t(index)]->PaperMm;
}

void TReport::PaintPage(QPainter &painter, int index, double dpi) const
{
    if (index < 0 || index >= PreparedPageCount())
        return;
    const TPreparedPage &page = *fPrepared[size_t(index)];
    const QString pageText = QString::number(index + 1);
    const QString totalText = QString::number(PreparedPageCount());
    painter.save();
    painter.scale(dpi / kDpi, dpi / kDpi);
    painter.translate(page.MarginLeft, page.MarginTop);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const TPlacedBand &placed : page.Bands) {
        painter.save();
        painter.translate(0, placed.Y - placed.From);
        const QRectF shown(-page.MarginLeft, placed.From, page.ContentWidth + 2 * page.MarginLeft,
                           placed.To - placed.From);
        painter.setClipRect(shown);
        for (const TPreparedObject &p : placed.Band->Objects) {
            if (p.Rect.bottom() < placed.From + kEps && p.Rect.height() > 0)
                continue;
            if (p.Rect.top() > placed.To - kEps)
                continue;
            const TReportObject &o = p.Design;
            switch (o.Kind) {
            case TReportObjectKind::Shape:
                painter.setPen(o.Frame ? QPen(o.FrameColor, dots(0.2)) : QPen(Qt::NoPen));
                painter.setBrush(o.Fill.alpha() == 0 ? QBrush(Qt::NoBrush) : QBrush(o.Fill));
                painter.drawRect(p.Rect);
                break;
            case TReportObjectKind::Picture:
                if (!p.Picture.IsNull())
                    painter.drawImage(p.ImageRect, p.Picture.Decoded(dpi));
                break;
            case TReportObjectKind::Memo:
            case TReportObjectKind::Rich: {
                if (o.Kind == TReportObjectKind::Rich && p.Text.isEmpty())
                    break;
                std::shared_ptr<QTextDocument> doc;
                if (o.Kind == TReportObjectKind::Memo) {
                    QString text = p.Text;
                    text.replace(kPageToken, pageText).replace(kTotalToken, totalText);
                    doc = memoDocument(o, text, p.Rect.width());
                } else {
                    doc = RichDocument(o, p.Text, p.Rect.width(), TRichPictures::Printed, dpi);
                }
                painter.save();
                painter.translate(p.Rect.topLeft());
                QAbstractTextDocumentLayout::PaintContext ctx;
                ctx.palette.setColor(QPalette::Text, o.Kind == TReportObjectKind::Memo ? o.FontColor : QColor(Qt::black));
                // Lines touching the cut belong to the other part: keep them out of this one.
                ctx.clip = QRectF(0, placed.From - p.Rect.top() + kEps, p.Rect.width() + kEps,
                                  placed.To - placed.From - 2 * kEps);
                doc->documentLayout()->draw(&painter, ctx);
                painter.restore();
                break;
            }
            }
        }
        painter.restore();
    }
    painter.restore();
}

bool TReport::Print(QPagedPaintDevice &device)
{
    std::vector<int> pages(fPrepared.size());
    for (size_t i = 0; i < pages.size(); ++i)
        pages[i] = int(i);
    return Print(device, pages);
}

bool TReport::Print(QPagedPaintDevice &device, const std::vector<int> &pages)
{
    if (pages.empty())
        return false;
    for (int i : pages)
        if (i < 0 || i >= PreparedPageCount())
            return false;
    auto layoutFor = [&](int i) {
        const QSizeF size = PreparedPageSize(i);
        return QPageLayout(QPageSize(size, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                           QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    };
    device.setPageLayout(layoutFor(pages.front()));
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    for (size_t k = 0; k < pages.size(); ++k) {
        if (k > 0) {
            device.setPageLayout(layoutFor(pages[k]));
            if (!device.newPage())
                return false;
        }
        PaintPage(painter, pages[k], device.logicalDpiY());
    }
    return painter.end();
}

namespace {

bool ExportFailed(const QString &fileName, const QString &why, QString *error)
{
    if (error)
        *error = why;
    WriteLog(QStringLiteral("Report not written to %1: %2").arg(fileName, why));
    return false;
}

// CSS pixels (96 an inch) of a length in layout dots.
QString Px(double dots)
{
    return QString::number(dots * 96.0 / kDpi, 'f', 1) + QStringLiteral("px");
}

QString CssColor(const QColor &c)
{
    return c.name(QColor::HexRgb);
}

// The inside of a document's <body>, as Qt writes it.
QString BodyHtml(const QTextDocument &doc)
{
    const QString html = doc.toHtml();
    const qsizetype open = html.indexOf(QLatin1String("<body"));
    const qsizetype start = open < 0 ? -1 : html.indexOf(u'>', open);
    const qsizetype end = html.lastIndexOf(QLatin1String("</body>"));
    return start < 0 || end < start ? QString() : html.mid(start + 1, end - start - 1);
}

// The quality photographs are written at: the PDF writer's own, so that a picture looks the same
// in both files.
constexpr int kJpegQuality = 94;

// The HTML written to its file as it is made, piece by piece (the file gathers them in a buffer of
// its own): one picture at a time in memory, never the whole page. After a failed write nothing more
// is written; the file keeps the reason for its commit.
class THtmlWriter {
public:
    explicit THtmlWriter(QIODevice &file) : f(file) {}
    bool Ok() const { return ok; }

    THtmlWriter &operator<<(QStringView text)
    {
        Bytes(text.toUtf8());
        return *this;
    }
    THtmlWriter &operator<<(const QString &text) { return *this << QStringView(text); }
    THtmlWriter &operator<<(const char *ascii)
    {
        Bytes(QByteArray::fromRawData(ascii, qsizetype(std::strlen(ascii))));
        return *this;
    }

    // A picture as the source of an <img>: a data address inside the file, its Base64 written a few
    // kilobytes at a time. A photograph (a JPEG) stays a JPEG; anything else is written as a PNG
    // (drawings keep their edges, transparency stays). An empty source when there is no picture.
    void PictureSource(const QImage &image, const QByteArray &format)
    {
        QByteArray bytes;
        const bool jpeg = format == "jpeg" && !image.hasAlphaChannel();
        if (!image.isNull()) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, jpeg ? "jpeg" : "png");
            if (jpeg)
                writer.setQuality(kJpegQuality);
            if (!writer.write(image))
                bytes.clear();
        }
        if (bytes.isEmpty()) {
            *this << "src=\"\"";
            return;
        }
        *this << (jpeg ? "src=\"data:image/jpeg;base64," : "src=\"data:image/png;base64,");
        constexpr qsizetype kPiece = 3 * 4096; // whole groups of three bytes: no padding inside
        for (qsizetype i = 0; i < bytes.size() && ok; i += kPiece)
            Bytes(QByteArray::fromRawData(bytes.constData() + i, std::min(kPiece, bytes.size() - i)).toBase64());
        *this << "\"";
    }

private:
    void Bytes(const QByteArray &bytes)
    {
        if (ok && f.write(bytes) != bytes.size())
            ok = false;
    }

    QIODevice &f;
    bool ok = true;
};

// A rich text as HTML with its pictures inside the file, each at the size it is printed at: the
// document names them by its own resource names, which a browser cannot load. The document is made
// with its pictures kept encoded (TRichPictures::Kept); each is decoded when it is written.
void WriteRichHtml(THtmlWriter &out, const QTextDocument &doc)
{
    const double perPixel = kPictureDpi / DocumentPictureDpi();
    std::map<QString, std::pair<QString, QSize>> pictures; // the name as Qt writes it: name, printed size
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QTextImageFormat image = format.toImageFormat();
            const QSize printed(int(std::ceil(image.width() * perPixel)), int(std::ceil(image.height() * perPixel)));
            pictures.emplace(image.name().toHtmlEscaped(), std::pair(image.name(), printed));
        }
    const QString html = BodyHtml(doc);
    // Qt writes a picture as <img src="NAME" ...>; texts and other attributes have their quotes escaped.
    const QLatin1String source("src=\"");
    qsizetype at = 0;
    for (;;) {
        const qsizetype s = html.indexOf(source, at);
        const qsizetype v = s < 0 ? -1 : s + source.size();
        const qsizetype e = v < 0 ? -1 : html.indexOf(u'"', v);
        if (e < 0)
            break;
        out << QStringView(html).mid(at, s - at);
        QImage image;
        QByteArray format;
        const auto it = pictures.find(html.mid(v, e - v));
        if (it != pictures.end()) {
            QVariant data = doc.resource(QTextDocument::ImageResource, richtext::StoredPictureUrl(it->second.first));
            // One the document holds as it is (no size of its own to measure it by).
            if (!data.isValid())
                data = doc.resource(QTextDocument::ImageResource, QUrl(it->second.first));
            if (data.userType() == QMetaType::QByteArray)
                image = StoredPicture(data.toByteArray(), it->second.second, &format);
            else if (data.userType() == QMetaType::QImage)
                image = data.value<QImage>();
        }
        out.PictureSource(image, format);
        at = e + 1;
    }
    out << QStringView(html).mid(at);
}

void WriteObjectHtml(THtmlWriter &out, const TPreparedObject &p, const QString &pageText, const QString &totalText)
{
    const TReportObject &o = p.Design;
    const QString box = QStringLiteral("left:%1;top:%2;width:%3;height:%4;")
                            .arg(Px(p.Rect.left()), Px(p.Rect.top()), Px(p.Rect.width()), Px(p.Rect.height()));
    switch (o.Kind) {
    case TReportObjectKind::Shape: {
        QString style = box;
        if (o.Fill.alpha() != 0)
            style += QStringLiteral("background:") + CssColor(o.Fill) + u';';
        if (o.Frame)
            style += QStringLiteral("border:1px solid ") + CssColor(o.FrameColor) + u';';
        out << QStringLiteral("<div class=\"o\" style=\"%1\"></div>\n").arg(style);
        return;
    }
    case TReportObjectKind::Picture: {
        // At the size it is stored at in the PDF: its printed size at 200 dpi.
        QByteArray format;
        const QImage image = p.Picture.IsNull() ? QImage() : p.Picture.Decoded(kPictureDpi, &format);
        if (image.isNull())
            return;
        out << QStringLiteral("<img class=\"o\" alt=\"\" style=\"left:%1;top:%2;width:%3;height:%4;\" ")
                   .arg(Px(p.ImageRect.left()), Px(p.ImageRect.top()), Px(p.ImageRect.width()), Px(p.ImageRect.height()));
        out.PictureSource(image, format);
        out << ">\n";
        return;
    }
    case TReportObjectKind::Rich:
        out << QStringLiteral("<div class=\"o\" style=\"%1\">").arg(box);
        WriteRichHtml(out, *RichDocument(o, p.Text, p.Rect.width(), TRichPictures::Kept));
        out << "</div>\n";
        return;
    case TReportObjectKind::Memo: {
        QString text = p.Text;
        text.replace(kPageToken, pageText).replace(kTotalToken, totalText);
        const char *align = o.Align & Qt::AlignHCenter ? "center" : o.Align & Qt::AlignRight ? "right" : "left";
        const QString style = box + QStringLiteral("font-family:'%1';font-size:%2pt;color:%3;text-align:%4;%5%6%7")
                                        .arg(o.FontName.toHtmlEscaped(), QString::number(o.FontSize > 0 ? o.FontSize : 10),
                                             CssColor(o.FontColor), QLatin1String(align),
                                             o.Bold ? QStringLiteral("font-weight:bold;") : QString(),
                                             o.Italic ? QStringLiteral("font-style:italic;") : QString(),
                                             o.WordWrap ? QString() : QStringLiteral("white-space:nowrap;"));
        out << QStringLiteral("<div class=\"o\" style=\"%1\">%2</div>\n")
                   .arg(style, text.toHtmlEscaped().replace(u'\n', QLatin1String("<br>")));
        return;
    }
    }
}

} // namespace

bool TReport::ExportHtml(const QString &fileName, const QString &title, QString *error)
{
    if (fPrepared.empty())
        return ExportFailed(fileName, QStringLiteral("the report has no prepared pages"), error);
    TSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return ExportFailed(fileName, file.Reason(), error);
    THtmlWriter out(file);
    out << QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>\n"
                          "<style>body{margin:0;background:#ffffff}.page{position:relative;margin:0 0 8px 0;"
                          "overflow:hidden}.band{position:absolute;left:0;overflow:hidden}"
                          ".o{position:absolute;margin:0;padding:0;overflow:hidden}</style></head><body>\n")
               .arg(title.toHtmlEscaped());
    const QString totalText = QString::number(PreparedPageCount());
    for (int i = 0; i < PreparedPageCount() && out.Ok(); ++i) {
        const TPreparedPage &page = *fPrepared[size_t(i)];
        // A page ends where its content ends, not at its paper height (the whole report is one
        // page of 10 km): the footer follows the content.
        double bottom = 0;
        for (const TPlacedBand &placed : page.Bands)
            if (!placed.Footer)
                bottom = std::max(bottom, placed.Y + placed.To - placed.From);
        std::vector<double> tops;
        for (const TPlacedBand &placed : page.Bands) {
            tops.push_back(placed.Footer ? bottom : placed.Y);
            if (placed.Footer)
                bottom += placed.To - placed.From;
        }
        out << QStringLiteral("<div class=\"page\" style=\"width:%1;height:%2;padding:%3 %4\">\n")
                   .arg(Px(page.ContentWidth), Px(bottom), Px(page.MarginTop), Px(page.MarginLeft));
        for (size_t b = 0; b < page.Bands.size() && out.Ok(); ++b) {
            const TPlacedBand &placed = page.Bands[b];
            out << QStringLiteral("<div class=\"band\" style=\"top:%1;width:%2;height:%3\">\n")
                       .arg(Px(page.MarginTop + tops[b]), Px(page.ContentWidth + page.MarginLeft), Px(placed.To - placed.From));
            out << QStringLiteral("<div style=\"position:absolute;left:%1;top:%2\">\n").arg(Px(page.MarginLeft), Px(-placed.From));
            for (const TPreparedObject &p : placed.Band->Objects)
                if (!(p.Rect.top() > placed.To - kEps) && !(p.Rect.bottom() < placed.From + kEps && p.Rect.height() > 0))
                    WriteObjectHtml(out, p, QString::number(i + 1), totalText);
            out << "</div></div>\n";
        }
        out << "</div>\n";
    }
    out << "</body></html>\n";
    // A failed write stopped the writing; the commit then fails with the system's reason.
    if (!file.Commit())
        return ExportFailed(fileName, file.Reason(), error);
    return true;
}

bool TReport::ExportPdf(const QString &fileName, const QString &title, QString *error)
{
    auto fail = [&](const QString &why) { return ExportFailed(fileName, why, error); };
    if (fPrepared.empty())
        return fail(QStringLiteral("the report has no prepared pages"));
    TSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.Reason());
    {
        QPdfWriter writer(&file);
        writer.setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Plendo"));
        writer.setResolution(600);
        if (!Print(writer))
            return fail(QStringLiteral("the pages could not be painted"));
    }
    // The painter's writes are not checked one by one: the first reason is kept for the commit.
    if (!file.Commit())
        return fail(file.Reason());
    return true;
}
