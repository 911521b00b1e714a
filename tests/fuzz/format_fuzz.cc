// libFuzzer target: any UTF-8 text through the formatter, without a width and
// at a width chosen by the first byte, on the analysis thread's stack. A call
// must end with a text or a FormatError, never crash, hang or throw. A text
// result passed the guards, so formatting it again never meets a syntax
// error; without a width it differs from the input in blanks only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/analysis_thread.h"
#include "engine/format/format.h"
#include "front/unicode/utf8.h"

namespace {

std::string without_blanks(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t width = 40 + data[0] % 161;
  bool hug = data[0] & 1;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!tw::parse::is_valid_utf8(text)) return 0;
  tw::engine::run_on_analysis_thread([&] {
    auto plain = tw::engine::format_source(text, std::nullopt, hug);
    if (plain.ok()) {
      if (without_blanks(plain.value()) != without_blanks(text)) std::abort();
      if (!tw::engine::format_source(plain.value(), std::nullopt, false).ok()) std::abort();
    }
    auto wrapped = tw::engine::format_source(text, width, hug);
    if (wrapped.ok()) {
      auto again = tw::engine::format_source(wrapped.value(), width, hug);
      if (!again.ok() && again.error().is_syntax()) std::abort();
    }
  });
  return 0;
}
