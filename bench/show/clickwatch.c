/* clickwatch X Y RX RY RW RH [TIMEOUT_MS [SETTLE_MS]]: a real click at root position X,Y (XTEST,
   as a mouse does), then the root window's region RX,RY,RW,RH read back from the X server as fast
   as it can be (XGetImage) until it has not changed for SETTLE_MS (default 1000) or TIMEOUT_MS
   passed (default 10000). Prints one JSON object: the click's time, and for each change of the
   region the time of the read that first showed it (ms after the click), the read before it (the
   change happened between the two) and how far that picture lies from the settled one (mean
   absolute difference of the channels, 0-255). The first change whose picture is the settled one
   is the frame on screen. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

typedef int (*TFakeButton)(Display *, unsigned, Bool, unsigned long);
typedef int (*TFakeMotion)(Display *, int, int, int, unsigned long);

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

typedef struct {
    double at, before;
    unsigned char *pixels;
} Change;

int main(int argc, char **argv)
{
    if (argc < 7) {
        fprintf(stderr, "usage: clickwatch X Y RX RY RW RH [TIMEOUT_MS [SETTLE_MS]]\n");
        return 2;
    }
    const int x = atoi(argv[1]), y = atoi(argv[2]);
    const int rx = atoi(argv[3]), ry = atoi(argv[4]), rw = atoi(argv[5]), rh = atoi(argv[6]);
    const double timeout = argc > 7 ? atof(argv[7]) : 10000, settle = argc > 8 ? atof(argv[8]) : 1000;
    Display *d = XOpenDisplay(NULL);
    void *xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!d || !xtst || rw <= 0 || rh <= 0) {
        fprintf(stderr, "clickwatch: no display or no libXtst\n");
        return 1;
    }
    const TFakeButton button = (TFakeButton)dlsym(xtst, "XTestFakeButtonEvent");
    const TFakeMotion motion = (TFakeMotion)dlsym(xtst, "XTestFakeMotionEvent");
    const Window root = DefaultRootWindow(d);
    const size_t size = (size_t)rw * rh * 4;
    enum { MaxChanges = 4096 };
    Change *changes = calloc(MaxChanges, sizeof *changes);
    int n = 0;
    unsigned char *last = malloc(size);
    /* The region before the click. */
    XImage *im = XGetImage(d, root, rx, ry, rw, rh, AllPlanes, ZPixmap);
    if (!im || im->bits_per_pixel != 32) {
        fprintf(stderr, "clickwatch: no 32-bit image of the region\n");
        return 1;
    }
    memcpy(last, im->data, size);
    XDestroyImage(im);
    /* The pointer is moved there first (a mouse is there before it presses). */
    motion(d, -1, x, y, CurrentTime);
    XSync(d, False);
    const double t0 = Now();
    button(d, 1, True, CurrentTime);
    button(d, 1, False, CurrentTime);
    XFlush(d);
    double previous = t0, lastChange = t0;
    long reads = 0;
    for (;;) {
        const double before = Now();
        im = XGetImage(d, root, rx, ry, rw, rh, AllPlanes, ZPixmap);
        const double after = Now();
        ++reads;
        if (im) {
            if (memcmp(im->data, last, size) != 0 && n < MaxChanges) {
                /* The change came between the last read's start and this one's. */
                changes[n].before = previous - t0;
                changes[n].at = before - t0;
                changes[n].pixels = malloc(size);
                memcpy(changes[n].pixels, im->data, size);
                memcpy(last, im->data, size);
                ++n;
                lastChange = after;
            }
            XDestroyImage(im);
        }
        previous = before;
        if (after - t0 > timeout || (n > 0 && after - lastChange > settle))
            break;
    }
    printf("{\"clickAt\":%.3f,\"reads\":%ld,\"changes\":[", t0, reads);
    for (int i = 0; i < n; ++i) {
        double diff = 0;
        const unsigned char *a = changes[i].pixels, *b = changes[n - 1].pixels;
        for (size_t k = 0; k < size; k += 4)
            diff += abs(a[k] - b[k]) + abs(a[k + 1] - b[k + 1]) + abs(a[k + 2] - b[k + 2]);
        printf("%s{\"at\":%.2f,\"before\":%.2f,\"diff\":%.3f}", i ? "," : "", changes[i].at, changes[i].before,
               diff / ((double)rw * rh * 3));
    }
    printf("]}\n");
    XCloseDisplay(d);
    return n > 0 ? 0 : 3;
}
