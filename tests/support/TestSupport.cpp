/*
 * Implements the helpers declared in TestSupport.h: finding the source, build and shared folders,
 * running a child process with extra environment and a time limit, reading and writing whole
 * files, and encoding pictures to file bytes. EnvScope records each variable's earlier value the
 * first time Set or Unset touches it and puts every one back when it is destroyed.
 */
#include "TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

namespace testsupport {

QString sourceDir()
{
    return QStringLiteral(PLENDO_SOURCE_DIR);
}

QString buildDir()
{
    const QString env = qEnvironmentVariable("PLENDO_TEST_BUILD_DIR");
    if (!env.isEmpty())
        return env;
    // Test programs live in <build>/tests/<subsystem>/<area>.
    QDir d(QCoreApplication::applicationDirPath());
    // Climbs from the program's folder to the first folder holding CMakeCache.txt; if none has
    // one, cdUp fails at the root and the root is returned.
    while (!d.exists(QStringLiteral("CMakeCache.txt")) && d.cdUp()) {
    }
    return d.absolutePath();
}

QString dataPath(const QString &relative)
{
    return sourceDir() + QStringLiteral("/tests/data/") + relative;
}

QString sharedDir()
{
    const QString d = QDir(sourceDir() + QStringLiteral("/../shared")).absolutePath();
    return QFileInfo(d).isDir() ? d : QString();
}

int runProgram(const QString &program, const QStringList &args, QString *out, int timeoutMs,
               const QStringList &extraEnv, const QString &workingDir)
{
    QProcess p;
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &kv : extraEnv) {
        // Each entry is split at its first '=', so "A=b=c" sets A to "b=c".
        const qsizetype eq = kv.indexOf(u'=');
        env.insert(kv.left(eq), kv.mid(eq + 1));
    }
    p.setProcessEnvironment(env);
    // Merged channels put stderr into the captured output along with stdout.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    // A timed-out child is killed and waited for before -1 is returned, and the output is left
    // unfilled.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    if (out)
        *out = QString::fromUtf8(p.readAll());
    // A crashed child gives -1, not its exit code.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

EnvScope::~EnvScope()
{
    // A null saved value means the variable was unset before, so it is unset again.
    for (const auto &[name, value] : fSaved)
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
}

void EnvScope::Set(const char *name, const QByteArray &value)
{
    Remember(name);
    qputenv(name, value);
}

void EnvScope::Set(const char *name, const QString &value)
{
    Set(name, QFile::encodeName(value));
}

void EnvScope::Unset(const char *name)
{
    Remember(name);
    qunsetenv(name);
}

void EnvScope::Remember(const char *name)
{
    // Only the first value is kept: after Set("X","1") and then Set("X","2"), X goes back to what
    // it was before both calls.
    for (const auto &saved : fSaved)
        if (saved.first == name)
            return;
    fSaved.append({name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()});
}

QByteArray pngBytes(const QColor &colour, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return imageBytes(image, "PNG");
}

QByteArray imageBytes(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

} // namespace testsupport
