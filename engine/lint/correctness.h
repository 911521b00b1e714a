// The correctness rules TK101..TK107: code that runs but very likely does
// not do what its author meant (a shared mutable default, a repeated literal
// dictionary key, `is` against a literal, a bare `except`, a statement after
// `return`, `assert (x, "msg")`, a jump out of `finally`).
//
// They read the syntax tree alone (no scopes, no source text), so they run
// for every module that compiles. Findings carry the node's `Loc`; the lint
// pipeline turns its start into a row position, gates, suppresses, orders
// and de-duplicates them, so the order in which they are collected here never
// shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "front/tree/ast.h"

namespace tw::engine::correctness {

struct Finding {
  const char* code = "";  // "TK101" .. "TK107"
  tw::parse::Loc loc;     // only the start is used
  std::string message;
};

// Every TK101..TK107 finding of a module: the terminator test of the module
// body, then a walk of every statement and expression at any depth.
void check_module(tw::parse::Span<tw::parse::Stmt*> body, std::vector<Finding>& findings);

// TK105 for one statement list: the statement right after the first
// `return`, `raise`, `break` or `continue`, when there is one.
void check_statement_list(tw::parse::Span<tw::parse::Stmt*> statements, std::vector<Finding>& findings);

// TK101 for one parameter list (def, async def or lambda).
void check_defaults(const tw::parse::Arguments& arguments, std::vector<Finding>& findings);

// TK102 for the keys of one dictionary display (null keys are `**mapping`).
void check_dictionary(tw::parse::Span<tw::parse::Expr*> keys, std::vector<Finding>& findings);

// TK103 for one comparison.
void check_comparison(const tw::parse::Expr& compare, std::vector<Finding>& findings);

bool is_mutable_default(const tw::parse::Expr& expr);
bool is_literal_key(const tw::parse::Expr& expr);

// The value of a literal dictionary key as Python compares it: 1, 1.0, True
// and +1 are one key; 0, -0.0, 0j and False another.
struct KeyValue {
  enum class Kind : uint8_t { Number, Complex, Str, Bytes, None, Ellipsis, Tuple };
  Kind kind = Kind::None;
  std::string text;       // Number: canonical text; Complex: real part; Bytes: the bytes
  std::string imaginary;  // Complex: imaginary part
  std::u32string points;  // Str
  std::vector<KeyValue> elements;  // Tuple

  friend bool operator==(const KeyValue&, const KeyValue&) = default;
};

std::optional<KeyValue> key_value(const tw::parse::Expr& expr);
KeyValue constant_key(const tw::parse::Constant& constant, bool negate);
// Canonical text of a double: "0" for either zero, the exact integer digits
// for an integral value, and the bit pattern otherwise, so that only keys
// Python finds equal share a text.
std::string float_key(double value);

}  // namespace tw::engine::correctness
