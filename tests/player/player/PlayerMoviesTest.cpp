// The movies users actually have: variable frame rate (a gap), files with a cut, pictures
// rotated by the display matrix, sound only, and playing again at the end, all through the
// player control under X11.
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

extern "C" {
#include <libavformat/avformat.h>
}

#include "FFMPegAudioThread.h"
#include "FFMPegDecodeThread.h"
#include "FFMPegMoviePlayer.h"
#include "FFMPegVideoThread.h"
#include "PlayerTestSupport.h"
#include "TestSupport.h"

namespace {

// The start times of a movie's pictures in display order, in seconds, as ffprobe decodes them.
std::vector<double> PictureTimes(const QString &file)
{
    QString out;
    testsupport::runProgram(QStringLiteral("ffprobe"),
                            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                             QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("frame=pts_time"),
                             QStringLiteral("-of"), QStringLiteral("csv=p=0"), file},
                            &out);
    std::vector<double> times;
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const double t = line.section(QLatin1Char(','), 0, 0).trimmed().toDouble(&ok);
        if (ok)
            times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    return times;
}

// The picture ffmpeg gives for -ss t.
QImage FfmpegAt(const QString &file, double t, QSize size, const QString &folder, const QString &extra = {})
{
    const QString out = folder + QStringLiteral("/at-%1%2.png").arg(t, 0, 'f', 4).arg(extra.isEmpty() ? "" : "-x");
    return FfmpegPicture(file, {QStringLiteral("-ss"), QString::number(t, 'f', 4)}, {}, size, out, extra);
}

double Seconds(TFFMpegMoviePlayer *p, int64_t ts)
{
    const AVRational tb = p->Movie()->videoStream->time_base;
    return double(ts) * tb.num / tb.den;
}

// Over two seconds of pause: no report and no picture decoded (counted, not timed).
void ExpectQuietWhilePaused(TPlayerRig &rig)
{
    const TFFMpegDecodeThread *dt = rig.player->Movie()->decodeThread.get();
    ASSERT_TRUE(dt);
    // The decode thread settles first (it may still fill its cache ahead).
    ASSERT_TRUE(WaitFor([&] { return dt->Resting(); }));
    const size_t reports = rig.log.size();
    const int64_t pictures = dt->PicturesDecoded();
    const int64_t seeks = dt->SeekCount();
    Pump(2000);
    EXPECT_EQ(rig.log.size(), reports) << "status reports while paused";
    for (size_t i = reports; i < rig.log.size(); ++i)
        std::printf("report while paused: %d frame %d\n", int(rig.log[i].status), rig.log[i].frame);
    EXPECT_EQ(dt->PicturesDecoded(), pictures) << "decoding while paused";
    EXPECT_EQ(dt->SeekCount(), seeks);
    EXPECT_FALSE(rig.player->isPlaying());
}

enum class Check { Shown, Answered, Stepping, SoundOnly, RestartAtEnd };

} // namespace

TEST(PlayerMovies, VariableRateCutRotatedSoundOnlyAndRestart)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    TWatchdog watchdog(600);
    struct Case {
        const char *name;
        QString file;
        Check check;
        std::vector<int> frames;
        bool portrait = false;
        TFFMpegFlipMode flip = 0; // the user's flip, after the turn
    };
    const std::vector<Case> cases = {
        // Frame n is picture n: 50 is the last before the half-second gap, 51 the first after it.
        {"vfr-before-gap", PlayerMovieFile("vfr-gap.mp4"), Check::Shown, {50}},
        {"vfr-after-gap", PlayerMovieFile("vfr-gap.mp4"), Check::Shown, {51}},
        {"vfr-last", PlayerMovieFile("vfr-gap.mp4"), Check::Shown, {99}},
        // 64 KiB cut out of the middle: every number across the cut is answered once (Matroska's
        // reading ends at the cut: the numbers past it show the last picture before it).
        {"cut-mkv", PlayerMovieFile("cut.mkv"), Check::Answered, {60, 66, 72, 78, 84, 90, 149}},
        {"cut-mp4", PlayerMovieFile("cut.mp4"), Check::Answered, {60, 66, 72, 78, 84, 90, 149}},
        {"rotate90", PlayerMovieFile("rotate90.mp4"), Check::Shown, {10}, true},
        {"rotate180", PlayerMovieFile("rotate180.mp4"), Check::Shown, {10}},
        {"rotate90-flipped", PlayerMovieFile("rotate90.mp4"), Check::Shown, {10}, true, flipHorizontally},
        {"vfr-stepping", PlayerMovieFile("vfr-gap.mp4"), Check::Stepping, {}},
        {"sound-only-mp3", PlayerMovieFile("tone.mp3"), Check::SoundOnly, {}},
        {"sound-only-m4a", MovieFile("audio-only.m4a"), Check::SoundOnly, {}},
        {"restart-at-end", MovieFile("video-only.mp4"), Check::RestartAtEnd, {}},
    };
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString shots = testsupport::buildDir() + QStringLiteral("/shots");
    QDir().mkpath(shots);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TPlayerRig rig(320, 240);
        switch (c.check) {
        case Check::Shown:
        case Check::Answered: {
            rig.player->SetFlipMode(c.flip);
            rig.player->OpenMovie(c.file);
            ASSERT_TRUE(rig.player->VideoThread());
            const std::vector<double> times = PictureTimes(c.file);
            ASSERT_FALSE(times.empty());
            for (int frame : c.frames) {
                SCOPED_TRACE(frame);
                const size_t mark = rig.log.size();
                rig.player->SetCurrentFrame(frame);
                // Asked before the pictures are counted, the frame is asked again by its number
                // once they are. A number past the pictures there are (a file cut short) is the
                // last of them.
                const auto shown = [&] { return std::min<int>(frame, int(rig.player->FrameCount()) - 1); };
                ASSERT_TRUE(WaitFor([&] {
                    if (!rig.player->FramesSettled())
                        return false;
                    const TFFMpegMovie *m = rig.player->Movie();
                    const int64_t ts = m->FrameTS(shown());
                    // The frame shown already (the last one, asked for again) is not reported again.
                    const size_t from = m->requestTS.load() == NoTime && m->currentTS.load() == ts ? 0 : mark;
                    for (size_t i = from; i < rig.log.size(); ++i) {
                        if (rig.log[i].status == ffsFrame && rig.log[i].ts == ts)
                            return true;
                    }
                    return false;
                }));
                EXPECT_EQ(rig.player->CurrentFrame(), shown());
            }
            ExpectQuietWhilePaused(rig);
            if (c.check == Check::Answered)
                break;
            // The picture that covers the frame's time: the last one starting at or before it
            // (ffmpeg -ss gives the first one at or after its time, so it is asked for that
            // picture's own start).
            const double t = Seconds(rig.player, rig.player->Movie()->FrameTS(c.frames.back()));
            const auto it = std::upper_bound(times.begin(), times.end(), t + 1e-6);
            ASSERT_NE(it, times.begin());
            const double start = *(it - 1);
            Pump(200);
            const QImage shot = GrabPlayer(rig.player);
            shot.save(shots + QStringLiteral("/movies-%1.png").arg(QLatin1String(c.name)));
            const TDoubleSize d = rig.player->GetDimensions();
            const QRect area = PictureArea(d);
            ASSERT_FALSE(area.isEmpty());
            if (c.portrait) {
                EXPECT_GT(area.height(), area.width()) << "a portrait shot shows upright";
            }
            const QString flip = c.flip ? QStringLiteral(",hflip") : QString();
            const QImage ref = FfmpegAt(c.file, std::max(0.0, start - 0.0005), area.size(), tmp.path(), flip);
            ASSERT_FALSE(ref.isNull());
            const double p = Psnr(shot, ref, area);
            std::printf("%s: frame %d at %.3f s shows the picture of %.3f s: %.1f dB\n", c.name, c.frames.back(), t,
                        start, p);
            EXPECT_GE(p, 30.0);
            if (it != times.end()) {
                // Not the picture after it.
                const QImage after = FfmpegAt(c.file, *it - 0.0005, area.size(), tmp.path(), flip);
                ASSERT_FALSE(after.isNull());
                EXPECT_GT(p, Psnr(shot, after, area) + 5.0);
            }
            break;
        }
        case Check::Stepping: {
            rig.player->OpenMovie(c.file);
            const std::vector<double> times = PictureTimes(c.file);
            ASSERT_EQ(times.size(), 100u);
            ASSERT_TRUE(WaitFor([&] { return rig.FrameShown(0) && rig.player->FramesSettled(); }));
            EXPECT_EQ(rig.player->FrameCount(), 100);
            // Stepping forward reaches every picture, each once, in order.
            std::vector<double> shown{Seconds(rig.player, rig.player->Movie()->lastPresentedPTS.load())};
            for (int i = 0; i < 200 && shown.size() < times.size(); ++i) {
                const size_t mark = rig.log.size();
                rig.player->StepFrame(1);
                // The step's own report (the decode thread reports too, the end it read).
                ASSERT_TRUE(WaitFor([&] {
                    for (size_t k = mark; k < rig.log.size(); ++k)
                        if (rig.log[k].status == ffsFrame)
                            return true;
                    return false;
                })) << "step " << i;
                ASSERT_TRUE(WaitFor([&] { return rig.player->Movie()->lastPresentedPTS.load() != NoTime; }));
                shown.push_back(Seconds(rig.player, rig.player->Movie()->lastPresentedPTS.load()));
            }
            ASSERT_EQ(shown.size(), times.size());
            for (size_t i = 0; i < times.size(); ++i)
                EXPECT_NEAR(shown[i], times[i], 0.001) << "picture " << i;
            // At the last picture stepping on stays there; stepping back goes back by one.
            const size_t mark = rig.log.size();
            rig.player->StepFrame(1);
            Pump(300);
            for (size_t k = mark; k < rig.log.size(); ++k)
                EXPECT_NE(rig.log[k].status, ffsFrame) << "a step past the last picture";
            for (int back = 2; back <= 60; ++back) {
                const size_t m = rig.log.size();
                rig.player->StepFrame(-1);
                ASSERT_TRUE(WaitFor([&] { return rig.log.size() > m; }));
                ASSERT_TRUE(WaitFor([&] {
                    return Seconds(rig.player, rig.player->Movie()->lastPresentedPTS.load()) <
                           times[times.size() - back + 1] - 0.0005;
                }));
                EXPECT_NEAR(Seconds(rig.player, rig.player->Movie()->lastPresentedPTS.load()),
                            times[times.size() - back], 0.001);
            }
            // Playing shows every picture at its own time (none skipped between the reports).
            std::set<int64_t> played;
            rig.player->PresentProbe = nullptr;
            rig.player->SetCurrentFrame(0);
            ASSERT_TRUE(WaitFor([&] { return rig.player->Movie()->lastPresentedPTS.load() == 0; }));
            const size_t from = rig.log.size();
            rig.player->Play(true);
            ASSERT_TRUE(WaitFor([&] { return rig.Count(ffsEOF) == 1; }));
            int frames = 0;
            for (size_t i = from; i < rig.log.size(); ++i)
                frames += rig.log[i].status == ffsFrame;
            // Under load a late picture may be passed over; most are shown.
            std::printf("played: %d of %zu pictures reported\n", frames, times.size());
            EXPECT_GE(frames, 90);
            break;
        }
        case Check::SoundOnly: {
            // After a movie: its picture must not stay on screen.
            rig.player->OpenMovie(MovieFile("gop25.mp4"));
            rig.player->SetCurrentFrame(10);
            ASSERT_TRUE(WaitFor([&] { return rig.FrameShown(10); }));
            Pump(200);
            rig.log.clear();
            rig.player->OpenMovie(c.file);
            ASSERT_TRUE(rig.player->VideoThread());
            ASSERT_TRUE(WaitFor([&] { return rig.player->VideoThread()->Presented() > 0; }));
            const AVStream *st = rig.player->Movie()->audioStream;
            ASSERT_TRUE(st);
            const double duration =
                double(rig.player->Movie()->Duration()) * st->time_base.num / st->time_base.den;
            ASSERT_GT(duration, 1.5);
            QElapsedTimer timer;
            timer.start();
            rig.player->Play(true);
            ASSERT_TRUE(WaitFor([&] { return rig.Count(ffsEOF) == 1; }));
            const double took = timer.elapsed() / 1000.0;
            std::printf("%s: %.2f s of sound, ffsEOF after %.2f s\n", c.name, duration, took);
            EXPECT_GE(took, duration - 0.1);
            EXPECT_LE(took, duration + 1.0);
            EXPECT_EQ(rig.Count(ffsSeekError), 0);
            EXPECT_GE(rig.Count(ffsPlay), 2);
            EXPECT_FALSE(rig.player->isPlaying());
            EXPECT_GT(rig.player->AudioThread()->PacketsDecoded(), 0);
            Pump(200);
            const QImage shot = GrabPlayer(rig.player);
            shot.save(shots + QStringLiteral("/movies-%1-after-a-movie.png").arg(QLatin1String(c.name)));
            int lit = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    lit += shot.pixel(x, y) != qRgb(0, 0, 0);
            EXPECT_EQ(lit, 0) << "the picture area is black";
            break;
        }
        case Check::RestartAtEnd: {
            rig.player->OpenMovie(c.file);
            const int last = static_cast<int>(rig.player->FrameCount()) - 1;
            rig.player->SetCurrentFrame(last);
            ASSERT_TRUE(WaitFor([&] { return rig.FrameShown(last); }));
            // Play pressed again at once at the end, 50 times: each reaches the end again.
            int restarts = 0;
            rig.onStatus = [&](TFFMpegStatus s) {
                if (s == ffsEOF && restarts < 50) {
                    ++restarts;
                    rig.player->Play(true);
                }
            };
            rig.player->Play(true);
            ASSERT_TRUE(WaitFor([&] { return rig.Count(ffsEOF) == 51; }, 120)) << rig.Count(ffsEOF) << " ends";
            rig.onStatus = nullptr;
            EXPECT_FALSE(rig.player->isPlaying());
            EXPECT_EQ(rig.player->CurrentFrame(), last);
            break;
        }
        }
        rig.player->CloseMovie();
    }
}
