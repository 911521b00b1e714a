// Checks of literal format strings: `'...' % ...` and `'...'.format(...)`.
//
// Both families parse the literal with parsers of their own and compare its
// placeholders with the arguments the syntax tree shows. The parsers follow
// CPython's own format-string grammar closely enough that a string CPython
// refuses is reported (F501, F509, F521) and a string it accepts is read
// field by field; the comparisons then report what the call visibly gets
// wrong (F502 to F508, F522 to F525). Only what is written in the call is
// judged: a starred argument or a `**` mapping hides the real arguments, and
// the checks that would need them stay silent.
//
// The checks return (code, message) pairs; the caller (the syntax-check
// visitor) places them at the operator or call node.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "front/base/fast_hash.h"
#include "front/tree/ast.h"

namespace tw::engine {

// What a `%` format string asks for.
struct PercentSummary {
  parse::FastHashSet<std::string> named;  // mapping keys of `%(key)s`, UTF-8
  size_t positional = 0;                  // positional placeholders, plus one per `*`
  bool star = false;                      // some width or precision was `*`
};

// Why a `%` format string does not parse: "incomplete format",
// "incomplete mapping key", or an unsupported conversion character.
struct PercentError {
  const char* text = nullptr;  // set for the two "incomplete" errors
  char32_t conversion = 0;     // the refused character otherwise
};

// Parses a `%` format string given as characters (code points; one per byte
// for bytes). `is_bytes` allows the `%b` conversion, which `str` formatting
// refuses with a ValueError.
std::variant<PercentSummary, PercentError> parse_percent_format(const std::u32string& chars,
                                                                bool is_bytes);

// One replacement field of a `str.format` string.
struct FormatField {
  std::string name;                // UTF-8
  std::optional<std::string> spec;  // the format spec, when given
};

// Parses a `str.format` string (UTF-8) into its fields, or gives CPython's
// error text.
std::variant<std::vector<FormatField>, const char*> parse_format(std::string_view text);

// What the fields of a `str.format` string refer to.
struct FormatSummary {
  parse::FastHashSet<uint64_t> numbered;
  parse::FastHashSet<std::string> named;
  size_t auto_count = 0;  // automatically numbered `{}` fields

  void add_field(std::string_view name);
};

// The order of Python's sorted() on str: code point by code point, which
// is the byte order of UTF-8.
bool python_less(std::string_view a, std::string_view b);

// The quoted form of one character in F509's message, as Python's repr().
std::string quote_char(char32_t c);

struct FormatFinding {
  const char* code;
  std::string message;
};

// `left % right` where `left` is a str or bytes constant.
void check_percent(const parse::Expr& left, const parse::Expr& right, std::vector<FormatFinding>& out);

// A call; reports only when `func` is the `format` attribute of a str
// constant.
void check_format_call(const parse::Expr& func, parse::Span<parse::Expr*> args,
                       parse::Span<parse::Keyword> keywords, std::vector<FormatFinding>& out);

// The text of a str constant as UTF-8, lone surrogates written as U+FFFD.
std::string str_text(const parse::Constant& c);

}  // namespace tw::engine
