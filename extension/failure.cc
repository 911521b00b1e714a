// Failures of the unlocked work, turned into Python exceptions once the
// calling thread holds the lock again.
#include "extension/failure.h"

#include <new>

#include "engine/base/analysis_thread.h"

namespace tw::ext {

namespace {

// Said when a failure carries no text of its own.
constexpr const char* kSilentFailure = "the native analysis engine failed without a message";

PyObject* internal_failure_type(PyObject* module) {
  auto* state = static_cast<ModuleState*>(PyModule_GetState(module));
  if (state == nullptr) return nullptr;
  if (state->internal_failure == nullptr) {
    // Derived from BaseException, like SystemExit: an engine that broke its
    // own invariants must not be swallowed by an `except Exception` of the
    // host, which would then carry on with a wrong answer.
    state->internal_failure = PyErr_NewExceptionWithDoc(
        "tidewright_core.InternalFailure",
        "The native analysis engine failed; its single argument says how.",
        PyExc_BaseException, nullptr);
  }
  return state->internal_failure;
}

}  // namespace

Failure current_failure() noexcept {
  Failure failure;
  failure.kind = Failure::Kind::Internal;
  // Copying a failure's text can itself run out of memory: the failure is
  // then that.
  try {
    try {
      throw;
    } catch (const engine::ThreadStartError& e) {
      failure.kind = Failure::Kind::ThreadStart;
      failure.text = e.what();
    } catch (const engine::ForkedAwayError& e) {
      failure.kind = Failure::Kind::Forked;
      failure.text = e.what();
    } catch (const std::bad_alloc&) {
      failure.kind = Failure::Kind::Memory;
    } catch (const std::exception& e) {
      failure.text = e.what();
    } catch (...) {
    }
    if (failure.kind != Failure::Kind::Memory && failure.text.empty()) failure.text = kSilentFailure;
  } catch (...) {
    failure.kind = Failure::Kind::Memory;
    failure.text.clear();
  }
  return failure;
}

void raise_failure(PyObject* module, const Failure& failure) {
  if (failure.kind == Failure::Kind::Raised) return;
  if (failure.kind == Failure::Kind::Forked && PyErr_Occurred() != nullptr) return;
  if (failure.kind == Failure::Kind::Memory) {
    PyErr_NoMemory();
    return;
  }
  PyRef text(PyUnicode_DecodeUTF8(failure.text.data(), static_cast<Py_ssize_t>(failure.text.size()),
                                  "replace"));
  if (!text) return;
  if (failure.kind == Failure::Kind::ThreadStart) {
    PyErr_SetObject(PyExc_OSError, text.get());
    return;
  }
  if (failure.kind == Failure::Kind::Forked) {
    PyErr_SetObject(PyExc_RuntimeError, text.get());
    return;
  }
  PyObject* type = internal_failure_type(module);
  if (type == nullptr) return;
  PyErr_SetObject(type, text.get());
}

}  // namespace tw::ext
