// Parse and free times of our XML reader and of pugixml, interleaved in one process, and write
// throughput of both, on one generated catalogue-like document. Usage: xml_bench [SIZE_MB] [FILE]; the document is generated into FILE
// (default: a temporary file) with SIZE_MB megabytes (default 20). XML_BENCH_RUNS sets the number
// of interleaved runs (7); XML_BENCH_PROFILE_PARSE=N only reads and frees our tree N times, for perf.
#include <algorithm>
#include <memory>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <time.h>

#include <QFile>
#include <QTemporaryDir>

#include <pugixml.hpp>

#include "TextFile.h"
#include "XML.h"
#include "../BenchClock.h"

namespace {

using Clock = std::chrono::steady_clock;

// A catalogue: movies with a handful of attributes and a few text children, some with accents,
// entities and line breaks, as the shipped catalogues and user lists have them.
QByteArray makeCatalogue(qint64 targetBytes)
{
    std::mt19937 rng(42);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    static const char *words[] = {"knee", "shoulder", "spine", "hip", "ankle", "wrist", "elbow", "neck",
                                  "ligament", "tendon", "cartilage", "fracture", "rehabilitation", "exercise"};
    auto phrase = [&](int n) {
        QString s;
        for (int k = 0; k < n; ++k) {
            if (k)
                s += u' ';
            s += QString::fromLatin1(words[pick(14)]);
        }
        return s;
    };
    TXML doc;
    TXMLElement *root = doc.NewElement(QStringLiteral("CATALOGUE"));
    root->SetAttribute(QStringLiteral("Version"), QStringLiteral("5.0.0.1"));
    int id = 0;
    qint64 written = 0;
    while (written < targetBytes) {
        TXMLElement *group = root->NewElement(QStringLiteral("GROUP"));
        group->SetAttribute(QStringLiteral("Name"), phrase(2));
        for (int m = 0; m < 50; ++m, ++id) {
            TXMLElement *movie = group->NewElement(QStringLiteral("MOVIE"));
            movie->SetAttribute(QStringLiteral("Name"), QStringLiteral("M%1").arg(id));
            movie->SetAttribute(QStringLiteral("File"), QStringLiteral("movies\\%1\\%2.mp4").arg(phrase(1)).arg(id));
            movie->SetAttribute(QStringLiteral("Duration"), QString::number(1000 + pick(100000)));
            movie->SetAttribute(QStringLiteral("Category"), phrase(1));
            movie->SetAttribute(QStringLiteral("Thumb"), QStringLiteral("thumbs\\%1.jpg").arg(id));
            movie->NewElementValue(QStringLiteral("Title"), phrase(3));
            movie->NewElementValue(QStringLiteral("de_Title"), QStringLiteral("%1 \u00FCber %2").arg(phrase(2), phrase(1)));
            movie->NewElementValue(QStringLiteral("Keywords"), phrase(5));
            movie->NewElementValue(QStringLiteral("Description"),
                                   phrase(12) + QStringLiteral(" <b>&</b> \"") + phrase(8) + QStringLiteral("\"\r\n") + phrase(10));
            if (pick(3) == 0)
                movie->NewElement(QStringLiteral("Hidden"));
        }
        written += group->AsString().size();
    }
    return doc.XMLAsBytes();
}

template <typename F>
double bestSeconds(int runs, F &&f)
{
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// glibc defers part of the work of freeing many small blocks until the next request for a large
// one, which would charge it to the next parse: a large request here charges it to freeing.
void settleFrees()
{
    void *volatile block = std::malloc(64 * 1024);
    std::free(block);
}

double threadSeconds()
{
    return ThreadMs() / 1e3;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void printRow(const char *what, const std::vector<double> &v)
{
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    std::printf("%-34s %8.2f ms (%.2f-%.2f)\n", what, median(v) * 1e3, *lo * 1e3, *hi * 1e3);
}

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), size); }
};

} // namespace

int main(int argc, char **argv)
{
    const qint64 mb = argc > 1 ? std::atoll(argv[1]) : 20;
    QTemporaryDir tmp;
    const QString path = argc > 2 ? QString::fromLocal8Bit(argv[2]) : tmp.filePath(QStringLiteral("catalogue.xml"));

    const QByteArray bytes = makeCatalogue(mb * 1000 * 1000);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray file = f.readAll();
    const double size = double(file.size()) / 1e6;
    const int runs = qEnvironmentVariableIntValue("XML_BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("XML_BENCH_RUNS") : 7;
    std::printf("document: %s, %.1f MB\n", qPrintable(path), size);

    // For profiling: only our parse and free, as many times as the variable says (20 when not a number).
    if (qEnvironmentVariableIsSet("XML_BENCH_PROFILE_PARSE")) {
        const int times = qEnvironmentVariableIntValue("XML_BENCH_PROFILE_PARSE");
        for (int r = 0; r < (times > 0 ? times : 20); ++r) {
            TXML doc;
            doc.XMLFromBytes(file);
        }
        return 0;
    }

    // Ours and pugixml take turns (A B A B) in one process, so that both meet the same load, cache
    // and heap state; each step is timed in this thread's CPU time, so other work on the machine
    // does not count. Parse and free are timed apart (pugixml frees a few large pages).
    std::vector<double> oursParse, oursFree, pugiParse, pugiFree, textParse, textFree, changedFree;
    int elements = 0;
    size_t pugiNodes = 0;
    const QString text = DecodeText(file);
    for (int r = 0; r < runs; ++r) {
        {
            const double t0 = threadSeconds();
            auto doc = std::make_unique<TXML>();
            doc->XMLFromBytes(file);
            const double t1 = threadSeconds();
            elements = doc->GetElement(0)->ElementCount();
            const double t2 = threadSeconds();
            doc.reset();
            settleFrees();
            oursParse.push_back(t1 - t0);
            oursFree.push_back(threadSeconds() - t2);
        }
        {
            const double t0 = threadSeconds();
            auto doc = std::make_unique<pugi::xml_document>();
            const pugi::xml_parse_result res = doc->load_buffer(file.constData(), size_t(file.size()));
            const double t1 = threadSeconds();
            if (!res)
                std::fprintf(stderr, "pugixml: %s\n", res.description());
            pugiNodes = size_t(std::distance(doc->first_child().begin(), doc->first_child().end()));
            const double t2 = threadSeconds();
            doc.reset();
            settleFrees();
            pugiParse.push_back(t1 - t0);
            pugiFree.push_back(threadSeconds() - t2);
        }
        {
            const double t0 = threadSeconds();
            auto doc = std::make_unique<TXML>();
            doc->XMLFromString(text);
            const double t1 = threadSeconds();
            doc.reset();
            settleFrees();
            textParse.push_back(t1 - t0);
            textFree.push_back(threadSeconds() - t1);
        }
        {
            // A tree changed after reading is freed element by element.
            auto doc = std::make_unique<TXML>();
            doc->XMLFromBytes(file);
            doc->GetElement(0)->GetElement(0)->SetAttribute(QStringLiteral("Name"), QStringLiteral("changed"));
            const double t0 = threadSeconds();
            doc.reset();
            settleFrees();
            changedFree.push_back(threadSeconds() - t0);
        }
    }
    TXML ours;
    ours.XMLFromString(text);
    QByteArray written;
    const double oursWrite = bestSeconds(runs, [&] { written = ours.XMLAsBytes(); });
    if (written != file) {
        std::fprintf(stderr, "our writer did not reproduce the document\n");
        return 1;
    }
    pugi::xml_document pdoc;
    pdoc.load_buffer(file.constData(), size_t(file.size()));
    const double pugiWrite = bestSeconds(runs, [&] {
        StringWriter w;
        pdoc.save(w, "", pugi::format_raw);
    });

    std::printf("groups: ours %d, pugixml %zu; %d interleaved runs, thread CPU time, median (min-max)\n",
                elements, pugiNodes, runs);
    printRow("parse, ours (file bytes)", oursParse);
    printRow("parse, pugixml (load_buffer)", pugiParse);
    printRow("parse, ours (UTF-16 text)", textParse);
    printRow("free, ours", oursFree);
    printRow("free, pugixml", pugiFree);
    printRow("free, ours (UTF-16 text)", textFree);
    printRow("free, ours (changed tree)", changedFree);
    std::printf("%-34s %8.2fx (goal <= 1.5)\n", "parse ratio, ours / pugixml", median(oursParse) / median(pugiParse));
    std::printf("%-34s %8.2fx (goal <= 10)\n", "free ratio, ours / pugixml",
                median(oursFree) / std::max(median(pugiFree), 1e-6));
    std::printf("%-34s %8.1f MB/s\n", "write, ours", size / oursWrite);
    std::printf("%-34s %8.1f MB/s\n", "write, pugixml (raw)", size / pugiWrite);
    return 0;
}
