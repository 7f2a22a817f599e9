#pragma once
// The display times of a movie's pictures, in display order: what frame numbers count.
//
// Frame n of a movie is its n-th picture in display order, counting from 0, in every movie: where
// the pictures lie on the frame grid of the stream's rate (a constant-rate movie) that is the
// picture at n frame durations; where they do not (a phone's variable rate, a gap, Matroska's
// millisecond times) it is the picture that comes n-th, wherever its time lies. A movie's own
// index does not tell that (MP4 indexes decode times, Matroska only its key frames), so a thread
// of its own reads every packet of the video stream once after the open, on a demuxer of its
// own over the same input (nothing is decoded; a short movie takes milliseconds, a large one as
// long as reading its file). Until it is done frame numbers follow the grid of the average rate.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/Threads.h"

struct AVFormatContext;
struct AVIOInterruptCB;

class TPictureTimes {
public:
    using TTimes = std::vector<int64_t>;
    // Opens a demuxer of its own over the movie's input (on the reading thread), with the given
    // interrupt callback (a stop ends a read blocked in the input), closed by the pointer's
    // deleter; null on failure.
    using TOpenInput = std::function<std::shared_ptr<AVFormatContext>(const AVIOInterruptCB &)>;
    // Called on the reading thread once the times are known (not when the reading failed).
    using TKnown = std::function<void()>;

    TPictureTimes();
    ~TPictureTimes();
    TPictureTimes(const TPictureTimes &) = delete;
    TPictureTimes &operator=(const TPictureTimes &) = delete;

    // Reads the packets of stream streamIndex (of the time base timeBase, num / den, and the first
    // time stamp origin the movie has) on a thread of its own. A reading in progress is stopped
    // first.
    void Start(TOpenInput open, int streamIndex, int timeBaseNum, int timeBaseDen, int64_t origin, TKnown known);
    // Stops the reading and forgets the times. Safe to call more than once.
    void Stop();

    // The pictures' times from the origin, ascending, each once; null until every packet has
    // been read, and for a stream whose packets do not all carry a presentation time (a raw
    // elementary stream): frame numbers then stay those of the grid.
    std::shared_ptr<const TTimes> Times() const;
    // True once the reading has ended, with or without times.
    bool Finished() const { return fFinished.load(); }

    // The times of the packets of a demuxer's video stream (streams other than it are discarded
    // unread where the demuxer can), shifted by origin: pictures before the origin and packets
    // the decoder drops (an edit list's lead-in) are left out. False when a packet has no
    // presentation time, the stream is not the video stream of that time base or the reading
    // failed; stop ends it early (false).
    static bool ReadTimes(AVFormatContext *input, int streamIndex, int timeBaseNum, int timeBaseDen, int64_t origin,
                          TTimes &times, const std::function<bool()> &stop);

private:
    class TReader;
    std::unique_ptr<TReader> fReader;
    mutable std::mutex fMutex;
    std::shared_ptr<const TTimes> fTimes;
    std::atomic<bool> fFinished{false};
};
