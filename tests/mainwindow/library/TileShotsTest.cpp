// Screenshots of a library pane with the demo content: the three tile sizes, markers, change
// colours, a search triangle and a disabled mask (build-test/shots/tiles_*.png).
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "DataFolders.h"
#include "DataTestSupport.h"
#include "../form/FormWait.h"
#include "TestSupport.h"
#include "TileTestSupport.h"
#include "UserData.h"
#include "UserDataTiles.h"
#include "WinHelpers.h"

using namespace tiletest;

namespace {

// Answers every option with false, an empty string or 0 and every message with No, so loading the
// demo data needs no input.
class NoAnswers : public TUserDataHost {
public:
    bool OptionBool(const QString &) override { return false; }
    QString OptionString(const QString &) override { return QString(); }
    int OptionInteger(const QString &) override { return 0; }
    void ApplyProductConfiguration(TXMLElement *) override {}
    void PrepareSearch(TXMLElementHolder *, QStringList &) override {}
    int Message(const QString &, const QString &, int, const QStringList &) override { return kResultNo; }
};

// The stand-in host with the demo's data and folders behind it.
class DemoHost : public TFakeHost {
public:
    // Both pointers must be set before any forwarded call, as they are dereferenced without a
    // check.
    ITileData *data = nullptr;
    TDataFolders *folders = nullptr;
    QString Attribute(const TXMLElement *xml, const QString &tag) override { return data->Attribute(xml, tag); }
    QString Realize(const QString &tag, const TXMLElement *xml) override { return data->Realize(tag, xml); }
    QString ExpandPath(const QString &path) override { return folders->ExpandPath(path); }
    QString BasePath() override { return folders->basePath; }
    TXMLElement *PredefinedImagesXML() override { return data->PredefinedImagesXML(); }
    TXMLElement *CatalogueElement(const TXMLElement *xml) override { return data->CatalogueElement(xml); }
    bool IsLibrarySection(const TXMLElementHolder *h) override { return data->IsLibrarySection(h); }
};

class TileShots : public datatest::TempHome {};

} // namespace

TEST_F(TileShots, DemoPaneAtThreeSizes)
{
    // The demo run folder is named from the demo directory plus the program version text.
    const QString run = QStringLiteral(PLENDO_DEMO_DIR "/PlendoV") + ProgramVersionText(QStringLiteral("1"), true) + QStringLiteral("/Run");
    ASSERT_TRUE(QFileInfo(run + QStringLiteral("/Plendo.zav")).isFile()) << "the demo content set is made by the build";
    TDataFolders folders;
    folders.SetDefaults();
    // The trailing slash is kept so that paths joined to basePath form valid file paths.
    folders.basePath = run + QStringLiteral("/");
    folders.CheckFilenames(true);
    NoAnswers answers;
    TUserData data(folders, answers);
    ASSERT_EQ(data.LoadXML(), taSuccess);
    ASSERT_TRUE(data.MovieGroupsXML);
    TUserDataTiles tiles(data, folders);

    DemoHost host;
    host.data = &tiles;
    host.folders = &folders;
    host.cache = folders.ImageCache();
    host.base = folders.basePath;
    QWidget window;
    window.resize(1000, 760);
    TTileLook look(host);
    look.CreateTemplates(&window);
    look.setDragPanelOptions(false);
    look.ResetTextOnIcon(2, false, look.bpDragTemplate, false);
    TSearchState search;
    TTileListBuilder builder(host, look, search);
    // Forwarded to the builder so that items in the search results can be marked as hits.
    look.SearchSelect = [&](const TXMLElement *e) { return builder.SearchSelect(e); };
    auto *pane = new QScrollArea(&window);
    pane->setObjectName(QStringLiteral("sbMovies"));
    pane->setGeometry(0, 0, 1000, 760);
    QPalette pal = pane->palette();
    pal.setColor(QPalette::Window, QColor(0x1B, 0x21, 0x26));
    pane->setPalette(pal);
    look.sbMovies = pane;

    // The looks to show: a changed item, a moved one, markers, a disabled item, a search hit.
    TXMLElement *first = data.MovieGroupsXML->Element(0);
    ASSERT_GE(first->ElementCount(), 3);
    // The state marks are read from the catalogue element of an item.
    const auto catalogue = [&](TXMLElement *item) {
        TXMLElement *c = data.IndirectXMLFromXML(item);
        return c ? c : item;
    };
    catalogue(first->Element(0))->SetAttribute(QStringLiteral("ISUPDATE"), QStringLiteral("YES"));
    first->Element(1)->SetAttribute(QStringLiteral("MARKER"), QStringLiteral("BR:$000000FF:SETriangle"));
    catalogue(first->Element(2))->SetAttribute(QStringLiteral("ISMOVED"), QStringLiteral("YES"));
    first->Element(2)->SetAttribute(QStringLiteral("MARKER"), QStringLiteral("TL:$0057CCFD:Circle"));
    // With only one group, the disabled item and the search hit are taken from the first group.
    TXMLElement *second = data.MovieGroupsXML->ElementCount() > 1 ? data.MovieGroupsXML->Element(1) : first;
    second->Element(0)->SetAttribute(QStringLiteral("DISABLED"), QStringLiteral("True"));
    search.searchResults = std::make_unique<TXMLElement>(QStringLiteral("RESULTS"));
    // The last item of that group is the one added to the search results.
    search.searchResults->AddForeignElement(second->Element(second->ElementCount() - 1));

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString shots = testsupport::buildDir() + QStringLiteral("/shots");
    QDir().mkpath(shots);
    struct Size {
        const char *name;
        int size;
    };
    // 60 and 120 are the same sizes the small and large actions set; 96 is the size the geometry
    // checks use as default.
    for (const Size &s : {Size{"small", 60}, Size{"medium", 96}, Size{"large", 120}}) {
        SCOPED_TRACE(s.name);
        look.ThumbnailSizeExecute(s.size);
        builder.RefreshGenericList(data.MovieGroupsXML, QStringLiteral("MOVIEGROUP"), QStringLiteral("MOVIE"), pane,
                                   {0x484541, 0x26211B, 0xDDA328, 0x7E5D19}, true, false, QStringLiteral("Animations"),
                                   true, look.bpDragTemplate, {}, true, 0, smNoSearch);
        look.HighlightActiveItem(pane, nullptr, nullptr);
        // Stops the cache waiting, then the loop below waits until nothing is pending and every
        // picture holds a real image, not the loading one.
        folders.ImageCache()->StopWaiting();
        // Every thumbnail delivered (not the loading picture).
        const QImage loading = folders.ImageCache()->LoadingImage();
        ASSERT_TRUE(WaitUntil([&] {
            if (folders.ImageCache()->PendingActions() > 0)
                return false;
            for (TDragPanel *row : PaneRows(pane))
                for (QWidget *t : TTileBench::Tiles(row))
                    if (auto *p = SubControl<TTilePicture>(t, QStringLiteral("iDrop")); !p || p->Image().isNull() || p->Image() == loading)
                        return false;
            return true;
        }, 30000));
        const QList<QWidget *> row0 = TTileBench::Tiles(PaneRows(pane)[0]);
        EXPECT_EQ(row0[0]->size(), look.GetThumbnailXY(look.bpDragTemplate, s.size));
        auto *marker = SubControl<QWidget>(row0[1], QStringLiteral("sDecoration"));
        const QRect pic = SubControl<QWidget>(row0[1], QStringLiteral("iDrop"))->geometry();
        EXPECT_FALSE(marker->isHidden());
        // The second item's marker is BR, so its bottom-right corner matches the picture's at each
        // size.
        EXPECT_EQ(marker->geometry().bottomRight(), pic.bottomRight()) << "the marker sits in the picture's corner at every size";
        EXPECT_FALSE(SubControl<QWidget>(PaneRows(pane)[0]->InfoArea(), QStringLiteral("sNameBack"))->isHidden());
        QWidget *disabled = TTileBench::Tiles(PaneRows(pane)[1])[0];
        // A disabled tile carries a child named di_ plus the tile's own object name.
        EXPECT_TRUE(disabled->findChild<QWidget *>(QStringLiteral("di_") + disabled->objectName()));
        QWidget *hit = TTileBench::Tiles(PaneRows(pane)[1]).last();
        EXPECT_FALSE(SubControl<QWidget>(hit, QStringLiteral("bsSearchMarker"))->isHidden());
        // Pending paint events are handled so that the grab shows the final layout.
        QApplication::processEvents();
        ASSERT_TRUE(window.grab().save(shots + QStringLiteral("/tiles_%1.png").arg(QString::fromLatin1(s.name))));
    }
    // Tidies the panels without pooling them, and the search results are cleared before the locals
    // go away.
    look.TidySubPanels(look.bpDragTemplate, pane, false);
    search.searchResults.reset();
}
