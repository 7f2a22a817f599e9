// The real program checks for updates against the local test service over HTTPS: two seconds
// after the start the badge over the menu button shows the two updates the service lists; a
// close while the service holds the check is orderly; with the options to download and to install
// at close, the listed file arrives verified and an orderly close starts the updater, while a close
// by SIGTERM asks nothing and installs nothing.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include "FakeService.h"
#include "ProgramRun.h"

namespace {

QString Spec(const QString &date, const QString &description)
{
    // QString::arg fills %1 with the date and %2 with the description; "%PUBLIC%" carries no
    // digit, so arg leaves it in the text as it stands.
    return QStringLiteral("<UPDATE PRODUCT=\"Plendo\" VERSION=\"99\" DATE=\"%1\"><DESCRIPTION>%2</DESCRIPTION>"
                          "<FILE URL=\"content.bin\" DESTINATION=\"%PUBLIC%\\never\\content.bin\" FILESIZE=\"4\"/></UPDATE>")
        .arg(date, description);
}

TEST(UpdateProgram, BadgeShowsTheUpdatesAfterTheFirstCheck)
{
    // Each test here drives the real program's window, so without a display it is skipped rather
    // than failed.
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the program needs an X server";
    TFakeService service;
    ASSERT_TRUE(service.Start()) << service.Error().toStdString();
    // The probe query only has to answer "OK"; the query with "fn" lists updates as "!"-separated
    // fields (product, version, date, description address), one per "<BR>", and its two entries
    // are where the badge's count of 2 comes from.
    QJsonArray routes{
        QJsonObject{{"path", "/update/query"}, {"query_has", "probe"}, {"kind", "text"}, {"body", "OK"}},
        QJsonObject{{"path", "/update/query"}, {"query_has", "fn"}, {"kind", "text"},
                    {"body", QStringLiteral("Plendo!99!20250301!%1<BR>Plendo!99!20250401!%2<BR>")
                                 .arg(service.Url("/upd/a.upd"), service.Url("/upd/b.upd"))}},
    };
    // Date 20250301 is served at /upd/a.upd and the other date at /upd/b.upd; each route wants the
    // authorisation that TFakeService::Auth derives from product, version and date, so a fetch
    // with the wrong date's credentials fails.
    for (const char *date : {"20250301", "20250401"})
        routes.append(QJsonObject{{"path", QStringLiteral("/upd/%1.upd").arg(date == QLatin1String("20250301") ? "a" : "b")},
                                  {"kind", "text"}, {"body", Spec(QLatin1String(date), QStringLiteral("Update %1").arg(QLatin1String(date)))},
                                  {"auth", TFakeService::Auth("Plendo", "99", QLatin1String(date))}});
    service.SetRoutes(routes);

    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    // The service's CA file goes along with the address so that the HTTPS requests can verify the
    // test service's certificate.
    run.UseUpdateService(service.Url(QStringLiteral("/update/query")), service.CaFile());
    ASSERT_TRUE(run.Start({QStringLiteral("--UPDATE=check")}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    // The count line shows up only after the list is fetched and both descriptions are read, so a
    // long wait is allowed before it is treated as a failure.
    ASSERT_TRUE(run.WaitLog(QStringLiteral("WMUpdateCount: 2"), 0, 180000)) << run.Log().toStdString();
    ProgramRun::Shot(QStringLiteral("updates_badge.png"));

    // Every request for a description is counted and must have passed the service's authorisation
    // check; two in all matches the two listed updates.
    int specs = 0;
    for (const QJsonObject &e : service.Log()) {
        if (e.value("path").toString().startsWith("/upd/")) {
            ++specs;
            EXPECT_TRUE(e.value("auth_ok").toBool());
        }
    }
    EXPECT_EQ(specs, 2);
    const QString log = run.Log();
    // The query address is logged with its "?vr=" parameter, which shows which address the check
    // really used.
    EXPECT_TRUE(log.contains(QStringLiteral("CheckOnlineUpdate> ") + service.Url("/update/query?vr="))) << log.toStdString();
    // The secret half of each date's credentials must appear nowhere in the program's log.
    for (const char *date : {"20250301", "20250401"})
        EXPECT_FALSE(log.contains(TFakeService::Credentials("Plendo", "99", QLatin1String(date)).second));

    // terminate sends SIGTERM; exit code 0 and the "Last line" entry show that the program ended
    // in order instead of being killed.
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(120000));
    EXPECT_EQ(run.process->exitCode(), 0);
    EXPECT_TRUE(run.Log().contains(QStringLiteral("Last line")));
}

// An update service's address with a user part that no request can take (no scheme; a password
// typed with a "/" in it, which ends the address's host part early): no request goes out, and the
// password shows in none of the lines that name the address (the settings read, the options in
// effect, the failed request).
TEST(UpdateProgram, PasswordsOfTheServiceAddressStayOutOfTheLog)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the program needs an X server";
    TFakeService service;
    ASSERT_TRUE(service.Start()) << service.Error().toStdString();
    // The HTTPS port is taken by itself so that addresses with a user part can be built by hand.
    const QString port = QString::number(service.Port("https"));
    struct Case {
        const char *what;
        QString address, shown, failure;
    };
    // The shown address is the one without its user part; the failure texts are pieces of a line,
    // so the first stops before the port and the second keeps only the "HTTP failure: " start.
    const Case cases[] = {
        {"no scheme", "alice:s3cretPW@127.0.0.1:" + port + "/update/query", "127.0.0.1:" + port + "/update/query",
         "HTTP failure: Only http and https addresses are allowed; the address names no scheme (127.0.0.1:"},
        {"a slash in the password", "https://alice:s3cret/PW@127.0.0.1:" + port + "/update/query", "https://127.0.0.1:" + port + "/update/query",
         "HTTP failure: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh program for each case keeps each log limited to that case's lines.
        ProgramRun run;
        ASSERT_TRUE(run.IsValid());
        run.UseUpdateService(c.address, service.CaFile());
        ASSERT_TRUE(run.Start({QStringLiteral("--UPDATE=check")}));
        ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
        // The failure line is the sign that the program has finished with the address, so the log
        // is read only after it.
        ASSERT_TRUE(run.WaitLog(QStringLiteral("HTTP failure: "), 0, 180000)) << run.Log().toStdString();
        run.process->terminate();
        ASSERT_TRUE(run.process->waitForFinished(120000));
        const QString log = run.Log();
        // The settings read, the failure and the orderly end must come in this order, and the
        // settings line must already show the address without its user part.
        EXPECT_TRUE(ProgramRun::InOrder(log, {QStringLiteral("Reg: HTTPRequest=") + c.shown, c.failure, QStringLiteral("Last line")}))
            << log.toStdString();
        // Neither the user name nor the password may appear anywhere, not only in the three lines
        // checked above.
        EXPECT_FALSE(log.contains(QStringLiteral("s3cret")) || log.contains(QStringLiteral("alice"))) << log.toStdString();
        // An empty service log shows that no request went out for either address.
        EXPECT_TRUE(service.Log().isEmpty()) << service.LogText().toStdString();
    }
}

TEST(UpdateProgram, CloseDuringAStalledCheckIsOrderly)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the program needs an X server";
    TFakeService service;
    ASSERT_TRUE(service.Start()) << service.Error().toStdString();
    // The only route takes the query and never answers it, so the check stays in flight.
    service.SetRoutes({QJsonObject{{"path", "/update/query"}, {"kind", "stall"}}});
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    run.UseUpdateService(service.Url(QStringLiteral("/update/query")), service.CaFile());
    ASSERT_TRUE(run.Start({QStringLiteral("--UPDATE=check")}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    // Waiting for the service's "stall" event makes sure the close comes while the request is
    // open, not before it was sent.
    ASSERT_TRUE(WaitUntil([&] { return service.LogText().contains("\"event\": \"stall\""); }, 180000));

    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(120000));
    // A normal exit with code 0 shows that SIGTERM was handled as a close, not left to end the
    // process.
    EXPECT_EQ(run.process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process->exitCode(), 0);
    const QString log = run.Log();
    // The update engine's stop has to be logged before "Last line", so the close waits for the
    // engine before the program ends.
    const qsizetype stop = log.indexOf(QStringLiteral("TerminateAndWait: update engine"));
    EXPECT_GE(stop, 0) << log.toStdString();
    EXPECT_GT(log.indexOf(QStringLiteral("Last line")), stop) << log.toStdString();
}

TEST(UpdateProgram, DownloadsAfterTheCheckAndInstallsAtClose)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the program needs an X server";
    TFakeService service;
    ASSERT_TRUE(service.Start()) << service.Error().toStdString();
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    // The bytes follow i*13%256 (byte 20 is 260%256 = 4), so the 300000 bytes are not all the same
    // and a chunk that is lost or out of place changes the MD5.
    QByteArray content(300000, 'c');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 13 % 256);
    ASSERT_TRUE(testsupport::writeFile(run.Path("served/content.bin"), content));
    // The hex MD5 and the real size go into the description, so the program can check the download
    // against both.
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
    const QString spec = QStringLiteral("<UPDATE PRODUCT=\"Plendo\" VERSION=\"99\" DATE=\"20250301\"><DESCRIPTION>Content</DESCRIPTION>"
                                        "<FILE URL=\"content.bin\" DESTINATION=\"%PUBLIC%\\never\\content.bin\" FILESIZE=\"%1\" MD5=\"%2\"/></UPDATE>")
                             .arg(content.size())
                             .arg(md5);
    const QJsonObject auth = TFakeService::Auth("Plendo", "99", "20250301");
    // The description and the content file need the same authorisation, which comes from product,
    // version and date; the content is served from the file written above.
    service.SetRoutes({
        QJsonObject{{"path", "/update/query"}, {"query_has", "probe"}, {"kind", "text"}, {"body", "OK"}},
        QJsonObject{{"path", "/update/query"}, {"query_has", "fn"}, {"kind", "text"}, {"body", "Plendo!99!20250301!" + service.Url("/upd/a.upd")}},
        QJsonObject{{"path", "/upd/a.upd"}, {"kind", "text"}, {"body", spec}, {"auth", auth}},
        QJsonObject{{"path", "/upd/content.bin"}, {"kind", "file"}, {"file", run.Path("served/content.bin")}, {"auth", auth}},
    });
    // The stand-in updater records its arguments, each ended by a NUL.
    const QString updater = run.Path("PlendoUpdate");
    // The script writes to a ".part" file and renames it, so once argvFile exists it already holds
    // every argument.
    const QString argvFile = run.Path("argv");
    // printf '%s\0' prints each argument followed by a NUL, so arguments that contain spaces stay
    // apart.
    ASSERT_TRUE(testsupport::writeFile(updater, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + argvFile.toUtf8() + ".part' && mv '" +
                                                    argvFile.toUtf8() + ".part' '" + argvFile.toUtf8() + "'\n"));
    // The owner's execute bit lets the program start the script.
    QFile::setPermissions(updater, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    run.env.insert(QStringLiteral("PLENDO_TEST_UPDATER"), updater);
    run.UseUpdateService(service.Url(QStringLiteral("/update/query")), service.CaFile());

    // "install": download automatically, install when the program is closed.
    ASSERT_TRUE(run.Start({QStringLiteral("--UPDATE=install")}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    // The updates folder lies under the program's common data folder, named with the version text;
    // the description's file name joins product, version "99" and date.
    const QString updates = run.Path("common/PlendoV") + ProgramVersionText(QStringLiteral("1"), true) + QStringLiteral("/updates");
    const QString specFile = updates + QStringLiteral("/Plendo9920250301.upd");
    // DOWNLOADED="Y" is written into the description only once the download has finished.
    ASSERT_TRUE(WaitUntil([&] { return testsupport::readFile(specFile).contains("DOWNLOADED=\"Y\""); }, 180000)) << run.Log().toStdString();
    // The copy the list names for the updater.
    const QRegularExpressionMatch copy = QRegularExpression(QStringLiteral("LOCALFILE=\"([^\"]+)\"")).match(QString::fromUtf8(testsupport::readFile(specFile)));
    ASSERT_TRUE(copy.hasMatch());
    EXPECT_EQ(testsupport::readFile(updates + u'/' + copy.captured(1)), content);

    // An orderly close asks whether to install now; Return answers with its default, Yes. The box
    // is the top-level window besides the main one (xdotool lists top-level windows first).
    const QString main = run.Window();
    ASSERT_FALSE(main.isEmpty());
    // alt+F4 closes the window in order, which brings up the question about installing.
    run.Key(QStringLiteral("alt+F4"));
    // Return is pressed only while the install question is logged and a second window is visible;
    // the wait ends once the updater has written its arguments or the program has exited.
    ASSERT_TRUE(WaitUntil([&] {
        const QStringList windows = ProgramRun::Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                         QString::number(run.process->processId())})
                                        .split(u'\n', Qt::SkipEmptyParts);
        if (run.Log().contains(QStringLiteral("Installing Updates: 1")) && windows.size() > 1) {
            // The question is whichever of the first two windows is not the main window.
            ProgramRun::Xdotool({QStringLiteral("windowfocus"), windows[0] == main ? windows[1] : windows[0]});
            ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        }
        return QFileInfo::exists(argvFile) || run.process->state() == QProcess::NotRunning;
    }, 180000)) << run.Log().toStdString();
    ASSERT_TRUE(run.process->waitForFinished(120000));
    EXPECT_EQ(run.process->exitCode(), 0);
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(argvFile); }, 60000)) << run.Log().toStdString();
    // Each argument ends with a NUL, so splitting leaves an empty piece after the last one, and
    // removeLast drops it.
    QStringList argv = QString::fromUtf8(testsupport::readFile(argvFile)).split(QChar(0));
    argv.removeLast();
    const QString exe = QFileInfo(QStringLiteral(PLENDO_EXE)).absoluteFilePath();
    // The updater gets the executable and its folder, the product name, the version and the
    // description file, in this order, ahead of any other arguments.
    const QStringList expected{"-w", exe, "-d", QFileInfo(exe).absolutePath(), "-n", GetVersionInfoString("ProductName"),
                               "-v", ProgramVersionText("1111"), "-u", specFile};
    EXPECT_EQ(argv.mid(0, expected.size()), expected);
    // "--Restart" may come anywhere after the fixed arguments.
    EXPECT_TRUE(argv.mid(expected.size()).contains("--Restart")) << argv.join(u' ').toStdString();
    const QString log = run.Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Installing Updates: End True"))) << log.toStdString();
    // Nothing may be logged after "Last line", so the close really ended there.
    EXPECT_TRUE(log.endsWith(QStringLiteral("Last line\r\n"))) << log.toStdString();
    // The secret half of the credentials stays out of the log.
    EXPECT_FALSE(log.contains(TFakeService::Credentials("Plendo", "99", "20250301").second));
}

// Updates downloaded and waiting, to be installed at close: a close by SIGTERM ends the program
// in order without the "Updates ready" question and without starting the updater.
TEST(UpdateProgram, SigtermWithUpdatesWaitingInstallsNothing)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the program needs an X server";
    TFakeService service;
    ASSERT_TRUE(service.Start()) << service.Error().toStdString();
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    // A plain 4000-byte file is enough here: this test checks only what happens at close.
    const QByteArray content(4000, 'c');
    ASSERT_TRUE(testsupport::writeFile(run.Path("served/content.bin"), content));
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
    const QJsonObject auth = TFakeService::Auth("Plendo", "99", "20250301");
    service.SetRoutes({
        QJsonObject{{"path", "/update/query"}, {"query_has", "probe"}, {"kind", "text"}, {"body", "OK"}},
        QJsonObject{{"path", "/update/query"}, {"query_has", "fn"}, {"kind", "text"}, {"body", "Plendo!99!20250301!" + service.Url("/upd/a.upd")}},
        QJsonObject{{"path", "/upd/a.upd"}, {"kind", "text"}, {"auth", auth},
                    {"body", QStringLiteral("<UPDATE PRODUCT=\"Plendo\" VERSION=\"99\" DATE=\"20250301\"><DESCRIPTION>Content</DESCRIPTION>"
                                            "<FILE URL=\"content.bin\" DESTINATION=\"%PUBLIC%\\never\\content.bin\" FILESIZE=\"%1\" MD5=\"%2\"/></UPDATE>")
                                 .arg(content.size())
                                 .arg(md5)}},
        QJsonObject{{"path", "/upd/content.bin"}, {"kind", "file"}, {"file", run.Path("served/content.bin")}, {"auth", auth}},
    });
    const QString updater = run.Path("PlendoUpdate");
    const QString started = run.Path("updater-started");
    ASSERT_TRUE(testsupport::writeFile(updater, "#!/bin/sh\ntouch '" + started.toUtf8() + "'\n"));
    QFile::setPermissions(updater, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    run.env.insert(QStringLiteral("PLENDO_TEST_UPDATER"), updater);
    // A password in the service's address stays out of the log as well.
    const QString password = QStringLiteral("Pw-In-The-Address");
    run.UseUpdateService(QStringLiteral("https://plendo:%1@127.0.0.1:%2/update/query").arg(password).arg(service.Port("https")), service.CaFile());

    // "install": download automatically, install when the program is closed.
    ASSERT_TRUE(run.Start({QStringLiteral("--UPDATE=install")}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    const QString updates = run.Path("common/PlendoV") + ProgramVersionText(QStringLiteral("1"), true) + QStringLiteral("/updates");
    // The SIGTERM is sent only once an update is downloaded and waiting, so the install at close
    // would apply.
    ASSERT_TRUE(WaitUntil([&] { return testsupport::readFile(updates + "/Plendo9920250301.upd").contains("DOWNLOADED=\"Y\""); }, 180000))
        << run.Log().toStdString();

    // The clock measures from SIGTERM to the program's end or to its question.
    QElapsedTimer clock;
    clock.start();
    run.process->terminate();
    // Ends when the program does, or as soon as it offers the updates (a box nobody answers).
    ASSERT_TRUE(WaitUntil([&] {
        return run.process->state() == QProcess::NotRunning || run.Log().contains(QStringLiteral("Installing Updates:"));
    }, 180000)) << run.Log().toStdString();
    const qint64 ms = clock.elapsed();
    // If the wait stopped because of the question, the program gets one more second; still running
    // then means the close is waiting for an answer.
    const bool ended = run.process->state() == QProcess::NotRunning || run.process->waitForFinished(1000);
    EXPECT_TRUE(ended) << "the close waits for an answer: " << run.Log().toStdString();
    if (!ended)
        return;
    // The time taken is only printed, not asserted.
    std::printf("SIGTERM with updates waiting: the program ended after %lld ms\n", static_cast<long long>(ms));
    EXPECT_EQ(run.process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process->exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(started));
    const QString log = run.Log();
    // The update manager closes, logs that nothing was installed, and only then does the program
    // end.
    EXPECT_TRUE(ProgramRun::InOrder(log, {"UpdateManager:Closing", "UpdateManager: closed without prompt; updates are not installed",
                                          "Last line"}))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Installing Updates")));
    // The check did run against the service, so the missing password is not down to no request
    // being made.
    EXPECT_TRUE(log.contains(QStringLiteral("CheckOnlineUpdate> https://127.0.0.1:"))) << log.toStdString();
    EXPECT_FALSE(log.contains(password)) << log.toStdString();
}

} // namespace
