// The lint pipeline: everything `lint_files` does for one snapshot.
//
// A snapshot is a path and the file's bytes. The pipeline decodes the bytes,
// decides whether the text is valid Python for the configured grammar (the
// parse and CPython's compile-time steps, run one by one so that the symbol
// table stays at hand), runs the compatible checks, the correctness rules
// and the lexical audit, and turns what passes the settings gate and the
// noqa comments into ordered rows without repeats. A snapshot that is not
// valid Python gives no rows at all but "nothing" (nullopt), which tells the
// host to lint that file itself and report CPython's own refusal.
//
// Pure: no state survives a call, nothing here calls into Python, and many
// snapshots may run on different threads at once. An internal failure
// (InternalError, an exhausted allocation) is not caught here: it fails the
// whole `lint_files` call.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/base/rules.h"
#include "engine/base/settings.h"

namespace tw::engine {

// With the grammar of CONFIGURED_MINOR.
std::optional<std::vector<Row>> lint_snapshot(std::string_view path, std::string_view raw,
                                              const Settings& settings);

// With an explicit grammar version index (0: 3.12, 1: 3.13, 2: 3.14), for
// tools and tests that compare several grammars in one process.
std::optional<std::vector<Row>> lint_snapshot(std::string_view path, std::string_view raw,
                                              const Settings& settings, uint8_t version);

// The fixed settings of `lint_files` around the caller's select and ignore.
Settings lint_settings(std::vector<std::string> select, std::vector<std::string> ignore);

}  // namespace tw::engine
