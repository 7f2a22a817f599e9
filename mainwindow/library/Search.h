#pragma once
// The search of the main window: the search box's handlers, the delayed start, the search threads
// and the taking over of their results, the keyword list of the box's completion and the summary
// of a result with its caption.
//
// Threads: every search thread is owned here until it is joined. A thread that is told to stop
// (a new keystroke) is forgotten as the current search but stays in the list until it has ended;
// finished threads are joined when the next search starts and after a completion; the form's
// stop-and-join list joins the rest before the trees go. Everything else runs on the GUI thread.
#include <functional>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "SearchCore.h"

class QObject;
class QTimer;
class TfPlendo;
class TQuilSearch;
class TXMLElement;
class TXMLElementHolder;

class TSearch {
public:
    explicit TSearch(TfPlendo &form);
    ~TSearch();
    TSearch(const TSearch &) = delete;
    TSearch &operator=(const TSearch &) = delete;

    // Makes the box's handlers, the delay timer's and aSearch's; registers the stop-and-join.
    void Bind();
    // The main window's look of the box: its colours, shape, fonts and both button strips.
    static void ShapeSearchBox(TQuilSearch &box);
    TQuilSearch *bsSearch() const;

    // ---- The box ----
    void bsSearchChange(QObject *sender);
    void tSearchDelayTimer();
    void bsSearchSearch(QObject *sender);
    void aSearchExecute();
    void bsSearchEnableSearch(bool on);
    void bsSearchXButton(QObject *sender);
    void bsSearchPartialSearch(const QString &needle, QStringList &result, int count);

    // ---- Results ----
    void SearchComplete(TSearchThread &thread);
    void UpdateSearchFoundCaption();
    void getSearchSummary(TXMLElement *results, QString &summary, QString &comment);
    // The presentation list a search counts: the shown feature set's when the search stays within
    // it, else every template. The presentations page lists the hits of this same list.
    TXMLElement *SearchedPresentations() const;
    // The keywords of a catalogue document or of the albums element, in steps (PrepareSearchKeywords).
    int prepareSearch(TXMLElementHolder *root, QStringList &list, int at = 0, int ms = -1);
    // Makes the loaded data's search keywords in short turns of the event loop (after the window
    // shows).
    void PrepareKeywordsLater();

    // Before subtree is freed: no result, running or taken over, keeps an element of it.
    void ForgetElement(const TXMLElementHolder *subtree);
    // The trees changed in a way the snapshot key cannot see (a reload).
    void TreesChanged() { ++fGeneration; }
    // Stops and joins every search thread (the form's stop-and-join list).
    void StopAll();
    // Before the trees go: the results and the snapshot let go of their elements.
    void FreeResults();

    // The running search (null when none); owned by the thread list.
    TSearchThread *searchThread = nullptr;
    // Threads not joined yet (the running one among them).
    int ThreadCount() const { return int(fThreads.size()); }
    // Completions taken over so far.
    int Completions = 0;

    // Handed to every search thread started from now (TSearchThread::OnFound).
    std::function<void(TSearchThread &)> OnSearchFound;

    // Steps of the window frame (default: their seams).
    std::function<void()> ResetTitleFontSize;

private:
    TfPlendo &fForm;
    std::vector<std::unique_ptr<TSearchThread>> fThreads;
    std::shared_ptr<TSearchSnapshot> fSnapshot;
    TSnapshotKey fSnapshotKey;
    quint64 fGeneration = 0;
    bool fStopped = false;
    std::unique_ptr<QTimer> fKeywordTurn;

    void StartSearch();
    void TerminateRunning();
    // Joins the threads that have ended, and one that has reported (it is about to end).
    void Reap(const TSearchThread *reported = nullptr);
    std::shared_ptr<TSearchSnapshot> Snapshot();
    QString LocaleCode() const;
};
