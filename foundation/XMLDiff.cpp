#include "XMLDiff.h"

#include <algorithm>
#include <utility>

#include "AsciiCase.h"
#include "CommonStrings.h"
#include "XML.h"

namespace {

struct TMarkerPrefix {
    QStringView text;
    TXMLMarker kind;
};

// Tested in this order; the first match wins.
const TMarkerPrefix kPrefixes[] = {
    {u"@@x", TXMLMarker::skip},          {u"plendo:SKIP_", TXMLMarker::skip}, {u"plendo:SEEK_", TXMLMarker::seek},
    {u"@@=", TXMLMarker::keepByName},    {u"plendo:HERE_", TXMLMarker::seek}, {u"@@-", TXMLMarker::remove},
    {u"plendo:DELE_", TXMLMarker::remove}, {u"@@+", TXMLMarker::insert},      {u"plendo:PLUS_", TXMLMarker::insert},
    {u"@@<", TXMLMarker::back},          {u"plendo:BACK_", TXMLMarker::back}, {u"plendo:EDIT_", TXMLMarker::edit},
};

const QString kDele = QStringLiteral("plendo:DELE_");
const QString kSkip = QStringLiteral("plendo:SKIP_");
const QString kPlus = QStringLiteral("plendo:PLUS_");
const QString kEdit = QStringLiteral("plendo:EDIT_");

// Above this many table cells the difference falls back to "all removed, all added": still a
// correct difference, without an unbounded allocation.
constexpr qint64 kMaxTableCells = 16 * 1024 * 1024;

QStringView nameOf(const QString &entry)
{
    const qsizetype eq = entry.indexOf(u'=');
    return eq < 0 ? QStringView(entry) : QStringView(entry).left(eq);
}

QString valueOf(const QString &entry)
{
    const qsizetype eq = entry.indexOf(u'=');
    return eq < 0 ? QString() : entry.mid(eq + 1);
}

bool startsWithSkip(const QString &tag)
{
    return tag.startsWith(u"@@x") || tag.startsWith(kSkip);
}

bool startsWithPlus(const QString &tag)
{
    return tag.startsWith(u"@@+") || tag.startsWith(kPlus);
}

QStringList briefStrings(const TXMLElementHolder &h)
{
    QStringList list;
    list.reserve(h.ElementCount());
    for (const TXMLElement *e : h.Elements())
        list.append(e->AsBriefString());
    return list;
}

bool childrenIdentical(const TXMLElementHolder &a, const TXMLElementHolder &b)
{
    if (a.ElementCount() != b.ElementCount())
        return false;
    for (int i = 0; i < a.ElementCount(); ++i) {
        if (!IdenticalElements(a.GetElement(i), b.GetElement(i), true))
            return false;
    }
    return true;
}

bool hasMarkerAttribute(const TXMLElement &e)
{
    for (const QString &entry : e.Attributes()) {
        if (ClassifyXMLMarker(nameOf(entry)) != TXMLMarker::plain)
            return true;
    }
    return false;
}

// Sets name to value in place when the element has it, else appends the entry.
void putAttribute(TXMLElement &e, QStringView name, const QString &value)
{
    const int i = e.IndexOfAttribute(name);
    if (i >= 0)
        e.Attributes()[i] = e.Attributes()[i].left(name.size() + 1) + value;
    else
        e.Attributes().append(name.toString() + u'=' + value);
}

bool attributeFrom(const TXMLElement &e, int from, QStringView name)
{
    for (int i = from; i < e.Attributes().size(); ++i) {
        if (AsciiEqualText(nameOf(e.Attributes()[i]), name))
            return true;
    }
    return false;
}

// The attributes of base B with the instructions of N applied, into E.
void mergeAttributes(const TXMLElement &B, const TXMLElement &N, TXMLElement &E)
{
    const QStringList &ba = B.Attributes();
    const QStringList &na = N.Attributes();
    int a = 0;
    int n = 0;
    while (a < ba.size() && n < na.size()) {
        const QStringView bn = nameOf(ba[a]);
        const QStringView nn = nameOf(na[n]);
        QStringView rn;
        const TXMLMarker kind = ClassifyXMLMarker(nn, &rn);
        if (kind == TXMLMarker::plain) {
            if (AsciiEqualText(nn, bn)) {
                putAttribute(E, nn, valueOf(na[n]));
                ++a;
                ++n;
            } else if (!attributeFrom(B, a, nn)) {
                // Nothing in the base to line it up with: set it here rather than stall the walk.
                putAttribute(E, nn, valueOf(na[n]));
                ++n;
            } else {
                putAttribute(E, bn, valueOf(ba[a]));
                ++a;
            }
            continue;
        }
        if (!AsciiEqualText(rn, bn)) {
            if (attributeFrom(B, a, rn)) {
                putAttribute(E, bn, valueOf(ba[a]));
                ++a;
            } else {
                // The base has no such attribute (left): an insert lands here, anything else is moot.
                if (kind == TXMLMarker::insert)
                    putAttribute(E, rn, valueOf(na[n]));
                ++n;
            }
            continue;
        }
        switch (kind) {
        case TXMLMarker::remove:
            ++a;
            ++n;
            break;
        case TXMLMarker::insert:
            // The new value is the marker's own, and it replaces the base attribute of that name.
            putAttribute(E, rn, valueOf(na[n]));
            ++a;
            ++n;
            break;
        default: // skip, and the element-only markers, which keep the attribute
            putAttribute(E, bn, valueOf(ba[a]));
            ++a;
            ++n;
            break;
        }
    }
    for (; a < ba.size(); ++a)
        putAttribute(E, nameOf(ba[a]), valueOf(ba[a]));
    // What is left of N: plain names and inserts are set; no marker reaches the merged tree.
    for (; n < na.size(); ++n) {
        QStringView rn;
        const TXMLMarker kind = ClassifyXMLMarker(nameOf(na[n]), &rn);
        if (kind == TXMLMarker::plain)
            putAttribute(E, nameOf(na[n]), valueOf(na[n]));
        else if (kind == TXMLMarker::insert)
            putAttribute(E, rn, valueOf(na[n]));
    }
}

// Takes the skip, insert and keep-by-name prefixes off the tags of a whole subtree.
void stripInsertPrefixes(TXMLElement *root)
{
    std::vector<TXMLElement *> stack{root};
    while (!stack.empty()) {
        TXMLElement *e = stack.back();
        stack.pop_back();
        const QString &tag = e->Name();
        for (QStringView p : {QStringView(u"@@x"), QStringView(kSkip), QStringView(u"@@+"), QStringView(kPlus),
                              QStringView(u"@@=")}) {
            if (tag.startsWith(p)) {
                e->SetName(tag.mid(p.size()));
                break;
            }
        }
        for (TXMLElement *c : e->Elements())
            stack.push_back(c);
    }
}

void diffChildren(TXMLElementHolder &out, const TXMLElementHolder &base, const TXMLElementHolder &now);

// A base child and its changed counterpart, written in place.
void emitChanged(TXMLElementHolder &out, const TXMLElement &b, const TXMLElement &t)
{
    if (b.Attributes() == t.Attributes() && b.Value() == t.Value() && !childrenIdentical(b, t) && t.ElementCount() > 0) {
        // Only the children changed: a plain tag without attributes holding their difference.
        TXMLElement *e = out.NewElement(t.Name());
        diffChildren(*e, b, t);
        return;
    }
    auto e = std::make_unique<TXMLElement>(kEdit + t.Name());
    e->Attributes() = t.Attributes();
    e->SetValue(t.Value());
    if (!childrenIdentical(b, t))
        diffChildren(*e, b, t);
    if (!t.Value().isEmpty() && e->ElementCount() > 0) {
        // A value beside children would not survive the text format: replace the element whole.
        out.NewElement(kDele + b.Name());
        std::unique_ptr<TXMLElement> c = t.Clone();
        c->SetName(kPlus + t.Name());
        out.AddElement(std::move(c));
        return;
    }
    out.AddElement(std::move(e));
}

// Storing appended elements under their own tags is only done when the merger cannot take one of
// them for an in-place change of a base child.
bool compactionIsSafe(const TXMLElementHolder &out, int from, const TXMLElementHolder &base)
{
    for (int k = from; k < out.ElementCount(); ++k) {
        const TXMLElement *n = out.GetElement(k);
        const QStringView tag = QStringView(n->Name()).mid(n->Name().startsWith(u"@@+") ? 3 : kPlus.size());
        if (ClassifyXMLMarker(tag) != TXMLMarker::plain)
            return false;
        const bool deep = n->Attributes().isEmpty() && n->ElementCount() > 0;
        const bool marked = hasMarkerAttribute(*n);
        for (const TXMLElement *b : base.Elements()) {
            if ((deep && AsciiEqualText(tag, b->Name())) || (marked && tag == b->Name()))
                return false;
        }
    }
    return true;
}

void compact(TXMLElementHolder &out, int start, const TXMLElementHolder &base)
{
    int lead = start;
    while (lead < out.ElementCount() && startsWithSkip(out.GetElement(lead)->Name()))
        ++lead;
    bool onlyInserts = true;
    for (int k = lead; k < out.ElementCount() && onlyInserts; ++k)
        onlyInserts = startsWithPlus(out.GetElement(k)->Name());
    if (onlyInserts && compactionIsSafe(out, lead, base)) {
        while (lead > start) {
            out.DeleteElement(out.GetElement(start));
            --lead;
        }
        for (int k = start; k < out.ElementCount(); ++k) {
            TXMLElement *e = out.GetElement(k);
            e->SetName(e->Name().mid(e->Name().startsWith(u"@@+") ? 3 : kPlus.size()));
        }
    }
    while (out.ElementCount() > start && startsWithSkip(out.GetElement(out.ElementCount() - 1)->Name()))
        out.DeleteElement(out.GetElement(out.ElementCount() - 1));
}

void diffChildren(TXMLElementHolder &out, const TXMLElementHolder &base, const TXMLElementHolder &now)
{
    const int start = out.ElementCount();
    const std::vector<TLineDiff> d = LineDifference(briefStrings(base), briefStrings(now));
    int i = 0;
    int j = 0;
    for (size_t k = 0; k < d.size(); ++k) {
        const TXMLElement *b = base.GetElement(i);
        const TXMLElement *t = now.GetElement(j);
        switch (d[k].op) {
        case '-':
            if (k + 1 < d.size() && d[k + 1].op == '+' && b && t && b->Name() == t->Name()) {
                emitChanged(out, *b, *t);
                ++i;
                ++j;
                ++k;
            } else {
                out.NewElement(kDele + b->Name());
                ++i;
            }
            break;
        case '+': {
            std::unique_ptr<TXMLElement> c = t->Clone();
            c->SetName(kPlus + t->Name());
            out.AddElement(std::move(c));
            ++j;
            break;
        }
        default:
            if (IdenticalElements(b, t, true))
                out.NewElement(kSkip + t->Name());
            else
                emitChanged(out, *b, *t);
            ++i;
            ++j;
            break;
        }
    }
    compact(out, start, base);
}

void mergeChildren(TXMLElementHolder &self, TXMLElementHolder &base, const TXMLElementHolder &nw);

// While set (XMLFromMergeTaking), a base child kept as it is moves into the merged tree instead of
// being copied: the base is given up.
thread_local bool gTakeBase = false;

// A base child changed in place by a seek, keep-by-name or plain entry: attributes and children
// merged, the value kept unless the entry gives one.
void mergeInPlace(TXMLElementHolder &self, const QString &tag, TXMLElement &B, const TXMLElement &N, bool copyBase)
{
    TXMLElement *c = self.NewElement(tag);
    if (copyBase) {
        // The entry carries no attributes: the base's stay as they are (an attribute merge would
        // give every entry of a repeated name the last one's value).
        c->Attributes() = B.Attributes();
        mergeChildren(*c, B, N);
    } else {
        c->XMLFromMerge(&B, &N);
    }
    c->SetValue(N.Value().isEmpty() ? B.Value() : N.Value());
}

void mergeChildren(TXMLElementHolder &self, TXMLElementHolder &base, const TXMLElementHolder &nw)
{
    int d = 0;
    const int nd = nw.ElementCount();
    for (;;) {
        int b = 0;
        bool atBack = false;
        QString backTag;
        auto keepBase = [&] {
            TXMLElement *kept = base.GetElement(b++);
            self.AddElement(gTakeBase ? kept : kept->Clone().release());
        };
        while (b < base.ElementCount() && d < nd && !atBack) {
            TXMLElement &B = *base.GetElement(b);
            const TXMLElement &N = *nw.GetElement(d);
            QStringView t;
            const TXMLMarker kind = ClassifyXMLMarker(N.Name(), &t);
            switch (kind) {
            case TXMLMarker::back:
                backTag = t.toString();
                atBack = true;
                ++d;
                break;
            case TXMLMarker::plain:
                if (!AsciiEqualText(t, B.Name())) {
                    keepBase();
                } else if (N.Attributes().isEmpty() && N.ElementCount() > 0) {
                    mergeInPlace(self, B.Name(), B, N, true);
                    ++b;
                    ++d;
                } else if (t == B.Name() && hasMarkerAttribute(N)) {
                    // A changed element as earlier versions wrote it: plain tag, marked attributes.
                    mergeInPlace(self, B.Name(), B, N, false);
                    ++b;
                    ++d;
                } else {
                    keepBase();
                }
                break;
            case TXMLMarker::skip:
                if (B.Name() == t)
                    ++d;
                keepBase();
                break;
            case TXMLMarker::seek:
            case TXMLMarker::keepByName: {
                const bool match = kind == TXMLMarker::seek
                                       ? (B.Name() == t && B.GetAttribute(kName) == N.GetAttribute(kName))
                                       : AsciiEqualText(B.GetAttribute(kName), N.GetAttribute(kName));
                if (match) {
                    mergeInPlace(self, t.toString(), B, N, false);
                    ++b;
                    ++d;
                } else {
                    keepBase();
                }
                break;
            }
            case TXMLMarker::insert: {
                std::unique_ptr<TXMLElement> c = N.Clone();
                c->SetName(t.toString());
                self.AddElement(std::move(c));
                ++d;
                break;
            }
            case TXMLMarker::remove:
                if (B.Name() == t && (!N.hasAttribute(kName) || B.GetAttribute(kName) == N.GetAttribute(kName))) {
                    ++b;
                    ++d;
                } else {
                    keepBase();
                }
                break;
            case TXMLMarker::edit:
                if (B.Name() == t) {
                    TXMLElement *c = self.NewElement(B.Name());
                    c->Attributes() = N.Attributes();
                    mergeChildren(*c, B, N);
                    c->SetValue(N.Value());
                    ++b;
                    ++d;
                } else {
                    keepBase();
                }
                break;
            }
        }
        while (b < base.ElementCount())
            keepBase();
        for (; d < nd && !atBack; ++d) {
            const TXMLElement &N = *nw.GetElement(d);
            QStringView t;
            const TXMLMarker kind = ClassifyXMLMarker(N.Name(), &t);
            if (kind == TXMLMarker::back) {
                backTag = t.toString();
                atBack = true;
            } else if (kind == TXMLMarker::plain || kind == TXMLMarker::insert) {
                std::unique_ptr<TXMLElement> c = N.Clone();
                c->SetName(t.toString());
                stripInsertPrefixes(c.get());
                self.AddElement(std::move(c));
            }
        }
        if (!atBack)
            return;
        // A back marker makes what was merged so far the base of the next set of changes.
        const TXMLElement *baseElement = base.AsElement();
        const bool acts = (!baseElement && backTag.isEmpty())
                          || (baseElement && base.Owner() && base.Owner()->IsElement() && backTag == baseElement->Name());
        if (!acts)
            return;
        base.Clear();
        for (const TXMLElement *c : self.Elements())
            base.AddElement(c->Clone());
        self.DeleteElements();
    }
}

} // namespace

TXMLMarker ClassifyXMLMarker(QStringView tag, QStringView *real)
{
    for (const TMarkerPrefix &p : kPrefixes) {
        if (tag.startsWith(p.text)) {
            if (real)
                *real = tag.mid(p.text.size());
            return p.kind;
        }
    }
    if (real)
        *real = tag;
    return TXMLMarker::plain;
}

std::vector<TLineDiff> LineDifference(const QStringList &a, const QStringList &b)
{
    const int m = int(a.size());
    const int n = int(b.size());
    // Lines equal at both ends are kept without entering the table.
    int pre = 0;
    while (pre < m && pre < n && a[pre] == b[pre])
        ++pre;
    int post = 0;
    while (post < m - pre && post < n - pre && a[m - 1 - post] == b[n - 1 - post])
        ++post;
    const int rm = m - pre - post;
    const int rn = n - pre - post;

    std::vector<TLineDiff> out;
    out.reserve(size_t(m + n));
    for (int k = 0; k < pre; ++k)
        out.push_back({' ', k});

    if (qint64(rm + 1) * qint64(rn + 1) > kMaxTableCells) {
        for (int k = 0; k < rm; ++k)
            out.push_back({'-', pre + k});
        for (int k = 0; k < rn; ++k)
            out.push_back({'+', pre + k});
    } else {
        const size_t w = size_t(rn) + 1;
        std::vector<int> c((size_t(rm) + 1) * w, 0);
        auto A = [&](int i) -> const QString & { return a[pre + i - 1]; };
        auto B = [&](int j) -> const QString & { return b[pre + j - 1]; };
        for (int i = 1; i <= rm; ++i) {
            for (int j = 1; j <= rn; ++j) {
                c[size_t(i) * w + size_t(j)] = A(i) == B(j) ? c[size_t(i - 1) * w + size_t(j - 1)] + 1
                                                            : std::max(c[size_t(i) * w + size_t(j - 1)],
                                                                       c[size_t(i - 1) * w + size_t(j)]);
            }
        }
        // Walk back from the end, then reverse: the order the recursive walk would emit.
        std::vector<TLineDiff> rev;
        int i = rm;
        int j = rn;
        while (i > 0 || j > 0) {
            if (i > 0 && j > 0 && A(i) == B(j)) {
                rev.push_back({' ', pre + i - 1});
                --i;
                --j;
            } else if (j > 0 && (i == 0 || c[size_t(i) * w + size_t(j - 1)] >= c[size_t(i - 1) * w + size_t(j)])) {
                rev.push_back({'+', pre + j - 1});
                --j;
            } else {
                rev.push_back({'-', pre + i - 1});
                --i;
            }
        }
        out.insert(out.end(), rev.rbegin(), rev.rend());
    }
    for (int k = 0; k < post; ++k)
        out.push_back({' ', m - post + k});
    return out;
}

void TXMLElementHolder::XMLFromDiff(const TXMLElementHolder *baseXML, const TXMLElementHolder *thisXML)
{
    if (!baseXML || !thisXML || IdenticalElements(baseXML, thisXML, true))
        return;
    diffChildren(*this, *baseXML, *thisXML);
}

void TXMLElementHolder::XMLFromMerge(TXMLElementHolder *baseXML, const TXMLElementHolder *newXML)
{
    if (!baseXML || !newXML)
        return;
    TXMLElement *self = AsElement();
    const TXMLElement *b = baseXML->AsElement();
    const TXMLElement *n = newXML->AsElement();
    if (self && b && n)
        mergeAttributes(*b, *n, *self);
    mergeChildren(*this, *baseXML, *newXML);
}

void XMLMergeTaking(TXMLElementHolder &into, TXMLElementHolder *baseXML, const TXMLElementHolder *newXML)
{
    if (!baseXML || !newXML)
        return;
    struct TTake {
        bool was = std::exchange(gTakeBase, true);
        ~TTake() { gTakeBase = was; }
    } take;
    into.XMLFromMerge(baseXML, newXML);
    // The base lists children that now belong to this tree: its lists go, and with them what it
    // still owns.
    baseXML->Clear();
}

void TXMLElementHolder::XMLStripSchema()
{
    for (int i = ElementCount() - 1; i >= 0; --i) {
        TXMLElement *c = fElements[size_t(i)];
        if (c->Name().startsWith(u"plendo:"))
            DeleteElement(c);
        else
            c->XMLStripSchema();
    }
}
