/*
 * Places a container's visible children by their dock, which each widget keeps in its "Align"
 * property, and lets a splitter bar resize a docked pane by dragging. setGeometry takes strips out
 * of the layout rectangle for the top, bottom, left and right children in that order and gives
 * what is left to the client children. SetWidgetAlign and the splitter's drag both end in
 * RealignChildren, which acts only when the container's layout is a TAlignLayout. The layout
 * deletes the items it still holds when it is destroyed; one handed out by takeAt is no longer its
 * own.
 */
#include "AlignLayout.h"

#include <algorithm>

#include <QMouseEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr char kAlignProperty[] = "Align";
}

TAlign WidgetAlign(const QWidget *w)
{
    // A widget that was never docked has no "Align" property, and an invalid variant converts to
    // 0, which is alNone.
    return w ? TAlign(w->property(kAlignProperty).toInt()) : alNone;
}

void SetWidgetAlign(QWidget *w, TAlign align)
{
    if (!w)
        return;
    w->setProperty(kAlignProperty, int(align));
    // The new dock takes effect at once because the parent places all its children again.
    RealignChildren(w->parentWidget());
}

void RealignChildren(QWidget *container)
{
    // The cast gives null for any other kind of layout or for a null container, and then nothing
    // is placed.
    if (auto *layout = dynamic_cast<TAlignLayout *>(container ? container->layout() : nullptr))
        layout->Realign();
}

TAlignLayout::TAlignLayout(QWidget *parent) : QLayout(parent)
{
    // With no margins and no spacing, the docked strips touch each other and the container's
    // edges.
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

TAlignLayout::~TAlignLayout()
{
    for (QLayoutItem *item : fItems)
        delete item;
}

void TAlignLayout::addWidget(QWidget *w, TAlign align)
{
    // The property is set before QLayout::addWidget calls addItem, so addItem finds it valid and
    // keeps the dock given here.
    w->setProperty(kAlignProperty, int(align));
    QLayout::addWidget(w);
}

void TAlignLayout::addItem(QLayoutItem *item)
{
    // A widget added without a dock, for example through QLayout::addWidget, becomes client; one
    // that already has the property keeps it.
    if (QWidget *w = item->widget(); w && !w->property(kAlignProperty).isValid())
        w->setProperty(kAlignProperty, int(alClient));
    fItems.push_back(item);
}

QLayoutItem *TAlignLayout::itemAt(int index) const
{
    return index >= 0 && index < int(fItems.size()) ? fItems[size_t(index)] : nullptr;
}

QLayoutItem *TAlignLayout::takeAt(int index)
{
    if (index < 0 || index >= int(fItems.size()))
        return nullptr;
    // The item leaves the list without being deleted, so the caller owns it from now on.
    QLayoutItem *item = fItems[size_t(index)];
    fItems.erase(fItems.begin() + index);
    return item;
}

int TAlignLayout::count() const { return int(fItems.size()); }
QSize TAlignLayout::sizeHint() const { return QSize(200, 200); }
QSize TAlignLayout::minimumSize() const { return QSize(0, 0); }

void TAlignLayout::Realign()
{
    // The contents rectangle keeps the container's frame and margins free of children.
    if (QWidget *w = parentWidget())
        setGeometry(w->contentsRect());
}

void TAlignLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    // room is the part not yet taken; each docked pass below narrows it.
    QRect room = rect;
    std::vector<QWidget *> widgets;
    for (QLayoutItem *item : fItems)
        if (QWidget *w = item->widget(); w && !w->isHidden())
            widgets.push_back(w);
    // Example: two top-docked children at y 50 and y 0; the one at y 0 gets the first strip and
    // the other goes under it.
    const auto docked = [&](TAlign align) {
        std::vector<QWidget *> list;
        for (QWidget *w : widgets)
            if (WidgetAlign(w) == align)
                list.push_back(w);
        // The one nearest its edge first; ties keep the order of addition.
        std::stable_sort(list.begin(), list.end(), [align](QWidget *a, QWidget *b) {
            switch (align) {
            case alTop: return a->y() < b->y();
            case alBottom: return a->geometry().bottom() > b->geometry().bottom();
            case alLeft: return a->x() < b->x();
            case alRight: return a->geometry().right() > b->geometry().right();
            default: return false;
            }
        });
        return list;
    };
    for (QWidget *w : docked(alTop)) {
        // A child keeps its current height unless that is below its minimum: height 20 with
        // minimum 30 takes a strip of 30.
        const int h = std::max(w->height(), w->minimumHeight());
        w->setGeometry(room.left(), room.top(), room.width(), h);
        room.setTop(room.top() + h);
    }
    for (QWidget *w : docked(alBottom)) {
        const int h = std::max(w->height(), w->minimumHeight());
        // QRect's bottom is inclusive: room 0 to 199 with h 30 puts the child at y 170 and leaves
        // the room 0 to 169.
        w->setGeometry(room.left(), room.bottom() + 1 - h, room.width(), h);
        room.setBottom(room.bottom() - h);
    }
    // Left and right come after top and bottom, so side panes span only the height between the
    // strips.
    for (QWidget *w : docked(alLeft)) {
        const int wd = std::max(w->width(), w->minimumWidth());
        w->setGeometry(room.left(), room.top(), wd, room.height());
        room.setLeft(room.left() + wd);
    }
    for (QWidget *w : docked(alRight)) {
        const int wd = std::max(w->width(), w->minimumWidth());
        w->setGeometry(room.right() + 1 - wd, room.top(), wd, room.height());
        room.setRight(room.right() - wd);
    }
    // Docked children keep their size even when the room is too small; the client gets what is left.
    room.setWidth(std::max(0, room.width()));
    room.setHeight(std::max(0, room.height()));
    for (QWidget *w : docked(alClient))
        w->setGeometry(room);
}

TPaneSplitter::TPaneSplitter(QWidget *parent) : QWidget(parent) {}

void TPaneSplitter::mousePressEvent(QMouseEvent *e)
{
    // The drag is measured from this press point and the pane's size at that moment, not step by
    // step.
    fPress = e->globalPosition().toPoint();
    if (Pane) {
        const TAlign a = WidgetAlign(Pane);
        fStartSize = a == alLeft || a == alRight ? Pane->width() : Pane->height();
    }
}

void TPaneSplitter::mouseMoveEvent(QMouseEvent *e)
{
    if (!Pane || !(e->buttons() & Qt::LeftButton))
        return;
    const QPoint d = e->globalPosition().toPoint() - fPress;
    const TAlign a = WidgetAlign(Pane);
    // Growing means moving away from the pane's edge: a right-docked pane 200 wide dragged 50
    // pixels left gets d.x = -50, delta 50 and size 250.
    const int delta = a == alTop ? d.y() : a == alBottom ? -d.y() : a == alLeft ? d.x() : a == alRight ? -d.x() : 0;
    // Example: start size 40 with MinSize 30 and a drag of -30 gives 30, not 10.
    const int size = std::max(MinSize, fStartSize + delta);
    if (a == alLeft || a == alRight)
        Pane->resize(size, Pane->height());
    else
        Pane->resize(Pane->width(), size);
    // resize only sets the size; placing the children again moves the pane and gives the client
    // the new remainder.
    RealignChildren(parentWidget());
}

void TPaneSplitter::mouseReleaseEvent(QMouseEvent *)
{
    // Moved is called on every release, even when the mouse did not move after the press.
    if (Moved)
        Moved();
}

void TPaneSplitter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QString title = property("Title").toString();
    // Without a "Title" property the bar is a plain mid-coloured strip; with the property set but
    // empty it is dark with no text.
    if (!property("Title").isValid()) {
        p.fillRect(rect(), palette().color(QPalette::Mid));
        return;
    }
    p.fillRect(rect(), QColor(0x4C, 0x53, 0x59));
    if (title.isEmpty())
        return;
    const QFont font = property("TitleFont").value<QFont>();
    p.setFont(font);
    p.setPen(Qt::white);
    const QFontMetrics metrics(font);
    // The title's top lies the font's em height and 5 pixels above the bottom edge.
    const int top = height() - QFontInfo(font).pixelSize() - 5;
    // The text starts 4 pixels from the left edge and gets one line's height.
    p.drawText(QRect(4, top, width() - 4, metrics.height()), Qt::AlignLeft | Qt::AlignTop, title);
}
