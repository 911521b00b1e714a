// The compile-time steps run one by one, keeping the table, as the lint pass
// runs them: the kept table is the one CPython's symtable() describes, and
// what analysis leaves behind (inlined comprehensions, cells, free flags,
// 3.14 annotation blocks) can be read back from it.
#include <gtest/gtest.h>

#include <string>

#include "front/grammar/lib.h"
#include "front/symtable/compile.h"
#include "front/symtable/symtable.h"

namespace tw::parse {
namespace {

const Table* find_block(const SymbolTable& st, std::string_view name, uint32_t line) {
  for (const Table& t : st.tables)
    if (t.name == name && t.lineno == line) return &t;
  return nullptr;
}

TEST(SymbolTableSteps, OneByOneKeepsTheTable) {
  const char* src =
      "from __future__ import annotations\n"
      "def f(a):\n"
      "    x = 1\n"
      "    def g():\n"
      "        nonlocal x\n"
      "        return [x + y for y in a]\n"
      "    return (z for z in a)\n";
  for (uint8_t v = 0; v < 3; ++v) {
    Parsed parsed = parse_version(src, v);
    ASSERT_TRUE(parsed.ok());
    auto body = parsed.module.body;
    CompileError err;
    uint32_t future_line = 0;
    ASSERT_TRUE(compile::check_future(body, v, future_line, err));
    EXPECT_EQ(future_line, 1u);
    EXPECT_TRUE(compile::future_annotations(body, v));
    SymbolTable table;
    ASSERT_TRUE(visit_module(body, true, v, table, err));
    EXPECT_TRUE(compile::has_directives(table));
    ASSERT_TRUE(analyze_tables(table, v, err));
    EXPECT_TRUE(compile::check_statements(body, v, err));

    SymbolTable combined;
    ASSERT_TRUE(compile::symbol_table(body, v, combined, err));
    EXPECT_EQ(symtable_json(table, v), symtable_json(combined, v));

    const Table* f = find_block(table, "f", 2);
    const Table* g = find_block(table, "g", 4);
    const Table* comp = find_block(table, "listcomp", 6);
    const Table* gen = find_block(table, "genexpr", 7);
    ASSERT_TRUE(f && g && comp && gen);
    EXPECT_EQ(scope_of(f->get("x")), CELL);
    EXPECT_EQ(scope_of(g->get("x")), FREE);
    EXPECT_TRUE(g->free);
    EXPECT_TRUE(f->child_free);
    // The list comprehension is inlined into g: its names moved there and
    // it left g's children; the generator expression stays a child of f.
    EXPECT_TRUE(comp->comp_inlined);
    EXPECT_EQ(g->get("y") & (DEF_LOCAL | DEF_COMP_ITER), DEF_LOCAL | DEF_COMP_ITER);
    EXPECT_TRUE(g->children.empty());
    EXPECT_FALSE(gen->comp_inlined);
    // g and the generator expression; under the future import no
    // annotation block is anyone's child, 3.14 included.
    EXPECT_EQ(f->children.size(), 2u);
  }
}

TEST(SymbolTableSteps, AnalysisOnlyWithDirectives) {
  Parsed parsed = parse_version("def f():\n    return x\n", 1);
  ASSERT_TRUE(parsed.ok());
  SymbolTable table;
  CompileError err;
  ASSERT_TRUE(visit_module(parsed.module.body, false, 1, table, err));
  EXPECT_FALSE(compile::has_directives(table));
  // Before analysis no flag word carries a scope.
  for (const Table& t : table.tables)
    for (uint32_t flags : t.symbol_flags) EXPECT_EQ(scope_of(flags), 0u);
}

}  // namespace
}  // namespace tw::parse
