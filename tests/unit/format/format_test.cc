#include "engine/format/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "engine/format/format_wrap.h"
#include "engine/format/spacing.h"
#include "front/lexer/version.h"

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

// The grammar of one scope.
struct Grammar {
  uint32_t saved = lex::CONFIGURED_MINOR;
  explicit Grammar(uint32_t minor) { lex::CONFIGURED_MINOR = minor; }
  ~Grammar() { lex::CONFIGURED_MINOR = saved; }
  Grammar(const Grammar&) = delete;
  Grammar& operator=(const Grammar&) = delete;
};

std::string run_of(char c, size_t n) { return std::string(n, c); }

// Blanks just inside brackets (`f( a )`) vanish where a line breaks there,
// so they must not count where they stay either: the layout would weigh the
// spaced line against a split while the next run, reading the split, weighs
// the unspaced one. One run gives what the unspaced text gives, and is final.
TEST(FormatSource, BlanksInsideBracketsAreNotMeasured) {
  const std::string a40 = run_of('a', 40), a33 = run_of('a', 33), a81 = run_of('a', 81), a29 = run_of('a', 29);
  const std::string a37 = run_of('a', 37), x38 = run_of('x', 38), a30 = run_of('a', 30), b36 = run_of('b', 36);
  struct Case {
    std::string text;
    uint32_t minor;
    size_t width;
    bool hug;
    std::string want;
  } cases[] = {
      {"f(b, g( " + a40 + " ))\n", 12, 40, false, "f(\n    b,\n    g(" + a40 + ")\n)\n"},
      {"f(b, g( " + a40 + " ))\n", 13, 40, true, "f(\n    b,\n    g(" + a40 + ")\n)\n"},
      // `    (aaa…),` is exactly the width.
      {"f(( " + a33 + " ), b)\n", 12, 40, false, "f(\n    (" + a33 + "),\n    b\n)\n"},
      {"f(( " + a33 + " ), b)\n", 12, 40, true, "f(\n    (" + a33 + "),\n    b)\n"},
      {"f(( " + a81 + " ), b)\n", 13, 88, false, "f(\n    (" + a81 + "),\n    b\n)\n"},
      {"def h():\n    return f(( " + a29 + " ), b)\n", 12, 40, false,
       "def h():\n    return f(\n        (" + a29 + "),\n        b\n    )\n"},
      {"def h():\n    return f(( " + a29 + " ), b)\n", 14, 40, true,
       "def h():\n    return f(\n        (" + a29 + "),\n        b)\n"},
      // `x[aaa…]` is exactly the width.
      {"x[ " + a37 + " ]\n", 12, 40, true, "x[" + a37 + "]\n"},
      {"x[ " + a37 + " ]\n", 12, 40, false, "x[" + a37 + "]\n"},
      {"f(x)(f\"" + x38 + "\" )\n", 12, 40, false, "f(\n    x\n)(f\"" + x38 + "\")\n"},
      {"f(x)(f\"" + x38 + "\" )\n", 13, 40, true, "f(\n    x\n)(f\"" + x38 + "\")\n"},
      {"f(x)(t\"" + x38 + "\" )\n", 14, 40, false, "f(\n    x\n)(t\"" + x38 + "\")\n"},
      // After a comma one blank, also before a colon: `x[a,` / `:]` read
      // as one line is measured as spacing writes it, `x[a, :]`.
      {"call(x[" + a30 + ",\n:], " + b36 + ")\n", 12, 40, false,
       "call(\n    x[\n        " + a30 + ",\n        :\n    ],\n    " + b36 + "\n)\n"},
      {"call(x[" + a30 + ",\n:], " + b36 + ")\n", 13, 40, true,
       "call(\n    x[\n        " + a30 + ",\n        :],\n    " + b36 + "\n)\n"},
  };
  for (const Case& c : cases) {
    Grammar grammar(c.minor);
    std::string once = formatted(c.text, c.width, c.hug);
    EXPECT_EQ(once, c.want) << c.text << " at " << c.width << " hug " << c.hug;
    EXPECT_EQ(formatted(once, c.width, c.hug), once) << c.text << " at " << c.width << " hug " << c.hug;
  }
}

// The family of those shapes with blanks inside every bracket, each with a
// name whose length puts one of its lines near the width: at every width
// from 40 to 200, hug off and on, under the three grammars, one run is
// final and keeps the tree.
TEST(FormatSource, BlanksInsideBracketsFamilyIsFinalAfterOneRun) {
  using Shape = std::string (*)(const std::string&);
  struct Family {
    const char* name;
    Shape shape;
    uint32_t minor;  // 0: each grammar in turn
  };
  const Family families[] = {
      {"call in call", [](const std::string& n) { return "f(b, g( " + n + " ))\n"; }, 0},
      {"parenthesised item", [](const std::string& n) { return "f(( " + n + " ), b)\n"; }, 0},
      {"returned", [](const std::string& n) { return "def h():\n    return f(( " + n + " ), b)\n"; }, 0},
      {"subscript", [](const std::string& n) { return "x[ " + n + " ]\n"; }, 0},
      {"f-string argument", [](const std::string& n) { return "f( x )( f\"" + n + "\" )\n"; }, 0},
      {"t-string argument", [](const std::string& n) { return "f( x )( t\"" + n + "\" )\n"; }, 14},
      {"slice after a comma", [](const std::string& n) { return "value = x[ " + n + ", : ]\n"; }, 0},
      {"nested literals",
       [](const std::string& n) { return "y = { 'k': [ " + n + ", ( b, c ) ], 'j': d[ 1 ] }\n"; }, 0},
      {"header", [](const std::string& n) { return "if f( " + n + " ) and g( b ):\n    pass\n"; }, 0},
      {"comprehension", [](const std::string& n) { return "r = [ g( v ) for v in " + n + "( ) if v ]\n"; }, 0},
      {"chain", [](const std::string& n) { return "z = f( " + n + " )( b )[ c ].m( d, e )\n"; }, 0},
  };
  // Lines sit at most 24 characters of indentation and brackets around the
  // name; five offsets per width, all 25 over five neighbouring widths.
  for (const Family& family : families) {
    for (size_t width = 40; width <= 200; ++width) {
      Grammar grammar(family.minor ? family.minor : static_cast<uint32_t>(12 + width % 3));
      for (size_t k = 0; k < 5; ++k) {
        std::string text = family.shape(run_of('n', width - 24 + (width + 5 * k) % 25));
        for (bool hug : {false, true}) {
          FormatResult<std::string> once = format_source(text, width, hug);
          ASSERT_TRUE(once.ok()) << family.name << " at " << width << ": " << once.error().message;
          EXPECT_EQ(formatted(once.value(), width, hug), once.value())
              << family.name << " at " << width << " hug " << hug << ":\n" << text;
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
