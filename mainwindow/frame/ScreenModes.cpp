#include "ScreenModes.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QScopeGuard>
#include <QTimer>
#include <QWidget>

#include "GeneralLog.h"
#include "RegConfig.h"
#include "WinHelpers.h"
#include "WindowActivation.h"

namespace {

// The screen a window is on, or the primary one for a window not yet placed.
const QScreen *ScreenOf(const QWidget *window)
{
    return window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

} // namespace

int MinimumWidthWithinScreen(const QWidget *window, int width)
{
    const QScreen *screen = ScreenOf(window);
    return screen ? std::min(width, screen->availableGeometry().width()) : width;
}

int MinimumHeightWithinScreen(const QWidget *window, int height)
{
    const QScreen *screen = ScreenOf(window);
    return screen ? std::min(height, screen->availableGeometry().height()) : height;
}

TScreenMode PreviousScreenModeFrom(int stored)
{
    switch (stored) {
    case smMinimized:
        return smMinimized;
    case smMaximized:
        return smMaximized;
    default:
        return smNormal;
    }
}

QString ScreenModeLogLine(Qt::WindowStates state, TScreenMode mode, QSize size)
{
    QString s;
    if (state & Qt::WindowMinimized)
        s = QStringLiteral("Minimized");
    else if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        s = QStringLiteral("Maximized");
    else
        s = QStringLiteral("Normal");
    static const char *const kModes[] = {":Normal", ":Minimized", ":Maximized", ":FullScreen"};
    s += mode >= smNormal && mode <= smFullscreen ? QString::fromLatin1(kModes[mode]) : QStringLiteral(":unknown");
    return QStringLiteral("WindowState:ScreenMode %1 - %2 x %3").arg(s).arg(size.width()).arg(size.height());
}

TScreenModes::TScreenModes(QWidget *form, QAction *fullScreen, QAction *maximize, TRegConfig &rc)
    : QObject(form), fForm(form), aFullScreen(fullScreen), aMaximize(maximize), fRc(rc)
{
    form->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &TScreenModes::ApplicationStateChanged);
}

QRect TScreenModes::MaximizedRect(const QRect &geometry) const
{
    const QList<TMonitorInfo> monitors = fRc.Monitors();
    QList<QRect> bounds;
    for (const TMonitorInfo &m : monitors)
        bounds << m.Bounds;
    const int i = MonitorNearestRect(geometry, bounds);
    return i >= 0 ? monitors[i].WorkArea : geometry;
}

QRect TScreenModes::FullScreenRect(const QRect &geometry) const
{
    const QList<TMonitorInfo> monitors = fRc.Monitors();
    const int i = MonitorNearestPoint(monitors, geometry.topLeft());
    return i >= 0 ? monitors[i].Bounds : geometry;
}

void TScreenModes::SetScreenMode(TScreenMode mode)
{
    if (currentScreenMode == smInFlux)
        return;
    if (DeferUpdate)
        DeferUpdate();
    // A movie that cannot be shown again throws out of ShowLastItem: the drawing is released and
    // the mode set all the same, so that later switches still work.
    auto endDeferral = qScopeGuard([this] {
        if (DeferUpdateEnd)
            DeferUpdateEnd();
    });
    if (currentScreenMode == smNormal && !fForm->isMinimized())
        fRc.SaveLocation(fForm->objectName(), fForm->geometry(), true, false);
    const TScreenMode old = currentScreenMode;
    currentScreenMode = smInFlux;
    auto setMode = qScopeGuard([this, mode] { currentScreenMode = mode; });

    QRect used = fForm->geometry();
    switch (mode) {
    case smNormal:
        aFullScreen->setChecked(false);
        aMaximize->setChecked(false);
        fForm->setWindowState(Qt::WindowNoState);
        if (old == smMaximized || old == smFullscreen)
            fForm->setGeometry(fRc.GetLocation(fForm->objectName(), fForm->geometry()));
        used = fForm->geometry();
        break;
    case smMinimized:
        aFullScreen->setChecked(false);
        aMaximize->setChecked(false);
        fForm->setWindowState(fForm->windowState() | Qt::WindowMinimized);
        break;
    case smMaximized:
        // Geometry, not Qt's window states: without a window manager a state does not place the
        // window, and a geometry set on a maximized window clears the state again.
        aFullScreen->setChecked(false);
        aMaximize->setChecked(true);
        used = MaximizedRect(fForm->geometry());
        fForm->setWindowState(Qt::WindowNoState);
        fForm->setGeometry(used);
        break;
    case smFullscreen:
        used = FullScreenRect(fForm->geometry());
        aFullScreen->setChecked(true);
        aMaximize->setChecked(true);
        fForm->setWindowState(Qt::WindowNoState);
        fForm->setGeometry(used);
        previousScreenMode = old == smInFlux ? smNormal : old;
        break;
    case smInFlux:
        break;
    }
    const Qt::WindowStates shown = mode == smMaximized || mode == smFullscreen ? Qt::WindowMaximized : fForm->windowState();
    WriteLog(ScreenModeLogLine(shown, mode, used.size()));
    if (ShowLastItem)
        ShowLastItem();
    setMode.dismiss();
    currentScreenMode = mode;
    if (CheckMaxMinCaptions)
        CheckMaxMinCaptions();
    endDeferral.dismiss();
    if (DeferUpdateEnd)
        DeferUpdateEnd();
    if (RedrawMovie)
        RedrawMovie();
}

void TScreenModes::aMinimizeExecute() { SetScreenMode(smMinimized); }

void TScreenModes::aMaximizeExecute() { SetScreenMode(aMaximize->isChecked() ? smMaximized : smNormal); }

void TScreenModes::aFullScreenExecute()
{
    SetScreenMode(aFullScreen->isChecked() ? smFullscreen : previousScreenMode);
}

bool TScreenModes::Maximized() const
{
    return currentScreenMode == smMaximized || currentScreenMode == smFullscreen;
}

void TScreenModes::BringForward()
{
    if (fForm->isMinimized())
        SetScreenMode(aMaximize->isChecked() ? smMaximized : smNormal);
    fForm->raise();
    // On X the request carries the server's time of now: a hand-over is no input event of ours,
    // and the last one we saw is older than any focus the user gave another window since, so a
    // request stamped with it is refused. Once the restore's own requests have gone out.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        QTimer::singleShot(0, fForm, [form = fForm] {
            if (!ActivateX11Window(form->winId())) {
                WriteLog(QStringLiteral("BringForward: the X server refused the focus"));
                form->activateWindow();
            }
        });
        return;
    }
    fForm->activateWindow();
}

bool TScreenModes::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == fForm) {
        if (e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate) {
            WriteLog(QStringLiteral("WMActivate"));
            // Full screen's window deactivated: the player is told to refresh its picture.
            if (e->type() == QEvent::WindowDeactivate && fForm->isVisible() && aFullScreen->isChecked() && RefreshMovie)
                RefreshMovie();
        }
    }
    return false;
}

void TScreenModes::ApplicationStateChanged(Qt::ApplicationState state)
{
    WriteLog(QStringLiteral("WMActivateApp"));
    const bool active = state == Qt::ApplicationActive;
    if (active && RefreshMovie)
        RefreshMovie();
    BroadcastNotification(QStringLiteral("Activate"), active);
}
