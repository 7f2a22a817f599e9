#include "AttributePass.h"

#include <algorithm>

#include "AsciiCase.h"
#include "CommonStrings.h"
#include "UserData.h"
#include "XML.h"

namespace {

bool EndsWithText(const QChar *s, qsizetype size, const QString &tag)
{
    return size >= tag.size() && AsciiEqualText(QStringView(s + size - tag.size(), tag.size()), tag);
}

} // namespace

unsigned MayHoldTags(const TXMLElement *element, const std::vector<QString> &tags)
{
    unsigned holds = 0;
    const auto check = [&](const QChar *s, qsizetype size) {
        for (std::size_t t = 0; t < tags.size(); ++t)
            if (EndsWithText(s, size, tags[t]))
                holds |= 1u << t;
    };
    for (const QString &entry : element->Attributes()) {
        // Entries are "name=value": names are short, a plain walk finds the "=".
        const QChar *s = entry.constData();
        qsizetype n = 0;
        while (n < entry.size() && s[n] != u'=')
            ++n;
        check(s, n);
    }
    for (const TXMLElement *child : element->Elements())
        check(child->Name().constData(), child->Name().size());
    return holds;
}

std::vector<std::uint64_t> TAttributePass::Stamps() const
{
    std::vector<std::uint64_t> stamps;
    for (const TXMLElement *list : {fData.userNotesXML, fData.MoviesXML, fData.PredefinedImagesXML})
        stamps.push_back(list ? list->ChildStamp() : 0);
    return stamps;
}

void TAttributePass::Begin()
{
    // Stamps are never given to two holders: a section replaced by another shows as changed.
    // Lists since freed stay behind until something changes; a bound keeps them few.
    std::vector<std::uint64_t> stamps = Stamps();
    if (stamps != fStamps || fLists.size() > 4096) {
        fLists.clear();
        fStamps = std::move(stamps);
    }
    fList = nullptr;
    fListSources = nullptr;
    fItem = nullptr;
    fTags.clear();
    fOwners.clear();
    fEmpty = fData.xlate ? fData.xlate(QString()) : QString();
    fEmptyPlain = !fEmpty.contains(u'%');
}

TAttributePass::TSources TAttributePass::Resolve(const TXMLElement *item) const
{
    return {TUserData::XMLFromParallel(fData.userNotesXML, item, false, 0), fData.IndirectXMLFromXML(item)};
}

TAttributePass::TSources TAttributePass::SourcesOf(const TXMLElement *item)
{
    // The look-ups go by tag and "Name" in the overlay and a catalogue section: a change of either
    // in the item changes its list's stamp. An item found by FILENAME is looked up each time, and
    // so is one not asked in its list's order.
    const TXMLElementHolder *list = item->Owner();
    if (!list)
        return Resolve(item);
    if (list != fList) {
        fList = list;
        fNext = 0;
        TListSources &known = fLists[list];
        const std::uint64_t stamp = list->ChildStamp();
        if (known.stamp != stamp || known.items.size() != std::size_t(list->ElementCount())) {
            known.stamp = stamp;
            known.items.assign(std::size_t(list->ElementCount()), TSources{});
            known.known.assign(std::size_t(list->ElementCount()), false);
        }
        fListSources = &known;
    }
    const int at = fNext;
    if (at >= list->ElementCount() || list->Element(at) != item)
        return Resolve(item);
    fNext = at + 1;
    if (fListSources->known[std::size_t(at)])
        return fListSources->items[std::size_t(at)];
    const TSources sources = Resolve(item);
    if (!item->GetAttribute(kName).isEmpty()) {
        fListSources->items[std::size_t(at)] = sources;
        fListSources->known[std::size_t(at)] = true;
    }
    return sources;
}

int TAttributePass::TagBit(const QString &tag)
{
    for (std::size_t t = 0; t < fTags.size(); ++t)
        if (fTags[t] == tag)
            return int(t);
    if (fTags.size() >= 32)
        return -1;
    fTags.push_back(tag);
    // The item in hand is looked over again for the new tag.
    if (fItem) {
        fOverlayHolds = fSources.overlay ? MayHoldTags(fSources.overlay, fTags) : 0;
        fSourceHolds = MayHoldTags(fSources.catalogue ? fSources.catalogue : fItem, fTags);
    }
    return int(fTags.size() - 1);
}

bool TAttributePass::OwnersHold(const TXMLElement *owner, const QString &tag)
{
    for (const TOwnerAnswer &a : fOwners)
        if (a.owner == owner && a.tag == tag)
            return a.holds;
    bool holds = false;
    const std::vector<QString> one{tag};
    for (const TXMLElement *e = owner; e && !holds; e = e->Owner() ? e->Owner()->AsElement() : nullptr)
        holds = MayHoldTags(e, one) != 0;
    fOwners.push_back({owner, tag, holds});
    return holds;
}

QString TAttributePass::Attribute(const TXMLElement *xml, const QString &tag)
{
    if (!xml)
        return {};
    if (xml != fItem) {
        fItem = xml;
        fSources = SourcesOf(xml);
        fOverlayHolds = fSources.overlay && !fTags.empty() ? MayHoldTags(fSources.overlay, fTags) : 0;
        fSourceHolds = fTags.empty() ? 0 : MayHoldTags(fSources.catalogue ? fSources.catalogue : xml, fTags);
    }
    const int bit = TagBit(tag);
    // The overlay answers when it holds the tag; then the catalogue's element, else the item.
    const TXMLElement *source = fSources.catalogue ? fSources.catalogue : xml;
    const TXMLElement *owner = source->Owner() ? source->Owner()->AsElement() : nullptr;
    if (bit < 0 || !fEmptyPlain || ((fOverlayHolds | fSourceHolds) >> bit & 1u) || (owner && OwnersHold(owner, tag)))
        return fData.IndirectAttributeFrom(xml, fSources.overlay, fSources.catalogue, tag);
    return fEmpty;
}
