// The information panes with a test container: the pages and their pictures shown, links, the
// loads saved, a missing page, help giving way, the panes following the page, the heights, and
// the "Text" values that must not reach a file outside the base folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>

#include "AlignLayout.h"
#include "ContainerFixtures.h"
#include "ElementHandle.h"
#include "FormHelpers.h"
#include "HtmlView.h"
#include "PagesHarness.h"
#include "PathTemplates.h"
#include "QuilImageButton.h"
#include "QuilImageFiles.h"
#include "TestSupport.h"
#include "XML.h"

using pagestest::PagesHarness;

namespace {


// Compares each pixel with the colour exactly, so blended edge pixels are not counted. The tests
// therefore compare the count with a share of a known area rather than with the whole area.
int CountPixels(const QImage &image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == colour ? 1 : 0;
    return n;
}

// Each test gets a fresh temporary folder with Run/content.qcf, built from the Info and Help pages
// below and opened through a TQuilImageFiles set that stays the global set until TearDown. The
// panes' steps are lambdas over this fixture's fields, so a test steers the shown item, the
// options and the presentation rows by assigning those fields.
class InfoPanesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The base folder is one level below the temporary folder, so outside.html, written beside
        // Run, can be reached only through a path that climbs out of the base.
        base = dir.path() + QStringLiteral("/Run");
        ASSERT_TRUE(QDir().mkpath(base));
        const QByteArray page = "<html><head><link rel=\"stylesheet\" href=\"style.css\"></head><body>"
                                "<p class=\"big\">ITEM PAGE</p><img src=\"pic.png\"><p><a href=\"sibling.html\">next</a> "
                                "<a href=\"plendo://Play\">play</a></p></body></html>";
        // Container names use backslashes, the same form as the Text attributes that point at
        // them.
        ASSERT_TRUE(testsupport::writeFile(
            base + QStringLiteral("/content.qcf"),
            fixtures::BuildContainer(
                1, {{"Info\\item.html", page},
                    {"Info\\style.css", "p.big { color: #ff0000; font-size: 40px; font-weight: bold }"},
                    {"Info\\pic.png", testsupport::pngBytes(QColor(0, 200, 0), 60, 40)},
                    {"Info\\sibling.html", "<p>SIBLING</p>"},
                    {"Info\\pres.html", "<p>PRESENTATION PAGE</p>"},
                    {"Info\\wide.html", "<h1>Welcomewelcome to Plendo</h1>"
                                          "<p>A page whose heading's first word is wider than a narrow pane.</p>"},
                    {"Help\\PlendoWelcomeAndHelp.html", "<p>HELP PAGE</p>"}})));
        files.Open(base + QStringLiteral("/content.qcf"), true, true);
        ASSERT_EQ(files.ContainerCount(), 1);
        // TearDown clears this pointer after the harness is gone.
        GlobalImageFiles = &files;
        // A page outside the base folder that the set would find on the disk.
        ASSERT_TRUE(testsupport::writeFile(dir.path() + QStringLiteral("/outside.html"), "<p>OUTSIDE</p>"));

        // The elements are taken by position below, so the order of these four children decides
        // which field names which page.
        xml.XMLFromString(QStringLiteral("<ROOT><MOVIE Name=\"m\" Text=\"Info\\item.html\"/>"
                                         "<SEQUENCE Name=\"s\" Text=\"Info\\pres.html\"/>"
                                         "<SEQUENCE Name=\"none\" Text=\"Info\\missing.html\"/>"
                                         "<MOVIE Name=\"w\" Text=\"Info\\wide.html\"/></ROOT>"));
        TXMLElement *root = xml.Element(0);
        item = root->Element(0);
        pres = root->Element(1);
        missing = root->Element(2);
        wide = root->Element(3);

        h = std::make_unique<PagesHarness>();
        h->window.resize(1000, 700);
        // The window is resized again after the harness sized it to 900 by 600, so the panes get
        // room on every side.
        h->panes = std::make_unique<TInfoPanes>(h->frame, h->actions, h->updates, h->elements, h->currentPage,
                                                h->requestedPresInfo);
        TInfoPanes::TSteps &p = h->panes->Steps;
        const TPathFolders folders{base, base + u'\\', base};
        // The bool is ignored, so the page is always the element's own Text attribute.
        p.PageText = [](const TXMLElement *e, bool) { return e->GetAttribute(QStringLiteral("Text")); };
        p.ExpandPath = [folders](const QString &path) { return ExpandPathIn(folders, path); };
        p.BasePath = [this] { return base; };
        // Both file checks go to the same set, so the panes see a file on the disk outside the
        // base as existing, and only IsInsideBase can refuse it.
        p.FileExists = [this](const QString &name) { return files.FileExists(name); };
        p.IsInsideBase = [this](const QString &name) { return files.IsInsideBase(name); };
        // Tests set shown and then call SetInfo or the action, which reads the item through this
        // step.
        p.ShownItem = [this] { return shown; };
        p.CurrentProduct = [] { return QStringLiteral("Plendo"); };
        // Each posted refresh only bumps a counter, and the first test expects exactly one after
        // the pane is shown.
        p.PostRefreshInfo = [this] { ++refreshPosts; };
        p.PresentationsPane = [this]() -> QWidget * { return h->sbPresentations; };
        p.PresentationRows = [this](bool) { return rows; };
        p.ClickToActivatePanel = [this](QWidget *control) {
            h->calls << QStringLiteral("ClickToActivatePanel");
            h->elements.currentInfoSequenceXML = ElementOfControl(control);
        };
        // The name InfoLocation gives infoAt, and any other name gives presAt.
        p.Option = [this](const QString &name) { return name == QLatin1String("InfoLocation") ? infoAt : presAt; };
        // Names ending in V give 150 and all others give 220; the widening test compares the
        // pane's minimum width with 220.
        p.Registry = [](const QString &name) { return name.endsWith(u'V') ? 150 : 220; };
        // The actions are bound only after every step is set, since the bound actions call these
        // steps.
        h->panes->BindActions();
        // Routing the area's visibility checks into the panes lets a page switch through
        // AdjustMainArea hide and show the panes.
        h->area->Steps.CheckInfoVisible = [this] { h->panes->CheckInfoVisible(); };
        h->area->Steps.CheckPresInfoVisible = [this] { h->panes->CheckPresInfoVisible(h->requestedPresInfo); };
        h->window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&h->window));
        h->StartOn(0);
    }
    void TearDown() override
    {
        // The harness goes first, so the panes and their views are destroyed while the global set
        // still points at files.
        h.reset();
        GlobalImageFiles = nullptr;
    }
    QString Text(IHtmlView *view) const
    {
        // Assumes the view's widget is a QTextBrowser; every text check goes through this cast.
        return static_cast<QTextBrowser *>(view->Widget())->toPlainText();
    }
    void ShowInfo()
    {
        shown = item;
        // Unchecking first means the execute below switches the information on, whatever an
        // earlier step left the action at.
        h->actions["aViewInfo"]->setChecked(false);
        ASSERT_TRUE(h->actions.Execute(QStringLiteral("aViewInfo")));
        // Callers dereference wbInfo straight after this, so a missing view stops the test here.
        ASSERT_NE(h->panes->wbInfo, nullptr);
    }
    // A presentation row with its information button.
    QWidget *Row(TXMLElement *element)
    {
        auto *row = new QWidget(h->sbPresentations);
        SetControlElement(row, element);
        auto *button = new TQuilImageButton(row);
        // The suffix is the row count before this row is added, so the first row's button ends in
        // _0.
        button->setObjectName(QStringLiteral("qibPresInfoVisibleInfo_%1").arg(rows.size()));
        rows << row;
        return row;
    }
    TQuilImageButton *Button(QWidget *row) const { return row->findChild<TQuilImageButton *>(); }

    QTemporaryDir dir;
    QString base;
    TQuilImageFiles files;
    TXML xml;
    // shown stays null until ShowInfo or a test assigns it.
    TXMLElement *item = nullptr, *pres = nullptr, *missing = nullptr, *wide = nullptr, *shown = nullptr;
    std::unique_ptr<PagesHarness> h;
    int refreshPosts = 0;
    QList<QWidget *> rows;
    // Left and Bottom are the places the panes start from before PlacesFromTheOptions changes
    // them.
    QString infoAt = QStringLiteral("Left"), presAt = QStringLiteral("Bottom");
};

TEST_F(InfoPanesTest, TheItemPageShowsWithItsStyleAndPicture)
{
    ShowInfo();
    TInfoPanes &panes = *h->panes;
    EXPECT_FALSE(panes.bpInfo->isHidden());
    EXPECT_EQ(refreshPosts, 1) << "0x608 asked for";
    EXPECT_TRUE(Text(panes.wbInfo).contains(QLatin1String("ITEM PAGE")));
    QApplication::processEvents();
    const QImage shot = panes.wbInfo->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The picture is 60 by 40, so more than 1200 pure green pixels means at least half of its 2400
    // reached the view.
    EXPECT_GT(CountPixels(shot, qRgb(0, 200, 0)), 60 * 40 / 2) << "the picture from the container";
    // Red comes only from the p.big rule in style.css, so red pixels prove the sheet was read from
    // the container.
    EXPECT_GT(CountPixels(shot, qRgb(255, 0, 0)), 20) << "the text in the sheet's colour";
    QDir().mkpath(QStringLiteral(PLENDO_BINARY_DIR "/shots"));
    // The shot is saved under the build folder only for a person to look at; nothing reads it
    // back.
    shot.save(QStringLiteral(PLENDO_BINARY_DIR "/shots/info-pane-item.png"));

    // The same page again is not reloaded.
    const int loads = panes.wbInfo->Loads();
    panes.SetInfo();
    panes.WMRefreshInfo();
    EXPECT_EQ(panes.wbInfo->Loads(), loads);
}

// A page's lines break between words only: a heading word wider than the pane widens the pane
// (no "Welcom" over "e", no sideways scrolling), and the narrow page needs no more than it has.
TEST_F(InfoPanesTest, APageWordWiderThanThePaneWidensThePane)
{
    ShowInfo();
    TInfoPanes &panes = *h->panes;
    auto *browser = static_cast<QTextBrowser *>(panes.wbInfo->Widget());
    // The minimum width before any wide page is loaded is the baseline for the page that fits.
    const int plain = panes.bpInfo->minimumWidth();
    struct Case {
        TXMLElement *element;
        bool widens;
    };
    // The wide page comes first, so the item page then shows that a page which fits does not keep
    // a widened minimum.
    for (const Case &c : {Case{wide, true}, Case{item, false}}) {
        SCOPED_TRACE(c.element->GetAttribute(QStringLiteral("Text")).toStdString());
        shown = c.element;
        panes.SetInfo();
        QApplication::processEvents();
        const int need = panes.wbInfo->NeededWidth();
        if (c.widens) {
            EXPECT_GT(panes.bpInfo->minimumWidth(), 220) << "wider than the pane was";
            EXPECT_GE(browser->width(), need);
        } else {
            EXPECT_EQ(panes.bpInfo->minimumWidth(), plain) << "a page that fits leaves the pane's minimum";
        }
        // Shrunk as far as it goes, the view shows every word whole.
        panes.bpInfo->resize(0, panes.bpInfo->height());
        RealignChildren(h->frame.pArea);
        QApplication::processEvents();
        // A scroll range of zero means no line is wider than the view.
        EXPECT_EQ(browser->horizontalScrollBar()->maximum(), 0) << "a word runs out of the view";
        // At each line start after the first, the characters either side must not both be letters
        // or digits; Welcom at a line end with e starting the next would fail here.
        for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next())
            for (int i = 1; b.layout() && i < b.layout()->lineCount(); ++i) {
                const int at = b.layout()->lineAt(i).textStart();
                EXPECT_FALSE(b.text().at(at - 1).isLetterOrNumber() && b.text().at(at).isLetterOrNumber())
                    << "broken inside a word: " << b.text().left(at).toStdString();
            }
    }
}

TEST_F(InfoPanesTest, LinksInThePane)
{
    ShowInfo();
    auto *browser = static_cast<QTextBrowser *>(h->panes->wbInfo->Widget());
    const int loads = h->panes->wbInfo->Loads();
    emit browser->anchorClicked(QUrl(QStringLiteral("plendo://Play")));
    EXPECT_EQ(h->panes->wbInfo->Loads(), loads) << "program links do nothing here";
    emit browser->anchorClicked(QUrl(QStringLiteral("../../outside.html")));
    EXPECT_EQ(h->panes->wbInfo->Loads(), loads) << "a link out of the base folder";
    // A relative link resolves against the shown page's folder, so sibling.html loads from Info in
    // the container.
    emit browser->anchorClicked(QUrl(QStringLiteral("sibling.html")));
    EXPECT_TRUE(Text(h->panes->wbInfo).contains(QLatin1String("SIBLING")));
    EXPECT_TRUE(h->panes->wbInfo->LocationURL().endsWith(QLatin1String("sibling.html")));
}

TEST_F(InfoPanesTest, HelpGivesWayToTheItemPage)
{
    ShowInfo();
    // Help takes over the information view and hides the animation title.
    ASSERT_TRUE(h->actions.Execute(QStringLiteral("aViewHelp")));
    EXPECT_TRUE(h->panes->infoShowingHelp);
    EXPECT_TRUE(Text(h->panes->wbInfo).contains(QLatin1String("HELP PAGE")));
    EXPECT_TRUE(h->panes->lAnimationInfoTitle->isHidden());
    // Switching the information on again: help goes, the item's page loads.
    h->actions["aViewInfo"]->setChecked(false);
    ASSERT_TRUE(h->actions.Execute(QStringLiteral("aViewInfo")));
    // Turning the information on unchecks help and loads the shown item's page instead.
    EXPECT_FALSE(h->actions["aViewHelp"]->isChecked());
    EXPECT_FALSE(h->panes->infoShowingHelp);
    EXPECT_TRUE(Text(h->panes->wbInfo).contains(QLatin1String("ITEM PAGE")));
    // Closing the pane.
    h->panes->bCloseInfo->click();
    EXPECT_TRUE(h->panes->bpInfo->isHidden());
    EXPECT_FALSE(h->actions["aViewInfo"]->isChecked());
}

TEST_F(InfoPanesTest, PresentationPaneAndItsButtons)
{
    // The row for pres is made first, so its button is _0 and the button for the missing page is
    // _1.
    QWidget *withPage = Row(pres);
    QWidget *without = Row(missing);
    // The presentation's information button runs the command with the row's button as component.
    ASSERT_TRUE(h->actions.Execute(h->actions["aViewPresInfo"], Button(withPage)));
    EXPECT_TRUE(h->calls.contains(QStringLiteral("ClickToActivatePanel")));
    EXPECT_FALSE(h->panes->bpPresInfo->isHidden());
    EXPECT_TRUE(h->requestedPresInfo);
    ASSERT_NE(h->panes->wbPresInfo, nullptr);
    EXPECT_TRUE(Text(h->panes->wbPresInfo).contains(QLatin1String("PRESENTATION PAGE")));
    EXPECT_EQ(h->elements.currentPresentationXML, pres);
    EXPECT_FALSE(Button(without)->isEnabled()) << "no page: no button";
    // While its page is shown, the button stays down and has no action attached; a click goes to
    // its OnClick instead.
    EXPECT_TRUE(Button(withPage)->Down());
    EXPECT_EQ(Button(withPage)->Action(), nullptr);
    // The shown presentation's button closes the pane.
    emit Button(withPage)->OnClick();
    EXPECT_TRUE(h->panes->bpPresInfo->isHidden());
    EXPECT_FALSE(h->requestedPresInfo);
    EXPECT_EQ(Button(withPage)->Action(), h->actions["aViewPresInfo"]);
    EXPECT_FALSE(Button(withPage)->Down());

    // A presentation whose page is missing: a blank pane, and the pane closes.
    h->panes->CheckPresInfoVisible(true);
    h->panes->SetPresInfo(missing);
    EXPECT_TRUE(h->panes->bpPresInfo->isHidden());
    EXPECT_EQ(h->panes->wbPresInfo->LocationURL(), QStringLiteral("about:blank"));
    EXPECT_EQ(h->elements.currentPresentationXML, nullptr);
}

TEST_F(InfoPanesTest, PanesFollowThePage)
{
    ShowInfo();
    h->requestedPresInfo = true;
    h->elements.currentInfoSequenceXML = pres;
    h->panes->CheckPresInfoVisible(true);
    ASSERT_FALSE(h->panes->bpPresInfo->isHidden());
    // Page 4, reached through aViewAlbums, shows neither pane.
    h->area->AdjustMainArea(h->frame.aViewAlbums);
    ASSERT_EQ(h->currentPage, 4);
    EXPECT_TRUE(h->panes->bpInfo->isHidden());
    EXPECT_TRUE(h->panes->bpPresInfo->isHidden());
    // Page 2, reached through aViewAnimations, shows both panes again without being asked.
    h->area->AdjustMainArea(h->frame.aViewAnimations);
    ASSERT_EQ(h->currentPage, 2);
    EXPECT_FALSE(h->panes->bpInfo->isHidden());
    EXPECT_FALSE(h->panes->bpPresInfo->isHidden());
    // Help stays on every page.
    h->actions.Execute(QStringLiteral("aViewHelp"));
    // Help keeps the information pane on the session log page, while the presentation pane stays
    // hidden.
    h->area->AdjustMainArea(h->frame.aSessionLog);
    EXPECT_FALSE(h->panes->bpInfo->isHidden());
    EXPECT_TRUE(h->panes->bpPresInfo->isHidden());
}

TEST_F(InfoPanesTest, TextsThatLeaveTheBaseFolderShowNothing)
{
    const QString outside = dir.path() + QStringLiteral("/outside.html");
    // The set finds the file, so only the base folder check stands between these texts and the
    // page.
    ASSERT_TRUE(files.FileExists(outside)) << "the set would read it from the disk";
    QString windowsForm = outside;
    windowsForm.replace(u'/', u'\\');
    // Each text tries another way out of the base: a variable, a rooted path, climbing up, a full
    // path, climbing up after a folder, and a drive.
    for (const QString &text : {QStringLiteral("%HOME%\\x"), QStringLiteral("\\etc\\passwd"),
                                QStringLiteral("..\\..\\x"), QStringLiteral("..\\outside.html"), windowsForm,
                                QStringLiteral("Info\\..\\..\\outside.html"), QStringLiteral("C:\\x.html")}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(h->panes->PageFile(text).isEmpty());
        item->SetAttribute(QStringLiteral("Text"), text);
        // Clearing the last URL makes the pane load again rather than skip a page it counts as
        // already shown.
        h->panes->lastInfoURL.clear();
        ShowInfo();
        // about:blank shows that the pane loaded nothing for the text.
        EXPECT_EQ(h->panes->wbInfo->LocationURL(), QStringLiteral("about:blank"));
        EXPECT_FALSE(Text(h->panes->wbInfo).contains(QLatin1String("OUTSIDE")));
        // Checking the action and executing it switches the information off before the next text
        // is tried.
        h->actions["aViewInfo"]->setChecked(true);
        h->actions.Execute(QStringLiteral("aViewInfo"));
    }
    // A page inside the base resolves to the base, a backslash and the container name.
    EXPECT_EQ(h->panes->PageFile(QStringLiteral("Info\\item.html")), base + QStringLiteral("\\Info\\item.html"));
}

TEST_F(InfoPanesTest, HeightsKeepTheMainPane)
{
    // Each case gives H, main, the both, presTB and infoTB flags, and the information and
    // presentation heights before and after the call.
    struct Case {
        int H, main;
        bool both, presTB, infoTB;
        int info, pres, infoAfter, presAfter;
    };
    // With all three flags false, and with main at 450, the heights stay as given.
    const std::vector<Case> cases = {
        {1000, 300, true, true, true, 300, 100, 200, 100},  // shared, then the presentation pane's floor
        {1000, 300, true, true, true, 200, 200, 150, 150},  // shared in proportion
        {1000, 300, true, true, true, 110, 390, 100, 300},  // the information pane held at its floor
        {1000, 300, false, true, false, 200, 300, 200, 200}, // the presentation pane alone gives way
        {1000, 300, false, false, true, 400, 300, 300, 300}, // the information pane alone
        {1000, 450, true, true, true, 300, 100, 300, 100},  // room enough
        {1000, 300, false, false, false, 300, 100, 300, 100}, // side panes: nothing to take
    };
    for (const Case &c : cases) {
        // The case is traced by its starting information height, which differs in every case.
        SCOPED_TRACE(c.info);
        int info = c.info, pres = c.pres;
        AdjustPaneHeights(c.H, c.main, c.both, c.presTB, c.infoTB, info, pres);
        EXPECT_EQ(info, c.infoAfter);
        EXPECT_EQ(pres, c.presAfter);
    }
}

TEST_F(InfoPanesTest, PlacesFromTheOptions)
{
    ShowInfo();
    h->panes->CheckPresInfoVisible(true);
    h->panes->SetPresInfo(pres);
    for (const auto &[infoPlace, presPlace] : std::vector<std::pair<QString, QString>>{
             {QStringLiteral("Left"), QStringLiteral("Bottom")},
             {QStringLiteral("Top"), QStringLiteral("Top")},
             {QStringLiteral("Bottom"), QStringLiteral("Bottom")},
             {QStringLiteral("Right"), QStringLiteral("Left")}}) {
        infoAt = infoPlace;
        presAt = presPlace;
        // A null argument asks each pane to move to the place the Option step now reports.
        h->panes->UpdateInfoLocation(nullptr);
        h->panes->UpdatePresInfoLocation(nullptr);
        QApplication::processEvents();
        const QRect info = h->panes->bpInfo->geometry();
        const QRect presRect = h->panes->bpPresInfo->geometry();
        const QRect main = h->frame.bpMovies->geometry();
        SCOPED_TRACE((infoPlace + u'/' + presPlace).toStdString());
        EXPECT_FALSE(info.intersects(main));
        EXPECT_FALSE(presRect.intersects(main));
        EXPECT_FALSE(info.intersects(presRect));
        // The main pane must keep at least 40 percent of the area's height in every placement.
        EXPECT_GE(main.height(), h->frame.pArea->height() * 40 / 100);
        if (infoPlace == QLatin1String("Left")) {
            EXPECT_EQ(info.left(), 0);
        }
        if (infoPlace == QLatin1String("Right")) {
            // QRect's right is left plus width minus one, so a pane flush with the right edge ends
            // at width minus one.
            EXPECT_EQ(info.right(), h->frame.pArea->width() - 1);
        }
        if (infoPlace == QLatin1String("Top") && presPlace == QLatin1String("Top")) {
            EXPECT_EQ(std::min(info.top(), presRect.top()), 0);
        }
        if (presPlace == QLatin1String("Bottom")) {
            EXPECT_GT(presRect.top(), main.top());
        }
        QDir().mkpath(QStringLiteral(PLENDO_BINARY_DIR "/shots"));
        h->window.grab().save(QStringLiteral(PLENDO_BINARY_DIR "/shots/info-panes-%1-%2.png").arg(infoPlace, presPlace));
    }
}

} // namespace
