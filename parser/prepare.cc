// Token preparation: see prepare.h.
#include "parser/prepare.h"

#include "parser/internal_error.h"

namespace tw::parse {

std::string_view specific_text(uint8_t id) {
  static constexpr const char* kTexts[] = {
      "",       "(",      ")",        "[",      "]",       "{",      "}",     ":",       ",",
      ";",      "+",      "-",        "*",      "/",       "|",      "&",     "<",       ">",
      "=",      ".",      "%",        "==",     "!=",      "<=",     ">=",    "~",       "^",
      "<<",     ">>",     "**",       "+=",     "-=",      "*=",     "/=",    "%=",      "&=",
      "|=",     "^=",     "<<=",      ">>=",    "**=",     "//",     "//=",   "@",       "@=",
      "->",     "...",    ":=",       "!",      "<>",      "False",  "None",  "True",    "and",
      "as",     "assert", "async",    "await",  "break",   "class",  "continue", "def",  "del",
      "elif",   "else",   "except",   "finally", "for",    "from",   "global", "if",     "import",
      "in",     "is",     "lambda",   "nonlocal", "not",   "or",     "pass",  "raise",   "return",
      "try",    "while",  "with",     "yield",  "match",   "case",   "type",  "_",
  };
  static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == 89);
  return id < 89 ? kTexts[id] : "";
}

Prepare::Prepare(std::string_view src) : source(src) {
  size_t reserve = src.size() / 6 + 16;
  kinds.reserve(reserve);
  locs.reserve(reserve);
  specifics.reserve(reserve);
  depths.reserve(reserve);
  spans.reserve(reserve);
  line_starts.reserve(src.size() / 32 + 1);
  line_starts.push_back(0);
  const size_t n = src.size();
  for (size_t p = 0; p < n; ++p) {
    char c = src[p];
    if (c == '\r') {
      if (p + 1 < n && src[p + 1] == '\n') ++p;
      line_starts.push_back(p + 1);
    } else if (c == '\n') {
      line_starts.push_back(p + 1);
    }
  }
  // End-of-input position: the end of the last line that has content, so
  // "x = 1\n" ends at (1, 5), not (2, 0).
  size_t k = line_starts.size();
  size_t last_start;
  if (n == 0) {
    eof_line = 1;
    last_start = 0;
  } else if (src[n - 1] == '\n' || src[n - 1] == '\r') {
    eof_line = static_cast<uint32_t>(k - 1);
    last_start = k >= 2 ? line_starts[k - 2] : 0;
  } else {
    eof_line = static_cast<uint32_t>(k);
    last_start = line_starts[k - 1];
  }
  size_t e = last_start;
  while (e < n && src[e] != '\n' && src[e] != '\r') ++e;
  eof_col = static_cast<uint32_t>(e - last_start);
}

uint32_t Prepare::byte_col(uint32_t line, size_t offset) const {
  if (line >= 1 && line - 1 < line_starts.size() && offset >= line_starts[line - 1]) {
    return static_cast<uint32_t>(offset - line_starts[line - 1]);
  }
  return 0;
}

void Prepare::push(lex::Token t) {
  using lex::Kind;
  if (t.kind == Kind::NL) {
    pending_comment.reset();
    return;
  }
  if (t.kind == Kind::COMMENT) {
    pending_comment.emplace(t.start_line, byte_col(t.start_line, t.start));
    comments.emplace_back(t.start, t.end);
    return;
  }
  auto comment = pending_comment;
  pending_comment.reset();
  Loc loc;
  bool ids = false;
  if ((t.kind == Kind::ENDMARKER || t.kind == Kind::DEDENT) && t.start >= source.size() && !lexer_failed) {
    loc = Loc{eof_line, eof_col, eof_line, eof_col};
  } else if (t.kind == Kind::NEWLINE && comment) {
    loc = Loc{comment->first, comment->second, t.end_line, byte_col(t.end_line, t.end)};
  } else if (t.owned_text && t.start == t.end) {
    loc = Loc{t.start_line, t.start_col, t.end_line, t.end_col};
    ids = true;
  } else {
    loc = Loc{t.start_line, byte_col(t.start_line, t.start), t.end_line, byte_col(t.end_line, t.end)};
    ids = true;
  }
  uint8_t id = 0;
  if (ids && (t.kind == Kind::NAME || t.kind == Kind::OP)) {
    std::string_view text;
    if (t.owned_text) {
      text = *t.owned_text;
    } else {
      check_invariant(t.start <= t.end && t.end <= source.size(), "token span outside the source");
      text = source.substr(t.start, t.end - t.start);
    }
    id = specific_id(text);
    if (t.kind == Kind::OP) {
      if (is_open_bracket(id)) {
        ++depth;
      } else if (is_close_bracket(id) && depth > 0) {
        --depth;
      }
    }
  }
  if (t.owned_text && t.start != t.end) owned_texts.emplace_back(kinds.size(), std::move(*t.owned_text));
  kinds.push_back(t.kind);
  locs.push_back(loc);
  specifics.push_back(id);
  depths.push_back(depth);
  spans.emplace_back(t.start, t.end);
}

}  // namespace tw::parse
