// Screenshots of the four library panes on the form with the demo content: a selected row and the
// change badges of the page buttons (build-test/shots/panes_*.png).
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include "../FormHome.h"
#include "../form/FormWait.h"
#include "ChangeCounts.h"
#include "DataFolders.h"
#include "DragPanel.h"
#include "ElementHandle.h"
#include "ImageCache.h"
#include "LibraryPanes.h"
#include "MainMessages.h"
#include "TestSupport.h"
#include "TileHost.h"
#include "TileLook.h"
#include "TileTemplates.h"
#include "UserData.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// Adds nothing of its own. The test uses the environment, start-up and form members it inherits.
class PaneShots : public FormHome {};

// Marks count items of the list's groups as updated (on their catalogue elements).
void MarkChanged(TUserData &data, TXMLElement *list, int count)
{
    // The loop stops when the list is null, its groups run out, or count reaches zero. Count drops
    // once per item, so 10 over groups of 4, 4 and 4 marks 4, 4 and then 2.
    for (int g = 0; list && g < list->ElementCount() && count > 0; ++g)
        for (int i = 0; i < list->Element(g)->ElementCount() && count > 0; ++i, --count) {
            TXMLElement *item = list->Element(g)->Element(i);
            // When the item refers to a catalogue element, the mark goes on that element.
            // Otherwise it goes on the item itself.
            TXMLElement *c = data.IndirectXMLFromXML(item);
            (c ? c : item)->SetAttribute(QStringLiteral("ISUPDATE"), QStringLiteral("YES"));
        }
}

} // namespace

TEST_F(PaneShots, FourPanesWithTheDemoContentASelectedRowAndTheBadges)
{
    ASSERT_TRUE(QFileInfo(QStringLiteral(PLENDO_DEMO_DIR)).isDir()) << "the demo content set is made by the build";
    // The variables are set before StartAs and before the form is built, so the form starts on the
    // demo data with a public folder under the test root.
    env.Set("PLENDO_COMMON_DATA", QStringLiteral(PLENDO_DEMO_DIR));
    env.Set("PLENDO_PUBLIC_DIR", root + QStringLiteral("/public"));
    StartAs(QStringLiteral("Plendo"), {QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG"),
                                       QStringLiteral("--NOPREFLIGHT")});
    form = std::make_unique<TfPlendo>();
    ASSERT_FALSE(EarlyTermination);
    TUserData *data = form->UserData();
    ASSERT_TRUE(data && data->MovieGroupsXML && data->MovieGroupsXML->ElementCount() > 0);
    TLibraryPanes &lib = form->Library();

    // A presentation of the user's with three animations; made current once the form shows (showing
    // it restores the stored selection).
    auto *mine = new TXMLElement(QStringLiteral("SEQUENCE"));
    mine->SetAttribute(QStringLiteral("Name"), QStringLiteral("My lesson"));
    TXMLElement *firstGroup = data->MovieGroupsXML->Element(0);
    // Clones up to three items of the first animation group, or fewer if that group is smaller.
    for (int i = 0; i < 3 && i < firstGroup->ElementCount(); ++i)
        mine->AddElement(firstGroup->Element(i)->Clone());
    data->SequencesXML->InsertElementBefore(nullptr, mine);

    // Ten marks put the animation count above nine, so its badge must read "9+".
    MarkChanged(*data, data->MovieGroupsXML, 10);
    MarkChanged(*data, data->ImageGroupsXML, 3);
    MarkChanged(*data, data->PresentationsXML, 1);
    const TAttributeReader read = [&](const TXMLElement *x, const QString &t) { return lib.Host()->Attribute(x, t); };
    // Confirms that all ten marks landed, which holds only if the groups together have at least
    // ten items.
    ASSERT_EQ(CountChangedItems(data->MovieGroupsXML, nullptr, nullptr, read), 10);

    // Stand-in page buttons on the control bar, the badges on their corners.
    QWidget *bar = form->Frame().bpControl;
    // At width 90 the bar holds a 70-wide label at x 10 and the 22-wide badge at x 62.
    bar->setMinimumWidth(90);
    int y = 20;
    for (const auto &[name, badge] : {std::pair{"qibMovie", &lib.MovieBadge}, std::pair{"qibPicture", &lib.PictureBadge},
                                      std::pair{"qibPresentation", &lib.PresentationBadge}}) {
        // The object name is like "qibMovie" and the visible text drops its first three
        // characters, giving "Movie". Rows start at y 20, 80 and 140.
        auto *button = new QLabel(QLatin1String(name).mid(3), bar);
        button->setObjectName(QLatin1String(name));
        button->setGeometry(10, y, 70, 40);
        button->setStyleSheet(QStringLiteral("background:#444;color:white;"));
        badge->badge->setGeometry(62, y - 8, 22, 22);
        // The labels are created after the badges, so the badge and its number are raised to stay
        // drawn on top.
        badge->badge->raise();
        badge->label->move(0, y - 5);
        badge->label->raise();
        y += 60;
    }

    form->resize(1280, 860);
    form->show();
    QWidget *viewer = form->Frame().bpGroupViewer;
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Current, its second item selected.
    form->Elements().currentSequenceXML = mine;
    // Selects the presentation's second item, or nothing if it holds only one.
    form->Elements().lastSequenceItem = mine->ElementCount() > 1 ? mine->Element(1) : nullptr;
    form->Messages().Post(WM_REFRESHUPDATECOUNT);
    // The badge label shows only after the posted count message has been handled, so the check
    // waits for it to appear.
    ASSERT_TRUE(WaitUntil([&] { return !lib.MovieBadge.label->isHidden(); }));
    EXPECT_EQ(lib.MovieBadge.label->text(), QStringLiteral("9+"));
    // Items of other groups and of presentations that stand for a marked picture or animation count too.
    for (TLibraryPanes::TChangeBadge *b : {&lib.PictureBadge, &lib.PresentationBadge}) {
        const int n = CountChangedItems(b->list(*data), nullptr, nullptr, read);
        EXPECT_GE(n, 1);
        // Counts above nine show as "9+", and any other count shows as its number.
        EXPECT_EQ(b->label->text(), n > 9 ? QStringLiteral("9+") : QString::number(n));
    }

    const QString shots = testsupport::buildDir() + QStringLiteral("/shots");
    QDir().mkpath(shots);
    TImageCache *cache = form->Folders().ImageCache();
    struct Page {
        const char *name;
        QScrollArea *pane;
        TRefreshItem item;
    };
    for (const Page &p : {Page{"movies", lib.sbMovies, riMovies}, Page{"pictures", lib.sbPictures, riPictures},
                          Page{"presentations", lib.sbPresentations, riPresentations},
                          Page{"sequences", lib.sbSequences, riSequences}}) {
        SCOPED_TRACE(p.name);
        // Only the pane being shot stays visible, so the refresh below and the screenshot cover
        // just that page.
        for (QScrollArea *pane : {lib.sbMovies, lib.sbPictures, lib.sbPresentations, lib.sbSequences})
            pane->setVisible(pane == p.pane);
        p.pane->setGeometry(viewer->rect());
        form->Messages().Post(WM_REFRESHALL, p.item, 1);
        // Waits until no combined refresh is pending and the pane has built at least one row.
        ASSERT_TRUE(WaitUntil([&] { return !form->Messages().RefreshAllPending() && !PaneRows(p.pane).isEmpty(); }));
        if (p.pane == lib.sbMovies) {
            // On the animation page, the first row is made active and the second item of the first
            // group is highlighted in it, so the shot shows a selected row.
            TDragPanel *row = PaneRows(p.pane)[0];
            row->SetActive(true);
            lib.Look().HighlightActiveItem(p.pane, row, firstGroup->ElementCount() > 1 ? firstGroup->Element(1) : nullptr);
        }
        if (p.pane == lib.sbSequences) {
            EXPECT_TRUE(PaneRows(p.pane)[0]->Active()) << "the current presentation's row";
        }
        // With no image cache there is nothing to wait for. Otherwise the wait lasts until its
        // queue is empty, so the thumbnails are drawn before the grab.
        ASSERT_TRUE(WaitUntil([&] { return !cache || cache->PendingActions() == 0; }));
        // One more turn of the loop lets the last paint events run.
        QCoreApplication::processEvents();
        // Grabs the whole form and saves it as panes_<page>.png in the shots folder.
        ASSERT_TRUE(form->grab().save(shots + QStringLiteral("/panes_%1.png").arg(QLatin1String(p.name))));
    }
}
