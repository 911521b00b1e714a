// Judging what a call left behind, and the thread that gives it back once
// calls stop.
//
// The waiting thread exists only from the end of a watched call until the
// give-back it waits for (or interpreter exit, or a fork): a host that makes
// no more calls has none. It runs on a small stack of the system's (it only
// waits, sweeps the heaps and trims), with every signal blocked, so that the
// host's Ctrl-C always reaches one of the host's own threads. Whoever ends
// it joins it; one that ends on its own is joined by whoever comes next: the
// next wait as it starts, a fork, or the interpreter's exit. Nothing tells
// when a detached thread has left the process (after its start routine
// returns it still runs the C library's exit steps, and may be preempted
// there for as long as the system likes), and a fork must know: a joined
// thread has left but for the kernel's last steps, which the joiner waits
// out.
//
// A fork is a moment to give back at once what waits for calls to stop.
// The host sees no thread of the module when fork() returns (CPython warns
// of a fork in a multi-threaded process, and counts the threads right after
// fork() returns), and neither process keeps what the other gives back: a
// child that never calls the module (a worker of a process pool) would hold
// the parent's surplus for its whole life. So the handler that prepares a
// fork ends the waiting thread (letting a give-back in progress finish),
// gives back what was pending, and starts nothing again after it. It runs
// before the pools' own fork handlers, which hold their locks across the
// fork: the system runs those that prepare a fork in the reverse order of
// their registration, and this one registers after them. The wait's state
// is guarded by one mutex, also held across fork().
#include "engine/base/call_memory.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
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
  // Signalled when the waiting thread ends, for whoever waits for its end
  // while another joins it.
  std::condition_variable gone;
  size_t in_flight = 0;  // watched calls between watch() and their end
  Clock::time_point last_end{};
  bool pending = false;  // a watched call ended since the last give-back
  bool running = false;  // the waiting thread is in its wait
  bool giving = false;   // ... and is giving memory back now
  // The waiting thread left its wait on its own and nobody joined it yet.
  bool unjoined = false;
  // Someone ends the waiting thread: it joins it and waits until the system
  // lists it no more. No thread starts meanwhile.
  bool claimed = false;
  bool ended = false;    // interpreter exit: no thread starts
  bool forking = false;  // a fork is being prepared: no thread starts
  pthread_t thread{};
  pid_t tid = 0;  // the waiting thread's, once it runs
};

// A child of fork() whose parent was still waiting (a watched call on
// another thread ended while the fork gave memory back): the child's next
// call, of any size, starts the wait again (the child has the parent's
// memory, not its thread).
std::atomic<bool> g_orphaned{false};

void prepare_fork() noexcept;
void after_fork_in_parent() noexcept;
void after_fork_in_child() noexcept;

Wait& wait_state() noexcept {
  // In static storage, so that making it never fails for want of memory
  // (the functions below may not throw), and never destroyed: a daemon
  // thread of the host may end a call while the process runs its exit
  // handlers.
  alignas(Wait) static unsigned char storage[sizeof(Wait)];
  static Wait* w = [] {
    auto* made = new (storage) Wait();
    // The give-back before a fork takes the pools' and the heaps' locks:
    // their handlers, which hold those locks across the fork, must run
    // after it, so they are registered first.
    parse::heap::hold_across_fork();
    parse::scratch::hold_across_fork();
    thread_stacks::hold_across_fork();
    pthread_atfork(prepare_fork, after_fork_in_parent, after_fork_in_child);
    return made;
  }();
  return *w;
}

void* wait_for_calls_to_stop(void*) {
  Wait& w = wait_state();
  std::unique_lock<std::mutex> hold(w.lock);
  w.tid = static_cast<pid_t>(gettid());
  while (w.pending && !w.ended && !w.forking) {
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
  // Unless someone ends it now, whoever comes next joins it.
  if (!w.claimed) w.unjoined = true;
  w.gone.notify_all();
  return nullptr;
}

// Waits until the system no longer counts thread `tid` among the process's
// (a joined thread's last exit steps run after its joiner wakes up), for
// 100 ms at most.
void wait_until_listed_no_more(pid_t tid) noexcept {
  if (tid <= 0) return;
  char path[48];
  std::snprintf(path, sizeof path, "/proc/self/task/%d", static_cast<int>(tid));
  for (int k = 0; k < 2000 && access(path, F_OK) == 0; ++k) {
    if (k < 20) {
      sched_yield();
    } else {
      const timespec pause{0, 50'000};
      nanosleep(&pause, nullptr);
    }
  }
}

// Ends the waiting thread, once the sweep it may be making is done, joins
// it and waits until the system lists it no more: a thread in its wait, or
// one that left it on its own and was not joined yet. `hold` holds
// `w.lock`, and holds it again on return. `meanwhile` runs without the lock
// while the thread ends.
template <typename Meanwhile>
void end_waiting(Wait& w, std::unique_lock<std::mutex>& hold, Meanwhile meanwhile) noexcept {
  const bool joins = (w.running || w.unjoined) && !w.claimed;
  const pthread_t thread = w.thread;
  if (joins) {
    w.claimed = true;
    w.unjoined = false;
  }
  w.wake.notify_all();
  hold.unlock();
  meanwhile();
  if (joins) pthread_join(thread, nullptr);
  hold.lock();
  if (!joins) {
    // None, or another ends it (the interpreter's exit, a fork and a new
    // wait's start at once). Once that one is done, a thread runs only if a
    // new wait started since, which neither a fork nor the exit lets happen.
    w.gone.wait(hold, [&w] { return !w.claimed; });
    return;
  }
  // Set by the thread as it began, which it did before the join returned;
  // no thread starts while the claim lasts.
  const pid_t tid = w.tid;
  hold.unlock();
  wait_until_listed_no_more(tid);
  hold.lock();
  w.claimed = false;
  w.gone.notify_all();
}

// Starts the waiting thread unless it runs; `hold` holds `w.lock`. The
// thread before it, if it ended on its own, is joined first. A thread that
// cannot start leaves the wait pending for the next call's end.
void start_waiting(Wait& w, std::unique_lock<std::mutex>& hold) {
  if (w.running || w.ended || w.forking) return;
  if (w.unjoined || w.claimed) {
    end_waiting(w, hold, [] {});
    // Another ender or starter may have come while the lock was free.
    if (w.running || w.ended || w.forking) return;
  }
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
    w.tid = 0;
    // Named before it can take the lock and end, so that a host's thread
    // listing (top -H, py-spy) tells it from the host's own threads.
    pthread_setname_np(w.thread, kIdleThreadName);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  pthread_attr_destroy(&attr);
}

void prepare_fork() noexcept {
  Wait& w = wait_state();
  std::unique_lock<std::mutex> hold(w.lock);
  w.forking = true;
  // What waits for calls to stop goes back now, in the parent, so that the
  // child does not start with it either, while the waiting thread ends. A
  // watched call still in flight on another thread starts the wait again
  // when it ends.
  const bool give_back = w.pending;
  w.pending = false;
  end_waiting(w, hold, [give_back] {
    if (give_back) give_back_idle_memory();
  });
  // Held across the fork: the handlers after it release it.
  hold.release();
}

void after_fork_in_parent() noexcept {
  Wait& w = wait_state();
  // Taken over from prepare_fork, which held it across the fork.
  std::unique_lock<std::mutex> hold(w.lock, std::adopt_lock);
  w.forking = false;
  // A watched call that ended on another thread while the fork gave memory
  // back waits as usual (such a host has threads of its own).
  if (w.pending) start_waiting(w, hold);
}

void after_fork_in_child() noexcept {
  Wait& c = wait_state();
  // The parent's waiting thread, which had ended, may still count as a
  // waiter of a condition variable; the child's start afresh.
  new (&c.wake) std::condition_variable();
  new (&c.gone) std::condition_variable();
  c.running = false;
  c.giving = false;
  c.unjoined = false;
  c.claimed = false;
  c.forking = false;
  // Only the forking thread goes on in the child, and it runs no watched
  // call's work.
  c.in_flight = 0;
  if (c.pending) g_orphaned.store(true, std::memory_order_relaxed);
  c.lock.unlock();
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
    std::unique_lock<std::mutex> hold(w.lock);
    g_orphaned.store(false, std::memory_order_relaxed);
    if (w.pending) start_waiting(w, hold);
    return;
  }
  Wait& w = wait_state();
  std::unique_lock<std::mutex> hold(w.lock);
  // A child of fork() may end a call that its parent began.
  if (w.in_flight > 0) --w.in_flight;
  w.last_end = Clock::now();
  w.pending = true;
  g_orphaned.store(false, std::memory_order_relaxed);
  start_waiting(w, hold);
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
  if (w.giving) return;
  end_waiting(w, hold, [] {});
}

void resume_idle_wait() noexcept {
  Wait& w = wait_state();
  std::lock_guard<std::mutex> hold(w.lock);
  w.ended = false;
}

}  // namespace tw::engine
