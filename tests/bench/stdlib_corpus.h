// The corpus every front-end benchmark reads: the .py files of CPython
// 3.12.1's standard library (test packages included, site-packages not),
// found through TW_STDLIB or pyenv, and a way to time CPython itself on the
// same files so that each figure can be quoted side by side with CPython's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw::bench {

struct StdlibCorpus {
  std::string python;              // CPython 3.12.1's interpreter, empty when absent
  std::vector<std::string> paths;  // in the order of texts
  std::vector<std::string> texts;  // byte-order mark dropped; valid UTF-8 only
  int64_t bytes = 0;
};

// Read once, on first use; empty when the standard library is not found.
const StdlibCorpus& stdlib_corpus();

// Standard output of a shell command, without its final line end.
std::string run_command(const std::string& cmd);

// CPU seconds of this thread, so that a busy machine skews neither side.
double thread_cpu_seconds();

// Runs `script` under CPython 3.12.1 with the corpus's path list as argv[1]
// and reads the number it prints (0 when CPython is absent).
double cpython_seconds(const std::string& name, const std::string& script);

}  // namespace tw::bench
