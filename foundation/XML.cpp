#include "XML.h"

#include <algorithm>

#include <QFile>
#include <QSaveFile>

#include "AsciiCase.h"
#include "Stream.h"
#include "TextFile.h"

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

TXMLElementHolder::~TXMLElementHolder()
{
    unlinkFromOwner();
    for (TXMLElement *child : fElements) {
        if (child->fOwner == this) {
            child->fOwner = nullptr;
            delete child;
        }
    }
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
    fOwner = nullptr;
}

void TXMLElementHolder::Clear()
{
    std::vector<TXMLElement *> children;
    children.swap(fElements);
    for (TXMLElement *child : children) {
        if (child->fOwner == this) {
            child->fOwner = nullptr;
            delete child;
        }
    }
    iterator = -1;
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
    if (i >= 0 && i < ElementCount())
        fElements[size_t(i)] = element;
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
    element->fOwner = this;
    return element;
}

void TXMLElementHolder::AddForeignElement(TXMLElement *element)
{
    if (element)
        fElements.push_back(element);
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
    newElement->fOwner = this;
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
    newElement->fOwner = this;
    return newElement;
}

void TXMLElementHolder::RemoveElement(TXMLElement *element)
{
    auto it = std::find(fElements.begin(), fElements.end(), element);
    if (it == fElements.end())
        return;
    fElements.erase(it);
    if (element->fOwner == this)
        element->fOwner = nullptr;
    iterator = -1;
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
}

void TXMLElementHolder::Swap(int index1, int index2)
{
    if (index1 < 0 || index1 >= ElementCount() || index2 < 0 || index2 >= ElementCount())
        throw EXMLError(QStringLiteral("Element index out of bounds (%1, %2)").arg(index1).arg(index2));
    std::swap(fElements[size_t(index1)], fElements[size_t(index2)]);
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

void TXMLElement::Clear()
{
    TXMLElementHolder::Clear();
    fAttributes.clear();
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
    const int i = IndexOfAttribute(name);
    if (i >= 0)
        fAttributes.removeAt(i);
}

void TXMLElement::prioritiseAttribtue(const QString &name)
{
    const int i = IndexOfAttribute(name);
    if (i > 0)
        fAttributes.move(i, 0);
}

QString TXMLElement::priorityAttributeName() const
{
    return fAttributes.isEmpty() ? QString() : entryName(fAttributes.first()).toString();
}

QString TXMLElement::GetAttributeEx(const QString &name) const
{
    for (const TXMLElement *e = this; e; e = e->fOwner ? e->fOwner->AsElement() : nullptr) {
        for (const TXMLElement *child : e->fElements) {
            if (AsciiEqualText(child->Name(), name)) {
                if (!child->Value().isEmpty())
                    return child->Value();
                break;
            }
        }
        QString v = e->GetAttribute(name);
        if (!v.isEmpty())
            return v;
        // A locale-prefixed attribute ("de_Title") answers for the bare name ("Title").
        for (const QString &entry : e->fAttributes) {
            const QStringView n = entryName(entry);
            if (n.size() > name.size() && AsciiIndexOfText(n, name) == n.size() - name.size()) {
                v = entryValue(entry).toString();
                if (!v.isEmpty())
                    return v;
            }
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
    copy->fAttributes = fAttributes;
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

TXML::~TXML() = default;

// ---------------------------------------------------------------------------------------------
// Reader

namespace {

inline bool isWhite(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

struct TEntity {
    const char16_t *name;
    char16_t ch;
};
constexpr TEntity kEntities[] = {
    {u"lt", u'<'}, {u"gt", u'>'}, {u"amp", u'&'}, {u"apos", u'\''}, {u"nbsp", 0x00A0}, {u"quot", u'"'},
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

// Appends text with its character and entity references decoded.
void decodeInto(QString &out, QStringView text)
{
    const char16_t *s = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype amp = i;
        while (amp < n && s[amp] != u'&')
            ++amp;
        out.append(QStringView(s + i, amp - i));
        if (amp >= n)
            break;
        qsizetype semi = amp + 1;
        while (semi < n && s[semi] != u';')
            ++semi;
        if (semi >= n)
            throw EXMLError(QStringLiteral("Escape sequence error:") + text.mid(amp + 1).toString());
        const QStringView ref(s + amp + 1, semi - amp - 1);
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
                const int d = digitValue(ref[k].unicode(), base);
                code = code * char32_t(base) + char32_t(d);
                ok = d >= 0 && code <= 0x10FFFF;
            }
            if (!ok)
                throw EXMLError(QStringLiteral("Escape code error: ") + ref.toString());
            if (code > 0xFFFF) {
                // Characters outside the basic plane become their surrogate pair.
                const char32_t v = code - 0x10000;
                out.append(QChar(char16_t(0xD800 + (v >> 10))));
                out.append(QChar(char16_t(0xDC00 + (v & 0x3FF))));
            } else {
                out.append(QChar(char16_t(code)));
            }
        } else {
            bool found = false;
            for (const TEntity &ent : kEntities) {
                if (AsciiEqualText(ref, QStringView(ent.name))) {
                    out.append(QChar(ent.ch));
                    found = true;
                    break;
                }
            }
            if (!found)
                throw EXMLError(QStringLiteral("Escape code error: ") + ref.toString());
        }
        i = semi + 1;
    }
}

inline QString decoded(QStringView text)
{
    QString out;
    if (!text.contains(u'&'))
        return text.toString();
    out.reserve(text.size());
    decodeInto(out, text);
    return out;
}

inline QStringView unquoted(QStringView t)
{
    if (t.size() > 2 && t.front() == u'"' && t.back() == u'"')
        return t.mid(1, t.size() - 2);
    return t;
}

} // namespace

class TXMLReader {
public:
    explicit TXMLReader(QStringView text) : fText(text), s(text.utf16()), n(text.size())
    {
        fChildren.resize(kMaxXMLDepth + 2);
    }

    void readDocument(TXML &doc);
    // Reads one element into e (already cleared); false when the text is used up.
    bool readElement(TXMLElement *e, int depth);

private:
    QStringView fText;
    const char16_t *s;
    qsizetype n;
    qsizetype p = 0;
    // Tags repeat throughout a document: equal ones share one string instead of allocating each.
    QString fNameCache[256];
    // Children gathered per depth, so that each child list is allocated once at its final size.
    std::vector<std::vector<TXMLElement *>> fChildren;

    const QString &intern(QStringView name)
    {
        quint32 h = 2166136261u;
        for (QChar c : name)
            h = (h ^ c.unicode()) * 16777619u;
        QString &slot = fNameCache[h & 255];
        if (QStringView(slot) != name)
            slot = name.toString();
        return slot;
    }
    bool atEndTag(qsizetype pos, QStringView name) const
    {
        return pos + name.size() + 3 <= n && s[pos] == u'<' && s[pos + 1] == u'/'
               && QStringView(s + pos + 2, name.size()) == name && s[pos + 2 + name.size()] == u'>';
    }
    qsizetype findEndTag(qsizetype from, QStringView name) const
    {
        for (;;) {
            const qsizetype i = fText.indexOf(u'<', from);
            if (i < 0 || atEndTag(i, name))
                return i;
            from = i + 1;
        }
    }
    QString excerpt(qsizetype pos) const { return fText.mid(qMin(pos, n), 24).toString(); }
    void skipWhite()
    {
        while (p < n && isWhite(s[p]))
            ++p;
    }
    bool at(qsizetype pos, QStringView what) const
    {
        return pos + what.size() <= n && QStringView(s + pos, what.size()) == what;
    }
    // Position of the ">" closing the tag that starts at start, skipping quoted text; -1 if none.
    qsizetype tagEnd(qsizetype start, int *equals = nullptr) const
    {
        bool quoted = false;
        int eq = 0;
        for (qsizetype i = start + 1; i < n; ++i) {
            const char16_t c = s[i];
            if (c == u'"') {
                quoted = !quoted;
            } else if (!quoted) {
                if (c == u'>') {
                    if (equals)
                        *equals = eq;
                    return i;
                }
                eq += c == u'=';
            }
        }
        return -1;
    }
    // Skips "<!-- ... -->" at p; false when it is not a comment.
    bool skipComment()
    {
        if (!at(p, u"<!--"))
            return false;
        const qsizetype end = fText.indexOf(u"-->", p + 4);
        if (end < 0)
            throw EXMLError(QStringLiteral("Malformed XML (expecting > at position %1 in tag !--) [%2]")
                                .arg(n + 1)
                                .arg(excerpt(p)));
        p = end + 3;
        return true;
    }
    // Splits the tag text [from, to) into its name, attributes (into e) or words (a declaration).
    QStringView parseTag(qsizetype from, qsizetype to, TXMLElement *e, QStringList *words);
};

QStringView TXMLReader::parseTag(qsizetype from, qsizetype to, TXMLElement *e, QStringList *words)
{
    QStringView name;
    bool first = true;
    qsizetype i = from;
    while (i < to) {
        while (i < to && isWhite(s[i]))
            ++i;
        if (i >= to)
            break;
        const qsizetype start = i;
        bool quoted = false;
        while (i < to) {
            const char16_t c = s[i];
            if (c == u'"')
                quoted = !quoted;
            else if (!quoted && isWhite(c))
                break;
            ++i;
        }
        QStringView token = unquoted(QStringView(s + start, i - start));
        if (first) {
            first = false;
            if (token.endsWith(u'/'))
                token.chop(1);
            name = unquoted(token);
            if (e)
                e->fName = intern(name);
            continue;
        }
        const qsizetype eq = token.indexOf(u'=');
        if (eq < 0) {
            if (words)
                words->append(token.toString());
            continue;
        }
        if (!e)
            continue;
        const QStringView attrName = token.left(eq);
        QStringView value = token.mid(eq + 1);
        if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"')
            value = value.mid(1, value.size() - 2);
        else if (value.size() >= 3 && value.front() == u'"' && value.endsWith(u"\"/"))
            value = value.mid(1, value.size() - 3);
        QString entry;
        entry.reserve(attrName.size() + 1 + value.size());
        if (attrName.contains(u'&') || value.contains(u'&')) {
            decodeInto(entry, attrName);
            entry.append(u'=');
            decodeInto(entry, value);
        } else {
            entry.append(attrName);
            entry.append(u'=');
            entry.append(value);
        }
        e->fAttributes.append(std::move(entry));
    }
    return name;
}

bool TXMLReader::readElement(TXMLElement *e, int depth)
{
    for (;;) {
        skipWhite();
        if (p >= n)
            return false;
        if (s[p] != u'<')
            throw EXMLError(QStringLiteral("Malformed XML at %1, looking for >: %2").arg(p + 1).arg(excerpt(p)));
        if (!skipComment())
            break;
    }
    const qsizetype start = p;
    int equals = 0;
    const qsizetype end = tagEnd(start, &equals);
    if (end < 0) {
        parseTag(start + 1, n, e, nullptr);
        throw EXMLError(QStringLiteral("Illformed XML at %1: in Element %2[%3] (%4)")
                            .arg(start + 1)
                            .arg(e->fName, e->GetAttribute(QStringLiteral("Name")), excerpt(start)));
    }
    if (equals > 0)
        e->fAttributes.reserve(equals);
    parseTag(start + 1, end, e, nullptr);
    p = end + 1;
    if (s[end - 1] == u'/' && end - 1 > start)
        return true;
    if (depth > kMaxXMLDepth)
        throw EXMLError(QStringLiteral("Malformed XML (elements nested deeper than %1 at position %2)")
                            .arg(kMaxXMLDepth)
                            .arg(start + 1));

    const QStringView name = e->fName;
    auto missingEnd = [&] { return EXMLError(QStringLiteral("Missing end-element: </") + name.toString() + u'>'); };
    skipWhite();
    if (p < n && s[p] != u'<') {
        const qsizetype close = findEndTag(p, name);
        if (close < 0)
            throw missingEnd();
        e->fValue = decoded(QStringView(s + p, close - p));
        p = close + name.size() + 3;
        return true;
    }
    // The children gathered so far become the element's, also when reading fails part way.
    struct TAdopt {
        TXMLElement *e;
        std::vector<TXMLElement *> &children;
        ~TAdopt()
        {
            e->fElements.assign(children.begin(), children.end());
            children.clear();
        }
    } adopt{e, fChildren[size_t(depth)]};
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
        if (at(p, u"</"))
            throw missingEnd();
        auto *child = new TXMLElement;
        child->fOwner = e;
        adopt.children.push_back(child);
        if (!readElement(child, depth + 1))
            throw EXMLError(QStringLiteral("Malformed XML (the text ends inside element %1 at position %2)")
                                .arg(e->fName)
                                .arg(n + 1));
        // The writer puts a line break after each element; its first character is passed over.
        // A "<" is never passed over, so siblings written on one line read back too.
        if (p < n && s[p] != u'<')
            ++p;
    }
}

void TXMLReader::readDocument(TXML &doc)
{
    for (;;) {
        skipWhite();
        if (p >= n || s[p] != u'<')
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
        const QStringView name = parseTag(start + 1, end, nullptr, &words);
        if (name == u"?xml") {
            doc.SetHeader(fText.mid(start, end - start + 1).toString());
            p = end + 1;
        } else if (name == u"!DOCTYPE") {
            doc.SetDocType(words.isEmpty() ? QString() : words.first());
            p = end + 1;
            // An internal subset runs to "]" and the ">" after it.
            const qsizetype open = QStringView(s + start, end - start).indexOf(u'[');
            if (open >= 0) {
                const qsizetype close = fText.indexOf(u']', start + open);
                const qsizetype gt = close < 0 ? -1 : fText.indexOf(u'>', close);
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
    for (;;) {
        auto *e = new TXMLElement;
        doc.AddElement(e);
        if (!readElement(e, 1)) {
            doc.DeleteElement(e);
            break;
        }
    }
}

void TXMLElement::XMLFromString(const QString &text)
{
    Clear();
    fName.clear();
    fValue.clear();
    TXMLReader reader(text);
    reader.readElement(this, 1);
}

void TXMLElement::XMLFromStrings(const QStringList &lines)
{
    XMLFromString(lines.isEmpty() ? QString() : lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

void TXML::XMLFromString(const QString &text)
{
    Clear();
    if (text.isEmpty())
        return;
    TXMLReader reader(text);
    reader.readDocument(*this);
}

void TXML::XMLFromStrings(const QStringList &lines)
{
    XMLFromString(lines.isEmpty() ? QString() : lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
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
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, f.errorString()));
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw EReadError(QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, f.errorString()));
    XMLFromString(DecodeText(bytes));
    applyTagConvert(tagConvert);
}

void TXML::XMLFromStream(TStream &stream, const QStringList *tagConvert)
{
    XMLFromString(DecodeText(stream.ReadAll()));
    applyTagConvert(tagConvert);
}

// ---------------------------------------------------------------------------------------------
// Writer

class TXMLWriter {
public:
    explicit TXMLWriter(QStringList *lines = nullptr) : fLines(lines) {}

    void endLine()
    {
        if (fLines) {
            fLines->append(fBuf);
            fBuf.clear();
        } else {
            fBuf += QStringLiteral("\r\n");
        }
    }
    void raw(QStringView s) { fBuf.append(s); }
    void escaped(QStringView v);
    void element(const TXMLElement &e);
    QString &buffer() { return fBuf; }

private:
    QStringList *fLines;
    QString fBuf;
    void reference(char16_t c)
    {
        fBuf += QStringLiteral("&#");
        fBuf += QString::number(int(c));
        fBuf += u';';
    }
};

void TXMLWriter::escaped(QStringView v)
{
    const char16_t *s = v.utf16();
    const qsizetype n = v.size();
    qsizetype runStart = 0;
    auto flush = [&](qsizetype i) {
        if (i > runStart)
            fBuf.append(QStringView(s + runStart, i - runStart));
        runStart = i + 1;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c >= 32 && c <= 127 && c != u'<' && c != u'>' && c != u'&' && c != u'\'' && c != u'"'
            && !(i == 0 && c == u' '))
            continue;
        if ((c == u'\t' || c == u'\r' || c == u'\n') && i > 0)
            continue;
        flush(i);
        switch (c) {
        case u'<': fBuf += QStringLiteral("&lt;"); break;
        case u'>': fBuf += QStringLiteral("&gt;"); break;
        case u'&': fBuf += QStringLiteral("&amp;"); break;
        case u'\'': fBuf += QStringLiteral("&apos;"); break;
        case u'"': fBuf += QStringLiteral("&quot;"); break;
        default: reference(c); break; // leading white space, controls, everything above 127
        }
    }
    flush(n);
}

void TXMLWriter::element(const TXMLElement &e)
{
    fBuf += u'<';
    fBuf += e.Name();
    for (const QString &entry : e.Attributes()) {
        // Each entry is written with its own value, so a repeated name loses nothing.
        fBuf += u' ';
        fBuf += entryName(entry);
        fBuf += QStringLiteral("=\"");
        escaped(entryValue(entry));
        fBuf += u'"';
    }
    if (e.ElementCount() > 0) {
        fBuf += u'>';
        endLine();
        for (const TXMLElement *child : e.Elements())
            element(*child);
        fBuf += QStringLiteral("</");
        fBuf += e.Name();
        fBuf += u'>';
    } else if (!e.Value().isEmpty()) {
        fBuf += u'>';
        escaped(e.Value());
        fBuf += QStringLiteral("</");
        fBuf += e.Name();
        fBuf += u'>';
    } else {
        fBuf += QStringLiteral("/>");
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
    return XMLAsString().toUtf8();
}

void TXML::XMLToFile(const QString &fileName)
{
    const QByteArray bytes = XMLAsBytes();
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        throw EFOpenError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, f.errorString()));
    if (f.write(bytes) != bytes.size())
        throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, f.errorString()));
    if (!f.commit())
        throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, f.errorString()));
}

void TXML::XMLToStream(TStream &stream)
{
    const QByteArray bytes = XMLAsBytes();
    stream.WriteBuffer(bytes.constData(), bytes.size());
}
