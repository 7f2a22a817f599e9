/*
 * Converts colours between stored text, packed RGB and QColor. A TColor keeps red in its low byte,
 * then green, then blue. A value whose top byte equals clSystemColor names a system colour by its
 * low byte, and that colour is looked up in the application palette at each conversion. clNone and
 * clDefault convert to black. As text, a colour is written by its name from kNames when it has
 * one, and as "$" with hexadecimal digits otherwise.
 */
#include "Colors.h"

#include <array>

#include <QGuiApplication>
#include <QPalette>

namespace {

struct NamedColor {
    TColor value;
    const char *name;
};

// The fixed names of the stored colour texts; the first name of a value is the one written.
constexpr std::array<NamedColor, 52> kNames{{
    {clBlack, "clBlack"}, {clMaroon, "clMaroon"}, {clGreen, "clGreen"}, {clOlive, "clOlive"},
    {clNavy, "clNavy"}, {clPurple, "clPurple"}, {clTeal, "clTeal"}, {clGray, "clGray"},
    {clSilver, "clSilver"}, {clRed, "clRed"}, {clLime, "clLime"}, {clYellow, "clYellow"},
    {clBlue, "clBlue"}, {clFuchsia, "clFuchsia"}, {clAqua, "clAqua"}, {clWhite, "clWhite"},
    {0xC0DCC0u, "clMoneyGreen"}, {0xF0CAA6u, "clSkyBlue"}, {0xF0FBFFu, "clCream"},
    {0xA4A0A0u, "clMedGray"},
    {clSystemColor | 0, "clScrollBar"}, {clSystemColor | 1, "clBackground"},
    {clSystemColor | 2, "clActiveCaption"}, {clSystemColor | 3, "clInactiveCaption"},
    {clSystemColor | 4, "clMenu"}, {clSystemColor | 5, "clWindow"},
    {clSystemColor | 6, "clWindowFrame"}, {clSystemColor | 7, "clMenuText"},
    {clSystemColor | 8, "clWindowText"}, {clSystemColor | 9, "clCaptionText"},
    {clSystemColor | 10, "clActiveBorder"}, {clSystemColor | 11, "clInactiveBorder"},
    {clSystemColor | 12, "clAppWorkSpace"}, {clSystemColor | 13, "clHighlight"},
    {clSystemColor | 14, "clHighlightText"}, {clSystemColor | 15, "clBtnFace"},
    {clSystemColor | 16, "clBtnShadow"}, {clSystemColor | 17, "clGrayText"},
    {clSystemColor | 18, "clBtnText"}, {clSystemColor | 19, "clInactiveCaptionText"},
    {clSystemColor | 20, "clBtnHighlight"}, {clSystemColor | 21, "cl3DDkShadow"},
    {clSystemColor | 22, "cl3DLight"}, {clSystemColor | 23, "clInfoText"},
    {clSystemColor | 24, "clInfoBk"}, {clSystemColor | 26, "clHotLight"},
    {clSystemColor | 27, "clGradientActiveCaption"},
    {clSystemColor | 28, "clGradientInactiveCaption"}, {clSystemColor | 29, "clMenuHighlight"},
    {clSystemColor | 30, "clMenuBar"}, {clNone, "clNone"}, {clDefault, "clDefault"},
}};

// Maps a system colour index to a role of the current application palette; an index without a
// case, such as 25 or any index above 30, falls back to the active Window colour.
QRgb SystemRgb(unsigned index)
{
    const QPalette pal = QGuiApplication::palette();
    auto c = [&](QPalette::ColorGroup g, QPalette::ColorRole r) { return pal.color(g, r).rgb(); };
    using P = QPalette;
    switch (index) {
    case 0: case 15: case 4: case 30: case 11: case 10: return c(P::Active, P::Button);
    case 1: case 12: return c(P::Active, P::Dark);
    case 2: case 27: case 13: case 29: return c(P::Active, P::Highlight);
    case 3: case 28: return c(P::Inactive, P::Highlight);
    case 5: return c(P::Active, P::Base);
    case 6: case 21: return c(P::Active, P::Shadow);
    case 7: case 8: return c(P::Active, P::Text);
    case 9: case 14: return c(P::Active, P::HighlightedText);
    case 16: return c(P::Active, P::Dark);
    case 17: return c(P::Disabled, P::Text);
    case 18: return c(P::Active, P::ButtonText);
    case 19: return c(P::Inactive, P::HighlightedText);
    case 20: return c(P::Active, P::Light);
    case 22: return c(P::Active, P::Midlight);
    case 23: return c(P::Active, P::ToolTipText);
    case 24: return c(P::Active, P::ToolTipBase);
    case 26: return c(P::Active, P::Link);
    default: return c(P::Active, P::Window);
    }
}

} // namespace

QString ColorToString(TColor color)
{
    for (const auto &n : kNames)
        if (n.value == color)
            return QString::fromLatin1(n.name);
    // A value without a name is written as "$" and eight uppercase hex digits, so 0x0080FF gives
    // "$000080FF".
    return QStringLiteral("$%1").arg(color, 8, 16, QLatin1Char('0')).toUpper();
}

bool StringToColor(const QString &text, TColor &color)
{
    const QString t = text.trimmed();
    for (const auto &n : kNames)
        if (t.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            color = n.value;
            return true;
        }
    bool ok = false;
    qulonglong v = 0;
    if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toULongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toULongLong(&ok, 16);
    else {
        // Signed decimal text is how negative (system) colours appear in older files.
        const qlonglong s = t.toLongLong(&ok, 10);
        // A negative number keeps its 32-bit two's-complement bits, so -1 becomes 0xFFFFFFFF;
        // anything below -0x80000000 does not fit in 32 bits and fails.
        if (ok && s < 0) {
            if (s < -0x80000000LL)
                return false;
            v = static_cast<qulonglong>(s) & 0xFFFFFFFFull;
        } else
            v = static_cast<qulonglong>(s);
    }
    // Text that does not parse, and any hex or positive value above 32 bits, returns false and
    // leaves color unchanged.
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    color = static_cast<TColor>(v);
    return true;
}

TColor ColorToRGB(TColor color)
{
    // A system colour is read from the palette on every call, so the RGB follows the palette in
    // use at that moment.
    if ((color & 0xFF000000u) == clSystemColor)
        return FromQColor(QColor(SystemRgb(color & 0xFFu)));
    if (color == clNone || color == clDefault)
        return clBlack;
    // Any other value keeps its low three bytes and loses its top byte.
    return color & 0xFFFFFFu;
}

QColor ToQColor(TColor color)
{
    const TColor c = ColorToRGB(color);
    // Red comes from the low byte, so 0x0080FF gives QColor(255, 128, 0).
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

TColor FromQColor(const QColor &color)
{
    const QRgb rgb = color.rgb();
    // Packs the bytes the opposite way and drops alpha, so QColor(255, 128, 0) gives 0x0080FF.
    return TColor(qRed(rgb)) | (TColor(qGreen(rgb)) << 8) | (TColor(qBlue(rgb)) << 16);
}
