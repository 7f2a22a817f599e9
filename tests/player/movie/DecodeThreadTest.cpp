// The decode thread: filling the caches, serving requests by decoding on or seeking, the end.
#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "FFMPegDecodeThread.h"
#include "FFMPegMovie.h"
#include "MovieTestSupport.h"
#include "QFSImageFile.h"
#include "Stream.h"
#include "TestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Counts the status reports and checks that each arrives on this (the GUI) thread.
struct TStatusLog {
    std::map<TFFMpegStatus, int> count;
    bool offThread = false;
    void Attach(TFFMpegMovie &m)
    {
        m.StatusCallback = [this](TFFMpegStatus s) {
            ++count[s];
            offThread |= !threads::IsGuiThread();
        };
    }
};

} // namespace

TEST(DecodeThread, FillsThePictureCacheOfEveryFixtureAndRestsAtTheEnd)
{
    struct Case {
        const char *file;
        bool complete; // false: the file ends early, before its stated frame count
    };
    const std::vector<Case> cases = {
        {"gop25.mp4", true}, {"gop250.mp4", true}, {"ntsc.mkv", true},
        {"clip.ts", true},   {"video-only.mp4", true}, {"truncated.mp4", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // The log outlives the movie: closing the movie may still report.
        TStatusLog log;
        TFFMpegMovie m;
        log.Attach(m);
        m.OpenMovie(new TFileStream(MovieFile(QString::fromLatin1(c.file)), TFileMode::fmOpenRead), QString());
        ASSERT_TRUE(WaitFor([&] { return RestingAtEnd(m); }));
        EXPECT_EQ(log.count[ffsReadComplete], 1);
        EXPECT_FALSE(log.offThread);
        const int64_t seeks = m.decodeThread->SeekCount();
        EXPECT_EQ(seeks, 1); // the first request of a new movie: position 0
        EXPECT_EQ(m.notifyDecoderTS.load(), NoTime); // not lowered for a rest at the end
        {
            std::lock_guard lock(m.PictureMutex);
            const TFrameList &pics = *m.PictureDict;
            const int64_t n = pics.Count();
            if (c.complete) {
                EXPECT_EQ(n, m.FrameCount());
            } else {
                EXPECT_GT(n, 10);
                EXPECT_LT(n, m.FrameCount());
            }
            // Every picture is found by its frame number, starting at the movie's origin, and
            // covers the time up to the next one (no holes where durations are rounded down).
            int64_t previous = -1;
            for (int64_t k = 0; k < n; ++k) {
                const AVFrame *f = pics.GetItem(m.FrameTS(k));
                ASSERT_NE(f, nullptr) << "frame " << k;
                EXPECT_GT(f->pts, previous) << "frame " << k;
                EXPECT_EQ(m.FrameAt(f->pts), k);
                if (k + 1 < n) {
                    EXPECT_EQ(pics.GetItem(m.FrameTS(k + 1) - 1), f) << "frame " << k;
                }
                previous = f->pts;
            }
            EXPECT_EQ(pics.Items(0)->pts, 0);
        }
        {
            std::lock_guard lock(m.AudioMutex);
            const TPacketList &audio = *m.AudioDict;
            if (m.audioStream) {
                ASSERT_GT(audio.Count(), 10);
                // The end marker follows the last packet, at the stated end or after it.
                const AVPacket *end = audio.Items(audio.Count() - 1);
                const AVPacket *last = audio.Items(audio.Count() - 2);
                EXPECT_EQ(end->pos, -1);
                EXPECT_GE(end->dts, m.audioEnd);
                EXPECT_LE(last->dts + last->duration, end->dts);
                EXPECT_NE(last->pos, -1);
                // No packet is lost: each starts where the one before ends (give or take the
                // rounding of durations to whole units).
                for (int i = 1; i + 1 < audio.Count(); ++i) {
                    const AVPacket *a = audio.Items(i - 1), *b = audio.Items(i);
                    EXPECT_LE(std::abs(b->dts - (a->dts + a->duration)), 1) << "packet " << i;
                }
                // Sound starts near the origin (a little before it in .mkv and .ts files).
                EXPECT_LE(std::abs(av_rescale_q(audio.Items(0)->dts, m.audioStream->time_base, AVRational{1, 1000})), 30);
            } else {
                EXPECT_EQ(audio.Count(), 0);
            }
        }
        // Woken at the end without a request, with one past the end, or with one for a picture
        // that is cached (a request that crossed its picture: nobody waits any more), the thread
        // reads nothing new, reports nothing and rests again.
        for (int i = 0; i < 4; ++i) {
            if (i == 2) {
                m.notifyVideoTS = m.Duration() + m.ptsVideoFrameStep;
                m.setDecodeSeek(m.notifyVideoTS, NoTime);
            } else if (i == 3) {
                m.notifyVideoTS = NoTime;
                m.setDecodeSeek(m.FrameTS(5), NoTime);
            } else {
                m.DTTrigger.SetEvent();
            }
            ASSERT_TRUE(WaitFor([&] { return !m.DTTrigger.IsSet() && RestingAtEnd(m); }));
        }
        EXPECT_EQ(m.decodeSeekTS.load(), NoTime);
        EXPECT_EQ(m.decodeThread->SeekCount(), seeks);
        EXPECT_EQ(log.count[ffsReadComplete], 1);
        EXPECT_EQ(log.count[ffsSeekError], 0);
        m.CloseMovie();
        EXPECT_EQ(m.PictureDict, nullptr);
        EXPECT_EQ(m.videoCodecContext, nullptr);
    }
}

TEST(DecodeThread, EachPictureComesOnceWhateverTheDecoderThreads)
{
    // A decoder on several threads holds about one packet per thread before giving pictures, and
    // reports a damaged packet only when its picture is due: the end, the damaged tail of a file
    // cut short and a transport stream's last packets must still come out once, with no seek.
    struct Case {
        const char *file;
        int threads;
    };
    const std::vector<Case> cases = {
        {"gop250.mp4", 1}, {"gop250.mp4", 8}, {"truncated.mp4", 1},
        {"truncated.mp4", 8}, {"clip.ts", 1}, {"clip.ts", 8},
    };
    std::map<QString, int64_t> pictures;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " on " + std::to_string(c.threads) + " threads");
        TStatusLog log;
        TFFMpegMovie m;
        log.Attach(m);
        m.videoDecoderThreads = c.threads;
        m.OpenMovie(MovieFile(QString::fromLatin1(c.file)));
        // Playing goes on one thread; the seek decoder has frame threads, the ones that delay
        // pictures, and exists only when more than one thread is wanted.
        EXPECT_EQ(m.videoCodecContext->active_thread_type, 0);
        ASSERT_EQ(m.videoSeekCodecContext != nullptr, c.threads > 1);
        if (m.videoSeekCodecContext) {
            EXPECT_NE(m.videoSeekCodecContext->active_thread_type & FF_THREAD_FRAME, 0);
        }
        ASSERT_TRUE(WaitFor([&] { return RestingAtEnd(m); }));
        EXPECT_EQ(log.count[ffsReadComplete], 1);
        EXPECT_EQ(log.count[ffsSeekError], 0);
        EXPECT_EQ(m.decodeThread->SeekCount(), 1);
        std::lock_guard lock(m.PictureMutex);
        const int64_t n = m.PictureDict->Count();
        for (int64_t k = 0; k < n; ++k)
            ASSERT_EQ(m.FrameAt(m.PictureDict->Items(k)->pts), k);
        // The same pictures on one thread as on several.
        auto [known, first] = pictures.emplace(QString::fromLatin1(c.file), n);
        if (!first) {
            EXPECT_EQ(n, known->second);
        }
    }
    EXPECT_EQ(pictures[QStringLiteral("gop250.mp4")], 11 * 25); // 11 s at 25 fps
}

namespace {

// The pictures FFmpeg itself gives for the way to the picture `frame` (in presentation order)
// and on to the end: decoding from the last key frame shown at or before it, the pictures that
// no other refers to left out until the first packet at or past it. -1 when the file cannot be read.
int64_t PicturesOnTheWayTo(const QString &file, int64_t frame)
{
    AVFormatContext *fc = nullptr;
    const QByteArray name = file.toUtf8();
    if (avformat_open_input(&fc, name.constData(), nullptr, nullptr) < 0)
        return -1;
    avformat_find_stream_info(fc, nullptr);
    const int vi = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    std::vector<AVPacket *> packets;
    AVPacket *pkt = av_packet_alloc();
    while (av_read_frame(fc, pkt) >= 0) {
        if (pkt->stream_index == vi)
            packets.push_back(av_packet_clone(pkt));
        av_packet_unref(pkt);
    }
    std::vector<int64_t> shown;
    for (const AVPacket *p : packets)
        shown.push_back(p->pts);
    std::sort(shown.begin(), shown.end());
    int64_t result = -1;
    if (frame < int64_t(shown.size())) {
        const int64_t target = shown[frame];
        size_t from = 0;
        for (size_t i = 0; i < packets.size(); ++i)
            if ((packets[i]->flags & AV_PKT_FLAG_KEY) && packets[i]->pts <= target)
                from = i;
        AVCodecContext *cc = OneThreadDecoder(fc, vi);
        AVFrame *fr = av_frame_alloc();
        result = 0;
        auto take = [&] {
            while (avcodec_receive_frame(cc, fr) == 0) {
                ++result;
                av_frame_unref(fr);
            }
        };
        bool skipping = true;
        for (size_t i = from; i < packets.size(); ++i) {
            skipping = skipping && packets[i]->pts < target;
            cc->skip_frame = skipping ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            avcodec_send_packet(cc, packets[i]);
            take();
        }
        avcodec_send_packet(cc, nullptr);
        take();
        av_frame_free(&fr);
        avcodec_free_context(&cc);
    }
    for (AVPacket *p : packets)
        av_packet_free(&p);
    av_packet_free(&pkt);
    avformat_close_input(&fc);
    return result;
}

} // namespace

TEST(DecodeThread, OnlyKeyFramesThatStartAfreshAreKnownAsSuch)
{
    // H.264 and HEVC units come length-prefixed after a configuration record (avcC / hvcC,
    // first byte 1) or after start codes. Damaged lengths read nothing past the packet.
    const std::vector<uint8_t> avcC = {1, 0x64, 0, 0x1f, 0xff, 0xe0, 0};   // 4-byte lengths
    const std::vector<uint8_t> avcC2 = {1, 0x64, 0, 0x1f, 0xfd, 0xe0, 0};  // 2-byte lengths
    std::vector<uint8_t> hvcC(23, 0);
    hvcC[0] = 1;
    hvcC[21] = 3; // 4-byte lengths
    std::vector<uint8_t> hvcC0 = hvcC;
    hvcC0[0] = 0;
    hvcC0[1] = 1; // general profile space 0, tier 0, profile Main
    std::vector<uint8_t> trail294 = {0, 0, 1, 0x26, 1 << 1, 1};
    trail294.resize(4 + 294, 0xaf);
    struct Case {
        const char *what;
        AVCodecID codec;
        std::vector<uint8_t> extradata;
        std::vector<uint8_t> data;
        bool key;
        bool afresh;
    };
    const std::vector<Case> cases = {
        {"H.264 SEI then IDR", AV_CODEC_ID_H264, avcC, {0, 0, 0, 2, 0x06, 0x05, 0, 0, 0, 2, 0x65, 0x88}, true, true},
        {"H.264 IDR, 2-byte lengths", AV_CODEC_ID_H264, avcC2, {0, 2, 0x65, 0x88}, true, true},
        {"H.264 recovery-point I", AV_CODEC_ID_H264, avcC, {0, 0, 0, 2, 0x61, 0x88}, true, false},
        {"H.264 IDR not flagged key", AV_CODEC_ID_H264, avcC, {0, 0, 0, 2, 0x65, 0x88}, false, false},
        {"H.264 length past the end", AV_CODEC_ID_H264, avcC, {0, 0, 0, 9, 0x65, 0x88}, true, false},
        {"H.264 start codes", AV_CODEC_ID_H264, {}, {0, 0, 0, 1, 0x09, 0xf0, 0, 0, 1, 0x65, 0x88}, true, true},
        {"H.264 start codes, no IDR", AV_CODEC_ID_H264, {}, {0, 0, 0, 1, 0x09, 0xf0, 0, 0, 1, 0x41}, true, false},
        {"H.264 start code at the very end", AV_CODEC_ID_H264, {}, {0x88, 0, 0, 1}, true, false},
        {"HEVC IDR_W_RADL", AV_CODEC_ID_HEVC, hvcC, {0, 0, 0, 3, 19 << 1, 1, 0xaf}, true, true},
        {"HEVC IDR_N_LP, start codes", AV_CODEC_ID_HEVC, {}, {0, 0, 1, 20 << 1, 1, 0xaf}, true, true},
        {"HEVC CRA", AV_CODEC_ID_HEVC, hvcC, {0, 0, 0, 3, 21 << 1, 1, 0xaf}, true, false},
        // A record of version 0: a 294-byte trailing picture, whose length must not read as a
        // start code followed by an IDR unit (0x26 >> 1 = 19).
        {"HEVC hvcC version 0", AV_CODEC_ID_HEVC, hvcC0, trail294, true, false},
        {"HEVC hvcC version 0, IDR", AV_CODEC_ID_HEVC, hvcC0, {0, 0, 0, 3, 19 << 1, 1, 0xaf}, true, true},
        {"MJPEG (intra only)", AV_CODEC_ID_MJPEG, {}, {0xff, 0xd8}, true, true},
        {"MPEG-4 Visual key frame", AV_CODEC_ID_MPEG4, {}, {0, 0, 1, 0xb6}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AVCodecParameters *par = avcodec_parameters_alloc();
        par->codec_id = c.codec;
        if (!c.extradata.empty()) {
            par->extradata = static_cast<uint8_t *>(av_mallocz(c.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            std::copy(c.extradata.begin(), c.extradata.end(), par->extradata);
            par->extradata_size = int(c.extradata.size());
        }
        // Exactly the packet's bytes, so that a read past them is caught.
        std::vector<uint8_t> bytes = c.data;
        AVPacket *p = av_packet_alloc();
        p->data = bytes.data();
        p->size = int(bytes.size());
        p->flags = c.key ? AV_PKT_FLAG_KEY : 0;
        EXPECT_EQ(TFFMpegDecodeThread::StartsAfresh(par, p), c.afresh);
        av_packet_free(&p);
        avcodec_parameters_free(&par);
    }
}

TEST(DecodeThread, TheSeekDecoderTakesNearerPicturesTheLargerThePicture)
{
    // Whether a picture so many frame steps past its key frame is reached on the frame threads.
    // Once started they pass one thread at 720p and 1080p for the last picture of a 25-frame
    // interval, not for the first dozen; small pictures are fast on one thread, large ones never are.
    struct Case {
        int width, height;
        int64_t steps;
        bool seekDecoder;
    };
    const Case cases[] = {
        {320, 240, 100, false},  {854, 480, 24, false}, {854, 480, 99, true}, {1280, 720, 12, false}, {1280, 720, 24, true},
        {1920, 1080, 12, false}, {1920, 1080, 24, true}, {3840, 2160, 13, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " + std::to_string(c.steps));
        EXPECT_EQ(c.steps > TFFMpegDecodeThread::SeekDecoderSteps(c.width, c.height), c.seekDecoder);
    }
}

TEST(DecodeThread, ACodecWithoutThreadsGetsNoSeekDecoderAndPlaysOnOne)
{
    // H.263 decodes on one thread whatever it is asked: a second decoder would cost its memory for
    // nothing. The movie decodes every picture on the first.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("h263.3gp"));
    ASSERT_EQ(testsupport::runProgram(QStringLiteral("ffmpeg"),
                                      {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc2=size=176x144:rate=25:duration=2", "-c:v", "h263", "-g", "250", path}),
              0);
    TFFMpegMovie m;
    m.videoDecoderThreads = 4;
    m.OpenMovie(path);
    ASSERT_NE(m.videoCodecContext, nullptr);
    EXPECT_EQ(m.videoSeekCodecContext, nullptr);
    ASSERT_TRUE(WaitFor([&] { return RestingAtEnd(m); }));
    EXPECT_FALSE(m.decodeThread->OnSeekDecoder());
    std::lock_guard lock(m.PictureMutex);
    EXPECT_EQ(m.PictureDict->Count(), 50);
}

TEST(DecodeThread, PicturesAreTheSameWhicheverDecoderMadeThem)
{
    // After a seek far into a key-frame interval the decoder on several threads makes the
    // pictures; at the next key frame that starts afresh (an IDR picture) it is drained and the
    // decoder on one thread goes on. Every picture must be exactly the one a single thread makes
    // from the start, none lost or doubled, across several key frames. Open GOPs have key frames
    // whose neighbours refer across them: no hand-over there.
    QTemporaryDir dir;
    // 3 s at 25 fps with B-frames and a key frame every 25 frames.
    auto make = [&](const QString &name, const QStringList &codec) {
        const QString path = dir.filePath(name);
        const QStringList args = QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                             "-i", "testsrc2=size=160x120:rate=25:duration=3", "-pix_fmt", "yuv420p"} +
                                 codec + QStringList{path};
        EXPECT_EQ(testsupport::runProgram(QStringLiteral("ffmpeg"), args), 0) << name.toStdString();
        return path;
    };
    const QString openGop = make(QStringLiteral("opengop.mp4"),
                                 {"-c:v", "libx264", "-preset", "veryfast", "-threads", "1", "-g", "25", "-keyint_min",
                                  "25", "-sc_threshold", "0", "-x264-params", "open-gop=1"});
    auto x265 = [](const char *openGop) {
        return QStringList{"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                           QStringLiteral("log-level=error:frame-threads=1:pools=none:keyint=25:min-keyint=25:"
                                          "scenecut=0:open-gop=") +
                               QLatin1String(openGop)};
    };
    const QString hevc = make(QStringLiteral("hevc.mp4"), x265("0"));
    const QString hevcOpenGop = make(QStringLiteral("hevc-opengop.mp4"), x265("1"));
    struct Case {
        QString file;
        int threads;
        int64_t frame;      // sought after the whole movie was decoded once
        bool seekDecoder;   // the seek decoder makes the first pictures
        int64_t handOvers;  // hand-overs from the seek on
        bool indexed = true; // one seek lands on the key frame (a transport stream's search by
                             // decode time lands after it and seeks again, farther back)
    };
    const std::vector<Case> cases = {
        {MovieFile("gop25.mp4"), 4, 20, true, 1},   // 20 frames past key frame 0; back at 25
        {MovieFile("gop25.mp4"), 4, 28, false, 0},  // 3 frames past key frame 25: one thread
        {MovieFile("gop250.mp4"), 4, 200, true, 1}, // back at 250
        {MovieFile("gop250.mp4"), 1, 200, false, 0},
        {MovieFile("clip.ts"), 4, 20, true, 1, false}, // start codes instead of lengths
        {openGop, 4, 20, true, 0},                  // key frames 25 and 50 start no IDR
        {hevc, 4, 20, true, 1},                     // HEVC: IDR at 25
        {hevcOpenGop, 4, 20, true, 0},              // HEVC: CRA pictures at 25 and 50
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString() + " on " + std::to_string(c.threads) + " threads from frame " +
                     std::to_string(c.frame));
        const std::vector<uint64_t> reference = ReferencePictures(c.file);
        TStatusLog log;
        TFFMpegMovie m;
        log.Attach(m);
        m.videoDecoderThreads = c.threads;
        m.seekDecoderFrom = 8; // the hand-over itself: these small pictures would seek on one thread
        m.OpenMovie(c.file);
        ASSERT_EQ(int64_t(reference.size()), m.FrameCount());
        TFFMpegDecodeThread &t = *m.decodeThread;
        // From the start every picture comes from the decoder on one thread.
        ASSERT_TRUE(WaitFor([&] { return RestingAtEnd(m); }));
        EXPECT_EQ(t.HandOverCount(), 0);
        EXPECT_FALSE(t.OnSeekDecoder());
        {
            std::lock_guard lock(m.PictureMutex);
            m.PictureDict->Clear();
        }
        const int64_t seeks = t.SeekCount();
        const int64_t decodedBefore = t.PicturesDecoded();
        ASSERT_TRUE(AskForPicture(m, m.FrameTS(c.frame)));
        if (c.indexed) {
            EXPECT_EQ(t.SeekCount(), seeks + 1);
        }
        if (c.handOvers == 0) {
            EXPECT_EQ(t.OnSeekDecoder(), c.seekDecoder);
        }
        ASSERT_TRUE(WaitFor([&] { return RestingAtEnd(m); }));
        if (c.indexed) {
            EXPECT_EQ(t.SeekCount(), seeks + 1);
            EXPECT_EQ(t.HandOverCount(), c.handOvers);
        } else {
            // Each seek that went too far handed over once more at the next key frame.
            EXPECT_GE(t.HandOverCount(), c.handOvers);
        }
        EXPECT_EQ(t.OnSeekDecoder(), c.seekDecoder && c.handOvers == 0);
        EXPECT_EQ(log.count[ffsSeekError], 0);
        // Far past its key frame, either decoder left out the pictures nothing refers to on the
        // way (these clips have such B-pictures): fewer came out than lie from there to the end.
        const int64_t key = c.frame - c.frame % (c.file.endsWith(QLatin1String("gop250.mp4")) ? 250 : 25);
        if (c.indexed && c.frame - key > TFFMpegDecodeThread::SkipUntil) {
            EXPECT_LT(t.PicturesDecoded() - decodedBefore, m.FrameCount() - key);
        }
        std::lock_guard lock(m.PictureMutex);
        const TFrameList &pics = *m.PictureDict;
        ASSERT_GT(pics.Count(), 0);
        std::vector<int64_t> frames;
        for (int i = 0; i < pics.Count(); ++i) {
            const int64_t k = m.FrameAt(pics.Items(i)->pts);
            ASSERT_LT(k, int64_t(reference.size()));
            EXPECT_EQ(PictureDigest(pics.Items(i)), reference[k]) << "frame " << k;
            frames.push_back(k);
        }
        // Every picture from the key frame, or from SkipUntil steps before the one asked for
        // when that is later, to the end is there, once; none before.
        const int64_t first = frames.front();
        EXPECT_LE(first, c.frame);
        EXPECT_GE(first, c.frame - TFFMpegDecodeThread::SkipUntil);
        EXPECT_EQ(int64_t(frames.size()), m.FrameCount() - first);
        EXPECT_EQ(frames.back(), m.FrameCount() - 1);
    }
}

// A jump far past a key frame decodes what FFmpeg needs to show the picture and no more: every
// picture nothing refers to is left out up to it, on either decoder, and none before it is kept.
// A step back from there (the picture after the one wanted is cached) keeps the nearer pictures
// before it, so that the steps back after it are cached.
TEST(DecodeThread, AJumpDecodesNoPictureItDoesNotShowAStepBackKeepsTheNearerOnes)
{
    struct Case {
        const char *file;
        int threads;
        int64_t frame;
    };
    const std::vector<Case> cases = {
        {"gop25.mp4", 1, 20}, {"gop25.mp4", 4, 20}, {"gop250.mp4", 1, 200}, {"gop250.mp4", 4, 200}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " on " + std::to_string(c.threads) + " threads to frame " +
                     std::to_string(c.frame));
        const QString file = MovieFile(QString::fromLatin1(c.file));
        const int64_t expected = PicturesOnTheWayTo(file, c.frame);
        ASSERT_GT(expected, 0);
        TFFMpegMovie m;
        m.videoDecoderThreads = c.threads;
        m.seekDecoderFrom = 8; // these small pictures would seek on one thread
        m.OpenMovie(file);
        TFFMpegDecodeThread &t = *m.decodeThread;
        ASSERT_TRUE(WaitFor([&] { return RestingAtEnd(m); }));
        {
            std::lock_guard lock(m.PictureMutex);
            m.PictureDict->Clear();
        }
        const int64_t seeks = t.SeekCount();
        const int64_t decoded = t.PicturesDecoded();
        ASSERT_TRUE(AskForPicture(m, m.FrameTS(c.frame)));
        ASSERT_TRUE(WaitFor([&] { return RestingAtEnd(m); }));
        EXPECT_EQ(t.SeekCount(), seeks + 1);
        EXPECT_EQ(t.PicturesDecoded() - decoded, expected);
        {
            std::lock_guard lock(m.PictureMutex);
            ASSERT_GT(m.PictureDict->Count(), 0);
            EXPECT_EQ(m.FrameAt(m.PictureDict->Items(0)->pts), c.frame);
        }
        ASSERT_TRUE(AskForPicture(m, m.FrameTS(c.frame - 1)));
        ASSERT_TRUE(WaitFor([&] { return t.Resting(); }));
        std::lock_guard lock(m.PictureMutex);
        for (int64_t k = c.frame - 1 - TFFMpegDecodeThread::SkipUntil; k < c.frame; ++k) {
            const AVFrame *f = m.PictureDict->GetItem(m.FrameTS(k));
            EXPECT_TRUE(f && m.FrameAt(f->pts) == k) << "frame " << k << " is not cached";
        }
    }
}

TEST(DecodeThread, PlayingThroughASmallCacheShowsEveryPictureAfterOneSeek)
{
    // Room for 40 pictures of 160x120 (28,800 bytes each): 60 % of 1,875 kB. The decoder rests
    // and is woken as presentation moves on; pruning while playing never takes the pictures it
    // has decoded ahead of the presentation, so none is missing and none needs a second seek.
    QTemporaryDir dir;
    const std::vector<uint64_t> reference = ReferencePictures(MovieFile("gop250.mp4"));
    TFFMpegMovie m;
    ASSERT_TRUE(LimitCacheMemory(m, dir, 1875)); // 40 pictures
    m.videoDecoderThreads = 4;
    m.seekDecoderFrom = 8; // the hand-over itself: these small pictures would seek on one thread
    m.OpenMovie(MovieFile("gop250.mp4"));
    ASSERT_EQ(int64_t(reference.size()), m.FrameCount());
    TFFMpegDecodeThread &t = *m.decodeThread;
    ASSERT_TRUE(WaitFor([&] { return t.Resting(); }));
    const int64_t seeks = t.SeekCount();
    m.isPlaying = true;
    int64_t most = 0;
    for (int64_t k = 100; k < m.FrameCount(); ++k) {
        SCOPED_TRACE(k);
        const int64_t ts = m.FrameTS(k);
        m.currentTS = ts;
        bool cached;
        {
            std::lock_guard lock(m.PictureMutex);
            cached = m.PictureDict->ContainsKey(ts);
        }
        if (!cached && k > 100) {
            // Woken as presentation moves on, the decoder brings the next pictures by itself; on
            // a busy machine it may lag behind this loop, which does not wait for due times.
            cached = WaitFor(
                [&] {
                    m.DTTrigger.SetEvent();
                    std::lock_guard lock(m.PictureMutex);
                    return m.PictureDict->ContainsKey(ts);
                },
                5);
        }
        if (!cached) {
            ASSERT_TRUE(AskForPicture(m, ts, 60000)); // asked once: a repeated request could seek again
        }
        {
            std::lock_guard lock(m.PictureMutex);
            const AVFrame *f = m.PictureDict->GetItem(ts);
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(f->pts, ts);
            EXPECT_EQ(PictureDigest(f), reference[k]);
            most = std::max(most, m.PictureDict->size);
        }
        // As the video thread does after presenting.
        m.lastPresentedPTS = ts;
        if (ts > m.notifyDecoderTS.load())
            m.DTTrigger.SetEvent();
    }
    m.isPlaying = false;
    EXPECT_EQ(t.SeekCount(), seeks + 1); // to frame 100, 100 frames past its key frame
    EXPECT_EQ(t.HandOverCount(), 1);     // back to one thread at frame 250
    // The limit holds, give or take the pictures the decoders still held when it was reached.
    EXPECT_LE(most, 40 * 28800 + 8 * 28800);
}

TEST(DecodeThread, SoundOnlyMovieFillsTheAudioCacheInItsOwnTimeBase)
{
    // The log outlives the movie: closing the movie may still report.
    TStatusLog log;
    TFFMpegMovie m;
    log.Attach(m);
    m.OpenMovie(new TMemoryStream(testsupport::readFile(MovieFile("audio-only.m4a"))), QString());
    ASSERT_TRUE(WaitFor([&] { return RestingAtEnd(m); }));
    EXPECT_EQ(log.count[ffsReadComplete], 1);
    {
        std::lock_guard lock(m.AudioMutex);
        // 2 s of 1024-sample packets at 44.1 kHz, then the end marker at 88200.
        ASSERT_GE(m.AudioDict->Count(), 87);
        EXPECT_EQ(m.AudioDict->Items(0)->dts, -1024); // the encoder's priming packet
        AVPacket *p = nullptr;
        ASSERT_TRUE(m.AudioDict->TryGetValue(44100, p));
        EXPECT_EQ(p->dts % 1024, 0);
        const AVPacket *end = m.AudioDict->Items(m.AudioDict->Count() - 1);
        EXPECT_EQ(end->pos, -1);
        EXPECT_GE(end->dts, 88200);
        EXPECT_LT(end->dts, 88200 + 1024);
    }
    // Requests stay in audio units: there is no video time base to convert into.
    m.notifyAudioTS = 44100;
    EXPECT_EQ(m.setDecodeSeek(NoTime, 44100), 44100);
    m.notifyAudioTS = NoTime;
    EXPECT_TRUE(WaitFor([&] { return m.decodeSeekTS.load() == NoTime && RestingAtEnd(m); }));
}

TEST(DecodeThread, DecodesOnShortlyAheadAndSeeksFartherOrBack)
{
    // Room for 40 pictures of 160x120 (28,800 bytes each): 60 % of 1,875 kB.
    QTemporaryDir dir;
    // The log outlives the movie: closing the movie may still report.
    TStatusLog log;
    TFFMpegMovie m;
    log.Attach(m);
    ASSERT_TRUE(LimitCacheMemory(m, dir, 1875)); // 40 pictures
    m.OpenMovie(MovieFile("gop250.mp4")); // one key frame in 250 frames
    ASSERT_EQ(m.PictureCacheLimit(), 40 * 28800);
    TFFMpegDecodeThread &t = *m.decodeThread;
    const int64_t step = m.ptsVideoFrameStep;

    // The cache fills and the thread rests before the end.
    ASSERT_TRUE(WaitFor([&] { return t.Resting(); }));
    EXPECT_FALSE(m.atEOF.load());
    EXPECT_EQ(t.SeekCount(), 1);
    // Woken again once presentation comes within 30 steps of the last picture.
    EXPECT_EQ(m.notifyDecoderTS.load(), t.LastVideoTS() - 30 * step);
    int64_t flushesSeen = m.audioFlushRequests.load();

    // 10 steps past the last picture: decoded on, no seek.
    int64_t target = t.LastVideoTS() + 10 * step;
    ASSERT_TRUE(AskForPicture(m, target));
    EXPECT_EQ(t.SeekCount(), 1);
    EXPECT_FALSE(m.TakeAudioFlush(flushesSeen));

    // 17 steps past, in the same key-frame interval: a seek would decode from frame 0, so it is
    // decoded on too.
    ASSERT_TRUE(WaitFor([&] { return t.Resting(); }));
    target = t.LastVideoTS() + 17 * step;
    ASSERT_TRUE(AskForPicture(m, target));
    EXPECT_EQ(t.SeekCount(), 1);

    // Back to a picture no longer cached: a seek.
    ASSERT_TRUE(WaitFor([&] { return t.Resting(); }));
    target = m.FrameTS(5);
    {
        std::lock_guard lock(m.PictureMutex);
        ASSERT_FALSE(m.PictureDict->ContainsKey(target));
    }
    ASSERT_TRUE(AskForPicture(m, target));
    EXPECT_EQ(t.SeekCount(), 2);
    EXPECT_EQ(t.LastSeekTarget(), target);
    // The seek flushed the decoders: the audio decoder through its owner's counter.
    EXPECT_TRUE(m.TakeAudioFlush(flushesSeen));
    EXPECT_FALSE(m.TakeAudioFlush(flushesSeen));

    // 235 frames away from its key frame, asked again every millisecond while the decoder works
    // its way there: a seek (the seek decoder's threads get there sooner than decoding on), one,
    // not one per request.
    ASSERT_TRUE(WaitFor([&] { return t.Resting(); }));
    target = m.FrameTS(240);
    ASSERT_TRUE(AskForPicture(m, target, 1));
    EXPECT_EQ(t.SeekCount(), 3);
    {
        std::lock_guard lock(m.PictureMutex);
        EXPECT_EQ(m.PictureDict->GetItem(target)->pts, target);
        EXPECT_LE(m.PictureDict->size, m.PictureDict->maxSize + 3 * 28800);
    }
    EXPECT_EQ(log.count[ffsSeekError], 0);
}

TEST(DecodeThread, APictureAheadIsReachedFromTheLastPictureOrItsKeyFrameWhicheverIsNearer)
{
    // Key frames at 0, 25 and 50; the decoder rests with some 21 pictures cached. A picture
    // ahead in the same interval is decoded on; one at or past the next key frame is sought, and
    // the pictures between the rest and that key frame are never decoded.
    struct Case {
        int frame;
        bool seek;
    } const cases[] = {{24, false}, {25, true}, {30, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frame);
        QTemporaryDir dir;
        TFFMpegMovie m;
        ASSERT_TRUE(LimitCacheMemory(m, dir, 938)); // 20 pictures
        m.OpenMovie(MovieFile("gop25.mp4"));
        TFFMpegDecodeThread &t = *m.decodeThread;
        ASSERT_TRUE(WaitFor([&] { return t.Resting(); }));
        const int64_t rested = m.FrameAt(t.LastVideoTS());
        ASSERT_LT(rested, 23);
        const int64_t seeks = t.SeekCount();
        ASSERT_TRUE(AskForPicture(m, m.FrameTS(c.frame)));
        EXPECT_EQ(t.SeekCount() - seeks, c.seek ? 1 : 0);
        std::lock_guard lock(m.PictureMutex);
        EXPECT_EQ(m.PictureDict->ContainsKey(m.FrameTS(rested + 2)), !c.seek);
    }
}

TEST(DecodeThread, MissedPicturesAreSoughtAgainFartherBackEachTime)
{
    // A transport stream has no index: its seeks search by decode time and land after the key
    // frame, so the wanted picture never comes out of the decoder (it waits for the next key frame,
    // or for none in the last interval). Each miss seeks earlier: 1, 2, 4 ... steps.
    QTemporaryDir dir;
    // The log outlives the movie: closing the movie may still report.
    TStatusLog log;
    TFFMpegMovie m;
    log.Attach(m);
    ASSERT_TRUE(LimitCacheMemory(m, dir, 1875)); // 40 pictures
    m.OpenMovie(MovieFile("clip.ts"));
    TFFMpegDecodeThread &t = *m.decodeThread;
    const int64_t step = m.ptsVideoFrameStep;
    for (int64_t frame : {60, 5}) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(WaitFor([&] { return t.Resting(); }));
        const int64_t target = m.FrameTS(frame);
        {
            std::lock_guard lock(m.PictureMutex);
            ASSERT_FALSE(m.PictureDict->ContainsKey(target));
        }
        const int64_t seeks = t.SeekCount();
        // Asked once: a request repeated while the thread is at the end of the file replaces the
        // miss's own, and the seeks back start over.
        ASSERT_TRUE(AskForPicture(m, target, 600000));
        {
            std::lock_guard lock(m.PictureMutex);
            EXPECT_EQ(m.PictureDict->GetItem(target)->pts, target);
        }
        const int64_t back = (target - t.LastSeekTarget()) / step;
        EXPECT_GE(t.SeekCount() - seeks, 2);
        EXPECT_EQ(target - t.LastSeekTarget(), back * step);
        EXPECT_EQ(back & (back + 1), 0) << back << " is not 2^n - 1"; // 1, 3, 7, 15 ...
        EXPECT_GE(back, 1);
    }
    EXPECT_EQ(log.count[ffsSeekError], 0);
}

TEST(DecodeThread, ACacheFullWhileSoundIsWaitedForStaysWithinItsLimitWhilePlaying)
{
    // While playing, pruning keeps the pictures ahead of the one shown. When the sound waited for
    // lies farther on in the file (a gap in the sound, say), the thread has to read on through a
    // full cache: the pictures ahead must then go too, or the cache grows without bound.
    QTemporaryDir dir;
    TStatusLog log;
    TFFMpegMovie m;
    log.Attach(m);
    ASSERT_TRUE(LimitCacheMemory(m, dir, 1875)); // 40 pictures
    m.OpenMovie(MovieFile("gop250.mp4"));
    TFFMpegDecodeThread &t = *m.decodeThread;
    ASSERT_TRUE(WaitFor([&] { return t.Resting(); }));
    m.isPlaying = true;
    m.currentTS = 0;
    // Sound 8 s on: 200 pictures to read past first.
    const int64_t sound = av_rescale_q(8, AVRational{1, 1}, m.audioStream->time_base);
    m.notifyAudioTS = sound;
    m.DTTrigger.SetEvent();
    int64_t most = 0;
    const bool reached = WaitFor([&] {
        std::lock_guard lock(m.PictureMutex);
        most = std::max(most, m.PictureDict->size);
        return t.LastVideoTS() >= m.FrameTS(200);
    });
    m.notifyAudioTS = NoTime;
    m.isPlaying = false;
    ASSERT_TRUE(reached);
    std::lock_guard lock(m.PictureMutex);
    EXPECT_LE(most, m.PictureDict->maxSize + 3 * 28800);
}

TEST(DecodeThread, AMissSeeksBackEvenToACachedPosition)
{
    // Frames 0 to 51 cached (room for 51 pictures), then frame 70 of the last interval asked for
    // (too far to decode on): the seeks back reach frame 39, which is cached, and must still go
    // there rather than to frame 70 again (a seek that misses once more).
    QTemporaryDir dir;
    TStatusLog log;
    TFFMpegMovie m;
    log.Attach(m);
    ASSERT_TRUE(LimitCacheMemory(m, dir, 2400));
    m.OpenMovie(MovieFile("clip.ts"));
    TFFMpegDecodeThread &t = *m.decodeThread;
    ASSERT_TRUE(WaitFor([&] { return t.Resting(); }));
    const int64_t target = m.FrameTS(70);
    {
        std::lock_guard lock(m.PictureMutex);
        ASSERT_TRUE(m.PictureDict->ContainsKey(m.FrameTS(39)));
        ASSERT_FALSE(m.PictureDict->ContainsKey(target));
    }
    const int64_t seeks = t.SeekCount();
    // Asked once: a repeated request would replace the miss's own at the end of the file.
    ASSERT_TRUE(AskForPicture(m, target, 600000));
    // 70, 69, 67, 63, 55, 39.
    EXPECT_EQ(t.LastSeekTarget(), m.FrameTS(39));
    EXPECT_EQ(t.SeekCount() - seeks, 6);
    EXPECT_EQ(log.count[ffsSeekError], 0);
}

namespace {

// A stream over a file whose seeks start failing once broken is set (a medium gone away).
class TBreakingStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        if (broken.load() && !(offset == 0 && origin == TSeekOrigin::soCurrent))
            throw EStreamError(QStringLiteral("seek failed"));
        return TMemoryStream::Seek(offset, origin);
    }
    std::atomic<bool> broken{false};
};

} // namespace

TEST(DecodeThread, SeekErrorIsReportedWithTheRequestLockFree)
{
    TFFMpegMovie m;
    auto *stream = new TBreakingStream(testsupport::readFile(MovieFile("clip.ts")));
    int errors = 0;
    int lockWasFree = 0;
    m.StatusCallback = [&](TFFMpegStatus s) {
        if (s != ffsSeekError)
            return;
        ++errors;
        // The handler may place a new request: that needs the lock the seek decision holds.
        if (m.DecodeSeekMutex.try_lock()) {
            ++lockWasFree;
            m.DecodeSeekMutex.unlock();
        }
    };
    m.OpenMovie(stream, QStringLiteral("ts"));
    ASSERT_TRUE(WaitFor([&] { return RestingAtEnd(m); }));
    stream->broken = true;
    {
        // A picture no longer cached: a cached one needs no seek.
        std::lock_guard lock(m.PictureMutex);
        m.PictureDict->Clear();
    }
    m.setDecodeSeek(m.FrameTS(10), NoTime);
    ASSERT_TRUE(WaitFor([&] { return errors > 0 && RestingAtEnd(m); }));
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(lockWasFree, 1);
    EXPECT_EQ(m.status.load(), ffsReadComplete); // reading went on from where it stood
}

namespace {

// A stream whose reads fail once broken is set.
class TFailingReads : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    int64_t Read(void *buffer, int64_t count) override
    {
        if (broken.load())
            throw EReadError(QStringLiteral("read failed"));
        return TMemoryStream::Read(buffer, count);
    }
    std::atomic<bool> broken{false};
};

} // namespace

TEST(DecodeThread, AStreamThatStopsReadingEndsTheMovieThere)
{
    // The log outlives the movie: closing the movie may still report.
    TStatusLog log;
    TFFMpegMovie m;
    log.Attach(m);
    auto *stream = new TFailingReads(testsupport::readFile(MovieFile("gop250.mp4")));
    m.OpenMovie(stream, QStringLiteral("x"));
    stream->broken = true;
    // The thread rests as at the end of a file cut short, instead of reading again for ever.
    ASSERT_TRUE(WaitFor([&] { return RestingAtEnd(m); }));
    EXPECT_EQ(log.count[ffsReadComplete], 1);
    {
        std::lock_guard lock(m.PictureMutex);
        EXPECT_LT(m.PictureDict->Count(), m.FrameCount());
    }
    m.DTTrigger.SetEvent();
    ASSERT_TRUE(WaitFor([&] { return !m.DTTrigger.IsSet() && RestingAtEnd(m); }));
    EXPECT_EQ(log.count[ffsReadComplete], 1);
}

TEST(DecodeThread, PlaysMoviesStoredInAContainer)
{
    // A container entry is a window onto the container's bytes: the movie reads and seeks it
    // like any other stream.
    TMemoryStream container;
    TQuilFileSystem qfs(QStringLiteral("movies"), &container, false, 1);
    for (const char *name : {"gop25.mp4", "ntsc.mkv"}) {
        auto s = qfs.openStream(QStringLiteral("Movies\\") + QLatin1String(name), oaCreateAlways);
        s->WriteBuffer(testsupport::readFile(MovieFile(QLatin1String(name))).constData(),
                       QFileInfo(MovieFile(QLatin1String(name))).size());
    }
    for (const char *name : {"movies\\GOP25.mp4", "Movies\\ntsc.mkv"}) {
        SCOPED_TRACE(name);
        TFFMpegMovie m;
        m.OpenMovie(qfs.openStream(QLatin1String(name), oaCreateNever).release(), QLatin1String(name));
        ASSERT_TRUE(WaitFor([&] { return RestingAtEnd(m); }));
        std::lock_guard lock(m.PictureMutex);
        ASSERT_EQ(m.PictureDict->Count(), m.FrameCount());
        for (int64_t k = 0; k < m.FrameCount(); ++k)
            ASSERT_NE(m.PictureDict->GetItem(m.FrameTS(k)), nullptr) << "frame " << k;
    }
}

TEST(DecodeThread, WhilePlayingARequestPastAKeyFrameAlreadyReadIsDecodedOn)
{
    // Playing behind the clock, the video thread asks for positions ahead of the decoder. A seek
    // would start again from the key frame before them, which the decoder has passed, and fall
    // farther behind with each request: the decoder reads on instead (paused, 17 steps ahead is a
    // seek: DecodesOnShortlyAheadAndSeeksFartherOrBack). Backwards it still seeks, and so it does
    // forwards where a seek is less work (PlayingThroughASmallCacheShowsEveryPictureAfterOneSeek).
    QTemporaryDir dir;
    TFFMpegMovie m;
    ASSERT_TRUE(LimitCacheMemory(m, dir, 1875)); // 40 pictures
    m.OpenMovie(MovieFile("gop250.mp4"));        // key frames at 0 and 250
    TFFMpegDecodeThread &t = *m.decodeThread;
    const int64_t step = m.ptsVideoFrameStep;
    ASSERT_TRUE(WaitFor([&] { return t.Resting(); }));
    ASSERT_EQ(t.SeekCount(), 1);
    m.isPlaying = true;
    m.lastPresentedPTS = m.FrameTS(0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(WaitFor([&] { return t.Resting(); }));
        const int64_t target = t.LastVideoTS() + 17 * step;
        ASSERT_TRUE(AskForPicture(m, target));
        EXPECT_EQ(t.SeekCount(), 1);
        // The pictures passed on the way, newer than the one shown, stay for the video thread
        // to show late (15 steps before the wanted one: farther than a seek keeps them).
        std::lock_guard lock(m.PictureMutex);
        EXPECT_TRUE(m.PictureDict->ContainsKey(target - 15 * step));
    }
    ASSERT_TRUE(AskForPicture(m, m.FrameTS(5)));
    EXPECT_EQ(t.SeekCount(), 2);
    m.isPlaying = false;
}

TEST(DecodeThread, AMovieOfHighPixelRatePlaysThroughAWindowOfPooledPictures)
{
    // 640x360 at 10,000 fps: past what one thread decodes in real time. Paused, the cache fills
    // its share (60 % of 100,000 kB: 177 pictures of 345,600 bytes); playing, it holds a window
    // of pictures around the one shown, and the pictures are the decoders' own (no copies), so
    // the memory of those passed is used again: no new buffer once playing has begun.
    QTemporaryDir dir;
    TFFMpegMovie m;
    ASSERT_TRUE(LimitCacheMemory(m, dir, 100000));
    m.OpenMovie(MovieFile("many-pictures.mp4"));
    TFFMpegDecodeThread &t = *m.decodeThread;
    ASSERT_TRUE(t.OneThreadTooSlow());
    ASSERT_TRUE(WaitFor([&] { return t.Resting(); }));
    const int pictureBytes = 640 * 360 * 3 / 2;
    {
        std::lock_guard lock(m.PictureMutex);
        ASSERT_GT(m.PictureDict->Count(), 150);
        for (int i = 0; i < m.PictureDict->Count(); ++i)
            ASSERT_TRUE(TPicturePool::Owns(m.PictureDict->Items(i))) << i;
    }
    m.isPlaying = true;
    int64_t madeAtStart = -1;
    int most = 0;
    const int64_t frames = m.FrameCount();
    ASSERT_GT(frames, 2000);
    for (int64_t k = 0; k < frames; ++k) {
        SCOPED_TRACE(k);
        const int64_t ts = m.FrameTS(k);
        m.currentTS = ts;
        bool cached = WaitFor(
            [&] {
                m.DTTrigger.SetEvent();
                std::lock_guard lock(m.PictureMutex);
                return m.PictureDict->ContainsKey(ts);
            },
            5);
        if (!cached) {
            ASSERT_TRUE(AskForPicture(m, ts, 60000));
        }
        {
            std::lock_guard lock(m.PictureMutex);
            ASSERT_TRUE(TPicturePool::Owns(m.PictureDict->GetItem(ts)));
            // Past the pictures cached while paused, the window holds.
            if (k > 400) {
                most = std::max(most, m.PictureDict->Count());
                EXPECT_EQ(m.PictureDict->playingLimit, int64_t(TFFMpegDecodeThread::PlayingWindowPictures) * pictureBytes);
            }
        }
        m.lastPresentedPTS = ts;
        if (k == 400)
            madeAtStart = m.picturePool->BuffersMade();
    }
    m.isPlaying = false;
    EXPECT_GT(most, 0);
    // Give or take the pictures the frame threads hand out together once it is full.
    EXPECT_LE(most, TFFMpegDecodeThread::PlayingWindowPictures + m.SeekDecoderThreads() + 2);
    EXPECT_EQ(m.picturePool->BuffersMade(), madeAtStart);
    EXPECT_EQ(t.SeekCount(), 1);
}
