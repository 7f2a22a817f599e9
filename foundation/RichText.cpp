#include "RichText.h"

#include "RtfReader.h"
#include "RtfWriter.h"
#include "TextFile.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <cmath>

namespace richtext {

namespace {

// Line breaks as "\n"; control characters and the document's own markers (object replacement,
// frame boundaries) are no text.
QString normalisePlain(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QChar::ParagraphSeparator, u'\n');
    qsizetype out = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n') || u == 0x7F || u == 0xFDD0 || u == 0xFDD1
            || u == QChar::ObjectReplacementCharacter || u == 0xFFFE || u == 0xFFFF)
            continue;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            text[out++] = c;
            text[out++] = text.at(++i);
            continue;
        }
        text[out++] = c.isSurrogate() ? QChar(QChar::ReplacementCharacter) : c; // half a pair
    }
    text.truncate(out);
    return text;
}

void readPlain(QTextDocument &doc, const QString &text)
{
    // Like the rich edit, plain text takes the box's font as its own format, so that it reads back
    // the same after it was written as RTF. The text is inserted with that format in one edit
    // block, as the RTF reader builds: formatting it afterwards left a box that had shown text
    // before blank until it was laid out again (a resize).
    QTextCharFormat f;
    f.setFontFamilies(QStringList{doc.defaultFont().family()});
    const qreal points = doc.defaultFont().pointSizeF();
    if (points > 0)
        f.setFontPointSize(points);
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    doc.clear();
    QTextCursor c(&doc);
    c.beginEditBlock();
    c.setBlockCharFormat(f);
    c.insertText(normalisePlain(text), f);
    c.endEditBlock();
    doc.setUndoRedoEnabled(undo);
}

QString blockText(const QTextBlock &block)
{
    QString text = block.text();
    text.replace(QChar::LineSeparator, u'\n');
    if (QTextList *list = block.textList()) {
        const QTextListFormat::Style style = list->format().style();
        QString marker;
        if (style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle
            || style == QTextListFormat::ListSquare || style == QTextListFormat::ListStyleUndefined)
            marker = QString(QChar(0x2022));
        else
            marker = list->itemText(block);
        text.prepend(marker + u'\t');
    }
    return text;
}

void cellLines(QTextFrame *frame, QStringList &parts)
{
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame *child = it.currentFrame())
            cellLines(child, parts);
        else if (it.currentBlock().isValid())
            parts << blockText(it.currentBlock());
    }
}

void frameLines(QTextFrame *frame, QStringList &lines)
{
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
        QTextFrame *child = it.currentFrame();
        if (!child) {
            if (it.currentBlock().isValid())
                lines << blockText(it.currentBlock());
            continue;
        }
        QTextTable *table = qobject_cast<QTextTable *>(child);
        if (!table) {
            frameLines(child, lines);
            continue;
        }
        for (int r = 0; r < table->rows(); ++r) {
            QStringList cells;
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                QStringList parts;
                if (cell.row() == r && cell.column() == c) {
                    for (QTextFrame::iterator ci = cell.begin(); !ci.atEnd(); ++ci) {
                        if (QTextFrame *f = ci.currentFrame())
                            cellLines(f, parts);
                        else if (ci.currentBlock().isValid())
                            parts << blockText(ci.currentBlock());
                    }
                }
                // A cell stays on its row's line: its paragraphs are joined by blanks.
                QString text = parts.join(u' ');
                text.replace(u'\n', u' ');
                cells << text;
            }
            lines << cells.join(u'\t');
        }
    }
}

} // namespace

bool IsRtf(const QByteArray &text)
{
    const qsizetype bom = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    return text.mid(bom, 5) == "{\\rtf";
}

bool IsRtf(const QString &text)
{
    const qsizetype bom = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    return QStringView(text).mid(bom, 5) == QLatin1String("{\\rtf");
}

void ReadRtf(QTextDocument &doc, const QByteArray &rtf, ReadReport *report)
{
    if (!IsRtf(rtf)) {
        readPlain(doc, DecodeText(rtf));
        return;
    }
    ReadRtfBytes(doc, rtf, false, report);
}

void ReadRtf(QTextDocument &doc, const QString &rtf, ReadReport *report)
{
    if (!IsRtf(rtf)) {
        readPlain(doc, rtf);
        return;
    }
    const qsizetype bom = rtf.startsWith(QChar(0xFEFF)) ? 1 : 0;
    ReadRtfBytes(doc, QStringView(rtf).mid(bom).toUtf8(), true, report);
}

QString WriteRtf(const QTextDocument &doc)
{
    return QString::fromLatin1(WriteRtfBytes(doc));
}

QString DocumentPlainText(const QTextDocument &doc)
{
    QStringList lines;
    frameLines(doc.rootFrame(), lines);
    return lines.join(u'\n');
}

QString RtfPlainText(const QByteArray &rtf)
{
    QTextDocument doc;
    ReadRtf(doc, rtf);
    return DocumentPlainText(doc);
}

QString RtfPlainText(const QString &rtf)
{
    QTextDocument doc;
    ReadRtf(doc, rtf);
    return DocumentPlainText(doc);
}

bool RtfIsBlank(const QString &rtf)
{
    QTextDocument doc;
    ReadRtf(doc, rtf);
    const QString raw = doc.toRawText(); // every block, table cells included, and U+FFFC for objects
    for (QChar c : raw) {
        if (c.isSpace() || c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1) // frame boundaries
            continue;
        return false;
    }
    return true;
}

int RichEditTextHeight(const QString &rtf, int width, const QFont &font)
{
    QTextDocument doc;
    doc.setDefaultFont(font);
    if (rtf.isEmpty())
        doc.setPlainText(QString()); // one blank line
    else
        ReadRtf(doc, rtf);
    doc.setTextWidth(qMax(1, width));
    qreal dpi = 96;
    if (qGuiApp) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            dpi = screen->logicalDotsPerInchY();
    }
    const double cap = 30000.0 / 1440.0 * dpi;
    return int(std::ceil(qMin<double>(doc.size().height(), cap)));
}

} // namespace richtext
