// Jumps and steps through the player control under X11, in the movies users bring
// (../JumpMovies.h): what the screen shows after each is the picture of its frame as FFmpeg
// decodes it, every time it is asked.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "../JumpMovies.h"
#include "FFMPegMoviePlayer.h"
#include "FFMPegVideoThread.h"
#include "PlayerTestSupport.h"
#include "TestSupport.h"

namespace {

constexpr int Width = 160, Height = 96;

// Every picture of the movie as the ffmpeg tool decodes it, in display order, in RGB.
std::vector<QImage> FfmpegPictures(const QString &file)
{
    const QString raw = file + QStringLiteral(".rgb");
    if (!QFile::exists(raw)) {
        const QString part = raw + QStringLiteral(".%1").arg(QCoreApplication::applicationPid());
        if (testsupport::runProgram(QStringLiteral("ffmpeg"),
                                    {"-nostdin", "-v", "error", "-y", "-i", file, "-fps_mode", "passthrough", "-f",
                                     "rawvideo", "-pix_fmt", "rgb24", part}) != 0 ||
            !QFile::rename(part, raw))
            QFile::remove(part);
    }
    const QByteArray bytes = testsupport::readFile(raw);
    std::vector<QImage> pictures;
    const int size = Width * Height * 3;
    for (int at = 0; at + size <= bytes.size(); at += size)
        pictures.push_back(QImage(reinterpret_cast<const uchar *>(bytes.constData() + at), Width, Height, Width * 3,
                                  QImage::Format_RGB888)
                               .convertToFormat(QImage::Format_RGB32));
    return pictures;
}

// Asks for frame f as the frame slider does, waits until the player has presented the picture it
// counts as frame f, and checks what the screen shows against FFmpeg's picture f and its
// neighbours.
void ShowAndCheck(TPlayerRig &rig, int f, const std::vector<QImage> &pictures, int &checks)
{
    SCOPED_TRACE(testing::Message() << "frame " << f);
    TFFMpegMovie *m = rig.player->Movie();
    rig.player->SetCurrentFrame(f);
    const bool presented = WaitFor(
        [&] {
            return rig.player->FramesSettled() && m->requestTS.load() == NoTime &&
                   m->lastPresentedPTS.load() == m->FrameTS(f);
        },
        20);
    EXPECT_TRUE(presented) << "presented " << m->lastPresentedPTS.load() << ", frame " << f << " starts at "
                           << m->FrameTS(f);
    EXPECT_EQ(rig.player->CurrentFrame(), f) << "counted " << m->FramesCounted() << " of " << rig.player->FrameCount()
                                             << ", presented " << m->lastPresentedPTS.load() << ", frame " << f
                                             << " starts at " << m->FrameTS(f) << ", current " << m->currentTS.load();
    const QRect area(0, 0, Width, Height);
    ASSERT_EQ(PictureArea(rig.player->GetDimensions()), area);
    // The presented picture reaches the X server's screen shortly after the swap.
    QImage shot;
    double p = 0;
    WaitFor(
        [&] {
            shot = GrabPlayer(rig.player);
            p = shot.size() == area.size() ? Psnr(shot, pictures[size_t(f)], area) : 0;
            return p >= 30;
        },
        5);
    EXPECT_GE(p, 30.0) << "the screen does not show FFmpeg's picture " << f;
    if (p < 30)
        shot.save(testsupport::buildDir() + QStringLiteral("/shots/jump-%1.png").arg(f));
    for (int n : {f - 1, f + 1})
        if (n >= 0 && n < int(pictures.size())) {
            EXPECT_GT(p, Psnr(shot, pictures[size_t(n)], area) + 5.0) << "closer to picture " << n;
        }
    ++checks;
}

} // namespace

// Each movie opened three times; each time the targets are jumped to, forward and back. The first
// time the frame slider then steps forward and back twice from each (the next picture, the one
// jumped to again, the one before it). A picture that is wrong only now and then (a race) shows as
// a failure of one of the tries.
TEST(PlayerJumps, EachJumpAndStepShowsItsFrameAsFfmpegDecodesIt)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    TWatchdog watchdog(1500);
    int checks = 0;
    for (const TJumpMovie &movie : JumpMovies()) {
        SCOPED_TRACE(movie.name.toStdString());
        ASSERT_FALSE(movie.file.isEmpty()) << "the ffmpeg tool could not make it";
        const std::vector<QImage> pictures = FfmpegPictures(movie.file);
        ASSERT_GT(pictures.size(), 40u);
        const int count = int(pictures.size());
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            TPlayerRig rig(Width, Height);
            rig.player->OpenMovie(movie.file);
            ASSERT_TRUE(rig.player->VideoThread());
            for (int f : JumpTargets(count, movie.gop)) {
                ShowAndCheck(rig, f, pictures, checks);
                if (HasFatalFailure())
                    return;
                EXPECT_EQ(rig.player->FrameCount(), count);
                if (round > 0)
                    continue;
                // The frame slider's steps: one frame number on, back, and back again.
                for (int step : {1, -1, -1}) {
                    const int next = rig.player->CurrentFrame() + step;
                    if (next >= 0 && next < count)
                        ShowAndCheck(rig, next, pictures, checks);
                }
            }
            rig.player->CloseMovie();
        }
    }
    std::printf("%d pictures checked on screen\n", checks);
}
