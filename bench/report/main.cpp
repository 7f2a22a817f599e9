// A session report of N items (default 1,000), each with a photograph of about 1 MB (1600x1200 JPEG,
// ten different ones), generated as PDF
// through the report window as the program does it: wall time, the process's and this thread's
// CPU time (a good part of the work runs on Qt's own threads) and the process's peak resident
// memory (getrusage), and the size of the pictures and of the PDF.
// With NOTE_MB, the first item's note holds a photograph of about that many megabytes as RTF.
// MODE "anchor" draws the same pages with Qt alone instead: the same texts and pictures (read from
// their files and decoded at their printed size at 200 dpi) laid out plainly with QPainter on
// a QPdfWriter of the report's page size and resolution, in one pass; run.sh sets the two side by
// side.
// Usage: bench_report [ITEMS] [NOTE_MB] [report|anchor]; the last line is "raw" and the figures.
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
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include "ReportPreview.h"
#include <QTemporaryDir>

#include "PlendoSessionReport.h"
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


// The pages the report makes, drawn with Qt alone: a title block, a header band on every page,
// two items on the first page and three on the others (label, name, picture at 200 dpi, notes
// beside them), a footer with the page number. Returns the page count, 0 on failure.
int DrawPlainly(const QString &pdf, int items, const QStringList &pictures, const QByteArray &notePhoto)
{
    QPdfWriter writer(pdf);
    writer.setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);
    writer.setTitle(QStringLiteral("Plendo Session Report"));
    writer.setCreator(QStringLiteral("Plendo"));
    writer.setResolution(600);
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(595, 791), QPageSize::Point, QString(), QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    const double dpi = 600;
    const auto pt = [dpi](double points) { return points * dpi / 72; };
    const int pages = 1 + (std::max(0, items - 2) + 2) / 3;
    QPainter p;
    if (!p.begin(&writer))
        return 0;
    QFont body(QStringLiteral("Arial"), 8);
    QFont bold = body;
    bold.setBold(true);
    QFont italic = body;
    italic.setItalic(true);
    QFont title(QStringLiteral("Arial"), 14, QFont::Bold);
    const double left = pt(27), width = pt(595 - 54), column = pt(190);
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
            writer.newPage();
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
        QString notes = QStringLiteral("Notes for item %1").arg(i);
        p.drawText(QRectF(left + column, y, width - column, pt(12)), Qt::AlignLeft, notes);
        // Decoded at its printed size by the JPEG decoder itself, as Qt offers it.
        QImageReader reader(pictures[i % pictures.size()]);
        reader.setScaledSize(reader.size().scaled(489, 367, Qt::KeepAspectRatio));
        const QImage picture = reader.read();
        if (picture.isNull())
            return 0;
        p.drawImage(QRectF(left, y + pt(24), picture.width() * dpi / 200, picture.height() * dpi / 200), picture);
        if (i == 0 && !notePhoto.isEmpty()) {
            // The note's photograph, 12 cm wide at 200 dpi, under the note's text.
            QByteArray bytes = notePhoto;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader photo(&buffer);
            photo.setScaledSize(photo.size().scaled(945, 1 << 20, Qt::KeepAspectRatio));
            const QImage shown = photo.read();
            p.drawImage(QRectF(left + column, y + pt(14), shown.width() * dpi / 200, shown.height() * dpi / 200), shown);
        }
        y += pt(210);
        ++onPage;
    }
    footer();
    return p.end() ? pages : 0;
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
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));

    if (anchor) {
        QStringList pictures;
        for (int i = 0; i < kPictures; ++i)
            pictures << dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        const double startMb = peakMb();
        QElapsedTimer clock;
        clock.start();
        const double process0 = processSeconds();
        const double cpu0 = threadSeconds();
        const int pages = DrawPlainly(pdf, items, pictures, noteJpeg);
        const double cpu = threadSeconds() - cpu0;
        const double process = processSeconds() - process0;
        const qint64 wall = clock.elapsed();
        if (pages == 0) {
            std::fprintf(stderr, "the pages were not drawn\n");
            return 1;
        }
        std::printf("Qt alone, %d items on %d pages; PDF %.1f MB\n", items, pages, double(QFileInfo(pdf).size()) / 1e6);
        std::printf("drawn to PDF: %lld ms wall, %.0f ms process CPU, %.0f ms thread CPU; peak RSS %.0f MB (%.0f MB before)\n",
                    static_cast<long long>(wall), process * 1e3, cpu * 1e3, peakMb(), startMb);
        std::printf("raw %lld %.1f %.1f %.1f %.2f\n", static_cast<long long>(wall), process * 1e3, cpu * 1e3, peakMb(),
                    double(QFileInfo(pdf).size()) / 1e6);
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
    window.Host.ShowPreview = [](TReportPreview &) {};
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
    const bool ok = window.GenerateReport(pdf, false);
    const double cpu = threadSeconds() - cpu0;
    const double process = processSeconds() - process0;
    const qint64 wall = clock.elapsed();
    if (!ok) {
        std::fprintf(stderr, "the report was not generated\n");
        return 1;
    }
    std::printf("%d items, pictures 1600x1200 JPEG of %.0f KB on average; PDF %.1f MB\n", items,
                double(pictureBytes) / kPictures / 1024.0, double(QFileInfo(pdf).size()) / 1e6);
    if (noteBytes > 0)
        std::printf("the first item's note holds a %.1f MB JPEG\n", double(noteBytes) / 1e6);
    std::printf("report to PDF: %lld ms wall, %.0f ms process CPU, %.0f ms thread CPU; peak RSS %.0f MB (%.0f MB before the window)\n",
                static_cast<long long>(wall), process * 1e3, cpu * 1e3, peakMb(), startMb);
    std::printf("raw %lld %.1f %.1f %.1f %.2f\n", static_cast<long long>(wall), process * 1e3, cpu * 1e3, peakMb(),
                double(QFileInfo(pdf).size()) / 1e6);
    return 0;
}
