// Token preparation: see prepare.h.
#include "front/grammar/prepare.h"

#include <algorithm>
#include <cstring>

#include "front/base/internal_error.h"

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

namespace {

// Line feeds in p[0, n), counted in runs of 255 bytes into a one-byte sum,
// which the compiler turns into byte-wide vector compares.
size_t count_newlines(const char* p, size_t n) {
  size_t total = 0;
  while (n > 0) {
    size_t m = n < 255 ? n : 255;
    uint8_t run = 0;
    for (size_t i = 0; i < m; ++i) run = static_cast<uint8_t>(run + (p[i] == '\n'));
    total += run;
    p += m;
    n -= m;
  }
  return total;
}

}  // namespace

Prepare::Prepare(std::string_view src) : source(src) {
  // Most files hold fewer tokens than a sixth of their bytes. A large file's
  // columns get mappings of their own (big_buffer.h), whose pages cost
  // nothing until touched, so there the guess is a quarter: dense code then
  // fits without a second set of columns and a copy of the first.
  const size_t guess = src.size() / 6 + 16;
  reserve(guess * sizeof(std::pair<size_t, size_t>) >= kBigBytes ? src.size() / 4 + 16 : guess);
  // End-of-input position: the end of the last line that has content, so
  // "x = 1\n" ends at (1, 5), not (2, 0). Lines end at "\n", "\r\n" and a
  // lone "\r", as the tokenizer counts them.
  const size_t n = src.size();
  if (n == 0) return;
  size_t e = n;
  if (src[e - 1] == '\n') {
    e -= (e >= 2 && src[e - 2] == '\r') ? 2 : 1;
  } else if (src[e - 1] == '\r') {
    e -= 1;
  }
  size_t s = e;
  while (s > 0 && src[s - 1] != '\n' && src[s - 1] != '\r') --s;
  eof_col = static_cast<uint32_t>(e - s);
  const char* p = src.data();
  size_t breaks;
  if (std::memchr(p, '\r', s) == nullptr) {
    breaks = count_newlines(p, s);
  } else {
    breaks = 0;
    for (size_t i = 0; i < s; ++i) {
      if (p[i] == '\n' || (p[i] == '\r' && !(i + 1 < s && p[i + 1] == '\n'))) ++breaks;
    }
  }
  eof_line = static_cast<uint32_t>(breaks + 1);
}

void Prepare::span_outside_source() { throw InternalError("token span outside the source"); }

void Prepare::reserve(size_t n) {
  kinds.reserve(n);
  locs.reserve(n);
  specifics.reserve(n);
  depths.reserve(n);
  spans.reserve(n);
  // A column taken from the thread's cache may be longer than asked for.
  cap = std::min({kinds.capacity(), locs.capacity(), specifics.capacity(), depths.capacity(), spans.capacity()});
}

void Prepare::grow() {
  finish();
  // Doubling a large file's columns copies them all into fresh memory each
  // time, and every page of it faults: project the whole file's count from
  // the density of the part read so far instead (with an eighth to spare),
  // so that a file denser than the first guess grows once, not repeatedly.
  size_t want = count < 32 ? 64 : count * 2;
  const size_t read = count == 0 ? 0 : spans[count - 1].second;
  if (count >= 32 && read > 0 && read < source.size()) {
    const double projected = static_cast<double>(count) * static_cast<double>(source.size()) / static_cast<double>(read);
    const size_t room = static_cast<size_t>(projected + projected / 8) + 64;
    // Never less than a quarter more, nor more than four times: an odd
    // start (a dense header before long strings) cannot ask for much more
    // address space than doubling would have.
    want = std::clamp(room, count + count / 4, count * 4);
  }
  reserve(want);
}

void Prepare::finish() {
  kinds.set_size(count);
  locs.set_size(count);
  specifics.set_size(count);
  depths.set_size(count);
  spans.set_size(count);
}

void Prepare::push(lex::Token t) {
  if (!t.owned_text) {
    push_span(t.kind, t.start, t.end, t.start_line, t.start_col, t.end_line, t.end_col);
    return;
  }
  using lex::Kind;
  if (t.kind == Kind::NL) {
    pending_line = 0;
    return;
  }
  if (t.kind == Kind::COMMENT) {
    pending_line = t.start_line;
    pending_col = t.start_col;
    comments.emplace_back(t.start, t.end);
    return;
  }
  uint32_t comment_line = pending_line, comment_col = pending_col;
  pending_line = 0;
  Loc loc;
  bool ids = false;
  if ((t.kind == Kind::ENDMARKER || t.kind == Kind::DEDENT) && t.start >= source.size() && !lexer_failed) {
    loc = Loc{eof_line, eof_col, eof_line, eof_col};
  } else if (t.kind == Kind::NEWLINE && comment_line != 0) {
    loc = Loc{comment_line, comment_col, t.end_line, t.end_col};
  } else {
    loc = Loc{t.start_line, t.start_col, t.end_line, t.end_col};
    ids = true;
  }
  uint8_t id = 0;
  if (ids && (t.kind == Kind::NAME || t.kind == Kind::OP)) {
    id = specific_id(*t.owned_text);
    if (t.kind == Kind::OP) {
      if (is_open_bracket(id)) {
        ++depth;
      } else if (is_close_bracket(id) && depth > 0) {
        --depth;
      }
    }
  }
  if (t.start != t.end) owned_texts.emplace_back(count, std::move(*t.owned_text));
  append(t.kind, loc, id, t.start, t.end);
}

}  // namespace tw::parse
