#pragma once
// FFmpeg's libraries (and SDL2's) off the start-up path: the program calls them through entry stubs
// and loads the libraries on a background thread once the window is shown; the first call waits for
// the load. Builds that link them directly (the tests, other platforms) have the same calls, as
// no-ops.

#include <functional>

#include <QString>

class QObject;

namespace ffmpeg {

// True when FFmpeg is loaded after start-up rather than linked.
bool LoadedLater();
// Starts loading the libraries on a background thread; later calls do nothing.
void StartLoading();
// The same for libavfilter (the sound's filters), which otherwise loads with its first call.
void StartLoadingFilters();
// Waits for the load; false (and the reason) when a library or one of its functions is missing.
bool WaitLoaded(QString *error = nullptr);
// Runs call on the GUI thread once the libraries are in (at once when they are, or when FFmpeg is
// linked), without blocking the thread meanwhile; starts the load. Dropped with context.
void CallWhenLoaded(QObject *context, std::function<void()> call);
// The address of an FFmpeg function in its library (for telling which file it came from): the
// library's own address when loaded later, else linked (the address given).
const void *LibraryAddress(const char *name, const void *linked);

} // namespace ffmpeg
