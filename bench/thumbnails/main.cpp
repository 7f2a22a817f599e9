// Thumbnail cache throughput.
//   bench_thumbnails generate <folder> <count>   writes <count> 4000x3000 JPEGs (skips existing ones)
//   bench_thumbnails round <folder> <cache folder>
//       one round of every figure, in turn: thumbnails at 160x160 through the cache's worker, cold
//       (empty cache folder) and warm (a new cache over the files the cold pass wrote); the same
//       decoding with Qt alone (QImageReader scaled as the cache scales) on one thread, the anchor,
//       and on four threads; and reading the files' bytes with pread, the floor. Prints
//       "raw <figure> <per second> <process CPU seconds>" lines (run.sh reads them and interleaves
//       the rounds with ImageMagick's).
//   bench_thumbnails run <folder> <cache folder>  the cache alone, cold and warm, as a text report
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include "ImageCache.h"
#include "Threads.h"

namespace {

QImage Picture(int seed)
{
    QImage img(4000, 3000, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 200, 230));
    g.setColorAt(1, QColor::fromHsv(seed * 91 % 360, 160, 90));
    p.fillRect(img.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 60; ++i) {
        p.setBrush(QColor::fromHsv((seed * 13 + i * 29) % 360, 180, 200, 160));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint((seed * 311 + i * 997) % 4000, (seed * 173 + i * 541) % 3000), 80 + i * 7, 60 + i * 5);
    }
    p.end();
    // Fine detail, as in a photograph, so the decoder has real work.
    uint32_t x = 2463534242u + uint32_t(seed);
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int i = 0; i < img.width(); ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const int n = int(x & 15) - 8;
            const QRgb c = line[i];
            line[i] = qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) + n, 255), qBound(0, qBlue(c) + n, 255));
        }
    }
    return img;
}

int Generate(const QString &folder, int count)
{
    QDir().mkpath(folder);
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&] {
            for (int i; (i = next++) < count;) {
                const QString name = QStringLiteral("%1/pic%2.jpg").arg(folder).arg(i, 3, 10, QLatin1Char('0'));
                if (!QFile::exists(name))
                    Picture(i).save(name, "JPEG", 90);
            }
        });
    for (auto &w : workers)
        w.join();
    return 0;
}

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Pass(const QStringList &files, const QString &cacheDir, int *decodes, double *cpu)
{
    const double cpuStart = CpuSeconds();
    TImageCache cache;
    cache.SetCacheDir(cacheDir);
    cache.SetLoadingImage(QImage(1, 1, QImage::Format_RGB32));
    std::vector<TPicture> pics(size_t(files.size()));
    int delivered = 0;
    for (TPicture &p : pics)
        p.OnChange = [&delivered, &p] {
            if (p.Graphic().width() > 1)
                ++delivered;
        };
    QElapsedTimer timer;
    timer.start();
    for (qsizetype i = 0; i < files.size(); ++i)
        cache.GetThumbnailNoWait(files[i], QSize(160, 160), &pics[size_t(i)], true);
    cache.StopWaiting();
    threads::GuiWait([&] { return delivered == files.size() || cache.PendingActions() == 0; });
    threads::CheckSynchronize();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    *decodes = cache.DecodeCount();
    *cpu = CpuSeconds() - cpuStart;
    if (delivered != files.size())
        std::fprintf(stderr, "only %d of %d thumbnails arrived\n", delivered, int(files.size()));
    return seconds;
}

int Run(const QString &folder, const QString &cacheDir)
{
    QStringList files;
    for (const QString &f : QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        files.append(folder + QLatin1Char('/') + f);
    QDir(cacheDir).removeRecursively();
    int decodes = 0;
    double cpu = 0;
    const double cold = Pass(files, cacheDir, &decodes, &cpu);
    std::printf("cold: %d thumbnails in %.3f s = %.1f per second (%d decodes; %.3f s cpu)\n", int(files.size()),
                cold, files.size() / cold, decodes, cpu);
    const double warm = Pass(files, cacheDir, &decodes, &cpu);
    std::printf("warm: %d thumbnails in %.3f s = %.1f per second (%d decodes; %.3f s cpu)\n", int(files.size()),
                warm, files.size() / warm, decodes, cpu);
    std::printf("warm/cold speed-up: %.1fx\n", cold / warm);
    return 0;
}

// A thumbnail as the cache makes it, with Qt alone: the picture read scaled to cover the size
// (the JPEG decoder's own scaling), smoothed to the exact size when it could not.
QImage QtThumbnail(const QString &file, QSize size)
{
    QImageReader reader(file);
    const QSize source = reader.size();
    if (!source.isValid() || source.height() == 0)
        return QImage();
    const float ratio = float(source.width()) / float(source.height());
    QSize cover(size.width(), int(std::trunc(float(size.width()) / ratio)));
    if (float(size.width()) < float(size.height()) * ratio)
        cover = QSize(int(std::trunc(float(size.height()) * ratio)), size.height());
    reader.setScaledSize(cover);
    QImage thumb = reader.read();
    if (!thumb.isNull() && thumb.size() != cover)
        thumb = thumb.scaled(cover, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return thumb;
}

// Seconds of wall time for doing each file on `threads` threads.
double Parallel(const QStringList &files, int threads, const std::function<bool(const QString &)> &work)
{
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i; (i = next++) < files.size();)
                if (!work(files[i]))
                    ++failed;
        });
    for (auto &w : workers)
        w.join();
    if (failed)
        std::fprintf(stderr, "%d files failed\n", failed.load());
    return double(timer.nsecsElapsed()) / 1e9;
}

bool ReadWhole(const QString &file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    ::fstat(fd, &st);
    std::vector<char> bytes(size_t(st.st_size));
    off_t done = 0;
    for (ssize_t n; done < st.st_size && (n = ::pread(fd, bytes.data() + done, bytes.size() - size_t(done), done)) > 0;)
        done += n;
    ::close(fd);
    return done == st.st_size;
}

int Round(const QString &folder, const QString &cacheDir)
{
    QStringList files;
    for (const QString &f : QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        files.append(folder + QLatin1Char('/') + f);
    if (files.isEmpty())
        return 1;
    const auto report = [&](const char *figure, double seconds, double cpu) {
        std::printf("raw %s %.2f %.3f\n", figure, double(files.size()) / seconds, cpu);
    };
    QDir(cacheDir).removeRecursively();
    int decodes = 0;
    double cpu = 0;
    const double cold = Pass(files, cacheDir, &decodes, &cpu);
    report("plendo-cold", cold, cpu);
    const double warm = Pass(files, cacheDir, &decodes, &cpu);
    report("plendo-warm", warm, cpu);
    const QSize size(160, 160);
    for (const int threads : {1, 4}) {
        const double cpuStart = CpuSeconds();
        const double seconds = Parallel(files, threads, [size](const QString &f) { return !QtThumbnail(f, size).isNull(); });
        report(threads == 1 ? "qt-1" : "qt-4", seconds, CpuSeconds() - cpuStart);
    }
    const double cpuStart = CpuSeconds();
    const double seconds = Parallel(files, 1, ReadWhole);
    report("pread", seconds, CpuSeconds() - cpuStart);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("generate"))
        return Generate(args[2], args[3].toInt());
    if (args.size() == 4 && args[1] == QLatin1String("run"))
        return Run(args[2], args[3]);
    if (args.size() == 4 && args[1] == QLatin1String("round"))
        return Round(args[2], args[3]);
    std::fprintf(stderr, "usage: bench_thumbnails generate <folder> <count> | run|round <folder> <cache folder>\n");
    return 2;
}
