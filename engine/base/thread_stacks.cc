// Mapping, lending and taking back the stacks of analysis threads.
//
// A stack is one private anonymous mapping: the guard (no access) at the
// bottom, then ANALYSIS_STACK_SIZE usable bytes whose top is aligned to
// 2 MiB, so that the kept top is one whole huge page where the system backs
// anonymous memory with those, and giving back the deep part never splits
// it.
#include "engine/base/thread_stacks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "engine/base/analysis_thread.h"
#include "front/base/idle_list.h"
#include "front/base/scratch.h"

namespace tw::engine::thread_stacks {

namespace {

constexpr size_t kTopAlign = size_t{2} << 20;
// The window below the kept top whose residency tells whether a thread went
// deeper: wider than any frame.
constexpr size_t kProbeBytes = size_t{4} << 20;

// The most idle stacks any mask lets the pool keep for good.
constexpr size_t kMaxBound = 32;
// The most idle stacks kept for a while (as many as the workers of the
// largest pool): a stack coming back to a pool that holds them all is
// unmapped.
constexpr size_t kMostIdle = 256;

struct Pool {
  std::mutex lock;
  parse::IdleList<Stack, kMostIdle> idle;
  std::vector<Stack*> lent;
};

Pool& pool() {
  static Pool* p = [] {
    // In static storage, so that making it never fails for want of memory,
    // and never destroyed: threads may end after static destructors.
    alignas(Pool) static unsigned char storage[sizeof(Pool)];
    auto* made = new (storage) Pool();
    // A fork while another thread holds the lock would leave the child's
    // lock held forever; holding it across the fork leaves it consistent.
    // The child has none of the threads the lent stacks belong to: it
    // forgets them (their memory stays mapped, unused).
    pthread_atfork([] { pool().lock.lock(); }, [] { pool().lock.unlock(); },
                   [] {
                     Pool& c = pool();
                     c.lent.clear();
                     c.lock.unlock();
                   });
    return made;
  }();
  return *p;
}

Stack* map_stack() {
  const size_t size = ANALYSIS_STACK_SIZE;
  const size_t total = kGuardBytes + size + kTopAlign;
  void* m = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                 -1, 0);
  if (m == MAP_FAILED) return nullptr;
  char* start = static_cast<char*>(m);
  uintptr_t top = (reinterpret_cast<uintptr_t>(start) + kGuardBytes + size + kTopAlign - 1) & ~(kTopAlign - 1);
  char* high = reinterpret_cast<char*>(top);
  char* low = high - size;
  char* guard = low - kGuardBytes;
  if (guard > start) munmap(start, static_cast<size_t>(guard - start));
  if (start + total > high) munmap(high, static_cast<size_t>(start + total - high));
  auto* s = new (std::nothrow) Stack{low, size, pthread_t{}, false, nullptr, nullptr};
  if (s == nullptr || mprotect(guard, kGuardBytes, PROT_NONE) != 0) {
    int err = s == nullptr ? ENOMEM : errno;
    delete s;
    munmap(guard, kGuardBytes + size);
    errno = err;
    return nullptr;
  }
  return s;
}

void unmap_stack(Stack* s) {
  munmap(s->low - kGuardBytes, kGuardBytes + s->size);
  delete s;
}

}  // namespace

bool deep_pages_resident(const Stack& s) {
  // A stack grows down without gaps wider than a frame, so a thread that
  // went below the kept top touched the window just below it: one mincore
  // over the window answers for the whole deep part.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  unsigned char vec[kProbeBytes / 4096];
  const size_t pages = std::min(kProbeBytes / page, sizeof vec);
  char* probe = s.low + s.size - kKeptBytes - pages * page;
  // Unknown residency counts as resident: the cost is one madvise.
  if (mincore(probe, pages * page, vec) != 0) return true;
  for (size_t i = 0; i < pages; ++i)
    if (vec[i] & 1) return true;
  return false;
}

Stack* borrow() {
  Pool& p = pool();
  {
    std::lock_guard<std::mutex> hold(p.lock);
    if (Stack* s = p.idle.take()) return s;
  }
  return map_stack();
}

namespace {

// Keeps `s` (none when null) and unmaps the idle stacks beyond the bound (as
// the mask is now) that stayed unused for `keep` milliseconds; with keep 0
// every idle stack beyond the bound.
void give_back_and_shed(Stack* s, uint64_t keep) {
  Pool& p = pool();
  parse::give_back_and_shed(p.lock, p.idle, s, bound(), keep, unmap_stack);
}

}  // namespace

void give_back(Stack* s) {
  s->started = false;
  s->body = nullptr;
  s->arg = nullptr;
  // A deep recursion touched pages that the next call almost surely does
  // not need: return them rather than pin up to the whole stack per idle
  // stack. mincore first, so that the common shallow call costs no TLB
  // flush.
  if (deep_pages_resident(*s)) madvise(s->low, s->size - kKeptBytes, MADV_DONTNEED);
  give_back_and_shed(s, parse::keep_idle_ms());
}

void shed_idle() { give_back_and_shed(nullptr, 0); }

void hold_across_fork() noexcept { pool(); }

void lend(Stack* s, pthread_t thread) {
  Pool& p = pool();
  std::lock_guard<std::mutex> hold(p.lock);
  s->thread = thread;
  s->started = true;
  try {
    p.lent.push_back(s);
  } catch (const std::bad_alloc&) {
    // Out of memory: the stack is not found again at the join and stays
    // mapped; the thread itself is joined all the same.
  }
}

Stack* reclaim(pthread_t thread) {
  Pool& p = pool();
  std::lock_guard<std::mutex> hold(p.lock);
  for (size_t i = 0; i < p.lent.size(); ++i) {
    if (!pthread_equal(p.lent[i]->thread, thread)) continue;
    Stack* s = p.lent[i];
    p.lent[i] = p.lent.back();
    p.lent.pop_back();
    return s;
  }
  return nullptr;
}

// As many as the scratch sets: each running thread needs one of each.
size_t bound() { return std::min(parse::scratch::pool_bound(), kMaxBound); }

size_t idle() {
  Pool& p = pool();
  std::lock_guard<std::mutex> hold(p.lock);
  return p.idle.size();
}

}  // namespace tw::engine::thread_stacks
