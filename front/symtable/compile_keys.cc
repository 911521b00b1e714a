// Folding, equality and repr of mapping-pattern keys (see compile_keys.h).
#include "front/symtable/compile_keys.h"

#include <cmath>
#include <string_view>

#include "front/base/fast_hash.h"
#include "front/tree/repr.h"

namespace tw::parse::compile {
namespace {

// Leading zeros are stripped but one digit is kept: "007" gives "7" and "000" gives "0". A complex
// literal is purely imaginary, so its real part is 0.0.
std::optional<KeyValue> number(const Constant& c) {
  KeyValue v;
  switch (c.kind) {
    case ConstantKind::Int: {
      v.kind = KeyValue::Kind::Int;
      std::string_view d = c.digits.as_str();
      size_t i = 0;
      while (i + 1 < d.size() && d[i] == '0') ++i;
      v.digits.assign(d.data() + i, d.size() - i);
      if (v.digits.empty()) v.digits.assign(1, '0');
      return v;
    }
    case ConstantKind::Float:
      v.kind = KeyValue::Kind::Float;
      v.real = c.value;
      return v;
    case ConstantKind::Complex:
      v.kind = KeyValue::Kind::Complex;
      v.real = 0.0;
      v.imag = c.value;
      return v;
    default:
      return std::nullopt;
  }
}

// Negating an integer sets the sign only when it is nonzero, so `-0` stays equal to `0`. Negating
// a complex value flips both parts: `-3j` has real part -0.0, which key_repr then prints in
// parentheses.
std::optional<KeyValue> signed_number(const Expr& e) {
  if (e.kind == ExprKind::Constant) return number(e.constant.value);
  if (e.kind == ExprKind::UnaryOp && e.unary_op.op == UnaryOperator::USub &&
      e.unary_op.operand->kind == ExprKind::Constant) {
    auto v = number(e.unary_op.operand->constant.value);
    if (!v) return v;
    switch (v->kind) {
      case KeyValue::Kind::Int:
        v->negative = v->digits != "0";
        break;
      case KeyValue::Kind::Float:
        v->real = -v->real;
        break;
      default:
        v->real = -v->real;
        v->imag = -v->imag;
        break;
    }
    return v;
  }
  return std::nullopt;
}

// Large integers may round here; exact comparisons with integers go through int_equals_double
// instead.
double as_double(const KeyValue& v) {
  if (v.kind == KeyValue::Kind::Int) {
    double d = std::strtod(v.digits.c_str(), nullptr);
    return v.negative ? -d : d;
  }
  if (v.kind == KeyValue::Kind::Bool) return v.truth ? 1.0 : 0.0;
  return v.real;
}

// Exact decimal digits of an integral, finite, non-negative double.
std::string exact_digits(double d) {
  // Example: d = 12 gives m = 0.75 and exp = 4, so mant = 3·2^51 and exp = -49. Forty-nine shifts
  // leave mant = 12 and exp = 0, so the result is "12" with no doubling.
  int exp = 0;
  double m = std::frexp(d, &exp);  // d = m * 2^exp, 0.5 <= m < 1
  // Scale the mantissa to a 53-bit integer.
  uint64_t mant = static_cast<uint64_t>(std::ldexp(m, 53));
  exp -= 53;
  while (exp < 0 && (mant & 1) == 0) {
    mant >>= 1;
    ++exp;
  }
  std::string digits = std::to_string(mant);  // most significant first
  // Each pass doubles the decimal string in place, from its last digit, carrying into a new
  // leading digit when needed.
  for (int i = 0; i < exp; ++i) {
    int carry = 0;
    for (size_t k = digits.size(); k-- > 0;) {
      int x = (digits[k] - '0') * 2 + carry;
      digits[k] = static_cast<char>('0' + x % 10);
      carry = x / 10;
    }
    if (carry) digits.insert(digits.begin(), static_cast<char>('0' + carry));
  }
  return digits;
}

// Non-finite and fractional doubles never equal an integer. Either zero equals "0", whose negative
// flag is never set, and past that the sign and the exact digits must match. So 2**53+1 does not
// equal 9007199254740992.0.
bool int_equals_double(const KeyValue& i, double d) {
  if (!std::isfinite(d) || d != std::floor(d)) return false;
  if (d == 0) return i.digits == "0";
  if ((d < 0) != i.negative) return false;
  return exact_digits(std::fabs(d)) == i.digits;
}

bool is_number(KeyValue::Kind k) {
  return k == KeyValue::Kind::Bool || k == KeyValue::Kind::Int || k == KeyValue::Kind::Float ||
         k == KeyValue::Kind::Complex;
}

// Turning bools into the integers 1 and 0 makes `True`, `1` and `1.0` the same key.
KeyValue as_int(const KeyValue& v) {
  if (v.kind != KeyValue::Kind::Bool) return v;
  KeyValue r;
  r.kind = KeyValue::Kind::Int;
  r.digits.assign(1, v.truth ? '1' : '0');
  return r;
}

// Python's numeric hash: the value modulo the Mersenne prime 2^61 - 1, so
// that an integer and a float of the same value agree.
constexpr uint64_t kModulus = (uint64_t{1} << 61) - 1;

uint64_t negate_mod(uint64_t x) { return x == 0 ? 0 : kModulus - x; }

// Reduces the decimal digits modulo 2^61 - 1 one at a time; a negative value is negated in the
// same modulus.
uint64_t int_hash(const KeyValue& v) {
  uint64_t x = 0;
  for (char c : v.digits) {
    // x * 10 + d stays below 2^64 for x < 2^61.
    x = (x * 10 + static_cast<uint64_t>(c - '0')) % kModulus;
  }
  return v.negative ? negate_mod(x) : x;
}

// Takes the mantissa 28 bits at a time. Each step rotates x left by 28 within 61 bits, which
// multiplies it by 2^28 modulo 2^61 - 1, then adds the next chunk; `e` tracks the exponent still
// owed.
uint64_t double_hash(double d) {
  if (std::isnan(d)) return 0;  // never equal to anything; any bucket will do
  if (std::isinf(d)) return d > 0 ? 314159 : negate_mod(314159);
  int e = 0;
  double m = std::frexp(std::fabs(d), &e);
  uint64_t x = 0;
  while (m != 0) {
    x = ((x << 28) & kModulus) | x >> (61 - 28);
    m *= 268435456.0;  // 2^28
    e -= 28;
    auto y = static_cast<uint64_t>(m);
    m -= static_cast<double>(y);
    x += y;
    if (x >= kModulus) x -= kModulus;
  }
  // 2^e modulo 2^61 - 1 is 2^(e mod 61): a rotation.
  int r = e >= 0 ? e % 61 : 61 - 1 - ((-1 - e) % 61);
  x = ((x << r) & kModulus) | x >> (61 - r);
  return d < 0 ? negate_mod(x) : x;
}

}  // namespace

// Keys that keys_equal treats as equal get the same hash: a bool hashes as 1 or 0, like the
// integers 1 and 0. Strings and bytes start from different tags (1 and 2), while None and Ellipsis
// have fixed values.
uint64_t key_hash(const KeyValue& v) {
  switch (v.kind) {
    case KeyValue::Kind::Bool:
      return v.truth ? 1 : 0;
    case KeyValue::Kind::Int:
      return int_hash(v);
    case KeyValue::Kind::Float:
      return double_hash(v.real);
    case KeyValue::Kind::Complex:
      // An imaginary part of zero (either sign) hashes to 0, leaving the
      // real part's hash, as the real number equal to it has.
      return double_hash(v.real) + 1000003 * double_hash(v.imag);
    case KeyValue::Kind::None:
      return 0x4e6f6e65;
    case KeyValue::Kind::Ellipsis:
      return 0x2e2e2e;
    case KeyValue::Kind::Str: {
      FastHasher h;
      h.add(1);
      for (char32_t c : v.constant->str) h.add(c);
      return h.finish();
    }
    case KeyValue::Kind::Bytes: {
      FastHasher h;
      h.add(2);
      for (auto c : v.constant->bytes) h.add(static_cast<unsigned char>(c));
      return h.finish();
    }
  }
  return 0;
}

// Accepts a literal, a negated number, or a signed number plus or minus an unsigned imaginary
// literal, as in `-1+2j`; anything else yields nullopt. Example: `1 - 2j` gives real 1.0 and
// imaginary -2.0.
std::optional<KeyValue> key_value(const Expr& key) {
  if (key.kind == ExprKind::Constant) {
    const Constant& c = key.constant.value;
    KeyValue v;
    switch (c.kind) {
      case ConstantKind::None:
        v.kind = KeyValue::Kind::None;
        return v;
      case ConstantKind::True:
      case ConstantKind::False:
        v.kind = KeyValue::Kind::Bool;
        v.truth = c.kind == ConstantKind::True;
        return v;
      case ConstantKind::Ellipsis:
        v.kind = KeyValue::Kind::Ellipsis;
        return v;
      case ConstantKind::Str:
        v.kind = KeyValue::Kind::Str;
        v.constant = &c;
        return v;
      case ConstantKind::Bytes:
        v.kind = KeyValue::Kind::Bytes;
        v.constant = &c;
        return v;
      default:
        return number(c);
    }
  }
  if (key.kind == ExprKind::UnaryOp) return signed_number(key);
  if (key.kind == ExprKind::BinOp && (key.bin_op.op == Operator::Add || key.bin_op.op == Operator::Sub)) {
    auto l = signed_number(*key.bin_op.left);
    // The right operand must be a plain constant; a negated right operand is not accepted.
    auto r = key.bin_op.right->kind == ExprKind::Constant ? number(key.bin_op.right->constant.value) : std::nullopt;
    if (!l || !r || r->kind != KeyValue::Kind::Complex) return std::nullopt;
    // real + imaginary: the left operand becomes complex(l, 0.0) first.
    double lr = as_double(*l), li = l->kind == KeyValue::Kind::Complex ? l->imag : 0.0;
    KeyValue v;
    v.kind = KeyValue::Kind::Complex;
    if (key.bin_op.op == Operator::Add) {
      v.real = lr + r->real;
      v.imag = li + r->imag;
    } else {
      v.real = lr - r->real;
      v.imag = li - r->imag;
    }
    return v;
  }
  return std::nullopt;
}

// Numbers compare across kinds once bools become integers. A complex number equals a non-complex
// one only when its imaginary part is zero, and an integer against a double uses exact digits.
// Doubles use `==`, so a NaN equals nothing.
bool keys_equal(const KeyValue& a0, const KeyValue& b0) {
  if (is_number(a0.kind) && is_number(b0.kind)) {
    KeyValue a = as_int(a0), b = as_int(b0);
    if (a.kind == KeyValue::Kind::Complex || b.kind == KeyValue::Kind::Complex) {
      const KeyValue& c = a.kind == KeyValue::Kind::Complex ? a : b;
      const KeyValue& o = a.kind == KeyValue::Kind::Complex ? b : a;
      if (o.kind == KeyValue::Kind::Complex) return c.real == o.real && c.imag == o.imag;
      if (c.imag != 0) return false;
      if (o.kind == KeyValue::Kind::Int) return int_equals_double(o, c.real);
      return o.real == c.real;
    }
    if (a.kind == KeyValue::Kind::Int && b.kind == KeyValue::Kind::Int)
      return a.negative == b.negative && a.digits == b.digits;
    if (a.kind == KeyValue::Kind::Int) return int_equals_double(a, b.real);
    if (b.kind == KeyValue::Kind::Int) return int_equals_double(b, a.real);
    return a.real == b.real;
  }
  // Different non-numeric kinds, such as None and Ellipsis, are never equal.
  if (a0.kind != b0.kind) return false;
  switch (a0.kind) {
    case KeyValue::Kind::None:
    case KeyValue::Kind::Ellipsis:
      return true;
    case KeyValue::Kind::Str: {
      const auto& x = a0.constant->str;
      const auto& y = b0.constant->str;
      return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
    }
    case KeyValue::Kind::Bytes: {
      const auto& x = a0.constant->bytes;
      const auto& y = b0.constant->bytes;
      return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
    }
    default:
      return false;
  }
}

std::string key_repr(const KeyValue& v) {
  std::string out;
  switch (v.kind) {
    case KeyValue::Kind::None:
      return "None";
    case KeyValue::Kind::Ellipsis:
      return "Ellipsis";
    case KeyValue::Kind::Bool:
      return v.truth ? "True" : "False";
    case KeyValue::Kind::Int:
      if (v.negative) out += '-';
      out += v.digits;
      return out;
    case KeyValue::Kind::Float:
      return float_repr(v.real, true);
    case KeyValue::Kind::Complex: {
      // Only a real part of +0.0 gives the bare `…j` form; -0.0 keeps the parenthesized form.
      if (v.real == 0 && !std::signbit(v.real)) {
        write_float_repr(out, v.imag, false);
        out += 'j';
        return out;
      }
      out += '(';
      write_float_repr(out, v.real, false);
      size_t at = out.size();
      write_float_repr(out, v.imag, false);
      // The imaginary part keeps its own minus sign; otherwise a '+' is inserted at its start.
      if (out[at] != '-') out.insert(out.begin() + static_cast<ptrdiff_t>(at), '+');
      out += "j)";
      return out;
    }
    case KeyValue::Kind::Str:
    case KeyValue::Kind::Bytes:
      write_constant(out, *v.constant);
      return out;
  }
  return out;
}

}  // namespace tw::parse::compile
