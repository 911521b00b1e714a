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
//
// The calling thread runs the host's code while the workers go on (the take
// turns results into Python objects and may call the host back; the poll
// runs signal handlers), and that code may fork. The child has only the
// calling thread: the workers, and whatever they held of the map's mutex
// and condition variables, stayed in the parent. So after each take and
// each poll the map looks whether it now runs in such a child, and if so
// ends with ForkedAwayError, joining no worker and destroying nothing the
// workers shared (a condition variable that counts a parent's thread among
// its waiters cannot be destroyed, and the mutex may be held for good).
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
#include <new>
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
  // `mark`: the map's, which outlives the crew.
  Crew(void (*halt)(void*), void* ctx, const thread_detail::ForkMark& mark)
      : halt_(halt), ctx_(ctx), mark_(mark) {}
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;
  ~Crew() { join(); }
  // Starts `count` workers; on a failed start joins those that started and
  // returns the failure's description.
  std::optional<std::string> start(size_t count, void* (*body)(void*), void* ctx,
                                   StartThread start);
  // Halts and joins the workers; in a child of a fork made since they
  // started, only forgets them (they are the parent's, and halting them
  // would take a mutex that one of them may hold).
  void join();

 private:
  void (*halt_)(void*);
  void* ctx_;
  const thread_detail::ForkMark& mark_;
  std::vector<pthread_t> threads_;
};

// A T that the workers of a map share, made in place and destroyed only in
// the process that made it (by T's `mark`): in a child of a fork made while
// the workers ran, its condition variables may count the parent's threads
// among their waiters (destroying one would wait for them for ever) and its
// mutex may be held by one of them. The child leaves it, and what it holds,
// as it is.
template <typename T>
class Shared {
 public:
  template <typename... Args>
  explicit Shared(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  ~Shared() {
    if (!get().mark.in_child()) get().~T();
  }
  T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

// What the workers and the calling thread of one map share.
template <typename Item, typename Fn, typename R>
struct Stream {
  Stream(const std::vector<Item>& items, Fn& fn)
      : items(items), fn(fn), results(items.size()), failures(items.size()), done(items.size(), 0),
        remaining(items.size()) {}
  const std::vector<Item>& items;
  Fn& fn;
  // Per item, so tens of megabytes for a batch of 100,000 files: in huge
  // pages where they are that large (front/base/big_buffer.h), since the
  // calling thread touches all of it before any turn of its clock.
  parse::BigVector<std::optional<R>> results;
  parse::BigVector<std::exception_ptr> failures;
  // done[i] is set under `mutex` once item i has its result or failure; a
  // worker wakes the caller on `ready` when it finishes the item the caller
  // wants next, or the last item.
  parse::BigVector<char> done;
  std::mutex mutex;
  std::condition_variable ready;
  // Results already taken, for a worker to destroy; workers with no items
  // left sleep on `idle` until there are some, or until the map ends.
  std::vector<R> spent;
  std::condition_variable idle;
  bool ended = false;
  size_t wanted = 0;
  // Items without a result or failure yet.
  size_t remaining = 0;
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  // The fork generation the map began in: after the calling thread ran
  // the host's code (a take, a poll), and without `mutex`, the map ends in
  // the child of a fork that code made.
  const thread_detail::ForkMark mark;

  // Under `mutex`.
  bool is_done(size_t i) const { return done[i] != 0; }

  // A worker's life: items through the shared index until none are left or
  // the map stops, destroying the spent results between them.
  static void* work(void* p) {
    Stream& c = *static_cast<Stream*>(p);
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
  }

  // Tells the workers to stop and wakes those that sleep (Crew's halt).
  static void halt(void* p) {
    Stream& c = *static_cast<Stream*>(p);
    {
      std::lock_guard<std::mutex> hold(c.mutex);
      c.ended = true;
      c.stop.store(true, std::memory_order_relaxed);
    }
    c.idle.notify_all();
  }
};

// The three ways the calling thread waits for item i before taking it. Each
// is entered and left with `hold` locked, and returns false when the poll
// said to stop.

// Without a poll, taking item by item: until the item is done.
template <typename S>
bool wait_plain(S& s, std::unique_lock<std::mutex>& hold, size_t i) {
  s.ready.wait(hold, [&] { return s.is_done(i); });
  return true;
}

// With a poll, taking item by item: until the item is done, asking the poll
// at every turn of `clock` meanwhile, and once more when a turn falls due as
// the item is done (the take holds nothing the poll needs).
template <typename S, typename Poll>
bool wait_polled(S& s, std::unique_lock<std::mutex>& hold, size_t i, Poll& poll, PollClock& clock,
                 PollClock& local) {
  auto is_done = [&] { return s.is_done(i); };
  while (!is_done() || clock.due()) {
    if (!is_done() && s.ready.wait_until(hold, clock.next(), is_done)) break;
    // The poll may take the interpreter lock: never while holding the
    // mutex that the workers need to finish.
    hold.unlock();
    bool go_on = ask(poll, local);
    s.mark.end_if_forked();
    hold.lock();
    if (!go_on) return false;
  }
  return true;
}

// Taking in batches (a BatchedTake). Contract: whenever the next item is not
// done when the caller wants it, the batch ends: the spent results go to the
// workers with one wake-up (one per result would wake a sleeping worker for
// each, a context switch per result on a machine that has none to spare),
// and `take.pause()` names when the next batch may begin. The next item is
// then handed over once it is done and that time has come, or as soon as it
// is done when every item is (nothing is left to wait for). So the take's
// costs that come per batch follow the time the map takes, not its items.
// With a poll, the poll is asked only while paused, at the turns of `clock`:
// outside pauses the take holds what the poll would need (the interpreter's
// lock), so a turn that falls due when the next item is done begins the
// batch at once and is the take's to run.
// The wait is in two steps, each with the wake-up that ends it: first for
// the item (a worker wakes the caller for the item it wants), then for the
// pause's end (a timeout) or the last item (whose worker wakes the caller).
// One wait for both would sleep past the pause's end to the clock's next
// turn whenever the item came first, since nothing wakes the caller then.
template <typename S, typename Take, typename Poll>
class BatchedWait {
 public:
  BatchedWait(S& s, Take& take, Poll& poll, PollClock& clock, PollClock& local)
      : s_(s), take_(take), poll_(poll), clock_(clock), local_(local) {}

  bool operator()(std::unique_lock<std::mutex>& hold, size_t i) {
    auto is_done = [&] { return s_.is_done(i); };
    if (!is_done() && !resume_) {
      hold.unlock();
      s_.idle.notify_all();
      resume_ = take_.pause();
      hold.lock();
    }
    bool go_on = true;
    while (go_on) {
      if (!is_done()) {
        if constexpr (kPolled) {
          if (s_.ready.wait_until(hold, clock_.next(), is_done) || !clock_.due()) continue;
          go_on = ask_unlocked(hold);
        } else {
          s_.ready.wait(hold, is_done);
        }
        continue;
      }
      if (!resume_ || s_.remaining == 0 || std::chrono::steady_clock::now() >= *resume_) break;
      if constexpr (kPolled) {
        // The take runs this turn as it begins the batch.
        if (clock_.due()) break;
        s_.ready.wait_until(hold, std::min(*resume_, clock_.next()), [&] { return s_.remaining == 0; });
      } else {
        s_.ready.wait_until(hold, *resume_, [&] { return s_.remaining == 0; });
      }
    }
    resume_.reset();
    return go_on;
  }

 private:
  static constexpr bool kPolled = !std::is_same_v<Poll, NoPoll>;
  bool ask_unlocked(std::unique_lock<std::mutex>& hold) {
    hold.unlock();
    bool go_on = ask(poll_, local_);
    s_.mark.end_if_forked();
    hold.lock();
    return go_on;
  }
  S& s_;
  Take& take_;
  Poll& poll_;
  PollClock& clock_;
  PollClock& local_;
  // After a pause, the time the next batch may begin.
  std::optional<PollClock::Time> resume_;
};
}  // namespace pool_detail

// A take that gives `parallel_stream` its pauses (above): `pause()` ends
// the current batch and returns the time before which the next may not begin
// unless the map is done. The map also pauses before it joins its workers,
// on every way out (the time returned is then of no use).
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
// joined. A take or a poll that forked leaves the child with ForkedAwayError
// (see the top of this file), after the take's pause.
// A BatchedTake takes results in batches instead (pool_detail::BatchedWait):
// its costs per batch follow the time the map takes, not its items, and it
// is paused whenever the map joins its workers, which can take as long as
// the items in hand: what the take holds meanwhile (the interpreter's lock)
// would hold up every other caller.
template <typename Item, typename Fn, typename Take, typename Poll = NoPoll>
std::optional<PoolError> parallel_stream(uint64_t jobs, const std::vector<Item>& items, Fn&& fn,
                                         Take&& take, StartThread start = pthread_create,
                                         Poll poll = Poll{}) {
  using R = std::invoke_result_t<Fn&, const Item&>;
  using S = pool_detail::Stream<Item, std::remove_reference_t<Fn>, R>;
  using TakeT = std::remove_reference_t<Take>;
  constexpr bool kBatched = BatchedTake<TakeT>;
  pool_detail::Shared<S> shared(items, fn);
  S& stream = shared.get();
  pool_detail::Crew crew(&S::halt, &stream, stream.mark);
  if (std::optional<std::string> error =
          crew.start(pool_workers(jobs, items.size()), &S::work, &stream, start))
    return PoolError{std::move(*error)};
  auto join = [&] {
    if constexpr (kBatched) take.pause();
    crew.join();
  };
  // The caller is asked at every turn of its clock, whether that time went
  // into waiting for items or into taking them; a clocked poll brings the
  // clock of its whole call, so the turns go on from those before the map.
  PollClock local;
  PollClock& clock = clock_of(poll, local);
  pool_detail::BatchedWait<S, TakeT, Poll> batched(stream, take, poll, clock, local);
  for (size_t i = 0; i < items.size(); ++i) {
    bool go_on;
    {
      std::unique_lock<std::mutex> hold(stream.mutex);
      stream.wanted = i;
      try {
        if constexpr (kBatched)
          go_on = batched(hold, i);
        else if constexpr (std::is_same_v<Poll, NoPoll>)
          go_on = pool_detail::wait_plain(stream, hold, i);
        else
          go_on = pool_detail::wait_polled(stream, hold, i, poll, clock, local);
      } catch (...) {
        // A poll that throws leaves with the mutex given away.
        if (hold.owns_lock()) hold.unlock();
        join();
        throw;
      }
    }
    if (!go_on) break;
    if (stream.failures[i]) {
      join();
      std::rethrow_exception(stream.failures[i]);
    }
    bool more;
    try {
      more = take(i, std::move(*stream.results[i]));
      stream.mark.end_if_forked();
    } catch (...) {
      join();
      throw;
    }
    {
      std::lock_guard<std::mutex> hold(stream.mutex);
      stream.spent.push_back(std::move(*stream.results[i]));
    }
    stream.results[i].reset();
    if constexpr (!kBatched) stream.idle.notify_one();
    if (!more) break;
  }
  join();
  return std::nullopt;
}

}  // namespace tw::engine
