// The diagnostics' formats without the form: folded debug lines, the bitmap dump, the XML memo's
// caret rule, the memory report's lines and the live read-out, and the usage data viewer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>

#include "Diagnostics.h"
#include "DiagnosticsMemory.h"
#include "FakeStatistics.h"
#include "MessageMarkup.h"
#include "TestSupport.h"
#include "UsageData.h"
#include "XML.h"

namespace {

// Each line holds a count, a tab and the text, and an empty count stands for one. FoldDebugLine
// compares the new text with the last line's text after its first tab. On a match it rewrites that
// line with the count plus one; otherwise it appends a tab and the text. A line without a tab
// counts as all text, and a count that is not a number counts as one, so both of those cases end
// at "2".
TEST(DebugLines, RepeatedLinesFoldAndADifferentLineStartsAnew)
{
    struct Case {
        const char *name;
        QStringList before;
        QString add;
        QStringList after;
    };
    const Case cases[] = {
        {"first line", {}, "text", {"\ttext"}},
        {"second time", {"\ttext"}, "text", {"2\ttext"}},
        {"third time", {"2\ttext"}, "text", {"3\ttext"}},
        {"other line", {"3\ttext"}, "other", {"3\ttext", "\tother"}},
        {"no tab: whole line", {"text"}, "text", {"2\ttext"}},
        {"count not a number", {"x\ttext"}, "text", {"2\ttext"}},
        {"only the first tab splits", {"\ta\tb"}, "a\tb", {"2\ta\tb"}},
    };
    for (const Case &c : cases) {
        QStringList lines = c.before;
        FoldDebugLine(lines, c.add);
        EXPECT_EQ(lines, c.after) << c.name;
    }
    // Three in a row, then another, then the first again: a new line each change.
    QStringList lines;
    // Only the last line is compared: the final "3" does not join the "3\t3" line at the top,
    // because "x" lies between them.
    for (const char *s : {"3", "3", "3", "x", "3"})
        FoldDebugLine(lines, QString::fromLatin1(s));
    EXPECT_EQ(lines, (QStringList{"3\t3", "\tx", "\t3"}));
}

// FixedMessageText makes text show as written. After ExpandMessageMarkup, the size tag, the image
// and link markers and the "%1" stay literal in a single non-link label with no image, even though
// "x" is offered as an image name and "ARG" as an argument.
TEST(Reports, FixedTextFormsNoMarkerAndNoArgument)
{
    const QString text = QStringLiteral("<SIZE WIDTH=9>!Image:x:egamI! !HLink:a!http://h:kniLH! 100%1 %");
    const QString fixed = FixedMessageText(text);
    const TMessageMarkup markup = ExpandMessageMarkup(fixed, {"x"}, {"ARG"});
    ASSERT_EQ(markup.labels.size(), 1);
    EXPECT_TRUE(markup.images.isEmpty());
    EXPECT_FALSE(markup.labels[0].link);
    // The label's text differs from the input only by zero-width spaces (U+200B); removing them
    // gives back the input exactly.
    EXPECT_EQ(QString(markup.labels[0].text).remove(QChar(0x200B)), text);
    // Plain text, parentheses included, comes back unchanged.
    EXPECT_EQ(FixedMessageText("Total: 5 (7 including reserved)"), "Total: 5 (7 including reserved)");
}

// The dump is a header line and then one line per row, with each pixel as the eight hex digits of
// its ARGB value, joined by dots. Here TransCol equals the bottom-left pixel, (0, 1). The Alpha
// field reads 1(1) for ARGB32, 2(1) for the premultiplied format and 0(0) for RGB32, as the three
// checks show.
TEST(DebugLines, BitmapDumpOfTwoByTwo)
{
    QImage bm(2, 2, QImage::Format_ARGB32);
    bm.setPixel(0, 0, 0xFFFF0000);
    bm.setPixel(1, 0, 0xFF00FF00);
    bm.setPixel(0, 1, 0xFF0000FF);
    bm.setPixel(1, 1, 0x00000000);
    EXPECT_EQ(BitmapDump(bm), (QStringList{"Bitmap is 2x2; TransCol:FF0000FF; Alpha:1(1)", "FFFF0000.FF00FF00",
                                           "FF0000FF.00000000"}));
    const QImage pre = bm.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(BitmapDump(pre).first().endsWith("Alpha:2(1)"));
    const QImage opaque = bm.convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(BitmapDump(opaque).first().endsWith("Alpha:0(0)"));
}

TEST(XMLMemo, UpAndDownKeepTheColumnAndNeverGoBelowZero)
{
    const QString text = QStringLiteral("abcdef\n\nxy\nlonger line");
    struct Case {
        const char *name;
        int selEnd;
        bool down;
        int caret;
    };
    // Line starts in this text are 0, 7 (the empty line), 8 ("xy") and 11. The column is selEnd
    // minus its line's start, and the caret is the target line's start plus that column, not
    // clipped to the target's length: from 2 downwards, 7 + 2 = 9.
    const Case cases[] = {
        {"down keeps the column", 2, true, 9},      // the next line's start + 2 (as the rule says)
        {"from an empty line", 7, true, 8},         // column 0, where -1 would give 7
        {"empty line upwards", 7, false, 0},        // not the previous line's end
        {"column past its own line's end", 10, false, 8}, // "xy" at 2 becomes 1
        {"past the last line", 12, true, 12},       // stays on the last line
        {"above the first line", 3, false, 3},      // stays on the first line
    };
    for (const Case &c : cases)
        EXPECT_EQ(MemoKeyCaret(text, c.selEnd, c.down), c.caret) << c.name;
    // An empty memo keeps the caret at 0. In "\n", going down from 0 moves to the second, empty
    // line, which starts at 1.
    EXPECT_EQ(MemoKeyCaret(QString(), 0, true), 0) << "an empty memo";
    EXPECT_EQ(MemoKeyCaret(QStringLiteral("\n"), 0, true), 1) << "an empty line to an empty line";
}

TEST(MemoryReport, SmallClassesGroupByDoublingBounds)
{
    const std::vector<TSmallClass> classes{{8, 10}, {16, 1}, {24, 2}, {32, 1}, {48, 4}, {256, 1}};
    const std::vector<TSmallGroup> groups = GroupSmallClasses(classes);
    // Group bounds here are 8, 16, 32 and 64, and each group sums size times blocks of its
    // classes: 8 × 10 = 80; 24 × 2 + 32 = 80 over 2 + 1 = 3 blocks; 48 × 4 + 256 = 448. No classes
    // give no groups.
    ASSERT_EQ(groups.size(), 4u);
    // 8 | 16 | 24, 32 | 48, 256 (the last class ends the last group)
    EXPECT_EQ(groups[0].bound, 8);
    EXPECT_EQ(groups[0].bytes, 80);
    EXPECT_EQ(groups[1].bound, 16);
    EXPECT_EQ(groups[2].bound, 32);
    EXPECT_EQ(groups[2].bytes, 24 * 2 + 32);
    EXPECT_EQ(groups[2].blocks, 3);
    EXPECT_EQ(groups[3].bound, 64);
    EXPECT_EQ(groups[3].bytes, 48 * 4 + 256);
    EXPECT_TRUE(GroupSmallClasses({}).empty());
}

TEST(MemoryReport, LinesFollowTheirFormats)
{
    TMemoryFigures m;
    m.allocator = QStringLiteral("glibc malloc Version 2.36");
    m.installation = QStringLiteral("Default Memory Manager installed");
    m.small = {{131072, 5000, 7}};
    m.largeBytes = 2097152;
    m.largeBlocks = 2;
    m.reservedMedium = 300;
    m.allocated = 2102152;
    const TPacketFigures audio{3, 900, 1000}, video{5, 50000, 60000};
    // The allocator and installation text share the first line, followed by blank-separated
    // sections for the classes, the reserves, the totals, the two packet lines and the extra
    // lines. The total adds both reserves to allocated: 2102152 + 300 + 0 = 2102452, where the
    // large reserve, not set here, prints 0.
    const QStringList lines = MemoryReportLines(m, &audio, &video, {QStringLiteral("Template Clone: t has 1/2")});
    EXPECT_EQ(lines, (QStringList{"glibc malloc Version 2.36 Default Memory Manager installed", "",
                                  "Small (131072 bytes): 5000 bytes in 7 blocks)", "Large: 2097152 bytes in 2 blocks", "",
                                  "Reserved: 300 for medium, 0 for large", "", "Total: 2102152 (2102452 including reserved)", "",
                                  "Audio Packets: 3 (900 bytes) [limit: 1000]",
                                  "Video Packets: 5 (50000 bytes) [limit: 60000]", "", "Template Clone: t has 1/2"}));
    // A medium class in use shows; without a player there are no packet lines.
    m.mediumBytes = 64;
    m.mediumBlocks = 1;
    // With no large blocks the Large line is left out, and null packet figures drop both packet
    // lines.
    m.largeBytes = m.largeBlocks = 0;
    const QStringList other = MemoryReportLines(m, nullptr, nullptr, {});
    EXPECT_TRUE(other.contains("Medium: 64 bytes in 1 blocks"));
    EXPECT_FALSE(other.join(u'\n').contains("Large:"));
    EXPECT_FALSE(other.join(u'\n').contains("Packets"));
    // The live text joins its lines with CR LF: small 5000/7, medium 64/1, their sum 5064/8, then
    // the allocated figure.
    EXPECT_EQ(LiveMemoryText(m), QStringLiteral("s: 5000/7\r\nm: 64/1\r\nt: 5064/8\r\n2102152"));
}

TEST(MemoryReport, TheAllocatorsFiguresFollowAnAllocation)
{
    const TMemoryFigures before = ReadMemoryFigures();
    EXPECT_FALSE(before.allocator.isEmpty());
    EXPECT_GT(before.resident, 0);
    const QStringList lines = MemoryReportLines(before, nullptr, nullptr, {});
    EXPECT_FALSE(lines.join(u'\n').contains("Medium:")) << "no middle class on this allocator";
    // 64 MiB, that is 67108864 bytes.
    const size_t size = 64u << 20;
    char *block = static_cast<char *>(std::malloc(size));
    ASSERT_NE(block, nullptr);
    // Every byte is written so the block is in use, not merely reserved, when the figures are
    // read.
    std::memset(block, 1, size);
    const TMemoryFigures during = ReadMemoryFigures();
    EXPECT_GE(during.TotalBytes() - before.TotalBytes(), int64_t(size));
    EXPECT_GE(during.allocated - before.allocated, int64_t(size));
    std::free(block);
    const TMemoryFigures after = ReadMemoryFigures();
    // Freeing the block lowers the allocated figure below the one taken while it was held.
    EXPECT_LT(after.allocated, during.allocated);
}

TEST(MemoryReport, StatusFileFigures)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("status");
    ASSERT_TRUE(testsupport::writeFile(file, "Name:\tx\nVmRSS:\t   1234 kB\nThreads:\t7\n"));
    // A value with "kB" is multiplied by 1024 (1234 × 1024 = 1263616), and the spaces after the
    // tab are skipped. A bare number, such as the thread count, is returned as it stands. A
    // missing key or a missing file gives -1.
    EXPECT_EQ(ProcStatusBytes("VmRSS", file), 1234 * 1024);
    EXPECT_EQ(ProcStatusBytes("Threads", file), 7);
    EXPECT_EQ(ProcStatusBytes("VmSwap", file), -1);
    EXPECT_EQ(ProcStatusBytes("VmRSS", dir.filePath("none")), -1);
}

TEST(UsageData, RowsUnderTheCountersOwnNames)
{
    FakeStatistics s;
    s.document = QStringLiteral(
        "<STATS MARKER=\"Val-\" BASE=\"100\"><DATES DATESTART=\"2026/12/01 08:00:00\" DATEOFRECORD=\"2026/12/14 08:00:00\"/>"
        "<DATA aPlay=\"4\" x-1=\"Search: a b=3\" x-2=\"Menu: Full Screen=2\" Val-7=\"9\" Val-5=\"1\" x-5=\"a=b=c=11\"/></STATS>");
    std::unique_ptr<TXMLElement> stats = s.asXML();
    // Each DATA attribute becomes a row, in document order. aPlay keeps its attribute name and
    // value. For x-1, x-2 and x-5 the value is split at its last "=", so "a=b=c=11" gives "a=b=c"
    // and 11. Preset "Val-" codes take their name from the event table: 5 gives "Five", while 7
    // has no entry and gives an empty name.
    const std::vector<TUsageRow> rows = UsageRows(*stats, s);
    ASSERT_EQ(rows.size(), 6u);
    const std::pair<const char *, const char *> expected[] = {
        {"aPlay", "4"}, {"Search: a b", "3"}, {"Menu: Full Screen", "2"}, {"", "9"}, {"Five", "1"}, {"a=b=c", "11"}};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, QString::fromUtf8(expected[i].first)) << i;
        EXPECT_EQ(rows[i].count, QString::fromUtf8(expected[i].second)) << i;
    }
}

TEST(UsageData, ViewerShowsHeaderRowsAndStart)
{
    FakeStatistics s;
    s.document = QStringLiteral("<STATS><DATES DATESTART=\"2026/12/01 08:00:00\"/><DATA/></STATS>");
    {
        TfUsageData viewer(nullptr);
        viewer.bcs = &s;
        viewer.show();
        EXPECT_EQ(viewer.sgData->rowCount(), 1) << "no counters: the header only";
        EXPECT_EQ(viewer.sgData->item(0, 0)->text(), "Counter");
        EXPECT_EQ(viewer.sgData->item(0, 1)->text(), "Value");
        EXPECT_EQ(viewer.lDataSince->text(), "Usage data since (UTC): 2026/12/01 08:00:00");
        EXPECT_EQ(viewer.sgData->columnCount(), 2);
    }
    s.document = QStringLiteral("<STATS><DATES DATESTART=\"2026/12/01 08:00:00\"/><DATA Val-7=\"9\" aStop=\"2\"/></STATS>");
    TfUsageData viewer(nullptr);
    viewer.bcs = &s;
    viewer.resize(328, 378);
    viewer.show();
    ASSERT_EQ(viewer.sgData->rowCount(), 3);
    EXPECT_EQ(viewer.sgData->item(1, 0)->text(), "") << "a preset without a table entry";
    EXPECT_EQ(viewer.sgData->item(1, 1)->text(), "9");
    EXPECT_EQ(viewer.sgData->item(2, 0)->text(), "aStop");
    // The first column takes the rest of the width.
    EXPECT_EQ(viewer.sgData->columnWidth(0) + viewer.sgData->columnWidth(1) + 2 * viewer.sgData->frameWidth() + 1,
              viewer.sgData->width());
    QStringList processed;
    // Only the two header texts, "Counter" and "Value", reach the callback; the date label and the
    // counter rows are not passed to it.
    viewer.ProcessStrings([&](const QString &t) {
        processed << t;
        return t;
    });
    EXPECT_EQ(processed, (QStringList{"Counter", "Value"}));
}

} // namespace
