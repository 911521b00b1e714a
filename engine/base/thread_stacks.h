// The stacks of analysis threads and pool workers, kept for the next thread.
//
// Every call of the module runs on a thread of its own with a 64 MiB stack.
// A stack the system allocates for each thread is mapped, first-touched page
// by page and unmapped again at the thread's end, which costs a short call
// more than its work. So the stacks are mapped here once and handed to the
// threads (pthread_attr_setstack); a stack comes back once its thread has
// been joined, and the next thread finds its top pages already resident.
//
// The pool is process-wide, guarded by a mutex held only to take or put a
// stack, and bounded: it keeps bound() idle stacks for good; more threads at
// once (a host calling from several threads, each call with a worker per
// core) leave more, which are kept while threads go on taking them and
// unmapped once unused for a while (front/base/idle_list.h), or all at once
// by shed_idle(). Of each idle stack only the top kKeptBytes stay resident
// (deeper pages that a deep recursion touched are given back to the system
// on return). Held between calls once the extra stacks are shed: at most
// bound() x kKeptBytes resident, bound() x (ANALYSIS_STACK_SIZE + guard)
// of address space. The lock is held across fork(), so a child never
// inherits it locked; the child keeps the idle stacks.
#pragma once

#include <pthread.h>

#include <cstddef>

namespace tw::engine::thread_stacks {

// The part of a stack's top kept resident while it is idle: a call's
// frames, the thread's descriptor and its static TLS all live there.
inline constexpr size_t kKeptBytes = size_t{2} << 20;
// The inaccessible pages below every stack, which turn an overflow into a
// fault instead of a write into whatever lies below.
inline constexpr size_t kGuardBytes = size_t{64} << 10;

struct Stack {
  char* low;    // lowest usable byte (the guard is just below)
  size_t size;  // usable bytes: ANALYSIS_STACK_SIZE
  // The thread running on it, once started; for finding it again at join.
  pthread_t thread;
  bool started = false;
  // What the thread runs.
  void* (*body)(void*) = nullptr;
  void* arg = nullptr;
};

// An idle stack, or a freshly mapped one; null (errno set) when none can be
// mapped.
Stack* borrow();
// Returns a stack whose thread has ended (joined, or never started).
void give_back(Stack* stack);
// Marks `stack` as the one `thread` runs on.
void lend(Stack* stack, pthread_t thread);
// The stack lent to `thread`, taken off the lent list; null if none (a
// thread started with a stack of the system's).
Stack* reclaim(pthread_t thread);

// How many idle stacks the pool keeps for good: the cores of the calling
// thread's affinity mask as it is now, at least 2, at most 32 (one per
// worker of a pool on every core). Taken each time a stack comes back: the
// idle stacks beyond it (once more threads ran at once, or after the host
// narrowed its mask) are unmapped when they have stayed unused for
// parse::keep_idle_ms().
size_t bound();
// Unmaps the idle stacks beyond bound() now: after a burst of threads, or a
// call that grew the process much.
void shed_idle();
// Idle stacks now.
size_t idle();
// Registers the fork handlers that hold the pool's lock across fork() (the
// pool does it on first use); see parse::heap::hold_across_fork.
void hold_across_fork() noexcept;
// Whether any page of an idle stack below its kept top is resident; for
// tests.
bool deep_pages_resident(const Stack& stack);

}  // namespace tw::engine::thread_stacks
