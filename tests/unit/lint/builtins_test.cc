// The builtin names per grammar version, checked against `dir(builtins)` of
// CPython 3.12.1, 3.13.0 and pyodide's 3.14.
#include "engine/lint/builtins.h"

#include <gtest/gtest.h>

#include <string>

namespace tw::engine::builtins {
namespace {

TEST(Builtins, EmbeddedListParsesTo312Names) {
  std::span<const std::string_view> names312 = names(0);
  ASSERT_EQ(names312.size(), 157u);
  EXPECT_EQ(names312.front(), "ArithmeticError");
  EXPECT_EQ(names312[16], "Ellipsis");
  EXPECT_EQ(names312.back(), "zip");
  // No empty names, no stray carriage returns, no repeats.
  for (std::string_view n : names312) {
    EXPECT_FALSE(n.empty());
    EXPECT_EQ(n.find_first_of("\r\n "), std::string_view::npos) << n;
  }
  EXPECT_EQ(set(0).size(), 157u);
  EXPECT_NE(embedded_list().find("\nzip"), std::string_view::npos);
}

struct VersionCase {
  const char* name;
  bool in312, in313, in314;
};

TEST(Builtins, MembershipPerVersion) {
  const VersionCase cases[] = {
      {"len", true, true, true},
      {"__build_class__", true, true, true},
      {"ExceptionGroup", true, true, true},
      {"PythonFinalizationError", false, true, true},
      {"_IncompleteInputError", false, true, true},
      // Module attributes and names of other platforms are not builtins.
      {"__file__", false, false, false},
      {"WindowsError", false, false, false},
      {"unicode", false, false, false},
      // pyodide injects a name of its own into builtins; CPython has none.
      {"___EvalCodeResultException", false, false, false},
  };
  for (const VersionCase& c : cases) {
    EXPECT_EQ(contains(c.name, 0), c.in312) << c.name;
    EXPECT_EQ(contains(c.name, 1), c.in313) << c.name;
    EXPECT_EQ(contains(c.name, 2), c.in314) << c.name;
  }
  EXPECT_EQ(names(1).size(), 159u);
  EXPECT_EQ(names(2).size(), 159u);
  // Later minors use the newest known set.
  EXPECT_EQ(names(7).size(), names(2).size());
}

}  // namespace
}  // namespace tw::engine::builtins
