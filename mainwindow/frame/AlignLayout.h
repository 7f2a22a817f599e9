#pragma once
// Docked placement of a container's children, as the form's panes are arranged: the top-docked
// children take strips from the top (the one highest up first), then the bottom-docked from the
// bottom, then the left- and right-docked from the sides; the client-docked fill what is left.
// A docked child keeps its height (top, bottom) or width (left, right); hidden children take no
// room. Undocked children are left where they are.
//
// Owner: the container (a QLayout). GUI thread only.
#include <functional>
#include <vector>

#include <QLayout>
#include <QPointer>
#include <QWidget>

enum TAlign { alNone = 0, alTop, alBottom, alLeft, alRight, alClient };

// The dock of a widget in its container's TAlignLayout.
TAlign WidgetAlign(const QWidget *w);
void SetWidgetAlign(QWidget *w, TAlign align);
// Places the docked children of container again (nothing when its layout is not docking).
void RealignChildren(QWidget *container);

class TAlignLayout : public QLayout {
public:
    explicit TAlignLayout(QWidget *parent);
    ~TAlignLayout() override;

    // Adds the widget docked as align (client unless given).
    void addWidget(QWidget *w, TAlign align);
    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;
    // Places the children now (a docked child's size has changed).
    void Realign();

private:
    std::vector<QLayoutItem *> fItems;
};

// The bar between a docked pane and the rest: dragging it resizes the pane. It takes its dock
// from the pane (SetInfoAlign).
class TPaneSplitter : public QWidget {
public:
    explicit TPaneSplitter(QWidget *parent);
    QPointer<QWidget> Pane;
    // The smallest size the pane may be dragged to.
    int MinSize = 30;
    // After a drag ended.
    std::function<void()> Moved;
    // With a "Title" property the bar is painted dark with the title in the "TitleFont" property.

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    QPoint fPress;
    int fStartSize = 0;
};
