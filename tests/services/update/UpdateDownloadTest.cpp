// The update engine's download run against the local test service over HTTPS: what is fetched,
// resumed, kept and deleted, the states a run ends in, hostile specifications, and stopping a
// stalled download.
#include <chrono>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include "FakeService.h"
#include "FileSizeLimit.h"
#include "HttpClient.h"
#include "GeneralLog.h"
#include "Params.h"
#include "ReadOnlyFolder.h"
#include "ServerFiles.h"
#include "TestSupport.h"
#include "UpdateForm.h"
#include "UpdateServiceTest.h"
#include "UpdateSpec.h"
#include "Threads.h"
#include "Update.h"
#include "WinHelpers.h"
#include "XML.h"

namespace {

QByteArray Content(int size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(seed + i * 7 % 251);
    return data;
}

QString Md5(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

class UpdateDownload : public UpdateServiceTest {
protected:
    // A file the service serves at /files/<name> (Range honoured unless range is false).
    QJsonObject Serve(const QString &name, const QByteArray &data, bool range = true)
    {
        const QString path = tmp.filePath("served/" + name);
        EXPECT_TRUE(testsupport::writeFile(path, data));
        return QJsonObject{{"path", "/files/" + name}, {"kind", "file"}, {"file", path}, {"range", range}};
    }
    static QString FileEntry(const QString &url, const QByteArray &data, const QString &md5)
    {
        return QStringLiteral("<FILE URL=\"%1\" DESTINATION=\"/nonexistent/%2\" FILESIZE=\"%3\" MD5=\"%4\"/>")
            .arg(url, QFileInfo(url).fileName(), QString::number(data.size()), md5);
    }
    QString File(const QString &name, const QByteArray &data) const
    {
        return FileEntry(service->Url("/files/" + name), data, Md5(data));
    }
    // A specification in the download folder, as a completed check left it.
    void Listed(const QString &date, const QString &files)
    {
        ASSERT_TRUE(testsupport::writeFile(folder + "/Plendo5" + date + ".upd",
                                           QStringLiteral("<UPDATE PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"%1\"><DESCRIPTION>D %1</DESCRIPTION>%2</UPDATE>")
                                               .arg(date, files)
                                               .toUtf8()));
    }
    void Run(TThreadTask task)
    {
        u->setTask(task, false);
        ASSERT_TRUE(u->WaitIdle(300000));
    }
    // The download run after a completed check of what lies in the folder.
    void Download()
    {
        heard.clear();
        Run(ttCheckLocalUpdates);
        u->us = usCheckComplete;
        Run(ttDownloadUpdates);
    }
    bool Downloaded(const QString &date) const
    {
        auto lock = u->LockList();
        for (const TUpdateEntry &e : u->fAvailableUpdates()) {
            TXMLElement *status = e.root->FirstElement("STATUS");
            if (e.root->GetAttribute("DATE") == date)
                return status && status->GetAttribute("DOWNLOADED") == "Y";
        }
        return false;
    }
    // Where the run keeps the copy of the FILE at index of the list of that date, as File() lists it.
    QString Copy(const QString &date, int index, const QString &name, const QByteArray &data) const
    {
        return folder + u'/' +
               updatespec::LocalFileName("Plendo5" + date + ".upd", index, service->Url("/files/" + name), data.size(), Md5(data));
    }
    QByteArray Local(const QString &name) const { return testsupport::readFile(folder + u'/' + name); }
    // The updater stands in by recording its argument vector (PLENDO_TEST_UPDATER).
    void StandInUpdater()
    {
        const QString updater = tmp.filePath("PlendoUpdate");
        ASSERT_TRUE(testsupport::writeFile(updater, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + ArgvFile().toUtf8() + ".part' && mv '" +
                                                        ArgvFile().toUtf8() + ".part' '" + ArgvFile().toUtf8() + "'\n"));
        QFile::setPermissions(updater, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.Set("PLENDO_TEST_UPDATER", updater);
    }
    QString ArgvFile() const { return tmp.filePath("updater.argv"); }
    // The names of the lists the stand-in was handed, once it ran; its record goes.
    QStringList HandedOver() const
    {
        QDeadlineTimer deadline(std::chrono::minutes(2));
        while (!QFileInfo::exists(ArgvFile()) && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QStringList lists;
        const QStringList argv = QString::fromUtf8(testsupport::readFile(ArgvFile())).split(QChar(0));
        for (qsizetype i = 0; i + 1 < argv.size(); ++i)
            if (argv[i] == QLatin1String("-u"))
                lists.append(QFileInfo(argv[i + 1]).fileName());
        QFile::remove(ArgvFile());
        return lists;
    }
    // The copies in the download folder of files whose URL ends in name.
    QStringList Copies(const QString &name) const { return QDir(folder).entryList({"*-" + name}, QDir::Files); }
    QList<QJsonObject> Requests(const QString &path) const
    {
        QList<QJsonObject> r;
        for (const QJsonObject &e : service->Log())
            if (e.value("path").toString() == path)
                r.append(e);
        return r;
    }

};

// What lies in the folder before the run, what the service does, and what the run leaves.
TEST_F(UpdateDownload, FetchResumeAndVerifyTable)
{
    const QByteArray data = Content(5000, 'a');
    const QString copy = Copy("20250301", 0, "a.bin", data);
    struct Case {
        const char *what;
        std::function<void()> prepare;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"present with the right size and digest: not fetched",
         [&] {
             service->SetRoutes({Serve("a.bin", data)});
             ASSERT_TRUE(testsupport::writeFile(copy, data));
         },
         [&] { EXPECT_TRUE(Requests("/files/a.bin").isEmpty()); }},
        {"shorter: resumed from its size",
         [&] {
             service->SetRoutes({Serve("a.bin", data)});
             ASSERT_TRUE(testsupport::writeFile(copy, data.left(1000)));
         },
         [&] {
             const auto r = Requests("/files/a.bin");
             ASSERT_EQ(r.size(), 1);
             EXPECT_EQ(r[0].value("range").toString(), QStringLiteral("bytes=1000-"));
             EXPECT_EQ(r[0].value("status").toInt(), 206);
             EXPECT_EQ(r[0].value("agent").toString(), QStringLiteral("Mozilla/3.0 Compatible (Plendo)"));
         }},
        {"longer: fetched anew",
         [&] {
             service->SetRoutes({Serve("a.bin", data)});
             ASSERT_TRUE(testsupport::writeFile(copy, data + "tail"));
         },
         [&] {
             const auto r = Requests("/files/a.bin");
             ASSERT_EQ(r.size(), 1);
             EXPECT_TRUE(r[0].value("range").isNull());
         }},
        {"same size, other bytes: fetched anew",
         [&] {
             service->SetRoutes({Serve("a.bin", data)});
             ASSERT_TRUE(testsupport::writeFile(copy, Content(5000, 'z')));
         },
         [&] { EXPECT_EQ(Requests("/files/a.bin").size(), 1); }},
        {"Range ignored: the whole file in the same run",
         [&] {
             service->SetRoutes({Serve("a.bin", data, false)});
             ASSERT_TRUE(testsupport::writeFile(copy, data.left(1000)));
         },
         [&] {
             const auto r = Requests("/files/a.bin");
             ASSERT_EQ(r.size(), 2);
             EXPECT_EQ(r[0].value("range").toString(), QStringLiteral("bytes=1000-"));
             EXPECT_TRUE(r[1].value("range").isNull());
         }},
        {"a part under the URL's own name, as earlier runs kept it: not resumed",
         [&] {
             service->SetRoutes({Serve("a.bin", data)});
             ASSERT_TRUE(testsupport::writeFile(folder + "/a.bin", Content(1000, 'z')));
         },
         [&] {
             const auto r = Requests("/files/a.bin");
             ASSERT_EQ(r.size(), 1);
             EXPECT_TRUE(r[0].value("range").isNull());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        Listed("20250301", File("a.bin", data));
        c.prepare();
        Download();
        c.check();
        EXPECT_EQ(testsupport::readFile(copy), data);
        EXPECT_TRUE(Downloaded("20250301"));
        EXPECT_EQ(u->us.load(), usCheckComplete);
        EXPECT_TRUE(heard.contains(unUpdatesDownloaded));
        // Written as downloaded: a new engine reads it so.
        u = Make();
        Run(ttCheckLocalUpdates);
        EXPECT_TRUE(Downloaded("20250301"));
        EXPECT_EQ(u->auDownloadedCount, 1);
    }
}

TEST_F(UpdateDownload, NotFoundGoesOnAndLaterSpecificationsComplete)
{
    const QByteArray a = Content(3000, 'a'), b = Content(4000, 'b');
    service->SetRoutes({QJsonObject{{"path", "/files/gone.bin"}, {"kind", "status"}, {"status", 404}}, Serve("a.bin", a), Serve("b.bin", b)});
    ASSERT_TRUE(testsupport::writeFile(Copy("20250301", 0, "gone.bin", a), "part"));
    Listed("20250301", File("gone.bin", a) + File("a.bin", a));
    Listed("20250401", File("b.bin", b));
    Download();
    EXPECT_EQ(Copies("gone.bin"), QStringList{});
    EXPECT_EQ(testsupport::readFile(Copy("20250301", 1, "a.bin", a)), a);
    EXPECT_EQ(testsupport::readFile(Copy("20250401", 0, "b.bin", b)), b);
    EXPECT_FALSE(Downloaded("20250301"));
    EXPECT_TRUE(Downloaded("20250401"));
    EXPECT_EQ(u->us.load(), usCheckComplete);
    EXPECT_EQ(u->auDownloadedCount, 1);
    // The progress is that of the last specification, all of it handled.
    const TDownloadProgress p = u->Progress();
    EXPECT_EQ(p.fCurrentFile, QStringLiteral("b.bin"));
    EXPECT_EQ(p.fCurrentFileIndex, 1);
    EXPECT_EQ(p.fCurrentFileCount, 1);
    EXPECT_EQ(p.fCurrentFileSize, b.size());
    EXPECT_EQ(p.fCurrentProgress, b.size());
    EXPECT_EQ(p.fCurrentFilesSize, b.size());
    EXPECT_EQ(p.fCurrentProgressComplete, b.size());
}

// The tracker's case: lists naming files of one last name from different folders of the service
// (of either length first), and one list naming both. Each file gets a copy of its own that the
// list names for the updater (LOCALFILE), each list is downloaded with its own bytes, and a second
// run finds them all in place. The updater is handed both lists; a copy spoilt after its download
// (the other list's bytes in it) keeps its list from being handed over until it was fetched again.
TEST_F(UpdateDownload, FilesOfOneNameKeepCopiesOfTheirOwn)
{
    const QByteArray info = Content(2800, 'i'), help = Content(380, 'h');
    // Meant for two folders of the base folder.
    const auto entry = [&](const QString &folder, const QByteArray &data) {
        const QString destination = tmp.filePath("base/" + folder);
        EXPECT_TRUE(QDir().mkpath(destination));
        return QStringLiteral("<FILE URL=\"%1\" DESTINATION=\"%2/index.bin\" FILESIZE=\"%3\" MD5=\"%4\"/>")
            .arg(service->Url("/files/" + folder + "/index.bin"), destination)
            .arg(data.size())
            .arg(Md5(data));
    };
    const QString infoFile = entry("Info", info), helpFile = entry("Help", help);
    ASSERT_NO_FATAL_FAILURE(StandInUpdater());
    const QString argvFile = ArgvFile();
    // The list's mark as written.
    const auto listDownloaded = [&](const QString &list) {
        std::unique_ptr<TXML> doc = updatespec::LoadSpecFile(folder + u'/' + list);
        TXMLElement *root = doc ? updatespec::SpecRoot(*doc, "UPDATE") : nullptr;
        return root && updatespec::SpecStatus(root)->GetAttribute("DOWNLOADED") == QLatin1String("Y");
    };
    struct Case {
        const char *what;
        QList<QPair<QString, QString>> lists; // date, FILEs
        QString firstFile;                    // the service's path of the first list's first file
    };
    const std::vector<Case> cases = {
        {"the longer file listed first", {{"20250301", infoFile}, {"20250401", helpFile}}, "/files/Info/index.bin"},
        {"the shorter file listed first", {{"20250301", helpFile}, {"20250401", infoFile}}, "/files/Help/index.bin"},
        {"both in one list", {{"20250301", infoFile + helpFile}}, "/files/Info/index.bin"},
    };
    QStringList boxes;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        service->SetRoutes({Serve("Info/index.bin", info), Serve("Help/index.bin", help)});
        QStringList listNames;
        for (const auto &[date, files] : c.lists) {
            Listed(date, files);
            listNames.append("Plendo5" + date + ".upd");
        }
        Download();
        EXPECT_EQ(u->us.load(), usCheckComplete);
        // Every FILE of every list as written for the updater: its copy holds exactly its bytes.
        QStringList copies;
        for (const QString &list : std::as_const(listNames)) {
            std::unique_ptr<TXML> doc = updatespec::LoadSpecFile(folder + u'/' + list);
            TXMLElement *root = doc ? updatespec::SpecRoot(*doc, "UPDATE") : nullptr;
            ASSERT_TRUE(root);
            EXPECT_EQ(updatespec::SpecStatus(root)->GetAttribute("DOWNLOADED"), "Y") << list.toStdString();
            for (TXMLElement *f = root->FirstElement("FILE"); f; f = root->NextElement(f)) {
                const QString copy = f->GetAttribute("LOCALFILE");
                ASSERT_FALSE(copy.isEmpty());
                const QByteArray bytes = testsupport::readFile(folder + u'/' + copy);
                EXPECT_EQ(QString::number(bytes.size()), f->GetAttribute("FILESIZE")) << copy.toStdString();
                EXPECT_EQ(Md5(bytes), f->GetAttribute("MD5")) << copy.toStdString();
                copies.append(copy);
            }
        }
        EXPECT_EQ(copies.size(), 2);
        EXPECT_EQ(QSet<QString>(copies.begin(), copies.end()).size(), 2);
        EXPECT_EQ(u->auDownloadedCount, int(listNames.size()));
        // Found in place by the next run: nothing is fetched again.
        service->ClearLog();
        Download();
        EXPECT_TRUE(Requests("/files/Info/index.bin").isEmpty());
        EXPECT_TRUE(Requests("/files/Help/index.bin").isEmpty());
        EXPECT_EQ(u->auDownloadedCount, int(listNames.size()));

        boxes.clear();
        u->fMessage = [&boxes](const QString &, const QString &caption, int, QWidget *, const QStringList &) {
            boxes.append(caption);
            return 1;
        };
        ASSERT_TRUE(u->InstallUpdates(upNever, false));
        EXPECT_EQ(HandedOver(), listNames);

        // The first copy spoilt with the second's bytes: nothing is handed over, its list is no
        // longer downloaded (on disk too) and is fetched again at once; then both go.
        ASSERT_TRUE(testsupport::writeFile(folder + u'/' + copies[0], testsupport::readFile(folder + u'/' + copies[1])));
        service->ClearLog();
        heard.clear();
        EXPECT_FALSE(u->InstallUpdates(upNever, false));
        EXPECT_EQ(boxes, QStringList{"Updates held back"});
        EXPECT_FALSE(QFileInfo::exists(argvFile));
        EXPECT_FALSE(listDownloaded(listNames[0]));
        ASSERT_TRUE(threads::GuiWait([&] { return heard.contains(unUpdatesDownloaded); }, std::chrono::minutes(5)));
        ASSERT_TRUE(u->WaitIdle(300000));
        EXPECT_EQ(Requests(c.firstFile).size(), 1);
        EXPECT_TRUE(listDownloaded(listNames[0]));
        EXPECT_EQ(u->auDownloadedCount, int(listNames.size()));
        ASSERT_TRUE(u->InstallUpdates(upNever, false));
        EXPECT_EQ(HandedOver(), listNames);
    }
}

// The dialog's scale decides how often the bytes are reported: a coarse one reports fewer.
TEST_F(UpdateDownload, ProgressScaleThinsTheNotifications)
{
    const QByteArray a = Content(400000, 'a');
    service->SetRoutes({Serve("a.bin", a)});
    u->SetProgressScale(0);
    EXPECT_EQ(u->ProgressScale(), 1);
    QList<int> reports;
    for (const qint64 scale : {qint64(1), qint64(1) << 40}) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        Listed("20250301", File("a.bin", a));
        u->SetProgressScale(scale);
        Download();
        EXPECT_EQ(testsupport::readFile(Copy("20250301", 0, "a.bin", a)), a);
        reports.append(int(heard.count(unProgress)));
    }
    EXPECT_GT(reports[0], reports[1]);
}

// One list's file fails (the server busy, bytes that fail their check, a server too slow for the
// time limit, a certificate that fails): that list is skipped, with the rest of its files, and
// logged; the later list is downloaded in the same run; the run ends as a server fault, so the
// skipped list is asked for again soon, and a later run downloads it. A file the list refuses or
// the server does not have (404) only leaves its list incomplete: the list's other files come.
TEST_F(UpdateDownload, AFailingListIsSkippedAndTheOthersDownloadTable)
{
    const QByteArray a = Content(3000, 'a'), a2 = Content(1000, 'c'), b = Content(2000, 'b');
    const QString aPath = "/files/a.bin";
    const QString wrong = tmp.filePath("served/wrong.bin");
    ASSERT_TRUE(testsupport::writeFile(wrong, Content(3000, 'z')));
    struct Case {
        const char *what;
        QJsonObject route; // A's file in the first run
        QString fileA;     // A's FILE as listed
        TUpdateState state;
        bool partStays;    // some bytes of A's copy stay for a resume
        int requestsA2;    // the list's second file
        const char *why;   // in the held-back reason
        bool recovers;     // a later run downloads A once its file is served right (a resumed part:
                           // BrokenOrSlowTransfersAreResumed)
    };
    const std::vector<Case> cases = {
        {"503", {{"path", aPath}, {"kind", "status"}, {"status", 503}}, File("a.bin", a), usServerErrorRetry, false, 0, "HTTP 503", true},
        {"bytes that fail the check", {{"path", aPath}, {"kind", "file"}, {"file", wrong}}, File("a.bin", a), usServerErrorRetry, false, 0,
         "did not match its listed size and MD5", true},
        {"a trickle past the time limit", {{"path", aPath}, {"kind", "trickle"}, {"every", 0.2}}, File("a.bin", a), usServerErrorRetry, true, 0,
         "took too long", false},
        {"a certificate that fails: no plain-HTTP retry", {}, FileEntry(service->Url(aPath, "untrusted"), a, Md5(a)), usServerErrorRetry, false, 0,
         "certificate", false},
        {"404: the list's other file still comes", {{"path", aPath}, {"kind", "status"}, {"status", 404}}, File("a.bin", a), usCheckComplete, false, 1,
         "(HTTP 404)", true},
        {"no MD5: refused, not fetched", {}, FileEntry(service->Url(aPath), a, {}), usCheckComplete, false, 1, "cannot be taken as listed", false},
    };
    env.Set("PLENDO_TEST_HTTP_TIME_LIMIT", "2");
    const QString listA = folder + "/Plendo520250301.upd";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        StartLogging();
        QJsonArray routes;
        if (!c.route.isEmpty())
            routes.append(c.route);
        routes.append(Serve("a2.bin", a2));
        routes.append(Serve("b.bin", b));
        service->SetRoutes(routes);
        Listed("20250301", c.fileA + File("a2.bin", a2));
        Listed("20250401", File("b.bin", b));
        Download();
        EXPECT_EQ(u->us.load(), c.state);
        EXPECT_EQ(heard.contains(unStateChanged), c.state == usServerErrorRetry);
        EXPECT_EQ(!Copies("a.bin").isEmpty() && QFileInfo(folder + u'/' + Copies("a.bin").value(0)).size() > 0, c.partStays);
        EXPECT_EQ(Requests("/files/a2.bin").size(), c.requestsA2);
        EXPECT_FALSE(Downloaded("20250301"));
        EXPECT_TRUE(Downloaded("20250401"));
        EXPECT_EQ(testsupport::readFile(Copy("20250401", 0, "b.bin", b)), b);
        {
            auto lock = u->LockList();
            EXPECT_TRUE(u->HeldBackReason(listA).contains(QLatin1String(c.why))) << u->HeldBackReason(listA).toStdString();
            EXPECT_TRUE(u->HeldBackReason(folder + "/Plendo520250401.upd").isEmpty());
        }
        for (const QJsonObject &e : service->Log())
            EXPECT_NE(e.value("scheme").toString(), QStringLiteral("http")) << e.value("path").toString().toStdString();
        // A later run takes the update list again.
        EXPECT_FALSE(testsupport::readFile(listA).contains("DOWNLOADED"));
        const QByteArray log = StopLogging();
        if (c.state == usServerErrorRetry)
            EXPECT_TRUE(log.contains("Update: list skipped, tried again later: ")) << log.toStdString();

        if (!c.recovers)
            continue;
        service->ClearLog();
        service->SetRoutes({Serve("a.bin", a), Serve("a2.bin", a2), Serve("b.bin", b)});
        Download();
        EXPECT_TRUE(Downloaded("20250301"));
        EXPECT_EQ(testsupport::readFile(Copy("20250301", 0, "a.bin", a)), a);
        EXPECT_TRUE(Requests("/files/b.bin").isEmpty());
        EXPECT_EQ(u->us.load(), usCheckComplete);
        auto lock = u->LockList();
        EXPECT_TRUE(u->HeldBackReason(listA).isEmpty());
    }
}

// A transfer that ends short of the listed size, as the server hung up or was too slow for the
// download's time limit (set short here): the part stays, the run ends as the server's fault, and
// the next run asks for the rest with Range and completes the file.
TEST_F(UpdateDownload, BrokenOrSlowTransfersAreResumed)
{
    struct Case {
        const char *what;
        QByteArray data;
        QJsonObject firstRoute;
        qint64 part; // the part the first run keeps; -1: some bytes, fewer than listed
    };
    const QByteArray big = Content(3 * 1000 * 1000, 'a');
    const Case cases[] = {
        {"the server hangs up after 2 MB", big, QJsonObject{{"path", "/files/a.bin"}, {"kind", "file"}, {"file", tmp.filePath("served/a.bin")}, {"cut", 2000000}},
         2000000},
        {"the server sends a byte at a time", QByteArray(3000, 'x'), QJsonObject{{"path", "/files/a.bin"}, {"kind", "trickle"}, {"every", 0.2}}, -1},
    };
    env.Set("PLENDO_TEST_HTTP_TIME_LIMIT", "2");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        const QJsonObject whole = Serve("a.bin", c.data);
        service->SetRoutes({c.firstRoute});
        Listed("20250301", File("a.bin", c.data));
        const QString copy = Copy("20250301", 0, "a.bin", c.data);
        Download();
        EXPECT_EQ(u->us.load(), usServerErrorRetry);
        EXPECT_FALSE(Downloaded("20250301"));
        const qint64 part = QFileInfo(copy).size();
        if (c.part >= 0)
            EXPECT_EQ(part, c.part);
        ASSERT_GT(part, 0);
        ASSERT_LT(part, c.data.size());
        EXPECT_EQ(testsupport::readFile(copy), c.data.left(part));

        service->ClearLog();
        service->SetRoutes({whole});
        Download();
        const auto r = Requests("/files/a.bin");
        ASSERT_EQ(r.size(), 1);
        EXPECT_EQ(r[0].value("range").toString(), QStringLiteral("bytes=%1-").arg(part));
        EXPECT_EQ(r[0].value("status").toInt(), 206);
        EXPECT_TRUE(Downloaded("20250301"));
        EXPECT_EQ(testsupport::readFile(copy), c.data);
    }
}

// A file the service always serves shorter than listed: the first run keeps the part and ends as
// the server's fault (the other list is downloaded meanwhile); the next run adds nothing to it (its
// Range past the end answered 416, or the Range ignored and the same bytes sent again), so the part
// goes and that list is not taken.
TEST_F(UpdateDownload, APartNoRunAddsToIsRemovedAndTheOtherListsDownload)
{
    const QByteArray listed = Content(3 * 1000 * 1000, 'a');
    const QByteArray b = Content(4000, 'b');
    struct Case {
        const char *what;
        bool range;
        int secondRunRequests;
        int firstStatus;
    };
    const Case cases[] = {{"Range answered 416", true, 1, 416}, {"Range ignored", false, 2, 200}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        service->SetRoutes({Serve("a.bin", listed.left(2000000), c.range), Serve("b.bin", b)});
        Listed("20250301", File("a.bin", listed));
        Listed("20250401", File("b.bin", b));
        const QString copy = Copy("20250301", 0, "a.bin", listed);
        const QString copyB = Copy("20250401", 0, "b.bin", b);
        Download();
        EXPECT_EQ(u->us.load(), usServerErrorRetry);
        EXPECT_EQ(QFileInfo(copy).size(), 2000000);
        // The other list does not wait for this one.
        EXPECT_EQ(Requests("/files/b.bin").size(), 1);
        EXPECT_TRUE(Downloaded("20250401"));

        service->ClearLog();
        Download();
        const auto r = Requests("/files/a.bin");
        ASSERT_EQ(r.size(), c.secondRunRequests);
        EXPECT_EQ(r[0].value("range").toString(), QStringLiteral("bytes=2000000-"));
        EXPECT_EQ(r[0].value("status").toInt(), c.firstStatus);
        EXPECT_FALSE(QFileInfo::exists(copy));
        EXPECT_FALSE(Downloaded("20250301"));
        EXPECT_TRUE(Downloaded("20250401"));
        EXPECT_TRUE(Requests("/files/b.bin").isEmpty());
        EXPECT_EQ(testsupport::readFile(copyB), b);
        EXPECT_EQ(u->us.load(), usCheckComplete);
        EXPECT_TRUE(heard.contains(unUpdatesDownloaded));
    }
}

// A list an older run stored may name its file from the service's root ("/files/x.bin"): it is
// fetched from there, on the host of the last list fetched, not from below that list's folder.
TEST_F(UpdateDownload, RootRelativeAddressOfAStoredListIsResolved)
{
    const QByteArray data = Content(1200, 'r');
    service->SetRoutes({QJsonObject{{"path", "/update/query"}, {"query_has", "probe"}, {"kind", "text"}, {"body", "OK"}},
                        QJsonObject{{"path", "/update/query"}, {"query_has", "fn"}, {"kind", "text"},
                                    // The stored list is listed still: it stays.
                                    {"body", "Plendo!5!20250301!" + service->Url("/upd/a.upd") + "\nPlendo!5!20250401!" + service->Url("/upd/b.upd")}},
                        QJsonObject{{"path", "/upd/b.upd"}, {"kind", "text"},
                                    {"body", "<UPDATE PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"20250401\"><DESCRIPTION>B</DESCRIPTION></UPDATE>"}},
                        Serve("x.bin", data)});
    Listed("20250301", FileEntry("/files/x.bin", data, Md5(data)));
    u->setTask(ttCheckOnlineUpdates, false);
    ASSERT_TRUE(u->WaitIdle(300000));
    ASSERT_EQ(u->URLPrefix(), service->Url("/upd/"));
    Run(ttDownloadUpdates);
    EXPECT_EQ(Requests("/files/x.bin").size(), 1);
    EXPECT_TRUE(Requests("/upd//files/x.bin").isEmpty());
    EXPECT_TRUE(Downloaded("20250301"));
}

TEST_F(UpdateDownload, UnwritableFolderNeedsElevation)
{
    const QByteArray a = Content(100, 'a');
    service->SetRoutes({Serve("a.bin", a)});
    Listed("20250301", File("a.bin", a));
    {
        // The worker is made under the reduced rights, so it has them too.
        u.reset();
        ReadOnlyFolder readOnly(folder);
        ASSERT_TRUE(readOnly.active);
        u = Make();
        Download();
        EXPECT_EQ(u->us.load(), usElevationRequired);
        EXPECT_FALSE(heard.contains(unUpdatesDownloaded));
        u.reset();
    }
    // A folder that cannot be made.
    u = Make();
    Run(ttCheckLocalUpdates);
    ASSERT_TRUE(testsupport::writeFile(tmp.filePath("plain"), "x"));
    u->fDownloadFolder = tmp.filePath("plain/updates");
    u->us = usCheckComplete;
    Run(ttDownloadUpdates);
    EXPECT_EQ(u->us.load(), usElevationRequired);
    EXPECT_TRUE(Requests("/files/a.bin").isEmpty());
}

TEST_F(UpdateDownload, DownloadBeforeAnyCheckTurnsIntoACheck)
{
    const QByteArray a = Content(100, 'a');
    const QString spec = QStringLiteral("<UPDATE PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"20250301\"><DESCRIPTION>D</DESCRIPTION>%1</UPDATE>")
                             .arg(File("a.bin", a));
    service->SetRoutes({QJsonObject{{"path", "/update/query"}, {"query_has", "probe"}, {"kind", "text"}, {"body", "OK"}},
                        QJsonObject{{"path", "/update/query"}, {"kind", "text"}, {"body", "Plendo!5!20250301!" + service->Url("/upd/a.upd")}},
                        QJsonObject{{"path", "/upd/a.upd"}, {"kind", "text"}, {"body", spec}}, Serve("a.bin", a)});
    // The engine's listener asks for the download again after the check, as the window does.
    TUpdate *engine = u.get();
    u->NotifyRequest(&engine, [engine](TUpdateNotify n) {
        if (n == unCheckedOnline)
            engine->DownloadUpdates(false, QStringLiteral("U"));
    }, true);
    u->DownloadUpdates(false, QStringLiteral("U"));
    ASSERT_TRUE(threads::GuiWait([&] { return heard.contains(unUpdatesDownloaded); }, std::chrono::minutes(5)));
    ASSERT_TRUE(u->WaitIdle(300000));
    EXPECT_TRUE(heard.indexOf(unCheckedOnline) < heard.indexOf(unUpdatesDownloaded));
    EXPECT_EQ(testsupport::readFile(Copy("20250301", 0, "a.bin", a)), a);
    EXPECT_TRUE(Downloaded("20250301"));
}

// The service's address carries a user name and password, the lists and files carry theirs: each
// goes only to the origin it was meant for. The query, a list and a file each redirected to another
// port of the same host (another service there, with a valid certificate) arrive there without
// them; the list and the file still come.
TEST_F(UpdateDownload, CredentialsStayWithTheirOriginThroughRedirects)
{
    const QByteArray a = Content(700, 'a');
    const QString list = QStringLiteral("<UPDATE PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"20250301\"><DESCRIPTION>A</DESCRIPTION>%1</UPDATE>")
                             .arg(File("a.bin", a));
    const auto moved = [](const QString &path, const QString &to) {
        return QJsonObject{{"path", path}, {"kind", "redirect"}, {"to", to}, {"host", "same"}, {"port", "other"}};
    };
    service->SetRoutes({moved("/update/query", "/moved/query"),
                        QJsonObject{{"path", "/moved/query"}, {"kind", "text"}, {"body", "Plendo!5!20250301!" + service->Url("/upd/a.upd")}},
                        moved("/upd/a.upd", "/moved/a.upd"), QJsonObject{{"path", "/moved/a.upd"}, {"kind", "text"}, {"body", list}},
                        moved("/files/a.bin", "/moved/a.bin"), Serve("moved-a.bin", a),
                        QJsonObject{{"path", "/moved/a.bin"}, {"kind", "file"}, {"file", tmp.filePath("served/moved-a.bin")}}});
    u->fProductData[0] = QStringLiteral("HTTPRequest=https://alice:s3cretPW@127.0.0.1:%1/update/query").arg(service->Port("https"));
    Run(ttCheckOnlineUpdates);
    ASSERT_EQ(u->us.load(), usCheckComplete);
    Run(ttDownloadUpdates);
    EXPECT_TRUE(Downloaded("20250301"));
    EXPECT_EQ(testsupport::readFile(Copy("20250301", 0, "a.bin", a)), a);
    // Probe, query, list and file: asked with credentials where they were meant to go, each
    // followed to the other port without them.
    int asked = 0, moves = 0;
    for (const QJsonObject &e : service->Log()) {
        const bool there = e.value("port").toInt() == service->Port("https2");
        SCOPED_TRACE(e.value("path").toString().toStdString());
        EXPECT_EQ(e.value("credentials").toBool(), !there);
        asked += !there;
        moves += there;
    }
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(moves, 4);
}

// Specifications meant to write outside the program's folders or to leak their credentials.
TEST_F(UpdateDownload, HostileSpecificationsWriteNothingOutside)
{
    const QByteArray a = Content(100, 'a');
    QDir().mkpath(tmp.filePath("content"));
    QDir().mkpath(tmp.filePath("outside"));
    const QString logDir = tmp.filePath("public");
    env.Set("PLENDO_PUBLIC_DIR", logDir);
    InitParamListFrom({tmp.filePath("Plendo"), QStringLiteral("--Logging")}, tmp.filePath("Plendo"));
    StartLog();
    ASSERT_TRUE(LoggingOn());
    const QString pass = TFakeService::Credentials("Plendo", "5", "20250301").second;
    const QString initial = QStringLiteral("<INSTALL PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"20250301\"><DESCRIPTION>I</DESCRIPTION>%1</INSTALL>")
                                .arg(QStringLiteral("<FILE URL=\"%1\" DESTINATION=\"%TMP%\\outside\\a.bin\" FILESIZE=\"100\" MD5=\"%2\"/>"
                                                    "<FILE URL=\"%1\" DESTINATION=\"%TMP%\\content\\..\\outside\\b.bin\" FILESIZE=\"100\" MD5=\"%2\"/>"
                                                    "<FILE URL=\"%1\" DESTINATION=\"%TMP%\\content\\ok.bin\" FILESIZE=\"100\" MD5=\"%2\"/>")
                                         .arg(service->Url("/files/a.bin"), Md5(a)));
    service->SetRoutes({QJsonObject{{"path", "/update/query"}, {"query_has", "probe"}, {"kind", "text"}, {"body", "OK"}},
                        QJsonObject{{"path", "/update/query"}, {"kind", "text"}, {"body", "Plendo!5!20250301!" + service->Url("/upd/i.upd")}},
                        QJsonObject{{"path", "/upd/i.upd"}, {"kind", "text"}, {"body", initial}}, Serve("a.bin", a)});
    Run(ttCheckInitialFiles);
    heard.clear();
    Run(ttDownloadInitialFiles);

    EXPECT_EQ(QDir(tmp.filePath("outside")).entryList(QDir::Files), QStringList{});
    EXPECT_EQ(testsupport::readFile(tmp.filePath("content/ok.bin")), a);

    // A URL name that would leave the download folder is refused in the update mode.
    Listed("20250401", FileEntry(service->Url("/files/..\\..\\outside\\x.bin"), a, Md5(a)) + FileEntry(service->Url("/files/c:x.bin"), a, Md5(a)));
    Download();
    EXPECT_EQ(QDir(tmp.filePath("outside")).entryList(QDir::Files), QStringList{});
    EXPECT_EQ(QDir(folder).entryList({"*.bin"}, QDir::Files), QStringList{});
    EXPECT_FALSE(Downloaded("20250401"));

    const QString logFile = LogFileName();
    StopLog();
    const QByteArray log = testsupport::readFile(logFile);
    EXPECT_TRUE(log.contains("HTTP Request " + service->Url("/files/a.bin").toUtf8()));
    EXPECT_TRUE(log.contains("refused"));
    EXPECT_FALSE(log.contains(pass.toUtf8()));
}

// Text from an update list reaches the log only as printable text without passwords: a FILE URL
// refused for its MD5, a refused DELETE-IMMEDIATELY, a folder that cannot be written, and the
// destinations listed at installation.
TEST_F(UpdateDownload, ListTextReachesTheLogWithoutLineBreaksOrPasswords)
{
    const QByteArray a = Content(100, 'a');
    ASSERT_TRUE(testsupport::writeFile(tmp.filePath("content/plain"), "a file where a folder is wanted"));
    StartLogging();
    const QString lineBreak = QStringLiteral("&#10;INJECTED LINE");
    const QString injected = lineBreak + QStringLiteral(" https://who:S3cretPw@127.0.0.1/");
    // The initial set: its FILE would need a folder below a plain file (a path, not an address).
    const QString initial = QStringLiteral("<INSTALL PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"20250301\"><DESCRIPTION>I</DESCRIPTION>"
                                           "<FILE URL=\"%1\" DESTINATION=\"%TMP%\\content\\plain\\x%2\\a.bin\" FILESIZE=\"100\" MD5=\"%3\"/></INSTALL>")
                                .arg(service->Url("/files/a.bin"), lineBreak, Md5(a));
    service->SetRoutes({QJsonObject{{"path", "/update/query"}, {"query_has", "probe"}, {"kind", "text"}, {"body", "OK"}},
                        QJsonObject{{"path", "/update/query"}, {"kind", "text"}, {"body", "Plendo!5!20250301!" + service->Url("/upd/i.upd")}},
                        QJsonObject{{"path", "/upd/i.upd"}, {"kind", "text"}, {"body", initial}}, Serve("a.bin", a)});
    Run(ttCheckInitialFiles);
    Run(ttDownloadInitialFiles);

    u = Make();
    Listed("20250401", QStringLiteral("<FILE URL=\"https://who:S3cretPw@127.0.0.1:1/x%1/a.bin\" DESTINATION=\"/nonexistent/a.bin\" FILESIZE=\"100\"/>"
                                      "<DELETE-IMMEDIATELY DESTINATION=\"/nonexistent/x%1\"/>")
                           .arg(injected));
    Download();
    EXPECT_FALSE(Downloaded("20250401"));
    // A downloaded list with such a destination, at installation (not confirmed: nothing starts).
    Listed("20250501", QStringLiteral("<FILE URL=\"%1\" DESTINATION=\"/nonexistent/x%2\" FILESIZE=\"100\" MD5=\"%3\"/>"
                                      "<STATUS DOWNLOADED=\"Y\"/>")
                           .arg(service->Url("/files/a.bin"), injected, Md5(a)));
    Run(ttCheckLocalUpdates);
    u->fMessage = [](const QString &, const QString &, int, QWidget *, const QStringList &) { return 7; };
    EXPECT_FALSE(u->InstallUpdates(upAlways, false));

    const QByteArray log = StopLogging();
    for (const char *line : {"Update: cannot write to ", "Update: FILE refused (no valid MD5): ", "Update: DELETE-IMMEDIATELY refused",
                             "Update Destination: /nonexistent/x"})
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.toStdString();
    EXPECT_FALSE(log.contains("\nINJECTED")) << log.toStdString();
    EXPECT_FALSE(log.contains("S3cretPw")) << log.toStdString();
}

// A download the service stalls: stopping, and destroying the engine, both return at once and
// keep the part already received.
TEST_F(UpdateDownload, StopAndDestroyInAStalledDownload)
{
    service->SetRoutes({QJsonObject{{"path", "/files/big.bin"}, {"kind", "stall"}}});
    const QByteArray whole = Content(100000000 / 1000, 'a'); // the listed size differs: never complete
    Listed("20250301", FileEntry(service->Url("/files/big.bin"), whole, Md5(whole)));
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroy" : "stop");
        QFile::remove(Copy("20250301", 0, "big.bin", whole));
        service->ClearLog();
        Run(ttCheckLocalUpdates);
        u->us = usCheckComplete;
        u->setTask(ttDownloadUpdates, false);
        // Waits for the stall itself: the part has arrived and nothing more comes.
        ASSERT_TRUE(threads::GuiWait([&] {
            for (const QJsonObject &e : service->Log())
                if (e.value("event").toString() == QLatin1String("stall"))
                    return u->Progress().fCurrentProgress > 0;
            return false;
        }, std::chrono::minutes(5)));
        const auto started = std::chrono::steady_clock::now();
        if (destroy) {
            u.reset();
        } else {
            u->StopDownload();
            ASSERT_TRUE(u->WaitIdle(5000));
            EXPECT_EQ(u->getTask(), ttNoTask);
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        std::printf("stopping a stalled download (%s) took %lld ms\n", destroy ? "destroy" : "StopDownload", (long long)took.count());
        EXPECT_LT(took.count(), 5000);
        EXPECT_EQ(testsupport::readFile(Copy("20250301", 0, "big.bin", whole)).size(), 16);
        if (!destroy) {
            EXPECT_FALSE(Downloaded("20250301"));
            EXPECT_EQ(u->us.load(), usCheckComplete);
            EXPECT_EQ(u->Progress().fCurrentFileIndex, 1);
        }
    }
}

// A body without end is written up to the listed size and not a byte more, then checked: the
// listed bytes verify, other bytes do not and go.
TEST_F(UpdateDownload, EndlessBodyStopsAtTheListedSize)
{
    const QByteArray a = Content(300000, 'a');
    const QString served = tmp.filePath("served/a.bin");
    ASSERT_TRUE(testsupport::writeFile(served, a));
    struct Case {
        const char *what;
        QJsonObject route;
        bool verifies;
    };
    const Case cases[] = {
        {"the listed bytes, then more without end", {{"path", "/files/a.bin"}, {"kind", "flood"}, {"file", served}, {"fill", "tail"}}, true},
        {"other bytes without end", {{"path", "/files/a.bin"}, {"kind", "flood"}, {"fill", "z"}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        StartLogging();
        service->SetRoutes({c.route});
        Listed("20250301", File("a.bin", a));
        Run(ttCheckLocalUpdates);
        u->us = usCheckComplete;
        heard.clear();
        u->setTask(ttDownloadUpdates, false);
        // Every block written is reported: the size on disk is watched as it grows.
        qint64 most = 0;
        ASSERT_TRUE(threads::GuiWait([&] {
            most = std::max(most, QFileInfo(Copy("20250301", 0, "a.bin", a)).size());
            return most > a.size() || heard.contains(unUpdatesDownloaded) || heard.contains(unStateChanged);
        }, std::chrono::minutes(5)));
        if (most > a.size()) {
            u.reset();
            FAIL() << "more than the listed size was written: " << most;
        }
        ASSERT_TRUE(u->WaitIdle(300000));
        EXPECT_EQ(Downloaded("20250301"), c.verifies);
        if (c.verifies) {
            EXPECT_EQ(testsupport::readFile(Copy("20250301", 0, "a.bin", a)), a);
            EXPECT_EQ(u->us.load(), usCheckComplete);
        } else {
            EXPECT_EQ(Copies("a.bin"), QStringList{});
            EXPECT_EQ(u->us.load(), usServerErrorRetry);
        }
        const QByteArray log = StopLogging();
        EXPECT_TRUE(log.contains("Update: the server sent more than the listed 300000 bytes; the download stopped there: "
                                 + service->Url("/files/a.bin").toUtf8())) << log.toStdString();
    }
}

// A new file outside the updates folder (the initial content lands in the base and common data
// folders, which several users may share) is created as any new file (the umask decides); what
// lands in the updates folder, the lists included, stays its user's.
TEST_F(UpdateDownload, NewFilesOutsideTheUpdatesFolderFollowTheUmask)
{
    const mode_t umaskBefore = ::umask(022);
    const auto mode = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const QByteArray a = Content(100, 'a');
    const QString initial = QStringLiteral("<INSTALL PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"20250301\"><DESCRIPTION>I</DESCRIPTION>"
                                           "<FILE URL=\"%1\" DESTINATION=\"%TMP%\\content\\a.bin\" FILESIZE=\"100\" MD5=\"%2\"/>"
                                           "<FILE URL=\"%1\" DESTINATION=\"%TMP%\\updates\\b.bin\" FILESIZE=\"100\" MD5=\"%2\"/></INSTALL>")
                                .arg(service->Url("/files/a.bin"), Md5(a));
    service->SetRoutes({QJsonObject{{"path", "/update/query"}, {"query_has", "probe"}, {"kind", "text"}, {"body", "OK"}},
                        QJsonObject{{"path", "/update/query"}, {"kind", "text"}, {"body", "Plendo!5!20250301!" + service->Url("/upd/i.upd")}},
                        QJsonObject{{"path", "/upd/i.upd"}, {"kind", "text"}, {"body", initial}}, Serve("a.bin", a)});
    Run(ttCheckInitialFiles);
    Run(ttDownloadInitialFiles);
    u = Make();
    Listed("20250401", File("a.bin", a));
    Download();
    ::umask(umaskBefore);
    EXPECT_EQ(testsupport::readFile(tmp.filePath("content/a.bin")), a);
    EXPECT_EQ(mode(tmp.filePath("content/a.bin")), 0644);
    EXPECT_EQ(mode(folder + "/b.bin"), 0600);
    EXPECT_EQ(testsupport::readFile(Copy("20250401", 0, "a.bin", a)), a);
    EXPECT_EQ(mode(Copy("20250401", 0, "a.bin", a)), 0600);
    for (const QString &list : QDir(folder).entryList({"*.upd"}, QDir::Files))
        EXPECT_EQ(mode(folder + u'/' + list), 0600) << list.toStdString();
}

// A download named like an update list (the initial content's, with the right MD5) is refused:
// the list stays, and the initial content still counts as complete at the next start.
TEST_F(UpdateDownload, DownloadNeverTakesTheNameOfAList)
{
    const QString content = tmp.filePath("content/c.bin");
    ASSERT_TRUE(testsupport::writeFile(content, "content"));
    const QString listName = QStringLiteral("Initial") + ProgramVersionText(QStringLiteral("11"), true) + QStringLiteral("-20250101.upd");
    const QByteArray list = QStringLiteral("<INSTALL PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"20250101\"><DESCRIPTION>Initial</DESCRIPTION>"
                                           "<FILE URL=\"c.bin\" DESTINATION=\"%1\" FILESIZE=\"7\"/></INSTALL>")
                                .arg(content)
                                .toUtf8();
    ASSERT_TRUE(testsupport::writeFile(folder + u'/' + listName, list));
    ASSERT_TRUE(CheckInitialIfComplete(folder));
    const QByteArray replacement = "<UPDATE PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"20250101\"/>";
    service->SetRoutes({Serve(listName, replacement)});
    Listed("20250301", File(listName, replacement));
    Download();
    EXPECT_EQ(Local(listName), list);
    EXPECT_TRUE(CheckInitialIfComplete(folder));
    EXPECT_TRUE(Requests("/files/" + listName).isEmpty());
    EXPECT_FALSE(Downloaded("20250301"));
}

// Links already in the program's folders lead nowhere the server's bytes go: lists are replaced
// rather than written through, a download under a link's name is refused, a destination below a
// link to a folder elsewhere lies elsewhere, and so does a folder swapped for such a link after it
// was checked. Nothing outside changes.
TEST_F(UpdateDownload, LinksInTheProgramsFoldersAreNotFollowed)
{
    const QByteArray a = Content(5000, 'a');
    const QString outside = tmp.filePath("outside");
    const auto link = [](const QString &target, const QString &name) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0) << name.toStdString();
    };
    // Every entry below the outside folder with its bytes.
    const auto snapshot = [&] {
        QMap<QString, QByteArray> entries;
        QDirIterator it(outside, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            entries.insert(path, QFileInfo(path).isFile() ? testsupport::readFile(path) : QByteArray("<dir>"));
        }
        return entries;
    };
    const auto check = [&](const QString &reply, const QString &spec) {
        service->SetRoutes({QJsonObject{{"path", "/update/query"}, {"query_has", "probe"}, {"kind", "text"}, {"body", "OK"}},
                            QJsonObject{{"path", "/update/query"}, {"kind", "text"}, {"body", reply}},
                            QJsonObject{{"path", "/upd/s.upd"}, {"kind", "text"}, {"body", spec}}, Serve("a.bin", a)});
    };
    const auto initial = [&](const QString &destination) {
        check("Plendo!5!20250301!" + service->Url("/upd/s.upd"),
              QStringLiteral("<INSTALL PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"20250301\"><DESCRIPTION>I</DESCRIPTION>"
                             "<FILE URL=\"%1\" DESTINATION=\"%2\" FILESIZE=\"%3\" MD5=\"%4\"/></INSTALL>")
                  .arg(service->Url("/files/a.bin"), destination)
                  .arg(a.size())
                  .arg(Md5(a)));
        Run(ttCheckInitialFiles);
        Run(ttDownloadInitialFiles);
    };
    // Runs action once, when the download run has judged where its first file goes (the progress
    // names that file): what another user of a shared folder could do at that moment.
    int swapKey = 0;
    const auto atFirstFile = [&](const std::function<void()> &action) {
        auto done = std::make_shared<bool>(false);
        TUpdate *engine = u.get();
        u->NotifyRequest(&swapKey, [engine, done, action](TUpdateNotify n) {
            if (n == unProgress && !*done && engine->Progress().fCurrentFileIndex >= 1) {
                *done = true;
                action();
            }
        }, true);
    };
    const auto swapForLink = [&](const QString &folder, const QString &target) {
        ASSERT_TRUE(QDir().rename(folder, folder + ".moved"));
        link(target, folder);
    };
    struct Case {
        const char *what;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"a list fetched under the name of a link to an outside file",
         [&] {
             link(outside + "/victim.txt", folder + "/Plendo520250301.upd");
             check("Plendo!5!20250301!" + service->Url("/upd/s.upd"),
                   QStringLiteral("<UPDATE PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"20250301\"><DESCRIPTION>New</DESCRIPTION></UPDATE>"));
             Run(ttCheckOnlineUpdates);
             EXPECT_EQ(QFileInfo(folder + "/Plendo520250301.upd").isSymLink(), false);
             EXPECT_TRUE(testsupport::readFile(folder + "/Plendo520250301.upd").contains("New"));
         }},
        {"a list that is a link to an outside list, skipped by the local check",
         [&] {
             link(outside + "/list.upd", folder + "/Plendo520250401.upd");
             Run(ttCheckLocalUpdates);
             EXPECT_EQ(u->auTotalCount, 0); // a link is no list of the engine's
             EXPECT_TRUE(QFileInfo(folder + "/Plendo520250401.upd").isSymLink());
         }},
        {"a dangling link under a download's name",
         [&] {
             link(outside + "/created.bin", Copy("20250301", 0, "a.bin", a));
             Listed("20250301", File("a.bin", a));
             Download();
             EXPECT_FALSE(Downloaded("20250301"));
         }},
        {"a link to a shorter outside file under a download's name",
         [&] {
             link(outside + "/short.bin", Copy("20250301", 0, "a.bin", a));
             Listed("20250301", File("a.bin", a));
             Download();
             EXPECT_FALSE(Downloaded("20250301"));
             EXPECT_TRUE(Requests("/files/a.bin").isEmpty());
         }},
        {"a hard link to a shorter outside file under a download's name",
         [&] {
             ASSERT_EQ(::link(QFile::encodeName(outside + "/short.bin").constData(), QFile::encodeName(Copy("20250301", 0, "a.bin", a)).constData()), 0);
             Listed("20250301", File("a.bin", a));
             Download();
             EXPECT_FALSE(Downloaded("20250301"));
         }},
        {"a hard link to an outside file of the listed bytes under a download's name: not taken, fetched anew",
         [&] {
             ASSERT_TRUE(testsupport::writeFile(outside + "/whole.bin", a));
             ASSERT_EQ(::link(QFile::encodeName(outside + "/whole.bin").constData(), QFile::encodeName(Copy("20250301", 0, "a.bin", a)).constData()), 0);
             Listed("20250301", File("a.bin", a));
             Download();
             EXPECT_EQ(Requests("/files/a.bin").size(), 1);
             EXPECT_TRUE(Downloaded("20250301"));
             EXPECT_EQ(QFileInfo(Copy("20250301", 0, "a.bin", a)).size(), a.size());
             EXPECT_EQ(testsupport::readFile(outside + "/whole.bin"), a);
             QFile::remove(outside + "/whole.bin"); // made here, so not in the snapshot
         }},
        {"the initial download: a link at its destination",
         [&] {
             link(outside + "/short.bin", tmp.filePath("content/a.bin"));
             initial(tmp.filePath("content/a.bin"));
         }},
        {"the initial download: a new folder below a link to a folder outside",
         [&] {
             link(outside + "/dir", tmp.filePath("content/dir"));
             initial(tmp.filePath("content/dir/new/a.bin"));
             EXPECT_FALSE(QFileInfo::exists(tmp.filePath("content/dir/new")));
         }},
        {"the initial download: its folder swapped for a link to a folder outside after the check",
         [&] {
             ASSERT_TRUE(QDir().mkpath(tmp.filePath("content/dir")));
             atFirstFile([&] { swapForLink(tmp.filePath("content/dir"), outside + "/dir"); });
             initial(tmp.filePath("content/dir/a.bin"));
         }},
        {"the initial download: its folder swapped for a link to where a shorter file of its name lies",
         [&] {
             ASSERT_TRUE(QDir().mkpath(tmp.filePath("content/dir")));
             atFirstFile([&] { swapForLink(tmp.filePath("content/dir"), outside); });
             initial(tmp.filePath("content/dir/short.bin"));
         }},
        {"the initial download: a link made where its new folder was to be",
         [&] {
             atFirstFile([&] { link(outside + "/dir", tmp.filePath("content/new")); });
             initial(tmp.filePath("content/new/a.bin"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        QDir(outside).removeRecursively();
        QDir(tmp.filePath("content")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(outside + "/dir") && QDir().mkpath(tmp.filePath("content")));
        ASSERT_TRUE(testsupport::writeFile(outside + "/victim.txt", "keep"));
        ASSERT_TRUE(testsupport::writeFile(outside + "/short.bin", a.left(1000)));
        ASSERT_TRUE(testsupport::writeFile(outside + "/list.upd",
                                           "<UPDATE PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"20250401\"><DESCRIPTION>Old</DESCRIPTION></UPDATE>"));
        const auto before = snapshot();
        c.run();
        EXPECT_EQ(snapshot(), before);
    }
}

// Room on the disk is asked for before a file is fetched: its missing bytes and the margin. A file
// that does not fit is not asked for, its part goes, and the user is told once (not again in the
// next run while the disk stays full); a smaller list that fits is downloaded. Once a run found
// room for every download, a later shortage is told again.
TEST_F(UpdateDownload, FreeSpaceIsAskedForBeforeADownload)
{
    const QByteArray big = Content(600000, 'a'), small = Content(2000, 'b');
    service->SetRoutes({Serve("big.bin", big), Serve("small.bin", small)});
    Listed("20250301", File("big.bin", big));
    Listed("20250401", File("small.bin", small));
    const QString bigCopy = Copy("20250301", 0, "big.bin", big);
    ASSERT_TRUE(testsupport::writeFile(bigCopy, big.left(1000)));
    // Room for the small file and the margin, not for the big one.
    qint64 free = TUpdate::kDiskMargin + 100000;
    QStringList folders;
    u->fFreeSpace = [&](const QString &f) {
        folders.append(f);
        return free;
    };
    QStringList boxes, args;
    u->fMessage = [&](const QString &, const QString &caption, int, QWidget *, const QStringList &a) {
        boxes.append(caption);
        args = a;
        return 1;
    };
    StartLogging();
    Download();
    EXPECT_TRUE(Requests("/files/big.bin").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(bigCopy));
    EXPECT_FALSE(Downloaded("20250301"));
    EXPECT_TRUE(Downloaded("20250401"));
    EXPECT_TRUE(heard.contains(unNoSpace));
    EXPECT_EQ(boxes, QStringList{"Update not downloaded"});
    ASSERT_EQ(args.size(), 3);
    EXPECT_EQ(args[0], QStringLiteral("D 20250301"));
    EXPECT_TRUE(args[1].contains("big.bin")) << args[1].toStdString();
    EXPECT_EQ(args[2], folder);
    EXPECT_TRUE(folders.contains(folder));
    {
        auto lock = u->LockList();
        EXPECT_TRUE(u->HeldBackReason(folder + "/Plendo520250301.upd").contains("not enough free disk space"));
    }
    EXPECT_TRUE(StopLogging().contains("Update: not stored, the part was removed: "));

    // The next run, the disk as full: not told again.
    Download();
    EXPECT_TRUE(Requests("/files/big.bin").isEmpty());
    EXPECT_FALSE(Downloaded("20250301"));
    EXPECT_EQ(boxes.size(), 1);
    // Room made: the big one comes; a later shortage is told again.
    free = 1LL << 40;
    Download();
    EXPECT_TRUE(Downloaded("20250301"));
    EXPECT_EQ(testsupport::readFile(bigCopy), big);
    Fresh();
    u->fFreeSpace = [](const QString &) { return qint64(0); };
    u->fMessage = [&](const QString &, const QString &caption, int, QWidget *, const QStringList &) {
        boxes.append(caption);
        return 1;
    };
    Listed("20250301", File("big.bin", big));
    Download();
    EXPECT_EQ(boxes.size(), 2);
}

// A list claims 4 GiB and the server sends without end: the time limit stays within its bound, and
// when the disk fills meanwhile (another program takes the room, told by the free-space answer
// falling as the copy grows) the download stops before it is full, its part goes and the user is
// told; the list beside it is downloaded. A write the disk refuses (a file size limit here, as a
// full disk refuses it) is the same.
TEST_F(UpdateDownload, ADownloadThatFillsTheDiskStopsAndLeavesNothing)
{
    const QByteArray b = Content(2000, 'b');
    const qint64 claimed = 4LL << 30;
    EXPECT_LE(http::DownloadTimeLimitMs(claimed), http::kLongestDownloadMs);
    struct Case {
        const char *what;
        std::function<void(const QString &copy)> arrange;
        rlim_t fileSizeLimit; // 0: none
    };
    const std::vector<Case> cases = {
        {"the room falls below half the margin",
         [&](const QString &copy) {
             u->fFreeSpace = [copy](const QString &) {
                 const qint64 written = std::max<qint64>(QFileInfo(copy).size(), 0);
                 return written < 1000000 ? claimed * 2 : TUpdate::kDiskMargin / 4;
             };
         },
         0},
        {"a write the disk refuses", [&](const QString &) { u->fFreeSpace = [](const QString &) { return qint64(1) << 40; }; }, 1000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        service->SetRoutes({QJsonObject{{"path", "/files/huge.bin"}, {"kind", "flood"}, {"fill", "z"}}, Serve("b.bin", b)});
        const QString entry = QStringLiteral("<FILE URL=\"%1\" DESTINATION=\"/nonexistent/huge.bin\" FILESIZE=\"%2\" MD5=\"%3\"/>")
                                  .arg(service->Url("/files/huge.bin"))
                                  .arg(claimed)
                                  .arg(Md5("x"));
        Listed("20250301", entry);
        Listed("20250401", File("b.bin", b));
        const QString copy = folder + u'/' + updatespec::LocalFileName("Plendo520250301.upd", 0, service->Url("/files/huge.bin"), claimed, Md5("x"));
        c.arrange(copy);
        QStringList boxes, args;
        u->fMessage = [&](const QString &, const QString &caption, int, QWidget *, const QStringList &a) {
            boxes.append(caption);
            args = a;
            return 1;
        };
        {
            std::optional<FileSizeLimit> limit;
            if (c.fileSizeLimit > 0) {
                limit.emplace(c.fileSizeLimit);
                ASSERT_TRUE(limit->active);
            }
            Download();
        }
        EXPECT_FALSE(QFileInfo::exists(copy));
        EXPECT_FALSE(Downloaded("20250301"));
        EXPECT_TRUE(Downloaded("20250401"));
        EXPECT_EQ(boxes, QStringList{"Update not downloaded"});
        ASSERT_EQ(args.size(), 3);
        if (c.fileSizeLimit > 0)
            EXPECT_TRUE(args[1].contains(FileSizeLimit::Reason())) << args[1].toStdString();
        else
            EXPECT_TRUE(args[1].contains("left free")) << args[1].toStdString();
        // The service saw the client go: the body was not read to its (missing) end.
        ASSERT_TRUE(threads::GuiWait([&] {
            for (const QJsonObject &e : service->Log())
                if (e.value("event").toString() == QLatin1String("flood end"))
                    return true;
            return false;
        }, std::chrono::minutes(2)));
    }
}

// A copy that no list names any more goes: at the check that removes its list (the service no
// longer lists it) and at the next local check (a list deleted meanwhile), each with a log line.
// Nothing else in the folder goes: not a link of a copy's shape (nor what it leads to), not a file
// with a second name, not a folder, not a file of another shape, not a copy another version's
// list names; nothing outside the folder changes.
TEST_F(UpdateDownload, CopiesOfListsThatAreGoneAreRemoved)
{
    const QByteArray a = Content(100000, 'a'), b = Content(3000, 'b');
    const QString reply = QStringLiteral("Plendo!5!%1!") + service->Url("/upd/%1.upd");
    const auto spec = [&](const QString &date, const QString &name, const QByteArray &data) {
        return QJsonObject{{"path", "/upd/" + date + ".upd"}, {"kind", "text"},
                           {"body", QStringLiteral("<UPDATE PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"%1\"><DESCRIPTION>D %1</DESCRIPTION>%2</UPDATE>")
                                        .arg(date, File(name, data))}};
    };
    const auto check = [&](const QString &records) {
        service->SetRoutes({QJsonObject{{"path", "/update/query"}, {"query_has", "probe"}, {"kind", "text"}, {"body", "OK"}},
                            QJsonObject{{"path", "/update/query"}, {"kind", "text"}, {"body", records}}, spec("20250301", "a.bin", a),
                            spec("20250401", "b.bin", b), Serve("a.bin", a), Serve("b.bin", b)});
        Run(ttCheckOnlineUpdates);
        ASSERT_EQ(u->us.load(), usCheckComplete);
        Run(ttDownloadUpdates);
    };
    StartLogging();
    // Start 1: the service lists A.
    check(reply.arg("20250301"));
    const QString copyA = Copy("20250301", 0, "a.bin", a);
    ASSERT_EQ(testsupport::readFile(copyA), a);
    // Start 2: the service lists only B; A's list goes at the check, and its copy with it.
    u = Make();
    check(reply.arg("20250401"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/Plendo520250301.upd"));
    EXPECT_FALSE(QFileInfo::exists(copyA));
    EXPECT_EQ(testsupport::readFile(Copy("20250401", 0, "b.bin", b)), b);

    // What lies beside the copies.
    const QString outside = tmp.filePath("outside");
    ASSERT_TRUE(testsupport::writeFile(outside + "/victim.bin", "victim"));
    ASSERT_TRUE(testsupport::writeFile(outside + "/second.bin", "second name"));
    const QString stray = folder + "/0123456789abcdef-stray.bin";
    const QString link = folder + "/0123456789abcdef-link.bin";
    const QString hard = folder + "/0123456789abcdef-hard.bin";
    const QString dir = folder + "/0123456789abcdef-dir.bin";
    const QString other = folder + "/notes.txt";
    ASSERT_TRUE(testsupport::writeFile(stray, "left by a list deleted meanwhile"));
    ASSERT_EQ(::symlink(QFile::encodeName(outside + "/victim.bin").constData(), QFile::encodeName(link).constData()), 0);
    ASSERT_EQ(::link(QFile::encodeName(outside + "/second.bin").constData(), QFile::encodeName(hard).constData()), 0);
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(testsupport::writeFile(other, "mine"));
    // A list of an older version is not taken, but it still names its copy.
    const QString oldUrl = service->Url("/files/old.bin");
    ASSERT_TRUE(testsupport::writeFile(folder + "/Plendo420240101.upd",
                                       QStringLiteral("<UPDATE PRODUCT=\"Plendo\" VERSION=\"4\" DATE=\"20240101\"><DESCRIPTION>Old</DESCRIPTION>%1</UPDATE>")
                                           .arg(FileEntry(oldUrl, "old", Md5("old")))
                                           .toUtf8()));
    const QString oldCopy = folder + u'/' + updatespec::LocalFileName("Plendo420240101.upd", 0, oldUrl, 3, Md5("old"));
    ASSERT_TRUE(testsupport::writeFile(oldCopy, "old"));

    // The next start's local check.
    u = Make();
    Run(ttCheckLocalUpdates);
    EXPECT_FALSE(QFileInfo::exists(stray));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(testsupport::readFile(outside + "/victim.bin"), "victim");
    EXPECT_EQ(testsupport::readFile(hard), "second name");
    EXPECT_EQ(testsupport::readFile(outside + "/second.bin"), "second name");
    EXPECT_TRUE(QFileInfo(dir).isDir());
    EXPECT_EQ(testsupport::readFile(other), "mine");
    EXPECT_EQ(testsupport::readFile(oldCopy), "old");
    EXPECT_EQ(testsupport::readFile(Copy("20250401", 0, "b.bin", b)), b);
    EXPECT_TRUE(Downloaded("20250401"));

    const QByteArray log = StopLogging();
    for (const QString &gone : {copyA, stray})
        EXPECT_TRUE(log.contains("Update: removed a downloaded file that no update list names any more: " + QFileInfo(gone).fileName().toUtf8()))
            << gone.toStdString() << "\n" << log.toStdString();
    EXPECT_EQ(log.count("Update: removed a downloaded file"), 2) << log.toStdString();
}

// The lists are installed together, in their order: while A's file cannot be had (404), B waits
// with it, and the installation after the download (as "InstallUpdates" = "Download" asks for it)
// says which update holds the others back and why, never that there are none. Once A's file is
// there, both are handed over.
TEST_F(UpdateDownload, InstallationNamesTheUpdateThatHoldsTheOthersBack)
{
    const QByteArray a = Content(3000, 'a'), b = Content(2000, 'b');
    ASSERT_NO_FATAL_FAILURE(StandInUpdater());
    service->SetRoutes({QJsonObject{{"path", "/files/a.bin"}, {"kind", "status"}, {"status", 404}}, Serve("b.bin", b)});
    Listed("20250301", File("a.bin", a));
    Listed("20250401", File("b.bin", b));
    StartLogging();
    Download();
    ASSERT_TRUE(heard.contains(unUpdatesDownloaded));
    ASSERT_TRUE(Downloaded("20250401"));
    QStringList boxes, args;
    u->fMessage = [&](const QString &, const QString &caption, int, QWidget *, const QStringList &given) {
        boxes.append(caption);
        args = given;
        return 6;
    };
    EXPECT_FALSE(u->InstallUpdates(upAlways, false));
    EXPECT_EQ(boxes, QStringList{"Updates held back"});
    EXPECT_EQ(args, QStringList{"\"D 20250301\" (20250301): its file a.bin could not be downloaded (HTTP 404)"});
    EXPECT_FALSE(QFileInfo::exists(ArgvFile()));
    const QByteArray log = StopLogging();
    EXPECT_TRUE(log.contains("Install Updates: Exit Monitor: UtD=1/2")) << log.toStdString();
    EXPECT_TRUE(log.contains("Install Updates: held back by 1 not downloaded")) << log.toStdString();

    service->SetRoutes({Serve("a.bin", a), Serve("b.bin", b)});
    Download();
    boxes.clear();
    EXPECT_TRUE(u->InstallUpdates(upAlways, false));
    EXPECT_EQ(boxes, QStringList{"Updates ready"});
    EXPECT_EQ(HandedOver(), (QStringList{"Plendo520250301.upd", "Plendo520250401.upd"}));
}

// The first start's download puts a file at its place in the base folder only whole: a transfer
// broken off leaves a hidden part beside it (and an older file there as it was), so the initial
// content does not count as complete; the next start resumes the part and puts it in place.
TEST_F(UpdateDownload, TheInitialDownloadPutsOnlyWholeFilesInPlace)
{
    const QByteArray data = Content(3 * 1000 * 1000, 'i');
    const QString served = tmp.filePath("served/c.bin");
    ASSERT_TRUE(testsupport::writeFile(served, data));
    const QString target = tmp.filePath("content/c.bin");
    const QString part = tmp.filePath("content/.c.bin.part");
    ASSERT_TRUE(testsupport::writeFile(target, "an older file"));
    const QString version = ProgramVersionText(QStringLiteral("11"), true);
    const QString initial = QStringLiteral("<INSTALL PRODUCT=\"Plendo\" VERSION=\"%1\" DATE=\"20250301\"><DESCRIPTION>I</DESCRIPTION>"
                                           "<FILE URL=\"%2\" DESTINATION=\"%TMP%\\content\\c.bin\" FILESIZE=\"%3\" MD5=\"%4\"/></INSTALL>")
                                .arg(version, service->Url("/files/c.bin"))
                                .arg(data.size())
                                .arg(Md5(data));
    const auto routes = [&](const QJsonObject &file) {
        service->SetRoutes({QJsonObject{{"path", "/update/query"}, {"query_has", "probe"}, {"kind", "text"}, {"body", "OK"}},
                            QJsonObject{{"path", "/update/query"}, {"kind", "text"}, {"body", "Plendo!" + version + "!20250301!" + service->Url("/upd/i.upd")}},
                            QJsonObject{{"path", "/upd/i.upd"}, {"kind", "text"}, {"body", initial}}, file});
    };
    const auto complete = [&] {
        return CheckInitialIfComplete(folder, [&](const QString &s) { return QString(s).replace(QStringLiteral("%TMP%"), tmp.path()).replace(u'\\', u'/'); });
    };
    routes({{"path", "/files/c.bin"}, {"kind", "file"}, {"file", served}, {"cut", 1000000}});
    Run(ttCheckInitialFiles);
    Run(ttDownloadInitialFiles);
    EXPECT_EQ(testsupport::readFile(target), "an older file");
    EXPECT_EQ(testsupport::readFile(part), data.left(1000000));
    EXPECT_FALSE(complete());

    // The next start.
    service->ClearLog();
    routes({{"path", "/files/c.bin"}, {"kind", "file"}, {"file", served}});
    u = Make();
    Run(ttCheckInitialFiles);
    Run(ttDownloadInitialFiles);
    const auto r = Requests("/files/c.bin");
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].value("range").toString(), QStringLiteral("bytes=1000000-"));
    EXPECT_EQ(testsupport::readFile(target), data);
    EXPECT_FALSE(QFileInfo::exists(part));
    EXPECT_TRUE(complete());
}

} // namespace

// A server's answer written on a disk that fills up says why (the system's words, not "Unknown
// error"), leaves the old file as it was and nothing beside it.
TEST(ServerFiles, FullDiskGivesTheSystemsReasonAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Plendo520250301.upd"));
    ASSERT_TRUE(testsupport::writeFile(path, "the old list"));
    bool written = true;
    QString why;
    {
        FileSizeLimit full(4096);
        ASSERT_TRUE(full.active);
        written = serverfiles::WriteWhole(path, QByteArray(100000, 'x'), &why);
    }
    EXPECT_FALSE(written);
    EXPECT_TRUE(why.endsWith(FileSizeLimit::Reason())) << why.toStdString();
    EXPECT_EQ(testsupport::readFile(path), QByteArray("the old list"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Plendo520250301.upd")});

    ASSERT_TRUE(serverfiles::WriteWhole(path, "the new list", &why)) << why.toStdString();
    EXPECT_EQ(testsupport::readFile(path), QByteArray("the new list"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
