#pragma once
// The decode thread: the one reader of a movie. It demultiplexes packets, decodes the pictures
// into the picture cache, stores the sound packets undecoded in the audio cache, serves the seek
// requests of the video and audio threads (decoding on when the position lies shortly ahead,
// seeking otherwise) and sleeps on the movie's DTTrigger while the picture cache is full or the
// end has been read. The movie creates it when a movie opens and ends it when it closes.
#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "FFMPegMovie.h"

struct AVCodecParameters;

class TFFMpegDecodeThread : public TFFMpegThread {
public:
    // Starts at once.
    explicit TFFMpegDecodeThread(TFFMpegMovie *aMovie);
    ~TFFMpegDecodeThread() override;

    // A picture ahead of the last one decoded is reached by decoding on or by a seek to the key
    // frame before it, whichever decodes less (SeekIsSooner). Where the key frames are not known
    // (no index), requests up to this many frame steps ahead are decoded on, farther ones sought.
    static constexpr int DecodeOnSteps = 16;
    // What a seek costs beyond its decoding, in pictures decoded on one thread: the demuxer's
    // seek, the flush and the decoder's start at the key frame.
    static constexpr int SeekOverheadPictures = 1;

    // What the thread has done so far, for the movie-information display and tests.
    int64_t SeekCount() const { return fSeekCount.load(); }
    int64_t LastSeekTarget() const { return fLastSeekTarget.load(); }
    int64_t LastVideoTS() const { return fLastVideoTS.load(); }
    // True while the thread sleeps on DTTrigger.
    bool Resting() const { return fResting.load(); }
    // How many times the pictures went on from the other decoder (one thread / several), at a
    // key frame, and whether the seek decoder is the one in use.
    int64_t HandOverCount() const { return fHandOvers.load(); }
    bool OnSeekDecoder() const { return fOnSeekDecoder.load(); }
    // Pictures that came out of the decoders so far.
    int64_t PicturesDecoded() const { return fPictures.load(); }

    // The seek decoder is taken after a seek when the wanted picture lies more than this many
    // frame steps past the packet decoding starts from (the movie's seekDecoderFrom, else by
    // picture size: SeekDecoderSteps).
    int64_t SeekDecoderFrom() const;
    // Frame threads start slowly (each thread's first pictures: new memory for its own context),
    // and then go faster than one. On 8 cores, quiet, 24 pictures past a key frame at 720p took
    // 39-50 ms on one thread and 53-58 ms on frame threads just started; once started, 47 ms on
    // one thread and 32 on frame threads (FFmpeg's own frame threads: 33), and they passed one
    // thread from about 9 pictures on. With six busy loops beside them both took 40 ms. The start
    // comes once an open, and the first such seek pays it. Small pictures are fast on one thread,
    // and the larger the picture the more the threads gain, faster than its side: from 16
    // pictures at 720p, 12 from 1080p on, 54 at 480p.
    static int64_t SeekDecoderSteps(int width, int height);
    // True when one thread cannot keep up with the pictures at the current speed: more pixels a
    // second than OneThreadPixels, or slower than that on the pictures decoded so far. Playing
    // then goes on the threaded decoder.
    bool OneThreadTooSlow() const;
    static constexpr double OneThreadPixels = 150e6;
    // While such a movie plays, the picture cache holds this many pictures (TFrameList::
    // playingLimit): enough ahead for the frame threads' bursts, a few behind for stepping back.
    bool PlayingWindow() const;
    static constexpr int PlayingWindowPictures = 24;
    // Before its player has been shown (a movie opened behind another page at start), a paused
    // movie is decoded only this many frame steps past the current picture: nothing is seen of it
    // yet. Shown, or playing, it fills its cache as usual.
    static constexpr int UnseenReadAheadSteps = 10;
    bool UnseenReadAheadDone() const;
    // While sound is wanted, packets are read on past video packets the decoder has not taken
    // yet, up to this many of those: sound is read ahead of slow pictures.
    static constexpr size_t MaxPendingVideo = 250;
    // On the way to a wanted picture after a seek, the pictures before it are not kept, and the
    // decoder leaves out those that no other picture refers to: a jump decodes no more than
    // showing that picture needs (at 720p, 24 pictures past a key frame, decoding the
    // unreferenced ones among the last 10 took a quarter more time). A step back (the picture
    // after the one wanted is cached) keeps this many frame steps before it, decoded whole, so
    // that the next steps back are cached too. Each kept picture is new memory for the seek
    // decoder: keeping 30 made the way to the last picture of a 250-frame interval 35 to 45 ms
    // longer than keeping 10, at 720p.
    static constexpr int SkipUntil = 10;
    // How many times as fast as one thread the seek decoder is taken to reach a distant picture
    // (measured 1.7 at 720p, more on larger pictures): taken high, so that where the two are
    // close a seek stays the choice.
    static constexpr int SeekDecoderGain = 3;
    // True when decoding may start afresh at this packet with the pictures that follow it in
    // decode order exactly as they come on from the packets before it: nothing after it refers
    // to a picture before it, and nothing before it is shown after it. Known only for some
    // codecs; false for every other.
    static bool StartsAfresh(const AVCodecParameters *par, const AVPacket *p);

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    void Pass();
    void SetPlayingWindow();
    void SeekService();
    void ReadPacket();
    void AtEnd();
    void ReceivePictures();
    void SendVideo(AVPacket *p);
    int Send(AVPacket *p);
    AVCodecContext *DecoderFor(const AVPacket *p);
    int64_t WantedPicture();
    // The key frame a seek to ts would start from, by the demuxer's index (in the stream's time
    // from its start); false without one.
    bool KeyFrameBefore(int64_t ts, int64_t &key) const;
    // True when a picture at ts, ahead of the last one decoded (lastVideo), is reached sooner by a
    // seek to the key frame before it than by decoding on: the pictures each way decodes, on the
    // decoder it would use (the seek decoder counted SeekDecoderGain times as fast), plus the
    // seek's own cost. Without an index: farther than DecodeOnSteps frame steps.
    bool SeekIsSooner(int64_t ts, int64_t lastVideo) const;
    void FinishHandOver();
    bool SendPending();
    void Drain();
    int64_t StoreAudio(AVPacket *p);
    bool CatchUp();
    void Missed(int64_t nv);
    void Unreachable(int64_t nv);
    void Keep(AVFrame *f);
    void KeepHeld(int64_t before);
    void Sleep();
    void Flush();
    void NewPacket();
    void Cleanup();
    bool PictureCovers(int64_t ts);
    bool AudioHas(int64_t ts);
    bool PicturesFull();
    // An audio position in the time base of requests (the video one when there are pictures).
    int64_t ToRequestBase(int64_t audioTS) const;

    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    // Video packets the decoder could not take yet (it answered EAGAIN), in demux order.
    std::deque<AVPacket *> pendingVideo;
    // The end of the file was read and the decoder still has to be told (drained).
    bool drainWanted = false;
    // The decoder in use (the movie's videoCodecContext or videoSeekCodecContext); the other one
    // is always flushed. fed: a packet went in since it was last flushed.
    AVCodecContext *decoder = nullptr;
    bool fed = false;
    // Handing over at a key frame: the decoder in use is drained (every picture taken out) and
    // flushed before handOverTo gets the key frame, so no picture is lost, doubled or changed.
    AVCodecContext *handOverTo = nullptr;
    bool handOverDrainSent = false;
    // Pictures no other refers to are being left out (Send).
    bool skipping = false;
    // The picture the last seek was a jump to (NoTime after a step back). How many frame steps
    // before the wanted picture the pictures on the way are decoded whole and kept: none on a
    // jump's way to its picture, else SkipUntil (a step back, decoding on to a picture ahead).
    int64_t jumpWanted = NoTime;
    int64_t KeepSteps(int64_t want) const;
    // The first time kept (and decoded whole) on the way to want.
    int64_t FirstKept(int64_t want) const;
    // A wanted position that was missed: the next try leaves nothing out.
    int64_t noSkipFor = NoTime;
    // The picture the video thread waited for when the last seek was made (NoTime: none): only a
    // seek made for a picture can miss it. One asked for after the decoder passed it without
    // keeping it (wanted later) is sought as any other, not taken for a picture the file lacks.
    int64_t fSeekWait = NoTime;
    // The times of the packets sent since the decoders were flushed and not yet passed by a
    // picture out, ascending: a picture lasts until the next of them.
    std::vector<int64_t> sentPts;
    static constexpr size_t MaxSentTimes = 1024;
    // The first sent time after after, if before upTo; else upTo.
    int64_t SentAfter(int64_t after, int64_t upTo) const;
    std::atomic<int64_t> fHandOvers{0};
    std::atomic<bool> fOnSeekDecoder{false};
    std::atomic<int64_t> fLastVideoTS{NoTime};
    // Where the sound read so far has come to, in the time base of requests: the position of the
    // last audio packet read (or of the end marker), against which audio requests are judged.
    int64_t lastAudioMark = NoTime;
    int64_t lastReadVideoDTS = NoTime;
    int64_t lastReadAudioDTS = NoTime;
    // Where the farthest audio packet read ends.
    int64_t lastAudioEnd = NoTime;
    int64_t step = 1;
    // How much later than it is decoded a key frame is shown (the pictures reordered after it).
    int64_t keyLead = 0;
    std::atomic<int64_t> fLastSeekTarget{NoTime};
    int seekState = 1;
    // The waited-for position last missed and how far the last seek went back for it.
    int64_t fMissedTS = NoTime;
    int64_t fBackOff = 0;
    // The position a miss asked for (before the picture waited for, on purpose); NoTime once served.
    int64_t fMissTarget = NoTime;
    std::atomic<int64_t> fSeekCount{0};
    std::atomic<int64_t> fPictures{0};
    // CPU nanoseconds a packet took on the one-thread decoder (a running average; 0: none yet).
    double fOneThreadNs = 0;
    bool SoundWanted() const;
    // The last picture that came out since the decoders were flushed (NoTime: none).
    int64_t chainPts = NoTime;
    // A packet was read since the movie opened.
    bool readAny = false;
    // The last picture out that was not kept (far before the one wanted): kept after all when
    // the next picture out lies past the one wanted, since it is the picture that covers it.
    AVFrame *held = nullptr;
    std::atomic<bool> fResting{false};
};
