// The program as a process: start-up on the demo content in order, shown, an orderly close on
// SIGTERM that saves the user data and writes the last log line; and the ways start-up ends
// early, each with its box answered through the X server, no main window and the last line.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "../FirstStart.h"
#include "../ProgramRun.h"
#include "../StartedLog.h"
#include "RegConfig.h"
#include "FormWait.h"
#include "TestSupport.h"
#include "WinHelpers.h"
#include "XML.h"

namespace {

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        major = ProgramVersionText(QStringLiteral("1"), true);
        demo = QStringLiteral(PLENDO_DEMO_DIR "/PlendoV") + major;
        common = tmp.filePath(QStringLiteral("common"));
        env = QProcessEnvironment::systemEnvironment();
        for (const char *d : {"pub", "data", "config", "cache", "run"})
            QDir().mkpath(tmp.filePath(QString::fromLatin1(d)));
        QFile::setPermissions(tmp.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        AnswerUsageQuestion(tmp.filePath("config"));
        env.insert("PLENDO_PUBLIC_DIR", tmp.filePath("pub"));
        env.insert("PLENDO_COMMON_DATA", common);
        env.insert("XDG_DATA_HOME", tmp.filePath("data"));
        env.insert("XDG_CONFIG_HOME", tmp.filePath("config"));
        env.insert("XDG_CACHE_HOME", tmp.filePath("cache"));
        env.insert("XDG_RUNTIME_DIR", tmp.filePath("run"));
        env.remove("PROGRAMDATA");
        env.insert("QT_QPA_PLATFORM", qEnvironmentVariableIsSet("DISPLAY") ? "xcb" : "offscreen");
    }
    void TearDown() override
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(10000);
        }
    }

    // The demo's initial content list (absolute destinations) in the test's own common folder, so
    // that the check passes while the demo stays untouched.
    void CopyInitialList()
    {
        const QString updates = common + QStringLiteral("/PlendoV") + major + QStringLiteral("/updates");
        ASSERT_TRUE(QDir().mkpath(updates));
        for (const QString &spec : QDir(demo + QStringLiteral("/updates")).entryList({QStringLiteral("*.upd")}, QDir::Files))
            ASSERT_TRUE(QFile::copy(demo + QStringLiteral("/updates/") + spec, updates + u'/' + spec));
    }
    void Start(const QStringList &args)
    {
        startedLog.Starting();
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral(PLENDO_EXE), QStringList{QStringLiteral("--Logging"), QStringLiteral("--SuppressSplashScreen")} + args);
        ASSERT_TRUE(p.waitForStarted(10000));
    }
    // The log of the process started last.
    QString Log() const { return startedLog.Text(); }
    QString UserFile() const { return tmp.filePath(QStringLiteral("data/plendo/PlendoV") + major + QStringLiteral("/Plendo.dad")); }
    static QString Xdotool(const QStringList &args)
    {
        QProcess x;
        x.start(QStringLiteral("xdotool"), args);
        x.waitForFinished(10000);
        return QString::fromUtf8(x.readAllStandardOutput());
    }
    // Answers every box of the process with Return (its default button) until it ends (or until
    // done says so); the number of boxes answered.
    int AnswerBoxesUntilDone(const std::function<bool()> &done = {})
    {
        int answered = 0;
        QElapsedTimer clock;
        clock.start();
        while (p.state() != QProcess::NotRunning && !(done && done()) && clock.elapsed() < 90000) {
            const QStringList windows = Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                 QString::number(p.processId())})
                                            .split(u'\n', Qt::SkipEmptyParts);
            if (!windows.isEmpty()) {
                Xdotool({QStringLiteral("windowfocus"), windows.last()});
                Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
                ++answered;
            }
            p.waitForFinished(500);
        }
        return answered;
    }

    QTemporaryDir tmp;
    QString major, demo, common;
    QProcessEnvironment env;
    QProcess p;
    StartedLog startedLog{tmp.filePath(QStringLiteral("pub"))};
};

TEST_F(Program, StartsOnTheDemoContentAndClosesInOrderOnSigterm)
{
    ASSERT_TRUE(QFileInfo(demo + QStringLiteral("/Run")).isDir()) << "the demo content set is made by the build";
    CopyInitialList();
    Start({QStringLiteral("-P"), demo + QStringLiteral("/Run")});
    ASSERT_TRUE(WaitUntil([&] { return Log().contains(QStringLiteral("FormShow - end")) || p.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(p.state(), QProcess::Running) << Log().toStdString();
    // The start's first movie opens once FFmpeg's libraries are in, after the window shows.
    EXPECT_TRUE(WaitUntil([&] { return ProgramRun::InOrder(Log(), {"FormShow - end", "QIF.Opened File: ", "/Movies/"}); }, 60000))
        << Log().toStdString();
    if (qEnvironmentVariableIsSet("DISPLAY") && !QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty()) {
        // The screen as a person sees it (no window manager: the window is placed as it stands).
        QTest::qWait(300);
        QDir().mkpath(testsupport::buildDir() + QStringLiteral("/shots"));
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                     testsupport::buildDir() + QStringLiteral("/shots/mainform_shown.png")});
    }
    EXPECT_FALSE(QFileInfo::exists(UserFile()));
    // No update service is set by default: the start's check says so instead of asking.
    EXPECT_TRUE(WaitUntil([&] { return Log().contains(QStringLiteral("no update service is set")); }, 60000)) << Log().toStdString();
    // The timers that run from the start have ticked at least once.
    QTest::qWait(500);
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    const QString log = Log();
    EXPECT_TRUE(ProgramRun::InOrder(log, {"Completed Preflight check:True", "Loading XML:", "Options in effect:", "FormShow - end",
                              "CloseQuery", "XML:Save", "XML:Saved", "FormClose - start",
                              "TerminateAndWait: thumbnail worker", "FormDestroy - end", "Last line"}))
        << log.toStdString();
    EXPECT_TRUE(log.endsWith(QStringLiteral("Last line\r\n")));
    // No update service is set by default: the start's check asked nothing.
    EXPECT_FALSE(log.contains(QStringLiteral("HTTP failure"))) << log.toStdString();
    // From start to close no step is left unbuilt.
    QStringList unbuilt;
    for (const QString &line : log.split(QStringLiteral("\r\n"))) {
        const qsizetype at = line.indexOf(QStringLiteral("Seam: "));
        if (at >= 0)
            unbuilt << line.mid(at + 6).trimmed();
    }
    EXPECT_TRUE(unbuilt.isEmpty()) << unbuilt.join(QStringLiteral(", ")).toStdString();
    // The close saved the user data without asking.
    ASSERT_TRUE(QFileInfo::exists(UserFile()));
    TXML saved;
    saved.XMLFromFile(UserFile());
    EXPECT_NE(saved.FirstElement(QStringLiteral("PLENDO")), nullptr);
}

namespace {

// Each thread of a process by name, with the times it was switched out so far (each wake-up
// ends in one).
std::map<QString, long> ThreadSwitches(qint64 pid)
{
    std::map<QString, long> out;
    const QString base = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString status = QString::fromUtf8(testsupport::readFile(base + u'/' + tid + QStringLiteral("/status")));
        QString name;
        long switches = 0;
        for (const QString &line : status.split(u'\n')) {
            if (line.startsWith(QStringLiteral("Name:")))
                name = line.mid(5).trimmed();
            else if (line.contains(QStringLiteral("ctxt_switches:")))
                switches += line.section(u':', 1).trimmed().toLong();
        }
        if (!name.isEmpty())
            out[name + u'/' + tid] = switches;
    }
    return out;
}

// CPU ticks (user and system, all threads) the process has used.
long CpuTicks(qint64 pid)
{
    const QString stat = QString::fromUtf8(testsupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid)));
    const QStringList f = stat.mid(stat.lastIndexOf(u')') + 2).split(u' ');
    return f.size() > 12 ? f[11].toLong() + f[12].toLong() : -1;
}

} // namespace

TEST_F(Program, AtRestAfterItsFirstMovieNoThreadWakes)
{
    // A practitioner's laptop runs the program all day: once the first movie is shown and the
    // start is over, nothing may wake (no paused sound device playing silence, no polling
    // worker, no timer waiting for a page that is not shown).
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        GTEST_SKIP() << "the player needs an X server";
    ASSERT_TRUE(QFileInfo(demo + QStringLiteral("/Run")).isDir()) << "the demo content set is made by the build";
    CopyInitialList();
    Start({QStringLiteral("-P"), demo + QStringLiteral("/Run")});
    ASSERT_TRUE(WaitUntil([&] { return ProgramRun::InOrder(Log(), {"FormShow - end", "QIF.Opened File: ", "/Movies/"}) ||
                                       p.state() == QProcess::NotRunning; }, 120000));
    ASSERT_EQ(p.state(), QProcess::Running) << Log().toStdString();
    // Settled: no CPU time used for two and a half seconds (the thumbnails and the movie's
    // pictures are made, and the update check two seconds after the window showed has ended).
    long last = CpuTicks(p.processId());
    int still = 0;
    ASSERT_TRUE(WaitUntil([&] {
        QTest::qWait(500);
        const long now = CpuTicks(p.processId());
        still = now == last ? still + 1 : 0;
        last = now;
        return still >= 5;
    }, 180000)) << "the program never settled";
    const std::map<QString, long> before = ThreadSwitches(p.processId());
    QTest::qWait(5000);
    const std::map<QString, long> after = ThreadSwitches(p.processId());
    long wakes = 0;
    QStringList woken;
    for (const auto &[thread, n] : after) {
        const auto b = before.find(thread);
        const long d = n - (b == before.end() ? 0 : b->second);
        if (d > 0) {
            wakes += d;
            woken << QStringLiteral("%1: %2").arg(thread).arg(d);
        }
    }
    // A stray event of the X server may come; a thread that wakes on its own does so many times.
    EXPECT_LE(wakes, 3) << woken.join(QStringLiteral(", ")).toStdString();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0);
}

TEST_F(Program, DamagedUserFileIsKeptAndStartGoesOn)
{
    if (!qEnvironmentVariableIsSet("DISPLAY") || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "the box is answered through an X server and xdotool";
    ASSERT_TRUE(QFileInfo(demo + QStringLiteral("/Run")).isDir()) << "the demo content set is made by the build";
    CopyInitialList();
    const QByteArray damaged = QByteArrayLiteral("<PLENDO><RECORDING></PLENDO>");
    ASSERT_TRUE(testsupport::writeFile(UserFile(), damaged));
    Start({QStringLiteral("-P"), demo + QStringLiteral("/Run")});
    const int answered = AnswerBoxesUntilDone([this] { return Log().contains(QStringLiteral("FormShow - end")); });
    ASSERT_EQ(p.state(), QProcess::Running) << Log().toStdString();
    EXPECT_GE(answered, 1) << "the damaged file was reported";
    EXPECT_EQ(testsupport::readFile(UserFile() + QStringLiteral(".bad")), damaged);
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0);
    const QString log = Log();
    EXPECT_TRUE(ProgramRun::InOrder(log, {"Cannot read the user file", "Options in effect:", "XML:Saved", "Last line"})) << log.toStdString();
    EXPECT_EQ(testsupport::readFile(UserFile() + QStringLiteral(".bad")), damaged) << "the kept copy stays";
    TXML saved;
    saved.XMLFromFile(UserFile());
    EXPECT_NE(saved.FirstElement(QStringLiteral("PLENDO")), nullptr) << "a fresh user file";
}

// The system asks the program to end while start-up shows a box (the first start's usage question,
// a damaged user file, a missing base file): the box goes at once as cancelled, nobody answering it,
// and start-up ends in order: the form made, never shown, and closed with the user data saved, or
// ended before the form.
TEST_F(Program, SigtermUnderEachStartUpBoxEndsInOrder)
{
    if (!qEnvironmentVariableIsSet("DISPLAY") || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "the box is seen through an X server and xdotool";
    ASSERT_TRUE(QFileInfo(demo + QStringLiteral("/Run")).isDir()) << "the demo content set is made by the build";
    const QString run = demo + QStringLiteral("/Run");
    const QString empty = tmp.filePath(QStringLiteral("empty"));
    QDir().mkpath(empty);
    struct Case {
        const char *what;
        QStringList args;
        bool askUsage;        // the usage question not answered before
        bool damagedUserFile;
        bool shown;           // start-up makes the form, which then closes in order without showing
    };
    const Case cases[] = {
        {"usage question", {"-P", run}, true, false, true},
        {"damaged data file", {"-P", run}, false, true, true},
        {"base file missing", {"--NOPREFLIGHT", "-P", empty}, false, false, false},
    };
    const auto boxUp = [this] {
        return !Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(p.processId())})
                    .trimmed()
                    .isEmpty();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        for (const char *d : {"pub", "data", "config", "common"})
            ASSERT_TRUE(QDir(tmp.filePath(QString::fromLatin1(d))).removeRecursively());
        QDir().mkpath(tmp.filePath("pub"));
        if (c.askUsage) {
            testsupport::EnvScope scope;
            scope.Set("XDG_CONFIG_HOME", tmp.filePath("config"));
            QObject owner;
            TRegConfig rc(&owner);
            rc.SetDefaultKeyBase();
            rc.SetString(QStringLiteral("LastWhatsNew"), QStringLiteral("2999-12-31 23:59"));
        } else {
            AnswerUsageQuestion(tmp.filePath("config"));
        }
        CopyInitialList();
        if (c.damagedUserFile) {
            ASSERT_TRUE(testsupport::writeFile(UserFile(), "<PLENDO><RECORDING></PLENDO>"));
        }
        Start(c.args);
        ASSERT_TRUE(WaitUntil([&] { return boxUp() || p.state() == QProcess::NotRunning; }, 90000));
        ASSERT_EQ(p.state(), QProcess::Running) << Log().toStdString();
        ASSERT_FALSE(Log().contains(QStringLiteral("FormShow - end")));
        p.terminate();
        ASSERT_TRUE(p.waitForFinished(90000)) << "the box held the program: " << Log().toStdString();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        const QString log = Log();
        EXPECT_TRUE(log.contains(QStringLiteral("Closing box: "))) << log.toStdString();
        if (c.shown) {
            EXPECT_TRUE(ProgramRun::InOrder(log, {"Closing box: ", "Closing before the main window showed", "CloseQuery", "XML:Saved",
                                                  "FormDestroy - end", "Last line"}))
                << log.toStdString();
            EXPECT_FALSE(log.contains(QStringLiteral("FormShow - end"))) << "a close asked for during the start shows no window";
            EXPECT_TRUE(QFileInfo::exists(UserFile())) << "closed in order, the user data saved";
        } else {
            EXPECT_TRUE(ProgramRun::InOrder(log, {"Closing box: ", "Last line"})) << log.toStdString();
            EXPECT_FALSE(log.contains(QStringLiteral("Options in effect:"))) << "the main window was never shown";
        }
    }
}

TEST_F(Program, StartUpEndsEarlyWithoutAWindow)
{
    if (!qEnvironmentVariableIsSet("DISPLAY") || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "the boxes are answered through an X server and xdotool";
    ASSERT_TRUE(QFileInfo(demo + QStringLiteral("/Run")).isDir()) << "the demo content set is made by the build";
    struct Case {
        const char *what;
        QStringList args;
        bool initialList;   // the demo's initial content list in place
        bool upgrade;       // a newer installer waits, with a launcher set
        QStringList lines;  // in the log, in order
        int boxes;          // boxes answered
    };
    const QString run = demo + QStringLiteral("/Run");
    const QString empty = tmp.filePath(QStringLiteral("empty"));
    QDir().mkpath(empty);
    const QList<Case> cases = {
        {"help", {"-H", "-P", run}, true, false, {"Last line"}, 1},
        {"accepted upgrade", {"-P", run}, true, true, {"AboutBox - installer started:", "Last line"}, 1},
        {"download problem", {"-P", run}, false, false, {"Completed Preflight check:False", "Last line"}, 1},
        {"base file missing", {"--NOPREFLIGHT", "-P", empty}, false, false, {"Last line"}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        for (const char *d : {"pub", "data", "config", "common"})
            ASSERT_TRUE(QDir(tmp.filePath(QString::fromLatin1(d))).removeRecursively());
        QDir().mkpath(tmp.filePath("pub"));
        AnswerUsageQuestion(tmp.filePath("config"));
        if (c.initialList)
            CopyInitialList();
        const QString record = tmp.filePath(QStringLiteral("installer-args"));
        QFile::remove(record);
        if (c.upgrade) {
            ASSERT_TRUE(testsupport::writeFile(common + QStringLiteral("/Plendo/Plendo-99.0.deb"), "package"));
            const QString launcher = tmp.filePath(QStringLiteral("launcher.sh"));
            ASSERT_TRUE(testsupport::writeFile(launcher, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part' && mv '%1.part' '%1'\n")
                                                             .arg(record)
                                                             .toUtf8()));
            QFile::setPermissions(launcher, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            // The settings the program reads: the same store, through this process's environment.
            testsupport::EnvScope scope;
            scope.Set("XDG_CONFIG_HOME", tmp.filePath("config"));
            TRegConfig rc;
            rc.SetDefaultKeyBase();
            rc.SetString(QStringLiteral("InstallerLauncher"), launcher);
        }
        Start(c.args);
        const int answered = AnswerBoxesUntilDone();
        ASSERT_EQ(p.state(), QProcess::NotRunning) << Log().toStdString();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_GE(answered, c.boxes) << "a box was shown and answered";
        const QString log = Log();
        EXPECT_TRUE(ProgramRun::InOrder(log, c.lines)) << log.toStdString();
        EXPECT_TRUE(log.endsWith(QStringLiteral("Last line\r\n"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Options in effect:"))) << "the main window was never shown";
        EXPECT_FALSE(log.contains(QStringLiteral("CloseQuery"))) << "nothing is saved";
        EXPECT_FALSE(QFileInfo::exists(UserFile()));
        if (c.upgrade) {
            ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(record); }, 20000));
            EXPECT_EQ(QString::fromUtf8(testsupport::readFile(record)).trimmed(), common + QStringLiteral("/Plendo/Plendo-99.0.deb"));
        }
    }
}

} // namespace
