#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "front/base/arena.h"
#include "front/base/idle_list.h"
#include "front/base/scratch.h"
#include "tests/unit/support/fork_rounds.h"

namespace tw::parse::scratch {
namespace {

struct Mark {
  int value = 0;
};

// Threads that each hold a leased set until the Hold ends: with the pool's
// bound of them, the pool is empty meanwhile.
struct Hold {
  explicit Hold(size_t n) {
    for (size_t i = 0; i < n; ++i)
      threads.emplace_back([this] {
        Lease lease;
        seen.push_back_locked(find<Mark>());
        holding.fetch_add(1);
        while (!release.load()) std::this_thread::yield();
      });
    while (holding.load() < n) std::this_thread::yield();
  }
  ~Hold() {
    release = true;
    for (std::thread& t : threads) t.join();
  }
  struct Seen {
    std::mutex lock;
    std::vector<Mark*> marks;
    void push_back_locked(Mark* m) {
      std::lock_guard<std::mutex> hold(lock);
      marks.push_back(m);
    }
  } seen;
  std::atomic<size_t> holding{0};
  std::atomic<bool> release{false};
  std::vector<std::thread> threads;
};

TEST(Scratch, LeaseBorrowsAndGivesBack) {
  // A thread without a set finds nothing to give back into.
  std::thread([] { EXPECT_EQ(find<Mark>(), nullptr); }).join();
  {
    Hold all(pool_bound());
    EXPECT_EQ(pooled(), 0u);
    // The set a leased thread marks is the one the next leased thread gets.
    std::thread([] {
      Lease lease;
      ASSERT_NE(find<Mark>(), nullptr);
      find<Mark>()->value = 7;
    }).join();
    EXPECT_EQ(pooled(), 1u);
    std::thread([] {
      Lease lease;
      EXPECT_EQ(find<Mark>()->value, 7);
      Lease inner;  // the thread keeps the set it has
      EXPECT_EQ(find<Mark>()->value, 7);
    }).join();
    EXPECT_EQ(pooled(), 1u);
    // A thread that takes without a lease gets a set too, given back at exit.
    std::thread([] {
      EXPECT_NE(get<Mark>(), nullptr);
      EXPECT_EQ(get<Mark>()->value, 7);
    }).join();
    EXPECT_EQ(pooled(), 1u);
  }
  shed_idle();
  EXPECT_EQ(pooled(), pool_bound());
}

// Sets the time that idle sets beyond the bound are kept, for one test.
struct KeepIdle {
  explicit KeepIdle(uint64_t ms) { set_keep_idle_ms(ms); }
  ~KeepIdle() { set_keep_idle_ms(kKeepIdleMs); }
};

TEST(Scratch, ExtraSetsServeTheNextThreadsThenGo) {
  // More threads at once than the pool keeps for good: each gets a set of
  // its own (fresh ones once the pool is empty); the extra ones stay for
  // the next threads as many, and go once unused for the time they are
  // kept, or when the pool is told to shed them.
  const size_t n = pool_bound() + 3;
  KeepIdle keep(60'000);
  std::vector<Mark*> first;
  {
    Hold many(n);
    first = many.seen.marks;
    for (size_t i = 0; i < first.size(); ++i)
      for (size_t j = i + 1; j < first.size(); ++j) EXPECT_NE(first[i], first[j]);
  }
  EXPECT_EQ(pooled(), n);
  {
    Hold again(n);
    for (Mark* m : again.seen.marks) EXPECT_NE(std::find(first.begin(), first.end(), m), first.end());
  }
  EXPECT_EQ(pooled(), n);
  // Kept while younger than the time they are kept for; beyond it, a set
  // coming back takes them along.
  std::thread([] { Lease lease; }).join();
  EXPECT_EQ(pooled(), n);
  set_keep_idle_ms(0);
  std::thread([] { Lease lease; }).join();
  EXPECT_EQ(pooled(), pool_bound());
  // And at once when shed.
  set_keep_idle_ms(60'000);
  { Hold many(n); }
  EXPECT_EQ(pooled(), n);
  shed_idle();
  EXPECT_EQ(pooled(), pool_bound());
}

TEST(Scratch, ArenaBlocksComeBackWithTheSet) {
  {
    Hold all(pool_bound());
    std::thread([] {
      Lease lease;
      Arena arena;
      for (int k = 0; k < 50; ++k) arena.alloc(4096, 16);
    }).join();
    std::thread([] {
      Lease lease;
      EXPECT_GT(Arena::cached_bytes(), 0u);
      EXPECT_LE(Arena::cached_bytes(), Arena::kCacheBytes);
    }).join();
  }
}

TEST(Scratch, ForkChildUsesThePool) {
  // Another thread takes and gives sets all through the fork: the child must
  // find the pool's lock free and its sets usable.
  test::fork_rounds_during(
      [] { std::thread([] { Lease lease; get<Mark>()->value = 1; }).join(); },
      [] {
        std::thread([] {
          Lease lease;
          Arena arena;
          arena.alloc(100000, 16);
          get<Mark>()->value = 2;
        }).join();
        return pooled() >= 1 ? 0 : 3;
      });
}

}  // namespace
}  // namespace tw::parse::scratch
