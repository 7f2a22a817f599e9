#include "CloseRequest.h"

#include <atomic>

namespace closing {

namespace {
// Lock-free, so that the signal handler may set it.
std::atomic<bool> gAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free);
} // namespace

void Ask()
{
    gAsked.store(true, std::memory_order_relaxed);
}

bool Asked()
{
    return gAsked.load(std::memory_order_relaxed);
}

} // namespace closing
