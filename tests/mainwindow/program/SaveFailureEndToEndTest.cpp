// The user's data folder on a small file system that fills up or turns read-only while a session
// records: the user is told during the session, a request to end (SIGTERM, or a second plain
// start) ends the program with what is unsaved set aside in the user's state folder, and the next
// start takes it in, says so and writes it to the user file once the folder can be written again,
// whatever the user file's time says. Data, state and cache folders on one file system, the
// runtime folder on another (as $XDG_RUNTIME_DIR is a tmpfs of its own): the set-aside goes to
// the persistent state folder and outlives the log-out that empties the runtime folder; only when
// that file system is full does it go to the runtime folder, and the log says it lasts until the
// log-out. A close from the window answered "No" to trying the save again sets the session aside
// as well and says where.
//
// The folders are tmpfs mounts made for the test, so the test needs the right to mount (root in
// CI's container); elsewhere it skips.
#include <gtest/gtest.h>

#include <QDirIterator>

#include "ProgramRun.h"
#include "WindowManager.h"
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

// Starts the program, breaks the data folder (breakIt), records a session with two pictures and
// waits for the notice of the failed save (answered). Nothing lies in setAside meanwhile.
void RecordWhileSavesFail(ProgramRun &run, const std::function<bool()> &breakIt, const QString &setAside, const QString &shot)
{
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    run.FocusOffSearch();
    ASSERT_TRUE(breakIt());

    run.Key(QStringLiteral("alt+s"));
    const QString title = run.WindowNamed(QStringLiteral("Record Plendo Session"));
    ASSERT_FALSE(title.isEmpty()) << run.Log().toStdString();
    ProgramRun::KeysTo(title, QStringLiteral("Return"));
    ASSERT_TRUE(run.Gone(QStringLiteral("Record Plendo Session")));

    const QString notice = run.WindowNamed(QStringLiteral("Cannot save file"));
    ProgramRun::Shot(QStringLiteral("savefail_notice_") + shot + QStringLiteral(".png"));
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
    EXPECT_TRUE(MergeFiles(setAside).isEmpty()) << "nothing is set aside while the program runs";
}

// The program ended by itself, in order, with its data set aside.
void EndedWithDataSetAside(const ProgramRun &run)
{
    EXPECT_EQ(run.process->exitStatus(), QProcess::NormalExit) << "killed";
    EXPECT_EQ(run.process->exitCode(), 0);
    const QString log = run.Log();
    EXPECT_TRUE(log.contains(QStringLiteral("The unsaved user data is kept in "))) << log.right(4000).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Last line"))) << log.right(4000).toStdString();
}

// The start after it: says that the data was restored (the box answered) and shows its window; a
// start that asks whether to go on recording (the settings of a close during a session) is
// answered no.
void AnswerRestored(ProgramRun &run, const std::function<QString()> &log)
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

// The next start restores the session and writes it to the user file; an orderly close after it
// keeps it there, and nothing is left set aside.
void RestoredAndWritten(ProgramRun &run, const QStringList &setAsideFolders)
{
    ASSERT_TRUE(run.Start());
    ASSERT_NO_FATAL_FAILURE(AnswerRestored(run, [&] { return run.Log(); }));
    EXPECT_TRUE(WaitUntil([&] { return RecordShape(run.UserFile()) == kSession; }, 60000))
        << RecordShape(run.UserFile()).join(u' ').toStdString();
    for (const QString &folder : setAsideFolders)
        EXPECT_TRUE(MergeFiles(folder).isEmpty()) << "deleted once the user file holds it: " << folder.toStdString();
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    EXPECT_EQ(run.process->exitCode(), 0);
    EXPECT_EQ(RecordShape(run.UserFile()), kSession);
}

// Kills what is still running of the test's programs.
void EndAll(std::initializer_list<QProcess *> processes)
{
    for (QProcess *p : processes)
        if (p && p->state() == QProcess::Running) {
            p->kill();
            p->waitForFinished(60000);
        }
}

// The program's home with one of its folders on a small file system of its own.
template <class Param>
class OnSmallFileSystem : public ::testing::TestWithParam<Param> {
protected:
    // Mounts the small file system at the home's folder `at`; why the test cannot run, or "".
    QString Mount(const QString &at, bool manager = false)
    {
        if (!ProgramRun::CanDrive() || (manager && !WindowManager::Available()))
            return QStringLiteral("the keys go through an X server and xdotool (and openbox)");
        if (!run.IsValid())
            return QStringLiteral("no home for the program");
        fs = std::make_unique<SmallFileSystem>(run.Path(at));
        return fs->Mounted() ? QString() : QStringLiteral("no tmpfs can be mounted here");
    }
    void TearDown() override
    {
        EndAll({run.process.get(), second.get()});
        second.reset();
        run.process.reset();
        if (!bound.isEmpty())
            SmallFileSystem::Unbind(bound);
        fs.reset();
    }

    ProgramRun run;
    std::unique_ptr<SmallFileSystem> fs;
    std::unique_ptr<QProcess> second;
    QString bound; // a folder made read-only by a bind mount
};

// The data folder alone on a small file system; the state folder on the test's own.
class SaveFailureEndToEnd : public OnSmallFileSystem<Breakage> {
protected:
    void SetUp() override
    {
        run.env.insert(QStringLiteral("XDG_STATE_HOME"), run.Path(QStringLiteral("state")));
        if (const QString why = Mount(QStringLiteral("data/plendo")); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
    void RecordWhileSavesFail()
    {
        ::RecordWhileSavesFail(run, [&] { return fs->Break(GetParam().readOnly); }, run.Path(QStringLiteral("state")),
                               QString::fromLatin1(GetParam().name));
    }
};

// The data set aside at a SIGTERM is taken in by the next start although the user file reads as
// two hours younger than the set-aside file (its last good save took a file server's time, or the
// clock was set back): no clock decides what was taken in.
TEST_P(SaveFailureEndToEnd, SigtermSetsTheSessionAsideAndTheNextStartRestoresIt)
{
    // A user file from an earlier good save.
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    ASSERT_TRUE(QFileInfo::exists(run.UserFile()));

    ASSERT_NO_FATAL_FAILURE(RecordWhileSavesFail());
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000)) << "the request to end was refused\n" << run.Log().right(4000).toStdString();
    ASSERT_NO_FATAL_FAILURE(EndedWithDataSetAside(run));
    ASSERT_EQ(MergeFiles(run.Path(QStringLiteral("state"))).size(), 1);

    // Space returns; the user file's time is two hours ahead.
    ASSERT_TRUE(fs->Mend(GetParam().readOnly));
    {
        QFile user(run.UserFile());
        ASSERT_TRUE(user.open(QIODevice::ReadWrite));
        ASSERT_TRUE(user.setFileTime(QDateTime::currentDateTimeUtc().addSecs(7200), QFileDevice::FileModificationTime));
    }
    ASSERT_NO_FATAL_FAILURE(RestoredAndWritten(run, {run.Path(QStringLiteral("state"))}));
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
    ASSERT_NO_FATAL_FAILURE(EndedWithDataSetAside(run));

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

// Data, state and cache folders on one small file system (the usual home); the runtime folder on
// the test's own, standing for the tmpfs $XDG_RUNTIME_DIR is.
class OneFileSystemEndToEnd : public OnSmallFileSystem<Breakage> {
protected:
    void SetUp() override
    {
        run.env.insert(QStringLiteral("XDG_STATE_HOME"), State());
        run.env.insert(QStringLiteral("XDG_CACHE_HOME"), run.Path(QStringLiteral("data/cache")));
        if (const QString why = Mount(QStringLiteral("data")); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
    QString State() const { return run.Path(QStringLiteral("data/state")); }
    QString Runtime() const { return run.Path(QStringLiteral("run")); }
    QString UserFolder() const { return run.Path(QStringLiteral("data/plendo")); }
    // Only the data folder read-only (its state folder beside it writable), or the whole file
    // system full.
    bool Break()
    {
        if (!GetParam().readOnly)
            return fs->Break(false);
        if (!SmallFileSystem::BindReadOnly(UserFolder()))
            return false;
        bound = UserFolder();
        return true;
    }
    bool Mend()
    {
        if (!GetParam().readOnly)
            return fs->Mend(false);
        if (!SmallFileSystem::Unbind(UserFolder()))
            return false;
        bound.clear();
        return true;
    }
};

TEST_P(OneFileSystemEndToEnd, TheSetAsideLastsBeyondTheLogOutWhereverItCan)
{
    ASSERT_NO_FATAL_FAILURE(RecordWhileSavesFail(run, [&] { return Break(); }, State(), QStringLiteral("one_") +
                                                 QString::fromLatin1(GetParam().name)));
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000)) << "the request to end was refused\n" << run.Log().right(4000).toStdString();
    ASSERT_NO_FATAL_FAILURE(EndedWithDataSetAside(run));
    const QString note = QStringLiteral("lies in the runtime folder, which the end of the log-in session empties");
    if (GetParam().readOnly) {
        // The state folder takes it: the log-out that sent the request empties the runtime folder.
        EXPECT_EQ(MergeFiles(State()).size(), 1);
        EXPECT_TRUE(MergeFiles(Runtime()).isEmpty());
        EXPECT_FALSE(run.Log().contains(note));
        for (const QString &entry : QDir(Runtime()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            ASSERT_TRUE(QFileInfo(Runtime() + u'/' + entry).isDir() ? QDir(Runtime() + u'/' + entry).removeRecursively()
                                                                  : QFile::remove(Runtime() + u'/' + entry));
    } else {
        // Full everywhere but the runtime folder: kept there as the last resort, and said so.
        EXPECT_TRUE(MergeFiles(State()).isEmpty());
        EXPECT_EQ(MergeFiles(Runtime()).size(), 1);
        EXPECT_TRUE(run.Log().contains(note)) << run.Log().right(4000).toStdString();
    }
    ASSERT_TRUE(Mend());
    ASSERT_NO_FATAL_FAILURE(RestoredAndWritten(run, {State(), Runtime()}));
}

INSTANTIATE_TEST_SUITE_P(DataStateAndCache, OneFileSystemEndToEnd,
                         ::testing::Values(Breakage{"DataFolderReadOnly", true}, Breakage{"Full", false}),
                         [](const ::testing::TestParamInfo<Breakage> &info) { return std::string(info.param.name); });

// A close from the window (Alt+F4, through the window manager when one runs) whose save fails:
// "No" to trying again sets the session aside as a SIGTERM does and says where; the program ends
// and the next start restores it.
class CloseAnsweredNoEndToEnd : public OnSmallFileSystem<bool> {
protected:
    void SetUp() override
    {
        run.env.insert(QStringLiteral("XDG_STATE_HOME"), run.Path(QStringLiteral("state")));
        if (const QString why = Mount(QStringLiteral("data/plendo"), GetParam()); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
};

TEST_P(CloseAnsweredNoEndToEnd, NoToTryingAgainKeepsTheSessionForTheNextStart)
{
    WindowManager wm(GetParam());
    ASSERT_EQ(wm.Running(), GetParam());
    const QString state = run.Path(QStringLiteral("state"));
    ASSERT_NO_FATAL_FAILURE(RecordWhileSavesFail(run, [&] { return fs->Break(false); }, state,
                                                 GetParam() ? QStringLiteral("close_wm") : QStringLiteral("close")));
    const QString window = run.Window();
    WindowManager::Focus(window, GetParam());
    ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    const QString ask = run.WindowNamed(QStringLiteral("Cannot save file"));
    ProgramRun::Shot(GetParam() ? QStringLiteral("savefail_close_ask_wm.png") : QStringLiteral("savefail_close_ask.png"));
    ASSERT_FALSE(ask.isEmpty()) << run.Log().right(4000).toStdString();
    WindowManager::Focus(ask, GetParam());
    ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("alt+n")});
    const QString kept = run.WindowNamed(QStringLiteral("Unsaved changes kept"));
    ProgramRun::Shot(GetParam() ? QStringLiteral("savefail_close_kept_wm.png") : QStringLiteral("savefail_close_kept.png"));
    ASSERT_FALSE(kept.isEmpty()) << "not told where the changes are\n" << run.Log().right(4000).toStdString();
    const QStringList files = MergeFiles(state);
    ASSERT_EQ(files.size(), 1);
    WindowManager::Focus(kept, GetParam());
    ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(run.process->waitForFinished(60000)) << run.Log().right(4000).toStdString();
    ASSERT_NO_FATAL_FAILURE(EndedWithDataSetAside(run));
    EXPECT_TRUE(run.Log().contains(QStringLiteral("The unsaved user data is kept in ") + files.first()));

    ASSERT_TRUE(fs->Mend(false));
    ASSERT_NO_FATAL_FAILURE(RestoredAndWritten(run, {state}));
}

INSTANTIATE_TEST_SUITE_P(FullDataFolder, CloseAnsweredNoEndToEnd, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "WithWindowManager" : "BareServer"; });

} // namespace
