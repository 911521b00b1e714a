// lint_files: the lint pipeline over in-memory snapshots on a per-call pool.
//
// The workers read the snapshots' bytes where they are: in the caller's
// bytes objects, which are immutable and which the call holds a reference
// to until it ends (as check_source borrows its `raw`). A copy would cost
// the calling thread, with the lock held, as much fresh memory as all the
// snapshots together, and for 100,000 of them most of a second before any
// work started. The rows come back with the caller's own path objects, made
// on the calling thread in batches while later snapshots are still being
// linted.
#include <algorithm>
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

// One snapshot as the workers see it: views into the bytes of the encoded
// path and of the data, both held by the call (Held).
struct Snapshot {
  std::string_view path;
  std::string_view contents;
};

// The Python objects a snapshot borrows from: the caller's path str (which
// the rows carry), its file-system encoding, and the data.
struct Held {
  PyRef path;
  PyRef encoded;
  PyRef data;
};

std::string_view bytes_view(PyObject* bytes) {
  return std::string_view(PyBytes_AsString(bytes), static_cast<size_t>(PyBytes_Size(bytes)));
}

// One (str, bytes) pair.
bool read_snapshot(PyObject* item, Held* held, Snapshot* out) {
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
  held->encoded = path_bytes(path_obj);
  if (!held->encoded) return false;
  held->path = PyRef::borrow(path_obj);
  held->data = PyRef::borrow(data);
  out->path = bytes_view(held->encoded.get());
  out->contents = bytes_view(data);
  return true;
}

// False with an error set; `*handler_raised` tells a signal handler's own
// exception (raised at a turn of the call's clock) from a bad argument.
bool read_snapshots(PyObject* seq, HeldTurns& turns, std::vector<Held>* held,
                    std::vector<Snapshot>* out, bool* handler_raised) {
  PyRef iter = sequence_iter(seq, "snapshots");
  if (!iter) return false;
  while (PyRef item = PyRef(PyIter_Next(iter.get()))) {
    if (!turns.step()) {
      *handler_raised = true;
      return false;
    }
    Held one;
    Snapshot snapshot;
    if (!read_snapshot(item.get(), &one, &snapshot)) return false;
    held->push_back(std::move(one));
    out->push_back(snapshot);
  }
  return !PyErr_Occurred();
}

}  // namespace

PyObject* lint_files(PyObject* module, PyObject* args, PyObject* kwargs) {
  engine::PollClock clock;
  static const char* keywords[] = {"snapshots", "select", "ignore", "jobs", nullptr};
  PyObject* snapshots_obj = nullptr;
  PyObject* select_obj = nullptr;
  PyObject* ignore_obj = nullptr;
  PyObject* jobs_obj = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO|O:lint_files", const_cast<char**>(keywords),
                                   &snapshots_obj, &select_obj, &ignore_obj, &jobs_obj))
    return nullptr;
  HeldTurns turns(clock);
  std::vector<Held> held;
  std::vector<Snapshot> snapshots;
  bool handler_raised = false;
  if (!read_snapshots(snapshots_obj, turns, &held, &snapshots, &handler_raised)) {
    if (!handler_raised) add_note("snapshots");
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

  size_t input_bytes = 0;
  size_t largest = 0;
  for (const Snapshot& s : snapshots) {
    input_bytes += s.contents.size();
    largest = std::max(largest, s.contents.size());
  }
  engine::CallMemory memory;
  memory.watch(input_bytes, engine::pool_workers(jobs, snapshots.size()), largest);
  const engine::Settings settings = engine::lint_settings(std::move(select), std::move(ignore));
  RowTexts texts;
  PyRef result = map_and_finish(
      module, clock, turns, jobs, snapshots,
      [&settings](const Snapshot& s) {
        return engine::lint_snapshot(s.path, s.contents, settings);
      },
      [&](size_t i, std::optional<std::vector<engine::Row>>&& rows) {
        return rows ? rows_to_list(held[i].path.get(), *rows, texts, turns)
                    : PyRef::borrow(Py_None);
      });
  if (!result) return nullptr;
  if (!release_call_memory(clock, memory, [] {})) return nullptr;
  return result.release();
}

}  // namespace tw::ext
