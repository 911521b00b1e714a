// Values of number literals.
//
// The tokenizer has already checked the form of the literal, so this only
// converts: integers exactly to decimal text (any size for hexadecimal, octal
// and binary; CPython's 4300-digit limit for decimal), floats and imaginary
// parts with correct rounding through std::from_chars.
#include "front/literals/literals.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace tw::parse {
namespace {

constexpr uint64_t LIMB_BASE = 1000000000;  // 10^9: limbs print as nine decimal digits

// CPython's default sys.get_int_max_str_digits().
constexpr size_t MAX_DECIMAL_DIGITS = 4300;

unsigned digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return 0;
}

// Decimal text of the natural number written with `digits` in `radix`
// (2, 8 or 16). Digits are taken in chunks whose value fits 32 bits, so each
// chunk costs one multiply-add pass over the limbs: a 100,000-digit
// hexadecimal literal takes about a tenth of a second, not minutes.
std::string radix_to_decimal(std::string_view digits, unsigned radix) {
  size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return "0";
  digits.remove_prefix(first);
  const size_t chunk = radix == 16 ? 8 : radix == 8 ? 10 : 32;  // radix^chunk <= 2^32
  std::vector<uint32_t> limbs;                                  // least significant first, each < 10^9
  limbs.reserve(digits.size() * 13 / 10 / 9 + 2);               // log10(16) < 1.3 decimal digits per digit
  size_t pos = 0;
  size_t len = digits.size() % chunk == 0 ? chunk : digits.size() % chunk;
  while (pos < digits.size()) {
    uint64_t multiplier = 1, value = 0;
    for (size_t k = 0; k < len; ++k) {
      multiplier *= radix;
      value = value * radix + digit_value(digits[pos + k]);
    }
    uint64_t carry = value;
    for (uint32_t& limb : limbs) {
      uint64_t t = limb * multiplier + carry;
      limb = static_cast<uint32_t>(t % LIMB_BASE);
      carry = t / LIMB_BASE;
    }
    while (carry != 0) {
      limbs.push_back(static_cast<uint32_t>(carry % LIMB_BASE));
      carry /= LIMB_BASE;
    }
    pos += len;
    len = chunk;
  }
  if (limbs.empty()) return "0";
  std::string out = std::to_string(limbs.back());
  out.reserve(out.size() + (limbs.size() - 1) * 9);
  char buf[9];
  for (size_t i = limbs.size() - 1; i-- > 0;) {
    uint32_t v = limbs[i];
    for (int k = 8; k >= 0; --k) {
      buf[k] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    out.append(buf, 9);
  }
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal exponent (saturated) of the leading significant digit of a
// well-formed decimal float text; used only to tell overflow from underflow.
int64_t magnitude(std::string_view text) {
  size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    size_t i = e + 1;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; i < text.size(); ++i) {
      exponent = exponent * 10 + (text[i] - '0');
      if (exponent > 1000000000) exponent = 1000000000;
    }
    if (negative) exponent = -exponent;
  }
  size_t point = mantissa.find('.');
  if (point == std::string_view::npos) point = mantissa.size();
  size_t lead = mantissa.find_first_not_of("0.");
  if (lead == std::string_view::npos) return INT64_MIN;  // zero
  int64_t position = lead < point ? static_cast<int64_t>(point - lead) - 1 : -static_cast<int64_t>(lead - point);
  return position + exponent;
}

// Decimal float text: digits with an optional fraction and exponent.
bool is_float_text(std::string_view t) {
  size_t i = 0, n = t.size(), mantissa_digits = 0;
  while (i < n && is_digit(t[i])) ++i, ++mantissa_digits;
  if (i < n && t[i] == '.') {
    ++i;
    while (i < n && is_digit(t[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (i < n && t[i] == 'e') {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    size_t start = i;
    while (i < n && is_digit(t[i])) ++i;
    if (i == start) return false;
  }
  return i == n;
}

}  // namespace

bool parse_float(std::string_view text, double& value) {
  if (!is_float_text(text)) return false;
  double d = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), d, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone; Python gives inf or 0.0.
    d = magnitude(text) > 0 ? HUGE_VAL : 0.0;
  } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
    return false;
  }
  value = d;
  return true;
}

std::optional<Constant> number(std::string_view text, Arena& arena, std::string& error) {
  // Most literals have neither underscores nor capitals and are read in
  // place; only the others are copied without underscores, in lower case.
  std::string copy;
  std::string_view t = text;
  if (t.find_first_of("_ABCDEFJOXB") != std::string_view::npos) {
    copy.reserve(text.size());
    for (char c : text) {
      if (c == '_') continue;
      copy += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    t = copy;
  }
  auto as_float = [&](std::string_view f, ConstantKind kind) -> std::optional<Constant> {
    double v;
    if (!parse_float(f, v)) {
      error = "invalid float literal ";
      error += f;
      return std::nullopt;
    }
    return kind == ConstantKind::Float ? Constant::of_float(v) : Constant::of_complex(v);
  };
  if (!t.empty() && t.back() == 'j') return as_float(t.substr(0, t.size() - 1), ConstantKind::Complex);
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'o' || t[1] == 'b')) {
    std::string digits = radix_to_decimal(t.substr(2), t[1] == 'x' ? 16 : t[1] == 'o' ? 8 : 2);
    return Constant::of_int(make_ident(arena, digits));
  }
  if (t.find_first_of(".e") != std::string_view::npos) return as_float(t, ConstantKind::Float);
  size_t first = t.find_first_not_of('0');
  if (first == std::string_view::npos) return Constant::of_int(make_ident(arena, "0"));
  std::string_view digits = t.substr(first);
  if (digits.size() > MAX_DECIMAL_DIGITS) {
    error = "Exceeds the limit (4300 digits) for integer string conversion: value has " +
            std::to_string(digits.size()) +
            " digits; use sys.set_int_max_str_digits() to increase the limit - Consider hexadecimal for huge "
            "integer literals to avoid decimal conversion limits.";
    return std::nullopt;
  }
  if (std::all_of(digits.begin(), digits.end(), is_digit)) return Constant::of_int(make_ident(arena, digits));
  std::string cleaned(digits);  // never for tokenizer output: other characters count as 0
  for (char& c : cleaned)
    if (!is_digit(c)) c = '0';
  return Constant::of_int(make_ident(arena, cleaned));
}

}  // namespace tw::parse
