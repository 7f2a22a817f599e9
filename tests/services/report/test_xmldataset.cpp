/*
 * Tests TXMLDataset, a record cursor over a parsed XML tree. Each test parses text into a
 * TXMLElement, hands the root to SetXML (which opens the dataset, since reads follow it with no
 * Open call), then moves, reads, edits or expects a refusal. The field list comes from a FIELDS
 * element, and each row's values come either from attributes or from children, as SetUseAttributes
 * chooses. Blob fields read the row's base64 text unless a TXMLBlobStore set by SetBlobStore holds
 * bytes, or a file reader, for that row.
 */
#include <gtest/gtest.h>

#include <memory>

#include <QDateTime>
#include <QMap>

#include "ReportFixture.h"
#include "foundation/GeneralUtils.h"
#include "foundation/XML.h"
#include "services/report/xmlDataSet.h"

namespace {

// Builds the element on the heap and fills it from the text; the returned pointer keeps the tree
// alive for as long as a test's dataset points into it.
std::unique_ptr<TXMLElement> parse(const QString &text)
{
    auto e = std::make_unique<TXMLElement>();
    e->XMLFromString(text);
    return e;
}

// Fields in this order: NAME (WideString, size 10), N (Integer) and PIC (BLOB); rows() and the
// edit test build on it.
const char *kFields = "<FIELDS><FIELD NAME=\"NAME\" TYPE=\"WideString\" SIZE=\"10\"/>"
                      "<FIELD NAME=\"N\" TYPE=\"Integer\"/><FIELD NAME=\"PIC\" TYPE=\"BLOB\"/></FIELDS>";

// Dataset text with n attribute rows whose NAME and N share the index, e.g. rows(2) gives ROW
// NAME="r1" N="1" and ROW NAME="r2" N="2"; PIC is left out so blob tests can attach it to a row.
QString rows(int n)
{
    QString s = QStringLiteral("<DATASET>%1<DATA>").arg(QLatin1String(kFields));
    for (int i = 1; i <= n; ++i)
        s += QStringLiteral("<ROW NAME=\"r%1\" N=\"%1\"/>").arg(i);
    return s + QStringLiteral("</DATA></DATASET>");
}

// Collects NAME from First to Eof, so the cursor is left at Eof; tests use it to check row
// contents and order.
QStringList names(TXMLDataset &ds)
{
    QStringList out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out << ds.AsString(QStringLiteral("NAME"));
    return out;
}

} // namespace

TEST(XMLDataset, FindsTheTreeAndItsRows)
{
    struct Case {
        const char *name;
        QString xml;
        bool useAttributes;
        QStringList expected;
    };
    // Root matched in any letter case; the dataset element found as a child after a sibling; rows
    // straight under the dataset with a non-row element skipped; values taken from a row's first
    // child when attributes are off; a missing attribute falling back to that child.
    const Case cases[] = {
        {"root named dataset, other case", QStringLiteral("<dAtAsEt><Fields><Field Name=\"NAME\"/></Fields>"
                                                          "<Data><Row NAME=\"a\"/><Row NAME=\"b\"/></Data></dAtAsEt>"),
         true, {"a", "b"}},
        {"dataset searched as a child", QStringLiteral("<REPORT><X/><DataSet><Fields><Field Name=\"NAME\"/></Fields>"
                                                       "<Data><Row NAME=\"a\"/></Data></DataSet></REPORT>"),
         true, {"a"}},
        {"rows without a data element", QStringLiteral("<DataSet><Fields><Field Name=\"NAME\"/></Fields>"
                                                       "<Row NAME=\"x\"/><Other/><Row NAME=\"y\"/></DataSet>"),
         true, {"x", "y"}},
        {"positional children", QStringLiteral("<DataSet><Fields><Field Name=\"NAME\"/></Fields>"
                                               "<Data><Row><V>p</V></Row><Row><V>q</V></Row></Data></DataSet>"),
         false, {"p", "q"}},
        {"missing attribute falls back to the positional child",
         QStringLiteral("<DataSet><Fields><Field Name=\"NAME\"/></Fields>"
                        "<Data><Row NAME=\"att\"><V>child1</V></Row><Row><V>child2</V></Row></Data></DataSet>"),
         true, {"att", "child2"}},
    };
    for (const Case &c : cases) {
        auto tree = parse(c.xml);
        TXMLDataset ds;
        // Set before SetXML because SetXML opens the dataset and reads the rows at once.
        ds.SetUseAttributes(c.useAttributes);
        ds.SetXML(tree.get());
        EXPECT_EQ(names(ds), c.expected) << c.name;
        // Only Row elements count, so the X and Other elements never raise the count.
        EXPECT_EQ(ds.RecordCount(), int(c.expected.size())) << c.name;
    }
}

TEST(XMLDataset, FieldTypesAndDefaults)
{
    auto tree = parse(QStringLiteral(
        "<DataSet><Fields><Field Name=\"A\" DisplayName=\"Label A\"/><Field Name=\"B\" Type=\"integer\" Size=\"9\"/>"
        "<Field Name=\"C\" Type=\"Clob\" Size=\"40\"/><Field Name=\"D\" Type=\"Nonsense\"/>"
        "<Field Name=\"E\" Type=\"graphic\"/></Fields><Data/></DataSet>"));
    TXMLDataset ds;
    ds.SetXML(tree.get());
    struct Case {
        TFieldType type;
        int size;
    };
    // A with no type defaults to ftString of size 255; B's lower-case "integer" is still ftInteger
    // and its Size 9 is dropped to 0; Clob becomes ftMemo and keeps 40; an unknown type gives
    // ftUnknown; "graphic" gives ftGraphic.
    const Case expected[] = {{TFieldType::ftString, 255}, {TFieldType::ftInteger, 0}, {TFieldType::ftMemo, 40},
                             {TFieldType::ftUnknown, 0},  {TFieldType::ftGraphic, 0}};
    ASSERT_EQ(ds.Fields().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ds.Fields()[size_t(i)].DataType, expected[i].type) << i;
        EXPECT_EQ(ds.Fields()[size_t(i)].Size, expected[i].size) << i;
        // FieldNo counts from 1 in the order the fields are declared.
        EXPECT_EQ(ds.Fields()[size_t(i)].FieldNo, i + 1) << i;
    }
    EXPECT_EQ(ds.Fields()[0].DisplayLabel, QStringLiteral("Label A"));
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Eof());
    // An empty Data element leaves no current record, so RecNo is -1 rather than 0.
    EXPECT_EQ(ds.RecNo(), -1);
}

TEST(XMLDataset, MalformedTreesRaiseTheirTexts)
{
    struct Case {
        const char *xml;
        const char *message;
    };
    // No dataset element anywhere; a dataset without FIELDS; a FIELDS element whose child is not
    // FIELD.
    const Case cases[] = {
        {"<Other><X/></Other>", "No data element available"},
        {"<DataSet><Data/></DataSet>", "XML Format incorrect (FIELDS)"},
        {"<DataSet><Fields><Col/></Fields></DataSet>", "XML Format incorrect (FIELD)"},
    };
    for (const Case &c : cases) {
        auto tree = parse(QString::fromLatin1(c.xml));
        TXMLDataset ds;
        try {
            ds.SetXML(tree.get());
            ADD_FAILURE() << c.xml << " opened";
        } catch (const EXMLDatasetException &e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message)) << c.xml;
        }
        // A failed open leaves the dataset inactive, so a caller can retry with another tree.
        EXPECT_FALSE(ds.Active()) << c.xml;
    }
    // Rows given directly, with no dataset element to find the field list in.
    TXMLElement data("Data");
    TXMLDataset direct;
    direct.SetDataElement(&data);
    try {
        direct.Open();
        ADD_FAILURE() << "opened without a field list";
    } catch (const EXMLDatasetException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("XML Format incorrect (DATASET)"));
    }
    // A field list given as text opens the dataset over those rows.
    direct.SetFieldsXMLString({"<Fields>", "<Field Name=\"A\"/>", "</Fields>"});
    EXPECT_TRUE(direct.Active());
    EXPECT_EQ(direct.FieldsXMLString().size(), 3);

    auto tree = parse(rows(1));
    TXMLDataset ok;
    ok.SetXML(tree.get());
    try {
        // AddRecord is refused on an open dataset with its own message.
        ok.AddRecord({});
        ADD_FAILURE() << "AddRecord succeeded";
    } catch (const EXMLDatasetException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot Add new record"));
    }
    // After Close a blob read raises EDatabaseError with the XMLBlobStream prefix, a different
    // exception type from the dataset's format errors.
    ok.Close();
    try {
        ok.BlobBytes(QStringLiteral("PIC"));
        ADD_FAILURE() << "blob read on a closed dataset";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("XMLBlobStream: Dataset is closed"));
    }
}

TEST(XMLDataset, NoDataElementAvailable)
{
    // A dataset given no tree at all fails to open with the same text as a tree with no dataset
    // element.
    TXMLDataset ds;
    try {
        ds.Open();
        ADD_FAILURE() << "opened without a tree";
    } catch (const EXMLDatasetException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("No data element available"));
    }
}

TEST(XMLDataset, DateTexts)
{
    // Fixes the year for texts that carry none, so " 9/8 " becomes September 8, 2026 after its
    // blanks are trimmed.
    const QDate today(2026, 5, 17);
    struct Case {
        const char *text;
        QDateTime expected; // invalid: the text is refused
    };
    // A two-digit year 22 reads as 2022; 12 AM is midnight and 12:30 PM stays 12:30; AM/PM may
    // come before the time; February 29 passes only in a leap year; hour 13 with PM, hour 24,
    // minute 60, a five-digit year, a word and trailing text are all refused.
    const Case cases[] = {
        {"2022/9/8 3:04 PM", QDateTime(QDate(2022, 9, 8), QTime(15, 4))},
        {" 9/8 ", QDateTime(QDate(2026, 9, 8), QTime(0, 0))},
        {"22/9/8", QDateTime(QDate(2022, 9, 8), QTime(0, 0))},
        {"2022/9/8 12 AM", QDateTime(QDate(2022, 9, 8), QTime(0, 0))},
        {"2022/9/8 12:30 PM", QDateTime(QDate(2022, 9, 8), QTime(12, 30))},
        {"2022/9/8 PM 1:02:03", QDateTime(QDate(2022, 9, 8), QTime(13, 2, 3))},
        {"2024/2/29", QDateTime(QDate(2024, 2, 29), QTime(0, 0))},
        {"2022/9/8 13 PM", {}},
        {"2023/2/29", {}},
        {"2022/13/1", {}},
        {"2022/9/8 24:00", {}},
        {"2022/9/8 10:60", {}},
        {"12345/1/1", {}},
        {"yesterday", {}},
        {"2022/9/8 3:04 PM x", {}},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromLatin1(c.text);
        if (c.expected.isValid()) {
            EXPECT_EQ(ScanXMLDateTime(text, today), c.expected) << c.text;
            continue;
        }
        try {
            ScanXMLDateTime(text, today);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const EConvertError &e) {
            // The refusal quotes the whole text as given, blanks included.
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid date and time").arg(text)) << c.text;
        }
    }
}

TEST(XMLDataset, TypedValuesFromRows)
{
    auto tree = parse(QStringLiteral(
        "<DataSet><Fields><Field Name=\"I\" Type=\"Integer\"/><Field Name=\"B\" Type=\"Boolean\"/>"
        "<Field Name=\"D\" Type=\"DateTime\"/><Field Name=\"U\" Type=\"Unknown\"/></Fields>"
        "<Data><Row I=\"42\" B=\"1\" D=\"2022/9/8 3:04 PM\" U=\"x\"/><Row I=\"abc\" B=\"yes\" D=\"nonsense\"/></Data>"
        "</DataSet>"));
    TXMLDataset ds;
    ds.SetUseAttributes(true);
    ds.SetXML(tree.get());
    // First row: "42" as an integer, "1" as true, the date through the same rules as
    // ScanXMLDateTime, and a field of unknown type gives an invalid QVariant.
    EXPECT_EQ(ds.FieldValue(QStringLiteral("I")).toLongLong(), 42);
    EXPECT_TRUE(ds.FieldValue(QStringLiteral("B")).toBool());
    EXPECT_EQ(ds.FieldValue(QStringLiteral("D")).toDateTime(), QDateTime(QDate(2022, 9, 8), QTime(15, 4)));
    EXPECT_FALSE(ds.FieldValue(QStringLiteral("U")).isValid());
    ds.Next();
    // Second row: a non-number integer reads as 0 and "yes" as false without raising, but a bad
    // date raises EConvertError.
    EXPECT_EQ(ds.FieldValue(QStringLiteral("I")).toLongLong(), 0);
    EXPECT_FALSE(ds.FieldValue(QStringLiteral("B")).toBool());
    EXPECT_THROW(ds.FieldValue(QStringLiteral("D")), EConvertError);
}

TEST(XMLDataset, LongValuesAreCutButRichTextNever)
{
    QString rtf = QStringLiteral("{\\rtf1\\ansi ");
    // The loop stops at 10 KiB or more, so the RTF value is longer than NOTES' size of 8192.
    while (rtf.size() < 10 * 1024)
        rtf += QStringLiteral("{\\b bold} plain text ");
    rtf += QStringLiteral("THE END}");
    auto tree = parse(QStringLiteral("<DataSet><Fields><Field Name=\"NOTES\" Type=\"WideString\" Size=\"8192\"/>"
                                     "<Field Name=\"NAME\" Type=\"String\" Size=\"5\"/></Fields>"
                                     "<Data><Row NAME=\"Ärzte-Übersicht\"/></Data></DataSet>"));
    // Set on the parsed tree rather than written into the XML text.
    tree->GetFirstElementByName("Data")->GetFirstElementByName("Row")->SetAttribute("NOTES", rtf);
    TXMLDataset ds;
    ds.SetUseAttributes(true);
    ds.SetXML(tree.get());
    EXPECT_EQ(ds.AsString(QStringLiteral("NOTES")), rtf);
    // Cut to the size, and non-Latin letters kept (no code-page narrowing).
    EXPECT_EQ(ds.AsString(QStringLiteral("NAME")), QStringLiteral("Ärzte"));
}

// A cut falls between characters as a reader sees them: half an emoji prints as a replacement
// character in the PDF and as "?" in the HTML.
TEST(XMLDataset, LongValuesAreCutBetweenWholeCharacters)
{
    // Field size 5 in UTF-16 units. An emoji takes two units, so "abcd"+emoji would need 6 and the
    // emoji goes, while "abc"+emoji needs exactly 5 and stays. e plus a combining accent is one
    // character across the cut, so e goes too. Each flag is 4 units: after "abc" it would need 7
    // and is dropped, and in the last case the first flag fits in 4 and the second would need 8.
    struct Case {
        const char *name;
        QString value, cut; // field size 5
    } const cases[] = {
        {"emoji across the cut", QStringLiteral("abcd\U0001F600xyz"), QStringLiteral("abcd")},
        {"emoji just inside", QStringLiteral("abc\U0001F600xyz"), QStringLiteral("abc\U0001F600")},
        {"accent across the cut", QStringLiteral("abcde\u0301f"), QStringLiteral("abcd")},
        {"flag across the cut", QStringLiteral("abc\U0001F1E9\U0001F1EAx"), QStringLiteral("abc")},
        {"plain letters", QStringLiteral("abcdefg"), QStringLiteral("abcde")},
        {"emoji first", QStringLiteral("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"), QStringLiteral("\U0001F1E9\U0001F1EA")},
    };
    for (const Case &c : cases) {
        auto tree = parse(QStringLiteral("<DataSet><Fields><Field Name=\"NAME\" Type=\"WideString\" Size=\"5\"/></Fields>"
                                         "<Data><Row/></Data></DataSet>"));
        tree->GetFirstElementByName("Data")->GetFirstElementByName("Row")->SetAttribute("NAME", c.value);
        TXMLDataset ds;
        ds.SetUseAttributes(true);
        ds.SetXML(tree.get());
        EXPECT_EQ(ds.AsString(QStringLiteral("NAME")), c.cut) << c.name;
    }
}

TEST(XMLDataset, NavigationRecNoAndScrollNotices)
{
    auto tree = parse(rows(4));
    TXMLDataset ds;
    ds.SetUseAttributes(true);
    ds.SetXML(tree.get());
    int scrolls = 0;
    // Counts AfterScroll calls so the SetRecNo checks below can tell a real move from a no-op.
    ds.AfterScroll = [&] { ++scrolls; };
    // Right after opening, the cursor is on record 1 and Bof is already true.
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.RecNo(), 1);
    // Last sets Eof while still on record 4.
    ds.Last();
    EXPECT_EQ(ds.RecNo(), 4);
    EXPECT_TRUE(ds.Eof());
    QStringList back;
    // Prior from record 1 sets Bof only after r1 has been read, so all four names are collected.
    for (ds.Last(); !ds.Bof(); ds.Prior())
        back << ds.AsString(QStringLiteral("NAME"));
    EXPECT_EQ(back, QStringList({"r4", "r3", "r2", "r1"}));
    ds.SetRecNo(3);
    EXPECT_EQ(ds.AsString(QStringLiteral("NAME")), QStringLiteral("r3"));
    const int before = scrolls;
    // Setting the current number again fires no AfterScroll; moving to 2 fires exactly one.
    ds.SetRecNo(3);
    EXPECT_EQ(scrolls, before) << "setting the current number scrolled";
    ds.SetRecNo(2);
    EXPECT_EQ(scrolls, before + 1);
    EXPECT_EQ(ds.RecNo(), 2);
}

TEST(XMLDataset, BookmarksOrderAndValidity)
{
    auto tree = parse(rows(3));
    TXMLDataset ds;
    ds.SetUseAttributes(true);
    ds.SetXML(tree.get());
    const auto first = ds.GetBookmark();
    ds.Last();
    const auto last = ds.GetBookmark();
    struct Case {
        TXMLDataset::TBookmark a, b;
        int expected;
    };
    // The first bookmark sorts before the last; two nulls are equal; a null sorts after any real
    // bookmark.
    const Case cases[] = {{first, last, -1}, {last, first, 1}, {first, first, 0},
                          {nullptr, nullptr, 0}, {nullptr, first, 1}, {first, nullptr, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(TXMLDataset::CompareBookmarks(c.a, c.b), c.expected);
    int scrolls = 0;
    ds.AfterScroll = [&] { ++scrolls; };
    // GotoBookmarkNoScroll moves without AfterScroll; GotoBookmark fires it once.
    ds.GotoBookmarkNoScroll(first);
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(scrolls, 0);
    ds.GotoBookmark(last);
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(scrolls, 1);
    EXPECT_TRUE(ds.BookmarkValid(first));
    EXPECT_EQ(ds.RecNo(), 3) << "checking a bookmark moved the cursor";
    // Deleting record 3 makes its bookmark invalid; a null bookmark is never valid.
    ds.Delete();
    EXPECT_FALSE(ds.BookmarkValid(last));
    EXPECT_FALSE(ds.BookmarkValid(nullptr));
}

TEST(XMLDataset, BlobRoundTripWithLineBreaks)
{
    QByteArray bytes;
    // 1000 bytes of i*7 cut to char, so every byte value turns up and the base64 is long enough to
    // wrap many times.
    for (int i = 0; i < 1000; ++i)
        bytes += char(i * 7);
    auto tree = parse(rows(1));
    // The blob goes in as a PIC child of the row, while the other values stay attributes.
    TXMLElement *row = tree->GetFirstElementByName("DATA")->GetFirstElementByName("ROW");
    // The report writes its pictures with a line break after every 76 characters.
    row->NewElementValue(QStringLiteral("PIC"), reportfixture::wrappedBase64(bytes));
    TXMLDataset ds;
    ds.SetUseAttributes(true);
    ds.SetXML(tree.get());
    EXPECT_EQ(ds.BlobBytes(QStringLiteral("PIC")), bytes);

    ds.Edit();
    // Length given explicitly: three control bytes, including 0xFF, plus "picture" make 10.
    const QByteArray other("\x01\x02\xFFpicture", 10);
    ds.SetFieldValue(QStringLiteral("PIC"), other);
    ds.Post();
    EXPECT_EQ(ds.BlobBytes(QStringLiteral("PIC")), other);
    // After Post both BlobBytes and FieldValue give the new bytes.
    EXPECT_EQ(ds.FieldValue(QStringLiteral("PIC")).toByteArray(), other);
}

// Blobs kept beside the tree are read before the tree's text, and only for their own rows; the
// dataset reading them refuses edits, and a new tree forgets them.
TEST(XMLDataset, BlobsKeptBesideTheTree)
{
    auto tree = parse(rows(2));
    TXMLElement *data = tree->GetFirstElementByName("DATA");
    const QByteArray kept("\xFF\xD8kept picture", 14);
    const QByteArray inTree("tree picture");
    // Row 0's tree text is overridden by the store below; row 1 has no store entry and keeps its
    // tree text.
    data->GetElement(0)->NewElementValue(QStringLiteral("PIC"), reportfixture::wrappedBase64("stale text"));
    data->GetElement(1)->NewElementValue(QStringLiteral("PIC"), reportfixture::wrappedBase64(inTree));
    TXMLBlobStore store;
    // Stored under "pic" yet found as "PIC" and "Pic", so field names match the store in any
    // letter case.
    store.Set(data->GetElement(0), QStringLiteral("pic"), kept);
    TXMLDataset ds;
    ds.SetUseAttributes(true);
    ds.SetXML(tree.get());
    ds.SetBlobStore(&store);

    ds.First();
    EXPECT_EQ(ds.BlobBytes(QStringLiteral("PIC")), kept);
    EXPECT_EQ(ds.StoredBlob(QStringLiteral("Pic")), kept);
    EXPECT_EQ(ds.FieldValue(QStringLiteral("PIC")).toByteArray(), kept);
    // AsString of a blob field is the base64 of the stored bytes.
    EXPECT_EQ(ds.AsString(QStringLiteral("PIC")), QString::fromLatin1(Base64Encode(kept)));
    ds.Next();
    EXPECT_EQ(ds.BlobBytes(QStringLiteral("PIC")), inTree);
    EXPECT_TRUE(ds.StoredBlob(QStringLiteral("PIC")).isEmpty());

    // Each edit method is called through a member pointer and must raise the read-only error while
    // a store is set.
    for (auto edit : {&TXMLDataset::Edit, &TXMLDataset::Insert, &TXMLDataset::Append, &TXMLDataset::Delete}) {
        try {
            (ds.*edit)();
            ADD_FAILURE() << "an edit went through";
        } catch (const EDatabaseError &e) {
            EXPECT_EQ(QString::fromStdString(e.what()), QStringLiteral("Cannot modify a read-only dataset"));
        }
    }
    // The refused edits leave the count at 2 and the state in browse.
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);

    // A new SetXML drops the store, so row 0 reads its own tree text again and Edit is allowed.
    ds.SetXML(tree.get());
    ds.First();
    EXPECT_EQ(ds.BlobBytes(QStringLiteral("PIC")), QByteArray("stale text"));
    ds.Edit();
    ds.Cancel();
    // With no tree the dataset is closed, and asking for a stored blob raises EDatabaseError.
    ds.SetXML(nullptr);
    EXPECT_THROW(ds.StoredBlob(QStringLiteral("PIC")), EDatabaseError);
}

// A blob of a file is read through the store's reader each time it is asked for (the store holds
// no bytes of it); a blob taken out of the store reads on after the store is gone; a file that
// cannot be read gives no bytes, and the dataset falls back to the tree's text.
TEST(XMLDataset, FileBlobsAreReadWhenAskedFor)
{
    auto tree = parse(rows(2));
    TXMLElement *data = tree->GetFirstElementByName("DATA");
    data->GetElement(1)->NewElementValue(QStringLiteral("PIC"), reportfixture::wrappedBase64("tree picture"));
    // The reader serves names from this map, and reads counts every call to it.
    QMap<QString, QByteArray> files{{QStringLiteral("a.jpg"), QByteArray("first bytes")}};
    int reads = 0;
    auto store = std::make_unique<TXMLBlobStore>();
    store->SetFile(data->GetElement(0), QStringLiteral("pic"), QStringLiteral("a.jpg"));
    store->SetFile(data->GetElement(1), QStringLiteral("PIC"), QStringLiteral("missing.jpg"));
    // An unknown file name returns false and leaves bytes untouched.
    store->SetReader([&](const QString &file, QByteArray &bytes) {
        ++reads;
        if (!files.contains(file))
            return false;
        bytes = files.value(file);
        return true;
    });
    TXMLDataset ds;
    ds.SetUseAttributes(true);
    ds.SetXML(tree.get());
    ds.SetBlobStore(store.get());

    ds.First();
    // Taking the source does not read the file; the count stays at 0.
    const TXMLBlob blob = ds.StoredBlobSource(QStringLiteral("Pic"));
    EXPECT_EQ(reads, 0) << "nothing is read until the bytes are asked for";
    EXPECT_EQ(ds.BlobBytes(QStringLiteral("PIC")), QByteArray("first bytes"));
    // The map is changed between reads, and the next read sees the new bytes, so nothing is kept
    // between requests.
    files[QStringLiteral("a.jpg")] = "second bytes";
    EXPECT_EQ(ds.StoredBlob(QStringLiteral("PIC")), QByteArray("second bytes"));
    EXPECT_EQ(reads, 2);
    // The bytes share data with the map's value (same constData), as QByteArray's implicit sharing
    // allows when the reader assigns it.
    EXPECT_EQ(blob.Read().constData(), files.value(QStringLiteral("a.jpg")).constData()) << "the reader's bytes, not a copy";
    ASSERT_EQ(reads, 3);
    // Opening a device reads through the reader once more, which makes the count 4.
    const std::unique_ptr<QIODevice> device = blob.Open();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->readAll(), QByteArray("second bytes")) << "opened through the reader";
    EXPECT_EQ(reads, 4);

    ds.Next();
    // Row 1 has a source for missing.jpg, but the reader fails, so StoredBlob is empty and
    // BlobBytes falls back to the tree's text.
    EXPECT_FALSE(ds.StoredBlobSource(QStringLiteral("PIC")).IsNull());
    EXPECT_TRUE(ds.StoredBlob(QStringLiteral("PIC")).isEmpty());
    EXPECT_EQ(ds.BlobBytes(QStringLiteral("PIC")), QByteArray("tree picture"));

    // The tree and the store are both gone, yet the blob still reads through the reader it
    // carries.
    ds.SetXML(nullptr);
    store.reset();
    EXPECT_EQ(blob.Read(), QByteArray("second bytes"));
}

TEST(XMLDataset, EditInsertCancelDeleteKeepTheCount)
{
    for (bool useAttributes : {true, false}) {
        QString xml = rows(3);
        if (!useAttributes)
            xml = QStringLiteral("<DATASET>%1<DATA><ROW><V>r1</V></ROW><ROW><V>r2</V></ROW><ROW><V>r3</V></ROW>"
                                 "</DATA></DATASET>").arg(QLatin1String(kFields));
        auto tree = parse(xml);
        TXMLDataset ds;
        ds.SetUseAttributes(useAttributes);
        ds.SetXML(tree.get());
        const char *tag = useAttributes ? "attributes" : "children";
        ASSERT_EQ(ds.RecordCount(), 3) << tag;

        ds.SetRecNo(2);
        ds.Edit();
        ds.SetFieldValue(QStringLiteral("NAME"), QStringLiteral("changed"));
        // Cancel drops the edited value, so all three names are back as loaded.
        ds.Cancel();
        EXPECT_EQ(names(ds), QStringList({"r1", "r2", "r3"})) << tag;

        ds.SetRecNo(2);
        // Insert at record 2 puts the new row before r2, and the count already includes it before
        // Post.
        ds.Insert();
        ds.SetFieldValue(QStringLiteral("NAME"), QStringLiteral("new"));
        EXPECT_EQ(ds.RecordCount(), 4) << tag;
        ds.Post();
        EXPECT_EQ(names(ds), QStringList({"r1", "new", "r2", "r3"})) << tag;
        EXPECT_EQ(ds.RecordCount(), 4) << tag;

        // An appended row that is cancelled is removed again, so the count stays 4.
        ds.Append();
        ds.Cancel();
        EXPECT_EQ(ds.RecordCount(), 4) << tag;
        ds.Append();
        ds.SetFieldValue(QStringLiteral("NAME"), QStringLiteral("last"));
        // An integer written to N reads back as 7 in both row forms.
        ds.SetFieldValue(QStringLiteral("N"), 7);
        ds.Post();
        EXPECT_EQ(ds.FieldValue(QStringLiteral("N")).toLongLong(), 7) << tag;
        EXPECT_EQ(ds.RecordCount(), 5) << tag;

        ds.First();
        // Each Delete removes the current row and leaves the cursor on the next one, so r1 and
        // "new" go and the count drops from 5 to 3.
        ds.Delete();
        ds.Delete();
        EXPECT_EQ(ds.RecordCount(), 3) << tag;
        EXPECT_EQ(names(ds), QStringList({"r2", "r3", "last"})) << tag;
        ds.First();
        // After the deletes, the first row is r2, and that row takes the edit.
        ds.Edit();
        ds.SetFieldValue(QStringLiteral("NAME"), QStringLiteral("kept"));
        ds.Post();
        EXPECT_EQ(names(ds), QStringList({"kept", "r3", "last"})) << tag;
    }
}

TEST(XMLDataset, NamedChildrenWithoutAValueTag)
{
    // The positional tag off: named children carry the values.
    auto tree = parse(QStringLiteral("<DataSet><Fields><Field Name=\"NAME\"/></Fields><Data>"
                                     "<Row><NAME>a</NAME></Row></Data></DataSet>"));
    TXMLDataset ds;
    ds.SetTagValue(QString());
    ds.SetXML(tree.get());
    EXPECT_EQ(ds.AsString(QStringLiteral("NAME")), QStringLiteral("a"));
    // An appended row is written as a named child too, so names reads "b" back.
    ds.Append();
    ds.SetFieldValue(QStringLiteral("NAME"), QStringLiteral("b"));
    ds.Post();
    EXPECT_EQ(names(ds), QStringList({"a", "b"}));
}
