// Compile-time checks: the future-import pass, the driver, and the walk that
// reproduces the syntax errors of CPython's code generator.
//
// The walk (`Codegen`) generates nothing. It visits the tree in the order in
// which CPython's compiler emits code, because when a module holds several
// errors the first one met in that order is the one reported. It keeps a stack
// of frames, one per code unit (module, class body, function, lambda,
// generator expression), and inside each frame the stack of CPython's
// "frame blocks" (loops, try, with), which decides what `break`, `continue`
// and `return` may do and bounds the static nesting of blocks.
#include "parser/compile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "parser/compile_keys.h"
#include "parser/internal_error.h"

namespace tw::parse {
// Upper bound for Codegen's combined nesting of statements, expressions and patterns, chosen per
// grammar version.
uint32_t compile_recursion_limit(uint8_t version);
}

namespace tw::parse::compile {
namespace {

// A leading docstring is skipped before looking for the module's leading `from __future__`
// imports.
bool is_docstring(const Stmt& s) {
  return s.kind == StmtKind::Expr && s.expr.value->kind == ExprKind::Constant &&
         s.expr.value->constant.value.kind == ConstantKind::Str;
}

// The column is stored one-based (col + 1). The function always returns false, so callers can
// write `return set_error(...)`.
bool set_error(CompileError& error, std::string message, const Loc& loc) {
  error.message = std::move(message);
  error.line = loc.line;
  error.column = loc.col + 1;
  return false;
}

// The only feature names check_future accepts. The name "braces" gets its own message, and any
// other name is an error.
constexpr const char* kFutureFeatures[] = {"nested_scopes", "generators",     "division",
                                           "absolute_import", "with_statement", "print_function",
                                           "unicode_literals", "barry_as_FLUFL", "generator_stop",
                                           "annotations"};

// A future statement. From 3.13 on a relative import of a module named
// __future__ ("from .__future__ import x") is an ordinary import; 3.12 does
// not look at the level.
bool is_future(const Stmt& s, uint8_t version) {
  // The relative-import level is consulted only when version is not 0.
  return s.kind == StmtKind::ImportFrom && s.import_from.module && s.import_from.module == "__future__" &&
         (version == 0 || s.import_from.level == 0);
}

// Whether `a` lies after `b` (line, then column), as the compiler compares
// a future import with the last leading one.
bool location_is_after(const Loc& a, uint32_t line, uint32_t col, bool have) {
  // When there is no leading future import, every future import the walk meets counts as
  // misplaced. Otherwise the comparison is by line, then column: with the last leading import at
  // (1,0), one at (3,0) is after it.
  if (!have) return true;
  return a.line > line || (a.line == line && a.col > col);
}

// ---------------------------------------------------------------------------
// Blocks of code that belong to the scope where they stand: what the symbol
// table records in the enclosing block for a nested def, class, lambda or
// comprehension (decorators, defaults, bases, the first iterable, ...).

bool comprehension_is_async(const Expr& e);

// Walks what the symbol table records in a function's own block and notes
// whether it yields and whether it awaits (an `await`, or an async list, set
// or dict comprehension, whose coroutine flag passes to the function). A
// function that does both is an async generator to the code generator, even
// a plain `def`.
struct YieldSearch {
  // Version and future_annotations together decide whether a nested def's argument annotations and
  // an AnnAssign's annotation are evaluated in this block.
  uint8_t version;
  bool future_annotations;
  // `found` records a yield or yield from, and `awaits` records an await or an async list, set or
  // dict comprehension.
  bool found = false;
  bool awaits = false;

  bool done() const { return found && awaits; }
  // The walk stops early once both facts are known, since nothing further can change the answer.
  void stmts(Span<Stmt*> list) {
    for (Stmt* s : list) {
      if (done()) return;
      stmt(*s);
    }
  }
  void exprs(Span<Expr*> list) {
    for (Expr* e : list)
      if (e && !done()) expr(*e);
  }
  void opt(const Expr* e) {
    if (e && !done()) expr(*e);
  }
  void arg_annotations(const Arguments& a) {
    for (const Arg& p : a.posonlyargs) opt(p.annotation);
    for (const Arg& p : a.args) opt(p.annotation);
    if (a.vararg) opt(a.vararg->annotation);
    if (a.kwarg) opt(a.kwarg->annotation);
    for (const Arg& p : a.kwonlyargs) opt(p.annotation);
  }
  // Only the parts that run in this block are visited. For a nested def that means its defaults,
  // decorators and possibly annotations, never its body. Statements such as global, pass and
  // import carry no expressions and fall to the default.
  void stmt(const Stmt& s) {
    switch (s.kind) {
      case StmtKind::FunctionDef:
      case StmtKind::AsyncFunctionDef: {
        const auto& f = s.function_def;
        exprs(f.args->defaults);
        exprs(f.args->kw_defaults);
        exprs(f.decorator_list);
        // Annotations count here only without type parameters (otherwise they live in the
        // type-parameter scope), below version 2 and without future annotations.
        if (f.type_params.empty() && version < 2 && !future_annotations) {
          arg_annotations(*f.args);
          opt(f.returns);
        }
        return;
      }
      case StmtKind::ClassDef:
        exprs(s.class_def.decorator_list);
        // With type parameters, the bases and keywords are evaluated inside the type-parameter
        // scope, so they cannot make the enclosing function a generator.
        if (s.class_def.type_params.empty()) {
          exprs(s.class_def.bases);
          for (const Keyword& k : s.class_def.keywords) opt(k.value);
        }
        return;
      case StmtKind::Return:
        opt(s.return_.value);
        return;
      case StmtKind::Delete:
        exprs(s.delete_.targets);
        return;
      case StmtKind::Assign:
        exprs(s.assign.targets);
        opt(s.assign.value);
        return;
      case StmtKind::TypeAlias:
        // Only the alias name is visited here. The value is not part of this block.
        opt(s.type_alias.name);
        return;
      case StmtKind::AugAssign:
        opt(s.aug_assign.target);
        opt(s.aug_assign.value);
        return;
      case StmtKind::AnnAssign:
        opt(s.ann_assign.target);
        if (version < 2 && !future_annotations) opt(s.ann_assign.annotation);
        opt(s.ann_assign.value);
        return;
      case StmtKind::For:
      case StmtKind::AsyncFor:
        opt(s.for_.target);
        opt(s.for_.iter);
        stmts(s.for_.body);
        stmts(s.for_.orelse);
        return;
      case StmtKind::While:
        opt(s.while_.test);
        stmts(s.while_.body);
        stmts(s.while_.orelse);
        return;
      case StmtKind::If:
        opt(s.if_.test);
        stmts(s.if_.body);
        stmts(s.if_.orelse);
        return;
      case StmtKind::With:
      case StmtKind::AsyncWith:
        for (const WithItem& w : s.with.items) {
          opt(w.context_expr);
          opt(w.optional_vars);
        }
        stmts(s.with.body);
        return;
      case StmtKind::Match:
        opt(s.match.subject);
        for (const MatchCase& c : s.match.cases) {
          // Patterns can hold expressions, namely value patterns, mapping keys and class
          // references, and those run in this block.
          pattern(*c.pattern);
          opt(c.guard);
          stmts(c.body);
        }
        return;
      case StmtKind::Raise:
        opt(s.raise.exc);
        opt(s.raise.cause);
        return;
      case StmtKind::Try:
      case StmtKind::TryStar:
        stmts(s.try_.body);
        for (const ExceptHandler& h : s.try_.handlers) {
          opt(h.type);
          stmts(h.body);
        }
        stmts(s.try_.orelse);
        stmts(s.try_.finalbody);
        return;
      case StmtKind::Assert:
        opt(s.assert_.test);
        opt(s.assert_.msg);
        return;
      case StmtKind::Expr:
        opt(s.expr.value);
        return;
      default:
        return;
    }
  }
  void pattern(const Pattern& p) {
    switch (p.kind) {
      case PatternKind::MatchValue:
        opt(p.match_value.value);
        return;
      case PatternKind::MatchSequence:
        for (Pattern* q : p.match_sequence.patterns) pattern(*q);
        return;
      case PatternKind::MatchOr:
        for (Pattern* q : p.match_or.patterns) pattern(*q);
        return;
      case PatternKind::MatchMapping:
        exprs(p.match_mapping.keys);
        for (Pattern* q : p.match_mapping.patterns) pattern(*q);
        return;
      case PatternKind::MatchClass:
        opt(p.match_class.cls);
        for (Pattern* q : p.match_class.patterns) pattern(*q);
        for (Pattern* q : p.match_class.kwd_patterns) pattern(*q);
        return;
      case PatternKind::MatchAs:
        if (p.match_as.pattern) pattern(*p.match_as.pattern);
        return;
      default:
        return;
    }
  }
  void expr(const Expr& e);
};

void YieldSearch::expr(const Expr& e) {
  if (done()) return;
  switch (e.kind) {
    case ExprKind::Yield:
      // Walking continues into the value, so `yield await x` also sets awaits.
      found = true;
      opt(e.yield.value);
      return;
    case ExprKind::YieldFrom:
      found = true;
      opt(e.yield_from.value);
      return;
    case ExprKind::Lambda:
      // A lambda's body is its own scope, so only its defaults are evaluated here.
      exprs(e.lambda.args->defaults);
      exprs(e.lambda.args->kw_defaults);
      return;
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::GeneratorExp:
      // Only an async list, set or dict comprehension passes its coroutine flag outward. An async
      // generator expression does not. Only the first iterable is evaluated in this block.
      if (e.kind != ExprKind::GeneratorExp && comprehension_is_async(e)) awaits = true;
      if (!e.list_comp.generators.empty()) opt(e.list_comp.generators[0].iter);
      return;
    case ExprKind::DictComp:
      if (comprehension_is_async(e)) awaits = true;
      if (!e.dict_comp.generators.empty()) opt(e.dict_comp.generators[0].iter);
      return;
    case ExprKind::BoolOp:
      exprs(e.bool_op.values);
      return;
    case ExprKind::NamedExpr:
      opt(e.named_expr.target);
      opt(e.named_expr.value);
      return;
    case ExprKind::BinOp:
      opt(e.bin_op.left);
      opt(e.bin_op.right);
      return;
    case ExprKind::UnaryOp:
      opt(e.unary_op.operand);
      return;
    case ExprKind::IfExp:
      opt(e.if_exp.test);
      opt(e.if_exp.body);
      opt(e.if_exp.orelse);
      return;
    case ExprKind::Dict:
      exprs(e.dict.keys);
      exprs(e.dict.values);
      return;
    case ExprKind::Set:
      exprs(e.set.elts);
      return;
    case ExprKind::Await:
      awaits = true;
      opt(e.await.value);
      return;
    case ExprKind::Compare:
      opt(e.compare.left);
      exprs(e.compare.comparators);
      return;
    case ExprKind::Call:
      opt(e.call.func);
      exprs(e.call.args);
      for (const Keyword& k : e.call.keywords) opt(k.value);
      return;
    case ExprKind::FormattedValue:
      opt(e.formatted_value.value);
      opt(e.formatted_value.format_spec);
      return;
    case ExprKind::Interpolation:
      opt(e.interpolation.value);
      opt(e.interpolation.format_spec);
      return;
    case ExprKind::JoinedStr:
    case ExprKind::TemplateStr:
      exprs(e.joined_str.values);
      return;
    case ExprKind::Attribute:
      opt(e.attribute.value);
      return;
    case ExprKind::Subscript:
      opt(e.subscript.value);
      opt(e.subscript.slice);
      return;
    case ExprKind::Starred:
      opt(e.starred.value);
      return;
    case ExprKind::List:
      exprs(e.list.elts);
      return;
    case ExprKind::Tuple:
      exprs(e.tuple.elts);
      return;
    case ExprKind::Slice:
      opt(e.slice.lower);
      opt(e.slice.upper);
      opt(e.slice.step);
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------------------
// Await search: whether a comprehension's own scope awaits (the symbol
// table's coroutine flag of its block).

bool contains_await(const Expr* e);
bool comprehension_is_async(const Expr& e);

bool any_await(Span<Expr*> list) {
  for (Expr* e : list)
    if (contains_await(e)) return true;
  return false;
}

// Decides whether an expression awaits within the current scope; null counts as no. A lambda
// contributes only its defaults, and a generator expression only its first iterable. A list, set
// or dict comprehension counts if it is async itself or its first iterable awaits.
bool contains_await(const Expr* p) {
  if (!p) return false;
  const Expr& e = *p;
  switch (e.kind) {
    case ExprKind::Await:
      return true;
    case ExprKind::Lambda:
      return any_await(e.lambda.args->defaults) || any_await(e.lambda.args->kw_defaults);
    case ExprKind::GeneratorExp:
      return !e.generator_exp.generators.empty() && contains_await(e.generator_exp.generators[0].iter);
    case ExprKind::ListComp:
    case ExprKind::SetComp:
      return comprehension_is_async(e) ||
             (!e.list_comp.generators.empty() && contains_await(e.list_comp.generators[0].iter));
    case ExprKind::DictComp:
      return comprehension_is_async(e) ||
             (!e.dict_comp.generators.empty() && contains_await(e.dict_comp.generators[0].iter));
    case ExprKind::BoolOp:
      return any_await(e.bool_op.values);
    case ExprKind::NamedExpr:
      return contains_await(e.named_expr.target) || contains_await(e.named_expr.value);
    case ExprKind::BinOp:
      return contains_await(e.bin_op.left) || contains_await(e.bin_op.right);
    case ExprKind::UnaryOp:
      return contains_await(e.unary_op.operand);
    case ExprKind::IfExp:
      return contains_await(e.if_exp.test) || contains_await(e.if_exp.body) || contains_await(e.if_exp.orelse);
    case ExprKind::Dict:
      return any_await(e.dict.keys) || any_await(e.dict.values);
    case ExprKind::Set:
      return any_await(e.set.elts);
    case ExprKind::Yield:
      return contains_await(e.yield.value);
    case ExprKind::YieldFrom:
      return contains_await(e.yield_from.value);
    case ExprKind::Compare:
      return contains_await(e.compare.left) || any_await(e.compare.comparators);
    case ExprKind::Call:
      if (contains_await(e.call.func) || any_await(e.call.args)) return true;
      for (const Keyword& k : e.call.keywords)
        if (contains_await(k.value)) return true;
      return false;
    case ExprKind::FormattedValue:
      return contains_await(e.formatted_value.value) || contains_await(e.formatted_value.format_spec);
    case ExprKind::Interpolation:
      return contains_await(e.interpolation.value) || contains_await(e.interpolation.format_spec);
    case ExprKind::JoinedStr:
    case ExprKind::TemplateStr:
      return any_await(e.joined_str.values);
    case ExprKind::Attribute:
      return contains_await(e.attribute.value);
    case ExprKind::Subscript:
      return contains_await(e.subscript.value) || contains_await(e.subscript.slice);
    case ExprKind::Starred:
      return contains_await(e.starred.value);
    case ExprKind::List:
      return any_await(e.list.elts);
    case ExprKind::Tuple:
      return any_await(e.tuple.elts);
    case ExprKind::Slice:
      return contains_await(e.slice.lower) || contains_await(e.slice.upper) || contains_await(e.slice.step);
    default:
      return false;
  }
}

// A comprehension is async when any clause is `async for`, or when an await appears in any target,
// any condition, any iterable after the first, or the element (key and value for a dict). The
// first iterable is excluded because it is evaluated in the enclosing scope. For example, `[x for
// x in await y]` gives false here.
bool comprehension_is_async(const Expr& e) {
  Span<Comprehension> gens{};
  switch (e.kind) {
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::GeneratorExp:
      gens = e.list_comp.generators;
      break;
    case ExprKind::DictComp:
      gens = e.dict_comp.generators;
      break;
    default:
      return false;
  }
  for (size_t i = 0; i < gens.size(); ++i) {
    const Comprehension& g = gens[i];
    if (g.is_async) return true;
    if (contains_await(g.target) || (i > 0 && contains_await(g.iter)) || any_await(g.ifs)) return true;
  }
  if (e.kind == ExprKind::DictComp) return contains_await(e.dict_comp.key) || contains_await(e.dict_comp.value);
  return contains_await(e.list_comp.elt);
}

// ---------------------------------------------------------------------------
// Codegen

enum class FrameKind : uint8_t { Function, AsyncFunction, Module, Class, Lambda, Comprehension, TypeParams };

// The kinds of frame block that in_block pushes. unwind scans them from innermost to outermost.
enum class FBlock : uint8_t {
  WhileLoop,
  ForLoop,
  TryExcept,
  FinallyTry,
  FinallyEnd,
  With,
  AsyncWith,
  HandlerCleanup,
  PopValue,
  ExceptionHandler,
  ExceptionGroupHandler,
  AsyncComprehensionGenerator,
};

// A code unit's frame blocks. push_block refuses the 22nd (the 21st on
// 3.12), so they fit in place and a frame costs no allocation.
struct BlockStack {
  // kMax is the larger of push_block's two limits, so the invariant in push_back is a second guard
  // behind push_block's own check.
  static constexpr size_t kMax = 21;
  FBlock items[kMax];
  uint8_t count = 0;

  size_t size() const { return count; }
  FBlock operator[](size_t i) const { return items[i]; }
  void push_back(FBlock b) {
    check_invariant(count < kMax, "frame-block stack overflow");
    items[count++] = b;
  }
  void pop_back() {
    check_invariant(count > 0, "frame-block stack underflow");
    --count;
  }
};

struct Frame {
  FrameKind kind;
  // When set, `return` with a value in this frame is an error.
  bool async_generator = false;
  BlockStack blocks;
};

// Records how an expression is used. Value and Target reject a starred expression; the other roles
// let its operand be walked.
enum class Role : uint8_t { Value, Target, Argument, Element, Annotation };

struct Codegen {
  // run_codegen pushes the module frame first, so frames is never empty during the walk.
  std::vector<Frame> frames;
  CompileError* err;
  // The checks below treat 0 as 3.12 and 2 as 3.14. Block limits, several messages and several
  // error locations depend on it.
  uint8_t version;
  bool future_annotations;
  // Position of the last leading future import, set by run_codegen and compared through
  // location_is_after.
  uint32_t future_line = 0;
  uint32_t future_col = 0;
  bool have_future = false;
  // enter_depth counts nested statements, expressions and patterns against limit. Each caller
  // decrements depth after its work.
  uint32_t depth = 0;
  uint32_t limit = 0;
  // CPython compiles a `finally` body twice, the second time one block
  // deeper. That second walk can only add "too many statically nested
  // blocks" (everything else was found the first time), so it runs in
  // depth-only mode: new code units are skipped (they start at depth 0
  // either way) and each statement is walked once per block depth, which
  // keeps nested finally bodies linear instead of exponential.
  bool depth_only = false;
  // Pairs of statement address and block depth already walked in depth-only mode. A repeat at the
  // same depth is skipped.
  FastHashSet<std::pair<uintptr_t, size_t>> walked;
  // From the symbol table, when there is one: each def statement's block
  // flags (coroutine and generator make an async generator), sorted by the
  // statement's address.
  std::vector<std::pair<uintptr_t, bool>> async_generators;
  // Without a table, function() falls back to YieldSearch over the body.
  bool have_table = false;

  Frame& frame() { return frames.back(); }
  bool fail(std::string message, const Loc& loc) { return set_error(*err, std::move(message), loc); }

  // Lambdas, comprehensions and type-parameter scopes count as function-like, so only module and
  // class bodies reject return, yield and await.
  bool function_like() const {
    FrameKind k = frames.back().kind;
    return k != FrameKind::Module && k != FrameKind::Class;
  }

  // The limit is 20 blocks on version 0 and 21 otherwise. On 3.12 the 21st nested loop fails,
  // reported at its own location.
  bool push_block(FBlock b, const Loc& loc) {
    size_t max = version == 0 ? 20 : 21;
    if (frame().blocks.size() >= max) return fail("too many statically nested blocks", loc);
    frame().blocks.push_back(b);
    return true;
  }
  void pop_block() { frame().blocks.pop_back(); }

  // The block is popped whether or not body succeeds, so the stack stays balanced.
  template <typename F>
  bool in_block(FBlock b, const Loc& loc, F&& body) {
    if (!push_block(b, loc)) return false;
    bool ok = body();
    pop_block();
    return ok;
  }

  // Each new frame starts with an empty block stack, so nesting limits restart in every function,
  // class, lambda and comprehension.
  template <typename F>
  bool in_frame(FrameKind kind, bool async_generator, F&& body) {
    if (depth_only) return true;
    Frame f;
    f.kind = kind;
    f.async_generator = async_generator;
    frames.push_back(std::move(f));
    bool ok = body();
    frames.pop_back();
    return ok;
  }

  bool enter_depth() {
    if (++depth > limit) {
      err->message = "maximum recursion depth exceeded during compilation";
      err->line = 0;
      err->column = 0;
      return false;
    }
    return true;
  }

  // Returns false, after recording an error, only when `__debug__` is stored or deleted. Every
  // other name, and a load of `__debug__`, passes.
  bool forbidden(std::string_view name, ExprContext ctx, const Loc& loc) {
    if (name != "__debug__") return true;
    if (ctx == ExprContext::Store) return fail("cannot assign to __debug__", loc);
    if (ctx == ExprContext::Del) return fail("cannot delete __debug__", loc);
    return true;
  }

  // The walk stops at the first failure, so the reported error is the first one met in walk order.
  bool statements(Span<Stmt*> list) {
    for (Stmt* s : list)
      if (!statement(*s)) return false;
    return true;
  }
  // Null entries are skipped.
  bool exprs(Span<Expr*> list, Role role = Role::Value) {
    for (Expr* e : list)
      if (e && !expr(*e, role)) return false;
    return true;
  }
  bool opt(const Expr* e, Role role = Role::Value) { return !e || expr(*e, role); }

  bool statement(const Stmt& s);
  bool function(const Stmt& s, bool is_async);
  bool class_def(const Stmt& s);
  bool check_debug_args(const Arguments& a);
  bool default_arguments(const Arguments& a);
  bool annotations(const Arguments& a, const Expr* returns);
  bool type_params(Span<TypeParam*> list);
  bool ann_assign(const Stmt& s);
  bool ann_subscript(const Expr& e);
  bool try_stmt(const Stmt& s);
  bool try_except(const Stmt& s);
  bool try_star(const Stmt& s);
  bool with_stmt(const Stmt& s, size_t pos, bool is_async);
  bool unwind(const Loc& loc, bool to_loop, bool& found_loop);
  bool aliases(Span<Alias> names, const Loc& stmt_loc);
  bool validate_keywords(Span<Keyword> keywords);
  bool call_helper(Span<Expr*> args, Span<Keyword> keywords);
  bool unpack(Span<Expr*> elts, const Loc& loc);

  bool expr(const Expr& e, Role role = Role::Value);
  bool expr_inner(const Expr& e, Role role);
  bool comprehension(const Expr& e, Span<Comprehension> gens, const Expr* elt, const Expr* value, bool genexp);
  bool generators(Span<Comprehension> gens, size_t i, const Expr* elt, const Expr* value, const Loc& loc,
                  bool inlined);

  bool match(const Stmt& s);
  bool pattern(const Pattern& p, bool& allow_irrefutable, std::vector<std::string_view>& stores);
  bool subpattern(const Pattern& p, std::vector<std::string_view>& stores) {
    bool allow = true;
    return pattern(p, allow, stores);
  }
  bool store_name(std::string_view name, const Loc& loc, std::vector<std::string_view>& stores);
};

bool is_wildcard(const Pattern& p) { return p.kind == PatternKind::MatchAs && !p.match_as.name; }
bool is_star_wildcard(const Pattern& p) { return p.kind == PatternKind::MatchStar && !p.match_star.name; }

// The order here (positional-only, regular, *args, keyword-only, **kwargs) decides which
// `__debug__` parameter is reported first.
bool Codegen::check_debug_args(const Arguments& a) {
  for (const Arg& p : a.posonlyargs)
    if (!forbidden(p.arg, ExprContext::Store, p.loc)) return false;
  for (const Arg& p : a.args)
    if (!forbidden(p.arg, ExprContext::Store, p.loc)) return false;
  if (a.vararg && !forbidden(a.vararg->arg, ExprContext::Store, a.vararg->loc)) return false;
  for (const Arg& p : a.kwonlyargs)
    if (!forbidden(p.arg, ExprContext::Store, p.loc)) return false;
  if (a.kwarg && !forbidden(a.kwarg->arg, ExprContext::Store, a.kwarg->loc)) return false;
  return true;
}

bool Codegen::default_arguments(const Arguments& a) {
  if (!exprs(a.defaults)) return false;
  return exprs(a.kw_defaults);
}

// Under future annotations, no annotation is walked. A starred annotation is checked through its
// operand, so the star rule in expr_inner does not reject it.
bool Codegen::annotations(const Arguments& a, const Expr* returns) {
  if (future_annotations) return true;
  auto one = [&](const Expr* ann) {
    if (!ann) return true;
    if (ann->kind == ExprKind::Starred) return expr(*ann->starred.value);
    return expr(*ann);
  };
  for (const Arg& p : a.args)
    if (!one(p.annotation)) return false;
  for (const Arg& p : a.posonlyargs)
    if (!one(p.annotation)) return false;
  if (a.vararg && !one(a.vararg->annotation)) return false;
  for (const Arg& p : a.kwonlyargs)
    if (!one(p.annotation)) return false;
  if (a.kwarg && !one(a.kwarg->annotation)) return false;
  return one(returns);
}

bool Codegen::type_params(Span<TypeParam*> list) {
  // Each bound and each default below gets its own Lambda frame inside this TypeParams frame.
  return in_frame(FrameKind::TypeParams, false, [&] {
    bool seen_default = false;
    for (const TypeParam* tp : list) {
      const Ident* name = nullptr;
      const Expr* bound = nullptr;
      const Expr* dflt = nullptr;
      switch (tp->kind) {
        case TypeParamKind::TypeVar:
          name = &tp->type_var.name;
          bound = tp->type_var.bound;
          dflt = tp->type_var.default_value;
          break;
        case TypeParamKind::ParamSpec:
          name = &tp->param_spec.name;
          dflt = tp->param_spec.default_value;
          break;
        case TypeParamKind::TypeVarTuple:
          name = &tp->type_var_tuple.name;
          dflt = tp->type_var_tuple.default_value;
          break;
      }
      if (bound && !in_frame(FrameKind::Lambda, false, [&] { return expr(*bound); })) return false;
      // A TypeVarTuple's default may be starred ("*Ts = *tuple[int]"); the
      // star is unpacked there, so only its operand is an ordinary value.
      const Expr* checked = dflt;
      if (dflt && tp->kind == TypeParamKind::TypeVarTuple && dflt->kind == ExprKind::Starred)
        checked = dflt->starred.value;
      if (checked && !in_frame(FrameKind::Lambda, false, [&] { return expr(*checked); })) return false;
      // Once a default has been seen, a later parameter without one fails. For `[T = int, U]`, the
      // error is reported at U.
      if (dflt) {
        seen_default = true;
      } else if (seen_default) {
        return fail("non-default type parameter '" + std::string(name->as_str()) + "' follows default type parameter",
                    tp->loc);
      }
      // The name check comes after the bound and default checks, so an error inside a bound is
      // reported first.
      if (!forbidden(*name, ExprContext::Store, tp->loc)) return false;
    }
    return true;
  });
}

// The order is: `__debug__` parameters, decorators and defaults in the enclosing frame; then
// annotations and body, inside a TypeParams frame when the def is generic; and the function's own
// name last.
bool Codegen::function(const Stmt& s, bool is_async) {
  const auto& f = s.function_def;
  if (!check_debug_args(*f.args)) return false;
  if (!exprs(f.decorator_list)) return false;
  if (!default_arguments(*f.args)) return false;
  auto rest = [&] {
    if (!annotations(*f.args, f.returns)) return false;
    bool async_gen = false;
    if (have_table) {
      uintptr_t at = reinterpret_cast<uintptr_t>(&s);
      // The pair (at, false) sorts before (at, true), so lower_bound finds the entry for this
      // statement whatever its flag.
      auto it = std::lower_bound(async_generators.begin(), async_generators.end(), std::make_pair(at, false));
      async_gen = it != async_generators.end() && it->first == at && it->second;
    } else {
      YieldSearch ys{version, future_annotations};
      // An async def always awaits as far as this test goes, so a yield in its body makes it an
      // async generator. For `async def f(): yield 1`, a later `return 1` in the body then fails.
      ys.awaits = is_async;
      ys.stmts(f.body);
      async_gen = ys.found && ys.awaits;
    }
    return in_frame(is_async ? FrameKind::AsyncFunction : FrameKind::Function, async_gen,
                    [&] { return statements(f.body); });
  };
  if (!f.type_params.empty()) {
    if (!type_params(f.type_params)) return false;
    if (!in_frame(FrameKind::TypeParams, false, rest)) return false;
  } else if (!rest()) {
    return false;
  }
  return forbidden(f.name, ExprContext::Store, s.loc);
}

bool Codegen::class_def(const Stmt& s) {
  const auto& c = s.class_def;
  if (!exprs(c.decorator_list)) return false;
  // The class body is walked before the bases and keywords.
  auto rest = [&] {
    if (!in_frame(FrameKind::Class, false, [&] { return statements(c.body); })) return false;
    return call_helper(c.bases, c.keywords);
  };
  if (!c.type_params.empty()) {
    if (!type_params(c.type_params)) return false;
    if (!in_frame(FrameKind::TypeParams, false, rest)) return false;
  } else if (!rest()) {
    return false;
  }
  return forbidden(c.name, ExprContext::Store, s.loc);
}

// Scans the current frame's blocks from innermost outward. An except* handler met on the way is an
// error. break and continue stop at the nearest loop and set found_loop. return scans the whole
// frame. Blocks of enclosing frames are never seen.
bool Codegen::unwind(const Loc& loc, bool to_loop, bool& found_loop) {
  found_loop = false;
  const auto& blocks = frame().blocks;
  for (size_t i = blocks.size(); i-- > 0;) {
    FBlock b = blocks[i];
    if (b == FBlock::ExceptionGroupHandler)
      return fail("'break', 'continue' and 'return' cannot appear in an except* block", loc);
    if (to_loop && (b == FBlock::WhileLoop || b == FBlock::ForLoop)) {
      found_loop = true;
      return true;
    }
  }
  return true;
}

// An alias binds its asname, or else the first dotted part of its name (`import a.b` binds `a`). A
// `*` binds nothing.
bool Codegen::aliases(Span<Alias> names, const Loc& stmt_loc) {
  for (const Alias& a : names) {
    std::string_view bound = a.asname ? a.asname.as_str() : a.name.as_str();
    if (bound == "*") continue;
    size_t dot = bound.find('.');
    if (dot != std::string_view::npos) bound = bound.substr(0, dot);
    // On version 2 the error points at the alias itself; otherwise it points at the statement.
    if (!forbidden(bound, ExprContext::Store, version == 2 ? a.loc : stmt_loc)) return false;
  }
  return true;
}

// The subscript of an annotated target without a value is evaluated on its
// own: the elements of a tuple one by one, each as a plain value, so a star
// there has nothing to unpack into.
bool Codegen::ann_subscript(const Expr& e) {
  if (e.kind != ExprKind::Tuple) return expr(e);
  for (const Expr* x : e.tuple.elts)
    if (!ann_subscript(*x)) return false;
  return true;
}

// With a value, the value is walked and then the target, which already checks a `__debug__`
// attribute. That is why the attribute cases below act only when there is no value.
bool Codegen::ann_assign(const Stmt& s) {
  const auto& a = s.ann_assign;
  if (a.value) {
    if (!expr(*a.value) || !expr(*a.target, Role::Target)) return false;
  }
  FrameKind k = frame().kind;
  // A simple name's annotation is walked only in module and class frames, and not under future
  // annotations.
  bool evaluated = !future_annotations && (k == FrameKind::Module || k == FrameKind::Class);
  switch (a.target->kind) {
    case ExprKind::Name:
      if (!forbidden(a.target->name.id, ExprContext::Store, s.loc)) return false;
      if (a.simple && evaluated && !expr(*a.annotation)) return false;
      break;
    case ExprKind::Attribute:
      if (!a.value && !forbidden(a.target->attribute.attr, ExprContext::Store, s.loc)) return false;
      if (!a.value && !expr(*a.target->attribute.value)) return false;
      break;
    case ExprKind::Subscript:
      if (!a.value && (!expr(*a.target->subscript.value) || !ann_subscript(*a.target->subscript.slice))) return false;
      break;
    default:
      break;
  }
  // 3.14 never evaluates the annotation of a complex target.
  if (!a.simple && evaluated && version < 2 && !expr(*a.annotation)) return false;
  return true;
}

bool Codegen::try_except(const Stmt& s) {
  const auto& t = s.try_;
  // The else clause is walked outside any new block. Each handler body sits two blocks deep
  // (ExceptionHandler, then HandlerCleanup).
  if (!in_block(FBlock::TryExcept, s.loc, [&] { return statements(t.body); })) return false;
  if (!statements(t.orelse)) return false;
  return in_block(FBlock::ExceptionHandler, s.loc, [&] {
    size_t n = t.handlers.size();
    for (size_t i = 0; i < n; ++i) {
      const ExceptHandler& h = t.handlers[i];
      // A bare except that is not the last handler fails at that handler. For `except: ... except
      // E: ...` the error is at the first.
      if (!h.type && i + 1 < n) return fail("default 'except:' must be last", h.loc);
      if (h.type && !expr(*h.type)) return false;
      if (h.name && !forbidden(h.name, ExprContext::Store, h.loc)) return false;
      if (!in_block(FBlock::HandlerCleanup, h.loc, [&] { return statements(h.body); })) return false;
    }
    return true;
  });
}

bool Codegen::try_star(const Stmt& s) {
  const auto& t = s.try_;
  if (!in_block(FBlock::TryExcept, s.loc, [&] { return statements(t.body); })) return false;
  // Handlers sit under ExceptionGroupHandler, so unwind rejects any break, continue or return
  // inside them. Here the else clause is walked after the handlers.
  if (!in_block(FBlock::ExceptionGroupHandler, s.loc, [&] {
        for (const ExceptHandler& h : t.handlers) {
          if (h.type && !expr(*h.type)) return false;
          if (h.name && !forbidden(h.name, ExprContext::Store, h.loc)) return false;
          if (!in_block(FBlock::HandlerCleanup, h.loc, [&] { return statements(h.body); })) return false;
        }
        return true;
      }))
    return false;
  return statements(t.orelse);
}

bool Codegen::try_stmt(const Stmt& s) {
  const auto& t = s.try_;
  bool star = s.kind == StmtKind::TryStar;
  // Without finally, the statement is just the try/except (or except*) form.
  if (t.finalbody.empty()) return star ? try_star(s) : try_except(s);
  if (!in_block(FBlock::FinallyTry, s.loc, [&] {
        if (!t.handlers.empty()) return star ? try_star(s) : try_except(s);
        return statements(t.body);
      }))
    return false;
  // The finally body is walked once at the try's depth, then again in depth-only mode one block
  // deeper. The saved flag keeps a nested finally depth-only when this walk already was. Example
  // on 3.12: at depth 19, a while at the top of the finally body reaches 20 on the first walk but
  // is refused as the 21st block on the second.
  if (!statements(t.finalbody)) return false;
  bool saved = depth_only;
  depth_only = true;
  bool ok = in_block(FBlock::FinallyEnd, s.loc, [&] { return statements(t.finalbody); });
  depth_only = saved;
  return ok;
}

// Items are handled by recursion, one block per item, so `with a, b:` nests two With blocks. Each
// context expression is walked before its block is pushed, and the body is walked inside the
// innermost block.
bool Codegen::with_stmt(const Stmt& s, size_t pos, bool is_async) {
  const auto& w = s.with;
  if (is_async && frame().kind != FrameKind::AsyncFunction)
    return fail("'async with' outside async function", s.loc);
  const WithItem& item = w.items[pos];
  if (!expr(*item.context_expr)) return false;
  // On version 0 the nesting error points at the statement; otherwise it points at the item's
  // context expression.
  const Loc& at = version == 0 ? s.loc : item.context_expr->loc;
  return in_block(is_async ? FBlock::AsyncWith : FBlock::With, at, [&] {
    if (item.optional_vars && !expr(*item.optional_vars, Role::Target)) return false;
    if (pos + 1 == w.items.size()) return statements(w.body);
    return with_stmt(s, pos + 1, is_async);
  });
}

bool Codegen::statement(const Stmt& s) {
  // The key pairs the statement's address with the current block depth. In depth-only mode, a
  // statement already walked at the same depth adds nothing new.
  std::pair<uintptr_t, size_t> key{reinterpret_cast<uintptr_t>(&s), frame().blocks.size()};
  if (depth_only && walked.count(key)) return true;
  if (!enter_depth()) return false;
  bool ok = true;
  switch (s.kind) {
    case StmtKind::FunctionDef:
      ok = function(s, false);
      break;
    case StmtKind::AsyncFunctionDef:
      ok = function(s, true);
      break;
    case StmtKind::ClassDef:
      ok = class_def(s);
      break;
    case StmtKind::Return: {
      if (!function_like()) {
        ok = fail("'return' outside function", s.loc);
        break;
      }
      const Expr* v = s.return_.value;
      if (v && frame().async_generator) {
        ok = fail("'return' with value in async generator", s.loc);
        break;
      }
      Loc at = s.loc;
      // A constant return value is not walked. It only moves the error location, and only when it
      // sits on the statement's first line.
      if (v && v->kind == ExprKind::Constant) {
        if (v->loc.line == s.loc.line) at = v->loc;
      } else if (v && !expr(*v)) {
        ok = false;
        break;
      }
      bool loop;
      // With to_loop false, this rejects only a return inside an except* handler.
      ok = unwind(at, false, loop);
      break;
    }
    case StmtKind::Delete:
      ok = exprs(s.delete_.targets, Role::Target);
      break;
    case StmtKind::Assign:
      // The value is walked before the targets.
      ok = expr(*s.assign.value) && exprs(s.assign.targets, Role::Target);
      break;
    case StmtKind::TypeAlias: {
      const auto& t = s.type_alias;
      // The alias value is walked in its own Lambda frame, which sits inside a TypeParams frame
      // when the alias is generic.
      auto value = [&] { return in_frame(FrameKind::Lambda, false, [&] { return expr(*t.value); }); };
      if (!t.type_params.empty()) {
        ok = type_params(t.type_params) && in_frame(FrameKind::TypeParams, false, value);
      } else {
        ok = value();
      }
      if (ok && t.name->kind == ExprKind::Name)
        ok = forbidden(t.name->name.id, ExprContext::Store, version == 2 ? t.name->loc : s.loc);
      break;
    }
    case StmtKind::AugAssign: {
      const Expr& t = *s.aug_assign.target;
      // The target's object (and index, for a subscript) is walked before the value. A name target
      // is never walked as an expression and only gets the `__debug__` check after the value.
      switch (t.kind) {
        case ExprKind::Attribute:
          ok = expr(*t.attribute.value);
          break;
        case ExprKind::Subscript:
          ok = expr(*t.subscript.value) && expr(*t.subscript.slice);
          break;
        default:
          break;
      }
      ok = ok && expr(*s.aug_assign.value);
      if (ok && t.kind == ExprKind::Name) ok = forbidden(t.name.id, ExprContext::Store, s.loc);
      // A `__debug__` attribute target is rejected only on version 2.
      if (ok && t.kind == ExprKind::Attribute && version == 2)
        ok = forbidden(t.attribute.attr, ExprContext::Store, t.loc);
      break;
    }
    case StmtKind::AnnAssign:
      ok = ann_assign(s);
      break;
    case StmtKind::For:
    case StmtKind::AsyncFor: {
      const auto& f = s.for_;
      // Any frame other than an async function rejects `async for`, including a lambda or a
      // comprehension.
      if (s.kind == StmtKind::AsyncFor && frame().kind != FrameKind::AsyncFunction) {
        ok = fail("'async for' outside async function", s.loc);
        break;
      }
      // The iterable and the else clause lie outside the ForLoop block, so a break in the else
      // clause refers to an enclosing loop. A while's test lies inside its block.
      ok = expr(*f.iter) &&
           in_block(FBlock::ForLoop, s.loc, [&] { return expr(*f.target, Role::Target) && statements(f.body); }) &&
           statements(f.orelse);
      break;
    }
    case StmtKind::While: {
      const auto& w = s.while_;
      ok = in_block(FBlock::WhileLoop, s.loc, [&] { return expr(*w.test) && statements(w.body); }) &&
           statements(w.orelse);
      break;
    }
    case StmtKind::If:
      ok = expr(*s.if_.test) && statements(s.if_.body) && statements(s.if_.orelse);
      break;
    case StmtKind::With:
      ok = with_stmt(s, 0, false);
      break;
    case StmtKind::AsyncWith:
      ok = with_stmt(s, 0, true);
      break;
    case StmtKind::Match:
      ok = match(s);
      break;
    case StmtKind::Raise:
      ok = opt(s.raise.exc) && opt(s.raise.cause);
      break;
    case StmtKind::Try:
    case StmtKind::TryStar:
      ok = try_stmt(s);
      break;
    case StmtKind::Assert:
      ok = expr(*s.assert_.test) && opt(s.assert_.msg);
      break;
    case StmtKind::Import:
      ok = aliases(s.import_.names, s.loc);
      break;
    case StmtKind::ImportFrom:
      if (is_future(s, version) && location_is_after(s.loc, future_line, future_col, have_future)) {
        ok = fail("from __future__ imports must occur at the beginning of the file", s.loc);
        break;
      }
      ok = aliases(s.import_from.names, s.loc);
      break;
    case StmtKind::Expr:
      // A constant expression statement, such as a docstring, is not walked.
      ok = s.expr.value->kind == ExprKind::Constant || expr(*s.expr.value);
      break;
    case StmtKind::Break:
    case StmtKind::Continue: {
      bool loop;
      // A loop in an enclosing function does not count, because each frame has its own block
      // stack.
      ok = unwind(s.loc, true, loop);
      if (ok && !loop)
        ok = fail(s.kind == StmtKind::Break ? "'break' outside loop" : "'continue' not properly in loop", s.loc);
      break;
    }
    case StmtKind::Global:
    case StmtKind::Nonlocal:
    case StmtKind::Pass:
      break;
  }
  --depth;
  // Only successful walks are remembered, and only in depth-only mode.
  if (ok && depth_only) walked.insert(key);
  return ok;
}

// `**` entries (no argument name) are skipped. Each name is checked for `__debug__` and then
// compared with every later name, and a repeat is reported at the later one. For `f(a=1, b=2,
// a=3)`, the error is "keyword argument repeated: a" at the third keyword.
bool Codegen::validate_keywords(Span<Keyword> keywords) {
  for (size_t i = 0; i < keywords.size(); ++i) {
    const Keyword& k = keywords[i];
    if (!k.arg) continue;
    if (!forbidden(k.arg, ExprContext::Store, k.loc)) return false;
    for (size_t j = i + 1; j < keywords.size(); ++j) {
      const Keyword& o = keywords[j];
      if (o.arg && o.arg == k.arg) return fail("keyword argument repeated: " + k.arg.to_string(), o.loc);
    }
  }
  return true;
}

bool Codegen::call_helper(Span<Expr*> args, Span<Keyword> keywords) {
  if (!validate_keywords(keywords)) return false;
  // Positional arguments use Role::Argument, so `*args` is accepted. Keyword values are walked
  // after all positional ones.
  if (!exprs(args, Role::Argument)) return false;
  for (const Keyword& k : keywords)
    if (!expr(*k.value)) return false;
  return true;
}

// Only the first star is limited by position: at index 256 or beyond it fails. Any second star
// fails. For `a, *b, *c = x`, the error is "multiple starred expressions".
bool Codegen::unpack(Span<Expr*> elts, const Loc& loc) {
  bool seen_star = false;
  for (size_t i = 0; i < elts.size(); ++i) {
    if (elts[i]->kind != ExprKind::Starred) continue;
    if (!seen_star) {
      if (i >= 256) return fail("too many expressions in star-unpacking assignment", loc);
      seen_star = true;
    } else {
      return fail("multiple starred expressions in assignment", loc);
    }
  }
  return true;
}

bool Codegen::expr(const Expr& e, Role role) {
  if (!enter_depth()) return false;
  bool ok = expr_inner(e, role);
  --depth;
  return ok;
}

bool Codegen::comprehension(const Expr& e, Span<Comprehension> gens, const Expr* elt, const Expr* value,
                            bool genexp) {
  if (gens.empty()) return true;
  // List, set and dict comprehensions are inlined. Their first iterable, the async check and the
  // clauses all run in the enclosing frame, so their async blocks count on its stack.
  bool inlined = !genexp;
  bool is_async = comprehension_is_async(e);
  FrameKind outer = frame().kind;
  if (inlined) {
    if (!expr(*gens[0].iter)) return false;
    // Only an async function or an enclosing comprehension may hold an inlined async
    // comprehension.
    if (is_async && outer != FrameKind::AsyncFunction && outer != FrameKind::Comprehension)
      return fail("asynchronous comprehension outside of an asynchronous function", e.loc);
    return generators(gens, 0, elt, value, e.loc, true);
  }
  // A generator expression gets its own Comprehension frame. Its first iterable is walked
  // afterwards, in the enclosing frame.
  if (!in_frame(FrameKind::Comprehension, false, [&] { return generators(gens, 0, elt, value, e.loc, false); }))
    return false;
  return expr(*gens[0].iter);
}

bool Codegen::generators(Span<Comprehension> gens, size_t i, const Expr* elt, const Expr* value, const Loc& loc,
                         bool inlined) {
  // After the last clause, the element is walked, then the dict value if there is one.
  if (i == gens.size()) {
    if (!expr(*elt)) return false;
    return !value || expr(*value);
  }
  const Comprehension& g = gens[i];
  if (i > 0 && !expr(*g.iter)) return false;
  auto body = [&] {
    if (!expr(*g.target, Role::Target)) return false;
    if (!exprs(g.ifs)) return false;
    return generators(gens, i + 1, elt, value, loc, inlined);
  };
  // Each `async for` clause pushes a block, so it counts toward the nesting limit.
  if (g.is_async) return in_block(FBlock::AsyncComprehensionGenerator, loc, body);
  return body();
}

bool Codegen::expr_inner(const Expr& e, Role role) {
  switch (e.kind) {
    case ExprKind::Yield:
      if (!function_like()) return fail("'yield' outside function", e.loc);
      return opt(e.yield.value);
    case ExprKind::YieldFrom:
      if (!function_like())
        return fail(version == 0 ? "'yield' outside function" : "'yield from' outside function", e.loc);
      if (frame().kind == FrameKind::AsyncFunction) return fail("'yield from' inside async function", e.loc);
      return expr(*e.yield_from.value);
    case ExprKind::Await: {
      // Outside a function-like frame the message is "outside function". In a lambda or a
      // type-parameter scope it is "outside async function".
      if (!function_like()) return fail("'await' outside function", e.loc);
      FrameKind k = frame().kind;
      if (k != FrameKind::AsyncFunction && k != FrameKind::Comprehension)
        return fail("'await' outside async function", e.loc);
      return expr(*e.await.value);
    }
    case ExprKind::Lambda: {
      const Arguments& a = *e.lambda.args;
      // The `__debug__` parameters and the defaults belong to the enclosing frame. Only the body
      // enters the Lambda frame.
      if (!check_debug_args(a) || !default_arguments(a)) return false;
      return in_frame(FrameKind::Lambda, false, [&] { return expr(*e.lambda.body); });
    }
    case ExprKind::ListComp:
    case ExprKind::SetComp:
      return comprehension(e, e.list_comp.generators, e.list_comp.elt, nullptr, false);
    case ExprKind::GeneratorExp:
      return comprehension(e, e.generator_exp.generators, e.generator_exp.elt, nullptr, true);
    case ExprKind::DictComp:
      return comprehension(e, e.dict_comp.generators, e.dict_comp.key, e.dict_comp.value, false);
    case ExprKind::Call:
      // Keywords are validated before the callee is walked, so a repeated keyword is reported
      // ahead of any error inside the callee expression.
      if (!validate_keywords(e.call.keywords)) return false;
      if (!expr(*e.call.func)) return false;
      return call_helper(e.call.args, e.call.keywords);
    case ExprKind::Set:
      return exprs(e.set.elts, Role::Element);
    case ExprKind::List:
    case ExprKind::Tuple: {
      Span<Expr*> elts = e.kind == ExprKind::List ? e.list.elts : e.tuple.elts;
      ExprContext ctx = e.kind == ExprKind::List ? e.list.ctx : e.tuple.ctx;
      // For a store, stars are checked first, then each element is walked as a target with its
      // star stripped. Load elements may be starred. Other contexts use Value, so a star there
      // fails.
      if (ctx == ExprContext::Store) {
        if (!unpack(elts, e.loc)) return false;
        for (Expr* x : elts) {
          const Expr& t = x->kind == ExprKind::Starred ? *x->starred.value : *x;
          if (!expr(t, Role::Target)) return false;
        }
        return true;
      }
      if (ctx == ExprContext::Load) return exprs(elts, Role::Element);
      return exprs(elts);
    }
    case ExprKind::Starred:
      // List and tuple targets strip their stars before recursing, so a Store star here is a bare
      // one, as in `*a = b`.
      if (e.starred.ctx == ExprContext::Store)
        return fail("starred assignment target must be in a list or tuple", e.loc);
      if (role == Role::Value || role == Role::Target || e.starred.ctx == ExprContext::Del)
        return fail("can't use starred expression here", e.loc);
      return expr(*e.starred.value);
    case ExprKind::Name:
      return forbidden(e.name.id, e.name.ctx, e.loc);
    case ExprKind::Attribute: {
      if (!expr(*e.attribute.value)) return false;
      ExprContext ctx = e.attribute.ctx;
      // A `__debug__` attribute is rejected on store, and on delete from version 2 on.
      if (ctx == ExprContext::Load || (ctx == ExprContext::Del && version < 2)) return true;
      Loc at = e.loc;
      // For an attribute that spans lines, the error moves to the attribute name on the last line.
      // For `(x` followed by `).__debug__` on the next line, end_col 11 minus length 9 gives
      // column 2.
      if (at.line != e.loc.end_line) {
        at.line = e.loc.end_line;
        uint32_t len = static_cast<uint32_t>(e.attribute.attr.size());
        at.col = len <= e.loc.end_col ? e.loc.end_col - len : 0;
      }
      return forbidden(e.attribute.attr, ctx, at);
    }
    case ExprKind::BoolOp:
      return exprs(e.bool_op.values);
    case ExprKind::NamedExpr:
      // The value is walked before the target.
      return expr(*e.named_expr.value) && expr(*e.named_expr.target, Role::Target);
    case ExprKind::BinOp:
      return expr(*e.bin_op.left) && expr(*e.bin_op.right);
    case ExprKind::UnaryOp:
      return expr(*e.unary_op.operand);
    case ExprKind::IfExp:
      return expr(*e.if_exp.test) && expr(*e.if_exp.body) && expr(*e.if_exp.orelse);
    case ExprKind::Dict:
      for (size_t i = 0; i < e.dict.values.size(); ++i) {
        // A null key, as for a `**` entry, is skipped, but its value is still walked.
        if (e.dict.keys[i] && !expr(*e.dict.keys[i])) return false;
        if (!expr(*e.dict.values[i])) return false;
      }
      return true;
    case ExprKind::Compare:
      return expr(*e.compare.left) && exprs(e.compare.comparators);
    case ExprKind::FormattedValue:
      return expr(*e.formatted_value.value) && opt(e.formatted_value.format_spec);
    case ExprKind::Interpolation:
      return expr(*e.interpolation.value) && opt(e.interpolation.format_spec);
    case ExprKind::JoinedStr:
    case ExprKind::TemplateStr:
      return exprs(e.joined_str.values);
    case ExprKind::Subscript:
      return expr(*e.subscript.value) && expr(*e.subscript.slice);
    case ExprKind::Slice:
      return opt(e.slice.lower) && opt(e.slice.upper) && opt(e.slice.step);
    case ExprKind::Constant:
      return true;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Match statements

bool Codegen::store_name(std::string_view name, const Loc& loc, std::vector<std::string_view>& stores) {
  // `stores` holds the names bound so far in the current case. A second binding of the same name
  // fails.
  if (!forbidden(name, ExprContext::Store, loc)) return false;
  if (std::find(stores.begin(), stores.end(), name) != stores.end())
    return fail("multiple assignments to name '" + std::string(name) + "' in pattern", loc);
  stores.push_back(name);
  return true;
}

// When allow_irrefutable is false, a bare capture or a wildcard fails as unreachable-making.
bool Codegen::pattern(const Pattern& p, bool& allow_irrefutable, std::vector<std::string_view>& stores) {
  if (!enter_depth()) return false;
  bool ok = true;
  switch (p.kind) {
    case PatternKind::MatchValue:
      // After constant folding a value pattern is a constant or an attribute;
      // an f-string (or t-string) is neither.
      if (p.match_value.value->kind == ExprKind::JoinedStr || p.match_value.value->kind == ExprKind::TemplateStr) {
        ok = fail("patterns may only match literals and attribute lookups", p.loc);
        break;
      }
      ok = expr(*p.match_value.value);
      break;
    case PatternKind::MatchSingleton:
      break;
    case PatternKind::MatchSequence: {
      const auto& ps = p.match_sequence.patterns;
      // The first pass finds the star and whether every element is a wildcard. If so, as in `[_,
      // *_]`, nothing more is walked. Subpatterns of a sequence are always walked with
      // irrefutability allowed.
      ptrdiff_t star = -1;
      bool only_wildcard = true, star_wildcard = false;
      for (size_t i = 0; i < ps.size(); ++i) {
        if (ps[i]->kind == PatternKind::MatchStar) {
          if (star >= 0) {
            ok = fail("multiple starred names in sequence pattern", p.loc);
            break;
          }
          star_wildcard = is_star_wildcard(*ps[i]);
          only_wildcard &= star_wildcard;
          star = static_cast<ptrdiff_t>(i);
          continue;
        }
        only_wildcard &= is_wildcard(*ps[i]);
      }
      if (!ok || only_wildcard) break;
      // With a wildcard star, wildcards are skipped and the position limit below is not applied.
      if (star_wildcard) {
        for (Pattern* q : ps)
          if (!is_wildcard(*q) && !is_star_wildcard(*q) && !subpattern(*q, stores)) {
            ok = false;
            break;
          }
        break;
      }
      // A named star at index 256 (the 257th element) or later fails.
      if (star >= 256) {
        ok = fail("too many expressions in star-unpacking sequence pattern", p.loc);
        break;
      }
      for (Pattern* q : ps)
        if (!subpattern(*q, stores)) {
          ok = false;
          break;
        }
      break;
    }
    case PatternKind::MatchMapping: {
      const auto& m = p.match_mapping;
      // An empty mapping pattern `{}` is not checked further.
      if (m.keys.empty() && !m.rest) break;
      std::vector<KeyValue> seen;
      for (Expr* key : m.keys) {
        // A key for which key_value yields something is compared through keys_equal with each
        // earlier such key. A key without one must be an attribute lookup. The rest name is stored
        // after all subpatterns.
        if (auto v = key_value(*key)) {
          for (const KeyValue& s : seen) {
            if (keys_equal(s, *v)) {
              ok = fail("mapping pattern checks duplicate key (" + key_repr(*v) + ")", p.loc);
              break;
            }
          }
          if (!ok) break;
          seen.push_back(std::move(*v));
        } else if (key->kind != ExprKind::Attribute) {
          ok = fail("mapping pattern keys may only match literals and attribute lookups", p.loc);
          break;
        }
        if (!expr(*key)) {
          ok = false;
          break;
        }
      }
      if (!ok) break;
      for (Pattern* q : m.patterns)
        if (!subpattern(*q, stores)) {
          ok = false;
          break;
        }
      if (ok && m.rest) ok = store_name(m.rest, p.loc, stores);
      break;
    }
    case PatternKind::MatchClass: {
      const auto& c = p.match_class;
      // Keyword attribute names are checked for `__debug__` and repeats before the class
      // expression is walked. Each error points at that keyword's pattern when there is one, and a
      // repeat at the later occurrence.
      for (size_t i = 0; ok && i < c.kwd_attrs.size(); ++i) {
        const Loc& at = i < c.kwd_patterns.size() ? c.kwd_patterns[i]->loc : p.loc;
        if (!forbidden(c.kwd_attrs[i], ExprContext::Store, at)) {
          ok = false;
          break;
        }
        for (size_t j = i + 1; j < c.kwd_attrs.size(); ++j) {
          if (c.kwd_attrs[j] == c.kwd_attrs[i]) {
            const Loc& jat = j < c.kwd_patterns.size() ? c.kwd_patterns[j]->loc : p.loc;
            ok = fail("attribute name repeated in class pattern: " + c.kwd_attrs[i].to_string(), jat);
            break;
          }
        }
      }
      if (!ok) break;
      if (!expr(*c.cls)) {
        ok = false;
        break;
      }
      // Wildcard subpatterns are skipped. Positional subpatterns come before keyword ones.
      for (Pattern* q : c.patterns)
        if (!is_wildcard(*q) && !subpattern(*q, stores)) {
          ok = false;
          break;
        }
      if (!ok) break;
      for (Pattern* q : c.kwd_patterns)
        if (!is_wildcard(*q) && !subpattern(*q, stores)) {
          ok = false;
          break;
        }
      break;
    }
    case PatternKind::MatchStar:
      if (p.match_star.name) ok = store_name(p.match_star.name, p.loc, stores);
      break;
    case PatternKind::MatchAs:
      if (!p.match_as.pattern) {
        if (!allow_irrefutable) {
          if (p.match_as.name)
            ok = fail("name capture '" + p.match_as.name.to_string() + "' makes remaining patterns unreachable",
                      p.loc);
          else
            ok = fail("wildcard makes remaining patterns unreachable", p.loc);
          break;
        }
        // A capture binds, after passing the refutability check above.
        if (p.match_as.name) ok = store_name(p.match_as.name, p.loc, stores);
        break;
      }
      // The caller's flag passes through to the subpattern, and the as-name is stored after the
      // subpattern's own names.
      ok = pattern(*p.match_as.pattern, allow_irrefutable, stores);
      if (ok && p.match_as.name) ok = store_name(p.match_as.name, p.loc, stores);
      break;
    case PatternKind::MatchOr: {
      const auto& alts = p.match_or.patterns;
      bool old_allow = allow_irrefutable;
      std::vector<std::string_view> control;
      for (size_t i = 0; i < alts.size(); ++i) {
        std::vector<std::string_view> own;
        // Only the last alternative inherits the caller's flag, so `case x | 1:` fails with "name
        // capture 'x' makes remaining patterns unreachable".
        bool allow = (i + 1 == alts.size()) && old_allow;
        if (!pattern(*alts[i], allow, own)) {
          ok = false;
          break;
        }
        if (i == 0) {
          control = std::move(own);
          continue;
        }
        // Alternatives must bind the same names in any order. store_name already rejects
        // duplicates within one alternative, so equal sizes plus membership gives set equality.
        // For `case 1 | a:` the sets {} and {a} differ.
        bool differ = own.size() != control.size();
        for (size_t k = 0; !differ && k < control.size(); ++k)
          differ = std::find(own.begin(), own.end(), control[k]) == own.end();
        if (differ) {
          ok = fail("alternative patterns bind different names", p.loc);
          break;
        }
      }
      if (!ok) break;
      // The first alternative's names are merged into the caller's, so they clash with names bound
      // elsewhere in the same case.
      for (std::string_view n : control) {
        if (std::find(stores.begin(), stores.end(), n) != stores.end()) {
          ok = fail("multiple assignments to name '" + std::string(n) + "' in pattern", p.loc);
          break;
        }
        stores.push_back(n);
      }
      break;
    }
  }
  --depth;
  return ok;
}

bool Codegen::match(const Stmt& s) {
  const auto& m = s.match;
  if (!expr(*m.subject)) return false;
  size_t n = m.cases.size();
  // With two or more cases, a final bare `_` is a default. Its pattern is not walked; only its
  // guard and body are. A lone `case _:` is walked as an ordinary case.
  bool has_default = n > 1 && is_wildcard(*m.cases[n - 1].pattern);
  for (size_t i = 0; i < n - (has_default ? 1 : 0); ++i) {
    const MatchCase& c = m.cases[i];
    std::vector<std::string_view> stores;
    // An irrefutable pattern is allowed only in a guarded case or the last one. `case x:` followed
    // by another case therefore fails.
    bool allow = c.guard != nullptr || i + 1 == n;
    if (!pattern(*c.pattern, allow, stores)) return false;
    if (c.guard && !expr(*c.guard)) return false;
    if (!statements(c.body)) return false;
  }
  if (has_default) {
    const MatchCase& c = m.cases[n - 1];
    if (c.guard && !expr(*c.guard)) return false;
    if (!statements(c.body)) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points

bool check_future(Span<Stmt*> body, uint8_t version, uint32_t& future_line, CompileError& error) {
  // Checks only the leading run of future imports after an optional docstring, stopping at the
  // first other statement. future_line ends as the line of the last one, or 0 when there is none.
  future_line = 0;
  size_t i = 0;
  if (!body.empty() && is_docstring(*body[0])) i = 1;
  for (; i < body.size(); ++i) {
    const Stmt& s = *body[i];
    if (!is_future(s, version)) break;
    for (const Alias& a : s.import_from.names) {
      std::string_view n = a.name.as_str();
      // On version 2 the error points at the alias; otherwise it points at the statement.
      const Loc& at = version == 2 ? a.loc : s.loc;
      if (n == "braces") return set_error(error, "not a chance", at);
      bool known = false;
      for (const char* f : kFutureFeatures) known |= n == f;
      if (!known) return set_error(error, "future feature " + std::string(n) + " is not defined", at);
    }
    future_line = s.loc.line;
  }
  return true;
}

// True when any leading future import names "annotations". Names are not validated here.
bool future_annotations(Span<Stmt*> body, uint8_t version) {
  size_t i = 0;
  if (!body.empty() && is_docstring(*body[0])) i = 1;
  bool found = false;
  for (; i < body.size(); ++i) {
    const Stmt& s = *body[i];
    if (!is_future(s, version)) break;
    for (const Alias& a : s.import_from.names) found |= a.name == "annotations";
  }
  return found;
}

bool has_directives(const SymbolTable& table) {
  for (const Table& t : table.tables)
    if (!t.directives.empty()) return true;
  return false;
}

namespace {

// The position of the last leading future import (the compiler compares
// later future imports with it by line and column).
bool last_future(Span<Stmt*> body, uint8_t version, Loc& at) {
  size_t i = 0;
  bool have = false;
  if (!body.empty() && is_docstring(*body[0])) i = 1;
  for (; i < body.size(); ++i) {
    if (!is_future(*body[i], version)) break;
    at = body[i]->loc;
    have = true;
  }
  return have;
}

}  // namespace

namespace {

// Table entries with a def node are flattened into address and flag pairs and sorted for the
// binary search in function(). The module frame is pushed before the walk.
bool run_codegen(Span<Stmt*> body, const SymbolTable* table, uint8_t version, CompileError& error) {
  Codegen g;
  g.err = &error;
  g.version = version;
  g.future_annotations = future_annotations(body, version);
  Loc at;
  g.have_future = last_future(body, version, at);
  g.future_line = at.line;
  g.future_col = at.col;
  g.limit = compile_recursion_limit(version);
  if (table) {
    g.have_table = true;
    for (const Table& t : table->tables)
      if (t.def_node) g.async_generators.emplace_back(reinterpret_cast<uintptr_t>(t.def_node), t.coroutine && t.generator);
    std::sort(g.async_generators.begin(), g.async_generators.end());
  }
  Frame module;
  module.kind = FrameKind::Module;
  g.frames.push_back(std::move(module));
  return g.statements(body);
}

}  // namespace

// Without a symbol table, async generators are recognised by YieldSearch.
bool check_statements(Span<Stmt*> body, uint8_t version, CompileError& error) {
  return run_codegen(body, nullptr, version, error);
}

bool check_statements(Span<Stmt*> body, const SymbolTable& table, uint8_t version, CompileError& error) {
  return run_codegen(body, &table, version, error);
}

// Checks the future imports, then builds the tables, then analyzes them, stopping at the first
// failure.
bool symbol_table(Span<Stmt*> body, uint8_t version, SymbolTable& table, CompileError& error) {
  uint32_t future_line = 0;
  if (!check_future(body, version, future_line, error)) return false;
  if (!visit_module(body, future_annotations(body, version), version, table, error)) return false;
  return analyze_tables(table, version, error);
}

bool check(Span<Stmt*> body, uint8_t version, CompileError& error) {
  uint32_t future_line = 0;
  if (!check_future(body, version, future_line, error)) return false;
  bool fa = future_annotations(body, version);
  SymbolTable table;
  if (!visit_module(body, fa, version, table, error)) return false;
  // The tables are analyzed only when some table holds directives. The codegen walk then uses the
  // table either way.
  bool ok = (!has_directives(table) || analyze_tables(table, version, error)) &&
            check_statements(body, table, version, error);
  // The table is handed to recycle whatever the result.
  recycle(std::move(table));
  return ok;
}

}  // namespace tw::parse::compile
