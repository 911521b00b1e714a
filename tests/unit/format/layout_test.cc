// The layout search over one statement's atoms: the shapes it chooses, the
// split priorities, hug mode, and its cost on hostile statements.
#include "engine/format/layout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/format/statement_pass.h"
#include "engine/format/text_model.h"

namespace tw::engine::format_wrap {
namespace {

// Tokenizes the whole text and takes its atoms as one statement. A failure is recorded through
// EXPECT and yields no atoms, so the calling test still runs to the end.
std::vector<Atom> atoms_of(std::string_view text) {
  FormatResult<TokenIndex> index = build_token_index(text);
  EXPECT_TRUE(index.ok());
  std::optional<std::vector<Atom>> atoms = statement_atoms(index.value(), 0, index.value().tokens.size());
  EXPECT_TRUE(atoms.has_value());
  return atoms.value_or(std::vector<Atom>{});
}

// Lays out the whole statement with no leading indent at the given width, which is 40 unless
// stated.
std::optional<Lines> lay(std::string_view text, bool hug, bool header = false, size_t width = 40) {
  std::vector<Atom> atoms = atoms_of(text);
  Layout layout(atoms, width, hug);
  return layout.statement(0, atoms.size(), "", header);
}

struct Case {
  const char* name;
  const char* source;
  bool hug;
  bool header;
  // nullopt means the search is expected to offer no layout at all.
  std::optional<Lines> expected;
};

TEST(Layout, ChoosesTheseShapes) {
  const Case cases[] = {
      {"fits with brackets", "x = f(alpha, beta)", false, false, Lines{"x = f(alpha, beta)"}},
      {"one item per line", "result = compute(first_argument, second_argument, third)", false, false,
       Lines{"result = compute(", "    first_argument,", "    second_argument,", "    third", ")"}},
      {"hug packs items and the closing bracket",
       "result = compute(first_argument, second_argument, third)", true, false,
       Lines{"result = compute(", "    first_argument, second_argument,", "    third)"}},
      {"arithmetic breaks before the operator", "total = (alpha_value + beta_value + gamma_value + delta_value)",
       false, false,
       Lines{"total = (", "    alpha_value", "    + beta_value", "    + gamma_value", "    + delta_value", ")"}},
      {"a lone trailing comma is not a split point", "values = [alpha_value + beta_value + gamma_value,]", false,
       false, Lines{"values = [", "    alpha_value", "    + beta_value", "    + gamma_value,", "]"}},
      {"comprehension clauses", "result = [transform(element) for element in elements if element]", false, false,
       Lines{"result = [", "    transform(element)", "    for element in elements", "    if element", "]"}},
      {"a conditional stays whole inside a comprehension",
       "result = [first_value if condition else other for x in y]", false, false,
       Lines{"result = [", "    first_value if condition else other", "    for x in y", "]"}},
      {"lambda parameters are never split",
       "handler = register(lambda first_arg, second_arg: first_arg + second_arg)", false, false,
       Lines{"handler = register(", "    lambda first_arg, second_arg: first_arg", "    + second_arg", ")"}},
      {"nor those after a default holding a lambda",
       "handler = register(lambda a=lambda: 0, b=1: a + b, other_value)", false, false,
       Lines{"handler = register(", "    lambda a=lambda: 0, b=1: a + b,", "    other_value", ")"}},
      {"not in after an operand", "flag = check(some_alpha_value not in some_beta_collection_x)", false, false,
       Lines{"flag = check(", "    some_alpha_value", "    not in some_beta_collection_x", ")"}},
      {"a unary minus is no split point", "value = compute(-alpha_value_first * -beta_value_second_x)", false,
       false, Lines{"value = compute(", "    -alpha_value_first", "    * -beta_value_second_x", ")"}},
      {"implicit concatenation", "message = join('first part of text' 'second part here')", false, false,
       Lines{"message = join(", "    'first part of text'", "    'second part here'", ")"}},
      {"no bracket pair", "x = alpha_beta_gamma + delta_epsilon_zeta + eta_theta", false, false, std::nullopt},
      {"plain statements try the rightmost pair first", "x = fa(alpha_argument_xx)(beta_argument_yy)", false,
       false, Lines{"x = fa(alpha_argument_xx)(", "    beta_argument_yy", ")"}},
      {"headers try the leftmost pair first", "if fa(alpha_argument_xx)(beta_argument_yy):", false, true,
       Lines{"if fa(", "    alpha_argument_xx", ")(beta_argument_yy):"}},
      {"hug opens at the pair that is merely wrapped", "value = function_name((first_argument, second_arg))", true,
       false, Lines{"value = function_name((", "    first_argument, second_arg))"}},
      {"hug indents header bodies by eight", "def function_name(argument_one, argument_two):", true, true,
       Lines{"def function_name(", "        argument_one, argument_two):"}},
  };
  for (const Case& c : cases) {
    // Optional<Lines> equality also checks that a layout exists exactly when one is expected.
    EXPECT_EQ(lay(c.source, c.hug, c.header), c.expected) << c.name;
  }
}

TEST(Layout, NoneWhenNothingIsNarrower) {
  // No pair with contents, or a best candidate as wide as the flat line.
  for (const char* source : {"value = 'an extraordinarily long string that never fits anywhere'",
                             "f(an_extraordinarily_long_argument_name_that_never_fits_anywhere)"}) {
    std::vector<Atom> atoms = atoms_of(source);
    Layout layout(atoms, 40, false);
    // Both sources are laid out behind a four-blank indent, and neither yields a layout.
    EXPECT_FALSE(layout.statement(0, atoms.size(), "    ", false).has_value()) << source;
  }
}

TEST(Layout, FindPairsAtTheShallowestDepth) {
  struct PairCase {
    const char* source;
    std::vector<std::pair<size_t, size_t>> pairs;
  };
  const PairCase cases[] = {
      {"f(a)(b)[c]", {{1, 3}, {4, 6}, {7, 9}}},
      {"f(g(a), [b])", {{1, 10}}},
      {"x = 1", {}},
  };
  for (const PairCase& c : cases) {
    // Pairs are atom indexes of each top-level opening and closing bracket, and nested pairs are
    // not listed. In "f(g(a), [b])" the atoms are f0 (1 g2 (3 a4 )5 ,6 [7 b8 ]9 )10, giving only
    // (1, 10).
    EXPECT_EQ(find_pairs(atoms_of(c.source)), c.pairs) << c.source;
  }
  // A range that starts at a closing bracket finds the pairs after it.
  std::vector<Atom> atoms = atoms_of("f(a) + g(b)");
  // Indexes are relative to the span. From the ")" at atom 3 the span reads )0 +1 g2 (3 b4 )5, so
  // g's pair is (3, 5) and the stray closer is ignored.
  EXPECT_EQ(find_pairs(std::span<const Atom>(atoms).subspan(3)), (std::vector<std::pair<size_t, size_t>>{{3, 5}}));
  EXPECT_EQ(join_atoms(atoms), "f(a) + g(b)");
  EXPECT_EQ(join_atoms({}), "");
}

TEST(Layout, UnwrapSinglePair) {
  struct UnwrapCase {
    const char* source;
    std::pair<size_t, size_t> expected;  // for the pair of "f" at (1, last)
  };
  const UnwrapCase cases[] = {
      {"f((a, b))", {2, 6}},
      {"f(*[a, b])", {3, 7}},
      {"f(g(a))", {1, 6}},
      {"f(())", {1, 4}},
      {"f(((a)))", {3, 5}},
  };
  for (const UnwrapCase& c : cases) {
    std::vector<Atom> atoms = atoms_of(c.source);
    Layout layout(atoms, 40, true);
    // Starting from f's pair, the search moves inward while the pair holds nothing but another
    // pair, optionally starred. "f(((a)))" descends twice to (3, 5), and "f(*[a, b])" skips the
    // star to (3, 7). "f(g(a))" keeps (1, 6) because a call is more than a wrapped pair, and
    // "f(())" keeps (1, 4) because the inner pair is empty.
    EXPECT_EQ(layout.unwrap_single_pair(0, atoms.size(), 1, atoms.size() - 1), c.expected) << c.source;
  }
}

std::string chain(size_t terms) {
  std::string s = "x = obj";
  // Each term adds a call on the same bracket depth, for example "x =
  // obj.method_0(arg_0).method_1(arg_1)" for two terms.
  for (size_t i = 0; i < terms; ++i) s += ".method_" + std::to_string(i) + "(arg_" + std::to_string(i) + ")";
  return s;
}

TEST(Layout, HostileChainsStayWithinTheirBudget) {
  // A chain of calls on one level makes the search cubic in its calls; the
  // budget gives up on it (the statement keeps its lines) after work
  // proportional to its atoms, and a short chain is still laid out.
  for (size_t terms : {200u, 2000u}) {
    std::vector<Atom> atoms = atoms_of(chain(terms));
    Layout layout(atoms, 40, false);
    EXPECT_FALSE(layout.statement(0, atoms.size(), "", false).has_value()) << terms;
    EXPECT_TRUE(layout.exhausted());
    // The bound allows one further unit of work per atom beyond the budget's floor and its
    // per-atom share.
    EXPECT_LE(layout.work_done(), Layout::kWorkFloor + Layout::kWorkPerAtom * atoms.size() + atoms.size()) << terms;
  }
  // Twelve calls stay within the budget and still get a layout that fits in 40 columns.
  std::vector<Atom> atoms = atoms_of(chain(12));
  Layout layout(atoms, 40, false);
  std::optional<Lines> out = layout.statement(0, atoms.size(), "", false);
  ASSERT_TRUE(out.has_value());
  EXPECT_FALSE(layout.exhausted());
  EXPECT_LE(longest(*out), 40u);
}

TEST(Layout, BodyFallsBackToItsFlatLine) {
  std::vector<Atom> atoms = atoms_of("an_extraordinarily_long_name_that_cannot_be_split_anywhere_at_all");
  Layout layout(atoms, 40, false);
  // Unlike statement, which gives nullopt when nothing is narrower, body always returns lines,
  // falling back to the indented flat line even when it is over the width.
  EXPECT_EQ(layout.body(0, atoms.size(), "    "),
            Lines{"    an_extraordinarily_long_name_that_cannot_be_split_anywhere_at_all"});
}

}  // namespace
}  // namespace tw::engine::format_wrap
