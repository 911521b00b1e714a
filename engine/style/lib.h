// The style analysis of one file: `analyze` takes a path, the file's bytes
// and the call's settings and gives either the file's sorted rows or the
// verdict that the native front end refused the file (the host then asks
// CPython). It never calls into Python and keeps no state between calls, so
// pool workers run it concurrently on different files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/base/rules.h"
#include "engine/base/settings.h"
#include "engine/style/check_table.h"

namespace tw::engine {

using Rows = std::vector<Row>;

// The native front end refused the file. Only the host's verdict reaches the
// caller; these values serve tests and diagnostics.
struct Unparsed {
  std::string message;
  uint64_t line = 0;
  uint64_t column = 0;
};

struct Analysis {
  std::variant<Rows, Unparsed> result;

  bool unparsed() const { return std::holds_alternative<Unparsed>(result); }
  // Null for the other variant.
  const Rows* rows() const { return std::get_if<Rows>(&result); }
  Rows* rows() { return std::get_if<Rows>(&result); }
  const Unparsed* refusal() const { return std::get_if<Unparsed>(&result); }
};

// The sentence of the TW000 row that replaces a file's findings when the
// analysis itself fails.
inline constexpr std::string_view INTERNAL_ERROR_MESSAGE =
    "Internal error in the native analysis engine; please report this file to the "
    "tidewright developers.";

// Decodes, parses and compile-checks `raw`, then runs the style checks and
// returns their findings as sorted rows. Only a failure outside the guarded
// stretch (decoding, parsing, compile checks, sorting) and running out of
// memory escape, as exceptions; any other failure inside it becomes the
// single TW000 row.
Analysis analyze(std::string_view path, std::string_view raw, const Settings& settings);
// The same with another check table (tests use it to make a check fail).
Analysis analyze(std::string_view path, std::string_view raw, const Settings& settings,
                 std::span<const rules::Check> checks);

}  // namespace tw::engine
