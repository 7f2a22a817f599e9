#include "HttpClient.h"

#include <mutex>

#include <curl/curl.h>

#include <QDir>
#include <QUrl>

namespace http {

namespace {

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TTransfer {
    const TRequest *request = nullptr;
    bool sinkFailed = false;
    bool rangeIgnored = false;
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
        return n;
    // A server that ignores "Range" sends the whole body with 200: nothing of it may reach a sink
    // that appends to the part the caller has (TResponse::rangeIgnored).
    if (t->request->sink && t->request->rangeFrom >= 0 && status == 200) {
        t->rangeIgnored = true;
        return 0;
    }
    if (t->request->sink) {
        if (t->request->sinkOnlySuccess && (status < 200 || status > 299))
            return n;
        if (!t->request->sink(data, n)) {
            t->sinkFailed = true;
            return 0;
        }
        return n;
    }
    t->body.append(data, qsizetype(n));
    return n;
}

int OnProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *t = static_cast<TTransfer *>(user);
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

QString Scheme(const QString &url)
{
    const qsizetype colon = url.indexOf(u':');
    return colon > 0 ? url.left(colon).toLower() : QString();
}

bool IsHttp(const QString &url)
{
    const QString s = Scheme(url);
    return s == QLatin1String("http") || s == QLatin1String("https");
}

// The default folder of system authorities, kept when a test authority file is added.
const char *DefaultCaPath()
{
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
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

QString HostOf(const QString &url)
{
    if (!IsHttp(url))
        return {};
    return QUrl::fromEncoded(EncodeUrl(url)).host().toLower();
}

TResponse Perform(const TRequest &request)
{
    GlobalInit();
    TResponse response;
    QString url = request.url;
    const QString askedHost = HostOf(url);
    TTransfer transfer;
    transfer.request = &request;
    const QByteArray testCa = qgetenv("PLENDO_TEST_CA_FILE");

    for (;;) {
        if (!IsHttp(url)) {
            response.error = QStringLiteral("Only http and https addresses are allowed: ") + Scheme(url);
            return response;
        }
        CURL *curl = curl_easy_init();
        if (!curl) {
            response.error = QStringLiteral("libcurl could not start a transfer");
            return response;
        }
        char errorText[CURL_ERROR_SIZE] = {0};
        const QByteArray encoded = EncodeUrl(url);
        curl_easy_setopt(curl, CURLOPT_URL, encoded.constData());
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!testCa.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_CAINFO, testCa.constData());
            if (const char *capath = DefaultCaPath())
                curl_easy_setopt(curl, CURLOPT_CAPATH, capath);
        }
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, request.connectTimeout);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, request.lowSpeedTime);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

        const bool post = request.method == "POST";
        if (post) {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        }
        QByteArray range;
        if (request.rangeFrom >= 0) {
            range = QByteArray::number(qlonglong(request.rangeFrom)) + '-';
            curl_easy_setopt(curl, CURLOPT_RANGE, range.constData());
        }
        curl_slist *headerList = nullptr;
        // libcurl adds "Expect: 100-continue" to larger POSTs; the services do not expect it.
        if (post)
            headerList = curl_slist_append(headerList, "Expect:");
        for (const auto &h : request.headers)
            headerList = curl_slist_append(headerList, (h.first + ": " + h.second).constData());
        if (headerList)
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);

        // Credentials only to the asked host, and only inside TLS.
        QByteArray user, password;
        if (!request.user.isEmpty() && Scheme(url) == QLatin1String("https") && HostOf(url) == askedHost) {
            user = request.user.toUtf8();
            password = request.password.toUtf8();
            curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
            curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        }

        transfer.statusLine.clear();
        transfer.headers.clear();
        transfer.body.clear();
        CURLcode code = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        char *location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        const QString next = location ? QString::fromUtf8(location) : QString();
        curl_slist_free_all(headerList);
        curl_easy_cleanup(curl);
        user.fill('\0');
        password.fill('\0');

        response.effectiveUrl = url;
        if (code != CURLE_OK) {
            response.aborted = code == CURLE_ABORTED_BY_CALLBACK;
            response.tlsFailure = IsTlsError(code);
            response.rangeIgnored = code == CURLE_RANGE_ERROR || transfer.rangeIgnored;
            response.error = errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(code));
            if (transfer.sinkFailed && !transfer.rangeIgnored)
                response.error = QStringLiteral("The received data could not be stored");
            response.status = int(status);
            return response;
        }
        const bool redirect = status >= 300 && status < 400 && !next.isEmpty();
        if (redirect && request.followRedirects) {
            if (response.redirects >= request.maxRedirects) {
                response.error = QStringLiteral("Too many redirects");
                return response;
            }
            ++response.redirects;
            url = next;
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
