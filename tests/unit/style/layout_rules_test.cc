// Line length, constant names, constant placement and import-time code,
// each a table of small modules with the rows their rule gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/style/style_fixture.h"

namespace tw::engine::testing {
namespace {

using Case = StyleCase;

// Rows count characters, not bytes. "#\xc3\xa9" plus 77 letters is 80 bytes but 79 characters, so
// it gives no row. A three-byte sign among 80 single-byte ones counts once, making 81. The column
// is always 80, the first character past the 79 limit, even when the line is longer. A line
// without a final break, like "s = '" + 80 + "'", still counts 5 + 80 + 1 = 86.
TEST(LineLength, MeasuresCharactersAgainstTheLimit) {
  // A line of spaces alone is still measured. It is reported at 2:80 with 85 characters.
  std::string blanks(85, ' ');
  // run_cases keeps only rows whose code begins with TW101, so other rules' findings on these
  // modules do not disturb the tables.
  run_cases(
      {
          {"79 characters", "#" + std::string(78, 'a') + "\n", {}},
          {"80 characters", "#" + std::string(79, 'a') + "\n",
           {"1:80 TW101 Line has 80 characters; limit is 79."}},
          {"80 bytes, 79 characters", "#\xc3\xa9" + std::string(77, 'a') + "\n", {}},
          {"81 characters with multi-byte ones", "#" + std::string(20, 'a') + "\xe2\x82\xac" +
                                                     std::string(59, 'b') + "\n",
           {"1:80 TW101 Line has 81 characters; limit is 79."}},
          {"blank line", "x = 1\n" + blanks + "\ny = 2\n",
           {"2:80 TW101 Line has 85 characters; limit is 79."}},
          {"string, no final line break", "s = '" + std::string(80, 'x') + "'",
           {"1:80 TW101 Line has 86 characters; limit is 79."}},
          {"noqa covering the code", "x = '" + std::string(80, 'a') + "'  # noqa: TW101\n", {}},
          {"noqa for another code", "x = '" + std::string(80, 'a') + "'  # noqa: E501\n",
           {"1:80 TW101 Line has 100 characters; limit is 79."}},
          // The comment that closes a multi-line string covers its own line
          // only, not the long line above it.
          {"noqa after a docstring", "def f():\n    '''" + std::string(80, 'a') + "\n    '''  # noqa: TW101\n",
           {"2:80 TW101 Line has 87 characters; limit is 79."}},
          {"noqa on a line after the docstring",
           "def f():\n    '''" + std::string(80, 'a') + "\n    '''\nx = 1  # noqa: TW101\n",
           {"2:80 TW101 Line has 87 characters; limit is 79."}},
          {"noqa that is not at the comment's start", "x = 1  # see noqa\n" + std::string(90, '#') + "\n",
           {"2:80 TW101 Line has 90 characters; limit is 79."}},
      },
      "TW101");
}

// "x = 1" has exactly 5 characters and passes a limit of 5. "xy = 1" has 6 and is reported at
// column 6, one past the limit.
TEST(LineLength, FollowsTheConfiguredLimit) {
  Settings s = settings_for({"TW101"});
  // This overrides the 79 that settings_for sets for every other test.
  s.line_length = 5;
  EXPECT_EQ(rows_of("x = 1\nxy = 1\n", s),
            std::vector<std::string>{"2:6 TW101 Line has 6 characters; limit is 5."});
}

// The suggestion is the full upper-casing of the name with no underscores inserted, so maxSize
// becomes MAXSIZE and the sharp s grows to SS. No row comes from a name bound twice, declared
// global, bound to a list, a dunder, a lone underscore, an annotation with no value, or a binding
// nested in a block. Four underscores are no dunder, so they are reported with a suggestion equal
// to the name.
TEST(ConstantNames, SuggestsTheUpperCaseSpelling) {
  run_cases(
      {
          {"camel case", "maxSize = 10\n",
           {"1:1 TW102 Constant 'maxSize' should be UPPER_CASE ('MAXSIZE')."}},
          {"already upper case", "MAX_SIZE = 10\n", {}},
          {"full case mapping", "stra\xc3\x9f" "e = 1\n",
           {"1:1 TW102 Constant 'stra\xc3\x9f" "e' should be UPPER_CASE ('STRASSE')."}},
          {"annotated", "x: int = 3\n", {"1:1 TW102 Constant 'x' should be UPPER_CASE ('X')."}},
          {"annotation without value", "x: int\n", {}},
          {"signed float and tuple", "speed = -1.5\npair = (1, 'a')\n",
           {"1:1 TW102 Constant 'speed' should be UPPER_CASE ('SPEED').",
            "2:1 TW102 Constant 'pair' should be UPPER_CASE ('PAIR')."}},
          {"bound twice", "x = 1\nx = 2\n", {}},
          {"declared global", "x = 1\ndef f():\n    global x\n", {}},
          {"mutable value", "items = [1]\n", {}},
          {"dunder and underscore", "__all__ = ('a',)\n_ = 1\n", {}},
          {"four underscores is no dunder", "____ = 1\n",
           {"1:1 TW102 Constant '____' should be UPPER_CASE ('____')."}},
          {"nested in a block", "if True:\n    limit = 1\n", {}},
      },
      "TW102");
}

TEST(ConstantPlacement, ReportsConstantsAfterTheFirstCode) {
  // Each expected row appends this tail after the name, so the quote closes right after it.
  const std::string after = "' should be defined after the imports, before other code.";
  run_cases(
      {
          {"empty module", "", {}},
          {"constant after a def", "import os\nX = 1\ndef f(): pass\nY = 2\n",
           {"4:1 TW103 Constant 'Y" + after}},
          {"prologue of dunders and upper-case calls",
           "'''Doc.'''\n__all__ = ['a']\nX = compute()\nlogger = make()\nZ = 3\n",
           {"5:1 TW103 Constant 'Z" + after}},
          {"lower-case module constant", "def f(): pass\nlimit = 5\n",
           {"2:1 TW103 Constant 'limit" + after}},
          {"later target reported at the first", "def f(): pass\nx = Y = 1\n",
           {"2:1 TW103 Constant 'Y" + after}},
          {"augmented, loop and nested assignments", "print(1)\nX = 1\nX += 1\nfor i in X: pass\nif X:\n    Y = 2\n",
           {"2:1 TW103 Constant 'X" + after}},
          {"type alias and TYPE_CHECKING keep the prologue",
           "from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n    import os\ntype A = int\nAlias = int | None\nX = 1\n",
           {}},
          {"tuple assignment is code", "a, b = 1, 2\nX = 1\n", {"2:1 TW103 Constant 'X" + after}},
      },
      "TW103");
}

// At most one row per module, for the first statement that runs. The column is that statement's
// start. A try whose handler only rebinds a name counts as structure, but one that calls is
// reported at the try itself (1:1). Upper-case targets may call, but lower-case or attribute
// targets may not. A lambda's default runs at import. An if is exempt only when it tests
// TYPE_CHECKING.
TEST(ModuleCode, ReportsTheFirstStatementThatRuns) {
  // The message is shared, and each case prepends its own "line:col".
  const std::string runs =
      " TW504 Module runs code at import time; move it into functions called from the main block.";
  run_cases(
      {
          {"empty module", "", {}},
          {"structure only",
           "'''Doc.'''\nimport os\nfrom m import n\nLIMIT = 3\nvalue = 4\ndef f(): pass\n"
           "class C: pass\nif __name__ == '__main__':\n    f()\n",
           {}},
          {"first call only", "import os\nprint(1)\nx = f()\n", {"2:1" + runs}},
          {"try of imports", "try:\n    import json\nexcept ImportError:\n    json = None\n", {}},
          {"try that calls", "try:\n    import json\nexcept ImportError:\n    json = load()\n",
           {"1:1" + runs}},
          {"try star", "try:\n    pass\nexcept* E:\n    pass\n", {"1:1" + runs}},
          {"upper-case target may call", "X = compute()\nX2: int = compute()\n", {}},
          {"lower-case target calls", "x = compute()\n", {"1:1" + runs}},
          {"annotated lower-case", "x: int\ny: int = 3\nz: int = f()\n", {"3:1" + runs}},
          {"attribute target", "obj.attr = f()\n", {"1:1" + runs}},
          {"call inside a lambda default", "f = lambda x=g(): x\n", {"1:1" + runs}},
          {"TYPE_CHECKING block", "import typing\nif typing.TYPE_CHECKING:\n    x = f()\n", {}},
          {"plain if", "if True:\n    pass\n", {"1:1" + runs}},
          {"indented position", "import os\nwhile x:\n    pass\n", {"2:1" + runs}},
      },
      "TW504");
}

}  // namespace
}  // namespace tw::engine::testing
