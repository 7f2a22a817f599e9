#pragma once
// The fixture of the engine's tests against the local test service: one service per suite, a
// download folder in a temporary folder ("%TMP%" in specifications stands for it) and an engine
// whose notifications are recorded in heard.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "FakeServiceTest.h"
#include "GeneralLog.h"
#include "Params.h"
#include "TestSupport.h"
#include "Update.h"

class UpdateServiceTest : public FakeServiceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(FakeServiceTest::SetUp());
        ASSERT_TRUE(tmp.isValid());
        folder = tmp.filePath(QStringLiteral("updates"));
        for (const QString &d : {folder, tmp.filePath(QStringLiteral("outside")), tmp.filePath(QStringLiteral("served"))})
            QDir().mkpath(d);
        u = Make();
    }
    void TearDown() override
    {
        u.reset();
        StopLog();
    }

    // The diagnostic log ("--Logging") into a public folder of the test's own.
    void StartLogging()
    {
        env.Set("PLENDO_PUBLIC_DIR", tmp.filePath(QStringLiteral("public")));
        InitParamListFrom({tmp.filePath(QStringLiteral("Plendo")), QStringLiteral("--Logging")}, tmp.filePath(QStringLiteral("Plendo")));
        StartLog();
        ASSERT_TRUE(LoggingOn());
    }
    // Ends the log and returns what it holds.
    QByteArray StopLogging()
    {
        const QString file = LogFileName();
        StopLog();
        return testsupport::readFile(file);
    }

    std::unique_ptr<TUpdate> Make()
    {
        auto e = std::make_unique<TUpdate>();
        e->fDownloadFolder = folder;
        e->fAllowedFolders = {tmp.filePath(QStringLiteral("content"))};
        e->fProductData = {QStringLiteral("HTTPRequest=") + service->Url(QStringLiteral("/update/query")), QStringLiteral("pn=Plendo")};
        e->fVersionLocal = QStringLiteral("5.0.0.0");
        e->fVersionQuery = QStringLiteral("5.0.0");
        e->fExpandPath = [this](const QString &s) { return QString(s).replace(QStringLiteral("%TMP%"), tmp.path()).replace(u'\\', u'/'); };
        e->NotifyRequest(this, [this](TUpdateNotify n) { heard.append(n); }, true);
        return e;
    }
    // An engine made anew on an empty download folder, as each case of a table starts.
    void Fresh()
    {
        u.reset();
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        service->ClearLog();
        u = Make();
    }

    QTemporaryDir tmp;
    QString folder;
    std::unique_ptr<TUpdate> u;
    QList<TUpdateNotify> heard;
};
