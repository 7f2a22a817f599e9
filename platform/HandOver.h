#pragma once
// Hand-over of a second start's parameters to the running instance, over a per-user local socket
// "<runtime folder>/Plendo.sideload".
//
// Frame: the length of the payload in UTF-16 code units as a 32-bit little-endian number, then the
// payload: every parameter as its length in code units (a 32-bit little-endian number, two code
// units) followed by the parameter as UTF-16LE. Each parameter travels whole, whatever it holds
// (line breaks included). The receiver answers with its process id as a 32-bit little-endian number
// once its main form has taken the parameters.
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
// The receiver answers once it has acted on the request (selection, the item shown, the page),
// which takes seconds on a busy machine.
constexpr int SenderTimeoutMs = 30000;
// How long the receiver waits for a sender to complete its frame.
constexpr int FrameTimeoutMs = 5000;

// "" when there is no private runtime folder.
QString SocketPath();
// The parameters as one text for the log: every parameter followed by CR LF.
QString ParameterText(const QStringList &params);
// A whole frame for the parameters.
QByteArray EncodeFrame(const QStringList &params);
// The parameters of a frame's payload (the bytes after the length); false when the entries do not
// fill it exactly.
bool DecodePayload(const QByteArray &payload, QStringList &params);

// Sends the parameters to a running instance. Returns false when no instance listens or the
// exchange failed; receiverPid gets the answer.
bool Send(const QStringList &params, qint64 *receiverPid = nullptr, int timeoutMs = SenderTimeoutMs);
// True when an instance listens on the socket.
bool InstanceListening();

// The receiving side: accepts connections of the same user only, refuses frames longer than
// MaxChars or whose parameters do not fill them exactly, and drops senders that do not complete their frame in time.
class Receiver : public QObject {
    Q_OBJECT
public:
    explicit Receiver(QObject *parent = nullptr);
    ~Receiver() override;
    // Starts listening; false (with a reason in error) when the socket cannot be made (no private
    // runtime folder included) or another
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
