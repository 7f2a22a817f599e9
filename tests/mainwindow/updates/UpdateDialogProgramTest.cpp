// The real program's update dialog against the local test service: Ctrl+U, Check, Download and
// Install start the (stand-in) updater and close the program in order; a first start without
// content fetches the initial set through the dialog in mode "I" and goes on, and one whose
// download is cancelled ends with "Download problem" before the main window shows.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include "FakeService.h"
#include "ProgramRun.h"

namespace {

void KeyTo(const QString &window, const QString &key)
{
    ProgramRun::Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("--window"), window, key});
}

// A click at a point of a window, measured from its bottom-left corner.
void ClickFromBottomLeft(const QString &window, int x, int fromBottom)
{
    const QString shell = ProgramRun::Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    int height = 0;
    for (const QString &line : shell.split(u'\n'))
        if (line.startsWith(QLatin1String("HEIGHT=")))
            height = line.mid(7).toInt();
    ProgramRun::Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), window,
                         QString::number(x), QString::number(height - fromBottom)});
    ProgramRun::Xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

// The buttons of the dialog's bottom row (each at least 120 pixels wide, from the left edge).
constexpr int kCheckX = 72, kDownloadX = 197, kInstallX = 324, kButtonsFromBottom = 25;

TEST(UpdateDialogProgram, CheckDownloadInstallStartsTheUpdaterAndClosesInOrder)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the program needs an X server";
    TFakeService service;
    ASSERT_TRUE(service.Start()) << service.Error().toStdString();
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    run.UseUpdateService(service.Url(QStringLiteral("/update/query")), service.CaFile());

    const QByteArray content = QByteArrayLiteral("new content 1234");
    ASSERT_TRUE(testsupport::writeFile(run.Path("served/content.bin"), content));
    const QString spec =
        QStringLiteral("<UPDATE PRODUCT=\"Plendo\" VERSION=\"99\" DATE=\"20250301\"><DESCRIPTION>New pictures</DESCRIPTION>"
                       "<FILE URL=\"%1\" DESTINATION=\"%2\" FILESIZE=\"%3\" MD5=\"%4\"/></UPDATE>")
            .arg(service.Url("/files/content.bin"), run.Path("pub/content.bin"), QString::number(content.size()),
                 QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
    service.SetRoutes({
        QJsonObject{{"path", "/update/query"}, {"query_has", "probe"}, {"kind", "text"}, {"body", "OK"}},
        QJsonObject{{"path", "/update/query"}, {"query_has", "fn"}, {"kind", "text"},
                    {"body", QStringLiteral("Plendo!99!20250301!%1<BR>").arg(service.Url("/upd/a.upd"))}},
        QJsonObject{{"path", "/upd/a.upd"}, {"kind", "text"}, {"body", spec}},
        QJsonObject{{"path", "/files/content.bin"}, {"kind", "file"}, {"file", run.Path("served/content.bin")}},
    });
    // The stand-in updater records its argument vector.
    const QString argvFile = run.Path("updater.argv");
    const QString updater = run.Path("PlendoUpdate");
    ASSERT_TRUE(testsupport::writeFile(updater, "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > '" + argvFile.toUtf8() + ".part' && mv '" +
                                                    argvFile.toUtf8() + ".part' '" + argvFile.toUtf8() + "'\n"));
    QFile::setPermissions(updater, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    run.env.insert(QStringLiteral("PLENDO_TEST_UPDATER"), updater);

    // The download is the user's own step here.
    ASSERT_TRUE(run.Start({QStringLiteral("--OPTION=DownloadUpdates=False")}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    run.FocusOffSearch();
    run.Key(QStringLiteral("ctrl+u"));
    const QString dialog = run.WindowNamed(QStringLiteral("Plendo Update"));
    ASSERT_FALSE(dialog.isEmpty()) << run.Log().toStdString();

    qsizetype from = run.Log().size();
    ClickFromBottomLeft(dialog, kCheckX, kButtonsFromBottom);
    const bool checked = run.WaitLog(QStringLiteral("Task changed: CheckOnlineUpdates"), from, 120000);
    if (!checked)
        ProgramRun::Shot(QStringLiteral("update_dialog_program_check.png"));
    ASSERT_TRUE(checked) << ProgramRun::Xdotool({QStringLiteral("getwindowgeometry"), dialog}).toStdString() << run.Log().mid(from).toStdString();
    from = run.Log().indexOf(QStringLiteral("Task changed: CheckOnlineUpdates"), from);
    ASSERT_TRUE(run.WaitLog(QStringLiteral("Task changed: NoTask"), from, 120000)) << run.Log().toStdString();

    from = run.Log().size();
    ClickFromBottomLeft(dialog, kDownloadX, kButtonsFromBottom);
    ASSERT_TRUE(run.WaitLog(QStringLiteral("Task changed: DownloadUpdates"), from, 120000)) << run.Log().toStdString();
    from = run.Log().indexOf(QStringLiteral("Task changed: DownloadUpdates"), from);
    ASSERT_TRUE(run.WaitLog(QStringLiteral("Task changed: NoTask"), from, 120000)) << run.Log().toStdString();
    ProgramRun::Shot(QStringLiteral("update_dialog_program.png"));

    ClickFromBottomLeft(dialog, kInstallX, kButtonsFromBottom);
    ASSERT_TRUE(run.process->waitForFinished(180000)) << run.Log().toStdString();
    EXPECT_EQ(run.process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process->exitCode(), 0);

    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(argvFile); }, 60000));
    QStringList argv = QString::fromUtf8(testsupport::readFile(argvFile)).split(QChar(0));
    if (!argv.isEmpty() && argv.last().isEmpty())
        argv.removeLast();
    const QString program = QFileInfo(QStringLiteral(PLENDO_EXE)).absoluteFilePath();
    const QString updates = run.Path(QStringLiteral("common/PlendoV") + ProgramVersionText(QStringLiteral("1"), true) +
                                     QStringLiteral("/updates"));
    EXPECT_EQ(argv, (QStringList{updater, "-w", program, "-d", QFileInfo(program).absolutePath(), "-n",
                                 GetVersionInfoString("ProductName"), "-v", ProgramVersionText("1111"), "-u",
                                 updates + "/Plendo9920250301.upd", "--Restart"}))
        << argv.join(u' ').toStdString();
    const QString log = run.Log();
    EXPECT_TRUE(ProgramRun::InOrder(log, {"Installing Updates: End True", "InitializeUpdateForm ends", "CloseQuery", "FormClose - start",
                              "TerminateAndWait: update engine", "Last line"}))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Seam: aUpdates")));
    // The copy the list names for the updater.
    const QRegularExpressionMatch copy =
        QRegularExpression(QStringLiteral("LOCALFILE=\"([^\"]+)\"")).match(QString::fromUtf8(testsupport::readFile(updates + "/Plendo9920250301.upd")));
    ASSERT_TRUE(copy.hasMatch());
    EXPECT_EQ(testsupport::readFile(updates + u'/' + copy.captured(1)), content);
}

// A first start on a base folder without content: the service lists the demo's initial set and
// serves its files.
class InitialDownloadProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ProgramRun::CanDrive())
            GTEST_SKIP() << "the program needs an X server";
        ASSERT_TRUE(service.Start()) << service.Error().toStdString();
        ASSERT_TRUE(run.IsValid());
        run.UseUpdateService(service.Url(QStringLiteral("/update/query")), service.CaFile());
        // No initial list in place: the installation has not got its content yet.
        const QString updates = run.Path(QStringLiteral("common/PlendoV") + ProgramVersionText(QStringLiteral("1"), true) +
                                         QStringLiteral("/updates"));
        for (const QString &name : QDir(updates).entryList({QStringLiteral("*.upd")}, QDir::Files))
            QFile::remove(updates + u'/' + name);
        base = run.Path(QStringLiteral("Run"));
        ASSERT_TRUE(QDir().mkpath(base));

        const QStringList lists = QDir(run.demo + QStringLiteral("/updates")).entryList({QStringLiteral("Initial*.upd")}, QDir::Files);
        ASSERT_EQ(lists.size(), 1);
        listName = lists.first();
        // The demo's list, its files meant for this base folder.
        QString list = QString::fromUtf8(testsupport::readFile(run.demo + QStringLiteral("/updates/") + listName));
        list.replace(run.Run(), base);
        const QString date = listName.section(u'-', 1).section(u'.', 0, 0);
        servedRoutes = {
            QJsonObject{{"path", "/update/query"}, {"query_has", "probe"}, {"kind", "text"}, {"body", "OK"}},
            QJsonObject{{"path", "/update/query"}, {"query_has", "fn"}, {"kind", "text"},
                        {"body", QStringLiteral("Plendo!5!%1!%2<BR>").arg(date, service.Url("/content/" + listName))}},
            QJsonObject{{"path", "/content/" + listName}, {"kind", "text"}, {"body", list}},
            QJsonObject{{"prefix", "/content/"}, {"kind", "file"}, {"dir", run.Run() + u'/'}},
        };
        service.SetRoutes(servedRoutes);
    }

    // Starts with the splash on the empty base folder and answers its question (whether to
    // download now) with Yes. Message boxes draw their own title: the one shown is answered.
    void StartAndAgree()
    {
        ASSERT_TRUE(run.StartWith({QStringLiteral("--Logging"), QStringLiteral("-D"), QStringLiteral("-P"), base}));
        ASSERT_TRUE(run.WaitLog(QStringLiteral("AboutBox - doing preflight"), 0, 180000)) << run.Log().toStdString();
        AnswerBoxesUntil([&] { return run.Log().contains(QStringLiteral("doPreflight: Hide AboutBox")); });
        ASSERT_TRUE(run.Log().contains(QStringLiteral("doPreflight: Hide AboutBox"))) << run.Log().toStdString();
    }

    // Return to the program's newest visible window until done (or the program ended).
    void AnswerBoxesUntil(const std::function<bool()> &done)
    {
        QElapsedTimer clock;
        clock.start();
        while (run.process->state() != QProcess::NotRunning && !done() && clock.elapsed() < 120000) {
            const QStringList windows = ProgramRun::Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                             QStringLiteral("--pid"), QString::number(run.process->processId())})
                                            .split(u'\n', Qt::SkipEmptyParts);
            if (!windows.isEmpty())
                KeyTo(windows.last(), QStringLiteral("Return"));
            run.process->waitForFinished(500);
        }
    }

    // The service fails the initial download where failedAt is logged: the box says that the
    // server cannot be contacted, and the start ends before the main window shows.
    void ExpectServerCannotBeContacted(const QString &failedAt)
    {
        ASSERT_NO_FATAL_FAILURE(StartAndAgree());
        ExpectTheStartEnds({QStringLiteral("Task changed: CheckInitialFiles"), failedAt,
                            QStringLiteral("Initial download failed: Server cannot be contacted")});
    }

    // After the initial download failed with these lines in the log, in order: the boxes are
    // answered, the program ends in order and its main window never showed.
    void ExpectTheStartEnds(const QStringList &lines)
    {
        ASSERT_TRUE(run.WaitLog(QStringLiteral("Initial download failed: "), 0, 180000)) << run.Log().toStdString();
        AnswerBoxesUntil([] { return false; });
        ASSERT_TRUE(run.process->state() == QProcess::NotRunning || run.process->waitForFinished(180000)) << run.Log().toStdString();
        EXPECT_EQ(run.process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.process->exitCode(), 0);
        const QString log = run.Log();
        EXPECT_TRUE(ProgramRun::InOrder(log, lines + QStringList{QStringLiteral("Completed Preflight check:False"), QStringLiteral("Last line")}))
            << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("FormShow - end"))) << log.toStdString();
    }

    TFakeService service;
    ProgramRun run;
    QString base;
    QString listName;
    // The routes that serve the set.
    QJsonArray servedRoutes;
};

TEST_F(InitialDownloadProgram, FetchesTheSetAndGoesOnToTheMainWindow)
{
    StartAndAgree();
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    const QString log = run.Log();
    EXPECT_TRUE(ProgramRun::InOrder(log, {"Completed Preflight check:False", "Task changed: CheckInitialFiles",
                              "Task changed: DownloadInitialFiles", "InitializeUpdateForm ends",
                              "Completed Preflight check:True", "FormShow - end"}))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Seam: InitialDownload")));
    // The set is in place, as listed.
    for (const char *name : {"Plendo.zav", "PlendoDemo.qcf", "Movies/GrindFront.mp4", "Pictures/SkullSide.png"})
        EXPECT_EQ(QFileInfo(base + u'/' + QLatin1String(name)).size(), QFileInfo(run.Run() + u'/' + QLatin1String(name)).size()) << name;
    EXPECT_FALSE(run.Window().isEmpty());

    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(120000));
    EXPECT_EQ(run.process->exitCode(), 0);
    EXPECT_TRUE(run.Log().contains(QStringLiteral("Last line")));
}

TEST_F(InitialDownloadProgram, CancelledDownloadEndsTheStartWithADownloadProblem)
{
    // The service holds the check: the dialog waits, and the user cancels it.
    service.SetRoutes({QJsonObject{{"path", "/update/query"}, {"kind", "stall"}}});
    StartAndAgree();
    const QString dialog = run.WindowNamed(QStringLiteral("Plendo Update"));
    ASSERT_FALSE(dialog.isEmpty()) << run.Log().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return service.LogText().contains("\"event\": \"stall\""); }, 120000));
    KeyTo(dialog, QStringLiteral("Escape"));
    // The box "Download problem" follows; answered, the program ends.
    AnswerBoxesUntil([] { return false; });
    ASSERT_TRUE(run.process->state() == QProcess::NotRunning || run.process->waitForFinished(180000)) << run.Log().toStdString();
    EXPECT_EQ(run.process->exitStatus(), QProcess::NormalExit);
    const QString log = run.Log();
    EXPECT_TRUE(ProgramRun::InOrder(log, {"Completed Preflight check:False", "Completed Preflight check:False", "Last line"}))
        << log.toStdString();
    // The main form was never shown, and no loop ran.
    EXPECT_FALSE(log.contains(QStringLiteral("FormShow - end"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("InitializeUpdateForm ends")));
}

// The initial list gone from the service: the check of the real update engine fails, the user is
// told, and the start ends (no wait for a retry that never comes).
TEST_F(InitialDownloadProgram, ListGoneFromTheServiceEndsTheStart)
{
    QJsonArray routes{QJsonObject{{"path", "/content/" + listName}, {"kind", "status"}, {"status", 404}}};
    for (const QJsonValue &r : std::as_const(servedRoutes))
        routes.append(r);
    service.SetRoutes(routes);
    ExpectServerCannotBeContacted(QStringLiteral("CheckOnlineUpdate: list not fetched, skipped [404]"));
}

// A file of the set served with other bytes of its size: the download fails its check, the user is
// told, and the start ends.
TEST_F(InitialDownloadProgram, FileWithWrongBytesEndsTheStart)
{
    const QString name = QStringLiteral("Movies/GoodOpenNoMusclesSide.mp4");
    const qint64 size = QFileInfo(run.Run() + u'/' + name).size();
    ASSERT_GT(size, 0);
    QJsonArray routes{QJsonObject{{"path", "/content/" + name}, {"kind", "flood"}, {"fill", "x"}, {"size", size}}};
    for (const QJsonValue &r : std::as_const(servedRoutes))
        routes.append(r);
    service.SetRoutes(routes);
    ExpectServerCannotBeContacted(QStringLiteral("Update: downloaded file failed its check"));
}

// A first start with no update service set (the default): nothing is asked, the box says that no
// service is set (not that the internet is down), and the start ends as after a failed download.
TEST_F(InitialDownloadProgram, NoServiceSetSaysSoAndEndsTheStart)
{
    run.SetSettings({{QStringLiteral("HTTPRequest"), QString()}});
    StartAndAgree();
    // The box naming the cause (logged as it opens), then "Download problem"; answered, the
    // program ends. Nothing is keyed to the update dialog before.
    ASSERT_NO_FATAL_FAILURE(ExpectTheStartEnds({QStringLiteral("Task changed: CheckInitialFiles"),
                                                QStringLiteral("no update service is set (HTTPRequest)"),
                                                QStringLiteral("Initial download failed: No update service is set")}));
    const QString log = run.Log();
    EXPECT_FALSE(log.contains(QStringLiteral("Server cannot be contacted"))) << log.toStdString();
    EXPECT_FALSE(service.LogText().contains("/update/query")) << "nothing was asked";
}

} // namespace
