// Plays a movie in a window: player_demo FILE [--frame N] [--speed S] [--shot PNG]
//   [--size WxH] [--scaled] [--until-end] [--pause-at N]
// FILE is a movie file or "container@name" (an entry of a content container).
// --frame N shows frame N (from 0, in display order) paused; with --shot the player's area of the
// screen is written to PNG once that frame is presented, and the program ends with status 0.
// --until-end plays once and ends with status 0 at the end of the movie.
// --pause-at N pauses at frame N until the player has closed its sound device (or 20 s have
// passed), says which, and plays on.
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "FFMPegAudioThread.h"
#include "FFMPegMoviePlayer.h"
#include "QFSImageFile.h"

namespace {

const char *StatusName(TFFMpegStatus s)
{
    static const char *names[] = {"ffsPlay",        "ffsMovie",    "ffsFrame",      "ffsEOF", "ffsReadComplete",
                                  "ffsFrameCached", "ffsSeekError", "ffsSeekRewind", "ffsIdle"};
    return names[s];
}

int Fail(const QString &text, int code = 1)
{
    std::fprintf(stderr, "player_demo: %s\n", qPrintable(text));
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    // The SDL window needs a native X11 window.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("movie file or container@name"));
    const QCommandLineOption frameOpt(QStringLiteral("frame"), QStringLiteral("show frame N paused"), QStringLiteral("N"));
    const QCommandLineOption speedOpt(QStringLiteral("speed"), QStringLiteral("playing speed"), QStringLiteral("S"));
    const QCommandLineOption shotOpt(QStringLiteral("shot"), QStringLiteral("write the shown frame"), QStringLiteral("PNG"));
    const QCommandLineOption sizeOpt(QStringLiteral("size"), QStringLiteral("player size"), QStringLiteral("WxH"),
                                     QStringLiteral("640x480"));
    const QCommandLineOption scaledOpt(QStringLiteral("scaled"), QStringLiteral("scale pictures before upload"));
    const QCommandLineOption endOpt(QStringLiteral("until-end"), QStringLiteral("play once, then exit"));
    const QCommandLineOption pauseOpt(QStringLiteral("pause-at"),
                                      QStringLiteral("pause at frame N until the sound device is closed"), QStringLiteral("N"));
    parser.addOptions({frameOpt, speedOpt, shotOpt, sizeOpt, scaledOpt, endOpt, pauseOpt});
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        return Fail(QStringLiteral("one movie file expected"), 2);
    const QString file = parser.positionalArguments().first();
    bool ok = true;
    const int frame = parser.isSet(frameOpt) ? parser.value(frameOpt).toInt(&ok) : -1;
    if (!ok || (parser.isSet(frameOpt) && frame < 0))
        return Fail(QStringLiteral("--frame needs a frame number"), 2);
    const float speed = parser.isSet(speedOpt) ? parser.value(speedOpt).toFloat(&ok) : 1.0f;
    if (!ok || !(speed > 0))
        return Fail(QStringLiteral("--speed needs a positive number"), 2);
    const QStringList wh = parser.value(sizeOpt).split(QLatin1Char('x'));
    const int w = wh.size() == 2 ? wh[0].toInt() : 0, h = wh.size() == 2 ? wh[1].toInt() : 0;
    if (w <= 0 || h <= 0)
        return Fail(QStringLiteral("--size needs WxH"), 2);
    const QString shot = parser.value(shotOpt);
    const int pauseAt = parser.isSet(pauseOpt) ? parser.value(pauseOpt).toInt(&ok) : -1;
    if (!ok || (parser.isSet(pauseOpt) && pauseAt < 0))
        return Fail(QStringLiteral("--pause-at needs a frame number"), 2);

    QWidget window;
    window.setWindowTitle(QFileInfo(file).fileName());
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *player = new TFFMpegMoviePlayer(&window);
    player->setFixedSize(w, h);
    auto *status = new QLabel(&window);
    layout->addWidget(player);
    layout->addWidget(status);
    player->SetScaledTexture(parser.isSet(scaledOpt));
    player->SetSpeed(speed);
    window.show();
    // The player draws once it has been shown (the movie is played in sight, as the program does).
    QElapsedTimer shown;
    shown.start();
    while (!player->ShownForDrawing() && shown.elapsed() < 10000)
        app.processEvents(QEventLoop::AllEvents, 10);

    int exitCode = -1;
    bool shotTaken = false;
    bool paused = false;
    QTimer pauseWatch;
    pauseWatch.setInterval(10);
    QElapsedTimer pausedFor;
    QObject::connect(&pauseWatch, &QTimer::timeout, &app, [&] {
        const TFFMpegAudioThread *audio = player->AudioThread();
        const bool closed = !audio || !audio->DeviceOpen();
        if (!closed && pausedFor.elapsed() < 20000)
            return;
        pauseWatch.stop();
        std::printf(closed ? "sound device closed while paused\n" : "sound device still open after 20 s of pause\n");
        std::fflush(stdout);
        player->Play(true);
    });
    auto finish = [&](int code) {
        if (exitCode == -1) {
            exitCode = code;
            QTimer::singleShot(0, &app, [&] { app.exit(exitCode); });
        }
    };
    player->SetStatusCallback([&](TFFMpegStatus s) {
        if (s != ffsFrame)
            std::printf("%s\n", StatusName(s)), std::fflush(stdout);
        status->setText(QStringLiteral("%1  frame %2 / %3").arg(StatusName(s)).arg(player->CurrentFrame()).arg(player->FrameCount()));
        if (s == ffsEOF && parser.isSet(endOpt))
            finish(0);
        if (s == ffsFrame && pauseAt >= 0 && !paused && player->isPlaying() && player->CurrentFrame() >= pauseAt) {
            paused = true;
            // Not from inside the report: pausing reports too.
            QTimer::singleShot(0, &app, [&] {
                player->Stop();
                pausedFor.start();
                pauseWatch.start();
            });
        }
        if (s == ffsFrame && frame >= 0 && !shotTaken && player->FramesSettled() && player->CurrentFrame() == frame) {
            shotTaken = true;
            if (shot.isEmpty())
                return;
            // The presented picture reaches the X server's screen shortly after the swap.
            QTimer::singleShot(200, &app, [&] {
                QScreen *screen = player->screen();
                const QPixmap pixmap = screen ? screen->grabWindow(player->winId()) : QPixmap();
                if (pixmap.isNull() || !pixmap.save(shot))
                    finish(Fail(QStringLiteral("cannot write ") + shot));
                else
                    finish(0);
            });
        }
    });

    std::unique_ptr<TQuilFileSystem> container;
    try {
        const int at = file.lastIndexOf(QLatin1Char('@'));
        if (QFileInfo::exists(file) || at <= 0) {
            player->OpenMovie(file);
        } else {
            container = std::make_unique<TQuilFileSystem>(file.left(at), true);
            std::unique_ptr<TStream> s = container->openStream(file.mid(at + 1), oaCreateNever);
            player->OpenMovie(s.release(), file.mid(at + 1));
        }
    } catch (const std::exception &e) {
        return Fail(QString::fromUtf8(e.what()));
    }
    if (player->FrameCount() > 0 && frame >= player->FrameCount())
        return Fail(QStringLiteral("the movie has %1 frames").arg(player->FrameCount()), 2);
    if (frame >= 0)
        player->SetCurrentFrame(frame);
    else
        player->Play(true);
    if (!shot.isEmpty() || parser.isSet(endOpt))
        QTimer::singleShot(pauseAt >= 0 ? 90000 : 60000, &app, [&] { finish(Fail(QStringLiteral("timed out"), 3)); });
    const int rc = app.exec();
    player->CloseMovie();
    return rc;
}
