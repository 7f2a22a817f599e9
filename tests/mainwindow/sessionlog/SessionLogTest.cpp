// The session log on the main form: its rows and their kinds, rebuilds on demand, the check-box
// column, the column widths, the keys and the wheel; the grid's scroll arithmetic on its own.
#include "SessionLogHome.h"

#include <QAbstractButton>
#include <QAction>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "AlignLayout.h"
#include "DatePattern.h"
#include "InfoPanes.h"
#include "QuilPanel.h"
#include "SessionLogBar.h"

namespace {

// Adds nothing to SessionLogHome and gives the log tests their own fixture name; each test calls
// Start() before it adds entries, and ShowLog() before it reads the grid. Cell takes (row,
// column), while ClickCell, HoverCell and CellCentre take (column, row): ClickCell(2, 1) selects
// row 1.
class SessionLogTest : public SessionLogHome {};

// The prefix that column 3 puts before its caption when the element is included in the report: a
// ticked box followed by a space.
const QString kChecked = QStringLiteral("\u2611 ");
// The prefix for an excluded element: an empty box followed by a space. The AddCheckBoxLine test
// below shows which attribute values give which box.
const QString kUnchecked = QStringLiteral("\u2610 ");

TEST_F(SessionLogTest, RowsTakeTheirKindsInRecordOrderAndNewEntriesShowAfterARebuild)
{
    Start();
    // Kinds traced from the codes: Before, outside any session, is 0; the START "Morning" is 3;
    // Knee and Hip, inside the session, are 2; the END is 1; After is 0 again.
    AddAll({"i:Before", "S:Morning", "i:Knee", "i:Hip", "E", "i:After"});
    ShowLog();
    EXPECT_EQ(Kinds(), (QList<int>{0, 3, 2, 2, 1, 0}));
    // Seven rows: the header row 0 plus one row per element, so element n sits on row n + 1.
    EXPECT_EQ(Grid()->RowCount(), 7);
    // An item: moment, kind, name, check box; a marker: its type, title with moment, Intro/Concl.
    EXPECT_EQ(Cell(3, 0), Session().FormatXMLTimeStamp(Record()->GetElement(2)));
    EXPECT_EQ(Cell(3, 1), "Movie");
    EXPECT_EQ(Cell(3, 2), "Knee");
    EXPECT_EQ(Cell(3, 3), kChecked + "Notes");
    EXPECT_EQ(Cell(2, 0), "START");
    EXPECT_EQ(Cell(2, 2), "Morning (" + Session().FormatXMLTimeStamp(Record()->GetElement(1)) + ")");
    EXPECT_EQ(Cell(2, 3), kChecked + "Intro");
    EXPECT_EQ(Cell(5, 0), "END");
    EXPECT_EQ(Cell(5, 3), kChecked + "Concl");
    // A new entry waits for the next rebuild: a click in the grid.
    Add("i:Late");
    // Events are processed here to show that adding an element does not, by itself, rebuild the
    // grid.
    QCoreApplication::processEvents();
    EXPECT_EQ(Grid()->RowCount(), 7);
    // A click in column 2 of row 1 both rebuilds the log, which then picks up "Late" as row 8's
    // element, and selects row 1.
    ClickCell(2, 1);
    EXPECT_EQ(Grid()->RowCount(), 8);
    EXPECT_EQ(Cell(7, 2), "Late");
    EXPECT_EQ(Session().sessionSelectedRow, 1);
    EXPECT_EQ(form->Frame().lTitle->text(), "Session Recording Event Log");

    // A shrinking record frees the surplus rows.
    for (int i = Record()->ElementCount() - 1; i >= 2; --i) {
        form->ForgetElement(Record()->GetElement(i));
        Record()->DeleteElement(Record()->GetElement(i));
    }
    form->RefreshSessionLog(false);
    // Three entries are left: the header plus the two elements that remain, and their kinds are
    // {0, 3}.
    EXPECT_EQ(Log().sessionData.size(), 3u);
    EXPECT_EQ(Kinds(), (QList<int>{0, 3}));
}

TEST_F(SessionLogTest, WhileRecordingTheLogEndsWithTheRunningSessionsEnd)
{
    Start();
    // The option is set before recording starts, and this test installs no title dialog.
    form->odMain().SetOption(QStringLiteral("AutoSessionTitle=True"));
    Add("i:Before");
    ShowLog();
    ASSERT_TRUE(form->Actions().Execute(QStringLiteral("aSessionRecord")));
    ASSERT_TRUE(Session().Recording());
    form->RefreshSessionLog(true);
    ASSERT_EQ(Record()->ElementCount(), 2);
    // The record holds only the item and the START. The log adds a fourth row for the END of the
    // running session, which is not in the record.
    EXPECT_EQ(Kinds(), (QList<int>{0, 3, 1})) << "the item, the START, the tentative END";
    // Index 3 because sessionData[0] belongs to the header row, so the tentative END occupies the
    // slot after the record's two elements.
    EXPECT_EQ(Log().sessionData[3]->element, Session().tentativeEndSession.get());
    EXPECT_EQ(Cell(3, 0), "END");
    // Stopping makes it the real END: the same row, now from the record.
    ASSERT_TRUE(form->Actions().Execute(QStringLiteral("aSessionRecord")));
    form->RefreshSessionLog(true);
    EXPECT_EQ(Kinds(), (QList<int>{0, 3, 1}));
    EXPECT_EQ(Log().sessionData[3]->element, Record()->GetElement(2));
}

TEST_F(SessionLogTest, ColumnThreeExcludesItemsAndMarkersFromTheReport)
{
    Start();
    AddAll({"S:Morning", "i:Knee", "E"});
    ShowLog();
    struct Case {
        int row;
        QString caption;
    } cases[] = {{2, "Notes"}, {1, "Intro"}, {3, "Concl"}};
    for (const Case &c : cases) {
        // The element lies one below its row because row 0 is the header.
        TXMLElement *e = Record()->GetElement(c.row - 1);
        // The count is cleared so that it holds only what this one click records.
        counted.clear();
        ClickCell(3, c.row);
        EXPECT_EQ(e->GetAttribute("EXCLUDEFROMREPORT"), "Y") << c.row;
        EXPECT_EQ(Cell(c.row, 3), kUnchecked + c.caption) << c.row;
        EXPECT_EQ(counted, QStringList{"Session Report: include notes"}) << c.row;
        EXPECT_EQ(Session().sessionSelectedRow, c.row);
        // The second click removes the attribute altogether instead of setting it to another
        // value, and the box becomes ticked again.
        ClickCell(3, c.row);
        EXPECT_FALSE(e->hasAttribute("EXCLUDEFROMREPORT")) << c.row;
        EXPECT_EQ(Cell(c.row, 3), kChecked + c.caption) << c.row;
    }
    // The other columns only select.
    TXMLElement *knee = Record()->GetElement(1);
    // A click in column 2 selects the row and leaves the element's attribute as it was.
    ClickCell(2, 2);
    EXPECT_FALSE(knee->hasAttribute("EXCLUDEFROMREPORT"));
}

TEST_F(SessionLogTest, ColumnWidthsFollowTheGridFontAndTheEventColumnTakesTheRest)
{
    Start();
    AddAll({"i:Knee"});
    ShowLog();
    // Room for every column.
    form->resize(1400, 800);
    // The resize takes effect through layout, so the test waits until the grid's client width
    // exceeds the sum of the minimum column widths.
    ASSERT_TRUE(WaitUntil([&] { return Grid()->ClientWidth() > Log().minimumGridWidth; }));
    const QFontMetrics fm(Grid()->font());
    const QString widest = FormatDateTime(Session().getDateTimeFormat(dtfsBoth), Log().getLongestFormattedDate());
    // Each column gets the widest of its header and its possible contents, plus 8 pixels of
    // padding; column 3 gets 16. The Event column's expected width covers only its header, because
    // that column is given the remaining space instead.
    const std::vector<int> expected{
        std::max(fm.horizontalAdvance("Date / Time"), fm.horizontalAdvance(widest)) + 8,
        std::max({fm.horizontalAdvance("Type"), fm.horizontalAdvance("Movie"), fm.horizontalAdvance("Image")}) + 8,
        fm.horizontalAdvance("Event") + 8,
        std::max({fm.horizontalAdvance(" Include "), fm.horizontalAdvance("in"), fm.horizontalAdvance("report")}) + 16};
    EXPECT_EQ(Log().sessionData[0]->widths, expected);
    // A backslash in a header separates its lines, so " Include ", "in" and "report" are measured
    // one at a time and stacked into three lines.
    EXPECT_EQ(Log().sessionData[0]->cells, (QStringList{"Date / Time", "Type", "Event", " Include \\in\\report"}));
    EXPECT_EQ(Grid()->RowHeight(0), 3 * fm.height()) << "the tallest header has three lines";
    EXPECT_EQ(Log().minimumGridWidth, expected[0] + expected[1] + expected[2] + expected[3]);
    // Column 2 is left out because it holds whatever width remains. The four widths together fill
    // the client width exactly.
    for (int c : {0, 1, 3})
        EXPECT_EQ(Grid()->ColWidth(c), expected[size_t(c)]) << c;
    const int all = Grid()->ColWidth(0) + Grid()->ColWidth(1) + Grid()->ColWidth(2) + Grid()->ColWidth(3);
    EXPECT_EQ(all, Grid()->ClientWidth());
    // Wider: the Event column takes the new width.
    const int event = Grid()->ColWidth(2);
    const int client = Grid()->ClientWidth();
    form->resize(form->width() + 150, form->height());
    ASSERT_TRUE(WaitUntil([&] { return Grid()->ClientWidth() > client; }));
    // The Event column alone absorbs the growth: if the client width grows by 150, column 2 also
    // grows by 150, and the other columns stay the same.
    EXPECT_EQ(Grid()->ColWidth(2), event + Grid()->ClientWidth() - client);
}

TEST_F(SessionLogTest, TheWidestSampleMomentIsMeasuredOncePerFormat)
{
    Start();
    const QFontMetrics fm(Grid()->font());
    const QString format = Session().getDateTimeFormat(dtfsBoth);
    const QDateTime widest = Log().getLongestFormattedDate();
    // The sample moment used for the width measurement falls in 2022.
    EXPECT_EQ(widest.date().year(), 2022);
    const int w = fm.horizontalAdvance(FormatDateTime(format, widest));
    // One date per month in 2022, each at 10:22:22. The widest sample must be at least as wide as
    // every one of them in the current format.
    static const int days[12] = {25, 22, 22, 26, 24, 21, 26, 23, 20, 25, 22, 20};
    for (int m = 1; m <= 12; ++m)
        EXPECT_GE(w, fm.horizontalAdvance(FormatDateTime(format, QDateTime(QDate(2022, m, days[m - 1]), QTime(10, 22, 22)))))
            << m;
    // Another format is measured again.
    form->odMain().SetOption(QStringLiteral("DateFormatMode=Custom"));
    form->odMain().SetOption(QStringLiteral("DateFormat=dddd d MMMM yyyy"));
    const QString longFormat = Session().getDateTimeFormat(dtfsBoth);
    // If the option does not change the format, there is nothing new to measure, and the check is
    // skipped.
    if (longFormat != format) {
        // Asking again after the format has changed measures again. The result must be at least as
        // wide as the old sample when both are written in the new format.
        const QDateTime again = Log().getLongestFormattedDate();
        EXPECT_GE(fm.horizontalAdvance(FormatDateTime(longFormat, again)),
                  fm.horizontalAdvance(FormatDateTime(longFormat, widest)));
    }
}

TEST_F(SessionLogTest, UpAndDownStopAtBothEndsAndKeepTheRowInView)
{
    Start();
    for (int i = 0; i < 40; ++i)
        Add(QStringLiteral("i:Item %1").arg(i));
    ShowLog();
    // The selection is set directly, and the refresh that follows applies it to the grid.
    Log().SetSessionSelectedRow(1);
    form->RefreshSessionLog(false);
    ASSERT_TRUE(form->Actions().Execute(QStringLiteral("aKeyUp")));
    EXPECT_EQ(Session().sessionSelectedRow, 1) << "the first row is the top";
    // Sixty steps are more than the 40 item rows, so the selection stops at row 40, the last one,
    // with row 0 being the header.
    for (int i = 0; i < 60; ++i)
        form->Actions().Execute(QStringLiteral("aSessionDown"));
    EXPECT_EQ(Session().sessionSelectedRow, 40) << "the last row is the bottom";
    // Row 40 must lie between the top row and the last row that is visible, so the selection is
    // kept in view.
    EXPECT_GE(40, Grid()->TopRow());
    EXPECT_LT(40, Grid()->TopRow() + Grid()->VisibleRowCount() + 1);
    form->Actions().Execute(QStringLiteral("aKeyUp"));
    EXPECT_EQ(Session().sessionSelectedRow, 39);
    for (int i = 0; i < 60; ++i)
        form->Actions().Execute(QStringLiteral("aSessionUp"));
    EXPECT_EQ(Session().sessionSelectedRow, 1);
    // Going all the way up scrolls back to row 1, the first row below the fixed header.
    EXPECT_EQ(Grid()->TopRow(), 1);
    // An item row allows Insert, Start and End, not Delete.
    EXPECT_TRUE(form->Actions().Action("aSessionInsert")->isEnabled());
    EXPECT_FALSE(form->Actions().Action("aSessionDelete")->isEnabled());

    // Only while the log shows.
    form->Frame().bpSessionLog->hide();
    form->Actions().Execute(QStringLiteral("aKeyDown"));
    EXPECT_EQ(Session().sessionSelectedRow, 1);
}

TEST_F(SessionLogTest, TheCommandsFollowTheSelectedRowsKind)
{
    Start();
    AddAll({"i:Before", "S:Morning", "i:Knee", "E"});
    ShowLog();
    struct Case {
        int row;
        bool del, insert, startEnd;
    } cases[] = {{1, false, true, true}, {2, true, false, false}, {3, true, false, true}, {4, true, false, false}};
    for (const Case &c : cases) {
        ClickCell(0, c.row);
        EXPECT_EQ(form->Actions().Action("aSessionDelete")->isEnabled(), c.del) << c.row;
        EXPECT_EQ(form->Actions().Action("aSessionInsert")->isEnabled(), c.insert) << c.row;
        EXPECT_EQ(form->Actions().Action("aSessionStart")->isEnabled(), c.startEnd) << c.row;
        EXPECT_EQ(form->Actions().Action("aSessionEnd")->isEnabled(), c.startEnd) << c.row;
    }
}

TEST_F(SessionLogTest, TheWheelMovesOneRowANotchAndStopsAtTheLastPage)
{
    Start();
    for (int i = 0; i < 40; ++i)
        Add(QStringLiteral("i:Item %1").arg(i));
    ShowLog();
    Grid()->SetTopRow(1);
    auto wheel = [&](int notches) {
        const QPoint at = CellCentre(2, Grid()->TopRow());
        // Each notch is an angle delta of 120, and the negative y value scrolls down, so wheel(-1)
        // scrolls up.
        QWheelEvent e(at, Grid()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(Grid()->viewport(), &e);
    };
    wheel(1);
    EXPECT_EQ(Grid()->TopRow(), 2);
    for (int i = 0; i < 80; ++i)
        wheel(1);
    // With 41 rows and, for example, 12 visible rows, scrolling stops at top row 28. Further
    // notches do not move it.
    EXPECT_EQ(Grid()->TopRow(), Grid()->RowCount() - Grid()->VisibleRowCount() - 1);
    const int last = Grid()->TopRow();
    wheel(1);
    EXPECT_EQ(Grid()->TopRow(), last);
    wheel(-1);
    EXPECT_EQ(Grid()->TopRow(), last - 1);
    for (int i = 0; i < 80; ++i)
        wheel(-1);
    EXPECT_EQ(Grid()->TopRow(), 1) << "the header row is fixed";
}

TEST_F(SessionLogTest, HoverHintsAndDoubleClicks)
{
    Start();
    AddAll({"S:Morning", "i:Knee", "E"});
    ShowLog();
    std::vector<TSessionTitleRequest> asked;
    // This stub stands in for the title dialog: it records each request, answers "Evening" and
    // reports acceptance.
    Session().Host.TitleDialog = [&](TSessionTitleRequest &r) {
        asked.push_back(r);
        r.title = QStringLiteral("Evening");
        return true;
    };
    const char *hints[4] = {"Date and time you selected an item to show", "Whether the item was an movie or an image",
                            "Name of the item that was shown", "Whether to include this item in the session report"};
    for (int c = 0; c < 4; ++c) {
        HoverCell(c, 2);
        EXPECT_EQ(Log().dgSessionMousePos, QPoint(c, 2));
        EXPECT_EQ(Log().hintText, hints[c]);
    }
    // Leaving the viewport resets the hover position to (-1, -1) and clears the hint.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(Grid()->viewport(), &leave);
    EXPECT_EQ(Log().dgSessionMousePos, QPoint(-1, -1));
    EXPECT_TRUE(Log().hintText.isEmpty());

    // Column 2 of a START renames the session.
    counted.clear();
    // A double click in column 2 of row 1, the START, asks for a title in rename mode. It writes
    // the answer to the START's TITLE and counts the use.
    QTest::mouseDClick(Grid()->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(2, 1));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].mode, snmRename);
    EXPECT_EQ(Record()->GetElement(0)->GetAttribute("TITLE"), "Evening");
    EXPECT_TRUE(Cell(1, 2).startsWith("Evening ("));
    EXPECT_TRUE(counted.contains("Session Log: Edit Title"));
}

TEST_F(SessionLogTest, TheSessionBarBelowTheLogRunsTheSessionCommandsEnabledByRowKind)
{
    Start();
    form->resize(1024, 700);
    AddAll({"i:Before", "S:Morning", "i:Knee", "E"});
    ShowLog();
    auto *bar = form->findChild<TSessionBar *>(QStringLiteral("bpSessionBar"));
    ASSERT_TRUE(bar);
    ASSERT_TRUE(WaitUntil([&] { return bar->isVisible(); }));
    EXPECT_GE(bar->geometry().top(), Grid()->geometry().bottom()) << "below the log";
    // Every button lies inside the bar (a narrow log wraps them).
    for (QAbstractButton *b : bar->findChildren<QAbstractButton *>())
        EXPECT_TRUE(bar->rect().contains(b->geometry())) << b->objectName().toStdString();
    // Finds the bar's button for the named action and checks that it is shown before returning it;
    // it may return null.
    auto button = [&](const char *action) {
        QAbstractButton *b = bar->Button(action);
        EXPECT_TRUE(b && b->isVisible()) << action;
        return b;
    };

    // Enabled by the selected row's kind: item outside, START, item inside, END.
    struct Case {
        int row;
        bool del, insert, startEnd;
    } cases[] = {{1, false, true, true}, {2, true, false, false}, {3, true, false, true}, {4, true, false, false}};
    for (const Case &c : cases) {
        ClickCell(0, c.row);
        EXPECT_EQ(button("aSessionDelete")->isEnabled(), c.del) << c.row;
        EXPECT_EQ(button("aSessionInsert")->isEnabled(), c.insert) << c.row;
        EXPECT_EQ(button("aSessionStart")->isEnabled(), c.startEnd) << c.row;
        EXPECT_EQ(button("aSessionEnd")->isEnabled(), c.startEnd) << c.row;
    }

    // Insert Session on the item outside: a START before it and an END after it.
    Session().Host.TitleDialog = [](TSessionTitleRequest &r) {
        r.title = QStringLiteral("Inserted");
        return true;
    };
    ClickCell(2, 1);
    QTest::mouseClick(button("aSessionInsert"), Qt::LeftButton);
    // The new START goes before Before and the new END after it: Before becomes 2, and the new
    // markers are 3 and 1, followed by the old Morning session.
    EXPECT_EQ(Kinds(), (QList<int>{3, 2, 1, 3, 2, 1}));
    EXPECT_EQ(Record()->GetElement(0)->GetAttribute("TITLE"), "Inserted");

    // Delete Session on the item inside asks, then removes its markers; the items stay.
    QStringList asked;
    // This stub answers every message box with 6, and the code under test takes that value as Yes.
    Session().Host.Message = [&](const QString &text, const QString &, int, const QStringList &) {
        asked << text;
        return 6; // Yes
    };
    // Row 2 is now Before, inside the inserted session.
    ClickCell(2, 2);
    QTest::mouseClick(button("aSessionDelete"), Qt::LeftButton);
    EXPECT_EQ(asked.size(), 1);
    // Only the inserted START and END are removed, so Before returns to kind 0 and the Morning
    // session keeps its markers.
    EXPECT_EQ(Kinds(), (QList<int>{0, 3, 2, 1}));
    ASSERT_TRUE(form->grab().save(ShotsDir() + "/session-bar.png"));

    // The session files: Save writes the record, Open reads it back, whatever the debug level.
    ASSERT_FALSE(form->Actions()["aSessionLogOpen"]->isVisible()) << "the menu shows them only when debugging";
    const QString file = root + QStringLiteral("/morning.vuv");
    QStringList chosen;
    // This stub stands in for the file dialog: it logs whether a save or an open was asked for and
    // always answers with the same file.
    Session().Host.ChooseSessionFile = [&](bool save, const QString &) {
        chosen << (save ? "save" : "open");
        return file;
    };
    // Save As asks for a file and writes the record, which at this point has four elements.
    QTest::mouseClick(button("aSessionLogSaveAs"), Qt::LeftButton);
    ASSERT_TRUE(QFile::exists(file));
    QTest::mouseClick(button("aSessionLogClear"), Qt::LeftButton);
    EXPECT_EQ(Record()->ElementCount(), 0);
    // After a Save As, Save writes to the same file without asking, so the list of choices stays
    // {"save"}. It writes the now empty record.
    QTest::mouseClick(button("aSessionlogSave"), Qt::LeftButton);
    EXPECT_EQ(chosen, (QStringList{"save"})) << "Save writes to the file of the last save";
    QTest::mouseClick(button("aSessionLogSaveAs"), Qt::LeftButton);
    QTest::mouseClick(button("aSessionLogOpen"), Qt::LeftButton);
    EXPECT_EQ(chosen, (QStringList{"save", "save", "open"}));
    EXPECT_EQ(Record()->ElementCount(), 0) << "the empty record saved last comes back";
    QTest::mouseClick(button("aSessionLogClear"), Qt::LeftButton);
}

// ---- The grid on its own -----------------------------------------------------------------------

TEST(SessionLogGrid, UpdateScrollInfoForTenRowsWithFourShown)
{
    // A grid on its own, without the form, so that the scroll figures can be checked directly.
    TSessionLogGrid grid;
    grid.DefaultRowHeight = 20;
    grid.SetHeaderHeight(20);
    grid.SetColCount(4);
    grid.SetRowCount(10);
    // The height is the 20-pixel header, four 20-pixel rows and 10 spare pixels: room for exactly
    // four rows.
    grid.resize(300, 20 + 4 * 20 + 10);
    grid.show();
    ASSERT_EQ(grid.VisibleRowCount(), 4);
    grid.SetTopRow(3);
    grid.SetRow(3);

    // Without setPos the position stays what it was.
    TSessionLogGrid::TScrollInfo before = grid.ScrollInfo();
    before.pos = 7;
    grid.SetScrollInfo(before, true);
    EXPECT_EQ(UpdateScrollInfo(&grid, false), 7);
    TSessionLogGrid::TScrollInfo info = grid.ScrollInfo();
    // The page is shown × 128 ÷ (rows − shown), in integer arithmetic: 4 × 128 ÷ 6 = 85. The
    // maximum is the page plus 128, which is 213.
    EXPECT_EQ(info.page, 4 * 128 / 6);
    EXPECT_EQ(info.min, 0);
    EXPECT_EQ(info.max, 4 * 128 / 6 + 128);
    EXPECT_EQ(info.pos, 7);

    // With setPos: top row x 128 div (rows - shown).
    EXPECT_EQ(UpdateScrollInfo(&grid, true), 3 * 128 / 6);
    EXPECT_EQ(grid.ScrollInfo().pos, 3 * 128 / 6);
    EXPECT_EQ(grid.verticalScrollBar()->value(), 3 * 128 / 6);
    EXPECT_EQ(grid.verticalScrollBar()->pageStep(), 4 * 128 / 6);

    // A current row whose page reaches the end leaves everything alone.
    grid.SetRow(6);
    before = grid.ScrollInfo();
    QString figures = "unset";
    EXPECT_EQ(UpdateScrollInfo(&grid, true, &figures), 0);
    EXPECT_EQ(grid.ScrollInfo().pos, before.pos);
    EXPECT_EQ(figures, "unset");
    grid.SetRow(1);
    UpdateScrollInfo(&grid, true, &figures);
    // With row 1 current, the figures read "0-213 @64/1 [Page:85]".
    EXPECT_EQ(figures, QStringLiteral("0-%1 @%2/1 [Page:%3]").arg(4 * 128 / 6 + 128).arg(3 * 128 / 6).arg(4 * 128 / 6));

    // Dragging the thumb to the end shows the last rows.
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    // The thumb at its maximum puts top row 6, rows minus shown, at the top.
    EXPECT_EQ(grid.TopRow(), 6);
}

TEST(SessionLogGrid, AddCheckBoxLine)
{
    TXMLElement e(QStringLiteral("MOVIE"));
    const struct {
        QString value;
        QString line;
    } cases[] = {{"", "\u2611 Notes"}, {"Y", "\u2610 Notes"}, {"N", "\u2610 Notes"}};
    for (const auto &c : cases) {
        if (c.value.isEmpty())
            e.clearAttribute("EXCLUDEFROMREPORT");
        else
            e.SetAttribute("EXCLUDEFROMREPORT", c.value);
        // The list starts with an entry so the test can show that the line is appended after what
        // is already there.
        QStringList list{"first"};
        AddCheckBoxLine("Notes", list, &e, "EXCLUDEFROMREPORT");
        EXPECT_EQ(list, (QStringList{"first", c.line})) << c.value.toStdString();
    }
}

// ---- Screenshot --------------------------------------------------------------------------------

TEST_F(SessionLogTest, ScreenshotWithAllRowKindsASelectedRowAndTheHoverCell)
{
    Start();
    AddAll({"i:Shoulder before", "S:Morning clinic", "i:Knee exercise", "i:Hip rotation", "E", "i:Ankle after"});
    // Element 3, Hip on row 4, is excluded, so its column 3 shows an empty box in the shot.
    Record()->GetElement(3)->SetAttribute("EXCLUDEFROMREPORT", "Y");
    ShowLog();
    ClickCell(2, 3);
    HoverCell(3, 6);
    ASSERT_EQ(Log().dgSessionMousePos, QPoint(3, 6));
    QCoreApplication::processEvents();
    const QImage shot = form->Frame().bpSessionLog->grab().toImage();
    ASSERT_TRUE(shot.save(ShotsDir() + "/session-log.png"));
    // The colours as drawn: an item inside (row 4), the selected row (3), a marker (2).
    auto at = [&](int col, int row) {
        const QRect r = Grid()->CellRect(col, row);
        return Grid()->viewport()->grab().toImage().pixelColor(r.left() + 2, r.top() + 2);
    };
    EXPECT_EQ(at(0, 4), ToQColor(0x8FC0FA));
    EXPECT_EQ(at(0, 3), ToQColor(InterpolateColor(0x8FC0FA, 0x7E5D19, 1, 3)));
    EXPECT_EQ(at(0, 2), ToQColor(0x4696F7));
    // Row 1 is an item outside any session.
    EXPECT_EQ(at(0, 1), ToQColor(0xFFFFFF));
}

} // namespace

namespace {

TEST_F(SessionLogTest, AtFirstStartSizeWithTheHelpPaneTheNamesShowAndTheDateTakesWhatIsLeft)
{
    Start();
    // Long dates, as a user with the long system format has them.
    form->odMain().SetOption(QStringLiteral("DateFormatMode=Custom"));
    // A long custom date format. ForgetLongestDate drops the width already measured, so the widest
    // date is measured again in this format.
    form->odMain().SetOption(QStringLiteral("DateFormat=dddd, d MMMM yyyy"));
    Log().ForgetLongestDate();
    AddAll({"i:Good opening, no muscles (side)", "S:Morning", "i:Wide opening with the tongue", "E"});
    // The first-start layout: 1024 wide, the help pane open at a quarter of a 1280 screen.
    form->resize(1024, 700);
    QCoreApplication::processEvents();
    ShowLog();
    // aViewHelp toggles the pane, so it is executed only when the pane is not already shown.
    if (!form->Actions()["aViewHelp"]->isChecked())
        form->Actions().Execute(QStringLiteral("aViewHelp"));
    ASSERT_TRUE(WaitUntil([&] { return form->Actions()["aViewHelp"]->isChecked(); }));
    // The help pane is narrowed to 320 pixels, then the area's children are realigned and the log
    // is refreshed so that it works from the new width.
    form->InfoPanes().bpInfo->resize(320, form->InfoPanes().bpInfo->height());
    RealignChildren(form->Frame().pArea);
    form->RefreshSessionLog(false);
    QCoreApplication::processEvents();
    const QFontMetrics fm(Grid()->font());
    const std::vector<int> &full = Log().sessionData[0]->widths;
    // This is a precondition and not the behaviour under test: the pane must be too narrow for the
    // long date and the longest name to fit side by side.
    ASSERT_LT(Grid()->ClientWidth(), Log().minimumGridWidth + fm.horizontalAdvance("Good opening, no muscles (side)"))
        << "the pane is too narrow for the long date and the names side by side";

    // The columns fit the pane, nothing to scroll sideways; Type and Include keep their widths.
    EXPECT_EQ(Grid()->ColumnsWidth(), Grid()->ClientWidth());
    EXPECT_EQ(Grid()->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(Grid()->ColWidth(1), full[1]);
    EXPECT_EQ(Grid()->ColWidth(3), full[3]);
    // The Date/Time column gave way: the moment shows as its time of day, which fits.
    const QString time = FormatDateTime(Session().getDateTimeFormat(dtfsTime),
                                        TimeStampValueToDateTime(Record()->GetElement(0)->GetAttribute("TIMESTAMP").toLongLong()));
    // The text-room figures are the cell width less 6 pixels for the date column and less 3 pixels
    // for the name column.
    const int dateRoom = Grid()->CellRect(0, 1).width() - 6;
    EXPECT_EQ(Log().FittedText(0, 1, dateRoom).toStdString(), time.toStdString());
    EXPECT_LE(fm.horizontalAdvance(time), dateRoom);
    // The names read: all the rest is the Event column's.
    const int nameRoom = Grid()->CellRect(2, 1).width() - 3;
    EXPECT_TRUE(Log().FittedText(2, 1, nameRoom).startsWith("Good opening, no muscles")) << Log().FittedText(2, 1, nameRoom).toStdString();
    EXPECT_TRUE(Log().FittedText(2, 3, nameRoom).startsWith("Wide opening with the")) << Log().FittedText(2, 3, nameRoom).toStdString();
    ASSERT_TRUE(form->grab().save(ShotsDir() + "/session-log-help-pane.png"));

    // Wide enough again: the full dates come back.
    form->resize(1600, 700);
    QCoreApplication::processEvents();
    // PaneResize is called directly, so the widths are worked out again without waiting for a
    // resize event.
    Log().PaneResize();
    EXPECT_EQ(Grid()->ColWidth(0), full[0]);
    EXPECT_EQ(Log().FittedText(0, 1, Grid()->CellRect(0, 1).width() - 6), Cell(1, 0));

    // Narrower than even the shortest date and a name: the Event column keeps its minimum and
    // the grid scrolls sideways to the last column.
    form->resize(640, 700);
    QCoreApplication::processEvents();
    Log().PaneResize();
    // The Event column never goes below the font's average character width × kEventColumnLetters.
    EXPECT_GE(Grid()->ColWidth(2), fm.averageCharWidth() * TSessionLog::kEventColumnLetters);
    QScrollBar *sideways = Grid()->horizontalScrollBar();
    // The sideways range is exactly how far the columns overflow the client width, or 0 if they
    // fit.
    EXPECT_EQ(sideways->maximum(), std::max(0, Grid()->ColumnsWidth() - Grid()->ClientWidth()));
    if (Grid()->ColumnsWidth() > Grid()->ClientWidth()) {
        sideways->setValue(sideways->maximum());
        const QRect last = Grid()->CellRect(3, 1);
        EXPECT_LE(last.right(), Grid()->ClientWidth());
        int col = -1, row = -1;
        // Once scrolled to the end, the whole last column is in view, and a point at its centre
        // maps back to column 3.
        ASSERT_TRUE(Grid()->MouseToCell(last.center(), col, row));
        EXPECT_EQ(col, 3);
        sideways->setValue(0);
    }
}

} // namespace
