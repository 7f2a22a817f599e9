// The update engine's worker and its owner: the task slot racing the worker's end, ending in a
// stalled request, listeners that leave during a delivery, nothing heard after Cease.
#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include "FakeService.h"
#include "TestSupport.h"
#include "Threads.h"
#include "Update.h"
#include "XML.h"

namespace {

std::unique_ptr<TUpdate> Engine(const QString &folder)
{
    auto u = std::make_unique<TUpdate>();
    u->fDownloadFolder = folder;
    u->fVersionLocal = QStringLiteral("5.0.0.0");
    u->fVersionQuery = QStringLiteral("5.0.0");
    return u;
}

TEST(UpdateThread, ThousandTasksRacingTheWorkersEnd)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(testsupport::writeFile(tmp.filePath("Plendo520250101.upd"),
                                       "<UPDATE PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"20250101\"><DESCRIPTION>d</DESCRIPTION></UPDATE>"));
    auto u = Engine(tmp.path());
    int checked = 0;
    u->NotifyRequest(&checked, [&](TUpdateNotify n) { checked += n == unCheckedLocal; }, true);
    // Each terminate ends the worker; the task after it lands either in the slot of the worker
    // still leaving (which then joins and is replaced) or in a new worker's.
    for (int i = 0; i < 1000; ++i) {
        u->setTask(ttTerminate, false);
        u->setTask(ttCheckLocalUpdates, false);
        if (i % 97 == 0)
            threads::CheckSynchronize();
    }
    ASSERT_TRUE(u->WaitIdle(300000));
    EXPECT_GE(checked, 1);
    EXPECT_EQ(u->getTask(), ttNoTask);
    auto lock = u->LockList();
    ASSERT_EQ(u->fAvailableUpdates().size(), 1u);
    EXPECT_EQ(u->auTotalCount, 1);
}

// The dialog reads the list's entries under the list lock while the worker writes lists back:
// what the dialog sees of an entry is never half changed (a list is written without its
// FILENAME, which is put back afterwards).
TEST(UpdateThread, ListsAreWrittenBackWithoutChangingEntriesOutsideTheLock)
{
    QTemporaryDir tmp;
    // Lists without files count as installed, so the local check writes each back; many DELETE
    // entries make each write take a while.
    QByteArray deletes;
    for (int i = 0; i < 20000; ++i)
        deletes += "<DELETE DESTINATION=\"/nonexistent/" + QByteArray::number(i) + "\"/>";
    for (int i = 0; i < 20; ++i) {
        const QByteArray date = QByteArray::number(20250101 + i);
        ASSERT_TRUE(testsupport::writeFile(tmp.filePath("Plendo5" + QString::fromLatin1(date) + ".upd"),
                                           "<UPDATE PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"" + date + "\"><DESCRIPTION>d" + date +
                                               "</DESCRIPTION>" + deletes + "</UPDATE>"));
    }
    auto u = Engine(tmp.path());
    u->CheckUpdates(false, false);
    int looks = 0, withoutName = 0;
    while (!u->WaitIdle(0)) {
        {
            auto lock = u->LockList();
            for (const TUpdateEntry &e : u->fAvailableUpdates()) {
                ++looks;
                withoutName += e.root->GetAttribute(QStringLiteral("FILENAME")).isEmpty();
            }
        }
        threads::CheckSynchronize();
    }
    std::printf("%d looks at entries while lists were written, %d without their FILENAME\n", looks, withoutName);
    EXPECT_EQ(withoutName, 0);
    auto lock = u->LockList();
    EXPECT_EQ(u->auInstalledCount, 20);
}

TEST(UpdateThread, DestroyInAStalledCheckReturnsUnderAWatchdog)
{
    TFakeService service;
    ASSERT_TRUE(service.Start()) << service.Error().toStdString();
    testsupport::EnvScope env;
    env.Set("PLENDO_TEST_CA_FILE", service.CaFile());
    service.SetRoutes({QJsonObject{{"path", "/q"}, {"kind", "stall"}}});
    QTemporaryDir tmp;
    auto u = Engine(tmp.path());
    u->fProductData = {QStringLiteral("HTTPRequest=") + service.Url("/q")};
    int heard = 0;
    u->NotifyRequest(&heard, [&](TUpdateNotify) { ++heard; }, true);
    u->CheckUpdates(true, false);
    // Wait until the service holds the probe (the worker's notifications keep running).
    while (!service.LogText().contains("\"event\": \"stall\"")) {
        threads::CheckSynchronize();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int before = heard;

    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool late = false;
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        late = !cv.wait_for(lock, std::chrono::seconds(5), [&] { return done; });
    });
    const auto start = std::chrono::steady_clock::now();
    u.reset();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    {
        std::lock_guard lock(m);
        done = true;
    }
    // A figure for the record, not a check: the watchdog is the check.
    RecordProperty("StopMilliseconds", int(took.count()));
    std::printf("Stopping the engine in a stalled check took %lld ms\n", static_cast<long long>(took.count()));
    cv.notify_all();
    watchdog.join();
    EXPECT_FALSE(late) << "the engine took longer than 5 s to stop";
    EXPECT_EQ(heard, before); // nothing after Cease
}

TEST(UpdateThread, ListenerLeavesDuringADelivery)
{
    QTemporaryDir tmp;
    auto u = Engine(tmp.path());
    int first = 0, second = 0;
    TUpdate *engine = u.get();
    u->NotifyRequest(&first, [&, engine](TUpdateNotify) {
        ++first;
        // Both go while the delivery runs: neither is called again.
        engine->NotifyRequest(&second, nullptr, false);
        engine->NotifyRequest(&first, nullptr, false);
    }, true);
    u->NotifyRequest(&second, [&](TUpdateNotify) { ++second; }, true);
    u->CheckUpdates(false, false);
    ASSERT_TRUE(u->WaitIdle(300000));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST(UpdateThread, NothingIsHeardAfterCease)
{
    QTemporaryDir tmp;
    auto u = Engine(tmp.path());
    std::atomic<int> heard{0};
    u->NotifyRequest(&heard, [&](TUpdateNotify) { ++heard; }, true);
    u->CheckUpdates(false, false);
    u->Cease();
    const int atCease = heard.load();
    ASSERT_TRUE(u->WaitIdle(300000));
    u->CheckUpdates(false, false); // refused: no new worker
    EXPECT_EQ(u->getTask(), ttNoTask);
    threads::CheckSynchronize();
    EXPECT_EQ(heard.load(), atCease);
}

} // namespace
