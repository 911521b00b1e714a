// The non-template parts of the tokenizer: token texts, character counting,
// messages, string prefixes, identifier checks and whole-file tokenization.
#include "front/lexer/lexer.h"
#include "front/unicode/utf8.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "front/base/internal_error.h"

namespace tw::lex {

// The table is indexed by the Kind's numeric value, so it relies on the enum running from NAME to
// ENDMARKER in this order. Any value past the table gives "?".
const char* kind_name(Kind kind) {
  static const char* const names[] = {
      "NAME",          "NUMBER",         "STRING",      "OP",           "NEWLINE",        "NL",
      "COMMENT",       "INDENT",         "DEDENT",      "FSTRING_START", "FSTRING_MIDDLE", "FSTRING_END",
      "TSTRING_START", "TSTRING_MIDDLE", "TSTRING_END", "ENDMARKER"};
  auto i = static_cast<size_t>(kind);
  return i < std::size(names) ? names[i] : "?";
}

namespace {
// True at the end of `s` or at any byte that is not a 10xxxxxx continuation byte, that is, at the
// start of a UTF-8 character.
bool is_boundary(std::string_view s, size_t at) {
  return at == s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80;
}
}  // namespace

// Both ends must lie on character boundaries even when owned_text is returned instead of the slice
// of `source`.
std::string_view Token::text(std::string_view source) const {
  check_invariant(start <= end && end <= source.size() && is_boundary(source, start) && is_boundary(source, end),
                  "token span outside its source");
  if (owned_text) return *owned_text;
  return source.substr(start, end - start);
}

// 0 selects 3.12 and 1 selects 3.13; any other value selects 3.14.
const IdentifierTables& identifier_tables(uint8_t version) {
  return version == 0 ? identifier_tables_312 : version == 1 ? identifier_tables_313 : identifier_tables_314;
}

// upper_bound finds the first range whose lo is above c. Since the ranges are sorted and disjoint,
// only the range before it can hold c. For example, with ranges [0xC0,0xD6] and [0xD8,0xF6], the
// value 0xD7 finds the second range, and the first range's hi (0xD6) is below 0xD7, so the result
// is false.
bool in_ranges(std::span<const CodeRange> table, uint32_t c) {
  auto it = std::upper_bound(table.begin(), table.end(), c, [](uint32_t v, const CodeRange& r) { return v < r.lo; });
  return it != table.begin() && std::prev(it)->hi >= c;
}

// `index` counts characters while `i` counts bytes. ASCII letters are matched case-insensitively
// through `| 0x20`, and digits are allowed only after the first character. For example, "1a" gives
// (0, '1').
std::optional<std::pair<size_t, char32_t>> first_invalid_identifier_char(std::string_view text,
                                                                         std::span<const CodeRange> start,
                                                                         std::span<const CodeRange> cont) {
  size_t index = 0;
  for (size_t i = 0; i < text.size(); ++index) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      bool ok = (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
      ok = ok || b == '_' || (index != 0 && b >= '0' && b <= '9');
      if (!ok) return std::make_pair(index, static_cast<char32_t>(b));
      ++i;
      continue;
    }
    char32_t c = detail::decode_at(text, i);
    if (!in_ranges(index == 0 ? start : cont, c)) return std::make_pair(index, c);
    i += detail::utf8_len(b);
  }
  return std::nullopt;
}

namespace detail {

// Counts the bytes that are not continuation bytes, one per UTF-8 character. For example, "é" (C3
// A9) counts as 1. Any 8-byte word with no high bit set adds 8 at once.
uint32_t count_chars_long(std::string_view source, size_t from, size_t to) {
  check_invariant(from <= to && to <= source.size(), "column outside its source");
  const auto* p = reinterpret_cast<const unsigned char*>(source.data());
  uint32_t n = 0;
  size_t i = from;
  // Whole words of ASCII first: most lines are ASCII.
  for (; i + 8 <= to; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((w & 0x8080808080808080ull) == 0) {
      n += 8;
      continue;
    }
    for (size_t k = 0; k < 8; ++k) n += (p[i + k] & 0xC0) != 0x80;
  }
  for (; i < to; ++i) n += (p[i] & 0xC0) != 0x80;
  return n;
}

// The lead byte alone picks the length. Bytes past the end read as 0, so a truncated sequence
// never reads outside `s`.
char32_t decode_at(std::string_view s, size_t at) {
  auto b = [&](size_t k) -> uint32_t { return at + k < s.size() ? static_cast<unsigned char>(s[at + k]) : 0; };
  uint32_t c = b(0);
  if (c < 0x80) return c;
  if (c < 0xE0) return ((c & 0x1F) << 6) | (b(1) & 0x3F);
  if (c < 0xF0) return ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  return ((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

// The code point is printed with at least four hex digits. Characters that the version's table
// marks non-printable are shown only by that code.
std::string invalid_character_message(char32_t c, uint8_t version) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c));
  if (in_ranges(identifier_tables(version).NONPRINTABLE, c)) return std::string("invalid non-printable character ") + hex;
  std::string ch;
  parse::append_utf8(ch, c);
  return "invalid character '" + ch + "' (" + hex + ")";
}

// A '\r' at the very end of the text also counts as bare.
bool has_bare_cr(std::string_view text) {
  for (size_t i = text.find('\r'); i != std::string_view::npos; i = text.find('\r', i + 1)) {
    if (i + 1 >= text.size() || text[i + 1] != '\n') return true;
  }
  return false;
}

// Each bare '\r' becomes "\r\n" and an existing "\r\n" stays as it is, so "a\rb" becomes "a\r\nb".
std::string expand_bare_cr(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) out += '\n';
  }
  return out;
}

// Below version 2, at most two letters are accepted, `name[0]` must exist, and "t" is never a
// prefix. From version 2, any of b, r, u, f, t may appear once each. The first forbidden pair in
// list order is written through `clash`; for example, "bt" gives {'b','t'}. Otherwise t gives kind
// 2, f gives kind 1, and the rest give 0, with r setting raw.
std::optional<Prefix> string_prefix(std::string_view name, uint8_t version, std::pair<char, char>* clash) {
  if (version < 2) {
    if (name.size() > 2) return std::nullopt;
    char a = static_cast<char>(name[0] | 0x20);
    if (name.size() == 1) {
      if (a == 'b' || a == 'u') return Prefix{0, false};
      if (a == 'r') return Prefix{0, true};
      if (a == 'f') return Prefix{1, false};
      return std::nullopt;
    }
    char b = static_cast<char>(name[1] | 0x20);
    if ((a == 'b' && b == 'r') || (a == 'r' && b == 'b')) return Prefix{0, true};
    if ((a == 'f' && b == 'r') || (a == 'r' && b == 'f')) return Prefix{1, true};
    return std::nullopt;
  }
  bool seen[5] = {};  // b r u f t
  for (char ch : name) {
    int k;
    switch (ch | 0x20) {
      case 'b': k = 0; break;
      case 'r': k = 1; break;
      case 'u': k = 2; break;
      case 'f': k = 3; break;
      case 't': k = 4; break;
      default: return std::nullopt;
    }
    if (seen[k]) return std::nullopt;
    seen[k] = true;
  }
  bool b = seen[0], r = seen[1], u = seen[2], f = seen[3], t = seen[4];
  const std::pair<char, char> pairs[] = {{'u', 'b'}, {'u', 'r'}, {'u', 'f'}, {'u', 't'},
                                         {'b', 'f'}, {'b', 't'}, {'f', 't'}};
  auto has = [&](char c) { return c == 'b' ? b : c == 'r' ? r : c == 'u' ? u : c == 'f' ? f : t; };
  for (const auto& p : pairs) {
    if (has(p.first) && has(p.second)) {
      *clash = p;
      return std::nullopt;
    }
  }
  return Prefix{static_cast<uint8_t>(t ? 2 : f ? 1 : 0), r};
}

}  // namespace detail

// Capacity is guessed as one token per six source bytes plus 16. Tokens are moved out only when
// run() reports no error.
Tokenized tokenize(std::string_view source, uint8_t version) {
  TokenList list;
  list.tokens.reserve(source.size() / 6 + 16);
  Lexer<TokenList> lexer(source, list, version, false, false);
  Tokenized out;
  out.error = lexer.run();
  if (!out.error) out.tokens = std::move(list.tokens);
  return out;
}

// Uses the version from configured_version().
Tokenized tokenize(std::string_view source) { return tokenize(source, configured_version()); }

}  // namespace tw::lex
