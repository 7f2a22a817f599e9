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

QString SocketPath()
{
    return folders::RuntimeFolder() + QStringLiteral("/Plendo.sideload");
}

QString ParameterText(const QStringList &params)
{
    QString text;
    for (const QString &p : params)
        text += p + QStringLiteral("\r\n");
    return text;
}

QByteArray EncodeFrame(const QString &text)
{
    QByteArray frame(4, '\0');
    qToLittleEndian<quint32>(quint32(text.size()), frame.data());
    for (QChar c : text) {
        char le[2];
        qToLittleEndian<quint16>(c.unicode(), le);
        frame.append(le, 2);
    }
    return frame;
}

QStringList SplitLines(const QString &text)
{
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool InstanceListening()
{
    QLocalSocket s;
    s.connectToServer(SocketPath());
    const bool ok = s.waitForConnected(1000);
    s.abort();
    return ok;
}

bool Send(const QString &text, qint64 *receiverPid, int timeoutMs)
{
    QLocalSocket s;
    s.connectToServer(SocketPath());
    if (!s.waitForConnected(1000))
        return false;
    const QByteArray frame = EncodeFrame(text);
    s.write(frame);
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
    folders::MakePrivateFolder(folders::RuntimeFolder());
    // A socket that answers belongs to an instance that runs beside us ("--Allow2"): it keeps
    // receiving, and we take over once it has gone. A socket left by a process that died is removed.
    if (InstanceListening()) {
        if (error)
            *error = QStringLiteral("another instance receives hand-overs");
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
    QLocalServer::removeServer(path);
    if (!fServer) {
        fServer = new QLocalServer(this);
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
        QTimer::singleShot(SenderTimeoutMs, socket, [socket] {
            if (!socket->property("done").toBool()) {
                WriteLog(QStringLiteral("Hand-over dropped: the sender did not complete its frame"));
                socket->abort();
            }
        });
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void Receiver::onReadyRead(QLocalSocket *socket)
{
    if (socket->property("done").toBool() || socket->bytesAvailable() < 4)
        return;
    quint32 chars = 0;
    socket->peek(reinterpret_cast<char *>(&chars), 4);
    chars = qFromLittleEndian(chars);
    if (chars > quint32(MaxChars)) {
        WriteLog(QStringLiteral("Hand-over dropped: %1 characters is too long").arg(chars));
        socket->setProperty("done", true);
        socket->abort();
        return;
    }
    const qint64 need = 4 + qint64(chars) * 2;
    if (socket->bytesAvailable() < need)
        return;
    if (socket->bytesAvailable() > need) {
        WriteLog(QStringLiteral("Hand-over dropped: the frame is longer than its length says"));
        socket->setProperty("done", true);
        socket->abort();
        return;
    }
    const QByteArray frame = socket->read(need);
    QString text(qsizetype(chars), Qt::Uninitialized);
    for (quint32 i = 0; i < chars; ++i)
        text[qsizetype(i)] = QChar(qFromLittleEndian<quint16>(frame.constData() + 4 + 2 * i));
    socket->setProperty("done", true);
    emit Received(SplitLines(text));
    QByteArray reply(4, '\0');
    qToLittleEndian<quint32>(quint32(QCoreApplication::applicationPid()), reply.data());
    socket->write(reply);
    socket->flush();
    socket->disconnectFromServer();
}

} // namespace handover
