// bench_panes [items]: a library pane of 1,000 items (10 groups of 100, each with a picture file
// of its own, 640 x 480) built by the tile-list builder with queued thumbnails, as the program
// does. Figures: milliseconds from the start of the refresh to the first paint of the pane, and
// to the last thumbnail delivered: with new tiles and an empty thumbnail cache (cold), then with the
// cache files made by the first run, once with the tiles waiting in their pools and once with new
// tiles; cold again with the pools filled ahead up to their limits; and the cost of refreshing the
// unchanged pane again.
// Goal: first paint under 200 ms; exit 2 when missed.
#include <chrono>
#include <cstdio>

#include <QApplication>
#include <QPainter>

#include "../BenchClock.h"
#include "TemplateClones.h"
#include "TileTestSupport.h"

namespace {

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Notes the first paint of anything inside the pane (rows cover the viewport, which then
// paints nothing itself).
class TPaintProbe : public QObject {
public:
    explicit TPaintProbe(QWidget *pane) : fPane(pane) {}
    bool painted = false;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType() && fPane->isAncestorOf(static_cast<QWidget *>(o)))
            painted = true;
        return false;
    }

private:
    QWidget *fPane;
};

struct Run {
    double build = 0, firstPaint = 0, allThumbnails = 0, again = 0;
    int atOnce = 0; // tiles shown right after the refresh (the rest follow in later turns)
};

Run Measure(tiletest::TTileBench &f, TXMLElement &list, int items)
{
    TPaintProbe probe(f.pane);
    qApp->installEventFilter(&probe);
    Run r;
    const auto t0 = std::chrono::steady_clock::now();
    f.Refresh(&list, QStringLiteral("MOVIEGROUP"), QStringLiteral("MOVIE"));
    r.build = Ms(std::chrono::steady_clock::now() - t0);
    for (TDragPanel *row : f.Rows())
        for (QWidget *t : tiletest::TTileBench::Tiles(row))
            r.atOnce += ControlElement(t) ? 1 : 0;
    f.cache->StopWaiting();
    while (!probe.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    r.firstPaint = Ms(std::chrono::steady_clock::now() - t0);
    const QImage loading = f.cache->LoadingImage();
    for (;;) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (f.cache->PendingActions() > 0)
            continue;
        int done = 0;
        for (TDragPanel *row : f.Rows())
            for (QWidget *t : tiletest::TTileBench::Tiles(row))
                if (auto *p = SubControl<TTilePicture>(t, QStringLiteral("iDrop")); p && !p->Image().isNull() && p->Image() != loading)
                    ++done;
        if (done >= items)
            break;
    }
    r.allThumbnails = Ms(std::chrono::steady_clock::now() - t0);
    const auto t1 = std::chrono::steady_clock::now();
    f.Refresh(&list, QStringLiteral("MOVIEGROUP"), QStringLiteral("MOVIE"));
    r.again = Ms(std::chrono::steady_clock::now() - t1);
    qApp->removeEventFilter(&probe);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int items = argc > 1 ? std::max(10, atoi(argv[1])) : 1000;
    const int groups = 10;
    Run cold, pooled, warm, prepared;
    double tidy = 0, ahead = 0, aheadCpu = 0;
    int aheadMade = 0;
    // The catalogue of the pane, with its picture files in the fixture's folder.
    auto makeList = [&](tiletest::TTileBench &f, TXMLElement &list) {
        for (int g = 0; g < groups; ++g) {
            TXMLElement *group = list.NewElement(QStringLiteral("MOVIEGROUP"));
            group->SetAttribute(QStringLiteral("DISPLAYNAME"), QStringLiteral("Group %1").arg(g + 1));
            for (int k = 0; k < items / groups; ++k) {
                const int n = g * (items / groups) + k;
                QImage img(640, 480, QImage::Format_RGB32);
                img.fill(QColor::fromHsv(n * 37 % 360, 160, 200));
                QPainter(&img).drawText(img.rect(), Qt::AlignCenter, QString::number(n));
                const QString name = QStringLiteral("pics/%1.jpg").arg(n);
                QDir().mkpath(f.tmp.path() + QStringLiteral("/pics"));
                img.save(f.tmp.path() + u'/' + name, "JPG", 85);
                TXMLElement *m = group->NewElement(QStringLiteral("MOVIE"));
                m->SetAttribute(QStringLiteral("SHORTDISPLAYNAME"), QStringLiteral("Item %1").arg(n));
                m->SetAttribute(QStringLiteral("DISPLAYNAME"), QStringLiteral("Item number %1").arg(n));
                m->SetAttribute(QStringLiteral("THUMBNAIL"), name);
            }
        }
    };
    // A shown pane of 1280 x 900 and the list of items it is to show.
    const auto showPane = [&](tiletest::TTileBench &f, TXMLElement &list) {
        f.window->resize(1280, 900);
        f.pane->setGeometry(0, 0, 1280, 900);
        makeList(f, list);
        f.window->show();
        QApplication::processEvents();
    };
    {
        tiletest::TTileBench f;
        TXMLElement list(QStringLiteral("MOVIEGROUPS"));
        showPane(f, list);
        cold = Measure(f, list, items);
        // The pane again with tiles and info areas waiting in their pools (as after a refresh
        // that gave them back, or clones made ahead at start-up).
        const auto t0 = std::chrono::steady_clock::now();
        f.look->TidySubPanels(f.look->bpDragTemplate, f.pane, true);
        tidy = Ms(std::chrono::steady_clock::now() - t0);
        f.cache->ClearImageList();
        pooled = Measure(f, list, items);
        // The same files again in a new pane and cache object: thumbnails come from the cache files.
        f.look->TidySubPanels(f.look->bpDragTemplate, f.pane, false);
        f.cache->ClearImageList();
        warm = Measure(f, list, items);
    }
    {
        // Cold again, in new templates whose pools were filled ahead up to their limits, as
        // preparing clones while the program is idle after start-up would leave them.
        tiletest::TTileBench f;
        TXMLElement list(QStringLiteral("MOVIEGROUPS"));
        showPane(f, list);
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = ThreadMs();
        PrepareTemplateClones(items);
        aheadCpu = ThreadMs() - c0;
        ahead = Ms(std::chrono::steady_clock::now() - t0);
        for (QWidget *templ : std::initializer_list<QWidget *>{f.look->bpDragTemplate, f.look->bpDragTemplateImage, f.look->pDragPanelInfo})
            aheadMade += TemplateClonesPooled(templ);
        prepared = Measure(f, list, items);
    }
    std::printf("items: %d in %d groups\n", items, groups);
    for (const auto &[name, r] : {std::pair{"cold", cold}, std::pair{"pooled tiles, cache files", pooled},
                                  std::pair{"new tiles, cache files", warm},
                                  std::pair{"cold, pools prepared to their limits", prepared}})
        std::printf("%s: build %.1f ms (%d tiles at once), first paint %.1f ms, all thumbnails %.1f ms, unchanged refresh %.1f ms\n",
                    name, r.build, r.atOnce, r.firstPaint, r.allThumbnails, r.again);
    std::printf("tidy-up of the pane into the pools: %.1f ms\n", tidy);
    std::printf("clones made ahead: %d in %.1f ms, thread CPU %.1f ms (%.1f us a clone)\n", aheadMade, ahead,
                aheadCpu, aheadMade ? 1000 * aheadCpu / aheadMade : 0.0);
    const bool met = cold.firstPaint < 200;
    std::printf("goal first paint < 200 ms: %s\n", met ? "met" : "MISSED");
    return met ? 0 : 2;
}
