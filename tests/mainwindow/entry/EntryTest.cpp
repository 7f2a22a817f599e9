// The program's entry as processes: hand-over to a running instance and the single-instance guard.
#include <gtest/gtest.h>

#include <filesystem>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include "HandOver.h"
#include "../FirstStart.h"
#include "TestSupport.h"
#include "WinHelpers.h"

namespace {

// How long a sanitizer build of the program may take to start, hand over or close on a loaded
// machine; only a fault reaches it.
constexpr int kCapMs = 120000;

// Each test gets its own temporary tree. The children's environment points the public, runtime,
// data, config and cache folders and the common data into it, so logs, the hand-over socket and
// settings stay apart from the user's and from other tests. Every process started goes into procs,
// and TearDown ends and deletes each one.
class EntryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char *d : {"pub", "run", "data", "config", "cache"})
            QDir().mkpath(dir.filePath(QString::fromLatin1(d)));
        // Qt expects a runtime folder that only its owner can use (0700).
        QFile::setPermissions(dir.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("PLENDO_PUBLIC_DIR", dir.filePath("pub"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("XDG_CACHE_HOME", dir.filePath("cache"));
        // The offscreen platform lets the children open their windows without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // The content a start needs: a complete initial set (one without files) and the base file.
        const QString common = dir.filePath("common");
        env.insert("PLENDO_COMMON_DATA", common);
        // The product folder under the common data receives the update file and the base file
        // written below.
        product = common + QStringLiteral("/PlendoV") + ProgramVersionText(QStringLiteral("1"), true);
        ASSERT_TRUE(testsupport::writeFile(product + QStringLiteral("/updates/Initial") +
                                               ProgramVersionText(QStringLiteral("11"), true) + QStringLiteral("-1.upd"),
                                           "<INSTALL/>"));
        ASSERT_TRUE(testsupport::writeFile(product + QStringLiteral("/Run/Plendo.zav"),
                                           "<PLENDO><MOVIES><MOVIE Name=\"m1\"/></MOVIES><MOVIEGROUPS/></PLENDO>"));
        AnswerUsageQuestion(dir.filePath("config"));
        // This process talks to the same socket.
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", dir.filePath("run").toUtf8());
    }
    void TearDown() override
    {
        // Each child still running gets a terminate and 10 s to exit, then a kill; every QProcess
        // is deleted either way.
        for (QProcess *p : procs) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(10000)) {
                    p->kill();
                    p->waitForFinished(5000);
                }
            }
            delete p;
        }
        // An unset variable and an empty one both read as empty, so either is restored as unset.
        if (savedRuntime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
        // QTemporaryDir cannot name entries whose names are not UTF-8 ("bin\xFF" below) and would
        // leave them, with a copy of the program, behind.
        std::error_code ec;
        // The error_code overload reports failure instead of throwing, so an entry it cannot
        // remove does not abort the teardown.
        std::filesystem::remove_all(QFile::encodeName(dir.path()).toStdString(), ec);
    }

    QString product; // the product's common data folder

    // The process joins procs before it starts, so TearDown reaches it even if the start fails.
    // ForwardedChannels passes the child's output through to the test's own.
    QProcess *start(const QStringList &args, const QString &program = QStringLiteral(PLENDO_EXE), const QString &workingDir = {})
    {
        auto *p = new QProcess;
        procs.append(p);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        if (!workingDir.isEmpty())
            p->setWorkingDirectory(workingDir);
        p->start(program, args);
        // EXPECT is used rather than ASSERT because gtest's ASSERT macros can only return from a
        // function returning void.
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    // Waits until an instance answers on the hand-over socket.
    bool waitListening(int ms = kCapMs)
    {
        QElapsedTimer t;
        t.start();
        // Polls every 50 ms until the limit of ms has passed.
        while (t.elapsed() < ms) {
            if (handover::InstanceListening())
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // The log of the process started with "--Logging=<tag>".
    QString logOf(const QString &tag)
    {
        // Logs are the "Plendo *.log" files in the public folder. The wanted log has a
        // RunCommandline line whose "--Logging=<tag>" sits right before CR LF, so tag "first" does
        // not match the log of "firstcase1". An empty string means no such log exists yet.
        for (const QString &f : QDir(dir.filePath("pub")).entryList({"Plendo *.log"}, QDir::Files)) {
            const QString text = QString::fromUtf8(testsupport::readFile(dir.filePath("pub/" + f)));
            if (text.contains(QRegularExpression(QStringLiteral("RunCommandline: [^\r]*--Logging=") + tag + QStringLiteral("\r\n"))))
                return text;
        }
        return {};
    }

    static bool waitFor(const std::function<bool()> &cond, int ms = kCapMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (cond())
                return true;
            // QProcess learns of its child's end through the event loop.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
        // One last check after the deadline, so a condition met during the final sleep still
        // counts.
        return cond();
    }

    QTemporaryDir dir;
    QProcessEnvironment env;
    QList<QProcess *> procs;
    QByteArray savedRuntime;
};

} // namespace

// A hand-over switch in a second start sends all its parameters to the running instance, which
// logs each as a "Sideload:" line. The sender exits with 0 and without the "Last line" that closes
// the log of a normal shutdown.
TEST_F(EntryFixture, HandOverSwitchPassesParametersAndExits)
{
    QProcess *first = start({"--Logging=first"});
    ASSERT_TRUE(waitListening());
    QProcess *second = start({"-s", "Demo", "--Logging=second"});
    ASSERT_TRUE(second->waitForFinished(kCapMs));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    // The second may exit before the first has logged the hand-over, so this polls.
    ASSERT_TRUE(waitFor([&] { return logOf("first").contains("Sideload: Demo"); }));
    const QString log = logOf("first");
    EXPECT_TRUE(log.contains("\r\nSideloading\r\nSideload: -s\r\nSideload: Demo\r\nSideload: --Logging=second\r\n")) << log.toStdString();
    const QString sent = logOf("second");
    EXPECT_TRUE(sent.contains("\r\nPlendo already running\r\nPassing parameters: -s\r\nDemo\r\n--Logging=second\r\n")) << sent.toStdString();
    EXPECT_FALSE(sent.contains("Last line"));
}

// A second start without a hand-over switch ends the running instance, which exits normally with
// "Last line" as its last log line, and the second logs the pid it ended.
TEST_F(EntryFixture, PlainSecondStartEndsTheFirstInOrder)
{
    QProcess *first = start({"--Logging=first"});
    ASSERT_TRUE(waitListening());
    const qint64 firstPid = first->processId();
    QProcess *second = start({"--Logging=second"});
    ASSERT_TRUE(first->waitForFinished(kCapMs));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(logOf("first").endsWith("Last line\r\n")) << logOf("first").toStdString();
    // The second runs on alone and takes over the hand-over socket.
    ASSERT_TRUE(waitFor([&] { return logOf("second").contains("Killing process"); }));
    EXPECT_TRUE(logOf("second").contains(QStringLiteral("Killing process %1").arg(firstPid)));
    ASSERT_TRUE(waitListening());
    EXPECT_EQ(second->state(), QProcess::Running);
}

// --Allow2 lets a second instance run beside the first without ending it.
TEST_F(EntryFixture, Allow2KeepsBoth)
{
    QProcess *first = start({"--Logging=first"});
    ASSERT_TRUE(waitListening());
    QProcess *second = start({"--Allow2", "--Logging=second"});
    ASSERT_TRUE(waitFor([&] { return logOf("second").contains("Plendo Version: "); }));
    // Give the second time to show its window, then both must still run.
    QThread::msleep(1500);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(second->state(), QProcess::Running);
    EXPECT_FALSE(logOf("second").contains("Killing process"));
    // Hand-overs still reach the first; once it has gone, the second takes them.
    qint64 pid = 0;
    // Send reports through pid which process received the request.
    ASSERT_TRUE(handover::Send({"-S", "One"}, &pid));
    EXPECT_EQ(pid, first->processId());
    first->terminate();
    ASSERT_TRUE(first->waitForFinished(kCapMs));
    // This polls because the second takes over the socket only after the first has gone.
    ASSERT_TRUE(waitFor([&] { return handover::Send({"-S", "Two"}, &pid); }));
    EXPECT_EQ(pid, second->processId());
    EXPECT_TRUE(logOf("second").contains("Sideload: Two"));
}

// The guard still finds and ends the first instance after its program file has been deleted and
// copied anew at the same path.
TEST_F(EntryFixture, InstanceWhoseProgramFileWasReplacedIsStillEnded)
{
    const QString exe = dir.filePath("bin/Plendo");
    QDir().mkpath(dir.filePath("bin"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PLENDO_EXE), exe));
    QProcess *first = start({"--Logging=first"}, exe);
    ASSERT_TRUE(waitListening());
    // A rebuild or an upgrade puts a new file in the old one's place.
    ASSERT_TRUE(QFile::remove(exe));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PLENDO_EXE), exe));
    QProcess *second = start({"--Logging=second"}, exe);
    ASSERT_TRUE(first->waitForFinished(kCapMs));
    EXPECT_TRUE(logOf("first").endsWith("Last line\r\n"));
    ASSERT_TRUE(waitListening());
    EXPECT_EQ(second->state(), QProcess::Running);
}

// "-FDemo" and "-F=Demo" only begin like a hand-over switch, and "-S Demo" together with
// "--Restart" is not handed over either; in each case the second start acts as a plain one.
TEST_F(EntryFixture, SwitchesThatOnlyBeginLikeHandOverOrComeWithRestartStartNormally)
{
    const QStringList cases[] = {{"-FDemo"}, {"-F=Demo"}, {"-S", "Demo", "--Restart"}};
    int n = 0;
    for (const QStringList &args : cases) {
        // A tag per case keeps each pair's logs apart, and each pair is ended before the next one
        // starts.
        const QString tag = QStringLiteral("case%1").arg(++n);
        QProcess *first = start({"--Logging=first" + tag});
        ASSERT_TRUE(waitListening());
        QProcess *second = start(args + QStringList{"--Logging=second" + tag});
        // No hand-over: the guard ends the first in order and the second runs on.
        ASSERT_TRUE(first->waitForFinished(kCapMs)) << args.join(' ').toStdString();
        EXPECT_TRUE(logOf("first" + tag).endsWith("Last line\r\n"));
        EXPECT_FALSE(logOf("first" + tag).contains("Sideload"));
        EXPECT_FALSE(logOf("second" + tag).contains("Plendo already running\r\n"));
        EXPECT_EQ(second->state(), QProcess::Running);
        second->terminate();
        ASSERT_TRUE(second->waitForFinished(kCapMs));
    }
}

// A frame is a little-endian 32-bit length of its payload in UTF-16 units. The payload holds, per
// parameter, a 32-bit unit count and then the units. Each bad frame below must close the
// connection and leave a "Hand-over dropped" line in the log, and the receiver must still take a
// valid request afterwards.
TEST_F(EntryFixture, BadFramesAreDroppedAndTheReceiverGoesOn)
{
    QProcess *first = start({"--Logging=first"});
    ASSERT_TRUE(waitListening());
    {
        // Longer than the receiver accepts.
        QLocalSocket s;
        s.connectToServer(handover::SocketPath());
        ASSERT_TRUE(s.waitForConnected(5000));
        QByteArray frame(4, '\0');
        // 40000 units is more than the receiver accepts, so it drops the frame without waiting for
        // the rest.
        qToLittleEndian<quint32>(40000, frame.data());
        s.write(frame + QByteArray(64, 'a'));
        s.waitForBytesWritten(5000);
        // Either the receiver has closed already, or it closes within 10 s.
        EXPECT_TRUE(s.state() == QLocalSocket::UnconnectedState || s.waitForDisconnected(10000));
    }
    {
        // More bytes than its length says.
        QLocalSocket s;
        s.connectToServer(handover::SocketPath());
        ASSERT_TRUE(s.waitForConnected(5000));
        // A complete frame followed by four extra bytes.
        s.write(handover::EncodeFrame({"-S"}) + "junk");
        s.waitForBytesWritten(5000);
        EXPECT_TRUE(s.state() == QLocalSocket::UnconnectedState || s.waitForDisconnected(10000));
    }
    {
        // A parameter longer than the frame that holds it.
        QLocalSocket s;
        s.connectToServer(handover::SocketPath());
        ASSERT_TRUE(s.waitForConnected(5000));
        QByteArray frame(8, '\0');
        // The frame claims 3 units (6 bytes): a count field saying 9 units plus the single unit
        // "a", so the parameter overruns the frame.
        qToLittleEndian<quint32>(3, frame.data());
        qToLittleEndian<quint32>(9, frame.data() + 4);
        s.write(frame + QByteArray("a\0", 2));
        s.waitForBytesWritten(5000);
        EXPECT_TRUE(s.state() == QLocalSocket::UnconnectedState || s.waitForDisconnected(10000));
    }
    {
        // A sender that never completes its frame is timed out.
        QLocalSocket s;
        s.connectToServer(handover::SocketPath());
        ASSERT_TRUE(s.waitForConnected(5000));
        // Only 10 bytes are sent, the length field and 6 payload bytes; the receiver gives up
        // within 15 s.
        s.write(handover::EncodeFrame({"-S", "Long name"}).left(10));
        s.waitForBytesWritten(5000);
        EXPECT_TRUE(s.waitForDisconnected(15000));
    }
    // A valid request after all four bad frames still reaches the same running process.
    qint64 pid = 0;
    ASSERT_TRUE(handover::Send({"-A", "Valid"}, &pid));
    EXPECT_EQ(pid, first->processId());
    EXPECT_EQ(first->state(), QProcess::Running);
    const QString log = logOf("first");
    EXPECT_TRUE(log.contains("Hand-over dropped: 40000 characters is too long")) << log.toStdString();
    EXPECT_TRUE(log.contains("Hand-over dropped: the frame is longer than its length says"));
    EXPECT_TRUE(log.contains("Hand-over dropped: the sender did not complete its frame"));
    EXPECT_TRUE(log.contains("Hand-over dropped: its parameters do not fill the frame"));
    EXPECT_TRUE(log.contains("Sideload: Valid"));
    // The part-sent "Long name" frame is never delivered.
    EXPECT_FALSE(log.contains("Sideload: Long name"));
}

TEST(HandOverFrame, EncodesEveryParameterWithItsLengthInUtf16)
{
    const QByteArray f = handover::EncodeFrame({"-S", QStringLiteral("é")});
    // Payload: 2 + 2 units for "-S", 2 + 1 for "é".
    EXPECT_EQ(f.size(), 4 + 2 * 7);
    // The length field counts 16-bit units, not bytes: 2 + 2 + 2 + 1 = 7, so the frame is 4 + 14 =
    // 18 bytes.
    EXPECT_EQ(qFromLittleEndian<quint32>(f.constData()), 7u);
    // The count 2 as four little-endian bytes, then "-S" as UTF-16LE.
    EXPECT_EQ(f.mid(4, 8), QByteArray("\2\0\0\0-\0S\0", 8));
    // U+00E9 is a single UTF-16 unit.
    EXPECT_EQ(f.mid(12, 6), QByteArray("\1\0\0\0\xE9\0", 6));
    // Parameters come back whole, whatever they hold.
    const QList<QStringList> lists = {
        {"-S", "movie\r\n--REPORTFOLDER=/elsewhere", "--Logging"},
        {"", "a\nb", QStringLiteral("\U0001F600\r")},
        {},
    };
    for (const QStringList &params : lists) {
        // back starts non-empty, so the equality below shows that DecodePayload replaces the list
        // instead of appending to it.
        QStringList back{"stale"};
        // mid(4) drops the length field; DecodePayload takes the payload only.
        EXPECT_TRUE(handover::DecodePayload(handover::EncodeFrame(params).mid(4), back)) << params.join('|').toStdString();
        EXPECT_EQ(back, params);
    }
    // Entries that do not fill the payload exactly.
    const QByteArray good = handover::EncodeFrame({"ab"}).mid(4);
    // good is 8 bytes: a count of 2 and two units. Dropping the last unit, adding a zero unit,
    // cutting inside the count field and adding an odd byte each leave entries that do not fill
    // the payload.
    for (const QByteArray &bad : {good.left(good.size() - 2), good + QByteArray(2, '\0'), good.left(3), good + "x"}) {
        QStringList back;
        EXPECT_FALSE(handover::DecodePayload(bad, back)) << bad.toHex().toStdString();
    }
}

// Neither start finds a running instance. The test waits for one of them to exit, then for a
// listener.
TEST_F(EntryFixture, TwoPlainStartsAtOnceLeaveOneRunning)
{
    QProcess *a = start({"--Logging=first"});
    QProcess *b = start({"--Logging=second"});
    // One ends the other in order; exactly one stays and listens.
    ASSERT_TRUE(waitFor([&] { return a->state() == QProcess::NotRunning || b->state() == QProcess::NotRunning; }));
    ASSERT_TRUE(waitListening());
    // A short pause lets a late exit show before the states are compared.
    QThread::msleep(500);
    // Comparing the two flags with != means exactly one of the two is running.
    EXPECT_NE(a->state() == QProcess::Running, b->state() == QProcess::Running);
    QProcess *gone = a->state() == QProcess::NotRunning ? a : b;
    EXPECT_EQ(gone->exitStatus(), QProcess::NormalExit)
        << "exit code " << gone->exitCode() << "\nfirst:\n" << logOf("first").toStdString() << "\nsecond:\n" << logOf("second").toStdString();
}

TEST_F(EntryFixture, TwoHandOverStartsAtOnceLoseNoRequest)
{
    // Nothing runs: the start that takes the start-up lock first starts, the other waits until it
    // listens and hands its request over. Twenty pairs, every request arrives.
    for (int pair = 0; pair < 20; ++pair) {
        const QString one = QStringLiteral("One%1").arg(pair);
        const QString two = QStringLiteral("Two%1").arg(pair);
        QProcess *a = start({"-S", one, "--Logging=" + one});
        QProcess *b = start({"-S", two, "--Logging=" + two});
        ASSERT_TRUE(waitFor([&] { return a->state() == QProcess::NotRunning || b->state() == QProcess::NotRunning; })) << pair;
        // Whichever start exits first is taken as the sender, and the other as the runner.
        QProcess *sender = a->state() == QProcess::NotRunning ? a : b;
        QProcess *runner = sender == a ? b : a;
        const QString sent = sender == a ? one : two;
        const QString kept = sender == a ? two : one;
        // Both logs are attached to any failure message.
        const auto logs = [&] { return ("\nsender:\n" + logOf(sent) + "\nrunner:\n" + logOf(kept)).toStdString(); };
        EXPECT_EQ(sender->exitStatus(), QProcess::NormalExit) << pair;
        EXPECT_EQ(sender->exitCode(), 0) << pair;
        EXPECT_TRUE(logOf(sent).contains("Passing parameters: -S\r\n" + sent + "\r\n")) << pair << logs();
        EXPECT_TRUE(waitFor([&] { return logOf(kept).contains("Sideload: " + sent + "\r\n"); })) << pair << logs();
        // The runner must not have ended the other start.
        EXPECT_FALSE(logOf(kept).contains("Killing process")) << pair << logs();
        EXPECT_EQ(runner->state(), QProcess::Running) << pair;
        runner->terminate();
        ASSERT_TRUE(runner->waitForFinished(kCapMs)) << pair;
        // One failing pair stops the loop, instead of repeating long waits for the remaining
        // pairs.
        if (HasFailure())
            break;
    }
}

TEST_F(EntryFixture, ParameterWithLineBreaksIsHandedOverWhole)
{
    QProcess *first = start({"--Logging=first"});
    ASSERT_TRUE(waitListening());
    QProcess *second = start({"-S", "movie\r\n--REPORTFOLDER=/elsewhere", "--Logging=second"});
    ASSERT_TRUE(second->waitForFinished(kCapMs));
    EXPECT_EQ(second->exitCode(), 0);
    ASSERT_TRUE(waitFor([&] { return logOf("first").contains("Sideload: --Logging=second\r\n"); }));
    const QString log = logOf("first");
    // Three parameters arrive, the second with its line break inside.
    EXPECT_TRUE(log.contains("\r\nSideloading\r\nSideload: -S\r\nSideload: movie\r\n--REPORTFOLDER=/elsewhere\r\n"
                             "Sideload: --Logging=second\r\n"))
        << log.toStdString();
    // The line break does not split it into a separate "--REPORTFOLDER" parameter.
    EXPECT_FALSE(log.contains("Sideload: --REPORTFOLDER"));
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(EntryFixture, QtOptionsOnTheCommandLineAreOnlyTheProgramsParameters)
{
    // "-platform" is also the program's "-P" (data root): given the real one, so that only Qt
    // would stumble over it.
    const QString base = product + QStringLiteral("/Run");
    QProcess *first = start({"-platform", base, "-style", "nosuchstyle", "--Logging=first"});
    // Waits for either outcome: an exit, or an instance listening.
    ASSERT_TRUE(waitFor([&] { return first->state() == QProcess::NotRunning || handover::InstanceListening(); }));
    // A running process is the expected outcome; on exit, the exit code is printed.
    EXPECT_EQ(first->state(), QProcess::Running) << "exit code " << first->exitCode();
    // All five arguments reach the program's logged command line as they were given.
    EXPECT_TRUE(logOf("first").contains(" -platform " + base + " -style nosuchstyle --Logging=first\r\n")) << logOf("first").toStdString();
}

TEST_F(EntryFixture, GuardFindsAnInstanceWhoseProgramPathIsNotUtf8)
{
    // The program lies in "bin\xFF"; "bin" is a link to it, so that Qt can name the way there.
    ASSERT_EQ(::mkdir((QFile::encodeName(dir.path()) + "/bin\xFF").constData(), 0700), 0);
    ASSERT_EQ(::symlink("bin\xFF", QFile::encodeName(dir.filePath("bin")).constData()), 0);
    ASSERT_TRUE(QFile::copy(QStringLiteral(PLENDO_EXE), dir.filePath("bin/Plendo")));
    // Started through the link with a relative program path, so the running process's executable
    // path lies under "bin\xFF".
    QProcess *first = start({"--Logging=first"}, "./Plendo", dir.filePath("bin"));
    ASSERT_TRUE(waitListening());
    const qint64 firstPid = first->processId();
    QProcess *second = start({"--Logging=second"}, "./Plendo", dir.filePath("bin"));
    ASSERT_TRUE(first->waitForFinished(kCapMs));
    EXPECT_TRUE(logOf("first").endsWith("Last line\r\n"));
    // The second found the first and logs its pid.
    EXPECT_TRUE(logOf("second").contains(QStringLiteral("Killing process %1").arg(firstPid)));
    ASSERT_TRUE(waitListening());
    EXPECT_EQ(second->state(), QProcess::Running);
}

TEST_F(EntryFixture, WithoutASessionRuntimeFolderHandOverUsesAPrivateOne)
{
    // Qt's fallback ("$TMPDIR/runtime-<user>") is unusable: a file stands in its place.
    const passwd *pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    QDir().mkpath(dir.filePath("tmp"));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath("tmp/runtime-") + QString::fromLocal8Bit(pw->pw_name), "x"));
    // Without XDG_RUNTIME_DIR the children fall back on TMPDIR, which is blocked here.
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", dir.filePath("tmp"));
    // This process looks for the socket the same way.
    const QByteArray savedTmp = qgetenv("TMPDIR");
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", dir.filePath("tmp").toUtf8());
    qputenv("XDG_CACHE_HOME", dir.filePath("cache").toUtf8());
    // Restores both variables when the test leaves; XDG_RUNTIME_DIR is restored in TearDown.
    const auto restore = qScopeGuard([&] {
        for (const auto &[name, value] : {std::pair{"TMPDIR", savedTmp}, std::pair{"XDG_CACHE_HOME", savedCache}}) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    });
    QProcess *first = start({"--Logging=first"});
    ASSERT_TRUE(waitListening());
    // The private folder lies under the cache folder; it must hold the socket file and grant no
    // group or other permissions.
    const QString run = dir.filePath("cache/plendo/run");
    EXPECT_TRUE(QFileInfo::exists(run + "/Plendo.sideload"));
    EXPECT_EQ(QFile::permissions(run) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                         | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    QProcess *second = start({"-S", "Demo", "--Logging=second"});
    ASSERT_TRUE(second->waitForFinished(kCapMs));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return logOf("first").contains("Sideload: Demo\r\n"); })) << logOf("first").toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
}
