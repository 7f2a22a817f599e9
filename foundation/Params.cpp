#include "Params.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "TextFile.h"

namespace {

QStringList gEntries{QString()};
int gRawCount = 1; // entry 0 and the command line's own parameters
QStringList gParams;

// Paths of the program and its parameter files are kept as the system's bytes: a name that is not
// valid UTF-8 does not survive a round trip through QString.

QByteArray fileNameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray changeExt(const QByteArray &path, const QByteArray &ext)
{
    // The extension is what follows the last dot of the file name (a leading dot starts no extension).
    const qsizetype nameStart = path.lastIndexOf('/') + 1;
    const qsizetype dot = path.lastIndexOf('.');
    return dot > nameStart ? path.left(dot) + ext : path + ext;
}

bool exists(const QByteArray &path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0;
}

QByteArray paramFileFor(const QByteArray &baseName)
{
    QByteArray name = changeExt(baseName, ".rtp");
    if (exists(name))
        return name;
    const QByteArray folder = name.left(name.lastIndexOf('/') + 1);
    QByteArray stem = fileNameOf(name).chopped(4);
    const qsizetype blank = stem.indexOf(' ');
    if (blank >= 0)
        stem = stem.left(blank);
    name = folder + stem + ".rtp";
    if (exists(name))
        return name;
    const qsizetype dash = stem.indexOf('-');
    if (dash >= 0)
        stem = stem.left(dash);
    return folder + stem + ".rtp";
}

// The bytes of a parameter file; empty unless it is a regular file. The open does not wait: a FIFO
// of that name would block start-up for ever.
QByteArray readParamFile(const QByteArray &file)
{
    const int fd = ::open(file.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    QByteArray bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[8192];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                bytes.append(buf, n);
            else if (n == 0 || errno != EINTR)
                break;
        }
    }
    ::close(fd);
    return bytes;
}

// An absolute path without ".", ".." and doubled slashes, as QDir::cleanPath makes it.
QByteArray cleanAbsolute(const QByteArray &path)
{
    QByteArray abs = path;
    if (!abs.startsWith('/')) {
        char *cwd = ::getcwd(nullptr, 0);
        if (!cwd)
            return {};
        abs = QByteArray(cwd) + '/' + abs;
        ::free(cwd);
    }
    QList<QByteArray> parts;
    for (const QByteArray &part : abs.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    QByteArray out;
    for (const QByteArray &part : parts)
        out += '/' + part;
    return out.isEmpty() ? QByteArray("/") : out;
}

// The executable file a bare name runs, looked for on PATH.
QByteArray findOnPath(const QByteArray &name)
{
    for (const QByteArray &folder : qgetenv("PATH").split(':')) {
        if (folder.isEmpty())
            continue;
        const QByteArray candidate = folder + '/' + name;
        struct stat st {};
        if (::stat(candidate.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.constData(), X_OK) == 0)
            return candidate;
    }
    return {};
}

void appendParams(const QString &text)
{
    int pos = 0;
    for (;;) {
        QString p;
        pos = NextParam(text, pos, p);
        if (p.isEmpty())
            break;
        gEntries.append(p);
    }
}

void loadFile(const QByteArray &baseName)
{
    if (baseName.isEmpty())
        return;
    QString text = DecodeText(readParamFile(paramFileFor(baseName)));
    if (text.isEmpty())
        return;
    // Every line break becomes one blank, so a quoted stretch left open goes on over the next line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    appendParams(text + u' ');
}

void initFrom(const QStringList &args, const QByteArray &programPath, const QString &desktopFolder)
{
    gEntries = QStringList{QFile::decodeName(programPath)};
    for (qsizetype i = 1; i < args.size(); ++i)
        if (!args[i].isEmpty())
            gEntries.append(args[i]);
    gRawCount = int(gEntries.size());
    loadFile(programPath);
    QString desktop = desktopFolder;
    if (desktop.isEmpty())
        desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && !programPath.isEmpty())
        loadFile(QFile::encodeName(QDir::cleanPath(desktop)) + '/' + fileNameOf(programPath));
    gParams = gEntries.mid(1);
}

} // namespace

int NextParam(const QString &text, int pos, QString &param)
{
    param.clear();
    const int n = int(text.size());
    for (;;) {
        while (pos < n && text[pos].unicode() >= 1 && text[pos].unicode() <= 32)
            ++pos;
        if (pos + 1 < n && text[pos] == u'"' && text[pos + 1] == u'"') {
            pos += 2;
            continue;
        }
        break;
    }
    while (pos < n && text[pos].unicode() >= 33) {
        if (text[pos] == u'"') {
            ++pos;
            while (pos < n && text[pos] != u'"')
                param.append(text[pos++]);
            if (pos < n)
                ++pos;
        } else {
            param.append(text[pos++]);
        }
    }
    return pos;
}

QString ParamFileFor(const QString &baseName)
{
    return QFile::decodeName(paramFileFor(QFile::encodeName(baseName)));
}

void InitParamListFrom(const QStringList &args, const QString &programPath, const QString &desktopFolder)
{
    initFrom(args, QFile::encodeName(programPath), desktopFolder);
}

QByteArray RealPathBytes(const QByteArray &path)
{
    char *resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return {};
    const QByteArray result(resolved);
    ::free(resolved);
    return result;
}

QByteArray ProgramFileBytes()
{
    return RealPathBytes("/proc/self/exe");
}

QString ProgramFile()
{
    return QFile::decodeName(ProgramFileBytes());
}

void InitParamList(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QFile::decodeName(argv[i]));
    const QByteArray exe = ProgramFileBytes();
    QByteArray entry0 = exe;
    if (argc > 0 && argv[0] && *argv[0]) {
        QByteArray a0 = argv[0];
        if (!a0.contains('/'))
            a0 = findOnPath(a0);
        // A link to the program keeps its own name, so that it can choose another product.
        if (!a0.isEmpty() && RealPathBytes(a0) == exe)
            entry0 = cleanAbsolute(a0);
    }
    initFrom(args, entry0, QString());
}

QString ParamStr(int i)
{
    if (i < 0 || i >= gEntries.size())
        return QString();
    return gEntries[i];
}

int ParamCount()
{
    return int(gEntries.size()) - 1;
}

QString CommandLineText()
{
    QString text;
    for (const QString &e : gEntries) {
        if (!text.isEmpty())
            text += u' ';
        if (e.contains(u' '))
            text += u'"' + e + u'"';
        else
            text += e;
    }
    return text;
}

QString RawCommandLine()
{
    return gEntries.mid(0, gRawCount).join(u' ');
}

const QStringList &ParamList()
{
    return gParams;
}

bool HasParam(const QString &text)
{
    for (const QString &p : gParams)
        if (p.compare(text, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
