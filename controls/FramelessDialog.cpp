/*
 * Provides a frameless top-level window that the user moves by dragging registered handle widgets,
 * resizes through a corner grip, and runs as an application-modal box with its own nested event
 * loop. RunModal shows the window and waits until EndModal gives a nonzero result or the dialog is
 * destroyed. A file-wide counter tracks how many such waits are running. KeepMinimumSize attaches
 * a helper once per window that grows the window back to its minimum size after a resize leaves it
 * smaller.
 */
#include "FramelessDialog.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSizeGrip>

namespace {

// Number of RunModal waits running at once; nested modal dialogs each add one while inside
// loop.exec().
int gModalWaits = 0;

class TMinimumKeeper : public QObject {
public:
    explicit TMinimumKeeper(QWidget *window) : QObject(window), fWindow(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == fWindow && event->type() == QEvent::Resize)
            Grow();
        return false;
    }

private:
    // Only grows: expandedTo takes the larger of each dimension, so a window already at or above
    // its minimum is left alone.
    void Grow()
    {
        const QSize size = fWindow->size();
        const QSize wanted = size.expandedTo(fWindow->minimumSize());
        if (wanted == size)
            return;
        // After the resize event: the window system's size is settled by then.
        QMetaObject::invokeMethod(this, [this, wanted] {
            // Checked again because another resize may have grown the window before this queued
            // call runs.
            if (fWindow->width() < wanted.width() || fWindow->height() < wanted.height())
                fWindow->resize(fWindow->size().expandedTo(wanted));
        }, Qt::QueuedConnection);
    }

    // The keeper is the window's child, so it is deleted with the window and this pointer does not
    // outlive it.
    QWidget *fWindow;
};

} // namespace

void KeepMinimumSize(QWidget *window)
{
    // The property marks a window as already kept, so a second call adds no second filter; the
    // constructor below makes the first call for every dialog.
    if (!window || window->property("plendoKeepsMinimum").toBool())
        return;
    window->setProperty("plendoKeepsMinimum", true);
    new TMinimumKeeper(window);
}

TFramelessDialog::TFramelessDialog(QWidget *parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    fGrip = new QSizeGrip(this);
    fGrip->setObjectName(QStringLiteral("qibSizeCorner"));
    fGrip->resize(fGrip->sizeHint());
    // Hidden until SetSizeable(true) shows it.
    fGrip->hide();
    KeepMinimumSize(this);
}

TFramelessDialog::~TFramelessDialog()
{
    // Freed during its own modal wait (a close that gave up waiting for it): the wait ends.
    if (fLoop)
        fLoop->quit();
}

void TFramelessDialog::AddDragHandle(QWidget *handle)
{
    if (!handle)
        return;
    fHandles.append(handle);
    handle->installEventFilter(this);
}

void TFramelessDialog::SetSizeable(bool sizeable)
{
    fSizeable = sizeable;
    fGrip->setVisible(sizeable);
    PlaceGrip();
}

void TFramelessDialog::CentreOver(const QWidget *other)
{
    QRect area;
    if (other)
        area = other->frameGeometry();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

int TFramelessDialog::RunModal(const std::function<void()> &beforeShow, const std::function<void()> &shown)
{
    fModalResult = 0;
    setWindowModality(Qt::ApplicationModal);
    if (beforeShow)
        beforeShow();
    show();
    activateWindow();
    if (shown)
        shown();
    // EndModal with a nonzero result inside beforeShow or shown skips the wait altogether.
    if (fModalResult == 0) {
        QPointer<TFramelessDialog> alive(this);
        QEventLoop loop;
        fLoop = &loop;
        ++gModalWaits;
        loop.exec();
        --gModalWaits;
        // Tested before touching fLoop: the destructor quits the loop, so returning here means the
        // members are gone.
        if (!alive)
            return 0; // freed meanwhile: nothing of it is left to touch, and no answer
        fLoop = nullptr;
    }
    hide();
    return fModalResult;
}

int TFramelessDialog::ModalWaits()
{
    return gModalWaits;
}

void TFramelessDialog::EndModal(int result)
{
    fModalResult = result;
    // A result of 0 counts as no answer, so EndModal(0) leaves the wait running.
    if (fLoop && result != 0)
        fLoop->quit();
}

bool TFramelessDialog::eventFilter(QObject *watched, QEvent *event)
{
    auto *handle = qobject_cast<QWidget *>(watched);
    if (!handle || !fHandles.contains(handle))
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *m = static_cast<QMouseEvent *>(event);
        if (m->button() == Qt::LeftButton) {
            fDragging = true;
            // Cursor offset from the window's top-left in global coordinates: window at (100,100),
            // press at (130,110) gives (30,10); a move to (200,150) then places the window at
            // (170,140).
            fDragOffset = m->globalPosition().toPoint() - pos();
            // Consumed, so the handle itself never sees presses, moves or releases that belong to
            // a drag.
            return true;
        }
        break;
    }
    case QEvent::MouseMove:
        if (fDragging) {
            move(static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - fDragOffset);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (fDragging) {
            fDragging = false;
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TFramelessDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    PlaceGrip();
}

void TFramelessDialog::PlaceGrip()
{
    // Bottom-right corner; raising keeps the grip above children added after it.
    fGrip->move(width() - fGrip->width(), height() - fGrip->height());
    fGrip->raise();
}
