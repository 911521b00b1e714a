// Parse entry points and the syntax-error triple.
#include "front/grammar/lib.h"

#include "front/grammar/parser.h"
#include "front/lexer/version.h"

namespace tw::parse {

Parsed parse_version(std::string_view source, uint8_t version) {
  Parsed out;
  Parser p = Parser::new_version(source, version);
  if (!p.parse_module(out.module)) out.error = p.take_error();
  return out;
}

Parsed parse(std::string_view source) { return parse_version(source, lex::configured_version()); }

ParsedWithComments parse_with_comments(std::string_view source) {
  ParsedWithComments out;
  Parser p = Parser::new_version(source, lex::configured_version());
  out.comments = std::move(p.comments);
  p.comments.clear();
  if (!p.parse_module(out.module)) {
    out.error = p.take_error();
    out.comments.clear();
  }
  return out;
}

SyntaxErrorTuple syntax_error_tuple(std::string_view source, ParseError error) {
  SyntaxErrorTuple t;
  t.line = error.line;
  t.message = std::move(error.message);
  if (error.offset == kOffsetZero) {
    t.column = 0;
    return t;
  }
  if (error.offset != 0) {
    t.column = error.offset;
    return t;
  }
  // Find the error's line; lines end at "\n", "\r\n" and a lone "\r".
  uint32_t want = error.line == 0 ? 1 : error.line;
  size_t i = 0;
  const size_t n = source.size();
  uint32_t line = 1;
  while (line < want && i < n) {
    char c = source[i++];
    if (c == '\r') {
      if (i < n && source[i] == '\n') ++i;
      ++line;
    } else if (c == '\n') {
      ++line;
    }
  }
  std::string_view text;
  if (line == want && i < n) {
    size_t e = i;
    while (e < n && source[e] != '\n' && source[e] != '\r') ++e;
    if (e < n) e += (source[e] == '\r' && e + 1 < n && source[e + 1] == '\n') ? 2 : 1;
    text = source.substr(i, e - i);
  }
  size_t c = error.col;
  std::string_view prefix = text;
  if (c <= text.size() && (c == text.size() || (static_cast<unsigned char>(text[c]) & 0xC0) != 0x80)) {
    prefix = text.substr(0, c);
  }
  // A column past the line's last character (a position computed on another
  // line, as for a dictionary key that spans lines) counts the visible
  // characters only, as CPython clamps it.
  size_t visible = text.size();
  while (visible > 0 && (text[visible - 1] == '\n' || text[visible - 1] == '\r')) --visible;
  if (c > visible) prefix = text.substr(0, visible);
  uint32_t chars = 0;
  for (unsigned char b : prefix) chars += (b & 0xC0) != 0x80;
  t.column = chars + 1;
  return t;
}

}  // namespace tw::parse
