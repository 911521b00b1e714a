/*
 * Checks the text writers for strings, identifiers, bytes and floats against tables that pair each
 * input with the exact text it should give. The string, identifier and bytes writers append to a
 * std::string owned by the caller, so each test builds that string itself. float_repr returns its
 * text and takes a flag that picks the float form or the imaginary-part form. Every case is
 * compared whole, quotes included.
 */
#include "parser/repr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tw::parse {
namespace {

std::string str_repr(std::u32string_view cps) {
  std::string out;
  write_str_repr(out, cps);
  return out;
}

TEST(Repr, StrQuotesAndEscapes) {
  struct Case {
    std::u32string text;
    const char* want;
  } cases[] = {
      {U"", "''"},
      {U"'", "\"'\""},
      {U"\"", "'\"'"},
      {U"'\"", "'\\'\"'"},
      {U"a\tb\nc\rd\\", "'a\\tb\\nc\\rd\\\\'"},
      {U"\x01\x1f ~\x7f", "'\\x01\\x1f ~\\x7f'"},
      {U"\x85\xa0\xad\xe9", "'\\x85\\xa0\\xad\u00e9'"},
      {U"\u200b\u2028\u2ffc\u3000", "'\\u200b\\u2028\\u2ffc\\u3000'"},
      {std::u32string(1, char32_t(0xD800)) + U"x" + char32_t(0xDFFF), "'\\ud800x\\udfff'"},
      {U"\U000e0001\U0001f600\U0010ffff", "'\\U000e0001\U0001f600\\U0010ffff'"},
      {U"\u4e00\uac00\U00020000", "'\u4e00\uac00\U00020000'"},
  };
  for (const auto& c : cases) EXPECT_EQ(str_repr(c.text), c.want) << c.want;
}

TEST(Repr, Ident) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"x", "'x'"},
      {"__init__", "'__init__'"},
      {"", "''"},
      {"caf\u00e9", "'caf\u00e9'"},
      {"\u00b5", "'\u00b5'"},
      {"a'b", "\"a'b\""},
      {"a b\\", "'a b\\\\'"},
      {"\xff", "'\ufffd'"},
  };
  for (const auto& c : cases) {
    // The leading < shows that write_ident appends to out rather than replacing it; the lone byte
    // 0xff comes out as U+FFFD.
    std::string out = "<";
    write_ident(out, c.text);
    EXPECT_EQ(out, std::string("<") + c.want) << c.text;
  }
}

TEST(Repr, Bytes) {
  struct Case {
    std::string bytes;
    const char* want;
  } cases[] = {
      {"", "b''"},
      {std::string("\x00'", 2), "b\"\\x00'\""},
      {"a\"", "b'a\"'"},
      {"'\"", "b'\\'\"'"},
      {"\t\n\r\\", "b'\\t\\n\\r\\\\'"},
      {"\x7f\x80\xff ~", "b'\\x7f\\x80\\xff ~'"},
  };
  for (const auto& c : cases) {
    std::string out;
    write_bytes_repr(out, c.bytes);
    EXPECT_EQ(out, c.want);
  }
}

// Integral values keep .0 only in the float form. The exponent form starts at 1e16 and below 1e-4
// and always has two or more exponent digits, and NaN prints as nan whatever its sign.
TEST(Repr, Float) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value;
    const char* as_float;    // repr(float)
    const char* as_complex;  // repr of the imaginary part, without the j
  } cases[] = {
      {1.0, "1.0", "1"},
      {0.0, "0.0", "0"},
      {-0.0, "-0.0", "-0"},
      {2.5, "2.5", "2.5"},
      {0.1, "0.1", "0.1"},
      {123.456, "123.456", "123.456"},
      {1e15, "1000000000000000.0", "1000000000000000"},
      {9999999999999998.0, "9999999999999998.0", "9999999999999998"},
      {1e16, "1e+16", "1e+16"},
      {1.5e16, "1.5e+16", "1.5e+16"},
      {0.0001, "0.0001", "0.0001"},
      {0.00012345, "0.00012345", "0.00012345"},
      {0.00001, "1e-05", "1e-05"},
      {1.5e-7, "1.5e-07", "1.5e-07"},
      {1e100, "1e+100", "1e+100"},
      {5e-324, "5e-324", "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308", "2.2250738585072014e-308"},
      {1.7976931348623157e308, "1.7976931348623157e+308", "1.7976931348623157e+308"},
      {-3.0e-5, "-3e-05", "-3e-05"},
      {inf, "inf", "inf"},
      {-inf, "-inf", "-inf"},
      {nan, "nan", "nan"},
      {-nan, "nan", "nan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(float_repr(c.value, true), c.as_float);
    EXPECT_EQ(float_repr(c.value, false), c.as_complex);
  }
}

}  // namespace
}  // namespace tw::parse
