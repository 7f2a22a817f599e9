/*
 * Counts the items of a list that are marked as changed, shows that count on a badge over a page
 * button, and scrolls a pane to the first row that holds such an item. ItemChanged is the test
 * that the other two functions share. The caller's attribute reader decides how each attribute
 * value is read. NewCountBadge makes the disc and its label hidden; CountChangedItems later shows
 * them and centres the label.
 */
#include "ChangeCounts.h"

#include <QLabel>
#include <QPen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>

#include "DragPanel.h"
#include "ElementHandle.h"
#include "QuilShape.h"
#include "TileListBuilder.h"
#include "TileLook.h"
#include "XML.h"

bool ItemChanged(const TXMLElement *item, const TAttributeReader &attribute)
{
    static const QString isUpdate = QStringLiteral("ISUPDATE");
    static const QString isMoved = QStringLiteral("ISMOVED");
    // Only the exact word YES, in any letter case, counts; any other value, such as NO or 1, does
    // not.
    const auto yes = [&](const QString &tag) {
        return attribute(item, tag).compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0;
    };
    return yes(isUpdate) || yes(isMoved);
}

int CountChangedItems(const TXMLElement *list, QWidget *badge, QLabel *label, const TAttributeReader &attribute)
{
    // A set, so an item pointer reached twice is counted once.
    QSet<const TXMLElement *> changed;
    if (list)
        for (int g = 0; g < list->ElementCount(); ++g) {
            const TXMLElement *group = list->Element(g);
            // Null groups and null items are skipped, and so is a null list; that gives a count of
            // 0 and hides the badge.
            for (int i = 0; group && i < group->ElementCount(); ++i)
                if (const TXMLElement *item = group->Element(i); item && ItemChanged(item, attribute))
                    changed.insert(item);
        }
    // For example, 12 changed items show "9+", and 0 hides both the disc and the label.
    const int count = int(changed.size());
    if (badge)
        badge->setVisible(count > 0);
    if (label) {
        label->setVisible(count > 0);
        if (count > 0) {
            label->setText(count > 9 ? QStringLiteral("9+") : QString::number(count));
            label->adjustSize();
            // Centred on the badge: a 14-pixel badge at x 100 with an 8-pixel label puts the label
            // at x 103.
            if (badge)
                label->move(badge->x() + (badge->width() - label->width()) / 2,
                            badge->y() + (badge->height() - label->height()) / 2);
        }
    }
    return count;
}

bool ScrollToFirstChanged(QScrollArea *pane, const TAttributeReader &attribute)
{
    if (!pane)
        return false;
    // The rows' places follow their tiles: all of them built first.
    FinishPaneFill(pane);
    for (TDragPanel *row : PaneRows(pane)) {
        const TXMLElement *group = ControlElement(row);
        bool holds = false;
        // Stops at the row's first changed item; rows are tried in the order PaneRows gives them.
        for (int i = 0; group && !holds && i < group->ElementCount(); ++i)
            holds = group->Element(i) && ItemChanged(group->Element(i), attribute);
        if (holds) {
            // Rows stand in the pane's content: their top is already counted from its start.
            pane->verticalScrollBar()->setValue(row->y());
            return true;
        }
    }
    return false;
}

TCountBadge NewCountBadge(QWidget *parent, const QString &shapeName, const QString &labelName)
{
    // Both widgets are children of parent, which frees them with itself.
    auto *shape = new TQuilShape(parent);
    shape->setObjectName(shapeName);
    shape->SetShape(qstCircle);
    shape->SetBrush(QColor(0xD0, 0x20, 0x20));
    shape->SetPen(QPen(Qt::white, 1));
    shape->resize(14, 14); // small enough to leave the page button's letter free
    shape->hide();
    auto *label = new QLabel(parent);
    label->setObjectName(labelName);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    QFont f = label->font();
    f.setBold(true);
    f.setPointSize(7);
    label->setFont(f);
    label->hide();
    // A badge sits over its page button: clicks on it are the button's.
    for (QWidget *w : {static_cast<QWidget *>(shape), static_cast<QWidget *>(label)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return {shape, label};
}
