// The dump writer against CPython's own ast.dump, and the visitor's walk
// order against CPython's generic walk, over the same table of trees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/tree/dump.h"
#include "front/tree/visitor.h"
#include "tests/unit/front/tree/ast_builders.h"

// The builders are named after CPython's classes, so the table lives outside
// tw::parse, where `Module` and `Constant` name only the builders.
namespace dump_cases {
struct TreeCase {
  int minor;  // the CPython that printed the expected texts
  const char* source;
  tw::parse::Span<tw::parse::Stmt*> (*build)();
  const char* dump;
  const char* positions;
  const char* visits;  // hooks in order, as CPython's generic walk reaches them
};

using namespace tw::parse::build;
const TreeCase kTrees[] = {
#include "tests/unit/front/tree/dump_cases.inc"
};
}  // namespace dump_cases

namespace tw::parse {
namespace {

using dump_cases::kTrees;
using dump_cases::TreeCase;

TEST(Dump, MatchesCPython) {
  for (const TreeCase& c : kTrees) {
    Arena arena;
    build::Building scope(arena);
    Span<Stmt*> body = c.build();
    EXPECT_EQ(dump_module(body), c.dump) << "3." << c.minor << " source: " << c.source;
    EXPECT_EQ(dump_module(body, true), c.positions) << "3." << c.minor << " source: " << c.source;
  }
}

// Records every hook as the generator's `visits` column spells it.
struct Recorder : Visitor<Recorder> {
  std::string out;
  void note(std::string_view what) {
    if (!out.empty()) out += ' ';
    out += what;
  }
  void visit_stmt(const Stmt& s) {
    note(stmt_kind_name(s.kind));
    walk_stmt(*this, s);
  }
  void visit_expr(const Expr& e) {
    note(expr_kind_name(e.kind));
    if (e.kind == ExprKind::Name) out.append(":").append(e.name.id.as_str());
    walk_expr(*this, e);
  }
  void visit_pattern(const Pattern& p) {
    note(pattern_kind_name(p.kind));
    Visitor::visit_pattern(p);
  }
  void visit_arguments(const Arguments& a) {
    note("arguments");
    Visitor::visit_arguments(a);
  }
  void visit_arg(const Arg& a) {
    note("arg:");
    out.append(a.arg.as_str());
    Visitor::visit_arg(a);
  }
  void visit_type_param(const TypeParam& t) {
    note(type_param_kind_name(t.kind));
    Visitor::visit_type_param(t);
  }
  void visit_withitem(const WithItem& w) {
    note("withitem");
    Visitor::visit_withitem(w);
  }
  void visit_excepthandler(const ExceptHandler& h) {
    note("ExceptHandler");
    Visitor::visit_excepthandler(h);
  }
};

TEST(Visitor, WalksInCPythonFieldOrder) {
  for (const TreeCase& c : kTrees) {
    Arena arena;
    build::Building scope(arena);
    Span<Stmt*> body = c.build();
    Recorder r;
    for (const Stmt* s : body) r.visit_stmt(*s);
    EXPECT_EQ(r.out, c.visits) << "source: " << c.source;
  }
}

// A pass that stops descending where it chooses: names outside functions.
TEST(Visitor, OverrideCanPruneTheWalk) {
  Arena arena;
  build::Building scope(arena);
  namespace b = build;
  auto* args = b::arguments({}, {}, nullptr, {}, {}, nullptr, {});
  Span<Stmt*> body = b::Module({
      b::FunctionDef("f", args, {b::Expr(b::Name("inner", b::Load, {}), {})},
                     {b::Name("deco", b::Load, {})}, nullptr, nullptr, {}, {}),
      b::Expr(b::Name("outer", b::Load, {}), {}),
  });
  struct Outer : Visitor<Outer> {
    std::vector<std::string> names;
    void visit_stmt(const Stmt& s) {
      if (s.kind != StmtKind::FunctionDef) walk_stmt(*this, s);
    }
    void visit_expr(const Expr& e) {
      if (e.kind == ExprKind::Name) names.push_back(e.name.id.to_string());
      walk_expr(*this, e);
    }
  } v;
  for (const Stmt* s : body) v.visit_stmt(*s);
  EXPECT_EQ(v.names, std::vector<std::string>{"outer"});
}

}  // namespace
}  // namespace tw::parse
