/*
 * Checks the Unicode name data. Each name layer is text with one "NAME;HEX" entry per line,
 * names(layer) is its parsed map, and lookup_name(name, v) answers for version index v, where 0, 1
 * and 2 match the 3.12, 3.13 and 3.14 columns. The non-printable table is likewise a text of "low
 * high" hex lines that parses into sorted ranges, which is_nonprintable searches. Further tests
 * cover the two parsers, InternalError on a layer past the last, and tables built on first use
 * from several threads.
 */
#include "front/unicode/unicode.h"

#include "front/base/internal_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace tw::parse {
namespace {

// This equals the number of lines only when the text ends in a newline, which NameLayerSizes
// checks.
size_t count_lines(std::string_view text) { return std::count(text.begin(), text.end(), '\n'); }

// The generated texts: a change in these figures means the generator or its
// interpreters changed, and the layers no longer follow their Unicode version.
TEST(UnicodeData, NameLayerSizes) {
  // names(layer).size() must equal the line count, so parsing keeps every line of a generated
  // layer.
  struct Case {
    unsigned layer;
    size_t lines;
    size_t bytes;
  } cases[] = {{0, 35296, 1130168}, {1, 5, 284}, {2, 5189, 165902}};
  for (const auto& c : cases) {
    std::string_view text = name_layer_text(c.layer);
    EXPECT_EQ(count_lines(text), c.lines) << c.layer;
    EXPECT_EQ(text.size(), c.bytes) << c.layer;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(names(c.layer).size(), c.lines) << c.layer;
  }
}

// Within a layer, names must be strictly increasing by byte comparison and use only A–Z, 0–9,
// space and hyphen. Sorting the names of all layers together and finding no equal neighbours
// proves that no name appears in two layers.
TEST(UnicodeData, NameLayersSortedAndDisjoint) {
  std::vector<std::string_view> all;
  for (unsigned layer = 0; layer < NAME_LAYER_COUNT; ++layer) {
    std::string_view text = name_layer_text(layer);
    std::string_view prev;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t nl = text.find('\n', pos);
      // The name is the text before the ';'.
      std::string_view name = text.substr(pos, text.find(';', pos) - pos);
      EXPECT_LT(prev, name) << layer;
      for (char c : name) EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-') << name;
      prev = name;
      all.push_back(name);
      pos = nl + 1;
    }
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST(UnicodeData, LookupByVersion) {
  // Lookup ignores case and accepts aliases such as BEL, ZWSP and the corrected GHA. Names added
  // later are absent from earlier versions. Names ending in a code point, such as CJK UNIFIED
  // IDEOGRAPH-4E00 and HANGUL SYLLABLE GA, are not found, while CJK COMPATIBILITY IDEOGRAPH-F900
  // and TANGUT COMPONENT-001 are. Empty and non-ASCII names are never found.
  constexpr int kNo = -1;
  struct Case {
    const char* name;
    int v312, v313, v314;
  } cases[] = {
      {"ABACUS", 0x1F9EE, 0x1F9EE, 0x1F9EE},
      {"abacus", 0x1F9EE, 0x1F9EE, 0x1F9EE},
      {"Latin Small Letter A", 0x61, 0x61, 0x61},
      {"BELL", 0x1F514, 0x1F514, 0x1F514},
      {"ALERT", 0x7, 0x7, 0x7},
      {"BEL", 0x7, 0x7, 0x7},
      {"ZWSP", 0x200B, 0x200B, 0x200B},
      {"NBSP", 0xA0, 0xA0, 0xA0},
      {"BYTE ORDER MARK", 0xFEFF, 0xFEFF, 0xFEFF},
      {"LATIN CAPITAL LETTER GHA", 0x1A2, 0x1A2, 0x1A2},
      {"LATIN CAPITAL LETTER OI", 0x1A2, 0x1A2, 0x1A2},
      {"CJK COMPATIBILITY IDEOGRAPH-F900", 0xF900, 0xF900, 0xF900},
      {"TANGUT COMPONENT-001", 0x18800, 0x18800, 0x18800},
      {"IDEOGRAPHIC DESCRIPTION CHARACTER ROTATION", kNo, 0x2FFF, 0x2FFF},
      {"ideographic description character subtraction", kNo, 0x31EF, 0x31EF},
      {"GARAY CAPITAL LETTER A", kNo, kNo, 0x10D50},
      {"TANGUT IDEOGRAPH-17000", kNo, kNo, kNo},
      {"LATIN CAPITAL LETTER A WITH MACRON AND GRAVE", kNo, kNo, kNo},
      {"CJK UNIFIED IDEOGRAPH-4E00", kNo, kNo, kNo},
      {"HANGUL SYLLABLE GA", kNo, kNo, kNo},
      {"", kNo, kNo, kNo},
      {"LATIN SMALL LETTER \xc3\x81", kNo, kNo, kNo},
  };
  for (const auto& c : cases) {
    int want[] = {c.v312, c.v313, c.v314};
    for (unsigned v = 0; v < 3; ++v) {
      std::optional<uint32_t> got = lookup_name(c.name, v);
      EXPECT_EQ(got ? static_cast<int>(*got) : kNo, want[v]) << c.name << " version " << v;
    }
  }
  // A name of 300 characters gives no result instead of failing.
  EXPECT_FALSE(lookup_name(std::string(300, 'A'), 2));
}

// Each range must have low <= high, and each low must exceed the previous high + 1. The ranges are
// therefore sorted, and no two of them overlap or touch. The last one runs to 0x10FFFF.
TEST(UnicodeData, NonprintableRanges) {
  std::string_view text = nonprintable_ranges_text();
  EXPECT_EQ(count_lines(text), 712u);
  EXPECT_EQ(text.size(), 7516u);
  EXPECT_EQ(text.substr(0, 25), "0 1F\n7F A0\nAD AD\n378 379\n");
  std::span<const CodeRange> ranges = nonprintable_ranges();
  ASSERT_EQ(ranges.size(), 712u);
  EXPECT_EQ(ranges.back().low, 0xE01F0u);
  EXPECT_EQ(ranges.back().high, 0x10FFFFu);
  for (size_t i = 0; i < ranges.size(); ++i) {
    EXPECT_LE(ranges[i].low, ranges[i].high);
    if (i > 0) {
      EXPECT_GT(ranges[i].low, ranges[i - 1].high + 1) << "ranges touch or overlap at " << i;
    }
  }
}

// The cases sit on range edges: 0x1F/0x20, 0x7F–0xA0 as one range, 0x377/0x378, surrogates and
// private use. 0x110000 lies past every range, so it counts as printable.
TEST(UnicodeData, IsNonprintable) {
  struct Case {
    uint32_t cp;
    bool nonprintable;
  } cases[] = {{0x0, true},     {0x1F, true},    {0x20, false},   {0x7E, false},   {0x7F, true},
               {0xA0, true},    {0xA1, false},   {0xAD, true},    {0x377, false},  {0x378, true},
               {0x2FFC, true},  {0xD800, true},  {0xE000, true},  {0xFFFD, false}, {0x1F600, false},
               {0xE0001, true}, {0x10FFFF, true}, {0x110000, false}};
  for (const auto& c : cases) EXPECT_EQ(is_nonprintable(c.cp), c.nonprintable) << std::hex << c.cp;
}

// parse_names skips lines without ';', values that are not hex ("zz") and "123456789", but it
// keeps 0x110000. A repeated name keeps its last value, which is why A is 0x42, and a final line
// with no newline is still read. parse_ranges drops lines with a single field or a bad field,
// accepts lowercase hex and CRLF, and leaves 0–1F, 80–9F and A0–A0.
TEST(UnicodeData, Parsers) {
  NameMap m = parse_names("A;41\r\nno semicolon\nB;zz\nC;110000\nA;42\nD;123456789\nLAST;1F");
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(m.at("A"), 0x42u);
  EXPECT_EQ(m.at("C"), 0x110000u);
  EXPECT_EQ(m.at("LAST"), 0x1Fu);
  std::vector<CodeRange> r = parse_ranges("0 1F\n 5\nx 7\n7F\n80 9f\r\nA0 A0");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1].low, 0x80u);
  EXPECT_EQ(r[1].high, 0x9Fu);
  EXPECT_EQ(r[2].low, 0xA0u);
  EXPECT_THROW(names(3), InternalError);
  EXPECT_THROW(name_layer_text(3), InternalError);
}

// The first lookups race to build the tables; every thread must see them
// complete.
TEST(UnicodeData, ConcurrentFirstUse) {
  std::vector<std::thread> threads;
  // The flags are ints, not vector<bool>, because vector<bool> packs bits and the threads' writes
  // to neighbouring elements would then touch shared storage.
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &ok] {
      // 0x2FFC is non-printable while 0x2FFB is not, so a table seen half built would be likely to
      // fail here.
      ok[t] = lookup_name("GARAY CAPITAL LETTER A", 2) == 0x10D50u && is_nonprintable(0x2FFC) &&
              !is_nonprintable(0x2FFB);
    });
  }
  // All threads are joined before any flag is read.
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_TRUE(ok[t]) << t;
}

}  // namespace
}  // namespace tw::parse
