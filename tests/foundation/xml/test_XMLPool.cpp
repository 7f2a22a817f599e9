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
