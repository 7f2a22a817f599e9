#pragma once
// Storage the XML reader builds a tree in: a document of a million strings and elements would
// otherwise cost a heap block each, to allocate and again to free.
//
// Both pools hand out memory in large blocks that are freed when the last thing in them is: an
// element or a string taken from a pool stays valid on its own, wherever it is moved or copied to,
// after the pool and its tree are gone.
#include <atomic>
#include <cstddef>

#include <QString>

struct TXMLPoolChunk;

// Elements: each one still freed by delete (TXMLElement's own operator delete), which gives the
// memory back to its chunk.
class TXMLElementPool {
public:
    TXMLElementPool() = default;
    TXMLElementPool(const TXMLElementPool &) = delete;
    TXMLElementPool &operator=(const TXMLElementPool &) = delete;
    ~TXMLElementPool();

    // size bytes, aligned for any element; released by XMLPoolRelease.
    void *take(std::size_t size);

private:
    TXMLPoolChunk *fChunk = nullptr;
    long fTaken = 0;
    void release();
};

// Memory for one object of size bytes from the heap, in the layout XMLPoolRelease expects.
void *XMLPoolHeapTake(std::size_t size);
// Gives back memory from XMLPoolHeapTake or TXMLElementPool::take.
void XMLPoolRelease(void *p, std::size_t size) noexcept;

// Lets go of the parts of many elements at once, for freeing a subtree: the strings of a read tree
// share a few blocks (its tags, its pooled texts) and its elements a few chunks, so that one atomic
// step per block settles what would otherwise be one per string and per element.
class TXMLReleaseBatch {
public:
    TXMLReleaseBatch() = default;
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
    TXMLTextPool() = default;
    TXMLTextPool(const TXMLTextPool &) = delete;
    TXMLTextPool &operator=(const TXMLTextPool &) = delete;
    ~TXMLTextPool();

    // Room for length characters, to be filled and then handed out by take(length); nullptr for
    // a length better held in a string of its own.
    char16_t *room(qsizetype length);
    QString take(qsizetype length);

private:
    QTypedArrayData<char16_t> *fBlock = nullptr;
    char16_t *fNext = nullptr;
    qsizetype fLeft = 0;
    int fTaken = 0;
    void release();
};
