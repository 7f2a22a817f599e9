/*
 * Tests how TBrowseFolderDlg turns paths into %NAME% forms for known folders and back, where it
 * places its dialog, and how Execute opens, titles and places the folder dialog and hands back the
 * folded choice. Each test first clears the Windows folder names through EnvScope, so only the
 * values it sets decide the outcome. Execute blocks in the dialog's modal loop, so WhenDialogShown
 * must be armed before each Execute call to drive the dialog from inside that loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include "controls/BrowseFolderDlg.h"
#include "foundation/WinHelpers.h"
#include "TestSupport.h"

namespace {

using testsupport::EnvScope;

// Unset at the start of each test so that values from the host cannot take part in folding.
const char *const kWindowsNames[] = {"USERPROFILE", "HOMEPATH", "ALLUSERSPROFILE", "PUBLIC",
                                     "PROGRAMDATA", "APPDATA", "LOCALAPPDATA"};

// Runs action on the folder dialog once it is up.
void WhenDialogShown(std::function<void(QFileDialog *)> action)
{
    // Polls every 10 ms because Execute does not return while the dialog is up. The timer has no
    // parent and frees itself with deleteLater once it has found the dialog.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        // Only a visible QFileDialog counts, so the action never runs on a dialog that is still
        // being built.
        if (auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()); d && d->isVisible()) {
            // Stopped before the action runs, so the action runs once even if it spins the event
            // loop.
            timer->stop();
            timer->deleteLater();
            action(d);
        }
    });
    timer->start();
}

} // namespace

TEST(BrowseFolder, FoldEnvironmentVariable)
{
    EnvScope env;
    for (const char *n : kWindowsNames)
        env.Unset(n);
    env.Set("USERPROFILE", "/home/u1");
    env.Set("APPDATA", "/home/u1/.local/share/plendo");
    // Set but empty, so the case for PUBLIC below checks that an empty value folds nothing.
    env.Set("PUBLIC", "");
    struct Case {
        QString path, folded;
    };
    // The prefix match is plain text and case-sensitive, so "/home/u10" becomes "%USERPROFILE%0".
    // A path under both APPDATA and the profile takes the profile, which FoldKnownFolders tries
    // first.
    const Case cases[] = {
        {"/home/u1/Pictures", "%USERPROFILE%/Pictures"},
        {"/home/u1", "%USERPROFILE%"},
        {"/home/u10", "%USERPROFILE%0"},       // a plain prefix, as the stored values have it
        {"/HOME/U1/x", "/HOME/U1/x"},          // another folder on Linux
        {"/home/u1/.local/share/plendo/x", "%USERPROFILE%/.local/share/plendo/x"},  // the profile first
        {"/mnt/other/x", "/mnt/other/x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TBrowseFolderDlg::FoldKnownFolders(c.path), c.folded) << c.path.toStdString();
    // Unknown or empty variables fold nothing.
    EXPECT_EQ(TBrowseFolderDlg::FoldEnvironmentVariable("/x/y", "NO_SUCH_VARIABLE_HERE"), "/x/y");
    EXPECT_EQ(TBrowseFolderDlg::FoldEnvironmentVariable("/x/y", "PUBLIC"), "/x/y");
    // Called on its own, APPDATA does fold the same path.
    EXPECT_EQ(TBrowseFolderDlg::FoldEnvironmentVariable("/home/u1/.local/share/plendo/x", "APPDATA"), "%APPDATA%/x");
}

TEST(BrowseFolder, FoldingThenExpandingGivesTheFolderBack)
{
    QTemporaryDir root;
    EnvScope env;
    for (const char *n : kWindowsNames)
        env.Unset(n);
    // The program's own folders outside the home folder, so that each name gets its turn.
    env.Set("HOME", (root.path() + "/home/u").toLocal8Bit());
    // With the Windows names unset, the table's folders come from these variables. APPDATA
    // resolves to XDG_DATA_HOME plus "/plendo", as the cases show.
    env.Set("XDG_DATA_HOME", (root.path() + "/data").toLocal8Bit());
    env.Set("PLENDO_PUBLIC_DIR", (root.path() + "/pub").toLocal8Bit());
    env.Set("PLENDO_COMMON_DATA", (root.path() + "/common").toLocal8Bit());
    struct Case {
        QString path, beginning;
    };
    const Case cases[] = {
        {root.path() + "/home/u/Pictures", "%USERPROFILE%/Pictures"},
        {root.path() + "/pub/Presentations", "%PUBLIC%/Presentations"},
        {root.path() + "/common/PlendoV5", "%ALLUSERSPROFILE%/PlendoV5"},
        {root.path() + "/data/plendo/PlendoV5", "%APPDATA%/PlendoV5"},
        {root.path() + "/elsewhere", root.path() + "/elsewhere"},
    };
    for (const Case &c : cases) {
        const QString folded = TBrowseFolderDlg::FoldKnownFolders(c.path);
        EXPECT_EQ(folded, c.beginning) << c.path.toStdString();
        // The WinHelpers expander and ExpandKnownFolders must both give the folder back from the
        // folded form.
        EXPECT_EQ(ExpandEnvironmentVars(folded), c.path) << c.path.toStdString();
        EXPECT_EQ(TBrowseFolderDlg::ExpandKnownFolders(folded), c.path) << c.path.toStdString();
    }

    // A "%" in a folder's name is part of the name: only the table's names fold and expand.
    env.Set("off", "/nowhere");
    const Case percent[] = {
        {root.path() + "/home/u/50%off%sale", "%USERPROFILE%/50%off%sale"},
        {root.path() + "/elsewhere/50%off%sale", root.path() + "/elsewhere/50%off%sale"},
        {root.path() + "/elsewhere/%APPDATA%", root.path() + "/elsewhere/%APPDATA%"},
    };
    for (const Case &c : percent) {
        const QString folded = TBrowseFolderDlg::FoldKnownFolders(c.path);
        EXPECT_EQ(folded, c.beginning) << c.path.toStdString();
        EXPECT_EQ(TBrowseFolderDlg::ExpandKnownFolders(folded), c.path) << c.path.toStdString();
    }
    // Only complete table names expand, in any case. HOME is not in the table, and a name without
    // its closing "%" stays as written.
    const struct {
        QString in, out;
    } expand[] = {
        {"%off%sale", "%off%sale"},                      // not a name of the table
        {"%HOME%/x", "%HOME%/x"},
        {"%userprofile%/x", root.path() + "/home/u/x"}, // names ignore case, as on Windows
        {"50%off%sale", "50%off%sale"},
        {"%USERPROFILE", "%USERPROFILE"},
    };
    for (const auto &e : expand)
        EXPECT_EQ(TBrowseFolderDlg::ExpandKnownFolders(e.in), e.out) << e.in.toStdString();
}

TEST(BrowseFolder, Placement)
{
    // -1 keeps the dialog's own coordinate. -2 gives cursor minus (10, 60), which is (630, 420).
    // -3 puts the right edge 10 left of the cursor and the bottom 20 below it: 640-400-10=230 and
    // 480-350+20=150. Any other value is used as given.
    const QRect dialog(300, 200, 400, 350);
    const QPoint cursor(640, 480);
    struct Case {
        QPoint position, expected;
    };
    const Case cases[] = {
        {{-1, -1}, {300, 200}},                    // where it was put
        {{-2, -2}, {630, 420}},                    // 10 left of and 60 above the mouse
        {{-3, -3}, {640 - 400 - 10, 480 - 350 + 20}},  // right edge 10 left, bottom 20 below
        {{100, -1}, {100, 200}},                   // only the left edge moves
        {{-1, 50}, {300, 50}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TBrowseFolderDlg::DialogPosition(c.position, dialog, cursor), c.expected)
            << c.position.x() << "," << c.position.y();
}

TEST(BrowseFolder, ExecutePreselectsPlacesAndFolds)
{
    QTemporaryDir root;
    EnvScope env;
    for (const char *n : kWindowsNames)
        env.Unset(n);
    env.Set("HOME", root.path().toLocal8Bit());
    QDir(root.path()).mkpath("Pictures/Trip");

    TBrowseFolderDlg dlg;
    dlg.Caption = "Open folder (of images)";
    dlg.BrowseMode = bmFileSystemOnly;
    dlg.Position = QPoint(100, -1);
    // With HOME set to root, this expands to root/Pictures/Trip. The dialog is expected to open in
    // its parent folder.
    dlg.DirectoryName = "%USERPROFILE%/Pictures/Trip";  // as handed back last time
    QString shownIn, title;
    QRect placed;
    WhenDialogShown([&](QFileDialog *d) {
        shownIn = d->directory().absolutePath();
        title = d->windowTitle();
        placed = d->frameGeometry();
        // Queued, so accept runs after this callback returns, inside the dialog's own loop.
        QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
    });
    ASSERT_TRUE(dlg.Execute());
    EXPECT_EQ(shownIn, root.path() + "/Pictures");
    EXPECT_EQ(title, "Open folder (of images)");
    EXPECT_EQ(placed.x(), 100);
    EXPECT_EQ(dlg.DirectoryName, "%USERPROFILE%/Pictures/Trip");

    // A folder whose name holds "%" opens as itself, not in some other folder.
    QDir(root.path()).mkpath("50%off%sale/Trip");
    // If the "%" parts were read as variables, the dialog would open in the wrong folder.
    dlg.DirectoryName = "%USERPROFILE%/50%off%sale/Trip";
    WhenDialogShown([&](QFileDialog *d) {
        shownIn = d->directory().absolutePath();
        QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
    });
    ASSERT_TRUE(dlg.Execute());
    EXPECT_EQ(shownIn, root.path() + "/50%off%sale");
    EXPECT_EQ(dlg.DirectoryName, "%USERPROFILE%/50%off%sale/Trip");

    // Cancel leaves the folder as it was.
    dlg.DirectoryName = "/some/where/unknown";
    // Rejecting makes Execute return false and leaves DirectoryName as it was.
    WhenDialogShown([](QFileDialog *d) { d->reject(); });
    EXPECT_FALSE(dlg.Execute());
    EXPECT_EQ(dlg.DirectoryName, "/some/where/unknown");
}
