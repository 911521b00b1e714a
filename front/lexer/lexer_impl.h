// The body of Lexer<Sink>; included by front/lexer/lexer.h only.
//
// Every routine returns false after recording the run's one error in
// error_; nothing here throws on bad input.
#pragma once

#include <string>

#include "front/base/internal_error.h"

namespace tw::lex {

namespace detail {
// Or-ing 0x20 folds "A".."Z" onto "a".."z". A non-letter can land in that range only from 0x40 to
// 0x5A, and those are the upper-case letters themselves, so only letters pass.
inline bool is_ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_hex(unsigned char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
inline bool is_oct(unsigned char c) { return c >= '0' && c <= '7'; }
inline bool is_bin(unsigned char c) { return c == '0' || c == '1'; }
}  // namespace detail

template <class Sink>
typename Lexer<Sink>::Pos Lexer<Sink>::here() {
  // With byte columns a column is the byte distance from the line's start, whatever the text
  // holds. With any other setting it counts characters.
  if (byte_columns()) return Pos{line_, static_cast<uint32_t>(pos_ - line_start_)};
  // Up to the next non-ASCII byte after the line's start, characters are
  // bytes. The stretch is found once per non-ASCII byte passed (once per
  // file for an ASCII file), not per call.
  if (!(ascii_from_ <= line_start_ && line_start_ <= ascii_to_)) {
    size_t i = line_start_;
    const char* p = source_.data();
    // The scan goes eight bytes at a time while a whole word is left. The mask tests the high bit
    // of each of its bytes.
    for (; i + 8 <= n_; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (w & 0x8080808080808080ull) break;
    }
    while (i < n_ && static_cast<unsigned char>(p[i]) < 0x80) ++i;
    ascii_from_ = line_start_;
    ascii_to_ = i;
  }
  // [line_start_, pos_) then lies inside the ASCII stretch, so characters equal bytes.
  if (pos_ <= ascii_to_) return Pos{line_, static_cast<uint32_t>(pos_ - line_start_)};
  uint32_t col;
  // The column is reused from an earlier position on the same line and counts only the bytes since
  // then. For example, a cache of 15 characters at byte 20 and a cursor at byte 30 give 15 plus
  // the lead bytes of bytes 20 to 29.
  if (col_cache_line_start_ == line_start_ && col_cache_pos_ >= line_start_ && col_cache_pos_ <= pos_) {
    col = col_cache_chars_ + detail::count_chars(source_, col_cache_pos_, pos_);
  } else {
    col = detail::count_chars(source_, line_start_, pos_);
  }
  col_cache_pos_ = pos_;
  col_cache_chars_ = col;
  col_cache_line_start_ = line_start_;
  return Pos{line_, col};
}

template <class Sink>
void Lexer<Sink>::advance_char() {
  // At the end of the text nothing moves, so callers may call this freely there.
  if (pos_ >= n_) return;
  unsigned char c = peek(pos_);
  if (c == '\n' || c == '\r') {
    // "\r\n" is one line end, as are a lone "\r" and a lone "\n". Each of them starts a new line.
    pos_ += (c == '\r' && peek(pos_ + 1) == '\n') ? 2 : 1;
    ++line_;
    line_start_ = pos_;
    return;
  }
  size_t len = detail::utf8_len(c);
  // A lead byte whose sequence would run past the end moves the cursor one byte only, so pos_
  // never passes n_.
  pos_ = pos_ + len <= n_ ? pos_ + len : pos_ + 1;
}

template <class Sink>
std::optional<LexError> Lexer<Sink>::run() {
  check_invariant(!kParserSetting || (strict_ && byte_columns_), "the parser's sink needs the parser's settings");
  // compile() refuses such a text before reading it, without a position.
  if (strict() && nul_line_ != 0) return LexError{"source code string cannot contain null bytes", 0, 0};
  // Only finish() sets done_, after the ENDMARKER. Every other stop is an error.
  while (!done_) {
    if (!step()) return std::move(error_);
  }
  return std::nullopt;
}

// One iteration of the main loop: literal text of an open f-string, or the
// indentation of a new line, or one token.
template <class Sink>
bool Lexer<Sink>::step() {
  // Past the start of the first line holding a NUL, every step ends in the NUL error, even before
  // a token would fail.
  if (pos_ >= nul_line_start_) return fail_nul();
  // An open f-string that is outside an expression owns the cursor: its literal text comes before
  // any token rule.
  if (!fstrings_.empty() && !fstrings_.back().in_expression) return fstring_text();
  if (at_line_start_) {
    at_line_start_ = false;
    // Inside brackets a new line has no indentation of its own, so the indentation stack is
    // neither read nor changed.
    if (brackets_.empty() && !indentation()) return false;
    if (done_) return true;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(source_.data());
  // The tokens of a line follow one another here without a return to the
  // checks above, until something those checks handle comes up.
  for (;;) {
    size_t i = pos_;
    while (i < n_ && detail::BYTE_CLASS.t[p[i]] == detail::kBlank) ++i;
    pos_ = i;
    // Trailing blanks at the end of the text lead straight to the final tokens.
    if (i >= n_) return finish();
    size_t start = i;
    Pos s = here();
    switch (detail::BYTE_CLASS.t[p[i]]) {
      case detail::kNameStart:
        if (!name(start, s)) return false;
        break;
      case detail::kQuote:
        // A quote not glued to a name is a plain, non-raw string. Prefixed strings arrive through
        // name().
        return lex_string(start, s, 0, false);
      case detail::kLineEnd:
        return line_end(start, s);
      case detail::kHash:
        // The comment runs up to the line end but leaves it out, so the next step emits NEWLINE or
        // NL for it.
        pos_ = detail::line_end_from(p, i, n_);
        emit(Kind::COMMENT, start, s);
        return true;
      case detail::kBackslash:
        return continuation();
      case detail::kDigit:
        if (!lex_number(start, s)) return false;
        break;
      case detail::kDot:
        // A dot followed by a digit starts a number such as ".5". Any other dot is "." or "..."
        // from op().
        if (!(detail::is_digit(peek(i + 1)) ? lex_number(start, s) : op(start, s))) return false;
        break;
      default:
        if (!op(start, s)) return false;
        break;
    }
    // The loop hands control back to step() while an f-string is open, so fstring_text() can take
    // over once a field ends. It also hands back past the NUL line's start, so the NUL check above
    // fires.
    if (!fstrings_.empty() || pos_ >= nul_line_start_) return true;
  }
}

template <class Sink>
bool Lexer<Sink>::line_end(size_t start, Pos s) {
  bool crlf = source_[pos_] == '\r' && peek(pos_ + 1) == '\n';
  bool lone_cr = source_[pos_] == '\r' && !crlf;
  // NEWLINE only ends a logical line outside brackets that held a token. Blank lines, comment-only
  // lines and line ends inside brackets are NL.
  Kind kind = brackets_.empty() && line_has_content_ ? Kind::NEWLINE : Kind::NL;
  size_t end = pos_ + (crlf ? 2 : 1);
  Pos e{s.line, s.col + (source_[pos_] == '\n' ? 1u : 2u)};
  if (kind == Kind::NL && lone_cr) {
    // An NL made of a lone "\r" carries its own empty text instead of its source slice.
    emit_at(kind, start, end, s, e, std::string());
  } else {
    emit_at(kind, start, end, s, e);
  }
  pos_ = end;
  ++line_;
  line_start_ = pos_;
  // tokenize's line buffer restarts at each line end, except while an f-string spans lines.
  if (fstrings_.empty()) buf_start_ = pos_;
  // Inside brackets the next line continues the logical line, so neither the indentation pass nor
  // a reset of the content flag happens.
  if (brackets_.empty()) {
    at_line_start_ = true;
    line_has_content_ = false;
  }
  return true;
}

// A backslash outside strings: a line continuation, or an error. The
// parser's messages and offsets are CPython's compile(); the whole-file ones
// are those of CPython's tokenize module, which reports the end of input after
// a continuation as a multi-line statement and measures from the start of its
// line buffer.
template <class Sink>
bool Lexer<Sink>::continuation() {
  // The backslash's 0-based character column. The offsets col + 2 below point one past it,
  // 1-based: a backslash at column 4 reports offset 6.
  uint32_t col = cursor_col();
  unsigned char next = peek(pos_ + 1);
  uint32_t bline = line_;
  // A backslash that ends the text continues onto the implicit final line end.
  if (next == '\n' || next == '\r' || pos_ + 1 >= n_) {
    // The cursor skips the backslash, then its line end. advance_char() does nothing when the
    // backslash was the last byte.
    ++pos_;
    advance_char();
    // The continuation emits no token and leaves at_line_start_ unset, so the next line's
    // indentation is not measured.
    if (pos_ < n_) return true;
    if (!strict()) {
      // The offset is the byte length of the line buffer, plus one when the text lacks a final
      // line end. For example, a buffer of "x = \\\n" starting at byte 10 of a 16-byte text gives
      // 6.
      auto bytes = static_cast<uint32_t>(n_ - buf_start_) + (ends_with_line_end() ? 0 : 1);
      return fail(bline, bytes, "unexpected EOF in multi-line statement");
    }
    // An open bracket outranks the EOF message.
    if (!brackets_.empty()) return never_closed();
    return fail(bline, col + 2, "unexpected EOF while parsing");
  }
  if (!strict()) return fail(line_, buffer_offset(), "unexpected character after line continuation character");
  return fail(line_, col + 2, "unexpected character after line continuation character");
}

// tokenize's offset for errors of a whole line: the characters of its line
// buffer up to the line's "\n", plus one.
template <class Sink>
uint32_t Lexer<Sink>::buffer_offset() const {
  size_t e = pos_;
  while (e < n_ && source_[e] != '\n') ++e;
  // buf_start_ is clamped to the cursor so the count never starts past it.
  return detail::count_chars(source_, buf_start_ < pos_ ? buf_start_ : pos_, e) + 1;
}

template <class Sink>
bool Lexer<Sink>::never_closed() {
  const Bracket& b = brackets_.back();
  // The innermost open bracket is blamed, at its 1-based character column on its own line.
  return fail(b.line, char_column(b.line_start, b.offset) + 1, std::string("'") + b.ch + "' was never closed");
}

template <class Sink>
bool Lexer<Sink>::indentation() {
  // col expands tabs to multiples of eight, and alt counts each tab as one. Two lines are
  // consistent only when both measures order them alike. cont keeps the column met at the first
  // backslash continuation.
  uint32_t col = 0, alt = 0, cont = 0;
  for (;;) {
    unsigned char c = peek(pos_);
    if (pos_ >= n_) return true;
    if (c == ' ') {
      auto k = static_cast<uint32_t>(detail::space_run(reinterpret_cast<const unsigned char*>(source_.data()) + pos_,
                                                       n_ - pos_));
      col += k;
      alt += k;
      pos_ += k;
    } else if (c == '\t') {
      // A tab moves to the next multiple of eight: column 3 goes to 8, and column 8 to 16.
      col = (col / 8 + 1) * 8;
      ++alt;
      ++pos_;
    } else if (c == '\f') {
      // A form feed starts the measure afresh on both scales.
      col = alt = 0;
      ++pos_;
    } else if (c == '\\') {
      unsigned char next = peek(pos_ + 1);
      if (next == '\n' || next == '\r') {
        // A continued line's indentation is the column before its first backslash. A column of 0
        // leaves cont unset.
        if (cont == 0) cont = col;
        uint32_t bcol = cursor_col();
        uint32_t bline = line_;
        ++pos_;
        advance_char();
        if (pos_ >= n_) {
          if (!strict()) return fail(bline, 0, "unexpected EOF in multi-line statement");
          return fail(bline, bcol + 2, "unexpected EOF while parsing");
        }
        // tokenize's line buffer starts anew on the continued line.
        buf_start_ = line_start_;
        continue;
      }
      // Any other backslash in the indentation is refused on the spot.
      uint32_t bcol = cursor_col();
      if (!strict()) {
        if (pos_ + 1 >= n_) return fail(line_, 0, "unexpected EOF in multi-line statement");
        return fail(line_, buffer_offset(), "unexpected character after line continuation character");
      }
      if (pos_ + 1 >= n_) return fail(line_, bcol + 2, "unexpected EOF while parsing");
      return fail(line_, bcol + 2, "unexpected character after line continuation character");
    } else if (c == '\n' || c == '\r' || c == '#') {
      // Blank and comment-only lines leave the indentation stack untouched. They produce their NL
      // or COMMENT in step().
      return true;
    } else {
      break;
    }
  }
  // A nonzero column kept at a continuation replaces both measures of the continued line.
  if (cont != 0) col = alt = cont;
  // compile() puts these at offset 1, tokenize after the whole line.
  auto line_off = [&] { return strict() ? 1u : buffer_offset(); };
  const char* tabs = "inconsistent use of tabs and spaces in indentation";
  uint32_t top = indents_.back(), alt_top = alt_indents_.back();
  if (col == top) {
    // Equal columns with unequal tab counts mean tabs and spaces were mixed. For example, a top of
    // eight spaces (col 8, alt 8) against one tab (col 8, alt 1) fails here.
    if (alt != alt_top) return fail(line_, line_off(), tabs);
    return true;
  }
  if (col > top) {
    // A deeper column must also be deeper on the tab-counts-one scale.
    if (alt <= alt_top) return fail(line_, line_off(), tabs);
    // The stack holds at most kMaxIndents entries, its base 0 included.
    if (indents_.size() >= detail::kMaxIndents) return fail(line_, line_off(), "too many levels of indentation");
    indents_.push_back(col);
    alt_indents_.push_back(alt);
    // INDENT spans the line's leading blanks, from column 0 to the first token.
    emit_at(Kind::INDENT, line_start_, pos_, Pos{line_, 0}, here());
    return true;
  }
  size_t i = indents_.size() - 1;
  while (i > 0 && indents_[i] > col) --i;
  if (indents_[i] != col) {
    // Both count the line's characters plus one; compile() sees "\r\n" as
    // one line end, tokenize counts its "\r".
    uint32_t off = line_off();
    if (strict()) {
      size_t e = pos_;
      while (e < n_ && source_[e] != '\n' && source_[e] != '\r') ++e;
      // The strict offset counts the line's characters up to its first "\n" or "\r", plus one.
      off = detail::count_chars(source_, line_start_, e) + 1;
    }
    return fail(line_, off, "unindent does not match any outer indentation level");
  }
  if (alt != alt_indents_[i]) return fail(line_, line_off(), tabs);
  Pos p = here();
  // Each closed level emits one empty DEDENT at the position of the line's first token.
  while (indents_.size() > i + 1) {
    indents_.pop_back();
    alt_indents_.pop_back();
    emit_empty(Kind::DEDENT, pos_, p, p);
  }
  return true;
}

template <class Sink>
bool Lexer<Sink>::name(size_t start, Pos s) {
  const auto* p = reinterpret_cast<const unsigned char*>(source_.data());
  bool non_ascii = false;
  // The run takes every name byte, non-ASCII ones included, before anything is checked.
  pos_ += detail::name_run(p + pos_, n_ - pos_, &non_ascii);
  unsigned char q = peek(pos_);
  // Only a name of at most five bytes directly before a quote can be a string prefix. Otherwise
  // the name is a NAME and the quote starts a string on the next step.
  if ((q == '\'' || q == '"') && pos_ - start <= 5) {
    std::pair<char, char> clash{0, 0};
    auto prefix = detail::string_prefix(source_.substr(start, pos_ - start), version_, &clash);
    // An incompatible pair fails even when string_prefix() gives no prefix.
    if (clash.first) {
      // CPython gives this position in bytes.
      return fail(line_, static_cast<uint32_t>(start - line_start_) + 1,
                  std::string("'") + clash.first + "' and '" + clash.second + "' prefixes are incompatible");
    }
    // A prefixed string is lexed from the name's start, so its token and its error offsets include
    // the prefix.
    if (prefix) return lex_string(start, s, prefix->kind, prefix->raw);
  }
  // Non-ASCII identifiers are validated only with byte columns. The error offset adds bad->first
  // to the name's 1-based character column.
  if (non_ascii && byte_columns()) {
    const IdentifierTables& t = identifier_tables(version_);
    auto bad = first_invalid_identifier_char(source_.substr(start, pos_ - start), t.XID_START, t.XID_CONTINUE);
    if (bad) {
      uint32_t off = char_column(line_start_, start) + static_cast<uint32_t>(bad->first) + 1;
      return fail(line_, off, detail::invalid_character_message(bad->second, version_));
    }
  }
  uint8_t id = 0;
  if constexpr (kIds) {
    // Only ASCII names get a keyword id. A non-ASCII name keeps id 0.
    if (!non_ascii) id = keyword_id(p + start, pos_ - start, n_ - start);
  }
  emit_id(Kind::NAME, id, start, s);
  line_has_content_ = true;
  return true;
}

template <class Sink>
bool Lexer<Sink>::op(size_t start, Pos s) {
  unsigned char c = peek(pos_);
  if (!fstrings_.empty()) {
    FString& f = fstrings_.back();
    // Inside a field, these four characters are judged by the bracket depth they sit at. A "{" has
    // not yet opened its bracket, and the others are measured one level in. For f"{x:>10}", the
    // ":" comes at depth 1 with field 0, so it is at level 0.
    if (f.field_depth >= 0 && (c == '{' || c == '}' || c == '!' || c == ':')) {
      int32_t level = c == '{' ? f.bracket_depth : f.bracket_depth - 1;
      // expression_ended follows the last of these characters at the top level: "}", "!" or ":"
      // set it, and "{" clears it.
      if (level == 0) f.expression_ended = c != '{';
      if (c == ':' && level == f.field_depth) {
        // A ":" directly inside the field's braces opens its format specifier. The next step reads
        // the specifier as literal text through fstring_text().
        f.in_expression = false;
        f.in_format_spec = true;
        ++pos_;
        emit_id(Kind::OP, COLON, start, s);
        line_has_content_ = true;
        return true;
      }
    }
  }
  // Bytes below 0x80 only reach here: the rest start names.
  if (c >= 0x80 || !detail::OPS.e[c].punct) {
    return fail(line_, cursor_col() + 1, detail::invalid_character_message(c, version_));
  }
  // The longest operator at the cursor, decoded from its first byte.
  const detail::OpEntry& o = detail::OPS.e[c];
  unsigned char c1 = peek(pos_ + 1);
  size_t len = 1;
  uint8_t id = o.one;
  // A doubled byte that the table allows forms an operator such as "**" or "//", or "**=" when "="
  // follows and that form exists.
  if (c1 == c && o.dbl) {
    if (peek(pos_ + 2) == '=' && o.dbl_eq) {
      len = 3;
      id = o.dbl_eq;
    } else {
      len = 2;
      id = o.dbl;
    }
  } else if (c == '.') {
    // Two dots are no operator: the first is emitted alone.
    if (c1 == '.' && peek(pos_ + 2) == '.') {
      len = 3;
      id = ELLIPSIS;
    }
  } else if (c1 == '>' && (c == '<' || c == '-')) {
    len = 2;
    id = c == '<' ? NOTEQUAL_ALT : RARROW;
  } else if (c1 == '=' && o.eq) {
    len = 2;
    id = o.eq;
  }
  if (c == '(' || c == '[' || c == '{') {
    // The limit is checked before the push, so at most 200 brackets are open. The bracket records
    // its own position for never_closed().
    if (brackets_.size() >= detail::kMaxBrackets) return fail(line_, cursor_col() + 1, "too many nested parentheses");
    brackets_.push_back(Bracket{static_cast<char>(c), line_, line_start_, pos_});
    if (!fstrings_.empty()) ++fstrings_.back().bracket_depth;
  } else if (c == ')' || c == ']' || c == '}') {
    // The closer is matched before the cursor moves, so its errors point at the closer itself.
    if (!close_bracket(static_cast<char>(c))) return false;
  }
  pos_ += len;
  emit_id(Kind::OP, id, start, s);
  line_has_content_ = true;
  // After the "}" token, a bracket depth back at the field's depth means this "}" closed the
  // field. The cursor returns to literal text, and a specifier closes with it. In f"{x:{w}}", the
  // inner "}" drops the depth to 1 and closes field 1, and the outer "}" drops it to 0 and closes
  // field 0.
  if (c == '}' && !fstrings_.empty()) {
    FString& f = fstrings_.back();
    if (f.bracket_depth == f.field_depth) {
      f.field_depth = f.bracket_depth - 1;
      f.in_expression = false;
      f.in_format_spec = false;
    }
  }
  return true;
}

// Bracket matching for a closer at pos_; the f-string's depth drops here, its
// field closes after the token is emitted.
template <class Sink>
bool Lexer<Sink>::close_bracket(char c) {
  // A "}" at an f-string's own level, with no field or bracket open, is a lone brace.
  if (c == '}' && !fstrings_.empty() && fstrings_.back().bracket_depth == 0) {
    const char* letter = fstrings_.back().template_ ? "t" : "f";
    return fail(line_, cursor_col() + 1, std::string(letter) + "-string: single '}' is not allowed");
  }
  if (!brackets_.empty()) {
    Bracket b = brackets_.back();
    brackets_.pop_back();
    char want = b.ch == '(' ? ')' : b.ch == '[' ? ']' : '}';
    // Only strict runs check the pair. The whole-file run pops the opener whatever it was.
    if (strict() && want != c) {
      // A closer that meets the "{" of an f-string's field is that field's.
      if (!fstrings_.empty() && b.ch == '{' && fstrings_.back().bracket_depth - 1 == fstrings_.back().field_depth) {
        return fail(line_, cursor_col() + 1,
                    std::string(fstrings_.back().template_ ? "t" : "f") + "-string: unmatched '" + c + "'");
      }
      std::string msg = std::string("closing parenthesis '") + c + "' does not match opening parenthesis '" + b.ch + "'";
      // The opener's line is named only when it differs from the closer's.
      if (b.line != line_) msg += " on line " + std::to_string(b.line);
      return fail(line_, cursor_col() + 1, std::move(msg));
    }
  } else if (strict()) {
    return fail(line_, cursor_col() + 1, std::string("unmatched '") + c + "'");
  }
  // 3.12 lets the depth go negative; 3.13 calls that closer unmatched.
  if (!fstrings_.empty() && --fstrings_.back().bracket_depth < 0 && version_ >= 1) {
    return fail(line_, cursor_col() + 1,
                std::string(fstrings_.back().template_ ? "t" : "f") + "-string: unmatched '" + c + "'");
  }
  return true;
}

template <class Sink>
bool Lexer<Sink>::finish() {
  if (!brackets_.empty()) {
    if (strict()) return never_closed();
    // tokenize has emptied its line buffer by then (offset 0), unless an
    // f-string holds it.
    uint32_t line = line_;
    // After a final line end, line_ is one past the last line, so the error goes back to the last
    // line.
    if (ends_with_line_end() && line > 1) --line;
    uint32_t off = 0;
    // An open f-string keeps the buffer: its byte length, plus one without a final line end.
    if (!fstrings_.empty()) off = static_cast<uint32_t>(n_ - buf_start_) + (ends_with_line_end() ? 0 : 1);
    return fail(line, off, "unexpected EOF in multi-line statement");
  }
  Pos p = here();
  // The flag survives here only when the last line held a token and had no line end, so the
  // implicit NEWLINE is one column wide.
  if (line_has_content_) {
    emit_empty(Kind::NEWLINE, n_, p, Pos{p.line, p.col + 1});
  } else if (n_ > 0 && !ends_with_line_end()) {
    emit_empty(Kind::NL, n_, p, Pos{p.line, p.col + 1});
  }
  // The final tokens sit at column 0 of the line after the last. For "x\n" and for "x", that line
  // is 2. For an empty text it is 1.
  uint32_t final_line = n_ == 0 ? 1 : line_ + (ends_with_line_end() ? 0 : 1);
  Pos f{final_line, 0};
  // Every level still open gets a DEDENT before the ENDMARKER.
  while (indents_.size() > 1) {
    indents_.pop_back();
    alt_indents_.pop_back();
    emit_empty(Kind::DEDENT, n_, f, f);
  }
  emit_empty(Kind::ENDMARKER, n_, f, f);
  done_ = true;
  return true;
}

template <class Sink>
bool Lexer<Sink>::lex_string(size_t start, Pos s, uint8_t kind, bool raw) {
  char q = source_[pos_];
  // A triple quote needs the quote three times. "''" is an empty single-quoted string.
  bool triple = peek(pos_ + 1) == static_cast<unsigned char>(q) && peek(pos_ + 2) == static_cast<unsigned char>(q);
  size_t sline_start = line_start_;
  uint32_t sline = line_;
  pos_ += triple ? 3 : 1;
  if (kind != 0) {
    // The check allows at most 149 open f-strings. Its offset is the cursor's column after the
    // opening quotes.
    if (fstrings_.size() + 1 >= detail::kMaxFStrings) {
      return fail(sline, cursor_col(), version_ >= 2 ? "too many nested f-strings or t-strings" : "too many nested f-strings");
    }
    // The start token covers the prefix and the quotes. The body is read by fstring_text() on
    // later steps, since in_expression starts false.
    emit(kind == 2 ? Kind::TSTRING_START : Kind::FSTRING_START, start, s);
    line_has_content_ = true;
    // Bracket depth 0 and field depth -1: no field is open yet.
    fstrings_.push_back(FString{start, sline_start, sline, 0, -1, q, triple, raw, false, false, false, kind == 2});
    return true;
  }
  bool bare_cr = false;
  bool escaped_quote = false;
  auto unterminated = [&](bool at_end) {
    // The string's start, prefix included, as a 1-based character column on its starting line.
    uint32_t off = char_column(sline_start, start) + 1;
    if (!fstrings_.empty()) {
      const FString& f = fstrings_.back();
      // A plain string with the enclosing f-string's quote is reported as the f-string wanting
      // "}". At the end of the text its triple-ness must also match. At a line end the enclosing
      // one must be single-quoted.
      bool enclosing = f.quote == q && (at_end ? f.triple == triple : !f.triple);
      if (enclosing) return fail(sline, off, std::string(f.template_ ? "t" : "f") + "-string: expecting '}'");
    }
    if (triple) {
      uint32_t detected = line_;
      // After a final line end, line_ is one past the last line, so the reported line steps back.
      if (ends_with_line_end() && detected > 1) --detected;
      return fail(sline, off, "unterminated triple-quoted string literal (detected at line " +
                                  std::to_string(detected) + ")");
    }
    uint32_t detected = line_;
    if (at_end && ends_with_line_end() && detected > 1) --detected;
    std::string msg = "unterminated string literal (detected at line " + std::to_string(detected) + ")";
    // From 3.13 on, a backslash before the quote adds the hint.
    if (escaped_quote && version_ >= 1) msg += "; perhaps you escaped the end quote?";
    return fail(sline, off, std::move(msg));
  };
  const auto* p = reinterpret_cast<const unsigned char*>(source_.data());
  for (;;) {
    // Plain bytes of the body need no look; the scan stops at the others.
    pos_ = detail::string_stop(p, pos_, n_, static_cast<unsigned char>(q));
    if (pos_ >= n_) return unterminated(true);
    char c = source_[pos_];
    if (c == q) {
      if (!triple) {
        ++pos_;
        break;
      }
      if (peek(pos_ + 1) == static_cast<unsigned char>(q) && peek(pos_ + 2) == static_cast<unsigned char>(q)) {
        pos_ += 3;
        break;
      }
      // In a triple-quoted string, a quote not followed by two more is body.
      ++pos_;
    } else if (c == '\\') {
      ++pos_;
      if (pos_ >= n_) return unterminated(true);
      if (source_[pos_] == q) escaped_quote = true;
      // The escaped character is passed with advance_char(), so an escaped line end still counts a
      // new line. An escaped lone "\r" marks the text for expansion.
      if (source_[pos_] == '\r' && peek(pos_ + 1) != '\n') bare_cr = true;
      advance_char();
    } else if (c == '\n' || c == '\r') {
      // A single-quoted string ends in error at an unescaped line end.
      if (!triple) return unterminated(false);
      if (c == '\r' && peek(pos_ + 1) != '\n') bare_cr = true;
      advance_char();
    } else {
      ++pos_;
    }
  }
  std::optional<std::string> owned;
  // A text with a bare "\r" carries the expand_bare_cr() form. Every other string is its plain
  // source slice.
  if (bare_cr) owned = detail::expand_bare_cr(source_.substr(start, pos_ - start));
  emit(Kind::STRING, start, s, std::move(owned));
  line_has_content_ = true;
  return true;
}

// A replacement field starts at the "{" under the cursor. Fields nest two
// deep at most (a field in the format specifier of a field in a specifier).
template <class Sink>
bool Lexer<Sink>::open_field(FString& f) {
  // field_depth may reach 2 and no more: from -1, three opens pass and the fourth fails. The
  // offset is the column of the "{", 0-based.
  if (f.field_depth + 1 >= detail::kMaxFieldNesting) {
    return fail(line_, cursor_col(), std::string(f.template_ ? "t" : "f") + "-string: expressions nested too deeply");
  }
  // The "{" itself is not consumed: with in_expression set, the next step lexes it as an OP
  // through op(), which counts the bracket.
  ++f.field_depth;
  f.in_expression = true;
  return true;
}

template <class Sink>
bool Lexer<Sink>::fstring_unterminated(const FString& f, bool at_line_end) {
  uint32_t detected = line_;
  // At the end of the text after a final line end, line_ is one past the last line. A line end
  // inside the string reports its own line.
  if (!at_line_end && ends_with_line_end() && detected > 1) --detected;
  std::string msg = "unterminated ";
  if (f.triple) msg += "triple-quoted ";
  msg += f.template_ ? "t" : "f";
  msg += "-string literal (detected at line " + std::to_string(detected) + ")";
  // The error points at the f-string's start, prefix included, on its first line.
  return fail(f.start_line, char_column(f.line_start, f.start) + 1, std::move(msg));
}

template <class Sink>
void Lexer<Sink>::flush_middle(size_t mstart, Pos ms) {
  // An empty run emits nothing.
  if (pos_ == mstart) return;
  std::string_view text = source_.substr(mstart, pos_ - mstart);
  std::optional<std::string> owned;
  if (detail::has_bare_cr(text)) owned = detail::expand_bare_cr(text);
  emit(fstrings_.back().template_ ? Kind::TSTRING_MIDDLE : Kind::FSTRING_MIDDLE, mstart, ms, std::move(owned));
  line_has_content_ = true;
}

template <class Sink>
void Lexer<Sink>::finish_middle(size_t mstart, Pos ms, bool allow_empty) {
  // An empty specifier still yields a zero-width middle token, with its own empty text, at the
  // cursor.
  if (allow_empty && pos_ == mstart) {
    Pos p = here();
    emit_at(fstrings_.back().template_ ? Kind::TSTRING_MIDDLE : Kind::FSTRING_MIDDLE, pos_, pos_, p, p,
            std::string());
    return;
  }
  flush_middle(mstart, ms);
}

// Literal text of the innermost f-/t-string, up to its end, a replacement
// field, or the end of a format specifier.
template <class Sink>
bool Lexer<Sink>::fstring_text() {
  FString& f = fstrings_.back();
  unsigned char q = static_cast<unsigned char>(f.quote);
  auto closes = [&](size_t at) {
    return peek(at) == q && (!f.triple || (peek(at + 1) == q && peek(at + 2) == q));
  };
  // The closing quote or quotes end the f-string at once, before any literal text.
  if (closes(pos_)) {
    size_t start = pos_;
    Pos s = here();
    pos_ += f.triple ? 3 : 1;
    emit(f.template_ ? Kind::TSTRING_END : Kind::FSTRING_END, start, s);
    line_has_content_ = true;
    fstrings_.pop_back();
    return true;
  }
  // A single "{" opens a field with no middle before it. "{{" goes on to the loop as literal text.
  if (peek(pos_) == '{' && peek(pos_ + 1) != '{') return open_field(f);
  size_t mstart = pos_;
  Pos ms = here();
  bool in_field = f.field_depth >= 0;
  // 3.13 on judges the specifier by in_format_spec, and 3.12 by expression_ended.
  bool in_spec = in_field && (version_ >= 1 ? f.in_format_spec : f.expression_ended);
  // Line breaks are allowed only in a specifier or a triple-quoted string.
  bool allow_breaks = in_spec || f.triple;
  bool named_escape = false;
  // Reaching the end of the text before any literal leaves the f-string unterminated.
  if (pos_ >= n_) return fstring_unterminated(f, false);
  for (;;) {
    unsigned char c = peek(pos_);
    if (closes(pos_)) {
      flush_middle(mstart, ms);
      return true;
    }
    if (c == '\\') {
      ++pos_;
      // In a raw string, "\N{" is plain text.
      if (!f.raw && peek(pos_) == 'N' && peek(pos_ + 1) == '{') {
        // A named escape: its "}" ends the middle instead of a field. The
        // name is otherwise lexed as literal text, so the string's quote
        // or a line end still ends it, as in CPython.
        pos_ += 2;
        named_escape = true;
      } else if (pos_ < n_ && peek(pos_) != '{' && peek(pos_) != '}') {
        advance_char();
      }
    } else if (c == '}' && named_escape) {
      // The escape ends this run of text: the next one starts afresh, so
      // a field right after it gets no empty middle before its "{".
      ++pos_;
      flush_middle(mstart, ms);
      if (pos_ >= n_) return fstring_unterminated(f, false);
      return true;
    } else if (c == '{') {
      // Outside a specifier, "{{" is an escaped brace: the run ends after the first "{" and
      // resumes after the second. f"a{{b" yields the middles "a{" and "b".
      if (!in_spec && peek(pos_ + 1) == '{') {
        ++pos_;
        flush_middle(mstart, ms);
        ++pos_;
        mstart = pos_;
        ms = here();
      } else {
        // At the nesting limit, the error comes before the pending text is emitted.
        if (f.field_depth + 1 >= detail::kMaxFieldNesting) return open_field(f);
        // In a specifier, a nested field gets a middle token even when the text before it is
        // empty.
        finish_middle(mstart, ms, in_spec);
        return open_field(f);
      }
    } else if (c == '}') {
      // Inside a field (a specifier that 3.13 no longer counts as one
      // after a nested field) "}}" is not an escape: the "}" ends it.
      if (!in_spec && f.bracket_depth == 0 && peek(pos_ + 1) == '}') {
        ++pos_;
        flush_middle(mstart, ms);
        ++pos_;
        mstart = pos_;
        ms = here();
      } else {
        // This "}" ends the text: it closes a field or a specifier. With in_expression set, op()
        // lexes it next.
        finish_middle(mstart, ms, true);
        f.in_expression = true;
        return true;
      }
    } else if (c == '\n' && in_spec && !f.triple) {
      // From 3.13 on, a line end in a single-quoted f-string's specifier is an error. 3.12 ends
      // the specifier text there, and the line end is lexed as a token.
      if (version_ >= 1) {
        const char* l = f.template_ ? "t" : "f";
        return fail(line_, cursor_col() + 1,
                    std::string(l) + "-string: newlines are not allowed in format specifiers for single quoted " + l +
                        "-strings");
      }
      finish_middle(mstart, ms, true);
      f.in_expression = true;
      return true;
    } else if (c == '\r' && in_spec && !f.triple) {
      // For "\r\n", only the "\r" is passed, so the next pass meets the "\n" and the rule above. A
      // lone "\r" is passed as a line end.
      if (peek(pos_ + 1) == '\n') {
        ++pos_;
      } else {
        advance_char();
      }
    } else {
      // Outside a specifier, a line end in a single-quoted f-string leaves it unterminated.
      if (!allow_breaks && (c == '\n' || c == '\r')) return fstring_unterminated(f, true);
      advance_char();
    }
    // Any step that reaches the end of the text without a closing quote is an unterminated
    // f-string.
    if (pos_ >= n_) return fstring_unterminated(f, false);
  }
}

template <class Sink>
bool Lexer<Sink>::digits(bool (*is_d)(unsigned char), const char* radix, bool* any) {
  for (;;) {
    unsigned char c = peek(pos_);
    if (is_d(c)) {
      ++pos_;
      *any = true;
    } else if (c == '_' && *any) {
      unsigned char next = peek(pos_ + 1);
      // "1__0" fails here at the first "_": its 1-based column, "invalid decimal literal".
      if (!is_d(next)) {
        // Octal and binary name the stray decimal digit; everything else
        // blames the separator.
        if (detail::is_digit(next) && is_d != detail::is_digit && is_d != detail::is_hex) {
          // "0o1_8" names the digit: "invalid digit '8' in octal literal", at the digit's 1-based
          // column.
          return fail(line_, cursor_col() + 2,
                      std::string("invalid digit '") + static_cast<char>(next) + "' in " + radix + " literal");
        }
        return fail(line_, cursor_col() + 1, std::string("invalid ") + radix + " literal");
      }
      ++pos_;
    } else {
      return true;
    }
  }
}

template <class Sink>
bool Lexer<Sink>::lex_number(size_t start, Pos s) {
  // x is the second byte folded to lower case, so "0X", "0O" and "0B" are prefixes too.
  unsigned char c0 = peek(pos_), x = peek(pos_ + 1) | 0x20;
  if (c0 == '0' && (x == 'x' || x == 'o' || x == 'b')) {
    const char* radix = x == 'x' ? "hexadecimal" : x == 'o' ? "octal" : "binary";
    bool (*is_d)(unsigned char) = x == 'x' ? detail::is_hex : x == 'o' ? detail::is_oct : detail::is_bin;
    pos_ += 2;
    // One "_" may follow the prefix directly, as in "0x_ff".
    if (peek(pos_) == '_') ++pos_;
    bool any = false;
    if (!digits(is_d, radix, &any)) return false;
    unsigned char c = peek(pos_);
    // Hex is exempt because every decimal digit is a hex digit. "0b12" names the "2".
    if (x != 'x' && detail::is_digit(c)) {
      return fail(line_, cursor_col() + 1, std::string("invalid digit '") + static_cast<char>(c) + "' in " + radix + " literal");
    }
    // A prefix with no digits, such as "0x", fails at the cursor's 0-based column, which is the
    // 1-based column of the prefix's last letter.
    if (!any) return fail(line_, cursor_col(), std::string("invalid ") + radix + " literal");
    if (strict() && !number_end(start)) return false;
  } else {
    bool any = false;
    if (!digits(detail::is_digit, "decimal", &any)) return false;
    bool is_int = true;
    // A point makes a float even when no fraction follows, as in "1.".
    if (peek(pos_) == '.') {
      is_int = false;
      ++pos_;
      if (detail::is_digit(peek(pos_))) {
        bool frac = false;
        if (!digits(detail::is_digit, "decimal", &frac)) return false;
      }
    }
    unsigned char e = peek(pos_);
    // The exponent is consumed only when digits follow, after an optional sign. An "e" without
    // digits stays outside the number, so number_end() judges it in strict runs.
    if (e == 'e' || e == 'E') {
      unsigned char sign = peek(pos_ + 1);
      if (sign == '+' || sign == '-') {
        // For "1e+", the error lands at the cursor past the sign.
        if (!detail::is_digit(peek(pos_ + 2))) {
          pos_ += 2;
          return fail(line_, cursor_col(), "invalid decimal literal");
        }
        pos_ += 2;
        is_int = false;
        bool exp = false;
        if (!digits(detail::is_digit, "decimal", &exp)) return false;
      } else if (detail::is_digit(sign)) {
        ++pos_;
        is_int = false;
        bool exp = false;
        if (!digits(detail::is_digit, "decimal", &exp)) return false;
      }
    }
    if ((peek(pos_) | 0x20) == 'j') {
      is_int = false;
      ++pos_;
    }
    if (strict()) {
      // An integer starting with "0" may hold only zeros and "_": "000" and "0_0" pass, while
      // "007" fails.
      if (is_int && source_[start] == '0') {
        for (size_t i = start; i < pos_; ++i) {
          if (source_[i] >= '1' && source_[i] <= '9') {
            // CPython gives this position in bytes.
            return fail(line_, static_cast<uint32_t>(start - line_start_) + 1,
                        "leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal "
                        "integers");
          }
        }
      }
      if (!number_end(start)) return false;
    }
  }
  emit(Kind::NUMBER, start, s);
  line_has_content_ = true;
  return true;
}

// The strict check that no letter, digit or "_" is glued to a number, apart
// from the keywords that may follow a number in valid code.
template <class Sink>
bool Lexer<Sink>::number_end(size_t start) {
  unsigned char c = peek(pos_);
  // A number followed by anything other than a letter, digit or "_" needs no look.
  if (!(c == '_' || detail::is_digit(c) || detail::is_ascii_letter(c))) return true;
  unsigned char c1 = peek(pos_ + 1), c2 = peek(pos_ + 2), c3 = peek(pos_ + 3);
  // Only these letters are compared, so "1if x else 2" or "1or 2" passes without the keyword being
  // confirmed.
  if ((c == 'a' && c1 == 'n' && c2 == 'd') || (c == 'e' && c1 == 'l' && c2 == 's' && c3 == 'e') ||
      (c == 'f' && c1 == 'o' && c2 == 'r') || (c == 'i' && (c1 == 'f' || c1 == 'n' || c1 == 's')) ||
      (c == 'n' && c1 == 'o' && c2 == 't') || (c == 'o' && c1 == 'r')) {
    return true;
  }
  std::string_view lit = source_.substr(start, pos_ - start);
  const char* kind = "decimal";
  // The message names the literal by its prefix, or "imaginary" for a "j" suffix, and "decimal"
  // otherwise.
  if (lit.size() >= 2 && lit[0] == '0' && (lit[1] | 0x20) == 'x') kind = "hexadecimal";
  else if (lit.size() >= 2 && lit[0] == '0' && (lit[1] | 0x20) == 'o') kind = "octal";
  else if (lit.size() >= 2 && lit[0] == '0' && (lit[1] | 0x20) == 'b') kind = "binary";
  else if (!lit.empty() && (lit.back() | 0x20) == 'j') kind = "imaginary";
  // The offset is the cursor's 0-based column, which is the 1-based column of the literal's last
  // character.
  return fail(line_, cursor_col(), std::string("invalid ") + kind + " literal");
}

}  // namespace tw::lex
