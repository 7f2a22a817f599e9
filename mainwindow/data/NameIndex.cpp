#include "NameIndex.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <QHash>

#include "AsciiCase.h"
#include "CommonStrings.h"
#include "XML.h"

namespace {

// Below this many children a scan is cheaper than keeping an index.
constexpr int kIndexFrom = 24;
// Indexes kept per thread; past this the oldest lists are rarely looked in again, all are dropped.
constexpr size_t kKeptIndexes = 64;

// The first position of each name among the children of one tag.
struct TTagNames {
    QString tag;
    QHash<QString, int> names;
};

// The children of one tag (ASCII case ignored); a list rarely holds more than two tags.
QHash<QString, int> &NamesOf(std::vector<TTagNames> &tags, QStringView tag)
{
    for (TTagNames &t : tags)
        if (AsciiEqualText(t.tag, tag))
            return t.names;
    tags.push_back({tag.toString(), {}});
    return tags.back().names;
}

const QHash<QString, int> *FindNamesOf(const std::vector<TTagNames> &tags, QStringView tag)
{
    for (const TTagNames &t : tags)
        if (AsciiEqualText(t.tag, tag))
            return &t.names;
    return nullptr;
}

// One list's children: the first position of each tag and name.
struct TListIndex {
    std::uint64_t stamp = 0;
    bool exactBuilt = false;
    bool foldedBuilt = false;
    std::vector<TTagNames> exact;  // by "Name" attribute
    std::vector<TTagNames> folded; // by case-folded "Name" attribute
    // Children whose GetAttributeEx("Name") may answer otherwise than their attribute (none, or a
    // "Name" child element): compared as they stand at each look-up.
    std::vector<int> irregular;
};

bool Regular(const TXMLElement *child)
{
    if (!child->hasAttribute(kName) || child->GetAttribute(kName).isEmpty())
        return false;
    for (const TXMLElement *c : child->Elements())
        if (AsciiEqualText(c->Name(), kName))
            return false;
    return true;
}

void AddExact(TListIndex &index, const TXMLElement *child, int position)
{
    NamesOf(index.exact, child->Name()).insert(child->GetAttribute(kName), position);
}

void AddFolded(TListIndex &index, const TXMLElement *child, int position)
{
    if (Regular(child))
        NamesOf(index.folded, child->Name()).insert(child->GetAttribute(kName).toCaseFolded(), position);
    else
        index.irregular.push_back(position);
}

// The position of name among the children of tag; INT_MAX for none.
int Position(const std::vector<TTagNames> &tags, QStringView tag, const QString &name)
{
    const QHash<QString, int> *names = FindNamesOf(tags, tag);
    return names ? names->value(name, INT_MAX) : INT_MAX;
}

std::unordered_map<const TXMLElementHolder *, TListIndex> &Indexes()
{
    thread_local std::unordered_map<const TXMLElementHolder *, TListIndex> indexes;
    return indexes;
}

// The list's index, emptied when the list changed since it was built.
TListIndex &IndexOf(const TXMLElementHolder *list)
{
    auto &indexes = Indexes();
    const std::uint64_t stamp = list->ChildStamp();
    auto it = indexes.find(list);
    if (it == indexes.end()) {
        if (indexes.size() >= kKeptIndexes)
            indexes.clear();
        it = indexes.emplace(list, TListIndex{}).first;
    }
    if (it->second.stamp != stamp) {
        it->second = TListIndex{};
        it->second.stamp = stamp;
    }
    return it->second;
}

bool MatchesIgnoringCase(const TXMLElement *child, QStringView tag, const QString &name)
{
    return AsciiEqualText(child->Name(), tag) && QString::compare(child->GetAttributeEx(kName), name, Qt::CaseInsensitive) == 0;
}

} // namespace

TXMLElement *NameIndex::Find(const TXMLElementHolder *list, QStringView tag, const QString &name)
{
    if (!list)
        return nullptr;
    if (list->ElementCount() < kIndexFrom) {
        for (TXMLElement *child : list->Elements())
            if (AsciiEqualText(child->Name(), tag) && child->GetAttribute(kName) == name)
                return child;
        return nullptr;
    }
    TListIndex &index = IndexOf(list);
    if (!index.exactBuilt) {
        for (int i = list->ElementCount() - 1; i >= 0; --i)
            AddExact(index, list->GetElement(i), i);
        index.exactBuilt = true;
    }
    const int position = Position(index.exact, tag, name);
    return position == INT_MAX ? nullptr : list->GetElement(position);
}

TXMLElement *NameIndex::FindIgnoringCase(const TXMLElementHolder *list, QStringView tag, const QString &name)
{
    if (!list)
        return nullptr;
    if (list->ElementCount() < kIndexFrom) {
        for (TXMLElement *child : list->Elements())
            if (MatchesIgnoringCase(child, tag, name))
                return child;
        return nullptr;
    }
    TListIndex &index = IndexOf(list);
    if (!index.foldedBuilt) {
        for (int i = list->ElementCount() - 1; i >= 0; --i)
            AddFolded(index, list->GetElement(i), i);
        std::reverse(index.irregular.begin(), index.irregular.end());
        index.foldedBuilt = true;
    }
    int best = Position(index.folded, tag, name.toCaseFolded());
    for (int position : index.irregular) {
        if (position >= best)
            break;
        if (MatchesIgnoringCase(list->GetElement(position), tag, name)) {
            best = position;
            break;
        }
    }
    return best == INT_MAX ? nullptr : list->GetElement(best);
}

TXMLElement *NameIndex::Append(TXMLElementHolder *list, const QString &tag, const QString &name)
{
    TListIndex *index = nullptr;
    if (list->ElementCount() >= kIndexFrom) {
        auto it = Indexes().find(list);
        if (it != Indexes().end() && it->second.stamp == list->ChildStamp())
            index = &it->second;
    }
    TXMLElement *created = list->NewElement(tag);
    created->SetAttribute(kName, name);
    if (index) {
        // Last in the list: an earlier child of the same name stays the answer.
        const int position = list->ElementCount() - 1;
        if (index->exactBuilt)
            NamesOf(index->exact, tag).insert(name, NamesOf(index->exact, tag).value(name, position));
        if (index->foldedBuilt) {
            if (Regular(created)) {
                QHash<QString, int> &names = NamesOf(index->folded, tag);
                names.insert(name.toCaseFolded(), names.value(name.toCaseFolded(), position));
            } else {
                index->irregular.push_back(position);
            }
        }
        index->stamp = list->ChildStamp();
    }
    return created;
}
