#include "HttpClient.h"

#include <algorithm>
#include <chrono>
#include <type_traits>

#include <optional>

#include <curl/curl.h>
#include <dlfcn.h>

#include <QDir>
#include <QUrl>

namespace http {

namespace {

// libcurl and the two dozen libraries it brings (TLS, Kerberos, LDAP, SSH, ...) load with the
// first transfer, not with the program: a start that downloads nothing does not wait for them.
struct TCurl {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_version_info) version_info = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_reset) easy_reset = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    // Why libcurl is not there; empty once it is loaded and started.
    QString error;
};

TCurl LoadCurl()
{
    TCurl c;
    // The library by its versioned name, as the build found it (PLENDO_CURL_LIBRARY).
    void *h = dlopen(PLENDO_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char *why = dlerror();
        c.error = QStringLiteral("libcurl could not be loaded: ") + QString::fromLocal8Bit(why ? why : PLENDO_CURL_LIBRARY);
        return c;
    }
    bool all = true;
    auto bind = [&](auto &slot, const char *name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(h, name));
        if (!slot && all) {
            all = false;
            c.error = QStringLiteral("libcurl has no function ") + QLatin1String(name);
        }
    };
    bind(c.global_init, "curl_global_init");
    bind(c.version_info, "curl_version_info");
    bind(c.easy_init, "curl_easy_init");
    bind(c.easy_setopt, "curl_easy_setopt");
    bind(c.easy_perform, "curl_easy_perform");
    bind(c.easy_getinfo, "curl_easy_getinfo");
    bind(c.easy_strerror, "curl_easy_strerror");
    bind(c.easy_cleanup, "curl_easy_cleanup");
    bind(c.easy_reset, "curl_easy_reset");
    bind(c.slist_append, "curl_slist_append");
    bind(c.slist_free_all, "curl_slist_free_all");
    if (all && c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        c.error = QStringLiteral("libcurl could not be started");
    // The library stays for the life of the process, as a linked one would.
    return c;
}

// Loaded and started once, by the first caller (any thread).
const TCurl &Curl()
{
    static const TCurl curl = LoadCurl();
    return curl;
}

// A thread's transfers share one handle, kept between calls: libcurl keeps the handle's open
// connections (and TLS sessions), so a further request to the same host goes over the connection
// already open instead of a new TCP and TLS handshake. libcurl takes a kept connection only for
// the same scheme, host and port and the same TLS settings (verification on, the same
// authorities); Basic credentials are a header of their own request, never a property of the
// connection. Every option is cleared after each call (curl_easy_reset keeps the connections
// only), so nothing of one request (credentials, headers, range, callbacks) reaches the next.
// The connections close with their thread.
class TThreadHandle {
public:
    ~TThreadHandle()
    {
        if (fCurl)
            Curl().easy_cleanup(fCurl);
    }
    // The thread's handle; a call made from inside a running one (a sink that asks again) gets a
    // handle of its own. Null when libcurl cannot make one.
    CURL *Take()
    {
        if (fBusy)
            return Curl().easy_init();
        if (!fCurl)
            fCurl = Curl().easy_init();
        fBusy = fCurl != nullptr;
        return fCurl;
    }
    void Give(CURL *curl)
    {
        if (curl != fCurl) {
            Curl().easy_cleanup(curl);
            return;
        }
        Curl().easy_reset(curl);
        fBusy = false;
    }

private:
    CURL *fCurl = nullptr;
    bool fBusy = false;
};

thread_local TThreadHandle threadHandle;

struct TTransfer {
    const TRequest *request = nullptr;
    bool sinkFailed = false;
    bool rangeIgnored = false;
    // The body passed its cap.
    bool tooLarge = false;
    // Body bytes of the current hop that were dropped.
    std::int64_t dropped = 0;
    // The end of the call's time (all hops); unset: no limit.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool timedOut = false;
    QByteArray statusLine;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

size_t OnHeader(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<TTransfer *>(user);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new answer (an interim 100 or a further one) starts over.
        t->statusLine = line;
        t->headers.clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        t->headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    return size * count;
}

// A body that is not kept still counts: an endless one must end.
size_t Drop(TTransfer *t, size_t n)
{
    t->dropped += std::int64_t(n);
    if (t->dropped > t->request->maxBody) {
        t->tooLarge = true;
        return 0;
    }
    return n;
}

size_t OnBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<TTransfer *>(user);
    const size_t n = size * count;
    // A redirect's own body is dropped; its status and Location arrived before it.
    const QList<QByteArray> parts = t->statusLine.split(' ');
    const int status = parts.size() > 1 ? parts[1].toInt() : 0;
    bool hasLocation = false;
    for (const auto &h : t->headers)
        hasLocation = hasLocation || h.first == "location";
    if (t->request->followRedirects && status >= 300 && status < 400 && hasLocation)
        return Drop(t, n);
    // A server that ignores "Range" sends the whole body with 200: nothing of it may reach a sink
    // that appends to the part the caller has (TResponse::rangeIgnored).
    if (t->request->sink && t->request->rangeFrom >= 0 && status == 200) {
        t->rangeIgnored = true;
        return 0;
    }
    if (t->request->sink) {
        if (t->request->sinkOnlySuccess && (status < 200 || status > 299))
            return Drop(t, n);
        if (!t->request->sink(data, n)) {
            t->sinkFailed = true;
            return 0;
        }
        return n;
    }
    if (t->body.size() + std::int64_t(n) > t->request->maxBody) {
        t->tooLarge = true;
        return 0;
    }
    if (t->body.isEmpty()) {
        // Room for the announced length at once (within the cap), rather than a chain of ever
        // larger copies.
        for (const auto &h : t->headers)
            if (h.first == "content-length")
                t->body.reserve(qsizetype(std::clamp<std::int64_t>(h.second.toLongLong(), 0, t->request->maxBody)));
    }
    t->body.append(data, qsizetype(n));
    return n;
}

bool PastDeadline(const TTransfer &t, std::chrono::milliseconds slack = std::chrono::milliseconds(0))
{
    return t.deadline && std::chrono::steady_clock::now() + slack >= *t.deadline;
}

int OnProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *t = static_cast<TTransfer *>(user);
    if (PastDeadline(*t)) {
        t->timedOut = true;
        return 1;
    }
    return t->request->abort && t->request->abort() ? 1 : 0;
}

bool IsTlsError(CURLcode code)
{
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return true;
    default:
        return false;
    }
}

// The request did not get through: worth another attempt, unlike a refusal or a bad answer.
bool IsSendFailure(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return true;
    default:
        return false;
    }
}

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsHttp(const QString &url)
{
    const QString s = SchemeOf(url);
    return s == QLatin1String("http") || s == QLatin1String("https");
}

// The length of a scheme and its ":" at the start of a text ("ab+1.x-y:"), 0 when there is none.
qsizetype SchemeLength(QStringView text)
{
    if (text.isEmpty() || !isAsciiLetter(text[0].unicode()))
        return 0;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u':')
            return i + 1;
        if (!isAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.')
            return 0;
    }
    return 0;
}

// Where the authority of "scheme://authority..." ends (the path, query or fragment starts, or the
// line); from is the authority's first character.
qsizetype AuthorityEnd(QStringView text, qsizetype from)
{
    qsizetype end = from;
    while (end < text.size() && !QStringView(u"/?#\r\n").contains(text[end]))
        ++end;
    return end;
}

bool IsPortNumber(QStringView text)
{
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// An authority without a user part that can be a host with an optional port ("h", "h:8443",
// "[::1]:8443"): no ":" past the host other than the one before a port of digits.
bool HostAndPort(QStringView authority)
{
    QStringView port;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0 || close + 1 == authority.size() || authority[close + 1] != u':')
            return true;
        port = authority.mid(close + 2);
    } else {
        const qsizetype colon = authority.indexOf(u':');
        if (colon < 0)
            return true;
        port = authority.mid(colon + 1);
    }
    return IsPortNumber(port);
}

qsizetype LineEnd(QStringView text, qsizetype from)
{
    qsizetype end = from;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
        ++end;
    return end;
}

// The "@" that ends a user part running past the authority's end (from): the first one on the
// line, before the next address, that a host follows (up to its port, path, query, fragment, a
// blank, a quote or the end); -1 when there is none.
qsizetype UserPartEnd(QStringView text, qsizetype from)
{
    const qsizetype lineEnd = LineEnd(text, from);
    qsizetype stop = text.mid(from, lineEnd - from).indexOf(QLatin1String("://"));
    stop = stop < 0 ? lineEnd : from + stop;
    for (qsizetype at = text.mid(from, stop - from).indexOf(u'@'); at >= 0;) {
        at += from;
        qsizetype h = at + 1;
        while (h < stop && (text[h].isLetterOrNumber() || text[h] == u'.' || text[h] == u'-' || text[h] == u'_' || text[h] == u'[' || text[h] == u']'))
            ++h;
        if (h > at + 1 && (h == stop || QStringView(u"/:?#\r\n \t\"'<>").contains(text[h])))
            return at;
        const qsizetype next = text.mid(at + 1, stop - at - 1).indexOf(u'@');
        if (next < 0)
            break;
        from = at + 1;
        at = next;
    }
    return -1;
}

struct TUserPart {
    // The address without its user part.
    QString url;
    QString user;
    QString password;
};

// Takes the user part ("user:pw@") out of an http or https address; its percent-escapes are
// decoded, as libcurl would have.
TUserPart TakeUserPart(const QString &url)
{
    TUserPart part{url, {}, {}};
    if (!IsHttp(url))
        return part;
    const qsizetype from = url.indexOf(QLatin1String("://")) + 3;
    const qsizetype end = AuthorityEnd(url, from);
    const qsizetype at = QStringView(url).mid(from, end - from).lastIndexOf(u'@');
    if (at < 0)
        return part;
    const QString info = url.mid(from, at);
    const qsizetype colon = info.indexOf(u':');
    const auto decode = [](const QString &t) { return QString::fromUtf8(QByteArray::fromPercentEncoding(t.toUtf8())); };
    part.user = decode(colon < 0 ? info : info.left(colon));
    part.password = colon < 0 ? QString() : decode(info.mid(colon + 1));
    part.url.remove(from, at + 1);
    return part;
}

// The default folder of system authorities, kept when a test authority file is added.
const char *DefaultCaPath(const TCurl &c)
{
    const curl_version_info_data *info = c.version_info(CURLVERSION_NOW);
    if (info && info->capath)
        return info->capath;
    return QDir(QStringLiteral("/etc/ssl/certs")).exists() ? "/etc/ssl/certs" : nullptr;
}

} // namespace

QByteArray TResponse::Header(const QByteArray &lowerName) const
{
    for (const auto &h : headers)
        if (h.first == lowerName)
            return h.second;
    return {};
}

QByteArray EncodeUrl(const QString &url)
{
    static const QByteArray refused = " \"<>\\^`{|}";
    const QByteArray utf8 = url.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || refused.contains(c)) {
            out += '%';
            out += QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        } else {
            out += c;
        }
    }
    return out;
}

QString SchemeOf(const QString &url)
{
    const qsizetype length = SchemeLength(url);
    return length > 0 && QStringView(url).mid(length).startsWith(QLatin1String("//")) ? url.left(length - 1).toLower() : QString();
}

namespace {

// The path with its "." and ".." segments worked out (a path that starts with "/").
QString RemoveDotSegments(QStringView path)
{
    QStringList out;
    const QList<QStringView> segments = path.mid(1).split(u'/');
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QStringView s = segments[i];
        const bool last = i + 1 == segments.size();
        if (s == u"..") {
            if (!out.isEmpty())
                out.removeLast();
        } else if (s != u".") {
            out.append(s.toString());
            continue;
        }
        // A path that ends in "." or ".." names a folder.
        if (last)
            out.append(QString());
    }
    return u'/' + out.join(u'/');
}

} // namespace

QString ResolveUrl(const QString &base, const QString &reference)
{
    if (SchemeLength(reference) > 0 || !IsHttp(base))
        return reference;
    // Backslashes stand for slashes up to the query, as a browser takes them in an http address.
    QString ref = reference;
    for (qsizetype i = 0; i < ref.size() && ref[i] != u'?' && ref[i] != u'#'; ++i)
        if (ref[i] == u'\\')
            ref[i] = u'/';

    // base = scheme "://" authority path ["?" query] ["#" fragment]
    const qsizetype authority = base.indexOf(QLatin1String("://")) + 3;
    const qsizetype pathStart = AuthorityEnd(base, authority);
    qsizetype pathEnd = pathStart;
    while (pathEnd < base.size() && base[pathEnd] != u'?' && base[pathEnd] != u'#')
        ++pathEnd;
    qsizetype queryEnd = base.indexOf(u'#', pathEnd);
    if (queryEnd < 0)
        queryEnd = base.size();
    const QString scheme = base.left(authority - 3);
    const QString origin = base.left(pathStart);
    const QString basePath = pathStart == pathEnd ? QStringLiteral("/") : base.mid(pathStart, pathEnd - pathStart);

    if (ref.startsWith(QLatin1String("//")))
        return scheme + u':' + ref;
    if (ref.isEmpty())
        return base.left(queryEnd);
    if (ref.startsWith(u'#'))
        return base.left(queryEnd) + ref;
    if (ref.startsWith(u'?'))
        return base.left(pathEnd) + ref;
    // The reference's path, and what follows it.
    qsizetype refPathEnd = 0;
    while (refPathEnd < ref.size() && ref[refPathEnd] != u'?' && ref[refPathEnd] != u'#')
        ++refPathEnd;
    const QString refPath = ref.left(refPathEnd);
    const QString merged = refPath.startsWith(u'/') ? refPath : basePath.left(basePath.lastIndexOf(u'/') + 1) + refPath;
    return origin + RemoveDotSegments(merged) + ref.mid(refPathEnd);
}

QString OriginOf(const QString &url)
{
    if (!IsHttp(url))
        return {};
    const QUrl parsed = QUrl::fromEncoded(EncodeUrl(url));
    const QString scheme = SchemeOf(url);
    const QString host = parsed.host().toLower();
    if (!parsed.isValid() || host.isEmpty())
        return {};
    const int port = parsed.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + host + u':' + QString::number(port);
}

namespace {

QString Printable(QString text)
{
    for (QChar &c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            c = u' ';
    return text;
}

} // namespace

QString HidePasswords(const QString &text)
{
    QString shown = text;
    for (qsizetype scheme = shown.indexOf(QLatin1String("://")); scheme >= 0; scheme = shown.indexOf(QLatin1String("://"), scheme + 3)) {
        // The authority ends where the path, query or fragment starts, or with the line. Not at a
        // blank or a quote: a password may hold them (they are sent encoded), and hiding a little
        // of the text after an address is better than showing a password.
        const qsizetype from = scheme + 3;
        const qsizetype end = AuthorityEnd(shown, from);
        // Only this address's authority is searched: a long text of many addresses stays linear.
        if (const qsizetype at = QStringView(shown).mid(from, end - from).lastIndexOf(u'@'); at >= 0) {
            shown.remove(from, at + 1);
            continue;
        }
        // A password typed with a "/", "?" or "#" in it ends the authority early, where its
        // "user:pass" cannot be a host and port ("https://alice:s3cret/PW@host/"): the user part
        // then runs to the "@" before the host.
        if (!HostAndPort(QStringView(shown).mid(from, end - from))) {
            if (const qsizetype at = UserPartEnd(shown, end); at >= 0) {
                shown.remove(from, at + 1 - from);
            } else {
                // No host follows: what may be a password goes, to the line's end.
                const qsizetype password = shown.indexOf(u':', from) + 1;
                shown.remove(password, LineEnd(shown, password) - password);
            }
        }
    }
    // Addresses without a scheme ("alice:pw@host:8443/q"). A user part runs back from its "@" to
    // the nearest stop; blanks do not stop it, for the same reason as above. One pass: each
    // character is looked at a bounded number of times, whatever the text.
    const auto isStop = [](QChar c) { return QStringView(u"\r\n\"'<>=/?#@").contains(c); };
    const auto isHostChar = [](QChar c) {
        return isAsciiLetter(c.unicode()) || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'_' || c == u'[' || c == u']'
               || c.unicode() > 0x7F;
    };
    QString out;
    out.reserve(shown.size());
    qsizetype partStart = 0; // in out: where the current user part would begin
    bool partHasColon = false;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QChar c = shown[i];
        if (c == u'@' && out.size() > partStart) {
            // The host after it, and what follows the host.
            qsizetype h = i + 1;
            while (h < shown.size() && isHostChar(shown[h]))
                ++h;
            const bool host = h > i + 1;
            const bool portOrPath = h < shown.size() && (shown[h] == u'/' || (shown[h] == u':' && h + 1 < shown.size() && shown[h + 1].isDigit()));
            if (host && (partHasColon || portOrPath)) {
                out.truncate(partStart);
                partHasColon = false;
                continue; // the "@" goes with the user part; the host is kept
            }
        }
        out += c;
        if (isStop(c)) {
            partStart = out.size();
            partHasColon = false;
        } else if (c == u':') {
            partHasColon = true;
        }
    }
    return out;
}

QString LogAddress(const QString &url)
{
    return Printable(HidePasswords(url));
}

QString LogText(const QString &text, int maxChars)
{
    // Hidden before the cut, so that a cut inside an address cannot leave its password behind.
    const QString hidden = HidePasswords(text);
    return Printable(hidden.size() > maxChars ? hidden.left(maxChars) + QStringLiteral("...") : hidden);
}

QString LogReply(const QByteArray &reply, int maxChars)
{
    qsizetype end = reply.size();
    for (const char stop : {'\n', '\r'})
        if (const qsizetype at = reply.indexOf(stop); at >= 0)
            end = std::min(end, at);
    // A UTF-8 character takes up to 4 bytes: enough bytes for maxChars characters, not more.
    const QString first = QString::fromUtf8(reply.left(std::min<qsizetype>(end, qsizetype(maxChars) * 4 + 4)));
    return LogText(first, maxChars) + QStringLiteral(" (%1 bytes)").arg(reply.size());
}

std::int64_t ReplyTimeLimitMs()
{
    bool ok = false;
    const double seconds = qEnvironmentVariable("PLENDO_TEST_HTTP_TIME_LIMIT").toDouble(&ok);
    return ok && seconds > 0 ? std::max<std::int64_t>(1, std::int64_t(seconds * 1000)) : kReplyTimeLimitMs;
}

std::int64_t DownloadTimeLimitMs(std::int64_t listedBytes)
{
    // A listed size past what any disk holds does not lift the limit into an overflow.
    const std::int64_t bytes = std::clamp<std::int64_t>(listedBytes, 0, std::int64_t(1) << 50);
    const std::int64_t reply = ReplyTimeLimitMs();
    return std::min(reply + bytes * 1000 / kSlowestDownloadRate, std::max(reply, kLongestDownloadMs));
}

TResponse Perform(const TRequest &request)
{
    const TCurl &c = Curl();
    TResponse response;
    if (!c.error.isEmpty()) {
        response.error = c.error;
        return response;
    }
    // The asked address's user part gives the credentials when the request brings none; no
    // address reaches libcurl with one, so they go only where the rule below sends them.
    const TUserPart asked = TakeUserPart(request.url);
    QString url = asked.url;
    const QString credentialUser = request.user.isEmpty() ? asked.user : request.user;
    const QString credentialPassword = request.user.isEmpty() ? asked.password : request.password;
    const QString askedOrigin = OriginOf(url);
    TTransfer transfer;
    transfer.request = &request;
    const std::int64_t timeLimitMs = request.timeLimitMs < 0 ? ReplyTimeLimitMs() : request.timeLimitMs;
    if (timeLimitMs > 0)
        transfer.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
    const QByteArray testCa = qgetenv("PLENDO_TEST_CA_FILE");

    for (;;) {
        if (!IsHttp(url)) {
            // Not the text before a ":" of an address without a scheme: that may be a user name.
            const QString scheme = SchemeOf(url);
            response.error = scheme.isEmpty() ? QStringLiteral("Only http and https addresses are allowed; the address names no scheme")
                                              : QStringLiteral("Only http and https addresses are allowed: ") + scheme;
            return response;
        }
        CURL *curl = threadHandle.Take();
        if (!curl) {
            response.error = QStringLiteral("libcurl could not start a transfer");
            return response;
        }
        char errorText[CURL_ERROR_SIZE] = {0};
        const QByteArray encoded = EncodeUrl(url);
        c.easy_setopt(curl, CURLOPT_URL, encoded.constData());
        c.easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
        c.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        c.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        c.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        c.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        c.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!testCa.isEmpty()) {
            c.easy_setopt(curl, CURLOPT_CAINFO, testCa.constData());
            if (const char *capath = DefaultCaPath(c))
                c.easy_setopt(curl, CURLOPT_CAPATH, capath);
        }
        c.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, request.connectTimeout);
        c.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        c.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, request.lowSpeedTime);
        if (transfer.deadline) {
            // libcurl's own limit for this hop, behind the progress callback's: whichever comes
            // first ends it at the call's end of time.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*transfer.deadline - std::chrono::steady_clock::now());
            c.easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(std::max<std::int64_t>(left.count(), 1)));
        }
        c.easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
        c.easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
        c.easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
        c.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        c.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        c.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
        c.easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

        const bool post = request.method == "POST";
        if (post) {
            c.easy_setopt(curl, CURLOPT_POST, 1L);
            c.easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
            c.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        }
        QByteArray range;
        if (request.rangeFrom >= 0) {
            range = QByteArray::number(qlonglong(request.rangeFrom)) + '-';
            c.easy_setopt(curl, CURLOPT_RANGE, range.constData());
        }
        curl_slist *headerList = nullptr;
        // libcurl adds "Expect: 100-continue" to larger POSTs; the services do not expect it.
        if (post)
            headerList = c.slist_append(headerList, "Expect:");
        for (const auto &h : request.headers)
            headerList = c.slist_append(headerList, (h.first + ": " + h.second).constData());
        if (headerList)
            c.easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);

        // Credentials only to the asked origin (scheme, host and port, as a browser keeps them),
        // and only inside TLS: another port of the same host may be another service.
        QByteArray user, password;
        if (!credentialUser.isEmpty() && SchemeOf(url) == QLatin1String("https") && !askedOrigin.isEmpty()
            && OriginOf(url) == askedOrigin) {
            user = credentialUser.toUtf8();
            password = credentialPassword.toUtf8();
            c.easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
            c.easy_setopt(curl, CURLOPT_USERNAME, user.constData());
            c.easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        } else if (!credentialUser.isEmpty() && SchemeOf(url) != QLatin1String("https")) {
            response.credentialsWithheld = true;
        }

        transfer.statusLine.clear();
        transfer.headers.clear();
        transfer.body.clear();
        transfer.dropped = 0;
        CURLcode code = c.easy_perform(curl);
        long status = 0;
        c.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        long requestBytes = 0;
        c.easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestBytes);
        char *location = nullptr;
        c.easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        const QString next = location ? QString::fromUtf8(location) : QString();
        // Reset before the header list and the credentials' bytes go.
        threadHandle.Give(curl);
        c.slist_free_all(headerList);
        user.fill('\0');
        password.fill('\0');

        response.effectiveUrl = url;
        if (code != CURLE_OK) {
            // libcurl's clock runs apart from ours by a moment: its time-out at the end of the
            // call's time is the time limit.
            transfer.timedOut = transfer.timedOut || (code == CURLE_OPERATION_TIMEDOUT && PastDeadline(transfer, std::chrono::milliseconds(250)));
            response.timedOut = transfer.timedOut;
            response.aborted = code == CURLE_ABORTED_BY_CALLBACK && !transfer.timedOut;
            response.tlsFailure = IsTlsError(code);
            response.rangeIgnored = code == CURLE_RANGE_ERROR || transfer.rangeIgnored;
            // A time-out before the request went out (a connection or TLS handshake that never
            // completed) is a send failure too; one that waited for an answer is not.
            const bool unsentTimeOut = code == CURLE_OPERATION_TIMEDOUT && requestBytes == 0;
            response.sendFailed = (IsSendFailure(code) || unsentTimeOut) && transfer.statusLine.isEmpty() && !transfer.tooLarge && !transfer.timedOut;
            response.error = errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(c.easy_strerror(code));
            if (transfer.sinkFailed && !transfer.rangeIgnored)
                response.error = QStringLiteral("The received data could not be stored");
            if (transfer.tooLarge) {
                response.tooLarge = true;
                response.error = QStringLiteral("The reply passed %1 bytes; the transfer was ended").arg(request.maxBody);
            }
            if (transfer.timedOut)
                response.error = QStringLiteral("No complete reply within %1 s; the transfer was ended").arg(double(timeLimitMs) / 1000.0);
            response.status = int(status);
            return response;
        }
        const bool redirect = status >= 300 && status < 400 && !next.isEmpty();
        if (redirect && request.followRedirects) {
            if (response.redirects >= request.maxRedirects) {
                response.error = QStringLiteral("Too many redirects");
                return response;
            }
            // What was asked for over TLS is not fetched in the clear.
            if (SchemeOf(url) == QLatin1String("https") && SchemeOf(next) == QLatin1String("http")) {
                response.error = QStringLiteral("A redirect from https to http was refused: ") + LogAddress(next);
                return response;
            }
            ++response.redirects;
            // A user part in the Location is not sent either.
            url = TakeUserPart(next).url;
            continue;
        }
        response.answered = true;
        response.status = int(status);
        const QList<QByteArray> parts = transfer.statusLine.split(' ');
        response.statusText = parts.size() > 2 ? QString::fromLatin1(transfer.statusLine.mid(parts[0].size() + parts[1].size() + 2)) : QString();
        response.headers = transfer.headers;
        response.body = transfer.body;
        return response;
    }
}

} // namespace http
