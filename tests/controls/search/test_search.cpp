#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QScrollBar>
#include <QTest>

#include "controls/QuilImageButton.h"
#include "controls/SearchBox.h"

TEST(SearchStrings, InsertUniqueAndAddMatching)
{
    struct Case {
        QStringList list;
        int index;
        QString text;
        QStringList expected;
    };
    const Case cases[] = {
        {{"a", "b", "c"}, 0, "c", {"c", "a", "b"}},   // moved, not duplicated
        {{"a", "b"}, 5, "x", {"a", "b", "x"}},        // past the end: appended
        {{"a", "B"}, 0, "b", {"b", "a", "B"}},        // exact match only
        {{}, 0, "x", {"x"}},
    };
    for (Case c : cases) {
        InsertUniqueString(c.index, c.text, c.list);
        EXPECT_EQ(c.list, c.expected) << c.text.toStdString();
    }

    QStringList dest{"ap", "apple"};
    AddMatchingStrings("ap", {"Apricot", "apple", "banana", "apex", "apt"}, dest, 1, 2);
    EXPECT_EQ(dest, QStringList({"ap", "apple", "apex"}));
}

namespace {

struct Fixture {
    QWidget form;
    TQuilSearch *box;
    QPushButton *other;
    QStringList partial;  // what the owner answers
    int partialCalls = 0, searches = 0;
    QList<bool> enables;

    Fixture()
    {
        form.resize(400, 300);
        box = new TQuilSearch(&form);
        box->setGeometry(20, 20, 207, 26);
        box->SetButtonSpacing(3);
        QImage strip(4 * 20, 18, QImage::Format_ARGB32);
        strip.fill(Qt::gray);
        box->SetButtonImage(strip);
        box->SetButtonImageCount(4);
        box->SetXImage(strip);
        box->SetXImageCount(4);
        box->Loaded();
        other = new QPushButton("Other", &form);
        other->setGeometry(250, 250, 80, 25);
        other->setFocus();  // entering the edit would enable the search
        box->OnPartialSearch = [this](const QString &, QStringList &result, int) {
            ++partialCalls;
            result = partial;
        };
        box->OnSearch = [this](QObject *) { ++searches; };
        box->OnEnableSearch = [this](bool on) { enables.append(on); };
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    QStringList Rows() const
    {
        QStringList r;
        for (int i = 0; i < box->Dropdown()->count(); ++i)
            r << box->Dropdown()->item(i)->text();
        return r;
    }
    void Type(const QString &text) { QTest::keyClicks(box->myEdit, text); }
};

} // namespace

TEST(QuilSearch, ListRowsFromHistory)
{
    Fixture f;
    f.box->SetSearchHistory({"apple pie", "Apple tart", "banana", "apple jam"});
    f.Type("app");
    EXPECT_TRUE(f.box->Dropdown()->isVisible());
    EXPECT_EQ(f.Rows(), QStringList({"app", "apple pie", "apple jam"}));
    EXPECT_EQ(f.box->Dropdown()->currentRow(), 0);
    EXPECT_EQ(f.box->Dropdown()->parentWidget(), &f.form);
    // Below the box, one pixel in, as wide as the box less the search button and its spacing.
    EXPECT_EQ(f.box->Dropdown()->geometry(),
              QRect(21, 46, 207 - 6 - f.box->myButton->width() - 1, 26 * 8));

    // A row the owner supplied that is also in the history moves up behind the typed text.
    f.partial = {"apricot", "apple jam"};
    f.Type("l");
    EXPECT_EQ(f.Rows(), QStringList({"appl", "apple pie", "apple jam", "apricot"}));

    // A history entry equal to the typed text leaves the typed text on top.
    f.box->SetSearchHistory({"x", "appl", "apple pie"});
    f.partial = {};
    QTest::keyClick(f.box->myEdit, Qt::Key_Shift);
    EXPECT_EQ(f.Rows(), QStringList({"appl", "apple pie"}));

    // Nothing in the history and no answer: the typed text alone.
    f.box->SetSearchHistory({});
    f.Type("z");
    EXPECT_EQ(f.Rows(), QStringList({"applz"}));

    // An empty edit closes the list.
    f.box->myEdit->clear();
    QTest::keyClick(f.box->myEdit, Qt::Key_Backspace);
    EXPECT_FALSE(f.box->Dropdown()->isVisible());
}

TEST(QuilSearch, UpDownClampAndSelectAfterTypedText)
{
    Fixture f;
    f.partial = {"Big APPle", "apps"};
    f.Type("app");
    ASSERT_EQ(f.Rows(), QStringList({"app", "Big APPle", "apps"}));
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(f.box->myEdit, Qt::Key_Down);
    EXPECT_EQ(f.box->Dropdown()->currentRow(), 2);
    EXPECT_EQ(f.box->SearchText(), "apps");
    QTest::keyClick(f.box->myEdit, Qt::Key_Up);
    EXPECT_EQ(f.box->SearchText(), "Big APPle");
    EXPECT_EQ(f.box->myEdit->selectedText(), "le");  // after "APP", found in any case
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(f.box->myEdit, Qt::Key_Up);
    EXPECT_EQ(f.box->Dropdown()->currentRow(), 0);
    EXPECT_EQ(f.box->SearchText(), "app");
    EXPECT_EQ(f.partialCalls, 3);  // the arrows did not search

    // Enter takes the selected row, searches and remembers it first.
    QTest::keyClick(f.box->myEdit, Qt::Key_Down);
    QTest::keyClick(f.box->myEdit, Qt::Key_Return);
    EXPECT_EQ(f.box->SearchText(), "Big APPle");
    EXPECT_FALSE(f.box->Dropdown()->isVisible());
    EXPECT_EQ(f.searches, 1);
    EXPECT_EQ(f.box->SearchHistory().value(0), "Big APPle");
}

TEST(QuilSearch, ArrowsAndEnterWithoutRowsLeaveTheEdit)
{
    Fixture f;
    f.box->SetSearchText("typed");
    QTest::keyClick(f.box->myEdit, Qt::Key_Down);
    QTest::keyClick(f.box->myEdit, Qt::Key_Up);
    EXPECT_EQ(f.box->SearchText(), "typed");
    QTest::keyClick(f.box->myEdit, Qt::Key_Return);
    EXPECT_EQ(f.box->SearchText(), "typed");

    // A closed list keeps older rows; Enter does not take them.
    f.partial = {"older row"};
    f.Type("o");
    f.box->ShowDropdown(false);
    f.box->SetSearchText("new");
    QTest::keyClick(f.box->myEdit, Qt::Key_Return);
    EXPECT_EQ(f.box->SearchText(), "new");
}

TEST(QuilSearch, CtrlASelectsAllShiftASearches)
{
    Fixture f;
    QStringList needles;
    f.box->OnPartialSearch = [&](const QString &needle, QStringList &, int) { needles << needle; };
    f.box->SetSearchText("hello");
    f.box->myEdit->setCursorPosition(2);
    QTest::keyClick(f.box->myEdit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(f.box->myEdit->selectedText(), "hello");
    // Only the release of Ctrl itself searches (for the unchanged text).
    EXPECT_EQ(needles, QStringList({"hello"}));
    needles.clear();
    QTest::keyClick(f.box->myEdit, 'A', Qt::ShiftModifier);
    EXPECT_EQ(f.box->SearchText(), "A");  // the selection was replaced
    EXPECT_EQ(needles.value(0), "A");
    EXPECT_TRUE(f.box->Dropdown()->isVisible());
}

TEST(QuilSearch, EnableEscapeAndClearButton)
{
    Fixture f;
    EXPECT_FALSE(f.box->GetSearchEnabled());
    f.partial = {"ab"};
    f.Type("a");
    EXPECT_TRUE(f.box->GetSearchEnabled());
    EXPECT_EQ(f.enables, QList<bool>({true}));
    QTest::keyClick(f.box->myEdit, Qt::Key_Escape);
    EXPECT_FALSE(f.box->GetSearchEnabled());
    EXPECT_EQ(f.enables, QList<bool>({true, false}));
    EXPECT_TRUE(f.box->SearchText().isEmpty());
    EXPECT_FALSE(f.box->Dropdown()->isVisible());

    int xClicks = 0;
    f.box->OnXButton = [&](QObject *) { ++xClicks; };
    f.Type("a");
    ASSERT_TRUE(f.box->myXButton->isVisible());
    QTest::mouseClick(f.box->myXButton, Qt::LeftButton);
    EXPECT_EQ(xClicks, 1);
    EXPECT_FALSE(f.box->GetSearchEnabled());
    EXPECT_TRUE(f.box->SearchText().isEmpty());
}

TEST(QuilSearch, OutsideClickClosesTheListAndIsDelivered)
{
    Fixture f;
    f.partial = {"ab", "ac"};
    f.Type("a");
    ASSERT_TRUE(f.box->Dropdown()->isVisible());
    // Clicks on the edit and in the list keep it open.
    QTest::mouseClick(f.box->myEdit, Qt::LeftButton);
    EXPECT_TRUE(f.box->Dropdown()->isVisible());

    QSignalSpy clicked(f.other, &QPushButton::clicked);
    QTest::mouseClick(f.other, Qt::LeftButton);
    EXPECT_FALSE(f.box->Dropdown()->isVisible());
    EXPECT_EQ(clicked.count(), 1);

    // A click on a row takes it.
    f.Type("c");
    ASSERT_TRUE(f.box->Dropdown()->isVisible());
    QListWidget *list = f.box->Dropdown();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(f.box->SearchText(), "ab");
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(f.searches, 1);
}

TEST(QuilSearch, ScrollingTheListKeepsItOpen)
{
    Fixture f;
    for (int i = 0; i < 20; ++i)
        f.partial << QStringLiteral("a%1").arg(i);
    f.Type("a");
    QListWidget *list = f.box->Dropdown();
    ASSERT_TRUE(list->isVisible());
    QScrollBar *bar = list->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    // A click in the scroll bar's trough pages down: it belongs to the list.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 20));
    EXPECT_TRUE(list->isVisible());
    EXPECT_GT(bar->value(), 0);
}

TEST(QuilSearch, HidingTheBoxClosesTheList)
{
    Fixture f;
    f.partial = {"ab"};
    f.Type("a");
    ASSERT_TRUE(f.box->Dropdown()->isVisible());
    f.box->hide();
    EXPECT_FALSE(f.box->Dropdown()->isVisible());
    delete f.box;  // the list on the form goes with it
    EXPECT_TRUE(f.form.findChildren<QListWidget *>().isEmpty());
}

TEST(QuilSearch, LayoutOfEditAndButtons)
{
    Fixture f;
    f.box->SetShape(qstRoundRectangle);
    f.box->SetRadius(12);
    f.box->myXButton->show();
    f.box->resize(207, 26);
    const QRect edit = f.box->myEdit->geometry();
    const QRect x = f.box->myXButton->geometry();
    const QRect search = f.box->myButton->geometry();
    const int inset = std::max(6, (26 - edit.height()) / 2);
    EXPECT_EQ(edit.left(), inset);
    EXPECT_LE(edit.height(), 26 - 6);
    // From the right: the search button, then the clear button, then the edit, 3 pixels apart.
    EXPECT_EQ(search.width(), 20);
    EXPECT_EQ(search.right() + 1 + 3, inset + 207 - inset);
    EXPECT_EQ(x.right() + 1 + 3 + 3, search.left());
    EXPECT_EQ(edit.right() + 1 + 3 + 3, x.left());
    EXPECT_EQ(search.top(), (26 - search.height()) / 2);
}

// The clear button shows while the edit holds text, not merely while the user is in the box.
TEST(QuilSearch, ClearButtonShowsOnlyWithText)
{
    Fixture f;
    QTest::mouseClick(f.box->myEdit, Qt::LeftButton);
    ASSERT_TRUE(f.box->myEdit->hasFocus());
    EXPECT_TRUE(f.box->GetSearchEnabled());
    EXPECT_TRUE(f.box->myXButton->isHidden());
    f.Type("ab");
    EXPECT_FALSE(f.box->myXButton->isHidden());
    QTest::keyClick(f.box->myEdit, Qt::Key_Backspace);
    QTest::keyClick(f.box->myEdit, Qt::Key_Backspace);
    EXPECT_TRUE(f.box->myXButton->isHidden());
    EXPECT_TRUE(f.box->GetSearchEnabled());
    // Text the owner puts in shows it too, and the button clears it.
    f.box->SetSearchText(QStringLiteral("xray"));
    ASSERT_FALSE(f.box->myXButton->isHidden());
    QTest::mouseClick(f.box->myXButton, Qt::LeftButton);
    EXPECT_TRUE(f.box->SearchText().isEmpty());
    EXPECT_TRUE(f.box->myXButton->isHidden());
}

// The window's own Escape (help, stop) is not the box's: with text in the box the first Escape
// ends the search only, the next one is the window's.
TEST(QuilSearch, EscapeEndsTheSearchBeforeTheWindowsEscape)
{
    Fixture f;
    QAction windowEscape(&f.form);
    windowEscape.setShortcut(QKeySequence(Qt::Key_Escape));
    f.form.addAction(&windowEscape);
    QSignalSpy triggered(&windowEscape, &QAction::triggered);
    f.form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.form));
    QTest::mouseClick(f.box->myEdit, Qt::LeftButton);
    f.Type("ab");
    QTest::keyClick(f.box->myEdit, Qt::Key_Escape);
    EXPECT_EQ(triggered.count(), 0);
    EXPECT_TRUE(f.box->SearchText().isEmpty());
    EXPECT_FALSE(f.box->GetSearchEnabled());
    QTest::keyClick(f.box->myEdit, Qt::Key_Escape);
    EXPECT_EQ(triggered.count(), 1);
}

// The edit is not a stop of the window's focus chain: activating the window leaves it alone.
TEST(QuilSearch, ActivationDoesNotFocusTheEdit)
{
    QWidget form;
    auto *box = new TQuilSearch(&form);
    box->setGeometry(20, 20, 207, 26);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_FALSE(box->myEdit->hasFocus());
    EXPECT_FALSE(box->GetSearchEnabled());
}
