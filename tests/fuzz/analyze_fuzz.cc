// libFuzzer target: any bytes through `analyze`, under the default and the
// strict profile with every code selected. Nothing may crash, hang, overflow
// the stack or give the TW000 row (an internal failure of the style
// analysis); rows must come out sorted, and an undecodable file must give
// exactly the TW002 row.
//
// The module runs `analyze` on threads with 64 MiB stacks. Starting such a
// thread per input costs the sanitizers more than the analysis itself, so
// the target calls `analyze` directly: run it with a stack of that size
// (`ulimit -s 65536`), or a very deep input may exhaust the stack guard and
// give a TW000 row that the module would never see.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/base/settings.h"
#include "engine/style/lib.h"

namespace {

tw::engine::Settings make_settings(bool strict) {
  tw::engine::Settings s;
  s.profile = strict ? "strict" : "standard";
  s.select = {""};
  s.line_length = 79;
  s.function_preferred_lines = 40;
  s.function_max_lines = 50;
  s.main_max_lines = 100;
  return s;
}

bool ordered(const tw::engine::Row& a, const tw::engine::Row& b) {
  if (a.line != b.line) return a.line < b.line;
  if (a.column != b.column) return a.column < b.column;
  if (a.code != b.code) return a.code < b.code;
  return a.message <= b.message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tw::engine;
  static const Settings standard = make_settings(false);
  static const Settings strict = make_settings(true);
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  for (const Settings* settings : {&standard, &strict}) {
    Analysis a = analyze("f.py", raw, *settings);
    const Rows* rows = a.rows();
    if (rows == nullptr) continue;
    for (size_t i = 0; i < rows->size(); ++i) {
      const Row& r = (*rows)[i];
      if (r.code == "TW000") std::abort();
      if (r.code == "TW002" && rows->size() != 1) std::abort();
      if (r.line == 0 || r.column == 0) std::abort();
      if (i > 0 && !ordered((*rows)[i - 1], r)) std::abort();
    }
  }
  return 0;
}
