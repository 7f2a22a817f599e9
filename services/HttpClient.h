#pragma once
// The program's one HTTP client (libcurl), for the statistics upload and the update engine.
//
// Calls block on the calling thread (a worker's, never the GUI thread's). Only http and https
// are spoken; HTTPS certificates are always verified against the system's authorities, plus the
// one file named by PLENDO_TEST_CA_FILE when that variable is set (tests' throwaway authority).
// Redirects are followed here, hop by hop, so that Basic credentials (given in the request or in
// the address's user part) go only over https and only to the origin the caller asked for (its
// scheme, host and port): a redirect to another host or port goes there without them, and one
// from https to plain http is refused.
// Nothing here logs, so credentials never reach the log (LogAddress and LogReply give callers
// what may be logged).
// A body kept in memory (and one dropped, such as an error page) ends the call past maxBody
// bytes, so that a server cannot flood the program (libcurl itself ends an answer whose headers
// pass 300 KB).
// Requests a thread makes to one host go over one connection, kept open between calls (never
// across TLS settings, and credentials never ride on a connection: they go with each request).
// A running call ends early when the caller's abort test answers true (polled by libcurl's
// progress callback, at least once a second even while the peer is silent), and when it passes
// its time limit: a server that sends a byte now and then holds no caller for long.
#include <cstdint>
#include <functional>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace http {

// The most a reply kept in memory may hold (the query's lines, an update list, the statistics
// service's answer): far above what any of them needs (an update list of 8 MiB names some 30,000
// files).
inline constexpr std::int64_t kReplyCap = 8LL * 1024 * 1024;

// The longest one call may take from its start to its last byte (redirects included): a probe, a
// query, an update list or the statistics upload is a matter of seconds, so a reply that is
// still coming after two minutes is a server fault.
inline constexpr std::int64_t kReplyTimeLimitMs = 120 * 1000;
// A download gets that much and a second for each this many bytes it lists: the slowest average
// rate at which a file is still worth waiting for.
inline constexpr std::int64_t kSlowestDownloadRate = 8 * 1024;
// And never longer than this, whatever size a list claims (4 GiB would be six days): a download
// cut here keeps what came, and a later run resumes it.
inline constexpr std::int64_t kLongestDownloadMs = 60LL * 60 * 1000;
// The reply limit in milliseconds: kReplyTimeLimitMs, or the seconds PLENDO_TEST_HTTP_TIME_LIMIT
// gives (tests only, so that a slow server is shown in seconds rather than minutes).
std::int64_t ReplyTimeLimitMs();
// The limit of a download of listedBytes: the reply limit and the listed size at the slowest rate,
// up to kLongestDownloadMs (or the reply limit, when that is longer).
std::int64_t DownloadTimeLimitMs(std::int64_t listedBytes);

struct TRequest {
    QString url;
    // "GET" or "POST" (with body).
    QByteArray method = "GET";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Basic credentials for the asked host over https; empty user name: none. Without them, a
    // user part in url ("https://user:pw@host/") gives them, under the same rule: the address
    // goes to the server without it, and the credentials only inside TLS.
    QString user;
    QString password;
    // At or above 0: ask for the bytes from there on ("Range: bytes=N-").
    std::int64_t rangeFrom = -1;
    bool followRedirects = true;
    int maxRedirects = 10;
    // Seconds; a transfer slower than 1 byte/s for lowSpeedTime seconds fails.
    long connectTimeout = 30;
    long lowSpeedTime = 60;
    // Milliseconds the whole call may take (TResponse::timedOut); below 0: ReplyTimeLimitMs();
    // 0: no limit.
    std::int64_t timeLimitMs = -1;
    // Polled while the call runs; true ends it (TResponse::aborted).
    std::function<bool()> abort;
    // Receives the final answer's body in pieces; false ends the call as a failure. Without
    // it the body is collected in TResponse::body. Bodies of redirect answers are dropped.
    std::function<bool(const char *data, std::size_t size)> sink;
    // Only bodies of answers from 200 to 299 reach the sink (an error page is not file content).
    bool sinkOnlySuccess = false;
    // Bytes of a body collected in TResponse::body, or dropped (a redirect's, an error page that
    // the sink does not take), beyond which the call ends (TResponse::tooLarge). A sink limits
    // what it takes itself.
    std::int64_t maxBody = kReplyCap;
};

struct TResponse {
    // True when an HTTP answer arrived (whatever its status).
    bool answered = false;
    bool aborted = false;
    // The call passed its time limit and was ended there (not an abort, not a send failure).
    bool timedOut = false;
    // The transfer failed because the peer's certificate did not verify (or TLS failed).
    bool tlsFailure = false;
    int status = 0;
    QString statusText;
    QByteArray body;
    // The address the final answer came from, after redirects.
    QString effectiveUrl;
    // Response headers of the final answer, names in lower case.
    QList<QPair<QByteArray, QByteArray>> headers;
    // A request with a sink and a range got the whole body (status 200) instead of the part:
    // the call stopped before any byte reached the sink, and the caller starts again from 0.
    // Without a sink such a body is returned as it came.
    bool rangeIgnored = false;
    // The reply passed maxBody: the call was ended there.
    bool tooLarge = false;
    // The request did not reach the server or got no answer at all (no connection, nothing
    // sent, a connection or TLS handshake that timed out before the request went out, the
    // connection closed before any answer): the one failure worth another attempt.
    bool sendFailed = false;
    // Credentials were given but not sent, as the asked address is plain http.
    bool credentialsWithheld = false;
    // libcurl's error text, or ours, when the call failed; empty otherwise.
    QString error;
    int redirects = 0;

    QByteArray Header(const QByteArray &lowerName) const;
};

// Runs one request to its end.
TResponse Perform(const TRequest &request);

// The address as libcurl takes it: blanks, control characters, double quotes, non-ASCII and
// the few other characters libcurl refuses are percent-encoded; everything else is kept.
QByteArray EncodeUrl(const QString &url);

// The origin of an http or https address: "scheme://host:port", host in lower case, the scheme's
// own port when none is given ("https://h" and "https://H:443/x" are one origin); empty for
// anything else.
QString OriginOf(const QString &url);
// The scheme of an address ("https", "http", "ftp", ...) in lower case; empty when the text does
// not start with one followed by "://".
QString SchemeOf(const QString &url);
// A reference from a document (an update list's FILE, a reply's record) resolved against the
// address the document came from, as a browser resolves a link: a reference with a scheme stays
// as it is; "//host/x", "/x", "?q", "x" and "../x" are taken relative to base (backslashes before
// the query count as "/"). The characters of both are kept as they are (no encoding is added or
// taken away). A base that is no http or https address leaves the reference as it is.
QString ResolveUrl(const QString &base, const QString &reference);

// A text (a setting, a line of options) with the user name and password ("user:pw@") of every
// address in it left out: after "scheme://", and also without a scheme, where a user part (which
// runs back to the text's start, a line break, a quote, "=", "<", ">", "/", "?" or "#") holds a
// ":" or the "@" is followed by a host with a port or a path ("alice@host:8443/q"). A bare
// "name@host" (an e-mail address) is kept.
QString HidePasswords(const QString &text);
// An address as it may be logged: without a user name and password, control characters shown as
// blanks.
QString LogAddress(const QString &url);
// A server's text as it may be logged: the user name and password of any address in it left out,
// control characters and line breaks as blanks, at most maxChars characters.
QString LogText(const QString &text, int maxChars = 200);
// A reply as it may be logged: its first line (as LogText) and its size, as "first line (N bytes)".
QString LogReply(const QByteArray &reply, int maxChars = 200);

} // namespace http
