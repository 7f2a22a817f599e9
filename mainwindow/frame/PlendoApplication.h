#pragma once
// The application object: no exception crosses the event loop. One thrown by an event handler is
// caught in notify, logged and shown as the program's error message ("Plendo unexpected error"),
// and the program goes on.
#include <exception>

#include <QApplication>

class TPlendoApplication : public QApplication {
public:
    TPlendoApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // The text shown for an exception: its type and message, at most 1,024 characters.
    static QString ExceptionText(const std::exception *e);
    // Logs and shows the text (the message box, centred).
    static void myOnException(const QString &text);
};
