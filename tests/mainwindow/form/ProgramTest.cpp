// The program as a process on the demo content: start-up in order, shown, and an orderly close on
// SIGTERM that runs the closing steps and the last log line.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "RegConfig.h"
#include "TestSupport.h"
#include "WinHelpers.h"

namespace {

QString LogIn(const QString &folder)
{
    const QStringList logs = QDir(folder).entryList({QStringLiteral("Plendo *.log")}, QDir::Files, QDir::Name);
    return logs.isEmpty() ? QString() : QString::fromUtf8(testsupport::readFile(folder + u'/' + logs.last()));
}

TEST(Program, StartsOnTheDemoContentAndClosesInOrderOnSigterm)
{
    const QString product = QStringLiteral(PLENDO_DEMO_DIR "/PlendoV") + ProgramVersionText(QStringLiteral("1"), true);
    ASSERT_TRUE(QFileInfo(product + QStringLiteral("/Run")).isDir()) << "the demo content set is made by the build";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The demo stays untouched: its base folder is given with -P, its initial content list
    // (absolute destinations) is copied into a common folder of the test's own.
    const QString common = tmp.filePath(QStringLiteral("common"));
    const QString updates = common + QStringLiteral("/PlendoV") + ProgramVersionText(QStringLiteral("1"), true) + QStringLiteral("/updates");
    ASSERT_TRUE(QDir().mkpath(updates));
    for (const QString &spec : QDir(product + QStringLiteral("/updates")).entryList({QStringLiteral("*.upd")}, QDir::Files))
        ASSERT_TRUE(QFile::copy(product + QStringLiteral("/updates/") + spec, updates + u'/' + spec));

    // A first start asks whether usage data may be sent: answered beforehand in the settings.
    {
        testsupport::EnvScope configHome;
        configHome.Set("XDG_CONFIG_HOME", tmp.filePath(QStringLiteral("config")));
        QObject owner;
        TRegConfig(&owner).SetString(QStringLiteral("SendUsage"), QStringLiteral("False"));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *d : {"pub", "data", "config", "cache", "run"})
        QDir().mkpath(tmp.filePath(QString::fromLatin1(d)));
    QFile::setPermissions(tmp.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert("PLENDO_PUBLIC_DIR", tmp.filePath("pub"));
    env.insert("PLENDO_COMMON_DATA", common);
    env.insert("XDG_DATA_HOME", tmp.filePath("data"));
    env.insert("XDG_CONFIG_HOME", tmp.filePath("config"));
    env.insert("XDG_CACHE_HOME", tmp.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", tmp.filePath("run"));
    env.insert("QT_QPA_PLATFORM", qEnvironmentVariableIsSet("DISPLAY") ? "xcb" : "offscreen");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(PLENDO_EXE), {QStringLiteral("--Logging"), QStringLiteral("-P"), product + QStringLiteral("/Run"),
                                         QStringLiteral("--SuppressSplashScreen")});
    ASSERT_TRUE(p.waitForStarted(10000));
    const QString pub = tmp.filePath("pub");
    QTRY_VERIFY_WITH_TIMEOUT(LogIn(pub).contains(QStringLiteral("Options end.")) || p.state() == QProcess::NotRunning, 60000);
    ASSERT_EQ(p.state(), QProcess::Running) << LogIn(pub).toStdString();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    const QString log = LogIn(pub);
    int from = 0;
    for (const char *line : {"Completed Preflight check:True", "Loading XML:", "Options in effect:", "CloseQuery",
                             "FormClose - start", "TerminateAndWait: thumbnail worker", "FormDestroy - end", "Last line"}) {
        const int at = log.indexOf(QString::fromLatin1(line), from);
        EXPECT_GE(at, 0) << line << "\n" << log.toStdString();
        if (at >= 0)
            from = at;
    }
    EXPECT_TRUE(log.endsWith(QStringLiteral("Last line\r\n")));
}

} // namespace
