// The user's data folder on a small file system that fills up or turns read-only while a session
// records: the user is told during the session, a request to end (SIGTERM, or a second plain
// start) ends the program with what is unsaved set aside in the user's state folder, and the next
// start takes it in, says so and writes it to the user file once the folder can be written again.
//
// The folder is a tmpfs mounted for the test, so the test needs the right to mount (root in CI's
// container); elsewhere it skips.
#include <gtest/gtest.h>

#include <QDirIterator>

#include "ProgramRun.h"
#include "SmallFileSystem.h"
#include "XML.h"

namespace {

// The merge files left in a folder (and below it).
QStringList MergeFiles(const QString &folder)
{
    QStringList files;
    for (QDirIterator it(folder, {QStringLiteral("*.duv")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next();
    return files;
}

// START, the pictures shown and END of the user file's record, as "START", "Image", "END".
QStringList RecordShape(const QString &userFile)
{
    TXML doc;
    try {
        doc.XMLFromFile(userFile);
    } catch (const std::exception &) {
        return {};
    }
    TXMLElement *root = doc.FirstElement(QStringLiteral("PLENDO"));
    TXMLElement *record = root ? root->FirstElement(QStringLiteral("RECORDING")) : nullptr;
    QStringList shape;
    if (record)
        for (const TXMLElement *e : record->Elements())
            shape << (e->Name() == QStringLiteral("SESSIONMARKER") ? e->GetAttribute(QStringLiteral("MARKTYPE")) : e->Name());
    return shape;
}

const QStringList kSession{QStringLiteral("START"), QStringLiteral("Image"), QStringLiteral("Image"), QStringLiteral("END")};

struct Breakage {
    const char *name;
    bool readOnly;
};

class SaveFailureEndToEnd : public ::testing::TestWithParam<Breakage> {
protected:
    void SetUp() override
    {
        if (!ProgramRun::CanDrive())
            GTEST_SKIP() << "the keys go through an X server and xdotool";
        ASSERT_TRUE(run.IsValid());
        run.env.insert(QStringLiteral("XDG_STATE_HOME"), run.Path(QStringLiteral("state")));
        fs = std::make_unique<SmallFileSystem>(run.Path(QStringLiteral("data/plendo")));
        if (!fs->Mounted())
            GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    void TearDown() override
    {
        for (QProcess *p : {run.process.get(), second.get()})
            if (p && p->state() == QProcess::Running) {
                p->kill();
                p->waitForFinished(60000);
            }
        second.reset();
        run.process.reset();
        fs.reset();
    }

    // Starts the program, breaks the data folder, records a session with two pictures and waits
    // for the notice of the failed save (answered).
    void RecordWhileSavesFail()
    {
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
        run.FocusOffSearch();
        ASSERT_TRUE(fs->Break(GetParam().readOnly));

        run.Key(QStringLiteral("alt+s"));
        const QString title = run.WindowNamed(QStringLiteral("Record Plendo Session"));
        ASSERT_FALSE(title.isEmpty()) << run.Log().toStdString();
        ProgramRun::KeysTo(title, QStringLiteral("Return"));
        ASSERT_TRUE(run.Gone(QStringLiteral("Record Plendo Session")));

        const QString notice = run.WindowNamed(QStringLiteral("Cannot save file"));
        ProgramRun::Shot(QStringLiteral("savefail_notice_") + QString::fromLatin1(GetParam().name) + QStringLiteral(".png"));
        ASSERT_FALSE(notice.isEmpty()) << "no notice of the failed save\n" << run.Log().toStdString();
        EXPECT_TRUE(run.Log().contains(QStringLiteral("Save problem mark: "))) << "the record button carries the mark";
        ProgramRun::KeysTo(notice, QStringLiteral("Return"));
        ASSERT_TRUE(run.Gone(QStringLiteral("Cannot save file")));

        // Two pictures of the pictures page (the first tile, and the hidden X-ray of the group),
        // recorded while the saves fail; the session goes on.
        const auto shown = [&](const QString &page, qsizetype from) {
            const bool went = run.WaitLog(QStringLiteral("AdjustMainArea Go: ") + page, from);
            const qsizetype go = run.Log().indexOf(QStringLiteral("AdjustMainArea Go: ") + page, from);
            return went && run.WaitLog(QStringLiteral("AdjustMainArea End"), go);
        };
        for (const QPoint tile : {QPoint(580, 70), QPoint(680, 280)}) {
            qsizetype from = run.Log().size();
            run.Key(QStringLiteral("ctrl+i"));
            ASSERT_TRUE(shown(QStringLiteral("Pictures"), from)) << run.Log().mid(from).toStdString();
            from = run.Log().size();
            run.Click(tile.x(), tile.y());
            ASSERT_TRUE(shown(QStringLiteral("Movies"), from)) << run.Log().mid(from).toStdString();
        }
        EXPECT_TRUE(MergeFiles(run.Path(QStringLiteral("state"))).isEmpty()) << "nothing is set aside while the program runs";
    }

    // The first instance ended by itself, in order, with its data set aside.
    void EndedWithDataSetAside()
    {
        EXPECT_EQ(run.process->exitStatus(), QProcess::NormalExit) << "killed";
        EXPECT_EQ(run.process->exitCode(), 0);
        const QString log = run.Log();
        EXPECT_TRUE(log.contains(QStringLiteral("The unsaved user data is kept in "))) << log.right(4000).toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Last line"))) << log.right(4000).toStdString();
    }

    // The start after it: says that the data was restored (the box answered) and shows its
    // window; a start that asks whether to go on recording (the settings of a close during a
    // session) is answered no.
    static void AnswerRestored(ProgramRun &run, const std::function<QString()> &log)
    {
        const QString restored = run.WindowNamed(QStringLiteral("Unsaved changes restored"));
        ProgramRun::Shot(QStringLiteral("savefail_restored.png"));
        ASSERT_FALSE(restored.isEmpty()) << log().toStdString();
        ProgramRun::KeysTo(restored, QStringLiteral("Return"));
        // A start whose folder is still broken also tells that its save failed (answered).
        const bool shown = WaitUntil([&] {
            for (const auto &[title, key] : {std::pair{QStringLiteral("Record Plendo Session"), QStringLiteral("Escape")},
                                             std::pair{QStringLiteral("Cannot save file"), QStringLiteral("Return")}})
                if (const QString w = run.WindowNamed(title, 1); !w.isEmpty())
                    ProgramRun::KeysTo(w, key);
            return log().contains(QStringLiteral("FormShow - end"));
        }, 180000);
        ASSERT_TRUE(shown) << log().toStdString();
    }

    ProgramRun run;
    std::unique_ptr<SmallFileSystem> fs;
    std::unique_ptr<QProcess> second;
};

TEST_P(SaveFailureEndToEnd, SigtermSetsTheSessionAsideAndTheNextStartRestoresIt)
{
    ASSERT_NO_FATAL_FAILURE(RecordWhileSavesFail());
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000)) << "the request to end was refused\n" << run.Log().right(4000).toStdString();
    ASSERT_NO_FATAL_FAILURE(EndedWithDataSetAside());
    ASSERT_EQ(MergeFiles(run.Path(QStringLiteral("state"))).size(), 1);

    // Space returns; the next start takes the session in and writes it to the user file.
    ASSERT_TRUE(fs->Mend(GetParam().readOnly));
    ASSERT_TRUE(run.Start());
    ASSERT_NO_FATAL_FAILURE(AnswerRestored(run, [&] { return run.Log(); }));
    EXPECT_TRUE(WaitUntil([&] { return RecordShape(run.UserFile()) == kSession; }, 60000))
        << RecordShape(run.UserFile()).join(u' ').toStdString();
    EXPECT_TRUE(MergeFiles(run.Path(QStringLiteral("state"))).isEmpty()) << "deleted once the user file holds it";
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    EXPECT_EQ(run.process->exitCode(), 0);
    EXPECT_EQ(RecordShape(run.UserFile()), kSession);
}

// A second plain start asks the first to end the same way: the first ends by itself, before any
// kill, and the second takes its data in.
TEST_P(SaveFailureEndToEnd, ASecondStartEndsTheFirstInOrderAndRestoresItsSession)
{
    ASSERT_NO_FATAL_FAILURE(RecordWhileSavesFail());
    second = run.Make();
    second->setArguments({QStringLiteral("--Logging"), QStringLiteral("--SuppressSplashScreen"), QStringLiteral("-P"), run.Run()});
    StartedLog secondLog(run.Path(QStringLiteral("pub")));
    secondLog.Starting();
    second->start();
    ASSERT_TRUE(second->waitForStarted(10000));
    ASSERT_TRUE(run.process->waitForFinished(60000)) << "the first did not end\n" << run.Log().right(4000).toStdString();
    ASSERT_NO_FATAL_FAILURE(EndedWithDataSetAside());

    // The second, its folder still broken, takes the data in and keeps the file for now.
    std::swap(run.process, second);
    ASSERT_NO_FATAL_FAILURE(AnswerRestored(run, [&] { return secondLog.Text(); }));
    EXPECT_EQ(MergeFiles(run.Path(QStringLiteral("state"))).size(), 1);

    // Space returns: its close writes everything to the user file.
    ASSERT_TRUE(fs->Mend(GetParam().readOnly));
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000)) << secondLog.Text().right(4000).toStdString();
    EXPECT_EQ(run.process->exitCode(), 0);
    EXPECT_EQ(RecordShape(run.UserFile()), kSession) << secondLog.Text().right(4000).toStdString();
    EXPECT_TRUE(MergeFiles(run.Path(QStringLiteral("state"))).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(DataFolder, SaveFailureEndToEnd,
                         ::testing::Values(Breakage{"Full", false}, Breakage{"ReadOnly", true}),
                         [](const ::testing::TestParamInfo<Breakage> &info) { return std::string(info.param.name); });

} // namespace
