/*
 * Turns a QTextDocument into RTF bytes. Writer::write flattens the root frame into top-level
 * paragraphs and whole tables, then runs writeBody twice over that list. The first pass only fills
 * the font and colour tables in order of first use, and its output is thrown away. The second pass
 * runs after the header and tables are written, and the same lookups return the same indices.
 * Paragraphs go through writePara, writeListMarker and writeRuns, then writeFragment, then
 * emitFormat, escape or writeImage. emitFormat compares each run with cur_, the format already in
 * force, and writes only the control words that differ.
 */
#include "RtfWriter.h"

#include <QBuffer>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <vector>

namespace richtext {
namespace {

// Unicode characters that windows-1252 holds above 127, as their byte.
const QHash<char16_t, uchar> &ansiTable()
{
    // Built once, on first use, by decoding the bytes 0x80 to 0xFF; if there is no windows-1252
    // decoder, the bytes are read as Latin-1 instead.
    static const QHash<char16_t, uchar> table = [] {
        QHash<char16_t, uchar> t;
        QByteArray bytes;
        for (int b = 0x80; b <= 0xFF; ++b)
            bytes.append(char(b));
        QStringDecoder dec("windows-1252", QStringConverter::Flag::Stateless);
        const QString s = dec.isValid() ? dec(bytes) : QString::fromLatin1(bytes);
        if (s.size() == bytes.size()) {
            for (int i = 0; i < s.size(); ++i) {
                const char16_t u = s.at(i).unicode();
                // Skips bytes with no character (0xFFFD), anything below 0xA0, and the no-break
                // space and soft hyphen, because escape writes those two as \~ and \-.
                if (u >= 0xA0 && u != 0xFFFD && u != 0xAD && u != 0xA0)
                    t.insert(u, uchar(0x80 + i));
            }
        }
        return t;
    }();
    return table;
}

// The character format as the output currently stands. font and halfPoints start at -1 so the
// first run always writes \f and \fs; fg and bg 0 mean the colour table's empty "auto" entry.
struct Fmt {
    int font = -1;
    int halfPoints = -1;
    bool bold = false, italic = false, underline = false, strike = false;
    int fg = 0, bg = 0;
    int valign = 0;
};

// Either a top-level paragraph (table is null) or a whole table (block is invalid).
struct Element {
    QTextBlock block;
    QTextTable *table = nullptr;
};

class Writer
{
public:
    // A default font given in pixels has no point size, so 12 points is used for runs that set
    // none.
    explicit Writer(const QTextDocument &doc) : doc_(doc)
    {
        defaultFamily_ = doc.defaultFont().family();
        defaultPoints_ = doc.defaultFont().pointSizeF();
        if (defaultPoints_ <= 0)
            defaultPoints_ = 12;
    }

    QByteArray write()
    {
        std::vector<Element> body;
        collect(doc_.rootFrame(), body);
        // Pass one finds the fonts and colours in the order of their first use; pass two writes.
        out_.clear();
        writeBody(body);
        out_.clear();
        cur_ = Fmt();
        // The header declares code page 1252, which matches the bytes ansiTable lets escape write
        // as \'xx; \deff0 makes the first registered font the default.
        QByteArray text = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat{\\fonttbl";
        for (int i = 0; i < fonts_.size(); ++i) {
            text += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset"
                    + QByteArray::number(fontCharsets_[i]) + ' ' + escape(fonts_[i]) + ";}";
        }
        // The leading ";" is an empty entry 0, which is why colorIndex returns 1-based indices.
        text += "}\n{\\colortbl ;";
        for (const QColor &c : colors_)
            text += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green())
                    + "\\blue" + QByteArray::number(c.blue()) + ';';
        text += "}\n\\viewkind4\\uc1\n";
        writeBody(body);
        text += out_;
        text += "}\n";
        return text;
    }

private:
    const QTextDocument &doc_;
    QString defaultFamily_;
    qreal defaultPoints_;
    QStringList fonts_;
    QList<int> fontCharsets_;
    QList<QColor> colors_;
    QHash<QString, int> fontIndexes_;
    QHash<QRgb, int> colorIndexes_;
    QByteArray out_;
    Fmt cur_;

    // The key joins charset and family, so Symbol registered with charset 2 for bullets stays a
    // separate entry from a run's own "Symbol" font, whose key is "0/Symbol".
    int fontIndex(const QString &family, int charset = 0)
    {
        const QString key = QString::number(charset) + u'/' + family;
        const auto it = fontIndexes_.constFind(key);
        if (it != fontIndexes_.constEnd())
            return it.value();
        fonts_ << family;
        fontCharsets_ << charset;
        fontIndexes_.insert(key, int(fonts_.size()) - 1);
        return int(fonts_.size()) - 1;
    }

    // Alpha is dropped and NoBrush gives 0 (auto). The index is the list position plus one because
    // of the empty first entry: the first colour seen, say red, becomes 1 and is written as \cf1.
    int colorIndex(const QBrush &brush)
    {
        if (brush.style() == Qt::NoBrush)
            return 0;
        const QRgb rgb = brush.color().rgb() & 0xFFFFFF;
        const auto it = colorIndexes_.constFind(rgb);
        if (it != colorIndexes_.constEnd())
            return it.value();
        colors_ << QColor(rgb);
        colorIndexes_.insert(rgb, int(colors_.size()));
        return int(colors_.size());
    }

    // Tables are kept whole so writeTable can lay out their rows; any other child frame is
    // flattened into its paragraphs in document order.
    static void collect(QTextFrame *frame, std::vector<Element> &body)
    {
        for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
            if (QTextFrame *child = it.currentFrame()) {
                if (QTextTable *t = qobject_cast<QTextTable *>(child))
                    body.push_back(Element{QTextBlock(), t});
                else
                    collect(child, body);
            } else if (it.currentBlock().isValid()) {
                body.push_back(Element{it.currentBlock(), nullptr});
            }
        }
    }

    // A family name as the font table can hold it: no ";" (it ends the entry), no control
    // characters, no blanks around it.
    static QString cleanFamily(QString name)
    {
        // Removing ";" first keeps a name from closing its \fonttbl entry early; the loop then
        // drops control and separator characters in place.
        name.remove(u';');
        qsizetype out = 0;
        for (qsizetype i = 0; i < name.size(); ++i) {
            const char16_t u = name.at(i).unicode();
            if (u < 0x20 || u == 0x7F || u == QChar::ObjectReplacementCharacter || u == QChar::LineSeparator
                || u == QChar::ParagraphSeparator)
                continue;
            name[out++] = name.at(i);
        }
        name.truncate(out);
        return name.trimmed();
    }

    // Converts a length to twips at 15 per unit, which is 1440 per inch at 96 units per inch: 10
    // becomes 150.
    static QByteArray number(qreal px)
    {
        return QByteArray::number(qRound(px * 15));
    }

    QByteArray escape(const QString &s) const
    {
        QByteArray o;
        const auto &ansi = ansiTable();
        for (qsizetype i = 0; i < s.size(); ++i) {
            const char16_t u = s.at(i).unicode();
            if (u == '\\' || u == '{' || u == '}') {
                o += '\\';
                o += char(u);
            } else if (u == '\t') {
                o += "\\tab ";
            } else if (u == QChar::LineSeparator || u == '\n' || u == '\r' || u == QChar::ParagraphSeparator) {
                o += "\\line ";
            } else if (u == 0xA0) {
                o += "\\~";
            } else if (u == 0xAD) {
                o += "\\-";
            } else if (u == 0x2011) {
                o += "\\_";
            } else if (u >= 0x20 && u < 0x7F) {
                o += char(u);
            } else if (u < 0x20 || u == 0x7F || u == QChar::ObjectReplacementCharacter) {
                // control characters and stray object markers carry no text
            } else if (const auto it = ansi.constFind(u); it != ansi.constEnd()) {
                o += "\\'" + QByteArray::number(it.value(), 16).rightJustified(2, '0');
            } else if (QChar::isHighSurrogate(u) && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
                o += "\\u" + QByteArray::number(int(short(u))) + "?\\u"
                     + QByteArray::number(int(short(s.at(i + 1).unicode()))) + '?';
                ++i;
            } else if (QChar::isSurrogate(u)) {
                // 0xFFFD is 65533, which is -3 as a signed 16-bit value.
                o += "\\u-3?"; // half a pair: the replacement character
            } else {
                o += "\\u" + QByteArray::number(int(short(u))) + '?';
            }
        }
        return o;
    }

    // Works out the run's full format, emits only the differences from cur_, then makes it
    // current. The family comes from fontFamilies, then the FontFamily property, then the document
    // default, each cleaned. The size is in half points, bounded to 1 through 3276: 10.5 pt gives
    // 21. Weights from DemiBold up count as bold.
    void emitFormat(const QTextCharFormat &f)
    {
        Fmt n;
        QString family = f.fontFamilies().toStringList().value(0);
        if (family.isEmpty())
            family = f.property(QTextFormat::FontFamily).toString();
        family = cleanFamily(family);
        if (family.isEmpty())
            family = cleanFamily(defaultFamily_);
        n.font = fontIndex(family);
        const qreal pts = f.fontPointSize() > 0 ? f.fontPointSize() : defaultPoints_;
        n.halfPoints = qBound(1, qRound(pts * 2), 3276);
        n.bold = f.fontWeight() >= QFont::DemiBold;
        n.italic = f.fontItalic();
        n.underline = f.fontUnderline();
        n.strike = f.fontStrikeOut();
        n.fg = colorIndex(f.foreground());
        n.bg = colorIndex(f.background());
        n.valign = f.verticalAlignment() == QTextCharFormat::AlignSuperScript ? 1
                   : f.verticalAlignment() == QTextCharFormat::AlignSubScript ? 2
                                                                              : 0;
        bool any = false;
        auto word = [&](const QByteArray &w) {
            out_ += w;
            any = true;
        };
        if (n.font != cur_.font)
            word("\\f" + QByteArray::number(n.font));
        if (n.halfPoints != cur_.halfPoints)
            word("\\fs" + QByteArray::number(n.halfPoints));
        if (n.bold != cur_.bold)
            word(n.bold ? "\\b" : "\\b0");
        if (n.italic != cur_.italic)
            word(n.italic ? "\\i" : "\\i0");
        if (n.underline != cur_.underline)
            word(n.underline ? "\\ul" : "\\ulnone");
        if (n.strike != cur_.strike)
            word(n.strike ? "\\strike" : "\\strike0");
        if (n.fg != cur_.fg)
            word("\\cf" + QByteArray::number(n.fg));
        if (n.bg != cur_.bg)
            word("\\highlight" + QByteArray::number(n.bg));
        if (n.valign != cur_.valign)
            word(n.valign == 1 ? "\\super" : n.valign == 2 ? "\\sub" : "\\nosupersub");
        // A single space ends the last control word so that the text after it is not read as part
        // of the word; nothing is added when no word was written.
        if (any)
            out_ += ' ';
        // cur_ is updated even when nothing was written, so the next comparison starts from this
        // run.
        cur_ = n;
    }

    // Stored bytes in PNG or JPEG form are copied unchanged, and the picture's size is read from
    // its header. Any other bytes, QImage or QPixmap are decoded and re-encoded as PNG. When
    // nothing decodes, the picture is left out without a trace.
    void writeImage(const QTextImageFormat &img)
    {
        // A picture kept decoded for the screen has its stored form beside it: that is written.
        QVariant res = doc_.resource(QTextDocument::ImageResource, StoredPictureUrl(img.name()));
        // Falls back to the resource registered under the image's own name.
        if (!res.isValid())
            res = doc_.resource(QTextDocument::ImageResource, QUrl(img.name()));
        QByteArray data;
        QImage image;
        QSize pixels;
        bool png = false, jpeg = false;
        if (res.userType() == QMetaType::QByteArray) {
            data = res.toByteArray();
            png = data.startsWith("\x89PNG");
            jpeg = data.startsWith("\xFF\xD8");
            if (png || jpeg) {
                // Written as it is: its header gives the size, no need to decode it.
                QBuffer buf(&data);
                buf.open(QIODevice::ReadOnly);
                pixels = QImageReader(&buf).size();
            }
            // Decodes fully only when the header gave no size.
            if (!pixels.isValid())
                image.loadFromData(data);
        } else if (res.userType() == QMetaType::QImage) {
            image = res.value<QImage>();
        } else if (res.userType() == QMetaType::QPixmap) {
            image = res.value<QPixmap>().toImage();
        }
        if (!pixels.isValid()) {
            if (image.isNull())
                return; // nothing that could be shown again
            pixels = image.size();
        }
        if (!png && !jpeg) {
            data.clear();
            QBuffer buf(&data);
            buf.open(QIODevice::WriteOnly);
            image.save(&buf, "PNG");
        }
        // \picw and \pich are pixels; the goal sizes come from the format's width and height when
        // set, else the pixel size, and are converted to twips.
        const qreal w = img.width() > 0 ? img.width() : pixels.width();
        const qreal h = img.height() > 0 ? img.height() : pixels.height();
        out_ += QByteArray("{\\pict") + (jpeg ? "\\jpegblip" : "\\pngblip") + "\\picw"
                + QByteArray::number(pixels.width()) + "\\pich" + QByteArray::number(pixels.height())
                + "\\picwgoal" + number(w) + "\\pichgoal" + number(h) + '\n';
        // Grown once: a photograph's hex is tens of megabytes.
        const QByteArray hex = data.toHex();
        // The room reserved is the hex plus one newline per 128 characters (64 bytes) plus two.
        out_.reserve(out_.size() + hex.size() + hex.size() / 128 + 2);
        for (qsizetype i = 0; i < hex.size(); i += 128) {
            out_.append(hex.constData() + i, std::min<qsizetype>(128, hex.size() - i));
            out_ += '\n';
        }
        out_ += '}';
    }

    // A fragment holding object markers is written one character at a time. Images become \pict
    // groups, and opaque objects are copied only when their stored text is itself a complete
    // "{\pict...}" group. Any other object is dropped; emitFormat runs before each piece that is
    // written.
    void writeFragment(const QTextFragment &frag)
    {
        const QTextCharFormat f = frag.charFormat();
        const QString text = frag.text();
        if (text.contains(QChar::ObjectReplacementCharacter)) {
            // Objects stand alone in their fragment; write each one with the fragment's format.
            for (QChar c : text) {
                if (c != QChar::ObjectReplacementCharacter) {
                    emitFormat(f);
                    out_ += escape(QString(c));
                    continue;
                }
                if (f.isImageFormat()) {
                    emitFormat(f);
                    writeImage(f.toImageFormat());
                } else if (f.objectType() == OpaqueObjectType) {
                    const QByteArray raw = f.property(OpaqueRtfProperty).toString().toLatin1();
                    if (raw.startsWith("{\\pict") && raw.endsWith('}')) {
                        emitFormat(f);
                        out_ += raw;
                    }
                }
            }
            return;
        }
        emitFormat(f);
        out_ += escape(text);
    }

    static QString linkOf(const QTextCharFormat &f)
    {
        return f.isAnchor() ? f.anchorHref() : QString();
    }

    // Walks the block's fragments in order, sending fragments without a link straight to
    // writeFragment and grouping consecutive ones with the same href into a field.
    void writeRuns(const QTextBlock &block)
    {
        QTextBlock::iterator it = block.begin();
        while (!it.atEnd()) {
            const QTextFragment frag = it.fragment();
            const QString link = linkOf(frag.charFormat());
            if (link.isEmpty()) {
                writeFragment(frag);
                ++it;
                continue;
            }
            // A link: the fragments that share its target form one field; the field's group keeps
            // their formats from leaking into the text after it.
            QString target = link;
            // The target sits inside double quotes in the field instruction, so quotes in it are
            // percent-encoded.
            target.replace(u'"', QLatin1String("%22"));
            out_ += "{\\field{\\*\\fldinst{HYPERLINK \"" + escape(target) + "\"}}{\\fldrslt{";
            const Fmt saved = cur_;
            while (!it.atEnd() && linkOf(it.fragment().charFormat()) == link) {
                writeFragment(it.fragment());
                ++it;
            }
            out_ += "}}}";
            // The field's closing braces undo its formatting in RTF, so the tracked state goes
            // back to what held before the field.
            cur_ = saved;
        }
    }

    // Writes the RTF paragraph-numbering marker for a list item. Disc, circle, square and
    // undefined styles are all written as the Symbol-font bullet \'b7. Ordered styles carry the
    // item text Qt computes, such as "3.", together with a \pn numbering kind; other styles fall
    // back to decimal.
    void writeListMarker(const QTextBlock &block)
    {
        QTextList *list = block.textList();
        if (!list)
            return;
        const QTextListFormat::Style style = list->format().style();
        if (style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle
            || style == QTextListFormat::ListSquare || style == QTextListFormat::ListStyleUndefined) {
            const QByteArray sym = QByteArray::number(fontIndex(QStringLiteral("Symbol"), 2));
            out_ += "{\\pntext\\f" + sym + "\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf" + sym
                    + "\\pnindent0{\\pntxtb\\'b7}}";
            return;
        }
        const char *kind = "\\pndec";
        switch (style) {
        case QTextListFormat::ListUpperAlpha: kind = "\\pnucltr"; break;
        case QTextListFormat::ListLowerAlpha: kind = "\\pnlcltr"; break;
        case QTextListFormat::ListUpperRoman: kind = "\\pnucrm"; break;
        case QTextListFormat::ListLowerRoman: kind = "\\pnlcrm"; break;
        default: break;
        }
        // Uses the font of the run written last, or 0 before any run.
        const QByteArray f = QByteArray::number(cur_.font >= 0 ? cur_.font : 0);
        out_ += "{\\pntext\\f" + f + ' ' + escape(list->itemText(block)) + "\\tab}{\\*\\pn\\pnlvlbody\\pnf" + f
                + "\\pnindent0\\pnstart1" + kind + "{\\pntxta.}}";
    }

    // Starting each paragraph with \pard resets every paragraph property, so each paragraph states
    // its format in full and none is inherited.
    void writePara(const QTextBlock &block, bool inTable, const char *terminator)
    {
        const QTextBlockFormat bf = block.blockFormat();
        out_ += "\\pard";
        if (inTable)
            out_ += "\\intbl";
        const Qt::Alignment a = bf.alignment() & Qt::AlignHorizontal_Mask;
        // Centre wins over justify, and right is written only when left is not also set.
        if (a & Qt::AlignHCenter)
            out_ += "\\qc";
        else if (a & Qt::AlignJustify)
            out_ += "\\qj";
        else if ((a & Qt::AlignRight) && !(a & Qt::AlignLeft))
            out_ += "\\qr";
        // Left indent sums the margin, the block's indent level and the list's indent level, each
        // level times indentWidth: level 1 at width 40 gives 40, written as \li600.
        qreal left = bf.leftMargin() + bf.indent() * doc_.indentWidth();
        if (QTextList *list = block.textList())
            left += list->format().indent() * doc_.indentWidth();
        // Values that round to zero twips are not written; space before and after are written only
        // when positive.
        if (qRound(left * 15))
            out_ += "\\li" + number(left);
        if (qRound(bf.rightMargin() * 15))
            out_ += "\\ri" + number(bf.rightMargin());
        if (qRound(bf.textIndent() * 15))
            out_ += "\\fi" + number(bf.textIndent());
        if (qRound(bf.topMargin() * 15) > 0)
            out_ += "\\sb" + number(bf.topMargin());
        if (qRound(bf.bottomMargin() * 15) > 0)
            out_ += "\\sa" + number(bf.bottomMargin());
        writeListMarker(block);
        if (!out_.endsWith('}'))
            out_ += ' '; // ends the last control word; after a group a blank would be text
        writeRuns(block);
        // The paragraph mark's own format (it sets the height of an empty paragraph).
        emitFormat(block.charFormat());
        // The terminator is \par, \page before a page break, or \cell for the last paragraph of a
        // table cell.
        out_ += terminator;
        out_ += '\n';
    }

    // Any nested frame, including a nested table, is flattened into paragraphs of the enclosing
    // cell.
    void writeCellContent(QTextFrame *frame, std::vector<QTextBlock> &blocks)
    {
        for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
            if (QTextFrame *child = it.currentFrame())
                writeCellContent(child, blocks); // a nested table is flattened into paragraphs
            else if (it.currentBlock().isValid())
                blocks.push_back(it.currentBlock());
        }
    }

    // Writes each table row by row, repeating the same \trowd definition before every row. Column
    // widths are in twips: by default 9360 is shared evenly, so three columns get 3120 each. Fixed
    // widths are multiplied by 15, and percentages by 93.6, i.e. taken as a share of 9360.
    void writeTable(QTextTable *t)
    {
        const int rows = t->rows();
        const int cols = t->columns();
        const QList<QTextLength> widths = t->format().columnWidthConstraints();
        QByteArray rowDef = "\\trowd\\trgaph108";
        int x = 0;
        for (int c = 0; c < cols; ++c) {
            int w = 9360 / qMax(1, cols);
            if (c < widths.size() && widths[c].type() == QTextLength::FixedLength)
                w = qRound(widths[c].rawValue() * 15);
            else if (c < widths.size() && widths[c].type() == QTextLength::PercentageLength)
                w = qRound(widths[c].rawValue() * 93.6);
            // \cellx values are cumulative right edges; each width is at least 1, so the edges
            // always increase. Two 50% columns give 4680 and 9360.
            x += qMax(1, w);
            rowDef += "\\cellx" + QByteArray::number(x);
        }
        for (int r = 0; r < rows; ++r) {
            out_ += rowDef + '\n';
            for (int c = 0; c < cols; ++c) {
                const QTextTableCell cell = t->cellAt(r, c);
                std::vector<QTextBlock> blocks;
                // A spanned cell is written only at its top-left position; positions it covers,
                // like invalid cells, get an empty \cell, so every row has one \cell per column.
                if (cell.isValid() && cell.row() == r && cell.column() == c) {
                    for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
                        if (QTextFrame *child = it.currentFrame())
                            writeCellContent(child, blocks);
                        else if (it.currentBlock().isValid())
                            blocks.push_back(it.currentBlock());
                    }
                }
                if (blocks.empty()) {
                    out_ += "\\pard\\intbl \\cell\n";
                    continue;
                }
                for (size_t i = 0; i < blocks.size(); ++i)
                    writePara(blocks[i], true, i + 1 == blocks.size() ? "\\cell" : "\\par");
            }
            out_ += "\\row\n";
        }
    }

    void writeBody(const std::vector<Element> &body)
    {
        for (size_t i = 0; i < body.size(); ++i) {
            if (body[i].table) {
                writeTable(body[i].table);
                continue;
            }
            // A paragraph ends with \page when the next top-level element is a paragraph asking
            // for a break before it; a break asked for before a table is not written.
            const bool pageNext = i + 1 < body.size() && !body[i + 1].table
                                  && body[i + 1].block.blockFormat().pageBreakPolicy()
                                         & QTextFormat::PageBreak_AlwaysBefore;
            writePara(body[i].block, false, pageNext ? "\\page" : "\\par");
        }
    }
};

} // namespace

QByteArray WriteRtfBytes(const QTextDocument &doc)
{
    // A fresh Writer per call, so the font and colour tables start empty each time.
    Writer w(doc);
    return w.write();
}

} // namespace richtext
