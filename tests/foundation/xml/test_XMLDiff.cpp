// Differences and merges of child lists: the differ's output, hand-written merge files, and the
// property that merging a difference into its base gives the new tree back.
#include <gtest/gtest.h>

#include "QtPrint.h"

#include <random>

#include "XML.h"
#include "XMLDiff.h"

namespace {

std::unique_ptr<TXML> parse(const QString &text)
{
    auto doc = std::make_unique<TXML>();
    doc->XMLFromString(text);
    return doc;
}

// The children's lines joined by blanks.
QString flat(const TXMLElementHolder &h)
{
    QStringList lines;
    for (const TXMLElement *e : h.Elements())
        e->AsStrings(lines);
    return lines.join(u' ');
}

QString diffOf(const TXMLElementHolder &base, const TXMLElementHolder &now)
{
    TXML d;
    d.XMLFromDiff(&base, &now);
    return flat(d);
}

// Merges a difference given as text (so it passes through the writer and reader like a file).
// An empty difference is a document of just the header line, which the reader refuses; it is
// merged as the empty document it stands for.
std::unique_ptr<TXML> merged(TXMLElementHolder &base, const QString &diffText)
{
    auto d = std::make_unique<TXML>();
    if (diffText != TXML().XMLAsString())
        d->XMLFromString(diffText);
    auto m = std::make_unique<TXML>();
    m->XMLFromMerge(&base, d.get());
    return m;
}

std::unique_ptr<TXML> roundTrip(TXMLElementHolder &base, const TXMLElementHolder &now)
{
    TXML d;
    d.XMLFromDiff(&base, &now);
    return merged(base, d.XMLAsString());
}

bool hasMarkers(const TXMLElementHolder &h)
{
    for (const TXMLElement *e : h.Elements()) {
        if (ClassifyXMLMarker(e->Name()) != TXMLMarker::plain || hasMarkers(*e))
            return true;
        for (const QString &a : e->Attributes()) {
            if (ClassifyXMLMarker(a) != TXMLMarker::plain)
                return true;
        }
    }
    return false;
}

// Where two trees first differ, for failure messages.
QString firstDifference(const TXMLElementHolder &a, const TXMLElementHolder &b, const QString &path = QString())
{
    const TXMLElement *ea = a.AsElement();
    const TXMLElement *eb = b.AsElement();
    if (ea && eb && !IdenticalElements(ea, eb, false))
        return path + QStringLiteral(": [%1|%2|%3] vs [%4|%5|%6]")
                          .arg(ea->Name(), ea->Attributes().join(u';'), ea->Value(), eb->Name(),
                               eb->Attributes().join(u';'), eb->Value());
    for (int i = 0; i < qMin(a.ElementCount(), b.ElementCount()); ++i) {
        const QString d = firstDifference(*a.GetElement(i), *b.GetElement(i), path + u'/' + QString::number(i));
        if (!d.isEmpty())
            return d;
    }
    if (a.ElementCount() != b.ElementCount())
        return path + QStringLiteral(": %1 vs %2 children").arg(a.ElementCount()).arg(b.ElementCount());
    return QString();
}

} // namespace

TEST(XMLDiff, MarkersAndLineDifference)
{
    struct Case {
        const char16_t *tag;
        TXMLMarker kind;
        const char16_t *real;
    } cases[] = {
        {u"@@xA", TXMLMarker::skip, u"A"},          {u"plendo:SKIP_A", TXMLMarker::skip, u"A"},
        {u"plendo:SEEK_A", TXMLMarker::seek, u"A"}, {u"plendo:HERE_A", TXMLMarker::seek, u"A"},
        {u"@@=A", TXMLMarker::keepByName, u"A"},    {u"@@-A", TXMLMarker::remove, u"A"},
        {u"plendo:DELE_A", TXMLMarker::remove, u"A"}, {u"@@+A", TXMLMarker::insert, u"A"},
        {u"plendo:PLUS_A", TXMLMarker::insert, u"A"}, {u"@@<", TXMLMarker::back, u""},
        {u"plendo:BACK_A", TXMLMarker::back, u"A"}, {u"plendo:EDIT_A", TXMLMarker::edit, u"A"},
        {u"Plendo:SKIP_A", TXMLMarker::plain, u"Plendo:SKIP_A"}, {u"@@X", TXMLMarker::plain, u"@@X"},
    };
    for (const Case &c : cases) {
        QStringView real;
        EXPECT_EQ(ClassifyXMLMarker(c.tag, &real), c.kind) << QString::fromUtf16(c.tag).toStdString();
        EXPECT_EQ(real, QStringView(c.real));
    }

    auto render = [](const QStringList &a, const QStringList &b) {
        QStringList out;
        for (const TLineDiff &d : LineDifference(a, b))
            out << QString(QChar(d.op)) + (d.op == '+' ? b[d.index] : a[d.index]);
        return out.join(u',');
    };
    EXPECT_EQ(render({"a", "b", "c"}, {"a", "x", "c"}), QStringLiteral(" a,-b,+x, c"));
    EXPECT_EQ(render({"x"}, {"x", "x"}), QStringLiteral(" x,+x"));
    EXPECT_EQ(render({"a", "b"}, {"b", "a"}), QStringLiteral("-a, b,+a"));
    EXPECT_EQ(render({}, {"a"}), QStringLiteral("+a"));
    EXPECT_EQ(render({"a"}, {}), QStringLiteral("-a"));
    // Long lists go through the walk without recursion.
    QStringList big, bigger;
    for (int i = 0; i < 20000; ++i) {
        big << QString::number(i);
        bigger << QString::number(i % 2 ? i : -i);
    }
    // (9,999 replaced lines, each a '-' and a '+', and 10,001 kept ones)
    EXPECT_EQ(LineDifference(big, bigger).size(), size_t(39997));
}

TEST(XMLDiff, DifferOutputAndItsMerge)
{
    struct Case {
        QString base, now, diff;
    } cases[] = {
        {"<P/><Q/><R/>", "<P/><Q/><R/><S/>", "<S/>"},
        {"<P/><Q/><R/>", "<P/><R/>", "<plendo:SKIP_P/> <plendo:DELE_Q/>"},
        {"<P/><Q/>", "<P/><X/><Q/>", "<plendo:SKIP_P/> <plendo:PLUS_X/>"},
        {"<P/><Q/>", "<P/><Q/>", ""},
        {"<L k=\"1\"><c/></L>", "<L k=\"1\"><c/><d/></L>", "<L> <d/> </L>"},
        // The base's attributes stay as read, a repeated name included.
        {"<L k=\"1\" k=\"2\"><c/></L>", "<L k=\"1\" k=\"2\"><c/><d/></L>", "<L> <d/> </L>"},
        {"<MOVIE Name=\"a\"/>", "<MOVIE Name=\"a\" X=\"1\"/>", "<plendo:EDIT_MOVIE Name=\"a\" X=\"1\"/>"},
        {"<MOVIE Name=\"a\"/>", "<MOVIE Name=\"a\"/><MOVIE Name=\"a\" X=\"1\"/>", "<MOVIE Name=\"a\" X=\"1\"/>"},
        {"<A>old</A><B/>", "<A>new</A><B/>", "<plendo:EDIT_A>new</plendo:EDIT_A>"},
        {"<A>old</A><B/>", "<A/><B/>", "<plendo:EDIT_A/>"},
        {"<I a=\"1\" b=\"2\"/><J/>", "<I b=\"2\" a=\"1\"/><J/>", "<plendo:EDIT_I b=\"2\" a=\"1\"/>"},
        // Stored under their own tags, these appended elements would be merged into the base Q.
        {"<Q><a/></Q><P/>", "<Q><a/></Q><P/><Q><b/></Q>",
         "<plendo:SKIP_Q/> <plendo:SKIP_P/> <plendo:PLUS_Q> <b/> </plendo:PLUS_Q>"},
        // A value beside children cannot be stored: the element is replaced whole.
        {"<A><c/></A>", "<A>v</A>", "<plendo:DELE_A/> <plendo:PLUS_A>v</plendo:PLUS_A>"},
    };
    for (const Case &c : cases) {
        auto base = parse(c.base);
        auto now = parse(c.now);
        EXPECT_EQ(diffOf(*base, *now), c.diff) << c.base.toStdString() << " -> " << c.now.toStdString();
        auto m = roundTrip(*base, *now);
        EXPECT_TRUE(IdenticalElements(m.get(), now.get(), true))
            << c.base.toStdString() << " -> " << c.now.toStdString() << " gave " << flat(*m).toStdString() << " "
            << firstDifference(*m, *now).toStdString();
    }
}

TEST(XMLDiff, HandWrittenMergeFiles)
{
    struct Case {
        QString base, file, result;
    } cases[] = {
        // A seek copies the base up to the named element, then merges into it.
        {"<I Name=\"A\"/><I Name=\"K\" x=\"1\"><C/></I><I Name=\"Z\"/>",
         "<plendo:SEEK_I Name=\"K\" plendo:PLUS_y=\"2\"><plendo:PLUS_D/></plendo:SEEK_I>",
         "<I Name=\"A\"/> <I Name=\"K\" y=\"2\" x=\"1\"> <D/> <C/> </I> <I Name=\"Z\"/>"},
        // Element-only markers on attribute names keep the attribute; nothing stalls or leaks.
        {"<I Name=\"K\" x=\"1\" y=\"2\"/>", "<plendo:SEEK_I Name=\"K\" plendo:SEEK_x=\"9\" @@<y=\"0\" plendo:PLUS_z=\"3\"/>",
         "<I Name=\"K\" x=\"1\" y=\"2\" z=\"3\"/>"},
        {"<I Name=\"A\">text</I><I Name=\"K\"/>", "<plendo:HERE_I Name=\"A\" v=\"1\"/>",
         "<I Name=\"A\" v=\"1\">text</I> <I Name=\"K\"/>"},
        {"<A/><B/><C/>", "<@@xA/><@@-B/><@@+N/>", "<A/> <N/> <C/>"},
        {"<I Name=\"a\"/><I Name=\"b\" v=\"1\" w=\"3\"/>", "<@@=I Name=\"B\" @@+v=\"2\" @@-w=\"3\"/>",
         "<I Name=\"a\"/> <I Name=\"B\" v=\"2\"/>"},
        {"<I Name=\"a\"/><I Name=\"b\"/>", "<plendo:DELE_I Name=\"b\"/>", "<I Name=\"a\"/>"},
        {"<I Name=\"a\"/><I Name=\"b\"/>", "<@@-I/>", "<I Name=\"b\"/>"},
        // Unknown leftovers are dropped; plain and inserted ones are appended without prefixes.
        {"<A/>", "<@@xA/><plendo:DELE_Q/><@@+B><@@xC/></@@+B><D/>", "<A/> <B> <C/> </B> <D/>"},
        // A back marker makes the first set of changes the base of the second.
        {"<A/><B/>", "<@@+X/><plendo:BACK_/><plendo:DELE_A/>", "<X/> <B/>"},
        {"<R><L><A/></L></R>", "<R><L><@@+X/><plendo:BACK_L/><@@-X/><@@+Y/></L></R>", "<R> <L> <Y/> <A/> </L> </R>"},
        // At the top of a document an element's back marker does not act: the rest is ignored.
        {"<L><A/></L>", "<L><plendo:BACK_L/><@@+Z/></L>", "<L> <A/> </L>"},
        // A changed element as earlier versions wrote it: plain tag, marked attributes.
        {"<MOVIE Name=\"a\" X=\"1\" Y=\"2\"/><MOVIE Name=\"b\"/>", "<MOVIE Name=\"a\" plendo:DELE_X=\"1\" X=\"3\"/>",
         "<MOVIE Name=\"a\" X=\"3\" Y=\"2\"/> <MOVIE Name=\"b\"/>"},
        {"<M Name=\"a\" X=\"1\" Y=\"2\" Z=\"4\"/>", "<M Name=\"a\" plendo:DELE_X=\"1\" plendo:PLUS_X=\"3\" plendo:DELE_Z=\"4\" W=\"5\"/>",
         "<M Name=\"a\" X=\"3\" Y=\"2\" W=\"5\"/>"},
        // An appended element that looks like a base one stays an appended one.
        {"<MOVIE Name=\"a\"/>", "<MOVIE Name=\"a\" X=\"1\"/>", "<MOVIE Name=\"a\"/> <MOVIE Name=\"a\" X=\"1\"/>"},
    };
    for (const Case &c : cases) {
        auto base = parse(c.base);
        auto m = merged(*base, c.file);
        EXPECT_EQ(flat(*m), c.result) << c.file.toStdString();
    }
}

TEST(XMLDiff, BackMarkerRewritesTheBase)
{
    auto base = parse("<R><L><A/></L></R>");
    auto m = merged(*base, "<R><L><@@+X/><plendo:BACK_L/><@@-X/></L></R>");
    EXPECT_EQ(flat(*m), QStringLiteral("<R> <L> <A/> </L> </R>"));
    EXPECT_EQ(flat(*base), QStringLiteral("<R> <L> <X/> <A/> </L> </R>"));
}

TEST(XMLDiff, StripSchemaRemovesLongFormMarkersAtEveryDepth)
{
    auto doc = parse("<A><plendo:SKIP_B/><C><plendo:ANY/><@@xD/></C></A><plendo:PLUS_E><F/></plendo:PLUS_E>");
    doc->XMLStripSchema();
    EXPECT_EQ(flat(*doc), QStringLiteral("<A> <C> <@@xD/> </C> </A>"));
}

namespace {

// Random trees that favour the hard cases: few tags, "Name" attributes that repeat, and siblings
// that differ only in their text value or children.
class TTreeMaker {
public:
    explicit TTreeMaker(unsigned seed) : rng(seed) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    void randomAttributes(TXMLElement &e)
    {
        static const char *names[] = {"Name", "X", "Y", "Size", "File"};
        static const char *values[] = {"a", "b", "1", "2", "x y", "<&>\"'", "\u00E9\u20AC", " lead"};
        e.Attributes().clear();
        const int count = pick(4);
        for (int k = 0; k < count; ++k)
            e.SetAttribute(QString::fromUtf8(names[pick(5)]), QString::fromUtf8(values[pick(8)]));
        if (pick(3) == 0)
            std::shuffle(e.Attributes().begin(), e.Attributes().end(), rng);
    }

    QString randomValue()
    {
        static const char *values[] = {"", "v", "w", " lead", "tail ", "\u00E9\u20AC", "a\r\nb", "<x>&amp;"};
        return QString::fromUtf8(values[pick(8)]);
    }

    std::unique_ptr<TXMLElement> randomElement(int depth)
    {
        static const char *tags[] = {"MOVIE", "Item", "P", "q"};
        auto e = std::make_unique<TXMLElement>(QString::fromUtf8(tags[pick(4)]));
        randomAttributes(*e);
        const int children = depth > 0 && pick(3) > 0 ? pick(5) : 0;
        for (int k = 0; k < children; ++k)
            e->AddElement(randomElement(depth - 1));
        if (children == 0)
            e->SetValue(randomValue());
        return e;
    }

    // Any holder of the tree, the deeper ones as likely as the top.
    TXMLElementHolder *randomHolder(TXMLElementHolder *root)
    {
        std::vector<TXMLElementHolder *> all{root};
        for (size_t k = 0; k < all.size(); ++k) {
            for (TXMLElement *c : all[k]->Elements())
                all.push_back(c);
        }
        return all[size_t(pick(int(all.size())))];
    }

    void mutate(TXMLElementHolder *root)
    {
        TXMLElementHolder *h = randomHolder(root);
        const int n = h->ElementCount();
        TXMLElement *child = n > 0 ? h->GetElement(pick(n)) : nullptr;
        switch (pick(7)) {
        case 0: { // insert (a value beside children cannot be stored, so a leaf loses it)
            if (TXMLElement *he = h->AsElement())
                he->SetValue(QString());
            TXMLElement *e = h->AddElement(randomElement(2));
            h->Move(h->ElementCount() - 1, pick(h->ElementCount()));
            if (e->IsElement() && e->ElementCount() == 0 && child && pick(2))
                e->SetName(child->Name());
            break;
        }
        case 1: // delete
            if (child)
                h->DeleteElement(child);
            break;
        case 2: // move
            if (n > 1)
                h->Move(pick(n), pick(n));
            break;
        case 3: // attributes
            if (child) {
                if (pick(2))
                    randomAttributes(*child);
                else
                    child->SetAttribute(QStringLiteral("X"), QString::number(pick(100)));
            }
            break;
        case 4: // text value of a leaf
            if (child && child->ElementCount() == 0)
                child->SetValue(randomValue());
            break;
        case 5: // a sibling that repeats another, slightly changed
            if (child) {
                std::unique_ptr<TXMLElement> twin = child->Clone();
                twin->SetAttribute(QStringLiteral("Y"), QStringLiteral("t"));
                h->AddElement(std::move(twin));
            }
            break;
        default: // a leaf gets children, or an element loses them
            if (child && child->ElementCount() == 0) {
                child->SetValue(QString());
                child->AddElement(randomElement(1));
            } else if (child) {
                child->DeleteElements();
                child->SetValue(randomValue());
            }
            break;
        }
    }

private:
    std::mt19937 rng;
};

// A random base of up to six trees and a copy of it with one to four random changes.
void RandomBaseAndChange(TTreeMaker &maker, TXML &base, TXML &now)
{
    const int top = 1 + maker.pick(6);
    for (int k = 0; k < top; ++k)
        base.AddElement(maker.randomElement(3));
    for (const TXMLElement *e : base.Elements())
        now.AddElement(e->Clone());
    const int changes = 1 + maker.pick(4);
    for (int k = 0; k < changes; ++k)
        maker.mutate(&now);
}

} // namespace

TEST(XMLDiff, MergeOfDifferenceGivesTheNewTreeBack)
{
    TTreeMaker maker(20261213);
    int failures = 0;
    for (int round = 0; round < 500; ++round) {
        TXML base, now;
        RandomBaseAndChange(maker, base, now);

        TXML d;
        d.XMLFromDiff(&base, &now);
        const QString diffText = d.XMLAsString();
        auto m = merged(base, diffText);
        const bool same = IdenticalElements(m.get(), &now, true);
        EXPECT_TRUE(same) << "round " << round << "\nbase: " << flat(base).toStdString()
                          << "\nnew:  " << flat(now).toStdString() << "\ndiff: " << flat(d).toStdString()
                          << "\ngot:  " << flat(*m).toStdString() << "\nfirst difference "
                          << firstDifference(*m, now).toStdString();
        EXPECT_FALSE(hasMarkers(*m)) << "round " << round;
        if (!same && ++failures > 5)
            break;
    }
}

TEST(XMLDiff, DeepestReadableNestingGoesThroughEveryOperation)
{
    QString text;
    for (int i = 0; i < kMaxXMLDepth; ++i)
        text += QStringLiteral("<D>\r\n");
    text += QStringLiteral("<leaf/>\r\n");
    for (int i = 0; i < kMaxXMLDepth; ++i)
        text += QStringLiteral("</D>\r\n");
    auto base = parse(text);
    auto now = parse(text);
    TXMLElementHolder *bottom = now.get();
    while (bottom->ElementCount() > 0)
        bottom = bottom->GetElement(0);
    bottom->AsElement()->SetAttribute(QStringLiteral("x"), QStringLiteral("changed"));
    auto m = roundTrip(*base, *now);
    EXPECT_TRUE(IdenticalElements(m.get(), now.get(), true));
    EXPECT_EQ(now->XMLAsString().count(QStringLiteral("<D>")), kMaxXMLDepth);
}

// A merge that takes its base (read from text, as a catalogue is) gives what a copying merge
// gives, leaves the base empty, and its tree outlives the base's document.
TEST(XMLDiff, AMergeTakingItsBaseGivesWhatACopyingOneGives)
{
    const auto check = [](const QString &baseText, const QString &diffText, const std::string &what) {
        auto copied = merged(*parse(baseText), diffText);
        auto base = parse(baseText);
        auto d = std::make_unique<TXML>();
        if (diffText != TXML().XMLAsString())
            d->XMLFromString(diffText);
        auto taken = std::make_unique<TXML>();
        XMLMergeTaking(*taken, base.get(), d.get());
        EXPECT_EQ(base->ElementCount(), 0) << what;
        base.reset();
        d.reset();
        EXPECT_TRUE(IdenticalElements(taken.get(), copied.get(), true))
            << what << "\ncopied: " << flat(*copied).toStdString() << "\ntaken:  " << flat(*taken).toStdString();
    };
    check("<R><L><A/></L></R>", "<R><L><@@+X/><plendo:BACK_L/><@@-X/></L></R>", "a back marker");
    check("<P><M Name=\"a\" x=\"1\"/><M Name=\"b\"/></P><G><M Name=\"a\"/></G>",
          "<P><plendo:SEEK_M Name=\"b\" plendo:PLUS_y=\"2\"/><@@+M Name=\"c\"/></P>", "a seek and an insert");
    TTreeMaker maker(20261216);
    for (int round = 0; round < 200; ++round) {
        TXML base, now;
        RandomBaseAndChange(maker, base, now);
        TXML d;
        d.XMLFromDiff(&base, &now);
        check(base.XMLAsString(), d.XMLAsString(), "round " + std::to_string(round));
    }
}
