// Feature sets on the form: selecting (again: the real templates are never freed, checked under
// AddressSanitizer), the fallback to the first set, the remembered presentation, templates freed
// elsewhere, the tiles with their search lines, markers and hover frame (screenshot), a click on a
// tile, the drop-down's change message and the name overlay; only the picture and the name of a
// stretched tile take the hover and the click; names wider than their tiles wrap within them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include "DataTestSupport.h"
#include "InfoPanes.h"
#include "MainMessages.h"
#include "MainSettings.h"
#include "MainTimers.h"
#include "QuilDropdown.h"
#include "OptionReactions.h"
#include "QuilOptionsDlg.h"
#include "QuilPanel.h"
#include "TileLook.h"
#include "SearchTestSupport.h"
#include "WindowFrame.h"

using namespace searchtest;

namespace {

class FeatureSetsOnForm : public SearchForm {
protected:
    TFeatureSets &F() const { return form->FeatureSets(); }
    TXMLElement *Feature(int i) const { return Data().FeaturesXML->Element(i); }
    QStringList ChildNames(const TXMLElement *e) const
    {
        QStringList names;
        for (const TXMLElement *c : e->Elements())
            names << c->GetAttribute(QStringLiteral("Name"));
        return names;
    }
    // The pointer coming onto a tile at a point of its own, moving there, leaving it.
    static void Enter(QWidget *tile, QPoint at)
    {
        QEnterEvent e(at, at, tile->mapToGlobal(at));
        QCoreApplication::sendEvent(tile, &e);
    }
    static void Move(QWidget *tile, QPoint at)
    {
        QMouseEvent e(QEvent::MouseMove, at, tile->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tile, &e);
    }
    static void Leave(QWidget *tile)
    {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(tile, &e);
    }
    // A left click at a point of a tile. Sent to the tile itself: other panes of the unarranged
    // form may cover it.
    static void Click(QWidget *tile, QPoint at)
    {
        QMouseEvent press(QEvent::MouseButtonPress, at, tile->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, tile->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(tile, &press);
        QCoreApplication::sendEvent(tile, &release);
    }
    // The feature-set pane shown at a size of its own, with its tiles.
    QWidget *ShowGrid(QSize size)
    {
        form->show();
        QWidget *pane = form->Frame().bpFeatureSet;
        for (QWidget *p = pane; p; p = p->parentWidget())
            p->show();
        pane->resize(size);
        F().bpFeatureSetEndDock();
        return pane;
    }
};

TEST_F(FeatureSetsOnForm, SelectingAgainListsTheRealTemplatesAndFreesNone)
{
    TXMLElement *all = Data().AllPresentationsXML;
    F().selectFeatureSet(QStringLiteral("F2"));
    EXPECT_EQ(form->Settings().currentFeatureSet, QStringLiteral("F2"));
    EXPECT_EQ(F().currentFeatureSetXML, Feature(1));
    EXPECT_EQ(Data().PresentationsXML, Feature(1));
    ASSERT_EQ(ChildNames(Feature(1)), (QStringList{"P2", "P3"}));
    EXPECT_EQ(Feature(1)->Element(0), all->Element(1)) << "the set lists the real template";
    EXPECT_EQ(Feature(1)->Element(0)->Owner(), all);
    EXPECT_EQ(form->Elements().currentInfoSequenceXML, all->Element(1)) << "without a remembered one: the first";

    F().selectFeatureSet(QStringLiteral("F1"));
    F().selectFeatureSet(QStringLiteral("F2"));
    F().selectFeatureSet(QStringLiteral("F1"));
    EXPECT_EQ(ChildNames(Feature(0)), (QStringList{"P1", "P2"}));
    EXPECT_EQ(ChildNames(Feature(1)), (QStringList{"P2", "P3"}));
    EXPECT_EQ(Feature(0)->Element(1), Feature(1)->Element(0)) << "one template listed by two sets";
    EXPECT_EQ(all->Element(1)->ElementCount(), 2) << "the template itself is untouched";
    EXPECT_EQ(all->Element(1)->GetAttribute(QStringLiteral("DISPLAYNAME")), QStringLiteral("Crowns"));
}

TEST_F(FeatureSetsOnForm, AnUnknownSetSelectsTheFirstAndTheRememberedOneIsChosen)
{
    TXMLElement *overlay = TUserData::XMLFromParallel(Data().userNotesXML, Feature(0), true, 0);
    overlay->SetAttribute(QStringLiteral("SEQUENCE"), QStringLiteral("P2"));
    F().selectFeatureSet(QStringLiteral("no such set"));
    EXPECT_EQ(form->Settings().currentFeatureSet, QStringLiteral("F1"));
    EXPECT_EQ(F().currentFeatureSetXML, Feature(0));
    EXPECT_EQ(form->Elements().currentInfoSequenceXML, Data().AllPresentationsXML->Element(1));
}

TEST_F(FeatureSetsOnForm, ATemplateFreedElsewhereLeavesTheSets)
{
    F().selectFeatureSet(QStringLiteral("F2"));
    F().selectFeatureSet(QStringLiteral("F3"));
    TXMLElement *p3 = Data().AllPresentationsXML->Element(2);
    form->ForgetElement(p3);
    Data().AllPresentationsXML->DeleteElement(p3);
    EXPECT_EQ(ChildNames(Feature(1)), QStringList{"P2"});
    EXPECT_EQ(ChildNames(Feature(2)), QStringList{});
    EXPECT_FALSE(F().currentFeatureSetXML == nullptr) << "the set itself stays";
    F().selectFeatureSet(QStringLiteral("F2"));
    EXPECT_EQ(ChildNames(Feature(1)), QStringList{"P2"});
}

TEST_F(FeatureSetsOnForm, TilesShowNamesSearchLinesMarkersAndTheHoverFrame)
{
    QWidget *pane = ShowGrid(QSize(640, 420));
    auto tiles = F().Tiles();
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[0]->objectName(), QStringLiteral("pFeatureSetTemplate_0"));
    auto name = [&](int i) { return qobject_cast<QLabel *>(TFeatureSets::TilePart(tiles[size_t(i)], "lFeaturesetName")); };
    EXPECT_EQ(name(0)->text(), QStringLiteral("Implants"));
    EXPECT_EQ(TFeatureSets::TilePart(tiles[1], "iFeatureSet")->property("HelpKeyword").toString(), QStringLiteral("F2"));
    const QRect first = tiles[0]->geometry(), second = tiles[1]->geometry();
    EXPECT_LT(first.right(), second.left()) << "across then down";
    EXPECT_EQ(first.top(), second.top());

    SearchNow(QStringLiteral("implant"));
    ASSERT_TRUE(WaitUntil([&] { return name(0)->text().contains(u'\n'); }));
    EXPECT_EQ(name(0)->text(), QStringLiteral("Implants\nFound: 2"));
    EXPECT_EQ(name(2)->text(), QStringLiteral("Bridges only"));
    EXPECT_TRUE(TFeatureSets::TilePart(tiles[0], "bsSSearchMarker")->isVisible());
    EXPECT_FALSE(TFeatureSets::TilePart(tiles[2], "bsSSearchMarker")->isVisible());

    QWidget *frame = TFeatureSets::TilePart(tiles[1], "iFeatureSetOverlay");
    Enter(tiles[1], QPoint(5, 5));
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(name(1)->palette().color(QPalette::WindowText), QColor(0xFD, 0xCC, 0x57));
    QDir().mkpath(testsupport::buildDir() + QStringLiteral("/shots"));
    pane->grab().save(testsupport::buildDir() + QStringLiteral("/shots/featureset_grid_hover.png"));
    const QPoint shifted = name(1)->pos();
    Leave(tiles[1]);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(name(1)->pos(), shifted - QPoint(1, 1));
    EXPECT_EQ(name(1)->palette().color(QPalette::WindowText), QColor(0xFF, 0xA0, 0x00));

    // One set fewer: the surplus tile goes.
    Data().FeaturesXML->DeleteElement(Feature(2));
    F().bpFeatureSetEndDock();
    EXPECT_EQ(F().Tiles().size(), 2u);
}

// The gap under the grid's last row is filled by stretching the last tile of each column to the
// pane's bottom: such a tile is mostly empty below its picture. Its hover frame glows round the
// picture rather than down the whole column, and only the picture and the name take the hover and
// the click: the pointer in the empty part below neither glows nor opens the set.
TEST_F(FeatureSetsOnForm, OnlyThePictureAndTheNameOfAStretchedTileTakeTheHoverAndTheClick)
{
    ASSERT_TRUE(testsupport::writeFile(PublicData() + QStringLiteral("/Run/wide.png"),
                                       testsupport::pngBytes(QColor(60, 120, 200), 160, 90)));
    for (TXMLElement *feature : Data().FeaturesXML->Elements())
        feature->SetAttribute(QStringLiteral("PREVIEW"), QStringLiteral("wide.png"));
    QWidget *pane = ShowGrid(QSize(640, 420));
    const auto tiles = F().Tiles();
    ASSERT_EQ(tiles.size(), 3u);
    // The last tile of its column: it reaches down to the pane's bottom.
    QWidget *tall = tiles[1];
    QWidget *picture = TFeatureSets::TilePart(tall, "iFeatureSet");
    QWidget *frame = TFeatureSets::TilePart(tall, "iFeatureSetOverlay");
    ASSERT_GT(tall->height(), 2 * picture->height()) << "the tile is stretched";
    const QPoint below(picture->width() / 2, picture->height() + (tall->height() - picture->height()) / 2);
    QWidget *name = TFeatureSets::TilePart(tall, "lFeaturesetName");
    ASSERT_FALSE(TFeatureSets::TileHotArea(tall).contains(below));

    Enter(tall, below);
    EXPECT_FALSE(frame->isVisible()) << "entering the empty part";
    EXPECT_NE(tall->cursor().shape(), Qt::PointingHandCursor);
    Move(tall, picture->geometry().center());
    EXPECT_TRUE(frame->isVisible()) << "over the picture";
    EXPECT_EQ(tall->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(frame->geometry(), picture->geometry());
    QDir().mkpath(testsupport::buildDir() + QStringLiteral("/shots"));
    pane->grab().save(testsupport::buildDir() + QStringLiteral("/shots/featureset_stretched_hover.png"));
    Move(tall, below);
    EXPECT_FALSE(frame->isVisible()) << "moved on to the empty part";
    EXPECT_NE(tall->cursor().shape(), Qt::PointingHandCursor);
    Move(tall, name->geometry().center());
    EXPECT_TRUE(frame->isVisible()) << "over the name";
    Leave(tall);
    EXPECT_FALSE(frame->isVisible());

    const QString before = form->Settings().currentFeatureSet;
    Click(tall, below);
    EXPECT_EQ(form->Settings().currentFeatureSet, before) << "a click in the empty part opens nothing";
    Click(tall, picture->geometry().center());
    EXPECT_EQ(form->Settings().currentFeatureSet, QStringLiteral("F2"));
}

// A tile's name within the room the tile gives it: broken between words, a word too wide and the
// last line that fits ending in an ellipsis.
TEST(FeatureSetName, WrapsBetweenWordsAndEndsInAnEllipsis)
{
    QFont font;
    font.setBold(true);
    const QFontMetrics fm(font);
    const auto w = [&](const char *text) { return fm.horizontalAdvance(QString::fromUtf8(text)); };
    const int line = fm.lineSpacing();
    struct Case {
        const char *caption;
        int width, lines;
        QStringList expected; // empty: only the ellipsis rules are checked
    } cases[] = {
        {"Opening and closing", w("Opening and closing"), 1, {"Opening and closing"}},
        {"Opening and closing", w("Opening and") + 2, 3, {"Opening and", "closing"}},
        {"Chewing\nFound: 2", 1000, 2, {"Chewing", "Found: 2"}},
        {"Chewing\nFound: 2", 1000, 1, {"Chewing\u2026"}},
        {"  Two   blanks  ", 1000, 1, {"Two blanks"}},
        {"Temporomandibular", w("Temporo"), 3, {}},
        {"Opening and closing", w("Opening"), 1, {}},
        {"Opening", 0, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " in " + std::to_string(c.width) + " x " + std::to_string(c.lines) + " lines");
        const QStringList lines = FeatureSetNameLines(QString::fromUtf8(c.caption), font, c.width, c.lines * line);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_LE(lines.size(), c.lines);
        for (const QString &l : lines)
            EXPECT_LE(fm.horizontalAdvance(l), std::max(c.width, 0)) << l.toStdString();
        if (!c.expected.isEmpty()) {
            QStringList expected;
            for (const QString &e : c.expected)
                expected << e;
            EXPECT_EQ(lines, expected);
        } else if (c.width > 0) {
            EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << lines.join(u'|').toStdString();
        }
    }
}

// Tiles narrower than their names (a small window, or twice the scale): each name stays within
// its tile, wrapped, and the whole name is the tile's tool tip.
TEST_F(FeatureSetsOnForm, NamesWiderThanTheirTilesWrapWithinThem)
{
    Data().FeaturesXML->Element(0)->SetAttribute(QStringLiteral("DISPLAYNAME"), QStringLiteral("Implants and their crowns"));
    ShowGrid(QSize(150, 300));
    const auto tiles = F().Tiles();
    ASSERT_EQ(tiles.size(), 3u);
    auto *name = qobject_cast<QLabel *>(TFeatureSets::TilePart(tiles[0], "lFeaturesetName"));
    ASSERT_LT(tiles[0]->width(), QFontMetrics(name->font()).horizontalAdvance(QStringLiteral("Implants and their crowns")))
        << "the name is wider than its tile";
    EXPECT_GE(name->x(), 0);
    EXPECT_LE(name->geometry().right(), tiles[0]->width() - 1);
    EXPECT_TRUE(name->text().contains(u'\n')) << name->text().toStdString();
    EXPECT_EQ(name->text().split(u'\n').join(u' ').remove(QChar(0x2026)).simplified().left(8), QStringLiteral("Implants"));
    EXPECT_EQ(tiles[0]->toolTip(), QStringLiteral("Implants and their crowns"));
    QWidget *back = TFeatureSets::TilePart(tiles[0], "iFeaturesetNameBack");
    EXPECT_EQ(back->geometry(), name->geometry().adjusted(-3, -3, 3, 3));
}

TEST_F(FeatureSetsOnForm, AClickOnATileSelectsItsSet)
{
    ShowGrid(QSize(600, 400));
    Click(F().Tiles()[2], QPoint(5, 5));
    EXPECT_EQ(form->Settings().currentFeatureSet, QStringLiteral("F3"));
    EXPECT_EQ(form->Settings().presentationMode, pmPresentations);
    EXPECT_EQ(Data().PresentationsXML, Feature(2));
}

TEST_F(FeatureSetsOnForm, TheDropDownChangesTheSetThroughItsMessage)
{
    // The drop-down sits on the shown presentations page, with the presentation information pane.
    form->show();
    form->Settings().presentationMode = pmPresentations;
    form->AdjustMainArea(form->Frame().aViewPresentations);
    ASSERT_EQ(form->Settings().currentPage, 1);
    F().selectFeatureSet(QStringLiteral("F1"));
    form->Settings().requestedPresInfo = true;
    form->InfoPanes().CheckPresInfoVisible(true);
    form->Elements().currentPresentationXML = Data().AllPresentationsXML->Element(0);
    int checks = 0;
    const auto check = F().CheckSequenceInfoXML;
    F().CheckSequenceInfoXML = [&] {
        ++checks;
        if (check)
            check();
    };
    F().bddFeatureName->SetSelected(QStringLiteral("F3"));
    F().bddFeatureName->OnChange(F().bddFeatureName);
    ASSERT_TRUE(WaitUntil([&] { return form->Settings().currentFeatureSet == QLatin1String("F3"); }));
    EXPECT_EQ(form->Settings().currentPage, 1) << "the presentations page is shown again, not switched off";
    EXPECT_EQ(form->Elements().currentInfoSequenceXML, Data().AllPresentationsXML->Element(2));
    EXPECT_FALSE(form->Elements().currentPresentationXML) << "the information pane follows P3, which has no page";
    EXPECT_EQ(checks, 1);
}

TEST_F(FeatureSetsOnForm, TheNameOverlaySitsTopRightAndComesBackAfterScrolling)
{
    form->show();
    QWidget *presentations = form->Library().sbPresentations;
    for (QWidget *p = presentations; p; p = p->parentWidget())
        p->show();
    presentations->resize(500, 300);
    F().selectFeatureSet(QStringLiteral("F2"));
    QWidget *overlay = F().pFeatureSetName;
    EXPECT_EQ(F().bddFeatureName->Selected(), QStringLiteral("F2"));
    EXPECT_FALSE(F().bddFeatureName->isHidden());
    EXPECT_EQ(overlay->width(), F().bddFeatureName->PreferredWidth() + F().qibFeatureSet->width() + 16);
    EXPECT_EQ(overlay->y(), 4);
    EXPECT_LE(overlay->geometry().right(), 499);
    EXPECT_GT(F().qibFeatureSet->x(), F().bddFeatureName->x()) << "the icon right of the drop-down";

    form->odMain().SetStringValue(QStringLiteral("FeatureSetName"), QStringLiteral("Never"));
    F().AdjustFeatureSetName();
    EXPECT_TRUE(F().bddFeatureName->isHidden());
    EXPECT_EQ(overlay->width(), F().qibFeatureSet->width() + 8);

    F().ShowFeatureSetName(false);
    EXPECT_TRUE(overlay->isVisible());
    F().ShowFeatureSetName(true);
    EXPECT_FALSE(overlay->isVisible()) << "hidden while the pane scrolls";
    EXPECT_TRUE(form->Timers().tFeatureSetName->isActive());
    ASSERT_TRUE(WaitUntil([&] { return overlay->isVisible(); })) << "shown again after the pause";
    EXPECT_FALSE(form->Timers().tFeatureSetName->isActive());

    // Asked to show while the main area defers its redraws (as a page switch does), it comes once
    // they are back rather than never.
    overlay->hide();
    form->DeferUpdate();
    F().ShowFeatureSetName(false);
    EXPECT_FALSE(overlay->isVisible());
    form->DeferUpdateEnd();
    ASSERT_TRUE(WaitUntil([&] { return overlay->isVisible(); })) << "shown once the redraws are back";
    EXPECT_FALSE(form->Timers().tFeatureSetName->isActive());
}

// The set's name reads over whatever the presentation pane shows behind it, from black to white:
// white text on a band that darkens what lies behind.
TEST_F(FeatureSetsOnForm, TheNameOverlayReadsOverTheDarkestAndTheLightestBackground)
{
    form->show();
    QScrollArea *presentations = form->Library().sbPresentations;
    for (QWidget *p = presentations; p; p = p->parentWidget())
        p->show();
    presentations->resize(500, 300);
    F().selectFeatureSet(QStringLiteral("F2"));
    QWidget *overlay = F().pFeatureSetName;
    for (const QColor behind : {QColor(Qt::white), QColor(Qt::black), QColor(255, 220, 0), QColor(128, 128, 128)}) {
        SCOPED_TRACE(behind.name().toStdString());
        QWidget *viewport = presentations->viewport();
        QPalette pal = viewport->palette();
        pal.setColor(QPalette::Window, behind);
        viewport->setPalette(pal);
        viewport->setAutoFillBackground(true);
        F().ShowFeatureSetName(true);
        ASSERT_TRUE(WaitUntil([&] { return overlay->isVisible(); }));
        QCoreApplication::processEvents();
        const QImage shot = presentations->grab(overlay->geometry()).toImage();
        ASSERT_FALSE(shot.isNull());
        QDir().mkpath(testsupport::buildDir() + QStringLiteral("/shots"));
        shot.save(testsupport::buildDir() + QStringLiteral("/shots/featureset_name_over_") + behind.name().mid(1) +
                  QStringLiteral(".png"));
        int text = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                text += qGray(shot.pixel(x, y)) > 220;
        EXPECT_GE(text, 10) << "white text (the name \"F2\")";
        // The band's top and bottom rows hold no text.
        for (const int y : {0, shot.height() - 1})
            for (int x = 0; x < shot.width(); ++x)
                ASSERT_LT(qGray(shot.pixel(x, y)), 80) << "band at " << x << "," << y;
    }
}

TEST_F(FeatureSetsOnForm, TheNameOverlayWaitsForAHiddenPaneWithoutWaking)
{
    // Hidden while another page shows, the overlay has nothing to come back to: its timer ends
    // (a timer going round every 400 ms would keep a program at rest awake) and the pane's
    // showing brings it back.
    form->show();
    QWidget *presentations = form->Library().sbPresentations;
    for (QWidget *p = presentations; p; p = p->parentWidget())
        p->show();
    presentations->resize(500, 300);
    F().selectFeatureSet(QStringLiteral("F2"));
    QWidget *overlay = F().pFeatureSetName;
    QTimer *timer = form->Timers().tFeatureSetName;
    F().ShowFeatureSetName(false);
    ASSERT_TRUE(overlay->isVisible());
    presentations->hide();
    F().ShowFeatureSetName(true);
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(WaitUntil([&] { return !timer->isActive(); })) << "the timer goes round while the pane is hidden";
    EXPECT_FALSE(overlay->isVisible());
    presentations->show();
    ASSERT_TRUE(WaitUntil([&] { return overlay->isVisible(); })) << "shown again with the pane";
    EXPECT_FALSE(timer->isActive());
}

// The options dialog with its changes made by the test.
class ScriptedDialog : public IOptionDialog {
public:
    explicit ScriptedDialog(std::function<void()> script) : fScript(std::move(script)) {}
    void SetShowDebugHints(bool) override {}
    void SetInitialSize(int, int) override {}
    bool ShowModal() override
    {
        fScript();
        return true;
    }

private:
    std::function<void()> fScript;
};

TEST_F(FeatureSetsOnForm, TheOptionsReorderTheTilesAndMakeTheNameOpaque)
{
    // A pane wide and high enough for two rows of two, whatever room the window's layout gives it.
    QWidget *pane = ShowGrid(QSize(640, 420));
    pane->setFixedSize(640, 420);
    F().bpFeatureSetResize();
    TQuilOptionsDlg &od = form->odMain();
    const auto change = [&](const char *option, const char *value) {
        od.SetDialogFactory([&od, option, value](TQuilOptionsDlg &) {
            return std::make_unique<ScriptedDialog>(
                [&od, option, value] { od.SetStringValue(QString::fromLatin1(option), QString::fromLatin1(value)); });
        });
        form->Reactions().aMenuOptionsExecute();
    };
    auto tiles = F().Tiles();
    ASSERT_EQ(tiles.size(), 3u);
    ASSERT_EQ(tiles[0]->y(), tiles[1]->y()) << "across then down";
    change("FeatureSetOrder", "DownThenAcross");
    EXPECT_EQ(tiles[0]->x(), tiles[1]->x()) << "down then across";
    EXPECT_LT(tiles[0]->geometry().bottom(), tiles[1]->y());

    // See-through as the settings are read: a dark band of what lies behind, which the
    // drop-down lets show through; drawn on its own colour without the option.
    auto *overlay = qobject_cast<TQuilPanel *>(F().pFeatureSetName);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->TransparencyParent(), form->Frame().bpGroupViewer);
    EXPECT_GE(overlay->TransparencyScreen() >> 24, 0xC0u) << "darkened";
    EXPECT_EQ(overlay->TransparencyScreen() & 0xFFFFFFu, 0u);
    EXPECT_TRUE(F().bddFeatureName->ParentBackground());
    EXPECT_FALSE(F().bddFeatureName->TransparencyParent()) << "no picture of its own over the band";
    change("FeatureNameTransparent", "False");
    EXPECT_FALSE(overlay->TransparencyParent());
    EXPECT_EQ(overlay->TransparencyScreen(), 0u);
    EXPECT_FALSE(F().bddFeatureName->ParentBackground());
    EXPECT_FALSE(overlay->property("TransparencyParent").toBool()) << "the page switch shows it at once";
}

TEST_F(FeatureSetsOnForm, RowsOfTheTemplatePaneChangingHeightPlaceTheNameAgain)
{
    form->show();
    QScrollArea *presentations = form->Library().sbPresentations;
    for (QWidget *p = presentations; p; p = p->parentWidget())
        p->show();
    presentations->resize(500, 300);
    F().selectFeatureSet(QStringLiteral("F2"));
    QWidget *overlay = F().pFeatureSetName;
    const QPoint placed = overlay->pos();
    overlay->move(0, 100);
    form->Library().Look().PaneResize(presentations);
    EXPECT_EQ(overlay->pos(), placed);
}

} // namespace
