// Starting and joining the workers of a per-call pool.
//
// Every worker that was started is joined before the call returns, also when
// a later start failed: the workers borrow the caller's items and results,
// so none may outlive the call.
#include "engine/base/pool.h"

#include <sched.h>

#include <algorithm>

namespace tw::engine {

size_t available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<size_t>(n) : 1;
}

size_t pool_workers(uint64_t jobs, size_t items) {
  uint64_t want = jobs == 0 ? available_cores() : jobs;
  want = std::min<uint64_t>(want, items);
  want = std::min<uint64_t>(want, POOL_MAX_WORKERS);
  return want == 0 ? 1 : static_cast<size_t>(want);
}

namespace pool_detail {

std::optional<std::string> Crew::start(size_t count, void* (*body)(void*), void* ctx,
                                       StartThread start) {
  threads_.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    pthread_t t;
    if (int err = thread_detail::start_thread(start, &t, body, ctx)) {
      join();
      return "a worker thread of the pool could not be started: " + thread_detail::os_reason(err);
    }
    threads_.push_back(t);
  }
  return std::nullopt;
}

void Crew::join() {
  if (mark_.in_child()) {
    threads_.clear();
    return;
  }
  halt_(ctx_);
  for (pthread_t t : threads_) thread_detail::join_thread(t);
  threads_.clear();
}

}  // namespace pool_detail
}  // namespace tw::engine
