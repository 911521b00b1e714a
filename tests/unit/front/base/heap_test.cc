#include "front/base/heap.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "front/base/idle_list.h"
#include "tests/unit/support/fork_rounds.h"

namespace tw::parse::heap {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

// Runs `fn` on a thread of its own that leases a heap while it runs.
template <typename F>
void on_leased_thread(F fn) {
  std::thread t([&] {
    Lease lease;
    fn();
  });
  t.join();
}

// Segments that heaps own, once every idle heap has been swept.
size_t owned_segments() {
  sweep();
  Stats s = stats();
  return s.segments - s.cached_segments;
}

// Fills a block with a pattern of its own (every 97th byte and the last),
// and checks it.
void fill(void* p, size_t bytes, uint32_t seed) {
  auto* b = static_cast<unsigned char*>(p);
  for (size_t i = 0; i < bytes; i += 97) b[i] = static_cast<unsigned char>(seed + i);
  if (bytes != 0) b[bytes - 1] = static_cast<unsigned char>(seed + bytes - 1);
}
bool holds(const void* p, size_t bytes, uint32_t seed) {
  auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < bytes; i += 97)
    if (b[i] != static_cast<unsigned char>(seed + i)) return false;
  return bytes == 0 || b[bytes - 1] == static_cast<unsigned char>(seed + bytes - 1);
}

struct Held {
  void* p;
  size_t bytes;
  uint32_t seed;
};

TEST(Heap, BlocksComeFromTheHeapAMappingOrMalloc) {
  struct Case {
    size_t bytes;
    Owner leased;    // where the block lives on a thread with a lease
    Owner unleased;  // and on one without
  };
  const Case cases[] = {
      {0, Owner::Heap, Owner::Malloc},
      {1, Owner::Heap, Owner::Malloc},
      {16, Owner::Heap, Owner::Malloc},
      {17, Owner::Heap, Owner::Malloc},
      {256, Owner::Heap, Owner::Malloc},
      {257, Owner::Heap, Owner::Malloc},
      {kSmallBytes, Owner::Heap, Owner::Malloc},      // the largest size class
      {kSmallBytes + 1, Owner::Heap, Owner::Malloc},  // a run of its own
      {kGranuleBytes + 1, Owner::Heap, Owner::Malloc},
      {kCommonBytes - 1, Owner::Heap, Owner::Malloc},
      {kCommonBytes, Owner::Heap, Owner::Heap},  // the heap without a lease
      {kMiB, Owner::Heap, Owner::Heap},          // two of them share a segment
      {kMostBytes, Owner::Heap, Owner::Heap},    // a whole segment
      {kMostBytes + 1, Owner::Mapping, Owner::Mapping},
      {5 * kMiB, Owner::Mapping, Owner::Mapping},
  };
  for (bool leased : {true, false}) {
    auto check = [&] {
      for (const Case& c : cases) {
        void* p = allocate(c.bytes);
        ASSERT_NE(p, nullptr) << c.bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << c.bytes;
        EXPECT_EQ(owner_of(p), leased ? c.leased : c.unleased) << c.bytes << (leased ? " leased" : " not leased");
        fill(p, c.bytes, static_cast<uint32_t>(c.bytes));
        EXPECT_TRUE(holds(p, c.bytes, static_cast<uint32_t>(c.bytes))) << c.bytes;
        release(p);
      }
    };
    if (leased) {
      on_leased_thread(check);
    } else {
      std::thread(check).join();
    }
  }
}

TEST(Heap, InterleavedBlocksKeepTheirBytes) {
  // Blocks of every kind, freed in a random order and replaced: a block
  // handed out twice, or a free list broken by a block of the wrong run,
  // shows as a pattern overwritten.
  on_leased_thread([] {
    std::mt19937 random(7);
    std::vector<Held> held;
    auto add = [&] {
      size_t bytes = random() % 4 == 0 ? random() % (3 * kGranuleBytes) : random() % 600;
      void* p = allocate(bytes);
      ASSERT_NE(p, nullptr);
      uint32_t seed = static_cast<uint32_t>(random());
      fill(p, bytes, seed);
      held.push_back({p, bytes, seed});
    };
    for (int i = 0; i < 20000; ++i) add();
    for (int round = 0; round < 4; ++round) {
      std::shuffle(held.begin(), held.end(), random);
      for (size_t i = held.size() / 2; i < held.size(); ++i) {
        ASSERT_TRUE(holds(held[i].p, held[i].bytes, held[i].seed)) << i;
        release(held[i].p);
      }
      held.resize(held.size() / 2);
      for (int i = 0; i < 10000; ++i) add();
    }
    for (const Held& h : held) {
      ASSERT_TRUE(holds(h.p, h.bytes, h.seed));
      release(h.p);
    }
  });
}

TEST(Heap, AThreadsEndGivesBackWhatItFreed) {
  const size_t before = owned_segments();
  on_leased_thread([] {
    std::vector<void*> blocks;
    for (size_t i = 0; i < 400000; ++i) blocks.push_back(allocate(96));  // 40 MiB
    for (size_t i = 0; i < 20; ++i) blocks.push_back(allocate(kMiB));
    for (void* p : blocks) {
      ASSERT_NE(p, nullptr);
      std::memset(p, 1, 96);
    }
    for (void* p : blocks) release(p);
  });
  EXPECT_LE(owned_segments(), before);
  EXPECT_LE(stats().cached_bytes, kCachedBytes);
}

TEST(Heap, BlocksFreedAfterTheirThreadEndedGoBack) {
  // The rows of a call are freed by the calling thread after the analysis
  // thread has ended: into an idle heap, which a sweep settles.
  const size_t before = owned_segments();
  std::vector<Held> rows;
  on_leased_thread([&] {
    for (uint32_t i = 0; i < 200000; ++i) {
      size_t bytes = i % 1000 == 0 ? 40000 : 24 + i % 200;
      void* p = allocate(bytes);
      ASSERT_NE(p, nullptr);
      fill(p, bytes, i);
      rows.push_back({p, bytes, i});
    }
  });
  EXPECT_GT(stats().segments - stats().cached_segments, before);
  for (const Held& h : rows) {
    ASSERT_TRUE(holds(h.p, h.bytes, h.seed));
    release(h.p);
  }
  EXPECT_LE(owned_segments(), before);
}

TEST(Heap, ThreadsFreeEachOthersBlocks) {
  // Every thread allocates, hands blocks to the others through a queue and
  // frees what it takes from there: remote frees into heaps that are in use
  // at that moment, and into heaps whose thread has ended.
  const size_t before = owned_segments();
  std::mutex lock;
  std::vector<Held> queue;
  queue.reserve(4 * 30000);  // never grown by a worker: it outlives them
  auto worker = [&](uint32_t id) {
    Lease lease;
    std::mt19937 random(id);
    for (int i = 0; i < 30000; ++i) {
      size_t bytes = random() % 16 == 0 ? random() % (kGranuleBytes * 2) : random() % 300;
      void* p = allocate(bytes);
      ASSERT_NE(p, nullptr);
      uint32_t seed = static_cast<uint32_t>(random());
      fill(p, bytes, seed);
      Held taken{nullptr, 0, 0};
      {
        std::lock_guard<std::mutex> hold(lock);
        queue.push_back({p, bytes, seed});
        if (random() % 3 != 0) {
          size_t at = random() % queue.size();
          taken = queue[at];
          queue[at] = queue.back();
          queue.pop_back();
        }
      }
      if (taken.p != nullptr) {
        ASSERT_TRUE(holds(taken.p, taken.bytes, taken.seed));
        release(taken.p);
      }
    }
  };
  std::vector<std::thread> threads;
  for (uint32_t id = 0; id < 4; ++id) threads.emplace_back(worker, id);
  for (std::thread& t : threads) t.join();
  for (const Held& h : queue) {
    ASSERT_TRUE(holds(h.p, h.bytes, h.seed));
    release(h.p);
  }
  EXPECT_LE(owned_segments(), before);
}

TEST(Heap, RemoteFreesWhileTheOwnerCollects) {
  // One leased thread allocates while others free its blocks (threads with
  // and without a lease of their own): their pushes onto the run's list of
  // remote frees, and the run's onto the heap's list, race the owner taking
  // both lists, which it does on every block larger than a size class and
  // whenever a run is full. Blocks handed out twice, or lost, show as a
  // pattern overwritten or as segments still owned at the end; a missing
  // ordering between a push and a take, under the thread sanitizer.
  constexpr int kBlocks = 60000;
  constexpr int kFreers = 3;
  std::mutex lock;
  std::vector<Held> queue;
  queue.reserve(kBlocks);  // never grown by the owner: it outlives its lease
  bool done = false;
  const size_t before = owned_segments();
  auto freer = [&](bool leased) {
    std::optional<Lease> lease;
    if (leased) lease.emplace();
    std::vector<Held> batch;
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(lock);
        if (queue.empty() && done) return;
        const size_t take = std::min<size_t>(queue.size(), 64);
        batch.assign(queue.end() - static_cast<std::ptrdiff_t>(take), queue.end());
        queue.resize(queue.size() - take);
      }
      if (batch.empty()) std::this_thread::yield();
      for (const Held& h : batch) {
        ASSERT_TRUE(holds(h.p, h.bytes, h.seed));
        release(h.p);
      }
    }
  };
  std::vector<std::thread> freers;
  for (int i = 0; i < kFreers; ++i) freers.emplace_back(freer, i == 0);
  on_leased_thread([&] {
    std::mt19937 random(11);
    std::vector<Held> own;
    for (int i = 0; i < kBlocks; ++i) {
      const size_t bytes = i % 8 == 0 ? kSmallBytes + random() % kGranuleBytes : 16 + random() % 48;
      void* p = allocate(bytes);
      ASSERT_NE(p, nullptr);
      const uint32_t seed = static_cast<uint32_t>(random());
      fill(p, bytes, seed);
      if (i % 5 == 0) {
        own.push_back({p, bytes, seed});  // freed here, among the remote frees
      } else {
        std::lock_guard<std::mutex> hold(lock);
        queue.push_back({p, bytes, seed});
      }
      if (own.size() == 64) {
        for (const Held& h : own) {
          ASSERT_TRUE(holds(h.p, h.bytes, h.seed));
          release(h.p);
        }
        own.clear();
      }
    }
    for (const Held& h : own) release(h.p);
  });
  {
    std::lock_guard<std::mutex> hold(lock);
    done = true;
  }
  for (std::thread& t : freers) t.join();
  EXPECT_LE(owned_segments(), before);
}

// Sets the time that free segments beyond the cache's bound are kept, for
// one test.
struct KeepIdle {
  explicit KeepIdle(uint64_t ms) { set_keep_idle_ms(ms); }
  ~KeepIdle() { set_keep_idle_ms(kKeepIdleMs); }
};

TEST(Heap, FreeSegmentsServeTheNextThreads) {
  // More threads at once than the cache keeps segments for good, each with
  // segments of its own: the next threads as many take the same segments
  // instead of mapping fresh ones, until they have stayed unused for the
  // time they are kept, or a sweep sheds them.
  constexpr size_t kKept = kCachedSegmentBytes / kSegmentBytes;
  constexpr int kThreads = 12;
  constexpr int kBlocksEach = 6;  // of a MiB: three segments each
  KeepIdle keep(60'000);
  auto round = [] {
    std::barrier all(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&all] {
        Lease lease;
        void* blocks[kBlocksEach];
        for (void*& p : blocks) {
          p = allocate(kMiB);
          ASSERT_NE(p, nullptr);
          std::memset(p, 1, kMiB);
        }
        all.arrive_and_wait();  // every thread holds its segments at once
        for (void* p : blocks) release(p);
      });
    }
    for (std::thread& t : threads) t.join();
  };
  sweep();
  round();
  const Stats first = stats();
  EXPECT_GE(first.cached_segments, size_t{kThreads} * kBlocksEach / 2 - kKept);
  round();
  EXPECT_EQ(stats().segments_mapped, first.segments_mapped) << "the second round mapped segments of its own";
  // A lease that ends after the time they are kept takes the old ones out.
  set_keep_idle_ms(0);
  on_leased_thread([] { release(allocate(100)); });
  EXPECT_LE(stats().cached_segments, kKept);
  set_keep_idle_ms(60'000);
  round();
  EXPECT_GT(stats().cached_segments, kKept);
  sweep();
  EXPECT_LE(stats().cached_segments, kKept);
  EXPECT_LE(stats().cached_bytes, kCachedBytes);
}

TEST(Heap, ASweepGivesBackTheFreeGranulesOfHeldSegments) {
  // One block still live holds its segment; the granules around it that
  // the call used and freed are given to the system, the block keeps its
  // bytes.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  Held kept{nullptr, 0, 0};
  std::vector<char*> freed;
  on_leased_thread([&] {
    std::vector<char*> blocks;
    for (int i = 0; i < 3 * 32; ++i) {
      auto* p = static_cast<char*>(allocate(kGranuleBytes));
      ASSERT_NE(p, nullptr);
      std::memset(p, 3, kGranuleBytes);
      blocks.push_back(p);
    }
    kept = {blocks[40], kGranuleBytes, 11};
    fill(kept.p, kept.bytes, kept.seed);
    for (char* p : blocks) {
      if (p == kept.p) continue;
      release(p);
      if (reinterpret_cast<uintptr_t>(p) / kSegmentBytes == reinterpret_cast<uintptr_t>(kept.p) / kSegmentBytes)
        freed.push_back(p);
    }
  });
  ASSERT_FALSE(freed.empty());
  // The granules given back no longer count as the idle heaps' resident
  // memory, by which a call judges what it left behind.
  auto idle_resident_bytes = [] {
    const IdleResident r = idle_resident(0);
    return r.recent + r.others;
  };
  const size_t resident = idle_resident_bytes();
  sweep();
  EXPECT_LE(idle_resident_bytes() + freed.size() * kGranuleBytes, resident);
  for (char* p : freed) {
    unsigned char resident = 0;
    ASSERT_EQ(mincore(p, page, &resident), 0);
    EXPECT_EQ(resident & 1, 0) << "a freed granule of the held segment is still resident";
  }
  EXPECT_TRUE(holds(kept.p, kept.bytes, kept.seed));
  release(kept.p);
  sweep();
}

TEST(Heap, FreedMappingsServeTheNextBlocksOfTheirSize) {
  // A call on a file of a megabyte takes several blocks of a few megabytes:
  // their mappings are kept, within the cache's bound, for the next call.
  const size_t cached = stats().cached_bytes;
  void* p = allocate(3 * kMiB);  // a mapping of 4 MiB
  ASSERT_NE(p, nullptr);
  std::memset(p, 1, 3 * kMiB);
  release(p);
  const size_t kept = stats().cached_bytes;
  EXPECT_GE(kept, cached);
  void* q = allocate(4 * kMiB - 100);  // the same mapping's size: from the cache
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(owner_of(q), Owner::Mapping);
  EXPECT_EQ(stats().cached_bytes, kept - 4 * kMiB);
  release(q);

  // Mappings beyond the bound are given back: the oldest first, or the
  // block's own when it would take more than half of the cache.
  std::vector<void*> blocks;
  for (int i = 0; i < 20; ++i) blocks.push_back(allocate(5 * kMiB));
  for (void* b : blocks) release(b);
  EXPECT_LE(stats().cached_bytes, kCachedBytes);
  const size_t before_huge = stats().cached_bytes;
  void* huge = allocate(kCachedBytes / 2 + 1);
  ASSERT_NE(huge, nullptr);
  release(huge);
  EXPECT_EQ(stats().cached_bytes, before_huge);

  // Once calls have stopped, the mappings go and the segments stay.
  const size_t segments = stats().cached_segments;
  drop_cached_mappings();
  EXPECT_EQ(stats().cached_bytes, stats().cached_segments * kSegmentBytes);
  EXPECT_EQ(stats().cached_segments, segments);
}

TEST(Heap, WithoutRoomForASegmentMallocServes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer reserves the address space for itself";
#endif
  // Where the address space is nearly exhausted, a heap's thread goes on
  // with malloc instead of failing: a block just above a segment cannot
  // get an aligned mapping (twice its size) but fits malloc's own.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) _exit(2);
    std::fclose(statm);
    const size_t bytes = kMostBytes + kGranuleBytes;
    rlimit limit{static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + bytes + kMiB,
                 RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    void* p = allocate(bytes);
    if (p == nullptr) _exit(4);
    if (owner_of(p) != Owner::Malloc) _exit(5);
    std::memset(p, 1, bytes);
    release(p);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Heap, ForkChildLeasesAndAllocates) {
  tw::test::fork_rounds_during(
      [] {
        Lease lease;
        std::vector<void*> blocks;
        for (int i = 0; i < 2000; ++i) blocks.push_back(allocate(i % 3 == 0 ? 20000 : 64));
        for (void* p : blocks) release(p);
      },
      [] {
        int status = 0;
        std::thread t([&] {
          Lease lease;
          void* p = allocate(100);
          void* q = allocate(3 * kGranuleBytes);
          if (p == nullptr || q == nullptr || owner_of(p) != Owner::Heap) status = 1;
          release(p);
          release(q);
        });
        t.join();
        sweep();
        return status;
      });
}

TEST(Heap, OperatorNewRoutesEveryBlock) {
  if (!serves_operator_new()) GTEST_SKIP() << "the sanitizers' allocator serves operator new";
  on_leased_thread([] {
    auto* small = new char[100];
    std::vector<char> large(3 * kMiB);
    EXPECT_EQ(owner_of(small), Owner::Heap);
    EXPECT_EQ(owner_of(large.data()), Owner::Mapping);
    delete[] small;
  });
  auto* outside = new char[100];
  EXPECT_EQ(owner_of(outside), Owner::Malloc);
  delete[] outside;
}

}  // namespace
}  // namespace tw::parse::heap
