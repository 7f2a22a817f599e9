#pragma once
// Closing the open boxes when the system asks the program to end (SIGTERM, a log-out): a modal box
// nobody answers must not hold the program, nor its start-up lock. Each box ends with the answer
// that cancels it (TMessageBox::CancelAnswer; reject() for other dialogs); a frameless dialog ends
// as it does when the program closes (TFramelessDialog::CloseForShutdown: the notes window hands
// over what was typed).
#include <QObject>

class QWidget;

namespace boxes {

// Ends a modal box as cancelled; true when it has gone.
bool CloseAsCancel(QWidget *modal);
// Ends the open menus and then the open modal boxes, innermost first, up to (not including) stopAt.
void CloseOpenBoxes(QWidget *stopAt = nullptr);
// Whether a modal wait (the own event loop of a box, a dialog, a file or colour dialog, a menu)
// runs above the program's main loop: its caller is still on the stack until the loop returns,
// even once the box has been ended. Asked from the main loop's thread.
bool ModalWaitRunning();

// Once a close has been asked for (closing::Asked), every modal box that is shown is ended as
// cancelled as soon as its own loop runs: whoever asked for the close will not answer it.
// Installed on the application for the life of the object.
class TCancelShownBoxes : public QObject {
public:
    explicit TCancelShownBoxes(QObject *parent = nullptr);
    ~TCancelShownBoxes() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace boxes
