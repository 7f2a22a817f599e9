// A picture the catalogue hides, reached through a group's reference (which carries no "Hidden"
// of its own), or a user's picture in a hidden album's folder: the main screen and title, its tile,
// the information pane, the notes window, the session entry it makes, the log, the preview and the
// report's rows all show it masked (neither its name nor the catalogue's notes on it), also for an
// entry an earlier version stored unmasked. The file the catalogue hides stays hidden whatever
// element names it: a picture of an album of the catalogue's own folder (in its row and as a search
// hit), a presentation's or a session's copy, also through a linked folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>

#include "../FormHome.h"
#include "../form/FormWait.h"
#include "Albums.h"
#include "DataFolders.h"
#include "DragPanel.h"
#include "ElementHandle.h"
#include "HtmlView.h"
#include "ImageCache.h"
#include "InfoPanes.h"
#include "ItemShow.h"
#include "LibraryPanes.h"
#include "MainActions.h"
#include "PlendoMain.h"
#include "SessionLog.h"
#include "SessionPreview.h"
#include "SearchBox.h"
#include "Search.h"
#include "SessionRecord.h"
#include "SessionReportData.h"
#include "TestSupport.h"
#include "TileLook.h"
#include "TileTemplates.h"
#include "UserData.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

const QByteArray kHiddenCatalogue = QByteArrayLiteral(
    "<PLENDO><MOVIES><MOVIE Name=\"m1\" MOVIE=\"m1.mp4\"/></MOVIES>"
    "<IMAGES Hidden=\"hidden.png\" HIDDENTHUMBNAIL=\"hiddenthumb.png\" Text=\"Info\\%Name%.html\">"
    "<Image Name=\"sky\" DISPLAYNAME=\"Blue sky\" SHORTDISPLAYNAME=\"Sky\" FILENAME=\"sky.png\" THUMBNAIL=\"skythumb.png\" "
    "NOTES=\"{\\rtf1 Sky notes}\"/>"
    "<Image Name=\"xray\" DISPLAYNAME=\"X-ray (private)\" SHORTDISPLAYNAME=\"X-ray\" FILENAME=\"xray.png\" "
    "THUMBNAIL=\"xraythumb.png\" NOTES=\"{\\rtf1 Private notes}\" Hidden=\"Y\"/></IMAGES>"
    "<MOVIEGROUPS><MOVIEGROUP Name=\"G\"><MOVIE Name=\"m1\"/></MOVIEGROUP></MOVIEGROUPS>"
    "<IMAGEGROUPS><IMAGEGROUP Name=\"Nature\" DISPLAYNAME=\"Nature\"><Image Name=\"sky\"/><Image Name=\"xray\"/></IMAGEGROUP>"
    "</IMAGEGROUPS></PLENDO>");

// The real picture and its thumbnail are red, the blue sky blue, what stands in for a hidden
// picture grey.
bool Reddish(const QColor &c) { return c.red() > 150 && c.green() < 100 && c.blue() < 100; }
bool Greyish(const QColor &c) { return std::abs(c.red() - c.blue()) < 20 && std::abs(c.red() - c.green()) < 20; }
QColor Centre(const QImage &image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

class HiddenPictures : public FormHome {
protected:
    void SetUp() override
    {
        FormHome::SetUp();
        run = PublicData() + QStringLiteral("/Run");
        ASSERT_TRUE(testsupport::writeFile(run + QStringLiteral("/Plendo.zav"), kHiddenCatalogue));
        const std::pair<const char *, QColor> files[] = {
            {"sky.png", QColor(70, 130, 220)},      {"skythumb.png", QColor(70, 130, 220)},
            {"xray.png", QColor(220, 40, 40)},      {"xraythumb.png", QColor(210, 50, 50)},
            {"hidden.png", QColor(100, 100, 100)},  {"hiddenthumb.png", QColor(60, 60, 60)}};
        for (const auto &[name, colour] : files)
            ASSERT_TRUE(testsupport::writeFile(run + u'/' + QLatin1String(name), testsupport::pngBytes(colour, 64, 48)));
        for (const char *name : {"sky", "xray"})
            ASSERT_TRUE(testsupport::writeFile(run + QStringLiteral("/Info/") + QLatin1String(name) + QStringLiteral(".html"),
                                               QByteArrayLiteral("<html><body><h1>") + name + QByteArrayLiteral("</h1></body></html>")));
        StartAs(QStringLiteral("Plendo"), {QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG"),
                                           QStringLiteral("--NOPREFLIGHT")});
        form = std::make_unique<TfPlendo>();
        ASSERT_FALSE(EarlyTermination);
        data = form->UserData();
        ASSERT_TRUE(data && data->ImageGroupsXML && data->SessionRecordXML);
        group = data->ImageGroupsXML->Element(0);
        sky = group->Element(0);
        xray = group->Element(1);
        ASSERT_TRUE(xray->GetAttribute(QStringLiteral("Hidden")).isEmpty()) << "a reference names no hidden state";
        form->resize(1400, 800);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override
    {
        data = nullptr;
        FormHome::TearDown();
    }
    // A user's picture with no mark of its own in the folder of a hidden album (as an imported
    // presentation writes it), in the picture group: the album decides.
    TXMLElement *HiddenAlbumPicture()
    {
        const QString folder = run + QStringLiteral("/mine");
        EXPECT_TRUE(testsupport::writeFile(folder + QStringLiteral("/scan.png"), testsupport::pngBytes(QColor(220, 40, 40), 64, 48)));
        auto *album = data->AlbumsXML->AddElement(std::make_unique<TXMLElement>(QStringLiteral("ALBUM")));
        album->SetAttribute(QStringLiteral("FOLDER"), folder);
        album->SetAttribute(QStringLiteral("Hidden"), QStringLiteral("Y"));
        auto *scan = group->AddElement(std::make_unique<TXMLElement>(QStringLiteral("Image")));
        scan->SetAttribute(QStringLiteral("DISPLAYNAME"), QStringLiteral("Scan (private)"));
        scan->SetAttribute(QStringLiteral("SHORTDISPLAYNAME"), QStringLiteral("Scan"));
        scan->SetAttribute(QStringLiteral("FILENAME"), folder + QStringLiteral("/scan.png"));
        return scan;
    }
    // The tile of an item in the picture pane.
    QWidget *TileOf(const TXMLElement *item) const
    {
        for (TDragPanel *row : PaneRows(form->Library().sbPictures))
            for (QWidget *w : row->ControlList())
                if (w != row->InfoArea() && ControlElement(w) == item)
                    return w;
        return nullptr;
    }
    // What a picture shows once its thumbnail came from the worker (the loading picture before).
    QImage Loaded(TTilePicture *picture) const
    {
        TImageCache *cache = form->Folders().ImageCache();
        EXPECT_TRUE(cache);
        if (cache)
            WaitUntil([&] {
                cache->StopWaiting();
                return !picture->Image().isNull() && picture->Image() != cache->LoadingImage();
            }, 30000);
        return picture->Image();
    }

    QString run;
    TUserData *data = nullptr;
    TXMLElement *group = nullptr, *sky = nullptr, *xray = nullptr;
};

TEST_F(HiddenPictures, ItsTileShowsNeitherItsNameNorItsThumbnail)
{
    TXMLElement *scan = HiddenAlbumPicture();
    form->Actions().Execute(QStringLiteral("aViewPictures"));
    ASSERT_TRUE(WaitUntil([&] { return TileOf(xray) && TileOf(sky) && TileOf(scan); }, 30000));
    struct Case {
        const TXMLElement *item;
        QString title, hint;
        bool hidden;
    } cases[] = {{sky, QStringLiteral("Sky"), QString(), false},
                 {xray, QStringLiteral(" "), QStringLiteral("Hidden Image"), true},
                 {scan, QStringLiteral(" "), QStringLiteral("Hidden Image"), true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(&c - cases);
        QWidget *tile = TileOf(c.item);
        auto *title = SubControl<QLabel>(tile, QStringLiteral("lDropTitle"));
        auto *picture = SubControl<TTilePicture>(tile, QStringLiteral("iDrop"));
        ASSERT_TRUE(title && picture);
        EXPECT_EQ(title->text().toStdString(), c.title.toStdString());
        if (c.hidden) {
            EXPECT_EQ(picture->toolTip().toStdString(), c.hint.toStdString());
        }
        const QColor shown = Centre(Loaded(picture));
        EXPECT_EQ(Greyish(shown), c.hidden) << shown.name().toStdString();
        EXPECT_FALSE(Reddish(shown)) << shown.name().toStdString();
    }
}

TEST_F(HiddenPictures, TheMainScreenAndTitleShowItMasked)
{
    TXMLElement *scan = HiddenAlbumPicture();
    struct Case {
        TXMLElement *item;
        QString title;
        bool hidden;
    } cases[] = {{sky, QStringLiteral("Blue sky"), false}, {xray, QStringLiteral("Hidden Image"), true},
                 {scan, QStringLiteral("Hidden Image"), true}};
    // The title names the item while the main screen shows it, as after a click on its tile.
    form->AdjustMainArea(form->Frame().aViewNone);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        form->SetMovie(c.item, false, true, false);
        EXPECT_EQ(form->Frame().lTitle->text().toStdString(), c.title.toStdString());
        const QColor shown = Centre(form->Show().iMain()->Picture());
        EXPECT_EQ(Greyish(shown), c.hidden) << shown.name().toStdString();
        EXPECT_FALSE(Reddish(shown)) << shown.name().toStdString();
    }
}

TEST_F(HiddenPictures, TheInformationPaneShowsNoPageOfIt)
{
    form->Actions().Execute(QStringLiteral("aViewNone"));
    QAction *info = form->Actions()["aViewInfo"];
    info->setChecked(true);
    form->Actions().RunHandler(info);
    TInfoPanes &panes = form->InfoPanes();
    ASSERT_TRUE(WaitUntil([&] { return panes.bpInfo->isVisible(); }, 30000));
    // This catalogue lies loose in the Run folder, not in a content set: its pages are read from
    // the disk, and only the folder check stays.
    panes.Steps.IsInsideBase = {};
    ASSERT_TRUE(panes.wbInfo);
    panes.wbInfo->LoadPage = [](const QString &url, QString &page) {
        QFile f(QString(url).replace(u'\\', u'/'));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        page = QString::fromUtf8(f.readAll());
        return true;
    };
    const auto *view = qobject_cast<QTextBrowser *>(panes.wbInfo->Widget());
    ASSERT_TRUE(view);
    // The blue sky's page first, so that the hidden picture has a page to replace.
    struct Case {
        TXMLElement *item;
        const char *page;
    } cases[] = {{sky, "Info\\sky.html"}, {xray, "about:blank"}, {sky, "Info\\sky.html"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        form->SetMovie(c.item, false, true, false);
        EXPECT_TRUE(WaitUntil([&] { return panes.wbInfo->LocationURL().endsWith(QLatin1String(c.page)); }, 30000))
            << panes.wbInfo->LocationURL().toStdString();
        EXPECT_FALSE(view->toPlainText().contains(QStringLiteral("xray"))) << view->toPlainText().toStdString();
        EXPECT_EQ(view->toPlainText().contains(QStringLiteral("sky")), c.item == sky) << view->toPlainText().toStdString();
    }
}

// The notes window as the record fills it.
struct NotesShown : ISessionNotesWindow {
    QString provided, defaultTitle;
    bool Visible() const override { return true; }
    void AcceptPending() override {}
    void SetElement(TXMLElement *, const QString &p, const QString &, const QString &d, const QString &) override
    {
        provided = p;
        defaultTitle = d;
    }
    TXMLElement *Element() const override { return nullptr; }
    void Show() override {}
    void ReShow() override {}
    int ShowModal() override { return 0; }
    QString EditedNotes() const override { return QString(); }
    QString EditedTitle() const override { return QString(); }
    QString DefaultTitle() const override { return defaultTitle; }
    bool Changed() const override { return false; }
};

TEST_F(HiddenPictures, TheNotesWindowShowsItMasked)
{
    NotesShown *window = nullptr;
    TSessionRecord &record = form->SessionRecord();
    record.Host.NewNotesWindow = [&](bool) {
        auto made = std::make_unique<NotesShown>();
        window = made.get();
        return std::unique_ptr<ISessionNotesWindow>(std::move(made));
    };
    record.EditSessionNotes(sky, false);
    ASSERT_TRUE(window);
    // The open window follows the item shown; and the hidden picture's entry opened from the log.
    struct Case {
        const char *what;
        std::function<void()> show;
        QString title, provided;
    } cases[] = {
        {"shown", [&] { form->SetMovie(xray, false, true, false); }, QStringLiteral("Hidden Image"), QString()},
        {"back", [&] { form->SetMovie(sky, false, true, false); }, QStringLiteral("Blue sky"), QStringLiteral("Sky notes")},
        {"entry",
         [&] {
             TXMLElement *entry = data->SessionRecordXML->Element(0);
             ASSERT_EQ(entry->GetAttribute(QStringLiteral("FILENAME")), QStringLiteral("A hidden image was shown"));
             record.EditSessionNotes(entry, false);
         },
         QStringLiteral("Hidden Image"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.show();
        EXPECT_EQ(window->defaultTitle.toStdString(), c.title.toStdString());
        EXPECT_EQ(window->provided.contains(QStringLiteral("Sky notes")), !c.provided.isEmpty()) << window->provided.toStdString();
        EXPECT_FALSE(window->provided.contains(QStringLiteral("Private notes"))) << window->provided.toStdString();
    }
}

TEST_F(HiddenPictures, TheSessionLogPreviewAndReportShowItMasked)
{
    TXMLElement *record = data->SessionRecordXML;
    form->SetMovie(sky, false, true, false);
    form->SetMovie(xray, false, true, false);
    // Shown again (the main screen coming back redisplays it): logged once all the same.
    form->SetMovie(xray, false, true, false);
    ASSERT_EQ(record->ElementCount(), 2);
    TXMLElement *entry = record->Element(1);
    EXPECT_EQ(entry->GetAttribute(QStringLiteral("FILENAME")), QStringLiteral("A hidden image was shown"));
    EXPECT_EQ(entry->GetAttribute(QStringLiteral("DISPLAYNAME")), QStringLiteral("Hidden Image"));
    EXPECT_EQ(entry->GetAttribute(QStringLiteral("EXCLUDEFROMREPORT")), QStringLiteral("Y"));
    EXPECT_TRUE(entry->GetAttribute(QStringLiteral("UNHIDDEN")).contains(QStringLiteral("Name=xray")));
    // Included in the report by the user; and an entry an earlier version left unmasked.
    entry->clearAttribute(QStringLiteral("EXCLUDEFROMREPORT"));
    TXMLElement *old = record->AddElement(xray->Clone());
    old->SetAttribute(QStringLiteral("TIMESTAMP"), entry->GetAttribute(QStringLiteral("TIMESTAMP")));
    const QStringList names{QStringLiteral("Blue sky"), QStringLiteral("Hidden Image"), QStringLiteral("Hidden Image")};

    form->Actions().Execute(QStringLiteral("aSessionLog"));
    ASSERT_TRUE(WaitUntil([&] { return form->SessionLog().sessionData.size() == 4; }, 30000));
    QStringList logged;
    for (size_t i = 1; i < 4; ++i)
        logged << form->SessionLog().sessionData[i]->cells[2];
    EXPECT_EQ(logged.join(u'|').toStdString(), names.join(u'|').toStdString());

    form->Actions().Execute(QStringLiteral("aSessionPreview"));
    ASSERT_TRUE(WaitUntil([&] { return form->Frame().bpSessionPreview->isVisible(); }, 30000));
    form->SessionPreview().RefreshSessionPreviewNow(old, false);
    const QList<QWidget *> tiles = form->SessionPreview().Tiles();
    ASSERT_EQ(tiles.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(SubControl<QLabel>(tiles[i], QStringLiteral("lSessionNoteName"))->text().toStdString(), names[i].toStdString());
        const QColor shown = Centre(Loaded(SubControl<TTilePicture>(tiles[i], QStringLiteral("iSessionNote"))));
        EXPECT_EQ(Greyish(shown), i > 0) << shown.name().toStdString();
        const QString notes = SubControl<QTextEdit>(tiles[i], QStringLiteral("reDefaultNotes"))->toPlainText();
        EXPECT_EQ(notes.contains(QStringLiteral("Sky notes")), i == 0) << notes.toStdString();
        EXPECT_FALSE(notes.contains(QStringLiteral("Private notes"))) << notes.toStdString();
    }

    // The rows the report prints: names and pictures through the lookups the report is handed.
    TSessionReportTrees trees;
    form->SessionRecord().Host.ReportForm = [&](TSessionReportRequest &request) {
        TSessionReportSource source;
        source.session = request.session;
        source.markers = FindSessionMarkers(request.session);
        source.LookupFunction = request.LookupFunction;
        source.LookupNotes = request.LookupNotes;
        source.LookupImage = request.LookupImage;
        source.ReadFile = [](const QString &file, QByteArray &bytes) {
            // Stored names keep their "\" separators.
            QFile f(QString(file).replace(u'\\', u'/'));
            if (!f.open(QIODevice::ReadOnly))
                return false;
            bytes = f.readAll();
            return true;
        };
        trees = BuildSessionReportData(source);
    };
    form->SessionRecord().aSessionReportExecute();
    ASSERT_TRUE(trees.rows);
    const TXMLElement *rows = trees.rows->FirstElement(QStringLiteral("DATA"));
    ASSERT_EQ(rows->ElementCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TXMLElement *row = rows->Element(i);
        EXPECT_EQ(row->GetAttribute(QStringLiteral("ITEMNAME")).toStdString(), names[i].toStdString());
        EXPECT_FALSE(row->GetAttribute(QStringLiteral("IMAGEFILE")).contains(QStringLiteral("xray")));
        const QString notes = row->GetAttribute(QStringLiteral("NOTES"));
        EXPECT_EQ(notes.contains(QStringLiteral("Sky notes")), i == 0) << notes.toStdString();
        EXPECT_FALSE(notes.contains(QStringLiteral("Private notes"))) << notes.toStdString();
        const QColor printed = Centre(QImage::fromData(trees.rowBlobs->Get(row, QStringLiteral("IMAGE"))));
        EXPECT_EQ(Greyish(printed), i > 0) << printed.name().toStdString();
    }
}

TEST_F(HiddenPictures, ItsFileIsHiddenWhateverElementShowsIt)
{
    // The user's album of the catalogue's own picture folder, not hidden, and a copy of the
    // hidden picture's file in it (another file: not hidden).
    ASSERT_TRUE(QFile::copy(run + QStringLiteral("/xray.png"), run + QStringLiteral("/copy.png")));
    const QString linked = QFileInfo(run).absolutePath() + QStringLiteral("/linked");
    ASSERT_TRUE(QFile::link(run, linked));
    auto *album = data->AlbumsXML->AddElement(std::make_unique<TXMLElement>(QStringLiteral("ALBUM")));
    album->SetAttribute(QStringLiteral("FOLDER"), run);
    form->Library().RefreshPictures(true, false);
    const auto picture = [&](const QString &file) -> TXMLElement * {
        for (TXMLElement *e : album->Elements())
            if (e->GetAttribute(QStringLiteral("DISPLAYNAME")) == file)
                return e;
        return nullptr;
    };
    TXMLElement *albumXray = picture(QStringLiteral("xray.png")), *albumSky = picture(QStringLiteral("sky.png")),
                *albumCopy = picture(QStringLiteral("copy.png"));
    ASSERT_TRUE(albumXray && albumSky && albumCopy) << album->AsString().toStdString();
    // A presentation of the user's holding the album's picture as a drag puts it there, but named
    // through the linked folder with "\" separators; and a session entry an earlier version stored.
    TXMLElement *mine = data->SequencesXML->NewElement(QStringLiteral("SEQUENCE"));
    mine->SetAttribute(QStringLiteral("Name"), QStringLiteral("Mine"));
    TXMLElement *entry = mine->AddElement(albumXray->Clone());
    entry->SetAttribute(QStringLiteral("FILENAME"), QString(linked).replace(u'/', u'\\') + QStringLiteral("\\xray.png"));
    TXMLElement *stored = data->SessionRecordXML->AddElement(albumXray->Clone());
    stored->SetAttribute(QStringLiteral("TIMESTAMP"), QStringLiteral("1"));

    struct Case {
        const char *what;
        TXMLElement *item;
        bool hidden;
    } cases[] = {{"album picture", albumXray, true}, {"presentation entry", entry, true}, {"session entry", stored, true},
                 {"album's other picture", albumSky, false}, {"copy of the file", albumCopy, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(form->PictureHidden(c.item), c.hidden);
        EXPECT_EQ(form->Show().ShownName(c.item) == QStringLiteral("Hidden Image"), c.hidden);
    }

    // The album's tile of it, in the album's row.
    form->Actions().Execute(QStringLiteral("aViewPictures"));
    ASSERT_TRUE(WaitUntil([&] { return TileOf(albumXray) && TileOf(albumSky); }, 30000));
    auto *title = SubControl<QLabel>(TileOf(albumXray), QStringLiteral("lDropTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text().toStdString(), " ");
    const QColor tile = Centre(Loaded(SubControl<TTilePicture>(TileOf(albumXray), QStringLiteral("iDrop"))));
    EXPECT_TRUE(Greyish(tile) && !Reddish(tile)) << tile.name().toStdString();
    // Found by a search of the album's pictures: the hit's tile is masked too.
    data->AlbumsXML->SetAttribute(QStringLiteral("SEARCH"), QStringLiteral("%SHORTDISPLAYNAME%"));
    TSearch &search = form->SearchArea();
    const auto change = search.bsSearch()->OnChange;
    search.bsSearch()->OnChange = nullptr;
    search.bsSearch()->SetSearchText(QStringLiteral("xray"));
    search.bsSearch()->OnChange = change;
    const int completions = search.Completions;
    search.bsSearchSearch(nullptr);
    ASSERT_TRUE(WaitUntil([&] { return search.Completions > completions; }, 30000));
    const TXMLElement *results = form->Library().Search.searchResults.get();
    ASSERT_TRUE(results && results->ElementCount() > 0);
    EXPECT_TRUE(std::find(results->Elements().begin(), results->Elements().end(), albumXray) != results->Elements().end());
    QCoreApplication::processEvents();
    form->Library().RefreshPictures(true, true);
    const auto shown = [&](const TXMLElement *e) { return TileOf(e) && TileOf(e)->isVisibleTo(form.get()); };
    ASSERT_TRUE(shown(albumXray));
    EXPECT_FALSE(shown(albumSky)) << "only the hits show";
    title = SubControl<QLabel>(TileOf(albumXray), QStringLiteral("lDropTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text().toStdString(), " ");
    const QColor hit = Centre(Loaded(SubControl<TTilePicture>(TileOf(albumXray), QStringLiteral("iDrop"))));
    EXPECT_TRUE(Greyish(hit) && !Reddish(hit)) << hit.name().toStdString();

    // Shown: the main screen, the title and the entry it makes are masked.
    const int before = data->SessionRecordXML->ElementCount();
    form->AdjustMainArea(form->Frame().aViewNone);
    for (TXMLElement *item : {albumXray, entry}) {
        form->SetMovie(item, false, true, false);
        EXPECT_EQ(form->Frame().lTitle->text().toStdString(), "Hidden Image");
        const QColor shown = Centre(form->Show().iMain()->Picture());
        EXPECT_TRUE(Greyish(shown) && !Reddish(shown)) << shown.name().toStdString();
    }
    ASSERT_EQ(data->SessionRecordXML->ElementCount(), before + 1) << "the same file shown twice in a row";
    TXMLElement *recorded = data->SessionRecordXML->Element(before);
    EXPECT_EQ(recorded->GetAttribute(QStringLiteral("FILENAME")), QStringLiteral("A hidden image was shown"));
    EXPECT_EQ(recorded->GetAttribute(QStringLiteral("EXCLUDEFROMREPORT")), QStringLiteral("Y"));

    // Hiding and showing the album again: the album no longer hides it, the catalogue still does.
    form->Albums().SetImageHidden(true, run);
    form->Albums().SetImageHidden(false, run);
    for (const TXMLElement *e : {recorded, stored})
        EXPECT_EQ(e->GetAttribute(QStringLiteral("FILENAME")), QStringLiteral("A hidden image was shown"));
    EXPECT_TRUE(form->PictureHidden(albumXray));
    EXPECT_FALSE(form->PictureHidden(albumSky));
}

} // namespace

TEST_F(HiddenPictures, AFolderNeverShowsAHiddenPictureAsItsFace)
{
    // An album's face is the first picture of its folder: never the file the catalogue hides
    // (here the first by name, through a link), nor a picture of the album's own that the user hid.
    const QString mine = run + QStringLiteral("/mine"), linked = run + QStringLiteral("/linking");
    ASSERT_TRUE(testsupport::writeFile(mine + QStringLiteral("/a.png"), testsupport::pngBytes(QColor(220, 40, 40), 64, 48)));
    ASSERT_TRUE(testsupport::writeFile(mine + QStringLiteral("/b.png"), testsupport::pngBytes(QColor(70, 130, 220), 64, 48)));
    ASSERT_TRUE(QDir().mkpath(linked));
    ASSERT_TRUE(QFile::link(run + QStringLiteral("/xray.png"), linked + QStringLiteral("/0.png")));
    ASSERT_TRUE(QFile::copy(run + QStringLiteral("/sky.png"), linked + QStringLiteral("/1.png")));
    auto *catalogueFolder = data->AlbumsXML->AddElement(std::make_unique<TXMLElement>(QStringLiteral("ALBUM")));
    catalogueFolder->SetAttribute(QStringLiteral("FOLDER"), linked);
    auto *own = data->AlbumsXML->AddElement(std::make_unique<TXMLElement>(QStringLiteral("ALBUM")));
    own->SetAttribute(QStringLiteral("FOLDER"), mine);
    form->Library().RefreshPictures(true, false);
    TXMLElement *ownA = nullptr;
    for (TXMLElement *e : own->Elements())
        if (e->GetAttribute(QStringLiteral("DISPLAYNAME")) == QStringLiteral("a.png"))
            ownA = e;
    ASSERT_TRUE(ownA) << own->AsString().toStdString();
    ownA->SetAttribute(QStringLiteral("Hidden"), QStringLiteral("Y"));

    TAlbums &albums = form->Albums();
    albums.RefreshAlbums();
    const auto face = [&](const TXMLElement *album) {
        for (QWidget *tile : albums.fpAlbums->ControlList())
            if (ControlElement(tile) == album)
                if (auto *preview = SubControl<TTilePicture>(tile, QStringLiteral("iFolderPreview")))
                    return Centre(preview->Image());
        return QColor();
    };
    const QColor catalogueFace = face(catalogueFolder), ownFace = face(own);
    ASSERT_TRUE(catalogueFace.isValid() && ownFace.isValid());
    for (const QColor &c : {catalogueFace, ownFace}) {
        EXPECT_FALSE(Reddish(c)) << c.name().toStdString();
        EXPECT_GT(c.blue(), c.red() + 80) << "the next picture, blue: " << c.name().toStdString();
    }
}
