#pragma once
// Builds container bytes by hand, independently of the code under test, so that tests can compare
// exact layouts and damage single fields.
#include <cstdint>
#include <cstring>
#include <vector>

#include <QByteArray>
#include <QtEndian>

namespace fixtures {

struct Entry {
    QByteArray name;
    QByteArray data;
    double dateTime = 0;
};

inline void PutInt64(QByteArray &out, int64_t v)
{
    char b[8];
    qToLittleEndian<qint64>(v, b);
    out.append(b, 8);
}

// Data in the order given, then one map record per entry in the order given.
inline QByteArray BuildContainer(int version, const std::vector<Entry> &entries)
{
    QByteArray out(version == 1 ? "Quil2FileSystem " : "QuilFileSystem  ");
    out.append('\0');
    std::vector<int64_t> starts;
    for (const Entry &e : entries) {
        starts.push_back(out.size());
        out.append(e.data);
    }
    const int64_t mapStart = out.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        PutInt64(out, out.size());
        PutInt64(out, starts[i]);
        PutInt64(out, entries[i].data.size());
        PutInt64(out, entries[i].name.size());
        if (version == 1) {
            char b[8];
            std::memcpy(b, &entries[i].dateTime, 8);
            out.append(b, 8);
        }
        out.append(entries[i].name);
        out.append(5, '\0');
    }
    PutInt64(out, out.size() - mapStart);
    return out;
}

// Scrambles container bytes the way a keyed container is stored: each byte XOR the expanded key
// byte XOR the low byte of its position.
inline QByteArray ScrambleBytes(QByteArray bytes, const std::vector<uint8_t> &key)
{
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(uint8_t(bytes[i]) ^ key[size_t(i) % key.size()] ^ uint8_t(i & 0xFF));
    return bytes;
}

} // namespace fixtures
