// rtftool: looks into a rich text file.
//   rtftool text FILE   the plain text (UTF-8, one paragraph a line, table cells separated by a tab)
//   rtftool html FILE   the document as Qt's HTML
//   rtftool rtf FILE    the text read and written back
// A damaged file gives what could be read and a warning on stderr; a file that cannot be opened
// gives exit status 1.
#include "RichText.h"

#include <QFile>
#include <QGuiApplication>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (args.size() != 3 || (mode != QLatin1String("text") && mode != QLatin1String("html")
                             && mode != QLatin1String("rtf"))) {
        std::fprintf(stderr, "usage: rtftool text|html|rtf FILE\n");
        return 2;
    }
    QFile file(args.at(2));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "rtftool: cannot open %s: %s\n", qPrintable(args.at(2)),
                     qPrintable(file.errorString()));
        return 1;
    }
    const QByteArray bytes = file.readAll();
    richtext::TGuardedDocument doc;
    richtext::ReadReport report;
    richtext::ReadRtf(doc, bytes, &report);
    for (const QString &w : report.warnings)
        std::fprintf(stderr, "rtftool: warning: %s: %s\n", qPrintable(args.at(2)), qPrintable(w));
    QByteArray out;
    if (mode == QLatin1String("text"))
        out = richtext::DocumentPlainText(doc).toUtf8() + '\n';
    else if (mode == QLatin1String("html"))
        out = doc.toHtml().toUtf8();
    else
        out = richtext::WriteRtf(doc).toLatin1();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}
