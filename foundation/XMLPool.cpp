#include "XMLPool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define XML_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define XML_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define XML_POOL_POISON(p, n) ((void)(p), (void)(n))
#define XML_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Every object is preceded by a slot naming its chunk (none for one from the heap), so that delete
// finds where it came from. Objects are aligned to the slot's size, which suits an element.
constexpr std::size_t kSlot = sizeof(void *);
constexpr std::size_t kChunkBytes = 64 * 1024;
// Characters per string block, and the longest string given a place in one.
constexpr qsizetype kBlockChars = 8 * 1024;
constexpr qsizetype kLongestPooled = 512;
// While a pool fills a chunk or block, its count holds this much more than the objects handed out,
// which the pool then counts alone (no atomic step per object) and settles when it lets go.
constexpr long kFillingBias = 1L << 24;

constexpr std::size_t rounded(std::size_t n)
{
    return (n + kSlot - 1) & ~(kSlot - 1);
}

} // namespace

struct alignas(16) TXMLPoolChunk {
    // Objects still in the chunk (plus kFillingBias less those handed out while a pool fills it).
    std::atomic<long> refs{kFillingBias};
    std::size_t used = 0;

    char *data() { return reinterpret_cast<char *>(this) + rounded(sizeof(TXMLPoolChunk)); }
    static constexpr std::size_t capacity() { return kChunkBytes - rounded(sizeof(TXMLPoolChunk)); }

    void unref(long by = 1)
    {
        if (refs.fetch_sub(by, std::memory_order_acq_rel) == by) {
            XML_POOL_UNPOISON(this, kChunkBytes);
            this->~TXMLPoolChunk();
            std::free(this);
        }
    }
};

TXMLElementPool::~TXMLElementPool()
{
    release();
}

void TXMLElementPool::release()
{
    if (fChunk)
        fChunk->unref(kFillingBias - fTaken);
    fChunk = nullptr;
    fTaken = 0;
}

void *TXMLElementPool::take(std::size_t size)
{
    const std::size_t need = kSlot + rounded(size);
    if (need > TXMLPoolChunk::capacity())
        return XMLPoolHeapTake(size);
    if (!fChunk || fChunk->used + need > TXMLPoolChunk::capacity()) {
        release();
        void *raw = std::malloc(kChunkBytes);
        if (!raw)
            throw std::bad_alloc();
        fChunk = new (raw) TXMLPoolChunk;
        XML_POOL_POISON(fChunk->data(), TXMLPoolChunk::capacity());
    }
    char *slot = fChunk->data() + fChunk->used;
    fChunk->used += need;
    ++fTaken;
    XML_POOL_UNPOISON(slot, need);
    *reinterpret_cast<TXMLPoolChunk **>(slot) = fChunk;
    return slot + kSlot;
}

void *XMLPoolHeapTake(std::size_t size)
{
    char *slot = static_cast<char *>(::operator new(kSlot + size));
    *reinterpret_cast<TXMLPoolChunk **>(slot) = nullptr;
    return slot + kSlot;
}

namespace {

// Gives memory from the heap straight back; memory from a chunk is marked free, and its chunk
// named for the caller to count.
TXMLPoolChunk *releasedToChunk(void *p, std::size_t size) noexcept
{
    char *slot = static_cast<char *>(p) - kSlot;
    TXMLPoolChunk *chunk = *reinterpret_cast<TXMLPoolChunk **>(slot);
    if (!chunk) {
        ::operator delete(slot);
        return nullptr;
    }
    // A use of a freed element shows under the address sanitizer as it would for a heap block.
    XML_POOL_POISON(slot, kSlot + rounded(size));
    return chunk;
}

} // namespace

void XMLPoolRelease(void *p, std::size_t size) noexcept
{
    if (!p)
        return;
    if (TXMLPoolChunk *chunk = releasedToChunk(p, size))
        chunk->unref();
}

// ---------------------------------------------------------------------------------------------

TXMLReleaseBatch::~TXMLReleaseBatch()
{
    if (!fUsed)
        return;
    for (auto &b : fBlocks)
        settle(b);
    for (auto &c : fChunks)
        settle(c);
}

void TXMLReleaseBatch::settle(TPending<QArrayData> &b) noexcept
{
    // Characters need no destructor: the block is only given back, as a string's last copy does.
    if (b.block && b.block->ref_.fetchAndSubOrdered(b.n) == b.n)
        QTypedArrayData<char16_t>::deallocate(b.block);
    b = {};
}

void TXMLReleaseBatch::settle(TPending<TXMLPoolChunk> &c) noexcept
{
    if (c.block)
        c.block->unref(c.n);
    c = {};
}

template <typename T, std::size_t N>
void TXMLReleaseBatch::count(TPending<T> (&pending)[N], T *block) noexcept
{
    static_assert((N & (N - 1)) == 0);
    const auto v = reinterpret_cast<std::uintptr_t>(block);
    TPending<T> &slot = pending[((v >> 4) ^ (v >> 12)) & (N - 1)];
    if (slot.block != block) {
        settle(slot);
        slot.block = block;
    }
    ++slot.n;
    fUsed = true;
}

void TXMLReleaseBatch::string(const QString &s) noexcept
{
    if (QArrayData *d = const_cast<QString &>(s).data_ptr().d_ptr())
        count(fBlocks, d);
}

void TXMLReleaseBatch::object(void *p, std::size_t size) noexcept
{
    if (TXMLPoolChunk *chunk = releasedToChunk(p, size))
        count(fChunks, chunk);
}

// ---------------------------------------------------------------------------------------------

TXMLTextPool::~TXMLTextPool()
{
    release();
}

void TXMLTextPool::release()
{
    const int drop = int(kFillingBias) - fTaken;
    if (fBlock && fBlock->ref_.fetchAndSubOrdered(drop) == drop)
        QTypedArrayData<char16_t>::deallocate(fBlock);
    fBlock = nullptr;
    fTaken = 0;
    fNext = nullptr;
    fLeft = 0;
}

char16_t *TXMLTextPool::room(qsizetype length)
{
    if (length <= 0 || length > kLongestPooled)
        return nullptr;
    // Each string keeps its terminating 0, as QString's own do.
    if (length + 1 > fLeft) {
        release();
        auto [block, chars] = QTypedArrayData<char16_t>::allocate(kBlockChars);
        if (!block)
            throw std::bad_alloc();
        // The block's count then stays above 1 while strings are handed out, so that each of them
        // counts as shared (a change copies it) until the pool lets go.
        block->ref_.storeRelaxed(int(kFillingBias));
        fBlock = block;
        fNext = chars;
        fLeft = kBlockChars;
    }
    return fNext;
}

QString TXMLTextPool::take(qsizetype length)
{
    char16_t *chars = fNext;
    chars[length] = 0;
    fNext += length + 1;
    fLeft -= length + 1;
    ++fTaken;
    return QString(QStringPrivate(fBlock, chars, length));
}
