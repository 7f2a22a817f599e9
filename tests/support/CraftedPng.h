#pragma once
// PNG files made byte by byte: a header that claims any size over picture data of one's choosing
// (a decompression bomb's header, damaged data), for tests of what refuses pictures unread.
#include <QByteArray>
#include <QtEndian>

namespace testsupport {

inline quint32 Crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray Chunk(const char *type, const QByteArray &data)
{
    QByteArray body = QByteArray(type, 4) + data;
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    out += body;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(Crc32(body), crc.data());
    return out + crc;
}

// A PNG whose header says w x h (8-bit grey) followed by the given image data: a valid file for a
// small picture, a bomb's header for a huge one, a damaged file when the data is no zlib stream.
inline QByteArray PngWithHeader(int w, int h, const QByteArray &idat)
{
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(quint32(w), ihdr.data());
    qToBigEndian<quint32>(quint32(h), ihdr.data() + 4);
    ihdr[8] = 8; // bit depth; colour type 0 (grey), no interlace
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + Chunk("IDAT", idat) + Chunk("IEND", {});
}

} // namespace testsupport
