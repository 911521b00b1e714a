#include "engine/base/thread_stacks.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/analysis_thread.h"
#include "engine/base/pool.h"
#include "front/base/idle_list.h"
#include "front/base/internal_error.h"
#include "front/base/scratch.h"
#include "front/base/stack_limit.h"
#include "tests/unit/support/fork_rounds.h"

namespace tw::engine {
namespace {

uintptr_t frame() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

size_t deep(size_t n) {
  volatile char pad[1024];
  pad[0] = static_cast<char>(n);
  if (n == 0) return pad[0];
  return deep(n - 1) + 1 + pad[0] * 0;
}

// Recursion with the depth check the tree walks use: it must give up with
// an InternalError well before the end of the stack, on a fresh stack and on
// a reused one alike.
size_t checked(size_t n) {
  volatile char pad[512];
  pad[0] = 1;
  parse::check_stack("walk");
  if (n > (size_t{1} << 30)) return n;  // never: the check gives up first
  return checked(n + 1) + pad[0];
}

TEST(ThreadStacks, ReusedAcrossCalls) {
  // Consecutive calls run on the same stack: the one the last call gave back.
  uintptr_t first = run_on_analysis_thread([] { return frame(); });
  for (int i = 0; i < 5; ++i) {
    uintptr_t again = run_on_analysis_thread([] { return frame(); });
    EXPECT_LT((first > again ? first - again : again - first), size_t{1} << 20) << "call " << i;
  }
  EXPECT_GE(thread_stacks::idle(), 1u);
  EXPECT_LE(thread_stacks::idle(), thread_stacks::bound());
}

TEST(ThreadStacks, DeepCallsGiveTheirPagesBack) {
  EXPECT_EQ(run_on_analysis_thread([] { return deep(30000); }), 30000u);  // ~30 MiB
  // The stack just given back is the next one lent: its deep part is gone.
  thread_stacks::Stack* s = thread_stacks::borrow();
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(thread_stacks::deep_pages_resident(*s));
  thread_stacks::give_back(s);
  // And the stack is still whole for the next deep call.
  EXPECT_EQ(run_on_analysis_thread([] { return deep(30000); }), 30000u);
}

TEST(ThreadStacks, DepthCheckHoldsOnReusedStacks) {
  for (int round = 0; round < 3; ++round) {
    try {
      run_on_analysis_thread([] { return checked(0); });
      ADD_FAILURE() << "no failure in round " << round;
    } catch (const InternalError& e) {
      EXPECT_STREQ(e.what(), "walk: nesting too deep") << "round " << round;
    }
  }
}

TEST(ThreadStacks, GuardBelowEveryStack) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    thread_stacks::Stack* s = thread_stacks::borrow();
    if (s == nullptr) _exit(3);
    s->low[0] = 1;  // the lowest usable byte is writable
    signal(SIGSEGV, SIG_DFL);  // no sanitizer report: the fault is the answer
    *static_cast<volatile char*>(s->low - 1) = 1;
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
}

TEST(ThreadStacks, ManyAtOnceThenBounded) {
  // More workers than the pool keeps for good: the extra stacks are mapped
  // fresh, and unmapped once the last worker of the burst is joined; every
  // answer is right.
  size_t n = 3 * thread_stacks::bound();
  std::vector<size_t> items(n);
  for (size_t i = 0; i < n; ++i) items[i] = i;
  std::vector<size_t> result;
  auto error = parallel_stream(
      n, items,
      [](const size_t& i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return deep(100) + i;
      },
      [&](size_t, size_t&& r) { return result.push_back(r), true; });
  ASSERT_FALSE(error);
  ASSERT_EQ(result.size(), n);
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(result[i], 100 + i);
  EXPECT_EQ(thread_stacks::idle(), thread_stacks::bound());
}

// Sets the time that idle stacks and sets beyond the bound are kept, for
// one test.
struct KeepIdle {
  explicit KeepIdle(uint64_t ms) { parse::set_keep_idle_ms(ms); }
  ~KeepIdle() { parse::set_keep_idle_ms(parse::kKeepIdleMs); }
};

// The stack a frame address lies in, as the top of its 64 MiB.
uintptr_t stack_of(uintptr_t frame, const std::vector<uintptr_t>& tops) {
  for (uintptr_t top : tops)
    if (frame < top && frame >= top - ANALYSIS_STACK_SIZE) return top;
  return 0;
}

TEST(ThreadStacks, ExtraStacksServeOverlappingCalls) {
  // A host whose calls overlap (another call always running) never has a
  // burst end: calls of more workers than the pool keeps for good find the
  // stacks of the last ones, kept until unused for the time they are kept
  // or until the last thread is joined.
  KeepIdle keep(60'000);
  const size_t n = 2 * thread_stacks::bound();
  std::atomic<bool> running{false}, done{false};
  std::thread other([&] {
    run_on_analysis_thread([&] {
      running = true;
      while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  });
  while (!running.load()) std::this_thread::yield();
  auto call = [&] {
    std::vector<size_t> items(n);
    std::vector<uintptr_t> frames;
    // Every item waits until all have started: each worker takes one.
    std::atomic<size_t> started{0};
    auto error = parallel_stream(
        n, items,
        [&](const size_t&) {
          started.fetch_add(1);
          auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (started.load() < n && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return frame();
        },
        [&](size_t, uintptr_t&& f) { return frames.push_back(f), true; });
    EXPECT_FALSE(error);
    return frames;
  };
  std::vector<uintptr_t> first = call();
  std::vector<uintptr_t> tops;
  for (uintptr_t f : first)
    if (stack_of(f, tops) == 0) tops.push_back((f + (size_t{2} << 20)) & ~((size_t{2} << 20) - 1));
  EXPECT_EQ(tops.size(), n);
  EXPECT_GE(thread_stacks::idle(), n);
  for (uintptr_t f : call()) EXPECT_NE(stack_of(f, tops), 0u) << "a worker on a fresh stack";
  EXPECT_GE(thread_stacks::idle(), n);
  done = true;
  other.join();
  EXPECT_EQ(thread_stacks::idle(), thread_stacks::bound());
  EXPECT_EQ(parse::scratch::pooled(), parse::scratch::pool_bound());
}

TEST(ThreadStacks, BoundFollowsTheMaskWhenAThreadReturns) {
  // A host that narrows its mask after a wide call keeps no more idle
  // stacks and scratch sets than the narrow mask allows, once a thread of
  // its next call has returned them and they stayed unused for the time
  // that extra ones are kept.
  cpu_set_t wide;
  ASSERT_EQ(sched_getaffinity(0, sizeof wide, &wide), 0);
  if (CPU_COUNT(&wide) < 3) GTEST_SKIP() << "needs 3 cores to narrow to fewer than the pools hold";
  size_t n = thread_stacks::bound();
  std::vector<size_t> items(n);
  auto error = parallel_stream(
      n, items,
      [](const size_t&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return size_t{0};
      },
      [](size_t, size_t&&) { return true; });
  ASSERT_FALSE(error);
  ASSERT_EQ(thread_stacks::idle(), n);
  ASSERT_EQ(parse::scratch::pooled(), n);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &wide)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  KeepIdle keep(0);
  run_on_analysis_thread([] {});
  EXPECT_EQ(thread_stacks::bound(), 2u);
  EXPECT_EQ(thread_stacks::idle(), 2u);
  EXPECT_EQ(parse::scratch::pooled(), 2u);
  ASSERT_EQ(sched_setaffinity(0, sizeof wide, &wide), 0);
  EXPECT_EQ(thread_stacks::bound(), n);
}

int refuse_start(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

TEST(ThreadStacks, FailedStartGivesTheStackBack) {
  run_on_analysis_thread([] {});
  size_t before = thread_stacks::idle();
  EXPECT_THROW(run_on_analysis_thread([] {}, refuse_start), ThreadStartError);
  EXPECT_EQ(thread_stacks::idle(), before);
}

TEST(ThreadStacks, ForkChildStartsThreads) {
  // Calls on other threads take and give stacks all through the fork: the
  // child must find the lock free and still run calls.
  test::fork_rounds_during([] { run_on_analysis_thread([] { return deep(10); }); },
                           [] {
                             size_t a = run_on_analysis_thread([] { return deep(50); });
                             size_t b = run_on_analysis_thread([] { return deep(60); });
                             return a == 50 && b == 60 ? 0 : 3;
                           });
}

}  // namespace
}  // namespace tw::engine
