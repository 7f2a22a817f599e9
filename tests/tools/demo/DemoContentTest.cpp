// The demo content set that ./run.sh starts on: its initial content list, its movies, its
// catalogue read through the data layer and the layered content files, and its reproducibility.
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "DataFolders.h"
#include "DataTestSupport.h"
#include "GenericFileSystem.h"
#include "QFSImageFile.h"
#include "QuilImageFiles.h"
#include "UserDataFixture.h"
#include "XML.h"
#include "XMLDiff.h"

using datatest::TempHome;
using testsupport::readFile;
using testsupport::runProgram;

namespace {

const QString kDemo = QStringLiteral(PLENDO_DEMO_DIR);
const QString kProduct = kDemo + QStringLiteral("/PlendoV5");
const QString kRun = kProduct + QStringLiteral("/Run");

// The animations of the set and their lengths in seconds (25 frames each); the last comes in
// through the added catalogue.
const std::map<QString, int> kMovieSeconds = {
    {"GoodOpenNoMusclesSide", 6}, {"GoodOpenMusclesFront", 5}, {"WideOpenSide", 4}, {"CloseSlowFront", 5},
    {"CloseFastSide", 3},         {"OpenCloseCycle", 8},       {"ChewLeftSide", 4}, {"ChewRightSide", 4},
    {"GrindFront", 5},            {"BiteFront", 3},            {"SwallowSide", 6},  {"RestPosition", 3},
    {"LateralShift", 4},
};
const QString kAddedMovie = QStringLiteral("LateralShift");
const QString kContainerOnlyMovie = QStringLiteral("Movies\\WideOpenSide.mp4");

// Every file below folder (relative name, "/" between folders). The thumbnail cache is left out:
// the program writes it beside the content when the form tests run on the demo set.
QStringList FilesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(folder).relativeFilePath(it.next());
        if (!relative.contains(QLatin1String("/thumbCache/")))
            files << relative;
    }
    files.sort();
    return files;
}

// ffprobe's answer for each stream: key=value pairs, one map per stream.
std::vector<std::map<QString, QString>> Probe(const QString &file)
{
    QString out;
    const int rc = runProgram(QStringLiteral("ffprobe"),
                              {"-v", "error", "-show_entries",
                               "stream=codec_type,codec_name,nb_frames,width,height,pix_fmt,r_frame_rate", "-of",
                               "compact=p=0", file},
                              &out);
    EXPECT_EQ(rc, 0) << file.toStdString();
    std::vector<std::map<QString, QString>> streams;
    for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts)) {
        std::map<QString, QString> fields;
        for (const QString &pair : line.trimmed().split(u'|')) {
            const qsizetype eq = pair.indexOf(u'=');
            if (eq > 0)
                fields[pair.left(eq)] = pair.mid(eq + 1);
        }
        streams.push_back(fields);
    }
    return streams;
}

// A copy of the set in a temporary home, opened as the program opens it: the common data folder
// points at it, the containers of the base folder are loaded without their key.
class DemoSet : public TempHome {
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        ASSERT_TRUE(QFileInfo::exists(kRun + QStringLiteral("/Plendo.zav"))) << "no demo set in " << kDemo.toStdString();
        // A copy: opening the set makes the thumbnail cache beside it.
        common = root + QStringLiteral("/common");
        ASSERT_EQ(runProgram(QStringLiteral("cp"), {"-a", kDemo, common}), 0);
        env.Set("PLENDO_COMMON_DATA", common);
        folders.SetDefaults();
        folders.CheckFilenames(true);
        ASSERT_NE(GlobalImageFiles, nullptr);
    }

    // The disk or container name of a stored value, as the program forms it: made absolute under
    // the base folder and expanded.
    QString Resolve(const QString &value) const { return folders.ExpandPath(CombinePath(folders.basePath, value)); }
    QString RealizePath(const TXMLElement *element, const QString &tag) const
    {
        const QString value = folders.Realize(tag, element, QString(), {});
        return value.isEmpty() ? QString() : Resolve(value);
    }
    // Opens a name through the layered set; its size, -1 when it cannot be opened.
    static qint64 OpenedSize(const QString &name)
    {
        std::unique_ptr<TStream> stream = GlobalImageFiles->OpenFile(name, true);
        return stream ? qint64(stream->ReadAll().size()) : -1;
    }
    // A page with its style sheet and picture taken in, as the information panes show it.
    static void ExpectPage(const QString &name, const QString &also = QString())
    {
        QString page;
        ASSERT_TRUE(InlineURL(name, page)) << name.toStdString();
        EXPECT_TRUE(page.contains(QLatin1String("<style>"))) << name.toStdString();
        EXPECT_TRUE(page.contains(QLatin1String("src=\"data:image/"))) << name.toStdString();
        if (!also.isEmpty()) {
            EXPECT_TRUE(page.contains(also)) << name.toStdString();
        }
    }

    // The catalogue with every further ".zav" of the base folder merged, as the program loads it.
    void LoadCatalogue(TXML &catalogue)
    {
        XMLFromImageFiles(catalogue, folders.baseFilename);
        QStringList further;
        TSearchRec SR;
        const QString mask = folders.ExpandPath(IncludeTrailingBackslash(folders.basePath) + QStringLiteral("*.zav"));
        for (int rc = GlobalImageFiles->FindFirst(mask, faNormal, SR); rc == 0; rc = GlobalImageFiles->FindNext(SR))
            if (SR.Name.compare(ExtractFileName(folders.baseFilename), Qt::CaseInsensitive) != 0)
                further << SR.Name;
        GlobalImageFiles->FindClose(SR);
        ASSERT_EQ(further, QStringList{"PlendoAddOn1.zav"});
        for (const QString &name : further) {
            TXML diff;
            XMLFromImageFiles(diff, Resolve(name));
            auto merged = std::make_unique<TXML>();
            merged->XMLFromMerge(&catalogue, &diff);
            merged->XMLStripSchema();
            catalogue.Clear();
            catalogue.XMLFromString(QString::fromUtf8(merged->XMLAsBytes()));
        }
    }

    QString common;
    TDataFolders folders;
};

TEST(DemoContent, InitialContentListNamesEveryFileWithItsSize)
{
    const QString spec = kProduct + QStringLiteral("/updates/Initial5-20250101.upd");
    ASSERT_TRUE(QFileInfo::exists(spec));
    TXML doc;
    doc.XMLFromFile(spec);
    TXMLElement *install = doc.FirstElement(QStringLiteral("INSTALL"));
    ASSERT_NE(install, nullptr);
    EXPECT_EQ(install->GetAttribute(QStringLiteral("VERSION")), QStringLiteral("5"));
    QStringList named;
    for (TXMLElement *file = install->FirstElement(QStringLiteral("FILE")); file; file = install->NextElement(file)) {
        // Absolute as written: the completeness check does not expand it.
        const QString destination = file->GetAttribute(QStringLiteral("DESTINATION"));
        ASSERT_TRUE(destination.startsWith(kRun + u'/')) << destination.toStdString();
        EXPECT_FALSE(destination.contains(u'%'));
        const QFileInfo info(destination);
        ASSERT_TRUE(info.isFile()) << destination.toStdString();
        EXPECT_EQ(QString::number(info.size()), file->GetAttribute(QStringLiteral("FILESIZE"))) << destination.toStdString();
        named << destination.mid(kRun.size() + 1);
    }
    named.sort();
    EXPECT_EQ(named, FilesBelow(kRun));
    EXPECT_TRUE(named.contains(QStringLiteral("PlendoDemo.qcf")));
    EXPECT_TRUE(named.contains(QStringLiteral("Plendo.zav")));
}

TEST_F(DemoSet, MoviesAreH264AndAacWithTheirFrames)
{
    ASSERT_EQ(GlobalImageFiles->GetFileList().size(), 1);
    // Scrambled, and opened above without its key.
    EXPECT_TRUE(static_cast<TQuilFileSystem *>(GlobalImageFiles->Container(0))->IsScrambled());
    EXPECT_FALSE(QFileInfo::exists(ResolveDiskPath(Resolve(kContainerOnlyMovie))));
    for (const auto &[name, seconds] : kMovieSeconds) {
        SCOPED_TRACE(name.toStdString());
        QByteArray bytes;
        ASSERT_TRUE(BytesFromImageFiles(Resolve(QStringLiteral("Movies\\") + name + QStringLiteral(".mp4")), bytes));
        const QString copy = root + QStringLiteral("/probe.mp4");
        ASSERT_TRUE(testsupport::writeFile(copy, bytes));
        const auto streams = Probe(copy);
        ASSERT_EQ(streams.size(), 2u);
        std::map<QString, std::map<QString, QString>> byType;
        for (const auto &s : streams)
            byType[s.at(QStringLiteral("codec_type"))] = s;
        const auto &video = byType[QStringLiteral("video")];
        const auto &audio = byType[QStringLiteral("audio")];
        EXPECT_EQ(video.at(QStringLiteral("codec_name")), QStringLiteral("h264"));
        EXPECT_EQ(video.at(QStringLiteral("pix_fmt")), QStringLiteral("yuv420p"));
        EXPECT_EQ(video.at(QStringLiteral("width")), QStringLiteral("320"));
        EXPECT_EQ(video.at(QStringLiteral("height")), QStringLiteral("240"));
        EXPECT_EQ(video.at(QStringLiteral("r_frame_rate")), QStringLiteral("25/1"));
        EXPECT_EQ(video.at(QStringLiteral("nb_frames")), QString::number(seconds * 25));
        ASSERT_FALSE(audio.empty());
        EXPECT_EQ(audio.at(QStringLiteral("codec_name")), QStringLiteral("aac"));
        // The index comes first (+faststart): "moov" before "mdat".
        EXPECT_LT(bytes.indexOf("moov"), bytes.indexOf("mdat"));
    }
}

TEST_F(DemoSet, CatalogueReferencesOpenThroughTheContentFiles)
{
    TXML catalogue;
    ASSERT_NO_FATAL_FAILURE(LoadCatalogue(catalogue));
    TXMLElement *plendo = catalogue.FirstElement(QStringLiteral("PLENDO"));
    ASSERT_NE(plendo, nullptr);
    auto section = [&](const char *tag) {
        TXMLElement *e = plendo->FirstElement(QString::fromLatin1(tag));
        EXPECT_NE(e, nullptr) << tag;
        return e;
    };
    TXMLElement *movies = section("MOVIES");
    TXMLElement *images = section("IMAGES");
    TXMLElement *movieGroups = section("MOVIEGROUPS");
    TXMLElement *imageGroups = section("IMAGEGROUPS");
    TXMLElement *presentations = section("PRESENTATIONS");
    TXMLElement *features = section("FEATURES");
    ASSERT_TRUE(movies && images && movieGroups && imageGroups && presentations && features);
    EXPECT_EQ(movies->ElementCount(), int(kMovieSeconds.size()));
    EXPECT_EQ(images->ElementCount(), 6);
    EXPECT_EQ(movieGroups->ElementCount(), 2);
    EXPECT_EQ(imageGroups->ElementCount(), 1);
    EXPECT_EQ(presentations->ElementCount(), 2);
    EXPECT_EQ(features->ElementCount(), 2);
    EXPECT_FALSE(movies->GetAttribute(QStringLiteral("CONTENT-LEVEL")).isEmpty());

    // Items: the movie or picture file, the thumbnail (under the base folder) and the page.
    std::map<QString, TXMLElement *> items;
    int disabled = 0, hidden = 0;
    for (TXMLElement *list : {movies, images}) {
        for (TXMLElement *item : list->Elements()) {
            const QString name = item->GetAttribute(QStringLiteral("Name"));
            SCOPED_TRACE(name.toStdString());
            items[item->Name() + u'\\' + name] = item;
            const bool isMovie = item->Name() == QLatin1String("MOVIE");
            EXPECT_TRUE(isMovie ? kMovieSeconds.count(name) == 1 : item->Name() == QLatin1String("Image"));
            const QString file = RealizePath(item, isMovie ? QStringLiteral("MOVIE") : QStringLiteral("FILENAME"));
            EXPECT_GT(OpenedSize(file), 1000) << file.toStdString();
            if (!isMovie) {
                EXPECT_FALSE(QImage::fromData(readFile(ResolveDiskPath(file))).isNull()) << file.toStdString();
            }
            const QString thumbnail = folders.ExpandPath(QStringLiteral("%basePath%\\")
                                                         + folders.Realize(QStringLiteral("THUMBNAIL"), item, {}, {}));
            QByteArray thumb;
            ASSERT_TRUE(BytesFromImageFiles(thumbnail, thumb)) << thumbnail.toStdString();
            EXPECT_EQ(QImage::fromData(thumb, "JPG").size(), QSize(160, 120));
            ExpectPage(RealizePath(item, QStringLiteral("Text")));
            disabled += item->GetAttribute(QStringLiteral("DISABLED")) == QLatin1String("True");
            hidden += item->GetAttribute(QStringLiteral("Hidden")) == QLatin1String("Y");
        }
    }
    EXPECT_EQ(disabled, 1);
    EXPECT_EQ(hidden, 1);
    // The movie without a file name that the settings start on.
    ASSERT_EQ(items.count(QStringLiteral("MOVIE\\GoodOpenNoMusclesSide")), 1u);
    EXPECT_TRUE(items[QStringLiteral("MOVIE\\GoodOpenNoMusclesSide")]->GetAttribute(QStringLiteral("FILENAME")).isEmpty());
    for (const char *tag : {"HIDDENTHUMBNAIL", "Hidden"})
        EXPECT_GT(OpenedSize(RealizePath(images, QString::fromLatin1(tag))), 0) << tag;

    // Groups and presentations refer to items of the catalogue; the added movie is in a group.
    auto expectReferences = [&](TXMLElement *holder) {
        for (TXMLElement *ref : holder->Elements())
            EXPECT_EQ(items.count(ref->Name() + u'\\' + ref->GetAttribute(QStringLiteral("Name"))), 1u)
                << holder->GetAttribute(QStringLiteral("Name")).toStdString() << " "
                << ref->GetAttribute(QStringLiteral("Name")).toStdString();
    };
    TXMLElement *openClose = nullptr;
    bool addedInGroup = false;
    for (TXMLElement *group : movieGroups->Elements()) {
        expectReferences(group);
        if (group->GetAttribute(QStringLiteral("Name")) == QLatin1String("Open-Close"))
            openClose = group;
        for (TXMLElement *ref : group->Elements())
            addedInGroup |= ref->GetAttribute(QStringLiteral("Name")) == kAddedMovie;
    }
    EXPECT_NE(openClose, nullptr);
    EXPECT_TRUE(addedInGroup);
    for (TXMLElement *group : imageGroups->Elements())
        expectReferences(group);
    QStringList presentationNames;
    int counts = 0, markers = 0;
    for (TXMLElement *presentation : presentations->Elements()) {
        expectReferences(presentation);
        presentationNames << presentation->GetAttribute(QStringLiteral("Name"));
        ExpectPage(RealizePath(presentation, QStringLiteral("Text")));
        for (TXMLElement *ref : presentation->Elements()) {
            counts += ref->hasAttribute(QStringLiteral("COUNT"));
            markers += ref->hasAttribute(QStringLiteral("MARKER"));
        }
    }
    EXPECT_GT(counts, 0);
    EXPECT_GT(markers, 0);
    for (TXMLElement *feature : features->Elements()) {
        EXPECT_FALSE(feature->GetAttribute(QStringLiteral("DISPLAYNAME")).isEmpty());
        QByteArray preview;
        EXPECT_TRUE(BytesFromImageFiles(RealizePath(feature, QStringLiteral("PREVIEW")), preview));
        EXPECT_FALSE(QImage::fromData(preview).isNull());
        ASSERT_GT(feature->ElementCount(), 0);
        for (TXMLElement *ref : feature->Elements())
            EXPECT_TRUE(presentationNames.contains(ref->GetAttribute(QStringLiteral("Name"))));
    }

    // The user's presentations: the stored difference merged onto the product's list under the
    // default page template; each page is found through the presentation's folder.
    TXMLElement *userDefault = section("USERDEFAULT");
    TXMLElement *productSequences = section("SEQUENCES");
    ASSERT_TRUE(userDefault && productSequences);
    TXMLElement sequences(QStringLiteral("SEQUENCES"));
    sequences.SetAttribute(QStringLiteral("Text"), QStringLiteral("%seqpath%%\\LOCALE%\\%NAME%.html"));
    sequences.XMLFromMerge(productSequences, userDefault->FirstElement(QStringLiteral("SEQUENCES")));
    sequences.XMLStripSchema();
    ASSERT_EQ(sequences.ElementCount(), 2);
    for (TXMLElement *sequence : sequences.Elements()) {
        expectReferences(sequence);
        const QString page = RealizePath(sequence, QStringLiteral("Text"));
        EXPECT_TRUE(page.endsWith(QStringLiteral("Presentations\\") + sequence->GetAttribute(QStringLiteral("Name"))
                                  + QStringLiteral(".html")))
            << page.toStdString();
        ExpectPage(page);
    }
    // Change marks for the panes: an updated item and a moved one in the user's presentation.
    TXMLElement *notes = userDefault->FirstElement(QStringLiteral("USERNOTES"));
    ASSERT_NE(notes, nullptr);
    const QString text = notes->AsString();
    EXPECT_TRUE(text.contains(QLatin1String("ISUPDATE=\"YES\"")));
    EXPECT_TRUE(text.contains(QLatin1String("ISMOVED=\"YES\"")));

    // The album's folder is the loose pictures' folder.
    TXMLElement *albums = section("ALBUMS");
    ASSERT_TRUE(albums && albums->ElementCount() == 1);
    EXPECT_TRUE(QFileInfo(ResolveDiskPath(RealizePath(albums->Element(0), QStringLiteral("FOLDER")))).isDir());

    // Products: the default and Ravovu with a hidden feature.
    TXMLElement *products = section("PRODUCTS");
    ASSERT_NE(products, nullptr);
    QStringList productNames;
    for (TXMLElement *product : products->Elements())
        productNames << product->GetAttribute(QStringLiteral("Name"));
    EXPECT_EQ(productNames, (QStringList{"Plendo", "Ravovu"}));
    TXMLElement *config = products->Element(1)->FirstElement(QStringLiteral("CONFIG"));
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->GetAttribute(QStringLiteral("DISABLED")), QStringLiteral("True"));
}

// The names of a section's children, the entry the loader adds at the end left out.
QStringList ItemNames(const TXMLElement *section, const TXMLElement *added = nullptr)
{
    QStringList names;
    if (section)
        for (const TXMLElement *item : section->Elements())
            if (item != added)
                names << item->GetAttribute(QStringLiteral("Name"));
    return names;
}

TEST_F(DemoSet, UserDataLoadsTheSetWithItsAddedMovie)
{
    // Any box the load shows (a damaged file) is recorded and declined.
    QStringList boxes;
    SetDialogMessage([&](const QString &text, const QString &, int, const QStringList &args) {
        boxes << text + u' ' + args.join(u' ');
        return kResultCancel;
    });
    struct Restore {
        ~Restore() { SetDialogMessage({}); }
    } restore;
    datatest::RecordingHost host;
    std::vector<QString> expectedMovies;
    for (const auto &entry : kMovieSeconds)
        expectedMovies.push_back(entry.first);

    {
        // The base catalogue alone: the added movie is not in it.
        folders.baseXMLOnly = true;
        TUserData base(folders, host);
        ASSERT_EQ(base.LoadXML(), taSuccess);
        const QStringList movies = ItemNames(base.MoviesXML, base.nilMovieXML);
        EXPECT_EQ(movies.size(), 12);
        EXPECT_FALSE(movies.contains(kAddedMovie));
        folders.baseXMLOnly = false;
    }

    TUserData data(folders, host);
    ASSERT_EQ(data.LoadXML(), taSuccess);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
    ASSERT_TRUE(data.MoviesXML && data.PredefinedImagesXML && data.MovieGroupsXML && data.ImageGroupsXML &&
                data.PresentationsXML && data.FeaturesXML);
    // The loader keeps its "nil" entries last in the movies and the presentations.
    EXPECT_EQ(data.MoviesXML->Element(data.MoviesXML->ElementCount() - 1), data.nilMovieXML);
    EXPECT_EQ(data.PresentationsXML->Element(data.PresentationsXML->ElementCount() - 1), data.nilSequenceXML);

    QStringList movies = ItemNames(data.MoviesXML, data.nilMovieXML);
    EXPECT_EQ(movies.size(), 13);
    movies.sort();
    EXPECT_EQ(std::vector<QString>(movies.begin(), movies.end()), expectedMovies);
    EXPECT_EQ(ItemNames(data.PredefinedImagesXML).size(), 6);
    const QStringList movieGroups = ItemNames(data.MovieGroupsXML);
    EXPECT_EQ(movieGroups.size(), 2);
    EXPECT_TRUE(movieGroups.contains(QStringLiteral("Open-Close")));
    EXPECT_EQ(ItemNames(data.ImageGroupsXML).size(), 1);
    EXPECT_EQ(ItemNames(data.PresentationsXML, data.nilSequenceXML).size(), 2);
    EXPECT_EQ(ItemNames(data.FeaturesXML).size(), 2);
    EXPECT_EQ(data.bddFeatureName, ItemNames(data.FeaturesXML));
    // The product's presentation with the user's from the defaults, and the user's change marks.
    EXPECT_EQ(ItemNames(data.SequencesXML).size(), 2);
    ASSERT_NE(data.userNotesXML, nullptr);
    EXPECT_GT(data.userNotesXML->ElementCount(), 0);
}

TEST_F(DemoSet, HelpAndWhatsNewPages)
{
    ExpectPage(Resolve(QStringLiteral("Help\\PlendoWelcomeAndHelp.html")));
    TSearchRec SR;
    std::map<QString, int> dated;
    const QString mask = folders.ExpandPath(folders.basePath + QStringLiteral("\\WhatsNew\\*.html"));
    for (int rc = GlobalImageFiles->FindFirst(mask, faNormal, SR); rc == 0; rc = GlobalImageFiles->FindNext(SR))
        dated[SR.Name] = GlobalImageFiles->FileAge(Resolve(QStringLiteral("WhatsNew\\") + SR.Name));
    GlobalImageFiles->FindClose(SR);
    ASSERT_EQ(dated.size(), 2u);
    EXPECT_NE(dated.begin()->second, std::next(dated.begin())->second);
    for (const auto &[name, age] : dated) {
        EXPECT_GT(age, 0) << name.toStdString();
        ExpectPage(Resolve(QStringLiteral("WhatsNew\\") + name), QStringLiteral("plendo://GotIt"));
    }
}

TEST(DemoContent, AGenerationGivesTheSameBytes)
{
    // The build made kDemo; a second generation elsewhere must match it byte for byte, dates
    // included. Only the initial content list names the other folder in its destinations.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString out = tmp.path() + QStringLiteral("/demo");
    QString log;
    const int rc = runProgram(QStringLiteral("bash"), {QStringLiteral(PLENDO_DEMO_SCRIPT), out}, &log, 540000,
                              {QStringLiteral("QCFTOOL=" QCFTOOL_PATH), QStringLiteral("XMLTOOL=" XMLTOOL_PATH),
                               QStringLiteral("ASAN_OPTIONS=detect_leaks=0")});
    ASSERT_EQ(rc, 0) << log.toStdString();
    const QStringList files = FilesBelow(kDemo);
    ASSERT_EQ(FilesBelow(out), files);
    for (const QString &relative : files) {
        SCOPED_TRACE(relative.toStdString());
        QByteArray expected = readFile(kDemo + u'/' + relative);
        if (relative.endsWith(QLatin1String(".upd")))
            expected.replace(kDemo.toUtf8(), out.toUtf8());
        EXPECT_TRUE(readFile(out + u'/' + relative) == expected);
        EXPECT_EQ(QFileInfo(out + u'/' + relative).lastModified(), QFileInfo(kDemo + u'/' + relative).lastModified());
    }
}

TEST(DemoContent, PlayerShowsTheContainerOnlyMovie)
{
    const QString shots = QStringLiteral(PLENDO_BINARY_DIR "/shots");
    QDir().mkpath(shots);
    const QString container = kRun + QStringLiteral("/PlendoDemo.qcf@") + kContainerOnlyMovie;
    QImage frames[2];
    for (int i = 0; i < 2; ++i) {
        const QString shot = shots + QStringLiteral("/demo-container-movie-%1.png").arg(i);
        QFile::remove(shot);
        QString log;
        const int rc = runProgram(QStringLiteral(PLAYER_DEMO_PATH),
                                  {container, QStringLiteral("--frame"), QString::number(20 + 40 * i),
                                   QStringLiteral("--shot"), shot},
                                  &log, 120000, {QStringLiteral("QT_QPA_PLATFORM=xcb")});
        ASSERT_EQ(rc, 0) << log.toStdString();
        frames[i] = QImage(shot);
        ASSERT_FALSE(frames[i].isNull()) << shot.toStdString();
    }
    // The pattern moves: two frames far apart differ.
    ASSERT_EQ(frames[0].size(), frames[1].size());
    EXPECT_NE(frames[0], frames[1]);
}

} // namespace
