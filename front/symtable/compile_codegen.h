// The code generator's walk, shared by the files that hold its parts:
// compile_stmt.cc (statements, functions, classes, blocks), compile_expr.cc
// (expressions and comprehensions) and compile_match.cc (match statements).
//
// The walk (`Codegen`) generates nothing. It visits the tree in the order in
// which CPython's compiler emits code, because when a module holds several
// errors the first one met in that order is the one reported. It keeps a stack
// of frames, one per code unit (module, class body, function, lambda,
// generator expression), and inside each frame the stack of CPython's
// "frame blocks" (loops, try, with), which decides what `break`, `continue`
// and `return` may do and bounds the static nesting of blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "front/base/fast_hash.h"
#include "front/base/internal_error.h"
#include "front/symtable/compile.h"
#include "front/tree/ast.h"

namespace tw::parse::compile {

// Fills `error` with the message and the position of `loc`; returns false.
bool set_error(CompileError& error, std::string message, const Loc& loc);
// Whether a statement is a future statement under grammar `version`.
bool is_future(const Stmt& s, uint8_t version);
// Whether a list, set or dict comprehension or a generator expression has an
// async scope of its own (an `async for`, or an `await` in its own block).
bool comprehension_is_async(const Expr& e);

// ---------------------------------------------------------------------------
// Codegen

enum class FrameKind : uint8_t { Function, AsyncFunction, Module, Class, Lambda, Comprehension, TypeParams };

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
  // From 3.13 on the body of a generator or a coroutine runs inside a
  // handler that turns a stray StopIteration into a RuntimeError; the
  // compiler counts it as the body's first block.
  StopIteration,
};

// A code unit's frame blocks. push_block refuses the 22nd (the 21st on
// 3.12), so they fit in place and a frame costs no allocation. A FinallyTry
// block keeps its try statement: leaving it by return, break or continue
// compiles the finally body once more, there and then.
struct BlockStack {
  static constexpr size_t kMax = 21;
  FBlock items[kMax];
  const Stmt* data[kMax];
  uint8_t count = 0;

  size_t size() const { return count; }
  FBlock operator[](size_t i) const { return items[i]; }
  void push_back(FBlock b, const Stmt* datum = nullptr) {
    check_invariant(count < kMax, "frame-block stack overflow");
    data[count] = datum;
    items[count++] = b;
  }
  void pop_back() {
    check_invariant(count > 0, "frame-block stack underflow");
    --count;
  }
};

struct Frame {
  FrameKind kind;
  bool async_generator = false;
  BlockStack blocks;
};

enum class Role : uint8_t { Value, Target, Argument, Element, Annotation };

// The names a pattern binds, in the order bound (views of the tree's
// identifiers). Past a few names a hash set answers `contains`, so that a
// pattern with many captures is checked in linear time.
struct Captures {
  static constexpr size_t kScanUpTo = 8;
  std::vector<std::string_view> names;
  FastHashSet<std::string_view> index;

  bool contains(std::string_view name) const {
    if (names.size() <= kScanUpTo) {
      for (std::string_view n : names)
        if (n == name) return true;
      return false;
    }
    return index.count(name) != 0;
  }
  void add(std::string_view name) {
    names.push_back(name);
    if (names.size() == kScanUpTo + 1) {
      index.insert(names.begin(), names.end());
    } else if (names.size() > kScanUpTo + 1) {
      index.insert(name);
    }
  }
};

struct Codegen {
  std::vector<Frame> frames;
  CompileError* err;
  uint8_t version;
  bool future_annotations;
  uint32_t future_line = 0;
  uint32_t future_col = 0;
  bool have_future = false;
  uint32_t depth = 0;
  uint32_t limit = 0;
  // CPython compiles a `finally` body twice, the second time one block
  // deeper. That second walk can only add "too many statically nested
  // blocks" (everything else was found the first time), so it runs in
  // depth-only mode: new code units are skipped (they start at depth 0
  // either way) and each statement is walked once per block depth, which
  // keeps nested finally bodies linear instead of exponential.
  bool depth_only = false;
  FastHashSet<std::pair<uintptr_t, size_t>> walked;
  // The finally bodies already compiled while leaving their try statement
  // (by the try statement and whether a return value sits on the stack):
  // each is the same walk every time, so once is enough.
  FastHashSet<std::pair<uintptr_t, size_t>> unwound;
  // From the symbol table, when there is one: each def statement's block
  // flags, sorted by the statement's address.
  enum : uint8_t { kAsyncGenerator = 1, kGeneratorOrCoroutine = 2 };
  std::vector<std::pair<uintptr_t, uint8_t>> def_flags;
  bool have_table = false;

  Frame& frame() { return frames.back(); }
  bool fail(std::string message, const Loc& loc) { return set_error(*err, std::move(message), loc); }

  bool function_like() const {
    FrameKind k = frames.back().kind;
    return k != FrameKind::Module && k != FrameKind::Class;
  }

  bool push_block(FBlock b, const Loc& loc, const Stmt* datum = nullptr) {
    size_t max = version == 0 ? 20 : 21;
    if (frame().blocks.size() >= max) return fail("too many statically nested blocks", loc);
    frame().blocks.push_back(b, datum);
    return true;
  }
  void pop_block() { frame().blocks.pop_back(); }

  template <typename F>
  bool in_block(FBlock b, const Loc& loc, F&& body, const Stmt* datum = nullptr) {
    if (!push_block(b, loc, datum)) return false;
    bool ok = body();
    pop_block();
    return ok;
  }

  template <typename F>
  bool in_frame(FrameKind kind, bool async_generator, F&& body, bool wrapped = false) {
    if (depth_only) return true;
    Frame f;
    f.kind = kind;
    f.async_generator = async_generator;
    if (wrapped) f.blocks.push_back(FBlock::StopIteration);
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
      err->located = true;
      return false;
    }
    return true;
  }

  bool forbidden(std::string_view name, ExprContext ctx, const Loc& loc) {
    if (name != "__debug__") return true;
    if (ctx == ExprContext::Store) return fail("cannot assign to __debug__", loc);
    if (ctx == ExprContext::Del) return fail("cannot delete __debug__", loc);
    return true;
  }

  bool statements(Span<Stmt*> list) {
    for (Stmt* s : list)
      if (!statement(*s)) return false;
    return true;
  }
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
  bool unwind(const Loc& loc, bool to_loop, bool preserve_value, bool& found_loop);
  bool finally_on_exit(size_t i, bool preserve_value, const Loc& loc);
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
  bool pattern(const Pattern& p, bool& allow_irrefutable, Captures& stores);
  bool subpattern(const Pattern& p, Captures& stores) {
    bool allow = true;
    return pattern(p, allow, stores);
  }
  bool store_name(std::string_view name, const Loc& loc, Captures& stores);
};

}  // namespace tw::parse::compile
