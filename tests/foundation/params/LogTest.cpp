/*
 * Tests the log and notification layer through its free functions: each log test starts logging
 * from a parameter list with StartLog and the fixture stops it again. The fixture points
 * PLENDO_PUBLIC_DIR at a temporary folder, and the expected paths show log files are created
 * there. The tests cover how the level is read from parameters and how the file is named, its
 * header and line endings. They also cover lines lost whole at a size limit, lines kept whole
 * under concurrent writers, clean-up of old logs, routine tracing, and registering and
 * broadcasting notifiers.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "GeneralLog.h"
#include "Params.h"
#include "TestSupport.h"

namespace {

// Every test gets a fresh temporary folder, so log files and parameter files from one test never
// reach another.
class LogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("PLENDO_PUBLIC_DIR", dir.path().toUtf8());
    }
    void TearDown() override
    {
        // Stops logging so the next start, here or in the next test, begins with no open log file.
        StopLog();
        qunsetenv("PLENDO_PUBLIC_DIR");
    }
    // The leading "x" takes argv[0]'s slot, and InitParamListFrom replaces it with the program
    // path, so a parameter file beside that path is read. The desktop path names nothing, so no
    // desktop parameter file is added.
    void start(const QStringList &params, const QDateTime &now = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)))
    {
        InitParamListFrom(QStringList{"x"} + params, dir.filePath(QStringLiteral("Plendo")), dir.filePath(QStringLiteral("none")));
        StartLog(now);
    }
    QTemporaryDir dir;
};

// Moves the file's modification time back by the given number of days, measured from now. The
// clean-up test relies on this to make logs old.
void setAge(const QString &file, int days)
{
    QFile f(file);
    // The file must be open before setFileTime can change it.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-days), QFileDevice::FileModificationTime));
}

} // namespace

// Each case restarts logging on a new list. Matching is case-sensitive and by substring, so
// "--logging" leaves logging off while "--LoggingVerbose" counts. Each parameter containing the
// switch adds one, so {"--Logging", "x--Logging"} gives level 2.
TEST_F(LogFixture, LevelCountsParametersContainingTheSwitch)
{
    struct Case {
        QStringList params;
        bool on;
        int level;
    } cases[] = {
        {{}, false, 0},
        {{"--logging"}, false, 0},
        {{"--LoggingVerbose"}, true, 1},
        {{"--Logging", "x--Logging"}, true, 2},
        {{"--Logging", "--Logging", "--Logging"}, true, 3},
    };
    for (const Case &c : cases) {
        start(c.params);
        EXPECT_EQ(LoggingOn(), c.on) << c.params.join(' ').toStdString();
        EXPECT_EQ(LogLevel(), c.level) << c.params.join(' ').toStdString();
        StopLog();
    }
}

// The parameter file beside the program path adds "-FromFile", which must show up in the joined
// list but not in the raw command line.
TEST_F(LogFixture, WritesNamedFileWithHeaderAndCrLfPrivately)
{
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("Plendo.rtp")), "-FromFile\n"));
    start({"--Logging", "two words"});
    // The file is named after the program, followed by the start time passed to StartLog as date
    // digits and time digits.
    const QString name = dir.filePath(QStringLiteral("Plendo 20260304 050607.log"));
    EXPECT_EQ(LogFileName(), name);
    WriteLog(QStringLiteral("Hello"));
    const QByteArray text = testsupport::readFile(name);
    // The raw command line first, then the whole list with the parameter file's lines.
    EXPECT_TRUE(text.startsWith("Initialization: " + dir.filePath("Plendo").toUtf8() + " --Logging two words\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\r\nRunCommandline: " + dir.filePath("Plendo").toUtf8() + " --Logging \"two words\" -FromFile\r\n"));
    // Besides the two command-line lines, the header must hold a "Windows:" line.
    EXPECT_TRUE(text.contains("\r\nWindows: "));
    EXPECT_TRUE(text.endsWith("\r\nHello\r\n"));
    // Neither group nor others may read the log.
    EXPECT_EQ(QFileInfo(name).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

// The limit leaves 30 bytes after the header. "first line" plus CRLF takes 12, which leaves 18.
// The 42 bytes of 40 x's plus CRLF do not fit, so that line is dropped entirely, not cut short.
// "third" plus CRLF takes 7 and still fits.
TEST_F(LogFixture, LineThatDoesNotFitIsLostWholeAndTheProgramGoesOn)
{
    start({"--Logging"});
    const QString name = LogFileName();
    const QByteArray head = testsupport::readFile(name);
    // A file size limit cuts a write short, as a full disk does; past it a write would raise SIGXFSZ.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limit = saved;
    limit.rlim_cur = rlim_t(head.size() + 30);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    WriteLog(QStringLiteral("first line"));
    WriteLog(QString(40, u'x'));
    WriteLog(QStringLiteral("third"));
    // The limit is restored before reading, so the rest of the test and later tests are not
    // capped.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(testsupport::readFile(name), head + "first line\r\nthird\r\n");
    // A lost line does not turn logging off.
    EXPECT_TRUE(LoggingOn());
}

// Logs named after the program are removed once they are old enough: 8 days old is removed and 6
// days old is kept. Files of another name are kept at any age, including a name that only begins
// with the program's name.
TEST_F(LogFixture, OffWritesNothingButStillCleansOldLogs)
{
    const QString oldLog = dir.filePath(QStringLiteral("Plendo 20200101 000000.log"));
    const QString newLog = dir.filePath(QStringLiteral("Plendo 20200102 000000.log"));
    const QString otherFile = dir.filePath(QStringLiteral("Plendo presentations.xml"));
    const QString otherProgram = dir.filePath(QStringLiteral("PlendoUpdate 20200101 000000.log"));
    for (const QString &f : {oldLog, newLog, otherFile, otherProgram})
        ASSERT_TRUE(testsupport::writeFile(f, "x"));
    setAge(oldLog, 8);
    setAge(newLog, 6);
    setAge(otherFile, 30);
    setAge(otherProgram, 30);
    // Starting at the current time makes the file ages count from now. An empty list leaves
    // logging off.
    start({}, QDateTime::currentDateTime());
    WriteLog(QStringLiteral("nothing"));
    EXPECT_FALSE(QFile::exists(oldLog));
    EXPECT_TRUE(QFile::exists(newLog));
    EXPECT_TRUE(QFile::exists(otherFile));
    EXPECT_TRUE(QFile::exists(otherProgram));
    // Only the three kept files remain: logging off creates no new log file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

// Four threads write 200 lines each. Every line found must still end in its 50 x's followed by the
// CR of its CRLF, so no two writes were interleaved inside a line.
TEST_F(LogFixture, ConcurrentWritersKeepLinesWhole)
{
    start({"--Logging"});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                WriteLog(QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + QString(50, u'x'));
        });
    for (auto &th : threads)
        th.join();
    const QList<QByteArray> lines = testsupport::readFile(LogFileName()).split('\n');
    int count = 0;
    for (const QByteArray &l : lines)
        if (l.startsWith("thread ")) {
            ++count;
            EXPECT_TRUE(l.endsWith(QByteArray(50, 'x') + '\r'));
        }
    // 4 threads times 200 lines gives 800.
    EXPECT_EQ(count, 800);
}

TEST_F(LogFixture, LinesOfADocumentStayTogetherAgainstOtherWriters)
{
    start({"--Logging"});
    // Far more than one write holds: the lines must still come out whole, in order and unbroken
    // by the lines another thread writes meanwhile.
    QStringList doc;
    // The é in each line makes the text multi-byte in UTF-8, so the expected bytes also check the
    // encoding.
    for (int i = 0; i < 20000; ++i)
        doc << QStringLiteral("<MOVIE NAME=\"m%1\" DISPLAYNAME=\"\u00e9 %1\"/>").arg(i);
    std::thread other([] {
        for (int i = 0; i < 300; ++i)
            WriteLog(QStringLiteral("other %1").arg(i));
    });
    WriteLogLines(doc);
    other.join();
    // An empty list must be accepted without writing anything that breaks the checks below.
    WriteLogLines({});
    const QByteArray text = testsupport::readFile(LogFileName());
    QByteArray expected;
    for (const QString &line : doc)
        expected += line.toUtf8() + "\r\n";
    // The whole document must appear as one unbroken block, in order, with CRLF after each line.
    EXPECT_TRUE(text.contains(expected));
    EXPECT_EQ(text.count("other "), 300);
    // Logging off: nothing more is written.
    const QString file = LogFileName();
    StopLog();
    WriteLogLines(doc);
    EXPECT_EQ(testsupport::readFile(file).size(), text.size());
}

// The input mixes an LF end, a CRLF end and a last line with no end. Each line must come out with
// CRLF, and a missing file must add nothing.
TEST_F(LogFixture, LogTextFileAppendsEveryLine)
{
    start({"--Logging"});
    const QString f = dir.filePath(QStringLiteral("in.txt"));
    ASSERT_TRUE(testsupport::writeFile(f, "one\ntwo\r\nthree"));
    LogTextFile(f);
    LogTextFile(dir.filePath(QStringLiteral("missing.txt")));
    EXPECT_TRUE(testsupport::readFile(LogFileName()).endsWith("\r\none\r\ntwo\r\nthree\r\n"));
}

TEST_F(LogFixture, TraceRoutineOnlyWithStackTracing)
{
    // Without --StackTracing, entering a routine records nothing.
    start({});
    TraceRoutine(true, QStringLiteral("A"));
    EXPECT_TRUE(RoutineStack().isEmpty());
    // start is called again without StopLog in between, and the new list turns tracing on.
    start({"--StackTracing"});
    for (const char *r : {"A", "B", "C", "D"})
        TraceRoutine(true, QString::fromLatin1(r));
    // Leaving a routine that is not on the stack leaves the stack unchanged.
    TraceRoutine(false, QStringLiteral("X"));
    EXPECT_EQ(RoutineStack(), (QStringList{"A", "B", "C", "D"}));
    // Leaving "B" removes "B" and every routine entered after it, leaving only "A".
    TraceRoutine(false, QStringLiteral("B"));
    EXPECT_EQ(RoutineStack(), QStringList{"A"});
}

namespace {
// onB records the inverse of the value, so each listener's list shows which of its methods ran.
struct Listener {
    QList<bool> got;
    void onA(bool v) { got << v; }
    void onB(bool v) { got << !v; }
};
} // namespace

TEST(Notifications, RegisterOnceBroadcastAndRemove)
{
    Listener one, two;
    // The notifier count is shared by the whole process, so counts are checked relative to their
    // value here.
    const int before = NotifierCount();
    RegisterNotifier(QStringLiteral("ScrollingPopupClose"), true, MakeNotifier<&Listener::onA>(&one));
    // The same object and method registered twice counts once, so the total grows by 2 and not 3.
    RegisterNotifier(QStringLiteral("ScrollingPopupClose"), true, MakeNotifier<&Listener::onA>(&one));  // once
    RegisterNotifier(QStringLiteral("ScrollingPopupClose"), true, MakeNotifier<&Listener::onB>(&two));
    EXPECT_EQ(NotifierCount(), before + 2);
    BroadcastNotification(QStringLiteral("ScrollingPopupClose"), false);
    // Broadcasting a name that nobody registered calls no one.
    BroadcastNotification(QStringLiteral("Nobody"), true);
    EXPECT_EQ(one.got, QList<bool>{false});
    EXPECT_EQ(two.got, QList<bool>{true});
    // Same method, another object: a registration of its own, called and removed on its own.
    RegisterNotifier(QStringLiteral("ScrollingPopupClose"), true, MakeNotifier<&Listener::onA>(&two));
    EXPECT_EQ(NotifierCount(), before + 3);
    BroadcastNotification(QStringLiteral("ScrollingPopupClose"), true);
    EXPECT_EQ(one.got, (QList<bool>{false, true}));
    // two's list gains false from onB, then true from onA, which is their registration order.
    EXPECT_EQ(two.got, (QList<bool>{true, false, true}));
    // Registering with false removes the matching record for this object and method.
    RegisterNotifier(QStringLiteral("ScrollingPopupClose"), false, MakeNotifier<&Listener::onA>(&two));
    // Removing the record that is not the first.
    RegisterNotifier(QStringLiteral("ScrollingPopupClose"), false, MakeNotifier<&Listener::onB>(&two));
    BroadcastNotification(QStringLiteral("ScrollingPopupClose"), true);
    EXPECT_EQ(one.got, (QList<bool>{false, true, true}));
    EXPECT_EQ(two.got, (QList<bool>{true, false, true}));
    RegisterNotifier(QStringLiteral("ScrollingPopupClose"), false, MakeNotifier<&Listener::onA>(&one));
    // Once every record is removed, the count is back where it started.
    EXPECT_EQ(NotifierCount(), before);
}
