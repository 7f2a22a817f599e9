/*
 * Shows a popup menu's visible actions as rows of an owner-drawn list in a frameless popup window,
 * and watches the whole application for menus opening and closing. A TScrollingPopupMenu creates a
 * TScrollingPopupForm, whose Show measures each action's text with MeasureScrollingPopup, fills
 * the TScrollingPopupListBox and places itself with ScrollingPopupLeft. The list box turns keys
 * and the mouse release into Chosen, and Choose closes the form before triggering the action.
 * Hiding ends the form: it sends a close notification once and deletes itself later.
 * TQuilPopupList, installed once as an application event filter, keeps the set of open menus in
 * file-level state and sends loop and open/close messages to the active window.
 */
#include "ScrollingPopupMenu.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyledItemDelegate>

#include "QuilLabel.h"
#include "foundation/GeneralLog.h"
#include "foundation/WinHelpers.h"

// Rows are counted until the first item that would pass maxRows or maxHeight; after that
// 'counting' stays false, so a later shorter item cannot slip in. Example: heights 20, 20, 20 with
// maxRows 5 and maxHeight 50 give rows 2, height 40 and a scroll bar, so the form is 42 high. An
// empty list gives rows 0, width 4, height 2 and no scroll bar.
TScrollingPopupSize MeasureScrollingPopup(const QList<QSize> &itemSizes, int maxRows, int maxHeight,
                                          int scrollBarWidth)
{
    TScrollingPopupSize r;
    int widest = 0;
    bool counting = true;
    int height = 0;
    for (const QSize &item : itemSizes) {
        // Each text gets 2 pixels per side, matching the 2-pixel inset the delegate draws with.
        widest = std::max(widest, item.width() + 4);
        const int rowHeight = std::max(1, item.height());
        // Overwritten on each item, so rowHeight ends as the last item's height, which the
        // delegate uses for every row.
        r.rowHeight = rowHeight;
        if (counting && r.rows < maxRows && height + rowHeight <= maxHeight) {
            height += rowHeight;
            ++r.rows;
        } else {
            counting = false;
        }
    }
    r.scrollBar = itemSizes.size() > r.rows;
    // Another 4 pixels are added for the frame, plus the scroll bar's width only when some rows
    // are hidden.
    r.width = widest + 4 + (r.scrollBar ? scrollBarWidth : 0);
    r.height = height + 2;
    return r;
}

int ScrollingPopupLeft(int x, int width, Qt::Alignment alignment)
{
    // Right is tested first, so a value holding both right and centre flags opens to the left of
    // x. Example: width 100 at x 300 gives 200 right-aligned, 250 centred, 300 otherwise.
    if (alignment & Qt::AlignRight)
        return x - width;
    if (alignment & Qt::AlignHCenter)
        return x - width / 2;
    return x;
}

namespace {

QColor LabelColor(const QLabel *label, const QWidget *fallback)
{
    // A TQuilLabel's own colour wins; a plain label gives its window colour; with no label the
    // fallback widget's base colour is used.
    if (auto *q = qobject_cast<const TQuilLabel *>(label))
        return ToQColor(q->Color());
    return label ? label->palette().color(QPalette::Window) : fallback->palette().color(QPalette::Base);
}

// Used both to measure items in Show and to draw them in the delegate, so the measured size
// matches the painted text; an '&' shows as an underlined mnemonic.
const int kTextFlags = Qt::TextSingleLine | Qt::TextExpandTabs | Qt::TextShowMnemonic;

} // namespace

// ---- Rows ----------------------------------------------------------------------------------

class TScrollingRowDelegate : public QStyledItemDelegate {
public:
    explicit TScrollingRowDelegate(TScrollingPopupForm *form) : QStyledItemDelegate(form), fForm(form) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // Every row has the same height, at least 1 pixel even when the measured items were empty.
        return QSize(option.rect.width(), std::max(1, fForm->fSize.rowHeight));
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        // A selected row uses the selected template when there is one, otherwise the normal
        // template; with neither, templ is null and the list's own palette is used.
        QLabel *templ = selected && fForm->FSelectedLabelTemplate ? fForm->FSelectedLabelTemplate.data()
                                                                  : fForm->FLabelTemplate.data();
        QWidget *list = fForm->FListBox;
        painter->save();
        painter->fillRect(option.rect, selected && !templ ? list->palette().color(QPalette::Highlight)
                                                          : LabelColor(templ, list));
        painter->setFont(templ ? templ->font() : list->font());
        painter->setPen(templ ? templ->palette().color(QPalette::WindowText)
                              : list->palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        // Only the template's horizontal alignment is kept; rows are always centred vertically.
        const Qt::Alignment align = templ ? (templ->alignment() & Qt::AlignHorizontal_Mask) : Qt::AlignLeft;
        painter->drawText(option.rect.adjusted(2, 0, -2, 0), int(align | Qt::AlignVCenter) | kTextFlags,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

private:
    TScrollingPopupForm *fForm;
};

// ---- List box ------------------------------------------------------------------------------

TScrollingPopupListBox::TScrollingPopupListBox(QWidget *parent) : QListWidget(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Tracking lets mouseMoveEvent select the row under the pointer with no button held, which
    // mouseReleaseEvent relies on.
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scrolling by whole items keeps rows lined up with a form height measured from whole rows.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setSortingEnabled(false);
}

void TScrollingPopupListBox::keyPressEvent(QKeyEvent *event)
{
    // One keystroke moves by one row, whichever route the key takes.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // currentRow is -1 when no row is current, so Enter then chooses nothing.
        emit Chosen(currentRow());
        event->accept();
        return;
    case Qt::Key_Escape:
        emit Chosen(-1);
        event->accept();
        return;
    case Qt::Key_Up:
        // From row 0 Up stays at 0; with no current row (-1) both Up and Down land on row 0.
        if (count() > 0)
            setCurrentRow(std::max(0, currentRow() - 1));
        event->accept();
        return;
    case Qt::Key_Down:
        if (count() > 0)
            setCurrentRow(std::min(count() - 1, currentRow() + 1));
        event->accept();
        return;
    default:
        QListWidget::keyPressEvent(event);
    }
}

void TScrollingPopupListBox::mouseMoveEvent(QMouseEvent *event)
{
    // row is -1 when the pointer is below the last row, which leaves the selection alone.
    const int row = indexAt(event->position().toPoint()).row();
    if (row >= 0 && row != currentRow())
        setCurrentRow(row);
    event->accept();
}

void TScrollingPopupListBox::mousePressEvent(QMouseEvent *event)
{
    // The release decides; the press only keeps the mouse.
    event->accept();
}

void TScrollingPopupListBox::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing ends the list and clicks the selected row, also when the mouse was let go
    // outside the list (the list keeps the mouse from the press): hovering selects rows, so the
    // selected one is the last row the mouse was over. Nothing selected chooses nothing.
    int row = indexAt(event->position().toPoint()).row();
    if (row < 0) {
        const QModelIndexList selected = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
        row = selected.isEmpty() ? -1 : selected.first().row();
    }
    // Chosen is sent even with -1, so any release closes the form.
    emit Chosen(row);
    event->accept();
}

// ---- Form ----------------------------------------------------------------------------------

TScrollingPopupForm::TScrollingPopupForm(TScrollingPopupMenu *menu, QLabel *labelTemplate,
                                         QLabel *selectedLabelTemplate, Qt::Alignment alignment)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint),
      FLabelTemplate(labelTemplate), FSelectedLabelTemplate(selectedLabelTemplate),
      FScrollingPopupMenu(menu), FAlignment(alignment)
{
    setObjectName(QStringLiteral("ScrollingPopupForm"));
    // Closing frees the form; hideEvent also calls deleteLater, and fClosed keeps that to once.
    setAttribute(Qt::WA_DeleteOnClose);
    FScrollingPopupForm = menu ? menu->FScrollingPopupForm : nullptr;
    // Without a menu the list shows at most 5 rows before scrolling.
    FScrollingPopupCount = menu ? menu->FScrollingPopupCount : 5;
    FListBox = new TScrollingPopupListBox(this);
    FListBox->setItemDelegate(new TScrollingRowDelegate(this));
    QPalette pal = FListBox->palette();
    pal.setColor(QPalette::Base, labelTemplate ? LabelColor(labelTemplate, this)
                                               : palette().color(QPalette::Window));
    FListBox->setPalette(pal);
    connect(FListBox, &TScrollingPopupListBox::Chosen, this, &TScrollingPopupForm::Choose);
}

TScrollingPopupForm::~TScrollingPopupForm() = default;

void TScrollingPopupForm::Show(int x, int y)
{
    // Measuring uses the font that the delegate paints with: the template's, else the menu's, else
    // the form's own.
    const QFont font = FLabelTemplate ? FLabelTemplate->font()
                                      : (FScrollingPopupMenu ? FScrollingPopupMenu->font() : this->font());
    const QFontMetrics fm(font);
    QList<QSize> sizes;
    // Both lists are cleared so fItems and the rows stay index-aligned even when Show runs again.
    fItems.clear();
    FListBox->clear();
    if (FScrollingPopupMenu)
        for (QAction *a : FScrollingPopupMenu->actions()) {
            // Separators and hidden actions get no row, so row numbers index fItems, not the
            // menu's actions().
            if (a->isSeparator() || !a->isVisible())
                continue;
            fItems.append(a);
            sizes.append(fm.boundingRect(QRect(0, 0, 1000, 1000), kTextFlags, a->text()).size());
            FListBox->addItem(a->text());
        }
    const int maxHeight = FScrollingPopupMenu ? FScrollingPopupMenu->FScrollingHeight : 32767;
    fSize = MeasureScrollingPopup(sizes, FScrollingPopupCount, maxHeight,
                                  style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    FListBox->setVerticalScrollBarPolicy(fSize.scrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // The list sits one pixel inside the form on each side, leaving room for the border drawn in
    // paintEvent.
    FListBox->setGeometry(1, 1, std::max(0, fSize.width - 2), std::max(0, fSize.height - 2));
    FListBox->doItemsLayout();
    resize(fSize.width, fSize.height);
    move(ScrollingPopupLeft(x, fSize.width, FAlignment), y);
    show();
    // The form is activated and the list focused so keys reach keyPressEvent at once.
    activateWindow();
    FListBox->setFocus();
}

void TScrollingPopupForm::Choose(int row)
{
    // The action is kept in a guarded pointer across close(), which hides the form and sends its
    // notification; it is triggered only if it still exists. A row out of range closes the form
    // and triggers nothing.
    QPointer<QAction> action;
    if (row >= 0 && row < fItems.size())
        action = fItems[row];
    close();
    if (action)
        action->trigger();
}

void TScrollingPopupForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(FLabelTemplate ? LabelColor(FLabelTemplate, this) : palette().color(QPalette::Mid));
    // Shrunk by one so the right and bottom edges of the one-pixel border fall inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TScrollingPopupForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (fClosed)
        return;
    // Losing the popup (a click elsewhere, Escape, a choice) is the end of this form.
    fClosed = true;
    BroadcastNotification(QStringLiteral("ScrollingPopupClose"), false);
    deleteLater();
}

// ---- Menu ----------------------------------------------------------------------------------

TScrollingPopupMenu::TScrollingPopupMenu(QWidget *parent) : QMenu(parent)
{
    // Records the parent's top-level window, which every form opened from this menu copies.
    FScrollingPopupForm = parent ? parent->window() : nullptr;
}

TScrollingPopupForm *TScrollingPopupMenu::PopupStyled(int x, int y, QLabel *label, QLabel *selectedLabel,
                                                      Qt::Alignment alignment)
{
    auto *form = new TScrollingPopupForm(this, label, selectedLabel, alignment);
    // fListForm is guarded, so ListForm() returns null once the form has deleted itself.
    fListForm = form;
    form->Show(x, y);
    return form;
}

void TScrollingPopupMenu::PopupNormal(int x, int y)
{
    if (FScrollingPopupMode == pmStandard) {
        popup(QPoint(x, y));
        return;
    }
    // No templates: the rows take the menu's own font and colours.
    auto *form = new TScrollingPopupForm(this, nullptr, nullptr, Qt::AlignLeft);
    fListForm = form;
    form->Show(x, y);
}

// ---- Popup list ----------------------------------------------------------------------------

namespace {
// Guarded, so Installed() turns false as soon as the watcher is deleted.
QPointer<TQuilPopupList> gPopupList;
QSet<QObject *> gOpenMenus;
// The menus of a menu bar talk to their own window: only popup menus are reported.
bool gMenuBarSession = false;

bool IsMenuBarMenu(QMenu *menu)
{
    // A menu belongs to a menu bar when its menuAction is attached to a QMenuBar.
    const QAction *action = menu->menuAction();
    if (!action)
        return false;
    for (QObject *o : action->associatedObjects())
        if (qobject_cast<QMenuBar *>(o))
            return true;
    return false;
}

void SendToActiveForm(int message, qintptr wParam, qintptr lParam)
{
    QWidget *form = QApplication::activeWindow();
    // Nothing is sent when no window is active or when the active window is itself a menu.
    if (!form || qobject_cast<QMenu *>(form))
        return;
    TMessageEvent event(message, wParam, lParam);
    // sendEvent delivers synchronously, before the menu's show or hide goes on.
    QCoreApplication::sendEvent(form, &event);
}
} // namespace

void TQuilPopupList::SetAdvancedPopupMenuFunctionality(bool on)
{
    // A second install does nothing; the watcher is a child of the application.
    if (on && !gPopupList) {
        gPopupList = new TQuilPopupList;
        gPopupList->setParent(qApp);
        qApp->installEventFilter(gPopupList);
    } else if (!on && gPopupList) {
        qApp->removeEventFilter(gPopupList);
        delete gPopupList.data();
        // The open set is emptied so a later install starts with no menus counted.
        gOpenMenus.clear();
    }
}

bool TQuilPopupList::Installed()
{
    return !gPopupList.isNull();
}

bool TQuilPopupList::eventFilter(QObject *watched, QEvent *event)
{
    // Only show and hide events of top-level menu windows matter; the filter never consumes an
    // event.
    if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
        return false;
    auto *menu = qobject_cast<QMenu *>(watched);
    if (!menu || !menu->isWindow())
        return false;
    if (event->type() == QEvent::Show) {
        // A menu shown again while already counted is not reported twice.
        if (gOpenMenus.contains(menu))
            return false;
        if (gOpenMenus.isEmpty()) {
            // The first menu of a session decides for the whole session whether it is a menu
            // bar's; submenus opened later follow that choice.
            gMenuBarSession = IsMenuBarMenu(menu);
            if (!gMenuBarSession)
                SendToActiveForm(WM_ENTERMENU, 1, 0);
        }
        gOpenMenus.insert(menu);
        // A menu freed while open gets no hide event that is still seen as a menu's.
        connect(menu, &QObject::destroyed, this, &TQuilPopupList::MenuClosed);
        if (!gMenuBarSession)
            SendToActiveForm(WM_MENUOPENING, qintptr(menu), 0);
    } else {
        MenuClosed(menu);
    }
    return false;
}

void TQuilPopupList::MenuClosed(QObject *menu)
{
    // Disconnected so a menu hidden and then destroyed is not closed twice; Show connects again
    // next time.
    disconnect(menu, &QObject::destroyed, this, &TQuilPopupList::MenuClosed);
    // remove is true only for a counted menu, so a duplicate hide or destroy does nothing; the
    // last one closing sends the closed then the exit message.
    if (gOpenMenus.remove(menu) && gOpenMenus.isEmpty() && !gMenuBarSession) {
        // A menu selection with no menu and flags 0xFFFF: the menu closed.
        SendToActiveForm(WM_MENUCLOSED, qintptr(0xFFFF0000u), 0);
        SendToActiveForm(WM_EXITMENU, 1, 0);
    }
}
