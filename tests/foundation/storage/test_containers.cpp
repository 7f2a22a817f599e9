/*
 * Tests the container reader and writer (TQuilFileSystem) against byte images that BuildContainer
 * makes independently, either plain or scrambled with ScrambleBytes. Those images are kept either
 * in a TMemoryStream opened with an explicit format version or in a temporary file opened by path,
 * where a trailing "@key" names the scrambling key. Each test builds a container, opens it, then
 * checks look-ups, search masks, entry streams, dates, thread and descriptor behaviour, or the
 * bytes left after writing. Tests that inspect written bytes do so only after the writing
 * container's scope has ended.
 */
#include <atomic>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "ContainerFixtures.h"
#include "ObfuscationStream.h"
#include "QFSImageFile.h"
#include "TestSupport.h"

using fixtures::BuildContainer;

namespace {

// Collects the names a search yields for mask and attr, running FindFirst then FindNext until
// either returns non-zero.
QStringList SearchNames(TFileSystem &fs, const QString &mask, int attr = faNormal)
{
    QStringList names;
    TSearchRec SR;
    for (int rc = fs.FindFirst(mask, attr, SR); rc == 0; rc = fs.FindNext(SR))
        names << SR.Name;
    // Called even when FindFirst found nothing, so every search started here is closed.
    fs.FindClose(SR);
    return names;
}

QByteArray ReadEntry(TFileSystem &fs, const QString &name)
{
    // oaCreateNever opens only an existing entry; a missing one gives a null stream.
    auto s = fs.openStream(name, oaCreateNever);
    // The marker keeps an absent entry from comparing equal to an entry with empty data.
    return s ? s->ReadAll() : QByteArray("<missing>");
}

} // namespace

TEST(Container, WritesTheExactLayout)
{
    struct Case {
        int version;
        QByteArray name;
        qsizetype size;
    };
    // Version 1 "a.txt": header 16+1 = 17, data 5 → 22, record 4×8 + 8 date + 5 name + 5 zero
    // bytes = 50 → 72, trailer 8 → 80. Version 0 has no date field, so 72. The third name is 16
    // UTF-8 bytes, 11 more than "a.txt": 91, so name lengths count bytes, not characters.
    const Case cases[] = {{1, "a.txt", 80}, {0, "a.txt", 72}, {1, "\xC3\x84rzte\\\xC3\x9C" "ber.txt", 91}};
    for (const Case &c : cases) {
        // Kept outside the container's scope so its bytes can still be read after the container is
        // destroyed.
        auto *mem = new TMemoryStream;
        {
            TQuilFileSystem qfs(QStringLiteral("mem"), mem, false, c.version);
            // 25 = the 17-byte header plus an 8-byte trailer giving a map length of 0.
            EXPECT_EQ(mem->Size(), 25) << "an empty container";
            auto s = qfs.openStream(QString::fromUtf8(c.name), oaCreateAlways);
            s->WriteBuffer("hello", 5);
            // Only version 1 records have a date field to set.
            if (c.version == 1)
                static_cast<TQFSFileStream *>(s.get())->SetDateTime(45000.5);
        }
        const QByteArray expected = BuildContainer(c.version, {{c.name, "hello", c.version == 1 ? 45000.5 : 0}});
        EXPECT_EQ(expected.size(), c.size);
        // Hex dumps make a failing comparison show the differing byte positions.
        EXPECT_EQ(mem->Data().toHex(), expected.toHex()) << c.name.constData();
        delete mem;
    }
}

// Names compare without regard to case in the whole of Unicode ("Ä" = "ä"), in both versions,
// plain and scrambled: look-ups, the first of two records of one name, and search masks.
TEST(Container, ReadsBothVersionsAndFirstOfDuplicateNames)
{
    QTemporaryDir dir;
    const auto u = [](const char *utf8) { return QString::fromUtf8(utf8); };
    for (const bool scrambled : {false, true}) {
        for (const int version : {0, 1}) {
            // The list contains two pairs of names that differ only in case, and in each pair the
            // first record is the one that must win.
            const QByteArray bytes = BuildContainer(version, {{"Pics\\B.jpg", "first", 44000.25},
                                                              {"a.txt", "hello"},
                                                              {"pics\\b.JPG", "second"},
                                                              {"\xC3\x84rzte\\\xC3\x9C" "ber.txt", "u"},
                                                              {"\xC3\x84RGER.txt", "upper"},
                                                              {"\xC3\xA4rger.TXT", "lower"}});
            const QString file = dir.filePath(QStringLiteral("c%1%2.qcf").arg(version).arg(scrambled));
            ASSERT_TRUE(testsupport::writeFile(
                file, scrambled ? fixtures::ScrambleBytes(bytes, TObfuscationStream::ExpandKey("Right1")) : bytes));
            // The "@Right1" suffix selects the key; the plain file is opened by its bare path.
            TQuilFileSystem qfs(scrambled ? file + QStringLiteral("@Right1") : file, true);
            const std::string where = "version " + std::to_string(version) + (scrambled ? " scrambled" : " plain");
            EXPECT_EQ(qfs.FileVersion(), version);
            EXPECT_EQ(qfs.IsScrambled(), scrambled);
            // Names come back sorted without regard to case, one per name, spelled as in the first
            // record of that name.
            EXPECT_EQ(qfs.EntryNames(), QStringList({QStringLiteral("a.txt"), QStringLiteral("Pics\\B.jpg"),
                                                     u("\xC3\x84RGER.txt"), u("\xC3\x84rzte\\\xC3\x9C" "ber.txt")}))
                << where;
            // A folder part that differs in non-ASCII case still matches.
            EXPECT_EQ(ReadEntry(qfs, u("\xC3\x84RZTE\\\xC3\x9C" "BER.txt")), "u") << where;
            EXPECT_EQ(ReadEntry(qfs, u("\xC3\xA4rzte\\\xC3\xBC" "ber.TXT")), "u") << where;
            EXPECT_EQ(ReadEntry(qfs, u("\xC3\xA4rger.txt")), "upper") << where;
            EXPECT_TRUE(qfs.FileExists(u("\xC3\xA4RGER.TXT"))) << where;
            EXPECT_EQ(ReadEntry(qfs, QStringLiteral("PICS\\b.jpg")), "first");
            EXPECT_EQ(ReadEntry(qfs, QStringLiteral("\\pics/b.jpg")), "first") << "leading delimiter and '/'";
            EXPECT_EQ(ReadEntry(qfs, QStringLiteral("A.TXT")), "hello");
            // A bare file name does not match an entry stored under a folder.
            EXPECT_EQ(qfs.openStream(QStringLiteral("b.jpg"), oaCreateNever), nullptr);
            // A mask without a folder part is tested against whole stored paths and lists full
            // names.
            EXPECT_EQ(SearchNames(qfs, u("\xC3\xA4*.TXT")),
                      QStringList({u("\xC3\x84RGER.txt"), u("\xC3\x84rzte\\\xC3\x9C" "ber.txt")}))
                << where;
            // A mask with a folder part lists names relative to that folder.
            EXPECT_EQ(SearchNames(qfs, u("\xC3\xA4RZTE\\\xC3\xBC*")), QStringList({u("\xC3\x9C" "ber.txt")})) << where;
            EXPECT_EQ(SearchNames(qfs, u("\xC3\xA4rger.txt")), QStringList({u("\xC3\x84RGER.txt")})) << where;
            // 44000.25 is 18 June 2020, 06:00; version 0 entries carry no date.
            const int age = qfs.FileAge(QStringLiteral("pics\\b.jpg"));
            // FileAge packs the date DOS-style: year−1980 (40) from bit 25, month from bit 21, day
            // from bit 16, hour from bit 11; the minutes and seconds are zero.
            if (version == 1)
                EXPECT_EQ(age, int((40u << 25) | (6u << 21) | (18u << 16) | (6u << 11)));
            else
                EXPECT_EQ(age, 0);
        }
    }
    // A new entry whose name differs only in non-ASCII case replaces the old one.
    auto *mem = new TMemoryStream;
    TQuilFileSystem qfs(QStringLiteral("mem"), mem, true, 1);
    qfs.openStream(u("\xC3\x84RGER.txt"), oaCreateAlways)->WriteBuffer("old", 3);
    qfs.openStream(u("\xC3\xA4rger.txt"), oaCreateAlways)->WriteBuffer("new", 3);
    // The second write replaced the first record, and the listed spelling is the new one.
    EXPECT_EQ(qfs.EntryNames(), QStringList({u("\xC3\xA4rger.txt")}));
    // SetDateTime finds the entry whatever case the name is given in, and returns true when it
    // does.
    EXPECT_TRUE(qfs.SetDateTime(u("\xC3\x84RGER.TXT"), 45000.5));
    EXPECT_EQ(ReadEntry(qfs, u("\xC3\x84rger.txt")), "new");
}

TEST(Container, SearchMasksAreAnchoredAndEscaped)
{
    const QByteArray bytes = BuildContainer(1, {{"a.jpg", "1"}, {"sub\\b.jpg", "22"}, {"c.png", "333"},
                                                {"ba.jpg", "4444"}, {"x(1)[2].jpg", "5"}, {"axjpg", "6"}});
    TQuilFileSystem qfs(QStringLiteral("mem"), new TMemoryStream(bytes), true, 1);
    struct Case {
        const char *mask;
        QStringList names;
    };
    // Masks match the whole name: "*" and "?" are wildcards, a trailing "*" may match nothing, and
    // a leading "/" or "/" as delimiter acts like "\".
    const Case cases[] = {
        {"*.jpg", {"a.jpg", "ba.jpg", "sub\\b.jpg", "x(1)[2].jpg"}},
        {"sub\\*.jpg", {"b.jpg"}},
        {"/SUB/*.JPG", {"b.jpg"}},
        {"a.jpg", {"a.jpg"}},          // not "ba.jpg"
        {"?.jpg", {"a.jpg"}},
        {"x(1)[2].jpg", {"x(1)[2].jpg"}}, // no regular-expression syntax
        {"a.jpg*", {"a.jpg"}},
        {"*.gif", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SearchNames(qfs, QString::fromLatin1(c.mask)), c.names) << c.mask;
    // Adding faDirectory to the requested attributes lists nothing.
    EXPECT_TRUE(SearchNames(qfs, QStringLiteral("*"), faDirectory | faNormal).isEmpty());

    TSearchRec SR;
    ASSERT_EQ(qfs.FindFirst(QStringLiteral("sub\\b.jpg"), faNormal, SR), 0);
    // SR.Size is the entry's data length ("22").
    EXPECT_EQ(SR.Size, 2);
    EXPECT_EQ(SR.Attr, faNormal);
    qfs.FindClose(SR);

    // Exact look-ups: a name is never found inside another, and brackets are plain characters.
    EXPECT_FALSE(qfs.FileExists(QStringLiteral("a.jp")));
    EXPECT_TRUE(qfs.FileExists(QStringLiteral("X(1)[2].JPG")));
    EXPECT_FALSE(qfs.FileExists(QStringLiteral("*.jpg")));
    EXPECT_FALSE(qfs.FileExists(QStringLiteral("a.jpg ")));
    // FileAge gives 0 for a name that is not found.
    EXPECT_EQ(qfs.FileAge(QStringLiteral("a.jp")), 0);
}

TEST(Container, ReadsStayInsideTheEntry)
{
    QByteArray big(100000, Qt::Uninitialized);
    // Bytes vary with position, so a read from the wrong offset gives different data.
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    // Neighbouring entries make any read past either end of "big" pick up foreign bytes.
    const QByteArray bytes = BuildContainer(1, {{"before", "BBBB"}, {"big", big}, {"after", "AAAA"}});
    TQuilFileSystem qfs(QStringLiteral("mem"), new TMemoryStream(bytes), true, 1);
    auto s = qfs.openStream(QStringLiteral("big"), oaCreateNever);
    ASSERT_EQ(s->Size(), big.size());
    QByteArray got;
    char chunk[4096];
    // 4096-byte chunks: 24 full ones, then 1696 bytes, then 0 ends the loop.
    for (int64_t n; (n = s->Read(chunk, sizeof chunk)) > 0;)
        got.append(chunk, qsizetype(n));
    EXPECT_EQ(got, big);
    EXPECT_EQ(s->Read(chunk, 10), 0);
    // soEnd counts from the end of the entry, not from the end of the container.
    EXPECT_EQ(s->Seek(-3, TSeekOrigin::soEnd), big.size() - 3);
    EXPECT_EQ(s->Read(chunk, 10), 3);
    // Seeking before the entry's start is accepted, but reading there yields nothing.
    s->Seek(-5, TSeekOrigin::soBeginning);
    EXPECT_EQ(s->Read(chunk, 10), 0) << "before the entry's start";
    s->Seek(big.size() + 100, TSeekOrigin::soBeginning);
    EXPECT_EQ(s->Read(chunk, 10), 0);
    // Entry streams opened from a read-only container refuse writes and resizing with EQFSError.
    EXPECT_THROW(s->Write("x", 1), EQFSError);
    EXPECT_THROW(s->SetSize(3), EQFSError);
}

TEST(Container, DamagedMapsAreRefused)
{
    const QByteArray good = BuildContainer(1, {{"a.txt", "hello"}});
    // The record starts at 22: DataStart at 30, DataLen at 38, NameLen at 46; the trailer at 72.
    struct Damage {
        const char *what;
        qsizetype offset;
        int64_t value;
    };
    // "trailer cutting a record": a map length of 30 makes the map begin at 72−30 = 42, inside the
    // record. "data over the map": data at 20 with length 5 runs to 25, past the record start at
    // 22.
    const Damage damages[] = {
        {"trailer beyond the file", 72, 1000},
        {"negative trailer", 72, -1},
        {"trailer cutting a record", 72, 30},
        {"data before the header", 30, 3},
        {"data over the map", 30, 20},
        {"huge data length", 38, INT64_MAX - 5},
        {"negative data length", 38, -1},
        {"empty name", 46, 0},
        {"name beyond the map", 46, 60},
        {"name too long", 46, 261},
    };
    for (const Damage &d : damages) {
        QByteArray bad = good;
        qToLittleEndian<qint64>(d.value, bad.data() + d.offset);
        // The temporary is built inside EXPECT_THROW because the constructor itself must reject
        // the image.
        EXPECT_THROW(TQuilFileSystem(QStringLiteral("mem"), new TMemoryStream(bad), true, 1), EQFSFileFormatError)
            << d.what;
    }
    // The same damage in a file opened by name.
    QTemporaryDir dir;
    QByteArray bad = good;
    // A data length of 99999 runs far past the 80-byte file.
    qToLittleEndian<qint64>(99999, bad.data() + 38);
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("bad.qcf")), bad));
    try {
        TQuilFileSystem qfs(dir.filePath(QStringLiteral("bad.qcf")), true);
        FAIL() << "a damaged map opened";
    } catch (const EQFSFileFormatError &e) {
        // The exception's message text is part of what is checked.
        EXPECT_EQ(e.message(), QStringLiteral("QFS File format error"));
    }
}

TEST(Container, CreateCloseReopenKeepsTheOldMapUntilTheNewOneIsWritten)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("c.qcf"));
    // The existing bytes are captured before opening for writing, so they can be compared
    // afterwards.
    ASSERT_TRUE(testsupport::writeFile(file, BuildContainer(1, {{"one.txt", "1"}, {"two.txt", "22"}})));
    const QByteArray before = testsupport::readFile(file);
    {
        TQuilFileSystem qfs(file, false);
        auto s = qfs.openStream(QStringLiteral("Three\\three.txt"), oaCreateAlways);
        s->WriteBuffer("333", 3);
        // Rewinds the new entry; writing "4" overwrites its first byte, giving "433".
        s->Seek(0, TSeekOrigin::soBeginning);
        s->WriteBuffer("4", 1);
        s.reset();
        // Replacing an entry keeps the old bytes but not the old record.
        auto t = qfs.openStream(QStringLiteral("ONE.txt"), oaCreateAlways);
        t->WriteBuffer("new one", 7);
    }
    const QByteArray after = testsupport::readFile(file);
    // New data and the new map go after the old bytes, so the old prefix, map included, is
    // unchanged.
    EXPECT_EQ(after.left(before.size()), before) << "the old map must stay intact";
    TQuilFileSystem qfs(file, true);
    EXPECT_EQ(qfs.EntryNames(), QStringList({QStringLiteral("ONE.txt"), QStringLiteral("Three\\three.txt"),
                                             QStringLiteral("two.txt")}));
    EXPECT_EQ(ReadEntry(qfs, QStringLiteral("one.txt")), "new one");
    EXPECT_EQ(ReadEntry(qfs, QStringLiteral("three\\three.txt")), "433");
    EXPECT_EQ(ReadEntry(qfs, QStringLiteral("two.txt")), "22");
    // A container opened by path with true cannot create entries.
    EXPECT_THROW(qfs.openStream(QStringLiteral("new.txt"), oaCreateAlways), EQFSError) << "read-only container";

    // Opening without a change rewrites nothing.
    { TQuilFileSystem again(file, false); }
    // A writable open that changes nothing leaves the file byte-for-byte the same.
    EXPECT_EQ(testsupport::readFile(file), after);
}

TEST(Container, DateChangesAreWrittenBack)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("d.qcf"));
    ASSERT_TRUE(testsupport::writeFile(file, BuildContainer(1, {{"a.txt", "hello", 40000}})));
    {
        TQuilFileSystem qfs(file, false);
        EXPECT_TRUE(qfs.SetDateTime(QStringLiteral("A.TXT"), 44000.25));
        // SetDateTime returns false for a name that is not in the container.
        EXPECT_FALSE(qfs.SetDateTime(QStringLiteral("b.txt"), 1));
    }
    TQuilFileSystem qfs(file, true);
    TSearchRec SR;
    ASSERT_EQ(qfs.FindFirst(QStringLiteral("a.txt"), faNormal, SR), 0);
    // The new date, written back on close, is read again from the reopened file.
    EXPECT_EQ(SR.FindData.LastWriteTime, DateTimeToFileTime(44000.25));
}

TEST(Container, FileNameKeyPartAndFolders)
{
    QTemporaryDir dir;
    // An "@" inside the folder name must not be taken as the key separator.
    const QString folder = dir.filePath(QStringLiteral("x@y"));
    const QByteArray plain = BuildContainer(1, {{"a.txt", "hello"}});
    ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/plain.qcf"), plain));
    TQuilFileSystem qfs(folder + QStringLiteral("/plain.qcf"), true);
    EXPECT_EQ(ReadEntry(qfs, QStringLiteral("a.txt")), "hello");
    EXPECT_FALSE(qfs.IsScrambled());
    // FileInformation gives the path and the format version.
    EXPECT_EQ(qfs.FileInformation(), QStringLiteral("File: %1/plain.qcf, format:1").arg(folder));
    // The empty key: the position term alone, opened with and without naming it.
    ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/s.qcf"),
                                       fixtures::ScrambleBytes(plain, std::vector<uint8_t>(32, 0))));
    for (const QString &name : {QStringLiteral("/s.qcf"), QStringLiteral("/s.qcf@")}) {
        TQuilFileSystem s(folder + name, true);
        EXPECT_TRUE(s.IsScrambled());
        EXPECT_EQ(ReadEntry(s, QStringLiteral("a.txt")), "hello");
    }
    // A missing file fails with EFOpenError, not with a format error.
    EXPECT_THROW(TQuilFileSystem(folder + QStringLiteral("/missing.qcf"), true), EFOpenError);
}

TEST(Container, FourThreadsReadOneContainerAtOnce)
{
    std::vector<fixtures::Entry> entries;
    for (int e = 0; e < 8; ++e) {
        QByteArray data(200000 + e * 1000, Qt::Uninitialized);
        for (int i = 0; i < data.size(); ++i)
            data[i] = char((i * 31 + e * 17) ^ (i >> 8));
        entries.push_back({QByteArray("e") + QByteArray::number(e), data});
    }
    QTemporaryDir dir;
    const QString plainFile = dir.filePath(QStringLiteral("p.qcf"));
    const QString scrambledFile = dir.filePath(QStringLiteral("s.qcf"));
    const QByteArray bytes = BuildContainer(1, entries);
    ASSERT_TRUE(testsupport::writeFile(plainFile, bytes));
    ASSERT_TRUE(testsupport::writeFile(scrambledFile,
                                       fixtures::ScrambleBytes(bytes, TObfuscationStream::ExpandKey("Thr3ads"))));
    for (const QString &file : {plainFile, scrambledFile}) {
        TQuilFileSystem qfs(file, true);
        std::atomic<int> mismatches{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                // Seeding with the thread index makes every run use the same choices.
                std::mt19937 rng{static_cast<unsigned>(t)};
                QByteArray buf(65536, Qt::Uninitialized);
                for (int round = 0; round < 150; ++round) {
                    const fixtures::Entry &e = entries[rng() % entries.size()];
                    auto s = qfs.openStream(QString::fromLatin1(e.name), oaCreateNever);
                    // pos is always inside the entry, so a read of 0 or less counts as a mismatch.
                    const int64_t pos = rng() % e.data.size();
                    s->Seek(pos, TSeekOrigin::soBeginning);
                    // Lengths range from 1 to 65536; reads near the end return fewer bytes, and
                    // mid() truncates the expected slice the same way.
                    const int64_t n = s->Read(buf.data(), 1 + rng() % buf.size());
                    if (n <= 0 || buf.left(qsizetype(n)) != e.data.mid(qsizetype(pos), qsizetype(n)))
                        ++mismatches;
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
        EXPECT_EQ(mismatches.load(), 0) << file.toStdString();
    }
}

namespace {

// The offset of the open descriptor of file (the position a read() or seek() moves), -1 when the
// file is not open.
int64_t DescriptorOffset(const QString &file)
{
    const QString target = QFileInfo(file).canonicalFilePath();
    // Linux-specific: each /proc/self/fd entry is a link to an open file, and fdinfo holds its
    // "pos:" line.
    for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + fd) != target)
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : info.readAll().split('\n'))
            if (line.startsWith("pos:"))
                return line.mid(4).trimmed().toLongLong();
    }
    return -1;
}

} // namespace

// Entry streams of a container opened for reading each read at their own position: the file has no
// shared position that reads move (and so nothing that readers on several threads must take turns
// at); two streams read in turns each get their own bytes, plain and scrambled.
TEST(Container, ReadsUseNoSharedFilePosition)
{
    QByteArray a(300000, Qt::Uninitialized), b(200000, Qt::Uninitialized);
    for (int i = 0; i < a.size(); ++i)
        a[i] = char(i * 7 + (i >> 9));
    for (int i = 0; i < b.size(); ++i)
        b[i] = char(i * 13 + (i >> 7));
    const QByteArray bytes = BuildContainer(1, {{"a", a}, {"b", b}});
    QTemporaryDir dir;
    const QString plainFile = dir.filePath(QStringLiteral("p.qcf"));
    const QString scrambledFile = dir.filePath(QStringLiteral("s.qcf"));
    ASSERT_TRUE(testsupport::writeFile(plainFile, bytes));
    ASSERT_TRUE(testsupport::writeFile(scrambledFile, fixtures::ScrambleBytes(bytes, TObfuscationStream::ExpandKey("P0sition"))));
    for (const QString &file : {plainFile, scrambledFile}) {
        TQuilFileSystem qfs(file, true);
        // The descriptor's offset right after opening serves as the baseline.
        const int64_t opened = DescriptorOffset(file);
        ASSERT_GE(opened, 0) << "the container's file is open";
        auto sa = qfs.openStream(QStringLiteral("a"), oaCreateNever);
        auto sb = qfs.openStream(QStringLiteral("b"), oaCreateNever);
        // b starts reading halfway through, so the two streams sit far apart in the file.
        sb->Seek(150000, TSeekOrigin::soBeginning);
        QByteArray readA, readB;
        QByteArray chunk(7000, Qt::Uninitialized);
        // a takes 43 non-empty reads (42×7000 + 6000); b asks for 43×3000 = 129000 bytes, more
        // than its remaining 50000, so it is read to the end.
        for (int64_t n; (n = sa->Read(chunk.data(), chunk.size())) > 0;) {
            readA.append(chunk.constData(), qsizetype(n));
            if (const int64_t m = sb->Read(chunk.data(), 3000); m > 0)
                readB.append(chunk.constData(), qsizetype(m));
        }
        EXPECT_EQ(readA, a) << file.toStdString();
        EXPECT_EQ(readB, b.mid(150000)) << file.toStdString();
        // An unchanged offset shows that none of the reads moved the descriptor's position.
        EXPECT_EQ(DescriptorOffset(file), opened) << file.toStdString();
    }
}

TEST(Container, EntryStreamsOutliveTheirContainer)
{
    auto qfs = std::make_unique<TQuilFileSystem>(QStringLiteral("mem"),
                                                 new TMemoryStream(BuildContainer(1, {{"a.txt", "hello"}})), true, 1);
    auto s = qfs->openStream(QStringLiteral("a.txt"), oaCreateNever);
    // Destroying the container must leave the already-opened stream readable.
    qfs.reset();
    EXPECT_EQ(s->ReadAll(), "hello");
}

TEST(Container, ReadsAMapLargerThanOneReadWindow)
{
    // Thousands of entries with names of varying length: several names cross a 64 KiB read boundary.
    std::vector<fixtures::Entry> entries;
    for (int e = 0; e < 3000; ++e) {
        const QByteArray number = QByteArray::number(e);
        // Name lengths cycle through 97 values, so record boundaries fall at varying places
        // relative to 64 KiB.
        entries.push_back({"pics\\" + QByteArray(e % 97, 'x') + number + ".jpg", number});
    }
    const QByteArray bytes = BuildContainer(1, entries);
    // Ensures the map really spans several 64 KiB windows.
    ASSERT_GT(bytes.size(), 3 * 65536);
    TQuilFileSystem qfs(QStringLiteral("mem"), new TMemoryStream(bytes), true, 1);
    EXPECT_EQ(qfs.EntryNames().size(), 3000);
    for (const fixtures::Entry &e : entries)
        ASSERT_EQ(ReadEntry(qfs, QString::fromLatin1(e.name)), e.data) << e.name.constData();
}

TEST(Container, ANameStoredWithSlashesIsListedAndOpenedAlike)
{
    // Written by another packer: "/" between folders. Whatever a search lists must open.
    TQuilFileSystem qfs(QStringLiteral("mem"), new TMemoryStream(BuildContainer(1, {{"pics/a.jpg", "A"}})), true, 1);
    const QStringList listed = SearchNames(qfs, QStringLiteral("*.jpg"));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_TRUE(qfs.FileExists(listed[0]));
    EXPECT_EQ(ReadEntry(qfs, listed[0]), "A");
    // A mask with a "\" folder part still matches the "/" stored name and lists it relative to the
    // folder.
    EXPECT_EQ(SearchNames(qfs, QStringLiteral("pics\\*.jpg")), QStringList{QStringLiteral("a.jpg")});
}
