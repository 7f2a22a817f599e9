// The main form's action list, messages and timers in the form itself: the keys it adds at the end
// of its creation, the counting through its usage counter, the message dispatch in its event
// handler, the timers' intervals and start states.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <QTimer>

#include "AboutBox.h"
#include "DataTestSupport.h"
#include "DialogMessage.h"
#include "MainActions.h"
#include "MainMessages.h"
#include "MainTimers.h"
#include "PlendoMain.h"
#include "../FormHome.h"
#include "../form/FormWait.h"
#include "RecordingCounter.h"
#include "TestSupport.h"
#include "UsageCounter.h"
#include "WindowFrame.h"
#include "WinHelpers.h"

namespace {

class FormActionsTest : public FormHome {
protected:
    void SetUp() override
    {
        FormHome::SetUp();
        TfPlendo::Hooks().SaveXML = [this](TfPlendo &, bool) {
            ++saves;
            return true;
        };
        TfPlendo::Hooks().Seam = [this](const QString &name) { seams.append(name); };
        WriteCompleteContent();
        StartAs(QStringLiteral("Plendo"), {QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG"),
                                           QStringLiteral("--Logging")});
        StartLog();
        form = std::make_unique<TfPlendo>();
        ASSERT_FALSE(EarlyTermination);
        form->SetUsageCounter(std::make_unique<TRecordingCounter>(&counted));
        // These handlers are watched while unbound (they report their seams); playback binds them.
        form->Messages().Bind(WM_REFRESHMOVIE, {});
        form->Timers().Bind(QStringLiteral("tSequenceTracker"), {});
        form->Actions().Bind(QStringLiteral("aPlay"), {});
        form->Actions().Bind(QStringLiteral("aStop"), {});
        // Bound while the form was made, it stopped itself at its first tick: started as the
        // form's table starts it.
        form->Timers().tSequenceTracker->start();
    }
    void ShowActive()
    {
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    QStringList counted, seams;
    int saves = 0;
};

TEST_F(FormActionsTest, FormKeysCountThroughTheFormsCounterAndUnboundHandlersLog)
{
    TMainActions &al = form->Actions();
    EXPECT_EQ(form->Frame().aClose, al.Action(QStringLiteral("aClose"))) << "one action per name";
    EXPECT_EQ(form->findChildren<QAction *>(QStringLiteral("aViewNone")).size(), 1);
    EXPECT_EQ(form->findChildren<QAction *>(QStringLiteral("aSessionRecord")).size(), 1);
    ShowActive();
    // Once shown, the form asks for its refreshes; the areas handle them.
    QCoreApplication::sendPostedEvents(form.get());
    seams.clear();
    counted.clear();
    // The playback binds these; unbound here, they show what an unbound handler does.
    al.Bind(QStringLiteral("aPlay"), {});
    al.Bind(QStringLiteral("aStop"), {});
    // Without a player the page layout disables playing; the keys are what is tested here.
    al.Action(QStringLiteral("aPlay"))->setEnabled(true);
    QTest::keyClick(form.get(), Qt::Key_F5, Qt::ShiftModifier);
    QTest::keyClick(form.get(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(counted, (QStringList{QStringLiteral("aPlay"), QStringLiteral("aPlay")}));
    EXPECT_EQ(seams.count(QStringLiteral("aPlay")), 2) << "an unbound handler logs and does nothing";
    EXPECT_TRUE(LogText().contains(QStringLiteral("Seam: aPlay")));

    // No counter: the command still runs.
    form->SetUsageCounter(nullptr);
    seams.clear();
    EXPECT_TRUE(al.Execute(QStringLiteral("aStop")));
    EXPECT_EQ(seams, QStringList{QStringLiteral("aStop")});

    // The close command is bound by the frame.
    al.Execute(QStringLiteral("aClose"));
    ASSERT_TRUE(WaitUntil([&] { return !form->isVisible(); }, 30000));
    EXPECT_EQ(saves, 1);
}

TEST_F(FormActionsTest, PostedMessagesRunTheirHandlersOnceOrEachTime)
{
    TMainMessages &m = form->Messages();
    QList<qintptr> checks, refreshes;
    m.Bind(WM_CHECKUPDATES, [&](const TMessageEvent &e) { checks.append(e.LParam); });
    m.Bind(WM_REFRESHUPDATECOUNT, [&](const TMessageEvent &e) { refreshes.append(e.LParam); });
    int nextItems = 0;
    m.Bind(WM_NEXTITEM, [&](const TMessageEvent &) {
        ++nextItems;
        // Two requests in one handler: one run, with the later parameters.
        m.Post(WM_REFRESHUPDATECOUNT, 0, 1);
        m.Post(WM_REFRESHUPDATECOUNT, 0, 2);
    });

    m.Post(WM_CHECKUPDATES, 0, 1);
    m.Post(WM_CHECKUPDATES, 0, 2);
    m.Post(WM_NEXTITEM);
    ASSERT_TRUE(WaitUntil([&] { return checks == (QList<qintptr>{1, 2}); }, 30000));
    ASSERT_TRUE(WaitUntil([&] { return refreshes == QList<qintptr>{2}; }, 30000));
    EXPECT_EQ(nextItems, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, QList<qintptr>{2});

    // Unbound: reported by the handler's name; not in the table: logged; the popup list's menu
    // messages arrive as they are sent.
    seams.clear();
    m.Bind(WM_REFRESHSESSIONPREVIEW, {}); // the preview strip's handler, taken off for this check
    QCoreApplication::postEvent(form.get(), new TMessageEvent(WM_REFRESHSESSIONPREVIEW, 3, 1));
    QCoreApplication::postEvent(form.get(), new TMessageEvent(0x607, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return seams.contains(QStringLiteral("WMRefreshSessionPreview")); }, 30000));
    ASSERT_TRUE(WaitUntil([&] { return LogText().contains(QStringLiteral("Unhandled message: 1543")); }, 30000));
    int menuClosed = 0;
    m.Bind(WM_MENUCLOSED, [&](const TMessageEvent &) { ++menuClosed; });
    TMessageEvent closed(TQuilPopupList::WM_MENUCLOSED, 0, 0), opening(TQuilPopupList::WM_MENUOPENING, 0, 0);
    QCoreApplication::sendEvent(form.get(), &closed);
    QCoreApplication::sendEvent(form.get(), &opening);
    EXPECT_EQ(menuClosed, 1);
    EXPECT_FALSE(seams.contains(QStringLiteral("WMMenuInit"))) << "opening a menu needs nothing";
}

TEST_F(FormActionsTest, PendingRefreshRequestsMergeIntoOneRun)
{
    TMainMessages &m = form->Messages();
    QList<QPair<qintptr, qintptr>> runs;
    m.Bind(WM_REFRESHALL, [&](const TMessageEvent &e) { runs.append({e.WParam, e.LParam}); });
    struct Case {
        const char *what;
        QList<QPair<qintptr, qintptr>> posts;
        QPair<qintptr, qintptr> run;
    };
    const Case cases[] = {
        // Search end, folder poll, search off: every member of the three sets, searchActive kept,
        // hidden panes too (the poll asked for them).
        {"search end, poll, search off", {{27, 2}, {30, 0}, {91, 2}}, {95, 2}},
        {"search end then poll", {{27, 2}, {30, 0}}, {31, 2}},
        {"visible only when both ask", {{8, 1}, {16, 1}}, {24, 1}},
        {"visible only and search", {{8, 1}, {16, 3}}, {24, 3}},
        {"one request as it is", {{64, 1}}, {64, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        runs.clear();
        for (const auto &[set, flags] : c.posts)
            m.Post(WM_REFRESHALL, set, flags);
        EXPECT_TRUE(m.RefreshAllPending());
        ASSERT_TRUE(WaitUntil([&] { return !runs.isEmpty(); }, 30000));
        QCoreApplication::processEvents();
        EXPECT_EQ(runs, (QList<QPair<qintptr, qintptr>>{c.run}));
        EXPECT_FALSE(m.RefreshAllPending());
    }

    // A request made while the refresh runs is a new run with its own parameters.
    runs.clear();
    m.Bind(WM_REFRESHALL, [&](const TMessageEvent &e) {
        runs.append({e.WParam, e.LParam});
        if (runs.size() == 1)
            m.Post(WM_REFRESHALL, 4, 1);
    });
    m.Post(WM_REFRESHALL, 2, 0);
    ASSERT_TRUE(WaitUntil([&] { return runs.size() == 2; }, 30000));
    EXPECT_EQ(runs, (QList<QPair<qintptr, qintptr>>{{2, 0}, {4, 1}}));
}

TEST_F(FormActionsTest, UpdateRestartAsksTheFormToClose)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->Messages().PostClose();
    EXPECT_TRUE(form->isVisible()) << "closes once the event loop gets to it";
    ASSERT_TRUE(WaitUntil([&] { return !form->isVisible(); }, 30000));
    EXPECT_EQ(saves, 1);
}

TEST_F(FormActionsTest, TimersIntervalsAndStartStates)
{
    const struct {
        const char *name;
        int interval;
        bool active;
    } timers[] = {
        {"tAutoPlay", 100, false},       {"tSequenceTracker", 100, true}, {"tCheckUpdate", 2000, false},
        {"tDragDelay", 10, false},       {"tPostDrag", 1500, false},      {"tSearchDelay", 1000, false},
        {"tFeatureSetName", 400, false}, {"tAlbumChange", 1000, false},
    };
    // The playback's handler stops the presentation slider's timer at its first tick: unbound and
    // started as it was made, it shows what an unbound timer does.
    form->Timers().Bind(QStringLiteral("tSequenceTracker"), {});
    form->Timers().tSequenceTracker->start();
    const TMainTimers &t = form->Timers();
    ASSERT_EQ(t.Timers().size(), 8);
    for (const auto &c : timers) {
        SCOPED_TRACE(c.name);
        auto *timer = form->findChild<QTimer *>(QString::fromLatin1(c.name));
        ASSERT_TRUE(timer);
        EXPECT_TRUE(t.Timers().contains(timer));
        EXPECT_EQ(timer->interval(), c.interval) << "tDragDelay: the option \"DragDelay\" (10 by default)";
        EXPECT_EQ(timer->isActive(), c.active);
        EXPECT_FALSE(timer->isSingleShot());
    }
    EXPECT_EQ(TMainTimers::kCheckUpdateDailyMs, 86400000);
    EXPECT_EQ(TMainTimers::kCheckUpdatePlayingMs, 60000);

    // A running timer with no handler reports its handler once; a bound one runs each time.
    ASSERT_TRUE(WaitUntil([&] { return seams.contains(QStringLiteral("tSequenceTrackerTimer")); }, 30000));
    int ticks = 0;
    ASSERT_TRUE(form->Timers().Bind(QStringLiteral("tSequenceTracker"), [&] { ++ticks; }));
    ASSERT_TRUE(WaitUntil([&] { return ticks >= 2; }, 30000));
    EXPECT_EQ(seams.count(QStringLiteral("tSequenceTrackerTimer")), 1);
}

} // namespace
