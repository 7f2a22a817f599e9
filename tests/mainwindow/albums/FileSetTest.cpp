// A set of files by what the disk says: every way of naming a file it holds (links of the file and
// of a folder, "\" separators, doubled separators, another case of a component) reaches it; a
// copy, a file of the same name elsewhere and a file of the same name put in its place later do
// not; a file that is not on disk is known by its folder's real path and its name.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FileSet.h"
#include "TestSupport.h"

namespace {

class FileSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path();
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Run/Pictures")));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/other")));
        for (const char *name : {"/Run/Pictures/xray.png", "/Run/Pictures/sky.png", "/other/xray.png"})
            ASSERT_TRUE(testsupport::writeFile(root + QLatin1String(name), QByteArrayLiteral("x-ray bytes")));
        ASSERT_TRUE(QFile::copy(root + QStringLiteral("/Run/Pictures/xray.png"), root + QStringLiteral("/Run/copy.png")));
        ASSERT_TRUE(QFile::link(root + QStringLiteral("/Run/Pictures"), root + QStringLiteral("/album")));
        ASSERT_TRUE(QFile::link(root + QStringLiteral("/Run/Pictures/xray.png"), root + QStringLiteral("/album-scan.png")));
    }
    QTemporaryDir tmp;
    QString root;
};

TEST_F(FileSetTest, EveryNameOfAFileReachesItAndNoOtherFileDoes)
{
    // Stored the way the catalogue stores it.
    const TFileSet set({QString(root).replace(u'/', u'\\') + QStringLiteral("\\Run\\Pictures\\xray.png")});
    ASSERT_FALSE(set.IsEmpty());
    struct Case {
        const char *name;
        bool held;
    } cases[] = {
        {"/Run/Pictures/xray.png", true},
        {"\\Run\\Pictures\\xray.png", true},
        {"/Run//Pictures/./xray.png", true},
        {"/Run/pictures/XRAY.png", true},     // no such names on disk: matched without regard to case
        {"/album/xray.png", true},            // a linked folder (an album of the picture folder)
        {"/album-scan.png", true},            // a link of another name
        {"/Run/Pictures/../Pictures/xray.png", true},
        {"/Run/Pictures/sky.png", false},
        {"/other/xray.png", false},           // the same name and bytes elsewhere
        {"/Run/copy.png", false},             // a copy
        {"/Run/Pictures/gone.png", false},
        {"/Run/Pictures", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set.Holds(root + QLatin1String(c.name)), c.held);
    }
    EXPECT_FALSE(set.Holds(QString()));
    EXPECT_TRUE(TFileSet().IsEmpty());
    EXPECT_FALSE(TFileSet({QString()}).Holds(root + QStringLiteral("/Run/Pictures/sky.png")));
}

TEST_F(FileSetTest, AFileNotOnDiskIsKnownByItsRealFolderAndName)
{
    const TFileSet set({root + QStringLiteral("/Run/Pictures/private.png")});
    ASSERT_FALSE(set.IsEmpty());
    EXPECT_TRUE(set.Holds(root + QStringLiteral("/album/private.png")));
    EXPECT_TRUE(set.Holds(root + QStringLiteral("\\Run\\Pictures\\private.png")));
    EXPECT_FALSE(set.Holds(root + QStringLiteral("/other/private.png")));
    EXPECT_FALSE(set.Holds(root + QStringLiteral("/album/Private.png")));
    EXPECT_EQ(TFileSet::RealPath(root + QStringLiteral("/album/private.png")),
              QDir(root).canonicalPath() + QStringLiteral("/Run/Pictures/private.png"));
}

TEST_F(FileSetTest, AFileReplacedAfterTheSetWasMadeIsAnotherFile)
{
    const QString xray = root + QStringLiteral("/Run/Pictures/xray.png");
    const TFileSet before({xray});
    ASSERT_TRUE(QFile::remove(xray));
    ASSERT_TRUE(QFile::rename(root + QStringLiteral("/Run/copy.png"), xray));
    EXPECT_FALSE(before.Holds(xray));
    EXPECT_TRUE(TFileSet({xray}).Holds(root + QStringLiteral("/album/xray.png")));
}

} // namespace
