// Token preparation: see prepare.h.
#include "parser/prepare.h"

#include <algorithm>
#include <cstring>

#include "parser/internal_error.h"

namespace tw::parse {

// Indexed by the Sp ids in prepare.h; entry 0 is "" for SP_NONE.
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
  // Keeps the table one entry longer than SOFT_UNDERSCORE, so every valid id has its text.
  static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == 89);
  // Any id outside the table gives "", the same as SP_NONE.
  return id < 89 ? kTexts[id] : "";
}

Prepare::Prepare(std::string_view src) : source(src) {
  // Reserves about one token per six source bytes in every array; a 600-byte source reserves 116
  // entries each.
  size_t reserve = src.size() / 6 + 16;
  kinds.reserve(reserve);
  locs.reserve(reserve);
  specifics.reserve(reserve);
  depths.reserve(reserve);
  spans.reserve(reserve);
  // End-of-input position: the end of the last line that has content, so
  // "x = 1\n" ends at (1, 5), not (2, 0). Lines end at "\n", "\r\n" and a
  // lone "\r", as the tokenizer counts them.
  const size_t n = src.size();
  if (n == 0) return;
  size_t e = n;
  // Only one final line ending is removed, counting "\r\n" as one ending.
  if (src[e - 1] == '\n') {
    e -= (e >= 2 && src[e - 2] == '\r') ? 2 : 1;
  } else if (src[e - 1] == '\r') {
    e -= 1;
  }
  size_t s = e;
  while (s > 0 && src[s - 1] != '\n' && src[s - 1] != '\r') --s;
  // Example "a\r\nbc": there is no line ending at the end, so e = 5; scanning back stops after the
  // "\n", so s = 3 and the column is 2.
  eof_col = static_cast<uint32_t>(e - s);
  const char* p = src.data();
  size_t breaks;
  // Fast path: with no "\r" before the last line, the breaks are just the "\n" count.
  if (std::memchr(p, '\r', s) == nullptr) {
    breaks = static_cast<size_t>(std::count(p, p + s, '\n'));
  } else {
    breaks = 0;
    for (size_t i = 0; i < s; ++i) {
      // A "\r\n" is counted once through its "\n", and a lone "\r" counts by itself; for "a\r\nbc"
      // this gives 1 break, so eof_line is 2.
      if (p[i] == '\n' || (p[i] == '\r' && !(i + 1 < s && p[i + 1] == '\n'))) ++breaks;
    }
  }
  eof_line = static_cast<uint32_t>(breaks + 1);
}

void Prepare::push(lex::Token t) {
  using lex::Kind;
  if (t.kind == Kind::NL) {
    // A line break inside brackets drops any pending comment, so a comment only ever reaches the
    // token right after it.
    pending_comment.reset();
    return;
  }
  if (t.kind == Kind::COMMENT) {
    pending_comment.emplace(t.start_line, t.start_col);
    comments.emplace_back(t.start, t.end);
    return;
  }
  // The pending comment is copied and cleared, so it applies to this token alone.
  auto comment = pending_comment;
  pending_comment.reset();
  Loc loc;
  bool ids = false;
  // End tokens at or past the end of input take the end-of-input position, unless the lexer
  // failed.
  if ((t.kind == Kind::ENDMARKER || t.kind == Kind::DEDENT) && t.start >= source.size() && !lexer_failed) {
    loc = Loc{eof_line, eof_col, eof_line, eof_col};
  } else if (t.kind == Kind::NEWLINE && comment) {
    // A NEWLINE that follows a comment starts at the comment, so its span covers it.
    loc = Loc{comment->first, comment->second, t.end_line, t.end_col};
  } else if (t.owned_text && t.start == t.end) {
    loc = Loc{t.start_line, t.start_col, t.end_line, t.end_col};
    ids = true;
  } else {
    loc = Loc{t.start_line, t.start_col, t.end_line, t.end_col};
    ids = true;
  }
  uint8_t id = 0;
  // Only NAME and OP tokens get a specific id, and only OP tokens move the bracket depth.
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
  // The owned text is keyed by the index this token is about to get. Owned texts with an empty
  // span are not stored.
  if (t.owned_text && t.start != t.end) owned_texts.emplace_back(kinds.size(), std::move(*t.owned_text));
  kinds.push_back(t.kind);
  locs.push_back(loc);
  specifics.push_back(id);
  depths.push_back(depth);
  spans.emplace_back(t.start, t.end);
}

}  // namespace tw::parse
