/*
 * Opens a movie through FFmpeg, either from a TStream read through custom I/O callbacks or from a
 * file name, and sets up its decoders, frame arithmetic and caches. OpenMovie goes through
 * OpenPre, then a demuxer open (retried with probing if it fails), then OpenPost. OpenPost finds
 * the streams, opens a one-thread video decoder and, where the codec threads, a threaded seek
 * decoder. It then derives the frame steps, checks that a first picture decodes, sizes the caches
 * from available memory and starts the decode thread. TFrameList keeps decoded pictures ordered by
 * pts, and TPacketList keeps undecoded audio packets ordered by dts, each with a byte size pruned
 * against a limit. CloseMovie stops the readers before freeing anything they share, and resets
 * every field for the next open.
 */
#include "FFMPegMovie.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/buffer.h>
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QFile>
#include <QFileInfo>

#include "FFMPegDecodeThread.h"
#include "FFmpegLoader.h"
#include "GeneralLog.h"

namespace {

// The buffer each custom I/O context gets. The context may swap it for another while probing,
// which is why FreeIOContext frees whatever buffer the context holds at the time.
constexpr int IOBufferSize = 65536;
// A movie must show a picture within its first seconds; the packets read to find it are capped
// for files whose time stamps say nothing.
constexpr int kFirstPictureSeconds = 5;
// Counted over every packet read, audio and other streams included, so a file with sparse video
// still ends the search.
constexpr int kFirstPicturePackets = 2000;

// m × 4 div 5 and m × 3 div 4 without overflow for the "no limit" value INT64_MAX.
int64_t FourFifths(int64_t m)
{
    // Dividing first keeps the product in range, and the remainder term restores the lost
    // fraction. For example, m = 23 gives 4 × 4 + 3 × 4 / 5 = 16 + 2 = 18, the same as 23 × 4 / 5
    // = 18.4 rounded down.
    return m / 5 * 4 + m % 5 * 4 / 5;
}
int64_t ThreeQuarters(int64_t m)
{
    // For example, m = 10 gives 2 × 3 + 2 × 3 / 4 = 6 + 1 = 7, the same as 7.5 rounded down.
    return m / 4 * 3 + m % 4 * 3 / 4;
}

// A forced prune: lowers the list's limit by a quarter until once() frees something or the list
// is empty.
template <class List, class Once> bool PruneUntilFreed(List &list, Once once)
{
    // Each round first prunes at the current limit, and only cuts the limit when nothing went and
    // items remain. A list already under four fifths of its limit therefore has its limit lowered
    // until pruning bites. The lowered maxSize stays on the list afterwards.
    for (;;) {
        if (once())
            return true;
        if (list.Count() == 0)
            return false;
        list.maxSize = ThreeQuarters(list.maxSize);
    }
}

int64_t FrameBytes(const AVFrame *f)
{
    // Packed size (alignment 1), so Add and RemoveAt count the same number for a picture. An error
    // result is counted as 0, so the running size never gets a negative share.
    const int n = av_image_get_buffer_size(static_cast<AVPixelFormat>(f->format), f->width, f->height, 1);
    return n > 0 ? n : 0;
}

bool Covers(int64_t start, int64_t duration, int64_t t)
{
    // The start itself is always covered, even with a duration of 0 or unknown. For example, start
    // 100 with duration 40 covers 100 to 139 but not 140; with duration 0 only 100 is covered.
    return t == start || (t > start && t - start < duration);
}

} // namespace

// One demuxer's reading of a movie's stream. The decode thread's demuxer reads at the stream's
// own position; the picture-time reading at a position of its own, giving the stream its own back
// after each read. Both read under the movie's lock of the stream.
struct TStreamInput {
    TStream *stream = nullptr;
    std::mutex *lock = nullptr;
    // When true, reads and seeks use position below and leave the stream's own position unchanged.
    bool ownPosition = false;
    int64_t position = 0;
};

namespace {

// AVIO read callback. It returns the number of bytes read, or FFmpeg's end marker when nothing
// came.
int ReadStream(void *opaque, uint8_t *buf, int size)
{
    auto *in = static_cast<TStreamInput *>(opaque);
    try {
        std::lock_guard lock(*in->lock);
        int64_t n = 0;
        if (!in->ownPosition) {
            n = in->stream->Read(buf, size);
        } else {
            // The stream's position is saved and restored, so the decode thread's demuxer, which
            // reads at the stream's own position, finds it unchanged.
            const int64_t kept = in->stream->Position();
            n = in->stream->ReadAt(in->position, buf, size);
            in->stream->SetPosition(kept);
            if (n > 0)
                in->position += n;
        }
        // Zero bytes and a negative count both report the end to FFmpeg.
        return n > 0 ? static_cast<int>(n) : AVERROR_EOF;
    } catch (...) {
        // An exception must not cross FFmpeg's C frames, so it is turned into an I/O error code.
        return AVERROR(EIO);
    }
}

// AVIO seek callback. A size query answers with the stream's size. With ownPosition only the
// private position moves, and the new position is returned without touching the stream.
int64_t SeekStream(void *opaque, int64_t offset, int whence)
{
    auto *in = static_cast<TStreamInput *>(opaque);
    TStream *s = in->stream;
    try {
        std::lock_guard lock(*in->lock);
        if (whence & AVSEEK_SIZE)
            return s->Size();
        if (in->ownPosition) {
            // The mask drops flag bits such as AVSEEK_FORCE, leaving SEEK_SET, SEEK_CUR or
            // SEEK_END.
            switch (whence & 3) {
            case SEEK_SET:
                in->position = offset;
                break;
            case SEEK_CUR:
                in->position += offset;
                break;
            case SEEK_END:
                in->position = s->Size() + offset;
                break;
            default:
                return AVERROR(EINVAL);
            }
            return in->position;
        }
        switch (whence & 3) {
        case SEEK_SET:
            return s->Seek(offset, TSeekOrigin::soBeginning);
        case SEEK_CUR:
            return s->Seek(offset, TSeekOrigin::soCurrent);
        case SEEK_END:
            return s->Seek(offset, TSeekOrigin::soEnd);
        default:
            return AVERROR(EINVAL);
        }
    } catch (...) {
        return AVERROR(EIO);
    }
}

// A stream's first time stamp in its own time base: its start time, else the container's.
int64_t StreamOrigin(const AVFormatContext *ctx, const AVStream *st)
{
    if (st->start_time != AV_NOPTS_VALUE)
        return st->start_time;
    // The container's start is kept in AV_TIME_BASE units (microseconds). For example, 1,000,000
    // µs becomes 90000 in a 1/90000 time base.
    if (ctx->start_time != AV_NOPTS_VALUE)
        return av_rescale_q(ctx->start_time, AV_TIME_BASE_Q, st->time_base);
    return 0;
}

// A stream's length from origin in its time base: the stream's own duration, else the end of the
// container; 0 when neither is known.
int64_t StreamLength(const AVFormatContext *ctx, const AVStream *st, int64_t origin)
{
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        // Without a stream start the origin stands in, so the length is just the duration.
        const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : origin;
        return start + st->duration - origin;
    }
    if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0) {
        const int64_t start = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
        // Clamped at 0 for a stream whose origin lies past the container's end.
        return std::max<int64_t>(0, av_rescale_q(start + ctx->duration, AV_TIME_BASE_Q, st->time_base) - origin);
    }
    return 0;
}

// dladdr is given the address ffmpeg::LibraryAddress returns and yields the name of the shared
// file that holds it, else "not found". The version numbers come from the library's own runtime
// version call.
QString LibraryOf(const char *name, const void *linked, unsigned version)
{
    const void *symbol = ffmpeg::LibraryAddress(name, linked);
    Dl_info info{};
    QString file = QStringLiteral("not found");
    if (dladdr(symbol, &info) && info.dli_fname)
        file = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();
    return QStringLiteral("%1 version %2.%3.%4")
        .arg(file)
        .arg(AV_VERSION_MAJOR(version))
        .arg(AV_VERSION_MINOR(version))
        .arg(AV_VERSION_MICRO(version));
}

} // namespace

EFFMPeg::EFFMPeg(int ec) : std::runtime_error("FFmpeg error " + std::to_string(ec)), errorCode(ec) {}

EFFMPeg::EFFMPeg(const QString &msg, int ec) : std::runtime_error(msg.toStdString()), errorCode(ec) {}

QString EFFMPeg::Reason() const
{
    // Non-negative codes are no FFmpeg errors and carry no text, and av_strerror failing on an
    // unknown code yields the bare number.
    if (errorCode >= 0)
        return {};
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(errorCode, text, sizeof text) < 0)
        return QStringLiteral("error %1").arg(errorCode);
    return QString::fromUtf8(text);
}

// ---------------------------------------------------------------------------------------------
// TFrameList

TFrameList::~TFrameList()
{
    // Frames are freed before the pool is released.
    Clear();
    // Frames handed out (av_frame_clone) keep their buffers; the pool goes with the last one.
    av_buffer_pool_uninit(&fPool);
}

// Hardware frames, empty sizes and unknown formats are referenced with av_frame_clone rather than
// copied. Other pictures are copied into a buffer from a pool sized for the 64-byte-aligned
// layout. Returns nullptr when any allocation or copy fails.
AVFrame *TFrameList::Copy(const AVFrame *frame)
{
    const auto fmt = static_cast<AVPixelFormat>(frame->format);
    if (frame->hw_frames_ctx || frame->width <= 0 || frame->height <= 0 || fmt == AV_PIX_FMT_NONE)
        return av_frame_clone(frame);
    const int bytes = av_image_get_buffer_size(fmt, frame->width, frame->height, 64);
    if (bytes <= 0)
        return av_frame_clone(frame);
    if (!fPool || fPoolSize != bytes) {
        // A new picture size: buffers of the old size still held go back to the old pool, which
        // is freed with its last buffer.
        av_buffer_pool_uninit(&fPool);
        // 64 bytes beyond the picture leave room to move its start up to a 64-byte boundary.
        fPool = av_buffer_pool_init(bytes + 64, av_buffer_alloc);
        fPoolSize = fPool ? bytes : 0;
        if (!fPool)
            return nullptr;
    }
    AVFrame *copy = av_frame_alloc();
    if (!copy)
        return nullptr;
    copy->buf[0] = av_buffer_pool_get(fPool);
    if (!copy->buf[0]) {
        av_frame_free(&copy);
        return nullptr;
    }
    copy->format = frame->format;
    copy->width = frame->width;
    copy->height = frame->height;
    // Rounds the start up to the next multiple of 64; for example, an address ending in 0x1010
    // becomes one ending in 0x1040, within the 64 spare bytes.
    uint8_t *base = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(copy->buf[0]->data) + 63) & ~uintptr_t(63));
    // The planes must be laid out in the pool buffer before av_frame_copy can fill them. The
    // properties (times, side data) follow, and any failure frees the half-made copy.
    if (av_image_fill_arrays(copy->data, copy->linesize, base, fmt, frame->width, frame->height, 64) < 0 ||
        av_frame_copy(copy, frame) < 0 || av_frame_copy_props(copy, frame) < 0) {
        av_frame_free(&copy);
        return nullptr;
    }
    // For pictures extended_data points at the same plane array as data.
    copy->extended_data = copy->data;
    return copy;
}

// Index of the first item whose pts is greater than key, items being kept ascending. For example,
// with pts 0, 40, 80 and key 40 it gives 2, and with key 39 it gives 1.
size_t TFrameList::UpperBound(int64_t key) const
{
    return std::upper_bound(fItems.begin(), fItems.end(), key, [](int64_t k, const AVFrame *f) { return k < f->pts; }) -
           fItems.begin();
}

void TFrameList::RemoveAt(size_t i)
{
    AVFrame *f = fItems[i];
    // Subtracts the same FrameBytes that Add counted, so size stays the sum of the held pictures.
    size -= FrameBytes(f);
    fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(i));
    av_frame_free(&f);
}

bool TFrameList::Add(const AVFrame *frame)
{
    // A picture in the picture pool's memory is kept as it is; others are copied.
    AVFrame *copy = TPicturePool::Owns(frame) ? av_frame_clone(frame) : Copy(frame);
    if (!copy)
        return false;
    // The insertion point after any equal pts keeps the list ascending.
    size_t i = UpperBound(copy->pts);
    // A picture already held at the same pts is freed and replaced, so there is never more than
    // one picture per pts. Its bytes leave the size before the new ones are added.
    if (i > 0 && fItems[i - 1]->pts == copy->pts) {
        RemoveAt(i - 1);
        --i;
    }
    fItems.insert(fItems.begin() + static_cast<std::ptrdiff_t>(i), copy);
    size += FrameBytes(copy);
    return true;
}

void TFrameList::Remove(int64_t pts)
{
    const size_t i = UpperBound(pts);
    if (i > 0 && fItems[i - 1]->pts == pts)
        RemoveAt(i - 1);
}

// The last picture at or before pts, but only if its pkt_duration reaches pts. For example, with
// pictures at 0 (duration 40) and 80, pts 50 finds the one at 0 and gets nullptr, because 50 - 0
// is not below 40.
AVFrame *TFrameList::GetItem(int64_t pts) const
{
    const size_t i = UpperBound(pts);
    if (i == 0)
        return nullptr;
    AVFrame *f = fItems[i - 1];
    return Covers(f->pts, f->pkt_duration, pts) ? f : nullptr;
}

// Unlike GetItem, no coverage check is made: a picture long before pts is still returned.
AVFrame *TFrameList::Before(int64_t pts) const
{
    const size_t i = UpperBound(pts);
    return i > 0 ? fItems[i - 1] : nullptr;
}

AVFrame *TFrameList::After(int64_t pts) const
{
    const size_t i = UpperBound(pts);
    return i < fItems.size() ? fItems[i] : nullptr;
}

// Sets the duration of the picture exactly at pts so it lasts until end. Nothing happens for a pts
// not held or an end not past it.
void TFrameList::Extend(int64_t pts, int64_t end)
{
    const size_t i = UpperBound(pts);
    if (i > 0 && fItems[i - 1]->pts == pts && end > pts)
        fItems[i - 1]->pkt_duration = end - pts;
}

void TFrameList::Clear()
{
    for (AVFrame *f : fItems)
        av_frame_free(&f);
    fItems.clear();
    size = 0;
}

// Removes pictures until size falls below four fifths of the limit, leaving a fifth of room. With
// keepAhead it removes only from the front and stops before the picture shown at preserve.
// Otherwise it removes from whichever end lies farther from preserve; for example, items 0 to 400
// with preserve 100 lose the last one first, since 300 is more than 100.
bool TFrameList::PruneOnce(int64_t preserve, bool keepAhead)
{
    bool removed = false;
    while (!fItems.empty() && size >= FourFifths(Limit())) {
        if (keepAhead) {
            // The picture shown at preserve stays too.
            if (fItems.size() < 2 || fItems[1]->pts > preserve)
                break;
            RemoveAt(0);
        } else if (preserve - fItems.front()->pts > fItems.back()->pts - preserve)
            RemoveAt(0);
        else
            RemoveAt(fItems.size() - 1);
        removed = true;
    }
    return removed;
}

bool TFrameList::prune(int64_t preserve, bool force, bool keepAhead)
{
    if (!force)
        return PruneOnce(preserve, keepAhead);
    // A forced prune ignores keepAhead and cuts the limit until something goes.
    return PruneUntilFreed(*this, [&] { return PruneOnce(preserve, false); });
}

// ---------------------------------------------------------------------------------------------
// TPacketList

TPacketList::~TPacketList()
{
    Clear();
}

// Index of the first packet whose dts is not below key, packets being kept ascending by dts.
size_t TPacketList::LowerBound(int64_t key) const
{
    return std::lower_bound(fItems.begin(), fItems.end(), key, [](const AVPacket *p, int64_t k) { return p->dts < k; }) -
           fItems.begin();
}

void TPacketList::RemoveAt(size_t i)
{
    AVPacket *p = fItems[i];
    size -= p->size;
    fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(i));
    av_packet_free(&p);
}

// The list takes ownership of packet. A packet already held at the same dts is freed and replaced
// by it.
void TPacketList::Add(AVPacket *packet)
{
    const size_t i = LowerBound(packet->dts);
    if (i < fItems.size() && fItems[i]->dts == packet->dts)
        RemoveAt(i);
    fItems.insert(fItems.begin() + static_cast<std::ptrdiff_t>(i), packet);
    size += packet->size;
}

void TPacketList::Remove(int64_t dts)
{
    const size_t i = LowerBound(dts);
    if (i < fItems.size() && fItems[i]->dts == dts)
        RemoveAt(i);
}

// Coverage uses the packet's own duration, the same rule as for pictures.
AVPacket *TPacketList::GetItem(int64_t dts) const
{
    // The last packet at or before dts.
    const size_t i = std::upper_bound(fItems.begin(), fItems.end(), dts, [](int64_t k, const AVPacket *p) { return k < p->dts; }) -
                     fItems.begin();
    if (i == 0)
        return nullptr;
    AVPacket *p = fItems[i - 1];
    return Covers(p->dts, p->duration, dts) ? p : nullptr;
}

// The first packet at or after dts, else the last one held; false only when the list is empty. For
// example, with dts 0, 1024 and 2048, asking 1000 gives 1024 and asking 3000 gives 2048.
bool TPacketList::TryGetValue(int64_t dts, AVPacket *&packet) const
{
    packet = nullptr;
    if (fItems.empty())
        return false;
    const size_t i = std::min(LowerBound(dts), fItems.size() - 1);
    packet = fItems[i];
    return true;
}

// The dts of the last packet at or before high, if it lies in [low, high); otherwise -1.
int64_t TPacketList::HighestBefore(int64_t low, int64_t high) const
{
    const size_t i = std::upper_bound(fItems.begin(), fItems.end(), high, [](int64_t k, const AVPacket *p) { return k < p->dts; }) -
                     fItems.begin();
    if (i == 0)
        return -1;
    const int64_t d = fItems[i - 1]->dts;
    return low <= d && d < high ? d : -1;
}

void TPacketList::Clear()
{
    for (AVPacket *p : fItems)
        av_packet_free(&p);
    fItems.clear();
    size = 0;
}

bool TPacketList::PruneOnce(int64_t preserve)
{
    bool removed = false;
    while (!fItems.empty() && size >= FourFifths(maxSize)) {
        // A preserve of -1 always drops the oldest packet first, as PruneCache asks.
        if (preserve == -1 || preserve - fItems.front()->dts > fItems.back()->dts - preserve)
            RemoveAt(0);
        else
            RemoveAt(fItems.size() - 1);
        removed = true;
    }
    return removed;
}

bool TPacketList::Prune(int64_t preserve, bool force)
{
    if (!force)
        return PruneOnce(preserve);
    return PruneUntilFreed(*this, [&] { return PruneOnce(preserve); });
}

// ---------------------------------------------------------------------------------------------

int64_t AvailableCacheMemory(const QString &meminfoPath)
{
    QFile f(meminfoPath);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // /proc files state a size of 0: read until the end instead of trusting it.
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith("MemAvailable:"))
            continue;
        // 13 is the length of "MemAvailable:", so what follows is the number and its unit.
        const QList<QByteArray> parts = line.mid(13).simplified().split(' ');
        bool ok = false;
        const int64_t kb = parts.value(0).toLongLong(&ok);
        if (!ok || kb < 0)
            return 0;
        const int64_t unit = parts.value(1).toLower() == "kb" ? 1024 : 1;
        // Compared before multiplying so a huge kB count cannot overflow the product.
        if (kb > CacheMemoryCap / unit)
            return CacheMemoryCap;
        return kb * unit;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// TFFMpegMovie

TFFMpegMovie::TFFMpegMovie() = default;

TFFMpegMovie::~TFFMpegMovie()
{
    CloseMovie();
}

// Any movie still open is closed first, so one object can be opened again and again.
void TFFMpegMovie::OpenPre()
{
    CloseMovie();
    aContext = avformat_alloc_context();
    if (!aContext)
        throw EFFMPeg(QStringLiteral("Can't allocate context"));
}

// A read-only context (write flag 0, no write callback) over fileStream. fStreamInput is reused
// across reopens, and the context's opaque points at it.
void TFFMpegMovie::MakeIOContext()
{
    auto *buffer = static_cast<unsigned char *>(av_malloc(IOBufferSize));
    if (!buffer)
        throw EFFMpegMemory(QStringLiteral("av_malloc failed: IOBuffer"));
    if (!fStreamInput)
        fStreamInput = std::make_unique<TStreamInput>();
    fStreamInput->stream = fileStream.get();
    fStreamInput->lock = &fileStreamMutex;
    anIOContext = avio_alloc_context(buffer, IOBufferSize, 0, fStreamInput.get(), ReadStream, nullptr, SeekStream);
    // On failure the buffer is still ours to free.
    if (!anIOContext) {
        av_free(buffer);
        throw EFFMpegMemory(QStringLiteral("av_malloc failed: IOBuffer"));
    }
}

void TFFMpegMovie::FreeIOContext()
{
    if (!anIOContext)
        return;
    // Probing may have replaced the buffer given at creation: free the one the context holds now.
    av_freep(&anIOContext->buffer);
    // With AVFMT_FLAG_CUSTOM_IO, avformat_close_input leaves the I/O context alone, so it is freed
    // here.
    avio_context_free(&anIOContext);
}

// Takes ownership of aStream even on the way out. The QuickTime/MP4 demuxer is tried first;
// failing that, the input is probed.
void TFFMpegMovie::OpenMovie(TStream *aStream, const QString &inFilename)
{
    std::unique_ptr<TStream> owned(aStream);
    if (!owned)
        return;
    OpenPre();
    Filename = inFilename;
    owned->SetPosition(0);
    // Must be set before MakeIOContext, which points the I/O callbacks at fileStream.
    fileStream = std::move(owned);
    MakeIOContext();
    aContext->pb = anIOContext;
    aContext->flags |= AVFMT_FLAG_CUSTOM_IO;
    iFormat = av_find_input_format("mov");
    // The URL is empty because all reading goes through the custom I/O context.
    int r = avformat_open_input(&aContext, "", iFormat, nullptr);
    if (r < 0) {
        // The failed open freed the format context; the I/O context is ours and starts afresh
        // at the stream's start.
        FreeIOContext();
        fileStream->SetPosition(0);
        MakeIOContext();
        aContext = avformat_alloc_context();
        if (!aContext)
            throw EFFMPeg(QStringLiteral("Can't allocate context"));
        aContext->pb = anIOContext;
        aContext->flags |= AVFMT_FLAG_CUSTOM_IO;
        iFormat = nullptr;
        r = avformat_open_input(&aContext, "", nullptr, nullptr);
        if (r < 0)
            throw EFFMPeg(QStringLiteral("avformat_open_input error"), r);
    }
    OpenPost();
}

// The extension names the demuxer to try first; an unknown name yields nullptr and FFmpeg probes.
// A failed open frees the context and leaves it null, hence the fresh allocation before probing.
void TFFMpegMovie::OpenMovie(const QString &inFilename)
{
    OpenPre();
    Filename = inFilename;
    const QByteArray url = inFilename.toUtf8();
    const QByteArray ext = QFileInfo(inFilename).suffix().toUtf8();
    iFormat = ext.isEmpty() ? nullptr : av_find_input_format(ext.constData());
    int r = avformat_open_input(&aContext, url.constData(), iFormat, nullptr);
    if (r < 0) {
        aContext = avformat_alloc_context();
        if (!aContext)
            throw EFFMPeg(QStringLiteral("Can't allocate context"));
        iFormat = nullptr;
        r = avformat_open_input(&aContext, url.constData(), nullptr, nullptr);
        if (r < 0)
            throw EFFMPeg(QStringLiteral("avformat_open_input error"), r);
    }
    OpenPost();
}

// For example, 8 usable cores give 9 threads, clamped to MaxVideoDecoderThreads. A positive wanted
// count is taken as it is.
int TFFMpegMovie::VideoDecoderThreadCount(int wanted)
{
    if (wanted > 0)
        return wanted;
    // The cores this process may run on (its affinity), not all of the machine's, and one more,
    // as FFmpeg counts for frame threads.
    return std::clamp(av_cpu_count() + 1, 1, MaxVideoDecoderThreads);
}

int TFFMpegMovie::SeekDecoderThreads() const
{
    // A movie without a seek decoder counts as one thread.
    return videoSeekCodecContext ? videoSeekCodecContext->thread_count : 1;
}

// Each decoder gets the picture pool attached before it opens, and timestamps in the stream's time
// base. More than one thread enables frame and slice threading. On failure the context is freed
// and EFFMPeg thrown.
AVCodecContext *TFFMpegMovie::OpenVideoDecoder(int threads)
{
    AVCodecContext *c = avcodec_alloc_context3(videoCodec);
    if (!c)
        throw EFFMpegMemory(QStringLiteral("Can't allocate video context"));
    int r = avcodec_parameters_to_context(c, videoStream->codecpar);
    if (r >= 0) {
        if (!picturePool)
            picturePool = std::make_unique<TPicturePool>();
        picturePool->Attach(c);
        c->pkt_timebase = videoStream->time_base;
        c->thread_count = threads;
        c->thread_type = threads > 1 ? FF_THREAD_FRAME | FF_THREAD_SLICE : 0;
        r = avcodec_open2(c, videoCodec, nullptr);
    }
    if (r < 0) {
        avcodec_free_context(&c);
        throw EFFMPeg(QStringLiteral("Cannot open Video Codec"), r);
    }
    return c;
}

// Throws at the first failure, leaving what was opened for CloseMovie to free.
void TFFMpegMovie::OpenPost()
{
    av_format_inject_global_side_data(aContext);
    int r = avformat_find_stream_info(aContext, nullptr);
    if (r < 0)
        throw EFFMPeg(QStringLiteral("avformat_find_stream_info"), r);

    videoStreamIndex = av_find_best_stream(aContext, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // av_find_best_stream reports a missing stream as a negative error code; -1 stands for none
    // throughout.
    if (videoStreamIndex < 0)
        videoStreamIndex = -1;
    // Passing the video index as the related stream prefers the audio that belongs with the
    // pictures.
    audioStreamIndex = av_find_best_stream(aContext, AVMEDIA_TYPE_AUDIO, -1, videoStreamIndex, nullptr, 0);
    if (audioStreamIndex < 0)
        audioStreamIndex = -1;

    if (videoStreamIndex >= 0) {
        videoStream = aContext->streams[videoStreamIndex];
        videoCodec = avcodec_find_decoder(videoStream->codecpar->codec_id);
        if (!videoCodec)
            throw EFFMPeg(QStringLiteral("Unsupported Video Codec"));
        // The one-thread decoder always exists when there is video; coded sizes are read once it
        // is open.
        videoCodecContext = OpenVideoDecoder(1);
        codedWidth = videoCodecContext->coded_width;
        codedHeight = videoCodecContext->coded_height;
        size_t sideSize = 0;
        const uint8_t *side = av_stream_get_side_data(videoStream, AV_PKT_DATA_DISPLAYMATRIX, &sideSize);
        // Copied only when the side data is at least as large as displayMatrix.
        hasDisplayMatrix = side && sideSize >= sizeof displayMatrix;
        if (hasDisplayMatrix)
            std::memcpy(displayMatrix, side, sizeof displayMatrix);
        // The seek decoder only makes seeking faster: a codec that decodes on one thread anyway
        // gets none, and one that cannot be opened (memory, threads) leaves the movie playing on
        // the one-thread decoder alone.
        const int threads = VideoDecoderThreadCount(videoDecoderThreads);
        if (threads > 1 && (videoCodec->capabilities & (AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_SLICE_THREADS))) {
            try {
                videoSeekCodecContext = OpenVideoDecoder(threads);
            } catch (const EFFMPeg &e) {
                WriteLog(QStringLiteral("Seek decoder not opened (%1): %2").arg(e.errorCode).arg(e.message()));
            }
        }
    }
    if (audioStreamIndex >= 0) {
        audioStream = aContext->streams[audioStreamIndex];
        audioCodec = avcodec_find_decoder(audioStream->codecpar->codec_id);
        if (!audioCodec)
            throw EFFMPeg(QStringLiteral("Unsupported Audio Codec"));
        audioCodecContext = avcodec_alloc_context3(audioCodec);
        if (!audioCodecContext)
            throw EFFMPeg(QStringLiteral("Can't allocate audio context"));
        avcodec_parameters_to_context(audioCodecContext, audioStream->codecpar);
        audioCodecContext->pkt_timebase = audioStream->time_base;
        r = avcodec_open2(audioCodecContext, audioCodec, nullptr);
        if (r < 0)
            throw EFFMPeg(QStringLiteral("Cannot open Audio Codec"), r);
    }

    // Must come before CheckFirstPicture, whose time limit adds videoOrigin set here.
    SetUpSteps();
    CheckFirstPicture();

    if (videoCodecContext || audioCodecContext) {
        PictureDict = std::make_unique<TFrameList>();
        AudioDict = std::make_unique<TPacketList>();
        int64_t memory = AvailableCacheMemory(meminfoPath);
        if (memory <= 0)
            memory = CacheMemoryFallback;
        // Limits are percentages of available memory; for example, 8 GiB available with
        // maxPictureCache 25 gives about 2 GiB for pictures.
        PictureDict->maxSize = memory / 100 * maxPictureCache;
        AudioDict->maxSize = memory / 100 * maxAudioCache;
        // Created last: it starts at once and reads the caches and decoders set up above.
        decodeThread = std::make_unique<TFFMpegDecodeThread>(this);
    }
    if (videoStream && countPictures)
        StartPictureTimes();
}

// Opens a second demuxer with the same input format (no probing). A TStream input is read at a
// position of its own; a named file is simply opened again. It is handed to pictureTimes with the
// video stream's time base and origin.
void TFFMpegMovie::StartPictureTimes()
{
    if (!pictureTimes)
        pictureTimes = std::make_unique<TPictureTimes>();
    // The same demuxer over the same input, opened again without probing.
    const AVInputFormat *format = aContext->iformat;
    TPictureTimes::TOpenInput open;
    if (fileStream) {
        TStream *stream = fileStream.get();
        std::mutex *lock = &fileStreamMutex;
        // The callback passed in becomes the context's interrupt callback.
        open = [format, stream, lock](const AVIOInterruptCB &interrupt) -> std::shared_ptr<AVFormatContext> {
            auto input = std::make_shared<TStreamInput>();
            input->stream = stream;
            input->lock = lock;
            input->ownPosition = true;
            auto *buffer = static_cast<unsigned char *>(av_malloc(IOBufferSize));
            AVIOContext *io = buffer ? avio_alloc_context(buffer, IOBufferSize, 0, input.get(), ReadStream, nullptr, SeekStream)
                                     : nullptr;
            AVFormatContext *c = io ? avformat_alloc_context() : nullptr;
            auto freeIO = [](AVIOContext *&pb) {
                if (pb) {
                    av_freep(&pb->buffer);
                    avio_context_free(&pb);
                }
            };
            // With no I/O context the bare buffer is freed; with one, freeIO frees both the buffer
            // it holds now and the context.
            if (!c) {
                if (io)
                    freeIO(io);
                else
                    av_free(buffer);
                return nullptr;
            }
            c->pb = io;
            c->flags |= AVFMT_FLAG_CUSTOM_IO;
            c->interrupt_callback = interrupt;
            // A failed open frees c itself; only the I/O side is left to free.
            if (avformat_open_input(&c, "", format, nullptr) < 0) {
                freeIO(io);
                return nullptr;
            }
            // The deleter captures input, so the TStreamInput behind the I/O callbacks lives as
            // long as the context. The context is closed before its I/O is freed.
            return std::shared_ptr<AVFormatContext>(c, [io, input, freeIO](AVFormatContext *f) mutable {
                avformat_close_input(&f);
                freeIO(io);
            });
        };
    } else {
        const QByteArray url = Filename.toUtf8();
        open = [format, url](const AVIOInterruptCB &interrupt) -> std::shared_ptr<AVFormatContext> {
            AVFormatContext *c = avformat_alloc_context();
            if (!c)
                return nullptr;
            c->interrupt_callback = interrupt;
            if (avformat_open_input(&c, url.constData(), format, nullptr) < 0)
                return nullptr;
            return std::shared_ptr<AVFormatContext>(c, [](AVFormatContext *f) { avformat_close_input(&f); });
        };
    }
    pictureTimes->Start(std::move(open), videoStreamIndex, videoStream->time_base.num, videoStream->time_base.den,
                        videoOrigin, [this] {
                            framesRenumbered = true;
                            VTTrigger.SetEvent();
                        });
}

std::shared_ptr<const TPictureTimes::TTimes> TFFMpegMovie::Times() const
{
    // nullptr when no picture-time reading was started.
    return pictureTimes ? pictureTimes->Times() : nullptr;
}

// Decodes from the start on a decoder of its own until one picture comes out. The search ends at
// the first video packet past kFirstPictureSeconds after the origin, or after kFirstPicturePackets
// packets. Throws when no picture came.
void TFFMpegMovie::CheckFirstPicture()
{
    demuxerProbed = false;
    if (!videoCodecContext)
        return;
    // The first seconds of the movie, in the video stream's time base.
    const int64_t limit = av_rescale_q(kFirstPictureSeconds, AVRational{1, 1}, videoStream->time_base) + videoOrigin;
    // A decoder of its own: the movie's keeps the sizes and state of a decoder that saw nothing.
    AVCodecContext *decoder = OpenVideoDecoder(1);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    if (!packet || !frame) {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&decoder);
        throw EFFMpegMemory(QStringLiteral("Can't allocate a frame"));
    }
    bool got = false;
    for (int packets = 0; !got && packets < kFirstPicturePackets; ++packets) {
        // Reading here moves the shared demuxer; demuxerProbed records that it did.
        const int r = av_read_frame(aContext, packet);
        demuxerProbed = true;
        if (r < 0) {
            // The end (or a read error): what the decoder still holds is all there is.
            if (avcodec_send_packet(decoder, nullptr) >= 0)
                got = avcodec_receive_frame(decoder, frame) >= 0;
            break;
        }
        if (packet->stream_index == videoStreamIndex) {
            // dts is preferred; a packet with neither time is decoded without a limit check.
            const int64_t ts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            if (ts != AV_NOPTS_VALUE && ts > limit) {
                av_packet_unref(packet);
                break;
            }
            // One receive per send; a decoder that needs more input simply fails the receive and
            // gets the next packet.
            if (avcodec_send_packet(decoder, packet) >= 0)
                got = avcodec_receive_frame(decoder, frame) >= 0;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&decoder);
    // The decode thread seeks back to the start (demuxerProbed).
    if (!got)
        throw EFFMPeg(QStringLiteral("No picture decodes in the first %1 seconds").arg(kFirstPictureSeconds));
}

// Derives the frame duration as the fraction fFrameNum/fFrameDen in time base units. It also sets
// ptsVideoFrameStep as a whole number of units, the frame count, the origins and the audio packet
// step.
void TFFMpegMovie::SetUpSteps()
{
    ptsVideoFrameStep = 0;
    ptsAudioFrameStep = 0;
    fFrameCount = -1;
    fDuration = 0;
    if (videoStream) {
        const AVRational tb = videoStream->time_base;
        videoOrigin = StreamOrigin(aContext, videoStream);
        fDuration = StreamLength(aContext, videoStream, videoOrigin);
        AVRational rate = videoStream->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = videoStream->r_frame_rate;
        const int64_t count = videoStream->nb_frames;
        if (rate.num > 0 && rate.den > 0 && tb.num > 0) {
            // One frame lasts den_rate / num_rate seconds = that × tb.den / tb.num units.
            fFrameNum = int64_t(rate.den) * tb.den;
            fFrameDen = int64_t(rate.num) * tb.num;
        } else if (count > 0 && fDuration > 0) {
            // No usable rate: the average frame length is the duration over the frame count.
            fFrameNum = fDuration;
            fFrameDen = count;
        } else {
            throw EFFMPeg(QStringLiteral("Unknown video frame rate"));
        }
        if (count > 0 && videoStream->duration != AV_NOPTS_VALUE && videoStream->duration > 0)
            ptsVideoFrameStep = (videoStream->duration + count - 1) / count;
        else
            ptsVideoFrameStep = (fFrameNum + fFrameDen - 1) / fFrameDen;
        // At least one unit, so stepping by it always advances.
        if (ptsVideoFrameStep < 1)
            ptsVideoFrameStep = 1;
        if (count > 0)
            fFrameCount = count;
        else
            fFrameCount = av_rescale_rnd(fDuration, fFrameDen, fFrameNum, AV_ROUND_NEAR_INF);
    }
    if (audioStream) {
        const AVRational tb = audioStream->time_base;
        // Both streams share the video origin as their zero. For example, video origin 1001 at
        // 1/30000 becomes 1601.6 at 1/48000, which av_rescale_q rounds to 1602.
        audioOrigin = videoStream ? av_rescale_q(videoOrigin, videoStream->time_base, tb)
                                  : StreamOrigin(aContext, audioStream);
        const AVCodecParameters *par = audioStream->codecpar;
        if (par->frame_size > 0 && par->sample_rate > 0)
            ptsAudioFrameStep = av_rescale_q_rnd(par->frame_size, AVRational{1, par->sample_rate}, tb, AV_ROUND_UP);
        else if (audioStream->nb_frames > 0 && audioStream->duration > 0)
            ptsAudioFrameStep = (audioStream->duration + audioStream->nb_frames - 1) / audioStream->nb_frames;
        audioEnd = StreamLength(aContext, audioStream, audioOrigin);
        // Without pictures, duration and frame unit come from the audio; the unit is at least 1.
        if (!videoStream) {
            fDuration = audioEnd;
            fFrameNum = std::max<int64_t>(ptsAudioFrameStep, 1);
            fFrameDen = 1;
        }
    }
}

// The caches are dropped under their mutexes, since other threads read them under the same locks.
void TFFMpegMovie::FreeDecodersAndCaches()
{
    avcodec_free_context(&videoCodecContext);
    avcodec_free_context(&videoSeekCodecContext);
    avcodec_free_context(&audioCodecContext);
    {
        std::lock_guard lock(PictureMutex);
        PictureDict.reset();
    }
    {
        std::lock_guard lock(AudioMutex);
        AudioDict.reset();
    }
}

void TFFMpegMovie::CloseMovie()
{
    // The reading of the pictures' times shares the input.
    if (pictureTimes)
        pictureTimes->Stop();
    framesRenumbered = false;
    if (decodeThread) {
        decodeThread->Terminate();
        // Terminate, then a wake-up for a thread sleeping on DTTrigger, then the wait. The trigger
        // is reset after, so the next movie's thread does not start with a stale wake-up.
        DTTrigger.SetEvent();
        decodeThread->WaitFor();
        decodeThread.reset();
        DTTrigger.ResetEvent();
    }
    // Normally the decode thread freed these; an open that failed half-way leaves them here.
    FreeDecodersAndCaches();
    // The picture pool goes after the decoders it was attached to.
    picturePool.reset();
    // The format context closes before the I/O context it reads through, and the stream goes last.
    avformat_close_input(&aContext);
    FreeIOContext();
    fileStream.reset();
    iFormat = nullptr;
    videoStreamIndex = audioStreamIndex = -1;
    codedWidth = codedHeight = 0;
    videoStream = audioStream = nullptr;
    videoCodec = audioCodec = nullptr;
    ptsVideoFrameStep = ptsAudioFrameStep = 0;
    videoOrigin = audioOrigin = audioEnd = 0;
    fDuration = 0;
    fFrameCount = -1;
    fFrameNum = 0;
    fFrameDen = 1;
    atEOF = false;
    hasDisplayMatrix = false;
    currentTS = 0;
    currentDTS = 0;
    currentNow = 0;
    requestTS = 0;
}

int64_t TFFMpegMovie::FrameCount() const
{
    // -1 without video. Counted picture times win over the estimate once known.
    if (!videoStream)
        return -1;
    const auto times = Times();
    return times ? int64_t(times->size()) : fFrameCount;
}

// With picture times, frame n is the nth time. Otherwise frame × fFrameNum / fFrameDen is rounded
// to the nearest unit.
int64_t TFFMpegMovie::FrameTS(int64_t frame) const
{
    if (fFrameNum <= 0)
        return 0;
    if (const auto times = Times(); times && !times->empty()) {
        const int64_t n = int64_t(times->size());
        if (frame < 0)
            return 0;
        if (frame < n)
            return (*times)[size_t(frame)];
        // Past the last picture: on by frame steps, as positions past the end are asked for.
        return times->back() + (frame - n + 1) * std::max<int64_t>(ptsVideoFrameStep, 1);
    }
    return av_rescale_rnd(frame, fFrameNum, fFrameDen, AV_ROUND_NEAR_INF);
}

int64_t TFFMpegMovie::FrameAt(int64_t ts) const
{
    if (fFrameNum <= 0)
        return 0;
    if (const auto times = Times(); times && !times->empty()) {
        // The last time at or before ts, with times before the first counting as frame 0. Past the
        // last picture's step, frames are counted on by steps. For example, with times 0 to 49500
        // in steps of 500, ts 49800 gives 99 and ts 51200 gives 99 + 1700 / 500 = 102.
        const auto i = std::upper_bound(times->begin(), times->end(), ts) - times->begin();
        if (i < int64_t(times->size()) || ts < times->back() + std::max<int64_t>(ptsVideoFrameStep, 1))
            return std::max<int64_t>(0, i - 1);
        return int64_t(times->size()) - 1 + (ts - times->back()) / std::max<int64_t>(ptsVideoFrameStep, 1);
    }
    // A first guess, corrected by the loops. For example, 30000/1001 fps in 1/1000 makes a frame
    // about 33.37 units: ts 33 first gives 0, but FrameTS(1) rounds to 33, so the result is 1.
    int64_t k = av_rescale_rnd(ts, fFrameDen, fFrameNum, AV_ROUND_DOWN);
    // Frame starts are rounded to whole units: settle on the frame whose start is at or before ts.
    while (FrameTS(k + 1) <= ts)
        ++k;
    while (k > 0 && FrameTS(k) > ts)
        --k;
    return k;
}

// Where the picture at exactly pts ends: the next picture's time, or for the last one the later of
// the duration and one step on. NoTime without times or for a pts not in them.
int64_t TFFMpegMovie::PictureEnd(int64_t pts) const
{
    const auto times = Times();
    if (!times)
        return NoTime;
    const auto i = std::lower_bound(times->begin(), times->end(), pts);
    if (i == times->end() || *i != pts)
        return NoTime;
    if (i + 1 != times->end())
        return *(i + 1);
    return std::max(fDuration, pts + std::max<int64_t>(ptsVideoFrameStep, 1));
}

// Converts ts to seconds through the time base, then to ticks of frequency at the given speed, in
// long double for range. For example, 90000 at 1/90000, frequency 1000 and speed 2 gives 500.
int64_t TFFMpegMovie::TicksOf(int64_t ts, int64_t frequency, double speed) const
{
    const AVStream *st = videoStream ? videoStream : audioStream;
    if (!st || speed <= 0)
        return 0;
    const long double seconds = static_cast<long double>(ts) * st->time_base.num / st->time_base.den;
    return std::llround(seconds * frequency / speed);
}

int64_t TFFMpegMovie::effectiveTS() const
{
    // A pending request wins over the current position.
    const int64_t r = requestTS.load();
    return r != NoTime ? r : currentTS.load();
}

// Merges video and audio requests into one decode position in the video time base, stored under
// DecodeSeekMutex and returned. The video position is lowered to the waited-for picture when that
// is earlier. The audio position takes over when it is earlier still, or when the sound waits for
// a point before it.
int64_t TFFMpegMovie::setDecodeSeek(int64_t vts, int64_t ats)
{
    std::unique_lock lock(DecodeSeekMutex);
    const int64_t nv = notifyVideoTS.load();
    int64_t t = vts;
    if (vts != NoTime && nv != NoTime && nv < t)
        t = nv;
    if (ats != NoTime) {
        // Requests are in the video time base; a movie without pictures keeps the audio one.
        const int64_t c = videoStream && audioStream
                              ? av_rescale_q_rnd(ats, audioStream->time_base, videoStream->time_base, AV_ROUND_ZERO)
                              : ats;
        const int64_t na = notifyAudioTS.load();
        if (c < t || (na != NoTime && na < ats))
            t = c;
    }
    const int64_t pending = decodeSeekTS.load();
    // While a seek is pending and the end is not read, only a video request not aimed at the
    // waited-for picture replaces it.
    if (pending != NoTime && !atEOF.load()) {
        if (vts != NoTime && t != nv)
            decodeSeekTS = t;
    } else if (pending != NoTime && vts != NoTime && t == nv && pending < t) {
        // Asked again for the waited-for picture after the end was read: the earlier position
        // chosen after missing it stands, or the search farther back would start over.
    } else {
        decodeSeekTS = t;
    }
    const int64_t result = decodeSeekTS.load();
    lock.unlock();
    // The decode thread is woken only from other threads.
    if (t != NoTime && !OnDecodeThread())
        DTTrigger.SetEvent();
    return result;
}

// Returns true when nothing was freed. A forced prune first sets each limit to the current size so
// it always has something to drop. Up to three passes follow, each cutting the limits to three
// quarters while the total is still at or above four fifths of where it began. For example, 1000
// MB pruned to 900 is still at or above 800, so the limits are cut again.
bool TFFMpegMovie::PruneCache(bool force, bool keepAhead)
{
    auto total = [this] {
        std::scoped_lock lock(PictureMutex, AudioMutex);
        return (PictureDict ? PictureDict->size : 0) + (AudioDict ? AudioDict->size : 0);
    };
    if (force) {
        std::scoped_lock lock(PictureMutex, AudioMutex);
        if (PictureDict)
            PictureDict->maxSize = PictureDict->size;
        if (AudioDict)
            AudioDict->maxSize = AudioDict->size;
    }
    const int64_t before = total();
    int64_t now = before;
    for (int pass = 0; pass < 3; ++pass) {
        {
            std::lock_guard lock(PictureMutex);
            if (PictureDict)
                PictureDict->prune(currentTS.load(), force, keepAhead && !force && isPlaying.load());
        }
        {
            std::lock_guard lock(AudioMutex);
            if (AudioDict)
                AudioDict->Prune(-1, force);
        }
        now = total();
        if (!force || now < FourFifths(before))
            break;
        std::scoped_lock lock(PictureMutex, AudioMutex);
        if (PictureDict)
            PictureDict->maxSize = ThreeQuarters(PictureDict->maxSize);
        if (AudioDict)
            AudioDict->maxSize = ThreeQuarters(AudioDict->maxSize);
    }
    return now == before;
}

void TFFMpegMovie::doStatusCallback(TFFMpegStatus aStatus)
{
    if (StatusCallback)
        StatusCallback(aStatus);
}

int64_t TFFMpegMovie::AudioCacheLimit() const
{
    std::lock_guard lock(AudioMutex);
    // A negative limit reads as 0, and so does a movie without a cache.
    return AudioDict ? std::max<int64_t>(0, AudioDict->maxSize) : 0;
}

void TFFMpegMovie::SetAudioCacheLimit(int64_t v)
{
    std::lock_guard lock(AudioMutex);
    if (AudioDict)
        AudioDict->maxSize = v;
}

int64_t TFFMpegMovie::PictureCacheLimit() const
{
    std::lock_guard lock(PictureMutex);
    return PictureDict ? std::max<int64_t>(0, PictureDict->maxSize) : 0;
}

void TFFMpegMovie::SetPictureCacheLimit(int64_t v)
{
    std::lock_guard lock(PictureMutex);
    if (PictureDict)
        PictureDict->maxSize = v;
}

QString TFFMpegMovie::VideoCodecName() const
{
    return videoCodec ? QString::fromUtf8(videoCodec->name) : QStringLiteral("no video codec loaded");
}

QString TFFMpegMovie::PixelFormatName() const
{
    if (!videoStream)
        return QStringLiteral("no video stream loaded");
    const char *name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(videoStream->codecpar->format));
    return name ? QString::fromUtf8(name) : QString();
}

QString TFFMpegMovie::AudioCodecName() const
{
    return audioCodec ? QString::fromUtf8(audioCodec->name) : QStringLiteral("no audio codec loaded");
}

int TFFMpegMovie::AudioChannels() const
{
    return audioCodecContext ? audioCodecContext->ch_layout.nb_channels : 0;
}

int TFFMpegMovie::AudioBitsPerSample() const
{
    return audioCodecContext ? 8 * av_get_bytes_per_sample(audioCodecContext->sample_fmt) : 0;
}

bool TFFMpegMovie::TakeAudioFlush(int64_t &seen) const
{
    // Each reader keeps its own seen count and gets true once per change, however many flush
    // requests came in between.
    const int64_t n = audioFlushRequests.load();
    if (n == seen)
        return false;
    seen = n;
    return true;
}

// ---------------------------------------------------------------------------------------------

void TFFMpegThread::doStatusCallback(TFFMpegStatus aStatus, const std::function<bool()> &pending,
                                     const std::function<void()> &meanwhile)
{
    // The status is recorded on the movie at once on the calling thread. The callback runs through
    // threads::Synchronize with pending and meanwhile, capturing the movie rather than the thread.
    mm->status = aStatus;
    TFFMpegMovie *movie = mm;
    threads::Synchronize([movie, aStatus] { movie->doStatusCallback(aStatus); }, pending, meanwhile);
}

QString FFMpegVersionInfo()
{
    // One line per library, ended by CR LF; avdevice and postproc are always reported as not
    // loaded.
    const QString notLoaded = QStringLiteral("not loaded");
    QString s;
    s += QStringLiteral("avcodec:    ") + LibraryOf("avcodec_version", reinterpret_cast<const void *>(&avcodec_version), avcodec_version()) + QStringLiteral("\r\n");
    s += QStringLiteral("avdevice:   ") + notLoaded + QStringLiteral("\r\n");
    s += QStringLiteral("avfilter:   ") + LibraryOf("avfilter_version", reinterpret_cast<const void *>(&avfilter_version), avfilter_version()) + QStringLiteral("\r\n");
    s += QStringLiteral("avformat:   ") + LibraryOf("avformat_version", reinterpret_cast<const void *>(&avformat_version), avformat_version()) + QStringLiteral("\r\n");
    s += QStringLiteral("avutil:     ") + LibraryOf("avutil_version", reinterpret_cast<const void *>(&avutil_version), avutil_version()) + QStringLiteral("\r\n");
    s += QStringLiteral("postproc:   ") + notLoaded + QStringLiteral("\r\n");
    s += QStringLiteral("swscale:    ") + LibraryOf("swscale_version", reinterpret_cast<const void *>(&swscale_version), swscale_version()) + QStringLiteral("\r\n");
    s += QStringLiteral("swresample: ") + LibraryOf("swresample_version", reinterpret_cast<const void *>(&swresample_version), swresample_version()) + QStringLiteral("\r\n");
    return s;
}
