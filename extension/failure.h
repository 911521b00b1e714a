// How work done without the interpreter lock reports back to Python.
//
// Analysis threads and pool workers never touch Python objects, so a failure
// there travels as a plain value: its kind and its text. The calling thread
// takes the lock again and only then turns the value into a Python
// exception. Three kinds reach Python differently: a thread or pool that
// could not be started is the operating system saying no (OSError, as any
// failed thread start is in Python); memory that ran out, on whichever
// thread, is MemoryError, as in CPython's own C code, so that a host that
// catches Exception around one file can skip it and go on; a call whose
// threads stayed in the parent of a fork that the host's code made while
// they worked is RuntimeError in the child, the call's state being what it
// cannot go on with; everything else is a broken invariant of the engine,
// raised as the module's internal-failure exception.
#pragma once

#include <exception>
#include <string>

#include "engine/base/call_memory.h"
#include "extension/lock.h"
#include "extension/py_ref.h"

namespace tw::ext {

struct Failure {
  // Raised: a Python exception is already pending (a signal handler raised
  // while the work ran). Forked: the call's threads stayed in the parent of
  // a fork (engine::ForkedAwayError).
  enum class Kind { None, Internal, ThreadStart, Memory, Forked, Raised };
  Kind kind = Kind::None;
  std::string text;

  explicit operator bool() const { return kind != Kind::None; }
};

// Classifies the exception being handled (call it inside a catch block that
// has let abi::__forced_unwind through).
Failure current_failure() noexcept;

// Runs `work(unlocked)` with the interpreter lock released and takes it back
// before returning; a failure of the work comes back as a value. `work` must
// not touch Python objects, nor create or drop a PyRef, except while it
// holds the lock (Unlocked::hold); while it waits for its threads it calls
// `unlocked.poll()` at the turns of the call's `clock`, and a signal handler
// that raised there (or at a turn due when the lock is taken back) makes the
// result a Raised failure. The forced unwind of a thread that the exiting
// interpreter ends is let through.
template <typename Work>
Failure run_unlocked(engine::PollClock& clock, Work&& work) {
  Failure failure;
  Unlocked unlocked(clock);
  try {
    work(unlocked);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    failure = current_failure();
  }
  unlocked.relock(!failure);
  if (!failure && unlocked.interrupted()) failure.kind = Failure::Kind::Raised;
  return failure;
}

// A poll for the engine's waiting loops, asking `unlocked` at the turns of
// the call's clock.
struct SignalPoll {
  Unlocked& unlocked;
  bool operator()() const { return unlocked.poll(); }
  engine::PollClock& clock() const { return unlocked.clock(); }
};
inline SignalPoll signal_poll(Unlocked& unlocked) { return SignalPoll{unlocked}; }

// Ends a call that may have been large (engine::CallMemory): once its
// Python results are made, `drop` frees the call's buffers; then, when the
// engine holds much more free memory than the next calls take again, it
// goes back to the system (engine::give_back_free_memory), on an analysis
// thread while the calling thread, without the lock, takes the call's turns
// for signal handlers (it takes up to hundreds of milliseconds after a call
// on tens of megabytes). The buffers of a call on kBigBytes or more are
// freed without the lock too (the rows of a 16 MB file take 20 ms); a
// smaller call frees them with the lock held, which costs less than giving
// it away. False, with the handler's exception set, when a handler raised
// meanwhile: the call then raises it instead of returning its result.
template <typename Drop>
bool release_call_memory(engine::PollClock& clock, const engine::CallMemory& memory, Drop&& drop) {
  auto give_back = [](Unlocked& unlocked) {
    engine::run_on_analysis_thread([] { engine::give_back_free_memory(); }, pthread_create,
                                   signal_poll(unlocked));
  };
  Failure failure;
  if (memory.large()) {
    failure = run_unlocked(clock, [&](Unlocked& unlocked) {
      drop();
      if (memory.left_much()) give_back(unlocked);
    });
  } else {
    drop();
    if (!memory.left_much()) return true;
    failure = run_unlocked(clock, give_back);
  }
  // A thread that could not start leaves the memory where it is: the call
  // itself succeeded.
  return failure.kind != Failure::Kind::Raised;
}

// Raises `failure` as a Python exception (the lock is held again): OSError
// for a thread start, MemoryError for memory, nothing more for Raised (its
// exception is pending), RuntimeError for Forked unless the host's code that
// forked also raised (the call's first exception comes out unchanged), the
// internal-failure exception of `module` otherwise.
void raise_failure(PyObject* module, const Failure& failure);

// The module's per-module state: the internal-failure exception class,
// created on first use.
struct ModuleState {
  PyObject* internal_failure = nullptr;
};

}  // namespace tw::ext
