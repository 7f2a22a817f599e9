/*
 * Draws label text in one of three ways. With VCompress at 0, QLabel draws the text when it fits
 * or a pixmap is set. With VCompress at 0 and text that overflows, the label draws the lines from
 * EndEllipsisLines, cut with an ellipsis. With VCompress set, the label draws the lines from
 * CompressedLines, each pulled up by VCompress pixels. paintEvent picks the path, DrawText paints
 * the chosen lines, and PaintTo uses the same DrawText to render onto another painter.
 * FitTextLines serves the word-wrapped ellipsis case, and TElidingLabel is a separate one-line
 * label that elides at its width.
 */
#include "QuilLabel.h"

#include <algorithm>

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTextBoundaryFinder>
#include <QTextLayout>

namespace {
// The characters after which CompressedLines may end a line. The break falls after the character,
// so "ab-cd" splits as "ab-" and "cd", and a blank stays at the end of the first line.
bool IsBreakAfter(QChar c)
{
    switch (c.unicode()) {
    case ' ': case '!': case ')': case ',': case '-': case '.': case '?': case ']':
        return true;
    default:
        return false;
    }
}
} // namespace

// Its own drawing shows the text as it stands: the plain format keeps QLabel's from reading markup
// into names that come from outside (presentations, catalogues, folders).
TQuilLabel::TQuilLabel(QWidget *parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

TQuilLabel::TQuilLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}

// sizeHint measures the compressed lines whenever VCompress is not 0, so a change here must tell
// the layout to ask for the size again.
void TQuilLabel::SetVCompress(int value)
{
    fVCompress = value;
    updateGeometry();
    update();
}

// With autoFillBackground off, the parent shows through when QLabel paints. PaintTo checks
// fTransparent itself, because it never goes through the widget's own background fill.
void TQuilLabel::SetTransparent(bool value)
{
    fTransparent = value;
    setAutoFillBackground(!value);
    update();
}

// The Window role is what autoFillBackground paints. PaintTo fills with fColor directly instead.
void TQuilLabel::SetColor(TColor value)
{
    fColor = value;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ToQColor(value));
    setPalette(pal);
    update();
}

// Each pass takes the text up to the next CR or LF, counts the whole characters whose prefix fits
// width, then looks back for a break character. For example, with "Hello world" and only "Hello
// wo" fitting, fit is 8 and the scan back finds the blank at 5, so the piece is "Hello " and
// "world" starts the next line.
QList<TQuilLabel::TLine> TQuilLabel::CompressedLines(int width, QSize *measured) const
{
    const QFontMetrics fm(font());
    QList<TLine> lines;
    QString rest = text();
    // The first line is pulled up as well. With a font height of 16 and VCompress 3, the lines sit
    // at y -3, 10 and 23.
    int y = -fVCompress;
    int widest = 0;
    while (!rest.isEmpty()) {
        int end = 0;
        while (end < rest.size() && rest[end] != QLatin1Char('\r') && rest[end] != QLatin1Char('\n'))
            ++end;
        const QString line = rest.left(end);
        // Lines break only between characters as the reader sees them (an emoji, a letter
        // with its combining marks), never inside one.
        QList<int> bounds;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
        // Each boundary is the end of a character as the reader sees it, so "ab" gives 1 and 2.
        // The loop stops when toNextBoundary returns -1 at the end.
        for (qsizetype b = finder.toNextBoundary(); b > 0; b = finder.toNextBoundary())
            bounds.append(int(b));
        qsizetype fitting = 0;  // whole characters that fit
        while (fitting < bounds.size() && fm.horizontalAdvance(line.left(bounds[fitting])) <= width)
            ++fitting;
        // The whole line is taken when every character fits. An empty line has no boundaries and
        // gives an empty piece, which still takes up a row.
        int take = line.size();
        if (fitting < bounds.size()) {
            const int fit = fitting > 0 ? bounds[fitting - 1] : 0;
            take = fit;
            for (int i = fit - 1; i >= 0; --i)
                if (IsBreakAfter(line[i]) && bounds.contains(i + 1)) {
                    take = i + 1;
                    break;
                }
            // Not even one character fits: draw it anyway rather than loop forever.
            if (take == 0)
                take = bounds.first();
        }
        const QString piece = line.left(take);
        const int advance = fm.horizontalAdvance(piece);
        int x = 0;
        // A single character wider than width gives a negative x under right or centre alignment.
        if (alignment() & Qt::AlignRight)
            x = width - advance;
        else if (alignment() & Qt::AlignHCenter)
            x = (width - advance) / 2;
        lines.append({piece, QPoint(x, y)});
        widest = std::max(widest, advance);
        y += fm.height() - fVCompress;
        rest = rest.mid(take);
        if (rest.startsWith(QLatin1String("\r\n")))
            rest = rest.mid(2);
        else if (rest.startsWith(QLatin1Char('\r')) || rest.startsWith(QLatin1Char('\n')))
            rest = rest.mid(1);
        // trimmed also drops leading line breaks, so blank lines that follow a line break produce
        // no further rows, and blanks at the start of the next line vanish.
        rest = rest.trimmed();
    }
    // The height is the final y: the sum of the line steps minus the first line's pull-up.
    if (measured)
        *measured = QSize(widest, y);
    return lines;
}

// Line breaks become Unicode line separators, so one QTextLayout paragraph keeps them as forced
// breaks while wrapping words.
QStringList FitTextLines(const QFont &font, const QString &text, const QSize &box)
{
    const QFontMetrics fm(font);
    // A width of at least 1 keeps the layout and the elision working in a box with no width.
    const int width = std::max(1, box.width());
    QString flat = text;
    flat.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, font);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QList<QPair<int, int>> spans;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    if (spans.isEmpty())
        return {};
    // This is the number of lines the height holds, kept between 1 and the number of laid-out
    // lines. For example, a height of 40 with a line spacing of 15 shows 2 lines.
    const int shown = std::clamp(box.height() / std::max(1, fm.lineSpacing()), 1, int(spans.size()));
    QStringList lines;
    for (int i = 0; i + 1 < shown; ++i)
        lines.append(fm.elidedText(flat.mid(spans[i].first, spans[i].second).trimmed(), Qt::ElideRight, width));
    // The last shown line starts where its span starts and runs to the end of the text. Its forced
    // breaks become blanks so one elided line can hold it.
    QString rest = flat.mid(spans[shown - 1].first).trimmed();
    rest.replace(QChar::LineSeparator, QLatin1Char(' '));
    lines.append(fm.elidedText(rest, Qt::ElideRight, width));
    return lines;
}

// Returns empty, so that QLabel draws, when compressing, when there is no text or no width, for
// rich text, and when the text's bounding box at the box width fits.
QStringList TQuilLabel::EndEllipsisLines(const QSize &box) const
{
    const QString t = text();
    if (fVCompress != 0 || t.isEmpty() || box.width() <= 0 || textFormat() == Qt::RichText ||
        (textFormat() == Qt::AutoText && Qt::mightBeRichText(t)))
        return {};
    const QFontMetrics fm(font());
    const int flags = Qt::TextExpandTabs | (wordWrap() ? Qt::TextWordWrap : 0);
    // The height of 1 << 20 lets the bounding rectangle grow as tall as the text needs, so only
    // the width limits it.
    const QRect need = fm.boundingRect(QRect(0, 0, box.width(), 1 << 20), flags, t);
    if (need.width() <= box.width() && need.height() <= box.height())
        return {};
    if (!wordWrap()) {
        // Each line of its own is cut, and as many lines show as the height holds: a text of
        // several lines is never run together into its first.
        QString flat = t;
        flat.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        const QStringList all = flat.split(QLatin1Char('\n'));
        const int shown = std::clamp(box.height() / std::max(1, fm.lineSpacing()), 1, int(all.size()));
        QStringList lines;
        for (int i = 0; i < shown; ++i)
            lines.append(fm.elidedText(all[i], Qt::ElideRight, box.width()));
        // When lines are left out and the last one shown was not already cut, an ellipsis is added
        // and the line is elided again. For example, "one\ntwo\nthree" with room for two lines
        // gives "one" and "two…".
        if (shown < all.size() && !lines.last().endsWith(QChar(0x2026)))
            lines.last() = fm.elidedText(lines.last() + QChar(0x2026), Qt::ElideRight, box.width());
        return lines;
    }
    // Wrapped: every line that fits whole in the height stays; the last one that shows takes
    // the rest of the text, cut with the ellipsis.
    return FitTextLines(font(), t, box);
}

// Uses the disabled palette group when the label is disabled, so drawn text greys out like
// QLabel's.
QColor TQuilLabel::TextColor() const
{
    return palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                           QPalette::WindowText);
}

void TQuilLabel::DrawText(QPainter &painter, const QRect &rect) const
{
    painter.setFont(font());
    painter.setPen(TextColor());
    if (fVCompress == 0) {
        if (const QStringList cut = EndEllipsisLines(rect.size()); !cut.isEmpty()) {
            // Lines from the top (the text fills the height), each aligned across the width.
            const QFontMetrics fm(font());
            // Only the horizontal alignment bits are used: the ellipsis lines always start at the
            // top, one line spacing apart.
            const int h = int(alignment() & Qt::AlignHorizontal_Mask);
            for (int i = 0; i < cut.size(); ++i)
                painter.drawText(QRect(rect.left(), rect.top() + i * fm.lineSpacing(), rect.width(), fm.height()),
                                 h | Qt::AlignTop | Qt::TextSingleLine | Qt::TextExpandTabs, cut[i]);
            return;
        }
        int flags = int(alignment()) | Qt::TextExpandTabs;
        if (wordWrap())
            flags |= Qt::TextWordWrap;
        painter.drawText(rect, flags, text());
        return;
    }
    const QFontMetrics fm(font());
    QSize measured;
    const QList<TLine> lines = CompressedLines(rect.width(), &measured);
    // A text taller than the rect gives a negative dy, so bottom alignment keeps the last lines in
    // view.
    int dy = 0;
    if (alignment() & Qt::AlignVCenter)
        dy = (rect.height() - measured.height()) / 2;
    else if (alignment() & Qt::AlignBottom)
        dy = rect.height() - measured.height();
    for (const TLine &l : lines)
        painter.drawText(rect.left() + l.at.x(), rect.top() + dy + l.at.y() + fm.ascent(), l.text);
}

// Draws only the fill and the text, in the label's full rect at the painter's origin; a pixmap is
// not drawn.
void TQuilLabel::PaintTo(QPainter &painter) const
{
    if (!fTransparent)
        painter.fillRect(QRect(QPoint(0, 0), size()), ToQColor(fColor));
    DrawText(painter, QRect(QPoint(0, 0), size()));
}

void TQuilLabel::paintEvent(QPaintEvent *event)
{
    // QLabel keeps a pixmap and any text that fits. Otherwise the label draws the text itself
    // inside contentsRect, and the background comes from autoFillBackground.
    if (fVCompress == 0 && (!pixmap().isNull() || EndEllipsisLines(contentsRect().size()).isEmpty())) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    DrawText(p, contentsRect());
}

QSize TQuilLabel::sizeHint() const
{
    if (fVCompress == 0)
        return QLabel::sizeHint();
    QSize measured;
    // Before the label has a width, the 10000 width means lines break only at their line breaks.
    CompressedLines(width() > 0 ? width() : 10000, &measured);
    return measured;
}

void TQuilLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // Emitted after QLabel has handled the resize, so receivers see the new size.
    emit OnResize(this);
}

TElidingLabel::TElidingLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

QString TElidingLabel::Shown() const
{
    // The width is clamped at 0 so a contents rect with negative width still elides to nothing.
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, contentsRect().width()));
}

// A minimum width of 0 lets layouts shrink the label as far as they like; the text then ends in an
// ellipsis.
QSize TElidingLabel::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

// Draws only the elided text on one line; this label paints no background or pixmap here.
void TElidingLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, Shown());
}
