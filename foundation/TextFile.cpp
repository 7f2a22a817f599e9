/*
 * Reads files and decodes them by one rule: a BOM picks UTF-8 or UTF-16; without one the text is
 * strict UTF-8, then windows-1252, then Latin-1.
 */
#include "TextFile.h"

#include <QFile>
#include <QStringDecoder>

#include "PlacedFile.h"

QString DecodeText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder dec(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        return dec(bytes.mid(2));
    }
    // Stateless, so an invalid sequence shows in hasError for this call, and any error sends the
    // whole file to windows-1252.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder ansi("windows-1252");
    if (ansi.isValid())
        return ansi(bytes);
    // Reached only when the windows-1252 codec is unavailable.
    return QString::fromLatin1(bytes);
}

bool ReadTextFile(const QString &fileName, QString &text)
{
    text.clear();
    // Not blocking on a FIFO or device under the name, and up to the size cap.
    const TPlacedFile file = ReadPlacedFile(fileName);
    if (file.status != TPlacedStatus::Ok)
        return false;
    text = DecodeText(file.bytes);
    return true;
}

QStringList ReadTextLines(const QString &fileName)
{
    QString text;
    if (!ReadTextFile(fileName, text) || text.isEmpty())
        return {};
    // CR LF is folded before lone CR, so "a\r\nb\rc" becomes three lines and not four.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    // A final break ends the last line instead of starting an empty one, so "a\nb\n" gives two
    // lines.
    if (text.endsWith(u'\n'))
        lines.removeLast();
    return lines;
}
