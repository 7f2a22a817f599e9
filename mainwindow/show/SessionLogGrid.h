#pragma once
// The owner-drawn grid of the session log: rows of given heights, columns of given widths, row 0
// fixed at the top (the header), a top row below it that scrolls, and one selected row. It draws
// nothing itself: every cell goes to DrawCell. Its vertical scroll bar works on a 128-step scale
// that UpdateScrollInfo (below) also writes, so that the thumb reads the same whoever moved it.
//
// Owner: the session log (a child of the log pane). GUI thread only.
#include <functional>
#include <vector>

#include <QAbstractScrollArea>
#include <QRect>
#include <QStringList>

class QPainter;
class TXMLElement;

class TSessionLogGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TSessionLogGrid(QWidget *parent = nullptr);

    // ---- Shape ----
    int ColCount() const { return int(fColWidths.size()); }
    void SetColCount(int n);
    int RowCount() const { return fRowCount; }
    void SetRowCount(int n);
    int ColWidth(int col) const;
    void SetColWidth(int col, int width);
    int RowHeight(int row) const { return row == 0 ? fHeaderHeight : DefaultRowHeight; }
    void SetHeaderHeight(int height);
    int DefaultRowHeight = 24;
    int GridLineWidth = 0;
    static constexpr int FixedRows = 1;
    // The width inside the frame, without the scroll bar.
    int ClientWidth() const;

    // ---- Scrolling and selection ----
    // The first row shown below the header (at least 1).
    int TopRow() const { return fTopRow; }
    void SetTopRow(int row);
    // Rows wholly shown below the header.
    int VisibleRowCount() const;
    // The selected row (the grid's current row).
    int Row() const { return fRow; }
    void SetRow(int row);

    // ---- Cells ----
    // The rectangle of a cell in viewport coordinates (empty when the cell is not shown).
    QRect CellRect(int col, int row) const;
    // The cell under a viewport point; false (and -1, -1) when there is none.
    bool MouseToCell(QPoint p, int &col, int &row) const;
    // Repaints a cell now, through DrawCell.
    void RedrawCell(int col, int row);
    void InvalidateRow(int row);

    std::function<void(QPainter &, int col, int row, const QRect &rect)> DrawCell;
    std::function<void(int col, int row)> CellClick;
    std::function<void(int col, int row)> CellDoubleClick;
    // The cell under the mouse changed (-1, -1: left the grid); pos is in global coordinates.
    std::function<void(int col, int row, QPoint globalPos)> MouseCell;
    // One notch of the wheel: +1 down, -1 up.
    std::function<void(int notches)> Wheel;
    // Resized (the columns may take the new width).
    std::function<void()> Resized;

    // The scroll bar as Windows keeps it: range, page and position.
    struct TScrollInfo {
        int min = 0;
        int max = 0;
        int page = 0;
        int pos = 0;
    };
    TScrollInfo ScrollInfo() const { return fScroll; }
    void SetScrollInfo(const TScrollInfo &info, bool setPos);

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    bool viewportEvent(QEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;

public:
    // The columns side by side with their grid lines: wider than the viewport, it scrolls sideways.
    int ColumnsWidth() const;

private:
    int MaxTopRow() const;
    // Sets the sideways scroll bar from the columns' width.
    void SyncSideways();
    // Sets the scroll bar from the top row.
    void SyncScrollBar();
    void ScrollBarMoved(int value);

    std::vector<int> fColWidths;
    int fRowCount = 1;
    int fHeaderHeight = 24;
    int fTopRow = 1;
    int fRow = 0;
    int fWheelRest = 0;
    bool fSyncing = false;
    TScrollInfo fScroll;
};

// The grid's scroll bar set from its rows, when the current row plus the rows shown is below the
// row count: page = shown × 128 div (rows − shown), range 0 .. page + 128 and, with setPos, the
// position top row × 128 div (rows − shown). Returns the position then, else 0 (nothing changes).
int UpdateScrollInfo(TSessionLogGrid *aGrid, bool setPos, QString *scrollData = nullptr);

// "☐ " + caption when the element's attribute is set (not empty), else "☑ " + caption.
void AddCheckBoxLine(const QString &caption, QStringList &list, const TXMLElement *element, const QString &attribute);
