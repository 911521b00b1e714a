/*
 * Turns statements, expressions and patterns into text of the form Kind(field=value, ...),
 * optionally ending each located node with four position fields, and appends it to a caller's
 * string. Each write_* function builds a short-lived Dumper. dump_module reuses one Dumper across
 * a statement list and writes the Module wrapper and separators itself between runs. Inside
 * Dumper, a per-type method lists a node's fields through key and the *_field helpers, all of
 * which end in piece. run then pops the resulting tasks off its stack until the tree is done. The
 * flags first_ and direct_ and the buffer seq_ describe only the one node being expanded at that
 * moment.
 */
#include "front/tree/dump.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "front/base/internal_error.h"
#include "front/tree/repr.h"

namespace tw::parse {
namespace {

// The writer never recurses, so no tree is too deep to print. Writing a node
// means turning it into its sequence of pieces (literal text, identifiers,
// numbers, constants and child nodes) in output order, and pushing that
// sequence, reversed, onto an explicit stack; the main loop pops one piece at
// a time, appending leaves to the output and expanding child nodes the same
// way. Which optional fields are present is known when a node is expanded,
// so whether a field needs a separator is decided then, as ast.dump does.
class Dumper {
 public:
  // Keeps a reference to `out`, which must outlive the Dumper. `positions` decides whether each
  // node with a location ends in lineno, col_offset, end_lineno and end_col_offset.
  Dumper(std::string& out, bool positions) : out_(out), positions_(positions) {}

  void run(const Stmt& s) { run(Task{Task::Stmt, 0, &s}); }
  void run(const Expr& e) { run(Task{Task::Expr, 0, &e}); }
  void run(const Pattern& p) { run(Task{Task::Pattern, 0, &p}); }

 private:
  // 16 bytes: the kind, a length (Ident_) and one word (a node, a Constant,
  // literal text, identifier text, or an Int's value).
  struct Task {
    // Every leaf kind is declared before Stmt, because run and piece tell leaves from nodes with
    // `kind < Task::Stmt`. A new kind must go into the matching half.
    enum Kind : uint8_t {
      // Leaves.
      Text, Key, KeyFirst, OpName, Ident_, Int, Constant_,
      // Nodes.
      Stmt, Expr, ExprOrNone, Pattern, TypeParam, Arguments, Arg, Keyword, Alias, WithItem,
      MatchCase, ExceptHandler, Comprehension,
    } kind;
    // Set only for Ident_, whose text is carried as pointer plus length.
    uint32_t len = 0;
    // For Int this field holds the integer itself, cast through intptr_t, not an address.
    const void* ptr = nullptr;
  };
  // Fails the build if a change to the fields makes a Task bigger than 16 bytes.
  static_assert(sizeof(Task) == 16);

  // Before each node is expanded, seq_ is emptied and direct_ reset. Its queued pieces are pushed
  // in reverse, so the first is popped next, ahead of anything already on the stack. For a BinOp,
  // "BinOp(left=" is written at once. The stack then holds, top first, the left Expr, ", op=",
  // "Add()", ", right=", the right Expr and so on, so the left operand is written completely
  // before the operator.
  void run(Task root) {
    stack_.push_back(root);
    while (!stack_.empty()) {
      Task t = stack_.back();
      stack_.pop_back();
      if (t.kind < Task::Stmt) {
        leaf(t);
        continue;
      }
      seq_.clear();
      direct_ = true;
      expand(t);
      for (size_t i = seq_.size(); i-- > 0;) stack_.push_back(seq_[i]);
    }
  }

  // Text, Key, KeyFirst and OpName read their pointer up to a terminator. They must point at
  // NUL-terminated text that lives until the piece is popped.
  void leaf(const Task& t) {
    switch (t.kind) {
      case Task::Text:
        out_ += static_cast<const char*>(t.ptr);
        break;
      // Key marks every field but the first: it writes its own ", " separator and then falls
      // through to KeyFirst's name= output.
      case Task::Key:
        out_ += ", ";
        [[fallthrough]];
      case Task::KeyFirst:
        out_ += static_cast<const char*>(t.ptr);
        out_ += '=';
        break;
      // Operator and context classes are written as empty calls, such as Add() or Load().
      case Task::OpName:
        out_ += static_cast<const char*>(t.ptr);
        out_ += "()";
        break;
      case Task::Ident_:
        // Identifier text is taken with its stored length rather than read to a terminator;
        // write_ident formats it.
        write_ident(out_, std::string_view(static_cast<const char*>(t.ptr), t.len));
        break;
      case Task::Int: {
        // Twenty characters cover any int64_t: at most 19 digits plus a minus sign. to_chars
        // writes in place, and the second resize cuts the string back to where it stopped; for -5
        // the string ends at `at` + 2.
        size_t at = out_.size();
        out_.resize(at + 20);
        auto v = static_cast<int64_t>(reinterpret_cast<intptr_t>(t.ptr));
        auto res = std::to_chars(out_.data() + at, out_.data() + out_.size(), v);
        out_.resize(static_cast<size_t>(res.ptr - out_.data()));
        break;
      }
      case Task::Constant_:
        write_constant(out_, *static_cast<const tw::parse::Constant*>(t.ptr));
        break;
      default:
        // Both callers test `kind < Task::Stmt` first, so this is reached only if the ordering of
        // Kind is broken.
        throw InternalError("dump: a node among the leaves");
    }
  }

  // Dispatches a node task to the method for its type. Those methods only build pieces and never
  // expand children themselves, which keeps deep trees off the call stack.
  void expand(const Task& t) {
    switch (t.kind) {
      case Task::Stmt:
        stmt(*static_cast<const tw::parse::Stmt*>(t.ptr));
        break;
      case Task::Expr:
        expr(*static_cast<const tw::parse::Expr*>(t.ptr));
        break;
      // A null entry prints as None in its own slot rather than being skipped, so entries keep
      // their positions in the list.
      case Task::ExprOrNone:
        if (t.ptr) {
          expr(*static_cast<const tw::parse::Expr*>(t.ptr));
        } else {
          text("None");
        }
        break;
      case Task::Pattern:
        pattern(*static_cast<const tw::parse::Pattern*>(t.ptr));
        break;
      case Task::TypeParam:
        type_param(*static_cast<const tw::parse::TypeParam*>(t.ptr));
        break;
      case Task::Arguments:
        arguments(*static_cast<const tw::parse::Arguments*>(t.ptr));
        break;
      case Task::Arg:
        arg(*static_cast<const tw::parse::Arg*>(t.ptr));
        break;
      case Task::Keyword:
        keyword(*static_cast<const tw::parse::Keyword*>(t.ptr));
        break;
      case Task::Alias:
        alias(*static_cast<const tw::parse::Alias*>(t.ptr));
        break;
      case Task::WithItem:
        withitem(*static_cast<const tw::parse::WithItem*>(t.ptr));
        break;
      case Task::MatchCase:
        match_case(*static_cast<const tw::parse::MatchCase*>(t.ptr));
        break;
      case Task::ExceptHandler:
        excepthandler(*static_cast<const tw::parse::ExceptHandler*>(t.ptr));
        break;
      case Task::Comprehension:
        comprehension(*static_cast<const tw::parse::Comprehension*>(t.ptr));
        break;
      default:
        throw InternalError("dump: a leaf among the nodes");
    }
  }

  // Building the sequence of one node. Pieces before the node's first child
  // are written at once (the output stands where they belong); the rest wait
  // on the stack behind the children.
  void piece(Task t) {
    // Once a child node has been queued, every later piece must wait in seq_ even if it is a leaf.
    // Otherwise it would be written before that child's text.
    if (direct_ && t.kind < Task::Stmt) {
      leaf(t);
    } else {
      direct_ = false;
      seq_.push_back(t);
    }
  }
  void text(const char* s) { piece(Task{Task::Text, 0, s}); }
  void node(Task::Kind k, const void* p) { piece(Task{k, 0, p}); }
  // Writes "Kind(" and resets first_, so the next key omits the comma. One shared first_ is enough
  // because all of a node's keys are added before any of its children is expanded.
  void open(const char* cls) {
    text(cls);
    text("(");
    first_ = true;
  }
  // Starts the field `name`; the caller then adds its value.
  Dumper& key(const char* name) {
    // Key or KeyFirst is chosen now, while the fields are being listed. An absent optional field
    // never calls key, so the field after it still counts as first.
    piece(Task{first_ ? Task::KeyFirst : Task::Key, 0, name});
    first_ = false;
    return *this;
  }
  // Positions come after the fields, as CPython's attributes do.
  void close(const Loc& loc) {
    // Nodes without a location call the plain close() below, so they never get position fields.
    if (positions_) {
      int_field("lineno", loc.line);
      int_field("col_offset", loc.col);
      int_field("end_lineno", loc.end_line);
      int_field("end_col_offset", loc.end_col);
    }
    close();
  }
  void close() { text(")"); }

  // The Ident's pointer and length are packed into one task. The text is read only when the piece
  // is written, so the tree must stay alive until run returns.
  void ident_value(tw::parse::Ident v) { piece(Task{Task::Ident_, v.len, v.ptr}); }
  void ident_field(const char* name, tw::parse::Ident v) { key(name).ident_value(v); }
  void opt_ident_field(const char* name, tw::parse::Ident v) {
    // An absent identifier adds neither key nor value, rather than printing None.
    if (v) ident_field(name, v);
  }
  void expr_field(const char* name, const tw::parse::Expr* e) { key(name).node(Task::Expr, e); }
  void opt_expr_field(const char* name, const tw::parse::Expr* e) {
    if (e) expr_field(name, e);
  }
  // The value travels in the task's pointer field and is turned back into a number in leaf.
  void int_field(const char* name, int64_t v) {
    key(name);
    piece(Task{Task::Int, 0, reinterpret_cast<const void*>(static_cast<intptr_t>(v))});
  }
  void op_field(const char* name, const char* cls) {
    key(name);
    piece(Task{Task::OpName, 0, cls});
  }
  void constant_field(const char* name, const tw::parse::Constant& c) {
    // Constant_ is a leaf kind even though it goes through node. Only the Constant's address is
    // stored, so the Constant must live until the piece is written.
    key(name).node(Task::Constant_, &c);
  }

  // "[" elements separated by ", " "]"; `each` adds one element.
  template <typename T, typename F>
  void list(Span<T> items, F each) {
    text("[");
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) text(", ");
      each(items[i]);
    }
    text("]");
  }
  // Absent entries (Dict.keys, Arguments.kw_defaults) are written as None.
  void exprs(Span<tw::parse::Expr*> items) {
    list(items, [&](const tw::parse::Expr* e) { node(Task::ExprOrNone, e); });
  }
  void stmts(Span<tw::parse::Stmt*> items) {
    list(items, [&](const tw::parse::Stmt* s) { node(Task::Stmt, s); });
  }
  void patterns(Span<tw::parse::Pattern*> items) {
    list(items, [&](const tw::parse::Pattern* p) { node(Task::Pattern, p); });
  }
  void type_params(Span<tw::parse::TypeParam*> items) {
    list(items, [&](const tw::parse::TypeParam* t) { node(Task::TypeParam, t); });
  }
  void idents(Span<tw::parse::Ident> items) {
    list(items, [&](const tw::parse::Ident& i) { ident_value(i); });
  }
  // For records stored by value in a span, each element's address becomes the task pointer.
  template <typename T>
  void records(Span<T> items, Task::Kind k) {
    list(items, [&](const T& r) { node(k, &r); });
  }
  void exprs_field(const char* name, Span<tw::parse::Expr*> items) { key(name).exprs(items); }
  void stmts_field(const char* name, Span<tw::parse::Stmt*> items) { key(name).stmts(items); }

  void stmt(const tw::parse::Stmt& s);
  void expr(const tw::parse::Expr& e);
  void pattern(const tw::parse::Pattern& p);
  void arguments(const tw::parse::Arguments& a);
  void arg(const tw::parse::Arg& a);
  void keyword(const tw::parse::Keyword& k);
  void alias(const tw::parse::Alias& a);
  void withitem(const tw::parse::WithItem& w);
  void match_case(const tw::parse::MatchCase& c);
  void excepthandler(const tw::parse::ExceptHandler& h);
  void comprehension(const tw::parse::Comprehension& c);
  void type_param(const tw::parse::TypeParam& t);

  std::string& out_;
  bool positions_;
  // True until the current node's first key; open resets it.
  bool first_ = true;
  bool direct_ = true;  // no child of the node being expanded added yet
  std::vector<Task> stack_;  // pieces still to write, the next one last
  std::vector<Task> seq_;    // the pieces of the node being expanded
};

// Fields are listed in a fixed order per kind. Mandatory children such as n.args are queued
// unchecked and dereferenced when expanded, so they must be non-null.
void Dumper::stmt(const Stmt& s) {
  open(stmt_kind_name(s.kind));
  switch (s.kind) {
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef: {
      const auto& n = s.function_def;
      ident_field("name", n.name);
      key("args").node(Task::Arguments, n.args);
      stmts_field("body", n.body);
      exprs_field("decorator_list", n.decorator_list);
      opt_expr_field("returns", n.returns);
      opt_ident_field("type_comment", n.type_comment);
      key("type_params").type_params(n.type_params);
      break;
    }
    case StmtKind::ClassDef: {
      const auto& n = s.class_def;
      ident_field("name", n.name);
      exprs_field("bases", n.bases);
      key("keywords").records(n.keywords, Task::Keyword);
      stmts_field("body", n.body);
      exprs_field("decorator_list", n.decorator_list);
      key("type_params").type_params(n.type_params);
      break;
    }
    case StmtKind::Return:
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
      // simple is written as a plain integer, like level and is_async elsewhere.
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
      key("items").records(s.with.items, Task::WithItem);
      stmts_field("body", s.with.body);
      opt_ident_field("type_comment", s.with.type_comment);
      break;
    case StmtKind::Match:
      expr_field("subject", s.match.subject);
      key("cases").records(s.match.cases, Task::MatchCase);
      break;
    case StmtKind::Raise:
      opt_expr_field("exc", s.raise.exc);
      opt_expr_field("cause", s.raise.cause);
      break;
    case StmtKind::Try:
    case StmtKind::TryStar:
      stmts_field("body", s.try_.body);
      key("handlers").records(s.try_.handlers, Task::ExceptHandler);
      stmts_field("orelse", s.try_.orelse);
      stmts_field("finalbody", s.try_.finalbody);
      break;
    case StmtKind::Assert:
      expr_field("test", s.assert_.test);
      opt_expr_field("msg", s.assert_.msg);
      break;
    case StmtKind::Import:
      key("names").records(s.import_.names, Task::Alias);
      break;
    case StmtKind::ImportFrom:
      opt_ident_field("module", s.import_from.module);
      key("names").records(s.import_from.names, Task::Alias);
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
    case StmtKind::Pass:
    case StmtKind::Break:
    case StmtKind::Continue:
      break;
  }
  // When enabled, position fields come last, after every kind-specific field.
  close(s.loc);
}

void Dumper::expr(const Expr& e) {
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
      key("args").node(Task::Arguments, e.lambda.args);
      expr_field("body", e.lambda.body);
      break;
    case ExprKind::IfExp:
      expr_field("test", e.if_exp.test);
      expr_field("body", e.if_exp.body);
      expr_field("orelse", e.if_exp.orelse);
      break;
    case ExprKind::Dict:
      exprs_field("keys", e.dict.keys);
      exprs_field("values", e.dict.values);
      break;
    case ExprKind::Set:
      exprs_field("elts", e.set.elts);
      break;
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::GeneratorExp:
      expr_field("elt", e.list_comp.elt);
      key("generators").records(e.list_comp.generators, Task::Comprehension);
      break;
    case ExprKind::DictComp:
      expr_field("key", e.dict_comp.key);
      expr_field("value", e.dict_comp.value);
      key("generators").records(e.dict_comp.generators, Task::Comprehension);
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
      // Comparison operators are OpName leaves inside the list, not queued nodes, giving output
      // such as ops=[Lt(), LtE()].
      key("ops").list(e.compare.ops, [&](CmpOperator op) { piece(Task{Task::OpName, 0, cmp_operator_name(op)}); });
      exprs_field("comparators", e.compare.comparators);
      break;
    case ExprKind::Call:
      expr_field("func", e.call.func);
      exprs_field("args", e.call.args);
      key("keywords").records(e.call.keywords, Task::Keyword);
      break;
    case ExprKind::FormattedValue:
      expr_field("value", e.formatted_value.value);
      int_field("conversion", e.formatted_value.conversion);
      opt_expr_field("format_spec", e.formatted_value.format_spec);
      break;
    case ExprKind::Interpolation:
      expr_field("value", e.interpolation.value);
      // The interpolation's source text is a Constant and is written through write_constant.
      constant_field("str", e.interpolation.str);
      int_field("conversion", e.interpolation.conversion);
      opt_expr_field("format_spec", e.interpolation.format_spec);
      break;
    case ExprKind::JoinedStr:
    case ExprKind::TemplateStr:
      exprs_field("values", e.joined_str.values);
      break;
    case ExprKind::Constant:
      constant_field("value", e.constant.value);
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

// Patterns use the same field scheme; each pattern ends with its position fields when they are
// enabled.
void Dumper::pattern(const Pattern& p) {
  open(pattern_kind_name(p.kind));
  switch (p.kind) {
    case PatternKind::MatchValue:
      expr_field("value", p.match_value.value);
      break;
    case PatternKind::MatchSingleton:
      constant_field("value", p.match_singleton.value);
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
      // The sub-pattern is optional; when absent no pattern key is written, so only the name field
      // (if any) appears.
      if (p.match_as.pattern) key("pattern").node(Task::Pattern, p.match_as.pattern);
      opt_ident_field("name", p.match_as.name);
      break;
    case PatternKind::MatchOr:
      key("patterns").patterns(p.match_or.patterns);
      break;
  }
  close(p.loc);
}

// arguments has no location, so close() adds no positions. vararg and kwarg are left out entirely
// when absent, while kw_defaults keeps None slots through exprs.
void Dumper::arguments(const Arguments& a) {
  open("arguments");
  key("posonlyargs").records(a.posonlyargs, Task::Arg);
  key("args").records(a.args, Task::Arg);
  if (a.vararg) key("vararg").node(Task::Arg, a.vararg);
  key("kwonlyargs").records(a.kwonlyargs, Task::Arg);
  exprs_field("kw_defaults", a.kw_defaults);
  if (a.kwarg) key("kwarg").node(Task::Arg, a.kwarg);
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

// withitem, match_case and comprehension likewise end with the plain close() and carry no position
// fields.
void Dumper::withitem(const WithItem& w) {
  open("withitem");
  expr_field("context_expr", w.context_expr);
  opt_expr_field("optional_vars", w.optional_vars);
  close();
}

void Dumper::match_case(const MatchCase& c) {
  open("match_case");
  key("pattern").node(Task::Pattern, c.pattern);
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
  int_field("is_async", c.is_async);
  close();
}

void Dumper::type_param(const TypeParam& t) {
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

// The wrapper and separators are appended to `out` directly between runs. This keeps the right
// order because each run drains its stack before returning, so no statement's pieces are still
// pending when the next ", " is added. type_ignores is always written empty.
std::string dump_module(Span<Stmt*> body, bool positions) {
  std::string out;
  // 4096 is only a starting capacity; longer output grows the string as usual.
  out.reserve(4096);
  Dumper d(out, positions);
  out += "Module(body=[";
  bool first = true;
  for (const Stmt* s : body) {
    if (!first) out += ", ";
    first = false;
    d.run(*s);
  }
  out += "], type_ignores=[])";
  return out;
}

// Each call appends one node's text to `out` with a fresh Dumper and leaves the existing contents
// in place.
void write_stmt(std::string& out, const Stmt& s, bool positions) { Dumper(out, positions).run(s); }
void write_expr(std::string& out, const Expr& e, bool positions) { Dumper(out, positions).run(e); }
void write_pattern(std::string& out, const Pattern& p, bool positions) {
  Dumper(out, positions).run(p);
}

}  // namespace tw::parse
