// The update dialog: its size and percent texts, the grid's rows (headings, the installed
// version, the download rows), the command rules, the status line, and the dialog over a real
// engine (mode "I", the elevation state, the list from the download folder).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "FakeService.h"
#include "GeneralLog.h"
#include "Params.h"
#include "TestSupport.h"
#include "Threads.h"
#include "Update.h"
#include "UpdateDialog.h"
#include "UpdateSpec.h"
#include "WinHelpers.h"
#include "form/FormWait.h"
#include "XML.h"

namespace {

// Sizes under 10000 bytes stay in plain bytes, under 1000000 go to whole K, under 1000000000 to M,
// and larger to G. Dividing by 1024 each step, the fractions are cut off, not rounded. For
// example, 5000000 / 1048576 = 4.768 gives "4.76M", where rounding would give 4.77, and 10000 /
// 1024 = 9.77 gives "9K".
TEST(UpdateDialogTexts, SizeText)
{
    // One row per case: the byte count, the decimal separator passed in, and the text expected
    // back.
    const struct {
        qint64 bytes;
        const char *separator;
        const char *expected;
    } cases[] = {
        {0, ".", "0"},
        {1536, ".", "1536"},
        {9999, ".", "9999"},
        {10000, ".", "9K"},
        {153600, ".", "150K"},
        {999999, ".", "976K"},
        {1000000, ".", "0.95M"},
        {5000000, ".", "4.76M"},
        {5000000, ",", "4,76M"},
        // Eight digits are still under 10 MiB: the separator stands before the last two digits.
        {10000000, ".", "9.53M"},
        {999999999, ".", "953.67M"},
        {1000000000, ".", "0.93G"},
        {5000000000, ".", "4.65G"},
        {1099511627776, ".", "1024.00G"},
    };
    // The byte count is streamed into each failure so the case that broke can be named.
    for (const auto &c : cases)
        EXPECT_EQ(UpdateSizeText(c.bytes, QString::fromLatin1(c.separator)), QString::fromLatin1(c.expected)) << c.bytes;
}

// The percent has one decimal, cut off, not rounded: 999 of 1000 gives "99.9%", not "100.0%". A
// complete count shows as "100%" with no decimal. A zero total gives an empty text, even when
// something is done. The last case needs 64-bit arithmetic, since 4000000000 times a scale of 1000
// goes past 32 bits.
TEST(UpdateDialogTexts, PercentText)
{
    // Bytes done, bytes in all, and the text expected back.
    const struct {
        qint64 done, total;
        const char *expected;
    } cases[] = {
        {523, 1000, "52.3%"}, {5, 1000, "0.5%"}, {0, 1000, "0.0%"}, {1000, 1000, "100%"},
        {999, 1000, "99.9%"}, {7, 7, "100%"},    {0, 0, ""},          {3, 0, ""},
        // Large files: no overflow on the way.
        {4000000000, 8000000000, "50.0%"},
    };
    // Both counts are streamed into the failure message.
    for (const auto &c : cases)
        EXPECT_EQ(UpdatePercentText(c.done, c.total), QString::fromLatin1(c.expected)) << c.done << "/" << c.total;
}

// A specification as the engine's list holds it.
TUpdateEntry Entry(const QString &xml)
{
    // The entry owns its parsed document, and root points into that document, so the two must stay
    // together in the entry.
    TUpdateEntry e;
    // A fresh document for each entry, so entries made from the same text share nothing.
    e.doc = std::make_unique<TXML>();
    e.doc->XMLFromString(xml);
    // The update root is tried first. Only when the text has none is the install root taken, so
    // INSTALL specifications get a root too.
    e.root = updatespec::SpecRoot(*e.doc, updatespec::kUpdateRoot);
    // SpecRoot yields something testable as false when the root is absent, and that is what
    // triggers the fallback.
    if (!e.root)
        e.root = updatespec::SpecRoot(*e.doc, updatespec::kInstallRoot);
    return e;
}

// The status text goes into the STATUS element unquoted, so callers pass whole attribute lists
// such as INSTALLED="Y" DOWNLOADED="Y", or nothing for an empty STATUS. The date defaults to
// 20250301, which the rows show as 2025-03-01.
QString Spec(const QString &root, const QString &description, const QString &status, const QString &date = "20250301")
{
    // %1 is used twice so the closing tag matches the root that was given.
    return QStringLiteral("<%1 PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"%2\"><DESCRIPTION>%3</DESCRIPTION><STATUS %4/></%1>")
        .arg(root, date, description, status);
}

// Joins the four columns (action, status, description, date) with "|" so that a whole row compares
// as one string.
QString Cells(const TUpdateRow &r)
{
    // Empty cells leave adjacent bars, as in "||heading|" for a heading row.
    return r[0] + u'|' + r[1] + u'|' + r[2] + u'|' + r[3];
}

// The defaults that most row cases share. The expected rows show 20240102 as 2024-01-02, so in
// this format mm stands for the month.
TUpdateGridInput Input()
{
    // Only the program version and the date format are set; everything else keeps the type's
    // defaults.
    TUpdateGridInput in;
    // This version is the one named in the "to be installed by" heading of the pending rows.
    in.programVersion = QStringLiteral("5.1.0.7");
    in.dateFormat = QStringLiteral("yyyy-mm-dd");
    return in;
}

// Installed specifications are grouped under one heading per INSTALLINGVERSION, in the order they
// first appear. Pending ones come last, under the program's own version.
TEST(UpdateDialogRows, HeadingsByVersionAndTheInstalledFilter)
{
    std::vector<TUpdateEntry> list;
    list.push_back(Entry(Spec("UPDATE", "Old pictures", "INSTALLED=\"Y\" INSTALLINGVERSION=\"5.0.0.1\"", "20240102")));
    list.push_back(Entry(Spec("UPDATE", "Old movies", "INSTALLED=\"Y\" INSTALLINGVERSION=\"5.0.0.1\"")));
    list.push_back(Entry(Spec("UPDATE", "Newer set", "INSTALLED=\"Y\" INSTALLINGVERSION=\"5.0.2.0\"")));
    // TOINSTALL with DOWNLOADED gives the action "Install" and the status "Downloaded".
    list.push_back(Entry(Spec("UPDATE", "Fresh", "TOINSTALL=\"Y\" DOWNLOADED=\"Y\"", "2025")));

    // A copy, so the changes below leave Input's defaults alone for the other tests.
    TUpdateGridInput in = Input();
    // With showAll set, installed entries are shown with their own headings.
    in.showAll = true;
    // Each row holds four cells. Heading rows have text only in the description cell.
    std::vector<TUpdateRow> rows = BuildUpdateRows(list, in);
    QStringList got;
    for (const TUpdateRow &r : rows)
        got << Cells(r);
    EXPECT_EQ(got, QStringList({
                       "||The following updates were installed by: 5.0.0.1|",
                       "None|Installed|Old pictures|2024-01-02",
                       "None|Installed|Old movies|2025-03-01",
                       "||The following updates were installed by: 5.0.2.0|",
                       "None|Installed|Newer set|2025-03-01",
                       "||The following updates to be installed by: 5.1.0.7|",
                       // A date of only a year: January the first.
                       "Install|Downloaded|Fresh|2025-01-01",
                   }));

    // Installed ones left out; the first heading compares with the installed version.
    in.showAll = false;
    // When installed entries are hidden, this version is named in a heading of its own ahead of
    // the pending rows.
    in.baseVersion = QStringLiteral("5.1.0.7");
    // Hidden installed entries leave no heading behind: only the installed-version heading and the
    // pending row remain.
    rows = BuildUpdateRows(list, in);
    got.clear();
    for (const TUpdateRow &r : rows)
        got << Cells(r);
    // The "to be installed by" heading is not repeated here; the installed-version heading stands
    // alone above the pending row.
    EXPECT_EQ(got, QStringList({"||Original version installed: 5.1.0.7|", "Install|Downloaded|Fresh|2025-01-01"}));

    // Only installed specifications: only the installed-version row.
    list.pop_back();
    // Only installed entries remain, and they are hidden, so only the base-version heading is
    // left.
    rows = BuildUpdateRows(list, in);
    // Exactly one row: no heading is produced for a group that shows nothing.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Cells(rows[0]), "||Original version installed: 5.1.0.7|");
    // Without a base version there is nothing left to show, and the result is empty rather than a
    // lone heading.
    in.baseVersion.clear();
    EXPECT_TRUE(BuildUpdateRows(list, in).empty());
}

// A running download changes each row's status, and inserts a line of per-file progress under the
// entry being downloaded.
TEST(UpdateDialogRows, StatusByStateAndTheDownloadRows)
{
    // Five entries: an error, one in progress, one waiting, one without STATUS and with an
    // impossible month, and an INSTALL root that the update mode leaves out.
    std::vector<TUpdateEntry> list;
    // ERROR wins over DOWNLOADED: its text takes the status cell, and the action stays "None".
    list.push_back(Entry(Spec("UPDATE", "Broken", "ERROR=\"MD5 mismatch\" DOWNLOADED=\"Y\"")));
    // The "in progress" value marks this entry as the one whose progress lines are shown.
    list.push_back(Entry(Spec("UPDATE", "Coming", "DOWNLOADED=\"in progress\"")));
    // An empty STATUS while a download task runs reads as "Waiting".
    list.push_back(Entry(Spec("UPDATE", "Later", "")));
    // Without STATUS: read as empty, and left as it is.
    list.push_back(Entry(QStringLiteral("<UPDATE DATE=\"20251301\"><DESCRIPTION>Bad date</DESCRIPTION></UPDATE>")));
    // Another root than the mode's: not shown.
    list.push_back(Entry(Spec("INSTALL", "Initial", "")));

    // tr and shorten are hooks the rows call, so the test can see which texts are translated and
    // at what width a file name is cut.
    TUpdateGridInput in = Input();
    // A download task decides between "Waiting" and "Available" for entries not yet fetched.
    in.task = ttDownloadUpdates;
    // Only "Downloading" is changed, so "Laden" in a row shows exactly where that word was
    // translated.
    in.tr = [](const QString &s) { return s == QLatin1String("Downloading") ? QStringLiteral("Laden") : s; };
    // The name comes back tagged with the width asked for, which shows as "@200" in the file row.
    in.shorten = [](const QString &s, int width) { return QStringLiteral("%1@%2").arg(s).arg(width); };
    // The figures worked through in the expected rows below.
    in.progress.file = QStringLiteral("content.qcf");
    in.progress.fileSize = 5000000;
    in.progress.fileDone = 2500000;
    in.progress.fileIndex = 2;
    in.progress.fileCount = 3;
    // The entry's totals: 153600 bytes already fetched from other files plus this file's 5000000.
    // With fileDone added, (153600 + 2500000) / 5153600 = 51.49%, which is cut to "51.4%". In size
    // texts, 2653600 bytes is "2.53M" and 5153600 is "4.91M".
    in.progress.specSize = 153600 + 5000000;
    in.progress.specDone = 153600;
    // An open stream adds the file's own percent and size to the second line: 2500000 of 5000000
    // is "50.0%", and 5000000 bytes is "4.76M".
    in.progress.streamOpen = true;
    // The INSTALL entry gives no row, and the impossible date 20251301 leaves its date cell empty.
    const std::vector<TUpdateRow> rows = BuildUpdateRows(list, in);
    // The rows are flattened to strings so the whole expected grid compares in one step.
    QStringList got;
    for (const TUpdateRow &r : rows)
        got << Cells(r);
    EXPECT_EQ(got, QStringList({
                       "||The following updates to be installed by: 5.1.0.7|",
                       "None|MD5 mismatch|Broken|2025-03-01",
                       "None|Laden file 2 of 3: 2.53M / 4.91M (51.4%)|Coming|2025-03-01",
                       "|Laden content.qcf@200 50.0% (4.76M)||",
                       "None|Waiting|Later|2025-03-01",
                       "None|Waiting|Bad date|",
                   }));
    // Reading an entry with no STATUS must not create one in its document.
    EXPECT_FALSE(list[3].root->FirstElement(QStringLiteral("STATUS")));

    // Checking, no stream open yet, no download running.
    list.clear();
    // "Checking" is another DOWNLOADED value that draws the file lines.
    list.push_back(Entry(Spec("UPDATE", "Coming", "DOWNLOADED=\"Checking\"")));
    list.push_back(Entry(Spec("UPDATE", "Later", "")));
    // With no download task running, an entry not yet fetched reads as "Available" instead of
    // "Waiting".
    in.task = ttIdle;
    // With the stream closed, the second line loses its percent and size and keeps only the word
    // and the shortened name.
    in.progress.streamOpen = false;
    // The list from the first half is gone, so got starts empty again.
    got.clear();
    for (const TUpdateRow &r : BuildUpdateRows(list, in))
        got << Cells(r);
    // The status cell shows "Checking" with the shortened name, and the file line still says
    // "Laden", because tr translates it.
    EXPECT_EQ(got, QStringList({"||The following updates to be installed by: 5.1.0.7|",
                                "None|Checking content.qcf@200|Coming|2025-03-01", "|Laden content.qcf@200||",
                                "None|Available|Later|2025-03-01"}));
}

// In mode "I" the grid starts with four fixed lines (blank, two messages, blank) and no version
// headings. Only INSTALL roots are listed, so the UPDATE entry is dropped.
TEST(UpdateDialogRows, InitialModeHasItsLinesAndNoHeadings)
{
    // One entry of each root, to show which one the mode keeps.
    std::vector<TUpdateEntry> list;
    list.push_back(Entry(Spec("INSTALL", "Animations", "")));
    list.push_back(Entry(Spec("UPDATE", "An update", "")));
    // Input's version is set, but in this mode it produces no heading.
    TUpdateGridInput in = Input();
    // The mode decides which root is listed: INSTALL here.
    in.mode = QStringLiteral("I");
    // The fixed message lines are checked together with the initial-download task.
    in.task = ttDownloadInitialFiles;
    // The rows are flattened to strings again for one comparison.
    QStringList got;
    for (const TUpdateRow &r : BuildUpdateRows(list, in))
        got << Cells(r);
    // The blank lines are rows whose four cells are all empty, which flatten to "|||".
    EXPECT_EQ(got, QStringList({"|||", "||We're now downloading Animations and Pictures|",
                                "||Plendo will start as soon as the download is complete|", "|||",
                                "None|Available|Animations|2025-03-01"}));
}

// Each case names a task and the counts of listed, downloaded and installed entries, with the
// expected flags.
TEST(UpdateDialogRules, CommandsByTaskAndCounts)
{
    // Cases are read in the order they appear in the braces, matching the fields of
    // TUpdateCommands.
    const struct {
        TThreadTask task;
        int total, downloaded, installed;
        // The rules the table shows: a running check or download shows only Stop, while
        // ttTerminate hides Stop but keeps Check disabled. When idle, Download is offered while
        // some entry is not downloaded. Install and its note are offered only when everything is
        // downloaded and not everything is installed.
        TUpdateCommands expected; // stop, download shown, check, download, install, note
    } cases[] = {
        {ttNoTask, 0, 0, 0, {false, true, true, false, false, false}},
        {ttNoTask, 2, 0, 0, {false, true, true, true, false, false}},
        {ttNoTask, 2, 2, 0, {false, true, true, false, true, true}},
        {ttIdle, 2, 0, 0, {false, true, true, true, false, false}},
        {ttIdle, 2, 1, 0, {false, true, true, true, false, false}},
        {ttIdle, 2, 2, 0, {false, true, true, false, true, true}},
        {ttIdle, 2, 2, 2, {false, true, true, false, false, false}},
        {ttIdle, 2, 2, 1, {false, true, true, false, true, true}},
        {ttCheckOnlineUpdates, 2, 2, 0, {true, false, false, false, false, false}},
        {ttDownloadUpdates, 2, 1, 0, {true, false, false, false, false, false}},
        {ttTerminate, 2, 2, 0, {false, true, false, false, false, false}},
    };
    // Each flag is compared on its own, so one failure names the exact field that differs.
    for (const auto &c : cases) {
        // The counts are passed in as given, with no checks among them.
        const TUpdateCommands got = UpdateCommandRules(c.task, c.total, c.downloaded, c.installed);
        // The task name and the counts identify the failing case in each message.
        const auto name = UpdateTaskName(c.task).toStdString() + " " + std::to_string(c.total) + "/" +
                          std::to_string(c.downloaded) + "/" + std::to_string(c.installed);
        EXPECT_EQ(got.stopVisible, c.expected.stopVisible) << name;
        EXPECT_EQ(got.downloadVisible, c.expected.downloadVisible) << name;
        EXPECT_EQ(got.checkEnabled, c.expected.checkEnabled) << name;
        EXPECT_EQ(got.downloadEnabled, c.expected.downloadEnabled) << name;
        EXPECT_EQ(got.installEnabled, c.expected.installEnabled) << name;
        EXPECT_EQ(got.noteVisible, c.expected.noteVisible) << name;
        // The Stop text is given for every task: "Stop check" only for the online check, and "Stop
        // download" for all the others.
        EXPECT_EQ(got.stopText, c.task == ttCheckOnlineUpdates ? "Stop check" : "Stop download") << name;
    }
    // The status line shows "Ready" for both the no-task and idle states.
    EXPECT_EQ(UpdateTaskStatusText(ttNoTask), "Ready");
    EXPECT_EQ(UpdateTaskStatusText(ttIdle), "Ready");
    // The initial-file check has its own status text.
    EXPECT_EQ(UpdateTaskStatusText(ttCheckInitialFiles), "Checking for updates");
    // The initial download leaves the status line empty; the test of mode "I" below relies on
    // this.
    EXPECT_EQ(UpdateTaskStatusText(ttDownloadInitialFiles), "");
}

// ---- The dialog over an engine ------------------------------------------------------------------

class UpdateDialog : public ::testing::Test {
protected:
    // Holds the settings folders and the download folder, all removed with the fixture.
    QTemporaryDir tmp;
    // Restores the environment variables set during the test when the fixture is destroyed.
    testsupport::EnvScope env;
    // One engine per test; the dialogs borrow it through uc and never own it.
    std::unique_ptr<TUpdate> engine;

    // Points the settings lookup at folders inside tmp, so the machine's InstalledVersion comes
    // only from what the test writes.
    void SetUp() override
    {
        // The machine's settings: a folder of the test's own.
        env.Set("XDG_CONFIG_DIRS", tmp.filePath("xdg"));
        // The user settings go to an empty folder, so no user value takes over from the machine
        // one written below.
        env.Set("XDG_CONFIG_HOME", tmp.filePath("config"));
        // The engine's download folder must exist before the engine reads it.
        QDir().mkpath(tmp.filePath("updates"));
        // The engine is built here with its download folder and versions, and nothing asked of it
        // yet.
        engine = std::make_unique<TUpdate>();
        // Every specification the tests write goes into this folder.
        engine->fDownloadFolder = tmp.filePath("updates");
        // Engine versions shared by all the dialog tests.
        engine->fVersionLocal = QStringLiteral("5.0.0.0");
        engine->fVersionQuery = QStringLiteral("5.0.0");
    }

    // Writes InstalledVersion into the machine-wide settings file. Its path is built from the
    // company and product names of the version info, under the XDG folder set above. The dialog
    // reads this value as its base version.
    void WriteMachineVersion(const QByteArray &version)
    {
        // The file's name comes from the program's version info, so the path follows whatever
        // product is built.
        const QString hive = tmp.filePath("xdg/") + GetVersionInfoString("CompanyName") + u'/' +
                             GetVersionInfoString("ProductName") + QStringLiteral(".reg");
        // The file holds a header line, a section and one quoted value.
        ASSERT_TRUE(testsupport::writeFile(hive, "Plendo Settings 1\n[SOFTWARE\\Norvane\\Plendo\\V2]\n\"InstalledVersion\"=\"" +
                                                     version + "\"\n"));
    }

    // Specifications go straight into the download folder, where the local check looks for them.
    void WriteSpec(const QString &name, const QString &xml)
    {
        // Written as UTF-8 bytes, exactly as given.
        ASSERT_TRUE(testsupport::writeFile(tmp.filePath("updates/") + name, xml.toUtf8()));
    }

    // Fills the engine's list from the download folder.
    void CheckLocally()
    {
        // Both false: only the download folder is read, with no service asked.
        engine->CheckUpdates(false, false);
        // The list is complete only once the worker is idle again.
        ASSERT_TRUE(engine->WaitIdle(300000));
    }
};

// A specification with no FILE element counts as installed. By default the grid hides it and shows
// only the machine's version.
TEST_F(UpdateDialog, InstalledOnlyListShowsTheInstalledVersionRow)
{
    // This becomes the dialog's base version, read from the machine settings.
    WriteMachineVersion("5.0.0.1");
    // No FILE: installed as it stands.
    WriteSpec("Plendo520240101.upd", "<UPDATE PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"20240101\"><DESCRIPTION>Old</DESCRIPTION></UPDATE>");
    // Fills the engine's list before the dialog opens.
    CheckLocally();
    // A dialog that shares the fixture's engine.
    TfUpdate dialog;
    // The dialog reads the engine's list and state through this pointer.
    dialog.uc = engine.get();
    // FormShow fills the grid and sets the buttons from the engine as it stands.
    dialog.FormShow();
    // The base version comes from the settings file, not from the engine's local version.
    EXPECT_EQ(dialog.baseVersion(), "5.0.0.1");
    // A single row: the installed entry is hidden.
    ASSERT_EQ(dialog.sgUpdates->rowCount(), 1);
    // Column 2 holds the description, or the heading text on a heading row.
    EXPECT_EQ(dialog.sgUpdates->item(0, 2)->text(), "Original version installed: 5.0.0.1");
    // Headers come from the dialog's own strings.
    EXPECT_EQ(dialog.sgUpdates->horizontalHeaderItem(1)->text(), "Status");
    // Check is allowed while idle.
    EXPECT_TRUE(dialog.bbCheckUpdates->isEnabled());
    // Install is off: nothing is both downloaded and not installed.
    EXPECT_FALSE(dialog.bbInstallUpdates->isEnabled());

    // Shown with its heading once the box is checked; the grid keeps the cells it had.
    QTableWidgetItem *first = dialog.sgUpdates->item(0, 2);
    // Checking the box rebuilds the grid by itself; no FormShow call is needed.
    dialog.cbShowAll->setChecked(true);
    // Now two rows: the heading and the installed entry.
    ASSERT_EQ(dialog.sgUpdates->rowCount(), 2);
    // The same item object is still in place, so existing cells were reused.
    EXPECT_EQ(dialog.sgUpdates->item(0, 2), first);
    // The installed entry shows "Installed" in its status cell.
    EXPECT_EQ(dialog.sgUpdates->item(1, 1)->text(), "Installed");
    // Its description follows in column 2.
    EXPECT_EQ(dialog.sgUpdates->item(1, 2)->text(), "Old");
}

// Its file's destination does not exist, so the entry stays downloaded and not installed, and
// Install is offered.
TEST_F(UpdateDialog, DownloadedListOffersTheInstall)
{
    // One downloaded, not installed: its file is not in place.
    WriteSpec("Plendo520250101.upd",
              "<UPDATE PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"20250101\"><DESCRIPTION>New</DESCRIPTION>"
              "<FILE DESTINATION=\"" + tmp.filePath("nowhere/a.bin") + "\" FILESIZE=\"4\"/><STATUS DOWNLOADED=\"Y\" TOINSTALL=\"Y\"/></UPDATE>");
    // The engine reads the downloaded entry from the folder.
    CheckLocally();
    // Shown on screen so that visibility and the column widths can be checked.
    TfUpdate dialog;
    dialog.uc = engine.get();
    // show() comes before FormShow so the viewport has its real width when the columns are laid
    // out.
    dialog.show();
    // Fills the grid once the widget is on screen.
    dialog.FormShow();
    // Two rows: the heading and the downloaded entry.
    ASSERT_EQ(dialog.sgUpdates->rowCount(), 2);
    // The action for a downloaded entry is "Install".
    EXPECT_EQ(dialog.sgUpdates->item(1, 0)->text(), "Install");
    // The status reads "Downloaded".
    EXPECT_EQ(dialog.sgUpdates->item(1, 1)->text(), "Downloaded");
    // Every entry is downloaded and none installed, so Install is on.
    EXPECT_TRUE(dialog.bbInstallUpdates->isEnabled());
    // Nothing is left to fetch, so Download is off.
    EXPECT_FALSE(dialog.bbDownloadUpdates->isEnabled());
    // The install note shows next to the Install button.
    EXPECT_TRUE(dialog.lInstallUpdates->isVisible());
    // Download stays visible, though disabled, while no task runs.
    EXPECT_TRUE(dialog.bbDownloadUpdates->isVisible());
    // Stop is hidden while no task runs.
    EXPECT_FALSE(dialog.bbStopDownload->isVisible());
    // The idle status line reads "Ready".
    EXPECT_EQ(dialog.lUpdateStatus->text(), "Ready");
    // Action, Status and Description are as wide as their widest text and more; the Description
    // takes the rest of the grid.
    const QFontMetrics m(dialog.sgUpdates->font());
    // The status column is its widest text plus 12 pixels.
    EXPECT_EQ(dialog.sgUpdates->columnWidth(1), m.horizontalAdvance("Downloaded") + 12);
    // All four column widths are added up.
    const int sum = dialog.sgUpdates->columnWidth(0) + dialog.sgUpdates->columnWidth(1) +
                    dialog.sgUpdates->columnWidth(2) + dialog.sgUpdates->columnWidth(3);
    // The four columns fill the viewport less 5 pixels, with the description taking what the
    // others leave.
    EXPECT_EQ(sum, dialog.sgUpdates->viewport()->width() - 5);

    // The status line: each text shows at once; double-clicking copies it.
    dialog.AddToUpdateStatusList(QStringLiteral("Step one"));
    // The text reaches the label directly.
    EXPECT_EQ(dialog.lUpdateStatus->text(), "Step one");
    // Nothing is left waiting in the queue.
    EXPECT_TRUE(dialog.PendingStatus().isEmpty());
    // No timer is needed for a single text.
    EXPECT_FALSE(dialog.tUpdateStatus->isActive());
    // Double-clicking the label copies its text to the clipboard.
    QTest::mouseDClick(dialog.lUpdateStatus, Qt::LeftButton);
    // The clipboard now holds the status text.
    EXPECT_EQ(QApplication::clipboard()->text(), "Step one");

    // Close ends with "cancel".
    QTimer::singleShot(0, dialog.bbClose, &QPushButton::click);
    // The Close button ends the dialog with the "cancel" result.
    EXPECT_EQ(TfUpdate::ResultText(dialog.ShowModal()), "cancel");
}

// Each server state maps to its text on the error line, and the line is visible exactly when that
// text is not empty.
TEST_F(UpdateDialog, ServerStatesShowOnTheErrorLine)
{
    // This dialog has no list; only the error line is looked at.
    TfUpdate dialog;
    // It borrows the fixture's engine.
    dialog.uc = engine.get();
    // Shown so that isVisible reflects the label's own state.
    dialog.show();
    // Fills the dialog from the engine before any state is set.
    dialog.FormShow();
    // No error is shown at first.
    EXPECT_FALSE(dialog.lErrorStatus->isVisible());
    // One row per case: the state to set and the error text expected for it.
    const struct {
        TUpdateState state;
        const char *text;
    } cases[] = {{usNoneAvailable, "No updates found"}, {usNoNewAvailable, "No new updates available"},
                 {usServerError, "Server error"},       {usServerErrorRetry, "Server error"}, {usNotSet, ""}};
    // Each state is set on the engine directly, and then the dialog is refreshed by hand.
    for (const auto &c : cases) {
        // The state is set here without going through a task.
        engine->us = c.state;
        // updateStatus reads us and sets the error line from it.
        dialog.updateStatus();
        // The text expected for this state.
        EXPECT_EQ(dialog.lErrorStatus->text(), c.text);
        // An empty expected text means the line must be hidden.
        EXPECT_EQ(dialog.lErrorStatus->isVisible(), *c.text != 0) << c.text;
    }
}

// When the engine reports that administrator rights are needed, the dialog shows a message, ends
// with "close", and sets the engine's state to usClose.
TEST_F(UpdateDialog, ElevationRequiredShowsItsMessageAndCloses)
{
    // This dialog is never shown on screen; only ShowModal runs it.
    TfUpdate dialog;
    // It borrows the fixture's engine.
    dialog.uc = engine.get();
    // Collects the caption and the text of each message shown.
    QStringList shown;
    // Replacing ShowMessage stops a real message box from blocking the test.
    dialog.ShowMessage = [&](const QString &caption, const QString &text) { shown << caption << text; };
    // Queued so that the notification arrives while the modal loop runs.
    QTimer::singleShot(0, &dialog, [&] {
        // The state is set before the notification that reports it.
        engine->us = usElevationRequired;
        // The notification is sent by hand with no task behind it.
        engine->Notify(unStateChanged);
    });
    // The dialog closes itself with the "close" result.
    EXPECT_EQ(TfUpdate::ResultText(dialog.ShowModal()), "close");
    // Exactly one message: a caption and a text.
    ASSERT_EQ(shown.size(), 2);
    // The caption of the message.
    EXPECT_EQ(shown[0], "Administrator permission required");
    // Only the end of the message is compared; the expected text is matched character for
    // character.
    EXPECT_TRUE(shown[1].endsWith("select \"Run as Administator\"")) << shown[1].toStdString();
    // The dialog sets the engine's state to usClose.
    EXPECT_EQ(engine->us.load(), usClose);
}

// Mode "I" shows only a Cancel button. While the initial files download, the status line stays
// empty: UpdateTaskStatusText gives "" for that task.
TEST_F(UpdateDialog, InitialModeShowsCancelOnlyAndAnEmptyStatusWhileDownloading)
{
    // Run modal, with no show() first.
    TfUpdate dialog;
    // It borrows the fixture's engine.
    dialog.uc = engine.get();
    // The mode is set before ShowModal, so the dialog opens in it.
    dialog.mode = QStringLiteral("I");
    // The status line's text at each notification heard during the initial download.
    QStringList whileDownloading;
    // Set from inside the modal loop, where the buttons are in their shown state.
    bool cancelOnly = false;
    // Queued so that it runs once the modal loop has laid out the buttons.
    QTimer::singleShot(0, &dialog, [&] {
        // Close is the only button showing, and its text reads "Cancel".
        cancelOnly = dialog.bbClose->isVisible() && dialog.bbClose->text() == "Cancel" &&
                     !dialog.bbCheckUpdates->isVisible() && !dialog.bbDownloadUpdates->isVisible() &&
                     !dialog.bbStopDownload->isVisible() && !dialog.bbInstallUpdates->isVisible() &&
                     !dialog.cbShowAll->isVisible();
        // The dialog's own check (no service here) ends first; then the download of the initial
        // set runs and, with nothing to fetch, ends at once and closes the dialog. Heard after
        // the dialog: what its status line shows meanwhile.
        ASSERT_TRUE(engine->WaitIdle(300000));
        // This listener is registered under the test's own pointer, so it can be removed by that
        // pointer after the dialog has closed.
        engine->NotifyRequest(this, [&](TUpdateNotify) {
            // Only the initial download's notifications are recorded; the dialog's earlier check
            // is left out.
            if (engine->getTask() == ttDownloadInitialFiles)
                whileDownloading << dialog.lUpdateStatus->text();
        }, true);
        // Clears the state the dialog's own check left, so it cannot decide what happens next.
        engine->us = usNotSet;
        // The initial download, with the same mode "I".
        engine->DownloadUpdates(false, QStringLiteral("I"));
    });
    // With nothing to fetch, the download ends and the dialog closes with "close".
    EXPECT_EQ(TfUpdate::ResultText(dialog.ShowModal()), "close");
    // Removes the listener before the dialog and the lists it captures go out of scope.
    engine->NotifyRequest(this, nullptr, false);
    // Checked after the loop, from the value taken inside it.
    EXPECT_TRUE(cancelOnly);
    // Mode "I" has its own title.
    EXPECT_EQ(dialog.lTitle->text(), "Plendo Initial Installation Download");
    // At least one notification came while the initial download ran.
    ASSERT_FALSE(whileDownloading.isEmpty());
    // Each text recorded during the download is empty.
    for (const QString &s : whileDownloading)
        EXPECT_EQ(s, "");
    // Row 1 is the first message line of mode "I", after the blank row 0.
    EXPECT_EQ(dialog.sgUpdates->item(1, 2)->text(), "We're now downloading Animations and Pictures");
}

// A download with the dialog open, against the local test service: what the grid shows while
// the file arrives, the engine's progress scale the dialog sets, and the install offered after.
class UpdateDialogDownload : public UpdateDialog {
protected:
    // One local service per test. It is started in SetUp, which fails the test when it cannot
    // start.
    TFakeService service;

    // Extends the base fixture with the local service and the engine's query address.
    void SetUp() override
    {
        // The settings folders and the engine come first.
        UpdateDialog::SetUp();
        // The service's error text is printed when it cannot start.
        ASSERT_TRUE(service.Start()) << service.Error().toStdString();
        // The engine takes its CA file from this variable, so the service's certificate is
        // accepted.
        env.Set("PLENDO_TEST_CA_FILE", service.CaFile());
        // HTTPRequest= names the query address, and pn= goes with it.
        engine->fProductData = {QStringLiteral("HTTPRequest=") + service.Url("/update/query"), QStringLiteral("pn=Plendo")};
    }

    // A served file listed by one specification in the download folder.
    void ListServed(const QString &name, const QByteArray &data)
    {
        // The served copy lives under tmp, where the route below points.
        const QString path = tmp.filePath("served/" + name);
        // The file's bytes on disk.
        ASSERT_TRUE(testsupport::writeFile(path, data));
        // The route serves the file and allows range requests. SetRoutes takes the whole list, so
        // it replaces any routes set before.
        service.SetRoutes({QJsonObject{{"path", "/files/" + name}, {"kind", "file"}, {"file", path}, {"range", true}}});
        // The MD5 of the data as lowercase hex, which is what the spec lists.
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
        // The spec lists the URL, a destination that never exists (so it stays not installed), the
        // size, and the MD5.
        WriteSpec("Plendo520250301.upd",
                  QStringLiteral("<UPDATE PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"20250301\"><DESCRIPTION>Content</DESCRIPTION>"
                                 "<FILE URL=\"%1\" DESTINATION=\"/nonexistent/%2\" FILESIZE=\"%3\" MD5=\"%4\"/>"
                                 "<STATUS TOINSTALL=\"Y\"/></UPDATE>")
                      .arg(service.Url("/files/" + name), name, QString::number(data.size()), md5));
        // Loads this spec into the engine's list.
        CheckLocally();
        // As a completed check leaves it.
        engine->us = usCheckComplete;
    }
};

// A file of 7 bytes, so the size texts show plain byte counts (under 10000) and the percent
// reaches "100%".
TEST_F(UpdateDialogDownload, SevenByteFileWithTheDialogOpen)
{
    // Also writes the spec and loads it into the engine.
    ListServed(QStringLiteral("tiny.bin"), QByteArrayLiteral("1234567"));
    // A scale from a larger file before: the dialog's own must replace it, and stay at least 1.
    engine->SetProgressScale(5000);
    // Run modal through ShowModal.
    TfUpdate dialog;
    // It borrows the fixture's engine.
    dialog.uc = engine.get();
    // Each distinct, non-empty status text seen, kept once, in order of first appearance.
    QStringList seen; // the grid's status cells at each notification
    // The engine's progress scale at each progress notification.
    QList<qint64> scales;
    // Set when Stop is seen visible at any notification.
    bool stopShown = false;
    // Queued so that it runs inside the modal loop.
    QTimer::singleShot(0, &dialog, [&] {
        // With the spec not yet downloaded, Download must be offered.
        ASSERT_TRUE(dialog.bbDownloadUpdates->isEnabled());
        // Registered before the click, so the first notifications are caught.
        engine->NotifyRequest(this, [&](TUpdateNotify n) {
            // Only progress notifications are sampled for texts and scales.
            if (n == unProgress) {
                // Column 1 of every row, including the file line below the entry.
                for (int r = 0; r < dialog.sgUpdates->rowCount(); ++r)
                    if (QTableWidgetItem *item = dialog.sgUpdates->item(r, 1))
                        if (!item->text().isEmpty() && !seen.contains(item->text()))
                            seen << item->text();
                // The scale at this moment.
                scales << engine->ProgressScale();
            }
            // Stop must have shown at some point while the task ran.
            stopShown = stopShown || dialog.bbStopDownload->isVisible();
            // Closing once the download is done ends the modal loop with "cancel".
            if (n == unUpdatesDownloaded)
                dialog.bbClose->click();
        }, true);
        // Starts the download the way a user would.
        dialog.bbDownloadUpdates->click();
    });
    // The Close button gives "cancel".
    EXPECT_EQ(TfUpdate::ResultText(dialog.ShowModal()), "cancel");
    // The listener captures locals, so it is removed before they go out of scope.
    engine->NotifyRequest(this, nullptr, false);
    // The worker's end is awaited before the files are read.
    ASSERT_TRUE(engine->WaitIdle(300000));
    // Refreshes the dialog by hand: its modal loop is over.
    dialog.updateStatus();

    // At the start, 0 of 7 bytes: plain byte sizes and "0.0%".
    EXPECT_TRUE(seen.contains("Downloading file 1 of 1: 0 / 7 (0.0%)")) << seen.join(" | ").toStdString();
    // At the end, the file line shows 7 of 7 as "100%" and the size as "7".
    EXPECT_TRUE(seen.contains("Downloading tiny.bin 100% (7)")) << seen.join(" | ").toStdString();
    // At least one scale was recorded.
    ASSERT_FALSE(scales.isEmpty());
    // The last scale is 1, not the 5000 set before.
    EXPECT_EQ(scales.last(), 1);
    // Stop was visible while the download ran.
    EXPECT_TRUE(stopShown);
    // Its copy, as the list names it for the updater.
    const QRegularExpressionMatch copy =
        QRegularExpression(QStringLiteral("LOCALFILE=\"([^\"]+)\"")).match(QString::fromUtf8(testsupport::readFile(tmp.filePath("updates/Plendo520250301.upd"))));
    // The spec was written back with a LOCALFILE attribute.
    ASSERT_TRUE(copy.hasMatch());
    // The copy holds the served bytes exactly.
    EXPECT_EQ(testsupport::readFile(tmp.filePath("updates/" + copy.captured(1))), "1234567");
    // Downloaded: the install is offered, with its note.
    EXPECT_EQ(dialog.sgUpdates->item(1, 1)->text(), "Downloaded");
    // Install is now on.
    EXPECT_TRUE(dialog.bbInstallUpdates->isEnabled());
    // With the task ended, Stop is hidden.
    EXPECT_FALSE(dialog.bbStopDownload->isVisible());
    // The install note is not hidden.
    EXPECT_FALSE(dialog.lInstallUpdates->isHidden());
}

// A check held by a server that sends a byte at a time: Stop shows while it runs and ends it;
// the check leaves no server error behind and Check may run again.
TEST_F(UpdateDialogDownload, StopEndsACheckHeldByASlowServer)
{
    // A query containing "probe" is answered at once with "OK". Any other query to the same path
    // trickles out a byte every 0.5 units, so the check hangs in its second request.
    service.SetRoutes({QJsonObject{{"path", "/update/query"}, {"query_has", "probe"}, {"kind", "text"}, {"body", "OK"}},
                       QJsonObject{{"path", "/update/query"}, {"kind", "trickle"}, {"every", 0.5}}});
    // Run modal.
    TfUpdate dialog;
    // It borrows the fixture's engine.
    dialog.uc = engine.get();
    // Whether Stop was visible, with the right text, during the check.
    bool stopShownWhileChecking = false;
    // Makes sure Stop is clicked only once.
    bool stopClicked = false;
    // Polled from the dialog's own loop, since the check never notifies while it waits on the
    // trickle.
    QTimer poll;
    // Every 20 ms.
    poll.setInterval(20);
    // The timer runs in the dialog's context, so it ticks inside ShowModal.
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        // The check is waited on until the service has logged an "fn=U" query and the engine still
        // reports the online check.
        if (!stopClicked && service.LogText().contains(QStringLiteral("fn=U")) && engine->getTask() == ttCheckOnlineUpdates) {
            // A manual refresh, so the buttons reflect the running check.
            dialog.updateStatus();
            // It says what it stops.
            stopShownWhileChecking = dialog.bbStopDownload->isVisible() && !dialog.bbCheckUpdates->isEnabled()
                                     && dialog.bbStopDownload->text() == QLatin1String("Stop check");
            // Set first, so no later tick clicks again.
            stopClicked = true;
            // Stop ends the check.
            dialog.bbStopDownload->click();
        } else if (stopClicked && engine->getTask() == ttNoTask) {
            // The task has ended, so the dialog closes.
            dialog.bbClose->click();
        }
    });
    // Queued so that it runs inside the modal loop.
    QTimer::singleShot(0, &dialog, [&] {
        // Starts the online check the way a user would.
        dialog.bbCheckUpdates->click();
        // Polling starts only after the click.
        poll.start();
    });
    // The Close button gives "cancel".
    EXPECT_EQ(TfUpdate::ResultText(dialog.ShowModal()), "cancel");
    // Stopped before the captured locals go out of scope.
    poll.stop();
    // The worker's end is awaited.
    ASSERT_TRUE(engine->WaitIdle(300000));
    // Stop was seen during the check with "Stop check" and Check disabled.
    EXPECT_TRUE(stopShownWhileChecking);
    // A stopped check is not a server error.
    EXPECT_NE(engine->us.load(), usServerError);
    // Refreshes the dialog from the final state.
    dialog.updateStatus();
    // The error line is empty.
    EXPECT_TRUE(dialog.lErrorStatus->text().isEmpty()) << dialog.lErrorStatus->text().toStdString();
    // Check is allowed again.
    EXPECT_TRUE(dialog.bbCheckUpdates->isEnabled());
    // Stop is hidden.
    EXPECT_TRUE(dialog.bbStopDownload->isHidden());
    // The slow reply was let go of.
    EXPECT_TRUE(WaitUntil([&] { return service.LogText().contains(QStringLiteral("\"event\": \"trickle end\"")); }, 60000));
}

// Hundreds of lists arriving one by one with the dialog open: each gets its row, and the Status
// column is as wide as its widest text, also after the grid's font changes.
TEST_F(UpdateDialog, EveryListArrivingWhileOpenGetsItsRow)
{
    // Many specs, so the lists keep arriving while the dialog is open.
    const int count = 300;
    // A long error, meant to be the widest text in the status column.
    const QString error = QStringLiteral("Damaged on the way: the copy did not match its list");
    // The descriptions the grid must end up showing.
    QSet<QString> expected;
    // Each spec gets its own day from 2025-01-01 onward, so file names and dates differ.
    for (int i = 0; i < count; ++i) {
        // Written in the eight-digit date form the specs use.
        const QString date = QDate(2025, 1, 1).addDays(i).toString(QStringLiteral("yyyyMMdd"));
        // Unique descriptions, so each row can be found.
        const QString description = QStringLiteral("Content %1").arg(i);
        // Every description is expected exactly once.
        expected.insert(description);
        // The destination never exists, so every entry stays not installed. Only entry 150 carries
        // the error.
        WriteSpec(QStringLiteral("Plendo5%1.upd").arg(date),
                  QStringLiteral("<UPDATE PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"%1\"><DESCRIPTION>%2</DESCRIPTION>"
                                 "<FILE DESTINATION=\"%3\" FILESIZE=\"4\"/><STATUS TOINSTALL=\"Y\"%4/></UPDATE>")
                      .arg(date, description, tmp.filePath("nowhere/a.bin"),
                           i == count / 2 ? QStringLiteral(" ERROR=\"%1\"").arg(error) : QString()));
    }
    // Opened first; the check runs after.
    TfUpdate dialog;
    // It borrows the fixture's engine.
    dialog.uc = engine.get();
    // Shown, so the column widths are real.
    dialog.show();
    // Fills the empty grid.
    dialog.FormShow();
    // The local check fills the list while the dialog is open.
    engine->CheckUpdates(false, false);
    // Collects the "Content" descriptions now in column 2; heading rows do not match.
    const auto shown = [&] {
        // A set, so order and repeats do not matter.
        QSet<QString> descriptions;
        // Every row of the grid.
        for (int r = 0; r < dialog.sgUpdates->rowCount(); ++r)
            if (QTableWidgetItem *item = dialog.sgUpdates->item(r, 2); item && item->text().startsWith(QLatin1String("Content ")))
                descriptions.insert(item->text());
        // The descriptions found.
        return descriptions;
    };
    // Waits until the local check has finished and all 300 descriptions are in the grid.
    ASSERT_TRUE(WaitUntil([&] { return engine->getTask() != ttCheckLocalUpdates && shown() == expected; }, 300000))
        << shown().size() << " of " << count << " lists shown";
    // The lists and the heading above them.
    EXPECT_EQ(dialog.sgUpdates->rowCount(), count + 1);

    // The status column is expected at the error's width plus 12, as computed in the grid's
    // current font.
    const auto statusWidth = [&] { return QFontMetrics(dialog.sgUpdates->font()).horizontalAdvance(error) + 12; };
    // The width in the starting font.
    const int before = statusWidth();
    // The error is the widest status, so it sets the column's width.
    EXPECT_EQ(dialog.sgUpdates->columnWidth(1), before);
    // A copy of the grid's font, to be enlarged by half.
    QFont larger = dialog.sgUpdates->font();
    // A font sized in points reports a pixel size of -1, so the size that is actually set is the
    // one scaled.
    if (larger.pixelSize() > 0)
        larger.setPixelSize(larger.pixelSize() * 3 / 2);
    else
        larger.setPointSizeF(larger.pointSizeF() * 1.5);
    // The grid now uses the larger font.
    dialog.sgUpdates->setFont(larger);
    // The larger font must actually widen the text, or the check below proves nothing.
    ASSERT_GT(statusWidth(), before);
    // Toggling the box rebuilds the rows, and with them the column widths.
    dialog.cbShowAll->setChecked(true);
    // The width follows the new font.
    EXPECT_EQ(dialog.sgUpdates->columnWidth(1), statusWidth());
}

// The picture of the dialog mid-download (on a display: update_dialog_shots).
TEST_F(UpdateDialogDownload, PictureMidDownload)
{
    // Only an X display can draw a picture; other platforms skip the test.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "pictures are taken on a display (update_dialog_shots)";
    // 600000 bytes, so the download runs long enough to be caught part way through.
    QByteArray data(600000, Qt::Uninitialized);
    // Every byte is filled, so the MD5 is computed over defined data.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 % 251);
    // Serves the data and writes the spec.
    ListServed(QStringLiteral("pictures.qcf"), data);
    // Run modal.
    TfUpdate dialog;
    // It borrows the fixture's engine.
    dialog.uc = engine.get();
    // The saved picture's path, set once.
    QString shot;
    // Queued so that it runs inside the modal loop.
    QTimer::singleShot(0, &dialog, [&] {
        // The listener takes the picture.
        engine->NotifyRequest(this, [&](TUpdateNotify n) {
            // Once a part has arrived: the worker waits while this runs, so the picture is mid-way.
            if (n == unProgress && shot.isEmpty() && engine->Progress().fCurrentProgress > data.size() / 3) {
                // Pictures go to the build folder's shots directory.
                const QString dir = testsupport::buildDir() + QStringLiteral("/shots");
                // The directory is created if missing.
                QDir().mkpath(dir);
                // The file the picture is saved to.
                shot = dir + QStringLiteral("/update_dialog_download.png");
                // The dialog's own rendering, saved as PNG.
                EXPECT_TRUE(dialog.grab().save(shot));
                // Row 2 is the file line under the entry, and it names the file being fetched.
                EXPECT_TRUE(dialog.sgUpdates->item(2, 1)->text().startsWith("Downloading pictures.qcf "));
                // Stop's text during a download.
                EXPECT_EQ(dialog.bbStopDownload->text(), QStringLiteral("Stop download"));
                // Stopping here ends the download without waiting for the rest.
                dialog.bbStopDownload->click();
            }
        }, true);
        // Starts the download.
        dialog.bbDownloadUpdates->click();
    });
    // Queued after the first call, so it starts once the download is under way.
    QTimer::singleShot(0, &dialog, [&] {
        // Waits for the picture and for the download task to end.
        ASSERT_TRUE(WaitUntil([&] { return !shot.isEmpty() && engine->getTask() != ttDownloadUpdates; }, 120000));
        // Ends the modal loop.
        dialog.bbClose->click();
    });
    // The result is not checked here; only the picture matters.
    dialog.ShowModal();
    // The listener is removed before the locals it captures go out of scope.
    engine->NotifyRequest(this, nullptr, false);
    // The picture was taken.
    EXPECT_FALSE(shot.isEmpty());
}

// Whether this process holds the file open (the update worker while it hashes it).
bool HeldOpen(const QString &path)
{
    // Each entry in this folder is a symlink to a file this process has open; this relies on the
    // Linux /proc file system.
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // The system flag makes the listing include these entries.
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(fds.filePath(fd)) == path)
            return true;
    // None of the open files matches.
    return false;
}

// The worker hashes a listed file of 8 GiB (sparse) when the dialog opens: the dialog answers
// Escape and closes while the hash still runs.
TEST_F(UpdateDialog, ClosesWhileTheWorkerHashesABigFile)
{
    // A file of 8 GiB, made sparse by resize, so it takes no real space.
    const QString big = tmp.filePath("big.bin");
    // 8 times 2 to the 30th power.
    const qint64 size = 8LL << 30;
    {
        // The scope closes the file before the worker opens it.
        QFile f(big);
        // Opened for writing only.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize sets the length without writing data.
        ASSERT_TRUE(f.resize(size));
    }
    // The MD5 of 32 zeros never matches, and the worker must hash the whole file to find that out.
    WriteSpec("Plendo520250301.upd", QStringLiteral("<UPDATE PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"20250301\"><DESCRIPTION>Big</DESCRIPTION>"
                                                    "<FILE URL=\"big.bin\" DESTINATION=\"%1\" FILESIZE=\"%2\" MD5=\"%3\"/></UPDATE>")
                                         .arg(big)
                                         .arg(size)
                                         .arg(QString(32, u'0')));
    // Starts the local check, which hashes the file.
    engine->CheckUpdates(false, false);
    // Waits until the worker holds the file open, meaning the hash is under way.
    ASSERT_TRUE(WaitUntil([&] { return HeldOpen(big); }, 120000));
    // Opened while the hash runs.
    TfUpdate dialog;
    // It borrows the fixture's engine.
    dialog.uc = engine.get();
    // Measures how long the dialog takes to close after Escape.
    QElapsedTimer sinceEscape;
    // Queued so that it runs inside the modal loop.
    QTimer::singleShot(0, &dialog, [&] {
        // The clock starts at the key press.
        sinceEscape.start();
        // Escape is sent to the dialog itself.
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    // Escape gives "cancel".
    EXPECT_EQ(TfUpdate::ResultText(dialog.ShowModal()), "cancel");
    // Prints the time for the record; it is not checked.
    std::printf("Escape closed the dialog after %lld ms while the file was hashed\n", static_cast<long long>(sinceEscape.elapsed()));
    // The file is still held open, so the dialog closed before the hash ended.
    EXPECT_TRUE(HeldOpen(big)) << "the dialog waited for the hash to end";
}

// With no update service set, Check asks nobody (no request, one log line) and says so.
TEST_F(UpdateDialog, NoServiceSetAsksNothing)
{
    // Logging goes to tmp; the log file is read back at the end.
    env.Set("PLENDO_PUBLIC_DIR", tmp.filePath("public"));
    // The "--Logging" parameter turns the log on.
    InitParamListFrom({tmp.filePath("Plendo"), QStringLiteral("--Logging")}, tmp.filePath("Plendo"));
    // Starts the log from the parameters above.
    StartLog();
    // The test depends on the log being on.
    ASSERT_TRUE(LoggingOn());
    // An empty HTTPRequest value means no service is set.
    engine->fProductData = {QStringLiteral("HTTPRequest="), QStringLiteral("pn=Plendo")};
    // Shown on screen.
    TfUpdate dialog;
    // It borrows the fixture's engine.
    dialog.uc = engine.get();
    // Shown, so the label's visibility can be checked.
    dialog.show();
    // Fills the dialog from the engine.
    dialog.FormShow();
    // Starts the check.
    dialog.bbCheckUpdates->click();
    // Waits until the dialog reports that no service is set.
    ASSERT_TRUE(WaitUntil([&] { return dialog.lErrorStatus->text() == QLatin1String("No update service is set"); }, 120000))
        << dialog.lErrorStatus->text().toStdString();
    // The worker's end is awaited.
    ASSERT_TRUE(engine->WaitIdle(300000));
    // The error line shows.
    EXPECT_TRUE(dialog.lErrorStatus->isVisible());
    // The state is usNoService, not a server error.
    EXPECT_EQ(engine->us.load(), usNoService);
    // Read before StopLog, which ends the log.
    const QString logFile = LogFileName();
    // The file is complete once the log stops.
    StopLog();
    // The whole log as bytes.
    const QByteArray log = testsupport::readFile(logFile);
    // Exactly one log line says nothing was asked.
    EXPECT_EQ(log.count("CheckOnlineUpdate: no update service is set (HTTPRequest); nothing is asked"), 1) << log.toStdString();
    // No request was made, so there are no HTTP lines.
    EXPECT_FALSE(log.contains("HTTP failure") || log.contains("HTTP Response")) << log.toStdString();
}

// ProcessStrings passes each of the dialog's translatable texts to the callback, one at a time, in
// a fixed order.
TEST_F(UpdateDialog, ProcessStringsInOrder)
{
    // No engine is needed for this.
    TfUpdate dialog;
    // The texts, in the order they were passed.
    QStringList texts;
    // Records each text and returns it unchanged.
    dialog.ProcessStrings([&](const QString &s) {
        // Appended in call order.
        texts << s;
        // Unchanged, so the dialog's texts stay as they are.
        return s;
    });
    // The expected list, in order. Three entries end with a space because the version is appended
    // after them.
    EXPECT_EQ(texts, QStringList({"Install", "Installed", "Downloaded", "Downloading", "Waiting", "Available", "None",
                                  "Action", "Status", "Description", "Date", "No updates found",
                                  "No new updates available", "Server error", "Original version installed: ",
                                  "The following updates were installed by: ",
                                  "The following updates to be installed by: ", "No update service is set", "Stop check"}));
}

} // namespace
