// The pages and the information panes in the main form on the demo content: each page with the
// panes at the left, top and bottom (build-test/shots/page_*.png), the keys Ctrl+A then Alt+I in
// the form, and the same keys in the program as a process under an X server.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "../FirstStart.h"
#include "../FormHome.h"
#include "../ProgramRun.h"
#include "../form/FormWait.h"
#include "DataTestSupport.h"
#include "AboutBox.h"
#include "DeferredUpdates.h"
#include "DialogMessage.h"
#include "HtmlView.h"
#include "InfoPanes.h"
#include "MainActions.h"
#include "MainArea.h"
#include "MainSettings.h"
#include "LibraryPanes.h"
#include "PlendoMain.h"
#include "RegConfig.h"
#include "TileLook.h"
#include "AlignLayout.h"
#include "ControlBar.h"
#include "QuilOptionsDlg.h"
#include "TestSupport.h"
#include "UserData.h"
#include "WinHelpers.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// Builds the demo content's Run folder: PLENDO_DEMO_DIR, then "/PlendoV" with the version text
// that ProgramVersionText gives for "1", then "/Run".
QString DemoRun()
{
    return QStringLiteral(PLENDO_DEMO_DIR "/PlendoV") + ProgramVersionText(QStringLiteral("1"), true) + QStringLiteral("/Run");
}

// Fixture for the form tests: SetUp starts the program on the demo content, answers every dialog
// message itself and takes the first movie as the last displayed element, so each test begins on a
// shown form with an item at hand.
class FormPages : public FormHome {
protected:
    void SetUp() override
    {
        FormHome::SetUp();
        // Each dialog message gets dmResultOK from this handler, whatever its caption, text, type
        // or buttons.
        SetDialogMessage([](const QString &, const QString &, int, const QStringList &) { return dmResultOK; });
        ASSERT_TRUE(QFileInfo(DemoRun() + QStringLiteral("/Plendo.zav")).isFile()) << "the demo content is made by the build";
        Start();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(form->showComplete);
        ASSERT_NE(form->UserData(), nullptr);
        // The item on the main screen (showing an item is another area's: its field is set here).
        TXMLElement *movies = form->UserData()->MoviesXML;
        ASSERT_NE(movies, nullptr);
        ASSERT_GT(movies->ElementCount(), 0);
        item = movies->Element(0);
        form->Elements().lastDisplayedXML = item;
    }
    // Makes and shows the form on the demo content (again after a close: the settings stay).
    void Start()
    {
        // The program name and switches go through StartAs before the form is made, and -P points
        // the run at the demo Run folder.
        StartAs(QStringLiteral("Plendo"), {QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG"),
                                           QStringLiteral("--NOPREFLIGHT"), QStringLiteral("-P"), DemoRun()});
        form = std::make_unique<TfPlendo>();
        // Checked right after construction: the constructor may end the run early.
        ASSERT_FALSE(EarlyTermination);
        form->resize(1200, 800);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // showNormal after the window is exposed, then the size again, so the form ends at 1200 by
        // 800 in the normal state whatever state show left it in.
        form->showNormal();
        form->resize(1200, 800);
    }
    // Looks an action up by its object name in the form's action list.
    QAction *Action(const char *name) const { return form->Actions()[name]; }
    // Lets the posted refreshes run.
    void Settle()
    {
        // Five passes rather than one, so refreshes posted while earlier posted refreshes run also
        // get their turn.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    TXMLElement *item = nullptr;
};

TEST_F(FormPages, CtrlAThenAltIShowsTheItemPage)
{
    // A first start shows help in the information pane; without a player the information
    // command is enabled only while the pane shows.
    ASSERT_TRUE(Action("aViewHelp")->isChecked());
    ASSERT_FALSE(Action("aViewInfo")->isChecked());
    Settle();
    QTest::keyClick(form.get(), Qt::Key_A, Qt::ControlModifier);
    Settle();
    // Ctrl+A is expected to make page 2 current and show the group viewer.
    EXPECT_EQ(form->Settings().currentPage, 2);
    EXPECT_FALSE(form->Frame().bpGroupViewer->isHidden());
    QTest::keyClick(form.get(), Qt::Key_I, Qt::AltModifier);
    Settle();
    TInfoPanes &panes = form->InfoPanes();
    ASSERT_FALSE(panes.bpInfo->isHidden());
    ASSERT_NE(panes.wbInfo, nullptr);
    EXPECT_FALSE(Action("aViewHelp")->isChecked()) << "help gives way";
    EXPECT_TRUE(Action("aViewInfo")->isChecked());
    const QString name = item->GetAttribute(QStringLiteral("Name"));
    // The pane's location uses a backslash before the item's file, as in Info\<Name>.html.
    EXPECT_TRUE(panes.wbInfo->LocationURL().endsWith(QStringLiteral("Info\\") + name + QStringLiteral(".html")))
        << panes.wbInfo->LocationURL().toStdString();
    // No updates are still held back once the keys have been handled.
    EXPECT_FALSE(form->Deferred().UpdatesDeferred(nullptr));
    QDir().mkpath(testsupport::buildDir() + QStringLiteral("/shots"));
    form->grab().save(testsupport::buildDir() + QStringLiteral("/shots/page_ctrlA_altI.png"));
}

TEST_F(FormPages, EveryPageWithThePanesAtTheLeftTopAndBottom)
{
    // Without a presentations list this stays null, and requestedPresInfo below is then false on
    // every page.
    TXMLElement *presentation = form->UserData()->AllPresentationsXML
        ? form->UserData()->AllPresentationsXML->FirstElement(QStringLiteral("PRESENTATION"))
        : nullptr;
    QDir().mkpath(testsupport::buildDir() + QStringLiteral("/shots"));
    // Help (on at a first start) would keep the information pane on every page.
    Action("aViewHelp")->setChecked(false);
    form->Actions().RunHandler(Action("aViewHelp"));
    for (const char *place : {"Left", "Top", "Bottom"}) {
        SCOPED_TRACE(place);
        form->odMain().SetStringValue(QStringLiteral("InfoLocation"), QString::fromLatin1(place));
        // The presentation pane goes to the bottom when the information pane is at the left,
        // otherwise to the same place.
        form->odMain().SetStringValue(QStringLiteral("PresInfoLocation"),
                                      QString::fromLatin1(qstrcmp(place, "Left") == 0 ? "Bottom" : place));
        form->InfoPanes().UpdateInfoLocation(nullptr);
        form->InfoPanes().UpdatePresInfoLocation(nullptr);
        for (int page = 0; page <= 8; ++page) {
            SCOPED_TRACE(page);
            QAction *a = form->Frame().bpa[size_t(page)];
            // Page actions the form hides are not run.
            if (!a->isVisible())
                continue;
            // A page already shown (or page 1 while page 7 shows) is left first through aViewNone,
            // so running its action below starts from another page.
            if (form->Settings().currentPage == page || (page == 1 && form->Settings().currentPage == 7))
                form->AdjustMainArea(form->Frame().aViewNone);
            if (page == 7 && form->Settings().presentationMode == pmFeatureSet)
                continue; // shown as page 1 already
            // Set again before each page, since running a page's action may change them.
            Action("aViewInfo")->setChecked(true);
            form->Settings().requestedPresInfo = presentation != nullptr;
            form->Elements().currentInfoSequenceXML = presentation;
            form->Actions().RunHandler(a);
            Settle();
            const int shown = form->Settings().currentPage;
            // Only pages 0 to 3 keep the information pane; for example, shown page 5 expects both
            // panes hidden.
            const bool infoPage = shown >= 0 && shown <= 3;
            EXPECT_EQ(!form->InfoPanes().bpInfo->isHidden(), infoPage);
            if (!infoPage) {
                EXPECT_TRUE(form->InfoPanes().bpPresInfo->isHidden());
            }
            EXPECT_FALSE(form->Deferred().UpdatesDeferred(nullptr));
            // Named by the page actually shown and the place, as page_<page>_<place>.png.
            form->grab().save(testsupport::buildDir() + QStringLiteral("/shots/page_%1_%2.png").arg(shown).arg(QString::fromLatin1(place)));
        }
    }
}

TEST_F(FormPages, ControlBarAtSeveralWidths)
{
    QDir().mkpath(testsupport::buildDir() + QStringLiteral("/shots"));
    QWidget *bar = form->Frame().bpControl;
    const auto named = [this](const char *name) {
        return qobject_cast<QWidget *>(form->Frame().Component(QString::fromLatin1(name)));
    };
    for (const QSize size : {QSize(1000, 720), QSize(1150, 1000), QSize(1280, 1000)}) {
        SCOPED_TRACE(size.width());
        form->resize(size);
        // The window may come out wider than asked for, so only its height must match exactly.
        ASSERT_TRUE(WaitUntil([&] { return form->width() >= size.width() && form->height() == size.height(); }));
        Settle();
        QWidget *menu = named("qibMenu");
        QWidget *help = named("qibHelp");
        ASSERT_TRUE(menu && help);
        // The row is centred in the bar.
        EXPECT_LE(std::abs(menu->x() - (bar->width() - (help->x() + help->width()))), 1);
        QWidget *sequence = named("bpSequenceControl");
        QWidget *movie = named("bpMovieControl");
        QWidget *frameGroup = named("bpFrameControl");
        ASSERT_TRUE(sequence && movie && frameGroup);
        ASSERT_FALSE(named("bpPageControl")->isHidden());
        // The 40 and 40 gaps are checked only at a height of 1000, where the room for them is
        // expected.
        if (size.height() >= 1000) {
            // Three middle groups and ample room: 40 below the presentation group, 40 below the movie group.
            EXPECT_EQ(movie->y() - (sequence->y() + sequence->height()), 40);
            EXPECT_EQ(frameGroup->y() - (movie->y() + movie->height()), 40);
        }
        EXPECT_GE(bar->height(), bar->minimumHeight());
        bar->grab().save(testsupport::buildDir() + QStringLiteral("/shots/controlbar_%1x%2.png").arg(size.width()).arg(size.height()));
        form->grab().save(testsupport::buildDir() + QStringLiteral("/shots/controlbar_form_%1x%2.png").arg(size.width()).arg(size.height()));
    }
}

TEST_F(FormPages, TheCountBadgesShowWholeOverTheirButtonsCorner)
{
    Settle();
    const auto named = [this](const char *name) {
        return qobject_cast<QWidget *>(form->Frame().Component(QString::fromLatin1(name)));
    };
    // The demo content counts changed animations and pictures; the update count is given here.
    auto *updates = qobject_cast<QLabel *>(named("lUpdateCount"));
    ASSERT_TRUE(updates && named("sUpdateCount"));
    updates->setText(QStringLiteral("3"));
    updates->show();
    named("sUpdateCount")->show();
    for (const QSize size : {QSize(1024, 700), QSize(1200, 800)}) {
        SCOPED_TRACE(size.width());
        form->resize(size);
        // Run directly after the resize so the badges are placed for the new width before the
        // checks.
        form->Pages().ControlBar().bpControlResize();
        Settle();
        const struct {
            const char *disc, *label, *button;
        } badges[] = {{"sUpdateCount", "lUpdateCount", "qibMenu"},
                      {"sMovieChangeCount", "lMovieChangeCount", "qibMovie"},
                      {"sPictureChangeCount", "lPictureChangeCount", "qibPicture"}};
        for (const auto &b : badges) {
            QWidget *disc = named(b.disc);
            auto *label = qobject_cast<QLabel *>(named(b.label));
            QWidget *button = named(b.button);
            ASSERT_TRUE(disc && label && button) << b.disc;
            ASSERT_TRUE(disc->isVisible() && label->isVisible()) << b.disc << ": the demo content counts a change";
            // Nothing clips or covers the disc or its count.
            EXPECT_EQ(disc->visibleRegion().boundingRect(), disc->rect()) << b.disc;
            const QRect digits = label->fontMetrics().boundingRect(label->text());
            // The text's bounding rect moved so its centre sits on the label's centre, where the
            // centred count is drawn; all of it must be visible.
            const QRect digitsAt(label->rect().center() - digits.center() + digits.topLeft(), digits.size());
            EXPECT_TRUE(label->visibleRegion().contains(digitsAt)) << b.label;
            // On the button's top right corner.
            const QRect onWindow(disc->mapTo(form.get(), QPoint()), disc->size());
            const QRect buttonOnWindow(button->mapTo(form.get(), QPoint()), button->size());
            EXPECT_TRUE(onWindow.intersects(buttonOnWindow)) << b.disc;
            // Centre right of and above the button's centre puts the disc on the top right corner.
            EXPECT_GT(onWindow.center().x(), buttonOnWindow.center().x()) << b.disc;
            EXPECT_LT(onWindow.center().y(), buttonOnWindow.center().y()) << b.disc;
        }
        form->Frame().bpControl->grab().save(testsupport::buildDir() + QStringLiteral("/shots/badges_%1.png").arg(size.width()));
    }
}

TEST_F(FormPages, RealignScreenSetsTheMinimumWidth)
{
    // Cleared first, so the minimum checked below is the one RealignScreen sets.
    form->setMinimumWidth(0);
    form->Pages().RealignScreen();
    const TTileLook &look = form->Library().Look();
    // With lastDragPanelInfoWidth 200, lastThumbnailSize 100 and a bar 220 wide: 200 + 33 * 10 +
    // 30 + 220 = 780; the third is whole-number division.
    EXPECT_EQ(form->minimumWidth(), look.lastDragPanelInfoWidth + (look.lastThumbnailSize / 3) * 10 + 30
                                        + form->Frame().bpControl->width());
}

TEST_F(FormPages, PaneSizesAndPlacesAreKept)
{
    form->odMain().SetStringValue(QStringLiteral("InfoLocation"), QStringLiteral("Top"));
    form->odMain().SetStringValue(QStringLiteral("PresInfoLocation"), QStringLiteral("Right"));
    form->InfoPanes().UpdateInfoLocation(nullptr);
    form->InfoPanes().UpdatePresInfoLocation(nullptr);
    form->InfoPanes().bpInfo->resize(form->InfoPanes().bpInfo->width(), 150);
    form->InfoPanes().bpPresInfo->resize(230, form->InfoPanes().bpPresInfo->height());
    form->Library().sbSequences->resize(form->Library().sbSequences->width(), 210);
    // The side width in effect (the default: nothing stored yet).
    const int infoWidth = form->rcMain().GetInteger(QStringLiteral("SplitInfo"));
    // Closing and destroying the form comes before the stored values are read below.
    form->close();
    form.reset();
    {
        // The reader is parented to a local object and goes with it at the end of the block.
        QObject owner;
        TRegConfig reg(&owner);
        // The top pane's height, the right pane's width and the sequences box's height are each
        // stored under their own value.
        EXPECT_EQ(reg.GetInteger(QStringLiteral("SplitInfoV")), 150);
        EXPECT_EQ(reg.GetInteger(QStringLiteral("SplitPresInfo")), 230);
        EXPECT_EQ(reg.GetInteger(QStringLiteral("SplitPresentations")), 210);
        // The width of a pane at the top is the area's: no side width is written.
        EXPECT_FALSE(reg.ValueExists(QStringLiteral("SplitInfo")));
    }
    Start();
    TInfoPanes &panes = form->InfoPanes();
    EXPECT_EQ(WidgetAlign(panes.bpInfo), alTop);
    EXPECT_EQ(WidgetAlign(panes.bpPresInfo), alRight);
    EXPECT_EQ(panes.bpInfo->height(), 150);
    EXPECT_EQ(panes.bpPresInfo->width(), 230);
    EXPECT_EQ(form->Library().sbSequences->height(), 210);
    // Back at the side, the pane takes its stored side width.
    form->odMain().SetStringValue(QStringLiteral("InfoLocation"), QStringLiteral("Left"));
    panes.UpdateInfoLocation(nullptr);
    // A stored width under the pane's minimum width yields the minimum.
    EXPECT_EQ(panes.bpInfo->width(), std::max(infoWidth, panes.bpInfo->minimumWidth()));
}

TEST_F(FormPages, AHandEditedPaneSizeIsTakenWithinTheArea)
{
    form->close();
    form.reset();
    // Each value is written through its own reader, as 2147483647, the largest int.
    for (const char *value : {"SplitInfo", "SplitInfoV"}) {
        QObject owner;
        TRegConfig reg(&owner);
        reg.SetInteger(QString::fromLatin1(value), 2147483647);
    }
    Start();
    Settle();
    TInfoPanes &panes = form->InfoPanes();
    QWidget *area = form->Frame().pArea;
    ASSERT_FALSE(panes.bpInfo->isHidden()) << "a first start shows help";
    // With an area 1000 wide the pane may be at most 750.
    EXPECT_LE(panes.bpInfo->width(), area->width() - area->width() / 4) << "the page keeps a quarter";
    // At the top the stored height is taken within the area the same way.
    form->odMain().SetStringValue(QStringLiteral("InfoLocation"), QStringLiteral("Top"));
    panes.UpdateInfoLocation(nullptr);
    EXPECT_LE(panes.bpInfo->height(), area->height() - area->height() / 4);
    form->odMain().SetStringValue(QStringLiteral("InfoLocation"), QStringLiteral("Left"));
    panes.UpdateInfoLocation(nullptr);
    EXPECT_LE(panes.bpInfo->width(), area->width() - area->width() / 4);
    // Kept before the close, to bound the value written back.
    const int areaWidth = area->width();
    form->close();
    form.reset();
    QObject owner;
    TRegConfig reg(&owner);
    // The stored width after the close is at most the area's width, so 2147483647 does not
    // survive.
    EXPECT_LE(reg.GetInteger(QStringLiteral("SplitInfo")), areaWidth) << "not written back as it was";
}

// The program as a process: the keys reach the window through the X server.
TEST(FormPagesProgram, CtrlAThenAltIInTheProgram)
{
    // Skipped where ProgramRun cannot drive the program's keys.
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the keys go through an X server and xdotool";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    run.FocusOffSearch();
    // The log's length before the key, so WaitLog looks only at lines written after it.
    const qsizetype before = run.Log().size();
    run.Key(QStringLiteral("ctrl+a"));
    // The program logs this line when Ctrl+A has made the animations page current.
    EXPECT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea Go: Animations"), before)) << run.Log().mid(before).toStdString();
    const qsizetype afterPage = run.Log().size();
    run.Key(QStringLiteral("alt+i"));
    EXPECT_TRUE(run.WaitLog(QStringLiteral("SetInfo: "), afterPage)) << run.Log().mid(afterPage).toStdString();
    // 300 ms for the window to paint before the screen shot.
    QTest::qWait(300);
    ProgramRun::Shot(QStringLiteral("program_ctrlA_altI.png"));
    // Prints only the SetInfo lines written after Alt+I, the log's lines ending in CR LF.
    std::printf("%s\n", qPrintable(run.Log().mid(afterPage).split(QStringLiteral("\r\n")).filter(QStringLiteral("SetInfo")).join(u'\n')));
    run.process->terminate();
    // Up to 120000 ms for the program to end, and it must end with code 0.
    ASSERT_TRUE(run.process->waitForFinished(120000));
    EXPECT_EQ(run.process->exitCode(), 0);
}

} // namespace
