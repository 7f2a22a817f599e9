#pragma once
// The memory report and the live memory read-out: the allocator's figures read once into a plain
// structure, and the report's lines and the read-out's text formed from it (pure functions, so
// that the formats are tested without the allocator).
//
// glibc keeps no counts of blocks in use by size class, so the structure holds what it does give
// (ReadMemoryFigures says which figure is which); under AddressSanitizer its allocator replaces
// glibc's and the sanitizer's own totals are read instead.
#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>

struct TSmallClass {
    int64_t size = 0;   // the class's block size
    int64_t blocks = 0; // blocks of it in use
};

// A group of small classes as the report shows it: its bound, the bytes and blocks in use.
struct TSmallGroup {
    int64_t bound = 0, bytes = 0, blocks = 0;
};

// The groups of the small classes (ascending size): the first bound is the first class's size,
// each next bound twice the one before; a group ends at the class whose size equals its bound,
// or at the last class.
std::vector<TSmallGroup> GroupSmallClasses(const std::vector<TSmallClass> &classes);

struct TMemoryFigures {
    // The allocator and its version ("glibc malloc Version 2.36"), and how it is installed: one
    // of "Default Memory Manager installed", "Another Memory Manager installed", ...
    QString allocator;
    QString installation;
    // The small blocks, grouped (an allocator with size classes: GroupSmallClasses).
    std::vector<TSmallGroup> small;
    int64_t mediumBytes = 0, mediumBlocks = 0;
    int64_t largeBytes = 0, largeBlocks = 0;
    int64_t reservedMedium = 0, reservedLarge = 0;
    // What the allocator counts as allocated, and the process's resident memory.
    int64_t allocated = 0;
    int64_t resident = 0;

    int64_t SmallBytes() const;
    int64_t SmallBlocks() const;
    int64_t TotalBytes() const { return SmallBytes() + mediumBytes + largeBytes; }
    int64_t TotalBlocks() const { return SmallBlocks() + mediumBlocks + largeBlocks; }
};

// The figures of the allocator in use now.
TMemoryFigures ReadMemoryFigures();
// "key:   value kB" of /proc/self/status (or another status file) in bytes; -1 when absent.
int64_t ProcStatusBytes(const QString &key, const QString &file = QStringLiteral("/proc/self/status"));


// The packet caches of the current movie, for the report (count, bytes, limit).
struct TPacketFigures {
    int64_t count = 0, bytes = 0, limit = 0;
};

// The whole memory report: the allocator's lines, the packet lines when there is a player
// (audio, video) and the template clone lines.
QStringList MemoryReportLines(const TMemoryFigures &m, const TPacketFigures *audio, const TPacketFigures *video,
                              const QStringList &templateLines);

// The live read-out: "s: %d/%d\r\nm: %d/%d\r\nt: %d/%d\r\n%d" (small, medium, total bytes/blocks,
// the allocator's count of allocated bytes).
QString LiveMemoryText(const TMemoryFigures &m);
