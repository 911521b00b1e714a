// Whole statements laid out again: what is left alone, how tokens that stood
// on different lines are joined, how new lines end, and that every result
// keeps the program's tree.
#include "engine/format/statement_pass.h"

#include <gtest/gtest.h>

#include <string>

#include "front/grammar/lib.h"
#include "front/tree/dump.h"

namespace tw::engine::format_wrap {
namespace {

// Newlines are normalized before parsing, so line endings do not affect the dump. A parse failure
// becomes an "error: " string that still takes part in the comparison.
std::string tree(std::string_view text) {
  parse::Parsed parsed = parse::parse(format::normalize_newlines(text));
  if (!parsed.ok()) return "error: " + parsed.error->message;
  return parse::dump_module(parsed.module.body);
}

// The width defaults to 40, which is narrow enough that the test statements need wrapping. A
// refusal fails the test and yields an empty string.
std::string wrapped(std::string_view text, bool hug = false, size_t width = 40) {
  FormatResult<std::string> r = wrap_statements(text, width, hug);
  EXPECT_TRUE(r.ok()) << text;
  return r.ok() ? r.value() : std::string();
}

TEST(StatementPass, LeavesAlone) {
  const char* cases[] = {
      // a comment inside the statement
      "result = compute(\n    first_argument,  # why\n    second_argument, third_argument_with_a_long_name)\n",
      // a backslash continuation
      "result = first_argument_value + \\\n    second_argument_value + third_argument_value\n",
      // a string spanning lines
      "result = compute('''first\nsecond''', alpha_argument_value, beta_argument_value)\n",
      // an f-string spanning lines
      "result = compute(f'''{first}\n{second}''', alpha_argument_value, beta_argument_value)\n",
      // a tab before the statement
      "if x:\n\tresult = function_name(first_argument_value, second_argument_value)\n",
      // a form feed before the indentation: re-indenting would drop it and
      // move the statement out of its block
      "if x:\n\f    result = function_name(first_argument_value, second_argument_value)\n",
      // no layout is narrower
      "x = alpha_beta_gamma_delta_epsilon_zeta_eta_theta_iota_kappa\n",
      // a type: ignore comment anywhere
      "import os  # type: ignore\nresult = function_name(first_argument_value, second_argument_value)\n",
      // a protected range
      "# fmt: off\nresult = function_name(first_argument_value, second_argument_value)\n",
  };
  // None of these texts is wrapped, even where a statement runs past 40 columns, so the output
  // must equal the input.
  for (const char* text : cases) EXPECT_EQ(wrapped(text), text) << text;
}

// name labels a failure, hug selects the hugging layout used for def and if headers, and expected
// is the exact output.
struct Case {
  const char* name;
  const char* source;
  bool hug;
  const char* expected;
};

// With hug, a header's arguments indent by eight and the closing bracket stays on the last
// argument's line before the colon. Without hug, the closing bracket gets a line of its own at the
// statement's indentation.
TEST(StatementPass, Relays) {
  // The first statement is longer than 40 columns, so each argument goes on its own line.
  // Arguments share a line where they fit: "    first_argument_value_x, x[a, :]" is 35 columns,
  // and in the indented case "        first_argument, second_argument" is 39, both within 40.
  const Case cases[] = {
      {"joins lines inside brackets",
       "result = function_name(first_argument_value, second_argument_value,\n    third)\n", false,
       "result = function_name(\n    first_argument_value,\n    second_argument_value,\n    third\n)\n"},
      {"no blank after an opening bracket or a dot, none before a closing bracket, a dot or a comma",
       "value = compute(first_argument_value_x, alpha\n.attribute, beta[\n0\n], gamma)\n", false,
       "value = compute(\n    first_argument_value_x,\n    alpha.attribute,\n    beta[0],\n    gamma\n)\n"},
      {"blanks just inside brackets on one line are not kept, nor measured",
       "value = compute( first_argument_value_x, beta[ 0 ], ( gamma ) )\n", false,
       "value = compute(\n    first_argument_value_x,\n    beta[0],\n    (gamma)\n)\n"},
      {"one blank after a comma, also before a colon", "value = compute(first_argument_value_x, x[a,\n:])\n", false,
       "value = compute(\n    first_argument_value_x, x[a, :]\n)\n"},
      {"a number keeps its blank before a dot", "value = compute(1\n.real, alpha_argument_value, beta_argument_value)\n",
       false, "value = compute(\n    1 .real,\n    alpha_argument_value,\n    beta_argument_value\n)\n"},
      {"a number keeps its blank before a dot that is no fraction",
       "value = compute(1\n.e5, alpha_argument_value, beta_argument_value)\n", false,
       "value = compute(\n    1 .e5,\n    alpha_argument_value,\n    beta_argument_value\n)\n"},
      {"a one-line f-string is one atom",
       "result = compute(f'{alpha_value + beta_value} and {gamma}', other_value)\n", false,
       "result = compute(\n    f'{alpha_value + beta_value} and {gamma}',\n    other_value\n)\n"},
      {"headers with hug indent by eight",
       "def function_name(argument_number_one, argument_number_two):\n    pass\n", true,
       "def function_name(\n        argument_number_one,\n        argument_number_two):\n    pass\n"},
      {"every long statement, bottom-up",
       "first = function_name(first_argument_value, second_argument_value)\nx = 1\n"
       "second = function_name(first_argument_value, second_argument_value)\n",
       false,
       "first = function_name(\n    first_argument_value,\n    second_argument_value\n)\nx = 1\n"
       "second = function_name(\n    first_argument_value,\n    second_argument_value\n)\n"},
      {"CRLF after each new line", "result = function_name(first_argument_value, second_argument_value)\r\nx = 1\r\n",
       false,
       "result = function_name(\r\n    first_argument_value,\r\n    second_argument_value\r\n)\r\nx = 1\r\n"},
      {"a last line without terminator",
       "x = 1\nresult = function_name(first_argument_value, second_argument_value)", false,
       "x = 1\nresult = function_name(\n    first_argument_value,\n    second_argument_value\n)"},
      // The spacing pass leaves a line holding an f-string alone but spaces
      // the tokens moved off it, so they are laid out spaced.
      {"a line holding an f-string is spaced as the spacing pass spaces it",
       "result = compute(f'{a}'+b ,alpha_argument_value, beta_value_x)\n", false,
       "result = compute(\n    f'{a}' + b,\n    alpha_argument_value,\n    beta_value_x\n)\n"},
      {"and measured so",
       "class A:\n    def f(self):\n        if not all(n.startswith(f\"{name}.\") for n in packages[i+1:]):\n"
       "            pass\n",
       true,
       "class A:\n    def f(self):\n        if not all(\n                n.startswith(f\"{name}.\")\n"
       "                for n\n                in packages[i + 1:]):\n            pass\n"},
      {"indented statements keep their indentation",
       "if x:\n    result = function_name(first_argument, second_argument)\n", false,
       "if x:\n    result = function_name(\n        first_argument, second_argument\n    )\n"},
  };
  for (const Case& c : cases) {
    std::string out = wrapped(c.source, c.hug);
    EXPECT_EQ(out, c.expected) << c.name;
    // Besides matching the exact text, the output must parse to the same tree as the input, so no
    // relayout may change the program.
    EXPECT_EQ(tree(out), tree(c.source)) << c.name;
  }
}

TEST(StatementPass, SyntaxErrorsAreReported) {
  FormatResult<std::string> r = wrap_statements("result = function_name(first_argument_value, second\n", 40, false);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is_syntax());
  EXPECT_EQ(r.error().line, 1u);
}

}  // namespace
}  // namespace tw::engine::format_wrap
