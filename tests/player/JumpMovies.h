#pragma once
// The movies users bring, for the tests of jumps and steps (tests/player/movie and
// tests/player/player): constant rates of 23.976, 25, 29.97, 50 and 59.94 pictures a second in
// MP4, Matroska (millisecond times, so most pictures start between the grid's times) and WebM
// (VP9 with hidden reference pictures); variable rates (a half-second gap after picture 50, as the
// issue's phones and screen recorders make, and a phone's jittered times with two pictures
// dropped); deep B-pyramids; open GOPs in H.264 and HEVC. Each is 160x96 and two to three
// seconds long, with its picture number drawn as ten blocks along the top (so that neighbours
// differ clearly), made by the ffmpeg tool at the first use in the build folder and kept there
// for the next runs.
#include <algorithm>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "TestSupport.h"

struct TJumpMovie {
    QString name;
    QString file;
    bool variableRate = false;
    int gop = 0; // pictures from one key frame to the next
};

namespace jumpmovies {

// The picture: testsrc2 with the number of each picture in binary, 16 pixels a bit, along the top.
inline QString Picture(const QString &rate, double seconds, const QString &after = QStringLiteral("null"))
{
    const QString d = QString::number(seconds);
    return QStringLiteral("testsrc2=size=160x96:rate=%1:duration=%2,format=yuv420p[a];"
                          "color=c=black:size=160x16:rate=%1:duration=%2,format=gray,"
                          "geq=lum='if(mod(floor(N/pow(2\\,floor(X/16)))\\,2)\\,235\\,16)',format=yuv420p[b];"
                          "[a][b]overlay=0:0:shortest=1,%3[v]")
        .arg(rate, d, after);
}

inline QStringList X264(int gop, const QStringList &more = {})
{
    return QStringList{"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-threads", "1", "-g",
                       QString::number(gop)} +
           more;
}

// Makes the movie once; its path, or an empty string when the ffmpeg tool failed.
inline QString Make(const QString &name, const QString &graph, const QStringList &codec)
{
    const QString dir = testsupport::buildDir() + QStringLiteral("/jump-movies");
    QDir().mkpath(dir);
    const QString file = dir + u'/' + name;
    if (QFileInfo::exists(file))
        return file;
    // Made under a name of its own and renamed: two suites may make it at once.
    const QString part = dir + QStringLiteral("/part-%1-%2").arg(QCoreApplication::applicationPid()).arg(name);
    const QStringList args = QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-filter_complex",
                                         graph,      "-map",         "[v]"} +
                             codec + QStringList{part};
    if (testsupport::runProgram(QStringLiteral("ffmpeg"), args) != 0)
        return {};
    if (!QFile::rename(part, file)) {
        QFile::remove(part);
        if (!QFileInfo::exists(file))
            return {};
    }
    return file;
}

} // namespace jumpmovies

// Every movie of the table (an empty file name where the ffmpeg tool failed).
inline std::vector<TJumpMovie> JumpMovies()
{
    using namespace jumpmovies;
    struct Rate {
        const char *name, *rate;
        int gop;
        double seconds;
    };
    const Rate rates[] = {{"23.976", "24000/1001", 24, 3}, {"25", "25", 25, 3}, {"29.97", "30000/1001", 30, 3},
                          {"50", "50", 50, 2},             {"59.94", "60000/1001", 60, 2}};
    std::vector<TJumpMovie> movies;
    for (const Rate &r : rates) {
        const QString graph = Picture(QLatin1String(r.rate), r.seconds);
        const QString n = QLatin1String(r.name);
        movies.push_back({n + QStringLiteral(".mp4"), Make(n + QStringLiteral(".mp4"), graph, X264(r.gop)), false, r.gop});
        movies.push_back({n + QStringLiteral(".mkv"), Make(n + QStringLiteral(".mkv"), graph, X264(r.gop)), false, r.gop});
        // VP9 with hidden reference pictures (alternate references in superframes).
        movies.push_back({n + QStringLiteral(".webm"),
                          Make(n + QStringLiteral(".webm"), graph,
                               {"-c:v", "libvpx-vp9", "-deadline", "good", "-cpu-used", "8", "-auto-alt-ref", "1",
                                "-lag-in-frames", "16", "-g", QString::number(r.gop), "-b:v", "200k", "-pix_fmt",
                                "yuv420p", "-threads", "1"}),
                          false, r.gop});
    }
    // 25 fps with half a second missing after picture 50: a gap no grid time lands in right.
    const QString gap = Picture(QStringLiteral("25"), 4, QStringLiteral("setpts='N/(25*TB)+if(gt(N\\,50)\\,0.5/TB\\,0)'"));
    movies.push_back({QStringLiteral("gap.mp4"), Make(QStringLiteral("gap.mp4"), gap, X264(25, {"-fps_mode", "vfr"})), true, 25});
    movies.push_back({QStringLiteral("gap.mkv"), Make(QStringLiteral("gap.mkv"), gap, X264(25, {"-fps_mode", "vfr"})), true, 25});
    // A phone's 30 fps: each picture up to 4 ms off its time, two pictures dropped, in a 90 kHz
    // time base.
    const QString phone = Picture(QStringLiteral("30"), 3,
                                  QStringLiteral("select='not(between(n\\,40\\,41))',settb=1/90000,"
                                                 "setpts='((N+2*gte(N\\,40))/30+0.004*sin(N*1.7))/TB'"));
    movies.push_back({QStringLiteral("phone.mp4"),
                      Make(QStringLiteral("phone.mp4"), phone,
                           X264(30, {"-fps_mode", "vfr", "-enc_time_base:v", "1/90000", "-video_track_timescale", "90000"})),
                      true, 30});
    // Seven B-pictures in a pyramid between the references.
    movies.push_back({QStringLiteral("pyramid.mp4"),
                      Make(QStringLiteral("pyramid.mp4"), Picture(QStringLiteral("25"), 3),
                           X264(50, {"-bf", "7", "-x264-params", "b-pyramid=normal:b-adapt=0"})),
                      false, 50});
    // Open GOPs: key frames whose leading pictures refer to the GOP before.
    movies.push_back({QStringLiteral("open-gop.mp4"),
                      Make(QStringLiteral("open-gop.mp4"), Picture(QStringLiteral("25"), 3),
                           X264(25, {"-keyint_min", "25", "-sc_threshold", "0", "-x264-params", "open-gop=1"})),
                      false, 25});
    movies.push_back({QStringLiteral("open-gop-hevc.mp4"),
                      Make(QStringLiteral("open-gop-hevc.mp4"), Picture(QStringLiteral("25"), 3),
                           {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-x265-params",
                            "log-level=error:frame-threads=1:pools=none:keyint=25:min-keyint=25:scenecut=0:"
                            "open-gop=1:bframes=4"}),
                      false, 25});
    return movies;
}

// The frames jumped to in a movie of count pictures with a key frame every gop, spread over it and
// taken forward and back: past the middle, near the start, the last, a key frame (a step back from
// it crosses into the interval before), the second, before the middle.
inline std::vector<int> JumpTargets(int count, int gop)
{
    std::vector<int> t{count * 55 / 100, count / 5, count - 1, gop, 1, count * 2 / 5};
    for (int &f : t)
        f = std::clamp(f, 0, count - 1);
    return t;
}
