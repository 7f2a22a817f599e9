// The program started through a link named for a product runs as that product: the demo
// content's catalogue configures Ravovu (an option default, the session log's action and pane
// hidden and disabled), while the program under its own name keeps everything.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "../FirstStart.h"
#include "TestSupport.h"
#include "WinHelpers.h"

namespace {

QString LogIn(const QString &folder)
{
    const QStringList logs = QDir(folder).entryList({QStringLiteral("* *.log")}, QDir::Files, QDir::Name);
    return logs.isEmpty() ? QString() : QString::fromUtf8(testsupport::readFile(folder + u'/' + logs.last()));
}

// The lines of the log from the one after `from` up to the one before `to`.
QStringList Section(const QString &log, const QString &from, const QString &to)
{
    const QStringList lines = log.split(QStringLiteral("\r\n"));
    QStringList section;
    bool inside = false;
    for (const QString &line : lines) {
        if (line.contains(to))
            inside = false;
        if (inside)
            section << line;
        if (line.contains(from))
            inside = true;
    }
    return section;
}

// Starts the program on the demo content under the given name (a link to it), waits until it is
// shown, closes it and gives its log.
QString RunAs(const QString &name)
{
    const QString major = ProgramVersionText(QStringLiteral("1"), true);
    const QString product = QStringLiteral(PLENDO_DEMO_DIR "/PlendoV") + major;
    QTemporaryDir tmp;
    if (!tmp.isValid() || !QFileInfo(product + QStringLiteral("/Run")).isDir())
        return QStringLiteral("no demo content or temporary folder");
    const QString updates = tmp.filePath(QStringLiteral("common/PlendoV") + major + QStringLiteral("/updates"));
    QDir().mkpath(updates);
    for (const QString &spec : QDir(product + QStringLiteral("/updates")).entryList({QStringLiteral("*.upd")}, QDir::Files))
        QFile::copy(product + QStringLiteral("/updates/") + spec, updates + u'/' + spec);
    QDir().mkpath(tmp.filePath(QStringLiteral("bin")));
    const QString program = tmp.filePath(QStringLiteral("bin/") + name);
    if (!QFile::link(QStringLiteral(PLENDO_EXE), program))
        return QStringLiteral("cannot make the link");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *d : {"pub", "data", "config", "cache", "run"})
        QDir().mkpath(tmp.filePath(QString::fromLatin1(d)));
    QFile::setPermissions(tmp.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    AnswerUsageQuestion(tmp.filePath("config"), name.section(u'-', 1));
    env.insert("PLENDO_PUBLIC_DIR", tmp.filePath("pub"));
    env.insert("PLENDO_COMMON_DATA", tmp.filePath("common"));
    env.insert("XDG_DATA_HOME", tmp.filePath("data"));
    env.insert("XDG_CONFIG_HOME", tmp.filePath("config"));
    env.insert("XDG_CONFIG_DIRS", tmp.filePath("config"));
    env.insert("XDG_CACHE_HOME", tmp.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", tmp.filePath("run"));
    env.insert("QT_QPA_PLATFORM", qEnvironmentVariableIsSet("DISPLAY") ? "xcb" : "offscreen");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, {QStringLiteral("--Logging"), QStringLiteral("-P"), product + QStringLiteral("/Run"),
                      QStringLiteral("--SuppressSplashScreen")});
    if (!p.waitForStarted(10000))
        return QStringLiteral("did not start");
    const QString pub = tmp.filePath("pub");
    QDeadlineTimer cap(60000);
    while (!LogIn(pub).contains(QStringLiteral("Options end.")) && p.state() == QProcess::Running && !cap.hasExpired())
        QTest::qWait(100);
    p.terminate();
    p.waitForFinished(120000);
    return LogIn(pub);
}

TEST(ProductProgram, ALinkNamedForAProductAppliesItsConfiguration)
{
    const struct {
        const char *name;
        QStringList features; // the product's feature lines, in the order of its configuration
        const char *fadeTime; // the option's default as the log lists it
    } cases[] = {
        {"Plendo-Ravovu",
         {"Product feature aSessionLog: hidden, disabled", "Product feature bpSessionLog: hidden, disabled"},
         "25"},
        {"Plendo", {}, "5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString log = RunAs(QString::fromLatin1(c.name));
        ASSERT_TRUE(log.contains(QStringLiteral("Options end."))) << log.toStdString();
        QStringList features;
        for (const QString &line : log.split(QStringLiteral("\r\n")))
            if (line.contains(QStringLiteral("Product feature ")))
                features << line.mid(line.indexOf(QStringLiteral("Product feature ")));
        EXPECT_EQ(features.join(u'\n').toStdString(), c.features.join(u'\n').toStdString());
        QString fadeTime;
        for (const QString &line : Section(log, QStringLiteral("Options defaults:"), QStringLiteral("Options end.")))
            if (line.contains(QStringLiteral("\"FadeTime\"")))
                fadeTime = line;
        EXPECT_TRUE(fadeTime.contains(QStringLiteral("\"") + QString::fromLatin1(c.fadeTime) + QStringLiteral("\"")))
            << fadeTime.toStdString();
    }
}

} // namespace
