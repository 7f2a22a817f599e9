// What's new: the date values, the documents found and the one shown at start-up and on demand,
// the confirmation kept in the settings, the help-pane path, the pane's buttons, and the viewer
// with its links.
#include <gtest/gtest.h>

#include <functional>

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSizeGrip>
#include <QScreen>
#include <QTest>
#include <QUrl>

#include "form/FormWait.h"
#include "MenusHarness.h"

using menustest::MenusHarness;

namespace {

TDateTime At(int y, int mo, int d, int h, int mi)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, mo, d))) + (h * 60 + mi) / 1440.0;
}

// The lower half of the double is dropped: values fall to the 45-minute step below.
TEST(WhatsNewDates, ValuesStepBy45MinutesAndRoundTripThroughTheSetting)
{
    struct Case {
        TDateTime moment;
        const char *text;
    } cases[] = {
        {At(2026, 3, 14, 0, 0), "2026-03-14 00:00"},  {At(2026, 3, 14, 0, 44), "2026-03-14 00:00"},
        {At(2026, 3, 14, 0, 45), "2026-03-14 00:45"}, {At(2026, 3, 14, 10, 0), "2026-03-14 09:45"},
        {At(2026, 3, 14, 23, 59), "2026-03-14 23:15"}, {At(2000, 1, 1, 12, 0), "2000-01-01 12:00"},
        {At(2026, 12, 31, 23, 30), "2026-12-31 23:15"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const int value = DateValueOf(c.moment);
        EXPECT_EQ(FormatWhatsNewDate(value), QString::fromLatin1(c.text));
        TDateTime back = 0;
        ASSERT_TRUE(ParseWhatsNewDate(QString::fromLatin1(c.text), back));
        EXPECT_EQ(DateValueOf(back), value);
        EXPECT_DOUBLE_EQ(DateTimeOfValue(value + 1) - DateTimeOfValue(value), 1.0 / 32);
        EXPECT_LE(DateTimeOfValue(value), c.moment);
    }
    TDateTime untouched = 7;
    for (const char *bad : {"", "yesterday", "2026-13-01 00:00"})
        EXPECT_FALSE(ParseWhatsNewDate(QString::fromLatin1(bad), untouched)) << bad;
    EXPECT_EQ(untouched, 7);
    // DOS times: local fields, two-second steps.
    const int dos = (((2026 - 1980) << 9 | 3 << 5 | 14) << 16) | (10 << 11 | 30 << 5 | 10 / 2);
    EXPECT_DOUBLE_EQ(DosDateTimeToDateTime(dos), At(2026, 3, 14, 10, 30) + 10 / 86400.0);
}

class WhatsNewTest : public MenusHarness {
protected:
    TfWhatsNew *Viewer() const { return whatsNew->formWhatsNew; }
    bool ViewerGone() const { return whatsNew->formWhatsNew.isNull(); }
    static QTextBrowser *Browser(TfWhatsNew *v) { return static_cast<QTextBrowser *>(v->wbWhatsNew->Widget()); }
    QString PagePath(const char *name) const { return base + QStringLiteral("\\WhatsNew\\") + QString::fromLatin1(name); }
};

TEST_F(WhatsNewTest, StartUpShowsTheNewestOnceAndGotItKeepsItsDate)
{
    ThreePages();
    whatsNew->CheckWhatsNew(nullptr);
    ASSERT_NE(Viewer(), nullptr);
    TfWhatsNew *v = Viewer();
    EXPECT_EQ(ItemCaptions(), QStringList({"Autumn", "Summer", "Spring"}));
    QAction *aWhatsNew = h->actions["aWhatsNew"];
    EXPECT_TRUE(aWhatsNew->isVisible());
    EXPECT_EQ(aWhatsNew->text(), QStringLiteral("Autumn"));
    EXPECT_EQ(v->displayThis, 0);
    EXPECT_EQ(v->lTitle->text(), QStringLiteral("Autumn"));
    // 850 x 700, kept on the screen.
    EXPECT_EQ(v->width(), std::min(850, v->screen()->availableGeometry().width()));
    EXPECT_EQ(v->height(), 700);
    EXPECT_TRUE(v->Sizeable());
    EXPECT_FALSE(v->isConfirmed);
    EXPECT_TRUE(WaitUntil([&] { return Text(v->wbWhatsNew).contains(QStringLiteral("AUTUMN")); }));
    // Three documents: the list shows, the confirm button stays hidden as the form asks.
    EXPECT_FALSE(v->cbWhatsNew->isHidden());
    EXPECT_EQ(v->cbWhatsNew->count(), 3);
    EXPECT_TRUE(v->bConfirmWhatsNew->isHidden());

    const int newest = whatsNew->Entries().first().date;
    emit Browser(v)->anchorClicked(QUrl(QStringLiteral("plendo://GotIt")));
    ASSERT_TRUE(WaitUntil([&] { return ViewerGone(); }));
    EXPECT_EQ(rc->GetString(QStringLiteral("LastWhatsNew")), FormatWhatsNewDate(newest));
    EXPECT_EQ(rc->GetString(QStringLiteral("LastWhatsNew")), QStringLiteral("2026-09-01 12:00"));

    // The next start shows nothing.
    whatsNew = MakeWhatsNew();
    whatsNew->CheckWhatsNew(nullptr);
    EXPECT_EQ(Viewer(), nullptr);
    EXPECT_EQ(ItemCaptions(), QStringList({"Autumn", "Summer", "Spring"}));

    // An older page from the menu shows although everything is confirmed.
    whatsNew->Items().at(2)->Click();
    ASSERT_NE(Viewer(), nullptr);
    EXPECT_EQ(Viewer()->displayThis, 2);
    EXPECT_TRUE(Viewer()->isConfirmed);
    EXPECT_TRUE(WaitUntil([&] { return Text(Viewer()->wbWhatsNew).contains(QStringLiteral("SPRING")); }));
    EXPECT_EQ(ItemCaptions(), QStringList({"Autumn", "Summer", "Spring"}));

    // The command shows the newest; the one open goes first.
    QPointer<TfWhatsNew> older = Viewer();
    ASSERT_TRUE(h->actions.Execute(aWhatsNew));
    EXPECT_TRUE(older.isNull());
    ASSERT_NE(Viewer(), nullptr);
    EXPECT_EQ(Viewer()->displayThis, 0);

    // A newer document comes: offered again at start-up.
    Page(QStringLiteral("Winter.html"), QDateTime(QDate(2026, 12, 1), QTime(9, 0)), "<p>WINTER</p>");
    Viewer()->close();
    ASSERT_TRUE(WaitUntil([&] { return ViewerGone(); }));
    whatsNew->CheckWhatsNew(nullptr);
    ASSERT_NE(Viewer(), nullptr);
    EXPECT_EQ(Viewer()->lTitle->text(), QStringLiteral("Winter"));
}

// Closed without "Got it" (Escape, its close button, the window's close) it was seen all the
// same: the next start does not offer it again. An older document alone does not stand for the
// newest; "UnGetIt" withdraws and the close adds nothing.
TEST_F(WhatsNewTest, ClosingTheViewerAnyWayKeepsItFromTheNextStart)
{
    ThreePages();
    const QString last = QStringLiteral("LastWhatsNew");
    const std::function<void(TfWhatsNew *)> closes[] = {
        [](TfWhatsNew *v) { QTest::keyClick(v, Qt::Key_Escape); },
        [](TfWhatsNew *v) { QTest::mouseClick(v->bClose, Qt::LeftButton); },
        [](TfWhatsNew *v) { v->close(); },
    };
    for (size_t k = 0; k < std::size(closes); ++k) {
        SCOPED_TRACE(k);
        rc->DeleteValue(last);
        whatsNew = MakeWhatsNew();
        whatsNew->CheckWhatsNew(nullptr);
        ASSERT_NE(Viewer(), nullptr);
        closes[k](Viewer());
        ASSERT_TRUE(WaitUntil([&] { return ViewerGone(); }));
        EXPECT_EQ(rc->GetString(last), QStringLiteral("2026-09-01 12:00"));
        whatsNew = MakeWhatsNew();
        whatsNew->CheckWhatsNew(nullptr);
        EXPECT_EQ(Viewer(), nullptr);
    }

    // Only the oldest was shown (picked from the menu): its date is kept, the newest still comes.
    rc->DeleteValue(last);
    whatsNew = MakeWhatsNew();
    whatsNew->CheckWhatsNew(nullptr);
    ASSERT_NE(Viewer(), nullptr);
    whatsNew->Items().at(2)->Click();
    ASSERT_NE(Viewer(), nullptr);
    EXPECT_EQ(rc->GetString(last), QStringLiteral("2026-09-01 12:00")) << "the viewer it replaced was seen";
    rc->DeleteValue(last);
    Viewer()->close();
    ASSERT_TRUE(WaitUntil([&] { return ViewerGone(); }));
    EXPECT_EQ(rc->GetString(last), QStringLiteral("2026-03-01 12:00"));
    // A later confirmation is never moved back by a close.
    rc->SetString(last, QStringLiteral("2026-09-01 12:00"));
    whatsNew->Items().at(1)->Click();
    ASSERT_NE(Viewer(), nullptr);
    Viewer()->close();
    ASSERT_TRUE(WaitUntil([&] { return ViewerGone(); }));
    EXPECT_EQ(rc->GetString(last), QStringLiteral("2026-09-01 12:00"));

    // Withdrawn: the close that follows records nothing.
    ASSERT_TRUE(h->actions.Execute(QStringLiteral("aWhatsNew")));
    ASSERT_NE(Viewer(), nullptr);
    emit Browser(Viewer())->anchorClicked(QUrl(QStringLiteral("plendo://UnGetIt")));
    ASSERT_TRUE(WaitUntil([&] { return ViewerGone(); }));
    EXPECT_FALSE(rc->ValueExists(last));
}

TEST_F(WhatsNewTest, NothingFoundHidesTheCommandAndEmptiesTheMenu)
{
    ThreePages();
    whatsNew->CheckWhatsNew(h->actions["aWhatsNew"]);
    ASSERT_EQ(whatsNew->Items().size(), 3);
    ASSERT_TRUE(WaitUntil([&] { return !ViewerGone(); }));
    Viewer()->close();
    ASSERT_TRUE(WaitUntil([&] { return ViewerGone(); }));
    fileSpec = QStringLiteral("*.txt"); // matches none of them
    whatsNew->CheckWhatsNew(nullptr);
    EXPECT_FALSE(h->actions["aWhatsNew"]->isVisible());
    EXPECT_TRUE(whatsNew->Items().isEmpty());
    EXPECT_TRUE(whatsNew->pmWhatsNew->actions().isEmpty());
    EXPECT_EQ(Viewer(), nullptr);

    // Switched off: nothing is looked for at all.
    fileSpec.clear();
    showWhatsNew = false;
    whatsNew->CheckWhatsNew(nullptr);
    EXPECT_FALSE(h->actions["aWhatsNew"]->isVisible());
    EXPECT_EQ(Viewer(), nullptr);
}

// An installation without the "Run" folder keeps the pages beside it.
TEST_F(WhatsNewTest, PagesOutsideTheRunFolderAreFoundToo)
{
    const QString outer = root + QStringLiteral("/pub/WhatsNew/Outer.html");
    ASSERT_TRUE(testsupport::writeFile(outer, "<p>OUTER</p>"));
    std::unique_ptr<TWhatsNew> w = MakeWhatsNew();
    // The base folder as the program names it: a "\Run\" inside the expanded pattern.
    w->Steps.ExpandPath = [this](const QString &path) {
        QString p = path;
        p.replace(QStringLiteral("%basedir%"), root + QStringLiteral("/pub\\Run"), Qt::CaseInsensitive);
        return p;
    };
    w->CheckWhatsNew(h->actions["aWhatsNew"]);
    ASSERT_EQ(w->Entries().size(), 1);
    EXPECT_EQ(w->Entries().first().path.toStdString(), (root + QStringLiteral("/pub\\WhatsNew\\Outer.html")).toStdString());
}

TEST_F(WhatsNewTest, InHelpTheHelpPaneShowsTheDocumentAndItsButtonsWork)
{
    ThreePages();
    inHelp = true;
    whatsNew->CheckWhatsNew(nullptr);
    EXPECT_EQ(Viewer(), nullptr);
    EXPECT_EQ(helpPages.join(u'|').toStdString(),
              QStringList({PagePath("Autumn.html"), PagePath("Summer.html"), PagePath("Spring.html")}).join(u'|').toStdString());
    EXPECT_TRUE(h->actions["aViewHelp"]->isChecked());
    EXPECT_TRUE(h->panes->infoShowingHelp);
    ASSERT_NE(h->panes->wbInfo, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return Text(h->panes->wbInfo).contains(QStringLiteral("AUTUMN")); }));
    EXPECT_FALSE(h->panes->bWhatsNewMore->isHidden());

    // An older one from the menu goes to the top of the list.
    whatsNew->Items().at(1)->Click();
    EXPECT_EQ(helpPages.join(u'|').toStdString(),
              QStringList({PagePath("Summer.html"), PagePath("Autumn.html"), PagePath("Spring.html")}).join(u'|').toStdString());
    EXPECT_TRUE(WaitUntil([&] { return Text(h->panes->wbInfo).contains(QStringLiteral("SUMMER")); }));

    // "More" opens the list; the press that closed it a moment ago is swallowed.
    qint64 now = 1000;
    whatsNew->Clock = [&] { return now; };
    calls.clear();
    h->panes->bWhatsNewMore->click();
    EXPECT_EQ(calls, QStringList({"Popup:pmWhatsNew"}));
    now += 50;
    QTest::mouseClick(h->panes->bWhatsNewMore, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(calls.size(), 1);
    now += 100;
    QTest::mouseClick(h->panes->bWhatsNewMore, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(calls.size(), 2);

    // The pane's confirm button stores the shown document's date and closes the pane's help.
    h->panes->bConfirmWhatsNew->click();
    EXPECT_EQ(rc->GetString(QStringLiteral("LastWhatsNew")), QStringLiteral("2026-06-01 12:00"));
    EXPECT_FALSE(h->actions["aViewHelp"]->isChecked());
    EXPECT_FALSE(h->panes->infoShowingHelp);
}

TEST_F(WhatsNewTest, ResetForgetsTheConfirmation)
{
    ThreePages();
    whatsNew->ConfirmWhatsNew(DateValueOf(At(2026, 9, 1, 12, 0)));
    EXPECT_TRUE(whatsNew->WhatsNewConfirmed(DateValueOf(At(2026, 9, 1, 12, 0))));
    EXPECT_FALSE(whatsNew->WhatsNewConfirmed(DateValueOf(At(2026, 9, 1, 13, 0))));
    whatsNew->ResetWhatsNew();
    EXPECT_FALSE(rc->ValueExists(QStringLiteral("LastWhatsNew")));
    EXPECT_FALSE(whatsNew->WhatsNewConfirmed(DateValueOf(At(1990, 1, 1, 0, 0))));
    rc->SetString(QStringLiteral("LastWhatsNew"), QStringLiteral("garbage"));
    EXPECT_FALSE(whatsNew->WhatsNewConfirmed(DateValueOf(At(1990, 1, 1, 0, 0))));
}

// ---- The viewer ---------------------------------------------------------------------------

class WhatsNewViewerTest : public WhatsNewTest {
protected:
    void SetUp() override
    {
        WhatsNewTest::SetUp();
        ThreePages();
    }
    // A viewer of its own over the documents, as the form opens it.
    TfWhatsNew *Open(const QStringList &names, int show, bool hideConfirm)
    {
        auto *v = new TfWhatsNew(&h->window);
        v->rc = rc.get();
        v->SetSizeable(true);
        v->resize(600, 400);
        int value = 100;
        for (const QString &n : names)
            v->WNList.append({PagePath(n.toLatin1().constData()), value++});
        v->displayThis = show;
        v->fHideConfirmButton = hideConfirm;
        v->callbackConfirm = [this](int value) { confirmed.push_back(value); };
        v->callbackDestroyed = [this] { ++destroyed; };
        v->MayLoad = [this](const QString &url) { return h->panes->InsideBase(url); };
        v->OpenExternal = [this](const QString &url) { external << url; };
        v->show();
        return v;
    }
    std::vector<int> confirmed;
    int destroyed = 0;
};

TEST_F(WhatsNewViewerTest, ProgramLinksConfirmOrWithdrawAndClose)
{
    struct Case {
        const char *link;
        std::vector<int> values;
        bool closes;
    } cases[] = {
        {"plendo://GotIt", {101}, true},         {"plendo://GotIt/", {101}, true},
        {"PLENDO://gotit", {101}, true},         {"plendo://GotIt\\", {101}, true},
        {"plendo://UnGetIt", {0}, true},         {"plendo://Something", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link);
        confirmed.clear();
        destroyed = 0;
        QPointer<TfWhatsNew> v = Open({"Autumn.html", "Summer.html"}, 1, false);
        // QUrl keeps a trailing "\" as "%5C": the view hands the link on as the page wrote it.
        const QString link = QString::fromLatin1(c.link);
        if (link.endsWith(u'\\'))
            v->ProgramLink(link);
        else
            emit Browser(v)->anchorClicked(QUrl(link));
        EXPECT_EQ(confirmed, c.values);
        if (c.closes) {
            EXPECT_TRUE(WaitUntil([&] { return v.isNull(); }));
            EXPECT_EQ(destroyed, 1);
        } else {
            QCoreApplication::processEvents();
            EXPECT_FALSE(v.isNull());
            delete v.data();
        }
    }
}

TEST_F(WhatsNewViewerTest, RelativeLinksOpenTheSiblingAndWebLinksGoToTheBrowser)
{
    TfWhatsNew *v = Open({"Autumn.html"}, 0, false);
    ASSERT_TRUE(WaitUntil([&] { return Text(v->wbWhatsNew).contains(QStringLiteral("AUTUMN")); }));
    EXPECT_EQ(v->lastPage, PagePath("Autumn.html"));
    // One document: neither the list nor the confirm button.
    EXPECT_TRUE(v->cbWhatsNew->isHidden());
    EXPECT_TRUE(v->bConfirmWhatsNew->isHidden());

    emit Browser(v)->anchorClicked(QUrl(QStringLiteral("Sibling.htm")));
    EXPECT_TRUE(WaitUntil([&] { return Text(v->wbWhatsNew).contains(QStringLiteral("SIBLING PAGE")); }));
    EXPECT_EQ(v->lastPage, PagePath("Sibling.htm"));

    const int loads = v->wbWhatsNew->Loads();
    emit Browser(v)->anchorClicked(QUrl(QStringLiteral("https://example.org/news")));
    EXPECT_EQ(external, QStringList({"https://example.org/news"}));
    EXPECT_EQ(v->wbWhatsNew->Loads(), loads);
    EXPECT_EQ(v->lastPage, PagePath("Sibling.htm"));

    // A page outside the content files is never loaded.
    emit Browser(v)->anchorClicked(QUrl(QStringLiteral("../../../etc/passwd")));
    EXPECT_EQ(v->wbWhatsNew->Loads(), loads);
    delete v;
}

// Without a recording step the link goes to the desktop's browser: a fake xdg-open records it.
// The offscreen platform has no desktop services: on a display only.
TEST_F(WhatsNewViewerTest, WebLinkReachesTheSystemBrowser)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the desktop's services need a display";
    QTemporaryDir bin;
    const QString record = bin.filePath(QStringLiteral("opened.txt"));
    const QString tool = bin.filePath(QStringLiteral("xdg-open"));
    ASSERT_TRUE(testsupport::writeFile(tool, QStringLiteral("#!/bin/sh\necho \"$1\" > '%1'\n").arg(record).toUtf8()));
    QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    testsupport::EnvScope scope;
    scope.Set("PATH", bin.path() + QStringLiteral(":/usr/bin:/bin"));
    TfWhatsNew *v = Open({"Autumn.html"}, 0, false);
    v->OpenExternal = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return Text(v->wbWhatsNew).contains(QStringLiteral("AUTUMN")); }));
    const int loads = v->wbWhatsNew->Loads();
    emit Browser(v)->anchorClicked(QUrl(QStringLiteral("http://example.org/more")));
    EXPECT_TRUE(WaitUntil([&] { return QFile::exists(record) && !testsupport::readFile(record).isEmpty(); }));
    EXPECT_EQ(testsupport::readFile(record).trimmed(), QByteArray("http://example.org/more"));
    EXPECT_EQ(v->wbWhatsNew->Loads(), loads);
    delete v;
}

TEST_F(WhatsNewViewerTest, TheListPicksTheDocumentAndTheButtonsFollowTheOpener)
{
    TfWhatsNew *v = Open({"Autumn.html", "Summer.html"}, 7, false);
    EXPECT_EQ(v->displayThis, 0); // outside the list: the first
    EXPECT_FALSE(v->cbWhatsNew->isHidden());
    EXPECT_FALSE(v->bConfirmWhatsNew->isHidden());
    EXPECT_FALSE(v->SizeGrip()->isHidden());
    v->cbWhatsNew->setCurrentIndex(1);
    emit v->cbWhatsNew->activated(1);
    EXPECT_EQ(v->displayThis, 1);
    EXPECT_EQ(v->lTitle->text(), QStringLiteral("Summer"));
    EXPECT_TRUE(WaitUntil([&] { return Text(v->wbWhatsNew).contains(QStringLiteral("SUMMER")); }));
    v->bConfirmWhatsNew->click();
    EXPECT_EQ(confirmed, std::vector<int>({101}));

    TfWhatsNew *hidden = Open({"Autumn.html", "Summer.html"}, 0, true);
    EXPECT_FALSE(hidden->cbWhatsNew->isHidden());
    EXPECT_TRUE(hidden->bConfirmWhatsNew->isHidden());
    delete hidden;

    // No documents: "index.html" alone.
    TfWhatsNew *empty = Open({}, 0, false);
    ASSERT_EQ(empty->WNList.size(), 1);
    EXPECT_EQ(empty->WNList.first().first, QStringLiteral("index.html"));
    EXPECT_EQ(empty->lTitle->text(), QStringLiteral("index"));
    EXPECT_EQ(empty->wbWhatsNew->LocationURL(), QStringLiteral("about:blank"));
    delete empty;
}

// The viewer keeps its place: the next one opens where the last one was closed.
TEST_F(WhatsNewViewerTest, PlaceIsStoredAndTakenAgain)
{
    TfWhatsNew *v = Open({"Autumn.html"}, 0, false);
    v->setGeometry(40, 30, 640, 480);
    v->bClose->click();
    ASSERT_TRUE(WaitUntil([&] { return destroyed == 1; }));
    TfWhatsNew *again = Open({"Autumn.html"}, 0, false);
    EXPECT_EQ(again->size(), QSize(640, 480));
    delete again;
}

} // namespace
