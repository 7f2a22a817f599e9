#pragma once
// Picture memory of a movie's video decoders. The picture cache keeps the decoders' own pictures
// (references, no copies), so a decoder can reuse a buffer only once the cache has let go of it;
// until the cache is full every picture needs a buffer never used before. This pool makes them
// cheap: it hands each decoder one buffer per picture from a pool shared by both decoders, keeps
// every buffer given back for the next picture (never returned to the system while the movie is
// open), does not clear new buffers (the decoder writes every pixel it shows), and asks for large
// pages for large pictures: a 4096x2160 picture is 3,300 first-touch page faults in small pages
// and 7 in large ones, which on a loaded machine made the difference between 20 pictures a second
// and the decoder's own pace.
#include <atomic>
#include <cstdint>
#include <mutex>

struct AVBufferPool;
struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;

class TPicturePool {
public:
    TPicturePool();
    // Buffers still held (by the cache, the video thread) stay valid after the pool is gone.
    ~TPicturePool();
    TPicturePool(const TPicturePool &) = delete;
    TPicturePool &operator=(const TPicturePool &) = delete;

    // Makes the decoder take its pictures from this pool. The pool must outlive the decoder.
    void Attach(AVCodecContext *c);
    // True when frame's memory came from a pool of this kind: the cache may keep a reference.
    static bool Owns(const AVFrame *frame);
    // Buffers made so far (each one new memory), and of those the ones given large pages.
    int64_t BuffersMade() const { return fMade.load(); }
    int64_t LargePageBuffers() const { return fLarge.load(); }
    // Pictures of at least this many bytes get large pages (a 1080p picture would waste a
    // fifth of its memory in rounding).
    static constexpr int64_t LargePageFrom = int64_t(8) << 20;

private:
    static int GetBuffer(AVCodecContext *c, AVFrame *frame, int flags);
    static AVBufferRef *Alloc(void *opaque, size_t size);
    int Fill(AVCodecContext *c, AVFrame *frame);

    std::mutex fLock;
    AVBufferPool *fPool = nullptr;
    size_t fPoolSize = 0;
    std::atomic<int64_t> fMade{0};
    std::atomic<int64_t> fLarge{0};
};
