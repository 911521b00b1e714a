#include "engine/format/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "engine/format/format_wrap.h"
#include "engine/format/spacing.h"

namespace tw::engine {
namespace {

std::string formatted(const std::string& text, std::optional<size_t> width = std::nullopt, bool hug = false) {
  FormatResult<std::string> r = format_source(text, width, hug);
  if (r.ok()) return r.value();
  return (r.error().is_syntax() ? "Syntax: " : "Refused: ") + r.error().message +
         (r.error().is_syntax() ? " @" + std::to_string(r.error().line) : "");
}

TEST(FormatSource, Results) {
  struct Case {
    std::string text;
    std::optional<size_t> width;
    bool hug;
    std::string want;
  } cases[] = {
      {"x=1", std::nullopt, false, "x = 1\n"},
      {"x=1", std::nullopt, true, "x = 1\n"},  // hug alone changes nothing
      {"x=1", 40, false, "x = 1\n"},
      {"x=1", 200, true, "x = 1\n"},
      {"", std::nullopt, false, ""},
      {"", 88, false, ""},
      // Already formatted: byte for byte, line terminators included.
      {"def f(a, b=1):\r\n    return a + b\r\n", std::nullopt, false, "def f(a, b=1):\r\n    return a + b\r\n"},
      {"x = 1\ry = [1, 2]\r", 79, false, "x = 1\ry = [1, 2]\r"},
      // A comment ending in blanks keeps them: the comment line is protected.
      {"x=1  # note   \ny=2\n", std::nullopt, false, "x=1  # note   \ny = 2\n"},
      {"x=1", 10, false, "Refused: Line length must be a whole number from 40 to 200"},
      {"x=1", 39, false, "Refused: Line length must be a whole number from 40 to 200"},
      {"x=1", 201, true, "Refused: Line length must be a whole number from 40 to 200"},
      {"x = 1\ny = (\n", std::nullopt, false, "Syntax: '(' was never closed @2"},
      {"x = 1\ny = (\n", 88, false, "Syntax: '(' was never closed @2"},
      {"def f():\n    x = 1\n    nonlocal x\n", std::nullopt, false,
       "Syntax: name 'x' is assigned to before nonlocal declaration @3"},
      {std::string("x = 1\n\0", 7), std::nullopt, false, "Refused: source code string cannot contain null bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatted(c.text, c.width, c.hug), c.want) << c.text;
}

TEST(FormatSource, LiteralTokens) {
  FormatResult<TokenIndex> index = build_token_index("x = 'a' f'{y}' 'b'  # c\n");
  ASSERT_TRUE(index.ok());
  LiteralTokens want = {{Kind::STRING, "'a'"}, {Kind::STRING, "'b'"}, {Kind::COMMENT, "# c"}};
  EXPECT_EQ(literal_tokens(index.value().tokens), want);
}

// Wrapped results pass both guards, and wrapping is stable: the result of a
// wrapped text wraps to itself.
TEST(FormatSource, WrappedResultsAreStable) {
  const char* texts[] = {
      "result = some_function_name(argument_number_one, argument_number_two, argument_three)\n",
      "from package.module import alpha_name, beta_name, gamma_name, delta_name, epsilon\n",
      "def function_name(parameter_one: int, parameter_two: str = 'default') -> dict[str, int]:\n    pass\n",
      "value = [element for element in range(100) if element % 3 == 0 and element % 5 == 0]\n",
      "x = {'key_one': 1, 'key_two': 2, 'key_three': 3, 'key_four': 4, 'key_five': 5, 'key_six': 6}\n",
  };
  for (const char* text : texts) {
    for (size_t width : {40, 79}) {
      for (bool hug : {false, true}) {
        FormatResult<std::string> once = format_source(text, width, hug);
        ASSERT_TRUE(once.ok()) << text << " " << width << ": " << once.error().message;
        EXPECT_NE(once.value(), text);
        EXPECT_EQ(formatted(once.value(), width, hug), once.value()) << text << " " << width;
      }
    }
  }
}

// A second run changes nothing at any width: a lambda is never cut between
// `lambda` and its ":" (the next run would move the pieces again), and a
// line holding an f-string is wrapped as the last spacing pass will write it.
TEST(FormatSource, SecondRunChangesNothing) {
  const char* texts[] = {
      "handlers = {1: lambda first, second: first + second + 1000}\n",
      "factories = [\n    lambda data1, data2: make_edge(data1, data2, kind_one),\n"
      "    lambda data1, data2: make_edge(data1, data2, kind_two),\n]\n",
      "class T:\n    def test(self):\n        for lop in ops:\n"
      "            self.check(E, lop, lambda self, other: 'str' + lop + str(other))\n",
      "class T:\n    def test(self):\n"
      "        self.check_int_rounding(lambda secs, rnd: PyTime_FromSeconds(secs), seconds_value)\n",
      "class T:\n    def body(self, master):\n        for num, s in enumerate(self.buttons):\n"
      "            b = Button(self, text=s, command=(lambda self=self, num=num: self.done(num)))\n",
      "class A:\n    def f(self):\n        if not all(n.startswith(f\"{name}.\") for n in packages[i+1:]):\n"
      "            pass\n",
  };
  for (const char* text : texts) {
    for (size_t width = 40; width <= 90; ++width) {
      for (bool hug : {false, true}) {
        FormatResult<std::string> once = format_source(text, width, hug);
        ASSERT_TRUE(once.ok()) << text << " " << width << ": " << once.error().message;
        EXPECT_EQ(formatted(once.value(), width, hug), once.value()) << text << " at " << width << " hug " << hug;
        // Every line with a lambda holds the lambda's colon too.
        size_t from = 0;
        for (size_t end = once.value().find('\n'); end != std::string::npos; end = once.value().find('\n', from)) {
          std::string_view line = std::string_view(once.value()).substr(from, end - from);
          size_t at = line.rfind("lambda");
          EXPECT_TRUE(at == std::string_view::npos || line.find(':', at) != std::string_view::npos)
              << line << " from " << text << " at " << width << " hug " << hug;
          from = end + 1;
        }
      }
    }
  }
}

// Lines that wrapping adds end like the lines they came from.
TEST(FormatSource, WrappedLinesKeepTerminators) {
  std::string text = "result = some_function_name(argument_number_one, argument_number_two)\r\nx=1\r\n";
  FormatResult<std::string> r = format_source(text, 40, false);
  ASSERT_TRUE(r.ok());
  const std::string& out = r.value();
  EXPECT_GT(std::count(out.begin(), out.end(), '\n'), 2);
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\n') {
      EXPECT_TRUE(i > 0 && out[i - 1] == '\r') << out;
    }
  }
  EXPECT_EQ(out.substr(out.size() - 7), "x = 1\r\n");
}

// The driver relies on two facts to skip work: wrapping leaves a text whose
// lines all fit as it is, and spacing a spaced text changes nothing.
TEST(FormatSource, ShortcutsHold) {
  const char* texts[] = {
      "x = 1\n",
      "def f(a, b=1):\n    return a+b  # note   \n",
      "s = '''a\n''' ;t=(1 ,)\n",
      "x = [1,\f2] \t\n",
      "if x  is  not  None:\n\ty=x[1:2] , -x\r\n",
      "x = 1 + \\\n  2\ny=f'{a+b}' , 3\n",
      "# fmt: off\nx=1 ,2\n# fmt: on\ny=1 ,2",
      "z=(a:=1)\nw=a<b\n  # c\n",
      "x = 1  # type: ignore\n",
  };
  for (const char* text : texts) {
    FormatResult<std::string> once = format_spacing(text);
    ASSERT_TRUE(once.ok()) << text;
    FormatResult<std::string> twice = format_spacing(once.value());
    ASSERT_TRUE(twice.ok()) << text;
    EXPECT_EQ(twice.value(), once.value()) << text;
    for (size_t width : {40, 88}) {
      for (bool hug : {false, true}) {
        FormatResult<std::string> wrapped = format_wrap::wrap_source(once.value(), width, hug);
        ASSERT_TRUE(wrapped.ok()) << text;
        EXPECT_EQ(wrapped.value(), once.value()) << text << " " << width;
      }
    }
  }
}

// Hostile shapes finish in bounded time: a long method chain, a long list.
TEST(FormatSource, LargeInputsFinish) {
  std::string chain = "x = a";
  for (int i = 0; i < 2000; ++i) chain += ".m(" + std::to_string(i) + ")";
  chain += "\n";
  std::string list = "x = [";
  for (int i = 0; i < 10000; ++i) list += std::to_string(i) + ", ";
  list += "0]\n";
  for (const std::string& text : {chain, list}) {
    auto t0 = std::chrono::steady_clock::now();
    FormatResult<std::string> r = format_source(text, 88, false);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(s, 20.0) << text.substr(0, 40);
    (void)r;
  }
}

}  // namespace
}  // namespace tw::engine
