// Inference looks at one node (a call's callee, an annotation's name or
// subscript value) and never walks a value; the only module-wide walk is the
// set of rebound built-in names, made at most once per file and only when an
// inference actually asks about a name. TW203 returns before any inference
// when its code is disabled, which it always is outside the strict profile.
#include "engine/style/suffix_rules.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/base/facts.h"
#include "engine/base/scopes.h"
#include "engine/base/walk.h"
#include "engine/style/name_shapes.h"
#include "engine/style/naming_rules.h"
#include "front/tree/visitor.h"

namespace tw::engine::rules {

namespace {

using parse::ConstantKind;
using parse::Expr;
using parse::ExprKind;
using parse::Stmt;
using parse::StmtKind;

// The name must be longer than the word, end with it and have an underscore just before it:
// "count_int" and "_int" pass, while "int" and "print" do not.
bool ends_with_suffix(std::string_view name, std::string_view word) {
  return name.size() > word.size() && name.ends_with(word) &&
         name[name.size() - word.size() - 1] == '_';
}

// Any other constant kind, such as None, gives no word.
std::string_view constant_word(const parse::Constant& c) {
  switch (c.kind) {
    case ConstantKind::True:
    case ConstantKind::False:
      return "bool";
    case ConstantKind::Str:
      return "str";
    case ConstantKind::Bytes:
      return "bytes";
    case ConstantKind::Int:
      return "int";
    case ConstantKind::Float:
      return "float";
    default:
      return {};
  }
}

// len gives int and sorted gives list; complex has no call word here, though it counts as a
// built-in whose rebinding is watched.
std::string_view call_word(std::string_view callee) {
  if (callee == "int" || callee == "len") return "int";
  if (callee == "str") return "str";
  if (callee == "set") return "set";
  if (callee == "bool") return "bool";
  if (callee == "list" || callee == "sorted") return "list";
  if (callee == "dict") return "dict";
  if (callee == "float") return "float";
  if (callee == "tuple") return "tuple";
  if (callee == "bytes") return "bytes";
  return {};
}

bool is_membership_or_identity(parse::CmpOperator op) {
  using parse::CmpOperator;
  return op == CmpOperator::Is || op == CmpOperator::IsNot || op == CmpOperator::In ||
         op == CmpOperator::NotIn;
}

// A comparison of constants only, such as 1 < 2, is bool whatever its operators are. Otherwise it
// is bool only when every operator is is, is not, in or not in, so x in y gives bool while x < 3
// gives no word.
std::string_view compare_word(const Expr::Compare& c) {
  bool all_constants = c.left->kind == ExprKind::Constant;
  for (const Expr* e : c.comparators)
    if (e->kind != ExprKind::Constant) all_constants = false;
  if (all_constants) return "bool";
  for (parse::CmpOperator op : c.ops)
    if (!is_membership_or_identity(op)) return {};
  return "bool";
}

// Visits every statement and expression below the body, nested ones included, and keeps the
// dtype-builtin names among def and class names, import bindings, non-Load names (store and delete
// targets) and parameters.
struct Bound : parse::Visitor<Bound> {
  parse::FastHashSet<std::string_view> names;

  void add(std::string_view name) {
    if (is_dtype_builtin(name)) names.insert(name);
  }
  void visit_stmt(const Stmt& s) {
    switch (s.kind) {
      case StmtKind::FunctionDef:
      case StmtKind::AsyncFunctionDef:
        add(s.function_def.name.as_str());
        break;
      case StmtKind::ClassDef:
        add(s.class_def.name.as_str());
        break;
      case StmtKind::Import:
      case StmtKind::ImportFrom:
        for (const parse::Alias& a : s.kind == StmtKind::Import ? s.import_.names : s.import_from.names)
          add(walk::alias_binding(a));
        break;
      default:
        break;
    }
    parse::walk_stmt(*this, s);
  }
  void visit_expr(const Expr& e) {
    if (e.kind == ExprKind::Name && e.name.ctx != parse::ExprContext::Load) add(e.name.id.as_str());
    parse::walk_expr(*this, e);
  }
  // The annotation is visited here so that names inside it are collected too.
  void visit_arg(const parse::Arg& a) {
    add(a.arg.as_str());
    if (a.annotation) visit_expr(*a.annotation);
  }
};

// A name of a binding without its trailing underscores: the stem of the
// suggested name.
std::string_view without_trailing_underscores(std::string_view name) {
  // A name of underscores only gives an empty stem; "count_" gives "count", so the suggestion
  // becomes "count_int".
  size_t end = name.find_last_not_of('_');
  return end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1);
}

}  // namespace

bool is_dtype_builtin(std::string_view name) {
  static constexpr std::string_view kNames[] = {"int",  "len",  "str",   "set",   "bool",   "list",
                                                "dict", "float", "tuple", "bytes", "sorted", "complex"};
  for (std::string_view n : kNames)
    if (n == name) return true;
  return false;
}

parse::FastHashSet<std::string_view> collect_bound_names(parse::Span<Stmt*> body) {
  Bound bound;
  for (const Stmt* s : body) bound.visit_stmt(*s);
  return std::move(bound.names);
}

// Judges the node's own kind alone; names, attributes, binary operations and subscripts give no
// word.
std::string_view infer_dtype(const Expr& expr, const BoundNames& bound) {
  switch (expr.kind) {
    case ExprKind::Constant:
      return constant_word(expr.constant.value);
    case ExprKind::JoinedStr:
      return "str";
    case ExprKind::List:
    case ExprKind::ListComp:
      return "list";
    case ExprKind::Dict:
    case ExprKind::DictComp:
      return "dict";
    case ExprKind::Set:
    case ExprKind::SetComp:
      return "set";
    case ExprKind::Tuple:
      return "tuple";
    case ExprKind::UnaryOp: {
      // `not x` is bool and `~x` gives nothing; the loop below starts at this node itself.
      if (expr.unary_op.op == parse::UnaryOperator::Not) return "bool";
      if (expr.unary_op.op == parse::UnaryOperator::Invert) return {};
      // A chain of signs keeps the word of what it signs when that is int or
      // float. Walked as a loop: the chain may be thousands of signs long.
      const Expr* operand = &expr;
      while (operand->kind == ExprKind::UnaryOp && (operand->unary_op.op == parse::UnaryOperator::UAdd ||
                                                    operand->unary_op.op == parse::UnaryOperator::USub))
        operand = operand->unary_op.operand;
      // For -+3 the loop stops at 3, so the word is int; for -"a" or -(not x), the operand's word
      // is str or bool and is dropped.
      std::string_view w = infer_dtype(*operand, bound);
      return (w == "int" || w == "float") ? w : std::string_view();
    }
    case ExprKind::Compare:
      return compare_word(expr.compare);
    case ExprKind::Call: {
      const Expr* f = expr.call.func;
      // Only a bare name as callee counts, so builtins.int(x) gives no word.
      if (f->kind != ExprKind::Name) return {};
      std::string_view callee = f->name.id.as_str();
      std::string_view w = call_word(callee);
      // The rebinding set is asked for only once a word has been found, so a file whose calls name
      // no listed built-in never has its body walked.
      if (w.empty() || bound.contains(callee)) return {};
      return w;
    }
    default:
      return {};
  }
}

// list[int] gives list and dict[str, int] gives dict; int[str] gives nothing, since int is not a
// container. A bare None annotation gives "none", and Optional[int] gives nothing.
std::string_view annotated_dtype(const Expr* annotation, const BoundNames& bound) {
  if (annotation == nullptr) return {};
  // A subscript keeps the word of its value when that is a container; a
  // chain of subscripts (list[int][str]...) is walked as a loop down to the
  // value at its bottom, which may lie thousands of levels deep.
  size_t subscripts = 0;
  while (annotation->kind == ExprKind::Subscript) {
    annotation = annotation->subscript.value;
    ++subscripts;
  }
  std::string_view word;
  if (annotation->kind == ExprKind::Name) {
    std::string_view id = annotation->name.id.as_str();
    // Unlike infer_dtype, annotations can yield complex.
    if (id == "int" || id == "str" || id == "set" || id == "bool" || id == "list" || id == "dict" ||
        id == "float" || id == "tuple" || id == "bytes" || id == "complex")
      word = bound.contains(id) ? std::string_view() : id;
  } else if (annotation->kind == ExprKind::Constant &&
             annotation->constant.value.kind == ConstantKind::None) {
    word = "none";
  }
  if (subscripts == 0) return word;
  return (word == "tuple" || word == "list" || word == "dict" || word == "set") ? word
                                                                                : std::string_view();
}

// A classmethod still has an implicit first parameter (cls) here; only a staticmethod decorator
// removes it.
bool has_implicit_first(const Stmt& stmt, bool is_method, size_t positional_count) {
  if (!is_method || positional_count == 0) return false;
  for (const std::string& d : decorator_names(stmt.function_def.decorator_list))
    if (d == "staticmethod") return false;
  return true;
}

// Only assignment bindings that carry a value are checked, and only at module or function scope.
// Module names that are constants or UPPER_CASE are left alone. For `count = len(items)` in a
// function the message reads "Variable 'count' holds a int; name it 'count_int'."
void check_dtype_suffixes(Context& context) {
  if (!context.settings.is_enabled("TW203")) return;
  for (const scopes::Binding& b : context.bindings) {
    if (b.value == nullptr || b.kind != scopes::BindingKind::Assignment) continue;
    std::string_view name = b.name;
    if (is_dunder(name)) continue;
    if (b.scope == scopes::ScopeKind::Module) {
      if (context.constants.contains(name) || UPPER_CASE.is_match(name)) continue;
    } else if (b.scope != scopes::ScopeKind::Function) {
      continue;
    }
    std::string_view word = infer_dtype(*b.value, context.bound);
    if (word.empty() || ends_with_suffix(name, word)) continue;
    std::string message = "Variable '" + std::string(name) + "' holds a " + std::string(word) +
                          "; name it '" + std::string(without_trailing_underscores(name)) + "_" +
                          std::string(word) + "'.";
    context.report("TW203", b.line, b.column, std::move(message));
  }
}

void check_signature_suffixes(Context& context) {
  // Returns at once outside the strict profile, whatever codes are enabled.
  if (!context.settings.is_strict()) return;
  if (!context.settings.is_enabled("TW206") && !context.settings.is_enabled("TW207")) return;
  struct Noted {
    const char* code;
    size_t line, column;
    std::string message;
  };
  std::vector<Noted> noted;
  for (const FunctionFact& fact : context.functions) {
    const Stmt& stmt = *fact.stmt;
    if (is_verb_exempt(stmt, fact.is_method)) continue;
    const auto& f = stmt.function_def;
    std::string_view name = f.name.as_str();
    std::string_view word = annotated_dtype(f.returns, context.bound);
    if (!word.empty() && !ends_with_suffix(name, word)) {
      auto [line, column] = context.source.definition_name(stmt.loc.line, stmt.loc.col, name);
      noted.push_back({"TW206", line, column,
                       "Function '" + std::string(name) + "' declares return type " +
                           std::string(word) + "; use suffix '_" + std::string(word) + "'."});
    }
    std::vector<const parse::Arg*> params;
    for (const parse::Arg& a : f.args->posonlyargs) params.push_back(&a);
    for (const parse::Arg& a : f.args->args) params.push_back(&a);
    // The skip is decided from the positional parameters before the keyword-only ones are
    // appended. In `def m(self, *, n: int)` self is skipped and n is checked, while a method with
    // keyword-only parameters alone skips nothing. Neither *args nor **kwargs is checked.
    size_t skip = has_implicit_first(stmt, fact.is_method, params.size()) ? 1 : 0;
    for (const parse::Arg& a : f.args->kwonlyargs) params.push_back(&a);
    for (size_t i = skip; i < params.size(); ++i) {
      const parse::Arg& a = *params[i];
      std::string_view pword = annotated_dtype(a.annotation, context.bound);
      if (pword.empty() || ends_with_suffix(a.arg.as_str(), pword)) continue;
      auto [line, column] = context.source.position(a.loc.line, a.loc.col);
      noted.push_back({"TW207", line, column,
                       "Parameter '" + a.arg.to_string() + "' declares type " + std::string(pword) +
                           "; use suffix '_" + std::string(pword) + "'."});
    }
  }
  // A function's TW206 row is reported before the TW207 rows of its parameters.
  for (Noted& n : noted) context.report(n.code, n.line, n.column, std::move(n.message));
}

}  // namespace tw::engine::rules

namespace tw::engine {

// The set is built from the body on the first query and kept for later queries, so each file is
// walked at most once and is not walked when no inference asks.
bool BoundNames::contains(std::string_view name) const {
  if (!names) names = rules::collect_bound_names(body);
  return names->contains(name);
}

}  // namespace tw::engine
