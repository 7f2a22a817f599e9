// A tree read from text shares its storage among many elements and strings: each of them must
// still live, change and die on its own, as one built by hand does.
#include <gtest/gtest.h>

#include "QtPrint.h"

#include <functional>
#include <memory>

#include "XML.h"
#include "XMLPool.h"

namespace {

// Enough items to fill several storage blocks, with plain, escaped and long texts.
QString catalogue(int items)
{
    QString text = QStringLiteral("<?xml version=\"1.0\"?>\r\n<LIST Version=\"1\">\r\n");
    const QString longText(2000, u'x');
    for (int i = 0; i < items; ++i) {
        text += QStringLiteral("<ITEM Name=\"M%1\" Note=\"a &amp; b %1\">\r\n<Title>title %1</Title>\r\n"
                               "<Text>%2</Text>\r\n</ITEM>\r\n")
                    .arg(i)
                    .arg(i % 100 == 0 ? longText : QStringLiteral("&lt;b&gt; %1").arg(i));
    }
    return text + QStringLiteral("</LIST>\r\n");
}

} // namespace

TEST(XMLPool, PartsOfAReadTreeOutliveTheirDocument)
{
    const int items = 3000;
    auto doc = std::make_unique<TXML>();
    doc->XMLFromString(catalogue(items));
    TXMLElement *list = doc->GetElement(0);
    ASSERT_EQ(list->ElementCount(), items);

    // Kept past the document: a value, an attribute list, an element taken out of the tree and a
    // clone; every other item is freed on its own first, out of order.
    const QString title = list->GetElement(7)->GetElement(0)->Value();
    const QStringList attributes = list->GetElement(9)->Attributes();
    TXMLElement *moved = list->GetElement(100);
    list->RemoveElement(moved);
    std::unique_ptr<TXMLElement> movedOwner(moved);
    const std::unique_ptr<TXMLElement> clone = list->GetElement(200)->Clone();
    for (int i = list->ElementCount() - 1; i >= 0; i -= 2)
        list->DeleteElement(list->GetElement(i));
    doc.reset();

    EXPECT_EQ(title, u"title 7");
    EXPECT_EQ(attributes, QStringList({QStringLiteral("Name=M9"), QStringLiteral("Note=a & b 9")}));
    EXPECT_EQ(moved->GetAttribute(QStringLiteral("Name")), u"M100");
    EXPECT_EQ(moved->GetElement(1)->Value(), QString(2000, u'x'));
    EXPECT_EQ(clone->GetElement(1)->Value(), u"<b> 201");

    // Adopted by another document, the element writes out as it was read.
    TXML other;
    other.AddElement(movedOwner.release());
    other.NewElementValue(QStringLiteral("Extra"), title);
    TXML reread;
    reread.XMLFromString(other.XMLAsString());
    EXPECT_TRUE(IdenticalElements(&reread, &other, true));
    EXPECT_EQ(reread.GetElement(1)->Value(), u"title 7");
}

TEST(XMLPool, ChangingAReadStringLeavesItsNeighboursAlone)
{
    TXML doc;
    doc.XMLFromString(QStringLiteral("<a x=\"1\" y=\"2\">\r\n<b>hello</b>\r\n<c>world</c>\r\n</a>\r\n"));
    TXMLElement *a = doc.GetElement(0);
    TXMLElement *b = a->GetElement(0);
    TXMLElement *c = a->GetElement(1);

    // Changed in place through the list, through a copy, and by a setter.
    a->Attributes()[0].append(QStringLiteral("23"));
    QString copy = b->Value();
    copy.append(QStringLiteral(" there"));
    copy[0] = u'H';
    c->SetValue(c->Value() + u'!');
    EXPECT_EQ(a->Attributes(), QStringList({QStringLiteral("x=123"), QStringLiteral("y=2")}));
    EXPECT_EQ(copy, u"Hello there");
    EXPECT_EQ(b->Value(), u"hello");
    EXPECT_EQ(c->Value(), u"world!");

    // The last string left of its block grows where its freed neighbours were; nothing else moves.
    a->DeleteElement(c);
    a->Attributes().removeLast();
    a->Attributes().removeFirst();
    QString last = b->Value();
    b->SetValue(QString());
    last.append(QString(100, u'z'));
    last.prepend(u'>');
    EXPECT_EQ(last, QStringLiteral(">hello") + QString(100, u'z'));
}

TEST(XMLPool, SubtreesMovedBetweenReadDocumentsLiveWhicheverGoesFirst)
{
    // Two read documents trade subtrees, list each other's elements as foreign ones and lose
    // subtrees on their own; either may go first, and what the other holds stays whole.
    for (const bool firstGoesFirst : {true, false}) {
        auto first = std::make_unique<TXML>();
        auto second = std::make_unique<TXML>();
        first->XMLFromString(catalogue(500));
        second->XMLFromString(catalogue(300));
        TXMLElement *firstList = first->GetElement(0);
        TXMLElement *secondList = second->GetElement(0);

        TXMLElement *moved = firstList->GetElement(10);
        firstList->RemoveElement(moved);
        secondList->AddElement(moved);
        TXMLElement *back = secondList->GetElement(20);
        secondList->RemoveElement(back);
        firstList->InsertElementAfter(firstList->GetElement(0), back);
        TXMLElement *foreign = firstList->GetElement(30);
        secondList->AddForeignElement(foreign);
        secondList->DeleteElement(secondList->GetElement(5));
        firstList->GetElement(40)->DeleteElements();
        const QString tag = moved->GetElement(0)->Name();
        const QStringList attributes = back->Attributes();

        std::unique_ptr<TXML> &goes = firstGoesFirst ? first : second;
        std::unique_ptr<TXML> &stays = firstGoesFirst ? second : first;
        if (firstGoesFirst)
            // The foreign entry would outlive its owner: it is taken out first, as callers must.
            secondList->RemoveElement(foreign);
        EXPECT_EQ(foreign->Owner(), firstList);
        const QString expected = stays->XMLAsString();
        goes.reset();

        EXPECT_EQ(stays->XMLAsString(), expected);
        EXPECT_EQ(tag, u"Title");
        EXPECT_EQ(attributes, QStringList({QStringLiteral("Name=M20"), QStringLiteral("Note=a & b 20")}));
        TXML reread;
        reread.XMLFromString(expected);
        EXPECT_TRUE(IdenticalElements(&reread, stays.get(), true));
    }
}

TEST(XMLPool, TagsStayRightWhereManyDifferentOnesShareTheReader)
{
    // More distinct tags than the reader keeps at hand, interleaved with repeated ones, so that
    // its shared tags are replaced and taken up again many times over.
    QString text = QStringLiteral("<ROOT>\r\n");
    QStringList expected;
    for (int i = 0; i < 3000; ++i) {
        const QString tag = i % 3 == 0 ? QStringLiteral("Item") : QStringLiteral("T%1_%2").arg(i % 700).arg(i % 7);
        text += QStringLiteral("<%1>v%2</%1>\r\n").arg(tag).arg(i);
        expected << tag;
    }
    text += QStringLiteral("</ROOT>\r\n");
    QStringList names;
    {
        TXML doc;
        doc.XMLFromString(text);
        TXMLElement *root = doc.GetElement(0);
        ASSERT_EQ(root->ElementCount(), expected.size());
        for (const TXMLElement *e : root->Elements())
            names << e->Name();
        EXPECT_EQ(names, expected);
        // A renamed element leaves the others of its tag alone.
        root->GetElement(0)->SetName(QStringLiteral("Renamed"));
        EXPECT_EQ(root->GetElement(3)->Name(), u"Item");
        EXPECT_EQ(root->GetElement(2998)->Value(), u"v2998");
    }
    // The tags copied out outlive the document and its reader.
    EXPECT_EQ(names, expected);
}

TEST(XMLPool, FailedReadsAndEmptyOrHugeDocumentsLoseNothing)
{
    TXML doc;
    // Damaged text, each after many elements of shared tags: the read fails in words, and the
    // document can read again.
    const QString body = catalogue(400);
    const QString damaged[] = {
        body.left(body.size() - 20),                          // ends inside the list
        body + QStringLiteral("<ITEM Name=\"x"),              // a tag that never closes, at the top
        QStringLiteral("<?xml version=\"1.0\"?>\r\n<LIST Version=\"1"), // nor before the first element
        body.left(body.indexOf(QStringLiteral("</ITEM>"), 5000)) + QStringLiteral("</Other>"),
    };
    for (const QString &text : damaged) {
        EXPECT_THROW(doc.XMLFromString(text), EXMLError);
        doc.XMLFromString(catalogue(3));
        EXPECT_EQ(doc.GetElement(0)->ElementCount(), 3);
    }

    doc.XMLFromString(QString());
    EXPECT_EQ(doc.ElementCount(), 0);
    doc.XMLFromBytes(QByteArray());
    EXPECT_EQ(doc.ElementCount(), 0);

    // A large tree, deep at one end, read from bytes and freed by Clear.
    QByteArray big = catalogue(40000).toUtf8();
    big.insert(big.lastIndexOf("</LIST>"), QByteArray("<D>").repeated(500) + "deep" + QByteArray("</D>").repeated(500));
    doc.XMLFromBytes(big);
    TXMLElement *list = doc.GetElement(0);
    ASSERT_EQ(list->ElementCount(), 40001);
    const TXMLElement *deep = list->GetElement(40000);
    for (int level = 1; level < 500; ++level)
        deep = deep->GetElement(0);
    EXPECT_EQ(deep->Value(), u"deep");
    const QString value = list->GetElement(39999)->GetElement(1)->Value();
    doc.Clear();
    EXPECT_EQ(doc.ElementCount(), 0);
    EXPECT_EQ(value, u"<b> 39999");
}

TEST(XMLPool, AnUnchangedDocumentGoesAtOnceWhileWhatWasCopiedOutLives)
{
    {
        // A document going first takes along the blocks earlier tests left unused.
        TXML first;
        first.XMLFromString(QStringLiteral("<a/>"));
    }
    const std::size_t leftBefore = XMLPoolListBlocksLeft();
    auto doc = std::make_unique<TXML>();
    doc->XMLFromString(catalogue(3000));
    const TXMLElement *list = doc->GetElement(0);

    // Copied out without changing the tree: a tag, a value, a long value, attribute lists (one
    // whole, one into an element of another document, one entry alone) and clones.
    const QString tag = list->GetElement(5)->Name();
    const QString value = list->GetElement(6)->GetElement(0)->Value();
    const QString longValue = list->GetElement(100)->GetElement(1)->Value();
    const QStringList attributes = list->GetElement(7)->Attributes();
    TXML other;
    other.NewElement(QStringLiteral("Copy"))->Attributes() = list->GetElement(8)->Attributes();
    const QString entry = list->GetElement(9)->Attributes().at(1);
    const std::unique_ptr<TXMLElement> clone = list->GetElement(10)->Clone();
    const std::unique_ptr<TXMLElement> deepClone = list->Clone();
    // An element the document itself was given goes on its own.
    doc->NewElementValue(QStringLiteral("Added"), QStringLiteral("by hand"));
    const QString cloneText = clone->AsString();
    doc.reset();

    EXPECT_EQ(tag, u"ITEM");
    EXPECT_EQ(value, u"title 6");
    EXPECT_EQ(longValue, QString(2000, u'x'));
    EXPECT_EQ(attributes, QStringList({QStringLiteral("Name=M7"), QStringLiteral("Note=a & b 7")}));
    EXPECT_EQ(other.GetElement(0)->Attributes(), QStringList({QStringLiteral("Name=M8"), QStringLiteral("Note=a & b 8")}));
    EXPECT_EQ(entry, u"Note=a & b 9");
    EXPECT_EQ(clone->AsString(), cloneText);
    ASSERT_EQ(deepClone->ElementCount(), 3000);
    EXPECT_EQ(deepClone->GetElement(2999)->GetElement(1)->Value(), u"<b> 2999");
    // The lists still used keep their blocks, the others went.
    EXPECT_GT(XMLPoolListBlocksLeft(), leftBefore);

    // The copies change and go as any list does; once they are gone, the next document to go
    // takes their blocks with it.
    other.GetElement(0)->Attributes().append(QStringLiteral("More=1"));
    EXPECT_EQ(other.GetElement(0)->Attributes().size(), 3);
    QStringList changed = attributes;
    changed[0] = QStringLiteral("Name=changed");
    EXPECT_EQ(attributes.at(0), u"Name=M7");
    other.Clear();
    changed = QStringList();
    {
        const QStringList last = std::move(const_cast<QStringList &>(attributes));
        EXPECT_EQ(last.size(), 2);
    }
    TXML next;
    next.XMLFromString(catalogue(2));
    next.Clear();
    EXPECT_EQ(XMLPoolListBlocksLeft(), leftBefore);
}

TEST(XMLPool, EveryChangeOfAReadTreeLeavesWhatOutlivesItWhole)
{
    // Each change, made to a document read from text, then the document freed: what was moved,
    // kept or listed elsewhere stays whole and nothing is lost or freed twice (the sanitizers
    // watch the memory). The keeper is a document of its own that outlives the read one.
    struct TChange {
        const char *what;
        std::function<void(TXML &doc, TXML &keeper)> change;
    };
    auto item = [](TXML &doc, int i) { return doc.GetElement(0)->GetElement(i); };
    const TChange changes[] = {
        {"tag", [&](TXML &d, TXML &) { item(d, 3)->GetElement(0)->SetName(QStringLiteral("Renamed")); }},
        {"value", [&](TXML &d, TXML &) { item(d, 3)->GetElement(0)->SetValue(QStringLiteral("new")); }},
        {"attribute", [&](TXML &d, TXML &) { item(d, 3)->SetAttribute(QStringLiteral("Note"), QStringLiteral("n")); }},
        {"name attribute", [&](TXML &d, TXML &) { item(d, 3)->SetAttribute(QStringLiteral("Name"), QStringLiteral("n")); }},
        {"attribute cleared", [&](TXML &d, TXML &) { item(d, 3)->clearAttribute(QStringLiteral("Note")); }},
        {"attribute first", [&](TXML &d, TXML &) { item(d, 3)->prioritiseAttribtue(QStringLiteral("Note")); }},
        {"list written", [&](TXML &d, TXML &) { item(d, 3)->Attributes() = QStringList{QStringLiteral("A=1")}; }},
        {"entry written", [&](TXML &d, TXML &) { item(d, 3)->Attributes()[0] += u'!'; }},
        {"child added", [&](TXML &d, TXML &) { item(d, 3)->NewElementValue(QStringLiteral("New"), QStringLiteral("v")); }},
        {"child inserted", [&](TXML &d, TXML &) { item(d, 3)->InsertElementBefore(nullptr, new TXMLElement(QStringLiteral("N"))); }},
        {"moved out", [&](TXML &d, TXML &k) {
             TXMLElement *e = item(d, 3);
             d.GetElement(0)->RemoveElement(e);
             k.AddElement(e);
         }},
        {"taken over in place", [&](TXML &d, TXML &k) { k.AddElement(item(d, 4)); }},
        {"top moved out", [&](TXML &d, TXML &k) {
             TXMLElement *e = d.GetElement(0);
             d.RemoveElement(e);
             k.AddElement(e);
         }},
        {"moved in", [&](TXML &d, TXML &k) {
             TXML source;
             source.XMLFromString(catalogue(5));
             TXMLElement *e = source.GetElement(0)->GetElement(2);
             source.GetElement(0)->RemoveElement(e);
             item(d, 3)->AddElement(e);
             k.NewElement(QStringLiteral("Marker"));
         }},
        {"deleted", [&](TXML &d, TXML &) { d.GetElement(0)->DeleteElement(item(d, 3)); }},
        {"deleted directly", [&](TXML &d, TXML &) { delete item(d, 3)->GetElement(1); }},
        {"children deleted", [&](TXML &d, TXML &) { item(d, 3)->DeleteElements(); }},
        {"cleared", [&](TXML &d, TXML &) { item(d, 3)->Clear(); }},
        {"read into", [&](TXML &d, TXML &) { item(d, 3)->XMLFromString(QStringLiteral("<X a=\"1\"><Y>y</Y></X>")); }},
        {"moved within", [&](TXML &d, TXML &) { d.GetElement(0)->Move(0, 5); }},
        {"swapped", [&](TXML &d, TXML &) { d.GetElement(0)->Swap(1, 2); }},
        {"entry replaced", [&](TXML &d, TXML &k) {
             TXMLElement *e = item(d, 3);
             k.AddElement(new TXMLElement(QStringLiteral("Kept")));
             d.GetElement(0)->setElement(3, k.GetElement(0));
             k.GetElement(0)->AddElement(e);
         }},
        {"foreign listed", [&](TXML &d, TXML &k) { item(d, 3)->AddForeignElement(k.NewElement(QStringLiteral("Mine"))); }},
        {"foreign copied", [&](TXML &d, TXML &k) {
             item(d, 3)->AddForeignElement(k.NewElementValue(QStringLiteral("Mine"), QStringLiteral("v")));
             item(d, 3)->CopyForeignElements();
         }},
        {"merged", [&](TXML &d, TXML &) {
             TXML m;
             m.XMLFromString(QStringLiteral("<LIST><ITEM Name=\"M3\" Extra=\"e\"><Z>z</Z></ITEM><ITEM Name=\"new\"/></LIST>"));
             d.GetElement(0)->mergeXML(m.GetElement(0), true, -1);
         }},
        {"merged with a difference", [&](TXML &d, TXML &) {
             TXML base, changed, diff;
             base.XMLFromString(catalogue(6));
             changed.XMLFromString(catalogue(6));
             changed.GetElement(0)->DeleteElement(changed.GetElement(0)->GetElement(2));
             changed.GetElement(0)->GetElement(0)->SetAttribute(QStringLiteral("Note"), QStringLiteral("x"));
             diff.XMLFromDiff(base.GetElement(0), changed.GetElement(0));
             d.GetElement(0)->XMLFromMerge(base.GetElement(0), diff.GetElement(0));
         }},
        {"document's list emptied", [&](TXML &d, TXML &) {
             d.ClearElements();
             d.NewElement(QStringLiteral("After"));
         }},
        {"document's elements deleted", [&](TXML &d, TXML &) { d.DeleteElements(); }},
    };
    for (const TChange &c : changes) {
        SCOPED_TRACE(c.what);
        TXML keeper;
        auto doc = std::make_unique<TXML>();
        doc->XMLFromString(catalogue(300));
        c.change(*doc, keeper);
        const QString kept = keeper.XMLAsString();
        // Written and read back, the changed tree is what it holds.
        if (doc->ElementCount() > 0) {
            TXML reread;
            reread.XMLFromString(doc->XMLAsString());
            EXPECT_TRUE(IdenticalElements(&reread, doc.get(), true));
        }
        doc.reset();
        EXPECT_EQ(keeper.XMLAsString(), kept);
    }
}
