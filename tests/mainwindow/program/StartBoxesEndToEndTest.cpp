// A close asked for while the start shows a box or a question: the system's SIGTERM, a log-out's
// SIGHUP, or a second plain start that takes the program's place. Each case brings the real program
// to one box of its start as a user meets it (a first start, an incomplete installation, a damaged
// or unsaved user file, a folder that cannot be written, a session left recording), then asks it
// to close: the program ends in order (exit status 0, "Last line" in its log, no sanitizer report),
// keeps what it holds and stores no answer nobody gave. Bare and under openbox.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <ostream>

#include <QDirIterator>

#include "ProgramRun.h"
#include "SmallFileSystem.h"
#include "UnsavedData.h"
#include "WindowManager.h"
#include "XML.h"

namespace {

enum class Ask { Term, HangUp, SecondStart };

// The merge files of what a close could not save, in the run's state folder.
QStringList SetAside(const ProgramRun &run)
{
    QStringList files;
    for (QDirIterator it(run.Path(QStringLiteral("state")), {QStringLiteral("*.duv")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        files << it.next();
    return files;
}

class StartBoxRun;

struct StartBox {
    const char *name;
    QString title;  // a pattern of the box's title
    Ask ask;
    bool splash = false;                          // started with its splash and the questions it asks
    std::function<void(StartBoxRun &)> prepare;   // the home before the start
    std::function<void(StartBoxRun &)> toBox;     // what the user did before the box came (none: it comes by itself)
    std::function<void(StartBoxRun &)> kept;      // after the end: what was kept, what was not stored
    bool modeless = false;                        // a window beside the main window, not a box that waits
};

void PrintTo(const StartBox &c, std::ostream *os) { *os << c.name; }

class StartBoxRun : public ::testing::TestWithParam<std::tuple<StartBox, bool>> {
public:
    const StartBox &Case() const { return std::get<0>(GetParam()); }
    bool Manager() const { return std::get<1>(GetParam()); }

    // A returning user's home: one start that settled and was closed, which wrote the user file.
    void StartedOnce()
    {
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
        run.process->terminate();
        ASSERT_TRUE(run.process->waitForFinished(60000));
        ASSERT_TRUE(QFileInfo::exists(run.UserFile()));
    }

    // What the last close could not write to the user file, kept for this start: the user file as
    // it was, with its presentation renamed.
    void UnsavedFromTheLastClose()
    {
        QByteArray text = testsupport::readFile(run.UserFile());
        ASSERT_TRUE(text.contains("MyFirstPresentation")) << text.constData();
        text.replace("MyFirstPresentation", "RestoredName");
        TXML doc;
        doc.XMLFromBytes(text);
        testsupport::EnvScope scope;
        for (const char *name : {"XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            scope.Set(name, run.env.value(QString::fromLatin1(name)));
        QString error;
        const QString file = unsaved::Write(doc, QFileInfo(run.UserFile()).absoluteFilePath(), error).path;
        ASSERT_FALSE(file.isEmpty()) << error.toStdString();
        // Newer than the user file, as the close that wrote it came after the user file's save.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QFileInfo(run.UserFile()).lastModified().addSecs(60), QFileDevice::FileModificationTime));
    }

    // The update lists of an installation that never downloaded its initial content.
    void NoInitialContent()
    {
        const QString updates = run.Path(QStringLiteral("common/PlendoV") + ProgramVersionText(QStringLiteral("1"), true) +
                                         QStringLiteral("/updates"));
        for (const QString &list : QDir(updates).entryList({QStringLiteral("*.upd")}, QDir::Files))
            ASSERT_TRUE(QFile::remove(updates + u'/' + list));
    }

    // Waits for a window of that title; answers it with a key.
    void Answer(const QString &pattern, const QString &key)
    {
        QString w;
        ASSERT_TRUE(WaitUntil([&] { return !(w = run.WindowMatching(pattern)).isEmpty() || run.process->state() != QProcess::Running; },
                              180000)) << run.Log().toStdString();
        ASSERT_FALSE(w.isEmpty()) << "the program ended\n" << run.Log().toStdString();
        ProgramRun::KeysTo(w, key);
        ASSERT_TRUE(WaitUntil([&] { return run.WindowMatching(pattern) != w; }, 60000));
    }

    ProgramRun run;
    std::unique_ptr<SmallFileSystem> fs;
    std::unique_ptr<QProcess> second;
    StartedLog secondLog{run.Path(QStringLiteral("pub"))};

protected:
    void SetUp() override
    {
        if (!ProgramRun::CanDrive() || (Manager() && !WindowManager::Available()))
            GTEST_SKIP() << "needs an X server, xdotool and openbox";
        ASSERT_TRUE(run.IsValid());
        run.env.insert(QStringLiteral("XDG_STATE_HOME"), run.Path(QStringLiteral("state")));
        run.errorFile = run.Path(QStringLiteral("stderr.txt"));
    }
    void TearDown() override
    {
        for (QProcess *p : {run.process.get(), second.get()})
            if (p && p->state() == QProcess::Running) {
                p->kill();
                p->waitForFinished(60000);
            }
    }
};

std::vector<StartBox> Cases()
{
    return {
        // A first start's question: unanswered, it is asked again at the next start.
        {"UsageQuestion", QStringLiteral("^Plendo Usage Information$"), Ask::Term, false,
         [](StartBoxRun &t) { t.run.SetSettings({{QStringLiteral("SendUsage"), QStringLiteral("Unknown")}}); }, {},
         [](StartBoxRun &t) { EXPECT_EQ(t.run.Setting(QStringLiteral("SendUsage")).toString(), QStringLiteral("Unknown")); }},
        // What's new, over the shown window: ended with the program, it counts as read.
        {"WhatsNew", QStringLiteral("^What.s New$"), Ask::HangUp, false,
         [](StartBoxRun &t) { t.run.SetSettings({{QStringLiteral("LastWhatsNew"), QString()}}); }, {},
         [](StartBoxRun &t) { EXPECT_FALSE(t.run.Setting(QStringLiteral("LastWhatsNew")).toString().isEmpty()); }, true},
        // An installation without its initial content: the splash's question, the download's
        // dialog (no service: its box over it), the box that the start ends on. Nothing is held.
        {"InitialDownloadQuestion", QStringLiteral("^Initial Download$"), Ask::Term, true,
         [](StartBoxRun &t) { t.NoInitialContent(); }, {},
         [](StartBoxRun &t) { EXPECT_FALSE(QFileInfo::exists(t.run.UserFile())); }},
        {"InitialDownloadDialog", QStringLiteral("^Plendo Update$"), Ask::Term, true,
         [](StartBoxRun &t) { t.NoInitialContent(); },
         [](StartBoxRun &t) { t.Answer(QStringLiteral("^Initial Download$"), QStringLiteral("Return")); },
         [](StartBoxRun &t) { EXPECT_FALSE(QFileInfo::exists(t.run.UserFile())); }},
        {"DownloadProblem", QStringLiteral("^Download problem$"), Ask::HangUp, false,
         [](StartBoxRun &t) { t.NoInitialContent(); }, {},
         [](StartBoxRun &t) { EXPECT_FALSE(QFileInfo::exists(t.run.UserFile())); }},
        // A user file that cannot be read: kept aside as it was.
        {"DamagedUserFile", QStringLiteral("^Damaged data file$"), Ask::Term, false,
         [](StartBoxRun &t) {
             QDir().mkpath(QFileInfo(t.run.UserFile()).absolutePath());
             ASSERT_TRUE(testsupport::writeFile(t.run.UserFile(), "<PLENDO><SEQUENCES>"));
         },
         {},
         [](StartBoxRun &t) { EXPECT_EQ(testsupport::readFile(t.run.UserFile() + QStringLiteral(".bad")), QByteArray("<PLENDO><SEQUENCES>")); }},
        // What the last close set aside, taken in: a second plain start ends the first in order
        // (not killed) and the merged data is saved.
        {"UnsavedChangesRestored", QStringLiteral("^Unsaved changes restored$"), Ask::SecondStart, false,
         [](StartBoxRun &t) {
             ASSERT_NO_FATAL_FAILURE(t.StartedOnce());
             ASSERT_NO_FATAL_FAILURE(t.UnsavedFromTheLastClose());
         },
         {},
         [](StartBoxRun &t) {
             EXPECT_TRUE(testsupport::readFile(t.run.UserFile()).contains("RestoredName"));
             EXPECT_TRUE(SetAside(t.run).isEmpty()) << SetAside(t.run).join(u' ').toStdString();
         }},
        // The same start on a folder that cannot be written: its save fails and says so; the close
        // sets the data aside again.
        {"CannotSaveFile", QStringLiteral("^Cannot save file$"), Ask::Term, false,
         [](StartBoxRun &t) {
             t.fs = std::make_unique<SmallFileSystem>(t.run.Path(QStringLiteral("data/plendo")));
             if (!t.fs->Mounted())
                 GTEST_SKIP() << "no tmpfs can be mounted here";
             ASSERT_NO_FATAL_FAILURE(t.StartedOnce());
             ASSERT_NO_FATAL_FAILURE(t.UnsavedFromTheLastClose());
             ASSERT_TRUE(t.fs->Break(true));
         },
         [](StartBoxRun &t) { t.Answer(QStringLiteral("^Unsaved changes restored$"), QStringLiteral("Return")); },
         [](StartBoxRun &t) {
             EXPECT_TRUE(t.run.Log().contains(QStringLiteral("The unsaved user data is kept in "))) << t.run.Log().right(3000).toStdString();
             EXPECT_FALSE(SetAside(t.run).isEmpty());
         }},
        // A session left recording asks for its title: unanswered, no session starts and the
        // setting stays.
        {"RecordSession", QStringLiteral("^Record Plendo Session$"), Ask::Term, false,
         [](StartBoxRun &t) { t.run.SetSettings({{QStringLiteral("SessionRecording"), QStringLiteral("True")}}); }, {},
         [](StartBoxRun &t) {
             EXPECT_TRUE(t.run.Setting(QStringLiteral("SessionRecording")).toBool());
             EXPECT_FALSE(testsupport::readFile(t.run.UserFile()).contains("MARKTYPE=\"START\""));
         }},
    };
}

TEST_P(StartBoxRun, ACloseAskedForEndsTheStartInOrder)
{
    const StartBox &c = Case();
    WindowManager wm(Manager());
    ASSERT_EQ(wm.Running(), Manager());
    if (c.prepare) {
        ASSERT_NO_FATAL_FAILURE(c.prepare(*this));
    }
    if (IsSkipped())
        return;
    const QStringList start = c.splash ? QStringList{QStringLiteral("--Logging"), QStringLiteral("-D"), QStringLiteral("-P"), run.Run()}
                                       : QStringList{QStringLiteral("--Logging"), QStringLiteral("--SuppressSplashScreen"), QStringLiteral("-D"),
                                                     QStringLiteral("-P"), run.Run()};
    ASSERT_TRUE(run.StartWith(start));
    if (c.toBox) {
        ASSERT_NO_FATAL_FAILURE(c.toBox(*this));
    }
    QString box;
    ASSERT_TRUE(WaitUntil([&] { return !(box = run.WindowMatching(c.title)).isEmpty() || run.process->state() != QProcess::Running; },
                          180000)) << run.Log().toStdString();
    ASSERT_FALSE(box.isEmpty()) << "the program ended without the box\n" << run.Log().toStdString();
    const QString name = QString::fromLatin1(c.name) + (Manager() ? QStringLiteral("_wm") : QString());
    ProgramRun::Shot(QStringLiteral("start_box_") + name + QStringLiteral(".png"));
    const QString firstLog = run.Log();

    const QString pid = QString::number(run.process->processId());
    const auto asked = std::chrono::steady_clock::now();
    switch (c.ask) {
    case Ask::Term:
        run.process->terminate();
        break;
    case Ask::HangUp:
        ::kill(pid_t(run.process->processId()), SIGHUP);
        break;
    case Ask::SecondStart:
        second = run.Make();
        second->setArguments({QStringLiteral("--Logging"), QStringLiteral("--SuppressSplashScreen"), QStringLiteral("-P"), run.Run()});
        secondLog.Starting();
        second->start();
        ASSERT_TRUE(second->waitForStarted(10000));
        break;
    }
    const bool ended = run.process->waitForFinished(60000);
    std::printf("%s: ended %lld ms after the close was asked for\n", qPrintable(name),
                qlonglong(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count()));
    if (!ended)
        ProgramRun::Shot(QStringLiteral("start_box_") + name + QStringLiteral("_stuck.png"));
    ASSERT_TRUE(ended) << "still running\n" << run.Log().right(3000).toStdString();
    EndedCleanly(run);
    const QString log = run.Log();
    EXPECT_TRUE(log.startsWith(firstLog));
    if (!c.modeless) {
        EXPECT_TRUE(log.contains(QStringLiteral("Closing box: "))) << log.right(3000).toStdString();
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Last line"))) << log.right(3000).toStdString();

    if (c.ask == Ask::SecondStart) {
        // The second asked the first to close and saw it go by itself; it runs on in its place.
        ASSERT_TRUE(WaitUntil([&] { return secondLog.Text().contains(QStringLiteral("FormShow - end")) || second->state() != QProcess::Running; },
                              180000)) << secondLog.Text().toStdString();
        EXPECT_TRUE(secondLog.Text().contains(QStringLiteral("Process %1 closed").arg(pid))) << secondLog.Text().left(3000).toStdString();
        EXPECT_FALSE(secondLog.Text().contains(QStringLiteral("killed"))) << secondLog.Text().left(3000).toStdString();
        EXPECT_EQ(second->state(), QProcess::Running);
        second->terminate();
        ASSERT_TRUE(second->waitForFinished(60000));
        EXPECT_EQ(second->exitCode(), 0);
    }
    if (c.kept)
        c.kept(*this);
}

INSTANTIATE_TEST_SUITE_P(Boxes, StartBoxRun, ::testing::Combine(::testing::ValuesIn(Cases()), ::testing::Values(false, true)),
                         [](const ::testing::TestParamInfo<std::tuple<StartBox, bool>> &info) {
                             return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_WithWindowManager" : "_BareServer");
                         });

} // namespace
