// Single-character names, verb-first function names, naming conventions and
// generic names: tables of small modules with the rows each rule gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/style/naming_rules.h"
#include "front/grammar/lib.h"
#include "tests/unit/style/style_fixture.h"

namespace tw::engine::testing {
namespace {

using Case = StyleCase;

// This builds the expected TW201 row for `name` at position `pos` ("line:col").
std::string single(const char* pos, const char* name) {
  return std::string(pos) + " TW201 Name '" + name + "' is a single character; use a meaningful name.";
}

// Each binding is reported at its own position. A def or class name sits after the keyword and a
// space, as in 1:5 and 1:7. An except name is reported at the except keyword. In "gg = lambda v:
// [k for k in v]" the target k is reported at column 23, where the for clause binds it, not at 17.
// The two-byte é is one character and reported, while "ét" is not. A name bound twice in one scope
// gives a single row, at its first binding.
TEST(ShortNames, ReportsEveryKindOfBinding) {
  run_cases(
      {
          {"function and parameter", "def f(x):\n    pass\n", {single("1:5", "f"), single("1:7", "x")}},
          {"loop variable", "for i in range(3):\n    pass\n", {single("1:5", "i")}},
          {"except name at the keyword", "try:\n    pass\nexcept E as e:\n    pass\n",
           {single("3:1", "e")}},
          {"underscore", "_ = 1\nfor _ in y: pass\n", {}},
          {"import of a one-letter name", "from m import y\nimport a.b as c\n", {}},
          {"import renamed to one letter", "import numpy as n\n", {single("1:8", "n")}},
          {"lambda parameter and comprehension target", "gg = lambda v: [k for k in v]\n",
           {single("1:13", "v"), single("1:23", "k")}},
          {"class and non-ASCII letter", "class C: pass\n\xc3\xa9t = 1\n\xc3\xa9 = 2\n",
           {single("1:7", "C"), single("3:1", "\xc3\xa9")}},
          {"first binding per scope", "x = 1\nx = 2\n", {single("1:1", "x")}},
      },
      "TW201");
}

// The position is the name's column even with extra spaces, so "async  def  widget" gives 1:13.
// The exempt functions are main, dunders, overloads, functions with property-style decorators, and
// hook names, but hooks only directly in a class body. The same setUp under an if in a class, or
// at module level, is reported. A called decorator such as @app.route('/') is judged by its callee
// and exempts nothing.
TEST(VerbNames, AsksForAVerbFirst) {
  auto verb = [](const char* pos, const char* name) {
    return std::string(pos) + " TW202 Function '" + name +
           "' should start with a verb describing its operation.";
  };
  run_cases(
      {
          {"verbs and main", "def get_value(): pass\ndef _load_file(): pass\ndef main(): pass\n", {}},
          {"camel case", "def fetchData(): pass\n", {verb("1:5", "fetchData")}},
          {"upper-case verb", "def JSON_dump(): pass\ndef Get_x(): pass\n",
           {verb("1:5", "JSON_dump"), verb("2:5", "Get_x")}},
          {"noun first", "def data_loader(): pass\n", {verb("1:5", "data_loader")}},
          {"empty first word", "def _(): pass\ndef __(): pass\n", {verb("1:5", "_"), verb("2:5", "__")}},
          {"hook method exempt, hook function not",
           "class T:\n    def setUp(self): pass\ndef setUp(): pass\n", {verb("3:5", "setUp")}},
          {"hook under an if in a class is no method",
           "class T:\n    if True:\n        def setUp(self): pass\n", {verb("3:13", "setUp")}},
          {"property-like decorators",
           "class T:\n    @property\n    def width(self): pass\n    @functools.cached_property\n"
           "    def size(self): pass\n    @width.setter\n    def width(self, v): pass\n",
           {}},
          {"called decorator checked by its callee", "@app.route('/')\ndef home(): pass\n",
           {verb("2:5", "home")}},
          {"overload", "@typing.overload\ndef thing(): ...\n", {}},
          {"dunder", "def __len__(self): pass\n", {}},
          {"async, spaced", "async  def  widget(): pass\n", {verb("1:13", "widget")}},
      },
      "TW202");
}

// This calls is_verb_exempt directly with a caller-chosen is_method flag rather than one found by
// analysis. visit_Name is exempt only as a method. The deleter and getter() decorators exempt even
// when is_method is false, while @staticmethod leaves a noun-first name unexempt.
TEST(VerbExempt, FollowsNameAndDecorators) {
  struct ExemptCase {
    const char* source;
    bool is_method;
    bool exempt;
  };
  const ExemptCase cases[] = {
      {"def __init__(self): pass\n", false, true},
      {"def main(): pass\n", false, true},
      {"def visit_Name(self): pass\n", true, true},
      {"def visit_Name(self): pass\n", false, false},
      {"@x.deleter\ndef x(self): pass\n", false, true},
      {"@x.getter()\ndef x(self): pass\n", false, true},
      {"@staticmethod\ndef widget(): pass\n", true, false},
  };
  for (const ExemptCase& c : cases) {
    parse::Parsed parsed = parse::parse(c.source);
    // ASSERT ends the test on a parse failure, before body[0] is read from a module that did not
    // parse.
    ASSERT_TRUE(parsed.ok()) << c.source;
    // body[0] is the single def of each source, with its decorators attached.
    EXPECT_EQ(rules::is_verb_exempt(*parsed.module.body[0], c.is_method), c.exempt) << c.source;
  }
}

// A class may have one leading underscore but not two. Inside functions, MAX_SIZE is reported as
// not snake_case. Module-level names, imports and type aliases are left alone, except that café is
// reported because the é fails is_snake_case. An alias needs a type value or a TypeAlias
// annotation with a value, so a bare "Other: TypeAlias" or a call is reported. Names bound in a
// comprehension or lambda are reported wherever they sit.
TEST(Conventions, PascalCaseClassesSnakeCaseTheRest) {
  auto cls = [](const char* pos, const char* name) {
    return std::string(pos) + " TW204 Class '" + name + "' should be PascalCase.";
  };
  auto snake = [](const char* pos, const char* name) {
    return std::string(pos) + " TW204 Name '" + name + "' should be snake_case.";
  };
  run_cases(
      {
          {"class in snake case", "class my_class: pass\n", {cls("1:7", "my_class")}},
          {"one or two leading underscores", "class _Private: pass\nclass __Private: pass\n",
           {cls("2:7", "__Private")}},
          {"names in a function", "def f():\n    myVar = 1\n    MAX_SIZE = 2\n",
           {snake("2:5", "myVar"), snake("3:5", "MAX_SIZE")}},
          {"module level", "MAX_SIZE = 1\n__x = f()\nx__y = f()\n____ = f()\n", {}},
          {"non-ASCII letter", "caf\xc3\xa9 = f()\n", {snake("1:1", "caf\xc3\xa9")}},
          {"imports", "from m import CamelCase\nimport Foo.Bar as Baz\n", {}},
          {"module constant spelled otherwise", "maxSize = 10\n", {}},
          {"type aliases", "UserId = int | None\nAlias: TypeAlias = list[int]\nOther: TypeAlias\n",
           {snake("3:1", "Other")}},
          {"call is no type alias", "Alias = make()\n", {snake("1:1", "Alias")}},
          {"hook in a class body, not in a module",
           "class T:\n    def setUp(self): pass\n    Upper = 1\ndef setUp(): pass\n",
           {snake("3:5", "Upper"), snake("4:5", "setUp")}},
          {"upper case in a comprehension and a lambda", "y = [Q for Q in z]\ng = lambda A: A\n",
           {snake("1:12", "Q"), snake("2:12", "A")}},
      },
      "TW204");
}

// TW205 gives no rows under the standard profile. Under strict, the parameter value (2:7) and
// local result are reported, but not the imported module data.
TEST(GenericNames, OnlyUnderTheStrictProfile) {
  const std::string source = "import data\ndef f(value):\n    result = 1\n    return result\n";
  EXPECT_EQ(rows_of(source, "TW205"), std::vector<std::string>{});
  EXPECT_EQ(rows_of(source, "TW205", true),
            (std::vector<std::string>{
                "2:7 TW205 Name 'value' is generic; describe what it holds.",
                "3:5 TW205 Name 'result' is generic; describe what it holds.",
            }));
  // Neither module-level Data nor data_x is reported, even under strict.
  EXPECT_EQ(rows_of("Data = f()\ndata_x = f()\n", "TW205", true), std::vector<std::string>{});
}

}  // namespace
}  // namespace tw::engine::testing
