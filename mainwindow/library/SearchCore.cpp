/*
 * Turns the catalogue and album trees into searchable text and matches typed patterns against it.
 * SearchedElements walks each root's sections in kSearchRoots order down to the configured depth.
 * Expand resolves each element's SEARCH text, replacing %name% references through a
 * TInheritedLookup that keeps owners' answers. TSearchSnapshot::Build stores those texts by
 * position, and a TSearchThread matches them with MakeSearchPattern and SearchMatches.
 * TSnapshotKey records section identities and child counts so a caller can tell when a snapshot no
 * longer fits the trees, while SummariseSearch and PrepareSearchKeywords turn results and sections
 * into display text and keyword lists.
 */
#include "SearchCore.h"

#include <algorithm>
#include <unordered_map>

#include <QElapsedTimer>
#include <QHash>

#include "AsciiCase.h"
#include "ElementHandle.h"
#include "PlaybackRules.h"
#include "XML.h"

// A depth of 1 searches each section's direct children: SearchedElements calls Collect with depth
// - 1 = 0, which takes the child itself.
const TSearchTag kSearchRoots[4] = {{"MOVIES", 1}, {"IMAGES", 1}, {"PRESENTATIONS", 1}, {"ALBUM", 1}};

namespace {

const QString kSearch = QStringLiteral("SEARCH");

// The element a root stands for: a document's "PLENDO", an element itself.
TXMLElement *RootElement(TXMLElementHolder *root)
{
    if (!root)
        return nullptr;
    if (TXMLElement *e = root->AsElement())
        return e;
    return root->FirstElement(QStringLiteral("PLENDO"));
}

// Descends levelsBelow generations below item and appends the elements found there in document
// order; at 0 or less it appends item itself.
void Collect(TXMLElement *item, int levelsBelow, std::vector<TXMLElement *> &out)
{
    if (levelsBelow <= 0) {
        out.push_back(item);
        return;
    }
    for (TXMLElement *child : item->Elements())
        Collect(child, levelsBelow - 1, out);
}

// Every searched element of the roots, in search order.
std::vector<TXMLElement *> SearchedElements(const std::vector<TXMLElementHolder *> &roots)
{
    std::vector<TXMLElement *> out;
    for (TXMLElementHolder *root : roots) {
        TXMLElement *r = RootElement(root);
        if (!r)
            continue;
        // Within each root, sections come in kSearchRoots order and a missing one is skipped, so
        // snapshot positions run root by root, then section by section.
        for (const TSearchTag &row : kSearchRoots) {
            // Only the first section with each tag is searched.
            TXMLElement *section = r->FirstElement(QLatin1String(row.searchTag));
            if (!section)
                continue;
            for (TXMLElement *child : section->Elements())
                Collect(child, row.searchDepth - 1, out);
        }
    }
    return out;
}

// The inherited look-up (TXMLElement::GetAttributeEx) with the owners' answers kept: every item
// of a section asks its section for the same names, and a section's look-up scans all its
// children, which made a snapshot of n items cost n squared.
class TInheritedLookup {
public:
    // The element's own value wins. Only a missing one goes to the owner, whose full inherited
    // answer is cached per owner and name, empty answers included, so later items of the same
    // section need one hash look-up.
    QString Get(const TXMLElement *e, const QString &name)
    {
        QString v = Own(e, name);
        if (!v.isEmpty())
            return v;
        // An owner that is no element, such as a document, ends the look-up with an empty answer.
        const TXMLElement *owner = e->Owner() ? e->Owner()->AsElement() : nullptr;
        if (!owner)
            return QString();
        // The cache is keyed by element pointer, so a lookup only holds while the trees stay
        // unchanged; ExpandSearchText makes one per call and Build makes one per snapshot.
        QHash<QString, QString> &known = fOwners[owner];
        const auto it = known.constFind(name);
        if (it != known.constEnd())
            return *it;
        v = owner->GetAttributeEx(name);
        known.insert(name, v);
        return v;
    }

private:
    // One level of GetAttributeEx: a child element's value, the attribute, a locale-prefixed one.
    static QString Own(const TXMLElement *e, const QString &name) { return e->GetOwnAttributeEx(name); }

    std::unordered_map<const TXMLElement *, QHash<QString, QString>> fOwners;
};

// One expansion run: element and locale answer the references, lookup may be shared across runs,
// and limited records whether either limit cut the output.
struct TExpansion {
    const TXMLElement *element;
    QString locale;
    TInheritedLookup &lookup;
    bool limited = false;

    // Copies text to out and replaces each %name% with its value, expanded again. Example: "a %T%
    // b" with T = "x%U%" and U = "y" gives "a xy b", with U expanded at depth 1. A lone "%" and
    // the rest after it are copied as they are, while empty or unknown names vanish together with
    // their percent signs.
    void Expand(QStringView text, int depth, QString &out)
    {
        qsizetype pos = 0;
        while (pos < text.size()) {
            // Once out reaches the length limit, no further text or reference is processed.
            if (out.size() >= kMaxSearchTextLength) {
                limited = true;
                return;
            }
            const qsizetype open = text.indexOf(u'%', pos);
            const qsizetype close = open < 0 ? -1 : text.indexOf(u'%', open + 1);
            // close < 0 covers both a text with no "%" at all and an opening "%" with no partner.
            if (close < 0) {
                Append(out, text.mid(pos));
                return;
            }
            Append(out, text.mid(pos, open - pos));
            QStringView name = text.mid(open + 1, close - open - 1);
            pos = close + 1;
            const bool prefixed = name.startsWith(u'\\');
            if (prefixed)
                name = name.mid(1);
            if (name.isEmpty())
                continue;
            // LOCALE is compared case-sensitively and always comes from the caller, never from the
            // tree.
            QString value = name == u"LOCALE" ? locale : lookup.Get(element, name.toString());
            if (value.isEmpty())
                continue;
            if (prefixed)
                Append(out, u"\\");
            // At the nesting limit the value itself is not written; limited is set and the scan
            // goes on after the reference.
            if (depth >= kMaxSearchNesting) {
                limited = true;
                continue;
            }
            // Nested references resolve against the searched element, not against the owner where
            // the value was found.
            Expand(value, depth + 1, out);
        }
    }

    // Appends as much of piece as fits. Example: with out at 65530 characters, a 10-character
    // piece is cut to 6 and limited is set. The max with 0 keeps left() from getting a negative
    // length.
    void Append(QString &out, QStringView piece)
    {
        const qsizetype room = kMaxSearchTextLength - out.size();
        if (piece.size() > room) {
            limited = true;
            piece = piece.left(std::max<qsizetype>(room, 0));
        }
        out.append(piece);
    }
};

} // namespace

// Literal runs are escaped as a whole at each wildcard and at the end. Example: "a*b?" becomes
// escape("a") + ".*" + escape("b") + ".". The pattern is unanchored, so it may match anywhere in a
// text.
QRegularExpression MakeSearchPattern(const QString &text)
{
    QString pattern;
    if (text.isEmpty()) {
        pattern = QStringLiteral(".*");
    } else {
        QString literal;
        const auto flush = [&] {
            pattern += QRegularExpression::escape(literal);
            literal.clear();
        };
        for (const QChar c : text) {
            if (c == u'*') {
                flush();
                pattern += QStringLiteral(".*");
            } else if (c == u'?') {
                flush();
                pattern += u'.';
            } else {
                literal += c;
            }
        }
        flush();
    }
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::DotMatchesEverythingOption);
}

bool SearchMatches(const QRegularExpression &pattern, const QString &text)
{
    if (!pattern.isValid())
        return false;
    const QRegularExpressionMatch first = pattern.match(text);
    if (!first.hasMatch())
        return false;
    // The first match is the leftmost one; a non-empty one settles the answer. Example: ".*"
    // against an empty text only matches emptily, so the answer is false.
    if (first.capturedLength() > 0)
        return true;
    // An empty match does not count; a later non-empty one at another place may.
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext())
        if (it.next().capturedLength() > 0)
            return true;
    return false;
}

namespace {

QString Expand(const TXMLElement *element, const QString &locale, TInheritedLookup &lookup, bool *limited)
{
    // Reset first, so that an early return for a null element reports no limit.
    if (limited)
        *limited = false;
    if (!element)
        return QString();
    TExpansion expansion{element, locale, lookup};
    QString out;
    // The SEARCH text itself is inherited, so an item without one uses its section's.
    expansion.Expand(lookup.Get(element, kSearch), 0, out);
    // Replaced after expansion, so carriage returns brought in by values become blanks too.
    out.replace(u'\r', u' ');
    if (limited)
        *limited = expansion.limited;
    return out;
}

} // namespace

QString ExpandSearchText(const TXMLElement *element, const QString &locale, bool *limited)
{
    TInheritedLookup lookup;
    return Expand(element, locale, lookup, limited);
}

// Texts are pushed in the order of fElements, so index i names the same element in both. The
// thread's results are such indices. One lookup serves every element, and onLimit fires at most
// once.
std::shared_ptr<TSearchSnapshot> TSearchSnapshot::Build(const std::vector<TXMLElementHolder *> &roots,
                                                        const QString &locale,
                                                        const std::function<void(const TXMLElement *)> &onLimit)
{
    auto snapshot = std::make_shared<TSearchSnapshot>();
    snapshot->fElements = SearchedElements(roots);
    // Kept behind its own shared pointer, so a search thread holding Texts() keeps the strings
    // alive independently of the snapshot.
    auto texts = std::make_shared<std::vector<QString>>();
    texts->reserve(snapshot->fElements.size());
    bool reported = false;
    TInheritedLookup lookup;
    for (const TXMLElement *e : snapshot->fElements) {
        bool limited = false;
        texts->push_back(Expand(e, locale, lookup, &limited));
        if (limited && !reported) {
            reported = true;
            if (onLimit)
                onLimit(e);
        }
    }
    snapshot->fTexts = std::move(texts);
    return snapshot;
}

// Entries are nulled, not removed, so positions stay aligned with the texts and with results
// already found; entries that are already null are not counted again.
int TSearchSnapshot::Forget(const TXMLElementHolder *subtree)
{
    int n = 0;
    for (TXMLElement *&e : fElements)
        if (e && ElementInSubtree(e, subtree)) {
            e = nullptr;
            ++n;
        }
    return n;
}

// Each root adds one pair: its element and child count, or null and -1 when it has none. A root
// with an element then adds one pair per kSearchRoots row, where a missing section gives null and
// -1. Keys are equal only when locale, generation and every pair agree, so a child added to a
// section changes the key.
TSnapshotKey TSnapshotKey::Of(const std::vector<TXMLElementHolder *> &roots, const QString &locale,
                              quint64 generation)
{
    TSnapshotKey key{locale, generation, {}};
    for (TXMLElementHolder *root : roots) {
        TXMLElement *r = RootElement(root);
        key.sections.emplace_back(r, r ? r->ElementCount() : -1);
        if (!r)
            continue;
        for (const TSearchTag &row : kSearchRoots) {
            const TXMLElement *section = r->FirstElement(QLatin1String(row.searchTag));
            key.sections.emplace_back(section, section ? section->ElementCount() : -1);
        }
    }
    return key;
}

// fTexts reads the snapshot member, which is declared, and so initialised, before it; by then the
// parameter has been moved from. A null snapshot is not accepted here.
TSearchThread::TSearchThread(const QString &text, std::shared_ptr<TSearchSnapshot> snap)
    : TThread(QStringLiteral("Search")), searchText(text), snapshot(std::move(snap)), fTexts(snapshot->Texts())
{
}

// Waits for Execute to end before the members it reads are destroyed.
TSearchThread::~TSearchThread()
{
    TerminateAndWait();
}

// Results are ascending indices into the snapshot's texts. Termination is checked before each
// text, after OnFound, and again on the GUI thread before OnComplete.
void TSearchThread::Execute()
{
    // An empty text leaves no search active: nothing to match, only the completion to report.
    if (!searchText.isEmpty()) {
        const QRegularExpression pattern = MakeSearchPattern(searchText);
        const std::vector<QString> &texts = *fTexts;
        for (size_t i = 0; i < texts.size(); ++i) {
            if (Terminated())
                return;
            if (SearchMatches(pattern, texts[i]))
                fResults.push_back(int(i));
        }
    }
    if (OnFound)
        OnFound(*this);
    if (Terminated())
        return;
    threads::Synchronize([this] {
        if (OnComplete && !Terminated())
            OnComplete(*this);
    });
    fResults.clear();
}

// Placeholder results are skipped. Each MOVIE or Image result adds to its count and marks every
// presentation that has a child of the same tag and Name. A PRESENTATION result marks the last
// presentation with its Name. Each FEATURE then gets FOUND, the number of its children that name a
// marked presentation.
TSearchSummary SummariseSearch(const TSearchSummaryInput &in)
{
    TSearchSummary s;
    const auto tr = [&](const QString &text) { return in.translate ? in.translate(text) : text; };
    const QString kNameAttr = QStringLiteral("Name");
    std::vector<const TXMLElement *> presentations;
    if (in.presentations)
        for (const TXMLElement *p : in.presentations->Elements())
            presentations.push_back(p);
    // One flag per presentation, so a presentation reached by several results is counted once.
    std::vector<bool> marked(presentations.size(), false);
    const auto markHolding = [&](const TXMLElement *item) {
        const QString name = item->GetAttribute(kNameAttr);
        for (size_t k = 0; k < presentations.size(); ++k)
            for (const TXMLElement *child : presentations[k]->Elements())
                if (AsciiEqualText(child->Name(), item->Name()) && child->GetAttribute(kNameAttr) == name) {
                    marked[k] = true;
                    // Only the inner loop ends here, so every presentation is still checked for
                    // the item.
                    break;
                }
    };
    if (in.results) {
        for (const TXMLElement *r : in.results->Elements()) {
            if (std::find(in.placeholders.begin(), in.placeholders.end(), r) != in.placeholders.end())
                continue;
            if (AsciiEqualText(r->Name(), u"MOVIE")) {
                ++s.animations;
                markHolding(r);
            } else if (AsciiEqualText(r->Name(), u"Image")) {
                ++s.pictures;
                markHolding(r);
            } else if (AsciiEqualText(r->Name(), u"PRESENTATION")) {
                const QString name = r->GetAttribute(kNameAttr);
                for (size_t k = presentations.size(); k-- > 0;)
                    if (presentations[k]->GetAttribute(kNameAttr) == name) {
                        marked[k] = true;
                        break;
                    }
            }
        }
    }
    QStringList markedNames;
    for (size_t k = 0; k < presentations.size(); ++k)
        if (marked[k]) {
            ++s.presentations;
            markedNames << presentations[k]->GetAttribute(kNameAttr);
        }
    if (in.features)
        for (TXMLElement *feature : in.features->Elements()) {
            if (!AsciiEqualText(feature->Name(), u"FEATURE"))
                continue;
            int found = 0;
            for (const TXMLElement *p : feature->Elements())
                if (markedNames.contains(p->GetAttribute(kNameAttr)))
                    ++found;
            feature->SetAttribute(QStringLiteral("FOUND"), QString::number(found));
        }
    if (s.animations > 0 || s.pictures > 0 || s.presentations > 0) {
        s.summary = tr(QStringLiteral("Search found: %d animations, %d pictures, and %d presentation templates"));
        // One of a kind reads in the singular: the sentence's own words, as long as it was not
        // translated into others.
        const std::pair<QLatin1String, QLatin1String> nouns[] = {{QLatin1String(" animations"), QLatin1String(" animation")},
                                                                 {QLatin1String(" pictures"), QLatin1String(" picture")},
                                                                 {QLatin1String(" presentation templates"), QLatin1String(" presentation template")}};
        const int counts[] = {s.animations, s.pictures, s.presentations};
        // Numbers fill the %d slots in the order animations, pictures, presentations. A count of 1
        // turns the plural that follows it singular. Example: counts 1, 3 and 0 give "Search
        // found: 1 animation, 3 pictures, and 0 presentation templates".
        qsizetype at = 0;
        for (size_t k = 0; k < std::size(counts); ++k) {
            // A translation with fewer %d slots stops the filling early, and its remaining counts
            // are left out.
            at = s.summary.indexOf(QLatin1String("%d"), at);
            if (at < 0)
                break;
            const QString number = QString::number(counts[k]);
            s.summary.replace(at, 2, number);
            at += number.size();
            if (counts[k] == 1 && QStringView(s.summary).mid(at).startsWith(nouns[k].first))
                s.summary.replace(at, nouns[k].first.size(), nouns[k].second);
        }
        QStringList panels;
        if (s.animations > 0)
            panels << tr(QStringLiteral("Movies"));
        if (s.pictures > 0)
            panels << tr(QStringLiteral("Pictures"));
        if (s.presentations > 0)
            panels << tr(QStringLiteral("Animations"));
        // The panel names are joined with "/", for example "Movies/Pictures".
        s.comment = tr(QStringLiteral("Results found in the %s panel")).replace(QLatin1String("%s"), panels.join(u'/'));
    } else {
        s.summary = tr(QStringLiteral("Sorry, no results matched your search"));
        s.comment = tr(QStringLiteral("Were words spelled correctly? Can you try a different keyword/synonym?\r\n"
                                      "Think search should have been successful? Email us with details: ")) +
                    in.supportAddress;
    }
    return s;
}

// Positions count items across sections in kSearchRoots order, and whole sections before at are
// skipped by their counts. Example: with MOVIES holding 5 items and at = 7, MOVIES is skipped and
// IMAGES starts at k = 2. Time is checked after each item, so the position returned is that of the
// item after the last one done. A null root or a missing realizeSearch gives -1 at once.
int PrepareSearchKeywords(TXMLElementHolder *root, QStringList &list,
                          const std::function<QString(const TXMLElement *)> &realizeSearch, int at, int ms)
{
    TXMLElement *r = RootElement(root);
    if (!r || !realizeSearch)
        return -1;
    QElapsedTimer clock;
    clock.start();
    int position = 0;
    for (const TSearchTag &row : kSearchRoots) {
        TXMLElement *section = r->FirstElement(QLatin1String(row.searchTag));
        if (!section)
            continue;
        const int count = section->ElementCount();
        if (position + count <= at) {
            position += count;
            continue;
        }
        for (int k = std::max(0, at - position); k < count; ++k) {
            QString text = realizeSearch(section->Element(k)).trimmed();
            text.replace(u'\r', u' ');
            for (const QString &piece : text.split(u';')) {
                const QString keyword = piece.trimmed();
                if (!keyword.isEmpty())
                    list << keyword;
            }
            if (ms >= 0 && clock.elapsed() >= ms)
                return position + k + 1;
        }
        position += count;
    }
    return -1;
}

QString SearchFoundUsage(qsizetype found, const QString *searchText)
{
    QString text = QStringLiteral("Search found ") + QString::number(found);
    // Without searchText only the count is written, as in "Search found 3".
    if (searchText)
        text += QStringLiteral(" [#") + QString::number(DisplayNameHash(*searchText)) + u']';
    return text;
}
