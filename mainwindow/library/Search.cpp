/*
 * Runs the main window's search. Box edits restart a delay timer, and a start cancels the current
 * thread, joins finished ones and launches a TSearchThread over a snapshot shared across searches.
 * The snapshot is rebuilt only when its key of roots, locale and generation changes. A completion
 * from the current thread becomes the form's search state, the caption and a posted pane refresh.
 * StopAll, registered in Bind, ends every thread for good.
 */
#include "Search.h"

#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include "AboutBox.h"
#include "Colors.h"
#include "DataFolders.h"
#include "FeatureSets.h"
#include "GeneralLog.h"
#include "LibraryPanes.h"
#include "MainActions.h"
#include "MainMessages.h"
#include "MainTimers.h"
#include "PlendoMain.h"
#include "QuilOptionsDlg.h"
#include "RegConfig.h"
#include "SearchBox.h"
#include "UsageCounter.h"
#include "UserData.h"
#include "WindowFrame.h"
#include "XLate.h"
#include "XML.h"

namespace {
// Where the no-result comment invites the user to write, unless the product's settings name one.
const QString kSupportAddress = QStringLiteral("support@plendo.example");

// A strip of the box's button: four cells (normal, hovered, pressed, disabled) of one glyph: the
// magnifier light on the dark button zone, the clear cross dark on the box's grey.
QImage SearchButtonStrip(bool cross)
{
    // Each glyph gets an 18-pixel square cell, so the strip is 72 by 18 and holds the four cells
    // the box's image counts expect.
    constexpr int kCell = 18;
    QImage img(4 * kCell, kCell, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Both arrays are in cell order: normal, hovered, pressed, disabled.
    const QColor lens[] = {QColor(0xD8, 0xD8, 0xD8), Qt::white, QColor(0xFD, 0xCC, 0x57), QColor(0x80, 0x80, 0x80)};
    const QColor clear[] = {QColor(0x59, 0x53, 0x4C), Qt::black, QColor(0xF7, 0x96, 0x46), QColor(0xA0, 0xA0, 0xA0)};
    const QColor *faces = cross ? clear : lens;
    for (int i = 0; i < 4; ++i) {
        p.setPen(QPen(faces[i], 2, Qt::SolidLine, Qt::RoundCap));
        // The pressed cell's glyph is offset one pixel right and down relative to the other three.
        const QRectF cell(i * kCell + (i == 2 ? 1 : 0), i == 2 ? 1 : 0, kCell, kCell);
        if (cross) {
            // The cross is inset 5 pixels on each side, so in an 18-pixel cell its strokes run
            // from 5 to 13.
            const QRectF r = cell.adjusted(5, 5, -5, -5);
            p.drawLine(r.topLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomLeft());
        } else {
            const QRectF glass(cell.left() + 3, cell.top() + 3, 9, 9);
            p.drawEllipse(glass);
            // In cell 0 the lens centre is 7.5, so the handle runs from (11, 11) to (15, 15).
            p.drawLine(glass.center() + QPointF(3.5, 3.5), QPointF(cell.right() - 3, cell.bottom() - 3));
        }
    }
    return img;
}
} // namespace

void TSearch::ShapeSearchBox(TQuilSearch &box)
{
    box.SetBrush(QBrush(ToQColor(0xCDCDCD)));
    box.SetShape(qstRoundRectangle);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    box.SetEditFont(font);
    box.SetListFont(font);
    box.SetListBrush(QBrush(ToQColor(0xCDCDCD)));
    box.SetListSelectedBrush(QBrush(ToQColor(0x4696F7)));
    box.SetListSelectedPen(QPen(ToQColor(0x000001)));
    box.SetRadius(12);
    box.SetButtonBackground(0x59534C);
    box.SetButtonSpacing(3);
    box.SetButtonImage(SearchButtonStrip(false));
    // Must match the four cells SearchButtonStrip draws, as must the cross strip's count below.
    box.SetButtonImageCount(4);
    // With the clear button the search counts as enabled while it shows: Escape and the button
    // end it.
    box.SetXImage(SearchButtonStrip(true));
    box.SetXImageCount(4);
    box.SetDropDownCount(8);
    box.SetTextHint(QStringLiteral("Search..."));
    box.SetisOpaque(false);
    // Called after every setter, so it follows the full shape.
    box.Loaded();
}

TSearch::TSearch(TfPlendo &form) : fForm(form)
{
    // The default only logs a seam; SearchComplete checks the function for empty before calling
    // it.
    ResetTitleFontSize = [] { TfPlendo::Seam(QStringLiteral("ResetTitleFontSize")); };
}

TSearch::~TSearch()
{
    StopAll();
}

TQuilSearch *TSearch::bsSearch() const
{
    // Null when the library's search widget is missing or is not a TQuilSearch; callers check.
    return qobject_cast<TQuilSearch *>(fForm.Library().bsSearch);
}

void TSearch::Bind()
{
    // Without a box, only the timer, the action and the stop-and-join are bound.
    if (TQuilSearch *box = bsSearch()) {
        ShapeSearchBox(*box);
        box->OnChange = [this](QObject *sender) { bsSearchChange(sender); };
        box->OnSearch = [this](QObject *sender) { bsSearchSearch(sender); };
        box->OnEnableSearch = [this](bool on) { bsSearchEnableSearch(on); };
        box->OnXButton = [this](QObject *sender) { bsSearchXButton(sender); };
        box->OnPartialSearch = [this](const QString &needle, QStringList &result, int count) {
            bsSearchPartialSearch(needle, result, count);
        };
    }
    fForm.Timers().Bind(QStringLiteral("tSearchDelay"), [this] { tSearchDelayTimer(); });
    fForm.Actions().Bind(QStringLiteral("aSearch"), [this](QObject *) { aSearchExecute(); });
    // Puts StopAll on the form's stop-and-join list, so threads end before the trees they read are
    // freed.
    fForm.AddWorker(QStringLiteral("search threads"), [this] { StopAll(); });
}

QString TSearch::LocaleCode() const
{
    if (TXlate *translator = fForm.AboutBox().Translator())
        return translator->Locale();
    return QString();
}

// ---- The box ------------------------------------------------------------------------------------

void TSearch::TerminateRunning()
{
    // Terminate only asks the thread to stop. It stays in fThreads until Reap or StopAll joins it,
    // and clearing searchThread makes SearchComplete ignore its late completion.
    if (searchThread && !searchThread->Terminated())
        searchThread->Terminate();
    searchThread = nullptr;
}

void TSearch::bsSearchChange(QObject *)
{
    TerminateRunning();
    // A burst of typing starts one search, one second after its first change.
    QTimer *delay = fForm.Timers().tSearchDelay;
    // An active timer is not restarted, so the delay counts from the first change of a burst, not
    // the last.
    if (!delay->isActive())
        delay->start();
}

void TSearch::tSearchDelayTimer()
{
    // Stopped here so each burst starts exactly one search, whatever the timer's single-shot
    // setting.
    fForm.Timers().tSearchDelay->stop();
    StartSearch();
}

void TSearch::bsSearchSearch(QObject *)
{
    // An explicit search drops the pending delayed start, so the same text is not searched twice.
    fForm.Timers().tSearchDelay->stop();
    StartSearch();
}

void TSearch::aSearchExecute()
{
    if (TQuilSearch *box = bsSearch())
        box->myEdit->setFocus();
}

void TSearch::bsSearchEnableSearch(bool on)
{
    // Acts only when the search is switched off while results exist. Bumping resultsGeneration
    // tells readers the results changed, and the refresh includes the feature-set pane.
    if (on || !fForm.Library().Search.searchResults)
        return;
    fForm.Library().Search.searchResults.reset();
    ++fForm.Library().Search.resultsGeneration;
    fForm.Messages().PostRefreshAll(riMovies | riPictures | riSequences | riPresentations | riFeatureSet, 2);
}

void TSearch::bsSearchXButton(QObject *)
{
    fForm.resetTitleCaption(TfPlendo::tmDefault, QString());
}

void TSearch::bsSearchPartialSearch(const QString &needle, QStringList &result, int count)
{
    TUserData *data = fForm.UserData();
    // count caps the new keywords: with count 3, at most three are added, and keywords already in
    // result are skipped without counting.
    if (!data || count <= 0)
        return;
    const QRegularExpression pattern = MakeSearchPattern(needle);
    int added = 0;
    for (const QString &keyword : data->SearchCompleteList()) {
        if (added >= count)
            break;
        if (!SearchMatches(pattern, keyword) || result.contains(keyword))
            continue;
        result << keyword;
        ++added;
    }
}

// ---- Threads ------------------------------------------------------------------------------------

std::shared_ptr<TSearchSnapshot> TSearch::Snapshot()
{
    TUserData *data = fForm.UserData();
    std::vector<TXMLElementHolder *> roots;
    // The main document and the albums; without loaded data the snapshot is built over no roots.
    if (data)
        roots = {data->mainXML.get(), data->AlbumsXML};
    const QString locale = LocaleCode();
    TSnapshotKey key = TSnapshotKey::Of(roots, locale, fGeneration);
    // The cached snapshot is reused while the key matches; ForgetElement and TreesChanged bump
    // fGeneration so the next call rebuilds it.
    if (!fSnapshot || !(key == fSnapshotKey)) {
        fSnapshot = TSearchSnapshot::Build(roots, locale, [](const TXMLElement *e) {
            WriteLog(QStringLiteral("Search: the SEARCH text of %1 was cut short (it refers to itself)")
                         .arg(e->AsBriefString()));
        });
        fSnapshotKey = std::move(key);
    }
    return fSnapshot;
}

void TSearch::StartSearch()
{
    // After StopAll, no search ever starts again.
    if (fStopped)
        return;
    // The cancelled thread stops being current first, so Reap may join it if it has already ended.
    TerminateRunning();
    Reap();
    TQuilSearch *box = bsSearch();
    auto thread = std::make_unique<TSearchThread>(box ? box->SearchText() : QString(), Snapshot());
    thread->OnComplete = [this](TSearchThread &t) { SearchComplete(t); };
    // Copied now; changing OnSearchFound later affects only threads started after that.
    thread->OnFound = OnSearchFound;
    searchThread = thread.get();
    fThreads.push_back(std::move(thread));
    // Started only after it is registered as current and owned, so its completion passes the check
    // in SearchComplete.
    searchThread->Start();
}

void TSearch::Reap(const TSearchThread *reported)
{
    for (auto it = fThreads.begin(); it != fThreads.end();) {
        // The running search is never joined here. A reported thread is joined even before
        // Finished turns true, because it ends once its completion returns.
        if (it->get() != searchThread && ((*it)->Finished() || it->get() == reported)) {
            (*it)->WaitFor();
            it = fThreads.erase(it);
        } else {
            ++it;
        }
    }
}

void TSearch::StopAll()
{
    fStopped = true;
    fForm.Timers().tSearchDelay->stop();
    TerminateRunning();
    // All threads are told to stop before any wait, so their shutdowns overlap instead of running
    // one by one.
    for (auto &t : fThreads)
        t->Terminate();
    // Each wait keeps running the calls the threads queue for this thread.
    for (auto &t : fThreads)
        t->WaitFor();
    fThreads.clear();
}

void TSearch::FreeResults()
{
    fForm.Library().Search.searchResults.reset();
    ++fForm.Library().Search.resultsGeneration;
    // Threads still running keep their own shared copy of the snapshot.
    fSnapshot.reset();
}

void TSearch::SearchComplete(TSearchThread &thread)
{
    // Completions from replaced or terminated threads are dropped, so a stale search never
    // overwrites newer results.
    if (&thread != searchThread || thread.Terminated())
        return;
    TSearchState &state = fForm.Library().Search;
    std::unique_ptr<TXMLElement> results;
    // An empty search text leaves results null, which UpdateSearchFoundCaption treats as no search
    // and answers with the default caption.
    if (!thread.searchText.isEmpty()) {
        results = std::make_unique<TXMLElement>(QStringLiteral("RESULTS"));
        for (const int i : thread.Results())
            if (TXMLElement *e = thread.snapshot->Element(i))
                results->AddForeignElement(e);
    }
    state.searchResults = std::move(results);
    ++state.resultsGeneration;
    searchThread = nullptr;
    ++Completions;
    UpdateSearchFoundCaption();
    if (ResetTitleFontSize)
        ResetTitleFontSize();
    // Unlike switching the search off, a completion does not refresh the feature-set pane.
    if (!StartingUp)
        fForm.Messages().PostRefreshAll(riMovies | riPictures | riSequences | riPresentations, 2);
    // The thread ends once this call returns; join it from the event loop (found by address
    // only: it may have been joined meanwhile).
    const TSearchThread *reported = &thread;
    // The zero-delay timer runs on the event loop with the form as context. Reap only compares the
    // address and never dereferences it.
    QTimer::singleShot(0, &fForm, [this, reported] { Reap(reported); });
}

// ---- Summary ------------------------------------------------------------------------------------

void TSearch::getSearchSummary(TXMLElement *results, QString &summary, QString &comment)
{
    TUserData *data = fForm.UserData();
    TSearchSummaryInput in;
    in.results = results;
    if (data) {
        in.presentations = SearchedPresentations();
        in.features = data->FeaturesXML;
        in.placeholders = {data->nilMovieXML, data->nilSequenceXML};
    }
    const QString configured = fForm.rcMain().GetString(QStringLiteral("SupportEmail"));
    // A configured support address overrides the built-in one.
    in.supportAddress = configured.isEmpty() ? kSupportAddress : configured;
    in.translate = [this](const QString &text) { return fForm.AboutBox().Xlate(text); };
    const TSearchSummary s = SummariseSearch(in);
    summary = s.summary;
    comment = s.comment;
}

TXMLElement *TSearch::SearchedPresentations() const
{
    TUserData *data = fForm.UserData();
    if (!data)
        return nullptr;
    // Limited to the current feature set only when the option is on and the feature-set pane is
    // hidden. Otherwise, or when PresentationsXML is null, every presentation counts.
    const bool withinFeature = fForm.odMain().GetBooleanValue(QStringLiteral("SearchWithinFeature")) &&
                               !fForm.Frame().bpFeatureSet->isVisible();
    return withinFeature && data->PresentationsXML ? data->PresentationsXML : data->AllPresentationsXML;
}

void TSearch::UpdateSearchFoundCaption()
{
    TSearchState &state = fForm.Library().Search;
    // Without results, the summary and comment are cleared and the default caption returns.
    if (!state.searchResults) {
        state.searchSummary.clear();
        state.searchSummaryComment.clear();
        fForm.resetTitleCaption(TfPlendo::tmDefault, QString());
        return;
    }
    if (IUsageCounter *counter = fForm.bcsMain()) {
        counter->TrackString(SearchFoundUsage(state.searchResults->ElementCount(), searchThread ? &searchThread->searchText : nullptr), false);
    }
    getSearchSummary(state.searchResults.get(), state.searchSummary, state.searchSummaryComment);
    fForm.resetTitleCaption(TfPlendo::tmInstruction, state.searchSummary);
    // A shown feature-set pane ends its docking once a result is shown.
    if (fForm.Frame().bpFeatureSet->isVisible())
        fForm.FeatureSets().bpFeatureSetEndDock();
}

int TSearch::prepareSearch(TXMLElementHolder *root, QStringList &list, int at, int ms)
{
    const QString locale = LocaleCode();
    // Each item's keywords come from its SEARCH folder entry, realized for the current locale and
    // passed through the translator's string processor when one exists. at and ms are handed on
    // unchanged.
    return PrepareSearchKeywords(root, list, [this, locale](const TXMLElement *item) {
        TXlate *translator = fForm.AboutBox().Translator();
        return fForm.Folders().Realize(QStringLiteral("SEARCH"), item, locale,
                                       translator ? translator->StringProcessor() : TStringFunction());
    }, at, ms);
}

void TSearch::PrepareKeywordsLater()
{
    // The keywords of a large catalogue take a while: they are made in short turns of the event
    // loop once the window shows; the completion asks for what is left at once.
    if (!fKeywordTurn) {
        // Made once and reused: a zero-interval single shot that re-arms itself while
        // PrepareSearchStep reports work left. Each turn gets a 12 ms budget, and the timer is its
        // own context, so it dies with TSearch.
        fKeywordTurn = std::make_unique<QTimer>();
        fKeywordTurn->setSingleShot(true);
        fKeywordTurn->setInterval(0);
        QObject::connect(fKeywordTurn.get(), &QTimer::timeout, fKeywordTurn.get(), [this] {
            constexpr int kKeywordTurnMs = 12;
            TUserData *data = fForm.UserData();
            if (data && !data->PrepareSearchStep(kKeywordTurnMs))
                fKeywordTurn->start();
        });
    }
    fKeywordTurn->start();
}

void TSearch::ForgetElement(const TXMLElementHolder *subtree)
{
    // The cached snapshot and every running thread's; a later search makes a new snapshot.
    if (fSnapshot && fSnapshot->Forget(subtree) > 0)
        ++fGeneration;
    for (auto &t : fThreads)
        if (t->snapshot != fSnapshot)
            t->snapshot->Forget(subtree);
}
