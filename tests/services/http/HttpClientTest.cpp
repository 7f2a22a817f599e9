// The HTTP client against the local test service: statuses, ranges, redirects, credentials,
// certificates and aborts.
#include <atomic>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include "FakeServiceTest.h"
#include "HttpClient.h"
#include "MemoryWatch.h"
#include "TestSupport.h"

namespace {

class HttpClientTest : public FakeServiceTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(FakeServiceTest::SetUpTestSuite());
        for (int i = 0; i < 5000; ++i)
            payload.append(char((i * 7) % 251));
        ASSERT_TRUE(testsupport::writeFile(service->Folder() + QStringLiteral("/payload.bin"), payload));
        const QString file = service->Folder() + QStringLiteral("/payload.bin");
        service->SetRoutes(QJsonArray{
            QJsonObject{{"path", "/text"}, {"kind", "text"}, {"body", "hello"}},
            QJsonObject{{"path", "/range"}, {"kind", "file"}, {"file", file}},
            QJsonObject{{"path", "/norange"}, {"kind", "file"}, {"file", file}, {"range", false}},
            QJsonObject{{"path", "/missing"}, {"kind", "status"}, {"status", 404}},
            QJsonObject{{"path", "/busy"}, {"kind", "status"}, {"status", 503}},
            QJsonObject{{"path", "/same"}, {"kind", "redirect"}, {"to", "/secret"}, {"host", "same"}},
            QJsonObject{{"path", "/other"}, {"kind", "redirect"}, {"to", "/secret"}, {"host", "other"}},
            QJsonObject{{"path", "/otherport"}, {"kind", "redirect"}, {"to", "/secret"}, {"host", "same"}, {"port", "other"}},
            QJsonObject{{"path", "/tohttp"}, {"kind", "redirect"}, {"to", "/secret"}, {"host", "same"}, {"scheme", "http"}},
            QJsonObject{{"path", "/secret"}, {"kind", "text"}, {"body", "inside"}, {"auth", TFakeService::Auth("Plendo", "5", "20250101")}},
            QJsonObject{{"path", "/query"}, {"kind", "text"}, {"body", "q"}},
            QJsonObject{{"path", "/stall"}, {"kind", "stall"}},
            QJsonObject{{"path", "/stats/"}, {"kind", "stats"}, {"check", "00112233445566778899AABBCCDDEEFF"}, {"reply", "OK"}},
            QJsonObject{{"path", "/flood"}, {"kind", "flood"}},
            QJsonObject{{"path", "/flood200mb"}, {"kind", "flood"}, {"size", 200 * 1000 * 1000}},
            QJsonObject{{"path", "/floodmissing"}, {"kind", "flood"}, {"status", 404}},
            QJsonObject{{"path", "/trickle"}, {"kind", "trickle"}, {"every", 0.2}},
            QJsonObject{{"path", "/tricklesized"}, {"kind", "trickle"}, {"every", 0.2}, {"size", 100000}},
            QJsonObject{{"path", "/totrickle"}, {"kind", "redirect"}, {"to", "/trickle"}, {"host", "same"}},
        });
    }

    static http::TResponse Get(const QString &path, const QString &kind = QStringLiteral("https"), std::int64_t from = -1)
    {
        http::TRequest r;
        r.url = service->Url(path, kind);
        r.rangeFrom = from;
        return http::Perform(r);
    }
    static http::TResponse GetWithCredentials(const QString &path)
    {
        const auto cred = TFakeService::Credentials("Plendo", "5", "20250101");
        http::TRequest r;
        r.url = service->Url(path);
        r.user = cred.first;
        r.password = cred.second;
        return http::Perform(r);
    }

    static QByteArray payload;
};

QByteArray HttpClientTest::payload;

TEST_F(HttpClientTest, StatusesAndRanges)
{
    struct Case {
        const char *name;
        const char *path;
        std::int64_t from;
        int status;
        QByteArray body;
        QByteArray contentRange;
    };
    const Case cases[] = {
        {"plain text", "/text", -1, 200, "hello", {}},
        {"whole file", "/range", -1, 200, payload, {}},
        {"resumed file", "/range", 3000, 206, payload.mid(3000), "bytes 3000-4999/5000"},
        {"past the end", "/range", 5000, 416, {}, "bytes */5000"},
        {"range ignored", "/norange", 3000, 200, payload, {}},
        {"not found", "/missing", -1, 404, {}, {}},
        {"busy", "/busy", -1, 503, {}, {}},
    };
    for (const Case &c : cases) {
        const http::TResponse r = Get(QString::fromLatin1(c.path), QStringLiteral("https"), c.from);
        EXPECT_TRUE(r.answered) << c.name << ": " << r.error.toStdString();
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.body, c.body) << c.name;
        EXPECT_EQ(r.Header("content-range"), c.contentRange) << c.name;
        EXPECT_EQ(service->Log().last().value("range").toString(),
                  c.from >= 0 ? QStringLiteral("bytes=%1-").arg(c.from) : QString()) << c.name;
    }
}

TEST_F(HttpClientTest, BodyGoesToTheSinkInPieces)
{
    QByteArray got;
    http::TRequest r;
    r.url = service->Url(QStringLiteral("/same"));
    r.user = TFakeService::Credentials("Plendo", "5", "20250101").first;
    r.password = TFakeService::Credentials("Plendo", "5", "20250101").second;
    r.sink = [&](const char *d, std::size_t n) {
        got.append(d, qsizetype(n));
        return true;
    };
    const http::TResponse resp = http::Perform(r);
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(got, "inside"); // the redirect's own body did not reach the sink
    EXPECT_TRUE(resp.body.isEmpty());
}

TEST_F(HttpClientTest, CredentialsStayWithTheAskedOriginOverHttps)
{
    const auto password = TFakeService::Credentials("Plendo", "5", "20250101").second;
    service->ClearLog();
    // Same host: the final address answers with them.
    http::TResponse r = GetWithCredentials(QStringLiteral("/same"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "inside");
    EXPECT_EQ(r.effectiveUrl, service->Url(QStringLiteral("/secret")));
    EXPECT_EQ(r.redirects, 1);

    // Another host name: followed, but without credentials, so refused there.
    service->ClearLog();
    r = GetWithCredentials(QStringLiteral("/other"));
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.effectiveUrl, service->Url(QStringLiteral("/secret"), QStringLiteral("https"), QStringLiteral("localhost")));
    QList<QJsonObject> log = service->Log();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].value("credentials").toBool());
    EXPECT_EQ(log[1].value("host").toString(), QStringLiteral("localhost"));
    EXPECT_FALSE(log[1].value("credentials").toBool());

    // Another port of the same host (another service, with a certificate as valid): the same.
    service->ClearLog();
    r = GetWithCredentials(QStringLiteral("/otherport"));
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.effectiveUrl, service->Url(QStringLiteral("/secret"), QStringLiteral("https2")));
    log = service->Log();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].value("credentials").toBool());
    EXPECT_EQ(log[1].value("port").toInt(), service->Port("https2"));
    EXPECT_EQ(log[1].value("host").toString(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(log[1].value("credentials").toBool());

    // From https to plain http: refused, so nothing asked for over TLS goes out in the clear.
    service->ClearLog();
    r = GetWithCredentials(QStringLiteral("/tohttp"));
    EXPECT_FALSE(r.answered);
    EXPECT_FALSE(r.sendFailed);
    EXPECT_TRUE(r.error.contains(QStringLiteral("from https to http was refused"))) << r.error.toStdString();
    log = service->Log();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].value("scheme").toString(), QStringLiteral("https"));
    // Asked for over plain http, the credentials stay home.
    http::TRequest plain;
    plain.url = service->Url(QStringLiteral("/secret"), QStringLiteral("http"));
    plain.user = QStringLiteral("Plendo");
    plain.password = password;
    EXPECT_EQ(http::Perform(plain).status, 401);
    EXPECT_FALSE(service->Log().last().value("credentials").toBool());
    EXPECT_FALSE(service->LogText().contains(password));
}

// Credentials in the address's own user part follow the same rule as the request's: sent inside
// TLS to the asked host only, never over plain http, never on to another host.
TEST_F(HttpClientTest, CredentialsInTheAddressStayInsideTls)
{
    const QString password = TFakeService::Credentials("Plendo", "5", "20250101").second;
    struct Case {
        const char *what;
        QString path, kind;
        int status;
        QList<bool> sent; // whether each request the service saw carried credentials
        bool withheld;
    };
    const Case cases[] = {
        {"https", "/secret", "https", 200, {true}, false},
        {"plain http", "/secret", "http", 401, {false}, true},
        {"https on to another host", "/other", "https", 401, {true, false}, false},
        {"https on to another port of the host", "/otherport", "https", 401, {true, false}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        service->ClearLog();
        const QString url = service->Url(c.path, c.kind);
        http::TRequest r;
        // A "%" escape in the user part stands for its character, as in a browser.
        r.url = QString(url).replace(QStringLiteral("://"), QStringLiteral("://Plen%64o:%1@").arg(password));
        const http::TResponse resp = http::Perform(r);
        EXPECT_EQ(resp.status, c.status) << resp.error.toStdString();
        EXPECT_EQ(resp.credentialsWithheld, c.withheld);
        QList<bool> sent;
        for (const QJsonObject &e : service->Log())
            sent.append(e.value("credentials").toBool());
        EXPECT_EQ(sent, c.sent);
        EXPECT_FALSE(resp.effectiveUrl.contains(password)) << resp.effectiveUrl.toStdString();
    }
    // An address without a scheme is not sent anywhere, and its refusal names no part of it.
    http::TRequest r;
    r.url = QStringLiteral("alice:s3cretPW@127.0.0.1:%1/secret").arg(service->Port("http"));
    service->ClearLog();
    const http::TResponse resp = http::Perform(r);
    EXPECT_FALSE(resp.answered);
    EXPECT_TRUE(service->Log().isEmpty());
    EXPECT_FALSE(resp.error.contains(QStringLiteral("alice")) || resp.error.contains(QStringLiteral("s3cret"))) << resp.error.toStdString();
}

TEST(HttpAddresses, ResolvedAsABrowserResolvesThem)
{
    const QString base = QStringLiteral("https://h:8443/upd/v2/a.upd?x=1#top");
    const QList<QPair<QString, QString>> cases = {
        {"x.bin", "https://h:8443/upd/v2/x.bin"},
        {"/files/x.bin", "https://h:8443/files/x.bin"},
        {"../files/x.bin", "https://h:8443/upd/files/x.bin"},
        {"../../../../x.bin", "https://h:8443/x.bin"},
        {"./sub/./x.bin?v=2#f", "https://h:8443/upd/v2/sub/x.bin?v=2#f"},
        {"sub/..", "https://h:8443/upd/v2/"},
        {"sub\\x.bin?a=\\b", "https://h:8443/upd/v2/sub/x.bin?a=\\b"},
        {"//other/x.bin", "https://other/x.bin"},
        {"?y=2", "https://h:8443/upd/v2/a.upd?y=2"},
        {"#part", "https://h:8443/upd/v2/a.upd?x=1#part"},
        {"", "https://h:8443/upd/v2/a.upd?x=1"},
        {"my file.bin", "https://h:8443/upd/v2/my file.bin"},
        {"x.bin?t=a:b", "https://h:8443/upd/v2/x.bin?t=a:b"},
        {"http://h/x.bin", "http://h/x.bin"},
        {"HTTPS://h/x.bin", "HTTPS://h/x.bin"},
        {"ftp://h/x.bin", "ftp://h/x.bin"},
        {"c:x.bin", "c:x.bin"},
    };
    for (const auto &[ref, expected] : cases)
        EXPECT_EQ(http::ResolveUrl(base, ref), expected) << ref.toStdString();
    EXPECT_EQ(http::ResolveUrl(QStringLiteral("http://h"), QStringLiteral("x.bin")), QStringLiteral("http://h/x.bin"));
    EXPECT_EQ(http::ResolveUrl(QStringLiteral("http://h/a/b"), QStringLiteral("x?q")), QStringLiteral("http://h/a/x?q"));
    // Nothing to resolve against.
    EXPECT_EQ(http::ResolveUrl(QString(), QStringLiteral("/x.bin")), QStringLiteral("/x.bin"));
    EXPECT_EQ(http::ResolveUrl(QStringLiteral("file:///etc/"), QStringLiteral("passwd")), QStringLiteral("passwd"));

    EXPECT_EQ(http::SchemeOf(QStringLiteral("HTTPS://h/")), QStringLiteral("https"));
    EXPECT_EQ(http::SchemeOf(QStringLiteral("alice:pw@h/q")), QString());
    EXPECT_EQ(http::SchemeOf(QStringLiteral("/x")), QString());
}

// An origin is the scheme, the host and the port, the scheme's own port standing for none.
TEST(HttpAddresses, Origins)
{
    const QList<QPair<QString, QString>> cases = {
        {"https://h/x", "https://h:443"},
        {"https://H:443/y?q", "https://h:443"},
        {"https://h:8443/x", "https://h:8443"},
        {"http://h/x", "http://h:80"},
        {"https://user:pw@h:9/x", "https://h:9"},
        {"https://[::1]:8443/x", "https://::1:8443"},
        {"ftp://h/x", ""},
        {"h:8443/x", ""},
    };
    for (const auto &[url, origin] : cases)
        EXPECT_EQ(http::OriginOf(url), origin) << url.toStdString();
}

// A download's time limit follows its listed size at the slowest rate worth waiting for, up to a
// bound that no claimed size lifts.
TEST(HttpAddresses, DownloadTimeLimits)
{
    const std::int64_t reply = http::ReplyTimeLimitMs();
    EXPECT_EQ(http::DownloadTimeLimitMs(0), reply);
    EXPECT_EQ(http::DownloadTimeLimitMs(10 * http::kSlowestDownloadRate), reply + 10000);
    for (const std::int64_t claimed : {std::int64_t(4) << 30, std::int64_t(1) << 50, std::numeric_limits<std::int64_t>::max()})
        EXPECT_EQ(http::DownloadTimeLimitMs(claimed), http::kLongestDownloadMs) << claimed;
    EXPECT_LE(http::kLongestDownloadMs, 60LL * 60 * 1000);
}

// Every user part of an address leaves a logged text, with or without a scheme; an e-mail address
// and the rest of the text stay.
TEST(HttpAddresses, PasswordsLeaveLoggedTexts)
{
    const QList<QPair<QString, QString>> cases = {
        {"https://alice:s3cretPW@h:8443/q", "https://h:8443/q"},
        {"http://alice:pw@h/q?x=a@b", "http://h/q?x=a@b"},
        {"alice:s3cretPW@127.0.0.1:8443/q", "127.0.0.1:8443/q"},
        {"alice:s3cretPW@127.0.0.1", "127.0.0.1"},
        {"alice@127.0.0.1:8443/q", "127.0.0.1:8443/q"},
        {"alice:s3 cret\tPW@host/q", "host/q"},
        {"<VALUES HTTPRequest=\"alice:s3cretPW@h:1/q\" Mail=\"bob@clinic.org\"/>", "<VALUES HTTPRequest=\"h:1/q\" Mail=\"bob@clinic.org\"/>"},
        {"first line\nalice:pw@h/q", "first line\nh/q"},
        {"bob@clinic.org", "bob@clinic.org"},
        {"https://h/files/a@b.bin", "https://h/files/a@b.bin"},
        {"@@@:@", "@@@:@"},
        // A password with "/", "?" or "#" typed as it is: the user part still goes.
        {"https://alice:s3cret/PW@host/q", "https://host/q"},
        {"https://alice:s3cret?PW@host:8443/q", "https://host:8443/q"},
        {"https://alice:s3#cr/et@host", "https://host"},
        {"Reg: HTTPRequest=https://alice:s3cret/PW@127.0.0.1:1/q x", "Reg: HTTPRequest=https://127.0.0.1:1/q x"},
        {"https://alice:s3/c@t@host/q?mail=bob@clinic.org", "https://host/q?mail=bob@clinic.org"},
        {"https://alice:s3cret/PW", "https://alice:"},
        // Hosts and ports stay as they are.
        {"https://[::1]:8443/q", "https://[::1]:8443/q"},
        {"https://h:8443/a@b", "https://h:8443/a@b"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(http::HidePasswords(text), expected) << text.toStdString();
    EXPECT_EQ(http::LogAddress(QStringLiteral("alice:pw@h:1/q\r\n")), QStringLiteral("h:1/q  "));
}

TEST_F(HttpClientTest, CertificatesAreVerified)
{
    // A listener whose authority nobody trusts.
    http::TResponse r = Get(QStringLiteral("/text"), QStringLiteral("untrusted"));
    EXPECT_FALSE(r.answered);
    EXPECT_TRUE(r.tlsFailure) << r.error.toStdString();
    // The test authority counts only through the variable.
    env.Unset("PLENDO_TEST_CA_FILE");
    r = Get(QStringLiteral("/text"));
    EXPECT_FALSE(r.answered);
    EXPECT_TRUE(r.tlsFailure) << r.error.toStdString();
}

TEST_F(HttpClientTest, OnlyHttpAndHttps)
{
    for (const char *url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
        http::TRequest r;
        r.url = QString::fromLatin1(url);
        const http::TResponse resp = http::Perform(r);
        EXPECT_FALSE(resp.answered) << url;
        EXPECT_FALSE(resp.error.isEmpty()) << url;
    }
}

TEST_F(HttpClientTest, QueryKeepsWhatLibcurlTakesAndEncodesTheRest)
{
    EXPECT_EQ(http::EncodeUrl(QStringLiteral("https://h/q?a=\"x y\"&b=1%2F")), QByteArray("https://h/q?a=%22x%20y%22&b=1%2F"));
    const http::TResponse r = Get(QStringLiteral("/query?vr=5.1.0&pn=\"Plendo Demo\"&fn=U"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(service->Log().last().value("query").toString(), QStringLiteral("vr=5.1.0&pn=%22Plendo%20Demo%22&fn=U"));
}

TEST_F(HttpClientTest, PostCarriesTheBodyAsItIs)
{
    const QByteArray xml = "<STATS MARKER=\"Val-\" BASE=\"100\"/>";
    http::TRequest r;
    r.url = service->Url(QStringLiteral("/stats/?id=7"));
    r.method = "POST";
    r.body = xml + QCryptographicHash::hash(xml + "00112233445566778899AABBCCDDEEFF", QCryptographicHash::Md5).toHex().toUpper();
    const http::TResponse resp = http::Perform(r);
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(resp.body, "OK");
    EXPECT_EQ(service->Log().last().value("digest").toString(), QStringLiteral("good"));
}

// A server that never stops sending ends the call at the cap, whether the body is kept or dropped,
// and the process grows by less than the cap and 64 MB meanwhile.
TEST_F(HttpClientTest, RepliesPastTheirCapEnd)
{
    const qint64 limitKb = (http::kReplyCap + 64LL * 1024 * 1024) / 1024;
    struct Case {
        const char *name;
        const char *path;
        bool sink;
        const char *error;
    };
    const Case cases[] = {
        {"endless body", "/flood", false, "The reply passed 8388608 bytes"},
        {"200 MB body", "/flood200mb", false, "The reply passed 8388608 bytes"},
        {"endless error page, dropped by a sink", "/floodmissing", true, "The reply passed 8388608 bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qint64 sunk = 0;
        http::TRequest r;
        r.url = service->Url(QString::fromLatin1(c.path));
        r.sinkOnlySuccess = true;
        if (c.sink)
            r.sink = [&](const char *, std::size_t n) {
                sunk += qint64(n);
                return true;
            };
        TMemoryWatch watch(limitKb);
        // Past the limit the call is ended from here (and the case fails below).
        r.abort = [&] { return watch.Over(); };
        const http::TResponse resp = http::Perform(r);
        EXPECT_LT(watch.GrowthKb(), limitKb);
        EXPECT_FALSE(resp.answered);
        EXPECT_TRUE(resp.tooLarge);
        EXPECT_FALSE(resp.sendFailed);
        EXPECT_TRUE(resp.error.startsWith(QLatin1String(c.error))) << resp.error.toStdString();
        EXPECT_TRUE(resp.body.isEmpty());
        EXPECT_EQ(sunk, 0);
    }
}

// A connection that never completes (the TLS handshake gets no answer) sent nothing: worth another
// attempt. A request that went out and got no answer in time is not.
TEST_F(HttpClientTest, TimeOutIsASendFailureOnlyWhenNothingWasSent)
{
    struct Case {
        const char *scheme;
        bool sendFailed;
    };
    for (const Case &c : {Case{"https", true}, Case{"http", false}}) {
        SCOPED_TRACE(c.scheme);
        http::TRequest r;
        r.url = QStringLiteral("%1://127.0.0.1:%2/x").arg(QLatin1String(c.scheme)).arg(service->Port("silent"));
        r.connectTimeout = 1;
        r.lowSpeedTime = 1;
        const http::TResponse resp = http::Perform(r);
        EXPECT_FALSE(resp.answered);
        EXPECT_FALSE(resp.error.isEmpty());
        EXPECT_EQ(resp.sendFailed, c.sendFailed) << resp.error.toStdString();
    }
}

// A server that keeps sending a byte now and then passes no low-speed limit: the call's own time
// limit ends it, over its redirects too, as neither an abort nor a failure worth another attempt.
TEST_F(HttpClientTest, TrickledRepliesEndAtTheTimeLimit)
{
    // Long enough for a TLS handshake on a loaded machine: the first bytes come within it.
    env.Set("PLENDO_TEST_HTTP_TIME_LIMIT", "2");
    for (const char *path : {"/trickle", "/tricklesized", "/totrickle"}) {
        SCOPED_TRACE(path);
        std::int64_t sunk = 0;
        http::TRequest r;
        r.url = service->Url(QLatin1String(path));
        const http::TResponse kept = http::Perform(r);
        r.sink = [&](const char *, std::size_t n) {
            sunk += std::int64_t(n);
            return true;
        };
        const http::TResponse sinking = http::Perform(r);
        for (const http::TResponse &resp : {kept, sinking}) {
            EXPECT_TRUE(resp.timedOut);
            EXPECT_FALSE(resp.answered);
            EXPECT_FALSE(resp.aborted);
            EXPECT_FALSE(resp.sendFailed);
            EXPECT_EQ(resp.error, QStringLiteral("No complete reply within 2 s; the transfer was ended"));
        }
        EXPECT_GT(sunk, 0) << "the bytes that came reached the sink";
    }
}

TEST_F(HttpClientTest, AbortEndsAStalledTransfer)
{
    service->ClearLog();
    std::atomic<bool> stop{false};
    http::TResponse resp;
    std::thread worker([&] {
        http::TRequest r;
        r.url = service->Url(QStringLiteral("/stall"));
        r.abort = [&] { return stop.load(); };
        resp = http::Perform(r);
    });
    // Once the service is silent, ask the transfer to end.
    while (!service->LogText().contains(QStringLiteral("\"event\": \"stall\"")))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    worker.join();
    EXPECT_TRUE(resp.aborted);
    EXPECT_FALSE(resp.answered);
}

// A thread's requests to one host share one kept connection; another host, other TLS settings or
// a transfer cut short get a connection of their own, and credentials go with their request only.
TEST_F(HttpClientTest, ConnectionsToOneHostAreReused)
{
    const auto cred = TFakeService::Credentials("Plendo", "5", "20250101");
    QList<http::TResponse> got;
    // A thread of its own: no connection of an earlier test is kept in it.
    std::thread worker([&] {
        auto get = [&](const QString &url, bool credentials = false, std::int64_t from = -1) {
            http::TRequest r;
            r.url = url;
            r.rangeFrom = from;
            if (credentials) {
                r.user = cred.first;
                r.password = cred.second;
            }
            if (from >= 0)
                r.sink = [](const char *, std::size_t) { return true; };
            got.append(http::Perform(r));
        };
        for (int i = 0; i < 5; ++i)
            get(service->Url(QStringLiteral("/text")));
        get(service->Url(QStringLiteral("/secret")), true);
        get(service->Url(QStringLiteral("/secret"))); // the same connection, no credentials
        get(service->Url(QStringLiteral("/text"), QStringLiteral("https"), QStringLiteral("localhost")));
        get(service->Url(QStringLiteral("/text")));
        // The whole file to a range request: the call ends mid-body, the connection with it.
        get(service->Url(QStringLiteral("/norange")), false, 3000);
        get(service->Url(QStringLiteral("/range")));
        // Without the test authority, a kept verified connection does not stand in for a check.
        env.Unset("PLENDO_TEST_CA_FILE");
        get(service->Url(QStringLiteral("/text")));
    });
    worker.join();

    ASSERT_EQ(got.size(), 12);
    for (int i : {0, 1, 2, 3, 4, 8})
        EXPECT_EQ(got[i].body, "hello") << i << ": " << got[i].error.toStdString();
    EXPECT_EQ(got[5].status, 200);
    EXPECT_EQ(got[6].status, 401);
    EXPECT_EQ(got[7].body, "hello");
    EXPECT_TRUE(got[9].rangeIgnored);
    EXPECT_EQ(got[10].body, payload);
    EXPECT_FALSE(got[11].answered);
    EXPECT_TRUE(got[11].tlsFailure) << got[11].error.toStdString();

    const QList<QJsonObject> log = service->Log();
    ASSERT_EQ(log.size(), 11); // the last request never got past the handshake
    QList<int> connection;
    for (const QJsonObject &e : log)
        connection.append(e.value("connection").toInt());
    for (int i : {1, 2, 3, 4, 5, 6, 8, 9})
        EXPECT_EQ(connection[i], connection[0]) << "request " << i << " came over a new connection";
    EXPECT_NE(connection[7], connection[0]); // localhost: another host
    EXPECT_NE(connection[10], connection[0]); // after the cut transfer
    EXPECT_TRUE(log[5].value("credentials").toBool());
    EXPECT_FALSE(log[6].value("credentials").toBool());
    EXPECT_EQ(log[7].value("host").toString(), QStringLiteral("localhost"));
}

} // namespace

namespace {

bool CurlMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcurl");
}

} // namespace

// libcurl (and what it brings) is not loaded with the program: the first transfer loads it.
// A suite of its own, so that no other test of this process has made a transfer before.
TEST(HttpClientLoad, LibcurlComesWithTheFirstTransfer)
{
    EXPECT_FALSE(CurlMapped());
    http::TRequest r;
    r.url = QStringLiteral("ftp://127.0.0.1/x");
    const http::TResponse resp = http::Perform(r);
    EXPECT_EQ(resp.error, QStringLiteral("Only http and https addresses are allowed: ftp"));
    EXPECT_TRUE(CurlMapped());
}
