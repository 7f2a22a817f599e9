// The real program's main window under a user's real input (xdotool under an X server), on a bare
// server and under a window manager (openbox): a double click on a presentation's name opens the
// in-place edit, which keeps what is typed into it; the window's command keys reach the window while
// the search box holds the focus (once the user went to it). Screenshots of the search box
// with its clear button and of a hovered feature-set tile go under shots/.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include <functional>

#include "ProgramRun.h"
#include "WindowManager.h"
#include "XML.h"

namespace {

// The caption of the user's presentation "My first presentation" on the animations page of the
// demo content, in window coordinates, in the layout of a new user's window (shots/form_input_page.png):
// the user's list lies at the bottom of the window, whose height a window manager may change.
constexpr int kCaptionX = 350;
constexpr int kCaptionFromBottom = 215;
// The feature-set grid of the start page: between the help pane and the control column, its tiles'
// pictures at the top.
constexpr int kGridLeft = 335;
constexpr int kControlColumn = 220;
constexpr int kFeatureTileY = 110;

// A window's size as xdotool gives it.
QSize WindowSize(const QString &window)
{
    const QRect geometry = ProgramRun::Geometry(window);
    return geometry.isEmpty() ? QSize() : geometry.size();
}

bool CanDriveWith(bool manager)
{
    return ProgramRun::CanDrive() && (!manager || !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty());
}

// The main window takes the keyboard as a user gives it: activated through the window manager
// when one runs, else focused directly.
void Focus(const QString &window, bool manager)
{
    ProgramRun::Xdotool({manager ? QStringLiteral("windowactivate") : QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
}

// Real key strokes (XTEST) to whatever has the keyboard.
void Keys(const QString &keys) { ProgramRun::Xdotool({QStringLiteral("key"), keys}); }

// The user's presentations' names in the user data file.
QStringList UserPresentationNames(const QString &file)
{
    TXML doc;
    doc.XMLFromFile(file);
    TXMLElement *root = doc.ElementCount() > 0 ? doc.Element(0) : nullptr;
    TXMLElement *sequences = root ? root->FirstElement(QStringLiteral("SEQUENCES")) : nullptr;
    QStringList names;
    std::function<void(TXMLElement *)> walk = [&](TXMLElement *e) {
        for (TXMLElement *child : e->Elements())
            if (child->Name() == QStringLiteral("SEQUENCE"))
                names << child->GetAttribute(QStringLiteral("Name"));
            else
                walk(child);
    };
    if (sequences)
        walk(sequences);
    return names;
}

class FormInput : public ::testing::TestWithParam<bool> {
protected:
    bool Manager() const { return GetParam(); }
    QString Suffix() const { return Manager() ? QStringLiteral("_wm") : QString(); }
};

// A real mouse's double click (press, release, press, release: the server makes no double-click
// event, Qt does) on a presentation's name opens the edit, and the edit stays for the typing.
TEST_P(FormInput, ADoubleClickOnAPresentationsNameRenamesIt)
{
    if (!CanDriveWith(Manager()))
        GTEST_SKIP() << "the clicks go through an X server, xdotool and openbox";
    WindowManager wm(Manager());
    ASSERT_EQ(wm.Running(), Manager());
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    const QString window = run.Window();
    ASSERT_FALSE(window.isEmpty());
    Focus(window, Manager());
    qsizetype from = run.Log().size();
    // The window's Ctrl+A turns the page.
    Keys(QStringLiteral("ctrl+a"));
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea Go: Animations"), from)) << run.Log().mid(from).toStdString();
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea End"), from)) << run.Log().mid(from).toStdString();
    ProgramRun::Shot(QStringLiteral("form_input_page") + Suffix() + QStringLiteral(".png"));

    const QSize size = WindowSize(window);
    ASSERT_TRUE(size.isValid());
    from = run.Log().size();
    ProgramRun::Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(kCaptionX),
                         QString::number(size.height() - kCaptionFromBottom), QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                         QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    const bool opened = run.WaitLog(QStringLiteral("InPlace Edit (on) My first presentation"), from);
    ProgramRun::Shot(QStringLiteral("form_input_rename") + Suffix() + QStringLiteral(".png"));
    ASSERT_TRUE(opened) << "no edit at the caption (form_input_page.png)\n" << run.Log().mid(from).toStdString();
    // Typed over the selected name and taken with Enter.
    ProgramRun::Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Knee routine")});
    Keys(QStringLiteral("Return"));
    const bool taken = run.WaitLog(QStringLiteral("InPlace Edit (off) Knee routine"), from);
    const QString lines = run.Log().mid(from);
    ASSERT_TRUE(taken) << lines.toStdString();
    EXPECT_EQ(lines.count(QStringLiteral("InPlace Edit (off)")), 1) << "the edit ended before the typing\n" << lines.toStdString();

    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    EXPECT_EQ(run.process->exitCode(), 0);
    const QStringList names = UserPresentationNames(run.UserFile());
    EXPECT_TRUE(names.contains(QStringLiteral("Knee routine"))) << names.join(u',').toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral("MyFirstPresentation"))) << names.join(u',').toStdString();
}

// The window's Ctrl+U opens the updates at once, and again while the search box has the focus and
// holds typed text, which it keeps.
TEST_P(FormInput, TheWindowsKeysWorkWhileTheSearchBoxHasTheFocus)
{
    if (!CanDriveWith(Manager()))
        GTEST_SKIP() << "the keys go through an X server, xdotool and openbox";
    WindowManager wm(Manager());
    ASSERT_EQ(wm.Running(), Manager());
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    // No update service: the dialog opens and checks nothing.
    ASSERT_TRUE(run.Start({QStringLiteral("--OPTION=DownloadUpdates=False")}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    const QString window = run.Window();
    ASSERT_FALSE(window.isEmpty());
    const QString title = QStringLiteral("Plendo Update");
    for (int round = 0; round < 2; ++round) {
        Focus(window, Manager());
        if (round == 1) {
            // Typed into the box (its key gives it the focus), with the search that follows.
            const qsizetype from = run.Log().size();
            Keys(QStringLiteral("ctrl+f"));
            ProgramRun::Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("chew")});
            ASSERT_TRUE(run.WaitLog(QStringLiteral("WMRefreshAll: 27"), from)) << run.Log().mid(from).toStdString();
            ProgramRun::Shot(QStringLiteral("search_box_clear_button") + Suffix() + QStringLiteral(".png"));
        }
        Keys(QStringLiteral("ctrl+u"));
        const QString dialog = run.WindowNamed(title, 30000);
        ASSERT_FALSE(dialog.isEmpty()) << "round " << round << "\n" << run.Log().toStdString();
        Focus(dialog, Manager());
        Keys(QStringLiteral("Escape"));
        ASSERT_TRUE(run.Gone(title)) << run.Log().toStdString();
    }
    // The typed text outlived Ctrl+U (which an edit takes to clear its line): the search it made
    // is still on, and Escape in the box ends it.
    const qsizetype from = run.Log().size();
    Focus(window, Manager());
    Keys(QStringLiteral("Escape"));
    ASSERT_TRUE(run.WaitLog(QStringLiteral("WMRefreshAll: 91"), from)) << run.Log().mid(from).toStdString();
    // The start page's right-hand feature-set tile under the pointer, for the eye: its hover frame.
    const QSize size = WindowSize(window);
    ProgramRun::Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                         QString::number(kGridLeft + 3 * (size.width() - kGridLeft - kControlColumn) / 4),
                         QString::number(kFeatureTileY)});
    QTest::qWait(500);
    ProgramRun::Shot(QStringLiteral("featureset_tile_hover") + Suffix() + QStringLiteral(".png"));

    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    EXPECT_EQ(run.process->exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(BareAndManaged, FormInput, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "WithWindowManager" : "BareServer"; });

} // namespace
