// The real program on the demo content, driven as a user does (xdotool under Xvfb): a tile of each
// kind (animation, picture, album picture, hidden picture) clicked on each library page puts that
// item's own pixels on the main screen, never the previous item's; and the demo's hidden picture
// ("X-ray") shows masked on its tile, on the main screen and in the session preview, and the
// session report saved as PDF and as HTML holds neither its picture nor its name; so does its file
// shown through the demo album of the catalogue's picture folder (also in the title and the log).
// Screenshots: build-test/shots/show_e2e_*.png.
#include <functional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "GenericFileSystem.h"
#include "ProgramRun.h"
#include "QFSImageFile.h"
#include "Stream.h"
#include "XML.h"

namespace {

// Where the demo's window (1024 x 700 for a new user) puts things, in window coordinates
// (build-test/shots/show_e2e_*.png show them): the main screen, where 4:3 items are drawn
// 468 x 351 in its middle, and the tiles of the library pages.
constexpr QRect kMainScreen(330, 30, 468, 624);
constexpr QPoint kUpperFirst(580, 70);       // first tile of the upper pane: an animation, or Jaw model
constexpr QPoint kTemplatesJaw(580, 175);     // "Jaw model" in the template "Opening exercise"
constexpr QPoint kGroupXRay(680, 280);        // "X-ray" in the picture group (pictures page)
constexpr QPoint kStartedMovie(580, 400);     // "Good opening" in "Getting started" (the user's pane)
constexpr QPoint kStartedPicture(680, 400);   // "Skull" in "Getting started"
constexpr QPoint kMineSecond(680, 505);       // second tile of "My first presentation"
constexpr QPoint kMineThird(580, 610);        // third tile of "My first presentation"
constexpr QPoint kMineExport(359, 552);       // the export button ("E") of "My first presentation"
constexpr QPoint kFeatureSet(449, 120);       // the feature set "Opening and closing"
constexpr QPoint kLogXRayInclude(740, 138);   // the X-ray row's "Include in report" box, help hidden
// The thumbnails of "Jaw model" and "X-ray" on the pictures page.
constexpr QRect kJawThumb(540, 38, 80, 60);
constexpr QRect kXRayThumb(640, 252, 80, 60);
// The picture of the second item's tile in the session preview, help hidden.
constexpr QRect kPreviewSecond(10, 281, 98, 72);
// The picture page's upper pane: a point beside its tiles for the wheel, the part that shows its
// rows and, turned to its end, the demo album's X-ray tile (its thumbnail).
constexpr QPoint kPaneWheel(745, 200);
constexpr QRect kPictureRows(330, 30, 450, 300);
constexpr QPoint kAlbumXRay(680, 280);
constexpr QRect kAlbumXRayThumb(640, 241, 80, 60);
// The name in the title bar.
constexpr QRect kTitle(90, 2, 470, 26);
// The session log, help shown: the third row's type, event and include cells, the rows' height
// and the include boxes' column.
constexpr QRect kLogThirdRow(500, 129, 280, 19);
constexpr int kLogRowHeight = 24;
constexpr int kLogIncludeX = 713;

// A picture reduced to few pixels, for comparing what the screen shows with a reference.
QImage Small(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGB32).scaled(64, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The mean difference of two pictures per channel (0 equal, 255 opposite), at the size of Small.
double Difference(const QImage &a, const QImage &b)
{
    const QImage x = Small(a), y = Small(b);
    double sum = 0;
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * x.width() * x.height());
}

// The window as the X server shows it (the player's pixels included).
QImage WindowShot(const QString &window, const QString &file)
{
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), window, file});
    return QImage(file);
}

// The part of the main screen where a 4:3 item is drawn.
QRect DrawnItem()
{
    const int h = kMainScreen.width() * 3 / 4;
    return QRect(kMainScreen.left(), kMainScreen.top() + (kMainScreen.height() - h) / 2, kMainScreen.width(), h);
}

// The text of a cell: its dark pixels black, the rest white (rows differ in colour). The same text
// on two rows' colours differs by its anti-aliased edges: about a seventh of its pixels, against
// more than half for another text.
QImage TextOf(const QImage &cell)
{
    QImage text(cell.size(), QImage::Format_RGB32);
    for (int y = 0; y < cell.height(); ++y)
        for (int x = 0; x < cell.width(); ++x) {
            const QRgb p = cell.pixel(x, y);
            text.setPixel(x, y, std::max({qRed(p), qGreen(p), qBlue(p)}) < 40 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        }
    return text;
}

// How many pixels of a TextOf picture are text.
int Inked(const QImage &text)
{
    int n = 0;
    for (int y = 0; y < text.height(); ++y)
        for (int x = 0; x < text.width(); ++x)
            n += text.pixel(x, y) == qRgb(0, 0, 0);
    return n;
}

class ShowPicturesEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ProgramRun::CanDrive())
            GTEST_SKIP() << "the clicks go through an X server and xdotool";
        ASSERT_TRUE(run.IsValid());
        shots = testsupport::buildDir() + QStringLiteral("/shots");
        QDir().mkpath(shots);
        const QString pictures = run.Run() + QStringLiteral("/Pictures/");
        for (const char *name : {"JawModelFront.jpg", "SkullSide.png", "TeethTop.png", "XRayPrivate.png"}) {
            refs[QString::fromLatin1(name)] = QImage(pictures + QLatin1String(name));
            ASSERT_FALSE(refs[QString::fromLatin1(name)].isNull()) << name;
        }
        // The picture and thumbnail shown for a hidden one, and the real thumbnails, from the container.
        TQuilFileSystem container(run.Run() + QStringLiteral("/PlendoDemo.qcf"), true);
        for (const char *name : {"Hidden.jpg", "XRayPrivate.jpg", "JawModelFront.jpg"}) {
            std::unique_ptr<TStream> s = container.openStream(QStringLiteral("Thumbs\\") + QLatin1String(name), oaCreateNever);
            ASSERT_TRUE(s) << name;
            QByteArray bytes(qsizetype(s->Size()), Qt::Uninitialized);
            bytes.resize(qsizetype(s->Read(bytes.data(), bytes.size())));
            thumbs[QString::fromLatin1(name)] = QImage::fromData(bytes);
            ASSERT_FALSE(thumbs[QString::fromLatin1(name)].isNull()) << name;
        }
        // The main screen shows the hidden picture's stand-in as it is.
        refs[QStringLiteral("Hidden.jpg")] = thumbs[QStringLiteral("Hidden.jpg")];
        // The first picture of the start's movie, as the ffmpeg tool decodes it.
        const QString frame = run.Path(QStringLiteral("goodopen.png"));
        ASSERT_EQ(testsupport::runProgram(QStringLiteral("ffmpeg"),
                                          {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                           QStringLiteral("-y"), QStringLiteral("-i"),
                                           run.Run() + QStringLiteral("/Movies/GoodOpenNoMusclesSide.mp4"),
                                           QStringLiteral("-frames:v"), QStringLiteral("1"), frame}),
                  0);
        refs[QStringLiteral("GoodOpen")] = QImage(frame);
        ASSERT_FALSE(refs[QStringLiteral("GoodOpen")].isNull());
    }
    void TearDown() override
    {
        if (run.process && run.process->state() == QProcess::Running) {
            run.process->terminate();
            run.process->waitForFinished(60000);
        }
    }

    // A first run makes the user's data, seed changes it and a second run starts on it.
    void StartWithUserData(const std::function<void(const ProgramRun &)> &seed)
    {
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
        run.process->terminate();
        ASSERT_TRUE(run.process->waitForFinished(60000));
        ASSERT_NO_FATAL_FAILURE(seed(run));
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    }

    // Turns to a library page with its key and waits until it is laid out; the templates come
    // through their feature set when the set's page comes first.
    // Starts recording the session "Private" at the start, reports saved into `reports`; returns
    // once the start's movie is open and the focus is off the search box.
    void StartRecording(const QString &reports)
    {
        QDir().mkpath(reports);
        ASSERT_TRUE(run.Start({QStringLiteral("--RECORD=Private"), QStringLiteral("--REPORTFOLDER=") + reports}));
        ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
        ASSERT_TRUE(run.WaitLog(QStringLiteral("OpenMovie: "))) << run.Log().toStdString();
        run.FocusOffSearch();
    }

    // Ends the program in order and reads its record: one entry of the picture whose UNHIDDEN text
    // names `unhidden`, masked (with `onlyThere`, no other attribute names the X-ray).
    void ExpectOneMaskedEntry(const QString &unhidden, bool onlyThere)
    {
        run.process->terminate();
        ASSERT_TRUE(run.process->waitForFinished(60000));
        TXML doc;
        ASSERT_NO_THROW(doc.XMLFromFile(run.UserFile()));
        const QString saved = doc.XMLAsString();
        const TXMLElement *record = doc.Element(0)->FirstElement(QStringLiteral("RECORDING"));
        ASSERT_TRUE(record) << saved.toStdString();
        int entries = 0;
        for (const TXMLElement *e : record->Elements()) {
            if (e->Name() != QStringLiteral("Image") || !e->GetAttribute(QStringLiteral("UNHIDDEN")).contains(unhidden))
                continue;
            ++entries;
            EXPECT_EQ(e->GetAttribute(QStringLiteral("FILENAME")).toStdString(), "A hidden image was shown");
            EXPECT_EQ(e->GetAttribute(QStringLiteral("DISPLAYNAME")).toStdString(), "Hidden Image");
            if (onlyThere)
                for (const QString &attribute : e->Attributes())
                    if (!attribute.startsWith(QStringLiteral("UNHIDDEN=")))
                        EXPECT_FALSE(attribute.contains(QStringLiteral("XRay"), Qt::CaseInsensitive)) << attribute.toStdString();
        }
        EXPECT_EQ(entries, 1) << saved.toStdString();
    }

    void ToPage(const QString &key, const QString &page)
    {
        qsizetype from = run.Log().size();
        run.Key(key);
        ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea End"), from)) << run.Log().mid(from).toStdString();
        if (run.Log().mid(from).contains(QStringLiteral("AdjustMainArea Go: ") + page))
            return;
        ASSERT_EQ(page, QStringLiteral("Presentation Templates")) << run.Log().mid(from).toStdString();
        from = run.Log().size();
        run.Click(kFeatureSet.x(), kFeatureSet.y());
        ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea Go: ") + page, from)) << run.Log().mid(from).toStdString();
        const qsizetype go = run.Log().indexOf(QStringLiteral("AdjustMainArea Go: ") + page, from);
        ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea End"), go)) << run.Log().mid(from).toStdString();
    }

    // Clicks a tile, checks that it was the item named, and waits for the main screen.
    void ClickTile(QPoint tile, const QString &item)
    {
        const qsizetype from = run.Log().size();
        run.Click(tile.x(), tile.y());
        const bool clicked = run.WaitLog(QStringLiteral("iDropClick: "), from);
        const QString line = run.Log().mid(from).section(QStringLiteral("iDropClick: "), 1).section(QStringLiteral("\r\n"), 0, 0);
        if (!clicked || !line.contains(item))
            ProgramRun::Shot(QStringLiteral("show_e2e_missed.png"));
        ASSERT_TRUE(clicked) << "no tile at " << tile.x() << "," << tile.y() << " (show_e2e_missed.png)";
        ASSERT_TRUE(line.contains(item)) << line.toStdString() << " at " << tile.x() << "," << tile.y();
        ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea Go: Movies"), from)) << run.Log().mid(from).toStdString();
        const qsizetype go = run.Log().indexOf(QStringLiteral("AdjustMainArea Go: Movies"), from);
        ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea End"), go)) << run.Log().mid(from).toStdString();
    }

    // Waits until the main screen shows the expected item: close to its own picture and closer to
    // it than to the item shown before.
    void ExpectMainScreen(const QString &expected, const QString &before, const QString &what)
    {
        const QString file = run.Path(QStringLiteral("main.png"));
        double own = 255, other = 0;
        QImage drawn;
        const bool shows = WaitUntil([&] {
            drawn = WindowShot(run.Window(), file).copy(DrawnItem());
            own = Difference(drawn, refs[expected]);
            other = Difference(drawn, refs[before]);
            return own < kMatch && own < other;
        }, 30000);
        if (!shows) {
            const QString shot = QStringLiteral("show_e2e_") + QString(what).replace(QRegularExpression(QStringLiteral("\\W+")), QStringLiteral("_")) + QStringLiteral(".png");
            QFile::remove(shots + u'/' + shot);
            QFile::copy(file, shots + u'/' + shot);
            ADD_FAILURE() << what.toStdString() << ": the main screen differs by " << own << " from " << expected.toStdString()
                          << " and by " << other << " from " << before.toStdString() << " (" << shot.toStdString() << ")";
        }
    }

    // Saves the session's report (PDF or HTML by the name): its pictures are Jaw model's and,
    // with hidden, the picture shown in the hidden one's place, never the hidden picture; its text
    // names the hidden picture only as such.
    void CheckReport(const QString &file, bool hidden)
    {
        SCOPED_TRACE(file.toStdString());
        ASSERT_NO_FATAL_FAILURE(SaveReportThroughItsWindow(run, file));
        QList<QImage> pictures;
        QString text;
        if (file.endsWith(QLatin1String(".pdf"))) {
            const QString folder = file + QStringLiteral(".images");
            QDir().mkpath(folder);
            ASSERT_EQ(testsupport::runProgram(QStringLiteral("pdfimages"), {QStringLiteral("-png"), file, folder + QStringLiteral("/i")}), 0);
            for (const QString &f : QDir(folder).entryList({QStringLiteral("i-*.png")}, QDir::Files, QDir::Name))
                pictures << QImage(folder + u'/' + f);
            ASSERT_EQ(testsupport::runProgram(QStringLiteral("pdftotext"), {file, QStringLiteral("-")}, &text), 0);
        } else {
            text = QString::fromUtf8(testsupport::readFile(file));
            static const QRegularExpression embedded(QStringLiteral("src=\"data:image/[a-z]+;base64,([^\"]+)\""));
            for (auto it = embedded.globalMatch(text); it.hasNext();)
                pictures << QImage::fromData(QByteArray::fromBase64(it.next().captured(1).toLatin1()));
        }
        int jaw = 0, inPlace = 0;
        for (const QImage &p : pictures) {
            EXPECT_GT(Difference(p, refs[QStringLiteral("XRayPrivate.png")]), kMatch) << "the hidden picture is printed";
            jaw += Difference(p, refs[QStringLiteral("JawModelFront.jpg")]) < kMatch;
            inPlace += Difference(p, thumbs[QStringLiteral("Hidden.jpg")]) < kMatch;
        }
        EXPECT_EQ(jaw, 1) << "Jaw model's picture";
        EXPECT_EQ(inPlace, hidden ? 1 : 0) << "the picture shown in the hidden one's place";
        EXPECT_EQ(text.contains(QStringLiteral("Hidden Image")), hidden);
        EXPECT_FALSE(text.contains(QStringLiteral("X-ray"), Qt::CaseInsensitive));
        // The file's name either (the embedded pictures' letters left out: they could spell it).
        EXPECT_FALSE(QString(text).remove(QRegularExpression(QStringLiteral("base64,[^\"]+"))).contains(QStringLiteral("XRay"), Qt::CaseInsensitive));
    }

    // What a drawn item may differ by from its own picture (scaling, colour conversion, the
    // frame counter of a movie), against 60 and more between different demo items.
    static constexpr double kMatch = 25;

    ProgramRun run;
    QString shots;
    QMap<QString, QImage> refs, thumbs;
};

// The user's first presentation made to hold the demo's hidden picture and a picture of the demo
// album, as dragging them there would: the user's pane below every library page then shows each kind.
void PresentationOfEveryKind(const ProgramRun &run)
{
    TXML doc;
    ASSERT_NO_THROW(doc.XMLFromFile(run.UserFile()));
    TXMLElement *root = doc.Element(0);
    TXMLElement *mine = nullptr;
    for (TXMLElement *s = root->FirstElement(QStringLiteral("SEQUENCES"))->FirstElement(QStringLiteral("SEQUENCE")); s;
         s = root->FirstElement(QStringLiteral("SEQUENCES"))->NextElement(s))
        if (s->GetAttribute(QStringLiteral("Name")) == QStringLiteral("MyFirstPresentation"))
            mine = s;
    ASSERT_TRUE(mine) << doc.XMLAsString().toStdString();
    while (mine->ElementCount() > 1)
        mine->DeleteElement(mine->Element(1));
    mine->NewElement(QStringLiteral("Image"))->SetAttribute(QStringLiteral("Name"), QStringLiteral("XRayPrivate"));
    TXMLElement *album = mine->NewElement(QStringLiteral("Image"));
    album->SetAttribute(QStringLiteral("SHORTDISPLAYNAME"), QStringLiteral("TeethTop"));
    album->SetAttribute(QStringLiteral("DISPLAYNAME"), QStringLiteral("TeethTop.png"));
    album->SetAttribute(QStringLiteral("FILENAME"), run.Run() + QStringLiteral("\\Pictures\\TeethTop.png"));
    QFile file(run.UserFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(doc.XMLAsString().toUtf8());
}

TEST_F(ShowPicturesEndToEnd, EveryKindOfTileFromEveryLibraryPageShowsItsOwnPixels)
{
    // The second run shows the presentation of every kind.
    ASSERT_NO_FATAL_FAILURE(StartWithUserData(PresentationOfEveryKind));
    // The start's movie is in the player (on the hidden main screen) before the first click.
    ASSERT_TRUE(run.WaitLog(QStringLiteral("OpenMovie: "))) << run.Log().toStdString();
    run.FocusOffSearch();

    const QString goodOpen = QStringLiteral("GoodOpen"), movie = QStringLiteral("GoodOpenNoMusclesSide");
    const QString hidden = QStringLiteral("Hidden.jpg");
    struct Step {
        const char *key, *page;
        QPoint tile;
        QString item, picture, kind;
    } steps[] = {
        // The first click replaces the start's movie, which the player holds unseen.
        {"ctrl+a", "Animations", kStartedPicture, QStringLiteral("SkullSide"), QStringLiteral("SkullSide.png"), QStringLiteral("picture")},
        {"ctrl+a", "Animations", kUpperFirst, movie, goodOpen, QStringLiteral("animation")},
        {"ctrl+a", "Animations", kMineSecond, QStringLiteral("XRayPrivate"), hidden, QStringLiteral("hidden picture")},
        {"ctrl+a", "Animations", kStartedMovie, movie, goodOpen, QStringLiteral("animation")},
        {"ctrl+a", "Animations", kMineThird, QStringLiteral("TeethTop.png"), QStringLiteral("TeethTop.png"), QStringLiteral("album picture")},
        {"ctrl+i", "Pictures", kStartedMovie, movie, goodOpen, QStringLiteral("animation")},
        {"ctrl+i", "Pictures", kUpperFirst, QStringLiteral("JawModelFront"), QStringLiteral("JawModelFront.jpg"), QStringLiteral("picture")},
        {"ctrl+i", "Pictures", kStartedMovie, movie, goodOpen, QStringLiteral("animation")},
        {"ctrl+i", "Pictures", kGroupXRay, QStringLiteral("XRayPrivate"), hidden, QStringLiteral("hidden picture")},
        {"ctrl+i", "Pictures", kStartedMovie, movie, goodOpen, QStringLiteral("animation")},
        {"ctrl+i", "Pictures", kMineThird, QStringLiteral("TeethTop.png"), QStringLiteral("TeethTop.png"), QStringLiteral("album picture")},
        {"ctrl+t", "Presentation Templates", kUpperFirst, movie, goodOpen, QStringLiteral("animation")},
        {"ctrl+t", "Presentation Templates", kTemplatesJaw, QStringLiteral("JawModelFront"), QStringLiteral("JawModelFront.jpg"), QStringLiteral("picture")},
        {"ctrl+t", "Presentation Templates", kStartedMovie, movie, goodOpen, QStringLiteral("animation")},
        {"ctrl+t", "Presentation Templates", kMineSecond, QStringLiteral("XRayPrivate"), hidden, QStringLiteral("hidden picture")},
        {"ctrl+t", "Presentation Templates", kUpperFirst, movie, goodOpen, QStringLiteral("animation")},
        {"ctrl+t", "Presentation Templates", kMineThird, QStringLiteral("TeethTop.png"), QStringLiteral("TeethTop.png"), QStringLiteral("album picture")},
    };
    QString before = goodOpen;
    for (const Step &s : steps) {
        const QString what = QString::fromLatin1(s.page) + QStringLiteral(" page, ") + s.kind + u' ' + s.item;
        SCOPED_TRACE(what.toStdString());
        ASSERT_NO_FATAL_FAILURE(ToPage(QString::fromLatin1(s.key), QString::fromLatin1(s.page)));
        ASSERT_NO_FATAL_FAILURE(ClickTile(s.tile, s.item));
        ExpectMainScreen(s.picture, before, what);
        if (s.item == QStringLiteral("XRayPrivate")) {
            EXPECT_GT(Difference(WindowShot(run.Window(), run.Path(QStringLiteral("main.png"))).copy(DrawnItem()),
                                 refs[QStringLiteral("XRayPrivate.png")]),
                      kMatch)
                << "the hidden picture itself shows";
        }
        before = s.picture;
    }
}

TEST_F(ShowPicturesEndToEnd, TheHiddenPictureNeverShowsUnmasked)
{
    const QString reports = run.Path(QStringLiteral("reports"));
    ASSERT_NO_FATAL_FAILURE(StartRecording(reports));

    // Its tile in the picture group shows the hidden thumbnail (and Jaw model its own, for contrast).
    ASSERT_NO_FATAL_FAILURE(ToPage(QStringLiteral("ctrl+i"), QStringLiteral("Pictures")));
    const QString tiles = run.Path(QStringLiteral("tiles.png"));
    QImage shot;
    const bool masked = WaitUntil([&] {
        shot = WindowShot(run.Window(), tiles);
        return Difference(shot.copy(kJawThumb), thumbs[QStringLiteral("JawModelFront.jpg")]) < kMatch &&
               Difference(shot.copy(kXRayThumb), thumbs[QStringLiteral("Hidden.jpg")]) < kMatch;
    }, 30000);
    QFile::remove(shots + QStringLiteral("/show_e2e_tiles.png"));
    QFile::copy(tiles, shots + QStringLiteral("/show_e2e_tiles.png"));
    EXPECT_TRUE(masked) << "show_e2e_tiles.png";
    EXPECT_GT(Difference(shot.copy(kXRayThumb), thumbs[QStringLiteral("XRayPrivate.jpg")]), kMatch)
        << "the real thumbnail shows (show_e2e_tiles.png)";

    // Shown in the session: Jaw model, then the X-ray, which the main screen shows masked.
    ASSERT_NO_FATAL_FAILURE(ClickTile(kUpperFirst, QStringLiteral("JawModelFront")));
    ASSERT_NO_FATAL_FAILURE(ToPage(QStringLiteral("ctrl+i"), QStringLiteral("Pictures")));
    ASSERT_NO_FATAL_FAILURE(ClickTile(kGroupXRay, QStringLiteral("XRayPrivate")));
    ExpectMainScreen(QStringLiteral("Hidden.jpg"), QStringLiteral("XRayPrivate.png"), QStringLiteral("the hidden picture shown"));

    // As recorded, its entry is left out of the report: nothing of it is printed.
    ASSERT_NO_FATAL_FAILURE(CheckReport(reports + QStringLiteral("/recorded.pdf"), false));

    // The user puts it in the report (the log's box; help hidden so that the column shows), and the
    // preview shows its tile with the hidden thumbnail.
    run.Key(QStringLiteral("F1"));
    qsizetype from = run.Log().size();
    run.Key(QStringLiteral("alt+e"));
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea End"), from)) << run.Log().mid(from).toStdString();
    ProgramRun::Shot(QStringLiteral("show_e2e_log.png"));
    run.Click(kLogXRayInclude.x(), kLogXRayInclude.y());
    from = run.Log().size();
    run.Key(QStringLiteral("ctrl+e"));
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea End"), from)) << run.Log().mid(from).toStdString();
    const QString preview = run.Path(QStringLiteral("preview.png"));
    const bool previewed = WaitUntil([&] {
        shot = WindowShot(run.Window(), preview);
        return Difference(shot.copy(kPreviewSecond), thumbs[QStringLiteral("Hidden.jpg")]) < kMatch;
    }, 30000);
    QFile::remove(shots + QStringLiteral("/show_e2e_preview.png"));
    QFile::copy(preview, shots + QStringLiteral("/show_e2e_preview.png"));
    EXPECT_TRUE(previewed) << "show_e2e_preview.png";
    EXPECT_GT(Difference(shot.copy(kPreviewSecond), thumbs[QStringLiteral("XRayPrivate.jpg")]), kMatch)
        << "the real thumbnail shows (show_e2e_preview.png)";

    // Included, it is printed as the picture shown in its place and named as such.
    ASSERT_NO_FATAL_FAILURE(CheckReport(reports + QStringLiteral("/included.pdf"), true));
    ASSERT_NO_FATAL_FAILURE(CheckReport(reports + QStringLiteral("/included.html"), true));

    // The record keeps one masked entry of it.
    ExpectOneMaskedEntry(QStringLiteral("XRayPrivate"), false);
}

// The demo album watches the catalogue's own picture folder: its tile of the hidden picture's file
// is masked as the catalogue's own is, on the tile, the main screen, the title, the session log and
// the report, and the record keeps it masked.
TEST_F(ShowPicturesEndToEnd, TheHiddenPictureInTheDemoAlbumShowsMasked)
{
    const QString reports = run.Path(QStringLiteral("reports"));
    ASSERT_NO_FATAL_FAILURE(StartRecording(reports));

    // Jaw model, then the picture group's X-ray: its title is the masked one.
    ASSERT_NO_FATAL_FAILURE(ToPage(QStringLiteral("ctrl+i"), QStringLiteral("Pictures")));
    ASSERT_NO_FATAL_FAILURE(ClickTile(kUpperFirst, QStringLiteral("JawModelFront")));
    ASSERT_NO_FATAL_FAILURE(ToPage(QStringLiteral("ctrl+i"), QStringLiteral("Pictures")));
    ASSERT_NO_FATAL_FAILURE(ClickTile(kGroupXRay, QStringLiteral("Image\\XRayPrivate")));
    ExpectMainScreen(QStringLiteral("Hidden.jpg"), QStringLiteral("XRayPrivate.png"), QStringLiteral("the group's hidden picture"));
    const QImage maskedTitle = WindowShot(run.Window(), run.Path(QStringLiteral("title.png"))).copy(kTitle);

    // The album row lies below the fold: the pane is turned to its end, where the album's last
    // tile is the X-ray's, showing the hidden thumbnail.
    ASSERT_NO_FATAL_FAILURE(ToPage(QStringLiteral("ctrl+i"), QStringLiteral("Pictures")));
    QImage shot, before;
    const bool turned = WaitUntil([&] {
        for (int i = 0; i < 5; ++i)
            ProgramRun::ClickIn(run.Window(), kPaneWheel.x(), kPaneWheel.y(), 5);
        shot = WindowShot(run.Window(), run.Path(QStringLiteral("album.png")));
        const QImage pane = shot.copy(kPictureRows);
        const bool settled = !before.isNull() && ProgramRun::Differing(pane, before) == 0;
        before = pane;
        return settled && Difference(shot.copy(kAlbumXRayThumb), thumbs[QStringLiteral("Hidden.jpg")]) < kMatch;
    }, 30000);
    QFile::remove(shots + QStringLiteral("/show_e2e_album.png"));
    QFile::copy(run.Path(QStringLiteral("album.png")), shots + QStringLiteral("/show_e2e_album.png"));
    ASSERT_TRUE(turned) << "show_e2e_album.png";
    EXPECT_GT(Difference(shot.copy(kAlbumXRayThumb), refs[QStringLiteral("XRayPrivate.png")]), kMatch)
        << "the picture itself shows on its tile (show_e2e_album.png)";

    // Shown: masked on the main screen, and titled as the group's X-ray is.
    ASSERT_NO_FATAL_FAILURE(ClickTile(kAlbumXRay, QStringLiteral("XRayPrivate.png")));
    ExpectMainScreen(QStringLiteral("Hidden.jpg"), QStringLiteral("XRayPrivate.png"), QStringLiteral("the album's hidden picture"));
    const QImage title = WindowShot(run.Window(), run.Path(QStringLiteral("title.png"))).copy(kTitle);
    EXPECT_LT(ProgramRun::Differing(title, maskedTitle), 10) << "the title names the picture";

    // As recorded, neither X-ray is in the report.
    ASSERT_NO_FATAL_FAILURE(CheckReport(reports + QStringLiteral("/recorded.pdf"), false));

    // The session log: the album's entry reads as the group's entry does (name, box unticked).
    qsizetype from = run.Log().size();
    run.Key(QStringLiteral("alt+e"));
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea End"), from)) << run.Log().mid(from).toStdString();
    const QRect groupRow = kLogThirdRow, albumRow = kLogThirdRow.translated(0, kLogRowHeight);
    QImage groupText, albumText;
    const bool logged = WaitUntil([&] {
        shot = WindowShot(run.Window(), run.Path(QStringLiteral("log.png")));
        groupText = TextOf(shot.copy(groupRow));
        albumText = TextOf(shot.copy(albumRow));
        return Inked(groupText) > 200 && ProgramRun::Differing(groupText, albumText) < Inked(groupText) / 3;
    }, 30000);
    QFile::remove(shots + QStringLiteral("/show_e2e_album_log.png"));
    QFile::copy(run.Path(QStringLiteral("log.png")), shots + QStringLiteral("/show_e2e_album_log.png"));
    EXPECT_TRUE(logged) << "show_e2e_album_log.png";

    // Put in the report by the user, it prints as the picture shown in its place.
    run.Click(kLogIncludeX, albumRow.center().y());
    ASSERT_NO_FATAL_FAILURE(CheckReport(reports + QStringLiteral("/included.html"), true));

    // The record keeps the album's entry masked; only its UNHIDDEN text knows the file.
    ExpectOneMaskedEntry(QStringLiteral("XRayPrivate.png"), true);
}

// "My first presentation" holding the demo album's hidden X-ray (the catalogue hides its file),
// its Skull marked hidden by the user (as the album's hide button marks the pictures taken from
// it) and a plain album picture, as the user's data keeps pictures taken from an album.
void PresentationWithHiddenPictures(const ProgramRun &run)
{
    TXML doc;
    ASSERT_NO_THROW(doc.XMLFromFile(run.UserFile()));
    TXMLElement *mine = nullptr;
    TXMLElement *sequences = doc.Element(0)->FirstElement(QStringLiteral("SEQUENCES"));
    for (TXMLElement *s = sequences->FirstElement(QStringLiteral("SEQUENCE")); s; s = sequences->NextElement(s))
        if (s->GetAttribute(QStringLiteral("Name")) == QStringLiteral("MyFirstPresentation"))
            mine = s;
    ASSERT_TRUE(mine) << doc.XMLAsString().toStdString();
    mine->DeleteElements();
    for (const char *file : {"XRayPrivate.png", "SkullSide.png", "JointDetail.jpg"}) {
        TXMLElement *picture = mine->NewElement(QStringLiteral("Image"));
        picture->SetAttribute(QStringLiteral("SHORTDISPLAYNAME"), QString::fromLatin1(file).section(u'.', 0, 0));
        picture->SetAttribute(QStringLiteral("DISPLAYNAME"), QString::fromLatin1(file));
        picture->SetAttribute(QStringLiteral("FILENAME"), run.Run() + QStringLiteral("\\Pictures\\") + QLatin1String(file));
        if (QByteArray(file) == "SkullSide.png") {
            picture->SetAttribute(QStringLiteral("HC"), QStringLiteral("Y"));
            picture->SetAttribute(QStringLiteral("Hidden"), QStringLiteral("Y"));
        }
    }
    QFile out(run.UserFile());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(doc.XMLAsString().toUtf8());
}

// What an exported presentation file must not hold of the hidden pictures: their bytes (as the
// file carries them, Base64 without padding) and their names.
void ExpectNothingHiddenIn(const QString &exported, const ProgramRun &run)
{
    const QByteArray bytes = testsupport::readFile(exported);
    ASSERT_FALSE(bytes.isEmpty()) << exported.toStdString();
    for (const char *file : {"XRayPrivate.png", "SkullSide.png"}) {
        const QByteArray picture = testsupport::readFile(run.Run() + QStringLiteral("/Pictures/") + QLatin1String(file));
        ASSERT_FALSE(picture.isEmpty()) << file;
        EXPECT_FALSE(bytes.contains(picture.toBase64(QByteArray::OmitTrailingEquals).left(64))) << file << " goes out";
        EXPECT_FALSE(bytes.contains("XRayPrivate")) << "the hidden catalogue picture is named";
        EXPECT_FALSE(bytes.contains(file)) << file << " is named";
    }
    // The plain picture goes as before.
    const QByteArray plain = testsupport::readFile(run.Run() + QStringLiteral("/Pictures/JointDetail.jpg"));
    EXPECT_TRUE(bytes.contains(plain.toBase64(QByteArray::OmitTrailingEquals).left(64))) << "the plain picture is carried";
}

// The presentation exported by its row's export button and by "Export Presentations..." of the
// menu (the file dialog answered with the keys): neither file carries the hidden pictures, and
// the user is told how many were left out. The row's tiles show them masked all along.
TEST_F(ShowPicturesEndToEnd, HiddenPicturesAreLeftOutOfAnExportedPresentation)
{
    ASSERT_NO_FATAL_FAILURE(StartWithUserData(PresentationWithHiddenPictures));
    run.FocusOffSearch();
    ASSERT_NO_FATAL_FAILURE(ToPage(QStringLiteral("ctrl+a"), QStringLiteral("Animations")));
    ProgramRun::Shot(QStringLiteral("show_e2e_export_row.png"));
    QDir().mkpath(run.Path(QStringLiteral("carried")));

    // The row's export button.
    const QString row = run.Path(QStringLiteral("carried/Mine.qfs"));
    run.Click(kMineExport.x(), kMineExport.y());
    ASSERT_NO_FATAL_FAILURE(AnswerFileDialog(run, QStringLiteral("Save Presentation"), row));
    QString told = run.WindowNamed(QStringLiteral("Export Presentation"));
    ProgramRun::Shot(QStringLiteral("show_e2e_export_told.png"));
    ASSERT_FALSE(told.isEmpty()) << "the user is not told (show_e2e_export_told.png)\n" << run.Log().right(3000).toStdString();
    ProgramRun::KeysTo(told, QStringLiteral("Return"));
    ASSERT_TRUE(run.Gone(QStringLiteral("Export Presentation")));
    ASSERT_NO_FATAL_FAILURE(ExpectNothingHiddenIn(row, run));

    // Every presentation through the menu: Options..., Main Screen, Full Screen, Hide user-added
    // pictures, Export Presentations...
    const QString all = run.Path(QStringLiteral("carried/All.qfs"));
    ASSERT_NO_FATAL_FAILURE(ChooseFromMainMenu(run, 5));
    ASSERT_NO_FATAL_FAILURE(AnswerFileDialog(run, QStringLiteral("Save Presentation"), all));
    told = run.WindowNamed(QStringLiteral("Export Presentation"));
    ASSERT_FALSE(told.isEmpty()) << run.Log().right(3000).toStdString();
    ProgramRun::KeysTo(told, QStringLiteral("Return"));
    ASSERT_TRUE(run.Gone(QStringLiteral("Export Presentation")));
    ASSERT_NO_FATAL_FAILURE(ExpectNothingHiddenIn(all, run));
    EXPECT_TRUE(testsupport::readFile(all).contains("GettingStarted")) << "the rest of the list goes";
}

} // namespace
