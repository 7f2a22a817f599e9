#pragma once
// Storage the XML reader builds a tree in: a document of a million strings and elements would
// otherwise cost a heap block each, to allocate and again to free.
//
// Both pools hand out memory in large blocks that are freed when the last thing in them is: an
// element or a string taken from a pool stays valid on its own, wherever it is moved or copied to,
// after the pool and its tree are gone.
//
// A document read from text also keeps an arena (TXMLArena): the record of every block its tree
// took and of how much it took from each, so that freeing a tree nobody changed gives the blocks
// back without visiting its elements.
#include <atomic>
#include <cstddef>
#include <new>
#include <vector>

#include <QString>
#include <QStringList>

struct TXMLPoolChunk;
class TXMLArena;

// Attribute lists of a read tree, one after another (TXMLArena).
struct TXMLListBlock {
    std::size_t used = 0;
    std::size_t capacity;

    explicit TXMLListBlock(std::size_t c) : capacity(c) {}
    char *data() { return reinterpret_cast<char *>(this + 1); }
};

// Elements and child lists: each one still freed on its own by delete (TXMLElement's own operator
// delete) or by its list, which gives the memory back to its chunk.
class TXMLElementPool {
public:
    explicit TXMLElementPool(TXMLArena *arena = nullptr) : fArena(arena) {}
    TXMLElementPool(const TXMLElementPool &) = delete;
    TXMLElementPool &operator=(const TXMLElementPool &) = delete;
    ~TXMLElementPool();

    // size bytes, aligned for any element; released by XMLPoolRelease.
    void *take(std::size_t size);

private:
    TXMLArena *fArena;
    TXMLPoolChunk *fChunk = nullptr;
    long fTaken = 0;
    // The arena's record of the chunk being filled.
    std::size_t fRecord = 0;
    // A chunk with its count at initial, on the arena's record with objects handed out.
    TXMLPoolChunk *newChunk(std::size_t bytes, long initial, long objects);
    void release();
};

// Memory for one object of size bytes from the heap, in the layout XMLPoolRelease expects.
void *XMLPoolHeapTake(std::size_t size);
// Gives back memory from XMLPoolHeapTake or TXMLElementPool::take. Memory of an arena's chunk
// marks the arena changed: its tree lost a part on its own.
void XMLPoolRelease(void *p, std::size_t size) noexcept;
// The arena the object (from TXMLElementPool::take) was taken for, none for the heap's or a pool's
// without an arena.
TXMLArena *XMLPoolArena(const void *p) noexcept;

// While one lives, child lists (TXMLElementList) take their storage from the pool.
class TXMLListPoolScope {
public:
    explicit TXMLListPoolScope(TXMLElementPool &pool);
    ~TXMLListPoolScope();
    TXMLListPoolScope(const TXMLListPoolScope &) = delete;
    TXMLListPoolScope &operator=(const TXMLListPoolScope &) = delete;

private:
    TXMLElementPool *fPrevious;
};

// Lets go of the parts of many elements at once, for freeing a subtree: the strings of a read tree
// share a few blocks (its tags, its pooled texts) and its elements a few chunks, so that one atomic
// step per block settles what would otherwise be one per string and per element. While one lives,
// child lists freed on its thread go with it too.
class TXMLReleaseBatch {
public:
    TXMLReleaseBatch();
    TXMLReleaseBatch(const TXMLReleaseBatch &) = delete;
    TXMLReleaseBatch &operator=(const TXMLReleaseBatch &) = delete;
    ~TXMLReleaseBatch();

    // Takes over the string's reference: the string must then end without its destructor.
    void string(const QString &s) noexcept;
    // Gives back an object's memory, as XMLPoolRelease does (its lifetime has ended).
    void object(void *p, std::size_t size) noexcept;

private:
    // References (or objects) of one block given back by the batch and not yet settled.
    template <typename T>
    struct TPending {
        T *block = nullptr;
        int n = 0;
    };
    TPending<QArrayData> fBlocks[16];
    TPending<TXMLPoolChunk> fChunks[4];
    bool fUsed = false;
    TXMLReleaseBatch *fPrevious;
    template <typename T, std::size_t N>
    void count(TPending<T> (&pending)[N], T *block) noexcept;
    static void settle(TPending<QArrayData> &b) noexcept;
    static void settle(TPending<TXMLPoolChunk> &c) noexcept;
};

// Strings: several share one reference-counted block of characters. A string of the block is
// read-only while others share it (a change copies it first, as for any shared QString), and the
// block is freed with the last string that uses it.
class TXMLTextPool {
public:
    explicit TXMLTextPool(TXMLArena *arena = nullptr) : fArena(arena) {}
    TXMLTextPool(const TXMLTextPool &) = delete;
    TXMLTextPool &operator=(const TXMLTextPool &) = delete;
    ~TXMLTextPool();

    // Room for length characters, to be filled and then handed out by take(length); nullptr for
    // a length better held in a string of its own.
    char16_t *room(qsizetype length);
    // listEntry: for an attribute list (TXMLArena::List) rather than a tag or value.
    QString take(qsizetype length, bool listEntry);
    // A string of its own the tree holds (too long for a block): counted with the arena's.
    void own(const QString &s, bool listEntry);

private:
    TXMLArena *fArena;
    QTypedArrayData<char16_t> *fBlock = nullptr;
    char16_t *fNext = nullptr;
    qsizetype fLeft = 0;
    qsizetype fBlockChars = 0;
    int fTaken = 0;
    int fTakenForLists = 0;
    std::size_t fRecord = 0;
    void release();
};

// Blocks of attribute lists still used by copies after their document let go of them.
std::size_t XMLPoolListBlocksLeft();

// What one read built a document's tree from: the element chunks, string blocks and shared tags
// with the number of references the tree holds in each, and the tree's attribute lists. The
// document holds one reference, each chunk another (so that a change to an element can always be
// told to it).
//
// Every change to an element of the tree, and every element freed on its own, marks the arena
// changed. A document whose arena is unchanged lets go of its whole tree at once (Finish(true)):
// the tree still holds exactly what the read gave it and nothing else, so each block loses the
// references the tree took from it. A changed tree is freed element by element, and Finish(false)
// then lets go of the attribute lists only.
//
// Attribute lists are laid out in blocks, each list with a header of its own whose count holds one
// reference more than its users: Qt never frees nor changes such a list in place (a change copies
// it), and a list copied out of the tree keeps its block (and its strings) until its last copy goes.
class TXMLArena {
public:
    static TXMLArena *Create();
    TXMLArena(const TXMLArena &) = delete;
    TXMLArena &operator=(const TXMLArena &) = delete;

    void Ref() noexcept { fRefs.fetch_add(1, std::memory_order_relaxed); }
    void Unref() noexcept;
    void MarkChanged() noexcept { fChanged.store(true, std::memory_order_relaxed); }
    bool Changed() const noexcept { return fChanged.load(std::memory_order_relaxed); }

    // What the pools and the reader handed to the tree from a chunk or a string block (one
    // reference per string, or per element and child list). Add gives the record's number, to
    // which Count adds later without taking memory (as a pool lets go).
    std::size_t AddChunk(TXMLPoolChunk *chunk, long objects);
    void CountChunk(std::size_t record, long objects) noexcept;
    std::size_t AddText(QArrayData *block, int values, int listEntries);
    void CountText(std::size_t record, int values, int listEntries) noexcept;
    // The attribute list of the tag being read, an entry at a time: room for the next entry (the
    // only step that can fail), the entry, and the list for its element (none when no entry was
    // put). A list left open when reading fails belongs to nobody.
    void ReserveListEntry()
    {
        if (!fOpenList || fBlock->used + sizeof(QString) > fBlock->capacity)
            reserveListEntry();
    }
    void PutListEntry(QString &&entry) noexcept
    {
        new (fBlock->data() + fBlock->used) QString(std::move(entry));
        fBlock->used += sizeof(QString);
        ++fOpenList->alloc;
    }
    QStringList CloseList() noexcept { return fOpenList ? closeList() : QStringList(); }

    // The document lets go of its tree: whole when it was unchanged and is not freed element by
    // element; otherwise its elements have been freed already. Called once.
    void Finish(bool whole);

private:
    TXMLArena() = default;
    ~TXMLArena();
    struct TText {
        QArrayData *block;
        int values;
        int listEntries;
    };
    std::atomic<int> fRefs{1};
    std::atomic<bool> fChanged{false};
    std::vector<std::pair<TXMLPoolChunk *, long>> fChunks;
    std::vector<TText> fTexts;
    std::vector<TXMLListBlock *> fLists;
    // The lists handed to elements: looked at for copies without walking the blocks, whose
    // headers lie a list apart (each look would wait for the one before).
    std::vector<QTypedArrayData<QString> *> fClosed;
    // The list being written, in the last block.
    QTypedArrayData<QString> *fOpenList = nullptr;
    TXMLListBlock *fBlock = nullptr;
    void reserveListEntry();
    QStringList closeList() noexcept;
};
