// The movie model: opening from streams and files, steps and counts, the caches, memory limits.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "FFMPegDecodeThread.h"
#include "FFMPegMovie.h"
#include "MovieTestSupport.h"
#include "Stream.h"
#include "TestSupport.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

enum class TOpen { File, FileStream, MemoryStream };

void Open(TFFMpegMovie &m, const QString &name, TOpen how)
{
    const QString path = MovieFile(name);
    switch (how) {
    case TOpen::File:
        m.OpenMovie(path);
        break;
    case TOpen::FileStream:
        m.OpenMovie(new TFileStream(path, TFileMode::fmOpenRead), name);
        break;
    case TOpen::MemoryStream:
        m.OpenMovie(new TMemoryStream(testsupport::readFile(path)), name);
        break;
    }
}

} // namespace

TEST(MovieOpen, StreamsStepsAndCountsOfEveryKindOfFile)
{
    struct Case {
        const char *file;
        TOpen how;
        const char *video, *audio;
        int64_t frames, videoStep, audioStep, duration;
        int64_t perSecond; // time-base units
    };
    // .mkv and .ts state no frame count: the step comes from the frame rate, the count from the
    // length. The .mkv's 29.97 fps in 1/1000 gives frames 33.37 units apart (step 34); its length
    // is the container's end (3.026 s) less the video start (23 ms). Audio steps are 1024 samples.
    const std::vector<Case> cases = {
        {"gop25.mp4", TOpen::FileStream, "h264", "aac", 75, 512, 1024, 38400, 12800},
        {"gop25.mp4", TOpen::File, "h264", "aac", 75, 512, 1024, 38400, 12800},
        {"ntsc.mkv", TOpen::MemoryStream, "h264", "aac", 90, 34, 24, 3003, 1000},
        {"ntsc.mkv", TOpen::File, "h264", "aac", 90, 34, 24, 3003, 1000},
        {"clip.ts", TOpen::FileStream, "h264", "aac", 75, 3600, 2090, 270000, 90000},
        {"clip.ts", TOpen::File, "h264", "aac", 75, 3600, 2090, 270000, 90000},
        {"video-only.mp4", TOpen::MemoryStream, "h264", "no audio codec loaded", 50, 512, 0, 25600, 12800},
        {"audio-only.m4a", TOpen::FileStream, "no video codec loaded", "aac", -1, 0, 1024, 88200, 44100},
        {"audio-only.m4a", TOpen::File, "no video codec loaded", "aac", -1, 0, 1024, 88200, 44100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " opened as " + std::to_string(int(c.how)));
        TFFMpegMovie m;
        Open(m, QString::fromLatin1(c.file), c.how);
        EXPECT_EQ(m.VideoCodecName(), QString::fromLatin1(c.video));
        EXPECT_EQ(m.AudioCodecName(), QString::fromLatin1(c.audio));
        EXPECT_EQ(m.FrameCount(), c.frames);
        EXPECT_EQ(m.ptsVideoFrameStep, c.videoStep);
        EXPECT_EQ(m.ptsAudioFrameStep, c.audioStep);
        EXPECT_EQ(m.Duration(), c.duration);
        // A second of movie is a second of clock in every time base; half a second at speed 2.
        EXPECT_EQ(m.TicksOf(c.perSecond, 1000000000, 1.0), 1000000000);
        EXPECT_EQ(m.TicksOf(3 * c.perSecond, 1000000000, 2.0), 1500000000);
        if (c.frames > 0) {
            EXPECT_EQ(m.PixelFormatName(), QStringLiteral("yuv420p"));
            EXPECT_EQ(m.FrameAt(m.FrameTS(c.frames - 1)), c.frames - 1);
            EXPECT_LT(m.FrameTS(c.frames - 1), m.Duration());
        } else {
            EXPECT_EQ(m.PixelFormatName(), QStringLiteral("no video stream loaded"));
        }
        if (m.audioStream) {
            EXPECT_EQ(m.AudioChannels(), 1);
            EXPECT_EQ(m.AudioBitsPerSample(), 32); // planar float
        }
        // Streams are tried as MP4 first; anything else opens through detection.
        if (c.how != TOpen::File) {
            const bool mov = QByteArray(c.file).endsWith(".mp4") || QByteArray(c.file).endsWith(".m4a");
            EXPECT_EQ(m.iFormat != nullptr, mov);
        }
        EXPECT_NE(m.decodeThread, nullptr);
        m.CloseMovie();
        EXPECT_EQ(m.FrameCount(), -1);
        EXPECT_EQ(m.ptsVideoFrameStep, 0);
        EXPECT_EQ(m.decodeThread, nullptr);
        EXPECT_EQ(m.AudioCacheLimit() + m.PictureCacheLimit(), 0);
    }
}

TEST(MovieOpen, FailuresRaiseTheOpenErrorAndLeaveTheMovieClosed)
{
    TFFMpegMovie m;
    // An MP4 whose index is cut away cannot be read, by stream or by name; nor can random bytes.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        try {
            if (i == 0)
                m.OpenMovie(new TFileStream(MovieFile("no-index.mp4"), TFileMode::fmOpenRead), QStringLiteral("x"));
            else if (i == 1)
                m.OpenMovie(MovieFile("no-index.mp4"));
            else
                m.OpenMovie(new TMemoryStream(QByteArray(5000, 'x')), QString());
            ADD_FAILURE() << "opened";
        } catch (const EFFMPeg &e) {
            EXPECT_EQ(e.message(), QStringLiteral("avformat_open_input error"));
            EXPECT_LT(e.errorCode, 0);
        }
        EXPECT_EQ(m.decodeThread, nullptr);
        EXPECT_EQ(m.FrameCount(), -1);
    }
    // A null stream does nothing; a good movie opens after the failures.
    m.OpenMovie(nullptr, QStringLiteral("none"));
    EXPECT_EQ(m.aContext, nullptr);
    m.OpenMovie(new TFileStream(MovieFile("gop25.mp4"), TFileMode::fmOpenRead), QStringLiteral("gop25"));
    EXPECT_EQ(m.FrameCount(), 75);
    EXPECT_EQ(m.Filename, QStringLiteral("gop25"));
}

// A movie of the demo content cut short by the test. Its index stands in front of its pictures:
// cut just past the index it still opens (the index promises pictures) but holds none, and the
// check of the first seconds refuses it with its reason; cut in half it keeps pictures and opens.
TEST(MovieOpen, ACutDemoMovieWithoutPicturesIsRefusedWithItsReason)
{
    QDirIterator it(QStringLiteral(PLENDO_DEMO_DIR), {QStringLiteral("*.mp4")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(it.hasNext()) << "the demo content set is made by the build";
    const QByteArray whole = testsupport::readFile(it.next());
    // The end of the top-level "moov" box, which must come before "mdat" for the cut to keep it.
    qsizetype indexEnd = -1;
    for (qsizetype at = 0; at + 8 <= whole.size();) {
        const quint32 size = qFromBigEndian<quint32>(whole.constData() + at);
        const QByteArray type = whole.mid(at + 4, 4);
        if (type == "mdat")
            break;
        if (size < 8)
            break;
        if (type == "moov")
            indexEnd = at + size;
        at += size;
    }
    ASSERT_GT(indexEnd, 0) << "the demo movies keep their index in front";

    const struct {
        const char *cut;
        qsizetype size;
        const char *reason; // none: opens
    } cases[] = {
        {"just past the index", indexEnd + 64, "No picture decodes in the first 5 seconds"},
        {"in half", whole.size() / 2, nullptr},
    };
    TFFMpegMovie m;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cut);
        try {
            m.OpenMovie(new TMemoryStream(whole.left(c.size)), QStringLiteral("cut.mp4"));
            EXPECT_EQ(c.reason, nullptr) << "opened";
            EXPECT_GT(m.FrameCount(), 0);
            EXPECT_NE(m.decodeThread, nullptr);
        } catch (const EFFMPeg &e) {
            ASSERT_NE(c.reason, nullptr) << e.message().toStdString();
            EXPECT_EQ(e.message(), QString::fromLatin1(c.reason));
            EXPECT_EQ(m.decodeThread, nullptr);
        }
    }
    // The whole movie opens after the refusal.
    m.OpenMovie(new TMemoryStream(whole), QStringLiteral("whole.mp4"));
    EXPECT_GT(m.FrameCount(), 0);
    EXPECT_NE(m.decodeThread, nullptr);
}

TEST(MovieOpen, FiftyOpensAndClosesOfEveryStreamKind)
{
    // Matroska and transport streams replace the I/O buffer while they are probed; the leak and
    // address checks of the sanitizer build watch the buffer, streams, contexts and threads here.
    const QByteArray mkv = testsupport::readFile(MovieFile("ntsc.mkv"));
    TFFMpegMovie m;
    for (int i = 0; i < 50; ++i) {
        switch (i % 3) {
        case 0:
            m.OpenMovie(new TMemoryStream(mkv), QStringLiteral("mkv"));
            ASSERT_EQ(m.FrameCount(), 90);
            break;
        case 1:
            m.OpenMovie(new TFileStream(MovieFile("clip.ts"), TFileMode::fmOpenRead), QStringLiteral("ts"));
            ASSERT_EQ(m.FrameCount(), 75);
            break;
        default:
            m.OpenMovie(MovieFile("gop25.mp4"));
            ASSERT_EQ(m.FrameCount(), 75);
            break;
        }
        // Some closes find the decode thread in the middle of a status report to this thread.
        if (i % 2)
            WaitFor([&] { return m.status.load() == ffsReadComplete; });
        m.CloseMovie();
    }
}

TEST(MovieCaches, LimitsComeFromAvailableMemoryWithACap)
{
    QTemporaryDir dir;
    const QString info = dir.filePath(QStringLiteral("meminfo"));
    struct Case {
        QByteArray text;
        int64_t base;
    };
    const int64_t gib = int64_t(1) << 30;
    const std::vector<Case> cases = {
        {"MemTotal:       16000000 kB\nMemAvailable:    2097152 kB\n", 2 * gib},
        // 128 TiB is what a 64-bit process sees as free address space: capped.
        {"MemAvailable: 137438953472 kB\n", CacheMemoryCap},
        {"MemTotal: 100 kB\n", CacheMemoryFallback},
        {"", CacheMemoryFallback},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ASSERT_TRUE(testsupport::writeFile(info, c.text));
        TFFMpegMovie m;
        m.meminfoPath = info;
        m.OpenMovie(MovieFile("video-only.mp4"));
        EXPECT_EQ(m.PictureCacheLimit(), c.base / 100 * 60);
        EXPECT_EQ(m.AudioCacheLimit(), c.base / 100 * 10);
        EXPECT_EQ(m.CacheLimit(), c.base / 100 * 70);
    }
    // The machine's own figure never gives more than the cap.
    const int64_t here = AvailableCacheMemory();
    EXPECT_GT(here, 0);
    EXPECT_LE(here, CacheMemoryCap);
    EXPECT_EQ(AvailableCacheMemory(dir.filePath(QStringLiteral("missing"))), 0);
}

namespace {

using TFramePtr = std::unique_ptr<AVFrame, void (*)(AVFrame *)>;

// A 16x16 YUV 4:2:0 picture (384 bytes) at pts lasting duration.
TFramePtr Picture(int64_t pts, int64_t duration)
{
    TFramePtr f(av_frame_alloc(), [](AVFrame *p) { av_frame_free(&p); });
    f->format = AV_PIX_FMT_YUV420P;
    f->width = f->height = 16;
    av_frame_get_buffer(f.get(), 0);
    f->pts = pts;
    f->pkt_duration = duration;
    return f;
}

std::vector<int64_t> Keys(const TFrameList &l)
{
    std::vector<int64_t> v;
    for (int i = 0; i < l.Count(); ++i)
        v.push_back(l.Items(i)->pts);
    return v;
}

std::vector<int64_t> Keys(const TPacketList &l)
{
    std::vector<int64_t> v;
    for (int i = 0; i < l.Count(); ++i)
        v.push_back(l.Items(i)->dts);
    return v;
}

AVPacket *Packet(int64_t dts, int64_t duration, int size)
{
    AVPacket *p = av_packet_alloc();
    av_new_packet(p, size);
    p->dts = p->pts = dts;
    p->duration = duration;
    return p;
}

} // namespace

TEST(MovieCaches, PictureLookupFindsTheFrameCoveringATime)
{
    struct Case {
        int64_t duration, key, found; // found -1: none
    };
    // Pictures at 0, 40 and 80, each of the length the decode thread knows for it.
    const std::vector<Case> cases = {
        {40, 40, 40}, {40, 50, 40}, {40, 79, 40}, {40, 119, 80}, {40, 120, -1}, {40, -1, -1},
        {10, 50, -1}, {10, 40, 40}, // a gap between short frames
        // Not known yet: only the exact time, never the next picture's (which may not be
        // decoded yet).
        {0, 80, 80}, {0, 81, -1}, {0, 39, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "duration " << c.duration << " key " << c.key);
        TFrameList l;
        for (int64_t pts : {80, 0, 40})
            ASSERT_TRUE(l.Add(Picture(pts, c.duration).get()));
        EXPECT_EQ(Keys(l), (std::vector<int64_t>{0, 40, 80}));
        const AVFrame *f = l.GetItem(c.key);
        EXPECT_EQ(f ? f->pts : -1, c.found);
        EXPECT_EQ(l.ContainsKey(c.key), c.found != -1);
    }
}

TEST(MovieCaches, SamePtsReplacesAndSizesFollowAddAndRemove)
{
    TFrameList l;
    l.Add(Picture(40, 40).get());
    l.Add(Picture(40, 40).get());
    EXPECT_EQ(l.Count(), 1);
    EXPECT_EQ(l.size, 384);
    l.Add(Picture(0, 40).get());
    l.Remove(41); // not an exact key
    EXPECT_EQ(l.size, 768);
    l.Remove(40);
    EXPECT_EQ(Keys(l), std::vector<int64_t>{0});
    EXPECT_EQ(l.size, 384);
    l.maxSize = 384;
    EXPECT_TRUE(l.isFull());
    l.Clear();
    EXPECT_EQ(l.size, 0);
}

TEST(MovieCaches, PruningFreesFromTheEndFartherFromPreserve)
{
    struct Case {
        std::vector<int64_t> pts;
        int64_t preserve;
        int64_t maxSize; // pictures are 384 bytes
        bool force;
        std::vector<int64_t> left;
        bool keepAhead = false;
    };
    const std::vector<Case> cases = {
        // 10 pictures, a limit of 10: frees until below 8; the end away from 30 goes first.
        {{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}, 30, 3840, false, {0, 10, 20, 30, 40, 50, 60}},
        // Preserve in the middle, one picture to free: a tie frees the last.
        {{0, 10, 20, 30, 40, 50, 60}, 30, 3000, false, {0, 10, 20, 30, 40, 50}},
        {{0, 10, 20, 30, 40, 50, 60}, 60, 2688, false, {20, 30, 40, 50, 60}},
        // Below 4/5 of the limit nothing goes; forced, the limit is lowered until something does.
        {{0, 10, 20}, 0, 3840, false, {0, 10, 20}},
        {{0, 10, 20}, 0, 3840, true, {0, 10}},
        // Playing forward: only pictures before the one shown at preserve go, however far the
        // others lie ahead (the decoder has passed them), down to that picture.
        {{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}, 25, 3840, false, {20, 30, 40, 50, 60, 70, 80, 90}, true},
        {{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}, 0, 3840, false, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}, true},
        // Forced, as without keepAhead.
        {{0, 10, 20}, 0, 3840, true, {0, 10}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "preserve " << c.preserve << " force " << c.force << " keepAhead "
                                        << c.keepAhead);
        TFrameList l;
        for (int64_t pts : c.pts)
            l.Add(Picture(pts, 10).get());
        l.maxSize = c.maxSize;
        EXPECT_EQ(l.prune(c.preserve, c.force, c.keepAhead), c.left.size() != c.pts.size());
        EXPECT_EQ(Keys(l), c.left);
        EXPECT_EQ(l.size, int64_t(c.left.size()) * 384);
    }
}

TEST(MovieCaches, PacketLookupsAndPruning)
{
    TPacketList l;
    AVPacket *p = nullptr;
    EXPECT_FALSE(l.TryGetValue(0, p));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(l.HighestBefore(0, 100000), -1);
    for (int64_t dts : {2048, 0, 1024})
        l.Add(Packet(dts, 1024, 30));
    EXPECT_EQ(Keys(l), (std::vector<int64_t>{0, 1024, 2048}));
    l.Add(Packet(1024, 1024, 30)); // replaces
    EXPECT_EQ(l.size, 90);

    struct Lookup {
        int64_t key;
        int64_t tryGet, covering; // -1: none
    };
    const std::vector<Lookup> lookups = {
        {5000, 2048, -1}, {2500, 2048, 2048}, {1500, 2048, 1024}, {3071, 2048, 2048},
        {3072, 2048, -1}, {-5, 0, -1},        {0, 0, 0},
    };
    for (const Lookup &c : lookups) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(l.TryGetValue(c.key, p));
        EXPECT_EQ(p->dts, c.tryGet);
        const AVPacket *q = l.GetItem(c.key);
        EXPECT_EQ(q ? q->dts : -1, c.covering);
        EXPECT_EQ(l.ContainsKey(c.key), c.covering != -1);
    }
    struct Range {
        int64_t low, high, answer;
    };
    for (const Range &r : std::vector<Range>{{0, 1000, 0}, {0, 1024, -1}, {1, 1024, -1}, {1000, 1500, 1024}, {100, 900, -1}, {0, 5000, 2048}}) {
        SCOPED_TRACE(testing::Message() << r.low << ".." << r.high);
        EXPECT_EQ(l.HighestBefore(r.low, r.high), r.answer);
    }

    // Five packets of 30 bytes against a limit of 100: the three oldest go (60 left, below 80).
    TPacketList five;
    for (int i = 0; i < 5; ++i)
        five.Add(Packet(i * 1024, 1024, 30));
    five.maxSize = 100;
    EXPECT_TRUE(five.Prune(-1, false));
    EXPECT_EQ(Keys(five), (std::vector<int64_t>{3072, 4096}));
    EXPECT_EQ(five.size, 60);
    EXPECT_FALSE(five.Prune(-1, false));
    // Preserving the oldest frees from the newest end.
    five.maxSize = 60;
    EXPECT_TRUE(five.Prune(3072, false));
    EXPECT_EQ(Keys(five), std::vector<int64_t>{3072});
}

TEST(MovieInfo, VersionInfoNamesEachLibraryAsLoaded)
{
    const QString s = FFMpegVersionInfo();
    const QStringList lines = s.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 9);
    EXPECT_TRUE(lines[8].isEmpty());
    const char *labels[] = {"avcodec:    ", "avdevice:   ", "avfilter:   ", "avformat:   ",
                            "avutil:     ", "postproc:   ", "swscale:    ", "swresample: "};
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(lines[i].startsWith(QLatin1String(labels[i]))) << lines[i].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("libavcodec.so"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" version 59."))) << lines[0].toStdString();
    EXPECT_TRUE(lines[3].contains(QStringLiteral("libavformat.so"))) << lines[3].toStdString();
}
