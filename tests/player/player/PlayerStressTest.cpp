// Opening, playing, seeking and closing in quick succession, with random delays between.
#include <random>

#include <gtest/gtest.h>

#include "FFMPegMoviePlayer.h"
#include "PlayerTestSupport.h"

TEST(PlayerStress, TwoHundredOpenPlayCloseCyclesWithRandomDelays)
{
    TWatchdog watchdog(900);
    TPlayerRig rig(200, 150);
    // The fixed seed gives the same sequence of actions and delays on every run, so a failing
    // cycle can be repeated.
    std::mt19937 random(20261213);
    const QStringList files = {MovieFile("gop25.mp4"), MovieFile("video-only.mp4"), MovieFile("audio-only.m4a"),
                               MovieFile("ntsc.mkv"), MovieFile("clip.ts"), QStringLiteral(PLENDO_PLAYER_MOVIES_DIR "/surround.mp4")};
    // Each call pumps for a random count from 0 to 30 inclusive.
    auto delay = [&] { Pump(std::uniform_int_distribution<int>(0, 30)(random)); };
    int opened = 0;
    for (int cycle = 0; cycle < 200; ++cycle) {
        SCOPED_TRACE(cycle);
        // The six files are taken in turn; cycle 7, for example, opens files[1].
        const QString file = files[cycle % files.size()];
        rig.player->OpenMovie(file);
        // Every open is counted: the check after the loop needs exactly one ffsMovie report per
        // open, so a lost or doubled report fails.
        ++opened;
        ASSERT_EQ(rig.player->MovieFile(), file);
        delay();
        // There are four equally likely actions, and the default one does nothing.
        switch (random() % 4) {
        case 0:
            rig.player->Play(true);
            break;
        case 1:
            rig.player->SetCurrentFrame(static_cast<int>(random() % 80));
            break;
        case 2:
            rig.player->Play(true);
            delay();
            rig.player->SetSpeed(cycle % 2 ? 0.5f : 1.5f);
            break;
        default:
            break;
        }
        delay();
        if (random() % 2)
            rig.player->Stop();
        if (random() % 3 == 0)
            rig.player->CloseMovie(); // otherwise the next open closes it
        rig.player->SetSpeed(1.0f);
    }
    rig.player->CloseMovie();
    EXPECT_EQ(rig.Count(ffsMovie), opened);
    // After the final close, neither worker thread remains.
    EXPECT_FALSE(rig.player->VideoThread());
    EXPECT_FALSE(rig.player->AudioThread());
}
