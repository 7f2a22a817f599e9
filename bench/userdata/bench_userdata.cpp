// LoadXML and SaveXML of a generated catalogue of 2,000 items (movies and pictures with groups,
// presentation templates and the user's presentations) and a user file whose session record holds
// 5,000 entries, with notes and albums. Usage: bench_userdata [ROUNDS] [NOTES] (default 10 rounds,
// 300 notes; 40000 notes show the save of a user who named much); prints the
// median and best time of each operation in milliseconds and the sizes of the files.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "DataFolders.h"
#include "GenericFileSystem.h"
#include "Params.h"
#include "TimeStamp.h"
#include "UserData.h"
#include "XML.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMovies = 1200;
constexpr int kImages = 800;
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
    }
    TXMLElement *images = root->NewElement(QStringLiteral("IMAGES"));
    for (int i = 0; i < kImages; ++i) {
        TXMLElement *p = images->NewElement(QStringLiteral("Image"));
        p->SetAttribute(QStringLiteral("Name"), Item("image", i));
        p->SetAttribute(QStringLiteral("FILENAME"), Item("image", i) + QStringLiteral(".jpg"));
        p->SetAttribute(QStringLiteral("DISPLAYNAME"), QStringLiteral("Picture %1").arg(i));
    }
    TXMLElement *movieGroups = root->NewElement(QStringLiteral("MOVIEGROUPS"));
    for (int g = 0; g < 40; ++g) {
        TXMLElement *group = movieGroups->NewElement(QStringLiteral("MOVIEGROUP"));
        group->SetAttribute(QStringLiteral("Name"), Item("group", g));
        for (int i = g; i < kMovies; i += 40)
            group->NewElement(QStringLiteral("MOVIE"))->SetAttribute(QStringLiteral("Name"), Item("movie", i));
    }
    TXMLElement *imageGroups = root->NewElement(QStringLiteral("IMAGEGROUPS"));
    for (int g = 0; g < 20; ++g) {
        TXMLElement *group = imageGroups->NewElement(QStringLiteral("IMAGEGROUP"));
        group->SetAttribute(QStringLiteral("Name"), Item("igroup", g));
        for (int i = g; i < kImages; i += 20)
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

QByteArray MakeUserFile(int noteCount)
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
    for (int i = 0; i < noteCount; ++i) {
        TXMLElement *n = notes->NewElement(QStringLiteral("MOVIE"));
        n->SetAttribute(QStringLiteral("Name"), i < kMovies ? Item("movie", (i * 37) % kMovies) : Item("named", noteCount - i));
        n->SetAttribute(QStringLiteral("DISPLAYNAME"), QStringLiteral("My name %1").arg(i));
    }
    return doc.XMLAsBytes();
}

bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void Report(const char *what, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::printf("%-8s median %8.1f ms   best %8.1f ms\n", what, v[v.size() / 2], v.front());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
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
    const int noteCount = argc > 2 ? std::max(0, QString::fromLocal8Bit(argv[2]).toInt()) : 300;
    const QByteArray user = MakeUserFile(noteCount);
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
    for (int r = 0; r < rounds; ++r) {
        TUserData data(folders, host);
        const auto t0 = Clock::now();
        if (data.LoadXML() != taSuccess)
            return 2;
        const auto t1 = Clock::now();
        if (!data.SaveXML(false))
            return 3;
        const auto t2 = Clock::now();
        loads.push_back(Ms(t1 - t0));
        saves.push_back(Ms(t2 - t1));
        if (r == 0)
            std::printf("catalogue %d items, %lld bytes; user file %lld bytes read, %lld written; record %d entries kept\n",
                        kMovies + kImages, (long long)catalogue.size(), (long long)user.size(),
                        (long long)QFileInfo(userDisk).size(), data.SessionRecordXML->ElementCount());
    }
    std::printf("%d rounds\n", rounds);
    Report("LoadXML", loads);
    Report("SaveXML", saves);
    return 0;
}
