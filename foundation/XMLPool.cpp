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

void XMLPoolRelease(void *p, std::size_t size) noexcept
{
    if (!p)
        return;
    char *slot = static_cast<char *>(p) - kSlot;
    TXMLPoolChunk *chunk = *reinterpret_cast<TXMLPoolChunk **>(slot);
    if (!chunk) {
        ::operator delete(slot);
        return;
    }
    // A use of a freed element shows under the address sanitizer as it would for a heap block.
    XML_POOL_POISON(slot, kSlot + rounded(size));
    chunk->unref();
}

// ---------------------------------------------------------------------------------------------

namespace {

inline std::size_t slotOf(const void *p, std::size_t count)
{
    const auto v = reinterpret_cast<std::uintptr_t>(p);
    return ((v >> 4) ^ (v >> 12)) & (count - 1);
}

} // namespace

TXMLReleaseBatch::~TXMLReleaseBatch()
{
    if (!fUsed)
        return;
    for (TBlock &b : fBlocks)
        settle(b);
    for (TChunk &c : fChunks)
        settle(c);
}

void TXMLReleaseBatch::settle(TBlock &b) noexcept
{
    // Characters need no destructor: the block is only given back, as a string's last copy does.
    if (b.d && b.d->ref_.fetchAndSubOrdered(b.n) == b.n)
        QTypedArrayData<char16_t>::deallocate(b.d);
    b = TBlock();
}

void TXMLReleaseBatch::settle(TChunk &c) noexcept
{
    if (c.chunk)
        c.chunk->unref(c.n);
    c = TChunk();
}

void TXMLReleaseBatch::string(const QString &s) noexcept
{
    QArrayData *d = const_cast<QString &>(s).data_ptr().d_ptr();
    if (!d)
        return;
    fUsed = true;
    TBlock &b = fBlocks[slotOf(d, kBlockSlots)];
    if (b.d != d) {
        settle(b);
        b.d = d;
    }
    ++b.n;
}

void TXMLReleaseBatch::object(void *p, std::size_t size) noexcept
{
    char *slot = static_cast<char *>(p) - kSlot;
    TXMLPoolChunk *chunk = *reinterpret_cast<TXMLPoolChunk **>(slot);
    if (!chunk) {
        ::operator delete(slot);
        return;
    }
    XML_POOL_POISON(slot, kSlot + rounded(size));
    fUsed = true;
    TChunk &c = fChunks[slotOf(chunk, kChunkSlots)];
    if (c.chunk != chunk) {
        settle(c);
        c.chunk = chunk;
    }
    ++c.n;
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
