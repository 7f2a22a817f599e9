// Sound: the tempo filter chains, the movie clock's sleeps, the device queue while pausing,
// and what the player plays, read back through SDL's disk audio driver.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <regex>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "FFMPegAudioThread.h"
#include "FFMPegMoviePlayer.h"
#include "HRTimer.h"
#include "PlayerTestSupport.h"
#include "TestSupport.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

namespace {

struct TChain {
    std::vector<std::string> stages; // filter names from the input to the output
    std::vector<double> tempos;      // the atempo arguments in chain order
    int formatRate = 0;              // the aformat rate, 0 without aformat
    std::string outFormat;           // the sample format that leaves the chain
    std::string dump;
};

// Reads the chain back from the configured graph: the link list of avfilter_graph_dump and the
// options of each instance.
TChain ChainOf(const TAudioFilter &f)
{
    TChain c;
    char *dump = avfilter_graph_dump(f.Graph(), nullptr);
    const std::string text = dump ? dump : "";
    av_free(dump);
    c.dump = text;
    // Each link is printed beside the box it enters: "src:default--[44100Hz s16:mono]--default|  dst  |".
    struct Link {
        std::string to;
        int rate;
        std::string format;
    };
    std::map<std::string, Link> next;
    const std::regex link(R"((\w+):default--\[(\d+)Hz (\w+):[^\]]*\]--default\|\s*(\w+)\s*\|)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator(); ++it)
        next[(*it)[1]] = {(*it)[4], std::stoi((*it)[2]), (*it)[3]};
    for (std::string at = "in"; !at.empty() && c.stages.size() < 20;) {
        AVFilterContext *ctx = avfilter_graph_get_filter(f.Graph(), at.c_str());
        if (!ctx)
            break;
        auto n = next.find(at);
        // Conversions the graph inserts by itself ("auto_...") are not stages of the chain.
        if (at.rfind("auto_", 0) != 0) {
            c.stages.push_back(ctx->filter->name);
            if (c.stages.back() == "atempo") {
                double t = 0;
                av_opt_get_double(ctx, "tempo", AV_OPT_SEARCH_CHILDREN, &t);
                c.tempos.push_back(t);
            }
            if (c.stages.back() == "aformat" && n != next.end())
                c.formatRate = n->second.rate;
        }
        if (n != next.end() && n->second.to == "out")
            c.outFormat = n->second.format;
        at = n == next.end() ? std::string() : n->second.to;
    }
    return c;
}

AVChannelLayout Layout(int channels, bool unspecified = false)
{
    AVChannelLayout l{};
    if (unspecified) {
        l.order = AV_CHANNEL_ORDER_UNSPEC;
        l.nb_channels = channels;
    } else {
        av_channel_layout_default(&l, channels);
    }
    return l;
}

// The program's speed curve: 21 slider positions from 0.25 to 4 times.
float SpeedToRate(int s)
{
    const double k = 0.75 / (std::exp(2.28708) - 1);
    const float e = static_cast<float>(std::exp(s / 20.0 * 3.8118) - 1);
    return static_cast<float>(e * k + 0.25);
}

std::vector<int16_t> ReadSamples(const QString &file)
{
    const QByteArray raw = testsupport::readFile(file);
    std::vector<int16_t> s(raw.size() / 2);
    if (!s.empty())
        std::memcpy(s.data(), raw.constData(), s.size() * 2);
    return s;
}

// The samples without runs of silence longer than 64 samples (a tone only passes zero briefly).
std::vector<int16_t> WithoutGaps(const std::vector<int16_t> &s)
{
    std::vector<int16_t> out;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = i;
        while (j < s.size() && std::abs(s[j]) < 8)
            ++j;
        if (j - i <= 64)
            out.insert(out.end(), s.begin() + i, s.begin() + j);
        if (j < s.size())
            out.push_back(s[j]);
        i = j + 1;
    }
    return out;
}

double Rms(const std::vector<int16_t> &s, size_t from, size_t count)
{
    double sum = 0;
    for (size_t i = from; i < from + count && i < s.size(); ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / std::max<size_t>(count, 1));
}

// The frequency of a tone from the median distance of its rising zero crossings (a gap in the
// sound, say on a busy machine, changes no distance between neighbours).
double ToneFrequency(const std::vector<int16_t> &s, size_t from, size_t count, int rate)
{
    std::vector<size_t> gaps;
    size_t last = 0;
    for (size_t i = from + 1; i < from + count && i < s.size(); ++i)
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (last)
                gaps.push_back(i - last);
            last = i;
        }
    if (gaps.size() < 10)
        return 0;
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    return double(rate) / double(gaps[gaps.size() / 2]);
}

} // namespace

TEST(AudioFilter, ChainsForTheSpeedsAndSampleFormats)
{
    struct Case {
        double speed;
        AVSampleFormat in;
        int channels;
        bool unspecified;
        std::vector<std::string> stages;
        int formatRate;
    };
    const std::vector<Case> cases = {
        {1.0, AV_SAMPLE_FMT_S16, 2, false, {"abuffer", "afade", "abuffersink"}, 0},
        {1.0, AV_SAMPLE_FMT_FLTP, 1, false, {"abuffer", "aformat", "afade", "abuffersink"}, 44100},
        {1.5, AV_SAMPLE_FMT_S16, 2, false, {"abuffer", "atempo", "afade", "abuffersink"}, 0},
        {0.5, AV_SAMPLE_FMT_S16, 1, false, {"abuffer", "atempo", "atempo", "afade", "abuffersink"}, 0},
        {8.0, AV_SAMPLE_FMT_FLTP, 2, false, {"abuffer", "aformat", "atempo", "atempo", "afade", "abuffersink"}, 22050},
        {0.25, AV_SAMPLE_FMT_FLTP, 6, false, {"abuffer", "aformat", "atempo", "atempo", "afade", "abuffersink"}, 86436},
        // A layout of unknown order with three channels is still sound.
        {1.5, AV_SAMPLE_FMT_FLTP, 3, true, {"abuffer", "aformat", "atempo", "afade", "abuffersink"}, 44100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " channels " << c.channels);
        TAudioFilter f;
        EXPECT_TRUE(f.SetFilterParams(AV_SAMPLE_FMT_S16, c.speed, 0.5));
        EXPECT_FALSE(f.SetFilterParams(AV_SAMPLE_FMT_S16, c.speed, 0.5));
        AVChannelLayout layout = Layout(c.channels, c.unspecified);
        f.updateFilter(44100, c.in, layout);
        ASSERT_TRUE(f.isActive());
        const TChain chain = ChainOf(f);
        EXPECT_EQ(chain.stages, c.stages) << chain.dump;
        EXPECT_EQ(chain.formatRate, c.formatRate);
        EXPECT_EQ(chain.outFormat, "s16");
        double product = 1;
        for (double t : chain.tempos)
            product *= t;
        const int rate = c.formatRate ? c.formatRate : 44100;
        EXPECT_NEAR(product * 44100 / rate, c.speed, 1e-5);
    }
}

TEST(AudioFilter, TheTempoStagesGiveEachSliderSpeedExactly)
{
    for (int s = 0; s <= 20; ++s) {
        const double speed = SpeedToRate(s);
        SCOPED_TRACE(testing::Message() << "position " << s << " speed " << speed);
        TAudioFilter f;
        f.SetFilterParams(AV_SAMPLE_FMT_S16, speed, 0.5);
        AVChannelLayout layout = Layout(1);
        f.updateFilter(44100, AV_SAMPLE_FMT_FLTP, layout);
        ASSERT_TRUE(f.isActive());
        const TChain chain = ChainOf(f);
        double product = 1;
        for (double t : chain.tempos)
            product *= t;
        ASSERT_GT(chain.formatRate, 0);
        if (speed >= 0.49 && speed <= 4.0) {
            EXPECT_EQ(chain.formatRate, 44100) << "no resampling";
        }
        EXPECT_NEAR(product * 44100 / chain.formatRate, speed, 1e-5);
    }
}

namespace {

constexpr int BeepRate = 48000;

// Stereo planar float sound, as the AAC decoder gives it: 50-ms 1-kHz beeps after silence,
// starting at the given movie positions.
struct TBeeps {
    std::vector<double> starts;
    float At(double position) const
    {
        for (double s : starts)
            if (position >= s && position < s + 0.05)
                return 0.5f * float(std::sin(2 * M_PI * 1000 * (position - s)));
        return 0;
    }
};

struct TPlaced {
    std::vector<double> onsets; // movie positions the timeline gives the beeps' onsets out of the graph
    int stale = 0;              // output samples reported as sound of an earlier run
    double firstFresh = NAN;    // the position of the first sample after the stale ones
};

// Runs sound through the filter graph of a speed in 1024-sample frames: first `first` seconds
// from `from`, then, when `jumpTo` is given, `then` seconds from there (a jump of position).
// Onsets are found in the output as the benchmark finds them (a quarter of full scale after a
// fifth of a second below 1000) and placed with the timeline.
TPlaced PlaceThroughFilter(double speed, const TBeeps &beeps, double from, double first, double jumpTo = NAN,
                           double then = 0)
{
    TPlaced r;
    TAudioFilter f;
    f.SetFilterParams(AV_SAMPLE_FMT_S16, speed, 0.0);
    AVChannelLayout layout = Layout(2);
    f.updateFilter(BeepRate, AV_SAMPLE_FMT_FLTP, layout);
    EXPECT_TRUE(f.isActive());
    if (!f.isActive())
        return r;
    TAudioTimeline timeline;
    timeline.Reset(BeepRate, speed, TempoLead(speed, BeepRate));
    AVFrame *in = av_frame_alloc();
    AVFrame *out = av_frame_alloc();
    int64_t graphSamples = 0, quiet = BeepRate;
    bool jumped = false;
    auto feed = [&](double start, double seconds) {
        const int frames = int(seconds * BeepRate / 1024);
        for (int k = 0; k < frames; ++k) {
            in->nb_samples = 1024;
            in->format = AV_SAMPLE_FMT_FLTP;
            in->sample_rate = BeepRate;
            av_channel_layout_default(&in->ch_layout, 2);
            ASSERT_EQ(av_frame_get_buffer(in, 0), 0);
            const double position = start + double(k) * 1024 / BeepRate;
            for (int i = 0; i < 1024; ++i)
                reinterpret_cast<float *>(in->data[0])[i] = reinterpret_cast<float *>(in->data[1])[i] =
                    beeps.At(position + double(i) / BeepRate);
            in->pts = graphSamples;
            graphSamples += 1024;
            ASSERT_GE(av_buffersrc_write_frame(f.Input(), in), 0);
            av_frame_unref(in);
            timeline.Written(position, 1024);
            while (av_buffersink_get_frame(f.Output(), out) >= 0) {
                const TAudioTimeline::TOut o = timeline.Output(out->nb_samples);
                r.stale += o.stale;
                if (jumped && o.stale < out->nb_samples && std::isnan(r.firstFresh))
                    r.firstFresh = o.position;
                const auto *v = reinterpret_cast<const int16_t *>(out->data[0]);
                for (int i = o.stale; i < out->nb_samples; ++i) {
                    const int a = std::abs(int(v[2 * i]));
                    if (a > 8000) {
                        if (quiet >= BeepRate / 5)
                            r.onsets.push_back(o.position + double(i - o.stale) * speed / BeepRate);
                        quiet = 0;
                    } else if (a < 1000) {
                        ++quiet;
                    }
                }
                av_frame_unref(out);
            }
        }
    };
    feed(from, first);
    if (!std::isnan(jumpTo)) {
        jumped = true;
        feed(jumpTo, then);
    }
    av_frame_free(&in);
    av_frame_free(&out);
    return r;
}

// Each onset against the nearest beep start (seconds of movie).
std::vector<double> OnsetErrors(const TPlaced &p, const TBeeps &beeps)
{
    std::vector<double> e;
    for (double o : p.onsets) {
        double best = 1e9;
        for (double s : beeps.starts)
            if (std::fabs(o - s) < std::fabs(best))
                best = o - s;
        e.push_back(best);
    }
    return e;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

} // namespace

TEST(AudioTimeline, SoundOutOfTheTempoStagesIsPlacedWhereItWasInTheMovie)
{
    // The tempo stages hold sound back and bring it out ahead of its place; one and two stages,
    // with and without resampling, starting at a movie position other than 0.
    TBeeps beeps;
    for (int j = 0; j < 12; ++j)
        beeps.starts.push_back(10.5 + j * 1.0371); // the phase against the filter's window varies
    for (double speed : {0.43, 0.49, 0.5547, 0.7354, 1.0, 1.5, 2.7846, 4.0}) {
        SCOPED_TRACE(testing::Message() << "speed " << speed);
        const TPlaced placed = PlaceThroughFilter(speed, beeps, 10.0, 12.0);
        EXPECT_EQ(placed.stale, 0);
        const std::vector<double> errors = OnsetErrors(placed, beeps);
        ASSERT_GE(errors.size(), 10u);
        // All together centred on the truth as heard (played at the speed: within 10 ms);
        // each onset within the filter's own scatter (it grows with the stages' reach).
        EXPECT_NEAR(Median(errors) / speed, 0.0, 0.010);
        for (double e : errors)
            EXPECT_NEAR(e, 0.0, 0.030);
    }
}

TEST(AudioTimeline, AfterAJumpTheHeldSoundIsStaleAndTheNewRunStartsAtItsPosition)
{
    // Arithmetic: each sample out stands for `speed` samples in, brought ahead by the lead.
    TAudioTimeline t;
    t.Reset(48000, 2.0, 0.01);
    t.Written(3.0, 4800);
    TAudioTimeline::TOut o = t.Output(1000);
    EXPECT_EQ(o.stale, 0);
    EXPECT_DOUBLE_EQ(o.position, 3.01);
    EXPECT_NEAR(t.Held(), (4800 - 2000 - 480) / 48000.0, 1e-12);
    o = t.Output(1000);
    EXPECT_DOUBLE_EQ(o.position, 3.01 + 2000 / 48000.0);
    const int64_t firstRun = o.run;
    // Continuing frames (time stamps rounded to a millisecond) stay in the run; a jump back
    // starts a new one, and what still comes out of the old one is stale.
    t.Written(3.0 + 4800 / 48000.0 + 0.0004, 4800);
    t.Written(1.0, 4800);
    o = t.Output(2000); // stands for input 4480..8478: all of the old run
    EXPECT_EQ(o.stale, 2000);
    o = t.Output(1000); // input 8480..10478: old up to 9600
    EXPECT_EQ(o.stale, 560);
    EXPECT_DOUBLE_EQ(o.position, 1.0);
    EXPECT_NE(o.run, firstRun);
    o = t.Output(100);
    EXPECT_EQ(o.stale, 0);
    EXPECT_DOUBLE_EQ(o.position, 1.0 + 880 / 48000.0);

    // Through the real two-stage graph: a jump back from 5 s to 1 s.
    TBeeps beeps{{5.3, 6.3, 1.3, 2.3, 3.3}};
    const TPlaced placed = PlaceThroughFilter(0.49, beeps, 5.0, 2.0, 1.0, 3.0);
    EXPECT_GT(placed.stale, 0) << "the graph held sound of the old position";
    EXPECT_GE(placed.firstFresh, 1.0);
    EXPECT_LT(placed.firstFresh, 1.0 + 0.002);
    const std::vector<double> errors = OnsetErrors(placed, beeps);
    ASSERT_GE(errors.size(), 4u);
    for (double e : errors)
        EXPECT_NEAR(e, 0.0, 0.025);
}

TEST(AudioQueue, BlocksArePlacedAgainstTheClockWhereTheQueueStartsAndWhenTheClockMoves)
{
    constexpr int64_t Ms = 1'000'000; // counter ticks
    TQueuePlacer q;
    q.SetRate(48000, 1'000'000'000);
    const int64_t zero = 1000 * Ms;
    // The first block belongs 10 ms from now: it waits behind 10 ms of silence.
    TQueuePlacer::TPlacement p = q.Place(zero, 0, zero, 10 * Ms, 1, 1024);
    EXPECT_EQ(p.skip, 0);
    EXPECT_EQ(p.pad, 480);
    q.Queued(480 + 1024);
    EXPECT_EQ(q.End(), zero + 10 * Ms + 1024 * 1'000'000'000LL / 48000);
    // The next blocks follow it, whatever the clock says.
    p = q.Place(zero + 5 * Ms, 4096, zero, 31 * Ms, 1, 1024);
    EXPECT_EQ(p.skip, 0);
    EXPECT_EQ(p.pad, 0);
    q.Queued(1024);
    // The clock's zero point moved 27 ms back under queued sound: the sound would be 27 ms late,
    // so that much of the next block is left out.
    const int64_t end = q.End();
    p = q.Place(zero + 6 * Ms, 4096, zero - 27 * Ms, end - zero, 1, 2048);
    EXPECT_EQ(p.skip, 27 * 48);
    EXPECT_EQ(p.pad, 0);
    q.Queued(2048 - p.skip);
    // The first block of a new run (a jump of position) starts where the queued sound ends.
    const int64_t end2 = q.End();
    p = q.Place(zero + 7 * Ms, 4096, zero - 27 * Ms, end2 - (zero - 27 * Ms) + 5 * Ms, 2, 1024);
    EXPECT_EQ(p.pad, 240);
    EXPECT_FALSE(p.clear);
    q.Queued(240 + 1024);
    // The device ran dry (a busy machine): placed against now, what is already due is left out,
    // and a block that is due entirely is dropped and the next one placed again.
    const int64_t late = q.End() + 100 * Ms;
    p = q.Place(late, 0, zero - 27 * Ms, late - (zero - 27 * Ms) - 50 * Ms, 2, 1024);
    EXPECT_EQ(p.skip, 1024);
    p = q.Place(late, 0, zero - 27 * Ms, late - (zero - 27 * Ms) - 10 * Ms, 2, 1024);
    EXPECT_EQ(p.skip, 480);
    q.Queued(1024 - 480);
    EXPECT_EQ(q.End(), late + (1024 - 480) * 1'000'000'000LL / 48000);
    // A cleared queue: the next block is placed again (and waits at most a second).
    q.Forget();
    p = q.Place(late, 0, zero, late - zero + 3000 * Ms, 2, 1024);
    EXPECT_EQ(p.pad, 48000);
}

TEST(AudioQueue, ANewRunThatBelongsBeforeTheQueuedSoundEndsClearsTheQueue)
{
    // A jump of position while playing: the device still holds up to the lead of sound of the old
    // position. The new run's first block clears it and is placed against the clock; a move of
    // the clock's zero point within a run, or the next block of the new run, clears nothing.
    constexpr int64_t Ms = 1'000'000; // counter ticks
    const int64_t zero = 1000 * Ms;
    struct TCase {
        const char *name;
        int64_t dueFromNow; // where the new run's first sample belongs, from now
        int skip;
        int64_t pad;
    };
    for (const TCase &c : {TCase{"due now", 0, 0, 0}, TCase{"due 5 ms ago", -5 * Ms, 240, 0},
                           TCase{"due in 4 ms", 4 * Ms, 0, 192}, TCase{"due long ago", -500 * Ms, 1024, 0}}) {
        SCOPED_TRACE(c.name);
        TQueuePlacer q;
        q.SetRate(48000, 1'000'000'000);
        TQueuePlacer::TPlacement p = q.Place(zero, 0, zero, 0, 1, 7200);
        q.Queued(7200); // 150 ms queued
        // The clock's zero point moves 20 ms back within the run: re-placed, nothing cleared.
        const int64_t now = zero + 10 * Ms;
        p = q.Place(now, 6720 * 4, zero - 20 * Ms, q.End() - zero, 1, 1024);
        EXPECT_FALSE(p.clear);
        EXPECT_EQ(p.skip, 20 * 48);
        q.Queued(1024 - p.skip);
        // The jump: a new run whose sound belongs long before the queued sound ends.
        const int64_t moved = zero + 300 * Ms;
        p = q.Place(now + Ms, 6000 * 4, moved, now + Ms + c.dueFromNow - moved, 2, 1024);
        EXPECT_TRUE(p.clear);
        EXPECT_EQ(p.skip, c.skip);
        EXPECT_EQ(p.pad, c.pad);
        if (p.skip >= 1024) {
            // Nothing of that block was queued: the next one is placed against the clock again.
            p = q.Place(now + 2 * Ms, 0, moved, now + 2 * Ms - moved, 2, 1024);
            EXPECT_FALSE(p.clear);
            EXPECT_EQ(p.skip, 0);
            EXPECT_EQ(p.pad, 0);
            q.Queued(1024);
            EXPECT_EQ(q.End(), now + 2 * Ms + 1024 * 1'000'000'000LL / 48000);
            continue;
        }
        q.Queued(p.pad + 1024 - p.skip);
        EXPECT_EQ(q.End(), std::max(now + Ms + c.dueFromNow, now + Ms) + (1024 - p.skip) * 1'000'000'000LL / 48000);
        // The run goes on after it without clearing anything.
        p = q.Place(now + 3 * Ms, 4096, moved, q.End() - moved, 2, 1024);
        EXPECT_FALSE(p.clear);
        EXPECT_EQ(p.skip, 0);
        EXPECT_EQ(p.pad, 0);
    }
}

TEST(AudioQueue, ABlockFarFromTheClockIsLeftOutOrWaitsAtMostASecond)
{
    // Days between a block and the clock (a long recording's time stamps against a clock just
    // moved for another speed): the whole block is left out, or it waits behind a second of
    // silence; nothing outside the block is ever read.
    constexpr int64_t Day = 86'400'000'000'000; // counter ticks
    const int64_t now = 7 * Day;
    for (int64_t days : {-3, -1, 3}) {
        SCOPED_TRACE(testing::Message() << days << " days");
        TQueuePlacer q;
        q.SetRate(96000, 1'000'000'000);
        const TQueuePlacer::TPlacement p = q.Place(now, 0, now, days * Day, 1, 1024);
        EXPECT_EQ(p.skip, days < 0 ? 1024 : 0);
        EXPECT_EQ(p.pad, days < 0 ? 0 : 96000);
    }
}

TEST(MovieClock, EachThreadSleepsUntilItsOwnTime)
{
    // A long and a short sleep on the same clock overlap; neither wakes before its own time.
    THRTimer clock;
    const int64_t start = THRTimer::now();
    const int64_t longDue = start + 200'000'000, shortDue = start + 20'000'000;
    int64_t longWoke = 0, shortWoke = 0;
    std::thread a([&] {
        clock.WaitFor(longDue - THRTimer::now());
        longWoke = THRTimer::now();
    });
    std::thread b([&] {
        THRTimer::SleepUntil(shortDue);
        shortWoke = THRTimer::now();
    });
    b.join();
    a.join();
    EXPECT_GE(shortWoke, shortDue);
    EXPECT_GE(longWoke, longDue);
    // Presenting spins the last moment: never early either.
    const int64_t due = THRTimer::now() + 3'000'000;
    THRTimer::PresentAt(due);
    EXPECT_GE(THRTimer::now(), due);
    EXPECT_EQ(clock.resetClock(12345), 12345);
    EXPECT_EQ(clock.TimeZero(), 12345);
}

TEST(AudioThread, QueueStaysShortlyAheadOfTheClockAndPausingEmptiesIt)
{
    TWatchdog watchdog(60);
    TPlayerRig rig;
    rig.player->OpenMovie(MovieFile("gop25.mp4"));
    ASSERT_TRUE(rig.player->AudioThread());
    rig.player->Play(true);
    ASSERT_TRUE(WaitFor([&] { return rig.player->AudioThread()->QueuedData() > 0; }));
    // A second of playing: never more than half a second of sound waits (44,100 16-bit mono
    // samples a second); sound decoded again and again would pile up here.
    uint32_t most = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    WaitFor([&] {
        most = std::max(most, rig.player->AudioThread()->QueuedData());
        return std::chrono::steady_clock::now() > until;
    });
    EXPECT_GT(most, 0u);
    EXPECT_LT(most, 44100u);
    rig.player->Stop();
    // A paused device plays nothing, so what stays queued would stay for ever.
    ASSERT_TRUE(WaitFor([&] { return rig.player->AudioThread()->Resting(); }));
    EXPECT_EQ(rig.player->AudioThread()->QueuedData(), 0u);
    rig.player->CloseMovie();
}

TEST(AudioThread, SoundTheGraphRefusesIsStillPacedByTheClock)
{
    // After a second the sound turns from one channel to two: the graph made for one refuses
    // those frames and nothing more reaches the device. The thread still keeps to the clock,
    // instead of decoding the same packets over and over.
    TWatchdog watchdog(60);
    TPlayerRig rig;
    rig.player->OpenMovie(PlayerMovieFile("channels-change.ts"));
    ASSERT_TRUE(rig.player->AudioThread());
    rig.player->Play(true);
    ASSERT_TRUE(WaitFor([&] { return rig.Count(ffsEOF) > 0; }));
    // About two seconds of 44.1-kHz sound in packets of 1,024 samples: 86 packets.
    const int64_t packets = rig.player->AudioThread()->PacketsDecoded();
    EXPECT_GT(packets, 40);
    EXPECT_LT(packets, 2 * 86);
    rig.player->CloseMovie();
}

TEST(AudioThread, TheDeviceOpensWithPlayAndClosesAfterAPause)
{
    // SDL's device thread runs on while its device is paused: a program at rest would never be
    // quiet. The device is opened by playing and closed once a pause has lasted a while.
    TWatchdog watchdog(120);
    TPlayerRig rig;
    rig.player->OpenMovie(MovieFile("gop250.mp4"));
    TFFMpegAudioThread *audio = rig.player->AudioThread();
    ASSERT_TRUE(audio);
    ASSERT_TRUE(WaitFor([&] { return audio->Resting(); }));
    EXPECT_FALSE(audio->DeviceOpen()) << "a movie shown paused needs no device";

    rig.player->Play(true);
    ASSERT_TRUE(WaitFor([&] { return audio->QueuedData() > 0; }));
    EXPECT_EQ(audio->DeviceOpens(), 1);
    // A short pause keeps the device.
    rig.player->Stop();
    auto paused = std::chrono::steady_clock::now();
    Pump(300);
    const bool shortPause = std::chrono::steady_clock::now() - paused < TFFMpegAudioThread::CloseAfterPause - std::chrono::milliseconds(500);
    rig.player->Play(true);
    ASSERT_TRUE(WaitFor([&] { return audio->QueuedData() > 0; }));
    if (shortPause) { // a machine that held this thread back for seconds made the pause long
        EXPECT_EQ(audio->DeviceOpens(), 1);
    }

    // A long one closes it, not before its time.
    rig.player->Stop();
    paused = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return !audio->DeviceOpen(); }, 30)) << "the paused device stayed open";
    EXPECT_GE(std::chrono::steady_clock::now() - paused, TFFMpegAudioThread::CloseAfterPause);
    EXPECT_EQ(audio->QueuedData(), 0u);

    // Playing opens it again, and sound is queued.
    rig.player->Play(true);
    ASSERT_TRUE(WaitFor([&] { return audio->QueuedData() > 0; }));
    EXPECT_TRUE(audio->DeviceOpen());
    EXPECT_GE(audio->DeviceOpens(), 2);
    rig.player->Stop();
    rig.player->CloseMovie();
}

namespace {

// Plays a movie through player_demo with SDL's disk driver; returns the samples it played.
std::vector<int16_t> PlayToDisk(const QString &movie, const QString &speed, const QString &folder, QString *output)
{
    const QString raw = folder + QStringLiteral("/sound-%1.raw").arg(speed);
    const int rc = testsupport::runProgram(
        QStringLiteral(PLENDO_PLAYER_DEMO), {movie, QStringLiteral("--until-end"), QStringLiteral("--speed"), speed},
        output, 60000,
        {QStringLiteral("SDL_AUDIODRIVER=disk"), QStringLiteral("SDL_DISKAUDIOFILE=") + raw,
         QStringLiteral("QT_QPA_PLATFORM=") + QGuiApplication::platformName()});
    EXPECT_EQ(rc, 0) << (output ? output->toStdString() : std::string());
    return ReadSamples(raw);
}

} // namespace

TEST(AudioThread, SoundFadesInAndKeepsItsPitchAtAnotherSpeed)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "player_demo needs an X display";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const int rate = 44100; // the fixture's 440 Hz tone, one channel, played as 16-bit samples
    for (const QString &speed : {QStringLiteral("1"), QStringLiteral("1.5")}) {
        SCOPED_TRACE(speed.toStdString());
        QString out;
        const std::vector<int16_t> played = PlayToDisk(MovieFile("gop25.mp4"), speed, tmp.path(), &out);
        // Silence the device plays while nothing is queued (before the start, or when a busy
        // machine delays the thread) is no part of the sound: it is left out.
        const std::vector<int16_t> s = WithoutGaps(played);
        const double movieSeconds = 3.0 / speed.toDouble();
        ASSERT_GT(s.size(), size_t(rate * movieSeconds * 0.8)) << "too little sound";
        // The first half second rises from silence.
        const size_t w = rate / 20;
        const double first = Rms(s, 0, w), middle = Rms(s, 4 * w, w), later = Rms(s, 12 * w, w);
        EXPECT_LT(first, 0.5 * middle);
        EXPECT_LT(middle, later);
        EXPECT_GT(later, 1000.0);
        // The tone keeps its pitch.
        EXPECT_NEAR(ToneFrequency(s, rate * 3 / 4, rate, rate), 440.0, 440.0 * 0.02);
    }
}

TEST(AudioThread, AfterTheDeviceWasClosedInAPauseTheSoundGoesOnFromThePause)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "player_demo needs an X display";
    // Paused at 1 s of the 3-s movie until the device is closed, then played to the end. The disk
    // driver writes its file afresh when the device opens again: it holds what was played after
    // the pause.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString raw = tmp.filePath(QStringLiteral("sound.raw"));
    QString out;
    const int rc = testsupport::runProgram(
        QStringLiteral(PLENDO_PLAYER_DEMO),
        {MovieFile("gop25.mp4"), QStringLiteral("--until-end"), QStringLiteral("--pause-at"), QStringLiteral("25")}, &out,
        120000,
        {QStringLiteral("SDL_AUDIODRIVER=disk"), QStringLiteral("SDL_DISKAUDIOFILE=") + raw,
         QStringLiteral("QT_QPA_PLATFORM=") + QGuiApplication::platformName()});
    ASSERT_EQ(rc, 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("sound device closed while paused"))) << out.toStdString();
    const int rate = 44100;
    const std::vector<int16_t> s = WithoutGaps(ReadSamples(raw));
    // The last two seconds of the tone: not the movie again from its start (three seconds).
    EXPECT_GT(s.size(), size_t(rate * 2 * 0.8));
    EXPECT_LT(s.size(), size_t(rate * 2.5));
    // Resumed at full level (no new fade-in) and at its pitch.
    ASSERT_GT(s.size(), size_t(rate));
    const size_t w = rate / 20;
    EXPECT_GT(Rms(s, 0, w), 0.7 * Rms(s, 10 * w, w));
    EXPECT_GT(Rms(s, 10 * w, w), 1000.0);
    EXPECT_NEAR(ToneFrequency(s, 0, rate, rate), 440.0, 440.0 * 0.02);
}

TEST(AudioThread, WithoutAnAudioDeviceThePicturesPlayOn)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "player_demo needs an X display";
    QString out;
    const int rc = testsupport::runProgram(
        QStringLiteral(PLENDO_PLAYER_DEMO), {MovieFile("gop25.mp4"), QStringLiteral("--until-end"), QStringLiteral("--speed"), QStringLiteral("3")},
        &out, 60000,
        {QStringLiteral("SDL_AUDIODRIVER=disk"), QStringLiteral("SDL_DISKAUDIOFILE=/nonexistent-folder/sound.raw"),
         QStringLiteral("QT_QPA_PLATFORM=xcb")});
    EXPECT_EQ(rc, 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Cannot open audio device"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("ffsEOF"))) << out.toStdString();
}

TEST(AudioThread, AJumpWhilePlayingDropsTheSoundQueuedForTheOldPosition)
{
    // Playing, the device holds about the lead of sound ahead of the clock. A jump of position
    // must not let that sound of the old position play first: the first block of the new run
    // finds the queue empty.
    TWatchdog watchdog(60);
    TPlayerRig rig;
    std::mutex lock;
    std::vector<uint32_t> queuedBefore;
    rig.player->AudioQueueProbe = [&](const TAudioQueueStamp &s) {
        std::lock_guard g(lock);
        queuedBefore.push_back(s.queuedBefore);
    };
    rig.player->OpenMovie(MovieFile("gop250.mp4"));
    ASSERT_TRUE(rig.player->AudioThread());
    rig.player->Play(true);
    ASSERT_TRUE(WaitFor([&] { return rig.player->CurrentFrame() >= 50; }));
    ASSERT_GT(rig.player->AudioThread()->QueuedData(), 0u);
    size_t mark = 0;
    {
        std::lock_guard g(lock);
        mark = queuedBefore.size();
    }
    rig.player->SetCurrentFrame(150); // 4 s ahead
    bool emptied = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    WaitFor([&] {
        std::lock_guard g(lock);
        for (size_t i = mark; i < queuedBefore.size() && !emptied; ++i)
            emptied = queuedBefore[i] == 0;
        return emptied || std::chrono::steady_clock::now() > until;
    });
    EXPECT_TRUE(emptied) << "sound of the old position was still queued when the new position's sound came";
    rig.player->Stop();
    rig.player->CloseMovie();
}
