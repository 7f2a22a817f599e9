/*
 * Scrambles a base stream by XOR with a key stream that depends only on the absolute byte
 * position: the byte at position x is XORed with expanded-key byte x mod key length and with the
 * low byte of x. The operation is its own inverse and keeps no position state, so Read, ReadAt and
 * Write each scramble using the base position before the call, and Seek, Size and SetSize pass
 * straight through. The text key is packed into bytes and padded to 32 by a fixed rule, which
 * RecoverKey runs backwards from known plain and stored bytes; CheckKey refuses keys whose round
 * trip does not give the same text.
 */
#include "ObfuscationStream.h"

#include <cstring>
#include <numeric>

namespace {

constexpr int kMinKeyLength = 32;
constexpr int kWriteBufferSize = 1024;
// A period lcm(key length, 256) above this many bytes is scrambled byte by byte instead of from a
// table; a 32-byte key gives 256, a 33-byte key 8448.
constexpr size_t kMaxTable = 4u << 20;

// ExpandKey masks the -1 of a character outside the 64 digits to 63, so only CheckKey tells such
// characters apart.
int DigitValue(char c)
{
    const char *hit = static_cast<const char *>(std::memchr(kKeyAlphabet, c, 64));
    return hit ? int(hit - kKeyAlphabet) : -1;
}

} // namespace

// Six bits per character: n characters give floor(6n/8) whole bytes and 6n mod 8 leftover bits,
// e.g. 4 characters give 3 bytes and no carry, 5 give 3 bytes and 6 bits.
std::vector<uint8_t> TObfuscationStream::ExpandKey(const QByteArray &key)
{
    std::vector<uint8_t> k(size_t(std::max<qsizetype>(key.size(), kMinKeyLength)), 0);
    uint32_t acc = 0;
    int bits = 0;
    size_t L = 0;
    for (const char c : key) {
        acc = (acc << 6) | uint32_t(DigitValue(c) & 0x3F);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            k[L++] = uint8_t(acc >> bits);
            acc &= (1u << bits) - 1;
        }
    }
    // The left-aligned leftover bits seed the padding: byte L is k[0] XOR carry, each later byte
    // k[j] XOR k[j-1], up to 32 bytes; a longer key is cut to its whole bytes.
    uint8_t carry = bits > 0 ? uint8_t(acc << (8 - bits)) : 0;
    for (size_t j = 0; L < size_t(kMinKeyLength); ++j, ++L) {
        k[L] = k[j] ^ carry;
        carry = k[j];
    }
    k.resize(L);
    return k;
}

TObfuscationStream::TObfuscationStream(TStream *baseStream, const QByteArray &key)
    : fBaseStream(baseStream), fKey(ExpandKey(key)), fKeyLength(int(fKey.size())), writeBuffer(kWriteBufferSize)
{
    // The period is where the key index and the low position byte repeat together.
    const size_t period = std::lcm(size_t(fKeyLength), size_t(256));
    if (period <= kMaxTable) {
        fTable.resize(period);
        for (size_t x = 0; x < period; ++x)
            fTable[x] = fKey[x % size_t(fKeyLength)] ^ uint8_t(x & 0xFF);
    }
}

void TObfuscationStream::Scramble(void *buffer, int64_t count, int64_t position) const
{
    auto *p = static_cast<uint8_t *>(buffer);
    if (count <= 0)
        return;
    if (fTable.empty()) {
        for (int64_t i = 0; i < count; ++i) {
            const uint64_t x = uint64_t(position + i);
            p[i] ^= fKey[x % uint64_t(fKeyLength)] ^ uint8_t(x & 0xFF);
        }
        return;
    }
    const uint64_t period = fTable.size();
    // The table wraps: period 256, position 300, count 300 gives 212 bytes from offset 44, then 88
    // from offset 0.
    uint64_t off = uint64_t(position) % period;
    while (count > 0) {
        const int64_t chunk = std::min<int64_t>(count, int64_t(period - off));
        const uint8_t *t = fTable.data() + off;
        for (int64_t i = 0; i < chunk; ++i)
            p[i] ^= t[i];
        p += chunk;
        count -= chunk;
        off = 0;
    }
}

int64_t TObfuscationStream::Read(void *buffer, int64_t count)
{
    // Taken before Read advances it; only the n bytes actually read are unscrambled, and a
    // non-positive n leaves the buffer untouched.
    const int64_t position = fBaseStream->Position();
    const int64_t n = fBaseStream->Read(buffer, count);
    Scramble(buffer, n, position);
    return n;
}

int64_t TObfuscationStream::ReadAt(int64_t position, void *buffer, int64_t count)
{
    const int64_t n = fBaseStream->ReadAt(position, buffer, count);
    Scramble(buffer, n, position);
    return n;
}

int64_t TObfuscationStream::Write(const void *buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    const int64_t position = fBaseStream->Position();
    // The caller's bytes stay as they are: scramble a copy.
    std::vector<uint8_t> large;
    // Writes of up to 1024 bytes reuse the member buffer, larger ones a temporary.
    uint8_t *copy = writeBuffer.data();
    if (count > kWriteBufferSize) {
        large.resize(size_t(count));
        copy = large.data();
    }
    std::memcpy(copy, buffer, size_t(count));
    Scramble(copy, count, position);
    return fBaseStream->Write(copy, count);
}

int64_t TObfuscationStream::Seek(int64_t offset, TSeekOrigin origin)
{
    return fBaseStream->Seek(offset, origin);
}

int64_t TObfuscationStream::Size()
{
    return fBaseStream->Size();
}

void TObfuscationStream::SetSize(int64_t newSize)
{
    fBaseStream->SetSize(newSize);
}

QString TObfuscationStream::currentKey() const
{
    // Hex of the expanded key bytes, not the text key.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(fKey.data()), qsizetype(fKey.size())).toHex().toUpper());
}

QByteArray TObfuscationStream::RecoverKey(const void *Obfuscated, const void *Plain, int Length, int64_t Position)
{
    const auto *o = static_cast<const uint8_t *>(Obfuscated);
    const auto *pl = static_cast<const uint8_t *>(Plain);
    if (Length <= 0)
        return {};
    std::vector<uint8_t> k(static_cast<size_t>(Length));
    bool allZero = true;
    for (int i = 0; i < Length; ++i) {
        // The key-stream byte at Position+i with the position term removed, taken as expanded-key
        // byte i.
        k[size_t(i)] = uint8_t((uint64_t(Position) + uint64_t(i)) & 0xFF) ^ o[i] ^ pl[i];
        allZero = allZero && k[size_t(i)] == 0;
    }
    if (allZero)
        return {}; // the empty key: the position term alone

    int p = 0;
    // Finds the first p below 32 and Length whose later bytes follow ExpandKey's padding rule
    // k[p+j] = k[j] XOR k[j-1]; p is then the count of whole bytes. Near Length the test checks
    // few bytes, which is why CheckKey compares the round trip.
    for (int cand = 1; cand < kMinKeyLength && cand < Length; ++cand) {
        bool fits = true;
        for (int j = 1; cand + j < Length && fits; ++j)
            fits = k[size_t(cand + j)] == (k[size_t(j)] ^ k[size_t(j - 1)]);
        if (fits) {
            p = cand;
            break;
        }
    }
    if (p == 0)
        return {};

    // The whole bytes, then the carry; the text has exactly the characters those bits complete.
    std::vector<uint8_t> bytes(k.begin(), k.begin() + p);
    // ExpandKey made byte p k[0] XOR carry.
    const uint8_t carry = p < Length ? uint8_t(k[size_t(p)] ^ k[0]) : 0;
    // Three bytes are four characters; 1 or 2 more bytes come from 2 or 3 more characters, and p
    // mod 3 of 0 means no extra character or one of six bits, told apart only by a non-zero carry.
    int chars = 4 * (p / 3);
    switch (p % 3) {
    case 0:
        chars += carry != 0 ? 1 : 0;
        break;
    case 1:
        chars += 2;
        break;
    default:
        chars += 3;
        break;
    }
    bytes.push_back(carry);

    QByteArray text;
    uint32_t acc = 0;
    int bits = 0;
    size_t next = 0;
    // Six bits per character, with zero bits past the last byte.
    while (text.size() < chars) {
        if (bits < 6) {
            acc = (acc << 8) | (next < bytes.size() ? bytes[next] : 0);
            ++next;
            bits += 8;
        }
        bits -= 6;
        text.append(kKeyAlphabet[(acc >> bits) & 0x3F]);
        acc &= (1u << bits) - 1;
    }
    return text;
}

// Returns an empty string when the key is usable, else the reason.
QString TObfuscationStream::CheckKey(const QByteArray &key)
{
    if (key.size() == 1)
        return QStringLiteral("a key of one character cannot be recovered from the container");
    for (const char c : key) {
        if (DigitValue(c) < 0)
            return QStringLiteral("the key holds \"%1\", which is not a key digit (allowed: %2)")
                .arg(QString::fromLatin1(&c, 1), QString::fromLatin1(kKeyAlphabet));
    }
    // Any 16 known bytes at position 0 will do: the key stream does not depend on them.
    const std::vector<uint8_t> expanded = ExpandKey(key);
    uint8_t plain[16] = {};
    uint8_t stored[16];
    for (int i = 0; i < 16; ++i)
        stored[i] = plain[i] ^ expanded[size_t(i)] ^ uint8_t(i);
    if (RecoverKey(stored, plain, 16, 0) != key)
        return QStringLiteral("the key cannot be recovered from the container (choose another key)");
    return {};
}
