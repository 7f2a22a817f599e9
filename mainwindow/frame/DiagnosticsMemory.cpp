#include "DiagnosticsMemory.h"

#include <gnu/libc-version.h>
#include <malloc.h>

#include <cstddef>

#include <QFile>

#if defined(__SANITIZE_ADDRESS__)
extern "C" {
size_t __sanitizer_get_current_allocated_bytes();
size_t __sanitizer_get_heap_size();
size_t __sanitizer_get_free_bytes();
}
#endif

namespace {

// Requests below glibc's initial mapping threshold (M_MMAP_THRESHOLD, 128 KiB) are served from
// its heap arenas; larger ones get a mapping of their own.
constexpr int64_t kMapThreshold = 128 * 1024;

} // namespace

int64_t TMemoryFigures::SmallBytes() const
{
    int64_t bytes = 0;
    for (const TSmallGroup &g : small)
        bytes += g.bytes;
    return bytes;
}

int64_t TMemoryFigures::SmallBlocks() const
{
    int64_t blocks = 0;
    for (const TSmallGroup &g : small)
        blocks += g.blocks;
    return blocks;
}

std::vector<TSmallGroup> GroupSmallClasses(const std::vector<TSmallClass> &classes)
{
    std::vector<TSmallGroup> groups;
    if (classes.empty())
        return groups;
    TSmallGroup g{classes.front().size, 0, 0};
    for (size_t i = 0; i < classes.size(); ++i) {
        const TSmallClass &c = classes[i];
        g.bytes += c.size * c.blocks;
        g.blocks += c.blocks;
        if (c.size == g.bound || i + 1 == classes.size()) {
            groups.push_back(g);
            g = TSmallGroup{g.bound * 2, 0, 0};
        }
    }
    return groups;
}

int64_t ProcStatusBytes(const QString &key, const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wanted = key.toLatin1() + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(wanted)) {
            const QList<QByteArray> parts = line.mid(wanted.size()).simplified().split(' ');
            bool ok = false;
            const int64_t value = parts.value(0).toLongLong(&ok);
            if (!ok)
                return -1;
            return parts.value(1) == "kB" ? value * 1024 : value;
        }
    return -1;
}

TMemoryFigures ReadMemoryFigures()
{
    TMemoryFigures m;
    m.resident = ProcStatusBytes(QStringLiteral("VmRSS"));
    const QString glibc = QString::fromLatin1(gnu_get_libc_version());
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator serves every request; glibc's arenas stay nearly empty. It gives
    // its bytes in use and its heap size, no block counts.
    const int64_t used = int64_t(__sanitizer_get_current_allocated_bytes());
    const int64_t heap = int64_t(__sanitizer_get_heap_size());
    m.allocator = QStringLiteral("AddressSanitizer allocator (glibc %1)").arg(glibc);
    m.installation = QStringLiteral("Another Memory Manager installed");
    m.small.push_back({kMapThreshold, used, 0});
    m.reservedMedium = heap > used ? heap - used : 0;
    m.allocated = used;
#else
    const struct mallinfo2 mi = mallinfo2();
    m.allocator = QStringLiteral("glibc malloc Version %1").arg(glibc);
    m.installation = QStringLiteral("Default Memory Manager installed");
    // The arenas (requests below the mapping threshold): bytes in use; glibc counts no chunks in
    // use, only free ones, so the block figure is its count of free chunks.
    m.small.push_back({kMapThreshold, int64_t(mi.uordblks), int64_t(mi.ordblks)});
    // glibc has no middle class.
    m.mediumBytes = m.mediumBlocks = 0;
    // Blocks with a mapping of their own: the one class glibc counts in bytes and blocks.
    m.largeBytes = int64_t(mi.hblkhd);
    m.largeBlocks = int64_t(mi.hblks);
    // Held by the arenas but free; a mapped block goes back to the system when freed.
    m.reservedMedium = int64_t(mi.fordblks);
    m.reservedLarge = 0;
    m.allocated = int64_t(mi.uordblks) + int64_t(mi.hblkhd);
#endif
    return m;
}

QStringList MemoryReportLines(const TMemoryFigures &m, const TPacketFigures *audio, const TPacketFigures *video,
                              const QStringList &templateLines)
{
    QStringList lines;
    lines << m.allocator + u' ' + m.installation << QString();
    for (const TSmallGroup &g : m.small)
        lines << QStringLiteral("Small (%1 bytes): %2 bytes in %3 blocks)").arg(g.bound).arg(g.bytes).arg(g.blocks);
    if (m.mediumBytes != 0)
        lines << QStringLiteral("Medium: %1 bytes in %2 blocks").arg(m.mediumBytes).arg(m.mediumBlocks);
    if (m.largeBytes != 0)
        lines << QStringLiteral("Large: %1 bytes in %2 blocks").arg(m.largeBytes).arg(m.largeBlocks);
    lines << QString();
    lines << QStringLiteral("Reserved: %1 for medium, %2 for large").arg(m.reservedMedium).arg(m.reservedLarge) << QString();
    const int64_t total = m.TotalBytes();
    lines << QStringLiteral("Total: %1 (%2 including reserved)").arg(total).arg(total + m.reservedMedium + m.reservedLarge)
          << QString();
    if (audio && video) {
        lines << QStringLiteral("Audio Packets: %1 (%2 bytes) [limit: %3]").arg(audio->count).arg(audio->bytes).arg(audio->limit);
        lines << QStringLiteral("Video Packets: %1 (%2 bytes) [limit: %3]").arg(video->count).arg(video->bytes).arg(video->limit);
        lines << QString();
    }
    lines << templateLines;
    return lines;
}

QString LiveMemoryText(const TMemoryFigures &m)
{
    return QStringLiteral("s: %1/%2\r\nm: %3/%4\r\nt: %5/%6\r\n%7")
        .arg(m.SmallBytes())
        .arg(m.SmallBlocks())
        .arg(m.mediumBytes)
        .arg(m.mediumBlocks)
        .arg(m.TotalBytes())
        .arg(m.TotalBlocks())
        .arg(m.allocated);
}
