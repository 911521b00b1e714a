// Stack limit: turns a runaway recursion into an InternalError.
//
// The parser bounds the nesting of the trees it builds, so the recursive
// walks over a tree (visitor, dump, structural equality) should never come
// near the end of their thread's stack. Should a bug let a deeper tree
// through, this check makes the walk fail as an internal error instead of
// overflowing the stack and taking the host process down.
//
// It measures the frame address against the real end of the calling
// thread's stack (queried once per thread) rather than counting levels, so it
// holds whatever the frame sizes (sanitizer builds have far larger frames)
// and whatever the stack size (the 64 MiB analysis threads, an 8 MiB main
// thread).
#pragma once

#include <cstddef>

namespace tw::parse {

namespace stack_detail {
// Lowest frame address a walk may reach on this thread; null until first use.
extern thread_local const char* t_floor;
const char* compute_floor();
[[noreturn]] void throw_exhausted(const char* what);
}  // namespace stack_detail

// Sets the calling thread's floor from its stack's bounds, for a thread
// whose creator knows them: spares the query on the thread's first check.
void note_stack(const char* low, size_t size);

// Throws InternalError("<what>: nesting too deep") when the calling frame is
// within the reserve at the end of this thread's stack. Cheap: one
// thread-local read and one comparison.
inline void check_stack(const char* what) {
  const char* floor = stack_detail::t_floor;
  if (floor == nullptr) floor = stack_detail::compute_floor();
  if (static_cast<const char*>(__builtin_frame_address(0)) < floor) stack_detail::throw_exhausted(what);
}

}  // namespace tw::parse
