// The module's four functions, as the method table sees them. Each takes
// the module object (for its internal-failure exception), the positional
// arguments and the keyword arguments.
#pragma once

#include "extension/py_ref.h"

namespace tw::ext {

PyObject* check_source(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* check_files(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* lint_files(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* format_text(PyObject* module, PyObject* args, PyObject* kwargs);

}  // namespace tw::ext
