#pragma once
// The fixture of the engine's tests against the local test service: one service per suite, a
// download folder in a temporary folder ("%TMP%" in specifications stands for it) and an engine
// whose notifications are recorded in heard.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "FakeService.h"
#include "TestSupport.h"
#include "Update.h"

class UpdateServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        service = new TFakeService;
        ASSERT_TRUE(service->Start()) << service->Error().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        env.Set("PLENDO_TEST_CA_FILE", service->CaFile());
        folder = tmp.filePath(QStringLiteral("updates"));
        for (const QString &d : {folder, tmp.filePath(QStringLiteral("outside")), tmp.filePath(QStringLiteral("served"))})
            QDir().mkpath(d);
        service->ClearLog();
        u = Make();
    }
    void TearDown() override { u.reset(); }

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

    static inline TFakeService *service = nullptr;
    QTemporaryDir tmp;
    QString folder;
    testsupport::EnvScope env;
    std::unique_ptr<TUpdate> u;
    QList<TUpdateNotify> heard;
};
