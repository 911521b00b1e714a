// Trees far deeper than CPython accepts: building, walking, dumping,
// comparing and releasing them must neither crash nor overflow the stack of
// an analysis thread, and a walk that would overflow a small stack must fail
// as an internal error instead.
#include <gtest/gtest.h>
#include <pthread.h>

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "front/tree/ast_equal.h"
#include "front/tree/dump.h"
#include "front/tree/visitor.h"

namespace tw::parse {
namespace {

// Runs `work` on a thread with a stack of `stack_bytes`, as analysis threads
// are run, and hands back its exception if it threw.
std::exception_ptr run_with_stack(size_t stack_bytes, std::function<void()> work) {
  struct Job {
    std::function<void()> work;
    std::exception_ptr error;
  } job{std::move(work), nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    auto* j = static_cast<Job*>(p);
    try {
      j->work();
    } catch (...) {
      j->error = std::current_exception();
    }
    return nullptr;
  };
  EXPECT_EQ(pthread_create(&thread, &attr, body, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return job.error;
}

constexpr size_t kAnalysisStack = 64 << 20;
// Expressions nest without brackets (a + a + ... + a), so the parser's bound
// is its own recursion limit; statements (100 indentation levels) and
// patterns (200 brackets) nest far less, however deep they are tested here.
constexpr size_t kDepth = 200000;
constexpr size_t kBlockDepth = 20000;
// Deeper than any recursion fits in the 1 MiB stacks of the tests below.
constexpr size_t kHuge = 300000;

Expr* name(Arena& a, const char* id) {
  Expr* e = a.make<Expr>();
  e->kind = ExprKind::Name;
  e->name.id = make_ident(a, id);
  return e;
}

// a + a + ... + a: a left-leaning BinOp chain `depth` levels deep.
Expr* chain(Arena& a, size_t depth) {
  Expr* left = name(a, "a");
  for (size_t i = 0; i < depth; ++i) {
    Expr* e = a.make<Expr>();
    e->kind = ExprKind::BinOp;
    e->bin_op = {left, Operator::Add, name(a, "a")};
    left = e;
  }
  return left;
}

// if a: if a: ... pass, `depth` statements deep.
Stmt* nested_ifs(Arena& a, size_t depth) {
  Stmt* inner = a.make<Stmt>();
  inner->kind = StmtKind::Pass;
  for (size_t i = 0; i < depth; ++i) {
    Stmt* s = a.make<Stmt>();
    s->kind = StmtKind::If;
    s->if_.test = name(a, "a");
    s->if_.body = a.span_of<Stmt*>({inner});
    inner = s;
  }
  return inner;
}

// case ((((x as y) as y) ...)): patterns nested `depth` deep.
Pattern* nested_patterns(Arena& a, size_t depth) {
  Pattern* p = a.make<Pattern>();
  p->kind = PatternKind::MatchAs;
  for (size_t i = 0; i < depth; ++i) {
    Pattern* outer = a.make<Pattern>();
    outer->kind = PatternKind::MatchAs;
    outer->match_as = {p, make_ident(a, "y")};
    p = outer;
  }
  return p;
}

struct Counter : Visitor<Counter> {
  size_t exprs = 0, stmts = 0, patterns = 0;
  void visit_expr(const Expr& e) {
    ++exprs;
    walk_expr(*this, e);
  }
  void visit_stmt(const Stmt& s) {
    ++stmts;
    walk_stmt(*this, s);
  }
  void visit_pattern(const Pattern& p) {
    ++patterns;
    walk_pattern(*this, p);
  }
};

TEST(DeepTree, WalkDumpCompareAndReleaseOnAnalysisStack) {

  auto error = run_with_stack(kAnalysisStack, [] {
    Module m;
    Arena& a = m.arena;
    Stmt* expr_stmt = a.make<Stmt>();
    expr_stmt->kind = StmtKind::Expr;
    expr_stmt->expr.value = chain(a, kDepth);
    Stmt* match = a.make<Stmt>();
    match->kind = StmtKind::Match;
    match->match.subject = name(a, "s");
    MatchCase c;
    c.pattern = nested_patterns(a, kBlockDepth);
    c.body = a.span_of<Stmt*>({nested_ifs(a, 10)});
    match->match.cases = a.span_of<MatchCase>({c});
    m.body = a.span_of<Stmt*>({expr_stmt, nested_ifs(a, kBlockDepth), match});

    Counter v;
    for (const Stmt* s : m.body) v.visit_stmt(*s);
    EXPECT_EQ(v.exprs, (2 * kDepth + 1) + kBlockDepth + 10 + 1);
    EXPECT_EQ(v.stmts, 1 + (kBlockDepth + 1) + 1 + 11);
    EXPECT_EQ(v.patterns, kBlockDepth + 1);

    std::string text = dump_module(m);
    auto count = [&](std::string_view what) {
      size_t n = 0;
      for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("BinOp("), kDepth);
    EXPECT_EQ(count("If("), kBlockDepth + 10);
    EXPECT_EQ(count("MatchAs("), kBlockDepth + 1);
    EXPECT_EQ(text.substr(0, 40), "Module(body=[Expr(value=BinOp(left=BinOp");

    Expr* other = chain(a, kDepth);
    EXPECT_TRUE(expr_equal(*expr_stmt->expr.value, *other));
    EXPECT_EQ(expr_hash(*expr_stmt->expr.value), expr_hash(*other));
    other->bin_op.left->bin_op.left->bin_op.op = Operator::Sub;
    EXPECT_FALSE(expr_equal(*expr_stmt->expr.value, *other));
    // Module m goes out of scope here: the whole tree is released.
  });
  EXPECT_EQ(error, nullptr);
}

// Comparison and the dump keep their own work stacks, so no depth is too
// much for them, whatever the thread's stack.
TEST(DeepTree, ComparisonAndDumpNeedNoStack) {
  Arena a;
  Expr* x = chain(a, kHuge);
  Expr* y = chain(a, kHuge);
  Stmt* ifs = nested_ifs(a, kHuge);
  auto error = run_with_stack(1 << 20, [&] {
    EXPECT_TRUE(expr_equal(*x, *y));
    EXPECT_EQ(expr_hash(*x), expr_hash(*y));
    y->bin_op.left->bin_op.right->name.id = make_ident(a, "b");
    EXPECT_FALSE(expr_equal(*x, *y));
    EXPECT_NE(expr_hash(*x), expr_hash(*y));

    std::string text;
    write_expr(text, *x);
    std::string_view level = "BinOp(left=, op=Add(), right=Name(id='a', ctx=Load()))";
    std::string_view leaf = "Name(id='a', ctx=Load())";
    EXPECT_EQ(text.size(), kHuge * level.size() + leaf.size());
    text.clear();
    write_stmt(text, *ifs);
    level = "If(test=Name(id='a', ctx=Load()), body=[], orelse=[])";
    EXPECT_EQ(text.size(), kHuge * level.size() + std::string_view("Pass()").size());
  });
  EXPECT_EQ(error, nullptr);
}

// The visitor recurses into the pass's own hooks; on a stack too small for
// the tree it fails as an internal error instead of overflowing.
TEST(DeepTree, TooDeepForTheStackIsAnInternalError) {
  constexpr size_t kTooDeep = kHuge;
  Module m;
  m.body = m.arena.span_of<Stmt*>({nested_ifs(m.arena, kTooDeep)});
  Expr* deep = chain(m.arena, kTooDeep);
  std::function<void()> walks[] = {
      [&] {
        Counter v;
        for (const Stmt* s : m.body) v.visit_stmt(*s);
      },
      [&] {
        Counter v;
        v.visit_expr(*deep);
      },
  };
  for (auto& walk : walks) {
    auto error = run_with_stack(1 << 20, walk);
    ASSERT_NE(error, nullptr);
    try {
      std::rethrow_exception(error);
    } catch (const InternalError& e) {
      EXPECT_NE(std::string(e.what()).find("nesting too deep"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tw::parse
