// The thumbnail cache: sizes, cache files and their ages, the worker and its hand-over.
#include <sys/stat.h>

#include <random>
#include <thread>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include "ContainerFixtures.h"
#include "FifoWatchdog.h"
#include "GenericFileSystem.h"
#include "ImageCache.h"
#include "QuilImageFiles.h"
#include "TestSupport.h"
#include "Threads.h"

using namespace std::chrono_literals;

namespace {

// A picture whose left half is red and right half blue, so that a thumbnail can be told apart
// from a stretched or foreign one.
QImage TwoTone(int w, int h, QColor left = Qt::red, QColor right = Qt::blue)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h, left);
    p.fillRect(w / 2, 0, w - w / 2, h, right);
    return img;
}

QByteArray Encode(const QImage &img, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format);
    return bytes;
}

bool Near(QRgb a, QColor b)
{
    return std::abs(qRed(a) - b.red()) < 40 && std::abs(qGreen(a) - b.green()) < 40 && std::abs(qBlue(a) - b.blue()) < 40;
}

void SetAge(const QString &path, const QDateTime &when)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// Waits on the GUI thread (running handed-over calls) until cond holds.
bool WaitUntil(const std::function<bool()> &cond, std::chrono::milliseconds timeout = 20s)
{
    return threads::GuiWait(cond, timeout);
}

// Content: a container with dated JPEGs, and a few disk files, in one layered set.
struct Content : ::testing::Test {
    QTemporaryDir dir;
    QString base, cacheDir;
    TQuilImageFiles set;
    QImage loading = TwoTone(8, 8, Qt::green, Qt::green);

    void SetUp() override
    {
        base = dir.path() + QStringLiteral("/content");
        cacheDir = dir.path() + QStringLiteral("/common/thumbCache");
        std::vector<fixtures::Entry> entries{
            {"clips\\photo.jpg", Encode(TwoTone(400, 300), "JPEG"), 43831.5},
            {"clips\\tall.png", Encode(TwoTone(300, 400, Qt::yellow, Qt::black), "PNG"), 43831.5},
            {"clips\\exact.png", Encode(TwoTone(160, 120), "PNG"), 43831.5},
            {"clips\\broken.jpg", "this is not a picture", 43831.5},
        };
        for (int i = 0; i < 12; ++i)
            entries.push_back({QStringLiteral("many\\p%1.jpg").arg(i).toUtf8(),
                               Encode(TwoTone(200 + 20 * i, 150 + 30 * (i % 4)), "JPEG"), 43831.5});
        ASSERT_TRUE(testsupport::writeFile(base + QStringLiteral("/media.qcf"), fixtures::BuildContainer(1, entries)));
        set.Open(base + QStringLiteral("/media.qcf"), true, true);
        ASSERT_EQ(set.ContainerCount(), 1);
        GlobalImageFiles = &set;
    }
    void TearDown() override { GlobalImageFiles = nullptr; }

    QString Name(const char *relative) const { return base + QLatin1Char('/') + QLatin1String(relative); }

    std::unique_ptr<TImageCache> NewCache()
    {
        auto cache = std::make_unique<TImageCache>();
        cache->SetCacheDir(cacheDir);
        cache->SetLoadingImage(loading);
        cache->SetNotFoundImage(TwoTone(50, 50, Qt::gray, Qt::gray));
        return cache;
    }

    QStringList CacheFiles() const { return QDir(cacheDir).entryList(QDir::Files, QDir::Name); }
};

} // namespace

TEST_F(Content, JpegInAContainerGivesItsThumbnailAndASecondRunDecodesNothing)
{
    const QString photo = Name("clips/photo.jpg");
    {
        auto cache = NewCache();
        const QImage t = cache->GetThumbnail(photo, QSize(160, 160));
        ASSERT_EQ(t.size(), QSize(213, 160));
        EXPECT_TRUE(Near(t.pixel(20, 80), Qt::red));
        EXPECT_TRUE(Near(t.pixel(190, 80), Qt::blue));
        EXPECT_EQ(cache->DecodeCount(), 1);
        const QString file = cache->GetThumbnailFile(photo, QSize(160, 160));
        EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(cacheDir).absoluteFilePath());
        EXPECT_TRUE(QFileInfo(file).fileName().contains(QStringLiteral("clips%photo.jpg."))) << file.toStdString();
        EXPECT_TRUE(file.endsWith(QStringLiteral(".160x160.bmp")));
        EXPECT_EQ(QImageReader(file).size(), QSize(213, 160));

        // A second size: a second key and file; a known size is not made again.
        EXPECT_EQ(cache->GetThumbnail(photo, QSize(100, 40)).size(), QSize(100, 75));
        EXPECT_EQ(cache->GetThumbnail(photo, QSize(160, 160)).size(), QSize(213, 160));
        EXPECT_EQ(cache->DecodeCount(), 2);
        EXPECT_EQ(cache->GetImageItem(photo)->Keys().size(), 2);
        EXPECT_EQ(CacheFiles().size(), 2);
    }
    // The entry is dated 2020, the cache files now: the next run reads the files.
    auto cache = NewCache();
    const QImage again = cache->GetThumbnail(photo, QSize(160, 160));
    EXPECT_EQ(again.size(), QSize(213, 160));
    EXPECT_TRUE(Near(again.pixel(190, 80), Qt::blue));
    EXPECT_EQ(cache->GetThumbnail(Name("clips/PHOTO.JPG"), QSize(100, 40)).size(), QSize(100, 75))
        << "names ignore case";
    EXPECT_EQ(cache->DecodeCount(), 0);
    EXPECT_EQ(cache->ItemCount(), 1);
}

TEST_F(Content, SourceAgeAgainstTheCacheFile)
{
    // A disk source outside the base folder.
    const QString source = dir.path() + QStringLiteral("/pictures/a.jpg");
    ASSERT_TRUE(testsupport::writeFile(source, Encode(TwoTone(400, 300), "JPEG")));
    QString file;
    {
        auto cache = NewCache();
        file = cache->GetThumbnailFile(source, QSize(160, 160));
        ASSERT_TRUE(QFileInfo::exists(file));
        EXPECT_EQ(cache->DecodeCount(), 1);
    }
    const QDateTime cacheTime = QFileInfo(file).lastModified();
    struct {
        const char *what;
        int sourceOffsetSeconds; // against the cache file
        int decodes;
    } cases[] = {
        {"equal age redraws", 0, 1},
        {"an older source reads the file", -3600, 0},
        {"a newer source redraws", 3600, 1},
    };
    for (const auto &c : cases) {
        SetAge(file, cacheTime);
        SetAge(source, cacheTime.addSecs(c.sourceOffsetSeconds));
        auto cache = NewCache();
        EXPECT_EQ(cache->GetThumbnail(source, QSize(160, 160)).size(), QSize(213, 160)) << c.what;
        EXPECT_EQ(cache->DecodeCount(), c.decodes) << c.what;
    }
    // A redraw rewrites the file with the new picture.
    ASSERT_TRUE(testsupport::writeFile(source, Encode(TwoTone(400, 300, Qt::green, Qt::green), "JPEG")));
    SetAge(source, cacheTime.addSecs(7200));
    NewCache()->GetThumbnail(source, QSize(160, 160));
    SetAge(source, QDateTime::currentDateTime().addSecs(-7200));
    auto cache = NewCache();
    EXPECT_TRUE(Near(cache->GetThumbnail(source, QSize(160, 160)).pixel(190, 80), Qt::green));
    EXPECT_EQ(cache->DecodeCount(), 0);
}

TEST_F(Content, SpecialSources)
{
    auto cache = NewCache();
    // Already the thumbnail's size: no file while drawing, but GetThumbnailFile names a real file.
    const QString exact = Name("clips/exact.png");
    EXPECT_EQ(cache->GetThumbnail(exact, QSize(160, 120)).size(), QSize(160, 120));
    EXPECT_TRUE(CacheFiles().isEmpty());
    const QString file = cache->GetThumbnailFile(exact, QSize(160, 120));
    EXPECT_EQ(QImageReader(file).size(), QSize(160, 120));

    // Found nowhere: the not-found picture stands in, but no cache file is written for it.
    const QImage missing = cache->GetThumbnail(Name("clips/none.jpg"), QSize(100, 100));
    EXPECT_EQ(missing.size(), QSize(100, 100));
    EXPECT_TRUE(Near(missing.pixel(50, 50), Qt::gray));
    EXPECT_EQ(cache->GetImage(Name("clips/none.jpg")).size(), QSize(50, 50));
    EXPECT_EQ(CacheFiles().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(cache->GetThumbnailFile(Name("clips/none.jpg"), QSize(100, 100))));

    // Unreadable: no thumbnail and no cache file; a background request empties its picture.
    EXPECT_TRUE(cache->GetThumbnail(Name("clips/broken.jpg"), QSize(100, 100)).isNull());
    EXPECT_FALSE(QFileInfo::exists(cache->GetThumbnailFile(Name("clips/broken.jpg"), QSize(100, 100))));
    EXPECT_EQ(CacheFiles().size(), 1);
    TPicture pic;
    cache->GetThumbnailNoWait(Name("clips/broken.jpg"), QSize(90, 90), &pic, false);
    EXPECT_EQ(pic.Graphic().size(), loading.size());
    EXPECT_TRUE(WaitUntil([&] { return pic.Empty(); }));

    // A portrait picture with transparency-free PNG: the box is covered on the other side.
    EXPECT_EQ(cache->GetThumbnail(Name("clips/tall.png"), QSize(160, 160)).size(), QSize(160, 213));

    // Full pictures respect the limits.
    cache->MaxImageWidth = 100;
    EXPECT_EQ(cache->GetImage(Name("clips/photo.jpg")).size(), QSize(100, 75));
}

TEST_F(Content, ASourceThatAppearsLaterIsDrawnFromIt)
{
    // An unpacked container, a drive mounted later: the file comes with an older date than
    // the cache files made while it was missing.
    const QString late = dir.path() + QStringLiteral("/pictures/late.jpg");
    EXPECT_TRUE(Near(NewCache()->GetThumbnail(late, QSize(160, 160)).pixel(50, 50), Qt::gray));
    EXPECT_TRUE(CacheFiles().isEmpty());
    ASSERT_TRUE(testsupport::writeFile(late, Encode(TwoTone(400, 300), "JPEG")));
    SetAge(late, QDateTime::currentDateTime().addDays(-30));
    auto cache = NewCache();
    const QImage t = cache->GetThumbnail(late, QSize(160, 160));
    ASSERT_EQ(t.size(), QSize(213, 160));
    EXPECT_TRUE(Near(t.pixel(20, 80), Qt::red));
}

TEST_F(Content, DiskFilesAreTheirResolvedNamesContainerNamesFoldCase)
{
    // Two files on Linux whose names differ in case only: two pictures, two cache files.
    const QString folder = dir.path() + QStringLiteral("/pictures/");
    ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("IMG.png"), Encode(TwoTone(400, 300), "PNG")));
    ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("img.png"),
                                       Encode(TwoTone(400, 300, Qt::green, Qt::green), "PNG")));
    ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("solo.png"),
                                       Encode(TwoTone(400, 300, Qt::yellow, Qt::yellow), "PNG")));
    for (const char *name : {"IMG.png", "img.png", "solo.png"})
        SetAge(folder + QLatin1String(name), QDateTime::currentDateTime().addSecs(-3600));
    {
        auto cache = NewCache();
        EXPECT_TRUE(Near(cache->GetThumbnail(folder + QStringLiteral("IMG.png"), QSize(160, 160)).pixel(20, 80), Qt::red));
        EXPECT_TRUE(Near(cache->GetThumbnail(folder + QStringLiteral("img.png"), QSize(160, 160)).pixel(20, 80), Qt::green));
        EXPECT_TRUE(Near(cache->GetImage(folder + QStringLiteral("IMG.png")).pixel(20, 80), Qt::red));
        EXPECT_EQ(cache->ItemCount(), 2);
        EXPECT_EQ(CacheFiles().size(), 2);
        // Case variants of one file share its item and its cache file.
        cache->GetThumbnail(folder + QStringLiteral("solo.png"), QSize(160, 160));
        EXPECT_TRUE(Near(cache->GetThumbnail(folder + QStringLiteral("SOLO.PNG"), QSize(160, 160)).pixel(20, 80), Qt::yellow));
        EXPECT_EQ(cache->ItemCount(), 3);
        EXPECT_EQ(cache->DecodeCount(), 4); // three thumbnails and one full picture
        EXPECT_EQ(cache->GetThumbnailFile(folder + QStringLiteral("Solo.Png"), QSize(160, 160)),
                  cache->GetThumbnailFile(folder + QStringLiteral("solo.png"), QSize(160, 160)));
        // Entries of a container keep folding case.
        cache->GetThumbnail(Name("clips/photo.jpg"), QSize(160, 160));
        cache->GetThumbnail(Name("CLIPS/Photo.JPG"), QSize(160, 160));
        EXPECT_EQ(cache->ItemCount(), 4);
    }
    // The next run reads each file's own cache file.
    auto cache = NewCache();
    EXPECT_TRUE(Near(cache->GetThumbnail(folder + QStringLiteral("img.png"), QSize(160, 160)).pixel(20, 80), Qt::green));
    EXPECT_TRUE(Near(cache->GetThumbnail(folder + QStringLiteral("IMG.png"), QSize(160, 160)).pixel(20, 80), Qt::red));
    EXPECT_TRUE(Near(cache->GetThumbnail(folder + QStringLiteral("SOLO.png"), QSize(160, 160)).pixel(20, 80), Qt::yellow));
    EXPECT_EQ(cache->DecodeCount(), 0);
}

TEST_F(Content, PicturesBeyondTheReadersDefaultLimit)
{
    // 36 megapixels: above the 128 MB a picture reader allows by default. One bit a pixel keeps
    // the fixture small; the reader counts every picture at 32 bits.
    const QString big = dir.path() + QStringLiteral("/pictures/36mp.png");
    QImage mono(6960, 5220, QImage::Format_Mono);
    mono.fill(0);
    ASSERT_TRUE(testsupport::writeFile(big, Encode(mono, "PNG")));
    auto cache = NewCache();
    EXPECT_EQ(cache->GetImage(big).size(), QSize(6960, 5220));
    const QImage t = cache->GetThumbnail(big, QSize(160, 160));
    EXPECT_EQ(t.size(), QSize(213, 160));
}

TEST_F(Content, SemiTransparentSixteenBitPngKeepsItsShade)
{
    // Half-transparent black over the white of a thumbnail is middle grey, not a light one.
    QImage deep(400, 300, QImage::Format_RGBA64);
    deep.fill(QColor(0, 0, 0, 128));
    const QString file = dir.path() + QStringLiteral("/pictures/shade.png");
    ASSERT_TRUE(testsupport::writeFile(file, Encode(deep, "PNG")));
    ASSERT_EQ(QImageReader(file).imageFormat(), QImage::Format_RGBA64);
    auto cache = NewCache();
    const QImage t = cache->GetThumbnail(file, QSize(160, 160));
    ASSERT_EQ(t.size(), QSize(213, 160));
    EXPECT_NEAR(qRed(t.pixel(100, 80)), 127, 6);
    // The same from the full picture once it is loaded.
    cache->GetImage(file);
    const QImage fromFull = cache->GetThumbnail(file, QSize(80, 80));
    ASSERT_EQ(fromFull.size(), QSize(106, 80));
    EXPECT_NEAR(qRed(fromFull.pixel(50, 40)), 127, 6);
}

TEST(ImageCacheNames, FlatNamesInsideTheCacheFolder)
{
    const QString dir = QStringLiteral("/var/cache/plendo/thumbCache");
    struct {
        QString source;
        QString start;
    } cases[] = {
        {QStringLiteral("/home/u/a.jpg"), QStringLiteral("%home%u%a.jpg.")},
        {QStringLiteral("C:\\Media\\Clips\\clip1.jpg"), QStringLiteral("C%%Media%Clips%clip1.jpg.")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("..%..%etc%passwd.")},
        {QStringLiteral(".."), QStringLiteral("...")},
    };
    for (const auto &c : cases) {
        const QString b = ImageCacheBase(c.source, dir);
        EXPECT_TRUE(b.startsWith(c.start)) << b.toStdString();
        EXPECT_EQ(b.size(), c.start.size() + 8) << "the hash follows";
        EXPECT_FALSE(b.contains(QLatin1Char('/')) || b.contains(QLatin1Char('\\')));
    }
    // Names that flatten alike still get their own files.
    EXPECT_NE(ImageCacheBase(QStringLiteral("/a/b%c.jpg"), dir), ImageCacheBase(QStringLiteral("/a%b/c.jpg"), dir));

    // Long names are cut to 220 characters with the folder, folders shortened alike, the file
    // name kept.
    const QString longName = QStringLiteral("/") + QString(60, u'f') + QStringLiteral("/") + QString(60, u'g') +
                             QStringLiteral("/") + QString(60, u'h') + QStringLiteral("/clip.jpg");
    const QString cut = ImageCacheBase(longName, dir);
    EXPECT_LE(cut.size() + dir.size(), 220);
    EXPECT_TRUE(cut.contains(QStringLiteral("%clip.jpg."))) << cut.toStdString();
    EXPECT_TRUE(cut.contains(QStringLiteral("ff%g"))) << cut.toStdString();
    // Two parts only: just the front is cut.
    const QString flat = QString(250, u'x') + QStringLiteral(".jpg");
    const QString front = ImageCacheBase(QStringLiteral("/") + flat, dir);
    EXPECT_LE(front.size() + dir.size(), 220);
    EXPECT_TRUE(front.contains(QStringLiteral("xxx.jpg.")));
    // Beyond ASCII, a file name still fits the system's 255 bytes.
    EXPECT_LE(ImageCacheBase(QStringLiteral("/") + QString(150, QChar(0x4E2D)), QStringLiteral("/c")).toUtf8().size(), 230);
}

TEST_F(Content, WorkerFillsPicturesAndPauseNests)
{
    auto cache = NewCache();
    TPicture pic;
    int changes = 0;
    pic.OnChange = [&] { ++changes; };
    cache->Pause(true);
    cache->Pause(true);
    cache->GetThumbnailNoWait(Name("clips/photo.jpg"), QSize(160, 160), &pic, true);
    EXPECT_EQ(pic.Graphic().size(), loading.size()) << "the loading picture at once";
    // Two requests for one picture before the worker runs: one action, for the later file.
    cache->GetThumbnailNoWait(Name("clips/tall.png"), QSize(160, 160), &pic, true);
    EXPECT_EQ(cache->PendingActions(), 1);
    cache->StopWaiting();
    EXPECT_FALSE(WaitUntil([&] { return pic.Graphic().size() != loading.size(); }, 300ms)) << "paused twice";
    cache->Pause(false);
    EXPECT_FALSE(WaitUntil([&] { return pic.Graphic().size() != loading.size(); }, 300ms)) << "still paused once";
    cache->Pause(false);
    EXPECT_TRUE(WaitUntil([&] { return pic.Graphic().size() == QSize(160, 213); }));
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(WaitUntil([&] { return cache->PendingActions() == 0; }));
    cache->Pause(false); // at 0: nothing happens
    EXPECT_EQ(cache->PauseDepth(), 0);

    // A loaded thumbnail is copied at once.
    TPicture other;
    cache->GetThumbnailNoWait(Name("clips/tall.png"), QSize(160, 160), &other, false);
    EXPECT_EQ(other.Graphic().size(), QSize(160, 213));

    // A released picture gets nothing; another size of that file still arrives.
    cache->Pause(true);
    cache->GetThumbnailNoWait(Name("clips/photo.jpg"), QSize(90, 90), &pic, false);
    EXPECT_TRUE(cache->ReleasePicture(&pic));
    cache->GetThumbnailNoWait(Name("clips/photo.jpg"), QSize(60, 60), &other, false);
    cache->Pause(false);
    EXPECT_TRUE(WaitUntil([&] { return other.Graphic().size() == QSize(80, 60); }));
    EXPECT_EQ(pic.Graphic().size(), loading.size());

    // Pause(false) that reaches 0 after the worker was stopped.
    cache->Pause(true);
    cache->Cease();
    EXPECT_THROW(cache->Pause(false), EImageCache);
}

TEST_F(Content, CeaseDuringAHandOverLeavesNothingPending)
{
    auto cache = NewCache();
    TPicture pic;
    const QString photo = Name("clips/photo.jpg");
    cache->GetThumbnailNoWait(photo, QSize(160, 160), &pic, false);
    // No event loop runs here, so once the thumbnail is made the worker waits in its hand-over.
    const TImageItemPtr ii = cache->GetImageItem(photo);
    for (int i = 0; i < 2000 && ii->ThumbnailIfLoaded(QSize(160, 160)).isNull(); ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(ii->ThumbnailIfLoaded(QSize(160, 160)).isNull());
    std::this_thread::sleep_for(50ms);
    cache->Cease();
    EXPECT_EQ(cache->Worker(), nullptr);
    EXPECT_EQ(cache->PendingActions(), 0);
    EXPECT_EQ(threads::CheckSynchronize(), 0) << "no call left in the queue";
    EXPECT_EQ(pic.Graphic().size(), loading.size()) << "nothing delivered after Cease";
    // A later request starts a new worker.
    cache->GetThumbnailNoWait(Name("clips/tall.png"), QSize(160, 160), &pic, false);
    EXPECT_TRUE(WaitUntil([&] { return pic.Graphic().size() == QSize(160, 213); }));
}

TEST_F(Content, ReleaseDuringAHandOverCancelsOnlyThatDelivery)
{
    auto cache = NewCache();
    TPicture pic, later, again;
    const QString photo = Name("clips/photo.jpg");
    cache->GetThumbnailNoWait(photo, QSize(160, 160), &pic, false);
    const TImageItemPtr ii = cache->GetImageItem(photo);
    for (int i = 0; i < 2000 && ii->ThumbnailIfLoaded(QSize(160, 160)).isNull(); ++i)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(cache->ReleasePicture(&pic)) << "its action is being worked";
    // The item is not spoilt: another size arrives, and the made size is copied at once.
    cache->GetThumbnailNoWait(photo, QSize(64, 64), &later, false);
    EXPECT_TRUE(WaitUntil([&] { return later.Graphic().size() == QSize(85, 64); }));
    cache->GetThumbnailNoWait(photo, QSize(160, 160), &again, false);
    EXPECT_EQ(again.Graphic().size(), QSize(213, 160));
    EXPECT_TRUE(WaitUntil([&] { return cache->PendingActions() == 0; }));
    threads::CheckSynchronize();
    EXPECT_EQ(pic.Graphic().size(), loading.size()) << "the released picture got nothing";
}

TEST_F(Content, ByteBudgetReleasesTheLeastRecentlyUsed)
{
    auto cache = NewCache();
    cache->MaxDecodedBytes = 3 * 213 * 160 * 4;
    for (int i = 0; i < 12; ++i)
        cache->GetThumbnail(Name(QStringLiteral("many/p%1.jpg").arg(i).toUtf8().constData()), QSize(160, 160));
    EXPECT_LE(cache->DecodedBytes(), cache->MaxDecodedBytes);
    EXPECT_GT(cache->DecodedBytes(), 0);
    EXPECT_TRUE(cache->GetImageItem(Name("many/p0.jpg"))->ThumbnailIfLoaded(QSize(160, 160)).isNull());
    EXPECT_FALSE(cache->GetImageItem(Name("many/p11.jpg"))->ThumbnailIfLoaded(QSize(160, 160)).isNull());
    // Released thumbnails come back from their cache files.
    const int decodes = cache->DecodeCount();
    EXPECT_FALSE(cache->GetThumbnail(Name("many/p0.jpg"), QSize(160, 160)).isNull());
    EXPECT_EQ(cache->DecodeCount(), decodes);
    // A released thumbnail keeps its key, so clearing its folder still finds its cache file.
    ASSERT_EQ(CacheFiles().size(), 12);
    cache->ClearCacheFolder(Name("many/"));
    EXPECT_TRUE(CacheFiles().isEmpty()) << CacheFiles().join(' ').toStdString();
}

TEST_F(Content, ClearingTheCache)
{
    auto cache = NewCache();
    cache->GetThumbnail(Name("clips/photo.jpg"), QSize(160, 160));
    cache->GetThumbnail(Name("many/p1.jpg"), QSize(160, 160));
    ASSERT_TRUE(QDir(cacheDir).mkdir(QStringLiteral("keep")));
    ASSERT_EQ(CacheFiles().size(), 2);
    cache->ClearCacheFolder(Name("many/"));
    EXPECT_EQ(CacheFiles().size(), 1);
    EXPECT_EQ(cache->ItemCount(), 1);
    cache->ClearCache();
    EXPECT_TRUE(CacheFiles().isEmpty());
    EXPECT_TRUE(QFileInfo(cacheDir + QStringLiteral("/keep")).isDir());
    EXPECT_EQ(cache->ItemCount(), 0);
    EXPECT_EQ(cache->PauseDepth(), 0);

    // No cache folder: nothing is deleted anywhere (not the current folder either).
    QTemporaryDir cwd;
    ASSERT_TRUE(testsupport::writeFile(cwd.path() + QStringLiteral("/precious.txt"), "x"));
    const QString old = QDir::currentPath();
    QDir::setCurrent(cwd.path());
    TImageCache bare;
    bare.GetThumbnail(Name("clips/photo.jpg"), QSize(160, 160));
    bare.ClearCache();
    QDir::setCurrent(old);
    EXPECT_TRUE(QFileInfo::exists(cwd.path() + QStringLiteral("/precious.txt")));

    EXPECT_THROW(cache->SetCacheDir(cwd.path() + QStringLiteral("/precious.txt/sub")), EImageCache);
}

TEST_F(Content, ClearingAFolderWhileItsThumbnailIsBeingMade)
{
    // A source slow to decode (PNG has no reduced-size decoding), so the worker is still making
    // its thumbnail when the folder is cleared.
    const QString folder = dir.path() + QStringLiteral("/slow/");
    QImage big(3000, 2000, QImage::Format_RGB32);
    std::mt19937 rng(7);
    for (int y = 0; y < big.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(big.scanLine(y));
        for (int x = 0; x < big.width(); ++x)
            line[x] = rng();
    }
    QImageWriter writer(folder + QStringLiteral("big.png"));
    ASSERT_TRUE(QDir().mkpath(folder));
    writer.setCompression(0);
    ASSERT_TRUE(writer.write(big));

    auto cache = NewCache();
    TPicture pic;
    cache->GetThumbnailNoWait(folder + QStringLiteral("big.png"), QSize(160, 160), &pic, false);
    const TImageItemPtr ii = cache->GetImageItem(folder + QStringLiteral("big.png"));
    // Taken from the queue; the decoding takes a while yet. (Nothing is delivered before the
    // clear whatever the timing: no queued call runs here.)
    for (int i = 0; i < 20000 && cache->Worker()->isPendingAction(ii.get()); ++i)
        std::this_thread::sleep_for(1ms);
    cache->ClearCacheFolder(folder);
    EXPECT_TRUE(WaitUntil([&] { return cache->PendingActions() == 0; }));
    EXPECT_TRUE(CacheFiles().isEmpty()) << "no cache file of the cleared folder is left";
    EXPECT_EQ(pic.Graphic().size(), loading.size());
}

TEST_F(Content, FolderPictures)
{
    auto cache = NewCache();
    const QString folder = dir.path() + QStringLiteral("/album");
    ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/b.png"), Encode(TwoTone(40, 30), "PNG")));
    ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/z.jpg"), Encode(TwoTone(40, 30), "JPEG")));
    // On disk: the extensions in their order (.jpg before .png).
    TImageItemPtr ii = cache->ImageForFolder(folder);
    ASSERT_TRUE(ii);
    EXPECT_EQ(ii->realFilename(), folder + QStringLiteral("/z.jpg"));
    // A listed item of that folder wins, matched only with the trailing separator.
    cache->GetImageItem(folder + QStringLiteral("/b.png"));
    EXPECT_EQ(cache->ImageForFolder(folder + QLatin1Char('/'))->realFilename(), folder + QStringLiteral("/b.png"));
    EXPECT_EQ(cache->GetFolderPreview(folder, QSize(40, 40)).size(), QSize(53, 40));
    // A picture that must not show is never the folder's face, listed or on disk; with every
    // picture left out there is none.
    const auto notB = [&](const QString &file) { return file.endsWith(QStringLiteral("/b.png")); };
    EXPECT_EQ(cache->ImageForFolder(folder + QLatin1Char('/'), notB)->realFilename(), folder + QStringLiteral("/z.jpg"));
    ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/a.jpg"), Encode(TwoTone(40, 30), "JPEG")));
    const auto notA = [&](const QString &file) { return file.endsWith(QStringLiteral("/a.jpg")); };
    EXPECT_EQ(cache->ImageForFolder(folder, notA)->realFilename(), folder + QStringLiteral("/z.jpg"));
    EXPECT_TRUE(cache->GetFolderPreview(folder, QSize(40, 40), [](const QString &) { return true; }).isNull());
    EXPECT_EQ(cache->ImageForFolder(dir.path() + QStringLiteral("/empty")), nullptr);
    EXPECT_TRUE(cache->GetFolderPreview(dir.path() + QStringLiteral("/empty"), QSize(40, 40)).isNull());
}

TEST_F(Content, StressOfRequestsAndCancels)
{
    auto cache = NewCache();
    constexpr int kTargets = 30;
    std::vector<TPicture> pics(kTargets);
    struct TWant {
        int file = -1;
        QSize size;
        bool released = false;
    };
    std::vector<TWant> want(kTargets);
    std::mt19937 rng(12345);
    auto name = [&](int i) { return Name(QStringLiteral("many/p%1.jpg").arg(i).toUtf8().constData()); };
    for (int n = 0; n < 500; ++n) {
        const int t = int(rng() % kTargets);
        const int r = int(rng() % 100);
        if (r < 70) {
            const int file = int(rng() % 12);
            const QSize size = (rng() % 2) ? QSize(160, 160) : QSize(64, 64);
            cache->GetThumbnailNoWait(name(file), size, &pics[t], rng() % 3 == 0);
            want[t] = {file, size, false};
        } else if (r < 90) {
            cache->ReleasePicture(&pics[t]);
            want[t].released = true;
        } else if (r < 94) {
            cache->Pause(true);
            cache->StopWaiting();
            cache->Pause(false);
        } else if (r < 97) {
            cache->GetThumbnail(name(int(rng() % 12)), QSize(64, 64));
        } else {
            threads::CheckSynchronize();
        }
        if (n % 50 == 0)
            std::this_thread::sleep_for(2ms);
    }
    cache->StopWaiting();
    ASSERT_TRUE(WaitUntil([&] { return cache->PendingActions() == 0; }));
    threads::CheckSynchronize();
    for (int t = 0; t < kTargets; ++t) {
        if (want[t].file < 0 || want[t].released)
            continue;
        // The picture shows the last file asked for, at its size.
        const QImage expected = cache->GetThumbnail(name(want[t].file), want[t].size);
        EXPECT_EQ(pics[t].Graphic().size(), expected.size()) << "target " << t;
    }
    cache->Cease();
    cache->ClearImageList();
    EXPECT_EQ(cache->DecodedBytes(), 0);
}

TEST_F(Content, AFifoUnderACacheNameIsNeitherReadNorReplaced)
{
    const QString photo = Name("clips/photo.jpg");
    const QString file = NewCache()->GetThumbnailFile(photo, QSize(160, 160));
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    auto cache = NewCache();
    FifoWatchdog dog(file);
    const QImage t = cache->GetThumbnail(photo, QSize(160, 160));
    EXPECT_FALSE(dog.Rescued()) << "the cache read blocked on the FIFO";
    EXPECT_EQ(t.size(), QSize(213, 160)) << "made from the picture instead";
    EXPECT_EQ(cache->DecodeCount(), 1);
    EXPECT_FALSE(QFileInfo(file).isFile()) << "the FIFO is left where it is";
    EXPECT_TRUE(QFileInfo::exists(file));
}
