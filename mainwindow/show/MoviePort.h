#pragma once
// What the main form asks of the movie player, so that the form's logic runs against a stand-in
// in tests without a display; TPlayerPort is the real player behind it.
//
// Reports (OnStatus) come on the GUI thread. A handler of a report may not open or close a movie
// (the player defers such calls; the form posts a message instead) and never frees the player.
#include <cstdint>
#include <functional>
#include <memory>

#include <QPointer>
#include <QString>

#include "FFMPegMovie.h"

class QWidget;
class TFFMpegMoviePlayer;
class TStream;

class IMoviePort {
public:
    virtual ~IMoviePort() = default;
    // Takes stream over; a null stream raises "FFmpeg.OpenMovie: file not found: " + name.
    virtual void OpenMovie(std::unique_ptr<TStream> stream, const QString &name) = 0;
    virtual QString MovieFile() const = 0;
    virtual void Play(bool on) = 0;
    virtual void Stop() = 0;
    virtual bool isPlaying() const = 0;
    virtual int CurrentFrame() const = 0;
    virtual void SetCurrentFrame(int frame) = 0;
    virtual int64_t FrameCount() const = 0;
    virtual float FrameRate() const = 0;
    virtual void SetSpeed(float rate) = 0;
    virtual float Speed() const = 0;
    virtual void RedrawMovie() = 0;
    virtual void SetScreenSaverEnabled(bool on) = 0;
    virtual void SetLog(std::function<void(const QString &)> log) = 0;
    // The widget that shows the movie (shown, hidden, raised and captured by the form).
    virtual QWidget *Widget() const = 0;

    std::function<void(TFFMpegStatus)> OnStatus;
};

// The real player.
class TPlayerPort : public IMoviePort {
public:
    explicit TPlayerPort(TFFMpegMoviePlayer *player);
    ~TPlayerPort() override;

    void OpenMovie(std::unique_ptr<TStream> stream, const QString &name) override;
    QString MovieFile() const override;
    void Play(bool on) override;
    void Stop() override;
    bool isPlaying() const override;
    int CurrentFrame() const override;
    void SetCurrentFrame(int frame) override;
    int64_t FrameCount() const override;
    float FrameRate() const override;
    void SetSpeed(float rate) override;
    float Speed() const override;
    void RedrawMovie() override;
    void SetScreenSaverEnabled(bool on) override;
    void SetLog(std::function<void(const QString &)> log) override;
    QWidget *Widget() const override;

    TFFMpegMoviePlayer *Player() const { return fPlayer; }

private:
    QPointer<TFFMpegMoviePlayer> fPlayer;
};
