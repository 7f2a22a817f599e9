// bench_albums [pictures]: one folder album of 5,000 pictures (one long row) in a shown pane, built
// by the tile-list builder as the program does (the pictures found in the folder at each refresh). Figures, in milliseconds of this thread's CPU time (other
// work on the machine does not count) and of the clock: the first build with every tile filled,
// a refresh of the unchanged album, a refresh after one new picture (the row rebuilt with it), the tidy-up of the pane into
// the pools (as a refresh that drops the row does), and the teardown that closing the form does.
// Goals: unchanged refresh under 100 ms, teardown under 1 s; exit 2 when missed.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>

#include <QApplication>

#include "TileTestSupport.h"
#include "../BenchClock.h"

namespace {

// What the event loop does between two user actions (polish and layout requests, thumbnails
// delivered), outside the figures.
void Idle()
{
    for (int k = 0; k < 20; ++k) {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

struct Cost {
    double cpu = 0, wall = 0;
};

Cost Time(const std::function<void()> &step)
{
    const double c0 = ThreadMs();
    const auto w0 = std::chrono::steady_clock::now();
    step();
    return {ThreadMs() - c0, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count()};
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int pictures = argc > 1 ? std::max(10, atoi(argv[1])) : 5000;
    tiletest::TTileBench f;
    f.window->resize(1280, 900);
    f.pane->setGeometry(0, 0, 1280, 900);
    TXMLElement list(QStringLiteral("ALBUMS"));
    TXMLElement *album = list.NewElement(QStringLiteral("ALBUM"));
    album->SetAttribute(QStringLiteral("SEQ"), QStringLiteral("1"));
    album->SetAttribute(QStringLiteral("FOLDER"), QStringLiteral("album"));
    const auto add = [&](int n) { f.Picture(QStringLiteral("album/p%1.png").arg(n, 5, 10, QLatin1Char('0')), QColor::fromHsv(n * 37 % 360, 160, 200)); };
    for (int n = 0; n < pictures; ++n)
        add(n);
    f.window->show();
    QApplication::processEvents();
    const auto refresh = [&] {
        f.Refresh(&list, QStringLiteral("ALBUM"), QStringLiteral("!Dir"));
        FinishPaneFill(f.pane);
    };
    const Cost first = Time(refresh);
    Idle();
    const Cost unchanged = Time(refresh);
    Idle();
    add(pictures);
    const Cost oneNew = Time(refresh);
    Idle();
    const Cost pooled = Time([&] { f.look->TidySubPanels(f.look->bpDragTemplate, f.pane, true); });
    Idle();
    refresh();
    Idle();
    const Cost teardown = Time([&] { f.look->TidySubPanels(f.look->bpDragTemplate, f.pane, false); });
    std::printf("folder album of %d pictures in one row (ms: thread CPU / clock)\n", pictures);
    for (const auto &[name, c] : {std::pair{"first build, all tiles", first}, std::pair{"unchanged refresh", unchanged},
                                  std::pair{"refresh after one new picture", oneNew},
                                  std::pair{"tidy-up into the pools", pooled}, std::pair{"teardown (form close)", teardown}})
        std::printf("%-32s %9.1f %9.1f\n", name, c.cpu, c.wall);
    const bool met = unchanged.cpu < 100 && teardown.cpu < 1000;
    std::printf("goals unchanged refresh < 100 ms, teardown < 1 s: %s\n", met ? "met" : "MISSED");
    return met ? 0 : 2;
}
