// The statistics upload against the local test service over HTTPS: what the service takes ("OK"
// as its last line) zeroes the counts and starts a new period; anything else (an error reply, one
// that merely holds "OK", no reply, a failed status, a certificate nobody vouches for) puts counts
// and start back and says why; a stalled upload stops promptly with the counts back; counts made
// meanwhile are never lost.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include "CollectStats.h"
#include "FakeServiceTest.h"
#include "GeneralLog.h"
#include "Params.h"
#include "StatUpdateThread.h"
#include "TestSupport.h"
#include "Threads.h"
#include "form/FormWait.h"

namespace {

// Given to the service's stats route as its check and to the collector by SetCheckValue; the
// service logs the digest as "good" when the two agree.
const QString kCheck = QStringLiteral("00112233445566778899AABBCCDDEEFF");
const QDateTime kStart(QDate(2026, 11, 2), QTime(8, 15, 0), Qt::UTC);
const QDateTime kLater = kStart.addDays(8);

using Counted = std::map<QString, int>;

// Counters at 0 are skipped, since an accepted upload zeroes the counts.
Counted Counts(TQuilCollectStats &c)
{
    Counted counts;
    for (const TStat &s : c.Stats())
        if (s.value != 0)
            counts[c.StringFromTag(s.tag)] = s.value;
    return counts;
}

const Counted kCounted{{"aViewAnimations", 3}, {"Menu: Edict Notes", 1}};

class UploadTest : public FakeServiceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(FakeServiceTest::SetUp());
        // The directory where the upload writes its debug reply, PlendoStats.log.
        env.Set("PLENDO_PUBLIC_DIR", pub.path());
    }

    // A collector with the counts above, started at kStart and now at kLater.
    std::unique_ptr<TQuilCollectStats> Make(const QString &url)
    {
        // The counts are made at kStart and the clock then moves to kLater, so the checkpoint is
        // kStart until an upload is accepted.
        now = kStart;
        auto c = std::make_unique<TQuilCollectStats>([this] { return now; });
        c->SetTracking(true);
        c->TrackString(QStringLiteral("aViewAnimations"), false);
        c->TrackString(QStringLiteral("aViewAnimations"), false);
        c->TrackString(QStringLiteral("aViewAnimations"), false);
        c->TrackString(QStringLiteral("Menu: Edict Notes"), false);
        now = kLater;
        c->SetURL(url);
        c->SetParams(QStringLiteral("vr=5.0.0"));
        c->SetCheckValue(kCheck);
        completed = 0;
        // completed counts calls of the completion callback; each test expects one per finished
        // upload, none for a stopped one.
        c->SetOnComplete([this] { ++completed; });
        return c;
    }
    static void Route(const QJsonValue &reply)
    {
        // /stats/ answers with the given reply, or status when it is a number; /stall keeps the
        // request open.
        service->SetRoutes(QJsonArray{
            QJsonObject{{"path", "/stats/"}, {"kind", "stats"}, {"check", kCheck}, {"reply", reply}},
            QJsonObject{{"path", "/stall"}, {"kind", "stall"}},
        });
    }
    // Waits (running the calls the upload hands to this thread) until it has reported.
    bool WaitCompleted() { return threads::GuiWait([this] { return completed > 0; }, std::chrono::minutes(2)); }

    QDateTime now = kStart;
    int completed = 0;
    QTemporaryDir pub;
};

TEST_F(UploadTest, RepliesDecideWhetherTheCountsAreGone)
{
    struct Case {
        const char *what;
        QJsonValue reply;
        QString kind; // of the service's address
        bool accepted;
        int status; // in Status after a failure
    };
    // The untrusted certificate never lets a request reach the service and gives status 0.
    const Case cases[] = {
        {"OK", "OK", "https", true, 0},
        {"an empty reply", "", "https", false, 200},
        {"OK on the last line", "queued\r\nOK\r\n", "https", true, 0},
        {"ERROR", "ERROR", "https", false, 200},
        {"a last line that holds OK", "ERROR: NOT OK", "https", false, 200},
        {"OK not on the last line", "OK\nERROR", "https", false, 200},
        {"status 500", 500, "https", false, 500},
        {"a certificate nobody vouches for", "OK", "untrusted", false, 0},
    };
    for (const Case &k : cases) {
        Route(k.reply);
        service->ClearLog();
        auto c = Make(service->Url(QStringLiteral("/stats/"), k.kind));
        // Update is true when an upload has started.
        ASSERT_TRUE(c->Update()) << k.what;
        ASSERT_TRUE(WaitCompleted()) << k.what;
        EXPECT_EQ(Counts(*c), k.accepted ? Counted{} : kCounted) << k.what;
        EXPECT_EQ(c->Checkpoint(), k.accepted ? kLater : kStart) << k.what;
        EXPECT_EQ(c->Status(), k.accepted ? QString() : QStringLiteral("HTTPResult=%1").arg(k.status)) << k.what;
        EXPECT_EQ(completed, 1) << k.what;
        // No request reached the service, so its log has nothing to check.
        if (k.kind == QLatin1String("untrusted"))
            continue;
        const QList<QJsonObject> log = service->Log();
        ASSERT_EQ(log.size(), 1) << k.what << service->LogText().toStdString();
        EXPECT_EQ(log[0]["method"].toString(), QStringLiteral("POST"));
        EXPECT_EQ(log[0]["path"].toString(), QStringLiteral("/stats/"));
        EXPECT_EQ(log[0]["digest"].toString(), QStringLiteral("good")) << k.what;
        EXPECT_EQ(log[0]["query"].toString(), QStringLiteral("vr=5.0.0"));
        if (k.reply.isString()) {
            EXPECT_EQ(c->Reply(), k.reply.toString()) << k.what;
        }
    }
}

// The counts go only inside TLS: a plain http address gets nothing, the counts and the period's
// start stay, and the log says why.
TEST_F(UploadTest, PlainHttpAddressGetsNothing)
{
    Route("OK");
    // --Logging turns the log on so the reason can be read from its file after StopLog.
    InitParamListFrom({pub.filePath(QStringLiteral("Plendo")), QStringLiteral("--Logging")}, pub.filePath(QStringLiteral("Plendo")));
    StartLog();
    ASSERT_TRUE(LoggingOn());
    auto c = Make(service->Url(QStringLiteral("/stats/"), QStringLiteral("http")));
    ASSERT_TRUE(c->Update());
    ASSERT_TRUE(WaitCompleted());
    const QString logFile = LogFileName();
    StopLog();
    EXPECT_TRUE(service->Log().isEmpty()) << service->LogText().toStdString();
    EXPECT_EQ(Counts(*c), kCounted);
    EXPECT_EQ(c->Checkpoint(), kStart);
    // Status 0: no request was made at all.
    EXPECT_EQ(c->Status(), QStringLiteral("HTTPResult=0"));
    const QByteArray log = testsupport::readFile(logFile);
    EXPECT_TRUE(log.contains("Stats: upload failed: the statistics service's address is not an https address; nothing was sent: http://127.0.0.1:"))
        << log.toStdString();
}

TEST_F(UploadTest, StoppingAStalledUploadPutsTheCountsBackQuickly)
{
    Route("OK");
    auto c = Make(service->Url(QStringLiteral("/stall")));
    ASSERT_TRUE(c->Update());
    // While an upload runs, another Update starts nothing and returns false.
    EXPECT_FALSE(c->Update()) << "one upload at a time";
    // The service has the request: the snapshot is taken and the counts are away.
    ASSERT_TRUE(WaitUntil([&] { return service->LogText().contains(QStringLiteral("stall")); }, 60000))
        << service->LogText().toStdString();
    // The counts left with the snapshot as the request went out.
    EXPECT_EQ(Counts(*c), Counted{});
    c->TrackString(QStringLiteral("meanwhile"), false);
    QElapsedTimer watchdog;
    watchdog.start();
    // StopUpload returns only after the stalled request has ended and the snapshot's counts are
    // back.
    c->StopUpload();
    const qint64 ms = watchdog.elapsed();
    std::printf("stopping a stalled upload took %lld ms\n", static_cast<long long>(ms));
    EXPECT_LT(ms, 5000);
    EXPECT_FALSE(c->Uploading());
    Counted expected = kCounted;
    expected[QStringLiteral("meanwhile")] = 1;
    EXPECT_EQ(Counts(*c), expected);
    EXPECT_EQ(c->Checkpoint(), kStart);
    // Runs any call the upload left for this thread, so a late completion report would show in
    // completed.
    threads::CheckSynchronize();
    EXPECT_EQ(completed, 0) << "a stopped upload reports nothing";

    // A collector that goes during an upload stops it first.
    auto gone = Make(service->Url(QStringLiteral("/stall")));
    ASSERT_TRUE(gone->Update());
    // Destroying the collector mid-stall must stop the upload rather than hang the test.
    gone.reset();
}

TEST_F(UploadTest, CountsMadeDuringAnUploadSurviveEitherWay)
{
    for (const bool accepted : {true, false}) {
        TQuilCollectStats c([this] { return now; });
        c.SetTracking(true);
        c.TrackString(QStringLiteral("before"), false);
        now = kLater;
        const TQuilCollectStats::TUploadSnapshot s = c.TakeSnapshot();
        c.TrackString(QStringLiteral("during"), false);
        c.TrackString(QStringLiteral("before"), false);
        // Accepted, the snapshot's "before" is gone and only the counts made after it stay;
        // rejected, it comes back, giving "before" 1 + 1 = 2.
        c.UploadDone(s, accepted, accepted ? 200 : 500, QString());
        EXPECT_EQ(Counts(c), (accepted ? Counted{{"during", 1}, {"before", 1}} : Counted{{"during", 1}, {"before", 2}})) << accepted;
        now = kStart;
    }
}

TEST_F(UploadTest, DebugAsksForTheDebugReplyAndKeepsItPrivate)
{
    Route("debug reply\r\nOK");
    // A link under the reply's name is replaced, not written through.
    const QString file = pub.filePath(QStringLiteral("PlendoStats.log"));
    const QString outside = pub.filePath(QStringLiteral("outside.txt"));
    ASSERT_TRUE(testsupport::writeFile(outside, "keep"));
    // A symbolic link at the reply's file name points to a file the upload must leave alone.
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(file).constData()), 0);
    auto c = Make(service->Url(QStringLiteral("/stats/")));
    c->SetDebugFlag(true);
    ASSERT_TRUE(c->Update());
    ASSERT_TRUE(WaitCompleted());
    ASSERT_EQ(service->Log().size(), 1);
    // The debug flag adds debug=Y to the query the collector was given.
    EXPECT_EQ(service->Log()[0]["query"].toString(), QStringLiteral("vr=5.0.0&debug=Y"));
    EXPECT_EQ(testsupport::readFile(file), QByteArray("debug reply\r\nOK"));
    EXPECT_EQ(testsupport::readFile(outside), QByteArray("keep"));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The reply file is a regular file that only its owner may read or write.
    EXPECT_EQ(st.st_mode & 0777, mode_t(0600));
}

TEST(UploadRules, AcceptanceAndBody)
{
    struct Case {
        int status;
        const char *reply;
        bool accepted;
    };
    // As the cases show, only status 200 with a last line of just OK passes: spaces around it and
    // one trailing line end are allowed, an empty line after it, OK followed by more, or OK on an
    // earlier line fail.
    const Case cases[] = {
        {200, "OK", true},            {200, "x\nOK\n", true},     {200, " OK \r\n", true},     {200, "", false},
        {200, "x\r\nOK OK\r\n", false}, {200, "ERROR: NOT OK", false}, {200, "NOT OK\n", false}, {200, "OK\n\n", false},
        {200, "\r\n", false},         {200, "ERROR", false},      {200, "OK\r\nERROR", false}, {500, "", false},
        {500, "OK", false},           {0, "", false},
    };
    for (const Case &k : cases)
        EXPECT_EQ(UploadAccepted(k.status, QByteArray(k.reply)), k.accepted) << k.status << " " << k.reply;
    // MD5("<STATS/>" + "abc"), upper case, after the text.
    EXPECT_EQ(UploadBody("<STATS/>", QStringLiteral("abc")), QByteArray("<STATS/>") +
              QCryptographicHash::hash("<STATS/>abc", QCryptographicHash::Md5).toHex().toUpper());
}

} // namespace
