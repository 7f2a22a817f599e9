#include "FFMPegPicturePool.h"

#include <sys/mman.h>

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Marks the pictures whose memory came from a picture pool (AVFrame::opaque_ref, which FFmpeg
// hands on with every reference and copy of a picture's properties and never looks into).
const uint8_t PoolTag[] = "picture pool";

void KeepTag(void *, uint8_t *) {}

constexpr size_t LargePage = size_t(2) << 20;
// Plane starts and line lengths; the padding after each plane is what FFmpeg's own buffers
// leave for the decoders' wide reads past the last pixel.
constexpr int Align = 64;
constexpr size_t PlanePadding = 16 + Align;

size_t RoundUp(size_t n, size_t to)
{
    return (n + to - 1) / to * to;
}

void Unmap(void *opaque, uint8_t *data)
{
    munmap(data, reinterpret_cast<size_t>(opaque));
}

void FreeSmall(void *, uint8_t *data)
{
    av_free(data);
}

} // namespace

TPicturePool::TPicturePool() = default;

TPicturePool::~TPicturePool()
{
    av_buffer_pool_uninit(&fPool);
}

void TPicturePool::Attach(AVCodecContext *c)
{
    c->opaque = this;
    c->get_buffer2 = GetBuffer;
#if LIBAVCODEC_VERSION_MAJOR < 60
    // This FFmpeg refuses frame threads with a callback not marked safe (later ones assume it).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    c->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
}

bool TPicturePool::Owns(const AVFrame *frame)
{
    return frame && frame->buf[0] && !frame->buf[1] && frame->opaque_ref && frame->opaque_ref->data == PoolTag;
}

AVBufferRef *TPicturePool::Alloc(void *opaque, size_t size)
{
    auto *self = static_cast<TPicturePool *>(opaque);
    AVBufferRef *b = nullptr;
    if (size >= size_t(LargePageFrom)) {
        // Mapped on a large-page boundary, whole large pages, so that every page of it can be
        // one (a mapping is large-page aligned only by chance).
        const size_t mapped = RoundUp(size, LargePage);
        void *m = mmap(nullptr, mapped + LargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m != MAP_FAILED) {
            auto *raw = static_cast<uint8_t *>(m);
            uint8_t *start = reinterpret_cast<uint8_t *>(RoundUp(reinterpret_cast<uintptr_t>(raw), LargePage));
            if (start > raw)
                munmap(raw, size_t(start - raw));
            const size_t tail = size_t(raw + mapped + LargePage - (start + mapped));
            if (tail > 0)
                munmap(start + mapped, tail);
            const bool large = madvise(start, mapped, MADV_HUGEPAGE) == 0;
            b = av_buffer_create(start, size, Unmap, reinterpret_cast<void *>(mapped), 0);
            if (!b)
                munmap(start, mapped);
            else if (large)
                ++self->fLarge;
        }
    }
    if (!b) {
        // Not cleared: av_buffer_alloc would not either, and the decoder writes what it shows.
        auto *data = static_cast<uint8_t *>(av_malloc(size));
        if (!data)
            return nullptr;
        b = av_buffer_create(data, size, FreeSmall, nullptr, 0);
        if (!b) {
            av_free(data);
            return nullptr;
        }
    }
    ++self->fMade;
    return b;
}

int TPicturePool::GetBuffer(AVCodecContext *c, AVFrame *frame, int flags)
{
    auto *self = static_cast<TPicturePool *>(c->opaque);
    const int r = self ? self->Fill(c, frame) : -1;
    return r == 0 ? 0 : avcodec_default_get_buffer2(c, frame, flags);
}

int TPicturePool::Fill(AVCodecContext *c, AVFrame *frame)
{
    // The cases FFmpeg's own buffers serve better stay with them: decoders that cannot take
    // buffers from outside, hardware and palette pictures.
    const auto fmt = static_cast<AVPixelFormat>(frame->format);
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(fmt);
    if (c->codec_type != AVMEDIA_TYPE_VIDEO || !(c->codec->capabilities & AV_CODEC_CAP_DR1) || !d ||
        (d->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM)) ||
        frame->width <= 0 || frame->height <= 0)
        return -1;
    // The decoder's alignment of the picture size and of the lines, as FFmpeg's own buffers.
    int w = frame->width, h = frame->height;
    int lineAlign[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(c, &w, &h, lineAlign);
    int lines[4] = {};
    if (av_image_fill_linesizes(lines, fmt, w) < 0)
        return -1;
    ptrdiff_t linesizes[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (lineAlign[i] > Align || (lineAlign[i] > 0 && Align % lineAlign[i] != 0))
            return -1;
        linesizes[i] = ptrdiff_t(RoundUp(size_t(lines[i]), Align));
    }
    size_t planes[4] = {};
    if (av_image_fill_plane_sizes(planes, fmt, h, linesizes) < 0)
        return -1;
    size_t offsets[4] = {};
    size_t total = 0;
    for (int i = 0; i < 4 && planes[i] > 0; ++i) {
        offsets[i] = total;
        total += RoundUp(planes[i] + PlanePadding, Align);
    }
    if (total == 0)
        return -1;
    AVBufferRef *marker = av_buffer_create(const_cast<uint8_t *>(PoolTag), sizeof PoolTag, KeepTag, nullptr,
                                           AV_BUFFER_FLAG_READONLY);
    if (!marker)
        return -1;
    AVBufferRef *b = nullptr;
    {
        // The decoder's threads ask at once; a new size (or format) starts a new pool, and the
        // buffers of the old one go with their last user.
        std::lock_guard lock(fLock);
        if (!fPool || fPoolSize != total) {
            av_buffer_pool_uninit(&fPool);
            fPool = av_buffer_pool_init2(total, this, Alloc, nullptr);
            fPoolSize = fPool ? total : 0;
        }
        if (fPool)
            b = av_buffer_pool_get(fPool);
    }
    if (!b) {
        av_buffer_unref(&marker);
        return -1;
    }
    frame->buf[0] = b;
    for (int i = 0; i < 4; ++i) {
        frame->data[i] = planes[i] > 0 ? b->data + offsets[i] : nullptr;
        frame->linesize[i] = planes[i] > 0 ? int(linesizes[i]) : 0;
    }
    frame->extended_data = frame->data;
    av_buffer_unref(&frame->opaque_ref);
    frame->opaque_ref = marker;
    return 0;
}
