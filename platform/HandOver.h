#pragma once
// Hand-over of a second start's parameters to the running instance, over a per-user local socket
// "<runtime folder>/Plendo.sideload".
//
// Frame: the length of the text in UTF-16 code units as a 32-bit little-endian number, then the text
// as UTF-16LE: every parameter followed by CR LF, no terminator. The receiver answers with its process
// id as a 32-bit little-endian number once its main form has taken the lines.
#include <QByteArray>
#include <QEvent>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QTimer;
class QLocalSocket;

// The event that delivers the lines of a hand-over to the main form (QEvent::User + 0x5FF).
class HandOverMessage : public QEvent {
public:
    explicit HandOverMessage(QStringList l) : QEvent(QEvent::Type(QEvent::User + 0x5FF)), lines(std::move(l)) {}
    QStringList lines;
};

namespace handover {

constexpr int MaxChars = 32768;
constexpr int SenderTimeoutMs = 5000;

QString SocketPath();
// The parameter text: every parameter followed by CR LF.
QString ParameterText(const QStringList &params);
// A whole frame for a text.
QByteArray EncodeFrame(const QString &text);
// The lines of a received text, split at CR LF (the empty rest after the last CR LF dropped).
QStringList SplitLines(const QString &text);

// Sends the text to a running instance. Returns false when no instance listens or the exchange
// failed; receiverPid gets the answer.
bool Send(const QString &text, qint64 *receiverPid = nullptr, int timeoutMs = SenderTimeoutMs);
// True when an instance listens on the socket.
bool InstanceListening();

// The receiving side: accepts connections of the same user only, refuses frames longer than
// MaxChars, and drops senders that do not complete their frame in time.
class Receiver : public QObject {
    Q_OBJECT
public:
    explicit Receiver(QObject *parent = nullptr);
    ~Receiver() override;
    // Starts listening; false (with a reason in error) when the socket cannot be made or another
    // instance listens on it (then it tries again every two seconds until that one has gone).
    bool Listen(QString *error = nullptr);
    bool IsListening() const;

signals:
    void Received(const QStringList &lines);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);

    QLocalServer *fServer = nullptr;
    QTimer *fRetry = nullptr;
};

} // namespace handover
