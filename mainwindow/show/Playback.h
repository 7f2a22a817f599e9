#pragma once
// The playback controls of the main form: play, stop, loop, frame steps, next and previous item,
// the frame slider, the circular controller, the speed slider, the presentation slider, automatic
// play of a presentation with its repeat counts, the repeat-count overlays of a presentation
// tile, swipes and the zoom of the main picture, and the player's reports (ffmpegStatus).
//
// Every change of the item goes through the form's SetMovie. Owner: TItemShow; the controls are
// children of the control bar. GUI thread only.
#include <functional>

#include <QDateTime>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include "FFMPegMovie.h"
#include "PlaybackRules.h"

class QGestureEvent;
class QLabel;
class QMouseEvent;
class QWidget;
class TDragPanel;
class TfPlendo;
class TItemShow;
class TQuilImageButton;
class TQuilTracker;
class TXMLElement;

class TPlayback {
public:
    TPlayback(TfPlendo &form, TItemShow &show);
    ~TPlayback();
    TPlayback(const TPlayback &) = delete;
    TPlayback &operator=(const TPlayback &) = delete;

    // Makes the controls in the control bar and binds the commands, the timers and the messages.
    void CreateControls(QWidget *bpControl);
    // The player's reports go to ffmpegStatus.
    void Attach();

    // ---- Controls ----
    QPointer<TQuilTracker> btPlayTracker, btCircleTracker, btSpeedTracker, btSequenceTracker;
    QPointer<TQuilImageButton> qibPlay, qibLoop, qibFrameBack, qibFrameForward;
    QPointer<QLabel> lFrameNumber, lSequenceItemName, blSequenceProgress;
    QPointer<QWidget> bpTracker, bpSequenceControl, iCircleControl, pRecordSetting;

    // ---- State ----
    bool AutoPlay = false;
    int AutoPlayRepeat = 0;
    QDateTime lastTrackTime;
    bool quiesceRepeatCountUpdate = false;
    bool ZoomMouseDown = false;
    QPoint ZoomMouseDownPos;
    QRect ZoomRect;
    // The clock of lastTrackTime (tests move it).
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

    // ---- Steps ----
    void setPlayState(bool isDown);
    void SetSliderPos(bool updateFrame);
    void AdjustPlayTracker(int delta);
    void EnableAutoPlay(bool on);
    // The speed slider's maximum (option "SpeedLimit") and, unless -1, its position.
    void SetSpeedLimit(int limit, int position);
    void AdjustForMovieSequenceRelationship();
    // The item that follows (or precedes) the current one in the current presentation; during
    // automatic play the end wraps to the first. Null when there is none.
    TXMLElement *NeighbourItem(bool forward) const;
    // Next and previous: show the neighbour (all flags on); during automatic play the main screen
    // follows.
    void ItemStep(bool forward);
    // The layout step that ends a switch of the main area starts the shown item during automatic
    // play: a movie plays COUNT times, a picture stays COUNT seconds.
    void AutoPlayStartItem();
    void ffmpegStatus(TFFMpegStatus status);
    // Whether the settings button of the tile holding control is down.
    bool AutoPlaySettingsVisible(QWidget *control) const;
    void setPlaybackUI(TDragPanel *tile, bool on);
    // A count button of an overlay: step +1 or -1.
    void CountButtonClick(TQuilImageButton *button, int step);
    // The swipe gestures: a left swipe is the next item, a right swipe the previous.
    bool MovieGesture(QGestureEvent *event);
    bool SwipeAllowed(QPoint cursor) const;
    void SwipeLeftRight(bool left);
    void CheckScreenSaver();
    // The zoom of the main picture (the main picture's mouse events).
    void ZoomPress(QMouseEvent *event);
    void ZoomMove(QMouseEvent *event);
    void ZoomRelease(QMouseEvent *event);
    // The rectangle the picture is drawn in, and a point clamped into it.
    QRect PictureRect() const;
    QPoint ClampToPicture(QPoint p) const;

    // ---- Handlers ----
    void btSpeedTrackerTrackChange(QObject *sender);
    void btPlayTrackerTrackChange(QObject *sender);
    void btCircleTrackerTrackChange(QObject *sender);
    void btSequenceTrackerTrackChange(QObject *sender);
    void tSequenceTrackerTimer();
    void tAutoPlayTimer();
    void WMNextItem();
    void WMRefreshMovie(bool redraw);

private:
    void BindCommands();
    void aPlayExecute();
    void aPlaySequenceExecute(QObject *sender);
    void aPlaybackSettingsExecute(QObject *sender);
    void Stop();
    bool Dragging() const;
    void ClearUpdateMarks();
    int FrameMax() const;
    void DrawZoomRect();

    TfPlendo &fForm;
    TItemShow &fShow;
    // The frame slider's handler is detached while code moves it.
    bool fPlayDetached = false;
    int fCircleLast = 0;
    QRect fDrawnZoom;
};
