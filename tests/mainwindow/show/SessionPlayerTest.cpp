// The session record end to end with the real player on an X display (Xvfb): a movie shown and
// played is logged in RECORDING with today's day number once its first frames are reported.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

#include "../FormHome.h"
#include "../form/FormWait.h"
#include "ItemShow.h"
#include "MainActions.h"
#include "Playback.h"
#include "PlendoMain.h"
#include "QuilImageButton.h"
#include "QuilOptionsDlg.h"
#include "TestSupport.h"
#include "TimeStamp.h"
#include "UserData.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// The SDL window needs X11: the display ctest gives (xvfb-run) rather than offscreen.
const bool platformChosen = [] {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

class SessionPlayerTest : public FormHome {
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

TEST_F(SessionPlayerTest, APlayedMovieIsLoggedWithTodaysDay)
{
    form->odMain().SetOption(QStringLiteral("RecordUnplayed=False"));
    TUserData &data = *form->UserData();
    TXMLElement *record = data.SessionRecordXML;
    const int before = record->ElementCount();
    TXMLElement *movie = data.MovieGroupsXML->Element(0)->Element(0);
    QElapsedTimer clock;
    clock.start();
    // What a click on the movie's tile does with play on: shown, then played.
    form->SetMovie(movie, false, true, true);
    form->Actions().Execute(QStringLiteral("aPlay"), form->Show().Playback().qibPlay);
    const auto logged = [&] {
        return record->ElementCount() > before &&
               record->GetElement(record->ElementCount() - 1)->GetAttribute("Name") == movie->GetAttribute("Name");
    };
    ASSERT_TRUE(WaitUntil(logged, 30000)) << "the movie is logged once it moves";
    // A figure, not a check: timings are the benchmark's.
    RecordProperty("logged_ms", int(clock.elapsed()));
    std::printf("movie logged after %lld ms\n", static_cast<long long>(clock.elapsed()));
    const TXMLElement *entry = record->GetElement(record->ElementCount() - 1);
    EXPECT_EQ(entry->Name(), "MOVIE");
    const qint64 today = DateTimeToTimeStampValue(QDateTime::currentDateTime()) / kMSecsPerDay;
    EXPECT_EQ(entry->GetAttribute("TIMESTAMP").toLongLong() / kMSecsPerDay, today);
    EXPECT_FALSE(entry->GetAttribute("DATES").isEmpty());
}

} // namespace
