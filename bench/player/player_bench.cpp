// Measures the movie and its decode thread on one clip and prints one JSON object per line.
//
//   player_bench decode FILE            decode the whole clip into an unbounded cache
//   player_bench play FILE LIMIT_MB [THREADS]  take every frame in order, as playing does, with
//                                       the picture cache limited to LIMIT_MB (0: the default
//                                       share; THREADS as for seek)
//   player_bench seek FILE FRAME [THREADS [FROM]]   from a rested, warm decoder (the last frame
//                                       of the clip asked for first), ask for FRAME and time its
//                                       arrival (THREADS: the movie's decoder threads, 0 automatic,
//                                       -1 or left out the movie's default; FROM: the frame steps
//                                       past the key frame from which the seek decoder is taken,
//                                       the movie's default when left out)
//   player_bench rawseek FILE FRAME THREADS   the same seek done directly with FFmpeg, warm in
//                                       the same way, with the decoder's thread count as given
//                                       (0: automatic)
// Both check the picture they timed: its time is that of the FRAME-th picture in display order
// (read from the file's packets), and the number the fixtures draw in binary along the top of
// each picture (16 blocks of 32 pixels, the picture's number) is FRAME; "right" says whether both
// held. A fast wrong picture is a failure, not a result.
//   player_bench pace|av FILE SPEED SECONDS, avlong FILE CHANGES SECONDS, step FILE FROM COUNT MB
//                                       the whole player in a window (player_modes.cpp)
//
// CPU figures are the process's user + system time (getrusage), so they include every thread.
// Peak resident memory is VmHWM; the baseline is VmRSS just before the movie opens.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QString>

#include "FFMPegDecodeThread.h"
#include "FFMPegMovie.h"
#include "player_modes.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The machine's load average over the last minute.
double MachineLoad()
{
    double load = -1;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1;
        std::fclose(f);
    }
    return load;
}

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/status in KiB.
int64_t StatusKiB(const char *field)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(f, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::atoll(line.c_str() + n + 1);
    return -1;
}

template <class F> bool WaitUntil(F done, double timeoutSeconds)
{
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

bool Cached(TFFMpegMovie &m, int64_t ts)
{
    std::lock_guard lock(m.PictureMutex);
    return m.PictureDict && m.PictureDict->ContainsKey(ts);
}

int CachedCount(TFFMpegMovie &m)
{
    std::lock_guard lock(m.PictureMutex);
    return m.PictureDict ? m.PictureDict->Count() : 0;
}

bool Rested(TFFMpegMovie &m)
{
    return m.decodeThread && m.decodeThread->Resting();
}

// The number the fixtures draw along the top of a picture: bit b is the block at x = 32 b (one
// when light); -1 for a picture too small for it.
int64_t DrawnNumber(const AVFrame *f)
{
    if (!f || f->width < 16 * 32 || f->height < 32 || !f->data[0])
        return -1;
    const uint8_t *row = f->data[0] + int64_t(16) * f->linesize[0];
    int64_t n = 0;
    for (int b = 0; b < 16; ++b)
        if (row[b * 32 + 16] > 128)
            n |= int64_t(1) << b;
    return n;
}

// The number of the picture cached for position ts when it is the picture that starts there
// (-1 otherwise).
int64_t CachedNumber(TFFMpegMovie &m, int64_t ts)
{
    std::lock_guard lock(m.PictureMutex);
    const AVFrame *f = m.PictureDict ? m.PictureDict->GetItem(ts) : nullptr;
    return f && f->pts == ts ? DrawnNumber(f) : -1;
}

// What the video thread does for a missing picture: makes it the current position, says it waits
// for it, asks the decoder and sleeps on VTTrigger, asking again after each 125 ms without it. The
// position matters: the decode thread prunes a full cache around it, and a picture far from it
// goes again as soon as it comes.
bool Fetch(TFFMpegMovie &m, int64_t ts, double timeoutSeconds)
{
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    m.currentTS = ts;
    bool found = Cached(m, ts);
    while (!found && Clock::now() < end) {
        m.notifyVideoTS = ts;
        m.setDecodeSeek(ts, NoTime);
        found = Cached(m, ts);
        if (!found) {
            m.VTTrigger.WaitFor(std::chrono::milliseconds(125));
            m.VTTrigger.ResetEvent();
            found = Cached(m, ts);
        }
    }
    m.notifyVideoTS = NoTime;
    return found;
}

int Decode(const QString &file)
{
    const int64_t rss0 = StatusKiB("VmRSS");
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    TFFMpegMovie m;
    m.maxPictureCache = 100; // every picture of the clip stays: nothing is pruned or waited for
    m.OpenMovie(file);
    const bool done = WaitUntil([&] { return m.atEOF && Rested(m); }, 300);
    const double wall = Seconds(Clock::now() - t0);
    const double cpu = CpuSeconds() - cpu0;
    const int frames = CachedCount(m);
    std::printf("{\"mode\":\"decode\",\"file\":\"%s\",\"complete\":%s,\"frames\":%d,\"expected\":%lld,"
                "\"cpu_s\":%.4f,\"wall_s\":%.4f,\"cpu_ms_per_frame\":%.4f,\"rss0_kib\":%lld,\"hwm_kib\":%lld}\n",
                qPrintable(file), done ? "true" : "false", frames, static_cast<long long>(m.FrameCount()), cpu, wall,
                frames > 0 ? cpu * 1000 / frames : 0.0, static_cast<long long>(rss0),
                static_cast<long long>(StatusKiB("VmHWM")));
    m.CloseMovie();
    return done ? 0 : 1;
}

int Play(const QString &file, int64_t limitMiB, int threads)
{
    const int64_t rss0 = StatusKiB("VmRSS");
    TFFMpegMovie m;
    if (threads >= 0)
        m.videoDecoderThreads = threads;
    m.OpenMovie(file);
    if (limitMiB > 0) {
        m.SetPictureCacheLimit(limitMiB << 20);
        m.SetAudioCacheLimit((limitMiB << 20) / 92 * 8);
    }
    const int64_t pictureLimit = m.PictureCacheLimit();
    const int64_t audioLimit = m.AudioCacheLimit();
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    const int64_t count = m.FrameCount();
    int64_t missing = 0;
    m.isPlaying = true;
    int64_t maxCached = 0;
    for (int64_t n = 0; n < count; ++n) {
        const int64_t ts = m.FrameTS(n);
        m.currentTS = ts;
        if (!Fetch(m, ts, 10))
            ++missing;
        m.lastPresentedPTS = ts;
        if (ts > m.notifyDecoderTS.load())
            m.DTTrigger.SetEvent();
        std::lock_guard lock(m.PictureMutex);
        if (m.PictureDict)
            maxCached = std::max(maxCached, m.PictureDict->size);
    }
    const double wall = Seconds(Clock::now() - t0);
    const double cpu = CpuSeconds() - cpu0;
    std::printf("{\"mode\":\"play\",\"file\":\"%s\",\"frames\":%lld,\"missing\":%lld,\"cpu_s\":%.4f,\"wall_s\":%.4f,"
                "\"cpu_ms_per_frame\":%.4f,\"picture_limit\":%lld,\"audio_limit\":%lld,\"max_picture_bytes\":%lld,"
                "\"rss0_kib\":%lld,\"hwm_kib\":%lld,\"seeks\":%lld,\"handovers\":%lld}\n",
                qPrintable(file), static_cast<long long>(count), static_cast<long long>(missing), cpu, wall,
                count > 0 ? cpu * 1000 / count : 0.0, static_cast<long long>(pictureLimit),
                static_cast<long long>(audioLimit), static_cast<long long>(maxCached), static_cast<long long>(rss0),
                static_cast<long long>(StatusKiB("VmHWM")), static_cast<long long>(m.decodeThread ? m.decodeThread->SeekCount() : -1),
                static_cast<long long>(m.decodeThread ? m.decodeThread->HandOverCount() : -1));
    m.CloseMovie();
    return missing == 0 ? 0 : 1;
}

int Seek(const QString &file, int64_t frame, int threads, int64_t seekDecoderFrom)
{
    TFFMpegMovie m;
    if (threads >= 0)
        m.videoDecoderThreads = threads;
    if (seekDecoderFrom > 0)
        m.seekDecoderFrom = seekDecoderFrom;
    // A small cache, so that the decoder rests soon after the open, far from the target.
    m.OpenMovie(file);
    m.SetPictureCacheLimit(int64_t(24) << 20);
    // Frame numbers count the pictures once their times are read.
    if (!WaitUntil([&] { return (Rested(m) || m.atEOF) && m.FramesSettled(); }, 60))
        return 1;
    // Warm, as a movie is after its first seeks: the last picture of the clip asked for first (a
    // seek to the last key frame and the pictures after it, on the decoder that seek takes), so
    // that the decoders' threads, pools and buffers are up, as FFmpeg's are in rawseek.
    const int64_t last = m.FrameCount() - 1;
    if (last > frame && (!Fetch(m, m.FrameTS(last), 30) || !WaitUntil([&] { return Rested(m) || m.atEOF; }, 60)))
        return 1;
    const int64_t ts = m.FrameTS(frame);
    const int64_t seeks0 = m.decodeThread->SeekCount();
    const int64_t pictures0 = m.decodeThread->PicturesDecoded();
    const int64_t handOvers0 = m.decodeThread->HandOverCount();
    m.currentTS = ts;
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    const bool found = Fetch(m, ts, 30);
    const double wall = Seconds(Clock::now() - t0);
    const double cpu = CpuSeconds() - cpu0;
    const int64_t number = found ? CachedNumber(m, ts) : -1;
    const int64_t pictures = m.decodeThread->PicturesDecoded() - pictures0;
    // The seek decoder reached it when it is still in use or has handed back (at the next key
    // frame, which the decoder may have reached meanwhile).
    const bool seekDecoder = m.decodeThread->OnSeekDecoder() || m.decodeThread->HandOverCount() > handOvers0;
    std::printf("{\"mode\":\"seek\",\"file\":\"%s\",\"frame\":%lld,\"threads\":%d,\"found\":%s,\"right\":%s,"
                "\"number\":%lld,\"counted\":%s,\"wall_s\":%.4f,\"cpu_s\":%.4f,\"decoded\":%lld,\"seeks\":%lld,"
                "\"seek_decoder\":%s,\"load\":%.2f}\n",
                qPrintable(file), static_cast<long long>(frame), m.SeekDecoderThreads(), found ? "true" : "false",
                number == frame ? "true" : "false", static_cast<long long>(number), m.FramesCounted() ? "true" : "false",
                wall, cpu, static_cast<long long>(pictures), static_cast<long long>(m.decodeThread->SeekCount() - seeks0),
                seekDecoder ? "true" : "false", MachineLoad());
    m.CloseMovie();
    return found && number == frame ? 0 : 1;
}

// A precise seek done directly with FFmpeg: to the key frame at or before the target, then
// decoding until the target's picture comes out; the pictures decoded are counted. The pictures
// that no other refers to are left out until the first packet at or past the target, as the
// player's decode thread does on its way to a distant picture (from then on every packet is
// decoded whole), so that both do the same work.
bool PreciseSeek(AVFormatContext *fc, AVCodecContext *cc, int vi, int64_t target, AVPacket *pkt, AVFrame *fr, int &decoded,
                 int64_t &number)
{
    av_seek_frame(fc, vi, target, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(cc);
    bool found = false;
    bool skipping = true;
    decoded = 0;
    while (!found && av_read_frame(fc, pkt) >= 0) {
        if (pkt->stream_index == vi) {
            const int64_t at = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (skipping && (at == AV_NOPTS_VALUE || at >= target))
                skipping = false;
            cc->skip_frame = skipping ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            avcodec_send_packet(cc, pkt);
        }
        av_packet_unref(pkt);
        while (!found && avcodec_receive_frame(cc, fr) == 0) {
            ++decoded;
            found = fr->pts >= target;
            if (found)
                number = fr->pts == target ? DrawnNumber(fr) : -1;
            av_frame_unref(fr);
        }
    }
    return found;
}

// The decoder-only cost of a precise seek, warm: the decoder's threads, pools and buffers are up
// (the last picture of the clip sought first, as the player's own seek is measured), so that the
// timed seek is what a seek costs in a movie being watched, not the decoder's start.
int RawSeek(const char *file, int64_t frame, int threads)
{
    AVFormatContext *fc = nullptr;
    if (avformat_open_input(&fc, file, nullptr, nullptr) < 0 || avformat_find_stream_info(fc, nullptr) < 0)
        return 1;
    const int vi = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (vi < 0)
        return 1;
    AVStream *st = fc->streams[vi];
    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext *cc = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(cc, st->codecpar);
    cc->thread_count = threads;
    if (avcodec_open2(cc, codec, nullptr) < 0)
        return 1;
    AVPacket *pkt = av_packet_alloc();
    AVFrame *fr = av_frame_alloc();
    // Picture n's time: the n-th of the packets' times in display order (any frame rate).
    std::vector<int64_t> times;
    while (av_read_frame(fc, pkt) >= 0) {
        if (pkt->stream_index == vi && pkt->pts != AV_NOPTS_VALUE)
            times.push_back(pkt->pts);
        av_packet_unref(pkt);
    }
    std::sort(times.begin(), times.end());
    if (frame < 0 || frame >= int64_t(times.size()))
        return 1;
    const auto ts = [&](int64_t n) { return times[size_t(n)]; };
    int decoded = 0;
    int64_t number = -1;
    const int64_t last = int64_t(times.size()) - 1;
    if (last > frame)
        PreciseSeek(fc, cc, vi, ts(last), pkt, fr, decoded, number);
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    const bool found = PreciseSeek(fc, cc, vi, ts(frame), pkt, fr, decoded, number);
    const double wall = Seconds(Clock::now() - t0);
    const double cpu = CpuSeconds() - cpu0;
    std::printf("{\"mode\":\"rawseek\",\"file\":\"%s\",\"frame\":%lld,\"threads\":%d,\"found\":%s,\"right\":%s,"
                "\"number\":%lld,\"wall_s\":%.4f,\"cpu_s\":%.4f,\"decoded\":%d,\"load\":%.2f}\n",
                file, static_cast<long long>(frame), threads, found ? "true" : "false", number == frame ? "true" : "false",
                static_cast<long long>(number), wall, cpu, decoded, MachineLoad());
    av_frame_free(&fr);
    av_packet_free(&pkt);
    avcodec_free_context(&cc);
    avformat_close_input(&fc);
    return found && number == frame ? 0 : 1;
}

int Usage()
{
    std::fprintf(stderr, "usage: player_bench decode FILE | play FILE LIMIT_MB [THREADS] | seek FILE FRAME [THREADS [FROM]] | "
                         "rawseek FILE FRAME THREADS | pace|av FILE SPEED SECONDS | avlong FILE CHANGES SECONDS | "
                         "step FILE FROM COUNT CACHE_MB\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return Usage();
    const std::string mode = argv[1];
    const QString file = QString::fromLocal8Bit(argv[2]);
    try {
        if (mode == "decode")
            return Decode(file);
        if (mode == "play" && argc >= 4)
            return Play(file, std::atoll(argv[3]), argc >= 5 ? std::atoi(argv[4]) : -1);
        if (mode == "seek" && argc >= 4)
            return Seek(file, std::atoll(argv[3]), argc >= 5 ? std::atoi(argv[4]) : -1, argc >= 6 ? std::atoll(argv[5]) : 0);
        if (mode == "rawseek" && argc >= 5)
            return RawSeek(argv[2], std::atoll(argv[3]), std::atoi(argv[4]));
        if (mode == "pace" || mode == "av" || mode == "avlong" || mode == "step")
            return RunPlayerMode(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "player_bench: %s\n", e.what());
        return 1;
    }
    return Usage();
}
