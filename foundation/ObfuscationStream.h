#pragma once
// A stream that scrambles what is written to its base stream and unscrambles what is read from it.
// The key stream depends on the key and on each byte's absolute position in the base stream, so
// scrambling and unscrambling are the same operation and any position can be read directly.
//
// Key texts are written with the 64 digits of kKeyAlphabet, six bits each, packed most significant
// bits first into whole bytes. The bits left over after the last whole byte (2, 4 or 6 of them,
// for a text of 3, 2 or 1 characters past a multiple of four) form the carry: a byte holding
// them in its top bits, the rest zero. A character outside the alphabet counts as 63 (all six bits
// set). Texts shorter than 32 bytes are extended from the carry so that the key's length can be
// told from 16 known bytes again: RecoverKey reverses exactly this packing. A key text of one
// character cannot be recovered, and a few longer ones recover as a different text; writers must
// use only keys for which CheckKey says nothing.
#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QString>

#include "Stream.h"

inline constexpr char kKeyAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";
static_assert(sizeof(kKeyAlphabet) == 65, "the key alphabet has 64 digits");

class TObfuscationStream : public TStream {
public:
    // baseStream is not owned and must outlive this stream.
    TObfuscationStream(TStream *baseStream, const QByteArray &key);

    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t newSize) override;
    // The base stream's bytes at position, unscrambled; concurrent as the base stream is.
    int64_t ReadAt(int64_t position, void *buffer, int64_t count) override;
    bool ConcurrentReads() const override { return fBaseStream->ConcurrentReads(); }

    TStream *baseStream() const { return fBaseStream; }
    // The expanded key, two upper-case hexadecimal digits per byte.
    QString currentKey() const;
    const std::vector<uint8_t> &keyBytes() const { return fKey; }

    // Scrambles (or unscrambles) count bytes in place as the bytes at position onward.
    void Scramble(void *buffer, int64_t count, int64_t position) const;

    // The shortest key text under which Length stored bytes unscramble to the known plain bytes
    // at Position; empty when the key stream is zero there or nothing fits.
    static QByteArray RecoverKey(const void *Obfuscated, const void *Plain, int Length, int64_t Position);
    // The expanded key of a key text.
    static std::vector<uint8_t> ExpandKey(const QByteArray &key);
    // Empty when a container scrambled with key can be opened without it; else the reason why not.
    static QString CheckKey(const QByteArray &key);

private:
    TStream *fBaseStream;
    std::vector<uint8_t> fKey;
    int fKeyLength;
    std::vector<uint8_t> writeBuffer;
    // The combined key stream (key byte XOR position byte) over one period, when it is small.
    std::vector<uint8_t> fTable;
};
