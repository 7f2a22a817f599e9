#pragma once
// Rich text as the program stores it: notes, introductions, conclusions and the report's contact
// footer are RTF texts in the form a Windows rich edit writes. These functions turn such a text into
// a QTextDocument and back, give its plain text and its height at a width.
//
// A text that does not begin with "{\rtf" is plain text, loaded as it is.
// Reading never throws: damaged input gives what could be read and a warning.
#include <functional>

#include <QByteArray>
#include <QFont>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

class QImage;
class QTextCursor;

namespace richtext {

struct ReadReport {
    // True when the text was damaged (unbalanced braces, cut picture data, an oversized \bin, ...).
    bool damaged = false;
    QStringList warnings;
};

// Limits that keep outside input (merge files, other workstations' shared files) harmless.
constexpr int MaxGroupDepth = 256;             // deeper groups are read as part of their parent
constexpr qsizetype MaxPictureBytes = 16 << 20; // picture data beyond this is dropped

// A picture kind the document cannot show (metafiles, device-independent bitmaps) is kept as an
// object of this type (U+FFFC in the text); its RTF group, as read (an ASCII QString), is in the
// property below and is written back unchanged.
constexpr int OpaqueObjectType = 0x1000 + 0x52;          // QTextFormat::UserObject + 0x52
constexpr int OpaqueRtfProperty = 0x100000 + 0x5201;    // QTextFormat::UserProperty + 0x5201
// Pictures read from RTF are document resources under this scheme; the resource holds the original
// PNG or JPEG bytes so that writing them back gives the same bytes.
inline constexpr char ImageScheme[] = "rtfpict";

// True when the text begins with "{\rtf" (after a UTF-8 byte-order mark).
bool IsRtf(const QByteArray &text);
bool IsRtf(const QString &text);

// Replaces the document's content with the text. Bytes are RTF (code pages from the text itself) or,
// without "{\rtf", plain text decoded by the program's one text rule. A QString may hold characters
// beyond ASCII literally; they are taken as they are.
void ReadRtf(QTextDocument &doc, const QByteArray &rtf, ReadReport *report = nullptr);
void ReadRtf(QTextDocument &doc, const QString &rtf, ReadReport *report = nullptr);

// The document as RTF: ASCII only, deterministic (same document, same text) and stable: reading the
// result and writing again gives the same text.
QString WriteRtf(const QTextDocument &doc);

// The plain text of a document: one paragraph a line ("\n" between them), list items with their
// marker and a tab, table cells separated by a tab and rows by a line break, an embedded picture or
// object as U+FFFC.
QString DocumentPlainText(const QTextDocument &doc);
// The plain text of an RTF (or plain) text.
QString RtfPlainText(const QByteArray &rtf);
QString RtfPlainText(const QString &rtf);

// True when the text holds nothing but white space: the notes dialog stores such notes as none.
// List markers are formatting and do not count; a picture or object does.
bool RtfIsBlank(const QString &rtf);
bool DocumentIsBlank(const QTextDocument &doc);

// Pictures of a document that is shown and edited (the notes window's boxes). A picture kept as
// its file's bytes is decoded at every layout and paint; kept so, the document holds a decoded
// image at the size the picture is shown (device pixels, never more than the picture's own),
// and the stored picture (its PNG or JPEG bytes, or the whole image when it came as one) lies
// beside it under StoredPictureUrl, which WriteRtf writes unchanged.
QUrl StoredPictureUrl(const QString &name);
// Keeps every picture of the document so that is not kept so yet (read from RTF, pasted as HTML).
void KeepPicturesDecoded(QTextDocument &doc, qreal devicePixelRatio = 1);
// Pictures that come into a note from outside (pasted, or named by pasted HTML) are taken only
// when they decode within these limits; anything else is left out and the user is told why.
constexpr qint64 MaxPicturePixels = 50'000'000; // width x height
enum class PictureRefusal {
    None,
    NotAPicture,   // no picture that decodes (or a PNG or JPEG whose data is damaged)
    TooManyPixels, // more than MaxPicturePixels
    TooManyBytes,  // its stored form beyond MaxPictureBytes
    NotLocal,      // named by an address that is neither a local file nor a data URL
    Hidden,        // a file of a hidden picture (SetHiddenPictureFiles)
};
// The sentence that tells the user why a picture was left out; size: the picture's, when known;
// place: where it was to go ("the notes" when empty).
QString PictureRefusalText(PictureRefusal why, QSize size = QSize(), const QString &place = QString());
// Why encoded picture bytes would be refused, judged by their size and header only (nothing is
// decoded, so a decompression bomb costs nothing); size receives the picture's size when read.
PictureRefusal CheckPictureBytes(const QByteArray &bytes, QSize *size = nullptr);
// A picture that pasted HTML names (a file: address or a data URL) decoded, for a document's
// resource: null when it is refused (why says the reason). Other addresses are never loaded.
QImage LoadPictureSource(const QUrl &name, PictureRefusal *why = nullptr, QSize *size = nullptr);
// The one loader of what a rich-text document names, whatever brought the name (pasted HTML,
// stored text, a page): a picture of a local regular file or a base64 data URL, decoded within the
// limits above (LoadPictureSource); nothing else is read (web or relative addresses, FIFOs and
// devices, style sheets, pages). Invalid when refused (why says the reason, size the picture's
// when known) or when the name is one of the document's own picture names, which are its
// resources or absent.
QVariant LoadResource(int type, const QUrl &name, PictureRefusal *why = nullptr, QSize *size = nullptr);

// LoadResource for a widget's own loader (a QTextBrowser's loadResource, which a document without
// a loader of its own asks): what it refuses is answered with an empty value of the kind asked,
// since no answer there makes the document read the name itself.
QVariant LoadResourceForWidget(int type, const QUrl &name);

// A document that loads what it names through LoadResource only (QTextDocument's own loader reads
// any local file whole, a FIFO or /dev/zero included). Every document or box of the program that
// shows or takes rich text (pasted, stored or shared) is one. A picture loaded is kept as the
// document's resource; a name refused is refused again without reading, and OnRefused hears of it
// once (the log too).
// The program's hidden rule for a picture file that rich text names (a file: address): a guarded
// document never loads such a file (what the boxes hold goes into reports, mails and session
// files). The main form sets it, and unsets it (none: nothing is hidden). GUI thread.
void SetHiddenPictureFiles(std::function<bool(const QString &file)> hidden);

class TGuardedDocument : public QTextDocument {
public:
    explicit TGuardedDocument(QObject *parent = nullptr);

    std::function<void(const QUrl &name, PictureRefusal why, QSize size)> OnRefused;
    // Names refused so far are tried again (a new paste may name a file that changed meanwhile).
    void ForgetRefusals();

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    QSet<QUrl> fRefused;
};

// Inserts a picture at the cursor, kept so, shown at its own size, in a paragraph of its own (the
// cursor ends at the start of the paragraph after it): PNG or JPEG bytes (stored as they are;
// refused for anything else) or an image (stored as a PNG). False when refused; why says the
// reason.
bool InsertPicture(QTextCursor &cursor, const QByteArray &bytes, PictureRefusal *why = nullptr);
bool InsertPicture(QTextCursor &cursor, const QImage &image, PictureRefusal *why = nullptr);

// A picture that follows text on its line is laid out by QTextDocument on a line as high as
// itself even when it wraps onto the next line: the text above it stands at the foot of a
// picture-high blank. Each picture higher than two lines of its text that does not begin a line
// gets a line break before it. For documents that are shown or printed, not for stored text.
// True when something changed.
bool BreakBeforeTallPictures(QTextDocument &doc);

// The formatted height in pixels of a text laid out at a width in pixels with the given base font;
// an empty text counts as one blank line; at most 30,000 twips at the screen's resolution.
int RichEditTextHeight(const QString &rtf, int width, const QFont &font = QFont());

} // namespace richtext
