/*
 * Tests for running work off the calling thread. run_on_analysis_thread is checked for returning
 * the callable's value, for running on a different thread with a stack deep enough for about 30
 * MiB of recursion, and for how failures reach the caller: thrown values become InternalError,
 * while out-of-memory and a refused thread start keep their own types. pool_workers is checked for
 * how many workers it picks for a job count and an item count. parallel_stream is checked for
 * giving its workers equally big stacks.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/analysis_thread.h"
#include "engine/base/pool.h"

namespace tw::engine {
namespace {

// Recursion that needs far more than a default 8 MiB stack: only a 64 MiB
// thread survives it.
size_t deep(size_t n) {
  // The volatile 1 KiB array cannot be optimised away, so each level of recursion really takes at
  // least 1 KiB of stack.
  volatile char pad[1024];
  pad[0] = static_cast<char>(n);
  if (n == 0) return pad[0];
  // Adding 1 after the call rules out a tail call, and reading pad afterwards keeps the frame
  // alive. Only pad[0] at n == 0 (zero) reaches the result, so deep(n) == n; for example, deep(2)
  // = deep(1) + 1 = deep(0) + 2 = 2.
  return deep(n - 1) + 1 + pad[0] * 0;
}

TEST(AnalysisThread, ReturnsResultAndHasBigStack) {
  EXPECT_EQ(run_on_analysis_thread([] { return std::string("done"); }), "done");
  EXPECT_EQ(run_on_analysis_thread([] { return deep(30000); }), 30000u);  // ~30 MiB
  bool ran = false;
  run_on_analysis_thread([&] { ran = true; });
  EXPECT_TRUE(ran);
  pthread_t caller = pthread_self();
  // The callable compares the caller's thread id with its own, so false proves it ran on another
  // thread.
  EXPECT_FALSE(run_on_analysis_thread([&] { return pthread_equal(caller, pthread_self()) != 0; }));
}

TEST(AnalysisThread, FailuresComeBackAsInternalErrors) {
  struct Case {
    void (*throws)();
    const char* what;
  };
  // There are three kinds of thrown value. An InternalError keeps its message, a standard
  // exception passes on its what() text, and a value that is not an exception gets a fixed
  // message.
  const Case cases[] = {
      {[] { throw InternalError("broken invariant"); }, "broken invariant"},
      {[] { throw std::out_of_range("vector index"); }, "vector index"},
      {[] { throw 42; }, "an unknown failure on an analysis thread"},
  };
  for (const Case& c : cases) {
    try {
      run_on_analysis_thread(c.throws);
      ADD_FAILURE() << "no failure for " << c.what;
    } catch (const InternalError& e) {
      EXPECT_STREQ(e.what(), c.what);
    }
  }
}

// Running out of memory is no broken invariant: it reaches the caller as
// the std::bad_alloc it was, from an analysis thread and from a pool worker
// alike (bad_array_new_length is one too), so the module can raise
// MemoryError for it.
TEST(AnalysisThread, OutOfMemoryComesBackAsItself) {
  // Forty items give the pool several workers, and every item throws.
  const std::vector<int> items(40, 0);
  for (bool array : {false, true}) {
    auto fail = [array] {
      if (array) throw std::bad_array_new_length();
      throw std::bad_alloc();
    };
    // std::bad_array_new_length derives from std::bad_alloc, so a single expected type covers both
    // rounds.
    EXPECT_THROW(run_on_analysis_thread(fail), std::bad_alloc) << array;
    EXPECT_THROW(parallel_stream(
                     4, items, [&](const int&) { fail(); return 0; },
                     [](size_t, int&&) { return true; }),
                 std::bad_alloc)
        << array;
  }
}

// It has the signature of pthread_create, starts nothing and always reports EAGAIN.
int refuse_start(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

TEST(AnalysisThread, StartFailureIsNotAnInternalError) {
  bool ran = false;
  try {
    // The second argument replaces the function used to start the thread.
    run_on_analysis_thread([&] { ran = true; }, refuse_start);
    ADD_FAILURE() << "no failure";
  } catch (const InternalError&) {
    ADD_FAILURE() << "a start failure must not be an internal failure";
  } catch (const ThreadStartError& e) {
    // The message holds strerror's text and the errno number.
    EXPECT_EQ(std::string(e.what()),
              "an analysis thread could not be started: Resource temporarily unavailable (os error 11)");
  }
  EXPECT_FALSE(ran);
}

TEST(Pool, WorkerCount) {
  size_t cores = available_cores();
  EXPECT_GE(cores, 1u);
  struct Case {
    uint64_t jobs;
    size_t items, want;
  };
  // An explicit job count is capped by the items and POOL_MAX_WORKERS, and the result is at least
  // 1. For example, (4, 2) gives 2 and (0, 0) gives 1. Zero jobs means available_cores(), capped
  // the same way. UINT64_MAX jobs with 5 items gives 5, with no overflow on narrowing.
  const Case cases[] = {
      {4, 100, 4},   {4, 2, 2},       {1, 50, 1},        {0, 0, 1},
      {9, 0, 1},     {1000, 1000, POOL_MAX_WORKERS},     {UINT64_MAX, 5, 5},
      {0, 100000, std::min<size_t>(cores, POOL_MAX_WORKERS)},
  };
  for (const Case& c : cases) EXPECT_EQ(pool_workers(c.jobs, c.items), c.want) << c.jobs << " " << c.items;
}

TEST(Pool, WorkersHaveBigStacks) {
  std::vector<size_t> items{20000, 30000};
  std::vector<size_t> depths;
  auto error = parallel_stream(
      2, items, [](const size_t& n) { return deep(n); },
      [&](size_t, size_t&& depth) { return depths.push_back(depth), true; });
  EXPECT_FALSE(error);
  // Equality with items requires the results to reach the sink in input order.
  EXPECT_EQ(depths, items);
}

}  // namespace
}  // namespace tw::engine
