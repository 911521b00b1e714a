// Idle entries of a pool (stacks, scratch sets, the heaps' free segments):
// what ended threads gave back, kept for the next threads, and given back to
// the system only once it has stayed unused for a while.
//
// A pool keeps up to its bound (one entry per core; the heaps' cache
// kCachedSegmentBytes) for good. A host that calls from several threads at
// once runs more threads than that (eight threads each calling with a worker
// per core run 64), and a pool that freed every entry beyond its bound as it
// came back would have the next thread map and first-touch the same memory
// again a moment later: every mmap and munmap takes the lock that each page
// fault of every other thread needs, and the first touch of a huge page
// zeroes 2 MiB. So the entries beyond the bound are kept as long as the
// threads keep taking them, and an entry that nobody took for kKeepIdleMs
// goes (the pools look when an entry comes back); when the last thread of
// such a burst has ended, the engine sheds all of them at once
// (engine/base/analysis_thread.h), so a host that stops calling does not
// keep them.
//
// The list is a stack: the entry given back last is taken first (its pages
// are the likeliest to be in the caches), so the entries at the bottom are
// the ones idle the longest, in order, and those are shed first. It has a
// fixed capacity and never allocates, so giving back works when memory has
// run out. Not thread-safe: each pool guards its list with its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace tw::parse {

// How long an entry beyond its pool's bound is kept for the next thread.
inline constexpr uint64_t kKeepIdleMs = 1000;
// The most entries freed by one thread that gives one back; the next ones
// go with the next entry that comes back.
inline constexpr size_t kShedAtOnce = 16;

// Milliseconds on a monotonic clock of a few milliseconds' resolution (a
// read costs no system call).
uint64_t idle_clock_ms() noexcept;
// How long entries beyond a pool's bound are kept: kKeepIdleMs, or what
// set_keep_idle_ms chose (for tests, which cannot wait for a second).
uint64_t keep_idle_ms() noexcept;
void set_keep_idle_ms(uint64_t ms) noexcept;

template <class T, size_t kCapacity>
class IdleList {
 public:
  size_t size() const { return count_; }

  // The entry given back last, or null.
  T* take() { return count_ == 0 ? nullptr : entries_[--count_].item; }

  // Keeps `item`, given back at `now`; false when the list is full (the
  // caller frees it).
  bool put(T* item, uint64_t now) {
    if (count_ == kCapacity) return false;
    entries_[count_++] = Entry{item, now};
    return true;
  }

  // Moves into `out` (room for `room`) the entries beyond the first
  // `bound` that were given back `keep` milliseconds or more before `now`,
  // those idle the longest first; the number moved. With keep 0, every
  // entry beyond the bound.
  size_t shed(size_t bound, uint64_t now, uint64_t keep, T** out, size_t room) {
    size_t n = 0;
    while (count_ - n > bound && n < room && entries_[n].since + keep <= now) {
      out[n] = entries_[n].item;
      ++n;
    }
    if (n != 0) {
      std::memmove(entries_, entries_ + n, (count_ - n) * sizeof(Entry));
      count_ -= n;
    }
    return n;
  }

 private:
  struct Entry {
    T* item;
    uint64_t since;
  };
  Entry entries_[kCapacity]{};
  size_t count_ = 0;
};

// Gives `item` (none when null) back to `list`, which `lock` guards, and
// frees with `free`, outside the lock, the entries beyond `bound` given back
// `keep` milliseconds or more before now, and `item` when the list has no
// room for it. With keep 0 (a shedding), every entry beyond the bound goes,
// kShedAtOnce at a time; otherwise a thread frees a few at most.
template <class T, size_t kCapacity, class Free>
void give_back_and_shed(std::mutex& lock, IdleList<T, kCapacity>& list, T* item, size_t bound, uint64_t keep,
                        Free free) {
  for (;;) {
    T* surplus[kShedAtOnce];
    size_t extra = 0;
    {
      std::lock_guard<std::mutex> hold(lock);
      const uint64_t now = idle_clock_ms();
      if (item != nullptr && list.put(item, now)) item = nullptr;
      extra = list.shed(bound, now, keep, surplus, kShedAtOnce);
    }
    if (item != nullptr) free(item);
    item = nullptr;
    for (size_t i = 0; i < extra; ++i) free(surplus[i]);
    if (extra < kShedAtOnce || keep != 0) return;
  }
}

}  // namespace tw::parse
