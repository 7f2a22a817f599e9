// The program's entry as processes: hand-over to a running instance and the single-instance guard.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include "HandOver.h"
#include "TestSupport.h"

namespace {

class EntryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char *d : {"pub", "run", "data", "config", "cache"})
            QDir().mkpath(dir.filePath(QString::fromLatin1(d)));
        QFile::setPermissions(dir.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("PLENDO_PUBLIC_DIR", dir.filePath("pub"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("XDG_CACHE_HOME", dir.filePath("cache"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // This process talks to the same socket.
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", dir.filePath("run").toUtf8());
    }
    void TearDown() override
    {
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
        if (savedRuntime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }

    QProcess *start(const QStringList &args, const QString &program = QStringLiteral(PLENDO_EXE))
    {
        auto *p = new QProcess;
        procs.append(p);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(program, args);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    // Waits until an instance answers on the hand-over socket.
    bool waitListening(int ms = 30000)
    {
        QElapsedTimer t;
        t.start();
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
        for (const QString &f : QDir(dir.filePath("pub")).entryList({"Plendo *.log"}, QDir::Files)) {
            const QString text = QString::fromUtf8(testsupport::readFile(dir.filePath("pub/" + f)));
            if (text.contains(QRegularExpression(QStringLiteral("RunCommandline: [^\r]*--Logging=") + tag + QStringLiteral("\r\n"))))
                return text;
        }
        return {};
    }

    static bool waitFor(const std::function<bool()> &cond, int ms = 30000)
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
        return cond();
    }

    QTemporaryDir dir;
    QProcessEnvironment env;
    QList<QProcess *> procs;
    QByteArray savedRuntime;
};

} // namespace

TEST_F(EntryFixture, HandOverSwitchPassesParametersAndExits)
{
    QProcess *first = start({"--Logging=first"});
    ASSERT_TRUE(waitListening());
    QProcess *second = start({"-s", "Demo", "--Logging=second"});
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    ASSERT_TRUE(waitFor([&] { return logOf("first").contains("Sideload: Demo"); }));
    const QString log = logOf("first");
    EXPECT_TRUE(log.contains("\r\nSideloading\r\nSideload: -s\r\nSideload: Demo\r\nSideload: --Logging=second\r\n")) << log.toStdString();
    const QString sent = logOf("second");
    EXPECT_TRUE(sent.contains("\r\nPlendo already running\r\nPassing parameters: -s\r\nDemo\r\n--Logging=second\r\n")) << sent.toStdString();
    EXPECT_FALSE(sent.contains("Last line"));
}

TEST_F(EntryFixture, PlainSecondStartEndsTheFirstInOrder)
{
    QProcess *first = start({"--Logging=first"});
    ASSERT_TRUE(waitListening());
    const qint64 firstPid = first->processId();
    QProcess *second = start({"--Logging=second"});
    ASSERT_TRUE(first->waitForFinished(30000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(logOf("first").endsWith("Last line\r\n")) << logOf("first").toStdString();
    // The second runs on alone and takes over the hand-over socket.
    ASSERT_TRUE(waitFor([&] { return logOf("second").contains("Killing process"); }));
    EXPECT_TRUE(logOf("second").contains(QStringLiteral("Killing process %1").arg(firstPid)));
    ASSERT_TRUE(waitListening());
    EXPECT_EQ(second->state(), QProcess::Running);
}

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
    ASSERT_TRUE(handover::Send(handover::ParameterText({"-S", "One"}), &pid));
    EXPECT_EQ(pid, first->processId());
    first->terminate();
    ASSERT_TRUE(first->waitForFinished(30000));
    ASSERT_TRUE(waitFor([&] { return handover::Send(handover::ParameterText({"-S", "Two"}), &pid); }));
    EXPECT_EQ(pid, second->processId());
    EXPECT_TRUE(logOf("second").contains("Sideload: Two"));
}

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
    ASSERT_TRUE(first->waitForFinished(30000));
    EXPECT_TRUE(logOf("first").endsWith("Last line\r\n"));
    ASSERT_TRUE(waitListening());
    EXPECT_EQ(second->state(), QProcess::Running);
}

TEST_F(EntryFixture, SwitchesThatOnlyBeginLikeHandOverOrComeWithRestartStartNormally)
{
    const QStringList cases[] = {{"-FDemo"}, {"-F=Demo"}, {"-S", "Demo", "--Restart"}};
    int n = 0;
    for (const QStringList &args : cases) {
        const QString tag = QStringLiteral("case%1").arg(++n);
        QProcess *first = start({"--Logging=first" + tag});
        ASSERT_TRUE(waitListening());
        QProcess *second = start(args + QStringList{"--Logging=second" + tag});
        // No hand-over: the guard ends the first in order and the second runs on.
        ASSERT_TRUE(first->waitForFinished(30000)) << args.join(' ').toStdString();
        EXPECT_TRUE(logOf("first" + tag).endsWith("Last line\r\n"));
        EXPECT_FALSE(logOf("first" + tag).contains("Sideload"));
        EXPECT_FALSE(logOf("second" + tag).contains("Plendo already running\r\n"));
        EXPECT_EQ(second->state(), QProcess::Running);
        second->terminate();
        ASSERT_TRUE(second->waitForFinished(30000));
    }
}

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
        qToLittleEndian<quint32>(40000, frame.data());
        s.write(frame + QByteArray(64, 'a'));
        s.waitForBytesWritten(5000);
        EXPECT_TRUE(s.state() == QLocalSocket::UnconnectedState || s.waitForDisconnected(10000));
    }
    {
        // More bytes than its length says.
        QLocalSocket s;
        s.connectToServer(handover::SocketPath());
        ASSERT_TRUE(s.waitForConnected(5000));
        s.write(handover::EncodeFrame(QStringLiteral("-S\r\n")) + "junk");
        s.waitForBytesWritten(5000);
        EXPECT_TRUE(s.state() == QLocalSocket::UnconnectedState || s.waitForDisconnected(10000));
    }
    {
        // A sender that never completes its frame is timed out.
        QLocalSocket s;
        s.connectToServer(handover::SocketPath());
        ASSERT_TRUE(s.waitForConnected(5000));
        s.write(handover::EncodeFrame(QStringLiteral("-S\r\nLong name\r\n")).left(10));
        s.waitForBytesWritten(5000);
        EXPECT_TRUE(s.waitForDisconnected(15000));
    }
    qint64 pid = 0;
    ASSERT_TRUE(handover::Send(handover::ParameterText({"-A", "Valid"}), &pid));
    EXPECT_EQ(pid, first->processId());
    EXPECT_EQ(first->state(), QProcess::Running);
    const QString log = logOf("first");
    EXPECT_TRUE(log.contains("Hand-over dropped: 40000 characters is too long")) << log.toStdString();
    EXPECT_TRUE(log.contains("Hand-over dropped: the frame is longer than its length says"));
    EXPECT_TRUE(log.contains("Hand-over dropped: the sender did not complete its frame"));
    EXPECT_TRUE(log.contains("Sideload: Valid"));
    EXPECT_FALSE(log.contains("Sideload: Long name"));
}

TEST(HandOverFrame, EncodesLengthInCharactersAndUtf16)
{
    const QByteArray f = handover::EncodeFrame(handover::ParameterText({"-S", QStringLiteral("é")}));
    EXPECT_EQ(f.size(), 4 + 2 * 7);
    EXPECT_EQ(qFromLittleEndian<quint32>(f.constData()), 7u);
    EXPECT_EQ(f.mid(4, 4), QByteArray("-\0S\0", 4));
    EXPECT_EQ(f.mid(12, 2), QByteArray("\xE9\0", 2));
    EXPECT_EQ(handover::SplitLines(QStringLiteral("a\r\n\r\nb\r\n")), (QStringList{"a", "", "b"}));
}

TEST_F(EntryFixture, TwoPlainStartsAtOnceLeaveOneRunning)
{
    QProcess *a = start({"--Logging=first"});
    QProcess *b = start({"--Logging=second"});
    // One ends the other in order; exactly one stays and listens.
    ASSERT_TRUE(waitFor([&] { return a->state() == QProcess::NotRunning || b->state() == QProcess::NotRunning; }));
    ASSERT_TRUE(waitListening());
    QThread::msleep(500);
    EXPECT_NE(a->state() == QProcess::Running, b->state() == QProcess::Running);
    QProcess *gone = a->state() == QProcess::NotRunning ? a : b;
    EXPECT_EQ(gone->exitStatus(), QProcess::NormalExit)
        << "exit code " << gone->exitCode() << "\nfirst:\n" << logOf("first").toStdString() << "\nsecond:\n" << logOf("second").toStdString();
}
