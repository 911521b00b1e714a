// format_text: the formatter (or its notebook route) on one analysis thread.
//
// The width is judged on the whole 64-bit value the caller gave: the
// formatter accepts 40 to 200, and a value such as 2**32 + 80 must be
// refused as what it is, not narrowed first into an acceptable 80.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/analysis_thread.h"
#include "engine/format/format.h"
#include "engine/format/notebook.h"
#include "extension/convert.h"
#include "extension/failure.h"
#include "extension/functions.h"

namespace tw::ext {
namespace {

constexpr uint64_t kMinWidth = 40;
constexpr uint64_t kMaxWidth = 200;

// True or False; NumPy's boolean scalars count through their truth value,
// recognised by their type's module and name so that NumPy need not be
// imported. Anything else, an int included, is a TypeError.
bool flag_of(PyObject* obj, bool* out) {
  if (PyBool_Check(obj)) {
    *out = obj == Py_True;
    return true;
  }
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(obj));
  PyRef module(PyObject_GetAttrString(type, "__module__"));
  PyRef name(PyType_GetName(Py_TYPE(obj)));
  PyErr_Clear();
  if (module && name && PyUnicode_Check(module.get()) &&
      PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0 &&
      (PyUnicode_CompareWithASCIIString(name.get(), "bool_") == 0 ||
       PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0)) {
    int truth = PyObject_IsTrue(obj);
    if (truth < 0) return false;
    *out = truth != 0;
    return true;
  }
  raise_not_instance(obj, "bool");
  return false;
}

}  // namespace

PyObject* format_text(PyObject* module, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"text", "path", "width", "hug", "notebook", nullptr};
  PyObject* text_obj = nullptr;
  PyObject* path_obj = nullptr;
  PyObject* width_obj = Py_None;
  PyObject* hug_obj = Py_False;
  PyObject* notebook_obj = Py_False;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|OOO:format_text", const_cast<char**>(keywords),
                                   &text_obj, &path_obj, &width_obj, &hug_obj, &notebook_obj))
    return nullptr;
  std::string_view text;
  if (!utf8_of(text_obj, &text)) {
    add_note("text");
    return nullptr;
  }
  PyRef path_encoded = require_str(path_obj) ? path_bytes(path_obj) : PyRef();
  if (!path_encoded) {
    add_note("path");
    return nullptr;
  }
  std::optional<uint64_t> width;
  if (width_obj != Py_None) {
    uint64_t value = 0;
    if (!to_u64(width_obj, &value)) {
      add_note("width");
      return nullptr;
    }
    width = value;
  }
  bool hug = false;
  if (!flag_of(hug_obj, &hug)) {
    add_note("hug");
    return nullptr;
  }
  bool notebook = false;
  if (!flag_of(notebook_obj, &notebook)) {
    add_note("notebook");
    return nullptr;
  }
  // Every refusal is None, so a width the formatter would refuse needs no
  // thread at all.
  if (width && (*width < kMinWidth || *width > kMaxWidth)) Py_RETURN_NONE;

  std::string_view path(PyBytes_AsString(path_encoded.get()),
                        static_cast<size_t>(PyBytes_Size(path_encoded.get())));
  std::optional<size_t> engine_width;
  if (width) engine_width = static_cast<size_t>(*width);
  std::optional<std::string> formatted;
  Failure failure = run_unlocked([&](Unlocked& unlocked) {
    formatted = engine::run_on_analysis_thread(
        [&]() -> std::optional<std::string> {
          if (notebook) {
            engine::NotebookResult result =
                engine::format_notebook(text, path, engine_width, hug);
            if (!result.ok()) return std::nullopt;
            return std::move(result.text);
          }
          auto result = engine::format_source(text, engine_width, hug);
          if (!result.ok()) return std::nullopt;
          return std::move(result.value());
        },
        pthread_create, signal_poll(unlocked));
  });
  if (failure) {
    raise_failure(module, failure);
    return nullptr;
  }
  if (!formatted) Py_RETURN_NONE;
  return PyUnicode_FromStringAndSize(formatted->data(), static_cast<Py_ssize_t>(formatted->size()));
}

}  // namespace tw::ext
