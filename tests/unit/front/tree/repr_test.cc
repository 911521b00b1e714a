/*
 * Checks the repr writers against CPython's repr output: the choice of quotes and escapes for str
 * and identifiers, bytes, floats in their float and imaginary-part forms, and whole Constant
 * nodes. Each writer appends to a caller's string, and the table tests read back what a single
 * call added. The ReprOracle fixture reads answer files from the directory named by
 * TW_REPR_ORACLE_DIR and compares every code point, a set of byte strings and a few million
 * doubles. When that variable is unset, those oracle tests are skipped.
 */
#include "front/tree/repr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace tw::parse {
namespace {

// Starts from an empty string, so the result is exactly what one write_str_repr call appends.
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
  // Each failure is labelled with the expected text.
  for (const auto& c : cases) EXPECT_EQ(str_repr(c.text), c.want) << c.want;
}

// write_ident takes UTF-8 and appends. µ is written as it stands, and the byte 0xFF becomes U+FFFD
// in the output.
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
    // The "<" prefix shows that write_ident appends to what is already there and does not
    // overwrite it.
    std::string out = "<";
    write_ident(out, c.text);
    EXPECT_EQ(out, std::string("<") + c.want) << c.text;
  }
}

// Bytes use the same quote rule behind a b prefix. NUL and every byte from 0x7F upward become \x
// escapes, for example 0x80 giving \x80.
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

// The second argument selects the form. true gives repr(float), and false gives the imaginary-part
// form, which drops ".0" on whole values, so 1.0 prints as "1". Per the cases, exponent notation
// starts at 1e16 and below 1e-4, the exponent always has at least two digits, as in 1e-05, and a
// NaN of either sign prints as nan.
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

// Integers are stored as their digit text through make_ident, so a 200-digit value prints back
// unchanged. A str holding ' takes double quotes. Complex constants print the imaginary-part form
// followed by j, which gives 0j, infj and nanj.
TEST(Repr, Constant) {
  Arena arena;
  std::u32string text = U"it's";
  std::string bytes("\x00\"", 2);
  std::string digits(200, '7');
  struct Case {
    Constant constant;
    std::string want;
  } cases[] = {
      {Constant::of(ConstantKind::None), "None"},
      {Constant::of(ConstantKind::True), "True"},
      {Constant::of(ConstantKind::False), "False"},
      {Constant::of(ConstantKind::Ellipsis), "Ellipsis"},
      {Constant::of_str(arena.span_from(std::vector<char32_t>(text.begin(), text.end()))), "\"it's\""},
      {Constant::of_str(Span<char32_t>{}), "''"},
      {Constant::of_bytes(arena.span_from(std::vector<uint8_t>(bytes.begin(), bytes.end()))), "b'\\x00\"'"},
      {Constant::of_bytes(Span<uint8_t>{}), "b''"},
      {Constant::of_int(make_ident(arena, "0")), "0"},
      {Constant::of_int(make_ident(arena, digits)), digits},
      {Constant::of_float(1.0), "1.0"},
      {Constant::of_float(1e16), "1e+16"},
      {Constant::of_complex(1.0), "1j"},
      {Constant::of_complex(0.0), "0j"},
      {Constant::of_complex(2.5), "2.5j"},
      {Constant::of_complex(1e16), "1e+16j"},
      {Constant::of_complex(std::numeric_limits<double>::infinity()), "infj"},
      {Constant::of_complex(std::numeric_limits<double>::quiet_NaN()), "nanj"},
  };
  // Each case writes into a fresh string, so want must be the whole output.
  for (const auto& c : cases) {
    std::string out;
    write_constant(out, c.constant);
    EXPECT_EQ(out, c.want);
  }
}

// Comparisons with CPython 3.12.1 over every code point and a few million
// doubles. The answers come from tests/diff/repr_oracle.py, which the ctest
// entry "repr_oracle" runs first; a plain run of the unit tests skips these.
class ReprOracle : public ::testing::Test {
 protected:
  // GTEST_SKIP leaves SetUp early, so dir_ stays empty and the test body does not run.
  void SetUp() override {
    const char* dir = std::getenv("TW_REPR_ORACLE_DIR");
    if (dir == nullptr) GTEST_SKIP() << "TW_REPR_ORACLE_DIR not set";
    dir_ = dir;
  }
  // The file is read in binary mode so the bytes arrive exactly as written. A missing file is
  // recorded as a failure and gives an empty string, which the size assertions in the callers then
  // stop on.
  std::string read(const char* name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The views point into text, so the caller keeps that string alive for as long as it uses them.
  // A trailing newline adds no empty last entry.
  static std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t nl = text.find('\n', pos);
      out.push_back(text.substr(pos, nl - pos));
      pos = nl + 1;
    }
    return out;
  }
  std::string dir_;
};

// The file holds one line per code point, and line c is the answer for code point c, surrogates
// included. The count is asserted before indexing, and every mismatch is counted while only the
// first 20 are reported.
TEST_F(ReprOracle, EveryCodePoint) {
  std::string text = read("codepoints.txt");
  std::vector<std::string_view> want = lines(text);
  ASSERT_EQ(want.size(), 0x110000u);
  int failures = 0;
  for (char32_t c = 0; c < 0x110000; ++c) {
    // The loop variable itself serves as a one-element view.
    std::string got = str_repr(std::u32string_view(&c, 1));
    if (got != want[c] && ++failures <= 20) ADD_FAILURE() << std::hex << "U+" << uint32_t(c) << ": " << got;
  }
  EXPECT_EQ(failures, 0);
}

// Each line is hex pairs, a space, then the expected repr. For example, "00ff b'\x00\xff'" has its
// space at 4 and yields the bytes 0x00 and 0xFF, and a line starting with a space stands for the
// empty byte string.
TEST_F(ReprOracle, Bytes) {
  std::string text = read("bytes.txt");
  for (std::string_view line : lines(text)) {
    size_t space = line.find(' ');
    std::string bytes;
    for (size_t i = 0; i + 1 < space; i += 2) bytes.push_back(char(std::stoi(std::string(line.substr(i, 2)), nullptr, 16)));
    std::string got;
    write_bytes_repr(got, bytes);
    EXPECT_EQ(got, line.substr(space + 1));
  }
}

// floats.bin holds 8 bytes per double in the machine's byte order, one for each line of
// floats.txt. complex.txt covers only a prefix of those doubles, which is why the imaginary form,
// given a trailing j, is checked only while i is within its length.
TEST_F(ReprOracle, Doubles) {
  std::string bin = read("floats.bin");
  std::string text = read("floats.txt");
  std::string complex_text = read("complex.txt");
  std::vector<std::string_view> want = lines(text);
  std::vector<std::string_view> want_complex = lines(complex_text);
  ASSERT_EQ(bin.size(), want.size() * 8);
  ASSERT_LE(want_complex.size(), want.size());
  int failures = 0;
  std::string got;
  for (size_t i = 0; i < want.size(); ++i) {
    double v;
    std::memcpy(&v, bin.data() + 8 * i, 8);
    got.clear();
    write_float_repr(got, v, true);
    if (got != want[i] && ++failures <= 20) ADD_FAILURE() << want[i] << ": " << got;
    if (i < want_complex.size()) {
      got.clear();
      write_float_repr(got, v, false);
      got.push_back('j');
      if (got != want_complex[i] && ++failures <= 20) ADD_FAILURE() << want_complex[i] << ": " << got;
    }
  }
  EXPECT_EQ(failures, 0) << "of " << want.size();
}

}  // namespace
}  // namespace tw::parse
