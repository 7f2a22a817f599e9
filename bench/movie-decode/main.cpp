// Measures the decode thread on a 720p H.264 clip with one key frame in 250 frames:
//   bench_movie_decode [movie]   (without a movie, one is made with the ffmpeg tool)
// Prints the time to fill the picture cache, the bytes a picture costs, and how long requests
// take to be served by decoding on (10 steps ahead), by a seek (17 steps ahead) and by a seek
// to the worst frame of a key-frame interval.
#include <chrono>
#include <cstdio>
#include <thread>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include "FFMPegDecodeThread.h"
#include "FFMPegMovie.h"

using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

template <class P>
bool Until(P pred, int seconds = 120)
{
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

bool Cached(TFFMpegMovie &m, int64_t ts)
{
    std::lock_guard lock(m.PictureMutex);
    return m.PictureDict && m.PictureDict->ContainsKey(ts);
}

// As the video thread asks for a missing picture; returns the milliseconds until it is cached.
double Ask(TFFMpegMovie &m, int64_t ts)
{
    const auto start = Clock::now();
    m.currentTS = ts;
    m.notifyVideoTS = ts;
    m.setDecodeSeek(ts, NoTime);
    if (!Until([&] { return Cached(m, ts); }, 10))
        std::printf("request for %lld not served within 10 s\n", static_cast<long long>(ts));
    const double ms = Ms(Clock::now() - start);
    m.notifyVideoTS = NoTime;
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QString movie = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (movie.isEmpty()) {
        movie = QDir::temp().filePath(QStringLiteral("plendo-bench-720p-gop250.mp4"));
        if (!QFile::exists(movie)) {
            std::printf("making %s\n", qPrintable(movie));
            const int rc = QProcess::execute(QStringLiteral("ffmpeg"),
                {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=20",
                 "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "250", "-keyint_min", "250",
                 "-sc_threshold", "0", movie});
            if (rc != 0)
                return 1;
        }
    }

    TFFMpegMovie m;
    auto start = Clock::now();
    m.OpenMovie(movie);
    std::printf("open:                 %8.1f ms\n", Ms(Clock::now() - start));
    TFFMpegDecodeThread &t = *m.decodeThread;
    Until([&] { return t.Resting(); });
    const double fill = Ms(Clock::now() - start);
    int64_t count, bytes;
    {
        std::lock_guard lock(m.PictureMutex);
        count = m.PictureDict->Count();
        bytes = m.PictureDict->size;
    }
    std::printf("frames %lld, cache limit %.0f MiB\n", static_cast<long long>(m.FrameCount()),
                m.PictureCacheLimit() / 1048576.0);
    std::printf("fill until rest:      %8.1f ms for %lld pictures (%.1f per second), %.2f MiB each\n", fill,
                static_cast<long long>(count), count * 1000.0 / fill, count ? bytes / 1048576.0 / count : 0.0);

    // Serve requests from a small cache so that they are not already there.
    m.SetPictureCacheLimit(40 * (count ? bytes / count : 1));
    m.PruneCache(false);
    const int64_t step = m.ptsVideoFrameStep;
    Until([&] { return t.Resting(); });
    // Back from the end to the start, where the rounds begin.
    Ask(m, m.FrameTS(100));
    const int64_t seeks0 = t.SeekCount();
    double on = 0, seek = 0, worst = 0;
    const int rounds = 5;
    for (int i = 0; i < rounds; ++i) {
        Until([&] { return t.Resting(); });
        on += Ask(m, t.LastVideoTS() + 10 * step);
        Until([&] { return t.Resting(); });
        seek += Ask(m, t.LastVideoTS() + 17 * step);
        worst += Ask(m, m.FrameTS(249 - i)); // the last frames before the second key frame
    }
    std::printf("decode on (+10):      %8.1f ms\n", on / rounds);
    std::printf("seek (+17):           %8.1f ms\n", seek / rounds);
    std::printf("seek to frame ~249:   %8.1f ms\n", worst / rounds);
    std::printf("seeks made: %lld for %d requests\n", static_cast<long long>(t.SeekCount() - seeks0), 3 * rounds);
    m.CloseMovie();
    return 0;
}
