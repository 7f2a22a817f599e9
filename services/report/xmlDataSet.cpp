/*
 * Reads and edits rows of an XML tree as a table: a dataset element holds a fields element of
 * Field definitions and a data element (or the dataset element itself) whose row-tagged children
 * are the records. Open finds the data element, builds the field list and puts the cursor on the
 * first row; First, Last, Next and Prior move a current-row pointer and keep BOF and EOF flags,
 * calling BeforeScroll and AfterScroll around each move. A field's text comes from an attribute, a
 * positional value child or a child named for the field, and is converted by its type, dates
 * through a small scanner that reads back what FormatValue writes. Edit, Insert and Append write
 * straight into the tree and Cancel undoes them; while a blob store is set the dataset is
 * read-only and Blob and Graphic fields come from bytes or files held outside the tree.
 */
#include "xmlDataSet.h"

#include <QBuffer>
#include <QLocale>
#include <QTextBoundaryFinder>

#include "foundation/AsciiCase.h"
#include "foundation/GeneralUtils.h"
#include "foundation/XML.h"

namespace {

struct TypeName {
    const char *name;
    TFieldType type;
};
// Names are matched without regard to ASCII case; "Clob" is the name that gives ftMemo.
constexpr TypeName kTypeNames[] = {
    {"Unknown", TFieldType::ftUnknown}, {"String", TFieldType::ftString},
    {"Integer", TFieldType::ftInteger}, {"Boolean", TFieldType::ftBoolean},
    {"Float", TFieldType::ftFloat},     {"Currency", TFieldType::ftCurrency},
    {"BCD", TFieldType::ftBCD},         {"Date", TFieldType::ftDate},
    {"Time", TFieldType::ftTime},       {"DateTime", TFieldType::ftDateTime},
    {"AutoInc", TFieldType::ftAutoInc}, {"Blob", TFieldType::ftBlob},
    {"Clob", TFieldType::ftMemo},       {"Graphic", TFieldType::ftGraphic},
    {"WideString", TFieldType::ftWideString}, {"LargeInt", TFieldType::ftLargeInt},
};

bool isTextType(TFieldType t)
{
    return t == TFieldType::ftString || t == TFieldType::ftWideString || t == TFieldType::ftMemo;
}

// Each character kept becomes one byte holding the low seven bits of its code, which for Base64
// text is the character itself; ASCII blanks from tab to carriage return and Unicode spaces are
// dropped.
QByteArray withoutWhiteSpace(QStringView text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    char *o = out.data();
    qsizetype n = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool space = u < 128 ? (u == u' ' || (u >= u'\t' && u <= u'\r')) : c.isSpace();
        if (!space)
            o[n++] = char(u & 0x7F);
    }
    out.truncate(n);
    return out;
}

// The length of the longest start of text, at most max UTF-16 units, that ends between two
// characters as a reader sees them: an emoji's surrogate pair, a letter with its accents or a flag
// is kept whole or left out whole.
qsizetype WholeCharactersWithin(const QString &text, qsizetype max)
{
    // Example: "abé" with the é written as e plus a combining accent is four units; with max 3,
    // position 3 falls inside the accented letter, so the previous boundary 2 is returned.
    if (text.size() <= max)
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(max);
    if (finder.isAtBoundary())
        return max;
    const qsizetype before = finder.toPreviousBoundary();
    return before < 0 ? 0 : before;
}

// Scanner state over one text.
struct Scan {
    const QString &s;
    qsizetype i = 0;
    void blanks()
    {
        while (i < s.size() && s[i] == u' ')
            ++i;
    }
    bool number(int &value, int maxDigits)
    {
        blanks();
        qsizetype start = i;
        value = 0;
        // The loop may read one digit more than allowed, so that a longer number is refused whole
        // rather than split: with maxDigits 4, "12345" reads five digits and fails.
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && i - start < maxDigits + 1)
            value = value * 10 + (s[i++].unicode() - u'0');
        const qsizetype n = i - start;
        if (n == 0 || n > maxDigits) {
            i = start;
            return false;
        }
        return true;
    }
    bool ch(QChar c)
    {
        blanks();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // 0 none, 1 AM, 2 PM
    int designator()
    {
        blanks();
        const QLocale loc;
        // The English designators are tried before the locale's; an even index is AM, an odd one
        // PM, so the order of this list matters.
        const QString cands[] = {QStringLiteral("AM"), QStringLiteral("PM"), loc.amText(), loc.pmText()};
        for (int k = 0; k < 4; ++k) {
            const QString &d = cands[k];
            if (!d.isEmpty() && s.mid(i, d.size()).compare(d, Qt::CaseInsensitive) == 0) {
                i += d.size();
                return k % 2 == 0 ? 1 : 2;
            }
        }
        return 0;
    }
};

// Takes year/month/day, or month/day in today's year; on any failure the position goes back to
// where the date began.
bool scanDate(Scan &sc, const QDate &today, QDate &date)
{
    const qsizetype start = sc.i;
    int n[3] = {0, 0, 0};
    int count = 0;
    // The year may have four digits; month and day at most three.
    if (!sc.number(n[0], 4) || !sc.ch(u'/') || !sc.number(n[1], 3)) {
        sc.i = start;
        return false;
    }
    count = 2;
    // A third "/" without a number after it is left unread, so the date stays two-part and the
    // leftover "/" makes the whole text fail later.
    const qsizetype afterTwo = sc.i;
    if (sc.ch(u'/')) {
        if (sc.number(n[2], 3))
            count = 3;
        else
            sc.i = afterTwo;
    }
    int y, m, d;
    if (count == 3) {
        y = n[0];
        m = n[1];
        d = n[2];
        // A two-digit year takes today's century: 24 becomes 24 plus today's year rounded down to
        // hundreds.
        if (y < 100)
            y += today.year() / 100 * 100;
    } else {
        // In the two-part form the first number is the month, so a four-digit first number without
        // a day is refused rather than read as a month.
        if (n[0] > 999) {
            sc.i = start;
            return false;
        }
        y = today.year();
        m = n[0];
        d = n[1];
    }
    if (y < 1 || y > 9999 || !QDate::isValid(y, m, d)) {
        sc.i = start;
        return false;
    }
    date = QDate(y, m, d);
    return true;
}

// The designator may come before or after the clock digits; a bare number such as "7" is refused
// unless a colon or a designator marks it as a time.
bool scanTime(Scan &sc, QTime &time)
{
    int des = sc.designator();
    int h = 0, m = 0, s = 0;
    if (!sc.number(h, 3))
        return false;
    bool hasColon = false;
    if (sc.ch(u':')) {
        hasColon = true;
        if (!sc.number(m, 3))
            return false;
        if (sc.ch(u':') && !sc.number(s, 3))
            return false;
    }
    if (des == 0)
        des = sc.designator();
    if (!hasColon && des == 0)
        return false;
    // A 12-hour clock maps 12 AM to hour 0 and 12 PM to 12: "1 PM" gives 13, "12 AM" gives 0; an
    // hour outside 1..12 with a designator is refused.
    if (des != 0) {
        if (h < 1 || h > 12)
            return false;
        if (h == 12)
            h = 0;
        if (des == 2)
            h += 12;
    }
    if (h > 23 || m > 59 || s > 59)
        return false;
    time = QTime(h, m, s);
    return true;
}

} // namespace

TFieldType FieldTypeFromName(const QString &name)
{
    for (const TypeName &t : kTypeNames)
        if (AsciiEqualText(name, QString::fromLatin1(t.name)))
            return t.type;
    return TFieldType::ftUnknown;
}

bool IsSizedFieldType(TFieldType t)
{
    return t == TFieldType::ftString || t == TFieldType::ftBlob || t == TFieldType::ftMemo ||
           t == TFieldType::ftGraphic || t == TFieldType::ftWideString;
}

// Example: "3/4 7:08 PM" is month 3, day 4 of today's year at 19:08:00; any text left over after
// the time, or an empty text, throws EConvertError.
QDateTime ScanXMLDateTime(const QString &text, const QDate &today)
{
    Scan sc{text};
    QDate date;
    QTime time(0, 0);
    bool ok = true;
    const bool hasDate = scanDate(sc, today, date);
    sc.blanks();
    // A date with nothing after it keeps the midnight time set above.
    if (hasDate) {
        if (sc.i < text.size())
            ok = scanTime(sc, time);
    } else {
        // A time alone is a time on day zero of the scanner (30 December 1899), as its callers expect.
        date = QDate(1899, 12, 30);
        ok = scanTime(sc, time);
    }
    sc.blanks();
    if (!ok || sc.i != text.size())
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    return QDateTime(date, time);
}

TXMLDataset::TXMLDataset() = default;
TXMLDataset::~TXMLDataset() = default;

// Close comes first so that a pending edit or insert is undone in the old tree; every cached
// pointer, the blob store and the record count are dropped, so fields are read again from the new
// tree.
void TXMLDataset::SetXML(TXMLElement *xml)
{
    Close();
    fXML = xml;
    fBlobStore = nullptr;
    fFieldsElement = nullptr;
    fCurrentDataElement = nullptr;
    fCurrentRowElement = nullptr;
    fRecordCount = -1;
    if (xml)
        Open();
}

// Moves to another data element of the same fields; the dataset reopens only when field
// definitions exist with more than one line, else it stays as it was.
void TXMLDataset::SetDataElement(TXMLElement *data)
{
    fCurrentDataElement = data;
    fCurrentRowElement = nullptr;
    fRecordCount = -1;
    if (fFieldsElement && FieldsXMLString().size() > 1) {
        Close();
        Open();
    }
}

QStringList TXMLDataset::FieldsXMLString() const
{
    QStringList lines;
    if (fFieldsElement)
        fFieldsElement->AsStrings(lines);
    return lines;
}

// Without a fields element one is made and owned here; when the fields element came from the
// document, the given lines replace its content in that document.
void TXMLDataset::SetFieldsXMLString(const QStringList &lines)
{
    Close();
    if (!fFieldsElement) {
        if (!fOwnedFieldsElement)
            fOwnedFieldsElement = std::make_unique<TXMLElement>(fTagFields);
        fFieldsElement = fOwnedFieldsElement.get();
    }
    fFieldsElement->XMLFromStrings(lines);
    // Opens only once a data element is chosen and the lines hold more than a single line.
    if (fCurrentDataElement && lines.size() > 1)
        Open();
}

// Numbers the fields 1, 2, 3 in the given order, the positions that positional value children use.
void TXMLDataset::SetPersistentFields(const std::vector<TFieldDef> &fields)
{
    fPersistentFields = fields;
    for (size_t i = 0; i < fPersistentFields.size(); ++i)
        fPersistentFields[i].FieldNo = int(i) + 1;
}

TXMLElement *TXMLDataset::DatasetElement() const
{
    if (!fXML)
        return nullptr;
    if (AsciiEqualText(fXML->Name(), fTagDataset))
        return fXML;
    return fXML->GetFirstElementByName(fTagDataset);
}

// The data element found once is kept; without a DATA child the dataset element itself holds the
// rows.
TXMLElement *TXMLDataset::FindDataElement()
{
    if (fCurrentDataElement)
        return fCurrentDataElement;
    TXMLElement *ds = DatasetElement();
    if (ds) {
        TXMLElement *data = ds->GetFirstElementByName(fTagData);
        fCurrentDataElement = data ? data : ds;
    }
    if (!fCurrentDataElement)
        throw EXMLDatasetException(QStringLiteral("No data element available"));
    return fCurrentDataElement;
}

// Throws when the dataset, its fields element or any Field child is missing.
void TXMLDataset::InitFieldDefs()
{
    if (!fFieldsElement) {
        TXMLElement *ds = DatasetElement();
        if (!ds)
            throw EXMLDatasetException(QStringLiteral("XML Format incorrect (DATASET)"));
        fFieldsElement = ds->GetFirstElementByName(fTagFields);
    }
    if (!fFieldsElement)
        throw EXMLDatasetException(QStringLiteral("XML Format incorrect (FIELDS)"));
    if (!fFieldsElement->GetFirstElementByName(QStringLiteral("Field")))
        throw EXMLDatasetException(QStringLiteral("XML Format incorrect (FIELD)"));
    std::vector<TFieldDef> defs;
    std::vector<TXMLElement *> fieldElements;
    for (TXMLElement *e : fFieldsElement->Elements()) {
        if (!AsciiEqualText(e->Name(), u"Field"))
            continue;
        fieldElements.push_back(e);
        TFieldDef f;
        f.Name = e->GetAttribute(QStringLiteral("Name"));
        const QString type = e->GetAttribute(QStringLiteral("Type"));
        // A Field without a Type is a 255-character string; a Size is read only for the sized
        // types.
        if (type.isEmpty()) {
            f.DataType = TFieldType::ftString;
            f.Size = 255;
        } else {
            f.DataType = FieldTypeFromName(type);
            f.Size = IsSizedFieldType(f.DataType) ? e->GetAttribute(QStringLiteral("Size")).toInt() : 0;
        }
        f.FieldNo = int(defs.size()) + 1;
        defs.push_back(f);
    }
    // Persistent fields, when set, replace the XML definitions, yet display labels still come from
    // the XML Field elements, matched by position as far as both lists go.
    fFields = fPersistentFields.empty() ? defs : fPersistentFields;
    for (size_t i = 0; i < fFields.size() && i < fieldElements.size(); ++i)
        fFields[i].DisplayLabel = fieldElements[i]->GetAttribute(QStringLiteral("DisplayName"));
}

// Calling Open on an open dataset does nothing; the data element must be found before the field
// definitions, and BOF is set on opening while EOF is set only when there are no rows.
void TXMLDataset::Open()
{
    if (fisOpen)
        return;
    FindDataElement();
    InitFieldDefs();
    fisOpen = true;
    fState = TDataSetState::dsBrowse;
    fCurrentRowElement = FirstRow();
    fBOF = true;
    fCurrentEOF = fCurrentRowElement == nullptr;
}

// A pending edit or insert is cancelled before the state becomes inactive, so closing never leaves
// a half-made row in the tree.
void TXMLDataset::Close()
{
    if (!fisOpen)
        return;
    if (fState == TDataSetState::dsEdit || fState == TDataSetState::dsInsert)
        Cancel();
    fisOpen = false;
    fState = TDataSetState::dsInactive;
    fCurrentRowElement = nullptr;
    fCurrentEOF = false;
    fBOF = false;
}

// The first field whose name matches without regard to ASCII case; -1 when none does.
int TXMLDataset::FindField(const QString &name) const
{
    for (size_t i = 0; i < fFields.size(); ++i)
        if (AsciiEqualText(fFields[i].Name, name))
            return int(i);
    return -1;
}

void TXMLDataset::CheckActive() const
{
    if (!fisOpen)
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TXMLDataset::CheckBrowse() const
{
    CheckActive();
    if (fState != TDataSetState::dsBrowse)
        throw EDatabaseError(QStringLiteral("Dataset not in browse mode"));
}

// A dataset with a blob store counts as read-only, since its blob fields are held outside the
// tree.
void TXMLDataset::CheckEditable() const
{
    CheckBrowse();
    if (fBlobStore)
        throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

TXMLElement *TXMLDataset::FirstRow() const
{
    return fCurrentDataElement ? fCurrentDataElement->GetFirstElementByName(fTagRow) : nullptr;
}

TXMLElement *TXMLDataset::LastRow() const
{
    return fCurrentDataElement ? fCurrentDataElement->GetLastElementByName(fTagRow) : nullptr;
}

// A null row stands for the place before the first row, so stepping from it gives the first row;
// PriorRow treats null the same way from the end.
TXMLElement *TXMLDataset::NextRow(const TXMLElement *row) const
{
    return row ? fCurrentDataElement->GetNextElementByName(row) : FirstRow();
}

TXMLElement *TXMLDataset::PriorRow(const TXMLElement *row) const
{
    return row ? fCurrentDataElement->GetPreviousElementByName(row) : LastRow();
}

// Only moves made with scroll true call BeforeScroll and AfterScroll; GotoBookmarkNoScroll moves
// without them.
void TXMLDataset::SetRow(TXMLElement *row, bool scroll)
{
    if (scroll && BeforeScroll)
        BeforeScroll();
    fCurrentRowElement = row;
    if (scroll && AfterScroll)
        AfterScroll();
}

void TXMLDataset::First()
{
    CheckBrowse();
    SetRow(FirstRow(), true);
    fBOF = true;
    fCurrentEOF = fCurrentRowElement == nullptr;
}

// Last sets EOF at once even when rows exist; BOF is set only when there is no row at all.
void TXMLDataset::Last()
{
    CheckBrowse();
    SetRow(LastRow(), true);
    fCurrentEOF = true;
    fBOF = fCurrentRowElement == nullptr;
}

// At the last row, Next keeps the row and only sets EOF; a later Next then does nothing.
void TXMLDataset::Next()
{
    CheckBrowse();
    if (fCurrentEOF)
        return;
    TXMLElement *next = NextRow(fCurrentRowElement);
    if (next) {
        SetRow(next, true);
        fBOF = false;
    } else {
        fCurrentEOF = true;
    }
}

void TXMLDataset::Prior()
{
    CheckBrowse();
    if (fBOF)
        return;
    TXMLElement *prior = PriorRow(fCurrentRowElement);
    if (prior) {
        SetRow(prior, true);
        fCurrentEOF = false;
    } else {
        fBOF = true;
    }
}

// A closed dataset counts as empty.
bool TXMLDataset::IsEmpty()
{
    return !fisOpen || FirstRow() == nullptr;
}

// The count is taken once and kept; -1 means not yet counted, insert, cancel and delete adjust the
// kept count, and SetXML and SetDataElement reset it.
int TXMLDataset::RecordCount()
{
    CheckActive();
    if (fRecordCount < 0) {
        fRecordCount = 0;
        for (const TXMLElement *e : fCurrentDataElement->Elements())
            if (AsciiEqualText(e->Name(), fTagRow))
                ++fRecordCount;
    }
    return fRecordCount;
}

// -1 when closed, with no current row, or on a new row not yet posted.
int TXMLDataset::RecNo() const
{
    if (!fisOpen || !fCurrentRowElement || fCurrentRowElement == NewRowElement)
        return -1;
    return fCurrentDataElement->IndexOfElementType(fCurrentRowElement);
}

// A number below 1 is taken as 1; a number with no row leaves the position unchanged.
void TXMLDataset::SetRecNo(int n)
{
    CheckBrowse();
    if (n == RecNo())
        return;
    TXMLElement *row = fCurrentDataElement->ElementAtIndexType(fTagRow, std::max(n, 1));
    if (!row)
        return;
    SetRow(row, true);
    fBOF = false;
    fCurrentEOF = false;
}

// An empty attribute falls back to a child: with a value tag set, the child at position FieldNo -
// 1 (field 3 reads child 2) whatever its name; otherwise the first child named for the field.
QString TXMLDataset::RowText(const TXMLElement *row, const TFieldDef &f) const
{
    if (!row)
        return {};
    QString text;
    if (fUseAttributes)
        text = row->GetAttribute(f.Name);
    if (text.isEmpty()) {
        if (!fTagValue.isEmpty()) {
            const int pos = f.FieldNo - 1;
            if (pos >= 0 && pos < row->ElementCount())
                text = row->GetElement(pos)->Value();
        } else {
            TXMLElement *child = const_cast<TXMLElement *>(row)->GetFirstElementByName(f.Name);
            if (child)
                text = child->Value();
        }
    }
    return text;
}

// A stored blob wins over the row's text and is given as Base64; false is returned for an empty
// text, so an empty field reads as no value.
bool TXMLDataset::GetFieldText(int field, QString &text) const
{
    text.clear();
    if (!fisOpen || field < 0 || field >= int(fFields.size()) || !fCurrentRowElement)
        return false;
    const TFieldDef &f = fFields[size_t(field)];
    if (const QByteArray stored = StoredBlobOf(f); !stored.isEmpty())
        text = QString::fromLatin1(Base64Encode(stored));
    else
        text = RowText(fCurrentRowElement, f);
    return !text.isEmpty();
}

QByteArray TXMLDataset::StoredBlobOf(const TFieldDef &f) const
{
    const bool blob = f.DataType == TFieldType::ftBlob || f.DataType == TFieldType::ftGraphic;
    return blob && fBlobStore && fCurrentRowElement ? fBlobStore->Get(fCurrentRowElement, f.Name) : QByteArray();
}

QVariant TXMLDataset::FieldValue(int field) const
{
    // Stored bytes are returned as they are, without going through Base64 text and back.
    if (field >= 0 && field < int(fFields.size()) && fisOpen)
        if (QByteArray stored = StoredBlobOf(fFields[size_t(field)]); !stored.isEmpty())
            return stored;
    QString text;
    if (!GetFieldText(field, text))
        return {};
    const TFieldDef &f = fFields[size_t(field)];
    switch (f.DataType) {
    case TFieldType::ftString:
    case TFieldType::ftWideString:
    case TFieldType::ftMemo:
        // Rich text is never cut: a cut leaves unbalanced groups and the text prints garbled.
        if (f.Size > 0 && text.size() > f.Size && !text.startsWith(QLatin1String("{\\rtf")))
            text.truncate(WholeCharactersWithin(text, f.Size));
        return text;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeInt:
        // Text that is not a whole number gives 0.
        return text.trimmed().toLongLong();
    case TFieldType::ftBoolean:
        // Only the exact text "1" is true.
        return text == QLatin1String("1");
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD: {
        bool ok = false;
        // The current locale is tried before the C locale: in a locale with a decimal comma, "1.5"
        // fails first and then reads as 1.5; text neither can read gives 0.0.
        double v = QLocale().toDouble(text.trimmed(), &ok);
        if (!ok)
            v = QLocale::c().toDouble(text.trimmed(), &ok);
        return ok ? v : 0.0;
    }
    case TFieldType::ftDate:
        // These three can throw EConvertError on text the scanner refuses.
        return ScanXMLDateTime(text).date();
    case TFieldType::ftTime:
        return ScanXMLDateTime(text).time();
    case TFieldType::ftDateTime:
        return ScanXMLDateTime(text);
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
        // Blanks and line breaks are dropped before decoding, since stored Base64 may be wrapped.
        return Base64Decode(withoutWhiteSpace(text));
    case TFieldType::ftUnknown:
        break;
    }
    return {};
}

QVariant TXMLDataset::FieldValue(const QString &name) const
{
    return FieldValue(FindField(name));
}

// Text fields go through FieldValue so the size cut applies; other types give the stored text as
// written, not reformatted, and an unknown name gives "".
QString TXMLDataset::AsString(const QString &name) const
{
    const int i = FindField(name);
    if (i < 0)
        return {};
    const QVariant v = FieldValue(i);
    if (isTextType(fFields[size_t(i)].DataType) || !v.isValid())
        return v.toString();
    QString text;
    GetFieldText(i, text);
    return text;
}

QByteArray TXMLDataset::BlobBytes(const QString &name) const
{
    const QByteArray stored = StoredBlob(name);
    return stored.isEmpty() ? BlobTextBytes(BlobText(name)) : stored;
}

// Throws when the dataset is closed; empty when no blob store is set or there is no current row.
QByteArray TXMLDataset::StoredBlob(const QString &name) const
{
    if (!fisOpen)
        throw EDatabaseError(QStringLiteral("XMLBlobStream: Dataset is closed"));
    if (!fBlobStore || !fCurrentRowElement)
        return {};
    const int i = FindField(name);
    return fBlobStore->Get(fCurrentRowElement, i >= 0 ? fFields[size_t(i)].Name : name);
}

// Gives the blob as held, bytes or a file not yet opened, so that a caller can read it as a device
// rather than whole.
TXMLBlob TXMLDataset::StoredBlobSource(const QString &name) const
{
    if (!fisOpen)
        throw EDatabaseError(QStringLiteral("XMLBlobStream: Dataset is closed"));
    if (!fBlobStore || !fCurrentRowElement)
        return {};
    const int i = FindField(name);
    return fBlobStore->Blob(fCurrentRowElement, i >= 0 ? fFields[size_t(i)].Name : name);
}

// Held bytes come back as they are; with neither bytes nor a file the result is empty, and a file
// that cannot be opened also gives empty.
QByteArray TXMLBlob::Read() const
{
    if (!fBytes.isEmpty() || fFile.isEmpty())
        return fBytes;
    const std::unique_ptr<QIODevice> device = Open();
    if (!device)
        return {};
    // A reader's bytes come as a buffer: they are handed over as they are, not copied.
    if (const auto *buffer = qobject_cast<const QBuffer *>(device.get()); buffer && buffer->pos() == 0)
        return buffer->data();
    return device->readAll();
}

std::unique_ptr<QIODevice> TXMLBlob::Open() const
{
    // Without held bytes the file goes to the store's opener; nullptr when there is no file or no
    // opener has been set.
    if (fBytes.isEmpty())
        return fFile.isEmpty() || !fOpener || !*fOpener ? nullptr : (*fOpener)(fFile);
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(fBytes);
    if (!buffer->open(QIODevice::ReadOnly))
        return nullptr;
    return buffer;
}

// The key is the row and the upper-cased field name, so names match whatever their case; setting
// the same key again replaces the blob.
void TXMLBlobStore::Set(const TXMLElement *row, const QString &field, const QByteArray &bytes)
{
    fBlobs[{row, field.toUpper()}] = TXMLBlob(bytes);
}

void TXMLBlobStore::SetFile(const TXMLElement *row, const QString &field, const QString &file)
{
    fBlobs[{row, field.toUpper()}] = TXMLBlob(file, fOpener);
}

// Assigns the function that fOpener points to rather than the pointer, so the opener is the one
// reached through that pointer by blobs made with SetFile.
void TXMLBlobStore::SetOpener(TXMLBlobOpener opener)
{
    *fOpener = std::move(opener);
}

// Turns a reader of whole files into an opener that hands out a read-only buffer; a failed read or
// an empty file gives nullptr, and a null reader clears the opener.
void TXMLBlobStore::SetReader(TXMLBlobReader reader)
{
    if (!reader) {
        *fOpener = nullptr;
        return;
    }
    *fOpener = [reader = std::move(reader)](const QString &file) -> std::unique_ptr<QIODevice> {
        QByteArray bytes;
        if (!reader(file, bytes) || bytes.isEmpty())
            return nullptr;
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(bytes);
        if (!buffer->open(QIODevice::ReadOnly))
            return nullptr;
        return buffer;
    };
}

TXMLBlob TXMLBlobStore::Blob(const TXMLElement *row, const QString &field) const
{
    const auto it = fBlobs.find({row, field.toUpper()});
    return it == fBlobs.end() ? TXMLBlob() : it->second;
}

// The attribute is looked up under the name as given; the child element under the field's own
// spelling when the field is known.
QString TXMLDataset::BlobText(const QString &name) const
{
    if (!fisOpen)
        throw EDatabaseError(QStringLiteral("XMLBlobStream: Dataset is closed"));
    if (!fCurrentRowElement)
        return {};
    QString text = fCurrentRowElement->GetAttribute(name);
    if (text.isEmpty()) {
        const int i = FindField(name);
        const QString fieldName = i >= 0 ? fFields[size_t(i)].Name : name;
        if (TXMLElement *child = fCurrentRowElement->GetFirstElementByName(fieldName))
            text = child->Value();
    }
    return text;
}

QByteArray BlobTextBytes(QStringView text)
{
    return Base64Decode(withoutWhiteSpace(text));
}

// The inverse of FieldValue: booleans as "1" or "0", numbers in the current locale with 15
// significant digits so that FieldValue's first locale reading takes them back; an invalid or null
// value writes "".
QString TXMLDataset::FormatValue(const TFieldDef &f, const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (f.DataType) {
    case TFieldType::ftBoolean:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeInt:
        return QString::number(value.toLongLong());
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
        return QLocale().toString(value.toDouble(), 'g', 15);
    // Written in the scanner's own order (year/month/day), so that what is written reads back.
    case TFieldType::ftDate:
        return value.toDate().toString(QStringLiteral("yyyy/M/d"));
    case TFieldType::ftTime:
        return value.toTime().toString(QStringLiteral("H:mm:ss"));
    case TFieldType::ftDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy/M/d H:mm:ss"));
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
        return QString::fromLatin1(Base64Encode(value.toByteArray()));
    default:
        return value.toString();
    }
}

// Only in edit or insert mode; an unknown field throws. The text goes straight into the row, and
// only Cancel takes it back.
void TXMLDataset::SetFieldValue(const QString &name, const QVariant &value)
{
    CheckActive();
    if (fState != TDataSetState::dsEdit && fState != TDataSetState::dsInsert)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    const int i = FindField(name);
    if (i < 0)
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    const TFieldDef &f = fFields[size_t(i)];
    const QString text = FormatValue(f, value);
    TXMLElement *row = fCurrentRowElement;
    if (fUseAttributes) {
        row->SetAttribute(f.Name, text);
        return;
    }
    TXMLElement *child = nullptr;
    if (!fTagValue.isEmpty()) {
        // Value children are added until the field's position exists: field 3 on a row with one
        // child adds two.
        while (row->ElementCount() < f.FieldNo)
            row->NewElement(fTagValue);
        child = row->GetElement(f.FieldNo - 1);
    } else {
        child = row->GetFirstElementByName(f.Name);
        if (!child)
            child = row->NewElement(f.Name);
    }
    child->SetValue(text);
}

// A copy of the row is kept so that Cancel can put it back in place of the edited row.
void TXMLDataset::Edit()
{
    CheckEditable();
    if (!fCurrentRowElement)
        throw EDatabaseError(QStringLiteral("No current record"));
    fCurrentEditRow = fCurrentRowElement->Clone();
    fState = TDataSetState::dsEdit;
}

// Unless values are attributes, the new row gets one empty child per field, named for it or by the
// value tag; the row before the insert is remembered and the kept record count goes up.
void TXMLDataset::PlaceNewRow(TXMLElement *before, bool atEnd)
{
    auto row = std::make_unique<TXMLElement>(fTagRow);
    if (!fUseAttributes)
        for (const TFieldDef &f : fFields)
            row->NewElement(fTagValue.isEmpty() ? f.Name : fTagValue);
    TXMLElement *placed = nullptr;
    if (atEnd) {
        placed = fCurrentDataElement->AddElement(std::move(row));
    } else if (!before) {
        placed = fCurrentDataElement->InsertElementBefore(nullptr, row.release());
    } else {
        // A row outside any holder cannot take a sibling, so inserting before it throws.
        if (!before->Owner())
            throw EXMLDatasetException(QStringLiteral("XMLDataset: Element does not support insert"));
        placed = before->Owner()->InsertElementBefore(before, row.release());
    }
    fRowBeforeInsert = fCurrentRowElement;
    NewRowElement = placed;
    fCurrentRowElement = placed;
    if (fRecordCount >= 0)
        ++fRecordCount;
    fState = TDataSetState::dsInsert;
}

// The new row goes before the current row.
void TXMLDataset::Insert()
{
    CheckEditable();
    PlaceNewRow(fCurrentRowElement, false);
}

void TXMLDataset::Append()
{
    CheckEditable();
    PlaceNewRow(nullptr, true);
}

// Edits are already in the tree, so Post only drops the saved copy and the new-row mark and
// returns to browsing with BOF and EOF cleared.
void TXMLDataset::Post()
{
    CheckActive();
    if (fState == TDataSetState::dsInsert) {
        NewRowElement = nullptr;
        fRowBeforeInsert = nullptr;
    }
    fCurrentEditRow.reset();
    fState = TDataSetState::dsBrowse;
    fBOF = false;
    fCurrentEOF = false;
}

void TXMLDataset::Cancel()
{
    // The saved copy takes the edited row's place and the edited row is deleted, so pointers to
    // that row, bookmarks among them, no longer name a row.
    if (fState == TDataSetState::dsEdit && fCurrentEditRow && fCurrentRowElement) {
        TXMLElementHolder *owner = fCurrentRowElement->Owner();
        TXMLElement *copy = fCurrentEditRow.release();
        owner->InsertElementBefore(fCurrentRowElement, copy);
        owner->DeleteElement(fCurrentRowElement);
        fCurrentRowElement = copy;
    } else if (fState == TDataSetState::dsInsert && NewRowElement) {
        TXMLElement *after = fCurrentDataElement->GetNextElementByName(NewRowElement);
        if (!after)
            after = fCurrentDataElement->GetPreviousElementByName(NewRowElement);
        if (after && !AsciiEqualText(after->Name(), fTagRow))
            after = nullptr;
        NewRowElement->Owner()->DeleteElement(NewRowElement);
        NewRowElement = nullptr;
        fCurrentRowElement = after;
        fRowBeforeInsert = nullptr;
        if (fRecordCount >= 0)
            --fRecordCount;
    }
    fCurrentEditRow.reset();
    // Close calls this while still open, so the state is browse then and Close sets it inactive
    // afterwards.
    fState = fisOpen ? TDataSetState::dsBrowse : TDataSetState::dsInactive;
}

// The cursor moves before the row is deleted, so the scroll callbacks see a row that still exists;
// removing the last row sets both BOF and EOF.
void TXMLDataset::Delete()
{
    CheckEditable();
    TXMLElement *row = fCurrentRowElement;
    if (!row)
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    TXMLElement *next = fCurrentDataElement->GetNextElementByName(row);
    if (!next)
        next = fCurrentDataElement->GetPreviousElementByName(row);
    if (next && !AsciiEqualText(next->Name(), fTagRow))
        next = nullptr;
    SetRow(next, true);
    row->Owner()->DeleteElement(row);
    if (fRecordCount >= 0)
        --fRecordCount;
    fCurrentEOF = next == nullptr;
    fBOF = next == nullptr;
}

// Adding a record from a list of values is not supported and always throws.
void TXMLDataset::AddRecord(const QVariantList &)
{
    throw EXMLDatasetException(QStringLiteral("Cannot Add new record"));
}

// A bookmark is a row element; one no longer among the rows throws "Record not found".
void TXMLDataset::GotoBookmark(TBookmark bookmark)
{
    CheckBrowse();
    if (!BookmarkValid(bookmark))
        throw EDatabaseError(QStringLiteral("Record not found"));
    SetRow(bookmark, true);
    fBOF = false;
    fCurrentEOF = false;
}

void TXMLDataset::GotoBookmarkNoScroll(TBookmark bookmark)
{
    CheckBrowse();
    if (!BookmarkValid(bookmark))
        throw EDatabaseError(QStringLiteral("Record not found"));
    SetRow(bookmark, false);
    fBOF = false;
    fCurrentEOF = false;
}

bool TXMLDataset::BookmarkValid(TBookmark bookmark)
{
    // Only an element still listed among our rows is valid: the check never dereferences a row
    // that was deleted since the bookmark was taken.
    if (!bookmark || !fisOpen || !fCurrentDataElement)
        return false;
    for (const TXMLElement *e : fCurrentDataElement->Elements())
        if (e == bookmark)
            return AsciiEqualText(e->Name(), fTagRow);
    return false;
}

// A null bookmark sorts after any row and two nulls are equal; otherwise rows compare by their
// index within their own holder, -1 for a row without one.
int TXMLDataset::CompareBookmarks(TBookmark a, TBookmark b)
{
    if (!a || !b)
        return !a && !b ? 0 : (!a ? 1 : -1);
    if (a == b)
        return 0;
    const TXMLElementHolder *owner = a->Owner();
    const int ia = owner ? owner->IndexOfElement(a) : -1;
    const int ib = b->Owner() ? b->Owner()->IndexOfElement(b) : -1;
    return ia < ib ? -1 : (ia > ib ? 1 : 0);
}
