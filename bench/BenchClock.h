#pragma once
// The CPU time of the calling thread, the measure the benchmarks report beside wall time (other
// work on the machine changes it far less).
#include <ctime>

inline double ThreadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
