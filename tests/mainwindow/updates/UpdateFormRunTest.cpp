// The window's update dialog with stand-in hosts: the Updates command pauses the update timer,
// the badge opens the dialog, the endings of modes "U" and "I", and the initial download's
// server error.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "RegConfig.h"
#include "TestSupport.h"
#include "UpdateChecks.h"
#include "UpdateFormRun.h"
#include "form/FormWait.h"

namespace {

class TChecksHost : public IUpdateHost {
public:
    QString folder;
    bool Option(const QString &) override { return false; }
    QString OptionText(const QString &) override { return {}; }
    bool Playing() override { return false; }
    double UsageAge() override { return 0; }
    void StartUsageUpload() override {}
    void PostDirect(int, qintptr, qintptr) override {}
    QLabel *lUpdateCount() override { return nullptr; }
    QWidget *sUpdateCount() override { return nullptr; }
    void Debug(const QString &) override {}
    QString DownloadFolder() override { return folder; }
    QString FallbackDownloadFolder() override { return folder; }
    QStringList AllowedFolders() override { return {}; }
    TStringFunction PathExpander() override { return {}; }
    int DebugLevel() override { return 0; }
    QStringList ProductData() override { return {}; }
    bool AllowRestart() override { return false; }
    void PostClose() override {}
};

class TFormHost : public IUpdateFormHost {
public:
    QWidget form;
    TRegConfig settings;
    bool shown = false;
    int closes = 0;
    QStringList messages;

    QWidget *Form() override { return &form; }
    TXlate *Translator() override { return nullptr; }
    bool AllowRestart() override { return true; }
    TRegConfig &Settings() override { return settings; }
    bool Shown() override { return shown; }
    void PostClose() override { ++closes; }
    void Message(const QString &caption, const QString &text) override { messages << caption << text; }
};

class UpdateFormRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.Set("XDG_CONFIG_HOME", tmp.filePath("config"));
        env.Set("XDG_CONFIG_DIRS", tmp.filePath("xdg"));
        checksHost.folder = tmp.filePath("updates");
        formHost.settings.SetDefaultKeyBase();
        timer.setInterval(TUpdateChecks::kDailyMs);
        // What the dialog saw when it ran; the test's answer ends it.
        run.RunDialog = [this](TfUpdate &dialog) {
            ++runs;
            timerDuringDialog = timer.isActive();
            mode = dialog.mode;
            owner = dialog.parentWidget();
            engine = dialog.uc;
            allowRestart = dialog.fAllowRestart;
            return answer;
        };
    }

    QTemporaryDir tmp;
    testsupport::EnvScope env;
    TChecksHost checksHost;
    TFormHost formHost;
    QTimer timer;
    TUpdateChecks checks{checksHost, &timer};
    TUpdateFormRun run{formHost, checks};

    TfUpdate::TResult answer = TfUpdate::urCancel;
    int runs = 0;
    bool timerDuringDialog = true;
    QString mode;
    QWidget *owner = nullptr;
    TUpdate *engine = nullptr;
    bool allowRestart = false;
};

TEST_F(UpdateFormRunTest, UpdatesCommandPausesTheTimerAndGivesItBack)
{
    timer.start();
    run.aUpdatesExecute();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(timerDuringDialog);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), TUpdateChecks::kDailyMs);
    // Mode "U": owned by the form, on the engine the command made.
    EXPECT_EQ(mode, "U");
    EXPECT_EQ(owner, &formHost.form);
    ASSERT_TRUE(checks.updateManager);
    EXPECT_EQ(engine, checks.updateManager.get());
    EXPECT_TRUE(allowRestart);
    EXPECT_EQ(formHost.closes, 0);

    timer.stop();
    run.aUpdatesExecute();
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(timer.isActive());
    // The dialog's place is kept.
    EXPECT_TRUE(formHost.settings.HasLocation(QStringLiteral("fUpdate")));
}

TEST_F(UpdateFormRunTest, BadgeOpensTheDialog)
{
    QWidget bar;
    auto *shape = new QWidget(&bar);
    auto *label = new QLabel(QStringLiteral("2"), &bar);
    shape->resize(20, 20);
    label->resize(18, 18);
    run.BindBadge(label, shape);
    timer.start();
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(mode, "U");
    EXPECT_FALSE(timerDuringDialog);
    EXPECT_TRUE(timer.isActive());
    QTest::mouseRelease(shape, Qt::LeftButton);
    EXPECT_EQ(runs, 2);
    // Another button: nothing.
    QTest::mouseClick(label, Qt::RightButton);
    EXPECT_EQ(runs, 2);
}

TEST_F(UpdateFormRunTest, AbortAsksTheFormToClose)
{
    answer = TfUpdate::urAbort;
    run.InitializeUpdateForm(QStringLiteral("U"));
    EXPECT_EQ(formHost.closes, 1);
    // Mode "U" keeps the engine.
    EXPECT_TRUE(checks.updateManager);
}

TEST_F(UpdateFormRunTest, FormClosingWhileTheDialogRunsEndsIt)
{
    timer.start();
    bool detached = false;
    run.RunDialog = [&](TfUpdate &dialog) {
        // The form closes: the dialog lets go of the engine and ends; then the form frees the
        // engine (after this the run must not touch it).
        formHost.form.close();
        detached = dialog.uc == nullptr && dialog.ModalResult() == TfUpdate::urCancel;
        timer.stop();
        checks.Free();
        return dialog.ModalResult();
    };
    run.aUpdatesExecute();
    EXPECT_TRUE(detached);
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(formHost.closes, 0);
}

TEST_F(UpdateFormRunTest, InitialModeEndings)
{
    const struct {
        const char *name;
        TfUpdate::TResult result;
        TUpdateState state;
        bool shown;
        int closes;
    } cases[] = {
        // Downloaded: the engine of the initial set goes, the form stays.
        {"downloaded", TfUpdate::urClose, usNotSet, false, 0},
        // Cancelled or failed during start-up: the engine goes; the failed preflight ends the start.
        {"cancelled at start", TfUpdate::urCancel, usNotSet, false, 0},
        {"server error at start", TfUpdate::urClose, usServerError, false, 0},
        {"elevation", TfUpdate::urClose, usElevationRequired, false, 0},
        // Once the form is shown, a failure closes it.
        {"cancelled when shown", TfUpdate::urCancel, usNotSet, true, 1},
    };
    for (const auto &c : cases) {
        formHost.closes = 0;
        formHost.shown = c.shown;
        answer = c.result;
        const TUpdateState state = c.state;
        run.RunDialog = [&](TfUpdate &dialog) {
            mode = dialog.mode;
            owner = dialog.parentWidget();
            dialog.uc->us = state;
            return answer;
        };
        run.InitializeUpdateForm(QStringLiteral("I"));
        EXPECT_EQ(mode, "I") << c.name;
        EXPECT_EQ(owner, nullptr) << c.name;
        EXPECT_FALSE(checks.updateManager) << c.name;
        EXPECT_EQ(formHost.closes, c.closes) << c.name;
    }
}

// The engine's failure during the initial download ends its dialog; the box names the cause: a
// service that did not answer, or none set (nothing was asked, so the internet is not to blame).
TEST_F(UpdateFormRunTest, ServerErrorOfTheInitialDownloadEndsItsDialogAtStart)
{
    const struct {
        TUpdateState state;
        QStringList messages;
    } cases[] = {
        {usServerError,
         {"Server cannot be contacted", "The server cannot be contacted. Please check you are on the internet and try again."}},
        {usNoService,
         {"No update service is set", "No update service is set. The initial files required for Plendo cannot be downloaded."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.messages.first().toStdString());
        formHost.shown = false;
        formHost.closes = 0;
        formHost.messages.clear();
        bool cancelledByError = false;
        run.RunDialog = [&](TfUpdate &dialog) {
            // The engine reports the failure while the dialog runs.
            dialog.uc->us = c.state;
            run.InitialFilesServerError();
            cancelledByError = dialog.ModalResult() == TfUpdate::urCancel;
            return dialog.ModalResult();
        };
        run.InitializeUpdateForm(QStringLiteral("I"));
        EXPECT_TRUE(cancelledByError);
        EXPECT_EQ(formHost.messages, c.messages);
        EXPECT_EQ(formHost.closes, 0);
        EXPECT_FALSE(checks.updateManager);

        // With the form shown: the close is asked for.
        formHost.shown = true;
        run.InitialFilesServerError();
        EXPECT_EQ(formHost.closes, 1);
    }
}

} // namespace
