// Python repr() writers (see repr.h).
//
// Floats: std::to_chars in its shortest form gives the shortest digit string
// that reads back as the same double and, among those, the one nearest the
// exact binary value -- the digits Python's repr picks (David Gay's mode 0).
// What is left is Python's layout: fixed notation for decimal exponents -4
// to 15, scientific with a signed two-digit exponent otherwise.
#include "front/tree/repr.h"
#include "front/unicode/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "front/base/internal_error.h"
#include "front/unicode/unicode.h"

namespace tw::parse {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void put_hex(std::string& out, uint32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(v >> shift) & 0xF]);
}

void put_utf8(std::string& out, uint32_t cp) { append_utf8(out, cp); }

// Python prefers single quotes and switches only to avoid escaping.
template <typename Seq>
char choose_quote(const Seq& seq) {
  bool single = false;
  bool dbl = false;
  for (auto c : seq) {
    if (c == '\'') single = true;
    if (c == '"') dbl = true;
  }
  return single && !dbl ? '"' : '\'';
}

// One ASCII code point or byte, escaped as both str and bytes repr do.
void put_ascii(std::string& out, uint32_t c, char quote) {
  switch (c) {
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\\': out += "\\\\"; return;
  }
  if (c == static_cast<uint32_t>(quote)) {
    out.push_back('\\');
    out.push_back(quote);
  } else if (c < 0x20 || c >= 0x7F) {
    out += "\\x";
    put_hex(out, c, 2);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

// Decodes UTF-8 leniently: identifiers are valid UTF-8, but a stray byte
// must not make us read past the end, so it becomes U+FFFD.
std::u32string decode_utf8(std::string_view s) {
  std::u32string cps;
  cps.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
      cps.push_back(0xFFFD);
      ++i;
      continue;
    }
    uint32_t cp = len == 1 ? b : b & (0x7F >> len);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (t & 0x3F);
    }
    if (!ok) {
      cps.push_back(0xFFFD);
      ++i;
      continue;
    }
    cps.push_back(cp);
    i += len;
  }
  return cps;
}

}  // namespace

void write_str_repr(std::string& out, std::u32string_view code_points) {
  char quote = choose_quote(code_points);
  out.push_back(quote);
  for (char32_t ch : code_points) {
    uint32_t c = ch;
    if (c < 0x80) {
      put_ascii(out, c, quote);
    } else if (!is_nonprintable(c)) {
      put_utf8(out, c);
    } else if (c < 0x100) {
      out += "\\x";
      put_hex(out, c, 2);
    } else if (c < 0x10000) {
      out += "\\u";
      put_hex(out, c, 4);
    } else {
      out += "\\U";
      put_hex(out, c, 8);
    }
  }
  out.push_back(quote);
}

void write_ident(std::string& out, std::string_view utf8) {
  bool plain = true;
  for (unsigned char c : utf8) {
    if (c < 0x21 || c > 0x7E || c == '\\' || c == '\'') {
      plain = false;
      break;
    }
  }
  if (plain) {
    out.push_back('\'');
    out += utf8;
    out.push_back('\'');
    return;
  }
  write_str_repr(out, decode_utf8(utf8));
}

void write_bytes_repr(std::string& out, std::string_view bytes) {
  char quote = choose_quote(bytes);
  out.push_back('b');
  out.push_back(quote);
  for (char b : bytes) put_ascii(out, static_cast<unsigned char>(b), quote);
  out.push_back(quote);
}

void write_float_repr(std::string& out, double value, bool add_dot_zero) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  if (std::signbit(value)) out.push_back('-');
  if (std::isinf(value)) {
    out += "inf";
    return;
  }
  if (value == 0) {
    out += add_dot_zero ? "0.0" : "0";
    return;
  }
  // Shortest round-trip digits in scientific form: "d[.ddd]e[+-]xx".
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);
  size_t e_pos = sci.find('e');
  char digits[24];
  size_t n = 0;
  for (size_t i = 0; i < e_pos; ++i) {
    if (sci[i] != '.') digits[n++] = sci[i];
  }
  int exp = 0;
  std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  std::string_view d(digits, n);

  if (exp >= -4 && exp <= 15) {
    if (exp >= 0) {
      size_t int_len = static_cast<size_t>(exp) + 1;
      if (d.size() > int_len) {
        out += d.substr(0, int_len);
        out.push_back('.');
        out += d.substr(int_len);
      } else {
        out += d;
        out.append(int_len - d.size(), '0');
        if (add_dot_zero) out += ".0";
      }
    } else {
      out += "0.";
      out.append(static_cast<size_t>(-exp - 1), '0');
      out += d;
    }
    return;
  }
  out.push_back(d[0]);
  if (d.size() > 1) {
    out.push_back('.');
    out += d.substr(1);
  }
  out.push_back('e');
  out.push_back(exp < 0 ? '-' : '+');
  int mag = exp < 0 ? -exp : exp;
  if (mag < 10) out.push_back('0');
  out += std::to_string(mag);
}

void write_constant(std::string& out, const Constant& constant) {
  switch (constant.kind) {
    case ConstantKind::None: out += "None"; return;
    case ConstantKind::True: out += "True"; return;
    case ConstantKind::False: out += "False"; return;
    case ConstantKind::Ellipsis: out += "Ellipsis"; return;
    case ConstantKind::Str:
      write_str_repr(out, std::u32string_view(constant.str.ptr, constant.str.len));
      return;
    case ConstantKind::Bytes:
      write_bytes_repr(out, std::string_view(reinterpret_cast<const char*>(constant.bytes.ptr), constant.bytes.len));
      return;
    case ConstantKind::Int: out += constant.digits.as_str(); return;
    case ConstantKind::Float: write_float_repr(out, constant.value, true); return;
    case ConstantKind::Complex:
      write_float_repr(out, constant.value, false);
      out.push_back('j');
      return;
  }
  throw InternalError("constant kind out of range");
}

std::string float_repr(double value, bool add_dot_zero) {
  std::string out;
  write_float_repr(out, value, add_dot_zero);
  return out;
}

}  // namespace tw::parse
