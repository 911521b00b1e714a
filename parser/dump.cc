#include "parser/dump.h"

#include <charconv>
#include <cstdint>

#include "parser/repr.h"
#include "parser/stack_limit.h"

namespace tw::parse {
namespace {

// One node is written as `Class(` + fields + `)`. `Fields` tracks whether a
// separator is due, so that an absent optional field leaves no trace.
class Dumper {
 public:
  Dumper(std::string& out, bool positions) : out_(out), positions_(positions) {}

  void stmt(const Stmt& s);
  void expr(const Expr& e);
  void pattern(const Pattern& p);

 private:
  struct Fields {
    Dumper& d;
    bool first = true;

    Fields(Dumper& dumper, const char* cls) : d(dumper) {
      d.out_ += cls;
      d.out_ += '(';
    }
    // Starts the field `name`; the caller then writes its value.
    Dumper& key(const char* name) {
      if (!first) d.out_ += ", ";
      first = false;
      d.out_ += name;
      d.out_ += '=';
      return d;
    }
    void ident(const char* name, Ident v) { key(name).write_ident_text(v); }
    void opt_ident(const char* name, Ident v) {
      if (v) ident(name, v);
    }
    void expr(const char* name, const Expr* e) { key(name).expr(*e); }
    void opt_expr(const char* name, const Expr* e) {
      if (e) expr(name, e);
    }
    void exprs(const char* name, Span<Expr*> list) { key(name).expr_list(list); }
    void stmts(const char* name, Span<Stmt*> list) { key(name).stmt_list(list); }
    void integer(const char* name, int64_t v) { key(name).write_int(v); }
    void op(const char* name, const char* cls) {
      key(name).out_ += cls;
      d.out_ += "()";
    }
    // Positions come after the fields, as CPython's attributes do.
    void close(const Loc& loc) {
      if (d.positions_) {
        integer("lineno", loc.line);
        integer("col_offset", loc.col);
        integer("end_lineno", loc.end_line);
        integer("end_col_offset", loc.end_col);
      }
      d.out_ += ')';
    }
    void close() { d.out_ += ')'; }
  };

  template <typename T, typename F>
  void list(Span<T> items, F each) {
    out_ += '[';
    bool first = true;
    for (const T& item : items) {
      if (!first) out_ += ", ";
      first = false;
      each(item);
    }
    out_ += ']';
  }
  // Absent entries (Dict.keys, Arguments.kw_defaults) are written as None.
  void expr_list(Span<Expr*> items) {
    list(items, [&](const Expr* e) {
      if (e) {
        expr(*e);
      } else {
        out_ += "None";
      }
    });
  }
  void stmt_list(Span<Stmt*> items) {
    list(items, [&](const Stmt* s) { stmt(*s); });
  }
  void pattern_list(Span<Pattern*> items) {
    list(items, [&](const Pattern* p) { pattern(*p); });
  }
  void ident_list(Span<Ident> items) {
    list(items, [&](const Ident& i) { write_ident_text(i); });
  }
  void type_params(Span<TypeParam*> items) {
    list(items, [&](const TypeParam* t) { type_param(*t); });
  }
  void keywords(Span<Keyword> items) {
    list(items, [&](const Keyword& k) { keyword(k); });
  }
  void aliases(Span<Alias> items) {
    list(items, [&](const Alias& a) { alias(a); });
  }
  void args(Span<Arg> items) {
    list(items, [&](const Arg& a) { arg(a); });
  }
  void comprehensions(Span<Comprehension> items) {
    list(items, [&](const Comprehension& c) { comprehension(c); });
  }

  void write_ident_text(Ident v) { write_ident(out_, v.as_str()); }
  void write_int(int64_t v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, res.ptr);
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
};

void Dumper::stmt(const Stmt& s) {
  check_stack("syntax-tree dump");
  Fields f(*this, stmt_kind_name(s.kind));
  switch (s.kind) {
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef: {
      const auto& n = s.function_def;
      f.ident("name", n.name);
      f.key("args").arguments(*n.args);
      f.stmts("body", n.body);
      f.exprs("decorator_list", n.decorator_list);
      f.opt_expr("returns", n.returns);
      f.opt_ident("type_comment", n.type_comment);
      f.key("type_params").type_params(n.type_params);
      break;
    }
    case StmtKind::ClassDef: {
      const auto& n = s.class_def;
      f.ident("name", n.name);
      f.exprs("bases", n.bases);
      f.key("keywords").keywords(n.keywords);
      f.stmts("body", n.body);
      f.exprs("decorator_list", n.decorator_list);
      f.key("type_params").type_params(n.type_params);
      break;
    }
    case StmtKind::Return:
      f.opt_expr("value", s.return_.value);
      break;
    case StmtKind::Delete:
      f.exprs("targets", s.delete_.targets);
      break;
    case StmtKind::Assign:
      f.exprs("targets", s.assign.targets);
      f.expr("value", s.assign.value);
      f.opt_ident("type_comment", s.assign.type_comment);
      break;
    case StmtKind::TypeAlias:
      f.expr("name", s.type_alias.name);
      f.key("type_params").type_params(s.type_alias.type_params);
      f.expr("value", s.type_alias.value);
      break;
    case StmtKind::AugAssign:
      f.expr("target", s.aug_assign.target);
      f.op("op", operator_name(s.aug_assign.op));
      f.expr("value", s.aug_assign.value);
      break;
    case StmtKind::AnnAssign:
      f.expr("target", s.ann_assign.target);
      f.expr("annotation", s.ann_assign.annotation);
      f.opt_expr("value", s.ann_assign.value);
      f.integer("simple", s.ann_assign.simple);
      break;
    case StmtKind::For:
    case StmtKind::AsyncFor:
      f.expr("target", s.for_.target);
      f.expr("iter", s.for_.iter);
      f.stmts("body", s.for_.body);
      f.stmts("orelse", s.for_.orelse);
      f.opt_ident("type_comment", s.for_.type_comment);
      break;
    case StmtKind::While:
      f.expr("test", s.while_.test);
      f.stmts("body", s.while_.body);
      f.stmts("orelse", s.while_.orelse);
      break;
    case StmtKind::If:
      f.expr("test", s.if_.test);
      f.stmts("body", s.if_.body);
      f.stmts("orelse", s.if_.orelse);
      break;
    case StmtKind::With:
    case StmtKind::AsyncWith:
      f.key("items").list(s.with.items, [&](const WithItem& w) { withitem(w); });
      f.stmts("body", s.with.body);
      f.opt_ident("type_comment", s.with.type_comment);
      break;
    case StmtKind::Match:
      f.expr("subject", s.match.subject);
      f.key("cases").list(s.match.cases, [&](const MatchCase& c) { match_case(c); });
      break;
    case StmtKind::Raise:
      f.opt_expr("exc", s.raise.exc);
      f.opt_expr("cause", s.raise.cause);
      break;
    case StmtKind::Try:
    case StmtKind::TryStar:
      f.stmts("body", s.try_.body);
      f.key("handlers").list(s.try_.handlers, [&](const ExceptHandler& h) { excepthandler(h); });
      f.stmts("orelse", s.try_.orelse);
      f.stmts("finalbody", s.try_.finalbody);
      break;
    case StmtKind::Assert:
      f.expr("test", s.assert_.test);
      f.opt_expr("msg", s.assert_.msg);
      break;
    case StmtKind::Import:
      f.key("names").aliases(s.import_.names);
      break;
    case StmtKind::ImportFrom:
      f.opt_ident("module", s.import_from.module);
      f.key("names").aliases(s.import_from.names);
      f.integer("level", s.import_from.level);
      break;
    case StmtKind::Global:
      f.key("names").ident_list(s.global.names);
      break;
    case StmtKind::Nonlocal:
      f.key("names").ident_list(s.nonlocal.names);
      break;
    case StmtKind::Expr:
      f.expr("value", s.expr.value);
      break;
    case StmtKind::Pass:
    case StmtKind::Break:
    case StmtKind::Continue:
      break;
  }
  f.close(s.loc);
}

void Dumper::expr(const Expr& e) {
  check_stack("syntax-tree dump");
  Fields f(*this, expr_kind_name(e.kind));
  switch (e.kind) {
    case ExprKind::BoolOp:
      f.op("op", bool_operator_name(e.bool_op.op));
      f.exprs("values", e.bool_op.values);
      break;
    case ExprKind::NamedExpr:
      f.expr("target", e.named_expr.target);
      f.expr("value", e.named_expr.value);
      break;
    case ExprKind::BinOp:
      f.expr("left", e.bin_op.left);
      f.op("op", operator_name(e.bin_op.op));
      f.expr("right", e.bin_op.right);
      break;
    case ExprKind::UnaryOp:
      f.op("op", unary_operator_name(e.unary_op.op));
      f.expr("operand", e.unary_op.operand);
      break;
    case ExprKind::Lambda:
      f.key("args").arguments(*e.lambda.args);
      f.expr("body", e.lambda.body);
      break;
    case ExprKind::IfExp:
      f.expr("test", e.if_exp.test);
      f.expr("body", e.if_exp.body);
      f.expr("orelse", e.if_exp.orelse);
      break;
    case ExprKind::Dict:
      f.exprs("keys", e.dict.keys);
      f.exprs("values", e.dict.values);
      break;
    case ExprKind::Set:
      f.exprs("elts", e.set.elts);
      break;
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::GeneratorExp:
      f.expr("elt", e.list_comp.elt);
      f.key("generators").comprehensions(e.list_comp.generators);
      break;
    case ExprKind::DictComp:
      f.expr("key", e.dict_comp.key);
      f.expr("value", e.dict_comp.value);
      f.key("generators").comprehensions(e.dict_comp.generators);
      break;
    case ExprKind::Await:
      f.expr("value", e.await.value);
      break;
    case ExprKind::Yield:
      f.opt_expr("value", e.yield.value);
      break;
    case ExprKind::YieldFrom:
      f.expr("value", e.yield_from.value);
      break;
    case ExprKind::Compare:
      f.expr("left", e.compare.left);
      f.key("ops").list(e.compare.ops, [&](CmpOperator op) {
        out_ += cmp_operator_name(op);
        out_ += "()";
      });
      f.exprs("comparators", e.compare.comparators);
      break;
    case ExprKind::Call:
      f.expr("func", e.call.func);
      f.exprs("args", e.call.args);
      f.key("keywords").keywords(e.call.keywords);
      break;
    case ExprKind::FormattedValue:
      f.expr("value", e.formatted_value.value);
      f.integer("conversion", e.formatted_value.conversion);
      f.opt_expr("format_spec", e.formatted_value.format_spec);
      break;
    case ExprKind::Interpolation:
      f.expr("value", e.interpolation.value);
      write_constant(f.key("str").out_, e.interpolation.str);
      f.integer("conversion", e.interpolation.conversion);
      f.opt_expr("format_spec", e.interpolation.format_spec);
      break;
    case ExprKind::JoinedStr:
    case ExprKind::TemplateStr:
      f.exprs("values", e.joined_str.values);
      break;
    case ExprKind::Constant:
      write_constant(f.key("value").out_, e.constant.value);
      f.opt_ident("kind", e.constant.kind);
      break;
    case ExprKind::Attribute:
      f.expr("value", e.attribute.value);
      f.ident("attr", e.attribute.attr);
      f.op("ctx", expr_context_name(e.attribute.ctx));
      break;
    case ExprKind::Subscript:
      f.expr("value", e.subscript.value);
      f.expr("slice", e.subscript.slice);
      f.op("ctx", expr_context_name(e.subscript.ctx));
      break;
    case ExprKind::Starred:
      f.expr("value", e.starred.value);
      f.op("ctx", expr_context_name(e.starred.ctx));
      break;
    case ExprKind::Name:
      f.ident("id", e.name.id);
      f.op("ctx", expr_context_name(e.name.ctx));
      break;
    case ExprKind::List:
      f.exprs("elts", e.list.elts);
      f.op("ctx", expr_context_name(e.list.ctx));
      break;
    case ExprKind::Tuple:
      f.exprs("elts", e.tuple.elts);
      f.op("ctx", expr_context_name(e.tuple.ctx));
      break;
    case ExprKind::Slice:
      f.opt_expr("lower", e.slice.lower);
      f.opt_expr("upper", e.slice.upper);
      f.opt_expr("step", e.slice.step);
      break;
  }
  f.close(e.loc);
}

void Dumper::pattern(const Pattern& p) {
  check_stack("syntax-tree dump");
  Fields f(*this, pattern_kind_name(p.kind));
  switch (p.kind) {
    case PatternKind::MatchValue:
      f.expr("value", p.match_value.value);
      break;
    case PatternKind::MatchSingleton:
      write_constant(f.key("value").out_, p.match_singleton.value);
      break;
    case PatternKind::MatchSequence:
      f.key("patterns").pattern_list(p.match_sequence.patterns);
      break;
    case PatternKind::MatchMapping:
      f.exprs("keys", p.match_mapping.keys);
      f.key("patterns").pattern_list(p.match_mapping.patterns);
      f.opt_ident("rest", p.match_mapping.rest);
      break;
    case PatternKind::MatchClass:
      f.expr("cls", p.match_class.cls);
      f.key("patterns").pattern_list(p.match_class.patterns);
      f.key("kwd_attrs").ident_list(p.match_class.kwd_attrs);
      f.key("kwd_patterns").pattern_list(p.match_class.kwd_patterns);
      break;
    case PatternKind::MatchStar:
      f.opt_ident("name", p.match_star.name);
      break;
    case PatternKind::MatchAs:
      if (p.match_as.pattern) f.key("pattern").pattern(*p.match_as.pattern);
      f.opt_ident("name", p.match_as.name);
      break;
    case PatternKind::MatchOr:
      f.key("patterns").pattern_list(p.match_or.patterns);
      break;
  }
  f.close(p.loc);
}

void Dumper::arguments(const Arguments& a) {
  Fields f(*this, "arguments");
  f.key("posonlyargs").args(a.posonlyargs);
  f.key("args").args(a.args);
  if (a.vararg) f.key("vararg").arg(*a.vararg);
  f.key("kwonlyargs").args(a.kwonlyargs);
  f.exprs("kw_defaults", a.kw_defaults);
  if (a.kwarg) f.key("kwarg").arg(*a.kwarg);
  f.exprs("defaults", a.defaults);
  f.close();
}

void Dumper::arg(const Arg& a) {
  Fields f(*this, "arg");
  f.ident("arg", a.arg);
  f.opt_expr("annotation", a.annotation);
  f.opt_ident("type_comment", a.type_comment);
  f.close(a.loc);
}

void Dumper::keyword(const Keyword& k) {
  Fields f(*this, "keyword");
  f.opt_ident("arg", k.arg);
  f.expr("value", k.value);
  f.close(k.loc);
}

void Dumper::alias(const Alias& a) {
  Fields f(*this, "alias");
  f.ident("name", a.name);
  f.opt_ident("asname", a.asname);
  f.close(a.loc);
}

void Dumper::withitem(const WithItem& w) {
  Fields f(*this, "withitem");
  f.expr("context_expr", w.context_expr);
  f.opt_expr("optional_vars", w.optional_vars);
  f.close();
}

void Dumper::match_case(const MatchCase& c) {
  Fields f(*this, "match_case");
  f.key("pattern").pattern(*c.pattern);
  f.opt_expr("guard", c.guard);
  f.stmts("body", c.body);
  f.close();
}

void Dumper::excepthandler(const ExceptHandler& h) {
  Fields f(*this, "ExceptHandler");
  f.opt_expr("type", h.type);
  f.opt_ident("name", h.name);
  f.stmts("body", h.body);
  f.close(h.loc);
}

void Dumper::comprehension(const Comprehension& c) {
  Fields f(*this, "comprehension");
  f.expr("target", c.target);
  f.expr("iter", c.iter);
  f.exprs("ifs", c.ifs);
  f.integer("is_async", c.is_async);
  f.close();
}

void Dumper::type_param(const TypeParam& t) {
  Fields f(*this, type_param_kind_name(t.kind));
  switch (t.kind) {
    case TypeParamKind::TypeVar:
      f.ident("name", t.type_var.name);
      f.opt_expr("bound", t.type_var.bound);
      f.opt_expr("default_value", t.type_var.default_value);
      break;
    case TypeParamKind::ParamSpec:
      f.ident("name", t.param_spec.name);
      f.opt_expr("default_value", t.param_spec.default_value);
      break;
    case TypeParamKind::TypeVarTuple:
      f.ident("name", t.type_var_tuple.name);
      f.opt_expr("default_value", t.type_var_tuple.default_value);
      break;
  }
  f.close(t.loc);
}

}  // namespace

std::string dump_module(Span<Stmt*> body, bool positions) {
  std::string out;
  out.reserve(4096);
  Dumper d(out, positions);
  out += "Module(body=[";
  bool first = true;
  for (const Stmt* s : body) {
    if (!first) out += ", ";
    first = false;
    d.stmt(*s);
  }
  out += "], type_ignores=[])";
  return out;
}

void write_stmt(std::string& out, const Stmt& s, bool positions) { Dumper(out, positions).stmt(s); }
void write_expr(std::string& out, const Expr& e, bool positions) { Dumper(out, positions).expr(e); }
void write_pattern(std::string& out, const Pattern& p, bool positions) {
  Dumper(out, positions).pattern(p);
}

}  // namespace tw::parse
