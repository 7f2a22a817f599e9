// A tree read from text shares its storage among many elements and strings: each of them must
// still live, change and die on its own, as one built by hand does.
#include <gtest/gtest.h>

#include "QtPrint.h"

#include <memory>

#include "XML.h"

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
