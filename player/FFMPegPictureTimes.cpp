/*
 * Reads a video stream's presentation times on a thread of its own and hands them over. A TReader
 * opens its own demuxer through the open callback, collects times with ReadTimes, stores them
 * under fMutex, sets fFinished and calls the known callback. Start stops any earlier reading
 * first. Stop destroys the reader, which joins its thread, before it clears the times, so a reader
 * ending late cannot store stale times after the clear.
 */
#include "FFMPegPictureTimes.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "GeneralLog.h"

class TPictureTimes::TReader : public threads::TThread {
public:
    TReader(TPictureTimes *owner, TOpenInput open, int streamIndex, int num, int den, int64_t origin, TKnown known)
        : TThread(QStringLiteral("PictureTimes")), fOwner(owner), fOpen(std::move(open)), fStream(streamIndex),
          fNum(num), fDen(den), fOrigin(origin), fKnown(std::move(known))
    {
        // Started last, once every field the thread reads has been set.
        Start();
    }
    ~TReader() override { TerminateAndWait(); }

protected:
    void Execute() override
    {
        TTimes times;
        bool ok = false;
        // A read blocked in the input (a slow medium) ends with the stop as well.
        AVIOInterruptCB interrupt{};
        // A nonzero return makes FFmpeg abort a blocked read with AVERROR_EXIT, which ReadTimes
        // treats as a failed reading.
        interrupt.callback = [](void *self) { return static_cast<TReader *>(self)->Terminated() ? 1 : 0; };
        interrupt.opaque = this;
        std::shared_ptr<AVFormatContext> input = Terminated() ? nullptr : fOpen(interrupt);
        if (input) {
            ok = ReadTimes(input.get(), fStream, fNum, fDen, fOrigin, times, [this] { return Terminated(); });
            // The demuxer is closed on this thread before the result is published and the known
            // callback runs.
            input.reset();
        }
        if (ok) {
            {
                std::lock_guard lock(fOwner->fMutex);
                fOwner->fTimes = std::make_shared<const TTimes>(std::move(times));
            }
            // Set after the times are stored, so a caller that sees Finished true already finds
            // them.
            fOwner->fFinished = true;
            if (fKnown)
                fKnown();
        } else {
            // A stopped reading is not worth a log line; only a real failure is logged.
            if (!Terminated())
                WriteLog(QStringLiteral("Picture times not read: frame numbers follow the average frame rate"));
            fOwner->fFinished = true;
        }
    }

private:
    TPictureTimes *fOwner;
    TOpenInput fOpen;
    int fStream;
    int fNum, fDen;
    int64_t fOrigin;
    TKnown fKnown;
};

TPictureTimes::TPictureTimes() = default;

TPictureTimes::~TPictureTimes()
{
    Stop();
}

void TPictureTimes::Start(TOpenInput open, int streamIndex, int timeBaseNum, int timeBaseDen, int64_t origin,
                          TKnown known)
{
    Stop();
    fReader = std::make_unique<TReader>(this, std::move(open), streamIndex, timeBaseNum, timeBaseDen, origin,
                                        std::move(known));
}

void TPictureTimes::Stop()
{
    fReader.reset();
    std::lock_guard lock(fMutex);
    fTimes.reset();
    fFinished = false;
}

std::shared_ptr<const TPictureTimes::TTimes> TPictureTimes::Times() const
{
    std::lock_guard lock(fMutex);
    return fTimes;
}

bool TPictureTimes::ReadTimes(AVFormatContext *input, int streamIndex, int timeBaseNum, int timeBaseDen,
                              int64_t origin, TTimes &times, const std::function<bool()> &stop)
{
    // Cleared first, so a false result always leaves times empty.
    times.clear();
    if (!input || streamIndex < 0)
        return false;
    // Streams the demuxer knows from its header; those of a transport stream come as they are
    // met, and their packets are passed over below.
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (int(i) != streamIndex)
            input->streams[i]->discard = AVDISCARD_ALL;
    AVPacket *p = av_packet_alloc();
    if (!p)
        return false;
    bool ok = true;
    for (;;) {
        if (stop && stop()) {
            ok = false;
            break;
        }
        const int r = av_read_frame(input, p);
        if (r == AVERROR_EOF)
            break;
        if (r < 0) {
            // A damaged stretch is passed over as the decode thread passes it; a failed input
            // (a medium gone) ends the reading without times.
            if ((input->pb && input->pb->error < 0) || r == AVERROR_EXIT) {
                ok = false;
                break;
            }
            continue;
        }
        if (p->stream_index == streamIndex && !(p->flags & AV_PKT_FLAG_DISCARD)) {
            // The same demuxer over the same input numbers its streams alike; anything else is
            // not trusted.
            const AVStream *st = input->streams[p->stream_index];
            // One doubtful packet fails the whole reading, so frame numbers stay on the grid
            // rather than following partial times.
            if (p->pts == AV_NOPTS_VALUE || st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
                st->time_base.num != timeBaseNum || st->time_base.den != timeBaseDen) {
                ok = false;
                av_packet_unref(p);
                break;
            }
            // With origin 1000, a pts of 1040 becomes 40 and a pts of 990 becomes -10, which is
            // left out.
            const int64_t t = p->pts - origin;
            if (t >= 0)
                times.push_back(t);
        }
        av_packet_unref(p);
    }
    av_packet_free(&p);
    if (!ok || times.empty()) {
        times.clear();
        return false;
    }
    // Packets arrive in decode order (for example 0, 3, 1, 2 with reordered pictures); sorting
    // gives display order, and duplicates are removed so each time counts as one frame.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return true;
}
