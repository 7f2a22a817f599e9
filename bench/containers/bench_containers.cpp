// Read throughput of container entries through the layered content-file set, plain and scrambled,
// against reading the raw file; and four threads of random 64 KB reads on one container.
//   bench_containers [WORKDIR] [SIZE_MB]
// Every file is read once before it is measured, so all figures are from the page cache.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "ObfuscationStream.h"
#include "QFSImageFile.h"
#include "QuilImageFiles.h"

namespace {

constexpr int64_t kChunk = 64 * 1024;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Best of three sequential passes, in MB/s.
template <class Open>
double Sequential(Open open, int64_t expected)
{
    std::vector<char> buffer(kChunk);
    double best = 0;
    for (int pass = 0; pass < 4; ++pass) {
        std::unique_ptr<TStream> s = open();
        const auto start = std::chrono::steady_clock::now();
        int64_t total = 0;
        for (int64_t n; (n = s->Read(buffer.data(), kChunk)) > 0;)
            total += n;
        const double t = Seconds(start);
        if (total != expected) {
            std::fprintf(stderr, "read %lld bytes, expected %lld\n", (long long)total, (long long)expected);
            std::exit(1);
        }
        if (pass > 0) // the first pass warms the page cache
            best = std::max(best, double(total) / 1e6 / t);
    }
    return best;
}

double RandomReads(TQuilImageFiles &set, const QString &name, int64_t size, int threads, int readsEach)
{
    std::atomic<int64_t> total{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::mt19937_64 rng(uint64_t(t) + 1);
            std::vector<char> buffer(kChunk);
            std::unique_ptr<TStream> s = set.OpenFile(name, true);
            for (int i = 0; i < readsEach; ++i) {
                s->Seek(int64_t(rng() % uint64_t(size - kChunk)), TSeekOrigin::soBeginning);
                total += s->Read(buffer.data(), kChunk);
            }
        });
    }
    for (auto &w : workers)
        w.join();
    return double(total.load()) / 1e6 / Seconds(start);
}

void WriteContainer(const QString &file, const QString &rawFile, const QByteArray *key)
{
    TFileStream out(file, TFileMode::fmCreate);
    std::unique_ptr<TObfuscationStream> scrambler;
    TStream *target = &out;
    if (key) {
        scrambler = std::make_unique<TObfuscationStream>(&out, *key);
        target = scrambler.get();
    }
    TQuilFileSystem qfs(file, target, false, 1);
    TFileStream in(rawFile, TFileMode::fmOpenRead);
    auto entry = qfs.openStream(QStringLiteral("Movies\\clip.mp4"), oaCreateAlways);
    entry->CopyFrom(in, 0);
    entry.reset();
    qfs.WriteFileMap();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTemporaryDir tmp(args.size() > 1 ? args[1] + QStringLiteral("/bench-XXXXXX") : QDir::tempPath() + QStringLiteral("/bench-XXXXXX"));
    const int64_t sizeMb = args.size() > 2 ? args[2].toLongLong() : 200;
    const int64_t size = sizeMb * 1000 * 1000;
    const QString work = tmp.path();
    QDir().mkpath(work + QStringLiteral("/plain"));
    QDir().mkpath(work + QStringLiteral("/scrambled"));

    const QString rawFile = work + QStringLiteral("/raw.bin");
    {
        TFileStream raw(rawFile, TFileMode::fmCreate);
        std::mt19937_64 rng(42);
        std::vector<uint64_t> block(kChunk / 8);
        for (int64_t done = 0; done < size; done += kChunk) {
            for (auto &w : block)
                w = rng();
            raw.WriteBuffer(block.data(), std::min<int64_t>(kChunk, size - done));
        }
    }
    const QByteArray key("Bench2024");
    WriteContainer(work + QStringLiteral("/plain/content.qcf"), rawFile, nullptr);
    WriteContainer(work + QStringLiteral("/scrambled/content.qcf"), rawFile, &key);

    TQuilImageFiles plain, scrambled;
    plain.Open(work + QStringLiteral("/plain/*.qcf"), true, false);
    scrambled.Open(work + QStringLiteral("/scrambled/*.qcf"), true, false); // key recovered from the file
    const QString plainName = work + QStringLiteral("/plain/Movies\\clip.mp4");
    const QString scrambledName = work + QStringLiteral("/scrambled/Movies\\clip.mp4");

    const double raw = Sequential([&] { return std::make_unique<TFileStream>(rawFile, TFileMode::fmOpenRead); }, size);
    const double viaPlain = Sequential([&] { return plain.OpenFile(plainName, true); }, size);
    const double viaScrambled = Sequential([&] { return scrambled.OpenFile(scrambledName, true); }, size);
    const int reads = int(std::max<int64_t>(64, size / kChunk / 2));
    const double random1 = RandomReads(plain, plainName, size, 1, reads);
    const double random4 = RandomReads(plain, plainName, size, 4, reads);
    const double random4s = RandomReads(scrambled, scrambledName, size, 4, reads);

    std::printf("entry size                 %lld MB, chunks of 64 KB\n", (long long)sizeMb);
    std::printf("raw file, sequential       %8.0f MB/s\n", raw);
    std::printf("plain container            %8.0f MB/s  (%3.0f %% of raw, goal 80 %%: %s)\n", viaPlain,
                100 * viaPlain / raw, viaPlain >= 0.8 * raw ? "met" : "MISSED");
    std::printf("scrambled container        %8.0f MB/s  (%3.0f %% of raw, goal 50 %%: %s)\n", viaScrambled,
                100 * viaScrambled / raw, viaScrambled >= 0.5 * raw ? "met" : "MISSED");
    std::printf("random 64 KB, 1 thread     %8.0f MB/s (plain)\n", random1);
    std::printf("random 64 KB, 4 threads    %8.0f MB/s (plain), %.0f MB/s (scrambled)\n", random4, random4s);
    return (viaPlain >= 0.8 * raw && viaScrambled >= 0.5 * raw) ? 0 : 2;
}
