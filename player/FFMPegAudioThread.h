#pragma once
// The audio thread and its tempo filter. While the movie plays, the thread follows the movie
// clock through the audio cache, decodes the packet at the clock, passes the sound through the
// filter graph (format, tempo, fade-in) and queues it on an SDL audio device without a callback,
// staying a little ahead of the clock. While paused the queue is emptied and the thread sleeps.
//
// The device is opened when the movie first plays, and closed again once it has been paused for
// CloseAfterPause: SDL's device thread runs on while its device is paused (it plays silence), so
// a paused device would keep a program at rest busy for ever. The next play opens it again.
#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdint>
#include <deque>
#include <vector>

#include <QString>

#include "FFMPegMovie.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

struct AVFilter;
struct AVFilterGraph;
struct AVFilterContext;
class TFFMpegMoviePlayer;

// The tempo stages of a speed: two atempo values (1 = stage absent) and the sample rate the
// sound is brought to, so that tempo1 x tempo2 x rate / sampleRate equals the speed. The tempos
// keep full precision; the rate is rounded.
struct TTempoPlan {
    double tempo1 = 1;
    double tempo2 = 1;
    int sampleRate = 0;
};
TTempoPlan PlanTempo(double speed, int sampleRate);

// How far ahead, in seconds of movie, the tempo stages of a speed bring the sound out (0 without
// a stage). After silence each stage's alignment settles about half its window ahead of where
// it reads (within continuous sound it stays nearer); a second stage's lead counts in its own
// input, which runs tempo1 times the movie. Onsets after quiet are where an offset is heard, so
// the sound is placed for that case.
double TempoLead(double speed, int sampleRate);

// Where the sound that leaves the filter graph belongs in the movie. The graph takes frames in
// runs of continuous movie time (a new run after each jump of position) and holds some of each
// back; each sample it gives out stands for `speed` samples taken in, brought ahead by the
// tempo stages' lead. Positions are in seconds of movie.
class TAudioTimeline {
public:
    // A new graph: rate is the sample rate of the sound taken in and of the device.
    void Reset(int rate, double speed, double lead);
    // samples written into the graph, the first of them at position (NaN: following the last).
    void Written(double position, int64_t samples);
    struct TOut {
        int stale = 0;        // leading samples that belong to a run before the newest: not to be played
        double position = 0;  // where the first sample after those belongs
        int64_t run = 0;      // the run it belongs to (counts up from 1)
    };
    // Takes n samples from the graph's output, in order.
    TOut Output(int n);
    // Movie seconds taken in and not yet given out (what the graph holds back).
    double Held() const;
    double Speed() const { return fSpeed; }
    int Rate() const { return fRate; }

private:
    struct TRun {
        double start; // index of its first sample among those written since the reset
        double position;
        int64_t id;
    };
    // The input sample that output sample k stands for.
    double InputIndex(int64_t k) const { return double(k) * fSpeed + fLead * fRate; }

    int fRate = 0;
    double fSpeed = 1, fLead = 0;
    std::deque<TRun> fRuns;
    int64_t fWritten = 0, fOut = 0, fRunCount = 0;
};

class TAudioFilter {
public:
    TAudioFilter() = default;
    ~TAudioFilter();
    TAudioFilter(const TAudioFilter &) = delete;
    TAudioFilter &operator=(const TAudioFilter &) = delete;

    // Stores the values; true when any of them changed.
    bool SetFilterParams(AVSampleFormat outputFormat, double speed, double fadeIn);
    // Rebuilds the graph for the stored values and the movie's audio stream.
    void updateFilter(TFFMpegMovie *mm);
    // The same for a sound described by its values. Raises EFFMPeg when an instance cannot be made
    // or linked; a graph that does not configure leaves the filter inactive.
    // Its time stamps count samples from the graph's start, so that each rebuild fades in.
    void updateFilter(int sampleRate, AVSampleFormat sampleFormat, const AVChannelLayout &layout);

    bool isActive() const { return filterGraph != nullptr; }
    AVFilterContext *Input() const { return filterForInput; }
    AVFilterContext *Output() const { return filterForOutput; }
    AVFilterGraph *Graph() const { return filterGraph; }
    double Speed() const { return currentSpeed; }

private:
    void Free();

    AVSampleFormat currentOutputFormat = AV_SAMPLE_FMT_NONE;
    double currentSpeed = 0;
    double currentFadeIn = -1;
    AVFilterGraph *filterGraph = nullptr;
    AVFilterContext *filterForInput = nullptr, *filterForOutput = nullptr, *filterForFadeIn = nullptr,
                    *filterForFormat = nullptr, *filterForTempo = nullptr, *filterForTempo2 = nullptr;
};

// Keeps the device's queue in step with the movie clock (times in counter ticks). The device
// plays what is queued on without gaps, in real time; a block is placed against the clock where
// that chain starts (an empty queue, a cleared one, the first sound of a new run) and again when
// the clock's zero point was moved under the queued sound (the video thread moves it once more
// after taking a requested position while playing): sound already due is left out, sound
// not yet due waits behind silence. Everywhere else blocks simply follow each other.
// A new run that belongs before the queued sound ends is a jump of position: the queued sound
// is of the old position, so the queue is to be cleared and the block placed against the clock.
// (A new run that belongs after it, a gap in the time stamps, waits behind silence.)
class TQueuePlacer {
public:
    struct TPlacement {
        int skip = 0;        // samples left out at the front (all of them: nothing to queue)
        int64_t pad = 0;     // samples of silence queued before the rest
        bool clear = false;  // the device's queue is to be cleared first (even when nothing is queued)
    };
    void SetRate(int rate, int64_t frequency);
    // The device's queue was cleared.
    void Forget();
    // A block of n samples whose first belongs at zero + offset, zero being the clock's zero
    // point now; queued: bytes the device has not played yet.
    TPlacement Place(int64_t now, uint32_t queued, int64_t zero, int64_t offset, int64_t run, int n);
    // frames (silence included) were queued after the last placement.
    void Queued(int64_t frames);
    // When the queued sound ends, when known.
    bool HasEnd() const { return fHaveEnd; }
    int64_t End() const { return fEnd; }

private:
    int fRate = 0;
    int64_t fFrequency = 1;
    int64_t fEnd = 0;
    bool fHaveEnd = false;
    bool fPlaceNext = true;
    int64_t fRun = 0;
    int64_t fZero = 0;
};

class TFFMpegAudioThread : public TFFMpegThread {
public:
    // Starts at once.
    TFFMpegAudioThread(TFFMpegMovie *aMovie, TFFMpegMoviePlayer *aPlayer);
    ~TFFMpegAudioThread() override;

    // How long the movie stays paused before the device is closed.
    static constexpr std::chrono::milliseconds CloseAfterPause{3000};

    // Bytes queued on the device and not yet played.
    uint32_t QueuedData() const;
    // True while a device is open (after a fall-back to the dummy driver too).
    bool DeviceOpen() const { return fDevice.load() != 0; }
    // How many times a device was opened for this movie.
    int DeviceOpens() const { return fOpens.load(); }
    // True while the thread sleeps because the movie is paused.
    bool Resting() const { return fResting.load(); }
    // Packets handed to the decoder since the thread started.
    int64_t PacketsDecoded() const { return fPackets.load(); }
    // True once the thread, told to end, no longer reads the movie or the player: it may still be
    // closing its sound device.
    bool ReleasedMovie() const { return fReleased.load(); }

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    bool OpenDevice();
    void CloseDevice();
    // Paused: sleeps until the movie plays again, closing the device once the pause has lasted
    // CloseAfterPause.
    void RestPaused();
    void PlayPass();
    bool DecodeAndQueue(AVPacket *p, int64_t endTS, double speed);
    void QueueFrame(const AVFrame *f);
    void WaitForQueue(int64_t endTS, double speed);
    bool WaitTrigger(int64_t ms);
    void ClearDevice();
    void StartTimeline(double speed);

    TFFMpegMoviePlayer *mp;
    // The device is closed on this thread while others may ask for its queue (QueuedData).
    mutable std::mutex fDeviceMutex;
    std::atomic<uint32_t> fDevice{0};
    std::atomic<int> fOpens{0};
    std::atomic<bool> fResting{false};
    std::atomic<bool> fReleased{false};
    std::atomic<int64_t> fPackets{0};
    TAudioFilter filter;
    AVFrame *decoded = nullptr;
    AVFrame *filtered = nullptr;
    int64_t AudioTS = NoTime;
    int64_t flushSeen = 0;
    // Samples written into the current graph: the fade-in counts from its first sample.
    int64_t graphSamples = 0;
    int channels = 0;
    int rate = 0;
    TAudioTimeline timeline;
    TQueuePlacer placer;
    std::vector<uint8_t> block;
    // Some sound of the packet being decoded reached the device.
    bool queuedInPass = false;
};
