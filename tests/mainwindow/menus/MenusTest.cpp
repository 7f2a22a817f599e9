// The main menu against its layout, items that hide apart from their actions, the menu button
// and its messages, the system menu's right click, the help command and Esc, the user guide and
// the PDF reader check, the about box's texts and the name backdrop's click.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include "AboutBox.h"
#include "form/FormWait.h"
#include "MenusHarness.h"
#include "QuilImageButton.h"
#include "ScrollingPopupMenu.h"
#include "SystemHelpers.h"
#include "TitleBar.h"
#include "WinHelpers.h"
#include "WindowFrame.h"

using menustest::MenusHarness;

namespace {

// Fixture over the menus harness that adds a way to deliver a form message directly. This lets
// tests act out a menu closing without a real popup.
class MenusTest : public MenusHarness {
protected:
    // A message as the popup list sends it to the form.
    void Post(int message)
    {
        // Both parameters are zero, because the menu-closed message carries nothing the form
        // reads. Dispatching through the harness's messages object takes the same route the popup
        // list uses.
        TMessageEvent event(message, 0, 0);
        messages->Dispatch(&event);
    }
};

// "-" stands for a separator; the caption follows the name.
TEST_F(MenusTest, MainMenuHoldsTheItemsAndSeparatorsInOrder)
{
    // Both the item list and the built QMenu must match this exact order. Adding, moving or
    // renaming an item means editing this list; "-" marks a separator, and captions keep their "&"
    // accelerators.
    const QStringList expected{
        "mMainMenuOptions=&Options...", "-", "mMainViewNone=Main Screen", "mMainFullScreen=&Full Screen",
        "mMainMenuHideUserImages=Hide user-added pictures", "-", "mMainExportSequences=Export Presentations...",
        "mMainImportSequences=Import Presentations...", "-", "mMainEditNotes=Edit Session Notes...", "-",
        "mMainViewHelp=&Help", "mMainViewUserGuide=User &Guide", "mMainWhatsNew=What's New", "mMainMenuAbout=&About...",
        "-", "mMainUpdates=&Updates", "-", "mMainClose=&Close", "-", "mMainMovieInfo=Movie Info...",
        "mMainMemoryUsage=Memory usage...", "mMainMovieDebugInfo=Movie Debug Info",
        "mMainSupportLibraryInfo=Support Library Info...", "mMainDebugShowXML=Show &XML", "mMainDebugShow=Debug",
        "mMainViewFile=View file...", "mMainWindowInfo=Window Info...", "mMainException=Raise exception...", "-",
        "mMainSessionLogOpen=Open Session...", "mMainSessionlogSave=Save Session",
        "mMainSessionLogSaveAs=Save Session As...", "mMainSessionLogClear=Clear &Session Now"};
    QStringList items, entries;
    for (TMenuItem *item : menus->MainItems())
        items << (item->IsSeparator() ? QStringLiteral("-") : item->objectName() + u'=' + item->Caption());
    // This reads the real pmMain entries, so the check fails if the QMenu drifts from the item
    // list even when the items themselves are right.
    for (QAction *entry : menus->pmMain->actions())
        entries << (entry->isSeparator() ? QStringLiteral("-") : entry->objectName() + u'=' + entry->text());
    EXPECT_EQ(items, expected);
    EXPECT_EQ(entries, expected);
    // Only "Clear Session Now" carries tag 1, and every other item (separators included) carries
    // 0. The next test hides items by this tag.
    for (TMenuItem *item : menus->MainItems())
        EXPECT_EQ(item->Tag(), item->objectName() == QLatin1String("mMainSessionLogClear") ? 1 : 0) << item->objectName().toStdString();
    // "Edit Session Notes..." takes its state from the aSessionNotes action rather than an action
    // of its own.
    EXPECT_EQ(menus->Item(QStringLiteral("mMainEditNotes"))->Source(), h->actions["aSessionNotes"]);
}

// The diagnostics hide items above the debug level by tag: the action keeps working.
TEST_F(MenusTest, HiddenItemLeavesItsActionUsable)
{
    int cleared = 0;
    h->actions.Bind(QStringLiteral("aSessionLogClear"), [&](QObject *) { ++cleared; });
    // This loop applies the diagnostics rule: an item already visible stays visible only if its
    // tag is 0 or less. With the tags above, only "mMainSessionLogClear" is hidden.
    for (TMenuItem *item : menus->MainItems())
        if (item->isVisible())
            item->setVisible(item->Tag() <= 0);
    TMenuItem *clear = menus->Item(QStringLiteral("mMainSessionLogClear"));
    EXPECT_FALSE(clear->isVisible());
    EXPECT_FALSE(clear->Entry()->isVisible());
    // The action itself stays visible, so Execute still finds and runs it, and the bound handler
    // counts exactly one run.
    EXPECT_TRUE(h->actions["aSessionLogClear"]->isVisible());
    EXPECT_TRUE(h->actions.Execute(QStringLiteral("aSessionLogClear")));
    EXPECT_EQ(cleared, 1);
    // A hidden item does not come back when its action changes.
    h->actions["aSessionLogClear"]->setText(QStringLiteral("Clear now"));
    // The entry follows the action's text (checked next) but not its visibility once the item was
    // hidden on its own account.
    EXPECT_FALSE(clear->Entry()->isVisible());
    EXPECT_EQ(clear->Entry()->text(), QStringLiteral("Clear now"));
}

// An item shows its action's state and runs it through the execute path.
TEST_F(MenusTest, ItemMirrorsItsActionAndRunsItThroughTheList)
{
    int runs = 0;
    h->actions.Bind(QStringLiteral("aMenuHideUserImages"), [&](QObject *) { ++runs; });
    TMenuItem *item = menus->Item(QStringLiteral("mMainMenuHideUserImages"));
    QAction *action = h->actions["aMenuHideUserImages"];
    QAction *entry = item->Entry();
    // The entry copies the action's checkability, so a trigger flips the check on both.
    EXPECT_TRUE(entry->isCheckable());

    entry->trigger();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(action->isChecked());
    EXPECT_TRUE(entry->isChecked());

    action->setEnabled(false);
    EXPECT_FALSE(entry->isEnabled());
    // The entry is forced back on while the action stays disabled. The trigger still goes through
    // the action list, which refuses it: runs stays 1 and the check does not flip.
    entry->setEnabled(true); // a stale entry still goes through the list's checks
    entry->trigger();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(action->isChecked());
    action->setEnabled(true);

    // Hiding the action hides the entry and the item. OwnVisible stays true, so showing the action
    // again brings the entry back; this differs from the item hidden by tag above.
    action->setVisible(false);
    EXPECT_FALSE(entry->isVisible());
    EXPECT_FALSE(item->isVisible());
    EXPECT_TRUE(item->OwnVisible());
    action->setVisible(true);
    EXPECT_TRUE(entry->isVisible());
}

TEST_F(MenusTest, MenuButtonOpensTheMainMenuAndGoesUpWhenItCloses)
{
    // MakeMenuButton creates the button as a child of the window named "qibMenu"; both the member
    // and findChild must reach the same object.
    menus->MakeMenuButton();
    ASSERT_TRUE(menus->qibMenu);
    TQuilImageButton *button = menus->qibMenu;
    EXPECT_EQ(h->window.findChild<TQuilImageButton *>(QStringLiteral("qibMenu")), button);

    // Opening from the command puts the button down, then tracks it and pops pmMain up. The popup
    // point is the button's bottom-left corner, (0, height) mapped to global coordinates.
    ASSERT_TRUE(h->actions.Execute(QStringLiteral("aMenu")));
    EXPECT_TRUE(button->Down());
    EXPECT_EQ(calls, QStringList({"Track:qibMenu", "Popup:pmMain"}));
    EXPECT_EQ(popupAt, button->mapToGlobal(QPoint(0, button->height())));

    // Closed: the button goes up.
    Post(WM_MENUCLOSED);
    EXPECT_FALSE(button->Down());

    // Closed by a press on the button: the press went to the menu first; handed on to the button
    // it is not a new click (the menu stays closed), and the next click opens it.
    calls.clear();
    h->actions.Execute(QStringLiteral("aMenu"));
    const QPoint inside(5, 5);
    // Synthetic press and release events carry explicit timestamps, which is what the button uses
    // to tell the press that closed the menu from a new click.
    const auto press = [&](QWidget *to, quint64 stamp) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(inside), QPointF(to->mapToGlobal(inside)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        e.setTimestamp(stamp);
        QApplication::sendEvent(to, &e);
    };
    const auto release = [&](QWidget *to, quint64 stamp) {
        QMouseEvent e(QEvent::MouseButtonRelease, QPointF(inside), QPointF(to->mapToGlobal(inside)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
        e.setTimestamp(stamp);
        QApplication::sendEvent(to, &e);
    };
    // The press at stamp 1000 reaches the menu first, then the menu closes. Handed on to the
    // button with the same stamp 1000, it is not taken as a click, so the button stays up. The
    // press at 2000 is new and opens the menu.
    press(menus->pmMain, 1000);
    Post(WM_MENUCLOSED);
    EXPECT_FALSE(button->Down());
    press(button, 1000);
    release(button, 1010);
    EXPECT_FALSE(button->Down());
    calls.clear();
    press(button, 2000);
    release(button, 2010);
    EXPECT_TRUE(button->Down());
    EXPECT_EQ(calls, QStringList({"Track:qibMenu", "Popup:pmMain"}));

    // Alt+M again while down: up, no menu.
    calls.clear();
    h->actions.Execute(QStringLiteral("aMenu"));
    EXPECT_FALSE(button->Down());
    EXPECT_TRUE(calls.isEmpty());

    // A click of the button itself puts it down and opens the menu.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(button->Down());
    EXPECT_EQ(calls, QStringList({"Track:qibMenu", "Popup:pmMain"}));
}

// The popup list tells the active form when a menu closes: on from start-up to close.
TEST_F(MenusTest, PopupListReportsTheClosedMenuWhileStarted)
{
    menus->MakeMenuButton();
    TQuilImageButton *button = menus->qibMenu;
    // The popup list reports to the active form, so the window must really be active before the
    // menu is opened.
    h->window.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &h->window; }));
    // This does by hand what the button does (down, then popup under it) without going through the
    // command, so only the popup list can bring the button back up.
    const auto openAndClose = [&] {
        button->SetDown(true);
        menus->pmMain->popup(button->mapToGlobal(QPoint(0, button->height())));
        EXPECT_TRUE(WaitUntil([&] { return menus->pmMain->isVisible(); }));
        menus->pmMain->hide();
    };
    // After Start, a closed menu is reported asynchronously, hence the wait for the button to go
    // up.
    menus->Start();
    EXPECT_TRUE(TQuilPopupList::Installed());
    openAndClose();
    EXPECT_TRUE(WaitUntil([&] { return !button->Down(); }));

    // After Stop nothing reports the close: even once pending events are processed, the button
    // stays down.
    menus->Stop();
    EXPECT_FALSE(TQuilPopupList::Installed());
    openAndClose();
    QCoreApplication::processEvents();
    EXPECT_TRUE(button->Down());
}

TEST_F(MenusTest, RightClickOnTheSystemMenuButtonOpensTheSystemMenu)
{
    TTitleBar *title = h->frame.Title;
    qint64 now = 10000;
    // A fixed clock makes the title bar's timing of clicks predictable.
    title->Clock = [&] { return now; };
    QStringList opened;
    // A recorder replaces the real popup, so no menu blocks the test and each opened menu is
    // counted by name.
    title->PopupMenu = [&](QMenu *menu, const QPoint &) { opened << menu->objectName(); };
    QTest::mouseClick(title->qibSysMenu, Qt::RightButton, {}, QPoint(4, 4));
    EXPECT_EQ(opened, QStringList({"pmSys"}));
    // Left clicks go on as they did (the button's own command), a while later.
    now += 1000;
    QTest::mouseClick(title->qibSysMenu, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(MenusTest, HelpShowsInThePaneAndEscClosesIt)
{
    QAction *help = h->actions["aViewHelp"];
    // A previous info address is set so the test can see that showing the help clears it.
    h->panes->lastInfoURL = QStringLiteral("something.html");
    ASSERT_TRUE(h->actions.Execute(help));
    EXPECT_TRUE(help->isChecked());
    EXPECT_TRUE(h->panes->infoShowingHelp);
    EXPECT_TRUE(h->panes->lastInfoURL.isEmpty());
    ASSERT_NE(h->panes->wbInfo, nullptr);
    // The help page loads asynchronously, so the test waits for its text.
    EXPECT_TRUE(WaitUntil([&] { return Text(h->panes->wbInfo).contains(QStringLiteral("HELP PAGE")); }));
    // While the help shows, aViewHelp holds Escape among its shortcuts.
    EXPECT_TRUE(help->shortcuts().contains(QKeySequence(Qt::Key_Escape)));

    // Esc belongs to the stop command as well: while the help shows, Esc closes it.
    int stops = 0;
    h->actions.Bind(QStringLiteral("aStop"), [&](QObject *) { ++stops; });
    // With the secondary shortcuts in place, Escape belongs to both aViewHelp and aStop. The first
    // press goes to the help (stops stays 0) and removes Escape from it, so the second press
    // reaches stop.
    h->actions.AddSecondaryShortcuts();
    h->window.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &h->window; }));
    QTest::keyClick(&h->window, Qt::Key_Escape);
    EXPECT_TRUE(WaitUntil([&] { return !help->isChecked(); }));
    EXPECT_EQ(stops, 0);
    EXPECT_FALSE(h->panes->infoShowingHelp);
    EXPECT_FALSE(help->shortcuts().contains(QKeySequence(Qt::Key_Escape)));
    // Without the help Esc stops.
    QTest::keyClick(&h->window, Qt::Key_Escape);
    EXPECT_TRUE(WaitUntil([&] { return stops == 1; }));
}

// One row of the user guide table: the files placed in the program folder, the injected answers
// for the reader check, the prompt and the open, and the expected results.
struct GuideCase {
    const char *name;
    QStringList files;
    bool reader;
    bool promptAnswer;
    bool openWorks;
    // The expected file name is relative to the temporary folder; it is compared as a full path.
    QString opened;  // file name opened, empty for none
    bool prompted;
    bool failShown;
};

TEST_F(MenusTest, UserGuideOpensTheGreatestGuideWithAReader)
{
    // The rows cover these cases. Plendo5 and Plendo6 both match "Plendo*.pdf" and Plendo6 is
    // chosen, while Other.pdf and Plendo.txt never match. Without a reader, declining the prompt
    // stops before opening and accepting opens anyway. A failed open shows "Help Unavailable".
    const GuideCase cases[] = {
        {"two guides", {"Plendo5.pdf", "Plendo6.pdf", "Other.pdf"}, true, false, true, "Plendo6.pdf", false, false},
        {"none", {"Other.pdf", "Plendo.txt"}, true, false, true, "", false, false},
        {"no reader, declined", {"Plendo5.pdf"}, false, false, true, "", true, false},
        {"no reader, accepted", {"Plendo5.pdf"}, false, true, true, "Plendo5.pdf", true, false},
        {"open fails", {"Plendo5.pdf"}, true, false, false, "Plendo5.pdf", false, true},
    };
    for (const GuideCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each row keeps files from earlier rows from being found.
        QTemporaryDir program;
        for (const QString &f : c.files)
            ASSERT_TRUE(testsupport::writeFile(program.filePath(f), "%PDF-1.4"));
        QStringList opened, prompts, shown;
        // The log is cleared so the two lines checked at the end belong to this row.
        log.clear();
        menus->Steps.ProgramFolder = [&] { return program.path(); };
        menus->Steps.PdfReaderRegistered = [&] { return c.reader; };
        menus->Steps.PromptMissing = [&](const QString &name, const QString &no, const QString &address) {
            prompts << name + u'|' + no + u'|' + address;
            return c.promptAnswer;
        };
        menus->Steps.OpenDocument = [&](const QString &file) {
            opened << file;
            return c.openWorks;
        };
        menus->Steps.ShowMessage = [&](const QString &text, const QString &caption) { shown << caption + u'|' + text; };
        ASSERT_TRUE(h->actions.Execute(QStringLiteral("aViewUserGuide")));
        EXPECT_EQ(opened, c.opened.isEmpty() ? QStringList() : QStringList{program.filePath(c.opened)});
        // The prompt receives the name "a PDF reader", the text of the no button, and an empty
        // third argument.
        EXPECT_EQ(prompts, c.prompted ? QStringList{"a PDF reader|No, Continue running the application|"} : QStringList());
        EXPECT_EQ(shown, c.failShown ? QStringList{"Help Unavailable|The help file cannot be displayed.\r\nPlease check "
                                                   "you have a PDF reader installed."}
                                     : QStringList());
        // Both the search pattern and the list found are logged in every row, even when nothing
        // matches.
        ASSERT_GE(log.size(), 2);
        EXPECT_EQ(log.at(0), QStringLiteral("UserGuide: ") + program.path() + QStringLiteral("/Plendo*.pdf"));
        EXPECT_TRUE(log.at(1).startsWith(QStringLiteral("UserGuides: ")));
    }
}

// The reader check asks the desktop's MIME defaults: a fake xdg-mime on PATH plays them.
TEST_F(MenusTest, PdfReaderCheckFollowsTheDesktopDefault)
{
    QTemporaryDir bin;
    const QString tool = bin.filePath(QStringLiteral("xdg-mime"));
    // EnvScope puts the environment back afterwards. The fake tool's folder comes first on PATH so
    // it is found ahead of any installed xdg-mime.
    testsupport::EnvScope scope;
    scope.Set("PATH", bin.path() + QStringLiteral(":/usr/bin:/bin"));
    QStringList prompts;
    // The real check is used here, so its answer comes from the fake xdg-mime.
    menus->Steps.PdfReaderRegistered = [] { return IsFileTypeRegistered(QStringLiteral(".pdf")); };
    menus->Steps.PromptMissing = [&](const QString &name, const QString &, const QString &) {
        prompts << name;
        return false;
    };
    for (const bool registered : {true, false}) {
        SCOPED_TRACE(registered ? "reader" : "no reader");
        prompts.clear();
        // For "reader" the script prints a desktop file name; otherwise it prints nothing and
        // exits 0. Empty output counts as no reader, which triggers the prompt.
        ASSERT_TRUE(testsupport::writeFile(tool, registered ? "#!/bin/sh\necho reader.desktop\n" : "#!/bin/sh\nexit 0\n"));
        // The script needs the owner's execute bit to be run from PATH.
        QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_EQ(menus->CheckPdfReader(), registered);
        EXPECT_EQ(prompts, registered ? QStringList() : QStringList{"a PDF reader"});
    }
}

TEST_F(MenusTest, AboutBoxShowsTheContentVersionAndTheLibraryVersions)
{
    TAboutBoxDlg about(&h->window);
    about.Loaded();
    about.Hide(true);
    // A second TMenus owns the prepared box and is bound to the harness messages so its commands
    // work.
    TMenus withBox(&h->window, h->actions, h->frame, h->updates, *h->panes, &about);
    withBox.Bind(*messages);
    withBox.Steps.VideoLibraryVersions = [] { return QStringLiteral("libavcodec 59.37.100\nlibavformat 59.27.100\n"); };
    QString level = QStringLiteral("2026.3");
    // The lambda reads `level` at each call, so clearing it between the two runs changes the
    // second box.
    withBox.Steps.ContentLevel = [&] { return level; };
    QStringList suffixes;
    // The box is modal: it is read and closed once it shows.
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (about.Form() && about.Form()->isVisible()) {
            suffixes << about.VersionSuffix() + u'|' + about.VersionFormat() + u'|' + about.SplashMessage();
            about.Form()->reject();
        }
    });
    closer.start();
    withBox.aMenuAboutExecute();
    level.clear();
    withBox.aMenuAboutExecute();
    // With level "2026.3" the suffix is "; Content version 2026.3", and an empty level gives an
    // empty suffix. The format "111" and the empty splash message are the same both times.
    EXPECT_EQ(suffixes, QStringList({"; Content version 2026.3|111|", "|111|"}));

    ASSERT_TRUE(about.GetTechInfo);
    const QStringList expected{"FFmpeg File Versions", "libavcodec 59.37.100", "libavformat 59.27.100"};
    // A heading comes first, then one line per library. The empty line after the trailing newline
    // is not listed, and a second call returns the same three lines.
    EXPECT_EQ(about.GetTechInfo(), expected);
    EXPECT_EQ(about.GetTechInfo(), expected); // cleared at each call
}

TEST_F(MenusTest, ReleaseOnANameBackdropActivatesItsPanel)
{
    // A widget named "sNameBack" inside the group viewer's panel stands in for a name backdrop. A
    // click on it must end in one Activate call naming it.
    auto *row = new QWidget(h->frame.bpGroupViewer);
    auto *nameBack = new QWidget(row);
    nameBack->setObjectName(QStringLiteral("sNameBack"));
    nameBack->resize(40, 20);
    row->show();
    nameBack->show();
    QTest::mouseClick(nameBack, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(calls, QStringList({"Activate:sNameBack"}));
}

} // namespace
