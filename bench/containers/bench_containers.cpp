// Read throughput of a container entry through the layered content-file set, plain and scrambled,
// against the raw file it holds, read with read() through the program's file stream and with
// pread (MB per second of the reading thread's CPU time: the copying and unscrambling, which other
// work on the machine changes little); and random 64 KB reads of the entry on one and on four
// threads (wall time: what the threads get done together), with raw pread on one and four threads
// as the baseline of what the machine lets four threads do at that moment.
// Every kind takes its turn in each pass (A B C D ... A B C D ...), so that a change of the load
// falls on all of them alike; the first pass only warms the page cache and is not reported.
//   bench_containers WORKDIR [SIZE_MB] [PASSES]   (defaults 200 MB and 5 passes)
// The files (raw.bin, plain/content.qcf, scrambled/content.qcf) are made in WORKDIR when missing
// and kept for the next run; each run first drops them from the page cache and reads them back, so
// that all three sit in the cache alike. Prints one "raw <figure> <MB/s>..." line per figure, one value a pass
// (run.sh reads them).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "ObfuscationStream.h"
#include "QFSImageFile.h"
#include "QuilImageFiles.h"
#include "../BenchClock.h"

namespace {

constexpr int64_t kChunk = 64 * 1024;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

[[noreturn]] void Fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// MB per CPU second of reading a stream from start to end in 64 KB reads.
double Sequential(TStream &s, int64_t expected)
{
    std::vector<char> buffer(kChunk);
    const double start = ThreadMs();
    int64_t total = 0;
    for (int64_t n; (n = s.Read(buffer.data(), kChunk)) > 0;)
        total += n;
    const double t = (ThreadMs() - start) / 1e3;
    if (total != expected)
        Fail("a sequential read did not give the whole entry");
    return double(total) / 1e6 / t;
}

double SequentialPread(int fd, int64_t size)
{
    std::vector<char> buffer(kChunk);
    const double start = ThreadMs();
    int64_t total = 0;
    for (ssize_t n; total < size && (n = ::pread(fd, buffer.data(), size_t(kChunk), off_t(total))) > 0;)
        total += n;
    const double t = (ThreadMs() - start) / 1e3;
    if (total != size)
        Fail("pread did not give the whole file");
    return double(total) / 1e6 / t;
}

// MB/s of `threads` threads doing `readsEach` random 64 KB reads each; read(rng-chosen offset,
// buffer) returns the bytes read. A thread's reader is made on that thread.
using TReader = std::function<int64_t(int64_t offset, char *buffer)>;
double RandomReads(int threads, int readsEach, int64_t size, const std::function<TReader()> &makeReader)
{
    std::atomic<int64_t> total{0};
    std::atomic<bool> go{false};
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::mt19937_64 rng(uint64_t(t) + 1);
            std::vector<char> buffer(kChunk);
            TReader read = makeReader();
            ++ready;
            while (!go)
                std::this_thread::yield();
            int64_t mine = 0;
            for (int i = 0; i < readsEach; ++i)
                mine += read(int64_t(rng() % uint64_t(size - kChunk)), buffer.data());
            total += mine;
        });
    }
    while (ready < threads)
        std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    go = true;
    for (auto &w : workers)
        w.join();
    const double t = Seconds(start);
    if (total != int64_t(threads) * readsEach * kChunk)
        Fail("a random read came back short");
    return double(total.load()) / 1e6 / t;
}

void WriteContainer(const QString &file, const QString &rawFile, const QByteArray *key)
{
    TFileStream out(file + QStringLiteral(".part"), TFileMode::fmCreate);
    std::unique_ptr<TObfuscationStream> scrambler;
    TStream *target = &out;
    if (key) {
        scrambler = std::make_unique<TObfuscationStream>(&out, *key);
        target = scrambler.get();
    }
    {
        TQuilFileSystem qfs(file, target, false, 1);
        TFileStream in(rawFile, TFileMode::fmOpenRead);
        auto entry = qfs.openStream(QStringLiteral("Movies\\clip.mp4"), oaCreateAlways);
        entry->CopyFrom(in, 0);
        entry.reset();
        qfs.WriteFileMap();
    }
    QFile::remove(file);
    if (!QFile::rename(file + QStringLiteral(".part"), file))
        Fail("cannot place a container");
}

void MakeFiles(const QString &work, int64_t size)
{
    const QString rawFile = work + QStringLiteral("/raw.bin");
    const QString plain = work + QStringLiteral("/plain/content.qcf");
    const QString scrambled = work + QStringLiteral("/scrambled/content.qcf");
    if (QFileInfo(rawFile).size() == size && QFileInfo::exists(plain) && QFileInfo::exists(scrambled))
        return;
    QDir().mkpath(work + QStringLiteral("/plain"));
    QDir().mkpath(work + QStringLiteral("/scrambled"));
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
    WriteContainer(plain, rawFile, nullptr);
    WriteContainer(scrambled, rawFile, &key);
}

// Drops the file from the page cache and reads it back: files written in different ways sit in the
// cache in different pieces (a file written a few KB at a time read at half the speed of one
// written 64 KB at a time), and the comparison is of the readers, not of how the files came about.
void RecacheFile(const QString &file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail("cannot open a file to cache it");
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    std::vector<char> buffer(1 << 20);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_containers WORKDIR [SIZE_MB] [PASSES]\n");
        return 2;
    }
    const QString work = args[1];
    const int64_t sizeMb = args.size() > 2 ? args[2].toLongLong() : 200;
    const int passes = args.size() > 3 ? std::max(1, args[3].toInt()) : 5;
    const int64_t size = sizeMb * 1000 * 1000;
    MakeFiles(work, size);
    for (const char *file : {"/raw.bin", "/plain/content.qcf", "/scrambled/content.qcf"})
        RecacheFile(work + QLatin1String(file));

    const QString rawFile = work + QStringLiteral("/raw.bin");
    TQuilImageFiles plain, scrambled;
    plain.Open(work + QStringLiteral("/plain/*.qcf"), true, false);
    scrambled.Open(work + QStringLiteral("/scrambled/*.qcf"), true, false); // key recovered from the file
    const QString plainName = work + QStringLiteral("/plain/Movies\\clip.mp4");
    const QString scrambledName = work + QStringLiteral("/scrambled/Movies\\clip.mp4");
    const int fd = ::open(QFile::encodeName(rawFile).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail("cannot open the raw file");

    const auto entryReader = [](TQuilImageFiles &set, const QString &name) {
        return [&set, name]() -> TReader {
            std::shared_ptr<TStream> s = set.OpenFile(name, true);
            if (!s)
                Fail("the entry is missing");
            return [s](int64_t offset, char *buffer) {
                s->Seek(offset, TSeekOrigin::soBeginning);
                return s->Read(buffer, kChunk);
            };
        };
    };
    const auto preadReader = [fd]() -> TReader {
        return [fd](int64_t offset, char *buffer) { return int64_t(::pread(fd, buffer, size_t(kChunk), off_t(offset))); };
    };
    const int reads = int(std::max<int64_t>(64, size / kChunk));
    const std::vector<std::pair<std::string, std::function<double()>>> figures = {
        {"seq-read", [&] { TFileStream s(rawFile, TFileMode::fmOpenRead); return Sequential(s, size); }},
        {"seq-pread", [&] { return SequentialPread(fd, size); }},
        {"seq-plain", [&] { return Sequential(*plain.OpenFile(plainName, true), size); }},
        {"seq-scrambled", [&] { return Sequential(*scrambled.OpenFile(scrambledName, true), size); }},
        {"rnd1-pread", [&] { return RandomReads(1, reads, size, preadReader); }},
        {"rnd1-plain", [&] { return RandomReads(1, reads, size, entryReader(plain, plainName)); }},
        {"rnd1-scrambled", [&] { return RandomReads(1, reads, size, entryReader(scrambled, scrambledName)); }},
        {"rnd4-pread", [&] { return RandomReads(4, reads, size, preadReader); }},
        {"rnd4-plain", [&] { return RandomReads(4, reads, size, entryReader(plain, plainName)); }},
        {"rnd4-scrambled", [&] { return RandomReads(4, reads, size, entryReader(scrambled, scrambledName)); }},
    };
    std::map<std::string, std::vector<double>> results;
    for (int pass = 0; pass <= passes; ++pass) {
        for (const auto &[name, measure] : figures) {
            const double mbs = measure();
            if (pass > 0) // the first pass warms the page cache
                results[name].push_back(mbs);
        }
    }
    ::close(fd);
    std::printf("entry %lld MB, reads of 64 KB, %d passes; MB/s\n", (long long)sizeMb, passes);
    for (const auto &[name, measure] : figures) {
        std::printf("raw %s", name.c_str());
        for (const double v : results[name])
            std::printf(" %.1f", v);
        std::printf("\n");
    }
    return 0;
}
