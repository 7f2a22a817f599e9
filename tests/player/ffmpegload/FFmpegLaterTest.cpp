// FFmpeg (and SDL2) loaded after start-up: nothing of it before the first call (libavfilter not
// before its own), every early caller (from any thread) waits for the load and gets the library's
// answer, and movies play through it unchanged.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTest>

#include <dlfcn.h>

#include <SDL.h>

#include "FFMPegMovie.h"
#include "FFmpegLoader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace {

bool Mapped(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

// One test: the first part needs a process in which nothing has called FFmpeg yet.
TEST(FFmpegLater, LoadsOnFirstCallAndEveryCallerGetsTheLibrarysAnswer)
{
    ASSERT_TRUE(ffmpeg::LoadedLater());
    EXPECT_FALSE(Mapped("libavformat.so")) << "FFmpeg came with the executable";
    EXPECT_FALSE(Mapped("libavcodec.so"));
    EXPECT_FALSE(Mapped("libSDL2")) << "SDL2 came with the executable";

    // Eight threads call at once: integer, 64-bit and variadic signatures pass through the wait.
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            if (i % 2 == 0 && avformat_version() != LIBAVFORMAT_VERSION_INT)
                ++wrong;
            if (i % 2 == 1 && av_rescale_rnd(int64_t(1) << 40, 3, 7, AV_ROUND_DOWN) != (int64_t(3) << 40) / 7)
                ++wrong;
            av_log(nullptr, AV_LOG_DEBUG, "thread %d, %s\n", i, "waited");
            if (avcodec_version() != LIBAVCODEC_VERSION_INT)
                ++wrong;
        });
    go = true;
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(Mapped("libavformat.so"));
    // libavfilter (the sound's filters, thirty libraries more) loads apart, with its first call.
    EXPECT_FALSE(Mapped("libavfilter.so")) << "the sound's filters came with the others";
    EXPECT_EQ(avfilter_version(), LIBAVFILTER_VERSION_INT);
    EXPECT_TRUE(Mapped("libavfilter.so"));
    // SDL2 comes with them, through the same stubs.
    EXPECT_TRUE(Mapped("libSDL2"));
    SDL_version sdlVersion{};
    SDL_GetVersion(&sdlVersion);
    EXPECT_EQ(sdlVersion.major, SDL_MAJOR_VERSION);
    QString error;
    EXPECT_TRUE(ffmpeg::WaitLoaded(&error)) << error.toStdString();

    // The version report names the libraries, not the executable the calls enter by.
    const void *inLibrary = ffmpeg::LibraryAddress("avcodec_version", reinterpret_cast<const void *>(&avcodec_version));
    EXPECT_NE(inLibrary, reinterpret_cast<const void *>(&avcodec_version));
    Dl_info info{};
    ASSERT_NE(dladdr(inLibrary, &info), 0);
    EXPECT_TRUE(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName().startsWith(QStringLiteral("libavcodec.so")));
    const QString versions = FFMpegVersionInfo();
    for (const char *library : {"libavcodec.so", "libavfilter.so", "libavformat.so", "libavutil.so", "libswscale.so", "libswresample.so"})
        EXPECT_TRUE(versions.contains(QString::fromLatin1(library))) << library << " missing in\n" << versions.toStdString();
}

// What waits for the libraries on the GUI thread (the start's first movie) is called by the loop
// once they are in, never in the middle of the caller and never for a context gone meanwhile.
TEST(FFmpegLater, CallWhenLoadedRunsFromTheLoopOnceTheLibrariesAreIn)
{
    // ctest runs each test in a process of its own: nothing is loaded yet.
    const bool loadedBefore = Mapped("libavformat.so");
    bool goneCalled = false;
    auto gone = std::make_unique<QObject>();
    if (!loadedBefore)
        ffmpeg::CallWhenLoaded(gone.get(), [&] { goneCalled = true; });
    QObject context;
    bool called = false;
    bool mappedWhenCalled = false;
    ffmpeg::CallWhenLoaded(&context, [&] {
        called = true;
        mappedWhenCalled = Mapped("libavformat.so");
    });
    if (!loadedBefore) {
        EXPECT_FALSE(called) << "called before the libraries were in";
    }
    gone.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return called; }, 120000));
    EXPECT_TRUE(mappedWhenCalled);
    // The call for the gone context was asked for first: it would have come by now.
    EXPECT_FALSE(goneCalled);

    bool atOnce = false;
    ffmpeg::CallWhenLoaded(&context, [&] { atOnce = true; });
    EXPECT_TRUE(atOnce) << "loaded: called at once";
}

TEST(FFmpegLater, MoviesOpenAndStepThroughTheLaterLibraries)
{
    TFFMpegMovie m;
    m.OpenMovie(QStringLiteral(PLENDO_MOVIES_DIR "/gop25.mp4"));
    EXPECT_EQ(m.VideoCodecName(), QStringLiteral("h264"));
    EXPECT_EQ(m.AudioCodecName(), QStringLiteral("aac"));
    EXPECT_EQ(m.FrameCount(), 75);
    EXPECT_EQ(m.PixelFormatName(), QStringLiteral("yuv420p"));
    EXPECT_EQ(m.FrameAt(m.FrameTS(74)), 74);
    m.CloseMovie();
    EXPECT_EQ(m.FrameCount(), -1);
}
