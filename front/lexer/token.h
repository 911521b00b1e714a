// Tokens, token kinds and the tokenizer's error record.
//
// A token is a byte span of the source plus its start and end positions; it
// owns text only where its text is not simply its source bytes (the empty
// end-of-input tokens, a lone carriage return expanded to "\r\n", an f-string
// middle whose escaped braces were collapsed). Columns count characters for
// whole-file tokenization and UTF-8 bytes for the parser (see Lexer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::lex {

enum class Kind : uint8_t {
  NAME = 0,
  NUMBER = 1,
  STRING = 2,
  OP = 3,
  NEWLINE = 4,
  NL = 5,
  COMMENT = 6,
  INDENT = 7,
  DEDENT = 8,
  FSTRING_START = 9,
  FSTRING_MIDDLE = 10,
  FSTRING_END = 11,
  TSTRING_START = 12,
  TSTRING_MIDDLE = 13,
  TSTRING_END = 14,
  ENDMARKER = 15,
};

// CPython's name of a kind ("NAME", "FSTRING_MIDDLE", ...).
const char* kind_name(Kind kind);

struct Token {
  std::optional<std::string> owned_text;  // absent: the text is source[start, end)
  size_t start = 0;
  size_t end = 0;
  uint32_t start_line = 0;
  uint32_t start_col = 0;
  uint32_t end_line = 0;
  uint32_t end_col = 0;
  Kind kind = Kind::ENDMARKER;

  // The token's own text if it has one, else its source slice. Throws
  // InternalError when the span does not belong to `source`.
  std::string_view text(std::string_view source) const;
};

// The tokenizer's only failure: CPython's message, the 1-based line and the
// 1-based offset, which always counts characters.
struct LexError {
  std::string message;
  uint32_t line = 0;
  uint32_t offset = 0;
};

}  // namespace tw::lex
