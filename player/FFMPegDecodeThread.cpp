#include "FFMPegDecodeThread.h"

#include "FFMPegMoviePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

namespace {

constexpr int64_t BeforeEverything = INT64_MIN / 2;

// True when a unit of the packet passes test (given the unit's first byte). H.264 and HEVC
// packets hold length-prefixed units when the stream's extradata is a configuration record (MP4,
// Matroska), else units after start codes (transport streams).
template <class Test> bool AnyUnit(const AVCodecParameters *par, const AVPacket *p, bool hevc, Test test)
{
    const uint8_t *x = par->extradata;
    const int n = x ? par->extradata_size : 0;
    int lengthSize = 0;
    // The decoders' own test: an avcC record starts with version 1; an hvcC record with anything
    // but a start code (writers of early files put version 0 there). Scanning length-prefixed
    // units for start codes would take a length such as 00 00 01 26 for an IDR unit.
    const bool record = hevc ? n > 3 && (x[0] || x[1] || x[2] > 1) : n > 0 && x[0] == 1;
    if (record) {
        if (!hevc && n >= 7)
            lengthSize = (x[4] & 3) + 1;
        else if (hevc && n >= 23)
            lengthSize = (x[21] & 3) + 1;
        else
            return false;
    }
    const uint8_t *d = p->data;
    const uint8_t *end = d + p->size;
    if (lengthSize > 0) {
        while (end - d > lengthSize) {
            uint32_t length = 0;
            for (int i = 0; i < lengthSize; ++i)
                length = length << 8 | d[i];
            d += lengthSize;
            if (length == 0 || length > uint32_t(end - d))
                return false;
            if (test(d[0]))
                return true;
            d += length;
        }
        return false;
    }
    for (; end - d >= 4; ++d) {
        if (d[0] == 0 && d[1] == 0 && d[2] == 1) {
            if (test(d[3]))
                return true;
            d += 2;
        }
    }
    return false;
}

int64_t ThreadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void Shift(AVPacket *p, int64_t origin)
{
    if (p->pts != AV_NOPTS_VALUE)
        p->pts -= origin;
    if (p->dts != AV_NOPTS_VALUE)
        p->dts -= origin;
}

} // namespace

bool TFFMpegDecodeThread::StartsAfresh(const AVCodecParameters *par, const AVPacket *p)
{
    if (!(p->flags & AV_PKT_FLAG_KEY) || !p->data || p->size <= 0)
        return false;
    const AVCodecDescriptor *d = avcodec_descriptor_get(par->codec_id);
    if (d && (d->props & AV_CODEC_PROP_INTRA_ONLY))
        return true;
    switch (par->codec_id) {
    case AV_CODEC_ID_H264:
        // An IDR picture. Other key frames (recovery points of open GOPs) may be followed by
        // pictures that refer to the ones before them.
        return AnyUnit(par, p, false, [](uint8_t b) { return (b & 0x1F) == 5; });
    case AV_CODEC_ID_HEVC:
        // IDR_W_RADL and IDR_N_LP; a CRA picture may have leading pictures that refer back.
        return AnyUnit(par, p, true, [](uint8_t b) {
            const int type = b >> 1 & 0x3F;
            return type == 19 || type == 20;
        });
    default:
        return false;
    }
}

TFFMpegDecodeThread::TFFMpegDecodeThread(TFFMpegMovie *aMovie) : TFFMpegThread(aMovie, QStringLiteral("DecodeThread"))
{
    // The open's check for a first picture read on: the first request of the start seeks back.
    readAny = aMovie->demuxerProbed;
    Start();
}

TFFMpegDecodeThread::~TFFMpegDecodeThread()
{
    TerminateAndWait();
}

void TFFMpegDecodeThread::TerminatedSet()
{
    mm->DTTrigger.Notify();
}

void TFFMpegDecodeThread::Execute()
{
    mm->decodeThreadId = std::this_thread::get_id();
    try {
        frame = av_frame_alloc();
        held = av_frame_alloc();
        if (!frame || !held)
            throw EFFMpegMemory(QStringLiteral("Can't allocate frame"));
        decoder = mm->videoCodecContext;
        Flush();
        fLastVideoTS = NoTime;
        lastAudioMark = lastReadVideoDTS = lastReadAudioDTS = NoTime;
        step = 1;
        mm->DTTrigger.ResetEvent();
        while (!Terminated())
            Pass();
    } catch (...) {
        Cleanup();
        throw;
    }
    Cleanup();
}

void TFFMpegDecodeThread::Cleanup()
{
    decoder = handOverTo = nullptr;
    avcodec_free_context(&mm->videoCodecContext);
    avcodec_free_context(&mm->videoSeekCodecContext);
    avcodec_free_context(&mm->audioCodecContext);
    {
        std::lock_guard lock(mm->PictureMutex);
        mm->PictureDict.reset();
    }
    {
        std::lock_guard lock(mm->AudioMutex);
        mm->AudioDict.reset();
    }
    for (AVPacket *p : pendingVideo)
        av_packet_free(&p);
    pendingVideo.clear();
    av_packet_free(&packet);
    av_frame_free(&frame);
    av_frame_free(&held);
    mm->decodeThreadId = std::thread::id();
}

void TFFMpegDecodeThread::Pass()
{
    SetPlayingWindow();
    SeekService();
    if (mm->videoCodecContext) {
        if (drainWanted)
            Drain();
        else if (!pendingVideo.empty())
            SendPending();
        ReceivePictures();
    }
    if (Terminated())
        return;
    // While the decoder refuses packets, its pictures are taken first; sound that is wanted is
    // read on past them (a few packets a pass), so that slow pictures do not hold it up.
    if (pendingVideo.empty())
        ReadPacket();
    else
        for (int i = 0; i < 8 && pendingVideo.size() < MaxPendingVideo && !Terminated() && SoundWanted(); ++i)
            ReadPacket();
    if (CatchUp())
        return;
    // At the end the thread rests once the decoder has been told and has given every picture.
    if ((mm->atEOF && !drainWanted && pendingVideo.empty()) || PicturesFull() || UnseenReadAheadDone())
        Sleep();
}

bool TFFMpegDecodeThread::UnseenReadAheadDone() const
{
    if (!mm->mp || mm->mp->ShownForDrawing() || mm->isPlaying || !mm->videoStream)
        return false;
    if (mm->notifyVideoTS.load() != NoTime || mm->notifyAudioTS.load() != NoTime || mm->decodeSeekTS.load() != NoTime)
        return false;
    const int64_t last = fLastVideoTS.load();
    return last != NoTime && last >= mm->currentTS.load() + UnseenReadAheadSteps * std::max<int64_t>(mm->ptsVideoFrameStep, 1);
}

bool TFFMpegDecodeThread::PlayingWindow() const
{
    return mm->isPlaying && OneThreadTooSlow();
}

void TFFMpegDecodeThread::SetPlayingWindow()
{
    const AVCodecContext *c = mm->videoCodecContext;
    int64_t limit = INT64_MAX;
    if (c && PlayingWindow()) {
        const int bytes = av_image_get_buffer_size(c->pix_fmt, c->width, c->height, 1);
        if (bytes > 0)
            limit = int64_t(bytes) * PlayingWindowPictures;
    }
    std::lock_guard lock(mm->PictureMutex);
    if (mm->PictureDict)
        mm->PictureDict->playingLimit = limit;
}

int64_t TFFMpegDecodeThread::ToRequestBase(int64_t audioTS) const
{
    if (audioTS == NoTime || !mm->videoStream || !mm->audioStream)
        return audioTS;
    return av_rescale_q(audioTS, mm->audioStream->time_base, mm->videoStream->time_base);
}

bool TFFMpegDecodeThread::PictureCovers(int64_t ts)
{
    std::lock_guard lock(mm->PictureMutex);
    return mm->PictureDict && mm->PictureDict->ContainsKey(ts);
}

bool TFFMpegDecodeThread::AudioHas(int64_t ts)
{
    // What the audio thread looks for: a packet covering the position or starting within one
    // audio frame before it.
    std::lock_guard lock(mm->AudioMutex);
    if (!mm->AudioDict)
        return false;
    return mm->AudioDict->ContainsKey(ts) ||
           mm->AudioDict->HighestBefore(ts - std::max<int64_t>(mm->ptsAudioFrameStep, 1), ts + 1) != -1;
}

bool TFFMpegDecodeThread::PicturesFull()
{
    std::lock_guard lock(mm->PictureMutex);
    return mm->PictureDict && mm->PictureDict->isFull();
}

void TFFMpegDecodeThread::SeekService()
{
    bool failed = false;
    // Looked up before the request lock is taken: the picture lock is never taken inside it.
    const int64_t asked = mm->decodeSeekTS.load();
    if (asked == NoTime)
        return;
    const bool askedCached = PictureCovers(asked);
    const int64_t waited = mm->notifyVideoTS.load();
    const bool waitedCached = waited != NoTime && PictureCovers(waited);
    // A step back: the picture after the one wanted is cached (the one shown before).
    const int64_t wantedNow = waited != NoTime ? waited : asked;
    const bool stepBack = PictureCovers(mm->NextFrameTS(wantedNow));
    {
        std::lock_guard lock(mm->DecodeSeekMutex);
        int64_t ts = mm->decodeSeekTS.load();
        if (ts == NoTime)
            return;
        const int64_t nv = mm->notifyVideoTS.load();
        const int64_t na = mm->notifyAudioTS.load();
        // The picture asked for came while the request was on its way (the decoder was busy
        // giving it, or the last ones of the movie came out together at the end): what is
        // still wanted is the picture waited for now, if any. A miss asks for a position before
        // that picture on purpose, cached or not: the seek there has to start earlier.
        const bool missed = ts == fMissTarget;
        fMissTarget = NoTime;
        if (ts == asked && askedCached && na == NoTime && !missed) {
            if (nv == NoTime || (nv == waited && waitedCached)) {
                mm->decodeSeekTS = NoTime;
                return;
            }
            ts = nv;
        }
        const int64_t lastVideo = fLastVideoTS.load();
        const int64_t window = DecodeOnSteps * step;
        auto outside = [&](int64_t from) { return from == NoTime || ts < from || ts > from + window; };
        // A picture ahead goes by the work each way needs: decoding on can be far more than a
        // seek to a key frame just before the picture, and far less than a seek to the key frame
        // of a long interval. This also holds when playing behind the clock: a seek would start
        // again from a key frame already passed, falling farther behind with every request; reading
        // on gets there first, and the pictures passed on the way are shown late (ReceivePictures).
        const bool videoSeek = nv != NoTime && (lastVideo == NoTime || ts < lastVideo || SeekIsSooner(ts, lastVideo));
        bool seek = seekState != 0 || (lastReadVideoDTS == NoTime && lastReadAudioDTS == NoTime) ||
                    (lastVideo == NoTime && lastAudioMark == NoTime) || videoSeek ||
                    (na != NoTime && outside(lastAudioMark));
        // A repeated request for the target of the seek in progress: the decoder is still working
        // its way there from the key frame (long GOPs), so a new seek would only start it over.
        if (seek && seekState == 0 && ts == fLastSeekTarget.load() && (lastVideo == NoTime || lastVideo < ts))
            seek = false;
        // Nothing lies past the end: a request there while the end is read needs no new reading.
        if (mm->atEOF && ts >= mm->Duration())
            seek = false;
        if (seek) {
            fLastSeekTarget = ts;
            // Demuxers without an index (transport streams) search by decode time stamps and land
            // after the first key frame for a request of the start. A time before every time
            // stamp takes each of them to its first packet.
            const int64_t origin = mm->videoStream ? mm->videoOrigin : mm->audioOrigin;
            const int64_t at = ts <= 0 ? BeforeEverything : ts + origin;
            // Nothing read since the open: the demuxer stands at the start already. Some cannot
            // seek before their first time stamp (MP3 starting at 25 ms), and those that look the
            // time up in their index (AVI) find nothing before the first entry: the start is then
            // asked for by its own time.
            int r = ts <= 0 && !readAny ? 0 : avformat_seek_file(mm->aContext, mm->MainStreamIndex(), INT64_MIN, at, at, 0);
            if (r < 0 && at == BeforeEverything)
                r = avformat_seek_file(mm->aContext, mm->MainStreamIndex(), INT64_MIN, origin, origin, 0);
            failed = r < 0;
            lastReadVideoDTS = lastReadAudioDTS = NoTime;
            fLastVideoTS = NoTime;
            lastAudioMark = NoTime;
            Flush();
            jumpWanted = stepBack ? NoTime : wantedNow;
            fSeekWait = nv;
            seekState = 0;
            mm->atEOF = false;
            ++fSeekCount;
        }
        mm->decodeSeekTS = NoTime;
    }
    // Reported with no lock held: the GUI thread handles it while this thread waits, and its
    // handler may well place a new request.
    if (failed)
        doStatusCallback(ffsSeekError);
}

void TFFMpegDecodeThread::NewPacket()
{
    packet = av_packet_alloc();
    if (!packet) {
        mm->PruneCache(true);
        packet = av_packet_alloc();
        if (!packet)
            throw EFFMpegMemory(QStringLiteral("av_malloc failed: DecodeThread"));
    }
}

void TFFMpegDecodeThread::ReadPacket()
{
    if (!packet)
        NewPacket();
    const int r = av_read_frame(mm->aContext, packet);
    if (r == AVERROR_EOF) {
        if (!mm->atEOF)
            AtEnd();
        return;
    }
    if (r < 0) {
        // Other errors are passed over and the next pass reads again, but an I/O context that
        // failed stays failed (a medium gone away): reading again would spin for ever, so the
        // movie ends there as a file cut short does.
        if (mm->aContext->pb && mm->aContext->pb->error < 0 && !mm->atEOF)
            AtEnd();
        return;
    }
    mm->atEOF = false;
    readAny = true;
    const int index = packet->stream_index;
    if (index == mm->videoStreamIndex && mm->videoCodecContext) {
        Shift(packet, mm->videoOrigin);
        if (packet->dts != AV_NOPTS_VALUE)
            lastReadVideoDTS = packet->dts;
        else if (packet->pts != AV_NOPTS_VALUE)
            lastReadVideoDTS = packet->pts;
        if (packet->duration > 0)
            step = packet->duration;
        if ((packet->flags & AV_PKT_FLAG_KEY) && packet->pts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE)
            keyLead = std::max(keyLead, packet->pts - packet->dts);
        AVPacket *p = packet;
        packet = nullptr;
        SendVideo(p);
    } else if (index == mm->audioStreamIndex && mm->audioCodecContext) {
        Shift(packet, mm->audioOrigin);
        if (packet->dts == AV_NOPTS_VALUE)
            packet->dts = packet->pts;
        if (packet->dts == AV_NOPTS_VALUE) {
            av_packet_unref(packet); // cannot be placed in the cache
            return;
        }
        // pos -1 marks the end in the audio cache; a real packet of unknown position (the last
        // one of a transport stream) must not read as that.
        if (packet->pos == -1)
            packet->pos = 0;
        lastReadAudioDTS = packet->dts;
        if (packet->duration > 0)
            lastAudioEnd = lastAudioEnd == NoTime ? packet->dts + packet->duration
                                                  : std::max(lastAudioEnd, packet->dts + packet->duration);
        if (!mm->videoStream && packet->duration > 0)
            step = packet->duration;
        AVPacket *p = packet;
        packet = nullptr;
        lastAudioMark = StoreAudio(p);
    } else {
        av_packet_unref(packet);
    }
}

void TFFMpegDecodeThread::AtEnd()
{
    if (mm->videoCodecContext) {
        drainWanted = true;
        Drain();
    }
    if (mm->audioStream) {
        const int64_t mark = StoreAudio(nullptr);
        if (mark != NoTime)
            lastAudioMark = mark;
    }
    doStatusCallback(ffsReadComplete);
    ReceivePictures();
    mm->atEOF = true;
}

bool TFFMpegDecodeThread::KeyFrameBefore(int64_t ts, int64_t &key) const
{
    // Only an index read whole with the header tells where the key frames are, and only a
    // demuxer that seeks by it lands on the one found: MP4 and its kin. Others grow their index
    // as they read (Matroska without cues) or fill it with whatever their time search met
    // (transport streams), and some land past the key frame: they keep to the steps ahead.
    AVStream *st = mm->videoStream;
    if (!st || !mm->aContext || !mm->aContext->iformat || std::strncmp(mm->aContext->iformat->name, "mov,", 4) != 0)
        return false;
    // The index holds decode times; a key frame is shown keyLead later (pictures reordered
    // after it), and the demuxer seeks by that: to the last key frame shown at or before ts.
    const int i = av_index_search_timestamp(st, ts - keyLead + mm->videoOrigin, AVSEEK_FLAG_BACKWARD);
    const AVIndexEntry *e = i >= 0 ? avformat_index_get_entry(st, i) : nullptr;
    if (!e || e->timestamp == AV_NOPTS_VALUE)
        return false;
    key = e->timestamp - mm->videoOrigin + keyLead;
    return true;
}

bool TFFMpegDecodeThread::SeekIsSooner(int64_t ts, int64_t lastVideo) const
{
    if (ts <= lastVideo)
        return false;
    int64_t key = 0;
    if (!KeyFrameBefore(ts, key))
        return ts > lastVideo + DecodeOnSteps * step;
    // Work in pictures of one thread, times SeekDecoderGain so that the seek decoder's share stays whole.
    const int64_t s = std::max<int64_t>(mm->ptsVideoFrameStep, 1);
    const bool seekOnMany = mm->videoSeekCodecContext && ts - key > SeekDecoderFrom() * s;
    const bool onMany = mm->videoSeekCodecContext && decoder == mm->videoSeekCodecContext;
    const int64_t bySeek = (std::max<int64_t>(ts - key, 0) / s + 1) * (seekOnMany ? 1 : SeekDecoderGain) +
                           SeekOverheadPictures * SeekDecoderGain;
    const int64_t byDecodingOn = (ts - lastVideo) / s * (onMany ? 1 : SeekDecoderGain);
    return bySeek < byDecodingOn;
}

int64_t TFFMpegDecodeThread::WantedPicture()
{
    // The picture the video thread waits for, else the target of the last seek until a picture
    // reached it.
    const int64_t nv = mm->notifyVideoTS.load();
    if (nv != NoTime && !PictureCovers(nv))
        return nv;
    const int64_t target = fLastSeekTarget.load();
    const int64_t last = fLastVideoTS.load();
    if (target != NoTime && (last == NoTime || last < target))
        return target;
    return NoTime;
}

bool TFFMpegDecodeThread::SoundWanted() const
{
    if (!mm->audioCodecContext || mm->atEOF)
        return false;
    if (mm->notifyAudioTS.load() != NoTime)
        return true;
    // Playing: the sound read should reach a second past the picture shown.
    if (!mm->isPlaying || !mm->videoStream)
        return false;
    const int64_t a = ToRequestBase(lastReadAudioDTS);
    const AVRational tb = mm->videoStream->time_base;
    const int64_t second = tb.num > 0 ? tb.den / tb.num : 1;
    return a == NoTime || a < mm->currentTS.load() + second;
}

int64_t TFFMpegDecodeThread::KeepSteps(int64_t want) const
{
    return want != NoTime && want == jumpWanted ? 0 : SkipUntil;
}

int64_t TFFMpegDecodeThread::FirstKept(int64_t want) const
{
    // From the start of the picture that shows at want: in a gap or between the grid's times
    // that lies before want, and it is the picture to decode whole.
    return mm->FrameStartAt(want) - KeepSteps(want) * std::max<int64_t>(mm->ptsVideoFrameStep, 1);
}

int64_t TFFMpegDecodeThread::SentAfter(int64_t after, int64_t upTo) const
{
    const auto i = std::upper_bound(sentPts.begin(), sentPts.end(), after);
    return i != sentPts.end() && *i < upTo ? *i : upTo;
}

int64_t TFFMpegDecodeThread::SeekDecoderSteps(int width, int height)
{
    const double pixels = std::max(1.0, double(width) * height);
    return std::clamp<int64_t>(std::llround(16 * std::pow(1280.0 * 720 / pixels, 1.5)), 12, 128);
}

int64_t TFFMpegDecodeThread::SeekDecoderFrom() const
{
    if (mm->seekDecoderFrom > 0)
        return mm->seekDecoderFrom;
    const AVCodecContext *c = mm->videoCodecContext;
    return SeekDecoderSteps(c->width, c->height);
}

bool TFFMpegDecodeThread::OneThreadTooSlow() const
{
    const AVCodecContext *c = mm->videoCodecContext;
    const AVStream *st = mm->videoStream;
    if (!c || !st || mm->ptsVideoFrameStep <= 0 || st->time_base.num <= 0)
        return false;
    const double speed = mm->mp ? mm->mp->Speed() : 1.0;
    const double perSecond = double(st->time_base.den) / st->time_base.num / mm->ptsVideoFrameStep * speed;
    if (double(c->width) * c->height * perSecond > OneThreadPixels)
        return true;
    return mm->isPlaying && fOneThreadNs > 0 && fOneThreadNs * perSecond > 0.8e9;
}

AVCodecContext *TFFMpegDecodeThread::DecoderFor(const AVPacket *p)
{
    // Frame threads reach a distant picture several times sooner than one thread, but cost
    // more in all (each thread waits on the rows of the pictures it refers to): they are worth
    // it only on the way to a picture far ahead. The decoder can change only where decoding
    // starts: after a flush, or at a packet that starts afresh.
    AVCodecContext *one = mm->videoCodecContext;
    AVCodecContext *many = mm->videoSeekCodecContext;
    if (!many)
        return one;
    if (fed && !StartsAfresh(mm->videoStream->codecpar, p))
        return decoder;
    if (OneThreadTooSlow())
        return many;
    const int64_t want = WantedPicture();
    const int64_t at = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    if (want == NoTime || at == AV_NOPTS_VALUE)
        return one;
    return want - at > SeekDecoderFrom() * std::max<int64_t>(mm->ptsVideoFrameStep, 1) ? many : one;
}

int TFFMpegDecodeThread::Send(AVPacket *p)
{
    if (!handOverTo) {
        AVCodecContext *wanted = DecoderFor(p);
        if (wanted != decoder) {
            if (fed) {
                handOverTo = wanted;
                handOverDrainSent = false;
            } else {
                decoder = wanted;
                fOnSeekDecoder = decoder == mm->videoSeekCodecContext;
            }
        }
    }
    if (handOverTo) {
        // The decoder in use is told that nothing more comes; p waits until ReceivePictures has
        // taken its last picture (FinishHandOver).
        if (!handOverDrainSent) {
            const int r = avcodec_send_packet(decoder, nullptr);
            if (r == AVERROR(EAGAIN))
                return r;
            handOverDrainSent = true;
            if (r == 0)
                return AVERROR(EAGAIN);
            // Already drained: nothing more can come out of it.
            FinishHandOver();
        } else {
            return AVERROR(EAGAIN);
        }
    }
    // On the way to a picture past its key frame, the pictures that no other refers to are
    // left out until KeepSteps before the start of the picture that shows at the wanted time
    // (FirstKept: a step back keeps the nearer ones for the steps after it; a jump none): nobody
    // waits for them, and the others come out exactly the same for less work. The picture that
    // shows is never left out: it starts at or after FirstKept, and one shown later that refers
    // to nothing comes after the packet it follows in display order, which already stopped
    // the leaving out. Where the pictures' times are not known yet, a picture of a variable-rate
    // movie may start before the grid's time; a miss then asks again with nothing left out
    // (noSkipFor). Once a packet was sent to be decoded whole, every later one is too (the
    // decoder may take a packet up only when the next one is sent, with the setting of that one).
    if (!fed)
        skipping = true;
    const int64_t at = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    if (skipping) {
        const int64_t want = WantedPicture();
        if (want == NoTime || at == AV_NOPTS_VALUE || want == noSkipFor || at >= FirstKept(want))
            skipping = false;
    }
    decoder->skip_frame = skipping ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    const int64_t started = ThreadCpuNs();
    const int r = avcodec_send_packet(decoder, p);
    if (r != AVERROR(EAGAIN)) {
        fed = true;
        // Every picture sent has its time here, left out or not: a picture lasts until the
        // next one sent, which need not come out.
        if (p->pts != AV_NOPTS_VALUE) {
            // Pictures that never come out (a damaged stretch) leave theirs: the oldest go first.
            if (sentPts.size() >= MaxSentTimes)
                sentPts.erase(sentPts.begin());
            sentPts.insert(std::upper_bound(sentPts.begin(), sentPts.end(), p->pts), p->pts);
        }
    }
    if (r == 0 && decoder == mm->videoCodecContext) {
        // One thread decodes the packet in the send: its pace, for OneThreadTooSlow. CPU time,
        // not wall time: other work on a busy machine says nothing about what one core can do.
        const double ns = double(ThreadCpuNs() - started);
        fOneThreadNs = fOneThreadNs > 0 ? 0.9 * fOneThreadNs + 0.1 * ns : ns;
    }
    return r;
}

void TFFMpegDecodeThread::FinishHandOver()
{
    avcodec_flush_buffers(decoder);
    decoder = handOverTo;
    handOverTo = nullptr;
    handOverDrainSent = false;
    fed = false;
    fOnSeekDecoder = decoder == mm->videoSeekCodecContext;
    ++fHandOvers;
}

void TFFMpegDecodeThread::SendVideo(AVPacket *p)
{
    if (!pendingVideo.empty()) {
        pendingVideo.push_back(p);
        SendPending();
        return;
    }
    const int r = Send(p);
    if (r == AVERROR(EAGAIN)) {
        pendingVideo.push_back(p);
        return;
    }
    av_packet_free(&p);
    // A damaged packet (the last one of a file cut short, say) is dropped and decoding goes on:
    // going back to the start would meet the same packet again, for ever.
    if (r < 0 && r != AVERROR_INVALIDDATA)
        Flush();
}

bool TFFMpegDecodeThread::SendPending()
{
    while (!pendingVideo.empty() && !Terminated()) {
        AVPacket *q = pendingVideo.front();
        const int r = Send(q);
        if (r == AVERROR(EAGAIN))
            return false;
        pendingVideo.pop_front();
        av_packet_free(&q);
        if (r < 0 && r != AVERROR_INVALIDDATA) {
            Flush();
            return false;
        }
    }
    return pendingVideo.empty();
}

void TFFMpegDecodeThread::Drain()
{
    if (!SendPending())
        return;
    if (avcodec_send_packet(decoder, nullptr) == AVERROR(EAGAIN))
        return;
    drainWanted = false;
}

int64_t TFFMpegDecodeThread::StoreAudio(AVPacket *p)
{
    std::lock_guard lock(mm->AudioMutex);
    const int64_t na = mm->notifyAudioTS.load();
    if (!mm->AudioDict) {
        av_packet_free(&p);
        return NoTime;
    }
    if (p) {
        const int64_t dts = p->dts;
        const int64_t pts = p->pts != AV_NOPTS_VALUE ? p->pts : dts;
        if (na != NoTime && pts >= na)
            mm->ATTrigger.SetEvent();
        // Only the same packet (read again after a seek) counts as stored: durations rounded up
        // may reach into the next packet's time.
        const AVPacket *stored = mm->AudioDict->GetItem(dts);
        if (stored && stored->dts == dts)
            av_packet_free(&p);
        else
            mm->AudioDict->Add(p);
        // Sound never makes the thread rest: its cache is only pruned.
        if (mm->AudioDict->isFull())
            mm->AudioDict->Prune(-1, false);
        return ToRequestBase(dts);
    }
    // The stated length of the sound may be an estimate (transport streams): the marker goes
    // after the last packet read when that reaches farther.
    const int64_t e = lastAudioEnd == NoTime ? mm->audioEnd : std::max(mm->audioEnd, lastAudioEnd);
    if (mm->AudioDict->ContainsKey(e))
        return NoTime;
    AVPacket *marker = av_packet_alloc();
    if (!marker)
        return NoTime;
    marker->dts = marker->pts = e;
    marker->pos = -1;
    mm->AudioDict->Add(marker);
    // An audio thread waiting past the last packet learns that nothing more comes.
    if (na != NoTime)
        mm->ATTrigger.SetEvent();
    return ToRequestBase(e);
}

void TFFMpegDecodeThread::ReceivePictures()
{
    if (!decoder)
        return;
    while (!Terminated()) {
        const int r = avcodec_receive_frame(decoder, frame);
        if (r == AVERROR(EAGAIN))
            break;
        if (r == AVERROR_EOF && handOverTo) {
            // Every picture of the decoder handed over is out: the other one goes on from the
            // packet that starts afresh, which waits first in pendingVideo.
            FinishHandOver();
            SendPending();
            continue;
        }
        if (r == AVERROR_EOF) {
            // Drained after the end of the file: every picture is out. The last one lasts to the
            // end of the movie (or until a picture that did not decode), and is the one shown at a
            // wanted position past it. The flush makes the decoder usable again after the next
            // seek; no new position is wanted.
            if (chainPts != NoTime) {
                const int64_t end =
                    SentAfter(chainPts, std::max(mm->Duration(), chainPts + std::max<int64_t>(mm->ptsVideoFrameStep, 1)));
                KeepHeld(end);
                std::lock_guard lock(mm->PictureMutex);
                if (mm->PictureDict)
                    mm->PictureDict->Extend(chainPts, end);
            }
            Flush();
            break;
        }
        // A decoder on several threads reports a damaged packet here, a few packets after it was
        // sent: its picture is passed over as on one thread, where the send reports it.
        if (r == AVERROR_INVALIDDATA)
            continue;
        if (r < 0) {
            Flush();
            mm->setDecodeSeek(mm->currentTS.load(), NoTime);
            break;
        }
        int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) {
            av_frame_unref(frame);
            continue;
        }
        frame->pts = pts;
        ++fPictures;
        // A picture lasts until the next one: the one before it covers every time up to it, gaps
        // of variable-rate movies and pictures lost to damage included, unless a picture left
        // out lies between them (sent, so its time is known: nothing shown between two pictures
        // out can still come). The last picture out that was not kept is kept after all when it
        // covers the one wanted.
        if (chainPts != NoTime && pts > chainPts) {
            const int64_t next = SentAfter(chainPts, pts);
            KeepHeld(next);
            std::lock_guard lock(mm->PictureMutex);
            if (mm->PictureDict)
                mm->PictureDict->Extend(chainPts, next);
        }
        chainPts = pts;
        sentPts.erase(sentPts.begin(), std::lower_bound(sentPts.begin(), sentPts.end(), pts));
        av_frame_unref(held);
        // Passed without it after a seek made while it was waited for: a miss (the seek landed
        // late, or it was left out). Passed before it was asked for: CatchUp seeks for it.
        const int64_t nv = mm->notifyVideoTS.load();
        if (nv != NoTime && nv == fSeekWait && pts > nv && !PictureCovers(nv)) {
            Missed(nv);
            av_frame_unref(frame);
            break;
        }
        // Pictures far before the one wanted are not kept, as the ones left out on the way
        // there (Send): each kept picture is new memory, which cost the way to a distant
        // picture a third more time with a large cache (the buffers of the pictures not kept
        // go back to the decoder for the next ones).
        // While playing behind the clock every picture is kept: the video thread shows the
        // newest one late rather than none (TFFMpegVideoThread's late pictures).
        const int64_t want = WantedPicture();
        const bool behind = mm->isPlaying && nv != NoTime && pts < nv && pts > mm->lastPresentedPTS.load();
        if (want == NoTime || behind || pts >= FirstKept(want)) {
            Keep(frame);
            if (behind)
                mm->VTTrigger.SetEvent();
        } else if (av_frame_ref(held, frame) < 0) {
            av_frame_unref(held);
        }
        fLastVideoTS = pts;
        av_frame_unref(frame);
    }
    const int64_t nv = mm->notifyVideoTS.load();
    if (nv != NoTime && PictureCovers(nv)) {
        fMissedTS = NoTime;
        mm->VTTrigger.SetEvent();
    }
}

void TFFMpegDecodeThread::Keep(AVFrame *f)
{
    // Its length as far as known: to the next picture's time where the pictures' times are
    // known, else not yet (the next picture out tells it, Extend).
    const int64_t end = mm->PictureEnd(f->pts);
    f->pkt_duration = end != NoTime ? end - f->pts : 0;
    std::lock_guard lock(mm->PictureMutex);
    if (!mm->PictureDict)
        return;
    const AVFrame *cached = mm->PictureDict->GetItem(f->pts);
    if (!cached || cached->pts != f->pts)
        mm->PictureDict->Add(f);
}

void TFFMpegDecodeThread::KeepHeld(int64_t next)
{
    // held is the last picture out (nothing came between) when its pts is chainPts; next is where
    // it ends.
    if (!held->buf[0] || held->pts != chainPts)
        return;
    const int64_t want = WantedPicture();
    if (want != NoTime && held->pts <= want && next > want)
        Keep(held);
}

void TFFMpegDecodeThread::Unreachable(int64_t nv)
{
    // Answered once: the video thread shows the nearest picture before nv and asks no more.
    std::lock_guard lock(mm->DecodeSeekMutex);
    mm->unreachableTS = nv;
    mm->decodeSeekTS = NoTime;
    fMissTarget = NoTime;
    mm->VTTrigger.SetEvent();
}

void TFFMpegDecodeThread::Missed(int64_t nv)
{
    // Look again from the waited-for position, or before the last seek when that did not reach
    // it. Each further miss of the same picture doubles the distance (one frame step first), so
    // that a demuxer landing a whole key-frame interval late is caught up in a few seeks.
    std::lock_guard lock(mm->DecodeSeekMutex);
    if (nv != fMissedTS) {
        fMissedTS = nv;
        fBackOff = 0;
    }
    int64_t target = nv;
    // The picture that shows there may have been left out on the way (a variable-rate movie
    // whose pictures' times are not known yet): the next try decodes every picture.
    noSkipFor = nv;
    const int64_t last = fLastSeekTarget.load();
    if (last != NoTime && last <= target) {
        fBackOff = fBackOff > 0 ? fBackOff * 2 : mm->ptsVideoFrameStep;
        target = last - fBackOff;
    }
    // Read from the very start and still missing: the file has no such picture.
    if (last != NoTime && last <= 0 && target < 0) {
        mm->unreachableTS = nv;
        mm->VTTrigger.SetEvent();
        target = NoTime;
    }
    mm->decodeSeekTS = target;
    fMissTarget = target;
    seekState = 1;
}

bool TFFMpegDecodeThread::CatchUp()
{
    const int64_t nv = mm->notifyVideoTS.load();
    const int64_t na = mm->notifyAudioTS.load();
    if (nv == NoTime && na == NoTime)
        return false;
    // A position is already wanted (a miss found while taking pictures, say): the next pass
    // serves it. Judging the same wait again would count that miss twice.
    if (mm->decodeSeekTS.load() != NoTime)
        return true;
    if ((mm->videoCodecContext && lastReadVideoDTS == NoTime) || (mm->audioCodecContext && lastReadAudioDTS == NoTime))
        return false;
    const bool videoWaits = nv != NoTime && !PictureCovers(nv);
    if (nv != NoTime && !videoWaits)
        mm->VTTrigger.SetEvent();
    const bool audioWaits = na != NoTime && !AudioHas(na);
    // The decoder holds a few packets before it gives their pictures, so the picture position
    // is compared with the last picture decoded, not with the last packet read.
    const int64_t lastVideo = fLastVideoTS.load();
    if ((videoWaits || audioWaits) &&
        (mm->atEOF || (videoWaits && lastVideo != NoTime && nv < lastVideo) || (audioWaits && na < lastReadAudioDTS))) {
        // Read to the end without meeting the picture after a seek made for it: the seek landed
        // past its key frame (no later picture came to show it), which is a miss like any other;
        // a picture asked for after the decoder had passed it is sought as any other.
        // Decoded to the end from a picture before it: nv lies past the last picture, which
        // is the answer.
        if (mm->atEOF && videoWaits && lastVideo != NoTime && lastVideo < nv && !drainWanted) {
            if (mm->unreachableTS.load() != nv)
                Unreachable(nv);
            return false; // nothing more to read: the thread rests
        }
        if (mm->atEOF && videoWaits && nv < mm->Duration() && nv == fSeekWait) {
            Missed(nv);
            return mm->decodeSeekTS.load() != NoTime;
        }
        const int64_t t = mm->setDecodeSeek(videoWaits ? nv : NoTime, audioWaits ? na : NoTime);
        if (t != NoTime && t < mm->Duration())
            return true;
        std::lock_guard lock(mm->DecodeSeekMutex);
        mm->decodeSeekTS = NoTime;
    }
    // A thread waits for data still to be read, so reading goes on through the full cache: the
    // pictures ahead of the one shown must be free to go too, or the cache grows without bound
    // (sound that lies farther on in the file than the pictures).
    if (PicturesFull()) {
        mm->PruneCache(false, false);
        return true;
    }
    return false;
}

void TFFMpegDecodeThread::Sleep()
{
    if (!mm->atEOF) {
        const int64_t last = fLastVideoTS.load();
        const int64_t low = last == NoTime ? 0 : last - 30 * step;
        mm->notifyDecoderTS = std::max<int64_t>(0, low);
    }
    fResting = true;
    threads::WakeGuiWaiters();
    mm->DTTrigger.WaitUntil([this] { return Terminated(); });
    fResting = false;
    mm->DTTrigger.ResetEvent();
    mm->PruneCache(false);
}

void TFFMpegDecodeThread::Flush()
{
    if (mm->videoCodecContext)
        avcodec_flush_buffers(mm->videoCodecContext);
    if (mm->videoSeekCodecContext)
        avcodec_flush_buffers(mm->videoSeekCodecContext);
    // Whichever decoder comes next starts from the next packet.
    skipping = false;
    chainPts = NoTime;
    sentPts.clear();
    if (held)
        av_frame_unref(held);
    handOverTo = nullptr;
    handOverDrainSent = false;
    fed = false;
    // The audio thread owns its decoder and flushes it when it sees this count change.
    ++mm->audioFlushRequests;
    for (AVPacket *p : pendingVideo)
        av_packet_free(&p);
    pendingVideo.clear();
    drainWanted = false;
    seekState = 1;
}
