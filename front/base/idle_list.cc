/*
 * Provides the coarse monotonic millisecond clock that stamps entries given back to the pools, and
 * the keep time they are shed after.
 */
#include "front/base/idle_list.h"

#include <time.h>

#include <atomic>

namespace tw::parse {

namespace {
std::atomic<uint64_t> g_keep_ms{kKeepIdleMs};
}  // namespace

uint64_t idle_clock_ms() noexcept {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  // Seconds to ms plus nanoseconds to ms: 2 s and 5,300,000 ns give 2005.
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

uint64_t keep_idle_ms() noexcept { return g_keep_ms.load(std::memory_order_relaxed); }

void set_keep_idle_ms(uint64_t ms) noexcept { g_keep_ms.store(ms, std::memory_order_relaxed); }

}  // namespace tw::parse
