/*
 * Checks the table of word-character code-point ranges, is_word_char's answers drawn from it, and
 * how parse_word_ranges reads range lines while dropping malformed ones.
 */
#include <gtest/gtest.h>

#include "engine/base/words.h"

namespace tw::engine {
namespace {

TEST(Words, Table) {
  const auto& r = WORD_RANGES();
  ASSERT_EQ(r.size(), 748u);
  const WordRange first[] = {{0x30, 0x39}, {0x41, 0x5A}, {0x5F, 0x5F}, {0x61, 0x7A},
                             {0xAA, 0xAA}, {0xB2, 0xB3}, {0xB5, 0xB5}, {0xB9, 0xBA}};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(r[i], first[i]);
  EXPECT_EQ(r[745], WordRange(0x2F800, 0x2FA1D));
  EXPECT_EQ(r[746], WordRange(0x30000, 0x3134A));
  EXPECT_EQ(r[747], WordRange(0x31350, 0x323AF));
  for (size_t i = 0; i < r.size(); ++i) {
    EXPECT_LE(r[i].first, r[i].second);
    if (i > 0) {
      // A gap of at least one code point between neighbours shows that touching ranges were
      // merged.
      EXPECT_GT(r[i].first, r[i - 1].second + 1);  // sorted, disjoint, merged
    }
  }
}

TEST(Words, IsWordChar) {
  for (char32_t c = 0; c < 0x80; ++c) {
    // For ASCII, word characters are exactly underscore, digits and letters.
    bool want = c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    EXPECT_EQ(is_word_char(c), want) << static_cast<uint32_t>(c);
  }
  struct Case {
    char32_t c;
    bool word;
  };
  // The pairs 0x2FA1D/0x2FA1E and 0x323AF/0x323B0 check that both range ends are inclusive.
  const Case cases[] = {
      {0xE9, true},    {0xB2, true},    {0xAA, true},     {0xA0, false},  {0xB4, false},
      {0x2FA1D, true}, {0x2FA1E, false}, {0x323AF, true}, {0x323B0, false}, {0x10FFFF, false},
      {0x0301, false},  // combining acute: not isalnum
      {0x0660, true},   // Arabic-Indic digit zero
      {0x2028, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_word_char(c.c), c.word) << std::hex << static_cast<uint32_t>(c.c);
}

TEST(Words, ParseSkipsMalformedLines) {
  // Only three lines survive. "30 39" survives with its CR dropped. "+a +B" survives, so a leading
  // plus and either letter case are read as hex. "FFFFFFFF ffffffff" survives. A missing field, a
  // minus sign, a value over 32 bits or a third field drops the line.
  auto r = parse_word_ranges("30 39\r\nnoblank\n 5\n5 \n-1 5\n+a +B\n1 100000000\nFFFFFFFF ffffffff\n1 2 3\nx y");
  EXPECT_EQ(r, (std::vector<WordRange>{{0x30, 0x39}, {0xA, 0xB}, {0xFFFFFFFF, 0xFFFFFFFF}}));
}

}  // namespace
}  // namespace tw::engine
