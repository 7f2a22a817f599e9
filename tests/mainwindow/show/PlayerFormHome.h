#pragma once
// The main form with the real player on the showing content set, on the main screen, under a
// display (xcb under Xvfb); skipped without one.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTest>

#include "../FormHome.h"
#include "../form/FormWait.h"
#include "FFMPegMoviePlayer.h"
#include "ItemShow.h"
#include "MainActions.h"
#include "PlendoMain.h"
#include "UserData.h"
#include "WindowFrame.h"

// The SDL window needs X11: run on the display ctest gives (xvfb-run) rather than offscreen.
inline const bool playerFormPlatformChosen = [] {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

class PlayerFormHome : public FormHome {
protected:
    void SetUp() override
    {
        FormHome::SetUp();
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display";
        const QString run = PublicData() + QStringLiteral("/Run");
        ASSERT_TRUE(QDir().mkpath(run));
        for (const char *f : {"Plendo.zav", "Show.qcf"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(PLENDO_SHOW_SET "/") + QLatin1String(f), run + u'/' + QLatin1String(f)));
        StartAs(QStringLiteral("Plendo"), {QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOPREFLIGHT")});
        form = std::make_unique<TfPlendo>();
        ASSERT_FALSE(EarlyTermination);
        ASSERT_TRUE(form->UserData());
        ASSERT_TRUE(form->Show().Player()) << "the real player";
        form->resize(1000, 700);
        form->Frame().bpMovies->show();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // The main screen, where a click on a tile leads (start-up shows the stored page).
        form->Actions().Execute(QStringLiteral("aViewNone"));
        ASSERT_TRUE(WaitUntil([&] { return form->Show().Player()->isVisible(); }, 30000));
    }
    void TearDown() override
    {
        if (form)
            form->Show().ClosePlayer();
        FormHome::TearDown();
    }
};
