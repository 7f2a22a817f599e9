#pragma once
// When a window of the program goes (a dialog, a box, the notes window, a viewer) while it has the
// keys, the window it came from takes them again. A window manager hands the focus back by itself;
// on a bare X server nobody does: the focus stays on the window gone from view, and the program's
// keys do nothing until the user clicks into a window. One rule for every window of the program,
// installed on the application.
//
// GUI thread only.
#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

class TFocusReturn : public QObject {
public:
    explicit TFocusReturn(QObject *parent = nullptr);
    ~TFocusReturn() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TCameFrom {
        QPointer<QWidget> window;
        QPointer<QWidget> from;
    };
    // The window that had the keys when window was shown (none: unknown).
    QWidget *CameFrom(const QWidget *window) const;
    void Shown(QWidget *window);
    void Hidden(QWidget *window);
    // The window that takes the keys once `gone` has gone: a modal box still up, else the window
    // it came from, else its owner's window, while shown; null when none is.
    QWidget *Successor(QWidget *gone);

    QList<TCameFrom> fCameFrom;
    QPointer<QWidget> fLastKeys;
};
