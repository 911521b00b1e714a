// The extension module tidewright_core: its definition and initialisation.
//
// Multi-phase initialisation with one execution step, so that the module's
// attributes appear in a fixed order (the grammar first, then the four
// functions, then the version numbers) and every module object gets its own
// state, which holds its internal-failure exception class.
//
// The grammar version goes into the front end's CONFIGURED_MINOR, which
// analyses on other threads read without any lock. It is therefore written
// exactly once per process, by the first execution: a later import (a
// reload, a sub-interpreter, a test that drops the module from sys.modules)
// runs the step again while analyses of the first module may be running,
// and a second write, even of the same value, would race with their reads.
// The one-time write happens before the first function of any module can be
// called, and every thread that reads the value is started after it.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include "engine/base/call_memory.h"
#include "extension/failure.h"
#include "extension/functions.h"
#include "front/lexer/version.h"

namespace tw::ext {
namespace {

// A C++ exception must never unwind through the interpreter's frames: the
// parts of a call that run with the lock held (argument copies, file
// reading, result lists) can still run out of memory, which Python sees as
// MemoryError; anything else there is an internal failure.
template <PyObject* (*Function)(PyObject*, PyObject*, PyObject*)>
PyObject* guarded(PyObject* module, PyObject* args, PyObject* kwargs) {
  try {
    return Function(module, args, kwargs);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (abi::__forced_unwind&) {
    // The interpreter is ending this thread (see lock.h): let it go.
    throw;
  } catch (...) {
    Failure failure = current_failure();
    PyErr_Clear();
    raise_failure(module, failure);
  }
  return nullptr;
}

template <PyObject* (*Function)(PyObject*, PyObject*, PyObject*)>
PyCFunction entry() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(guarded<Function>));
}

uint32_t grammar_minor(long minor) {
  return minor < 13 ? 12 : minor == 13 ? 13 : 14;
}

// The docstrings carry the text signatures: "name(args)\n--\n\n" gives the
// builtin function its __text_signature__, the rest is its __doc__.
PyMethodDef kFunctions[] = {
    {"check_source", entry<check_source>(),
     METH_VARARGS | METH_KEYWORDS,
     "check_source(path, raw, settings)\n--\n\n"
     "Check one file's bytes; `settings` is a tidewright.models.Settings.\n"
     "None means: check this file with the Python engine (see `finish`)."},
    {"check_files", entry<check_files>(),
     METH_VARARGS | METH_KEYWORDS,
     "check_files(paths, settings, jobs=0)\n--\n\n"
     "Read and check many files in parallel (`jobs` threads, 0 = one per\n"
     "core); an unreadable file raises OSError."},
    {"lint_files", entry<lint_files>(),
     METH_VARARGS | METH_KEYWORDS,
     "lint_files(snapshots, select, ignore, jobs=0)\n--\n\n"
     "Lint (path, bytes) snapshots in parallel (`jobs` threads, 0 = one per\n"
     "core). A file that does not compile gives None, so the caller can take\n"
     "CPython's exact refusal from the Python engine."},
    {"format_text", entry<format_text>(),
     METH_VARARGS | METH_KEYWORDS,
     "format_text(text, path, width=None, hug=False, notebook=False)\n--\n\n"
     "Format decoded source (or notebook JSON when `notebook`), or None when\n"
     "it cannot be formatted (the caller then reports the Python engine's\n"
     "exact refusal)."},
    {nullptr, nullptr, 0, nullptr},
};

// The engine's thread that gives memory back once calls stop
// (engine/base/call_memory.h) must not outlive the interpreter: the last
// step of the interpreter's exit ends it. That step forgets its hooks once
// it has run them, so an interpreter initialised again in the same process
// gets the hook again with its first import (a sub-interpreter's import
// leaves it as it is: its end is not the process's).
std::atomic<bool> g_exit_hooked{false};

void at_exit() {
  g_exit_hooked.store(false);
  engine::end_idle_wait();
}

int execute(PyObject* module) {
  PyRef sys(PyImport_ImportModule("sys"));
  if (!sys) return -1;
  PyRef version_info(PyObject_GetAttrString(sys.get(), "version_info"));
  if (!version_info) return -1;
  PyRef minor_obj(PyObject_GetAttrString(version_info.get(), "minor"));
  if (!minor_obj) return -1;
  long minor = PyLong_AsLong(minor_obj.get());
  if (minor == -1 && PyErr_Occurred()) return -1;
  if (minor < 0 || static_cast<unsigned long>(minor) > UINT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    return -1;
  }
  static std::once_flag configured;
  std::call_once(configured, [minor] { lex::CONFIGURED_MINOR = grammar_minor(minor); });
  if (!g_exit_hooked.exchange(true)) {
    if (Py_AtExit(at_exit) == 0) {
      engine::resume_idle_wait();
    } else {
      g_exit_hooked.store(false);  // every slot taken: the thread still ends on its own
    }
  }

  PyRef grammar(PyUnicode_FromFormat("3.%u", static_cast<unsigned>(lex::CONFIGURED_MINOR)));
  if (!grammar || PyModule_AddObjectRef(module, "PYTHON_GRAMMAR", grammar.get()) < 0) return -1;
  if (PyModule_AddFunctions(module, kFunctions) < 0) return -1;
  if (PyModule_AddStringConstant(module, "__version__", "0.5.1") < 0) return -1;
  if (PyModule_AddIntConstant(module, "RULE_CONTRACT_VERSION", 5) < 0) return -1;
  return 0;
}

ModuleState* state(PyObject* module) {
  return static_cast<ModuleState*>(PyModule_GetState(module));
}

int traverse(PyObject* module, visitproc visit, void* arg) {
  ModuleState* s = state(module);
  if (s != nullptr) Py_VISIT(s->internal_failure);
  return 0;
}

int clear(PyObject* module) {
  ModuleState* s = state(module);
  if (s != nullptr) Py_CLEAR(s->internal_failure);
  return 0;
}

void free_module(void* module) { clear(static_cast<PyObject*>(module)); }

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(execute)},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "tidewright_core",
    "",
    sizeof(ModuleState),
    nullptr,  // the functions are added by the execution step, in order
    kSlots,
    traverse,
    clear,
    free_module,
};

}  // namespace
}  // namespace tw::ext

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_tidewright_core() {
  return PyModuleDef_Init(&tw::ext::kModule);
}
