// Jumps in the movies users bring (../JumpMovies.h): frame numbers count the pictures in display
// order, and a jump caches the picture that shows at its time, exactly as FFmpeg decodes it.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "../JumpMovies.h"
#include "FFMPegDecodeThread.h"
#include "FFMPegMovie.h"
#include "MovieTestSupport.h"
#include "Stream.h"

// For each movie, on one thread and on frame threads, with the pictures' times read and without
// them (frame numbers on the grid, as before the reading is done): each jump, to a picture's start
// and to a time between two pictures (in a gap: the picture before it), caches the picture that
// shows there, decoded with all its references (its digest is FFmpeg's), every time it is asked.
// A cache of 30 pictures makes every round of jumps seek again.
TEST(Jumps, EachJumpCachesThePictureShownAtItsTimeAsFfmpegDecodesIt)
{
    struct Variant {
        const char *name;
        int threads;
        bool counted;
    };
    const Variant variants[] = {{"one thread", 1, true}, {"frame threads", 4, true}, {"not counted", 1, false}};
    QTemporaryDir dir;
    for (const TJumpMovie &movie : JumpMovies()) {
        SCOPED_TRACE(movie.name.toStdString());
        ASSERT_FALSE(movie.file.isEmpty()) << "the ffmpeg tool could not make it";
        const auto reference = ReferenceDecode(movie.file);
        ASSERT_GT(reference.size(), 40u);
        for (const Variant &v : variants) {
            SCOPED_TRACE(v.name);
            TFFMpegMovie m;
            // 60 % of 1,125 kB: 30 pictures of 160x96 (23,040 bytes each).
            ASSERT_TRUE(LimitCacheMemory(m, dir, 1125));
            m.videoDecoderThreads = v.threads;
            m.seekDecoderFrom = 4; // the seek decoder's frame threads for the way past 4 pictures
            m.countPictures = v.counted;
            m.OpenMovie(movie.file);
            const int64_t origin = m.videoOrigin;
            // The reference's pictures from the movie's origin.
            std::vector<int64_t> starts;
            for (const auto &p : reference)
                starts.push_back(p.first - origin);
            // The times asked: each target's start, and the middle of the time it shows (for the
            // last picture, a little after its start).
            std::vector<int64_t> times;
            for (int f : JumpTargets(int(reference.size()), movie.gop)) {
                times.push_back(starts[size_t(f)]);
                const int64_t next = size_t(f + 1) < starts.size() ? starts[size_t(f + 1)] : starts[size_t(f)] + 2;
                times.push_back((starts[size_t(f)] + next) / 2);
            }
            if (movie.variableRate) {
                // In the longest gap between two pictures: the one before it shows there.
                size_t widest = 0;
                for (size_t k = 1; k + 1 < starts.size(); ++k)
                    if (starts[k + 1] - starts[k] > starts[widest + 1] - starts[widest])
                        widest = k;
                times.push_back(starts[widest] + (starts[widest + 1] - starts[widest]) * 3 / 4);
            }
            // The first round right after the open, while the decoder fills its cache from the
            // start; the second once it rests.
            for (int round = 0; round < 2; ++round) {
                if (round == 1) {
                    ASSERT_TRUE(WaitFor([&] { return m.FramesSettled() && m.decodeThread->Resting(); }));
                }
                for (int64_t t : times) {
                    SCOPED_TRACE(testing::Message() << "round " << round << ", time " << t);
                    const size_t expected = size_t(std::upper_bound(starts.begin(), starts.end(), t) - starts.begin()) - 1;
                    ASSERT_TRUE(AskForPicture(m, t));
                    // Never taken for a time the movie has no picture for (the video thread would
                    // show the nearest cached one instead).
                    EXPECT_NE(m.unreachableTS.load(), t);
                    std::lock_guard lock(m.PictureMutex);
                    const AVFrame *f = m.PictureDict->GetItem(t);
                    ASSERT_NE(f, nullptr);
                    EXPECT_EQ(f->pts, starts[expected]) << "picture " << expected << " shows at this time";
                    EXPECT_EQ(PictureDigest(f), reference[expected].second)
                        << "picture " << expected << " is not FFmpeg's";
                }
            }
            ASSERT_EQ(m.FramesCounted(), v.counted);
            if (v.counted) {
                // Frame n is the n-th picture, at its own time.
                ASSERT_EQ(m.FrameCount(), int64_t(reference.size()));
                for (size_t k = 0; k < starts.size(); ++k) {
                    ASSERT_EQ(m.FrameTS(int64_t(k)), starts[k]) << "frame " << k;
                    ASSERT_EQ(m.FrameAt(starts[k]), int64_t(k));
                    if (k + 1 < starts.size() && starts[k + 1] > starts[k] + 1) {
                        ASSERT_EQ(m.FrameAt(starts[k + 1] - 1), int64_t(k));
                    }
                }
            }
        }
    }
}

// The pictures' times are read from every kind of input the movie opens: a file by name, a file
// stream (read at positions of its own beside the decode thread) and a stream that must be read
// by one thread at a time (a memory stream, read under the movie's lock); a raw H.264 stream has
// no times, and its frame numbers stay on the grid.
TEST(Jumps, PicturesAreCountedFromEveryKindOfInput)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TJumpMovie &movie : JumpMovies()) {
        if (movie.name != QLatin1String("gap.mkv") && movie.name != QLatin1String("phone.mp4"))
            continue;
        SCOPED_TRACE(movie.name.toStdString());
        const auto reference = ReferenceDecode(movie.file);
        ASSERT_FALSE(reference.empty());
        for (int how = 0; how < 3; ++how) {
            SCOPED_TRACE(how);
            TFFMpegMovie m;
            if (how == 0)
                m.OpenMovie(movie.file);
            else if (how == 1)
                m.OpenMovie(new TFileStream(movie.file, TFileMode::fmOpenRead), movie.name);
            else
                m.OpenMovie(new TMemoryStream(testsupport::readFile(movie.file)), movie.name);
            ASSERT_TRUE(WaitFor([&] { return m.FramesSettled(); }));
            ASSERT_TRUE(m.FramesCounted());
            ASSERT_EQ(m.FrameCount(), int64_t(reference.size()));
            for (size_t k = 0; k < reference.size(); ++k)
                ASSERT_EQ(m.FrameTS(int64_t(k)), reference[k].first - m.videoOrigin) << "frame " << k;
            // The decode thread read the same stream meanwhile: every picture came.
            ASSERT_TRUE(WaitFor([&] { return RestingAtEnd(m); }));
            std::lock_guard lock(m.PictureMutex);
            EXPECT_EQ(m.PictureDict->Count(), int64_t(reference.size()));
        }
    }
    // No times at all: the grid of the stated rate.
    const QString raw = dir.filePath(QStringLiteral("raw.h264"));
    ASSERT_EQ(testsupport::runProgram(QStringLiteral("ffmpeg"),
                                      {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc2=size=160x96:rate=25:duration=2", "-c:v", "libx264", "-preset",
                                       "veryfast", "-pix_fmt", "yuv420p", "-f", "h264", raw}),
              0);
    TFFMpegMovie m;
    m.OpenMovie(raw);
    ASSERT_TRUE(WaitFor([&] { return m.FramesSettled(); }));
    EXPECT_FALSE(m.FramesCounted());
    EXPECT_EQ(m.FrameAt(m.FrameTS(30)), 30);
}
