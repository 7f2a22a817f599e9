#pragma once
// Shared by the movie tests: fixture names, waiting while the GUI queue runs, test frames, FFmpeg's
// own decoding of a movie.
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include "FFMPegDecodeThread.h"
#include "FFMPegMovie.h"
#include "TestSupport.h"
#include "Threads.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

inline QString MovieFile(const QString &name)
{
    return QStringLiteral(PLENDO_MOVIES_DIR "/") + name;
}

// Polls until pred holds, running the worker's GUI calls meanwhile (as the program's event
// loop would). False after the time limit, which only a hang reaches.
inline bool WaitFor(const std::function<bool()> &pred, int seconds = 60)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!pred()) {
        threads::CheckSynchronize();
        QCoreApplication::processEvents();
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A digest of a picture's pixels.
inline uint64_t PictureDigest(const AVFrame *f)
{
    uint64_t h = 1469598103934665603ULL;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? (f->width + 1) / 2 : f->width;
        const int rows = plane ? (f->height + 1) / 2 : f->height;
        for (int y = 0; y < rows; ++y) {
            const uint8_t *row = f->data[plane] + int64_t(y) * f->linesize[plane];
            for (int x = 0; x < w; ++x)
                h = (h ^ row[x]) * 1099511628211ULL;
        }
    }
    return h;
}

// A decoder of a stream of an open input on one thread, opened.
inline AVCodecContext *OneThreadDecoder(const AVFormatContext *fc, int vi)
{
    const AVCodec *codec = avcodec_find_decoder(fc->streams[vi]->codecpar->codec_id);
    AVCodecContext *cc = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(cc, fc->streams[vi]->codecpar);
    cc->thread_count = 1;
    avcodec_open2(cc, codec, nullptr);
    return cc;
}

// Each picture of a movie as FFmpeg decodes it from its start on one thread: its time in the
// stream's time base and its digest, in display order.
inline std::vector<std::pair<int64_t, uint64_t>> ReferenceDecode(const QString &file)
{
    std::vector<std::pair<int64_t, uint64_t>> pictures;
    AVFormatContext *fc = nullptr;
    const QByteArray name = file.toUtf8();
    if (avformat_open_input(&fc, name.constData(), nullptr, nullptr) < 0)
        return {};
    avformat_find_stream_info(fc, nullptr);
    const int vi = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVCodecContext *cc = OneThreadDecoder(fc, vi);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *fr = av_frame_alloc();
    auto take = [&] {
        while (avcodec_receive_frame(cc, fr) == 0) {
            pictures.emplace_back(fr->best_effort_timestamp, PictureDigest(fr));
            av_frame_unref(fr);
        }
    };
    while (av_read_frame(fc, pkt) >= 0) {
        if (pkt->stream_index == vi)
            avcodec_send_packet(cc, pkt);
        av_packet_unref(pkt);
        take();
    }
    avcodec_send_packet(cc, nullptr);
    take();
    av_frame_free(&fr);
    av_packet_free(&pkt);
    avcodec_free_context(&cc);
    avformat_close_input(&fc);
    std::sort(pictures.begin(), pictures.end());
    return pictures;
}

// The digests alone.
inline std::vector<uint64_t> ReferencePictures(const QString &file)
{
    std::vector<uint64_t> digests;
    for (const auto &p : ReferenceDecode(file))
        digests.push_back(p.second);
    return digests;
}

// Lets the movie see availableKB of free memory, of which its picture cache takes 60 %: 1,875 kB
// leave room for 40 pictures of 160x120 (28,800 bytes each). False when the file cannot be written.
inline bool LimitCacheMemory(TFFMpegMovie &m, const QTemporaryDir &dir, int availableKB)
{
    m.meminfoPath = dir.filePath(QStringLiteral("meminfo"));
    return testsupport::writeFile(m.meminfoPath, QStringLiteral("MemAvailable: %1 kB\n").arg(availableKB).toUtf8());
}

inline bool RestingAtEnd(TFFMpegMovie &m)
{
    return m.decodeThread && m.decodeThread->Resting() && m.atEOF;
}

// What the video thread does when a picture is missing: it moves to the position, says it
// waits for it, asks the decoder and asks again at each time-out until the picture is cached.
inline bool AskForPicture(TFFMpegMovie &m, int64_t ts, int repeatMs = 125)
{
    m.currentTS = ts;
    m.notifyVideoTS = ts;
    m.setDecodeSeek(ts, NoTime);
    auto last = std::chrono::steady_clock::now();
    const bool found = WaitFor([&] {
        {
            std::lock_guard lock(m.PictureMutex);
            if (m.PictureDict && m.PictureDict->ContainsKey(ts))
                return true;
        }
        if (std::chrono::steady_clock::now() - last > std::chrono::milliseconds(repeatMs)) {
            m.setDecodeSeek(ts, NoTime);
            last = std::chrono::steady_clock::now();
        }
        return false;
    });
    m.notifyVideoTS = NoTime;
    m.VTTrigger.ResetEvent();
    return found;
}

