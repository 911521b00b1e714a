// The streaming form of the per-call pool: results reach the caller in input
// order while later items are still being worked on, an early stop joins
// every worker, and a worker's failure arrives after the items before it.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/base/pool.h"

namespace tw::engine {
namespace {

std::vector<int> count_to(int n) {
  std::vector<int> items;
  for (int i = 0; i < n; ++i) items.push_back(i);
  return items;
}

TEST(PoolStream, TakesEveryResultInInputOrder) {
  std::vector<int> items = count_to(1000);
  for (uint64_t jobs : {0, 1, 3, 64}) {
    std::vector<std::string> taken;
    std::vector<size_t> indices;
    auto error = parallel_stream(
        jobs, items,
        [](const int& i) {
          if (i % 7 == 0) sched_yield();  // let later items overtake earlier ones
          return std::to_string(i * i);
        },
        [&](size_t i, std::string&& result) {
          indices.push_back(i);
          taken.push_back(std::move(result));
          return true;
        });
    ASSERT_FALSE(error) << jobs;
    ASSERT_EQ(taken.size(), items.size()) << jobs;
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(indices[i], static_cast<size_t>(i));
      ASSERT_EQ(taken[i], std::to_string(i * i));
    }
  }
  size_t calls = 0;
  auto empty = parallel_stream(
      0, std::vector<int>{}, [](const int& i) { return i; },
      [&](size_t, int&&) { return ++calls, true; });
  EXPECT_FALSE(empty);
  EXPECT_EQ(calls, 0u);
}

// The point of the streaming form: the caller takes item 0 while a worker is
// still busy with the last item. The last item waits (boundedly, so a broken
// pool fails the test instead of hanging it) until item 0 has been taken.
TEST(PoolStream, TakesWhileLaterItemsAreStillRunning) {
  std::vector<int> items = count_to(4);
  std::atomic<bool> first_taken{false};
  std::atomic<bool> overlapped{false};
  auto error = parallel_stream(
      4, items,
      [&](const int& i) {
        if (i == 3) {
          auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (!first_taken.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          overlapped = first_taken.load();
        }
        return i;
      },
      [&](size_t i, int&&) {
        if (i == 0) first_taken = true;
        return true;
      });
  ASSERT_FALSE(error);
  EXPECT_TRUE(overlapped.load());
}

TEST(PoolStream, EarlyStopJoinsTheWorkers) {
  std::vector<int> items = count_to(5000);
  for (uint64_t jobs : {1, 8}) {
    std::atomic<int> running{0};
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<bool> stopping{false};
    size_t taken = 0;
    auto error = parallel_stream(
        jobs, items,
        [&](const int& i) {
          started.fetch_add(1);
          running.fetch_add(1);
          if (i >= 20) {
            // Later items hold on until the caller has stopped, then take
            // long enough that running through all of them cannot happen
            // before the workers are told to stop.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!stopping.load() && std::chrono::steady_clock::now() < deadline)
              std::this_thread::sleep_for(std::chrono::microseconds(100));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          finished.fetch_add(1);
          running.fetch_sub(1);
          return i;
        },
        [&](size_t i, int&&) {
          ++taken;
          if (i < 9) return true;
          stopping = true;  // stop after the tenth item
          return false;
        });
    ASSERT_FALSE(error) << jobs;
    EXPECT_EQ(taken, 10u) << jobs;
    // Joined: nothing runs any more once the call has returned, and the
    // workers stopped taking items rather than running through all of them.
    EXPECT_EQ(running.load(), 0) << jobs;
    EXPECT_EQ(started.load(), finished.load()) << jobs;
    EXPECT_LT(finished.load(), 1000) << jobs;
  }
}

TEST(PoolStream, WorkerFailureArrivesAfterTheItemsBeforeIt) {
  std::vector<int> items = count_to(200);
  for (uint64_t jobs : {1, 8}) {
    std::vector<size_t> taken;
    std::atomic<int> running{0};
    try {
      parallel_stream(
          jobs, items,
          [&](const int& i) -> int {
            running.fetch_add(1);
            struct Done {
              std::atomic<int>& r;
              ~Done() { r.fetch_sub(1); }
            } done{running};
            if (i == 17) throw std::runtime_error("item 17");
            if (i == 150) throw InternalError("item 150");
            return i;
          },
          [&](size_t i, int&&) {
            taken.push_back(i);
            return true;
          });
      ADD_FAILURE() << "no failure";
    } catch (const InternalError& e) {
      // Anything but an InternalError comes back as one; item 150 may or may
      // not have run, but item 17 always comes first.
      EXPECT_STREQ(e.what(), "item 17") << jobs;
    }
    std::vector<size_t> before_failure;
    for (size_t i = 0; i < 17; ++i) before_failure.push_back(i);
    EXPECT_EQ(taken, before_failure) << jobs;
    EXPECT_EQ(running.load(), 0) << jobs;
  }
}

TEST(PoolStream, TakeFailureJoinsBeforeItPropagates) {
  std::vector<int> items = count_to(3000);
  std::atomic<int> running{0};
  try {
    parallel_stream(
        8, items,
        [&](const int& i) {
          running.fetch_add(1);
          sched_yield();
          running.fetch_sub(1);
          return i;
        },
        [&](size_t i, int&&) -> bool {
          if (i == 5) throw std::runtime_error("taking item 5");
          return true;
        });
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "taking item 5");
  }
  EXPECT_EQ(running.load(), 0);
}

// A take that works in batches (the module's, which takes the interpreter
// lock for each): paused whenever the next item is not done, it gets no item
// before the time its pause named unless every item is done, so its batches
// follow the time the map takes and not the number of items; every item is
// still taken once, in order; and a polling caller is asked only while the
// take is paused, never while it holds what the poll would need. A turn of
// the caller's clock that falls due while the next item is done is the
// take's to run, so such a turn may begin a batch before the pause ends.
struct Batches {
  static constexpr auto kPause = std::chrono::milliseconds(20);
  Batches(std::atomic<size_t>* finished, size_t total, PollClock* clock = nullptr)
      : finished(finished), total(total), clock(clock) {}
  std::atomic<size_t>* finished;
  size_t total;
  PollClock* clock;
  size_t turns = 0;
  std::vector<size_t> taken;
  size_t batches = 0;
  bool holding = false;
  std::optional<PollClock::Time> resume;
  std::vector<std::string> faults;
  bool operator()(size_t i, int&& result) {
    if (!holding) {
      holding = true;
      ++batches;
      bool turn = clock != nullptr && clock->due();
      if (turn) clock->turned(), ++turns;
      if (!turn && resume && std::chrono::steady_clock::now() < *resume && finished->load() < total)
        faults.push_back("item " + std::to_string(i) + " before the pause ended");
    }
    if (result != static_cast<int>(i) * 3) faults.push_back("wrong result " + std::to_string(i));
    taken.push_back(i);
    return true;
  }
  PollClock::Time pause() {
    if (!holding && resume) faults.push_back("paused twice");
    holding = false;
    resume = std::chrono::steady_clock::now() + kPause;
    return *resume;
  }
};

struct HeldCheckingPoll {
  PollClock* clock_;
  Batches* take;
  std::atomic<int>* asked;
  PollClock& clock() const { return *clock_; }
  bool operator()() const {
    ++*asked;
    if (take->holding) take->faults.push_back("polled while holding");
    clock_->turned();
    return true;
  }
};

// A poll that brings its call's clock is asked when that clock is due, not
// at turns of the wait's own: a call whose earlier phases (converting,
// reading) used up its interval is asked as soon as it waits, and one whose
// clock is not due is not asked at all, however long the wait. The poll
// turns its clock itself, as the module's does.
struct ClockedPoll {
  PollClock* clock_;
  std::atomic<int>* asked;
  PollClock& clock() const { return *clock_; }
  bool operator()() const {
    ++*asked;
    clock_->turned();
    return true;
  }
};

TEST(PoolStream, BatchedTakeFollowsTheTimeNotTheItems) {
  const std::vector<int> items = count_to(300);
  for (uint64_t jobs : {1, 4}) {
    std::atomic<size_t> finished{0};
    PollClock clock;
    Batches take(&finished, items.size(), &clock);
    auto slow = [&](const int& i) {
      std::this_thread::sleep_for(std::chrono::microseconds(jobs == 1 ? 1000 : 4000));
      ++finished;
      return i * 3;
    };
    std::atomic<int> asked{0};
    auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(parallel_stream(jobs, items, slow, take, pthread_create,
                                 HeldCheckingPoll{&clock, &take, &asked}));
    auto elapsed = std::chrono::steady_clock::now() - began;
    EXPECT_TRUE(take.faults.empty()) << jobs << ": " << take.faults.front();
    ASSERT_EQ(take.taken.size(), items.size()) << jobs;
    for (size_t i = 0; i < items.size(); ++i) ASSERT_EQ(take.taken[i], i) << jobs;
    // One batch to begin with and one at the end, and in between at most
    // one per pause; the items alone would have made 300.
    EXPECT_LE(take.batches, 2 + static_cast<size_t>(elapsed / Batches::kPause)) << jobs;
    // 300 ms or more of waiting: turns, the poll's or the take's.
    EXPECT_GE(asked.load() + take.turns, 1u) << jobs;
  }
  // Without a poll, and with every item ready at once: one batch.
  std::atomic<size_t> finished{0};
  Batches take(&finished, 50);
  EXPECT_FALSE(parallel_stream(
      2, count_to(50),
      [&](const int& i) {
        ++finished;
        return i * 3;
      },
      take));
  EXPECT_TRUE(take.faults.empty());
  EXPECT_EQ(take.taken.size(), 50u);
  EXPECT_LE(take.batches, 2u);
}

// A batch begins when the pause before it ends, not at the next turn of the
// caller's clock: items that finish every few milliseconds are taken in
// batches that begin about a pause apart, and the first comes as soon as the
// first item is done. A caller woken only by the item it waits for, or by
// the last, would sleep on past the pause's end until the clock's turn
// (100 ms) whenever the item came first.
TEST(PoolStream, BatchedTakeBeginsWhenThePauseEnds) {
  using std::chrono::steady_clock;
  struct Starts {
    std::vector<steady_clock::time_point> at;
    bool holding = false;
    bool operator()(size_t, int&&) {
      if (!holding) at.push_back(steady_clock::now());
      holding = true;
      return true;
    }
    PollClock::Time pause() {
      holding = false;
      return steady_clock::now() + Batches::kPause;
    }
  };
  for (bool polled : {true, false}) {
    PollClock clock;
    std::atomic<int> asked{0};
    Starts take;
    auto every_3ms = [](const int& i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      return i;
    };
    auto began = steady_clock::now();
    if (polled)
      EXPECT_FALSE(parallel_stream(1, count_to(100), every_3ms, take, pthread_create,
                                   ClockedPoll{&clock, &asked}));
    else
      EXPECT_FALSE(parallel_stream(1, count_to(100), every_3ms, take));
    ASSERT_GE(take.at.size(), 3u) << polled;
    EXPECT_LT(take.at.front() - began, 3 * Batches::kPause) << polled;
    std::vector<steady_clock::duration> gaps;
    for (size_t k = 1; k < take.at.size(); ++k) gaps.push_back(take.at[k] - take.at[k - 1]);
    std::sort(gaps.begin(), gaps.end());
    EXPECT_LT(gaps[gaps.size() / 2], 2 * Batches::kPause) << polled;
  }
}

// The take is paused while the workers are joined on every way out, not
// only at the normal end: a worker's failure or the take's own arrive in the
// middle of a batch, and the join then waits for the items in hand, which
// may take as long as any item.
TEST(PoolStream, BatchedTakeIsPausedWhileAFailedMapJoins) {
  struct Take {
    std::atomic<bool>* holding;
    bool throws;
    bool operator()(size_t i, int&&) {
      holding->store(true);
      if (throws && i == 1) throw std::runtime_error("taking item 1");
      // The second item is done by the time the first is taken.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return true;
    }
    PollClock::Time pause() {
      holding->store(false);
      return std::chrono::steady_clock::now();
    }
  };
  for (bool take_throws : {false, true}) {
    std::atomic<bool> holding{false};
    std::atomic<int> ended_held{0};
    auto fn = [&](const int& i) {
      if (i == 1 && !take_throws) throw std::runtime_error("item 1");
      // Still running when the map gives up at item 1.
      if (i == 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (holding.load()) ++ended_held;
      }
      return i;
    };
    EXPECT_ANY_THROW(parallel_stream(3, count_to(3), fn, Take{&holding, take_throws}));
    EXPECT_EQ(ended_held.load(), 0) << take_throws;
  }
}

// The last batch's results are destroyed by the workers as they end; the
// map waits for that with the take paused, or what the take holds (the
// interpreter's lock) would hold up every other caller meanwhile.
TEST(PoolStream, BatchedTakeIsPausedWhileTheWorkersEnd) {
  struct Traced {
    std::atomic<bool>* holding;
    std::atomic<int>* destroyed_held;
    Traced(std::atomic<bool>* h, std::atomic<int>* d) : holding(h), destroyed_held(d) {}
    Traced(Traced&& o) noexcept
        : holding(std::exchange(o.holding, nullptr)), destroyed_held(o.destroyed_held) {}
    ~Traced() {
      if (holding == nullptr) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (holding->load()) ++*destroyed_held;
    }
  };
  struct Take {
    std::atomic<bool>* holding;
    size_t taken = 0;
    bool operator()(size_t, Traced&&) {
      holding->store(true);
      ++taken;
      return true;
    }
    PollClock::Time pause() {
      holding->store(false);
      return std::chrono::steady_clock::now();
    }
  };
  for (uint64_t jobs : {1, 3}) {
    std::atomic<bool> holding{false};
    std::atomic<int> destroyed_held{0};
    Take take{&holding};
    auto make = [&](const int&) { return Traced(&holding, &destroyed_held); };
    EXPECT_FALSE(parallel_stream(jobs, count_to(1), make, take));
    EXPECT_EQ(take.taken, 1u) << jobs;
    EXPECT_EQ(destroyed_held.load(), 0) << jobs;
  }
}

std::atomic<int> g_starts{0};
int start_two(pthread_t* t, const pthread_attr_t* a, void* (*body)(void*), void* ctx) {
  if (g_starts.fetch_add(1) >= 2) return EAGAIN;
  return pthread_create(t, a, body, ctx);
}

TEST(PoolStream, StartFailureTakesNothing) {
  std::vector<int> items(100, 1);
  std::atomic<int> running{0};
  size_t taken = 0;
  g_starts = 0;
  auto error = parallel_stream(
      8, items,
      [&](const int& i) {
        running.fetch_add(1);
        sched_yield();
        running.fetch_sub(1);
        return i;
      },
      [&](size_t, int&&) { return ++taken, true; }, start_two);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message,
            "a worker thread of the pool could not be started: Resource temporarily "
            "unavailable (os error 11)");
  EXPECT_EQ(taken, 0u);
  EXPECT_EQ(running.load(), 0);

  // An empty call still builds its pool, so its failure is still reported.
  auto refuse = [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; };
  auto empty = parallel_stream(
      0, std::vector<int>{}, [](const int& i) { return i; }, [](size_t, int&&) { return true; },
      refuse);
  EXPECT_TRUE(empty);
}

// A caller that waits for slow items is asked at least every POLL_INTERVAL
// whether to go on (how Ctrl-C reaches a long call): no answers the call
// after the items' current work, and a poll that throws leaves only after
// every worker has been joined, since the workers borrow the caller's frame.
TEST(PoolStream, WaitingCallerIsPolled) {
  std::vector<int> items = count_to(64);
  auto slow = [](const int& i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return i;
  };
  std::atomic<int> started{0};
  auto counted = [&](const int& i) {
    ++started;
    return slow(i);
  };
  size_t polls = 0;
  size_t taken = 0;
  auto error = parallel_stream(
      2, items, counted, [&](size_t, int&&) { return ++taken, true; }, pthread_create,
      [&] { return ++polls < 2; });
  EXPECT_FALSE(error);
  EXPECT_EQ(polls, 2u);
  EXPECT_LT(taken, items.size());
  // Stopped after the items in hand: far fewer than all were started.
  EXPECT_LT(started.load(), 40);

  struct Stop {};
  EXPECT_THROW(parallel_stream(
                   4, items, slow, [](size_t, int&&) { return true; }, pthread_create,
                   []() -> bool { throw Stop{}; }),
               Stop);

  // The same for one analysis thread: a no ends the asking, not the work.
  polls = 0;
  int answer = run_on_analysis_thread(
      [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
        return 42;
      },
      pthread_create, [&] { return ++polls < 2; });
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(polls, 2u);
  std::atomic<bool> finished{false};
  EXPECT_THROW(run_on_analysis_thread(
                   [&] {
                     std::this_thread::sleep_for(std::chrono::milliseconds(250));
                     finished = true;
                   },
                   pthread_create, []() -> bool { throw Stop{}; }),
               Stop);
  EXPECT_TRUE(finished.load());
}

TEST(PoolStream, ClockedPollFollowsTheCallsClock) {
  const std::vector<int> items = count_to(3);
  using std::chrono::steady_clock;
  for (bool pool : {true, false}) {
    // Due since the call's start: the work waits (up to a minute) until the
    // caller has been asked, which a wait on a clock of its own would do
    // only an interval later.
    std::atomic<int> asked{0};
    PollClock due(steady_clock::now() - 2 * POLL_INTERVAL);
    const auto was_due = due.next();
    auto until_asked = [&](const int& i) {
      auto give_up = steady_clock::now() + std::chrono::minutes(1);
      while (asked.load() == 0 && steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return i;
    };
    // Not due for an hour: three intervals of work and no question.
    std::atomic<int> not_asked{0};
    PollClock later(steady_clock::now() + std::chrono::hours(1));
    auto slow = [](const int& i) {
      std::this_thread::sleep_for(POLL_INTERVAL);
      return i;
    };
    if (pool) {
      EXPECT_FALSE(parallel_stream(
          1, items, until_asked, [](size_t, int&&) { return true; }, pthread_create,
          ClockedPoll{&due, &asked}));
      EXPECT_FALSE(parallel_stream(
          1, items, slow, [](size_t, int&&) { return true; }, pthread_create,
          ClockedPoll{&later, &not_asked}));
    } else {
      EXPECT_EQ(run_on_analysis_thread([&] { return until_asked(7); }, pthread_create,
                                       ClockedPoll{&due, &asked}),
                7);
      EXPECT_EQ(run_on_analysis_thread([&] { return slow(0) + slow(0) + slow(7); }, pthread_create,
                                       ClockedPoll{&later, &not_asked}),
                7);
    }
    EXPECT_GE(asked.load(), 1) << pool;
    EXPECT_GT(due.next(), was_due) << pool;  // the poll's turn moved the clock on
    EXPECT_EQ(not_asked.load(), 0) << pool;
  }
}

}  // namespace
}  // namespace tw::engine
