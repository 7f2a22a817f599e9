/*
 * Tests a stream wrapper that stores bytes altered by key and position over a base stream, and the
 * scrambled containers built on it. The stream tests check round trips at unaligned offsets, the
 * empty-key case, how key text packs into key bytes, and that RecoverKey finds a key again from 16
 * known plain bytes and their stored form. An empty answer from CheckKey means a key is accepted.
 * The container tests write a container under each accepted length, then reopen it without a key,
 * with "@key" after the name, with a wrong key and from random bytes. Fixed seeds make every
 * failure repeat.
 */
#include <random>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ContainerFixtures.h"
#include "ObfuscationStream.h"
#include "QFSImageFile.h"
#include "TestSupport.h"

namespace {

// Each byte is the low 8 bits of one draw; Qt::Uninitialized is harmless because the loop
// overwrites every byte.
QByteArray RandomBytes(std::mt19937 &rng, int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (char &c : b)
        c = char(rng() & 0xFF);
    return b;
}

// Only the first 64 entries of kKeyAlphabet can be drawn, because the index is rng() % 64.
QByteArray RandomKey(std::mt19937 &rng, int length)
{
    QByteArray key;
    for (int i = 0; i < length; ++i)
        key.append(kKeyAlphabet[rng() % 64]);
    return key;
}

} // namespace

TEST(ObfuscationStream, ReadsBackWhatItWroteAndStoresOtherBytes)
{
    std::mt19937 rng(7);
    const QByteArray plain = RandomBytes(rng, 5000);
    // The write is made from a copy so that the test can tell whether Write changed the caller's
    // buffer in place.
    QByteArray caller = plain;
    TMemoryStream base;
    TObfuscationStream s(&base, "Secret42");
    // Writing starts at 300, so only base.Data().mid(300) holds the written bytes compared below.
    s.Seek(300, TSeekOrigin::soBeginning);
    ASSERT_EQ(s.Write(caller.constData(), caller.size()), 5000);
    EXPECT_EQ(caller, plain) << "the caller's buffer must stay unchanged";
    EXPECT_EQ(s.Size(), base.Size());
    EXPECT_EQ(s.Position(), base.Position());
    EXPECT_NE(base.Data().mid(300), plain);

    // Read back from an unaligned position in the middle, in odd-sized pieces.
    s.Seek(300 + 1234, TSeekOrigin::soBeginning);
    QByteArray back(777, Qt::Uninitialized);
    ASSERT_EQ(s.Read(back.data(), back.size()), 777);
    EXPECT_EQ(back, plain.mid(1234, 777));
    // Small writes go through the preallocated buffer.
    s.Seek(10, TSeekOrigin::soBeginning);
    s.WriteBuffer("abc", 3);
    s.Seek(10, TSeekOrigin::soBeginning);
    char three[3];
    s.ReadBuffer(three, 3);
    EXPECT_EQ(QByteArray(three, 3), "abc");
}

TEST(ObfuscationStream, EmptyKeyScramblesByPositionAlone)
{
    TMemoryStream base;
    TObfuscationStream s(&base, "");
    // With every key byte zero, only the position changes a byte: 'x' XOR (i & 0xFF), so positions
    // 0 and 256 are stored alike.
    EXPECT_EQ(s.keyBytes(), std::vector<uint8_t>(32, 0));
    const QByteArray plain(300, 'x');
    s.WriteBuffer(plain.constData(), plain.size());
    const QByteArray &raw = base.Data();
    EXPECT_EQ(raw[0], raw[256]);
    EXPECT_NE(raw[0], raw[1]);
    for (int i : {0, 1, 77, 255, 299})
        EXPECT_EQ(uint8_t(raw[i]), uint8_t('x' ^ (i & 0xFF))) << i;
}

TEST(ObfuscationStream, KeyTextPacking)
{
    // "ABCD" = digits 10 11 12 13: 001010 001011 001100 001101 = 28 B3 0D, no carry; then the
    // extension: byte L+j = byte j XOR byte j-1 (byte L = byte 0 XOR carry).
    const std::vector<uint8_t> k = TObfuscationStream::ExpandKey("ABCD");
    ASSERT_EQ(k.size(), 32u);
    EXPECT_EQ(k[0], 0x28);
    EXPECT_EQ(k[1], 0xB3);
    EXPECT_EQ(k[2], 0x0D);
    EXPECT_EQ(k[3], 0x28);
    EXPECT_EQ(k[4], 0xB3 ^ 0x28);
    // "AB" = 001010 001011: one byte 28, carry 1011 in the top bits (B0).
    const std::vector<uint8_t> k2 = TObfuscationStream::ExpandKey("AB");
    EXPECT_EQ(k2[0], 0x28);
    EXPECT_EQ(k2[1], 0x28 ^ 0xB0);
    EXPECT_EQ(TObfuscationStream(nullptr, "ABCD").currentKey().left(8), QStringLiteral("28B30D28"));
    // Long keys are not extended.
    EXPECT_EQ(TObfuscationStream::ExpandKey(QByteArray(48, 'z')).size(), 36u);
}

TEST(ObfuscationStream, RecoversKeysOfEveryUsableLength)
{
    std::mt19937 rng(2024);
    // Length 22 is refused by CheckKey, so 21 is the longest length tried.
    for (int length = 2; length <= 21; ++length) {
        int accepted = 0;
        for (int trial = 0; trial < 40; ++trial) {
            const QByteArray key = RandomKey(rng, length);
            const std::vector<uint8_t> expanded = TObfuscationStream::ExpandKey(key);
            const QByteArray plain = RandomBytes(rng, 16);
            const QByteArray stored = fixtures::ScrambleBytes(plain, expanded);
            const QByteArray recovered = TObfuscationStream::RecoverKey(stored.constData(), plain.constData(), 16, 0);
            EXPECT_FALSE(recovered.isEmpty());
            if (TObfuscationStream::CheckKey(key).isEmpty()) {
                ++accepted;
                EXPECT_EQ(recovered, key) << "length " << length;
            }
        }
        // Only rare coincidences (or a last digit of 0 after a multiple of four) may be refused.
        EXPECT_GE(accepted, 32) << "length " << length;
    }
    EXPECT_TRUE(TObfuscationStream::CheckKey("").isEmpty());
    EXPECT_TRUE(TObfuscationStream::RecoverKey("\0\1\2\3", "\0\0\0\0", 4, 0).isEmpty());
}

TEST(ObfuscationStream, CheckKeyRefusesKeysThatCannotBeRecovered)
{
    EXPECT_FALSE(TObfuscationStream::CheckKey("A").isEmpty());
    EXPECT_FALSE(TObfuscationStream::CheckKey("ABCD0").isEmpty()); // recovers as "ABCD"
    EXPECT_FALSE(TObfuscationStream::CheckKey("AB@C").isEmpty());
    EXPECT_FALSE(TObfuscationStream::CheckKey(QByteArray(22, 'Q')).isEmpty());
    EXPECT_TRUE(TObfuscationStream::CheckKey("ABCDE").isEmpty());
}

// Containers written with a key open without one, for every length the tools accept.
TEST(ScrambledContainer, OpensWithoutKeyForEveryAcceptedLength)
{
    QTemporaryDir dir;
    std::mt19937 rng(99);
    std::vector<QByteArray> keys{""};
    for (int length = 2; length <= 21; ++length) {
        QByteArray key;
        // Keys are drawn until CheckKey accepts one, up to 100 tries; the isEmpty test makes the
        // first pass draw.
        for (int tries = 0; tries < 100 && (key.isEmpty() || !TObfuscationStream::CheckKey(key).isEmpty()); ++tries)
            key = RandomKey(rng, length);
        ASSERT_TRUE(TObfuscationStream::CheckKey(key).isEmpty()) << "no usable key of length " << length;
        keys.push_back(key);
    }
    int version = 0;
    for (const QByteArray &key : keys) {
        // The version goes 1, 0, 1, … over the keys, starting with 1 for the empty key, so both
        // versions get written.
        version ^= 1;
        const QString file = dir.filePath(QStringLiteral("k%1.qcf").arg(key.size()));
        {
            TFileStream raw(file, TFileMode::fmCreate);
            TObfuscationStream scrambled(&raw, key);
            TQuilFileSystem qfs(file, &scrambled, false, version);
            auto s = qfs.openStream(QStringLiteral("Movies\\clip.txt"), oaCreateAlways);
            // 11 is the length of "content of ".
            s->WriteBuffer("content of " + key, 11 + key.size());
            // The entry stream is closed before the map is written. The block then destroys qfs,
            // scrambled and raw in that order, so the file is complete before it is read back.
            s.reset();
            qfs.WriteFileMap();
        }
        // A stored file that began with the plain signature would mean the header was not
        // scrambled.
        EXPECT_FALSE(testsupport::readFile(file).startsWith("Quil")) << key.constData();
        // The bare name has to find the key without help, and the "@key" name supplies it; both
        // must read the entry under a different case and list the key.
        for (const QString &name : {file, file + u'@' + QString::fromLatin1(key)}) {
            TQuilFileSystem qfs(name, true);
            EXPECT_EQ(qfs.FileVersion(), version);
            EXPECT_TRUE(qfs.IsScrambled());
            auto s = qfs.openStream(QStringLiteral("movies\\CLIP.txt"), oaCreateNever);
            ASSERT_TRUE(s) << key.constData();
            EXPECT_EQ(s->ReadAll(), "content of " + key);
            EXPECT_TRUE(qfs.FileInformation().contains(QStringLiteral("Key: %1\n").arg(QString::fromLatin1(key))))
                << qfs.FileInformation().toStdString();
        }
    }
}

TEST(ScrambledContainer, WrongKeyIsRefused)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("c.qcf"));
    // The fixture scrambles a built container with the expanded key directly, without using the
    // stream.
    ASSERT_TRUE(testsupport::writeFile(file, fixtures::ScrambleBytes(
        fixtures::BuildContainer(1, {{"a.txt", "hello"}}), TObfuscationStream::ExpandKey("Right1"))));
    EXPECT_THROW(TQuilFileSystem(file + QStringLiteral("@Wrong2"), true), EQFSFileSignatureError);
    TQuilFileSystem ok(file + QStringLiteral("@Right1"), true);
    EXPECT_TRUE(ok.FileExists(QStringLiteral("a.txt")));
    // Bytes that are no container under any key.
    ASSERT_TRUE(testsupport::writeFile(file, QByteArray(100, 'z')));
    try {
        TQuilFileSystem bad(file, true);
        FAIL() << "random bytes opened";
    } catch (const EQFSFileSignatureError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("QFS File decrypt - bad signature"));
    }
}
