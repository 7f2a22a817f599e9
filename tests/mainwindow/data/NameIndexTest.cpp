// Look-ups by tag and "Name" in long lists: the index answers as a scan of the list would, also
// after the list or its children change.
#include <functional>

#include <gtest/gtest.h>

#include "NameIndex.h"
#include "XML.h"

namespace {

// Even indexes become "Image" and odd ones "MOVIE" in SetUp, so "item1" is a MOVIE at index 1 and
// "item0" an Image at index 0; the probes below rely on this.
constexpr int kItems = 200; // well past the length from which lists are indexed

// The first child of that tag and name, as a scan finds it: what every look-up must answer.
TXMLElement *Scan(const TXMLElementHolder &list, const QString &tag, const QString &name, bool ignoreCase)
{
    // Children are read in list order, so the first match wins; a later duplicate is never
    // returned.
    for (TXMLElement *c : list.Elements()) {
        // The tag is compared without regard to case, while the name comparison depends on
        // ignoreCase.
        if (c->Name().compare(tag, Qt::CaseInsensitive) != 0)
            continue;
        // With ignoreCase the name is read through GetAttributeEx, which the IgnoringCase test
        // shows also answers from a "Name" child or a locale-prefixed attribute; otherwise only
        // the exact "Name" attribute counts.
        if (ignoreCase ? c->GetAttributeEx("Name").compare(name, Qt::CaseInsensitive) == 0 : c->GetAttribute("Name") == name)
            return c;
    }
    return nullptr;
}

class NameIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < kItems; ++i)
            list.NewElement(i % 2 ? "MOVIE" : "Image")->SetAttribute("Name", QString("item%1").arg(i));
    }
    // Both look-ups agree with a scan for each probe.
    void ExpectAsScan(const QList<std::pair<QString, QString>> &probes)
    {
        for (const auto &[tag, name] : probes) {
            // Pointers are compared, so index and scan must return the very same element, not
            // merely one with the same name.
            EXPECT_EQ(NameIndex::Find(&list, tag, name), Scan(list, tag, name, false)) << tag.toStdString() << " " << name.toStdString();
            EXPECT_EQ(NameIndex::FindIgnoringCase(&list, tag, name), Scan(list, tag, name, true))
                << tag.toStdString() << " " << name.toStdString();
        }
    }
    // The list starts empty; SetUp fills it with kItems children.
    TXMLElement list{"MOVIES"};
};

TEST_F(NameIndexTest, FindsTheFirstOfEachTagAndName)
{
    // The list now holds 202 children: the duplicate at index 200 and the nameless one at 201.
    list.NewElement("MOVIE")->SetAttribute("Name", "item1"); // a later duplicate is not the answer
    list.NewElement("MOVIE");                                  // no name: found by the empty name
    ASSERT_EQ(NameIndex::Find(&list, u"MOVIE", "item1"), list.GetElement(1));
    EXPECT_EQ(NameIndex::Find(&list, u"movie", "item1"), list.GetElement(1)) << "tags ignore ASCII case";
    EXPECT_EQ(NameIndex::Find(&list, u"Image", "item1"), nullptr) << "the tag is part of the key";
    EXPECT_EQ(NameIndex::Find(&list, u"MOVIE", "ITEM1"), nullptr) << "names are exact";
    EXPECT_EQ(NameIndex::FindIgnoringCase(&list, u"MOVIE", "ITEM1"), list.GetElement(1));
    // The nameless element sits at kItems + 1 = 201, so a missing Name is looked up as the empty
    // name.
    EXPECT_EQ(NameIndex::Find(&list, u"MOVIE", ""), list.GetElement(kItems + 1));
    EXPECT_EQ(NameIndex::Find(nullptr, u"MOVIE", "item1"), nullptr);
    ExpectAsScan({{"MOVIE", "item199"}, {"Image", "item0"}, {"MOVIE", "nothing"}, {"MOVIE", ""}});
}

TEST_F(NameIndexTest, SeesEveryChangeOfTheListAndItsKeys)
{
    const QList<std::pair<QString, QString>> probes{{"MOVIE", "item7"}, {"MOVIE", "item9"}, {"MOVIE", "renamed"},
                                                    {"Image", "item8"}, {"MOVIE", "late"},  {"MOVIE", "child"}};
    // Probing once before any change builds the indexes, so each change below must be noticed by
    // an index that already exists.
    ExpectAsScan(probes); // indexes built
    struct Change {
        const char *what;
        std::function<void(TXMLElement &)> apply;
    };
    const QList<Change> changes{
        {"rename", [](TXMLElement &l) { l.GetElement(7)->SetAttribute("name", "renamed"); }},
        {"name removed", [](TXMLElement &l) { l.GetElement(9)->clearAttribute("Name"); }},
        {"tag changed", [](TXMLElement &l) { l.GetElement(8)->SetName("MOVIE"); }},
        {"appended", [](TXMLElement &l) { l.NewElement("MOVIE")->SetAttribute("Name", "late"); }},
        {"inserted first", [](TXMLElement &l) {
             // Inserting before nullptr puts the element first, so its "item9" now shadows any
             // later element of that name.
             l.InsertElementBefore(nullptr, new TXMLElement("MOVIE"))->SetAttribute("Name", "item9");
         }},
        {"moved", [](TXMLElement &l) { l.Move(l.ElementCount() - 1, 0); }},
        {"swapped", [](TXMLElement &l) { l.Swap(0, 5); }},
        {"deleted", [](TXMLElement &l) { l.DeleteElement(l.GetElement(0)); }},
        {"freed by itself", [](TXMLElement &l) { delete l.GetElement(3); }},
        {"written through the list", [](TXMLElement &l) { l.GetElement(11)->Attributes() = QStringList{"Name=item7"}; }},
        {"a Name child", [](TXMLElement &l) { l.GetElement(13)->NewElementValue("Name", "child"); }},
        {"the Name child's value", [](TXMLElement &l) { l.GetElement(13)->GetElement(0)->SetValue("Child"); }},
        {"cleared", [](TXMLElement &l) { l.GetElement(15)->Clear(); }},
        {"emptied", [](TXMLElement &l) { l.DeleteElements(); }},
    };
    for (const Change &c : changes) {
        // Changes accumulate: each one acts on the list as the previous ones left it, so indexes
        // 0, 5, 7 and so on refer to shifting elements.
        c.apply(list);
        SCOPED_TRACE(c.what);
        ExpectAsScan(probes);
    }
}

TEST_F(NameIndexTest, AppendKeepsTheIndexAndOtherAttributesLeaveIt)
{
    ExpectAsScan({{"MOVIE", "item1"}});
    for (int i = 0; i < 50; ++i) {
        TXMLElement *added = NameIndex::Append(&list, "MOVIE", QString("new%1").arg(i));
        added->SetAttribute("ISUPDATE", "NO"); // not a key: the index stays
        ASSERT_EQ(NameIndex::Find(&list, u"MOVIE", QString("new%1").arg(i)), added);
        ASSERT_EQ(NameIndex::FindIgnoringCase(&list, u"movie", QString("NEW%1").arg(i)), added);
    }
    // Append adds a second "item1" without replacing the first, and the new element is owned by
    // the list.
    EXPECT_EQ(NameIndex::Append(&list, "MOVIE", "item1")->Owner(), &list);
    // The original "item1" still comes first, so a scan and the index both answer with it rather
    // than the appended duplicate.
    ExpectAsScan({{"MOVIE", "item1"}, {"MOVIE", "new49"}});
}

TEST_F(NameIndexTest, IgnoringCaseReadsNamesAsGetAttributeExDoes)
{
    // A "Name" child answers for the attribute; a locale-prefixed name answers when there is none.
    list.GetElement(1)->NewElementValue("Name", "FromChild");
    // With its Name attribute gone, element 3 can only be found through the locale-prefixed
    // "de_Name".
    list.GetElement(3)->clearAttribute("Name");
    list.GetElement(3)->SetAttribute("de_Name", "Lokal");
    EXPECT_EQ(NameIndex::FindIgnoringCase(&list, u"MOVIE", "fromchild"), list.GetElement(1));
    // The child "FromChild" hides element 1's attribute "item1", so a case-insensitive search for
    // "item1" finds nothing.
    EXPECT_EQ(NameIndex::FindIgnoringCase(&list, u"MOVIE", "item1"), nullptr);
    EXPECT_EQ(NameIndex::FindIgnoringCase(&list, u"MOVIE", "LOKAL"), list.GetElement(3));
    ExpectAsScan({{"MOVIE", "fromchild"}, {"MOVIE", "lokal"}, {"MOVIE", "item5"}});
}

TEST(NameIndex, ShortListsAndTheirChangesToo)
{
    // A list of one child, far below kItems, checks that short lists also see renames.
    TXMLElement list("MOVIES");
    list.NewElement("MOVIE")->SetAttribute("Name", "a");
    EXPECT_EQ(NameIndex::Find(&list, u"MOVIE", "a"), list.GetElement(0));
    list.GetElement(0)->SetAttribute("Name", "b");
    EXPECT_EQ(NameIndex::Find(&list, u"MOVIE", "a"), nullptr);
    EXPECT_EQ(NameIndex::FindIgnoringCase(&list, u"MOVIE", "B"), list.GetElement(0));
}

} // namespace
