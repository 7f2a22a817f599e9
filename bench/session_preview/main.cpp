// bench_session_preview [--gtest_filter...]; PLENDO_BENCH_ENTRIES (default 2000) entries with notes
// in one session on the shown preview page, built three times (the first makes the tiles). Figures, in milliseconds of the clock and of this
// thread's CPU time: the full rebuild's first turn (what holds the window before it answers
// again), the longest later turn, the number of turns and the time until every tile is built.
// Builds without later turns measure the whole rebuild as the first turn.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "SessionLogHome.h"
#include "../BenchClock.h"

namespace {

double WallMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <typename P>
bool StillBuilding(const P &preview)
{
    if constexpr (requires { preview.Building(); })
        return preview.Building();
    else
        return false;
}

class SessionPreviewBench : public SessionLogHome {};

TEST_F(SessionPreviewBench, FullRebuildOfALongSession)
{
    const int entries = qEnvironmentVariableIntValue("PLENDO_BENCH_ENTRIES") > 0
                            ? qEnvironmentVariableIntValue("PLENDO_BENCH_ENTRIES")
                            : 2000;
    Start();
    ShowPreview();
    Add("S:Bench");
    const QString notes = QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs20 Patient reports "
                                         "{\\b less pain}.\\par Goals: {\\ul range of motion}\\par}");
    for (int i = 0; i < entries; ++i)
        Add(QStringLiteral("i:Item %1").arg(i))->SetAttribute("NOTES", notes);
    Add("E");

    // The first round makes the tiles, the others fill them again.
    for (int round = 0; round < 3; ++round) {
        const double w0 = WallMs(), c0 = ThreadMs();
        Preview().RefreshSessionPreviewNow(Record()->GetElement(1), false);
        const double firstWall = WallMs() - w0, firstCpu = ThreadMs() - c0;
        double longest = 0;
        int turns = 1;
        while (StillBuilding(Preview())) {
            const double t0 = WallMs();
            QCoreApplication::processEvents();
            longest = std::max(longest, WallMs() - t0);
            ++turns;
        }
        const double total = WallMs() - w0;
        ASSERT_EQ(Preview().Tiles().size(), entries + 2);
        std::printf("%s, entries %d: first turn %.0f ms (cpu %.0f), longest later turn %.0f ms, turns %d, complete %.0f ms\n",
                    round == 0 ? "new tiles" : "rebuild", entries, firstWall, firstCpu, longest, turns, total);
        std::fflush(stdout);
    }
}

} // namespace
