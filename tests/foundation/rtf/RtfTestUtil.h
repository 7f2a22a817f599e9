#pragma once
// Helpers of the rich-text tests: fixtures, a format lookup and a comparable form of a document.
#include "RichText.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace rtftest {

inline QByteArray fixture(const QString &name)
{
    return testsupport::readFile(testsupport::dataPath(QStringLiteral("rtf/") + name));
}

// The character format of the first occurrence of a text in the document (invalid when absent).
inline QTextCharFormat formatOf(const QTextDocument &doc, const QString &text)
{
    const QTextCursor found = doc.find(text);
    if (found.isNull())
        return QTextCharFormat();
    QTextCursor c(const_cast<QTextDocument *>(&doc));
    c.setPosition(found.selectionStart() + 1);
    return c.charFormat();
}

inline QTextBlockFormat blockOf(const QTextDocument &doc, const QString &text)
{
    const QTextCursor found = doc.find(text);
    return found.isNull() ? QTextBlockFormat() : found.block().blockFormat();
}

// What a reader must keep: per fragment its text and character format, per block its alignment,
// list and margins, pictures by content and size, tables by their shape.
inline QString signature(const QTextDocument &doc)
{
    QString out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat bf = b.blockFormat();
        out += QStringLiteral("[block align=%1 li=%2 fi=%3 list=%4 table=%5]")
                   .arg(int(bf.alignment() & Qt::AlignHorizontal_Mask))
                   .arg(qRound(bf.leftMargin() * 15))
                   .arg(qRound(bf.textIndent() * 15))
                   .arg(b.textList() ? int(b.textList()->format().style()) : 0)
                   .arg(QTextCursor(b).currentTable() ? 1 : 0);
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat cf = f.charFormat();
            out += QStringLiteral("{%1|%2|%3|b%4i%5u%6s%7|fg%8|bg%9|v%10|a%11")
                       .arg(f.text(), cf.fontFamilies().toStringList().join(u','))
                       .arg(cf.fontPointSize())
                       .arg(cf.fontWeight() >= QFont::DemiBold)
                       .arg(cf.fontItalic())
                       .arg(cf.fontUnderline())
                       .arg(cf.fontStrikeOut())
                       .arg(cf.foreground().style() == Qt::NoBrush ? QString() : cf.foreground().color().name())
                       .arg(cf.background().style() == Qt::NoBrush ? QString() : cf.background().color().name())
                       .arg(int(cf.verticalAlignment()))
                       .arg(cf.anchorHref());
            if (cf.isImageFormat()) {
                const QTextImageFormat img = cf.toImageFormat();
                const QByteArray data =
                    doc.resource(QTextDocument::ImageResource, QUrl(img.name())).toByteArray();
                out += QStringLiteral("|img %1x%2 %3")
                           .arg(img.width())
                           .arg(img.height())
                           .arg(QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex()));
            }
            if (cf.objectType() == richtext::OpaqueObjectType)
                out += QStringLiteral("|obj ") + QString::fromLatin1(cf.property(richtext::OpaqueRtfProperty).toByteArray());
            out += u'}';
        }
        out += u'\n';
    }
    return out;
}

} // namespace rtftest
