// PyRef: the one owner of a strong reference to a Python object.
//
// Every early return of the module's functions must drop what it owns, and a
// reference counted by hand is the first thing an early return forgets. A
// PyRef is released on the interpreter's side of the lock only: values are
// built and dropped while the calling thread holds the lock, never inside a
// stretch that runs without it. A thread that the interpreter ends while it
// waits for the lock abandons what it owns instead (see lock.h).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

#include "extension/lock.h"

namespace tw::ext {

class PyRef {
 public:
  PyRef() = default;
  // Takes over a new reference (null allowed: a failed call).
  explicit PyRef(PyObject* owned) : obj_(owned) {}
  // Adds a reference of its own to a borrowed object.
  static PyRef borrow(PyObject* borrowed) {
    Py_XINCREF(borrowed);
    return PyRef(borrowed);
  }
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  PyRef(PyRef&& other) noexcept : obj_(other.obj_) { other.obj_ = nullptr; }
  PyRef& operator=(PyRef&& other) noexcept {
    if (this != &other) {
      drop();
      obj_ = other.obj_;
      other.obj_ = nullptr;
    }
    return *this;
  }
  ~PyRef() { drop(); }

  PyObject* get() const { return obj_; }
  explicit operator bool() const { return obj_ != nullptr; }
  // Hands the reference to the caller (a function's return value, or a
  // container that steals it).
  PyObject* release() { return std::exchange(obj_, nullptr); }

 private:
  void drop() {
    if (obj_ != nullptr && !thread_ending()) Py_DECREF(obj_);
  }
  PyObject* obj_ = nullptr;
};

}  // namespace tw::ext
