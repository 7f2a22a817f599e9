// xmltool: reads and writes the program's XML documents and their differences.
//   xmltool cat FILE          parse FILE and write it back in the program's layout
//   xmltool diff BASE NEW     the difference that turns BASE into NEW
//   xmltool merge BASE DIFF   BASE with the difference (or merge file) DIFF applied
// Output goes to standard output; errors go to standard error with exit status 1.
#include <cstdio>

#include <QFile>
#include <QString>

#include "Stream.h"
#include "TextFile.h"
#include "XML.h"

namespace {

int usage()
{
    std::fputs("usage: xmltool cat FILE\n"
               "       xmltool diff BASE NEW\n"
               "       xmltool merge BASE DIFF\n",
               stderr);
    return 2;
}

// A difference without changes is written as the header line alone; as a difference it reads as
// empty. Anywhere else a document must hold an element.
void readDocument(TXML &doc, const QString &path, bool emptyAllowed)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()));
    const QString text = DecodeText(f.readAll());
    try {
        doc.XMLFromString(text);
    } catch (const EXMLError &e) {
        const QString atEnd = QStringLiteral("Malformed XML (expecting < at position %1)").arg(text.size() + 1);
        if (!emptyAllowed || !e.message().startsWith(atEnd))
            throw;
        doc.Clear();
    }
}

void writeOut(TXML &doc)
{
    const QByteArray bytes = doc.XMLAsBytes();
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size())
        || std::fflush(stdout) != 0)
        throw EWriteError(QStringLiteral("Cannot write the output"));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const QString command = QString::fromLocal8Bit(argv[1]);
    QString current;
    try {
        if (command == u"cat" && argc == 3) {
            TXML doc;
            current = QString::fromLocal8Bit(argv[2]);
            readDocument(doc, current, false);
            writeOut(doc);
        } else if (command == u"diff" && argc == 4) {
            TXML base, now, diff;
            current = QString::fromLocal8Bit(argv[2]);
            readDocument(base, current, false);
            current = QString::fromLocal8Bit(argv[3]);
            readDocument(now, current, false);
            current.clear();
            diff.XMLFromDiff(&base, &now);
            writeOut(diff);
        } else if (command == u"merge" && argc == 4) {
            TXML base, diff, merged;
            current = QString::fromLocal8Bit(argv[2]);
            readDocument(base, current, false);
            current = QString::fromLocal8Bit(argv[3]);
            readDocument(diff, current, true);
            current.clear();
            merged.XMLFromMerge(&base, &diff);
            writeOut(merged);
        } else {
            return usage();
        }
    } catch (const std::exception &e) {
        const QString where = current.isEmpty() ? QString() : current + QStringLiteral(": ");
        std::fprintf(stderr, "xmltool: %s%s\n", where.toLocal8Bit().constData(), e.what());
        return 1;
    }
    return 0;
}
