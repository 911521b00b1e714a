// Specific ids: which operator or keyword a NAME or OP token is.
//
// The parser tests tokens against these ids instead of their texts. The
// tokenizer knows the id of every operator from decoding it, and finds a
// keyword's id with one hashed probe while the name's bytes are still in
// cache, so a sink that wants ids (the parser's) never looks at the text
// again. specific_id() is the reference definition; the fast lookups below
// must agree with it (tests/unit/front/grammar/prepare_test.cc checks every text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tw::lex {

// Specific ids. The order is fixed: ranges are tested directly.
enum Sp : uint8_t {
  SP_NONE = 0,
  LPAR = 1, RPAR, LSQB, RSQB, LBRACE, RBRACE, COLON, COMMA, SEMI,     // 1..9
  PLUS = 10, MINUS, STAR, SLASH, VBAR, AMPER, LESS, GREATER, EQUAL,   // 10..18
  DOT = 19, PERCENT, EQEQUAL, NOTEQUAL, LESSEQUAL, GREATEREQUAL,      // 19..24
  TILDE = 25, CIRCUMFLEX, LEFTSHIFT, RIGHTSHIFT, DOUBLESTAR,          // 25..29
  PLUSEQUAL = 30, MINEQUAL, STAREQUAL, SLASHEQUAL, PERCENTEQUAL,      // 30..34
  AMPEREQUAL = 35, VBAREQUAL, CIRCUMFLEXEQUAL, LEFTSHIFTEQUAL,        // 35..38
  RIGHTSHIFTEQUAL = 39, DOUBLESTAREQUAL, DOUBLESLASH, DOUBLESLASHEQUAL,  // 39..42
  AT = 43, ATEQUAL, RARROW, ELLIPSIS, COLONEQUAL, EXCLAMATION, NOTEQUAL_ALT,  // 43..49
  KW_FALSE = 50, KW_NONE, KW_TRUE, KW_AND, KW_AS, KW_ASSERT, KW_ASYNC,  // 50..56
  KW_AWAIT = 57, KW_BREAK, KW_CLASS, KW_CONTINUE, KW_DEF, KW_DEL,      // 57..62
  KW_ELIF = 63, KW_ELSE, KW_EXCEPT, KW_FINALLY, KW_FOR, KW_FROM,       // 63..68
  KW_GLOBAL = 69, KW_IF, KW_IMPORT, KW_IN, KW_IS, KW_LAMBDA,           // 69..74
  KW_NONLOCAL = 75, KW_NOT, KW_OR, KW_PASS, KW_RAISE, KW_RETURN,       // 75..80
  KW_TRY = 81, KW_WHILE, KW_WITH, KW_YIELD,                            // 81..84
  SOFT_MATCH = 85, SOFT_CASE, SOFT_TYPE, SOFT_UNDERSCORE,              // 85..88
};

constexpr bool is_hard_keyword(uint8_t id) { return id >= KW_FALSE && id <= KW_YIELD; }
constexpr bool is_soft_keyword(uint8_t id) { return id >= SOFT_MATCH && id <= SOFT_UNDERSCORE; }
constexpr bool is_open_bracket(uint8_t id) { return id == LPAR || id == LSQB || id == LBRACE; }
constexpr bool is_close_bracket(uint8_t id) { return id == RPAR || id == RSQB || id == RBRACE; }

namespace detail {
// The bytes of a text of 3 to 7 bytes in one word, its length in the top byte,
// so that each keyword test below is one integer compare.
constexpr uint64_t pack_word(std::string_view t) {
  uint64_t v = static_cast<uint64_t>(t.size()) << 56;
  for (size_t i = 0; i < t.size() && i < 7; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(t[i])) << (8 * i);
  return v;
}
}  // namespace detail

// The specific id of a NAME or OP text; 0 when the text is none of them.
// Matched by length, then as one packed word: no hashing, no allocation.
constexpr uint8_t specific_id(std::string_view t) {
  switch (t.size()) {
    case 1:
      switch (t[0]) {
        case '(': return LPAR;
        case ')': return RPAR;
        case '[': return LSQB;
        case ']': return RSQB;
        case '{': return LBRACE;
        case '}': return RBRACE;
        case ':': return COLON;
        case ',': return COMMA;
        case ';': return SEMI;
        case '+': return PLUS;
        case '-': return MINUS;
        case '*': return STAR;
        case '/': return SLASH;
        case '|': return VBAR;
        case '&': return AMPER;
        case '<': return LESS;
        case '>': return GREATER;
        case '=': return EQUAL;
        case '.': return DOT;
        case '%': return PERCENT;
        case '~': return TILDE;
        case '^': return CIRCUMFLEX;
        case '@': return AT;
        case '!': return EXCLAMATION;
        case '_': return SOFT_UNDERSCORE;
        default: return 0;
      }
    case 2:
      switch (t[0]) {
        case '=': return t[1] == '=' ? EQEQUAL : 0;
        case '!': return t[1] == '=' ? NOTEQUAL : 0;
        case '<':
          return t[1] == '=' ? LESSEQUAL : t[1] == '<' ? LEFTSHIFT : t[1] == '>' ? NOTEQUAL_ALT : 0;
        case '>': return t[1] == '=' ? GREATEREQUAL : t[1] == '>' ? RIGHTSHIFT : 0;
        case '*': return t[1] == '*' ? DOUBLESTAR : t[1] == '=' ? STAREQUAL : 0;
        case '+': return t[1] == '=' ? PLUSEQUAL : 0;
        case '-': return t[1] == '=' ? MINEQUAL : t[1] == '>' ? RARROW : 0;
        case '/': return t[1] == '=' ? SLASHEQUAL : t[1] == '/' ? DOUBLESLASH : 0;
        case '%': return t[1] == '=' ? PERCENTEQUAL : 0;
        case '&': return t[1] == '=' ? AMPEREQUAL : 0;
        case '|': return t[1] == '=' ? VBAREQUAL : 0;
        case '^': return t[1] == '=' ? CIRCUMFLEXEQUAL : 0;
        case '@': return t[1] == '=' ? ATEQUAL : 0;
        case ':': return t[1] == '=' ? COLONEQUAL : 0;
        case 'a': return t[1] == 's' ? KW_AS : 0;
        case 'i': return t[1] == 'f' ? KW_IF : t[1] == 'n' ? KW_IN : t[1] == 's' ? KW_IS : 0;
        case 'o': return t[1] == 'r' ? KW_OR : 0;
        default: return 0;
      }
    case 3: case 4: case 5: case 6: case 7:
      switch (detail::pack_word(t)) {
        case detail::pack_word("<<="): return LEFTSHIFTEQUAL;
        case detail::pack_word(">>="): return RIGHTSHIFTEQUAL;
        case detail::pack_word("**="): return DOUBLESTAREQUAL;
        case detail::pack_word("//="): return DOUBLESLASHEQUAL;
        case detail::pack_word("..."): return ELLIPSIS;
        case detail::pack_word("and"): return KW_AND;
        case detail::pack_word("def"): return KW_DEF;
        case detail::pack_word("del"): return KW_DEL;
        case detail::pack_word("for"): return KW_FOR;
        case detail::pack_word("not"): return KW_NOT;
        case detail::pack_word("try"): return KW_TRY;
        case detail::pack_word("None"): return KW_NONE;
        case detail::pack_word("True"): return KW_TRUE;
        case detail::pack_word("elif"): return KW_ELIF;
        case detail::pack_word("else"): return KW_ELSE;
        case detail::pack_word("from"): return KW_FROM;
        case detail::pack_word("pass"): return KW_PASS;
        case detail::pack_word("with"): return KW_WITH;
        case detail::pack_word("case"): return SOFT_CASE;
        case detail::pack_word("type"): return SOFT_TYPE;
        case detail::pack_word("False"): return KW_FALSE;
        case detail::pack_word("async"): return KW_ASYNC;
        case detail::pack_word("await"): return KW_AWAIT;
        case detail::pack_word("break"): return KW_BREAK;
        case detail::pack_word("class"): return KW_CLASS;
        case detail::pack_word("raise"): return KW_RAISE;
        case detail::pack_word("while"): return KW_WHILE;
        case detail::pack_word("yield"): return KW_YIELD;
        case detail::pack_word("match"): return SOFT_MATCH;
        case detail::pack_word("assert"): return KW_ASSERT;
        case detail::pack_word("except"): return KW_EXCEPT;
        case detail::pack_word("global"): return KW_GLOBAL;
        case detail::pack_word("import"): return KW_IMPORT;
        case detail::pack_word("lambda"): return KW_LAMBDA;
        case detail::pack_word("return"): return KW_RETURN;
        case detail::pack_word("finally"): return KW_FINALLY;
        default: return 0;
      }
    case 8:
      if (t == "continue") return KW_CONTINUE;
      if (t == "nonlocal") return KW_NONLOCAL;
      return 0;
    default:
      return 0;
  }
}


namespace detail {

// Keywords by perfect hash: the name's bytes as a little-endian word (all
// keywords have 1 to 8 bytes, none holds a zero byte, so the word also fixes
// the length), multiplied and shifted down to a slot of 128.
inline constexpr uint64_t kKeywordMultiplier = 0x1b77476a8995579fULL;
constexpr unsigned keyword_slot(uint64_t word) { return static_cast<unsigned>((word * kKeywordMultiplier) >> 57); }
constexpr uint64_t word_of(std::string_view t) {
  uint64_t v = 0;
  for (size_t i = 0; i < t.size() && i < 8; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(t[i])) << (8 * i);
  return v;
}

inline constexpr const char* kKeywordTexts[] = {
    "False", "None",   "True",  "and",   "as",    "assert",   "async", "await", "break",  "class",
    "continue", "def", "del",   "elif",  "else",  "except",   "finally", "for", "from",   "global",
    "if",    "import", "in",    "is",    "lambda", "nonlocal", "not",  "or",    "pass",   "raise",
    "return", "try",   "while", "with",  "yield", "match",    "case",  "type",  "_",
};

struct KeywordTable {
  uint64_t words[128];
  uint8_t ids[128];
  bool collision;
  constexpr KeywordTable() : words{}, ids{}, collision(false) {
    for (const char* k : kKeywordTexts) {
      std::string_view t(k);
      unsigned s = keyword_slot(word_of(t));
      if (words[s] != 0) collision = true;
      words[s] = word_of(t);
      ids[s] = specific_id(t);
    }
  }
};
inline constexpr KeywordTable KEYWORDS{};
static_assert(!KEYWORDS.collision, "the keyword multiplier must separate every keyword");

// Operators by first byte: the id alone, followed by "=", doubled, and
// doubled then followed by "=". `punct` marks the bytes the tokenizer takes
// as an operator at all (every other one is an invalid character).
struct OpEntry {
  uint8_t one, eq, dbl, dbl_eq;
  bool punct;
};
struct OpTable {
  OpEntry e[128];
  constexpr OpTable() : e{} {
    for (int c = 0; c < 128; ++c) {
      bool punct = (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
      char t[3] = {static_cast<char>(c), '=', 0};
      e[c].punct = punct;
      if (!punct) continue;
      e[c].one = specific_id(std::string_view(t, 1));
      e[c].eq = specific_id(std::string_view(t, 2));
      char d[3] = {static_cast<char>(c), static_cast<char>(c), '='};
      // "==" is "=" followed by "=", not a doubled operator.
      if (c != '=') {
        e[c].dbl = specific_id(std::string_view(d, 2));
        e[c].dbl_eq = specific_id(std::string_view(d, 3));
      }
    }
  }
};
inline constexpr OpTable OPS{};

}  // namespace detail

// The id of a name of `len` bytes at `p`; `room` bytes may be read from p
// (at least len). Equal to specific_id() of the text for every name.
inline uint8_t keyword_id(const unsigned char* p, size_t len, size_t room) {
  if (len > 8) return 0;
  uint64_t w;
  if (room >= 8) {
    std::memcpy(&w, p, 8);
    if (len < 8) w &= (uint64_t{1} << (8 * len)) - 1;
  } else {
    w = 0;
    for (size_t i = 0; i < len; ++i) w |= static_cast<uint64_t>(p[i]) << (8 * i);
  }
  unsigned s = detail::keyword_slot(w);
  return detail::KEYWORDS.words[s] == w ? detail::KEYWORDS.ids[s] : 0;
}

}  // namespace tw::lex
