// Reading report templates (the format is described in ReportEngine.h).
#include <cmath>
#include <stdexcept>

#include "ReportEngine.h"

#include "foundation/AsciiCase.h"
#include "foundation/Colors.h"
#include "foundation/XML.h"

namespace {

// Every tag test in the reader goes through here, so tag names match whatever their ASCII letter
// case is: "page", "PAGE" and "Page" are all the same tag.
bool is(const TXMLElement *e, const char *tag)
{
    return AsciiEqualText(e->Name(), QString::fromLatin1(tag));
}

// Sizes and places in millimetres: ten metres either way holds any paper; "nan", "inf" and the
// like are refused with the design.
constexpr double kLargestMm = 10000;
// The least height a page must keep for the report's bands between its header and footer.
constexpr double kSmallestRoomMm = 5;

double number(const TXMLElement *e, const char *name, double fallback)
{
    const QString text = e->GetAttribute(QString::fromLatin1(name)).trimmed();
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok)
        return fallback;
    if (!std::isfinite(v) || std::abs(v) > kLargestMm)
        throw std::runtime_error(QStringLiteral("%1 \"%2\": %3 \"%4\" is not a size in millimetres up to %5")
                                     .arg(e->Name(), e->GetAttribute(QStringLiteral("Name")), QLatin1String(name), text)
                                     .arg(kLargestMm)
                                     .toStdString());
    return v;
}

// An empty or missing attribute gives the fallback. Otherwise only "1" or "true" (in any letter
// case) count as true, so "yes", "on" or "0" all read as false.
bool flag(const TXMLElement *e, const char *name, bool fallback)
{
    const QString text = e->GetAttribute(QString::fromLatin1(name)).trimmed();
    if (text.isEmpty())
        return fallback;
    return text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Text that is missing or that StringToColor cannot read keeps the fallback. clNone becomes
// transparent, so "no colour" paints nothing instead of turning into some visible colour.
QColor colour(const TXMLElement *e, const char *name, const QColor &fallback)
{
    const QString text = e->GetAttribute(QString::fromLatin1(name)).trimmed();
    TColor c = 0;
    if (text.isEmpty() || !StringToColor(text, c))
        return fallback;
    if (c == clNone)
        return Qt::transparent;
    return ToQColor(c);
}

// The caller must set o.Kind first: a picture's File fallback and the default of Stretch both
// depend on it. For a picture, a non-empty Text wins over File.
void readObject(const TXMLElement *e, TReportObject &o)
{
    o.Name = e->GetAttribute(QStringLiteral("Name"));
    o.Bounds = QRectF(number(e, "Left", 0), number(e, "Top", 0), number(e, "Width", 0), number(e, "Height", 0));
    o.Text = e->GetAttribute(QStringLiteral("Text"));
    if (o.Text.isEmpty() && o.Kind == TReportObjectKind::Picture)
        o.Text = e->GetAttribute(QStringLiteral("File"));
    o.DataField = e->GetAttribute(QStringLiteral("DataField"));
    const QString font = e->GetAttribute(QStringLiteral("Font"));
    if (!font.isEmpty())
        o.FontName = font;
    o.FontSize = number(e, "FontSize", o.FontSize);
    o.Bold = flag(e, "Bold", false);
    o.Italic = flag(e, "Italic", false);
    o.FontColor = colour(e, "FontColor", o.FontColor);
    // Only "Center" and "Right" (in any letter case) change the alignment; any other value, or
    // none, keeps the object's default, left.
    const QString align = e->GetAttribute(QStringLiteral("Align"));
    if (align.compare(QLatin1String("Center"), Qt::CaseInsensitive) == 0)
        o.Align = Qt::AlignHCenter;
    else if (align.compare(QLatin1String("Right"), Qt::CaseInsensitive) == 0)
        o.Align = Qt::AlignRight;
    o.WordWrap = flag(e, "WordWrap", true);
    // Rich text stretches unless Stretch="0" says otherwise; memos and the other kinds stretch
    // only when asked.
    o.Stretch = flag(e, "Stretch", o.Kind == TReportObjectKind::Rich);
    o.Center = flag(e, "Center", false);
    o.Fill = colour(e, "Fill", o.Fill);
    o.Frame = flag(e, "Frame", true);
    o.FrameColor = colour(e, "FrameColor", o.FrameColor);
}

// Matches the Kind text against the five band names, ignoring ASCII case. On false, kind is left
// untouched and the caller skips the band together with its objects.
bool bandKind(const QString &text, TReportBandKind &kind)
{
    static const std::pair<const char *, TReportBandKind> kinds[] = {
        {"ReportTitle", TReportBandKind::ReportTitle},   {"PageHeader", TReportBandKind::PageHeader},
        {"MasterData", TReportBandKind::MasterData},     {"ReportSummary", TReportBandKind::ReportSummary},
        {"PageFooter", TReportBandKind::PageFooter},
    };
    for (const auto &[name, k] : kinds)
        if (AsciiEqualText(text, QString::fromLatin1(name))) {
            kind = k;
            return true;
        }
    return false;
}

} // namespace

// Reads in one pass. A parse error becomes a runtime_error, and then the Report element's pages
// are read with their bands and objects. Unknown elements at any level only add a warning, and
// reading goes on. Any throw, whether from a bad number, a page without room or no page at all,
// drops the partial design, so the caller never receives half a design.
TReportDesign ReadReportDesign(const QByteArray &bytes, QStringList &warnings)
{
    TXML xml;
    try {
        xml.XMLFromBytes(bytes);
    } catch (const EXMLError &e) {
        throw std::runtime_error(("The template does not parse: " + e.message()).toStdString());
    }
    TXMLElement *root = xml.GetFirstElementByName(QStringLiteral("Report"));
    if (!root)
        throw std::runtime_error("The template has no Report element");
    TReportDesign design;
    auto skip = [&](const TXMLElement *e, const QString &where) {
        warnings << QStringLiteral("Report template: unknown element \"%1\" in %2 skipped").arg(e->Name(), where);
    };
    for (const TXMLElement *pe : root->Elements()) {
        if (!is(pe, "Page")) {
            skip(pe, QStringLiteral("Report"));
            continue;
        }
        TReportPage page;
        page.Name = pe->GetAttribute(QStringLiteral("Name"));
        page.PaperWidth = number(pe, "Width", page.PaperWidth);
        page.PaperHeight = number(pe, "Height", page.PaperHeight);
        page.MarginLeft = number(pe, "MarginLeft", page.MarginLeft);
        page.MarginTop = number(pe, "MarginTop", page.MarginTop);
        page.MarginRight = number(pe, "MarginRight", page.MarginRight);
        page.MarginBottom = number(pe, "MarginBottom", page.MarginBottom);
        // The content area must be positive both ways. For example, Width="20" with 10 mm left and
        // right margins leaves 0 mm, and the read fails.
        if (page.PaperWidth - page.MarginLeft - page.MarginRight <= 0 ||
            page.PaperHeight - page.MarginTop - page.MarginBottom <= 0)
            throw std::runtime_error(QStringLiteral("Page \"%1\" has no room inside its margins")
                                         .arg(page.Name).toStdString());
        for (const TXMLElement *be : pe->Elements()) {
            // A Band element whose Kind is missing or unknown is skipped like an unknown tag.
            TReportBand band;
            if (!is(be, "Band") || !bandKind(be->GetAttribute(QStringLiteral("Kind")), band.Kind)) {
                skip(be, QStringLiteral("Page ") + page.Name);
                continue;
            }
            band.Name = be->GetAttribute(QStringLiteral("Name"));
            // A negative height is clamped to 0 rather than refused.
            band.Height = std::max(0.0, number(be, "Height", 0));
            band.DataSet = be->GetAttribute(QStringLiteral("DataSet"));
            band.KeepTogether = flag(be, "KeepTogether", true);
            band.AllowSplit = flag(be, "AllowSplit", true);
            for (const TXMLElement *oe : be->Elements()) {
                TReportObject o;
                if (is(oe, "Memo"))
                    o.Kind = TReportObjectKind::Memo;
                else if (is(oe, "Picture"))
                    o.Kind = TReportObjectKind::Picture;
                else if (is(oe, "Rich"))
                    o.Kind = TReportObjectKind::Rich;
                else if (is(oe, "Shape"))
                    o.Kind = TReportObjectKind::Shape;
                else {
                    skip(oe, QStringLiteral("Band ") + band.Name);
                    continue;
                }
                readObject(oe, o);
                band.Objects.push_back(o);
            }
            page.Bands.push_back(std::move(band));
        }
        // The page header and footer stand on every page: what they leave is all a page can hold.
        const TReportBand *header = page.FindBand(TReportBandKind::PageHeader);
        const TReportBand *footer = page.FindBand(TReportBandKind::PageFooter);
        // With the built-in design, the page holds 279 − 10 − 10 − 10 (header) − 9 (footer) = 240
        // mm. A page left with under 5 mm fails the read.
        const double room = page.PaperHeight - page.MarginTop - page.MarginBottom - (header ? header->Height : 0) -
                            (footer ? footer->Height : 0);
        if (room < kSmallestRoomMm)
            throw std::runtime_error(QStringLiteral("Page \"%1\": its page header and footer leave no room for the content")
                                         .arg(page.Name)
                                         .toStdString());
        design.Pages.push_back(std::move(page));
    }
    // This is also reached when every child of Report was skipped.
    if (design.Pages.empty())
        throw std::runtime_error("The template has no page");
    return design;
}
