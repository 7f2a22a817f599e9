#include "FFMPegAudioThread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include <SDL.h>

#include "FFMPegMoviePlayer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace {

// How far ahead of the clock sound is queued, so that the device never runs dry between packets.
constexpr double QueueLeadSeconds = 0.15;
// How long a wait for a packet or for the clock lasts before the thread looks again.
constexpr int64_t LookAgainMs = 100;
constexpr double FadeInSeconds = 0.5;
constexpr double RunSlackSeconds = 0.02;

// A text that strtod reads back to the same double.
QByteArray Exact(double v)
{
    return QByteArray::number(v, 'g', 17);
}

QByteArray Describe(const AVChannelLayout &layout)
{
    char buf[128] = {0};
    if (av_channel_layout_describe(&layout, buf, sizeof buf) < 0)
        return {};
    return QByteArray(buf);
}

// A layout that the filters accept: a layout of unknown order becomes the usual one of its
// channel count.
void UsableLayout(const AVChannelLayout &in, AVChannelLayout &out)
{
    if (in.order == AV_CHANNEL_ORDER_UNSPEC || in.nb_channels <= 0 ||
        (in.order == AV_CHANNEL_ORDER_NATIVE && in.u.mask == 0))
        av_channel_layout_default(&out, std::max(1, in.nb_channels));
    else
        av_channel_layout_copy(&out, &in);
}

AVFilterContext *MakeFilter(AVFilterGraph *graph, const char *filterName, const char *instance, const QByteArray &args)
{
    const AVFilter *f = avfilter_get_by_name(filterName);
    if (!f)
        throw EFFMPeg(QStringLiteral("Cannot initialize filter: error %1").arg(AVERROR_FILTER_NOT_FOUND),
                      AVERROR_FILTER_NOT_FOUND);
    AVFilterContext *ctx = nullptr;
    const int r =
        avfilter_graph_create_filter(&ctx, f, instance, args.isEmpty() ? nullptr : args.constData(), nullptr, graph);
    if (r < 0)
        throw EFFMPeg(QStringLiteral("Cannot initialize filter: error %1").arg(r), r);
    return ctx;
}

// SDL's sound devices are opened and closed by one audio thread at a time: the thread of a movie
// just closed may still be closing its device while the next movie's thread opens one.
std::mutex deviceLock;

} // namespace

TTempoPlan PlanTempo(double speed, int sampleRate)
{
    TTempoPlan plan;
    plan.sampleRate = sampleRate;
    if (!(speed > 0))
        return plan;
    plan.tempo1 = std::clamp(speed, 0.7, 2.0);
    plan.tempo2 = std::clamp(speed / plan.tempo1, 0.7, 2.0);
    // What the tempo stages cannot reach is made up by resampling; 44100 x 0.7 x (0.5 / 0.7) / 0.5
    // is 44099.99... in doubles, hence the rounding.
    plan.sampleRate = static_cast<int>(std::llround(sampleRate * plan.tempo1 * plan.tempo2 / speed));
    return plan;
}

double TempoLead(double speed, int sampleRate)
{
    const TTempoPlan plan = PlanTempo(speed, sampleRate);
    if (plan.sampleRate <= 0 || !(speed > 0))
        return 0;
    // atempo's window: a 24th of a second rounded up to a power of two samples. Its lead, as
    // measured on beeps after silence, grows a little with the tempo: 0.42 windows at 0.7, 0.5 at 2.
    int window = 1;
    while (window < plan.sampleRate / 24)
        window <<= 1;
    const double w = double(window) / plan.sampleRate;
    const auto stage = [w](double tempo) { return tempo == 1 ? 0.0 : w * (0.38 + 0.06 * tempo); };
    return stage(plan.tempo1) + plan.tempo1 * stage(plan.tempo2);
}

// ---------------------------------------------------------------------------------------------

void TAudioTimeline::Reset(int rate, double speed, double lead)
{
    fRate = std::max(rate, 1);
    fSpeed = speed > 0 ? speed : 1;
    fLead = std::max(lead, 0.0);
    fRuns.clear();
    fWritten = fOut = 0;
}

void TAudioTimeline::Written(double position, int64_t samples)
{
    if (samples <= 0)
        return;
    if (!fRuns.empty()) {
        const TRun &last = fRuns.back();
        const double next = last.position + (double(fWritten) - last.start) / fRate;
        // Slack for time stamps rounded to a coarse time base (a millisecond in Matroska): a
        // jump of position is far larger (a seek, a pause, the queue falling behind the clock).
        if (std::isnan(position) || std::fabs(position - next) < RunSlackSeconds) {
            fWritten += samples;
            return;
        }
    } else if (std::isnan(position)) {
        position = 0;
    }
    fRuns.push_back({double(fWritten), position, ++fRunCount});
    fWritten += samples;
}

TAudioTimeline::TOut TAudioTimeline::Output(int n)
{
    TOut o;
    const int64_t k0 = fOut;
    fOut += std::max(n, 0);
    if (fRuns.empty() || n <= 0) {
        o.stale = std::max(n, 0);
        return o;
    }
    const double first = InputIndex(k0);
    while (fRuns.size() > 1 && fRuns[1].start <= first)
        fRuns.pop_front();
    // What the graph still gives out from before the newest run is sound of an old position.
    const TRun &newest = fRuns.back();
    if (first < newest.start) {
        const double firstOfNewest = (newest.start - fLead * fRate) / fSpeed;
        o.stale = static_cast<int>(std::clamp(std::ceil(firstOfNewest - double(k0)), 0.0, double(n)));
    }
    if (o.stale < n) {
        const double at = InputIndex(k0 + o.stale);
        const TRun *r = &fRuns.front();
        for (const TRun &x : fRuns)
            if (x.start <= at)
                r = &x;
        o.position = r->position + (at - r->start) / fRate;
        o.run = r->id;
    }
    return o;
}

double TAudioTimeline::Held() const
{
    return std::max(0.0, (double(fWritten) - InputIndex(fOut)) / fRate);
}

// ---------------------------------------------------------------------------------------------

TAudioFilter::~TAudioFilter()
{
    Free();
}

void TAudioFilter::Free()
{
    avfilter_graph_free(&filterGraph);
    filterForInput = filterForOutput = filterForFadeIn = filterForFormat = filterForTempo = filterForTempo2 = nullptr;
}

bool TAudioFilter::SetFilterParams(AVSampleFormat outputFormat, double speed, double fadeIn)
{
    const bool changed = outputFormat != currentOutputFormat || speed != currentSpeed || fadeIn != currentFadeIn;
    currentOutputFormat = outputFormat;
    currentSpeed = speed;
    currentFadeIn = fadeIn;
    return changed;
}

void TAudioFilter::updateFilter(TFFMpegMovie *mm)
{
    Free();
    if (!mm || !mm->audioCodecContext)
        return;
    const AVCodecContext *c = mm->audioCodecContext;
    updateFilter(c->sample_rate, c->sample_fmt, c->ch_layout);
}

void TAudioFilter::updateFilter(int sampleRate, AVSampleFormat sampleFormat, const AVChannelLayout &inLayout)
{
    Free();
    if (sampleRate <= 0 || !(currentSpeed > 0))
        return;
    filterGraph = avfilter_graph_alloc();
    if (!filterGraph)
        return;
    // The sound's filters work on one thread (this one): without this each graph, remade at every
    // play and speed change, starts a pool of a thread per core that never has work.
    filterGraph->nb_threads = 1;
    AVChannelLayout layout{};
    UsableLayout(inLayout, layout);
    const QByteArray layoutText = Describe(layout);
    av_channel_layout_uninit(&layout);
    const char *fmtName = av_get_sample_fmt_name(sampleFormat);
    const char *outName = av_get_sample_fmt_name(currentOutputFormat);
    if (!fmtName || !outName || layoutText.isEmpty()) {
        Free();
        return;
    }
    try {
        // Time stamps count samples from the graph's start (see the audio thread).
        const QByteArray in = QByteArrayLiteral("time_base=1/") + QByteArray::number(sampleRate) + ":sample_rate=" + QByteArray::number(sampleRate) +
                              ":sample_fmt=" + fmtName + ":channel_layout=" + layoutText;
        filterForInput = MakeFilter(filterGraph, "abuffer", "in", in);
        filterForOutput = MakeFilter(filterGraph, "abuffersink", "out", {});
        const TTempoPlan plan = PlanTempo(currentSpeed, sampleRate);
        if (plan.tempo1 != 1)
            filterForTempo = MakeFilter(filterGraph, "atempo", "tempo1", "tempo=" + Exact(plan.tempo1));
        if (plan.tempo2 != 1)
            filterForTempo2 = MakeFilter(filterGraph, "atempo", "tempo2", "tempo=" + Exact(plan.tempo2));
        if (plan.sampleRate != sampleRate || sampleFormat != currentOutputFormat)
            filterForFormat = MakeFilter(filterGraph, "aformat", "format",
                                         QByteArrayLiteral("sample_fmts=") + outName + ":sample_rates=" +
                                             QByteArray::number(plan.sampleRate) + ":channel_layouts=" + layoutText);
        if (currentFadeIn > 0)
            filterForFadeIn = MakeFilter(filterGraph, "afade", "fade", "t=in:ss=0:d=" + Exact(currentFadeIn));
        if (avfilter_link(filterForInput, 0, filterForOutput, 0) != 0)
            throw EFFMPeg(QStringLiteral("Cannot link filters"));
        // Each stage goes into the link that enters the sink: in, format, tempo, tempo, fade, out.
        for (AVFilterContext *stage : {filterForFormat, filterForTempo, filterForTempo2, filterForFadeIn}) {
            if (stage && avfilter_insert_filter(filterForOutput->inputs[0], stage, 0, 0) < 0)
                throw EFFMPeg(QStringLiteral("Cannot link filters"));
        }
    } catch (...) {
        Free();
        throw;
    }
    if (avfilter_graph_config(filterGraph, nullptr) < 0)
        Free();
}

// ---------------------------------------------------------------------------------------------

void TQueuePlacer::SetRate(int rate, int64_t frequency)
{
    fRate = rate;
    fFrequency = std::max<int64_t>(frequency, 1);
    Forget();
}

void TQueuePlacer::Forget()
{
    fHaveEnd = false;
    fPlaceNext = true;
}

TQueuePlacer::TPlacement TQueuePlacer::Place(int64_t now, uint32_t queued, int64_t zero, int64_t offset, int64_t run, int n)
{
    TPlacement p;
    // Compared in long double: the offset may be days away (see below).
    if (run != fRun && fHaveEnd && queued > 0 && static_cast<long double>(zero) + offset < fEnd) {
        p.clear = true;
        fHaveEnd = false;
        queued = 0;
    }
    if (!(fPlaceNext || queued == 0 || run != fRun || zero != fZero) || fRate <= 0)
        return p;
    const int64_t start = fHaveEnd && queued > 0 ? std::max(fEnd, now) : now;
    // In long double: the distance may be days (a long recording's time stamps against a clock
    // just moved for another speed), whose samples overflow 64 bits.
    const long double late = static_cast<long double>(start) - zero - offset;
    if (late > 0) {
        p.skip = static_cast<int>(std::min<long double>(std::max(n, 0), late * fRate / fFrequency));
        if (p.skip >= n) {
            fPlaceNext = true; // the next block is placed again
            return p;
        }
    } else {
        p.pad = static_cast<int64_t>(std::min<long double>(-late * fRate / fFrequency, fRate)); // at most a second
    }
    fEnd = start;
    fHaveEnd = true;
    fPlaceNext = false;
    fRun = run;
    fZero = zero;
    return p;
}

void TQueuePlacer::Queued(int64_t frames)
{
    if (fRate > 0)
        fEnd += frames * fFrequency / fRate;
}

// ---------------------------------------------------------------------------------------------

TFFMpegAudioThread::TFFMpegAudioThread(TFFMpegMovie *aMovie, TFFMpegMoviePlayer *aPlayer)
    : TFFMpegThread(aMovie, QStringLiteral("AudioThread")), mp(aPlayer)
{
    Start();
}

TFFMpegAudioThread::~TFFMpegAudioThread()
{
    TerminateAndWait();
}

void TFFMpegAudioThread::TerminatedSet()
{
    mm->ATTrigger.Notify();
}

uint32_t TFFMpegAudioThread::QueuedData() const
{
    std::lock_guard lock(fDeviceMutex);
    const uint32_t dev = fDevice.load();
    return dev ? SDL_GetQueuedAudioSize(dev) : 0;
}

bool TFFMpegAudioThread::OpenDevice()
{
    const AVCodecContext *c = mm->audioCodecContext;
    if (!c || c->sample_rate <= 0 || c->ch_layout.nb_channels <= 0)
        return false;
    StartSdlAudio();
    SDL_AudioSpec want{};
    want.freq = c->sample_rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(std::min(c->ch_layout.nb_channels, 255));
    want.silence = 0;
    want.samples = 1024;
    SDL_AudioSpec have{};
    std::unique_lock devices(deviceLock);
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!dev) {
        av_log(nullptr, AV_LOG_WARNING, "Cannot open audio device: %s\n", SDL_GetError());
        // A machine without a sound card: the dummy driver consumes the sound in real time, so
        // that everything else keeps its pace.
        const char *driver = SDL_GetCurrentAudioDriver();
        if (!driver || std::strcmp(driver, "dummy") != 0) {
            SDL_AudioQuit();
            if (SDL_AudioInit("dummy") == 0)
                av_log(nullptr, AV_LOG_WARNING, "Audio falls back to the dummy driver\n");
        }
        dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    devices.unlock();
    channels = want.channels;
    rate = want.freq;
    placer.SetRate(rate, THRTimer::fFrequency);
    placer.Forget();
    {
        std::lock_guard lock(fDeviceMutex);
        fDevice = dev;
    }
    if (dev)
        ++fOpens;
    return dev != 0;
}

void TFFMpegAudioThread::CloseDevice()
{
    std::lock_guard devices(deviceLock);
    std::lock_guard lock(fDeviceMutex);
    if (const uint32_t dev = fDevice.exchange(0))
        SDL_CloseAudioDevice(dev);
}

void TFFMpegAudioThread::ClearDevice()
{
    const uint32_t dev = fDevice.load();
    if (!dev)
        return;
    SDL_PauseAudioDevice(dev, 1);
    SDL_ClearQueuedAudio(dev);
    placer.Forget();
}

void TFFMpegAudioThread::StartTimeline(double speed)
{
    if (filter.isActive())
        timeline.Reset(rate, speed, TempoLead(speed, rate));
    else
        timeline.Reset(rate, 1.0, 0.0); // decoded sound queued as it is
}

bool TFFMpegAudioThread::WaitTrigger(int64_t ms)
{
    const bool set = mm->ATTrigger.WaitUntil([this] { return Terminated(); },
                                             ms < 0 ? std::chrono::milliseconds(-1) : std::chrono::milliseconds(ms));
    if (set)
        mm->ATTrigger.ResetEvent();
    return set;
}

void TFFMpegAudioThread::Execute()
{
    const AVCodecContext *c = mm->audioCodecContext;
    if (!mm->audioStream || !c || c->sample_rate <= 0 || c->ch_layout.nb_channels <= 0) {
        fResting = true;
        fReleased = true;
        threads::WakeGuiWaiters();
        return;
    }
    decoded = av_frame_alloc();
    filtered = av_frame_alloc();
    filter.SetFilterParams(c->sample_fmt, 1.0, 0.0);
    while (!Terminated()) {
        AudioTS = NoTime;
        // Without a device the movie plays on without sound.
        if (mm->isPlaying && !fDevice.load() && !OpenDevice())
            break;
        while (mm->isPlaying && !Terminated() && decoded && filtered)
            PlayPass();
        ClearDevice();
        if (Terminated())
            break;
        fResting = true;
        threads::WakeGuiWaiters();
        if (!mm->isPlaying)
            RestPaused();
        else
            WaitTrigger(LookAgainMs);
        fResting = false;
    }
    ClearDevice();
    // Nothing below reads the movie: the player may close it while the device closes (SDL waits
    // for the device's own thread there, tens of milliseconds).
    fReleased = true;
    threads::WakeGuiWaiters();
    CloseDevice();
    fResting = true;
    av_frame_free(&decoded);
    av_frame_free(&filtered);
    SDL_TLSCleanup(); // SDL's per-thread data (its error text) on a thread it did not start
}

void TFFMpegAudioThread::RestPaused()
{
    const auto closeAt = std::chrono::steady_clock::now() + CloseAfterPause;
    while (!Terminated() && !mm->isPlaying) {
        if (!fDevice.load()) {
            WaitTrigger(-1);
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(closeAt - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            CloseDevice();
            threads::WakeGuiWaiters();
            continue;
        }
        WaitTrigger(left.count() + 1);
    }
}

void TFFMpegAudioThread::PlayPass()
{
    const double speed = mp->Speed();
    const uint32_t dev = fDevice.load();
    if (filter.SetFilterParams(AV_SAMPLE_FMT_S16, speed, FadeInSeconds)) {
        SDL_ClearQueuedAudio(dev);
        SDL_PauseAudioDevice(dev, 1);
        placer.Forget();
        try {
            filter.updateFilter(mm);
        } catch (const EFFMPeg &e) {
            av_log(nullptr, AV_LOG_WARNING, "%s\n", e.what());
        }
        graphSamples = 0;
        StartTimeline(speed);
    }
    const AVRational tb = mm->audioStream->time_base;
    const THRTimer &clock = mp->movieClock();
    const long double seconds = static_cast<long double>(clock.elapsed()) * speed / clock.Frequency();
    const int64_t t = static_cast<int64_t>(std::floor(seconds * tb.den / tb.num));
    const int64_t step = std::max<int64_t>(mm->ptsAudioFrameStep, 1);
    // Sound is queued up to the lead ahead of the clock, and the filter holds some back; beyond
    // that and five audio frames the position has drifted and is found again in the cache.
    const int64_t lead = static_cast<int64_t>((QueueLeadSeconds * speed + timeline.Held()) * tb.den / tb.num);
    if (AudioTS != NoTime && (AudioTS < t - 5 * step || AudioTS > t + lead + 5 * step))
        AudioTS = NoTime;
    const int64_t videoFrame = mm->videoStream && mm->ptsVideoFrameStep > 0
                                   ? std::max<int64_t>(1, av_rescale_q(mm->ptsVideoFrameStep, mm->videoStream->time_base, tb))
                                   : step;
    AVPacket *p = nullptr;
    bool atEnd = false;
    {
        std::lock_guard lock(mm->AudioMutex);
        if (!mm->AudioDict)
            atEnd = true;
        else if (AudioTS == NoTime) {
            const int64_t a = std::max<int64_t>(t, 0);
            const AVPacket *c = mm->AudioDict->GetItem(a);
            AudioTS = c ? c->dts : mm->AudioDict->HighestBefore(a - videoFrame, a + 1);
            if (AudioTS == -1)
                AudioTS = NoTime;
        }
        if (mm->AudioDict && AudioTS != NoTime) {
            const AVPacket *q = mm->AudioDict->GetItem(AudioTS);
            if (!q) {
                AVPacket *next = nullptr;
                if (mm->AudioDict->TryGetValue(AudioTS, next) && next->dts >= AudioTS && next->dts <= AudioTS + step)
                    q = next;
            }
            if (q) {
                AudioTS = q->dts;
                if (q->size <= 0 || !q->data)
                    atEnd = true; // the end marker is no sound to decode
                else
                    p = av_packet_clone(q); // the cache may be pruned while the copy is decoded
            }
        }
    }
    if (atEnd) {
        WaitTrigger(LookAgainMs);
        return;
    }
    if (!p) {
        const int64_t want = AudioTS != NoTime ? AudioTS : std::max<int64_t>(t, 0);
        if (want < mm->audioEnd) {
            mm->notifyAudioTS = want;
            mm->setDecodeSeek(NoTime, want);
        }
        WaitTrigger(LookAgainMs);
        mm->notifyAudioTS = NoTime;
        return;
    }
    const int64_t endTS = AudioTS + (p->duration > 0 ? p->duration : step);
    ++fPackets;
    const bool ok = DecodeAndQueue(p, endTS, speed);
    av_packet_free(&p);
    AudioTS = endTS;
    if (!ok)
        WaitTrigger(LookAgainMs);
}

bool TFFMpegAudioThread::DecodeAndQueue(AVPacket *p, int64_t endTS, double speed)
{
    AVCodecContext *ctx = mm->audioCodecContext;
    if (mm->TakeAudioFlush(flushSeen))
        avcodec_flush_buffers(ctx);
    int r = avcodec_send_packet(ctx, p);
    while (r == AVERROR(EAGAIN)) {
        // The decoder holds output: take it, then hand the packet over again.
        while (avcodec_receive_frame(ctx, decoded) >= 0)
            av_frame_unref(decoded);
        r = avcodec_send_packet(ctx, p);
    }
    if (r < 0) {
        avcodec_flush_buffers(ctx);
        return false;
    }
    const AVRational tb = mm->audioStream->time_base;
    queuedInPass = false;
    while (!Terminated() && avcodec_receive_frame(ctx, decoded) >= 0) {
        const int64_t pts = decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp : decoded->pts;
        const double position = pts == AV_NOPTS_VALUE ? NAN : double(pts) * tb.num / tb.den;
        if (filter.isActive()) {
            if (decoded->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
                const int n = decoded->ch_layout.nb_channels;
                av_channel_layout_uninit(&decoded->ch_layout);
                av_channel_layout_default(&decoded->ch_layout, n);
            }
            // The graph's time counts from its first sample, so that each rebuild fades in.
            decoded->pts = graphSamples;
            graphSamples += decoded->nb_samples;
            if (av_buffersrc_write_frame(filter.Input(), decoded) >= 0) {
                timeline.Written(position, decoded->nb_samples);
                while (!Terminated() && av_buffersink_get_frame(filter.Output(), filtered) >= 0) {
                    QueueFrame(filtered);
                    av_frame_unref(filtered);
                }
            }
        } else if (decoded->format == AV_SAMPLE_FMT_S16) {
            timeline.Written(position, decoded->nb_samples);
            QueueFrame(decoded);
        }
        av_frame_unref(decoded);
    }
    WaitForQueue(endTS, speed);
    return true;
}

void TFFMpegAudioThread::WaitForQueue(int64_t endTS, double speed)
{
    // Sleep while more than the lead is queued: the queue is timed from the sound that came out
    // of the filter, not from what went in (the tempo stages hold up to a quarter second back).
    // When none of this packet's sound reached the device (the graph refused the frames, or held
    // or dropped all of it), the packet itself is timed: its sound leaves the graph after what
    // the graph holds. Without that the thread would decode the same packets over and over.
    THRTimer &clock = mp->movieClock();
    const int64_t leadTicks = static_cast<int64_t>(QueueLeadSeconds * clock.Frequency());
    const AVRational tb = mm->audioStream->time_base;
    const long double leaves = static_cast<long double>(endTS) * tb.num / tb.den - timeline.Held();
    while (!Terminated() && mm->isPlaying && mp->Speed() == speed) {
        int64_t due = clock.TimeZero() + static_cast<int64_t>(leaves * clock.Frequency() / speed);
        if (placer.HasEnd())
            due = queuedInPass ? placer.End() : std::max(due, placer.End());
        const int64_t wait = due - leadTicks - THRTimer::now();
        if (wait <= 0)
            break;
        // In slices: the clock may be moved (a new position, a new speed) while the thread sleeps.
        clock.WaitFor(std::min<int64_t>(wait, clock.Frequency() / 50));
    }
}

void TFFMpegAudioThread::QueueFrame(const AVFrame *f)
{
    const uint32_t dev = fDevice.load();
    const int n = f->nb_samples;
    // Every sample out of the graph is counted, played or not: the count is the position.
    const TAudioTimeline::TOut out = timeline.Output(n);
    if (f->format != AV_SAMPLE_FMT_S16 || f->ch_layout.nb_channels != channels || n <= 0 || rate <= 0)
        return;
    if (out.stale >= n)
        return;
    const int frameBytes = 2 * channels;
    const THRTimer &clock = mp->movieClock();
    const double speed = filter.isActive() ? filter.Speed() : mp->Speed();
    const int64_t offset =
        std::llround(std::clamp(out.position * clock.Frequency() / speed, -4e18, 4e18)); // within 64 bits
    uint32_t queued = SDL_GetQueuedAudioSize(dev);
    const int64_t now = THRTimer::now();
    const TQueuePlacer::TPlacement place = placer.Place(now, queued, clock.TimeZero(), offset, out.run, n - out.stale);
    if (place.clear) {
        // The position jumped: what the device still holds is sound of the old position.
        SDL_ClearQueuedAudio(dev);
        queued = SDL_GetQueuedAudioSize(dev);
    }
    const int skip = out.stale + place.skip;
    if (skip >= n)
        return;
    const int64_t pad = place.pad;
    const int64_t frames = pad + (n - skip);
    const size_t bytes = static_cast<size_t>(frames) * frameBytes;
    const uint8_t *data = f->data[0] + static_cast<size_t>(skip) * frameBytes;
    if (pad > 0) {
        block.assign(static_cast<size_t>(pad) * frameBytes, 0);
        block.insert(block.end(), data, data + static_cast<size_t>(n - skip) * frameBytes);
        data = block.data();
    }
    if (mp->AudioQueueProbe)
        mp->AudioQueueProbe({now, queued, data, static_cast<int>(bytes), channels, rate});
    SDL_QueueAudio(dev, data, static_cast<Uint32>(bytes));
    SDL_PauseAudioDevice(dev, 0);
    placer.Queued(frames);
    queuedInPass = true;
}
