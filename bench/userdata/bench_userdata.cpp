// LoadXML and SaveXML of a generated catalogue (movies and pictures with groups, presentation
// templates and the user's presentations) and a user file whose session record holds 5,000
// entries, with notes and albums; then the count of changed items the library's badges refresh
// after every pause and loop of a movie (ISUPDATE and ISMOVED of each grouped item read through
// the notes overlay and the catalogue, as the panes read them), and one refresh of the three
// badges as the form's count refresh (message 0x609) makes it: the panes' own count through the
// form's attribute reader, with a locale and a translator set (goal: under 10 ms at 20,000 items,
// ./bench/userdata/run.sh 5 20000). The overlay holds NOTES notes of the user's own, each with a
// name and a few lines of rich text as the notes window stores them.
// Usage: bench_userdata [ROUNDS] [ITEMS] [NOTES] (defaults 10, 2,000 and 300); prints the median and
// best time of each operation in milliseconds (thread CPU time; for the load and the save also the
// wall time, "-wall": a save waits for fdatasync and the rename, which take no CPU of the thread),
// each round's figures on a "raw" line (run.sh reads those), and the sizes of the files.
#include <algorithm>
#include <ctime>
#include <sys/resource.h>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextDocument>

#include "AsciiCase.h"
#include "ChangeCounts.h"
#include "DataFolders.h"
#include "GenericFileSystem.h"
#include "Params.h"
#include "RichText.h"
#include "TimeStamp.h"
#include "UserData.h"
#include "UserDataTiles.h"
#include "XML.h"
#include "../BenchClock.h"

namespace {

int kMovies = 1200;
int kImages = 800;
int kNotes = 300;
constexpr int kRecordEntries = 5000;

class BenchHost : public TUserDataHost {
public:
    bool OptionBool(const QString &) override { return false; }
    QString OptionString(const QString &) override { return {}; }
    int OptionInteger(const QString &name) override { return name == QLatin1String("SessionAge") ? 30 : 0; }
    void ApplyProductConfiguration(TXMLElement *) override {}
    void PrepareSearch(TXMLElementHolder *, QStringList &) override {}
    int Message(const QString &, const QString &, int, const QStringList &) override { return kResultCancel; }
};

QString Item(const char *tag, int i)
{
    return QStringLiteral("%1%2").arg(QLatin1String(tag)).arg(i);
}

QByteArray MakeCatalogue()
{
    TXML doc;
    TXMLElement *root = doc.NewElement(QStringLiteral("PLENDO"));
    TXMLElement *movies = root->NewElement(QStringLiteral("MOVIES"));
    movies->SetAttribute(QStringLiteral("CONTENT-LEVEL"), QStringLiteral("12"));
    for (int i = 0; i < kMovies; ++i) {
        TXMLElement *m = movies->NewElement(QStringLiteral("MOVIE"));
        m->SetAttribute(QStringLiteral("Name"), Item("movie", i));
        m->SetAttribute(QStringLiteral("MOVIE"), Item("movie", i) + QStringLiteral(".mp4"));
        m->SetAttribute(QStringLiteral("DISPLAYNAME"), QStringLiteral("Movie number %1 of the knee").arg(i));
        m->SetAttribute(QStringLiteral("THUMBNAIL"), Item("thumb", i) + QStringLiteral(".jpg"));
        m->SetAttribute(QStringLiteral("SEARCH"), QStringLiteral("knee;ligament;%SHORTDISPLAYNAME%;"));
        m->NewElementValue(QStringLiteral("NOTES"), QStringLiteral("Notes for movie %1, a line or two of text.").arg(i));
        if (i % 97 == 0)
            m->SetAttribute(QStringLiteral("ISUPDATE"), QStringLiteral("YES"));
    }
    TXMLElement *images = root->NewElement(QStringLiteral("IMAGES"));
    for (int i = 0; i < kImages; ++i) {
        TXMLElement *p = images->NewElement(QStringLiteral("Image"));
        p->SetAttribute(QStringLiteral("Name"), Item("image", i));
        p->SetAttribute(QStringLiteral("FILENAME"), Item("image", i) + QStringLiteral(".jpg"));
        p->SetAttribute(QStringLiteral("DISPLAYNAME"), QStringLiteral("Picture %1").arg(i));
    }
    TXMLElement *movieGroups = root->NewElement(QStringLiteral("MOVIEGROUPS"));
    const int movieGroupCount = std::max(1, kMovies / 30);
    for (int g = 0; g < movieGroupCount; ++g) {
        TXMLElement *group = movieGroups->NewElement(QStringLiteral("MOVIEGROUP"));
        group->SetAttribute(QStringLiteral("Name"), Item("group", g));
        for (int i = g; i < kMovies; i += movieGroupCount)
            group->NewElement(QStringLiteral("MOVIE"))->SetAttribute(QStringLiteral("Name"), Item("movie", i));
    }
    TXMLElement *imageGroups = root->NewElement(QStringLiteral("IMAGEGROUPS"));
    const int imageGroupCount = std::max(1, kImages / 40);
    for (int g = 0; g < imageGroupCount; ++g) {
        TXMLElement *group = imageGroups->NewElement(QStringLiteral("IMAGEGROUP"));
        group->SetAttribute(QStringLiteral("Name"), Item("igroup", g));
        for (int i = g; i < kImages; i += imageGroupCount)
            group->NewElement(QStringLiteral("Image"))->SetAttribute(QStringLiteral("Name"), Item("image", i));
    }
    TXMLElement *presentations = root->NewElement(QStringLiteral("PRESENTATIONS"));
    TXMLElement *sequences = root->NewElement(QStringLiteral("SEQUENCES"));
    for (int s = 0; s < 100; ++s) {
        TXMLElement *p = presentations->NewElement(QStringLiteral("PRESENTATION"));
        p->SetAttribute(QStringLiteral("Name"), Item("template", s));
        TXMLElement *q = sequences->NewElement(QStringLiteral("SEQUENCE"));
        q->SetAttribute(QStringLiteral("Name"), Item("presentation", s));
        for (int k = 0; k < 12; ++k) {
            p->NewElement(QStringLiteral("MOVIE"))->SetAttribute(QStringLiteral("Name"), Item("movie", (s * 7 + k) % kMovies));
            q->NewElement(QStringLiteral("MOVIE"))->SetAttribute(QStringLiteral("Name"), Item("movie", (s * 11 + k) % kMovies));
        }
    }
    TXMLElement *features = root->NewElement(QStringLiteral("FEATURES"));
    for (int f = 0; f < 10; ++f)
        features->NewElement(QStringLiteral("FEATURE"))->SetAttribute(QStringLiteral("Name"), Item("feature", f));
    return doc.XMLAsBytes();
}

QByteArray MakeUserFile()
{
    TXML doc;
    TXMLElement *root = doc.NewElement(QStringLiteral("PLENDO"));
    TXMLElement *albums = root->NewElement(QStringLiteral("ALBUMS"));
    for (int a = 0; a < 20; ++a) {
        TXMLElement *album = albums->NewElement(QStringLiteral("ALBUM"));
        album->SetAttribute(QStringLiteral("Name"), Item("album", a));
        album->SetAttribute(QStringLiteral("FOLDER"), QStringLiteral("C:\\pictures\\%1\\").arg(a));
        for (int k = 0; k < 25; ++k)
            album->NewElement(QStringLiteral("Image"))
                ->SetAttribute(QStringLiteral("FILENAME"), QStringLiteral("C:\\pictures\\%1\\%2.jpg").arg(a).arg(k));
    }
    TXMLElement *record = root->NewElement(QStringLiteral("RECORDING"));
    const qint64 today = DateTimeToTimeStampValue(QDateTime(QDate::currentDate(), QTime(0, 0)));
    for (int i = 0; i < kRecordEntries; ++i) {
        TXMLElement *e = record->NewElement(i % 50 == 0 ? QStringLiteral("SESSIONMARKER") : QStringLiteral("MOVIE"));
        if (i % 50 == 0)
            e->SetAttribute(QStringLiteral("MARKTYPE"), (i / 50) % 2 ? QStringLiteral("END") : QStringLiteral("START"));
        else
            e->SetAttribute(QStringLiteral("Name"), Item("movie", i % kMovies));
        e->SetAttribute(QStringLiteral("TIMESTAMP"), QString::number(today - qint64(i % 20) * kMSecsPerDay + i));
    }
    root->NewElement(QStringLiteral("SESSIONCONFIG"))->SetAttribute(QStringLiteral("Mode"), QStringLiteral("1"));
    TXMLElement *notes = root->NewElement(QStringLiteral("USERNOTES"));
    // The user's own names and notes, one overlay element each; the notes as the notes window
    // stores them (the program's rich text, a few lines). In the order the program saves them in
    // (by key, ignoring case), as the file is after any save.
    QTextDocument note;
    note.setPlainText(QStringLiteral("Patient NUMBER: explained the knee, the ligaments and the exercises for the next weeks.\n"
                                     "Showed the second movie twice; asked about the pain at night."));
    const QString noteRtf = richtext::WriteRtf(note);
    std::vector<int> noted(static_cast<size_t>(kNotes));
    for (int i = 0; i < kNotes; ++i)
        noted[size_t(i)] = i < kMovies ? (i * 37) % kMovies : i;
    std::sort(noted.begin(), noted.end(), [](int a, int b) { return AsciiCompareText(Item("movie", a), Item("movie", b)) < 0; });
    for (const int i : noted) {
        TXMLElement *n = notes->NewElement(QStringLiteral("MOVIE"));
        n->SetAttribute(QStringLiteral("Name"), Item("movie", i));
        n->SetAttribute(QStringLiteral("DISPLAYNAME"), QStringLiteral("My name %1").arg(i));
        n->NewElementValue(QStringLiteral("NOTES"), QString(noteRtf).replace(QStringLiteral("NUMBER"), QString::number(i)));
    }
    for (int i = 0; i < kMovies; i += 4) {
        TXMLElement *n = notes->NewElement(QStringLiteral("MOVIE"));
        n->SetAttribute(QStringLiteral("Name"), Item("movie", i));
        n->SetAttribute(QStringLiteral("ISUPDATE"), QStringLiteral("NO"));
    }
    return doc.XMLAsBytes();
}

bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The changed items of the movie and picture groups, as the badges count them.
int CountChanged(TUserData &data)
{
    int changed = 0;
    for (TXMLElement *groups : {data.MovieGroupsXML, data.ImageGroupsXML})
        for (TXMLElement *group : groups->Elements())
            for (TXMLElement *item : group->Elements())
                if (data.IndirectAttributeFromXMLdefault(item, QStringLiteral("ISUPDATE")).compare(u"YES", Qt::CaseInsensitive) == 0 ||
                    data.IndirectAttributeFromXMLdefault(item, QStringLiteral("ISMOVED")).compare(u"YES", Qt::CaseInsensitive) == 0)
                    ++changed;
    return changed;
}

// One refresh of the movie, picture and presentation badges, as the library panes make it.
int RefreshBadges(TUserData &data, TUserDataTiles &tiles, QWidget *badge, QLabel *label)
{
    const TAttributeReader read = tiles.AttributePass();
    int changed = 0;
    for (TXMLElement *list : {data.MovieGroupsXML, data.ImageGroupsXML, data.PresentationsXML})
        changed += CountChangedItems(list, badge, label, read);
    return changed;
}

// Wall-clock milliseconds (monotonic).
double WallMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Minor page faults of the process so far (fresh memory touched for the first time).
long MinorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

void Report(const char *what, std::vector<double> v)
{
    std::printf("raw %s", what);
    for (const double t : v)
        std::printf(" %.3f", t);
    std::printf("\n");
    std::sort(v.begin(), v.end());
    std::printf("%-12s median %8.1f ms   best %8.1f ms\n", what, v[v.size() / 2], v.front());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    const int items = argc > 2 ? std::max(10, QString::fromLocal8Bit(argv[2]).toInt()) : 2000;
    kNotes = argc > 3 ? std::max(0, QString::fromLocal8Bit(argv[3]).toInt()) : 300;
    kMovies = items * 3 / 5;
    kImages = items - kMovies;
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return 1;
    const QString root = tmp.path();
    qputenv("HOME", (root + QStringLiteral("/home")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toLocal8Bit());
    InitParamListFrom({QStringLiteral("Plendo")}, root + QStringLiteral("/bin/Plendo"), root + QStringLiteral("/desktop"));
    const QByteArray catalogue = MakeCatalogue();
    const QByteArray user = MakeUserFile();
    if (!WriteBytes(root + QStringLiteral("/content/Plendo.zav"), catalogue))
        return 1;
    TDataFolders folders;
    folders.SetDefaults();
    folders.basePath = root + QStringLiteral("/content\\");
    folders.CheckFilenames(true);
    const QString userDisk = ResolveDiskPath(folders.userFilename);
    if (!WriteBytes(userDisk, user))
        return 1;
    BenchHost host;
    std::vector<double> loads;
    std::vector<double> saves;
    std::vector<double> loadFaults;
    std::vector<double> saveFaults;
    std::vector<double> loadWalls;
    std::vector<double> saveWalls;
    std::vector<double> firstCounts;
    std::vector<double> counts;
    std::vector<double> refreshes;
    int changed = 0;
    int badged = 0;
    QWidget badge;
    QLabel label(&badge);
    for (int r = 0; r < rounds; ++r) {
        TUserData data(folders, host);
        const long f0 = MinorFaults();
        const double w0 = WallMs();
        const double t0 = ThreadMs();
        if (data.LoadXML() != taSuccess)
            return 2;
        const double t1 = ThreadMs();
        const double w1 = WallMs();
        const long f1 = MinorFaults();
        if (!data.SaveXML(false))
            return 3;
        const double t2 = ThreadMs();
        const double w2 = WallMs();
        loadWalls.push_back(w1 - w0);
        saveWalls.push_back(w2 - w1);
        loadFaults.push_back(double(f1 - f0));
        saveFaults.push_back(double(MinorFaults() - f1));
        changed = CountChanged(data);
        const double t3 = ThreadMs();
        CountChanged(data);
        const double t4 = ThreadMs();
        loads.push_back(t1 - t0);
        saves.push_back(t2 - t1);
        firstCounts.push_back(t3 - t2);
        counts.push_back(t4 - t3);
        // The program's translator: values looked up among its texts, none of them these.
        data.localeCode = QStringLiteral("de");
        QHash<QString, QString> texts;
        for (int k = 0; k < 500; ++k)
            texts.insert(QStringLiteral("text %1").arg(k), QStringLiteral("Text %1").arg(k));
        data.xlate = [&texts](const QString &s) { return s.isEmpty() ? s : texts.value(s, s); };
        TUserDataTiles tiles(data, folders);
        RefreshBadges(data, tiles, &badge, &label);
        for (int k = 0; k < 5; ++k) {
            const double t5 = ThreadMs();
            badged = RefreshBadges(data, tiles, &badge, &label);
            refreshes.push_back(ThreadMs() - t5);
        }
        data.xlate = nullptr;
        if (r == 0)
            std::printf("catalogue %d items, %lld bytes; %d notes; user file %lld bytes read, %lld written; record %d entries kept\n",
                        kMovies + kImages, (long long)catalogue.size(), kNotes, (long long)user.size(),
                        (long long)QFileInfo(userDisk).size(), data.SessionRecordXML->ElementCount());
    }
    std::printf("%d rounds\n", rounds);
    std::printf("%d changed items counted\n", changed);
    Report("LoadXML", loads);
    Report("SaveXML", saves);
    Report("LoadXML-wall", loadWalls);
    Report("SaveXML-wall", saveWalls);
    Report("LoadXML-faults", loadFaults);
    Report("SaveXML-faults", saveFaults);
    Report("count-first", firstCounts);
    Report("count-again", counts);
    std::printf("%d changed items on the badges\n", badged);
    Report("badges-0x609", refreshes);
    return 0;
}
