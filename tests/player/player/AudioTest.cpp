// Sound: the tempo filter chains, the movie clock's sleeps, the device queue while pausing,
// and what the player plays, read back through SDL's disk audio driver.
#include <algorithm>
#include <cmath>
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
    std::memcpy(s.data(), raw.constData(), s.size() * 2);
    return s;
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
        const std::vector<int16_t> s = PlayToDisk(MovieFile("gop25.mp4"), speed, tmp.path(), &out);
        // The device starts with silence until the first samples are queued: skip it.
        size_t start = 0;
        while (start < s.size() && std::abs(s[start]) < 8)
            ++start;
        const double movieSeconds = 3.0 / speed.toDouble();
        ASSERT_GT(s.size() - start, size_t(rate * movieSeconds * 0.8)) << "too little sound";
        // The first half second rises from silence.
        const size_t w = rate / 20;
        const double first = Rms(s, start, w), middle = Rms(s, start + 4 * w, w), later = Rms(s, start + 12 * w, w);
        EXPECT_LT(first, 0.5 * middle);
        EXPECT_LT(middle, later);
        EXPECT_GT(later, 1000.0);
        // The tone keeps its pitch.
        EXPECT_NEAR(ToneFrequency(s, start + rate * 3 / 4, rate, rate), 440.0, 440.0 * 0.02);
    }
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
