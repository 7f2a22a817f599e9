#pragma once
// Memory freed in bulk (a closed movie's pictures, decoders and packets, made on threads of their
// own) mostly stays with the C library's allocator: its per-thread arenas give back only what lies
// at their very end, so after a few movies tens of megabytes of freed pictures stay resident. A
// close asks for it to go back to the system; the allocator's trim runs on a thread of its own
// once no request came for a moment, never on the thread that asked (it walks every arena, and a
// click's next movie is being opened meanwhile).
#include <chrono>
#include <functional>

namespace freedmemory {

// Gives the allocator's freed memory back to the system after `after` without a further request
// (each request moves the time on). Any thread.
void ReturnSoon(std::chrono::milliseconds after = std::chrono::milliseconds(300));

// How many times the memory was given back so far.
int Returns();

// What gives it back (the C library's malloc_trim by default); tests put in one that counts.
void SetReturner(std::function<void()> returner);

} // namespace freedmemory
