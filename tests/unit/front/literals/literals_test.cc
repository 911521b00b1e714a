/*
 * Checks the number-literal parser against a table of expected answers, plus a few fixed cases.
 * Most table rows pair a literal's text with "int", "float", "complex" or "error" and the wanted
 * result. Rows starting "big " instead describe a huge radix literal by radix, digit, count,
 * result length and leading and trailing digits. describe turns any parse result into one
 * comparable string, so float values compare as %a hex text. Each test shares one Arena across all
 * its calls to number.
 */
#include "front/literals/literals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tw::parse {
namespace {

// CPython's answers, written by tools/gen/gen_number_cases.py.
std::vector<std::string> table_lines() {
  // The path is fixed at build time through TW_SOURCE_DIR; if the file cannot be opened the list
  // comes back empty and the size assertions below fail.
  std::ifstream in(TW_SOURCE_DIR "/tests/data/number_cases.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// strtod reads float.hex() text ("0x1.8p+3", "inf") exactly.
double from_hex(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// Returns "error <message>" when there is no constant; otherwise it returns the kind and value,
// with ints as decimal digits and floats and complex values as %a hex text.
std::string describe(const std::optional<Constant>& c, const std::string& error) {
  if (!c) return "error " + error;
  char buf[64];
  switch (c->kind) {
    case ConstantKind::Int:
      return "int " + c->digits.to_string();
    case ConstantKind::Float:
      std::snprintf(buf, sizeof buf, "float %a", c->value);
      return buf;
    case ConstantKind::Complex:
      std::snprintf(buf, sizeof buf, "complex %a", c->value);
      return buf;
    default:
      return "unexpected kind";
  }
}

TEST(Number, MatchesCPython) {
  auto lines = table_lines();
  ASSERT_GT(lines.size(), 600u);
  Arena arena;
  size_t checked = 0;
  for (const auto& line : lines) {
    // Rows starting "big " only hold a size description, and HugeRadixLiteralsAreExact reads them.
    if (line.rfind("big ", 0) == 0) continue;
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    std::string text = line.substr(0, tab), answer = line.substr(tab + 1);
    // For "float 0x1.8p+3" this gives kind "float" and want "0x1.8p+3".
    std::string kind = answer.substr(0, answer.find(' ')), want = answer.substr(answer.find(' ') + 1);
    std::string error;
    auto got = number(text, arena, error);
    // Long inputs are cut to 60 characters plus "..." so failure messages stay readable.
    std::string label = text.size() > 60 ? text.substr(0, 60) + "..." : text;
    if (kind == "error") {
      EXPECT_FALSE(got) << label;
      EXPECT_EQ(error, want) << label;
    } else if (kind == "int") {
      ASSERT_TRUE(got) << label << ": " << error;
      EXPECT_EQ(got->kind, ConstantKind::Int) << label;
      EXPECT_EQ(got->digits.as_str(), want) << label;
    } else {
      ASSERT_TRUE(got) << label << ": " << error;
      EXPECT_EQ(got->kind, kind == "float" ? ConstantKind::Float : ConstantKind::Complex) << label;
      // The expected side is rebuilt through Constant::of_float and describe, with its first six
      // characters dropped. The row's own kind is then put in front, so a complex row with want
      // "0x1p+0" expects "complex 0x1p+0".
      double w = from_hex(want);
      // Bit-exact: compare the representations, so 0.0 and -0.0 would differ.
      EXPECT_EQ(describe(got, error), kind + " " + describe(Constant::of_float(w), "").substr(6)) << label;
    }
    ++checked;
  }
  // Only the rows that were checked are counted, not the "big " rows.
  EXPECT_GT(checked, 600u);
}

// Huge hexadecimal, octal and binary literals convert exactly (their speed is
// measured by the literal benchmark, not here).
TEST(Number, HugeRadixLiteralsAreExact) {
  Arena arena;
  for (const auto& line : table_lines()) {
    if (line.rfind("big ", 0) != 0) continue;
    std::istringstream in(line.substr(4));
    unsigned radix;
    std::string digit, head, tail;
    size_t count, length;
    in >> radix >> digit >> count >> length >> head >> tail;
    // For radix 8, digit "7" and count 3 this builds "0o777"; any radix other than 16 or 8 gets
    // the "0b" prefix.
    std::string text = std::string("0") + (radix == 16 ? 'x' : radix == 8 ? 'o' : 'b') + std::string(count, digit[0]);
    std::string error;
    auto got = number(text, arena, error);
    ASSERT_TRUE(got) << error;
    std::string_view d = got->digits.as_str();
    // Only the length and both ends of the decimal digits are checked, not the whole string.
    EXPECT_EQ(d.size(), length) << line;
    EXPECT_EQ(d.substr(0, head.size()), head) << line;
    EXPECT_EQ(d.substr(d.size() - tail.size()), tail) << line;
  }
}

// The message quotes "1e" for input "1E_j", not the input as written. Empty text and a bare radix
// prefix both parse as int 0.
TEST(Number, InvalidFloatTextAndEmptyDigits) {
  Arena arena;
  struct Case {
    const char* text;
    const char* want;  // "error ..." or a value
  } cases[] = {
      {"1e", "error invalid float literal 1e"},
      {"1.2.3", "error invalid float literal 1.2.3"},
      {"1E_j", "error invalid float literal 1e"},
      {"", "int 0"},
      {"0x", "int 0"},
      {"0b", "int 0"},
  };
  for (const auto& c : cases) {
    std::string error;
    auto got = number(c.text, arena, error);
    EXPECT_EQ(describe(got, error), c.want) << c.text;
  }
}

}  // namespace
}  // namespace tw::parse
