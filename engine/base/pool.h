// The per-call thread pool of check_files and lint_files.
//
// Maps a function over a vector on a set of worker threads built for this
// call and hands the results to the calling thread one by one, in input
// order, as soon as each is ready, so the caller's own share of the work
// (turning results into Python objects) overlaps the workers' analysis of
// later items instead of following all of it.
// Workers are pthreads with ANALYSIS_STACK_SIZE stacks. The pool starts
// min(jobs, items) workers (jobs 0: the cores of the process's affinity
// mask), at least one even for no items (so a pool that cannot be built is
// reported on an empty call too) and never more than POOL_MAX_WORKERS; every
// worker is joined before the call returns, also when starting the pool
// failed halfway. Items are handed out one at a time through a shared index.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/base/analysis_thread.h"
#include "front/base/big_buffer.h"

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

namespace pool_detail {
// The workers of a streaming map, started but not yet joined. join() calls
// `halt(ctx)` (which tells the workers to stop and wakes those that sleep)
// and joins; the destructor joins too, so no worker outlives the call
// whatever way it leaves.
class Crew {
 public:
  Crew(void (*halt)(void*), void* ctx) : halt_(halt), ctx_(ctx) {}
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;
  ~Crew() { join(); }
  // Starts `count` workers; on a failed start joins those that started and
  // returns the failure's description.
  std::optional<std::string> start(size_t count, void* (*body)(void*), void* ctx,
                                   StartThread start);
  void join();

 private:
  void (*halt_)(void*);
  void* ctx_;
  std::vector<pthread_t> threads_;
};
}  // namespace pool_detail

// A take that gives `parallel_stream` its pauses (above): `pause()` ends
// the current batch and returns the time before which the next may not begin
// unless the map is done. The map also pauses after the last batch, before
// it joins its workers (the time returned is then of no use).
template <typename Take>
concept BatchedTake = requires(Take& t) {
  { t.pause() } -> std::same_as<PollClock::Time>;
};

// Maps `fn` over `items` on a pool of `jobs` workers and
// calls `take(i, result)` on the calling thread for i = 0, 1, ... in input
// order, each as soon as item i is done, while the workers go on with later
// items. `take` returns false to end the map early: the workers then take no
// further items and are joined before this returns. Returns nullopt when
// every item was taken (or `take` ended the map), a PoolError when the pool
// cannot be built (before any `take`). When `fn` fails on item i, the items
// before i are still taken, then the workers are stopped and joined and the
// failure is raised on the calling thread as an InternalError; an exception
// from `take` is raised likewise after the join. A taken result is destroyed
// by a worker, not by the caller: the caller's time is what bounds the map,
// and a result freed there would be freed into the workers' heaps.
// While it waits for an item, the calling thread asks `poll` at every turn
// of its clock (analysis_thread.h); false ends the map as `take` returning
// false does, and an exception from `poll` leaves after the workers have been
// joined.
//
// A BatchedTake (above) takes results in batches instead: whenever the next
// item is not done yet, the map calls `take.pause()` before it waits, and
// after a pause it hands over the next item only once every item is done or
// the time that pause() returned has come. So the caller's costs that come
// per batch (the module takes the interpreter lock for each, which can cost
// a switch interval of another thread's) follow the time the map takes,
// not the number of items. `poll` is then asked only while paused, and a
// turn that falls due when the next item is done is the take's to run:
// the take holds what the poll would need (the lock) outside pauses.
template <typename Item, typename Fn, typename Take, typename Poll = NoPoll>
std::optional<PoolError> parallel_stream(uint64_t jobs, const std::vector<Item>& items, Fn&& fn,
                                         Take&& take, StartThread start = pthread_create,
                                         Poll poll = Poll{}) {
  using R = std::invoke_result_t<Fn&, const Item&>;
  struct Ctx {
    Ctx(const std::vector<Item>& items, Fn& fn)
        : items(items), fn(fn), results(items.size()), failures(items.size()),
          done(items.size(), 0), remaining(items.size()) {}
    const std::vector<Item>& items;
    Fn& fn;
    // Per item, so tens of megabytes for a batch of 100,000 files: in huge
    // pages where they are that large (front/base/big_buffer.h), since the
    // calling thread touches all of it before any turn of its clock.
    parse::BigVector<std::optional<R>> results;
    parse::BigVector<std::exception_ptr> failures;
    // done[i] is set under `mutex` once item i has its result or failure;
    // the caller sleeps on `ready` only for the item it needs next.
    parse::BigVector<char> done;
    std::mutex mutex;
    std::condition_variable ready;
    // Results already taken, for a worker to destroy; workers with no items
    // left sleep on `idle` until there are some, or until the map ends.
    std::vector<R> spent;
    std::condition_variable idle;
    bool ended = false;
    size_t wanted = 0;
    // Items without a result or failure yet; a caller that pauses also
    // waits for this to reach 0.
    size_t remaining = 0;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
  } ctx(items, fn);
  auto body = [](void* p) -> void* {
    Ctx& c = *static_cast<Ctx*>(p);
    // Destroys the results taken so far, outside the lock; with no items
    // left, first waits for some or for the end.
    auto dispose = [&c](bool wait) {
      std::vector<R> batch;
      {
        std::unique_lock<std::mutex> hold(c.mutex);
        if (wait) c.idle.wait(hold, [&] { return c.ended || !c.spent.empty(); });
        batch.swap(c.spent);
      }
      return !batch.empty();
    };
    for (;;) {
      dispose(false);
      if (c.stop.load(std::memory_order_relaxed)) break;
      size_t i = c.next.fetch_add(1, std::memory_order_relaxed);
      if (i >= c.items.size()) {
        while (dispose(true)) {
        }
        break;
      }
      bool failed = false;
      try {
        c.results[i].emplace(c.fn(c.items[i]));
      } catch (...) {
        c.failures[i] = thread_detail::as_internal_failure();
        failed = true;
      }
      bool wake;
      {
        std::lock_guard<std::mutex> hold(c.mutex);
        c.done[i] = 1;
        --c.remaining;
        wake = c.wanted == i || c.remaining == 0;
      }
      if (wake) c.ready.notify_one();
      // Items after a failure are of no use: the call fails at it.
      if (failed) c.stop.store(true, std::memory_order_relaxed);
    }
    return nullptr;
  };
  auto halt = [](void* p) {
    Ctx& c = *static_cast<Ctx*>(p);
    {
      std::lock_guard<std::mutex> hold(c.mutex);
      c.ended = true;
      c.stop.store(true, std::memory_order_relaxed);
    }
    c.idle.notify_all();
  };
  pool_detail::Crew crew(halt, &ctx);
  if (std::optional<std::string> error =
          crew.start(pool_workers(jobs, items.size()), body, &ctx, start))
    return PoolError{std::move(*error)};
  // The caller is asked at every turn of its clock, whether that time went
  // into waiting for items or into taking them; a clocked poll brings the
  // clock of its whole call, so the turns go on from those before the map.
  PollClock local;
  PollClock& clock = clock_of(poll, local);
  // After a pause (BatchedTake), the time the next batch may begin.
  std::optional<PollClock::Time> resume;
  for (size_t i = 0; i < items.size(); ++i) {
    bool stopped = false;
    {
      std::unique_lock<std::mutex> hold(ctx.mutex);
      ctx.wanted = i;
      auto is_done = [&] { return ctx.done[i] != 0; };
      if constexpr (BatchedTake<Take>) {
        if (!is_done() && !resume) {
          hold.unlock();
          // The batch's results go to the workers now, with one wake-up:
          // one per item would wake a sleeping worker for each (a context
          // switch per result, on a machine that has none to spare).
          ctx.idle.notify_all();
          resume = take.pause();
          hold.lock();
        }
        // Done, and the pause over (or nothing left to wait for).
        auto go = [&] {
          return is_done() &&
                 (!resume || ctx.remaining == 0 || std::chrono::steady_clock::now() >= *resume);
        };
        while (!go()) {
          if constexpr (std::is_same_v<Poll, NoPoll>) {
            if (!is_done()) {
              ctx.ready.wait(hold, is_done);
            } else {
              ctx.ready.wait_until(hold, *resume, go);
            }
          } else {
            PollClock::Time until = is_done() ? std::min(*resume, clock.next()) : clock.next();
            if (ctx.ready.wait_until(hold, until, go)) break;
            if (!clock.due()) continue;
            // The take runs a turn that falls due when it can begin.
            if (is_done()) break;
            hold.unlock();
            stopped = !ask(poll, local);
            hold.lock();
            if (stopped) break;
          }
        }
        resume.reset();
      } else if constexpr (std::is_same_v<Poll, NoPoll>) {
        ctx.ready.wait(hold, is_done);
      } else {
        while (!is_done() || clock.due()) {
          if (!is_done() && ctx.ready.wait_until(hold, clock.next(), is_done)) break;
          // The poll may take the interpreter lock: never while holding the
          // mutex that the workers need to finish.
          hold.unlock();
          stopped = !ask(poll, local);
          hold.lock();
          if (stopped) break;
        }
      }
    }
    if (stopped) break;
    if (ctx.failures[i]) {
      crew.join();
      std::rethrow_exception(ctx.failures[i]);
    }
    bool more;
    try {
      more = take(i, std::move(*ctx.results[i]));
    } catch (...) {
      crew.join();
      throw;
    }
    {
      std::lock_guard<std::mutex> hold(ctx.mutex);
      ctx.spent.push_back(std::move(*ctx.results[i]));
    }
    ctx.results[i].reset();
    if constexpr (!BatchedTake<Take>) ctx.idle.notify_one();
    if (!more) break;
  }
  // The join waits for the workers to destroy the last batch and end, which
  // on a machine full of other calls' workers can take a while: what the
  // take holds meanwhile (the interpreter's lock) would hold up every other
  // caller.
  if constexpr (BatchedTake<Take>) take.pause();
  crew.join();
  return std::nullopt;
}

}  // namespace tw::engine
