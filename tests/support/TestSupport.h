#pragma once
// Small helpers for tests: source and build folders, fixtures, child processes.
#include <QByteArray>
#include <QImage>
#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace testsupport {

// The project's source folder and the folder of the current build.
QString sourceDir();
QString buildDir();
// tests/data/<relative>.
QString dataPath(const QString &relative);
// The shared folder beside the project (real-world corpus files); empty when absent.
QString sharedDir();

// Runs a program with an argument vector; returns its exit code (-1 when it failed to start or
// timed out) and fills the captured output when asked.
int runProgram(const QString &program, const QStringList &args, QString *out = nullptr,
               int timeoutMs = 60000, const QStringList &extraEnv = {}, const QString &workingDir = {});

// Writes bytes to a file, creating its folder; returns false on failure.
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);
// A PNG file's bytes: a w x h picture of one colour.
QByteArray pngBytes(const QColor &colour, int w, int h);
// A picture's file bytes in a format ("PNG", "JPEG") at a quality (-1: the format's default).
QByteArray imageBytes(const QImage &image, const char *format, int quality = -1);

// Sets environment variables for one test and gives the old values back at its end.
class EnvScope {
public:
    EnvScope() = default;
    EnvScope(const EnvScope &) = delete;
    EnvScope &operator=(const EnvScope &) = delete;
    ~EnvScope();
    void Set(const char *name, const QByteArray &value);
    void Set(const char *name, const char *value) { Set(name, QByteArray(value)); }
    // Encoded as the system's file names are.
    void Set(const char *name, const QString &value);
    void Unset(const char *name);

private:
    void Remember(const char *name);
    QList<QPair<QByteArray, QByteArray>> fSaved;
};

} // namespace testsupport
