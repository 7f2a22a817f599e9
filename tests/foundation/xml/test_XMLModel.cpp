// The document model: look-ups by tag, attributes, ownership, copies and comparisons.
#include <gtest/gtest.h>

#include "QtPrint.h"

#include "AsciiCase.h"
#include "XML.h"

namespace {

// Joins each child's AsBriefString with '|', so a whole child order can be checked in one string
// such as "F|G|A|H|B"; a holder with no children gives an empty string.
QString brief(const TXMLElementHolder &h)
{
    QStringList parts;
    for (const TXMLElement *e : h.Elements())
        parts << e->AsBriefString();
    return parts.join(u'|');
}

} // namespace

// The cases show that only ASCII letters fold: Ä and ä stay different, ß does not become SS, and
// '[' and '{' differ by the same bit as a case pair but are unequal because they are not letters.
// Two empty strings are equal.
TEST(AsciiCase, FoldsOnlyAsciiLetters)
{
    struct Case {
        const char16_t *a, *b;
        bool equal;
    } cases[] = {
        {u"Movie", u"MOVIE", true}, {u"m-1_@", u"M-1_@", true}, {u"\u00C4b", u"\u00E4B", false},
        {u"stra\u00DFe", u"STRASSE", false}, {u"ab", u"abc", false}, {u"[", u"{", false}, {u"", u"", true},
    };
    // Each case goes through both the equality test and the comparison, so the two functions must
    // agree on every pair.
    for (const Case &c : cases) {
        EXPECT_EQ(AsciiEqualText(QStringView(c.a), QStringView(c.b)), c.equal) << QString::fromUtf16(c.a).toStdString();
        EXPECT_EQ(AsciiCompareText(QStringView(c.a), QStringView(c.b)) == 0, c.equal);
    }
    // "abc" against "ABD" is decided by c before d once case is folded, so the result is negative.
    EXPECT_LT(AsciiCompareText(u"abc", u"ABD"), 0);
    EXPECT_GT(AsciiCompareText(u"b", u"A"), 0);
    // Only ASCII letters are raised; ä passes through unchanged between the upper-cased a and z.
    EXPECT_EQ(AsciiUpperText(u"a\u00E4z"), QStringLiteral("A\u00E4Z"));
    EXPECT_TRUE(AsciiEndsWithText(u"de_title", u"TITLE"));
    // The search starts at index 3, past the "Name" at 2, so it finds the lower-case "name" at 6.
    EXPECT_EQ(AsciiIndexOfText(u"xxNamename", u"NAME", 3), 6);
}

// Ä and ä are different characters here, so "äRA" misses the "Ära" element, while "ÄRA" finds it
// by folding only r and a.
TEST(XMLModel, TagLookupIgnoresAsciiCaseOnly)
{
    TXML doc;
    doc.NewElement(QStringLiteral("\u00C4ra"));
    TXMLElement *movie = doc.NewElement(QStringLiteral("Movie"));
    EXPECT_EQ(doc.GetFirstElementByName(QStringLiteral("MOVIE")), movie);
    EXPECT_EQ(doc.GetFirstElementByName(QStringLiteral("\u00E4RA")), nullptr);
    EXPECT_NE(doc.GetFirstElementByName(QStringLiteral("\u00C4RA")), nullptr);
}

TEST(XMLModel, NavigationByTag)
{
    TXML doc;
    TXMLElement *a1 = doc.NewElement(QStringLiteral("A"));
    TXMLElement *b1 = doc.NewElement(QStringLiteral("B"));
    TXMLElement *a2 = doc.NewElement(QStringLiteral("a"));
    TXMLElement *b2 = doc.NewElement(QStringLiteral("B"));

    QList<TXMLElement *> seen;
    // The next look-up follows the tag of the element it is given, so starting from "A" it also
    // reaches the element tagged "a".
    for (TXMLElement *e = doc.GetFirstElementByName(QStringLiteral("A")); e; e = doc.GetNextElementByName(e))
        seen << e;
    EXPECT_EQ(seen, (QList<TXMLElement *>{a1, a2}));
    EXPECT_EQ(doc.GetPreviousElementByName(nullptr), b2) << "no element: the last child of any tag";
    // Going back from b2 skips a2, which has a different tag, and lands on b1; before b1 there is
    // no "B", so the result is null.
    EXPECT_EQ(doc.GetPreviousElementByName(b2), b1);
    EXPECT_EQ(doc.GetPreviousElementByName(b1), nullptr);
    EXPECT_EQ(doc.GetLastElementByName(QStringLiteral("a")), a2);
    EXPECT_EQ(doc.IndexOfElementType(a2), 2);
    EXPECT_EQ(doc.IndexOfElementType(b2), 2);
    TXMLElement stray(QStringLiteral("A"));
    // An element outside the list still gets a count here, while IndexOfElement reports it as -1.
    EXPECT_EQ(doc.IndexOfElementType(&stray), 3);
    EXPECT_EQ(doc.ElementAtIndexType(QStringLiteral("b"), 0), b1);
    EXPECT_EQ(doc.ElementAtIndexType(QStringLiteral("b"), 2), b2);
    EXPECT_EQ(doc.ElementAtIndexType(QStringLiteral("b"), 3), nullptr);
    // The list holds four elements, indexes 0 to 3, so index 4 and index -1 both give null rather
    // than failing.
    EXPECT_EQ(doc.GetElement(4), nullptr);
    EXPECT_EQ(doc.GetElement(-1), nullptr);
    EXPECT_EQ(doc.IndexOfElement(&stray), -1);
}

TEST(XMLModel, InsertMoveSwapAndTheirErrors)
{
    TXML doc;
    TXMLElement *a = doc.NewElement(QStringLiteral("A"));
    doc.NewElement(QStringLiteral("B"));
    // With no anchor the element goes to the front; the trace is F|B, then F|G|A|B, then
    // F|G|A|H|B.
    doc.InsertElementAfter(nullptr, new TXMLElement(QStringLiteral("F")));
    doc.InsertElementBefore(a, new TXMLElement(QStringLiteral("G")));
    doc.InsertElementAfter(a, new TXMLElement(QStringLiteral("H")));
    EXPECT_EQ(brief(doc), QStringLiteral("F|G|A|H|B"));
    // Move(0, 4) takes F from the front to the end, giving G|A|H|B|F; Swap(0, 1) then exchanges G
    // and A.
    doc.Move(0, 4);
    doc.Swap(0, 1);
    EXPECT_EQ(brief(doc), QStringLiteral("A|G|H|B|F"));
    EXPECT_EQ(doc.GetElement(0)->Owner(), &doc);

    // The stranger is not in the document; the error message quotes its full text, attribute and
    // CRLF included.
    TXMLElement stranger(QStringLiteral("X"));
    stranger.SetAttribute(QStringLiteral("Name"), QStringLiteral("n"));
    auto *orphan = new TXMLElement(QStringLiteral("Y"));
    try {
        doc.InsertElementBefore(&stranger, orphan);
        FAIL() << "no exception";
    } catch (const EXMLError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Insert before element not found: <X Name=\"n\"/>\r\n"));
    }
    // Both inserts fail, so the orphan is still unowned and the test has to free it itself.
    EXPECT_THROW(doc.InsertElementAfter(&stranger, orphan), EXMLError);
    delete orphan;
    // Index 5 is one past the last of the five elements, and -1 is below the first.
    EXPECT_THROW(doc.Move(0, 5), EXMLError);
    EXPECT_THROW(doc.Swap(-1, 0), EXMLError);
}

TEST(XMLModel, ForeignChildrenAreNeverFreedByTheListThatBorrowsThem)
{
    auto owner = std::make_unique<TXML>();
    TXMLElement *shared = owner->NewElement(QStringLiteral("Shared"));
    shared->NewElementValue(QStringLiteral("Inner"), QStringLiteral("v"));
    {
        TXML view;
        // The view lists the element without owning it, so clearing the view frees only its own
        // "Own" child and merely drops the shared entry.
        view.AddForeignElement(shared);
        view.NewElement(QStringLiteral("Own"));
        view.DeleteElements();
        EXPECT_EQ(view.ElementCount(), 0);
        view.AddForeignElement(shared);
        // Deleting a borrowed entry only takes it out of the view; the later look-up through the
        // owner proves the element is still alive.
        view.DeleteElement(shared);
        EXPECT_EQ(view.ElementCount(), 0);
        view.AddForeignElement(shared);
        view.RemoveElement(shared);
        EXPECT_EQ(shared->Owner(), owner.get()) << "removing from a borrowing list keeps the owner";
        view.AddForeignElement(shared);
    } // the view's destructor leaves the shared element alone
    ASSERT_EQ(owner->ElementCount(), 1);
    EXPECT_EQ(owner->GetElement(0)->ValueFromSubElement(QStringLiteral("INNER")), QStringLiteral("v"));

    // Freeing a listed element directly takes it out of its owner's list.
    delete owner->NewElement(QStringLiteral("Gone"));
    EXPECT_EQ(owner->ElementCount(), 1);
    // Taking the element out of its owner's list clears its owner, so the caller must free it,
    // which the unique_ptr does.
    owner->RemoveElement(shared);
    EXPECT_EQ(shared->Owner(), nullptr);
    std::unique_ptr<TXMLElement> adopted(shared);
}

TEST(XMLModel, Attributes)
{
    TXMLElement e(QStringLiteral("ITEM"));
    e.SetAttribute(QStringLiteral("SIZE"), QStringLiteral("1"));
    // An empty value removes the attribute even though the stored name is spelled "SIZE" and the
    // given one "Size".
    e.SetAttribute(QStringLiteral("Size"), QString());
    EXPECT_TRUE(e.Attributes().isEmpty()) << "an empty value removes the attribute whatever its case";

    e.SetAttribute(QStringLiteral("Name"), QStringLiteral("A"));
    e.SetAttribute(QStringLiteral("Size"), QStringLiteral("3"));
    e.SetAttribute(QStringLiteral("Count"), QStringLiteral("2"));
    // "size" replaces the stored "Size" in place, keeping its spelling and position, so the order
    // stays Name, Size, Count.
    e.SetAttribute(QStringLiteral("size"), QStringLiteral("5"));
    EXPECT_EQ(e.Attributes(), (QStringList{"Name=A", "Size=5", "Count=2"}));
    EXPECT_EQ(e.GetAttribute(QStringLiteral("SIZE")), QStringLiteral("5"));
    // A name is matched whole; a prefix such as "Siz" finds nothing.
    EXPECT_EQ(e.GetAttribute(QStringLiteral("Siz")), QString());
    EXPECT_TRUE(e.hasAttribute(QStringLiteral("COUNT")));
    e.prioritiseAttribtue(QStringLiteral("count"));
    // The name comes back in its stored spelling, "Count", not as it was asked for.
    EXPECT_EQ(e.priorityAttributeName(), QStringLiteral("Count"));
    e.clearAttribute(QStringLiteral("COUNT"));
    EXPECT_EQ(e.AsBriefString(), QStringLiteral("ITEM: Name=A; Size=5"));
    EXPECT_EQ(TXMLElement(QStringLiteral("ITEM")).AsBriefString(), QStringLiteral("ITEM"));

    e.SetValue(QStringLiteral("text"));
    e.NewElement(QStringLiteral("Child"));
    // Clear drops the attributes and the children but keeps both the tag and the text value.
    e.Clear();
    EXPECT_EQ(e.Name(), QStringLiteral("ITEM"));
    EXPECT_EQ(e.Value(), QStringLiteral("text"));
    EXPECT_TRUE(e.Attributes().isEmpty());
    EXPECT_EQ(e.ElementCount(), 0);
}

TEST(XMLModel, InheritedAttributes)
{
    TXML doc;
    TXMLElement *list = doc.NewElement(QStringLiteral("List"));
    list->SetAttribute(QStringLiteral("Folder"), QStringLiteral("top"));
    list->SetAttribute(QStringLiteral("de_Title"), QStringLiteral("Titel"));
    TXMLElement *item = list->NewElement(QStringLiteral("Item"));
    item->NewElementValue(QStringLiteral("Caption"), QStringLiteral("from child"));
    item->SetAttribute(QStringLiteral("Caption"), QStringLiteral("from attribute"));

    // A child element of the asked name wins over an attribute of the same name.
    EXPECT_EQ(item->GetAttributeEx(QStringLiteral("caption")), QStringLiteral("from child"));
    EXPECT_EQ(item->GetAttributeEx(QStringLiteral("Folder")), QStringLiteral("top"));
    // "TITLE" finds the parent's "de_Title" by an ASCII-case suffix match, and so does the shorter
    // "itle".
    EXPECT_EQ(item->GetAttributeEx(QStringLiteral("TITLE")), QStringLiteral("Titel"));
    EXPECT_EQ(item->GetAttributeEx(QStringLiteral("itle")), QStringLiteral("Titel"));
    EXPECT_EQ(item->GetAttributeEx(QStringLiteral("Missing")), QString());

    // The value equals the one inherited from the parent, so nothing is stored on the item.
    item->SetAttributeEx(QStringLiteral("Folder"), QStringLiteral("top"));
    EXPECT_FALSE(item->hasAttribute(QStringLiteral("Folder"))) << "equal to the inherited value: not stored";
    item->SetAttributeEx(QStringLiteral("Folder"), QStringLiteral("mine"));
    EXPECT_EQ(item->GetAttribute(QStringLiteral("Folder")), QStringLiteral("mine"));
    // Where a child element of that name exists, its value is set; an empty value then removes
    // both the child and the attribute.
    item->SetAttributeEx(QStringLiteral("Caption"), QStringLiteral("new"));
    EXPECT_EQ(item->ValueFromSubElement(QStringLiteral("Caption")), QStringLiteral("new"));
    item->SetAttributeEx(QStringLiteral("Caption"), QString());
    EXPECT_EQ(item->GetFirstElementByName(QStringLiteral("Caption")), nullptr);
    EXPECT_FALSE(item->hasAttribute(QStringLiteral("Caption")));
}

TEST(XMLModel, CloneCompareLocateAndOverlay)
{
    TXML doc;
    TXMLElement *root = doc.NewElement(QStringLiteral("Root"));
    TXMLElement *list = root->NewElement(QStringLiteral("List"));
    list->SetAttribute(QStringLiteral("Name"), QStringLiteral("L"));
    TXMLElement *item = list->NewElementValue(QStringLiteral("Item"), QStringLiteral("v"));
    item->SetAttribute(QStringLiteral("Name"), QStringLiteral("I"));
    item->SetAttribute(QStringLiteral("Size"), QStringLiteral("1"));

    std::unique_ptr<TXMLElement> copy = root->Clone();
    EXPECT_EQ(copy->Owner(), nullptr);
    EXPECT_EQ(copy->GetElement(0)->Owner(), copy.get());
    EXPECT_TRUE(IdenticalElements(copy.get(), root, true));
    copy->GetElement(0)->GetElement(0)->SetValue(QStringLiteral("w"));
    // With false the changed value no longer counts, so the third argument decides whether values
    // are compared.
    EXPECT_TRUE(IdenticalElements(copy.get(), root, false));
    EXPECT_FALSE(IdenticalElements(copy.get(), root, true));

    TXMLElement x(QStringLiteral("X")), y(QStringLiteral("X"));
    x.Attributes() = QStringList{"a=1", "b=2"};
    y.Attributes() = QStringList{"b=2", "a=1"};
    EXPECT_FALSE(IdenticalElements(&x, &y, true)) << "attribute order counts";

    // With false the path is made of tag names starting below the document; with true it uses the
    // Name attributes, counted from below root.
    EXPECT_EQ(doc.GetLocation(item, false), QStringLiteral("Root.List.Item"));
    EXPECT_EQ(root->GetLocation(item, true), QStringLiteral("L.I"));
    EXPECT_EQ(doc.ElementFromLocation(QStringLiteral("ROOT.list.ITEM")), item);
    // An empty location and one whose first step matches nothing both give back the document
    // itself.
    EXPECT_EQ(doc.ElementFromLocation(QString()), &doc);
    EXPECT_EQ(doc.ElementFromLocation(QStringLiteral("Nope.Item")), &doc);
    EXPECT_TRUE(item->OwnedBy(root));
    EXPECT_FALSE(root->OwnedBy(item));

    // Overlay: attributes the target lacks are filled in, missing children are cloned in.
    TXML extra;
    TXMLElement *xr = extra.NewElement(QStringLiteral("Root"));
    TXMLElement *xl = xr->NewElement(QStringLiteral("List"));
    xl->SetAttribute(QStringLiteral("Name"), QStringLiteral("L"));
    xl->SetAttribute(QStringLiteral("Colour"), QStringLiteral("red"));
    TXMLElement *xi = xl->NewElement(QStringLiteral("Item"));
    xi->SetAttribute(QStringLiteral("Name"), QStringLiteral("J"));
    doc.mergeXML(&extra, true, -1);
    EXPECT_EQ(list->GetAttribute(QStringLiteral("Colour")), QStringLiteral("red"));
    EXPECT_EQ(brief(*list), QStringLiteral("Item: Name=I; Size=1|Item: Name=J"));
    TXML shallow;
    shallow.NewElement(QStringLiteral("Root"))->NewElement(QStringLiteral("Other"));
    // With depth 0 the existing Root is matched, but its child Other is not carried over.
    doc.mergeXML(&shallow, false, 0);
    EXPECT_EQ(root->ElementCount(), 1) << "depth 0 overlays only the top level";
}
