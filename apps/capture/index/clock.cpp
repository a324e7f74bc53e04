/*
 * Blocks the calling thread for at least the given duration.
 */
#include "apps/capture/index/clock.h"

#include <thread>

namespace zonte::index {

void SteadyClock::sleep(std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace zonte::index
