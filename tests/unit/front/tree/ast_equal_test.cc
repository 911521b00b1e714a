/*
 * Tests expr_equal and expr_hash against a table of expression pairs built with the test builders.
 * Each row names one difference, builds two fresh trees inside its own arena, and says whether the
 * trees must be the same key. The rows show which details count: node kind, operator, operand
 * order, context, names, the kind of a constant and its exact value. Positions do not count, and a
 * NaN matches a NaN. The loop also checks symmetry, reflexivity, and that equal rows hash alike
 * while these small unequal ones hash apart.
 */
#include "front/tree/ast_equal.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/unit/front/tree/ast_builders.h"

namespace equal_cases {
using namespace tw::parse::build;
namespace p = tw::parse;

// Two expressions and whether they are the same key.
struct Row {
  // Printed with any failing expectation so the row can be found.
  const char* what;
  // The rows hold plain function pointers rather than trees, so the nodes are built only once the
  // test has opened a Building scope. The lambdas capture nothing, which lets them convert to
  // these pointers.
  p::Expr* (*a)();
  p::Expr* (*b)();
  bool equal;
};

// X and Y differ in all four fields, so the position row shows that none of them takes part in
// equality or hashing.
const p::Loc X = L(1, 0, 1, 5);
const p::Loc Y = L(7, 3, 9, 1);

// An arguments record with every list empty and no vararg or kwarg, for lambdas that take nothing.
p::Arguments* no_args() { return arguments({}, {}, nullptr, {}, {}, nullptr, {}); }

// Rows with equal set to true must stay equal despite other positions; the others each change one
// field, such as 0.0 against -0.0, an empty string against None, or a null dict key against a
// name.
const Row kRows[] = {
    {"positions are ignored", [] { return Subscript(Name("d", Load, X), Constant(KS("k"), nullptr, X), Load, X); },
     [] { return Subscript(Name("d", Load, Y), Constant(KS("k"), nullptr, Y), Load, Y); }, true},
    {"int and float differ", [] { return Constant(KI("1"), nullptr, X); },
     [] { return Constant(KF(1.0), nullptr, X); }, false},
    {"int digits", [] { return Constant(KI("10"), nullptr, X); }, [] { return Constant(KI("1"), nullptr, X); }, false},
    {"zero and negative zero", [] { return Constant(KF(0.0), nullptr, X); },
     [] { return Constant(KF(-0.0), nullptr, X); }, false},
    {"a NaN equals itself", [] { return Constant(KF(std::nan("")), nullptr, X); },
     [] { return Constant(KF(std::nan("")), nullptr, Y); }, true},
    {"float and complex", [] { return Constant(KF(2.0), nullptr, X); }, [] { return Constant(KC(2.0), nullptr, X); }, false},
    {"str and bytes", [] { return Constant(KS("a"), nullptr, X); }, [] { return Constant(KB("a"), nullptr, X); }, false},
    {"u prefix", [] { return Constant(KS("x"), "u", X); }, [] { return Constant(KS("x"), nullptr, X); }, false},
    {"lone surrogates", [] { return Constant(KU({0xd800, 0x61}), nullptr, X); },
     [] { return Constant(KU({0xd800, 0x61}), nullptr, Y); }, true},
    {"str length", [] { return Constant(KS("ab"), nullptr, X); }, [] { return Constant(KS("a"), nullptr, X); }, false},
    {"empty str and None", [] { return Constant(KS(""), nullptr, X); }, [] { return Constant(KNone(), nullptr, X); }, false},
    {"singletons", [] { return Constant(KTrue(), nullptr, X); }, [] { return Constant(KFalse(), nullptr, X); }, false},
    {"context", [] { return Name("x", Load, X); }, [] { return Name("x", Store, X); }, false},
    {"attribute name", [] { return Attribute(Name("a", Load, X), "b", Load, X); },
     [] { return Attribute(Name("a", Load, X), "c", Load, X); }, false},
    {"operator", [] { return BinOp(Name("a", Load, X), Add, Name("b", Load, X), X); },
     [] { return BinOp(Name("a", Load, X), Sub, Name("b", Load, X), X); }, false},
    {"operand order", [] { return BinOp(Name("a", Load, X), Add, Name("b", Load, X), X); },
     [] { return BinOp(Name("b", Load, X), Add, Name("a", Load, X), X); }, false},
    {"tuple and list", [] { return Tuple({Name("a", Load, X)}, Load, X); },
     [] { return List({Name("a", Load, X)}, Load, X); }, false},
    {"element count", [] { return Tuple({Name("a", Load, X)}, Load, X); },
     [] { return Tuple({Name("a", Load, X), Name("a", Load, X)}, Load, X); }, false},
    {"mapping unpack key", [] { return Dict({nullptr}, {Name("m", Load, X)}, X); },
     [] { return Dict({Name("m", Load, X)}, {Name("m", Load, X)}, X); }, false},
    {"compare operators", [] { return Compare(Name("a", Load, X), {Is}, {Name("b", Load, X)}, X); },
     [] { return Compare(Name("a", Load, X), {IsNot}, {Name("b", Load, X)}, X); }, false},
    {"keyword name", [] { return Call(Name("f", Load, X), {}, {keyword("k", Name("v", Load, X), X)}, X); },
     [] { return Call(Name("f", Load, X), {}, {keyword(nullptr, Name("v", Load, X), Y)}, X); }, false},
    {"same call", [] { return Call(Name("f", Load, X), {Starred(Name("a", Load, X), Load, X)}, {keyword("k", Name("v", Load, X), X)}, X); },
     [] { return Call(Name("f", Load, Y), {Starred(Name("a", Load, Y), Load, Y)}, {keyword("k", Name("v", Load, Y), Y)}, Y); }, true},
    {"lambda defaults", [] { return Lambda(arguments({}, {arg("x", nullptr, nullptr, X)}, nullptr, {}, {}, nullptr, {Constant(KI("1"), nullptr, X)}), Name("x", Load, X), X); },
     [] { return Lambda(arguments({}, {arg("x", nullptr, nullptr, X)}, nullptr, {}, {}, nullptr, {}), Name("x", Load, X), X); }, false},
    {"lambda vararg", [] { return Lambda(arguments({}, {}, arg("a", nullptr, nullptr, X), {}, {}, nullptr, {}), Constant(KNone(), nullptr, X), X); },
     [] { return Lambda(no_args(), Constant(KNone(), nullptr, X), X); }, false},
    {"async comprehension", [] { return ListComp(Name("x", Load, X), {comprehension(Name("x", Store, X), Name("y", Load, X), {}, 0)}, X); },
     [] { return ListComp(Name("x", Load, X), {comprehension(Name("x", Store, X), Name("y", Load, X), {}, 1)}, X); }, false},
    {"list and set comprehension", [] { return ListComp(Name("x", Load, X), {comprehension(Name("x", Store, X), Name("y", Load, X), {}, 0)}, X); },
     [] { return SetComp(Name("x", Load, X), {comprehension(Name("x", Store, X), Name("y", Load, X), {}, 0)}, X); }, false},
    {"f-string conversion", [] { return JoinedStr({FormattedValue(Name("x", Load, X), -1, nullptr, X)}, X); },
     [] { return JoinedStr({FormattedValue(Name("x", Load, X), 114, nullptr, X)}, X); }, false},
    {"slice parts", [] { return Slice(Name("a", Load, X), nullptr, nullptr, X); },
     [] { return Slice(nullptr, Name("a", Load, X), nullptr, X); }, false},
};

}  // namespace equal_cases

namespace tw::parse {
namespace {

TEST(ExprEqual, Table) {
  for (const auto& row : equal_cases::kRows) {
    // A fresh arena for each row releases the earlier rows' nodes. The scope is declared after the
    // arena, so it is destroyed first and restores the previous arena pointer.
    Arena arena;
    build::Building scope(arena);
    Expr* a = row.a();
    Expr* b = row.b();
    // Both argument orders are checked, so the comparison must be symmetric.
    EXPECT_EQ(expr_equal(*a, *b), row.equal) << row.what;
    EXPECT_EQ(expr_equal(*b, *a), row.equal) << row.what;
    // Every tree must equal itself, including the NaN row, where plain floating-point == would
    // fail.
    EXPECT_TRUE(expr_equal(*a, *a)) << row.what;
    // Unequal keys colliding would not be wrong, but these small ones never should.
    if (row.equal) {
      // Equal keys must hash alike, or a hash table would keep both as separate entries.
      EXPECT_EQ(expr_hash(*a), expr_hash(*b)) << row.what;
    } else {
      EXPECT_NE(expr_hash(*a), expr_hash(*b)) << row.what;
    }
  }
}

}  // namespace
}  // namespace tw::parse
