// Line wrapping as a whole: the width check, the lines it must not touch,
// the from-import rewrite, bracket splitting and comma packing, and that
// every result keeps the program's tree.
#include "engine/format/format_wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/grammar/lib.h"
#include "front/tree/dump.h"

namespace tw::engine::format_wrap {
namespace {

// Tests wrap_source's refusals and rewrites and the comma packer. tree normalizes newlines,
// parses, and returns the module dump, or "error: " plus the parser's message. Two texts therefore
// compare equal exactly when they parse to the same tree. wrapped runs wrap_source and records any
// error as a failure; Rewrites then checks both the exact output and that the tree is unchanged.
// PackCommas feeds pack_commas the tokens of a single line from build_token_index.
std::string tree(std::string_view text) {
  parse::Parsed parsed = parse::parse(format::normalize_newlines(text));
  if (!parsed.ok()) return "error: " + parsed.error->message;
  return parse::dump_module(parsed.module.body);
}

// Width defaults to the smallest allowed, 40. On an error, the expectation fails and an empty
// string comes back instead of calling value(), so the caller's own comparison fails too rather
// than crashing.
std::string wrapped(std::string_view text, bool hug = false, size_t width = 40) {
  FormatResult<std::string> r = wrap_source(text, width, hug);
  EXPECT_TRUE(r.ok()) << text << (r.ok() ? "" : r.error().message);
  return r.ok() ? r.value() : std::string();
}

TEST(Wrap, WidthMustBeFrom40To200) {
  // 39 and 201 lie just outside the range, while 0 and 1000 test the far ends. All must give the
  // same refusal, with the exact message.
  for (size_t width : {0u, 39u, 201u, 1000u}) {
    FormatResult<std::string> r = wrap_source("x = 1\n", width, false);
    ASSERT_FALSE(r.ok()) << width;
    EXPECT_EQ(r.error(), FormatError::refused("Line length must be a whole number from 40 to 200")) << width;
  }
  // Both ends of the range are accepted, and a line that already fits is returned unchanged.
  for (size_t width : {40u, 200u}) EXPECT_EQ(wrapped("x = 1\n", false, width), "x = 1\n");
}

TEST(Wrap, LeavesAlone) {
  const char* cases[] = {
      "x = [1, 2]\ny = f(a)\n",
      "import os  # type: ignore\nresult = function(argument_number_one, argument_number_two)\n",
      "result = function(argument_one, argument_two)  # a comment here\n",
      "text = '''\nresult = function(argument_number_one, argument_number_two)\n'''\n",
      "x = f'{function(argument_number_one, argument_number_two)}'\n",
      "# fmt: off\nresult = function(argument_number_one, argument_number_two)\n",
      "result = function(argument_number_one, argument_number_two)  # fmt: skip\n",
      "result = function(argument_number_one, \\\n    argument_number_two, argument_number_three)\n",
      "if x:\n\tresult = function(argument_number_one, argument_number_two)\n",
      // a ";" after the names: parenthesising them would swallow the next
      // statement
      "from package.module import alpha_name, beta_name; import os\n",
  };
  // Every text holds a line past 40 characters that wrapping must not touch, so it must come back
  // byte for byte.
  for (const char* text : cases) EXPECT_EQ(wrapped(text), text) << text;
}

// hug is passed straight to wrap_source. expected is the exact output at the default width of 40.
struct Case {
  const char* name;
  const char* source;
  bool hug;
  const char* expected;
};

TEST(Wrap, Rewrites) {
  const Case cases[] = {
      {"from-import", "from package.module import alpha, beta, gamma, delta_name\n", false,
       "from package.module import (\n    alpha, beta, gamma, delta_name\n)\n"},
      {"from-import packs names per line",
       "if x:\n    from package.module import alpha_name, beta_name, gamma_name, delta_name\n", false,
       "if x:\n    from package.module import (\n        alpha_name, beta_name,\n        gamma_name, delta_name\n    )\n"},
      {"from-import with hug", "from package.module import alpha, beta, gamma, delta_name\n", true,
       "from package.module import (\n    alpha, beta, gamma, delta_name\n)\n"},
      {"a parenthesised from-import is split at its bracket",
       "from package.module_name import (alpha, beta)\n", false,
       "from package.module_name import (\n    alpha, beta\n)\n"},
      {"a call in three lines", "result = function(argument_one, argument_two)\n", false,
       "result = function(\n    argument_one, argument_two\n)\n"},
      {"one argument per line, no comma added", "result = function(argument_number_one, argument_number_two)\n",
       false, "result = function(\n    argument_number_one,\n    argument_number_two\n)\n"},
      {"a def line splits its parameters first",
       "def function(argument_one, argument_two) -> Dict[str, int]:\n    pass\n", false,
       "def function(\n    argument_one, argument_two\n) -> Dict[str, int]:\n    pass\n"},
      {"other lines split the rightmost pair first",
       "value = function(argument_one)[index_value_number_one]\n", false,
       "value = function(argument_one)[\n    index_value_number_one\n]\n"},
      {"a comprehension is not split per item",
       "result = compute([transform(item) for item in items], flag)\n", false,
       "result = compute(\n    [transform(item) for item in items],\n    flag\n)\n"},
      {"hug never splits at brackets in the line pass", "result = function(argument_one, argument_two)\n", true,
       "result = function(\n    argument_one, argument_two)\n"},
      {"CRLF lines", "result = function(argument_one, argument_two)\r\nx = 1\r\n", false,
       "result = function(\r\n    argument_one, argument_two\r\n)\r\nx = 1\r\n"},
      {"a form feed before the indentation",
       "if x:\n\f    result = function(argument_number_one, argument_number_two)\n", false,
       "if x:\n\f    result = function(\n    argument_number_one,\n    argument_number_two\n)\n"},
  };
  for (const Case& c : cases) {
    std::string out = wrapped(c.source, c.hug);
    EXPECT_EQ(out, c.expected) << c.name;
    // tree normalizes newlines before parsing, so the CRLF case compares its tree the same way as
    // the LF cases.
    EXPECT_EQ(tree(out), tree(c.source)) << c.name;
  }
}

TEST(Wrap, PackCommas) {
  struct PackCase {
    const char* line;
    size_t width;
    std::vector<std::string> expected;
  };
  // In the first case, "    alpha, beta, gamma, delta, epsilon," is 4 + 35 = 39 characters. Adding
  // " zeta," would reach 45 and pass the width of 40, so the break comes there.
  const PackCase cases[] = {
      {"    alpha, beta, gamma, delta, epsilon, zeta, eta, theta, iota,", 40,
       {"    alpha, beta, gamma, delta, epsilon,", "    zeta, eta, theta, iota,"}},
      // items end at the first closing bracket of the enclosing pair
      {"    alpha_value, beta_value), gamma_value, delta_value", 40,
       {"    alpha_value,", "    beta_value), gamma_value, delta_value"}},
      // no shorter: the line stays
      {"    an_extraordinarily_long_single_item_without_any_comma", 40,
       {"    an_extraordinarily_long_single_item_without_any_comma"}},
      // only blanks count as indentation
      {"\talpha_value_one, beta_value_two, gamma_value_three,", 40,
       {"alpha_value_one, beta_value_two,", "gamma_value_three,"}},
      // a lambda's parameters are one item with its body
      {"    1: lambda first, second: first + second + 1000, 2: other_value", 40,
       {"    1: lambda first, second: first + second + 1000,", "    2: other_value"}},
      {"    lambda first_parameter, second_parameter: first_parameter", 40,
       {"    lambda first_parameter, second_parameter: first_parameter"}},
      // a default holding a lambda of its own
      {"    lambda a=lambda: 0, b=1: a + b, alpha_value, beta_value,", 40,
       {"    lambda a=lambda: 0, b=1: a + b,", "    alpha_value, beta_value,"}},
  };
  for (const PackCase& c : cases) {
    FormatResult<TokenIndex> index = build_token_index(c.line);
    ASSERT_TRUE(index.ok()) << c.line;
    std::vector<const Tok*> toks;
    // The NEWLINE, INDENT, NL and ENDMARKER tokens are dropped, so pack_commas sees only the
    // tokens written on the line itself.
    for (const Tok& t : index.value().tokens) {
      if (t.start_line == 1 && t.kind != Kind::NEWLINE && t.kind != Kind::INDENT && t.kind != Kind::NL &&
          t.kind != Kind::ENDMARKER)
        toks.push_back(&t);
    }
    EXPECT_EQ(pack_commas(c.line, toks, c.width), c.expected) << c.line;
  }
}

TEST(Wrap, CountsCharactersNotBytes) {
  // Fewer than 40 characters but more than 40 bytes: it fits.
  std::string text = "x = f('ééééééééééééééééééééééééééé')\n";
  EXPECT_EQ(wrapped(text), text);
}

TEST(Wrap, HostileStatementsFinishAndKeepTheTree) {
  // A 2,000-call chain, a 10,000-item list and a 2,000-term sum.
  std::string chain = "x = obj", list = "x = [", sum = "x = (";
  // Each step appends ".method_i(arg_i)" to the chain and one "f_i(a)" term to the sum, with " + "
  // before every term except the first.
  for (int i = 0; i < 2000; ++i) {
    std::string n = std::to_string(i);
    chain += ".method_" + n + "(arg_" + n + ")";
    sum += (i ? " + f_" : "f_") + n + "(a)";
  }
  // The ten thousand items are joined with ", ", with no separator before the first.
  for (int i = 0; i < 10000; ++i) list += (i ? ", " : "") + std::to_string(i);
  const std::string texts[] = {chain + "\n", list + "]\n", sum + ")\n"};
  for (const std::string& text : texts) {
    // Only the tree is compared here, not the exact text. wrapped still fails the test if
    // wrap_source returns an error, for instance by giving up on these sizes.
    for (size_t width : {40u, 88u}) {
      std::string out = wrapped(text, false, width);
      EXPECT_EQ(tree(out), tree(text)) << text.substr(0, 20) << " at " << width;
    }
  }
}

TEST(Wrap, SyntaxErrorsAreReported) {
  // The call's closing parenthesis is missing. The result must be a syntax error, not a refusal.
  FormatResult<std::string> r = wrap_source("result = function(argument_one, argument_two\n", 40, false);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is_syntax());
}

}  // namespace
}  // namespace tw::engine::format_wrap
