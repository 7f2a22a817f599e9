#include "FocusReturn.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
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
    // The last window that had the keys: a menu or a moment without focus in between (a menu's
    // item opens a box once the menu has gone) does not count.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focus) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (focus && w->windowHandle() == focus && TakesKeys(w))
                fLastKeys = w;
    });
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
    // It takes the keys only after it is shown: until then the last window that had them is the
    // one it comes from.
    QWidget *from = fLastKeys && fLastKeys != window && fLastKeys->isVisible() ? fLastKeys.data() : nullptr;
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
    QWidget *next = Successor(window);
    if (!next)
        return;
    // At once, before the next key can come: the hide's unmap goes out with the next flush of
    // Qt's connection, and whichever of the two the X server takes first, the focus ends on next.
    // On X with a time stamp of now: once the window is unmapped the X server moves the focus off
    // it (to the root), later than any input event the program saw, and refuses a change stamped
    // earlier. Not raised: other windows of the program stay where they are.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !ActivateX11Window(next->winId(), false))
        next->activateWindow();
}

QWidget *TFocusReturn::CameFrom(const QWidget *window) const
{
    for (const TCameFrom &c : fCameFrom)
        if (c.window == window)
            return c.from;
    return nullptr;
}

QWidget *TFocusReturn::Successor(QWidget *gone)
{
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != gone && modal->isVisible())
        return modal;
    if (QWidget *from = CameFrom(gone); from && from != gone && from->isVisible())
        return from;
    if (QWidget *owner = gone->parentWidget() ? gone->parentWidget()->window() : nullptr; owner && owner->isVisible())
        return owner;
    return nullptr;
}
