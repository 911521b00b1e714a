// The correctness rules; see correctness.h.
//
// Two walks: `Checks` reaches every node of the module and runs the per-node
// tests, and `Finally` searches one `finally` block for jumps out of it
// without entering nested functions or classes. Repeated dictionary keys are
// found with a hash map keyed by an injective encoding of each key's value,
// so a display of a hundred thousand keys costs one probe per key rather
// than a comparison with every earlier key.
#include "engine/lint/correctness.h"

#include <cmath>
#include <cstring>

#include "front/base/fast_hash.h"
#include "front/base/stack_limit.h"
#include "front/tree/visitor.h"

namespace tw::engine::correctness {

using tw::parse::Arguments;
using tw::parse::CmpOperator;
using tw::parse::Constant;
using tw::parse::ConstantKind;
using tw::parse::Expr;
using tw::parse::ExprKind;
using tw::parse::Span;
using tw::parse::Stmt;
using tw::parse::StmtKind;
using tw::parse::UnaryOperator;

namespace {

// TK102 has no constant here because its message carries the earlier key's line number and is
// built in check_dictionary.
constexpr const char* MSG_TK101 = "Mutable default state is shared across calls.";
constexpr const char* MSG_TK103 =
    "Identity comparison uses a non-singleton literal; review whether equality is intended.";
constexpr const char* MSG_TK104 = "Bare except also catches process-control exceptions such as KeyboardInterrupt.";
constexpr const char* MSG_TK105 = "Statement follows an unconditional control-flow terminator in this block.";
constexpr const char* MSG_TK106 = "A nonempty tuple assertion tests the tuple's truthiness, not its first element.";
constexpr const char* MSG_TK107 = "Control flow leaves finally and can override a pending exception or return.";

// True and False are not counted as numbers, so a comparison such as `x is True` is not treated as
// a non-singleton literal.
bool is_number(const Constant& c) {
  return c.kind == ConstantKind::Int || c.kind == ConstantKind::Float || c.kind == ConstantKind::Complex;
}

// Matches only a unary plus or minus applied directly to a numeric constant; `--1` fails because
// the inner operand is itself a UnaryOp, not a Constant.
bool is_signed_number(const Expr& e) {
  return e.kind == ExprKind::UnaryOp &&
         (e.unary_op.op == UnaryOperator::UAdd || e.unary_op.op == UnaryOperator::USub) &&
         e.unary_op.operand->kind == ExprKind::Constant && is_number(e.unary_op.operand->constant.value);
}

// Strings, bytes, numbers, signed numbers and any tuple count, even a tuple holding names; None,
// True, False and Ellipsis are left out because each is a singleton.
bool is_non_singleton_literal(const Expr& e) {
  if (e.kind == ExprKind::Constant) {
    ConstantKind k = e.constant.value.kind;
    return k == ConstantKind::Str || k == ConstantKind::Bytes || is_number(e.constant.value);
  }
  return is_signed_number(e) || e.kind == ExprKind::Tuple;
}

// An injective byte encoding of a key value: a tag, then length-prefixed
// payloads, so equal encodings mean equal values.
void put_len(std::string& out, size_t n) {
  // The prefix is always eight bytes in native byte order, so every payload is delimited the same
  // way; the encoding is only compared within one run and never decoded.
  uint64_t v = n;
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Each value becomes a kind tag followed by its payload. For example, Number "12" becomes the tag,
// an eight-byte 2, then "12". None and Ellipsis are the tag alone. check_stack guards the
// recursion for deeply nested tuple keys.
void encode(const KeyValue& k, std::string& out) {
  tw::parse::check_stack("dictionary key");
  out.push_back(static_cast<char>('0' + static_cast<int>(k.kind)));
  switch (k.kind) {
    case KeyValue::Kind::Number:
    case KeyValue::Kind::Bytes:
      put_len(out, k.text.size());
      out += k.text;
      break;
    case KeyValue::Kind::Complex:
      put_len(out, k.text.size());
      out += k.text;
      put_len(out, k.imaginary.size());
      out += k.imaginary;
      break;
    case KeyValue::Kind::Str:
      put_len(out, k.points.size());
      // Code points are copied as raw char32_t bytes, so the length prefix counts code points, not
      // bytes.
      out.append(reinterpret_cast<const char*>(k.points.data()), k.points.size() * sizeof(char32_t));
      break;
    // Every element's encoding is self-delimiting because it has a tag and length prefixes. The
    // concatenation therefore stays unambiguous: (1, 2) and ((1,), 2) encode differently.
    case KeyValue::Kind::Tuple:
      put_len(out, k.elements.size());
      for (const KeyValue& e : k.elements) encode(e, out);
      break;
    case KeyValue::Kind::None:
    case KeyValue::Kind::Ellipsis:
      break;
  }
}

// Decimal digits of a non-negative integer text, doubled in place.
void double_decimal(std::string& digits) {
  // Digits are processed from right to left with a carry. For "57": 7*2=14 gives '4' with carry 1,
  // then 5*2+1=11 gives '1' with carry 1, and the final carry is prepended, giving "114". The
  // input must be all '0'–'9'.
  int carry = 0;
  for (size_t i = digits.size(); i-- > 0;) {
    int d = (digits[i] - '0') * 2 + carry;
    digits[i] = static_cast<char>('0' + d % 10);
    carry = d / 10;
  }
  if (carry) digits.insert(digits.begin(), static_cast<char>('0' + carry));
}

void report(std::vector<Finding>& findings, const char* code, const tw::parse::Loc& loc, std::string message) {
  findings.push_back(Finding{code, loc, std::move(message)});
}

// Searches one `finally` block for `return` anywhere and for `break` and
// `continue` outside the block's own loops.
struct Finally : tw::parse::Visitor<Finally> {
  // This references the caller's vector, which must outlive the visitor; Checks shares the same
  // vector.
  std::vector<Finding>& findings;
  // Counts the loops entered inside the finally block. A break or continue at depth zero would
  // transfer control out of the finally.
  uint32_t loop_depth = 0;

  explicit Finally(std::vector<Finding>& f) : findings(f) {}

  // A return is reported at any depth, even inside a loop. Only a loop's body raises the depth:
  // break or continue in its else clause belongs to an enclosing loop. Nested functions and
  // classes are skipped because their jumps stay inside them. Other compound statements rely on
  // walk_stmt to reach their nested statements.
  void visit_stmt(const Stmt& s) {
    tw::parse::check_stack("finally search");
    switch (s.kind) {
      case StmtKind::Return:
        report(findings, "TK107", s.loc, MSG_TK107);
        return;
      case StmtKind::Break:
      case StmtKind::Continue:
        if (loop_depth == 0) report(findings, "TK107", s.loc, MSG_TK107);
        return;
      case StmtKind::For:
      case StmtKind::AsyncFor:
        ++loop_depth;
        for (const Stmt* b : s.for_.body) visit_stmt(*b);
        --loop_depth;
        for (const Stmt* b : s.for_.orelse) visit_stmt(*b);
        return;
      case StmtKind::While:
        ++loop_depth;
        for (const Stmt* b : s.while_.body) visit_stmt(*b);
        --loop_depth;
        for (const Stmt* b : s.while_.orelse) visit_stmt(*b);
        return;
      case StmtKind::FunctionDef:
      case StmtKind::AsyncFunctionDef:
      case StmtKind::ClassDef:
        return;
      default:
        tw::parse::walk_stmt(*this, s);
    }
  }
  // Expressions hold no statements; lambdas are not entered.
  void visit_expr(const Expr&) {}
  // These empty overrides keep patterns, argument defaults and type parameters out of the search.
  void visit_pattern(const tw::parse::Pattern&) {}
  void visit_arguments(const Arguments&) {}
  void visit_type_param(const tw::parse::TypeParam&) {}
};

// Runs the per-node tests. Each visit checks the statement lists a node owns, then walks on into
// its children, so every nested list is checked exactly at its owner.
struct Checks : tw::parse::Visitor<Checks> {
  std::vector<Finding>& findings;

  explicit Checks(std::vector<Finding>& f) : findings(f) {}

  void visit_stmt(const Stmt& s) {
    switch (s.kind) {
      case StmtKind::FunctionDef:
      case StmtKind::AsyncFunctionDef:
        // Default values are tested before the body so the findings follow source order within the
        // header.
        check_defaults(*s.function_def.args, findings);
        check_statement_list(s.function_def.body, findings);
        break;
      case StmtKind::ClassDef:
        check_statement_list(s.class_def.body, findings);
        break;
      case StmtKind::For:
      case StmtKind::AsyncFor:
        check_statement_list(s.for_.body, findings);
        check_statement_list(s.for_.orelse, findings);
        break;
      case StmtKind::While:
        check_statement_list(s.while_.body, findings);
        check_statement_list(s.while_.orelse, findings);
        break;
      case StmtKind::If:
        check_statement_list(s.if_.body, findings);
        check_statement_list(s.if_.orelse, findings);
        break;
      case StmtKind::With:
      case StmtKind::AsyncWith:
        check_statement_list(s.with.body, findings);
        break;
      case StmtKind::Try:
      case StmtKind::TryStar: {
        // A new Finally is created for each try, so loop_depth starts at zero. Loops that enclose
        // the try do not count, since a break there still leaves the finally.
        Finally fin(findings);
        for (const Stmt* f : s.try_.finalbody) fin.visit_stmt(*f);
        check_statement_list(s.try_.body, findings);
        check_statement_list(s.try_.orelse, findings);
        check_statement_list(s.try_.finalbody, findings);
        break;
      }
      case StmtKind::Assert: {
        const Expr& t = *s.assert_.test;
        // `assert (x, "msg")` is always true. A starred element exempts the tuple because `(*xs,)`
        // can be empty and therefore false.
        if (t.kind == ExprKind::Tuple && !t.tuple.elts.empty()) {
          bool starred = false;
          for (const Expr* e : t.tuple.elts) starred = starred || e->kind == ExprKind::Starred;
          if (!starred) report(findings, "TK106", t.loc, MSG_TK106);
        }
        break;
      }
      case StmtKind::Match:
        for (const tw::parse::MatchCase& c : s.match.cases) check_statement_list(c.body, findings);
        break;
      default:
        break;
    }
    tw::parse::walk_stmt(*this, s);
  }

  // A null type means a bare `except:`. This override replaces the default traversal, so it visits
  // the type and the body itself; without the last two lines nothing inside the handler would be
  // checked.
  void visit_excepthandler(const tw::parse::ExceptHandler& h) {
    if (!h.type) report(findings, "TK104", h.loc, MSG_TK104);
    check_statement_list(h.body, findings);
    if (h.type) visit_expr(*h.type);
    for (const Stmt* s : h.body) visit_stmt(*s);
  }

  // walk_expr runs after the kind-specific test so nested dictionaries, comparisons and lambdas
  // inside e are reached too.
  void visit_expr(const Expr& e) {
    switch (e.kind) {
      case ExprKind::Compare:
        check_comparison(e, findings);
        break;
      case ExprKind::Dict:
        check_dictionary(e.dict.keys, findings);
        break;
      case ExprKind::Lambda:
        check_defaults(*e.lambda.args, findings);
        break;
      default:
        break;
    }
    tw::parse::walk_expr(*this, e);
  }
};

}  // namespace

void check_module(Span<Stmt*> body, std::vector<Finding>& findings) {
  // The module's top-level list is checked here because Checks only checks lists that belong to
  // statements.
  check_statement_list(body, findings);
  Checks checks(findings);
  for (const Stmt* s : body) checks.visit_stmt(*s);
}

void check_statement_list(Span<Stmt*> statements, std::vector<Finding>& findings) {
  // Only the first terminator in the list matters. Exactly one TK105 is reported, at the statement
  // right after it, and the scan stops: [return, a, b] yields one finding at a. A return nested
  // inside an if does not end the outer list.
  for (size_t i = 0; i < statements.size(); ++i) {
    StmtKind k = statements[i]->kind;
    if (k == StmtKind::Return || k == StmtKind::Raise || k == StmtKind::Break || k == StmtKind::Continue) {
      if (i + 1 < statements.size()) report(findings, "TK105", statements[i + 1]->loc, MSG_TK105);
      return;
    }
  }
}

// Flags literal lists, dicts and sets and their comprehensions, plus tuples that contain one at
// any depth. A call such as `list()` is not flagged.
bool is_mutable_default(const Expr& e) {
  tw::parse::check_stack("default value");
  switch (e.kind) {
    case ExprKind::List:
    case ExprKind::Dict:
    case ExprKind::Set:
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::DictComp:
      return true;
    case ExprKind::Tuple:
      for (const Expr* x : e.tuple.elts)
        if (is_mutable_default(*x)) return true;
      return false;
    default:
      return false;
  }
}

void check_defaults(const Arguments& a, std::vector<Finding>& findings) {
  for (const Expr* d : a.defaults)
    if (is_mutable_default(*d)) report(findings, "TK101", d->loc, MSG_TK101);
  // kw_defaults can hold null entries for keyword-only parameters that have no default, hence the
  // check on d.
  for (const Expr* d : a.kw_defaults)
    if (d && is_mutable_default(*d)) report(findings, "TK101", d->loc, MSG_TK101);
}

// A key counts as literal if it is a constant, a signed number, or a tuple made only of these; the
// empty tuple qualifies. This screen ensures key_value sees a sign only on numbers.
bool is_literal_key(const Expr& e) {
  tw::parse::check_stack("dictionary key");
  if (e.kind == ExprKind::Constant || is_signed_number(e)) return true;
  if (e.kind != ExprKind::Tuple) return false;
  for (const Expr* x : e.tuple.elts)
    if (!is_literal_key(*x)) return false;
  return true;
}

// Integer-valued floats get the same decimal text as an Int with that value, so 1.0 and 1 collide
// as they do under Python equality. Both zeros map to "0". NaN and non-integers are keyed by their
// bit pattern behind a prefix that no integer text can start with.
std::string float_key(double v) {
  if (v == 0.0) return "0";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  if (std::isnan(v) || v != std::trunc(v)) {
    std::string out = std::isnan(v) ? "nan" : "f";
    out += std::to_string(bits);
    return out;
  }
  // Nonzero integer-valued doubles are never subnormal, so the implicit leading bit is always set,
  // and the value is significand * 2^(exponent-1075). For 6.0 the field is 1025 and the
  // significand is 1.5*2^52; shifting right by 50 gives 6 exactly.
  int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t significand = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  std::string digits;
  if (exponent < 1075) {
    digits = std::to_string(significand >> (1075 - exponent));
  } else {
    digits = std::to_string(significand);
    // Here the value is at least 2^53. For 2^53 the field is 1076, so the significand 2^52 is
    // doubled once.
    for (int i = 0; i < exponent - 1075; ++i) double_decimal(digits);
  }
  // The significand excludes the sign bit, so the sign is added separately.
  if (v < 0) digits.insert(digits.begin(), '-');
  return digits;
}

// negate only affects the numeric kinds. True and False become Number "1" and "0", so they collide
// with 1 and 0.
KeyValue constant_key(const Constant& c, bool negate) {
  KeyValue k;
  switch (c.kind) {
    case ConstantKind::None:
      k.kind = KeyValue::Kind::None;
      break;
    case ConstantKind::Ellipsis:
      k.kind = KeyValue::Kind::Ellipsis;
      break;
    case ConstantKind::True:
    case ConstantKind::False:
      k.kind = KeyValue::Kind::Number;
      k.text.push_back(c.kind == ConstantKind::True ? '1' : '0');
      break;
    case ConstantKind::Str:
      k.kind = KeyValue::Kind::Str;
      k.points.assign(c.str.begin(), c.str.end());
      break;
    case ConstantKind::Bytes:
      k.kind = KeyValue::Kind::Bytes;
      k.text.assign(c.bytes.begin(), c.bytes.end());
      break;
    case ConstantKind::Int: {
      k.kind = KeyValue::Kind::Number;
      std::string_view d = c.digits.as_str();
      // Leading zeros are stripped. An all-zero text becomes an unsigned "0", so -0 and 0 share
      // one key.
      size_t first = d.find_first_not_of('0');
      if (first == std::string_view::npos) {
        k.text.assign(1, '0');
      } else {
        if (negate) k.text.push_back('-');
        k.text.append(d.data() + first, d.size() - first);
      }
      break;
    }
    case ConstantKind::Float:
      k.kind = KeyValue::Kind::Number;
      k.text = float_key(negate ? -c.value : c.value);
      break;
    // The literal is imaginary only, so the real part is always "0": 2j becomes Complex "0", "2".
    // A zero imaginary part becomes Number "0", which matches 0, 0.0 and False.
    case ConstantKind::Complex: {
      double y = negate ? -c.value : c.value;
      if (y == 0.0) {
        k.kind = KeyValue::Kind::Number;
        k.text.push_back('0');
      } else {
        k.kind = KeyValue::Kind::Complex;
        k.text.push_back('0');
        k.imaginary = float_key(y);
      }
      break;
    }
  }
  return k;
}

std::optional<KeyValue> key_value(const Expr& e) {
  tw::parse::check_stack("dictionary key");
  if (e.kind == ExprKind::Constant) return constant_key(e.constant.value, false);
  if (e.kind == ExprKind::UnaryOp && e.unary_op.operand->kind == ExprKind::Constant &&
      (e.unary_op.op == UnaryOperator::UAdd || e.unary_op.op == UnaryOperator::USub))
    return constant_key(e.unary_op.operand->constant.value, e.unary_op.op == UnaryOperator::USub);
  if (e.kind == ExprKind::Tuple) {
    KeyValue k;
    k.kind = KeyValue::Kind::Tuple;
    k.elements.reserve(e.tuple.elts.size());
    for (const Expr* x : e.tuple.elts) {
      std::optional<KeyValue> v = key_value(*x);
      // One element without a key value makes the whole tuple keyless.
      if (!v) return std::nullopt;
      k.elements.push_back(std::move(*v));
    }
    return k;
  }
  return std::nullopt;
}

void check_dictionary(Span<Expr*> keys, std::vector<Finding>& findings) {
  // Equal keys collapse into one entry whose line is the latest, so a third
  // equal key names the second one.
  tw::parse::FastHashMap<std::string, uint32_t> seen;
  std::string encoded;
  for (const Expr* key : keys) {
    // Null keys and non-literal keys are skipped. The buffer `encoded` is reused across keys
    // rather than rebuilt.
    if (!key || !is_literal_key(*key)) continue;
    std::optional<KeyValue> v = key_value(*key);
    if (!v) continue;
    encoded.clear();
    encode(*v, encoded);
    // For {1: a, 1.0: b, True: c}, 1.0 reports 1's line and replaces it with its own line. True
    // then reports 1.0's line.
    auto [it, inserted] = seen.try_emplace(encoded, key->loc.line);
    if (!inserted) {
      report(findings, "TK102", key->loc,
             "Duplicate literal dictionary key; earlier key at line " + std::to_string(it->second) + ".");
      it->second = key->loc.line;
    }
  }
}

void check_comparison(const Expr& e, std::vector<Finding>& findings) {
  const auto& c = e.compare;
  // Pair i compares the left operand (for i=0) or the previous comparator with comparators[i],
  // covering chains like `a is b is 3`. At most one TK103 is reported per comparison, at its
  // start.
  for (size_t i = 0; i < c.ops.size() && i < c.comparators.size(); ++i) {
    if (c.ops[i] != CmpOperator::Is && c.ops[i] != CmpOperator::IsNot) continue;
    const Expr& before = i == 0 ? *c.left : *c.comparators[i - 1];
    const Expr& after = *c.comparators[i];
    if (is_non_singleton_literal(before) || is_non_singleton_literal(after)) {
      report(findings, "TK103", e.loc, MSG_TK103);
      return;
    }
  }
}

}  // namespace tw::engine::correctness
