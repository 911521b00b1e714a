// Argument conversion: the Python-visible rules for strings, numbers and
// string sequences, written once for all four functions.
#include "extension/convert.h"

namespace tw::ext {

void add_note(const char* argument) {
  // PyErr_GetRaisedException takes the pending error off the thread, and with none pending there
  // is nothing to annotate.
  PyObject* exc = PyErr_GetRaisedException();
  if (exc == nullptr) return;
  PyRef note(PyUnicode_FromFormat("while processing '%s'", argument));
  if (note) {
    // The result of the add_note method is dropped, and a failure of the call is cleared below.
    PyRef done(PyObject_CallMethod(exc, "add_note", "O", note.get()));
  }
  // A failing add_note (out of memory) must not hide the error it was to
  // annotate: the original error is the one the caller needs.
  PyErr_Clear();
  // Restoring the error hands back the reference that PyErr_GetRaisedException gave.
  PyErr_SetRaisedException(exc);
}

void raise_not_instance(PyObject* obj, const char* expected) {
  // If the type's name cannot be had, that lookup's error stays set in place of the TypeError.
  PyRef name(PyType_GetName(Py_TYPE(obj)));
  if (!name) return;
  PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%s'", name.get(), expected);
}

bool require_str(PyObject* obj) {
  if (PyUnicode_Check(obj)) return true;
  raise_not_instance(obj, "str");
  return false;
}

bool utf8_of(PyObject* str, std::string_view* out) {
  if (!require_str(str)) return false;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  // This fails with the codec's error for a str that holds a lone surrogate.
  if (data == nullptr) return false;
  *out = std::string_view(data, static_cast<size_t>(size));
  return true;
}

bool to_u64(PyObject* obj, uint64_t* out) {
  PyRef index(PyNumber_Index(obj));
  if (!index) return false;
  unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
  // All bits set is also a valid value, so only a pending error marks the -1 as a failure.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  *out = value;
  return true;
}

PyRef sequence_iter(PyObject* seq, const char* items) {
  // This test comes before the sequence test because a str is itself a sequence.
  if (PyUnicode_Check(seq)) {
    PyErr_Format(PyExc_TypeError, "a str cannot be taken as a list of %s", items);
    return PyRef();
  }
  if (!PySequence_Check(seq)) {
    PyRef name(PyType_GetName(Py_TYPE(seq)));
    if (name) PyErr_Format(PyExc_TypeError, "'%U' object is not a sequence", name.get());
    return PyRef();
  }
  return PyRef(PyObject_GetIter(seq));
}

bool str_items(PyObject* seq, std::vector<PyRef>* items) {
  PyRef iter = sequence_iter(seq, "strings");
  if (!iter) return false;
  items->clear();
  // PyIter_Next returns null both at the end and on error, and the PyErr_Occurred check after the
  // loop tells them apart.
  while (PyRef item = PyRef(PyIter_Next(iter.get()))) {
    if (!require_str(item.get())) return false;
    items->push_back(std::move(item));
  }
  return !PyErr_Occurred();
}

bool string_list(PyObject* seq, std::vector<std::string>* out) {
  std::vector<PyRef> items;
  if (!str_items(seq, &items)) return false;
  // The output is cleared only once every item has been checked to be a str.
  out->clear();
  out->reserve(items.size());
  for (const PyRef& item : items) {
    std::string_view text;
    if (!utf8_of(item.get(), &text)) return false;
    out->emplace_back(text);
  }
  return true;
}

PyRef path_bytes(PyObject* str) {
  PyRef encoded(PyUnicode_EncodeFSDefault(str));
  // Any error other than an encode error, such as running out of memory, is returned unchanged.
  if (encoded || !PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return encoded;
  PyErr_Clear();
  // With surrogatepass, each lone surrogate is written as its three-byte sequence.
  return PyRef(PyUnicode_AsEncodedString(str, "utf-8", "surrogatepass"));
}

}  // namespace tw::ext
