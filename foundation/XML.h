#pragma once
// The document model every stored document of the program lives in (catalogue, user data, options,
// translations, statistics, update specifications, sessions, report data), its text reader and
// writer, and the difference and merge of child lists (implemented in XMLDiff.cpp).
//
// An element has a tag, an ordered list of "name=value" attribute entries and either a text value or
// child elements. Tags and attribute names compare ignoring the case of ASCII letters only. A child
// list may also hold foreign elements: listed here but owned (and freed) by another node.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include <QString>
#include <QStringList>

class TStream;
class TXMLArena;
class TXMLElement;
class TXMLElementPool;
class TXMLReleaseBatch;
template <typename Ch> class TXMLReaderT;

// Storage of child lists: the heap's, or the chunks of a read tree (XMLPool.h), which a list
// gives back when it grows or goes.
void *XMLListTake(std::size_t bytes);
void XMLListRelease(void *p, std::size_t bytes) noexcept;

template <typename T>
struct TXMLListAllocator {
    using value_type = T;
    using is_always_equal = std::true_type;
    TXMLListAllocator() = default;
    template <typename U>
    TXMLListAllocator(const TXMLListAllocator<U> &) noexcept {}
    T *allocate(std::size_t n) { return static_cast<T *>(XMLListTake(n * sizeof(T))); }
    void deallocate(T *p, std::size_t n) noexcept { XMLListRelease(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const TXMLListAllocator<U> &) const noexcept { return true; }
};

// A node's children in order.
using TXMLElementList = std::vector<TXMLElement *, TXMLListAllocator<TXMLElement *>>;

// Raised for malformed text and misuse of the tree (the message says where and why).
class EXMLError : public std::runtime_error {
public:
    explicit EXMLError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The reader refuses deeper nesting, so that hostile or damaged input cannot exhaust the stack.
constexpr int kMaxXMLDepth = 512;

class TXMLElementHolder {
public:
    TXMLElementHolder() = default;
    TXMLElementHolder(const TXMLElementHolder &) = delete;
    TXMLElementHolder &operator=(const TXMLElementHolder &) = delete;
    // Frees the children this node owns; foreign children stay alive. An element still listed by
    // its owner takes itself out of that list first.
    virtual ~TXMLElementHolder();

    // Frees the owned children and empties the list.
    virtual void Clear();
    void ClearElements() { TXMLElementHolder::Clear(); }

    virtual bool IsElement() const { return false; }
    TXMLElement *AsElement();
    const TXMLElement *AsElement() const;

    TXMLElementHolder *Owner() const { return fOwner; }
    int ElementCount() const { return int(fElements.size()); }
    TXMLElement *GetElement(int i) const;
    TXMLElement *Element(int i) const { return GetElement(i); }
    // Replaces entry i when in range; ownership is not changed.
    void setElement(int i, TXMLElement *element);
    const TXMLElementList &Elements() const { return fElements; }

    TXMLElement *FirstElement(const QString &tag) { return GetFirstElementByName(tag); }
    TXMLElement *LastElement(const QString &tag) { return GetLastElementByName(tag); }
    TXMLElement *NextElement(const TXMLElement *child) { return GetNextElementByName(child); }
    TXMLElement *PreviousElement(const TXMLElement *child) { return GetPreviousElementByName(child); }

    int IndexOfElement(const TXMLElement *element) const;
    // 1-based position among the children of the same tag; their count + 1 when not listed.
    int IndexOfElementType(const TXMLElement *element) const;
    // The i-th (1-based) child of that tag; i <= 1 gives the first; none when there are fewer.
    TXMLElement *ElementAtIndexType(const QString &tag, int i) const;
    TXMLElement *GetFirstElementByName(const QString &tag);
    TXMLElement *GetLastElementByName(const QString &tag);
    TXMLElement *GetNextElementByName(const TXMLElement *child);
    // With no child given: the last child whatever its tag.
    TXMLElement *GetPreviousElementByName(const TXMLElement *child);
    QString ValueFromSubElement(const QString &tag);
    // True when element is this node or any node up this node's owner chain.
    bool OwnedBy(const TXMLElementHolder *element) const;
    // The element's path below this node, parts joined by "." (tags, or "Name" attributes).
    QString GetLocation(const TXMLElement *element, bool byName) const;
    TXMLElementHolder *ElementFromLocation(const QString &path);

    TXMLElement *NewElement(const QString &tag);
    TXMLElement *NewElementValue(const QString &tag, const QString &value);
    // Appends and takes ownership (the element is not taken out of any other list).
    TXMLElement *AddElement(TXMLElement *element);
    TXMLElement *AddElement(std::unique_ptr<TXMLElement> element) { return AddElement(element.release()); }
    // Appends without taking ownership.
    void AddForeignElement(TXMLElement *element);
    // Replaces every foreign child, here and below the owned children, by an owned copy: the tree
    // then stands on its own when the nodes it listed change or go.
    void CopyForeignElements();
    // No beforeMe / afterMe: inserted at the front. A reference not listed raises EXMLError.
    TXMLElement *InsertElementBefore(const TXMLElement *beforeMe, TXMLElement *newElement);
    TXMLElement *InsertElementAfter(const TXMLElement *afterMe, TXMLElement *newElement);
    // Takes the element out of the list; its owner is cleared when it was this node.
    void RemoveElement(TXMLElement *element);
    // Removes the element; frees it when this node owns it (a foreign one is only unlinked, since
    // its owner still lists it).
    void DeleteElement(TXMLElement *element);
    // Empties the list, from the last child to the first: owned children are freed, foreign ones
    // unlinked.
    void DeleteElements();
    // Positions must be valid (EXMLError otherwise).
    void Move(int oldIndex, int newIndex);
    void Swap(int index1, int index2);

    // A number that changes whenever the child list changes, or a child's tag, "Name" attribute or
    // own child list; look-up indexes over the children keep it to know when they are stale. Never 0,
    // and never given to two holders in one run.
    std::uint64_t ChildStamp() const;

    // Overlays tree: children missing here are cloned in; matching ones get the attributes they lack.
    // depth: levels below the children to overlay; -1 means no limit.
    void mergeXML(const TXMLElementHolder *tree, bool matchName, int depth);

    // Difference and merge of child lists (XMLDiff.cpp). See XMLDiff.h for the markup.
    void XMLFromDiff(const TXMLElementHolder *baseXML, const TXMLElementHolder *thisXML);
    // baseXML is rewritten in place only by a back marker in newXML.
    void XMLFromMerge(TXMLElementHolder *baseXML, const TXMLElementHolder *newXML);
    void XMLStripSchema();

protected:
    TXMLElementHolder *fOwner = nullptr;
    TXMLElementList fElements;
    int iterator = -1;
    // An element of a tree read into a document (its storage is the document's arena, XMLPool.h).
    bool fInArena = false;
    // 0: changed since the stamp was last asked for.
    mutable std::atomic<std::uint64_t> fStamp{0};

    template <typename> friend class TXMLReaderT;
    friend class TXMLElement;
    friend class TXML;
    void unlinkFromOwner();
    // Frees the owned children of the list; with skip, not those of the arena skip (which frees
    // them all at once).
    static void freeOwned(const TXMLElementList &children, const TXMLElementHolder *owner,
                          const TXMLArena *skip = nullptr);
    static void freeOwned(const TXMLElementList &children, const TXMLElementHolder *owner,
                          TXMLReleaseBatch &batch);
    // Any change of this element's tag, value, attributes, child list or owner: the arena of the
    // document it was read into must then free the tree element by element.
    void Changed() const
    {
        if (fInArena)
            arenaChanged();
    }
    void arenaChanged() const;
    // The child list changed: this node's stamp and its owner's go stale.
    void ListChanged()
    {
        Changed();
        fStamp.store(0, std::memory_order_relaxed);
        if (fOwner)
            fOwner->fStamp.store(0, std::memory_order_relaxed);
    }
    // Something the owner's index reads of this node changed.
    void KeyChanged()
    {
        if (fOwner)
            fOwner->fStamp.store(0, std::memory_order_relaxed);
    }
};

class TXMLElement : public TXMLElementHolder {
public:
    TXMLElement() = default;
    explicit TXMLElement(const QString &name) : fName(name) {}
    ~TXMLElement() override;

    // The reader takes elements from a pool (XMLPool.h); each is still freed by delete.
    static void *operator new(std::size_t size);
    static void *operator new(std::size_t size, TXMLElementPool &pool);
    static void operator delete(void *p, std::size_t size) noexcept;
    static void operator delete(void *p, TXMLElementPool &pool) noexcept;

    // Frees the owned children and empties the attribute list; tag and value stay.
    void Clear() override;
    bool IsElement() const override { return true; }

    const QString &Name() const { return fName; }
    void SetName(const QString &name)
    {
        Changed();
        fName = name;
        KeyChanged();
    }
    const QString &Value() const { return fValue; }
    void SetValue(const QString &value);
    // The "name=value" entries in order. Writing through the list counts as a change of the key.
    QStringList &Attributes()
    {
        Changed();
        KeyChanged();
        return fAttributes;
    }
    const QStringList &Attributes() const { return fAttributes; }

    // Value of the first attribute of that name; "" when absent.
    QString GetAttribute(const QString &name) const;
    // An existing attribute keeps its place; a new one is appended; an empty value removes it.
    void SetAttribute(const QString &name, const QString &value);
    bool hasAttribute(const QString &name) const;
    void clearAttribute(const QString &name);
    void prioritiseAttribtue(const QString &name);
    QString priorityAttributeName() const;
    // Lookup that falls back on a child element's value, locale-prefixed names and the owners.
    QString GetAttributeEx(const QString &name) const;
    // GetAttributeEx's answer of this element alone, without its owners.
    QString GetOwnAttributeEx(const QString &name) const;
    void SetAttributeEx(const QString &name, const QString &value);
    // Position of the attribute entry of that name, -1 when absent.
    int IndexOfAttribute(QStringView name) const;

    std::unique_ptr<TXMLElement> Clone() const;
    // The tag, then ": " and each attribute entry followed by "; ", less the last two characters.
    QString AsBriefString() const;

    // Appends the element's lines (one tag per line) to lines.
    void AsStrings(QStringList &lines) const;
    // The lines, each followed by CR LF.
    QString AsString() const;
    // Clears the element and reads one element from the start of text into it.
    void XMLFromString(const QString &text);
    void XMLFromStrings(const QStringList &lines);

private:
    // A subtree is freed without the elements' destructors (TXMLElementHolder::freeOwned ends each
    // member): a member added here needs its place there.
    QString fName;
    QStringList fAttributes;
    QString fValue;
    template <typename> friend class TXMLReaderT;
    friend class TXMLElementHolder;
};

// Equality of tag, attribute list (in order) and value; with subElements also of every child.
// A document node on either side counts as equal at its own level.
bool IdenticalElements(const TXMLElementHolder *e, const TXMLElementHolder *f, bool subElements);

// Letters, digits, "-", "_" and "@" only (an empty name passes).
bool IsValidXMLName(const QString &name);

class TXML : public TXMLElementHolder {
public:
    TXML() = default;
    ~TXML() override;

    // Frees the elements; a tree read from text and not changed since goes at once.
    void Clear() override;

    const QString &Header() const { return fHeader; }
    void SetHeader(const QString &header) { fHeader = header; }
    const QString &DocType() const { return fDocType; }
    void SetDocType(const QString &docType) { fDocType = docType; }
    bool EmbedDTD() const { return fEmbedDTD; }
    void SetEmbedDTD(bool embed) { fEmbedDTD = embed; }

    // Reading replaces the top-level elements; errors raise EXMLError with a positioned message.
    void XMLFromString(const QString &text);
    void XMLFromStrings(const QStringList &lines);
    // tagConvert: "old=new" tag renames applied to the whole tree after reading, in list order.
    // A file that cannot be read raises EFOpenError.
    virtual void XMLFromFile(const QString &fileName, const QStringList *tagConvert = nullptr);
    void XMLFromStream(TStream &stream, const QStringList *tagConvert = nullptr);
    // The bytes of a file: a byte-order mark chooses the encoding, else UTF-8 when valid, else
    // windows-1252 (the program's rule for every text file).
    void XMLFromBytes(const QByteArray &bytes);

    // Writing sets an empty Header to the standard declaration first.
    void XMLAsStrings(QStringList &lines);
    QString XMLAsString();
    QByteArray XMLAsBytes();
    // Written to a temporary file and renamed over the target, so a failure never truncates the
    // only copy; failures raise EWriteError / EFOpenError.
    void XMLToFile(const QString &fileName);
    void XMLToStream(TStream &stream);

private:
    QString fHeader;
    QString fDocType;
    bool fEmbedDTD = false;
    // What the tree read last was built from; none before the first read.
    TXMLArena *fArena = nullptr;
    TXMLArena *newArena();
    void applyTagConvert(const QStringList *tagConvert);
    void writeTo(class TXMLWriter &writer);
};
