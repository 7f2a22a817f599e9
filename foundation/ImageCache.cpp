#include "ImageCache.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryFile>

#include "AsciiCase.h"
#include "GeneralLog.h"
#include "GenericFileSystem.h"
#include "PlacedFile.h"
#include "QuilImageFiles.h"
#include "StreamDevice.h"

using namespace std::chrono_literals;

namespace {

// Far above any thumbnail the cache writes.
constexpr qint64 kThumbnailFileCap = qint64(64) << 20;

// Content is read through the layered set; without one (tools, tests of other units) from disk.
bool ContentExists(const QString &name)
{
    return GlobalImageFiles ? GlobalImageFiles->FileExists(name) : NativeFileSystem().FileExists(name);
}

int ContentAge(const QString &name)
{
    return GlobalImageFiles ? GlobalImageFiles->FileAge(name) : NativeFileSystem().FileAge(name);
}

std::unique_ptr<TStream> ContentOpen(const QString &name)
{
    return GlobalImageFiles ? GlobalImageFiles->OpenFile(name, true) : NativeFileSystem().openStream(name, oaCreateNever);
}

int64_t Bytes(const QImage &image)
{
    return image.isNull() ? 0 : int64_t(image.sizeInBytes());
}

// The name a content file is known by in the cache: a disk file by its name as on disk, so that
// two files whose names differ in case stay two and spellings of one file are one; a container
// entry, or a name found nowhere, by its name in ASCII capitals. diskName gets the disk file's name.
QString ItemKey(const QString &filename, QString *diskName)
{
    QString disk;
    if (GlobalImageFiles) {
        disk = GlobalImageFiles->DiskFileFor(filename);
    } else {
        disk = ResolveDiskPath(filename);
        if (!QFileInfo(disk).isFile())
            disk.clear();
    }
    *diskName = disk;
    return disk.isEmpty() ? QStringLiteral("N:") + AsciiUpperText(filename) : QStringLiteral("D:") + disk;
}

// Qt's picture readers refuse a picture needing more than a process-wide limit (128 MB by default,
// counted at 32 bits a pixel: about 33 megapixels, less than a modern camera's photo). The cache
// may hold what its byte budget allows, so the limit is raised to that budget when a picture needs
// it; it is never lowered.
void AllowDecoding(QSize size, int64_t budget)
{
    if (!size.isValid())
        return;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const int limit = QImageReader::allocationLimit();
    if (limit == 0 || int64_t(size.width()) * size.height() * 4 <= int64_t(limit) << 20)
        return;
    const int64_t budgetMb = std::min<int64_t>(budget >> 20, INT_MAX);
    if (budgetMb > limit)
        QImageReader::setAllocationLimit(int(budgetMb));
}

// Qt 6.4 scales pictures of 16 bits a channel with alpha wrongly (a half-transparent shade comes
// out far too light). Such a picture is read at full size and scaled here instead.
bool ScaledReadIsSafe(const QImageReader &reader)
{
    switch (reader.imageFormat()) {
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
        return false;
    default:
        return true;
    }
}

// Smooth scaling through premultiplied 8-bit alpha, which Qt scales right whatever the source.
QImage SmoothScaled(const QImage &image, QSize size)
{
    if (image.hasAlphaChannel() && image.format() != QImage::Format_ARGB32_Premultiplied)
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
            .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Thumbnails are opaque: what a source leaves transparent is white, in memory and in the cache
// file alike, so a thumbnail looks the same whether it was drawn now or read back.
QImage Opaque(const QImage &image)
{
    if (image.isNull() || !image.hasAlphaChannel())
        return image;
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, image);
    p.end();
    return out;
}

// Written to a temporary file and renamed, so a reader never sees half a file. Unlike the
// program's documents a cache file is not synced to disk first (that cost more than the decoding
// saved): after a crash a damaged file only reads as unreadable, and the thumbnail is drawn again.
bool WriteBmp(const QString &name, const QImage &image)
{
    QTemporaryFile file(name + QStringLiteral(".XXXXXX"));
    file.setAutoRemove(true);
    if (!file.open())
        return false;
    QImageWriter writer(&file, "bmp");
    if (!writer.write(image) || !file.flush())
        return false;
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(name).constData()) != 0)
        return false;
    file.setAutoRemove(false);
    return true;
}

void LogFailedWrite(const QString &name)
{
    if (LoggingOn())
        WriteLog(QStringLiteral("ImageCache: cannot write ") + name);
}

// A picture reader over a content stream. A stream of moderate size is read into memory first:
// Qt's JPEG reader then hands libjpeg the whole file at once, which keeps its fast Huffman path
// (about a tenth less time per decode than feeding it 4 KB at a time).
class TSourceReader {
public:
    explicit TSourceReader(std::unique_ptr<TStream> stream)
    {
        constexpr int64_t kInMemory = int64_t(64) << 20;
        if (stream->Size() <= kInMemory) {
            stream->SetPosition(0);
            fData = stream->ReadAll();
            fBuffer.setBuffer(&fData);
            fBuffer.open(QIODevice::ReadOnly);
            reader.setDevice(&fBuffer);
        } else {
            fDevice = std::make_unique<TStreamDevice>(std::move(stream));
            fDevice->open(QIODevice::ReadOnly);
            reader.setDevice(fDevice.get());
        }
    }
    QImageReader reader;

private:
    QByteArray fData;
    QBuffer fBuffer;
    std::unique_ptr<TStreamDevice> fDevice;
};

} // namespace

// ---- TPicture ------------------------------------------------------------------------------

void TPicture::Assign(const QImage &image)
{
    fGraphic = image;
    if (OnChange)
        OnChange();
}

// ---- TGuiLock ------------------------------------------------------------------------------

void TGuiLock::Enter()
{
    const std::thread::id me = std::this_thread::get_id();
    auto take = [&] {
        if (fDepth > 0 && fOwner != me)
            return false;
        fOwner = me;
        ++fDepth;
        return true;
    };
    if (threads::IsGuiThread()) {
        threads::GuiWait([&] {
            std::lock_guard lock(fMutex);
            return take();
        });
        return;
    }
    std::unique_lock lock(fMutex);
    fCond.wait(lock, take);
}

void TGuiLock::Leave()
{
    {
        std::lock_guard lock(fMutex);
        if (--fDepth == 0)
            fOwner = std::thread::id();
    }
    fCond.notify_all();
    threads::WakeGuiWaiters();
}

namespace {

struct TGuiLockHolder {
    explicit TGuiLockHolder(TGuiLock &l) : lock(l) { lock.Enter(); }
    ~TGuiLockHolder() { lock.Leave(); }
    TGuiLock &lock;
};

} // namespace

// ---- Cache file names ----------------------------------------------------------------------

QString ImageCacheBase(const QString &filename, const QString &cacheDir, bool foldCase)
{
    constexpr qsizetype kLimit = 220;
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash((foldCase ? AsciiUpperText(filename) : filename).toUtf8(), QCryptographicHash::Md5)
            .toHex()
            .left(8));
    const QString suffix = QStringLiteral(".") + hash;
    const qsizetype dirLength = cacheDir.size() + suffix.size();
    const qsizetype fullLength = filename.size();
    QString b = filename;
    if (fullLength + dirLength > kLimit) {
        // Shorten every folder alike, keeping the file's own name whole.
        QStringList parts;
        QString rest = filename;
        while (rest.size() >= 5) {
            const qsizetype sep = std::max(rest.lastIndexOf(QLatin1Char('\\')), rest.lastIndexOf(QLatin1Char('/')));
            if (sep < 0)
                break;
            parts.prepend(rest.mid(sep + 1));
            rest.truncate(sep);
        }
        parts.prepend(rest);
        if (parts.size() >= 3) {
            const qsizetype cut = (fullLength + dirLength - kLimit) / (parts.size() - 2) + 1;
            for (qsizetype i = 0; i + 1 < parts.size(); ++i)
                parts[i].chop(std::min(cut, parts[i].size()));
            parts.removeAll(QString());
            b = parts.join(QLatin1Char('\\'));
        }
    }
    if (b.size() + dirLength > kLimit)
        b = b.mid(std::min(b.size(), b.size() + dirLength - kLimit));
    for (QChar &c : b)
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':'))
            c = QLatin1Char('%');
    b += suffix;
    // A Linux file name holds at most 255 bytes; leave room for the size and extension.
    while (b.toUtf8().size() > 230)
        b.remove(0, 1);
    return b;
}

// ---- TImageItem ----------------------------------------------------------------------------

TImageItem::TImageItem(const QString &filename, TImageCache *imageCache, const QString &cacheName, bool foldCase)
    : fImageCache(imageCache), frealFilename(filename), fCacheName(cacheName.isEmpty() ? filename : cacheName),
      fFoldCase(foldCase)
{
}

TImageItem::~TImageItem()
{
    int64_t bytes = Bytes(fImage);
    for (const TThumb &t : tnList)
        bytes += Bytes(t.picture);
    if (fImageCache && bytes)
        fImageCache->AddBytes(-bytes);
}

QSize TImageItem::iiSize() const
{
    std::lock_guard lock(fData);
    return fiiSize;
}

bool TImageItem::HasImage() const
{
    std::lock_guard lock(fData);
    return fImageLoaded;
}

int TImageItem::Flags() const
{
    std::lock_guard lock(fData);
    return flags;
}

void TImageItem::SetFlag(int flag, bool on)
{
    std::lock_guard lock(fData);
    flags = on ? (flags | flag) : (flags & ~flag);
}

QStringList TImageItem::Keys() const
{
    std::lock_guard lock(fData);
    QStringList keys;
    for (const TThumb &t : tnList)
        keys.append(t.key);
    return keys;
}

TImageItem::TThumb *TImageItem::Entry(QSize size)
{
    for (TThumb &t : tnList)
        if (t.size == size)
            return &t;
    return nullptr;
}

TImageItem::TThumb &TImageItem::EntryFor(QSize size)
{
    if (TThumb *t = Entry(size))
        return *t;
    if (cacheBase.isEmpty())
        cacheBase = ImageCacheBase(fCacheName, fImageCache->CacheDir(), fFoldCase);
    TThumb t;
    t.size = size;
    t.key = QString(QChar(char16_t(size.width()))) + QChar(char16_t(size.height())) + cacheBase +
            QStringLiteral(".%1x%2.bmp").arg(size.width()).arg(size.height());
    tnList.push_back(std::move(t));
    return tnList.back();
}

QString TImageItem::CacheFileName(QSize size)
{
    QString key;
    {
        std::lock_guard lock(fData);
        key = EntryFor(size).key;
        fiiSize = size;
    }
    const QString dir = fImageCache->CacheDir();
    if (dir.isEmpty())
        return QString();
    const QString name = key.mid(2);
    // The name is one plain component inside the cache folder, or there is no cache file.
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    const QString folder = QDir::cleanPath(dir);
    const QString path = folder + QLatin1Char('/') + name;
    if (QFileInfo(path).absolutePath() != QFileInfo(folder).absoluteFilePath())
        return QString();
    return path;
}

QImage TImageItem::ThumbnailIfLoaded(QSize size)
{
    std::lock_guard lock(fData);
    const TThumb *t = Entry(size);
    return t ? t->picture : QImage();
}

QImage TImageItem::Thumbnail(QSize size)
{
    {
        std::lock_guard lock(fData);
        if (const TThumb &t = EntryFor(size); !t.picture.isNull())
            return t.picture;
    }
    TGuiLockHolder making(fMaking);
    {
        std::lock_guard lock(fData);
        if (const TThumb &t = EntryFor(size); !t.picture.isNull())
            return t.picture;
    }
    return ThumbnailB(size, true);
}

QImage TImageItem::ThumbnailB(QSize size, bool resultNeeded, bool writeAlways)
{
    TGuiLockHolder making(fMaking);
    const QString name = CacheFileName(size);
    QImage picture;
    // The cache folder may be shared: a FIFO or device under a cache name is neither read (it
    // would block) nor replaced; a huge file is not read.
    bool leaveAlone = false;
    if (!name.isEmpty() && QFileInfo::exists(name) &&
        ContentAge(frealFilename) < NativeFileSystem().FileAge(name)) {
        const TPlacedFile cached = ReadPlacedFile(name, kThumbnailFileCap);
        if (cached.status == TPlacedStatus::Ok) {
            QBuffer buffer;
            buffer.setData(cached.bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, "bmp");
            picture = reader.read();
        } else if (LoggingOn()) {
            WriteLog(QStringLiteral("ImageCache: ") + cached.error);
        }
        leaveAlone = cached.status == TPlacedStatus::NotRegular;
    }
    if (picture.isNull()) {
        bool sameSize = false;
        bool standIn = false;
        picture = MakeThumbnail(size, sameSize, standIn);
        // The not-found picture is never cached: the source may turn up with an older date.
        if (!picture.isNull() && !standIn && !name.isEmpty() && !leaveAlone && (!sameSize || writeAlways) &&
            !WriteBmp(name, picture))
            LogFailedWrite(name);
    }
    if (resultNeeded && !picture.isNull()) {
        {
            std::lock_guard lock(fData);
            TThumb &t = EntryFor(size);
            fImageCache->AddBytes(Bytes(picture) - Bytes(t.picture));
            t.picture = picture;
        }
        fImageCache->KeepBudget(this);
    }
    return picture;
}

QImage TImageItem::MakeThumbnail(QSize size, bool &sameSize, bool &standIn)
{
    QImage full;
    bool loaded;
    {
        std::lock_guard lock(fData);
        loaded = fImageLoaded;
        full = fImage;
        standIn = loaded && fImageStandIn;
    }
    std::unique_ptr<TSourceReader> input;
    QImageReader *reader = nullptr;
    QSize source;
    if (!loaded) {
        std::unique_ptr<TStream> stream = ContentExists(frealFilename) ? ContentOpen(frealFilename) : nullptr;
        if (stream) {
            input = std::make_unique<TSourceReader>(std::move(stream));
            reader = &input->reader;
            source = reader->size();
        }
        if (!source.isValid()) {
            reader = nullptr;
            full = Image();
            loaded = true;
            std::lock_guard lock(fData);
            standIn = fImageStandIn;
        }
    }
    if (loaded)
        source = full.size();
    const float ratio = source.height() == 0 ? 0.0f : float(source.width()) / float(source.height());
    if (!(ratio > 0))
        return QImage();
    const int cx = size.width();
    const int cy = size.height();
    int w, h;
    if (float(cx) < float(cy) * ratio) {
        w = int(std::trunc(float(cy) * ratio));
        h = cy;
    } else {
        w = cx;
        h = int(std::trunc(float(cx) / ratio));
    }
    if (w <= 0 || h <= 0)
        return QImage();
    if (source == QSize(w, h)) {
        sameSize = true;
        return Opaque(loaded ? full : Image());
    }
    QImage thumb;
    if (reader) {
        if (ScaledReadIsSafe(*reader))
            reader->setScaledSize(QSize(w, h));
        AllowDecoding(source, fImageCache->MaxDecodedBytes);
        thumb = reader->read();
        ++fImageCache->fDecodes;
    } else {
        thumb = full;
    }
    if (thumb.isNull())
        return QImage();
    if (thumb.size() != QSize(w, h))
        thumb = SmoothScaled(thumb, QSize(w, h));
    return Opaque(thumb);
}

QImage TImageItem::Image()
{
    {
        std::lock_guard lock(fData);
        if (fImageLoaded)
            return fImage;
    }
    TGuiLockHolder making(fMaking);
    {
        std::lock_guard lock(fData);
        if (fImageLoaded)
            return fImage;
    }
    fImageCache->Trim();
    QImage image;
    const bool standIn = !ContentExists(frealFilename);
    if (standIn) {
        image = fImageCache->NotFoundImage();
    } else if (std::unique_ptr<TStream> stream = ContentOpen(frealFilename)) {
        TSourceReader input(std::move(stream));
        QImageReader &reader = input.reader;
        const int maxH = fImageCache->MaxImageHeight;
        const int maxW = fImageCache->MaxImageWidth;
        auto limited = [&](QSize s) {
            if (s.isEmpty() || !((maxH > 0 && s.height() > maxH) || (maxW > 0 && s.width() > maxW)))
                return s;
            const double scale = std::min(maxH > 0 ? double(maxH) / s.height() : 1.0,
                                          maxW > 0 ? double(maxW) / s.width() : 1.0);
            return QSize(int(std::trunc(s.width() * scale)), int(std::trunc(s.height() * scale)));
        };
        const QSize known = reader.size();
        if (known.isValid() && limited(known) != known && ScaledReadIsSafe(reader))
            reader.setScaledSize(limited(known));
        AllowDecoding(known, fImageCache->MaxDecodedBytes);
        image = reader.read();
        ++fImageCache->fDecodes;
        if (!image.isNull() && limited(image.size()) != image.size())
            image = SmoothScaled(image, limited(image.size()));
    }
    {
        std::lock_guard lock(fData);
        fImageCache->AddBytes(Bytes(image) - Bytes(fImage));
        fImage = image;
        fImageLoaded = true;
        fImageStandIn = standIn;
    }
    fImageCache->KeepBudget(this);
    return image;
}

int64_t TImageItem::Release(int &count)
{
    std::lock_guard lock(fData);
    int64_t freed = 0;
    if (fImageLoaded && !(flags & iifInAction)) {
        freed += Bytes(fImage);
        fImage = QImage();
        fImageLoaded = false;
        ++count;
    }
    // The keys stay: ClearCacheFolder finds the cache files by them.
    for (TThumb &t : tnList) {
        if (t.picture.isNull())
            continue;
        freed += Bytes(t.picture);
        t.picture = QImage();
        ++count;
    }
    return freed;
}

// ---- TImageWorker --------------------------------------------------------------------------

TImageWorker::TImageWorker(TImageCache *cache, bool held)
    : TThread(QStringLiteral("ImageCacheThread")), fCache(cache), fHeld(held ? 1 : 0)
{
    Start();
}

TImageWorker::~TImageWorker()
{
    ClearActions();
    TerminateAndWait();
}

void TImageWorker::TerminatedSet()
{
    {
        std::lock_guard lock(fLock);
    }
    fCond.notify_all();
}

void TImageWorker::AddAction(const TImageItemPtr &ii, QSize size, TPicture *target)
{
    std::lock_guard lock(fLock);
    if (fCurrent && target && fCurrent->target == target)
        fCurrent->cancelled = true; // it would deliver an older request
    if (target) {
        for (auto &a : Actions) {
            if (a->target == target) {
                a->ii = ii;
                a->size = size;
                return;
            }
        }
    }
    auto a = std::make_shared<TImageWorkerAction>();
    a->ii = ii;
    a->size = size;
    a->target = target;
    Actions.push_back(std::move(a));
    // The thread sleeps without a time-out while the queue is empty.
    fCond.notify_all();
}

bool TImageWorker::isPendingAction(const TImageItem *ii)
{
    std::lock_guard lock(fLock);
    return std::any_of(Actions.begin(), Actions.end(), [ii](const auto &a) { return a->ii.get() == ii; });
}

std::vector<const TImageItem *> TImageWorker::PendingItems()
{
    std::lock_guard lock(fLock);
    std::vector<const TImageItem *> items;
    for (const auto &a : Actions)
        items.push_back(a->ii.get());
    if (fCurrent)
        items.push_back(fCurrent->ii.get());
    return items;
}

bool TImageWorker::DelAction(const TPicture *target)
{
    std::lock_guard lock(fLock);
    std::erase_if(Actions, [target](const auto &a) { return a->target == target; });
    if (fCurrent && fCurrent->target == target && !fCurrent->cancelled) {
        fCurrent->cancelled = true;
        return false;
    }
    return true;
}

bool TImageWorker::DelAction(const TImageItem *ii)
{
    std::lock_guard lock(fLock);
    std::erase_if(Actions, [ii](const auto &a) { return a->ii.get() == ii; });
    if (fCurrent && fCurrent->ii.get() == ii)
        fCurrent->cancelled = true;
    return true;
}

void TImageWorker::ClearActions()
{
    std::lock_guard lock(fLock);
    Actions.clear();
    if (fCurrent)
        fCurrent->cancelled = true;
}

int TImageWorker::outstandingActions()
{
    std::lock_guard lock(fLock);
    return int(Actions.size()) + (fCurrent ? 1 : 0);
}

void TImageWorker::PulseThread()
{
    {
        std::lock_guard lock(fLock);
        fWake = true;
    }
    fCond.notify_all();
}

void TImageWorker::Hold()
{
    {
        std::lock_guard lock(fLock);
        ++fHeld;
    }
    // A running action ends first; its hand-over to this thread runs meanwhile.
    threads::GuiWait([this] {
        std::lock_guard lock(fLock);
        return !fCurrent;
    });
}

void TImageWorker::Resume()
{
    {
        std::lock_guard lock(fLock);
        if (fHeld > 0)
            --fHeld;
    }
    fCond.notify_all();
}

void TImageWorker::Deliver(const std::shared_ptr<TImageWorkerAction> &a, const QImage &picture)
{
    {
        std::lock_guard lock(fLock);
        if (a->cancelled || Terminated())
            return;
    }
    // Only this thread cancels, so the target is still wanted; it is changed without the lock
    // because its change handler may call back into the cache.
    a->target->Assign(picture);
}

void TImageWorker::Execute()
{
    while (!Terminated()) {
        std::shared_ptr<TImageWorkerAction> a;
        {
            std::unique_lock lock(fLock);
            // Nothing queued: nothing to time out for, and a program at rest stays asleep.
            fCond.wait(lock, [this] { return Terminated() || !Actions.empty(); });
            // A wake is a flag, not a pulse: one that comes while the thread works is kept. Queued
            // requests whose wake was held back are worked after the wait times out.
            fCond.wait_for(lock, 1000ms, [this] { return Terminated() || (fHeld == 0 && fWake && !Actions.empty()); });
            if (Terminated())
                break;
            if (fHeld > 0 || Actions.empty()) {
                if (Actions.empty())
                    fWake = false;
                continue;
            }
            fWake = true; // work the queue to its end
            a = Actions.front();
            Actions.pop_front();
            fCurrent = a;
        }
        a->ii->SetFlag(iifInAction, true);
        try {
            const QImage t = a->ii->Thumbnail(a->size);
            if (t.isNull() && LoggingOn())
                WriteLog(QStringLiteral("Failed to load thumbnail: ") + a->ii->realFilename());
            if (a->target) {
                bool wanted;
                {
                    std::lock_guard lock(fLock);
                    wanted = !a->cancelled;
                }
                if (wanted)
                    threads::Synchronize([this, a, t] { Deliver(a, t); });
            }
        } catch (...) {
            // The target keeps its loading picture.
        }
        a->ii->SetFlag(iifInAction, false);
        {
            std::lock_guard lock(fLock);
            fCurrent.reset();
            if (Actions.empty())
                fWake = false;
        }
        threads::WakeGuiWaiters();
    }
    std::lock_guard lock(fLock);
    Actions.clear();
    fCurrent.reset();
}

// ---- TImageCache ---------------------------------------------------------------------------

TImageCache::TImageCache() = default;

TImageCache::~TImageCache()
{
    Cease();
    WriteLog(QStringLiteral("ImageCache.Destroy - ClearImageList"));
    ClearImageList();
    WriteLog(QStringLiteral("ImageCache.Destroy - ImageList.free"));
    WriteLog(QStringLiteral("ImageCache.Destroy - end"));
}

void TImageCache::SetCacheDir(const QString &folder)
{
    {
        std::lock_guard lock(fPictures);
        fCacheDir = folder;
    }
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw EImageCache(QStringLiteral("Cannot create directory: ") + folder);
}

QString TImageCache::CacheDir() const
{
    std::lock_guard lock(fPictures);
    return fCacheDir;
}

QImage TImageCache::LoadingImage() const
{
    std::lock_guard lock(fPictures);
    return fLoadingImage;
}

void TImageCache::SetLoadingImage(const QImage &picture)
{
    std::lock_guard lock(fPictures);
    fLoadingImage = picture;
}

QImage TImageCache::NotFoundImage() const
{
    std::lock_guard lock(fPictures);
    return fNotFoundImage;
}

void TImageCache::SetNotFoundImage(const QImage &picture)
{
    std::lock_guard lock(fPictures);
    fNotFoundImage = picture;
}

TImageWorker *TImageCache::EnsureWorker()
{
    if (!workThread)
        workThread = std::make_unique<TImageWorker>(this, pauseCounter > 0);
    return workThread.get();
}

TImageItemPtr TImageCache::GetImageItem(const QString &filename)
{
    QString diskName;
    const QString key = ItemKey(filename, &diskName);
    std::lock_guard lock(fList);
    auto found = fIndex.find(key);
    if (found == fIndex.end()) {
        auto ii = std::make_shared<TImageItem>(filename, this, diskName, diskName.isEmpty());
        ii->fKey = key;
        ImageList.push_front(std::move(ii));
        fIndex.insert(key, ImageList.begin());
    } else if (found.value() != ImageList.begin()) {
        ImageList.splice(ImageList.begin(), ImageList, found.value());
    }
    return ImageList.front();
}

int TImageCache::ItemCount()
{
    std::lock_guard lock(fList);
    return int(ImageList.size());
}

QImage TImageCache::GetImage(const QString &filename)
{
    return GetImageItem(filename)->Image();
}

QImage TImageCache::GetThumbnail(const QString &filename, QSize size)
{
    return GetImageItem(filename)->Thumbnail(size);
}

void TImageCache::GetThumbnailNoWait(const QString &filename, QSize size, TPicture *aPicture, bool Hold)
{
    if (!aPicture)
        return;
    const TImageItemPtr ii = GetImageItem(filename);
    const QImage t = ii->ThumbnailIfLoaded(size);
    if (!t.isNull()) {
        // An older request for this picture must not overwrite it later.
        ReleasePicture(aPicture);
        aPicture->Assign(t);
        return;
    }
    TImageWorker *worker = EnsureWorker();
    try {
        aPicture->Assign(LoadingImage());
    } catch (...) {
    }
    worker->AddAction(ii, size, aPicture);
    if (!Hold)
        worker->PulseThread();
}

QString TImageCache::GetThumbnailFile(const QString &filename, QSize size)
{
    const TImageItemPtr ii = GetImageItem(filename);
    const QString name = ii->CacheFileName(size);
    if (!name.isEmpty() && !QFileInfo::exists(name))
        ii->ThumbnailB(size, false, true);
    return name;
}

TImageItemPtr TImageCache::ImageForFolder(const QString &path, const std::function<bool(const QString &file)> &skip)
{
    // The listed items of that folder, taken under the lock; `skip` (which may read the disk) runs
    // after it is released.
    std::vector<TImageItemPtr> listed;
    {
        std::lock_guard lock(fList);
        for (const TImageItemPtr &ii : ImageList) {
            const QString &name = ii->realFilename();
            const qsizetype sep = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
            if (sep >= 0 && AsciiEqualText(QStringView(name).left(sep + 1), path)) {
                if (!skip)
                    return ii;
                listed.push_back(ii);
            }
        }
    }
    for (const TImageItemPtr &ii : listed)
        if (!skip(ii->realFilename()))
            return ii;
    const bool hasSep = path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'));
    const QString folder = hasSep ? path : path + QLatin1Char('/');
    const QDir dir(ResolveDiskPath(folder));
    for (const char *ext : {"*.jpg", "*.jpeg", "*.png", "*.bmp"}) {
        for (const QString &found : dir.entryList({QLatin1String(ext)}, QDir::Files, QDir::Name))
            if (!(skip && skip(folder + found)))
                return GetImageItem(folder + found);
    }
    return nullptr;
}

QImage TImageCache::GetFolderPreview(const QString &path, QSize size, const std::function<bool(const QString &file)> &skip)
{
    const TImageItemPtr ii = ImageForFolder(path, skip);
    return ii ? ii->Thumbnail(size) : QImage();
}

void TImageCache::Pause(bool TorF)
{
    if (TorF) {
        if (pauseCounter == 0)
            EnsureWorker()->Hold();
        ++pauseCounter;
        return;
    }
    if (pauseCounter == 0)
        return;
    if (--pauseCounter == 0) {
        if (!workThread)
            throw EImageCache(QStringLiteral("ImageCache.Pause(false) called, but ImageWorkerThread not started."));
        workThread->Resume();
    }
}

void TImageCache::StopWaiting()
{
    if (workThread && workThread->outstandingActions() > 0)
        workThread->PulseThread();
}

int TImageCache::PendingActions()
{
    return workThread ? workThread->outstandingActions() : 0;
}

bool TImageCache::ReleasePicture(const TPicture *aPicture)
{
    return workThread ? workThread->DelAction(aPicture) : true;
}

void TImageCache::ClearActions()
{
    if (workThread)
        workThread->ClearActions();
}

void TImageCache::Cease()
{
    if (!workThread)
        return;
    workThread->ClearActions();
    // The join keeps running queued calls, so a hand-over in flight finishes (and delivers nothing).
    workThread->TerminateAndWait();
    workThread.reset();
}

void TImageCache::ClearImageList()
{
    WriteLog(QStringLiteral("ImageCache.ClearImageList"));
    std::list<TImageItemPtr> items;
    {
        std::lock_guard lock(fList);
        items.swap(ImageList);
        fIndex.clear();
    }
    if (workThread)
        for (const TImageItemPtr &ii : items)
            workThread->DelAction(ii.get());
}

void TImageCache::ClearCache()
{
    Pause(true);
    struct TResume {
        TImageCache *cache;
        ~TResume() { cache->Pause(false); }
    } resume{this};
    ClearActions();
    ClearImageList();
    const QString dir = CacheDir();
    // Without a cache folder of its own there is nothing of ours to delete.
    if (dir.isEmpty() || QDir::isRelativePath(dir) || QDir(dir).isRoot()) {
        WriteLog(QStringLiteral("ImageCache.ClearCache: no cache folder, nothing deleted"));
        return;
    }
    QDir folder(dir);
    for (const QFileInfo &fi : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        if (fi.isFile() && !fi.isSymLink())
            QFile::remove(fi.absoluteFilePath());
}

void TImageCache::ClearCacheFolder(const QString &aFolder)
{
    std::vector<TImageItemPtr> gone;
    {
        std::lock_guard lock(fList);
        for (auto it = ImageList.begin(); it != ImageList.end();) {
            if (AsciiStartsWithText((*it)->realFilename(), aFolder)) {
                gone.push_back(*it);
                fIndex.remove((*it)->fKey);
                it = ImageList.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Their requests go, and one being worked delivers nothing; it would write its cache file
    // after the files are deleted, so it ends first and the worker waits meanwhile.
    TImageWorker *const worker = gone.empty() ? nullptr : workThread.get();
    if (worker) {
        for (const TImageItemPtr &ii : gone)
            worker->DelAction(ii.get());
        worker->Hold();
    }
    struct TResume {
        TImageWorker *worker;
        ~TResume()
        {
            if (worker)
                worker->Resume();
        }
    } resume{worker};
    for (const TImageItemPtr &ii : gone) {
        std::vector<QSize> sizes;
        {
            std::lock_guard lock(ii->fData);
            for (const auto &t : ii->tnList)
                sizes.push_back(t.size);
        }
        for (QSize s : sizes) {
            const QString name = ii->CacheFileName(s);
            if (!name.isEmpty())
                QFile::remove(name);
        }
    }
}

void TImageCache::Trim()
{
    std::lock_guard lock(fList);
    int position = 0;
    for (const TImageItemPtr &ii : ImageList) {
        if (position >= 50) {
            std::lock_guard data(ii->fData);
            if (ii->fImageLoaded && !(ii->flags & iifInAction)) {
                AddBytes(-Bytes(ii->fImage));
                ii->fImage = QImage();
                ii->fImageLoaded = false;
                WriteLog(QStringLiteral("Free picture %1").arg(position));
            }
        }
        ++position;
    }
}

void TImageCache::KeepBudget(const TImageItem *loading)
{
    if (fDecodedBytes.load() <= MaxDecodedBytes)
        return;
    const std::vector<const TImageItem *> pending =
        workThread ? workThread->PendingItems() : std::vector<const TImageItem *>();
    int count = 0;
    {
        std::lock_guard lock(fList);
        for (auto it = ImageList.rbegin(); it != ImageList.rend() && fDecodedBytes.load() > MaxDecodedBytes; ++it) {
            TImageItem *ii = it->get();
            if (ii == loading || std::find(pending.begin(), pending.end(), ii) != pending.end())
                continue;
            AddBytes(-ii->Release(count));
        }
    }
    if (count > 0 && LoggingOn())
        WriteLog(QStringLiteral("ImageCache: Freed up %1 images").arg(count));
}
