/*
 * Adapts a TFFMpegMoviePlayer to IMoviePort. Each call forwards to the player through a guarded
 * pointer. The player's status reports are relayed to OnStatus, which is read on every report, so
 * it can be set or replaced at any time after construction.
 */
#include "MoviePort.h"

#include "FFMPegMoviePlayer.h"
#include "Stream.h"

TPlayerPort::TPlayerPort(TFFMpegMoviePlayer *player) : fPlayer(player)
{
    // The lambda captures this, so the destructor unhooks it. A report that arrives while OnStatus
    // is unset is dropped.
    fPlayer->SetStatusCallback([this](TFFMpegStatus s) {
        if (OnStatus)
            OnStatus(s);
    });
}

TPlayerPort::~TPlayerPort()
{
    // fPlayer is a QPointer, so a player already freed reads null and there is nothing to unhook.
    if (fPlayer)
        fPlayer->SetStatusCallback({});
}

void TPlayerPort::OpenMovie(std::unique_ptr<TStream> stream, const QString &name)
{
    // The stream's ownership passes to the player as a raw pointer.
    fPlayer->OpenMovie(stream.release(), name);
}

QString TPlayerPort::MovieFile() const { return fPlayer->MovieFile(); }
void TPlayerPort::Play(bool on) { fPlayer->Play(on); }
void TPlayerPort::Stop() { fPlayer->Stop(); }
bool TPlayerPort::isPlaying() const { return fPlayer->isPlaying(); }
int TPlayerPort::CurrentFrame() const { return fPlayer->CurrentFrame(); }
void TPlayerPort::SetCurrentFrame(int frame) { fPlayer->SetCurrentFrame(frame); }
int64_t TPlayerPort::FrameCount() const { return fPlayer->FrameCount(); }
float TPlayerPort::FrameRate() const { return fPlayer->FrameRate(); }
void TPlayerPort::SetSpeed(float rate) { fPlayer->SetSpeed(rate); }
float TPlayerPort::Speed() const { return fPlayer->Speed(); }
void TPlayerPort::RedrawMovie() { fPlayer->RedrawMovie(); }
void TPlayerPort::SetScreenSaverEnabled(bool on) { fPlayer->SetScreenSaverEnabled(on); }
QWidget *TPlayerPort::Widget() const { return fPlayer; }

// LogCallback is a static member, so the log set here serves every player, not only this port's.
void TPlayerPort::SetLog(std::function<void(const QString &)> log)
{
    // Only stored: the player's threads call it.
    TFFMpegMoviePlayer::LogCallback = std::move(log);
}
