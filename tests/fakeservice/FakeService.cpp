#include "FakeService.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

TFakeService::TFakeService() = default;

TFakeService::~TFakeService()
{
    if (fProcess.state() != QProcess::NotRunning) {
        fProcess.closeWriteChannel(); // the service ends when its stdin closes
        if (!fProcess.waitForFinished(20000)) {
            fProcess.kill();
            fProcess.waitForFinished(5000);
        }
    }
}

bool TFakeService::Start()
{
    if (!fDir.isValid()) {
        fError = QStringLiteral("no temporary folder");
        return false;
    }
    SetRoutes({});
    QFile(fDir.filePath(QStringLiteral("log.jsonl"))).open(QIODevice::WriteOnly);
    fProcess.setProcessChannelMode(QProcess::SeparateChannels);
    fProcess.setReadChannel(QProcess::StandardOutput);
    QStringList args{QStringLiteral(PLENDO_FAKESERVICE_SCRIPT), QStringLiteral("--workdir"), fDir.filePath(QStringLiteral("work")),
                     QStringLiteral("--config"), fDir.filePath(QStringLiteral("config.json")),
                     QStringLiteral("--log"), fDir.filePath(QStringLiteral("log.jsonl"))};
    // The test programs of one build share one set of certificates.
    const QString build = qEnvironmentVariable("PLENDO_TEST_BUILD_DIR");
    if (!build.isEmpty())
        args << QStringLiteral("--certcache") << build + QStringLiteral("/fakeservice-certs");
    fProcess.start(QStringLiteral(PLENDO_PYTHON3), args);
    if (!fProcess.waitForStarted(30000)) {
        fError = QStringLiteral("python3 did not start");
        return false;
    }
    // Making the certificates may take long on a loaded machine: wait for the line, not a time.
    QDeadlineTimer deadline(300000);
    while (!fProcess.canReadLine()) {
        if (fProcess.state() == QProcess::NotRunning || deadline.hasExpired()) {
            fError = QString::fromUtf8(fProcess.readAllStandardError());
            return false;
        }
        fProcess.waitForReadyRead(1000);
    }
    fPorts = QJsonDocument::fromJson(fProcess.readLine()).object();
    fCaFile = fPorts.value(QStringLiteral("ca")).toString();
    return Port(QStringLiteral("https")) > 0;
}

void TFakeService::SetRoutes(const QJsonArray &routes)
{
    // Whole or not at all: the service reads the file on every request.
    QSaveFile f(fDir.filePath(QStringLiteral("config.json")));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(QJsonObject{{QStringLiteral("routes"), routes}}).toJson());
        f.commit();
    }
}

QString TFakeService::LogText() const
{
    QFile f(fDir.filePath(QStringLiteral("log.jsonl")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QList<QJsonObject> TFakeService::Log() const
{
    QList<QJsonObject> entries;
    const QStringList lines = LogText().split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines)
        entries.append(QJsonDocument::fromJson(line.toUtf8()).object());
    return entries;
}

void TFakeService::ClearLog()
{
    QFile f(fDir.filePath(QStringLiteral("log.jsonl")));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

int TFakeService::Port(const QString &kind) const
{
    return fPorts.value(kind).toInt();
}

QString TFakeService::Url(const QString &path, const QString &kind, const QString &host) const
{
    const QString scheme = kind == QStringLiteral("http") ? QStringLiteral("http") : QStringLiteral("https");
    return scheme + QStringLiteral("://") + host + u':' + QString::number(Port(kind)) + path;
}

QPair<QString, QString> TFakeService::Credentials(const QString &product, const QString &version, const QString &date)
{
    const QByteArray text = (product + u'!' + version + u'!' + date).toUtf8();
    return {product, QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex().toUpper())};
}

QJsonObject TFakeService::Auth(const QString &product, const QString &version, const QString &date)
{
    return QJsonObject{{QStringLiteral("product"), product}, {QStringLiteral("version"), version}, {QStringLiteral("date"), date}};
}
