#pragma once
// Full pictures and thumbnails of content files, read through the layered content-file set.
//
// Every size of thumbnail asked for stays in memory per file and is written once as a BMP file
// into the cache folder, so that later runs read the small file instead of decoding the source
// again. Tiles ask with GetThumbnailNoWait: they get the loading picture at once and one worker
// thread, "ImageCacheThread", fills them in. Pictures are decoded on the worker as QImage, at the
// reduced size the thumbnail needs where the format allows it (JPEG decodes at 1/2, 1/4 or 1/8).
//
// Threads: every public call of TImageCache comes from the GUI thread. The worker hands results to
// the GUI thread through the sync-call queue (threads::Synchronize), and every wait of the GUI
// thread for the worker keeps running that queue. Items are shared between the cache and the
// worker's actions, so an item dropped from the cache while its thumbnail is being made lives until
// the worker lets go of it. Releasing a picture cancels the delivery to that picture only.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>

#include "Threads.h"

class EImageCache : public std::runtime_error {
public:
    explicit EImageCache(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The picture of a picture control: what the cache fills in. GUI thread only; the cache changes
// it only there. OnChange runs after every change.
class TPicture {
public:
    const QImage &Graphic() const { return fGraphic; }
    bool Empty() const { return fGraphic.isNull(); }
    void Assign(const QImage &image);
    void Assign(const TPicture &other) { Assign(other.Graphic()); }
    void Clear() { Assign(QImage()); }
    std::function<void()> OnChange;

private:
    QImage fGraphic;
};

class TImageCache;
class TImageWorker;

enum TImageItemFlag { iifInAction = 0x1 };

// A lock of one owner thread at a time, re-entrant for that thread. The GUI thread waits for it
// with threads::GuiWait, so calls queued by the worker keep running while it waits.
class TGuiLock {
public:
    void Enter();
    void Leave();

private:
    std::mutex fMutex;
    std::condition_variable fCond;
    std::thread::id fOwner;
    int fDepth = 0;
};

// One content file asked for: its full picture and its thumbnails, one per size asked for.
class TImageItem {
public:
    // cacheName: the name the cache files are named after (a disk file's name as on disk, else
    // filename); foldCase: whether names that differ in ASCII case only are one (container entries).
    TImageItem(const QString &filename, TImageCache *imageCache, const QString &cacheName = QString(),
               bool foldCase = true);
    ~TImageItem();
    TImageItem(const TImageItem &) = delete;
    TImageItem &operator=(const TImageItem &) = delete;

    QString realFilename() const { return frealFilename; }
    // The full picture, loaded now when needed (NotFoundImage for a file found nowhere; null
    // for a format that cannot be read).
    QImage Image();
    // The thumbnail of that size, made now when needed (null when the picture cannot be read).
    QImage Thumbnail(QSize size);
    // The thumbnail only when it is in memory.
    QImage ThumbnailIfLoaded(QSize size);
    // Makes the thumbnail (from its cache file when that is newer than the source) and keeps it
    // when resultNeeded. With writeAlways, a source that already has the thumbnail's size is
    // written to the cache file too.
    QImage ThumbnailB(QSize size, bool resultNeeded, bool writeAlways = false);
    // The cache file of that size ("" when the name would leave the cache folder).
    QString CacheFileName(QSize size);
    // The thumbnail keys: two characters of the size, the cache base, ".", cx, "x", cy, ".bmp".
    QStringList Keys() const;
    bool HasImage() const;
    int Flags() const;

    // The size of the thumbnail whose cache file was named last.
    QSize iiSize() const;

private:
    friend class TImageCache;
    friend class TImageWorker;

    struct TThumb {
        QSize size;
        QString key;
        QImage picture;
    };
    TThumb *Entry(QSize size); // fData held
    TThumb &EntryFor(QSize size); // fData held; appended when new
    // standIn: the picture is the not-found picture, not the source's.
    QImage MakeThumbnail(QSize size, bool &sameSize, bool &standIn);
    void SetFlag(int flag, bool on);
    // Frees the full picture (unless in action) and the thumbnails (their keys stay); counts them
    // into count and returns the bytes freed.
    int64_t Release(int &count);

    TImageCache *fImageCache;
    const QString frealFilename;
    const QString fCacheName;
    const bool fFoldCase;
    QString fKey; // its key in the cache's index
    TGuiLock fMaking; // serialises the making of this item's pictures between the threads
    mutable std::mutex fData; // the fields below; never held while another lock is taken
    QString cacheBase;
    QSize fiiSize;
    std::vector<TThumb> tnList;
    QImage fImage;
    bool fImageLoaded = false;
    bool fImageStandIn = false; // fImage is the not-found picture
    int flags = 0;
};

using TImageItemPtr = std::shared_ptr<TImageItem>;

// A request of a picture control: the thumbnail of ii at size, for target.
struct TImageWorkerAction {
    TImageItemPtr ii;
    QSize size;
    TPicture *target = nullptr;
    bool cancelled = false; // the result is delivered nowhere
};

// The worker thread of the cache.
class TImageWorker : public threads::TThread {
public:
    // held: starts paused (the cache is paused).
    TImageWorker(TImageCache *cache, bool held);
    ~TImageWorker() override;

    // One queued request per target: a queued request for the same target takes the new item and
    // size; a request for that target being worked is cancelled.
    void AddAction(const TImageItemPtr &ii, QSize size, TPicture *target);
    bool isPendingAction(const TImageItem *ii);
    // Removes the target's queued requests and cancels the one being worked; false when there was
    // one being worked.
    bool DelAction(const TPicture *target);
    // The same for every request of an item.
    bool DelAction(const TImageItem *ii);
    void ClearActions();
    int outstandingActions();
    // Wakes the thread; a wake while it works is kept for its next wait.
    void PulseThread();
    // Stops before the next action, waiting for a running one to end; Resume undoes one Hold.
    void Hold();
    void Resume();
    std::vector<const TImageItem *> PendingItems();

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    void Deliver(const std::shared_ptr<TImageWorkerAction> &a, const QImage &picture);

    TImageCache *fCache;
    std::mutex fLock;
    std::condition_variable fCond;
    std::deque<std::shared_ptr<TImageWorkerAction>> Actions;
    std::shared_ptr<TImageWorkerAction> fCurrent;
    bool fWake = false;
    int fHeld = 0;
};

class TImageCache {
public:
    TImageCache();
    ~TImageCache();
    TImageCache(const TImageCache &) = delete;
    TImageCache &operator=(const TImageCache &) = delete;

    QString CacheDir() const;
    // Stores the folder and creates it; EImageCache "Cannot create directory: <folder>" when that fails.
    void SetCacheDir(const QString &folder);
    QImage LoadingImage() const;
    void SetLoadingImage(const QImage &picture);
    QImage NotFoundImage() const;
    void SetNotFoundImage(const QImage &picture);
    // A full picture larger than a non-zero limit is scaled down when loaded.
    std::atomic<int> MaxImageHeight{0};
    std::atomic<int> MaxImageWidth{0};
    // The bytes decoded pictures (full pictures and thumbnails) may take together; beyond it the
    // least recently used are released.
    std::atomic<int64_t> MaxDecodedBytes{int64_t(512) << 20};

    QImage GetImage(const QString &filename);
    QImage GetThumbnail(const QString &filename, QSize size);
    void GetThumbnailNoWait(const QString &filename, QSize size, TPicture *aPicture, bool Hold);
    QString GetThumbnailFile(const QString &filename, QSize size);
    // The first picture of a folder (a cached one first, else the first in name order) as a
    // thumbnail; `skip` leaves out files that must not show (hidden pictures).
    QImage GetFolderPreview(const QString &path, QSize size, const std::function<bool(const QString &file)> &skip = {});
    TImageItemPtr ImageForFolder(const QString &path, const std::function<bool(const QString &file)> &skip = {});
    void Pause(bool TorF);
    int PauseDepth() const { return pauseCounter; }
    void StopWaiting();
    int PendingActions();
    bool ReleasePicture(const TPicture *aPicture);
    void ClearActions();
    void Cease();
    void ClearImageList();
    void ClearCache();
    void ClearCacheFolder(const QString &aFolder);
    TImageItemPtr GetImageItem(const QString &filename);

    TImageWorker *Worker() const { return workThread.get(); }
    int ItemCount();
    // Pictures decoded from their sources since the cache was made (cache files not counted).
    int DecodeCount() const { return fDecodes.load(); }
    int64_t DecodedBytes() const { return fDecodedBytes.load(); }

private:
    friend class TImageItem;
    friend class TImageWorker;

    TImageWorker *EnsureWorker();
    // Drops the full pictures beyond the 50 most recently used items.
    void Trim();
    // Releases pictures from the least recently used end until the budget holds.
    void KeepBudget(const TImageItem *loading);
    void AddBytes(int64_t n) { fDecodedBytes += n; }

    QString fCacheDir;
    mutable std::mutex fPictures;
    QImage fLoadingImage;
    QImage fNotFoundImage;
    std::unique_ptr<TImageWorker> workThread;
    int pauseCounter = 0;

    std::mutex fList; // ImageList and fIndex
    std::list<TImageItemPtr> ImageList; // most recently used first
    // By ItemKey: a disk file by its name as on disk (Linux names differ by case), any other name
    // in ASCII capitals (container entries match without regard to case).
    QHash<QString, std::list<TImageItemPtr>::iterator> fIndex;

    std::atomic<int> fDecodes{0};
    std::atomic<int64_t> fDecodedBytes{0};
};

// The cache base of a content file name for a cache folder: the name (shortened to fit), with
// "\", "/" and ":" as "%", then "." and a hash of the whole name (in ASCII capitals with
// foldCase), so that two names never share a cache file. At most 220 characters with the folder,
// and short enough for a file name.
QString ImageCacheBase(const QString &filename, const QString &cacheDir, bool foldCase = true);
