// Files written whole or not at all, with the system's reason when the disk fills up on the way.
// A file size limit plays the full disk: the write that reaches it comes back short and the next
// one fails, which plain QSaveFile reports as "Unknown error". What a save cut short leaves is
// told from the user's own files by the save journal.
#include <memory>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "FileSizeLimit.h"
#include "KilledSave.h"
#include "SaveFile.h"
#include "SaveLeftovers.h"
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

namespace {

QStringList Names(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// The start removes what a save cut short left, and never a file of the user's that merely has
// the shape of one (QSaveFile's temporary names are the file's name, a dot and six letters, as
// "backup" and "Monday" are).
TEST(SaveLeftovers, OnlyTheFilesASaveNotedAreRemoved)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    const QString shared = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(data) && QDir().mkpath(shared));
    SetSaveJournalFolder(dir.filePath(QStringLiteral("state/saving")));
    const std::unique_ptr<void, void (*)(void *)> unset(&dir, [](void *) { SetSaveJournalFolder(QString()); });
    const QString user = data + QStringLiteral("/Plendo.dad");
    const QStringList targets{user, data + QStringLiteral("/Plendo.stats"), data + QStringLiteral("/Plendo.reg"),
                              shared + QStringLiteral("/Plendo.dad")};
    for (const QString &t : targets)
        ASSERT_TRUE(testsupport::writeFile(t, "the data"));
    // The user's own copies, each of the shape.
    const QStringList copies{QStringLiteral("Plendo.dad.backup"), QStringLiteral("Plendo.dad.BACKUP"),
                             QStringLiteral("Plendo.dad.before"), QStringLiteral("Plendo.dad.manual"),
                             QStringLiteral("Plendo.stats.backup"), QStringLiteral("Plendo.reg.backup"),
                             QStringLiteral("Plendo.reg.Monday")};
    for (const QString &c : copies)
        ASSERT_TRUE(QFile::copy(user, data + u'/' + c));
    ASSERT_TRUE(QFile::copy(user, shared + QStringLiteral("/Plendo.dad.backup")));

    const QString left = KilledSave::Kill(user, QStringLiteral("KqWzRt"));
    const QString leftShared = KilledSave::Kill(shared + QStringLiteral("/Plendo.dad"), QStringLiteral("XbnMre"));
    ASSERT_FALSE(left.isEmpty());
    ASSERT_FALSE(leftShared.isEmpty());
    // A copy of a leftover, and a leftover's name given to another file, are the user's.
    ASSERT_TRUE(QFile::copy(left, data + QStringLiteral("/Plendo.stats.KqWzRt")));
    ASSERT_EQ(Names(dir.filePath(QStringLiteral("state/saving"))).size(), 2) << "each killed save is noted";

    // Asked for the settings file alone, only its own are looked at.
    EXPECT_TRUE(RemoveSaveLeftovers({data + QStringLiteral("/Plendo.reg")}).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(left));

    QStringList removed = RemoveSaveLeftovers();
    removed.sort();
    EXPECT_EQ(removed, (QStringList{left, leftShared}));
    QStringList expected = copies;
    expected << QStringLiteral("Plendo.dad") << QStringLiteral("Plendo.reg") << QStringLiteral("Plendo.stats")
             << QStringLiteral("Plendo.stats.KqWzRt");
    expected.sort();
    EXPECT_EQ(Names(data), expected);
    EXPECT_EQ(Names(shared), (QStringList{QStringLiteral("Plendo.dad"), QStringLiteral("Plendo.dad.backup")}));
    EXPECT_TRUE(Names(dir.filePath(QStringLiteral("state/saving"))).isEmpty()) << "the journal is settled";
    EXPECT_EQ(testsupport::readFile(user), QByteArray("the data"));

    // A save at work (another instance, its file held open) keeps its file and its note; once it is
    // gone, the file goes.
    {
        KilledSave working(user, QStringLiteral("PqRsTu"));
        ASSERT_TRUE(working.Ok());
        EXPECT_TRUE(RemoveSaveLeftovers().isEmpty());
        EXPECT_TRUE(QFileInfo::exists(working.Temporary()));
        EXPECT_EQ(Names(dir.filePath(QStringLiteral("state/saving"))).size(), 1);
        working.End();
        EXPECT_EQ(RemoveSaveLeftovers(), QStringList{working.Temporary()});
    }
    EXPECT_TRUE(Names(dir.filePath(QStringLiteral("state/saving"))).isEmpty());

    // A save that commits leaves nothing, note included.
    TSaveFile done(user);
    ASSERT_TRUE(done.open(QIODevice::WriteOnly));
    done.write("new data");
    ASSERT_TRUE(done.Commit());
    EXPECT_TRUE(Names(dir.filePath(QStringLiteral("state/saving"))).isEmpty());
}
