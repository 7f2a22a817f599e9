// bench_search [elements]: a generated catalogue (animations, pictures and presentation templates
// in the ratio 6:3:1, each with keywords behind a SEARCH template that refers to two further
// attributes) and an album of 500 pictures. Figures (median of 15 runs, milliseconds):
// - snapshot: the GUI thread expands every searched element's SEARCH text (a new snapshot);
// - key check: the GUI thread's cost when the cached snapshot still answers;
// - search: from starting a search thread to its completion on the GUI thread, for a word that
//   hits 1 % of the elements and for a wildcard that hits none.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include <QCoreApplication>

#include "SearchCore.h"
#include "XML.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString Catalogue(int n)
{
    QString s = QStringLiteral("<PLENDO>");
    const auto section = [&](const char *tag, const char *item, int count, int offset) {
        s += QStringLiteral("<%1 SEARCH=\"%SHORTDISPLAYNAME%;%KEYWORDS%;%\\LOCALE%\">").arg(QLatin1String(tag));
        for (int i = 0; i < count; ++i) {
            const int k = offset + i;
            s += QStringLiteral("<%1 Name=\"n%2\" SHORTDISPLAYNAME=\"Item %2 %3\" KEYWORDS=\"kw%4;jaw %5;%6\"/>")
                     .arg(QLatin1String(item))
                     .arg(k)
                     .arg(k % 100 == 0 ? QStringLiteral("needle") : QStringLiteral("plain"))
                     .arg(k % 37)
                     .arg(k % 11)
                     .arg(QStringLiteral("molar premolar incisor canine"));
        }
        s += QStringLiteral("</%1>").arg(QLatin1String(tag));
    };
    section("MOVIES", "MOVIE", n * 6 / 10, 0);
    section("IMAGES", "Image", n * 3 / 10, n * 6 / 10);
    section("PRESENTATIONS", "PRESENTATION", n - n * 9 / 10, n * 9 / 10);
    return s + QStringLiteral("</PLENDO>");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(10, atoi(argv[1])) : 10000;
    TXML doc;
    doc.XMLFromString(Catalogue(n));
    TXMLElement albums(QStringLiteral("ALBUMS"));
    albums.SetAttribute(QStringLiteral("SEARCH"), QStringLiteral("%SHORTDISPLAYNAME%"));
    TXMLElement *album = albums.NewElement(QStringLiteral("ALBUM"));
    for (int i = 0; i < 500; ++i)
        album->NewElement(QStringLiteral("Image"))->SetAttribute(QStringLiteral("SHORTDISPLAYNAME"), QStringLiteral("scan %1").arg(i));
    const std::vector<TXMLElementHolder *> roots{&doc, &albums};

    std::vector<double> build, key;
    std::shared_ptr<TSearchSnapshot> snapshot;
    for (int r = 0; r < 15; ++r) {
        const auto t0 = Clock::now();
        snapshot = TSearchSnapshot::Build(roots, QStringLiteral("en"));
        build.push_back(Ms(Clock::now() - t0));
        const auto t1 = Clock::now();
        const TSnapshotKey k = TSnapshotKey::Of(roots, QStringLiteral("en"), 1);
        key.push_back(Ms(Clock::now() - t1));
        if (k.sections.empty())
            return 1;
    }
    const auto search = [&](const QString &text, int &hits) {
        std::vector<double> times;
        for (int r = 0; r < 15; ++r) {
            TSearchThread thread(text, snapshot);
            bool done = false;
            thread.OnComplete = [&](TSearchThread &t) {
                hits = int(t.Results().size());
                done = true;
            };
            const auto t0 = Clock::now();
            thread.Start();
            threads::GuiWait([&] { return done; });
            times.push_back(Ms(Clock::now() - t0));
            thread.WaitFor();
        }
        return Median(times);
    };
    int hitsWord = 0, hitsNone = 0;
    const double word = search(QStringLiteral("needle"), hitsWord);
    const double none = search(QStringLiteral("pre*zz?q"), hitsNone);
    std::printf("elements searched: %d (catalogue %d + album 500)\n", snapshot->Count(), n);
    std::printf("snapshot (GUI thread, new): %.2f ms\n", Median(build));
    std::printf("snapshot key check (GUI thread, cached): %.3f ms\n", Median(key));
    std::printf("search \"needle\" (%d hits): %.2f ms\n", hitsWord, word);
    std::printf("search \"pre*zz?q\" (%d hits): %.2f ms\n", hitsNone, none);
    return 0;
}
