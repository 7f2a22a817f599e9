#include "FFmpegLoader.h"

#include <QObject>

#ifdef PLENDO_FFMPEG_LATER

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <dlfcn.h>

#include <QTimer>

#define PLENDO_FFMPEG_ENTRY(name) extern "C" __attribute__((visibility("hidden"))) void *plendo_ffslot_##name;
#include "FFmpegEntries.h"
#undef PLENDO_FFMPEG_ENTRY

namespace {

std::once_flag loadOnce;
bool loaded = false;
std::string loadError;
// Set when the load has ended, well or not: what a caller that must not wait polls.
std::atomic<bool> loadEnded{false};

bool Bind(const std::vector<void *> &handles, const char *name, void **slot)
{
    for (void *h : handles)
        if (void *address = dlsym(h, name)) {
            // Another thread may jump through the slot meanwhile: it sees the waiting stub or the function.
            __atomic_store_n(slot, address, __ATOMIC_RELEASE);
            return true;
        }
    loadError = std::string("FFmpeg function not found: ") + name;
    return false;
}

void LoadLibraries()
{
    // The libraries by their versioned names, as the build found them (PLENDO_FFMPEG_LIBRARIES).
    std::vector<void *> handles;
    for (const char *file : {PLENDO_FFMPEG_LIBRARIES}) {
        void *h = dlopen(file, RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            const char *why = dlerror();
            loadError = std::string("FFmpeg library not loaded: ") + file + (why ? std::string(": ") + why : std::string());
            return;
        }
        handles.push_back(h);
    }
#define PLENDO_FFMPEG_ENTRY(name) \
    if (!Bind(handles, #name, &plendo_ffslot_##name)) \
        return;
#include "FFmpegEntries.h"
#undef PLENDO_FFMPEG_ENTRY
    loaded = true;
}

void Load()
{
    LoadLibraries();
    loadEnded.store(true, std::memory_order_release);
}

} // namespace

// Called by the entry stubs on the first call of each function. Without the libraries no FFmpeg
// call can go on: the program ends with the reason instead of jumping nowhere.
extern "C" __attribute__((visibility("hidden"))) void plendo_ffmpeg_ensure_loaded()
{
    std::call_once(loadOnce, Load);
    if (!loaded) {
        std::fprintf(stderr, "Plendo: %s\n", loadError.c_str());
        std::abort();
    }
}

namespace ffmpeg {

bool LoadedLater() { return true; }

void StartLoading()
{
    static std::once_flag started;
    std::call_once(started, [] { std::thread([] { std::call_once(loadOnce, Load); }).detach(); });
}

bool WaitLoaded(QString *error)
{
    std::call_once(loadOnce, Load);
    if (!loaded && error)
        *error = QString::fromStdString(loadError);
    return loaded;
}

void CallWhenLoaded(QObject *context, std::function<void()> call)
{
    if (loadEnded.load(std::memory_order_acquire)) {
        call();
        return;
    }
    StartLoading();
    // Polled: the loading thread never touches a QObject, which may be gone when it ends.
    auto *poll = new QTimer(context);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, context, [poll, call = std::move(call)] {
        if (!loadEnded.load(std::memory_order_acquire))
            return;
        poll->stop();
        poll->deleteLater();
        call();
    });
    poll->start();
}

const void *LibraryAddress(const char *name, const void *linked)
{
    if (!WaitLoaded())
        return linked;
    for (const char *file : {PLENDO_FFMPEG_LIBRARIES})
        if (void *h = dlopen(file, RTLD_LAZY | RTLD_NOLOAD)) {
            void *address = dlsym(h, name);
            dlclose(h);
            if (address)
                return address;
        }
    return linked;
}

} // namespace ffmpeg

#else

namespace ffmpeg {

bool LoadedLater() { return false; }
void StartLoading() {}
bool WaitLoaded(QString *) { return true; }
void CallWhenLoaded(QObject *, std::function<void()> call) { call(); }
const void *LibraryAddress(const char *, const void *linked) { return linked; }

} // namespace ffmpeg

#endif
