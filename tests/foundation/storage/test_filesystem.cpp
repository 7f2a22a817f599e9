/*
 * Checks the wildcard matchers and time conversions, then the native disk file system against real
 * files in a QTemporaryDir. Wildcards are checked through a table of name and mask pairs, and
 * times through fixed day values. The native file system is checked by creating, probing, opening,
 * listing and removing real files. Listings follow the FindAllFirst/FindAllNext/FindAllClose and
 * FindFirst/FindClose protocol: a zero return means the search record holds an entry, and every
 * search is closed after use. The last test passes a container entry stream to Qt's image reader
 * through TStreamDevice.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include "ContainerFixtures.h"
#include "GenericFileSystem.h"
#include "QFSImageFile.h"
#include "StreamDevice.h"
#include "TestSupport.h"

using testsupport::writeFile;

TEST(GenericFileSystem, WindowsWildcards)
{
    struct Case {
        const char *name;
        const char *mask;
        bool match;
    };
    // Each row pairs a name and a mask with the expected match. "*.*" also matches README, which
    // has no dot, and "x.*" matches a bare "x", but "xy" fails because the literal part before
    // ".*" must match in full.
    const Case cases[] = {
        {"README", "*.*", true},   {"a.b.c", "*.*", true},      {"Photo.JPG", "*.jpg", true},
        {"photo.jpeg", "*.jpg", false}, {"ab", "a?", true},     {"a", "a?", false},
        {"abc", "a*c", true},      {"ac", "a*c", true},         {"abcb", "a*c", false},
        {"x.txt", "x.*", true},    {"x", "x.*", true},          {"xy", "x.*", false},
        {"Ärger.txt", "ärger.TXT", true},
    };
    // On failure the name and mask are printed, so the failing row can be found.
    for (const Case &c : cases)
        EXPECT_EQ(MatchesWildcard(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.match)
            << c.name << " / " << c.mask;
    // Container names ignore case in the whole of Unicode, and have no ".*" rule.
    EXPECT_TRUE(MatchesMaskNoCase(QStringLiteral("Ärger"), QStringLiteral("ärger")));
    EXPECT_TRUE(MatchesMaskNoCase(QStringLiteral("Sub\\A.jpg"), QStringLiteral("*.JPG")));
    // Unlike MatchesWildcard, "x.*" does not match "x" here. The check before it also shows that
    // "*" spans the backslash in Sub\A.jpg.
    EXPECT_FALSE(MatchesMaskNoCase(QStringLiteral("x"), QStringLiteral("x.*")));
}

TEST(GenericFileSystem, FileTimes)
{
    // Zero maps to 109205 steps of 864000000000 each, and the next check shows that one whole unit
    // of date is one such step.
    EXPECT_EQ(DateTimeToFileTime(0), 109205LL * 864000000000LL);
    EXPECT_EQ(DateTimeToFileTime(1) - DateTimeToFileTime(0), 864000000000LL);
    // Half a unit before zero lands exactly half a step before the value for zero, so negative
    // fractions are scaled linearly.
    EXPECT_EQ(DateTimeToFileTime(-0.5), int64_t((109205 - 0.5) * 864000000000.0));
    // 1 January 1980, 00:00:02 is the first DOS second; 1899 has no DOS form.
    const TDateTime jan1980 = 29221;
    // In the DOS date word, month 1 shifted left by 5 plus day 1 gives 0x21 in the high half. The
    // low half holds the seconds counted in two-second steps, so 2 seconds is stored as 1.
    EXPECT_EQ(FileTimeToDosDateTime(DateTimeToFileTime(jan1980 + 2.0 / 86400)), int((0x21u << 16) | 1u));
    // A time before 1980 has no DOS form and converts to 0.
    EXPECT_EQ(FileTimeToDosDateTime(DateTimeToFileTime(0)), 0);
}

TEST(NativeFileSystem, FoldersFilesAndAges)
{
    QTemporaryDir dir;
    TNativeFileSystem &disk = NativeFileSystem();
    const QString root = dir.path();
    // MkDir creates every missing level of the path in one call.
    ASSERT_TRUE(disk.MkDir(root + QStringLiteral("/a/b/c")));
    EXPECT_TRUE(QDir(root + QStringLiteral("/a/b/c")).exists());
    // An empty path is reported as success.
    EXPECT_TRUE(disk.MkDir(QString()));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/a/b/Note.TXT"), "n"));
    // Rm fails on a folder that still holds a file and leaves that file in place, but it removes
    // the empty folder c.
    EXPECT_FALSE(disk.Rm(root + QStringLiteral("/a/b"))) << "a folder with files stays";
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/a/b/Note.TXT")));
    EXPECT_TRUE(disk.Rm(root + QStringLiteral("/a/b/c")));

    // FileAge reports 0 for a missing file instead of failing.
    EXPECT_EQ(disk.FileAge(root + QStringLiteral("/missing.txt")), 0);
    EXPECT_FALSE(disk.FileExists(root + QStringLiteral("/missing.txt")));
    EXPECT_FALSE(disk.FileExists(root + QStringLiteral("/a"))) << "folders are not files";
    // Stored names use "\" and may differ in case from the disk.
    EXPECT_TRUE(disk.FileExists(root + QStringLiteral("/A\\b\\note.txt")));
    EXPECT_GT(disk.FileAge(root + QStringLiteral("/a/b/Note.TXT")), 0);
    // Opening uses the same case-blind lookup, here with mixed separators in the middle of the
    // path.
    auto s = disk.openStream(root + QStringLiteral("/a\\B/note.txt"), oaCreateNever);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ReadAll(), "n");
    // With oaCreateNever a missing file throws EFOpenError rather than giving a null stream.
    EXPECT_THROW(disk.openStream(root + QStringLiteral("/none.txt"), oaCreateNever), EFOpenError);
    s = disk.openStream(root + QStringLiteral("/new.txt"), oaCreateIfNotExist);
    s->WriteBuffer("new", 3);
    // Resetting the pointer releases the stream, which must happen before the file is read back
    // from disk.
    s.reset();
    EXPECT_EQ(testsupport::readFile(root + QStringLiteral("/new.txt")), "new");
    EXPECT_TRUE(disk.Rm(root + QStringLiteral("/new.txt")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/new.txt")));
    // This file system reports -1 for free space.
    EXPECT_EQ(disk.FreeSpace(), -1);
}

TEST(NativeFileSystem, RecursiveListingGivesBareNames)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(writeFile(root + QStringLiteral("/top.txt"), "t"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/one/deep/x.fr3"), "x"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/two/y.FR3"), "y"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/two/.hidden.fr3"), "h"));
    // The link points back to the top folder, so the listing only finishes if it does not descend
    // into links.
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/one/loop"))) << "a link back to the top is not followed";
    TNativeFileSystem &disk = NativeFileSystem();
    QStringList found;
    TSearchRec SR;
    // The walk also searches subfolders, and the extension in the mask matches without regard to
    // case, so y.FR3 counts while top.txt does not.
    for (int rc = disk.FindAllFirst(root + QStringLiteral("/*.fr3"), faNormal, SR); rc == 0; rc = disk.FindAllNext(SR))
        found << SR.Name;
    disk.FindAllClose(SR);
    // y.FR3 at depth one comes before x.fr3 at depth two, and .hidden.fr3 is missing because
    // faHidden was not asked for.
    EXPECT_EQ(found, QStringList({QStringLiteral("y.FR3"), QStringLiteral("x.fr3")})) << "breadth first";
    // When nothing matches the return is nonzero, and the record is still closed after it.
    EXPECT_NE(disk.FindAllFirst(root + QStringLiteral("/*.none"), faNormal, SR), 0);
    disk.FindAllClose(SR);
    // Hidden entries appear only when asked for.
    EXPECT_EQ(disk.FindFirst(root + QStringLiteral("/two/.*"), faNormal, SR), 1);
    ASSERT_EQ(disk.FindFirst(root + QStringLiteral("/two/.*"), faNormal | faHidden, SR), 0);
    EXPECT_EQ(SR.Name, QStringLiteral(".hidden.fr3"));
    EXPECT_EQ(SR.Size, 1);
    disk.FindClose(SR);
}

// A "\" in a name on disk is a separator to this file system: joined to a path, the name would
// reach another file (a folder "one\deep" lists "one/deep" once more). Such names are left out.
TEST(NativeFileSystem, NamesHoldingABackslashAreLeftOut)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(writeFile(root + QStringLiteral("/one/deep/x.fr3"), "x"));
    // Here the backslash is kept as a character in the disk name, which gives a folder literally
    // named one\deep.
    ASSERT_TRUE(writeFile(root + QStringLiteral("/one\\deep/y.fr3"), "y"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/a\\b.fr3"), "a"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/c.fr3"), "c"));
    TNativeFileSystem &disk = NativeFileSystem();
    QStringList found;
    TSearchRec SR;
    for (int rc = disk.FindAllFirst(root + QStringLiteral("/*.fr3"), faNormal, SR); rc == 0; rc = disk.FindAllNext(SR))
        found << SR.Name;
    disk.FindAllClose(SR);
    // Only c.fr3 and x.fr3 are listed: y.fr3 lies under the folder with a backslash in its name,
    // and a\b.fr3 holds a backslash itself.
    EXPECT_EQ(found, QStringList({QStringLiteral("c.fr3"), QStringLiteral("x.fr3")}));
}

TEST(StreamDevice, ImageReaderReadsAContainerEntry)
{
    QImage picture(7, 5, QImage::Format_RGB32);
    picture.fill(qRgb(10, 200, 30));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    // The padding entry puts other data ahead of the picture, so the device must read from the
    // start of the entry and not from the start of the container.
    TQuilFileSystem qfs(QStringLiteral("mem"),
                        new TMemoryStream(fixtures::BuildContainer(1, {{"x", "pad"}, {"pics\\p.png", png}})), true, 1);
    TStreamDevice device(qfs.openStream(QStringLiteral("pics\\p.png"), oaCreateNever));
    // The device reports the size of the entry, not the size of the whole container.
    EXPECT_EQ(device.size(), png.size());
    QImageReader reader(&device);
    const QImage read = reader.read();
    ASSERT_FALSE(read.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(read.size(), QSize(7, 5));
    // A pixel from the middle proves the whole image was decoded, not just its header.
    EXPECT_EQ(read.pixel(3, 2), qRgb(10, 200, 30));
}
