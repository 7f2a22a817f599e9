// bench_downloads BASE COUNT OUTDIR [fresh]: fetches BASE/f00000.bin ... one after another with
// the program's HTTP client, each body written to a file of its own in OUTDIR, as the update
// download writes its copies. By default every call runs on this thread (its connection is kept
// between calls); "fresh" makes each call on a thread of its own, so each gets a new connection
// and TLS handshake, as every call did before connections were kept. Prints the files, failures
// and wall seconds. The server's authority comes from PLENDO_TEST_CA_FILE.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <QCoreApplication>
#include <QFile>

#include "HttpClient.h"

namespace {

bool Fetch(const QString &url, const QString &path)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    http::TRequest r;
    r.url = url;
    r.sinkOnlySuccess = true;
    r.sink = [&](const char *data, std::size_t n) { return out.write(data, qint64(n)) == qint64(n); };
    const http::TResponse resp = http::Perform(r);
    return resp.answered && resp.status == 200;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_downloads BASE COUNT OUTDIR [fresh]\n");
        return 2;
    }
    const QString base = QString::fromLocal8Bit(argv[1]);
    const int count = std::atoi(argv[2]);
    const QString dir = QString::fromLocal8Bit(argv[3]);
    const bool fresh = argc > 4 && std::strcmp(argv[4], "fresh") == 0;
    int failed = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i, 5, 10, QLatin1Char('0'));
        bool ok = false;
        if (fresh) {
            std::thread once([&] { ok = Fetch(base + u'/' + name, dir + u'/' + name); });
            once.join();
        } else {
            ok = Fetch(base + u'/' + name, dir + u'/' + name);
        }
        failed += ok ? 0 : 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("files %d failed %d seconds %.3f\n", count, failed, seconds);
    return failed ? 1 : 0;
}
