/*
 * Reads the option definitions out of the program's resources and builds a never-shown form of
 * illustrations, each painted in code rather than loaded from files. The form's constructor makes
 * one TOptionPicture per illustration, named, with a fixed size and a pixmap from one of the
 * drawing helpers. It then places them in wrapping rows inside fpOptionImages. The helpers share
 * the file's palette constants and the TextBars and Triangle shapes. convert rewrites a numeric
 * InfoLocation value into the name of a side.
 */
#include "PlendoOptions.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "QuilOptionsDlg.h"


// Resources of a static library are registered by hand.
static void InitOptionResources()
{
    // Registering the library's compiled-in resources must come before the ":/options" path is
    // opened, or the file would not be found.
    Q_INIT_RESOURCE(PlendoOptions);
}

const QString &OptionDefinitionsText()
{
    // The lambda runs only on the first call, since a function-local static is initialised once.
    // The resources are registered and the file read a single time, and every later call returns a
    // reference to the same string.
    static const QString text = [] {
        InitOptionResources();
        QFile file(QStringLiteral(":/options/OptionDefinitions.xml"));
        // A definitions file that cannot be opened ends the program here instead of yielding an
        // empty text.
        if (!file.open(QIODevice::ReadOnly))
            qFatal("The option definitions are missing from the program's resources");
        return QString::fromUtf8(file.readAll());
    }();
    return text;
}

namespace {

const QColor kFrame(0x40, 0x40, 0x40);
const QColor kTitleBar(0x20, 0x38, 0x64);
const QColor kPane(0xa1, 0xc6, 0xe7);
const QColor kPaper(0xda, 0xe3, 0xeb);
const QColor kAccent(0xd0, 0x60, 0x20);

QPixmap Blank(QSize size)
{
    QPixmap pm(size);
    pm.fill(Qt::white);
    return pm;
}

void TextBars(QPainter &p, QRectF area, int lines, QColor colour)
{
    // Each bar is 5 px high with a 4 px gap, so bar i starts 9i below the top. The last bar is 60%
    // of the width and the others 90%, all centred: in a 100 px area a full bar starts 5 px in and
    // the last one 20 px in.
    const double h = 5, gap = 4;
    for (int i = 0; i < lines; ++i) {
        const double w = area.width() * (i == lines - 1 ? 0.6 : 0.9);
        p.fillRect(QRectF(area.left() + (area.width() - w) / 2, area.top() + i * (h + gap), w, h), colour);
    }
}

// The main window with the information pane on one side.
QPixmap DrawWindow(QSize size, Qt::Edge side)
{
    QPixmap pm = Blank(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(4, 4, size.width() - 8, size.height() - 8);
    p.fillRect(frame, kPaper);
    const QRectF title(frame.left(), frame.top(), frame.width(), 14);
    p.fillRect(title, kTitleBar);
    QRectF body(frame.left(), title.bottom(), frame.width(), frame.bottom() - title.bottom());
    // The library pane on the left edge is always there; the information pane takes its side.
    QRectF pane;
    // The pane takes 28% of the body across or 30% down. In a 275x175 picture the body is 267x153,
    // so a side pane is about 75 px wide and a top or bottom pane about 46 px high.
    const double across = body.width() * 0.28, down = body.height() * 0.3;
    // The pane is cut off the body, so the black screen drawn next fills only what remains on the
    // other side.
    switch (side) {
    case Qt::LeftEdge:
        pane = QRectF(body.left(), body.top(), across, body.height());
        body.setLeft(pane.right());
        break;
    case Qt::RightEdge:
        pane = QRectF(body.right() - across, body.top(), across, body.height());
        body.setRight(pane.left());
        break;
    case Qt::TopEdge:
        pane = QRectF(body.left(), body.top(), body.width(), down);
        body.setTop(pane.bottom());
        break;
    case Qt::BottomEdge:
        pane = QRectF(body.left(), body.bottom() - down, body.width(), down);
        body.setBottom(pane.top());
        break;
    }
    p.fillRect(pane, kPane);
    // One bar per 9 px of pane height after 12 px of padding, and never fewer than one. A side
    // pane of 153 px gets 15 bars; a top pane of about 46 px gets 3.
    TextBars(p, pane.adjusted(6, 8, -6, -4), std::max(1, int((pane.height() - 12) / 9)), kTitleBar);
    // The playing area: a screen with a play mark.
    const QRectF screen = body.adjusted(10, 8, -10, -8);
    p.fillRect(screen, Qt::black);
    const QPointF c = screen.center();
    // The play mark spans 2r in height and 1.5r in width, with r a fifth of the screen's shorter
    // side.
    const double r = std::min(screen.width(), screen.height()) / 5;
    QPainterPath play;
    play.moveTo(c.x() - r / 2, c.y() - r);
    play.lineTo(c.x() + r, c.y());
    play.lineTo(c.x() - r / 2, c.y() + r);
    play.closeSubpath();
    p.fillPath(play, Qt::white);
    // The outline is drawn last so it lies over the fills at the frame's edge.
    p.setPen(QPen(kFrame, 2));
    p.drawRect(frame);
    return pm;
}

QPainterPath Triangle(QPointF tip, double size, bool pointsRight)
{
    // The tip is the given point and the base lies size px behind it, 0.7·size above and below.
    // pointsRight puts the base to the left of the tip, so a size of 14 gives a base 19.6 px tall.
    const double dx = pointsRight ? -size : size;
    QPainterPath path;
    path.moveTo(tip);
    path.lineTo(tip.x() + dx, tip.y() - size * 0.7);
    path.lineTo(tip.x() + dx, tip.y() + size * 0.7);
    path.closeSubpath();
    return path;
}

// A strip of tiles, the user's own presentation highlighted, with Previous and Next at its ends.
QPixmap DrawNextPrevious(QSize size)
{
    QPixmap pm = Blank(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // 30 px are kept at each end for the arrows, and six tiles share the rest: 275 px gives tiles
    // about 35.8 px apart.
    const double tileW = (size.width() - 60) / 6.0, tileH = size.height() - 20;
    for (int i = 0; i < 6; ++i) {
        const QRectF tile(30 + i * tileW + 2, 10, tileW - 4, tileH);
        // Tiles 2 to 4 get the pane colour as the highlighted run.
        p.fillRect(tile, i >= 2 && i <= 4 ? kPane : kPaper);
        p.setPen(kFrame);
        p.drawRect(tile);
    }
    // Both arrows point outward, with their tips 6 px from the picture's edges.
    p.fillPath(Triangle(QPointF(6, size.height() / 2.0), 14, false), kAccent);
    p.fillPath(Triangle(QPointF(size.width() - 6, size.height() / 2.0), 14, true), kAccent);
    return pm;
}

// A speed scale with its knob.
QPixmap DrawMovieSpeed(QSize size)
{
    QPixmap pm = Blank(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double y = size.height() / 2.0;
    p.setPen(QPen(kFrame, 3));
    p.drawLine(QPointF(15, y), QPointF(size.width() - 15, y));
    p.setPen(QPen(kFrame, 1));
    for (int i = 0; i <= 8; ++i) {
        // Nine ticks divide the scale into eighths. Ticks 0, 4 and 8 reach 12 px each way, the
        // others 6.
        const double x = 15 + i * (size.width() - 30) / 8.0;
        p.drawLine(QPointF(x, y - (i % 4 == 0 ? 12 : 6)), QPointF(x, y + (i % 4 == 0 ? 12 : 6)));
    }
    p.setBrush(kAccent);
    // The knob sits on tick 5 of 8.
    p.drawEllipse(QPointF(15 + 5 * (size.width() - 30) / 8.0, y), 8, 8);
    return pm;
}

// The circular controller: a ring with its knob and the turning direction.
QPixmap DrawCircularController(QSize size)
{
    QPixmap pm = Blank(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(size.width() / 2.0, size.height() / 2.0);
    // An 18 px margin keeps the 12 px ring stroke and the arc 8 px outside it inside the picture.
    // A 130 px square gives r = 47.
    const double r = std::min(size.width(), size.height()) / 2.0 - 18;
    p.setPen(QPen(kPane, 12));
    p.drawEllipse(c, r, r);
    p.setPen(QPen(kFrame, 2));
    // Qt takes arc angles in sixteenths of a degree: this arc starts at 30° and runs 100°
    // counter-clockwise.
    p.drawArc(QRectF(c.x() - r - 8, c.y() - r - 8, 2 * (r + 8), 2 * (r + 8)), 30 * 16, 100 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(c.x(), c.y() - r), 8, 8);
    return pm;
}

// A thumbnail with two lines of title, below the picture or over its lower part.
QPixmap DrawThumbnail(QSize size, bool movie, bool overlap)
{
    QPixmap pm = Blank(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(4, 4, size.width() - 8, size.height() - 8);
    p.fillRect(tile, kPaper);
    // The title area is two 5 px bars, their 4 px gap and 8 px of padding: 22 px.
    const double textH = 2 * 5 + 4 + 8;
    // Below: the picture is shortened by the title area. Overlap: the picture keeps the whole tile
    // and the title is drawn over its lower part.
    const QRectF picture = overlap ? tile.adjusted(6, 6, -6, -6) : tile.adjusted(6, 6, -6, -6 - textH);
    if (movie) {
        p.fillRect(picture, Qt::black);
        // Film perforations and a play mark.
        for (double x = picture.left() + 4; x < picture.right() - 4; x += 10) {
            p.fillRect(QRectF(x, picture.top() + 3, 5, 4), Qt::white);
            p.fillRect(QRectF(x, picture.bottom() - 7, 5, 4), Qt::white);
        }
        // When the title overlaps, the play mark moves 8 px up to stay clear of it.
        p.fillPath(Triangle(picture.center() + QPointF(10, overlap ? -8 : 0), 18, true), Qt::white);
    } else {
        p.fillRect(picture, QColor(0x87, 0xce, 0xeb));
        QPainterPath hills;
        hills.moveTo(picture.bottomLeft());
        hills.lineTo(picture.left() + picture.width() * 0.35, picture.top() + picture.height() * 0.35);
        hills.lineTo(picture.left() + picture.width() * 0.6, picture.top() + picture.height() * 0.6);
        hills.lineTo(picture.left() + picture.width() * 0.8, picture.top() + picture.height() * 0.45);
        hills.lineTo(picture.bottomRight());
        hills.closeSubpath();
        p.fillPath(hills, QColor(0x3c, 0x7a, 0x3c));
        p.setBrush(QColor(0xff, 0xd7, 0x00));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(picture.right() - 16, picture.top() + 14), 7, 7);
    }
    const QRectF text(tile.left() + 6, tile.bottom() - textH + 2, tile.width() - 12, textH - 6);
    if (overlap) {
        // The translucent dark band (alpha 140) keeps the white bars readable over the picture.
        p.fillRect(text.adjusted(-2, -3, 2, 1), QColor(0, 0, 0, 140));
        TextBars(p, text, 2, Qt::white);
    } else {
        TextBars(p, text, 2, kFrame);
    }
    p.setPen(QPen(kFrame, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(tile);
    return pm;
}

} // namespace

// The size is fixed at construction; autoSize is kept in fAutoSize.
TOptionPicture::TOptionPicture(const QString &name, QWidget *parent, QSize size, bool autoSize)
    : QLabel(parent), fAutoSize(autoSize)
{
    setObjectName(name);
    setAlignment(Qt::AlignCenter);
    setFixedSize(size);
}

TPlendoOptions::TPlendoOptions(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PlendoOptions"));
    setWindowTitle(QStringLiteral("Plendo Options"));
    fpOptionImages = new QWidget(this);
    fpOptionImages->setObjectName(QStringLiteral("fpOptionImages"));

    const QSize windowSize(275, 175), stripSize(275, 60), circleSize(130, 130), thumbSize(130, 120);
    // Each picture is parented to fpOptionImages, so the layout loop below finds them among that
    // widget's children.
    auto make = [this](const char *name, QSize size, const QPixmap &picture, bool autoSize = true) {
        auto *image = new TOptionPicture(QString::fromLatin1(name), fpOptionImages, size, autoSize);
        image->setPixmap(picture);
        return image;
    };
    iInfoLeft = make("iInfoLeft", windowSize, DrawWindow(windowSize, Qt::LeftEdge));
    iInfoTop = make("iInfoTop", windowSize, DrawWindow(windowSize, Qt::TopEdge));
    iInfoBottom = make("iInfoBottom", windowSize, DrawWindow(windowSize, Qt::BottomEdge));
    iInfoRight = make("iInfoRight", windowSize, DrawWindow(windowSize, Qt::RightEdge));
    iNextPrevious = make("iNextPrevious", stripSize, DrawNextPrevious(stripSize));
    iMovieSpeed = make("iMovieSpeed", stripSize, DrawMovieSpeed(stripSize));
    iCircularController = make("iCircularController", circleSize, DrawCircularController(circleSize));
    // The font-size preview gets only a blank white picture, with autoSize false.
    iPreviewFontSize = make("iPreviewFontSize", QSize(172, 58), Blank(QSize(172, 58)), false);
    iImageBelow2 = make("iImageBelow2", thumbSize, DrawThumbnail(thumbSize, false, false));
    iMovieBelow2 = make("iMovieBelow2", thumbSize, DrawThumbnail(thumbSize, true, false));
    iMovieOverlap2 = make("iMovieOverlap2", thumbSize, DrawThumbnail(thumbSize, true, true));
    iImageOverlap2 = make("iImageOverlap2", thumbSize, DrawThumbnail(thumbSize, false, true));

    // Laid out in a row that wraps, like the flow panel they come from; only their names and
    // pictures matter, since the form is never shown.
    int x = 0, y = 0, rowHeight = 0;
    // Children come in the order they were made. A widget wraps to a new row when it would pass
    // 600 px, unless it starts the row. The first two window pictures sit at x 0 and 275, the
    // third wraps to y 175, and the circular controller (550 + 130 > 600) wraps to y 410.
    for (QObject *child : fpOptionImages->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (!w)
            continue;
        if (x > 0 && x + w->width() > 600) {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
        }
        w->move(x, y);
        x += w->width();
        rowHeight = std::max(rowHeight, w->height());
    }
    // The height is the last row's top plus that row's tallest widget.
    fpOptionImages->resize(600, y + rowHeight);
    resize(fpOptionImages->size());
}

// A stored index "0" to "3" becomes Left, Right, Top or Bottom in that order, so "2" becomes Top.
// Any other value, including a name already converted, is left untouched, so a repeated run
// changes nothing.
void TPlendoOptions::convert(TQuilOptionsDlg &options)
{
    static const char *const kNames[] = {"Left", "Right", "Top", "Bottom"};
    const QString value = options.GetStringValue(QStringLiteral("InfoLocation"));
    for (int i = 0; i < 4; ++i)
        if (value == QString::number(i))
            options.SetStringValue(QStringLiteral("InfoLocation"), QString::fromLatin1(kNames[i]));
}
