// The search on the form: the delayed start, terminating a running search, taking over its
// results, the summary and caption texts, the keyword list of the box, elements freed while a
// search runs (a reference left behind is a use after free under AddressSanitizer), and the
// threads joined at close; Escape and the clear button ending a search; the presentations page
// listing what the summary counts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "DataTestSupport.h"
#include "DragPanel.h"
#include "ElementHandle.h"
#include "MainMessages.h"
#include "MainSettings.h"
#include "MainTimers.h"
#include "QuilImageButton.h"
#include "QuilOptionsDlg.h"
#include "SearchTestSupport.h"
#include "TileLook.h"
#include "TitleBar.h"
#include "WindowFrame.h"

using namespace searchtest;

namespace {

using SearchOnForm = SearchForm;

TEST_F(SearchOnForm, KeywordFindsTheHitsAndSummarisesThem)
{
    SearchNow(QStringLiteral("imp*nt"));
    EXPECT_EQ(ResultNames(), (QStringList{"m1", "i1", "P1", "a1"})) << "animations, pictures, templates, first album";
    EXPECT_EQ(State().searchSummary, QStringLiteral("Search found: 1 animation, 2 pictures, and 2 presentation templates"));
    EXPECT_EQ(State().searchSummaryComment, QStringLiteral("Results found in the Movies/Pictures/Animations panel"));
    TXMLElement *features = Data().FeaturesXML;
    EXPECT_EQ(features->Element(0)->GetAttribute(QStringLiteral("FOUND")), QStringLiteral("2"));
    EXPECT_EQ(features->Element(1)->GetAttribute(QStringLiteral("FOUND")), QStringLiteral("1"));
    EXPECT_EQ(features->Element(2)->GetAttribute(QStringLiteral("FOUND")), QStringLiteral("0"));
    EXPECT_TRUE(form->Library().Builder().SearchSelect(Movie(0)));
    EXPECT_FALSE(form->Library().Builder().SearchSelect(Movie(2)));

    SearchNow(QStringLiteral("crown ("));
    EXPECT_EQ(ResultNames(), QStringList{"m2"}) << "\"(\" matches literally";
    EXPECT_FALSE(form->Library().Builder().SearchSelect(Movie(0))) << "the panes see the new results";
    SearchNow(QStringLiteral("v1.5"));
    EXPECT_EQ(ResultNames(), QStringList{"m2"});
    SearchNow(QStringLiteral("v1?5"));
    EXPECT_EQ(ResultNames(), QStringList{"m2"});

    SearchNow(QStringLiteral("zebra"));
    ASSERT_TRUE(State().searchResults);
    EXPECT_EQ(State().searchResults->ElementCount(), 0);
    EXPECT_EQ(State().searchSummary, QStringLiteral("Sorry, no results matched your search"));
    EXPECT_TRUE(State().searchSummaryComment.contains(QStringLiteral("Were words spelled correctly?")));
    EXPECT_TRUE(State().searchSummaryComment.endsWith(QStringLiteral("support@plendo.example")));

    SearchNow(QString());
    EXPECT_FALSE(State().searchResults) << "an empty text leaves no search active";
    EXPECT_TRUE(State().searchSummary.isEmpty());
    EXPECT_FALSE(form->Library().Builder().SearchSelect(Movie(1)));
}

TEST_F(SearchOnForm, TwoKeystrokesWithinASecondGiveOneSearch)
{
    QTest::keyClicks(Box()->myEdit, QStringLiteral("br"));
    EXPECT_TRUE(form->Timers().tSearchDelay->isActive());
    EXPECT_EQ(S().ThreadCount(), 0) << "nothing starts before the pause";
    ASSERT_TRUE(WaitUntil([&] { return S().Completions == 1; }));
    EXPECT_EQ(ResultNames(), (QStringList{"m3", "P3"}));
    EXPECT_FALSE(form->Timers().tSearchDelay->isActive()) << "no second search is pending";
    EXPECT_FALSE(S().searchThread);
    ASSERT_TRUE(WaitUntil([&] { return S().ThreadCount() == 0; })) << "the ended thread is joined";
}

TEST_F(SearchOnForm, AKeystrokeDuringASearchTerminatesIt)
{
    SetText(QStringLiteral("bridge"));
    S().bsSearchSearch(nullptr);
    TSearchThread *first = S().searchThread;
    ASSERT_TRUE(first);
    // The first search cannot hand its results over before the event loop runs.
    SetText(QStringLiteral("crown"));
    S().bsSearchChange(nullptr);
    EXPECT_TRUE(first->Terminated());
    EXPECT_FALSE(S().searchThread);
    EXPECT_TRUE(form->Timers().tSearchDelay->isActive());
    ASSERT_TRUE(WaitUntil([&] { return S().Completions == 1; }));
    EXPECT_EQ(ResultNames(), (QStringList{"m2", "P2"})) << "only the new search's results are taken";
    ASSERT_TRUE(WaitUntil([&] { return S().ThreadCount() == 0; }));
    EXPECT_EQ(S().Completions, 1);
}

TEST_F(SearchOnForm, AnElementFreedDuringASearchIsNotInItsResults)
{
    SetText(QStringLiteral("implant"));
    S().bsSearchSearch(nullptr);
    ASSERT_TRUE(S().searchThread);
    TXMLElement *victim = Movie(0);
    form->ForgetElement(victim);
    Data().MoviesXML->DeleteElement(victim);
    ASSERT_TRUE(WaitUntil([&] { return S().Completions == 1; }));
    EXPECT_EQ(ResultNames(), (QStringList{"i1", "P1", "a1"}));
    EXPECT_EQ(State().searchSummary, QStringLiteral("Search found: 0 animations, 2 pictures, and 2 presentation templates"));

    // The album loses its picture after the search: the taken-over results drop it too.
    TXMLElement *album = Data().AlbumsXML->Element(0);
    form->ForgetElement(album);
    Data().AlbumsXML->DeleteElement(album);
    EXPECT_EQ(ResultNames(), (QStringList{"i1", "P1"}));
    form->UpdateSearchFoundCaption();
    EXPECT_EQ(State().searchSummary, QStringLiteral("Search found: 0 animations, 1 picture, and 2 presentation templates"));
}

TEST_F(SearchOnForm, PicturesAddedToTheAlbumAreSearchedNextTime)
{
    SearchNow(QStringLiteral("fresh"));
    EXPECT_TRUE(ResultNames().isEmpty());
    TXMLElement *picture = Data().AlbumsXML->Element(0)->NewElement(QStringLiteral("Image"));
    picture->SetAttribute(QStringLiteral("Name"), QStringLiteral("new"));
    picture->SetAttribute(QStringLiteral("SHORTDISPLAYNAME"), QStringLiteral("fresh scan"));
    SearchNow(QStringLiteral("fresh"));
    EXPECT_EQ(ResultNames(), QStringList{"new"});
}

TEST_F(SearchOnForm, KeywordListFeedsTheBoxsCompletion)
{
    const QStringList &keywords = Data().SearchCompleteList();
    for (const char *k : {"Implant placement", "surgery", "v1.5", "Implant talk", "Implant photo"})
        EXPECT_TRUE(keywords.contains(QString::fromLatin1(k))) << k;
    QStringList result{QStringLiteral("Implant talk")};
    S().bsSearchPartialSearch(QStringLiteral("imp*t"), result, 2);
    EXPECT_EQ(result, (QStringList{"Implant talk", "Implant photo", "Implant placement"}))
        << "at most count added, in list order, each once";
}

TEST_F(SearchOnForm, SwitchingTheSearchOffDropsTheResultsAndRefreshes)
{
    SearchNow(QStringLiteral("bridge"));
    ASSERT_TRUE(State().searchResults);
    ASSERT_TRUE(WaitUntil([&] { return !form->Messages().RefreshAllPending(); }));
    S().bsSearchEnableSearch(false);
    EXPECT_FALSE(State().searchResults);
    EXPECT_TRUE(form->Messages().RefreshAllPending());
    // The title still shows the summary of the dropped search; the box's X button resets it.
    TTitleBar &title = *form->Frame().Title;
    ASSERT_EQ(title.TitleMode(), tmInstruction);
    ASSERT_EQ(title.lTitle->text(), State().searchSummary);
    S().bsSearchXButton(nullptr);
    EXPECT_EQ(title.lTitle->text(), title.PageTitle ? title.PageTitle() : QString());
    EXPECT_NE(title.lTitle->text(), State().searchSummary);
    EXPECT_EQ(title.TitleMode(), form->Settings().currentPage == 7 ? tmInstruction : tmDefault);
}

TEST_F(SearchOnForm, CloseJoinsARunningSearchWithoutTakingItsResults)
{
    // The search is held once it has found its hits until it is told to stop, so that it is still
    // running when the form stops its workers (else it may report first, while the thumbnail
    // worker is stopped).
    std::atomic<bool> held{false};
    S().OnSearchFound = [&held](TSearchThread &t) {
        held = true;
        while (!t.Terminated())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    SetText(QStringLiteral("implant"));
    S().bsSearchSearch(nullptr);
    ASSERT_EQ(S().ThreadCount(), 1);
    ASSERT_TRUE(WaitUntil([&] { return held.load(); }));
    form->TerminateAndWait();
    EXPECT_EQ(S().ThreadCount(), 0);
    EXPECT_EQ(S().Completions, 0);
    EXPECT_FALSE(State().searchResults);
    S().bsSearchSearch(nullptr);
    EXPECT_EQ(S().ThreadCount(), 0) << "no search starts once the threads were stopped";
}

} // namespace

namespace {

// The box shown as on the form, its edit focused as a click gives it.
void ShowBox(TQuilSearch *box)
{
    for (QWidget *w = box; w; w = w->parentWidget())
        w->show();
    box->myEdit->setFocus();
}

// The templates the presentations page shows: its visible rows' names.
QStringList ShownTemplates(QScrollArea *pane)
{
    QStringList names;
    for (TDragPanel *row : PaneRows(pane))
        if (!row->isHidden() && ControlElement(row))
            names << ControlElement(row)->GetAttribute(QStringLiteral("Name"));
    return names;
}

} // namespace

// Typing starts a search as the user's keys do; Escape in the box and its clear button each end it:
// the results go, the text is emptied and the clear button hides.
TEST_F(SearchOnForm, EscapeAndTheClearButtonEndTheSearch)
{
    form->show();
    TQuilSearch *box = Box();
    ShowBox(box);
    ASSERT_TRUE(box->myXButton) << "the box has its clear button";
    const std::function<void()> ends[] = {
        [&] { QTest::keyClick(box->myEdit, Qt::Key_Escape); },
        [&] { QTest::mouseClick(box->myXButton, Qt::LeftButton, {}, box->myXButton->rect().center()); },
    };
    for (size_t k = 0; k < std::size(ends); ++k) {
        box->myEdit->setFocus();
        const int before = S().Completions;
        QTest::keyClicks(box->myEdit, QStringLiteral("bridge"));
        ASSERT_TRUE(WaitUntil([&] { return S().Completions > before && State().searchResults; })) << k;
        ASSERT_TRUE(box->GetSearchEnabled()) << k;
        ends[k]();
        EXPECT_FALSE(State().searchResults) << k;
        EXPECT_TRUE(box->SearchText().isEmpty()) << k;
        EXPECT_FALSE(box->GetSearchEnabled()) << k;
    }
}

// The summary counts the templates found in every feature set unless the search stays within the
// shown set ("SearchWithinFeature"); the presentations page lists those same templates, so a
// template found in another set than the shown one is there to see.
TEST_F(SearchOnForm, ThePresentationsPageListsTheTemplatesTheSummaryCounts)
{
    form->show();
    form->FeatureSets().selectFeatureSet(QStringLiteral("F3")); // "Bridges" only
    QScrollArea *pane = form->Library().sbPresentations;
    for (QWidget *w = pane; w; w = w->parentWidget())
        w->show();
    form->Frame().bpFeatureSet->hide();
    pane->resize(700, 500);
    const struct {
        bool within;
        QStringList shown;
    } cases[] = {{false, {QStringLiteral("P1"), QStringLiteral("P2")}}, {true, {}}};
    for (const auto &c : cases) {
        form->odMain().SetBooleanValue(QStringLiteral("SearchWithinFeature"), c.within);
        SearchNow(QStringLiteral("implant"));
        QCoreApplication::processEvents();
        form->Library().RefreshPresentations(true);
        EXPECT_EQ(ShownTemplates(pane), c.shown) << c.within;
        EXPECT_TRUE(State().searchSummary.endsWith(QStringLiteral("and %1 presentation templates").arg(c.shown.size())))
            << State().searchSummary.toStdString();
    }
}
