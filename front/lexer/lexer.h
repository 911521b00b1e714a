// The Python tokenizer, written once over any token sink.
//
// Lexer<Sink> walks a whole source text once and hands every finished token to
// sink.push(Token) in source order, the way CPython's tokenizer does for
// Python 3.12, 3.13 and 3.14 (PEP 701 f-strings, 3.14 t-strings), stopping at
// the first error with CPython's message and position. The sink is a template
// parameter so that the parser's own sink is called directly.
//
// Two settings are fixed at construction:
//   strict        bracket matching, "'(' was never closed", the leading-zero
//                 and end-of-number checks, and compile()'s messages and
//                 offsets where they differ from the tokenize module's (a
//                 continuation at the end of the text, errors of a whole
//                 line); the parser needs them, whole-file tokenization
//                 follows the tokenize module.
//   byte_columns  token columns in UTF-8 bytes (the parser's Loc columns) and
//                 validation of identifiers against the identifier tables;
//                 without it columns count characters, as tokenize does.
// Error offsets always count characters, 1-based. One error has no position
// (line and offset 0): the parser's refusal of a text holding a NUL byte.
//
// CPython's nesting limits hold in both settings: 200 open brackets, 100
// indentation levels, 150 nested f-strings. They also keep hostile input
// (a million open brackets) cheap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "front/lexer/identifier_tables.h"
#include "front/lexer/specific.h"
#include "front/lexer/token.h"
#include "front/lexer/version.h"

namespace tw::lex {

// Anything with push(Token) receives tokens. A sink may also offer
// push_span(kind, start, end, start_line, start_col, end_line, end_col) for
// the tokens whose text is their source slice; it must then treat them as
// push() would treat the same Token. A sink that also offers
// push_id(kind, id, start, end, start_line, start_col, end_line, end_col)
// receives every NAME and OP token there instead, with its specific id
// (front/lexer/specific.h), which the tokenizer knows from its own scan.
template <class S>
concept TokenSink = requires(S& s, Token t) { s.push(std::move(t)); };

// The plain list sink of whole-file tokenization.
struct TokenList {
  std::vector<Token> tokens;
  void push(Token t) { tokens.push_back(std::move(t)); }
};

struct Tokenized {
  std::vector<Token> tokens;     // empty on failure
  std::optional<LexError> error; // set on failure
};

// Whole-file tokenization for the formatter: version from CONFIGURED_MINOR,
// neither strict nor byte columns.
Tokenized tokenize(std::string_view source);
// The same with an explicit version index (0: 3.12, 1: 3.13, 2: 3.14).
Tokenized tokenize(std::string_view source, uint8_t version);

namespace detail {

constexpr size_t kMaxBrackets = 200;     // CPython's MAXLEVEL
constexpr size_t kMaxIndents = 100;      // CPython's MAXINDENT
constexpr size_t kMaxFStrings = 150;     // CPython's MAXFSTRINGLEVEL
constexpr int32_t kMaxFieldNesting = 3;  // CPython's MAX_EXPR_NESTING

// Characters (UTF-8 lead bytes) in [from, to); long ranges go word by word.
uint32_t count_chars_long(std::string_view source, size_t from, size_t to);
inline uint32_t count_chars(std::string_view source, size_t from, size_t to) {
  if (to - from > 16 || to > source.size() || from > to) return count_chars_long(source, from, to);
  uint32_t n = 0;
  for (size_t i = from; i < to; ++i) n += (static_cast<unsigned char>(source[i]) & 0xC0) != 0x80;
  return n;
}
// Bytes that continue a name: ASCII letters, digits, "_" and every byte of a
// non-ASCII character.
inline constexpr struct NameTable {
  bool t[256];
  constexpr NameTable() : t{} {
    for (int c = 0; c < 256; ++c) {
      t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
    }
  }
} NAME_CHARS;
// Length of the run of name bytes at p[0, n); sets *non_ascii when the run
// holds a byte of 0x80 or above. Sixteen bytes at a time where SSE2 is there.
inline size_t name_run(const unsigned char* p, size_t n, bool* non_ascii) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i to_letters = _mm_set1_epi8(static_cast<char>(128 - 'a'));
  const __m128i letters_below = _mm_set1_epi8(static_cast<char>(-128 + 26));
  const __m128i to_digits = _mm_set1_epi8(static_cast<char>(128 - '0'));
  const __m128i digits_below = _mm_set1_epi8(static_cast<char>(-128 + 10));
  const __m128i underscore = _mm_set1_epi8('_');
  while (i + 16 <= n) {
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Ranges tested by shifting them to the bottom of the signed bytes.
    __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(b, case_bit), to_letters), letters_below);
    __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(b, to_digits), digits_below);
    __m128i under = _mm_cmpeq_epi8(b, underscore);
    __m128i ok = _mm_or_si128(_mm_or_si128(letter, digit), _mm_or_si128(under, b));  // b: its sign bit
    unsigned good = static_cast<unsigned>(_mm_movemask_epi8(ok));
    unsigned high = static_cast<unsigned>(_mm_movemask_epi8(b));
    if (good != 0xFFFFu) {
      unsigned len = static_cast<unsigned>(__builtin_ctz(~good));
      if (high & ((1u << len) - 1)) *non_ascii = true;
      return i + len;
    }
    if (high) *non_ascii = true;
    i += 16;
  }
#endif
  for (; i < n && NAME_CHARS.t[p[i]]; ++i) {
    if (p[i] >= 0x80) *non_ascii = true;
  }
  return i;
}
// The first "\n" or "\r" in p[from, n), or n.
inline size_t line_end_from(const unsigned char* p, size_t from, size_t n) {
  size_t i = from;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  while (i + 16 <= n) {
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    unsigned hit = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(b, lf), _mm_cmpeq_epi8(b, cr))));
    if (hit != 0) return i + static_cast<unsigned>(__builtin_ctz(hit));
    i += 16;
  }
#endif
  while (i < n && p[i] != '\n' && p[i] != '\r') ++i;
  return i;
}
// The run of spaces at p[0, n).
inline size_t space_run(const unsigned char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  while (i + 16 <= n) {
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    unsigned hit = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, space)));
    if (hit != 0xFFFFu) return i + static_cast<unsigned>(__builtin_ctz(~hit));
    i += 16;
  }
#endif
  while (i < n && p[i] == ' ') ++i;
  return i;
}
// The first byte of a string's body that needs a look: its quote, a
// backslash or a line end; n when there is none in p[from, n).
inline size_t string_stop(const unsigned char* p, size_t from, size_t n, unsigned char quote) {
  size_t i = from;
#if defined(__SSE2__)
  const __m128i q = _mm_set1_epi8(static_cast<char>(quote));
  const __m128i bs = _mm_set1_epi8('\\');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  while (i + 16 <= n) {
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, q), _mm_cmpeq_epi8(b, bs)),
                             _mm_or_si128(_mm_cmpeq_epi8(b, lf), _mm_cmpeq_epi8(b, cr)));
    unsigned hit = static_cast<unsigned>(_mm_movemask_epi8(m));
    if (hit != 0) return i + static_cast<unsigned>(__builtin_ctz(hit));
    i += 16;
  }
#endif
  while (i < n && p[i] != quote && p[i] != '\\' && p[i] != '\n' && p[i] != '\r') ++i;
  return i;
}
// Byte classes of the main loop's dispatch.
enum ByteClass : uint8_t { kOther, kBlank, kNameStart, kDigit, kDot, kQuote, kLineEnd, kHash, kBackslash };
inline constexpr struct ByteClassTable {
  uint8_t t[256];
  constexpr ByteClassTable() : t{} {
    for (int c = 0; c < 256; ++c) {
      uint8_t k = kOther;
      if (c == ' ' || c == '\t' || c == '\f') k = kBlank;
      else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80) k = kNameStart;
      else if (c >= '0' && c <= '9') k = kDigit;
      else if (c == '.') k = kDot;
      else if (c == '\'' || c == '"') k = kQuote;
      else if (c == '\n' || c == '\r') k = kLineEnd;
      else if (c == '#') k = kHash;
      else if (c == '\\') k = kBackslash;
      t[c] = k;
    }
  }
} BYTE_CLASS;
// Byte length of the UTF-8 sequence led by b (1 for a stray byte).
inline size_t utf8_len(unsigned char b) {
  return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}
// Decodes the character at `at` (valid UTF-8 assumed).
char32_t decode_at(std::string_view source, size_t at);
// The texts of the error messages that carry values.
std::string invalid_character_message(char32_t c, uint8_t version);
std::string expand_bare_cr(std::string_view text);
bool has_bare_cr(std::string_view text);
// Kind and raw flag of a string prefix (a name directly before a quote), or
// nullopt when the name is no prefix in this version. `clash` receives the
// letters of an incompatible pair (3.14).
struct Prefix {
  uint8_t kind;  // 0 plain, 1 f-string, 2 t-string
  bool raw;
};
std::optional<Prefix> string_prefix(std::string_view name, uint8_t version, std::pair<char, char>* clash);

}  // namespace detail

template <class Sink>
class Lexer {
  static_assert(TokenSink<Sink>, "a token sink needs push(Token)");

 public:
  Lexer(std::string_view source, Sink& sink, uint8_t version, bool strict, bool byte_columns)
      : sink_(sink), source_(source), n_(source.size()), version_(version), strict_(strict),
        byte_columns_(byte_columns) {
    indents_.push_back(0);
    alt_indents_.push_back(0);
    size_t nul = source.find('\0');
    if (nul != std::string_view::npos) {
      size_t ls = source.rfind('\n', nul);
      nul_line_start_ = ls == std::string_view::npos ? 0 : ls + 1;
      nul_line_ = 1;
      for (size_t i = source.find('\n'); i < nul; i = source.find('\n', i + 1)) ++nul_line_;
    }
  }

  // Tokenizes the whole source; the error if one stopped it.
  std::optional<LexError> run();

 private:
  struct Bracket {
    char ch;
    uint32_t line;
    size_t line_start;
    size_t offset;
  };
  struct FString {
    size_t start;
    size_t line_start;
    uint32_t start_line;
    int32_t bracket_depth;
    int32_t field_depth;
    char quote;
    bool triple;
    bool raw;
    bool in_expression;
    bool expression_ended;
    // From 3.13 on: a ':' at field level opened a format specifier, and no
    // field has closed since. A nested field's "}" clears it even when the
    // enclosing specifier goes on, so "{{" after a nested field is a
    // literal brace there (3.12 judges by expression_ended instead).
    bool in_format_spec;
    bool template_;
  };
  struct Pos {
    uint32_t line;
    uint32_t col;
  };

  // A sink may fix the parser's settings (strict, byte columns) at compile
  // time with `static constexpr bool kParserSetting = true`, which spares the
  // hot paths a test of each; it must then be run with both set.
  static constexpr bool kParserSetting = requires { requires Sink::kParserSetting; };
  bool strict() const {
    if constexpr (kParserSetting) return true;
    return strict_;
  }
  bool byte_columns() const {
    if constexpr (kParserSetting) return true;
    return byte_columns_;
  }

  unsigned char peek(size_t at) const { return at < n_ ? static_cast<unsigned char>(source_[at]) : 0; }
  bool ends_with_line_end() const { return n_ > 0 && (source_[n_ - 1] == '\n' || source_[n_ - 1] == '\r'); }

  Pos here();
  uint32_t cursor_col() const { return detail::count_chars(source_, line_start_, pos_); }
  uint32_t char_column(size_t line_start, size_t at) const {
    return detail::count_chars(source_, line_start < at ? line_start : at, at);
  }
  void advance_char();
  bool fail(uint32_t line, uint32_t offset, std::string message) {
    // CPython reads its input line by line and refuses a line holding a NUL
    // as soon as it reads it, before finding anything wrong after it.
    if (pos_ >= nul_line_start_) return fail_nul();
    error_ = LexError{std::move(message), line, offset};
    return false;
  }
  bool fail_nul() {
    error_ = LexError{"source code cannot contain null bytes", nul_line_, 0};
    return false;
  }
  uint32_t buffer_offset() const;
  bool never_closed();
  void emit(Kind kind, size_t start, Pos s) {
    Pos e = here();
    emit_at(kind, start, pos_, s, e);
  }
  void emit(Kind kind, size_t start, Pos s, std::optional<std::string> owned) {
    Pos e = here();
    emit_at(kind, start, pos_, s, e, std::move(owned));
  }
  static constexpr bool kIds = requires(Sink& k, Kind kind, uint8_t id, size_t at, uint32_t v) {
    k.push_id(kind, id, at, at, v, v, v, v);
  };
  // A NAME or OP token ending at the cursor, with its specific id.
  void emit_id(Kind kind, uint8_t id, size_t start, Pos s) {
    Pos e = here();
    if constexpr (kIds) {
      sink_.push_id(kind, id, start, pos_, s.line, s.col, e.line, e.col);
    } else {
      emit_at(kind, start, pos_, s, e);
    }
  }
  // A token of no text at the cursor's position or at the end (DEDENT,
  // ENDMARKER, the implicit final NEWLINE or NL). Its text is its own empty
  // string; the parser's sink (one with push_id) takes it as the empty slice
  // it equally is, without building a Token.
  void emit_empty(Kind kind, size_t at, Pos s, Pos e) {
    if constexpr (kIds) {
      emit_at(kind, at, at, s, e);
    } else {
      emit_at(kind, at, at, s, e, std::string());
    }
  }
  // Most tokens are plain source slices: a sink that takes them as values
  // (push_span) is spared building and moving a Token for each.
  void emit_at(Kind kind, size_t start, size_t end, Pos s, Pos e) {
    if constexpr (requires(Sink& k) { k.push_span(kind, start, end, s.line, s.col, e.line, e.col); }) {
      sink_.push_span(kind, start, end, s.line, s.col, e.line, e.col);
    } else {
      emit_at(kind, start, end, s, e, std::nullopt);
    }
  }
  void emit_at(Kind kind, size_t start, size_t end, Pos s, Pos e, std::optional<std::string> owned) {
    if constexpr (requires(Sink& k) { k.push_span(kind, start, end, s.line, s.col, e.line, e.col); }) {
      if (!owned) {
        sink_.push_span(kind, start, end, s.line, s.col, e.line, e.col);
        return;
      }
    }
    Token t;
    t.owned_text = std::move(owned);
    t.start = start;
    t.end = end;
    t.start_line = s.line;
    t.start_col = s.col;
    t.end_line = e.line;
    t.end_col = e.col;
    t.kind = kind;
    sink_.push(std::move(t));
  }

  bool step();
  bool indentation();
  bool line_end(size_t start, Pos s);
  bool continuation();
  bool name(size_t start, Pos s);
  bool op(size_t start, Pos s);
  bool close_bracket(char c);
  bool finish();
  bool lex_string(size_t start, Pos s, uint8_t kind, bool raw);
  bool fstring_text();
  bool open_field(FString& f);
  bool fstring_unterminated(const FString& f, bool at_line_end);
  void flush_middle(size_t mstart, Pos ms);
  void finish_middle(size_t mstart, Pos ms, bool allow_empty);
  bool lex_number(size_t start, Pos s);
  bool number_end(size_t start);
  bool digits(bool (*is_digit)(unsigned char), const char* radix, bool* any);

  Sink& sink_;
  std::string_view source_;
  size_t n_;
  uint8_t version_;
  bool strict_;
  bool byte_columns_;
  // [ascii_from_, ascii_to_) holds no byte of 0x80 or above (see here()).
  size_t ascii_from_ = SIZE_MAX;
  size_t ascii_to_ = 0;

  std::vector<uint32_t> indents_;
  std::vector<uint32_t> alt_indents_;
  std::vector<Bracket> brackets_;
  std::vector<FString> fstrings_;
  size_t pos_ = 0;
  size_t line_start_ = 0;
  size_t col_cache_pos_ = 0;
  uint32_t col_cache_chars_ = 0;
  size_t col_cache_line_start_ = 0;
  size_t buf_start_ = 0;                  // where tokenize's line buffer starts
  size_t nul_line_start_ = SIZE_MAX;      // start of the first line with a NUL
  uint32_t nul_line_ = 0;
  uint32_t line_ = 1;
  bool at_line_start_ = true;
  bool line_has_content_ = false;
  bool done_ = false;
  std::optional<LexError> error_;
};

}  // namespace tw::lex

#include "front/lexer/lexer_impl.h"
