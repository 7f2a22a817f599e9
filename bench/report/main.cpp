// A session report of N items (default 1,000), each with a 1200x900 JPEG picture, generated as PDF
// through the report window as the program does it: wall time, this thread's CPU time and the
// process's peak resident memory (getrusage), and the size of the pictures and of the PDF.
// With NOTE_MB, the first item's note holds a photograph of about that many megabytes as RTF.
// Usage: bench_report [ITEMS] [NOTE_MB]
#include <cstdio>
#include <cstdlib>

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
#include <QPrintPreviewDialog>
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

// A photograph-like picture: shaded background, a few shapes and fine texture, so that it
// compresses as a clinical photograph would rather than to a few bytes.
QByteArray photo(int i)
{
    QImage image(1200, 900, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = ((x * 7 + y * 13 + i * 31) * 2654435761u >> 28) & 15;
            line[x] = qRgb((x / 5 + i * 20) % 200 + grain, (y / 4 + 40) % 220 + grain, 120 + grain);
        }
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromHsv((i * 47) % 360, 160, 220));
    p.drawEllipse(QRect(300 + i * 10, 200, 600, 500));
    p.setPen(QPen(Qt::white, 6));
    p.drawLine(0, 800, 1200, 100 + i * 20);
    p.end();
    return jpegBytes(image, 85);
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

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int items = argc > 1 ? std::atoi(argv[1]) : 1000;
    const double noteMb = argc > 2 ? std::atof(argv[2]) : 0;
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
    if (noteMb > 0 && session.ElementCount() > 1) {
        const QByteArray jpeg = bigPhoto(noteMb);
        noteBytes = jpeg.size();
        session.Element(1)->SetAttribute(QStringLiteral("NOTES"), pictureNote(jpeg, pictureSize(jpeg)));
    }
    TXMLElement config(QStringLiteral("SESSIONCONFIG"));

    const double startMb = peakMb();
    TfSessionReport window;
    window.SessionXML = &session;
    window.SessionConfigXML = &config;
    window.LookupFunction = [](TXMLElement *xml, const QString &tag) { return xml->GetAttribute(tag); };
    window.LookupNotes = [](TXMLElement *xml, const QString &tag) { return xml->GetAttribute(tag); };
    window.LookupImage = [](TXMLElement *xml, QSize, bool) { return xml->GetAttribute(QStringLiteral("PICTURE")); };
    window.baseDir = dir.path();
    window.Host.ShowPreview = [](QPrintPreviewDialog &) {};
    window.Host.ReadContentFile = [](const QString &file, QByteArray &bytes) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        bytes = f.readAll();
        return true;
    };
    window.show();
    app.processEvents();

    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    QElapsedTimer clock;
    clock.start();
    const double cpu0 = threadSeconds();
    const bool ok = window.GenerateReport(pdf, false);
    const double cpu = threadSeconds() - cpu0;
    const qint64 wall = clock.elapsed();
    if (!ok) {
        std::fprintf(stderr, "the report was not generated\n");
        return 1;
    }
    std::printf("%d items, pictures 1200x900 JPEG of %.0f KB on average; PDF %.1f MB\n", items,
                double(pictureBytes) / kPictures / 1024.0, double(QFileInfo(pdf).size()) / 1e6);
    if (noteBytes > 0)
        std::printf("the first item's note holds a %.1f MB JPEG\n", double(noteBytes) / 1e6);
    std::printf("report to PDF: %lld ms wall, %.0f ms thread CPU; peak RSS %.0f MB (%.0f MB before the window)\n",
                static_cast<long long>(wall), cpu * 1e3, peakMb(), startMb);
    return 0;
}
