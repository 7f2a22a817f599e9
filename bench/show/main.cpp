// bench_show [repeats]: the time from a tile click (SetMovie with the tile's flags) to the first
// frame presented, warm (the container, the decoder and the picture cache have been used once):
// for a movie, up to the player's first presentation made while it is on screen (its present
// probe: SDL_RenderPresent called after the player's show event, and returned; a picture presented
// into the still unmapped window is not seen, the one drawn again once it is shown is); for a
// picture, up to the main picture's first paint. The content is a container with a 1 s 320x240
// H.264 movie and a 640x480 picture (tests/data/show/make-show-set.sh).
// Goal: a movie under 150 ms (median); exit 2 when missed. Needs an X display (run.sh: Xvfb).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWindow>

#include "AboutBox.h"
#include "DialogMessage.h"
#include "FFMPegDecodeThread.h"
#include "FFMPegMoviePlayer.h"
#include "HRTimer.h"
#include "ItemShow.h"
#include "MainActions.h"
#include "Params.h"
#include "PlendoMain.h"
#include "QuilImage.h"
#include "UserData.h"
#include "WinHelpers.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// Notes when the watched widget is shown.
class TShowProbe : public QObject {
public:
    std::atomic<int64_t> shownAt{0};
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            shownAt = THRTimer::now();
        return false;
    }
};

// Notes when a paint of the watched widget has been handled.
class TPaintProbe : public QObject {
public:
    int64_t paintedAt = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && paintedAt == 0)
            paintedAt = THRTimer::now();
        return false;
    }
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void Print(const char *what, const std::vector<double> &v)
{
    if (v.empty())
        return;
    std::printf("%-8s median %7.1f ms  min %7.1f  max %7.1f  (n=%zu)\n", what, Median(v), *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()), v.size());
}

template <typename Condition>
bool Wait(Condition done, int ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QTemporaryDir root;
    const QString r = root.path();
    for (const char *name : {"PLENDO_PUBLIC_DIR", "APPDATA", "LOCALAPPDATA", "PUBLIC", "PROGRAMDATA", "ALLUSERSPROFILE",
                             "USERPROFILE", "HOMEPATH", "TEMP", "TMP"})
        qunsetenv(name);
    qputenv("HOME", (r + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_DATA_HOME", (r + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (r + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (r + QStringLiteral("/cache")).toUtf8());
    qputenv("PLENDO_COMMON_DATA", (r + QStringLiteral("/common")).toUtf8());
    QApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    const QString run = r + QStringLiteral("/common/PlendoV") + ProgramVersionText(QStringLiteral("1"), true) + QStringLiteral("/Run");
    QDir().mkpath(run);
    for (const char *f : {"Plendo.zav", "Show.qcf"})
        if (!QFile::copy(QStringLiteral(PLENDO_SHOW_SET "/") + QLatin1String(f), run + u'/' + QLatin1String(f))) {
            std::fprintf(stderr, "bench_show: %s missing\n", f);
            return 1;
        }
    InitParamListFrom({QStringLiteral("Plendo"), QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOPREFLIGHT")},
                      r + QStringLiteral("/bin/Plendo"), r + QStringLiteral("/desktop"));
    // Every question is answered No; nothing is saved.
    SetDialogMessage([](const QString &, const QString &, int, const QStringList &) { return dmResultNo; });
    TfPlendo::Hooks().SaveXML = [](TfPlendo &, bool) { return true; };
    int result = 0;
    {
        TfPlendo form;
        if (EarlyTermination || !form.UserData() || !form.Show().Player()) {
            std::fprintf(stderr, "bench_show: the form did not start with a player\n");
            return 1;
        }
        TFFMpegMoviePlayer *player = form.Show().Player();
        std::atomic<int64_t> presented{0};
        // Presentations count from here: the click, or the player's show event when it was hidden.
        std::atomic<int64_t> countFrom{INT64_MAX};
        TShowProbe shows;
        player->installEventFilter(&shows);
        player->PresentProbe = [&](const TPresentStamp &s) {
            const int64_t shown = shows.shownAt.load();
            const int64_t from = countFrom.load() != INT64_MAX ? countFrom.load() : shown != 0 ? shown : INT64_MAX;
            int64_t expected = 0;
            if (s.called >= from)
                presented.compare_exchange_strong(expected, s.returned);
        };
        form.resize(1000, 700);
        form.Frame().bpMovies->show();
        form.show();
        if (!Wait([&] { return form.windowHandle() && form.windowHandle()->isExposed(); }))
            return 1;
        // The main screen, where a click on a tile leads (start-up shows the stored page).
        form.Actions().Execute(QStringLiteral("aViewNone"));
        if (!Wait([&] { return player->isVisible(); }, 30000)) {
            std::fprintf(stderr, "bench_show: the player is not on screen\n");
            return 1;
        }
        TUserData &data = *form.UserData();
        TXMLElement *movie = data.MovieGroupsXML->Element(0)->Element(0);
        TXMLElement *picture = data.ImageGroupsXML->Element(0)->Element(0);
        TPaintProbe paints;
        form.Show().iMain()->installEventFilter(&paints);

        std::vector<double> movies, opens, pictures;
        for (int i = 0; i <= repeats; ++i) {
            // A movie that is not open yet (the same file would not be opened again).
            player->CloseMovie();
            presented = 0;
            shows.shownAt = 0;
            int64_t t0 = THRTimer::now();
            countFrom = player->isVisible() ? t0 : INT64_MAX;
            form.SetMovie(movie, false, true, true);
            const double setMovieMs = double(THRTimer::now() - t0) / 1e6;
            if (!Wait([&] { return presented.load() != 0; })) {
                std::fprintf(stderr, "bench_show: no frame presented\n");
                return 1;
            }
            const double movieMs = double(presented.load() - t0) / 1e6;
            // The picture is clicked once the movie has settled (its decoder has filled the cache
            // and rests), as a presenter's next click comes: what is timed is the picture's way
            // to the screen, not the movie's decoding alongside it.
            const TFFMpegDecodeThread *decoder = player->Movie()->decodeThread.get();
            Wait([&] { return !decoder || decoder->Resting(); });
            paints.paintedAt = 0;
            t0 = THRTimer::now();
            form.SetMovie(picture, false, true, true);
            if (!Wait([&] { return paints.paintedAt != 0; })) {
                std::fprintf(stderr, "bench_show: the picture was not painted\n");
                return 1;
            }
            const double pictureMs = double(paints.paintedAt - t0) / 1e6;
            form.Show().iMain()->FadeComplete();
            if (i == 0)
                continue; // cold: the first use of the container, decoder and cache
            movies.push_back(movieMs);
            opens.push_back(setMovieMs);
            pictures.push_back(pictureMs);
        }
        std::printf("tile click to first frame presented, warm, %d runs\n", repeats);
        Print("movie", movies);
        Print("(open)", opens);
        Print("picture", pictures);
        if (Median(movies) > 150) {
            std::printf("goal missed: movie median above 150 ms\n");
            result = 2;
        }
        form.Show().ClosePlayer();
    }
    return result;
}
