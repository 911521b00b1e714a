// The name shapes of the naming rules and Python's full upper-casing, each
// against a table (upper-case forms taken from Python 3.12's str.upper()).
#include <gtest/gtest.h>

#include <string>

#include "engine/style/case_map.h"
#include "engine/style/name_shapes.h"

namespace tw::engine {
namespace {

TEST(NameShapes, CasePatternsAndDunders) {
  struct Case {
    const char* name;
    bool snake, pascal, dunder;
  };
  const Case cases[] = {
      {"a", true, false, false},          {"get_value2", true, false, false},
      {"__x", true, false, false},        {"___x", false, false, false},
      {"x__", true, false, false},        {"__x__", true, false, true},
      {"_", false, false, false},         {"a-b", false, false, false},
      {"Widget", false, true, false},     {"_Widget", false, true, false},
      {"__Widget", false, false, false},  {"Wid_get", false, false, false},
      {"HTTP2", false, true, false},      {"____", false, false, false},
      {"__\xc3\xa9__", false, false, true}, {"caf\xc3\xa9", false, false, false},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rules::is_snake_case(c.name), c.snake) << c.name;
    EXPECT_EQ(rules::is_pascal_case(c.name), c.pascal) << c.name;
    EXPECT_EQ(rules::is_dunder(c.name), c.dunder) << c.name;
  }
}

TEST(CaseMap, FullUpperCasing) {
  struct Case {
    const char* text;
    const char* upper;
  };
  const Case cases[] = {
      {"a_b1", "A_B1"},
      {"stra\xc3\x9f" "e", "STRASSE"},                  // sharp s grows to two letters
      {"\xef\xac\x81le", "FILE"},                       // the fi ligature
      {"\xc7\x86", "\xc7\x84"},                         // dz digraph to its capital
      {"\xcf\x82", "\xce\xa3"},                         // final sigma
      {"\xc5\x89", "\xca\xbc" "N"},                     // n preceded by apostrophe
      {"\xce\x90", "\xce\x99\xcc\x88\xcc\x81"},         // iota with dialytika and tonos
      {"\xe1\xbe\xb3", "\xce\x91\xce\x99"},             // alpha with ypogegrammeni
      {"\xc3\xa9", "\xc3\x89"},
      {"\xe4\xb8\xad", "\xe4\xb8\xad"},                 // no case: unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(case_map::to_upper(c.text), c.upper) << c.text;
  for (size_t i = 1; i < case_map::UPPER_TABLE_SIZE; ++i)
    ASSERT_LT(case_map::UPPER_TABLE[i - 1].cp, case_map::UPPER_TABLE[i].cp) << i;
}

}  // namespace
}  // namespace tw::engine
