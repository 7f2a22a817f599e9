#include "FFMPegMoviePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QResizeEvent>
#include <QTimer>
#include <QWindow>

#include <SDL.h>

#include "FFMPegAudioThread.h"
#include "FFMPegVideoThread.h"
#include "FFmpegLoader.h"
#include "FreedMemory.h"
#include "GeneralLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
}

namespace {

// SDL is started once and stays up for the life of the process: shutting it down unloads the
// GL driver, which leaves the blocks its globals hold behind as leaks (each time SDL is started
// again, too). The process's end releases it all. Neither half starts with the player: the
// program's window comes up without them (SDL's library may even be loaded with FFmpeg's, after
// the window is shown: FFmpegLoader.h).
struct TSdlState {
    bool video = false;
    bool audio = false;
};
TSdlState sdl;

void SetSdlHints()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // SIGINT and SIGTERM stay the program's own (an orderly close), not SDL quit events.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "2");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        // The player's window is the toolkit's, and so is whether it shows. Made ready for OpenGL
        // as SDL takes it over, the window is never made again for the renderer; that remake maps
        // it, so a renderer finished after the player was hidden would show the movie again over
        // whatever replaced it.
        SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
        // The software renderer draws into the window through X itself, never through a GL
        // renderer of SDL's own (which would bring the GL driver back).
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    });
}

// Why OpenGL on this display can only be done in software, or null when it may not be: asked to
// (LIBGL_ALWAYS_SOFTWARE), or an X server without direct rendering (neither DRI3 nor DRI2: Xvfb,
// Xvnc, a remote display), where Mesa renders with llvmpipe or swrast. Asked of the toolkit's own
// X connection, before SDL takes a window: a window made ready for OpenGL loads the GL driver.
const char *SoftwareOpenGLReason()
{
    const QByteArray forced = qgetenv("LIBGL_ALWAYS_SOFTWARE");
    if (!forced.isEmpty() && forced != "0" && forced.compare("false", Qt::CaseInsensitive) != 0)
        return "LIBGL_ALWAYS_SOFTWARE";
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    // libxcb is the toolkit's, loaded with its platform plugin: looked up, not linked.
    void *xcb = c ? dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD) : nullptr;
    if (!xcb)
        return nullptr;
    using TQuery = xcb_query_extension_cookie_t (*)(xcb_connection_t *, uint16_t, const char *);
    using TReply = xcb_query_extension_reply_t *(*)(xcb_connection_t *, xcb_query_extension_cookie_t, xcb_generic_error_t **);
    const auto query = reinterpret_cast<TQuery>(dlsym(xcb, "xcb_query_extension"));
    const auto reply = reinterpret_cast<TReply>(dlsym(xcb, "xcb_query_extension_reply"));
    bool direct = true;
    if (query && reply) {
        direct = false;
        for (const char *name : {"DRI3", "DRI2"}) {
            xcb_query_extension_reply_t *r = reply(c, query(c, uint16_t(std::strlen(name)), name), nullptr);
            direct = direct || (r && r->present);
            std::free(r);
        }
    }
    dlclose(xcb);
    return direct ? nullptr : "no direct rendering on the X server";
}

// An SDL window needs a real native window: the xcb platform has one, offscreen has not.
bool SdlVideoPossible()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// SDL's video side (its own X connection, input method and keyboard tables: some 25 ms) starts
// with the first movie or screen-saver request. On the GUI thread, once.
bool StartSdlVideo()
{
    static bool tried = false;
    if (tried)
        return sdl.video;
    tried = true;
    SetSdlHints();
    // Left to SDL where the user chose its renderer (SDL_RENDER_DRIVER).
    if (!SDL_GetHint(SDL_HINT_RENDER_DRIVER))
        if (const char *why = SoftwareOpenGLReason())
            TFFMpegVideoThread::UseSoftwareRendering(why);
    sdl.video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (sdl.video)
        SDL_EnableScreenSaver();
    else
        av_log(nullptr, AV_LOG_WARNING, "FFMPeg: Failed to create windows: %s\n", SDL_GetError());
    return sdl.video;
}

} // namespace

bool StartSdlAudio()
{
    static std::once_flag once;
    std::call_once(once, [] {
        SetSdlHints();
        sdl.audio = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (!sdl.audio) {
            // No usable sound driver: the dummy one keeps the pictures' pace.
            av_log(nullptr, AV_LOG_WARNING, "Cannot open audio device: %s\n", SDL_GetError());
            sdl.audio = SDL_AudioInit("dummy") == 0;
        }
    });
    return sdl.audio;
}

int TFFMpegMoviePlayer::LogLevel = 0;
TLogProc TFFMpegMoviePlayer::LogCallback;

double StreamFrameRate(int avgNum, int avgDen, int realNum, int realDen)
{
    if (avgNum > 0 && avgDen > 0)
        return double(avgNum) / avgDen;
    if (realNum > 0 && realDen > 0)
        return double(realNum) / realDen;
    return 0;
}

namespace {

// Right-angle turns and flips as integer matrices on picture coordinates (y down).
struct TMat {
    int a, b, c, d;
    TMat operator*(const TMat &o) const
    {
        return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d};
    }
    bool operator==(const TMat &o) const { return a == o.a && b == o.b && c == o.c && d == o.d; }
};
constexpr TMat Ident{1, 0, 0, 1}, HFlip{-1, 0, 0, 1}, VFlip{1, 0, 0, -1};
constexpr TMat Clock{0, -1, 1, 0}, CClock{0, 1, -1, 0}, Half{-1, 0, 0, -1};
constexpr TMat Transpose{0, 1, 1, 0}, AntiTranspose{0, -1, -1, 0};

} // namespace

TPictureTurn PictureTurn(const int32_t *m, int userFlip)
{
    TMat turn = Ident;
    if (m) {
        // The ffmpeg tool's choice of filters for the matrix.
        double theta = -std::round(av_display_rotation_get(m));
        theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
        if (std::fabs(theta - 90) < 1.0)
            turn = m[3] > 0 ? Transpose : Clock;
        else if (std::fabs(theta - 180) < 1.0)
            turn = (m[4] < 0 ? VFlip : Ident) * (m[0] < 0 ? HFlip : Ident);
        else if (std::fabs(theta - 270) < 1.0)
            turn = m[3] < 0 ? AntiTranspose : CClock;
        else if (std::fabs(theta) < 1.0 && m[4] < 0)
            turn = VFlip;
    }
    const TMat user = (userFlip & flipHorizontally ? HFlip : Ident) * (userFlip & flipVertically ? VFlip : Ident);
    const TMat want = user * turn;
    const std::pair<int, TMat> angles[] = {{0, Ident}, {90, Clock}, {180, Half}, {270, CClock}};
    const std::pair<int, TMat> flips[] = {{0, Ident},
                                          {flipHorizontally, HFlip},
                                          {flipVertically, VFlip},
                                          {flipHorizontally | flipVertically, HFlip * VFlip}};
    for (const auto &[flip, f] : flips)
        for (const auto &[angle, r] : angles)
            if (r * f == want)
                return {angle, flip};
    return {};
}

TDoubleSize FitPicture(QSize window, int width, int height, int sarNum, int sarDen, bool scaledTexture)
{
    TDoubleSize d{window, window};
    if (width <= 0 || height <= 0)
        return d;
    double aspect = sarNum > 0 && sarDen > 0 ? double(width) * sarNum / sarDen / height : 0;
    if (!(aspect > 0))
        aspect = double(width) / height;
    int bw = static_cast<int>(window.height() * aspect) & ~1;
    int bh = window.height() & ~1;
    if (window.width() < bw) {
        bw = window.width() & ~1;
        bh = static_cast<int>(window.width() / aspect) & ~1;
    }
    if (scaledTexture) {
        bw &= ~3;
        bh &= ~3;
    }
    d.bSize = QSize(bw, bh);
    return d;
}

TFFMpegMoviePlayer::TFFMpegMoviePlayer(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);

    fSdlVideo = SdlVideoPossible();
    mm = std::make_unique<TFFMpegMovie>();
    mm->mp = this;
    mm->maxPictureCache = 60;
    mm->maxAudioCache = 10;
    mm->StatusCallback = [this](TFFMpegStatus s) { Report(s); };
    UpdateHost();
}

TFFMpegMoviePlayer::~TFFMpegMoviePlayer()
{
    // The owner is going away: nothing more is reported to it.
    fStatusCallback = nullptr;
    fDeferred = nullptr;
    StopThreads();
    fClosingAudio.clear();
    mm->CloseMovie();
    fVideo.reset(); // its SDL window and renderer go with it, before the native window
    mm.reset();
}

void TFFMpegMoviePlayer::UpdateHost()
{
    if (fSdlVideo)
        fHost = fNativeDead || !(fShownOnce || fPrepared) ? 0 : static_cast<quintptr>(winId());
    const qreal ratio = devicePixelRatioF();
    fHostW = static_cast<int>(std::lround(width() * ratio));
    fHostH = static_cast<int>(std::lround(height() * ratio));
}

QSize TFFMpegMoviePlayer::HostSize() const
{
    return QSize(fHostW.load(), fHostH.load());
}

// ---------------------------------------------------------------------------------------------
// Status reports and re-entrant opens and closes.

void TFFMpegMoviePlayer::Report(TFFMpegStatus status)
{
    if (!fStatusCallback)
        return;
    ++fReporting;
    try {
        fStatusCallback(status);
    } catch (...) {
        --fReporting;
        throw;
    }
    --fReporting;
}

bool TFFMpegMoviePlayer::Defer(std::function<void()> operation)
{
    if (fReporting == 0)
        return false;
    // A later open or close replaces an earlier one that has not run yet.
    fDeferred = std::move(operation);
    if (!fDeferredPosted) {
        fDeferredPosted = true;
        QTimer::singleShot(0, this, [this] { RunDeferred(); });
    }
    return true;
}

void TFFMpegMoviePlayer::RunDeferred()
{
    if (fReporting > 0) { // still inside a report (its handler runs an event loop): later
        QTimer::singleShot(1, this, [this] { RunDeferred(); });
        return;
    }
    fDeferredPosted = false;
    auto op = std::move(fDeferred);
    fDeferred = nullptr;
    if (op)
        op();
}

// ---------------------------------------------------------------------------------------------

void TFFMpegMoviePlayer::OpenMovie(TStream *aStream, const QString &inFilename)
{
    auto holder = std::make_shared<std::unique_ptr<TStream>>(aStream);
    if (Defer([this, holder, inFilename] {
            try {
                OpenMovie(holder->release(), inFilename);
            } catch (const std::exception &e) {
                av_log(nullptr, AV_LOG_WARNING, "%s\n", e.what());
            }
        }))
        return;
    fDeferred = nullptr;
    CloseMovie();
    if (!*holder)
        throw EFOpenError(QStringLiteral("FFmpeg.OpenMovie: file not found: ") + inFilename);
    mm->OpenMovie(holder->release(), inFilename);
    CompleteOpen(inFilename.isEmpty() ? QStringLiteral("stream://unknown") : inFilename);
}

void TFFMpegMoviePlayer::OpenMovie(const QString &filename)
{
    if (Defer([this, filename] {
            try {
                OpenMovie(filename);
            } catch (const std::exception &e) {
                av_log(nullptr, AV_LOG_WARNING, "%s\n", e.what());
            }
        }))
        return;
    fDeferred = nullptr;
    CloseMovie();
    mm->OpenMovie(filename);
    CompleteOpen(filename);
}

void TFFMpegMoviePlayer::CompleteOpen(const QString &name)
{
    fMovieFile = name;
    mm->requestTS = NoTime;
    mm->status = ffsMovie;
    mm->doStatusCallback(ffsMovie);
    mm->notifyAudioTS = NoTime;
    mm->notifyVideoTS = NoTime;
    mm->notifyDecoderTS = NoTime;
    if (!mm->aContext)
        return; // closed by the status handler
    if (fShownOnce || fPrepared)
        StartVideo();
    UpdateHost();
    // Sound-only movies have a video thread too: it keeps the picture area black and plays
    // them against the clock to their end.
    if (mm->videoCodecContext || mm->audioCodecContext) {
        // The thread of the movies before, with its renderer; a new one when there was none
        // or it ended on an error.
        if (fVideo && fVideo->Finished())
            fVideo.reset();
        if (!fVideo)
            fVideo = std::make_unique<TFFMpegVideoThread>(mm.get(), this);
        fVideo->StartMovie();
        videoThread = fVideo.get();
    }
    if (mm->audioCodecContext)
        audioThread = std::make_unique<TFFMpegAudioThread>(mm.get(), this);
}

void TFFMpegMoviePlayer::StopThreads()
{
    std::erase_if(fClosingAudio, [](const auto &t) { return t->Finished(); });
    // Both let go of the movie before the decode thread frees the decoders; reports they make
    // meanwhile are delivered by the waits. The audio thread closes its sound device after that,
    // on its own.
    if (videoThread)
        videoThread->StopMovie();
    if (audioThread)
        audioThread->Terminate();
    if (videoThread)
        videoThread->WaitStopped();
    videoThread = nullptr;
    if (audioThread) {
        TFFMpegAudioThread *t = audioThread.get();
        threads::GuiWait([t] { return t->ReleasedMovie() || t->Finished(); });
        fClosingAudio.push_back(std::move(audioThread));
    }
}

void TFFMpegMoviePlayer::CloseMovie()
{
    if (Defer([this] { CloseMovie(); }))
        return;
    fDeferred = nullptr;
    StopThreads();
    mm->CloseMovie();
    // The movie's pictures and decoders were freed on its own threads' arenas.
    freedmemory::ReturnSoon();
    mm->requestTS = NoTime;
    fMovieFile.clear();
    // Reports that the threads delivered while ending came from the movie just closed: what
    // their handlers asked for is stale, and this close (or the open it starts) wins.
    fDeferred = nullptr;
}

// ---------------------------------------------------------------------------------------------

void TFFMpegMoviePlayer::Play(bool TorF)
{
    if (videoThread)
        videoThread->SetPlaying(TorF);
}

void TFFMpegMoviePlayer::Stop()
{
    if (isPlaying())
        Play(false);
}

void TFFMpegMoviePlayer::RedrawMovie()
{
    {
        std::lock_guard lock(mm->RenderTextureMutex);
        mm->forceRedraw = true;
    }
    mm->VTTrigger.SetEvent();
}

void TFFMpegMoviePlayer::RefreshTexture(bool andRenderer)
{
    if (fVideo)
        fVideo->RequestTexture(andRenderer);
}

TDoubleSize TFFMpegMoviePlayer::GetDimensions() const
{
    if (videoThread)
        return videoThread->GetDimensions();
    return {HostSize(), HostSize()};
}

QString TFFMpegMoviePlayer::SupportLibraryInfo() const
{
    SDL_version v;
    SDL_GetVersion(&v);
    QString ff = FFMpegVersionInfo();
    while (ff.endsWith(QLatin1String("\r\n")))
        ff.chop(2);
    return ff + QStringLiteral("\r\nSDL2:    %1.%2.%3 (%4)\r\n").arg(v.major).arg(v.minor).arg(v.patch).arg(SDL_GetRevision());
}

int TFFMpegMoviePlayer::CurrentFrame() const
{
    if (mm->ptsVideoFrameStep <= 0)
        return 0;
    return static_cast<int>(mm->FrameAt(mm->effectiveTS()));
}

void TFFMpegMoviePlayer::SetCurrentFrame(int frame)
{
    {
        std::lock_guard lock(mm->FrameSeekMutex);
        // Looked at first: times that become known from here on are those the position is
        // taken from below, and a number asked by the grid is asked again once they are known.
        const bool counted = mm->FramesCounted();
        // A frame outside the movie would be waited for for ever.
        const int64_t count = FrameCount();
        int64_t f = std::max(frame, 0);
        if (count > 0 && f >= count)
            f = count - 1;
        const int64_t ts = mm->FrameTS(f);
        if (ts != mm->currentTS)
            mm->requestTS = ts;
        mm->askedFrame = counted ? -1 : std::max(frame, 0);
        mm->askedFrameTS = counted ? NoTime : ts;
    }
    RedrawMovie();
}

void TFFMpegMoviePlayer::StepFrame(int direction)
{
    if (!mm->videoStream || direction == 0)
        return;
    const int step = direction > 0 ? 1 : -1;
    if (mm->FramesCounted()) {
        // Frame numbers count the pictures: the next number is the next picture.
        const int64_t f = CurrentFrame() + step;
        if (f >= 0 && f < FrameCount())
            SetCurrentFrame(static_cast<int>(f));
        return;
    }
    // The pictures' times are not known (yet): by the cached neighbours, where they are known to
    // be the neighbours.
    const int64_t at = mm->effectiveTS();
    int64_t target = NoTime;
    {
        std::lock_guard lock(mm->PictureMutex);
        const TFrameList *list = mm->PictureDict.get();
        const AVFrame *shown = list ? list->GetItem(at) : nullptr;
        if (shown && direction > 0) {
            // The next picture starts where the shown one ends.
            target = shown->pkt_duration > 0 ? shown->pts + shown->pkt_duration : mm->NextFrameTS(shown->pts);
        } else if (shown) {
            // The picture that covers the time just before the shown one: a cached one only when
            // it ends where the shown one starts.
            const AVFrame *prev = list->Before(shown->pts - 1);
            target = prev && prev->pkt_duration > 0 && prev->pts + prev->pkt_duration == shown->pts ? prev->pts
                                                                                                   : shown->pts - 1;
        }
    }
    if (target == NoTime) {
        // Not cached (any more): by frame numbers.
        SetCurrentFrame(CurrentFrame() + step);
        return;
    }
    const int64_t count = FrameCount();
    const int64_t last = count > 0 ? std::max(mm->FrameTS(count - 1), mm->Duration() - 1) : mm->Duration() - 1;
    if (target < 0 || target > last)
        return;
    {
        std::lock_guard lock(mm->FrameSeekMutex);
        if (target != mm->currentTS)
            mm->requestTS = target;
    }
    RedrawMovie();
}

int64_t TFFMpegMoviePlayer::FrameCount() const
{
    if (!mm->videoStream || mm->ptsVideoFrameStep < 1)
        return 0;
    return std::max<int64_t>(0, mm->FrameCount());
}

int64_t TFFMpegMoviePlayer::Duration() const
{
    return mm->videoStream ? mm->Duration() : 0;
}

float TFFMpegMoviePlayer::FrameRate() const
{
    const AVStream *st = mm->videoStream;
    if (!st)
        return 0;
    return static_cast<float>(
        StreamFrameRate(st->avg_frame_rate.num, st->avg_frame_rate.den, st->r_frame_rate.num, st->r_frame_rate.den));
}

int TFFMpegMoviePlayer::BitRate() const
{
    return mm->videoCodecContext ? static_cast<int>(mm->videoCodecContext->bit_rate) : 0;
}

QSize TFFMpegMoviePlayer::CodedSize() const
{
    return mm->videoCodecContext ? QSize(mm->codedWidth, mm->codedHeight) : QSize(0, 0);
}

void TFFMpegMoviePlayer::SetSpeed(float value)
{
    // The speed divides positions into clock ticks: nothing at or below zero, nothing undefined.
    if (!(value > 0) || !std::isfinite(value) || value == fSpeed.load())
        return;
    if (isPlaying() && videoThread) {
        Play(false);
        fSpeed = value;
        Play(true);
    } else {
        fSpeed = value;
    }
}

int64_t TFFMpegMoviePlayer::MaxCache() const
{
    return mm->CacheLimit();
}

void TFFMpegMoviePlayer::SetMaxCache(int64_t v)
{
    const int64_t per = v / 100;
    mm->SetAudioCacheLimit(8 * per);
    mm->SetPictureCacheLimit(92 * per);
}

void TFFMpegMoviePlayer::SetScaledTexture(bool value)
{
    if (fScaledTexture.exchange(value) != value) {
        RefreshTexture(false);
        RedrawMovie();
    }
}

bool TFFMpegMoviePlayer::ScreenSaverEnabled() const
{
    // Before SDL's video side starts, the screen saver is as the desktop has it: enabled.
    return !sdl.video || SDL_IsScreenSaverEnabled() == SDL_TRUE;
}

void TFFMpegMoviePlayer::SetScreenSaverEnabled(bool value)
{
    if (value && !sdl.video)
        return;
    StartVideo();
    if (!fSdlVideo)
        return;
    if (value)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
}

void TFFMpegMoviePlayer::StartVideo()
{
    if (fSdlVideo && !StartSdlVideo())
        fSdlVideo = false;
}

// ---------------------------------------------------------------------------------------------

void TFFMpegMoviePlayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    UpdateHost();
    if (fVideo)
        fVideo->RequestResize();
}

void TFFMpegMoviePlayer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    WatchTopLevel();
    UpdateHost();
    RefreshTexture(false);
    // Made ready before, the player presents the picture with this show.
    fShowing = true;
    RedrawMovie();
    if (!fShownOnce)
        QTimer::singleShot(0, this, [this] { ShownForGood(); });
}

void TFFMpegMoviePlayer::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    fShowing = false;
}

void TFFMpegMoviePlayer::PrepareDrawing()
{
    if (fPrepared || fShownOnce || !fSdlVideo)
        return;
    StartVideo();
    if (!fSdlVideo)
        return;
    fPrepared = true;
    UpdateHost();
    // Written before the video thread is asked, whose renderer line would otherwise race it.
    WriteLog(QStringLiteral("Player: made ready for drawing"));
    // The video thread takes the native window and makes its renderer; with a movie open it
    // draws the movie's picture, which is presented once the control shows.
    if (fVideo)
        fVideo->RequestNewWindow();
}

void TFFMpegMoviePlayer::ShownForGood()
{
    if (fShownOnce || !isVisible())
        return;
    fShownOnce = true;
    if (mm->aContext)
        StartVideo();
    UpdateHost();
    // Made ready before, the video thread has its window on this native window and has already
    // presented with the show.
    if (!fPrepared) {
        if (fVideo)
            fVideo->RequestNewWindow();
        RedrawMovie();
    }
    // The decoder rested a few pictures ahead while nothing could be seen.
    mm->DTTrigger.SetEvent();
    // The sound's filters load with their first use; a player in sight may soon play.
    ffmpeg::StartLoadingFilters();
}

void TFFMpegMoviePlayer::paintEvent(QPaintEvent *)
{
    RedrawMovie();
}

void TFFMpegMoviePlayer::WatchTopLevel()
{
    QWidget *top = window();
    if (top == this || top == fTopLevel)
        return;
    if (fTopLevel)
        fTopLevel->removeEventFilter(this);
    fTopLevel = top;
    top->installEventFilter(this);
}

bool TFFMpegMoviePlayer::eventFilter(QObject *watched, QEvent *event)
{
    // New flags of the top-level window (stay on top) remake its native window; X takes this
    // control's native window down with the old one while Qt keeps its stale id and sends no
    // notice. So the control makes its own native window again once the new top-level exists.
    // The video thread lets go of its SDL window at once: a redraw asked for meanwhile (the show
    // that follows) would go into the dead window, where the GL driver can stall for seconds.
    if (watched == fTopLevel && event->type() == QEvent::WinIdChange && fSdlVideo &&
        testAttribute(Qt::WA_WState_Created)) {
        fNativeDead = true;
        fHost = 0;
        if (fVideo)
            fVideo->RequestNewWindow();
        if (fTopLevel->internalWinId() != 0)
            QTimer::singleShot(0, this, [this] { RemakeNativeWindow(); });
    }
    return QWidget::eventFilter(watched, event);
}

void TFFMpegMoviePlayer::RemakeNativeWindow()
{
    if (!windowHandle() || !fTopLevel || !fTopLevel->internalWinId())
        return;
    fNativeDead = false;
    fHost = 0;
    if (fVideo)
        fVideo->RequestNewWindow(); // drops the SDL window on the dead one
    const bool visible = isVisible();
    windowHandle()->destroy();
    UpdateHost(); // makes the new native window; its id change reaches the video thread
    if (visible) {
        hide();
        show();
    }
}

bool TFFMpegMoviePlayer::event(QEvent *event)
{
    if (event->type() == QEvent::WinIdChange) {
        // A new native window (new window flags remake them): the video thread drops its SDL
        // window and makes one on the new window, if there is one yet. Asking for winId() here
        // would make a native window in the middle of Qt taking it down.
        fNativeDead = false;
        if (fSdlVideo)
            fHost = fShownOnce || fPrepared ? static_cast<quintptr>(internalWinId()) : 0;
        if (fVideo)
            fVideo->RequestNewWindow();
    }
    return QWidget::event(event);
}
