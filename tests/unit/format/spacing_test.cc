/*
 * Checks format_spacing, which sets blanks around operators and after commas and strips trailing
 * blanks, while lines holding comments, multi-line strings, f-strings, fmt: off ranges or
 * backslash continuations stay untouched. Each table maps an input to its exact output through
 * spaced; the last tests check the refusals and that one long non-ASCII line costs linear time.
 */
#include "engine/format/spacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tw::engine {
namespace {

std::string spaced(const std::string& text) {
  FormatResult<std::string> r = format_spacing(text);
  // A refusal fails here and also returns "<error>", so the caller's comparison fails too and
  // shows the input.
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().message);
  return r.ok() ? r.value() : "<error>";
}

TEST(Spacing, Operators) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"x=1\n", "x = 1\n"},
      {"a = b = c\n", "a = b = c\n"},
      {"a=b=c\n", "a = b = c\n"},
      {"x+=1\n", "x += 1\n"},
      {"x//=2\n", "x //= 2\n"},
      {"y: int=2\n", "y: int = 2\n"},
      {"y:int\n", "y:int\n"},
      {"a**b\n", "a ** b\n"},
      {"a<b\n", "a < b\n"},
      {"if x  is  not  None:\n    pass\n", "if x is not None:\n    pass\n"},
      {"x = a  not  in  b\n", "x = a not in b\n"},
      {"a  and  b\n", "a  and  b\n"},
      {"x = (y:=1)\n", "x = (y := 1)\n"},
      {"x = (a)+(b)\n", "x = (a) + (b)\n"},
      {"x = -y\n", "x = -y\n"},
      {"x = a*-1\n", "x = a * -1\n"},
      {"x[1:2]\n", "x[1:2]\n"},
      {"f(a=1, *args, **kw)\n", "f(a=1, *args, **kw)\n"},
      {"def f(a=1, *b, **c) ->int:\n    pass\n", "def f(a=1, *b, **c) ->int:\n    pass\n"},
      {"type X=int\n", "type X=int\n"},
      {"lambda x:x\n", "lambda x:x\n"},
      {"f(x)[0]+g(y)\n", "f(x)[0] + g(y)\n"},
      {"s = 'a'+'b'\n", "s = 'a' + 'b'\n"},
      // An operator inside f-string fields is found, but the f-string line is protected.
      {"s = f'{a+b}'\n", "s = f'{a+b}'\n"},
  };
  // Operators get one blank on each side, and extra blanks collapse inside "is not" and "not in".
  // Keyword and starred arguments, bare annotations, slices, lambda colons, the return arrow, type
  // aliases and unary minus stay tight, and "a  and  b" keeps its double blanks.
  for (const Case& c : cases) EXPECT_EQ(spaced(c.in), c.want) << c.in;
}

TEST(Spacing, CommasAndTrailingBlanks) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"f(a , b)\n", "f(a, b)\n"},
      {"t = (1 ,)\n", "t = (1,)\n"},
      {"t = (1, )\n", "t = (1,)\n"},
      {"x = [1,2]\n", "x = [1, 2]\n"},
      {"x = {1,}\n", "x = {1,}\n"},
      {"x = {'a':1,'b':2}\n", "x = {'a':1, 'b':2}\n"},
      {"x = 1   \n\n   \ny = 2\t\n", "x = 1\n\n\ny = 2\n"},
      // A gap holding anything but blanks and tabs is left as it is.
      {"x = (1,\n     2)\n", "x = (1,\n     2)\n"},
      {"x = [1,\f2]\n", "x = [1,\f2]\n"},
      {"if True:\n\tx=[1 ,2]\n", "if True:\n\tx = [1, 2]\n"},
      {"x = ['é','ü' ,'ö']\n", "x = ['é', 'ü', 'ö']\n"},
  };
  // Blanks before a comma go, as does the blank between a comma and a closing bracket. A trailing
  // comma and dict colons are not touched, and whitespace-only lines become empty.
  for (const Case& c : cases) EXPECT_EQ(spaced(c.in), c.want) << c.in;
}

TEST(Spacing, ProtectedLinesAndLineEnds) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"x=1  # note  \ny=2\n", "x=1  # note  \ny = 2\n"},
      {"s = '''a=1  \nb ,c'''  \ny=2\n", "s = '''a=1  \nb ,c'''  \ny = 2\n"},
      {"s = f'{x}' ,1  \n", "s = f'{x}' ,1  \n"},
      {"# fmt: off\nx=1  \n# fmt: on\ny=2\n", "# fmt: off\nx=1  \n# fmt: on\ny = 2\n"},
      {"x=1+\\\n  2  \ny=2\n", "x=1+\\\n  2  \ny = 2\n"},
      {"# a \\  \nx=1\ny=2\n", "# a \\  \nx=1\ny = 2\n"},
      {"x=1", "x = 1\n"},
      {"x=1\r\ny=2", "x = 1\r\ny = 2\r\n"},
      {"x=1\ry=2\r", "x = 1\ry = 2\r"},
      {"", ""},
      {"\n\n", "\n\n"},
  };
  // A last line without an ending gets one: "\r\n" when the text uses CRLF and "\n" otherwise. A
  // text ending in "\r" already ends a line, and empty text stays empty.
  for (const Case& c : cases) EXPECT_EQ(spaced(c.in), c.want) << c.in;
}

TEST(Spacing, Errors) {
  // The explicit length 6 keeps the trailing NUL, which construction from a plain literal would
  // cut off.
  FormatResult<std::string> nul = format_spacing(std::string("x = 1\0", 6));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error(), FormatError::refused("source code string cannot contain null bytes"));
  // The incomplete if is reported as a syntax error on its own line, 2.
  FormatResult<std::string> bad = format_spacing("x = 1\nif\n");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), FormatError::syntax("invalid syntax", 2));
}

// One long line of non-ASCII items must cost linear time: positions are
// mapped to bytes once per line, not rescanned from the line's start.
TEST(Spacing, LongNonAsciiLineIsLinear) {
  std::string text = "x = [";
  // Each item "'é' ," is 6 bytes, so the line is about 240000 bytes long; rescanning from the
  // line's start for every position would go far past the five-second bound.
  for (int i = 0; i < 40000; ++i) text += "'é' ,";
  text += "'é']\n";
  auto t0 = std::chrono::steady_clock::now();
  std::string out = spaced(text);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // No " ," may remain, so every one of the 40000 gaps was rewritten.
  EXPECT_EQ(out.find(" ,"), std::string::npos);
  EXPECT_LT(s, 5.0);
}

}  // namespace
}  // namespace tw::engine
