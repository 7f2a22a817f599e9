#pragma once
// The video thread: shows the movie. While playing it derives the picture position from the
// movie clock and the speed, skips late pictures, takes each picture from the picture cache
// (asking the decode thread for missing ones), draws it into a texture before its due time
// and presents it at that time. While paused it shows the requested picture and sleeps.
//
// It owns everything SDL draws with: the SDL window made on the player's native window, the
// renderer and the texture. Other threads only raise the request flags below and wake it.
//
// Colours follow each picture's matrix and range (TColourPath): the renderer converts the
// cases it knows (limited BT.601 and BT.709, full-range BT.601) from a YUV texture; every other
// one is converted to RGB by swscale with the picture's own coefficients.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "FFMPegMovie.h"
#include "FFMPegMoviePlayer.h"

struct SDL_Window;

// How a picture's colours reach the screen.
enum class TColourPath {
    none,       // nothing drawn yet
    sdlBT601,   // YUV texture, the renderer's limited-range BT.601
    sdlBT709,   // YUV texture, the renderer's limited-range BT.709
    sdlJPEG,    // YUV texture, the renderer's full-range BT.601
    scalerRGB   // RGB texture, converted by swscale with the picture's coefficients and range
};
// The path a picture takes. A picture without a matrix is BT.709 from 720 lines up, else
// BT.601; RGB pictures go through BT.601.
TColourPath ColourPathOf(const AVFrame *p);
const char *ColourPathName(TColourPath path);

class TFFMpegVideoThread : public TFFMpegThread {
public:
    // Starts at once and makes the SDL window and renderer; shows nothing until StartMovie.
    TFFMpegVideoThread(TFFMpegMovie *aMovie, TFFMpegMoviePlayer *aPlayer);
    ~TFFMpegVideoThread() override;

    // The thread outlives the movies: making an SDL renderer costs far more than showing a
    // picture, so the window, the renderer and the texture stay from one movie to the next.
    // StartMovie shows the movie just opened (its state from the start); StopMovie asks the
    // thread to let go of the movie and WaitStopped waits until it has, before the movie is
    // closed. GUI thread.
    void StartMovie();
    void StopMovie();
    void WaitStopped();

    // Switches playing on or off and reports ffsPlay; any thread.
    void SetPlaying(bool b);
    TDoubleSize GetDimensions() const;
    // How pictures are turned on screen (the stream's display matrix and the player's flip).
    TPictureTurn Turn() const;
    int64_t ClockTicks() const;
    void ResyncClock();
    void ScheduleNext();

    // Requests served by the thread at its next pass.
    void RequestTexture(bool andRenderer);
    void RequestResize();
    void RequestNewWindow();

    // True once an SDL renderer draws into the player (for the movie-information display).
    bool HasRenderer() const { return fHasRenderer.load(); }
    // The SDL renderer drawing into the player ("opengl", "software", ...), empty while none.
    const char *RendererName() const { return fRendererName.load(); }

    // Where OpenGL is done in software (Mesa's llvmpipe, softpipe or swrast: a machine without
    // a GPU, a virtual or remote X server), SDL's software renderer draws a movie picture in less
    // time than OpenGL does and without the GL driver's memory (some 90 MiB resident, most of it
    // LLVM's code): the player then uses it. Known before any window when the X server offers no
    // direct rendering (StartSdlVideo), else from the first GL renderer's GL_RENDERER. Not used
    // when SDL's renderer is chosen by the user (SDL_RENDER_DRIVER).
    static bool SoftwareRendering() { return fSoftwareRendering.load(); }
    static void UseSoftwareRendering(const char *why);
    // True for the GL_RENDERER string of a driver that renders in software.
    static bool SoftwareGLRenderer(const char *glRenderer);
    // How the last picture drawn had its colours converted.
    TColourPath ColourPath() const { return fColourPath.load(); }
    // Presentations of the movie so far.
    int64_t Presented() const { return fPresented.load(); }
    // How late the movie's pictures were presented while playing, against their due time (ns): the
    // number of timed presentations, their sum and the largest.
    struct TLateness {
        int64_t count = 0, sum = 0, worst = 0;
    };
    TLateness Lateness() const;

    // What makes the SDL renderers (SDL_CreateRenderer); tests put one in that fails.
    using TRendererMaker = SDL_Renderer *(*)(SDL_Window *, int, uint32_t);
    static std::atomic<TRendererMaker> RendererMaker;
    // What takes the player's window over (SDL_CreateWindowFrom); tests put one in that refuses a
    // window made ready for OpenGL, as a display without GLX does.
    using TWindowMaker = SDL_Window *(*)(const void *);
    static std::atomic<TWindowMaker> WindowMaker;

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    // Reports as every thread of the player does (TFFMpegThread::doStatusCallback), except that
    // while the report waits for a busy GUI thread, requests for the window (a new size, a new
    // native window, a new renderer or texture) are served and the picture shown is presented
    // again: the GUI thread that shows the player may be busy for a hundred milliseconds more
    // (the rest of the page's change), and the picture would stay at its old size until then.
    void doStatusCallback(TFFMpegStatus aStatus);
    bool WindowRequested() const { return wantTexture || wantRenderer || wantResize || wantWindow; }
    void FollowWindow();
    // The picture last presented (a reference of its own), for FollowWindow; null while none.
    AVFrame *fShown = nullptr;
    bool Stopping() const { return Terminated() || !fRun.load(); }
    void Rest();
    void ShowMovie();
    void ServeRequests();
    // A native window that the SDL window is not on yet, or an SDL window without a renderer
    // (its making failed), to try again; how long an idle wait may last then (negative: no
    // limit).
    bool WindowToRetry() const;
    bool RendererToRetry() const;
    std::chrono::milliseconds IdleWait() const;
    void MakeWindow();
    void DropWindow();
    void CreateRenderer();
    void DropTexture();
    void DropRenderer();
    // The picture that covers ts; with nearest, else the nearest one cached.
    AVFrame *TakePicture(int64_t ts, bool nearest);
    // Playing behind: the newest picture cached before ts that is newer than the one shown.
    AVFrame *TakeLate(int64_t ts);
    int64_t PictureEnd(const AVFrame *p, int64_t ts) const;
    void SoundOnlyPass(bool playing);
    bool Draw(const AVFrame *p);
    bool Upload(const AVFrame *p, TColourPath path, int w, int h);
    // The software renderer's upload: RGB of the box's size, turned and flipped here (SDL's own
    // turn in software lands a pixel off); w x h is the box before the turn.
    bool UploadTurned(const AVFrame *p, const TPictureTurn &turn, int w, int h);
    std::vector<uint8_t> turnBuffer;
    AVFrame *turned = nullptr; // the picture turned about its diagonal, for a quarter turn
    SwsContext *Scaler(const AVFrame *p, TColourPath path, int w, int h);
    void Present(int64_t pts);
    bool CopyFailed(const char *what);
    int64_t PositionOfClock() const;
    int64_t NextTS(int64_t ts) const;
    int64_t LastTS() const;

    TFFMpegMoviePlayer *mp;
    THRTimer &clock;
    SDL_Window *window = nullptr;
    int windowW = 0, windowH = 0;
    // The native window the SDL window is on, the last one seen and the tries to make it on it;
    // the failed tries to make a renderer since the window or the last renderer was made.
    quintptr fWindowHost = 0, fTriedHost = 0;
    int fWindowTries = 0, fRendererTries = 0;
    static constexpr int MaxWindowTries = 50;
    static constexpr std::chrono::milliseconds WindowRetryWait{100};
    int64_t lastReportedTS = -1;
    // The frame number and the frame count when the position was last reported.
    int64_t lastReportedFrame = -1, lastReportedCount = -1;
    bool reposition = false;
    std::atomic<bool> wantTexture{false}, wantRenderer{false}, wantResize{false}, wantWindow{false};
    std::atomic<bool> fHasRenderer{false};
    std::atomic<const char *> fRendererName{""};
    static std::atomic<bool> fSoftwareRendering;
    // A GL renderer that OpenGL draws in software: it is dropped, and the software one made.
    bool DropIfSoftwareGL(SDL_Renderer *r);
    // A movie to show (set by the GUI thread), and the thread in it (set by the thread).
    std::atomic<bool> fRun{false}, fInMovie{false};
    void (*finishGL)() = nullptr; // glFinish of a GL renderer's context (current on this thread)
    bool softwareRenderer = false; // SDL's software renderer: pictures go in as RGB of the box's size
    std::atomic<int64_t> fPresented{0};
    std::atomic<TColourPath> fColourPath{TColourPath::none};
    // What mm->swsContext was made for.
    struct TScalerKey {
        int srcW = 0, srcH = 0, srcFormat = -1, dstW = 0, dstH = 0, colorspace = -1;
        bool srcFull = false;
        TColourPath path = TColourPath::none;
        bool bilinear = false;
        bool operator==(const TScalerKey &) const = default;
    } scalerKey;
    mutable std::mutex fLatenessMutex;
    TLateness fLateness;
};
