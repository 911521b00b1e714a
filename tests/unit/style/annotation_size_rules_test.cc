// Parameter and return annotations, function lengths and the length of the
// main block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/style/style_fixture.h"

namespace tw::engine::testing {
namespace {

using Case = StyleCase;

// Builds the expected TW401 row for parameter p of function fn at position pos.
std::string param(const char* pos, const char* p, const char* fn) {
  return std::string(pos) + " TW401 Parameter '" + p + "' of '" + fn + "' has no type annotation.";
}

// The first parameter is exempt only in a method or a classmethod; a staticmethod and a function
// nested in a method get no exemption. Positions point at the parameter name after any stars, so
// 'args' in 'def f(x: int, *args' is at column 16.
TEST(ParameterAnnotations, EveryParameterButTheImplicitFirst) {
  const std::vector<Case> cases = {
      {"method", "class C:\n    def area(self, width): pass\n", {param("2:20", "width", "area")}},
      {"classmethod", "class C:\n    @classmethod\n    def make(cls): pass\n", {}},
      {"staticmethod", "class C:\n    @staticmethod\n    def make(size): pass\n",
       {param("3:14", "size", "make")}},
      {"star parameters", "def f(x: int, *args, **kwargs): pass\n",
       {param("1:16", "args", "f"), param("1:24", "kwargs", "f")}},
      {"every kind in order", "def f(a, /, b, *c, d, **e): pass\n",
       {param("1:7", "a", "f"), param("1:13", "b", "f"), param("1:17", "c", "f"),
        param("1:20", "d", "f"), param("1:25", "e", "f")}},
      {"positional-only self", "class C:\n    def f(self, /, x: int): pass\n", {}},
      {"lambdas never", "g = lambda x: x\n", {}},
      {"nested in a method", "class C:\n    def m(self) -> None:\n        def inner(self): pass\n",
       {param("3:19", "self", "inner")}},
  };
  run_cases(cases, "TW401");
}

TEST(ReturnAnnotations, InitOnlyUnderStrict) {
  const std::string source =
      "def f(): pass\nasync def g() -> int: pass\nclass C:\n    def __init__(self): pass\n";
  // Without strict, __init__ needs no return annotation; strict adds its row at 4:9.
  EXPECT_EQ(rows_of(source, "TW402"),
            std::vector<std::string>{"1:5 TW402 Function 'f' has no return annotation."});
  EXPECT_EQ(rows_of(source, "TW402", /*strict=*/true),
            (std::vector<std::string>{"1:5 TW402 Function 'f' has no return annotation.",
                                      "4:9 TW402 Function '__init__' has no return annotation."}));
}

// A function of `lines` lines in all, `decorators` of them decorator lines.
std::string function_of(int lines, int decorators = 0) {
  std::string s;
  for (int i = 0; i < decorators; ++i) s += "@d\n";
  s += "def f():\n";
  for (int i = decorators + 1; i < lines; ++i) s += "    x = 1\n";
  return s;
}

TEST(FunctionSizes, PreferredAndMaximum) {
  // The preferred size is 40 and the limit 50. 41 to 50 lines give TW501 and 51 lines give only
  // TW502, and the row stands at the name even when decorators add lines.
  const std::vector<Case> cases = {
      {"40 lines", function_of(40), {}},
      {"41 lines", function_of(41), {"1:5 TW501 Function 'f' spans 41 lines; preferred 40."}},
      {"50 lines", function_of(50), {"1:5 TW501 Function 'f' spans 50 lines; preferred 40."}},
      {"51 lines", function_of(51), {"1:5 TW502 Function 'f' spans 51 lines; limit 50."}},
      {"decorators count", function_of(41, 2), {"3:5 TW501 Function 'f' spans 41 lines; preferred 40."}},
  };
  run_cases(cases, "TW50");
  std::string nested = "def outer():\n";
  // inner has its def line plus 44 body lines, 45 in all. outer counts those lines too, plus its
  // own def line, for 46, and each of the two functions gets its own row.
  for (int i = 0; i < 45; ++i) nested += i == 0 ? "    def inner():\n" : "        x = 1\n";
  EXPECT_EQ(rows_of(nested, "TW50"),
            (std::vector<std::string>{"1:5 TW501 Function 'outer' spans 46 lines; preferred 40.",
                                      "2:9 TW501 Function 'inner' spans 45 lines; preferred 40."}));
}

TEST(MainBlockSize, EveryTopLevelMainBlock) {
  auto main_block = [](int lines) {
    std::string s = "if __name__ == '__main__':\n";
    for (int i = 1; i < lines; ++i) s += "    x = 1\n";
    return s;
  };
  EXPECT_EQ(rows_of(main_block(100), "TW503"), std::vector<std::string>{});
  EXPECT_EQ(rows_of(main_block(101), "TW503"),
            std::vector<std::string>{"1:1 TW503 The main block spans 101 lines; limit 100."});
  EXPECT_EQ(rows_of(main_block(101) + main_block(102), "TW503"),
            (std::vector<std::string>{"1:1 TW503 The main block spans 101 lines; limit 100.",
                                      "102:1 TW503 The main block spans 102 lines; limit 100."}));
  std::string nested = "if True:\n";
  for (int i = 0; i < 102; ++i) nested += i == 0 ? "    if __name__ == '__main__':\n" : "        x = 1\n";
  // A main block nested under another statement is not top-level and is not measured, even at 102
  // lines.
  EXPECT_EQ(rows_of(nested, "TW503"), std::vector<std::string>{});
}

}  // namespace
}  // namespace tw::engine::testing
