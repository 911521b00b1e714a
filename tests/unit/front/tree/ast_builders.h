// Test builders for syntax trees: one function per CPython node class, taking
// the fields in CPython's order and then the position, so that a tree reads
// like CPython's own dump of it. tools/gen/gen_dump_cases.py writes trees in
// this form. Nodes go into the arena of the enclosing `Building` scope.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

#include "front/tree/ast.h"

namespace tw::parse::build {

namespace p = tw::parse;

// Returns a reference to the per-thread arena slot, so Building can both read and overwrite it.
// The slot starts null on every thread, and A() dereferences it without a check, so every builder
// below must run inside a live Building scope on the same thread.
inline p::Arena*& current_arena() {
  static thread_local p::Arena* arena = nullptr;
  return arena;
}
// All builders allocate through this, so they use whichever arena the innermost Building scope
// installed.
inline p::Arena& A() { return *current_arena(); }

// Directs the builders to `arena` while it lives.
struct Building {
  // Holds the arena that was current before this scope, so nested scopes hand the slot back to the
  // outer arena when they end rather than leaving it null.
  p::Arena* saved;
  // Saves the old slot value before overwriting it. The order matters: reversing the two steps
  // would save the new arena instead of the old one.
  explicit Building(p::Arena& arena) : saved(current_arena()) { current_arena() = &arena; }
  // Restores the outer arena. Locals are destroyed in reverse order, so a Building declared after
  // its Arena is gone before the arena is.
  ~Building() { current_arena() = saved; }
};

using enum p::Operator;
using enum p::CmpOperator;
using enum p::UnaryOperator;
using enum p::BoolOperator;
using enum p::ExprContext;

using SL = std::initializer_list<p::Stmt*>;
using EL = std::initializer_list<p::Expr*>;
using PL = std::initializer_list<p::Pattern*>;
using TL = std::initializer_list<p::TypeParam*>;
using IL = std::initializer_list<const char*>;

inline p::Loc L(uint32_t line, uint32_t col, uint32_t end_line, uint32_t end_col) {
  return p::Loc{line, col, end_line, end_col};
}
// A null pointer gives an empty Ident. Optional names such as asname, type_comment, a match rest,
// or the name of a `**` keyword are left absent this way. Any other string goes through make_ident
// in the current arena.
inline p::Ident id(const char* s) { return s ? p::make_ident(A(), s) : p::Ident{}; }
// Stores the node pointers themselves, so children remain shared nodes and null entries are kept.
// The equal test relies on this for a `Dict` key of nullptr, which stands for `**m` unpacking.
template <typename T>
p::Span<T*> ptrs(std::initializer_list<T*> l) {
  return A().span_of(l);
}
// For spans that hold records inline rather than pointers, each pointed-to record is copied into
// the span. Every entry must be non-null, since `*x` dereferences it. The arena object made by the
// record builder is no longer referenced by the tree.
template <typename T>
p::Span<T> vals(std::initializer_list<T*> l) {
  std::vector<T> v;
  for (T* x : l) v.push_back(*x);
  return A().span_from(v);
}
// Turns a list of C strings into an Ident span for Global, Nonlocal and MatchClass attribute
// names. A null entry becomes an empty Ident through id().
inline p::Span<p::Ident> ids(IL l) {
  std::vector<p::Ident> v;
  for (const char* s : l) v.push_back(id(s));
  return A().span_from(v);
}

// Constants.
constexpr double INF = std::numeric_limits<double>::infinity();
// The four singleton constants carry only a kind. MatchSingleton and Constant take them by value.
inline p::Constant KNone() { return p::Constant::of(p::ConstantKind::None); }
inline p::Constant KTrue() { return p::Constant::of(p::ConstantKind::True); }
inline p::Constant KFalse() { return p::Constant::of(p::ConstantKind::False); }
inline p::Constant KEllipsis() { return p::Constant::of(p::ConstantKind::Ellipsis); }
// Takes raw code points, widened to char32_t one by one. This lets a case build strings a narrow
// literal cannot hold, such as the lone surrogate 0xd800 used in the equal test.
inline p::Constant KU(std::initializer_list<uint32_t> cps) {
  std::vector<char32_t> v(cps.begin(), cps.end());
  return p::Constant::of_str(A().span_from(v));
}
// N counts the terminating NUL, so N - 1 chars are kept; KS("ab") has N = 3 and yields 2 code
// points. Each char becomes its own char32_t, so a multi-byte UTF-8 sequence would turn into
// several code points; KU builds those strings.
template <size_t N>
p::Constant KS(const char (&s)[N]) {
  std::vector<char32_t> v(s, s + N - 1);
  return p::Constant::of_str(A().span_from(v));
}
template <size_t N>
p::Constant KB(const char (&s)[N]) {
  std::vector<uint8_t> v(s, s + N - 1);
  return p::Constant::of_bytes(A().span_from(v));
}
// Keeps the integer as its digit text, so integers of any size need no conversion, and "10" and
// "1" stay distinct.
inline p::Constant KI(const char* digits) { return p::Constant::of_int(id(digits)); }
inline p::Constant KF(double v) { return p::Constant::of_float(v); }
// Takes only the imaginary part, as for a literal like 2j.
inline p::Constant KC(double imag) { return p::Constant::of_complex(imag); }

// Returns just the body span, not a module object.
inline p::Span<p::Stmt*> Module(SL body) { return ptrs(body); }

// Records.
inline p::Arg* arg(const char* name, p::Expr* annotation, const char* type_comment, p::Loc loc) {
  // Each record builder allocates in the current arena, then assigns a whole aggregate in brace
  // order. The arguments must therefore follow the struct's field order.
  p::Arg* a = A().make<p::Arg>();
  *a = p::Arg{id(name), annotation, id(type_comment), loc};
  return a;
}
inline p::Arguments* arguments(std::initializer_list<p::Arg*> posonlyargs,
                               std::initializer_list<p::Arg*> args, p::Arg* vararg,
                               std::initializer_list<p::Arg*> kwonlyargs, EL kw_defaults,
                               p::Arg* kwarg, EL defaults) {
  // The Arg lists go through vals and are copied inline, so none of their entries may be null. The
  // default lists keep pointers, so kw_defaults may hold nullptr for a keyword-only argument
  // without a default.
  p::Arguments* a = A().make<p::Arguments>();
  *a = p::Arguments{vals(posonlyargs), vals(args), vararg, vals(kwonlyargs), ptrs(kw_defaults),
                    kwarg, ptrs(defaults)};
  return a;
}
inline p::Keyword* keyword(const char* name, p::Expr* value, p::Loc loc) {
  // A null name leaves an empty Ident, which the equal test uses for a `**v` keyword that must
  // differ from `k=v`.
  p::Keyword* k = A().make<p::Keyword>();
  *k = p::Keyword{id(name), value, loc};
  return k;
}
inline p::Alias* alias(const char* name, const char* asname, p::Loc loc) {
  p::Alias* a = A().make<p::Alias>();
  *a = p::Alias{id(name), id(asname), loc};
  return a;
}
inline p::WithItem* withitem(p::Expr* context_expr, p::Expr* optional_vars) {
  // Takes no position; the builder sets only the context expression and the optional target, and
  // optional_vars may be null.
  p::WithItem* w = A().make<p::WithItem>();
  *w = p::WithItem{context_expr, optional_vars};
  return w;
}
inline p::MatchCase* match_case(p::Pattern* pattern, p::Expr* guard, SL body) {
  // Takes no position either; pattern, guard and body are stored as given, and guard may be null.
  p::MatchCase* c = A().make<p::MatchCase>();
  *c = p::MatchCase{pattern, guard, ptrs(body)};
  return c;
}
inline p::ExceptHandler* ExceptHandler(p::Expr* type, const char* name, SL body, p::Loc loc) {
  // A null type and a null name build a bare `except:` handler.
  p::ExceptHandler* h = A().make<p::ExceptHandler>();
  *h = p::ExceptHandler{type, id(name), ptrs(body), loc};
  return h;
}
inline p::Comprehension* comprehension(p::Expr* target, p::Expr* iter, EL ifs, int64_t is_async) {
  // is_async is kept as a plain integer flag, 0 or 1. The equal test shows the two values compare
  // unequal.
  p::Comprehension* c = A().make<p::Comprehension>();
  *c = p::Comprehension{target, iter, ptrs(ifs), is_async};
  return c;
}

// Statements.
inline p::Stmt* S(p::StmtKind kind, p::Loc loc) {
  // This helper and its siblings set only kind and loc, and the caller fills the payload member
  // that matches the kind. The other statement builders all start here.
  p::Stmt* s = A().make<p::Stmt>();
  s->kind = kind;
  s->loc = loc;
  return s;
}
inline p::Stmt* FunctionDef(const char* name, p::Arguments* args, SL body, EL decorator_list,
                            p::Expr* returns, const char* type_comment, TL type_params, p::Loc loc) {
  p::Stmt* s = S(p::StmtKind::FunctionDef, loc);
  // The payload is assigned in brace order; `args` is stored as a pointer, while body, decorators
  // and type parameters become pointer spans.
  s->function_def = {id(name),        args, ptrs(body), ptrs(decorator_list), returns,
                     id(type_comment), ptrs(type_params)};
  return s;
}
inline p::Stmt* AsyncFunctionDef(const char* name, p::Arguments* args, SL body, EL decorator_list,
                                 p::Expr* returns, const char* type_comment, TL type_params,
                                 p::Loc loc) {
  // Builds a FunctionDef and then retags it, so both kinds must keep their fields in function_def.
  // AsyncFor, AsyncWith, TryStar and TemplateStr rely on the same kind of sharing.
  p::Stmt* s = FunctionDef(name, args, body, decorator_list, returns, type_comment, type_params, loc);
  s->kind = p::StmtKind::AsyncFunctionDef;
  return s;
}
inline p::Stmt* ClassDef(const char* name, EL bases, std::initializer_list<p::Keyword*> keywords,
                         SL body, EL decorator_list, TL type_params, p::Loc loc) {
  p::Stmt* s = S(p::StmtKind::ClassDef, loc);
  // Keywords are copied inline through vals; bases, body, decorators and type parameters stay
  // pointer spans.
  s->class_def = {id(name),   ptrs(bases),          vals(keywords),
                  ptrs(body), ptrs(decorator_list), ptrs(type_params)};
  return s;
}
inline p::Stmt* Return(p::Expr* value, p::Loc loc) {
  p::Stmt* s = S(p::StmtKind::Return, loc);
  s->return_.value = value;
  return s;
}
inline p::Stmt* Delete(EL targets, p::Loc loc) {
  p::Stmt* s = S(p::StmtKind::Delete, loc);
  s->delete_.targets = ptrs(targets);
  return s;
}
inline p::Stmt* Assign(EL targets, p::Expr* value, const char* type_comment, p::Loc loc) {
  p::Stmt* s = S(p::StmtKind::Assign, loc);
  // Assign takes several targets, as in `a = b = 1`; type_comment is null unless one is given.
  s->assign = {ptrs(targets), value, id(type_comment)};
  return s;
}
inline p::Stmt* TypeAlias(p::Expr* name, TL type_params, p::Expr* value, p::Loc loc) {
  p::Stmt* s = S(p::StmtKind::TypeAlias, loc);
  s->type_alias = {name, ptrs(type_params), value};
  return s;
}
inline p::Stmt* AugAssign(p::Expr* target, p::Operator op, p::Expr* value, p::Loc loc) {
  p::Stmt* s = S(p::StmtKind::AugAssign, loc);
  s->aug_assign = {target, op, value};
  return s;
}
inline p::Stmt* AnnAssign(p::Expr* target, p::Expr* annotation, p::Expr* value, int64_t simple,
                          p::Loc loc) {
  p::Stmt* s = S(p::StmtKind::AnnAssign, loc);
  // The simple flag is stored as the plain integer it is passed as.
  s->ann_assign = {target, annotation, value, simple};
  return s;
}
inline p::Stmt* For(p::Expr* target, p::Expr* iter, SL body, SL orelse, const char* type_comment,
                    p::Loc loc) {
  p::Stmt* s = S(p::StmtKind::For, loc);
  // Both body and orelse may be empty lists, which give empty spans.
  s->for_ = {target, iter, ptrs(body), ptrs(orelse), id(type_comment)};
  return s;
}
inline p::Stmt* AsyncFor(p::Expr* target, p::Expr* iter, SL body, SL orelse,
                         const char* type_comment, p::Loc loc) {
  p::Stmt* s = For(target, iter, body, orelse, type_comment, loc);
  s->kind = p::StmtKind::AsyncFor;
  return s;
}
inline p::Stmt* While(p::Expr* test, SL body, SL orelse, p::Loc loc) {
  p::Stmt* s = S(p::StmtKind::While, loc);
  s->while_ = {test, ptrs(body), ptrs(orelse)};
  return s;
}
inline p::Stmt* If(p::Expr* test, SL body, SL orelse, p::Loc loc) {
  p::Stmt* s = S(p::StmtKind::If, loc);
  s->if_ = {test, ptrs(body), ptrs(orelse)};
  return s;
}
inline p::Stmt* With(std::initializer_list<p::WithItem*> items, SL body, const char* type_comment,
                     p::Loc loc) {
  p::Stmt* s = S(p::StmtKind::With, loc);
  // The with items are copied inline, so each must be non-null.
  s->with = {vals(items), ptrs(body), id(type_comment)};
  return s;
}
inline p::Stmt* AsyncWith(std::initializer_list<p::WithItem*> items, SL body,
                          const char* type_comment, p::Loc loc) {
  p::Stmt* s = With(items, body, type_comment, loc);
  s->kind = p::StmtKind::AsyncWith;
  return s;
}
inline p::Stmt* Match(p::Expr* subject, std::initializer_list<p::MatchCase*> cases, p::Loc loc) {
  p::Stmt* s = S(p::StmtKind::Match, loc);
  // The match cases are copied inline by vals.
  s->match = {subject, vals(cases)};
  return s;
}
inline p::Stmt* Raise(p::Expr* exc, p::Expr* cause, p::Loc loc) {
  p::Stmt* s = S(p::StmtKind::Raise, loc);
  s->raise = {exc, cause};
  return s;
}
inline p::Stmt* Try(SL body, std::initializer_list<p::ExceptHandler*> handlers, SL orelse,
                    SL finalbody, p::Loc loc) {
  p::Stmt* s = S(p::StmtKind::Try, loc);
  // The handlers are copied inline. TryStar reuses this payload by retagging the node.
  s->try_ = {ptrs(body), vals(handlers), ptrs(orelse), ptrs(finalbody)};
  return s;
}
inline p::Stmt* TryStar(SL body, std::initializer_list<p::ExceptHandler*> handlers, SL orelse,
                        SL finalbody, p::Loc loc) {
  p::Stmt* s = Try(body, handlers, orelse, finalbody, loc);
  s->kind = p::StmtKind::TryStar;
  return s;
}
inline p::Stmt* Assert(p::Expr* test, p::Expr* msg, p::Loc loc) {
  p::Stmt* s = S(p::StmtKind::Assert, loc);
  s->assert_ = {test, msg};
  return s;
}
inline p::Stmt* Import(std::initializer_list<p::Alias*> names, p::Loc loc) {
  p::Stmt* s = S(p::StmtKind::Import, loc);
  s->import_.names = vals(names);
  return s;
}
inline p::Stmt* ImportFrom(const char* module, std::initializer_list<p::Alias*> names,
                           int64_t level, p::Loc loc) {
  p::Stmt* s = S(p::StmtKind::ImportFrom, loc);
  // A null module with level 1 builds `from . import x`; level counts the leading dots.
  s->import_from = {id(module), vals(names), level};
  return s;
}
inline p::Stmt* Global(IL names, p::Loc loc) {
  p::Stmt* s = S(p::StmtKind::Global, loc);
  s->global.names = ids(names);
  return s;
}
inline p::Stmt* Nonlocal(IL names, p::Loc loc) {
  p::Stmt* s = S(p::StmtKind::Nonlocal, loc);
  s->nonlocal.names = ids(names);
  return s;
}
inline p::Stmt* Expr(p::Expr* value, p::Loc loc) {
  p::Stmt* s = S(p::StmtKind::Expr, loc);
  s->expr.value = value;
  return s;
}
// These three statements carry no payload, only a kind and a position.
inline p::Stmt* Pass(p::Loc loc) { return S(p::StmtKind::Pass, loc); }
inline p::Stmt* Break(p::Loc loc) { return S(p::StmtKind::Break, loc); }
inline p::Stmt* Continue(p::Loc loc) { return S(p::StmtKind::Continue, loc); }

// Expressions.
inline p::Expr* E(p::ExprKind kind, p::Loc loc) {
  // Plays the same role for expressions as S does for statements: it sets kind and loc only.
  p::Expr* e = A().make<p::Expr>();
  e->kind = kind;
  e->loc = loc;
  return e;
}
inline p::Expr* BoolOp(p::BoolOperator op, EL values, p::Loc loc) {
  p::Expr* e = E(p::ExprKind::BoolOp, loc);
  e->bool_op = {op, ptrs(values)};
  return e;
}
inline p::Expr* NamedExpr(p::Expr* target, p::Expr* value, p::Loc loc) {
  p::Expr* e = E(p::ExprKind::NamedExpr, loc);
  e->named_expr = {target, value};
  return e;
}
inline p::Expr* BinOp(p::Expr* left, p::Operator op, p::Expr* right, p::Loc loc) {
  p::Expr* e = E(p::ExprKind::BinOp, loc);
  e->bin_op = {left, op, right};
  return e;
}
inline p::Expr* UnaryOp(p::UnaryOperator op, p::Expr* operand, p::Loc loc) {
  p::Expr* e = E(p::ExprKind::UnaryOp, loc);
  e->unary_op = {op, operand};
  return e;
}
inline p::Expr* Lambda(p::Arguments* args, p::Expr* body, p::Loc loc) {
  p::Expr* e = E(p::ExprKind::Lambda, loc);
  e->lambda = {args, body};
  return e;
}
inline p::Expr* IfExp(p::Expr* test, p::Expr* body, p::Expr* orelse, p::Loc loc) {
  p::Expr* e = E(p::ExprKind::IfExp, loc);
  e->if_exp = {test, body, orelse};
  return e;
}
inline p::Expr* Dict(EL keys, EL values, p::Loc loc) {
  p::Expr* e = E(p::ExprKind::Dict, loc);
  // keys and values pair up by index. A nullptr key marks a `**` unpacking, so the two lists must
  // have the same length.
  e->dict = {ptrs(keys), ptrs(values)};
  return e;
}
inline p::Expr* Set(EL elts, p::Loc loc) {
  p::Expr* e = E(p::ExprKind::Set, loc);
  e->set.elts = ptrs(elts);
  return e;
}
inline p::Expr* Comp(p::ExprKind kind, p::Expr* elt, std::initializer_list<p::Comprehension*> gens,
                     p::Loc loc) {
  // ListComp, SetComp and GeneratorExp all write through the list_comp payload, so those kinds
  // must share its layout; only the kind tells them apart. DictComp has its own payload because it
  // carries both a key and a value.
  p::Expr* e = E(kind, loc);
  e->list_comp = {elt, vals(gens)};
  return e;
}
inline p::Expr* ListComp(p::Expr* elt, std::initializer_list<p::Comprehension*> g, p::Loc loc) {
  return Comp(p::ExprKind::ListComp, elt, g, loc);
}
inline p::Expr* SetComp(p::Expr* elt, std::initializer_list<p::Comprehension*> g, p::Loc loc) {
  return Comp(p::ExprKind::SetComp, elt, g, loc);
}
inline p::Expr* GeneratorExp(p::Expr* elt, std::initializer_list<p::Comprehension*> g,
                             p::Loc loc) {
  return Comp(p::ExprKind::GeneratorExp, elt, g, loc);
}
inline p::Expr* DictComp(p::Expr* key, p::Expr* value, std::initializer_list<p::Comprehension*> g,
                         p::Loc loc) {
  p::Expr* e = E(p::ExprKind::DictComp, loc);
  e->dict_comp = {key, value, vals(g)};
  return e;
}
inline p::Expr* Await(p::Expr* value, p::Loc loc) {
  p::Expr* e = E(p::ExprKind::Await, loc);
  e->await.value = value;
  return e;
}
inline p::Expr* Yield(p::Expr* value, p::Loc loc) {
  p::Expr* e = E(p::ExprKind::Yield, loc);
  e->yield.value = value;
  return e;
}
inline p::Expr* YieldFrom(p::Expr* value, p::Loc loc) {
  p::Expr* e = E(p::ExprKind::YieldFrom, loc);
  e->yield_from.value = value;
  return e;
}
inline p::Expr* Compare(p::Expr* left, std::initializer_list<p::CmpOperator> ops, EL comparators,
                        p::Loc loc) {
  p::Expr* e = E(p::ExprKind::Compare, loc);
  // The operators are copied by value, while the comparators stay pointers. Each operator pairs
  // with the comparator at the same index, and nothing here checks that the two counts match.
  e->compare = {left, A().span_of(ops), ptrs(comparators)};
  return e;
}
inline p::Expr* Call(p::Expr* func, EL args, std::initializer_list<p::Keyword*> keywords,
                     p::Loc loc) {
  p::Expr* e = E(p::ExprKind::Call, loc);
  e->call = {func, ptrs(args), vals(keywords)};
  return e;
}
inline p::Expr* FormattedValue(p::Expr* value, int64_t conversion, p::Expr* format_spec,
                               p::Loc loc) {
  p::Expr* e = E(p::ExprKind::FormattedValue, loc);
  // conversion is stored unchanged as an integer; the equal test compares -1 against 114 and
  // expects them to differ.
  e->formatted_value = {value, conversion, format_spec};
  return e;
}
inline p::Expr* Interpolation(p::Expr* value, p::Constant str, int64_t conversion,
                              p::Expr* format_spec, p::Loc loc) {
  p::Expr* e = E(p::ExprKind::Interpolation, loc);
  e->interpolation = {value, str, conversion, format_spec};
  return e;
}
inline p::Expr* JoinedStr(EL values, p::Loc loc) {
  p::Expr* e = E(p::ExprKind::JoinedStr, loc);
  e->joined_str.values = ptrs(values);
  return e;
}
inline p::Expr* TemplateStr(EL values, p::Loc loc) {
  // Built as a JoinedStr and then retagged, so it shares the joined_str payload.
  p::Expr* e = JoinedStr(values, loc);
  e->kind = p::ExprKind::TemplateStr;
  return e;
}
inline p::Expr* Constant(p::Constant value, const char* kind, p::Loc loc) {
  p::Expr* e = E(p::ExprKind::Constant, loc);
  // kind is the string prefix marker. Passing "u" against null makes two otherwise identical
  // strings unequal.
  e->constant = {value, id(kind)};
  return e;
}
inline p::Expr* Attribute(p::Expr* value, const char* attr, p::ExprContext ctx, p::Loc loc) {
  p::Expr* e = E(p::ExprKind::Attribute, loc);
  e->attribute = {value, id(attr), ctx};
  return e;
}
inline p::Expr* Subscript(p::Expr* value, p::Expr* slice, p::ExprContext ctx, p::Loc loc) {
  p::Expr* e = E(p::ExprKind::Subscript, loc);
  e->subscript = {value, slice, ctx};
  return e;
}
inline p::Expr* Starred(p::Expr* value, p::ExprContext ctx, p::Loc loc) {
  p::Expr* e = E(p::ExprKind::Starred, loc);
  e->starred = {value, ctx};
  return e;
}
inline p::Expr* Name(const char* name, p::ExprContext ctx, p::Loc loc) {
  p::Expr* e = E(p::ExprKind::Name, loc);
  // ctx (Load, Store, Del) is part of the node, so the same name in different contexts builds two
  // distinct keys.
  e->name = {id(name), ctx};
  return e;
}
inline p::Expr* List(EL elts, p::ExprContext ctx, p::Loc loc) {
  p::Expr* e = E(p::ExprKind::List, loc);
  e->list = {ptrs(elts), ctx};
  return e;
}
inline p::Expr* Tuple(EL elts, p::ExprContext ctx, p::Loc loc) {
  p::Expr* e = E(p::ExprKind::Tuple, loc);
  e->tuple = {ptrs(elts), ctx};
  return e;
}
inline p::Expr* Slice(p::Expr* lower, p::Expr* upper, p::Expr* step, p::Loc loc) {
  p::Expr* e = E(p::ExprKind::Slice, loc);
  e->slice = {lower, upper, step};
  return e;
}

// Patterns.
inline p::Pattern* P(p::PatternKind kind, p::Loc loc) {
  // Sets only kind and loc, like S and E, for the pattern builders.
  p::Pattern* pat = A().make<p::Pattern>();
  pat->kind = kind;
  pat->loc = loc;
  return pat;
}
inline p::Pattern* MatchValue(p::Expr* value, p::Loc loc) {
  p::Pattern* pat = P(p::PatternKind::MatchValue, loc);
  pat->match_value.value = value;
  return pat;
}
inline p::Pattern* MatchSingleton(p::Constant value, p::Loc loc) {
  // Takes the Constant by value, normally KNone, KTrue or KFalse.
  p::Pattern* pat = P(p::PatternKind::MatchSingleton, loc);
  pat->match_singleton.value = value;
  return pat;
}
inline p::Pattern* MatchSequence(PL patterns, p::Loc loc) {
  p::Pattern* pat = P(p::PatternKind::MatchSequence, loc);
  pat->match_sequence.patterns = ptrs(patterns);
  return pat;
}
inline p::Pattern* MatchMapping(EL keys, PL patterns, const char* rest, p::Loc loc) {
  p::Pattern* pat = P(p::PatternKind::MatchMapping, loc);
  // A null rest leaves the Ident empty, meaning there is no `**rest` capture.
  pat->match_mapping = {ptrs(keys), ptrs(patterns), id(rest)};
  return pat;
}
inline p::Pattern* MatchClass(p::Expr* cls, PL patterns, IL kwd_attrs, PL kwd_patterns,
                              p::Loc loc) {
  p::Pattern* pat = P(p::PatternKind::MatchClass, loc);
  // kwd_attrs and kwd_patterns pair up by index.
  pat->match_class = {cls, ptrs(patterns), ids(kwd_attrs), ptrs(kwd_patterns)};
  return pat;
}
inline p::Pattern* MatchStar(const char* name, p::Loc loc) {
  p::Pattern* pat = P(p::PatternKind::MatchStar, loc);
  // A null name builds `*_`, which captures nothing.
  pat->match_star.name = id(name);
  return pat;
}
inline p::Pattern* MatchAs(p::Pattern* pattern, const char* name, p::Loc loc) {
  p::Pattern* pat = P(p::PatternKind::MatchAs, loc);
  // With both fields null this is the wildcard `_`; with only a name, a capture pattern.
  pat->match_as = {pattern, id(name)};
  return pat;
}
inline p::Pattern* MatchOr(PL patterns, p::Loc loc) {
  p::Pattern* pat = P(p::PatternKind::MatchOr, loc);
  pat->match_or.patterns = ptrs(patterns);
  return pat;
}

// Type parameters.
inline p::TypeParam* TypeVar(const char* name, p::Expr* bound, p::Expr* default_value,
                             p::Loc loc) {
  // The type parameter builders set kind and loc directly, since no shared helper like S exists
  // for them.
  p::TypeParam* t = A().make<p::TypeParam>();
  t->kind = p::TypeParamKind::TypeVar;
  t->loc = loc;
  t->type_var = {id(name), bound, default_value};
  return t;
}
inline p::TypeParam* ParamSpec(const char* name, p::Expr* default_value, p::Loc loc) {
  p::TypeParam* t = A().make<p::TypeParam>();
  t->kind = p::TypeParamKind::ParamSpec;
  t->loc = loc;
  t->param_spec = {id(name), default_value};
  return t;
}
inline p::TypeParam* TypeVarTuple(const char* name, p::Expr* default_value, p::Loc loc) {
  p::TypeParam* t = A().make<p::TypeParam>();
  t->kind = p::TypeParamKind::TypeVarTuple;
  t->loc = loc;
  t->type_var_tuple = {id(name), default_value};
  return t;
}

}  // namespace tw::parse::build
