// The host package's side of a check: its settings object in, rows out, and
// its own compile verdict for the files the native front end refuses.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/pool.h"
#include "engine/base/rules.h"
#include "engine/base/settings.h"
#include "extension/failure.h"
#include "extension/py_ref.h"

namespace tw::ext {

// Reads the host's settings object attribute by attribute (profile,
// line_length, function_preferred_lines, function_max_lines, main_max_lines,
// select, ignore), stopping at the first failing lookup or conversion with
// its own Python error.
bool read_settings(PyObject* obj, engine::Settings* out);

// The objects that recur in every row (code and severity strs, line
// numbers), made once per call: a batch of a whole tree has hundreds of
// thousands of rows but only a few dozen distinct codes and a few thousand
// distinct lines, and the rows are built on the calling thread, whose time
// is the part of a batch that more workers do not shorten.
class RowTexts {
 public:
  // A new reference to the str of `text`; null with an error set.
  PyRef get(std::string_view text);
  // A new reference to the int `value`; null with an error set.
  PyRef number(uint64_t value);

 private:
  std::unordered_map<std::string, PyRef, engine::StringHash, std::equal_to<>> made_;
  std::vector<PyRef> numbers_;
};

// A new list holding `items` (new references, none null; the vector is left
// empty). The list is made only once every item exists, and filled before
// anything else runs: a call gives the lock away and allocates while it
// builds its results, and either lets other Python code run (other threads,
// the collector's callbacks, finalizers), which may reach any tracked object
// through gc.get_objects(); a list made first and filled as results came in
// would show it a list with empty slots, which crashes whoever iterates it.
PyRef list_of(std::vector<PyRef>& items);

// One file's rows as a new list of 6-tuples. The path element of every tuple
// is `path`, the caller's own str object. A file with many rows takes the
// call's turns for signal handlers as it goes; a handler that raises ends
// the list (null, with its exception set).
PyRef rows_to_list(PyObject* path, const std::vector<engine::Row>& rows, RowTexts& texts,
                   HeldTurns& turns);

// A file's Python result: its rows when it was analysed (`rows` not null),
// otherwise the host's verdict (tidewright.validation.compile_error_tuple):
// None, or one TW001 row at the host's position with the host's message.
// Null with a Python error set when the host fails or answers wrongly.
PyRef finish(PyObject* path, std::string_view raw, const std::vector<engine::Row>* rows,
             RowTexts& texts, HeldTurns& turns);

// Maps `fn` over `items` on a per-call pool with the interpreter lock
// released, and turns the results into the Python entries of their items on
// the calling thread, in input order, while the workers go on with later
// items: `finish_one(i, result)` returns a new reference, or null with a
// Python error set, which ends the call (the workers are stopped and joined
// first). The calling thread takes the lock for a batch of results: it
// finishes every result that is ready, giving the lock away for a moment
// at the yields and turns of `turns` (which `finish_one` shares), and lets
// it go when the next result is not ready yet; it takes the lock again
// once kYield has passed since, or when every item is done. Taking the lock
// back from a thread that runs Python code costs a switch interval (5 ms),
// so a lock taken per result made a call beside such a thread hundreds of
// times slower; per batch, what the call pays follows its time, not its
// items. It lets the lock go once more while the workers end, so that the
// other threads that call the module at once go on meanwhile. While it
// waits, the calling thread runs pending signal handlers at the turns of
// the call's `clock`; one that raises ends the call the same way. Returns
// the list of entries, or null with an error set: the finishing's or the
// handler's own error, OSError for a pool that could not be built, or the
// internal-failure exception of `module` for a failure of `fn`.
template <typename Item, typename Fn, typename Finish>
PyRef map_and_finish(PyObject* module, engine::PollClock& clock, HeldTurns& turns, uint64_t jobs,
                     const std::vector<Item>& items, Fn&& fn, Finish&& finish_one) {
  using R = std::invoke_result_t<Fn&, const Item&>;
  // The entries wait here until the last is made (see list_of).
  std::vector<PyRef> entries(items.size());
  bool finish_failed = false;
  std::optional<engine::PoolError> pool_error;
  Failure failure = run_unlocked(clock, [&](Unlocked& unlocked) {
    struct Take {
      Unlocked& unlocked;
      HeldTurns& turns;
      std::vector<PyRef>& entries;
      Finish& finish_one;
      bool& failed;
      bool operator()(size_t i, R&& result) {
        if (!unlocked.held()) {
          unlocked.hold();
          if (!turns.taken()) return failed = true, false;
        }
        PyRef one = finish_one(i, std::move(result));
        if (!one) return failed = true, false;
        entries[i] = std::move(one);
        if (!turns.step()) return failed = true, false;
        return true;
      }
      // Also on the map's way out, before it joins its workers: a thread
      // that the exiting interpreter ends while it takes the lock back (at
      // a yield of `turns`) holds no lock, whatever `unlocked` last knew.
      engine::PollClock::Time pause() {
        if (unlocked.held() && !thread_ending()) unlocked.release();
        return std::chrono::steady_clock::now() + HeldTurns::kYield;
      }
    };
    pool_error = engine::parallel_stream(jobs, items, fn,
                                         Take{unlocked, turns, entries, finish_one, finish_failed},
                                         pthread_create, signal_poll(unlocked));
  });
  if (finish_failed) return PyRef();
  if (failure) {
    raise_failure(module, failure);
    return PyRef();
  }
  if (pool_error) {
    PyErr_SetString(PyExc_OSError, pool_error->message.c_str());
    return PyRef();
  }
  return list_of(entries);
}

}  // namespace tw::ext
