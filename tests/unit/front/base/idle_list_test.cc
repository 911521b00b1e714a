#include "front/base/idle_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::parse {
namespace {

TEST(IdleList, ShedsTheLongestIdleBeyondTheBound) {
  // Four entries given back at 100, 200, 300 and 400 ms (a is the oldest).
  struct Case {
    size_t bound;
    uint64_t now;
    uint64_t keep;
    size_t room;
    std::string shed;  // in the order they come out
  };
  const Case cases[] = {
      {2, 400, 1000, 8, ""},     // none idle long enough
      {2, 1150, 1000, 8, "a"},   // only a, given back 1050 ms ago
      {2, 1200, 1000, 8, "ab"},  // b exactly at the limit goes too
      {2, 5000, 1000, 8, "ab"},  // the two newest stay, however old
      {0, 5000, 1000, 8, "abcd"},
      {0, 1250, 1000, 8, "ab"},  // c is younger: shedding stops at it
      {1, 400, 0, 8, "abc"},     // keep 0: everything beyond the bound
      {4, 5000, 0, 8, ""},       // within the bound
      {9, 5000, 0, 8, ""},
      {0, 5000, 0, 3, "abc"},  // no room for more
  };
  for (const Case& c : cases) {
    std::string items = "abcd";
    IdleList<char, 8> list;
    for (size_t i = 0; i < items.size(); ++i) ASSERT_TRUE(list.put(&items[i], 100 * (i + 1)));
    char* out[8] = {};
    const size_t n = list.shed(c.bound, c.now, c.keep, out, c.room);
    std::string shed;
    for (size_t i = 0; i < n; ++i) shed += *out[i];
    const std::string label = "bound " + std::to_string(c.bound) + " now " + std::to_string(c.now) + " keep " +
                              std::to_string(c.keep);
    EXPECT_EQ(shed, c.shed) << label;
    // The rest are still there, the newest taken first.
    std::string rest;
    while (char* p = list.take()) rest.insert(rest.begin(), *p);
    EXPECT_EQ(shed + rest, items) << label;
  }
}

TEST(IdleList, FullListRefusesAndEmptyGivesNothing) {
  IdleList<int, 2> list;
  int a = 1, b = 2, c = 3;
  EXPECT_EQ(list.take(), nullptr);
  EXPECT_TRUE(list.put(&a, 1));
  EXPECT_TRUE(list.put(&b, 2));
  EXPECT_FALSE(list.put(&c, 3));
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(list.take(), &b);
  EXPECT_TRUE(list.put(&c, 4));
  EXPECT_EQ(list.take(), &c);
  EXPECT_EQ(list.take(), &a);
  EXPECT_EQ(list.take(), nullptr);
}

}  // namespace
}  // namespace tw::parse
