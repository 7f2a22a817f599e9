#pragma once
// The movie player control: a native widget that shows a movie through SDL. It owns one movie
// for its whole life, sets the video thread on each movie it opens and starts an audio thread
// for it (the movie starts its own decode thread), and hands the threads' status reports to its
// owner on the GUI thread.
//
// SDL's renderer is not thread-safe, so the video thread makes the SDL window on this widget's
// native window, owns the renderer and the textures and remakes them on request; the widget only
// sets flags and wakes it (RefreshTexture, RedrawMovie, resizes, a new native window). The video
// thread is made at the first open and kept until the control goes, with its window and
// renderer: a renderer takes tens to hundreds of milliseconds to make, a picture a few.
// Neither SDL's video side nor the SDL window and renderer are made before the control has been
// shown (a movie may be opened in a hidden player: nothing needs them yet, and a software GL
// renderer alone brings a hundred megabytes); once made they stay while it is hidden.
//
// Frame numbers: frame n is the movie's n-th picture in display order, counting from 0, in every
// movie. In a movie of constant rate that is the picture at n frame durations; in one of variable
// rate (a phone's jittered times, a gap where the recording paused, Matroska's millisecond times)
// it is the n-th picture wherever its time lies: one frame on is always the next picture, and the
// frame count is the number of pictures. The frame counter and slider, the steps, the session
// record and the benches all take frame numbers from CurrentFrame and give them to
// SetCurrentFrame, which turn them into positions and back in one place (TFFMpegMovie::FrameTS
// and FrameAt). The pictures' times are read once after each open (TPictureTimes, a fraction of a
// second for a short movie); until then frame n is the picture at n durations of the average rate,
// and a frame asked for meanwhile is shown again by its number once they are known. A jump shows
// the picture that covers its position: the last one starting at or before it (in a gap, the one
// before the gap), decoded with all it refers to.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include "FFMPegMovie.h"
#include "HRTimer.h"

class TFFMpegVideoThread;
class TFFMpegAudioThread;

struct TDoubleSize {
    QSize aSize; // the client size of the SDL window
    QSize bSize; // the size at which the picture is shown
};

enum TFFMpegFlipDirection { flipHorizontally = 1, flipVertically = 2 };
using TFFMpegFlipMode = int; // a set of TFFMpegFlipDirection bits

using TLogProc = std::function<void(const QString &)>;

// Measurement probes: what was presented and queued, and when, on the monotonic clock of
// THRTimer::now(). Used by the player benchmark; nothing in the player depends on them.
struct TPresentStamp {
    int64_t pts;      // the picture presented
    int64_t due;      // when it was due (meaningful while playing)
    int64_t called;   // SDL_RenderPresent called
    int64_t returned; // SDL_RenderPresent returned
    bool playing;
};
struct TAudioQueueStamp {
    int64_t at;            // just before SDL_QueueAudio
    uint32_t queuedBefore; // bytes still queued and not played at that moment
    const uint8_t *data;   // the block (signed 16-bit, interleaved); valid during the call only
    int bytes;
    int channels;
    int sampleRate; // the device's rate (the block may have been resampled for low speeds)
};
using TPresentProbe = std::function<void(const TPresentStamp &)>;
using TAudioQueueProbe = std::function<void(const TAudioQueueStamp &)>;

// How a picture is turned on screen: the texture flipped (TFFMpegFlipDirection bits), then turned
// clockwise by angle degrees (0, 90, 180, 270), as SDL_RenderCopyEx does it.
struct TPictureTurn {
    int angle = 0;
    int flip = 0;
    bool Sideways() const { return angle == 90 || angle == 270; }
};
// The turn that shows a picture as the ffmpeg tool's autorotation does for the stream's display
// matrix (null: none; turns other than right angles are not made), followed by the user's flip.
TPictureTurn PictureTurn(const int32_t *displayMatrix, int userFlip);

// The frame rate of a stream: its average rate, else its real base rate, else 0 (never a
// division by zero: a rate of 0/0 counts as absent).
double StreamFrameRate(int avgNum, int avgDen, int realNum, int realDen);

// Where the picture goes in a window: the picture's aspect (width x sample aspect / height,
// or width / height when that is 0 or not positive), full height or full width, even sides,
// multiples of 4 with scaled textures.
TDoubleSize FitPicture(QSize window, int width, int height, int sarNum, int sarDen, bool scaledTexture);

// Starts SDL's sound side, once, from any thread (the first sound thread does); false when not even
// its silent driver could be started.
bool StartSdlAudio();

class TFFMpegMoviePlayer : public QWidget {
public:
    explicit TFFMpegMoviePlayer(QWidget *parent = nullptr);
    ~TFFMpegMoviePlayer() override;

    // Takes aStream over; a null stream raises "FFmpeg.OpenMovie: file not found: " + the name.
    void OpenMovie(TStream *aStream, const QString &inFilename);
    void OpenMovie(const QString &filename);
    QString MovieFile() const { return fMovieFile; }
    void CloseMovie();

    void Play(bool TorF);
    void Stop();
    bool isPlaying() const { return mm->isPlaying.load(); }
    // Presents the current picture again.
    void RedrawMovie();
    // Drops the texture, with andRenderer the renderer too; the video thread remakes them.
    void RefreshTexture(bool andRenderer);
    TDoubleSize GetDimensions() const;
    QString SupportLibraryInfo() const;

    // Frame numbers: frame n is the movie's n-th picture in display order, also in a movie of
    // variable frame rate (TFFMpegMovie::FrameTS); one more is the next picture, whatever its
    // time. The frame shown, and the frame to show (kept as a number while the pictures are
    // still being counted, TFFMpegMovie::askedFrame).
    int CurrentFrame() const;
    void SetCurrentFrame(int frame);
    // Moves to the next (direction > 0) or the previous picture in display order: the next or the
    // previous frame number once the pictures are counted, else the cached neighbour. Stays at
    // the first and the last picture.
    void StepFrame(int direction);
    // True once frame numbers no longer change (the pictures are counted, or cannot be).
    bool FramesSettled() const { return mm->FramesSettled(); }
    int64_t FrameCount() const;
    int64_t Duration() const;
    float FrameRate() const;
    int BitRate() const;
    QSize CodedSize() const;
    float Speed() const { return fSpeed.load(); }
    // Values that are not above 0 are refused.
    void SetSpeed(float value);
    int64_t MaxCache() const;
    void SetMaxCache(int64_t v);
    bool ScaledTexture() const { return fScaledTexture.load(); }
    void SetScaledTexture(bool value);
    TFFMpegFlipMode FlipMode() const { return fFlip.load(); }
    void SetFlipMode(TFFMpegFlipMode value) { fFlip = value; }
    bool ScreenSaverEnabled() const;
    void SetScreenSaverEnabled(bool value);
    void SetStatusCallback(TStatusCallbackMethod callback) { fStatusCallback = std::move(callback); }

    // Called on the video thread after each presentation and on the audio thread for each block
    // queued. Set them while no movie is open; they must return quickly.
    TPresentProbe PresentProbe;
    TAudioQueueProbe AudioQueueProbe;

    static int LogLevel;
    static TLogProc LogCallback;

    // What the threads share with the control.
    TFFMpegMovie *Movie() const { return mm.get(); }
    THRTimer &movieClock() { return fClock; }
    // The video thread while a movie is open (null otherwise), and the movie's audio thread.
    TFFMpegVideoThread *VideoThread() const { return videoThread; }
    TFFMpegAudioThread *AudioThread() const { return audioThread.get(); }
    // The native window the SDL window lives in, and its size in device pixels.
    quintptr HostWindow() const { return fHost.load(); }
    QSize HostSize() const;
    // True once the control has been shown for good: the video thread may draw on it from then on
    // (and the decode thread reads ahead of a paused movie as far as its cache allows). Any thread.
    bool ShownForDrawing() const { return fShownOnce.load(); }
    // Makes ready, while the control is still hidden, what its first showing would otherwise make
    // on the way to the first picture: SDL's video side, the SDL window on the native window, the
    // renderer, and the texture and scaler of the movie open (its picture drawn, not presented).
    // For the program's idle time after its start; nothing is shown and the paused movie still
    // reads only a few pictures ahead. GUI thread; once is enough, later calls do nothing.
    void PrepareDrawing();
    // True once PrepareDrawing has run.
    bool PreparedForDrawing() const { return fPrepared.load(); }
    // Whether a picture drawn may go to the screen now: shown for good, or shown at present.
    bool MayPresent() const { return fShownOnce.load() || fShowing.load(); }

    QPaintEngine *paintEngine() const override { return nullptr; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // The window system asks for a part of the picture (a window over it went away): SDL draws on
    // this native window without a background, so nothing but the video thread draws it again.
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CompleteOpen(const QString &name);
    void StopThreads();
    void Report(TFFMpegStatus status);
    // A status handler that opens or closes the player would wait for the thread that waits in
    // the report: such calls are deferred until the report has returned.
    bool Defer(std::function<void()> operation);
    void RunDeferred();
    void UpdateHost();
    // Starts SDL's video side when this player can use it (fSdlVideo); fSdlVideo is cleared when
    // it cannot be started.
    void StartVideo();
    // Called once the control stays shown: from here on the video thread may draw on it.
    void ShownForGood();
    void WatchTopLevel();
    void RemakeNativeWindow();

    TStatusCallbackMethod fStatusCallback;
    std::atomic<float> fSpeed{1.0f};
    std::atomic<bool> fScaledTexture{false};
    std::atomic<TFFMpegFlipMode> fFlip{0};
    std::unique_ptr<TFFMpegMovie> mm;
    QString fMovieFile;
    // The video thread, kept from one movie to the next; videoThread is it while a movie is open.
    std::unique_ptr<TFFMpegVideoThread> fVideo;
    TFFMpegVideoThread *videoThread = nullptr;
    std::unique_ptr<TFFMpegAudioThread> audioThread;
    // Audio threads of movies closed before, still closing their sound devices (no longer
    // reading the movie): a close does not wait for SDL to close a device. Joined by a later
    // close once finished, and by the player's end.
    std::vector<std::unique_ptr<TFFMpegAudioThread>> fClosingAudio;
    THRTimer fClock;
    std::atomic<quintptr> fHost{0};
    std::atomic<int> fHostW{0}, fHostH{0};
    int fReporting = 0;
    std::function<void()> fDeferred;
    bool fDeferredPosted = false;
    // SDL draws the movies into this control's native window (xcb); SDL's video side itself starts
    // with the first movie (StartVideo).
    bool fSdlVideo = false;
    // The native window went down with the old top-level and is not made again yet: its stale
    // id is not handed to the video thread.
    bool fNativeDead = false;
    // The control has been shown (and still was once its show had been handled): before, the
    // video thread gets no native window to draw on. A pane shown only for a moment (to lay the
    // control out for a movie opened behind another page) does not count.
    std::atomic<bool> fShownOnce{false};
    // Made ready for drawing before its first showing (PrepareDrawing): the video thread has its
    // SDL window and renderer and draws without presenting until the control shows.
    std::atomic<bool> fPrepared{false};
    // Between a show and a hide event.
    std::atomic<bool> fShowing{false};
    QPointer<QWidget> fTopLevel;
};
