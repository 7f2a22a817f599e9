#pragma once
// The local test service (fakeservice.py) from a C++ test: started on 127.0.0.1, routes written
// as JSON, its request log read back. One instance per test program is enough (making its
// certificates takes a few seconds on a busy machine); tests rewrite the routes as they go.
#include <sys/types.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

class TFakeService {
public:
    TFakeService();
    ~TFakeService();
    TFakeService(const TFakeService &) = delete;
    TFakeService &operator=(const TFakeService &) = delete;

    // Starts the service and waits for its ports; false (with the reason in Error()) when it
    // did not come up.
    bool Start();
    QString Error() const { return fError; }

    // The routes, in the order the service tries them (see fakeservice.py).
    void SetRoutes(const QJsonArray &routes);
    // The request log so far, one object per request.
    QList<QJsonObject> Log() const;
    QString LogText() const;
    void ClearLog();

    // "https://127.0.0.1:<port>" + path (kind "http", "https", "https2" (a second port under the
    // same certificate: another service of the same host), "untrusted" or "silent", the port
    // that takes connections and never answers; host may be "localhost", the other name of the
    // same service).
    QString Url(const QString &path, const QString &kind = QStringLiteral("https"),
                const QString &host = QStringLiteral("127.0.0.1")) const;
    int Port(const QString &kind) const;
    // The certificate authority that signed the "https" listener's certificate.
    QString CaFile() const { return fCaFile; }
    QString Folder() const { return fDir.path(); }

    // The Basic credentials the service expects for a specification (the shared rule).
    static QPair<QString, QString> Credentials(const QString &product, const QString &version, const QString &date);
    // A route that demands those credentials.
    static QJsonObject Auth(const QString &product, const QString &version, const QString &date);

private:
    QTemporaryDir fDir;
    // The service's process, and our ends of its stdin and stdout.
    pid_t fPid = -1;
    int fIn = -1;
    int fOut = -1;
    QJsonObject fPorts;
    QString fCaFile;
    QString fError;
};
