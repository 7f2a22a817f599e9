#pragma once
// Hand-over of a second start's parameters to the running instance, over a per-user local socket.
#include <QEvent>
#include <QStringList>

// The event that delivers the lines of a hand-over to the main form (QEvent::User + 0x5FF).
class HandOverMessage : public QEvent {
public:
    explicit HandOverMessage(QStringList l) : QEvent(QEvent::Type(QEvent::User + 0x5FF)), lines(std::move(l)) {}
    QStringList lines;
};
