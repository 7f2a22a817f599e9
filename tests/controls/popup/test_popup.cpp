/*
 * Tests the scrolling popup list from its pure sizing and placement helpers up to the widgets
 * built on it: the popup form made from a menu's actions, its keyboard and mouse handling, the
 * drop-down that opens it, and the popup-list hook that posts menu messages to the active form. A
 * closed list deletes its form later, so the tests flush DeferredDelete events before expecting a
 * QPointer to the form to be null. "ScrollingPopupClose" notifier registrations are counted with
 * NotifierCount to check that each drop-down adds one and removes it when deleted.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>

#include "controls/QuilDropdown.h"
#include "controls/QuilLabel.h"
#include "controls/ScrollingPopupMenu.h"
#include "foundation/GeneralLog.h"
#include "foundation/WinHelpers.h"

TEST(ScrollingPopup, Measure)
{
    struct Case {
        int items, rowHeight, maxRows, maxHeight;
        int rows, height;
        bool scrollBar;
    };
    // Each case gives the items, row height, row limit and height limit, then the expected rows,
    // height and scroll bar; the height is the rows plus 2, as in 3 rows of 20 giving 62 and no
    // rows giving 2, so 7 rows (142) fit under 150 while 8 rows would need 162.
    const Case cases[] = {
        {12, 20, 12, 150, 7, 142, true},   // 7 rows of 20 fit in 150
        {12, 20, 5, 1000, 5, 102, true},   // the row count limits first
        {3, 20, 5, 1000, 3, 62, false},
        {4, 0, 10, 2, 2, 4, true},         // rows of height 0 count as 1 pixel
        {0, 20, 5, 100, 0, 2, false},
    };
    for (const Case &c : cases) {
        QList<QSize> sizes;
        for (int i = 0; i < c.items; ++i)
            sizes.append(QSize(50 + i, c.rowHeight));
        const TScrollingPopupSize s = MeasureScrollingPopup(sizes, c.maxRows, c.maxHeight, 16);
        EXPECT_EQ(s.rows, c.rows) << c.items << "x" << c.rowHeight;
        EXPECT_EQ(s.height, c.height) << c.items << "x" << c.rowHeight;
        EXPECT_EQ(s.scrollBar, c.scrollBar) << c.items << "x" << c.rowHeight;
        if (c.items > 0) {
            // Expected width is the widest item plus 4 + 4, plus the 16 passed as the scroll bar
            // width when a bar is shown; for 12 items with a bar that is 61 + 8 + 16 = 85.
            EXPECT_EQ(s.width, 50 + c.items - 1 + 4 + 4 + (c.scrollBar ? 16 : 0));
        }
    }
    // From anchor 500 and width 120: right alignment ends the list at the anchor (500 - 120 =
    // 380), centring puts its middle there (500 - 60 = 440), and left alignment starts it there.
    EXPECT_EQ(ScrollingPopupLeft(500, 120, Qt::AlignRight), 380);
    EXPECT_EQ(ScrollingPopupLeft(500, 120, Qt::AlignHCenter), 440);
    EXPECT_EQ(ScrollingPopupLeft(500, 120, Qt::AlignLeft), 500);
}

namespace {

// Counts the "ScrollingPopupClose" broadcasts it receives; the bool argument is not looked at.
struct CloseCounter {
    int closes = 0;
    void Closed(bool) { ++closes; }
};

// The owner is declared first, so it is built before the labels and destroyed after them, and it
// deletes the menu as its child unless a test deletes it first; the labels are never shown and
// only lend their colours and font to PopupStyled.
struct MenuFixture {
    QWidget owner;
    TScrollingPopupMenu *menu;
    QList<int> triggered;
    TQuilLabel normal, selected;

    explicit MenuFixture(int items)
    {
        menu = new TScrollingPopupMenu(&owner);
        for (int i = 0; i < items; ++i) {
            QAction *a = menu->addAction(QStringLiteral("Item %1").arg(i));
            // Each action appends its own index, so the tests can compare the order of choices as
            // a list.
            QObject::connect(a, &QAction::triggered, [this, i] { triggered.append(i); });
        }
        normal.SetColor(0xFFFFFF);
        selected.SetColor(0x57CCFD);
        owner.show();
    }
};

} // namespace

TEST(ScrollingPopup, FormRowsScrollBarAndRightAlignment)
{
    MenuFixture f(12);
    const int rowHeight = QFontMetrics(f.normal.font()).height();
    f.menu->FScrollingPopupCount = 12;
    // A limit of 7.5 rows leaves room for only 7 whole rows, so the form is 7 rows plus 2 high and
    // the other 5 items need the scroll bar.
    f.menu->FScrollingHeight = rowHeight * 7 + rowHeight / 2;
    QPointer<TScrollingPopupForm> form = f.menu->PopupStyled(500, 100, &f.normal, &f.selected, Qt::AlignRight);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->Size().rows, 7);
    EXPECT_TRUE(form->FListBox->verticalScrollBar()->isVisible());
    EXPECT_EQ(form->height(), 7 * rowHeight + 2);
    // With AlignRight the x passed to PopupStyled, 500, is where the form's right edge lands.
    EXPECT_EQ(form->x() + form->width(), 500);
    EXPECT_EQ(form->FListBox->count(), 12);
    form->close();
}

TEST(ScrollingPopup, KeysMouseAndClose)
{
    CloseCounter counter;
    // The counter lives on this test's stack, so the same registration is removed with false at
    // the end.
    RegisterNotifier("ScrollingPopupClose", true, MakeNotifier<&CloseCounter::Closed>(&counter));

    MenuFixture f(4);
    QPointer<TScrollingPopupForm> form = f.menu->PopupStyled(100, 100, &f.normal, &f.selected, Qt::AlignLeft);
    TScrollingPopupListBox *list = form->FListBox;
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 1);  // one row per keystroke
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 3);  // not below the last
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(f.triggered, QList<int>({3}));
    // Closing only schedules the form's deletion; flushing DeferredDelete is what makes the
    // QPointer null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(form);
    EXPECT_EQ(counter.closes, 1);

    // Escape closes without a choice.
    form = f.menu->PopupStyled(100, 100, &f.normal, &f.selected, Qt::AlignLeft);
    QTest::keyClick(form->FListBox, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(form);
    EXPECT_EQ(f.triggered.size(), 1);
    EXPECT_EQ(counter.closes, 2);

    // Hovering selects; releasing over a row chooses it.
    form = f.menu->PopupStyled(100, 100, &f.normal, &f.selected, Qt::AlignLeft);
    list = form->FListBox;
    const QPoint row2 = list->visualItemRect(list->item(2)).center();
    QTest::mouseMove(list->viewport(), row2);
    // The MouseMove is also sent straight to the viewport, so the hover check does not depend on
    // what QTest::mouseMove delivers.
    QMouseEvent move(QEvent::MouseMove, row2, list->viewport()->mapToGlobal(row2), Qt::NoButton, {}, {});
    QApplication::sendEvent(list->viewport(), &move);
    EXPECT_EQ(list->currentRow(), 2);
    // A click is a press and a release over row 2, and the release is what chooses it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row2);
    EXPECT_EQ(f.triggered, QList<int>({3, 2}));

    // Pressed on a hovered row, let go outside the list (the list keeps the mouse): the
    // selected row is chosen all the same.
    form = f.menu->PopupStyled(100, 100, &f.normal, &f.selected, Qt::AlignLeft);
    list = form->FListBox;
    const QPoint row1 = list->visualItemRect(list->item(1)).center();
    QMouseEvent hover(QEvent::MouseMove, row1, list->viewport()->mapToGlobal(row1), Qt::NoButton, {}, {});
    QApplication::sendEvent(list->viewport(), &hover);
    ASSERT_EQ(list->currentRow(), 1);
    QMouseEvent press(QEvent::MouseButtonPress, row1, list->viewport()->mapToGlobal(row1), Qt::LeftButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &press);
    // This point lies to the right of the viewport and above it, so the release happens outside
    // the list.
    const QPoint outside(list->viewport()->width() + 40, -30);
    QMouseEvent release(QEvent::MouseButtonRelease, outside, list->viewport()->mapToGlobal(outside), Qt::LeftButton,
                        Qt::NoButton, {});
    QApplication::sendEvent(list->viewport(), &release);
    // Row 1 is the row that was hovered and pressed, so it is appended after the earlier choices 3
    // and 2.
    EXPECT_EQ(f.triggered, QList<int>({3, 2, 1}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(form);

    RegisterNotifier("ScrollingPopupClose", false, MakeNotifier<&CloseCounter::Closed>(&counter));
}

TEST(QuilDropdown, OpenChooseCloseAndUnregister)
{
    QWidget form;
    form.resize(400, 300);
    auto *dd = new TQuilDropdown(&form);
    dd->setGeometry(100, 10, 250, 40);
    // Three 16 x 16 frames side by side, matching the image count of 3 set next.
    QImage strip(3 * 16, 16, QImage::Format_ARGB32);
    strip.fill(Qt::darkGray);
    dd->SetdropdownImage(strip);
    dd->SetdropdownImageCount(3);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The drop-down already exists here, yet the checks at the end expect one more notifier than
    // this baseline while it lives and none once it is deleted.
    const int before = NotifierCount();

    // No items: a click does nothing.
    QTest::mouseClick(dd->DDButton, Qt::LeftButton);
    EXPECT_FALSE(dd->IsOpen());
    EXPECT_FALSE(dd->DDButton->Down());

    // Sorting is switched on before the items are set, so the unsorted list comes back in
    // alphabetical order.
    dd->SetitemsSorted(true);
    dd->Setitems({"Gamma", "Alpha", "Beta"});
    EXPECT_EQ(dd->items(), QStringList({"Alpha", "Beta", "Gamma"}));
    QStringList changes;
    dd->OnChange = [&](QObject *) { changes << dd->Selected(); };

    QTest::mouseClick(dd->DDButton, Qt::LeftButton);
    ASSERT_TRUE(dd->IsOpen());
    EXPECT_TRUE(dd->DDButton->Down());
    TScrollingPopupForm *list = dd->DDPopupMenu()->ListForm();
    // Right-aligned below the drop-down, left of the button.
    const QPoint corner = form.mapToGlobal(QPoint(100 + 250 - 2 * dd->DDButton->width(), 50));
    EXPECT_EQ(list->x() + list->width(), corner.x());
    EXPECT_EQ(list->y(), corner.y());
    EXPECT_EQ(list->FListBox->count(), 3);

    // The drop button again closes it.
    QTest::mouseClick(dd->DDButton, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dd->IsOpen());
    EXPECT_FALSE(dd->DDButton->Down());

    // Choosing a row sets the text and reports the change; the list closes itself.
    QTest::mouseClick(dd->lUnselected, Qt::LeftButton);
    ASSERT_TRUE(dd->IsOpen());
    list = dd->DDPopupMenu()->ListForm();
    // Row 1 of the sorted list is "Beta".
    list->FListBox->setCurrentRow(1);
    QTest::keyClick(list->FListBox, Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dd->Selected(), "Beta");
    EXPECT_EQ(changes, QStringList({"Beta"}));
    EXPECT_FALSE(dd->IsOpen());
    EXPECT_FALSE(dd->DDButton->Down());

    // A label of height 0 does not stop the list from opening.
    dd->lUnselected->setFixedHeight(0);
    QTest::mouseClick(dd->DDButton, Qt::LeftButton);
    EXPECT_TRUE(dd->IsOpen());
    // DDClick with no sender closes the open list here.
    dd->DDClick(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(NotifierCount(), before + 1);
    delete dd;
    EXPECT_EQ(NotifierCount(), before);
    // The drop-down is gone, so this broadcast must reach only the listeners that are still
    // registered.
    BroadcastNotification("ScrollingPopupClose", false);  // reaches no freed drop-down
}

TEST(QuilDropdown, TwoDropDownsEachComeUpWhenTheirListCloses)
{
    QWidget form;
    form.resize(400, 300);
    QImage strip(3 * 16, 16, QImage::Format_ARGB32);
    strip.fill(Qt::darkGray);
    TQuilDropdown *dds[2];
    for (int i = 0; i < 2; ++i) {
        dds[i] = new TQuilDropdown(&form);
        dds[i]->setGeometry(100, 10 + 60 * i, 250, 40);
        dds[i]->SetdropdownImage(strip);
        dds[i]->SetdropdownImageCount(3);
        dds[i]->Setitems({"Alpha", "Beta"});
    }
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const int before = NotifierCount();
    // Each in turn, and the first again: the list closed by Escape brings its own button up.
    for (TQuilDropdown *dd : {dds[0], dds[1], dds[0]}) {
        QTest::mouseClick(dd->DDButton, Qt::LeftButton);
        ASSERT_TRUE(dd->IsOpen());
        ASSERT_TRUE(dd->DDButton->Down());
        QTest::keyClick(dd->DDPopupMenu()->ListForm()->FListBox, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(dd->IsOpen());
        EXPECT_FALSE(dd->DDButton->Down()) << (dd == dds[0] ? "first" : "second");
    }
    // Each of the two drop-downs accounts for one registration, and each delete removes exactly
    // its own.
    EXPECT_EQ(NotifierCount(), before + 2);
    delete dds[1];
    EXPECT_EQ(NotifierCount(), before + 1);
    delete dds[0];
    EXPECT_EQ(NotifierCount(), before);
}

namespace {
class RecordingForm : public QWidget {
public:
    QList<int> messages;
    QList<bool> menuShownAt;
    QMenu *menu = nullptr;

protected:
    bool event(QEvent *e) override
    {
        // Event types are taken as offsets from QEvent::User; offsets 2300 to 2303 are recorded
        // and consumed, and all other events go to QWidget as usual.
        const int m = int(e->type()) - int(QEvent::User);
        if (m >= 2300 && m <= 2303) {
            messages.append(m);
            return true;
        }
        return QWidget::event(e);
    }
};
} // namespace

TEST(QuilPopupList, MenuMessagesToTheActiveForm)
{
    RecordingForm form;
    form.resize(200, 200);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QMenu menu(&form);
    menu.addAction("One");
    QMenu *sub = menu.addMenu("More");
    sub->addAction("Two");

    TQuilPopupList::SetAdvancedPopupMenuFunctionality(true);
    // Calling it a second time must not add a second hook, which would make each message below
    // appear twice.
    TQuilPopupList::SetAdvancedPopupMenuFunctionality(true);  // installed once
    menu.popup(form.mapToGlobal(QPoint(10, 10)));
    // A popup menu posts 2301 and then 2303 and a submenu adds only 2303, while 2300 and 2302 come
    // once, when the last menu hides.
    EXPECT_EQ(form.messages, QList<int>({2301, 2303}));
    sub->popup(form.mapToGlobal(QPoint(60, 10)));
    EXPECT_EQ(form.messages, QList<int>({2301, 2303, 2303}));
    sub->hide();
    menu.hide();
    EXPECT_EQ(form.messages, QList<int>({2301, 2303, 2303, 2300, 2302}));

    // The menus of a menu bar are not popup menus.
    QMenuBar bar(&form);
    QMenu *file = bar.addMenu("File");
    file->addAction("Open");
    file->popup(form.mapToGlobal(QPoint(10, 10)));
    file->hide();
    // Neither the menu bar's "File" menu opening nor its closing adds a message.
    EXPECT_EQ(form.messages, QList<int>({2301, 2303, 2303, 2300, 2302}));

    TQuilPopupList::SetAdvancedPopupMenuFunctionality(false);
    EXPECT_FALSE(TQuilPopupList::Installed());
    form.messages.clear();
    menu.popup(form.mapToGlobal(QPoint(10, 10)));
    menu.hide();
    EXPECT_TRUE(form.messages.isEmpty());
}

TEST(QuilDropdown, ListEndsWithinTheLimitingControl)
{
    QWidget form;
    form.resize(400, 300);
    QWidget limit(&form);
    limit.setGeometry(0, 20, 400, 200);
    auto *dd = new TQuilDropdown(&form);
    dd->setGeometry(100, 30, 250, 40);
    // The limiting control ends at form y 220, and the list may not reach below it.
    dd->SetdropdownParent(&limit);
    QStringList items;
    for (int i = 0; i < 30; ++i)
        items << QStringLiteral("Item %1").arg(i);
    dd->Setitems(items);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    dd->DDClick(dd->DDButton);
    ASSERT_TRUE(dd->IsOpen());
    TScrollingPopupForm *list = dd->DDPopupMenu()->ListForm();
    // The list opens at the drop-down's bottom, 30 + 40 = 70 in form coordinates.
    EXPECT_EQ(list->y(), form.mapToGlobal(QPoint(0, 70)).y());
    EXPECT_LE(list->y() + list->height(), limit.mapToGlobal(QPoint(0, limit.height())).y() + 2);
    // Thirty rows cannot fit between y 70 and the limit's bottom, so the list shows fewer rows and
    // a scroll bar, but still more than one row.
    EXPECT_GT(list->Size().rows, 1);
    EXPECT_TRUE(list->Size().scrollBar);
    dd->DDClick(nullptr);
}

TEST(ScrollingPopup, MenuFreedWhileTheListIsOpen)
{
    // The owner may drop its menu (and so its actions) while the list still shows their rows.
    MenuFixture f(3);
    QPointer<TScrollingPopupForm> form = f.menu->PopupStyled(100, 100, &f.normal, &f.selected, Qt::AlignLeft);
    ASSERT_TRUE(form);
    form->FListBox->setCurrentRow(1);
    // Deleting the menu also deletes its actions, so the Return below must choose nothing, yet the
    // form still has to close.
    delete f.menu;
    QTest::keyClick(form->FListBox, Qt::Key_Return);
    EXPECT_TRUE(f.triggered.isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(form);
}

TEST(QuilPopupList, MenuFreedWhileOpenEndsItsMenuLoop)
{
    RecordingForm form;
    form.resize(200, 200);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    TQuilPopupList::SetAdvancedPopupMenuFunctionality(true);

    auto *menu = new QMenu(&form);
    menu->addAction("One");
    menu->popup(form.mapToGlobal(QPoint(10, 10)));
    // Deleting the menu while it is shown has to end its loop with 2300 and 2302, so the next
    // popup starts a fresh 2301 and 2303 pair.
    delete menu;
    // The next popup menu starts a menu loop of its own.
    QMenu next(&form);
    next.addAction("Two");
    next.popup(form.mapToGlobal(QPoint(10, 10)));
    next.hide();
    TQuilPopupList::SetAdvancedPopupMenuFunctionality(false);
    EXPECT_EQ(form.messages, QList<int>({2301, 2303, 2300, 2302, 2301, 2303, 2300, 2302}));
}
