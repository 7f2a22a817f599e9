/*
 * Builds a frame for the menus and the what's-new launcher without the main form. It sets up a
 * temporary home whose Run folder holds a one-container content file and dated what's-new pages, a
 * settings store, and the pages harness's window with real information panes. It also adds a
 * message table fed by an event filter, and TMenus bound to that table. The panes', menus' and
 * launcher's outside steps are lambdas that either answer fixed values or record into calls, log,
 * helpPages and external, and popups are recorded with their position instead of shown. SetUp
 * builds these in dependency order and TearDown destroys them roughly in reverse. MakeWhatsNew can
 * be called again to model a later start reading the same settings.
 */
#pragma once
// The menus and the what's-new launcher on a frame without the form: the information panes on a
// test container (its base folder also holds what's-new pages on the disk, with their dates), the
// settings store in a temporary home, and the other areas' steps recorded.
#include <memory>
#include <ostream>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "ContainerFixtures.h"
#include "DataTestSupport.h"
#include "HtmlView.h"
#include "InfoPanes.h"
#include "MainActions.h"
#include "MainMessages.h"
#include "MenuItems.h"
#include "Menus.h"
#include "PagesHarness.h"
#include "PathTemplates.h"
#include "QuilImageFiles.h"
#include "RegConfig.h"
#include "TestSupport.h"
#include "WhatsNew.h"
#include "WhatsNewViewer.h"

// Failures name the texts.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace menustest {

// Hands the window's message events to the message table, as the form does.
class MessageRelay : public QObject {
public:
    explicit MessageRelay(TMainMessages &messages) : fMessages(messages) {}
    // Every event on the window goes through Dispatch, and its result is the filter's, so an event
    // it reports as handled does not reach the window.
    bool eventFilter(QObject *, QEvent *e) override { return fMessages.Dispatch(e); }

private:
    TMainMessages &fMessages;
};

class MenusHarness : public datatest::TempHome {
protected:
    // The order matters: files must be open and published before the panes use them, panes before
    // the menus that take them, and messages before menus->Bind.
    void SetUp() override
    {
        TempHome::SetUp();
        base = root + QStringLiteral("/pub/Run");
        ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/WhatsNew")));
        ASSERT_TRUE(testsupport::writeFile(
            base + QStringLiteral("/content.qcf"),
            fixtures::BuildContainer(1, {{"Help\\PlendoWelcomeAndHelp.html", "<p>HELP PAGE</p>"},
                                         {"WhatsNew\\Sibling.htm", "<p>SIBLING PAGE</p>"}})));
        files.Open(base + QStringLiteral("/content.qcf"), true, true);
        ASSERT_EQ(files.ContainerCount(), 1);
        // The global points at this fixture's member, so TearDown must clear it before the member
        // is destroyed.
        GlobalImageFiles = &files;

        rc = std::make_unique<TRegConfig>();
        rc->SetDefaultKeyBase();

        h = std::make_unique<pagestest::PagesHarness>();
        h->window.resize(1000, 700);
        h->panes = std::make_unique<TInfoPanes>(h->frame, h->actions, h->updates, h->elements, h->currentPage,
                                                h->requestedPresInfo);
        TInfoPanes::TSteps &p = h->panes->Steps;
        // The same folder set is given to the panes and, in MakeWhatsNew, to the launcher, so both
        // expand paths alike.
        const TPathFolders folders{base, base + u'\\', base};
        p.PageText = [](const TXMLElement *, bool) { return QString(); };
        p.ExpandPath = [folders](const QString &path) { return ExpandPathIn(folders, path); };
        p.BasePath = [this] { return base; };
        p.FileExists = [this](const QString &name) { return files.FileExists(name); };
        p.IsInsideBase = [this](const QString &name) { return files.IsInsideBase(name); };
        p.ShownItem = [] { return nullptr; };
        p.CurrentProduct = [] { return QStringLiteral("Plendo"); };
        p.Option = [](const QString &) { return QStringLiteral("Left"); };
        // The answer depends only on the name's last letter.
        p.Registry = [](const QString &name) { return name.endsWith(u'V') ? 150 : 300; };
        // Bound only after every pane step above is set, so actions never reach an unset step.
        h->panes->BindActions();
        h->area->Steps.CheckInfoVisible = [this] { h->panes->CheckInfoVisible(); };

        messages = std::make_unique<TMainMessages>(&h->window);
        relay = std::make_unique<MessageRelay>(*messages);
        h->window.installEventFilter(relay.get());
        menus = std::make_unique<TMenus>(&h->window, h->actions, h->frame, h->updates, *h->panes, nullptr);
        TMenus::TSteps &m = menus->Steps;
        // The recorded entries are prefixed with their kind ("Track:", "Activate:", "Popup:") and
        // keep their order, so a test can check the sequence.
        m.TrackControlEvent = [this](QObject *control) { calls << QStringLiteral("Track:") + control->objectName(); };
        m.ClickToActivatePanel = [this](QWidget *control) { calls << QStringLiteral("Activate:") + control->objectName(); };
        m.Log = [this](const QString &line) { log << line; };
        // Replacing the popup keeps tests from blocking in a real menu; the last position is kept
        // in popupAt.
        menus->PopupMenu = [this](QMenu *menu, const QPoint &at) {
            calls << QStringLiteral("Popup:") + menu->objectName();
            popupAt = at;
        };
        menus->Bind(*messages);

        whatsNew = MakeWhatsNew();
        // This reads whatsNew when called, not when bound, so after a test swaps in a new launcher
        // the count follows it.
        h->panes->Steps.WhatsNewItems = [this] { return int(whatsNew->Items().size()); };

        h->window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&h->window));
        h->StartOn(0);
    }
    // The parts go in the reverse of their making, from the launcher to the harness, so none
    // outlives what it refers to. rc stays until the fixture itself goes.
    void TearDown() override
    {
        whatsNew.reset();
        menus.reset();
        relay.reset();
        messages.reset();
        h.reset();
        GlobalImageFiles = nullptr;
        TempHome::TearDown();
    }

    // A launcher reading the same settings (a later start makes a new one).
    std::unique_ptr<TWhatsNew> MakeWhatsNew()
    {
        auto w = std::make_unique<TWhatsNew>(&h->window, h->actions, rc.get());
        TWhatsNew::TSteps &s = w->Steps;
        const TPathFolders folders{base, base + u'\\', base};
        // fileSpec is read at each call, so a test may set it after the launcher is made. Every
        // other option name gets an empty string.
        s.Option = [this](const QString &name) { return name == QLatin1String("WhatsNewFileSpec") ? fileSpec : QString(); };
        // Only ShowWhatsNew and WhatsNewInHelp have answers here; any other name is false.
        s.OptionTruth = [this](const QString &name) {
            return name == QLatin1String("ShowWhatsNew") ? showWhatsNew : name == QLatin1String("WhatsNewInHelp") && inHelp;
        };
        s.ExpandPath = [folders](const QString &path) { return ExpandPathIn(folders, path); };
        s.Find = [](const QString &pattern) { return FindLayeredFiles(pattern); };
        // Mimics the form: it keeps the pages, tags the confirm button with the date, turns help
        // on and opens the pages through the menus' help command.
        s.ShowInHelp = [this](const QStringList &pages, int date) {
            helpPages = pages;
            h->panes->bConfirmWhatsNew->setProperty(kActionTag, date);
            h->actions["aViewHelp"]->setChecked(true);
            menus->aViewHelpExecute(nullptr, &pages);
        };
        s.MayLoad = [this](const QString &url) { return h->panes->InsideBase(url); };
        s.OpenExternal = [this](const QString &url) { external << url; };
        s.CloseInfo = [this] { h->panes->bCloseInfoClick(); };
        w->PopupMenu = [this](QMenu *menu, const QPoint &) { calls << QStringLiteral("Popup:") + menu->objectName(); };
        // The launcher drives the panes' own "more" and confirm buttons, so pane-side tests see
        // its effects.
        w->Bind(h->panes->bWhatsNewMore, h->panes->bConfirmWhatsNew);
        return w;
    }

    // A what's-new page on the disk with its last-write time.
    void Page(const QString &name, const QDateTime &written, const QByteArray &html)
    {
        const QString file = base + QStringLiteral("/WhatsNew/") + name;
        ASSERT_TRUE(testsupport::writeFile(file, html));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(written, QFileDevice::FileModificationTime));
    }
    // Three dated pages: Spring (oldest), Summer, Autumn (newest).
    void ThreePages()
    {
        Page(QStringLiteral("Summer.html"), QDateTime(QDate(2026, 6, 1), QTime(12, 0)), "<p>SUMMER</p>");
        Page(QStringLiteral("Autumn.html"), QDateTime(QDate(2026, 9, 1), QTime(12, 0)),
             "<p>AUTUMN</p><p><a href=\"plendo://GotIt\">got it</a> <a href=\"Sibling.htm\">sibling</a></p>");
        Page(QStringLiteral("Spring.html"), QDateTime(QDate(2026, 3, 1), QTime(12, 0)), "<p>SPRING</p>");
    }
    // This works only while the view's widget is a QTextBrowser.
    static QString Text(IHtmlView *view) { return static_cast<QTextBrowser *>(view->Widget())->toPlainText(); }
    QStringList ItemCaptions() const
    {
        QStringList captions;
        for (TMenuItem *item : whatsNew->Items())
            captions << item->Caption();
        return captions;
    }

    QString base;
    TQuilImageFiles files;
    std::unique_ptr<TRegConfig> rc;
    std::unique_ptr<pagestest::PagesHarness> h;
    std::unique_ptr<TMainMessages> messages;
    std::unique_ptr<MessageRelay> relay;
    std::unique_ptr<TMenus> menus;
    std::unique_ptr<TWhatsNew> whatsNew;
    QStringList calls, log, helpPages, external;
    QPoint popupAt;
    // Empty until a test sets it, which is also what an unknown option returns.
    QString fileSpec;
    bool showWhatsNew = true;
    bool inHelp = false;
};

} // namespace menustest
