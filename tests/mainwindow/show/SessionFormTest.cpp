// The session record on the main form: the recording switch at start-up (from the command line,
// and the question while starting), the form's steps that show an item and report frames, and
// the session commands reached through the action list.
#include <gtest/gtest.h>

#include <QTest>

#include "../FormHome.h"
#include "DataTestSupport.h"
#include "MainActions.h"
#include "PlendoMain.h"
#include "QuilOptionsDlg.h"
#include "SessionRecord.h"
#include "TestSupport.h"
#include "TimeStamp.h"
#include "UserData.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// Fixture that starts the full main form on a catalogue written beforehand and logs the name of
// each seam the form reaches.
class SessionFormTest : public FormHome {
protected:
    void Start(const QStringList &args)
    {
        // The catalogue is written before the start so the form loads it while starting.
        ASSERT_TRUE(testsupport::writeFile(PublicData() + QStringLiteral("/Run/Plendo.zav"), datatest::kFormCatalogue));
        // Each test's own arguments follow the fixed start-up flags.
        StartAs(QStringLiteral("Plendo"), QStringList{QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG"),
                                                      QStringLiteral("--NOPREFLIGHT")} +
                                              args);
        // The hook is set before the form is made so that seams reached while it is built are
        // logged too.
        TfPlendo::Hooks().Seam = [this](const QString &name) { seams << name; };
        form = std::make_unique<TfPlendo>();
        // A start that ended early leaves no form to test, so the test stops.
        ASSERT_FALSE(EarlyTermination);
        ASSERT_TRUE(form->UserData());
    }
    void Show()
    {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    TXMLElement *Record() const { return form->UserData()->SessionRecordXML; }
    TSessionRecord &Session() const { return form->SessionRecord(); }

    QStringList seams;
};

TEST_F(SessionFormTest, ATitleOnTheCommandLineStartsRecordingWithoutADialog)
{
    Start({QStringLiteral("--RECORD=Morning clinic")});
    Show();
    EXPECT_TRUE(Session().Recording());
    ASSERT_GE(Record()->ElementCount(), 1);
    TXMLElement *start = Record()->GetElement(0);
    EXPECT_EQ(start->GetAttribute("MARKTYPE"), "START");
    EXPECT_EQ(start->GetAttribute("TITLE"), "Morning clinic");
    EXPECT_FALSE(seams.contains("SessionTitleDialog")) << "no dialog";
    // The command-line title is cleared once used, so a later session does not take it again.
    EXPECT_TRUE(form->CommandLine().OverrideSessionName.isEmpty()) << "the title is used once";
}

TEST_F(SessionFormTest, RecordingAtStartAsksInQuestionMode)
{
    Start({QStringLiteral("--RECORD")});
    std::vector<TSessionTitleRequest> asked;
    Session().Host.TitleDialog = [&](TSessionTitleRequest &r) {
        asked.push_back(r);
        // Returning false declines, so the START that was added while asking must be taken out
        // again.
        return false; // "do not record"
    };
    Show();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].mode, snmQuestion);
    EXPECT_TRUE(asked[0].forceToScreen);
    EXPECT_FALSE(Session().Recording());
    EXPECT_EQ(Record()->ElementCount(), 0) << "the declined START is gone";
}

TEST_F(SessionFormTest, TheFormsStepsLogShownItemsAndTheSwitchFollowsTheRecord)
{
    Start({});
    Show();
    ASSERT_FALSE(Session().Recording());
    form->odMain().SetOption(QStringLiteral("RecordUnplayed=False"));
    TXMLElement *movie = form->UserData()->MoviesXML->Element(0);
    // With RecordUnplayed off, the movie is only held as pending; the commit below, with the
    // slider at 5, logs it.
    form->NewSessionEntry(movie);
    EXPECT_EQ(Record()->ElementCount(), 0) << "pending until the movie moves";
    Session().Host.SliderPosition = [] { return 5; };
    form->CommitPendingSessionEntry();
    ASSERT_EQ(Record()->ElementCount(), 1);
    const qint64 stamp = Record()->GetElement(0)->GetAttribute("TIMESTAMP").toLongLong();
    // Integer division by the milliseconds in a day compares only the day of the stamp with
    // today's.
    EXPECT_EQ(stamp / kMSecsPerDay, DateTimeToTimeStampValue(QDateTime::currentDateTime()) / kMSecsPerDay);

    // Alt+S's action starts and stops a session; the mark mirrors the record.
    Session().Host.TitleDialog = [](TSessionTitleRequest &) { return true; }; // as if OK
    // Running the same action twice first starts a session, adding START, and then stops it,
    // adding END.
    ASSERT_TRUE(form->Actions().Execute(QStringLiteral("aSessionRecord")));
    EXPECT_TRUE(Session().Recording());
    EXPECT_EQ(Record()->GetElement(1)->GetAttribute("MARKTYPE"), "START");
    ASSERT_TRUE(form->Actions().Execute(QStringLiteral("aSessionRecord")));
    EXPECT_FALSE(Session().Recording());
    EXPECT_EQ(Record()->GetElement(Record()->ElementCount() - 1)->GetAttribute("MARKTYPE"), "END");
    TXMLElement *end = Record()->GetElement(Record()->ElementCount() - 1);
    EXPECT_EQ(form->Elements().lastSessionPreview, end);
    // After END is forgotten and deleted, the last marker is START again, so the check turns
    // recording back on.
    form->ForgetElement(end);
    Record()->DeleteElement(end);
    EXPECT_EQ(form->Elements().lastSessionPreview, nullptr);
    form->CheckSessionRecordState();
    EXPECT_TRUE(Session().Recording());
}

} // namespace
