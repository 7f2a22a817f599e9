#pragma once
// The local test service (fakeservice.py) from a C++ test: started on 127.0.0.1, routes written
// as JSON, its request log read back. One instance per test program is enough (making its
// certificates takes a few seconds on a busy machine); tests rewrite the routes as they go.
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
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

    // "https://127.0.0.1:<port>" + path (kind "http", "https" or "untrusted"; host may be
    // "localhost", the other name of the same service).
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
    QProcess fProcess;
    QJsonObject fPorts;
    QString fCaFile;
    QString fError;
};
