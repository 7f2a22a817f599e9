#pragma once
// Moving and sizing the frameless main window with the mouse: the title bar and the border panels
// share one press, move and release handling with a drag state (0 idle, 1 to 7 sizing or moving
// by the pressed control, 8 pressed but not moved yet, 9 a double click on the title). Geometry is
// set directly from the movement since the press (no window manager move or resize).
//
// Owner: the window frame. GUI thread.
#include <functional>
#include <map>

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

class QAction;
class QLabel;
class QWidget;

class TFrameDrag : public QObject {
    Q_OBJECT
public:
    // form: the window moved and sized; title: lTitle (a press on it only becomes a move).
    TFrameDrag(QWidget *form, QLabel *title);

    // Adds a control to the shared handling; state: what a press on it starts (1 to 7; 5 moves).
    void Share(QWidget *control, int state);

    // The presentation list's new height while the window's height changes by dy: S0 the list's
    // height at the press, H and C the height and content height of the last visible library pane.
    static int PresentationListHeight(int S0, int dy, int H, int C);
    // A press that has not moved yet: the offset that counts (a component is 0 where the window
    // could not follow it).
    static QPoint PendingOffset(QPoint offset, QSize form, QSize formMinimum, int controlHeight,
                                int controlMinimumHeight);

    int State() const { return fState; }

    // Steps of other areas, bound by the form.
    std::function<bool()> Maximized;
    // Restores a maximized window (screen mode normal, aMaximize unchecked).
    std::function<void()> RestoreFromMaximized;
    std::function<void()> DeferUpdate;
    std::function<void()> DeferUpdateEnd;
    std::function<void()> CompleteFade;
    std::function<void()> ExecuteMaximize;
    std::function<void()> TitleClick;
    // After a release away from the press point: the layout and the shown picture.
    std::function<void()> Realign;
    std::function<void()> RedrawMedia;
    // The presentation list's height and the last visible library pane's height and content height.
    std::function<int()> SequencesHeight;
    std::function<void(int)> SetSequencesHeight;
    std::function<QSize()> PaneHeightAndContent;
    // bpControl's height and minimum height (the window may not get shorter than they need).
    std::function<QSize()> ControlHeights;
    // The debug read-out while moving or sizing (null or level 1 and below: none).
    std::function<int()> DebugLevel;
    QLabel *lConfirmSize = nullptr;
    std::function<QRect()> PictureGeometry;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void Press(QWidget *control, QPoint global);
    void Move(QWidget *control, QPoint global);
    void Release(QWidget *control, QPoint global);
    void DoubleClick();
    void ApplyListRule(int dy);
    void ShowConfirmSize(QWidget *control);

    QWidget *fForm;
    QLabel *fTitle;
    std::map<QWidget *, int> fStates;
    int fState = 0;
    QPoint fDownGlobal;
    QRect fDownGeometry;
    int fSequencesAtDown = 0;
    QPointer<QWidget> fCapture;
    int fMoves = 0;
};
