/*
 * Tests the AST arena: nodes it makes start zeroed in every variant member, spans and growing
 * lists hold copies of their contents, identifiers copy their text and tell an empty name from an
 * absent one, and moving a Module keeps its nodes reachable.
 */
#include <gtest/gtest.h>

#include <vector>

#include "parser/arena.h"
#include "parser/ast.h"

namespace tw::parse {
namespace {

TEST(Arena, NodesStartZeroed) {
  Arena arena;
  Expr* e = arena.make<Expr>();
  // A zeroed kind compares equal to BoolOp, so a fresh Expr reads as a BoolOp until its kind is
  // set.
  EXPECT_EQ(e->kind, ExprKind::BoolOp);
  EXPECT_EQ(e->loc, Loc{});
  // The largest variant reads as zero too, not just the first member.
  EXPECT_EQ(e->interpolation.value, nullptr);
  EXPECT_EQ(e->interpolation.format_spec, nullptr);
  EXPECT_EQ(e->interpolation.conversion, 0);
  Stmt* s = arena.make<Stmt>();
  EXPECT_TRUE(s->class_def.type_params.empty());
  EXPECT_FALSE(s->import_from.module.present());
  // An Arg built on the stack, not by the arena, also starts with an absent name and a null
  // annotation.
  Arg a;
  EXPECT_FALSE(a.arg.present());
  EXPECT_EQ(a.annotation, nullptr);
}

TEST(Arena, SpansAndGrowingLists) {
  Arena arena;
  std::vector<int> v = {1, 2, 3};
  Span<int> s = arena.span_from(v);
  v[0] = 9;  // the span is a copy
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0], 1);
  EXPECT_EQ(s.back(), 3);
  // One past the end throws InternalError instead of reading beyond the copy.
  EXPECT_THROW(s.at(3), InternalError);
  EXPECT_TRUE(arena.span_from(std::vector<int>{}).empty());

  ArenaVec<int> grow(arena);
  for (int i = 0; i < 1000; ++i) grow.push(i);
  // Of the 1000 pushes, truncate keeps the first 600 in order, and freeze hands exactly those out
  // as a Span.
  grow.truncate(600);
  Span<int> frozen = grow.freeze();
  ASSERT_EQ(frozen.size(), 600u);
  for (int i = 0; i < 600; ++i) ASSERT_EQ(frozen[i], i);
}

TEST(Arena, IdentsCopyTextAndKeepPresence) {
  Arena arena;
  std::string text(100, 'n');
  Ident long_name = make_ident(arena, text);
  text[0] = 'x';
  EXPECT_EQ(long_name.size(), 100u);
  EXPECT_EQ(long_name.as_str()[0], 'n');
  // An empty name is still present; only a default Ident is absent and tests false.
  Ident empty = make_ident(arena, "");
  EXPECT_TRUE(empty.present());
  EXPECT_TRUE(empty.empty());
  Ident absent{};
  EXPECT_FALSE(absent);
  EXPECT_EQ(make_ident(arena, "abc"), SmallStr("abc"));
  EXPECT_EQ(make_ident(arena, "abc"), "abc");
  // An Ident hashes like the same text as a string_view, so tables keyed either way agree.
  EXPECT_EQ(FastHash{}(make_ident(arena, "abc")), FastHash{}(std::string_view("abc")));
}

TEST(Arena, ModuleMoveKeepsNodes) {
  Module m;
  Stmt* s = m.arena.make<Stmt>();
  s->kind = StmtKind::Pass;
  m.body = m.arena.span_of<Stmt*>({s});
  // The arena moves with the Module, so the body still points at the same node, whose kind is
  // unchanged.
  Module moved = std::move(m);
  ASSERT_EQ(moved.body.size(), 1u);
  EXPECT_EQ(moved.body[0], s);
  EXPECT_EQ(moved.body[0]->kind, StmtKind::Pass);
}

}  // namespace
}  // namespace tw::parse
