#include "FakeService.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <vector>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

TFakeService::TFakeService() = default;

TFakeService::~TFakeService()
{
    if (fPid <= 0)
        return;
    ::close(fIn); // the service ends when its stdin closes
    ::close(fOut);
    QDeadlineTimer deadline(20000);
    while (::waitpid(fPid, nullptr, WNOHANG) == 0) {
        if (deadline.hasExpired()) {
            ::kill(fPid, SIGKILL);
            ::waitpid(fPid, nullptr, 0);
            break;
        }
        ::usleep(20000);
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
    const QString errors = fDir.filePath(QStringLiteral("stderr.txt"));
    QStringList args{QStringLiteral(PLENDO_PYTHON3), QStringLiteral(PLENDO_FAKESERVICE_SCRIPT),
                     QStringLiteral("--workdir"), fDir.filePath(QStringLiteral("work")),
                     QStringLiteral("--config"), fDir.filePath(QStringLiteral("config.json")),
                     QStringLiteral("--log"), fDir.filePath(QStringLiteral("log.jsonl"))};
    // The test programs of one build share one set of certificates.
    const QString build = qEnvironmentVariable("PLENDO_TEST_BUILD_DIR");
    if (!build.isEmpty())
        args << QStringLiteral("--certcache") << build + QStringLiteral("/fakeservice-certs");

    // posix_spawn, not QProcess: Qt starts a child with a clone that shares this process's
    // memory until the exec, and runs its own code there, whose libc calls pass through
    // ThreadSanitizer's hooks on the starting thread's record. That record then loses its lock
    // history, and ThreadSanitizer reports races on data every thread touches under one lock
    // (the update worker's slot, the calls queued for the GUI thread). The C library's spawn
    // child calls none of the hooked functions.
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        fError = QStringLiteral("no pipe");
        return false;
    }
    std::vector<QByteArray> argBytes;
    for (const QString &a : args)
        argBytes.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray errorFile = QFile::encodeName(errors);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = ::posix_spawn(&fPid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    fIn = in[1];
    fOut = out[0];
    if (spawned != 0) {
        fPid = -1;
        ::close(fIn);
        ::close(fOut);
        fError = QStringLiteral("python3 did not start: ") + QString::fromLocal8Bit(::strerror(spawned));
        return false;
    }

    // Making the certificates may take long on a loaded machine: wait for the line, not a time.
    QByteArray line;
    QDeadlineTimer deadline(300000);
    while (!line.endsWith('\n')) {
        pollfd p{fOut, POLLIN, 0};
        const int ready = ::poll(&p, 1, 1000);
        char c;
        if (ready > 0 && ::read(fOut, &c, 1) == 1) {
            line.append(c);
            continue;
        }
        if ((ready > 0 && !(p.revents & POLLIN)) || ::waitpid(fPid, nullptr, WNOHANG) != 0 || deadline.hasExpired()) {
            QFile f(errors);
            fError = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("the service ended");
            return false;
        }
    }
    fPorts = QJsonDocument::fromJson(line).object();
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
