// Plays a movie once in a player window and prints how late the pictures were presented against
// their due times (the clock's sleep plus the final spin), how many were shown and the CPU time.
#include <cstdio>
#include <ctime>

#include <QApplication>
#include <QTimer>

#include "FFMPegMoviePlayer.h"
#include "FFMPegVideoThread.h"

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_player_timing MOVIE [speed]\n");
        return 2;
    }
    TFFMpegMoviePlayer player;
    player.resize(640, 480);
    player.show();
    const float speed = argc > 2 ? QString::fromLocal8Bit(argv[2]).toFloat() : 1.0f;
    player.SetSpeed(speed > 0 ? speed : 1.0f);
    int frames = 0;
    player.SetStatusCallback([&](TFFMpegStatus s) {
        if (s == ffsFrame)
            ++frames;
        if (s == ffsEOF)
            QTimer::singleShot(0, &app, [&] { app.quit(); });
    });
    try {
        player.OpenMovie(QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const clock_t cpu0 = clock();
    player.Play(true);
    app.exec();
    const double cpu = double(clock() - cpu0) / CLOCKS_PER_SEC;
    const auto late = player.VideoThread() ? player.VideoThread()->Lateness() : TFFMpegVideoThread::TLateness();
    std::printf("frames reported %d of %lld, timed presentations %lld\n", frames,
                static_cast<long long>(player.FrameCount()), static_cast<long long>(late.count));
    if (late.count)
        std::printf("lateness: mean %.3f ms, worst %.3f ms\n", late.sum / 1e6 / late.count, late.worst / 1e6);
    std::printf("process CPU while playing: %.2f s\n", cpu);
    player.CloseMovie();
    return 0;
}
