#include "XML.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <span>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QFile>
#include <QHash>

#include "AsciiCase.h"
#include "PlacedFile.h"
#include "SaveFile.h"
#include "Stream.h"
#include "TextFile.h"
#include "XMLPool.h"

// ---------------------------------------------------------------------------------------------
// Tree

namespace {

QStringView entryName(const QString &entry)
{
    const qsizetype eq = entry.indexOf(u'=');
    return eq < 0 ? QStringView(entry) : QStringView(entry).left(eq);
}

QStringView entryValue(const QString &entry)
{
    const qsizetype eq = entry.indexOf(u'=');
    return eq < 0 ? QStringView() : QStringView(entry).mid(eq + 1);
}

} // namespace

// Frees the children of the list that owner owns, with their subtrees, in one pass: no child is
// taken out of a list that goes anyway, and the references to the strings and storage the elements
// share are given back a block at a time (XMLPool.h).
void TXMLElementHolder::freeOwned(const TXMLElementList &children, const TXMLElementHolder *owner,
                                  const TXMLArena *skip)
{
    if (children.empty())
        return;
    TXMLReleaseBatch batch;
    if (!skip) {
        freeOwned(children, owner, batch);
        return;
    }
    for (TXMLElement *child : children) {
        if (child->fOwner == owner && !(child->fInArena && XMLPoolArena(child) == skip))
            freeOwned(TXMLElementList{child}, owner, batch);
    }
}

void TXMLElementHolder::freeOwned(const TXMLElementList &children, const TXMLElementHolder *owner,
                                  TXMLReleaseBatch &batch)
{
    for (TXMLElement *child : children) {
        if (child->fOwner != owner)
            continue;
        freeOwned(child->fElements, child, batch);
        // The tag and value go with the batch; what else the element holds is freed as usual
        // (its child list with the batch too).
        batch.string(child->fName);
        batch.string(child->fValue);
        using Strings = QStringList;
        using Children = TXMLElementList;
        child->fAttributes.~Strings();
        child->fElements.~Children();
        child->fStamp.~atomic();
        batch.object(child, sizeof(TXMLElement));
    }
}

void TXMLElementHolder::arenaChanged() const
{
    if (TXMLArena *arena = XMLPoolArena(this))
        arena->MarkChanged();
}

TXMLElementHolder::~TXMLElementHolder()
{
    unlinkFromOwner();
    freeOwned(fElements, this);
}

void TXMLElementHolder::unlinkFromOwner()
{
    if (!fOwner)
        return;
    auto &list = fOwner->fElements;
    auto it = std::find_if(list.begin(), list.end(),
                           [this](const TXMLElement *c) { return static_cast<const TXMLElementHolder *>(c) == this; });
    if (it != list.end())
        list.erase(it);
    fOwner->ListChanged();
    fOwner = nullptr;
}

void TXMLElementHolder::Clear()
{
    TXMLElementList children;
    children.swap(fElements);
    ListChanged();
    iterator = -1;
    freeOwned(children, this);
}

TXMLElement *TXMLElementHolder::AsElement()
{
    return IsElement() ? static_cast<TXMLElement *>(this) : nullptr;
}

const TXMLElement *TXMLElementHolder::AsElement() const
{
    return IsElement() ? static_cast<const TXMLElement *>(this) : nullptr;
}

TXMLElement *TXMLElementHolder::GetElement(int i) const
{
    return (i >= 0 && i < ElementCount()) ? fElements[size_t(i)] : nullptr;
}

void TXMLElementHolder::setElement(int i, TXMLElement *element)
{
    if (i >= 0 && i < ElementCount()) {
        fElements[size_t(i)] = element;
        ListChanged();
    }
}

std::uint64_t TXMLElementHolder::ChildStamp() const
{
    static std::atomic<std::uint64_t> issued{0};
    std::uint64_t stamp = fStamp.load(std::memory_order_relaxed);
    if (stamp != 0)
        return stamp;
    const std::uint64_t fresh = issued.fetch_add(1, std::memory_order_relaxed) + 1;
    // Another reader may have stamped it meanwhile: both then use the first stamp given.
    return fStamp.compare_exchange_strong(stamp, fresh, std::memory_order_relaxed) ? fresh : stamp;
}

int TXMLElementHolder::IndexOfElement(const TXMLElement *element) const
{
    auto it = std::find(fElements.begin(), fElements.end(), element);
    return it == fElements.end() ? -1 : int(it - fElements.begin());
}

int TXMLElementHolder::IndexOfElementType(const TXMLElement *element) const
{
    int n = 0;
    for (const TXMLElement *child : fElements) {
        if (element && AsciiEqualText(child->Name(), element->Name())) {
            ++n;
            if (child == element)
                return n;
        }
    }
    return n + 1;
}

TXMLElement *TXMLElementHolder::ElementAtIndexType(const QString &tag, int i) const
{
    int n = 0;
    for (TXMLElement *child : fElements) {
        if (AsciiEqualText(child->Name(), tag)) {
            ++n;
            if (n >= i)
                return child;
        }
    }
    return nullptr;
}

TXMLElement *TXMLElementHolder::GetFirstElementByName(const QString &tag)
{
    for (int i = 0; i < ElementCount(); ++i) {
        if (AsciiEqualText(fElements[size_t(i)]->Name(), tag)) {
            iterator = i;
            return fElements[size_t(i)];
        }
    }
    iterator = ElementCount();
    return nullptr;
}

TXMLElement *TXMLElementHolder::GetLastElementByName(const QString &tag)
{
    for (int i = ElementCount() - 1; i >= 0; --i) {
        if (AsciiEqualText(fElements[size_t(i)]->Name(), tag)) {
            iterator = i;
            return fElements[size_t(i)];
        }
    }
    iterator = -1;
    return nullptr;
}

TXMLElement *TXMLElementHolder::GetNextElementByName(const TXMLElement *child)
{
    if (!child || fElements.empty())
        return nullptr;
    // A First/Next loop keeps the cursor on the child just returned: one step per child.
    if (iterator < 0 || iterator >= ElementCount() || fElements[size_t(iterator)] != child)
        iterator = IndexOfElement(child);
    for (int i = iterator + 1; i < ElementCount(); ++i) {
        if (AsciiEqualText(fElements[size_t(i)]->Name(), child->Name())) {
            iterator = i;
            return fElements[size_t(i)];
        }
    }
    iterator = ElementCount();
    return nullptr;
}

TXMLElement *TXMLElementHolder::GetPreviousElementByName(const TXMLElement *child)
{
    if (fElements.empty())
        return nullptr;
    if (!child) {
        iterator = ElementCount() - 1;
        return fElements.back();
    }
    if (iterator < 0 || iterator >= ElementCount() || fElements[size_t(iterator)] != child)
        iterator = IndexOfElement(child);
    for (int i = iterator - 1; i >= 0; --i) {
        if (AsciiEqualText(fElements[size_t(i)]->Name(), child->Name())) {
            iterator = i;
            return fElements[size_t(i)];
        }
    }
    iterator = -1;
    return nullptr;
}

QString TXMLElementHolder::ValueFromSubElement(const QString &tag)
{
    TXMLElement *e = GetFirstElementByName(tag);
    return e ? e->Value() : QString();
}

bool TXMLElementHolder::OwnedBy(const TXMLElementHolder *element) const
{
    for (const TXMLElementHolder *h = this; h; h = h->fOwner) {
        if (h == element)
            return true;
    }
    return false;
}

QString TXMLElementHolder::GetLocation(const TXMLElement *element, bool byName) const
{
    QStringList parts;
    for (const TXMLElementHolder *h = element; h && h != this && h->fOwner; h = h->fOwner) {
        const TXMLElement *e = h->AsElement();
        if (!e)
            break;
        parts.prepend(byName ? e->GetAttribute(QStringLiteral("Name")) : e->Name());
    }
    return parts.join(u'.');
}

TXMLElementHolder *TXMLElementHolder::ElementFromLocation(const QString &path)
{
    if (path.isEmpty())
        return this;
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0)
        return GetFirstElementByName(path);
    TXMLElementHolder *parent = ElementFromLocation(path.left(dot));
    if (!parent)
        return this;
    return parent->GetFirstElementByName(path.mid(dot + 1));
}

TXMLElement *TXMLElementHolder::NewElement(const QString &tag)
{
    return AddElement(new TXMLElement(tag));
}

TXMLElement *TXMLElementHolder::NewElementValue(const QString &tag, const QString &value)
{
    TXMLElement *e = NewElement(tag);
    e->SetValue(value);
    return e;
}

TXMLElement *TXMLElementHolder::AddElement(TXMLElement *element)
{
    if (!element)
        return nullptr;
    fElements.push_back(element);
    element->Changed();
    element->fOwner = this;
    ListChanged();
    return element;
}

void TXMLElementHolder::AddForeignElement(TXMLElement *element)
{
    if (element) {
        fElements.push_back(element);
        ListChanged();
    }
}

void TXMLElementHolder::CopyForeignElements()
{
    for (TXMLElement *&child : fElements) {
        if (child->fOwner == this) {
            child->CopyForeignElements();
            continue;
        }
        std::unique_ptr<TXMLElement> copy = child->Clone();
        copy->fOwner = this;
        child = copy.release();
        ListChanged();
    }
}

TXMLElement *TXMLElementHolder::InsertElementBefore(const TXMLElement *beforeMe, TXMLElement *newElement)
{
    int at = 0;
    if (beforeMe) {
        at = IndexOfElement(beforeMe);
        if (at < 0)
            throw EXMLError(QStringLiteral("Insert before element not found: %1").arg(beforeMe->AsString()));
    }
    fElements.insert(fElements.begin() + at, newElement);
    newElement->Changed();
    newElement->fOwner = this;
    ListChanged();
    return newElement;
}

TXMLElement *TXMLElementHolder::InsertElementAfter(const TXMLElement *afterMe, TXMLElement *newElement)
{
    int at = 0;
    if (afterMe) {
        at = IndexOfElement(afterMe);
        if (at < 0)
            throw EXMLError(QStringLiteral("Insert after element not found: %1").arg(afterMe->AsString()));
        ++at;
    }
    fElements.insert(fElements.begin() + at, newElement);
    newElement->Changed();
    newElement->fOwner = this;
    ListChanged();
    return newElement;
}

void TXMLElementHolder::RemoveElement(TXMLElement *element)
{
    auto it = std::find(fElements.begin(), fElements.end(), element);
    if (it == fElements.end())
        return;
    fElements.erase(it);
    element->Changed();
    if (element->fOwner == this)
        element->fOwner = nullptr;
    iterator = -1;
    ListChanged();
}

void TXMLElementHolder::DeleteElement(TXMLElement *element)
{
    if (!element)
        return;
    const bool owned = element->fOwner == this;
    RemoveElement(element);
    if (owned)
        delete element;
}

void TXMLElementHolder::DeleteElements()
{
    ListChanged();
    while (!fElements.empty()) {
        TXMLElement *child = fElements.back();
        fElements.pop_back();
        if (child->fOwner == this) {
            child->fOwner = nullptr;
            delete child;
        }
    }
    iterator = -1;
}

void TXMLElementHolder::Move(int oldIndex, int newIndex)
{
    if (oldIndex < 0 || oldIndex >= ElementCount() || newIndex < 0 || newIndex >= ElementCount())
        throw EXMLError(QStringLiteral("Element index out of bounds (%1, %2)").arg(oldIndex).arg(newIndex));
    TXMLElement *e = fElements[size_t(oldIndex)];
    fElements.erase(fElements.begin() + oldIndex);
    fElements.insert(fElements.begin() + newIndex, e);
    ListChanged();
}

void TXMLElementHolder::Swap(int index1, int index2)
{
    if (index1 < 0 || index1 >= ElementCount() || index2 < 0 || index2 >= ElementCount())
        throw EXMLError(QStringLiteral("Element index out of bounds (%1, %2)").arg(index1).arg(index2));
    std::swap(fElements[size_t(index1)], fElements[size_t(index2)]);
    ListChanged();
}

void TXMLElementHolder::mergeXML(const TXMLElementHolder *tree, bool matchName, int depth)
{
    if (!tree)
        return;
    const QString nameAttr = QStringLiteral("Name");
    for (const TXMLElement *m : tree->fElements) {
        TXMLElement *t = GetFirstElementByName(m->Name());
        if (matchName) {
            const QString want = m->GetAttribute(nameAttr);
            while (t && t->GetAttribute(nameAttr) != want)
                t = GetNextElementByName(t);
        }
        if (!t) {
            AddElement(m->Clone());
            continue;
        }
        for (const QString &entry : m->Attributes()) {
            const QString name = entryName(entry).toString();
            if (t->GetAttribute(name).isEmpty())
                t->SetAttribute(name, entryValue(entry).toString());
        }
        if (depth > 0)
            t->mergeXML(m, matchName, depth - 1);
        else if (depth == -1)
            t->mergeXML(m, matchName, -1);
    }
}

// ---------------------------------------------------------------------------------------------
// Elements

TXMLElement::~TXMLElement()
{
    unlinkFromOwner();
}

// The pools align what they hand out to a pointer's size.
static_assert(alignof(TXMLElement) <= alignof(void *));

void *TXMLElement::operator new(std::size_t size)
{
    return XMLPoolHeapTake(size);
}

void *TXMLElement::operator new(std::size_t size, TXMLElementPool &pool)
{
    return pool.take(size);
}

void TXMLElement::operator delete(void *p, std::size_t size) noexcept
{
    XMLPoolRelease(p, size);
}

void TXMLElement::operator delete(void *p, TXMLElementPool &) noexcept
{
    XMLPoolRelease(p, sizeof(TXMLElement));
}

void TXMLElement::Clear()
{
    TXMLElementHolder::Clear();
    fAttributes.clear();
    KeyChanged();
}

namespace {

bool IsNameKey(QStringView name)
{
    return AsciiEqualText(name, u"Name");
}

} // namespace

void TXMLElement::SetValue(const QString &value)
{
    Changed();
    fValue = value;
    // A "Name" child's value answers GetAttributeEx("Name") of its owner.
    if (IsNameKey(fName) && fOwner)
        fOwner->KeyChanged();
}

int TXMLElement::IndexOfAttribute(QStringView name) const
{
    for (int i = 0; i < fAttributes.size(); ++i) {
        const QString &entry = fAttributes[i];
        if (entry.size() > name.size() && entry[name.size()] == u'='
            && AsciiEqualText(QStringView(entry).left(name.size()), name))
            return i;
    }
    return -1;
}

QString TXMLElement::GetAttribute(const QString &name) const
{
    const int i = IndexOfAttribute(name);
    return i < 0 ? QString() : fAttributes[i].mid(name.size() + 1);
}

void TXMLElement::SetAttribute(const QString &name, const QString &value)
{
    const int i = IndexOfAttribute(name);
    Changed();
    if (IsNameKey(name))
        KeyChanged();
    if (value.isEmpty()) {
        if (i >= 0)
            fAttributes.removeAt(i);
        return;
    }
    if (i >= 0)
        fAttributes[i] = fAttributes[i].left(name.size() + 1) + value;
    else
        fAttributes.append(name + u'=' + value);
}

bool TXMLElement::hasAttribute(const QString &name) const
{
    return IndexOfAttribute(name) >= 0;
}

void TXMLElement::clearAttribute(const QString &name)
{
    Changed();
    const int i = IndexOfAttribute(name);
    if (i >= 0)
        fAttributes.removeAt(i);
    if (IsNameKey(name))
        KeyChanged();
}

void TXMLElement::prioritiseAttribtue(const QString &name)
{
    Changed();
    const int i = IndexOfAttribute(name);
    if (i > 0)
        fAttributes.move(i, 0);
    KeyChanged();
}

QString TXMLElement::priorityAttributeName() const
{
    return fAttributes.isEmpty() ? QString() : entryName(fAttributes.first()).toString();
}

QString TXMLElement::GetAttributeEx(const QString &name) const
{
    for (const TXMLElement *e = this; e; e = e->fOwner ? e->fOwner->AsElement() : nullptr) {
        const QString v = e->GetOwnAttributeEx(name);
        if (!v.isEmpty())
            return v;
    }
    return QString();
}

namespace {

// From this many children on, FirstTagged looks through an index rather than the list.
constexpr size_t kTagIndexFrom = 32;
// Indexes kept per thread; past this they are all dropped.
constexpr size_t kKeptTagIndexes = 64;

// A long list's children by upper-case tag: the position of the first of each.
struct TTagIndex {
    std::uint64_t stamp = 0;
    QHash<QString, int> first;
};

// The first of children whose tag is tag (ASCII case ignored). A catalogue's item asks its list of
// thousands for a child element of each name it looks up: a scan would make every look-up cost
// the length of the list.
const TXMLElement *FirstTagged(const TXMLElementHolder &holder, const TXMLElementList &children,
                               QStringView tag)
{
    if (children.size() < kTagIndexFrom) {
        for (const TXMLElement *child : children)
            if (AsciiEqualText(child->Name(), tag))
                return child;
        return nullptr;
    }
    thread_local std::unordered_map<const TXMLElementHolder *, TTagIndex> indexes;
    const std::uint64_t stamp = holder.ChildStamp();
    auto it = indexes.find(&holder);
    if (it == indexes.end()) {
        if (indexes.size() >= kKeptTagIndexes)
            indexes.clear();
        it = indexes.emplace(&holder, TTagIndex{}).first;
    }
    TTagIndex &index = it->second;
    if (index.stamp != stamp) {
        index.first.clear();
        index.stamp = stamp;
        for (size_t i = children.size(); i-- > 0;)
            index.first.insert(AsciiUpperText(children[i]->Name()), int(i));
    }
    const auto hit = index.first.constFind(AsciiUpperText(tag));
    return hit == index.first.cend() ? nullptr : children[size_t(*hit)];
}

} // namespace

QString TXMLElement::GetOwnAttributeEx(const QString &name) const
{
    if (const TXMLElement *child = FirstTagged(*this, fElements, name); child && !child->Value().isEmpty())
        return child->Value();
    QString v = GetAttribute(name);
    if (!v.isEmpty())
        return v;
    // A locale-prefixed attribute ("de_Title") answers for the bare name ("Title").
    for (const QString &entry : fAttributes) {
        const QStringView n = entryName(entry);
        if (n.size() > name.size() && AsciiIndexOfText(n, name) == n.size() - name.size()) {
            v = entryValue(entry).toString();
            if (!v.isEmpty())
                return v;
        }
    }
    return QString();
}

void TXMLElement::SetAttributeEx(const QString &name, const QString &value)
{
    const TXMLElement *ownerElement = fOwner ? fOwner->AsElement() : nullptr;
    const QString inherited = ownerElement ? ownerElement->GetAttributeEx(name) : QString();
    TXMLElement *child = GetFirstElementByName(name);
    if (value.isEmpty() || value == inherited) {
        clearAttribute(name);
        if (child)
            DeleteElement(child);
        return;
    }
    if (child)
        child->SetValue(value);
    else
        SetAttribute(name, value);
}

std::unique_ptr<TXMLElement> TXMLElement::Clone() const
{
    auto copy = std::make_unique<TXMLElement>(fName);
    copy->fValue = fValue;
    // A read tree's list is copied rather than shared: a shared one would keep its arena's block.
    copy->fAttributes = fInArena ? QStringList(fAttributes.cbegin(), fAttributes.cend()) : fAttributes;
    copy->fElements.reserve(fElements.size());
    for (const TXMLElement *child : fElements)
        copy->AddElement(child->Clone());
    return copy;
}

QString TXMLElement::AsBriefString() const
{
    if (fAttributes.isEmpty())
        return fName;
    QString s = fName + QStringLiteral(": ");
    for (const QString &entry : fAttributes) {
        s += entry;
        s += QStringLiteral("; ");
    }
    s.chop(2);
    return s;
}

bool IdenticalElements(const TXMLElementHolder *e, const TXMLElementHolder *f, bool subElements)
{
    if (!e || !f)
        return e == f;
    const TXMLElement *a = e->AsElement();
    const TXMLElement *b = f->AsElement();
    if (a && b) {
        if (a->Name() != b->Name() || a->Attributes() != b->Attributes() || a->Value() != b->Value())
            return false;
    }
    if (!subElements)
        return true;
    if (e->ElementCount() != f->ElementCount())
        return false;
    for (int i = 0; i < e->ElementCount(); ++i) {
        if (!IdenticalElements(e->GetElement(i), f->GetElement(i), true))
            return false;
    }
    return true;
}

bool IsValidXMLName(const QString &name)
{
    for (QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'
                        || u == '_' || u == '@';
        if (!ok)
            return false;
    }
    return true;
}

TXML::~TXML()
{
    TXML::Clear();
}

void TXML::Clear()
{
    TXMLArena *arena = std::exchange(fArena, nullptr);
    // Unchanged since read, the tree holds exactly what its arena recorded: the arena lets go of
    // all of it at once. Only what was added to the document itself goes element by element.
    const bool whole = arena && !arena->Changed();
    TXMLElementList children;
    children.swap(fElements);
    ListChanged();
    iterator = -1;
    freeOwned(children, this, whole ? arena : nullptr);
    if (arena) {
        arena->Finish(whole);
        arena->Unref();
    }
}

TXMLArena *TXML::newArena()
{
    Clear();
    fArena = TXMLArena::Create();
    return fArena;
}

// ---------------------------------------------------------------------------------------------
// Reader
//
// The reader runs over UTF-16 text, or straight over the bytes of a file that is pure ASCII (as
// everything the writer writes is), which spares the conversion of the whole file to UTF-16.

namespace {

template <typename Ch>
inline char16_t unit(Ch c)
{
    if constexpr (sizeof(Ch) == 1)
        return char16_t(uchar(c));
    else
        return char16_t(c);
}

inline bool isWhite(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

struct TEntity {
    const char *name;
    char16_t ch;
};
constexpr TEntity kEntities[] = {
    {"lt", u'<'}, {"gt", u'>'}, {"amp", u'&'}, {"apos", u'\''}, {"nbsp", 0x00A0}, {"quot", u'"'},
};

int digitValue(char16_t c, int base)
{
    int v = -1;
    if (c >= u'0' && c <= u'9')
        v = c - u'0';
    else if (c >= u'a' && c <= u'f')
        v = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
        v = c - u'A' + 10;
    return v < base ? v : -1;
}

// A run of source characters.
template <typename Ch>
struct TSpan {
    const Ch *p = nullptr;
    qsizetype n = 0;

    qsizetype size() const { return n; }
    char16_t operator[](qsizetype i) const { return unit(p[i]); }
    TSpan mid(qsizetype from) const { return {p + from, n - from}; }
    TSpan mid(qsizetype from, qsizetype len) const { return {p + from, len}; }
    TSpan left(qsizetype len) const { return {p, len}; }
    bool startsWith(char16_t c) const { return n > 0 && unit(p[0]) == c; }
    bool endsWith(char16_t c) const { return n > 0 && unit(p[n - 1]) == c; }
    qsizetype indexOf(char c, qsizetype from = 0) const
    {
        if (from >= n)
            return -1;
        // Most runs are a tag's few characters, for which a call costs more than the look.
        if (n - from <= 16) {
            for (qsizetype i = from; i < n; ++i)
                if (unit(p[i]) == char16_t(uchar(c)))
                    return i;
            return -1;
        }
        if constexpr (sizeof(Ch) == 1) {
#if defined(__SSE2__)
            // Most other runs end within a few dozen bytes: looked through here, without a call.
            const __m128i want = _mm_set1_epi8(c);
            for (int k = 0; k < 4 && from + 16 <= n; ++k, from += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + from));
                if (const int hit = _mm_movemask_epi8(_mm_cmpeq_epi8(v, want)))
                    return from + __builtin_ctz(unsigned(hit));
            }
            if (from >= n)
                return -1;
#endif
            const void *hit = std::memchr(p + from, c, size_t(n - from));
            return hit ? static_cast<const Ch *>(hit) - p : -1;
        } else {
            return QStringView(p, n).indexOf(QChar(c), from);
        }
    }
    bool contains(char c) const { return indexOf(c) >= 0; }
    bool operator==(QStringView other) const
    {
        if (other.size() != n)
            return false;
        for (qsizetype i = 0; i < n; ++i) {
            if (unit(p[i]) != other.utf16()[i])
                return false;
        }
        return true;
    }
    bool equalsLatin1(const char *lit) const
    {
        const qsizetype len = qsizetype(std::strlen(lit));
        if (len != n)
            return false;
        for (qsizetype i = 0; i < n; ++i) {
            if (unit(p[i]) != char16_t(uchar(lit[i])))
                return false;
        }
        return true;
    }
};

inline QString toQString(TSpan<char16_t> s)
{
    return QStringView(s.p, s.n).toString();
}

inline QString toQString(TSpan<char> s)
{
    return QString::fromLatin1(s.p, s.n);
}

// The character of "lt", "gt", "amp", "apos" or "quot" spelt in lower case; 0 for any other.
template <typename Ch>
char16_t writtenEntity(TSpan<Ch> ref)
{
    auto is = [&](const char *name, qsizetype len) {
        if (ref.size() != len)
            return false;
        for (qsizetype k = 0; k < len; ++k)
            if (ref[k] != char16_t(name[k]))
                return false;
        return true;
    };
    switch (ref.size() > 0 ? ref[0] : 0) {
    case u'l': return is("lt", 2) ? u'<' : 0;
    case u'g': return is("gt", 2) ? u'>' : 0;
    case u'a': return is("amp", 3) ? u'&' : is("apos", 4) ? u'\'' : 0;
    case u'q': return is("quot", 4) ? u'"' : 0;
    default: return 0;
    }
}

// Characters decodeTo may write past the end of what it decodes (out needs that much more room).
constexpr qsizetype kDecodeSlack = 16;

// Copies source characters to out up to the first "&" or the end of the n; the number copied.
// Sixteen bytes at a time from a byte source: out must have room for n + kDecodeSlack characters,
// since a block is stored whole before its "&" is looked for, and a short rest of under sixteen
// goes as one block too when the source has sixteen readable bytes (readable) from in.
template <typename Ch>
inline qsizetype copyPlain(char16_t *__restrict out, const Ch *__restrict in, qsizetype n, qsizetype readable)
{
    qsizetype k = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(Ch) == 1) {
        const __m128i amp = _mm_set1_epi8('&');
        const __m128i zero = _mm_setzero_si128();
        for (; k < n && k + 16 <= readable; k += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + k));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k + 8), _mm_unpackhi_epi8(v, zero));
            unsigned hit = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, amp)));
            if (n - k < 16)
                hit &= (1u << (n - k)) - 1;
            if (hit)
                return k + __builtin_ctz(hit);
        }
        if (k >= n)
            return n;
    }
#else
    (void)readable;
#endif
    for (; k < n; ++k) {
        const char16_t c = unit(in[k]);
        if (c == u'&')
            break;
        out[k] = c;
    }
    return k;
}

// Writes text with its character and entity references decoded to out, which has room for
// text.size() + kDecodeSlack characters (a reference is never shorter than what it stands for);
// the end. The source can be read up to sourceEnd.
template <typename Ch>
char16_t *decodeTo(char16_t *out, TSpan<Ch> text, const Ch *sourceEnd)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype plain = copyPlain(out, text.p + i, n - i, sourceEnd - (text.p + i));
        out += plain;
        i += plain;
        if (i >= n)
            break;
        const qsizetype amp = i;
        const qsizetype semi = text.indexOf(';', amp + 1);
        if (semi < 0)
            throw EXMLError(QStringLiteral("Escape sequence error:") + toQString(text.mid(amp + 1)));
        const TSpan<Ch> ref = text.mid(amp + 1, semi - amp - 1);
        if (ref.startsWith(u'#')) {
            int base = 10;
            qsizetype k = 1;
            if (ref.size() > 1 && (ref[1] == u'x' || ref[1] == u'X')) {
                base = 16;
                k = 2;
            }
            char32_t code = 0;
            bool ok = k < ref.size();
            for (; ok && k < ref.size(); ++k) {
                const int d = digitValue(ref[k], base);
                code = code * char32_t(base) + char32_t(d);
                ok = d >= 0 && code <= 0x10FFFF;
            }
            if (!ok)
                throw EXMLError(QStringLiteral("Escape code error: ") + toQString(ref));
            if (code > 0xFFFF) {
                // Characters outside the basic plane become their surrogate pair.
                const char32_t v = code - 0x10000;
                *out++ = char16_t(0xD800 + (v >> 10));
                *out++ = char16_t(0xDC00 + (v & 0x3FF));
            } else {
                *out++ = char16_t(code);
            }
        } else {
            bool found = false;
            // The writer's own references, as it writes them, before any other spelling.
            if (const char16_t written = writtenEntity(ref); written != 0) {
                *out++ = written;
                found = true;
            }
            for (const TEntity &ent : found ? std::span<const TEntity>() : std::span<const TEntity>(kEntities)) {
                const qsizetype len = qsizetype(std::strlen(ent.name));
                bool same = len == ref.size();
                for (qsizetype k = 0; same && k < len; ++k)
                    same = AsciiUpperChar(ref[k]) == AsciiUpperChar(char16_t(ent.name[k]));
                if (same) {
                    *out++ = ent.ch;
                    found = true;
                    break;
                }
            }
            if (!found)
                throw EXMLError(QStringLiteral("Escape code error: ") + toQString(ref));
        }
        i = semi + 1;
    }
    return out;
}

template <typename Ch>
TSpan<Ch> unquoted(TSpan<Ch> t)
{
    if (t.size() > 2 && t.startsWith(u'"') && t.endsWith(u'"'))
        return t.mid(1, t.size() - 2);
    return t;
}

bool isAscii(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    // Four words a step, with one test: a catalogue is read at memory speed here.
    for (; i + 32 <= n; i += 32) {
        quint64 w[4];
        std::memcpy(w, p + i, 32);
        if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull)
            return false;
    }
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull)
            return false;
    }
    for (; i < n; ++i) {
        if (uchar(p[i]) & 0x80)
            return false;
    }
    return true;
}

} // namespace

template <typename Ch>
class TXMLReaderT {
public:
    // arena: where a document's tree is read into (none when reading into an element).
    TXMLReaderT(const Ch *text, qsizetype length, TXMLArena *arena = nullptr)
        : s(text), n(length), fArena(arena), fElementPool(arena), fText(arena)
    {
    }
    TXMLReaderT(const TXMLReaderT &) = delete;
    TXMLReaderT &operator=(const TXMLReaderT &) = delete;
    ~TXMLReaderT()
    {
        for (TNameSlot &slot : fNames)
            settle(slot);
    }

    void readDocument(TXML &doc);
    // Reads one element into e (already cleared); false when the text is used up.
    bool readElement(TXMLElement *e, int depth);
    // Passes over white space and comments; false when the text is used up, else at a "<".
    bool moreElements();

private:
    const Ch *s;
    qsizetype n;
    qsizetype p = 0;
    TXMLArena *fArena;
    // Elements, child lists and strings are taken from pools rather than one heap block each.
    TXMLElementPool fElementPool;
    TXMLTextPool fText;
    // Children gathered per depth, so that each child list is allocated once at its final size.
    // (A deque: growing it leaves the lists of the levels above where they are.)
    std::deque<std::vector<TXMLElement *>> fChildren;

    TSpan<Ch> all() const { return {s, n}; }
    TSpan<Ch> span(qsizetype from, qsizetype to) const { return {s + from, to - from}; }
    char16_t at(qsizetype i) const { return unit(s[i]); }

    // The tag for name, shared with every element of that tag read before. Each slot's string holds
    // a large reserve of references, so that handing it out costs no atomic step; what was not handed
    // out is given back when the slot is refilled or the reader ends.
    static constexpr int kNameReserve = 1 << 24;
    struct TNameSlot {
        QString name;
        int handed = 0;
        // The arena's record of the name, while it is handed out.
        std::size_t record = 0;
        // No blank, double quote or ">" in the name (which the writer could not give back).
        bool plain = true;
    };
    // Whether the tag interned last was plain.
    bool fPlainName = false;
    TNameSlot fNames[256];

    static quint32 nameHash(TSpan<Ch> name)
    {
        // The first eight characters and the last, and the length: tags differ there, and a
        // weak hash costs only a refilled slot.
        quint64 w = quint64(name.size());
        const qsizetype k = qMin<qsizetype>(name.size(), 8);
        for (qsizetype i = 0; i < k; ++i)
            w = (w << 8) ^ name[i];
        if (name.size() > 8)
            w ^= quint64(name[name.size() - 1]) << 56;
        return quint32((w * 0x9E3779B97F4A7C15ull) >> 56);
    }
    void settle(TNameSlot &slot)
    {
        if (QArrayData *d = slot.name.data_ptr().d_ptr()) {
            if (fArena)
                fArena->CountText(slot.record, slot.handed, 0);
            d->ref_.fetchAndSubOrdered(kNameReserve - slot.handed);
        }
        slot.handed = 0;
    }
    void intern(TSpan<Ch> name, QString &to)
    {
        TNameSlot &slot = fNames[nameHash(name)];
        if (!(name == QStringView(slot.name)) || slot.handed == kNameReserve) {
            settle(slot);
            if (!(name == QStringView(slot.name))) {
                slot.name = toQString(name);
                slot.plain = std::none_of(slot.name.cbegin(), slot.name.cend(), [](QChar c) {
                    return isWhite(c.unicode()) || c == u'"' || c == u'>';
                });
            }
            if (QArrayData *d = slot.name.data_ptr().d_ptr()) {
                if (fArena) {
                    try {
                        slot.record = fArena->AddText(d, 0, 0);
                    } catch (...) {
                        slot.name = QString();
                        throw;
                    }
                }
                d->ref_.fetchAndAddOrdered(kNameReserve);
            }
        }
        fPlainName = slot.plain;
        QStringPrivate &dp = slot.name.data_ptr();
        if (!dp.d_ptr()) {
            to = slot.name;
            return;
        }
        to = QString(QStringPrivate(dp.d_ptr(), dp.data(), dp.size));
        ++slot.handed;
    }
    bool startsAt(qsizetype pos, const char *lit) const
    {
        for (qsizetype i = 0; lit[i]; ++i) {
            if (pos + i >= n || at(pos + i) != char16_t(uchar(lit[i])))
                return false;
        }
        return true;
    }
    qsizetype find(const char *lit, qsizetype from) const
    {
        for (;;) {
            const qsizetype i = all().indexOf(lit[0], from);
            if (i < 0 || startsAt(i, lit))
                return i;
            from = i + 1;
        }
    }
    bool atEndTag(qsizetype pos, QStringView name) const
    {
        return pos + name.size() + 3 <= n && at(pos) == u'<' && at(pos + 1) == u'/'
               && span(pos + 2, pos + 2 + name.size()) == name && at(pos + 2 + name.size()) == u'>';
    }
    qsizetype findEndTag(qsizetype from, QStringView name) const
    {
        for (;;) {
            const qsizetype i = all().indexOf('<', from);
            if (i < 0 || atEndTag(i, name))
                return i;
            from = i + 1;
        }
    }
    QString excerpt(qsizetype pos) const
    {
        pos = qMin(pos, n);
        return toQString(span(pos, qMin(n, pos + 24)));
    }
    void skipWhite()
    {
        while (p < n && isWhite(at(p)))
            ++p;
    }
    // Position of the ">" closing the tag that starts at start, skipping quoted text; -1 if none.
    qsizetype tagEnd(qsizetype start) const
    {
        bool quoted = false;
        for (qsizetype i = start + 1; i < n; ++i) {
            const char16_t c = at(i);
            if (c == u'"')
                quoted = !quoted;
            else if (c == u'>' && !quoted)
                return i;
        }
        return -1;
    }
    // Skips "<!-- ... -->" at p; false when it is not a comment.
    bool skipComment()
    {
        if (p + 1 >= n || at(p + 1) != u'!' || !startsAt(p, "<!--"))
            return false;
        const qsizetype end = find("-->", p + 4);
        if (end < 0)
            throw EXMLError(QStringLiteral("Malformed XML (expecting > at position %1 in tag !--) [%2]")
                                .arg(n + 1)
                                .arg(excerpt(p)));
        p = end + 3;
        return true;
    }
    // Attribute entries of the tag being read, moved into the element's list at its final size
    // (a document's go straight into its arena's list).
    std::vector<QString> fAttributes;

    void moveAttributes(TXMLElement *e)
    {
        if (fArena) {
            e->fAttributes = fArena->CloseList();
            return;
        }
        if (fAttributes.empty())
            return;
        e->fAttributes.reserve(qsizetype(fAttributes.size()));
        for (QString &entry : fAttributes)
            e->fAttributes.append(std::move(entry));
        fAttributes.clear();
    }
    // A string of at most bound characters that fill writes (returning its end; it may write
    // kDecodeSlack characters more), from the pool when it fits there; listEntry: for an
    // attribute list.
    template <typename F>
    QString build(qsizetype bound, bool listEntry, F &&fill)
    {
        if (char16_t *out = fText.room(bound + kDecodeSlack))
            return fText.take(fill(out) - out, listEntry);
        QString own(bound + kDecodeSlack, Qt::Uninitialized);
        char16_t *out = reinterpret_cast<char16_t *>(own.data());
        own.truncate(fill(out) - out);
        fText.own(own, listEntry);
        return own;
    }
    // The text with its references decoded.
    QString pooledText(TSpan<Ch> text)
    {
        return build(text.size(), false, [&](char16_t *out) { return decodeTo(out, text, s + n); });
    }
    // One token of a tag: the name when first, else an attribute (into e) or a word.
    void takeToken(TSpan<Ch> token, bool first, TXMLElement *e, QStringList *words, TSpan<Ch> &name);
    // Splits the tag text [from, to) into its name, attributes (into e) or words (a declaration).
    TSpan<Ch> parseTag(qsizetype from, qsizetype to, TXMLElement *e, QStringList *words);
    // Reads an element's tag from just after its "<" in one pass; the position of its closing ">",
    // or -1 when the text ends first (the name and attributes read so far are in e).
    qsizetype scanTag(qsizetype from, TXMLElement *e);
};

template <typename Ch>
void TXMLReaderT<Ch>::takeToken(TSpan<Ch> token, bool first, TXMLElement *e, QStringList *words, TSpan<Ch> &name)
{
    token = unquoted(token);
    if (first) {
        if (token.endsWith(u'/'))
            token = token.left(token.size() - 1);
        name = unquoted(token);
        if (e)
            intern(name, e->fName);
        return;
    }
    const qsizetype eq = token.indexOf('=');
    if (eq < 0) {
        if (words)
            words->append(toQString(token));
        return;
    }
    if (!e)
        return;
    const TSpan<Ch> attrName = token.left(eq);
    TSpan<Ch> value = token.mid(eq + 1);
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    else if (value.size() >= 3 && value.startsWith(u'"') && value.endsWith(u'/') && value[value.size() - 2] == u'"')
        value = value.mid(1, value.size() - 3);
    auto entry = [&] {
        return build(attrName.size() + 1 + value.size(), true, [&](char16_t *out) {
            out = decodeTo(out, attrName, s + n);
            *out++ = u'=';
            return decodeTo(out, value, s + n);
        });
    };
    if (fArena) {
        // Room first: once built, the entry is on the arena's record and must reach its list.
        fArena->ReserveListEntry();
        fArena->PutListEntry(entry());
    } else {
        fAttributes.push_back(entry());
    }
}

template <typename Ch>
TSpan<Ch> TXMLReaderT<Ch>::parseTag(qsizetype from, qsizetype to, TXMLElement *e, QStringList *words)
{
    TSpan<Ch> name;
    bool first = true;
    qsizetype i = from;
    while (i < to) {
        while (i < to && isWhite(at(i)))
            ++i;
        if (i >= to)
            break;
        const qsizetype start = i;
        bool quoted = false;
        while (i < to) {
            const char16_t c = at(i);
            if (c == u'"')
                quoted = !quoted;
            else if (!quoted && isWhite(c))
                break;
            ++i;
        }
        takeToken(span(start, i), first, e, words, name);
        first = false;
    }
    if (e)
        moveAttributes(e);
    return name;
}

template <typename Ch>
qsizetype TXMLReaderT<Ch>::scanTag(qsizetype from, TXMLElement *e)
{
    TSpan<Ch> name;
    bool first = true;
    qsizetype i = from;
    for (;;) {
        while (i < n && isWhite(at(i)))
            ++i;
        if (i >= n || at(i) == u'>')
            break;
        const qsizetype start = i;
        while (i < n) {
            const char16_t c = at(i);
            if (c == u'"') {
                // Quoted text runs to the next double quote, blanks and ">" included.
                const qsizetype q = all().indexOf('"', i + 1);
                i = q < 0 ? n : q + 1;
                continue;
            }
            if (c == u'>' || isWhite(c))
                break;
            ++i;
        }
        takeToken(span(start, i), first, e, nullptr, name);
        first = false;
    }
    moveAttributes(e);
    return i < n ? i : -1;
}

template <typename Ch>
bool TXMLReaderT<Ch>::moreElements()
{
    for (;;) {
        skipWhite();
        if (p >= n)
            return false;
        if (at(p) != u'<')
            throw EXMLError(QStringLiteral("Malformed XML at %1, looking for >: %2").arg(p + 1).arg(excerpt(p)));
        if (!skipComment())
            return true;
    }
}

template <typename Ch>
bool TXMLReaderT<Ch>::readElement(TXMLElement *e, int depth)
{
    if (!moreElements())
        return false;
    const qsizetype start = p;
    fPlainName = false;
    const qsizetype end = scanTag(start + 1, e);
    if (end < 0)
        throw EXMLError(QStringLiteral("Illformed XML at %1: in Element %2[%3] (%4)")
                            .arg(start + 1)
                            .arg(e->fName, e->GetAttribute(QStringLiteral("Name")), excerpt(start)));
    // The writer cannot give a nameless element back ("</>" reads as an end tag, "< a=..." as a
    // tag named by its first attribute), so it is refused here rather than damaged on saving.
    if (e->fName.isEmpty())
        throw EXMLError(QStringLiteral("Malformed XML (element without a tag at position %1) [%2]")
                            .arg(start + 1)
                            .arg(excerpt(start)));
    p = end + 1;
    const bool selfClosing = at(end - 1) == u'/' && end - 1 > start;
    // A quoted tag can hold what the writer, which writes tags as they are, cannot give back.
    if ((!selfClosing && e->fName.endsWith(u'/')) || !fPlainName)
        throw EXMLError(QStringLiteral("Malformed XML (tag that cannot be written back at position %1) [%2]")
                            .arg(start + 1)
                            .arg(excerpt(start)));
    if (selfClosing)
        return true;
    if (depth > kMaxXMLDepth)
        throw EXMLError(QStringLiteral("Malformed XML (elements nested deeper than %1 at position %2)")
                            .arg(kMaxXMLDepth)
                            .arg(start + 1));

    const QStringView name = e->fName;
    auto missingEnd = [&] { return EXMLError(QStringLiteral("Missing end-element: </") + name.toString() + u'>'); };
    skipWhite();
    if (p < n && at(p) != u'<') {
        const qsizetype close = findEndTag(p, name);
        if (close < 0)
            throw missingEnd();
        e->fValue = pooledText(span(p, close));
        p = close + name.size() + 3;
        return true;
    }
    // The children gathered so far become the element's, also when reading fails part way.
    while (fChildren.size() <= size_t(depth))
        fChildren.emplace_back();
    struct TAdopt {
        TXMLElement *e;
        std::vector<TXMLElement *> &children;
        TXMLElementPool &pool;
        ~TAdopt()
        {
            const TXMLListPoolScope fromPool(pool);
            e->fElements.assign(children.begin(), children.end());
            children.clear();
        }
    } adopt{e, fChildren[size_t(depth)], fElementPool};
    for (;;) {
        skipWhite();
        while (skipComment())
            skipWhite();
        // A text that stops inside the children is damaged: loading it as a partial tree would
        // let the caller save the loss back over the file.
        if (p >= n)
            throw EXMLError(QStringLiteral("Malformed XML (the text ends inside element %1 at position %2)")
                                .arg(e->fName)
                                .arg(n + 1));
        if (atEndTag(p, name)) {
            p += name.size() + 3;
            return true;
        }
        if (startsAt(p, "</"))
            throw missingEnd();
        auto *child = new (fElementPool) TXMLElement;
        child->fInArena = fArena != nullptr;
        child->fOwner = e;
        adopt.children.push_back(child);
        if (!readElement(child, depth + 1))
            throw EXMLError(QStringLiteral("Malformed XML (the text ends inside element %1 at position %2)")
                                .arg(e->fName)
                                .arg(n + 1));
        // The writer puts a line break after each element; its first character is passed over.
        // A "<" is never passed over, so siblings written on one line read back too.
        if (p < n && at(p) != u'<')
            ++p;
    }
}

template <typename Ch>
void TXMLReaderT<Ch>::readDocument(TXML &doc)
{
    for (;;) {
        skipWhite();
        if (p >= n || at(p) != u'<')
            throw EXMLError(
                QStringLiteral("Malformed XML (expecting < at position %1) [%2]").arg(p + 1).arg(excerpt(p)));
        if (skipComment())
            continue;
        const qsizetype start = p;
        const qsizetype end = tagEnd(start);
        QStringList words;
        if (end < 0) {
            TXMLElement probe;
            parseTag(start + 1, n, &probe, nullptr);
            throw EXMLError(QStringLiteral("Malformed XML (expecting > at position %1 in tag %2) [%3]")
                                .arg(n + 1)
                                .arg(probe.Name(), excerpt(start)));
        }
        const TSpan<Ch> name = parseTag(start + 1, end, nullptr, &words);
        if (name.equalsLatin1("?xml")) {
            doc.SetHeader(toQString(span(start, end + 1)));
            p = end + 1;
        } else if (name.equalsLatin1("!DOCTYPE")) {
            doc.SetDocType(words.isEmpty() ? QString() : words.first());
            // Written back as it is, such a name would end the declaration early or be cut short.
            for (QChar c : doc.DocType()) {
                if (isWhite(c.unicode()) || c == u'"' || c == u'>' || c == u'[')
                    throw EXMLError(QStringLiteral("Malformed XML (document type that cannot be written back at position %1) [%2]")
                                        .arg(start + 1)
                                        .arg(excerpt(start)));
            }
            p = end + 1;
            // An internal subset runs to "]" and the ">" after it.
            const qsizetype open = span(start, end).indexOf('[');
            if (open >= 0) {
                const qsizetype close = all().indexOf(']', start + open);
                const qsizetype gt = close < 0 ? -1 : all().indexOf('>', close);
                if (gt < 0)
                    throw EXMLError(QStringLiteral("Malformed XML (expecting > at position %1 in tag !DOCTYPE) [%2]")
                                        .arg(n + 1)
                                        .arg(excerpt(start)));
                p = gt + 1;
            }
        } else {
            break;
        }
    }
    while (moreElements()) {
        if (doc.fElements.size() == doc.fElements.capacity())
            doc.fElements.reserve(std::max<std::size_t>(4, 2 * doc.fElements.size()));
        auto *e = new (fElementPool) TXMLElement;
        e->fInArena = fArena != nullptr;
        e->fOwner = &doc;
        doc.fElements.push_back(e);
        doc.ListChanged();
        readElement(e, 1);
    }
}

namespace {

template <typename Ch>
void readDocument(TXML &doc, TXMLArena *arena, const Ch *text, qsizetype length)
{
    try {
        TXMLReaderT<Ch> reader(text, length, arena);
        reader.readDocument(doc);
    } catch (...) {
        // What was read before the fault is freed element by element.
        arena->MarkChanged();
        throw;
    }
}

} // namespace

void TXMLElement::XMLFromString(const QString &text)
{
    Clear();
    fName.clear();
    fValue.clear();
    TXMLReaderT<char16_t> reader(reinterpret_cast<const char16_t *>(text.utf16()), text.size());
    reader.readElement(this, 1);
}

void TXMLElement::XMLFromStrings(const QStringList &lines)
{
    XMLFromString(lines.isEmpty() ? QString() : lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

void TXML::XMLFromString(const QString &text)
{
    if (text.isEmpty()) {
        Clear();
        return;
    }
    readDocument(*this, newArena(), reinterpret_cast<const char16_t *>(text.utf16()), text.size());
}

void TXML::XMLFromStrings(const QStringList &lines)
{
    XMLFromString(lines.isEmpty() ? QString() : lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

void TXML::XMLFromBytes(const QByteArray &bytes)
{
    if (!isAscii(bytes)) {
        XMLFromString(DecodeText(bytes));
        return;
    }
    if (bytes.isEmpty()) {
        Clear();
        return;
    }
    readDocument(*this, newArena(), bytes.constData(), bytes.size());
}

void TXML::applyTagConvert(const QStringList *tagConvert)
{
    if (!tagConvert || tagConvert->isEmpty())
        return;
    std::vector<TXMLElementHolder *> stack{this};
    std::vector<TXMLElement *> all;
    while (!stack.empty()) {
        TXMLElementHolder *h = stack.back();
        stack.pop_back();
        for (TXMLElement *c : h->Elements()) {
            all.push_back(c);
            stack.push_back(c);
        }
    }
    for (const QString &rule : *tagConvert) {
        const QString from = entryName(rule).toString();
        const QString to = entryValue(rule).toString();
        for (TXMLElement *e : all) {
            if (e->Name() == from)
                e->SetName(to);
        }
    }
}

void TXML::XMLFromFile(const QString &fileName, const QStringList *tagConvert)
{
    // Documents come from folders other users can write to (shared presentations, sessions,
    // update lists): a FIFO or device under the name must not hang the program, nor a huge file
    // flood it.
    const TPlacedFile file = ReadPlacedFile(fileName);
    if (file.status == TPlacedStatus::Missing || file.status == TPlacedStatus::Failed)
        throw EFOpenError(file.error);
    if (file.status != TPlacedStatus::Ok)
        throw EReadError(file.error);
    XMLFromBytes(file.bytes);
    applyTagConvert(tagConvert);
}

void TXML::XMLFromStream(TStream &stream, const QStringList *tagConvert)
{
    XMLFromBytes(stream.ReadAll());
    applyTagConvert(tagConvert);
}

// ---------------------------------------------------------------------------------------------
// Writer

// Writes lines into a list, or into one text (QString), or straight into bytes for files: the
// output is ASCII apart from tags and names that hold other characters, which go out as UTF-8.
// With a sink, the bytes go out a chunk at a time: a document of many megabytes never lies in
// memory whole (a buffer that size is fresh pages and copies on every growth, at every save).
class TXMLWriter {
public:
    using TSink = std::function<void(const char *data, qsizetype size)>;
    static constexpr qsizetype kChunk = 256 * 1024;

    explicit TXMLWriter(QStringList *lines = nullptr) : fLines(lines) {}
    explicit TXMLWriter(QByteArray *bytes) : fLines(nullptr), fBytes(bytes) {}
    explicit TXMLWriter(TSink sink) : fLines(nullptr), fBytes(&fChunk), fSink(std::move(sink))
    {
        fChunk.reserve(kChunk + kChunk / 4);
    }

    void endLine()
    {
        if (fLines) {
            fLines->append(fBuf);
            fBuf.clear();
        } else {
            add("\r\n");
            if (fSink && fChunk.size() >= kChunk)
                flush();
        }
    }
    // Hands what is left to the sink.
    void flush()
    {
        if (fSink && !fChunk.isEmpty()) {
            fSink(fChunk.constData(), fChunk.size());
            fChunk.resize(0); // keeps the capacity
        }
    }
    void raw(QStringView s) { add(s); }
    // name: also white space anywhere, which would otherwise end an attribute name.
    void escaped(QStringView v, bool name = false);
    void element(const TXMLElement &e);
    QString &buffer() { return fBuf; }

private:
    QStringList *fLines;
    QByteArray *fBytes = nullptr;
    QByteArray fChunk;
    TSink fSink;
    QString fBuf;

    void add(const char *ascii)
    {
        if (fBytes)
            fBytes->append(ascii);
        else
            fBuf.append(QLatin1StringView(ascii));
    }
    void add(char16_t c)
    {
        if (fBytes && c < 128)
            fBytes->append(char(c));
        else if (fBytes)
            fBytes->append(QStringView(&c, 1).toUtf8());
        else
            fBuf.append(QChar(c));
    }
    void add(QStringView s)
    {
        if (!fBytes) {
            fBuf.append(s);
            return;
        }
        const qsizetype at = fBytes->size();
        fBytes->resize(at + s.size());
        char *out = fBytes->data() + at;
        for (qsizetype i = 0; i < s.size(); ++i) {
            const char16_t c = s.utf16()[i];
            if (c >= 128) {
                fBytes->resize(at);
                fBytes->append(s.toUtf8());
                return;
            }
            out[i] = char(c);
        }
    }
    // Characters known to be below 128.
    void addPlain(const char16_t *s, qsizetype n)
    {
        if (!fBytes) {
            fBuf.append(QStringView(s, n));
            return;
        }
        const qsizetype at = fBytes->size();
        fBytes->resize(at + n);
        char *out = fBytes->data() + at;
        qsizetype i = 0;
#if defined(__SSE2__)
        for (; i + 16 <= n; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 8));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(a, b));
        }
#endif
        for (; i < n; ++i)
            out[i] = char(s[i]);
    }
    void reference(char16_t c)
    {
        char buf[16];
        std::snprintf(buf, sizeof buf, "&#%d;", int(c));
        add(buf);
    }
};

namespace {

// Which characters below 128 go out as they are: bit 1 anywhere (printable ASCII but the markup
// characters and the blank), bit 2 also inside a value after its first character (the blank, tab,
// CR and LF). Leading white space and white space in names are written as references.
constexpr std::array<uint8_t, 128> kPlainChars = [] {
    std::array<uint8_t, 128> t{};
    for (int c = 33; c < 128; ++c)
        t[size_t(c)] = 3;
    for (const char c : {'<', '>', '&', '\'', '"'})
        t[size_t(c)] = 0;
    for (const char c : {' ', '\t', '\r', '\n'})
        t[size_t(c)] = 2;
    return t;
}();

} // namespace

void TXMLWriter::escaped(QStringView v, bool name)
{
    const char16_t *s = v.utf16();
    const qsizetype n = v.size();
    const uint8_t inside = name ? 1 : 2;
    qsizetype runStart = 0;
    auto flush = [&](qsizetype i) {
        if (i > runStart)
            addPlain(s + runStart, i - runStart);
        runStart = i + 1;
    };
    for (qsizetype i = 0; i < n; ++i) {
#if defined(__SSE2__)
        // Past the first character, whole blocks of printable ASCII without markup characters are
        // let through eight at a time (notes are mostly such text).
        if (i > 0) {
            const __m128i low = _mm_set1_epi16(name ? 0x21 : 0x20);
            const __m128i high = _mm_set1_epi16(0x7F);
            while (i + 8 <= n) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
                // Signed compares: units from 0x8000 up count as negative, below low, so they stop too.
                __m128i stop = _mm_or_si128(_mm_cmplt_epi16(v, low), _mm_cmpgt_epi16(v, high));
                for (const char16_t m : {u'<', u'>', u'&', u'\'', u'"'})
                    stop = _mm_or_si128(stop, _mm_cmpeq_epi16(v, _mm_set1_epi16(short(m))));
                if (_mm_movemask_epi8(stop))
                    break;
                i += 8;
            }
            if (i >= n)
                break;
        }
#endif
        const char16_t c = s[i];
        if (c < 128 && (kPlainChars[c] & (i == 0 ? 1 : inside)))
            continue;
        flush(i);
        switch (c) {
        case u'<': add("&lt;"); break;
        case u'>': add("&gt;"); break;
        case u'&': add("&amp;"); break;
        case u'\'': add("&apos;"); break;
        case u'"': add("&quot;"); break;
        default: reference(c); break; // leading white space, controls, everything above 127
        }
    }
    flush(n);
}

void TXMLWriter::element(const TXMLElement &e)
{
    add(u'<');
    add(e.Name());
    for (const QString &entry : e.Attributes()) {
        // Each entry is written with its own value, so a repeated name loses nothing.
        add(u' ');
        // The reader decodes references in names as in values, so a name is escaped the same way.
        escaped(entryName(entry), true);
        add("=\"");
        escaped(entryValue(entry));
        add(u'"');
    }
    if (e.ElementCount() > 0) {
        add(u'>');
        endLine();
        for (const TXMLElement *child : e.Elements())
            element(*child);
        add("</");
        add(e.Name());
        add(u'>');
    } else if (!e.Value().isEmpty()) {
        add(u'>');
        escaped(e.Value());
        add("</");
        add(e.Name());
        add(u'>');
    } else {
        add("/>");
    }
    endLine();
}

namespace {

// The inferred document type description written when EmbedDTD is on.
struct TDTDElement {
    QString name;
    int count = 0;
    bool pcdata = false;
    QStringList subElements;
    QStringList attributes;
    QList<int> attributeCounts;
};

void inferDTD(const TXMLElementHolder &h, QList<TDTDElement> &dtd)
{
    for (const TXMLElement *e : h.Elements()) {
        auto it = std::find_if(dtd.begin(), dtd.end(), [&](const TDTDElement &d) { return d.name == e->Name(); });
        if (it == dtd.end()) {
            TDTDElement d;
            d.name = e->Name();
            dtd.append(d);
            it = dtd.end() - 1;
        }
        it->count++;
        if (e->ElementCount() == 0 && !e->Value().isEmpty())
            it->pcdata = true;
        for (const QString &entry : e->Attributes()) {
            const QString name = entryName(entry).toString();
            const qsizetype i = it->attributes.indexOf(name);
            if (i < 0) {
                it->attributes.append(name);
                it->attributeCounts.append(1);
            } else {
                it->attributeCounts[i]++;
            }
        }
        for (const TXMLElement *c : e->Elements()) {
            if (!it->subElements.contains(c->Name()))
                it->subElements.append(c->Name());
        }
        inferDTD(*e, dtd);
    }
}

} // namespace

void TXML::writeTo(TXMLWriter &w)
{
    if (fHeader.isEmpty())
        fHeader = QStringLiteral("<?xml version=\"1.0\"?>");
    w.raw(fHeader);
    w.endLine();
    if (fEmbedDTD) {
        if (fDocType.isEmpty())
            fDocType = QStringLiteral("Unknown");
        w.raw(QStringLiteral("<!DOCTYPE %1 [").arg(fDocType));
        w.endLine();
        QList<TDTDElement> dtd;
        inferDTD(*this, dtd);
        for (const TDTDElement &d : dtd) {
            QString content;
            if (!d.subElements.isEmpty())
                content = QStringLiteral("(") + d.subElements.join(QStringLiteral(" | ")) + QStringLiteral(")*");
            else
                content = d.pcdata ? QStringLiteral("(#PCDATA)") : QStringLiteral("EMPTY");
            w.raw(QStringLiteral("<!ELEMENT %1 %2>").arg(d.name, content));
            w.endLine();
            if (d.attributes.isEmpty())
                continue;
            w.raw(QStringLiteral("<!ATTLIST %1").arg(d.name));
            w.endLine();
            for (int i = 0; i < d.attributes.size(); ++i) {
                w.raw(QStringLiteral("          %1 %2 %3")
                          .arg(d.attributes[i], QStringLiteral("CDATA"),
                               d.attributeCounts[i] == d.count ? QStringLiteral("#REQUIRED")
                                                               : QStringLiteral("#IMPLIED")));
                w.endLine();
            }
            w.raw(u">");
            w.endLine();
        }
        w.raw(u"]>");
        w.endLine();
    } else if (!fDocType.isEmpty()) {
        w.raw(QStringLiteral("<!DOCTYPE %1 SYSTEM \"%1.dtd\">").arg(fDocType));
        w.endLine();
    }
    for (const TXMLElement *e : Elements())
        w.element(*e);
}

void TXMLElement::AsStrings(QStringList &lines) const
{
    TXMLWriter w(&lines);
    w.element(*this);
}

QString TXMLElement::AsString() const
{
    TXMLWriter w;
    w.element(*this);
    return w.buffer();
}

void TXML::XMLAsStrings(QStringList &lines)
{
    TXMLWriter w(&lines);
    writeTo(w);
}

QString TXML::XMLAsString()
{
    TXMLWriter w;
    writeTo(w);
    return w.buffer();
}

QByteArray TXML::XMLAsBytes()
{
    // Pure ASCII except for tags and names that hold other characters; those go out as UTF-8,
    // which the reader's encoding rule reads back.
    QByteArray bytes;
    TXMLWriter w(&bytes);
    writeTo(w);
    return bytes;
}

void TXML::XMLToFile(const QString &fileName)
{
    TSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        throw EFOpenError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, f.Reason()));
    const auto failed = [&] {
        return EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, f.Reason()));
    };
    TXMLWriter w([&](const char *data, qsizetype size) {
        if (f.write(data, size) != size)
            throw failed();
    });
    writeTo(w);
    w.flush();
    // A short write never replaces the file.
    if (!f.Commit())
        throw failed();
}

void TXML::XMLToStream(TStream &stream)
{
    TXMLWriter w([&](const char *data, qsizetype size) { stream.WriteBuffer(data, size); });
    writeTo(w);
    w.flush();
}
