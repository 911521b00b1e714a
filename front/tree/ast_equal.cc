/*
 * Decides whether two expression trees are structurally the same, and computes a hash that agrees
 * with that decision. Both entry points drive one traversal template, Pair, with a different
 * policy. Compare checks each pair of leaves for equality. Hash walks a tree against itself, folds
 * every leaf of the first side into a FastHasher, and always answers true so the whole tree is
 * visited. Pair reaches leaves only through the policy's presence, integer, ident and constant
 * calls, so every field that is compared is also hashed. constant_equal is shared: Compare's
 * constant step calls it, and Hash follows its per-kind choice of payload.
 */
#include "front/tree/ast_equal.h"

#include <cstring>
#include <utility>
#include <vector>

#include "front/base/fast_hash.h"

namespace tw::parse {
namespace {

// One traversal serves both operations so that equality and hashing can never
// disagree: `Pair` walks two trees in lockstep. For equality each leaf pair
// is compared; for hashing the tree is walked against itself and each leaf of
// the first side is fed to the hasher. Every function returns false as soon
// as a difference is found.
//
// Child expressions are not recursed into but queued on an explicit stack,
// so that no tree is too deep to compare, whatever the thread's stack.
template <typename Op>
struct Pair {
  // The policy whose answers drive the walk. It is held by reference so that expr_hash can still
  // read the hasher's state after run returns.
  Op& op;
  // Child pairs queued but not yet visited. The last one is handled first, so children are visited
  // in reverse field order. That order is the same for both sides, so equal trees still feed the
  // hasher identical sequences.
  std::vector<std::pair<const Expr*, const Expr*>> pending;

  // A node's leaves are checked when the node is popped, and its children are pushed at that
  // moment. So a BinOp whose op differs is rejected before either operand is looked at. An early
  // false leaves the rest of `pending` unvisited; each Pair shown here is built for a single call.
  bool run(const Expr& a, const Expr& b) {
    pending.emplace_back(&a, &b);
    while (!pending.empty()) {
      auto [x, y] = pending.back();
      pending.pop_back();
      if (!node(*x, *y)) return false;
    }
    return true;
  }
  // Only queues the pair, so it always succeeds. Chained with && it keeps leaf checks and queuing
  // in field order within one node.
  bool expr(const Expr& a, const Expr& b) {
    pending.emplace_back(&a, &b);
    return true;
  }
  // Presence must agree first, so afterwards a null `a` implies a null `b` and nothing is queued.
  // In expr_hash `b` is `a`, so dereferencing `*b` is again reached only when it is set.
  bool opt(const Expr* a, const Expr* b) {
    if (!op.presence(a != nullptr, b != nullptr)) return false;
    return a == nullptr || expr(*a, *b);
  }
  // The length goes through the policy before the entries, so list boundaries take part in the
  // hash: [x] followed by y differs from [x, y]. Entries pass through opt because they may be
  // null.
  bool exprs(Span<Expr*> a, Span<Expr*> b) {
    if (!op.integer(a.size(), b.size())) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!opt(a[i], b[i])) return false;
    return true;
  }
  // A parameter compares by name, optional annotation and type comment; its location takes no
  // part.
  bool arg(const Arg& a, const Arg& b) {
    return op.ident(a.arg, b.arg) && opt(a.annotation, b.annotation) &&
           op.ident(a.type_comment, b.type_comment);
  }
  bool args(Span<Arg> a, Span<Arg> b) {
    if (!op.integer(a.size(), b.size())) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!arg(a[i], b[i])) return false;
    return true;
  }
  bool opt_arg(const Arg* a, const Arg* b) {
    if (!op.presence(a != nullptr, b != nullptr)) return false;
    return a == nullptr || arg(*a, *b);
  }
  // Every parameter group is walked in field order. kw_defaults and defaults go through exprs, so
  // null entries in them are allowed and must match in position.
  bool arguments(const Arguments& a, const Arguments& b) {
    return args(a.posonlyargs, b.posonlyargs) && args(a.args, b.args) &&
           opt_arg(a.vararg, b.vararg) && args(a.kwonlyargs, b.kwonlyargs) &&
           exprs(a.kw_defaults, b.kw_defaults) && opt_arg(a.kwarg, b.kwarg) &&
           exprs(a.defaults, b.defaults);
  }
  // The keyword name goes through ident, so an absent name differs from any present one by its
  // presence flag. The value is always dereferenced.
  bool keywords(Span<Keyword> a, Span<Keyword> b) {
    if (!op.integer(a.size(), b.size())) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!op.ident(a[i].arg, b[i].arg) || !expr(*a[i].value, *b[i].value)) return false;
    return true;
  }
  // Each clause compares target, iterable, its filter list and the async flag; the flag goes
  // through integer like any other number.
  bool generators(Span<Comprehension> a, Span<Comprehension> b) {
    if (!op.integer(a.size(), b.size())) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      const Comprehension& x = a[i];
      const Comprehension& y = b[i];
      if (!expr(*x.target, *y.target) || !expr(*x.iter, *y.iter) || !exprs(x.ifs, y.ifs) ||
          !op.integer(x.is_async, y.is_async))
        return false;
    }
    return true;
  }
  // Funnels every enum through integer, so policies need no per-enum overload. Two enums match
  // exactly when their underlying values do.
  template <typename E>
  bool en(E a, E b) {
    return op.integer(static_cast<uint64_t>(a), static_cast<uint64_t>(b));
  }

  // Compares the leaves of one node and queues its children.
  bool node(const Expr& a, const Expr& b) {
    // The kind is checked first because it selects which kind-specific member the switch reads on
    // both sides.
    if (!en(a.kind, b.kind)) return false;
    switch (a.kind) {
      case ExprKind::BoolOp:
        return en(a.bool_op.op, b.bool_op.op) && exprs(a.bool_op.values, b.bool_op.values);
      case ExprKind::NamedExpr:
        return expr(*a.named_expr.target, *b.named_expr.target) &&
               expr(*a.named_expr.value, *b.named_expr.value);
      case ExprKind::BinOp:
        return expr(*a.bin_op.left, *b.bin_op.left) && en(a.bin_op.op, b.bin_op.op) &&
               expr(*a.bin_op.right, *b.bin_op.right);
      case ExprKind::UnaryOp:
        return en(a.unary_op.op, b.unary_op.op) && expr(*a.unary_op.operand, *b.unary_op.operand);
      case ExprKind::Lambda:
        return arguments(*a.lambda.args, *b.lambda.args) && expr(*a.lambda.body, *b.lambda.body);
      case ExprKind::IfExp:
        return expr(*a.if_exp.test, *b.if_exp.test) && expr(*a.if_exp.body, *b.if_exp.body) &&
               expr(*a.if_exp.orelse, *b.if_exp.orelse);
      case ExprKind::Dict:
        return exprs(a.dict.keys, b.dict.keys) && exprs(a.dict.values, b.dict.values);
      case ExprKind::Set:
        return exprs(a.set.elts, b.set.elts);
      case ExprKind::ListComp:
      // These three kinds are read through the list_comp member, so one case serves all of them;
      // their kinds are already known to be equal.
      case ExprKind::SetComp:
      case ExprKind::GeneratorExp:
        return expr(*a.list_comp.elt, *b.list_comp.elt) &&
               generators(a.list_comp.generators, b.list_comp.generators);
      case ExprKind::DictComp:
        return expr(*a.dict_comp.key, *b.dict_comp.key) &&
               expr(*a.dict_comp.value, *b.dict_comp.value) &&
               generators(a.dict_comp.generators, b.dict_comp.generators);
      case ExprKind::Await:
        return expr(*a.await.value, *b.await.value);
      case ExprKind::Yield:
        return opt(a.yield.value, b.yield.value);
      case ExprKind::YieldFrom:
        return expr(*a.yield_from.value, *b.yield_from.value);
      case ExprKind::Compare: {
        if (!expr(*a.compare.left, *b.compare.left)) return false;
        // Comparison operators are plain enums, not expressions, so they are compared here instead
        // of being queued.
        if (!op.integer(a.compare.ops.size(), b.compare.ops.size())) return false;
        for (size_t i = 0; i < a.compare.ops.size(); ++i)
          if (!en(a.compare.ops[i], b.compare.ops[i])) return false;
        return exprs(a.compare.comparators, b.compare.comparators);
      }
      case ExprKind::Call:
        return expr(*a.call.func, *b.call.func) && exprs(a.call.args, b.call.args) &&
               keywords(a.call.keywords, b.call.keywords);
      case ExprKind::FormattedValue:
        return expr(*a.formatted_value.value, *b.formatted_value.value) &&
               op.integer(a.formatted_value.conversion, b.formatted_value.conversion) &&
               opt(a.formatted_value.format_spec, b.formatted_value.format_spec);
      case ExprKind::Interpolation:
        return expr(*a.interpolation.value, *b.interpolation.value) &&
               op.constant(a.interpolation.str, b.interpolation.str) &&
               op.integer(a.interpolation.conversion, b.interpolation.conversion) &&
               opt(a.interpolation.format_spec, b.interpolation.format_spec);
      case ExprKind::JoinedStr:
      case ExprKind::TemplateStr:
        return exprs(a.joined_str.values, b.joined_str.values);
      case ExprKind::Constant:
        return op.constant(a.constant.value, b.constant.value) &&
               op.ident(a.constant.kind, b.constant.kind);
      case ExprKind::Attribute:
        return expr(*a.attribute.value, *b.attribute.value) &&
               op.ident(a.attribute.attr, b.attribute.attr) &&
               en(a.attribute.ctx, b.attribute.ctx);
      case ExprKind::Subscript:
        return expr(*a.subscript.value, *b.subscript.value) &&
               expr(*a.subscript.slice, *b.subscript.slice) &&
               en(a.subscript.ctx, b.subscript.ctx);
      case ExprKind::Starred:
        return expr(*a.starred.value, *b.starred.value) && en(a.starred.ctx, b.starred.ctx);
      case ExprKind::Name:
        return op.ident(a.name.id, b.name.id) && en(a.name.ctx, b.name.ctx);
      case ExprKind::List:
        return exprs(a.list.elts, b.list.elts) && en(a.list.ctx, b.list.ctx);
      case ExprKind::Tuple:
        return exprs(a.tuple.elts, b.tuple.elts) && en(a.tuple.ctx, b.tuple.ctx);
      case ExprKind::Slice:
        return opt(a.slice.lower, b.slice.lower) && opt(a.slice.upper, b.slice.upper) &&
               opt(a.slice.step, b.slice.step);
    }
    // Reached only for a kind value outside the listed cases; such a node never counts as equal.
    return false;
  }
};

// Copies the double's bytes into an integer, so floats compare and hash by bit pattern instead of
// by ==, under which a NaN never equals itself.
uint64_t double_bits(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// Equality policy: each leaf is a plain comparison, and an identifier matches only when both its
// presence and its text agree.
struct Compare {
  bool presence(bool a, bool b) { return a == b; }
  bool integer(uint64_t a, uint64_t b) { return a == b; }
  bool ident(Ident a, Ident b) { return a.present() == b.present() && a.as_str() == b.as_str(); }
  bool constant(const Constant& a, const Constant& b) { return constant_equal(a, b); }
};

// Hashing policy: each call folds the first argument into `h` and ignores the second, which in
// expr_hash is the same node.
struct Hash {
  FastHasher h;
  bool presence(bool a, bool) {
    h.add(a ? 1 : 0);
    return true;
  }
  bool integer(uint64_t a, uint64_t) {
    h.add(a);
    return true;
  }
  bool ident(Ident a, Ident) {
    h.add(a.present() ? 1 : 0);
    h.write_str(a.as_str());
    return true;
  }
  bool constant(const Constant& c, const Constant&) {
    // The kind is hashed before the payload, as constant_equal checks the kind before comparing
    // payloads.
    h.add(static_cast<uint64_t>(c.kind));
    switch (c.kind) {
      case ConstantKind::Str:
        // The byte count is the length times sizeof(char32_t), and the length is added as well.
        h.write_bytes(c.str.ptr, c.str.size() * sizeof(char32_t));
        h.add(c.str.size());
        break;
      case ConstantKind::Bytes:
        h.write_bytes(c.bytes.ptr, c.bytes.size());
        h.add(c.bytes.size());
        break;
      case ConstantKind::Int:
        h.write_str(c.digits.as_str());
        break;
      case ConstantKind::Float:
      case ConstantKind::Complex:
        h.add(double_bits(c.value));
        break;
      // Kinds without a compared payload contribute only their kind, matching constant_equal's
      // default case.
      default:
        break;
    }
    return true;
  }
};

}  // namespace

bool constant_equal(const Constant& a, const Constant& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    // An empty pair is equal without calling memcmp, which requires valid pointers even for a zero
    // length.
    case ConstantKind::Str:
      return a.str.size() == b.str.size() &&
             (a.str.empty() || std::memcmp(a.str.ptr, b.str.ptr, a.str.size() * sizeof(char32_t)) == 0);
    case ConstantKind::Bytes:
      return a.bytes.size() == b.bytes.size() &&
             (a.bytes.empty() || std::memcmp(a.bytes.ptr, b.bytes.ptr, a.bytes.size()) == 0);
    case ConstantKind::Int:
      // Int constants compare by their stored digit text, not by numeric value.
      return a.digits.as_str() == b.digits.as_str();
    case ConstantKind::Float:
    case ConstantKind::Complex:
      return double_bits(a.value) == double_bits(b.value);
    default:
      return true;
  }
}

// A fresh pending stack per call; the answer is false at the first differing leaf.
bool expr_equal(const Expr& a, const Expr& b) {
  Compare op;
  return Pair<Compare>{op, {}}.run(a, b);
}

// Walking `e` against itself feeds the hasher every leaf Compare would check, in the same order,
// so equal trees produce the same sequence of additions.
uint64_t expr_hash(const Expr& e) {
  Hash op;
  Pair<Hash>{op, {}}.run(e, e);
  return op.h.finish();
}

}  // namespace tw::parse
