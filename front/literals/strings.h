// String literal values: escape decoding, implicit concatenation, f-string
// field text.
//
// The string parser hands each str piece (the body between the quotes, or
// the literal text of an f-string or t-string middle) to `decode_str_version`
// and collects the run's pieces as `Part`s, which `merge_parts` turns into the
// values of a JoinedStr or TemplateStr. Decoding reproduces CPython's
// messages and its byte positions, which count the intermediate text
// CPython's decoder works on (see strings.cc).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "front/base/arena.h"
#include "front/tree/ast.h"

namespace tw::parse {

// "\r\n" and then every lone "\r" become "\n". Returns `text` itself when it
// holds no carriage return; otherwise writes the result to `scratch` and
// returns a view of it. `text` must not point into `scratch`.
std::string_view normalize_newlines(std::string_view text, std::string& scratch);

// Decodes one str piece with Python's escape rules for grammar version index
// `version` (0: 3.12, 1: 3.13, 2: 3.14; it decides which `\N{...}` names
// exist). Line ends are normalised first; a raw piece only gets that. On
// success `out` holds the code points (lone surrogates possible) and the
// result is true; on failure `error` holds CPython's message, e.g.
// "(unicode error) 'unicodeescape' codec can't decode bytes in position 0-2:
// truncated \xXX escape", and the result is false. Also turns any UTF-8 text
// into code points (raw = true).
bool decode_str_version(std::string_view body, bool raw, unsigned version, std::u32string& out, std::string& error);

// The code point of a `\N{...}` name for grammar version index `version`, or
// 0xFFFFFFFF when unknown. Names CPython computes (CJK unified ideographs,
// Hangul syllables) must be written in upper case; stored names and aliases
// are matched ignoring ASCII case.
uint32_t lookup_char_name(std::string_view name, unsigned version);

// One piece of an f-string or t-string run, or of a format specifier:
// decoded literal text, or a finished replacement field.
struct Part {
  Span<char32_t> value{};      // literal: the code points, in the tree's arena
  Loc loc{};                   // literal: where its constant will stand
  bool u_prefix = false;       // literal: from a string with the `u` prefix
  Expr* expression = nullptr;  // non-null: a FormattedValue or Interpolation
  bool plain = false;          // literal: a whole plain string, not an f-string stretch

  static Part literal(Span<char32_t> value, Loc loc, bool u_prefix) { return Part{value, loc, u_prefix, nullptr, false}; }
  static Part plain_string(Span<char32_t> value, Loc loc, bool u_prefix) {
    return Part{value, loc, u_prefix, nullptr, true};
  }
  static Part field(Expr* e) { return Part{{}, {}, false, e, false}; }
  bool is_literal() const { return expression == nullptr; }
};

// The `values` of a JoinedStr or TemplateStr. With `keep_pieces` (a format
// specifier under Python 3.12) every Part becomes one node, empty
// literals too, without `kind`. Otherwise an f-string stretch that decodes
// to nothing (a line continuation) is dropped first, adjacent literals merge
// into one Constant running from the first one's start to the last one's
// end, empty merged text is dropped, and the constant's `kind` is "u" when
// the first literal, empty or not, had the `u` prefix.
Span<Expr*> merge_parts(const std::vector<Part>& parts, bool keep_pieces, Arena& arena);

// The source text of a replacement field's expression as CPython stores it
// (the `x = ` of `f"{x = }"`, an Interpolation's `str`), line ends
// normalised. With version index 2 (3.14), when the field holds a comment
// token (`comment`), comments are removed up to their line feed, a `#` inside
// a quoted stretch (quotes tracked without escapes) being no comment; without
// one the text stays as it is. Before 3.14 every `#` starts a stretch that is
// removed up to the line feed, inside a string literal too.
std::string expression_text(std::string_view text, uint8_t version, bool comment);

}  // namespace tw::parse
