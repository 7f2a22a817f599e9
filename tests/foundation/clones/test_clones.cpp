// Template clones: naming, pooling, limits, copied properties and handlers.
#include <memory>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "CloneLook.h"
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
// A class of its own to Qt: registered under QFrame's meta-object, it would take over QFrame's.
class TCounterTile : public QFrame {
    Q_OBJECT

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

namespace {

// A template that sets something of nearly every kind a clone must carry: frame, font, cursor,
// colours, hints, texts, a picture, states of buttons and an editor, sizes and policies, a part
// placed exactly where a new child would sit anyway.
struct TRichTile {
    std::unique_ptr<QWidget> form = std::make_unique<QWidget>();
    QFrame *tile = nullptr;
    QLabel *text = nullptr;
    QPushButton *push = nullptr;
    QLineEdit *edit = nullptr;
    QWidget *corner = nullptr;

    TRichTile()
    {
        form->setObjectName(QStringLiteral("form"));
        tile = new QFrame(form.get());
        tile->setObjectName(QStringLiteral("rich"));
        tile->setGeometry(5, 6, 200, 150);
        tile->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        tile->setLineWidth(2);
        QFont f = tile->font();
        f.setBold(true);
        f.setPointSize(13);
        tile->setFont(f);
        tile->setCursor(Qt::PointingHandCursor);
        tile->setToolTip(QStringLiteral("Item %s"));
        tile->setProperty("Tag", 7);
        tile->setProperty("HelpKeyword", QStringLiteral("ITEM:Open"));
        tile->setMinimumSize(50, 40);
        tile->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        tile->setFocusPolicy(Qt::StrongFocus);
        tile->setContextMenuPolicy(Qt::CustomContextMenu);
        text = new QLabel(QStringLiteral("A title long enough to wrap"), tile);
        text->setObjectName(QStringLiteral("text"));
        text->setGeometry(4, 100, 150, 30);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignRight | Qt::AlignBottom);
        text->setMargin(3);
        QPalette pal = text->palette();
        pal.setColor(QPalette::WindowText, Qt::red);
        text->setPalette(pal);
        auto *pic = new QLabel(tile);
        pic->setObjectName(QStringLiteral("pic"));
        QPixmap pixmap(8, 8);
        pixmap.fill(Qt::blue);
        pic->setPixmap(pixmap);
        pic->setGeometry(120, 30, 8, 8);
        push = new QPushButton(QStringLiteral("Go"), tile);
        push->setObjectName(QStringLiteral("push"));
        push->setCheckable(true);
        push->setChecked(true);
        push->setEnabled(false);
        push->setToolTip(QStringLiteral("Go to %s (100%%)"));
        push->hide();
        edit = new QLineEdit(QStringLiteral("abc"), tile);
        edit->setObjectName(QStringLiteral("edit"));
        edit->setMaxLength(10);
        edit->setPlaceholderText(QStringLiteral("name"));
        edit->setReadOnly(true);
        edit->setGeometry(4, 60, 90, 20);
        corner = new QWidget(tile);
        corner->setObjectName(QStringLiteral("corner"));
        corner->setGeometry(0, 0, 100, 30); // a new child's own geometry
        corner->setAutoFillBackground(true);
        auto *check = new QCheckBox(QStringLiteral("Keep"), tile);
        check->setObjectName(QStringLiteral("check"));
        check->setTristate(true);
        check->setLayoutDirection(Qt::RightToLeft);
        // Parts are placed: a part never resized takes its own size when its clone is shown.
        check->setGeometry(100, 60, 90, 20);
    }
};

} // namespace

TEST(TemplateClones, ClonesLookLikeTheirTemplateHoweverTheyAreMade)
{
    TRichTile t;
    QWidget window;
    auto *host = new QWidget(&window);
    window.show();
    RegisterTemplate(t.tile, 100);
    // Each way twice: the second clone is made from what the first worked out.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QWidget *shown = GetTemplateClone(t.tile, QStringLiteral("One"), host);
        clonelook::ExpectSameLook(t.tile, shown, shown->objectName(), QStringLiteral("One"));
        EXPECT_TRUE(shown->isVisible());

        QWidget *alone = CloneComponent(t.tile, QStringLiteral("alone"), QStringLiteral("Two"), nullptr);
        clonelook::ExpectSameLook(t.tile, alone, QStringLiteral("alone"), QStringLiteral("Two"));
        EXPECT_TRUE(alone->isWindow());

        PrepareTemplateClones(1);
        ASSERT_EQ(TemplateClonesPooled(t.tile), 1);
        QWidget *ahead = GetTemplateClone(t.tile, QStringLiteral("Three"), host);
        clonelook::ExpectSameLook(t.tile, ahead, ahead->objectName(), QStringLiteral("Three"), {"Tag"});
        EXPECT_EQ(ahead->property("Tag").toInt(), 0);
        EXPECT_TRUE(ahead->isVisible());
        delete shown;
        delete alone;
        delete ahead;
    }

    // The template changed, some values back to a new widget's: later clones follow it.
    t.text->setText(QStringLiteral("Other"));
    t.text->setWordWrap(false);
    t.text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    t.push->setChecked(false);
    t.edit->setMaxLength(32767);
    t.edit->setText(QString());
    t.corner->setGeometry(3, 3, 20, 20);
    t.tile->setFont(t.form->font());
    t.tile->setFrameStyle(QFrame::NoFrame);
    t.tile->unsetCursor();
    QWidget *later = GetTemplateClone(t.tile, QStringLiteral("Four"), host);
    clonelook::ExpectSameLook(t.tile, later, later->objectName(), QStringLiteral("Four"));
    QWidget *laterAlone = CloneComponent(t.tile, QStringLiteral("laterAlone"), QStringLiteral("Five"), nullptr);
    clonelook::ExpectSameLook(t.tile, laterAlone, QStringLiteral("laterAlone"), QStringLiteral("Five"));
    delete later;
    delete laterAlone;
}

TEST(TemplateClones, APooledCloneKeepsAGeometryANewWindowWouldNotHave)
{
    // Made ahead without a parent, a clone is a window at first, whose own geometry is not a new
    // child's: a template at a new child's geometry must still give its clones that geometry.
    QWidget form;
    auto *templ = new QWidget(&form);
    templ->setObjectName(QStringLiteral("plain"));
    templ->setGeometry(0, 0, 100, 30);
    auto *part = new QWidget(templ);
    part->setObjectName(QStringLiteral("part"));
    part->setGeometry(2, 2, 10, 10);
    RegisterTemplate(templ, 1);
    PrepareTemplateClones(1);
    ASSERT_EQ(TemplateClonesPooled(templ), 1);
    QWidget host;
    QWidget *clone = GetTemplateClone(templ, QString(), &host);
    EXPECT_EQ(clone->geometry(), QRect(0, 0, 100, 30));
    clonelook::ExpectSameLook(templ, clone, QStringLiteral("plain_Clone_0"), QString());
    delete clone;
}

TEST(TemplateClones, ACloneOfACloneCallsTheHandlersItsSourceHad)
{
    TTile t(QStringLiteral("chain"));
    QStringList calls;
    BindTemplateHandler(t.button, [&calls](QWidget *w) { calls.append(QStringLiteral("first ") + w->objectName()); });
    std::unique_ptr<QWidget> early(CloneComponent(t.tile, QStringLiteral("early"), QString(), nullptr));
    // Bound after the first clone: later clones get it, the first one and its clones do not.
    BindTemplateHandler(t.button, [&calls](QWidget *w) { calls.append(QStringLiteral("second ") + w->objectName()); });
    std::unique_ptr<QWidget> late(CloneComponent(t.tile, QStringLiteral("late"), QString(), nullptr));
    calls.clear();
    std::unique_ptr<QWidget> fromEarly(CloneComponent(early.get(), QStringLiteral("e2"), QString(), nullptr));
    std::unique_ptr<QWidget> fromLate(CloneComponent(late.get(), QStringLiteral("l2"), QString(), nullptr));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("first e2earlybtn"), QStringLiteral("first l2latebtn"),
                                  QStringLiteral("second l2latebtn")}));
}

#include "test_clones.moc"
