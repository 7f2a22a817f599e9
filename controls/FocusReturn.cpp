#include "FocusReturn.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/WindowActivation.h"

namespace {

// Windows that never hold the keys of their own: menus, tips, splash screens.
bool TakesKeys(const QWidget *w)
{
    switch (w->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
        return false;
    default:
        return !w->testAttribute(Qt::WA_ShowWithoutActivating) && !(w->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    }
}

} // namespace

TFocusReturn::TFocusReturn(QObject *parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

TFocusReturn::~TFocusReturn()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool TFocusReturn::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWidgetType() && !event->spontaneous()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w->isWindow() && TakesKeys(w)) {
            if (type == QEvent::Show)
                Shown(w);
            else
                Hidden(w);
        }
    }
    return QObject::eventFilter(watched, event);
}

void TFocusReturn::Shown(QWidget *window)
{
    fCameFrom.removeIf([window](const TCameFrom &c) { return !c.window || c.window == window; });
    QWidget *from = nullptr;
    if (QWindow *focus = QGuiApplication::focusWindow(); focus && focus != window->windowHandle())
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->windowHandle() == focus) {
                from = w;
                break;
            }
    fCameFrom.append(TCameFrom{window, from});
}

void TFocusReturn::Hidden(QWidget *window)
{
    // Only a window that had the keys hands them on (the platform's focus: Qt's active window is
    // gone by the time the window hides): a window closed while the user works in another
    // program leaves that program alone.
    QWindow *handle = window->windowHandle();
    if (!handle || QGuiApplication::focusWindow() != handle)
        return;
    // Once the hide has gone out: a window manager may hand the focus on meanwhile.
    QPointer<QWidget> gone(window);
    QPointer<QWidget> next(Successor(window));
    QTimer::singleShot(0, this, [gone, next] {
        if (!next || !next->isVisible())
            return;
        // Taken by another window of the program meanwhile (the window manager's choice).
        if (QWindow *focus = QGuiApplication::focusWindow(); focus && focus->isVisible() && (!gone || focus != gone->windowHandle()))
            return;
        // On X with a time stamp of now: the X server has just moved the focus off the window
        // gone (to the root), later than any input event the program saw, and refuses a change
        // stamped earlier. Not raised: other windows of the program stay where they are.
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !ActivateX11Window(next->winId(), false))
            next->activateWindow();
    });
}

QWidget *TFocusReturn::Successor(QWidget *gone)
{
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != gone && modal->isVisible())
        return modal;
    for (const TCameFrom &c : std::as_const(fCameFrom))
        if (c.window == gone && c.from && c.from != gone && c.from->isVisible())
            return c.from;
    if (QWidget *owner = gone->parentWidget() ? gone->parentWidget()->window() : nullptr; owner && owner->isVisible())
        return owner;
    return nullptr;
}
