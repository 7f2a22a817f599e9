// The text format: reader, writer, their messages and the file round trip.
#include <gtest/gtest.h>

#include "QtPrint.h"

#include <algorithm>
#include <random>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "FileSizeLimit.h"
#include "Stream.h"
#include "TestSupport.h"
#include "XML.h"

namespace {

// Runs f and gives back the message of the EXMLError it throws. Any other exception passes through
// to the test. A normal return gives the marker "(no error)", which the tests compare against as a
// literal.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EXMLError &e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// The error of reading text as a string; an ASCII text must read the same from its bytes (the
// reader's path for files) and give the same tree.
QString readError(const QString &text)
{
    TXML fromText;
    // The string reader's result is the reference. For an ASCII text the byte reader must match it
    // below.
    const QString message = errorOf([&] { fromText.XMLFromString(text); });
    // Only for a text whose every character is below 128 do toLatin1's bytes spell the same
    // characters. A non-ASCII text is checked through the string reader alone.
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 128;
    if (ascii) {
        TXML fromBytes;
        // Both the messages and the written trees must agree, even after a failure. Whatever each
        // reader left behind must write the same text.
        EXPECT_EQ(errorOf([&] { fromBytes.XMLFromBytes(text.toLatin1()); }), message) << text.toStdString();
        EXPECT_EQ(fromBytes.XMLAsString(), fromText.XMLAsString());
    }
    return message;
}

// Writes a lone element V holding the value. As the cases show, AsString ends the line with "\r\n"
// and writes an empty value as "<V/>".
QString valueLine(const QString &value)
{
    TXMLElement e(QStringLiteral("V"));
    e.SetValue(value);
    return e.AsString();
}

// A document with what the program stores: nesting, attributes, values that need escaping.
QString richDocument()
{
    TXML doc;
    doc.SetDocType(QStringLiteral("catalogue"));
    TXMLElement *root = doc.NewElement(QStringLiteral("CATALOGUE"));
    root->SetAttribute(QStringLiteral("Version"), QStringLiteral("5"));
    for (int i = 0; i < 3; ++i) {
        TXMLElement *m = root->NewElement(QStringLiteral("MOVIE"));
        m->SetAttribute(QStringLiteral("Name"), QStringLiteral("Knee %1 <left> & \"right\"").arg(i));
        m->SetAttribute(QStringLiteral("File"), QStringLiteral("movies\\knee%1.mp4").arg(i));
        // Mixes leading and trailing blanks, é, a no-break space, a tab, CR LF, quotes and a
        // character beyond the 16-bit range. Each of these takes a different escaping path in the
        // writer.
        m->NewElementValue(QStringLiteral("Title"), QStringLiteral(" caf\u00E9 \u00A0x\t\r\ny 'q' \U0001F600 "));
        m->NewElement(QStringLiteral("Empty"));
        // The control characters 1 and 0x7F. ValueEscaping shows that the first is written as a
        // reference and the second raw.
        m->NewElementValue(QStringLiteral("Ctl"), QString(QChar(1)) + QChar(0x7F));
    }
    return doc.XMLAsString();
}

} // namespace

TEST(XMLText, ValueEscaping)
{
    // Each value is paired with the exact line the writer gives for it. Only the first leading
    // blank or tab becomes a reference ("  x" gives "&#32; x"); inner tabs and a trailing CR LF
    // stay raw. 😀 is written as its two UTF-16 halves, 55357 and 56832.
    struct Case {
        QString value, written;
    } cases[] = {
        {QStringLiteral("  x"), QStringLiteral("<V>&#32; x</V>\r\n")},
        {QStringLiteral("a<b>&'\""), QStringLiteral("<V>a&lt;b&gt;&amp;&apos;&quot;</V>\r\n")},
        {QStringLiteral("\u00E9\u00A0"), QStringLiteral("<V>&#233;&#160;</V>\r\n")},
        {QStringLiteral("\ta\tb\r\n"), QStringLiteral("<V>&#9;a\tb\r\n</V>\r\n")},
        {QStringLiteral("\U0001F600"), QStringLiteral("<V>&#55357;&#56832;</V>\r\n")},
        {QString(QChar(2)) + QChar(0x7F), QStringLiteral("<V>&#2;\x7F</V>\r\n")},
        {QString(), QStringLiteral("<V/>\r\n")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(valueLine(c.value), c.written);
        // The reverse direction: each written line must read back to exactly the value, leading
        // blank and empty value included.
        TXMLElement back;
        back.XMLFromString(c.written);
        EXPECT_EQ(back.Value(), c.value) << c.written.toStdString();
    }
}

// The same escapes wherever the character stands in a long run of plain text, in a value and in an
// attribute name (the writer lets plain runs through in blocks).
TEST(XMLText, EscapesAtEveryPlaceInALongText)
{
    // Here a blank, tab or newline stays raw inside a value but becomes a reference inside an
    // attribute name. 0x1F and everything from 0x80 up are references in both places, while 0x7F
    // is raw in both.
    struct Case {
        QString c;
        QString inValue, inName; // after the first character
    } cases[] = {
        {QStringLiteral("<"), QStringLiteral("&lt;"), QStringLiteral("&lt;")},
        {QStringLiteral("\""), QStringLiteral("&quot;"), QStringLiteral("&quot;")},
        {QStringLiteral("'"), QStringLiteral("&apos;"), QStringLiteral("&apos;")},
        {QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("&#32;")},
        {QStringLiteral("\t"), QStringLiteral("\t"), QStringLiteral("&#9;")},
        {QStringLiteral("\n"), QStringLiteral("\n"), QStringLiteral("&#10;")},
        {QString(QChar(0x1F)), QStringLiteral("&#31;"), QStringLiteral("&#31;")},
        {QString(QChar(0x7F)), QString(QChar(0x7F)), QString(QChar(0x7F))},
        {QString(QChar(0x80)), QStringLiteral("&#128;"), QStringLiteral("&#128;")},
        {QString(QChar(0x8000)), QStringLiteral("&#32768;"), QStringLiteral("&#32768;")},
        {QString(QChar(0xFFFF)), QStringLiteral("&#65535;"), QStringLiteral("&#65535;")},
    };
    const QString plain = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    for (const Case &c : cases) {
        // at starts at 1, so the character never stands first, where the leading-blank rule of
        // ValueEscaping would apply. For example, at 3 with "<" the text is "abc<abcdef…", and the
        // name is written as "abc&lt;abcdef…".
        for (int at = 1; at < 20; ++at) {
            const QString text = plain.left(at) + c.c + plain;
            TXMLElement e(QStringLiteral("V"));
            e.SetValue(text);
            e.SetAttribute(text, QStringLiteral("v"));
            const QString written = e.AsString();
            EXPECT_EQ(written, QStringLiteral("<V %1=\"v\">%2</V>\r\n")
                                   .arg(plain.left(at) + c.inName + plain, plain.left(at) + c.inValue + plain))
                << int(c.c[0].unicode()) << " at " << at;
            TXML doc;
            // e lives on the stack, so the document is given a clone of it rather than e itself.
            doc.AddElement(e.Clone());
            TXML back;
            // Goes through bytes rather than a string, so the file path of reading is the one
            // checked.
            back.XMLFromBytes(doc.XMLAsBytes());
            EXPECT_EQ(back.GetElement(0)->Value(), text);
            // Attributes() lists each attribute as "name=value". The text used as a name must
            // therefore come back whole.
            EXPECT_EQ(back.GetElement(0)->Attributes(), QStringList{text + QStringLiteral("=v")});
        }
    }
}

TEST(XMLText, ReferencesAndEntities)
{
    // Entity names match regardless of case (NBSP, GT, Amp). Hex references accept both x and X. A
    // decimal reference above 0xFFFF, such as 128512, reads as one character stored as a surrogate
    // pair.
    struct Case {
        const char *text;
        QString value;
    } cases[] = {
        {"<V>&NBSP;</V>", QStringLiteral("\u00A0")},
        {"<V>&#x41;&#65;&#X61;</V>", QStringLiteral("AAa")},
        {"<V>&#x1F600;</V>", QStringLiteral("\U0001F600")},
        {"<V>&#128512;&lt;&GT;&Amp;&quot;&apos;</V>", QStringLiteral("\U0001F600<>&\"'")},
        {"<V a=\"&#233;=&amp;\"/>", QString()},
    };
    for (const Case &c : cases) {
        TXMLElement e;
        e.XMLFromString(QString::fromUtf8(c.text));
        EXPECT_EQ(e.Value(), c.value) << c.text;
    }
    TXMLElement e;
    e.XMLFromString(QStringLiteral("<V a=\"&#233;=&amp;\"/>"));
    // The element of the last case has no value, but its attribute holds the decoded references:
    // &#233; gives é and &amp; gives &.
    EXPECT_EQ(e.GetAttribute(QStringLiteral("a")), QStringLiteral("\u00E9=&"));
}

TEST(XMLText, ReadErrorsArePositioned)
{
    // kMaxXMLDepth + 1 opening tags of three characters each. Tag k starts at 1-based position 3k
    // + 1, so the first tag past the limit, k = kMaxXMLDepth, is reported at 3 * kMaxXMLDepth + 1.
    QString deep;
    for (int i = 0; i <= kMaxXMLDepth; ++i)
        deep += QStringLiteral("<D>");
    // Positions are 1-based and may lie one past the end. The header alone is 23 characters, so 24
    // is reported. In "  x<A/>" the x stands at 3, and the brackets show the text from that
    // position on.
    struct Case {
        QString text, message;
    } cases[] = {
        {QStringLiteral("<?xml version=\"1.0\"?>\r\n"), QStringLiteral("Malformed XML (expecting < at position 24) []")},
        {QStringLiteral("  x<A/>"), QStringLiteral("Malformed XML (expecting < at position 3) [x<A/>]")},
        {QStringLiteral("<?xml version=\"1.0\""), QStringLiteral("Malformed XML (expecting > at position 20 in tag ?xml) [<?xml version=\"1.0\"]")},
        {QStringLiteral("<A/>\r\nx"), QStringLiteral("Malformed XML at 7, looking for >: x")},
        {QStringLiteral("<A>\r\n<B Name=\"n\" x=\"1"), QStringLiteral("Illformed XML at 6: in Element B[n] (<B Name=\"n\" x=\"1)")},
        {QStringLiteral("<ITEM>text</Item>"), QStringLiteral("Missing end-element: </ITEM>")},
        {QStringLiteral("<ITEM>\r\n<A/>\r\n</Item>"), QStringLiteral("Missing end-element: </ITEM>")},
        {QStringLiteral("<V>a&amp b</V>"), QStringLiteral("Escape sequence error:amp b")},
        {QStringLiteral("<V>&euro;</V>"), QStringLiteral("Escape code error: euro")},
        {QStringLiteral("<V>&#xZZ;</V>"), QStringLiteral("Escape code error: #xZZ")},
        {QStringLiteral("<V>&#1114112;</V>"), QStringLiteral("Escape code error: #1114112")},
        {QStringLiteral("<A>\r\n<B/>\r\n"), QStringLiteral("Malformed XML (the text ends inside element A at position 12)")},
        {QStringLiteral("<A><!-- open"), QStringLiteral("Malformed XML (expecting > at position 13 in tag !--) [<!-- open]")},
        {deep, QStringLiteral("Malformed XML (elements nested deeper than %1 at position %2)").arg(kMaxXMLDepth).arg(3 * kMaxXMLDepth + 1)},
        // A nameless element could not be written back ("</>" reads as an end tag).
        {QStringLiteral("<A>\r\n< />\r\n</A>"), QStringLiteral("Malformed XML (element without a tag at position 6) [< />\r\n</A>]")},
        {QStringLiteral("</ a=\"1\"/>"), QStringLiteral("Malformed XML (element without a tag at position 1) [</ a=\"1\"/>]")},
        // Quoted tags the writer could not give back: blanks, quotes, ">", a "/" before a ">"
        // that does not close the element; a document type name likewise.
        {QStringLiteral("<\"a b\"/>"), QStringLiteral("Malformed XML (tag that cannot be written back at position 1) [<\"a b\"/>]")},
        {QStringLiteral("<A>\r\n<\"x>y\">v</x>y>\r\n</A>"), QStringLiteral("Malformed XML (tag that cannot be written back at position 6) [<\"x>y\">v</x>y>\r\n</A>]")},
        {QStringLiteral("<a// ><b/></a/>"), QStringLiteral("Malformed XML (tag that cannot be written back at position 1) [<a// ><b/></a/>]")},
        {QStringLiteral("<!DOCTYPE \"my list\">\r\n<A/>"), QStringLiteral("Malformed XML (document type that cannot be written back at position 1) [<!DOCTYPE \"my list\">\r\n<A]")},
    };
    // Every text here is ASCII, so readError also demands the same message from the byte reader.
    for (const Case &c : cases)
        EXPECT_EQ(readError(c.text), c.message) << c.text.toStdString();
}

TEST(XMLText, TruncatedDocumentIsAnErrorAtEveryCut)
{
    // Truncation runs against the writer's own text: the header, a DOCTYPE line and nested
    // elements with escapes.
    const QString text = richDocument();
    const QString end = QStringLiteral("</CATALOGUE>\r\n");
    ASSERT_TRUE(text.endsWith(end));
    // Every cut before the root's end tag is complete must fail, never yield a partial tree.
    for (qsizetype cut = 1; cut < text.size() - 2; ++cut)
        EXPECT_NE(readError(text.left(cut)), QStringLiteral("(no error)")) << "cut at " << cut;
    // Dropping just the final "\r\n" leaves a complete root. That one cut must read without error,
    // while every shorter cut, down to one character, must fail.
    EXPECT_EQ(readError(text.left(text.size() - 2)), QStringLiteral("(no error)"));
}

TEST(XMLText, WrittenDocumentReadsBackByteIdentical)
{
    const QString first = richDocument();
    // Reads back without error, keeps the doc type, and writes the identical text again.
    EXPECT_EQ(readError(first), QStringLiteral("(no error)"));
    TXML doc;
    doc.XMLFromString(first);
    EXPECT_EQ(doc.DocType(), QStringLiteral("catalogue"));
    EXPECT_EQ(doc.XMLAsString(), first);
    for (QChar c : first)
        ASSERT_LT(c.unicode(), 128) << "the writer writes ASCII only";
    // The doc type "catalogue" is written as a DOCTYPE line that names the SYSTEM file
    // "catalogue.dtd".
    EXPECT_TRUE(first.startsWith(QStringLiteral("<?xml version=\"1.0\"?>\r\n<!DOCTYPE catalogue SYSTEM \"catalogue.dtd\">\r\n<CATALOGUE Version=\"5\">\r\n<MOVIE Name=")));
    const TXMLElement *title = doc.GetElement(0)->GetElement(1)->GetElement(0);
    EXPECT_EQ(title->Value(), QStringLiteral(" caf\u00E9 \u00A0x\t\r\ny 'q' \U0001F600 "));

    QStringList lines;
    // The list-of-lines form must round-trip just like the single string.
    doc.XMLAsStrings(lines);
    TXML again;
    again.XMLFromStrings(lines);
    EXPECT_EQ(again.XMLAsString(), first);

    TXML empty;
    // An empty document writes only the header. Reading that back fails, because a document needs
    // an element; this is the same message as the first case of ReadErrorsArePositioned.
    EXPECT_EQ(empty.XMLAsString(), QStringLiteral("<?xml version=\"1.0\"?>\r\n"));
    EXPECT_EQ(readError(empty.XMLAsString()), QStringLiteral("Malformed XML (expecting < at position 24) []"));
}

TEST(XMLText, AttributeNamesReadFromReferencesWriteBack)
{
    // The reader decodes names like values; written back raw, these would no longer read or
    // would read as other names.
    const char *texts[] = {
        "<a x&amp;y=\"1\"/>",
        "<a n&#32;m=\"1\" t&#9;u=\"2\" &#32;lead=\"3\"/>",
        "<a q&quot;&gt;=\"1\" b=\"2\"/>",
        "<a \"p q\"=1 b=\"2\"/>",
    };
    for (const char *text : texts) {
        TXML first;
        first.XMLFromString(QString::fromUtf8(text));
        const QString written = first.XMLAsString();
        TXML back;
        EXPECT_EQ(errorOf([&] { back.XMLFromString(written); }), QStringLiteral("(no error)")) << written.toStdString();
        EXPECT_TRUE(IdenticalElements(&first, &back, true)) << text << " -> " << written.toStdString();
        // Besides reading to an identical tree, the second save must equal the first, so the
        // written form is stable.
        EXPECT_EQ(back.XMLAsString(), written);
    }
}

TEST(XMLText, DamagedDocumentsFailOrWriteBackWhatTheyRead)
{
    // Whatever a damaged text reads as must survive a save: the saved text reads back to the same
    // tree and saves to the same text.
    std::mt19937 rng(1213);
    // pick(n) gives a value from 0 to n - 1.
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const QString base = richDocument();
    const char16_t pool[] = {u'<', u'>', u'/', u'"', u'=', u'&', u';', u'#', u' ', u'\r', u'\n', u'!', u'-', u'?', u'[', u'a', 0xE9};
    int read = 0;
    for (int round = 0; round < 3000; ++round) {
        QString text = base;
        // One to four edits per round. Each either inserts one character from the pool, removes
        // one to three characters, or inserts a copy of up to 19 characters taken from elsewhere
        // in the text.
        for (int k = 1 + pick(4); k > 0; --k) {
            const int at = pick(int(text.size()));
            switch (pick(3)) {
            case 0: text.insert(at, QChar(pool[pick(int(std::size(pool)))])); break;
            case 1: text.remove(at, 1 + pick(3)); break;
            default: text.insert(at, text.mid(pick(int(text.size())), pick(20))); break;
            }
        }
        TXML first;
        try {
            first.XMLFromString(text);
        } catch (const EXMLError &) {
            // A text that fails to read meets the requirement already, so it is skipped.
            continue;
        }
        ++read;
        const QString saved = first.XMLAsString();
        TXML back;
        ASSERT_EQ(errorOf([&] { back.XMLFromString(saved); }), QStringLiteral("(no error)"))
            << text.toStdString() << "\nsaved as\n" << saved.toStdString();
        EXPECT_TRUE(IdenticalElements(&first, &back, true)) << text.toStdString();
        EXPECT_EQ(back.XMLAsString(), saved) << text.toStdString();
    }
    // Fewer than 101 readable texts would leave the round-trip requirement barely exercised.
    EXPECT_GT(read, 100) << "too few damaged texts read to show anything";
}

TEST(XMLText, TagQuirks)
{
    // Holds a header with an encoding, comments, a DOCTYPE with an internal subset, odd attribute
    // syntax, several siblings on one line, and a second top-level element after the root.
    const QString quirky = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"x\"?>\r\n"
        "<!-- leading comment -->\r\n"
        "<!DOCTYPE list [ <!ELEMENT list (a)*> <!ATTLIST a x CDATA #IMPLIED> ]>\r\n"
        "<list>\r\n"
        "<!--no blank-->\r\n"
        "<a keep=\"1\" lost\"2\" sq='v' empty=\"\" dup=\"1\" dup=\"2\" spaced=\"a b\" bare=x />\r\n"
        "<!-- holds > and <b> -->\r\n"
        "<b/><c/><d x=\"1\" gt=\"1>2\"/>\r\n"
        "<e>v</e>\r\n"
        "<!-- before the end tag -->\r\n"
        "</list>\r\n"
        "<second/>\r\n");
    EXPECT_EQ(readError(quirky), QStringLiteral("(no error)"));
    TXML doc;
    doc.XMLFromString(quirky);
    // The header line is kept verbatim, encoding included.
    EXPECT_EQ(doc.Header(), QStringLiteral("<?xml version=\"1.0\" encoding=\"x\"?>"));
    EXPECT_EQ(doc.DocType(), QStringLiteral("list"));
    // Both the root and the trailing "<second/>" are read as top-level elements. Comments are not
    // counted.
    ASSERT_EQ(doc.ElementCount(), 2);
    TXMLElement *list = doc.GetElement(0);
    ASSERT_EQ(list->ElementCount(), 5);
    EXPECT_EQ(list->GetElement(0)->Attributes(),
              (QStringList{"keep=1", "sq='v'", "empty=", "dup=1", "dup=2", "spaced=a b", "bare=x"}));
    EXPECT_EQ(list->GetElement(0)->GetAttribute(QStringLiteral("dup")), QStringLiteral("1"));
    EXPECT_EQ(list->GetElement(2)->Name(), QStringLiteral("c")) << "siblings on one line read back";
    EXPECT_EQ(list->GetElement(3)->GetAttribute(QStringLiteral("x")), QStringLiteral("1"));
    EXPECT_EQ(list->GetElement(3)->GetAttribute(QStringLiteral("gt")), QStringLiteral("1>2")) << "quoted > is text";
    EXPECT_EQ(list->GetElement(4)->Value(), QStringLiteral("v"));
    // Repeated names are written with their own values, so nothing read is lost on saving.
    QStringList lines;
    list->GetElement(0)->AsStrings(lines);
    // Written back, sq's quotes become &apos; inside double quotes, and every value is
    // double-quoted.
    EXPECT_EQ(lines, QStringList{"<a keep=\"1\" sq=\"&apos;v&apos;\" empty=\"\" dup=\"1\" dup=\"2\" spaced=\"a b\" bare=\"x\"/>"});

    // A document read into an element: tag, attributes and children, the old content replaced.
    TXMLElement e(QStringLiteral("old"));
    e.SetAttribute(QStringLiteral("z"), QStringLiteral("1"));
    // Reading replaces the old name and the attribute z. The quoted tag "Q" gives the name Q.
    e.XMLFromString(QStringLiteral("<\"Q\"/>"));
    EXPECT_EQ(e.Name(), QStringLiteral("Q"));
    EXPECT_TRUE(e.Attributes().isEmpty());
}

TEST(XMLText, ValidNames)
{
    struct Case {
        const char *name;
        bool valid;
    } cases[] = {{"a-1_@", true}, {"", true}, {"a ", false}, {"a=b", false}, {"\xC3\xA4", false}, {"a.b", false}};
    for (const Case &c : cases)
        EXPECT_EQ(IsValidXMLName(QString::fromUtf8(c.name)), c.valid) << c.name;
}

TEST(XMLText, FilesAndStreams)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("list.xml"));
    TXML doc;
    doc.XMLFromString(richDocument());
    doc.XMLToFile(path);
    // The written file is ASCII, so decoding it as Latin-1 must give exactly the writer's string.
    EXPECT_EQ(QString::fromLatin1(testsupport::readFile(path)), richDocument());

    // A save that cannot be made raises; so does a target that is a folder, which stays as it was.
    EXPECT_THROW(doc.XMLToFile(dir.filePath(QStringLiteral("no/such/folder/list.xml"))), EStreamError);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    EXPECT_THROW(doc.XMLToFile(dir.filePath(QStringLiteral("sub"))), EStreamError);
    // The failed save into a folder must leave that folder in place.
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("sub"))).isDir());
    EXPECT_THROW(doc.XMLFromFile(dir.filePath(QStringLiteral("missing.xml"))), EFOpenError);
    // A disk that fills up on the way (played by a file size limit): the system's reason, and the
    // file as it was.
    std::string why;
    {
        // The limit applies only inside this block. A 16-byte limit makes the save fail partway,
        // with the system's reason in the message.
        FileSizeLimit full(16);
        ASSERT_TRUE(full.active);
        try {
            doc.XMLToFile(path);
        } catch (const EWriteError &e) {
            why = e.what();
        }
    }
    EXPECT_EQ(why, QStringLiteral("Cannot write file \"%1\". %2").arg(path, FileSizeLimit::Reason()).toStdString());
    // After the failed save the file still holds the earlier save's content.
    EXPECT_EQ(QString::fromLatin1(testsupport::readFile(path)), richDocument());

    // Byte-order marks choose the encoding; tag renames apply in order, to what earlier ones made.
    const QString text = QStringLiteral("<A><B>\u00E9</B><C/></A>");
    // FF FE marks UTF-16 little-endian. The code units that follow are appended in the machine's
    // own byte order.
    QByteArray utf16("\xFF\xFE");
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    ASSERT_TRUE(testsupport::writeFile(path, utf16));
    // The renames apply in order. The child B becomes C and then D, and the original C becomes D,
    // so both children end up as D.
    const QStringList convert{"B=C", "C=D"};
    doc.XMLFromFile(path, &convert);
    EXPECT_EQ(doc.GetElement(0)->GetElement(0)->Name(), QStringLiteral("D"));
    EXPECT_EQ(doc.GetElement(0)->GetElement(0)->Value(), QStringLiteral("\u00E9"));
    EXPECT_EQ(doc.GetElement(0)->GetElement(1)->Name(), QStringLiteral("D"));

    TMemoryStream stream(QByteArray("xx<A v=\"\xE9\"/>"));
    // Reading starts at the stream's current position, past "xx". Bytes with no byte-order mark
    // are read as windows-1252, so 0xE9 gives é.
    stream.Seek(2, TSeekOrigin::soBeginning);
    TXML fromStream;
    fromStream.XMLFromStream(stream);
    EXPECT_EQ(fromStream.GetElement(0)->GetAttribute(QStringLiteral("v")), QStringLiteral("\u00E9")) << "windows-1252";
    TMemoryStream out;
    fromStream.XMLToStream(out);
    // The writer puts é back as &#233;.
    EXPECT_EQ(out.Data(), QByteArray("<?xml version=\"1.0\"?>\r\n<A v=\"&#233;\"/>\r\n"));

    // Tags are written unescaped: one outside ASCII goes out as UTF-8 and reads back. Attribute
    // names are escaped like values, since the reader decodes them.
    TXML odd;
    // A non-ASCII tag goes out raw as UTF-8 (Ä is C3 84). The attribute name's ä becomes &#228;.
    odd.NewElementValue(QStringLiteral("\u00C4ra"), QStringLiteral("\u00E9"))->SetAttribute(QStringLiteral("n\u00E4me"), QStringLiteral("x"));
    const QByteArray bytes = odd.XMLAsBytes();
    EXPECT_EQ(bytes, QByteArray("<?xml version=\"1.0\"?>\r\n<\xC3\x84ra n&#228;me=\"x\">&#233;</\xC3\x84ra>\r\n"));
    TXML oddBack;
    oddBack.XMLFromBytes(bytes);
    EXPECT_EQ(oddBack.XMLAsString(), odd.XMLAsString());
}

namespace {

// Keeps what is written, and the size of each write.
class TRecordingStream : public TMemoryStream {
public:
    // The byte count of each Write call, in order.
    QList<int64_t> writes;
    int64_t Write(const void *buffer, int64_t count) override
    {
        // Recorded before delegating, so a failing write is counted too.
        writes << count;
        return TMemoryStream::Write(buffer, count);
    }
};

} // namespace

// A document of many megabytes goes to its file or stream a piece at a time, never held whole in
// one buffer; the bytes are those of XMLAsBytes.
TEST(XMLText, LargeDocumentsAreWrittenInPieces)
{
    TXML doc;
    TXMLElement *notes = doc.NewElement(QStringLiteral("USERNOTES"));
    for (int i = 0; i < 20000; ++i) {
        // Every seventh note (i % 7 == 0) carries the non-ASCII tag Äbild. Writing in pieces must
        // therefore also get the raw UTF-8 tags right.
        TXMLElement *note = notes->NewElement(i % 7 ? QStringLiteral("MOVIE") : QStringLiteral("\u00C4bild"));
        note->SetAttribute(QStringLiteral("Name"), QStringLiteral("m%1 <\u00E9>").arg(i));
        note->NewElementValue(QStringLiteral("NOTES"), QStringLiteral("{\\rtf1\\ansi line one\\par\r\n line %1 \"two\"}").arg(i));
    }
    const QByteArray whole = doc.XMLAsBytes();
    // 2 << 20 is 2 MiB (2,097,152 bytes).
    ASSERT_GT(whole.size(), 2 << 20);

    TRecordingStream stream;
    doc.XMLToStream(stream);
    EXPECT_EQ(stream.Data(), whole);
    // More than four writes, each at most 512 KiB (524,288 bytes). Together they must equal
    // XMLAsBytes exactly.
    ASSERT_GT(stream.writes.size(), 4);
    EXPECT_LE(*std::max_element(stream.writes.begin(), stream.writes.end()), 512 * 1024);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    doc.XMLToFile(dir.filePath(QStringLiteral("notes.xml")));
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("notes.xml"))), whole);
}

TEST(XMLText, EmbeddedTypeDescription)
{
    TXML doc;
    doc.XMLFromString(QStringLiteral("<L><I n=\"1\" m=\"2\">t</I><I n=\"3\"/></L>"));
    doc.SetEmbedDTD(true);
    const QString text = doc.XMLAsString();
    EXPECT_TRUE(text.contains(QStringLiteral("<!DOCTYPE Unknown [\r\n<!ELEMENT L (I)*>\r\n<!ELEMENT I (#PCDATA)>\r\n"
                                             "<!ATTLIST I\r\n          n CDATA #REQUIRED\r\n          m CDATA #IMPLIED\r\n>\r\n]>\r\n")))
        << text.toStdString();
    TXML back;
    back.XMLFromString(text);
    EXPECT_EQ(back.DocType(), QStringLiteral("Unknown"));
    EXPECT_EQ(back.GetElement(0)->ElementCount(), 2);
}
