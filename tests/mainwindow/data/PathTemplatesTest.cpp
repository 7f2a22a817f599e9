// Attribute templates, path expansion, "!" file references and name forming.
#include <cerrno>

#include <gtest/gtest.h>

#include <QDir>

#include "ContainerFixtures.h"
#include "DataFolders.h"
#include "DataTestSupport.h"
#include "GenericFileSystem.h"
#include "PathTemplates.h"
#include "QuilImageFiles.h"
#include "WinHelpers.h"
#include "XML.h"

using datatest::EnvScope;
using testsupport::writeFile;

namespace {

// The three folders are base, program and presentation, as the table below shows; the program
// folder ends in "\" so that "%ExePath%\x" tests the collapsing of the doubled separator.
const TPathFolders kFolders{QStringLiteral("C:\\B"), QStringLiteral("/opt/p\\"), QStringLiteral("/pub\\Pres")};

} // namespace

TEST(ExpandPath, Table)
{
    // EnvScope undoes these variable changes when the test ends.
    EnvScope env;
    env.Set("PLENDO_TEST_SET", QStringLiteral("/v"));
    env.Unset("PLENDO_TEST_UNSET");
    env.Unset("APPDATA");
    // Paths starting with ".\" or "./" expand against the current folder, so the expected values
    // are built from it.
    const QString cwd = QDir::currentPath();
    struct Case {
        QString path, expanded;
    };
    // A lone "%" without a closing one is kept as text, while "%%" expands to nothing; an unset
    // variable also expands to nothing.
    const Case cases[] = {
        {"%basedir%\\x", "C:\\B\\x"},
        {"%BaseDir%\\x", "C:\\B\\x"},                       // macros in any case
        {"%BASEPATH%|%basepath%", "C:\\B|C:\\B"},           // every occurrence
        {"%exedir%x", "/opt/p\\x"},
        {"%ExePath%\\x", "/opt/p\\x"},                      // the doubled "\" collapses
        {"%prespath%\\a", "/pub\\Pres\\a"},
        {"a\\\\b\\\\\\c", "a\\b\\c"},
        {"\\\\srv\\share", "\\\\srv\\share"},               // a network name keeps its pair
        {"\\\\srv\\\\share", "\\\\srv\\\\share"},           // ... and the collapsing stops there
        {".\\x", cwd + "\\x"},
        {"./x", cwd + "\\x"},
        {".x\\y", ".x\\y"},
        {"..\\x", "..\\x"},
        {".\\", ".\\"},                                     // too short to stand for the folder
        {"%PLENDO_TEST_SET%\\y", "/v\\y"},
        {"a%PLENDO_TEST_UNSET%b", "ab"},
        {"%plendo_test_set%", "/v"},                        // names in any case, as on Windows
        {"50% off", "50% off"},
        {"%%", ""},
        {"%APPDATA%\\PlendoV5", WindowsVariable("APPDATA") + "\\PlendoV5"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExpandPathIn(kFolders, c.path), c.expanded) << c.path.toStdString();
}

TEST(ExpandPath, PlainCallableReadsTheFoldersWhenCalled)
{
    // The expander is taken before basePath is set and still sees both later values, so it reads
    // the folders on each call rather than copying them.
    TDataFolders folders;
    const TStringFunction expand = folders.PathExpander();
    folders.basePath = QStringLiteral("/one");
    EXPECT_EQ(expand(QStringLiteral("%basedir%\\x")), QStringLiteral("/one\\x"));
    folders.basePath = QStringLiteral("/two");
    EXPECT_EQ(expand(QStringLiteral("%basedir%\\x")), QStringLiteral("/two\\x"));
}

TEST(NameForming, CombinePathAndMakeFileNameIn)
{
    struct Case {
        QString folder, name, combined, madeDad;
    };
    // MakeFileNameIn swaps only the last extension ("a.b.c" becomes "a.b.dad"), ignores dots in
    // folder parts, and treats "%PUBLIC%\x" as relative even though CombinePath leaves it alone.
    const Case cases[] = {
        {"C:\\F", "x", "C:\\F\\x", "C:\\F\\x.dad"},
        {"C:\\F\\", "x.txt", "C:\\F\\x.txt", "C:\\F\\x.dad"},
        {"/a/b", "x", "/a/b\\x", "/a/b\\x.dad"},
        {"/a/b/", "x", "/a/b/x", "/a/b/x.dad"},              // a "/" ends a folder too
        {"", "x.y", "x.y", "x.dad"},
        {"F", "\\x.y", "\\x.y", "\\x.dad"},
        {"F", "D:\\x.y", "D:\\x.y", "D:\\x.dad"},
        {"F", "/abs/x.y", "/abs/x.y", "/abs/x.dad"},         // absolute on Linux
        {"F", "%PUBLIC%\\x", "%PUBLIC%\\x", "F\\%PUBLIC%\\x.dad"},
        {"F", "a.b.c", "F\\a.b.c", "F\\a.b.dad"},
        {"F", "dir.d\\name", "F\\dir.d\\name", "F\\dir.d\\name.dad"},
        {"F", "dir.d/name", "F\\dir.d/name", "F\\dir.d/name.dad"},
        {"F", "", "F\\", "F\\.dad"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CombinePath(c.folder, c.name), c.combined) << c.folder.toStdString() << " + " << c.name.toStdString();
        EXPECT_EQ(MakeFileNameIn(c.folder, c.name, ".dad"), c.madeDad)
            << c.folder.toStdString() << " + " << c.name.toStdString();
    }
}

// The template cases on an element below one that carries seqpath.
TEST(Realize, Table)
{
    // Only the "Realize, Table" template cases are affected by these variables, and EnvScope
    // restores them when the test ends.
    EnvScope env;
    env.Set("PLENDO_TEST_SET", QStringLiteral("/v"));
    env.Unset("PLENDO_TEST_UNSET");
    const QString longText(20000, u'x');
    const TStringFunction identity = [](const QString &s) { return s; };
    const TStringFunction fake = [](const QString &s) { return s == QLatin1String("Title") ? QStringLiteral("[Title]") : s; };
    struct Case {
        const char *what;
        QStringList attributes;
        QString tag, locale;
        TStringFunction xlate;
        QString realized;
    };
    // "%seqpath%" comes from the PLENDO parent; "%\LOCALE%" gives "\deu" when both locale and
    // translator are present, and nothing otherwise, so "C:\P\deu\x.html" shrinks to
    // "C:\P\x.html".
    const QString presentation = QStringLiteral("TEXT=%seqpath%%\\LOCALE%\\%NAME%.html");
    // In the long result, the first "%L%" is replaced by 20000 characters, but the second is left
    // standing, so the length cap stops the expansion before a second copy is added.
    const Case cases[] = {
        {"presentation text", {"Name=x", presentation}, "TEXT", "deu", identity, "C:\\P\\deu\\x.html"},
        {"locale code trimmed", {"Name=x", presentation}, "TEXT", " deu ", identity, "C:\\P\\deu\\x.html"},
        {"empty locale code", {"Name=x", presentation}, "TEXT", "", identity, "C:\\P\\x.html"},
        {"no translator", {"Name=x", presentation}, "TEXT", "deu", {}, "C:\\P\\x.html"},
        {"localised attribute", {"deu_TITLE=Titel", "TITLE=Title"}, "TITLE", "deu", fake, "Titel"},
        {"translated attribute", {"TITLE=Title"}, "TITLE", "fra", fake, "[Title]"},
        {"untranslated attribute", {"TITLE=Title"}, "TITLE", "fra", {}, "Title"},
        {"own token", {"NAME=a%NAME%b"}, "NAME", "", {}, "ab"},
        {"own token with backslash", {"NAME=a%\\NAME%b"}, "NAME", "", {}, "ab"},
        {"set variable", {"P=%PLENDO_TEST_SET%\\y"}, "P", "", {}, "/v\\y"},
        {"unset variable", {"P=a%PLENDO_TEST_UNSET%b"}, "P", "", {}, "ab"},
        {"unset with backslash", {"P=a%\\PLENDO_TEST_UNSET%b"}, "P", "", {}, "ab"},
        {"macro in mixed case", {"P=%BaseDir%\\z"}, "P", "", {}, "C:\\B\\z"},
        {"program folder", {"P=%exedir%h"}, "P", "", {}, "/opt/p\\h"},
        {"single percent", {"P=50% more"}, "P", "", {}, "50% more"},
        {"double percent stops", {"Name=x", "P=a%%b%NAME%"}, "P", "", {}, "a%%b%NAME%"},
        {"double percent after a token", {"Name=x", "P=%NAME%%%NAME%"}, "P", "", {}, "x%%NAME%"},
        {"rescanned value", {"Name=x", "Q=<%NAME%>", "P=%Q%%Q%"}, "P", "", {}, "<x><x>"},
        {"LOCALE without translator", {"P=a%LOCALE%b"}, "P", "deu", {}, "ab"},
        {"mutual pair", {"M=%N%", "N=%M%"}, "M", "", {}, "%N%"},                 // 64 substitutions
        {"long result", {"L=" + longText, "W=%L%%L%"}, "W", "", {}, longText + "%L%"},
    };
    // Each case gets a fresh SEQUENCE child that is deleted afterwards, so attributes from one
    // case never leak into the next.
    TXMLElement root(QStringLiteral("PLENDO"));
    root.SetAttribute(QStringLiteral("seqpath"), QStringLiteral("C:\\P"));
    for (const Case &c : cases) {
        TXMLElement *e = root.NewElement(QStringLiteral("SEQUENCE"));
        for (const QString &a : c.attributes)
            e->SetAttribute(a.section(u'=', 0, 0), a.section(u'=', 1));
        // Templates are expanded through ExpandPathIn with the fixed kFolders, so macros like
        // "%basedir%" give "C:\B".
        EXPECT_EQ(RealizeTemplate(c.tag, e, c.locale, c.xlate, [](const QString &s) { return ExpandPathIn(kFolders, s); }),
                  c.realized)
            << c.what;
        root.DeleteElement(e);
    }
}

TEST(Realize, ValuesThatReferToEachOtherStopAndLogOnce)
{
    QTemporaryDir tmp;
    EnvScope env;
    env.Set("PLENDO_PUBLIC_DIR", tmp.path());
    // "--Logging" turns the diagnostic log on; PLENDO_PUBLIC_DIR places it in the temporary
    // folder.
    InitParamListFrom({"Plendo", "--Logging"}, tmp.filePath("Plendo"), tmp.path());
    StartLog();
    ASSERT_TRUE(LoggingOn());
    TXMLElement e(QStringLiteral("MOVIE"));
    e.SetAttribute(QStringLiteral("A"), QStringLiteral("%B%"));
    e.SetAttribute(QStringLiteral("B"), QStringLiteral("%A%"));
    e.SetAttribute(QStringLiteral("G"), QStringLiteral("%H%%H%"));
    e.SetAttribute(QStringLiteral("H"), QStringLiteral("%G%%G%"));
    TDataFolders folders;
    // The same stopped expansions are repeated three times to show that each attribute is logged
    // only once.
    for (int i = 0; i < 3; ++i) {
        // An even number of substitutions (64) swaps "%B%" and "%A%" back and forth and ends on
        // "%B%".
        EXPECT_EQ(folders.Realize(QStringLiteral("A"), &e, QString(), {}), QStringLiteral("%B%"));
        // Each substitution adds a token: bounded by the count, well below the length cap.
        const QString grown = folders.Realize(QStringLiteral("G"), &e, QString(), {});
        EXPECT_TRUE(grown.startsWith(QStringLiteral("%"))) << grown.toStdString();
        // Each step replaces a three-character token with a six-character pair: "%H%%H%" (6)
        // becomes "%G%%G%%H%" (9), giving 6 + 3 × kMaxRealizeSubstitutions in all.
        EXPECT_EQ(grown.size(), 6 + 3 * kMaxRealizeSubstitutions) << grown.toStdString();
    }
    const QString log = QString::fromUtf8(testsupport::readFile(LogFileName()));
    // The log is read before StopLog so that the whole text written by the three rounds is
    // present.
    StopLog();
    EXPECT_EQ(log.count(QStringLiteral("Realize: expansion of A stopped: more than 64 substitutions")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Realize: expansion of G stopped")), 1) << log.toStdString();
}

// "!" references: a base folder with a local file and a container, the program folder beside it.
class Indirect : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path();
        // basePath mixes "/" and "\" on purpose; the files are written below to the same folder
        // using "/" only.
        scope.folders.basePath = root + QStringLiteral("/common\\PlendoV5\\Run");
        scope.folders.exePath = root + QStringLiteral("/bin\\");
        scope.debug = [this](const QString &line) { debugLines << line; };
        const QString run = root + QStringLiteral("/common/PlendoV5/Run/");
        ASSERT_TRUE(writeFile(run + "local.txt", "one\r\ntwo"));
        // The container holds one entry, "Notes\inside.txt", which is found only through the
        // container set, not on disk.
        ASSERT_TRUE(writeFile(run + "content.qcf", fixtures::BuildContainer(1, {{"Notes\\inside.txt", "in container\n"}})));
        // secret.txt lies one level above the base folder, so it exists but is not within reach.
        ASSERT_TRUE(writeFile(root + "/common/PlendoV5/secret.txt", "secret"));
        ASSERT_TRUE(writeFile(root + "/outside.txt", "outside"));
        ASSERT_TRUE(writeFile(root + "/bin/exefile.txt", "exe"));
        // Every ".qcf" file in the base folder is opened; the fixture expects exactly one.
        set.Open(ResolveDiskPath(scope.folders.basePath + QStringLiteral("\\*.qcf")), true, true);
        ASSERT_EQ(set.ContainerCount(), 1);
        // The global set must point at this fixture's member; TearDown clears it before the member
        // is destroyed.
        GlobalImageFiles = &set;
    }
    void TearDown() override { GlobalImageFiles = nullptr; }

    QTemporaryDir tmp;
    QString root;
    TQuilImageFiles set;
    TIndirectScope scope;
    QStringList debugLines;
};

TEST_F(Indirect, ReadsOnlyTheProgramsOwnFiles)
{
    const QString base = scope.folders.basePath;
    struct Case {
        QString value, result;
    };
    // Contents come back with "\r\n" line ends and one added at the end ("one\r\ntwo" gives
    // "one\r\ntwo\r\n"); a refused or missing file gives "_" followed by the path that was looked
    // for.
    const Case cases[] = {
        {"!local.txt", "one\r\ntwo\r\n"},
        {"!Notes\\inside.txt", "in container\r\n"},              // from the container
        {"!notes/INSIDE.txt", "in container\r\n"},               // entry names ignore case
        {"!%BaseDir%\\local.txt", "one\r\ntwo\r\n"},
        {"!%exedir%exefile.txt", "exe\r\n"},
        {"!" + root + "/bin/exefile.txt", "exe\r\n"},            // absolute, in the program folder
        {"!missing.txt", "_" + base + "\\missing.txt"},
        {"!..\\secret.txt", "_" + base + "\\..\\secret.txt"},    // exists, but above the base folder
        {"!Notes/../../secret.txt", "_" + base + "\\Notes/../../secret.txt"},
        {"!" + root + "/outside.txt", "_" + root + "/outside.txt"},
        {"!" + root + "/common/PlendoV5/Run2/x", "_" + root + "/common/PlendoV5/Run2/x"}, // a prefix only
        {"!a", "!a"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckIndirectIn(scope, c.value), c.result) << c.value.toStdString();
    // At the default debug level nothing is written to the debug callback.
    EXPECT_TRUE(debugLines.isEmpty()) << "debug lines need a level above 1";
}

TEST_F(Indirect, DebugLinesAboveLevelOne)
{
    const QString base = scope.folders.basePath;
    // Level 1 is still silent, even for a missing file.
    scope.debugMode = 1;
    CheckIndirectIn(scope, QStringLiteral("!missing.txt"));
    EXPECT_TRUE(debugLines.isEmpty());
    scope.debugMode = 2;
    CheckIndirectIn(scope, QStringLiteral("!local.txt"));
    // A file that is found yields a single line: the base folder, the value, and the resolved
    // path.
    EXPECT_EQ(debugLines, QStringList{"CheckIndirect: (" + base + ") !local.txt=" + base + "\\local.txt"});
    debugLines.clear();
    CheckIndirectIn(scope, QStringLiteral("!..\\secret.txt"));
    // A file refused for lying above the base folder adds a line with EACCES as its last error.
    EXPECT_EQ(debugLines, (QStringList{"CheckIndirect: (" + base + ") !..\\secret.txt=" + base + "\\..\\secret.txt",
                                       "     LastError: " + QString::number(EACCES)}));
    debugLines.clear();
    CheckIndirectIn(scope, QStringLiteral("!missing.txt"));
    ASSERT_EQ(debugLines.size(), 2);
    EXPECT_EQ(debugLines[0], "CheckIndirect: (" + base + ") !missing.txt=" + base + "\\missing.txt");
    // A missing file reports ENOENT instead.
    EXPECT_EQ(debugLines[1], "     LastError: " + QString::number(ENOENT));
}

TEST_F(Indirect, BaseFolderBeforeTheContainersAreLoaded)
{
    // The set's own base folder is empty until a container is loaded: the base path still counts.
    TQuilImageFiles empty;
    // The empty set has no containers, so only the base path in the scope marks the allowed
    // folder.
    GlobalImageFiles = &empty;
    EXPECT_EQ(CheckIndirectIn(scope, QStringLiteral("!local.txt")), QStringLiteral("one\r\ntwo\r\n"));
    // Files outside the base folder are still refused when no container is loaded.
    EXPECT_EQ(CheckIndirectIn(scope, "!" + root + "/outside.txt"), "_" + root + "/outside.txt");
}
