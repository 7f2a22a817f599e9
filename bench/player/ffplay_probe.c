// Preloaded into ffplay (LD_PRELOAD) to stamp what it shows and plays, on CLOCK_MONOTONIC:
//   F <frame number> <ns>   the frame number read from the picture uploaded last, when
//                           SDL_RenderPresent is called (R <ns> when that call returns);
//   A <ns>                  a sound onset (a beep after at least 200 ms of silence), at the time
//                           the device callback handed its buffer over plus the onset's place in it.
// The frame number is the 16-block binary strip at the top left of the bench fixtures (bit i is
// block i, 32 luma pixels wide and 32 high; white is 1). Lines go to $FFPLAY_PROBE_LOG.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <SDL2/SDL.h>

static FILE *probeLog;
static int lastFrame = -1;
static SDL_AudioCallback appCallback;
static void *appUserdata;
static SDL_AudioSpec obtainedSpec;
static int64_t silentFrames;

static int64_t NowNs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static FILE *Log(void)
{
    if (!probeLog) {
        const char *path = getenv("FFPLAY_PROBE_LOG");
        probeLog = fopen(path ? path : "/dev/null", "w");
    }
    return probeLog;
}

static int ReadFrameNumber(const Uint8 *y, int pitch)
{
    if (!y || pitch < 16 * 32)
        return -1;
    int n = 0;
    for (int bit = 0; bit < 16; ++bit)
        if (y[16 * pitch + bit * 32 + 16] > 128)
            n |= 1 << bit;
    return n;
}

int SDL_UpdateYUVTexture(SDL_Texture *texture, const SDL_Rect *rect, const Uint8 *Yplane, int Ypitch,
                         const Uint8 *Uplane, int Upitch, const Uint8 *Vplane, int Vpitch)
{
    static int (*real)(SDL_Texture *, const SDL_Rect *, const Uint8 *, int, const Uint8 *, int, const Uint8 *, int);
    if (!real)
        real = dlsym(RTLD_NEXT, "SDL_UpdateYUVTexture");
    lastFrame = ReadFrameNumber(Yplane, Ypitch);
    return real(texture, rect, Yplane, Ypitch, Uplane, Upitch, Vplane, Vpitch);
}

void SDL_RenderPresent(SDL_Renderer *renderer)
{
    static void (*real)(SDL_Renderer *);
    if (!real)
        real = dlsym(RTLD_NEXT, "SDL_RenderPresent");
    fprintf(Log(), "F %d %lld\n", lastFrame, (long long)NowNs());
    real(renderer);
    fprintf(Log(), "R %lld\n", (long long)NowNs());
}

static void ProbeCallback(void *userdata, Uint8 *stream, int len)
{
    (void)userdata;
    const int64_t t = NowNs();
    appCallback(appUserdata, stream, len);
    if (obtainedSpec.format != AUDIO_S16SYS || obtainedSpec.channels < 1 || obtainedSpec.freq <= 0)
        return;
    const int16_t *s = (const int16_t *)stream;
    const int frames = len / 2 / obtainedSpec.channels;
    for (int i = 0; i < frames; ++i) {
        const int v = abs(s[i * obtainedSpec.channels]);
        if (v > 8000) {
            if (silentFrames >= obtainedSpec.freq / 5)
                fprintf(Log(), "A %lld\n", (long long)(t + (int64_t)i * 1000000000 / obtainedSpec.freq));
            silentFrames = 0;
        } else if (v < 1000) {
            ++silentFrames;
        }
    }
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char *device, int iscapture, const SDL_AudioSpec *desired,
                                      SDL_AudioSpec *obtained, int allowed_changes)
{
    static SDL_AudioDeviceID (*real)(const char *, int, const SDL_AudioSpec *, SDL_AudioSpec *, int);
    if (!real)
        real = dlsym(RTLD_NEXT, "SDL_OpenAudioDevice");
    if (iscapture || !desired || !desired->callback)
        return real(device, iscapture, desired, obtained, allowed_changes);
    SDL_AudioSpec wanted = *desired;
    appCallback = desired->callback;
    appUserdata = desired->userdata;
    wanted.callback = ProbeCallback;
    wanted.userdata = NULL;
    SDL_AudioSpec got;
    const SDL_AudioDeviceID id = real(device, iscapture, &wanted, &got, allowed_changes);
    if (id) {
        obtainedSpec = got;
        silentFrames = got.freq;
        fprintf(Log(), "S %d %d %d\n", got.freq, got.channels, got.samples);
        if (obtained) {
            *obtained = got;
            obtained->callback = desired->callback;
            obtained->userdata = desired->userdata;
        }
    }
    return id;
}

__attribute__((destructor)) static void CloseLog(void)
{
    if (probeLog)
        fclose(probeLog);
}
