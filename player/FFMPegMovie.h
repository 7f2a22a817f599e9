#pragma once
// The movie: opens a movie from a stream or a file through FFmpeg, sets up its video and audio
// decoders and holds what the decode, video and audio threads share: the picture and audio-packet
// caches, the positions through which the threads ask each other for data, the events that wake
// them and the mutexes that guard the shared parts.
//
// Positions. Picture positions ("TS") are in the video stream's time base, audio positions in the
// audio stream's, and both count from the movie's origin: the video stream's first time stamp
// (the audio stream's for a movie without pictures). The decode thread moves every packet onto
// that origin as it reads it, so the caches, the requests and the frame numbers all agree; files
// that do not start at 0 (Matroska at 23 ms, transport streams at 1.4 s) need no special case.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <QString>

#include "foundation/Stream.h"
#include "foundation/Threads.h"

#include "FFMPegPictureTimes.h"
#include "FFMPegPicturePool.h"

struct AVFormatContext;
struct AVInputFormat;
struct AVIOContext;
struct AVStream;
struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct AVBufferPool;
struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

class TFFMpegMoviePlayer;
class TFFMpegDecodeThread;
struct TStreamInput;

// No time stamp.
constexpr int64_t NoTime = 0x7FFF000000000000LL;

enum TFFMpegStatus {
    ffsPlay,
    ffsMovie,
    ffsFrame,
    ffsEOF,
    ffsReadComplete,
    ffsFrameCached,
    ffsSeekError,
    ffsSeekRewind,
    ffsIdle
};

using TStatusCallbackMethod = std::function<void(TFFMpegStatus)>;

class EFFMPeg : public std::runtime_error {
public:
    explicit EFFMPeg(int ec);
    EFFMPeg(const QString &msg, int ec = 0);
    QString message() const { return QString::fromStdString(what()); }
    // FFmpeg's words for errorCode ("Invalid data found when processing input"); empty for none.
    QString Reason() const;
    int errorCode;
};

class EFFMpegMemory : public EFFMPeg {
public:
    using EFFMPeg::EFFMPeg;
};

// Decoded pictures in ascending pts. A picture in a TPicturePool's memory is kept by reference;
// any other is copied into memory of the list's own pool: a decoder whose own buffers all stayed
// referenced by the cache would make a fresh (zeroed) buffer for every picture, which at 4K cost
// more than decoding. size counts the bytes of a picture of each frame's format and size.
//
// A frame's pkt_duration is its length as the decode thread knows it (the next picture's time
// less its own), or 0 while that is not known: containers' durations are not taken (MP4's are
// decode-time steps, Matroska's rounded to milliseconds), and a length guessed too long would
// make the picture cover the next one's time before that one is decoded.
class TFrameList {
public:
    TFrameList() = default;
    ~TFrameList();
    TFrameList(const TFrameList &) = delete;
    TFrameList &operator=(const TFrameList &) = delete;

    // Stores frame (a reference or a copy) under its pts, replacing a frame with the same pts. Returns false
    // when the copy could not be made.
    bool Add(const AVFrame *frame);
    // Removes and frees the frame with exactly this pts.
    void Remove(int64_t pts);
    // The frame that covers pts: the frame at exactly pts, else the last frame before it when
    // pts lies before that frame's pts + its known length.
    AVFrame *GetItem(int64_t pts) const;
    // The last frame at or before pts whatever its duration, or null.
    AVFrame *Before(int64_t pts) const;
    // The first frame after pts, or null.
    AVFrame *After(int64_t pts) const;
    // A picture lasts until the next one's time stamp: the frame at exactly pts is made to last
    // until end (gaps of variable-rate movies, pictures lost in a damaged file) once that is known.
    void Extend(int64_t pts, int64_t end);
    bool ContainsKey(int64_t pts) const { return GetItem(pts) != nullptr; }
    void Clear();
    // Frees entries from the end farther from preserve while size >= 4/5 of maxSize; with force,
    // lowers maxSize by a quarter until something goes or the list is empty. True when freed.
    // keepAhead (without force) frees only entries before the one that covers preserve: while
    // playing forward, the pictures after it are the next to be shown, and the decoder has
    // passed them, so one freed there would come back only through a seek.
    bool prune(int64_t preserve, bool force, bool keepAhead = false);
    bool isFull() const { return size >= Limit(); }
    int Count() const { return static_cast<int>(fItems.size()); }
    AVFrame *Items(int i) const { return fItems[i]; }
    // The limit in force: maxSize, or the playing window when that is smaller.
    int64_t Limit() const { return std::min(maxSize, playingLimit); }

    int64_t size = 0;
    int64_t maxSize = INT64_MAX;
    // While a movie of large pictures plays, the cache holds a few pictures around the one shown
    // instead of filling maxSize (TFFMpegDecodeThread::PlayingWindow): the memory of the pictures
    // passed goes back to the decoder, where every new picture would otherwise be new memory.
    int64_t playingLimit = INT64_MAX;

private:
    // The first index whose pts is above key.
    size_t UpperBound(int64_t key) const;
    void RemoveAt(size_t i);
    bool PruneOnce(int64_t preserve, bool keepAhead);
    AVFrame *Copy(const AVFrame *frame);
    std::vector<AVFrame *> fItems;
    AVBufferPool *fPool = nullptr;
    int fPoolSize = 0;
};

// Undecoded packets in ascending dts; the list owns its packets. size counts their payloads.
class TPacketList {
public:
    TPacketList() = default;
    ~TPacketList();
    TPacketList(const TPacketList &) = delete;
    TPacketList &operator=(const TPacketList &) = delete;

    // Takes packet over, keyed by its dts; a packet with the same dts is freed first.
    void Add(AVPacket *packet);
    void Remove(int64_t dts);
    // The packet that covers dts (dts <= t < dts + duration), or null.
    AVPacket *GetItem(int64_t dts) const;
    bool ContainsKey(int64_t dts) const { return GetItem(dts) != nullptr; }
    // The first packet at or after dts, or the last one when all lie before; false when empty.
    bool TryGetValue(int64_t dts, AVPacket *&packet) const;
    // The dts of the last packet at or before high when it lies in [low, high), else -1.
    int64_t HighestBefore(int64_t low, int64_t high) const;
    void Clear();
    // As TFrameList::prune; a preserve of -1 frees the oldest packets first.
    bool Prune(int64_t preserve, bool force);
    bool isFull() const { return size >= maxSize; }
    int Count() const { return static_cast<int>(fItems.size()); }
    AVPacket *Items(int i) const { return fItems[i]; }

    int64_t size = 0;
    int64_t maxSize = INT64_MAX;

private:
    size_t LowerBound(int64_t key) const;
    void RemoveAt(size_t i);
    bool PruneOnce(int64_t preserve);
    std::vector<AVPacket *> fItems;
};

// The memory the caches of one movie may share: the machine's available memory
// (MemAvailable of meminfoPath), never more than CacheMemoryCap. The per-cent shares are taken
// from this. 0 when the file cannot be read.
int64_t AvailableCacheMemory(const QString &meminfoPath = QStringLiteral("/proc/meminfo"));
constexpr int64_t CacheMemoryCap = int64_t(4) << 30;
// What a movie assumes when meminfo cannot be read.
constexpr int64_t CacheMemoryFallback = int64_t(1) << 30;

class TFFMpegMovie {
public:
    TFFMpegMovie();
    ~TFFMpegMovie();
    TFFMpegMovie(const TFFMpegMovie &) = delete;
    TFFMpegMovie &operator=(const TFFMpegMovie &) = delete;

    // Takes aStream over (also when the open fails) and opens the movie it holds; null does
    // nothing.
    void OpenMovie(TStream *aStream, const QString &inFilename);
    void OpenMovie(const QString &inFilename);
    void OpenPre();
    void OpenPost();
    void CloseMovie();

    // Frames. Frame n is the movie's n-th picture in display order (from 0), whatever its time:
    // the one place where frame numbers and positions are turned into each other, for the frame
    // counter and slider, the steps, the session record and the benches alike. The pictures'
    // times are read once after the open (TPictureTimes); until then, and for a stream whose
    // packets carry no times, frame n is the one at n frame durations of the average rate (which
    // is the same picture in a constant-rate movie).
    //
    // The frame count: the pictures read, else as the container states it, else from the
    // duration and frame rate; -1 without a video stream.
    int64_t FrameCount() const;
    // The video stream's length from the origin (the audio stream's without pictures), in its
    // time base; 0 when closed.
    int64_t Duration() const { return fDuration; }
    // Where frame n starts, and the frame shown at a position: the last picture starting at or
    // before it (in a gap, the picture before the gap), counted from the origin.
    int64_t FrameTS(int64_t frame) const;
    int64_t FrameAt(int64_t ts) const;
    // The start of the picture shown at ts (FrameTS (FrameAt (ts))), and of the one after it.
    int64_t FrameStartAt(int64_t ts) const { return FrameTS(FrameAt(ts)); }
    int64_t NextFrameTS(int64_t ts) const { return FrameTS(FrameAt(ts) + 1); }
    // Where the picture starting at pts ends: the next picture's start, the end of the movie for
    // the last; NoTime while the pictures' times are not known or none starts at pts.
    int64_t PictureEnd(int64_t pts) const;
    // True once the pictures' times are known: frame numbers count pictures exactly.
    bool FramesCounted() const { return pictureTimes && pictureTimes->Times() != nullptr; }
    // True once the reading of the pictures' times has ended (with or without them): frame
    // numbers no longer change.
    bool FramesSettled() const { return !videoStream || !pictureTimes || pictureTimes->Finished(); }
    // Set when the pictures' times became known: the frame numbers of the positions may have
    // changed, and the video thread reports the shown frame again. A frame asked for before then
    // (askedFrame, at askedFrameTS on the grid, under FrameSeekMutex) is asked for again by its
    // number while the position is still the one it was asked at.
    std::atomic<bool> framesRenumbered{false};
    std::atomic<int64_t> askedFrame{-1};
    std::atomic<int64_t> askedFrameTS{NoTime};
    // Clock ticks (frequency per second) from the origin to position ts at a playing speed,
    // from the time base: right for any frame rate, where ts need not be a multiple of a step.
    int64_t TicksOf(int64_t ts, int64_t frequency, double speed) const;
    int64_t effectiveTS() const;
    int64_t setDecodeSeek(int64_t vts, int64_t ats);
    // Frees cache memory around currentTS; while the movie plays, pictures after the current
    // one stay unless forced or keepAhead is false (TFrameList::prune's keepAhead). True when
    // nothing was freed.
    bool PruneCache(bool force, bool keepAhead = true);
    void doStatusCallback(TFFMpegStatus aStatus);

    int64_t AudioCacheLimit() const;
    void SetAudioCacheLimit(int64_t v);
    int64_t PictureCacheLimit() const;
    void SetPictureCacheLimit(int64_t v);
    int64_t CacheLimit() const { return AudioCacheLimit() + PictureCacheLimit(); }

    QString VideoCodecName() const;
    QString PixelFormatName() const;
    QString AudioCodecName() const;
    int AudioChannels() const;
    int AudioBitsPerSample() const;

    // True on the decode thread of this movie.
    bool OnDecodeThread() const { return std::this_thread::get_id() == decodeThreadId.load(); }
    // The stream that requests are placed in: video when there is one, else audio.
    int MainStreamIndex() const { return videoStreamIndex >= 0 ? videoStreamIndex : audioStreamIndex; }
    // The stream time stamp of the origin in each stream's time base.
    int64_t videoOrigin = 0;
    int64_t audioOrigin = 0;
    // Where the sound ends, from the origin in the audio time base.
    int64_t audioEnd = 0;

    TFFMpegMoviePlayer *mp = nullptr;
    QString Filename;
    std::unique_ptr<TStream> fileStream;
    // Guards fileStream, which the decode thread's demuxer and the picture-time reading share.
    std::mutex fileStreamMutex;
    std::unique_ptr<TPictureTimes> pictureTimes;
    const AVInputFormat *iFormat = nullptr;
    AVFormatContext *aContext = nullptr;
    AVIOContext *anIOContext = nullptr;
    int videoStreamIndex = -1;
    AVStream *videoStream = nullptr;
    const AVCodec *videoCodec = nullptr;
    // The video decoder on one thread: every picture of steady playing comes from it.
    AVCodecContext *videoCodecContext = nullptr;
    // The coded size as the decoder was opened with it: the decode thread changes the context's
    // own (aligned to the codec's blocks once a picture is decoded) while others may read it.
    int codedWidth = 0, codedHeight = 0;
    // A second decoder of the same stream on several threads (null when the movie decodes on
    // one): it reaches a picture far from its key frame several times sooner, at a higher cost
    // in all, so the decode thread takes it only for the way from a key frame to a distant
    // picture and hands back to videoCodecContext at a key frame (TFFMpegDecodeThread).
    AVCodecContext *videoSeekCodecContext = nullptr;
    // The memory both video decoders take their pictures from (and the picture cache keeps).
    std::unique_ptr<TPicturePool> picturePool;
    int audioStreamIndex = -1;
    AVStream *audioStream = nullptr;
    AVCodecContext *audioCodecContext = nullptr;
    const AVCodec *audioCodec = nullptr;
    SwsContext *swsContext = nullptr;
    // The video stream's display matrix (rotation and flips of a phone's shot), when it has one.
    int32_t displayMatrix[9] = {};
    bool hasDisplayMatrix = false;
    // The open read packets to find a first picture: the demuxer no longer stands at the start.
    bool demuxerProbed = false;
    std::atomic<bool> atEOF{false};
    std::unique_ptr<TFrameList> PictureDict;
    std::unique_ptr<TPacketList> AudioDict;
    int64_t ptsVideoFrameStep = 0;
    int64_t ptsAudioFrameStep = 0;
    std::atomic<TFFMpegStatus> status{ffsIdle};
    std::atomic<int64_t> requestTS{NoTime};
    std::atomic<int64_t> decodeSeekTS{0};
    std::atomic<int64_t> notifyVideoTS{NoTime};
    std::atomic<int64_t> notifyAudioTS{NoTime};
    std::atomic<int64_t> notifyDecoderTS{NoTime};
    // A waited-for position (notifyVideoTS) that no picture will ever cover (past the last
    // picture of a file cut short, say): the decode thread sets it once it knows, and the video
    // thread shows the nearest picture before it instead of asking again.
    std::atomic<int64_t> unreachableTS{NoTime};
    std::atomic<bool> isPlaying{false};
    SDL_Window *panel = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    std::atomic<int64_t> currentTS{0};
    std::atomic<int64_t> currentDTS{0};
    std::atomic<int64_t> currentNow{0};
    std::atomic<int64_t> lastPresentedPTS{NoTime};
    threads::TEvent DTTrigger, ATTrigger, VTTrigger;
    mutable std::recursive_mutex RenderTextureMutex, FrameSeekMutex, DecodeSeekMutex, PictureMutex, AudioMutex;
    std::atomic<bool> forceRedraw{false};
    std::unique_ptr<TFFMpegDecodeThread> decodeThread;
    std::atomic<std::thread::id> decodeThreadId{};

    // The audio decoder belongs to the audio thread. The decode thread does not flush it; it
    // counts the flushes it wants here, and the audio thread flushes its decoder when the count
    // has changed since it last looked (TakeAudioFlush).
    std::atomic<int64_t> audioFlushRequests{0};
    bool TakeAudioFlush(int64_t &seen) const;

    // Per cent of AvailableCacheMemory() given to the picture and audio caches at each open.
    int maxPictureCache = 60;
    int maxAudioCache = 10;
    // Threads of the seek decoder (videoSeekCodecContext) at each open: 0 is FFmpeg's own
    // automatic choice for frame threads (one more than the usable cores, at most
    // MaxVideoDecoderThreads), 1 decodes on the decode thread alone (no seek decoder). More
    // threads seek faster through long key-frame intervals but hold more packets before giving
    // the first picture.
    int videoDecoderThreads = 0;
    static constexpr int MaxVideoDecoderThreads = 16;
    // Frame steps past a key frame from which a seek goes on the seek decoder (0: chosen by the
    // picture size, TFFMpegDecodeThread::SeekDecoderSteps).
    int seekDecoderFrom = 0;
    // The seek decoder's thread count for a wanted count (0: automatic). Chosen by what was
    // measured fastest, with the right picture, at the machine's load (bench/player, section 4,
    // 8 cores, worst frames, medians of 7 interleaved runs at a load of 9 to 11): 720p GOP 25
    // 1 / 4 / 7 / 9 / 12 threads 103 / 111 / 94 / 93 / 113 ms, 1080p GOP 25 222 / 160 / 144 /
    // 140 / 125, 720p GOP 250 747 / 628 / 508 / 495 / 502, 1080p GOP 250 1620 / 1585 / 1327 /
    // 1210 / 1105; quiet, 1080p GOP 250 FFmpeg's automatic 9 took 267 ms against 345 on 7. More
    // than FFmpeg's count gains only by taking cores from the machine's other work.
    static int VideoDecoderThreadCount(int wanted);
    // The threads of the open movie's seek decoder (1: it has none).
    int SeekDecoderThreads() const;
    // Whether the pictures' times are read after each open (TPictureTimes); without them frame
    // numbers follow the grid of the average rate (tests of the decoding without them).
    bool countPictures = true;
    // Where the available memory is read from at each open.
    QString meminfoPath = QStringLiteral("/proc/meminfo");
    // The movie's own status callback; called on the GUI thread.
    TStatusCallbackMethod StatusCallback;

private:
    AVCodecContext *OpenVideoDecoder(int threads);
    // Starts reading the pictures' times on a demuxer of their own over the same input.
    void StartPictureTimes();
    // The picture times when known (null otherwise).
    std::shared_ptr<const TPictureTimes::TTimes> Times() const;
    void OpenInput(const char *url);
    void MakeIOContext();
    void FreeIOContext();
    void SetUpSteps();
    // Refuses a movie of which no picture decodes within its first seconds (cut short, damaged).
    void CheckFirstPicture();
    void FreeDecodersAndCaches();

    // How the decode thread's demuxer reads fileStream.
    std::unique_ptr<TStreamInput> fStreamInput;
    int64_t fDuration = 0;
    int64_t fFrameCount = -1;
    // The exact frame duration as a fraction of time-base units.
    int64_t fFrameNum = 0, fFrameDen = 1;
};

// The base of the player's worker threads.
class TFFMpegThread : public threads::TThread {
public:
    TFFMpegThread(TFFMpegMovie *aMovie, const QString &name) : TThread(name), mm(aMovie) {}
    // Stores the status in the movie and hands it to the GUI thread; returns when it was handled.
    // pending and meanwhile as threads::Synchronize takes them.
    void doStatusCallback(TFFMpegStatus aStatus, const std::function<bool()> &pending = nullptr,
                          const std::function<void()> &meanwhile = nullptr);

protected:
    TFFMpegMovie *mm;
};

// The library versions of this build, one line each (CR LF).
QString FFMpegVersionInfo();
