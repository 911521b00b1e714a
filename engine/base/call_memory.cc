// Judging what a call left behind, and the thread that gives it back once
// calls stop.
//
// The waiting thread exists only from the end of a watched call until the
// give-back it waits for (or interpreter exit): a host that makes no more
// calls has none. It detaches itself when it ends on its own, and is joined
// when the interpreter's exit ends it. It runs on a small stack of the
// system's (it only waits, sweeps the heaps and trims), with every signal
// blocked, so that the host's Ctrl-C always reaches one of the host's own
// threads. Its state is guarded by one mutex, held across fork() so that a
// child never inherits it locked; the child has no waiting thread, and its
// next call starts one when the parent was waiting.
#include "engine/base/call_memory.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "engine/base/thread_stacks.h"
#include "front/base/big_buffer.h"
#include "front/base/heap.h"
#include "front/base/scratch.h"

namespace tw::engine {

namespace {

using Clock = std::chrono::steady_clock;

// The waiting thread's stack: its frames and the static TLS that glibc
// carves from it.
constexpr size_t kWaiterStackBytes = size_t{256} << 10;

std::atomic<uint64_t> g_idle_ms{kIdleGiveBackMs};

struct Wait {
  std::mutex lock;
  // The waiting thread sleeps on it until its give-back is due.
  std::condition_variable wake;
  size_t in_flight = 0;  // watched calls between watch() and their end
  Clock::time_point last_end{};
  bool pending = false;  // a watched call ended since the last give-back
  bool running = false;  // the waiting thread exists
  bool giving = false;   // ... and is giving memory back now
  bool joined = false;   // ... and end_idle_wait joins it
  bool ended = false;    // interpreter exit: no thread starts
  pthread_t thread{};
};

// A child of fork() whose parent was waiting: the child's next call, of any
// size, starts the wait again (the child has the parent's memory, not its
// thread).
std::atomic<bool> g_orphaned{false};

Wait& wait_state() noexcept {
  // In static storage, so that making it never fails for want of memory
  // (the functions below may not throw), and never destroyed: a daemon
  // thread of the host may end a call while the process runs its exit
  // handlers.
  alignas(Wait) static unsigned char storage[sizeof(Wait)];
  static Wait* w = [] {
    auto* made = new (storage) Wait();
    pthread_atfork([] { wait_state().lock.lock(); }, [] { wait_state().lock.unlock(); },
                   [] {
                     Wait& c = wait_state();
                     // The parent's waiting thread may still count as a
                     // waiter of the condition variable; the child's starts
                     // afresh.
                     new (&c.wake) std::condition_variable();
                     c.running = false;
                     c.giving = false;
                     c.joined = false;
                     // Only the forking thread goes on in the child, and
                     // it runs no watched call's work.
                     c.in_flight = 0;
                     if (c.pending) g_orphaned.store(true, std::memory_order_relaxed);
                     c.lock.unlock();
                   });
    return made;
  }();
  return *w;
}

void* wait_for_calls_to_stop(void*) {
  Wait& w = wait_state();
  std::unique_lock<std::mutex> hold(w.lock);
  while (w.pending && !w.ended) {
    const auto keep = std::chrono::milliseconds(idle_give_back_ms());
    const auto now = Clock::now();
    if (w.in_flight == 0 && now >= w.last_end + keep) {
      w.pending = false;
      w.giving = true;
      hold.unlock();
      give_back_idle_memory();
      hold.lock();
      w.giving = false;
      // A call that ended meanwhile waits anew.
      continue;
    }
    // A call in flight sets a later end when it ends.
    w.wake.wait_until(hold, w.in_flight != 0 ? now + keep : w.last_end + keep);
  }
  w.running = false;
  // Unless the interpreter's exit waits for its end, nobody joins it.
  if (!w.joined) pthread_detach(pthread_self());
  return nullptr;
}

// Starts the waiting thread unless it runs; `w.lock` is held. A thread that
// cannot start leaves the wait pending for the next call's end.
void start_waiting(Wait& w) {
  if (w.running || w.ended) return;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return;
  pthread_attr_setstacksize(&attr, kWaiterStackBytes);
  // The new thread inherits the mask: every signal blocked.
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  if (pthread_create(&w.thread, &attr, wait_for_calls_to_stop, nullptr) == 0) {
    w.running = true;
    // Named before it can take the lock and end, so that a host's thread
    // listing (top -H, py-spy) tells it from the host's own threads.
    pthread_setname_np(w.thread, kIdleThreadName);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace

void CallMemory::watch(size_t input_bytes, size_t threads, size_t largest_bytes) {
  if (input_bytes < kWatchedBytes || watched_) return;
  watched_ = true;
  large_ = input_bytes >= parse::kBigBytes;
  big_file_ = threads == 1 && largest_bytes >= parse::kBigBytes;
  threads_ = threads;
  Wait& w = wait_state();
  std::lock_guard<std::mutex> hold(w.lock);
  ++w.in_flight;
}

CallMemory::~CallMemory() {
  if (!watched_) {
    if (!g_orphaned.load(std::memory_order_relaxed)) return;
    Wait& w = wait_state();
    std::lock_guard<std::mutex> hold(w.lock);
    g_orphaned.store(false, std::memory_order_relaxed);
    if (w.pending) start_waiting(w);
    return;
  }
  Wait& w = wait_state();
  std::lock_guard<std::mutex> hold(w.lock);
  // A child of fork() may end a call that its parent began.
  if (w.in_flight > 0) --w.in_flight;
  w.last_end = Clock::now();
  w.pending = true;
  g_orphaned.store(false, std::memory_order_relaxed);
  start_waiting(w);
}

size_t surplus_bytes(size_t threads) noexcept {
  const parse::heap::Stats heaps = parse::heap::stats();
  size_t bytes = 0;
  const size_t cached = heaps.cached_segments * parse::heap::kSegmentBytes;
  const size_t cache_kept = threads * parse::heap::kCachedSegmentBytes;
  if (cached > cache_kept) bytes += cached - cache_kept;
  // The heaps that a call of this width leases next are those whose leases
  // ended last; the others' memory (after a burst of threads, dozens of
  // heaps) is no call's of this width.
  const parse::heap::IdleResident idle = parse::heap::idle_resident(threads);
  const size_t heaps_kept = std::min(threads * CallMemory::kKeptPerThread, CallMemory::kKeptMost);
  if (idle.recent > heaps_kept) bytes += idle.recent - heaps_kept;
  bytes += idle.others;
  const size_t stacks = thread_stacks::idle();
  const size_t bound = thread_stacks::bound();
  if (stacks > bound) bytes += (stacks - bound) * thread_stacks::kKeptBytes;
  return bytes;
}

bool CallMemory::left_much() const {
  return watched_ && (big_file_ || surplus_bytes(threads_) >= kGrownBytes);
}

void give_back_free_memory() noexcept {
  // The sets first: what they hold is freed into the heaps, which the sweep
  // then settles.
  parse::scratch::shed_idle();
  thread_stacks::shed_idle();
  parse::heap::sweep();
  malloc_trim(0);
}

void give_back_idle_memory() noexcept {
  parse::heap::drop_cached_mappings();
  give_back_free_memory();
}

uint64_t idle_give_back_ms() noexcept { return g_idle_ms.load(std::memory_order_relaxed); }

void set_idle_give_back_ms(uint64_t ms) noexcept {
  Wait& w = wait_state();
  std::lock_guard<std::mutex> hold(w.lock);
  g_idle_ms.store(ms, std::memory_order_relaxed);
  // A thread waiting by the old length looks again.
  w.wake.notify_all();
}

bool idle_give_back_pending() noexcept {
  Wait& w = wait_state();
  std::lock_guard<std::mutex> hold(w.lock);
  return w.pending;
}

void end_idle_wait() noexcept {
  Wait& w = wait_state();
  std::unique_lock<std::mutex> hold(w.lock);
  w.ended = true;
  // A thread that sleeps ends at once, and is joined, so that it is gone
  // when this returns; one that is giving memory back finishes on its own.
  if (!w.running || w.giving) return;
  w.joined = true;
  const pthread_t thread = w.thread;
  w.wake.notify_all();
  hold.unlock();
  pthread_join(thread, nullptr);
  hold.lock();
  w.joined = false;
}

void resume_idle_wait() noexcept {
  Wait& w = wait_state();
  std::lock_guard<std::mutex> hold(w.lock);
  w.ended = false;
}

}  // namespace tw::engine
