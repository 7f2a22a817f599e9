// The movie player control under X11: what it shows, the order of its reports, seeking, speed,
// re-entrant opens and closes from its status handler.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPalette>
#include <QProcess>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>

#include <SDL.h>

#include "FFMPegDecodeThread.h"
#include "FFMPegMoviePlayer.h"
#include "FFMPegVideoThread.h"
#include "HRTimer.h"
#include "PlayerTestSupport.h"
#include "Stream.h"
#include "TestSupport.h"

// Last: it brings X11's macros.
#include <SDL_syswm.h>

namespace {

// Frame n of a movie as the ffmpeg tool decodes it (counted in display order), through 4:2:0 as
// a YUV texture takes it, or scaled in the pixel format given.
QImage FfmpegFrame(const QString &file, int n, QSize size, const QString &folder, const QString &extra = {},
                   const QString &format = QStringLiteral("yuv420p"))
{
    const QString out = folder + QStringLiteral("/ref-%1-%2x%3%4-%5.png").arg(n).arg(size.width()).arg(size.height()).arg(extra.isEmpty() ? QString() : QStringLiteral("-x")).arg(format);
    return FfmpegPicture(file, {}, QStringLiteral("select=eq(n\\,%1),").arg(n), size, out, extra, format);
}

// How close the player's picture on screen comes to the ffmpeg tool's picture of a frame of the
// file, within half a minute (dB; 0 when there is no picture area or no reference).
double ShownPsnr(TFFMpegMoviePlayer *player, const QString &file, int frame, const QString &tmp)
{
    const TDoubleSize d = player->GetDimensions();
    const QRect area = PictureArea(d);
    if (area.isEmpty())
        return 0;
    const QImage ref = FfmpegFrame(file, frame, area.size(), tmp);
    if (ref.isNull())
        return 0;
    double p = 0;
    WaitFor([&] {
        const QImage shot = GrabPlayer(player);
        p = shot.size() == d.aSize ? Psnr(shot, ref, area) : 0;
        return p >= 30.0;
    }, 30);
    return p;
}

} // namespace

TEST(Player, ShowsTheRequestedFrameAsTheFfmpegToolDecodesIt)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    struct Case {
        const char *name;
        QString file;
        int frame;
        QSize size;
        QSize resizeTo; // empty: no resize
        bool scaled;
        TFFMpegFlipMode flip = 0;
        bool newFlags = false; // the window's flags change after it was shown
        // The window is resized while the GUI thread is still in the report of the frame shown:
        // the picture follows the new size without waiting for the GUI thread to come back.
        bool resizeInReport = false;
    };
    const std::vector<Case> cases = {
        {"gop25-frame50", MovieFile("gop25.mp4"), 50, {320, 240}, {}, false},
        {"gop25-frame50-resized", MovieFile("gop25.mp4"), 50, {320, 240}, {400, 300}, false},
        {"gop25-frame50-scaled", MovieFile("gop25.mp4"), 50, {320, 240}, {}, true},
        // Odd width and height through the scaler into the locked texture.
        {"odd-rgb-frame20", PlayerMovieFile("odd-rgb.mkv"), 20, {322, 242}, {}, false},
        // A transport stream starting at 1.4 s: positions count from the video stream's start.
        {"clip-ts-frame30", MovieFile("clip.ts"), 30, {320, 240}, {}, false},
        {"gop25-frame50-flipped", MovieFile("gop25.mp4"), 50, {320, 240}, {}, false, flipHorizontally | flipVertically},
        // New window flags remake the top-level's native window: the picture is shown again.
        {"gop25-frame50-new-flags", MovieFile("gop25.mp4"), 50, {320, 240}, {}, false, 0, true},
        // A window wider than the picture: bars left and right.
        {"gop25-frame50-wide", MovieFile("gop25.mp4"), 50, {400, 240}, {}, false},
        {"gop25-frame50-resized-in-report", MovieFile("gop25.mp4"), 50, {320, 240}, {400, 300}, false, 0, false, true},
        {"odd-rgb-frame20-resized-in-report", PlayerMovieFile("odd-rgb.mkv"), 20, {322, 242}, {402, 302}, false, 0, false,
         true},
    };
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString shots = testsupport::buildDir() + QStringLiteral("/shots");
    QDir().mkpath(shots);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The X windows presented into once the new top-level exists after new flags (0: the SDL
        // window has none); a picture drawn before that may still land in the old one.
        std::mutex presentsMutex;
        std::vector<quintptr> presentedInto;
        std::atomic<int64_t> newTopLevelAt{INT64_MAX};
        struct TNewTopLevel : QObject {
            std::atomic<int64_t> *at;
            QWidget *top;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::WinIdChange && top->internalWinId() != 0 && *at == INT64_MAX)
                    *at = THRTimer::now();
                return false;
            }
        };
        TPlayerRig rig(c.size.width(), c.size.height());
        rig.player->SetScaledTexture(c.scaled);
        rig.player->SetFlipMode(c.flip);
        if (c.newFlags)
            rig.player->PresentProbe = [&](const TPresentStamp &stamp) {
                if (stamp.called < newTopLevelAt.load())
                    return;
                SDL_SysWMinfo info;
                SDL_VERSION(&info.version);
                SDL_Window *w = rig.player->Movie()->panel;
                const quintptr x = w && SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11
                                       ? static_cast<quintptr>(info.info.x11.window)
                                       : 0;
                std::lock_guard lock(presentsMutex);
                presentedInto.push_back(x);
            };
        // Set once the report's handler saw the picture presented again at the new size while
        // the video thread still waited for that handler.
        bool presentedInReport = false;
        if (c.resizeInReport)
            rig.onStatus = [&](TFFMpegStatus s) {
                if (s != ffsFrame || rig.player->CurrentFrame() != c.frame || rig.window.size() == c.resizeTo)
                    return;
                const int64_t before = rig.player->VideoThread()->Presented();
                rig.window.resize(c.resizeTo);
                presentedInReport = WaitFor([&] {
                    return rig.player->size() == c.resizeTo && rig.player->VideoThread()->Presented() > before;
                }, 30);
            };
        rig.player->OpenMovie(c.file);
        ASSERT_TRUE(rig.player->VideoThread());
        rig.player->SetCurrentFrame(c.frame);
        ASSERT_TRUE(WaitFor([&] { return rig.FrameShown(c.frame); }));
        EXPECT_EQ(rig.player->CurrentFrame(), c.frame);
        EXPECT_FALSE(rig.player->isPlaying());
        ASSERT_TRUE(rig.player->VideoThread()->HasRenderer());
        if (c.resizeInReport) {
            rig.onStatus = nullptr;
            EXPECT_TRUE(presentedInReport);
            ASSERT_EQ(rig.player->size(), c.resizeTo);
        } else if (!c.resizeTo.isEmpty()) {
            const int64_t before = rig.player->VideoThread()->Presented();
            rig.window.resize(c.resizeTo);
            ASSERT_TRUE(WaitFor([&] { return rig.player->size() == c.resizeTo; }));
            // The new size is presented again (paused) without a new request.
            ASSERT_TRUE(WaitFor([&] { return rig.player->VideoThread()->Presented() > before; }));
        }
        if (c.newFlags) {
            const int64_t before = rig.player->VideoThread()->Presented();
            TNewTopLevel watch;
            watch.at = &newTopLevelAt;
            watch.top = &rig.window;
            rig.window.installEventFilter(&watch);
            rig.window.setWindowFlags(rig.window.windowFlags() | Qt::WindowStaysOnTopHint);
            rig.window.move(0, 0);
            rig.window.show();
            ASSERT_TRUE(WaitFor([&] { return rig.window.isVisible(); }));
            ASSERT_TRUE(WaitFor([&] { return rig.player->VideoThread()->Presented() > before; }));
            rig.window.removeEventFilter(&watch);
        }
        const TDoubleSize d = rig.player->GetDimensions();
        const QRect area = PictureArea(d);
        ASSERT_FALSE(area.isEmpty());
        const QString flip = c.flip ? QStringLiteral(",hflip,vflip") : QString();
        // The software renderer takes an RGB picture scaled by swscale in RGB, keeping its colour
        // detail; a YUV texture has it through 4:2:0.
        const QString format = std::strcmp(rig.player->VideoThread()->RendererName(), "software") == 0 &&
                                       std::string(c.name).find("rgb") != std::string::npos
                                   ? QStringLiteral("rgb24")
                                   : QStringLiteral("yuv420p");
        const QImage ref = FfmpegFrame(c.file, c.frame, area.size(), tmp.path(), flip, format);
        const QImage before = FfmpegFrame(c.file, c.frame - 1, area.size(), tmp.path(), flip, format);
        const QImage after = FfmpegFrame(c.file, c.frame + 1, area.size(), tmp.path(), flip, format);
        ASSERT_FALSE(ref.isNull() || before.isNull() || after.isNull());
        // What the screen shows is the state checked: a busy X server may show a present (into a
        // remade window, say) some time after the count went up.
        QImage shot;
        WaitFor([&] {
            shot = GrabPlayer(rig.player);
            return shot.size() == d.aSize && Psnr(shot, ref, area) > 30.0;
        }, 30);
        shot.save(shots + QStringLiteral("/player-%1.png").arg(QLatin1String(c.name)));
        ASSERT_EQ(shot.size(), d.aSize);
        const double p = Psnr(shot, ref, area);
        EXPECT_GT(p, 30.0);
        std::printf("%s: %.1f dB (neighbours %.1f, %.1f)\n", c.name, p, Psnr(shot, before, area), Psnr(shot, after, area));
        // The right frame, not a neighbour.
        EXPECT_GT(p, Psnr(shot, before, area) + 5.0);
        EXPECT_GT(p, Psnr(shot, after, area) + 5.0);
        if (c.newFlags) {
            // Nothing went into the native window X took down with the old top-level (the GL
            // driver can stall there for seconds): every picture went to the new one.
            std::lock_guard lock(presentsMutex);
            EXPECT_FALSE(presentedInto.empty());
            for (const quintptr x : presentedInto)
                EXPECT_EQ(x, static_cast<quintptr>(rig.player->winId()));
        }
        if (area.left() > 0) {
            // Black bars beside a picture narrower than the window.
            EXPECT_EQ(shot.pixel(area.left() / 2, shot.height() / 2), qRgb(0, 0, 0));
            EXPECT_EQ(shot.pixel(shot.width() - 1 - area.left() / 2, shot.height() / 2), qRgb(0, 0, 0));
        }
    }
}

// Every container, codec and colour tagging of the format matrix: the first picture, the last
// of a GOP (decoded all the way from its key frame), the one after the next key frame and the
// last one, each in the colours the ffmpeg tool decodes it with and clearly not a neighbour.
TEST(Player, ShowsEveryFormatOfTheMatrixAsTheFfmpegToolDecodesIt)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    TWatchdog watchdog(590);
    struct Case {
        const char *file;
        int frames;   // in the movie
        int key;      // a later key frame
        QSize size;   // of the window: the pictures' own, else twice that
        TColourPath path;
        // The ffmpeg tool decodes pictures without a matrix as BT.601 at any size: it is told
        // what the player assumes for HD.
        bool untaggedHD = false;
    };
    const QSize small(320, 180), hd(1280, 720);
    const std::vector<Case> cases = {
        {"h264.mp4", 75, 51, small, TColourPath::sdlBT601},
        {"h264-ntsc.mkv", 90, 61, small, TColourPath::sdlBT601},
        {"h264.ts", 75, 51, small, TColourPath::sdlBT601},
        {"mpeg4.avi", 75, 50, small, TColourPath::sdlBT601},
        // Twice the size: a 321-pixel picture fits a window of its size 320 pixels wide, and the
        // renderer and the ffmpeg tool interpolate that squeeze differently.
        {"mpeg4-odd.mp4", 75, 50, {642, 360}, TColourPath::sdlBT601},
        {"hevc.mp4", 75, 51, small, TColourPath::sdlBT601},
        {"vp9.webm", 75, 50, small, TColourPath::sdlBT601},
        {"mjpeg.avi", 75, 50, small, TColourPath::sdlJPEG},
        {"h264-full709.mp4", 75, 51, small, TColourPath::scalerRGB},
        {"hd-601.mp4", 50, 41, hd, TColourPath::sdlBT601},
        {"hd-709.mp4", 50, 41, hd, TColourPath::sdlBT709},
        {"hd-untagged.mp4", 50, 41, hd, TColourPath::sdlBT709, true},
    };
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString shots = testsupport::buildDir() + QStringLiteral("/shots");
    QDir().mkpath(shots);
    for (const Case &c : cases) {
        const QString file = QStringLiteral(PLENDO_FORMAT_MATRIX_DIR "/") + QLatin1String(c.file);
        TPlayerRig rig(c.size.width(), c.size.height());
        rig.player->OpenMovie(file);
        ASSERT_TRUE(rig.player->VideoThread()) << c.file;
        for (const int frame : {0, c.key - 1, c.key + 1, c.frames - 1}) {
            const std::string name = c.file + std::string("-frame") + std::to_string(frame);
            SCOPED_TRACE(name);
            rig.log.clear();
            rig.player->SetCurrentFrame(frame);
            ASSERT_TRUE(WaitFor([&] { return rig.FrameShown(frame); }));
            // SDL's software renderer (OpenGL done in software) takes every picture as RGB from
            // swscale.
            const TColourPath path =
                std::strcmp(rig.player->VideoThread()->RendererName(), "software") == 0 ? TColourPath::scalerRGB : c.path;
            // A GL renderer interpolates the chroma samples between their places, as the ffmpeg
            // tool does when told to; by default it repeats each over its 2x2 pixels, as the
            // player's swscale conversion does.
            QString scaleOptions =
                path == TColourPath::scalerRGB ? QString() : QStringLiteral(":flags=bicubic+full_chroma_int+accurate_rnd");
            if (c.untaggedHD)
                scaleOptions += QStringLiteral(":in_color_matrix=bt709");
            const TDoubleSize d = rig.player->GetDimensions();
            const QRect area = PictureArea(d);
            ASSERT_FALSE(area.isEmpty());
            const QImage ref = FfmpegFrame(file, frame, area.size(), tmp.path(), scaleOptions);
            ASSERT_FALSE(ref.isNull());
            std::vector<QImage> neighbours;
            for (const int n : {frame - 1, frame + 1})
                if (n >= 0 && n < c.frames) {
                    neighbours.push_back(FfmpegFrame(file, n, area.size(), tmp.path(), scaleOptions));
                    ASSERT_FALSE(neighbours.back().isNull());
                }
            // The presented picture reaches the screen a little after the swap.
            QImage shot;
            double p = 0, closest = 0;
            WaitFor(
                [&] {
                    shot = GrabPlayer(rig.player);
                    if (shot.size() != d.aSize)
                        return false;
                    p = Psnr(shot, ref, area);
                    closest = 0;
                    for (const QImage &n : neighbours)
                        closest = std::max(closest, Psnr(shot, n, area));
                    return p >= 30.0 && p > closest + 5.0;
                },
                10);
            shot.save(shots + QStringLiteral("/matrix-%1.png").arg(QString::fromStdString(name)));
            std::printf("%s: %.1f dB (closest neighbour %.1f) %s\n", name.c_str(), p, closest,
                        ColourPathName(rig.player->VideoThread()->ColourPath()));
            EXPECT_EQ(rig.player->CurrentFrame(), frame);
            ASSERT_EQ(shot.size(), d.aSize);
            EXPECT_GE(p, 30.0);
            EXPECT_GT(p, closest + 5.0);
            EXPECT_EQ(rig.player->VideoThread()->ColourPath(), path);
        }
    }
}

namespace {
// A window whose pane holds a player; the pane is shown only for the call that opens a movie in
// it, as the program opens the start's movie behind the page.
struct TPlayerInHiddenPane {
    QWidget window;
    QWidget *pane = new QWidget(&window);
    TFFMpegMoviePlayer *player = new TFFMpegMoviePlayer(pane);
    int frames = 0;

    TPlayerInHiddenPane()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(pane);
        auto *paneLayout = new QVBoxLayout(pane);
        paneLayout->setContentsMargins(0, 0, 0, 0);
        paneLayout->addWidget(player);
        pane->hide();
        window.resize(320, 240);
    }
    // Shows the window and opens the movie in the pane shown for the call only.
    bool Open(const QString &file)
    {
        window.show();
        if (!WaitFor([&] { return window.isVisible(); }))
            return false;
        player->SetStatusCallback([this](TFFMpegStatus s) { frames += s == ffsFrame; });
        pane->show();
        player->OpenMovie(file);
        pane->hide();
        return true;
    }
};
} // namespace

TEST(Player, AMovieOpenedInAPaneShownOnlyForTheOpenGetsItsRendererWhenThePaneShows)
{
    // The program opens the start's movie in the player's pane, shown behind the page for the
    // call only. Nothing is drawn there: no SDL window and renderer are made for it (a software
    // renderer alone is a hundred megabytes and most of a second of a start), and the paused movie
    // is decoded only a few pictures ahead, until the pane shows.
    if (!HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    TWatchdog watchdog(120);
    TPlayerInHiddenPane hidden;
    ASSERT_TRUE(hidden.Open(MovieFile("gop25.mp4")));
    TFFMpegMoviePlayer *player = hidden.player;
    QWidget *pane = hidden.pane;
    const int &frames = hidden.frames;
    ASSERT_TRUE(player->VideoThread());
    // The first picture is handled (its report comes) and the decoder has filled the cache.
    ASSERT_TRUE(WaitFor([&] { return frames > 0 && player->Movie()->decodeThread->Resting(); }));
    Pump(200);
    EXPECT_FALSE(player->ShownForDrawing());
    EXPECT_FALSE(player->VideoThread()->HasRenderer());
    EXPECT_EQ(player->VideoThread()->Presented(), 0);
    TFFMpegDecodeThread *decoder = player->Movie()->decodeThread.get();
    EXPECT_FALSE(player->Movie()->atEOF.load());
    EXPECT_LE(decoder->PicturesDecoded(), TFFMpegDecodeThread::UnseenReadAheadSteps + 5) << "of 75";

    pane->show();
    EXPECT_TRUE(WaitFor([&] { return player->VideoThread()->HasRenderer() && player->VideoThread()->Presented() > 0; }))
        << "the paused picture is shown with the pane";
    EXPECT_TRUE(player->ShownForDrawing());
    // Seen, the paused movie fills its cache as far as it goes.
    EXPECT_TRUE(WaitFor([&] { return player->Movie()->atEOF.load() && decoder->Resting(); }));
    EXPECT_EQ(decoder->PicturesDecoded(), 75);
    // Hidden again, the player keeps its renderer for the next showing.
    pane->hide();
    Pump(200);
    EXPECT_TRUE(player->VideoThread()->HasRenderer());
    player->SetStatusCallback({});
    player->CloseMovie();
}

namespace {
// Counts the SDL windows the player makes.
std::atomic<int> windowsMade{0};
SDL_Window *CountingWindowMaker(const void *data)
{
    ++windowsMade;
    return SDL_CreateWindowFrom(data);
}
} // namespace

TEST(Player, APlayerMadeReadyWhileHiddenDrawsNothingUntilItShowsAndThenPresentsAtOnce)
{
    struct TRestore {
        ~TRestore() { TFFMpegVideoThread::WindowMaker = &SDL_CreateWindowFrom; }
    } restore;
    TFFMpegVideoThread::WindowMaker = &CountingWindowMaker;
    windowsMade = 0;
    // The program makes the player ready at idle after its start, behind the page: the SDL window
    // and renderer are made and the open movie's picture drawn, but nothing reaches the screen
    // and the paused movie still reads only a few pictures ahead until the pane shows.
    if (!HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    TWatchdog watchdog(120);
    TPlayerInHiddenPane hidden;
    ASSERT_TRUE(hidden.Open(MovieFile("gop25.mp4")));
    TFFMpegMoviePlayer *player = hidden.player;
    QWidget *pane = hidden.pane;
    const int &frames = hidden.frames;
    ASSERT_TRUE(WaitFor([&] { return frames > 0 && player->Movie()->decodeThread->Resting(); }));
    EXPECT_FALSE(player->VideoThread()->HasRenderer());

    player->PrepareDrawing();
    EXPECT_TRUE(player->PreparedForDrawing());
    ASSERT_TRUE(WaitFor([&] { return player->VideoThread()->HasRenderer(); })) << "made ready while hidden";
    // The picture is drawn ahead (its colour path is known), never presented.
    EXPECT_TRUE(WaitFor([&] { return player->VideoThread()->ColourPath() != TColourPath::none; }));
    Pump(200);
    EXPECT_EQ(player->VideoThread()->Presented(), 0);
    EXPECT_FALSE(player->ShownForDrawing());
    TFFMpegDecodeThread *decoder = player->Movie()->decodeThread.get();
    EXPECT_LE(decoder->PicturesDecoded(), TFFMpegDecodeThread::UnseenReadAheadSteps + 5) << "of 75";
    QProcess x;
    x.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(player->winId())});
    x.waitForFinished(10000);
    const QString mapState =
        QString::fromUtf8(x.readAllStandardOutput()).section(QStringLiteral("Map State: "), 1).section(u'\n', 0, 0);
    EXPECT_TRUE(mapState.startsWith(QStringLiteral("IsUn"))) << mapState.toStdString() << ": nothing on screen";
    player->PrepareDrawing(); // again: nothing more
    EXPECT_EQ(windowsMade.load(), 1);

    // The show presents the paused picture without waiting for the show to be handled for good,
    // in the SDL window made before (none is made again), and the picture is the movie's.
    const TFFMpegVideoThread *video = player->VideoThread();
    pane->show();
    EXPECT_TRUE(WaitFor([&] { return video->Presented() > 0; }));
    EXPECT_TRUE(WaitFor([&] { return player->ShownForDrawing(); }));
    EXPECT_TRUE(WaitFor([&] { return player->Movie()->atEOF.load() && decoder->Resting(); }));
    EXPECT_EQ(decoder->PicturesDecoded(), 75);
    EXPECT_EQ(windowsMade.load(), 1) << "the window made ready is kept";
    QTemporaryDir tmp;
    const QImage ref = FfmpegFrame(MovieFile("gop25.mp4"), 0, PictureArea(player->GetDimensions()).size(), tmp.path());
    ASSERT_FALSE(ref.isNull());
    double p = 0;
    WaitFor([&] {
        const QImage shot = GrabPlayer(player);
        p = shot.size() == player->GetDimensions().aSize ? Psnr(shot, ref, PictureArea(player->GetDimensions())) : 0;
        return p >= 30.0;
    });
    EXPECT_GE(p, 30.0) << "the first picture on screen";
    player->SetStatusCallback({});
    player->CloseMovie();
}

TEST(Player, MoviesOpenedInARowShowTheirFirstPictureInTheSameWindow)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    TWatchdog watchdog(300);
    // One player, movies of other sizes, colour paths and kinds one after the other (each open
    // closes the movie before), a failed open and a close among them: each shows its own first
    // picture, and the SDL window and renderer made for the first movie serve them all.
    struct Case {
        const char *name;
        QString file;
        bool soundOnly = false;
        bool closeFirst = false;
        QString scaleOptions; // how the ffmpeg tool's reference is scaled (as the matrix test does)
    };
    const QString accurate = QStringLiteral(":flags=bicubic+full_chroma_int+accurate_rnd");
    const std::vector<Case> cases = {
        {"gop25", MovieFile("gop25.mp4"), false, false, {}},
        {"h264-wide", QStringLiteral(PLENDO_FORMAT_MATRIX_DIR "/h264.mp4"), false, false, accurate},
        {"full-range-709", QStringLiteral(PLENDO_FORMAT_MATRIX_DIR "/h264-full709.mp4"), false, false, {}},
        {"sound-only", PlayerMovieFile("tone.mp3"), true, false, {}},
        {"after-a-close", MovieFile("video-only.mp4"), false, true, {}},
        {"rotated", PlayerMovieFile("rotate90.mp4"), false, false, {}},
    };
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    TPlayerRig rig(320, 240);
    TFFMpegVideoThread *thread = nullptr;
    Uint32 windowId = 0;
    SDL_Renderer *renderer = nullptr;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.closeFirst) {
            rig.player->CloseMovie();
            EXPECT_FALSE(rig.player->VideoThread());
        }
        // A movie that cannot be opened in between changes nothing of the window.
        EXPECT_ANY_THROW(rig.player->OpenMovie(MovieFile("no-index.mp4")));
        EXPECT_FALSE(rig.player->VideoThread());
        rig.log.clear();
        rig.player->OpenMovie(c.file);
        ASSERT_TRUE(rig.player->VideoThread());
        // Counted afresh for each movie.
        if (c.soundOnly)
            ASSERT_TRUE(WaitFor([&] { return rig.player->VideoThread()->Presented() > 0; }));
        else
            ASSERT_TRUE(WaitFor([&] { return rig.FrameShown(0); }));
        ASSERT_TRUE(rig.player->VideoThread()->HasRenderer());
        SDL_Window *window = rig.player->Movie()->panel;
        ASSERT_TRUE(window);
        if (!thread) {
            thread = rig.player->VideoThread();
            windowId = SDL_GetWindowID(window);
            renderer = rig.player->Movie()->renderer;
        } else {
            EXPECT_EQ(rig.player->VideoThread(), thread);
            EXPECT_EQ(SDL_GetWindowID(window), windowId) << "the SDL window was made again";
            EXPECT_EQ(rig.player->Movie()->renderer, renderer) << "the renderer was made again";
        }
        const TDoubleSize d = rig.player->GetDimensions();
        QImage shot;
        if (c.soundOnly) {
            // Black where the picture of the movie before was.
            EXPECT_TRUE(WaitFor([&] {
                shot = GrabPlayer(rig.player);
                for (int y = 0; y < shot.height(); y += 4)
                    for (int x = 0; x < shot.width(); x += 4)
                        if (qGray(shot.pixel(x, y)) > 24)
                            return false;
                return true;
            }, 30));
        } else {
            const QRect area = PictureArea(d);
            ASSERT_FALSE(area.isEmpty());
            // The software renderer takes every picture as RGB from swscale: no chroma of a GL
            // renderer's to match.
            const bool software = std::strcmp(rig.player->VideoThread()->RendererName(), "software") == 0;
            const QImage ref = FfmpegFrame(c.file, 0, area.size(), tmp.path(), software ? QString() : c.scaleOptions);
            ASSERT_FALSE(ref.isNull());
            double p = 0;
            WaitFor([&] {
                shot = GrabPlayer(rig.player);
                p = shot.size() == d.aSize ? Psnr(shot, ref, area) : 0;
                return p >= 30.0;
            }, 30);
            EXPECT_GE(p, 30.0);
        }
        // Stepped on, so that the next movie cannot pass by keeping this position.
        if (!c.soundOnly) {
            rig.player->SetCurrentFrame(20);
            ASSERT_TRUE(WaitFor([&] { return rig.FrameShown(20); }));
        }
    }
    rig.player->CloseMovie();
    EXPECT_FALSE(rig.player->VideoThread());
}

namespace {

// A renderer maker that fails while told to, as SDL does when the X server or the GL driver
// refuses a context.
std::atomic<bool> refuseRenderers{false};
SDL_Renderer *RefusingRendererMaker(SDL_Window *window, int index, uint32_t flags)
{
    if (refuseRenderers.load()) {
        SDL_SetError("refused by the test");
        return nullptr;
    }
    return SDL_CreateRenderer(window, index, flags);
}

// Renderers are refused while it lives (until refuseRenderers is cleared); SDL's own maker after.
struct TRefusedRenderers {
    TRefusedRenderers()
    {
        refuseRenderers = true;
        TFFMpegVideoThread::RendererMaker = &RefusingRendererMaker;
    }
    ~TRefusedRenderers()
    {
        refuseRenderers = false;
        TFFMpegVideoThread::RendererMaker = &SDL_CreateRenderer;
    }
};

} // namespace

TEST(Player, ARendererThatCouldNotBeMadeIsMadeLaterAndShowsThePausedPicture)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    TWatchdog watchdog(180);
    TRefusedRenderers refused;
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    TPlayerRig rig(320, 240);
    rig.player->OpenMovie(MovieFile("gop25.mp4"));
    ASSERT_TRUE(rig.player->VideoThread());
    rig.player->SetCurrentFrame(10);
    // Paused at the picture with nothing to draw it with: nothing else wakes the thread.
    ASSERT_TRUE(WaitFor([&] { return rig.FrameShown(10); }));
    EXPECT_FALSE(rig.player->VideoThread()->HasRenderer());
    EXPECT_EQ(rig.player->VideoThread()->Presented(), 0);
    refuseRenderers = false;
    ASSERT_TRUE(WaitFor([&] { return rig.player->VideoThread()->Presented() > 0; }, 30));
    EXPECT_TRUE(rig.player->VideoThread()->HasRenderer());
    EXPECT_GE(ShownPsnr(rig.player, MovieFile("gop25.mp4"), 10, tmp.path()), 30.0);
    EXPECT_EQ(rig.player->CurrentFrame(), 10);
}

// The player hidden (another item took the main screen) before its first renderer was made: making
// it must not show the player's window again over what replaced it.
TEST(Player, ARendererMadeAfterThePlayerWasHiddenLeavesItHidden)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    TWatchdog watchdog(180);
    TRefusedRenderers refused;
    TPlayerRig rig(320, 240);
    rig.player->OpenMovie(MovieFile("gop25.mp4"));
    ASSERT_TRUE(rig.player->VideoThread());
    rig.player->SetCurrentFrame(10);
    ASSERT_TRUE(WaitFor([&] { return rig.FrameShown(10); }));
    const auto mapState = [&] {
        QProcess x;
        x.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(rig.player->winId())});
        x.waitForFinished(10000);
        return QString::fromUtf8(x.readAllStandardOutput()).section(QStringLiteral("Map State: "), 1).section(u'\n', 0, 0);
    };
    ASSERT_EQ(mapState().toStdString(), "IsViewable");
    rig.player->hide();
    ASSERT_TRUE(WaitFor([&] { return mapState() == QStringLiteral("IsUnMapped"); }));
    refuseRenderers = false;
    ASSERT_TRUE(WaitFor([&] { return rig.player->VideoThread()->HasRenderer(); }, 30));
    EXPECT_EQ(mapState().toStdString(), "IsUnMapped");
    EXPECT_TRUE(rig.player->isHidden());
}

// A display without OpenGL (an X server without GLX) refuses to hand over a window made ready for
// OpenGL: the player takes it over as it is and shows the movie with the renderer that remains.
SDL_Window *NoGlxWindowMaker(const void *data)
{
    if (SDL_GetHintBoolean(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, SDL_FALSE)) {
        SDL_SetError("GLX is not supported (the test)");
        return nullptr;
    }
    return SDL_CreateWindowFrom(data);
}

TEST(Player, ADisplayWithoutOpenGLStillShowsTheMovie)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    TWatchdog watchdog(180);
    TFFMpegVideoThread::WindowMaker = &NoGlxWindowMaker;
    // Windows are made ready for OpenGL again after it only where they were before it.
    struct TRestore {
        bool glWindows = SDL_GetHintBoolean(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, SDL_FALSE);
        ~TRestore()
        {
            TFFMpegVideoThread::WindowMaker = &SDL_CreateWindowFrom;
            SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, glWindows ? "1" : "0");
        }
    } restore;
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    TPlayerRig rig(320, 240);
    rig.player->OpenMovie(MovieFile("gop25.mp4"));
    ASSERT_TRUE(rig.player->VideoThread());
    rig.player->SetCurrentFrame(10);
    ASSERT_TRUE(WaitFor([&] { return rig.player->VideoThread()->Presented() > 0; }, 60)) << "no window, no picture";
    EXPECT_GE(ShownPsnr(rig.player, MovieFile("gop25.mp4"), 10, tmp.path()), 30.0);
}

TEST(Player, KnowsTheOpenGLDriversThatRenderInSoftware)
{
    struct Case {
        const char *glRenderer;
        bool software;
    };
    const std::vector<Case> cases = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa DRI swrast", true},
        {"Software Rasterizer", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"NVIDIA GeForce GTX 1650/PCIe/SSE2", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TFFMpegVideoThread::SoftwareGLRenderer(c.glRenderer), c.software) << (c.glRenderer ? c.glRenderer : "(null)");
}

// An X server without direct rendering (Xvfb here) does OpenGL in software: the player draws with
// SDL's software renderer instead, and shows the picture as the ffmpeg tool decodes it.
TEST(Player, WhereOpenGLRendersInSoftwareTheSoftwareRendererShowsTheMovie)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    QProcess x;
    x.start(QStringLiteral("xdpyinfo"), {QStringLiteral("-queryExtensions")});
    ASSERT_TRUE(x.waitForFinished(10000));
    const QString extensions = QString::fromUtf8(x.readAllStandardOutput());
    ASSERT_TRUE(extensions.contains(QLatin1String("XKEYBOARD")));
    if (extensions.contains(QLatin1String("DRI3")) || extensions.contains(QLatin1String("DRI2")))
        GTEST_SKIP() << "this display renders directly";
    TWatchdog watchdog(180);
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    TPlayerRig rig(320, 240);
    rig.player->OpenMovie(MovieFile("gop25.mp4"));
    ASSERT_TRUE(rig.player->VideoThread());
    rig.player->SetCurrentFrame(10);
    ASSERT_TRUE(WaitFor([&] { return rig.player->VideoThread()->Presented() > 0; }, 60));
    EXPECT_TRUE(TFFMpegVideoThread::SoftwareRendering());
    EXPECT_STREQ(rig.player->VideoThread()->RendererName(), "software");
    // Known before any window: the GL driver (llvmpipe's LLVM, some 60 MiB resident) never loaded.
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_FALSE(mapped.contains("libLLVM")) << "the GL driver was loaded";
    EXPECT_FALSE(mapped.contains("swrast_dri")) << "the GL driver was loaded";
    EXPECT_GE(ShownPsnr(rig.player, MovieFile("gop25.mp4"), 10, tmp.path()), 30.0);
}

// A window closed over a paused movie (the what's-new viewer over the main screen after a
// restart) leaves nothing of itself behind: the uncovered part shows the movie's picture again.
TEST(Player, AWindowClosedOverThePausedPictureLeavesNoneOfItsPixels)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    TWatchdog watchdog(180);
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    TPlayerRig rig(320, 240);
    rig.player->OpenMovie(MovieFile("gop25.mp4"));
    ASSERT_TRUE(rig.player->VideoThread());
    rig.player->SetCurrentFrame(10);
    ASSERT_TRUE(WaitFor([&] { return rig.FrameShown(10); }));
    const TDoubleSize d = rig.player->GetDimensions();
    const QRect area = PictureArea(d);
    ASSERT_FALSE(area.isEmpty());
    const QImage ref = FfmpegFrame(MovieFile("gop25.mp4"), 10, area.size(), tmp.path());
    ASSERT_FALSE(ref.isNull());
    const auto showsTheFrame = [&] {
        const QImage shot = GrabPlayer(rig.player);
        return shot.size() == d.aSize && Psnr(shot, ref, area) >= 30.0;
    };
    ASSERT_TRUE(WaitFor(showsTheFrame, 30));

    // A frameless window of one colour over the middle of the picture, then closed.
    QWidget cover(nullptr, Qt::Window | Qt::FramelessWindowHint);
    cover.setAutoFillBackground(true);
    QPalette palette = cover.palette();
    palette.setColor(QPalette::Window, QColor(255, 0, 255));
    cover.setPalette(palette);
    const QPoint origin = rig.player->mapToGlobal(QPoint(0, 0));
    const QRect covered(origin + area.topLeft() + QPoint(area.width() / 4, area.height() / 4), area.size() / 2);
    cover.setGeometry(covered);
    cover.show();
    const QPoint middle = area.center();
    ASSERT_TRUE(WaitFor([&] { return GrabPlayer(rig.player).pixelColor(middle) == QColor(255, 0, 255); }, 30));
    const int64_t presented = rig.player->VideoThread()->Presented();
    cover.close();
    const bool redrawn = WaitFor(showsTheFrame, 30);
    QDir().mkpath(testsupport::buildDir() + QStringLiteral("/shots"));
    GrabPlayer(rig.player).save(testsupport::buildDir() + QStringLiteral("/shots/player_uncovered.png"));
    EXPECT_TRUE(redrawn) << "the closed window's pixels stay over the picture (shots/player_uncovered.png)";
    EXPECT_GT(rig.player->VideoThread()->Presented(), presented) << "the uncovered picture is drawn again";
    EXPECT_EQ(rig.player->CurrentFrame(), 10);
}

TEST(Player, ReportsMovieFramePlayAndEndInOrderOnTheGuiThread)
{
    TWatchdog watchdog(120);
    TPlayerRig rig;
    rig.player->OpenMovie(MovieFile("video-only.mp4"));
    ASSERT_TRUE(WaitFor([&] { return rig.Count(ffsFrame) >= 1; }));
    rig.player->Play(true);
    ASSERT_TRUE(WaitFor([&] { return rig.Count(ffsEOF) == 1; }));
    Pump(50);
    std::vector<TPlayerRig::Entry> seen;
    for (const auto &e : rig.log)
        if (e.status != ffsReadComplete)
            seen.push_back(e);
    ASSERT_GE(seen.size(), 6u);
    EXPECT_EQ(seen[0].status, ffsMovie);
    EXPECT_EQ(seen[1].status, ffsFrame);
    EXPECT_EQ(seen[1].frame, 0);
    EXPECT_EQ(seen[2].status, ffsPlay);
    EXPECT_TRUE(seen[2].playing);
    const size_t n = seen.size();
    EXPECT_EQ(seen[n - 2].status, ffsPlay);
    EXPECT_FALSE(seen[n - 2].playing);
    EXPECT_EQ(seen[n - 1].status, ffsEOF);
    int last = 0;
    for (size_t i = 3; i + 2 < n; ++i) {
        ASSERT_EQ(seen[i].status, ffsFrame) << i;
        EXPECT_GT(seen[i].frame, last);
        last = seen[i].frame;
    }
    EXPECT_EQ(last, rig.player->FrameCount() - 1);
    EXPECT_FALSE(rig.player->isPlaying());
    for (const auto &e : rig.log)
        EXPECT_TRUE(e.onGuiThread);
}

TEST(Player, SpeedChangeWhilePlayingResumesAtTheSamePosition)
{
    TWatchdog watchdog(120);
    TPlayerRig rig;
    rig.player->OpenMovie(MovieFile("gop25.mp4"));
    rig.player->Play(true);
    ASSERT_TRUE(WaitFor([&] { return rig.player->CurrentFrame() >= 10; }));
    const size_t mark = rig.log.size();
    const int before = rig.player->CurrentFrame();
    rig.player->SetSpeed(2.0f);
    const int after = rig.player->CurrentFrame();
    EXPECT_GE(after, before);
    EXPECT_LE(after, before + 1);
    std::vector<TPlayerRig::Entry> plays;
    for (size_t i = mark; i < rig.log.size(); ++i)
        if (rig.log[i].status == ffsPlay)
            plays.push_back(rig.log[i]);
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_FALSE(plays[0].playing);
    EXPECT_TRUE(plays[1].playing);
    // Refused speeds and the same speed change nothing.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 2.0f})
        rig.player->SetSpeed(bad);
    EXPECT_EQ(rig.player->Speed(), 2.0f);
    ASSERT_TRUE(WaitFor([&] { return rig.player->CurrentFrame() >= after + 10; }));
    int plays2 = 0;
    for (size_t i = mark; i < rig.log.size(); ++i) {
        plays2 += rig.log[i].status == ffsPlay;
        if (rig.log[i].status == ffsFrame) {
            EXPECT_GE(rig.log[i].frame, before) << "played from the start again";
        }
    }
    EXPECT_EQ(plays2, 2);
    rig.player->CloseMovie();
}

TEST(Player, PlayingStartsAtTheShownFrameWhileTheHandlerOfItsReportRuns)
{
    TWatchdog watchdog(60);
    TPlayerRig rig;
    rig.player->OpenMovie(MovieFile("gop25.mp4"));
    ASSERT_TRUE(WaitFor([&] { return rig.FrameShown(0); }));
    // Paused for longer than the movie lasts at this speed: the clock of the pause lies past the end.
    rig.player->SetSpeed(2.0f);
    Pump(1700);
    // A slow handler of the report that playing starts, while something wakes the video thread.
    rig.onStatus = [&](TFFMpegStatus s) {
        if (s == ffsPlay && rig.player->isPlaying()) {
            rig.player->RedrawMovie();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    };
    const size_t mark = rig.log.size();
    rig.player->Play(true);
    rig.onStatus = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        for (size_t i = mark; i < rig.log.size(); ++i)
            if (rig.log[i].status == ffsFrame)
                return true;
        return false;
    }));
    for (size_t i = mark; i < rig.log.size(); ++i)
        if (rig.log[i].status == ffsFrame) {
            EXPECT_LT(rig.log[i].frame, rig.player->FrameCount() / 2) << "played from where the clock of the pause was";
            break;
        }
    rig.player->CloseMovie();
}

TEST(Player, SeekingWhilePausedShowsEachRequestedFrameOnce)
{
    TWatchdog watchdog(120);
    TPlayerRig rig;
    rig.player->OpenMovie(MovieFile("gop250.mp4"));
    ASSERT_TRUE(WaitFor([&] { return rig.FrameShown(0); }));
    for (int f : {200, 7, 263, 7}) {
        SCOPED_TRACE(f);
        const size_t mark = rig.log.size();
        rig.player->SetCurrentFrame(f);
        EXPECT_EQ(rig.player->CurrentFrame(), f);
        ASSERT_TRUE(WaitFor([&] {
            for (size_t i = mark; i < rig.log.size(); ++i)
                if (rig.log[i].status == ffsFrame && rig.log[i].frame == f)
                    return true;
            return false;
        }));
    }
    // The frame already shown again: redrawn, not reported again.
    const int64_t presented = rig.player->VideoThread()->Presented();
    const int frames = rig.Count(ffsFrame);
    rig.player->SetCurrentFrame(7);
    ASSERT_TRUE(WaitFor([&] { return rig.player->VideoThread()->Presented() > presented || !HaveDisplay(); }));
    Pump(100);
    EXPECT_EQ(rig.Count(ffsFrame), frames);
    // Out of range: the nearest frame of the movie.
    rig.player->SetCurrentFrame(-5);
    EXPECT_EQ(rig.player->CurrentFrame(), 0);
    rig.player->SetCurrentFrame(100000);
    EXPECT_EQ(rig.player->CurrentFrame(), rig.player->FrameCount() - 1);
}

TEST(Player, PropertiesOfAClosedAndAnOpenPlayer)
{
    TPlayerRig rig;
    TFFMpegMoviePlayer *p = rig.player;
    EXPECT_EQ(p->FrameCount(), 0);
    EXPECT_EQ(p->Duration(), 0);
    EXPECT_EQ(p->FrameRate(), 0.0f);
    EXPECT_EQ(p->CurrentFrame(), 0);
    try {
        p->OpenMovie(static_cast<TStream *>(nullptr), QStringLiteral("lost.mp4"));
        ADD_FAILURE() << "no exception";
    } catch (const EStreamError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("FFmpeg.OpenMovie: file not found: lost.mp4"));
    }
    EXPECT_TRUE(p->MovieFile().isEmpty());
    EXPECT_ANY_THROW(p->OpenMovie(MovieFile("no-index.mp4")));
    EXPECT_FALSE(p->VideoThread());

    p->OpenMovie(new TFileStream(MovieFile("gop25.mp4"), TFileMode::fmOpenRead), QString());
    EXPECT_EQ(p->MovieFile(), QStringLiteral("stream://unknown"));
    EXPECT_EQ(p->FrameCount(), 75);
    EXPECT_FLOAT_EQ(p->FrameRate(), 25.0f);
    EXPECT_EQ(p->CodedSize(), QSize(160, 120));
    EXPECT_TRUE(p->SupportLibraryInfo().contains(QStringLiteral("\r\nSDL2:    2.")));
    p->SetMaxCache(100 * 1000 + 99);
    EXPECT_EQ(p->Movie()->AudioCacheLimit(), 8 * 1000);
    EXPECT_EQ(p->Movie()->PictureCacheLimit(), 92 * 1000);
    EXPECT_EQ(p->MaxCache(), 100 * 1000);
    p->CloseMovie();
    EXPECT_EQ(p->FrameCount(), 0);
    EXPECT_TRUE(p->MovieFile().isEmpty());
}

TEST(Player, PictureFitsTheWindowWithEvenSides)
{
    struct Case {
        QSize window;
        int w, h, sarNum, sarDen;
        bool scaled;
        QSize shown;
    };
    const std::vector<Case> cases = {
        {{400, 240}, 160, 120, 1, 1, false, {320, 240}}, // wider window: full height
        {{320, 400}, 160, 120, 1, 1, false, {320, 240}}, // narrower window: full width
        {{301, 301}, 160, 120, 0, 1, false, {300, 224}}, // no sample aspect: coded ratio; even sides
        {{301, 401}, 120, 160, 0, 1, false, {300, 400}},
        {{480, 270}, 720, 576, 64, 45, false, {480, 270}}, // anamorphic 16:9
        {{301, 301}, 160, 120, 1, 1, true, {300, 224}},   // scaled textures: multiples of 4
        {{300, 200}, 160, 120, -1, 0, false, {266, 200}}, // a broken aspect counts as absent
    };
    for (const Case &c : cases) {
        const TDoubleSize d = FitPicture(c.window, c.w, c.h, c.sarNum, c.sarDen, c.scaled);
        EXPECT_EQ(d.aSize, c.window);
        EXPECT_EQ(d.bSize, c.shown) << c.window.width() << "x" << c.window.height();
    }
}

TEST(Player, FrameRateFallsBackWhenTheAverageIsUndefined)
{
    EXPECT_DOUBLE_EQ(StreamFrameRate(30000, 1001, 60, 1), 30000.0 / 1001);
    EXPECT_DOUBLE_EQ(StreamFrameRate(0, 0, 25, 1), 25.0);
    EXPECT_DOUBLE_EQ(StreamFrameRate(25, 0, 0, 0), 0.0);
}

TEST(Player, OpenAndCloseFromTheStatusHandlerAreDeferred)
{
    TWatchdog watchdog(120);
    TPlayerRig rig;
    int frames = 0;
    rig.onStatus = [&](TFFMpegStatus s) {
        if (s == ffsFrame && ++frames == 5)
            rig.player->CloseMovie(); // the video thread waits in this very report
    };
    rig.player->OpenMovie(MovieFile("gop25.mp4"));
    rig.player->Play(true);
    ASSERT_TRUE(WaitFor([&] { return !rig.player->VideoThread(); }));
    EXPECT_TRUE(rig.player->MovieFile().isEmpty());
    EXPECT_EQ(rig.player->FrameCount(), 0);

    // Playing again from the end: the handler opens the next movie.
    int opened = 0;
    rig.log.clear();
    rig.onStatus = [&](TFFMpegStatus s) {
        if (s == ffsEOF && opened++ == 0)
            rig.player->OpenMovie(MovieFile("video-only.mp4"));
    };
    rig.player->OpenMovie(MovieFile("video-only.mp4"));
    rig.player->SetCurrentFrame(45);
    ASSERT_TRUE(WaitFor([&] { return rig.FrameShown(45); }));
    rig.player->Play(true);
    ASSERT_TRUE(WaitFor([&] { return rig.Count(ffsMovie) == 2 && rig.FrameShown(0); }));
    EXPECT_TRUE(rig.player->VideoThread());
    EXPECT_EQ(rig.player->MovieFile(), MovieFile("video-only.mp4"));
}

TEST(Player, ClosingWhileAWorkerWaitsInAReportReturns)
{
    TWatchdog watchdog(60);
    TPlayerRig rig;
    // The handler answers the report that reaches it during the close by opening a movie (as
    // a handler that plays the next movie at the end would): the close asked for later wins.
    bool closing = false;
    int reactions = 0;
    rig.onStatus = [&](TFFMpegStatus) {
        if (closing && reactions++ == 0)
            rig.player->OpenMovie(MovieFile("video-only.mp4"));
    };
    rig.player->OpenMovie(MovieFile("gop25.mp4"));
    rig.player->Play(true);
    // The decode thread's report of the end is made first: only the video thread reports then.
    ASSERT_TRUE(WaitFor([&] { return rig.Count(ffsFrame) >= 3 && rig.Count(ffsReadComplete) >= 1; }));
    // The GUI thread does not look at its queue: the video thread blocks in its next report.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const size_t before = rig.log.size();
    closing = true;
    rig.player->CloseMovie();
    closing = false;
    EXPECT_FALSE(rig.player->VideoThread());
    EXPECT_GT(rig.log.size(), before) << "the waiting report is delivered while closing";
    // More than one thread may be waiting in a report (the video and the decode thread); each is
    // delivered, and the handler opened a movie at the first.
    EXPECT_GE(reactions, 1);
    Pump(200);
    EXPECT_FALSE(rig.player->VideoThread()) << "a report of the closed movie reopened the player";
    EXPECT_TRUE(rig.player->MovieFile().isEmpty());
}

TEST(Player, TerminateSignalStillEndsTheProgram)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "player_demo needs an X display";
    // SDL would turn SIGTERM into a quit event that nobody reads.
    QProcess demo;
    demo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    demo.start(QStringLiteral(PLENDO_PLAYER_DEMO), {MovieFile("gop250.mp4"), QStringLiteral("--until-end")});
    ASSERT_TRUE(demo.waitForStarted(10000));
    ASSERT_TRUE(demo.waitForReadyRead(30000)); // "ffsMovie": the player exists and SDL is up
    EXPECT_TRUE(demo.readAll().contains("ffsMovie"));
    demo.terminate();
    ASSERT_TRUE(demo.waitForFinished(5000)) << "SIGTERM was swallowed";
    EXPECT_EQ(demo.exitStatus(), QProcess::CrashExit);
}

TEST(Player, PlayingBehindTheClockShowsTheNewestPicturesLateAndNeverSeeksBack)
{
    // 10,000 pictures a second: no machine decodes them in time, so the clock is always ahead of
    // the decoder. The video thread shows the newest picture decoded since the last one shown
    // (each late) instead of waiting for the clock's, and the decoder reads on from its one key
    // frame instead of seeking back to it for every position the clock asks for.
    if (!HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    TWatchdog watchdog(120);
    // Before the rig: the probe may still be called while the rig closes the movie.
    std::mutex lock;
    std::vector<int64_t> shown;
    TPlayerRig rig;
    rig.player->PresentProbe = [&](const TPresentStamp &s) {
        std::lock_guard g(lock);
        if (s.playing)
            shown.push_back(s.pts);
    };
    rig.player->OpenMovie(MovieFile("many-pictures.mp4"));
    ASSERT_TRUE(WaitFor([&] { return rig.Count(ffsFrame) >= 1; }));
    const TFFMpegDecodeThread *dt = rig.player->Movie()->decodeThread.get();
    ASSERT_TRUE(dt);
    const int64_t seeks = dt->SeekCount();
    rig.player->Play(true);
    ASSERT_TRUE(WaitFor([&] { return rig.Count(ffsEOF) == 1; }));
    EXPECT_EQ(dt->SeekCount(), seeks);
    std::lock_guard g(lock);
    EXPECT_GE(shown.size(), 5u);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
}

// SDL's video side is not started with the player (the window comes up without waiting for it):
// the first movie or a request to keep the screen saver off starts it.
TEST(PlayerSdlVideo, StartsWithTheFirstRequestThatNeedsIt)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
        GTEST_SKIP() << "an earlier test of this process started SDL's video side";
    TPlayerRig rig;
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_TRUE(rig.player->ScreenSaverEnabled());
    rig.player->SetScreenSaverEnabled(true);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the screen saver is on without SDL";
    rig.player->SetScreenSaverEnabled(false);
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_FALSE(rig.player->ScreenSaverEnabled());
    rig.player->SetScreenSaverEnabled(true);
    EXPECT_TRUE(rig.player->ScreenSaverEnabled());
}
