#include "FFmpegLoader.h"

#include <QObject>

#ifdef PLENDO_FFMPEG_LATER

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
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

// The libraries by their versioned names, as the build found them; false (loadError set) when one
// is missing.
bool Open(std::initializer_list<const char *> files, std::vector<void *> &handles)
{
    for (const char *file : files) {
        void *h = dlopen(file, RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            const char *why = dlerror();
            loadError = std::string("FFmpeg library not loaded: ") + file + (why ? std::string(": ") + why : std::string());
            return false;
        }
        handles.push_back(h);
    }
    return true;
}

void LoadLibraries()
{
    std::vector<void *> handles;
    if (!Open({PLENDO_FFMPEG_LIBRARIES}, handles))
        return;
#define PLENDO_FFMPEG_ENTRY(name) \
    if (!Bind(handles, #name, &plendo_ffslot_##name)) \
        return;
#define PLENDO_FFMPEG_FILTER_ENTRY(name)
#include "FFmpegEntries.h"
#undef PLENDO_FFMPEG_FILTER_ENTRY
#undef PLENDO_FFMPEG_ENTRY
    loaded = true;
}

void Load()
{
    LoadLibraries();
    loadEnded.store(true, std::memory_order_release);
}

// libavfilter: the audio filters of the sound that plays (some thirty libraries more, a tenth of
// the memory the program has at rest), loaded after the others.
std::once_flag filtersOnce;
bool filtersLoaded = false;

void LoadFilters()
{
    std::call_once(loadOnce, Load);
    if (!loaded)
        return;
    std::vector<void *> handles;
    if (!Open({PLENDO_FFMPEG_FILTER_LIBRARIES}, handles))
        return;
#define PLENDO_FFMPEG_ENTRY(name)
#define PLENDO_FFMPEG_FILTER_ENTRY(name) \
    if (!Bind(handles, #name, &plendo_ffslot_##name)) \
        return;
#include "FFmpegEntries.h"
#undef PLENDO_FFMPEG_FILTER_ENTRY
#undef PLENDO_FFMPEG_ENTRY
    filtersLoaded = true;
}

[[noreturn]] void LoadFailed()
{
    std::fprintf(stderr, "Plendo: %s\n", loadError.c_str());
    std::abort();
}

} // namespace

// Called by the entry stubs on the first call of each function. Without the libraries no FFmpeg
// call can go on: the program ends with the reason instead of jumping nowhere.
extern "C" __attribute__((visibility("hidden"))) void plendo_ffmpeg_ensure_loaded()
{
    std::call_once(loadOnce, Load);
    if (!loaded)
        LoadFailed();
}

extern "C" __attribute__((visibility("hidden"))) void plendo_ffmpeg_ensure_filters_loaded()
{
    std::call_once(filtersOnce, LoadFilters);
    if (!filtersLoaded)
        LoadFailed();
}

namespace ffmpeg {

bool LoadedLater() { return true; }

void StartLoading()
{
    static std::once_flag started;
    std::call_once(started, [] { std::thread([] { std::call_once(loadOnce, Load); }).detach(); });
}

void StartLoadingFilters()
{
    static std::once_flag started;
    std::call_once(started, [] { std::thread([] { std::call_once(filtersOnce, LoadFilters); }).detach(); });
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
    for (const char *file : {PLENDO_FFMPEG_LIBRARIES, PLENDO_FFMPEG_FILTER_LIBRARIES})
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
void StartLoadingFilters() {}
bool WaitLoaded(QString *) { return true; }
void CallWhenLoaded(QObject *, std::function<void()> call) { call(); }
const void *LibraryAddress(const char *, const void *linked) { return linked; }

} // namespace ffmpeg

#endif
