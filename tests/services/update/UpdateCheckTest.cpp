// The update engine's checks against the local test service over HTTPS: the service's replies,
// the update lists, what is written and deleted, and hostile replies.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include "FakeService.h"
#include "UpdateServiceTest.h"
#include "FifoWatchdog.h"
#include "HttpClient.h"
#include "MemoryWatch.h"
#include "TestSupport.h"
#include "Threads.h"
#include "Update.h"
#include "UpdateForm.h"
#include "UpdateSpec.h"
#include "WinHelpers.h"
#include "XML.h"

void PrintTo(const QString &s, std::ostream *os)
{
    *os << s.toStdString();
}
void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << "[" << l.join(", ").toStdString() << "]";
}

namespace {

// A file nobody has: the update is not installed.
const QString kAbsent = QStringLiteral("<FILE URL=\"f.bin\" DESTINATION=\"/nonexistent/f.bin\" FILESIZE=\"1\"/>");

QString Spec(const QString &product, const QString &version, const QString &date, const QString &description,
             const QString &children = kAbsent, const QString &root = QStringLiteral("UPDATE"))
{
    return QStringLiteral("<%1 PRODUCT=\"%2\" VERSION=\"%3\" DATE=\"%4\"><DESCRIPTION>%5</DESCRIPTION>%6</%1>")
        .arg(root, product, version, date, description, children);
}

class UpdateCheck : public UpdateServiceTest {
protected:
    // The probe answers, the query answers reply; more routes after them.
    static void Routes(const QString &reply, QJsonArray more = {})
    {
        QJsonArray routes{
            QJsonObject{{"path", "/update/query"}, {"query_has", "probe"}, {"kind", "text"}, {"body", "OK"}},
            QJsonObject{{"path", "/update/query"}, {"query_has", "fn"}, {"kind", "text"}, {"body", reply}},
        };
        for (const auto &r : more)
            routes.append(r);
        service->SetRoutes(routes);
    }
    // A specification the service hands out at /upd/<name>, behind the credential rule.
    static QJsonObject Served(const QString &name, const QString &product, const QString &version, const QString &date,
                              const QString &body)
    {
        return QJsonObject{{"path", "/upd/" + name}, {"kind", "text"}, {"body", body},
                           {"auth", TFakeService::Auth(product, version, date)}};
    }
    static QString Record(const QString &product, const QString &version, const QString &date, const QString &name)
    {
        return product + u'!' + version + u'!' + date + u'!' + service->Url("/upd/" + name);
    }

    void Put(const QString &name, const QString &text) { ASSERT_TRUE(testsupport::writeFile(folder + u'/' + name, text.toUtf8())); }
    bool Has(const QString &name) const { return QFileInfo::exists(folder + u'/' + name); }

    void Run(TThreadTask task, bool user = false)
    {
        heard.clear();
        u->setTask(task, user);
        ASSERT_TRUE(u->WaitIdle(300000));
    }

    QStringList Dates() const
    {
        auto lock = u->LockList();
        QStringList d;
        for (const TUpdateEntry &e : u->fAvailableUpdates())
            d.append(e.root->GetAttribute("DATE") + (e.root->GetAttribute("ISCURRENT") == "Y" ? "*" : ""));
        return d;
    }
    TXMLElement *Root(const QString &date) const
    {
        auto lock = u->LockList();
        for (const TUpdateEntry &e : u->fAvailableUpdates())
            if (e.root->GetAttribute("DATE") == date)
                return e.root;
        return nullptr;
    }
    int Requests(const QString &path) const
    {
        int n = 0;
        for (const QJsonObject &e : service->Log())
            n += e.value("path").toString() == path;
        return n;
    }

};

TEST(UpdateSpecModel, CompareVersionText)
{
    struct Case {
        const char *a, *b;
        int n, expected;
    };
    const Case cases[] = {
        {"10", "9", 0, 1},       {"9", "10", 0, -1},       {"5.1", "5.1.0.0", 0, 0}, {"5.1.2", "5.1", 0, 1},
        {"5.1", "5.2", 0, -1},   {"5.10", "5.9", 0, 1},    {"0.0", "", 0, 0},        {"5.1.2.3", "5.9", 1, 0},
        {"b", "A", 0, 1},        {"5a", "5B", 0, -1},      {"10.0.0.0", "9", 1, 1},  {"007", "7", 0, 0},
        {"5.x", "5.10", 0, 1},   {"", "1", 0, -1},
    };
    for (const Case &c : cases) {
        const int r = updatespec::CompareVersionText(QString::fromLatin1(c.a), QString::fromLatin1(c.b), c.n);
        EXPECT_EQ((r > 0) - (r < 0), c.expected) << c.a << " vs " << c.b << " n=" << c.n;
    }
}

TEST(UpdateSpecModel, SpecFileNameRefusesWhatLeavesTheFolder)
{
    EXPECT_EQ(updatespec::SpecFileName("Plendo", "5", "20250101", false), QStringLiteral("Plendo520250101.upd"));
    EXPECT_EQ(updatespec::SpecFileName("x", "5", "20250101", true), QStringLiteral("Initial5-20250101.upd"));
    for (const char *bad : {"..", "a/b", "a\\b", "c:", "a\tb", "", "..\\..\\x"})
        EXPECT_TRUE(updatespec::SpecFileName(QString::fromLatin1(bad), "5", "1", false).isEmpty()) << bad;
}

// The service's replies as one table: what the list, the folder and the state are afterwards.
TEST_F(UpdateCheck, ReplyTable)
{
    QDir().mkpath(tmp.filePath("dest"));
    struct Case {
        const char *what;
        std::function<void()> prepare;
        std::function<void()> check;
    };
    const QString news = Spec("Plendo", "5", "20250301", "Content: News");
    const std::vector<Case> cases = {
        {"only markup and comment lines",
         [&] { Routes("<html>\n<body>\n# nothing today\n</body>\n</html>"); },
         [&] {
             EXPECT_EQ(u->us.load(), usNoneAvailable);
             EXPECT_TRUE(Dates().isEmpty());
         }},
        {"0 with status 200",
         [&] { Routes("0"); },
         [&] { EXPECT_EQ(u->us.load(), usServerError); }},
        {"three fields dropped, five fields a record",
         [&] {
             Routes("Plendo!5!20250201<BR>" + Record("Plendo", "5", "20250301", "news.upd") + "!extra",
                    {Served("news.upd", "Plendo", "5", "20250301", news)});
         },
         [&] {
             EXPECT_EQ(Dates(), QStringList{"20250301*"});
             EXPECT_TRUE(Has("Plendo520250301.upd"));
             EXPECT_EQ(u->us.load(), usCheckComplete);
             EXPECT_EQ(service->Log().last().value("auth_ok").toBool(), true);
         }},
        {"a known DATE is not fetched and becomes current",
         [&] {
             Put("Plendo520250201.upd", Spec("Plendo", "5", "20250201", "Content: Known"));
             Routes(Record("Plendo", "5", "20250201", "never.upd"));
         },
         [&] {
             EXPECT_EQ(Dates(), QStringList{"20250201*"});
             EXPECT_EQ(Requests("/upd/never.upd"), 0);
         }},
        {"FILE URLs after a redirect, and a folder DESTINATION",
         [&] {
             Routes(Record("Plendo", "5", "20250301", "moved.upd"),
                    {QJsonObject{{"path", "/upd/moved.upd"}, {"kind", "redirect"}, {"to", "/files/v2/news.upd"}, {"host", "same"}},
                     QJsonObject{{"path", "/files/v2/news.upd"}, {"kind", "text"}, {"auth", TFakeService::Auth("Plendo", "5", "20250301")},
                                 {"body", Spec("Plendo", "5", "20250301", "News",
                                               "<FILE URL=\"a.bin\" DESTINATION=\"%TMP%\\dest\"/>"
                                               "<FILE URL=\"https://127.0.0.1:1/abs.bin\" DESTINATION=\"%TMP%\\dest\\abs.bin\"/>"
                                               "<FILE URL=\"/root.bin\" DESTINATION=\"%TMP%\\dest\\r.bin\"/>")}}});
         },
         [&] {
             const QString prefix = service->Url("/files/v2/");
             EXPECT_EQ(u->URLPrefix(), prefix);
             TXMLElement *root = Root("20250301");
             ASSERT_TRUE(root);
             TXMLElement *a = root->FirstElement("FILE");
             ASSERT_TRUE(a);
             EXPECT_EQ(a->GetAttribute("URL"), prefix + "a.bin");
             EXPECT_EQ(QDir::cleanPath(a->GetAttribute("DESTINATION")), QDir::cleanPath(tmp.filePath("dest/a.bin")));
             TXMLElement *abs = root->NextElement(a);
             EXPECT_EQ(abs->GetAttribute("URL"), QStringLiteral("https://127.0.0.1:1/abs.bin"));
             // From the host's root, as a browser takes it.
             EXPECT_EQ(root->NextElement(abs)->GetAttribute("URL"), service->Url("/root.bin"));
         }},
        {"withdrawn deleted, installed kept",
         [&] {
             Put("Plendo520240101.upd", Spec("Plendo", "5", "20240101", "Old: one"));
             Put("Plendo520240202.upd", Spec("Plendo", "5", "20240202", "Old: two", "<STATUS INSTALLED=\"Y\"/>"));
             Routes(Record("Plendo", "5", "20250301", "news.upd"), {Served("news.upd", "Plendo", "5", "20250301", news)});
         },
         [&] {
             EXPECT_EQ(Dates(), (QStringList{"20240202", "20250301*"}));
             EXPECT_FALSE(Has("Plendo520240101.upd"));
             EXPECT_TRUE(Has("Plendo520240202.upd"));
             EXPECT_EQ(u->auTotalCount, 2);
             EXPECT_EQ(u->auInstalledCount, 1);
         }},
        {"the newer of one description key replaces the older",
         [&] {
             Put("Plendo520250101.upd", Spec("Plendo", "5", "20250101", "Pack: Anatomy"));
             Put("Plendo520250102.upd", Spec("Plendo", "5", "20250102", "Pack: Anatomy", "<STATUS INSTALLED=\"Y\"/>"));
             Routes(Record("Plendo", "5", "20250101", "a.upd") + "\n" + Record("Plendo", "5", "20250102", "b.upd") + "\n" +
                        Record("Plendo", "5", "20250301", "c.upd"),
                    {Served("c.upd", "Plendo", "5", "20250301", Spec("Plendo", "5", "20250301", "PACK: anatomy"))});
         },
         [&] {
             // The installed one stays; the other older one gives way.
             EXPECT_EQ(Dates(), (QStringList{"20250102*", "20250301*"}));
         }},
        {"version 9 on version 10 is not listed",
         [&] {
             u->fVersionLocal = QStringLiteral("10.0.0.0");
             Put("Plendo920250101.upd", Spec("Plendo", "9.4 beta", "20250101", "Old major"));
             Put("Plendo1020250102.upd", Spec("Plendo", "10", "20250102", "This major"));
             Routes("<html/>");
         },
         [&] { EXPECT_EQ(Dates(), QStringList{"20250102"}); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        c.prepare();
        Run(ttCheckOnlineUpdates);
        c.check();
    }
}

TEST_F(UpdateCheck, QueryCarriesTheProgramAndQuotesItems)
{
    u->fProductData.append(QStringLiteral("pn=Plendo \"Demo\""));
    u->fProductData.removeAt(1);
    Routes("<html/>");
    Run(ttCheckOnlineUpdates);
    const QList<QJsonObject> log = service->Log();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].value("query").toString(), QStringLiteral("probe=Y"));
    EXPECT_EQ(log[1].value("query").toString(), QStringLiteral("vr=5.0.0&%22pn=Plendo%20%22%22Demo%22%22%22&fn=U"));
}

TEST_F(UpdateCheck, InitialModeKeepsTheLatest)
{
    const QString file = "<FILE URL=\"x.bin\" DESTINATION=\"%TMP%\\missing.bin\" FILESIZE=\"3\"/>";
    QJsonArray served;
    QString reply;
    for (const char *date : {"20250102", "20250301", "20250201"}) {
        const QString name = QStringLiteral("i%1.upd").arg(QLatin1String(date));
        served.append(Served(name, "Plendo", "5", date, Spec("Plendo", "5", date, QStringLiteral("Initial %1").arg(QLatin1String(date)), file, "INSTALL")));
        reply += Record("Plendo", "5", date, name) + "\n";
    }
    Routes(reply, served);
    Run(ttCheckInitialFiles);
    EXPECT_EQ(Dates(), QStringList{"20250301*"});
    EXPECT_EQ(QDir(folder).entryList({"*.upd"}, QDir::Files), QStringList{"Initial5-20250301.upd"});
    EXPECT_TRUE(heard.contains(unInitialFilesCheckedOnline));
}

// A file that several lists name (one DESTINATION) is fetched once: the older lists' FILE takes the
// newer list's attributes; other destinations keep theirs.
TEST_F(UpdateCheck, OneDestinationTakesTheNewestListsFile)
{
    const auto file = [](const char *url, const char *destination) {
        return QStringLiteral("<FILE URL=\"%1\" DESTINATION=\"/nonexistent/%2\" FILESIZE=\"1\"/>").arg(QLatin1String(url), QLatin1String(destination));
    };
    Put("Plendo520250101.upd", Spec("Plendo", "5", "20250101", "Old: a", file("https://h/old-a", "a") + file("https://h/old-b", "b")));
    Routes(Record("Plendo", "5", "20250101", "old.upd") + "\n" + Record("Plendo", "5", "20250201", "new.upd"),
           {Served("new.upd", "Plendo", "5", "20250201",
                   Spec("Plendo", "5", "20250201", "New: a", file("https://h/new-a1", "a") + file("https://h/new-c", "c") + file("https://h/new-a2", "a")))});
    Run(ttCheckOnlineUpdates);
    TXMLElement *old = Root("20250101");
    ASSERT_TRUE(old);
    QStringList urls;
    for (TXMLElement *f = old->FirstElement("FILE"); f; f = old->NextElement(f))
        urls.append(f->GetAttribute("URL"));
    EXPECT_EQ(urls, (QStringList{"https://h/new-a2", "https://h/old-b"}));
}

// The update folder is shared: a FIFO named like an update list is skipped without blocking
// and left where it is; the lists beside it count.
TEST_F(UpdateCheck, AFifoNamedLikeAListIsSkippedAndLeftAlone)
{
    Put("Plendo520250301.upd", Spec("Plendo", "5", "20250301", "Real"));
    const QString fifo = folder + QStringLiteral("/Plendo520250101.upd");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    FifoWatchdog dog(fifo);
    Run(ttCheckLocalUpdates);
    EXPECT_FALSE(dog.Rescued()) << "the check blocked on the FIFO";
    EXPECT_EQ(Dates(), QStringList{"20250301"});
    EXPECT_TRUE(QFileInfo::exists(fifo));
    EXPECT_FALSE(QFileInfo(fifo).isFile());
}

// The hashes the engine takes of copies (in the update folder) and of installed destinations
// read regular files only, never blocking: a FIFO or /dev/zero under either name gives no hash; a
// destination reached through a link is hashed (installed content may be linked), a copy is not.
TEST_F(UpdateCheck, HashesAreTakenOfRegularFilesOnly)
{
    const QString file = folder + QStringLiteral("/regular.bin");
    ASSERT_TRUE(testsupport::writeFile(file, "bytes"));
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash("bytes", QCryptographicHash::Md5).toHex());
    const QString fifo = folder + QStringLiteral("/fifo.bin");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    FifoWatchdog dog(fifo);
    const QString zero = folder + QStringLiteral("/zero.bin");
    const QString link = folder + QStringLiteral("/link.bin");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    ASSERT_TRUE(QFile::link(file, link));
    struct Case {
        QString path;
        QString installed; // FileMD5
        QString copy;      // StoredFileMD5
    };
    for (const Case &c : {Case{file, md5, md5}, Case{fifo, {}, {}}, Case{zero, {}, {}}, Case{link, md5, {}}}) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(updatespec::FileMD5(c.path), c.installed);
        EXPECT_EQ(updatespec::StoredFileMD5(c.path), c.copy);
    }
    EXPECT_FALSE(dog.Rescued()) << "a hash blocked on the FIFO";
}

// A link in the update folder named like a list is skipped as a link, whatever it leads to; a file
// that is no list is skipped without any of its bytes in the log.
TEST_F(UpdateCheck, ALinkNamedLikeAListIsSkippedWithoutItsContent)
{
    StartLogging();
    Put("Plendo520250301.upd", Spec("Plendo", "5", "20250301", "Real"));
    Put("Plendo520250501.upd", "<UPDATE own-damaged-bytes");
    const QString victim = tmp.filePath("outside/victim.txt");
    const QString outsideList = tmp.filePath("outside/list.upd");
    ASSERT_TRUE(testsupport::writeFile(victim, "victim secret line"));
    ASSERT_TRUE(testsupport::writeFile(outsideList, Spec("Plendo", "5", "20250401", "Outside").toUtf8()));
    for (const auto &[link, target] : {std::pair{QStringLiteral("Plendo520250101.upd"), victim}, std::pair{QStringLiteral("Plendo520250401.upd"), outsideList}})
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(folder + u'/' + link).constData()), 0);
    // A second name of a list that lies elsewhere (a hard link) is no list of the engine's either.
    ASSERT_EQ(::link(QFile::encodeName(outsideList).constData(), QFile::encodeName(folder + "/Plendo520250601.upd").constData()), 0);
    Run(ttCheckLocalUpdates);
    EXPECT_EQ(Dates(), QStringList{"20250301"});
    EXPECT_TRUE(QFileInfo(folder + "/Plendo520250101.upd").isSymLink());
    EXPECT_EQ(testsupport::readFile(victim), QByteArray("victim secret line"));
    EXPECT_EQ(testsupport::readFile(outsideList), Spec("Plendo", "5", "20250401", "Outside").toUtf8());
    const QByteArray log = StopLogging();
    for (const char *line : {"CheckLocalUpdate: skipped (a link, not an update list): Plendo520250101.upd",
                             "CheckLocalUpdate: skipped (a link, not an update list): Plendo520250401.upd",
                             "CheckLocalUpdate: skipped (a link, not an update list): Plendo520250601.upd",
                             "CheckLocalUpdate: skipped (not a readable update list): Plendo520250501.upd"})
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.toStdString();
    EXPECT_FALSE(log.contains("victim") || log.contains("own-damaged")) << log.toStdString();
}

// The initial content's lists are read by the same rule: one that is a link (symbolic or hard) to
// a private file is skipped as a link, and no line of the log holds a byte of it, nor of a damaged
// list of the folder's own.
TEST_F(UpdateCheck, InitialListsThatAreLinksAreSkippedWithoutTheirContent)
{
    const QString listName = QStringLiteral("Initial") + ProgramVersionText(QStringLiteral("11"), true) + QStringLiteral("-0000.upd");
    const QString privateFile = tmp.filePath("outside/private.txt");
    ASSERT_TRUE(testsupport::writeFile(privateFile, "<PRIVATE secret line\n"));
    const QString list = folder + u'/' + listName;
    struct Case {
        const char *what;
        std::function<void()> place;
        const char *why;
    };
    const std::vector<Case> cases = {
        {"a symbolic link", [&] { ASSERT_EQ(::symlink(QFile::encodeName(privateFile).constData(), QFile::encodeName(list).constData()), 0); },
         "a link, not an update list"},
        {"a hard link", [&] { ASSERT_EQ(::link(QFile::encodeName(privateFile).constData(), QFile::encodeName(list).constData()), 0); },
         "a link, not an update list"},
        {"a damaged list of its own", [&] { ASSERT_TRUE(testsupport::writeFile(list, "<INSTALL own secret line")); }, "not a readable update list"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(list);
        c.place();
        StartLogging();
        EXPECT_FALSE(CheckInitialIfComplete(folder));
        const QByteArray log = StopLogging();
        EXPECT_TRUE(log.contains("CheckInitialIfComplete skipped (" + QByteArray(c.why) + "): " + listName.toUtf8())) << log.toStdString();
        EXPECT_FALSE(log.contains("secret")) << log.toStdString();
    }
    EXPECT_EQ(testsupport::readFile(privateFile), "<PRIVATE secret line\n");
}

TEST_F(UpdateCheck, FailedProbeIsAServerErrorRetriedWhenAutomatic)
{
    service->SetRoutes({QJsonObject{{"path", "/update/query"}, {"kind", "status"}, {"status", 503}}});
    Run(ttCheckOnlineUpdates, true);
    EXPECT_EQ(u->us.load(), usServerError);
    EXPECT_TRUE(heard.contains(unStateChanged));
    EXPECT_FALSE(heard.contains(unCheckedOnline));
    Run(ttCheckOnlineUpdates, false);
    EXPECT_EQ(u->us.load(), usServerErrorRetry);
}

// A list the service cannot give (gone, or too slow) is skipped and logged; the lists after it
// are fetched and the check completes with them, and the next check asks only for what is
// missing. Only when every list of the reply failed does the check end as a server error.
TEST_F(UpdateCheck, AFailingListIsSkippedAndTheOthersAreFetched)
{
    const QString reply = Record("Plendo", "5", "20250301", "gone.upd") + "\n" + Record("Plendo", "5", "20250401", "b.upd");
    const QJsonObject good = Served("b.upd", "Plendo", "5", "20250401", Spec("Plendo", "5", "20250401", "B"));
    const QJsonObject gone{{"path", "/upd/gone.upd"}, {"kind", "status"}, {"status", 404}};
    StartLogging();
    Routes(reply, {gone, good});
    Run(ttCheckOnlineUpdates, true);
    EXPECT_EQ(u->us.load(), usCheckComplete);
    EXPECT_TRUE(heard.contains(unCheckedOnline));
    EXPECT_EQ(Dates(), QStringList{"20250401*"});
    EXPECT_TRUE(Has("Plendo520250401.upd"));
    EXPECT_EQ(Requests("/upd/gone.upd"), 1);
    EXPECT_EQ(Requests("/upd/b.upd"), 1);

    // The next regular check: only the missing list is asked for, and the one in hand completes it.
    Run(ttCheckOnlineUpdates, false);
    EXPECT_EQ(u->us.load(), usCheckComplete);
    EXPECT_TRUE(heard.contains(unCheckedOnline));
    EXPECT_EQ(Requests("/upd/gone.upd"), 2);
    EXPECT_EQ(Requests("/upd/b.upd"), 1);
    EXPECT_EQ(Dates(), QStringList{"20250401*"});

    // Back again: both are there.
    Routes(reply, {Served("gone.upd", "Plendo", "5", "20250301", Spec("Plendo", "5", "20250301", "A")), good});
    Run(ttCheckOnlineUpdates, false);
    EXPECT_EQ(u->us.load(), usCheckComplete);
    EXPECT_TRUE(heard.contains(unCheckedOnline));
    EXPECT_EQ(Dates().size(), 2);

    // Every list of the reply failing: the server's fault, retried when automatic.
    Fresh();
    Routes(reply, {gone, QJsonObject{{"path", "/upd/b.upd"}, {"kind", "status"}, {"status", 503}}});
    Run(ttCheckOnlineUpdates, true);
    EXPECT_EQ(u->us.load(), usServerError);
    EXPECT_FALSE(heard.contains(unCheckedOnline));
    EXPECT_TRUE(Dates().isEmpty());
    Run(ttCheckOnlineUpdates, false);
    EXPECT_EQ(u->us.load(), usServerErrorRetry);
    const QByteArray log = StopLogging();
    EXPECT_EQ(log.count("CheckOnlineUpdate: list not fetched, skipped [404]: https://127.0.0.1:"), 4) << log.toStdString();
    EXPECT_EQ(log.count("CheckOnlineUpdate: list not fetched, skipped [503]: https://127.0.0.1:"), 2) << log.toStdString();
}

// Many lists that keep failing hold a check up only to their own bound, and take nothing from the
// lists that come: the list listed after seventy failing ones is fetched at the next check, which
// asks for the lists that failed before after the others.
TEST_F(UpdateCheck, ManyFailingListsDoNotHoldBackTheLaterOnes)
{
    QStringList records;
    for (int i = 0; i < 70; ++i)
        records.append(Record("Plendo", "5", QStringLiteral("2024%1").arg(i + 1000), QStringLiteral("f%1.upd").arg(i)));
    records.append(Record("Plendo", "5", "20250401", "b.upd"));
    Routes(records.join(u'\n'), {QJsonObject{{"prefix", "/upd/f"}, {"kind", "status"}, {"status", 503}},
                                  Served("b.upd", "Plendo", "5", "20250401", Spec("Plendo", "5", "20250401", "B"))});
    StartLogging();
    Run(ttCheckOnlineUpdates, false);
    EXPECT_EQ(Requests("/upd/b.upd"), 0);
    EXPECT_TRUE(Dates().isEmpty());
    Run(ttCheckOnlineUpdates, false);
    EXPECT_EQ(Requests("/upd/b.upd"), 1);
    EXPECT_EQ(Dates(), QStringList{"20250401*"});
    EXPECT_EQ(u->us.load(), usCheckComplete);
    const QByteArray log = StopLogging();
    // Each check stopped at its bound of failures: the first's all new, the second's six new
    // ones, then those that failed longest ago.
    EXPECT_EQ(log.count("CheckOnlineUpdate: list not fetched, skipped [503]: "), 128) << log.toStdString();
    const qsizetype second = log.indexOf("CheckOnlineUpdate: 0 new update lists");
    EXPECT_GE(second, 0) << log.toStdString();
    const auto asked = [&](const QString &name) { return log.indexOf("Get xml> " + service->Url("/upd/" + name).toUtf8(), second); };
    EXPECT_LT(asked("f69.upd"), asked("b.upd"));
    EXPECT_LT(asked("b.upd"), asked("f0.upd"));
}

// While one list stays gone, the file of the list that came is downloaded: a download asked for
// before any check checks first and completes, and the next one fetches the file.
TEST_F(UpdateCheck, FilesOfTheOtherListsAreDownloadedWhileAListIsGone)
{
    QByteArray data(4000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char('b' + i * 7 % 251);
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
    const QString served = tmp.filePath("served/b.bin");
    ASSERT_TRUE(testsupport::writeFile(served, data));
    const QString fileUrl = service->Url("/files/b.bin");
    const QString entry = QStringLiteral("<FILE URL=\"%1\" DESTINATION=\"/nonexistent/b.bin\" FILESIZE=\"%2\" MD5=\"%3\"/>")
                              .arg(fileUrl)
                              .arg(data.size())
                              .arg(md5);
    Routes(Record("Plendo", "5", "20250301", "gone.upd") + "\n" + Record("Plendo", "5", "20250401", "b.upd"),
           {QJsonObject{{"path", "/upd/gone.upd"}, {"kind", "status"}, {"status", 404}},
            Served("b.upd", "Plendo", "5", "20250401", Spec("Plendo", "5", "20250401", "B", entry)),
            QJsonObject{{"path", "/files/b.bin"}, {"kind", "file"}, {"file", served}}});
    Run(ttDownloadUpdates, true);
    EXPECT_EQ(u->us.load(), usCheckComplete);
    EXPECT_TRUE(heard.contains(unCheckedOnline));
    Run(ttDownloadUpdates, true);
    EXPECT_TRUE(heard.contains(unUpdatesDownloaded));
    EXPECT_EQ(Requests("/files/b.bin"), 1);
    EXPECT_EQ(Requests("/upd/gone.upd"), 1);
    const QString copy = folder + u'/' + updatespec::LocalFileName("Plendo520250401.upd", 0, fileUrl, data.size(), md5);
    EXPECT_EQ(testsupport::readFile(copy), data);
    TXMLElement *root = Root("20250401");
    ASSERT_NE(root, nullptr);
    auto lock = u->LockList();
    TXMLElement *status = root->FirstElement("STATUS");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetAttribute("DOWNLOADED"), QStringLiteral("Y"));
}

// A server that sends its reply a byte at a time holds no check for long: the probe, the query
// and a list each end at the time limit (set short here through the environment), logged; a
// slow probe or query ends the check as a server error, and a list after a slow one is still
// fetched and completes the check.
TEST_F(UpdateCheck, SlowRepliesEndAtTheTimeLimit)
{
    env.Set("PLENDO_TEST_HTTP_TIME_LIMIT", "2");
    const QJsonObject trickle{{"kind", "trickle"}, {"every", 0.5}};
    const QJsonObject probe{{"path", "/update/query"}, {"query_has", "probe"}, {"kind", "text"}, {"body", "OK"}};
    const QString reply = Record("Plendo", "5", "20250301", "slow.upd") + "\n" + Record("Plendo", "5", "20250401", "b.upd");
    const auto with = [&](QJsonObject route, const QJsonObject &where) {
        for (auto it = where.begin(); it != where.end(); ++it)
            route.insert(it.key(), it.value());
        return route;
    };
    struct Case {
        const char *what;
        QJsonArray routes;
        QStringList dates;
        TUpdateState state = usServerError;
    };
    const Case cases[] = {
        {"the probe", {with(trickle, {{"path", "/update/query"}})}, {}},
        {"the query", {probe, with(trickle, {{"path", "/update/query"}})}, {}},
        {"a list",
         {probe, QJsonObject{{"path", "/update/query"}, {"kind", "text"}, {"body", reply}}, with(trickle, {{"path", "/upd/slow.upd"}}),
          Served("b.upd", "Plendo", "5", "20250401", Spec("Plendo", "5", "20250401", "B"))},
         {"20250401*"}, usCheckComplete},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        StartLogging();
        service->SetRoutes(c.routes);
        Run(ttCheckOnlineUpdates, true);
        const QByteArray log = StopLogging();
        EXPECT_EQ(u->us.load(), c.state);
        EXPECT_EQ(Dates(), c.dates);
        // Once: a reply that came too slowly is not asked for again at once.
        EXPECT_EQ(log.count("HTTP failure: No complete reply within 2 s; the transfer was ended"), 1) << log.toStdString();
    }
}

TEST_F(UpdateCheck, TaskQueuedMeanwhileCutsTheCheckShort)
{
    Routes(Record("Plendo", "5", "20250301", "news.upd"),
           {Served("news.upd", "Plendo", "5", "20250301", Spec("Plendo", "5", "20250301", "News"))});
    // The debug notification comes between the probe and the query: a task queued there
    // leaves the records unfetched.
    u->fDebug = true;
    TUpdate *engine = u.get();
    u->NotifyRequest(&engine, [engine](TUpdateNotify n) {
        if (n == unDebug)
            engine->setTask(ttCheckLocalUpdates, false);
    }, true);
    Run(ttCheckOnlineUpdates);
    EXPECT_EQ(u->us.load(), usCheckComplete);
    EXPECT_EQ(Requests("/upd/news.upd"), 0);
    EXPECT_TRUE(heard.contains(unCheckedLocal));
    EXPECT_TRUE(u->fDebugString().contains("fn=U"));
}

// Replies meant to reach outside the download folder or to take the credentials elsewhere.
TEST_F(UpdateCheck, HostileRepliesChangeNothingOutside)
{
    const QString victim = tmp.filePath("outside/victim.txt");
    const QString inside = folder + "/stale.bin";
    ASSERT_TRUE(testsupport::writeFile(victim, "keep"));
    ASSERT_TRUE(testsupport::writeFile(inside, "old"));
    const QString deletes = "<DELETE-IMMEDIATELY DESTINATION=\"%TMP%\\outside\\victim.txt\"/>"
                            "<DELETE-IMMEDIATELY DESTINATION=\"%TMP%\\updates\\..\\outside\\victim.txt\"/>"
                            "<DELETE-IMMEDIATELY DESTINATION=\"/etc/hostname\"/>"
                            "<DELETE-IMMEDIATELY DESTINATION=\"%TMP%\\updates\\stale.bin\"/>";
    const auto pass = TFakeService::Credentials("Plendo", "5", "20250401").second;
    Routes(QStringLiteral("..\\..\\outside!5!1!%1\nPlendo!../../outside/x!2!%1\nPlendo!5!a/b!%1\n").arg(service->Url("/upd/x.upd")) +
               Record("Plendo", "5", "20250301", "d.upd") + "\n" + Record("Plendo", "5", "20250401", "away.upd"),
           {Served("d.upd", "Plendo", "5", "20250301", Spec("Plendo", "5", "20250301", "Deletes", deletes)),
            QJsonObject{{"path", "/upd/away.upd"}, {"kind", "redirect"}, {"to", "/upd/elsewhere.upd"}, {"host", "other"}},
            QJsonObject{{"path", "/upd/elsewhere.upd"}, {"kind", "text"}, {"body", "<UPDATE/>"},
                        {"auth", TFakeService::Auth("Plendo", "5", "20250401")}}});
    Run(ttCheckOnlineUpdates);

    EXPECT_EQ(testsupport::readFile(victim), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo::exists(inside)); // inside the download folder it may go
    EXPECT_EQ(Requests("/upd/x.upd"), 0);
    QStringList outside = QDir(tmp.filePath("outside")).entryList(QDir::Files);
    EXPECT_EQ(outside, QStringList{"victim.txt"});
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{});
    // The other host got the request without credentials.
    bool sawOther = false;
    for (const QJsonObject &e : service->Log()) {
        if (e.value("host").toString() == "localhost") {
            sawOther = true;
            EXPECT_FALSE(e.value("credentials").toBool());
        }
    }
    EXPECT_TRUE(sawOther);
    EXPECT_FALSE(service->LogText().contains(pass));
    EXPECT_FALSE(Has("Plendo520250401.upd"));
    TXMLElement *root = Root("20250301");
    ASSERT_TRUE(root);
    EXPECT_FALSE(root->FirstElement("DELETE-IMMEDIATELY"));
}

// An update's record whose name would be that of the initial content's list leaves that list
// alone: the next start still finds the initial content complete.
TEST_F(UpdateCheck, RecordNamedLikeTheInitialListIsRefused)
{
    const QString version = ProgramVersionText(QStringLiteral("11"), true);
    const QString name = QStringLiteral("Initial") + version + QStringLiteral("-20250101.upd");
    const QByteArray initial = Spec("Plendo", version, "20250101", "Initial", "", "INSTALL").toUtf8();
    Put(name, QString::fromUtf8(initial));
    ASSERT_TRUE(CheckInitialIfComplete(folder));
    // PRODUCT + VERSION + DATE of the record spell the initial list's name.
    const QString product = QStringLiteral("Initial") + version + u'-';
    Routes(Record(product, "2025", "0101", "i.upd"),
           {Served("i.upd", product, "2025", "0101", Spec(product, "2025", "0101", "Not the initial content"))});
    Run(ttCheckOnlineUpdates, true);
    EXPECT_EQ(testsupport::readFile(folder + u'/' + name), initial);
    EXPECT_TRUE(CheckInitialIfComplete(folder));
    EXPECT_EQ(Requests("/upd/i.upd"), 0);
}

TEST_F(UpdateCheck, UntrustedCertificateIsAServerError)
{
    Put("Plendo520250201.upd", Spec("Plendo", "5", "20250201", "Known"));
    u->fProductData[0] = QStringLiteral("HTTPRequest=") + service->Url("/update/query", "untrusted");
    Routes(Record("Plendo", "5", "20250301", "news.upd"));
    Run(ttCheckOnlineUpdates, true);
    EXPECT_EQ(u->us.load(), usServerError);
    EXPECT_TRUE(service->Log().isEmpty());
    EXPECT_EQ(Dates(), QStringList{"20250201"});
    EXPECT_TRUE(Has("Plendo520250201.upd"));
}

// A query reply or an update list without end, or of 200 MB, ends the check at the reply cap with
// a log line; the process grows by less than the cap and 64 MB meanwhile.
TEST_F(UpdateCheck, HugeRepliesEndAtTheCapInLittleMemory)
{
    StartLogging();
    // The first transfer of the process loads libcurl and TLS: not the reply's doing.
    Routes("<html/>");
    Run(ttCheckOnlineUpdates, true);
    const qint64 limitKb = (http::kReplyCap + 64LL * 1024 * 1024) / 1024;
    const QJsonObject probe{{"path", "/update/query"}, {"query_has", "probe"}, {"kind", "text"}, {"body", "OK"}};
    const QString line = "Plendo!5!20250301!" + service->Url("/upd/a.upd") + "\n";
    struct Case {
        const char *what;
        QJsonArray routes;
    };
    const std::vector<Case> cases = {
        {"a query reply without end",
         {probe, QJsonObject{{"path", "/update/query"}, {"kind", "flood"}, {"fill", line}}}},
        {"a query reply of 200 MB",
         {probe, QJsonObject{{"path", "/update/query"}, {"kind", "flood"}, {"fill", line}, {"size", 200 * 1000 * 1000}}}},
        {"an update list without end",
         {probe, QJsonObject{{"path", "/update/query"}, {"kind", "text"}, {"body", line}},
          QJsonObject{{"path", "/upd/a.upd"}, {"kind", "flood"}, {"head", "<UPDATE PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"20250301\">"},
                      {"fill", "<DESCRIPTION>More</DESCRIPTION>"}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        service->SetRoutes(c.routes);
        heard.clear();
        qint64 growthKb = 0;
        {
            TMemoryWatch watch(limitKb);
            u->setTask(ttCheckOnlineUpdates, true);
            ASSERT_TRUE(threads::GuiWait([&] { return watch.Over() || heard.contains(unStateChanged); }, std::chrono::minutes(5)));
            if (watch.Over())
                u.reset(); // the transfer ends with the engine
            else
                ASSERT_TRUE(u->WaitIdle(300000));
            growthKb = watch.GrowthKb();
        }
        std::printf("%s: the process grew by %lld kB\n", c.what, (long long)growthKb);
        EXPECT_LT(growthKb, limitKb);
        if (!u) {
            u = Make();
            continue;
        }
        EXPECT_EQ(u->us.load(), usServerError);
        EXPECT_TRUE(Dates().isEmpty());
    }
    const QByteArray log = StopLogging();
    EXPECT_EQ(log.count("HTTP failure: The reply passed 8388608 bytes; the transfer was ended"), int(cases.size())) << log.toStdString();
}

// Replies below the cap that would turn into far more than they weigh: update lists of tiny
// elements, a query reply of a million short records, and more lists in one check than a check
// takes (by count, by bytes, by elements). Each ends in a bounded list with a log line, and the
// process grows by less than the cap and 64 MB.
TEST_F(UpdateCheck, RepliesBelowTheCapTurnIntoBoundedLists)
{
    StartLogging();
    Routes("<html/>");
    Run(ttCheckOnlineUpdates, true);
    const qint64 limitKb = (http::kReplyCap + 64LL * 1024 * 1024) / 1024;
    const QJsonObject probe{{"path", "/update/query"}, {"query_has", "probe"}, {"kind", "text"}, {"body", "OK"}};
    // n lists of the service's, dated 2025030101 on, at /big/<date>.upd, each of about size bytes:
    // a head, then piece over and over; with the query's records of them.
    const auto lists = [&](int n, const QByteArray &piece, qint64 size) {
        QJsonArray routes{probe};
        QString reply;
        for (int i = 0; i < n; ++i) {
            const QString date = QString::number(2025030101LL + i);
            QByteArray body = Spec("Plendo", "5", date, "Big " + date, QString()).toUtf8();
            const QByteArray end = "</UPDATE>";
            body.chop(end.size());
            body += piece.repeated(std::max<qsizetype>(0, size - body.size() - end.size()) / piece.size()) + end;
            const QString path = tmp.filePath("served/" + date + ".upd");
            EXPECT_TRUE(testsupport::writeFile(path, body));
            routes.append(QJsonObject{{"path", "/big/" + date + ".upd"}, {"kind", "file"}, {"file", path}});
            reply += "Plendo!5!" + date + u'!' + service->Url("/big/" + date + ".upd") + u'\n';
        }
        routes.insert(1, QJsonObject{{"path", "/update/query"}, {"kind", "text"}, {"body", reply}});
        return routes;
    };
    // An element of some 3,000 bytes.
    const QByteArray wide = "<X A=\"" + QByteArray(2990, 'a') + "\"/>";
    struct Case {
        const char *what;
        std::function<QJsonArray()> routes;
        int taken; // lists in the engine's list and in the folder afterwards
        TUpdateState state;
        const char *logged;
        // Rows about the check's bounds take megabytes of lists on purpose: the address sanitizer
        // keeps the copies the check frees mapped, so there the growth is watched against a
        // run-away only.
        bool memory = true;
    };
    const std::vector<Case> cases = {
        {"four lists of two million tiny elements each", [&] { return lists(4, "<a/>", http::kReplyCap - 64); }, 0, usCheckComplete,
         "CheckOnlineUpdate: list refused (more than 65536 elements): https://127.0.0.1:"},
        {"eight lists of 60,000 tiny elements each", [&] { return lists(8, "<a/>", 240000); }, 1, usCheckComplete,
         "CheckOnlineUpdate: 1 new update lists ("},
        {"three lists of 3 MiB each", [&] { return lists(3, wide, 3 * 1024 * 1024); }, 2, usCheckComplete,
         "CheckOnlineUpdate: 2 new update lists (", false},
        {"seventy small lists", [&] { return lists(70, "<a/>", 200); }, 64, usCheckComplete, "CheckOnlineUpdate: 64 new update lists (",
         false},
        // No record's address leads to a list: each is skipped, and the check ends as a server error.
        {"a query reply of a million short records",
         [&] { return QJsonArray{probe, QJsonObject{{"path", "/update/query"}, {"kind", "flood"}, {"fill", "a!b!c!d\n"}, {"size", 8000000}}}; }, 0,
         usServerError, "CheckOnlineUpdate: the reply holds more than 10000 records; the rest are not taken"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        service->SetRoutes(c.routes());
        heard.clear();
        qint64 growthKb = 0;
        const qint64 rowLimitKb = c.memory ? limitKb : 16 * limitKb;
        {
            TMemoryWatch watch(rowLimitKb);
            u->setTask(ttCheckOnlineUpdates, true);
            ASSERT_TRUE(threads::GuiWait([&] { return watch.Over() || heard.contains(unStateChanged); }, std::chrono::minutes(5)));
            if (watch.Over())
                u.reset(); // the check ends with the engine
            else
                ASSERT_TRUE(u->WaitIdle(300000));
            growthKb = watch.GrowthKb();
        }
        std::printf("%s: the process grew by %lld kB\n", c.what, (long long)growthKb);
        EXPECT_LT(growthKb, rowLimitKb);
        if (!u) {
            u = Make();
            continue;
        }
        EXPECT_EQ(u->us.load(), c.state);
        EXPECT_EQ(Dates().size(), c.taken);
        EXPECT_EQ(QDir(folder).entryList({"*.upd"}, QDir::Files).size(), c.taken);
        // What was taken is read back at the next start as it was.
        u = Make();
        Run(ttCheckLocalUpdates);
        EXPECT_EQ(Dates().size(), c.taken);
    }
    const QByteArray log = StopLogging();
    for (const Case &c : cases)
        EXPECT_TRUE(log.contains(c.logged)) << c.logged;
}

// Only a request that did not get through is sent again; a refusal or a redirect loop once.
TEST_F(UpdateCheck, OnlySendFailuresAreTriedAgain)
{
    struct Case {
        const char *what;
        QJsonObject route;
        int requests;
    };
    const Case cases[] = {
        {"a redirect to file://", {{"path", "/update/query"}, {"kind", "redirect"}, {"location", "file:///etc/passwd"}}, 1},
        {"a redirect loop", {{"path", "/update/query"}, {"kind", "redirect"}, {"to", "/update/query"}}, 11},
        {"no answer at all", {{"path", "/update/query"}, {"kind", "hangup"}}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        service->SetRoutes({c.route});
        Run(ttCheckOnlineUpdates, true);
        EXPECT_EQ(u->us.load(), usServerError);
        EXPECT_EQ(Requests("/update/query"), c.requests);
    }
}

// A list asked for over https and redirected to plain http is not fetched: the log says why.
TEST_F(UpdateCheck, RedirectFromHttpsToHttpIsRefused)
{
    StartLogging();
    Routes(Record("Plendo", "5", "20250301", "a.upd"),
           {QJsonObject{{"path", "/upd/a.upd"}, {"kind", "redirect"}, {"to", "/upd/plain.upd"}, {"scheme", "http"}},
            QJsonObject{{"path", "/upd/plain.upd"}, {"kind", "text"}, {"body", Spec("Plendo", "5", "20250301", "Plain")}}});
    Run(ttCheckOnlineUpdates, true);
    EXPECT_EQ(u->us.load(), usServerError);
    EXPECT_FALSE(Has("Plendo520250301.upd"));
    EXPECT_TRUE(Dates().isEmpty());
    EXPECT_EQ(Requests("/upd/a.upd"), 1);
    EXPECT_EQ(Requests("/upd/plain.upd"), 0);
    const QByteArray log = StopLogging();
    EXPECT_TRUE(log.contains("HTTP failure: A redirect from https to http was refused: http://127.0.0.1:")) << log.toStdString();
}

// A password in the service's address and the service's reply as it comes never reach the log:
// addresses lose their user part, a reply shows its first line and size, and its line breaks do
// not start log lines.
TEST_F(UpdateCheck, LogShowsNoPasswordAndNoWholeReply)
{
    StartLogging();
    // A blank and a double quote are sent encoded, so they may stand in the setting as they are.
    const QString password = QStringLiteral("S3 \"cret-Pw");
    u->fProductData[0] = QStringLiteral("HTTPRequest=https://plendo:%1@127.0.0.1:%2/update/query").arg(password).arg(service->Port("https"));
    u->fDebug = true;
    const QString reply = "# list of the day\r\n" + Record("Plendo", "5", "20250301", "a.upd") + "\r\n# INJECTED\rLOG LINE\n";
    Routes(reply, {Served("a.upd", "Plendo", "5", "20250301", Spec("Plendo", "5", "20250301", "News"))});
    Run(ttCheckOnlineUpdates, true);
    EXPECT_EQ(Dates(), QStringList{"20250301*"});
    EXPECT_FALSE(u->fDebugString().contains(password));
    const QByteArray log = StopLogging();
    EXPECT_FALSE(log.contains(password.toUtf8()) || log.contains("plendo:")) << log.toStdString();
    EXPECT_TRUE(log.contains("CheckOnlineUpdate> https://127.0.0.1:")) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("CheckOnlineUpdate< # list of the day (%1 bytes)\r\n").arg(reply.toUtf8().size()).toUtf8()))
        << log.toStdString();
    EXPECT_FALSE(log.contains("INJECTED")) << log.toStdString();
}

// What a reply or a list that came over https names is fetched over https only: a record over
// plain http is refused, and so is a list that names a file over plain http, with a log line each.
// A service asked over plain http may name plain http, but gets no credentials.
TEST_F(UpdateCheck, WhatHttpsNamesIsFetchedOverHttpsOnly)
{
    const QString spec = Spec("Plendo", "5", "20250301", "News", "<FILE URL=\"%1\" DESTINATION=\"/nonexistent/x.bin\" FILESIZE=\"1\"/>");
    struct Case {
        const char *what;
        QString service; // the kind of the service's address
        QString record;  // the record's address
        QString file;    // the list's FILE URL
        QString stored;  // the FILE URL the taken list keeps; empty: the list is not taken
        const char *logged;
    };
    const Case cases[] = {
        {"an https reply naming a list over http", "https", service->Url("/upd/a.upd", "http"), "x.bin", {},
         "CheckOnlineUpdate: record refused (not https, named by a reply over https): http://127.0.0.1:"},
        {"an https list naming a file over http", "https", service->Url("/upd/a.upd"), service->Url("/files/x.bin", "http"), {},
         "CheckOnlineUpdate: list refused (it came over https and names a file over http): https://127.0.0.1:"},
        {"a plain http service, its records and files relative", "http", "../upd/a.upd", "x.bin", service->Url("/upd/x.bin", "http"),
         "HTTP: a user name and password go only over https; not sent to http://127.0.0.1:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        StartLogging();
        u->fProductData[0] = QStringLiteral("HTTPRequest=") + service->Url("/update/query", c.service);
        Routes("Plendo!5!20250301!" + c.record, {QJsonObject{{"path", "/upd/a.upd"}, {"kind", "text"}, {"body", spec.arg(c.file)}}});
        Run(ttCheckOnlineUpdates, true);
        const QByteArray log = StopLogging();
        EXPECT_TRUE(log.contains(c.logged)) << log.toStdString();
        TXMLElement *root = Root("20250301");
        EXPECT_EQ(Has("Plendo520250301.upd"), !c.stored.isEmpty());
        EXPECT_EQ(root ? root->FirstElement("FILE")->GetAttribute("URL") : QString(), c.stored);
        for (const QJsonObject &e : service->Log()) {
            // Nothing named over https went out in the clear; nothing in the clear carried credentials.
            EXPECT_TRUE(c.service == QLatin1String("http") || e.value("scheme").toString() == QLatin1String("https")) << e.value("path").toString().toStdString();
            EXPECT_TRUE(e.value("scheme").toString() == QLatin1String("https") || !e.value("credentials").toBool());
        }
    }
}

// FILE addresses relative to their list are fetched from where they point, as a browser follows
// links: from the host's root, from the list's folder and from the folder above it.
TEST_F(UpdateCheck, RelativeFileAddressesAreFetchedFromWhereTheyPoint)
{
    const QStringList served{"/files/x.bin", "/upd/v2/sub/y.bin", "/upd/z.bin"};
    const QStringList listed{"/files/x.bin", "sub\\y.bin", "../z.bin"};
    QString files;
    QJsonArray routes{QJsonObject{{"path", "/upd/v2/a.upd"}, {"kind", "text"}, {"auth", TFakeService::Auth("Plendo", "5", "20250301")}}};
    for (qsizetype i = 0; i < served.size(); ++i) {
        const QByteArray data = QByteArray(100 + int(i), char('x' + i));
        const QString file = tmp.filePath("served/" + QString::number(i));
        ASSERT_TRUE(testsupport::writeFile(file, data));
        routes.append(QJsonObject{{"path", served[i]}, {"kind", "file"}, {"file", file}});
        files += QStringLiteral("<FILE URL=\"%1\" DESTINATION=\"/nonexistent/%2\" FILESIZE=\"%3\" MD5=\"%4\"/>")
                     .arg(listed[i])
                     .arg(i)
                     .arg(data.size())
                     .arg(QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex()));
    }
    QJsonObject list = routes[0].toObject();
    list["body"] = Spec("Plendo", "5", "20250301", "Relative", files);
    routes[0] = list;
    Routes(Record("Plendo", "5", "20250301", "v2/a.upd"), routes);
    Run(ttCheckOnlineUpdates, true);
    ASSERT_EQ(Dates(), QStringList{"20250301*"});
    Run(ttDownloadUpdates, true);
    for (const QString &path : served)
        EXPECT_EQ(Requests(path), 1) << path.toStdString() << "\n" << service->LogText().toStdString();
    EXPECT_TRUE(testsupport::readFile(folder + "/Plendo520250301.upd").contains("DOWNLOADED=\"Y\""));
}

// The service's address with a user part: the password reaches no log line and no debug text,
// with a scheme or without one, and goes to the service only inside TLS.
TEST_F(UpdateCheck, UserPartOfTheServiceAddress)
{
    const QString password = QStringLiteral("s3cretPW");
    struct Case {
        const char *what;
        QString address;
        int requests;
        bool credentials;
    };
    const Case cases[] = {
        {"no scheme", QStringLiteral("alice:%1@127.0.0.1:%2/update/query").arg(password).arg(service->Port("https")), 0, false},
        {"plain http", QStringLiteral("http://alice:%1@127.0.0.1:%2/update/query").arg(password).arg(service->Port("http")), 2, false},
        {"https", QStringLiteral("https://alice:%1@127.0.0.1:%2/update/query").arg(password).arg(service->Port("https")), 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        StartLogging();
        u->fProductData[0] = QStringLiteral("HTTPRequest=") + c.address;
        u->fDebug = true;
        Routes("");
        Run(ttCheckOnlineUpdates, true);
        const QByteArray log = StopLogging();
        EXPECT_FALSE(log.contains(password.toUtf8()) || log.contains("alice")) << log.toStdString();
        EXPECT_FALSE(u->fDebugString().contains(password));
        EXPECT_EQ(Requests("/update/query"), c.requests);
        for (const QJsonObject &e : service->Log())
            EXPECT_EQ(e.value("credentials").toBool(), c.credentials);
        if (c.requests == 0)
            EXPECT_TRUE(log.contains("HTTP failure: Only http and https addresses are allowed; the address names no scheme (127.0.0.1:"))
                << log.toStdString();
    }
}

} // namespace
