#include "FFMPegVideoThread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include <SDL.h>

#include "GeneralLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// How long a missing picture is waited for before asking again (paused) or skipping it (playing).
constexpr std::chrono::milliseconds PictureWait(125);

// SDL's conversion mode for YUV textures is one setting for the whole process, read when a
// texture is drawn (by the GL renderers) or filled (by the software one): the player that sets
// it keeps it until its picture has been rendered.
std::mutex YUVModeMutex;

// The texture of a path, and the pixel format swscale writes into it (YV12 is filled as I420
// with the chroma planes swapped).
uint32_t TextureFormatOf(TColourPath path)
{
    return path == TColourPath::scalerRGB ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_YV12;
}
AVPixelFormat ScalerFormatOf(TColourPath path)
{
    return path == TColourPath::scalerRGB ? AV_PIX_FMT_RGB32 : AV_PIX_FMT_YUV420P;
}

bool IsFullRange(const AVFrame *p)
{
    switch (p->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return p->color_range == AVCOL_RANGE_JPEG;
    }
}

// The matrix of a picture, with the usual assumption for one that names none.
AVColorSpace MatrixOf(const AVFrame *p)
{
    if (p->colorspace == AVCOL_SPC_UNSPECIFIED || p->colorspace == AVCOL_SPC_RESERVED)
        return p->height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    return p->colorspace;
}

} // namespace

TColourPath ColourPathOf(const AVFrame *p)
{
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p->format));
    // RGB pictures become limited-range BT.601 YUV in swscale and go back through the renderer.
    if (!d || (d->flags & AV_PIX_FMT_FLAG_RGB))
        return TColourPath::sdlBT601;
    const bool full = IsFullRange(p);
    switch (MatrixOf(p)) {
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return full ? TColourPath::sdlJPEG : TColourPath::sdlBT601;
    case AVCOL_SPC_BT709:
        return full ? TColourPath::scalerRGB : TColourPath::sdlBT709;
    default:
        // BT.2020, SMPTE 240M, FCC and the rest: SDL has no conversion for them.
        return TColourPath::scalerRGB;
    }
}

const char *ColourPathName(TColourPath path)
{
    switch (path) {
    case TColourPath::sdlBT601:
        return "BT.601 by the renderer";
    case TColourPath::sdlBT709:
        return "BT.709 by the renderer";
    case TColourPath::sdlJPEG:
        return "full-range BT.601 by the renderer";
    case TColourPath::scalerRGB:
        return "RGB by swscale";
    case TColourPath::none:
        break;
    }
    return "none";
}

std::atomic<TFFMpegVideoThread::TRendererMaker> TFFMpegVideoThread::RendererMaker{&SDL_CreateRenderer};
std::atomic<bool> TFFMpegVideoThread::fSoftwareRendering{false};

void TFFMpegVideoThread::UseSoftwareRendering(const char *why)
{
    // Later windows need not be made ready for OpenGL either.
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "0");
    if (!fSoftwareRendering.exchange(true))
        WriteLog(QStringLiteral("Player: OpenGL renders in software (%1): the software renderer is used").arg(QString::fromUtf8(why)));
}

bool TFFMpegVideoThread::SoftwareGLRenderer(const char *glRenderer)
{
    if (!glRenderer)
        return false;
    const QString name = QString::fromUtf8(glRenderer);
    for (const char *soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (name.contains(QLatin1String(soft), Qt::CaseInsensitive))
            return true;
    return false;
}

bool TFFMpegVideoThread::DropIfSoftwareGL(SDL_Renderer *r)
{
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(r, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE) ||
        std::strncmp(info.name, "opengl", 6) != 0 || SDL_GetHint(SDL_HINT_RENDER_DRIVER))
        return false;
    // The renderer's context is current on this thread.
    constexpr unsigned GL_RENDERER_ = 0x1F01;
    const auto getString = reinterpret_cast<const unsigned char *(*)(unsigned)>(SDL_GL_GetProcAddress("glGetString"));
    const char *gl = getString ? reinterpret_cast<const char *>(getString(GL_RENDERER_)) : nullptr;
    if (!SoftwareGLRenderer(gl))
        return false;
    UseSoftwareRendering(gl);
    SDL_DestroyRenderer(r);
    return true;
}
std::atomic<TFFMpegVideoThread::TWindowMaker> TFFMpegVideoThread::WindowMaker{&SDL_CreateWindowFrom};

TFFMpegVideoThread::TFFMpegVideoThread(TFFMpegMovie *aMovie, TFFMpegMoviePlayer *aPlayer)
    : TFFMpegThread(aMovie, QStringLiteral("VideoThread")), mp(aPlayer), clock(aPlayer->movieClock())
{
    Start();
}

TFFMpegVideoThread::~TFFMpegVideoThread()
{
    TerminateAndWait();
    av_frame_free(&turned);
    av_frame_free(&fShown);
}

void TFFMpegVideoThread::TerminatedSet()
{
    mm->VTTrigger.Notify();
}

void TFFMpegVideoThread::StartMovie()
{
    // What is counted is counted per movie.
    fPresented = 0;
    fColourPath = TColourPath::none;
    {
        std::lock_guard lock(fLatenessMutex);
        fLateness = {};
    }
    fRun = true;
    mm->VTTrigger.SetEvent();
}

void TFFMpegVideoThread::StopMovie()
{
    fRun = false;
    mm->VTTrigger.Notify();
}

void TFFMpegVideoThread::WaitStopped()
{
    // Reports the thread makes on its way out are delivered meanwhile (on the GUI thread).
    threads::GuiWait([this] { return !fInMovie.load() || Finished(); });
}

void TFFMpegVideoThread::SetPlaying(bool b)
{
    // The clock must be right before any thread sees the movie playing: one woken while the
    // report below is handled would take its position from the clock of the last pause (or of
    // the old speed), far from the shown picture. It is set again once the report returns.
    if (b)
        ResyncClock();
    mm->isPlaying = b;
    doStatusCallback(ffsPlay);
    if (b) {
        ResyncClock();
        {
            std::lock_guard lock(mm->RenderTextureMutex);
            mm->forceRedraw = true;
        }
        mm->VTTrigger.SetEvent();
    }
    mm->ATTrigger.SetEvent();
}

int64_t TFFMpegVideoThread::ClockTicks() const
{
    return mm->TicksOf(mm->effectiveTS(), clock.Frequency(), mp->Speed());
}

void TFFMpegVideoThread::ResyncClock()
{
    const int64_t n = THRTimer::now();
    mm->currentNow = n;
    clock.resetClock(n - ClockTicks());
}

void TFFMpegVideoThread::ScheduleNext()
{
    mm->currentNow = clock.TimeZero() + mm->TicksOf(mm->currentTS.load(), clock.Frequency(), mp->Speed());
}

TDoubleSize TFFMpegVideoThread::GetDimensions() const
{
    const AVCodecContext *c = mm->videoCodecContext;
    const QSize window = mp->HostSize();
    if (!c)
        return {window, window};
    // The box is that of the turned picture.
    if (Turn().Sideways())
        return FitPicture(window, c->height, c->width, c->sample_aspect_ratio.den, c->sample_aspect_ratio.num,
                          mp->ScaledTexture());
    return FitPicture(window, c->width, c->height, c->sample_aspect_ratio.num, c->sample_aspect_ratio.den,
                      mp->ScaledTexture());
}

TPictureTurn TFFMpegVideoThread::Turn() const
{
    return PictureTurn(mm->hasDisplayMatrix ? mm->displayMatrix : nullptr, mp->FlipMode());
}

TFFMpegVideoThread::TLateness TFFMpegVideoThread::Lateness() const
{
    std::lock_guard lock(fLatenessMutex);
    return fLateness;
}

void TFFMpegVideoThread::RequestTexture(bool andRenderer)
{
    if (andRenderer)
        wantRenderer = true;
    wantTexture = true;
    mm->VTTrigger.SetEvent();
    threads::WakeGuiWaiters(); // a report waiting for the GUI thread serves it too
}

void TFFMpegVideoThread::RequestResize()
{
    wantResize = true;
    mm->VTTrigger.SetEvent();
    threads::WakeGuiWaiters();
}

void TFFMpegVideoThread::RequestNewWindow()
{
    wantWindow = true;
    mm->VTTrigger.SetEvent();
    threads::WakeGuiWaiters();
}

void TFFMpegVideoThread::doStatusCallback(TFFMpegStatus aStatus)
{
    TFFMpegThread::doStatusCallback(aStatus, [this] { return WindowRequested(); }, [this] { FollowWindow(); });
}

void TFFMpegVideoThread::FollowWindow()
{
    ServeRequests();
    // The same picture, at the window's new size: the report it waits on is about that picture.
    if (fShown && fInMovie && Draw(fShown) && mp->MayPresent())
        Present(fShown->pts);
}

// ---------------------------------------------------------------------------------------------
// SDL objects, all made and freed on this thread.

void TFFMpegVideoThread::MakeWindow()
{
    const quintptr host = mp->HostWindow();
    if (!host)
        return;
    const TWindowMaker make = WindowMaker.load();
    window = make(reinterpret_cast<void *>(host));
    if (!window && SDL_GetHintBoolean(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, SDL_FALSE)) {
        // A display without OpenGL (no GLX: a remote or virtual X server) refuses a window made
        // ready for it. Taken over as it is, the software renderer still shows the movie; the
        // display will not gain OpenGL, so later windows are taken so at once.
        av_log(nullptr, AV_LOG_WARNING, "FFMPeg: window not ready for OpenGL (%s): taken without\n", SDL_GetError());
        SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "0");
        window = make(reinterpret_cast<void *>(host));
    }
    if (!window) {
        av_log(nullptr, AV_LOG_WARNING, "FFMPeg: Failed to create windows: %s\n", SDL_GetError());
        return;
    }
    mm->panel = window;
    fWindowHost = host;
    fRendererTries = 0;
    SDL_GetWindowSize(window, &windowW, &windowH);
}

void TFFMpegVideoThread::DropWindow()
{
    DropRenderer();
    if (window)
        SDL_DestroyWindow(window);
    window = nullptr;
    fWindowHost = 0;
    mm->panel = nullptr;
}

void TFFMpegVideoThread::CreateRenderer()
{
    if (mm->renderer || !window)
        return;
    ++fRendererTries;
    const TRendererMaker make = RendererMaker.load();
    SDL_Renderer *r = nullptr;
    if (!SoftwareRendering()) {
        r = make(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!r)
            av_log(nullptr, AV_LOG_WARNING, "Failed to initialize harware accelerated renderer\n");
        else if (DropIfSoftwareGL(r))
            r = nullptr;
    }
    if (!r)
        r = make(window, -1, SoftwareRendering() ? SDL_RENDERER_SOFTWARE : 0);
    if (!r) {
        av_log(nullptr, AV_LOG_WARNING, "SDL_CreateRenderer: %s\n", SDL_GetError());
        return;
    }
    fRendererTries = 0;
    SDL_RendererInfo info;
    finishGL = nullptr;
    if (SDL_GetRendererInfo(r, &info) == 0) {
        av_log(nullptr, AV_LOG_VERBOSE, "Render is: %s; flags: %4x; formats: %d; max %d x %d\n", info.name,
               info.flags, int(info.num_texture_formats), info.max_texture_width, info.max_texture_height);
        if (std::strncmp(info.name, "opengl", 6) == 0)
            finishGL = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"));
        softwareRenderer = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
        WriteLog(QStringLiteral("Player renderer: %1").arg(QString::fromUtf8(info.name)));
        fRendererName = info.name;
    }
    std::lock_guard lock(mm->RenderTextureMutex);
    mm->renderer = r;
    fHasRenderer = true;
    // The picture shown before (drawn with nothing while there was no renderer) is drawn again.
    mm->forceRedraw = true;
}

void TFFMpegVideoThread::DropTexture()
{
    std::lock_guard lock(mm->RenderTextureMutex);
    if (mm->texture)
        SDL_DestroyTexture(mm->texture);
    mm->texture = nullptr;
}

void TFFMpegVideoThread::DropRenderer()
{
    DropTexture();
    std::lock_guard lock(mm->RenderTextureMutex);
    if (mm->renderer)
        SDL_DestroyRenderer(mm->renderer);
    mm->renderer = nullptr;
    fHasRenderer = false;
    fRendererName = "";
}

bool TFFMpegVideoThread::WindowToRetry() const
{
    const quintptr host = mp->HostWindow();
    return host && host != fWindowHost && fWindowTries < MaxWindowTries;
}

bool TFFMpegVideoThread::RendererToRetry() const
{
    return window && !mm->renderer && fRendererTries < MaxWindowTries;
}

std::chrono::milliseconds TFFMpegVideoThread::IdleWait() const
{
    return WindowToRetry() || RendererToRetry() ? WindowRetryWait : std::chrono::milliseconds(-1);
}

void TFFMpegVideoThread::ServeRequests()
{
    // The SDL window follows the player's native window even when a request to remake it was
    // served before the new one was known, or SDL could not find it yet (the toolkit makes it
    // on a connection of its own to the X server): it is tried again, a limited number of times.
    const quintptr host = mp->HostWindow();
    if (host != fTriedHost) {
        fTriedHost = host;
        fWindowTries = 0;
    }
    if (WindowToRetry())
        wantWindow = true;
    if (wantWindow.exchange(false)) {
        ++fWindowTries;
        DropWindow();
        MakeWindow();
        wantResize = true;
        mm->forceRedraw = true;
    }
    if (wantResize.exchange(false) && window) {
        // SDL does not notice when the toolkit resizes a window it did not make.
        const QSize s = mp->HostSize();
        if (s.width() > 0 && s.height() > 0 && (s.width() != windowW || s.height() != windowH)) {
            SDL_SetWindowSize(window, s.width(), s.height());
            windowW = s.width();
            windowH = s.height();
        }
        wantRenderer = true;
        wantTexture = true;
        mm->forceRedraw = true;
    }
    if (wantRenderer.exchange(false)) {
        DropRenderer();
        wantTexture = false;
        mm->forceRedraw = true;
    } else if (wantTexture.exchange(false)) {
        DropTexture();
    }
    if (!mm->renderer)
        CreateRenderer();
}

// ---------------------------------------------------------------------------------------------

int64_t TFFMpegVideoThread::PositionOfClock() const
{
    const AVStream *st = mm->videoStream ? mm->videoStream : mm->audioStream;
    const double speed = mp->Speed();
    const long double seconds = static_cast<long double>(clock.elapsed()) * speed / clock.Frequency();
    return static_cast<int64_t>(std::floor(seconds * st->time_base.den / st->time_base.num));
}

int64_t TFFMpegVideoThread::NextTS(int64_t ts) const
{
    return mm->NextFrameTS(ts);
}

int64_t TFFMpegVideoThread::LastTS() const
{
    const int64_t n = mm->FrameCount();
    return n > 0 ? mm->FrameTS(n - 1) : std::max<int64_t>(0, mm->Duration() - mm->ptsVideoFrameStep);
}

AVFrame *TFFMpegVideoThread::TakePicture(int64_t ts, bool nearest)
{
    // A reference of its own: the decode thread may prune the cache while the picture is drawn.
    std::lock_guard lock(mm->PictureMutex);
    if (!mm->PictureDict)
        return nullptr;
    const AVFrame *f = mm->PictureDict->GetItem(ts);
    if (!f && nearest) {
        // As a seek lands: the picture before, else the first after.
        f = mm->PictureDict->Before(ts);
        if (!f)
            f = mm->PictureDict->After(ts);
    }
    return f ? av_frame_clone(f) : nullptr;
}

AVFrame *TFFMpegVideoThread::TakeLate(int64_t ts)
{
    std::lock_guard lock(mm->PictureMutex);
    if (!mm->PictureDict)
        return nullptr;
    const AVFrame *f = mm->PictureDict->Before(ts);
    const int64_t shown = mm->lastPresentedPTS.load();
    return f && shown != NoTime && f->pts > shown ? av_frame_clone(f) : nullptr;
}

int64_t TFFMpegVideoThread::PictureEnd(const AVFrame *p, int64_t ts) const
{
    // Each picture is shown at its own time: the next one starts where this one ends (its length
    // as the cache knows it, else the next picture's time, else the next frame's on the grid).
    int64_t end = NoTime;
    {
        std::lock_guard lock(mm->PictureMutex);
        const AVFrame *c = mm->PictureDict ? mm->PictureDict->GetItem(p->pts) : nullptr;
        if (c && c->pts == p->pts && c->pkt_duration > 0)
            end = p->pts + c->pkt_duration;
    }
    if (end == NoTime)
        end = mm->PictureEnd(p->pts);
    if (end == NoTime)
        end = mm->NextFrameTS(p->pts);
    return std::max(end, ts + 1);
}

void TFFMpegVideoThread::Execute()
{
    MakeWindow();
    CreateRenderer();
    while (!Terminated()) {
        Rest();
        // Marked before the request is looked at again: a stop that comes meanwhile either finds
        // the thread in the movie and waits, or is seen here.
        fInMovie = true;
        if (fRun.load() && !Terminated()) {
            try {
                ShowMovie();
            } catch (const std::exception &e) {
                // A status handler raised: this movie is no longer shown (it stays open until it
                // is closed), the thread and its renderer stay for the next one.
                fRun = false;
                WriteLog(Name() + QStringLiteral(": ") + QString::fromUtf8(e.what()));
            }
        }
        av_frame_free(&fShown);
        fInMovie = false;
        threads::WakeGuiWaiters();
    }
    DropWindow();
    if (mm->swsContext) {
        sws_freeContext(mm->swsContext);
        mm->swsContext = nullptr;
    }
    // SDL keeps per-thread data (the current GL context) that it frees itself only on threads
    // it started.
    SDL_TLSCleanup();
}

void TFFMpegVideoThread::Rest()
{
    // No movie: only the SDL window follows the player's native window and size.
    while (!Terminated() && !fRun.load()) {
        ServeRequests();
        if (wantTexture || wantRenderer || wantResize || wantWindow)
            continue;
        if (mm->VTTrigger.WaitUntil([this] { return Terminated() || fRun.load(); }, IdleWait()))
            mm->VTTrigger.ResetEvent();
    }
}

void TFFMpegVideoThread::ShowMovie()
{
    mm->currentTS = 0;
    mm->currentNow = clock.resetClock(-1);
    reposition = false;
    mm->lastPresentedPTS = NoTime;
    lastReportedTS = -1;
    {
        std::lock_guard lock(mm->RenderTextureMutex);
        mm->forceRedraw = true;
    }
    if (mm->isPlaying)
        ResyncClock();

    while (!Stopping()) {
        ServeRequests();
        // Read once a pass: a Play that comes in the middle of it is taken up by the next pass
        // whole, not half by this one (half of a pass would end it, as at the end, unseen).
        const bool playing = mm->isPlaying.load();
        if (!mm->videoStream) {
            SoundOnlyPass(playing);
            continue;
        }

        // Position.
        {
            std::lock_guard lock(mm->FrameSeekMutex);
            if (mm->framesRenumbered.exchange(false)) {
                // The pictures' times became known: the frame shown is reported again when its
                // number or the frame count changed, and a frame asked for by the grid before is
                // asked for again.
                if (mm->FrameAt(lastReportedTS) != lastReportedFrame || mm->FrameCount() != lastReportedCount)
                    lastReportedTS = -1;
                const int64_t f = mm->askedFrame.exchange(-1);
                if (f >= 0 && !playing && mm->effectiveTS() == mm->askedFrameTS.load()) {
                    const int64_t ts = mm->FrameTS(std::min(f, std::max<int64_t>(mm->FrameCount() - 1, 0)));
                    if (ts != mm->currentTS)
                        mm->requestTS = ts;
                }
            }
            if (playing) {
                const int64_t ts = PositionOfClock();
                // Late: on to the picture shown at the clock's position.
                if (NextTS(mm->currentTS) < ts)
                    mm->currentTS = mm->FrameStartAt(std::min(ts, LastTS()));
            }
            const int64_t r = mm->requestTS.load();
            if (r != NoTime) {
                mm->currentTS = r;
                mm->requestTS = NoTime;
                reposition = true;
            }
        }
        int64_t cts = mm->currentTS.load();

        // Fetching.
        AVFrame *p = TakePicture(cts, false);
        while (!p && !Stopping()) {
            // Playing behind the clock (the decoder slower than the movie): the newest picture
            // since the one shown goes on screen late, the ones before it are dropped.
            if (playing && !reposition && (p = TakeLate(cts)) != nullptr) {
                cts = p->pts;
                mm->currentTS = cts;
                break;
            }
            // A position that no picture covers is answered once by the nearest picture.
            if (mm->unreachableTS.load() == cts) {
                p = TakePicture(cts, true);
                if (p)
                    break;
            }
            if (mm->unreachableTS.load() != cts)
                mm->unreachableTS = NoTime;
            mm->notifyVideoTS = cts;
            mm->setDecodeSeek(cts, NoTime);
            const bool woken = mm->VTTrigger.WaitUntil([this] { return Stopping(); }, PictureWait);
            if (!woken && playing)
                break;
            if (woken)
                mm->VTTrigger.ResetEvent();
            const int64_t r = mm->requestTS.load();
            if (r != NoTime && r != cts)
                break;
            if (wantResize || wantWindow || wantRenderer)
                ServeRequests();
            p = TakePicture(cts, false);
        }
        if (!p) {
            if (mm->forceRedraw && mm->lastPresentedPTS != NoTime) {
                std::lock_guard lock(mm->FrameSeekMutex);
                const int64_t r = mm->requestTS.load();
                if (r == NoTime || r >= mm->Duration())
                    mm->requestTS = mm->lastPresentedPTS.load();
            }
            // Skipped while playing: the position moves on with the clock. A file that ends before
            // its stated length has no pictures to reach the end with: the clock ends it.
            if (playing && !Stopping() && PositionOfClock() >= mm->Duration()) {
                mm->notifyVideoTS = NoTime;
                SetPlaying(false);
                doStatusCallback(ffsEOF);
            }
            continue;
        }
        mm->notifyVideoTS = NoTime;

        // Drawing, ahead of the due time.
        const bool fresh = mm->forceRedraw || p->pts != mm->lastPresentedPTS;
        bool drawn = false;
        if (fresh)
            drawn = Draw(p);

        // Pacing.
        if (playing && !reposition) {
            if (mm->lastPresentedPTS != NoTime && mm->lastPresentedPTS > mm->notifyDecoderTS)
                mm->DTTrigger.SetEvent();
            THRTimer::PresentAt(mm->currentNow);
        }

        // Presenting.
        if (fresh) {
            if (drawn && playing && !reposition) {
                const int64_t late = THRTimer::now() - mm->currentNow;
                std::lock_guard lock(fLatenessMutex);
                ++fLateness.count;
                fLateness.sum += late;
                fLateness.worst = std::max(fLateness.worst, late);
            }
            if (drawn && mp->MayPresent()) {
                Present(p->pts);
                av_frame_free(&fShown);
                fShown = av_frame_clone(p);
            } else {
                // Nothing to draw with (no window or renderer), or drawn ahead of the player's first
                // showing, which draws it again: the picture counts as handled.
                std::lock_guard lock(mm->RenderTextureMutex);
                mm->lastPresentedPTS = p->pts;
                mm->forceRedraw = false;
            }
        }
        const int64_t next = playing ? PictureEnd(p, cts) : NoTime;
        av_frame_free(&p);

        mm->currentNow = THRTimer::now();
        if (cts != lastReportedTS) {
            lastReportedFrame = mm->FrameAt(cts);
            lastReportedCount = mm->FrameCount();
            doStatusCallback(ffsFrame);
            lastReportedTS = cts;
        }

        if (playing) {
            mm->currentTS = next;
            if (reposition)
                ResyncClock();
            ScheduleNext();
            if (mm->currentTS >= mm->Duration()) {
                mm->currentTS = cts;
                SetPlaying(false);
                doStatusCallback(ffsEOF);
            }
            reposition = false;
        } else {
            reposition = false;
            // The pictures' times may have become known while a picture was waited for (its
            // wake-up taken by that wait).
            const bool pending = mm->requestTS != NoTime || mm->forceRedraw || wantTexture || wantRenderer ||
                                 wantResize || wantWindow || mm->framesRenumbered;
            if (!Stopping() && !pending) {
                if (mm->VTTrigger.WaitUntil([this] { return Stopping(); }, IdleWait()))
                    mm->VTTrigger.ResetEvent();
            }
        }
    }
}

void TFFMpegVideoThread::SoundOnlyPass(bool playing)
{
    // Sound only: the picture area is black, and the clock makes the position and the end.
    if (mm->forceRedraw.exchange(false)) {
        std::lock_guard lock(mm->RenderTextureMutex);
        SDL_Renderer *r = mm->renderer;
        if (r && mp->MayPresent()) {
            SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
            SDL_RenderClear(r);
            SDL_RenderPresent(r);
            ++fPresented;
        }
    }
    {
        std::lock_guard lock(mm->FrameSeekMutex);
        const int64_t r = mm->requestTS.exchange(NoTime);
        if (r != NoTime) {
            mm->currentTS = std::clamp<int64_t>(r, 0, mm->Duration());
            if (playing)
                ResyncClock();
        }
    }
    if (playing) {
        const int64_t ts = std::max<int64_t>(0, PositionOfClock());
        mm->currentTS = std::min(ts, mm->Duration());
        if (ts >= mm->Duration()) {
            SetPlaying(false);
            doStatusCallback(ffsEOF);
            return;
        }
        // Woken for requests, else at the end (in slices: the speed may change).
        const int64_t left = mp->movieClock().TimeZero() + mm->TicksOf(mm->Duration(), clock.Frequency(), mp->Speed()) -
                             THRTimer::now();
        const int64_t ms = std::clamp<int64_t>(left * 1000 / clock.Frequency() + 1, 1, 100);
        if (mm->VTTrigger.WaitUntil([this] { return Stopping(); }, std::chrono::milliseconds(ms)))
            mm->VTTrigger.ResetEvent();
        return;
    }
    const bool pending = mm->requestTS != NoTime || mm->forceRedraw || wantTexture || wantRenderer || wantResize ||
                         wantWindow || mm->isPlaying;
    if (!Stopping() && !pending) {
        if (mm->VTTrigger.WaitUntil([this] { return Stopping(); }, IdleWait()))
            mm->VTTrigger.ResetEvent();
    }
}

// ---------------------------------------------------------------------------------------------

bool TFFMpegVideoThread::CopyFailed(const char *what)
{
    const char *e = SDL_GetError();
    av_log(nullptr, AV_LOG_INFO, "%s: %s\n", what, e);
    if (std::strcmp(e, "Reset(): INVALIDCALL") == 0) {
        wantRenderer = true;
        return true;
    }
    return false;
}

SwsContext *TFFMpegVideoThread::Scaler(const AVFrame *p, TColourPath path, int w, int h)
{
    const AVColorSpace matrix = MatrixOf(p);
    // Scaled for the software renderer, bilinear as a GL renderer scales (and for less work).
    const TScalerKey key{p->width, p->height, p->format, w, h, matrix, IsFullRange(p), path, softwareRenderer};
    if (mm->swsContext && key == scalerKey)
        return mm->swsContext;
    sws_freeContext(mm->swsContext);
    mm->swsContext = sws_getContext(p->width, p->height, static_cast<AVPixelFormat>(p->format), w, h,
                                    ScalerFormatOf(path), key.bilinear ? SWS_BILINEAR : SWS_BICUBIC, nullptr, nullptr,
                                    nullptr);
    scalerKey = {};
    if (!mm->swsContext)
        return nullptr;
    // Into RGB with the picture's own coefficients and range; into YUV the range the renderer
    // expects (full for its JPEG conversion), the coefficients untouched. RGB sources are full
    // range and leave as limited-range BT.601.
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p->format));
    const bool rgbSource = !d || (d->flags & AV_PIX_FMT_FLAG_RGB);
    const int srcRange = rgbSource || key.srcFull ? 1 : 0;
    const int dstRange = path == TColourPath::scalerRGB || path == TColourPath::sdlJPEG ? 1 : 0;
    const int *coefficients = sws_getCoefficients(rgbSource ? SWS_CS_DEFAULT : matrix);
    // RGB into RGB keeps swscale's own ranges, as the ffmpeg tool has them: told full range on
    // both sides, it stretched the colours (24 dB against the tool's picture).
    if (!(rgbSource && path == TColourPath::scalerRGB) &&
        sws_setColorspaceDetails(mm->swsContext, coefficients, srcRange, coefficients, dstRange, 0, 1 << 16,
                                 1 << 16) < 0)
        av_log(nullptr, AV_LOG_VERBOSE, "sws_setColorspaceDetails refused\n");
    scalerKey = key;
    return mm->swsContext;
}

bool TFFMpegVideoThread::Upload(const AVFrame *p, TColourPath path, int w, int h)
{
    SDL_Texture *tex = mm->texture;
    // 4:2:0 pictures of either range fill a YUV texture as they are.
    const bool plain420 = p->format == AV_PIX_FMT_YUV420P || p->format == AV_PIX_FMT_YUVJ420P;
    if (path != TColourPath::scalerRGB && plain420 && p->width == w && p->height == h)
        return SDL_UpdateYUVTexture(tex, nullptr, p->data[0], p->linesize[0], p->data[1], p->linesize[1], p->data[2],
                                    p->linesize[2]) == 0;
    SwsContext *sws = Scaler(p, path, w, h);
    if (!sws)
        return false;
    void *pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(tex, nullptr, &pixels, &pitch) != 0)
        return false;
    uint8_t *dst[4] = {static_cast<uint8_t *>(pixels), nullptr, nullptr, nullptr};
    int dstStride[4] = {pitch, 0, 0, 0};
    if (path != TColourPath::scalerRGB) {
        // YV12: the luma plane, then V, then U; the chroma planes have the rounded-up half of
        // the rows and of the pitch (odd sizes included).
        uint8_t *y = dst[0];
        const int cpitch = (pitch + 1) / 2;
        uint8_t *v = y + size_t(pitch) * h;
        uint8_t *u = v + size_t(cpitch) * ((h + 1) / 2);
        dst[1] = u;
        dst[2] = v;
        dstStride[1] = dstStride[2] = cpitch;
    }
    sws_scale(sws, p->data, p->linesize, 0, p->height, dst, dstStride);
    SDL_UnlockTexture(tex);
    return true;
}

// A planar 8-bit picture whose chroma is subsampled alike both ways, turned about its diagonal
// (columns become rows) into t; false for any other.
static bool TransposePicture(const AVFrame *p, AVFrame *t)
{
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p->format));
    if (!d || !(d->flags & AV_PIX_FMT_FLAG_PLANAR) || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) ||
        d->log2_chroma_w != d->log2_chroma_h)
        return false;
    for (int c = 0; c < d->nb_components; ++c)
        if (d->comp[c].depth != 8 || d->comp[c].step != 1)
            return false;
    av_frame_unref(t);
    t->format = p->format;
    t->width = p->height;
    t->height = p->width;
    if (av_frame_copy_props(t, p) < 0 || av_frame_get_buffer(t, 0) < 0)
        return false;
    for (int i = 0; i < av_pix_fmt_count_planes(static_cast<AVPixelFormat>(p->format)); ++i) {
        const bool chroma = i == 1 || i == 2;
        const int w = chroma ? AV_CEIL_RSHIFT(p->width, d->log2_chroma_w) : p->width;
        const int h = chroma ? AV_CEIL_RSHIFT(p->height, d->log2_chroma_h) : p->height;
        for (int y = 0; y < w; ++y) {
            uint8_t *row = t->data[i] + size_t(t->linesize[i]) * y;
            for (int x = 0; x < h; ++x)
                row[x] = p->data[i][size_t(p->linesize[i]) * x + y];
        }
    }
    return true;
}

bool TFFMpegVideoThread::UploadTurned(const AVFrame *p, const TPictureTurn &turn, int w, int h)
{
    // As SDL_RenderCopyEx has it: flipped first, then turned clockwise about the centre. A
    // quarter turn is the picture turned about its diagonal and then mirrored, and the turn
    // about the diagonal is made before the scaling, as the ffmpeg tool's autorotation does.
    const bool fx = turn.flip & flipHorizontally, fy = turn.flip & flipVertically;
    const AVFrame *src = p;
    bool gx = turn.angle == 180 ? !fx : fx, gy = turn.angle == 180 ? !fy : fy;
    int angle = turn.angle == 180 ? 0 : turn.angle;
    if (turn.Sideways()) {
        if (!turned)
            turned = av_frame_alloc();
        if (turned && TransposePicture(p, turned)) {
            src = turned;
            gx = turn.angle == 90 ? !fy : fy;
            gy = turn.angle == 90 ? fx : !fx;
            angle = 0;
            std::swap(w, h);
        }
    }
    SwsContext *sws = Scaler(src, TColourPath::scalerRGB, w, h);
    if (!sws)
        return false;
    turnBuffer.resize(size_t(w) * h * 4);
    uint8_t *dst[4] = {turnBuffer.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {w * 4, 0, 0, 0};
    sws_scale(sws, src->data, src->linesize, 0, src->height, dst, dstStride);
    void *pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(mm->texture, nullptr, &pixels, &pitch) != 0)
        return false;
    // What is left: a mirror, or (a picture that could not be turned before the scaling) the
    // quarter turn of the scaled one.
    const auto *from = reinterpret_cast<const uint32_t *>(turnBuffer.data());
    const int ow = angle != 0 ? h : w, oh = angle != 0 ? w : h;
    for (int y = 0; y < oh; ++y) {
        auto *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(pixels) + size_t(pitch) * y);
        for (int x = 0; x < ow; ++x) {
            int sx = x, sy = y;
            if (angle == 90)
                sx = y, sy = h - 1 - x;
            else if (angle == 270)
                sx = w - 1 - y, sy = x;
            row[x] = from[size_t(gy ? h - 1 - sy : sy) * w + (gx ? w - 1 - sx : sx)];
        }
    }
    SDL_UnlockTexture(mm->texture);
    return true;
}

bool TFFMpegVideoThread::Draw(const AVFrame *p)
{
    std::lock_guard lock(mm->RenderTextureMutex);
    SDL_Renderer *r = mm->renderer;
    if (!r)
        return false;
    mm->currentDTS = p->pkt_dts;
    const TDoubleSize d = GetDimensions();
    const TPictureTurn turn = Turn();
    // The box in the picture's own orientation, before the turn.
    const QSize box = turn.Sideways() ? d.bSize.transposed() : d.bSize;
    // SDL's software renderer converts YUV with each chroma sample repeated and BT.601 rounding
    // of its own, and then scales: 1.5 dB below the ffmpeg tool's picture. swscale converts with
    // the picture's own coefficients and scales in the same pass, and the renderer only copies.
    const bool scaled = softwareRenderer || mp->ScaledTexture();
    const int flip = turn.flip & (flipHorizontally | flipVertically);
    const bool turnHere = softwareRenderer && (flip != 0 || turn.angle != 0);
    // Turned here, the texture has the turned box's size.
    const int tw = turnHere ? d.bSize.width() : scaled ? box.width() : p->width;
    const int th = turnHere ? d.bSize.height() : scaled ? box.height() : p->height;
    if (tw <= 0 || th <= 0)
        return false;
    const TColourPath path = softwareRenderer ? TColourPath::scalerRGB : ColourPathOf(p);
    const uint32_t format = TextureFormatOf(path);
    std::unique_lock<std::mutex> yuvMode;
    if (path != TColourPath::scalerRGB) {
        yuvMode = std::unique_lock(YUVModeMutex);
        SDL_SetYUVConversionMode(path == TColourPath::sdlJPEG    ? SDL_YUV_CONVERSION_JPEG
                                 : path == TColourPath::sdlBT709 ? SDL_YUV_CONVERSION_BT709
                                                                 : SDL_YUV_CONVERSION_BT601);
    }
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    if (mm->texture) {
        int w = 0, h = 0;
        uint32_t f = 0;
        SDL_QueryTexture(mm->texture, &f, nullptr, &w, &h);
        if (w != tw || h != th || f != format) {
            SDL_DestroyTexture(mm->texture);
            mm->texture = nullptr;
        }
    }
    if (!mm->texture) {
        mm->texture = SDL_CreateTexture(r, format, SDL_TEXTUREACCESS_STREAMING, tw, th);
        if (!mm->texture) {
            av_log(nullptr, AV_LOG_WARNING, "SDL_CreateTexture: %s\n", SDL_GetError());
            return false;
        }
        if (SDL_SetTextureBlendMode(mm->texture, SDL_BLENDMODE_NONE) != 0)
            av_log(nullptr, AV_LOG_WARNING, "SDL_SetTextureBlendMode: %s\n", SDL_GetError());
    }
    if (fColourPath.exchange(path) != path)
        av_log(nullptr, AV_LOG_VERBOSE, "Colours: %s\n", ColourPathName(path));
    if (!(turnHere ? UploadTurned(p, turn, box.width(), box.height()) : Upload(p, path, tw, th)))
        av_log(nullptr, AV_LOG_INFO, "Picture upload failed: %s\n", SDL_GetError());
    // Turned about the centre of the window: the unturned box is centred there too.
    const SDL_Rect target = turnHere ? SDL_Rect{(d.aSize.width() - tw) / 2, (d.aSize.height() - th) / 2, tw, th}
                                     : SDL_Rect{(d.aSize.width() - box.width()) / 2, (d.aSize.height() - box.height()) / 2,
                                                box.width(), box.height()};
    const int rc = (flip == 0 && turn.angle == 0) || turnHere
                       ? SDL_RenderCopy(r, mm->texture, nullptr, &target)
                       : SDL_RenderCopyEx(r, mm->texture, nullptr, &target, turn.angle, nullptr,
                                          static_cast<SDL_RendererFlip>(flip));
    if (rc != 0) {
        CopyFailed("SDL_RenderCopy");
        return false;
    }
    // Render now, ahead of the due time, so that presenting is only the swap. SDL queues its
    // drawing until the present, and a GL driver may defer it further.
    SDL_RenderFlush(r);
    if (finishGL)
        finishGL();
    return true;
}

void TFFMpegVideoThread::Present(int64_t pts)
{
    std::lock_guard lock(mm->RenderTextureMutex);
    if (!mm->renderer)
        return;
    SDL_ClearError();
    const int64_t called = THRTimer::now();
    SDL_RenderPresent(mm->renderer);
    if (mp->PresentProbe)
        mp->PresentProbe({pts, mm->currentNow.load(), called, THRTimer::now(), mm->isPlaying.load()});
    const char *e = SDL_GetError();
    if (e && *e) {
        // A lost or failed presentation: the renderer is made again.
        av_log(nullptr, AV_LOG_INFO, "SDL_RenderPresent: %s\n", e);
    }
    mm->lastPresentedPTS = pts;
    mm->forceRedraw = false;
    ++fPresented;
}
