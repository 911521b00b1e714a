// String literal values.
//
// Error positions. CPython does not decode the source text directly: it
// first rewrites the body into an ASCII buffer, writing every non-ASCII
// character as a ten-byte `\UXXXXXXXX` escape, and a backslash that starts an
// escape but is followed by a non-ASCII character or by nothing as the six
// bytes `\u005c`; its codec then reports byte positions in that buffer. A
// backslash that is itself the escaped character of a preceding backslash is
// copied as it is, so only a backslash preceded by an even number of
// backslashes can grow. `buffer_offset` recomputes the positions from the code
// points, and only on the error path.
#include "front/literals/strings.h"

#include <algorithm>
#include <cstring>

#include "front/base/scratch.h"
#include "front/unicode/unicode.h"

namespace tw::parse {
namespace {

constexpr uint32_t UNKNOWN = 0xFFFFFFFF;

// Lenient UTF-8 to code points: the source was validated before, so a
// malformed byte (which cannot occur) is passed on as its own value.
void append_code_points(std::string_view text, std::u32string& out) {
  // A byte yields at most one code point: size the output once and write
  // through a pointer (most literals are ASCII, one store per byte).
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0;
  size_t old = out.size();
  out.resize(old + n);
  char32_t* w = out.data() + old;
  while (i < n) {
    // Eight ASCII bytes at a time: the bulk of docstrings and messages.
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      if (word & 0x8080808080808080ULL) break;
      for (size_t k = 0; k < 8; ++k) w[k] = p[i + k];
      w += 8;
      i += 8;
    }
    if (i >= n) break;
    uint32_t b = p[i];
    if (b < 0x80) {
      *w++ = b;
      ++i;
      continue;
    }
    size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > n) {
      *w++ = b;
      ++i;
      continue;
    }
    uint32_t c = b & (0x7F >> len);
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      ok = ok && (p[i + k] & 0xC0) == 0x80;
      c = c << 6 | (p[i + k] & 0x3F);
    }
    if (!ok) {
      *w++ = b;
      ++i;
      continue;
    }
    *w++ = c;
    i += len;
  }
  out.resize(static_cast<size_t>(w - out.data()));
}

// Offset of code point k in CPython's intermediate buffer (see the top).
size_t buffer_offset(const std::u32string& c, size_t k) {
  size_t offset = 0, run = 0;  // run: consecutive backslashes just before index m
  for (size_t m = 0; m < k; ++m) {
    offset += c[m] < 0x80 ? 1 : 10;
    if (c[m] == '\\') {
      if (run % 2 == 0 && (m + 1 == c.size() || c[m + 1] >= 0x80)) offset += 5;
      ++run;
    } else {
      run = 0;
    }
  }
  return offset;
}

bool decode_error(const std::u32string& c, size_t from, size_t to, const char* message, std::string& error) {
  error = "(unicode error) 'unicodeescape' codec can't decode bytes in position ";
  error += std::to_string(buffer_offset(c, from));
  error += '-';
  error += std::to_string(buffer_offset(c, to) - 1);
  error += ": ";
  error += message;
  return false;
}

int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

bool is_unified_ideograph(uint32_t v, unsigned version) {
  static constexpr uint32_t RANGES[][2] = {{0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0x20000, 0x2A6DF},
                                           {0x2A700, 0x2B739}, {0x2B740, 0x2B81D}, {0x2B820, 0x2CEA1},
                                           {0x2CEB0, 0x2EBE0}, {0x30000, 0x3134A}, {0x31350, 0x323AF}};
  for (const auto& r : RANGES)
    if (v >= r[0] && v <= r[1]) return true;
  return version >= 1 && v >= 0x2EBF0 && v <= 0x2EE5D;  // CJK Extension I, Unicode 15.1
}

// "CJK UNIFIED IDEOGRAPH-" + four or five upper-case hexadecimal digits.
uint32_t unified_ideograph(std::string_view hex, unsigned version) {
  if (hex.size() != 4 && hex.size() != 5) return UNKNOWN;
  uint32_t v = 0;
  for (char ch : hex) {
    if (ch >= '0' && ch <= '9')
      v = v * 16 + static_cast<uint32_t>(ch - '0');
    else if (ch >= 'A' && ch <= 'F')
      v = v * 16 + static_cast<uint32_t>(ch - 'A' + 10);
    else
      return UNKNOWN;
  }
  return is_unified_ideograph(v, version) ? v : UNKNOWN;
}

// Jamo short names (Jamo.txt): leading consonants, vowels, trailing
// consonants (the first trailing entry is "no consonant").
constexpr const char* JAMO_L[] = {"G",  "GG", "N", "D",  "DD", "R", "M", "B", "BB", "S",
                                  "SS", "",   "J", "JJ", "C",  "K", "T", "P", "H"};
constexpr const char* JAMO_V[] = {"A",  "AE", "YA", "YAE", "EO", "E",  "YEO", "YE", "O",  "WA", "WAE",
                                  "OE", "YO", "U",  "WEO", "WE", "WI", "YU",  "EU", "YI", "I"};
constexpr const char* JAMO_T[] = {"",   "G",  "GG", "GS", "N",  "NJ", "NH", "D",  "L", "LG", "LM", "LB", "LS", "LT",
                                  "LP", "LH", "M",  "B",  "BS", "S",  "SS", "NG", "J", "C",  "K",  "T",  "P",  "H"};

// The longest entry of `table` that starts `rest` (the first of equally long
// ones), as CPython matches it; -1 when none does.
template <size_t N>
int longest_jamo(std::string_view rest, const char* const (&table)[N], size_t& length) {
  int found = -1;
  size_t best = 0;
  for (size_t i = 0; i < N; ++i) {
    size_t len = std::strlen(table[i]);
    if (found >= 0 && len <= best) continue;
    if (rest.substr(0, len) == table[i]) {
      found = static_cast<int>(i);
      best = len;
    }
  }
  length = best;
  return found;
}

uint32_t hangul_syllable(std::string_view rest) {
  size_t len;
  int l = longest_jamo(rest, JAMO_L, len);
  rest.remove_prefix(len);
  int v = longest_jamo(rest, JAMO_V, len);
  rest.remove_prefix(len);
  int t = longest_jamo(rest, JAMO_T, len);
  rest.remove_prefix(len);
  if (l < 0 || v < 0 || t < 0 || !rest.empty()) return UNKNOWN;
  return 0xAC00 + static_cast<uint32_t>((l * 21 + v) * 28 + t);
}

}  // namespace

std::string_view normalize_newlines(std::string_view text, std::string& scratch) {
  size_t cr = text.find('\r');
  if (cr == std::string_view::npos) return text;
  scratch.assign(text.data(), cr);
  for (size_t i = cr; i < text.size(); ++i) {
    if (text[i] != '\r') {
      scratch += text[i];
    } else {
      scratch += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return scratch;
}

uint32_t lookup_char_name(std::string_view name, unsigned version) {
  // CPython computes these two families and compares their names exactly.
  constexpr std::string_view CJK = "CJK UNIFIED IDEOGRAPH-", HANGUL = "HANGUL SYLLABLE ";
  if (name.substr(0, CJK.size()) == CJK) return unified_ideograph(name.substr(CJK.size()), version);
  if (name.substr(0, HANGUL.size()) == HANGUL) return hangul_syllable(name.substr(HANGUL.size()));
  for (char ch : name)
    if (static_cast<unsigned char>(ch) >= 0x80) return UNKNOWN;
  auto found = lookup_name(name, version);
  return found ? *found : UNKNOWN;
}

// The longest code-point buffer (in code points) a scratch set keeps.
constexpr size_t kMaxKeptCodePoints = 64 * 1024;

bool decode_str_version(std::string_view body, bool raw, unsigned version, std::u32string& out, std::string& error) {
  std::string scratch;
  std::string_view text = normalize_newlines(body, scratch);
  out.clear();
  if (raw || text.find('\\') == std::string_view::npos) {
    out.reserve(text.size());
    append_code_points(text, out);
    return true;
  }
  // The escape walk needs random access to code points; the buffer is kept
  // in the thread's scratch set so that decoding a file's strings allocates
  // it once, and is dropped after a string too long to be worth keeping.
  struct CodePoints {
    std::u32string text;
  };
  std::u32string local;
  CodePoints* kept = scratch::get<CodePoints>();
  std::u32string& c = kept != nullptr ? kept->text : local;
  struct Trim {
    std::u32string& c;
    ~Trim() {
      if (c.capacity() > kMaxKeptCodePoints) std::u32string().swap(c);
    }
  } trim{c};
  c.clear();
  append_code_points(text, c);
  out.reserve(c.size());
  const size_t n = c.size();
  size_t i = 0;
  while (i < n) {
    if (c[i] != '\\') {
      out.push_back(c[i++]);
      continue;
    }
    if (i + 1 == n) {
      out.push_back('\\');
      break;
    }
    const char32_t e = c[i + 1];
    const size_t j = i + 2;
    switch (e) {
      case '\n':
        break;
      case '\\':
      case '\'':
      case '"':
        out.push_back(e);
        break;
      case 'a':
        out.push_back(7);
        break;
      case 'b':
        out.push_back(8);
        break;
      case 'f':
        out.push_back(12);
        break;
      case 'n':
        out.push_back(10);
        break;
      case 'r':
        out.push_back(13);
        break;
      case 't':
        out.push_back(9);
        break;
      case 'v':
        out.push_back(11);
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7': {
        char32_t v = e - '0';
        size_t k = j;
        while (k < n && k < j + 2 && c[k] >= '0' && c[k] <= '7') v = v * 8 + (c[k++] - '0');
        out.push_back(v);
        i = k;
        continue;
      }
      case 'x':
      case 'u':
      case 'U': {
        const size_t want = e == 'x' ? 2 : e == 'u' ? 4 : 8;
        uint32_t v = 0;
        size_t got = 0;
        while (got < want && j + got < n && hex_value(c[j + got]) >= 0) v = v * 16 + hex_value(c[j + got++]);
        if (got < want) {
          const char* message = e == 'x'   ? "truncated \\xXX escape"
                                : e == 'u' ? "truncated \\uXXXX escape"
                                           : "truncated \\UXXXXXXXX escape";
          return decode_error(c, i, j + got, message, error);
        }
        if (v > 0x10FFFF) return decode_error(c, i, j + want, "illegal Unicode character", error);
        out.push_back(v);
        i = j + want;
        continue;
      }
      case 'N': {
        if (j >= n || c[j] != '{') return decode_error(c, i, j, "malformed \\N character escape", error);
        size_t close = j + 1;
        while (close < n && c[close] != '}') ++close;
        if (close == n) return decode_error(c, i, n, "malformed \\N character escape", error);
        if (close == j + 1) return decode_error(c, i, j + 1, "malformed \\N character escape", error);
        std::string name;
        bool ascii = true;
        for (size_t k = j + 1; k < close; ++k) {
          ascii = ascii && c[k] < 0x80;
          name += static_cast<char>(c[k]);
        }
        uint32_t v = ascii ? lookup_char_name(name, version) : UNKNOWN;
        if (v == UNKNOWN) return decode_error(c, i, close + 1, "unknown Unicode character name", error);
        out.push_back(v);
        i = close + 1;
        continue;
      }
      default:  // not an escape: both characters stay
        out.push_back('\\');
        out.push_back(e);
        break;
    }
    i = j;
  }
  return true;
}

Span<Expr*> merge_parts(const std::vector<Part>& parts, bool keep_pieces, Arena& arena) {
  ArenaVec<Expr*> values(arena);
  auto constant = [&](Span<char32_t> text, Loc loc, bool u) {
    Expr* e = arena.make<Expr>();
    e->kind = ExprKind::Constant;
    e->loc = loc;
    e->constant.value = Constant::of_str(text);
    if (u) e->constant.kind = make_ident(arena, "u");
    values.push(e);
  };
  if (keep_pieces) {
    for (const Part& p : parts) {
      if (p.is_literal()) {
        constant(p.value, p.loc, false);
      } else {
        values.push(p.expression);
      }
    }
    return values.freeze();
  }
  // The pending literal: one piece is used as it is; several are joined in
  // `joined` and copied into the arena once, when flushed.
  bool pending = false;
  Span<char32_t> first{};
  std::u32string joined;
  size_t pieces = 0;
  Loc loc{};
  bool u = false;
  auto flush = [&] {
    if (!pending) return;
    Span<char32_t> text = pieces == 1 ? first : arena.copy(joined.data(), joined.size());
    if (text.size() > 0) constant(text, loc, u);
    pending = false;
  };
  for (const Part& p : parts) {
    if (!p.is_literal()) {
      flush();
      values.push(p.expression);
      continue;
    }
    // CPython drops an empty f-string stretch before joining (it neither
    // starts a run nor moves its end), but keeps an empty plain string,
    // whose prefix then decides the run's kind.
    if (p.value.empty() && !p.plain) continue;
    if (!pending) {
      pending = true;
      first = p.value;
      joined.clear();
      pieces = 1;
      loc = p.loc;
      u = p.u_prefix;
      continue;
    }
    if (pieces == 1) joined.assign(first.begin(), first.end());
    joined.append(p.value.begin(), p.value.end());
    ++pieces;
    loc.end_line = p.loc.end_line;
    loc.end_col = p.loc.end_col;
  }
  flush();
  return values.freeze();
}

std::string expression_text(std::string_view text, uint8_t version, bool comment) {
  std::string scratch;
  std::string_view t = normalize_newlines(text, scratch);
  if ((version >= 2 && !comment) || t.find('#') == std::string_view::npos) return std::string(t);
  std::string out;
  out.reserve(t.size());
  char quote = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    char ch = t[i];
    if (ch == '#' && (quote == 0 || version < 2)) {
      size_t nl = t.find('\n', i);
      if (nl == std::string_view::npos) break;
      i = nl;
      ch = '\n';
    } else if (ch == '\'' || ch == '"') {
      if (quote == 0)
        quote = ch;
      else if (quote == ch)
        quote = 0;
    }
    out += ch;
  }
  return out;
}

}  // namespace tw::parse
