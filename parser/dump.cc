/*
 * Writes a syntax tree as text, one node as `Class(field=value, ...)`, with CPython's field and
 * position names, lists in brackets and absent optional fields left out. A private Dumper holds
 * the output string, the positions flag and a `first_` flag that is shared across the whole walk.
 * stmt, expr and pattern recurse into each other and into the helper node writers through field
 * helpers: each node is opened, gets its fields through key(), and is closed. dump_module wraps
 * the top-level statements in a Module, and each write_* function appends one node to a string the
 * caller owns.
 */
#include "parser/dump.h"

#include <charconv>
#include <cstdint>

#include "parser/repr.h"
#include "parser/stack_limit.h"

namespace tw::parse {
namespace {

// Text helpers stay out of line so that the recursive functions' frames hold
// only calls: inlined string appends would each bring their own stack slots,
// which sanitizer builds never share.
#define NOINLINE [[gnu::noinline]]

// One node is written as `Class(` + fields + `)`. `first_` says whether the
// node being written still lacks a field, so that an absent optional field
// leaves no trace. The recursion keeps no addressable locals (no closures, no
// buffers), which keeps its frames small even in sanitizer builds, where
// every such local gets guard zones.
class Dumper {
 public:
  // Keeps a reference to `out`, so the string must outlive the Dumper; it only ever appends and
  // never clears what the caller already put there.
  Dumper(std::string& out, bool positions) : out_(out), positions_(positions) {}

  void stmt(const Stmt& s);
  void expr(const Expr& e);
  void pattern(const Pattern& p);

 private:
  // Resetting `first_` makes the node's first field go in with no leading comma.
  NOINLINE void open(const char* cls) {
    out_ += cls;
    out_ += '(';
    first_ = true;
  }
  // Starts the field `name`; the caller then writes its value.
  NOINLINE Dumper& key(const char* name) {
    // A comma is written only between two fields of the same node; once any field has started,
    // every later key() of this node is preceded by ", ".
    if (!first_) out_ += ", ";
    first_ = false;
    out_ += name;
    out_ += '=';
    return *this;
  }
  // Positions come after the fields, as CPython's attributes do. After a
  // node is closed, the node that holds it has written at least one field.
  NOINLINE void close(const Loc& loc) {
    if (positions_) {
      // Example: with positions on, a Pass at (1,0)-(1,4) gives "Pass(lineno=1, col_offset=0,
      // end_lineno=1, end_col_offset=4)"; Pass has no other fields, so `first_` is still true from
      // open() and the first key adds no comma.
      key("lineno").write_int(loc.line);
      key("col_offset").write_int(loc.col);
      key("end_lineno").write_int(loc.end_line);
      key("end_col_offset").write_int(loc.end_col);
    }
    close();
  }
  NOINLINE void close() {
    out_ += ')';
    first_ = false;
  }

  NOINLINE void ident_field(const char* name, Ident v) { key(name).write_ident_text(v); }
  NOINLINE void opt_ident_field(const char* name, Ident v) {
    // A false Ident counts as absent and writes nothing, not even the key.
    if (v) ident_field(name, v);
  }
  // `e` is dereferenced without a test, so every required expression field must be non-null;
  // optional ones go through opt_expr_field.
  void expr_field(const char* name, const Expr* e) { key(name).expr(*e); }
  void opt_expr_field(const char* name, const Expr* e) {
    // An absent optional expression is dropped from the output entirely, unlike a null entry
    // inside a list, which is written as None.
    if (e) expr_field(name, e);
  }
  void int_field(const char* name, int64_t v) { key(name).write_int(v); }
  // Operators and contexts print as calls with no arguments, with the class name the caller
  // supplies followed by "()".
  NOINLINE void op_field(const char* name, const char* cls) {
    key(name);
    out_ += cls;
    out_ += "()";
  }

  // `Each` is the member function that writes one element. The list writes no key of its own:
  // callers write the key first, then call this.
  template <typename T, void (Dumper::*Each)(const T&)>
  void list(Span<T> items) {
    out_ += '[';
    for (size_t i = 0; i < items.size(); ++i) {
      // Elements are separated here rather than by key(), because list elements have no field
      // names.
      if (i) out_ += ", ";
      (this->*Each)(items[i]);
    }
    out_ += ']';
    // Needed for an empty list: "[]" opens no node, so without this the parent's next field would
    // miss its comma.
    first_ = false;
  }
  // Absent entries (Dict.keys, Arguments.kw_defaults) are written as None.
  void expr_or_none(Expr* const& e) {
    if (e) {
      expr(*e);
    } else {
      out_ += "None";
    }
  }
  // Statement and pattern list entries are dereferenced without a test, so, unlike expression
  // lists, those lists must hold no null entry.
  void stmt_at(Stmt* const& s) { stmt(*s); }
  void pattern_at(Pattern* const& p) { pattern(*p); }
  void type_param_at(TypeParam* const& t) { type_param(*t); }
  void ident_item(const Ident& i) { write_ident_text(i); }
  NOINLINE void cmp_op(const CmpOperator& op) {
    out_ += cmp_operator_name(op);
    out_ += "()";
  }

  // Every expression list goes through expr_or_none, so a null entry in any of them prints None.
  void exprs(Span<Expr*> items) { list<Expr*, &Dumper::expr_or_none>(items); }
  void stmts(Span<Stmt*> items) { list<Stmt*, &Dumper::stmt_at>(items); }
  void patterns(Span<Pattern*> items) { list<Pattern*, &Dumper::pattern_at>(items); }
  void type_params(Span<TypeParam*> items) { list<TypeParam*, &Dumper::type_param_at>(items); }
  void idents(Span<Ident> items) { list<Ident, &Dumper::ident_item>(items); }
  // key() returns the Dumper itself, so a field helper is the key followed by the value writer in
  // one chain.
  void exprs_field(const char* name, Span<Expr*> items) { key(name).exprs(items); }
  void stmts_field(const char* name, Span<Stmt*> items) { key(name).stmts(items); }

  NOINLINE void write_ident_text(Ident v) { write_ident(out_, v.as_str()); }
  // Digits straight into the output, with no buffer on the stack.
  NOINLINE void write_int(int64_t v) {
    // 20 bytes hold any int64_t: up to 19 digits plus a minus sign.
    size_t at = out_.size();
    out_.resize(at + 20);
    // to_chars writes the digits in place and returns the end pointer. The buffer is always large
    // enough, so the error code is not checked.
    auto res = std::to_chars(out_.data() + at, out_.data() + out_.size(), v);
    // Shrinks back to the digits written; e.g. -42 grows the string by 20 bytes, fills 3 and trims
    // to at + 3.
    out_.resize(static_cast<size_t>(res.ptr - out_.data()));
  }

  void arguments(const Arguments& a);
  void arg(const Arg& a);
  void keyword(const Keyword& k);
  void alias(const Alias& a);
  void withitem(const WithItem& w);
  void match_case(const MatchCase& c);
  void excepthandler(const ExceptHandler& h);
  void comprehension(const Comprehension& c);
  void type_param(const TypeParam& t);

  std::string& out_;
  bool positions_;
  // Shared by every nested node: open() sets it and key(), close() and list() clear it, so it
  // always describes the node currently being written.
  bool first_ = true;
};

void Dumper::stmt(const Stmt& s) {
  // Checked on each recursive entry before anything is written, so a very deep tree fails here
  // instead of overflowing the native stack.
  check_stack("syntax-tree dump");
  // The node's class name comes from the kind, so both kinds that share a case still print their
  // own name, e.g. FunctionDef and AsyncFunctionDef.
  open(stmt_kind_name(s.kind));
  switch (s.kind) {
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef: {
      const auto& n = s.function_def;
      ident_field("name", n.name);
      // `args` is dereferenced unconditionally: a function definition always needs an Arguments
      // node.
      key("args").arguments(*n.args);
      stmts_field("body", n.body);
      exprs_field("decorator_list", n.decorator_list);
      opt_expr_field("returns", n.returns);
      opt_ident_field("type_comment", n.type_comment);
      // Type parameters are always written, as "[]" when there are none, unlike the optional
      // fields above.
      key("type_params").type_params(n.type_params);
      break;
    }
    case StmtKind::ClassDef: {
      const auto& n = s.class_def;
      ident_field("name", n.name);
      exprs_field("bases", n.bases);
      key("keywords").list<Keyword, &Dumper::keyword>(n.keywords);
      stmts_field("body", n.body);
      exprs_field("decorator_list", n.decorator_list);
      key("type_params").type_params(n.type_params);
      break;
    }
    case StmtKind::Return:
      // A bare `return` writes no field at all, only "Return(" and the closing part.
      opt_expr_field("value", s.return_.value);
      break;
    case StmtKind::Delete:
      exprs_field("targets", s.delete_.targets);
      break;
    case StmtKind::Assign:
      exprs_field("targets", s.assign.targets);
      expr_field("value", s.assign.value);
      opt_ident_field("type_comment", s.assign.type_comment);
      break;
    case StmtKind::TypeAlias:
      expr_field("name", s.type_alias.name);
      key("type_params").type_params(s.type_alias.type_params);
      expr_field("value", s.type_alias.value);
      break;
    case StmtKind::AugAssign:
      expr_field("target", s.aug_assign.target);
      op_field("op", operator_name(s.aug_assign.op));
      expr_field("value", s.aug_assign.value);
      break;
    case StmtKind::AnnAssign:
      expr_field("target", s.ann_assign.target);
      expr_field("annotation", s.ann_assign.annotation);
      opt_expr_field("value", s.ann_assign.value);
      // `simple` is written as a plain integer, not as True/False.
      int_field("simple", s.ann_assign.simple);
      break;
    case StmtKind::For:
    case StmtKind::AsyncFor:
      expr_field("target", s.for_.target);
      expr_field("iter", s.for_.iter);
      stmts_field("body", s.for_.body);
      stmts_field("orelse", s.for_.orelse);
      opt_ident_field("type_comment", s.for_.type_comment);
      break;
    case StmtKind::While:
      expr_field("test", s.while_.test);
      stmts_field("body", s.while_.body);
      stmts_field("orelse", s.while_.orelse);
      break;
    case StmtKind::If:
      expr_field("test", s.if_.test);
      stmts_field("body", s.if_.body);
      stmts_field("orelse", s.if_.orelse);
      break;
    case StmtKind::With:
    case StmtKind::AsyncWith:
      // Non-pointer element lists pass the element writer straight to list(); withitem, match_case
      // and comprehension close without positions.
      key("items").list<WithItem, &Dumper::withitem>(s.with.items);
      stmts_field("body", s.with.body);
      opt_ident_field("type_comment", s.with.type_comment);
      break;
    case StmtKind::Match:
      expr_field("subject", s.match.subject);
      key("cases").list<MatchCase, &Dumper::match_case>(s.match.cases);
      break;
    case StmtKind::Raise:
      opt_expr_field("exc", s.raise.exc);
      opt_expr_field("cause", s.raise.cause);
      break;
    case StmtKind::Try:
    case StmtKind::TryStar:
      stmts_field("body", s.try_.body);
      key("handlers").list<ExceptHandler, &Dumper::excepthandler>(s.try_.handlers);
      stmts_field("orelse", s.try_.orelse);
      stmts_field("finalbody", s.try_.finalbody);
      break;
    case StmtKind::Assert:
      expr_field("test", s.assert_.test);
      opt_expr_field("msg", s.assert_.msg);
      break;
    case StmtKind::Import:
      key("names").list<Alias, &Dumper::alias>(s.import_.names);
      break;
    case StmtKind::ImportFrom:
      opt_ident_field("module", s.import_from.module);
      key("names").list<Alias, &Dumper::alias>(s.import_from.names);
      int_field("level", s.import_from.level);
      break;
    case StmtKind::Global:
      key("names").idents(s.global.names);
      break;
    case StmtKind::Nonlocal:
      key("names").idents(s.nonlocal.names);
      break;
    case StmtKind::Expr:
      expr_field("value", s.expr.value);
      break;
    // These kinds have no fields; with positions off they print as e.g. "Break()".
    case StmtKind::Pass:
    case StmtKind::Break:
    case StmtKind::Continue:
      break;
  }
  // Positions are appended after all fields; each case above writes its fields in a fixed order.
  close(s.loc);
}

void Dumper::expr(const Expr& e) {
  check_stack("syntax-tree dump");
  // Same open, fields, close shape as stmt; kinds that share a case read the same union member.
  open(expr_kind_name(e.kind));
  switch (e.kind) {
    case ExprKind::BoolOp:
      op_field("op", bool_operator_name(e.bool_op.op));
      exprs_field("values", e.bool_op.values);
      break;
    case ExprKind::NamedExpr:
      expr_field("target", e.named_expr.target);
      expr_field("value", e.named_expr.value);
      break;
    case ExprKind::BinOp:
      expr_field("left", e.bin_op.left);
      op_field("op", operator_name(e.bin_op.op));
      expr_field("right", e.bin_op.right);
      break;
    case ExprKind::UnaryOp:
      op_field("op", unary_operator_name(e.unary_op.op));
      expr_field("operand", e.unary_op.operand);
      break;
    case ExprKind::Lambda:
      key("args").arguments(*e.lambda.args);
      expr_field("body", e.lambda.body);
      break;
    case ExprKind::IfExp:
      expr_field("test", e.if_exp.test);
      expr_field("body", e.if_exp.body);
      expr_field("orelse", e.if_exp.orelse);
      break;
    case ExprKind::Dict:
      // Dict keys may hold null entries, which print as None through exprs_field.
      exprs_field("keys", e.dict.keys);
      exprs_field("values", e.dict.values);
      break;
    case ExprKind::Set:
      exprs_field("elts", e.set.elts);
      break;
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::GeneratorExp:
      // These three kinds share the list_comp member and its two fields.
      expr_field("elt", e.list_comp.elt);
      key("generators").list<Comprehension, &Dumper::comprehension>(e.list_comp.generators);
      break;
    case ExprKind::DictComp:
      expr_field("key", e.dict_comp.key);
      expr_field("value", e.dict_comp.value);
      key("generators").list<Comprehension, &Dumper::comprehension>(e.dict_comp.generators);
      break;
    case ExprKind::Await:
      expr_field("value", e.await.value);
      break;
    case ExprKind::Yield:
      opt_expr_field("value", e.yield.value);
      break;
    case ExprKind::YieldFrom:
      expr_field("value", e.yield_from.value);
      break;
    case ExprKind::Compare:
      expr_field("left", e.compare.left);
      key("ops").list<CmpOperator, &Dumper::cmp_op>(e.compare.ops);
      exprs_field("comparators", e.compare.comparators);
      break;
    case ExprKind::Call:
      expr_field("func", e.call.func);
      exprs_field("args", e.call.args);
      key("keywords").list<Keyword, &Dumper::keyword>(e.call.keywords);
      break;
    case ExprKind::FormattedValue:
      expr_field("value", e.formatted_value.value);
      int_field("conversion", e.formatted_value.conversion);
      opt_expr_field("format_spec", e.formatted_value.format_spec);
      break;
    case ExprKind::Interpolation:
      expr_field("value", e.interpolation.value);
      key("str");
      // The interpolation's source text is a constant, not a node, so it is written by
      // write_constant directly after the key.
      write_constant(out_, e.interpolation.str);
      int_field("conversion", e.interpolation.conversion);
      opt_expr_field("format_spec", e.interpolation.format_spec);
      break;
    case ExprKind::JoinedStr:
    case ExprKind::TemplateStr:
      // JoinedStr and TemplateStr share the joined_str member.
      exprs_field("values", e.joined_str.values);
      break;
    case ExprKind::Constant:
      key("value");
      // The constant value is formatted by write_constant; only its optional `kind` is an
      // identifier field.
      write_constant(out_, e.constant.value);
      opt_ident_field("kind", e.constant.kind);
      break;
    case ExprKind::Attribute:
      expr_field("value", e.attribute.value);
      ident_field("attr", e.attribute.attr);
      op_field("ctx", expr_context_name(e.attribute.ctx));
      break;
    case ExprKind::Subscript:
      expr_field("value", e.subscript.value);
      expr_field("slice", e.subscript.slice);
      op_field("ctx", expr_context_name(e.subscript.ctx));
      break;
    case ExprKind::Starred:
      expr_field("value", e.starred.value);
      op_field("ctx", expr_context_name(e.starred.ctx));
      break;
    case ExprKind::Name:
      ident_field("id", e.name.id);
      op_field("ctx", expr_context_name(e.name.ctx));
      break;
    case ExprKind::List:
      exprs_field("elts", e.list.elts);
      op_field("ctx", expr_context_name(e.list.ctx));
      break;
    case ExprKind::Tuple:
      exprs_field("elts", e.tuple.elts);
      op_field("ctx", expr_context_name(e.tuple.ctx));
      break;
    case ExprKind::Slice:
      opt_expr_field("lower", e.slice.lower);
      opt_expr_field("upper", e.slice.upper);
      opt_expr_field("step", e.slice.step);
      break;
  }
  close(e.loc);
}

void Dumper::pattern(const Pattern& p) {
  check_stack("syntax-tree dump");
  open(pattern_kind_name(p.kind));
  switch (p.kind) {
    case PatternKind::MatchValue:
      expr_field("value", p.match_value.value);
      break;
    case PatternKind::MatchSingleton:
      key("value");
      write_constant(out_, p.match_singleton.value);
      break;
    case PatternKind::MatchSequence:
      key("patterns").patterns(p.match_sequence.patterns);
      break;
    case PatternKind::MatchMapping:
      exprs_field("keys", p.match_mapping.keys);
      key("patterns").patterns(p.match_mapping.patterns);
      opt_ident_field("rest", p.match_mapping.rest);
      break;
    case PatternKind::MatchClass:
      expr_field("cls", p.match_class.cls);
      key("patterns").patterns(p.match_class.patterns);
      key("kwd_attrs").idents(p.match_class.kwd_attrs);
      key("kwd_patterns").patterns(p.match_class.kwd_patterns);
      break;
    case PatternKind::MatchStar:
      opt_ident_field("name", p.match_star.name);
      break;
    case PatternKind::MatchAs:
      // A pattern field has no optional helper, so the null test is written inline; a MatchAs with
      // no sub-pattern omits `pattern`.
      if (p.match_as.pattern) key("pattern").pattern(*p.match_as.pattern);
      opt_ident_field("name", p.match_as.name);
      break;
    case PatternKind::MatchOr:
      key("patterns").patterns(p.match_or.patterns);
      break;
  }
  close(p.loc);
}

void Dumper::arguments(const Arguments& a) {
  // Arguments has no position of its own, so it ends with the plain close().
  open("arguments");
  key("posonlyargs").list<Arg, &Dumper::arg>(a.posonlyargs);
  key("args").list<Arg, &Dumper::arg>(a.args);
  // `vararg` and `kwarg` are omitted when null, while the list fields between them are always
  // written.
  if (a.vararg) key("vararg").arg(*a.vararg);
  key("kwonlyargs").list<Arg, &Dumper::arg>(a.kwonlyargs);
  exprs_field("kw_defaults", a.kw_defaults);
  if (a.kwarg) key("kwarg").arg(*a.kwarg);
  exprs_field("defaults", a.defaults);
  close();
}

void Dumper::arg(const Arg& a) {
  open("arg");
  ident_field("arg", a.arg);
  opt_expr_field("annotation", a.annotation);
  opt_ident_field("type_comment", a.type_comment);
  close(a.loc);
}

void Dumper::keyword(const Keyword& k) {
  open("keyword");
  opt_ident_field("arg", k.arg);
  expr_field("value", k.value);
  close(k.loc);
}

void Dumper::alias(const Alias& a) {
  open("alias");
  ident_field("name", a.name);
  opt_ident_field("asname", a.asname);
  close(a.loc);
}

void Dumper::withitem(const WithItem& w) {
  open("withitem");
  expr_field("context_expr", w.context_expr);
  opt_expr_field("optional_vars", w.optional_vars);
  close();
}

void Dumper::match_case(const MatchCase& c) {
  open("match_case");
  // Every match case must have a pattern: it is dereferenced with no test.
  key("pattern").pattern(*c.pattern);
  opt_expr_field("guard", c.guard);
  stmts_field("body", c.body);
  close();
}

void Dumper::excepthandler(const ExceptHandler& h) {
  open("ExceptHandler");
  opt_expr_field("type", h.type);
  opt_ident_field("name", h.name);
  stmts_field("body", h.body);
  close(h.loc);
}

void Dumper::comprehension(const Comprehension& c) {
  open("comprehension");
  expr_field("target", c.target);
  expr_field("iter", c.iter);
  exprs_field("ifs", c.ifs);
  // `is_async` is written as an integer, the same as `simple` and `level`.
  int_field("is_async", c.is_async);
  close();
}

void Dumper::type_param(const TypeParam& t) {
  // Each type-parameter kind writes its name plus the optional bound or default it supports; only
  // TypeVar has a bound.
  open(type_param_kind_name(t.kind));
  switch (t.kind) {
    case TypeParamKind::TypeVar:
      ident_field("name", t.type_var.name);
      opt_expr_field("bound", t.type_var.bound);
      opt_expr_field("default_value", t.type_var.default_value);
      break;
    case TypeParamKind::ParamSpec:
      ident_field("name", t.param_spec.name);
      opt_expr_field("default_value", t.param_spec.default_value);
      break;
    case TypeParamKind::TypeVarTuple:
      ident_field("name", t.type_var_tuple.name);
      opt_expr_field("default_value", t.type_var_tuple.default_value);
      break;
  }
  close(t.loc);
}

}  // namespace

std::string dump_module(Span<Stmt*> body, bool positions) {
  std::string out;
  // Reserving up front avoids the first rounds of reallocation for small modules.
  out.reserve(4096);
  Dumper d(out, positions);
  out += "Module(body=[";
  // A local flag does the separating here, because the Module wrapper is written directly rather
  // than through open() and key().
  bool first = true;
  // Each body entry is dereferenced, so top-level statements must be non-null.
  for (const Stmt* s : body) {
    if (!first) out += ", ";
    first = false;
    d.stmt(*s);
  }
  // `type_ignores` is always written as an empty list, and the Module itself gets no positions.
  out += "], type_ignores=[])";
  return out;
}

// A fresh Dumper per call starts with `first_` true; the node is appended after whatever `out`
// already holds.
void write_stmt(std::string& out, const Stmt& s, bool positions) { Dumper(out, positions).stmt(s); }
void write_expr(std::string& out, const Expr& e, bool positions) { Dumper(out, positions).expr(e); }
void write_pattern(std::string& out, const Pattern& p, bool positions) {
  Dumper(out, positions).pattern(p);
}

}  // namespace tw::parse
