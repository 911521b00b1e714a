// libFuzzer target: any bytes as a notebook. The route must end with a text
// or a message, never crash, hang or overflow the stack (deep JSON is refused
// at a fixed depth); an accepted notebook read again is accepted and, when
// nothing changed, comes back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "engine/base/analysis_thread.h"
#include "engine/format/notebook.h"
#include "front/unicode/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!tw::parse::is_valid_utf8(text)) return 0;
  tw::engine::run_on_analysis_thread([&] {
    tw::engine::NotebookResult r = tw::engine::format_notebook(text, "fuzz.ipynb", std::nullopt, false);
    if (!r.ok()) {
      if (r.error->empty()) std::abort();
      return;
    }
    tw::engine::NotebookResult again = tw::engine::format_notebook(r.text, "fuzz.ipynb", std::nullopt, false);
    if (!again.ok()) std::abort();
    if (r.text == text && again.text != text) std::abort();
  });
  return 0;
}
