#pragma once
// An XML element tree read as a table: the report engine walks it with a cursor, reads field values
// by name and decodes picture blobs. GUI thread (or any one thread); the tree stays owned by the
// caller and must outlive the dataset's use of it.
//
// Tree layout (tags and attribute names match ignoring ASCII case):
//   <DataSet>                      TagDataset: the element given, or its first child of that name
//     <Fields>                     TagFields
//       <Field Name=".." Type=".." Size=".." DisplayName=".."/>   one per field, in field order
//     </Fields>
//     <Data>                       TagData; without it the dataset element holds the rows
//       <Row .../>                 TagRow, in document order
// A field's value in a row: with UseAttributes, the row's attribute named like the field; when that
// is empty (or without UseAttributes) the text of the row's child at the field's 0-based position
// when TagValue is set, else of the row's first child named like the field.
//
// Values are QStrings throughout (no narrowing to a code page). A string value longer than its
// field's size is cut to the size (between whole characters: never inside a surrogate pair or an
// accented letter), except rich text ("{\rtf"), which cutting would garble.
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QVariant>

class TXMLElement;

class EXMLDatasetException : public std::runtime_error {
public:
    explicit EXMLDatasetException(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};
// Raised for a date or time text the scanner cannot read: "'%s' is not a valid date and time".
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};
// Raised by the blob reader on a closed dataset.
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

enum class TFieldType {
    ftUnknown, ftString, ftInteger, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate, ftTime, ftDateTime,
    ftAutoInc, ftBlob, ftMemo, ftGraphic, ftWideString, ftLargeInt
};
// The type for a type name ("String", "Blob", ... ignoring case); unknown names give ftUnknown.
TFieldType FieldTypeFromName(const QString &name);
// True for the types that take the Size attribute.
bool IsSizedFieldType(TFieldType type);

struct TFieldDef {
    QString Name;
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;
    QString DisplayLabel;
    int FieldNo = 0; // 1-based
};

// Reads "y/m/d", "m/d" (current year) and "y/m/d h[:m[:s]]" with "AM"/"PM" (or the locale's
// designators) before or after the time; a year below 100 is in the current century. Throws
// EConvertError. withDate false: the text may hold a time only.
QDateTime ScanXMLDateTime(const QString &text, const QDate &today = QDate::currentDate());

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// Reads a file's bytes for a blob store; false when the file cannot be read. For hosts that can
// only hand over whole files: the store opens its files through it as buffers of those bytes.
using TXMLBlobReader = std::function<bool(const QString &file, QByteArray &bytes)>;
// Opens a file of a blob store for reading (open, at its start); nullptr when it cannot be opened.
// A reader that streams from the file spares reading it whole: a picture's size is in its first
// kilobytes, and a decoder reads through its own small buffer.
using TXMLBlobOpener = std::function<std::unique_ptr<QIODevice>(const QString &file)>;

// One blob of a store as a holder keeps it without keeping its bytes: the bytes themselves (shared
// with the store) or the file they are read from, with the store's opener. It reads the same after
// the store and its tree are gone.
class TXMLBlob {
public:
    TXMLBlob() = default;
    explicit TXMLBlob(QByteArray bytes) : fBytes(std::move(bytes)) {}
    TXMLBlob(QString file, std::shared_ptr<const TXMLBlobOpener> opener)
        : fFile(std::move(file)), fOpener(std::move(opener))
    {
    }
    bool IsNull() const { return fBytes.isEmpty() && (fFile.isEmpty() || !fOpener); }
    // The bytes; a file's are read now (and not kept): empty when it cannot be read.
    QByteArray Read() const;
    // The bytes as a device open for reading: a file's through the store's opener (nothing read
    // yet when it streams); nullptr when there are none.
    std::unique_ptr<QIODevice> Open() const;

private:
    QByteArray fBytes;
    QString fFile;
    std::shared_ptr<const TXMLBlobOpener> fOpener;
};

// Blob bytes kept beside a tree, by row element and field name (ASCII case ignored). A picture held
// in the tree as Base64 text costs nearly three times its size (UTF-16); a report of a thousand
// pictures cannot afford that. A blob may also be a file, opened through the store's opener each
// time it is asked for, so that a report of thousands of photographs holds none of them longer than
// it takes to measure or paint one. The store belongs with one tree and must not outlive it.
class TXMLBlobStore {
public:
    void Set(const TXMLElement *row, const QString &field, const QByteArray &bytes);
    // The blob is the file's bytes, read through the store's opener whenever they are asked for.
    void SetFile(const TXMLElement *row, const QString &field, const QString &file);
    // How the store reads its files, those set before and after (and for their holders): an opener,
    // or a reader of whole files, which becomes the opener. The last one set is used.
    void SetOpener(TXMLBlobOpener opener);
    void SetReader(TXMLBlobReader reader);
    // The bytes (shared, so keeping them costs nothing; a file's are read now); empty when none are
    // stored or the file cannot be read.
    QByteArray Get(const TXMLElement *row, const QString &field) const { return Blob(row, field).Read(); }
    // The blob as a holder keeps it; null when none is stored.
    TXMLBlob Blob(const TXMLElement *row, const QString &field) const;

private:
    std::map<std::pair<const TXMLElement *, QString>, TXMLBlob> fBlobs; // field upper case
    std::shared_ptr<TXMLBlobOpener> fOpener = std::make_shared<TXMLBlobOpener>();
};

class TXMLDataset {
public:
    // A bookmark is the row element itself; nullptr is a missing bookmark.
    using TBookmark = TXMLElement *;

    TXMLDataset();
    ~TXMLDataset();
    TXMLDataset(const TXMLDataset &) = delete;
    TXMLDataset &operator=(const TXMLDataset &) = delete;

    QString TagDataset() const { return fTagDataset; }
    void SetTagDataset(const QString &v) { fTagDataset = v; }
    QString TagFields() const { return fTagFields; }
    void SetTagFields(const QString &v) { fTagFields = v; }
    QString TagData() const { return fTagData; }
    void SetTagData(const QString &v) { fTagData = v; }
    QString TagRow() const { return fTagRow; }
    void SetTagRow(const QString &v) { fTagRow = v; }
    QString TagValue() const { return fTagValue; }
    void SetTagValue(const QString &v) { fTagValue = v; }
    bool UseAttributes() const { return fUseAttributes; }
    void SetUseAttributes(bool v) { fUseAttributes = v; }

    // The tree: forgets the elements found before and the record count, closes, and opens again
    // when an element is given (errors of a malformed tree are raised here).
    TXMLElement *XML() const { return fXML; }
    void SetXML(TXMLElement *xml);
    // Blob bytes kept beside the tree set last (not owned); a row's blob there is read before the
    // tree's text. Setting the tree forgets the store, so set it after the tree. A dataset with a
    // store is read only: its rows are the store's keys, and editing raises EDatabaseError.
    void SetBlobStore(const TXMLBlobStore *store) { fBlobStore = store; }
    // The element holding the rows, set directly; opens when a field list of more than one line
    // is known.
    void SetDataElement(TXMLElement *data);
    // The field list as XML lines; setting it closes, parses into an owned field list and opens
    // again when a data element is set and the text has more than one line.
    QStringList FieldsXMLString() const;
    void SetFieldsXMLString(const QStringList &lines);

    // Persistent fields: when set, they are the dataset's fields (names, types and sizes) instead of
    // the tree's field list, whose DisplayName still labels them.
    void SetPersistentFields(const std::vector<TFieldDef> &fields);

    void Open();
    void Close();
    bool Active() const { return fisOpen; }
    TDataSetState State() const { return fState; }

    const std::vector<TFieldDef> &Fields() const { return fFields; }
    // Index into Fields(), -1 when there is no field of that name (ASCII case ignored).
    int FindField(const QString &name) const;

    // Navigation. Next at the last row sets Eof and stays; Prior at the first sets Bof and stays.
    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const { return fCurrentEOF; }
    bool Bof() const { return fBOF; }
    bool IsEmpty();
    int RecordCount();
    // 1-based position of the active row among the rows; -1 without one.
    int RecNo() const;
    // Moves to the n-th row with the scroll notices; nothing at all when n is the current number.
    void SetRecNo(int n);
    std::function<void()> BeforeScroll;
    std::function<void()> AfterScroll;

    // The field's value text in the active row ("" without an active row). True when not empty.
    bool GetFieldText(int field, QString &text) const;
    // The value converted by the field type: QString, qint64, bool, double, QDate/QTime/QDateTime,
    // QByteArray for blobs; an invalid QVariant when the text is empty or the type has no value.
    // Date texts that do not scan raise EConvertError.
    QVariant FieldValue(int field) const;
    QVariant FieldValue(const QString &name) const;
    QString AsString(const QString &name) const;
    // A blob field's bytes (from the blob store, else Base64 in the tree). Raises EDatabaseError
    // when closed.
    QByteArray BlobBytes(const QString &name) const;
    // The bytes the blob store holds for the field in the active row, shared with the store; empty
    // when it holds none. Raises EDatabaseError when closed.
    QByteArray StoredBlob(const QString &name) const;
    // The same blob without its bytes read: what a holder keeps to read them when it needs them.
    // Null when the store holds none. Raises EDatabaseError when closed.
    TXMLBlob StoredBlobSource(const QString &name) const;
    // The same field as the tree holds it (shared with the tree, so keeping it costs nothing);
    // BlobTextBytes decodes it.
    QString BlobText(const QString &name) const;

    // Editing: Edit, Insert or Append, then SetFieldValue, then Post or Cancel.
    void Edit();
    void Insert();
    void Append();
    void SetFieldValue(const QString &name, const QVariant &value);
    void Post();
    void Cancel();
    void Delete();
    // Adding a record with values in one step is not supported: "Cannot Add new record".
    void AddRecord(const QVariantList &values);

    TBookmark GetBookmark() const { return fCurrentRowElement; }
    void GotoBookmark(TBookmark bookmark);
    // Exactly like GotoBookmark, without the scroll notices.
    void GotoBookmarkNoScroll(TBookmark bookmark);
    // True when the bookmark is a row of this dataset's data element.
    bool BookmarkValid(TBookmark bookmark);
    // -1, 0, 1 by the rows' positions; both missing 0, only the first missing 1, only the second -1.
    static int CompareBookmarks(TBookmark a, TBookmark b);

private:
    TXMLElement *DatasetElement() const;
    TXMLElement *FindDataElement();
    void InitFieldDefs();
    void CheckActive() const;
    void CheckBrowse() const;
    void CheckEditable() const;
    QString RowText(const TXMLElement *row, const TFieldDef &f) const;
    // A blob field's bytes in the store for the active row; empty for other types.
    QByteArray StoredBlobOf(const TFieldDef &f) const;
    QString FormatValue(const TFieldDef &f, const QVariant &value) const;
    void SetRow(TXMLElement *row, bool scroll);
    TXMLElement *FirstRow() const;
    TXMLElement *LastRow() const;
    TXMLElement *NextRow(const TXMLElement *row) const;
    TXMLElement *PriorRow(const TXMLElement *row) const;
    void PlaceNewRow(TXMLElement *before, bool atEnd);

    TXMLElement *fXML = nullptr;
    const TXMLBlobStore *fBlobStore = nullptr;
    TXMLElement *fCurrentDataElement = nullptr;
    TXMLElement *fCurrentRowElement = nullptr;
    std::unique_ptr<TXMLElement> fCurrentEditRow;
    std::unique_ptr<TXMLElement> fOwnedFieldsElement;
    TXMLElement *fFieldsElement = nullptr;
    bool fisOpen = false;
    int fRecordCount = -1;
    bool fCurrentEOF = false;
    bool fBOF = false;
    QString fTagDataset = "DataSet";
    QString fTagFields = "Fields";
    QString fTagValue = "V";
    QString fTagRow = "Row";
    QString fTagData = "Data";
    bool fUseAttributes = false;
    TXMLElement *NewRowElement = nullptr;
    TXMLElement *fRowBeforeInsert = nullptr;
    TDataSetState fState = TDataSetState::dsInactive;
    std::vector<TFieldDef> fFields;
    std::vector<TFieldDef> fPersistentFields;
};

// The bytes of a blob field's text (Base64, white space ignored).
QByteArray BlobTextBytes(QStringView text);
