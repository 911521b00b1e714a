// Docstring presence, sections and documented arguments over both layouts
// (Google "Args:" and NumPy "Parameters" with dashes), and the reading of a
// docstring's Args section on its own.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/style/docstring_rules.h"
#include "tests/unit/style/style_fixture.h"

namespace tw::engine::testing {
namespace {

using Case = StyleCase;

// Only a plain string as the first statement counts as a docstring, not an f-string or bytes. A
// module of comments only, functions whose body is just pass or ..., and an overload need none. A
// class of only pass still needs one, as do dunder methods and nested functions.
TEST(MissingDocstrings, ModulesClassesAndFunctions) {
  run_cases(
      {
          {"comment only", "# nothing here\n", {}},
          {"module starting with an import", "import os\nimport sys\n",
           {"1:1 TW301 Missing docstring in module."}},
          {"f-string is no docstring", "f'''Doc {1}.'''\n", {"1:1 TW301 Missing docstring in module."}},
          {"bytes is no docstring", "b'''Doc.'''\n", {"1:1 TW301 Missing docstring in module."}},
          {"class of a single pass", "'''Doc.'''\nclass C:\n    pass\n",
           {"2:7 TW301 Missing docstring in class 'C'."}},
          {"stubs", "'''Doc.'''\ndef f():\n    pass\ndef g():\n    ...\n", {}},
          {"overload", "'''Doc.'''\nimport typing\n@typing.overload\ndef f(x):\n    return x\n", {}},
          {"dunder method and nested function",
           "'''Doc.'''\nclass C:\n    '''C.'''\n    def __eq__(self, o):\n        def inner():\n"
           "            return 1\n        return inner\n",
           {"4:9 TW301 Missing docstring in function '__eq__'.",
            "5:13 TW301 Missing docstring in function 'inner'."}},
      },
      "TW301");
}

TEST(DocstringSections, ListsEveryMissingItem) {
  // Builds the expected TW302 row naming what function fn lacks.
  auto no = [](const char* pos, const char* fn, const char* item) {
    return std::string(pos) + " TW302 Docstring of '" + fn + "' has no " + item + ".";
  };
  const std::string compute = "def compute():\n    '''Compute.'''\n";
  // Returns is needed except for __init__ and for a function that yields in its own body and has
  // Yields. Args is needed for any parameter but a method's self, so a module-level __init__(self)
  // still needs it. Headers are case-sensitive, and a NumPy header needs its dash line.
  run_cases(
      {
          {"one-line docstring", compute, {no("1:5", "compute", "Returns section")}},
          {"blank docstring", "def compute():\n    '''   '''\n",
           // Rows are sorted by message at equal positions.
           {no("1:5", "compute", "Returns section"), no("1:5", "compute", "summary line")}},
          {"method with only self", "class C:\n    def run(self):\n        '''Run.\n\n        Returns:\n            x\n        '''\n", {}},
          {"staticmethod parameter needs Args",
           "class C:\n    @staticmethod\n    def run(x):\n        '''Run.\n\n        Returns:\n            x\n        '''\n",
           {no("3:9", "run", "Args section")}},
          {"__init__ needs no Returns", "def __init__(self):\n    '''Init.'''\n",
           {no("1:5", "__init__", "Args section")}},
          {"generator with Yields", "def gen():\n    '''Gen.\n\n    Yields:\n        n\n    '''\n    yield 1\n", {}},
          {"Yields without yielding", "def gen():\n    '''Gen.\n\n    Yields:\n        n\n    '''\n    return 1\n",
           {no("1:5", "gen", "Returns section")}},
          {"yield only in a nested function",
           "def gen():\n    '''Gen.\n\n    Yields:\n        n\n    '''\n    def inner():\n        yield 1\n",
           {no("1:5", "gen", "Returns section")}},
          {"NumPy Returns", "def compute():\n    '''Compute.\n\n    Returns\n    -------\n    int\n    '''\n", {}},
          {"NumPy header without dashes", "def compute():\n    '''Compute.\n\n    Returns\n    int\n    '''\n",
           {no("1:5", "compute", "Returns section")}},
          {"headers are case-sensitive", "def compute():\n    '''Compute.\n\n    returns:\n        int\n    '''\n",
           {no("1:5", "compute", "Returns section")}},
      },
      "TW302");
  // Strict mode also asks for a Warnings section, which the second docstring supplies alongside
  // Returns.
  EXPECT_EQ(rows_of(compute, "TW302", /*strict=*/true),
            (std::vector<std::string>{no("1:5", "compute", "Returns section"),
                                      no("1:5", "compute", "Warnings section")}));
  EXPECT_EQ(rows_of("def compute():\n    '''Compute.\n\n    Warnings:\n        slow\n    Returns:\n        n\n    '''\n",
                    "TW302", true),
            std::vector<std::string>{});
}

TEST(DocumentedArguments, ComparesArgsWithParameters) {
  auto undescribed = [](const char* fn, const char* p) {
    return std::string("1:5 TW303 Docstring of '") + fn + "' does not describe parameter '" + p + "'.";
  };
  auto unknown = [](const char* fn, const char* p) {
    return std::string("1:5 TW303 Docstring of '") + fn + "' describes unknown parameter '" + p + "'.";
  };
  // No Args section gives no TW303 rows. Entries may carry '(type)' and deeper continuation lines,
  // star prefixes still match, a 'None' line adds no name, and 'Arguments:' is accepted. An empty
  // section leaves each parameter undescribed, and every unknown entry gives a row even when
  // repeated. The section ends at the next header or at a shallower line, but an unknown NumPy
  // header with dashes is read as an entry. CR LF ends written as escapes are read the same.
  run_cases(
      {
          {"no Args section", "def f(x):\n    '''F.'''\n", {}},
          {"Google entries and a description",
           "def f(x, y):\n    '''F.\n\n    Args:\n        x (int): width\n        y: height\n"
           "            more about y\n    '''\n",
           {}},
          {"empty Args section", "def f(x, y):\n    '''F.\n\n    Args:\n    '''\n",
           {undescribed("f", "x"), undescribed("f", "y")}},
          {"unknown parameter, repeated", "def f(x):\n    '''F.\n\n    Args:\n        x: a\n        z: b\n        z: c\n    '''\n",
           {unknown("f", "z"), unknown("f", "z")}},
          {"stars and None", "def f(*args, **kwargs):\n    '''F.\n\n    Arguments:\n        *args: more\n"
                             "        **kwargs: more\n        None\n    '''\n",
           {}},
          {"section ends at the next header", "def f(x):\n    '''F.\n\n    Args:\n        x: a\n    Returns:\n        y: b\n    '''\n", {}},
          {"section ends at a shallower line", "def f(x):\n    '''F.\n\n    Args:\n        x: a\n    y: b\n    '''\n", {}},
          {"NumPy layout", "def f(x):\n    '''F.\n\n    Parameters\n    ----------\n    x : int\n        The x.\n\n"
                           "    Returns\n    -------\n    y : int\n    '''\n",
           {}},
          {"unknown NumPy header does not end the section",
           "def f(x):\n    '''F.\n\n    Parameters\n    ----------\n    x : int\n\n    Examples\n    --------\n    '''\n",
           {unknown("f", "Examples")}},
          {"carriage returns written as escapes", "def f(x):\n    'F.\\r\\n\\r\\n    Args:\\r\\n        x: a\\r\\n'\n", {}},
          {"implicit self left out", "class C:\n    def f(self, x):\n        '''F.\n\n        Args:\n            x: a\n        '''\n", {}},
      },
      "TW303");
}

TEST(DocumentedNames, ReadsTheArgsSection) {
  struct NamesCase {
    const char* doc;
    std::optional<std::vector<std::string>> expected;
  };
  // documented_names gives nullopt without an Args section and an empty list for a header with no
  // entries. It takes an entry only at the first entry's indent, and only as a name followed by
  // ':', ' (' or nothing. 'e f', '1g' and '***a' are rejected, while '*b' gives b, and a
  // non-breaking space before the colon is allowed. A three-dash NumPy line and a tab-indented
  // 'Parameters:' section also work.
  const NamesCase cases[] = {
      {"Summary.", std::nullopt},
      {"Args:", std::vector<std::string>{}},
      {"Args:\n  a: x\n    b: deeper\n  c (int): y\n  d\n  e f\n  1g: no", std::vector<std::string>{"a", "c", "d"}},
      {"Args:\n  ***a: three stars\n  *b: one", std::vector<std::string>{"b"}},
      {"Args:\n  a\xc2\xa0: non-breaking space", std::vector<std::string>{"a"}},
      {"Parameters\n---\na : int\n  b : deeper", std::vector<std::string>{"a"}},
      {"Parameters:\n\tx: tab", std::vector<std::string>{"x"}},
  };
  for (const NamesCase& c : cases) {
    // find_sections runs on the normalized text, and documented_names reads that same string
    // together with its result.
    std::string doc = rules::normalize_docstring(c.doc);
    EXPECT_EQ(rules::documented_names(doc, rules::find_sections(doc)), c.expected) << c.doc;
  }
}

}  // namespace
}  // namespace tw::engine::testing
