// libFuzzer target: any UTF-8 text, every grammar version, both settings.
// The tokenizer must end with tokens or one error, never crash, hang or
// hand out a span that does not belong to the text; successful runs end
// with ENDMARKER and their tokens never go backwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "front/lexer/lexer.h"
#include "front/unicode/utf8.h"

namespace {

struct CheckSink {
  std::string_view source;
  size_t last_start = 0;
  tw::lex::Kind last_kind = tw::lex::Kind::ENDMARKER;
  size_t count = 0;
  void push(tw::lex::Token t) {
    (void)t.text(source);  // throws on a bad span
    if (t.start < last_start || t.end > source.size()) std::abort();
    last_start = t.start;
    last_kind = t.kind;
    ++count;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!tw::parse::is_valid_utf8(text)) return 0;
  for (uint8_t version = 0; version < 3; ++version) {
    for (bool strict : {false, true}) {
      CheckSink sink{text};
      tw::lex::Lexer<CheckSink> lexer(text, sink, version, strict, strict);
      auto err = lexer.run();
      if (!err && sink.last_kind != tw::lex::Kind::ENDMARKER) std::abort();
      if (err && err->line == 0 && err->message != "source code string cannot contain null bytes") std::abort();
    }
  }
  return 0;
}
