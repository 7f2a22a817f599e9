// The splash and about box: the major-upgrade offer (choice, comparison, launcher), the splash
// switch, the initial-download question, the text colour, the licence file and the strings view.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>

#include "controls/AboutBox.h"
#include "controls/DialogMessage.h"
#include "foundation/Params.h"
#include "foundation/RegConfig.h"
#include "foundation/WinHelpers.h"
#include "TestSupport.h"
#include "VersionTable.h"

using namespace testsupport;

// Readable failures.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// One question put to the message box: its caption, its text and the arguments passed with it,
// kept in that order for the checks.
struct Asked {
    QString caption;
    QString text;
    QStringList args;
};

// Answers every box with a fixed result and remembers what was asked.
class MessageRecorder {
public:
    // Installs a handler through SetDialogMessage that records every question and returns answer
    // for each. The int argument is ignored, so every box gets the same result whatever buttons it
    // offers.
    explicit MessageRecorder(int answer)
    {
        SetDialogMessage([this, answer](const QString &text, const QString &caption, int, const QStringList &args) {
            asked.push_back({caption, text, args});
            return answer;
        });
    }
    // Clears the handler with an empty one. A recorder made inside a loop is therefore gone before
    // the next round makes its own, so no question of one round is counted in another.
    ~MessageRecorder() { SetDialogMessage({}); }
    // The captions in the order the boxes were asked, so a test can compare the whole sequence of
    // questions at once.
    QStringList Captions() const
    {
        QStringList list;
        for (const Asked &a : asked)
            list << a.caption;
        return list;
    }
    std::vector<Asked> asked;
};

// Makes the parent folders first, since the installers live in nested folders that do not exist
// yet. The ASSERT_TRUE ends only this helper when it fails; gtest still marks the calling test as
// failed.
void Touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(writeFile(path, "package"));
}

// A settings store, a program data folder and a parameter list of the test's own.
class AboutBox : public ::testing::Test {
protected:
    // Every path the tests make lives under this folder, so each test starts with empty settings
    // and no packages.
    QTemporaryDir tmp;
    std::unique_ptr<TRegConfig> rc;
    QString product;

    // EarlyTermination is reset because several tests check it and an earlier one may have set it.
    // The parameter list names a program under tmp/bin, so "beside the program" means that folder.
    // The product name read here builds the installer paths.
    void SetUp() override
    {
        EarlyTermination = false;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("config"))));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(tmp.filePath(QStringLiteral("xdg"))));
        qputenv("PROGRAMDATA", QFile::encodeName(tmp.filePath(QStringLiteral("programdata"))));
        rc = std::make_unique<TRegConfig>();
        rc->SetKeyBase(QStringLiteral("\\Software\\AboutTest"));
        InitParamListFrom({QStringLiteral("Plendo")}, tmp.filePath(QStringLiteral("bin/Plendo")));
        product = GetVersionInfoString(QStringLiteral("ProductName"));
    }
    // Puts the parameter list back to the test runner's own path and removes the folder variables,
    // so no later test sees this fixture's folders.
    void TearDown() override
    {
        EarlyTermination = false;
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_CONFIG_DIRS");
        qunsetenv("PROGRAMDATA");
        InitParamListFrom({QStringLiteral("test")}, QCoreApplication::applicationFilePath());
    }
    // Builds programdata/<product>/<product>-<version>.deb. This is the shape the pattern
    // "%PROGRAMDATA%\\$p\\$p*.deb" matches: for version "2.10.0" the file is <product>-2.10.0.deb,
    // and that is what ExpandUpdateFilename returns below.
    QString Installer(const QString &version) const
    {
        return tmp.filePath(QStringLiteral("programdata/%1/%1-%2.deb").arg(product, version));
    }
    // The component as the main form sets it up for the upgrade offer, without a splash.
    void UpgradeSetUp(TAboutBoxDlg &about)
    {
        // With splash time 0 no splash is held open, so Loaded goes straight to the upgrade check.
        // The launcher setting is read from rc, where each test stores "InstallerLauncher".
        about.SetSplashTime(0);
        about.SetUpdateCheck(true);
        about.SetUpdateFilename(QStringLiteral("%PROGRAMDATA%\\$p\\$p*.deb"));
        about.SetVersionFormat(QStringLiteral("111"));
        about.SetRegConfig(rc.get());
    }
    // A launcher that writes each argument it was given on a line of its own.
    QString StubLauncher(const QString &record)
    {
        // The script writes the arguments to a ".part" file and only then renames it to record.
        // The record therefore appears complete at once, and the polling loop that waits for it
        // never reads half a list.
        const QString script = tmp.filePath(QStringLiteral("launcher.sh"));
        writeFile(script, QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.part'\n"
                                         "mv '%1.part' '%1'\n")
                              .arg(record)
                              .toUtf8());
        // Without the owner's execute bit the script could not be started as a launcher.
        QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
        return script;
    }
};

TEST(VersionCompare, DottedNumbersNotText)
{
    struct Case {
        const char *a;
        const char *b;
        int sign;
    };
    // Each case gives the expected sign of the comparison of a against b: 1 when a is newer, -1
    // when older, 0 when equal.
    const Case cases[] = {
        {"2.10", "2.9", 1},      {"2.9", "2.10", -1},   {"2.10.0", "2.9.0", 1}, {"2.9.1", "2.9.0", 1},
        {"2.9", "2.9.0.0", 0},   {"3", "2.99.99", 1},   {"2.9.0", "2.9.1", -1}, {"10.0", "9.9", 1},
        {"2.09", "2.9", 0},
    };
    for (const Case &c : cases) {
        const auto a = VersionParts(QString::fromLatin1(c.a));
        const auto b = VersionParts(QString::fromLatin1(c.b));
        // Every case here must parse; the ASSERT stops the test at the first one that does not,
        // before *a is read.
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        // CompareVersions may return any magnitude, so (r > 0) - (r < 0) reduces it to -1, 0 or 1
        // before comparing.
        const int r = CompareVersions(*a, *b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " against " << c.b;
    }
    // A part that is no plain number makes the version unreadable: such a file is never offered.
    for (const char *bad : {"", "2.x", "2..1", "2.9-beta", "2.9.", " 2.9", "2.9.1a", "Plendo2.9"})
        EXPECT_FALSE(VersionParts(QString::fromLatin1(bad))) << bad;
}

// The cases show the version taken after the last space or hyphen of the file name, with ".deb"
// removed. A name without either gives the whole base name, "Plendo2.3.1", which VersionParts then
// refuses. The "/x.y/" case shows a dot in a folder name is not taken as the extension.
TEST(VersionCompare, VersionFromInstallerName)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/x/Plendo 2.3.1.deb", "2.3.1"},       {"/x/Plendo-2.3.1.deb", "2.3.1"},
        {"/x/Plendo V5-2.3.1.deb", "2.3.1"},    {"Plendo2.3.1.deb", "Plendo2.3.1"},
        {"/x.y/Plendo-2.10.0.deb", "2.10.0"},
    };
    for (const auto &[name, version] : cases)
        EXPECT_EQ(InstallerVersionText(QString::fromLatin1(name)), QString::fromLatin1(version)) << name;
}

// "9.1a" and "beta" are unreadable and skipped, so 2.10.0 wins over 2.9.0 even though a plain name
// sort would pick another file.
TEST_F(AboutBox, PatternPicksTheHighestReadableVersion)
{
    // By name "2.9.0" sorts after "2.10.0" and "9.1a" after both.
    for (const char *v : {"2.9.0", "2.10.0", "9.1a", "beta"})
        Touch(Installer(QString::fromLatin1(v)));
    EXPECT_EQ(ExpandUpdateFilename(QStringLiteral("%PROGRAMDATA%\\$p\\$p*.deb")), Installer(QStringLiteral("2.10.0")));
    // Without "*" the name is taken as it is; with no match there is none.
    EXPECT_EQ(ExpandUpdateFilename(QStringLiteral("%PROGRAMDATA%\\$p\\x.deb")),
              tmp.filePath(QStringLiteral("programdata/%1/x.deb").arg(product)));
    EXPECT_EQ(ExpandUpdateFilename(QStringLiteral("%PROGRAMDATA%\\$p\\none*.deb")), QString());
}

// The product name comes from external.res beside the program. The labels show it unchanged, but
// the folder made from it loses ".", "'" and ":": "Dr. Lee's Clinic: Pro 2.1" becomes "Dr Lees
// Clinic Pro 21".
TEST_F(AboutBox, VersionStringsAreShownAsWritten)
{
    // A product name from "external.res" is shown as written; only the path made from it is safe.
    const QString res = tmp.filePath(QStringLiteral("bin/external.res"));
    ASSERT_TRUE(writeFile(res, "ProductName=Dr. Lee's Clinic: Pro 2.1\r\n"));
    InitVersionInfo();
    QString shownProduct, shownCopyright, shownComments;
    {
        TAboutBoxDlg about;
        // Runs once Execute's event loop is going. It reads the labels while the box is up, then
        // clicks OK so that Execute returns true.
        QTimer::singleShot(0, [&] {
            TAboutBoxForm *form = about.Form();
            shownProduct = form->lProductName->text();
            shownCopyright = form->lCopyright->text();
            shownComments = form->lComments->text();
            form->bOK->click();
        });
        EXPECT_TRUE(about.Execute());
    }
    EXPECT_EQ(shownProduct, QStringLiteral("Dr. Lee's Clinic: Pro 2.1"));
    EXPECT_EQ(shownCopyright, QStringLiteral(PLENDO_LEGAL_COPYRIGHT));
    EXPECT_EQ(shownComments, QStringLiteral(PLENDO_COMMENTS));
    EXPECT_FALSE(shownCopyright.isEmpty());
    EXPECT_FALSE(shownComments.isEmpty());
    EXPECT_EQ(ExpandUpdateFilename(QStringLiteral("%PROGRAMDATA%\\$p\\x.deb")),
              tmp.filePath(QStringLiteral("programdata/Dr Lees Clinic Pro 21/x.deb")));
    // The file is removed and the version info read again, so later tests see the program's own
    // product name.
    QFile::remove(res);
    InitVersionInfo();
}

// Of 4.9.9 and 10.1, only 10.1 is newer than the program. The launcher gets that package's path as
// its single argument. After that, Loaded sets EarlyTermination and returns before the preflight
// check.
TEST_F(AboutBox, NewerInstallerStartedThroughTheLauncherEndsStartUp)
{
    // The program is 5.0.0: an older leftover sorts after the newer package by name.
    Touch(Installer(QStringLiteral("4.9.9")));
    Touch(Installer(QStringLiteral("10.1")));
    const QString record = tmp.filePath(QStringLiteral("args.txt"));
    rc->SetString(QStringLiteral("InstallerLauncher"), StubLauncher(record));
    MessageRecorder messages(dmResultYes);
    bool preflightChecked = false;

    TAboutBoxDlg about;
    UpgradeSetUp(about);
    about.OnPreflightCheck = [&] { return preflightChecked = true; };
    about.Loaded();

    EXPECT_TRUE(EarlyTermination);
    EXPECT_FALSE(preflightChecked) << "start-up must stop after the installer started";
    ASSERT_EQ(messages.Captions(), QStringList{QStringLiteral("Upgrade available")});
    EXPECT_EQ(messages.asked[0].args, QStringList{product});
    // The launcher runs as a process of its own, so the test polls every 20 ms for up to 10 s
    // until the record file appears.
    QElapsedTimer wait;
    wait.start();
    while (!QFile::exists(record) && wait.elapsed() < 10000)
        QTest::qWait(20);
    EXPECT_EQ(readFile(record), (Installer(QStringLiteral("10.1")) + QLatin1Char('\n')).toUtf8());
}

// The launcher path names no file. After the upgrade question, a second box names the launcher
// that failed. Start-up then goes on: EarlyTermination stays false and the preflight check runs.
TEST_F(AboutBox, FailedInstallerStartIsReportedAndStartUpGoesOn)
{
    Touch(Installer(QStringLiteral("6.0")));
    rc->SetString(QStringLiteral("InstallerLauncher"), tmp.filePath(QStringLiteral("no-such-launcher")));
    MessageRecorder messages(dmResultYes);
    bool preflightChecked = false;

    TAboutBoxDlg about;
    UpgradeSetUp(about);
    about.OnPreflightCheck = [&] { return preflightChecked = true; };
    about.Loaded();

    EXPECT_FALSE(EarlyTermination);
    EXPECT_TRUE(preflightChecked);
    ASSERT_EQ(messages.asked.size(), 2u);
    EXPECT_EQ(messages.asked[1].args, QStringList{tmp.filePath(QStringLiteral("no-such-launcher"))});
}

// A package that is not newer gets no question. This includes "4.10.0", which is below 5.0.0 as
// numbers, and "5.0", which equals it once trailing zeros count as equal. Answering No asks once
// and starts nothing.
TEST_F(AboutBox, NothingOfferedWithoutLauncherNewerPackageOrAnswerYes)
{
    struct Case {
        const char *name;
        const char *version;
        bool launcher;
        int answer;
        int questions;
    };
    const Case cases[] = {
        {"no launcher set", "6.0.0", false, dmResultYes, 0},
        {"older package", "4.10.0", true, dmResultYes, 0},
        {"same version", "5.0", true, dmResultYes, 0},
        {"answered No", "5.1", true, dmResultNo, 1},
    };
    for (const Case &c : cases) {
        // The folder is emptied each round, so only this case's package can be found.
        QDir(tmp.filePath(QStringLiteral("programdata"))).removeRecursively();
        Touch(Installer(QString::fromLatin1(c.version)));
        const QString record = tmp.filePath(QStringLiteral("args.txt"));
        rc->SetString(QStringLiteral("InstallerLauncher"), c.launcher ? StubLauncher(record) : QString());
        MessageRecorder messages(c.answer);
        TAboutBoxDlg about;
        UpgradeSetUp(about);
        about.Loaded();
        EXPECT_FALSE(EarlyTermination) << c.name;
        EXPECT_EQ(int(messages.asked.size()), c.questions) << c.name;
        // Gives a launcher time to write its record before the check that no record was written.
        QTest::qWait(50);
        EXPECT_FALSE(QFile::exists(record)) << c.name;
    }
}

// Only the switch written exactly "--SuppressSplashScreen" suppresses the splash, and only when
// AllowSuppress is set. A lower-case switch or an unknown one leaves the splash shown.
TEST_F(AboutBox, SuppressSwitchIsExactAndNeedsAllowSuppress)
{
    struct Case {
        bool allow;
        const char *param;
        bool splash;
    };
    const Case cases[] = {
        {true, "--SuppressSplashScreen", false},
        {true, "--suppresssplashscreen", true},
        {false, "--SuppressSplashScreen", true},
        {true, "--Other", true},
    };
    for (const Case &c : cases) {
        InitParamListFrom({QStringLiteral("Plendo"), QString::fromLatin1(c.param)},
                          tmp.filePath(QStringLiteral("bin/Plendo")));
        TAboutBoxDlg about;
        about.SetSplashTime(60);
        about.SetAllowSuppress(c.allow);
        bool checked = false;
        bool seen = false;
        about.OnPreflightCheck = [&] { return checked = true; };
        // Checks visibility from the event loop, which the qWait below runs, after Loaded has made
        // or skipped the splash.
        QTimer::singleShot(0, [&] { seen = about.Form() && about.Form()->isVisible(); });
        about.Loaded();
        QTest::qWait(1);
        EXPECT_EQ(seen, c.splash) << c.allow << " " << c.param;
        // Suppressing the splash skips the preflight as well.
        EXPECT_EQ(checked, c.splash) << c.allow << " " << c.param;
        EXPECT_TRUE(about.Hide(true));
    }
}

// OnPreflightCheck returning false makes Loaded ask "Initial Download". Yes runs OnPreflight once
// and sets preflightPending; No runs nothing and clears it. Each round starts with the opposite
// value, so both changes show.
TEST_F(AboutBox, InitialDownloadQuestion)
{
    for (const int answer : {dmResultYes, dmResultNo}) {
        MessageRecorder messages(answer);
        TAboutBoxDlg about;
        about.SetSplashTime(0);
        int downloads = 0;
        about.OnPreflightCheck = [] { return false; };
        // The lambda always returns true; the counter shows how many times it ran.
        about.OnPreflight = [&] { return ++downloads > 0; };
        about.preflightPending = answer == dmResultNo;
        about.Loaded();
        ASSERT_EQ(messages.Captions(), QStringList{QStringLiteral("Initial Download")});
        EXPECT_EQ(downloads, answer == dmResultYes ? 1 : 0);
        EXPECT_EQ(about.preflightPending, answer == dmResultYes);
    }
    // Content complete: no question, the flag stays as it was.
    MessageRecorder messages(dmResultYes);
    TAboutBoxDlg about;
    about.SetSplashTime(0);
    about.OnPreflightCheck = [] { return true; };
    about.OnPreflight = [] { return true; };
    about.preflightPending = true;
    about.Loaded();
    EXPECT_TRUE(messages.asked.empty());
    EXPECT_TRUE(about.preflightPending);
}

// Calling Hide before Loaded throws std::runtime_error. After Loaded, Hide(false) returns false
// when the splash was closed by the user and true otherwise. In both cases the form is gone
// afterwards.
TEST_F(AboutBox, HideEndsTheSplashAndTellsWhetherItWasCancelled)
{
    TAboutBoxDlg early;
    EXPECT_THROW(early.Hide(true), std::runtime_error);

    for (const bool cancel : {false, true}) {
        TAboutBoxDlg about;
        about.SetSplashTime(20);
        QTimer::singleShot(0, [&] {
            if (cancel)
                about.Form()->close();
        });
        about.Loaded();
        EXPECT_EQ(about.Hide(false), !cancel);
        EXPECT_EQ(about.Form(), nullptr);
    }
}

// Black text needs both ends of the background to be bright. 0x00C300 and 0x00C400 differ by one
// step of green and fall on either side of the limit.
TEST(AboutTextColor, BlackOnlyWhenBothBackgroundsAreBright)
{
    struct Case {
        TColor start;
        TColor end;
        TColor text;
    };
    const Case cases[] = {
        {clWhite, 0xC0C0C0, clBlack},
        {clWhite, 0x40372D, clWhite},   // one dark colour is enough
        {0x40372D, 0x28221B, clWhite},
        {0x8C8C8C, 0x8C8C8C, clBlack},  // 140.3 with the green weight 0.7175
        {0x00C300, clWhite, clWhite},   // green 195 gives 139.9
        {0x00C400, clWhite, clBlack},   // green 196 gives 140.6
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextColorFor(c.start, c.end), c.text) << std::hex << c.start << " " << c.end;
}

// Changing the end colour after Loaded recolours the label at once. White with a dark end gives
// white text, and white with silver gives black.
TEST_F(AboutBox, SplashTextsTakeTheColourOfTheBackground)
{
    TAboutBoxDlg about;
    about.SetSplashTime(0);
    about.OnPreflightCheck = [] { return true; };
    about.SetBackgroundColor(clWhite);
    about.SetBackgroundEndColor(0x28221B);
    about.Loaded();
    ASSERT_NE(about.Form(), nullptr);
    EXPECT_EQ(about.Form()->lVersion->palette().color(QPalette::WindowText), QColor(Qt::white));
    about.SetBackgroundEndColor(clSilver);
    EXPECT_EQ(about.Form()->lVersion->palette().color(QPalette::WindowText), QColor(Qt::black));
}

// A label that rendered the <br> tags would need four lines. One plain line stays below twice the
// font height.
TEST_F(AboutBox, SplashMessageIsShownAsWritten)
{
    // Progress texts may name things from files: markup in them is never rendered.
    TAboutBoxDlg about;
    about.SetSplashTime(0);
    about.OnPreflightCheck = [] { return true; };
    about.Loaded();
    ASSERT_NE(about.Form(), nullptr);
    const QString text = QStringLiteral("Library a<br>b<br>c<br>d");
    about.SetSplashMessage(text);
    QLabel *message = about.Form()->lMessage;
    EXPECT_EQ(message->text(), text);
    EXPECT_LT(message->heightForWidth(2000), 2 * QFontMetrics(message->font()).height());
}

// The licence file exists beside the program, yet the splash never shows its link. The credits
// link shows only in the TCMButtonUnderVersion mode, and the technical-information link only when
// GetTechInfo is set.
TEST_F(AboutBox, SplashShowsTheCreditsAndTechInfoLinksButNotTheLicence)
{
    Touch(tmp.filePath(QStringLiteral("bin/eula.rtf")));
    struct Case {
        bool credits;
        bool techInfo;
    } cases[] = {{true, true}, {true, false}, {false, true}};
    for (const Case &c : cases) {
        TAboutBoxDlg about;
        about.SetSplashTime(0);
        about.OnPreflightCheck = [] { return true; };
        about.SetEULAFilename(QStringLiteral("eula.rtf"));
        about.SetCreditsMode(c.credits ? TCMButtonUnderVersion : TCMTimedOverLogo);
        if (c.techInfo)
            about.GetTechInfo = [] { return QStringList{QStringLiteral("Tech")}; };
        about.Loaded();
        about.Unhide();
        TAboutBoxForm *form = about.Form();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(form->isSplash());
        ASSERT_TRUE(about.Showing());
        EXPECT_EQ(!form->lCreditsLink->isHidden(), c.credits) << c.credits << c.techInfo;
        EXPECT_EQ(!form->lTechInfo->isHidden(), c.techInfo) << c.credits << c.techInfo;
        EXPECT_TRUE(form->lEULA->isHidden());
        // The links take their row: inside the text panel, the technical information left of the credits.
        if (c.credits && c.techInfo) {
            EXPECT_GT(form->lCreditsLink->width(), 0);
            EXPECT_LE(form->lTechInfo->geometry().right(), form->lCreditsLink->x());
        }
    }
}

// The current folder is moved to one holding its own eula.rtf. A relative name must still resolve
// to the copy in tmp/bin, beside the program. An absolute name is returned as given.
TEST_F(AboutBox, LicenceFileIsLookedForBesideTheProgram)
{
    const QString beside = tmp.filePath(QStringLiteral("bin/eula.rtf"));
    Touch(beside);
    QTemporaryDir elsewhere;
    Touch(elsewhere.filePath(QStringLiteral("eula.rtf")));
    const QString before = QDir::currentPath();
    QDir::setCurrent(elsewhere.path());
    TAboutBoxDlg about;
    about.SetEULAFilename(QStringLiteral("eula.rtf"));
    const QString found = about.EULAPath();
    about.SetEULAFilename(QStringLiteral("/opt/licence.rtf"));
    const QString absolute = about.EULAPath();
    // The current folder is restored before the checks, so later tests run where they began.
    QDir::setCurrent(before);
    EXPECT_EQ(found, beside);
    EXPECT_EQ(absolute, QStringLiteral("/opt/licence.rtf"));
}

TEST_F(AboutBox, CreditsLinkOpensAndClosesTheStringsView)
{
    const QString credits = tmp.filePath(QStringLiteral("credits.html"));
    writeFile(credits, "<html><body><p>Thanks to the team</p></body></html>");
    TAboutBoxDlg about;
    about.SetCreditsMode(TCMButtonUnderVersion);
    about.Credits() = QStringList{QStringLiteral("file:///") + credits};
    about.GetTechInfo = [] { return QStringList{QStringLiteral("<b>Path</b> /a&b"), QStringLiteral("Second")}; };
    QStringList captions;
    QString creditsText;
    QString techText;
    bool visibleWhileOpen = false;
    QTimer::singleShot(0, [&] {
        TAboutBoxForm *form = about.Form();
        QLabel *link = form->lCreditsLink;
        QTest::mouseClick(link, Qt::LeftButton);
        captions << link->text();
        visibleWhileOpen = form->StringsShowing() && form->lCopyright->isHidden();
        creditsText = form->IEStrings->toPlainText();
        QTest::mouseClick(link, Qt::LeftButton);
        captions << link->text() << QString::number(form->StringsShowing());
        QTest::mouseClick(form->lTechInfo, Qt::LeftButton);
        techText = form->IEStrings->toPlainText();
        form->bOK->click();
    });
    EXPECT_TRUE(about.Execute());
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Close Credits"), QStringLiteral("Credits"), QStringLiteral("0")}));
    EXPECT_TRUE(visibleWhileOpen);
    EXPECT_TRUE(creditsText.contains(QStringLiteral("Thanks to the team"))) << creditsText.toStdString();
    // Lines are shown as text: markup in them is not interpreted.
    EXPECT_EQ(techText, QStringLiteral("<b>Path</b> /a&b\nSecond"));
}

// Runs with 4 and 120 lines. Each round opens the view, records the layout, closes it (the height
// must come back) and opens it again. The final OK proves that Execute ends with the view open. A
// screenshot of each round is saved under the build folder.
TEST_F(AboutBox, TechInfoOpensAsHighAsItsTextWithTheOKButtonBelowIt)
{
    const QString shots = testsupport::buildDir() + QStringLiteral("/shots");
    QDir().mkpath(shots);
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    for (const int lines : {4, 120}) {
        SCOPED_TRACE(lines);
        // As the main form sets it up: the picture built into a rounded box.
        TAboutBoxDlg about;
        QPixmap picture(330, 110);
        picture.fill(Qt::darkBlue);
        about.SetImage(picture);
        about.SetImageMode(imBuildIntoRoundedDialog);
        about.SetRoundingSize(20);
        about.SetCreditsMode(TCMButtonUnderVersion);
        about.GetTechInfo = [lines] {
            QStringList info;
            for (int i = 0; i < lines; ++i)
                info << QStringLiteral("Library %1: version %1.0").arg(i);
            return info;
        };
        int closedHeight = 0, afterClose = -1, textHeight = 0;
        QRect box, ok, view;
        QRegion mask;
        bool okShown = false;
        QTimer::singleShot(0, [&] {
            TAboutBoxForm *form = about.Form();
            closedHeight = form->height();
            QTest::mouseClick(form->lTechInfo, Qt::LeftButton);
            box = form->geometry();
            ok = QRect(form->bOK->mapTo(form, QPoint()), form->bOK->size());
            view = QRect(form->IEStrings->mapTo(form, QPoint()), form->IEStrings->size());
            mask = form->mask();
            okShown = form->bOK->isVisible();
            // The view's needed height is its document's height plus the frame on both sides.
            textHeight = int(form->IEStrings->document()->size().height()) + 2 * form->IEStrings->frameWidth();
            form->grab().save(shots + QStringLiteral("/about_techinfo_%1.png").arg(lines));
            QTest::mouseClick(form->lTechInfo, Qt::LeftButton);
            afterClose = form->height();
            QTest::mouseClick(form->lTechInfo, Qt::LeftButton);
            form->bOK->click();
        });
        EXPECT_TRUE(about.Execute()) << "OK closes the box with the view open";
        // The OK button shows: in the box, inside its rounded outline, not under the view.
        EXPECT_TRUE(okShown);
        EXPECT_TRUE(QRect(QPoint(), box.size()).contains(ok));
        // The box may have no mask; when it has one, the OK button must lie inside it.
        EXPECT_TRUE(mask.isEmpty() || mask.contains(ok));
        EXPECT_FALSE(view.intersects(ok));
        EXPECT_GT(ok.top(), view.bottom());
        // As high as the text needs, the box on the work area; a long text scrolls in the view.
        EXPECT_LE(box.bottom(), work.bottom());
        // With 4 lines the view fits its text, with at least 120 pixels allowed. With 120 lines
        // the view is shorter than the text, so it scrolls.
        if (lines < 10) {
            EXPECT_LE(view.height(), std::max(120, textHeight));
            EXPECT_LT(box.height(), closedHeight + std::max(120, textHeight)) << "no stretch to the screen's bottom";
        } else {
            EXPECT_LT(view.height(), textHeight);
        }
        EXPECT_EQ(afterClose, closedHeight);
    }
}

} // namespace

namespace {

// The switch and AllowSuppress make Loaded skip the splash, and Unhide shows it afterwards. A
// click on its border or on the owner form then ends it, not as a cancel. Hide(false) returns true
// and the form is destroyed.
TEST_F(AboutBox, SplashEndsOnAClickOnItOrOnTheOwnerForm)
{
    for (const bool onOwner : {false, true}) {
        QWidget owner;
        owner.resize(200, 100);
        owner.show();
        TAboutBoxDlg about(&owner);
        about.SetSplashTime(60000);
        about.OnPreflightCheck = [] { return true; };
        // Start-up makes the splash; the main form shows and waits for it to go.
        InitParamListFrom({QStringLiteral("Plendo"), QStringLiteral("--SuppressSplashScreen")},
                          tmp.filePath(QStringLiteral("bin/Plendo")));
        about.SetAllowSuppress(true);
        about.Loaded();
        about.Unhide();
        ASSERT_TRUE(about.Showing());
        QTimer::singleShot(0, [&] {
            QTest::mouseClick(onOwner ? &owner : static_cast<QWidget *>(about.Form()->pBorder), Qt::LeftButton);
        });
        EXPECT_TRUE(about.Hide(false)) << onOwner;
        EXPECT_EQ(about.Form(), nullptr);
    }
}

// The press at (5, 5) and the release at (35, 25) move the box by the same (30, 20) as the
// pointer.
TEST_F(AboutBox, DraggingTheAboutBoxMovesIt)
{
    TAboutBoxDlg about;
    QPoint moved;
    QTimer::singleShot(0, [&] {
        TAboutBoxForm *form = about.Form();
        const QPoint before = form->pos();
        QWidget *border = form->pBorder;
        QTest::mousePress(border, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseMove(border, QPoint(35, 25));
        QTest::mouseRelease(border, Qt::LeftButton, {}, QPoint(35, 25));
        moved = form->pos() - before;
        form->bOK->click();
    });
    EXPECT_TRUE(about.Execute());
    EXPECT_EQ(moved, QPoint(30, 20));
}

} // namespace
