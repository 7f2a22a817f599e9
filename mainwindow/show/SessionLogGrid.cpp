/*
 * Implements the owner-drawn session log grid and two free helpers. Column widths and the row
 * count give the grid's shape; the header height, top row and horizontal scroll value place each
 * cell, and CellRect and MouseToCell map between cells and viewport points. Painting hands each
 * visible cell to the DrawCell callback, and mouse, wheel and resize events go only to their
 * callbacks. The vertical bar keeps a Windows-style range, page and position on a 128-step scale:
 * SyncScrollBar writes it from the top row, ScrollBarMoved reads the top row back, and fSyncing
 * keeps the two from feeding each other.
 */
#include "SessionLogGrid.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringList>
#include <QWheelEvent>

#include "XML.h"

TSessionLogGrid::TSessionLogGrid(QWidget *parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("dgSessionLog"));
    // Sideways only when the columns are wider than the pane: a narrow pane scrolls before it
    // hides a column.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(pal);
    // Horizontal moves only repaint, because CellRect and MouseToCell read the horizontal bar's
    // value directly.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { ScrollBarMoved(value); });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { viewport()->update(); });
}

int TSessionLogGrid::ColumnsWidth() const
{
    int w = 0;
    for (int c = 0; c < ColCount(); ++c)
        w += ColWidth(c) + GridLineWidth;
    return w;
}

void TSessionLogGrid::SyncSideways()
{
    QScrollBar *bar = horizontalScrollBar();
    bar->setRange(0, std::max(0, ColumnsWidth() - viewport()->width()));
    bar->setPageStep(std::max(1, viewport()->width()));
    bar->setSingleStep(std::max(1, DefaultRowHeight));
}

void TSessionLogGrid::SetColCount(int n)
{
    // Added columns start 64 wide; shrinking drops the trailing widths.
    fColWidths.resize(size_t(std::max(0, n)), 64);
    SyncSideways();
    viewport()->update();
}

void TSessionLogGrid::SetRowCount(int n)
{
    // The header row always counts, so the count never drops below FixedRows; the selection and
    // top row are clamped to the new count.
    fRowCount = std::max(FixedRows, n);
    fRow = std::min(fRow, fRowCount - 1);
    SetTopRow(fTopRow);
    viewport()->update();
}

int TSessionLogGrid::ColWidth(int col) const
{
    return col >= 0 && col < ColCount() ? fColWidths[size_t(col)] : 0;
}

void TSessionLogGrid::SetColWidth(int col, int width)
{
    if (col < 0 || col >= ColCount() || fColWidths[size_t(col)] == width)
        return;
    fColWidths[size_t(col)] = std::max(0, width);
    SyncSideways();
    viewport()->update();
}

void TSessionLogGrid::SetHeaderHeight(int height)
{
    fHeaderHeight = std::max(1, height);
    SetTopRow(fTopRow);
    viewport()->update();
}

int TSessionLogGrid::ClientWidth() const
{
    return viewport()->width();
}

int TSessionLogGrid::VisibleRowCount() const
{
    const int room = viewport()->height() - fHeaderHeight;
    const int rows = DefaultRowHeight > 0 ? std::max(0, room) / DefaultRowHeight : 0;
    // Near the end fewer rows remain than would fit, so the count is capped by the rows from the
    // top row on.
    return std::min(rows, fRowCount - fTopRow);
}

int TSessionLogGrid::MaxTopRow() const
{
    const int room = viewport()->height() - fHeaderHeight;
    // At least one row is taken as fitting; e.g. 10 rows with room for 4 gives a highest top row
    // of 6, showing rows 6 to 9.
    const int fit = DefaultRowHeight > 0 ? std::max(1, std::max(0, room) / DefaultRowHeight) : 1;
    return std::max(FixedRows, fRowCount - fit);
}

void TSessionLogGrid::SetTopRow(int row)
{
    const int top = std::clamp(row, FixedRows, MaxTopRow());
    // An unchanged top row still resyncs the bar, since the row count or height may have changed
    // its scale.
    if (top == fTopRow) {
        SyncScrollBar();
        return;
    }
    fTopRow = top;
    SyncScrollBar();
    viewport()->update();
}

void TSessionLogGrid::SetRow(int row)
{
    fRow = std::clamp(row, 0, fRowCount - 1);
}

void TSessionLogGrid::SyncScrollBar()
{
    const int rows = fRowCount;
    const int shown = VisibleRowCount();
    TScrollInfo info;
    // With everything fitting the info stays all zero. E.g. 20 rows, 5 shown, top 6: page 640/15 =
    // 42, max 170, pos 768/15 = 51.
    if (rows - shown > 0 && MaxTopRow() > FixedRows) {
        info.page = shown * 128 / (rows - shown);
        info.max = info.page + 128;
        info.pos = fTopRow * 128 / (rows - shown);
    }
    SetScrollInfo(info, true);
}

void TSessionLogGrid::SetScrollInfo(const TScrollInfo &info, bool setPos)
{
    fScroll.min = info.min;
    fScroll.max = info.max;
    fScroll.page = info.page;
    if (setPos)
        fScroll.pos = info.pos;
    // Windows counts the page inside the range; Qt's range is that of the thumb's position.
    fSyncing = true;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(std::max(1, fScroll.page));
    // E.g. max 170 with page 42 gives Qt the range 0 to 129; fSyncing keeps the resulting
    // valueChanged from moving the top row.
    bar->setRange(fScroll.min, std::max(fScroll.min, fScroll.max - std::max(fScroll.page, 1) + 1));
    bar->setSingleStep(1);
    bar->setValue(fScroll.pos);
    fSyncing = false;
}

void TSessionLogGrid::ScrollBarMoved(int value)
{
    if (fSyncing)
        return;
    fScroll.pos = value;
    const int span = fRowCount - VisibleRowCount();
    if (span <= 0)
        return;
    // Rounds to the nearest row: value 51 with span 15 gives (765 + 64) / 128 = 6, so the top row
    // from SyncScrollBar comes back unchanged.
    const int top = std::clamp(int((qint64(value) * span + 64) / 128), FixedRows, MaxTopRow());
    if (top != fTopRow) {
        fTopRow = top;
        viewport()->update();
    }
}

void TSessionLogGrid::scrollContentsBy(int, int)
{
    // The scroll bar's value maps to the top row (ScrollBarMoved); nothing is shifted by pixels.
}

QRect TSessionLogGrid::CellRect(int col, int row) const
{
    if (col < 0 || col >= ColCount() || row < 0 || row >= fRowCount)
        return QRect();
    // Cells start left of the viewport by the sideways scroll offset.
    int x = -horizontalScrollBar()->value();
    for (int c = 0; c < col; ++c)
        x += ColWidth(c) + GridLineWidth;
    int y = 0;
    if (row > 0) {
        // The header row stays at y 0; rows scrolled above the top row have no rectangle.
        if (row < fTopRow)
            return QRect();
        // E.g. header 24, no grid lines, rows 24 high, top row 6: row 8 starts at 24 + 2 * 24 =
        // 72.
        y = fHeaderHeight + GridLineWidth + (row - fTopRow) * (DefaultRowHeight + GridLineWidth);
        // A row that starts inside the viewport gets its full rectangle even when its bottom is
        // cut off.
        if (y >= viewport()->height())
            return QRect();
    }
    return QRect(x, y, ColWidth(col), RowHeight(row));
}

bool TSessionLogGrid::MouseToCell(QPoint p, int &col, int &row) const
{
    col = row = -1;
    if (p.x() < 0 || p.y() < 0 || p.y() >= viewport()->height())
        return false;
    int x = -horizontalScrollBar()->value();
    for (int c = 0; c < ColCount(); ++c) {
        const int w = ColWidth(c) + GridLineWidth;
        if (p.x() < x + w) {
            col = c;
            break;
        }
        x += w;
    }
    if (col < 0)
        return false;
    // The header band maps to row 0 whatever the top row is.
    if (p.y() < fHeaderHeight + GridLineWidth) {
        row = 0;
        return true;
    }
    const int r = fTopRow + (p.y() - fHeaderHeight - GridLineWidth) / (DefaultRowHeight + GridLineWidth);
    // Space below the last row is no cell: both outputs go back to -1.
    if (r >= fRowCount) {
        col = -1;
        return false;
    }
    row = r;
    return true;
}

void TSessionLogGrid::RedrawCell(int col, int row)
{
    const QRect r = CellRect(col, row);
    // Repaints at once; InvalidateRow below only schedules its cells.
    if (!r.isEmpty())
        viewport()->repaint(r);
}

void TSessionLogGrid::InvalidateRow(int row)
{
    for (int c = 0; c < ColCount(); ++c) {
        const QRect r = CellRect(c, row);
        if (!r.isEmpty())
            viewport()->update(r);
    }
}

void TSessionLogGrid::paintEvent(QPaintEvent *e)
{
    QPainter p(viewport());
    p.fillRect(e->rect(), Qt::white);
    if (!DrawCell)
        return;
    // One past the wholly shown rows is included, so a partly visible bottom row is drawn too.
    const int last = std::min(fRowCount - 1, fTopRow + VisibleRowCount());
    // The header row is drawn first and always.
    std::vector<int> rows{0};
    for (int r = fTopRow; r <= last; ++r)
        rows.push_back(r);
    for (int r : rows)
        for (int c = 0; c < ColCount(); ++c) {
            const QRect cell = CellRect(c, r);
            if (cell.isEmpty() || !cell.intersects(e->rect()))
                continue;
            // Each cell is clipped and the painter state restored, so DrawCell cannot paint into
            // neighbours or leave pen and font changes behind.
            p.save();
            p.setClipRect(cell);
            DrawCell(p, c, r, cell);
            p.restore();
        }
}

void TSessionLogGrid::mousePressEvent(QMouseEvent *e)
{
    int col = -1, row = -1;
    if (e->button() == Qt::LeftButton && MouseToCell(e->position().toPoint(), col, row) && CellClick)
        CellClick(col, row);
}

void TSessionLogGrid::mouseDoubleClickEvent(QMouseEvent *e)
{
    int col = -1, row = -1;
    if (e->button() == Qt::LeftButton && MouseToCell(e->position().toPoint(), col, row) && CellDoubleClick)
        CellDoubleClick(col, row);
}

void TSessionLogGrid::mouseMoveEvent(QMouseEvent *e)
{
    int col = -1, row = -1;
    // Reported on every move, not only when the cell changes; space outside any cell reports -1,
    // -1.
    MouseToCell(e->position().toPoint(), col, row);
    if (MouseCell)
        MouseCell(col, row, e->globalPosition().toPoint());
}

bool TSessionLogGrid::viewportEvent(QEvent *e)
{
    if (e->type() == QEvent::Leave && MouseCell)
        MouseCell(-1, -1, QPoint());
    return QAbstractScrollArea::viewportEvent(e);
}

void TSessionLogGrid::wheelEvent(QWheelEvent *e)
{
    // One row a notch; high-resolution wheels add up to whole notches.
    fWheelRest += e->angleDelta().y();
    // E.g. a delta of +240 gives Wheel(-1) twice; two deltas of +60 add up to one notch.
    while (fWheelRest <= -120 || fWheelRest >= 120) {
        const int step = fWheelRest < 0 ? 1 : -1;
        fWheelRest += step * 120;
        if (Wheel)
            Wheel(step);
    }
    e->accept();
}

void TSessionLogGrid::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    // A new height can change the highest top row, so the top row is clamped again and the bar
    // resynced.
    SetTopRow(fTopRow);
    SyncSideways();
    if (Resized)
        Resized();
}

int UpdateScrollInfo(TSessionLogGrid *aGrid, bool setPos, QString *scrollData)
{
    if (!aGrid)
        return 0;
    const int rows = aGrid->RowCount();
    const int shown = aGrid->VisibleRowCount();
    // While the selected row plus the rows shown reaches the row count, the bar is left as it is
    // and 0 is returned.
    if (aGrid->Row() + shown >= rows)
        return 0;
    TSessionLogGrid::TScrollInfo info = aGrid->ScrollInfo();
    const int span = rows - shown;
    // The page goes to 0 first so that the new range is taken whatever the old page was.
    info.page = 0;
    aGrid->SetScrollInfo(info, false);
    info.page = shown * 128 / span;
    info.min = 0;
    info.max = info.page + 128;
    info.pos = span > 0 ? aGrid->TopRow() * 128 / span : aGrid->TopRow() * 128;
    aGrid->SetScrollInfo(info, setPos);
    const TSessionLogGrid::TScrollInfo now = aGrid->ScrollInfo();
    // Range, position, selected row and page, for the debug label.
    if (scrollData)
        *scrollData = QStringLiteral("%1-%2 @%3/%4 [Page:%5]").arg(now.min).arg(now.max).arg(now.pos).arg(aGrid->Row()).arg(now.page);
    return now.pos;
}

void AddCheckBoxLine(const QString &caption, QStringList &list, const TXMLElement *element, const QString &attribute)
{
    // A null element counts as included, so it gets the checked box.
    const bool excluded = element && !element->GetAttribute(attribute).isEmpty();
    list.append((excluded ? QStringLiteral("\u2610 ") : QStringLiteral("\u2611 ")) + caption);
}
