// The analysis thread: runs one piece of work on a new thread with a 64 MiB
// stack and waits for it.
//
// The parser, the compile checks and the tree walks recurse once per level of
// nesting in the source, so they run on a thread whose stack is large enough
// for the deepest tree the parser accepts, whatever the caller's own stack.
// A thread that cannot be started is not an internal failure: it is a
// ThreadStartError, which the module raises as OSError. Any failure of the
// work itself comes back to the calling thread as the internal-failure kind
// (InternalError), so nothing ever escapes a thread and aborts the process.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "front/base/internal_error.h"

namespace tw::engine {

// The stack of every analysis thread and every pool worker.
inline constexpr size_t ANALYSIS_STACK_SIZE = 67108864;

// A thread could not be started. what() begins with "an analysis thread can
// be started: " and carries the system's reason; the module raises OSError.
struct ThreadStartError : std::runtime_error {
  explicit ThreadStartError(const std::string& what) : std::runtime_error(what) {}
};

// pthread_create, or a stand-in that tests use to make a start fail.
using StartThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

namespace thread_detail {
// Starts body(ctx) on a thread with an ANALYSIS_STACK_SIZE stack; 0 or the
// error number of the failed start.
int start_thread(StartThread start, pthread_t* thread, void* (*body)(void*), void* ctx);
// The system's reason for an error number: strerror text and " (os error N)".
std::string os_reason(int error);
// The current exception as the internal-failure kind: an InternalError stays
// as it is, anything else becomes an InternalError with its text.
std::exception_ptr as_internal_failure();
}  // namespace thread_detail

// Runs `work` on one new analysis thread, waits for it and returns its
// result; a failure of `work` is raised again on the calling thread as an
// InternalError; a thread that cannot start raises ThreadStartError.
template <typename F>
auto run_on_analysis_thread(F&& work, StartThread start = pthread_create)
    -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  using Slot = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
  struct Ctx {
    F& work;
    Slot result{};
    std::exception_ptr failure;
  } ctx{work, Slot{}, nullptr};
  auto body = [](void* p) -> void* {
    Ctx& c = *static_cast<Ctx*>(p);
    try {
      if constexpr (std::is_void_v<R>) {
        c.work();
        c.result = true;
      } else {
        c.result.emplace(c.work());
      }
    } catch (...) {
      c.failure = thread_detail::as_internal_failure();
    }
    return nullptr;
  };
  pthread_t thread;
  if (int err = thread_detail::start_thread(start, &thread, body, &ctx))
    throw ThreadStartError("an analysis thread can be started: " + thread_detail::os_reason(err));
  pthread_join(thread, nullptr);
  if (ctx.failure) std::rethrow_exception(ctx.failure);
  if constexpr (!std::is_void_v<R>) return std::move(*ctx.result);
}

}  // namespace tw::engine
