// The symbol-table model: name lookup across the switch to a hash index,
// removal, private-name mangling and CPython's block-type numbers.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "front/grammar/lib.h"
#include "front/symtable/compile.h"
#include "front/symtable/symtable.h"

namespace tw::parse {
namespace {

std::string nm(int n) {
  std::string s(1, 'n');
  s += std::to_string(n);
  return s;
}

TEST(SymbolTableModel, LookupAcrossIndexSwitch) {
  Table t;
  for (int n = 1; n <= 12; ++n) {
    t.set(nm(n), static_cast<uint32_t>(n));
    EXPECT_EQ(t.index.empty(), n <= 8) << n;
    for (int k = 1; k <= n; ++k) EXPECT_EQ(t.get(nm(k)), static_cast<uint32_t>(k));
    EXPECT_EQ(t.get("absent"), 0u);
  }
  t.set("n3", 0x30);  // replacing keeps the position
  EXPECT_EQ(*t.position("n3"), 2u);
  EXPECT_EQ(t.get("n3"), 0x30u);
}

TEST(SymbolTableModel, RemoveKeepsLookupsRight) {
  struct Row {
    int names;
    const char* removed;
    bool index_after;
  };
  for (const Row& r : {Row{9, "n1", false}, Row{10, "n5", true}, Row{3, "n2", false}, Row{10, "absent", true}}) {
    Table t;
    for (int n = 1; n <= r.names; ++n) t.set(nm(n), static_cast<uint32_t>(n));
    t.remove(r.removed);
    EXPECT_EQ(!t.index.empty(), r.index_after) << r.names << " " << r.removed;
    EXPECT_FALSE(t.position(r.removed));
    for (int n = 1; n <= r.names; ++n) {
      std::string name = nm(n);
      if (name != r.removed) {
        EXPECT_EQ(t.get(name), static_cast<uint32_t>(n)) << name;
      }
    }
    EXPECT_EQ(t.symbol_names.size(), t.symbol_flags.size());
  }
}

TEST(SymbolTableModel, Mangle) {
  struct Row {
    const char* cls;  // nullptr: outside a class
    const char* name;
    const char* expected;
  };
  const Row rows[] = {
      {"Spam", "__x", "_Spam__x"},   {"_Spam", "__x", "_Spam__x"}, {"__", "__x", "__x"},
      {"C", "__init__", "__init__"}, {"C", "__x__", "__x__"},     {"C", "_x", "_x"},
      {"C", "__a.b", "__a.b"},       {"C", "__", "__"},           {"C", "___", "___"},
      {nullptr, "__x", "__x"},       {"C", "__x_", "_C__x_"},     {"Cé", "__é", "_Cé__é"},
  };
  for (const Row& r : rows) {
    std::string storage;
    std::optional<std::string_view> cls;
    if (r.cls) cls = r.cls;
    EXPECT_EQ(mangle(cls, r.name, storage), r.expected) << r.name;
  }
}

TEST(SymbolTableModel, BlockTypeNumbersPerVersion) {
  // _symtable's TYPE_* constants of 3.12.1, 3.13.0 and 3.14.
  const int expected[3][7] = {{0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 6, 4, 5}, {0, 1, 2, 3, 6, 4, 5}};
  for (uint8_t v = 0; v < 3; ++v)
    for (int k = 0; k < 7; ++k) EXPECT_EQ(cpython_block_type(static_cast<BlockKind>(k), v), expected[v][k]);
}

// check() hands its blocks back to the thread and the next table built on
// it reuses them. Whatever ran before on the thread (files larger and
// smaller, blocks with indexes, flags and children), a table and a verdict
// must equal those of a thread that never reused a block.
TEST(SymbolTableModel, ReusedBlocksStartClean) {
  std::string wide;  // many module names (an index), many functions and locals
  for (int f = 0; f < 60; ++f) {
    wide += "def f" + std::to_string(f) + "(a, b=1, *c, **d):\n";
    for (int k = 0; k < 12; ++k) wide += "    v" + std::to_string(k) + " = a + g" + std::to_string(f) + "\n";
    wide += "    return [v0 for _ in c]\n";
  }
  const std::string sources[] = {
      wide,
      "x = 1\n",
      "class C:\n    def f(self):\n        global g\n        return [__a for __a in g]\n",
      "async def f():\n    yield 1\n    return 2\n",
      "def f():\n    yield 1\n    return 2\ndef g():\n    yield\ndef h():\n    yield\n",
      "async def f():\n    return 2\nasync def g():\n    return 2\nasync def h():\n    return 2\n",
      "def f():\n    x = 1\n    def g():\n        nonlocal x\n        x = 2\n    return g\n",
      "class C[T]:\n    def m(self) -> T:\n        return super().m()\n",
      "def f():\n    nonlocal y\n",
  };
  auto answer = [](const std::string& src, uint8_t v) {
    Parsed parsed = parse_version(src, v);
    if (!parsed.ok()) return std::string("unparsed");
    CompileError err;
    std::string out = compile::check(parsed.module.body, v, err) ? "ok" : err.message;
    SymbolTable table;
    out += compile::symbol_table(parsed.module.body, v, table, err) ? symtable_json(table, v) : err.message;
    recycle(std::move(table));
    return out;
  };
  for (uint8_t v = 0; v < 3; ++v) {
    std::vector<std::string> fresh;
    for (const std::string& src : sources) std::thread([&] { fresh.push_back(answer(src, v)); }).join();
    // Forwards, backwards and forwards again on this thread, which keeps
    // what each check() gave back.
    std::vector<size_t> order;
    for (size_t i = 0; i < fresh.size(); ++i) order.push_back(i);
    for (size_t i = fresh.size(); i-- > 0;) order.push_back(i);
    for (size_t i = 0; i < fresh.size(); ++i) order.push_back(i);
    for (size_t i : order) EXPECT_EQ(answer(sources[i], v), fresh[i]) << int(v) << " " << sources[i].substr(0, 40);
  }
}

}  // namespace
}  // namespace tw::parse
