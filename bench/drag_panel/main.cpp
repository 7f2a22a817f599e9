// bench_drag_panel [--no-hold]: milliseconds to add 1,000 and 8,000 tiles to a drag panel (each
// sized and shown, as the tile builder does) and to delete 500 of them, one layout per change
// against the layout held over the batch; then the time SetTitle takes for titles of thousands of
// characters. Goal: with the layout held, a tile costs at 8,000 at most twice what it costs at
// 1,000 (the panel is laid out once, not once per tile); exit 2 when missed.
// --no-hold measures only the one-at-a-time way; built with BENCH_NO_HOLD defined, the driver
// also builds against a panel that has no hold, to compare with an older tree.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <QApplication>
#include <QLabel>

#include "controls/DragPanel.h"

namespace {

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures {
    double add = 0, remove = 0;
};

Figures Fill(int count, bool hold)
{
    QWidget host;
    host.resize(1200, 800);
    auto *panel = new TDragPanel(&host);
    panel->SetBevelOuter(bvNone);
    panel->resize(1200, 800);
    panel->SetControlXGap(4);
    panel->SetControlYGap(3);
    panel->SetHangingIndent(true);
    host.show();
    QApplication::processEvents();

    std::vector<QWidget *> tiles;
    tiles.reserve(count);
    Figures f;
    auto t0 = std::chrono::steady_clock::now();
    {
#ifndef BENCH_NO_HOLD
        std::unique_ptr<TDragPanelAlignHold> held;
        if (hold)
            held = std::make_unique<TDragPanelAlignHold>(panel);
#else
        (void)hold;
#endif
        for (int i = 0; i < count; ++i) {
            auto *tile = new QWidget(panel);
            tile->resize(i == 0 ? 150 : 100, 80);
            tile->show();
            tiles.push_back(tile);
        }
    }
    f.add = Ms(std::chrono::steady_clock::now() - t0);
    t0 = std::chrono::steady_clock::now();
    {
#ifndef BENCH_NO_HOLD
        std::unique_ptr<TDragPanelAlignHold> held;
        if (hold)
            held = std::make_unique<TDragPanelAlignHold>(panel);
#endif
        // Every other tile from the start: the rest close up.
        for (int i = 0; i < 500 && 2 * i < count; ++i)
            delete tiles[2 * i];
    }
    f.remove = Ms(std::chrono::steady_clock::now() - t0);
    return f;
}

double Title(const QString &text)
{
    TDragPanel panel;
    QWidget info;
    info.resize(400, 60);
    panel.SetInfoArea(&info);
    auto *title = new QLabel(&info);
    title->setObjectName(QStringLiteral("lTitle"));
    title->resize(200, 2 * title->fontMetrics().lineSpacing());
    const auto t0 = std::chrono::steady_clock::now();
    panel.SetTitle(text);
    return Ms(std::chrono::steady_clock::now() - t0);
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#ifdef BENCH_NO_HOLD
    const bool withHold = false;
#else
    const bool withHold = !(argc > 1 && std::strcmp(argv[1], "--no-hold") == 0);
#endif
    std::printf("%-8s %-22s %12s %18s\n", "tiles", "layout", "add ms", "delete 500 ms");
    Figures held[2];
    int k = 0;
    for (const int count : {1000, 8000}) {
        const Figures one = Fill(count, false);
        std::printf("%-8d %-22s %12.1f %18.1f\n", count, "once per change", one.add, one.remove);
        if (withHold) {
            held[k] = Fill(count, true);
            std::printf("%-8d %-22s %12.1f %18.1f\n", count, "held over the batch", held[k].add,
                        held[k].remove);
        }
        ++k;
    }

    QString words;
    for (int i = 0; words.size() < 5000; ++i)
        words += QStringLiteral("word%1 ").arg(i);
    const QString oneWord(5000, QLatin1Char('m'));
    const QString path =
        QStringLiteral("C:\\") + QString(5000, QLatin1Char('d')) + QStringLiteral("\\Knee.qcf");
    std::printf("SetTitle, 5,000 characters: words %.1f ms, one word %.1f ms, path %.1f ms\n",
                Title(words), Title(oneWord), Title(path));

    if (!withHold)
        return 0;
    const double perTile1k = held[0].add / 1000, perTile8k = held[1].add / 8000;
    const bool met = perTile8k <= 2 * perTile1k;
    std::printf("held: %.3f ms a tile at 1,000, %.3f at 8,000 (goal: at most twice): %s\n", perTile1k,
                perTile8k, met ? "met" : "MISSED");
    return met ? 0 : 2;
}
