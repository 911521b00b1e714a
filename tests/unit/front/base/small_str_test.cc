/*
 * Checks SmallStr against std::string: which lengths keep the text inline, that owned, copied and
 * moved strings compare equal, that its hash equals the hash of the same text, and that stream
 * padding and debug quoting match a plain string. The fixed hash vectors pin fast_hash's output,
 * so any change to the hasher shows up here. The last test looks up SmallStr keys in a FastHashMap
 * by string_view.
 */
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>

#include "front/base/fast_hash.h"
#include "front/base/small_str.h"

namespace tw::parse {
namespace {

// The lengths straddle the switch: 22 characters stay inline and 23 do not. Each form must give
// its text back, hash like its string_view, and survive a copy and a move.
TEST(SmallStr, FormFollowsLength) {
  struct Case {
    std::string text;
    bool is_inline;
  } cases[] = {{"", true}, {"x", true}, {std::string(22, 'a'), true}, {std::string(23, 'a'), false},
               {std::string(1000, 'z'), false}};
  for (const auto& c : cases) {
    SmallStr s(c.text);
    EXPECT_EQ(s.is_inline(), c.is_inline) << c.text.size();
    EXPECT_EQ(s.as_str(), c.text);
    EXPECT_EQ(fast_hash(s), fast_hash(std::string_view(c.text)));
    SmallStr from_owned{std::string(c.text)};
    EXPECT_EQ(from_owned, s);
    SmallStr copy = s;
    EXPECT_EQ(copy, s);
    SmallStr moved = std::move(copy);
    EXPECT_EQ(moved, s);
  }
}

TEST(SmallStr, DisplayPadsLikePlainString) {
  std::ostringstream a, b;
  a << std::setw(6) << SmallStr("ab") << '|' << std::left << std::setw(4) << SmallStr("x");
  b << std::setw(6) << std::string("ab") << '|' << std::left << std::setw(4) << std::string("x");
  EXPECT_EQ(a.str(), b.str());
  // debug_string wraps the text in double quotes and escapes an inner quote, so a"b comes out as
  // "a\"b".
  EXPECT_EQ(debug_string(SmallStr("a\"b")), "\"a\\\"b\"");
}

TEST(FastHasher, Vectors) {
  EXPECT_EQ(fast_hash(std::string_view("abc")), 0xfc799d93d812df66ULL);
  EXPECT_EQ(fast_hash(std::string_view("")), 0x2b44f56ffae88a6bULL);
  EXPECT_EQ(fast_hash(SmallStr("")), 0x2b44f56ffae88a6bULL);
  EXPECT_EQ(fast_hash(std::string_view("abcdefgh")), 0xdc23285da99c6affULL);
  EXPECT_EQ(fast_hash(uint32_t{7}), 0x3a694c0211ee4a13ULL);
  // The integer's width does not change the hash: a uint8_t 7 and a size_t 7 hash alike.
  EXPECT_EQ(fast_hash(uint8_t{7}), fast_hash(size_t{7}));
  FastHasher twice;
  twice.add(7);
  twice.add(7);
  // A pair hashes as its two members added in turn to one FastHasher.
  EXPECT_EQ(fast_hash(std::pair<size_t, size_t>{7, 7}), twice.finish());
}

TEST(FastHashMap, LooksUpSmallStrKeysWithPlainText) {
  FastHashMap<SmallStr, int> m;
  m.emplace(SmallStr("name"), 1);
  // The 40-character key takes the out-of-line form, so lookup by plain text is tested for both
  // forms.
  m.emplace(SmallStr(std::string(40, 'q')), 2);
  EXPECT_EQ(m.find(std::string_view("name"))->second, 1);
  EXPECT_EQ(m.find(std::string_view(std::string(40, 'q')))->second, 2);
  EXPECT_EQ(m.find(std::string_view("other")), m.end());
}

}  // namespace
}  // namespace tw::parse
