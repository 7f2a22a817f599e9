// The window's side of the updates with a stand-in host: the update timer's intervals (read,
// never waited for), the usage upload's rule, the badge, and the notifications.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "MainMessages.h"
#include "TestSupport.h"
#include "UpdateChecks.h"
#include "UpdateSpec.h"
#include "XML.h"

namespace {

// Records what the update code asks for instead of acting on it. Tests set options, playing and
// age by hand and then read uploads, posted and closes.
class TStandInHost : public IUpdateHost {
public:
    QMap<QString, QString> options;
    bool playing = false;
    double age = 0;
    int uploads = 0;
    // One entry for each PostDirect call, holding message, wParam and lParam in that order.
    QList<std::array<qintptr, 3>> posted;
    QWidget parent;
    // The label and the shape are Qt children of parent and are freed with the host.
    QLabel *label = new QLabel(&parent);
    QWidget *shape = new QWidget(&parent);
    QString folder;

    // Only the exact text "true" counts as on; a missing option reads as empty and is therefore
    // off.
    bool Option(const QString &name) override { return options.value(name) == QLatin1String("true"); }
    QString OptionText(const QString &name) override { return options.value(name); }
    bool Playing() override { return playing; }
    double UsageAge() override { return age; }
    void StartUsageUpload() override { ++uploads; }
    void PostDirect(int message, qintptr wParam, qintptr lParam) override { posted.append({message, wParam, lParam}); }
    QLabel *lUpdateCount() override { return label; }
    QWidget *sUpdateCount() override { return shape; }
    void Debug(const QString &) override {}
    QString DownloadFolder() override { return folder; }
    QString FallbackDownloadFolder() override { return folder + QStringLiteral("-fallback"); }
    QStringList AllowedFolders() override { return {}; }
    TStringFunction PathExpander() override { return [](const QString &s) { return s; }; }
    int DebugLevel() override { return 0; }
    QStringList ProductData() override { return {QStringLiteral("HTTPRequest=http://127.0.0.1:1/none")}; }
    bool allowRestart = false;
    int closes = 0;
    bool AllowRestart() override { return allowRestart; }
    void PostClose() override { ++closes; }
};

class UpdateChecksTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary directory, so update lists never leak from one test to the
    // next.
    void SetUp() override { host.folder = tmp.filePath(QStringLiteral("updates")); }
    QTemporaryDir tmp;
    TStandInHost host;
    QTimer timer;
    // Declared after host and timer, so it is built after them; members are initialised in
    // declaration order.
    TUpdateChecks checks{host, &timer};
};

TEST_F(UpdateChecksTest, TimerRhythm)
{
    checks.StartChecking();
    EXPECT_FALSE(timer.isActive()); // "CheckUpdates" off: no timer
    host.options["CheckUpdates"] = "true";
    checks.StartChecking();
    EXPECT_TRUE(timer.isActive());
    // The first tick comes 2000 ms after checking starts.
    EXPECT_EQ(timer.interval(), 2000);

    // Playing: a minute later, nothing posted.
    host.playing = true;
    // The test calls the tick directly instead of waiting, then reads the interval the tick set.
    checks.tCheckUpdateTimer();
    EXPECT_EQ(timer.interval(), 60000);
    EXPECT_TRUE(host.posted.isEmpty());
    // The first tick without playback starts the daily rhythm and asks for a check.
    host.playing = false;
    checks.tCheckUpdateTimer();
    // 86400000 ms is 24 hours; 60000 ms is one minute and 3600000 ms one hour.
    EXPECT_EQ(timer.interval(), 86400000);
    ASSERT_EQ(host.posted.size(), 1);
    EXPECT_EQ(host.posted[0][0], WM_CHECKUPDATES);

    // A server error marked for retry: hourly; the next one: daily again. Other states: as is.
    checks.InitializeUpdateManager();
    checks.updateManager->us = usServerErrorRetry;
    checks.UpdateNotify(unStateChanged);
    EXPECT_EQ(timer.interval(), 3600000);
    EXPECT_TRUE(timer.isActive());
    // A second retry state in a row goes back to the daily interval, so an hourly retry happens
    // once.
    checks.UpdateNotify(unStateChanged);
    EXPECT_EQ(timer.interval(), 86400000);
    checks.updateManager->us = usCheckComplete;
    checks.UpdateNotify(unStateChanged);
    EXPECT_EQ(timer.interval(), 86400000);
}

TEST_F(UpdateChecksTest, UsageUploadOnlyWithConsentAfterSevenDays)
{
    struct Case {
        const char *what;
        const char *sendUsage;
        double age;
        bool playing;
        int uploads;
    };
    // The limit is inclusive: 7.0 days uploads and 6.9 does not. Uploading also needs consent, and
    // never happens during playback.
    const Case cases[] = {
        {"consent, 7.0 days", "true", 7.0, false, 1},
        {"consent, 6.9 days", "true", 6.9, false, 0},
        {"no consent, 30 days", "false", 30.0, false, 0},
        {"consent, 8 days, playing", "true", 8.0, true, 0},
    };
    for (const Case &c : cases) {
        // Each case sets SendUsage, age and playing itself, so nothing from the previous case
        // carries over except the timer state.
        host.uploads = 0;
        host.options["SendUsage"] = QString::fromLatin1(c.sendUsage);
        host.age = c.age;
        host.playing = c.playing;
        checks.tCheckUpdateTimer();
        EXPECT_EQ(host.uploads, c.uploads) << c.what;
    }
}

TEST_F(UpdateChecksTest, BadgeShowsTheCountCentred)
{
    host.shape->setGeometry(10, 5, 25, 25);
    host.label->resize(14, 18);
    checks.WMUpdateCount(0, 12);
    EXPECT_EQ(host.label->text(), QStringLiteral("12"));
    EXPECT_FALSE(host.label->isHidden());
    EXPECT_FALSE(host.shape->isHidden());
    // Centred with integer division: 10 + (25 - 14) / 2 = 10 + 5 = 15.
    EXPECT_EQ(host.label->x(), 10 + (25 - 14) / 2);
    checks.WMUpdateCount(1, 0); // other wParam: nothing
    EXPECT_FALSE(host.label->isHidden());
    checks.WMUpdateCount(0, 0);
    EXPECT_TRUE(host.label->isHidden());
    EXPECT_TRUE(host.shape->isHidden());
}

TEST_F(UpdateChecksTest, LocalCheckPostsTheCountNotInstalled)
{
    // Two lists: the first is not installed and the second is marked INSTALLED, so the count
    // posted in lParam is 1.
    ASSERT_TRUE(testsupport::writeFile(host.folder + "/Plendo520250101.upd",
                                       "<UPDATE PRODUCT=\"Plendo\" VERSION=\"99\" DATE=\"20250101\"><DESCRIPTION>a</DESCRIPTION>"
                                       "<FILE URL=\"x\" DESTINATION=\"/nonexistent/x\" FILESIZE=\"1\"/></UPDATE>"));
    ASSERT_TRUE(testsupport::writeFile(host.folder + "/Plendo520250102.upd",
                                       "<UPDATE PRODUCT=\"Plendo\" VERSION=\"99\" DATE=\"20250102\"><DESCRIPTION>b</DESCRIPTION>"
                                       "<STATUS INSTALLED=\"Y\"/></UPDATE>"));
    checks.WMCheckUpdates();
    ASSERT_TRUE(checks.updateManager);
    // Waits up to 300000 ms for the engine's work to finish.
    ASSERT_TRUE(checks.updateManager->WaitIdle(300000));
    ASSERT_FALSE(host.posted.isEmpty());
    EXPECT_EQ(host.posted.last()[0], WM_UPDATECOUNT);
    EXPECT_EQ(host.posted.last()[2], 1);
    // After the form stopped listening and freed the engine, nothing makes a new one.
    checks.StopForClose(true);
    checks.Free();
    checks.WMCheckUpdates();
    EXPECT_FALSE(checks.updateManager);
}

// After a download the engine installs when "InstallUpdates" says "Download" (and the form
// closes once the updater started); at close when it says "Close", unless already under way.
TEST_F(UpdateChecksTest, InstallAfterDownloadOrAtClose)
{
    testsupport::EnvScope env;
    const QString out = tmp.filePath("argv");
    const QString updater = tmp.filePath("PlendoUpdate");
    ASSERT_TRUE(testsupport::writeFile(updater, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + out.toUtf8() + "'\n"));
    QFile::setPermissions(updater, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.Set("PLENDO_TEST_UPDATER", updater);
    // Downloaded: its copy lies where the download run keeps it.
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash("x", QCryptographicHash::Md5).toHex());
    ASSERT_TRUE(testsupport::writeFile(host.folder + u'/' + updatespec::LocalFileName("Plendo520250101.upd", 0, "x", 1, md5), "x"));
    ASSERT_TRUE(testsupport::writeFile(host.folder + "/Plendo520250101.upd",
                                       "<UPDATE PRODUCT=\"Plendo\" VERSION=\"99\" DATE=\"20250101\"><DESCRIPTION>a</DESCRIPTION>"
                                       "<FILE URL=\"x\" DESTINATION=\"" + tmp.filePath("x").toUtf8() + "\" FILESIZE=\"1\" MD5=\"" + md5.toUtf8() + "\"/>"
                                       "<STATUS DOWNLOADED=\"Y\"/></UPDATE>"));
    checks.WMCheckUpdates();
    ASSERT_TRUE(checks.updateManager->WaitIdle(300000));
    TUpdate &u = *checks.updateManager;
    QStringList asked;
    // Each question is recorded by its caption and answered with the same fixed value, and no box
    // is shown.
    u.fMessage = [&](const QString &, const QString &caption, int, QWidget *, const QStringList &) {
        asked.append(caption);
        return 6;
    };

    host.options["InstallUpdates"] = "Close";
    // In Close mode a finished download asks nothing.
    checks.UpdateNotify(unUpdatesDownloaded);
    EXPECT_TRUE(asked.isEmpty());
    host.options["InstallUpdates"] = "Download";
    host.allowRestart = true;
    checks.UpdateNotify(unUpdatesDownloaded);
    EXPECT_EQ(asked, QStringList{"Updates ready"});
    EXPECT_EQ(host.closes, 1);
    EXPECT_TRUE(u.fCloseRequested.load());
    // The close that follows does not start the updater again.
    host.options["InstallUpdates"] = "Close";
    checks.StopForClose(true);
    EXPECT_EQ(asked.size(), 1);

    // With the close flag cleared, the close path installs again, which asks a second time. The
    // close count stays at 1 because the form is already closing.
    u.fCloseRequested = false;
    checks.StopForClose(true);
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(host.closes, 1); // the form is closing already
}

} // namespace
