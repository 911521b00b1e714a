// Syntax facts over the borrowed tree.
//
// The statement walk of collect_definitions recurses only through compound
// statements, so its depth is the source's block nesting, which the parser
// bounds; it still checks the stack like every other walk.
#include "engine/base/facts.h"

#include "engine/base/walk.h"
#include "front/base/stack_limit.h"

namespace tw::engine {

using parse::Expr;
using parse::ExprKind;
using parse::Stmt;
using parse::StmtKind;

// Records each def or class before recursing into it, hence pre-order. Only a class's own body
// passes is_method true: function bodies and every other compound block (if, try, with, loops)
// pass false, so a def under an `if` in a class body counts as a plain function, and defs nested
// in functions are still collected.
void collect_definitions(parse::Span<Stmt*> stmts, bool is_method,
                         std::vector<FunctionFact>& functions, std::vector<const Stmt*>& classes) {
  parse::check_stack("definition walk");
  for (const Stmt* s : stmts) {
    switch (s->kind) {
      case StmtKind::FunctionDef:
      case StmtKind::AsyncFunctionDef:
        functions.push_back(FunctionFact{s, is_method});
        collect_definitions(s->function_def.body, false, functions, classes);
        break;
      case StmtKind::ClassDef:
        classes.push_back(s);
        collect_definitions(s->class_def.body, true, functions, classes);
        break;
      default:
        walk::for_each_block(*s, [&](parse::Span<Stmt*> block) {
          collect_definitions(block, false, functions, classes);
        });
        break;
    }
  }
}

// Ellipsis is the only constant rejected. A unary op counts only as + or - directly over an Int,
// Float or Complex constant, so `-1` passes but `~1`, `not 0` and `-(-1)` do not. Tuples recurse,
// so `()` and `(1, (-2.5, "a"))` pass, while `(1, [2])` fails.
bool is_immutable_literal(const Expr& expr) {
  parse::check_stack("literal test");
  switch (expr.kind) {
    case ExprKind::Constant:
      return expr.constant.value.kind != parse::ConstantKind::Ellipsis;
    case ExprKind::UnaryOp: {
      auto op = expr.unary_op.op;
      if (op != parse::UnaryOperator::UAdd && op != parse::UnaryOperator::USub) return false;
      const Expr& operand = *expr.unary_op.operand;
      if (operand.kind != ExprKind::Constant) return false;
      auto k = operand.constant.value.kind;
      return k == parse::ConstantKind::Int || k == parse::ConstantKind::Float ||
             k == parse::ConstantKind::Complex;
    }
    case ExprKind::Tuple:
      for (const Expr* e : expr.tuple.elts)
        if (!is_immutable_literal(*e)) return false;
      return true;
    default:
      return false;
  }
}

namespace {

// Iterative, so it needs no stack check: `a.b.c` passes, `f().x` and `a[0].b` fail.
bool is_dotted_name(const Expr* e) {
  while (e->kind == ExprKind::Attribute) e = e->attribute.value;
  return e->kind == ExprKind::Name;
}

bool is_type_operand(const Expr& e);

// Recurses with is_type_operand through each `|` side, so `int | str | None` passes, while a bare
// top-level `None` does not. A subscript checks only its value, never the slice: `dict[str, 1 +
// 2]` passes.
bool type_expression(const Expr& e) {
  parse::check_stack("type expression test");
  if (e.kind == ExprKind::BinOp && e.bin_op.op == parse::Operator::BitOr)
    return is_type_operand(*e.bin_op.left) && is_type_operand(*e.bin_op.right);
  if (e.kind == ExprKind::Subscript) return is_dotted_name(e.subscript.value);
  return is_dotted_name(&e);
}

bool is_type_operand(const Expr& e) {
  if (e.kind == ExprKind::Constant && e.constant.value.kind == parse::ConstantKind::None)
    return true;
  return type_expression(e);
}

// One optional leading underscore, then an uppercase letter, then uppercase letters, digits or
// underscores: `X_1` and `_MAX` pass; `_`, `__X` and `Max` fail.
bool upper_case(std::string_view s) {
  size_t i = s.starts_with('_') ? 1 : 0;
  if (i >= s.size() || s[i] < 'A' || s[i] > 'Z') return false;
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Like upper_case but allows lowercase after the first letter and no further underscores:
// `MyAlias` and `_T2` pass, `My_Alias` fails.
bool type_alias_name(std::string_view s) {
  size_t i = s.starts_with('_') ? 1 : 0;
  if (i >= s.size() || s[i] < 'A' || s[i] > 'Z') return false;
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

// Python's `$` also matches before a final "\n", but identifiers never hold one.
const NamePattern UPPER_CASE{upper_case};
const NamePattern TYPE_ALIAS_NAME{type_alias_name};

bool is_type_expression(const Expr& expr) { return type_expression(expr); }

// Exactly one `==` (a chain such as `a == b == c` fails), with one Name and one Constant among the
// two operands. Counting both rejects `__name__ == __name__` and `"a" == "b"`, and accepts
// `"__main__" == __name__`.
bool is_main_block(const Stmt& stmt) {
  if (stmt.kind != StmtKind::If) return false;
  const Expr& test = *stmt.if_.test;
  if (test.kind != ExprKind::Compare || test.compare.ops.size() != 1 ||
      test.compare.ops[0] != parse::CmpOperator::Eq)
    return false;
  const Expr* operands[2] = {test.compare.left, test.compare.comparators[0]};
  const Expr* name = nullptr;
  const Expr* constant = nullptr;
  int names = 0, constants = 0;
  for (const Expr* e : operands) {
    if (e->kind == ExprKind::Name) ++names, name = e;
    if (e->kind == ExprKind::Constant) ++constants, constant = e;
  }
  return names == 1 && constants == 1 && name->name.id == "__name__" &&
         walk::is_str_constant(*constant, "__main__");
}

// Only these two spellings match: `import typing as t` then `t.TYPE_CHECKING` fails, as does `not
// TYPE_CHECKING`.
bool is_type_checking_block(const Stmt& stmt) {
  if (stmt.kind != StmtKind::If) return false;
  const Expr& test = *stmt.if_.test;
  if (test.kind == ExprKind::Name) return test.name.id == "TYPE_CHECKING";
  return test.kind == ExprKind::Attribute && test.attribute.attr == "TYPE_CHECKING" &&
         test.attribute.value->kind == ExprKind::Name && test.attribute.value->name.id == "typing";
}

// One call is stripped, and the attribute parts, gathered from the outermost in, are appended in
// reverse: `@a.b.c(x)` gives "a.b.c". `@f()()` and `@x[0].y` give "", keeping one entry per
// decorator so indexes line up.
std::vector<std::string> decorator_names(parse::Span<Expr*> decorators) {
  std::vector<std::string> out;
  out.reserve(decorators.size());
  for (const Expr* d : decorators) {
    const Expr* e = d->kind == ExprKind::Call ? d->call.func : d;
    std::vector<std::string_view> parts;
    while (e->kind == ExprKind::Attribute) {
      parts.push_back(e->attribute.attr);
      e = e->attribute.value;
    }
    std::string name;
    if (e->kind == ExprKind::Name) {
      name = e->name.id.to_string();
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) (name += '.') += *it;
    }
    out.push_back(std::move(name));
  }
  return out;
}

}  // namespace tw::engine
