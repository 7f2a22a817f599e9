// Showing items with the real player on an X display (Xvfb): a movie from a container plays and
// is drawn, a picture cross-fades in from the movie's frame, and a presentation plays through on
// its own. Screenshots: build-test/shots/show_*.png.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

#include <cstdio>

#include "PlayerFormHome.h"
#include "../form/FormWait.h"
#include "FFMPegMoviePlayer.h"
#include "FFMPegVideoThread.h"
#include "ItemShow.h"
#include "MainActions.h"
#include "MainTimers.h"
#include "DragPanel.h"
#include "ElementHandle.h"
#include "LibraryPanes.h"
#include "Playback.h"
#include "PlendoMain.h"
#include "QuilImage.h"
#include "QuilImageButton.h"
#include "QuilOptionsDlg.h"
#include "QuilTracker.h"
#include "TestSupport.h"
#include "TileLook.h"
#include "TileTemplates.h"
#include "UserData.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// The share of pixels of an image that are not (nearly) black.
double Lit(const QImage &image)
{
    if (image.isNull())
        return 0;
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    qint64 lit = 0;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2)
            if (qGray(img.pixel(x, y)) > 24)
                ++lit;
    return double(lit) / ((img.width() / 2 + 1) * (img.height() / 2 + 1));
}

QImage ScreenOf(QWidget *w)
{
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
}

class ShowPlayerTest : public PlayerFormHome {
protected:
    void SetUp() override
    {
        PlayerFormHome::SetUp();
        shots = testsupport::buildDir() + QStringLiteral("/shots");
        QDir().mkpath(shots);
    }
    TPlayback &Pb() { return form->Show().Playback(); }

    QString shots;
    TXMLElement presentation{QStringLiteral("SEQUENCE")};
};

TEST_F(ShowPlayerTest, MoviePlaysThenAPictureFadesIn)
{
    TUserData &data = *form->UserData();
    TXMLElement *movie = data.MovieGroupsXML->Element(0)->Element(0);
    // What a click on the movie's tile does, then the play button.
    QElapsedTimer clock;
    clock.start();
    form->SetMovie(movie, false, true, true);
    form->Actions().Execute(QStringLiteral("aPlay"), Pb().qibPlay);
    ASSERT_TRUE(WaitUntil([&] { return Pb().btPlayTracker->Position() > 0; }, 30000)) << "the frame slider moves";
    // A figure, not a check: timings are the benchmark's.
    RecordProperty("slider_moved_ms", int(clock.elapsed()));
    std::printf("frame slider moved after %lld ms\n", static_cast<long long>(clock.elapsed()));
    EXPECT_EQ(Pb().btPlayTracker->Max(), 24);
    QWidget *area = form->Frame().bpMovies;
    QImage shot;
    ASSERT_TRUE(WaitUntil([&] {
        shot = ScreenOf(area);
        return Lit(shot) > 0.3;
    }, 30000)) << "the picture area shows the movie";
    shot.save(shots + QStringLiteral("/show_movie.png"));

    // The picture cross-fades from the movie's frame (2 s).
    form->odMain().SetOption(QStringLiteral("FadeTime=20"));
    TXMLElement *picture = data.ImageGroupsXML->Element(0)->Element(0);
    form->SetMovie(picture, false, true, true);
    TQuilImage *main = form->Show().iMain();
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(form->Show().Player()->isVisible());
    EXPECT_TRUE(main->Fading());
    ASSERT_TRUE(WaitUntil([&] { return main->FadeAlpha() > 60 && main->FadeAlpha() < 200; }, 30000));
    const QImage mid = main->grab().toImage();
    mid.save(shots + QStringLiteral("/show_fade_mid.png"));
    EXPECT_GT(Lit(mid), 0.3);
    ASSERT_TRUE(WaitUntil([&] { return !main->FadeRunning(); }, 30000));
    const QImage end = main->grab().toImage();
    end.save(shots + QStringLiteral("/show_fade_end.png"));
    // The picture's yellow box fills the middle once the fade is over.
    const QColor centre = end.pixelColor(end.width() / 2, end.height() / 2);
    EXPECT_GT(centre.red(), 200);
    EXPECT_GT(centre.green(), 200);
    EXPECT_LT(centre.blue(), 60);
}

// A tile is clicked on a library page, where the movie's pane is hidden: the picture must replace
// the movie on the main screen all the same, and the player's controls go with the player.
TEST_F(ShowPlayerTest, APictureClickedOnALibraryPageReplacesTheMovie)
{
    TUserData &data = *form->UserData();
    form->SetMovie(data.MovieGroupsXML->Element(0)->Element(0), false, true, true);
    QWidget *area = form->Frame().bpMovies;
    // Drawn by the player itself: the screen may still hold an earlier test's pixels.
    TFFMpegVideoThread *video = form->Show().Player()->VideoThread();
    ASSERT_TRUE(video);
    ASSERT_TRUE(WaitUntil([&] { return video->Presented() > 0 && Lit(ScreenOf(area)) > 0.3; }, 30000)) << "the movie shows";
    ASSERT_TRUE(form->Actions()["aPlay"]->isEnabled());

    form->Actions().Execute(QStringLiteral("aViewPictures"));
    QScrollArea *pane = form->Library().sbPictures;
    ASSERT_TRUE(WaitUntil([&] { return pane->isVisible() && !PaneRows(pane).isEmpty(); }, 30000));
    ASSERT_FALSE(area->isVisible());
    TDragPanel *row = PaneRows(pane).first();
    QWidget *tile = nullptr;
    for (QWidget *w : row->ControlList())
        if (w != row->InfoArea() && ControlElement(w))
            tile = w;
    ASSERT_TRUE(tile);
    auto *title = SubControl<QLabel>(tile, QStringLiteral("lDropTitle"));
    ASSERT_TRUE(title);
    QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(4, 4));

    ASSERT_EQ(form->Elements().lastDisplayedXML, ControlElement(tile));
    ASSERT_TRUE(WaitUntil([&] { return area->isVisible(); }, 30000)) << "the click leads to the main screen";
    EXPECT_TRUE(form->Show().Player()->isHidden());
    EXPECT_TRUE(form->Show().iMain()->isVisible());
    EXPECT_FALSE(form->Actions()["aPlay"]->isEnabled());
    EXPECT_FALSE(form->Actions()["aFrameForward"]->isEnabled());
    // The picture's yellow box, not the movie's frame, fills the middle of the main screen.
    QImage shot;
    const bool yellow = WaitUntil([&] {
        shot = ScreenOf(area);
        const QColor c = shot.pixelColor(shot.width() / 2, shot.height() / 2);
        return c.red() > 200 && c.green() > 200 && c.blue() < 60;
    }, 30000);
    shot.save(shots + QStringLiteral("/show_picture_from_library.png"));
    EXPECT_TRUE(yellow) << "show_picture_from_library.png";
}

TEST_F(ShowPlayerTest, PresentationPlaysThroughOnItsOwn)
{
    presentation.XMLFromString(QStringLiteral("<SEQUENCE Name=\"P\"><MOVIE Name=\"clip\" COUNT=\"2\"/>"
                                              "<Image Name=\"pic\" COUNT=\"1\"/></SEQUENCE>"));
    IMoviePort *port = form->Show().Port();
    int ends = 0;
    QStringList shown;
    const auto report = port->OnStatus;
    port->OnStatus = [&](TFFMpegStatus s) {
        if (s == ffsEOF)
            ++ends;
        report(s);
    };
    form->SetMovie(presentation.Element(0), false, true, true);
    // From the menu: starts at the shown item.
    form->Actions().Execute(QStringLiteral("aPlaySequence"));
    ASSERT_TRUE(Pb().AutoPlay);
    ASSERT_TRUE(WaitUntil([&] { return form->Elements().lastDisplayedXML == presentation.Element(1); }, 60000));
    EXPECT_EQ(ends, 2) << "the movie played twice";
    EXPECT_EQ(form->Timers().tAutoPlay->interval(), 1000);
    ASSERT_TRUE(WaitUntil([&] { return form->Elements().lastDisplayedXML == presentation.Element(0); }, 60000))
        << "the last item wraps to the first";
    EXPECT_TRUE(Pb().AutoPlay);
    ASSERT_TRUE(WaitUntil([&] { return Pb().btPlayTracker->Position() > 0; }, 30000)) << "and plays again";
    ScreenOf(form->Frame().bpMovies).save(shots + QStringLiteral("/show_autoplay.png"));
    form->Actions().Execute(QStringLiteral("aPlay"));
    EXPECT_FALSE(Pb().AutoPlay) << "the user's play ends automatic play";
    form->ForgetElement(&presentation);
}

} // namespace
