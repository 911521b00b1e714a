// The analysis thread: runs one piece of work on a new thread with a 64 MiB
// stack (reused from call to call, as is its scratch memory) and waits for it.
//
// The parser, the compile checks and the tree walks recurse once per level of
// nesting in the source, so they run on a thread whose stack is large enough
// for the deepest tree the parser accepts, whatever the caller's own stack.
// A thread that cannot be started is not an internal failure: it is a
// ThreadStartError, which the module raises as OSError. Running out of
// memory comes back to the calling thread as the std::bad_alloc it was (the
// module raises MemoryError, so a host can skip the file and go on); any
// other failure of the work comes back as the internal-failure kind
// (InternalError). Nothing ever escapes a thread and aborts the process.
//
// The tables that analyses share (word lists, patterns, Unicode data) are
// built once and never destroyed: an analysis started by a daemon thread of
// the host may still be running while the process exits and runs its static
// destructors, and it must not read a table freed under it.
#pragma once

#include <pthread.h>

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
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

// A thread could not be started. what() begins with "an analysis thread
// could not be started: " and carries the system's reason; the module
// raises OSError.
struct ThreadStartError : std::runtime_error {
  explicit ThreadStartError(const std::string& what) : std::runtime_error(what) {}
};

// The calling thread ran the host's code while the call's threads worked (a
// host callback, a signal handler at a turn of the clock, a finalizer that
// the collector ran while results were made), and that code forked: this is
// the child, which has only the calling thread. The call's threads, and the
// locks and condition variables they held or waited on, stayed in the
// parent, so a join or a wait here would never end. The call ends at once
// instead, touching nothing its threads shared; the module raises
// RuntimeError with this text (the parent's call goes on as if nothing had
// happened).
struct ForkedAwayError : std::runtime_error {
  ForkedAwayError()
      : std::runtime_error(
            "the call's threads did not survive the fork made while it ran (in the host's "
            "callback or a signal handler): they are the parent's; call again in the child") {}
};

// pthread_create, or a stand-in that tests use to make a start fail.
using StartThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// A thread that waits for analysis threads is asked at least this often
// whether to go on, so that a host's Ctrl-C is seen while a long call runs.
inline constexpr std::chrono::milliseconds POLL_INTERVAL{100};

// The turns of one call: when the waiting thread is next to ask whether to go
// on. A call keeps one clock from its start to its end, through every phase
// (converting arguments, reading files, waiting for threads, converting
// results), so that no switch from one phase to the next restarts the
// interval: the first turn comes POLL_INTERVAL after the call began, each
// later one POLL_INTERVAL after the last.
class PollClock {
 public:
  using Time = std::chrono::steady_clock::time_point;
  explicit PollClock(Time start = std::chrono::steady_clock::now())
      : next_(start + POLL_INTERVAL) {}
  Time next() const { return next_; }
  bool due() const { return std::chrono::steady_clock::now() >= next_; }
  // A turn was taken just now.
  void turned() { next_ = std::chrono::steady_clock::now() + POLL_INTERVAL; }

 private:
  Time next_;
};

// The waiting thread's question: true to go on waiting, false to stop the
// work early. NoPoll never asks (the waiting thread simply blocks). A poll
// may also throw; the work is then stopped and its threads joined before the
// exception leaves, since they borrow the waiting thread's frames.
// A poll that carries its call's clock (a member `PollClock& clock() const`)
// is asked when that clock is due, and turns it itself; any other poll (a
// plain function) is asked every POLL_INTERVAL from the start of the wait.
struct NoPoll {
  bool operator()() const { return true; }
};

template <typename Poll>
concept ClockedPoll = requires(const Poll& p) {
  { p.clock() } -> std::same_as<PollClock&>;
};

// The clock a wait follows: the poll's own, or `local`, which the wait turns
// after each question.
template <typename Poll>
PollClock& clock_of(const Poll& poll, PollClock& local) {
  if constexpr (ClockedPoll<Poll>) {
    return poll.clock();
  } else {
    return local;
  }
}

// Asks `poll` and, for a poll without a clock of its own, turns `local`.
template <typename Poll>
bool ask(Poll& poll, PollClock& local) {
  bool go_on = poll();
  if constexpr (!ClockedPoll<Poll>) local.turned();
  return go_on;
}

namespace thread_detail {
// How many forks separate this process from the one that first asked: a
// child of fork() counts one more than its parent had at the fork. A thread
// that runs the host's code while threads of its call work compares it
// before and after.
uint64_t fork_generation() noexcept;
// The fork generation a call's threads started in.
class ForkMark {
 public:
  // Whether this is the child of a fork made since: the threads are the
  // parent's, and so is whatever they held.
  bool in_child() const noexcept { return fork_generation() != generation_; }
  // After the calling thread ran the host's code: ends the call in such a
  // child.
  void end_if_forked() const {
    if (in_child()) throw ForkedAwayError();
  }

 private:
  uint64_t generation_ = fork_generation();
};
// Starts body(ctx) on a thread with an ANALYSIS_STACK_SIZE stack from the
// process's pool, with a heap and a scratch set leased for the body; 0 or the error
// number of the failed start. Every thread started so must be joined by
// join_thread (or have joined() called after it was joined another way):
// that is what gives its stack back.
int start_thread(StartThread start, pthread_t* thread, void* (*body)(void*), void* ctx);
// pthread_join, then joined().
void join_thread(pthread_t thread);
// Gives back the stack of a thread of start_thread that has been joined.
void joined(pthread_t thread);
// The system's reason for an error number: strerror text and " (os error N)".
std::string os_reason(int error);
// Waits for `thread` to end, asking `poll` whenever its clock is due until
// it answers false (after which it only waits). Joins the thread also when
// `poll` throws.
template <typename Poll>
void join_polling(pthread_t thread, Poll& poll);
// The current exception as the internal-failure kind: an InternalError and
// a std::bad_alloc stay as they are, anything else becomes an InternalError
// with its text. Never throws: it runs in a thread's last catch, where an
// escaping exception would end the process, and when there is no memory
// left for the InternalError the failure is the lack of memory.
std::exception_ptr as_internal_failure() noexcept;
}  // namespace thread_detail

// Runs `work` on one new analysis thread, waits for it and returns its
// result; a failure of `work` is raised again on the calling thread as an
// InternalError (or as the std::bad_alloc it was); a thread that cannot
// start raises ThreadStartError. While it
// waits, the calling thread asks `poll` at every turn of its clock; a poll that
// answers false does not cut the work short (one file's work is not
// interrupted), it only ends the asking: the caller, which knows why it said
// no, then drops the result.
template <typename F, typename Poll = NoPoll>
auto run_on_analysis_thread(F&& work, StartThread start = pthread_create, Poll poll = Poll{})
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
    throw ThreadStartError("an analysis thread could not be started: " + thread_detail::os_reason(err));
  if constexpr (std::is_same_v<Poll, NoPoll>)
    thread_detail::join_thread(thread);
  else
    thread_detail::join_polling(thread, poll);
  if (ctx.failure) std::rethrow_exception(ctx.failure);
  if constexpr (!std::is_void_v<R>) return std::move(*ctx.result);
}

namespace thread_detail {
// A join that gives up at `deadline`: 0 once the thread has ended, ETIMEDOUT
// when the deadline passed first.
int join_until(pthread_t thread, PollClock::Time deadline);

template <typename Poll>
void join_polling(pthread_t thread, Poll& poll) {
  // Joins on every way out: the thread reads the frames of its caller. In a
  // child of a fork that the poll made, the thread is the parent's.
  struct Joiner {
    pthread_t thread;
    ForkMark mark{};
    bool done = false;
    ~Joiner() {
      if (!done && !mark.in_child()) join_thread(thread);
    }
  } joiner{thread};
  PollClock local;
  PollClock& clock = clock_of(poll, local);
  for (;;) {
    if (join_until(thread, clock.next()) == 0) {
      joiner.done = true;
      joined(thread);
      return;
    }
    const bool go_on = ask(poll, local);
    joiner.mark.end_if_forked();
    if (!go_on) return;
  }
}
}  // namespace thread_detail

}  // namespace tw::engine
