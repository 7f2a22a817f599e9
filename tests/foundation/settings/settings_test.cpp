// The settings store: its file format, typed values across processes, names in any case, the
// machine fallback, migration from earlier major versions, concurrent writers and window places.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>
#include <csignal>
#include <ctime>
#include <functional>
#include <unistd.h>

#include <gtest/gtest.h>

#include <limits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include "GeneralLog.h"
#include "Params.h"
#include "ReadOnlyFolder.h"
#include "RegConfig.h"
#include "RegStore.h"
#include "TestSupport.h"
#include "VersionTable.h"
#include "WinHelpers.h"
#include "WindowPlaces.h"

using testsupport::readFile;
using testsupport::writeFile;

// Lets gtest print a QString in a failed EXPECT_EQ as quoted UTF-8 text instead of raw bytes;
// gtest finds a PrintTo overload that sits beside the printed type.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Every test gets its own user and machine hives and a program folder of its own.
class Settings : public ::testing::Test {
protected:
    // Removed with all its contents when the fixture is destroyed, after TearDown; each test gets
    // a fresh fixture, so no hive or log outlives its test.
    QTemporaryDir tmp;
    // All three lie under tmp; userDir is reassigned for each case in
    // WhatIsNoRegularFileUnderTheSettingsNamesIsLeftAlone, so userFile() follows it.
    QString userDir, machineDir, exe;

    // Must run before any TRegConfig is built: the store finds the user hive through
    // XDG_CONFIG_HOME and the machine hive through XDG_CONFIG_DIRS. The parameters go first
    // because InitVersionInfo reads files beside the program, as
    // ExternalResChangesTheSettingsKeyAndFile shows by writing bin/external.res.
    void SetUp() override
    {
        // "config" and "xdg" are separate folders, so the user hive and the machine hive are never
        // the same file.
        userDir = tmp.filePath(QStringLiteral("config"));
        machineDir = tmp.filePath(QStringLiteral("xdg"));
        // The program sits in its own bin folder so a test can drop files beside it without
        // touching the temporary root.
        exe = tmp.filePath(QStringLiteral("bin/Plendo"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(userDir));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(machineDir));
        InitParamListFrom({exe}, exe, tmp.path());
        InitVersionInfo();
    }
    // The environment and the parameter list are process-wide, so they are reset here; otherwise
    // the next test would start with this test's folders.
    void TearDown() override
    {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_CONFIG_DIRS");
        // An empty program path leaves no program folder for InitVersionInfo to read from.
        InitParamListFrom({QString()}, QString(), tmp.path());
        InitVersionInfo();
    }
    // The same relative path serves under both the user root and the machine root; it holds only
    // while no external.res renames the product.
    QString hiveName() const
    {
        return QStringLiteral(PLENDO_COMPANY_NAME "/" PLENDO_PRODUCT_NAME ".reg");
    }
    QString userFile() const { return userDir + u'/' + hiveName(); }
    QString machineFile() const { return machineDir + u'/' + hiveName(); }
    // A machine hive with one key and its values.
    void writeMachine(const QByteArray &keyAndValues)
    {
        // "Plendo Settings 1" must be the first line; ParseRegFile rejects a text that lacks it
        // (see ReadsTheDocumentedFormAndRejectsOthers).
        ASSERT_TRUE(writeFile(machineFile(), "Plendo Settings 1\n" + keyAndValues));
    }
    // The key line under which a plain TRegConfig reads its values, as
    // MachineHiveIsAReadOnlyFallback shows with Site and Both.
    static QByteArray baseKey() { return "[Software\\" PLENDO_COMPANY_NAME "\\" PLENDO_PRODUCT_NAME "]\n"; }
};

} // namespace

TEST(SettingsFormat, RoundTripsEveryTypeAndAwkwardNames)
{
    TRegKeyNode root;
    // With create set to true, Find builds every missing level. The ']' and '%' in a key name
    // check that key lines are escaped and read back.
    TRegKeyNode *k = root.Find({QStringLiteral("Software"), QStringLiteral("A]b%c"), QStringLiteral("new")}, true);
    // A quote, a backslash, a newline, a tab, a control character and non-ASCII letters all have
    // to survive the text form.
    k->SetValue(QStringLiteral("Text"), TRegValue::String(QStringLiteral("q\"uote\\back\nline\ttab\x01 \u00E9\u4E2D")));
    // The largest dword, 0xFFFFFFFF, under a name that holds quotes and '=', the characters that
    // delimit a value line.
    k->SetValue(QStringLiteral("Name \"with\" =quotes"), TRegValue::Integer(0xFFFFFFFFu));
    k->SetValue(QStringLiteral("Flag"), TRegValue::Binary(QByteArray(1, '\1')));
    // An empty binary has to come back as a value, not vanish.
    k->SetValue(QStringLiteral("Empty"), TRegValue::Binary(QByteArray()));
    // String() builds a text value; only its Type is switched to the expanding kind, so the round
    // trip must keep that type apart.
    TRegValue ex = TRegValue::String(QStringLiteral("%APPDATA%\\x"));
    ex.Type = TRegDataType::rdExpandString;
    // The empty name is the key's default value.
    k->SetValue(QString(), ex);
    // A key without values must still be written and read back.
    root.Find({QStringLiteral("Software"), QStringLiteral("EmptyKey")}, true);

    const QByteArray text = FormatRegFile(root);
    TRegKeyNode back;
    QString error;
    // On failure, error holds the parser's reason and the whole text is printed with it.
    ASSERT_TRUE(ParseRegFile(text, back, &error)) << error.toStdString() << "\n" << text.toStdString();
    // Formatting what was parsed gives the same bytes, so a load and a save leave an untouched
    // file unchanged.
    EXPECT_EQ(FormatRegFile(back), text);
    // Every level is looked up in another case; key names fold case when read.
    const TRegKeyNode *bk = back.Find(QStringList{QStringLiteral("software"), QStringLiteral("a]B%C"), QStringLiteral("NEW")});
    ASSERT_NE(bk, nullptr);
    EXPECT_EQ(*bk->Value(QStringLiteral("text")), *k->Value(QStringLiteral("Text")));
    // Value names fold case too, quotes and '=' included.
    EXPECT_EQ(bk->Value(QStringLiteral("NAME \"WITH\" =QUOTES"))->Number, 0xFFFFFFFFu);
    EXPECT_EQ(bk->Value(QString())->Type, TRegDataType::rdExpandString);
    EXPECT_NE(back.Find(QStringList{QStringLiteral("Software"), QStringLiteral("EmptyKey")}), nullptr);
}

TEST(SettingsFormat, ReadsTheDocumentedFormAndRejectsOthers)
{
    // CRLF line ends, a ';' comment line and escaped quotes inside a text must all be accepted.
    const QByteArray file = "Plendo Settings 1\r\n"
                            "; written by hand\r\n"
                            "[Software\\Plendo\\Plendo\\V5]\r\n"
                            "\"LastUser\"=\"Dr. A \\\"Quoted\\\" B\"\r\n"
                            "\"Width\"=dword:000003e8\r\n"
                            "\"Maximized\"=hex:01\r\n"
                            "\"Blob\"=hex:de,ad, be ,ef\r\n";
    TRegKeyNode root;
    ASSERT_TRUE(ParseRegFile(file, root));
    const TRegKeyNode *k = root.Find(QStringList{"Software", "Plendo", "Plendo", "V5"});
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->Value("lastuser")->Text, QStringLiteral("Dr. A \"Quoted\" B"));
    // dword values are eight hex digits: 0x3e8 = 1000.
    EXPECT_EQ(k->Value("Width")->Number, 1000u);
    // Hex bytes are comma-separated, with blanks allowed around them.
    EXPECT_EQ(k->Value("Blob")->Data, QByteArray::fromHex("deadbeef"));
    // ValueNames keeps the order and spelling of the file.
    EXPECT_EQ(k->ValueNames(), (QStringList{"LastUser", "Width", "Maximized", "Blob"}));

    // Blanks and tabs around lines (a file edited by hand) are no damage.
    TRegKeyNode edited;
    // Blanks around the header, the key line and the value lines are dropped, while the blank
    // inside the quotes ("a b ") is kept.
    ASSERT_TRUE(ParseRegFile("Plendo Settings 1 \n  [K] \t\n\t\"S\"=\"a b \"  \n  \"N\"=dword:00000002\t\n", edited));
    const TRegKeyNode *ek = edited.Find(QStringList{"K"});
    ASSERT_NE(ek, nullptr);
    EXPECT_EQ(ek->Value("S")->Text, QStringLiteral("a b "));
    EXPECT_EQ(ek->Value("N")->Number, 2u);

    // Only a text without the first line is no settings file at all.
    for (const char *b : {"[Software]\n", "\x89PNG\r\n\x1a\n", "Plendo Settings 2\n[K]\n"}) {
        TRegKeyNode r;
        EXPECT_FALSE(ParseRegFile(b, r)) << b;
        // A rejected text leaves the tree empty rather than half filled.
        EXPECT_TRUE(r.Keys.empty());
    }
    TRegKeyNode empty;
    // An empty text counts as a valid, empty hive, so an empty file is no damage.
    EXPECT_TRUE(ParseRegFile(QByteArray(), empty));
}

TEST(SettingsFormat, ALineThatCannotBeReadIsKeptAndTheRestIsRead)
{
    // One line the parser cannot take as a value, and whether it is reported to the caller.
    struct Case {
        const char *what;
        QByteArray line;
        bool logged; // comments are kept without a word
    } cases[] = {
        {"single backslashes", "\"Folder\"=\"C:\\Users\\me\"", true},
        {"hash comment", "# note by the admin", false},
        {"semicolon comment", "  ; indented note", false},
        {"unquoted name", "Folder=\"x\"", true},
        {"negative dword", "\"N\"=dword:-1", true},
        {"nine-digit dword", "\"N\"=dword:123456789", true},
        {"unterminated text", "\"T\"=\"unterminated", true},
        {"unknown escape", "\"T\"=\"bad \\q escape\"", true},
        {"bad byte", "\"H\"=hex:1,zz", true},
        {"unknown type", "\"W\"=qword:1", true},
    };
    // Each bad line sits between two good values, so the test shows that reading goes on past it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray file = "Plendo Settings 1\n[K]\n\"A\"=\"one\"\n" + c.line + "\n\"B\"=dword:00000002\n";
        TRegKeyNode root;
        QStringList unread;
        // The parse still succeeds; unread collects the lines that were kept but not understood.
        ASSERT_TRUE(ParseRegFile(file, root, nullptr, &unread));
        const TRegKeyNode *k = root.Find(QStringList{"K"});
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->Value("A")->Text, QStringLiteral("one"));
        EXPECT_EQ(k->Value("B")->Number, 2u);
        // Each entry is "line N: " followed by the line as written. Comment lines are never
        // listed.
        EXPECT_EQ(unread, c.logged ? QStringList{QStringLiteral("line 4: ") + QString::fromUtf8(c.line)} : QStringList());
        // Written back unchanged, in its key, and read the same way again.
        const QByteArray written = FormatRegFile(root);
        // In the written form the key's readable values come first and the kept lines after them:
        // B moves ahead of the bad line. A blank line follows the header and each key.
        EXPECT_EQ(written, "Plendo Settings 1\n\n[K]\n\"A\"=\"one\"\n\"B\"=dword:00000002\n" + c.line + "\n\n");
        TRegKeyNode again;
        // The written text must read back to the same tree, so a kept line never grows or moves on
        // each save.
        ASSERT_TRUE(ParseRegFile(written, again));
        EXPECT_EQ(FormatRegFile(again), written);
    }

    // A value outside any key stays before the first key; the values of a key line that cannot be
    // read stay with it and never join the key above.
    const QByteArray file = "Plendo Settings 1\n\"Early\"=\"x\"\n[K]\n\"A\"=\"1\"\n[Broken\n\"A\"=\"2\"\n\"C\"=\"3\"\n[L]\n\"D\"=\"4\"\n";
    TRegKeyNode root;
    QStringList unread;
    ASSERT_TRUE(ParseRegFile(file, root, nullptr, &unread));
    EXPECT_EQ(unread.size(), 4);
    // A stays "1": the A below [Broken belongs to the broken key, not to K.
    EXPECT_EQ(root.Find(QStringList{"K"})->Value("A")->Text, QStringLiteral("1"));
    EXPECT_EQ(root.Find(QStringList{"K"})->Value("C"), nullptr);
    EXPECT_EQ(root.Find(QStringList{"L"})->Value("D")->Text, QStringLiteral("4"));
    // The lone value keeps its own block before K, and [Broken keeps its values directly after
    // K's, without a blank line between them.
    EXPECT_EQ(FormatRegFile(root), "Plendo Settings 1\n\n\"Early\"=\"x\"\n\n[K]\n\"A\"=\"1\"\n[Broken\n\"A\"=\"2\"\n"
                                   "\"C\"=\"3\"\n\n[L]\n\"D\"=\"4\"\n\n");
    // Storing a value of the name a line stood for replaces that line; the others stay.
    TRegKeyNode edited;
    // The unreadable dword and the '#' note are both kept lines of K.
    ASSERT_TRUE(ParseRegFile("Plendo Settings 1\n[K]\n\"N\"=dword:-1\n# note\n", edited));
    TRegKeyNode *k = edited.Find(QStringList{"K"}, false);
    // The kept line was the N value, so setting N takes its place rather than adding a second N.
    EXPECT_TRUE(k->SetValue("N", TRegValue::Integer(5)));
    EXPECT_EQ(FormatRegFile(edited), "Plendo Settings 1\n\n[K]\n\"N\"=dword:00000005\n# note\n\n");
    // A note above the first line is kept too (below it, where the format wants its first line).
    TRegKeyNode noted;
    // A note above the header is accepted and written back below it, as its own block.
    ASSERT_TRUE(ParseRegFile("# written by the admin\nPlendo Settings 1\n[K]\n\"A\"=\"1\"\n", noted));
    EXPECT_EQ(FormatRegFile(noted), "Plendo Settings 1\n\n# written by the admin\n\n[K]\n\"A\"=\"1\"\n\n");
}

TEST(SettingsFormat, TextsInWindows1252AreReadAsSuch)
{
    TRegKeyNode root;
    // A text that is not valid UTF-8 is read as windows-1252: 0xFC gives ü and 0x80 the euro sign.
    ASSERT_TRUE(ParseRegFile("Plendo Settings 1\n[K]\n\"User\"=\"M\xfcller\"\n\"Sign\"=\"\x80 5\"\n", root));
    EXPECT_EQ(root.Find(QStringList{"K"})->Value("User")->Text, QStringLiteral("M\u00FCller"));
    EXPECT_EQ(root.Find(QStringList{"K"})->Value("Sign")->Text, QStringLiteral("\u20AC 5"));
    // Valid UTF-8 stays UTF-8.
    ASSERT_TRUE(ParseRegFile("Plendo Settings 1\n[K]\n\"User\"=\"M\xc3\xbcller\"\n", root));
    EXPECT_EQ(root.Find(QStringList{"K"})->Value("User")->Text, QStringLiteral("M\u00FCller"));
}

TEST_F(Settings, TypesSurviveAnotherProcess)
{
    QString out;
    // The child returns 0 only if its writes went to the user hive, so a nonzero exit code means
    // the child never reached the file.
    ASSERT_EQ(testsupport::runProgram(QStringLiteral(REG_CHILD), {QStringLiteral("types")}, &out), 0) << out.toStdString();
    TRegConfig config;
    // The child wrote A and C in upper case; they are read here in lower case.
    const QVariant a = config.GetSetting(QStringLiteral("a"));
    const QVariant b = config.GetSetting(QStringLiteral("B"));
    const QVariant c = config.GetSetting(QStringLiteral("c"));
    // The variant type follows the stored type: dword gives Int, a text gives QString, a one-byte
    // hex gives Bool.
    EXPECT_EQ(a.typeId(), QMetaType::Int);
    EXPECT_EQ(a.toInt(), 1);
    EXPECT_EQ(b.typeId(), QMetaType::QString);
    EXPECT_EQ(b.toString(), QStringLiteral("1"));
    EXPECT_EQ(c.typeId(), QMetaType::Bool);
    EXPECT_TRUE(c.toBool());
    // The user hive path follows XDG_CONFIG_HOME as set in SetUp.
    EXPECT_EQ(config.UserHiveFile(), userFile());
    const QByteArray text = readFile(userFile());
    EXPECT_TRUE(text.contains("\"A\"=dword:00000001\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"B\"=\"1\"\n"));
    // A Boolean is written as a single hex byte.
    EXPECT_TRUE(text.contains("\"C\"=hex:01\n"));
    // The file must not be readable by group or others.
    EXPECT_EQ(QFile::permissions(userFile()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}

TEST_F(Settings, NamesMatchInAnyCaseAndKeepTheirSpelling)
{
    TRegConfig config;
    config.SetString(QStringLiteral("LastUser"), QStringLiteral("x"));
    // The second write matches the first name in another case, so it overwrites the value.
    config.SetString(QStringLiteral("LASTUSER"), QStringLiteral("y"));
    EXPECT_EQ(config.GetString(QStringLiteral("lastuser")), QStringLiteral("y"));
    // Only one name remains, spelled as first written.
    EXPECT_EQ(config.ValueNames(), QStringList{QStringLiteral("LastUser")});
    // A second instance (a fresh read of the file) sees the same.
    TRegConfig again;
    EXPECT_EQ(again.ValueNames(), QStringList{QStringLiteral("LastUser")});
    EXPECT_EQ(again.GetString(QStringLiteral("LaStUsEr")), QStringLiteral("y"));
    // Only ASCII letters fold, as in every stored name.
    again.SetString(QStringLiteral("\u00C4rzte"), QStringLiteral("z"));
    // "ÄRZTE" differs from "Ärzte" only in ASCII letters, so it matches. "ärzte" differs in Ä,
    // which does not fold, so it misses.
    EXPECT_EQ(again.GetString(QStringLiteral("\u00C4RZTE")), QStringLiteral("z"));
    EXPECT_EQ(again.GetString(QStringLiteral("\u00E4rzte")), QString());
    // DeleteValue returns true only when a value was removed; the second delete of LastUser finds
    // none and returns false.
    EXPECT_TRUE(again.DeleteValue(QStringLiteral("\u00C4rzte")));
    EXPECT_TRUE(again.DeleteValue(QStringLiteral("LASTUSER")));
    EXPECT_TRUE(again.ValueNames().isEmpty());
    EXPECT_FALSE(again.DeleteValue(QStringLiteral("LastUser")));
}

TEST_F(Settings, ConversionsDefaultsAndTruth)
{
    TRegConfig config;
    // Defaults are "Name=Value" strings, used when no value of that name is stored.
    config.Defaults() << QStringLiteral("DefY=Y") << QStringLiteral("DefN=12");
    // A missing value with no default reads as an empty text, 0 and false.
    EXPECT_EQ(config.GetString(QStringLiteral("none")), QString());
    EXPECT_EQ(config.GetInteger(QStringLiteral("none")), 0);
    EXPECT_FALSE(config.GetTruth(QStringLiteral("none")));
    // The default name is matched in any case.
    EXPECT_TRUE(config.GetTruth(QStringLiteral("defy")));
    EXPECT_EQ(config.GetInteger(QStringLiteral("DefN")), 12);

    // One stored value, read back as a truth, a text and a number.
    const struct {
        QVariant stored;
        bool truth;
        const char *text;
        int number;
    } cases[] = {
        {QVariant(QStringLiteral("true")), false, "true", 0},
        {QVariant(QStringLiteral("True")), true, "True", 0},
        {QVariant(QStringLiteral("T")), true, "T", 0},
        {QVariant(QStringLiteral("Y")), true, "Y", 0},
        {QVariant(QStringLiteral("-1")), true, "-1", -1},
        {QVariant(QStringLiteral("42")), false, "42", 42},
        {QVariant(2), false, "2", 2},
        {QVariant(1), true, "1", 1},
        {QVariant(-5), false, "-5", -5},
        {QVariant(true), true, "Y", 0},
        {QVariant(false), false, "N", 0},
        {QVariant(3.5), false, "3.5", 0}, // stored as its text
    };
    for (const auto &c : cases) {
        // Every case overwrites the same name V, whatever the type of the value before.
        config.SetSetting(QStringLiteral("V"), c.stored);
        EXPECT_EQ(config.GetTruth(QStringLiteral("V")), c.truth) << c.text;
        EXPECT_EQ(config.GetString(QStringLiteral("V")), QString::fromUtf8(c.text));
        EXPECT_EQ(config.GetInteger(QStringLiteral("V")), c.number) << c.text;
    }
    // A null value deletes; the default shows again.
    config.SetInteger(QStringLiteral("DefN"), 7);
    EXPECT_EQ(config.GetInteger(QStringLiteral("DefN")), 7);
    // A null variant deletes the stored 7, so the default "12" shows again, as a text.
    config.SetSetting(QStringLiteral("DefN"), QVariant());
    EXPECT_EQ(config.GetSetting(QStringLiteral("DefN")), QVariant(QStringLiteral("12")));
    // A null variant also removes a default; the name is matched in any case.
    config.SetDefault(QStringLiteral("defn"), QVariant());
    EXPECT_EQ(config.GetDefault(QStringLiteral("DefN")), QString());
    // A default may be given as a bool; it is then read as a truth.
    config.SetDefault(QStringLiteral("B"), QVariant(true));
    EXPECT_TRUE(config.GetTruth(QStringLiteral("B")));
}

TEST_F(Settings, MachineHiveIsAReadOnlyFallback)
{
    // A two-byte hex value has no type TRegConfig reads.
    writeMachine(baseKey() + "\"Site\"=\"Clinic\"\n\"Both\"=\"machine\"\n\"Wide\"=hex:01,02\n");
    TRegConfig config;
    EXPECT_EQ(config.GetString(QStringLiteral("site")), QStringLiteral("Clinic"));
    // The user hive is written and read before the machine hive, so the user's value wins for
    // Both.
    config.SetString(QStringLiteral("Both"), QStringLiteral("user"));
    EXPECT_EQ(config.GetString(QStringLiteral("Both")), QStringLiteral("user"));
    // A binary value longer than one byte is not a Boolean: absent.
    EXPECT_FALSE(config.ValueExists(QStringLiteral("Wide")));
    EXPECT_EQ(config.GetString(QStringLiteral("Wide")), QString());
    // No write reaches the machine file.
    EXPECT_FALSE(readFile(machineFile()).contains("user"));

    TRegConfig machineOnly;
    // Reading only the machine hive leaves nowhere to write; the SetString below is dropped
    // without effect.
    machineOnly.SetKeyLocation(rkLocalMachine);
    EXPECT_EQ(machineOnly.WriteLocation(), wlReadOnly);
    machineOnly.SetString(QStringLiteral("Site"), QStringLiteral("Changed"));
    EXPECT_EQ(machineOnly.GetString(QStringLiteral("Site")), QStringLiteral("Clinic"));
    EXPECT_EQ(config.WriteLocation(), wlCurrentUser);
    TRegConfig userOnly;
    // Reading only the user hive skips the machine fallback, so Site is absent.
    userOnly.SetKeyLocation(rkCurrentUser);
    EXPECT_EQ(userOnly.GetString(QStringLiteral("Site")), QString());
}

TEST_F(Settings, UnreadableMachineHiveCountsAsAbsent)
{
    // A folder where the file should be: it exists but cannot be read.
    ASSERT_TRUE(QDir().mkpath(machineFile()));
    qputenv("PLENDO_PUBLIC_DIR", QFile::encodeName(tmp.filePath(QStringLiteral("public"))));
    // --Logging together with PLENDO_PUBLIC_DIR gives StartLog a folder to log into under tmp.
    InitParamListFrom({exe, QStringLiteral("--Logging")}, exe, tmp.path());
    StartLog();
    {
        TRegConfig config;
        config.SetString(QStringLiteral("A"), QStringLiteral("x"));
        // Each DeleteValue opens the keys again, so the unreadable machine hive is met several
        // times.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(config.GetString(QStringLiteral("A")), QStringLiteral("x"));
            config.DeleteValue(QStringLiteral("Other")); // reopens the keys each time
        }
        EXPECT_EQ(config.GetString(QStringLiteral("B")), QString());
    }
    // The log is read before StopLog, while its name is still known.
    const QString log = QString::fromUtf8(readFile(LogFileName()));
    StopLog();
    qunsetenv("PLENDO_PUBLIC_DIR");
    // The failure is logged once, not on each reopening.
    EXPECT_EQ(log.count(QStringLiteral("RegConfig: cannot open key")), 1) << log.toStdString();
    QDir(machineFile()).removeRecursively();
    // A machine file without the header is no settings file; the user value must still be read.
    writeMachine("this is not a settings file\n");
    TRegConfig again;
    EXPECT_EQ(again.GetString(QStringLiteral("A")), QStringLiteral("x"));
}

TEST_F(Settings, AFileEditedByHandKeepsWhatCannotBeReadAndReadsTheRest)
{
    // Written by an editor in windows-1252, with a path typed as Windows shows it.
    const QByteArray folderLine = "\"Folder\"=\"C:\\Users\\me\"";
    ASSERT_TRUE(writeFile(userFile(), "Plendo Settings 1\n" + baseKey() + "\"Name\"=\"M\xfcller\"\n" + folderLine +
                                          "\n\"Width\"=dword:000003e8\n"));
    QStringList notices;
    // The notice callback collects what would be shown to the user.
    SetRegUserNotice([&notices](const QString &m) { notices << m; });
    qputenv("PLENDO_PUBLIC_DIR", QFile::encodeName(tmp.filePath(QStringLiteral("public"))));
    InitParamListFrom({exe, QStringLiteral("--Logging")}, exe, tmp.path());
    StartLog();
    {
        TRegConfig config;
        EXPECT_EQ(config.GetString(QStringLiteral("Name")), QStringLiteral("M\u00FCller"));
        EXPECT_EQ(config.GetInteger(QStringLiteral("Width")), 1000);
        // The unreadable line gives no value.
        EXPECT_FALSE(config.ValueExists(QStringLiteral("Folder")));
        // This write rewrites the file, which must keep the unreadable line.
        config.SetString(QStringLiteral("New"), QStringLiteral("v"));
        for (int i = 0; i < 3; ++i)
            config.DeleteValue(QStringLiteral("Other")); // reads the file again each time
        EXPECT_EQ(config.GetString(QStringLiteral("Name")), QStringLiteral("M\u00FCller"));
    }
    const QString log = QString::fromUtf8(readFile(LogFileName()));
    StopLog();
    qunsetenv("PLENDO_PUBLIC_DIR");
    SetRegUserNotice(nullptr);
    // Reported once in the log, with the line's text.
    EXPECT_EQ(log.count(QStringLiteral("cannot be read; it is kept as it is")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QString::fromUtf8(folderLine))) << log.toStdString();
    // A partly unreadable file is a log matter; the user is not told.
    EXPECT_TRUE(notices.isEmpty());
    // No .bad copy is made, because the file was still read.
    EXPECT_FALSE(QFileInfo::exists(userFile() + QStringLiteral(".bad")));
    const QByteArray text = readFile(userFile());
    EXPECT_TRUE(text.contains(folderLine + '\n')) << text.toStdString();
    // The windows-1252 ü comes back as UTF-8 (C3 BC) once the file is written.
    EXPECT_TRUE(text.contains("\"Name\"=\"M\xc3\xbcller\"\n")) << text.toStdString();
    TRegConfig again;
    EXPECT_EQ(again.GetString(QStringLiteral("New")), QStringLiteral("v"));
    EXPECT_EQ(again.GetInteger(QStringLiteral("Width")), 1000);
}

TEST_F(Settings, AFileThatCannotBeReadAtAllIsKeptAsBadAndTheUserIsTold)
{
    // Without the header the whole file is rejected.
    const QByteArray damaged = "[Software]\n\"A\"=\"x\"\n";
    ASSERT_TRUE(writeFile(userFile(), damaged));
    QStringList notices;
    SetRegUserNotice([&notices](const QString &m) { notices << m; });
    {
        TRegConfig config;
        // Nothing is read from the rejected file.
        EXPECT_EQ(config.GetString(QStringLiteral("A")), QString());
        config.SetString(QStringLiteral("New"), QStringLiteral("v"));
        // Two writes, yet only one notice is expected below.
        config.SetString(QStringLiteral("Newer"), QStringLiteral("w"));
    }
    SetRegUserNotice(nullptr);
    // The rejected file is set aside as .bad, byte for byte, before the hive is written anew.
    EXPECT_EQ(readFile(userFile() + QStringLiteral(".bad")), damaged);
    ASSERT_EQ(notices.size(), 1);
    // The notice names the .bad file so the user can find it.
    EXPECT_TRUE(notices[0].contains(userFile() + QStringLiteral(".bad"))) << notices[0].toStdString();
    TRegConfig again;
    EXPECT_EQ(again.GetString(QStringLiteral("New")), QStringLiteral("v"));
}

// A FIFO, a link to a device or a folder under the settings file's name neither hangs nor floods
// the start: the settings read as absent, nothing is written over it, it stays as it is and the
// user is told once. A FIFO under the lock's names leaves the file unwritten instead of hanging.
TEST_F(Settings, WhatIsNoRegularFileUnderTheSettingsNamesIsLeftAlone)
{
    // make builds the odd entry at a path; still checks that the entry is there afterwards and
    // unchanged.
    struct Case {
        const char *what;
        const char *suffix;
        std::function<bool(const QString &)> make;
        std::function<bool(const QFileInfo &)> still;
    };
    // Opening a FIFO for reading blocks until a writer opens it, which is the hang being guarded
    // against.
    const auto fifo = [](const QString &f) { return ::mkfifo(QFile::encodeName(f).constData(), 0600) == 0; };
    // A FIFO is neither a file, a folder nor a link, yet it exists.
    const auto isFifo = [](const QFileInfo &i) { return i.exists() && !i.isFile() && !i.isDir() && !i.isSymLink(); };
    const Case cases[] = {
        {"fifo", "", fifo, isFifo},
        {"link to /dev/zero", "", [](const QString &f) { return QFile::link(QStringLiteral("/dev/zero"), f); },
         [](const QFileInfo &i) { return i.isSymLink() && i.symLinkTarget() == QStringLiteral("/dev/zero"); }},
        {"folder", "", [](const QString &f) { return QDir().mkpath(f); }, [](const QFileInfo &i) { return i.isDir(); }},
        {"fifo as the lock", ".lock", fifo, isFifo},
        // QLockFile takes "<lock>.rmlock" before it removes a lock that looks stale.
        {"fifo beside a stale lock", ".lock.rmlock",
         [&](const QString &f) {
             // The lock is the name without ".rmlock", which is the settings file plus ".lock".
             const QString lock = f.chopped(int(qstrlen(".rmlock")));
             // The lock's times are set an hour back so it looks stale.
             const struct utimbuf hourAgo {::time(nullptr) - 3600, ::time(nullptr) - 3600};
             // The lock names a process on another host, and utime backdates it; only then is the
             // FIFO made under ".lock.rmlock".
             return writeFile(lock, "999999\nPlendo\nanother-machine\n") &&
                    ::utime(QFile::encodeName(lock).constData(), &hourAgo) == 0 && fifo(f);
         },
         isFifo},
    };
    // Counts the cases, so each gets its own settings folder and its own single notice.
    int n = 0;
    for (const Case &c : cases) {
        // A settings folder of its own: the user is told once for each file.
        userDir = tmp.filePath(QStringLiteral("config%1").arg(++n));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(userDir));
        // The company folder must exist so only the entry itself is odd.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(userFile()).absolutePath()));
        const QString name = userFile() + QString::fromLatin1(c.suffix);
        ASSERT_TRUE(c.make(name)) << c.what;
        QStringList notices;
        SetRegUserNotice([&notices](const QString &m) { notices << m; });
        {
            TRegConfig config;
            // The settings file reads as absent, so the default shows.
            config.SetDefault(QStringLiteral("A"), QStringLiteral("default"));
            EXPECT_EQ(config.GetString(QStringLiteral("A")), QStringLiteral("default")) << c.what;
            config.SetString(QStringLiteral("A"), QStringLiteral("x"));
            // Once the odd entry is met, the store reports that it cannot write.
            EXPECT_EQ(config.WriteLocation(), wlReadOnly) << c.what;
        }
        TRegConfig again;
        // A fresh read still finds nothing: the "x" was never written.
        EXPECT_EQ(again.GetString(QStringLiteral("A")), QString()) << c.what;
        SetRegUserNotice(nullptr);
        // The odd entry is left as it was: not replaced, removed or renamed.
        EXPECT_TRUE(c.still(QFileInfo(name))) << c.what;
        EXPECT_FALSE(QFileInfo::exists(userFile() + QStringLiteral(".bad"))) << c.what;
        // Notices are counted only when the odd entry is the settings file itself, not a lock.
        if (*c.suffix == '\0') {
            ASSERT_EQ(notices.size(), 1) << c.what;
            EXPECT_TRUE(notices[0].contains(userFile())) << notices[0].toStdString();
        }
    }
}

TEST_F(Settings, MigrationCopiesEarlierVersionsWithSubkeys)
{
    // V4, V5 and their subkeys are earlier versions. V300 is above the version asked for and Vx
    // has no number; neither is copied.
    ASSERT_TRUE(writeFile(userFile(),
                          "Plendo Settings 1\n"
                          "[Software\\" PLENDO_COMPANY_NAME "\\" PLENDO_PRODUCT_NAME "\\V4]\n"
                          "\"Old\"=\"from4\"\n\"Both\"=\"from4\"\n\"LastWhatsNew\"=\"4.9\"\n"
                          "[Software\\" PLENDO_COMPANY_NAME "\\" PLENDO_PRODUCT_NAME "\\V4\\Ravovu]\n"
                          "\"Prod\"=\"ravovu4\"\n\"LastWhatsNew\"=\"r4\"\n"
                          "[Software\\" PLENDO_COMPANY_NAME "\\" PLENDO_PRODUCT_NAME "\\V5]\n"
                          "\"Both\"=\"from5\"\n\"Count\"=dword:00000005\n\"Flag\"=hex:01\n\"skipme\"=\"x\"\n"
                          "[Software\\" PLENDO_COMPANY_NAME "\\" PLENDO_PRODUCT_NAME "\\V5\\Ravovu\\Deep]\n"
                          "\"Leaf\"=\"d\"\n"
                          "[Software\\" PLENDO_COMPANY_NAME "\\" PLENDO_PRODUCT_NAME "\\V300]\n"
                          "\"Ignored\"=\"x\"\n"
                          "[Software\\" PLENDO_COMPANY_NAME "\\" PLENDO_PRODUCT_NAME "\\Vx]\n"
                          "\"Ignored\"=\"x\"\n"));
    // A QObject owner is passed to the constructor; its object name is what
    // ADialogFollowsItsOwnerToItsMonitor uses.
    QObject owner;
    TRegConfig config(&owner);
    // The version and both lists are set first; Loaded then runs the migration with them.
    config.SetPreviousVersions(true);
    config.SetMajorVersion(6);
    // Omitted names are matched in any case: lastwhatsnew and SkipMe drop LastWhatsNew and skipme.
    config.OmitPreviousList() << QStringLiteral("lastwhatsnew") << QStringLiteral("SkipMe");
    config.Loaded();
    EXPECT_TRUE(config.KeyBase().endsWith(QStringLiteral("\\V6")));
    // Old exists only in V4, so it comes from there.
    EXPECT_EQ(config.GetString(QStringLiteral("Old")), QStringLiteral("from4"));
    // Both exists in V4 and V5; the newer V5 wins.
    EXPECT_EQ(config.GetString(QStringLiteral("Both")), QStringLiteral("from5"));
    // dword and Boolean types survive the copy.
    EXPECT_EQ(config.GetSetting(QStringLiteral("Count")), QVariant(5));
    EXPECT_EQ(config.GetSetting(QStringLiteral("Flag")), QVariant(true));
    EXPECT_FALSE(config.ValueExists(QStringLiteral("LastWhatsNew")));
    EXPECT_FALSE(config.ValueExists(QStringLiteral("skipme")));
    // Ignored was in V300 and Vx only.
    EXPECT_FALSE(config.ValueExists(QStringLiteral("Ignored")));
    QStringList subkeys;
    config.SubKeyNames(subkeys);
    // Ravovu exists under both V4 and V5; it appears once.
    EXPECT_EQ(subkeys, QStringList{QStringLiteral("Ravovu")});
    ASSERT_TRUE(config.RegCD(QStringLiteral("Ravovu"), false));
    EXPECT_EQ(config.GetString(QStringLiteral("Prod")), QStringLiteral("ravovu4"));
    // The omit list applies in subkeys as well.
    EXPECT_FALSE(config.ValueExists(QStringLiteral("LastWhatsNew")));
    // Deep exists only under V5\Ravovu and is copied with it.
    ASSERT_TRUE(config.RegCD(QStringLiteral("Deep"), false));
    EXPECT_EQ(config.GetString(QStringLiteral("Leaf")), QStringLiteral("d"));

    // Once V6 exists the migration does not run again.
    config.RegCD(QStringLiteral("\\Software\\" PLENDO_COMPANY_NAME "\\" PLENDO_PRODUCT_NAME "\\V6"), false);
    config.SetString(QStringLiteral("Both"), QStringLiteral("mine"));
    TRegConfig later(&owner);
    later.SetPreviousVersions(true);
    later.SetMajorVersion(6);
    // V6 now exists, so this Loaded copies nothing and "mine" stays.
    later.Loaded();
    EXPECT_EQ(later.GetString(QStringLiteral("Both")), QStringLiteral("mine"));
}

TEST_F(Settings, AutoResetWipesTheKey)
{
    TRegConfig config;
    config.SetString(QStringLiteral("Keep"), QStringLiteral("x"));
    // Reset is stored as a plain truth here; the wipe below comes from SetAutoReset.
    config.SetTruth(QStringLiteral("Reset"), true);
    ASSERT_TRUE(config.RegCD(QStringLiteral("Sub"), true));
    config.SetString(QStringLiteral("Inner"), QStringLiteral("y"));
    TRegConfig plain;
    // Without auto-reset the values stay.
    EXPECT_EQ(plain.GetString(QStringLiteral("Keep")), QStringLiteral("x"));
    TRegConfig resetting;
    // Set before the first read, so the first access finds the key already wiped: values and
    // subkeys alike.
    resetting.SetAutoReset(true);
    EXPECT_EQ(resetting.GetString(QStringLiteral("Keep")), QString());
    EXPECT_FALSE(resetting.GetTruth(QStringLiteral("Reset")));
    QStringList sub;
    resetting.SubKeyNames(sub);
    EXPECT_TRUE(sub.isEmpty());
    // The store can still write to the user hive after the wipe.
    EXPECT_EQ(resetting.WriteLocation(), wlCurrentUser);
}

TEST_F(Settings, KeysCanBeNavigatedRenamedAndDeleted)
{
    TRegConfig config;
    const QString base = config.CurrentPath();
    // A failed RegCD leaves the current path unchanged.
    EXPECT_FALSE(config.RegCD(QStringLiteral("Missing"), false));
    EXPECT_EQ(config.CurrentPath(), base);
    // A trailing backslash is allowed; both levels are created.
    ASSERT_TRUE(config.RegCD(QStringLiteral("A\\B\\"), true));
    config.SetInteger(QStringLiteral("N"), 1);
    // ".." goes up one level and "." stays where it is.
    ASSERT_TRUE(config.RegCD(QStringLiteral(".."), false));
    EXPECT_EQ(config.CurrentPath(), base + QStringLiteral("\\A"));
    ASSERT_TRUE(config.RegCD(QStringLiteral("."), false));
    EXPECT_TRUE(config.RenameKey(QStringLiteral("B"), QStringLiteral("C")));
    // B no longer exists after the rename.
    EXPECT_FALSE(config.RenameKey(QStringLiteral("B"), QStringLiteral("D"))); // gone
    ASSERT_TRUE(config.RegCD(QStringLiteral("E"), true));
    ASSERT_TRUE(config.RegCD(QStringLiteral(".."), false));
    // A rename onto an existing key is refused.
    EXPECT_FALSE(config.RenameKey(QStringLiteral("C"), QStringLiteral("E"))); // taken
    // A new name with a backslash is refused, so a rename never moves a key to another level.
    EXPECT_FALSE(config.RenameKey(QStringLiteral("C"), QStringLiteral("C\\Below")));
    ASSERT_TRUE(config.RegCD(QStringLiteral("C"), false));
    EXPECT_EQ(config.GetInteger(QStringLiteral("N")), 1);
    // An empty name deletes the current key itself.
    EXPECT_TRUE(config.DeleteKey(QString()));
    // Deleting closes the key: the next access is at the key base again.
    EXPECT_EQ(config.CurrentPath(), base);
    // C was deleted with its values; E, made empty, remains.
    EXPECT_FALSE(config.RegCD(QStringLiteral("A\\C"), false));
    EXPECT_TRUE(config.RegCD(QStringLiteral("A\\E"), false));
}

namespace {
// Runs op in a child whose files may not grow beyond limit bytes (a full disk for the settings
// file, while the small lock file still fits); the child's exit code is op's result.
bool resultWithFullDisk(const std::function<bool()> &op, rlim_t limit)
{
    // The limit applies only to the child, so the parent and the test's files are untouched.
    const pid_t pid = ::fork();
    // With SIGXFSZ ignored, a write beyond the limit fails with an error instead of killing the
    // child.
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits alike: the child cannot raise the limit again.
        const struct rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        ::_exit(op() ? 1 : 0);
    }
    // waitpid waits for this child only.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal fails here, not just returns false.
    EXPECT_TRUE(WIFEXITED(status));
    // Exit code 1 means op returned true.
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}
} // namespace

TEST_F(Settings, DeletesAndRenamesThatCannotBeWrittenReportFailure)
{
    TRegConfig config;
    const QString base = config.CurrentPath();
    // 8000 characters keep any rewrite of the file above the 4096-byte limit, while the small lock
    // file still fits.
    config.SetString(QStringLiteral("Big"), QString(8000, u'x')); // the file stays larger than the limit
    config.SetString(QStringLiteral("Gone"), QStringLiteral("v"));
    ASSERT_TRUE(config.RegCD(QStringLiteral("Sub"), true));
    ASSERT_TRUE(config.RegCD(QStringLiteral(".."), false));
    // The file before any failing operation, for comparison.
    const QByteArray before = readFile(userFile());
    ASSERT_GT(before.size(), 8000);
    const struct {
        const char *what;
        std::function<bool()> op;
    } cases[] = {
        {"DeleteValue", [&] { return config.DeleteValue(QStringLiteral("Gone")); }},
        {"DeleteKey", [&] { return config.DeleteKey(QStringLiteral("Sub")); }},
        {"RenameKey", [&] { return config.RenameKey(QStringLiteral("Sub"), QStringLiteral("Moved")); }},
    };
    for (const auto &c : cases) {
        // Every case starts at the base key.
        ASSERT_TRUE(config.RegCD(base, false));
        // Each operation runs in a child with a full disk and must report failure, not success.
        EXPECT_FALSE(resultWithFullDisk(c.op, 4096)) << c.what;
        // A rewrite that failed must not have cut the file short.
        EXPECT_EQ(readFile(userFile()), before) << c.what; // not cut short by the full disk
    }
    // With room on the disk the same operations succeed.
    EXPECT_TRUE(config.DeleteValue(QStringLiteral("Gone")));
    EXPECT_TRUE(config.RenameKey(QStringLiteral("Sub"), QStringLiteral("Moved")));
    EXPECT_TRUE(config.DeleteKey(QStringLiteral("Moved")));
}

TEST_F(Settings, TwoProcessesWritingAtOnceLoseNothing)
{
    // Each child writes 30 values, one write each, so the two rewrite the file many times at once.
    const int n = 30;
    QProcess a, b;
    a.start(QStringLiteral(REG_CHILD), {QStringLiteral("burst"), QStringLiteral("P"), QString::number(n)});
    b.start(QStringLiteral(REG_CHILD), {QStringLiteral("burst"), QStringLiteral("Q"), QString::number(n)});
    // Each child gets two minutes.
    ASSERT_TRUE(a.waitForFinished(120000));
    ASSERT_TRUE(b.waitForFinished(120000));
    EXPECT_EQ(a.exitCode(), 0);
    EXPECT_EQ(b.exitCode(), 0);
    TRegConfig config;
    // 2 × 30 = 60 names: a rewrite by one process never drops the other's values.
    EXPECT_EQ(config.ValueNames().size(), 2 * n);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(config.GetSetting(QStringLiteral("P_%1").arg(i)), QVariant(i));
        EXPECT_EQ(config.GetSetting(QStringLiteral("Q_%1").arg(i)), QVariant(i));
    }
}

TEST_F(Settings, ExternalResChangesTheSettingsKeyAndFile)
{
    // A product name with '.', ':', ' ' and '/' beside the program.
    ASSERT_TRUE(writeFile(tmp.filePath(QStringLiteral("bin/external.res")), "ProductName=Ravo.vu: 2/b\n"));
    // Version info is read again so the new name takes effect.
    InitVersionInfo();
    TRegConfig config;
    config.SetString(QStringLiteral("A"), QStringLiteral("x"));
    // The key holds the name as written; the file's name is made safe.
    EXPECT_EQ(config.CurrentPath(), QStringLiteral("\\Software\\" PLENDO_COMPANY_NAME "\\Ravo.vu: 2/b"));
    // The file name drops '.', ':' and '/' but keeps the blank: "Ravo.vu: 2/b" becomes "Ravovu
    // 2b".
    EXPECT_EQ(config.UserHiveFile(), userDir + QStringLiteral("/" PLENDO_COMPANY_NAME "/Ravovu 2b.reg"));
    EXPECT_TRUE(QFile::exists(config.UserHiveFile()));
}

// ---- Window places --------------------------------------------------------------------------

namespace {
// Each monitor is its bounds and its work area. The first is 1920×1080 with a 1040-high work area;
// the second starts at x 1920 and is 1280×1024.
const QList<TMonitorInfo> kTwoMonitors{{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)},
                                       {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024)}};
}

TEST_F(Settings, PlacesAreSavedAndRestored)
{
    TRegConfig config;
    config.SetMonitors(kTwoMonitors);
    // The last argument says whether the window was maximized; false stores the bounds.
    config.SaveLocation(QStringLiteral("fMain"), QRect(100, 50, 800, 600), true, false);
    EXPECT_TRUE(config.HasLocation(QStringLiteral("fMain")));
    auto p = config.RestoreLocation(QStringLiteral("fMain"), QRect(0, 0, 300, 200), true, true, true);
    // The saved bounds replace the current ones.
    EXPECT_EQ(p.Bounds, QRect(100, 50, 800, 600));
    EXPECT_FALSE(p.Maximize);
    // Position only: the current size stays.
    p = config.RestoreLocation(QStringLiteral("fMain"), QRect(0, 0, 300, 200), true, true, false);
    EXPECT_EQ(p.Bounds, QRect(100, 50, 300, 200));

    // A maximized form stores only that.
    config.SaveLocation(QStringLiteral("fMax"), QRect(5, 5, 10, 10), true, true);
    EXPECT_TRUE(config.GetTruth(QStringLiteral("fMax.Maximized")));
    EXPECT_FALSE(config.ValueExists(QStringLiteral("fMax.X")));
    EXPECT_FALSE(config.HasLocation(QStringLiteral("fMax")));
    EXPECT_TRUE(config.RestoreLocation(QStringLiteral("fMax"), QRect(10, 10, 400, 300), true, true, true).Maximize);
    // Maximize comes back only when the fourth and fifth arguments are both true.
    EXPECT_FALSE(config.RestoreLocation(QStringLiteral("fMax"), QRect(10, 10, 400, 300), true, false, true).Maximize);
    EXPECT_FALSE(config.RestoreLocation(QStringLiteral("fMax"), QRect(10, 10, 400, 300), true, true, false).Maximize);

    // A stored 0 takes the default edge.
    config.SetInteger(QStringLiteral("pPanel.X"), 0);
    config.SetInteger(QStringLiteral("pPanel.Y"), 70);
    EXPECT_EQ(config.GetLocation(QStringLiteral("pPanel"), QRect(33, 44, 200, 100)), QRect(33, 70, 200, 100));

    // A size of 0 takes the default size; a negative one makes the place count as absent.
    struct Case {
        int x, y, cx, cy;
        QRect restored;
        bool has;
    } cases[] = {
        {10, 20, 300, 150, QRect(10, 20, 300, 150), true},
        {10, 20, 0, 0, QRect(10, 20, 200, 100), false},
        {10, 20, 300, 0, QRect(10, 20, 300, 100), true},
        {10, 20, -800, -600, QRect(33, 44, 200, 100), false},
        {10, 20, 300, -1, QRect(33, 44, 200, 100), false},
        {10, 20, -1, 150, QRect(33, 44, 200, 100), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cx << "x" << c.cy);
        config.SetInteger(QStringLiteral("dlg.X"), c.x);
        config.SetInteger(QStringLiteral("dlg.Y"), c.y);
        config.SetInteger(QStringLiteral("dlg.CX"), c.cx);
        config.SetInteger(QStringLiteral("dlg.CY"), c.cy);
        EXPECT_EQ(config.HasLocation(QStringLiteral("dlg")), c.has);
        // The third argument is false here.
        EXPECT_EQ(config.RestoreLocation(QStringLiteral("dlg"), QRect(33, 44, 200, 100), false, false, true).Bounds,
                  c.restored);
    }
}

TEST_F(Settings, ALostMonitorCentresTheWindow)
{
    TRegConfig config;
    config.SetMonitors(kTwoMonitors);
    // This place lies on the second monitor.
    config.SaveLocation(QStringLiteral("fMain"), QRect(2100, 100, 800, 600), true, false);
    EXPECT_EQ(config.RestoreLocation(QStringLiteral("fMain"), QRect(0, 0, 10, 10), true, true, true).Bounds,
              QRect(2100, 100, 800, 600));
    // Once the second monitor is gone, the window is centred in the first work area: x = (1920 −
    // 800) / 2 = 560 and y = (1040 − 600) / 2 = 220.
    config.SetMonitors({kTwoMonitors[0]});
    EXPECT_EQ(config.RestoreLocation(QStringLiteral("fMain"), QRect(0, 0, 10, 10), true, true, true).Bounds,
              QRect(560, 220, 800, 600));
    // Larger than the work area: cut to it.
    config.SaveLocation(QStringLiteral("fHuge"), QRect(5000, 0, 4000, 3000), true, false);
    EXPECT_EQ(config.RestoreLocation(QStringLiteral("fHuge"), QRect(0, 0, 10, 10), true, true, true).Bounds,
              QRect(0, 0, 1920, 1040));
    // Only the top-right third on screen is still on screen.
    EXPECT_TRUE(PlaceIsOnScreen(QRect(-500, 100, 900, 300), {kTwoMonitors[0]}));
    // Moved down to y 1000, the same rectangle overlaps the monitor only in rows 1000 to 1080, and
    // counts as off screen.
    EXPECT_FALSE(PlaceIsOnScreen(QRect(-500, 1000, 900, 300), {kTwoMonitors[0]}));
}

// Hand-edited places at the ends of the 32-bit range come back on a screen, without any overflow
// on the way (the sanitizers stop the program at one).
TEST_F(Settings, PlacesAtTheEndsOfTheRangeComeBackOnAScreen)
{
    TRegConfig config;
    // Values at the extremes stand for hand-edited places.
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min() + 1;
    const struct {
        int x, y, cx, cy;
    } cases[] = {
        {100, 50, kMax, 600}, {100, 50, 800, kMax}, {kMax, kMax, kMax, kMax}, {kMin, 50, 800, 600},
        {kMax, 50, 800, 600}, {kMin, kMin, kMax, kMax},
    };
    // Both with two monitors and with one.
    for (const QList<TMonitorInfo> &monitors : {kTwoMonitors, QList<TMonitorInfo>{kTwoMonitors[0]}}) {
        config.SetMonitors(monitors);
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.cx << "x" << c.cy << " on " << monitors.size());
            config.SetInteger(QStringLiteral("fMain.X"), c.x);
            config.SetInteger(QStringLiteral("fMain.Y"), c.y);
            config.SetInteger(QStringLiteral("fMain.CX"), c.cx);
            config.SetInteger(QStringLiteral("fMain.CY"), c.cy);
            const QRect r = config.RestoreLocation(QStringLiteral("fMain"), QRect(0, 0, 300, 200), true, true, true).Bounds;
            // Every result must land on a known screen.
            EXPECT_TRUE(PlaceIsOnScreen(r, monitors)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
            QRect all;
            for (const TMonitorInfo &m : monitors)
                all |= m.Bounds;
            // And it must be no larger than all the monitors together.
            EXPECT_LE(r.width(), all.width());
            EXPECT_LE(r.height(), all.height());
        }
    }
    // Without any screen known the place is still held to a sane extent.
    config.SetMonitors({});
    const QRect r = config.GetLocation(QStringLiteral("fMain"), QRect(0, 0, 300, 200));
    // The right edge must stay below 2^24 = 16777216; the sum is taken in 64 bits so the check
    // itself cannot overflow.
    EXPECT_LE(qint64(r.left()) + r.width(), qint64(1) << 24);
}

TEST_F(Settings, ADialogFollowsItsOwnerToItsMonitor)
{
    QObject owner;
    // The owner's object name is matched to the saved place of the same name.
    owner.setObjectName(QStringLiteral("fPlendo"));
    TRegConfig config(&owner);
    config.SetMonitors(kTwoMonitors);
    // The dialog was saved on the first monitor, the main window on the second.
    config.SaveLocation(QStringLiteral("dlgNotes"), QRect(100, 100, 300, 200), true, false);
    config.SaveLocation(QStringLiteral("fPlendo"), QRect(2000, 50, 1000, 700), true, false);
    // The dialog moves to the owner's monitor and keeps its offset from the monitor's corner: 100
    // − 0 + 1920 = 2020 across, while the height stays 100 because both monitors start at 0.
    EXPECT_EQ(config.GetLocation(QStringLiteral("dlgNotes"), QRect()), QRect(2020, 100, 300, 200));
    // Without an owner place the dialog stays where it was saved.
    config.DeleteValue(QStringLiteral("fPlendo.X"));
    EXPECT_EQ(config.GetLocation(QStringLiteral("dlgNotes"), QRect()), QRect(100, 100, 300, 200));
}

TEST_F(Settings, WidgetPlaces)
{
    TRegConfig config;
    config.SetMonitors(kTwoMonitors);
    QWidget form;
    form.setObjectName(QStringLiteral("fForm"));
    form.setGeometry(120, 130, 400, 300);
    // The form's name has no place yet.
    EXPECT_FALSE(HasLocation(config, &form));
    SaveLocation(config, &form);
    EXPECT_TRUE(HasLocation(config, &form));
    QWidget other;
    other.setGeometry(0, 0, 50, 50);
    // The last argument takes the place saved under fForm rather than the widget's own name.
    RestoreLocation(config, &other, true, true, QStringLiteral("fForm"));
    EXPECT_EQ(other.geometry(), QRect(120, 130, 400, 300));
    other.setGeometry(0, 0, 50, 60);
    RestorePosition(config, &other, true);
    // other has no object name of its own, so nothing is restored and its geometry stays.
    EXPECT_EQ(other.geometry(), QRect(0, 0, 50, 60)); // its own name has no place
}

// A value the settings folder refuses (read-only here, as a full disk would) stays in effect for
// the session and goes into the file with the next write that succeeds; a close that still
// cannot write it sets the settings aside in the state folder, and the next start takes them in
// and writes them.
TEST_F(Settings, ValuesThatCannotBeWrittenStayAndACloseSetsThemAside)
{
    // EnvScope puts the environment back when the test ends.
    testsupport::EnvScope env;
    // The set-aside file is expected under XDG_STATE_HOME, checked below.
    env.Set("XDG_STATE_HOME", tmp.filePath(QStringLiteral("state")));
    env.Set("XDG_CACHE_HOME", tmp.filePath(QStringLiteral("cache")));
    env.Unset("XDG_RUNTIME_DIR");
    TRegConfig config;
    config.SetString(QStringLiteral("Kept"), QStringLiteral("before"));
    config.SetString(QStringLiteral("Gone"), QStringLiteral("soon"));
    const QByteArray before = readFile(userFile());
    const QString folder = QFileInfo(userFile()).absolutePath();
    {
        // active is false when the folder could not be made read-only; the test would then prove
        // nothing.
        ReadOnlyFolder readOnly(folder);
        ASSERT_TRUE(readOnly.active);
        // These writes fail but stay in effect for the session.
        config.SetString(QStringLiteral("Kept"), QStringLiteral("later"));
        config.SetString(QStringLiteral("Kept"), QStringLiteral("after"));
        config.SetSetting(QStringLiteral("Gone"), QVariant());
        config.SaveLocation(QStringLiteral("fMain"), QRect(10, 20, 300, 200), true, false);
    }
    // Not one byte reached the file.
    EXPECT_EQ(readFile(userFile()), before) << "the folder took nothing";
    EXPECT_EQ(config.GetString(QStringLiteral("Kept")), QStringLiteral("after"));
    EXPECT_FALSE(config.ValueExists(QStringLiteral("Gone")));

    QString kept;
    {
        ReadOnlyFolder readOnly(folder);
        ASSERT_TRUE(readOnly.active);
        // Starts true so the test can see SetAsidePending set it to false.
        bool untilLogout = true;
        QString error;
        // Returns the path of the set-aside file, written while the settings folder still refuses.
        kept = config.SetAsidePending(untilLogout, error);
        EXPECT_FALSE(untilLogout);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
    // The file lies in plendo/unsaved under the state folder.
    ASSERT_TRUE(kept.startsWith(tmp.filePath(QStringLiteral("state/plendo/unsaved/")))) << kept.toStdString();
    EXPECT_TRUE(kept.endsWith(QStringLiteral(".reg")));
    // The settings file itself stays as it was.
    EXPECT_EQ(readFile(userFile()), before);

    // The next start.
    TRegConfig next;
    // The waiting values are not taken in until TakeInSetAside.
    EXPECT_EQ(next.GetString(QStringLiteral("Kept")), QStringLiteral("before"));
    // Returns the path it took in.
    EXPECT_EQ(next.TakeInSetAside(), kept);
    // A second instance, built after the take-in, reads the file and sees the values, so they
    // reached the file.
    for (TRegConfig *c : {&next, new TRegConfig(&next)}) {
        EXPECT_EQ(c->GetString(QStringLiteral("Kept")), QStringLiteral("after"));
        EXPECT_FALSE(c->ValueExists(QStringLiteral("Gone")));
        // The window place saved while the folder refused is taken in too.
        EXPECT_EQ(c->GetInteger(QStringLiteral("fMain.CX")), 300);
    }
    // Once the file holds them, the set-aside copy is deleted, so a second call finds nothing.
    EXPECT_FALSE(QFileInfo::exists(kept)) << "deleted once the file holds it";
    EXPECT_TRUE(next.TakeInSetAside().isEmpty());

    // Without a close in between: the next write that succeeds takes the waiting values along.
    {
        ReadOnlyFolder readOnly(folder);
        ASSERT_TRUE(readOnly.active);
        // This write fails and waits.
        next.SetString(QStringLiteral("Waiting"), QStringLiteral("yes"));
    }
    // This write succeeds and takes Waiting along with it.
    next.SetString(QStringLiteral("Next"), QStringLiteral("written"));
    TRegConfig third;
    EXPECT_EQ(third.GetString(QStringLiteral("Waiting")), QStringLiteral("yes"));
    EXPECT_EQ(third.GetString(QStringLiteral("Next")), QStringLiteral("written"));
    bool untilLogout = false;
    QString error;
    // Nothing waits, so no file is set aside and the path is empty.
    EXPECT_TRUE(next.SetAsidePending(untilLogout, error).isEmpty()) << "nothing waits";
}
