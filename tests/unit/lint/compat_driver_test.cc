// The driver's own passes: statements separated by colons and semicolons
// (E701, E702, E703) and imports below code (E402).
#include "engine/lint/compat_driver.h"

#include <gtest/gtest.h>

#include "tests/unit/lint/lint_test_rows.h"

namespace tw::engine {
namespace {

using testing::lint_lines;

using Case = testing::LintCase;

const std::string kColon = "E701 Multiple statements on one line (colon).";
const std::string kSemicolon = "E702 Multiple statements on one line (semicolon).";
const std::string kTrailing = "E703 Statement ends with an unnecessary semicolon.";

TEST(SeparatorTokens, Table) {
  const Case cases[] = {
      {"x = 1;\n", {"1:6 " + kTrailing}},
      {"x = 1; y = 2\n", {"1:6 " + kSemicolon}},
      {"x = 1;  # note\n", {"1:6 " + kTrailing}},
      {"x = 1;", {"1:6 " + kTrailing}},
      {"if x: y()\n", {"1:5 " + kColon}},
      {"if x:\n    y()\n", {}},
      {"def f(): return 1\nasync def g(): pass\n", {}},
      {"class C: ...\n", {}},
      {"class C: pass\n", {"1:8 " + kColon}},
      {"class C: ...; x = 1\n", {"1:8 " + kColon, "1:13 " + kSemicolon}},
      {"f = lambda: 0\n", {}},
      {"if x: f = lambda: 0\n", {"1:5 " + kColon}},
      {"d = {a: b}\nx[1:2]\ndef f(a: int) -> int: pass\nx: int = 1\n", {}},
      {"while x: pass\nfor a in b: pass\nwith a: pass\n", {"1:8 " + kColon, "2:11 " + kColon, "3:7 " + kColon}},
      {"try: x = 1\nexcept E: pass\nelse: pass\nfinally: pass\n",
       {"1:4 " + kColon, "2:9 " + kColon, "3:5 " + kColon, "4:8 " + kColon}},
      {"async def f():\n    async with a: pass\n", {"2:17 " + kColon}},
      {"match = 1\ncase = 2\nmatch(x)\ncase[0]\n", {}},
      {"match x:\n    case 1: pass\n", {"2:11 " + kColon}},
      // A group pattern starts where its inner pattern does.
      {"match x:\n    case (1): pass\n    case [1]: pass\n    case (1, 2): pass\n    case ((a)): pass\n",
       {"2:13 " + kColon, "3:13 " + kColon, "4:16 " + kColon, "5:15 " + kColon}},
      {"x = f'{a:b}'; y = t'{c!r:>{d}}'\n", {"1:13 " + kSemicolon}},
      {"x = f'{a:b};'\n", {}},
      // Only the first token of a statement opens a compound statement.
      {"def pick(x=[i for i in range(3)]): return x\n", {}},
      {"x[i if a else b]: int = 1\n", {}},
      {"if (lambda: 1)(): pass\n", {"1:17 " + kColon}},
      {"if x: pass  # comment\n", {"1:5 " + kColon}},
      {"if x: \\\n    pass\n", {"1:5 " + kColon}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lint_lines(c.source, {"E701", "E702", "E703"}, "m.py", 2), c.expected) << c.source;
}

TEST(ImportPosition, Table) {
  const std::string late = "E402 Module-level import not at the top of the file.";
  const struct {
    const char* source;
    std::vector<std::string> expected;
  } cases[] = {
      {"'''doc'''\nfrom __future__ import annotations\n__all__ = ['x']\n__version__: str = '1'\nimport os\n"
       "os.environ['X'] = '1'\nimport sys\nsys.path.insert(0, p)\nif x:\n    y = 1\ntry:\n    pass\nexcept E:\n"
       "    pass\nwith a:\n    pass\nimport json\n",
       {}},
      {"print()\nimport os\n", {"2:1 " + late}},
      {"x = 1\nimport os\n", {"2:1 " + late}},
      {"__all__ = []\n__all__ += ['x']\nimport os\n", {"3:1 " + late}},
      {"pass\nimport os\n", {"2:1 " + late}},
      {"def f(): pass\nimport os\n", {"2:1 " + late}},
      {"sys.path.insert(0, p)\nimport sys\n", {"2:1 " + late}},
      {"import os.path as osp\nosp.join(a)\nimport x\n", {"3:1 " + late}},
      {"from os import environ as env\nenv.setdefault('a', 'b')\nimport x\n", {}},
      {"from . import sys\nsys.path.insert(0, p)\nimport x\n", {"3:1 " + late}},
      {"import os\ndel os.environ['A']\nx = os.putenv('a', 'b')\nimport y\n", {}},
      {"'''doc'''\n'''not a docstring'''\nimport os\n", {"3:1 " + late}},
      {"x = 1\nif y:\n    import os\ntry:\n    import json\nexcept ImportError:\n    pass\n", {}},
      {"import a; x = 1; import b\n", {"1:18 " + late}},
  };
  for (const auto& c : cases) EXPECT_EQ(lint_lines(c.source, {"E402"}), c.expected) << c.source;
}

}  // namespace
}  // namespace tw::engine
