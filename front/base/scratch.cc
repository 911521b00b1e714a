#include "front/base/scratch.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

#include "front/base/idle_list.h"
#include "front/base/internal_error.h"

namespace tw::parse::scratch {

namespace detail {
thread_local Set* t_set = nullptr;
}  // namespace detail

namespace {
// Set while a Lease is held: an analysis thread whose lease found no memory
// for a set goes without one rather than attaching one, since attaching
// registers a thread-exit destructor, and glibc ends the process when it
// cannot allocate that registration.
thread_local bool t_leasing = false;
}  // namespace

namespace {

using detail::Set;

// The destructors of the registered slot types; kind_count grows under
// the pool's lock and is read without it (a set only holds kinds already
// registered).
void (*destroyers[kMaxKinds])(void*) = {};
std::atomic<size_t> kind_count{0};

// The most idle sets any mask lets the pool keep for good.
constexpr size_t kMaxBound = 32;
// The most idle sets kept for a while (as many as the workers of the
// largest pool): a set coming back to a pool that holds them all is freed.
constexpr size_t kMostIdle = 256;

struct Pool {
  std::mutex lock;
  IdleList<Set, kMostIdle> idle;
};

Pool& pool() {
  static Pool* p = [] {
    // In static storage, so that making it never fails for want of memory,
    // and never destroyed: threads may end after static destructors.
    alignas(Pool) static unsigned char storage[sizeof(Pool)];
    auto* made = new (storage) Pool();
    // A fork while another thread holds the lock would leave the child's
    // lock held forever; holding it across the fork leaves it consistent.
    pthread_atfork([] { pool().lock.lock(); }, [] { pool().lock.unlock(); },
                   [] { pool().lock.unlock(); });
    return made;
  }();
  return *p;
}

void destroy(Set* s) {
  size_t kinds = kind_count.load(std::memory_order_acquire);
  for (size_t k = 0; k < kinds; ++k)
    if (s->slots[k] != nullptr) destroyers[k](s->slots[k]);
  delete s;
}

Set* borrow() {
  Pool& p = pool();
  {
    std::lock_guard<std::mutex> hold(p.lock);
    if (Set* s = p.idle.take()) return s;
  }
  return new (std::nothrow) Set();
}

// Keeps `s` (none when null) and frees the idle sets beyond the bound (as
// the mask is now) that stayed unused for `keep` milliseconds; with keep 0
// every idle set beyond the bound.
void give_back_and_shed(Set* s, uint64_t keep) {
  Pool& p = pool();
  tw::parse::give_back_and_shed(p.lock, p.idle, s, pool_bound(), keep, destroy);
}

void give_back(Set* s) { give_back_and_shed(s, keep_idle_ms()); }

// Gives a lazily attached set back when its thread exits. A thread-specific
// key rather than a thread_local with a destructor: registering the latter
// allocates on the thread's first use, and glibc ends the process when that
// allocation fails, while pthread_setspecific reports it.
struct ExitKey {
  pthread_key_t key{};
  bool made = false;
};

const ExitKey& exit_key() {
  static const ExitKey key = [] {
    ExitKey k;
    k.made = pthread_key_create(&k.key, [](void* p) {
               if (detail::t_set == p) detail::t_set = nullptr;
               give_back(static_cast<Set*>(p));
             }) == 0;
    return k;
  }();
  return key;
}

}  // namespace

namespace detail {

Set* attach() {
  // Without a key (the process ran out of them) the thread goes without a
  // set rather than leak one.
  const ExitKey& key = exit_key();
  if (t_leasing || !key.made) return nullptr;
  Set* s = borrow();
  if (s == nullptr) return nullptr;
  if (pthread_setspecific(key.key, s) != 0) {
    give_back(s);
    return nullptr;
  }
  t_set = s;
  return t_set;
}

size_t register_kind(void (*destroy)(void*)) {
  std::lock_guard<std::mutex> hold(pool().lock);
  size_t k = kind_count.load(std::memory_order_relaxed);
  check_invariant(k < kMaxKinds, "more kinds of scratch buffer than a set has slots");
  destroyers[k] = destroy;
  kind_count.store(k + 1, std::memory_order_release);
  return k;
}

}  // namespace detail

Lease::Lease() {
  if (detail::t_set != nullptr) return;
  detail::t_set = borrow();
  owns_ = true;
  t_leasing = true;
}

Lease::~Lease() {
  if (!owns_) return;
  t_leasing = false;
  Set* s = detail::t_set;
  detail::t_set = nullptr;
  if (s != nullptr) give_back(s);
}

size_t pool_bound() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  size_t cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? static_cast<size_t>(CPU_COUNT(&cpus)) : 1;
  return std::clamp<size_t>(cores, 2, kMaxBound);
}

void shed_idle() { give_back_and_shed(nullptr, 0); }

void hold_across_fork() noexcept { pool(); }

size_t pooled() {
  Pool& p = pool();
  std::lock_guard<std::mutex> hold(p.lock);
  return p.idle.size();
}

}  // namespace tw::parse::scratch
