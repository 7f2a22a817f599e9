#pragma once
// The search's parts that need no widgets: the pattern, the keyword texts of the searched
// elements, the snapshot the search thread reads, the thread itself and the summary of a result.
//
// The search thread never touches the catalogue or the album trees: the GUI thread expands every
// searched element's SEARCH text into a snapshot first (cached while the trees and the locale stay
// the same), and the thread matches those texts and answers positions in the snapshot. The
// snapshot's element list is read and cleared only on the GUI thread (ForgetElement clears the
// entries of an element about to be freed), so a hit whose element went meanwhile is dropped when
// the results are taken over.
#include <functional>
#include <memory>
#include <vector>

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "foundation/Threads.h"

class TXMLElement;
class TXMLElementHolder;

// The sections searched under each root, and how deep their items lie.
struct TSearchTag {
    const char *searchTag;
    int searchDepth;
};
extern const TSearchTag kSearchRoots[4];

// The typed text as a pattern: literal except "*" (any run) and "?" (any one character), case
// ignored, "." matching line ends too. An empty text gives ".*".
QRegularExpression MakeSearchPattern(const QString &text);
// Whether pattern matches text somewhere with a non-empty match (empty matches do not count).
bool SearchMatches(const QRegularExpression &pattern, const QString &text);

// The usage string a search's results are counted under: "Search found " + their number, and,
// when the searched text is known, " [#" + its hash + "]": what the user typed is counted by its
// hash, as a user picture's name is, and never reaches the statistics as text.
QString SearchFoundUsage(qsizetype found, const QString *searchText);

// Limits of the SEARCH expansion: inserted values are expanded again, at most this deep, and the
// text stops growing at this length (a value that refers back to itself would never end).
inline constexpr int kMaxSearchNesting = 16;
inline constexpr int kMaxSearchTextLength = 64 * 1024;

// The element's SEARCH text (inherited look-up) with "%name%" replaced by the element's inherited
// attribute, "%LOCALE%" by locale and "%\name%" by "\" + value when not empty; inserted text is
// expanded again; carriage returns become blanks. limited is set when a limit cut it short.
QString ExpandSearchText(const TXMLElement *element, const QString &locale, bool *limited = nullptr);

// The searched elements of the roots (a catalogue document and the albums element), in search
// order, each with its expanded text. Made on the GUI thread.
class TSearchSnapshot {
public:
    // onLimit is called once, with the first element whose text hit a limit.
    static std::shared_ptr<TSearchSnapshot> Build(const std::vector<TXMLElementHolder *> &roots, const QString &locale,
                                                  const std::function<void(const TXMLElement *)> &onLimit = {});

    // Read by the search thread; never changed after Build.
    std::shared_ptr<const std::vector<QString>> Texts() const { return fTexts; }
    // GUI thread only: the element of entry i; null once forgotten.
    TXMLElement *Element(int i) const { return fElements[size_t(i)]; }
    int Count() const { return int(fElements.size()); }
    // GUI thread only: clears every entry that lies in subtree; returns how many.
    int Forget(const TXMLElementHolder *subtree);

private:
    std::vector<TXMLElement *> fElements;
    std::shared_ptr<const std::vector<QString>> fTexts;
};

// Whether the snapshot still answers for the trees: the locale, a counter the owner raises on
// every free or reload, and each searched section's identity and child count (appended pictures).
struct TSnapshotKey {
    QString locale;
    quint64 generation = 0;
    std::vector<std::pair<const void *, int>> sections;
    bool operator==(const TSnapshotKey &) const = default;
    static TSnapshotKey Of(const std::vector<TXMLElementHolder *> &roots, const QString &locale, quint64 generation);
};

// One search over a snapshot's texts. Start it after setting OnComplete; the owner joins it
// (WaitFor) before the owner goes. Unless terminated, OnComplete runs on the GUI thread through
// the sync-call queue once every text was tested.
class TSearchThread : public threads::TThread {
public:
    TSearchThread(const QString &searchText, std::shared_ptr<TSearchSnapshot> snapshot);
    ~TSearchThread() override;

    const QString searchText;
    // GUI thread only (the thread never reads it).
    const std::shared_ptr<TSearchSnapshot> snapshot;
    std::function<void(TSearchThread &)> OnComplete;
    // Runs on the search thread once the hits are found, before they are reported (tests hold a
    // search there to have it still running).
    std::function<void(TSearchThread &)> OnFound;
    // The positions of the hits in the snapshot; complete when OnComplete runs.
    const std::vector<int> &Results() const { return fResults; }

protected:
    void Execute() override;

private:
    std::shared_ptr<const std::vector<QString>> fTexts;
    std::vector<int> fResults;
};

// The summary of a search (see getSearchSummary).
struct TSearchSummaryInput {
    const TXMLElementHolder *results = nullptr;
    // The presentation list the summary counts in.
    const TXMLElementHolder *presentations = nullptr;
    // The FEATURES section (gets FOUND per FEATURE); may be null.
    TXMLElement *features = nullptr;
    // Elements that only stand in for "nothing" (the placeholder items).
    std::vector<const TXMLElement *> placeholders;
    QString supportAddress;
    std::function<QString(const QString &)> translate;
};
struct TSearchSummary {
    int animations = 0, pictures = 0, presentations = 0;
    QString summary, comment;
};
TSearchSummary SummariseSearch(const TSearchSummaryInput &in);

// The keywords of a root's searched sections: each item's SEARCH (realized), carriage returns
// made blanks, split at ";", trimmed, empty pieces dropped. In steps: from the at-th item of the
// sections (counted across them), items until ms have passed (ms < 0: all, each step makes at
// least one); returns where the next step goes on, or -1 once the last item is done. Positions
// are counted anew at each step, so a step never holds an element the tree may have freed.
int PrepareSearchKeywords(TXMLElementHolder *root, QStringList &list,
                          const std::function<QString(const TXMLElement *)> &realizeSearch, int at = 0, int ms = -1);
