// The user data files of the real program with things under their names that are no files, and
// the shared information file between two workstations (two homes, one shared folder), driven
// with xdotool under an X server.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDirIterator>
#include <QTest>

#include "ProgramRun.h"
#include "XML.h"

namespace {

bool IsFifo(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// The settings folder's hive (the one file under it).
QString SettingsFile(const ProgramRun &run)
{
    QDirIterator it(run.Path(QStringLiteral("config")), {QStringLiteral("*.reg")}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

// The program's boxes: its top-level windows beside the main window, which fills the screen.
QStringList Boxes(const ProgramRun &run)
{
    QStringList boxes;
    const QStringList windows = ProgramRun::Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                      QString::number(run.process->processId()), QStringLiteral("--name"), QStringLiteral(".*")})
                                    .split(u'\n', Qt::SkipEmptyParts);
    for (const QString &w : windows) {
        QProcess x;
        x.start(QStringLiteral("xwininfo"), {QStringLiteral("-children"), QStringLiteral("-stats"), QStringLiteral("-id"), w});
        x.waitForFinished(10000);
        const QString info = QString::fromUtf8(x.readAllStandardOutput());
        const int width = info.section(QStringLiteral("Width: "), 1).section(u'\n', 0, 0).toInt();
        const QString parent = info.section(QStringLiteral("Parent window id: "), 1).section(u'\n', 0, 0);
        if (parent.contains(QStringLiteral("(the root window)")) && width > 0 && width < 900)
            boxes << w;
    }
    return boxes;
}

// Answers every box of the program with Return (its default button) until done says so or the
// program ends; the number of boxes answered.
int AnswerBoxesUntil(ProgramRun &run, const std::function<bool()> &done, int ms = 180000)
{
    int answered = 0;
    WaitUntil([&] {
        if (done() || run.process->state() == QProcess::NotRunning)
            return true;
        for (const QString &w : Boxes(run)) {
            ProgramRun::KeysTo(w, QStringLiteral("Return"));
            ++answered;
        }
        return false;
    }, ms);
    return answered;
}

bool Ended(ProgramRun &run)
{
    return run.process->state() == QProcess::NotRunning || run.process->waitForFinished(60000);
}

QString Shared(const QString &folder)
{
    return QStringLiteral("--OPTION=SharedDADFile=") + QString(folder).replace(u'/', u'\\');
}

// A FIFO under the settings file's name and under the shared file's lock: the start ends, the
// session's START and END are saved, the close ends; both FIFOs stay, the shared file is not
// written and the user's changes wait for it in the user file. The user is told of each.
TEST(SharedFileEndToEnd, FifosUnderTheSettingsFileAndTheSharedLockHangNeitherTheStartNorASave)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the keys go through an X server and xdotool";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    // What earlier runs left in the settings (the usage question answered) moves to the machine's
    // settings, read only, so that a FIFO can take the user's settings file's place.
    const QString settings = SettingsFile(run);
    ASSERT_FALSE(settings.isEmpty());
    const QString machine = run.Path(QStringLiteral("xdg")) + settings.mid(run.Path(QStringLiteral("config")).size());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(machine).absolutePath()));
    ASSERT_TRUE(QFile::rename(settings, machine));
    run.env.insert(QStringLiteral("XDG_CONFIG_DIRS"), run.Path(QStringLiteral("xdg")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
    const QString lock = shared.filePath(QStringLiteral("Plendo.dad.lock"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);

    ASSERT_TRUE(run.Start({QStringLiteral("--RECORD=With FIFOs"), Shared(shared.path())}));
    const auto shown = [&] { return run.Log().contains(QStringLiteral("FormShow - end")); };
    const int toldAtStart = AnswerBoxesUntil(run, [&] { return shown() && QFile(run.UserFile()).size() > 0; });
    ASSERT_TRUE(shown()) << run.Log().toStdString();
    ASSERT_EQ(run.process->state(), QProcess::Running);
    ASSERT_TRUE(WaitUntil([&] { return testsupport::readFile(run.UserFile()).contains("With FIFOs"); }, 60000));

    // A close that may ask: its save tells of the lock; the program ends.
    run.Key(QStringLiteral("alt+F4"));
    const int toldAtClose = AnswerBoxesUntil(run, [] { return false; });
    ASSERT_TRUE(Ended(run));
    EXPECT_EQ(run.process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process->exitCode(), 0);
    // Told of each: the settings file's notice comes while the program starts, the lock's with
    // the close's save.
    EXPECT_GE(toldAtStart + toldAtClose, 2);
    EXPECT_GE(toldAtClose, 1);
    EXPECT_TRUE(run.Log().contains(QStringLiteral("RegConfig: The settings file"))) << run.Log().left(3000).toStdString();
    EXPECT_TRUE(run.Log().contains(QStringLiteral("Cannot use the shared file's lock: "))) << run.Log().toStdString();
    EXPECT_TRUE(IsFifo(settings));
    EXPECT_TRUE(IsFifo(lock));
    EXPECT_FALSE(QFileInfo::exists(shared.filePath(QStringLiteral("Plendo.dad"))));
    const QByteArray user = testsupport::readFile(run.UserFile());
    EXPECT_TRUE(user.contains("SHAREDPENDING")) << user.toStdString();
    EXPECT_TRUE(user.contains("MARKTYPE=\"END\"")) << user.toStdString();
}

// A tile of the animations page dragged onto the blank row of the user's presentations (a new
// presentation, a change of the shared sections).
void DragFirstTileToTheBlankRow(ProgramRun &run)
{
    run.FocusOffSearch();
    const qsizetype start = run.Log().size();
    const QPoint tile(kFirstTileX, kFirstTileY), blank(420, 630);
    // On a loaded machine the press may end as a click (the tile shown): the user drags again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        qsizetype from = run.Log().size();
        run.Key(QStringLiteral("ctrl+a"));
        if (attempt == 0) {
            ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea Go: Animations"), from)) << run.Log().toStdString();
            ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea End"), from)) << run.Log().mid(from).toStdString();
        } else {
            run.WaitLog(QStringLiteral("AdjustMainArea End"), from, 10000);
        }
        const QString window = run.Window();
        ASSERT_FALSE(window.isEmpty());
        const auto moveTo = [&](QPoint at) {
            ProgramRun::Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), window,
                                 QString::number(at.x()), QString::number(at.y())});
        };
        // The blank row of the demo's list, scrolled to with the wheel (as the drag test of the
        // presentations does, build-test/shots/program_drag_page.png).
        moveTo(blank);
        for (int k = 0; k < 6; ++k)
            ProgramRun::Xdotool({QStringLiteral("click"), QStringLiteral("5")});
        from = run.Log().size();
        moveTo(tile);
        ProgramRun::Xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        QTest::qWait(400); // past the drag delay, short of the long press
        for (int k = 1; k <= 8; ++k)
            moveTo(tile + (blank - tile) * k / 8);
        ProgramRun::Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        if (run.WaitLog(QStringLiteral("WMRrefeshSequences: Click to activate"), from, 20000))
            return;
    }
    FAIL() << "no drop on the list\n" << run.Log().mid(start).toStdString();
}

// Starts a workstation's program and waits until it shows; extra after the common switches.
void StartStation(ProgramRun &run, const QString &shared, const QStringList &extra = {})
{
    ASSERT_TRUE(run.Start(QStringList{Shared(shared), QStringLiteral("--OPTION=DragDelay=50"),
                                      QStringLiteral("--OPTION=WarnLocalPictureWhenSharing=False")} + extra));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
}

void EndStation(ProgramRun &run)
{
    run.process->terminate();
    ASSERT_TRUE(Ended(run));
    ASSERT_EQ(run.process->exitCode(), 0);
}

QString PresentationsSectionText(const QString &file)
{
    TXML doc;
    try {
        doc.XMLFromFile(file);
    } catch (const std::exception &) {
        return {};
    }
    TXMLElement *root = doc.ElementCount() > 0 ? doc.Element(0) : nullptr;
    TXMLElement *sequences = root ? root->FirstElement(QStringLiteral("SEQUENCES")) : nullptr;
    return sequences ? sequences->AsString() : QString();
}

// Two workstations over one shared folder. A's change meets B's newer save when A's close does not
// ask (a log-out), so it waits in A's user file; A runs once without the share, and B too. With
// the share back, A's own presentations are still there and A's next close that may ask asks
// whether to overwrite B's save; Yes puts A's work into the shared file.
TEST(SharedFileEndToEnd, APendingWriteOutlivesARunWithoutTheShareAndTheUserIsAsked)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the keys go through an X server and xdotool";
    ProgramRun a;
    ProgramRun b;
    ASSERT_TRUE(a.IsValid() && b.IsValid());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString shared = folder.filePath(QStringLiteral("shared"));
    const QString away = folder.filePath(QStringLiteral("away"));
    const QString sharedFile = shared + QStringLiteral("/Plendo.dad");
    ASSERT_TRUE(QDir().mkpath(shared));

    // A reads the shared folder (nothing yet); B saves its own while A runs.
    ASSERT_NO_FATAL_FAILURE(StartStation(a, shared));
    ASSERT_NO_FATAL_FAILURE(StartStation(b, shared, {QStringLiteral("--Allow2")}));
    b.Key(QStringLiteral("alt+F4"));
    ASSERT_TRUE(Ended(b));
    ASSERT_TRUE(testsupport::readFile(sharedFile).contains("REVISION=\"1\"")) << testsupport::readFile(sharedFile).toStdString();

    // A makes a presentation; its close without a question leaves the shared file to B's save.
    ASSERT_NO_FATAL_FAILURE(DragFirstTileToTheBlankRow(a));
    ASSERT_NO_FATAL_FAILURE(EndStation(a));
    const QString own = PresentationsSectionText(a.UserFile());
    ASSERT_TRUE(own.contains(QStringLiteral("New Presentation"))) << own.toStdString();
    ASSERT_TRUE(testsupport::readFile(a.UserFile()).contains("SHAREDPENDING=\"0\""));

    // A run of each without the share.
    ASSERT_TRUE(QDir().rename(shared, away));
    for (ProgramRun *run : {&a, &b}) {
        ASSERT_NO_FATAL_FAILURE(StartStation(*run, shared));
        run->Key(QStringLiteral("alt+F4"));
        ASSERT_TRUE(Ended(*run));
        ASSERT_EQ(run->process->exitCode(), 0);
    }
    EXPECT_TRUE(testsupport::readFile(a.UserFile()).contains("SHAREDPENDING=\"0\"")) << "the run without the share kept the mark";
    ASSERT_TRUE(QDir().rename(away, shared));

    // The share is back: A's own presentations are kept, and the close asks.
    ASSERT_NO_FATAL_FAILURE(StartStation(a, shared));
    a.Key(QStringLiteral("alt+F4"));
    QStringList boxes;
    ASSERT_TRUE(WaitUntil([&] { return !(boxes = Boxes(a)).isEmpty() || a.process->state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(boxes.size(), 1) << "the close asks\n" << a.Log().toStdString();
    ProgramRun::Shot(QStringLiteral("shared_conflict_box.png"));
    ProgramRun::KeysTo(boxes[0], QStringLiteral("Return")); // Yes
    ASSERT_TRUE(Ended(a));
    EXPECT_TRUE(testsupport::readFile(sharedFile).contains("REVISION=\"2\"")) << testsupport::readFile(sharedFile).toStdString();
    EXPECT_EQ(PresentationsSectionText(sharedFile), own);
    EXPECT_FALSE(testsupport::readFile(a.UserFile()).contains("SHAREDPENDING"));
}

} // namespace
