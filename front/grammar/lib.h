// The parser's public entry points.
//
// `parse` and `parse_with_comments` turn a whole source text into CPython's
// syntax tree for the configured grammar version, or refuse it with CPython's
// message and position (a ParseError). `syntax_error_tuple` turns a refusal
// into the (line, column, message) triple the rest of the system carries,
// with the column counted in characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "front/tree/ast.h"

namespace tw::parse {

// A syntax error: CPython's message, the 1-based line, the 0-based byte
// column, and an explicit 1-based character column (`offset`, 0 when the
// column follows from `col`; kOffsetZero when CPython reports column 0, as
// it does at a dedent).
inline constexpr uint32_t kOffsetZero = UINT32_MAX;

struct ParseError {
  std::string message;
  uint32_t line = 0;
  uint32_t col = 0;
  uint32_t offset = 0;
  // Non-null when CPython raises this exception instead of a SyntaxError
  // ("UnicodeDecodeError", "ValueError", and "MemoryError" for a parser
  // stack overflow, whose line is 0); it gives no position then.
  const char* exception = nullptr;
};

// The module, or the error that refused it.
struct Parsed {
  Module module;
  std::optional<ParseError> error;
  bool ok() const { return !error.has_value(); }
};

// Byte ranges [start, end) of the comment tokens, in source order.
using CommentList = std::vector<std::pair<size_t, size_t>>;

struct ParsedWithComments {
  Module module;
  CommentList comments;  // empty on failure
  std::optional<ParseError> error;
  bool ok() const { return !error.has_value(); }
};

// With the version from CONFIGURED_MINOR.
Parsed parse(std::string_view source);
ParsedWithComments parse_with_comments(std::string_view source);
// With an explicit version index (0: 3.12, 1: 3.13, 2: 3.14).
Parsed parse_version(std::string_view source, uint8_t version);

struct SyntaxErrorTuple {
  uint32_t line = 0;
  uint32_t column = 0;  // 1-based, in characters
  std::string message;
};

// Lines break at "\n", "\r\n" and a lone "\r", as the tokenizer counts them.
SyntaxErrorTuple syntax_error_tuple(std::string_view source, ParseError error);

}  // namespace tw::parse
