/*
 * Parses small Python sources and checks the engine's fact helpers against them: which definitions
 * are collected and which count as methods, which expressions are immutable literals or type
 * expressions, which if statements are main or TYPE_CHECKING blocks, what names decorators yield,
 * and which names match the upper-case and type-alias patterns. It also checks the walk helpers
 * that read string constants, give the name an import binds, and search nested expressions in
 * pre-order. Most tests are case tables, and each row runs through the same checks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/facts.h"
#include "engine/base/walk.h"
#include "front/grammar/lib.h"

namespace tw::engine {
namespace {

using parse::Expr;
using parse::ExprKind;
using parse::Stmt;

// A failed parse is recorded as a test failure but still returned, so the caller goes on with
// whatever module it holds.
parse::Parsed parsed(std::string_view text) {
  parse::Parsed p = parse::parse(text);
  EXPECT_TRUE(p.ok()) << text << ": " << (p.ok() ? "" : p.error->message);
  return p;
}

// The value of the module's only statement `x = <expr>` (or the expression
// statement itself).
const Expr& value_of(const parse::Parsed& p) {
  const Stmt& s = *p.module.body[0];
  // Any statement other than an assignment is read as an expression statement.
  return s.kind == parse::StmtKind::Assign ? *s.assign.value : *s.expr.value;
}

TEST(Facts, CollectDefinitions) {
  auto p = parsed(
      "def top():\n"
      "    def inner(): pass\n"
      "    class Local:\n"
      "        def method(self): pass\n"
      "class C:\n"
      "    def m(self): pass\n"
      "    async def am(self): pass\n"
      "    if TYPE_CHECKING:\n"
      "        def guarded(self): pass\n"
      "    try:\n"
      "        pass\n"
      "    except E:\n"
      "        def handler(self): pass\n"
      "    class Nested:\n"
      "        def deep(self): pass\n"
      "match x:\n"
      "    case 1:\n"
      "        def in_case(): pass\n"
      "with y:\n"
      "    def in_with(): pass\n"
      "x = lambda: 0\n");
  std::vector<FunctionFact> functions;
  std::vector<const Stmt*> classes;
  collect_definitions(p.module.body, false, functions, classes);
  std::vector<std::pair<std::string, bool>> got;
  for (const FunctionFact& f : functions) got.emplace_back(f.stmt->function_def.name.to_string(), f.is_method);
  // Only functions placed directly in a class body count as methods, nested classes included; ones
  // under an if or an except inside a class do not. Functions inside match and with bodies are
  // still found, the lambda is not, and classes come out in source order.
  std::vector<std::pair<std::string, bool>> want = {
      {"top", false},     {"inner", false},   {"method", true},  {"m", true},        {"am", true},
      {"guarded", false}, {"handler", false}, {"deep", true},    {"in_case", false}, {"in_with", false}};
  EXPECT_EQ(got, want);
  std::vector<std::string> class_names;
  for (const Stmt* c : classes) class_names.push_back(c->class_def.name.to_string());
  EXPECT_EQ(class_names, (std::vector<std::string>{"Local", "C", "Nested"}));
}

TEST(Facts, ExpressionTests) {
  struct Case {
    const char* source;
    bool immutable, type_expr;
  };
  // Signed numbers, tuples made only of constants, bytes, booleans, None and plain strings count
  // as immutable, but an ellipsis, not, ~, a negated string, a double negation and a tuple holding
  // a list do not. Names, dotted names, unions joined by |, with None on either side, and
  // subscripts of these are type expressions; calls, attributes of calls and & are not.
  const Case cases[] = {
      {"x = -1", true, false},
      {"x = +1.5j", true, false},
      {"x = (1, 2.0, 'a', None)", true, false},
      {"x = ()", true, false},
      {"x = b'x'", true, false},
      {"x = True", true, false},
      {"x = ...", false, false},
      {"x = [1]", false, false},
      {"x = not 1", false, false},
      {"x = ~1", false, false},
      {"x = -'a'", false, false},
      {"x = (1, [2])", false, false},
      {"x = - -1", false, false},
      {"x = None", true, false},
      {"x = int", false, true},
      {"x = a.b.c", false, true},
      {"x = int | None", false, true},
      {"x = None | int", false, true},
      {"x = int | str | None", false, true},
      {"x = typing.Optional[Foo]", false, true},
      {"x = f()[0]", false, false},
      {"x = 'int'", true, false},
      {"x = int & str", false, false},
      {"x = f().a", false, false},
      {"x = list[int] | None", false, true},
  };
  for (const Case& c : cases) {
    auto p = parsed(c.source);
    EXPECT_EQ(is_immutable_literal(value_of(p)), c.immutable) << c.source;
    EXPECT_EQ(is_type_expression(value_of(p)), c.type_expr) << c.source;
  }
}

TEST(Facts, StatementTests) {
  struct Case {
    const char* source;
    bool main_block, type_checking;
  };
  // A main block needs a single == between __name__ and the exact str '__main__', in either order,
  // and an else branch is allowed. TYPE_CHECKING counts bare or as typing.TYPE_CHECKING, only as
  // the whole test of an if.
  const Case cases[] = {
      {"if __name__ == '__main__': pass", true, false},
      {"if '__main__' == __name__: pass\nelse: pass", true, false},
      {"if __name__ == '__main__' and x: pass", false, false},
      {"if __name__ != '__main__': pass", false, false},
      {"if __name__ == '__main__' == y: pass", false, false},
      {"if __name__ == '__main_': pass", false, false},
      {"if __name__ == b'__main__': pass", false, false},
      {"if __name__ == __name__: pass", false, false},
      {"if name == '__main__': pass", false, false},
      {"if TYPE_CHECKING: pass", false, true},
      {"if typing.TYPE_CHECKING: pass", false, true},
      {"if t.TYPE_CHECKING: pass", false, false},
      {"if TYPE_CHECKING or x: pass", false, false},
      {"while TYPE_CHECKING: pass", false, false},
  };
  for (const Case& c : cases) {
    auto p = parsed(c.source);
    EXPECT_EQ(is_main_block(*p.module.body[0]), c.main_block) << c.source;
    EXPECT_EQ(is_type_checking_block(*p.module.body[0]), c.type_checking) << c.source;
  }
}

TEST(Facts, DecoratorNames) {
  auto p = parsed(
      "@app.route('/')\n@functools.lru_cache()\n@staticmethod\n@a.b.c\n@x[0]\n@f()()\n@(lambda f: f)\n"
      "def f(): pass\n");
  // A call decorator is named by its callee, and subscripts, chained calls and lambdas give an
  // empty name, so every decorator keeps one entry.
  EXPECT_EQ(decorator_names(p.module.body[0]->function_def.decorator_list),
            (std::vector<std::string>{"app.route", "functools.lru_cache", "staticmethod", "a.b.c", "", "", ""}));
}

TEST(Facts, NamePatterns) {
  struct Case {
    const char* name;
    bool upper, alias;
  };
  // In these rows, any underscore after the first character rules out an alias name, while a
  // leading underscore or a trailing digit does not; UPPER_CASE accepts underscores and digits but
  // rejects "__X", "_", the empty name, mixed case and non-ASCII letters.
  const Case cases[] = {
      {"MAX", true, true},       {"_MAX_2", true, false},  {"_MAX2", true, true},    {"MAX_", true, false},
      {"Alias", false, true},    {"_Alias9", false, true}, {"alias", false, false},
      {"__X", false, false},     {"_", false, false},      {"", false, false},
      {"A_b", false, false},     {"\xC3\x89T\xC3\x89", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UPPER_CASE.is_match(c.name), c.upper) << c.name;
    EXPECT_EQ(TYPE_ALIAS_NAME.is_match(c.name), c.alias) << c.name;
  }
}

TEST(Walk, StrConstants) {
  auto p = parsed("'__main__'\n'\\ud800x'\n'\xC3\xA9'\nb'x'\n");
  const Expr& main = *p.module.body[0]->expr.value;
  const Expr& surrogate = *p.module.body[1]->expr.value;
  const Expr& accented = *p.module.body[2]->expr.value;
  const Expr& bytes = *p.module.body[3]->expr.value;
  EXPECT_TRUE(walk::is_str_constant(main, "__main__"));
  EXPECT_FALSE(walk::is_str_constant(main, "__main"));
  EXPECT_FALSE(walk::is_str_constant(main, "__main__x"));
  // A lone surrogate never matches, and str_constant returns it with a replacement character in
  // its place; a bytes constant is not a str constant at all.
  EXPECT_FALSE(walk::is_str_constant(surrogate, "\xED\xA0\x80x"));
  EXPECT_TRUE(walk::is_str_constant(accented, "\xC3\xA9"));
  EXPECT_FALSE(walk::is_str_constant(bytes, "x"));
  EXPECT_EQ(walk::str_constant(surrogate), "\xEF\xBF\xBDx");
  EXPECT_EQ(walk::str_constant(accented), "\xC3\xA9");
  EXPECT_EQ(walk::str_constant(bytes), std::nullopt);
}

TEST(Walk, AliasBinding) {
  auto p = parsed("import os.path as p, a.b.c, x\nfrom m import b as c, d\n");
  std::vector<std::string_view> got;
  // An as-name binds as written, and a dotted import without one binds its first part, so "a.b.c"
  // gives "a".
  for (const parse::Alias& a : p.module.body[0]->import_.names) got.push_back(walk::alias_binding(a));
  for (const parse::Alias& a : p.module.body[1]->import_from.names) got.push_back(walk::alias_binding(a));
  EXPECT_EQ(got, (std::vector<std::string_view>{"p", "a", "x", "c", "d"}));
}

TEST(Walk, AnyExprReachesEveryNestedExpression) {
  auto is_call = [](const Expr& e) { return e.kind == ExprKind::Call; };
  struct Case {
    const char* source;
    bool has_call;
  };
  // A call counts wherever it sits: lambda defaults and bodies, comprehension iterables and
  // conditions, dict keys and values, f-string format specs, and slice bounds and steps.
  const Case cases[] = {
      {"x = 1 + 2", false},
      {"x = f()", true},
      {"x = lambda a=f(): 0", true},
      {"x = lambda: f()", true},
      {"x = [y for y in f()]", true},
      {"x = [y for y in z if f()]", true},
      {"x = {k(): v for k, v in z}", true},
      {"x = {1: f()}", true},
      {"x = f'{a!r:{f()}}'", true},
      {"x = a[f():]", true},
      {"x = a[::g()]", true},
      {"x = a.b.c", false},
  };
  for (const Case& c : cases) {
    auto p = parsed(c.source);
    EXPECT_EQ(walk::any_expr(value_of(p), is_call), c.has_call) << c.source;
  }
  // Pre-order, stopping at the first hit.
  auto p = parsed("x = f(g(1), h(2))");
  std::vector<ExprKind> seen;
  walk::any_expr(value_of(p), [&](const Expr& e) {
    seen.push_back(e.kind);
    return e.kind == ExprKind::Constant;
  });
  // The outer call, its name, then g's call, its name and the constant 1 are visited, and the walk
  // stops there without reaching h.
  EXPECT_EQ(seen, (std::vector<ExprKind>{ExprKind::Call, ExprKind::Name, ExprKind::Call, ExprKind::Name,
                                         ExprKind::Constant}));
}

}  // namespace
}  // namespace tw::engine
