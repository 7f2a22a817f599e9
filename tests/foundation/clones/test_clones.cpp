// Template clones: naming, pooling, limits, copied properties and handlers.
#include <memory>

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "GeneralLog.h"
#include "Params.h"
#include "TemplateClones.h"

namespace {

// A tile like the main window's: a frame with a label (hint with an argument) and a button.
struct TTile {
    std::unique_ptr<QWidget> form = std::make_unique<QWidget>();
    QFrame *tile = nullptr;
    QLabel *label = nullptr;
    QPushButton *button = nullptr;

    explicit TTile(const QString &name)
    {
        form->setObjectName(QStringLiteral("form"));
        tile = new QFrame(form.get());
        tile->setObjectName(name);
        tile->setGeometry(10, 20, 160, 120);
        tile->setFrameShape(QFrame::Box);
        tile->setProperty("Tag", 105);
        label = new QLabel(QStringLiteral("caption"), tile);
        label->setObjectName(QStringLiteral("lbl"));
        label->setGeometry(4, 100, 150, 16);
        label->setToolTip(QStringLiteral("Show %s now (100%%)"));
        button = new QPushButton(QStringLiteral("Go"), tile);
        button->setObjectName(QStringLiteral("btn"));
        button->setGeometry(120, 4, 30, 20);
        button->hide();
    }
};

QWidget *Child(QWidget *w, const QString &name)
{
    return w->findChild<QWidget *>(name, Qt::FindDirectChildrenOnly);
}

} // namespace

TEST(TemplateClones, NumbersCopiesAndReusesLastInFirstOut)
{
    TTile t(QStringLiteral("tile"));
    QWidget host;
    QWidget *c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = GetTemplateClone(t.tile, QStringLiteral("Item%1").arg(i), &host);
    EXPECT_EQ(TemplateClonesMade(t.tile), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c[i]->objectName(), QStringLiteral("tile_Clone_%1").arg(i));
        EXPECT_EQ(c[i]->parentWidget(), &host);
    }

    // The copy: class, geometry, frame, dynamic Tag, children with their names, texts and hints.
    QWidget *first = c[0];
    ASSERT_TRUE(qobject_cast<QFrame *>(first));
    EXPECT_EQ(first->geometry(), QRect(10, 20, 160, 120));
    EXPECT_EQ(qobject_cast<QFrame *>(first)->frameShape(), QFrame::Box);
    EXPECT_EQ(first->property("Tag").toInt(), 105);
    auto *lbl = qobject_cast<QLabel *>(Child(first, QStringLiteral("tile_Clone_0lbl")));
    ASSERT_TRUE(lbl);
    EXPECT_EQ(lbl->text(), QStringLiteral("caption"));
    EXPECT_EQ(lbl->geometry(), QRect(4, 100, 150, 16));
    EXPECT_EQ(lbl->toolTip(), QStringLiteral("Show Item0 now (100%)"));
    QWidget *btn = Child(first, QStringLiteral("tile_Clone_0btn"));
    ASSERT_TRUE(qobject_cast<QPushButton *>(btn));
    EXPECT_TRUE(btn->isHidden()) << "an explicitly hidden child stays hidden";
    EXPECT_FALSE(lbl->isHidden());
    EXPECT_EQ(t.label->toolTip(), QStringLiteral("Show %s now (100%%)")) << "the template keeps its hint";

    for (QWidget *w : c)
        ReturnTemplateClone(t.tile, w);
    ReturnTemplateClone(t.tile, c[1]); // given back twice: pooled once
    EXPECT_EQ(TemplateClonesPooled(t.tile), 3);
    EXPECT_EQ(c[2]->parentWidget(), nullptr);

    c[2]->setProperty("Tag", 777);
    QWidget host2;
    QWidget *again = GetTemplateClone(t.tile, QStringLiteral("Other"), &host2);
    EXPECT_EQ(again, c[2]);
    EXPECT_EQ(again->objectName(), QStringLiteral("tile_Clone_2"));
    EXPECT_EQ(again->property("Tag").toInt(), 0);
    EXPECT_EQ(again->parentWidget(), &host2);
    EXPECT_EQ(Child(again, QStringLiteral("tile_Clone_2lbl"))->toolTip(), QStringLiteral("Show Item2 now (100%)"))
        << "the hint argument is applied once";
    EXPECT_EQ(TemplateClonesMade(t.tile), 3);

    QStringList status;
    TemplateCloneStatus(status);
    EXPECT_TRUE(status.contains(QStringLiteral("Template Clone: tile has 2/3"))) << status.join('\n').toStdString();
    delete again;
}

TEST(TemplateClones, AStatusOrLogLineTakesANameAsText)
{
    // A template whose name holds "%2": each line is filled in one step, the name stays as it is.
    QTemporaryDir tmp;
    qputenv("PLENDO_PUBLIC_DIR", QFile::encodeName(tmp.filePath(QStringLiteral("public"))));
    const QString exe = tmp.filePath(QStringLiteral("bin/Plendo"));
    InitParamListFrom({exe, QStringLiteral("--Logging"), QStringLiteral("--Logging")}, exe, tmp.path());
    StartLog();
    TTile t(QStringLiteral("tile%2x"));
    QWidget host;
    QWidget *clone = GetTemplateClone(t.tile, QStringLiteral("Item"), &host);
    ReturnTemplateClone(t.tile, clone);
    clone = GetTemplateClone(t.tile, QStringLiteral("Item"), &host);
    QStringList status;
    TemplateCloneStatus(status);
    QFile log(LogFileName());
    const bool opened = log.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(log.readAll());
    StopLog();
    InitParamListFrom({QString()}, QString(), tmp.path());
    qunsetenv("PLENDO_PUBLIC_DIR");
    delete clone;

    EXPECT_TRUE(status.contains(QStringLiteral("Template Clone: tile%2x has 0/1"))) << status.join('\n').toStdString();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(text.contains(QStringLiteral("Creating TemplateClone (tile%2x:0): tile%2x_Clone_0"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Returning TemplateClone (tile%2x:0): tile%2x_Clone_0"))) << text.toStdString();
}

TEST(TemplateClones, LimitHoldsOnlyForPreparedClones)
{
    TTile t(QStringLiteral("limited"));
    RegisterTemplate(t.tile, 2);
    RegisterTemplate(t.tile, 9); // already there: the limit stays
    PrepareTemplateClones(5);
    EXPECT_EQ(TemplateClonesMade(t.tile), 2);
    PrepareTemplateClones(5);
    EXPECT_EQ(TemplateClonesMade(t.tile), 2);
    EXPECT_EQ(TemplateClonesPooled(t.tile), 2);

    QWidget host;
    QWidget *a = GetTemplateClone(t.tile, QStringLiteral("A"), &host);
    QWidget *b = GetTemplateClone(t.tile, QStringLiteral("B"), &host);
    QWidget *c = GetTemplateClone(t.tile, QStringLiteral("C"), &host);
    EXPECT_EQ(a->objectName(), QStringLiteral("limited_Clone_1"));
    EXPECT_EQ(b->objectName(), QStringLiteral("limited_Clone_0"));
    EXPECT_EQ(c->objectName(), QStringLiteral("limited_Clone_2"));
    EXPECT_EQ(TemplateClonesMade(t.tile), 3);
    EXPECT_EQ(TemplateClonesPooled(t.tile), 0);
    // A clone made ahead of time gets its hint argument when it is first handed out.
    EXPECT_EQ(Child(a, QStringLiteral("limited_Clone_1lbl"))->toolTip(), QStringLiteral("Show A now (100%)"));

    // Clearing frees the pool but keeps the counters.
    ReturnTemplateClone(t.tile, a);
    QPointer<QWidget> pooled(a);
    ClearTemplateClones(t.tile);
    EXPECT_TRUE(pooled.isNull());
    EXPECT_EQ(TemplateClonesPooled(t.tile), 0);
    EXPECT_EQ(TemplateClonesMade(t.tile), 3);
    delete b;
    delete c;
}

TEST(TemplateClones, ForeignAndUnregisteredReturnsAreFreed)
{
    TTile t(QStringLiteral("pane"));
    TTile other(QStringLiteral("paneX"));
    RegisterTemplate(t.tile, 0);

    // Not named as a clone of this template ("paneX_Clone_0" does not begin with "pane_Clone_").
    QPointer<QWidget> stranger(GetTemplateClone(other.tile, QString(), nullptr));
    ASSERT_EQ(stranger->objectName(), QStringLiteral("paneX_Clone_0"));
    ReturnTemplateClone(t.tile, stranger);
    EXPECT_TRUE(stranger.isNull());
    EXPECT_EQ(TemplateClonesPooled(t.tile), 0);

    // A template never registered: getting registers it, returning to an unknown one frees.
    TTile fresh(QStringLiteral("fresh"));
    EXPECT_EQ(TemplateClonesMade(fresh.tile), -1);
    QPointer<QWidget> c(GetTemplateClone(fresh.tile, QString(), nullptr));
    EXPECT_EQ(TemplateClonesMade(fresh.tile), 1);
    EXPECT_EQ(c->parentWidget(), nullptr);
    TTile unknown(QStringLiteral("unknown"));
    ReturnTemplateClone(unknown.tile, c);
    EXPECT_TRUE(c.isNull());

    // Pooled clones go with their template.
    QPointer<QWidget> kept(GetTemplateClone(t.tile, QString(), nullptr));
    ReturnTemplateClone(t.tile, kept);
    ASSERT_FALSE(kept.isNull());
    delete t.tile;
    EXPECT_TRUE(kept.isNull());
}

namespace {

// A control with state outside its properties, made by a factory that also builds its children.
class TCounterTile : public QFrame {
public:
    explicit TCounterTile(QWidget *parent) : QFrame(parent)
    {
        auto *b = new QPushButton(QStringLiteral("+"), this);
        b->setObjectName(QStringLiteral("plus"));
    }
    int step = 1;
};

} // namespace

TEST(TemplateClones, CloneHandlersFireWithTheCloneAsSender)
{
    TTile t(QStringLiteral("handled"));
    QStringList senders;
    ConnectTemplateHandler(t.button, &QPushButton::clicked,
                           [&senders](QPushButton *sender) { senders.append(sender->objectName()); });
    QWidget host;
    QWidget *clone = GetTemplateClone(t.tile, QString(), &host);
    auto *btn = qobject_cast<QPushButton *>(Child(clone, QStringLiteral("handled_Clone_0btn")));
    ASSERT_TRUE(btn);
    btn->click();
    t.button->click();
    EXPECT_EQ(senders, (QStringList{QStringLiteral("handled_Clone_0btn"), QStringLiteral("btn")}));
    delete clone;

    // A factory-built template: the clone is of the factory's class, its factory-made child is
    // reused (not doubled), and the class's own copier carries its state.
    RegisterCloneClass<TCounterTile>([](const QWidget *from, QWidget *to) {
        static_cast<TCounterTile *>(to)->step = static_cast<const TCounterTile *>(from)->step;
    });
    QWidget form;
    auto factory = [](QWidget *parent) -> QWidget * { return new TCounterTile(parent); };
    auto *templ = static_cast<TCounterTile *>(factory(&form));
    templ->setObjectName(QStringLiteral("counter"));
    templ->step = 5;
    int clicks = 0;
    auto *plus = templ->findChild<QPushButton *>(QStringLiteral("plus"));
    ConnectTemplateHandler(plus, &QPushButton::clicked, [&clicks](QPushButton *) { ++clicks; });
    RegisterTemplate(templ, 1, factory);
    PrepareTemplateClones(1);
    QWidget *made = GetTemplateClone(templ, QString(), &host);
    auto *counter = dynamic_cast<TCounterTile *>(made);
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->step, 5);
    const auto buttons = made->findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->objectName(), QStringLiteral("counter_Clone_0plus"));
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    delete made;
}

TEST(TemplateClones, FormatHint)
{
    const struct {
        const char *hint;
        const char *want;
    } cases[] = {
        {"Open %s", "Open X"},
        {"%d items", "X items"},
        {"%0:s and %0:s", "X and X"},
        {"[%-4s|%3s]", "[X   |  X]"},
        {"100%% sure", "100% sure"},
        {"ends with %", "ends with %"},
        {"%z stays", "%z stays"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatHint(QString::fromUtf8(c.hint), QStringLiteral("X")), QString::fromUtf8(c.want)) << c.hint;
}

namespace {

// The widgets reached from w along the focus chain before it comes back to w.
QList<QWidget *> FocusRing(QWidget *w)
{
    QList<QWidget *> ring;
    for (QWidget *n = w->nextInFocusChain(); n && n != w && ring.size() < 100000; n = n->nextInFocusChain())
        ring.append(n);
    return ring;
}

} // namespace

TEST(TemplateClones, DetachedWidgetsLeaveTheirWindowWholeAndAlone)
{
    // Past several holders' worth, in a shown window, with a child each (a tile's parts).
    QWidget window;
    auto *row = new QWidget(&window);
    auto *stay = new QPushButton(row);
    QList<QWidget *> tiles;
    for (int k = 0; k < 150; ++k) {
        auto *tile = new QFrame(row);
        new QPushButton(tile);
        tiles.append(tile);
    }
    window.show();
    DetachWidgets(tiles + QList<QWidget *>{nullptr});
    EXPECT_EQ(row->children(), (QObjectList{stay})) << "the tiles and every holder have left the row";
    EXPECT_EQ(FocusRing(&window).size(), 2) << "the window's chain holds the row and what stayed";
    for (QWidget *tile : tiles) {
        ASSERT_EQ(tile->parentWidget(), nullptr);
        EXPECT_FALSE(tile->isVisible());
        const QList<QWidget *> ring = FocusRing(tile);
        ASSERT_EQ(ring.size(), 1) << "a tile's chain is its own part only";
        EXPECT_EQ(ring[0]->parentWidget(), tile);
    }
    qDeleteAll(tiles);
}
