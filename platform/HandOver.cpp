/*
 * Passes command-line parameters from a newly started process to one already running, over a local
 * socket in the user's runtime folder. Send connects and writes one frame: a 32-bit little-endian
 * count of the 16-bit units that follow, then, for each parameter, its own unit count and its
 * UTF-16 units. It then waits for a four-byte reply holding the receiver's process id. Receiver
 * listens on the same path and refuses peers of another user. It reads exactly one frame per
 * connection, emits Received with the decoded parameters and replies with its pid. While another
 * instance answers on the path, Listen retries every two seconds.
 */
#include "HandOver.h"

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

#include "Folders.h"
#include "GeneralLog.h"

namespace handover {

// Empty when there is no runtime folder; every caller then fails.
QString SocketPath()
{
    const QString folder = folders::RuntimeFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Plendo.sideload");
}

// Ends every parameter with CRLF: {"a","b"} gives "a\r\nb\r\n", and an empty list gives an empty
// string.
QString ParameterText(const QStringList &params)
{
    QString text;
    for (const QString &p : params)
        text += p + QStringLiteral("\r\n");
    return text;
}

namespace {

void appendUnits(QByteArray &out, quint32 n)
{
    char le[4];
    qToLittleEndian<quint32>(n, le);
    out.append(le, 4);
}

} // namespace

// The header counts the payload in 16-bit units, each 4-byte count adding two. {"ab"} makes an
// 8-byte payload, 4 for the count 2 plus 4 for the characters, and a header of 4. This matches the
// receiver's need of 4 + units*2 bytes.
QByteArray EncodeFrame(const QStringList &params)
{
    QByteArray payload;
    for (const QString &p : params) {
        appendUnits(payload, quint32(p.size()));
        for (QChar c : p) {
            char le[2];
            qToLittleEndian<quint16>(c.unicode(), le);
            payload.append(le, 2);
        }
    }
    QByteArray frame;
    appendUnits(frame, quint32(payload.size() / 2));
    return frame + payload;
}

// Fails on an odd size, a truncated count or a count past the remaining bytes; an empty payload
// gives an empty list and true. On failure, params keeps the parameters decoded before the error.
bool DecodePayload(const QByteArray &payload, QStringList &params)
{
    params.clear();
    if (payload.size() % 2 != 0)
        return false;
    qsizetype at = 0;
    while (at < payload.size()) {
        if (payload.size() - at < 4)
            return false;
        const quint32 units = qFromLittleEndian<quint32>(payload.constData() + at);
        at += 4;
        // Compared in units, so a huge count cannot overflow the byte arithmetic.
        if (units > quint32((payload.size() - at) / 2))
            return false;
        QString p(qsizetype(units), Qt::Uninitialized);
        for (quint32 i = 0; i < units; ++i)
            p[qsizetype(i)] = QChar(qFromLittleEndian<quint16>(payload.constData() + at + 2 * i));
        at += 2 * qsizetype(units);
        params.append(p);
    }
    return true;
}

bool InstanceListening()
{
    const QString path = SocketPath();
    if (path.isEmpty())
        return false;
    QLocalSocket s;
    s.connectToServer(path);
    // The probe waits at most one second and drops the connection at once.
    const bool ok = s.waitForConnected(1000);
    s.abort();
    return ok;
}

// Fails with no path, no connection within a second, or a write or reply stalled past timeoutMs;
// receiverPid is set only once a full reply arrives.
bool Send(const QStringList &params, qint64 *receiverPid, int timeoutMs)
{
    const QString path = SocketPath();
    if (path.isEmpty())
        return false;
    QLocalSocket s;
    s.connectToServer(path);
    if (!s.waitForConnected(1000))
        return false;
    const QByteArray frame = EncodeFrame(params);
    s.write(frame);
    // One wait may flush only part of the frame, so this loops until nothing is left to write.
    while (s.bytesToWrite() > 0)
        if (!s.waitForBytesWritten(timeoutMs))
            return false;
    while (s.bytesAvailable() < 4)
        if (!s.waitForReadyRead(timeoutMs))
            return false;
    const QByteArray reply = s.read(4);
    if (receiverPid)
        *receiverPid = qFromLittleEndian<quint32>(reply.constData());
    s.disconnectFromServer();
    return true;
}

Receiver::Receiver(QObject *parent) : QObject(parent) {}

Receiver::~Receiver()
{
    // The server is a child of the receiver and is freed with it; here it only stops listening.
    if (fServer)
        fServer->close();
}

bool Receiver::IsListening() const
{
    return fServer && fServer->isListening();
}

bool Receiver::Listen(QString *error)
{
    const QString path = SocketPath();
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("no private runtime folder");
        return false;
    }
    // A socket that answers belongs to an instance that runs beside us ("--Allow2"): it keeps
    // receiving, and we take over once it has gone. A socket left by a process that died is removed.
    if (InstanceListening()) {
        if (error)
            *error = QStringLiteral("another instance receives hand-overs");
        // Only one retry timer is made, however often Listen fails; the retried call reports no
        // error text.
        if (!fRetry) {
            fRetry = new QTimer(this);
            fRetry->setInterval(2000);
            connect(fRetry, &QTimer::timeout, this, [this] {
                if (Listen())
                    fRetry->stop();
            });
            fRetry->start();
        }
        return false;
    }
    // This is reached only after the probe found no answering server, so only a stale socket file
    // is removed.
    QLocalServer::removeServer(path);
    if (!fServer) {
        fServer = new QLocalServer(this);
        // UserAccessOption limits the socket file to the current user.
        fServer->setSocketOptions(QLocalServer::UserAccessOption);
        connect(fServer, &QLocalServer::newConnection, this, &Receiver::onNewConnection);
    }
    if (!fServer->listen(path)) {
        if (error)
            *error = fServer->errorString();
        return false;
    }
    return true;
}

void Receiver::onNewConnection()
{
    while (QLocalSocket *socket = fServer->nextPendingConnection()) {
        ucred cred{};
        socklen_t len = sizeof cred;
        // The peer's uid comes from SO_PEERCRED; a failing getsockopt is refused like another
        // user.
        if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0
            || cred.uid != getuid()) {
            WriteLog(QStringLiteral("Hand-over refused: the sender is another user"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // A sender that does not complete its frame in time is dropped.
        QTimer::singleShot(FrameTimeoutMs, socket, [socket] {
            if (!socket->property("done").toBool()) {
                WriteLog(QStringLiteral("Hand-over dropped: the sender did not complete its frame"));
                socket->abort();
            }
        });
        // Data may have arrived before readyRead was connected, so it is read now.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void Receiver::onReadyRead(QLocalSocket *socket)
{
    // The header is peeked, not read, so each call re-checks until the whole frame is in; a count
    // of 4 needs 12 bytes.
    if (socket->property("done").toBool() || socket->bytesAvailable() < 4)
        return;
    quint32 chars = 0;
    socket->peek(reinterpret_cast<char *>(&chars), 4);
    chars = qFromLittleEndian(chars);
    // The limit is checked before waiting, so an oversized count is dropped without buffering its
    // data.
    if (chars > quint32(MaxChars)) {
        WriteLog(QStringLiteral("Hand-over dropped: %1 characters is too long").arg(chars));
        socket->setProperty("done", true);
        socket->abort();
        return;
    }
    const qint64 need = 4 + qint64(chars) * 2;
    if (socket->bytesAvailable() < need)
        return;
    // Each connection carries exactly one frame, so extra bytes are refused.
    if (socket->bytesAvailable() > need) {
        WriteLog(QStringLiteral("Hand-over dropped: the frame is longer than its length says"));
        socket->setProperty("done", true);
        socket->abort();
        return;
    }
    const QByteArray frame = socket->read(need);
    // The frame is marked done before decoding, so the timeout cannot abort it afterwards.
    socket->setProperty("done", true);
    QStringList params;
    if (!DecodePayload(frame.mid(4), params)) {
        WriteLog(QStringLiteral("Hand-over dropped: its parameters do not fill the frame"));
        socket->abort();
        return;
    }
    emit Received(params);
    QByteArray reply(4, '\0');
    qToLittleEndian<quint32>(quint32(QCoreApplication::applicationPid()), reply.data());
    socket->write(reply);
    socket->flush();
    // The socket frees itself on disconnected through the deleteLater connection.
    socket->disconnectFromServer();
}

} // namespace handover
