#pragma once
// Many attribute look-ups through the notes overlay in a row (the count of changed items over
// every list after each pause and loop of a movie) while the trees stand still. Each answer
// equals TUserData::IndirectAttributeFromXMLdefault; what makes it cheaper:
// - where an item's answers come from (its overlay and catalogue elements) is kept from pass to
//   pass while the overlay, the catalogue's sections and the item's own list keep their
//   ChildStamp (nothing added, removed, moved or renamed), for the items of a list asked in order;
// - an element none of whose attribute names or child tags ends with the tag cannot answer for it
//   (nor for its locale-prefixed forms), so one walk over its entries settles it, for every tag
//   the pass was asked so far;
// - what the owners (the catalogue's sections, the overlay itself) hold is looked up once a pass.
// Only the rare item that holds the tag somewhere goes the full way.
// GUI thread (as the data).
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <QString>

class TUserData;
class TXMLElement;
class TXMLElementHolder;

// Which of tags (bit i for tags[i]) an attribute name or child tag of element ends with (ASCII case
// ignored): for the others, neither the tag nor a locale-prefixed form of it can be read from the
// element itself.
unsigned MayHoldTags(const TXMLElement *element, const std::vector<QString> &tags);

class TAttributePass {
public:
    explicit TAttributePass(TUserData &data) : fData(data) {}
    // Starts a pass: nothing may change the trees until the next one begins.
    void Begin();
    QString Attribute(const TXMLElement *xml, const QString &tag);

private:
    struct TSources {
        const TXMLElement *overlay = nullptr;
        const TXMLElement *catalogue = nullptr;
    };
    // The sources of a list's items by position (known: found while the list had that stamp).
    struct TListSources {
        std::uint64_t stamp = 0;
        std::vector<TSources> items;
        std::vector<bool> known;
    };
    // Whether an owner chain holds anything for a tag (this pass).
    struct TOwnerAnswer {
        const TXMLElement *owner;
        QString tag;
        bool holds;
    };

    TUserData &fData;
    // The stamps the kept sources hold for: the overlay and the catalogue's two sections.
    std::vector<std::uint64_t> fStamps;
    std::unordered_map<const TXMLElementHolder *, TListSources> fLists;
    // The list asked last and the position its next item is expected at.
    const TXMLElementHolder *fList = nullptr;
    TListSources *fListSources = nullptr;
    int fNext = 0;
    const TXMLElement *fItem = nullptr;
    TSources fSources;
    // The tags asked in this pass, and which of them the item's overlay and source may hold.
    std::vector<QString> fTags;
    unsigned fOverlayHolds = 0;
    unsigned fSourceHolds = 0;
    std::vector<TOwnerAnswer> fOwners;
    // The answer where nothing holds the tag (the translator's answer to nothing); the short way
    // only when it has no template in it.
    bool fEmptyPlain = false;
    QString fEmpty;

    std::vector<std::uint64_t> Stamps() const;
    TSources SourcesOf(const TXMLElement *item);
    TSources Resolve(const TXMLElement *item) const;
    int TagBit(const QString &tag);
    bool OwnersHold(const TXMLElement *owner, const QString &tag);
};
