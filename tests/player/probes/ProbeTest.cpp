// The measurement probes report what the player presents and queues, in order, with sane stamps.
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "PlayerTestSupport.h"

namespace {

// Every probe call and every reader below takes lock, so the probes may run on whichever thread
// presents or queues while the test reads the vectors.
struct TProbeLog {
    std::mutex lock;
    std::vector<TPresentStamp> presents;
    std::vector<TAudioQueueStamp> blocks;
    bool silentOnly = true;

    void Attach(TFFMpegMoviePlayer *p)
    {
        p->PresentProbe = [this](const TPresentStamp &s) {
            std::lock_guard g(lock);
            presents.push_back(s);
        };
        p->AudioQueueProbe = [this](const TAudioQueueStamp &s) {
            std::lock_guard g(lock);
            // The block is read as 16-bit samples and bytes / 2 counts them, so an odd trailing
            // byte is never looked at; silentOnly stays true only while every sample seen so far
            // is zero.
            const auto *v = reinterpret_cast<const int16_t *>(s.data);
            for (int i = 0; i < s.bytes / 2; ++i)
                silentOnly &= v[i] == 0;
            // The stamp is copied and the copy kept, with its data pointer cleared.
            TAudioQueueStamp kept = s;
            kept.data = nullptr; // only valid during the call
            blocks.push_back(kept);
        };
    }
    size_t Presents()
    {
        std::lock_guard g(lock);
        return presents.size();
    }
};

} // namespace

TEST(PlayerProbes, StampEachPresentationAndEachQueuedBlock)
{
    TWatchdog watchdog(120);
    TPlayerRig rig;
    if (!HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    TProbeLog probe;
    probe.Attach(rig.player);
    rig.player->OpenMovie(MovieFile("gop25.mp4"));
    ASSERT_TRUE(WaitFor([&] { return probe.Presents() >= 1; }));

    // A step while paused: the requested picture, not playing.
    const TFFMpegMovie *mm = rig.player->Movie();
    // presents only grows, so mark is the index the stamp of the coming step will take.
    const size_t mark = probe.Presents();
    rig.player->SetCurrentFrame(12);
    ASSERT_TRUE(WaitFor([&] { return probe.Presents() > mark; }));
    {
        std::lock_guard g(probe.lock);
        EXPECT_EQ(probe.presents[mark].pts, mm->FrameTS(12));
        EXPECT_FALSE(probe.presents[mark].playing);
    }

    rig.player->Play(true);
    ASSERT_TRUE(WaitFor([&] { return rig.player->CurrentFrame() >= 40; }));
    rig.player->Stop();
    rig.player->CloseMovie();

    std::lock_guard g(probe.lock);
    int playing = 0;
    int64_t lastPts = -1;
    // Starts after the paused step's stamp; every stamp must have called no later than returned,
    // but only the playing ones are checked for rising pts and a due time.
    for (size_t i = mark + 1; i < probe.presents.size(); ++i) {
        const TPresentStamp &s = probe.presents[i];
        EXPECT_LE(s.called, s.returned);
        if (!s.playing)
            continue;
        ++playing;
        EXPECT_GT(s.pts, lastPts) << "presented out of order";
        EXPECT_GT(s.due, 0);
        lastPts = s.pts;
    }
    EXPECT_GE(playing, 10);

    // The fixture's sine: 16-bit blocks of whole sample frames, stamped in order.
    ASSERT_FALSE(probe.blocks.empty());
    EXPECT_FALSE(probe.silentOnly);
    for (size_t i = 0; i < probe.blocks.size(); ++i) {
        const TAudioQueueStamp &b = probe.blocks[i];
        ASSERT_GT(b.channels, 0);
        EXPECT_EQ(b.sampleRate, 44100);
        EXPECT_GT(b.bytes, 0);
        // A block must hold whole sample frames of 2 bytes per channel: with two channels 4408
        // bytes passes and 4410 fails.
        EXPECT_EQ(b.bytes % (2 * b.channels), 0);
        EXPECT_EQ(b.queuedBefore % (2 * b.channels), 0u);
        if (i > 0) {
            // Stamps of consecutive blocks may share a time but never go backwards.
            EXPECT_GE(b.at, probe.blocks[i - 1].at);
        }
    }
}
