// Giving the interpreter lock away for native work and taking it back.
//
// Taking the lock back can end the thread. While the interpreter exits, a
// daemon thread that asks for the lock is ended with pthread_exit(), which
// in C++ is a forced unwind (abi::__forced_unwind) through every frame of
// the thread: it must be let through (a noexcept frame, or a catch (...)
// that does not rethrow it, aborts the whole process), and on its way no
// Python object may be touched, since the thread holds no lock and the
// interpreter is being torn down. So the thread that meets it marks itself
// as ending before it goes on, and every PyRef it still owns is then
// abandoned instead of released (the process is about to end).
//
// The same waiting thread also looks for signals while native work runs:
// Python runs its signal handlers only on the main thread and only between
// bytecodes, so a call that waits minutes without the lock would otherwise
// see Ctrl-C only at its end. Each call keeps one clock for that from its
// start to its end (engine::PollClock): the turns taken while it converts
// its arguments, reads files, waits for its threads and builds its results
// all follow it, so a switch from one phase to the next never waits a whole
// new interval.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <cxxabi.h>

#include <chrono>
#include <cstddef>

#include "engine/base/analysis_thread.h"

namespace tw::ext {

namespace lock_detail {
inline thread_local bool t_thread_ending = false;
}

// True once this thread has met the forced unwind that ends it.
inline bool thread_ending() { return lock_detail::t_thread_ending; }

// Runs `call`, which may end the thread by a forced unwind (taking the lock,
// or running Python code that may give it away and ask for it again); marks
// the thread as ending on its way through.
template <typename Call>
decltype(auto) may_end_thread(Call&& call) {
  try {
    return call();
  } catch (abi::__forced_unwind&) {
    lock_detail::t_thread_ending = true;
    throw;
  }
}

// PyEval_RestoreThread, which may end the thread.
inline void take_lock(PyThreadState* state) {
  may_end_thread([state] { PyEval_RestoreThread(state); });
}

// Runs the host's pending signal handlers (the lock is held); false when one
// raised, its exception then pending. Every turn of a call runs them here
// and nowhere else, because they must never run while the call already has
// an exception of its own pending (a host callback's, a handler's, a failed
// conversion's): the error indicator is one per thread, and a handler that
// catches an exception of its own clears it, so the call would return NULL
// with nothing set, or with the handler's error in place of its own. With
// one pending, the handlers' turn is skipped and the call goes on to fail
// with its first exception unchanged; a signal that came meanwhile stays
// pending for the interpreter, which runs its handler after the call, as it
// does after any built-in that fails.
inline bool run_signal_handlers() {
  if (PyErr_Occurred() != nullptr) return false;
  return PyErr_CheckSignals() == 0;
}

// The lock given away for a stretch of native work: the saved thread state,
// the call's clock, and whether a signal handler raised while the work ran.
class Unlocked {
 public:
  explicit Unlocked(engine::PollClock& clock) : clock_(clock), state_(PyEval_SaveThread()) {}
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

  // Takes the lock for good (once, at the end of the stretch), unless the
  // stretch ends holding it (hold()). A turn that fell due while the
  // stretch ended is taken at once, before the call goes on with the lock
  // held (unless the stretch failed: its failure is what the call raises).
  void relock(bool take_turn = true) {
    if (!held_) take_lock(state_);
    held_ = false;
    if (take_turn && !interrupted_ && clock_.due()) {
      clock_.turned();
      interrupted_ = !run_signal_handlers();
    }
  }

  // For a waiting thread, at every turn of the call's clock: takes the lock,
  // runs the pending signal handlers and gives the lock back. False once an
  // exception is pending (a handler's, or one raised while the stretch held
  // the lock): the call is to stop and propagate it. Never while held.
  bool poll() {
    if (interrupted_) return false;
    take_lock(state_);
    interrupted_ = !run_signal_handlers();
    state_ = PyEval_SaveThread();
    clock_.turned();
    return !interrupted_;
  }
  bool interrupted() const { return interrupted_; }
  engine::PollClock& clock() const { return clock_; }

  // Holds the lock inside the stretch (turning results into Python objects)
  // until release(), or until the stretch ends (relock() then keeps it);
  // the stretch may also end by an exception while held. Taking the lock
  // may end the thread.
  void hold() {
    take_lock(state_);
    held_ = true;
  }
  void release() {
    held_ = false;
    state_ = PyEval_SaveThread();
  }
  bool held() const { return held_; }

 private:
  engine::PollClock& clock_;
  PyThreadState* state_;
  bool held_ = false;
  bool interrupted_ = false;
};

// The call's turns while its thread holds the lock and works through many
// items (arguments, rows, pieces of a text): every kStride items it looks at
// the clock. At a turn it runs the pending signal handlers; and at a turn,
// or when kYield has passed since it last took the lock, it gives the lock
// away for a moment, so that the host's other threads run as they would
// beside Python code. A thread that has waited for the lock for the
// interpreter's switch interval (5 ms unless the host changed it) asks for
// it, and CPython then hands it over when the lock is given away; a thread
// that has waited less is only woken, and starts its wait again, so kYield
// must be longer than the switch interval or the other threads would never
// have their turn. Taking the lock back can itself take a switch interval,
// or longer (another thread in a long C call): kYield counts from when the
// lock is back, or each wait would eat into the next stretch.
// step() and now() return false, with the handler's exception set, once a
// handler has raised.
class HeldTurns {
 public:
  static constexpr size_t kStride = 64;
  static constexpr std::chrono::milliseconds kYield{10};
  explicit HeldTurns(engine::PollClock& clock)
      : clock_(clock), next_yield_(std::chrono::steady_clock::now() + kYield) {}
  bool step() { return ++count_ % kStride != 0 || now(); }
  bool now() {
    auto at = std::chrono::steady_clock::now();
    if (at >= clock_.next()) return turn();
    if (at >= next_yield_) yield();
    return true;
  }
  // A turn whether or not one is due.
  bool turn() {
    clock_.turned();
    if (!run_signal_handlers()) return false;
    yield();
    return true;
  }
  // The lock was taken just now, after the call ran without it: the next
  // yield is kYield away, and a turn that fell due meanwhile is taken (its
  // handlers run) without giving the lock away again.
  bool taken() {
    next_yield_ = std::chrono::steady_clock::now() + kYield;
    if (!clock_.due()) return true;
    clock_.turned();
    return run_signal_handlers();
  }

 private:
  void yield() {
    take_lock(PyEval_SaveThread());
    next_yield_ = std::chrono::steady_clock::now() + kYield;
  }
  engine::PollClock& clock_;
  std::chrono::steady_clock::time_point next_yield_;
  size_t count_ = 0;
};

}  // namespace tw::ext
