#pragma once
// The audio thread and its tempo filter. While the movie plays, the thread follows the movie
// clock through the audio cache, decodes the packet at the clock, passes the sound through the
// filter graph (format, tempo, fade-in) and queues it on an SDL audio device without a callback,
// staying a little ahead of the clock. While paused the queue is emptied and the thread sleeps.
#include <atomic>
#include <cstdint>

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

class TFFMpegAudioThread : public TFFMpegThread {
public:
    // Starts at once.
    TFFMpegAudioThread(TFFMpegMovie *aMovie, TFFMpegMoviePlayer *aPlayer);
    ~TFFMpegAudioThread() override;

    // Bytes queued on the device and not yet played.
    uint32_t QueuedData() const;
    // True once a device is open (after a fall-back to the dummy driver too).
    bool DeviceOpen() const { return fDevice.load() != 0; }
    // True while the thread sleeps because the movie is paused.
    bool Resting() const { return fResting.load(); }

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    bool OpenDevice();
    void PlayPass();
    bool DecodeAndQueue(AVPacket *p, int64_t endTS, double speed);
    void QueueFrame(const AVFrame *f);
    bool WaitTrigger(int64_t ms);
    void ClearDevice();

    TFFMpegMoviePlayer *mp;
    std::atomic<uint32_t> fDevice{0};
    std::atomic<bool> fResting{false};
    TAudioFilter filter;
    AVFrame *decoded = nullptr;
    AVFrame *filtered = nullptr;
    int64_t AudioTS = NoTime;
    int64_t flushSeen = 0;
    // Samples written into the current graph: the fade-in counts from its first sample.
    int64_t graphSamples = 0;
    int channels = 0;
};
