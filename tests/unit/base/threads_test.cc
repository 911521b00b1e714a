#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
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
  volatile char pad[1024];
  pad[0] = static_cast<char>(n);
  if (n == 0) return pad[0];
  return deep(n - 1) + 1 + pad[0] * 0;
}

TEST(AnalysisThread, ReturnsResultAndHasBigStack) {
  EXPECT_EQ(run_on_analysis_thread([] { return std::string("done"); }), "done");
  EXPECT_EQ(run_on_analysis_thread([] { return deep(30000); }), 30000u);  // ~30 MiB
  bool ran = false;
  run_on_analysis_thread([&] { ran = true; });
  EXPECT_TRUE(ran);
  pthread_t caller = pthread_self();
  EXPECT_FALSE(run_on_analysis_thread([&] { return pthread_equal(caller, pthread_self()) != 0; }));
}

TEST(AnalysisThread, FailuresComeBackAsInternalErrors) {
  struct Case {
    void (*throws)();
    const char* what;
  };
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

int refuse_start(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

TEST(AnalysisThread, StartFailureIsNotAnInternalError) {
  bool ran = false;
  try {
    run_on_analysis_thread([&] { ran = true; }, refuse_start);
    ADD_FAILURE() << "no failure";
  } catch (const InternalError&) {
    ADD_FAILURE() << "a start failure must not be an internal failure";
  } catch (const ThreadStartError& e) {
    EXPECT_EQ(std::string(e.what()),
              "an analysis thread can be started: Resource temporarily unavailable (os error 11)");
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
  const Case cases[] = {
      {4, 100, 4},   {4, 2, 2},       {1, 50, 1},        {0, 0, 1},
      {9, 0, 1},     {1000, 1000, POOL_MAX_WORKERS},     {UINT64_MAX, 5, 5},
      {0, 100000, std::min<size_t>(cores, POOL_MAX_WORKERS)},
  };
  for (const Case& c : cases) EXPECT_EQ(pool_workers(c.jobs, c.items), c.want) << c.jobs << " " << c.items;
}

TEST(Pool, ResultsInInputOrder) {
  std::vector<int> items;
  for (int i = 0; i < 1000; ++i) items.push_back(i);
  for (uint64_t jobs : {0, 1, 3, 64}) {
    auto result = parallel_map(jobs, items, [](const int& i) {
      if (i % 7 == 0) sched_yield();  // let later items overtake earlier ones
      return std::to_string(i * i);
    });
    ASSERT_EQ(result.index(), 0u);
    const auto& out = std::get<0>(result);
    ASSERT_EQ(out.size(), items.size());
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(out[i], std::to_string(i * i));
  }
  auto empty = parallel_map(0, std::vector<int>{}, [](const int& i) { return i; });
  ASSERT_EQ(empty.index(), 0u);
  EXPECT_TRUE(std::get<0>(empty).empty());
}

TEST(Pool, WorkersHaveBigStacks) {
  std::vector<size_t> items{20000, 30000};
  auto result = parallel_map(2, items, [](const size_t& n) { return deep(n); });
  ASSERT_EQ(result.index(), 0u);
  EXPECT_EQ(std::get<0>(result), items);
}

TEST(Pool, FirstFailureInInputOrderComesBack) {
  std::vector<int> items;
  for (int i = 0; i < 200; ++i) items.push_back(i);
  for (uint64_t jobs : {1, 8}) {
    try {
      parallel_map(jobs, items, [](const int& i) -> int {
        if (i == 17) throw InternalError("item 17");
        if (i == 150) throw std::runtime_error("item 150");
        return i;
      });
      ADD_FAILURE() << "no failure";
    } catch (const InternalError& e) {
      // Item 150 may or may not have run, but item 17 always precedes it.
      EXPECT_STREQ(e.what(), "item 17");
    }
  }
}

// Starts the first two workers for real, then refuses: the pool must report
// the failure and join the two that started before it returns.
std::atomic<int> g_starts{0};
int start_two(pthread_t* t, const pthread_attr_t* a, void* (*body)(void*), void* ctx) {
  if (g_starts.fetch_add(1) >= 2) return EAGAIN;
  return pthread_create(t, a, body, ctx);
}

TEST(Pool, StartFailureJoinsStartedWorkers) {
  std::vector<int> items(100, 1);
  std::atomic<int> running{0};
  std::atomic<int> finished{0};
  g_starts = 0;
  auto result = parallel_map(
      8, items,
      [&](const int& i) {
        running.fetch_add(1);
        sched_yield();
        finished.fetch_add(1);
        return i;
      },
      start_two);
  ASSERT_EQ(result.index(), 1u);
  EXPECT_EQ(std::get<1>(result).message,
            "a worker thread of the pool could not be started: Resource temporarily "
            "unavailable (os error 11)");
  // Joined: nothing runs any more once the call has returned.
  EXPECT_EQ(running.load(), finished.load());

  // An empty call still builds its pool, so its failure is still reported.
  auto empty = parallel_map(0, std::vector<int>{}, [](const int& i) { return i; }, refuse_start);
  ASSERT_EQ(empty.index(), 1u);
}

}  // namespace
}  // namespace tw::engine
