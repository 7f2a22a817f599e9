/*
 * Reads an RTF byte text into a QTextDocument in two passes. Reader::run walks the bytes once,
 * keeping a stack of State, one per open group. It decodes code-page bytes lazily through Decoders
 * and collects the font table, colour table, pictures, hyperlink fields and paragraphs into Items,
 * each either one paragraph or one table of rows and cells. Reader::build then hands these to
 * Builder, which writes them through one cursor inside a single edit block. ReadRtfBytes runs both
 * passes in that order and turns any exception into an empty document and a warning.
 */
#include "RtfReader.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace richtext {
namespace {

// ---------------------------------------------------------------------------------------------
// Control words

enum class Cw {
    // lookupWord returns Unknown for any word missing from its table; controlWord turns it into a
    // skipped destination only when it opens a group right after \*.
    Unknown,
    // destinations
    FontTable, ColorTable, Pict, ShpPict, Field, FldInst, FldRslt, PnText, ListText, Pn, PnTxtA,
    PnTxtB, SkipDest,
    // document
    Ansi, Mac, Pc, Pca, AnsiCpg, Deff, Uc, U, Bin,
    // font table and colour table entries
    F, FCharset, Red, Green, Blue,
    // character formatting
    Plain, B, I, Ul, UlNone, Strike, Fs, Cf, Highlight, Super, Sub, NoSuperSub, V,
    // paragraph formatting
    Pard, Ql, Qc, Qr, Qj, Li, Ri, Fi, Sb, Sa, InTbl, Itap,
    // lists
    PnLvlBlt, PnLvlBody, PnLvlCont, PnDec, PnUcLtr, PnLcLtr, PnUcRm, PnLcRm, PnStart,
    // breaks and special characters
    Par, Line, Tab, Page, Sect, Cell, Row, NestCell, NestRow, TRowD, CellX,
    EmDash, EnDash, Bullet, LQuote, RQuote, LDblQuote, RDblQuote, EmSpace, EnSpace, QmSpace, Zwj,
    Zwnj, LtrMark, RtlMark,
    // pictures
    PngBlip, JpegBlip, PicW, PicH, PicWGoal, PicHGoal, PicScaleX, PicScaleY,
};

// Maps a control word's letters to its kind. Several spellings share one kind: striked and strike;
// cb, chcbpat and highlight; qd and qj. Every name in the loop below maps to SkipDest.
Cw lookupWord(std::string_view w)
{
    // Built once, on the first call. The keys are views of string literals, so they stay valid for
    // the life of the program.
    static const std::unordered_map<std::string_view, Cw> table = [] {
        std::unordered_map<std::string_view, Cw> t{
            {"fonttbl", Cw::FontTable}, {"colortbl", Cw::ColorTable}, {"pict", Cw::Pict},
            {"shppict", Cw::ShpPict}, {"field", Cw::Field}, {"fldinst", Cw::FldInst},
            {"fldrslt", Cw::FldRslt}, {"pntext", Cw::PnText}, {"listtext", Cw::ListText},
            {"pn", Cw::Pn}, {"pntxta", Cw::PnTxtA}, {"pntxtb", Cw::PnTxtB},
            {"ansi", Cw::Ansi}, {"mac", Cw::Mac}, {"pc", Cw::Pc}, {"pca", Cw::Pca},
            {"ansicpg", Cw::AnsiCpg}, {"deff", Cw::Deff}, {"uc", Cw::Uc}, {"u", Cw::U},
            {"bin", Cw::Bin}, {"f", Cw::F}, {"fcharset", Cw::FCharset}, {"red", Cw::Red},
            {"green", Cw::Green}, {"blue", Cw::Blue}, {"plain", Cw::Plain}, {"b", Cw::B},
            {"i", Cw::I}, {"ul", Cw::Ul}, {"ulnone", Cw::UlNone}, {"strike", Cw::Strike},
            {"striked", Cw::Strike}, {"fs", Cw::Fs}, {"cf", Cw::Cf}, {"highlight", Cw::Highlight},
            {"cb", Cw::Highlight}, {"chcbpat", Cw::Highlight}, {"super", Cw::Super},
            {"sub", Cw::Sub}, {"nosupersub", Cw::NoSuperSub}, {"v", Cw::V}, {"pard", Cw::Pard},
            {"ql", Cw::Ql}, {"qc", Cw::Qc}, {"qr", Cw::Qr}, {"qj", Cw::Qj}, {"qd", Cw::Qj},
            {"li", Cw::Li}, {"ri", Cw::Ri}, {"fi", Cw::Fi}, {"sb", Cw::Sb}, {"sa", Cw::Sa},
            {"intbl", Cw::InTbl}, {"itap", Cw::Itap}, {"pnlvlblt", Cw::PnLvlBlt},
            {"pnlvlbody", Cw::PnLvlBody}, {"pnlvlcont", Cw::PnLvlCont}, {"pndec", Cw::PnDec},
            {"pnucltr", Cw::PnUcLtr}, {"pnlcltr", Cw::PnLcLtr}, {"pnucrm", Cw::PnUcRm},
            {"pnlcrm", Cw::PnLcRm}, {"pnstart", Cw::PnStart}, {"par", Cw::Par},
            {"line", Cw::Line}, {"tab", Cw::Tab}, {"page", Cw::Page}, {"sect", Cw::Sect},
            {"cell", Cw::Cell}, {"row", Cw::Row}, {"nestcell", Cw::NestCell},
            {"nestrow", Cw::NestRow}, {"trowd", Cw::TRowD}, {"cellx", Cw::CellX},
            {"emdash", Cw::EmDash}, {"endash", Cw::EnDash}, {"bullet", Cw::Bullet},
            {"lquote", Cw::LQuote}, {"rquote", Cw::RQuote}, {"ldblquote", Cw::LDblQuote},
            {"rdblquote", Cw::RDblQuote}, {"emspace", Cw::EmSpace}, {"enspace", Cw::EnSpace},
            {"qmspace", Cw::QmSpace}, {"zwj", Cw::Zwj}, {"zwnj", Cw::Zwnj},
            {"ltrmark", Cw::LtrMark}, {"rtlmark", Cw::RtlMark}, {"pngblip", Cw::PngBlip},
            {"jpegblip", Cw::JpegBlip}, {"picw", Cw::PicW}, {"pich", Cw::PicH},
            {"picwgoal", Cw::PicWGoal}, {"pichgoal", Cw::PicHGoal}, {"picscalex", Cw::PicScaleX},
            {"picscaley", Cw::PicScaleY},
        };
        // Destinations whose text is not part of the document even when they lack the \* mark.
        for (const char *d : {"stylesheet", "info", "header", "headerl", "headerr", "headerf",
                              "footer", "footerl", "footerr", "footerf", "footnote", "annotation",
                              "generator", "xmlnstbl", "listtable", "listoverridetable", "revtbl",
                              "rsidtbl", "themedata", "colorschememapping", "datastore",
                              "latentstyles", "pgdsctbl", "mmathPr", "filetbl", "fchars", "lchars",
                              "pnseclvl", "nonshppict", "bkmkstart", "bkmkend", "template",
                              "docvar", "nonesttables", "xe", "tc", "txe", "ftnsep", "ftnsepc",
                              "aftnsep", "aftnsepc", "ftncn", "aftncn", "atnid", "atnauthor",
                              "objdata", "objclass", "blipuid", "expandedcolortbl", "panose",
                              "falt", "fname", "userprops", "wgrffmtfilter", "pgptbl",
                              "listpicture", "protusertbl", "ud"})
            t.emplace(d, Cw::SkipDest);
        // "ud" holds a Unicode copy next to an "upr" fallback; reading the fallback is enough.
        return t;
    }();
    // An empty view never matches; run passes one for words longer than 32 letters, so such a word
    // is Unknown.
    const auto it = table.find(w);
    return it == table.end() ? Cw::Unknown : it->second;
}

// ---------------------------------------------------------------------------------------------
// Code pages

int codePageOfCharset(int charset, int ansiCpg)
{
    // Maps an RTF \fcharset number to a Windows code page. Charset 1, which a FontEntry gets when
    // none is given, and any unlisted value fall to the document's \ansicpg. For example, charset
    // 204 gives 1251, while charset 1 under \ansicpg1250 gives 1250.
    switch (charset) {
    case 0: return 1252;
    case 2: return 42; // the Symbol font's own encoding
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return ansiCpg;
    }
}

// Names the QStringDecoder codec for a code page. Code page 42 is decoded as windows-1252, and
// Decoders::decode then swaps its middle dot for a bullet. Pages 1250 to 1258 build their name
// from the number; anything else falls to windows-1252.
QByteArray decoderName(int cp)
{
    switch (cp) {
    case 42: return "windows-1252";
    case 874: return "windows-874";
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 949: return "windows-949";
    case 950: return "Big5";
    case 1361: return "johab";
    case 10000: return "macintosh";
    case 437: return "IBM437";
    case 850: return "IBM850";
    case 65001: return "UTF-8";
    default:
        if (cp >= 1250 && cp <= 1258)
            return "windows-" + QByteArray::number(cp);
        return "windows-1252";
    }
}

// Caches one stateless decoder per codec name for the Reader, so a text run is decoded without
// building a new converter each time.
class Decoders
{
public:
    // A stateless decoder keeps nothing between calls, so the bytes of one call are decoded on
    // their own. The Reader gathers consecutive bytes in pending_ and flushes them only at control
    // words, braces and UTF-8 stretches.
    QString decode(int cp, const QByteArray &bytes)
    {
        // Keyed by decoder name: a text may name any number of unknown code pages.
        auto &slot = cache_[decoderName(cp)];
        // Built on the first use of a name. When the platform lacks the codec, code page 874 tries
        // TIS-620, and anything still invalid tries windows-1252.
        if (!slot) {
            slot = std::make_unique<QStringDecoder>(decoderName(cp).constData(),
                                                    QStringConverter::Flag::Stateless);
            if (!slot->isValid() && cp == 874)
                slot = std::make_unique<QStringDecoder>("TIS-620", QStringConverter::Flag::Stateless);
            if (!slot->isValid())
                slot = std::make_unique<QStringDecoder>("windows-1252", QStringConverter::Flag::Stateless);
        }
        // If even windows-1252 is unavailable, each byte becomes the code point of the same value.
        if (!slot->isValid())
            return QString::fromLatin1(bytes);
        QString s = (*slot)(bytes);
        if (cp == 42)
            s.replace(QChar(0x00B7), QChar(0x2022)); // the Symbol font's bullet
        return s;
    }

private:
    // Keyed by decoder name, so all code pages that fall back to the same name share one decoder.
    std::map<QByteArray, std::unique_ptr<QStringDecoder>> cache_;
};

// ---------------------------------------------------------------------------------------------
// Reader state

enum class Dest : unsigned char {
    // Where the text of the current group goes. Text goes into the paragraph and Marker into the
    // list text. FontTable and ColorTable build the tables, FieldInst builds the field's
    // instruction, and Pict takes hex picture data. Skip, Pn, PnTxtA and PnTxtB drop their text.
    Text, Skip, FontTable, ColorTable, Pict, FieldInst, Marker, Pn, PnTxtA, PnTxtB
};

// Character formatting in force. addTextToPara compares it as a whole to decide whether new text
// joins the previous run.
struct CharProps {
    bool bold = false, italic = false, underline = false, strike = false, hidden = false;
    signed char valign = 0; // 1 super, 2 sub
    int font = -1;          // -1: the default font
    int halfPoints = 0;     // 0: not given
    int fg = -1, bg = -1;   // colour table indexes
    int link = -1;          // index into the link targets
    bool operator==(const CharProps &) const = default;
};

// Paragraph numbering from the old \pn words. Builder::para compares it as a whole to decide
// whether a paragraph continues the previous QTextList.
struct ListProps {
    signed char kind = 0; // 0 none, 1 bullet, 2 numbered, 3 continuation
    signed char style = 0; // numbering: 0 decimal, 1 upper letter, 2 lower letter, 3 upper roman, 4 lower roman
    // Set by \pnstart. Builder shows a numbered list as a QTextList only when it starts at 1.
    int start = 1;
    bool operator==(const ListProps &) const = default;
};

// Paragraph formatting, reset by \pard. controlWord clamps the indents and spaces, and
// Builder::blockFormat turns them into pixels at 15 twips a pixel.
struct ParaProps {
    signed char align = 0; // 0 left, 1 centre, 2 right, 3 justify
    // Set by \intbl or by a positive \itap. endParagraph sends such a paragraph to the open cell
    // instead of the item list.
    bool inTable = false;
    int nest = 0; // table nesting level (\itap)
    int li = 0, ri = 0, fi = 0, sb = 0, sa = 0; // twips
    ListProps list;
};

// One entry of the group stack. beginGroup copies the parent's entry, so formatting set inside a
// group ends when the group closes.
struct State {
    CharProps ch;
    ParaProps pa;
    Dest dest = Dest::Text;
    int uc = 1;
    // Index into fields_ of the \field group this group belongs to, or -1; subgroups inherit it.
    int field = -1;
    // Index into pictures_ of the picture this group reads, or -1.
    int pict = -1;
};

// Either a stretch of text in one format, or one picture. An image or object run holds U+FFFC as
// its text, and addTextToPara never appends to it.
struct Run {
    QString text;
    CharProps ch;
    int image = -1;  // index into pictures (shown as an image)
    int object = -1; // index into pictures (kept as an opaque object)
};

// A paragraph collected by the Reader. Its ParaProps and mark format are those in force when it
// ends, not when it began.
struct Para {
    ParaProps pa;
    CharProps mark; // the paragraph mark's character format
    std::vector<Run> runs;
    QString marker; // list text as written ({\pntext} / {\listtext})
    CharProps markerCh;
    bool hasMarker = false;
    bool pageBreakBefore = false;
    // A paragraph with only a list marker counts as content, so an empty list item is kept.
    bool empty() const { return runs.empty() && !hasMarker; }
};

struct Cell {
    std::vector<Para> paras;
};
// A table row's cells, with the \cellx boundaries (twips from the left edge) in force when the row
// closed.
struct Row {
    std::vector<Cell> cells;
    std::vector<int> cellx;
};
// One top-level piece of the output, in document order: a paragraph or, when table is set, the
// rows of one table.
struct Item {
    bool table = false;
    Para para;
    std::vector<Row> rows;
};

// One font table entry. It gets charset 1 when the table gave no \fcharset, and codePageOfCharset
// sends that to the document's code page.
struct FontEntry {
    QString name;
    int charset = 1;
};

// One \pict group. Its kind comes from \pngblip or \jpegblip, its bytes from hex digits or \bin,
// plus the size words. finishPicture settles whether it becomes an image or an opaque object.
struct Picture {
    enum Kind { None, Png, Jpeg, Other } kind = None;
    QByteArray header; // the control words as read (for pictures kept opaque)
    QByteArray data;
    // picw and pich are in the picture's pixels, the goal sizes in twips, the scales in percent.
    // Builder::runs combines them into the shown size.
    int picw = 0, pich = 0, goalw = 0, goalh = 0, scalex = 100, scaley = 100;
    // Set when the bytes would pass MaxPictureBytes; finishPicture then drops the data and warns.
    bool tooLarge = false;
    // Hex digit pairs may be split across text runs; a lone high digit waits here for its partner.
    bool hexHalf = false;
    unsigned char hexHigh = 0;
};

// A \field group's instruction text and, when the instruction is a HYPERLINK, the index of its
// target in links_.
struct Field {
    QString inst;
    int link = -1;
};

// ASCII letters only, independent of the locale, as RTF control words are.
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
// Returns -1 for anything but a hex digit; readHex uses that to pass over white space, and the \'
// escape uses it to detect a cut pair.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Characters that must not reach the document as text: controls, frame markers of the document
// itself and the object replacement character (only a real object may carry it).
void cleanText(QString &s)
{
    // Compacts in place: out trails i, so the string is overwritten from its start and truncated
    // at the end.
    qsizetype out = 0;
    const qsizetype n = s.size();
    QChar *d = s.data();
    for (qsizetype i = 0; i < n; ++i) {
        QChar c = d[i];
        const char16_t u = c.unicode();
        // A valid surrogate pair is copied as two units; a lone surrogate of either kind becomes
        // U+FFFD.
        if (c.isHighSurrogate()) {
            if (i + 1 < n && d[i + 1].isLowSurrogate()) {
                d[out++] = c;
                d[out++] = d[++i];
            } else {
                d[out++] = QChar(0xFFFD);
            }
            continue;
        }
        if (c.isLowSurrogate()) {
            d[out++] = QChar(0xFFFD);
            continue;
        }
        // Tab is the only control character kept. The characters listed are removed outright, not
        // replaced.
        if ((u < 0x20 && u != '\t') || u == 0x7F || u == 0xFDD0 || u == 0xFDD1 || u == 0xFFFC
            || u == 0xFFFE || u == 0xFFFF || u == 0x2029 || u == QChar::ParagraphSeparator)
            continue;
        d[out++] = c;
    }
    s.truncate(out);
}

// First pass of the read. run() fills the tables and items_, and build() must come after it, since
// it reads what run() collected.
class Reader
{
public:
    // Keeps a pointer into in, so that array must outlive the Reader. rawUtf8 means bytes at or
    // above 0x80 in plain text are UTF-8 rather than code-page bytes.
    Reader(const QByteArray &in, bool rawUtf8, ReadReport *report)
        : src_(in.constData()), n_(in.size()), rawUtf8_(rawUtf8), report_(report)
    {
    }

    void run();
    void build(QTextDocument &doc);

private:
    // input
    const char *src_;
    qsizetype n_;
    qsizetype pos_ = 0;
    bool rawUtf8_;
    ReadReport *report_;

    // state
    std::vector<State> stack_;
    int overflow_ = 0;     // groups beyond the depth cap, read as part of their parent
    // Set by \* only right at a group's start. The next control word consumes it and, if it is
    // unknown, opens a skipped destination.
    bool starPending_ = false;
    // True from an opening brace until the first token after it.
    bool groupStart_ = false;
    int skip_ = 0; // fallback characters still to skip after \u
    char16_t highSurrogate_ = 0;
    // The document code page, set by \ansi, \mac, \pc, \pca or \ansicpg.
    int ansiCpg_ = 1252;
    // The \deff font, used for the code page and family of text that has no \f.
    int deff_ = -1;
    QByteArray pending_; // code-page bytes not yet decoded
    Decoders decoders_;

    // tables
    std::map<int, FontEntry> fonts_;
    // The font table entry being read: its number, its charset (-1 until \fcharset) and its name
    // so far.
    int fontNum_ = -1, fontCharset_ = -1;
    QString fontName_;
    std::vector<QColor> colors_;
    // Colour components of the entry being read. Each is -1 when not given, so an entry with none
    // of them is the auto colour.
    int red_ = -1, green_ = -1, blue_ = -1;
    std::vector<Picture> pictures_;
    std::vector<Field> fields_;
    // HYPERLINK targets; CharProps::link indexes this list.
    std::vector<QString> links_;

    // output
    std::vector<Item> items_;
    // The paragraph being collected.
    Para cur_;
    // Set by \page; the next finished paragraph gets a page break before it.
    bool nextPageBreak_ = false;
    // True once a cell, row or in-table paragraph has been read and the table has not yet been
    // moved into items_.
    bool tableOpen_ = false;
    // Finished rows of the open table.
    std::vector<Row> rows_;
    // Cells of the row being read.
    Row row_;
    // Paragraphs of the cell being read.
    Cell cell_;
    // Cell boundaries given since the last \trowd, at most 64.
    std::vector<int> cellx_;

    // The stack always holds at least the outer state that run pushes first, so back() is never
    // taken on an empty stack.
    State &st() { return stack_.back(); }
    // Any warning marks the text damaged. Each wording is listed once, however often it occurs.
    void warn(const QString &w)
    {
        if (report_) {
            report_->damaged = true;
            if (!report_->warnings.contains(w))
                report_->warnings << w;
        }
    }

    // Text in the font table is decoded by the charset of the entry being read. Elsewhere it uses
    // the current font's charset, else the \deff font's, else the document code page.
    int currentCodePage()
    {
        const State &s = st();
        if (s.dest == Dest::FontTable)
            return codePageOfCharset(fontCharset_, ansiCpg_);
        const int f = s.ch.font >= 0 ? s.ch.font : deff_;
        const auto it = fonts_.find(f);
        if (it == fonts_.end())
            return ansiCpg_;
        return codePageOfCharset(it->second.charset, ansiCpg_);
    }

    // Decodes the bytes collected so far with the code page of the current state. Callers flush
    // before any state change, so bytes are read with the font they were written in.
    void flush()
    {
        if (pending_.isEmpty())
            return;
        QString s = decoders_.decode(currentCodePage(), pending_);
        pending_.clear();
        addString(s);
    }

    void addChar(char16_t c) { addString(QString(QChar(c))); }
    void addString(QString s);
    void addTextToPara(const QString &s);
    void controlWord(std::string_view word, bool hasParam, int param);
    void beginGroup();
    void endGroup();
    void endParagraph();
    void closeCell(bool endsParagraph = true);
    void closeRow();
    void closeTable();
    void finishFontEntry();
    void finishPicture(int index);
    void finishFieldInst(int field);
    void readHex(Picture &p, qsizetype end);
};

// Routes decoded text to where the current destination sends it.
void Reader::addString(QString s)
{
    // A pending high surrogate survives only when this string is the completed pair, which
    // controlWord passes as exactly two units beginning with it.
    if (highSurrogate_ && !(s.size() == 2 && s.at(0).unicode() == highSurrogate_))
        highSurrogate_ = 0; // its partner never came
    State &S = st();
    switch (S.dest) {
    case Dest::Text:
        // Hidden text (\v) is dropped.
        if (S.ch.hidden)
            return;
        cleanText(s);
        if (!s.isEmpty())
            addTextToPara(s);
        return;
    case Dest::Marker:
        cleanText(s);
        // The marker keeps the format of its first text.
        if (!cur_.hasMarker) {
            cur_.hasMarker = true;
            cur_.markerCh = S.ch;
        }
        cur_.marker += s;
        return;
    case Dest::FontTable:
        // A semicolon ends a font entry; every other character belongs to the name.
        for (QChar c : s) {
            if (c == u';')
                finishFontEntry();
            else
                fontName_ += c;
        }
        return;
    case Dest::ColorTable:
        // Only semicolons matter here; the values come from \red, \green and \blue. For example,
        // ";\red255\green0\blue0;" gives an invalid (auto) colour at index 0 and red at index 1.
        for (QChar c : s) {
            if (c != u';')
                continue;
            if (red_ < 0 && green_ < 0 && blue_ < 0)
                colors_.emplace_back(); // "auto"
            else
                colors_.emplace_back(qBound(0, red_, 255), qBound(0, green_, 255), qBound(0, blue_, 255));
            red_ = green_ = blue_ = -1;
        }
        return;
    case Dest::FieldInst:
        // Instruction text accumulates until the group closes, when finishFieldInst parses it.
        if (S.field >= 0)
            fields_[S.field].inst += s;
        return;
    case Dest::PnTxtA:
    case Dest::PnTxtB:
    case Dest::Pn:
    case Dest::Skip:
    case Dest::Pict:
        return;
    }
}

// Text joins the last run when that run is text with equal CharProps, so a paragraph holds one run
// per change of format.
void Reader::addTextToPara(const QString &s)
{
    const CharProps &ch = st().ch;
    if (!cur_.runs.empty()) {
        Run &last = cur_.runs.back();
        if (last.image < 0 && last.object < 0 && last.ch == ch) {
            last.text += s;
            return;
        }
    }
    cur_.runs.push_back(Run{s, ch, -1, -1});
}

// A nameless entry is stored only when its number is new, so a later empty repeat does not erase a
// named font.
void Reader::finishFontEntry()
{
    cleanText(fontName_);
    const QString name = fontName_.trimmed();
    if (fontNum_ >= 0 && (!name.isEmpty() || !fonts_.count(fontNum_)))
        fonts_[fontNum_] = FontEntry{name, fontCharset_ < 0 ? 1 : fontCharset_};
    fontName_.clear();
}

// Flushes first, so the bytes before the brace are decoded in the outer state. Once the stack
// holds more than MaxGroupDepth states, a new group only counts in overflow_ and shares the
// current state.
void Reader::beginGroup()
{
    flush();
    skip_ = 0;
    if (stack_.size() > static_cast<size_t>(MaxGroupDepth)) {
        ++overflow_;
        return;
    }
    stack_.push_back(stack_.back());
    groupStart_ = true;
    starPending_ = false;
}

// Overflowed groups close first and have no state to pop. Otherwise the closing state is copied
// before the pop, because what it read is finished in the parent's context.
void Reader::endGroup()
{
    flush();
    skip_ = 0;
    if (overflow_ > 0) {
        --overflow_;
        return;
    }
    const State closing = stack_.back();
    stack_.pop_back();
    State &parent = stack_.back();
    switch (closing.dest) {
    case Dest::FontTable:
        // A font entry whose name lacked its closing semicolon is still stored.
        if (!fontName_.trimmed().isEmpty())
            finishFontEntry();
        // fontNum_ is reset only when the whole table closes, not when an entry's own group inside
        // it closes.
        if (parent.dest != Dest::FontTable)
            fontNum_ = -1;
        break;
    case Dest::Pict:
        // A picture is finished only when its outermost Pict group closes; nested groups inside
        // \pict share its index.
        if (parent.dest != Dest::Pict && closing.pict >= 0)
            finishPicture(closing.pict);
        break;
    case Dest::FieldInst:
        // As with pictures, only the outermost instruction group parses the field.
        if (parent.dest != Dest::FieldInst && closing.field >= 0)
            finishFieldInst(closing.field);
        break;
    case Dest::Pn:
    case Dest::PnTxtA:
    case Dest::PnTxtB:
        // List properties are paragraph properties of the group around {\*\pn ...}.
        parent.pa.list = closing.pa.list;
        break;
    default:
        break;
    }
}

// Parses a HYPERLINK instruction into a target. For example, 'HYPERLINK "page" \l "top"' gives url
// page and anchor top, stored as "page#top". A field with any other instruction gets no link.
void Reader::finishFieldInst(int field)
{
    Field &f = fields_[field];
    QString inst = f.inst.trimmed();
    if (!inst.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive))
        return;
    // Nine is the length of "HYPERLINK".
    inst = inst.mid(9).trimmed();
    QString url, anchor;
    // HYPERLINK "target" [\l "anchor"] [\o "tip"] ...
    while (!inst.isEmpty()) {
        QString arg;
        bool isSwitch = false;
        // A switch takes its letter, then its value, quoted or not.
        if (inst.startsWith(u'\\')) {
            isSwitch = true;
            arg = inst.mid(1, 1);
            inst = inst.mid(2).trimmed();
        }
        QString value;
        // A quoted value runs to the next quote; without a closing quote it takes the rest.
        if (inst.startsWith(u'"')) {
            const qsizetype end = inst.indexOf(u'"', 1);
            value = end < 0 ? inst.mid(1) : inst.mid(1, end - 1);
            inst = end < 0 ? QString() : inst.mid(end + 1).trimmed();
        } else if (!inst.startsWith(u'\\')) {
            qsizetype end = inst.indexOf(u' ');
            if (end < 0)
                end = inst.size();
            value = inst.left(end);
            inst = inst.mid(end).trimmed();
        }
        // The first value that belongs to no switch is the target; of the switches, only \l is
        // kept.
        if (!isSwitch && url.isEmpty())
            url = value;
        else if (isSwitch && arg == QLatin1String("l"))
            anchor = value;
    }
    if (!anchor.isEmpty())
        url += u'#' + anchor;
    if (url.isEmpty())
        return;
    links_.push_back(url);
    f.link = int(links_.size()) - 1;
}

// Reads hex digit pairs up to end into the picture and passes over any other character. The
// half-byte state survives across calls, so a pair split by a line break still joins. Digits past
// MaxPictureBytes are consumed but only mark the picture too large.
void Reader::readHex(Picture &p, qsizetype end)
{
    for (; pos_ < end; ++pos_) {
        const int v = hexValue(src_[pos_]);
        if (v < 0)
            continue; // white space between hex digits
        if (!p.hexHalf) {
            p.hexHigh = static_cast<unsigned char>(v);
            p.hexHalf = true;
            continue;
        }
        p.hexHalf = false;
        if (p.data.size() >= MaxPictureBytes) {
            p.tooLarge = true;
            continue;
        }
        p.data.append(static_cast<char>((p.hexHigh << 4) | v));
    }
}

// Checks the picture's bytes, then adds it to the current paragraph. A PNG or JPEG that reads
// becomes an image run; anything else becomes an opaque object run.
void Reader::finishPicture(int index)
{
    Picture &p = pictures_[index];
    if (p.tooLarge) {
        warn(QStringLiteral("picture data above 16 MB dropped"));
        p.data.clear();
        return;
    }
    if (p.data.isEmpty())
        return;
    if (p.kind == Picture::Png || p.kind == Picture::Jpeg) {
        // Read through at a small size: that proves the data readable without holding the whole
        // picture (a JPEG decodes at an eighth; a photograph of 4000 by 2700 pixels is 44 MB whole).
        QBuffer buffer(&p.data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, p.kind == Picture::Png ? "PNG" : "JPEG");
        const QSize size = reader.size();
        // For example, 4000 by 2700 is read at 64 by 43. expandedTo keeps a very thin picture at
        // least one pixel on each side.
        if (size.width() > 64 || size.height() > 64)
            reader.setScaledSize(size.scaled(64, 64, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
        if (!size.isValid() || reader.read().isNull()) {
            // Not a readable image after all: keep it as it came.
            p.kind = Picture::Other;
        } else {
            // Without \picw or \pich, the picture's own pixel size is used.
            if (p.picw <= 0)
                p.picw = size.width();
            if (p.pich <= 0)
                p.pich = size.height();
        }
    } else {
        p.kind = Picture::Other;
    }
    // A run is added only when the picture's parent group is body text. Inside a list marker, for
    // instance, the picture is read but not placed.
    if (st().dest != Dest::Text && st().dest != Dest::Pict)
        return;
    if (st().ch.hidden)
        return;
    Run r;
    r.ch = st().ch;
    r.text = QString(QChar(QChar::ObjectReplacementCharacter));
    if (p.kind == Picture::Other)
        r.object = index;
    else
        r.image = index;
    cur_.runs.push_back(std::move(r));
}

// Finishes cur_ with the paragraph and character formats in force at the \par. A paragraph in a
// table goes to the open cell; any other first closes an open table, so the table item comes
// before it.
void Reader::endParagraph()
{
    Para p = std::move(cur_);
    cur_ = Para();
    p.pa = st().pa;
    p.mark = st().ch;
    p.pageBreakBefore = nextPageBreak_;
    nextPageBreak_ = false;
    if (p.pa.inTable) {
        cell_.paras.push_back(std::move(p));
        tableOpen_ = true;
        return;
    }
    closeTable();
    Item it;
    it.para = std::move(p);
    items_.push_back(std::move(it));
}

// With endsParagraph false, the cell is added without finishing cur_; closeRow uses that when cur_
// is empty.
void Reader::closeCell(bool endsParagraph)
{
    if (endsParagraph) {
        // \cell ends the cell's last paragraph, empty or not.
        const bool was = st().pa.inTable;
        st().pa.inTable = true;
        endParagraph();
        st().pa.inTable = was;
    }
    row_.cells.push_back(std::move(cell_));
    cell_ = Cell();
    tableOpen_ = true;
}

void Reader::closeRow()
{
    // A row ended without a final \cell keeps its last cell; cur_ is finished into it only when it
    // holds something.
    if (!cur_.empty() || !cell_.paras.empty())
        closeCell(!cur_.empty());
    if (row_.cells.empty())
        return;
    // The boundaries in force when the row closes are stored with it.
    row_.cellx = cellx_;
    rows_.push_back(std::move(row_));
    row_ = Row();
    tableOpen_ = true;
}

// Moves a half-read cell and row into rows_ and turns all rows into one table item. It runs before
// every paragraph outside a table and at the end of the text.
void Reader::closeTable()
{
    if (!tableOpen_)
        return;
    tableOpen_ = false;
    if (!cell_.paras.empty())
        row_.cells.push_back(std::move(cell_));
    cell_ = Cell();
    if (!row_.cells.empty()) {
        row_.cellx = cellx_;
        rows_.push_back(std::move(row_));
    }
    row_ = Row();
    if (rows_.empty())
        return;
    Item it;
    it.table = true;
    it.rows = std::move(rows_);
    rows_.clear();
    items_.push_back(std::move(it));
}

void Reader::controlWord(std::string_view word, bool hasParam, int param)
{
    const Cw cw = lookupWord(word);
    const bool atGroupStart = groupStart_;
    const bool star = starPending_;
    groupStart_ = false;
    starPending_ = false;
    State &S = st();

    if (S.dest == Dest::Skip)
        return; // nothing in a skipped destination matters except its braces and \bin

    // \bin is exempt because its bytes must always be stepped over rather than read as RTF.
    if (skip_ > 0 && cw != Cw::Bin) {
        --skip_;
        return;
    }

    // Inside a picture, every word but \bin is recorded into the header, up to about 4096 bytes,
    // so an opaque picture can be written back with its own words.
    if (S.dest == Dest::Pict) {
        Picture &p = pictures_[S.pict];
        switch (cw) {
        case Cw::PngBlip: p.kind = Picture::Png; break;
        case Cw::JpegBlip: p.kind = Picture::Jpeg; break;
        case Cw::PicW: p.picw = param; break;
        case Cw::PicH: p.pich = param; break;
        case Cw::PicWGoal: p.goalw = param; break;
        case Cw::PicHGoal: p.goalh = param; break;
        case Cw::PicScaleX: p.scalex = param; break;
        case Cw::PicScaleY: p.scaley = param; break;
        case Cw::Bin: break;
        default:
            if (atGroupStart && (star || cw == Cw::SkipDest || cw == Cw::Unknown)) {
                S.dest = Dest::Skip; // {\*\blipuid ...} and the like
                return;
            }
            break;
        }
        if (cw != Cw::Bin && p.header.size() < 4096) {
            p.header += '\\';
            p.header.append(word.data(), qsizetype(word.size()));
            if (hasParam)
                p.header += QByteArray::number(param);
        }
        if (cw != Cw::Bin)
            return;
    }

    // Destinations.
    switch (cw) {
    case Cw::FontTable:
        S.dest = Dest::FontTable;
        return;
    // Entering the colour table starts a fresh list, so a second table replaces the first.
    case Cw::ColorTable:
        S.dest = Dest::ColorTable;
        colors_.clear();
        red_ = green_ = blue_ = -1;
        return;
    case Cw::Pict:
        // Pictures are read only in body text or list markers; elsewhere the group is skipped.
        if (S.dest == Dest::Text || S.dest == Dest::Marker) {
            pictures_.emplace_back();
            pictures_.back().header = "\\pict";
            S.pict = int(pictures_.size()) - 1;
            S.dest = Dest::Pict;
        } else {
            S.dest = Dest::Skip;
        }
        return;
    case Cw::ShpPict:
        return; // read the picture inside
    // \field only opens a field slot; its \fldinst and \fldrslt subgroups inherit the index.
    case Cw::Field:
        fields_.emplace_back();
        S.field = int(fields_.size()) - 1;
        return;
    case Cw::FldInst:
        // The instruction is parsed when its group closes, so a \fldrslt that follows already
        // knows its link.
        S.dest = S.field >= 0 ? Dest::FieldInst : Dest::Skip;
        return;
    case Cw::FldRslt:
        // The result's text carries the link index when the instruction was a HYPERLINK.
        if (S.field >= 0 && fields_[S.field].link >= 0)
            S.ch.link = fields_[S.field].link;
        return;
    case Cw::PnText:
    case Cw::ListText:
        // A list marker anywhere but in body text is dropped.
        if (S.dest == Dest::Text)
            S.dest = Dest::Marker;
        else
            S.dest = Dest::Skip;
        return;
    case Cw::Pn:
        // \pn starts from default list properties; endGroup hands the result up to the paragraph's
        // group.
        S.dest = Dest::Pn;
        S.pa.list = ListProps();
        return;
    case Cw::PnTxtA:
        S.dest = Dest::PnTxtA;
        return;
    case Cw::PnTxtB:
        S.dest = Dest::PnTxtB;
        return;
    case Cw::SkipDest:
        S.dest = Dest::Skip;
        return;
    case Cw::Unknown:
        // An unknown word opens a skipped destination only right after {\*; otherwise it is
        // ignored and its group's text stays.
        if (atGroupStart && star)
            S.dest = Dest::Skip;
        return;
    default:
        break;
    }

    switch (cw) {
    // document
    case Cw::Ansi: ansiCpg_ = 1252; break;
    case Cw::Mac: ansiCpg_ = 10000; break;
    case Cw::Pc: ansiCpg_ = 437; break;
    case Cw::Pca: ansiCpg_ = 850; break;
    // \ansicpg0, a negative value, or no number all mean 1252.
    case Cw::AnsiCpg:
        ansiCpg_ = param > 0 ? param : 1252;
        break;
    case Cw::Deff: deff_ = param; break;
    case Cw::Uc: S.uc = qBound(0, param, 10); break;
    case Cw::U: {
        const int v = param < 0 ? param + 65536 : param;
        // The fallback skip starts even when the value is out of range and no character is added.
        skip_ = S.uc;
        if (v < 0 || v > 0xFFFF)
            break;
        if (QChar::isHighSurrogate(char16_t(v))) {
            highSurrogate_ = char16_t(v); // a character beyond the BMP comes as two \u words
            break;
        }
        // A low half with no pending high half goes to addChar, where cleanText turns it into
        // U+FFFD.
        if (QChar::isLowSurrogate(char16_t(v)) && highSurrogate_) {
            const QChar pair[2] = {QChar(highSurrogate_), QChar(char16_t(v))};
            highSurrogate_ = 0;
            addString(QString(pair, 2));
            break;
        }
        addChar(char16_t(v));
        break;
    }
    // \bin n takes the next n bytes raw: into the picture when inside one, otherwise stepped over.
    // A length past the end stops reading with a warning.
    case Cw::Bin: {
        const qint64 len = hasParam ? param : 0;
        if (len <= 0)
            break;
        if (len > n_ - pos_) {
            warn(QStringLiteral("\\bin length past the end of the text"));
            pos_ = n_;
            break;
        }
        if (S.dest == Dest::Pict) {
            Picture &p = pictures_[S.pict];
            // When len exceeds the room left, the bytes are stepped over and the picture is marked
            // too large.
            const qsizetype room = MaxPictureBytes - p.data.size();
            if (len > room)
                p.tooLarge = true;
            else
                p.data.append(src_ + pos_, qsizetype(len));
        }
        pos_ += qsizetype(len);
        skip_ = 0;
        break;
    }

    // font and colour tables
    case Cw::F:
        // In the font table, \f starts a new entry, storing the previous one first if it has a
        // name.
        if (S.dest == Dest::FontTable) {
            if (!fontName_.trimmed().isEmpty())
                finishFontEntry();
            fontName_.clear();
            fontNum_ = param;
            fontCharset_ = -1;
        } else {
            // Elsewhere \f selects the font, which also chooses the code page for the bytes that
            // follow.
            S.ch.font = param;
        }
        break;
    case Cw::FCharset:
        if (S.dest == Dest::FontTable)
            fontCharset_ = param;
        break;
    // The components are clamped to 0..255 when the entry's semicolon arrives.
    case Cw::Red: red_ = param; break;
    case Cw::Green: green_ = param; break;
    case Cw::Blue: blue_ = param; break;

    // character formatting
    case Cw::Plain: {
        const int link = S.ch.link;
        S.ch = CharProps();
        S.ch.link = link; // \plain inside a link result keeps the link
        break;
    }
    // A toggle: \b and \b1 set it, \b0 clears it; the same rule holds for the lines below.
    case Cw::B: S.ch.bold = !hasParam || param != 0; break;
    case Cw::I: S.ch.italic = !hasParam || param != 0; break;
    case Cw::Ul: S.ch.underline = !hasParam || param != 0; break;
    case Cw::UlNone: S.ch.underline = false; break;
    case Cw::Strike: S.ch.strike = !hasParam || param != 0; break;
    case Cw::V: S.ch.hidden = !hasParam || param != 0; break;
    case Cw::Fs:
        // Capped at 3276 half-points. \fs0 or a negative size clears it to the default; \fs with
        // no number leaves it unchanged.
        if (param > 0)
            S.ch.halfPoints = qMin(param, 3276);
        else if (hasParam)
            S.ch.halfPoints = 0;
        break;
    case Cw::Cf: S.ch.fg = param; break;
    case Cw::Highlight: S.ch.bg = param; break;
    case Cw::Super: S.ch.valign = 1; break;
    case Cw::Sub: S.ch.valign = 2; break;
    case Cw::NoSuperSub: S.ch.valign = 0; break;

    // paragraph formatting
    case Cw::Pard: S.pa = ParaProps(); break;
    case Cw::Ql: S.pa.align = 0; break;
    case Cw::Qc: S.pa.align = 1; break;
    case Cw::Qr: S.pa.align = 2; break;
    case Cw::Qj: S.pa.align = 3; break;
    // 31680 twips is 22 inches, the same bound as MaxExtent.
    case Cw::Li: S.pa.li = qBound(-31680, param, 31680); break;
    case Cw::Ri: S.pa.ri = qBound(-31680, param, 31680); break;
    case Cw::Fi: S.pa.fi = qBound(-31680, param, 31680); break;
    case Cw::Sb: S.pa.sb = qBound(0, param, 31680); break;
    case Cw::Sa: S.pa.sa = qBound(0, param, 31680); break;
    case Cw::InTbl: S.pa.inTable = true; break;
    // \itap0 leaves the table; \itap with no number only sets the level to 0.
    case Cw::Itap:
        S.pa.nest = qBound(0, param, 64);
        if (param > 0)
            S.pa.inTable = true;
        else if (hasParam)
            S.pa.inTable = false;
        break;

    // lists
    case Cw::PnLvlBlt: S.pa.list.kind = 1; break;
    case Cw::PnLvlBody: if (S.pa.list.kind != 1) S.pa.list.kind = 2; break;
    case Cw::PnLvlCont: S.pa.list.kind = 3; break;
    case Cw::PnDec: S.pa.list.style = 0; break;
    case Cw::PnUcLtr: S.pa.list.style = 1; break;
    case Cw::PnLcLtr: S.pa.list.style = 2; break;
    case Cw::PnUcRm: S.pa.list.style = 3; break;
    case Cw::PnLcRm: S.pa.list.style = 4; break;
    case Cw::PnStart: S.pa.list.start = param; break;

    // breaks and special characters
    case Cw::Par:
    // \sect ends the paragraph like \par. Both act only in body text, so a \par in a marker or a
    // field instruction is ignored.
    case Cw::Sect:
        if (S.dest == Dest::Text)
            endParagraph();
        break;
    // The page break attaches to the next paragraph, not to the one \page ends.
    case Cw::Page:
        if (S.dest == Dest::Text) {
            endParagraph();
            nextPageBreak_ = true;
        }
        break;
    // U+2028, a line break inside the paragraph.
    case Cw::Line: addChar(QChar::LineSeparator); break;
    case Cw::Tab: addChar(u'\t'); break;
    case Cw::Cell:
        if (S.dest == Dest::Text)
            closeCell();
        break;
    case Cw::Row:
        if (S.dest == Dest::Text)
            closeRow();
        break;
    // Nested tables are flattened: a nested cell becomes a tab and a nested row a line break.
    case Cw::NestCell: addChar(u'\t'); break;
    case Cw::NestRow: addChar(QChar::LineSeparator); break;
    // \trowd starts a row definition, so the boundaries collected after it belong to the next row
    // that closes.
    case Cw::TRowD:
        if (S.dest == Dest::Text)
            cellx_.clear();
        break;
    case Cw::CellX:
        if (S.dest == Dest::Text && cellx_.size() < 64)
            cellx_.push_back(param);
        break;
    case Cw::EmDash: addChar(0x2014); break;
    case Cw::EnDash: addChar(0x2013); break;
    case Cw::Bullet: addChar(0x2022); break;
    case Cw::LQuote: addChar(0x2018); break;
    case Cw::RQuote: addChar(0x2019); break;
    case Cw::LDblQuote: addChar(0x201C); break;
    case Cw::RDblQuote: addChar(0x201D); break;
    case Cw::EmSpace: addChar(0x2003); break;
    case Cw::EnSpace: addChar(0x2002); break;
    case Cw::QmSpace: addChar(0x2005); break;
    case Cw::Zwj: addChar(0x200D); break;
    case Cw::Zwnj: addChar(0x200C); break;
    case Cw::LtrMark: addChar(0x200E); break;
    case Cw::RtlMark: addChar(0x200F); break;
    default:
        break;
    }
}

// One pass over the bytes. Text outside the outermost group, and everything after its closing
// brace, is ignored.
void Reader::run()
{
    stack_.reserve(MaxGroupDepth + 2);
    stack_.push_back(State()); // outside the document group
    // The text begins with "{\rtf" (checked by the caller), possibly after a byte-order mark.
    if (n_ >= 3 && src_[0] == '\xEF' && src_[1] == '\xBB' && src_[2] == '\xBF')
        pos_ = 3;
    // Whether any opening brace was seen, for the warning at the end.
    bool opened = false;
    while (pos_ < n_) {
        const char c = src_[pos_];
        if (c == '{') {
            ++pos_;
            beginGroup();
            opened = true;
            continue;
        }
        if (c == '}') {
            ++pos_;
            // A stray closing brace is warned about and passed over.
            if (stack_.size() <= 1 && overflow_ == 0) {
                warn(QStringLiteral("unbalanced braces: a closing brace without an opening one"));
                continue;
            }
            endGroup();
            if (stack_.size() <= 1 && overflow_ == 0)
                break; // the document group is closed: what follows is not part of it
            continue;
        }
        if (stack_.size() <= 1 && overflow_ == 0) {
            ++pos_; // text outside any group
            continue;
        }
        if (c == '\\') {
            ++pos_;
            if (pos_ >= n_)
                break;
            const char d = src_[pos_];
            if (isLetter(d)) {
                const qsizetype start = pos_;
                while (pos_ < n_ && isLetter(src_[pos_]))
                    ++pos_;
                // The length is taken before the parameter, so the view handed to controlWord
                // holds only the letters.
                qsizetype len = pos_ - start;
                bool hasParam = false;
                bool neg = false;
                qint64 value = 0;
                // A minus counts only when a digit follows: \li-360 is -360, while \li- is \li
                // with no number.
                if (pos_ < n_ && src_[pos_] == '-' && pos_ + 1 < n_ && isDigit(src_[pos_ + 1])) {
                    neg = true;
                    ++pos_;
                }
                while (pos_ < n_ && isDigit(src_[pos_])) {
                    hasParam = true;
                    // Further digits are still consumed but ignored, so a very long number cannot
                    // overflow before the clamp below.
                    if (value < 100000000000LL)
                        value = value * 10 + (src_[pos_] - '0');
                    ++pos_;
                }
                // One space after a control word is its delimiter, not text.
                if (pos_ < n_ && src_[pos_] == ' ')
                    ++pos_;
                if (len > 32)
                    len = 0; // not a control word any reader knows
                value = qBound<qint64>(-2147483647LL, neg ? -value : value, 2147483647LL);
                flush();
                controlWord(std::string_view(src_ + start, size_t(len)), hasParam, int(value));
                continue;
            }
            ++pos_;
            // \'hh is one code-page byte. It is collected without flushing, so a double-byte
            // character written as two escapes decodes as one.
            if (d == '\'') {
                const int hi = pos_ < n_ ? hexValue(src_[pos_]) : -1;
                const int lo = pos_ + 1 < n_ ? hexValue(src_[pos_ + 1]) : -1;
                groupStart_ = starPending_ = false;
                if (hi < 0 || lo < 0) {
                    pos_ += hi >= 0 ? 1 : 0; // a cut \'x: the lone digit is no text
                    continue;
                }
                pos_ += 2;
                if (skip_ > 0) {
                    --skip_;
                    continue;
                }
                if (st().dest == Dest::Pict || st().dest == Dest::Skip)
                    continue;
                pending_.append(char((hi << 4) | lo));
                continue;
            }
            // \* leaves groupStart_ set, so the word after it still counts as at the group start.
            if (d == '*') {
                starPending_ = groupStart_;
                continue;
            }
            // Any other control symbol flushes text and ends the group-start state.
            flush();
            groupStart_ = starPending_ = false;
            if (skip_ > 0) {
                --skip_;
                continue;
            }
            switch (d) {
            case '\\':
            case '{':
            case '}':
                // An escaped brace or backslash is text, except inside a picture.
                if (st().dest != Dest::Pict)
                    addChar(char16_t(d));
                break;
            case '~': addChar(0x00A0); break;
            case '-': addChar(0x00AD); break;
            case '_': addChar(0x2011); break;
            // A backslash before a line end is a paragraph break.
            case '\r':
            case '\n':
                if (st().dest == Dest::Text)
                    endParagraph();
                break;
            case '\t': addChar(u'\t'); break;
            default:
                break;
            }
            continue;
        }
        // Bare line ends only format the RTF source and are dropped.
        if (c == '\r' || c == '\n') {
            ++pos_;
            continue;
        }
        // Text: take the whole run up to the next special character at once.
        groupStart_ = starPending_ = false;
        // The run stops at the next brace, backslash or line end.
        qsizetype end = pos_;
        while (end < n_) {
            const char e = src_[end];
            if (e == '{' || e == '}' || e == '\\' || e == '\r' || e == '\n')
                break;
            ++end;
        }
        State &S = st();
        if (S.dest == Dest::Skip) {
            pos_ = end;
            continue;
        }
        if (S.dest == Dest::Pict) {
            readHex(pictures_[S.pict], end);
            continue;
        }
        while (skip_ > 0 && pos_ < end) {
            --skip_;
            ++pos_;
        }
        // With raw UTF-8, ASCII stretches go to pending_ as code-page bytes. Each stretch of high
        // bytes is decoded as UTF-8 at once, after flushing the ASCII before it to keep the order.
        if (rawUtf8_) {
            qsizetype i = pos_;
            while (i < end) {
                qsizetype j = i;
                while (j < end && static_cast<unsigned char>(src_[j]) < 0x80)
                    ++j;
                pending_.append(src_ + i, j - i);
                if (j >= end)
                    break;
                qsizetype k = j;
                while (k < end && static_cast<unsigned char>(src_[k]) >= 0x80)
                    ++k;
                flush();
                addString(QString::fromUtf8(src_ + j, k - j));
                i = k;
            }
        } else {
            // Otherwise all bytes wait in pending_ until the next flush.
            pending_.append(src_ + pos_, end - pos_);
        }
        pos_ = end;
    }
    // The last bytes are decoded in the state they were read in, before any group is closed.
    flush();
    if (!opened)
        warn(QStringLiteral("no RTF group in the text"));
    // Counts both stacked and overflowed groups still open.
    const size_t open = stack_.size() - 1 + size_t(overflow_);
    if (open > 0)
        warn(QStringLiteral("unbalanced braces: the text ends inside %1 group(s)").arg(open));
    // Close what the text left open, as far as it went. The last paragraph keeps the formats in
    // force where the text ended (in a table it belongs to the open cell).
    const ParaProps lastPa = st().pa;
    const CharProps lastCh = st().ch;
    // endGroup finishes any picture, field or font entry the text left open.
    while (stack_.size() > 1 || overflow_ > 0)
        endGroup();
    if (!cur_.empty()) {
        stack_.back().pa = lastPa;
        stack_.back().ch = lastCh;
        endParagraph();
    }
    // A table left open at the end keeps its last row.
    if (!cell_.paras.empty() || !row_.cells.empty())
        closeRow();
    closeTable();
}

// ---------------------------------------------------------------------------------------------
// Building the document

constexpr double MaxExtent = 31680 / 15.0; // 22 inches in pixels at 96 dpi

// Second pass: writes the items into the document through one cursor, turning CharProps and
// ParaProps into Qt formats. It holds references to the Reader's tables, so it must not outlive
// the Reader.
class Builder
{
public:
    Builder(QTextDocument &doc, const std::map<int, FontEntry> &fonts, const std::vector<QColor> &colors,
            const std::vector<Picture> &pictures, const std::vector<QString> &links, int deff)
        : doc_(doc), cursor_(&doc), fonts_(fonts), colors_(colors), pictures_(pictures), links_(links),
          deff_(deff)
    {
    }

    // The first paragraph fills the document's initial empty block; later ones insert a new block.
    // After a table the cursor sits in the block that follows it, which the next paragraph fills.
    void items(const std::vector<Item> &items)
    {
        bool inEmptyBlock = true;
        // The list the previous paragraph joined; a table or a paragraph that is no list ends it.
        QTextList *list = nullptr;
        ListProps listProps;
        for (const Item &it : items) {
            if (it.table) {
                table(it.rows, inEmptyBlock);
                list = nullptr;
                inEmptyBlock = true;
                continue;
            }
            para(it.para, inEmptyBlock, list, listProps);
            inEmptyBlock = false;
        }
    }

private:
    QTextDocument &doc_;
    QTextCursor cursor_;
    const std::map<int, FontEntry> &fonts_;
    const std::vector<QColor> &colors_;
    const std::vector<Picture> &pictures_;
    const std::vector<QString> &links_;
    int deff_;
    // Numbers this build's picture resources, giving names such as rtfpict:1.png and
    // rtfpict:2.jpg.
    int imageCount_ = 0;

    // An index out of range and an auto entry both give an invalid colour, which charFormat leaves
    // unapplied.
    QColor color(int index) const
    {
        if (index < 0 || size_t(index) >= colors_.size())
            return QColor();
        return colors_[size_t(index)];
    }

    QTextCharFormat charFormat(const CharProps &ch) const
    {
        QTextCharFormat f;
        // The charset mattered only while reading; here only the name is used, and an entry
        // without one leaves the family unset.
        const auto it = fonts_.find(ch.font >= 0 ? ch.font : deff_);
        if (it != fonts_.end() && !it->second.name.isEmpty()) {
            f.setFontFamilies(QStringList{it->second.name});
            // The single family as well: the document tells formats apart by a hash that sees a
            // list only by its type, and thousands of fonts would make every run a linear search.
            f.setProperty(QTextFormat::FontFamily, it->second.name);
        }
        if (ch.halfPoints > 0)
            f.setFontPointSize(ch.halfPoints / 2.0);
        if (ch.bold)
            f.setFontWeight(QFont::Bold);
        if (ch.italic)
            f.setFontItalic(true);
        if (ch.underline)
            f.setFontUnderline(true);
        if (ch.strike)
            f.setFontStrikeOut(true);
        const QColor fg = color(ch.fg);
        if (fg.isValid())
            f.setForeground(fg);
        const QColor bg = color(ch.bg);
        if (bg.isValid())
            f.setBackground(bg);
        if (ch.valign == 1)
            f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        else if (ch.valign == 2)
            f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
        if (ch.link >= 0 && size_t(ch.link) < links_.size()) {
            f.setAnchor(true);
            f.setAnchorHref(links_[size_t(ch.link)]);
        }
        return f;
    }

    // Twips become pixels at 15 to one (1440 twips and 96 pixels an inch): \li720 is a 48-pixel
    // margin.
    static QTextBlockFormat blockFormat(const Para &p)
    {
        QTextBlockFormat b;
        static const Qt::Alignment aligns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight,
                                               Qt::AlignJustify};
        // Masking with 3 keeps the index inside the table.
        b.setAlignment(aligns[p.pa.align & 3]);
        if (p.pa.li)
            b.setLeftMargin(p.pa.li / 15.0);
        if (p.pa.ri)
            b.setRightMargin(p.pa.ri / 15.0);
        if (p.pa.fi)
            b.setTextIndent(p.pa.fi / 15.0);
        if (p.pa.sb)
            b.setTopMargin(p.pa.sb / 15.0);
        if (p.pa.sa)
            b.setBottomMargin(p.pa.sa / 15.0);
        if (p.pageBreakBefore)
            b.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        return b;
    }

    // A list as the document can show it, or none when its marker must stay text.
    static bool qtList(const ListProps &l)
    {
        // A bullet list, or a numbered list starting at 1. Any other start, and any continuation,
        // is shown through its written marker text.
        return l.kind == 1 || (l.kind == 2 && l.start == 1);
    }

    // When the paragraph is shown as a Qt list, the list draws its marker and the written marker
    // text is left out; otherwise the marker text comes first.
    void runs(const Para &p, bool asList)
    {
        if (p.hasMarker && !asList && !p.marker.isEmpty())
            cursor_.insertText(p.marker, charFormat(p.markerCh));
        for (const Run &r : p.runs) {
            if (r.image >= 0) {
                const Picture &pic = pictures_[size_t(r.image)];
                const QString name = QStringLiteral("%1:%2.%3")
                                         .arg(QLatin1String(ImageScheme))
                                         .arg(++imageCount_)
                                         .arg(pic.kind == Picture::Png ? QLatin1String("png")
                                                                       : QLatin1String("jpg"));
                // The resource holds the PNG or JPEG bytes as read; the document decodes them when
                // it lays them out.
                doc_.addResource(QTextDocument::ImageResource, QUrl(name), pic.data);
                QTextImageFormat img;
                img.merge(charFormat(r.ch));
                img.setName(name);
                // Goal sizes are in twips and picw/pich in pixels; the scale is a percentage
                // clamped to 1..1000. For example, \picwgoal2880 at \picscalex50 gives 96 pixels.
                const double w = (pic.goalw > 0 ? pic.goalw / 15.0 : pic.picw) * qBound(1, pic.scalex, 1000) / 100.0;
                const double h = (pic.goalh > 0 ? pic.goalh / 15.0 : pic.pich) * qBound(1, pic.scaley, 1000) / 100.0;
                // At most 22 inches a side: enough for any page, and no absurd layout. Both sides
                // shrink together, so that a large photograph keeps its shape.
                const double fit = std::min({1.0, w > 0 ? MaxExtent / w : 1.0, h > 0 ? MaxExtent / h : 1.0});
                img.setWidth(qBound(1.0, w * fit, MaxExtent));
                img.setHeight(qBound(1.0, h * fit, MaxExtent));
                cursor_.insertImage(img);
            } else if (r.object >= 0) {
                const Picture &pic = pictures_[size_t(r.object)];
                QTextCharFormat f = charFormat(r.ch);
                f.setObjectType(OpaqueObjectType);
                // The opaque group is rebuilt from the recorded header, then a line break, then
                // the data as hex.
                QByteArray raw = "{" + pic.header + "\n";
                raw += pic.data.toHex();
                raw += "}";
                // As text, which the document's format hash tells apart (a byte array it does not).
                f.setProperty(OpaqueRtfProperty, QString::fromLatin1(raw));
                cursor_.insertText(QString(QChar(QChar::ObjectReplacementCharacter)), f);
            } else {
                cursor_.insertText(r.text, charFormat(r.ch));
            }
        }
    }

    // Sets up the paragraph's block, filling the current empty block or inserting a new one, and
    // its list, then writes its runs.
    void para(const Para &p, bool inEmptyBlock, QTextList *&list, ListProps &listProps)
    {
        const bool asList = qtList(p.pa.list);
        QTextBlockFormat bf = blockFormat(p);
        if (asList && p.pa.li < 0)
            bf.clearProperty(QTextFormat::BlockLeftMargin); // the list's own step places it
        const QTextCharFormat mark = charFormat(p.mark);
        if (inEmptyBlock) {
            cursor_.setBlockFormat(bf);
            cursor_.setBlockCharFormat(mark);
        } else {
            cursor_.insertBlock(bf, mark);
        }
        if (asList) {
            // Consecutive list paragraphs with equal ListProps share one QTextList; any change
            // starts a new list.
            if (list && listProps == p.pa.list) {
                list->add(cursor_.block());
            } else {
                QTextListFormat lf;
                static const QTextListFormat::Style numbered[] = {
                    QTextListFormat::ListDecimal, QTextListFormat::ListUpperAlpha,
                    QTextListFormat::ListLowerAlpha, QTextListFormat::ListUpperRoman,
                    QTextListFormat::ListLowerRoman};
                lf.setStyle(p.pa.list.kind == 1 ? QTextListFormat::ListDisc
                                                : numbered[qBound(0, int(p.pa.list.style), 4)]);
                // The paragraph's own indent places the item; without one the list adds one
                // step (and a negative indent would put the marker out of sight).
                lf.setIndent(p.pa.li > 0 ? 0 : 1);
                list = cursor_.createList(lf);
                listProps = p.pa.list;
            }
        } else {
            list = nullptr;
        }
        runs(p, asList);
    }

    void table(const std::vector<Row> &rows, bool inEmptyBlock)
    {
        // The column count is that of the widest row, at most 64; cells beyond it are dropped.
        size_t cols = 0;
        for (const Row &r : rows)
            cols = std::max(cols, r.cells.size());
        cols = std::min<size_t>(cols, 64);
        if (cols == 0)
            return;
        Q_UNUSED(inEmptyBlock); // the table goes after the current block's text either way
        QTextTableFormat tf;
        tf.setCellPadding(2);
        tf.setCellSpacing(0);
        tf.setBorder(1);
        tf.setBorderCollapse(true);
        // Column widths from the first row's cell boundaries.
        const std::vector<int> &cx = rows.front().cellx;
        // Fixed widths are set only when the first row gives one boundary per column and each
        // boundary increases. For example, \cellx1440\cellx4320 gives columns of 96 and 192
        // pixels.
        if (cx.size() == cols) {
            QList<QTextLength> widths;
            int prev = 0;
            bool ok = true;
            for (int x : cx) {
                if (x <= prev) {
                    ok = false;
                    break;
                }
                widths << QTextLength(QTextLength::FixedLength, qMin((x - prev) / 15.0, MaxExtent));
                prev = x;
            }
            if (ok)
                tf.setColumnWidthConstraints(widths);
        }
        QTextTable *t = cursor_.insertTable(int(rows.size()), int(cols), tf);
        for (size_t r = 0; r < rows.size(); ++r) {
            for (size_t c = 0; c < rows[r].cells.size() && c < cols; ++c) {
                // Each cell gets a fresh cursor and its own list state; its first paragraph fills
                // the cell's empty block.
                cursor_ = t->cellAt(int(r), int(c)).firstCursorPosition();
                bool first = true;
                QTextList *list = nullptr;
                ListProps lp;
                for (const Para &p : rows[r].cells[c].paras) {
                    para(p, first, list, lp);
                    first = false;
                }
            }
        }
        // Leaves the cursor in the block after the table, where items() continues.
        cursor_ = t->lastCursorPosition();
        cursor_.movePosition(QTextCursor::NextBlock);
    }
};

void Reader::build(QTextDocument &doc)
{
    // Loading is no edit the user could undo; and as one edit block the document is laid out once,
    // not after every run (which costs quadratic time in a long paragraph).
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    // Earlier content goes before the build writes into the empty document.
    doc.clear();
    QTextCursor editing(&doc);
    editing.beginEditBlock();
    Builder b(doc, fonts_, colors_, pictures_, links_, deff_);
    b.items(items_);
    editing.endEditBlock();
    // Undo is restored to its previous setting, with no load step on the undo stack.
    doc.setUndoRedoEnabled(undo);
}

} // namespace

// Reads first, then builds. An exception from either pass leaves the document empty and, when a
// report is given, marks it damaged with the reason.
void ReadRtfBytes(QTextDocument &doc, const QByteArray &rtf, bool rawUtf8, ReadReport *report)
{
    try {
        Reader reader(rtf, rawUtf8, report);
        reader.run();
        reader.build(doc);
    } catch (const std::exception &e) {
        // Out of memory on a hostile text: the caller gets an empty document and the reason.
        doc.clear();
        if (report) {
            report->damaged = true;
            report->warnings << QStringLiteral("text could not be read: %1").arg(QString::fromLocal8Bit(e.what()));
        }
    }
}

} // namespace richtext
