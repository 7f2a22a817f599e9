// The report hand-off: the range a report covers, what the report form is given and gives back,
// and the pictures of its rows.
#include <QAction>
#include <QFileInfo>

#include "AsciiCase.h"
#include "PathTemplates.h"
#include "PlendoMain.h"
#include "SessionRecord.h"
#include "XML.h"

namespace {

// The header bytes read for a picture's size; a JPEG whose frame header lies further is loaded.
constexpr int kHeaderBytes = 1 << 20;

// Reads `bytes` bytes from `at`, most significant first; bytes 0x01 0x90 give 400. It does no
// bound check, so the caller must keep at + bytes within b.
quint32 BigEndian(const QByteArray &b, qsizetype at, int bytes)
{
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | quint8(b[at + i]);
    return v;
}

// Low byte first, so bytes 0x90 0x01 give 400; like BigEndian, it does no bound check.
quint32 LittleEndian16(const QByteArray &b, qsizetype at)
{
    return quint8(b[at]) | (quint32(quint8(b[at + 1])) << 8);
}

// Walks the segments after the FF D8 start marker. Each segment has FF, a marker byte and a
// big-endian length that counts its own two bytes. The walk stops at the first SOF0 or SOF1 frame
// header. A missing FF, a truncated header or running out of bytes gives an invalid QSize.
QSize JpegSize(const QByteArray &b)
{
    if (b.size() < 2 || quint8(b[0]) != 0xFF || quint8(b[1]) != 0xD8)
        return {};
    qsizetype pos = 2;
    while (pos + 4 <= b.size()) {
        if (quint8(b[pos]) != 0xFF)
            return {};
        const quint8 marker = quint8(b[pos + 1]);
        if (marker == 0xC0 || marker == 0xC1) {
            // Length (2) and precision (1), then height and width.
            pos += 2 + 3;
            if (pos + 4 > b.size())
                return {};
            // The frame header stores height before width, so the width is read at pos + 2 and the
            // height at pos.
            return QSize(int(BigEndian(b, pos + 2, 2)), int(BigEndian(b, pos, 2)));
        }
        const quint32 length = BigEndian(b, pos + 2, 2);
        // A length always includes its own two bytes, so a value below 2 marks a malformed
        // segment.
        if (length < 2)
            return {};
        // This skips the marker (2) plus the segment; an APP0 of length 16 at pos 2 moves pos to
        // 20.
        pos += 2 + length;
    }
    return {};
}

} // namespace

// Shrinks size into max keeping its aspect ratio, width first, then height; it never enlarges. For
// 4000×3000 into 800×800, the height becomes 3000*800/4000 = 600 and the width 800; 600 fits, so
// the result is 800×600 and it returns true. The qint64 products avoid int overflow.
bool FitInside(QSize &size, QSize max)
{
    const QSize before = size;
    if (size.width() > max.width()) {
        size.setHeight(int(qint64(size.height()) * max.width() / size.width()));
        size.setWidth(max.width());
    }
    if (size.height() > max.height()) {
        size.setWidth(int(qint64(size.width()) * max.height() / size.height()));
        size.setHeight(max.height());
    }
    return size != before;
}

// The extension is compared lowercased. GIF keeps its logical screen width and height
// little-endian at bytes 6 and 8. PNG keeps the IHDR width and height big-endian at bytes 16 and
// 20. Any other extension gives an invalid size.
QSize PictureSizeFromHeader(const QString &extension, const QByteArray &head)
{
    const QString ext = extension.toLower();
    if (ext == QStringLiteral(".jpg") || ext == QStringLiteral(".jpeg"))
        return JpegSize(head);
    if (ext == QStringLiteral(".gif")) {
        if (head.size() < 14 || !(head.startsWith("GIF87a") || head.startsWith("GIF89a")))
            return {};
        return QSize(int(LittleEndian16(head, 6)), int(LittleEndian16(head, 8)));
    }
    if (ext == QStringLiteral(".png")) {
        if (head.size() < 26 || !head.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
            return {};
        return QSize(int(BigEndian(head, 16, 4)), int(BigEndian(head, 20, 4)));
    }
    return {};
}

// The extension counts only when the last dot follows the last separator, so "a.b/file" has none.
// The size comes from the file's first kHeaderBytes bytes. When those give no valid size, the
// host's loaded picture is asked instead. A size with a zero side comes back invalid.
QSize TSessionRecord::fileSizeFromName(const QString &file) const
{
    const qsizetype dot = file.lastIndexOf(u'.');
    const qsizetype sep = std::max(file.lastIndexOf(u'\\'), file.lastIndexOf(u'/'));
    const QString ext = dot > sep ? file.mid(dot) : QString();
    QSize size;
    if (Host.ContentFileHead)
        size = PictureSizeFromHeader(ext, Host.ContentFileHead(file, kHeaderBytes));
    if (!size.isValid() && Host.LoadedPictureSize)
        size = Host.LoadedPictureSize(file);
    return size.isEmpty() ? QSize() : size;
}

// Two modes decide the picture. With cached images, the size is the SessionImageX/Y options fitted
// into maxSize, and THUMBNAIL is tried first when asked. Otherwise the original's own size is
// used, and an original that already fits is returned unchanged. Every other path asks the host
// for a thumbnail of that size, or returns empty when the file is missing or there is no thumbnail
// function.
QString TSessionRecord::GetReportImageFileName(TXMLElement *xmlE, QSize maxSize, bool usePredefinedThumbnail)
{
    if (!xmlE)
        return QString();
    // A hidden picture prints as the picture shown in its place, never as itself nor its thumbnail.
    const bool hidden = Host.PictureHidden && Host.PictureHidden(xmlE);
    auto fileOf = [&](const QString &tag) {
        QString value;
        if (hidden)
            value = Host.DisplayImage ? Host.DisplayImage(xmlE) : QString();
        else
            value = Host.IndirectAttribute ? Host.IndirectAttribute(xmlE, tag) : xmlE->GetAttribute(tag);
        if (value.isEmpty())
            return QString();
        const QString combined = CombinePath(Host.BasePath ? Host.BasePath() : QString(), value);
        return Host.ExpandPath ? Host.ExpandPath(combined) : combined;
    };
    QString file;
    QSize size;
    if (OptionOn(QStringLiteral("UseCachedImagesOnReports"))) {
        const int x = Host.OptionInteger ? Host.OptionInteger(QStringLiteral("SessionImageX")) : 0;
        const int y = Host.OptionInteger ? Host.OptionInteger(QStringLiteral("SessionImageY")) : 0;
        size = QSize(x, y);
        // The result is ignored here: cached mode always goes through a thumbnail, even when
        // nothing was shrunk.
        FitInside(size, maxSize);
        if (usePredefinedThumbnail)
            file = fileOf(QStringLiteral("THUMBNAIL"));
        if (file.isEmpty())
            file = fileOf(QStringLiteral("FILENAME"));
    } else {
        file = fileOf(QStringLiteral("FILENAME"));
        size = fileSizeFromName(file);
        // An unknown size (−1×−1) never exceeds a positive maxSize, so it also returns the file
        // unscaled.
        if (!FitInside(size, maxSize))
            return file;
    }
    if (!Host.ContentFileExists || !Host.ContentFileExists(file) || !Host.ThumbnailFile)
        return QString();
    return Host.ThumbnailFile(file, size);
}

// Looks backward from the clamped index for the nearest START marker, then copies children forward
// until an END marker or the last child. Children [START, a, END, START, b] with startIndex 4
// start at 3 and copy START and b; the tentative end session is then appended. The children are
// cloned, so the record is untouched; a record with no children gives nullptr.
std::unique_ptr<TXMLElement> TSessionRecord::ReportRange(int startIndex)
{
    const int count = ChildCount();
    if (count == 0)
        return nullptr;
    // Clamping turns -1 (selected row 0) into 0.
    int start = std::clamp(startIndex, 0, count - 1);
    bool foundStart = false;
    for (int i = start; i >= 0; --i) {
        const TXMLElement *e = Child(i);
        if (AsciiEqualText(e->Name(), u"SESSIONMARKER") && AsciiEqualText(e->GetAttribute(QStringLiteral("MARKTYPE")), u"START")) {
            start = i;
            foundStart = true;
            break;
        }
    }
    // Without a START marker, the range opens at the first child and gets no tentative end, even
    // when no END follows.
    if (!foundStart)
        start = 0;
    auto range = std::make_unique<TXMLElement>(QStringLiteral("SESSION"));
    bool ended = false;
    for (int i = start; i < count && !ended; ++i) {
        const TXMLElement *e = Child(i);
        range->AddElement(e->Clone());
        ended = AsciiEqualText(e->Name(), u"SESSIONMARKER") && AsciiEqualText(e->GetAttribute(QStringLiteral("MARKTYPE")), u"END");
    }
    if (foundStart && !ended)
        range->AddElement(GetTentativeEndSession()->Clone());
    return range;
}

void TSessionRecord::aSessionReportExecute()
{
    const int page = Host.CurrentPage ? Host.CurrentPage() : -1;
    // Pages 5 and 6 report from the row before sessionSelectedRow; every other page starts from
    // the last child.
    const int start = (page == 5 || page == 6) ? sessionSelectedRow - 1 : ChildCount() - 1;
    std::unique_ptr<TXMLElement> range = ReportRange(start);
    if (!range)
        return;
    auto reg = [&](const QString &name) { return Host.RegString ? Host.RegString(name) : QString(); };
    TSessionReportRequest request;
    request.session = range.get();
    request.config = Host.SessionConfig ? Host.SessionConfig() : nullptr;
    // A hidden picture takes its masked value unless MaskedAttribute returns a null string; an
    // empty but non-null value is still used.
    request.LookupFunction = [this](TXMLElement *xml, const QString &tag) {
        // A hidden picture is named as its masked entry is, whatever its catalogue element says.
        if (Host.PictureHidden && Host.PictureHidden(xml))
            if (const QString masked = MaskedAttribute(tag); !masked.isNull())
                return masked;
        return Host.IndirectAttribute ? Host.IndirectAttribute(xml, tag) : QString();
    };
    request.LookupNotes = [this](TXMLElement *xml, const QString &tag) { return NotesFromXML(xml, tag, true); };
    request.LookupImage = [this](TXMLElement *xml, QSize maxSize, bool predefined) {
        return GetReportImageFileName(xml, maxSize, predefined);
    };
    request.PDFContact = reg(QStringLiteral("PDFContact"));
    request.EmailContact = reg(QStringLiteral("EmailContact"));
    request.SameContact = Host.RegTruth && Host.RegTruth(QStringLiteral("SameContact"));
    request.debug = Host.DebugMode && Host.DebugMode() > 0;
    const QString base = Host.BasePath ? Host.BasePath() : QString();
    request.baseFolder = Host.ExpandPath ? Host.ExpandPath(base) : base;
    const QString overrideFolder = Host.OverrideSessionReportFolder ? Host.OverrideSessionReportFolder() : QString();
    request.reportFolder = !overrideFolder.isEmpty() ? overrideFolder : reg(QStringLiteral("SaveDir"));
    request.dateFormat = Option(QStringLiteral("DateFormat"));
    request.timeFormat = Option(QStringLiteral("TimeFormat"));
    if (Host.ReportForm)
        Host.ReportForm(request);
    else
        TfPlendo::Seam(QStringLiteral("SessionReportForm"));
    for (const auto &[name, value] : {std::pair{QStringLiteral("PDFContact"), request.PDFContact},
                                      std::pair{QStringLiteral("EmailContact"), request.EmailContact},
                                      std::pair{QStringLiteral("SaveDir"), request.reportFolder}}) {
        // A value equal to the registry default deletes the key instead of storing it, so the key
        // stays absent while the value matches.
        if (Host.RegDefault && value == Host.RegDefault(name)) {
            if (Host.RegDelete)
                Host.RegDelete(name);
        } else if (Host.RegSetString) {
            Host.RegSetString(name, value);
        }
    }
    if (Host.RegSetTruth)
        Host.RegSetTruth(QStringLiteral("SameContact"), request.SameContact);
    if (Host.PreviewVisible && Host.PreviewVisible() && Host.RefreshSessionPreview)
        Host.RefreshSessionPreview(Host.LastSessionPreview ? Host.LastSessionPreview() : nullptr, false);
}
