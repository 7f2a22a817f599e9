// The session record end to end with the real player on an X display (Xvfb): a movie shown and
// played is logged in RECORDING with today's day number once its first frames are reported.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

#include "PlayerFormHome.h"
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

using SessionPlayerTest = PlayerFormHome;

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
