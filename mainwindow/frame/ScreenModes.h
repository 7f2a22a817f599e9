#pragma once
// The four screen modes of the main window (normal, minimized, maximized, full screen), the switch
// between them and the window's activation. Maximized covers the work area of the monitor nearest
// the window, full screen the whole monitor nearest its top-left corner: both are the frameless
// window's geometry (the mode is kept here); minimized is the window state.
// Topmost switching is not done: it would change the window's flags and so recreate the native
// windows (the player's among them); a full-screen window stays above others anyway.
//
// Owner: the window frame. GUI thread.
#include <functional>

#include <QObject>
#include <QRect>
#include <QString>

class QAction;
class QWidget;
class TRegConfig;
struct TMonitorInfo;

enum TScreenMode { smNormal, smMinimized, smMaximized, smFullscreen, smInFlux };

// A minimum width for a window that its screen's available area can hold (a large scale factor
// leaves few logical pixels): the wanted width, at most the available width.
int MinimumWidthWithinScreen(const QWidget *window, int width);
// The same for a minimum height.
int MinimumHeightWithinScreen(const QWidget *window, int height);

// A stored "PreviousScreen": normal, minimized or maximized; anything else is normal.
TScreenMode PreviousScreenModeFrom(int stored);
// "WindowState:ScreenMode %s - %d x %d": the window's state, the mode, the rectangle's size.
QString ScreenModeLogLine(Qt::WindowStates state, TScreenMode mode, QSize size);

class TScreenModes : public QObject {
    Q_OBJECT
public:
    TScreenModes(QWidget *form, QAction *aFullScreen, QAction *aMaximize, TRegConfig &rc);

    TScreenMode currentScreenMode = smNormal;
    // The mode full screen returns to.
    TScreenMode previousScreenMode = smNormal;

    // Steps of other areas, bound by the form.
    std::function<void()> DeferUpdate;
    std::function<void()> DeferUpdateEnd;
    // Shows the last displayed item again (may throw: a movie that cannot be opened).
    std::function<void()> ShowLastItem;
    std::function<void()> CheckMaxMinCaptions;
    // Lets a visible player redraw its picture.
    std::function<void()> RedrawMovie;
    // Asks a visible player to refresh its picture (the form posts its refresh message once).
    std::function<void()> RefreshMovie;

    void SetScreenMode(TScreenMode mode);
    // Maximized or full screen.
    bool Maximized() const;
    void aMinimizeExecute();
    void aMaximizeExecute();
    void aFullScreenExecute();
    // Brings the window forward: restores a minimized one through the mode switch, then raises it.
    void BringForward();

    // The rectangle a mode takes for a window at geometry (maximized: nearest monitor's work area;
    // full screen: the whole monitor nearest its top-left corner).
    QRect MaximizedRect(const QRect &geometry) const;
    QRect FullScreenRect(const QRect &geometry) const;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void ApplicationStateChanged(Qt::ApplicationState state);

    QWidget *fForm;
    QAction *aFullScreen;
    QAction *aMaximize;
    TRegConfig &fRc;
};
