#pragma once
// A button drawn from a strip of equally wide cells: one cell per look (normal, hovered, pressed,
// per toggle state) and the last cell for the disabled look.
#include <functional>
#include <memory>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "QuilTimer.h"

class QAction;

enum TQuilImageButtonState { qibsNormal, qibsDown, qibsTri, qibsQuad, qibsQuint };
// qiboAuto brightens the cell under the mouse; qiboImage means the strip has hovered cells.
enum TQuilImageButtonOver { qiboNone, qiboAuto, qiboImage };
// qibcDown shows the next state's cell while pressed, qibcShift draws the cell shifted while
// pressed, qibcDownShift both; qibcImage means the strip has pressed cells.
enum TQuilImageButtonPressed { qibcNone, qibcDown, qibcShift, qibcDownShift, qibcImage };

struct TQuilCellChoice {
    int cell = 0;
    int shift = 0;  // cells beyond the base count are drawn moved by (-shift, +shift)
    bool pressShift = false;
    bool operator==(const TQuilCellChoice &) const = default;
};

class TQuilImageButton : public QWidget {
    Q_OBJECT
public:
    explicit TQuilImageButton(QWidget *parent = nullptr);
    ~TQuilImageButton() override;

    // Cells per look, from the cell count and the two image modes.
    static int BaseImageCount(int imageCount, TQuilImageButtonOver over,
                              TQuilImageButtonPressed pressed);
    // The cell shown for a state, the mouse and enabling.
    static TQuilCellChoice ChooseCell(int imageCount, TQuilImageButtonOver over,
                                      TQuilImageButtonPressed pressed,
                                      TQuilImageButtonState state, bool enabled, bool mouseOver,
                                      bool mouseDown);

    QAction *Action() const { return fAction; }
    // Links the button to an action: a click triggers it, its checked state sets Checked, and
    // enabling, visibility and the hint follow it.
    void SetAction(QAction *action);
    // Runs a linked action for every button instead of triggering it: returns true when it took
    // the action (whether it ran it or not), false to let the button trigger it. Unset: triggered.
    using TActionRunner = std::function<bool(QAction *action, QObject *button)>;
    static void SetActionRunner(TActionRunner runner);

    bool AutoState() const { return fAutoState; }
    void SetAutoState(bool value) { fAutoState = value; }
    int RepeatRate() const { return fRepeatRate; }
    void SetRepeatRate(int ms) { fRepeatRate = ms; }
    const QImage &Pictures() const { return fPictures; }
    void SetPictures(const QImage &strip);
    TQuilImageButtonState ButtonState() const { return fButtonState; }
    void SetButtonState(TQuilImageButtonState value);
    TQuilImageButtonOver ButtonOver() const { return fButtonOver; }
    void SetButtonOver(TQuilImageButtonOver value);
    TQuilImageButtonPressed ButtonPressed() const { return fButtonPressed; }
    void SetButtonPressed(TQuilImageButtonPressed value);
    int ImageCount() const { return fImageCount; }
    void SetImageCount(int value);
    bool Down() const { return fButtonState != qibsNormal; }
    void SetDown(bool value) { SetButtonState(value ? qibsDown : qibsNormal); }
    bool Checked() const { return Down(); }
    void SetChecked(bool value) { SetDown(value); }
    bool AutoSize() const { return fAutoSize; }
    void SetAutoSize(bool value);
    // Re-applies the cell count after the properties were loaded.
    void Loaded();

    int BaseImageCount() const { return fBaseImageCount; }
    QSize ImageSize() const { return fImageSize; }
    int CurrentImage() const { return fCurrentImage; }
    int RepeatCount() const { return fRepeatCount; }
    bool MouseIsOver() const { return fMouseIsOver; }
    bool MouseIsDown() const { return fMouseIsDown; }
    // The picture shown: one cell, transparent where a shift moved it away.
    const QImage &Shown() const { return fShown; }
    // Replaces the repeat timer (tests drive a fake one).
    void SetRepeatTimer(std::unique_ptr<TTickTimer> timer);
    TTickTimer *RepeatTimer() const { return fTimerRepeat.get(); }

    QSize sizeHint() const override;

signals:
    void OnClick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

    // The button's own press and release, shared with the tracker.
    void ButtonMouseDown();
    void ButtonMouseUp(bool pointerInside);
    // The press ends without a release (disabled, hidden, the window or the mouse grab lost):
    // the repeat stops and the pressed look goes, with no click. Qt sends no release to a
    // disabled or hidden widget, so nothing else would end it.
    virtual void CancelPress();
    void SetMouseOver(bool value);
    // Fires OnClick and runs the linked action.
    virtual void Click();
    // Picks the cell and redraws when it or the mouse flags changed; force redraws anyway.
    void UpdateImage(bool force = false);
    void DeriveCellSize();

private:
    void RepeatTick();
    TTickTimer &EnsureRepeatTimer();

    TQuilImageButtonState fButtonState = qibsNormal;
    TQuilImageButtonOver fButtonOver = qiboNone;
    TQuilImageButtonPressed fButtonPressed = qibcNone;
    int fImageCount = 1;
    int fBaseImageCount = 0;
    bool fAutoState = false;
    bool fAutoSize = true;
    QImage fPictures;
    QImage fShown;
    int fCurrentImage = -1;
    bool fMouseIsOver = false;
    bool fMouseIsDown = false;
    bool fCurrentMouseIsOver = false;
    bool fCurrentMouseIsDown = false;
    QSize fImageSize;
    int fRepeatRate = 0;
    int fRepeatCount = 0;
    std::unique_ptr<TTickTimer> fTimerRepeat;
    QPointer<QAction> fAction;
    QMetaObject::Connection fActionChanged, fActionToggled;
    // What was last copied from the action.
    struct {
        bool copied = false;
        bool visibleCopied = false;
        bool enabled = false;
        bool visible = false;
        QString toolTip;
    } fFollowed;
};
