/*
 * Makes the heading and rows XML trees that the session report code reads, with rich text notes
 * and PNG pictures drawn in memory. Both trees are one DATASET holding a FIELDS list of name and
 * type pairs and a DATA element of ROWs. heading() fills a single ROW's attributes with the
 * session's texts, labels, colours and logo path. rows() adds one ROW per item with its note in
 * NOTES and its picture as wrapped Base64 text in an IMAGE child.
 */
#pragma once
// Builds the two report trees the way the session report window does: a heading with one row and
// a rows tree with one row per item, pictures as Base64 with a line break after 76 characters.
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include "foundation/XML.h"

namespace reportfixture {

inline QString itemName(int i)
{
    // The number is padded to at least three digits: itemName(7) is "Exhibit-A007", and
    // itemName(1234) keeps all four digits.
    return QStringLiteral("Exhibit-A%1").arg(i, 3, 10, QLatin1Char('0'));
}

inline QString tallLine(int k)
{
    return QStringLiteral("Tall note line %1 of the long discussion").arg(k, 3, 10, QLatin1Char('0'));
}

inline QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A rich text note of about 10 KB: many short paragraphs, taller than a page.
inline QString tallNote()
{
    QString rtf = QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 ");
    // The loop stops once the text reaches 10240 characters, so the last line may overshoot. The
    // closing words are added after the loop, so every tall note ends with them.
    for (int k = 1; rtf.size() < 10 * 1024; ++k)
        rtf += tallLine(k) + QStringLiteral("\\par\n");
    return rtf + QStringLiteral("Tall note ends here.\\par}");
}

// A picture that does not compress, so that a note holding it passes 8 KB.
inline QByteArray noisyPicture()
{
    QImage image(48, 36, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Each pixel takes the next value of this generator, and its upper 24 bits become the
            // RGB value with alpha forced opaque. Neighbouring pixels therefore differ, which
            // leaves PNG little to compress.
            seed = seed * 1103515245u + 12345u;
            image.setPixel(x, y, 0xFF000000u | (seed >> 8));
        }
    return png(image);
}

// Item 2's note holds a picture and passes 8 KB; its last words come after the picture.
inline QString shortNote(int i)
{
    QString picture;
    // Only item 2 gets the picture. Its PNG is written as hex, two characters a byte, which is
    // what pushes this note past 8192 characters.
    if (i == 2)
        picture = QStringLiteral("{\\pict\\pngblip\\picw48\\pich36\\picwgoal1440\\pichgoal1080 %1} "
                                 "Words after the picture.")
                      .arg(QString::fromLatin1(noisyPicture().toHex()));
    // %1 is the item's name and %2 is the picture group, or empty. Every short note therefore
    // names its item once more.
    return QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 Notes for %1: "
                          "{\\b discussed} and {\\i agreed}.%2\\par}").arg(itemName(i), picture);
}

inline QByteArray picture(int i, const QSize &size = QSize(400, 300))
{
    QImage image(size, QImage::Format_RGB32);
    // The hue steps by 37 degrees per index and wraps at 360, so the logo (index 0) is hue 0 and
    // item 1 is hue 37. The ellipse covers the middle half of each side: for 400 by 300 it starts
    // at (100, 75) and is 200 by 150.
    image.fill(QColor::fromHsv((i * 37) % 360, 180, 230));
    QPainter p(&image);
    p.setBrush(Qt::darkBlue);
    p.drawEllipse(QRect(QPoint(size.width() / 4, size.height() / 4), size / 2));
    p.end();
    return png(image);
}

inline QString wrappedBase64(const QByteArray &bytes)
{
    const QByteArray text = bytes.toBase64();
    QString out;
    // Each 76-character chunk, including a shorter last one, is followed by CRLF. Empty bytes give
    // an empty string.
    for (qsizetype i = 0; i < text.size(); i += 76)
        out += QString::fromLatin1(text.mid(i, 76)) + QStringLiteral("\r\n");
    return out;
}

inline void addFields(TXMLElement *dataset, const QList<QPair<QString, QString>> &fields)
{
    // One FIELD is added per pair, in the order given.
    TXMLElement *f = dataset->NewElement(QStringLiteral("FIELDS"));
    for (const auto &[name, type] : fields) {
        TXMLElement *e = f->NewElement(QStringLiteral("FIELD"));
        e->SetAttribute(QStringLiteral("NAME"), name);
        e->SetAttribute(QStringLiteral("TYPE"), type);
    }
}

inline std::unique_ptr<TXML> heading(const QString &logoFile, const QString &contactRtf = {})
{
    auto xml = std::make_unique<TXML>();
    TXMLElement *ds = xml->NewElement(QStringLiteral("DATASET"));
    addFields(ds, {{"SESSIONNAME", "WideString"}, {"SESSIONDATE", "WideString"}, {"INTRODUCTION", "WideString"},
                   {"CONCLUSION", "WideString"}, {"CONTACT", "WideString"}, {"CFG_TITLE", "WideString"},
                   {"CFG_INTRODUCTION", "WideString"}, {"CFG_CONCLUSION", "WideString"},
                   {"CFG_ITEMSHOWN", "WideString"}, {"CFG_DESCRIPTION", "WideString"},
                   {"CFG_LOGOFILE", "WideString"}, {"CFG_LOGO", "BLOB"}, {"CFG_HEADERCOLOR", "WideString"},
                   {"CFG_HEADERTEXTCOLOR", "WideString"}});
    // DATA holds exactly one ROW, which gets one attribute per entry below.
    TXMLElement *row = ds->NewElement(QStringLiteral("DATA"))->NewElement(QStringLiteral("ROW"));
    const QList<QPair<QString, QString>> values = {
        {"SESSIONNAME", "Review with Dana"},
        {"SESSIONDATE", "2026/05/17 10:30"},
        {"CFG_TITLE", "Occlusion Session Summary"},
        {"CFG_INTRODUCTION", "Introduction"},
        {"INTRODUCTION", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 We looked at your {\\b bite} today.\\par}"},
        {"CFG_ITEMSHOWN", "Item shown"},
        {"CFG_DESCRIPTION", "Description"},
        {"CFG_CONCLUSION", "Conclusion"},
        {"CONCLUSION", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Next visit in six months.\\par}"},
        {"CONTACT", contactRtf.isEmpty() ? QStringLiteral("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs18 "
                                                          "Bright Smile Clinic, 12 Main Street\\par}")
                                         : contactRtf},
        {"CFG_LOGOFILE", logoFile},
        {"CFG_HEADERCOLOR", "$00804000"},
        {"CFG_HEADERTEXTCOLOR", "clWhite"},
    };
    for (const auto &[name, value] : values)
        row->SetAttribute(name, value);
    return xml;
}

// count items; the item at tallAt (1-based, 0 for none) gets the tall note.
inline std::unique_ptr<TXML> rows(int count, int tallAt)
{
    auto xml = std::make_unique<TXML>();
    TXMLElement *ds = xml->NewElement(QStringLiteral("DATASET"));
    addFields(ds, {{"ITEMNAME", "WideString"}, {"ITEMTYPE", "WideString"}, {"IMAGEFILE", "WideString"},
                   {"IMAGE", "BLOB"}, {"NOTES", "WideString"}});
    TXMLElement *data = ds->NewElement(QStringLiteral("DATA"));
    // A count of zero leaves DATA empty. A tallAt outside 1..count means no item gets the tall
    // note.
    for (int i = 1; i <= count; ++i) {
        TXMLElement *row = data->NewElement(QStringLiteral("ROW"));
        // Every third item (3, 6, 9, …) is typed as an animation, and the rest as pictures.
        row->SetAttribute(QStringLiteral("ITEMTYPE"), i % 3 == 0 ? QStringLiteral("Animation") : QStringLiteral("Picture"));
        row->SetAttribute(QStringLiteral("ITEMNAME"), itemName(i));
        row->SetAttribute(QStringLiteral("IMAGEFILE"), QStringLiteral("pictures/%1.png").arg(i));
        row->SetAttribute(QStringLiteral("NOTES"), i == tallAt ? tallNote() : shortNote(i));
        // The picture goes in as the IMAGE element's text, not as an attribute, and uses the
        // item's own hue.
        row->NewElementValue(QStringLiteral("IMAGE"), wrappedBase64(picture(i)));
    }
    return xml;
}

} // namespace reportfixture
