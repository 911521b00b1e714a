// How work done without the interpreter lock reports back to Python.
//
// Analysis threads and pool workers never touch Python objects, so a failure
// there travels as a plain value: its kind and its text. The calling thread
// takes the lock again and only then turns the value into a Python
// exception. Three kinds reach Python differently: a thread or pool that
// could not be started is the operating system saying no (OSError, as any
// failed thread start is in Python); memory that ran out, on whichever
// thread, is MemoryError, as in CPython's own C code, so that a host that
// catches Exception around one file can skip it and go on; everything else
// is a broken invariant of the engine, raised as the module's
// internal-failure exception.
#pragma once

#include <exception>
#include <string>

#include "extension/lock.h"
#include "extension/py_ref.h"

namespace tw::ext {

struct Failure {
  // Raised: a Python exception is already pending (a signal handler raised
  // while the work ran).
  enum class Kind { None, Internal, ThreadStart, Memory, Raised };
  Kind kind = Kind::None;
  std::string text;

  explicit operator bool() const { return kind != Kind::None; }
};

// Classifies the exception being handled (call it inside a catch block that
// has let abi::__forced_unwind through).
Failure current_failure() noexcept;

// Runs `work(unlocked)` with the interpreter lock released and takes it back
// before returning; a failure of the work comes back as a value. `work` must
// not touch Python objects, nor create or drop a PyRef, except inside an
// Unlocked::Held scope; while it waits for its threads it calls
// `unlocked.poll()`, and a signal handler that raised there makes the result
// a Raised failure. The forced unwind of a thread that the exiting
// interpreter ends is let through.
template <typename Work>
Failure run_unlocked(Work&& work) {
  Failure failure;
  Unlocked unlocked;
  try {
    work(unlocked);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    failure = current_failure();
  }
  unlocked.relock();
  if (!failure && unlocked.interrupted()) failure.kind = Failure::Kind::Raised;
  return failure;
}

// A poll for the engine's waiting loops, asking `unlocked`.
inline auto signal_poll(Unlocked& unlocked) {
  return [&unlocked] { return unlocked.poll(); };
}

// Raises `failure` as a Python exception (the lock is held again): OSError
// for a thread start, MemoryError for memory, nothing more for Raised (its
// exception is pending), the internal-failure exception of `module`
// otherwise.
void raise_failure(PyObject* module, const Failure& failure);

// The module's per-module state: the internal-failure exception class,
// created on first use.
struct ModuleState {
  PyObject* internal_failure = nullptr;
};

}  // namespace tw::ext
