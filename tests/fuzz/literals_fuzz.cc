// Fuzzes the literal decoders with arbitrary bytes: number values, str
// escapes for every grammar version, identifier normalisation and field
// text. None may crash, hang or read out of bounds, whatever the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "front/base/arena.h"
#include "front/literals/literals.h"
#include "front/literals/strings.h"
#include "front/unicode/nfkc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tw::parse;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Arena arena;
  std::string error, scratch;
  (void)number(text, arena, error);
  std::u32string out;
  for (unsigned version = 0; version < 3; ++version) (void)decode_str_version(text, false, version, out, error);
  (void)decode_str_version(text, true, 0, out, error);
  (void)nfkc(text, scratch);
  for (uint8_t version = 0; version < 3; ++version)
    for (bool comment : {false, true}) (void)expression_text(text, version, comment);
  return 0;
}
