#include "front/base/stack_limit.h"

#include <pthread.h>

#include <algorithm>
#include <string>

#include "front/base/internal_error.h"

namespace tw::parse::stack_detail {

thread_local const char* t_floor = nullptr;

namespace {
// Keep an eighth of the stack (at least 256 KiB) for whatever runs after
// the walk gives up: unwinding, the caller's own frames, signal handlers.
constexpr size_t kMinReserve = 256 * 1024;
}  // namespace

const char* compute_floor() {
  pthread_attr_t attr;
  void* addr = nullptr;
  size_t size = 0;
  bool known = pthread_getattr_np(pthread_self(), &attr) == 0;
  if (known) {
    known = pthread_attr_getstack(&attr, &addr, &size) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!known || size <= 2 * kMinReserve) {
    // Unknown bounds: allow 1 MiB below the current frame, which every
    // thread of this program has.
    t_floor = static_cast<const char*>(__builtin_frame_address(0)) - 1024 * 1024;
    return t_floor;
  }
  size_t reserve = std::max(kMinReserve, size / 8);
  t_floor = static_cast<const char*>(addr) + reserve;
  return t_floor;
}

void throw_exhausted(const char* what) {
  throw InternalError(std::string(what) + ": nesting too deep");
}

}  // namespace tw::parse::stack_detail

namespace tw::parse {

void note_stack(const char* low, size_t size) {
  if (size <= 2 * stack_detail::kMinReserve) return;  // left to compute_floor
  stack_detail::t_floor = low + std::max(stack_detail::kMinReserve, size / 8);
}

}  // namespace tw::parse
