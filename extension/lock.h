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
// see Ctrl-C only at its end.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <cxxabi.h>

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

// The lock given away for a stretch of native work: the saved thread state,
// and whether a signal handler raised while the work ran.
class Unlocked {
 public:
  Unlocked() : state_(PyEval_SaveThread()) {}
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

  // Takes the lock for good (once, at the end of the stretch).
  void relock() { take_lock(state_); }

  // For a waiting thread, at least every POLL_INTERVAL: takes the lock, runs
  // the pending signal handlers and gives the lock back. False once a handler
  // has raised; its exception stays pending for the call to propagate.
  bool poll() {
    if (interrupted_) return false;
    take_lock(state_);
    interrupted_ = PyErr_CheckSignals() != 0;
    state_ = PyEval_SaveThread();
    return !interrupted_;
  }
  bool interrupted() const { return interrupted_; }

  // Holds the lock for one scope inside the stretch (turning a result into
  // Python objects) and gives it back on every way out but the thread's end.
  class Held {
   public:
    explicit Held(Unlocked& outer) : outer_(outer) { take_lock(outer_.state_); }
    ~Held() {
      if (!thread_ending()) outer_.state_ = PyEval_SaveThread();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    Unlocked& outer_;
  };

 private:
  PyThreadState* state_;
  bool interrupted_ = false;
};

}  // namespace tw::ext
