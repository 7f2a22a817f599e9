/*
 * Builds and fills the usage data viewer. UsageRows turns the collector's XML document into name
 * and count rows, and TfUsageData lays out a two-column table with a "since" label and an OK
 * button. The rows are filled in each time the window is shown: FormShow restores the stored
 * place, reads the document through bcs, writes a bold header row and then one row per counter,
 * and sizes the first column to the space the second leaves. done saves the place once. bcs,
 * Xlator and rc must be set before showing, which ShowUsageData does for an instance on its own
 * stack that exec runs modally.
 */
#include "UsageData.h"

#include <algorithm>

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "CollectStats.h"
#include "RegConfig.h"
#include "WindowPlaces.h"
#include "XLate.h"
#include "XML.h"

namespace {

const QString kDataSince = QStringLiteral("Usage data since (UTC): ");
constexpr int kScrollRoom = 25;

// Every cell right-aligned in its column, with room for the scroll bar.
class TRightCells : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The style draws the background and the selection with the text removed; the text is then
    // drawn by hand so that its right edge sits kScrollRoom pixels inside the cell. Example: a
    // cell at x 0, 200 wide, with text 40 wide starts the text at 135.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QString text = o.text;
        o.text.clear();
        QStyle *style = o.widget ? o.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, painter, o.widget);
        const QFontMetrics fm(o.font);
        const int x = o.rect.left() + o.rect.width() - fm.horizontalAdvance(text) - kScrollRoom;
        painter->save();
        painter->setFont(o.font);
        // The pen follows the selection state so text stays readable on a highlighted row.
        painter->setPen(o.palette.color(o.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        // The baseline is the cell top plus a 2-pixel inset plus the font ascent.
        painter->drawText(QPoint(x, o.rect.top() + 2 + fm.ascent()), text);
        painter->restore();
    }
};

} // namespace

std::vector<TUsageRow> UsageRows(TXMLElement &stats, IUsageStatistics &statistics)
{
    std::vector<TUsageRow> rows;
    // A document without a DATA element gives no rows.
    TXMLElement *data = stats.FirstElement(QStringLiteral("DATA"));
    if (!data)
        return rows;
    for (const QString &entry : data->Attributes()) {
        const auto [name, count] = StatsEntry(entry);
        const int tag = statistics.TagFromString(name);
        QString shown;
        if (tag >= 100)
            shown = statistics.StringFromTag(tag);
        else if (tag >= 1)
            shown = statistics.EventName(tag);
        // A row is pushed for every entry, even one with an empty name, so the row count equals
        // the number of DATA attributes.
        rows.push_back({shown, count});
    }
    return rows;
}

TfUsageData::TfUsageData(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("fUsageData"));
    setWindowTitle(QStringLiteral("Usage Data"));
    setSizeGripEnabled(true);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    resize(328, 378);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    sgData = new QTableWidget(this);
    sgData->setObjectName(QStringLiteral("sgData"));
    sgData->setColumnCount(2);
    sgData->horizontalHeader()->hide();
    sgData->verticalHeader()->hide();
    sgData->verticalHeader()->setDefaultSectionSize(18);
    sgData->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Always shown, so the table's layout does not shift when the rows outgrow the window.
    sgData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sgData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgData->setFocusPolicy(Qt::NoFocus);
    // The delegate is parented to the table, which frees it.
    sgData->setItemDelegate(new TRightCells(sgData));
    layout->addWidget(sgData, 1);
    auto *bottom = new QHBoxLayout;
    lDataSince = new QLabel(kDataSince, this);
    lDataSince->setObjectName(QStringLiteral("lDataSince"));
    bottom->addWidget(lDataSince, 1);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    bottom->addWidget(Button1);
    layout->addLayout(bottom);
    // OK is the default and the cancel button: its result is Cancel.
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
}

TfUsageData::~TfUsageData() = default;

QString TfUsageData::Xlate(const QString &s) const { return Xlator ? Xlator->Xlate(s) : s; }

// Only the two header texts reach sp, and its results are dropped: in generation mode the call
// serves only to hand those strings over.
void TfUsageData::ProcessStrings(const std::function<QString(const QString &)> &sp)
{
    if (!sp)
        return;
    sp(QStringLiteral("Counter"));
    sp(QStringLiteral("Value"));
}

void TfUsageData::showEvent(QShowEvent *e)
{
    // Filled before the base show, so the window appears at its restored place with its rows
    // already in it.
    FormShow();
    QDialog::showEvent(e);
}

void TfUsageData::resizeEvent(QResizeEvent *e)
{
    // FormResize runs after the base handling, so it reads the table's width for the new size.
    QDialog::resizeEvent(e);
    FormResize();
}

void TfUsageData::done(int r)
{
    // FormClose runs before the base, so the place is saved while the window still holds its
    // geometry.
    FormClose();
    QDialog::done(r);
}

void TfUsageData::FormShow()
{
    if (rc)
        RestoreLocation(*rc, this, false, true);
    // Without bcs or a document, the label shows only its prefix and the table only its header
    // row.
    std::unique_ptr<TXMLElement> stats = bcs ? bcs->asXML() : nullptr;
    QString since;
    std::vector<TUsageRow> rows;
    if (stats) {
        if (TXMLElement *dates = stats->FirstElement(QStringLiteral("DATES")))
            since = dates->GetAttribute(QStringLiteral("DATESTART"));
        rows = UsageRows(*stats, *bcs);
    }
    // Only the prefix is translated; the start date is appended as the document holds it.
    lDataSince->setText(Xlate(kDataSince) + since);
    sgData->clearContents();
    // Row 0 holds the headers, so counter i goes to row i + 1.
    sgData->setRowCount(int(rows.size()) + 1);
    const auto cell = [this](int row, int column, const QString &text) {
        auto *item = new QTableWidgetItem(text);
        sgData->setItem(row, column, item);
        return item;
    };
    for (QTableWidgetItem *header : {cell(0, 0, Xlate(QStringLiteral("Counter"))), cell(0, 1, Xlate(QStringLiteral("Value")))}) {
        QFont bold = header->font();
        bold.setBold(true);
        header->setFont(bold);
        header->setBackground(palette().button());
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        cell(int(i) + 1, 0, rows[i].name);
        cell(int(i) + 1, 1, rows[i].count);
    }
    FormResize();
}

void TfUsageData::FormClose()
{
    // fClosed keeps a second done call from saving the place again.
    if (fClosed)
        return;
    fClosed = true;
    if (rc)
        SaveLocation(*rc, this);
}

void TfUsageData::FormResize()
{
    const int gridLine = sgData->showGrid() ? 1 : 0;
    // The first column gets what the second leaves inside the frame. Example: a table 320 wide,
    // column 1 at 100, a frame of 1 and a shown grid give 320 - 100 - 2 - 1 = 217. On a narrower
    // table the result is clamped to 0.
    const int rest = sgData->width() - sgData->columnWidth(1) - 2 * sgData->frameWidth() - gridLine;
    sgData->setColumnWidth(0, std::max(0, rest));
}

void TranslateUsageData(TXlate &xlate)
{
    // This parentless instance is never shown; it exists only so the translator can walk its
    // widgets and texts.
    TfUsageData form(nullptr);
    xlate.Xlate(&form);
    form.ProcessStrings(xlate.StringProcessor());
}

void ShowUsageData(QWidget *owner, IUsageStatistics &statistics, TXlate *xlate, TRegConfig *rc)
{
    // The viewer lives on this call's stack: exec returns once the window closes, and the viewer
    // is freed on return.
    TfUsageData viewer(owner);
    viewer.bcs = &statistics;
    viewer.Xlator = xlate;
    viewer.rc = rc;
    viewer.exec();
}
