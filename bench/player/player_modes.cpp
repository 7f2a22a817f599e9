// The player measurements of the benchmark driver: a real player in a window (xcb under Xvfb),
// observed through its presentation and audio-queue probes.
#include "player_modes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include "FFMPegMovie.h"
#include "FFMPegMoviePlayer.h"
#include "HRTimer.h"
#include "Threads.h"

namespace {

// AvOffsets treats a presented frame as a flash when its frame index is a multiple of this, so 0,
// 30, 60 and so on.
constexpr int FlashEvery = 30; // frames between the fixtures' white frames

// The player's probes write these fields and the measuring code reads them, so every access to
// them goes through lock.
struct TRecorder {
    std::mutex lock;
    std::vector<TPresentStamp> presents;
    // When each beep onset is played, in clock ticks: as the device ran, and as a device that
    // plays in real time would have played it.
    std::vector<int64_t> onsets, onsetsRealTime;
    // Tick at which the last queued block would end on a device that plays in real time; the next
    // block starts no earlier than this unless the queue was empty.
    int64_t realEnd = 0;
    // firstAt and firstQueued describe the first block since the queue was last empty, and lastAt
    // the latest block; sinceFirst counts the bytes queued from that first block on, the latest
    // one included.
    int64_t firstAt = NoTime, lastAt = NoTime, sinceFirst = 0;
    uint32_t firstQueued = 0, lastQueued = 0;
    // The samples are 16-bit, so this is 2 bytes times channels times rate; for example, 192000 at
    // 48 kHz stereo.
    double nominalBytesPerSecond = 0;
    // Starts large, so the first loud sample ever seen counts as an onset without a quiet stretch
    // before it.
    int64_t quietFrames = 1 << 30;
    // PLAYER_BENCH_TRACE=1: every queued block on stderr (time, bytes ahead, bytes).
    const bool trace = qEnvironmentVariableIsSet("PLAYER_BENCH_TRACE");

    // Installs both probes. TRig calls this before any movie is opened, so the first presentation
    // and the first queued block are recorded.
    void Attach(TFFMpegMoviePlayer *p)
    {
        p->PresentProbe = [this](const TPresentStamp &s) {
            std::lock_guard g(lock);
            presents.push_back(s);
        };
        p->AudioQueueProbe = [this](const TAudioQueueStamp &s) {
            // Without channels or a rate there is no byte rate or frame count to derive, so such a
            // block is dropped before any division.
            if (s.channels <= 0 || s.sampleRate <= 0)
                return;
            // As the device ran: every byte ahead in the queue plays before this block. As a
            // device that plays in real time would: the block follows the one before it without
            // a gap, or starts at once when the queue was empty (after a clear or a starve).
            const double bytesPerSecond = 2.0 * s.channels * s.sampleRate;
            // The samples are read as interleaved int16; only the first channel of each frame (v[i
            // * channels]) is examined.
            const auto *v = reinterpret_cast<const int16_t *>(s.data);
            // For example, 4096 bytes of stereo data give 4096 / 2 / 2 = 1024 frames.
            const int frames = s.bytes / 2 / s.channels;
            std::lock_guard g(lock);
            if (trace)
                std::fprintf(stderr, "Q %lld %u %d\n", (long long)s.at, s.queuedBefore, s.bytes);
            // Example: if the previous block ends at realEnd = 1,000 ms and this one arrives at
            // 990 ms with bytes still queued, it starts at 1,000 ms; with an empty queue it starts
            // at 990 ms.
            const int64_t realStart = s.queuedBefore == 0 ? s.at : std::max(s.at, realEnd);
            // Ticks run at 1e9 per second. At 192000 B/s, a 4096-byte block lasts 21.33 ms, which
            // is 21,333,333 ticks.
            realEnd = realStart + int64_t(s.bytes / bytesPerSecond * 1e9);
            // An empty queue means the device idled, so the DeviceRate window restarts here and
            // the idle time is not counted as slow consumption.
            if (s.queuedBefore == 0 || firstAt == NoTime) {
                firstAt = s.at;
                firstQueued = s.queuedBefore;
                sinceFirst = 0;
            }
            lastAt = s.at;
            lastQueued = s.queuedBefore;
            // Onsets use hysteresis. A sample above 8000 is loud and one below 1000 is quiet;
            // samples in between neither reset nor extend the quiet run. quietFrames carries
            // across blocks.
            for (int i = 0; i < frames; ++i) {
                const int a = std::abs(int(v[i * s.channels]));
                if (a > 8000) {
                    // An onset needs at least a fifth of a second of quiet frames before it, for
                    // example 9600 at 48 kHz.
                    if (quietFrames >= s.sampleRate / 5) {
                        // The bytes already queued play first, then i frames of this block.
                        // Example: 19200 bytes ahead at 192000 B/s is 100 ms, and i = 480 in
                        // stereo adds 1920 bytes, which is 10 ms, so the onset is 110 ms after
                        // s.at.
                        onsets.push_back(s.at + int64_t((s.queuedBefore + 2.0 * s.channels * i) / bytesPerSecond * 1e9));
                        // The same frame offset, counted from where a real-time device would have
                        // started this block.
                        onsetsRealTime.push_back(realStart + int64_t(i * 1e9 / s.sampleRate));
                    }
                    quietFrames = 0;
                } else if (a < 1000) {
                    ++quietFrames;
                }
            }
            sinceFirst += s.bytes;
            nominalBytesPerSecond = bytesPerSecond;
        };
    }
    // How fast the device took the sound since the queue was last empty, against its nominal rate.
    double DeviceRate()
    {
        // Consumed bytes are those in the queue at the first block, plus those added since, minus
        // those still ahead at the latest block. Example: 0 + 1,920,000 − 19,200 over 10 s at
        // 192000 B/s gives 0.99. The result is NaN until two blocks arrive at different times.
        std::lock_guard g(lock);
        if (firstAt == NoTime || lastAt <= firstAt || nominalBytesPerSecond <= 0)
            return NAN;
        const double consumed = double(firstQueued) + double(sinceFirst) - double(lastQueued);
        return consumed / ((lastAt - firstAt) / 1e9) / nominalBytesPerSecond;
    }
    size_t PresentCount()
    {
        std::lock_guard g(lock);
        return presents.size();
    }
};

// The player fills a window and the recorder is attached to it. eofs counts end-of-file statuses,
// which arrive on the GUI thread, so it is not locked.
struct TRig {
    QWidget window;
    TFFMpegMoviePlayer *player;
    TRecorder rec;
    int eofs = 0;

    TRig(int w, int h)
    {
        // The layout is parented to the window and has no margins, so the player covers the whole
        // window size.
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The window is the player's parent and therefore owns it; player is not deleted here.
        player = new TFFMpegMoviePlayer(&window);
        layout->addWidget(player);
        window.resize(w, h);
        // Placed at the origin so the whole window lies on the display.
        window.move(0, 0);
        window.show();
        rec.Attach(player);
        player->SetStatusCallback([this](TFFMpegStatus s) { eofs += s == ffsEOF; });
    }
    ~TRig()
    {
        // Cleared before CloseMovie, so statuses raised while the movie closes no longer reach
        // eofs.
        player->SetStatusCallback({});
        player->CloseMovie();
    }
};

// Runs the GUI thread (status reports are delivered on it) until pred holds or seconds pass.
template <class F> bool Pump(F pred, double seconds)
{
    // Converts the fractional seconds to the steady clock's duration to form the deadline.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                              std::chrono::duration<double>(seconds));
    // pred is checked before each pass, so a condition that already holds returns true at once.
    // Once the deadline passes, the loop returns false without checking pred again.
    while (!pred()) {
        threads::CheckSynchronize();
        QApplication::processEvents();
        if (std::chrono::steady_clock::now() > until)
            return false;
        // The short sleep keeps the loop from spinning while it waits on the player's threads.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

void PumpFor(double seconds)
{
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    // The extra second in the timeout lets the loop end through pred rather than through Pump's
    // own deadline.
    Pump([&] { return std::chrono::steady_clock::now() > until; }, seconds + 1);
}

double Pct(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    // v is a copy, so sorting it leaves the caller's vector as it was.
    std::sort(v.begin(), v.end());
    // Nearest rank. With 5 values, p50 takes index lround(2) = 2 and p99 takes index lround(3.96)
    // = 4, the maximum.
    const size_t k = std::min(v.size() - 1, size_t(std::lround(p / 100 * (v.size() - 1))));
    return v[k];
}

std::string Stats(const char *name, const std::vector<double> &v)
{
    char buf[256];
    // Writes one JSON member of the form "name":{n,p50,p99,max,min}, with times to three decimals;
    // an empty vector gives NaN for every figure.
    std::snprintf(buf, sizeof buf, "\"%s\":{\"n\":%zu,\"p50\":%.3f,\"p99\":%.3f,\"max\":%.3f,\"min\":%.3f}", name,
                  v.size(), Pct(v, 50), Pct(v, 99), v.empty() ? NAN : *std::max_element(v.begin(), v.end()),
                  v.empty() ? NAN : *std::min_element(v.begin(), v.end()));
    return buf;
}

std::string List(const char *name, const std::vector<double> &v)
{
    std::string s = std::string("\"") + name + "\":[";
    for (size_t i = 0; i < v.size(); ++i) {
        char buf[32];
        // Every value after the first is preceded by a comma.
        std::snprintf(buf, sizeof buf, "%s%.2f", i ? "," : "", v[i]);
        s += buf;
    }
    return s + "]";
}

bool Open(TRig &rig, const QString &file)
{
    rig.player->OpenMovie(file);
    // True once any presentation has been recorded within 30 s of opening.
    return Pump([&] { return rig.rec.PresentCount() > 0; }, 30);
}

// Sound onset minus flash presentation (ms) for each flash presented at or after `from`, paired
// with the nearest onset less than 0.45 s of movie time away.
std::vector<double> AvOffsets(TRig &rig, double speed, int64_t from, bool realTime)
{
    const TFFMpegMovie *mm = rig.player->Movie();
    // The lock is held for the whole scan, so the probes wait until it ends.
    std::lock_guard g(rig.rec.lock);
    std::vector<double> out;
    int64_t lastFlashPts = NoTime;
    for (const TPresentStamp &s : rig.rec.presents) {
        // Skips presentations made while not playing, those before from, non-flash frames, and a
        // flash presented again right after itself.
        if (!s.playing || s.called < from || mm->FrameAt(s.pts) % FlashEvery != 0 || s.pts == lastFlashPts)
            continue;
        lastFlashPts = s.pts;
        int64_t best = NoTime;
        // A linear search for the onset closest in time to the presentation; on a tie the earlier
        // one in the list is kept.
        for (int64_t a : realTime ? rig.rec.onsetsRealTime : rig.rec.onsets)
            if (best == NoTime || std::llabs(a - s.called) < std::llabs(best - s.called))
                best = a;
        // The 0.45 s limit is in movie time, so the wall-time window shrinks with speed; at speed
        // 2 it is 225 ms. A positive result means the sound came after the picture.
        if (best != NoTime && std::llabs(best - s.called) < int64_t(0.45e9 / speed))
            out.push_back((best - s.called) / 1e6);
    }
    return out;
}

} // namespace

int RunPlayerMode(int argc, char **argv)
{
    // Expects argc of at least 3, with the mode in argv[1] and the movie in argv[2].
    const std::string mode = argv[1];
    const QString file = QString::fromLocal8Bit(argv[2]);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // Qt sees only the program name, so the mode arguments are not parsed by it; qargc must
    // outlive app.
    int qargc = 1;
    QApplication app(qargc, argv);
    TRig rig(1280, 720);
    // Exits with 1 when no picture is presented within 30 s of opening.
    if (!Open(rig, file)) {
        std::fprintf(stderr, "player_bench: nothing presented\n");
        return 1;
    }
    TFFMpegMoviePlayer *p = rig.player;
    const TFFMpegMovie *mm = p->Movie();

    if (mode == "pace" || mode == "av") {
        // pace|av FILE SPEED SECONDS: play from the start; the first half second is left out.
        const double speed = argc > 3 ? std::atof(argv[3]) : 1.0;
        const double seconds = argc > 4 ? std::atof(argv[4]) : 8.0;
        p->SetSpeed(float(speed));
        // start is taken before Play, and from skips the first half second after it.
        const int64_t start = THRTimer::now();
        p->Play(true);
        // Plays until end of file or until seconds have passed, whichever comes first.
        Pump([&] { return rig.eofs > 0; }, seconds);
        p->Stop();
        const int64_t stopped = THRTimer::now();
        const int64_t from = start + 500'000'000;
        std::vector<double> late, lateAbs, call, av;
        int64_t first = NoTime, last = NoTime;
        size_t shown = 0;
        {
            std::lock_guard g(rig.rec.lock);
            for (const TPresentStamp &s : rig.rec.presents) {
                if (!s.playing || s.called < from)
                    continue;
                // Positive lateness means the picture was presented after its due time; call is
                // the time spent inside the present call.
                late.push_back((s.called - s.due) / 1e6);
                lateAbs.push_back(std::fabs((s.called - s.due) / 1e6));
                call.push_back((s.returned - s.called) / 1e6);
                // The first and last frame indices shown give the expected count. Example: frames
                // 15 to 254 make 240 expected, and 236 shown gives 4 dropped; repeated frames can
                // make the dropped count negative.
                const int64_t f = mm->FrameAt(s.pts);
                first = first == NoTime ? f : std::min(first, f);
                last = last == NoTime ? f : std::max(last, f);
                ++shown;
            }
        }
        // These offsets take flashes from start on, so unlike the other figures they include the
        // first half second.
        av = AvOffsets(rig, speed, start, true);
        const std::vector<double> avDevice = AvOffsets(rig, speed, start, false);
        const int64_t expected = first == NoTime ? 0 : last - first + 1;
        // played_s runs from from to Stop.
        std::printf("{\"mode\":\"%s\",\"file\":\"%s\",\"speed\":%.4f,\"shown\":%zu,\"dropped\":%lld,"
                    "\"played_s\":%.3f,\"device_rate\":%.5f,%s,%s,%s,%s,%s,%s}\n",
                    mode.c_str(), qPrintable(file), speed, shown, (long long)(expected - (int64_t)shown),
                    (stopped - from) / 1e9,
                    rig.rec.DeviceRate(), Stats("late_ms", late).c_str(), Stats("late_abs_ms", lateAbs).c_str(),
                    Stats("present_call_ms", call).c_str(), Stats("av_ms", av).c_str(),
                    Stats("av_device_ms", avDevice).c_str(), List("av_list", av).c_str());
        return 0;
    }
    if (mode == "avlong") {
        // avlong FILE CHANGES LOOPSECONDS: speed changes every 1.5 s through the list, then
        // looping at speed 1 (back to frame 0 at each end); offsets by minute.
        const int changes = argc > 3 ? std::atoi(argv[3]) : 20;
        const double loopSeconds = argc > 4 ? std::atof(argv[4]) : 600;
        // The ten speeds are used in turn through i % 10.
        const float speeds[] = {0.5f, 1.5f, 0.7354f, 2.0f, 1.3873f, 0.5547f, 4.0f, 1.0f, 2.7846f, 0.49f};
        p->Play(true);
        for (int i = 0; i < changes; ++i) {
            // At each change, a movie that reached its end is restarted from frame 0 before the
            // next speed is set.
            PumpFor(1.5);
            if (rig.eofs) {
                rig.eofs = 0;
                p->SetCurrentFrame(0);
                p->Play(true);
            }
            p->SetSpeed(speeds[i % 10]);
        }
        p->SetSpeed(1.0f);
        const int64_t start = THRTimer::now();
        std::vector<double> minutes;
        int loops = 0;
        while (THRTimer::now() - start < int64_t(loopSeconds * 1e9)) {
            // Returns on end of file or when the loop time has run out; the extra 5 s is only a
            // fallback deadline.
            Pump([&] { return rig.eofs > 0 || THRTimer::now() - start >= int64_t(loopSeconds * 1e9); }, loopSeconds + 5);
            if (rig.eofs) {
                rig.eofs = 0;
                ++loops;
                p->SetCurrentFrame(0);
                p->Play(true);
            }
        }
        p->Stop();
        // Only the speed-1 looping is measured, starting from start and using the real-time
        // onsets.
        const std::vector<double> after = AvOffsets(rig, 1.0, start, true);
        // The first and the last minute of looping apart.
        const std::vector<double> firstPart(after.begin(), after.begin() + std::min<size_t>(after.size(), 60));
        const std::vector<double> lastPart(after.end() - std::min<size_t>(after.size(), 60), after.end());
        std::printf("{\"mode\":\"avlong\",\"file\":\"%s\",\"changes\":%d,\"loop_s\":%.0f,\"loops\":%d,"
                    "\"device_rate\":%.5f,%s,%s,%s}\n",
                    qPrintable(file), changes, loopSeconds, loops, rig.rec.DeviceRate(), Stats("av_ms", after).c_str(),
                    Stats("first_minute_ms", firstPart).c_str(), Stats("last_minute_ms", lastPart).c_str());
        return 0;
    }
    if (mode == "step") {
        // step FILE FROM COUNT CACHE_MB: go to FROM, then COUNT steps forward and COUNT back,
        // each timed from the command to the presentation of its frame.
        const int from = argc > 3 ? std::atoi(argv[3]) : 100;
        const int count = argc > 4 ? std::atoi(argv[4]) : 20;
        const int64_t cacheMiB = argc > 5 ? std::atoll(argv[5]) : 0;
        // MiB are shifted into bytes; 0 leaves the player's own cache limit unchanged.
        if (cacheMiB > 0)
            p->SetMaxCache(cacheMiB << 20);
        std::vector<double> fwdCached, fwdUncached, backCached, backUncached, fwdCachedRet, backCachedRet;
        // Each step checks whether the target picture is already cached before the command, then
        // waits up to 30 s for a presentation of that frame's timestamp. Only presentations
        // recorded after mark can match. A step that never shows its frame records nothing.
        auto go = [&](int frame, std::vector<double> *cached, std::vector<double> *uncached, std::vector<double> *ret) {
            const int64_t ts = mm->FrameTS(frame);
            bool isCached;
            {
                std::lock_guard lock(mm->PictureMutex);
                isCached = mm->PictureDict && mm->PictureDict->ContainsKey(ts);
            }
            size_t mark = rig.rec.PresentCount();
            const int64_t t0 = THRTimer::now();
            p->SetCurrentFrame(frame);
            int64_t called = NoTime, returned = NoTime;
            Pump([&] {
                std::lock_guard g(rig.rec.lock);
                for (size_t i = mark; i < rig.rec.presents.size(); ++i)
                    if (rig.rec.presents[i].pts == ts) {
                        called = rig.rec.presents[i].called;
                        returned = rig.rec.presents[i].returned;
                        return true;
                    }
                return false;
            }, 30);
            if (called == NoTime)
                return;
            (isCached ? cached : uncached)->push_back((called - t0) / 1e6);
            if (isCached && ret)
                ret->push_back((returned - t0) / 1e6);
            // Settle: the decoder may still be reading ahead.
            PumpFor(0.05);
        };
        // The first jump puts its time in the uncached list whatever the cache held, and records
        // no return time.
        go(from, &fwdUncached, &fwdUncached, nullptr);
        // Gives the decoder a second to fill the cache around the start frame.
        PumpFor(1.0);
        for (int i = 1; i <= count; ++i)
            go(from + i, &fwdCached, &fwdUncached, &fwdCachedRet);
        // Example: with from = 100 and count = 20, the forward steps cover frames 101 to 120 and
        // this loop covers frames 119 down to 80, which is 40 steps.
        for (int i = count - 1; i >= -count; --i)
            go(from + i, &backCached, &backUncached, &backCachedRet);
        std::printf("{\"mode\":\"step\",\"file\":\"%s\",\"from\":%d,\"cache_mib\":%lld,%s,%s,%s,%s,%s,%s}\n",
                    qPrintable(file), from, (long long)cacheMiB, Stats("forward_cached_ms", fwdCached).c_str(),
                    Stats("forward_cached_return_ms", fwdCachedRet).c_str(),
                    Stats("forward_uncached_ms", fwdUncached).c_str(), Stats("back_cached_ms", backCached).c_str(),
                    Stats("back_cached_return_ms", backCachedRet).c_str(),
                    Stats("back_uncached_ms", backUncached).c_str());
        return 0;
    }
    // An unknown mode is reported only after the movie has opened, and exits with 2.
    std::fprintf(stderr, "player_bench: unknown mode %s\n", mode.c_str());
    return 2;
}
