/*
 * Writes and reads the line form of an attribute list. AttributesToLines splits each entry at its
 * first "=", writes a value holding CR or LF with the "*=" mark and its escapes, and joins the
 * lines with CR LF. AttributesFromLines splits on CR LF and undoes the mark and the escapes line
 * by line.
 */
#include "AttributeLines.h"

namespace {

const QString kLineBreak = QStringLiteral("\r\n");

QString EncodeValue(const QString &value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        if (c == u'%')
            out += QStringLiteral("%25");
        else if (c == u'\r')
            out += QStringLiteral("%0D");
        else if (c == u'\n')
            out += QStringLiteral("%0A");
        else
            out += c;
    }
    return out;
}

int HexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Only the three escapes the writer makes are read; anything else after a "%" stays as it is.
QString DecodeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // An escape needs two characters after "%", so a "%" in one of the last two places is
        // copied as it is; "a%0Db" gives "a", CR, "b".
        if (value[i] == u'%' && i + 2 < value.size()) {
            const int hi = HexDigit(value[i + 1]);
            const int lo = HexDigit(value[i + 2]);
            const int code = hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
            if (code == 0x25 || code == 0x0D || code == 0x0A) {
                out += QChar(code);
                i += 2;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

} // namespace

QString AttributesToLines(const QStringList &entries)
{
    QStringList lines;
    lines.reserve(entries.size());
    for (const QString &entry : entries) {
        const qsizetype eq = entry.indexOf(u'=');
        // An entry without "=" becomes a name with an empty value and is written as "name=".
        const QString name = eq < 0 ? entry : entry.left(eq);
        const QString value = eq < 0 ? QString() : entry.mid(eq + 1);
        if (value.contains(u'\r') || value.contains(u'\n'))
            lines << name + QStringLiteral("*=") + EncodeValue(value);
        else
            lines << name + u'=' + value;
    }
    return lines.join(kLineBreak);
}

QStringList AttributesFromLines(const QString &text)
{
    QStringList entries;
    for (const QString &line : text.split(kLineBreak)) {
        const qsizetype eq = line.indexOf(u'=');
        // An eq of 0 means the line starts with "=" and has no name, so it is skipped like a line
        // without "=".
        if (eq <= 0)
            continue;
        // A "*" just before the first "=" marks an escaped value: "A*=x%0Ay" gives the entry
        // "A=x", LF, "y".
        if (line[eq - 1] == u'*')
            entries << line.left(eq - 1) + u'=' + DecodeValue(line.mid(eq + 1));
        else
            entries << line;
    }
    return entries;
}
