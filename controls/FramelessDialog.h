#pragma once
// A window without a system frame: moved by dragging the widgets named as handles, sized by a
// corner grip (shown only while it may be resized). Dialogs of the program that draw their own
// title derive from it.
//
// Owner: whoever makes it (usually freed on close). GUI thread only.
#include <functional>

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class QEventLoop;
class QSizeGrip;

// Holds a top-level window at its minimum size also against a resize from outside the program
// (a window manager that ignores the size hints, or none, lets anyone resize the X window): a
// smaller size is answered by growing back to the minimum.
void KeepMinimumSize(QWidget *window);

class TFramelessDialog : public QWidget {
    Q_OBJECT
public:
    explicit TFramelessDialog(QWidget *parent = nullptr);
    ~TFramelessDialog() override;

    // A press on the widget and a drag move the window.
    void AddDragHandle(QWidget *handle);
    // Whether the window may be resized (the grip in the bottom-right corner shows).
    bool Sizeable() const { return fSizeable; }
    void SetSizeable(bool sizeable);
    QSizeGrip *SizeGrip() const { return fGrip; }
    // Centres the window over another one (over the screen without one).
    void CentreOver(const QWidget *other);
    // The answer of the last modal showing (0 while there is none yet).
    int ModalResult() const { return fModalResult; }
    // How many modal waits (RunModal) are on the stack, ended or not: whoever frees what they run
    // on waits until they have returned.
    static int ModalWaits();
    // Ends the window because the program closes (a request to end it): as the user's close by
    // default; a window that holds what the user typed hands it over first.
    virtual void CloseForShutdown() { close(); }

protected:
    // Shows the window application-modal and waits in a local event loop until EndModal gives a
    // non-zero answer; hides it and returns the answer. beforeShow runs once the modality is set
    // (it may answer already, and then there is no wait); shown runs once the window is up. A
    // window freed during the wait ends it: the answer is then 0, and the caller must not touch
    // the window (the program's close frees it when a wait does not end in time).
    int RunModal(const std::function<void()> &beforeShow, const std::function<void()> &shown = {});
    // Sets the answer; a non-zero one ends the wait of RunModal.
    void EndModal(int result);
    bool InModalWait() const { return fLoop != nullptr; }

    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void PlaceGrip();

    QList<QPointer<QWidget>> fHandles;
    QSizeGrip *fGrip = nullptr;
    bool fSizeable = false;
    bool fDragging = false;
    QPoint fDragOffset;
    int fModalResult = 0;
    QEventLoop *fLoop = nullptr;
};
