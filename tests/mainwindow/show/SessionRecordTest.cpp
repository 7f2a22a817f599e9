// The session record on a record of its own: entries and their commit, time stamps, markers and
// the recording switch, the log's session commands, and the report range.
#include <gtest/gtest.h>

#include <QTest>

#include "DatePattern.h"
#include "SessionTestSupport.h"
#include "TimeStamp.h"

using namespace sessiontest;

namespace {

class SessionRecordTest : public SessionFixture {};

TEST_F(SessionRecordTest, AMovieIsLoggedOnceItMovesUnlessUnplayedOnesAreRecorded)
{
    struct Case {
        const char *name;
        bool recordUnplayed;
        bool step;
        int expected;
    };
    const Case cases[] = {{"off, never started", false, false, 0},
                          {"off, one frame step", false, true, 1},
                          {"on, logged at once", true, false, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        record->DeleteElements();
        options["RecordUnplayed"] = c.recordUnplayed ? "True" : "False";
        frame = 12;
        s.NewSessionEntry(Movie("m1", "a\\m1.mp4"));
        s.CommitPendingSessionEntry(); // a frame report on the same frame
        if (c.step) {
            frame = 13;
            s.CommitPendingSessionEntry();
        }
        ASSERT_EQ(record->ElementCount(), c.expected);
        if (c.expected) {
            EXPECT_EQ(s.sessionSelectedRow, 1);
            EXPECT_FALSE(s.potentialSessionEntry);
            EXPECT_EQ(record->GetElement(0)->GetAttribute("FILENAME"), "a\\m1.mp4");
            EXPECT_EQ(record->GetElement(0)->GetAttribute("DATES"), "2024-01-01 10:00:00");
        }
    }
    // A pending movie that never moved is dropped by the next item; a picture is logged at once.
    record->DeleteElements();
    options["RecordUnplayed"] = "False";
    s.NewSessionEntry(Movie("m2", "m2.mp4"));
    ASSERT_TRUE(s.potentialSessionEntry);
    s.NewSessionEntry(Picture("p1", "p1.jpg"));
    EXPECT_FALSE(s.potentialSessionEntry);
    EXPECT_EQ(Shape(), QStringList{"p1"});
}

TEST_F(SessionRecordTest, TheSameItemIsLoggedAgainOnlyAfterAMarker)
{
    options["RecordUnplayed"] = "True";
    TXMLElement *m = Movie("M1", "Clips\\One.mp4");
    s.NewSessionEntry(m);
    // Names and files compare without regard to case.
    TXMLElement *same = Movie("m1", "clips\\one.MP4");
    s.NewSessionEntry(same);
    EXPECT_EQ(Shape(), QStringList{"M1"});
    ASSERT_TRUE(s.AddSessionStartMarker(nullptr, false));
    s.NewSessionEntry(m);
    EXPECT_EQ(Shape(), (QStringList{"M1", "START", "M1"}));
    // Automatic play logs nothing.
    autoPlay = true;
    s.NewSessionEntry(Movie("m9", "m9.mp4"));
    EXPECT_EQ(record->ElementCount(), 3);
}

TEST_F(SessionRecordTest, TimeStampsCountDaysFromYearOneInLocalTime)
{
    options["RecordUnplayed"] = "True";
    now = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
    s.NewSessionEntry(Picture("p1", "p1.jpg"));
    now = QDateTime(QDate(2024, 1, 1), QTime(13, 5, 9, 250));
    s.NewSessionEntry(Picture("p2", "p2.jpg"));
    ASSERT_EQ(record->ElementCount(), 2);
    const qint64 midnight = record->GetElement(0)->GetAttribute("TIMESTAMP").toLongLong();
    const qint64 later = record->GetElement(1)->GetAttribute("TIMESTAMP").toLongLong();
    EXPECT_EQ(midnight, 63839750400000);
    EXPECT_EQ(midnight % kMSecsPerDay, 0);
    EXPECT_EQ(later / kMSecsPerDay, 738886);
    EXPECT_EQ(later % kMSecsPerDay, ((13 * 60 + 5) * 60 + 9) * 1000 + 250);
    // A marker stamped from an entry takes the entry's moment, not the clock.
    now = QDateTime(QDate(2025, 6, 1), QTime(8, 0));
    TXMLElement marker("SESSIONMARKER");
    s.StampSessionEntry(&marker, s.getDateTimeFormat(dtfsBoth), record->GetElement(1));
    EXPECT_EQ(marker.GetAttribute("TIMESTAMP").toLongLong(), later);
    EXPECT_EQ(marker.GetAttribute("DATES"), "2024-01-01 13:05:09");
}

TEST_F(SessionRecordTest, DatesFollowTheFormatOptions)
{
    const QDateTime moment(QDate(2024, 3, 7), QTime(15, 4, 5));
    const TFormatSettings &fs = DefaultFormatSettings();
    struct Case {
        const char *dateMode, *dateFormat, *timeMode, *timeFormat;
        TDateTimeFormatStyle style;
        QString expected;
    };
    const Case cases[] = {
        {"Custom", "MMM d, YYYY", "Custom", "hh:mm:ss am/pm", dtfsBoth, fs.ShortMonthNames.value(2) + " 7, 2024 03:04:05 pm"},
        {"Custom", "dd.mm.yy", "Custom", "hh:nn", dtfsDate, "07.03.24"},
        {"Custom", "dd.mm.yy", "Custom", "hh:nn", dtfsTime, "15:04"},
        {"systemshort", "x", "SYSTEMLONG", "x", dtfsBoth,
         FormatDateTime(fs.ShortDateFormat + ' ' + fs.LongTimeFormat, moment)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dateFormat);
        options = {{"DateFormatMode", c.dateMode}, {"DateFormat", c.dateFormat},
                   {"TimeFormatMode", c.timeMode}, {"TimeFormat", c.timeFormat}};
        EXPECT_EQ(FormatDateTime(s.getDateTimeFormat(c.style), moment), c.expected);
    }
    // A missing time stamp formats the time now.
    options = {{"DateFormatMode", "Custom"}, {"DateFormat", "yyyy"}, {"TimeFormatMode", "Custom"}, {"TimeFormat", "hh"}};
    TXMLElement none("MOVIE");
    EXPECT_EQ(s.FormatXMLTimeStamp(&none), "2024 10");
}

TEST_F(SessionRecordTest, StartingASessionNamesItOrDropsTheMarkerWhenCancelled)
{
    // A title from the command line: no dialog, used once.
    overrideName = "Clinic";
    ASSERT_TRUE(s.AddSessionStartMarker(nullptr, false));
    EXPECT_TRUE(titleRequests.empty());
    EXPECT_EQ(record->GetElement(0)->GetAttribute("TITLE"), "Clinic");
    EXPECT_TRUE(overrideName.isEmpty());

    // The dialog, in question mode and forced to the screen while starting up.
    startingUp = true;
    titleAnswer = "";
    ASSERT_TRUE(s.AddSessionStartMarker(nullptr, false));
    ASSERT_EQ(titleRequests.size(), 1u);
    EXPECT_EQ(titleRequests[0].mode, snmQuestion);
    EXPECT_TRUE(titleRequests[0].forceToScreen);
    EXPECT_EQ(record->GetElement(1)->GetAttribute("TITLE"), "Session started 2024-01-01 10:00:00");

    // Cancelled: the marker goes and the mark is cleared.
    startingUp = false;
    mark.setChecked(true);
    titleOK = false;
    EXPECT_FALSE(s.AddSessionStartMarker(nullptr, true));
    EXPECT_EQ(titleRequests.back().mode, snmCancel);
    EXPECT_EQ(record->ElementCount(), 2);
    EXPECT_FALSE(mark.isChecked());

    // A cancelled rename keeps the marker and its title.
    EXPECT_TRUE(s.EditSessionTitle(record->GetElement(0), true, false, snmRename));
    EXPECT_EQ(record->GetElement(0)->GetAttribute("TITLE"), "Clinic");

    // With automatic titles no dialog is shown.
    options["AutoSessionTitle"] = "True";
    titleOK = true;
    const size_t asked = titleRequests.size();
    EXPECT_TRUE(s.AddSessionStartMarker(nullptr, false));
    EXPECT_EQ(titleRequests.size(), asked);
}

TEST_F(SessionRecordTest, TheSwitchOpensAndClosesSessionsAndTheMarkMirrorsTheRecord)
{
    options["RecordUnplayed"] = "True";
    TXMLElement *shown = Movie("m1", "m1.mp4");
    s.NewSessionEntry(shown);
    int setMovies = 0;
    s.Host.MoviesVisible = [] { return true; };
    s.Host.CurrentMovie = [&] { return shown; };
    s.Host.SetMovie = [&](TXMLElement *xml, bool, bool switchTo, bool) {
        ++setMovies;
        if (switchTo)
            s.NewSessionEntry(xml);
    };
    mark.setChecked(true);
    s.aSessionRecordExecute();
    EXPECT_EQ(Shape(), (QStringList{"m1", "START", "m1"})) << "the shown item opens the session";
    EXPECT_EQ(setMovies, 1);
    EXPECT_EQ(s.sessionSelectedRow, 3);
    s.GetTentativeEndSession()->SetAttribute("DISPLAYNAME", "conclusion");
    mark.setChecked(false);
    s.aSessionRecordExecute();
    EXPECT_EQ(Shape(), (QStringList{"m1", "START", "m1", "END"}));
    EXPECT_EQ(record->GetElement(3)->GetAttribute("DISPLAYNAME"), "conclusion") << "the tentative END became the END";
    EXPECT_FALSE(s.tentativeEndSession);
    EXPECT_EQ(lastPreview, record->GetElement(3));

    mark.setChecked(true);
    s.CheckSessionRecordState();
    EXPECT_FALSE(mark.isChecked());
    Build({"a", "START", "b"});
    s.CheckSessionRecordState();
    EXPECT_TRUE(mark.isChecked());

    // A close ends the recording; a close that does not happen takes the END back.
    EXPECT_TRUE(s.EndRecordingForClose());
    EXPECT_EQ(Shape(), (QStringList{"a", "START", "b", "END"}));
    s.DropLastElement();
    EXPECT_EQ(Shape(), (QStringList{"a", "START", "b"}));
    EXPECT_TRUE(s.tentativeEndSession);
}

// A session left open while the mark is off (the program was killed while recording) is ended at
// its last entry, with that entry's time, before the switch starts the next one.
TEST_F(SessionRecordTest, TheSwitchNeverStartsASessionInsideAnOpenOne)
{
    Build({"START", "a"});
    const QString lastStamp = record->GetElement(1)->GetAttribute("TIMESTAMP");
    mark.setChecked(true);
    s.aSessionRecordExecute();
    EXPECT_EQ(Shape(), (QStringList{"START", "a", "END", "START"}));
    EXPECT_EQ(record->GetElement(2)->GetAttribute("TIMESTAMP"), lastStamp);
    EXPECT_TRUE(mark.isChecked());
}

// The record is saved (the user data's unprompted save) at once after a START and an END, and a
// few seconds after committed entries, several of them in one save; the close saves it itself.
TEST_F(SessionRecordTest, StartEndAndEntriesAreSavedWithoutWaitingForTheClose)
{
    options["RecordUnplayed"] = "True";
    mark.setChecked(true);
    s.aSessionRecordExecute();
    EXPECT_EQ(Shape(), QStringList{"START"});
    EXPECT_EQ(saves, 1) << "the START at once";

    s.NewSessionEntry(Movie("m1", "m1.mp4"));
    s.NewSessionEntry(Picture("p1", "p1.jpg"));
    EXPECT_EQ(saves, 1) << "entries wait a moment";
    EXPECT_TRUE(s.RecordSavePending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return saves == 2; }, 60000)) << "the entries are saved soon";
    EXPECT_FALSE(s.RecordSavePending()) << "two entries, one save";

    // An entry not yet saved goes with the END's save.
    s.NewSessionEntry(Movie("m2", "m2.mp4"));
    mark.setChecked(false);
    s.aSessionRecordExecute();
    EXPECT_EQ(Shape(), (QStringList{"START", "m1", "p1", "m2", "END"}));
    EXPECT_EQ(saves, 3);
    EXPECT_FALSE(s.RecordSavePending()) << "nothing left to save";

    // A cancelled START is not saved; the END of a close is saved by the close.
    titleOK = false;
    mark.setChecked(true);
    s.aSessionRecordExecute();
    EXPECT_EQ(saves, 3);
    titleOK = true;
    Build({"START", "a"});
    mark.setChecked(true);
    s.NewSessionEntry(Movie("m3", "m3.mp4"));
    EXPECT_TRUE(s.RecordSavePending());
    EXPECT_TRUE(s.EndRecordingForClose());
    EXPECT_EQ(saves, 3);
    EXPECT_FALSE(s.RecordSavePending());
}

TEST_F(SessionRecordTest, AMovieWaitingToBeLoggedIsSettledBeforeTheSessionsEnd)
{
    options["RecordUnplayed"] = "False";
    for (const bool moved : {true, false}) {
        SCOPED_TRACE(moved ? "played" : "never moved");
        Build({"START"});
        mark.setChecked(true);
        frame = 12;
        s.NewSessionEntry(Movie("m1", "m1.mp4"));
        ASSERT_TRUE(s.potentialSessionEntry);
        if (moved)
            frame = 40; // played on, no frame report yet
        mark.setChecked(false);
        s.aSessionRecordExecute();
        EXPECT_EQ(Shape(), moved ? (QStringList{"START", "m1", "END"}) : (QStringList{"START", "END"}));
        EXPECT_FALSE(s.potentialSessionEntry);
        // A frame report after the end adds nothing behind END.
        frame = 80;
        s.CommitPendingSessionEntry();
        EXPECT_EQ(Shape().last(), "END");
    }
}

TEST_F(SessionRecordTest, PositionSearchesClampAndSkipOtherTags)
{
    Build({"a", "START", "b", "END", "c"});
    EXPECT_EQ(s.PrevIndexOfTag("sessionmarker", 99), 3);
    EXPECT_EQ(s.PrevIndexOfTag("SESSIONMARKER", 3), 1);
    EXPECT_EQ(s.PrevIndexOfTag("SESSIONMARKER", 0), -1);
    EXPECT_EQ(s.NextIndexOfTag("SESSIONMARKER", 1), 3);
    EXPECT_EQ(s.NextIndexOfTag("SESSIONMARKER", 3), -1);
    EXPECT_EQ(s.NextIndexOfTag("MOVIE", -1), 0);
}

// Mark Start and Mark End on items and markers, with the answers Yes and No.
TEST_F(SessionRecordTest, MarkStartAndMarkEndMoveOrAddMarkers)
{
    struct Case {
        const char *name;
        QStringList shape;
        int row; // 1-based log row
        bool start;
        int answer;
        QStringList expected;
    };
    const Case cases[] = {
        {"start on an item after a START moves it", {"START", "a", "b", "END"}, 3, true, 6, {"a", "START", "b", "END"}},
        {"start on an item before a session moves the next START", {"a", "b", "START", "c", "END"}, 2, true, 6,
         {"a", "START", "b", "c", "END"}},
        {"start on a lone item adds a START", {"a", "b"}, 2, true, 6, {"a", "START", "b"}},
        {"start on a START, Yes, removes the session", {"a", "START", "b", "END"}, 2, true, 6, {"a", "b"}},
        {"start on a START, No, changes nothing", {"a", "START", "b", "END"}, 2, true, 7, {"a", "START", "b", "END"}},
        {"end on an END, Yes, removes the session", {"START", "b", "END", "c"}, 3, false, 6, {"b", "c"}},
        {"end on an END, No, changes nothing", {"START", "b", "END"}, 3, false, 7, {"START", "b", "END"}},
        {"end on an item inside moves the END", {"START", "a", "b", "END", "c"}, 2, false, 6,
         {"START", "a", "END", "b", "c"}},
        {"end on an item of an open session adds an END", {"START", "a", "b"}, 2, false, 6, {"START", "a", "END", "b"}},
        {"end on an item after an END moves it", {"START", "a", "END", "b", "c"}, 5, false, 6,
         {"START", "a", "b", "c", "END"}},
        {"end with no marker before starts at the first element", {"a", "b", "c"}, 2, false, 6,
         {"START", "a", "b", "END", "c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.shape);
        boxes.clear();
        answer = c.answer;
        s.sessionSelectedRow = c.row;
        const int refreshes = logRefreshes;
        if (c.start)
            s.aSessionStartExecute();
        else
            s.aSessionEndExecute();
        EXPECT_EQ(Shape(), c.expected);
        EXPECT_EQ(logRefreshes, refreshes + 1) << "the log is rebuilt";
        const bool onMarker = c.shape[c.row - 1] == "START" || c.shape[c.row - 1] == "END";
        if (onMarker) {
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_EQ(boxes[0].caption, "Remove session");
            EXPECT_EQ(boxes[0].text, "Do you want to remove the session: %1?");
            ASSERT_EQ(boxes[0].args.size(), 1);
            EXPECT_TRUE(boxes[0].args[0].startsWith("Visit <b>")) << "the title goes in as an argument";
        } else {
            EXPECT_TRUE(boxes.isEmpty());
        }
    }
    // The commands act only while the log shows.
    Build({"a", "b"});
    logVisible = false;
    s.sessionSelectedRow = 2;
    s.aSessionStartExecute();
    EXPECT_EQ(Shape(), (QStringList{"a", "b"}));
}

TEST_F(SessionRecordTest, MarkingASessionRemovesItsSavedMark)
{
    Build({"START", "a", "b", "END"});
    record->GetElement(0)->SetAttribute("SAVED", "Y");
    s.sessionSelectedRow = 3;
    s.aSessionStartExecute();
    ASSERT_EQ(Shape(), (QStringList{"a", "START", "b", "END"}));
    EXPECT_FALSE(record->GetElement(1)->hasAttribute("SAVED"));
    EXPECT_GE(saves, 1) << "the user data is saved first";
}

TEST_F(SessionRecordTest, InsertDeleteAndClear)
{
    Build({"a", "START", "b", "END"});
    s.sessionSelectedRow = 1;
    s.aSessionInsertExecute();
    EXPECT_EQ(Shape(), (QStringList{"START", "a", "END", "START", "b", "END"}));
    // Delete on an item inside a session removes that session.
    s.sessionSelectedRow = 5;
    answer = 6;
    s.aSessionDeleteExecute();
    EXPECT_EQ(Shape(), (QStringList{"START", "a", "END", "b"}));
    // Insert on an item inside a session does nothing.
    s.sessionSelectedRow = 2;
    s.aSessionInsertExecute();
    EXPECT_EQ(Shape(), (QStringList{"START", "a", "END", "b"}));

    // Clear: No keeps everything; Yes empties the record and a running recording starts anew.
    lastPreview = record->GetElement(1);
    answer = 7;
    s.aSessionLogClearExecute();
    EXPECT_EQ(record->ElementCount(), 4);
    answer = 6;
    mark.setChecked(true);
    s.aSessionLogClearExecute();
    EXPECT_EQ(Shape(), QStringList{"START"});
    EXPECT_EQ(lastPreview, nullptr) << "nothing points at a freed element";
    EXPECT_EQ(boxes.back().caption, "Clear session log");
}

TEST_F(SessionRecordTest, TheReportRangeCoversOneSession)
{
    struct Case {
        const char *name;
        QStringList shape;
        int start;
        QStringList expected;
    };
    const Case cases[] = {
        {"an open session ends with the tentative END", {"a", "START", "b", "c"}, 3, {"START", "b", "c", "END"}},
        {"from an END row", {"START", "a", "END", "START", "b", "END"}, 2, {"START", "a", "END"}},
        {"START at index 0", {"START", "a", "b", "END", "c"}, 2, {"START", "a", "b", "END"}},
        {"no START: from the first element", {"a", "b", "END", "c"}, 3, {"a", "b", "END"}},
        {"clamped into the record", {"a", "START", "b", "END"}, 99, {"START", "b", "END"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.shape);
        std::unique_ptr<TXMLElement> range = s.ReportRange(c.start);
        ASSERT_TRUE(range);
        QStringList got;
        for (const TXMLElement *e : range->Elements())
            got << (e->Name() == "SESSIONMARKER" ? e->GetAttribute("MARKTYPE") : e->GetAttribute("Name"));
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(SessionRecordTest, TheReportGetsItsRangeAndItsValuesGoBack)
{
    Build({"a", "START", "b"});
    std::map<QString, QString> reg{{"PDFContact", "pdf"}, {"EmailContact", "mail"}, {"SaveDir", "/saved"}};
    std::map<QString, bool> truths;
    QStringList deleted;
    s.Host.RegString = [&](const QString &n) { return reg[n]; };
    s.Host.RegSetString = [&](const QString &n, const QString &v) { reg[n] = v; };
    s.Host.RegDefault = [](const QString &n) { return n == "SaveDir" ? QString("/default") : QString(); };
    s.Host.RegDelete = [&](const QString &n) { deleted << n; };
    s.Host.RegTruth = [](const QString &) { return false; };
    s.Host.RegSetTruth = [&](const QString &n, bool v) { truths[n] = v; };
    s.Host.OverrideSessionReportFolder = [] { return QString("/override"); };
    QStringList seen;
    s.Host.ReportForm = [&](TSessionReportRequest &r) {
        for (const TXMLElement *e : r.session->Elements())
            seen << e->Name();
        EXPECT_EQ(r.reportFolder, "/override");
        EXPECT_EQ(r.PDFContact, "pdf");
        r.PDFContact = "new pdf";
        r.reportFolder = "/default";
        r.SameContact = true;
    };
    s.aSessionReportExecute();
    EXPECT_EQ(seen, (QStringList{"SESSIONMARKER", "MOVIE", "SESSIONMARKER"}));
    EXPECT_EQ(reg["PDFContact"], "new pdf");
    EXPECT_EQ(deleted, QStringList{"SaveDir"}) << "a value equal to its default is deleted";
    EXPECT_TRUE(truths["SameContact"]);
}

} // namespace

// Saves that cannot write the user file: the user is told once for each cause, from the event
// loop (the session goes on), and the record button carries a mark until a save succeeds.
TEST_F(SessionRecordTest, FailedSavesAreToldOncePerCauseAndMarkedUntilASaveSucceeds)
{
    QStringList marks;
    s.Host.ShowSaveProblem = [&](const QString &hint) { marks << hint; };
    // The name as stored data holds it; the user reads the disk's form, in the tip and the box.
    const QString stored = "/d\\Plendo.dad";
    const QString file = "/d/Plendo.dad";
    const QString full = "Cannot write file \"/d/Plendo.dad\". No space left on device";
    s.SaveFailed(stored, full);
    EXPECT_TRUE(boxes.isEmpty()) << "not from within the save";
    EXPECT_TRUE(s.SaveProblem());
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks[0], "Cannot save to /d/Plendo.dad: No space left on device");
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.size() == 1; }, 60000));
    EXPECT_EQ(boxes[0].caption, "Cannot save file");
    EXPECT_EQ(boxes[0].args, (QStringList{file, "No space left on device"}));

    // The same cause again is not told again; another one is.
    s.SaveFailed(file, full);
    s.SaveFailed(file, "Cannot create file \"/d/Plendo.dad\". Read-only file system");
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.size() == 2; }, 60000));
    EXPECT_EQ(boxes[1].args.value(1), "Read-only file system");

    // A save that succeeds clears the mark; a told cause failing again marks without a box.
    s.SaveSucceeded();
    EXPECT_FALSE(s.SaveProblem());
    EXPECT_EQ(marks.last(), "");
    s.SaveFailed(file, full);
    EXPECT_TRUE(s.SaveProblem());
    EXPECT_FALSE(marks.last().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.size(), 2);
}
