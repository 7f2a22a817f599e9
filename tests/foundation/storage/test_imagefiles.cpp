/*
 * Tests TQuilImageFiles, which lays loaded containers over a base folder on disk and answers
 * reads, existence, ages and listings for names under that folder. The Layered fixture writes two
 * containers into a content subfolder and opens them in order, and for duplicate names the
 * container opened later wins. The tests add local files, switch the local-override flags and open
 * more containers. They check that reads, FileExists, FileAge and DiskFileFor agree on where a
 * file comes from. Later tests inline style sheets and pictures into pages, refuse pages outside
 * the base folder and the containers, and parse XML from entries. Tests that read through
 * GlobalImageFiles set it before the call and reset it to nullptr afterwards.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextDocument>

#include "ContainerFixtures.h"
#include "GeneralLog.h"
#include "Params.h"
#include "QuilImageFiles.h"
#include "TestSupport.h"
#include "XML.h"

using fixtures::BuildContainer;
using testsupport::writeFile;

namespace {

// A null stream comes back as the marker "<nil>", which callers compare against to tell a missing
// file from one with content.
QByteArray ReadAll(TQuilImageFiles &set, const QString &name)
{
    auto s = set.OpenFile(name, true);
    return s ? s->ReadAll() : QByteArray("<nil>");
}

// Collects SR.Name for each match of the merged search until FindNext returns nonzero. The search
// is closed even when nothing matched.
QStringList MergedNames(TQuilImageFiles &set, const QString &mask)
{
    QStringList names;
    TSearchRec SR;
    for (int rc = set.FindFirst(mask, faNormal, SR); rc == 0; rc = set.FindNext(SR))
        names << SR.Name;
    set.FindClose(SR);
    return names;
}


// A base folder with two containers: a.qcf (loaded first) and b.qcf.
struct Layered : ::testing::Test {
    // Members are destroyed in reverse order, so this temporary folder outlives set and any file
    // it still holds open.
    QTemporaryDir dir;
    QString base;
    TQuilImageFiles set;

    void SetUp() override
    {
        // The containers and local files live in a content subfolder, so dir.path() and its other
        // subfolders lie outside the base folder.
        base = dir.path() + QStringLiteral("/content");
        // a.qcf holds dup.txt dated 43831.5 and r1.fr3, and b.qcf holds both names again with
        // other contents and another date. Sub\s.fr3 gives an entry in a subfolder.
        ASSERT_TRUE(writeFile(base + QStringLiteral("/a.qcf"),
                              BuildContainer(1, {{"dup.txt", "from a", 43831.5}, {"only-a.txt", "A"},
                                                 {"x.txt", "container x"}, {"r1.fr3", "1"}, {"r2.fr3", "2"},
                                                 {"Sub\\s.fr3", "s"}})));
        ASSERT_TRUE(writeFile(base + QStringLiteral("/b.qcf"),
                              BuildContainer(1, {{"dup.txt", "from b", 44197.5}, {"r3.fr3", "3"}, {"r1.fr3", "1b"}})));
        // The order matters: b.qcf is opened last, so its dup.txt and r1.fr3 are the copies that
        // get read.
        set.Open(base + QStringLiteral("/a.qcf"), true, true);
        set.Open(base + QStringLiteral("/b.qcf"), true, true);
        ASSERT_EQ(set.ContainerCount(), 2);
    }
};

} // namespace

TEST_F(Layered, LocalFileOverridesTheContainers)
{
    // The base folder is the folder of the first container, with a trailing slash.
    EXPECT_EQ(set.BaseDirectory(), base + u'/');
    EXPECT_EQ(ReadAll(set, base + QStringLiteral("/x.txt")), "container x");
    ASSERT_TRUE(writeFile(base + QStringLiteral("/X.TXT"), "local x"));
    // A local file is found by its name without regard to case, and it shadows the container entry
    // while it exists.
    EXPECT_EQ(ReadAll(set, base + QStringLiteral("/x.txt")), "local x") << "disk names match without case";
    EXPECT_EQ(ReadAll(set, base + QStringLiteral("/only-a.txt")), "A");
    ASSERT_TRUE(QFile::remove(base + QStringLiteral("/X.TXT")));
    // Once the local file is removed, reads fall back to the container.
    EXPECT_EQ(ReadAll(set, base + QStringLiteral("/x.txt")), "container x");
    // AdjustedFilename resolves the ".." and strips the base folder: sub/../ cancels out, which
    // leaves the stored form Sub\s.fr3 with its backslash.
    EXPECT_EQ(set.AdjustedFilename(base + QStringLiteral("/sub/../Sub\\s.fr3")), QStringLiteral("Sub\\s.fr3"));
    // LocalFilename maps the other way and turns the backslashes into slashes under the base
    // folder.
    EXPECT_EQ(set.LocalFilename(QStringLiteral("Sub\\s.fr3")), base + QStringLiteral("/Sub/s.fr3"));
}

TEST_F(Layered, TheLastLoadedContainerAnswersEverything)
{
    // b.qcf was opened last, so its copy answers.
    EXPECT_EQ(ReadAll(set, base + QStringLiteral("/dup.txt")), "from b");
    EXPECT_TRUE(set.FileExists(base + QStringLiteral("/DUP.txt")));
    // 44197.5 is 1 January 2021, 12:00 (b); a's copy is dated 2020.
    EXPECT_EQ(set.FileAge(base + QStringLiteral("/dup.txt")), int((41u << 25) | (1u << 21) | (1u << 16) | (12u << 11)));
    EXPECT_EQ(set.FileAge(base + QStringLiteral("/none.txt")), 0);
    EXPECT_FALSE(set.FileExists(base + QStringLiteral("/none.txt")));
    // For a missing name OpenFile returns nullptr rather than throwing.
    EXPECT_EQ(set.OpenFile(base + QStringLiteral("/none.txt"), true), nullptr);
}

TEST_F(Layered, ExistsAgeAndDiskFileFollowWhereTheFileIsRead)
{
    // dup.txt lies in b.qcf (dated 2021) and on disk; local.txt only on disk; x.txt only in a.qcf.
    ASSERT_TRUE(writeFile(base + QStringLiteral("/dup.txt"), "local dup"));
    ASSERT_TRUE(writeFile(base + QStringLiteral("/local.txt"), "local only"));
    // This is the DOS value of b's dup.txt entry, used to tell a container age from a disk age.
    const int containerAge = int((41u << 25) | (1u << 21) | (1u << 16) | (12u << 11));
    struct Case {
        TLocaLOverride flags;
        const char *name;
        char from; // 'L' the disk file, 'C' a container, '-' nowhere
    };
    // With loLocalOverride a disk file wins over the containers. With loLocalDefault the disk is
    // used only when no container holds the name. With neither flag the disk is never consulted,
    // so local.txt is not found.
    const Case cases[] = {
        {loLocalOverride, "dup.txt", 'L'},   {loLocalOverride, "local.txt", 'L'},
        {loLocalOverride, "x.txt", 'C'},     {loLocalDefault, "dup.txt", 'C'},
        {loLocalDefault, "local.txt", 'L'},  {loLocalDefault, "x.txt", 'C'},
        {0, "dup.txt", 'C'},                 {0, "local.txt", '-'},
        {loLocalOverride | loLocalDefault, "local.txt", 'L'},
    };
    for (const Case &c : cases) {
        set.setLocalOverride(c.flags);
        const QString name = base + u'/' + QLatin1String(c.name);
        const QByteArray read = ReadAll(set, name);
        const std::string what = std::to_string(c.flags) + " " + c.name;
        // The source is read off the content, because every disk file written here starts with
        // "local".
        const char readFrom = read == "<nil>" ? '-' : read.startsWith("local") ? 'L' : 'C';
        ASSERT_EQ(readFrom, c.from) << what << ": " << read.toStdString();
        EXPECT_EQ(set.FileExists(name), c.from != '-') << what;
        // DiskFileFor gives the path only when the disk copy is the one read, and an empty string
        // otherwise.
        EXPECT_EQ(set.DiskFileFor(name), c.from == 'L' ? name : QString()) << what;
        const int age = set.FileAge(name);
        // A disk age depends on when the test runs, so it is only checked to be nonzero and
        // different from the container value.
        if (c.from == 'L') {
            EXPECT_TRUE(age != 0 && age != containerAge) << what;
        } else if (c.from == 'C' && QLatin1String(c.name) == QLatin1String("dup.txt")) {
            EXPECT_EQ(age, containerAge) << what;
        } else if (c.from == '-') {
            EXPECT_EQ(age, 0) << what;
        }
    }
}

TEST_F(Layered, NamesOutsideTheBaseFolderAreDiskFilesOnly)
{
    const QString outside = dir.path() + QStringLiteral("/elsewhere/x.txt");
    EXPECT_FALSE(set.IsInsideBase(outside));
    EXPECT_FALSE(set.FileExists(outside));
    EXPECT_EQ(set.OpenFile(outside, true), nullptr);
    // base/../x.txt resolves to a name outside the base folder, so the x.txt entry in a.qcf is not
    // consulted.
    EXPECT_FALSE(set.FileExists(base + QStringLiteral("/../x.txt")));
    ASSERT_TRUE(writeFile(outside, "disk"));
    // A name outside the base folder is still read straight from disk.
    EXPECT_EQ(ReadAll(set, outside), "disk");
    // A listing outside the base folder brings up no container entries.
    EXPECT_TRUE(MergedNames(set, dir.path() + QStringLiteral("/elsewhere/*.fr3")).isEmpty());
}

TEST_F(Layered, OpenLoadsEachFileOnceAndReportsFailures)
{
    // This container uses format version 0.
    ASSERT_TRUE(writeFile(base + QStringLiteral("/c.qcf"), BuildContainer(0, {{"c.txt", "C"}})));
    // The file has a container extension but not the format, so loading it fails.
    ASSERT_TRUE(writeFile(base + QStringLiteral("/broken.qcf"), "not a container at all"));
    QStringList shown;
    TQuilImageFiles::SetWarningHandler([&](const QString &text) { shown << text; });
    // With the last argument false the load failure goes to the warning handler. The same call
    // with true further on adds nothing to shown.
    set.Open(base + QStringLiteral("/*.qcf"), true, false);
    // The wildcard adds c.qcf. a.qcf and b.qcf are already loaded and are not listed twice, and
    // broken.qcf is left out.
    EXPECT_EQ(set.GetFileList(), QStringList({base + QStringLiteral("/a.qcf"), base + QStringLiteral("/b.qcf"),
                                              base + QStringLiteral("/c.qcf")}));
    EXPECT_EQ(shown, QStringList({QStringLiteral("Cannot load ") + base + QStringLiteral("/broken.qcf")}));
    set.Open(base + QStringLiteral("/*.qcf"), true, true);
    EXPECT_EQ(set.ContainerCount(), 3);
    EXPECT_EQ(shown.size(), 1) << "silent";
    // After the second, silent pass LoadErrors still holds one entry, for broken.qcf.
    EXPECT_EQ(set.LoadErrors().size(), 1);
    TQuilImageFiles::SetWarningHandler([](const QString &) {});

    // The base folder stays that of the first container.
    ASSERT_TRUE(writeFile(dir.path() + QStringLiteral("/other/d.qcf"), BuildContainer(1, {{"d.txt", "D"}})));
    // AddFile loads a container from another folder, and its entries are answered under the
    // existing base folder.
    EXPECT_TRUE(set.AddFile(dir.path() + QStringLiteral("/other/d.qcf"), true));
    EXPECT_EQ(set.BaseDirectory(), base + u'/');
    EXPECT_EQ(ReadAll(set, base + QStringLiteral("/d.txt")), "D");
    // a, b, c and d made four containers; closing c.qcf leaves three, and its c.txt is gone.
    set.Close(base + QStringLiteral("/c.qcf"));
    EXPECT_EQ(set.ContainerCount(), 3);
    EXPECT_FALSE(set.FileExists(base + QStringLiteral("/c.txt")));
}

TEST_F(Layered, MergedListingPutsLocalFilesFirstAndHidesShadowedEntries)
{
    ASSERT_TRUE(writeFile(base + QStringLiteral("/r2.fr3"), "local 2"));
    ASSERT_TRUE(writeFile(base + QStringLiteral("/l.fr3"), "local"));
    // The local matches l.fr3 and r2.fr3 come first. Then come a's entries r1.fr3 and Sub\s.fr3,
    // with a's r2.fr3 hidden by the local file, and then b's r1.fr3 and r3.fr3. r1.fr3 is listed
    // twice because two containers hold it and no local file hides it.
    EXPECT_EQ(MergedNames(set, base + QStringLiteral("/*.fr3")),
              QStringList({QStringLiteral("l.fr3"), QStringLiteral("r2.fr3"), QStringLiteral("r1.fr3"),
                           QStringLiteral("Sub\\s.fr3"), QStringLiteral("r1.fr3"), QStringLiteral("r3.fr3")}));
    // A subfolder listing: a local file in that subfolder hides the entry.
    EXPECT_EQ(MergedNames(set, base + QStringLiteral("/Sub/*.fr3")), QStringList({QStringLiteral("s.fr3")}));
    ASSERT_TRUE(writeFile(base + QStringLiteral("/Sub/s.fr3"), "local s"));
    // After Sub/s.fr3 is written locally, s.fr3 is still listed only once, even though the mask is
    // spelled with a lower-case sub.
    EXPECT_EQ(MergedNames(set, base + QStringLiteral("/sub/*.fr3")), QStringList({QStringLiteral("s.fr3")}));
    EXPECT_TRUE(MergedNames(set, base + QStringLiteral("/*.none")).isEmpty());
}

TEST_F(Layered, PagesGetTheirStyleSheetsAndPicturesInlined)
{
    const QByteArray red = testsupport::pngBytes(QColor::fromRgb(qRgb(255, 0, 0)), 40, 40);
    const QByteArray blue = testsupport::pngBytes(QColor::fromRgb(qRgb(0, 0, 255)), 40, 40);
    ASSERT_TRUE(writeFile(dir.path() + QStringLiteral("/secret.png"), blue));
    const QByteArray page =
        "<html><head><LINK REL=\"Stylesheet\" href=\"style.css\"></head><body>"
        "<IMG src=\"pics/a.png\">"                 // capitals: left as it is
        "<img src='pics/a.png' width=40>"           // before an <image> tag
        "<image src=pics/b.png>"
        "<img src=\"../../secret.png\"><img src=\"" + (dir.path() + QStringLiteral("/secret.png")).toUtf8() + "\">"
        "<img alt=x><img src=\"missing.png\"></body></html>";
    ASSERT_TRUE(writeFile(base + QStringLiteral("/help.qcf"),
                          BuildContainer(1, {{"help\\page.htm", page}, {"help\\style.css", "body { color: green }"},
                                             {"help\\pics\\a.png", red}})));
    // b.png exists only on disk under the base folder, so a picture can also come from a local
    // file.
    ASSERT_TRUE(writeFile(base + QStringLiteral("/help/pics/b.png"), red)); // a local file under the base folder
    set.Open(base + QStringLiteral("/help.qcf"), true, true);

    // InlineURL reaches the set only through GlobalImageFiles, which is cleared right after the
    // call.
    GlobalImageFiles = &set;
    QString html;
    const bool shown = InlineURL(base + QStringLiteral("/help\\page.htm"), html);
    GlobalImageFiles = nullptr;
    ASSERT_TRUE(shown);
    // The <LINK> to style.css is replaced by the sheet's text inside a style element, with the
    // name resolved relative to the page's help folder.
    EXPECT_TRUE(html.contains(QLatin1String("<style>body { color: green }</style>"))) << html.toStdString();
    // A tag written in capitals is left as written.
    EXPECT_TRUE(html.contains(QLatin1String("<IMG src=\"pics/a.png\">")));
    // Only the first 76 base64 characters of the red picture are compared.
    const QString redData = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(red.toBase64().left(76));
    EXPECT_TRUE(html.contains(QStringLiteral("<img src=\"") + redData)) << "the <img> before the <image>";
    EXPECT_TRUE(html.contains(QLatin1String("\" width=40>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<image src=\"") + redData));
    // A relative path that leads outside the base folder is left as written, even though
    // secret.png exists there.
    EXPECT_TRUE(html.contains(QLatin1String("<img src=\"../../secret.png\">"))) << "outside the base folder";
    EXPECT_TRUE(html.contains(QStringLiteral("<img src=\"%1/secret.png\">").arg(dir.path()))) << "an absolute path";
    // Exactly two pictures are inlined: a.png from the container and b.png from disk.
    EXPECT_EQ(html.count(QLatin1String("data:image/png")), 2);
    // A tag without src and a src naming a missing file stay as written.
    EXPECT_TRUE(html.contains(QLatin1String("<img alt=x><img src=\"missing.png\">")));

    // The inlined picture shows without any further file.
    QTextDocument doc;
    // Only the first inlined img tag is rendered, cut at its closing ">".
    doc.setHtml(html.mid(html.indexOf(QLatin1String("<img src=\"data"))).section(u'>', 0, 0) + u'>');
    QImage shot(100, 60, QImage::Format_RGB32);
    shot.fill(Qt::white);
    QPainter painter(&shot);
    doc.drawContents(&painter);
    painter.end();
    // A point inside the 40x40 picture comes out red, which shows the data URL decodes without any
    // file.
    EXPECT_EQ(shot.pixel(20, 20), qRgb(255, 0, 0));

    EXPECT_FALSE(set.InlinePage(base + QStringLiteral("/help/none.htm"), html));
    QStringList lines;
    GlobalImageFiles = &set;
    // LoadStringsFromImageFiles reads a container entry through the global set and returns false
    // for a missing name.
    EXPECT_TRUE(LoadStringsFromImageFiles(lines, base + QStringLiteral("/help/style.css")));
    EXPECT_FALSE(LoadStringsFromImageFiles(lines, base + QStringLiteral("/help/none.css")));
    GlobalImageFiles = nullptr;
}

TEST_F(Layered, APageIsInlinedOnlyFromTheBaseFolderOrTheContainers)
{
    ASSERT_TRUE(writeFile(base + QStringLiteral("/help.qcf"), BuildContainer(1, {{"help\\page.htm", "<p>entry</p>"}})));
    set.Open(base + QStringLiteral("/help.qcf"), true, true);
    ASSERT_TRUE(writeFile(base + QStringLiteral("/local.htm"), "<p>local</p>"));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/Run")));
    ASSERT_TRUE(writeFile(dir.path() + QStringLiteral("/outside/secret.html"), "<p>secret</p>"));
    ASSERT_TRUE(writeFile(dir.path() + QStringLiteral("/content-old/secret.html"), "<p>secret</p>"));
    qputenv("PLENDO_PUBLIC_DIR", QFile::encodeName(dir.filePath(QStringLiteral("public"))));
    // Logging is switched on through the parameter list, so refusals are written to the log file
    // read at the end.
    InitParamListFrom({QStringLiteral("x"), QStringLiteral("--Logging")}, dir.filePath(QStringLiteral("Plendo")),
                      dir.path());
    StartLog();

    struct Case {
        QString URL;
        const char *shown; // nullptr: not inlined
    };
    const Case cases[] = {
        {base + QStringLiteral("/help\\page.htm"), "<p>entry</p>"},
        {base + QStringLiteral("/Run/../help/page.htm"), "<p>entry</p>"}, // cleaned, still under the base folder
        {QStringLiteral("help\\page.htm"), "<p>entry</p>"},                // relative to the base folder
        {base + QStringLiteral("/local.htm"), "<p>local</p>"},
        {base + QStringLiteral("/Run/../../outside/secret.html"), nullptr},
        {QStringLiteral("..\\outside\\secret.html"), nullptr},
        {dir.path() + QStringLiteral("/outside/secret.html"), nullptr},
        {dir.path() + QStringLiteral("/content-old/secret.html"), nullptr}, // begins like the base folder
        {base + QStringLiteral("/help/none.htm"), nullptr},
    };
    for (const Case &c : cases) {
        // html is preset so the test can see that a refused page leaves it untouched.
        QString html = QStringLiteral("untouched");
        EXPECT_EQ(set.InlinePage(c.URL, html), c.shown != nullptr) << c.URL.toStdString();
        EXPECT_EQ(html, c.shown ? QString::fromLatin1(c.shown) : QStringLiteral("untouched")) << c.URL.toStdString();
    }
    const QString log = QString::fromUtf8(testsupport::readFile(LogFileName()));
    StopLog();
    qunsetenv("PLENDO_PUBLIC_DIR");
    // Five cases are refused but only four are logged with this text: the four paths outside the
    // base folder. The missing help/none.htm is not among them.
    EXPECT_EQ(log.count(QLatin1String("QIF.Page not inlined")), 4) << log.toStdString();
    // The log names the URL as it was given, before it is cleaned.
    EXPECT_TRUE(log.contains(QStringLiteral("QIF.Page not inlined (outside the base folder and the containers): ") + base
                             + QStringLiteral("/Run/../../outside/secret.html")))
        << log.toStdString();
}

TEST_F(Layered, XmlDocumentsReadFromTheContainers)
{
    // Broken.xml lacks the closing CATALOGUE tag.
    ASSERT_TRUE(writeFile(base + QStringLiteral("/c.qcf"),
                          BuildContainer(1, {{"Catalogue.xml", "<CATALOGUE>\r\n<MOVIE Name=\"a\"/>\r\n</CATALOGUE>\r\n"},
                                             {"Broken.xml", "<CATALOGUE>\r\n<MOVIE Name=\"a\"/>\r\n"}})));
    set.Open(base + QStringLiteral("/c.qcf"), true, true);
    GlobalImageFiles = &set;
    TXML xml;
    // catalogue.xml in lower case finds Catalogue.xml, because container names ignore case.
    XMLFromImageFiles(xml, base + QStringLiteral("/catalogue.xml"));
    // The document has one root element with one child.
    ASSERT_EQ(xml.ElementCount(), 1);
    EXPECT_EQ(xml.Element(0)->ElementCount(), 1);
    TXML broken;
    EXPECT_THROW(XMLFromImageFiles(broken, base + QStringLiteral("/Broken.xml")), EXMLError);
    TXML missing;
    // A parse error throws EXMLError, while a missing name throws EFOpenError.
    EXPECT_THROW(XMLFromImageFiles(missing, base + QStringLiteral("/none.xml")), EFOpenError);
    GlobalImageFiles = nullptr;
}

TEST_F(Layered, InlinedStyleSheetTextIsNotSearchedAgain)
{
    // A style sheet holding a link tag (to itself or another sheet) stays text: following it again
    // would nest sheets, and a sheet naming itself would never end.
    ASSERT_TRUE(writeFile(base + QStringLiteral("/page.qcf"),
                          BuildContainer(1, {{"p.htm", "<link rel=stylesheet href=a.css><p>x</p>"},
                                             {"a.css", "/* <link rel=stylesheet href=b.css> */"},
                                             {"b.css", "b { }"}})));
    set.Open(base + QStringLiteral("/page.qcf"), true, true);
    QString html;
    ASSERT_TRUE(set.InlinePage(base + QStringLiteral("/p.htm"), html));
    // The text of a.css appears inside the style element as written, and b.css is never pulled in.
    EXPECT_EQ(html.toStdString(), "<style>/* <link rel=stylesheet href=b.css> */</style><p>x</p>");
}
