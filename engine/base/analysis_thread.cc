// Starting analysis threads and carrying failures back from them.
//
// std::thread cannot choose its stack size, so threads are pthreads with an
// explicit attribute. Whatever a thread's work throws is caught on that
// thread and rethrown on the caller's as an InternalError: an exception
// leaving a thread function would terminate the host process.
#include "engine/base/analysis_thread.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace tw::engine::thread_detail {

int start_thread(StartThread start, pthread_t* thread, void* (*body)(void*), void* ctx) {
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr)) return err;
  int err = pthread_attr_setstacksize(&attr, ANALYSIS_STACK_SIZE);
  if (err == 0) err = start(thread, &attr, body, ctx);
  pthread_attr_destroy(&attr);
  return err;
}

int join_within(pthread_t thread, std::chrono::milliseconds timeout) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  long long nanos = deadline.tv_nsec + static_cast<long long>(timeout.count()) * 1000000LL;
  deadline.tv_sec += static_cast<time_t>(nanos / 1000000000LL);
  deadline.tv_nsec = static_cast<long>(nanos % 1000000000LL);
  for (;;) {
    int err = pthread_clockjoin_np(thread, nullptr, CLOCK_MONOTONIC, &deadline);
    if (err == 0 || err == ETIMEDOUT) return err;
    if (err != EINTR) return pthread_join(thread, nullptr);
  }
}

std::string os_reason(int error) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(error, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(error) + ")";
}

std::exception_ptr as_internal_failure() {
  try {
    throw;
  } catch (const InternalError&) {
    return std::current_exception();
  } catch (const std::exception& e) {
    return std::make_exception_ptr(InternalError(e.what()));
  } catch (...) {
    return std::make_exception_ptr(InternalError("an unknown failure on an analysis thread"));
  }
}

}  // namespace tw::engine::thread_detail
