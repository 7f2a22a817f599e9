// A session report of N items (default 1,000), each with a photograph of about 1 MB (1600x1200 JPEG,
// ten different ones), through the report window as the program makes it, to one output: a PDF
// file, an HTML file, or the preview (shown, then every page looked at in turn, from the first to the
// last, each waited for until it is drawn): wall time, the process's and this thread's CPU time (a
// good part of the work runs on Qt's own threads), the process's peak resident memory (getrusage),
// and the size of the pictures and of the file.
// With NOTE_MB, the first item's note holds a photograph of about that many megabytes as RTF.
// MODE "anchor" makes the same output with Qt alone instead: the same texts and pictures (read from
// their files and decoded at their printed size at 200 dpi) laid out plainly, in one pass: drawn
// with QPainter on a QPdfWriter of the report's page size and resolution (PDF); written as one
// HTML page with the pictures as JPEG data inside it, each encoded at the PDF writer's quality and
// written as it is made (HTML); drawn for Qt's own print preview, whose pages are then looked at in
// turn (preview); drawn on a printer that prints to a PDF file (print: the report prints every page
// from its preview's print button). run.sh sets the two side by side.
// Usage: bench_report [ITEMS] [NOTE_MB] [report|anchor] [pdf|html|preview|print]; the last line is "raw"
// and the figures.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsView>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QImageWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>

#include "PlendoSessionReport.h"
#include "ReportEngine.h"
#include "ReportPreview.h"
#include "XML.h"
#include "../BenchClock.h"

namespace {

double threadSeconds()
{
    return ThreadMs() / 1e3;
}

double peakMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// An image as JPEG bytes at a quality.
QByteArray jpegBytes(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
    return bytes;
}

// A photograph-like picture of about 1 MB: shaded background, a few shapes and a strong fine
// grain (a camera's noise at a high quality), so that it compresses as a full-quality clinical
// photograph would rather than to a few bytes.
QByteArray photo(int i)
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const quint32 h = quint32(x * 7 + y * 1013 + i * 31) * 2654435761u;
            const int red = int(h >> 26), green = int(h >> 20) & 63, blue = int(h >> 14) & 63;
            line[x] = qRgb((x / 5 + i * 20) % 180 + red, (y / 4 + 40) % 190 + green, 110 + blue);
        }
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromHsv((i * 47) % 360, 160, 220));
    p.setOpacity(0.6);
    p.drawEllipse(QRect(400 + i * 12, 260, 800, 660));
    p.setOpacity(1);
    p.setPen(QPen(Qt::white, 8));
    p.drawLine(0, 1060, 1600, 130 + i * 26);
    p.end();
    return jpegBytes(image, 95);
}

// A JPEG of about megabytes MB: fine noise at high quality compresses little.
QByteArray bigPhoto(double megabytes)
{
    const int width = 4000;
    const int height = std::max(16, int(megabytes * 1e6 / (width * 1.1)));
    QImage image(width, height, QImage::Format_RGB32);
    quint32 seed = 1;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int grain = int(seed >> 25);
            line[x] = qRgb((x / 16 + grain) & 255, (y / 16 + grain) & 255, grain * 2);
        }
    }
    return jpegBytes(image, 95);
}

QSize pictureSize(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

// A note as the notes editor writes it: a line of text and the picture, 12 cm wide.
QString pictureNote(const QByteArray &jpeg, QSize size)
{
    const int goalWidth = 6803; // twips
    const int goalHeight = int(double(goalWidth) * size.height() / size.width());
    return QStringLiteral("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 A note with a photograph\\par "
                          "{\\pict\\jpegblip\\picw%1\\pich%2\\picwgoal%3\\pichgoal%4 %5}\\par}")
        .arg(size.width())
        .arg(size.height())
        .arg(goalWidth)
        .arg(goalHeight)
        .arg(QString::fromLatin1(jpeg.toHex()));
}


// Where the report puts things, in points: the pages the report makes hold a title block, a header
// band on every page, two items on the first page and three on the others (label, name, picture at
// 200 dpi, notes beside them) and a footer with the page number.
constexpr double kLeft = 27, kWidth = 595 - 54, kColumn = 190;
constexpr int kPictureWidth = 489, kPictureHeight = 367; // 200 dpi in the item's box
constexpr int kNotePhotoWidth = 945;                     // 12 cm at 200 dpi

int PageCount(int items)
{
    return 1 + (std::max(0, items - 2) + 2) / 3;
}

// Decoded at its printed size by the JPEG decoder itself, as Qt offers it.
QImage Printed(QIODevice *device, int width, int height)
{
    QImageReader reader(device);
    reader.setScaledSize(reader.size().scaled(width, height, Qt::KeepAspectRatio));
    return reader.read();
}

QImage Printed(const QString &file, int width, int height)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? Printed(&f, width, height) : QImage();
}

QImage Printed(QByteArray bytes, int width, int height)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return Printed(&buffer, width, height);
}

// The report's pages drawn with Qt alone on a paged device of the report's page size. Returns the
// page count, 0 on failure.
int DrawPlainly(QPagedPaintDevice &device, int items, const QStringList &pictures, const QByteArray &notePhoto)
{
    device.setPageLayout(QPageLayout(QPageSize(QSizeF(595, 791), QPageSize::Point, QString(), QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    const double dpi = device.logicalDpiY();
    const auto pt = [dpi](double points) { return points * dpi / 72; };
    const int pages = PageCount(items);
    QPainter p;
    if (!p.begin(&device))
        return 0;
    QFont body(QStringLiteral("Arial"), 8);
    QFont bold = body;
    bold.setBold(true);
    QFont italic = body;
    italic.setItalic(true);
    QFont title(QStringLiteral("Arial"), 14, QFont::Bold);
    const double left = pt(kLeft), width = pt(kWidth), column = pt(kColumn);
    int page = 1;
    double y = 0;
    const auto headerBand = [&] {
        p.fillRect(QRectF(left, y, width, pt(14)), QColor(225, 240, 250));
        p.setFont(bold);
        p.drawText(QRectF(left + pt(4), y, column, pt(14)), Qt::AlignVCenter, QStringLiteral("Item Shown"));
        p.drawText(QRectF(left + column, y, width - column, pt(14)), Qt::AlignVCenter, QStringLiteral("Description"));
        y += pt(20);
    };
    const auto footer = [&] {
        p.setFont(body);
        p.drawText(QRectF(left, pt(760), width, pt(12)), Qt::AlignLeft, QStringLiteral("Plendo Session Report"));
        p.drawText(QRectF(left, pt(760), width, pt(12)), Qt::AlignHCenter, QStringLiteral("Visit"));
        p.drawText(QRectF(left, pt(760), width, pt(12)), Qt::AlignRight, QStringLiteral("Page %1 of %2").arg(page).arg(pages));
    };
    p.setFont(title);
    p.drawText(QRectF(left, pt(20), width, pt(20)), Qt::AlignHCenter, QStringLiteral("Plendo Session Report"));
    p.setFont(bold);
    p.drawText(QRectF(left, pt(44), width, pt(14)), Qt::AlignHCenter, QStringLiteral("Visit"));
    p.drawText(QRectF(left, pt(125), width, pt(12)), Qt::AlignLeft, QStringLiteral("Introduction"));
    p.setFont(body);
    p.drawText(QRectF(left, pt(138), width, pt(12)), Qt::AlignLeft, QStringLiteral("Welcome"));
    y = pt(152);
    headerBand();
    int onPage = 0;
    for (int i = 0; i < items; ++i) {
        if (onPage == (page == 1 ? 2 : 3)) {
            footer();
            device.newPage();
            ++page;
            onPage = 0;
            y = pt(20);
            headerBand();
        }
        p.setFont(italic);
        p.drawText(QRectF(left, y, column, pt(12)), Qt::AlignLeft, QStringLiteral("Picture"));
        p.setFont(bold);
        p.drawText(QRectF(left, y + pt(11), column, pt(12)), Qt::AlignLeft, QStringLiteral("Item %1").arg(i));
        p.setFont(body);
        p.drawText(QRectF(left + column, y, width - column, pt(12)), Qt::AlignLeft, QStringLiteral("Notes for item %1").arg(i));
        const QImage picture = Printed(pictures[i % pictures.size()], kPictureWidth, kPictureHeight);
        if (picture.isNull())
            return 0;
        p.drawImage(QRectF(left, y + pt(24), picture.width() * dpi / 200, picture.height() * dpi / 200), picture);
        if (i == 0 && !notePhoto.isEmpty()) {
            // The note's photograph, 12 cm wide at 200 dpi, under the note's text.
            const QImage shown = Printed(notePhoto, kNotePhotoWidth, 1 << 20);
            p.drawImage(QRectF(left + column, y + pt(14), shown.width() * dpi / 200, shown.height() * dpi / 200), shown);
        }
        y += pt(210);
        ++onPage;
    }
    footer();
    return p.end() ? pages : 0;
}

// The same report as one HTML page written with Qt alone, as it is made: texts placed absolutely,
// each picture decoded at its printed size and inside the file as a JPEG at the PDF writer's
// quality. Returns the page count the printed report would have, 0 on failure.
int WritePlainly(const QString &html, int items, const QStringList &pictures, const QByteArray &notePhoto)
{
    QFile f(html);
    if (!f.open(QIODevice::WriteOnly))
        return 0;
    const auto px = [](double points) { return QString::number(points * 96 / 72, 'f', 1) + QStringLiteral("px"); };
    const auto text = [&](double x, double y, const QString &style, const QString &words) {
        f.write(QStringLiteral("<div class=\"o\" style=\"left:%1;top:%2;%3\">%4</div>\n").arg(px(x), px(y), style, words.toHtmlEscaped()).toUtf8());
    };
    const auto picture = [&](double x, double y, const QImage &image) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(94);
        writer.write(image);
        f.write(QStringLiteral("<img class=\"o\" alt=\"\" style=\"left:%1;top:%2;width:%3;height:%4\" src=\"data:image/jpeg;base64,")
                    .arg(px(x), px(y), px(image.width() * 72.0 / 200), px(image.height() * 72.0 / 200))
                    .toUtf8());
        f.write(jpeg.toBase64());
        f.write("\">\n");
    };
    f.write("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Plendo Session Report</title>\n"
            "<style>body{margin:0}.o{position:absolute;margin:0;padding:0;font-family:Arial;font-size:8pt}</style></head><body>\n");
    text(kLeft, 20, QStringLiteral("width:%1;text-align:center;font-size:14pt;font-weight:bold").arg(px(kWidth)), QStringLiteral("Plendo Session Report"));
    text(kLeft, 44, QStringLiteral("width:%1;text-align:center;font-weight:bold").arg(px(kWidth)), QStringLiteral("Visit"));
    text(kLeft, 125, QStringLiteral("font-weight:bold"), QStringLiteral("Introduction"));
    text(kLeft, 138, QString(), QStringLiteral("Welcome"));
    double y = 152;
    f.write(QStringLiteral("<div class=\"o\" style=\"left:%1;top:%2;width:%3;height:%4;background:#e1f0fa\"></div>\n")
                .arg(px(kLeft), px(y), px(kWidth), px(14)).toUtf8());
    text(kLeft + 4, y, QStringLiteral("font-weight:bold"), QStringLiteral("Item Shown"));
    text(kLeft + kColumn, y, QStringLiteral("font-weight:bold"), QStringLiteral("Description"));
    y += 20;
    for (int i = 0; i < items; ++i) {
        text(kLeft, y, QStringLiteral("font-style:italic"), QStringLiteral("Picture"));
        text(kLeft, y + 11, QStringLiteral("font-weight:bold"), QStringLiteral("Item %1").arg(i));
        text(kLeft + kColumn, y, QString(), QStringLiteral("Notes for item %1").arg(i));
        const QImage shown = Printed(pictures[i % pictures.size()], kPictureWidth, kPictureHeight);
        if (shown.isNull())
            return 0;
        picture(kLeft, y + 24, shown);
        if (i == 0 && !notePhoto.isEmpty())
            picture(kLeft + kColumn, y + 14, Printed(notePhoto, kNotePhotoWidth, 1 << 20));
        y += 210;
    }
    text(kLeft, y, QString(), QStringLiteral("Plendo Session Report"));
    text(kLeft, y, QStringLiteral("width:%1;text-align:right").arg(px(kWidth)), QStringLiteral("Page 1 of 1"));
    f.write("</body></html>\n");
    return f.error() == QFile::NoError ? PageCount(items) : 0;
}

// Runs the application's events until the condition holds (or a minute passed: false).
template <typename Condition>
bool Await(Condition condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 600000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Qt's own print preview of the plainly drawn pages, each page looked at in turn.
int PreviewPlainly(int items, const QStringList &pictures, const QByteArray &notePhoto)
{
    QPrintPreviewDialog dialog;
    int pages = 0;
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, [&](QPrinter *printer) {
        pages = DrawPlainly(*printer, items, pictures, notePhoto);
    });
    dialog.resize(900, 1000);
    dialog.show();
    auto *view = dialog.findChild<QPrintPreviewWidget *>();
    auto *pane = view ? view->findChild<QGraphicsView *>() : nullptr;
    if (!pane || !Await([&] { return pages > 0 && view->pageCount() == pages; }))
        return 0;
    for (int page = 1; page <= pages; ++page) {
        view->setCurrentPage(page);
        QApplication::processEvents();
        pane->viewport()->repaint();
    }
    dialog.close();
    return pages;
}

double processSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int items = argc > 1 ? std::atoi(argv[1]) : 1000;
    const double noteMb = argc > 2 ? std::atof(argv[2]) : 0;
    const bool anchor = argc > 3 && std::strcmp(argv[3], "anchor") == 0;
    QTemporaryDir dir;
    constexpr int kPictures = 10;
    qint64 pictureBytes = 0;
    for (int i = 0; i < kPictures; ++i) {
        const QByteArray bytes = photo(i);
        pictureBytes += bytes.size();
        QFile f(dir.filePath(QStringLiteral("p%1.jpg").arg(i)));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 1;
    }

    QString entries = QStringLiteral("<SESSION><SESSIONMARKER MARKTYPE=\"START\" TITLE=\"Visit\" "
                                     "TIMESTAMP=\"63845330829000\" NOTES=\"Welcome\"/>");
    for (int i = 0; i < items; ++i)
        entries += QStringLiteral("<IMAGE DISPLAYNAME=\"Item %1\" NOTES=\"Notes for item %1\" PICTURE=\"%2\"/>")
                       .arg(i)
                       .arg(dir.filePath(QStringLiteral("p%1.jpg").arg(i % kPictures)));
    entries += QStringLiteral("</SESSION>");
    TXMLElement session;
    session.XMLFromString(entries);
    qint64 noteBytes = 0;
    QByteArray noteJpeg;
    if (noteMb > 0 && session.ElementCount() > 1) {
        noteJpeg = bigPhoto(noteMb);
        noteBytes = noteJpeg.size();
        session.Element(1)->SetAttribute(QStringLiteral("NOTES"), pictureNote(noteJpeg, pictureSize(noteJpeg)));
    }
    TXMLElement config(QStringLiteral("SESSIONCONFIG"));
    const QString output = argc > 4 ? QString::fromLatin1(argv[4]) : QStringLiteral("pdf");
    const bool print = output == QLatin1String("print");
    const bool preview = output == QLatin1String("preview") || print;
    const QString file = output == QLatin1String("preview") ? QString()
                                                            : dir.filePath(QStringLiteral("report.") + (print ? QStringLiteral("pdf") : output));
    const auto fileMb = [&] { return file.isEmpty() ? 0.0 : double(QFileInfo(file).size()) / 1e6; };
    if (output != QLatin1String("pdf") && output != QLatin1String("html") && !preview) {
        std::fprintf(stderr, "the output is pdf, html, preview or print\n");
        return 2;
    }

    if (anchor) {
        QStringList pictures;
        for (int i = 0; i < kPictures; ++i)
            pictures << dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        const double startMb = peakMb();
        QElapsedTimer clock;
        clock.start();
        const double process0 = processSeconds();
        const double cpu0 = threadSeconds();
        int pages = 0;
        if (print) {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(file);
            pages = DrawPlainly(printer, items, pictures, noteJpeg);
        } else if (preview) {
            pages = PreviewPlainly(items, pictures, noteJpeg);
        } else if (output == QLatin1String("html")) {
            pages = WritePlainly(file, items, pictures, noteJpeg);
        } else {
            QPdfWriter writer(file);
            writer.setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);
            writer.setTitle(QStringLiteral("Plendo Session Report"));
            writer.setCreator(QStringLiteral("Plendo"));
            writer.setResolution(600);
            pages = DrawPlainly(writer, items, pictures, noteJpeg);
        }
        const double cpu = threadSeconds() - cpu0;
        const double process = processSeconds() - process0;
        const qint64 wall = clock.elapsed();
        if (pages == 0) {
            std::fprintf(stderr, "the pages were not made\n");
            return 1;
        }
        std::printf("Qt alone, %d items on %d pages; %s %.1f MB\n", items, pages, qPrintable(output), fileMb());
        std::printf("to %s: %lld ms wall, %.0f ms process CPU, %.0f ms thread CPU; peak RSS %.0f MB (%.0f MB before)\n",
                    qPrintable(output), static_cast<long long>(wall), process * 1e3, cpu * 1e3, peakMb(), startMb);
        std::printf("raw %lld %.1f %.1f %.1f %.2f\n", static_cast<long long>(wall), process * 1e3, cpu * 1e3, peakMb(), fileMb());
        return 0;
    }

    const double startMb = peakMb();
    TfSessionReport window;
    window.SessionXML = &session;
    window.SessionConfigXML = &config;
    window.LookupFunction = [](TXMLElement *xml, const QString &tag) { return xml->GetAttribute(tag); };
    window.LookupNotes = [](TXMLElement *xml, const QString &tag) { return xml->GetAttribute(tag); };
    window.LookupImage = [](TXMLElement *xml, QSize, bool) { return xml->GetAttribute(QStringLiteral("PICTURE")); };
    window.baseDir = dir.path();
    // The preview is looked through from the first page to the last, each page waited for; or,
    // to print, its print button prints every page to a PDF file, as the print dialog sets it.
    int looked = 0;
    window.Host.ShowPreview = [&](TReportPreview &dialog) {
        if (print) {
            dialog.Host.ShowPrintDialog = [&](QPrintDialog &) {
                dialog.Printer().setOutputFormat(QPrinter::PdfFormat);
                dialog.Printer().setOutputFileName(file);
                return true;
            };
            if (dialog.PrintReport())
                looked = window.Report().PreparedPageCount();
            return;
        }
        dialog.resize(900, 1000);
        dialog.show();
        TReportPageView &view = dialog.View();
        const int pages = window.Report().PreparedPageCount();
        for (int page = 0; page < pages; ++page) {
            view.ShowPage(page);
            if (!Await([&] { return view.PageShown(page); }))
                return;
            ++looked;
        }
        dialog.close();
    };
    window.Host.ReadContentFile = [](const QString &file, QByteArray &bytes) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        bytes = f.readAll();
        return true;
    };
    window.show();
    app.processEvents();

    QElapsedTimer clock;
    clock.start();
    const double process0 = processSeconds();
    const double cpu0 = threadSeconds();
    const bool ok = window.GenerateReport(file, preview) && (!preview || looked == window.Report().PreparedPageCount());
    const double cpu = threadSeconds() - cpu0;
    const double process = processSeconds() - process0;
    const qint64 wall = clock.elapsed();
    if (!ok) {
        std::fprintf(stderr, "the report was not made\n");
        return 1;
    }
    std::printf("%d items on %d pages, pictures 1600x1200 JPEG of %.0f KB on average; %s %.1f MB\n", items,
                window.Report().PreparedPageCount(), double(pictureBytes) / kPictures / 1024.0, qPrintable(output), fileMb());
    if (noteBytes > 0)
        std::printf("the first item's note holds a %.1f MB JPEG\n", double(noteBytes) / 1e6);
    std::printf("report to %s: %lld ms wall, %.0f ms process CPU, %.0f ms thread CPU; peak RSS %.0f MB (%.0f MB before the window)\n",
                qPrintable(output), static_cast<long long>(wall), process * 1e3, cpu * 1e3, peakMb(), startMb);
    std::printf("raw %lld %.1f %.1f %.1f %.2f\n", static_cast<long long>(wall), process * 1e3, cpu * 1e3, peakMb(), fileMb());
    return 0;
}
