#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "front/base/arena.h"
#include "front/tree/ast.h"

namespace tw::parse {
namespace {

TEST(Arena, NodesStartZeroed) {
  Arena arena;
  Expr* e = arena.make<Expr>();
  EXPECT_EQ(e->kind, ExprKind::BoolOp);
  EXPECT_EQ(e->loc, Loc{});
  // The largest variant reads as zero too, not just the first member.
  EXPECT_EQ(e->interpolation.value, nullptr);
  EXPECT_EQ(e->interpolation.format_spec, nullptr);
  EXPECT_EQ(e->interpolation.conversion, 0);
  Stmt* s = arena.make<Stmt>();
  EXPECT_TRUE(s->class_def.type_params.empty());
  EXPECT_FALSE(s->import_from.module.present());
  Arg a;
  EXPECT_FALSE(a.arg.present());
  EXPECT_EQ(a.annotation, nullptr);
}

// Arenas of very different sizes one after another on one thread reuse the
// blocks the previous ones released: every chunk must still get room of its
// own (no overlap with another live chunk), nodes must still start zeroed
// over reused memory, and the thread must keep no more than the cache bound.
TEST(Arena, ReusedBlocksAcrossArenasOfDifferentSizes) {
  struct Row {
    size_t chunks;
    size_t chunk_size;
  };
  const Row rows[] = {
      {3, 100},              // a tiny file
      {400, 1000},           // several growing blocks
      {6, 2 * 1024 * 1024},  // requests larger than any cached block
      {2, 50},               // small again, on a cache of large blocks
      {3000, 700},           // more than the cache holds
      {1, 5 * 1024 * 1024},  // one block beyond the cache bound
  };
  for (size_t r = 0; r < std::size(rows); ++r) {
    const Row& row = rows[r];
    Arena arena;
    std::vector<unsigned char*> chunks;
    for (size_t i = 0; i < row.chunks; ++i) {
      auto* p = static_cast<unsigned char*>(arena.alloc(row.chunk_size, 8));
      std::memset(p, static_cast<int>((i + r) & 0xff), row.chunk_size);
      chunks.push_back(p);
      Expr* e = arena.make<Expr>();
      ASSERT_EQ(e->kind, ExprKind::BoolOp) << "row " << r;
      ASSERT_EQ(e->interpolation.format_spec, nullptr) << "row " << r;
      std::memset(static_cast<void*>(e), 0xA5, sizeof(Expr));  // dirty it for the next arena
    }
    for (size_t i = 0; i < chunks.size(); ++i) {
      unsigned char want = static_cast<unsigned char>((i + r) & 0xff);
      ASSERT_EQ(chunks[i][0], want) << "row " << r << " chunk " << i;
      ASSERT_EQ(chunks[i][row.chunk_size - 1], want) << "row " << r << " chunk " << i;
    }
  }
  EXPECT_LE(Arena::cached_bytes(), Arena::kCacheBytes);
  EXPECT_GT(Arena::cached_bytes(), 0u);
  // Another thread has a cache of its own (in a scratch set of its own,
  // which goes to the pool when it exits).
  size_t here = Arena::cached_bytes();
  std::thread([] {
    EXPECT_EQ(Arena::cached_bytes(), 0u);
    Arena arena;
    for (int i = 0; i < 100; ++i) arena.alloc(4096, 16);
  }).join();
  EXPECT_EQ(Arena::cached_bytes(), here);
}

TEST(Arena, SpansAndGrowingLists) {
  Arena arena;
  std::vector<int> v = {1, 2, 3};
  Span<int> s = arena.span_from(v);
  v[0] = 9;  // the span is a copy
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0], 1);
  EXPECT_EQ(s.back(), 3);
  EXPECT_THROW(s.at(3), InternalError);
  EXPECT_TRUE(arena.span_from(std::vector<int>{}).empty());

  ArenaVec<int> grow(arena);
  for (int i = 0; i < 1000; ++i) grow.push(i);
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
  Ident empty = make_ident(arena, "");
  EXPECT_TRUE(empty.present());
  EXPECT_TRUE(empty.empty());
  Ident absent{};
  EXPECT_FALSE(absent);
  EXPECT_EQ(make_ident(arena, "abc"), SmallStr("abc"));
  EXPECT_EQ(make_ident(arena, "abc"), "abc");
  EXPECT_EQ(FastHash{}(make_ident(arena, "abc")), FastHash{}(std::string_view("abc")));
}

TEST(Arena, ModuleMoveKeepsNodes) {
  Module m;
  Stmt* s = m.arena.make<Stmt>();
  s->kind = StmtKind::Pass;
  m.body = m.arena.span_of<Stmt*>({s});
  Module moved = std::move(m);
  ASSERT_EQ(moved.body.size(), 1u);
  EXPECT_EQ(moved.body[0], s);
  EXPECT_EQ(moved.body[0]->kind, StmtKind::Pass);
}

}  // namespace
}  // namespace tw::parse
