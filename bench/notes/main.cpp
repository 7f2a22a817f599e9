// bench_notes [megabytes [keys]]: the session notes window with a photograph in its notes (a JPEG of
// about that size, 10 MB by default), as a practitioner meets it: notes stored with the photo and
// opened again, and the photo pasted from a file (HTML) or as image data. Per case, in
// milliseconds of the clock and of this thread's CPU: opening the window, each of the keystrokes
// (ten by default; the key, the box's layout and a paint of it), and closing the window (the notes handed over,
// written as RTF). The goal: a keystroke answers within one frame (16.7 ms) — exit 2 when missed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QUrl>

#include "../BenchClock.h"
#include "QuilMessageBox.h"
#include "SessionNotesDialog.h"

namespace {

constexpr double kFrameMs = 1000.0 / 60;

double WallMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Span {
    double wall = 0, cpu = 0;
};

Span Measure(const std::function<void()> &run)
{
    const double w0 = WallMs(), c0 = ThreadMs();
    run();
    return {WallMs() - w0, ThreadMs() - c0};
}

// A photograph stand-in: a gradient under fine noise, which a JPEG cannot squeeze much, grown until
// its JPEG holds about the bytes asked for.
QByteArray Photo(qsizetype bytes, QSize *size)
{
    std::mt19937 random(7);
    for (int w = 2400;; w += 400) {
        const int h = w * 2 / 3;
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const int n = int(random() % 64);
                line[x] = qRgb((x * 191 / w) + n, (y * 191 / h) + n, 96 + n);
            }
        }
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 95);
        if (jpeg.size() >= bytes || w >= 8000) {
            *size = image.size();
            return jpeg;
        }
    }
}

struct Result {
    const char *name;
    Span open;
    std::vector<Span> keys;
    Span close;
};

// Opens the window on notes, lets fill() put the photo in, types the keys, closes it.
Result Run(const char *name, int keys, const QString &notes, const std::function<void(TfSessionNotes &)> &fill)
{
    Result r{name, {}, {}, {}};
    TfSessionNotes form;
    form.Modeless = true;
    form.callback = [](TfSessionNotes &, int result) { return result == mrAll ? int(mrCancel) : 0; };
    form.DefaultNotes = QStringLiteral("{\\rtf1\\ansi Provided notes.\\par}");
    form.DefaultTitle = QStringLiteral("Knee");
    form.SetNotes(notes);
    form.SetTitle(QString());
    form.resize(900, 600);
    r.open = Measure([&] {
        form.ShowModeless();
        QApplication::processEvents();
        form.reSessionNotes->viewport()->repaint();
    });
    if (!QTest::qWaitForWindowExposed(&form))
        std::fprintf(stderr, "the window was not shown\n");
    form.reSessionNotes->setFocus();
    if (fill)
        fill(form);
    QApplication::processEvents();
    form.reSessionNotes->viewport()->repaint();
    for (int i = 0; i < keys; ++i)
        r.keys.push_back(Measure([&] {
            QTest::keyClick(form.reSessionNotes, char('a' + i));
            QApplication::processEvents();
            form.reSessionNotes->viewport()->repaint();
        }));
    r.close = Measure([&] { form.aCloseExecute(); });
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double megabytes = argc > 1 ? QByteArray(argv[1]).toDouble() : 10;
    const int keys = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 10;
    QSize size;
    const QByteArray jpeg = Photo(qsizetype(megabytes * 1024 * 1024), &size);
    std::printf("photo: %dx%d JPEG, %.1f MB\n", size.width(), size.height(), double(jpeg.size()) / 1024 / 1024);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("photo.jpg"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(jpeg) != jpeg.size())
            return 1;
    }
    // Stored as the notes window writes it: shown 480 pixels wide (7200 twips).
    const int goalH = 7200 * size.height() / size.width();
    const QString stored = QStringLiteral("{\\rtf1\\ansi Before the photo {\\pict\\jpegblip\\picw%1\\pich%2\\picwgoal7200\\pichgoal%3 %4}\\par}")
                               .arg(size.width()).arg(size.height()).arg(goalH).arg(QString::fromLatin1(jpeg.toHex()));
    auto paste = [](QMimeData *mime) {
        return [mime](TfSessionNotes &form) {
            QApplication::clipboard()->setMimeData(mime);
            form.reSessionNotes->paste();
        };
    };

    std::vector<Result> results;
    results.push_back(Run("stored, opened again", keys, stored, {}));
    {
        auto *html = new QMimeData;
        html->setHtml(QStringLiteral("<img src=\"%1\">").arg(QUrl::fromLocalFile(file).toString()));
        results.push_back(Run("pasted as HTML", keys, QString(), paste(html)));
    }
    {
        auto *image = new QMimeData;
        image->setData(QStringLiteral("image/jpeg"), jpeg);
        image->setImageData(QImage::fromData(jpeg));
        results.push_back(Run("pasted as image data", keys, QString(), paste(image)));
    }

    bool met = true;
    std::printf("%-22s %14s %14s %14s %14s\n", "case", "open ms", "key ms median", "key ms max", "close ms");
    for (Result &r : results) {
        std::vector<Span> keys = r.keys;
        std::sort(keys.begin(), keys.end(), [](const Span &a, const Span &b) { return a.wall < b.wall; });
        const Span median = keys[keys.size() / 2], worst = keys.back();
        std::printf("%-22s %6.0f (%5.0f) %6.1f (%5.1f) %6.1f (%5.1f) %6.0f (%5.0f)\n", r.name, r.open.wall, r.open.cpu,
                    median.wall, median.cpu, worst.wall, worst.cpu, r.close.wall, r.close.cpu);
        met = met && median.wall <= kFrameMs;
    }
    std::printf("goal: a keystroke (median) within one frame, %.1f ms: %s\n", kFrameMs, met ? "met" : "MISSED");
    return met ? 0 : 2;
}
