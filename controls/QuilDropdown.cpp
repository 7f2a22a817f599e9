/*
 * A chooser panel made of a right-aligned label (lUnselected) and an image button (DDButton), kept
 * at the panel's right by LayoutParts. A button click, or a left release inside the label caught
 * by the event filter, reaches DDClick. DDClick builds a TScrollingPopupMenu with one item per
 * entry of fItems, sizes it to the room below the drop-down, pops it up and registers for the
 * "ScrollingPopupClose" broadcast. That broadcast comes back through onClose as DDClick(nullptr),
 * which closes the list. Choosing an item sets the selected text and calls OnChange.
 */
#include "QuilDropdown.h"

#include <QEvent>
#include <QMouseEvent>

#include "QuilLabel.h"
#include "ScrollingPopupMenu.h"
#include "foundation/GeneralLog.h"

TQuilDropdown::TQuilDropdown(QWidget *parent) : TQuilPanel(parent)
{
    SetShowCaption(false);
    SetBevelOuter(bvNone);
    lUnselected = new TQuilLabel(this);
    lUnselected->setObjectName(QStringLiteral("lUnselected"));
    lUnselected->setTextFormat(Qt::PlainText);
    lUnselected->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lUnselected->SetTransparent(true);
    lUnselected->installEventFilter(this);
    DDButton = new TQuilImageButton(this);
    DDButton->setObjectName(QStringLiteral("DDButton"));
    connect(DDButton, &TQuilImageButton::OnClick, this, [this] { DDClick(DDButton); });
    fHighlightFont = font();
    fMouseOverFont = font();
    SetSelected(QStringLiteral("Selected text"));
}

TQuilDropdown::~TQuilDropdown()
{
    // No later broadcast may reach a freed drop-down.
    if (fRegistered)
        RegisterNotifier(QStringLiteral("ScrollingPopupClose"), false, MakeNotifier<&TQuilDropdown::onClose>(this));
    // The list is a window of its own, so it is closed here rather than left on screen.
    if (fMenu && fMenu->ListForm())
        fMenu->ListForm()->close();
}

QString TQuilDropdown::Selected() const
{
    return lUnselected->text();
}

void TQuilDropdown::SetSelected(const QString &text)
{
    // The same text returns early without layout or repaint. A hidden or unparented drop-down is
    // laid out later, because LayoutParts also runs on resize, parent change and polish.
    if (text == lUnselected->text())
        return;
    lUnselected->setText(text);
    lUnselected->adjustSize();
    if (parentWidget() && isVisible()) {
        LayoutParts();
        update();
    }
}

void TQuilDropdown::Setitems(const QStringList &items)
{
    fItems = items;
    // Sorting happens when the items are stored; turning sorting off later keeps the current
    // order.
    if (fItemsSorted)
        fItems.sort();
}

void TQuilDropdown::SetitemsSorted(bool value)
{
    fItemsSorted = value;
    if (value)
        fItems.sort();
}

void TQuilDropdown::SetdropdownImage(const QImage &strip)
{
    DDButton->SetPictures(strip);
    LayoutParts();
}

void TQuilDropdown::SetdropdownImageCount(int count)
{
    DDButton->SetImageCount(count);
    LayoutParts();
}

void TQuilDropdown::SetButtonOver(TQuilImageButtonOver value) { DDButton->SetButtonOver(value); }
void TQuilDropdown::SetButtonPressed(TQuilImageButtonPressed value) { DDButton->SetButtonPressed(value); }
TQuilImageButtonState TQuilDropdown::ButtonState() const { return DDButton->ButtonState(); }

int TQuilDropdown::PreferredWidth() const
{
    const QMargins m = contentsMargins();
    // The two button widths leave room for the button and the half-button gaps that LayoutParts
    // puts on each side of it. Example: label 80, button 16 and margins of 2 give 80 + 32 + 4 =
    // 116.
    return lUnselected->width() + 2 * DDButton->width() + m.left() + m.right();
}

int TQuilDropdown::PreferredHeight() const
{
    const QMargins m = contentsMargins();
    // The vertical margins are counted twice.
    return 2 * (m.top() + m.bottom()) + lUnselected->height();
}

bool TQuilDropdown::IsOpen() const
{
    return fMenu && fMenu->ListForm() && fMenu->ListForm()->isVisible();
}

void TQuilDropdown::LayoutParts()
{
    lUnselected->adjustSize();
    const int bw = DDButton->width();
    // The label ends two button widths from the right, and the button is placed half a button in
    // from the label's end and from the edge. Example: width 200 and button 16 put the label's
    // right edge at 168 and the button from 176 to 192.
    lUnselected->move(width() - lUnselected->width() - 2 * bw, (height() - lUnselected->height()) / 2);
    DDButton->move(width() - (bw * 3) / 2, (height() - DDButton->height()) / 2);
    if (TransparencyParent())
        Invalidate();
}

void TQuilDropdown::resizeEvent(QResizeEvent *event)
{
    TQuilPanel::resizeEvent(event);
    LayoutParts();
}

bool TQuilDropdown::event(QEvent *e)
{
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Polish)
        LayoutParts();
    return TQuilPanel::event(e);
}

bool TQuilDropdown::eventFilter(QObject *watched, QEvent *e)
{
    // A left release inside the label opens the list as the button does; the event is still passed
    // on to the panel.
    if (watched == lUnselected && e->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton
        && lUnselected->rect().contains(static_cast<QMouseEvent *>(e)->position().toPoint()))
        DDClick(lUnselected);
    return TQuilPanel::eventFilter(watched, e);
}

void TQuilDropdown::DDClick(QObject *sender)
{
    // The button is down while the list is open, so a second click closes it. So do the close
    // broadcast (null sender) and an empty item list.
    if (!sender || DDButton->Down() || fItems.isEmpty()) {
        CloseList();
        return;
    }
    DDButton->SetDown(true);
    QWidget *parent = parentWidget();
    QWidget *limit = fDropdownParent ? fDropdownParent.data() : parent;
    if (!parent || !limit) {
        // The button was pressed before the check, so it is released again when there is nowhere
        // to place the list.
        DDButton->SetDown(false);
        return;
    }
    auto *menu = new TScrollingPopupMenu(this);
    menu->FScrollingPopupMode = pmCustom;
    menu->FScrollingPopupForm = window();
    for (int i = 0; i < fItems.size(); ++i) {
        auto *item = new TScrollingMenuItem(fItems[i], menu);
        item->setData(i);
        connect(item, &QAction::triggered, this, [this, i] { Choose(i); });
        menu->addAction(item);
    }
    const QMargins m = contentsMargins();
    const int bw = DDButton->width();
    // x() and y() are parent coordinates, so corner is too.
    const QPoint corner(x() + width() - 2 * bw - 2 * m.left(), y() + height() + m.bottom());
    // Room is counted from where the list starts (below the drop-down), so that the list ends
    // within the limiting control instead of reaching past it by the drop-down's height.
    const int listTop = limit == parent ? corner.y() : limit->mapFromGlobal(parent->mapToGlobal(corner)).y();
    // Example: a limit with contents height 300 and bottom margin 4, and a list starting at 100,
    // leaves 300 - 8 - 100 = 192.
    const int room = limit->contentsRect().height() - 2 * limit->contentsMargins().bottom() - listTop;
    // A label of height 0 (no font yet) must not divide by zero.
    const int rowHeight = std::max(1, lUnselected->height());
    // Example: room 192 and rows of 16 show 12 rows, fewer when there are fewer items, and at
    // least one row when there is no room.
    menu->FScrollingPopupCount = std::min(int(fItems.size()), std::max(1, room / rowHeight));
    menu->FScrollingHeight = std::max(rowHeight, room);

    // The list is a window of its own: its place is always on the screen.
    const QPoint at = parent->mapToGlobal(corner);

    // The highlight label is made anew for each opening, so it picks up the current highlight font
    // and colour.
    delete lSelected;
    lSelected = new TQuilLabel(this);
    lSelected->setObjectName(QStringLiteral("lSelected"));
    lSelected->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lSelected->setFont(fHighlightFont);
    lSelected->SetColor(fHighlightColor);
    lSelected->SetTransparent(true);
    lSelected->hide();
    // fMenu is set before the popup opens, so IsOpen and DDPopupMenu already see this menu.
    fMenu = menu;
    menu->PopupStyled(at.x(), at.y(), lUnselected, lSelected, Qt::AlignRight);
    RegisterNotifier(QStringLiteral("ScrollingPopupClose"), true, MakeNotifier<&TQuilDropdown::onClose>(this));
    fRegistered = true;
}

void TQuilDropdown::CloseList()
{
    DDButton->SetDown(false);
    if (fMenu) {
        TScrollingPopupMenu *menu = fMenu;
        // fMenu is cleared before the list closes, so a call that arrives during the close finds
        // no menu and does not close or delete it a second time.
        fMenu = nullptr;
        if (menu->ListForm() && menu->ListForm()->isVisible())
            menu->ListForm()->close();
        menu->deleteLater();
    }
    if (lSelected) {
        lSelected->deleteLater();
        lSelected = nullptr;
    }
}

void TQuilDropdown::onClose(bool)
{
    DDClick(nullptr);
}

void TQuilDropdown::Choose(int index)
{
    // An index outside the items is ignored and OnChange is not called.
    if (index < 0 || index >= fItems.size())
        return;
    SetSelected(fItems[index]);
    if (OnChange)
        OnChange(this);
}
