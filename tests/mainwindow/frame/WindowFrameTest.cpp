// The frameless main window: moving and sizing with the mouse, the screen modes, the title, the
// system menu and the hand-over's parameter lines.
#include <gtest/gtest.h>

#include <stdexcept>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include "FrameDrag.h"
#include "MainActions.h"
#include "PlendoMain.h"
#include "ProductConfig.h"
#include "QuilImageButton.h"
#include "RegConfig.h"
#include "ScreenModes.h"
#include "SideLoad.h"
#include "TestSupport.h"
#include "TitleBar.h"
#include "WindowFrame.h"
#include "../FormHome.h"
#include "../form/FormWait.h"

namespace {

TEST(FrameDrag, PresentationListHeightRule)
{
    struct Row {
        int S0, dy, H, C, expected;
    } rows[] = {
        {100, 20, 300, 250, 120},  // growing, the pane has room to spare: the list takes the growth
        {100, 20, 250, 300, 100},  // growing, the pane needs it: the list stays
        {100, -20, 250, 300, 100}, // shrinking, the pane is full: the list stays
        {100, -20, 300, 250, 130}, // shrinking, the pane's spare room stays with the list
        {100, -80, 300, 250, 20},  // more than the spare room: the list gives up the whole move
        {100, 0, 300, 250, 150},
        {100, 10, 0, 0, 100},      // no visible pane
    };
    // A failing row prints its four inputs, which identifies the row without counting through the
    // table.
    for (const Row &r : rows)
        EXPECT_EQ(TFrameDrag::PresentationListHeight(r.S0, r.dy, r.H, r.C), r.expected)
            << r.S0 << " " << r.dy << " " << r.H << " " << r.C;
}

TEST(FrameDrag, PendingOffsetKeepsWhatTheWindowCanFollow)
{
    // With room both ways, the offset passes through unchanged.
    EXPECT_EQ(TFrameDrag::PendingOffset({5, 7}, {800, 600}, {400, 300}, 500, 100), QPoint(5, 7));
    // The control bar needs more than the window has: no vertical move counts.
    EXPECT_EQ(TFrameDrag::PendingOffset({5, -7}, {800, 300}, {400, 300}, 500, 200), QPoint(5, 0));
    // The mirror of the case above: here the horizontal part is dropped and the vertical one kept.
    EXPECT_EQ(TFrameDrag::PendingOffset({-5, 7}, {200, 600}, {800, 300}, 500, 100), QPoint(0, 7));
}

TEST(ScreenModes, StoredPreviousModeAndLogLine)
{
    const struct {
        int stored;
        TScreenMode mode;
    } rows[] = {{0, smNormal}, {1, smMinimized}, {2, smMaximized}, {3, smNormal}, {4, smNormal}, {9, smNormal}, {-1, smNormal}};
    for (const auto &r : rows)
        EXPECT_EQ(PreviousScreenModeFrom(r.stored), r.mode) << r.stored;
    // The line joins the Qt window state, the screen mode and the size. Full screen logs its Qt
    // state as Maximized, and smInFlux prints unknown.
    EXPECT_EQ(ScreenModeLogLine(Qt::WindowMaximized, smMaximized, {1280, 984}),
              QStringLiteral("WindowState:ScreenMode Maximized:Maximized - 1280 x 984"));
    EXPECT_EQ(ScreenModeLogLine(Qt::WindowFullScreen, smFullscreen, {1280, 1024}),
              QStringLiteral("WindowState:ScreenMode Maximized:FullScreen - 1280 x 1024"));
    EXPECT_EQ(ScreenModeLogLine(Qt::WindowNoState, smInFlux, {3, 4}), QStringLiteral("WindowState:ScreenMode Normal:unknown - 3 x 4"));
}

TEST(TitleBarFont, FitStopsAtTheSmallestLegibleSizeAndTheRestIsCut)
{
    // A 40 x 22 label is narrower than this text at any size, so the fit shrinks the font to
    // kMinimumTitleFontSize and stops there.
    TTitleLabel label;
    label.resize(40, 22);
    label.setText(QStringLiteral("A title far too wide for forty pixels at any size"));
    EXPECT_EQ(TTitleBar::FitTitleFont(&label, 16), TTitleBar::kMinimumTitleFontSize);
    EXPECT_EQ(label.font().pixelSize(), TTitleBar::kMinimumTitleFontSize);
    // Drawn as a plain label draws the text cut with an ellipsis; the text itself stays whole.
    QLabel cut;
    cut.resize(label.size());
    cut.setFont(label.font());
    cut.setAlignment(label.alignment());
    cut.setText(QFontMetrics(label.font()).elidedText(label.text(), Qt::ElideRight, label.contentsRect().width()));
    EXPECT_TRUE(cut.text().endsWith(QChar(0x2026)));
    EXPECT_EQ(label.grab().toImage(), cut.grab().toImage());
    EXPECT_EQ(label.text(), QStringLiteral("A title far too wide for forty pixels at any size"));
    label.setText(QStringLiteral("ab"));
    // A short text fits at the starting size, which is returned unchanged.
    EXPECT_EQ(TTitleBar::FitTitleFont(&label, 16), 16);
    // A start below the smallest size is kept.
    EXPECT_EQ(TTitleBar::FitTitleFont(&label, 8), 8);
}

TEST(SideLoad, LinesSelectAndFlag)
{
    struct Row {
        const char *name;
        QStringList lines;
        QStringList calls;
        bool selected;
        QString folder;
    } rows[] = {
        {"-A alone", {"-A", "Implant"}, {"select '' 'MOVIEGROUP\\Implant'", "after"}, true, {}},
        {"-S then -A", {"-S=Demo", "-a", "Implant"},
         {"select 'SEQUENCE\\Demo' ''", "select 'SEQUENCE\\Demo' 'Implant'", "after"}, true, {}},
        {"name with backslash", {"-a=GROUP\\Implant"}, {"select '' 'GROUP\\Implant'", "after"}, true, {}},
        {"-R with = and next line", {"-R=One", "-r", "Two"},
         {"autoplay", "select 'PRESENTATION\\One' ''", "autoplay", "select 'PRESENTATION\\Two' ''"}, true, {}},
        {"empty line and -F", {"", "-F", "Demo"}, {}, false, {}},
        {"report folder", {"--REPORTFOLDER=/srv/reports", "--reportfolder=/tmp/x", "x"}, {}, false, "/srv/reports"},
        {"-s at the end without value", {"-s"}, {"select 'SEQUENCE\\' ''"}, true, {}},
    };
    // Each row gets fresh recorders. Run's result says whether a selection was made, and calls
    // keeps the callbacks in order.
    for (const Row &r : rows) {
        QStringList calls;
        QString folder;
        TSideLoad load;
        load.SetCurrentSequenceAndMovieFromName = [&](const QString &s, const QString &m) {
            calls << QStringLiteral("select '%1' '%2'").arg(s, m);
        };
        load.AfterMovieSelected = [&] { calls << QStringLiteral("after"); };
        load.EnableAutoPlay = [&](bool on) { calls << (on ? QStringLiteral("autoplay") : QStringLiteral("no autoplay")); };
        load.SetReportFolder = [&](const QString &f) { folder = f; };
        EXPECT_EQ(load.Run(r.lines), r.selected) << r.name;
        EXPECT_EQ(calls, r.calls) << r.name;
        EXPECT_EQ(folder, r.folder) << r.name;
    }
}

class WindowFrameTest : public FormHome {
protected:
    void SetUp() override
    {
        FormHome::SetUp();
        TfPlendo::Hooks().Seam = [this](const QString &name) { seams.append(name); };
        WriteCompleteContent();
        StartAs(QStringLiteral("Plendo"), {QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG")});
        form = std::make_unique<TfPlendo>();
        ASSERT_FALSE(EarlyTermination);
        // Two monitors side by side; the second's work area leaves a bar at its top.
        form->rcMain().SetMonitors({{QRect(0, 0, 1280, 1024), QRect(0, 0, 1280, 984)},
                                    {QRect(1280, 0, 1600, 900), QRect(1280, 40, 1600, 860)}});
        // Shown first and then placed: every test starts at (100,100) with 900 x 640 on the first
        // monitor, and several checks return to exactly this rectangle.
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->setGeometry(100, 100, 900, 640);
        // The window system applies setGeometry, so the test waits until the geometry reads back.
        ASSERT_TRUE(WaitUntil([&] { return form->geometry() == QRect(100, 100, 900, 640); }, 10000));
    }
    TScreenModes &Modes() { return *form->Frame().Modes; }
    // A press on control at p, moves by each step (global offsets), a release at the last point.
    void Drag(QWidget *control, QPoint p, std::initializer_list<QPoint> steps)
    {
        QTest::mousePress(control, Qt::LeftButton, {}, p);
        QPoint at = p;
        for (QPoint d : steps) {
            // Local points of the control as it stands now, after the window followed.
            const QPoint global = control->mapToGlobal(p) + d;
            at = control->mapFromGlobal(global);
            QMouseEvent move(QEvent::MouseMove, at, control->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(control, &move);
            p = at - d;
        }
        // The release goes to the last move's local point.
        QTest::mouseRelease(control, Qt::LeftButton, {}, at);
    }

    QStringList seams;
};

TEST_F(WindowFrameTest, MovingAndSizingWithTheMouse)
{
    TWindowFrame &f = form->Frame();
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
    // The press at (300,10) and the move to (330,30) go 30 across and 20 down, so the window goes
    // from (100,100) to (130,120) while the move event is handled.
    QTest::mousePress(f.Title->bpTitle, Qt::LeftButton, {}, QPoint(300, 10));
    QMouseEvent move(QEvent::MouseMove, QPoint(330, 30), f.Title->bpTitle->mapToGlobal(QPoint(330, 30)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(f.Title->bpTitle, &move);
    EXPECT_EQ(form->geometry(), QRect(130, 120, 900, 640)) << "the title bar moves the window";
    QTest::mouseRelease(f.Title->bpTitle, Qt::LeftButton, {}, QPoint(330, 30));
    EXPECT_EQ(f.Drag->State(), 0);

    const QRect before = form->geometry();
    const auto press = [&](QWidget *w, QPoint local, QPoint by) {
        QTest::mousePress(w, Qt::LeftButton, {}, local);
        QMouseEvent m(QEvent::MouseMove, local + by, w->mapToGlobal(local + by), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(w, &m);
        QTest::mouseRelease(w, Qt::LeftButton, {}, local + by);
    };
    // The corner drag adds its 40 x 30 offset to the size and keeps the top left.
    press(f.pSizeCorner, QPoint(8, 8), QPoint(40, 30));
    EXPECT_EQ(form->geometry(), QRect(before.topLeft(), before.size() + QSize(40, 30))) << "the corner sizes";
    const QRect sized = form->geometry();
    press(f.pSizeBorderR, QPoint(3, 100), QPoint(0, 50));
    EXPECT_EQ(form->geometry(), sized) << "a purely vertical move on the right edge changes nothing";
    press(f.pSizeBorderL, QPoint(3, 100), QPoint(0, -50));
    EXPECT_EQ(form->geometry(), sized) << "nor on the left edge";
    // Moving the left edge 20 to the left moves the left side by 20 and widens the window by 20,
    // leaving the right edge in place.
    press(f.pSizeBorderL, QPoint(3, 100), QPoint(-20, 0));
    EXPECT_EQ(form->geometry(), QRect(sized.left() - 20, sized.top(), sized.width() + 20, sized.height()));
}

// The search box stands in the title bar, just left of the control bar's column, as tall as the
// bar less 2 and as wide as the column; the title ends 10 pixels before it. It follows the column
// when the window is sized.
TEST_F(WindowFrameTest, SearchBoxStandsInTheTitleBarBesideTheControlColumn)
{
    TWindowFrame &f = form->Frame();
    QWidget *search = form->findChild<QWidget *>(QStringLiteral("bsSearch"));
    ASSERT_TRUE(search);
    EXPECT_EQ(search->parentWidget(), f.Title->bpTitle);
    const auto placed = [&] {
        const int column = f.bpControl->mapTo(form.get(), QPoint(0, 0)).x();
        const QRect box(search->mapTo(form.get(), QPoint(0, 0)), search->size());
        // QRect::right is the last pixel inside the box, so right()+1 equal to the column's x
        // means the box touches the column with no gap. The title check is skipped while the label
        // is hidden.
        return box.right() + 1 == column && search->y() == 2 && search->height() == f.Title->bpTitle->height() - 2 &&
               search->width() == f.bpControl->width() &&
               (f.lTitle->isHidden() || f.lTitle->geometry().right() + 1 == search->x() - 10);
    };
    // Layouts settle through the event loop, so the placement is polled rather than read at once.
    EXPECT_TRUE(WaitUntil(placed, 10000)) << "at 900 x 640";
    form->setGeometry(100, 100, 1200, 700);
    EXPECT_TRUE(WaitUntil(placed, 10000)) << "at 1200 x 700";
    EXPECT_TRUE(f.lTitle->isVisible());
}

// A page's title comes from the pane title table, as the product's texts leave it.
TEST_F(WindowFrameTest, PagesTitleTheWindowFromThePaneTitleTable)
{
    TWindowFrame &f = form->Frame();
    // The page action is checked before AdjustMainArea lays out that page, and the title label's
    // text is what that call left.
    const auto show = [&](QAction *page) {
        page->setChecked(true);
        form->AdjustMainArea(page);
        return f.lTitle->text();
    };
    EXPECT_EQ(show(f.aViewAnimations), QStringLiteral("Animations"));
    EXPECT_EQ(show(f.aViewPictures), QStringLiteral("Pictures"));
    // Changing bpiAlbums' entry in the pane title table changes what the Albums page shows, and
    // the title is not drawn in italics.
    form->ProductConfig().bpiTitles.SetTitle(TPaneTitles::IndexOf(QStringLiteral("bpiAlbums")), QStringLiteral("My pictures"));
    EXPECT_EQ(show(f.aViewAlbums), QStringLiteral("My pictures"));
    EXPECT_FALSE(f.lTitle->font().italic());
    EXPECT_EQ(show(f.aViewPresentations), QStringLiteral("Presentation Templates"));
}

TEST_F(WindowFrameTest, MaximizedTitleDragRestoresAtTheCornerAndGoesOnMoving)
{
    TWindowFrame &f = form->Frame();
    f.aMaximize->setChecked(true);
    // Maximizing from (100,100) takes the first monitor's work area, 1280 x 984, not its full 1024
    // height.
    Modes().SetScreenMode(smMaximized);
    EXPECT_EQ(form->geometry(), QRect(0, 0, 1280, 984)) << "maximized covers the work area of the nearest monitor";
    EXPECT_FALSE(f.pSizeCorner->isVisible()) << "no sizing borders while maximized";
    QWidget *title = f.Title->bpTitle;
    QTest::mousePress(title, Qt::LeftButton, {}, QPoint(400, 10));
    QMouseEvent first(QEvent::MouseMove, QPoint(410, 15), title->mapToGlobal(QPoint(410, 15)), Qt::NoButton,
                      Qt::LeftButton, {});
    // The first move of (10,5) only restores: the normal 900 x 640 size appears at the maximized
    // window's top left, (0,0), and the mode and the maximize action follow.
    QApplication::sendEvent(title, &first);
    EXPECT_EQ(form->geometry(), QRect(0, 0, 900, 640)) << "its normal size at the maximized window's corner";
    EXPECT_FALSE(f.aMaximize->isChecked());
    EXPECT_EQ(Modes().currentScreenMode, smNormal);
    QMouseEvent second(QEvent::MouseMove, QPoint(420, 35), title->mapToGlobal(QPoint(420, 35)), Qt::NoButton,
                       Qt::LeftButton, {});
    // The second move, from (410,15) to (420,35), is (10,20) and puts the restored window at
    // (10,20), so moves count from the restore onward.
    QApplication::sendEvent(title, &second);
    EXPECT_EQ(form->geometry(), QRect(10, 20, 900, 640)) << "and goes on moving";
    QTest::mouseRelease(title, Qt::LeftButton, {}, QPoint(420, 35));
    EXPECT_TRUE(f.pSizeCorner->isVisible());
}

TEST_F(WindowFrameTest, DoubleClickAndTitleClicks)
{
    TWindowFrame &f = form->Frame();
    QWidget *title = f.Title->bpTitle;
    // As the system delivers it: the second press, the double click, then the release.
    const auto doubleClick = [&] {
        QTest::mouseDClick(title, Qt::LeftButton, {}, QPoint(300, 10));
        QTest::mouseRelease(title, Qt::LeftButton, {}, QPoint(300, 10));
    };
    doubleClick();
    EXPECT_EQ(Modes().currentScreenMode, smMaximized) << "a double click maximizes";
    EXPECT_EQ(form->geometry(), QRect(0, 0, 1280, 984));
    // The double click's press leaves no drag behind, so the second double click restores to
    // (100,100,900,640) without moving the window.
    EXPECT_EQ(f.Drag->State(), 0);
    doubleClick();
    EXPECT_EQ(Modes().currentScreenMode, smNormal) << "and restores";
    EXPECT_EQ(form->geometry(), QRect(100, 100, 900, 640)) << "no move started";

    int toggles = 0;
    form->Actions().Bind(QStringLiteral("aViewInfo"), [&](QObject *) { ++toggles; });
    QAction *info = form->Actions().Action(QStringLiteral("aViewInfo"));
    const bool checked = info->isChecked();
    // A hot caption adds "   [ ℹ ]" to the text, and a click on the label runs the aViewInfo
    // handler bound above and flips its checked state.
    f.Title->resetTitleCaption(tmHot, QStringLiteral("Implant"));
    EXPECT_EQ(f.lTitle->text(), QStringLiteral("Implant   [ \u2139 ]"));
    QTest::mouseClick(f.lTitle, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(toggles, 1) << "a click on a hot title toggles the information pane";
    EXPECT_NE(info->isChecked(), checked);
    // A press and a move of (15,10) move the window from (100,100) to (115,110) without a toggle,
    // so only a click without movement toggles.
    Drag(f.lTitle, QPoint(5, 5), {QPoint(15, 10)});
    EXPECT_EQ(toggles, 1) << "press and move moves the window";
    EXPECT_EQ(form->geometry().topLeft(), QPoint(115, 110));
    f.Title->resetTitleCaption(tmDefault, QStringLiteral("Implant"));
    QTest::mouseClick(f.lTitle, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(toggles, 1) << "a plain title does nothing";
}

TEST_F(WindowFrameTest, ScreenModesReturnAndSurviveAFailingRedisplay)
{
    TWindowFrame &f = form->Frame();
    const WId id = form->winId();
    f.aMaximize->setChecked(true);
    // The checked state is set before RunHandler runs that action's handler, and the resulting
    // mode is read back from Modes.
    form->Actions().RunHandler(f.aMaximize);
    ASSERT_EQ(Modes().currentScreenMode, smMaximized);
    f.aFullScreen->setChecked(true);
    form->Actions().RunHandler(f.aFullScreen);
    EXPECT_EQ(Modes().currentScreenMode, smFullscreen);
    // Full screen takes the whole first monitor, 1280 x 1024, not its work area.
    EXPECT_EQ(form->geometry(), QRect(0, 0, 1280, 1024)) << "the whole monitor";
    f.aFullScreen->setChecked(false);
    form->Actions().RunHandler(f.aFullScreen);
    EXPECT_EQ(Modes().currentScreenMode, smMaximized) << "full screen returns to the mode before it";
    EXPECT_EQ(form->winId(), id) << "the window keeps its native window";

    // A switch asked for during a switch is ignored; a failing redisplay leaves switching usable.
    int nested = 0;
    // ShowLastItem runs while a switch is under way. Here it asks for full screen, which is
    // ignored (nested counts one run), and then throws. The mode already set, normal, stays, and
    // the later switch to maximized still works.
    Modes().ShowLastItem = [&] {
        ++nested;
        Modes().SetScreenMode(smFullscreen);
        throw std::runtime_error("movie cannot be opened");
    };
    EXPECT_THROW(Modes().SetScreenMode(smNormal), std::runtime_error);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(Modes().currentScreenMode, smNormal);
    Modes().ShowLastItem = nullptr;
    Modes().SetScreenMode(smMaximized);
    EXPECT_EQ(Modes().currentScreenMode, smMaximized);

    // On the second monitor the modes take that monitor.
    Modes().SetScreenMode(smNormal);
    // At x 1500 the window lies on the second monitor, so maximized takes that monitor's work area
    // (1280,40,1600,860) and full screen its whole area (1280,0,1600,900).
    form->setGeometry(1500, 200, 900, 640);
    ASSERT_TRUE(WaitUntil([&] { return form->geometry().topLeft() == QPoint(1500, 200); }, 10000));
    Modes().SetScreenMode(smMaximized);
    EXPECT_EQ(form->geometry(), QRect(1280, 40, 1600, 860));
    Modes().SetScreenMode(smFullscreen);
    EXPECT_EQ(form->geometry(), QRect(1280, 0, 1600, 900));
}

TEST_F(WindowFrameTest, SystemMenuTiming)
{
    TTitleBar &title = *form->Frame().Title;
    qint64 now = 0;
    // Clock and PopupMenu are replaced, so time is stepped by hand and no real menu opens, and
    // each opening adds 50 ms.
    title.Clock = [&] { return now; };
    int opened = 0, closes = 0;
    title.PopupMenu = [&](QMenu *menu, const QPoint &) {
        EXPECT_EQ(menu, title.pmSys);
        ++opened;
        now += 50; // the menu stays open a moment
    };
    form->Actions().Bind(QStringLiteral("aClose"), [&](QObject *) { ++closes; });
    QStringList items;
    for (QAction *a : title.pmSys->actions())
        items << a->objectName();
    // The system menu holds exactly these four items, in this order.
    EXPECT_EQ(items, (QStringList{"mClose", "mMinimize", "mMaximize", "mMenuAbout"}));

    QAction *sys = form->Actions().Action(QStringLiteral("aSysMenu"));
    // The first click opens the menu. With the 50 ms that adds and the 120 ms after it, the second
    // click comes 170 ms after the first, inside 300 ms, so it closes the window instead of
    // opening the menu. Starting just below 86,400,000 puts the pair across that value.
    now = 86'399'900; // just before midnight
    title.aSysMenuExecute(sys);
    now += 120;
    title.aSysMenuExecute(sys);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closes, 1) << "two clicks within 300 ms close the window";

    // A day later, a lone click opens the menu again and closes nothing.
    now += 86'400'000; // a day later
    title.aSysMenuExecute(sys);
    EXPECT_EQ(opened, 2) << "one click only opens the menu";
    EXPECT_EQ(closes, 1);
    now += 1000;
    // With qibSysMenu, a button that is not held down, as the sender, the call neither opens nor
    // closes.
    title.aSysMenuExecute(title.qibSysMenu);
    EXPECT_EQ(opened, 2) << "a button that is not down does nothing";
}

// Under Xvfb (the xcb entry of this test): the window in each mode and the system menu open.
TEST_F(WindowFrameTest, Shots)
{
    // Runs only on the xcb platform and is skipped elsewhere.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "shots are taken on a display";
    const QString dir = testsupport::buildDir() + QStringLiteral("/shots/");
    QDir().mkpath(dir);
    TWindowFrame &f = form->Frame();
    f.Title->resetTitleCaption(tmHot, QStringLiteral("Dental implant"));
    const auto shoot = [&](const char *name) {
        QApplication::processEvents();
        // grabWindow(0) takes the whole screen, and the copy keeps the window with its frame.
        const QImage shot = form->screen()->grabWindow(0).toImage().copy(form->frameGeometry());
        EXPECT_FALSE(shot.isNull());
        shot.save(dir + QString::fromLatin1(name));
    };
    shoot("frame_normal.png");
    Modes().SetScreenMode(smMaximized);
    shoot("frame_maximized.png");
    Modes().SetScreenMode(smFullscreen);
    shoot("frame_fullscreen.png");
    Modes().SetScreenMode(smNormal);
    // After returning to normal the test waits for the geometry, so the menu shot crops the same
    // 900 x 640 rectangle the fixture set.
    ASSERT_TRUE(WaitUntil([&] { return form->geometry() == QRect(100, 100, 900, 640); }, 10000));
    // The menu opens just below the system menu button, and the grab waits until it is exposed.
    f.Title->pmSys->popup(f.Title->qibSysMenu->mapToGlobal(QPoint(0, f.Title->qibSysMenu->height() + 1)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.Title->pmSys));
    QApplication::processEvents();
    form->screen()->grabWindow(0).toImage().copy(QRect(100, 100, 900, 640)).save(dir + QStringLiteral("frame_sysmenu.png"));
    f.Title->pmSys->close();
}

} // namespace
