// Settings in, rows out, and the fallback to the host's own verdict.
#include "extension/host.h"

#include <cstdint>
#include <string>

#include "engine/base/source.h"
#include "extension/convert.h"

namespace tw::ext {

namespace {

PyRef attribute(PyObject* obj, const char* name) {
  return PyRef(PyObject_GetAttrString(obj, name));
}

bool read_number(PyObject* obj, const char* name, uint64_t* out) {
  PyRef value = attribute(obj, name);
  return value && to_u64(value.get(), out);
}

bool read_list(PyObject* obj, const char* name, std::vector<std::string>* out) {
  PyRef value = attribute(obj, name);
  return value && string_list(value.get(), out);
}

PyRef utf8_str(std::string_view text) {
  return PyRef(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

// A new tuple of `path` (borrowed) and five new references; null (with the
// error set) when any of them failed. The tuple steals the references as it
// is filled, so a failure part way drops each exactly once.
PyRef row_tuple(PyObject* path, PyRef line, PyRef column, PyRef code, PyRef severity,
                PyRef message) {
  if (!line || !column || !code || !severity || !message) return PyRef();
  PyRef tuple(PyTuple_New(6));
  if (!tuple) return tuple;
  Py_INCREF(path);
  PyTuple_SetItem(tuple.get(), 0, path);
  PyTuple_SetItem(tuple.get(), 1, line.release());
  PyTuple_SetItem(tuple.get(), 2, column.release());
  PyTuple_SetItem(tuple.get(), 3, code.release());
  PyTuple_SetItem(tuple.get(), 4, severity.release());
  PyTuple_SetItem(tuple.get(), 5, message.release());
  // A tuple of plain strs and ints can never be part of a cycle; the
  // collector finds that out itself, but only after scanning it again and
  // again while a batch makes hundreds of thousands of them on the calling
  // thread. A str subclass may carry a __dict__ and so close a cycle: such a
  // path leaves its tuples to the collector.
  if (PyUnicode_CheckExact(path)) PyObject_GC_UnTrack(tuple.get());
  return tuple;
}

// The host's message as a plain str: the host's own object when it is one,
// an exact copy when it is a subclass (a row holds plain strings).
PyRef plain_str(PyObject* message) {
  return PyRef(PyUnicode_Substring(message, 0, PyUnicode_GetLength(message)));
}

PyRef host_verdict(PyObject* path, std::string_view raw) {
  engine::DecodedSource decoded = engine::decode_source(raw);
  PyRef text;
  if (decoded) {
    text = utf8_str(*decoded);
  } else {
    // A file whose encoding CPython itself refuses (an unknown codec, a
    // byte-order mark with another declared encoding) has no text of its
    // own; the host sees its bytes read as UTF-8 without the byte-order
    // mark, as any decoded text comes, so its verdict is at worst None and
    // the host reads the file itself.
    std::string_view body = raw.starts_with("\xEF\xBB\xBF") ? raw.substr(3) : raw;
    text = PyRef(
        PyUnicode_DecodeUTF8(body.data(), static_cast<Py_ssize_t>(body.size()), "replace"));
  }
  if (!text) return text;
  // The host's Python code may give the lock away and ask for it again, and
  // so end this thread while the interpreter exits: each call into it marks
  // the thread before any PyRef of this frame is dropped.
  PyRef validation(may_end_thread([] { return PyImport_ImportModule("tidewright.validation"); }));
  if (!validation) return validation;
  PyRef callback = attribute(validation.get(), "compile_error_tuple");
  if (!callback) return callback;
  return PyRef(may_end_thread(
      [&] { return PyObject_CallFunctionObjArgs(callback.get(), text.get(), path, nullptr); }));
}

}  // namespace

bool read_settings(PyObject* obj, engine::Settings* out) {
  PyRef profile = attribute(obj, "profile");
  std::string_view profile_text;
  if (!profile || !utf8_of(profile.get(), &profile_text)) return false;
  out->profile = std::string(profile_text);
  return read_number(obj, "line_length", &out->line_length) &&
         read_number(obj, "function_preferred_lines", &out->function_preferred_lines) &&
         read_number(obj, "function_max_lines", &out->function_max_lines) &&
         read_number(obj, "main_max_lines", &out->main_max_lines) &&
         read_list(obj, "select", &out->select) && read_list(obj, "ignore", &out->ignore);
}

PyRef RowTexts::get(std::string_view text) {
  auto found = made_.find(text);
  if (found != made_.end()) return PyRef::borrow(found->second.get());
  PyRef made = utf8_str(text);
  if (!made) return made;
  made_.emplace(std::string(text), PyRef::borrow(made.get()));
  return made;
}

PyRef RowTexts::number(uint64_t value) {
  // Lines of ordinary files; beyond this an int is made per row.
  constexpr uint64_t CACHED = 1 << 16;
  if (value >= CACHED) return PyRef(PyLong_FromUnsignedLongLong(value));
  if (value >= numbers_.size()) numbers_.resize(static_cast<size_t>(value) + 1);
  PyRef& slot = numbers_[static_cast<size_t>(value)];
  if (!slot) slot = PyRef(PyLong_FromUnsignedLongLong(value));
  return PyRef::borrow(slot.get());
}

PyRef list_of(std::vector<PyRef>& items) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (list) {
    // PyList_SetItem neither allocates nor runs Python code: no one sees
    // the list before its last slot is filled.
    for (size_t i = 0; i < items.size(); ++i)
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), items[i].release());
  }
  items.clear();
  return list;
}

PyRef rows_to_list(PyObject* path, const std::vector<engine::Row>& rows, RowTexts& texts,
                   HeldTurns& turns) {
  std::vector<PyRef> tuples;
  tuples.reserve(rows.size());
  for (const engine::Row& r : rows) {
    if (!turns.step()) return PyRef();
    PyRef tuple = row_tuple(path, texts.number(r.line), texts.number(r.column),
                            texts.get(r.code), texts.get(r.severity), utf8_str(r.message));
    if (!tuple) return tuple;
    tuples.push_back(std::move(tuple));
  }
  return list_of(tuples);
}

PyRef finish(PyObject* path, std::string_view raw, const std::vector<engine::Row>* rows,
             RowTexts& texts, HeldTurns& turns) {
  if (rows != nullptr) return rows_to_list(path, *rows, texts, turns);
  PyRef verdict = host_verdict(path, raw);
  if (!verdict) return verdict;
  if (verdict.get() == Py_None) return verdict;
  if (!PyTuple_Check(verdict.get())) {
    raise_not_instance(verdict.get(), "tuple");
    return PyRef();
  }
  Py_ssize_t size = PyTuple_Size(verdict.get());
  if (size != 3) {
    PyErr_Format(PyExc_ValueError, "expected tuple of length 3, but got tuple of length %zd",
                 size);
    return PyRef();
  }
  uint64_t line = 0;
  uint64_t column = 0;
  if (!to_u64(PyTuple_GetItem(verdict.get(), 0), &line) ||
      !to_u64(PyTuple_GetItem(verdict.get(), 1), &column))
    return PyRef();
  PyObject* message = PyTuple_GetItem(verdict.get(), 2);
  if (!require_str(message)) return PyRef();
  engine::Row made = engine::row("", line, column, "TW001", std::string());
  PyRef tuple = row_tuple(path, texts.number(line), texts.number(column), texts.get(made.code),
                          texts.get(made.severity), plain_str(message));
  if (!tuple) return tuple;
  PyRef list(PyList_New(1));
  if (!list) return list;
  PyList_SetItem(list.get(), 0, tuple.release());
  return list;
}

}  // namespace tw::ext
