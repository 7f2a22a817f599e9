// Long mutation fuzz of the RTF reader and writer. Seeds: the test fixtures and, when present, the
// shared real-world corpus (files up to 64 KB). Every failing case is saved as finding-N.rtf in the
// current folder. Exit status 1 when anything was found.
#include "RtfFuzzCore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 seconds = args.size() > 1 ? args.at(1).toLongLong() : 300;
    const unsigned seed = args.size() > 2 ? args.at(2).toUInt() : 1;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    std::vector<QByteArray> seeds;
    const QString source = QStringLiteral(PLENDO_SOURCE_DIR);
    for (const QString &dir : {source + QStringLiteral("/tests/data/rtf"), source + QStringLiteral("/../shared/corpus/rtf"),
                               qEnvironmentVariable("PLENDO_SHARED_DIR") + QStringLiteral("/corpus/rtf")}) {
        const QFileInfoList files = QDir(dir).entryInfoList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name);
        for (const QFileInfo &fi : files) {
            if (fi.size() > 64 * 1024)
                continue;
            QFile f(fi.absoluteFilePath());
            if (f.open(QIODevice::ReadOnly))
                seeds.push_back(f.readAll());
        }
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "rtf_fuzz: no seed files\n");
        return 2;
    }
    std::mt19937 rng(seed);
    QElapsedTimer timer;
    timer.start();
    qint64 cases = 0;
    int findings = 0;
    while (timer.elapsed() < seconds * 1000) {
        // Mutations pile up now and then, so that damage far from any seed is reached as well.
        QByteArray input = seeds[rng() % seeds.size()];
        const int generations = 1 + int(rng() % 3);
        for (int g = 0; g < generations; ++g)
            input = rtffuzz::mutate(input, rng);
        const QString problem = rtffuzz::checkCase(input);
        ++cases;
        if (!problem.isEmpty()) {
            ++findings;
            std::fprintf(stderr, "finding %d (case %lld): %s\n", findings, static_cast<long long>(cases),
                         qPrintable(problem));
            QFile out(QStringLiteral("finding-%1.rtf").arg(findings));
            if (out.open(QIODevice::WriteOnly))
                out.write(input);
        }
    }
    std::printf("rtf_fuzz: %lld cases in %.1f s from %zu seeds (seed %u): %d finding(s)\n",
                static_cast<long long>(cases), timer.elapsed() / 1000.0, seeds.size(), seed, findings);
    return findings ? 1 : 0;
}
