/*
 * Checks nfkc(text, scratch) against CPython's unicodedata answers, which are loaded once from a
 * data file of single code points and combining sequences. nfkc returns a view: when normalization
 * changes nothing, the view is the input itself, and otherwise it refers to the output built in
 * scratch. Other tests pin the decomposition table layout, a set of worked compositions, the
 * handling of malformed UTF-8 and a few combining classes.
 */
#include "front/unicode/nfkc.h"
#include "front/unicode/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "front/unicode/nfkc_tables.h"

namespace tw::parse {
namespace {

std::string utf8(const std::vector<uint32_t>& cps) {
  std::string out;
  for (uint32_t c : cps) {
    append_utf8(out, c);
  }
  return out;
}

// Reads whitespace-separated hex fields, so "0041 030A" gives {0x41, 0x30A} and an empty field
// gives an empty vector.
std::vector<uint32_t> parse_hex(const std::string& field) {
  std::vector<uint32_t> out;
  std::istringstream in(field);
  std::string h;
  while (in >> h) out.push_back(static_cast<uint32_t>(std::stoul(h, nullptr, 16)));
  return out;
}

// Prints each byte as two uppercase hex digits and a space, so "é" becomes "C3 A9 ".
std::string show(std::string_view s) {
  std::string out;
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char b : s) {
    out += hex[b >> 4];
    out += hex[b & 15];
    out += ' ';
  }
  return out;
}

// single lists only the code points whose NFKC differs from themselves, and every other point is
// expected to map to itself. sequences pairs UTF-8 input with the expected output.
struct Cases {
  std::unordered_map<uint32_t, std::string> single;  // code point -> NFKC, where it changes
  std::vector<std::pair<std::string, std::string>> sequences;
};

// Answers of CPython 3.13's unicodedata, written by tools/gen/gen_nfkc_cases.py.
const Cases& cases() {
  // A function-local static is parsed on the first call only. Lines after the "# sequences" marker
  // go to sequences, and the marker itself is then skipped like any comment. A missing file leaves
  // both tables empty, which the size assertions catch.
  static const Cases c = [] {
    Cases out;
    std::ifstream in(TW_SOURCE_DIR "/tests/data/nfkc_cases.txt");
    std::string line;
    bool seq = false;
    while (std::getline(in, line)) {
      if (line == "# sequences") seq = true;
      if (line.empty() || line[0] == '#') continue;
      size_t semi = line.find(';');
      auto from = parse_hex(line.substr(0, semi));
      auto to = utf8(parse_hex(line.substr(semi + 1)));
      if (seq) {
        out.sequences.emplace_back(utf8(from), to);
      } else {
        out.single.emplace(from.at(0), to);
      }
    }
    return out;
  }();
  return c;
}

// The decomposition entries must tile the pool with no gaps: each start equals the sum of the
// earlier lengths, and the lengths add up to the pool size. The longest entry, 18 code points, is
// the U+FDFA expansion checked in Examples.
TEST(Nfkc, TablesHaveTheirSizes) {
  EXPECT_EQ(DECOMPOSITION_COUNT, 5857u);
  EXPECT_EQ(NFKC_POOL_SIZE, 9112u);
  EXPECT_EQ(COMBINING_COUNT, 922u);
  EXPECT_EQ(COMPOSITION_COUNT, 941u);
  uint32_t longest = 0, next = 0;
  for (size_t i = 0; i < DECOMPOSITION_COUNT; ++i) {
    EXPECT_EQ(DECOMPOSITIONS[i].start, next);
    next += DECOMPOSITIONS[i].length;
    longest = std::max(longest, DECOMPOSITIONS[i].length);
  }
  EXPECT_EQ(next, NFKC_POOL_SIZE);
  EXPECT_EQ(longest, 18u);
}

TEST(Nfkc, EveryCodePointMatchesCPython) {
  const auto& c = cases();
  ASSERT_GT(c.single.size(), 4000u);
  std::string scratch;
  size_t failures = 0;
  for (uint32_t cp = 0; cp <= 0x10FFFF && failures < 20; ++cp) {
    // Surrogates are not Unicode scalar values, so they have no valid UTF-8 form to test.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string in = utf8({cp});
    auto it = c.single.find(cp);
    std::string_view got = nfkc(in, scratch);
    std::string_view want = it == c.single.end() ? std::string_view(in) : std::string_view(it->second);
    if (got != want) {
      ++failures;
      ADD_FAILURE() << "U+" << std::hex << cp << ": got " << show(got) << " want " << show(want);
    }
    // Unchanged text comes back as the input itself.
    if (it == c.single.end()) {
      // Comparing the data pointers proves that nothing was copied into scratch.
      EXPECT_EQ(got.data(), in.data()) << std::hex << cp;
    }
  }
}

TEST(Nfkc, CombiningSequencesMatchCPython) {
  const auto& c = cases();
  ASSERT_GT(c.sequences.size(), 500u);
  std::string scratch;
  for (const auto& [in, want] : c.sequences) EXPECT_EQ(show(nfkc(in, scratch)), show(want)) << show(in);
}

// The non-ASCII inputs, é and a precomposed Hangul syllable, are already in NFKC, so they must be
// borrowed just as ASCII is.
TEST(Nfkc, AsciiAndUnchangedTextIsBorrowed) {
  std::string scratch = "untouched";
  for (std::string in : {"abc", "_x1", "", "\xC3\xA9" /* é */, "\xED\x95\x9C" /* 한 */, "caf\xC3\xA9_long_name_x"}) {
    std::string_view got = nfkc(in, scratch);
    EXPECT_EQ(got.data(), in.data()) << in;
    EXPECT_EQ(got.size(), in.size()) << in;
  }
}

// U+FB01 expands to "fi". A followed by a combining ring composes to U+00C5, and the jamo pairs
// compose as L+V to U+AC00 and LV+T to U+AC01. c with acute (230) and cedilla (202) is first
// reordered by class, so the cedilla comes first, and then composes to U+1E09. For a, no
// precomposed a-with-cedilla exists, so the acute composes past the cedilla, which is not blocked
// because its class is lower, and the result is U+00E1 followed by U+0327.
TEST(Nfkc, Examples) {
  struct Case {
    std::vector<uint32_t> in, out;
  } table[] = {
      {{0xFB01, 'l', 'e'}, {'f', 'i', 'l', 'e'}},
      {{0x210C}, {'H'}},
      {{'x', 0xB2}, {'x', '2'}},
      {{'A', 0x30A}, {0xC5}},
      {{0x1100, 0x1161}, {0xAC00}},
      {{0xAC00, 0x11A8}, {0xAC01}},
      {{'c', 0x301, 0x327}, {0x1E09}},
      {{'a', 0x301, 0x327}, {0xE1, 0x327}},
      {{0x301, 'a'}, {0x301, 'a'}},
      {{0xFDFA},
       {0x635, 0x644, 0x649, 0x20, 0x627, 0x644, 0x644, 0x647, 0x20, 0x639, 0x644, 0x64A, 0x647, 0x20, 0x648, 0x633,
        0x644, 0x645}},
  };
  std::string scratch;
  for (const auto& c : table) EXPECT_EQ(show(nfkc(utf8(c.in), scratch)), show(utf8(c.out))) << show(utf8(c.in));
}

// The cases are a truncated lead byte, a 0xFF byte and an encoded surrogate. Each comes back as
// the input view.
TEST(Nfkc, InvalidUtf8IsReturnedUnchanged) {
  std::string scratch;
  for (std::string in : {"\xC3", "a\xFF", "\xED\xA0\x80"}) EXPECT_EQ(nfkc(in, scratch).data(), in.data());
}

TEST(Nfkc, CombiningClass) {
  EXPECT_EQ(combining_class('a'), 0u);
  EXPECT_EQ(combining_class(0x301), 230u);
  EXPECT_EQ(combining_class(0x327), 202u);
  EXPECT_EQ(combining_class(0x10FFFF), 0u);
}

}  // namespace
}  // namespace tw::parse
