/*
 * Compares file names that may be written as "file:" links, copies raw bytes, and encodes and
 * decodes Base64 without padding. It also moves an unreadable file aside under a free ".bad" name.
 * The Base64 pair shares one 64-character alphabet: the encoder indexes it six bits at a time, and
 * the decoder maps characters back through alphabetIndex.
 */
#include "GeneralUtils.h"

#include <cstring>

#include <QFile>
#include <QFileInfo>

#include "AsciiCase.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

QString normalised(const QString &s)
{
    QString r = s;
    r.replace(u'/', u'\\');
    r.replace(QStringLiteral("%20"), QStringLiteral(" "));
    return r;
}

int alphabetIndex(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return 0;
}

} // namespace

bool SameFileOrURL(const QString &a, const QString &b)
{
    const QString na = normalised(a);
    const QString nb = normalised(b);
    if (na == nb)
        return true;
    const QString prefix = QStringLiteral("file:\\\\\\");
    return AsciiEqualText(na, prefix + nb) || AsciiEqualText(prefix + na, nb);
}

void *MemCopy(void *dest, const void *source, std::size_t count)
{
    // A zero count skips memcpy, so null pointers pass when nothing is copied.
    if (count > 0)
        std::memcpy(dest, source, count);
    return dest;
}

QByteArray BufferToBytes(const void *buffer, qsizetype count)
{
    if (!buffer || count <= 0)
        return QByteArray();
    return QByteArray(static_cast<const char *>(buffer), count);
}

QString BytesToString(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

QByteArray Base64Encode(const QByteArray &bytes)
{
    const qsizetype n = bytes.size();
    QByteArray out;
    // Four characters per three bytes, rounded up: two bytes give (8+2)/3 = 3 characters and one
    // byte gives 2, with no padding added.
    out.reserve((4 * n + 2) / 3);
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const quint32 v = (quint32(p[i]) << 16) | (quint32(p[i + 1]) << 8) | p[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes left over give two or three characters, taking only the six-bit groups
    // those bytes fill.
    if (n - i == 1) {
        const quint32 v = quint32(p[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (n - i == 2) {
        const quint32 v = (quint32(p[i]) << 16) | (quint32(p[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

QByteArray Base64Decode(const QByteArray &wrapped)
{
    // Writers wrap Base64 text in lines (76 characters and CR LF): white space carries nothing.
    // (Pictures pass through here: written in place rather than a character at a time.)
    QByteArray text(wrapped.size(), Qt::Uninitialized);
    char *t = text.data();
    qsizetype len = 0;
    for (const char c : wrapped) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f')
            t[len++] = c;
    }
    int pad = 0;
    while (pad < 2 && pad < len && t[len - 1 - pad] == '=')
        ++pad;
    // A text made only of padding would give a negative count.
    const qsizetype count = std::max<qsizetype>(0, 3 * len / 4 - pad);
    QByteArray out(count, Qt::Uninitialized);
    char *o = out.data();
    qsizetype n = 0;
    for (qsizetype i = 0; i < len && n < count; i += 4) {
        quint32 v = 0;
        for (int k = 0; k < 4; ++k)
            v = (v << 6) | quint32(i + k < len ? alphabetIndex(t[i + k]) : 0);
        for (int k = 2; k >= 0 && n < count; --k)
            o[n++] = char((v >> (8 * k)) & 0xFF);
    }
    out.truncate(n);
    return out;
}

QString KeepAsBadFile(const QString &fileName)
{
    // Plenty for any folder a person looks after; a name taken by a racing writer moves on.
    constexpr int kMaxKeptCopies = 1000;
    for (int n = 1; n <= kMaxKeptCopies; ++n) {
        const QString bad = n == 1 ? fileName + QStringLiteral(".bad") : fileName + QStringLiteral(".%1.bad").arg(n);
        // An existing name, or a link whose target is gone, is never overwritten: the next number
        // is tried.
        if (QFileInfo::exists(bad) || QFileInfo(bad).isSymLink())
            continue;
        if (QFile::rename(fileName, bad))
            return bad;
        // The rename failed and the name is still free, so the file itself cannot be moved:
        // further names would not help.
        if (!QFileInfo::exists(bad))
            return {};
    }
    return {};
}
