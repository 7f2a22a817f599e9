#include "Params.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "TextFile.h"

namespace {

QStringList gEntries{QString()};
int gRawCount = 1; // entry 0 and the command line's own parameters
QStringList gParams;

QString changeExt(const QString &path, const QString &ext)
{
    // The extension is what follows the last dot of the file name (a leading dot starts no extension).
    const qsizetype nameStart = path.lastIndexOf(u'/') + 1;
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > nameStart ? path.left(dot) + ext : path + ext;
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

void loadFile(const QString &baseName)
{
    if (baseName.isEmpty())
        return;
    const QString file = ParamFileFor(baseName);
    const QStringList lines = ReadTextLines(file);
    if (lines.isEmpty())
        return;
    // Every line break becomes one blank, so a quoted stretch left open goes on over the next line.
    appendParams(lines.join(u' ') + u' ');
}

void rebuildList()
{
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
    QString name = changeExt(baseName, QStringLiteral(".rtp"));
    if (QFileInfo::exists(name))
        return name;
    const QFileInfo fi(name);
    const QString folder = baseName.contains(u'/') ? fi.path() + u'/' : QString();
    QString stem = fi.completeBaseName();
    const qsizetype blank = stem.indexOf(u' ');
    if (blank >= 0)
        stem = stem.left(blank);
    name = folder + stem + QStringLiteral(".rtp");
    if (QFileInfo::exists(name))
        return name;
    const qsizetype dash = stem.indexOf(u'-');
    if (dash >= 0)
        stem = stem.left(dash);
    return folder + stem + QStringLiteral(".rtp");
}

void InitParamListFrom(const QStringList &args, const QString &programPath, const QString &desktopFolder)
{
    gEntries = QStringList{programPath};
    for (qsizetype i = 1; i < args.size(); ++i)
        if (!args[i].isEmpty())
            gEntries.append(args[i]);
    gRawCount = int(gEntries.size());
    loadFile(programPath);
    QString desktop = desktopFolder;
    if (desktop.isEmpty())
        desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && !programPath.isEmpty())
        loadFile(QDir(desktop).filePath(QFileInfo(programPath).fileName()));
    rebuildList();
}

QString ProgramFile()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

void InitParamList(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    const QString exe = ProgramFile();
    QString entry0 = exe;
    if (!args.isEmpty() && !args[0].isEmpty()) {
        QString a0 = args[0];
        if (!a0.contains(u'/'))
            a0 = QStandardPaths::findExecutable(a0);
        if (!a0.isEmpty()) {
            a0 = QFileInfo(a0).absoluteFilePath();
            // A link to the program keeps its own name, so that it can choose another product.
            if (QFileInfo(a0).canonicalFilePath() == exe)
                entry0 = QDir::cleanPath(a0);
        }
    }
    InitParamListFrom(args, entry0);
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
