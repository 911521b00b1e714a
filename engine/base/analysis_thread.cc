// Starting analysis threads and carrying failures back from them.
//
// std::thread cannot choose its stack, so threads are pthreads with an
// explicit attribute: a stack from the process's pool (thread_stacks.h) and a
// body wrapped in a lease of a scratch set (front/base/scratch.h), so that a
// thread starts with the memory of the last one instead of fresh pages.
// Whatever a thread's work throws is caught on that thread and rethrown on
// the caller's (as an InternalError, or as the std::bad_alloc it was): an
// exception leaving a thread function would terminate the host process.
//
// A new thread needs no memory of its own beyond its stack: its
// thread-local state, the C++ runtime's included, is in the static TLS
// block that glibc carves from the top of the stack handed over here (the
// build gives every thread-local the initial-exec model and links the
// runtime in), so its first throw cannot meet a lazy TLS allocation, whose
// failure glibc answers by aborting the process.
#include "engine/base/analysis_thread.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>

#include "engine/base/call_memory.h"
#include "engine/base/thread_stacks.h"
#include "front/base/heap.h"
#include "front/base/scratch.h"
#include "front/base/stack_limit.h"

namespace tw::engine::thread_detail {

namespace {

// The analysis threads running in the process, and the most that ran at once
// since the process last had none. A burst of more threads than the pools
// keep for good (a host calling from dozens of threads) leaves as many idle
// stacks, scratch sets and cached segments, kept while threads go on taking
// them (front/base/idle_list.h), as many idle heaps, each holding what was
// freed into it after its thread ended until a thread leases it again, and
// the host's threads as many malloc arenas, whose freed memory stays
// resident. So when the last thread of such a burst is joined, the pools
// are cut back to their bounds, the heaps are swept and the free memory of
// all arenas goes back to the system, once, on the joining thread (which
// runs without the interpreter lock). Steady use within the pools' bound
// never pays for it, nor does a host whose calls keep overlapping (its
// threads go on finding the memory of the last ones).
std::atomic<size_t> g_running{0};
std::atomic<size_t> g_peak{0};
std::atomic<uint64_t> g_forks{0};

// Registered before the first thread starts (fork_generation() is asked
// first): a fork before that has no thread to lose.
void count_forks() {
  static const bool registered = [] {
    // A child of fork() has none of the threads its parent was running.
    pthread_atfork(nullptr, nullptr, [] {
      g_running.store(0, std::memory_order_relaxed);
      g_peak.store(0, std::memory_order_relaxed);
      g_forks.fetch_add(1, std::memory_order_relaxed);
    });
    return true;
  }();
  (void)registered;
}

void thread_started() {
  count_forks();
  size_t now = g_running.fetch_add(1, std::memory_order_relaxed) + 1;
  size_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void thread_ended() {
  if (g_running.fetch_sub(1, std::memory_order_relaxed) != 1) return;
  if (g_peak.exchange(0, std::memory_order_relaxed) > thread_stacks::bound()) give_back_free_memory();
}

// Every analysis thread's body runs inside a lease of a heap and of a
// scratch set, so that the memory and buffers of the last thread serve this
// one and go on to the next, and what the body took beyond them goes back
// when it ends (front/base/heap.h). The set goes back first: a set the pool
// has no room for is freed into the heap while the thread still leases it.
// Where operator new does not come from the heaps (the sanitizers, a build
// without them), nothing would come from a leased heap either.
void* run_leased(void* p) {
  auto* stack = static_cast<thread_stacks::Stack*>(p);
  parse::note_stack(stack->low, stack->size);
  std::optional<parse::heap::Lease> heap;
  if (parse::heap::serves_operator_new()) heap.emplace();
  parse::scratch::Lease lease;
  return stack->body(stack->arg);
}

}  // namespace

uint64_t fork_generation() noexcept {
  count_forks();
  return g_forks.load(std::memory_order_relaxed);
}

int start_thread(StartThread start, pthread_t* thread, void* (*body)(void*), void* ctx) {
  thread_stacks::Stack* stack = thread_stacks::borrow();
  if (stack == nullptr) return errno != 0 ? errno : ENOMEM;
  stack->body = body;
  stack->arg = ctx;
  pthread_attr_t attr;
  int err = pthread_attr_init(&attr);
  if (err == 0) {
    err = pthread_attr_setstack(&attr, stack->low, stack->size);
    if (err == 0) err = start(thread, &attr, run_leased, stack);
    pthread_attr_destroy(&attr);
  }
  if (err != 0) {
    thread_stacks::give_back(stack);
    return err;
  }
  thread_stacks::lend(stack, *thread);
  thread_started();
  return 0;
}

void join_thread(pthread_t thread) {
  pthread_join(thread, nullptr);
  joined(thread);
}

void joined(pthread_t thread) {
  if (thread_stacks::Stack* stack = thread_stacks::reclaim(thread)) thread_stacks::give_back(stack);
  thread_ended();
}

int join_until(pthread_t thread, PollClock::Time deadline) {
  // steady_clock is CLOCK_MONOTONIC, the clock the join is told to follow.
  auto since_epoch = deadline.time_since_epoch();
  if (since_epoch.count() < 0) since_epoch = since_epoch.zero();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  timespec until{};
  until.tv_sec = static_cast<time_t>(seconds.count());
  until.tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count());
  for (;;) {
    int err = pthread_clockjoin_np(thread, nullptr, CLOCK_MONOTONIC, &until);
    if (err == 0 || err == ETIMEDOUT) return err;
    if (err != EINTR) return pthread_join(thread, nullptr);
  }
}

std::string os_reason(int error) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(error, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(error) + ")";
}

std::exception_ptr as_internal_failure() noexcept {
  try {
    throw;
  } catch (const InternalError&) {
    return std::current_exception();
  } catch (const std::bad_alloc&) {
    return std::current_exception();
  } catch (...) {
  }
  // Rethrowing the exception being handled allocates nothing; the new
  // InternalError does.
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      return std::make_exception_ptr(InternalError(e.what()));
    } catch (...) {
      return std::make_exception_ptr(InternalError("an unknown failure on an analysis thread"));
    }
  } catch (...) {
    // Making it failed, for want of memory: that is the failure to report.
    return std::current_exception();
  }
}

}  // namespace tw::engine::thread_detail
