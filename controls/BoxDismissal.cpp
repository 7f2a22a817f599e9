#include "BoxDismissal.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "FramelessDialog.h"
#include "QuilMessageBox.h"
#include "foundation/CloseRequest.h"
#include "foundation/GeneralLog.h"

namespace boxes {

bool CloseAsCancel(QWidget *modal)
{
    if (!modal)
        return true;
    QPointer<QWidget> box(modal);
    WriteLog(QStringLiteral("Closing box: ") + modal->windowTitle());
    if (auto *message = qobject_cast<TMessageBox *>(modal))
        message->done(message->CancelAnswer());
    else if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
    else if (auto *frameless = qobject_cast<TFramelessDialog *>(modal))
        frameless->CloseForShutdown();
    else
        modal->close();
    return !box || box->isHidden();
}

void CloseOpenBoxes(QWidget *stopAt)
{
    // A menu runs a loop of its own (QMenu::exec) and lies above any box: it goes first, as an
    // Escape closes it. Bounded: a box that will not go must not hold the caller either.
    for (int i = 0; i < 8; ++i) {
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup)
            break;
        WriteLog(QStringLiteral("Closing menu"));
        popup->close();
    }
    for (int i = 0; i < 8; ++i) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == stopAt || !CloseAsCancel(modal))
            return;
    }
}

bool ModalWaitRunning()
{
    // Level 1 is the main loop; a frameless dialog's wait counts also where no main loop runs.
    return QThread::currentThread()->loopLevel() > 1 || TFramelessDialog::ModalWaits() > 0;
}

TCancelShownBoxes::TCancelShownBoxes(QObject *parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

TCancelShownBoxes::~TCancelShownBoxes()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool TCancelShownBoxes::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w->isWindow() && w->isModal() && closing::Asked()) {
            // From the box's own loop, once the show has ended.
            QPointer<QWidget> box(w);
            QTimer::singleShot(0, w, [box] {
                if (box && box->isVisible())
                    CloseAsCancel(box);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace boxes
