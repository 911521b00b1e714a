// How work done without the interpreter lock reports back to Python.
//
// Analysis threads and pool workers never touch Python objects, so a failure
// there travels as a plain value: its kind and its text. The calling thread
// takes the lock again and only then turns the value into a Python
// exception. Two kinds reach Python differently: a thread or pool that could
// not be started is the operating system saying no (OSError, as any failed
// thread start is in Python), and everything else is a broken invariant of
// the engine, raised as the module's internal-failure exception.
#pragma once

#include <exception>
#include <string>

#include "extension/py_ref.h"

namespace tw::ext {

struct Failure {
  enum class Kind { None, Internal, ThreadStart };
  Kind kind = Kind::None;
  std::string text;

  explicit operator bool() const { return kind != Kind::None; }
};

// Classifies the exception being handled (call it inside a catch block).
Failure current_failure() noexcept;

// Runs `work` with the interpreter lock released and takes it back before
// returning, whatever happened; nothing thrown escapes. `work` must not touch
// Python objects, nor create or drop a PyRef.
template <typename Work>
Failure run_unlocked(Work&& work) noexcept {
  Failure failure;
  PyThreadState* state = PyEval_SaveThread();
  try {
    work();
  } catch (...) {
    failure = current_failure();
  }
  PyEval_RestoreThread(state);
  return failure;
}

// Raises `failure` as a Python exception (the lock is held again): OSError
// for a thread start, the internal-failure exception of `module` otherwise.
void raise_failure(PyObject* module, const Failure& failure);

// The module's per-module state: the internal-failure exception class,
// created on first use.
struct ModuleState {
  PyObject* internal_failure = nullptr;
};

}  // namespace tw::ext
