#pragma once
// Shared by the player tests: fixtures, a window with the player, the status log, waits.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <cmath>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "FFMPegMoviePlayer.h"
#include "TestSupport.h"
#include "Threads.h"

// The SDL window needs X11: run on the display ctest gives (xvfb-run) rather than offscreen.
inline const bool playerPlatformChosen = [] {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

inline QString MovieFile(const QString &name)
{
    return QStringLiteral(PLENDO_MOVIES_DIR "/") + name;
}

inline QString PlayerMovieFile(const QString &name)
{
    return QStringLiteral(PLENDO_PLAYER_MOVIES_DIR "/") + name;
}

// True when the tests run on a real X display (the SDL window needs one).
inline bool HaveDisplay()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// One picture of a movie as the ffmpeg tool decodes it (autorotated, as the tool does by
// default), at a size, in the colours of a 4:2:0 picture as the player's textures hold it, written
// to out. inputOptions go before the input (-ss T), select picks the picture (a filter ending in
// a comma, or empty), extra ends the filter chain (the user's flip). A null image on failure.
inline QImage FfmpegPicture(const QString &file, const QStringList &inputOptions, const QString &select, QSize size,
                            const QString &out, const QString &extra = {}, const QString &format = QStringLiteral("yuv420p"))
{
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    args << inputOptions << QStringLiteral("-i") << file << QStringLiteral("-vf")
         << QStringLiteral("%1format=%5,scale=%2:%3:flags=bilinear%4")
                .arg(select)
                .arg(size.width())
                .arg(size.height())
                .arg(extra)
                .arg(format)
         << QStringLiteral("-frames:v") << QStringLiteral("1") << out;
    if (testsupport::runProgram(QStringLiteral("ffmpeg"), args) != 0)
        return {};
    return QImage(out).convertToFormat(QImage::Format_RGB32);
}

// Polls until pred holds, running the event loop and the workers' GUI calls meanwhile. False
// after the time limit, which only a hang reaches.
inline bool WaitFor(const std::function<bool()> &pred, int seconds = 60)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!pred()) {
        threads::CheckSynchronize();
        QApplication::processEvents();
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline void Pump(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    WaitFor([&] { return std::chrono::steady_clock::now() > until; });
}

// A top-level window holding a player of the given size, with a log of its reports.
struct TPlayerRig {
    struct Entry {
        TFFMpegStatus status;
        int frame;
        bool playing;
        bool onGuiThread;
        int64_t ts; // the movie's position (currentTS) at the report
    };
    QWidget window;
    TFFMpegMoviePlayer *player;
    std::vector<Entry> log;
    std::function<void(TFFMpegStatus)> onStatus;

    explicit TPlayerRig(int w = 320, int h = 240)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        player = new TFFMpegMoviePlayer(&window);
        layout->addWidget(player);
        window.resize(w, h);
        window.move(0, 0);
        window.show();
        WaitFor([&] { return window.isVisible() && player->ShownForDrawing(); });
        player->SetStatusCallback([this](TFFMpegStatus s) {
            log.push_back({s, player->CurrentFrame(), player->isPlaying(), threads::IsGuiThread(),
                           player->Movie()->currentTS.load()});
            if (onStatus)
                onStatus(s);
        });
    }
    ~TPlayerRig()
    {
        player->SetStatusCallback({});
        player->CloseMovie();
    }
    int Count(TFFMpegStatus s) const
    {
        int n = 0;
        for (const Entry &e : log)
            n += e.status == s;
        return n;
    }
    bool FrameShown(int frame) const
    {
        for (const Entry &e : log)
            if (e.status == ffsFrame && e.frame == frame)
                return true;
        return false;
    }
};

// Aborts the process when a test runs past its limit (a deadlock would otherwise hang ctest).
class TWatchdog {
public:
    explicit TWatchdog(int seconds)
    {
        fThread = std::thread([this, seconds] {
            std::unique_lock lock(fMutex);
            if (!fCond.wait_for(lock, std::chrono::seconds(seconds), [this] { return fDone; })) {
                std::fprintf(stderr, "watchdog: the test hangs\n");
                std::abort();
            }
        });
    }
    ~TWatchdog()
    {
        {
            std::lock_guard lock(fMutex);
            fDone = true;
        }
        fCond.notify_all();
        fThread.join();
    }

private:
    std::mutex fMutex;
    std::condition_variable fCond;
    bool fDone = false;
    std::thread fThread;
};

// Peak signal-to-noise ratio of two pictures over an area, in dB (all three colour channels).
inline double Psnr(const QImage &a, const QImage &b, const QRect &area)
{
    double sum = 0;
    int64_t n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x - area.left(), y - area.top());
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                sum += double(d) * d;
            n += 3;
        }
    if (n == 0)
        return 0;
    const double mse = sum / n;
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// What the screen shows where the player is (no window manager: nothing covers it).
inline QImage GrabPlayer(TFFMpegMoviePlayer *player)
{
    const QPoint at = player->mapToGlobal(QPoint(0, 0));
    return player->screen()
        ->grabWindow(0, at.x(), at.y(), player->width(), player->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

inline QRect PictureArea(const TDoubleSize &d)
{
    return QRect((d.aSize.width() - d.bSize.width()) / 2, (d.aSize.height() - d.bSize.height()) / 2, d.bSize.width(),
                 d.bSize.height());
}

