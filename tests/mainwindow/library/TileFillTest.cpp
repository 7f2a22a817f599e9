// A large pane gets the tiles in view at once and the rest in later turns of the event loop;
// once they are all there the pane is as a refresh in one go leaves it.
#include <functional>

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include "../form/FormWait.h"
#include "QuilShape.h"
#include "TemplateClones.h"
#include "TileTestSupport.h"

using namespace tiletest;

namespace {

// 10 groups of 30 (five times the tiles in view); some items changed, moved, disabled or marked.
constexpr int kPerGroup = 30;

void MakeList(TXMLElement &list)
{
    for (int g = 0; g < 10; ++g) {
        TXMLElement *group = list.NewElement(QStringLiteral("MOVIEGROUP"));
        group->SetAttribute(QStringLiteral("DISPLAYNAME"), QStringLiteral("Group %1").arg(g));
        for (int k = 0; k < kPerGroup; ++k) {
            TXMLElement *m = group->NewElement(QStringLiteral("MOVIE"));
            m->SetAttribute(QStringLiteral("SHORTDISPLAYNAME"), QStringLiteral("%1.%2").arg(g).arg(k));
            m->SetAttribute(QStringLiteral("DISPLAYNAME"), QStringLiteral("Item %1 %2").arg(g).arg(k));
            if (k % 7 == 3)
                m->SetAttribute(QStringLiteral("ISUPDATE"), QStringLiteral("YES"));
            if (k % 11 == 5)
                m->SetAttribute(QStringLiteral("ISMOVED"), QStringLiteral("YES"));
            if (k % 13 == 7)
                m->SetAttribute(QStringLiteral("DISABLED"), QStringLiteral("true"));
            if (k % 9 == 2)
                m->SetAttribute(QStringLiteral("MARKER"), QStringLiteral("BR:$000000FF:SETriangle"));
        }
    }
}

// Everything a refresh decides about the pane, row by row and tile by tile.
QStringList State(TTileBench &f)
{
    QStringList s;
    int y = 0;
    for (TDragPanel *row : f.Rows()) {
        const TXMLElement *group = ControlElement(row);
        // A hidden row's geometry shows nowhere: it is laid out again when shown.
        const bool shown = !row->isHidden();
        s << QStringLiteral("row %1 %2 shown %3 height %4 at %5")
                 .arg(row->objectName(), group ? group->GetAttribute(QStringLiteral("DISPLAYNAME")) : QString())
                 .arg(shown)
                 .arg(shown ? row->height() : -1)
                 .arg(shown ? row->y() - y : -1);
        if (!row->isHidden())
            y = row->y() + row->height();
        for (QWidget *tile : TTileBench::Tiles(row)) {
            const TXMLElement *item = ControlElement(tile);
            auto *label = SubControl<QLabel>(tile, QStringLiteral("lDropTitle"));
            auto *frame = SubControl<TQuilShape>(tile, QStringLiteral("sDropBack"));
            int masks = 0;
            for (QObject *o : tile->children())
                masks += o->objectName().startsWith(QLatin1String("di_")) ? 1 : 0;
            s << QStringLiteral("  %1 %2 %3 shown %4 frame %5 masks %6 at %7,%8")
                     .arg(item ? item->GetAttribute(QStringLiteral("DISPLAYNAME")) : QStringLiteral("-"),
                          label ? label->text() : QString(), label ? label->toolTip() : QString())
                     .arg(!tile->isHidden())
                     .arg(frame ? frame->Brush().color().name() : QString())
                     .arg(masks)
                     .arg(shown ? tile->x() : -1)
                     .arg(shown ? tile->y() : -1);
        }
        if (QWidget *info = row->InfoArea())
            if (auto *back = SubControl<TQuilShape>(info, QStringLiteral("sNameBack")))
                s << QStringLiteral("  name back %1 %2").arg(!back->isHidden()).arg(back->Brush().color().name());
    }
    return s;
}

// The first line where two states part (empty when none).
QString FirstDifference(const QStringList &a, const QStringList &b)
{
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const QString x = a.value(i, QStringLiteral("(none)")), y = b.value(i, QStringLiteral("(none)"));
        if (x != y)
            return QStringLiteral("line %1: %2 | %3").arg(i).arg(x, y);
    }
    return QString();
}

// A pane of 900 x 700 (the tiles of a few lines in view) and, for reference, one tall enough to
// take every tile at once.
struct Panes {
    TTileBench f, reference;
    TXMLElement list{QStringLiteral("MOVIEGROUPS")};
    Panes()
    {
        MakeList(list);
        // The same viewport width in both.
        f.pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        reference.pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        f.window->show();
        // Taller than its window: only the window's part is painted.
        reference.pane->setGeometry(0, 0, 900, 200000);
        reference.window->show();
    }
    ~Panes()
    {
        f.search.searchResults.reset();
        reference.search.searchResults.reset();
    }
    void Search(const QList<int> &groups)
    {
        for (TTileBench *b : {&f, &reference}) {
            b->search.searchResults = std::make_unique<TXMLElement>(QStringLiteral("RESULTS"));
            for (int g : groups)
                for (int k = 0; k < kPerGroup; k += 4)
                    b->search.searchResults->AddForeignElement(list.Element(g)->Element(k));
        }
    }
};

struct FinishWay {
    const char *name;
    std::function<void(TTileBench &)> finish;
};

const FinishWay kFinishWays[] = {
    // Scrolled to the end: the rows there are made, those between are made when the state
    // below asks them for their tiles.
    {"the event loop", [](TTileBench &f) {
         f.pane->verticalScrollBar()->setValue(f.pane->verticalScrollBar()->maximum());
         ASSERT_TRUE(WaitUntil([&] { return !f.builder->Filling(f.pane); }, 300000));
     }},
    {"FinishFill", [](TTileBench &f) { f.builder->FinishFill(f.pane); }},
    {"FinishPaneFill", [](TTileBench &f) { FinishPaneFill(f.pane); }},
};

} // namespace

TEST(TileFill, ALargePaneShowsItsFirstTilesAtOnceAndEndsAsARefreshInOneGo)
{
    const TSearchMode modes[] = {smNoSearch, smSearch, smSearchRow};
    for (int c = 0; c < 3; ++c) {
        const TSearchMode mode = modes[c];
        const FinishWay &way = kFinishWays[c];
        SCOPED_TRACE(std::string(way.name) + " search mode " + std::to_string(int(mode)));
        Panes p;
        if (mode != smNoSearch)
            p.Search({1, 7, 8});
        int done = 0;
        p.f.builder->FillDone = [&](QScrollArea *pane) { done += pane == p.f.pane ? 1 : 0; };
        EXPECT_EQ(p.reference.Refresh(&p.list, "MOVIEGROUP", "MOVIE", true, 0, mode), 10);
        ASSERT_FALSE(p.reference.builder->Filling());
        EXPECT_EQ(p.f.Refresh(&p.list, "MOVIEGROUP", "MOVIE", true, 0, mode), 10);
        ASSERT_TRUE(p.f.builder->TilesToCome(p.f.pane));
        EXPECT_LT(TemplateClonesMade(p.f.look->bpDragTemplate), 10 * kPerGroup) << "only the tiles in view are made at once";
        EXPECT_EQ(done, 0);
        way.finish(p.f);
        EXPECT_FALSE(p.f.builder->Filling());
        EXPECT_EQ(done, 1) << "the pane's owner hears once that its tiles are all there";
        EXPECT_EQ(FirstDifference(State(p.f), State(p.reference)).toStdString(), "");
        EXPECT_EQ(p.f.cache->PendingActions(), p.reference.cache->PendingActions()) << "every thumbnail is asked for";
    }
}

TEST(TileFill, RefreshesWhileFillingEndAsTheSameRefreshesInOneGo)
{
    Panes p;
    TXMLElement more;
    more.XMLFromString(QStringLiteral("<ALBUMS><ALBUM DISPLAYNAME=\"Extra\"><MOVIE SHORTDISPLAYNAME=\"E\"/></ALBUM></ALBUMS>"));
    TXMLElement *added = nullptr;
    const auto steps = [&](TTileBench &b) {
        b.Refresh(&p.list, "MOVIEGROUP", "MOVIE");
        // A row still filling goes on as the first call began it when unchanged; a row with one
        // item more (or less) is built again.
        added = p.list.Element(5)->NewElement(QStringLiteral("MOVIE"));
        added->SetAttribute(QStringLiteral("SHORTDISPLAYNAME"), QStringLiteral("added"));
        b.Refresh(&p.list, "MOVIEGROUP", "MOVIE");
        // A chained refresh of later rows leaves the rows before it filling.
        const int next = b.Refresh(&p.list, "MOVIEGROUP", "MOVIE", false, 0);
        b.Refresh(&more, "ALBUM", "MOVIE", true, next);
        ForgetElementHandles(b.pane, added);
        b.builder->ForgetPending(added);
        p.list.Element(5)->DeleteElement(added);
        b.Refresh(&p.list, "MOVIEGROUP", "MOVIE", false, 0);
    };
    steps(p.reference);
    steps(p.f);
    ASSERT_TRUE(p.f.builder->TilesToCome(p.f.pane));
    p.f.builder->FinishFill();
    EXPECT_EQ(FirstDifference(State(p.f), State(p.reference)).toStdString(), "");
}

TEST(TileFill, AnItemFreedBeforeItsTileIsBuiltLeavesNoTilePointingAtIt)
{
    Panes p;
    p.f.Refresh(&p.list, "MOVIEGROUP", "MOVIE");
    ASSERT_TRUE(p.f.builder->TilesToCome(p.f.pane));
    TXMLElement *last = p.list.Element(9);
    TXMLElement *item = last->Element(20);
    // As TfPlendo::ForgetElement does before an element is freed.
    ForgetElementHandles(p.f.pane, item);
    p.f.builder->ForgetPending(item);
    last->DeleteElement(item);
    p.f.builder->FinishFill();
    ASSERT_TRUE(WaitUntil([&] { return !p.f.builder->Filling(); }, 300000));
    const QList<QWidget *> tiles = TTileBench::Tiles(p.f.Rows()[9]);
    ASSERT_EQ(tiles.size(), kPerGroup) << "built before the item went, as a refresh in one go would have";
    EXPECT_EQ(ControlElement(tiles[20]), nullptr);
    EXPECT_EQ(ControlElement(tiles[21]), last->Element(20));
    for (QWidget *w : p.f.pane->findChildren<QWidget *>())
        EXPECT_NE(static_cast<void *>(ControlElement(w)), static_cast<void *>(item));
    // The next refresh shows the list as it is now.
    p.f.Refresh(&p.list, "MOVIEGROUP", "MOVIE");
    p.f.builder->FinishFill();
    EXPECT_EQ(TTileBench::Tiles(p.f.Rows()[9]).size(), kPerGroup - 1);
}

// Rows out of view keep the room of their tiles to come, which are made as the rows come into
// view or when anything asks a row for its tiles; a new thumbnail size meanwhile holds for them.
TEST(TileFill, RowsOutOfViewAreMadeWhenScrolledToOrAskedForTheirTiles)
{
    Panes p;
    p.reference.Refresh(&p.list, "MOVIEGROUP", "MOVIE");
    p.f.Refresh(&p.list, "MOVIEGROUP", "MOVIE");
    ASSERT_TRUE(WaitUntil([&] { return !p.f.builder->Filling(p.f.pane); }, 300000));
    const QList<TDragPanel *> rows = p.f.Rows(), reference = p.reference.Rows();
    ASSERT_EQ(rows.size(), 10);
    for (int r = 0; r < 10; ++r)
        EXPECT_EQ(rows[r]->geometry(), reference[r]->geometry()) << "row " << r << " before its tiles are made";
    const auto made = [](TDragPanel *row) { return int(row->MadeControls().size()) - 1; };
    EXPECT_EQ(made(rows[0]), kPerGroup);
    EXPECT_EQ(made(rows[9]), 0) << "far out of view, nothing made yet";
    EXPECT_LT(TemplateClonesMade(p.f.look->bpDragTemplate), 10 * kPerGroup);

    // A new thumbnail size while most rows wait: their tiles come at the new size.
    const int size = p.f.look->lastThumbnailSize / 2;
    for (TTileBench *b : {&p.f, &p.reference})
        b->look->SetThumbnailSize(size, b->look->bpDragTemplate, {b->pane});
    for (int r = 0; r < 10; ++r)
        EXPECT_EQ(rows[r]->geometry(), reference[r]->geometry()) << "row " << r << " at the new size";

    // Scrolled to the last row: its tiles are there before the next paint, the middle waits.
    p.f.pane->verticalScrollBar()->setValue(p.f.pane->verticalScrollBar()->maximum());
    EXPECT_EQ(made(rows[9]), kPerGroup);
    EXPECT_EQ(made(rows[4]), 0);
    ASSERT_TRUE(WaitUntil([&] { return !p.f.builder->Filling(p.f.pane); }, 300000));
    EXPECT_EQ(made(rows[4]), 0);
    EXPECT_TRUE(p.f.builder->TilesToCome(p.f.pane));

    // Asked for its tiles, a row makes them at once.
    EXPECT_EQ(TTileBench::Tiles(rows[4]).size(), kPerGroup);
    EXPECT_EQ(FirstDifference(State(p.f), State(p.reference)).toStdString(), "");
    EXPECT_FALSE(p.f.builder->TilesToCome());
}

// A pane whose rows may wait makes those down to a view below the view at once, keeps room for
// the rest and makes them as they come near the view or when its rows are asked for; it then ends
// as a refresh in one go leaves it, and its owner hears once that the rows are there.
TEST(TileFill, RowsBelowTheViewComeLaterAndEndAsARefreshInOneGo)
{
    struct Way {
        const char *name;
        std::function<void(TTileBench &)> finish;
    };
    const Way ways[] = {
        {"scrolled down to the end",
         [](TTileBench &f) {
             QScrollBar *bar = f.pane->verticalScrollBar();
             for (int turn = 0; turn < 20 && f.builder->RowsToCome(); ++turn) {
                 bar->setValue(bar->maximum());
                 int bottom = 0;
                 for (TDragPanel *row : MadePaneRows(f.pane))
                     bottom = std::max(bottom, row->geometry().bottom() + 1);
                 EXPECT_GE(bottom, bar->value() + f.pane->viewport()->height()) << "the rows scrolled to are made before the next paint";
             }
         }},
        {"the pane grown", [](TTileBench &f) { f.pane->resize(f.pane->width(), 20000); }},
        {"PaneRows", [](TTileBench &f) { EXPECT_EQ(PaneRows(f.pane).size(), 10); }},
        {"an element freed", [](TTileBench &f) { f.builder->ForgetPending(ControlElement(MadePaneRows(f.pane)[0])); }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        Panes p;
        p.f.builder->RowsMayWait(p.f.pane);
        int done = 0;
        p.f.builder->RowsDone = [&](QScrollArea *pane) { done += pane == p.f.pane ? 1 : 0; };
        p.reference.Refresh(&p.list, "MOVIEGROUP", "MOVIE");
        const int made = p.f.Refresh(&p.list, "MOVIEGROUP", "MOVIE");
        ASSERT_TRUE(p.f.builder->RowsToCome(p.f.pane));
        EXPECT_GT(made, 0);
        EXPECT_LT(made, 10);
        EXPECT_EQ(MadePaneRows(p.f.pane).size(), made);
        int bottom = 0;
        for (TDragPanel *row : MadePaneRows(p.f.pane))
            bottom = std::max(bottom, row->geometry().bottom() + 1);
        EXPECT_GE(bottom, 2 * p.f.pane->viewport()->height()) << "the view and one more are made at once";
        EXPECT_GT(PaneContent(p.f.pane)->height(), bottom + 500) << "room is kept for the rows to come";
        EXPECT_EQ(done, 0);
        QTest::qWait(50);
        EXPECT_TRUE(p.f.builder->RowsToCome(p.f.pane)) << "rows out of reach wait, whatever the event loop does";
        way.finish(p.f);
        EXPECT_FALSE(p.f.builder->RowsToCome());
        ASSERT_TRUE(WaitUntil([&] { return !p.f.builder->Filling(); }, 300000));
        EXPECT_EQ(done, 1);
        EXPECT_EQ(FirstDifference(State(p.f), State(p.reference)).toStdString(), "");
        EXPECT_EQ(PaneContent(p.f.pane)->height(), PaneContent(p.reference.pane)->height());
        EXPECT_TRUE(PaneContent(p.f.pane)->updatesEnabled()) << "the pane is painted again";
    }
}

// A refresh while rows are still to come walks the list again; a search makes every row at once.
TEST(TileFill, ARefreshOrASearchWhileRowsAreToComeEndsAsInOneGo)
{
    Panes p;
    p.f.builder->RowsMayWait(p.f.pane);
    const auto steps = [&](TTileBench &b) {
        b.Refresh(&p.list, "MOVIEGROUP", "MOVIE");
        p.list.Element(8)->NewElement(QStringLiteral("MOVIE"))->SetAttribute(QStringLiteral("SHORTDISPLAYNAME"), QStringLiteral("new"));
        b.Refresh(&p.list, "MOVIEGROUP", "MOVIE");
    };
    steps(p.f);
    EXPECT_TRUE(p.f.builder->RowsToCome(p.f.pane));
    // An element of another list going makes none of them.
    TXMLElement other(QStringLiteral("ELSEWHERE"));
    p.f.builder->ForgetPending(other.NewElement(QStringLiteral("MOVIE")));
    EXPECT_TRUE(p.f.builder->RowsToCome(p.f.pane));
    steps(p.reference);
    EXPECT_EQ(FirstDifference(State(p.f), State(p.reference)).toStdString(), "");
    EXPECT_FALSE(p.f.builder->RowsToCome());

    Panes q;
    q.f.builder->RowsMayWait(q.f.pane);
    q.Search({1, 7, 8});
    EXPECT_EQ(q.f.Refresh(&q.list, "MOVIEGROUP", "MOVIE", true, 0, smSearch), 10);
    EXPECT_FALSE(q.f.builder->RowsToCome());
    q.reference.Refresh(&q.list, "MOVIEGROUP", "MOVIE", true, 0, smSearch);
    EXPECT_EQ(FirstDifference(State(q.f), State(q.reference)).toStdString(), "");
}
