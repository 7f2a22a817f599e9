// Files written whole or not at all, with the system's reason when the disk fills up on the way.
// A file size limit plays the full disk: the write that reaches it comes back short and the next
// one fails, which plain QSaveFile reports as "Unknown error".
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "FileSizeLimit.h"
#include "SaveFile.h"
#include "TestSupport.h"

TEST(SaveFile, FullDiskGivesItsReasonAndKeepsTheOldFile)
{
    struct Case {
        const char *name;
        int writes;
        int size;
        bool committed;
    } const cases[] = {
        {"one large write", 1, 100000, false},
        {"small writes past the buffer", 2000, 50, false}, // the buffer goes out on the way
        {"small writes within the buffer", 100, 50, false}, // it goes out at the commit
        {"within the limit", 10, 100, true},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.pdf"));
        ASSERT_TRUE(testsupport::writeFile(path, "the old file"));
        const QByteArray piece(c.size, 'x');
        bool written = true; // every write taken
        bool committed = false;
        QString reason;
        {
            // Nothing is asserted while the limit stands: a test's own output must not meet it.
            FileSizeLimit full(4096);
            ASSERT_TRUE(full.active);
            TSaveFile f(path);
            if (f.open(QIODevice::WriteOnly))
                for (int i = 0; i < c.writes; ++i)
                    written = f.write(piece) == piece.size() && written;
            committed = f.Commit();
            reason = f.Reason();
        }
        EXPECT_EQ(committed, c.committed) << c.name;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.pdf")}) << c.name;
        if (c.committed) {
            EXPECT_TRUE(written) << c.name;
            EXPECT_EQ(testsupport::readFile(path), piece.repeated(c.writes)) << c.name;
            continue;
        }
        EXPECT_EQ(reason.toStdString(), FileSizeLimit::Reason().toStdString()) << c.name;
        EXPECT_EQ(testsupport::readFile(path), QByteArray("the old file")) << c.name;
    }

    // A file that cannot be made says why too.
    QTemporaryDir dir;
    TSaveFile missing(dir.filePath(QStringLiteral("no/such/folder/r.pdf")));
    EXPECT_FALSE(missing.open(QIODevice::WriteOnly));
    EXPECT_FALSE(missing.Commit());
    EXPECT_EQ(missing.Reason().toStdString(), std::strerror(ENOENT));
}
