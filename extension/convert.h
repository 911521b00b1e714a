// Argument conversion shared by the module's four functions.
//
// Every conversion error keeps Python's own exception type and text; the
// caller then adds the note "while processing '<argument>'" so that a user
// sees which argument was wrong, exactly as `e.add_note(...)` would in
// Python. All of these run on the calling thread with the lock held and
// return false with a Python error set when they fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extension/py_ref.h"

namespace tw::ext {

// Adds the note "while processing '<argument>'" to the error being raised.
void add_note(const char* argument);

// Raises TypeError "'<type of obj>' object is not an instance of '<expected>'".
void raise_not_instance(PyObject* obj, const char* expected);

// `obj` must be a str (subclasses included).
bool require_str(PyObject* obj);

// The UTF-8 text of a str; the view lives as long as the str object.
bool utf8_of(PyObject* str, std::string_view* out);

// An int, or any object with __index__, as an unsigned 64-bit number;
// negative or too large values raise OverflowError.
bool to_u64(PyObject* obj, uint64_t* out);

// An iterator over `seq`, which must be a sequence and not a str (a str
// would be taken item by item as one-character strings). A str raises
// TypeError "a str cannot be taken as a list of <items>"; anything else that
// is not a sequence raises "'<type>' object is not a sequence". Null when
// either is raised.
PyRef sequence_iter(PyObject* seq, const char* items);

// A sequence (not a str itself, not a set or a mapping) whose items, taken
// by iteration, are each a str. The items are kept as the caller's own
// objects, so that results can hand back exactly what the caller gave.
bool str_items(PyObject* seq, std::vector<PyRef>* items);

// The same, copied into owned UTF-8 strings (the select and ignore lists).
bool string_list(PyObject* seq, std::vector<std::string>* out);

// The bytes the engine sees for a path: the file-system encoding of the
// str, as os.fsencode gives it, so that a name read from the disk (with
// its undecodable bytes as lone surrogates) names the same file again.
// A str that even the file-system encoding cannot take (a surrogate
// outside U+DC80..U+DCFF) falls back to its surrogate-preserving UTF-8
// form, which can name no file on the disk but keeps its text distinct.
// Never fails except on memory exhaustion.
PyRef path_bytes(PyObject* str);

}  // namespace tw::ext
