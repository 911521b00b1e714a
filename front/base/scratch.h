// Scratch sets: the buffers every file's analysis needs again (arena blocks,
// token arrays, symbol-table blocks, the formatter's token index, match
// data), kept for the next file instead of being freed.
//
// A set belongs to one thread at a time. An analysis thread borrows one from
// a process-wide pool when it starts (Lease) and gives it back when it ends,
// so that the next thread, often started a moment later for the next call,
// finds the buffers already allocated and their pages already touched: page
// faults, not the work, are the largest cost of a short call. Any other
// thread gets a set of its own the first time it takes from one (get) and
// gives it to the pool when it exits.
//
// Each kind of buffer is a slot of the set, a default-constructible type
// whose destructor frees what it holds; each bounds what it keeps. The pool
// keeps pool_bound() sets for good; more threads at once (a host calling
// from several threads) leave more, which are kept while threads go on
// taking them and freed once unused for a while (front/base/idle_list.h),
// or all at once by shed_idle(), so the memory held between calls is
// bounded. The pool is safe across fork(): its lock is taken around the
// fork, and the child keeps the idle sets.
#pragma once

#include <cstddef>
#include <new>

namespace tw::parse::scratch {

// Kinds of slot a set can hold; one per buffer type (the token arrays count
// one per column type).
inline constexpr size_t kMaxKinds = 32;

namespace detail {
struct Set {
  void* slots[kMaxKinds] = {};
};
// The calling thread's set, or null.
extern thread_local Set* t_set;
// Gives this thread a set from the pool (kept until it exits); null when
// none can be allocated.
Set* attach();
// Registers a slot type by its destructor; its index in Set::slots.
size_t register_kind(void (*destroy)(void*));

template <class T>
size_t kind_of() {
  static const size_t kind = register_kind([](void* p) { delete static_cast<T*>(p); });
  return kind;
}

template <class T>
T* slot_in(Set* s) {
  void*& slot = s->slots[kind_of<T>()];
  if (slot == nullptr) slot = new (std::nothrow) T();
  return static_cast<T*>(slot);
}
}  // namespace detail

// The calling thread's slot of type T, if the thread has a set (null
// otherwise): for giving a buffer back, which a thread that never took one
// need not keep.
template <class T>
T* find() {
  detail::Set* s = detail::t_set;
  return s == nullptr ? nullptr : detail::slot_in<T>(s);
}

// The calling thread's slot of type T, giving the thread a set first if it
// has none: for taking a buffer. Null only when memory is exhausted.
template <class T>
T* get() {
  detail::Set* s = detail::t_set;
  if (s == nullptr) s = detail::attach();
  return s == nullptr ? nullptr : detail::slot_in<T>(s);
}

// Borrows a set for the calling thread for the lifetime of the Lease (unless
// the thread already has one) and gives it back to the pool at the end. An
// analysis thread holds one around its whole body; when no set can be had,
// the thread runs without one (get() answers null) rather than attach one.
class Lease {
 public:
  Lease();
  ~Lease();
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

 private:
  bool owns_ = false;
};

// How many idle sets the pool keeps for good: the cores of the calling
// thread's affinity mask as it is now, at least 2 and at most 32. The idle
// sets beyond it (once more threads ran at once, or after the mask was
// narrowed) are freed when a set comes back and they have stayed unused for
// keep_idle_ms().
size_t pool_bound();
// Frees the idle sets beyond pool_bound() now: after a burst of threads, or
// a call that grew the process much.
void shed_idle();
// Idle sets in the pool now.
size_t pooled();
// Registers the fork handlers that hold the pool's lock across fork() (the
// pool does it on first use); see parse::heap::hold_across_fork.
void hold_across_fork() noexcept;

}  // namespace tw::parse::scratch
