// The real program checks for updates against the local test service over HTTPS: two seconds
// after the start the badge over the menu button shows the two updates the service lists; a
// close while the service holds the check is orderly.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "FakeService.h"
#include "ProgramRun.h"

namespace {

QString Spec(const QString &date, const QString &description)
{
    return QStringLiteral("<UPDATE PRODUCT=\"Plendo\" VERSION=\"99\" DATE=\"%1\"><DESCRIPTION>%2</DESCRIPTION>"
                          "<FILE URL=\"content.bin\" DESTINATION=\"%PUBLIC%\\never\\content.bin\" FILESIZE=\"4\"/></UPDATE>")
        .arg(date, description);
}

// The program's settings point it at the service; the service's authority comes through the
// environment only.
void PointAt(ProgramRun &run, const TFakeService &service)
{
    testsupport::EnvScope scope;
    scope.Set("XDG_CONFIG_HOME", run.Path(QStringLiteral("config")));
    QObject owner;
    TRegConfig rc(&owner);
    rc.SetDefaultKeyBase();
    rc.SetString(QStringLiteral("HTTPRequest"), service.Url(QStringLiteral("/update/query")));
    run.env.insert(QStringLiteral("PLENDO_TEST_CA_FILE"), service.CaFile());
}

TEST(UpdateProgram, BadgeShowsTheUpdatesAfterTheFirstCheck)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the program needs an X server";
    TFakeService service;
    ASSERT_TRUE(service.Start()) << service.Error().toStdString();
    QJsonArray routes{
        QJsonObject{{"path", "/update/query"}, {"query_has", "probe"}, {"kind", "text"}, {"body", "OK"}},
        QJsonObject{{"path", "/update/query"}, {"query_has", "fn"}, {"kind", "text"},
                    {"body", QStringLiteral("Plendo!99!20250301!%1<BR>Plendo!99!20250401!%2<BR>")
                                 .arg(service.Url("/upd/a.upd"), service.Url("/upd/b.upd"))}},
    };
    for (const char *date : {"20250301", "20250401"})
        routes.append(QJsonObject{{"path", QStringLiteral("/upd/%1.upd").arg(date == QLatin1String("20250301") ? "a" : "b")},
                                  {"kind", "text"}, {"body", Spec(QLatin1String(date), QStringLiteral("Update %1").arg(QLatin1String(date)))},
                                  {"auth", TFakeService::Auth("Plendo", "99", QLatin1String(date))}});
    service.SetRoutes(routes);

    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    PointAt(run, service);
    ASSERT_TRUE(run.Start({QStringLiteral("--UPDATE=check")}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    ASSERT_TRUE(run.WaitLog(QStringLiteral("WMUpdateCount: 2"), 0, 180000)) << run.Log().toStdString();
    ProgramRun::Shot(QStringLiteral("updates_badge.png"));

    int specs = 0;
    for (const QJsonObject &e : service.Log()) {
        if (e.value("path").toString().startsWith("/upd/")) {
            ++specs;
            EXPECT_TRUE(e.value("auth_ok").toBool());
        }
    }
    EXPECT_EQ(specs, 2);
    const QString log = run.Log();
    EXPECT_TRUE(log.contains(QStringLiteral("CheckOnlineUpdate> ") + service.Url("/update/query?vr="))) << log.toStdString();
    for (const char *date : {"20250301", "20250401"})
        EXPECT_FALSE(log.contains(TFakeService::Credentials("Plendo", "99", QLatin1String(date)).second));

    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(120000));
    EXPECT_EQ(run.process->exitCode(), 0);
    EXPECT_TRUE(run.Log().contains(QStringLiteral("Last line")));
}

TEST(UpdateProgram, CloseDuringAStalledCheckIsOrderly)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the program needs an X server";
    TFakeService service;
    ASSERT_TRUE(service.Start()) << service.Error().toStdString();
    service.SetRoutes({QJsonObject{{"path", "/update/query"}, {"kind", "stall"}}});
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    PointAt(run, service);
    ASSERT_TRUE(run.Start({QStringLiteral("--UPDATE=check")}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return service.LogText().contains("\"event\": \"stall\""); }, 180000));

    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(120000));
    EXPECT_EQ(run.process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process->exitCode(), 0);
    const QString log = run.Log();
    const qsizetype stop = log.indexOf(QStringLiteral("TerminateAndWait: update engine"));
    EXPECT_GE(stop, 0) << log.toStdString();
    EXPECT_GT(log.indexOf(QStringLiteral("Last line")), stop) << log.toStdString();
}

} // namespace
