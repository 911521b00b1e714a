#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/call_memory.h"
#include "engine/base/pool.h"
#include "front/base/big_buffer.h"
#include "front/base/heap.h"

namespace tw::engine {
namespace {

// A call is watched only when its input is large. A watched call has left
// much behind once the engine holds kGrownBytes more free memory than a
// call of its width takes again: the cached segments its threads freed
// when they ended, the memory of the heaps it leases next that held results
// its caller freed afterwards (up to a bound, however wide the call), and
// all that other idle heaps hold. A give-back leaves nothing of it. A call
// on one thread whose largest file reached kBigBytes always gives back.
TEST(CallMemory, JudgesTheSurplusByTheCallsWidth) {
  CallMemory small;
  small.watch(CallMemory::kWatchedBytes - 1, 1);
  EXPECT_FALSE(small.watched());
  EXPECT_FALSE(small.left_much());
  if (!parse::heap::serves_operator_new()) GTEST_SKIP() << "operator new is the sanitizer's";

  constexpr size_t kMiB = size_t{1} << 20;
  struct Case {
    const char* name;
    size_t heaps;         // threads at once, each taking `taken` in blocks of `block`
    size_t taken;
    size_t block;
    bool caller_frees;    // else each thread frees its blocks before it ends
    size_t threads;       // the width of the call judged
    bool much;
    size_t largest = 0;   // the call's largest file
  };
  const Case cases[] = {
      {"freed by the thread, one thread", 1, 64 * kMiB, 256 << 10, false, 1, true},
      {"freed by the thread, eight threads", 1, 64 * kMiB, 256 << 10, false, 8, false},
      {"freed by the caller, one thread", 1, 64 * kMiB, 4 << 10, true, 1, true},
      {"freed by the caller, four threads", 1, 64 * kMiB, 4 << 10, true, 4, false},
      {"two heaps, a call of two threads", 2, 24 * kMiB, 4 << 10, true, 2, false},
      {"two heaps, a call of one thread", 2, 24 * kMiB, 4 << 10, true, 1, true},
      // However wide the call, the idle heaps keep kKeptMost at most.
      {"two heaps beyond the most kept, a call of four threads", 2, 64 * kMiB, 4 << 10, true, 4, true},
      {"a large file on one thread, nothing left", 1, 0, 4 << 10, true, 1, true, parse::kBigBytes},
      {"a large file among others on two threads", 1, 0, 4 << 10, true, 2, false, parse::kBigBytes},
      {"files below the large size on one thread", 1, 0, 4 << 10, true, 1, false, parse::kBigBytes - 1},
  };
  using Blocks = std::vector<std::unique_ptr<char[]>>;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    give_back_free_memory();
    ASSERT_LT(surplus_bytes(1), CallMemory::kGrownBytes);
    CallMemory call;
    call.watch(CallMemory::kWatchedBytes + c.largest, c.threads, c.largest);
    ASSERT_TRUE(call.watched());
    // The threads meet before they take anything, so that each item runs on
    // a thread (and a heap) of its own.
    std::barrier meet(static_cast<std::ptrdiff_t>(c.heaps));
    std::vector<Blocks> kept;
    const std::vector<size_t> items(c.heaps, c.taken);
    auto error = parallel_stream(
        c.heaps, items,
        [&](const size_t& taken) {
          meet.arrive_and_wait();
          Blocks blocks;
          for (size_t n = 0; n < taken; n += c.block) {
            blocks.emplace_back(new char[c.block]);
            std::memset(blocks.back().get(), 1, c.block);
          }
          if (!c.caller_frees) blocks.clear();
          return blocks;
        },
        [&](size_t, Blocks&& blocks) { return kept.push_back(std::move(blocks)), true; });
    ASSERT_FALSE(error);
    kept.clear();
    EXPECT_EQ(call.left_much(), c.much);
    give_back_free_memory();
    EXPECT_EQ(call.left_much(), c.largest >= parse::kBigBytes && c.threads == 1);
  }
}

// What the heaps' cache holds in mappings of freed large blocks, which a
// give-back at the end of a call keeps and one once calls stop does not.
size_t cached_mappings() {
  const parse::heap::Stats s = parse::heap::stats();
  return s.cached_bytes - s.cached_segments * parse::heap::kSegmentBytes;
}

// A freed block of 4 MiB: its mapping goes to the cache.
void leave_a_mapping() {
  void* p = parse::heap::allocate(size_t{4} << 20);
  ASSERT_NE(p, nullptr);
  std::memset(p, 1, size_t{4} << 20);
  parse::heap::release(p);
  ASSERT_GT(cached_mappings(), 0u);
}

// The engine's waiting threads, by name: a detached one that ended on its
// own may linger in the task list a moment after the wait is over, so a
// count of every thread would race with it.
size_t waiting_threads() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char comm[64] = {};
      const std::string path = std::string("/proc/self/task/") + e->d_name + "/comm";
      if (FILE* f = std::fopen(path.c_str(), "r")) {
        if (std::fgets(comm, sizeof comm, f)) n += std::strncmp(comm, kIdleThreadName, std::strlen(kIdleThreadName)) == 0;
        std::fclose(f);
      }
    }
    closedir(d);
  }
  return n;
}

// Waits up to `most` for `done`.
template <typename Done>
bool within(std::chrono::milliseconds most, Done done) {
  const auto end = std::chrono::steady_clock::now() + most;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void watched_call() {
  CallMemory call;
  call.watch(CallMemory::kWatchedBytes, 1);
}

struct IdleGiveBack : ::testing::Test {
  static constexpr std::chrono::milliseconds kKeep{100};
  void SetUp() override {
    set_idle_give_back_ms(kKeep.count());
    // Whatever an earlier test left waits no longer, and its thread is gone.
    ASSERT_TRUE(within(std::chrono::seconds(5), [] { return !idle_give_back_pending(); }));
    ASSERT_TRUE(within(std::chrono::seconds(5), [] { return waiting_threads() == 0; }));
  }
  void TearDown() override { set_idle_give_back_ms(kIdleGiveBackMs); }
};

// What a watched call kept stays while calls come, and goes back once none
// came for the wait; the thread that waited is gone then too.
TEST_F(IdleGiveBack, WhatAWatchedCallKeptGoesBackOnceCallsStop) {
  leave_a_mapping();
  const auto ended = std::chrono::steady_clock::now();
  watched_call();
  EXPECT_TRUE(idle_give_back_pending());
  EXPECT_GT(cached_mappings(), 0u);
  ASSERT_TRUE(within(std::chrono::seconds(5), [] { return cached_mappings() == 0; }));
  EXPECT_GE(std::chrono::steady_clock::now() - ended, kKeep);
  EXPECT_FALSE(idle_give_back_pending());
  EXPECT_TRUE(within(std::chrono::seconds(5), [] { return waiting_threads() == 0; }));
}

// Rows: what happens between a watched call's end and the wait's end.
TEST_F(IdleGiveBack, OnlyWatchedCallsPostponeTheGiveBack) {
  struct Case {
    const char* name;
    bool watched;   // the calls made meanwhile
    bool in_flight;  // ... or one watched call that has not ended
    bool kept;
  };
  const Case cases[] = {
      {"small calls neither postpone nor keep it", false, false, false},
      {"watched calls postpone it", true, false, true},
      {"a watched call in flight holds it", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    leave_a_mapping();
    watched_call();
    std::optional<CallMemory> running;
    if (c.in_flight) running.emplace().watch(CallMemory::kWatchedBytes, 1);
    const auto end = std::chrono::steady_clock::now() + 4 * kKeep;
    while (std::chrono::steady_clock::now() < end) {
      CallMemory call;
      if (c.watched) call.watch(CallMemory::kWatchedBytes, 1);
      std::this_thread::sleep_for(kKeep / 5);
    }
    EXPECT_EQ(cached_mappings() > 0, c.kept);
    running.reset();
    EXPECT_TRUE(within(std::chrono::seconds(5), [] { return cached_mappings() == 0; }));
  }
}

// At interpreter exit the waiting thread ends at once, and none starts
// until the wait is resumed; what was pending then waits for the next call.
TEST_F(IdleGiveBack, EndingTheWaitEndsItsThread) {
  leave_a_mapping();
  watched_call();
  ASSERT_EQ(waiting_threads(), 1u);
  end_idle_wait();
  // Joined, so gone but for the kernel's last steps of its exit.
  EXPECT_TRUE(within(std::chrono::seconds(1), [] { return waiting_threads() == 0; }));
  watched_call();
  std::this_thread::sleep_for(3 * kKeep);
  EXPECT_GT(cached_mappings(), 0u);
  EXPECT_EQ(waiting_threads(), 0u);
  resume_idle_wait();
  watched_call();
  EXPECT_TRUE(within(std::chrono::seconds(5), [] { return cached_mappings() == 0; }));
}

// A fork gives back at once what waits for calls to stop, so that neither
// process keeps it (a child that never calls would hold it for good), and
// neither has the waiting thread when fork() returns (CPython counts the
// threads then, and warns of a fork in a multi-threaded process). A fork
// with nothing pending gives nothing back.
TEST_F(IdleGiveBack, AForkGivesBackAtOnceAndLeavesNoThread) {
  struct Case {
    const char* name;
    bool pending;    // a watched call ended just before the fork
    bool in_flight;  // ... and another has begun
  };
  const Case cases[] = {
      {"the wait pending", true, false},
      {"nothing pending", false, false},
      {"the wait pending, a watched call in flight", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Long enough that only the fork can give it back.
    set_idle_give_back_ms(60'000);
    leave_a_mapping();
    if (c.pending) watched_call();
    ASSERT_EQ(waiting_threads(), c.pending ? 1u : 0u);
    std::optional<CallMemory> running;
    if (c.in_flight) running.emplace().watch(CallMemory::kWatchedBytes, 1);
    const pid_t pid = fork();
    if (pid == 0) {
      const bool kept = cached_mappings() > 0;
      _exit((waiting_threads() == 0 ? 0 : 1) | (idle_give_back_pending() ? 2 : 0) | (kept == !c.pending ? 0 : 4));
    }
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waiting_threads(), 0u);
    EXPECT_FALSE(idle_give_back_pending());
    EXPECT_EQ(cached_mappings() > 0, !c.pending);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a waiting thread, 2: still pending, 4: the mapping";
    // A call in flight at the fork waits as usual once it ends.
    running.reset();
    EXPECT_EQ(idle_give_back_pending(), c.in_flight);
    set_idle_give_back_ms(kKeep.count());
    parse::heap::drop_cached_mappings();
    ASSERT_TRUE(within(std::chrono::seconds(5), [] { return !idle_give_back_pending() && waiting_threads() == 0; }));
  }
}

}  // namespace
}  // namespace tw::engine
