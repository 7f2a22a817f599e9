// The menus and what's new on the whole form: the newest document shown once at start-up, the
// menu button, the popup list on while the form runs, and the shots of the main menu, the viewer
// and the help pane.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>

#include "ContainerFixtures.h"
#include "FormHome.h"
#include "HtmlView.h"
#include "InfoPanes.h"
#include "MainActions.h"
#include "MenuItems.h"
#include "Menus.h"
#include "QuilImageButton.h"
#include "QuilOptionsDlg.h"
#include "RegConfig.h"
#include "ScrollingPopupMenu.h"
#include "WhatsNew.h"
#include "WhatsNewViewer.h"
#include "form/FormWait.h"

namespace {

class FormMenusTest : public FormHome {
protected:
    void SetUp() override
    {
        FormHome::SetUp();
        QObject owner;
        // The store is opened only to delete LastWhatsNew, so each test starts with nothing read
        // and the newest page due. owner is a stack parent that lives only in this block.
        TRegConfig settings(&owner);
        settings.SetDefaultKeyBase();
        settings.DeleteValue(QStringLiteral("LastWhatsNew"));
        WriteCompleteContent();
        // A content container makes the Run folder the base of the layered files.
        ASSERT_TRUE(testsupport::writeFile(PublicData() + QStringLiteral("/Run/content.qcf"),
                                           fixtures::BuildContainer(1, {{"Help\\PlendoWelcomeAndHelp.html",
                                                                         "<h2>Welcome to Plendo</h2><p>Press F1 again to close the help.</p>"}})));
        // The later-stamped page is the one due at start-up. Its name without extension becomes
        // the viewer's title, and it links to the other page by a relative name.
        const QString folder = PublicData() + QStringLiteral("/Run/WhatsNew/");
        Page(folder + QStringLiteral("Release-2026-05.html"), QDateTime(QDate(2026, 5, 4), QTime(9, 30)),
             "<h2>What's new in May</h2><p>Albums follow their folders.</p>"
             "<p><a href=\"plendo://GotIt\">Got it</a></p>");
        Page(folder + QStringLiteral("Release-2026-09.html"), QDateTime(QDate(2026, 9, 14), QTime(16, 0)),
             "<h2>What's new in September</h2><ul><li>A menu of its own for every command</li>"
             "<li>The user guide opens in your PDF reader</li></ul><p><a href=\"plendo://GotIt\">Got it</a> "
             "&middot; <a href=\"Release-2026-05.html\">May</a></p>");
        // StartAs only fixes the program name and arguments; the form itself is built later, in
        // Start.
        StartAs(QStringLiteral("Plendo"), {QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG")});
    }
    // The time is stamped after writing because the write itself sets it to now. A failed ASSERT
    // ends only this helper, and SetUp goes on.
    void Page(const QString &file, const QDateTime &written, const QByteArray &html)
    {
        ASSERT_TRUE(testsupport::writeFile(file, html));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(written, QFileDevice::FileModificationTime));
    }
    // If EarlyTermination is set once the form is built, the test stops before the form is shown.
    void Start()
    {
        form = std::make_unique<TfPlendo>();
        ASSERT_FALSE(EarlyTermination);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void Stop()
    {
        // The form is closed before it is destroyed, so its close handling runs; the test then
        // checks that the popup list is gone.
        form->close();
        form.reset();
    }
    // Null whenever no viewer is open, so tests poll it both to see the viewer appear and to see
    // it go.
    TfWhatsNew *Viewer() const { return form->WhatsNew().formWhatsNew; }
};

TEST_F(FormMenusTest, StartUpShowsTheNewestOnceAndTheMenuWorks)
{
    Start();
    ASSERT_TRUE(WaitUntil([&] { return Viewer() && Viewer()->isVisible(); }));
    TfWhatsNew *v = Viewer();
    // The title is the newest page's file name without its extension.
    EXPECT_EQ(v->lTitle->text(), QStringLiteral("Release-2026-09"));
    EXPECT_EQ(v->cbWhatsNew->count(), 2);
    EXPECT_TRUE(v->bConfirmWhatsNew->isHidden());
    EXPECT_TRUE(TQuilPopupList::Installed());
    ASSERT_TRUE(form->Menus().qibMenu);

    // The cast relies on the HTML view being a QTextBrowser underneath.
    auto *browser = static_cast<QTextBrowser *>(v->wbWhatsNew->Widget());
    ASSERT_TRUE(WaitUntil([&] { return browser->toPlainText().contains(QStringLiteral("September")); }))
        << v->WNList.first().first.toStdString() << " shown: " << v->wbWhatsNew->LocationURL().toStdString();
    // Emitting the link signal stands in for the user's click on "Got it", which closes the viewer
    // and writes the seen mark.
    emit browser->anchorClicked(QUrl(QStringLiteral("plendo://GotIt")));
    ASSERT_TRUE(WaitUntil([&] { return Viewer() == nullptr; }));
    EXPECT_EQ(form->rcMain().GetString(QStringLiteral("LastWhatsNew")), QStringLiteral("2026-09-14 15:45"));
    Stop();
    EXPECT_FALSE(TQuilPopupList::Installed());

    // The next start shows nothing; the menu still lists both.
    StartAs(QStringLiteral("Plendo"), {QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG")});
    // The mark written above now holds, so this start must show no viewer, yet the menu still
    // lists both pages.
    Start();
    // Lets queued start-up work run before checking that no viewer came up.
    QCoreApplication::processEvents();
    EXPECT_EQ(Viewer(), nullptr);
    EXPECT_EQ(form->WhatsNew().Items().size(), 2);
    EXPECT_TRUE(form->Actions()["aWhatsNew"]->isVisible());

    // The control bar's menu button is the only one.
    EXPECT_EQ(form->findChildren<TQuilImageButton *>(QStringLiteral("qibMenu")).size(), 1);
    // A click opens the menu once and the button stays down; Alt+M then puts it up.
    TQuilImageButton *button = form->Menus().qibMenu;
    ASSERT_TRUE(button);
    int popups = 0;
    // Counts only popups of the main menu and shows none, so no menu loop blocks the test.
    form->Menus().PopupMenu = [&](QMenu *menu, const QPoint &) { popups += menu == form->Menus().pmMain; };
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(popups, 1);
    EXPECT_TRUE(button->Down());
    // aMenu toggles: while the button is down it puts it up without a popup (count stays 1); the
    // next call pops the menu up again (count 2).
    form->Actions().Execute(QStringLiteral("aMenu"));
    EXPECT_FALSE(button->Down());
    form->Actions().Execute(QStringLiteral("aMenu"));
    EXPECT_EQ(popups, 2);
    EXPECT_TRUE(button->Down());
}

TEST_F(FormMenusTest, EscapeClosesTheViewerAndCountsItAsSeen)
{
    Start();
    ASSERT_TRUE(WaitUntil([&] { return Viewer() && Viewer()->isVisible(); }));
    TfWhatsNew *v = Viewer();
    auto *browser = static_cast<QTextBrowser *>(v->wbWhatsNew->Widget());
    ASSERT_TRUE(WaitUntil([&] { return browser->toPlainText().contains(QStringLiteral("September")); }));
    // The key goes where the user's keys go: the viewer's focused control (the page, the list).
    for (QWidget *target : {static_cast<QWidget *>(browser), static_cast<QWidget *>(v->cbWhatsNew)}) {
        // After the first key the viewer is gone with its widgets, so it is reopened from the menu
        // and the target is found again in the new viewer.
        if (!Viewer()) {
            form->Actions().Execute(QStringLiteral("aWhatsNew"));
            ASSERT_TRUE(WaitUntil([&] { return Viewer() && Viewer()->isVisible(); }));
            v = Viewer();
            target = target == v->cbWhatsNew ? static_cast<QWidget *>(v->cbWhatsNew) : v->wbWhatsNew->Widget();
        }
        // It takes the focus when it opens (at start-up after the main window came up).
        ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == v; }))
            << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");
        // The Escape key is sent to the focused control itself, as a user's key would be, once the
        // viewer is the active window.
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_TRUE(WaitUntil([&] { return Viewer() == nullptr; })) << target->metaObject()->className();
    }
    // Seen: the newest document is not offered at the next start.
    EXPECT_EQ(form->rcMain().GetString(QStringLiteral("LastWhatsNew")), QStringLiteral("2026-09-14 15:45"));
}

TEST_F(FormMenusTest, Shots)
{
    // Screen grabs need a real display; other platforms skip the test.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "shots are taken on a display";
    const QString dir = testsupport::buildDir() + QStringLiteral("/shots/");
    QDir().mkpath(dir);
    Start();
    // A fixed geometry keeps the shots the same size from run to run.
    form->setGeometry(40, 40, 1100, 760);
    ASSERT_TRUE(WaitUntil([&] { return Viewer() && Viewer()->isVisible(); }));
    TfWhatsNew *v = Viewer();
    auto *browser = static_cast<QTextBrowser *>(v->wbWhatsNew->Widget());
    ASSERT_TRUE(WaitUntil([&] { return browser->toPlainText().contains(QStringLiteral("September")); }));
    const auto shoot = [&](const QString &name, const QRect &area) {
        QApplication::processEvents();
        // Grabs the whole screen and crops it to the area, which is in global coordinates like the
        // frame geometries passed in.
        const QImage shot = form->screen()->grabWindow(0).toImage().copy(area);
        EXPECT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(dir + name));
    };
    // The expected position is the form's frame centre minus half the viewer's size, worked out
    // before CentreOver moves the viewer.
    const QPoint centred = form->frameGeometry().center() - QPoint(v->width() / 2, v->height() / 2);
    v->CentreOver(form.get());
    ASSERT_TRUE(WaitUntil([&] { return v->pos() == centred; }, 10000)) << v->x() << "," << v->y();
    shoot(QStringLiteral("whatsnew_viewer.png"), v->frameGeometry());
    v->close();
    ASSERT_TRUE(WaitUntil([&] { return Viewer() == nullptr; }));

    TMenus &menus = form->Menus();
    TQuilImageButton *button = menus.qibMenu;
    // The button is pressed by hand so the shot shows it down, as a real click would.
    button->SetDown(true);
    menus.pmMain->popup(button->mapToGlobal(QPoint(0, button->height())));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menus.pmMain));
    shoot(QStringLiteral("menu_main.png"), form->frameGeometry().united(menus.pmMain->frameGeometry()));
    menus.pmMain->close();

    // The what's-new list in the help pane.
    form->Actions()["aViewHelp"]->setChecked(false);
    // With WhatsNewInHelp on, CheckWhatsNew sends the list into the help pane instead of the
    // viewer.
    form->odMain().SetBooleanValue(QStringLiteral("WhatsNewInHelp"), true);
    form->WhatsNew().CheckWhatsNew(form->Actions()["aWhatsNew"]);
    IHtmlView *info = form->InfoPanes().wbInfo;
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(WaitUntil([&] {
        return static_cast<QTextBrowser *>(info->Widget())->toPlainText().contains(QStringLiteral("September"));
    }));
    EXPECT_FALSE(form->InfoPanes().bWhatsNewMore->isHidden());
    shoot(QStringLiteral("help_pane.png"), form->frameGeometry());
}

} // namespace
