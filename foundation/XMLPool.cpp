#include "XMLPool.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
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
// Characters per string block (the first blocks of a read smaller, for small documents), and the
// longest string given a place in one. Fewer, larger blocks are fewer to give back at once.
constexpr qsizetype kFirstBlockChars = 4 * 1024;
constexpr qsizetype kBlockChars = 32 * 1024;
constexpr qsizetype kLongestPooled = 512;
// Bytes per block of attribute lists, growing the same way.
constexpr std::size_t kFirstListBlockBytes = 4 * 1024;
constexpr std::size_t kListBlockBytes = 64 * 1024;
// While a pool fills a chunk or block, its count holds this much more than the objects handed out,
// which the pool then counts alone (no atomic step per object) and settles when it lets go.
constexpr long kFillingBias = 1L << 24;

constexpr std::size_t rounded(std::size_t n)
{
    return (n + kSlot - 1) & ~(kSlot - 1);
}

// Heap memory that throws when there is none, as new does.
void *allocate(std::size_t bytes)
{
    void *raw = std::malloc(bytes);
    if (!raw)
        throw std::bad_alloc();
    return raw;
}

// Gives back a string block's n references, freeing it with the last one.
void derefText(QArrayData *block, int n) noexcept
{
    if (n > 0 && block->ref_.fetchAndSubOrdered(n) == n)
        QTypedArrayData<char16_t>::deallocate(block);
}

} // namespace

struct alignas(16) TXMLPoolChunk {
    // Objects still in the chunk (plus kFillingBias less those handed out while a pool fills it).
    std::atomic<long> refs;
    std::size_t used = 0;
    std::size_t bytes;
    TXMLArena *arena;

    TXMLPoolChunk(long initial, std::size_t size, TXMLArena *a) : refs(initial), bytes(size), arena(a)
    {
        if (arena)
            arena->Ref();
    }
    char *data() { return reinterpret_cast<char *>(this) + rounded(sizeof(TXMLPoolChunk)); }
    std::size_t capacity() const { return bytes - rounded(sizeof(TXMLPoolChunk)); }

    void changed()
    {
        if (arena)
            arena->MarkChanged();
    }
    void unref(long by = 1)
    {
        if (refs.fetch_sub(by, std::memory_order_acq_rel) == by) {
            TXMLArena *a = arena;
            XML_POOL_UNPOISON(this, bytes);
            this->~TXMLPoolChunk();
            std::free(this);
            if (a)
                a->Unref();
        }
    }
};

TXMLElementPool::~TXMLElementPool()
{
    release();
}

void TXMLElementPool::release()
{
    if (fChunk) {
        if (fArena)
            fArena->CountChunk(fRecord, fTaken);
        fChunk->unref(kFillingBias - fTaken);
    }
    fChunk = nullptr;
    fTaken = 0;
}

TXMLPoolChunk *TXMLElementPool::newChunk(std::size_t bytes, long initial, long objects)
{
    auto *chunk = new (allocate(bytes)) TXMLPoolChunk(initial, bytes, fArena);
    if (fArena) {
        try {
            fRecord = fArena->AddChunk(chunk, objects);
        } catch (...) {
            chunk->unref(initial);
            throw;
        }
    }
    return chunk;
}

void *TXMLElementPool::take(std::size_t size)
{
    const std::size_t need = kSlot + rounded(size);
    TXMLPoolChunk *chunk;
    if (need > kChunkBytes - rounded(sizeof(TXMLPoolChunk))) {
        // A chunk of its own, handed out whole at once (the chunk being filled keeps its record).
        const std::size_t record = fRecord;
        chunk = newChunk(rounded(sizeof(TXMLPoolChunk)) + need, 1, 1);
        fRecord = record;
    } else {
        if (!fChunk || fChunk->used + need > fChunk->capacity()) {
            release();
            fChunk = newChunk(kChunkBytes, kFillingBias, 0);
            XML_POOL_POISON(fChunk->data(), fChunk->capacity());
        }
        chunk = fChunk;
        ++fTaken;
    }
    char *slot = chunk->data() + chunk->used;
    chunk->used += need;
    XML_POOL_UNPOISON(slot, need);
    *reinterpret_cast<TXMLPoolChunk **>(slot) = chunk;
    return slot + kSlot;
}

void *XMLPoolHeapTake(std::size_t size)
{
    char *slot = static_cast<char *>(::operator new(kSlot + size));
    *reinterpret_cast<TXMLPoolChunk **>(slot) = nullptr;
    return slot + kSlot;
}

TXMLArena *XMLPoolArena(const void *p) noexcept
{
    const TXMLPoolChunk *chunk = *reinterpret_cast<TXMLPoolChunk *const *>(static_cast<const char *>(p) - kSlot);
    return chunk ? chunk->arena : nullptr;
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

// Where child lists take their storage and go when freed, on this thread.
thread_local TXMLElementPool *tListPool = nullptr;
thread_local TXMLReleaseBatch *tBatch = nullptr;

} // namespace

void XMLPoolRelease(void *p, std::size_t size) noexcept
{
    if (!p)
        return;
    if (TXMLPoolChunk *chunk = releasedToChunk(p, size)) {
        chunk->changed();
        chunk->unref();
    }
}

TXMLListPoolScope::TXMLListPoolScope(TXMLElementPool &pool) : fPrevious(tListPool)
{
    tListPool = &pool;
}

TXMLListPoolScope::~TXMLListPoolScope()
{
    tListPool = fPrevious;
}

void *XMLListTake(std::size_t bytes)
{
    return tListPool ? tListPool->take(bytes) : XMLPoolHeapTake(bytes);
}

void XMLListRelease(void *p, std::size_t bytes) noexcept
{
    if (tBatch)
        tBatch->object(p, bytes);
    else
        XMLPoolRelease(p, bytes);
}

// ---------------------------------------------------------------------------------------------

TXMLReleaseBatch::TXMLReleaseBatch() : fPrevious(tBatch)
{
    tBatch = this;
}

TXMLReleaseBatch::~TXMLReleaseBatch()
{
    tBatch = fPrevious;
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
    if (b.block)
        derefText(b.block, b.n);
    b = {};
}

void TXMLReleaseBatch::settle(TPending<TXMLPoolChunk> &c) noexcept
{
    if (c.block) {
        c.block->changed();
        c.block->unref(c.n);
    }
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
    if (!p)
        return;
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
    if (fBlock) {
        if (fArena)
            fArena->CountText(fRecord, fTaken - fTakenForLists, fTakenForLists);
        derefText(fBlock, int(kFillingBias) - fTaken);
    }
    fBlock = nullptr;
    fTaken = 0;
    fTakenForLists = 0;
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
        const qsizetype size = fBlockChars ? std::min(2 * fBlockChars, kBlockChars) : kFirstBlockChars;
        auto [block, chars] = QTypedArrayData<char16_t>::allocate(size);
        if (!block)
            throw std::bad_alloc();
        // The block's count then stays above 1 while strings are handed out, so that each of them
        // counts as shared (a change copies it) until the pool lets go.
        block->ref_.storeRelaxed(int(kFillingBias));
        if (fArena) {
            try {
                fRecord = fArena->AddText(block, 0, 0);
            } catch (...) {
                QTypedArrayData<char16_t>::deallocate(block);
                throw;
            }
        }
        fBlock = block;
        fNext = chars;
        fLeft = size;
        fBlockChars = size;
    }
    return fNext;
}

QString TXMLTextPool::take(qsizetype length, bool listEntry)
{
    char16_t *chars = fNext;
    chars[length] = 0;
    fNext += length + 1;
    fLeft -= length + 1;
    ++fTaken;
    fTakenForLists += listEntry;
    return QString(QStringPrivate(fBlock, chars, length));
}

void TXMLTextPool::own(const QString &s, bool listEntry)
{
    if (!fArena)
        return;
    QArrayData *d = const_cast<QString &>(s).data_ptr().d_ptr();
    if (!d)
        return;
    try {
        fArena->AddText(d, !listEntry, listEntry);
    } catch (...) {
        // Not on record: the tree can then only be freed element by element.
        fArena->MarkChanged();
        throw;
    }
}

// ---------------------------------------------------------------------------------------------
// Arena

static_assert(sizeof(TXMLListBlock) % kSlot == 0);

namespace {

using TListData = QTypedArrayData<QString>;

QString *listStart(TListData *header)
{
    return TListData::dataStart(header, alignof(TListData::AlignmentDummy));
}

std::size_t listBytes(qsizetype n)
{
    return rounded(sizeof(QArrayData)) + sizeof(QString) * std::size_t(n);
}

// Calls f(header, entries, count) for each list of the block.
template <typename F>
void forEachList(TXMLListBlock *b, F &&f)
{
    for (std::size_t at = 0; at < b->used;) {
        auto *header = reinterpret_cast<TListData *>(b->data() + at);
        const qsizetype n = header->alloc;
        f(header, listStart(header), n);
        at += listBytes(n);
    }
}

// Gives back the strings of the block's lists that nobody uses any more (down to the block's own
// reference), and marks them so; true when no list of the block is used.
bool releaseUnused(TXMLListBlock *b, TXMLReleaseBatch &batch)
{
    bool all = true;
    forEachList(b, [&](TListData *header, QString *entries, qsizetype n) {
        const int refs = header->ref_.loadAcquire();
        if (refs == 0)
            return;
        if (refs != 1) {
            all = false;
            return;
        }
        for (qsizetype i = 0; i < n; ++i)
            batch.string(entries[i]);
        header->ref_.storeRelaxed(0);
    });
    return all;
}

void freeBlock(TXMLListBlock *b)
{
    b->~TXMLListBlock();
    std::free(b);
}

// Blocks of lists still used after their arena finished (a list copied out of its tree, or one of
// an element moved to another document): looked at again as other arenas finish.
struct TLeftLists {
    std::mutex mutex;
    std::vector<TXMLListBlock *> blocks;
    std::atomic<bool> any{false};
    // Finishes since the last look; the more blocks wait, the fewer looks.
    int finishes = 0;
};

TLeftLists &leftLists()
{
    // Never destroyed: arenas may finish while statics go at exit.
    static auto *left = new TLeftLists;
    return *left;
}

void keepLeft(const std::vector<TXMLListBlock *> &blocks) noexcept
{
    if (blocks.empty())
        return;
    TLeftLists &left = leftLists();
    const std::lock_guard<std::mutex> lock(left.mutex);
    try {
        left.blocks.insert(left.blocks.end(), blocks.begin(), blocks.end());
    } catch (...) {
        // Without room to keep them, the blocks stay as they are: freeing one still used cannot be.
        return;
    }
    left.any.store(true, std::memory_order_release);
}

void sweepLeft()
{
    TLeftLists &left = leftLists();
    if (!left.any.load(std::memory_order_acquire))
        return;
    const std::lock_guard<std::mutex> lock(left.mutex);
    if (++left.finishes < int(left.blocks.size() / 64))
        return;
    left.finishes = 0;
    TXMLReleaseBatch batch;
    std::erase_if(left.blocks, [&](TXMLListBlock *b) {
        if (!releaseUnused(b, batch))
            return false;
        freeBlock(b);
        return true;
    });
    left.any.store(!left.blocks.empty(), std::memory_order_release);
}

} // namespace

std::size_t XMLPoolListBlocksLeft()
{
    TLeftLists &left = leftLists();
    const std::lock_guard<std::mutex> lock(left.mutex);
    return left.blocks.size();
}

TXMLArena *TXMLArena::Create()
{
    return new TXMLArena;
}

TXMLArena::~TXMLArena()
{
    // A document always finishes its arena before letting go of it; a read that never got that
    // far leaves nothing here.
    for (TXMLListBlock *b : fLists)
        freeBlock(b);
}

void TXMLArena::Unref() noexcept
{
    if (fRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

std::size_t TXMLArena::AddChunk(TXMLPoolChunk *chunk, long objects)
{
    fChunks.emplace_back(chunk, objects);
    return fChunks.size() - 1;
}

void TXMLArena::CountChunk(std::size_t record, long objects) noexcept
{
    fChunks[record].second += objects;
}

std::size_t TXMLArena::AddText(QArrayData *block, int values, int listEntries)
{
    fTexts.push_back({block, values, listEntries});
    return fTexts.size() - 1;
}

void TXMLArena::CountText(std::size_t record, int values, int listEntries) noexcept
{
    fTexts[record].values += values;
    fTexts[record].listEntries += listEntries;
}

void TXMLArena::reserveListEntry()
{
    const std::size_t header = listBytes(0);
    const std::size_t need = sizeof(QString) + (fOpenList ? 0 : header);
    TXMLListBlock *b = fLists.empty() ? nullptr : fLists.back();
    if (!b || b->used + need > b->capacity) {
        // A new block, which the open list moves to (a list longer than a block gets one of twice
        // its size).
        const std::size_t at = fOpenList ? std::size_t(reinterpret_cast<char *>(fOpenList) - b->data()) : 0;
        const std::size_t open = fOpenList ? b->used - at : 0;
        const std::size_t bytes = std::min(kListBlockBytes, kFirstListBlockBytes << std::min<std::size_t>(fLists.size(), 8));
        const std::size_t capacity = std::max(bytes - rounded(sizeof(TXMLListBlock)), 2 * (open + need));
        auto *fresh = new (allocate(rounded(sizeof(TXMLListBlock)) + capacity)) TXMLListBlock(capacity);
        try {
            fLists.push_back(fresh);
        } catch (...) {
            freeBlock(fresh);
            throw;
        }
        if (open) {
            // Strings move as their bytes (as Qt moves them in its own lists).
            std::memcpy(static_cast<void *>(fresh->data()), b->data() + at, open);
            b->used = at;
            fresh->used = open;
            fOpenList = reinterpret_cast<TListData *>(fresh->data());
        }
        b = fresh;
    }
    fBlock = b;
    if (!fOpenList) {
        if (fClosed.size() == fClosed.capacity())
            fClosed.reserve(std::max<std::size_t>(16, 2 * fClosed.capacity()));
        auto *list = new (b->data() + b->used) TListData;
        // Used by nobody until it is closed: the block's own reference only.
        list->ref_.storeRelaxed(1);
        list->flags = {};
        list->alloc = 0;
        fOpenList = list;
        b->used += header;
    }
}

QStringList TXMLArena::closeList() noexcept
{
    TListData *list = std::exchange(fOpenList, nullptr);
    // The block's own reference and the element's: the list counts as shared from the start.
    list->ref_.storeRelaxed(2);
    fClosed.push_back(list);
    return QStringList(QArrayDataPointer<QString>(list, listStart(list), list->alloc));
}

void TXMLArena::Finish(bool whole)
{
    // The lists first: when no list is used any more, the string blocks lose the references of
    // all the lists' strings at once, as they lose those of the tags and values.
    // Each list is its element's alone unless copied out (a list left open by a failed read is
    // nobody's).
    const int unused = whole ? 2 : 1;
    bool allUnused = true;
    const std::size_t n = fClosed.size();
    for (std::size_t i = 0; i < n && allUnused; ++i) {
        // The headers lie a list apart: the next ones are asked for while this one is looked at.
        if (i + 32 < n)
            __builtin_prefetch(fClosed[i + 32]);
        allUnused = fClosed[i]->ref_.loadAcquire() == unused;
    }
    fClosed.clear();
    fClosed.shrink_to_fit();
    if (allUnused) {
        for (TXMLListBlock *b : fLists)
            freeBlock(b);
    } else {
        TXMLReleaseBatch batch;
        std::erase_if(fLists, [&](TXMLListBlock *b) {
            if (whole)
                forEachList(b, [](TListData *header, QString *, qsizetype) { header->ref_.deref(); });
            if (!releaseUnused(b, batch))
                return false;
            freeBlock(b);
            return true;
        });
        keepLeft(fLists);
    }
    fLists.clear();
    fLists.shrink_to_fit();
    fOpenList = nullptr;
    fBlock = nullptr;
    for (std::size_t i = 0; i < fTexts.size(); ++i) {
        // Blocks far apart: the next ones are asked for while this one is counted down.
        if (i + 8 < fTexts.size())
            __builtin_prefetch(fTexts[i + 8].block, 1);
        const TText &t = fTexts[i];
        derefText(t.block, (whole ? t.values : 0) + (allUnused ? t.listEntries : 0));
    }
    fTexts.clear();
    fTexts.shrink_to_fit();
    if (whole) {
        for (const auto &[chunk, objects] : fChunks)
            if (objects > 0)
                chunk->unref(objects);
    }
    fChunks.clear();
    fChunks.shrink_to_fit();
    sweepLeft();
}
