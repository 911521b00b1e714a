// lint_files: the lint pipeline over in-memory snapshots on a per-call pool.
//
// The snapshots' bytes are copied before the lock is released, so the
// workers own everything they read; the rows come back with the caller's
// own path objects, made on the calling thread while later snapshots are
// still being linted.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/pool.h"
#include "engine/base/settings.h"
#include "engine/lint/lint.h"
#include "extension/convert.h"
#include "extension/failure.h"
#include "extension/functions.h"
#include "extension/host.h"

namespace tw::ext {
namespace {

struct Snapshot {
  std::string path;
  std::string contents;
};

// One (str, bytes) pair: the caller's path object, the engine's copy.
bool read_snapshot(PyObject* item, PyRef* path, Snapshot* out) {
  if (!PyTuple_Check(item)) {
    raise_not_instance(item, "tuple");
    return false;
  }
  Py_ssize_t size = PyTuple_Size(item);
  if (size != 2) {
    PyErr_Format(PyExc_ValueError, "expected tuple of length 2, but got tuple of length %zd", size);
    return false;
  }
  PyObject* path_obj = PyTuple_GetItem(item, 0);
  PyObject* data = PyTuple_GetItem(item, 1);
  if (!require_str(path_obj)) return false;
  if (!PyBytes_Check(data)) {
    raise_not_instance(data, "bytes");
    return false;
  }
  PyRef encoded = path_bytes(path_obj);
  if (!encoded) return false;
  out->path.assign(PyBytes_AsString(encoded.get()), static_cast<size_t>(PyBytes_Size(encoded.get())));
  out->contents.assign(PyBytes_AsString(data), static_cast<size_t>(PyBytes_Size(data)));
  *path = PyRef::borrow(path_obj);
  return true;
}

bool read_snapshots(PyObject* seq, std::vector<PyRef>* paths, std::vector<Snapshot>* out) {
  PyRef iter = sequence_iter(seq, "snapshots");
  if (!iter) return false;
  while (PyRef item = PyRef(PyIter_Next(iter.get()))) {
    PyRef path;
    Snapshot snapshot;
    if (!read_snapshot(item.get(), &path, &snapshot)) return false;
    paths->push_back(std::move(path));
    out->push_back(std::move(snapshot));
  }
  return !PyErr_Occurred();
}

}  // namespace

PyObject* lint_files(PyObject* module, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"snapshots", "select", "ignore", "jobs", nullptr};
  PyObject* snapshots_obj = nullptr;
  PyObject* select_obj = nullptr;
  PyObject* ignore_obj = nullptr;
  PyObject* jobs_obj = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO|O:lint_files", const_cast<char**>(keywords),
                                   &snapshots_obj, &select_obj, &ignore_obj, &jobs_obj))
    return nullptr;
  std::vector<PyRef> paths;
  std::vector<Snapshot> snapshots;
  if (!read_snapshots(snapshots_obj, &paths, &snapshots)) {
    add_note("snapshots");
    return nullptr;
  }
  std::vector<std::string> select;
  if (!string_list(select_obj, &select)) {
    add_note("select");
    return nullptr;
  }
  std::vector<std::string> ignore;
  if (!string_list(ignore_obj, &ignore)) {
    add_note("ignore");
    return nullptr;
  }
  uint64_t jobs = 0;
  if (jobs_obj != nullptr && !to_u64(jobs_obj, &jobs)) {
    add_note("jobs");
    return nullptr;
  }

  const engine::Settings settings = engine::lint_settings(std::move(select), std::move(ignore));
  RowTexts texts;
  return map_and_finish(
             module, jobs, snapshots,
             [&settings](const Snapshot& s) {
               return engine::lint_snapshot(s.path, s.contents, settings);
             },
             [&](size_t i, std::optional<std::vector<engine::Row>>&& rows) {
               return rows ? rows_to_list(paths[i].get(), *rows, texts) : PyRef::borrow(Py_None);
             })
      .release();
}

}  // namespace tw::ext
