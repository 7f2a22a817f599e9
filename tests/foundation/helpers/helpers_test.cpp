// Shared helpers: strings and Base64, version data, folders and variables, message events,
// screens and bitmaps, and the system services (access, processes, file types, restart).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include "Folders.h"
#include "FormHelpers.h"
#include "GeneralUtils.h"
#include "Params.h"
#include "SystemHelpers.h"
#include "TestSupport.h"
#include "TimeStamp.h"
#include "VersionTable.h"
#include "WinHelpers.h"

using testsupport::readFile;
using testsupport::writeFile;

// Readable failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Sets an environment variable for one scope.
struct EnvGuard {
    // Copied in, because the destructor needs the name after the caller's string may be gone.
    QByteArray name;
    QByteArray old;
    // Tells a variable set to an empty value apart from an unset one, so the destructor restores
    // the right state.
    bool had;
    // The old value and whether it existed are read before qputenv overwrites them; reading them
    // afterwards would record the new value.
    EnvGuard(const char *n, const QByteArray &value) : name(n), old(qgetenv(n)), had(qEnvironmentVariableIsSet(n))
    {
        qputenv(n, value);
    }
    // Guards on the same name unwind in reverse order, as for PATH in the file-type test, so the
    // outer guard's restore runs last and PATH ends as before the test.
    ~EnvGuard()
    {
        if (had)
            qputenv(name.constData(), old);
        else
            qunsetenv(name.constData());
    }
};

// The parameter list as if the program at programPath had been started with args.
void startAs(const QString &programPath, const QStringList &args, const QString &desktop)
{
    // The program path also becomes the first entry of the list, as argv[0] would be.
    InitParamListFrom(QStringList{programPath} + args, programPath, desktop);
    // Version data is read again after the parameters change, because a version override can come
    // from the command line.
    InitVersionInfo();
}

} // namespace

// ---- Strings and Base64 ---------------------------------------------------------------------

TEST(HelpersBase64, EncodesStandardVectorsWithoutPaddingAndDecodesBothForms)
{
    // wrapped: the padded text as writers of reports and mails break it into lines.
    const struct {
        const char *plain, *padded, *wrapped;
    } cases[] = {{"", "", "\r\n"},
                 {"f", "Zg==", "Zg==\r\n"},
                 {"fo", "Zm8=", "Z\r\nm8="},
                 {"foo", "Zm9v", " Zm9v\t"},
                 {"foob", "Zm9vYg==", "Zm9v\r\nYg==\r\n"},
                 {"fooba", "Zm9vYmE=", "Zm9vYm\r\nE="},
                 {"foobar", "Zm9vYmFy", "Zm9v\nYmFy\n"}};
    // Each plain text must encode to its padded form with "=" stripped. It must also decode from
    // the padded, unpadded and wrapped forms alike, and the wrapped forms put CR, LF, blanks and
    // tabs anywhere, even inside a group.
    for (const auto &c : cases) {
        const QByteArray padded(c.padded);
        QByteArray unpadded = padded;
        while (unpadded.endsWith('='))
            unpadded.chop(1);
        EXPECT_EQ(Base64Encode(QByteArray(c.plain)), unpadded) << c.plain;
        EXPECT_EQ(Base64Decode(padded), QByteArray(c.plain)) << c.padded;
        EXPECT_EQ(Base64Decode(unpadded), QByteArray(c.plain)) << c.padded;
        EXPECT_EQ(Base64Decode(QByteArray(c.wrapped)), QByteArray(c.plain)) << c.padded;
    }
    // 256 bytes in lines of 76 characters with CR LF, as the report data and mail writers send them.
    QByteArray all;
    // Byte values run from 255 down to 0, so every byte appears once.
    for (int i = 0; i < 256; ++i)
        all += char(255 - i);
    // 256 bytes encode to (4 x 256 + 2) / 3 = 342 characters. The two "=" make 344, a whole number
    // of four-character groups, as padded writers produce.
    const QByteArray text = Base64Encode(all) + "==";
    QByteArray lines;
    // 344 characters give four lines of 76 and a last line of 40, each ended by CR LF.
    for (qsizetype i = 0; i < text.size(); i += 76)
        lines += text.mid(i, 76) + "\r\n";
    EXPECT_EQ(Base64Decode(lines), all);
}

TEST(HelpersBase64, RoundTripsEveryByteValueAndSurvivesOddInput)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    // Lengths 253 to 256 leave remainders 1, 2, 0 and 1 modulo 3, so the cases of one, two and no
    // leftover bytes are all encoded.
    for (int cut = 253; cut <= 256; ++cut) {
        const QByteArray part = all.left(cut);
        const QByteArray text = Base64Encode(part);
        // The unpadded length is the ceiling of 4 x cut / 3: 253 bytes give 1,014 / 3 = 338
        // characters.
        EXPECT_EQ(text.size(), (4 * cut + 2) / 3);
        EXPECT_FALSE(text.contains('=') || text.contains('\n'));
        EXPECT_EQ(Base64Decode(text), part);
    }
    // Only padding, or a lone character: nothing to decode, and no crash.
    EXPECT_TRUE(Base64Decode("==").isEmpty());
    // A single character holds only 6 bits, less than one byte.
    EXPECT_TRUE(Base64Decode("Q").isEmpty());
    // Foreign characters decode to some bytes without an error.
    EXPECT_EQ(Base64Decode("Zm9v!!!!").size(), 6);
}

TEST(HelpersStrings, SameFileOrURL)
{
    const struct {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"C:/My%20Files/a.mov", "C:\\My Files\\a.mov", true},
        {"C:/My%20Files/a.mov", "FILE:\\\\\\C:\\My Files\\a.mov", true},
        {"file:///c:/my%20files/A.MOV", "C:\\My Files\\a.mov", true},
        {"C:\\My Files\\a.mov", "c:\\my files\\a.mov", false},
        {"C:\\a.mov", "C:\\b.mov", false},
        {"file:\\\\\\C:\\a.mov", "file:\\\\\\C:\\a.mov", true},
    };
    // Percent escapes and a "file:" prefix with its slashes are removed before comparing. A file
    // URL matched against a path ignores ASCII case (third row), while two plain paths that differ
    // in case are different (fourth row).
    for (const auto &c : cases)
        EXPECT_EQ(SameFileOrURL(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.same) << c.a << " | " << c.b;
    // Case is folded for ASCII letters only.
    EXPECT_FALSE(SameFileOrURL(QStringLiteral("file:///\u00C4"), QStringLiteral("\u00E4")));
}

TEST(HelpersStrings, BytesKeepTheirCodes)
{
    const unsigned char raw[] = {0x00, 0x41, 0xE9, 0xFF};
    const QByteArray bytes = BufferToBytes(raw, 4);
    ASSERT_EQ(bytes.size(), 4);
    // Each byte becomes the character with the same code, so 0xE9 and 0xFF are not decoded as
    // UTF-8 and the embedded 0 is kept.
    const QString s = BytesToString(bytes);
    ASSERT_EQ(s.size(), 4);
    EXPECT_EQ(s[0].unicode(), 0);
    EXPECT_EQ(s[2].unicode(), 0xE9);
    EXPECT_EQ(s[3].unicode(), 0xFF);
    // A null buffer gives an empty array.
    EXPECT_TRUE(BufferToBytes(nullptr, 4).isEmpty());
    char dest[4] = {};
    // MemCopy returns the destination, as memcpy does.
    EXPECT_EQ(MemCopy(dest, raw, 4), dest);
    EXPECT_EQ(QByteArray(dest, 4), bytes);
}

// ---- Version data ---------------------------------------------------------------------------

// Fixed local dates and their stored values (day 1 is 1 January of year 1; 1 January 2000 is day
// 730,120, as the dates of the session records stored by the Windows program count).
TEST(HelpersTimeStamp, FixedDatesBothWays)
{
    const struct {
        QDate date;
        QTime time;
        qint64 value;
    } cases[] = {
        {QDate(1, 1, 1), QTime(0, 0), 86400000LL},
        {QDate(1899, 12, 30), QTime(0, 0), 693594LL * 86400000},
        {QDate(2000, 1, 1), QTime(0, 0), 730120LL * 86400000},
        {QDate(2000, 1, 1), QTime(12, 30, 15, 250), 730120LL * 86400000 + 45015250},
        {QDate(2026, 12, 13), QTime(23, 59, 59, 999), 739963LL * 86400000 + 86399999},
        {QDate(2024, 2, 29), QTime(6, 0), 738945LL * 86400000 + 21600000},
    };
    // Values are milliseconds: the day number x 86,400,000 plus the milliseconds since midnight.
    // 12:30:15.250 is 43,200,000 + 1,800,000 + 15,250 = 45,015,250.
    for (const auto &c : cases) {
        const QDateTime moment(c.date, c.time);
        EXPECT_EQ(DateTimeToTimeStampValue(moment), c.value) << c.date.toString().toStdString();
        EXPECT_EQ(TimeStampValueToDateTime(c.value), moment) << c.value;
    }
    // A moment given in UTC counts by its local wall clock.
    const QDateTime local(QDate(2010, 6, 1), QTime(8, 0));
    // The UTC form of the same moment must give the same value, so the value follows the local
    // wall clock.
    EXPECT_EQ(DateTimeToTimeStampValue(local.toUTC()), DateTimeToTimeStampValue(local));
    // An invalid moment maps to 0. Values below 86,400,000, before day 1, map back to an invalid
    // moment.
    EXPECT_EQ(DateTimeToTimeStampValue(QDateTime()), 0);
    EXPECT_FALSE(TimeStampValueToDateTime(0).isValid());
    EXPECT_FALSE(TimeStampValueToDateTime(86399999).isValid());
}

// Three damaged copies of one file: each is kept under its own name, none replaced.
TEST(HelpersFiles, KeepAsBadFileNumbersWithoutReplacing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + QStringLiteral("/user.dad");
    const QStringList expected = {file + ".bad", file + ".2.bad", file + ".3.bad"};
    // Each round writes a fresh file and keeps it. The returned name and the original's absence
    // show the file was moved, not copied.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(writeFile(file, QByteArray("copy ") + QByteArray::number(i)));
        EXPECT_EQ(KeepAsBadFile(file), expected[i]);
        EXPECT_FALSE(QFileInfo::exists(file));
    }
    // Every kept copy still holds its own text, so no later keep overwrote an earlier one.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readFile(expected[i]), QByteArray("copy ") + QByteArray::number(i));
    // A file that is not there cannot be kept.
    EXPECT_EQ(KeepAsBadFile(file), QString());
}

TEST(HelpersVersion, OverrideFromTheCommandLineAndFromAFile)
{
    QTemporaryDir tmp;
    const QString exe = tmp.filePath(QStringLiteral("bin/Plendo"));
    // The option is given as "--VERSION=", so its name is matched without regard to case.
    startAs(exe, {QStringLiteral("--VERSION=5.2.1.40")}, tmp.path());
    // The digits choose which parts appear. With "112" the expected third part, 296, equals 1 x
    // 256 + 40, built from the third and fourth parts of the override.
    EXPECT_EQ(ProgramVersionText(QStringLiteral("1111")), QStringLiteral("5.2.1.40"));
    EXPECT_EQ(ProgramVersionText(QStringLiteral("112")), QStringLiteral("5.2.296"));
    EXPECT_EQ(ProgramVersionText(QStringLiteral("111")), QStringLiteral("5.2.1"));
    EXPECT_EQ(ProgramVersionText(QStringLiteral("11")), QStringLiteral("5.2"));
    EXPECT_EQ(ProgramVersionText(QStringLiteral("1")), QStringLiteral("5"));
    // With the second argument true, the built-in file version is returned and the override
    // ignored.
    EXPECT_EQ(ProgramVersionText(QStringLiteral("1111"), true), QStringLiteral(PLENDO_FILE_VERSION));

    // A name that does not start with a digit and is a file: its first line is the version.
    const QString vfile = tmp.filePath(QStringLiteral("ver.txt"));
    ASSERT_TRUE(writeFile(vfile, "v7.3.2.9\r\nignored\r\n"));
    // The file path follows "--version" with no "=". Since it does not start with a digit it is
    // read as a file, and the leading "v" on its first line is dropped.
    startAs(exe, {QStringLiteral("--version") + vfile}, tmp.path());
    EXPECT_EQ(ProgramVersionText(QStringLiteral("1111")), QStringLiteral("7.3.2.9"));

    // An override counts when major x 65,536 + minor is above 0, so major 0 is a version too.
    const struct {
        const char *param, *shown;
    } overrides[] = {
        {"--version=0.5.1.2", "0.5.1.2"},
        {"--version=0.9", "0.9.0.0"},
        {"--version=0.0.1.2", PLENDO_FILE_VERSION},
        {"--version=", PLENDO_FILE_VERSION},
    };
    for (const auto &o : overrides) {
        startAs(exe, {QString::fromUtf8(o.param)}, tmp.path());
        EXPECT_EQ(ProgramVersionText(QStringLiteral("1111")), QString::fromUtf8(o.shown)) << o.param;
        EXPECT_EQ(ProgramVersionText(QStringLiteral("1111"), true), QStringLiteral(PLENDO_FILE_VERSION)) << o.param;
    }
    // Resets the parameters so no override reaches later tests.
    startAs(exe, {}, tmp.path());
}

TEST(HelpersVersion, ParseVersionNumbers)
{
    // Missing parts are 0 and a leading letter is skipped. A part that is not a number becomes 0
    // without stopping the parts after it.
    EXPECT_EQ(ParseVersionNumbers(QStringLiteral("5.2.1.40")), (std::array<int, 4>{5, 2, 1, 40}));
    EXPECT_EQ(ParseVersionNumbers(QStringLiteral("V6.1")), (std::array<int, 4>{6, 1, 0, 0}));
    EXPECT_EQ(ParseVersionNumbers(QString()), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(ParseVersionNumbers(QStringLiteral("1.2a.3")), (std::array<int, 4>{1, 0, 3, 0}));
}

TEST(HelpersVersion, ExternalResBesideTheProgramOnlyAndShownAsWritten)
{
    QTemporaryDir tmp;
    const QString exe = tmp.filePath(QStringLiteral("bin/Plendo"));
    // Names are texts to show; only where one becomes a path is it made a safe file name.
    ASSERT_TRUE(writeFile(tmp.filePath(QStringLiteral("bin/external.res")),
                          "ProductName=Dr. Lee's Clinic: Pro 2.1\r\nCompanyName=\r\nLegalCopyright=(c) A.B.\r\n"));
    // A file in the current folder must be ignored.
    QTemporaryDir cwd;
    ASSERT_TRUE(writeFile(cwd.filePath(QStringLiteral("external.res")), "ProductName=Evil\r\n"));
    const QString oldCwd = QDir::currentPath();
    // Moves into the folder holding the decoy file, so a lookup relative to the current folder
    // would find it.
    QDir::setCurrent(cwd.path());
    startAs(exe, {}, tmp.path());
    // Keys match without regard to case, and the value comes back as written, punctuation
    // included.
    EXPECT_EQ(GetVersionInfoString(QStringLiteral("productname")), QStringLiteral("Dr. Lee's Clinic: Pro 2.1"));
    // An empty value in the file falls back to the built-in company name.
    EXPECT_EQ(GetVersionInfoString(QStringLiteral("CompanyName")), QStringLiteral(PLENDO_COMPANY_NAME));
    EXPECT_EQ(GetVersionInfoString(QStringLiteral("LegalCopyright")), QStringLiteral("(c) A.B."));
    // An unknown key gives an empty text.
    EXPECT_EQ(GetVersionInfoString(QStringLiteral("NoSuchName")), QString());

    // With the file gone, every string comes from the built-in data.
    QFile::remove(tmp.filePath(QStringLiteral("bin/external.res")));
    startAs(exe, {}, tmp.path());
    EXPECT_EQ(GetVersionInfoString(QStringLiteral("ProductName")), QStringLiteral(PLENDO_PRODUCT_NAME));
    // The strings the about box reads come from the project's version data.
    EXPECT_EQ(GetVersionInfoString(QStringLiteral("LegalCopyright")), QStringLiteral(PLENDO_LEGAL_COPYRIGHT));
    EXPECT_EQ(GetVersionInfoString(QStringLiteral("comments")), QStringLiteral(PLENDO_COMMENTS));
    EXPECT_EQ(GetVersionInfoString(QStringLiteral("FileDescription")), QStringLiteral(PLENDO_FILE_DESCRIPTION));
    for (const char *name : {"LegalCopyright", "Comments", "FileDescription", "FileVersion", "CompanyName"})
        EXPECT_FALSE(GetVersionInfoString(QString::fromUtf8(name)).isEmpty()) << name;
    QDir::setCurrent(oldCwd);
}

// ---- Folders and texts ----------------------------------------------------------------------

TEST(HelpersTexts, SafeFileName)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"a.b/c ", "abc"},     {"nul", "Snul"},      {"COM1", "SCOM1"},  {"com12", "com12"},
        {"...", "filename"},   {"", "filename"},     {"Aux", "SAux"},    {"a<b>c:d\"e'f|g?h*i\\j", "abcdefghij"},
        {"tab\there", "tabhere"}, {"  x  ", "  x"},  {"lpt9", "Slpt9"},  {"CONSOLE", "CONSOLE"},
        {"Smith, John\r\n", "Smith, John"}, {"a\x1f" "b\x7f" "c", "abc"},
    };
    // Trailing blanks, dots, slashes and characters not allowed in names are dropped. Device names
    // (nul, COM1, Aux, lpt9) get an "S" in front, while com12 and CONSOLE stay. A name left empty
    // becomes "filename", and leading blanks are kept, as "  x" shows.
    for (const auto &c : cases)
        EXPECT_EQ(SafeFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    // Long names stop at 255 bytes of UTF-8, on a whole character.
    const struct {
        const char *what;
        QString in;
        qsizetype bytes, letters;
    } longNames[] = {
        {"300 letters", QString(300, u'a'), 255, 255},
        {"100 CJK letters of 3 bytes", QString(100, QChar(0x8A9E)), 255, 85},
        {"2-byte letters across the edge", QString(200, QChar(0xE9)), 254, 127},
        {"emoji (4 bytes, a surrogate pair)", QString::fromUtf8("\xF0\x9F\x98\x80").repeated(70), 252, 126},
    };
    // CJK letters are 3 bytes each, so 85 fit in 255. Two-byte letters stop at 127 (254 bytes),
    // since 128 would need 256. Emoji take 4 bytes and two UTF-16 units, so 63 give 252 bytes and
    // 126 units. Each result must be a prefix of its input.
    for (const auto &c : longNames) {
        const QString r = SafeFileName(c.in);
        EXPECT_EQ(r.toUtf8().size(), c.bytes) << c.what;
        EXPECT_EQ(r.size(), c.letters) << c.what;
        EXPECT_TRUE(c.in.startsWith(r)) << c.what;
    }
}

// The one rule for file names made from a user's text: no control characters, each run of them
// one blank, nothing else touched.
TEST(HelpersTexts, FileNameTextHoldsNoControlCharacters)
{
    const struct {
        const char *what;
        QString in, out;
    } cases[] = {
        {"a pasted title with its line break", QStringLiteral("Smith, John\r\n"), QStringLiteral("Smith, John ")},
        {"lines and a tab", QStringLiteral("Line one\nLine two\tTabbed"), QStringLiteral("Line one Line two Tabbed")},
        {"a run of breaks is one blank", QStringLiteral("a\r\n\r\n\tb"), QStringLiteral("a b")},
        {"unit separator (31) and DEL", QStringLiteral("a\x1f" "b\x7f" "c"), QStringLiteral("a b c")},
        {"C1: next line, CSI", QString::fromUtf16(u"a\u0085b\u009bc"), QStringLiteral("a b c")},
        {"line and paragraph separators", QString::fromUtf16(u"a\u2028b\u2029c"), QStringLiteral("a b c")},
        {"NUL", QString(QChar(0)) + QStringLiteral("x"), QStringLiteral(" x")},
        {"letters, marks, signs and emoji stay", QString::fromUtf16(u"Jos\u00e9 hi\u0928\u094d\u0926\u0940 \u2019\u201a <>: \U0001F600"),
         QString::fromUtf16(u"Jos\u00e9 hi\u0928\u094d\u0926\u0940 \u2019\u201a <>: \U0001F600")},
        {"empty", QString(), QString()},
    };
    // Runs of controls, C1 controls and line or paragraph separators each become one blank.
    // Everything else stays as it is, including "<>:", which SafeFileName drops.
    for (const auto &c : cases)
        EXPECT_EQ(FileNameText(c.in), c.out) << c.what;
}

TEST(HelpersTexts, ExpandEnvironmentVars)
{
    // Unset first, so every row that names it sees an undefined variable whatever the machine's
    // environment holds.
    qunsetenv("PLENDO_UNSET_X");
    EnvGuard a("PLENDO_T_A", "alpha");
    EnvGuard nested("PLENDO_T_N", "<%PLENDO_T_A%>");
    EnvGuard percent("PLENDO_T_P", "/home/u/50%off");
    const struct {
        const char *in, *out;
    } cases[] = {
        {"x%PLENDO_UNSET_X%y", "xy"},
        {"%PLENDO_UNSET_X%\\rest", "\\rest"},
        {"%PLENDO_UNSET_X%%PLENDO_T_A%", "alpha"},
        {"a%%b", "ab"},
        {"100% sure", "100% sure"},
        {"%PLENDO_T_A%/%plendo_t_a%", "alpha/alpha"},
        // A value is never scanned again: "%" in it is text.
        {"[%PLENDO_T_N%]", "[<%PLENDO_T_A%>]"},
        {"%PLENDO_T_P%%PLENDO_UNSET_X%/b", "/home/u/50%off/b"},
        {"%PLENDO_T_P%/%PLENDO_T_A%/b", "/home/u/50%off/alpha/b"},
        {"%PLENDO_T_P%%PLENDO_T_A%", "/home/u/50%offalpha"},
        {"no vars", "no vars"},
    };
    // An undefined name and "%%" both expand to nothing, and a lone "%" stays as text. Names match
    // without regard to case, and a "%" that comes from an expanded value never pairs with a later
    // one.
    for (const auto &c : cases)
        EXPECT_EQ(ExpandEnvironmentVars(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(HelpersTexts, SelfContainingVariableStops)
{
    EnvGuard self("PLENDO_T_SELF", "a%PLENDO_T_SELF%");
    // The value contains its own name, which stays literal, so expansion ends instead of
    // repeating.
    EXPECT_EQ(ExpandEnvironmentVars(QStringLiteral("<%PLENDO_T_SELF%>")), QStringLiteral("<a%PLENDO_T_SELF%>"));
    // Many names in the text itself still stop at the length cap.
    EnvGuard big("PLENDO_T_BIG", QByteArray(1000, 'x'));
    // 100 names of 1,000 characters each would make 100,000 characters, so the result must be cut
    // to kMaxExpandedLength.
    const QString r = ExpandEnvironmentVars(QStringLiteral("%PLENDO_T_BIG%").repeated(100));
    EXPECT_TRUE(r.startsWith(QStringLiteral("xxx")));
    EXPECT_LE(r.size(), kMaxExpandedLength);
}

TEST(HelpersTexts, WindowsVariablesFromTheTable)
{
    QTemporaryDir tmp;
    EnvGuard pub("PLENDO_PUBLIC_DIR", QFile::encodeName(tmp.filePath(QStringLiteral("pub"))));
    EnvGuard common("PLENDO_COMMON_DATA", QFile::encodeName(tmp.filePath(QStringLiteral("common"))));
    // The real variables are removed so the checks see the table's values, not the machine's.
    qunsetenv("APPDATA");
    qunsetenv("PUBLIC");
    qunsetenv("PROGRAMDATA");
    qunsetenv("USERPROFILE");
    // With APPDATA unset, the table maps it to the data root folder, and the text after the name
    // is kept.
    EXPECT_EQ(ExpandEnvironmentVars(QStringLiteral("%APPDATA%\\PlendoV5")), folders::DataRoot() + QStringLiteral("\\PlendoV5"));
    // The table lookup ignores case.
    EXPECT_EQ(ExpandEnvironmentVars(QStringLiteral("%Public%")), tmp.filePath(QStringLiteral("pub")));
    EXPECT_EQ(WindowsVariable(QStringLiteral("PROGRAMDATA")), tmp.filePath(QStringLiteral("common")));
    EXPECT_EQ(WindowsVariable(QStringLiteral("USERPROFILE")), QDir::homePath());
    EXPECT_EQ(WindowsVariable(QStringLiteral("TEMP")), folders::TempFolder());
    // The flag starts true, so the call must clear it for a name it does not know.
    bool isSet = true;
    EXPECT_TRUE(WindowsVariable(QStringLiteral("PLENDO_UNSET_X"), &isSet).isEmpty());
    EXPECT_FALSE(isSet);
    // The process environment wins over the table.
    EnvGuard appdata("APPDATA", "/elsewhere");
    // Once APPDATA is set in the process, its value replaces the table's, even when the name is
    // asked for in lower case.
    EXPECT_EQ(WindowsVariable(QStringLiteral("appdata")), QStringLiteral("/elsewhere"));

    EXPECT_EQ(GetSpecialFolderPath(CSIDL_COMMON_APPDATA), tmp.filePath(QStringLiteral("common")));
    // The extra high bit is expected to make no difference to the folder found.
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_COMMON_APPDATA | 0x8000), tmp.filePath(QStringLiteral("common")));
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_PROFILE), QDir::homePath());
    EXPECT_TRUE(GetSpecialFolderPath(0x24).isEmpty()); // the Windows folder has no counterpart
}

// ---- Message events -------------------------------------------------------------------------

namespace {
class Receiver : public QObject {
public:
    QList<std::pair<int, qintptr>> got;
    // Every event at or above QEvent::User is treated as a TMessageEvent. WParam x 1000 + LParam
    // packs both parameters into one number for comparing.
    bool event(QEvent *e) override
    {
        if (e->type() >= QEvent::User) {
            const auto *m = static_cast<TMessageEvent *>(e);
            got.append({m->Message(), m->WParam * 1000 + m->LParam});
            return true;
        }
        return QObject::event(e);
    }
};
} // namespace

TEST(HelpersMessages, PostUniqueMessageLeavesOneEventWithTheLastParameters)
{
    Receiver r;
    Receiver other;
    // Three posts of the same message to r must collapse into one, while the posts to other are
    // kept apart.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(PostUniqueMessage(&r, 2300, i, i + 10));
        PostUniqueMessage(&other, 2300, i, 0);
    }
    PostUniqueMessage(&r, 2303, 7, 0);
    // Delivers r's queued events now, without an event loop.
    QCoreApplication::sendPostedEvents(&r, 0);
    ASSERT_EQ(r.got.size(), 2);
    // Only the last post survives: WParam 3 and LParam 13 give 3,013.
    EXPECT_EQ(r.got[0], (std::pair<int, qintptr>{2300, 3 * 1000 + 13}));
    // A different message number is not merged with 2300.
    EXPECT_EQ(r.got[1].first, 2303);
    // Another receiver's events are its own.
    QCoreApplication::sendPostedEvents(&other, 0);
    EXPECT_EQ(other.got.size(), 1);
    // With no receiver nothing is posted, and the result is false.
    EXPECT_FALSE(PostUniqueMessage(nullptr, 2300));
}

// ---- Screens and bitmaps --------------------------------------------------------------------

TEST(HelpersScreens, KeepFormOnScreen)
{
    // Two monitors side by side; the second starts at x = 1,920 and is 1,024 high.
    const QList<QRect> monitors{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const struct {
        QRect in, out;
    } cases[] = {
        {QRect(100, 100, 400, 300), QRect(100, 100, 400, 300)},     // wholly on its monitor
        {QRect(1700, 900, 400, 300), QRect(1520, 780, 400, 300)},   // mostly on the first: pulled in
        {QRect(3000, -50, 400, 300), QRect(2800, 0, 400, 300)},     // on the second
        {QRect(-100, -100, 2500, 1500), QRect(0, 0, 2500, 1500)},   // too large: left and top win
        {QRect(5000, 5000, 100, 100), QRect(3100, 924, 100, 100)},  // off every monitor: nearest one
    };
    // The second row ends at 2,100 x 1,200, so it moves left to 1,920 - 400 = 1,520 and up to
    // 1,080 - 300 = 780. The last row is moved onto the nearest monitor, at 3,200 - 100 = 3,100
    // and 1,024 - 100 = 924.
    for (const auto &c : cases)
        EXPECT_EQ(KeepFormOnScreen(c.in, monitors), c.out) << c.in.x() << "," << c.in.y();
    // With no monitors the rectangle comes back unchanged.
    EXPECT_EQ(KeepFormOnScreen(QRect(1, 2, 3, 4), {}), QRect(1, 2, 3, 4));
}

TEST(HelpersBitmaps, RegionOfBlackPixelsAndMasks)
{
    QImage img(4, 3, QImage::Format_RGB32);
    img.fill(Qt::white);
    img.setPixel(0, 0, qRgb(0, 0, 0));
    img.setPixel(0, 1, qRgb(0, 0, 0));
    img.setPixel(2, 2, qRgb(0, 0, 0));
    // Only pure black counts: a red value of 1 is enough to leave this pixel out.
    img.setPixel(3, 0, qRgb(1, 0, 0)); // almost black is not black
    const QRegion r = BitmapToRegion(img);
    QRegion expected = QRegion(QRect(0, 0, 1, 2)) + QRegion(QRect(2, 2, 1, 1));
    // The two black pixels in column 0 and the one at (2, 2) make a region of three pixels.
    EXPECT_EQ(r, expected);
    QImage white(3, 3, QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_TRUE(BitmapToRegion(white).isEmpty());

    // Red becomes black (bit 0), everything else white (flags above 1).
    QImage m(2, 1, QImage::Format_RGB32);
    m.setPixel(0, 0, qRgb(255, 0, 0));
    m.setPixel(1, 0, qRgb(10, 20, 30));
    QImage keep = m;
    BitmapColorToMask(m, qRgb(255, 0, 0), 3);
    // Only the colour is compared; alpha is masked off with 0xFFFFFF.
    EXPECT_EQ(m.pixel(0, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(m.pixel(1, 0) & 0xFFFFFF, 0xFFFFFFu);
    // Flags 0: the colour becomes white, the others stay.
    BitmapColorToMask(keep, qRgb(255, 0, 0), 0);
    EXPECT_EQ(keep.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(keep.pixel(1, 0) & 0xFFFFFF, 0x0A141Eu);
}

// ---- System services ------------------------------------------------------------------------

namespace {
QStringList waitForArgv(const QString &file)
{
    // The started child runs on its own, so the file is polled every 20 ms for up to 20 seconds.
    // It appears only when complete, because the echo program renames it into place after writing.
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(file) && t.elapsed() < 20000)
        QThread::msleep(20);
    QString text = QString::fromUtf8(readFile(file));
    QStringList lines = text.split(u'\n');
    // Every argument ends with a newline, so the split leaves one empty entry at the end, which is
    // dropped here.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
} // namespace

TEST(HelpersRestart, ArgumentVectorKeepsBlanks)
{
    QTemporaryDir tmp;
    const QString out = tmp.filePath(QStringLiteral("argv.txt"));
    // The echo program writes to the file named by this variable, and the child inherits this
    // process's environment.
    EnvGuard env("PLENDO_ARGV_OUT", QFile::encodeName(out));
    startAs(tmp.filePath(QStringLiteral("Plendo")), {}, tmp.path());
    // Adding "--Dropped" with true and again with false removes it, while "--Extra" stays.
    AddRestartArg(QStringLiteral("--Extra"), true);
    AddRestartArg(QStringLiteral("--Dropped"), true);
    AddRestartArg(QStringLiteral("--Dropped"), false);
    // The arguments given to the call come first, then the pending restart arguments, then
    // "--Restart". An argument with blanks must reach the child as one entry.
    ASSERT_TRUE(RestartProgram(QStringLiteral(ARGV_ECHO), false, {QStringLiteral("a b"), QStringLiteral("--RECORD=My session")}));
    EXPECT_EQ(waitForArgv(out), (QStringList{QStringLiteral("a b"), QStringLiteral("--RECORD=My session"),
                                             QStringLiteral("--Extra"), QStringLiteral("--Restart")}));
    // The restart arguments were used up.
    EXPECT_TRUE(RestartArgs().isEmpty());
}

TEST(HelpersRestart, SelfRestartKeepsTheParametersAndRefusesElevation)
{
    QTemporaryDir tmp;
    const QString out = tmp.filePath(QStringLiteral("argv.txt"));
    EnvGuard env("PLENDO_ARGV_OUT", QFile::encodeName(out));
    // The echo program stands as the running program, so a restart without a target starts it
    // again with the stored parameters.
    startAs(QStringLiteral(ARGV_ECHO),
            {QStringLiteral("My File.xml"), QStringLiteral("--Restart"), QStringLiteral("--admin"), QStringLiteral("-x")},
            tmp.path());
    // "--admin" is present (case ignored), so an elevated self-restart is pointless.
    EXPECT_FALSE(RestartProgram(QString(), true));
    EXPECT_FALSE(QFileInfo::exists(out));
    ASSERT_TRUE(RestartProgram(QString(), false, {QStringLiteral("p q")}));
    // The program path is not repeated. The old "--Restart" is dropped and added once, at the end,
    // after the extra "p q".
    EXPECT_EQ(waitForArgv(out), (QStringList{QStringLiteral("My File.xml"), QStringLiteral("--admin"), QStringLiteral("-x"),
                                             QStringLiteral("p q"), QStringLiteral("--Restart")}));

    // Elevation does not exist: refused, nothing started.
    QFile::remove(out);
    startAs(QStringLiteral(ARGV_ECHO), {}, tmp.path());
    EXPECT_FALSE(RestartProgram(QString(), true));
    EXPECT_FALSE(RestartProgram(QStringLiteral(ARGV_ECHO), true));
    // Waits so that a wrongly started child would have time to write its file.
    QThread::msleep(200);
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_FALSE(RestartProgram(tmp.filePath(QStringLiteral("missing-program")), false));
    // Clears the program path so later tests do not restart the echo program.
    startAs(QString(), {}, tmp.path());
}

TEST(HelpersRestart, ArgumentsAddedWhileAnotherThreadTakesThemAreUsedOnce)
{
    // Arguments left over by earlier tests would otherwise be counted.
    ClearRestartArgs();
    const int n = 20000;
    QStringList expected;
    for (int i = 0; i < n; ++i)
        expected.append(QString::number(i));
    std::atomic<bool> done{false};
    // Adds 20,000 arguments from a second thread while this one keeps taking whatever has piled
    // up.
    std::thread adder([&] {
        for (const QString &a : expected)
            AddRestartArg(a, true);
        done = true;
    });
    QStringList taken;
    while (!done)
        taken += TakeRestartArgs();
    adder.join();
    // After the adder finishes, one last take collects anything added after the loop's final take.
    taken += TakeRestartArgs();
    EXPECT_EQ(taken.size(), n);
    EXPECT_TRUE(taken == expected); // in order, none lost, none twice
}

namespace {
// IsAccessDenied as seen by an unprivileged user: run in a child that drops root first.
bool deniedAsUser(const QString &path, bool forWrite)
{
    // Forks so that dropping the user ids affects only the child; the result comes back as its
    // exit code.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // root passes most permission checks, so the child switches to an unprivileged group and
        // user first. The group comes first because a process that is no longer root cannot change
        // its group. If either switch fails, the child exits with 3.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        ::_exit(IsAccessDenied(path, forWrite) ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Only exit code 1 means denied. A failed switch (3) or an abnormal end reads as not denied.
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}
} // namespace

TEST(HelpersAccess, IsAccessDenied)
{
    // QTemporaryDir makes its folder for the owner only, and 0755 lets the unprivileged child
    // reach the files inside.
    QTemporaryDir tmp;
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    const QString openDir = tmp.filePath(QStringLiteral("open"));
    const QString closedDir = tmp.filePath(QStringLiteral("closed"));
    ASSERT_TRUE(writeFile(openDir + QStringLiteral("/rw"), "x"));
    ASSERT_TRUE(writeFile(openDir + QStringLiteral("/ro"), "x"));
    ASSERT_TRUE(writeFile(closedDir + QStringLiteral("/ro"), "x"));
    ::chmod(QFile::encodeName(openDir).constData(), 0777);
    ::chmod(QFile::encodeName(closedDir).constData(), 0755);
    ::chmod(QFile::encodeName(openDir + QStringLiteral("/rw")).constData(), 0666);
    ::chmod(QFile::encodeName(openDir + QStringLiteral("/ro")).constData(), 0444);
    ::chmod(QFile::encodeName(closedDir + QStringLiteral("/ro")).constData(), 0444);

    // openDir is writable by all, so rw can be written and deleted; ro can be read but not
    // written.
    EXPECT_FALSE(deniedAsUser(openDir + QStringLiteral("/rw"), true));
    EXPECT_FALSE(deniedAsUser(openDir + QStringLiteral("/rw"), false));
    EXPECT_TRUE(deniedAsUser(openDir + QStringLiteral("/ro"), true));
    EXPECT_FALSE(deniedAsUser(openDir + QStringLiteral("/ro"), false));
    // Readable, but its folder does not let it be deleted.
    EXPECT_TRUE(deniedAsUser(closedDir + QStringLiteral("/ro"), false));
    // No status, no access.
    EXPECT_TRUE(IsAccessDenied(tmp.filePath(QStringLiteral("missing")), false));
    EXPECT_TRUE(IsAccessDenied(QString(), true));
    // Runs in this process, as the owner of the files.
    EXPECT_FALSE(IsAccessDenied(openDir + QStringLiteral("/rw"), true));
}

TEST(HelpersProcesses, IsProgramRunningFindsExecutablesAndLoadedLibraries)
{
    // The canonical path of this test executable, so a symbolic link does not hide it.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    EXPECT_TRUE(IsProgramRunning(self));
    // The bare file name also matches, with case ignored.
    EXPECT_TRUE(IsProgramRunning(QFileInfo(self).fileName().toUpper()));
    // A library this process has loaded counts as a module.
    QString qtCore;
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    // The path in a maps line starts at its first "/". The last matching line wins.
    for (const QByteArray &line : maps.readAll().split('\n'))
        if (line.contains("libQt6Core"))
            qtCore = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
    ASSERT_FALSE(qtCore.isEmpty());
    EXPECT_TRUE(IsProgramRunning(QFileInfo(qtCore).fileName()));
    EXPECT_FALSE(IsProgramRunning(QStringLiteral("no-such-program-4711")));
    // A full path must match as a whole: the same name in another folder is not found.
    EXPECT_FALSE(IsProgramRunning(QStringLiteral("/no/such/") + QFileInfo(self).fileName()));
    EXPECT_FALSE(IsProgramRunning(QString()));
}

TEST(HelpersFileTypes, IsFileTypeRegisteredAsksXdgMimeForTheDefault)
{
    QTemporaryDir tmp;
    // A stand-in for xdg-mime that knows one default application: for text/plain.
    const QString log = tmp.filePath(QStringLiteral("calls.txt"));
    // Logs every call's arguments and prints a default application only for "query default
    // text/plain".
    const QString script = QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n"
                                          "if [ \"$1 $2 $3\" = \"query default text/plain\" ]; then echo editor.desktop; fi\n")
                               .arg(log);
    ASSERT_TRUE(writeFile(tmp.filePath(QStringLiteral("bin/xdg-mime")), script.toUtf8()));
    // Owner read and execute only; the shell needs both to run the script.
    QFile::setPermissions(tmp.filePath(QStringLiteral("bin/xdg-mime")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // The script's folder comes first on PATH, so it is found before any other xdg-mime.
    EnvGuard path("PATH", QFile::encodeName(tmp.filePath(QStringLiteral("bin"))) + ":/usr/bin:/bin");
    EXPECT_TRUE(IsFileTypeRegistered(QStringLiteral(".txt")));
    EXPECT_FALSE(IsFileTypeRegistered(QStringLiteral(".png")));
    // A lone dot has no extension and counts as not registered.
    EXPECT_FALSE(IsFileTypeRegistered(QStringLiteral(".")));
    // ".png" was looked up as image/png, so the extension is turned into a MIME type before
    // asking.
    EXPECT_TRUE(QString::fromUtf8(readFile(log)).contains(QStringLiteral("query default image/png")));

    // With no xdg-mime on PATH at all, the answer is false rather than an error.
    EnvGuard noTool("PATH", QFile::encodeName(tmp.filePath(QStringLiteral("none"))));
    EXPECT_FALSE(IsFileTypeRegistered(QStringLiteral(".txt")));
}

// ---- Widget helpers -------------------------------------------------------------------------

TEST(HelpersWidgets, ControlAndParentsVisible)
{
    QWidget top;
    // Owned by top through the parent chain and deleted with it.
    QWidget *mid = new QWidget(&top);
    QWidget *leaf = new QWidget(mid);
    // top has not been shown, so leaf is not visible although it was never hidden itself.
    EXPECT_FALSE(ControlAndParentsVisible(leaf));
    top.show();
    EXPECT_TRUE(ControlAndParentsVisible(leaf));
    // Hiding a parent in the middle hides the leaf too.
    mid->hide();
    EXPECT_FALSE(ControlAndParentsVisible(leaf));
    EXPECT_FALSE(ControlAndParentsVisible(nullptr));
}
