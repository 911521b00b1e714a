// InternalError: the one exception type for broken invariants.
//
// Expected failures (syntax errors, undecodable text) are values, never
// exceptions. An InternalError means the program itself is wrong: an index
// out of range, an offset that does not belong to its text. It is caught at
// the analysis-thread boundary and reaches Python as the module's
// internal-failure exception, so the host process never aborts.
#pragma once

#include <stdexcept>
#include <string>

namespace tw {

struct InternalError : std::runtime_error {
  explicit InternalError(const std::string& what) : std::runtime_error(what) {}
};

// Throws InternalError with `what` unless `ok` holds.
inline void check_invariant(bool ok, const char* what) {
  if (!ok) throw InternalError(what);
}

}  // namespace tw
