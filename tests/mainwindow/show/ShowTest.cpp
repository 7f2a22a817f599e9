// Showing an item (SetMovie) and the playback controls on the form, with a stand-in player.
#include <gtest/gtest.h>

#include <QGestureEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSwipeGesture>
#include <QTest>
#include <QTimer>

#include "DragPanel.h"
#include "ElementHandle.h"
#include "HandOver.h"
#include "LibraryPanes.h"
#include "MainMessages.h"
#include "MainTimers.h"
#include "PlaybackRules.h"
#include "QuilImage.h"
#include "QuilImageButton.h"
#include "QuilTracker.h"
#include "SessionRecord.h"
#include "ShowTestSupport.h"
#include "XML.h"

using namespace showtest;

namespace {

// Fixture built on ShowForm, which provides form, player, Pb(), Presentation, counted and seams to
// every test below; it adds only a helper for the loop state.
class ShowTest : public ShowForm {
protected:
    // The loop button and its action's mark, as the loop command leaves them.
    void SetLoop(bool on)
    {
        // Sets the action's check mark and the button's down state together, because the last loop
        // of PlayFrameStepsAndTheEnd expects the aLoop command to leave the two equal.
        form->Actions()["aLoop"]->setChecked(on);
        Pb().qibLoop->SetDown(on);
    }
};

TEST_F(ShowTest, MovieSpeedAndSliders)
{
    // Presentation builds a list of items from the given XML; Element(0) is m1 and Element(1) is
    // m2, and the tests below hand these element pointers to SetMovie.
    TXMLElement *p = Presentation(QStringLiteral("<MOVIE Name=\"m1\"/><MOVIE Name=\"m2\"/>"));
    // No MOVIESPEED: the position of rate 1.0.
    form->SetMovie(p->Element(0), false, true, true);
    EXPECT_EQ(Pb().btSpeedTracker->Position(), 8);
    EXPECT_FLOAT_EQ(player->speed, 1.0f);
    // The first show opens the file exactly once; the counter is checked again after re-showing
    // the same item.
    EXPECT_EQ(player->opens, 1);
    // The file path is built from the item's Name under Run\Movies with an .mp4 ending, so m1
    // becomes ...Run\Movies\m1.mp4.
    EXPECT_TRUE(player->file.endsWith(QStringLiteral("Run\\Movies\\m1.mp4"))) << player->file.toStdString();
    EXPECT_EQ(Pb().btSpeedTracker->toolTip(), QStringLiteral("Control play speed: 1.0"));
    // The play slider ends at 24, the last frame; later tests put the player at frame 24 to mean
    // the end of the movie.
    EXPECT_EQ(Pb().btPlayTracker->Max(), 24);
    EXPECT_EQ(form->Elements().lastDisplayedXML, p->Element(0));
    EXPECT_EQ(form->Show().currentMovieName, QStringLiteral("MOVIE\\m1"));
    // Showing sets a pending session entry but does not log it; PlayFrameStepsAndTheEnd shows it
    // being logged once the movie moves.
    EXPECT_TRUE(form->SessionRecord().potentialSessionEntry) << "the shown movie waits to be logged";
    // Faster: one position down, the next rate up.
    form->Actions().Execute(QStringLiteral("aFaster"));
    // Faster lowers the slider position: 8 becomes 7, and the rate rises from 1.0 to about 1.1753.
    EXPECT_EQ(Pb().btSpeedTracker->Position(), 7);
    EXPECT_NEAR(player->speed, 1.1753f, 1e-4);
    // Slower undoes the step, so the position returns to 8.
    form->Actions().Execute(QStringLiteral("aSlower"));
    EXPECT_EQ(Pb().btSpeedTracker->Position(), 8);
    // The same movie again without Rewind is not opened again; with Rewind it is.
    form->SetMovie(p->Element(0), false, true, true);
    // Rewind is false and m1 is already shown, so the open count stays at 1.
    EXPECT_EQ(player->opens, 1);
    // The second argument is Rewind; with it true the same movie is opened again and the count
    // rises to 2.
    form->SetMovie(p->Element(0), true, true, true);
    EXPECT_EQ(player->opens, 2);
    // The catalogue's MOVIESPEED.
    form->SetMovie(p->Element(1), false, true, true);
    // m2 has its own speed, at position 4. Here it matches SpeedToRate(16), and later position 5
    // matches SpeedToRate(15), so a higher position gives a lower argument.
    EXPECT_EQ(Pb().btSpeedTracker->Position(), 4);
    EXPECT_NEAR(player->speed, SpeedToRate(16), 1e-6);
    // The presentation slider and next/previous follow the place in the list.
    EXPECT_EQ(Pb().btSequenceTracker->Position(), 1);
    // At the last item only going back is possible: aItemBack is enabled and aItemForward is
    // disabled.
    EXPECT_TRUE(form->Actions()["aItemBack"]->isEnabled());
    EXPECT_FALSE(form->Actions()["aItemForward"]->isEnabled());
    EXPECT_EQ(Pb().blSequenceProgress->text(), QStringLiteral("2/2"));
    // Without SwitchTo nothing is opened or logged.
    seams.clear();
    // The pending entry's address is kept so the check below can show that the call did not
    // replace it.
    const TXMLElement *pending = form->SessionRecord().potentialSessionEntry.get();
    // The arguments are Rewind true and SwitchTo false. Rewind still reopens the file (opens goes
    // from 2 to 3), but the pending entry stays the same object.
    form->SetMovie(p->Element(0), true, false, true);
    EXPECT_EQ(player->opens, 3);
    EXPECT_EQ(form->SessionRecord().potentialSessionEntry.get(), pending);
}

TEST_F(ShowTest, PicturesReloadOnlyWithRewind)
{
    // Two pictures, with no movie, so the player itself is never opened in this test.
    TXMLElement *p = Presentation(QStringLiteral("<Image Name=\"p1\"/><Image Name=\"p2\"/>"));
    // A reference to the form's show state; picturesLoaded and forceRedisplay are read and written
    // through it.
    TItemShow &show = form->Show();
    // A picture is shown with the fourth argument false, while the movie tests pass true.
    form->SetMovie(p->Element(0), false, true, false);
    // ASSERT stops the test here, because every count in the table below is built on this first
    // load.
    ASSERT_EQ(show.picturesLoaded, 1);
    EXPECT_TRUE(show.iMain()->isVisible());
    // While a picture is shown the player's widget is hidden.
    EXPECT_FALSE(player->widget->isVisible());
    // The picture the fixture gives p1 is red at (5, 5); HiddenUserPicture uses the same point to
    // check for gray.
    EXPECT_EQ(show.iMain()->Picture().pixelColor(5, 5), QColor(Qt::red));
    // One row per call, in order. The rows share the form's state, so each expected load count
    // adds to the one before.
    struct Row {
        const char *what;
        int item;
        bool rewind;
        int loaded;
    };
    // Traced: the same picture without Rewind stays at 1; Rewind reloads it (2); another picture
    // loads (3); going back to the first is again a change (4).
    for (const Row &r : {Row{"same picture", 0, false, 1}, Row{"same picture, Rewind", 0, true, 2},
                         Row{"another picture", 1, false, 3}, Row{"the first again", 0, false, 4}}) {
        form->SetMovie(p->Element(r.item), r.rewind, true, false);
        EXPECT_EQ(show.picturesLoaded, r.loaded) << r.what;
    }
    // forceRedisplay reloads once and is cleared.
    show.forceRedisplay = true;
    // forceRedisplay makes the unchanged picture reload, taking the count from 4 to 5.
    form->SetMovie(p->Element(0), false, true, false);
    EXPECT_EQ(show.picturesLoaded, 5);
    // The flag is cleared after one use, so a later plain call would not reload again.
    EXPECT_FALSE(show.forceRedisplay);
    // counted records the shown item, here with the tag and the picture's shown name.
    EXPECT_EQ(counted.last(), QStringLiteral("Image:Picture one"));
}

TEST_F(ShowTest, HiddenUserPicture)
{
    // A relative file path with a backslash, as the FILENAME attribute holds it.
    const QString file = QStringLiteral("Pictures\\user.png");
    // Hidden="Y" together with a DISPLAYNAME checks that the display name appears neither in the
    // label nor in the counted entry.
    TXMLElement *p = Presentation(QStringLiteral("<Image FILENAME=\"%1\" DISPLAYNAME=\"My x-ray\" Hidden=\"Y\"/>").arg(file));
    form->SetMovie(p->Element(0), false, true, false);
    // The item-name label shows the fixed text "Hidden Image" instead of "My x-ray".
    EXPECT_EQ(Pb().lSequenceItemName->text(), QStringLiteral("Hidden Image"));
    ASSERT_FALSE(counted.isEmpty());
    // The counted entry carries a hash of the display name, so the name itself is not recorded.
    EXPECT_EQ(counted.last(), QStringLiteral("Image: UserImage.%1").arg(DisplayNameHash(QStringLiteral("My x-ray"))));
    // The hidden picture is shown, not the user's.
    EXPECT_EQ(form->Show().iMain()->Picture().pixelColor(5, 5), QColor(Qt::gray));
}

TEST_F(ShowTest, AMovieThatCannotBeOpenedIsNamedAndKeepsTheLastItem)
{
    // The fixture provides a picture for p1 but, going by the message expected below, no file for
    // the movie gone.
    TXMLElement *p = Presentation(QStringLiteral("<Image Name=\"p1\"/><MOVIE Name=\"gone\"/>"));
    form->SetMovie(p->Element(0), false, true, false);
    seams.clear();
    // Collects each dialog text after its arguments are substituted, so the test can read what the
    // user would be told.
    QStringList told;
    // Replaces the dialog with a lambda that swaps each %n for args[n-1]: for i = 0, "%%1".arg(1)
    // is "%1", which is replaced by args[0]. It returns dmResultOK so the call does not block.
    SetDialogMessage([&](const QString &text, const QString &, int, const QStringList &args) {
        QString shown = text;
        for (int i = 0; i < args.size(); ++i)
            shown.replace(QStringLiteral("%%1").arg(i + 1), args[i]);
        told << shown;
        return dmResultOK;
    });
    // The failed open must produce a single message, which the rest of the test reads.
    form->SetMovie(p->Element(1), false, true, true);
    // A second message, such as a general error, would make told larger than 1 and stop the test.
    ASSERT_EQ(told.size(), 1) << "one message, not an unexpected error";
    // Named as its tile names it, not by the catalogue's key; the file as the disk has it.
    EXPECT_TRUE(told[0].contains(QStringLiteral("The animation \"Gone\" cannot be opened."))) << told[0].toStdString();
    // The catalogue key (MOVIE\gone) must not leak into the text; the name comes from the tile,
    // "Gone".
    EXPECT_FALSE(told[0].contains(QStringLiteral("MOVIE\\"))) << told[0].toStdString();
    // The path is shown with forward slashes, as the next check enforces for the whole text.
    EXPECT_TRUE(told[0].contains(QStringLiteral("/Run/Movies/gone.mp4"))) << "the file: " << told[0].toStdString();
    EXPECT_FALSE(told[0].contains(u'\\')) << told[0].toStdString();
    // The reason for the failure is part of the same message.
    EXPECT_TRUE(told[0].contains(QStringLiteral("file not found"))) << "the reason: " << told[0].toStdString();
    // lastDisplayedXML still points at p1, because the movie never displayed.
    EXPECT_EQ(form->Elements().lastDisplayedXML, p->Element(0));
    // The player's widget is hidden, so nothing of an earlier movie is left in its place.
    EXPECT_FALSE(player->widget->isVisible()) << "nothing of the last movie stays in the player's place";
    // The missing movie is not logged: the picture stays the last entry.
    TXMLElement *record = form->SessionRecord().SessionRecordXML();
    ASSERT_TRUE(record && record->ElementCount() > 0);
    EXPECT_EQ(record->GetElement(record->ElementCount() - 1)->GetAttribute(QStringLiteral("Name")), QStringLiteral("p1"));
    // The pending entry is cleared rather than left waiting for a movie that never opened.
    EXPECT_FALSE(form->SessionRecord().potentialSessionEntry);
}

TEST_F(ShowTest, PlayFrameStepsAndTheEnd)
{
    // A single movie whose last frame is 24, as the play slider's Max showed in
    // MovieSpeedAndSliders.
    TXMLElement *p = Presentation(QStringLiteral("<MOVIE Name=\"m1\"/>"));
    form->SetMovie(p->Element(0), false, true, true);
    // Play at the last frame restarts at 0.
    player->frame = 24;
    // Play at frame 24, the end, starts again from frame 0 instead of reporting the end at once.
    form->Actions().Execute(QStringLiteral("aPlay"));
    EXPECT_EQ(player->frame, 0);
    EXPECT_TRUE(player->playing);
    EXPECT_TRUE(Pb().qibPlay->Down());
    // While playing, the button's tooltip offers the opposite action, Pause.
    EXPECT_EQ(Pb().qibPlay->toolTip(), QStringLiteral("Pause animation"));
    // The action's help keyword is the action name, a colon, then the current tooltip.
    EXPECT_EQ(form->Actions()["aPlay"]->property(kActionHelpKeyword).toString(), QStringLiteral("aPlay:Pause animation"));
    // A frame report moves the slider without moving the player.
    player->frame = 10;
    // An ffsFrame report copies the player's frame (10) to the slider and to the frame label.
    player->Report(ffsFrame);
    EXPECT_EQ(Pb().btPlayTracker->Position(), 10);
    EXPECT_EQ(Pb().lFrameNumber->text(), QStringLiteral("10"));
    // The movie moved: its pending entry is logged.
    EXPECT_FALSE(form->SessionRecord().potentialSessionEntry);
    TXMLElement *record = form->SessionRecord().SessionRecordXML();
    ASSERT_TRUE(record && record->ElementCount() > 0);
    EXPECT_EQ(record->GetElement(record->ElementCount() - 1)->GetAttribute(QStringLiteral("Name")), QStringLiteral("m1"));

    // One row per end-of-movie case; each row sets the play state, loop and frame 24 itself before
    // reporting the end.
    struct Row {
        const char *what;
        bool play, loop;
        bool restarts;
    };
    // Only playing together with loop restarts at frame 0; playing alone, or loop alone, stops at
    // the end.
    for (const Row &r : {Row{"playing, no loop", true, false, false}, Row{"playing and loop", true, true, true},
                         Row{"loop only", false, true, false}}) {
        // The form's play state and the player's flag are set separately, because the end handling
        // is checked against both.
        Pb().setPlayState(r.play);
        SetLoop(r.loop);
        player->playing = r.play;
        player->frame = 24;
        player->Report(ffsEOF);
        // Traced: "playing and loop" gives frame 0 and playing true; the other two rows keep frame
        // 24 and stop.
        EXPECT_EQ(player->frame, r.restarts ? 0 : 24) << r.what;
        EXPECT_EQ(player->playing, r.restarts) << r.what;
        EXPECT_EQ(Pb().qibPlay->Down(), r.restarts) << r.what;
        if (!r.restarts) {
            // Without a restart the slider is not moved back to 0.
            EXPECT_EQ(Pb().btPlayTracker->Position(), 24) << r.what << ": the slider stays at the end";
        }
    }

    // Frame back from 0: with loop to the last frame, without it stays.
    for (bool loop : {true, false}) {
        // With loop, a step back from frame 0 wraps to the last frame, 24; without loop it stays
        // at 0.
        SetLoop(loop);
        player->frame = 0;
        Pb().SetSliderPos(false);
        form->Actions().Execute(QStringLiteral("aFrameBack"));
        EXPECT_EQ(Pb().btPlayTracker->Position(), loop ? 24 : 0) << loop;
        // The player ends on the slider's new position, so the two agree after the wrap.
        EXPECT_EQ(player->frame, loop ? 24 : 0) << "the player follows the slider";
    }
    // A frame step stops the player in both directions, the play button with it.
    for (const char *step : {"aFrameForward", "aFrameBack"}) {
        // SCOPED_TRACE adds the action name to any failure inside this pass.
        SCOPED_TRACE(step);
        player->frame = 5;
        Pb().SetSliderPos(false);
        // Both the form and the player start out playing, so the checks show that the step itself
        // stops them.
        Pb().setPlayState(true);
        player->playing = true;
        form->Actions().Execute(QString::fromLatin1(step));
        EXPECT_FALSE(player->playing);
        EXPECT_FALSE(Pb().qibPlay->Down());
        // From frame 5, aFrameForward goes to 6 and aFrameBack goes to 4.
        EXPECT_EQ(player->frame, QLatin1String(step) == QLatin1String("aFrameForward") ? 6 : 4);
    }
    // Loop toggles its button.
    // Loop toggles its button; the action's mark follows.
    for (int i = 0; i < 2; ++i) {
        // The state before the toggle is read first; two passes check both the on and the off
        // direction.
        const bool loop = Pb().qibLoop->Down();
        // Execute returns true for the handled command.
        EXPECT_TRUE(form->Actions().Execute(QStringLiteral("aLoop")));
        EXPECT_NE(Pb().qibLoop->Down(), loop);
        EXPECT_EQ(form->Actions()["aLoop"]->isChecked(), Pb().qibLoop->Down());
    }
}

TEST_F(ShowTest, AutomaticPlayCountsAndWraps)
{
    // m1 plays 3 times, p1 stays 2 seconds, and m2 has no COUNT.
    TXMLElement *p = Presentation(QStringLiteral("<MOVIE Name=\"m1\" COUNT=\"3\"/><Image Name=\"p1\" COUNT=\"2\"/>"
                                                 "<MOVIE Name=\"m2\"/>"));
    form->SetMovie(p->Element(0), false, true, true);
    Pb().EnableAutoPlay(true);
    // The step is asked for while on the first item, before automatic play has started an item.
    Pb().ItemStep(false);  // nothing before the first item
    // The first item is shown again with Rewind before the automatic start.
    form->SetMovie(p->Element(0), true, true, true);
    // Starting the item reads m1's COUNT of 3 into AutoPlayRepeat.
    Pb().AutoPlayStartItem();
    EXPECT_EQ(Pb().AutoPlayRepeat, 3);
    ASSERT_TRUE(player->playing);
    // Three plays: two restarts, then the next item through 0x605.
    for (int i = 0; i < 2; ++i) {
        // Each of the first two ends, with plays still left, puts the frame back to 0 and stays on
        // m1.
        player->frame = 24;
        player->Report(ffsEOF);
        EXPECT_EQ(player->frame, 0) << i;
        EXPECT_EQ(form->Elements().lastDisplayedXML, p->Element(0));
    }
    // The third end uses up the count; the move to the next item is not done inside the report.
    player->Report(ffsEOF);
    EXPECT_EQ(form->Elements().lastDisplayedXML, p->Element(0)) << "never shown from the report";
    // WaitUntil polls for up to 10000 ms until the next item, the picture p1, is shown.
    ASSERT_TRUE(WaitUntil([&] { return form->Elements().lastDisplayedXML == p->Element(1); }, 10000));
    // The picture stays COUNT seconds.
    QTimer *t = form->Timers().tAutoPlay;
    // A picture runs on the automatic-play timer instead of on end reports.
    EXPECT_TRUE(t->isActive());
    // p1's COUNT of 2 becomes 2000 ms: COUNT seconds times 1000.
    EXPECT_EQ(t->interval(), 2000);
    // The timer's step: the last item, and from there back to the first.
    Pb().tAutoPlayTimer();
    // The timer's step shows the last item, m2.
    EXPECT_EQ(form->Elements().lastDisplayedXML, p->Element(2));
    // m2 has no COUNT, so it plays once.
    EXPECT_EQ(Pb().AutoPlayRepeat, 1);
    // The end of m2, the last item, wraps automatic play back to m1.
    player->Report(ffsEOF);
    ASSERT_TRUE(WaitUntil([&] { return form->Elements().lastDisplayedXML == p->Element(0); }, 10000));
    // Wrapping back to the first item leaves automatic play on.
    EXPECT_TRUE(Pb().AutoPlay);
    // The user playing stops automatic play.
    form->Actions().Execute(QStringLiteral("aPlay"));
    // A user Play command switches automatic play off.
    EXPECT_FALSE(Pb().AutoPlay);
}

TEST_F(ShowTest, RepeatCountsFromFilesAreHeld)
{
    // A COUNT text and the timer interval it should produce in milliseconds.
    struct Row {
        const char *count;
        int interval;
    };
    // -5 is held at 0, 1000000000 is held at 99000 (99 seconds), and a missing COUNT gives 5000.
    for (const Row &r : {Row{"-5", 0}, Row{"1000000000", 99000}, Row{"", 5000}}) {
        TXMLElement *p = Presentation(QStringLiteral("<Image Name=\"p1\" COUNT=\"%1\"/><Image Name=\"p2\"/>").arg(QLatin1String(r.count)));
        // An empty text removes the attribute entirely, so the row tests a missing COUNT, not an
        // empty one.
        if (!*r.count)
            p->Element(0)->clearAttribute(QStringLiteral("COUNT"));
        // Automatic play is off while the item is shown, so an item with COUNT 0 or less is not
        // skipped, as it is in AllItemsSkippedStopsAfterOnePass.
        Pb().EnableAutoPlay(false);
        form->SetMovie(p->Element(0), true, true, true);
        Pb().EnableAutoPlay(true);
        // A COUNT of 0 (or below) skips the item during automatic play; show it directly here.
        Pb().AutoPlayStartItem();
        // The row's text is streamed with a failure, to tell the three cases apart.
        EXPECT_EQ(form->Timers().tAutoPlay->interval(), r.interval) << r.count;
        // Whatever the file holds, the interval is never negative.
        EXPECT_GE(form->Timers().tAutoPlay->interval(), 0);
        // Turned off again, so each row starts in the same state.
        Pb().EnableAutoPlay(false);
    }
}

TEST_F(ShowTest, AllItemsSkippedStopsAfterOnePass)
{
    // With 3 items and with 10000 items, where every item is skipped, the search must end after a
    // pass, not loop forever.
    for (int n : {3, 10000}) {
        QString items;
        // Every item has COUNT 0, so none of them plays during automatic play.
        for (int i = 0; i < n; ++i)
            items += QStringLiteral("<Image Name=\"p1\" COUNT=\"0\"/>");
        TXMLElement *p = Presentation(items);
        Pb().EnableAutoPlay(true);
        // The load count before the call shows that none of the skipped pictures was loaded.
        const int loaded = form->Show().picturesLoaded;
        // The call starts at Element(1), not at the first item.
        form->SetMovie(p->Element(1), true, true, true);
        EXPECT_FALSE(Pb().AutoPlay) << n;
        // After giving up, the marker for the first skipped item is reset to null.
        EXPECT_EQ(form->Elements().firstSkippedAutoPlayItem, nullptr);
        EXPECT_EQ(form->Show().picturesLoaded, loaded) << "nothing was shown";
    }
    // A COUNT-0 item is skipped to the next one that plays.
    TXMLElement *p = Presentation(QStringLiteral("<Image Name=\"p1\" COUNT=\"0\"/><Image Name=\"p2\"/>"));
    // With one playable item behind a COUNT 0 item, automatic play stays on and moves to it.
    Pb().EnableAutoPlay(true);
    form->SetMovie(p->Element(0), true, true, true);
    EXPECT_TRUE(Pb().AutoPlay);
    // The COUNT 0 picture p1 is passed over, and p2 is shown.
    EXPECT_EQ(form->Elements().lastDisplayedXML, p->Element(1));
}

TEST_F(ShowTest, NextAndPreviousFindARebuiltList)
{
    // Two pictures followed by a movie, so the next step from p2 opens the player.
    TXMLElement *p = Presentation(QStringLiteral("<Image Name=\"p1\"/><Image Name=\"p2\"/><MOVIE Name=\"m1\"/>"));
    form->SetMovie(p->Element(1), false, true, false);
    // Next from p2 shows m1.
    form->Actions().Execute(QStringLiteral("aItemForward"));
    EXPECT_EQ(form->Elements().lastDisplayedXML, p->Element(2));
    // Next shows with Rewind, so m1 is opened once.
    EXPECT_EQ(player->opens, 1) << "next shows with Rewind";
    // The list is rebuilt: the current item is found by its tag and Name.
    TXMLElement *copy = Presentation(QStringLiteral("<Image Name=\"p1\"/><Image Name=\"p2\"/><MOVIE Name=\"m1\"/>"));
    // currentSequenceXML now points at a copy with the same tags and names, while lastDisplayedXML
    // still points into the old list.
    form->Elements().currentSequenceXML = copy;
    // The handler is run directly through the action register.
    form->Actions().RunHandler(form->Actions()["aItemBack"]);
    // Back finds m1 in the copy by its tag and Name, then steps to the copy's Element(1); a
    // pointer match on the old list would not find it.
    EXPECT_EQ(form->Elements().lastDisplayedXML, copy->Element(1));
}

TEST_F(ShowTest, ImageButtonsRunThroughTheRegisterWithTheirControl)
{
    // A presentation tile in the presentations pane with its play button.
    TXMLElement *p = Presentation(QStringLiteral("<Image Name=\"p1\" COUNT=\"4\"/><Image Name=\"p2\"/>"));
    // sbSequences is the presentations pane; the test needs it to exist.
    QScrollArea *pane = form->Library().sbSequences;
    ASSERT_TRUE(pane);
    // A content widget is created only if the pane has none, so an existing one is kept.
    if (!pane->widget())
        pane->setWidget(new QWidget);
    auto *tile = new QWidget(pane->widget());
    // The tile carries the presentation p, and the button below is placed inside the tile.
    SetControlElement(tile, p);
    auto *inner = new QWidget(tile);
    // The button sits inside inner, two parents below the tile that carries the element.
    auto *play = new TQuilImageButton(inner);
    play->setGeometry(0, 0, 20, 20);
    // The button runs aPlaySequence through the action register.
    play->SetAction(form->Actions()["aPlaySequence"]);
    // Every widget from the pane down to the button is shown, so the click reaches a visible
    // button.
    form->Library().sbSequences->show();
    pane->widget()->show();
    tile->setGeometry(0, 0, 40, 40);
    tile->show();
    inner->show();
    play->show();
    // (5, 5) lies inside the 20 by 20 button.
    QTest::mouseClick(play, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(Pb().AutoPlay);
    EXPECT_EQ(form->Elements().lastDisplayedXML, p->Element(0));
    // The first item's COUNT of 4 sets the timer to 4000 ms, so the play started from the tile's
    // presentation.
    EXPECT_EQ(form->Timers().tAutoPlay->interval(), 4000);
    // Automatic play is switched off and the handles for p are released from the pane, so nothing
    // outlives the test.
    Pb().EnableAutoPlay(false);
    ForgetElementHandles(pane, p);
}

TEST_F(ShowTest, ClickOnAZoomedPictureShowsItWhole)
{
    TXMLElement *p = Presentation(QStringLiteral("<Image Name=\"p1\"/>"));
    form->SetMovie(p->Element(0), false, true, false);
    TQuilImage *main = form->Show().iMain();
    // The window must be exposed before DestRect, the drawn area, has a size.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const QRect drawn = main->DestRect();
    ASSERT_FALSE(drawn.isEmpty());
    const QSize whole = main->Picture().size();
    // A drag from 20,15 left of and above the centre to 20,15 right of and below it selects a 40
    // by 30 area.
    QTest::mousePress(main, Qt::LeftButton, {}, drawn.center() - QPoint(20, 15));
    QTest::mouseMove(main, drawn.center() + QPoint(20, 15));
    QTest::mouseRelease(main, Qt::LeftButton, {}, drawn.center() + QPoint(20, 15));
    // After the drag the picture holds only the chosen part, so its width is smaller than the
    // whole.
    EXPECT_LT(main->Picture().width(), whole.width()) << "the chosen part fills the area";
    // The load count is read before the plain click.
    const int loaded = form->Show().picturesLoaded;
    // A click without a drag returns to the whole picture by loading it again, so the count rises
    // by one.
    QTest::mouseClick(main, Qt::LeftButton, {}, drawn.center());
    EXPECT_EQ(main->Picture().size(), whole);
    EXPECT_EQ(form->Show().picturesLoaded, loaded + 1);
}

TEST_F(ShowTest, SwipesAreIgnoredNearTheSliders)
{
    TXMLElement *p = Presentation(QStringLiteral("<Image Name=\"p1\"/><Image Name=\"p2\"/>"));
    form->SetMovie(p->Element(0), false, true, false);
    // A fixed time is used for all the checks below.
    QDateTime now = QDateTime::currentDateTime();
    // Now is replaced with a lambda returning the fixed time, so the time since the last slider
    // move is controlled exactly.
    Pb().Now = [&] { return now; };
    // The centre of pArea in form coordinates, a place where swiping is allowed.
    const QPoint inArea = form->Frame().pArea->mapTo(form.get(), form->Frame().pArea->rect().center());
    Pb().lastTrackTime = now.addMSecs(-500);
    EXPECT_FALSE(Pb().SwipeAllowed(inArea)) << "half a second after a slider move";
    Pb().lastTrackTime = now.addMSecs(-1500);
    EXPECT_TRUE(Pb().SwipeAllowed(inArea));
    // Inside bpTracker a swipe is refused however long ago the last slider move was.
    const QPoint inTracker = Pb().bpTracker->mapTo(form.get(), Pb().bpTracker->rect().center());
    EXPECT_FALSE(Pb().SwipeAllowed(inTracker)) << "inside bpTracker";
    // true steps to the next item and false to the previous one.
    Pb().SwipeLeftRight(true);
    EXPECT_EQ(form->Elements().lastDisplayedXML, p->Element(1));
    Pb().SwipeLeftRight(false);
    EXPECT_EQ(form->Elements().lastDisplayedXML, p->Element(0));
    // A gesture event reaches the handler and is taken (one with no direction does nothing).
    QSwipeGesture swipe;
    // The event holds one gesture with no direction set.
    QGestureEvent event({&swipe});
    // The gesture starts as not accepted, so a true result below shows the form took it.
    event.setAccepted(&swipe, false);
    QApplication::sendEvent(form.get(), &event);
    EXPECT_TRUE(event.isAccepted(&swipe));
    // A gesture without a direction leaves the shown item unchanged.
    EXPECT_EQ(form->Elements().lastDisplayedXML, p->Element(0));
}

} // namespace

namespace {

TEST_F(ShowTest, RepeatCountOverlays)
{
    // COUNT 99, COUNT 0 and no COUNT cover the top limit, the bottom limit and the default of the
    // overlay counter.
    TXMLElement *p = Presentation(QStringLiteral("<MOVIE Name=\"m1\" COUNT=\"99\"/><Image Name=\"p1\" COUNT=\"0\"/><Image Name=\"p2\"/>"));
    // The tile is a drag panel inside bpMovies, the parent the overlays are looked up under.
    auto *tile = new TDragPanel(form->Frame().bpMovies);
    tile->setGeometry(0, 0, 600, 120);
    auto *info = new QWidget(tile);
    // A widget named info holds the settings button.
    info->setObjectName(QStringLiteral("info"));
    QList<QWidget *> items;
    for (int i = 0; i < 3; ++i) {
        // Three items named item0 to item2, 100 pixels wide, at x = 100, 210 and 320.
        auto *item = new QWidget(tile);
        item->setObjectName(QStringLiteral("item%1").arg(i));
        item->setGeometry(100 + i * 110, 0, 100, 100);
        auto *pic = new QWidget(item);
        // The picture widget iDrop at (5, 5), 90 by 70, is what each overlay is aligned to.
        pic->setObjectName(QStringLiteral("iDrop"));
        pic->setGeometry(5, 5, 90, 70);
        // Each item carries its element, and each overlay is expected to carry the same one.
        SetControlElement(item, p->Element(i));
        items.append(item);
    }
    tile->show();
    auto *settings = new TQuilImageButton(info);
    settings->SetAction(form->Actions()["aPlaybackSettings"]);
    settings->setGeometry(0, 0, 20, 20);
    settings->show();
    // Clicking the settings button turns the count overlays on.
    QTest::mouseClick(settings, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(settings->Down());
    // Overlays are visible for the first item.
    EXPECT_TRUE(Pb().AutoPlaySettingsVisible(items[0]));
    // One row per item: the shown count, whether the loop icon shows, the button to press (+1 up,
    // -1 down) and the count after the press.
    struct Row {
        int item;
        const char *shown;
        bool loopIcon;
        int step;
        const char *after;
    };
    // 99 stays 99 after Up, so the limit holds; 0 stays 0 after Down; a missing COUNT shows 5 and
    // becomes 6.
    for (const Row &r : {Row{0, "99", true, 1, "99"}, Row{1, "0", false, -1, "0"}, Row{2, "5", false, 1, "6"}}) {
        // The overlay's name is the item's name with W added, e.g. item0W, and its children's
        // names begin with that.
        const QString name = items[r.item]->objectName() + u'W';
        auto *overlay = tile->findChild<QWidget *>(name);
        ASSERT_TRUE(overlay) << name.toStdString();
        EXPECT_EQ(ControlElement(overlay), p->Element(r.item));
        auto *label = overlay->findChild<QLabel *>(name + QStringLiteral("lRepeatCount"));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), QLatin1String(r.shown)) << r.item;
        // Only the item with COUNT 99 shows the loop icon.
        EXPECT_EQ(overlay->findChild<QWidget *>(name + QStringLiteral("iLoop"))->isVisible(), r.loopIcon);
        QWidget *pic = items[r.item]->findChild<QWidget *>(QStringLiteral("iDrop"));
        // The picture's rectangle in item coordinates, here QRect(5, 5, 90, 70), whose bottom is
        // 74.
        const QRect under(pic->mapTo(items[r.item], QPoint(0, 0)), pic->size());
        // The overlay lies over the bottom of the picture: bottom 74, left 5 and width 90.
        EXPECT_EQ(overlay->geometry().bottom(), under.bottom()) << "over the bottom of the item's picture";
        EXPECT_EQ(overlay->geometry().left(), under.left());
        EXPECT_EQ(overlay->width(), under.width());
        // The button is chosen by the row's step: Up for +1, Down for -1.
        auto *button = overlay->findChild<TQuilImageButton *>(name + (r.step > 0 ? QStringLiteral("qibCountUp") : QStringLiteral("qibCountDown")));
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(3, 3));
        EXPECT_EQ(label->text(), QLatin1String(r.after)) << r.item;
        // The new count is written back to the element's COUNT attribute, not only to the label.
        EXPECT_EQ(p->Element(r.item)->GetAttribute(QStringLiteral("COUNT")), QLatin1String(r.after)) << r.item;
    }
    // Off: the overlays go.
    QTest::mouseClick(settings, Qt::LeftButton, {}, QPoint(5, 5));
    // A second click turns the overlays off and removes them.
    EXPECT_FALSE(settings->Down());
    EXPECT_EQ(tile->findChild<QWidget *>(QStringLiteral("item0W")), nullptr);
    // The tile is deleted so the panel does not outlive the test.
    delete tile;
}

} // namespace

namespace {

TEST_F(ShowTest, RememberedSpeedAndRedisplay)
{
    // Turns on the option that keeps a speed per movie.
    Option(QStringLiteral("RememberMovieSpeed=True"));
    ASSERT_TRUE(form->odMain().GetBooleanValue(QStringLiteral("RememberMovieSpeed")));
    TXMLElement *p = Presentation(QStringLiteral("<MOVIE Name=\"m1\"/><MOVIE Name=\"m2\"/>"));
    form->SetMovie(p->Element(0), false, true, true);
    // m1's speed is changed to position 5 while m1 is shown.
    Pb().btSpeedTracker->SetPosition(5);
    form->SetMovie(p->Element(1), false, true, true);
    // m2 takes its catalogue position, 4, unaffected by m1's change.
    EXPECT_EQ(Pb().btSpeedTracker->Position(), 4) << "the catalogue's speed of m2";
    form->SetMovie(p->Element(0), false, true, true);
    // Coming back to m1 restores the 5 it was left at.
    EXPECT_EQ(Pb().btSpeedTracker->Position(), 5) << "m1's remembered speed";
    // Position 5 gives the rate SpeedToRate(15).
    EXPECT_NEAR(player->speed, SpeedToRate(15), 1e-6);

    // 0x606 shows the last item again without opening it again.
    // It is shown as switched to: the movie waits again to be logged.
    const int opens = player->opens;
    // A reference, so the wait below sees the entry that the message creates.
    std::unique_ptr<TXMLElement> &pending = form->SessionRecord().potentialSessionEntry;
    // Emptied first, so a non-null entry later can only come from the message.
    pending.reset();
    // PostUnique posts WM_REFRESHMOVIE with 1; it is handled later through the event loop, so the
    // test waits for it.
    form->Messages().PostUnique(WM_REFRESHMOVIE, 1);
    ASSERT_TRUE(WaitUntil([&] { return pending != nullptr; }, 10000));
    EXPECT_EQ(pending->GetAttribute(QStringLiteral("Name")), QStringLiteral("m1"));
    // The open count is unchanged: the refresh did not reopen the file.
    EXPECT_EQ(player->opens, opens);
    EXPECT_EQ(form->Elements().lastDisplayedXML, p->Element(0));

    // The screen saver is allowed unless the full screen is on.
    for (bool full : {true, false}) {
        // The full-screen action is set before CheckScreenSaver reads it.
        form->Frame().aFullScreen->setChecked(full);
        Pb().CheckScreenSaver();
        // The player's screen saver flag is the opposite of full screen.
        EXPECT_EQ(player->screenSaver, !full);
    }
}

// A second start's -R while the main page already shows (the command of that page is disabled
// there) still starts the presentation's play with its first item's count: whether the player was
// paused, or playing another item with plays of its own count left.
TEST_F(ShowTest, HandedOverPresentationPlaysOnTheMainPage)
{
    // A saved presentation named Tour, whose first item m1 has COUNT 3.
    auto tour = std::make_unique<TXMLElement>();
    tour->XMLFromString(QStringLiteral("<SEQUENCE Name=\"Tour\"><MOVIE Name=\"m1\" COUNT=\"3\"/><MOVIE Name=\"m2\"/></SEQUENCE>"));
    // first is taken before the move; moving the unique_ptr hands over the same object, so the
    // pointer stays valid.
    TXMLElement *first = tour->Element(0);
    // Once added to SequencesXML, the path SEQUENCE\Tour in the message below can find it.
    Data().SequencesXML->AddElement(std::move(tour));
    // A different item, m2 with COUNT 7, is shown before each hand-over.
    TXMLElement *other = Presentation(QStringLiteral("<MOVIE Name=\"m2\" COUNT=\"7\"/>"));
    struct Row {
        const char *what;
        bool playing;
    };
    for (const Row &r : {Row{"paused", false}, Row{"playing another item", true}}) {
        // Automatic play is on only in the playing row.
        Pb().EnableAutoPlay(r.playing);
        form->SetMovie(other->Element(0), true, true, true);
        if (r.playing) {
            // In the playing row m2 starts with 7 plays; one end report uses one, leaving 6.
            Pb().AutoPlayStartItem();
            ASSERT_TRUE(player->playing) << r.what;
            player->frame = 25;
            player->Report(ffsEOF);
            ASSERT_EQ(Pb().AutoPlayRepeat, 6) << r.what;
        }
        // aViewNone is disabled while the main page shows, so the test runs on that page.
        ASSERT_FALSE(form->Actions()["aViewNone"]->isEnabled()) << "the main page shows";
        // The hand-over carries -R and the presentation's path.
        HandOverMessage message({QStringLiteral("-R"), QStringLiteral("SEQUENCE\\Tour")});
        // sendEvent delivers the message at once, so the checks follow without waiting.
        QCoreApplication::sendEvent(form.get(), &message);
        EXPECT_EQ(form->Elements().lastDisplayedXML, first) << r.what;
        EXPECT_TRUE(Pb().AutoPlay) << r.what;
        EXPECT_TRUE(player->playing) << r.what;
        EXPECT_TRUE(Pb().qibPlay->Down()) << r.what;
        // The repeat count is the first item's COUNT of 3, whatever the earlier item had left.
        EXPECT_EQ(Pb().AutoPlayRepeat, 3) << r.what;
        // Both the form and the player are paused, so the next row starts as paused.
        Pb().setPlayState(false);
        player->playing = false;
    }
}

} // namespace

namespace {

// A fixture that drives the presentation slider with raw mouse events instead of QTest clicks.
class SliderDrag : public ShowForm {
protected:
    // A mouse event on the slider as the drag makes it (global position, left button held).
    void Send(QEvent::Type type, QPoint global, Qt::MouseButtons held)
    {
        TQuilTracker *slider = Pb().btSequenceTracker;
        // The local position is mapped from the global one, so the slider sees the same point
        // either way.
        QMouseEvent e(type, slider->mapFromGlobal(QPointF(global)), QPointF(global),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
        // The event is sent straight to the slider and handled at once.
        QCoreApplication::sendEvent(slider, &e);
    }
};

TEST_F(SliderDrag, TheItemUnderTheDraggedPresentationSliderIsShown)
{
    // Pictures and movies alternate, so the drag shows both kinds and opens the player only on
    // movies.
    TXMLElement *p = Presentation(QStringLiteral("<Image Name=\"p1\"/><MOVIE Name=\"m1\"/><Image Name=\"p2\"/><MOVIE Name=\"m2\"/>"));
    // The first picture is shown before the drag begins.
    form->SetMovie(p->Element(0), false, true, false);
    // The start's redisplay (a posted message) comes before the drag, not in the middle of it.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    TQuilTracker *slider = Pb().btSequenceTracker;
    ASSERT_TRUE(slider->isEnabled());
    // Four items give a slider from 0 to 3, starting at 0.
    ASSERT_EQ(slider->Max(), 3);
    ASSERT_EQ(slider->Position(), 0);
    // A track longer than 3 pixels gives each position its own point to drag to.
    ASSERT_GT(slider->TrackLength(), 3) << "the slider needs room to be dragged";
    // baseControlL is the widget the drag positions are measured from.
    QWidget *low = slider->baseControlL();
    ASSERT_TRUE(low);

    // The grab point is the slider's centre; the moves below keep the same x offset from it.
    const QPoint grab(slider->width() / 2, slider->height() / 2);
    Send(QEvent::MouseButtonPress, slider->mapToGlobal(grab), Qt::LeftButton);
    ASSERT_TRUE(slider->IsTracking());
    // Where the thumb's grab point lies at position k (the slider rounds up to the next position).
    const auto at = [&](int k) {
        const int along = slider->TrackBorder() + slider->TrackLength() * k / slider->Max();
        return low->mapToGlobal(QPoint(grab.x() + along, low->height() / 2));
    };
    // The open count before the drag counts only the movies the drag shows.
    const int opensBefore = player->opens;
    // The order 1, 2, 3, 1, 0 goes back over m1, so it is opened a second time.
    for (int k : {1, 2, 3, 1, 0}) {
        Send(QEvent::MouseMove, at(k), Qt::LeftButton);
        // The position follows each move at once.
        ASSERT_EQ(slider->Position(), k);
        // The item's name label changes at the move, before the item itself is shown.
        EXPECT_EQ(Pb().lSequenceItemName->text(), form->Show().ShownName(p->Element(k))) << k;
        // Shown by the slider's timer while the drag goes on, not at the release.
        ASSERT_TRUE(WaitUntil([&] { return form->Elements().lastDisplayedXML == p->Element(k); }, 30000)) << "item " << k;
        EXPECT_TRUE(slider->IsTracking());
        // After showing, the slider's timer is no longer active.
        EXPECT_TRUE(WaitUntil([&] { return !form->Timers().tSequenceTracker->isActive(); }, 30000)) << "the timer stops itself";
        EXPECT_EQ(form->Elements().lastDisplayedXML, p->Element(k));
    }
    // Traced: k = 1 opens m1, k = 3 opens m2, and k = 1 opens m1 again; the pictures at 2 and 0
    // open nothing.
    EXPECT_EQ(player->opens, opensBefore + 3) << "m1 twice (shown again after p2), m2 once";
    // The release happens at position 0, where the drag already ended.
    Send(QEvent::MouseButtonRelease, at(0), Qt::NoButton);
    EXPECT_FALSE(slider->IsTracking());
    EXPECT_EQ(form->Elements().lastDisplayedXML, p->Element(0));
    // seams holds no tSequenceTrackerTimer entry after the drag and release.
    EXPECT_FALSE(seams.contains(QStringLiteral("tSequenceTrackerTimer")));
}

} // namespace
