#include "NameIndex.h"

#include <climits>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <QHash>

#include "AsciiCase.h"
#include "XML.h"

namespace {

const QString kName = QStringLiteral("Name");
// Below this many children a scan is cheaper than keeping an index.
constexpr int kIndexFrom = 24;
// Indexes kept per thread; past this the oldest lists are rarely looked in again, all are dropped.
constexpr size_t kKeptIndexes = 64;

// One list's children: the first position of each tag and name.
struct TListIndex {
    std::uint64_t stamp = 0;
    bool exactBuilt = false;
    bool foldedBuilt = false;
    QHash<QString, int> exact;  // upper-case tag, "\n", "Name" attribute
    QHash<QString, int> folded; // upper-case tag, "\n", case-folded "Name" attribute
    // Children whose GetAttributeEx("Name") may answer otherwise than their attribute (none, or a
    // "Name" child element): compared as they stand at each look-up.
    std::vector<int> irregular;
};

QString Key(QStringView tag, QStringView name)
{
    QString key = AsciiUpperText(tag);
    key += u'\n';
    key += name;
    return key;
}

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
    const QString key = Key(child->Name(), child->GetAttribute(kName));
    if (!index.exact.contains(key))
        index.exact.insert(key, position);
}

void AddFolded(TListIndex &index, const TXMLElement *child, int position)
{
    if (!Regular(child)) {
        index.irregular.push_back(position);
        return;
    }
    const QString key = Key(child->Name(), child->GetAttribute(kName).toCaseFolded());
    if (!index.folded.contains(key))
        index.folded.insert(key, position);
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
        index.exact.reserve(list->ElementCount());
        for (int i = 0; i < list->ElementCount(); ++i)
            AddExact(index, list->GetElement(i), i);
        index.exactBuilt = true;
    }
    const auto hit = index.exact.constFind(Key(tag, name));
    return hit == index.exact.cend() ? nullptr : list->GetElement(*hit);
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
        index.folded.reserve(list->ElementCount());
        for (int i = 0; i < list->ElementCount(); ++i)
            AddFolded(index, list->GetElement(i), i);
        index.foldedBuilt = true;
    }
    const auto hit = index.folded.constFind(Key(tag, name.toCaseFolded()));
    int best = hit == index.folded.cend() ? INT_MAX : *hit;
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
        const int position = list->ElementCount() - 1;
        if (index->exactBuilt)
            AddExact(*index, created, position);
        if (index->foldedBuilt)
            AddFolded(*index, created, position);
        index->stamp = list->ChildStamp();
    }
    return created;
}
