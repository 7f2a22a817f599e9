/*
 * Builds the control bar under the movie pane: frame slider, transport buttons, circle jog, speed
 * and presentation sliders. It drives playback from these controls through the port that TItemShow
 * holds, and the port's status reports (ffmpegStatus) move the sliders back. Slider moves made by
 * code are fenced with fPlayDetached, so the play slider's handler runs once, with the sender the
 * code picks. Stepping through a presentation goes through the form's SetMovie; an AutoPlay
 * movie's end reaches the next item only by a posted WM_NEXTITEM. Attach must follow the port's
 * creation, and CreateControls must follow the main picture's creation, or the status handler and
 * the zoom filter are not installed.
 */
#include "Playback.h"

#include <cmath>

#include <QAction>
#include <QCursor>
#include <QGestureEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QScrollArea>
#include <QSwipeGesture>
#include <QTimer>
#include <QVBoxLayout>

#include "AsciiCase.h"
#include "CommonStrings.h"
#include "DragPanel.h"
#include "ElementHandle.h"
#include "GeneralLog.h"
#include "ItemShow.h"
#include "LibraryPanes.h"
#include "MainActions.h"
#include "MainMessages.h"
#include "MainTimers.h"
#include "PlendoMain.h"
#include "QuilImage.h"
#include "QuilImageButton.h"
#include "QuilPanel.h"
#include "QuilOptionsDlg.h"
#include "QuilTracker.h"
#include "TemplateClones.h"
#include "UsageCounter.h"
#include "UserData.h"
#include "WinHelpers.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// A strip of cells for an image button: normal, down, disabled, each with the glyph.
QImage ButtonStrip(const QString &glyph)
{
    const int cell = 28;
    QImage strip(cell * 3, cell, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor back[3] = {QColor(0x48, 0x45, 0x41), QColor(0xDD, 0xA3, 0x28), QColor(0x30, 0x30, 0x30)};
    const QColor fore[3] = {Qt::white, Qt::black, QColor(0x70, 0x70, 0x70)};
    // Cell i starts at x = i*28 and is inset by 1 px. For example, cell 1 draws a 26x26 rounded
    // rect at (29,1).
    for (int i = 0; i < 3; ++i) {
        const QRect r(i * cell + 1, 1, cell - 2, cell - 2);
        p.setPen(Qt::NoPen);
        p.setBrush(back[i]);
        p.drawRoundedRect(r, 5, 5);
        p.setPen(fore[i]);
        p.drawText(r, Qt::AlignCenter, glyph);
    }
    return strip;
}

TQuilImageButton *Button(QWidget *parent, const char *name, const QString &glyph, QAction *action)
{
    auto *b = new TQuilImageButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    // Three images, matching the three cells ButtonStrip draws: normal, down and disabled.
    b->SetImageCount(3);
    b->SetPictures(ButtonStrip(glyph));
    // The count buttons pass no action; their clicks are wired by ConnectTemplateHandler instead.
    if (action)
        b->SetAction(action);
    return b;
}

// A named panel of the control bar with a column of its own, added to the bar's column.
QWidget *Group(QWidget *bpControl, QVBoxLayout *column, const char *name, QVBoxLayout *&inner)
{
    // A panel: the control bar's layout gives it its slice of the bar's gradient.
    auto *w = new TQuilPanel(bpControl);
    w->SetBevelOuter(bvNone);
    w->setObjectName(QString::fromLatin1(name));
    // inner is handed back through the reference so that the caller fills the group's column.
    inner = new QVBoxLayout(w);
    inner->setContentsMargins(0, 0, 0, 0);
    column->addWidget(w);
    return w;
}

// A white label of the control bar.
QLabel *Caption(QWidget *parent, const char *name, const QString &text = QString())
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText); // names of what is shown
    l->setText(text);
    l->setStyleSheet(QStringLiteral("color: white"));
    return l;
}

// A slider: its track (the low-end control) and the thumb on it.
TQuilTracker *Slider(QWidget *parent, const char *name, int max, int position, TTrackType type)
{
    // The host holds both the track and the thumb; TTrackFitter widens the track to the host's
    // width on each resize.
    auto *host = new QWidget(parent);
    host->setObjectName(QString::fromLatin1(name) + QStringLiteral("Host"));
    // A circle slider is 64 px high. A horizontal one is 18 px high, with a 6-px track at y 6.
    host->setMinimumHeight(type == ttCircle ? 64 : 18);
    auto *track = new QWidget(host);
    track->setObjectName(QString::fromLatin1(name) + QStringLiteral("Track"));
    track->setAutoFillBackground(true);
    QPalette pal = track->palette();
    pal.setColor(QPalette::Window, QColor(0x26, 0x21, 0x1B));
    track->setPalette(pal);
    track->setGeometry(0, type == ttCircle ? 0 : 6, 200, type == ttCircle ? 64 : 6);
    auto *thumb = new TQuilTracker(host);
    thumb->setObjectName(QString::fromLatin1(name));
    thumb->SetImageCount(3);
    // The blank strip scaled to 42x14 gives the thumb three 14-px cells.
    thumb->SetPictures(ButtonStrip(QString()).scaled(3 * 14, 14));
    thumb->SetTrackType(type);
    thumb->SetMin(0);
    thumb->SetMax(max);
    thumb->SetBaseControlL(track);
    thumb->SetPosition(position);
    return thumb;
}

// The count buttons' range: low 16 bits the highest count, high 16 bits the lowest.
constexpr int kCountRange = 99;

// Serves both as the hidden template and as the factory its clones are made with. setPlaybackUI
// and CountButtonClick look children up by the overlay's name followed by these object names, so
// renaming them breaks both.
QWidget *MakeRecordSetting(QWidget *parent)
{
    auto *w = new QWidget(parent);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(0x26, 0x21, 0x1B));
    pal.setColor(QPalette::WindowText, Qt::white);
    w->setPalette(pal);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(2, 1, 2, 1);
    row->setSpacing(2);
    auto *down = Button(w, "qibCountDown", QStringLiteral("-"), nullptr);
    auto *count = new QLabel(w);
    count->setObjectName(QStringLiteral("lRepeatCount"));
    count->setAlignment(Qt::AlignCenter);
    auto *up = Button(w, "qibCountUp", QStringLiteral("+"), nullptr);
    auto *loop = new QLabel(QStringLiteral("\u21BB"), w);
    loop->setObjectName(QStringLiteral("iLoop"));
    loop->setToolTip(QStringLiteral("Times to play"));
    auto *clock = new QLabel(QStringLiteral("\u25F7"), w);
    clock->setObjectName(QStringLiteral("iClock"));
    clock->setToolTip(QStringLiteral("Seconds to show"));
    for (QWidget *c : {static_cast<QWidget *>(down), static_cast<QWidget *>(count), static_cast<QWidget *>(up),
                       static_cast<QWidget *>(loop), static_cast<QWidget *>(clock)})
        row->addWidget(c);
    return w;
}

// Keeps a slider's track as wide as its host.
class TTrackFitter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Resize) {
            // Only hosts have this filter installed, so watched is always a QWidget here.
            auto *host = static_cast<QWidget *>(watched);
            for (QObject *c : host->children())
                if (auto *w = qobject_cast<QWidget *>(c); w && w->objectName().endsWith(QStringLiteral("Track"))) {
                    // Keeps the track's y and height and stretches only its width; the thumbs are
                    // then placed again against the new width.
                    w->setGeometry(0, w->y(), host->width(), w->height());
                    for (QObject *t : host->children())
                        if (auto *tr = qobject_cast<TQuilTracker *>(t))
                            tr->PlaceThumb();
                }
        }
        // Returning false lets the host handle its own resize as well.
        return false;
    }
};

// Routes the gestures of the form and the control bar and the mouse of the main picture.
class TPlaybackFilter : public QObject {
public:
    TPlaybackFilter(QObject *parent, TPlayback &pb) : QObject(parent), fPb(pb) {}
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::Gesture:
            // MovieGesture's answer decides whether the gesture is consumed; it consumes only
            // swipes.
            return fPb.MovieGesture(static_cast<QGestureEvent *>(e));
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            // Mouse events of the form and the control bar pass untouched; only the main picture's
            // drive the zoom rectangle.
            if (watched->objectName() == QStringLiteral("iMain")) {
                auto *m = static_cast<QMouseEvent *>(e);
                if (e->type() == QEvent::MouseButtonPress && m->button() == Qt::LeftButton)
                    fPb.ZoomPress(m);
                else if (e->type() == QEvent::MouseMove)
                    fPb.ZoomMove(m);
                else if (e->type() == QEvent::MouseButtonRelease && m->button() == Qt::LeftButton)
                    fPb.ZoomRelease(m);
            }
            // The picture still receives every mouse event after the zoom code has seen it.
            return false;
        default:
            return false;
        }
    }

private:
    TPlayback &fPb;
};

// The index of item in list by identity, else by equality: the same tag and the same FILENAME
// when item has one, otherwise the same Name (the list may have been rebuilt). Backwards takes
// the last match.
int IndexOfItem(const TXMLElement *list, const TXMLElement *item, bool backwards)
{
    if (!list || !item)
        return -1;
    // Identity wins, so a list that still holds the same element never falls back to attribute
    // matching.
    const int identity = list->IndexOfElement(item);
    if (identity >= 0)
        return identity;
    const QString file = item->GetAttribute(kFilename);
    const auto equal = [&](const TXMLElement *c) {
        if (!AsciiEqualText(c->Name(), item->Name()))
            return false;
        // For example, an item with FILENAME "a.avi" matches any child of the same tag whose
        // FILENAME is exactly "a.avi". An item without FILENAME is matched by its Name attribute
        // instead.
        return file.isEmpty() ? c->GetAttribute(kName) == item->GetAttribute(kName) : c->GetAttribute(kFilename) == file;
    };
    const int n = list->ElementCount();
    // Stepping back searches from the end, so when an equal item occurs twice the later copy is
    // taken.
    if (backwards) {
        for (int i = n - 1; i >= 0; --i)
            if (equal(list->Element(i)))
                return i;
    } else {
        for (int i = 0; i < n; ++i)
            if (equal(list->Element(i)))
                return i;
    }
    return -1;
}

} // namespace

TPlayback::TPlayback(TfPlendo &form, TItemShow &show) : fForm(form), fShow(show)
{
    // The presentation slider's timer runs from the form's start, before the controls exist: its
    // first tick stops it.
    fForm.Timers().Bind(QStringLiteral("tSequenceTracker"), [this] { tSequenceTrackerTimer(); });
}

// The change lambdas were connected with each tracker as their context, so disconnecting sender t
// from receiver t removes exactly them. Trackers already freed read null through QPointer and are
// skipped.
TPlayback::~TPlayback()
{
    // A drag still held when the window goes ends with a change report, which must not reach here.
    for (TQuilTracker *t : {btPlayTracker.data(), btCircleTracker.data(), btSpeedTracker.data(), btSequenceTracker.data()})
        if (t)
            QObject::disconnect(t, nullptr, t, nullptr);
}

// The handler lives on the port object, so a port installed later by SetPort needs Attach again.
// With no port, nothing is attached.
void TPlayback::Attach()
{
    if (IMoviePort *port = fShow.Port())
        port->OnStatus = [this](TFFMpegStatus s) { ffmpegStatus(s); };
}

void TPlayback::CreateControls(QWidget *bpControl)
{
    TMainActions &al = fForm.Actions();
    auto *column = new QVBoxLayout(bpControl);
    column->setContentsMargins(4, 4, 4, 4);
    bpControl->setMinimumWidth(220);

    auto *fitter = new TTrackFitter(bpControl);
    // Installs the width fitter and adds the host to the bar's column. Sliders inside a group are
    // added to the group's column by hand instead.
    const auto addSlider = [&](TQuilTracker *t) {
        t->parentWidget()->installEventFilter(fitter);
        column->addWidget(t->parentWidget());
        return t;
    };

    QVBoxLayout *trackerColumn = nullptr;
    bpTracker = Group(bpControl, column, "bpTracker", trackerColumn);
    btPlayTracker = Slider(bpTracker, "btPlayTracker", 0, 0, ttHorizontal);
    trackerColumn->addWidget(btPlayTracker->parentWidget());
    btPlayTracker->parentWidget()->installEventFilter(fitter);
    lFrameNumber = Caption(bpTracker, "lFrameNumber", QStringLiteral("0"));
    trackerColumn->addWidget(lFrameNumber);

    auto *buttons = new QHBoxLayout;
    column->addLayout(buttons);
    qibFrameBack = Button(bpControl, "qibFrameBack", QStringLiteral("<|"), al["aFrameBack"]);
    qibPlay = Button(bpControl, "qibPlay", QStringLiteral(">"), al["aPlay"]);
    qibFrameForward = Button(bpControl, "qibFrameForward", QStringLiteral("|>"), al["aFrameForward"]);
    qibLoop = Button(bpControl, "qibLoop", QStringLiteral("O"), al["aLoop"]);
    for (TQuilImageButton *b : {qibFrameBack.data(), qibPlay.data(), qibFrameForward.data(), qibLoop.data()})
        buttons->addWidget(b);
    qibPlay->setToolTip(QStringLiteral("Play animation"));

    QVBoxLayout *circleColumn = nullptr;
    iCircleControl = Group(bpControl, column, "iCircleControl", circleColumn);
    btCircleTracker = Slider(iCircleControl, "btCircleTracker", 100, 0, ttCircle);
    circleColumn->addWidget(btCircleTracker->parentWidget());

    // The speed range is 0..20, starting at 8. The rate is taken from Max - Position, so the
    // default gives SpeedToRate(12).
    btSpeedTracker = addSlider(Slider(bpControl, "btSpeedTracker", 20, 8, ttHorizontal));
    btSpeedTracker->setToolTip(QStringLiteral("Control play speed"));

    QVBoxLayout *seqColumn = nullptr;
    bpSequenceControl = Group(bpControl, column, "bpSequenceControl", seqColumn);
    // The range 0..1 at position 0 is the same state AdjustForMovieSequenceRelationship sets when
    // no presentation applies.
    btSequenceTracker = Slider(bpSequenceControl, "btSequenceTracker", 1, 0, ttHorizontal);
    btSequenceTracker->parentWidget()->installEventFilter(fitter);
    seqColumn->addWidget(btSequenceTracker->parentWidget());
    lSequenceItemName = Caption(bpSequenceControl, "lSequenceItemName");
    seqColumn->addWidget(lSequenceItemName);
    blSequenceProgress = Caption(bpSequenceControl, "blSequenceProgress");
    seqColumn->addWidget(blSequenceProgress);
    column->addStretch(1);

    // The template of the repeat-count overlays: count down, the count, count up, and the loop
    // (a movie's plays) or clock (a picture's seconds) icon.
    pRecordSetting = MakeRecordSetting(bpControl);
    pRecordSetting->setObjectName(QStringLiteral("pRecordSetting"));
    // Only the clones made from this template are ever shown.
    pRecordSetting->hide();
    SetTemplateFactory(pRecordSetting, MakeRecordSetting);
    // Each clone's up or down button reaches CountButtonClick with the clicked button, stepping by
    // +1 or -1.
    ConnectTemplateHandler(pRecordSetting->findChild<TQuilImageButton *>(QStringLiteral("qibCountUp")), &TQuilImageButton::OnClick,
                           [this](TQuilImageButton *b) { CountButtonClick(b, 1); });
    ConnectTemplateHandler(pRecordSetting->findChild<TQuilImageButton *>(QStringLiteral("qibCountDown")), &TQuilImageButton::OnClick,
                           [this](TQuilImageButton *b) { CountButtonClick(b, -1); });

    QObject::connect(btPlayTracker, &TQuilTracker::OnTrackChange, btPlayTracker, [this](QObject *sender) {
        // Moves made by code set fPlayDetached and call the handler themselves, so this report is
        // skipped to avoid a second seek.
        if (!fPlayDetached)
            btPlayTrackerTrackChange(sender);
    });
    QObject::connect(btSpeedTracker, &TQuilTracker::OnTrackChange, btSpeedTracker,
                     [this](QObject *sender) { btSpeedTrackerTrackChange(sender); });
    QObject::connect(btCircleTracker, &TQuilTracker::OnTrackChange, btCircleTracker,
                     [this](QObject *sender) { btCircleTrackerTrackChange(sender); });
    QObject::connect(btCircleTracker, &TQuilTracker::OnEndDrag, btCircleTracker, [this](QPoint) {
        // The drag stopped the player (btCircleTrackerTrackChange), so play resumes on release
        // when Play is still down.
        if (qibPlay && qibPlay->Down() && fShow.Port())
            fShow.Port()->Play(true);
    });
    QObject::connect(btSequenceTracker, &TQuilTracker::OnTrackChange, btSequenceTracker,
                     [this](QObject *sender) { btSequenceTrackerTrackChange(sender); });

    auto *filter = new TPlaybackFilter(bpControl, *this);
    fForm.grabGesture(Qt::SwipeGesture);
    bpControl->grabGesture(Qt::SwipeGesture);
    fForm.installEventFilter(filter);
    bpControl->installEventFilter(filter);
    if (TQuilImage *main = fShow.iMain()) {
        main->installEventFilter(filter);
        // Without mouse tracking, MouseMove arrives only while a button is held, so ZoomMove sees
        // drags only.
        main->setMouseTracking(false);
    }
    BindCommands();
}

void TPlayback::BindCommands()
{
    TMainActions &al = fForm.Actions();
    al.Bind(QStringLiteral("aPlay"), [this](QObject *) { aPlayExecute(); });
    al.Bind(QStringLiteral("aStop"), [this](QObject *) {
        fForm.EndInPlaceEdit();
        Stop();
    });
    // A manual loop toggle ends AutoPlay and keeps a checkable aLoop action in step with the
    // button.
    al.Bind(QStringLiteral("aLoop"), [this](QObject *) {
        EnableAutoPlay(false);
        qibLoop->SetDown(!qibLoop->Down());
        if (QAction *a = fForm.Actions()["aLoop"]; a && a->isCheckable())
            a->setChecked(qibLoop->Down());
        fForm.CheckButtonEnabling();
    });
    al.Bind(QStringLiteral("aFrameForward"), [this](QObject *) {
        Stop();
        AdjustPlayTracker(1);
    });
    al.Bind(QStringLiteral("aFrameBack"), [this](QObject *) {
        // Stepping back stops the player as stepping forward does: the button alone going up
        // would leave the movie running.
        Stop();
        AdjustPlayTracker(-1);
    });
    al.Bind(QStringLiteral("aItemForward"), [this](QObject *) { ItemStep(true); });
    al.Bind(QStringLiteral("aItemBack"), [this](QObject *) { ItemStep(false); });
    // Faster lowers the position, because the rate grows with Max - Position.
    al.Bind(QStringLiteral("aFaster"), [this](QObject *) { btSpeedTracker->SetPosition(btSpeedTracker->Position() - 1); });
    al.Bind(QStringLiteral("aSlower"), [this](QObject *) { btSpeedTracker->SetPosition(btSpeedTracker->Position() + 1); });
    al.Bind(QStringLiteral("aPlaySequence"), [this](QObject *sender) { aPlaySequenceExecute(sender); });
    al.Bind(QStringLiteral("aPlaybackSettings"), [this](QObject *sender) { aPlaybackSettingsExecute(sender); });

    fForm.Timers().Bind(QStringLiteral("tAutoPlay"), [this] { tAutoPlayTimer(); });
    fForm.Messages().Bind(WM_NEXTITEM, [this](const TMessageEvent &) { WMNextItem(); });
    fForm.Messages().Bind(WM_REFRESHMOVIE, [this](const TMessageEvent &m) { WMRefreshMovie(m.WParam != 0); });
}

bool TPlayback::Dragging() const
{
    // Only the frame and circle sliders count here; SwipeAllowed adds the presentation slider
    // separately.
    return (btPlayTracker && btPlayTracker->IsTracking()) || (btCircleTracker && btCircleTracker->IsTracking());
}

// ---- Play state and sliders ---------------------------------------------------------------------

void TPlayback::setPlayState(bool isDown)
{
    if (!qibPlay)
        return;
    qibPlay->SetDown(isDown);
    const QString hint = isDown ? QStringLiteral("Pause animation") : QStringLiteral("Play animation");
    qibPlay->setToolTip(hint);
    // A pause outside a drag queues a single WM_REFRESHUPDATECOUNT however often it happens.
    if (!isDown && !Dragging())
        fForm.Messages().PostUnique(WM_REFRESHUPDATECOUNT);
    if (QAction *a = fForm.Actions()["aPlay"]) {
        // The help keyword becomes the action's object name, a colon and the current hint, so it
        // follows the button's state.
        a->setProperty(kActionHelpContext, 0);
        a->setProperty(kActionHelpKeyword, a->objectName() + u':' + hint);
    }
}

int TPlayback::FrameMax() const
{
    IMoviePort *port = fShow.Port();
    // This is the last frame index: 100 frames give 99. No port, or zero frames, gives -1.
    return port ? static_cast<int>(port->FrameCount()) - 1 : -1;
}

void TPlayback::SetSliderPos(bool updateFrame)
{
    if (!btPlayTracker)
        return;
    IMoviePort *port = fShow.Port();
    const int max = FrameMax();
    btPlayTracker->SetMin(0);
    btPlayTracker->SetMax(max);
    // The current frame is clamped to the last index: a report of frame 120 in a 100-frame movie
    // shows 99. With no port the slider sits at 0.
    const int position = port ? std::min(port->CurrentFrame(), max) : 0;
    fPlayDetached = true;
    btPlayTracker->SetPosition(position);
    fPlayDetached = false;
    // With updateFrame the tracker is passed as sender, so the handler also seeks the player. A
    // null sender only relabels.
    btPlayTrackerTrackChange(updateFrame ? static_cast<QObject *>(btPlayTracker) : nullptr);
    fForm.CheckButtonEnabling();
}

void TPlayback::AdjustPlayTracker(int delta)
{
    if (!btPlayTracker)
        return;
    const int position = SteppedFrame(btPlayTracker->Position(), delta, btPlayTracker->Max(), qibLoop && qibLoop->Down());
    // Set by code, then handled as a move of the slider, so that the player follows.
    fPlayDetached = true;
    btPlayTracker->SetPosition(position);
    fPlayDetached = false;
    // The tracker is passed as sender, so the player seeks to the stepped frame.
    btPlayTrackerTrackChange(btPlayTracker);
    fForm.CheckButtonEnabling();
}

void TPlayback::EnableAutoPlay(bool on)
{
    if (on)
        fForm.Debug(QStringLiteral("AutoPlay on"));
    AutoPlay = on;
    // The timer stops both ways; AutoPlayStartItem is what starts it again for a picture.
    if (QTimer *t = fForm.Timers().tAutoPlay)
        t->stop();
}

void TPlayback::SetSpeedLimit(int limit, int position)
{
    if (!btSpeedTracker)
        return;
    // A limit of 0 or below keeps the current max, and a negative position keeps the current
    // position.
    if (limit > 0)
        btSpeedTracker->SetMax(limit);
    if (position >= 0)
        btSpeedTracker->SetPosition(position);
}

void TPlayback::btSpeedTrackerTrackChange(QObject *sender)
{
    // Nothing while the controls are being made.
    if (!qibFrameBack || !qibFrameForward || !btSpeedTracker)
        return;
    lastTrackTime = Now();
    const float rate = SpeedToRate(btSpeedTracker->Max() - btSpeedTracker->Position());
    if (IMoviePort *port = fShow.Port()) {
        port->SetSpeed(rate);
        QString hint = btSpeedTracker->toolTip();
        // Only the text before the first colon is kept, so repeated changes do not pile up rates.
        // The result reads like "Control play speed: 1.0".
        const int colon = hint.indexOf(u':');
        if (colon > 0)
            hint = hint.left(colon);
        btSpeedTracker->setToolTip(hint + QStringLiteral(": ") + QString::number(rate, 'f', 1));
    }
    if (fShow.currentFramesPerSecond > 0) {
        // The frame buttons repeat once per shown frame: 25 fps at rate 2.0 gives trunc(1000/50) =
        // 20 ms.
        const int ms = static_cast<int>(std::trunc(1000.0 / (double(fShow.currentFramesPerSecond) * rate)));
        qibFrameBack->SetRepeatRate(ms);
        qibFrameForward->SetRepeatRate(ms);
    }
    // A null sender marks a change made by code, which is not counted as use of the control.
    if (sender)
        if (IUsageCounter *c = fForm.bcsMain())
            c->TrackControl(btSpeedTracker, false);
}

void TPlayback::btPlayTrackerTrackChange(QObject *sender)
{
    lastTrackTime = Now();
    IMoviePort *port = fShow.Port();
    // A user drag takes over the movie: playback and AutoPlay stop first.
    if (Dragging()) {
        if (port)
            port->Stop();
        setPlayState(false);
        AutoPlay = false;
    }
    // Only a real move seeks. Frame reports pass a null sender, because the player is already at
    // that frame.
    if (sender && port)
        port->SetCurrentFrame(btPlayTracker->Position());
    const int position = btPlayTracker->Position();
    if (lFrameNumber) {
        QFont f = lFrameNumber->font();
        // Four-digit numbers get a smaller font: 999 shows at 11 pt, 1000 at 10 pt.
        f.setPointSize(position <= 999 ? 11 : 10);
        lFrameNumber->setFont(f);
        const QString text = QString::number(position);
        // Repaints happen only when the number actually changes, so unchanged frame reports cost
        // nothing.
        if (lFrameNumber->text() != text) {
            lFrameNumber->setText(text);
            lFrameNumber->update();
            if (btPlayTracker->IsTracking())
                if (IUsageCounter *c = fForm.bcsMain())
                    c->TrackControl(btPlayTracker, true);
            if (port && port->Widget())
                port->Widget()->update();
            btPlayTracker->update();
        }
    }
}

void TPlayback::btCircleTrackerTrackChange(QObject *sender)
{
    lastTrackTime = Now();
    // Only a user drag turns the circle into frame steps; positions set by code are ignored.
    if (btCircleTracker->IsTracking()) {
        if (IMoviePort *port = fShow.Port())
            port->Stop();
        const int p = btCircleTracker->Position();
        const TCircleStep step = CircleStep(fCircleLast, p, btCircleTracker->Min(), btCircleTracker->Max(),
                                            fForm.odMain().GetIntgerValue(QStringLiteral("FullCircle")));
        // fCircleLast moves only when a step happened, so small turns add up against the older
        // position until they reach a whole frame.
        if (step.frames != 0) {
            AdjustPlayTracker(step.frames);
            fCircleLast = p;
        }
    }
    if (sender)
        if (IUsageCounter *c = fForm.bcsMain())
            c->TrackControl(btCircleTracker, true);
}

void TPlayback::btSequenceTrackerTrackChange(QObject *sender)
{
    lastTrackTime = Now();
    if (!btSequenceTracker)
        return;
    TFormElements &el = fForm.Elements();
    TUserData *data = fForm.UserData();
    TXMLElement *list = el.currentSequenceXML;
    const int position = btSequenceTracker->Position();
    bool labelStep = true;
    // The slider acts only when a real presentation is current and its position is a valid index
    // into it.
    if (btSequenceTracker->isEnabled() && list && (!data || list != data->nilSequenceXML) && list->ElementCount() > position &&
        position >= 0) {
        TXMLElement *child = list->Element(position);
        // A released, user-made move to a different item shows that item; SetMovie then updates
        // the labels, so they are skipped here. During a drag only the name changes, and the
        // timer's tick shows the item.
        if (!btSequenceTracker->IsTracking() && sender && child != el.currentMovieXML) {
            fForm.SetMovie(child, false, true, true);
            labelStep = false;
        } else {
            // A hidden picture's name stays hidden under the slider too.
            if (lSequenceItemName)
                lSequenceItemName->setText(fShow.ShownName(child));
            if (QTimer *t = fForm.Timers().tSequenceTracker)
                t->start();
        }
    }
    if (labelStep && blSequenceProgress && btSequenceTracker->isEnabled()) {
        // For example, range 0..9 at position 3 reads "4/10".
        const QString text = QStringLiteral("%1/%2")
                                 .arg(position - btSequenceTracker->Min() + 1)
                                 .arg(btSequenceTracker->Max() - btSequenceTracker->Min() + 1);
        blSequenceProgress->setText(text);
        blSequenceProgress->setVisible(!text.isEmpty());
    }
}

void TPlayback::tSequenceTrackerTimer()
{
    if (QTimer *t = fForm.Timers().tSequenceTracker)
        t->stop();
    TXMLElement *list = fForm.Elements().currentSequenceXML;
    // Ticks after the drag has ended, and the first tick at startup, only stop the timer.
    if (!btSequenceTracker || !btSequenceTracker->IsTracking() || !list)
        return;
    const int position = btSequenceTracker->Position();
    // Showing starts the timer again while the drag goes on: the item already shown is not shown
    // again every 100 ms.
    if (position >= 0 && position < list->ElementCount() && list->Element(position) != fForm.Elements().lastDisplayedXML)
        fForm.SetMovie(list->Element(position), false, true, true);
}

void TPlayback::AdjustForMovieSequenceRelationship()
{
    TFormElements &el = fForm.Elements();
    TUserData *data = fForm.UserData();
    TXMLElement *list = el.currentSequenceXML;
    const bool valid = list && (!data || list != data->nilSequenceXML);
    // The index is by identity only, so an equal but rebuilt element counts as not in the list.
    const int index = valid ? list->IndexOfElement(el.currentMovieXML) : -1;
    QAction *back = fForm.Actions()["aItemBack"];
    QAction *forward = fForm.Actions()["aItemForward"];
    if (index >= 0) {
        const int count = list->ElementCount();
        if (btSequenceTracker) {
            btSequenceTracker->setEnabled(true);
            // Max is set before the position so that the index fits the new range. For example, 5
            // items with the current one at 2 give range 0..4 at 2, and both steps enabled; at
            // index 4, forward is off.
            if (btSequenceTracker->Max() != count - 1 || btSequenceTracker->Position() != index) {
                btSequenceTracker->SetMax(count - 1);
                btSequenceTracker->SetPosition(index);
            }
        }
        back->setEnabled(index >= 1);
        forward->setEnabled(index < count - 1);
    } else {
        // An item outside the presentation disables the slider and parks it at 0 of 0..1, hiding
        // the progress label.
        if (btSequenceTracker) {
            btSequenceTracker->setEnabled(false);
            btSequenceTracker->SetMax(1);
            btSequenceTracker->SetPosition(0);
        }
        if (blSequenceProgress)
            blSequenceProgress->hide();
        back->setEnabled(false);
        forward->setEnabled(false);
    }
}

// ---- Commands -----------------------------------------------------------------------------------

void TPlayback::aPlayExecute()
{
    IMoviePort *port = fShow.Port();
    if (!port)
        return;
    EnableAutoPlay(false);
    // Down means playing, so the same command pauses.
    if (qibPlay->Down()) {
        setPlayState(false);
        port->Stop();
        return;
    }
    // Play from the last frame, or past it, starts over at frame 0.
    if (port->CurrentFrame() >= FrameMax())
        port->SetCurrentFrame(0);
    port->Play(true);
    // Applies the speed slider's rate to the player; the null sender keeps it from being counted
    // as use.
    btSpeedTrackerTrackChange(nullptr);
    setPlayState(true);
}

TXMLElement *TPlayback::NeighbourItem(bool forward) const
{
    TFormElements &el = fForm.Elements();
    TUserData *data = fForm.UserData();
    TXMLElement *list = el.currentSequenceXML;
    if (!list || (data && list == data->nilSequenceXML))
        return nullptr;
    // With "RestrictToPresentaton", stepping starts from the last item the presentation showed
    // rather than from the item now shown.
    TXMLElement *current = fForm.odMain().GetBooleanValue(QStringLiteral("RestrictToPresentaton")) ? el.lastSequenceItem : el.currentMovieXML;
    const int index = IndexOfItem(list, current, !forward);
    const int count = list->ElementCount();
    if (forward) {
        // For example, with 5 items an index of -1 (current not found) gives item 0. Index 4 gives
        // item 0 only under AutoPlay, otherwise null.
        if (index < count - 1)
            return list->Element(index + 1);
        return AutoPlay && count > 0 ? list->Element(0) : nullptr;
    }
    // Stepping back from an item not found, or from the first one, gives null.
    return index > 0 ? list->Element(index - 1) : nullptr;
}

void TPlayback::ItemStep(bool forward)
{
    TXMLElement *item = NeighbourItem(forward);
    if (!item)
        return;
    // Steps always rewind and fade, whether they come from commands, swipes or AutoPlay.
    fForm.SetMovie(item, true, true, true);
    // The main page's layout starts the item's play; its command is disabled while that page
    // shows, so its handler is run directly.
    if (AutoPlay)
        fForm.Actions().RunHandler(fForm.Actions()["aViewNone"]);
}

void TPlayback::aPlaySequenceExecute(QObject *sender)
{
    TFormElements &el = fForm.Elements();
    QObject *component = fForm.Actions().ActionComponent();
    // A sender that is a QAction carries no tile, so only a widget sender can stand in for the
    // action's component.
    if (!component && sender && !qobject_cast<QAction *>(sender))
        component = sender;
    TXMLElement *item = nullptr;
    // The tile of the presentations pane the command came from.
    QWidget *content = fForm.Library().sbSequences ? fForm.Library().sbSequences->widget() : nullptr;
    QWidget *tile = qobject_cast<QWidget *>(component);
    // Climbs to the direct child of the presentations pane's content, which is the tile.
    while (tile && content && tile->parentWidget() != content)
        tile = tile->parentWidget();
    TXMLElement *presentation = tile && content ? ControlElement(tile) : nullptr;
    if (presentation && presentation->ElementCount() > 0) {
        item = presentation->Element(0);
        // When the presentation is already current, play resumes at the item now shown. For
        // example, "Image\pic.jpg" looks for tag Image whose FILENAME (or else Name) is pic.jpg,
        // ignoring case; a name without a backslash is taken as a MOVIE.
        if (presentation == el.currentSequenceXML) {
            const QString &shown = fShow.currentMovieName;
            const int slash = shown.indexOf(u'\\');
            const QString tag = slash < 0 ? QStringLiteral("MOVIE") : shown.left(slash);
            const QString name = slash < 0 ? shown : shown.mid(slash + 1);
            for (TXMLElement *c : presentation->Elements()) {
                const QString key = c->GetAttribute(kFilename).isEmpty() ? c->GetAttribute(kName) : c->GetAttribute(kFilename);
                if (c->Name() == tag && key.compare(name, Qt::CaseInsensitive) == 0) {
                    item = c;
                    break;
                }
            }
        }
    } else if (!presentation) {
        item = el.lastDisplayedXML;
    }
    if (!item)
        return;
    // AutoPlay is on before SetMovie, so the item is shown as part of the run.
    EnableAutoPlay(true);
    fForm.SetMovie(item, true, true, true);
    // A picture left from before must not show under a movie; a picture item keeps its own.
    if (fShow.iMain() && !AsciiEqualText(item->Name(), u"Image"))
        fShow.iMain()->SetPicture(QImage());
    fForm.Actions().RunHandler(fForm.Actions()["aViewNone"]);
}

void TPlayback::AutoPlayStartItem()
{
    IMoviePort *port = fShow.Port();
    if (!AutoPlay || !port)
        return;
    TXMLElement *item = fForm.Elements().lastDisplayedXML;
    // A visible player means a movie: it plays PlayCount(item, 1) times, counted down on each end.
    // Otherwise a picture stays for PlayCount(item, 5) seconds; a count of 5 gives a 5000-ms
    // timer.
    if (port->Widget() && port->Widget()->isVisible()) {
        AutoPlayRepeat = PlayCount(item, 1);
        port->Play(true);
        setPlayState(true);
    } else if (QTimer *t = fForm.Timers().tAutoPlay) {
        t->setInterval(PlayCount(item, 5) * 1000);
        t->start();
    }
}

void TPlayback::tAutoPlayTimer()
{
    // Each tick is used once; the next item restarts the timer if it needs it.
    if (QTimer *t = fForm.Timers().tAutoPlay)
        t->stop();
    if (TQuilImage *main = fShow.iMain())
        main->FadeComplete();
    ItemStep(true);
}

void TPlayback::WMNextItem()
{
    // Under AutoPlay the step is direct, so NeighbourItem may wrap to the first item. Otherwise it
    // goes through the aItemForward action like the command.
    if (AutoPlay)
        ItemStep(true);
    else
        fForm.Actions().Execute(QStringLiteral("aItemForward"));
}

void TPlayback::WMRefreshMovie(bool redraw)
{
    if (LoggingOn())
        WriteLog(QStringLiteral("WM_RefreshMovie received"));
    // The last item is shown again where it was, without rewind or fade.
    if (TXMLElement *last = fForm.Elements().lastDisplayedXML)
        fForm.SetMovie(last, false, true, false);
    if (redraw) {
        fForm.Frame().bpMovies->repaint();
        fForm.Frame().pArea->update();
        if (IMoviePort *port = fShow.Port())
            port->RedrawMovie();
    }
}

// ---- The player's reports -----------------------------------------------------------------------

void TPlayback::ClearUpdateMarks()
{
    TUserData *data = fForm.UserData();
    TXMLElement *shown = fForm.Elements().lastDisplayedXML;
    // Called on frame reports while the movie pane shows: once an item has been seen, its ISUPDATE
    // and ISMOVED marks are reset.
    if (!data || !shown || shown == data->nilMovieXML)
        return;
    if (data->IndirectAttributeFromXML(shown, QStringLiteral("ISUPDATE"), 0, false).compare(QStringLiteral("YES"), Qt::CaseInsensitive) == 0)
        data->ResetIsUpdate(shown);
    if (data->IndirectAttributeFromXML(shown, QStringLiteral("ISMOVED"), 1, false).compare(QStringLiteral("YES"), Qt::CaseInsensitive) == 0)
        data->ResetIsMoved(shown);
}

void TPlayback::Stop()
{
    // The button goes up first, so its tooltip and help keyword already read Play when the player
    // stops.
    setPlayState(false);
    if (IMoviePort *port = fShow.Port())
        port->Stop();
}

void TPlayback::ffmpegStatus(TFFMpegStatus status)
{
    IMoviePort *port = fShow.Port();
    if (!port)
        return;
    if (status == ffsFrame) {
        // During a drag the slider leads and only the label follows. Otherwise the slider follows
        // the player without seeking it back.
        if (Dragging())
            btPlayTrackerTrackChange(nullptr);
        else
            SetSliderPos(false);
        fForm.CommitPendingSessionEntry();
        if (fForm.Frame().bpMovies->isVisible())
            ClearUpdateMarks();
        return;
    }
    if (status != ffsEOF)
        return;
    const auto restart = [&] {
        setPlayState(false);
        port->SetCurrentFrame(0);
        port->Play(true);
        setPlayState(true);
    };
    if (AutoPlay) {
        // For example, AutoPlayRepeat 2 restarts on the first end (down to 1) and moves on at the
        // second (down to 0).
        if (--AutoPlayRepeat < 1) {
            // Never shown from here: the next item opens a movie, which a report may not do.
            fForm.Messages().PostUnique(WM_NEXTITEM);
            return;
        }
        restart();
        return;
    }
    // Looping needs both Play and Loop down; a movie paused at its end does not restart.
    if (qibPlay && qibPlay->Down() && qibLoop && qibLoop->Down()) {
        restart();
        return;
    }
    // A plain end stops the movie and leaves the slider on the frame the player reports.
    Stop();
    SetSliderPos(false);
}

// ---- Repeat counts ------------------------------------------------------------------------------

void TPlayback::aPlaybackSettingsExecute(QObject *sender)
{
    QObject *component = fForm.Actions().ActionComponent();
    if (!component)
        component = sender;
    auto *button = qobject_cast<TQuilImageButton *>(component);
    auto *action = fForm.Actions()["aPlaybackSettings"];
    TDragPanel *tile = nullptr;
    // The tile is the nearest TDragPanel above the control; commands from outside a tile do
    // nothing.
    for (QWidget *w = qobject_cast<QWidget *>(component); w && !tile; w = w->parentWidget())
        tile = qobject_cast<TDragPanel *>(w);
    if (!tile)
        return;
    bool on;
    // A checkable action already holds the new state. A button that does not keep its own state is
    // turned here.
    if (action->isCheckable()) {
        on = action->isChecked();
    } else if (button) {
        // A button that keeps its own state has turned already.
        if (!button->AutoState())
            button->SetDown(!button->Down());
        on = button->Down();
    } else {
        return;
    }
    // Updates are off while overlays are made or deleted, so the tile repaints once with its
    // alignment held.
    TDragPanelAlignHold hold(tile);
    tile->setUpdatesEnabled(false);
    setPlaybackUI(tile, on);
    tile->setUpdatesEnabled(true);
}

bool TPlayback::AutoPlaySettingsVisible(QWidget *control) const
{
    // The nearest tile with the settings button answers; tiles without that button pass the
    // question further up.
    for (QWidget *w = control; w; w = w->parentWidget())
        if (auto *tile = qobject_cast<TDragPanel *>(w))
            for (auto *b : tile->findChildren<TQuilImageButton *>())
                if (b->Action() == fForm.Actions()["aPlaybackSettings"])
                    return b->Down();
    return false;
}

void TPlayback::setPlaybackUI(TDragPanel *tile, bool on)
{
    if (!tile || !pRecordSetting)
        return;
    quiesceRepeatCountUpdate = true;
    const QList<QWidget *> items = tile->ControlList();
    // The list's first entry is skipped and gets no overlay.
    for (int i = 1; i < items.size(); ++i) {
        QWidget *item = items[i];
        const QString name = item->objectName() + u'W';
        // The overlay lies on the item itself: a child of the tile would join the tile's flow.
        QWidget *overlay = item->findChild<QWidget *>(name, Qt::FindDirectChildrenOnly);
        // Turning off deletes each item's overlay; an item without one is unaffected.
        if (!on) {
            delete overlay;
            continue;
        }
        TXMLElement *element = ControlElement(item);
        if (!element)
            continue;
        if (!overlay) {
            overlay = CloneComponent(pRecordSetting, name, QString(), item);
            overlay->setPalette(pRecordSetting->palette());
            overlay->setAutoFillBackground(true);
        }
        const bool picture = AsciiEqualText(element->Name(), u"Image");
        auto *label = overlay->findChild<QLabel *>(name + QStringLiteral("lRepeatCount"));
        auto *loop = overlay->findChild<QWidget *>(name + QStringLiteral("iLoop"));
        auto *clock = overlay->findChild<QWidget *>(name + QStringLiteral("iClock"));
        if (!label || !loop || !clock)
            continue;
        // Pictures count seconds (default 5) and show the clock; movies count plays (default 1)
        // and show the loop.
        label->setText(QString::number(PlayCount(element, picture ? 5 : 1)));
        loop->setVisible(!picture);
        clock->setVisible(picture);
        const QString hint = (picture ? clock : loop)->toolTip();
        label->setToolTip(hint);
        overlay->setToolTip(hint);
        for (const char *b : {"qibCountUp", "qibCountDown"})
            if (auto *button = overlay->findChild<TQuilImageButton *>(name + QLatin1String(b))) {
                button->setToolTip(hint);
                // kCountRange travels on each count button so that CountButtonClick can read the
                // range from it.
                button->setProperty(kActionHelpContext, kCountRange);
            }
        // The overlay carries the element, so CountButtonClick's climb from a button finds it
        // first.
        SetControlElement(overlay, element);
        // Over the bottom of the item's picture.
        QWidget *pic = item->findChild<QWidget *>(QStringLiteral("iDrop"));
        const QRect under = pic ? QRect(pic->mapTo(item, QPoint(0, 0)), pic->size()) : item->rect();
        const int h = overlay->sizeHint().height();
        // Sits on the bottom edge of the picture: for a picture at y 0 with height 100 (bottom 99)
        // and an overlay 20 px high, the overlay starts at y 80.
        overlay->setGeometry(under.left(), under.bottom() + 1 - h, under.width(), h);
        overlay->show();
        overlay->raise();
    }
    quiesceRepeatCountUpdate = false;
}

void TPlayback::CountButtonClick(TQuilImageButton *button, int step)
{
    fForm.TrackControlEvent(button);
    QWidget *overlay = button->parentWidget();
    auto *label = overlay ? overlay->findChild<QLabel *>(overlay->objectName() + QStringLiteral("lRepeatCount")) : nullptr;
    if (!label)
        return;
    const int range = button->property(kActionHelpContext).toInt();
    // kCountRange 99 decodes to high 99, low 0.
    const int high = static_cast<int16_t>(range & 0xFFFF);
    const int low = static_cast<int16_t>((range >> 16) & 0xFFFF);
    const int count = StepCount(label->text().toInt(), step, low, high);
    label->setText(QString::number(count));
    // The nearest widget up from the button with an element (the overlay) takes the new COUNT.
    for (QWidget *w = button; w; w = w->parentWidget())
        if (TXMLElement *e = ControlElement(w)) {
            e->SetAttribute(QStringLiteral("COUNT"), QString::number(count));
            break;
        }
}

// ---- Swipes, zoom, screen saver -----------------------------------------------------------------

bool TPlayback::SwipeAllowed(QPoint cursor) const
{
    TSwipeContext c;
    // Before any slider use, 2^30 ms stands for long ago.
    c.msSinceTrack = lastTrackTime.isValid() ? lastTrackTime.msecsTo(Now()) : (1 << 30);
    c.sliderDragged = Dragging() || (btSequenceTracker && btSequenceTracker->IsTracking());
    c.cursor = cursor;
    const auto rectOf = [this](QWidget *w) {
        // A hidden control gives an empty rect, in form coordinates like the cursor.
        return w && w->isVisible() ? QRect(w->mapTo(&fForm, QPoint(0, 0)), w->size()) : QRect();
    };
    c.tracker = rectOf(bpTracker);
    c.areaHeight = fForm.Frame().pArea->height();
    c.sequenceControl = rectOf(bpSequenceControl);
    c.circleControl = rectOf(iCircleControl);
    c.controlBar = rectOf(fForm.Frame().bpControl);
    c.zoomDrag = ZoomMouseDown;
    if (ZoomMouseDown)
        c.zoomMove = fForm.mapFromGlobal(QCursor::pos()) - fShow.iMain()->mapTo(&fForm, ZoomMouseDownPos);
    return SwipeAccepted(c);
}

void TPlayback::SwipeLeftRight(bool left)
{
    // A swipe cancels a zoom drag in progress and hides its band.
    if (ZoomMouseDown) {
        ZoomMouseDown = false;
        DrawZoomRect();
    }
    fForm.Actions().Execute(left ? QStringLiteral("aItemForward") : QStringLiteral("aItemBack"));
}

bool TPlayback::MovieGesture(QGestureEvent *event)
{
    auto *swipe = static_cast<QSwipeGesture *>(event->gesture(Qt::SwipeGesture));
    if (!swipe)
        return false;
    // Accepting every state keeps the gesture coming; only its finish acts, and returning true
    // consumes it.
    event->accept(swipe);
    if (swipe->state() != Qt::GestureFinished)
        return true;
    if (!SwipeAllowed(fForm.mapFromGlobal(QCursor::pos())))
        return true;
    // A left swipe goes forward, a right swipe back.
    if (swipe->horizontalDirection() == QSwipeGesture::Left)
        SwipeLeftRight(true);
    else if (swipe->horizontalDirection() == QSwipeGesture::Right)
        SwipeLeftRight(false);
    return true;
}

void TPlayback::CheckScreenSaver()
{
    // The screen saver is kept off while full screen is checked.
    if (IMoviePort *port = fShow.Port())
        port->SetScreenSaverEnabled(!fForm.Frame().aFullScreen->isChecked());
}

QRect TPlayback::PictureRect() const
{
    TQuilImage *main = fShow.iMain();
    return main ? main->DestRect() : QRect();
}

QPoint TPlayback::ClampToPicture(QPoint p) const
{
    const QRect r = PictureRect();
    if (r.isEmpty())
        return p;
    // For example, a picture rect at (10,10) sized 100x50 spans to x 109 and y 59, so (200,5)
    // becomes (109,10). An empty rect leaves points unchanged.
    return QPoint(std::clamp(p.x(), r.left(), r.right()), std::clamp(p.y(), r.top(), r.bottom()));
}

void TPlayback::DrawZoomRect()
{
    TQuilImage *main = fShow.iMain();
    auto *band = main ? main->findChild<QRubberBand *>(QStringLiteral("ZoomBand")) : nullptr;
    if (!ZoomMouseDown || ZoomRect.isNull()) {
        if (band)
            band->hide();
        return;
    }
    // The band is made on first use as a child of the picture and found again by its name.
    if (!band) {
        band = new QRubberBand(QRubberBand::Rectangle, main);
        band->setObjectName(QStringLiteral("ZoomBand"));
    }
    band->setGeometry(ZoomRect.normalized());
    band->show();
}

void TPlayback::ZoomPress(QMouseEvent *event)
{
    TQuilImage *main = fShow.iMain();
    main->FadeComplete();
    ZoomMouseDown = true;
    // The rect's start is clamped to the drawn picture, but the raw press point is kept for the
    // click test and the inside check.
    const QPoint start = ClampToPicture(event->position().toPoint());
    ZoomRect = QRect(start, start);
    DrawZoomRect();
    ZoomMouseDownPos = event->position().toPoint();
}

void TPlayback::ZoomMove(QMouseEvent *event)
{
    // A drag that began outside the drawn picture draws no rectangle.
    if (!ZoomMouseDown || !PictureRect().contains(ZoomMouseDownPos))
        return;
    ZoomRect = QRect(ClampToPicture(ZoomMouseDownPos), ClampToPicture(event->position().toPoint()));
    DrawZoomRect();
}

void TPlayback::ZoomRelease(QMouseEvent *event)
{
    ZoomMouseDown = false;
    DrawZoomRect();
    TQuilImage *main = fShow.iMain();
    const QPoint up = event->position().toPoint();
    // A click without a move shows the last item again, rewound and without fade, giving back the
    // whole picture.
    if (up == ZoomMouseDownPos) {
        if (TXMLElement *last = fForm.Elements().lastDisplayedXML)
            fForm.SetMovie(last, true, true, false);
        return;
    }
    const QImage picture = main->Picture();
    const QRect drawn = PictureRect();
    if (picture.isNull() || drawn.isEmpty())
        return;
    // The chosen rect is taken relative to the drawn picture's corner.
    const QRect chosen = QRect(ClampToPicture(ZoomMouseDownPos), ClampToPicture(up)).normalized().translated(-drawn.topLeft());
    // For example, a 2000x1000 picture in a 500x500 widget gives max(4, 2) = 4, so a chosen 100x50
    // becomes a 400x200 part.
    const double ratio = std::max(double(picture.width()) / main->width(), double(picture.height()) / main->height());
    const QRect part(int(chosen.x() * ratio), int(chosen.y() * ratio), int(chosen.width() * ratio), int(chosen.height() * ratio));
    if (part.width() < 1 || part.height() < 1)
        return;
    // The crop replaces the picture, so a further zoom crops the crop.
    main->SetPicture(picture.copy(part));
}
