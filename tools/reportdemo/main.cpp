// reportdemo: lays out a session report and writes it as PDF.
//   reportdemo HEADING.xml ROWS.xml OUT.pdf [--template FILE]
// HEADING.xml holds the heading dataset tree (one row), ROWS.xml one row per item. Without a
// template, or when the template does not load, the built-in design is used. Skipped template
// elements and the reason a template was not loaded go to stderr; the page count and the time taken
// go to stdout. Exit status 1 when a file cannot be read or the PDF cannot be written, 2 for usage.
#include <cstdio>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>

#include "foundation/Colors.h"
#include "foundation/XML.h"
#include "services/report/ReportEngine.h"
#include "services/report/SessionReportDesign.h"
#include "services/report/xmlDataSet.h"

namespace {

struct Failure {
    QString file, reason;
};

TXMLElement *rootOf(TXML &xml, const QString &fileName)
{
    try {
        xml.XMLFromFile(fileName);
    } catch (const std::exception &e) {
        throw Failure{fileName, QString::fromStdString(e.what())};
    }
    if (xml.ElementCount() == 0)
        throw Failure{fileName, QStringLiteral("no element")};
    return xml.GetElement(0);
}

// The header bar's colours come from the heading's configuration, as the report window sets them.
void applyHeaderColours(TReport &report, TXMLDataset &heading)
{
    TColor colour = 0;
    if (StringToColor(heading.AsString(QStringLiteral("CFG_HEADERCOLOR")), colour))
        for (const char *name : {"shapeItemShown", "shapeDescription"})
            if (TReportObject *o = report.FindObject(QString::fromLatin1(name)))
                o->SetFillColor(ToQColor(colour));
    if (StringToColor(heading.AsString(QStringLiteral("CFG_HEADERTEXTCOLOR")), colour))
        for (const char *name : {"memoItemShown", "memoDescription"})
            if (TReportObject *o = report.FindObject(QString::fromLatin1(name)))
                o->SetFontColor(ToQColor(colour));
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    QString templateFile;
    const qsizetype t = args.indexOf(QStringLiteral("--template"));
    if (t > 0 && t + 1 < args.size()) {
        templateFile = args.at(t + 1);
        args.remove(t, 2);
    }
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: reportdemo HEADING.xml ROWS.xml OUT.pdf [--template FILE]\n");
        return 2;
    }
    try {
        TXML headingXML, rowsXML;
        TXMLDataset heading, rows;
        SetUpSessionDataset(heading, SessionHeadingFields());
        SetUpSessionDataset(rows, SessionRowsFields());
        try {
            heading.SetXML(rootOf(headingXML, args.at(1)));
        } catch (const std::exception &e) {
            throw Failure{args.at(1), QString::fromStdString(e.what())};
        }
        try {
            rows.SetXML(rootOf(rowsXML, args.at(2)));
        } catch (const std::exception &e) {
            throw Failure{args.at(2), QString::fromStdString(e.what())};
        }

        TReport report;
        LoadSessionReportDesign(report);
        if (!templateFile.isEmpty()) {
            QFile file(templateFile);
            if (!file.open(QIODevice::ReadOnly))
                throw Failure{templateFile, file.errorString()};
            const bool loaded = report.LoadFromBytes(file.readAll());
            for (const QString &w : report.LoadWarnings())
                std::fprintf(stderr, "reportdemo: %s\n", qPrintable(w));
            if (!loaded)
                std::fprintf(stderr, "reportdemo: %s: not loaded, the built-in design is used: %s\n",
                             qPrintable(templateFile), qPrintable(report.LoadError()));
        }
        report.SetDataSource(QStringLiteral("Heading"), &heading);
        report.SetDataSource(QStringLiteral("Data"), &rows);
        heading.First();
        applyHeaderColours(report, heading);

        QElapsedTimer timer;
        timer.start();
        if (!report.PrepareReport())
            throw Failure{args.at(3), QStringLiteral("the report could not be prepared: ") + report.PrepareError()};
        const qint64 prepared = timer.elapsed();
        QString error;
        if (!report.ExportPdf(args.at(3), QStringLiteral("Plendo Session Report"), &error))
            throw Failure{args.at(3), error};
        std::printf("pages: %d, items: %d, prepared in %lld ms, written in %lld ms\n", report.PreparedPageCount(),
                    rows.RecordCount(), qint64(prepared), qint64(timer.elapsed() - prepared));
    } catch (const Failure &f) {
        std::fprintf(stderr, "reportdemo: %s: %s\n", qPrintable(f.file), qPrintable(f.reason));
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
