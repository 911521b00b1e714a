// Mapping-pattern keys as the compiler sees them.
//
// CPython folds signed and complex number literals (`-1`, `1+2j`) into
// constants before it compiles a `match` statement, and then refuses a
// mapping pattern whose constant keys repeat by Python equality: 1, 1.0,
// True and 1+0j are one key; 0.0 and -0.0 are one key. These helpers fold a
// key, compare two folded keys and write the repr that the message quotes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "front/tree/ast.h"

namespace tw::parse::compile {

struct KeyValue {
  enum class Kind : uint8_t { None, Bool, Int, Float, Complex, Str, Bytes, Ellipsis } kind = Kind::None;
  bool negative = false;  // Int: the sign (never set for zero)
  std::string digits;     // Int: decimal digits without sign
  double real = 0;        // Float: the value; Complex: the real part
  double imag = 0;        // Complex: the imaginary part
  bool truth = false;     // Bool
  const Constant* constant = nullptr;  // Str, Bytes
};

// The folded value of a literal key; absent for anything else (attribute
// lookups, or a form the compiler would not fold).
std::optional<KeyValue> key_value(const Expr& key);
// Python's == between two folded keys.
bool keys_equal(const KeyValue& a, const KeyValue& b);
// A hash that agrees with keys_equal: equal keys (1, 1.0, True, 1+0j) hash
// alike. Numbers hash as Python hashes them, by their value modulo 2^61 - 1.
uint64_t key_hash(const KeyValue& v);
// Python's repr() of a folded key.
std::string key_repr(const KeyValue& v);

}  // namespace tw::parse::compile
