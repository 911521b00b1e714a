// The per-call thread pool of check_files and lint_files.
//
// One operation: map a function over a vector on a set of worker threads
// built for this call, the caller waiting, results in the vector's order.
// Workers are pthreads with ANALYSIS_STACK_SIZE stacks. The pool starts
// min(jobs, items) workers (jobs 0: the cores of the process's affinity
// mask), at least one even for no items (so a pool that cannot be built is
// reported on an empty call too) and never more than POOL_MAX_WORKERS; every
// worker is joined before the call returns, also when starting the pool
// failed halfway. Items are handed out one at a time through a shared index.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/base/analysis_thread.h"

namespace tw::engine {

inline constexpr size_t POOL_MAX_WORKERS = 256;

// The processors of this process's affinity mask (at least 1).
size_t available_cores();
// How many workers a pool of `jobs` starts for `items` items.
size_t pool_workers(uint64_t jobs, size_t items);

// The pool could not be built: the module raises OSError with `message`.
struct PoolError {
  std::string message;
};

template <typename R>
using PoolResult = std::variant<std::vector<R>, PoolError>;

namespace pool_detail {
// Starts `count` workers running body(ctx), then joins every worker that
// started. When a start fails, sets `*stop` before joining and returns the
// failure's description.
std::optional<std::string> run_workers(size_t count, void* (*body)(void*), void* ctx,
                                       std::atomic<bool>* stop, StartThread start);
}  // namespace pool_detail

// Maps `fn` over `items` on a pool of `jobs` workers; `fn` is called from
// several workers at once, so it must only read shared state. Returns the results in
// input order, or a PoolError when the pool cannot be built. When `fn` fails
// on some item, the workers take no further items, and the failure of the
// first failing item in input order is raised again on the calling thread
// (as an InternalError) once every worker has been joined.
template <typename Item, typename Fn>
auto parallel_map(uint64_t jobs, const std::vector<Item>& items, Fn&& fn,
                  StartThread start = pthread_create)
    -> PoolResult<std::invoke_result_t<Fn&, const Item&>> {
  using R = std::invoke_result_t<Fn&, const Item&>;
  struct Ctx {
    const std::vector<Item>& items;
    Fn& fn;
    std::vector<std::optional<R>> results;
    std::vector<std::exception_ptr> failures;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
  } ctx{items, fn, std::vector<std::optional<R>>(items.size()),
        std::vector<std::exception_ptr>(items.size())};
  auto body = [](void* p) -> void* {
    Ctx& c = *static_cast<Ctx*>(p);
    for (;;) {
      if (c.stop.load(std::memory_order_relaxed)) break;
      size_t i = c.next.fetch_add(1, std::memory_order_relaxed);
      if (i >= c.items.size()) break;
      try {
        c.results[i].emplace(c.fn(c.items[i]));
      } catch (...) {
        c.failures[i] = thread_detail::as_internal_failure();
        c.stop.store(true, std::memory_order_relaxed);
      }
    }
    return nullptr;
  };
  std::optional<std::string> error =
      pool_detail::run_workers(pool_workers(jobs, items.size()), body, &ctx, &ctx.stop, start);
  if (error) return PoolError{std::move(*error)};
  for (const std::exception_ptr& f : ctx.failures)
    if (f) std::rethrow_exception(f);
  std::vector<R> out;
  out.reserve(items.size());
  for (std::optional<R>& r : ctx.results) out.push_back(std::move(*r));
  return out;
}

}  // namespace tw::engine
