/*
 * Tests the binding collector, the per-name binding counter and declared_names on small parsed
 * Python snippets. For each case, Module parses the text and renders every collected binding as
 * one line through show. It then compares those lines, and the name counts sorted by name, against
 * the expected values. Two further tests cover column positions on a very long line and which
 * global declarations a function body yields.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/bindings_count.h"
#include "engine/base/scopes.h"
#include "front/grammar/lib.h"

namespace tw::engine {
namespace {

using scopes::Binding;
using scopes::BindingKind;
using scopes::ScopeKind;

// A binding as one readable line: name@line:column kind scope [=value-kind] [imported].
std::string show(const Binding& b) {
  // The lookups cast each enum to an index, so each array is taken to follow its enum's
  // declaration order.
  static const char* kinds[] = {"Function", "Class", "Parameter", "Assignment", "Import", "ExceptName"};
  static const char* scopes[] = {"Module", "Class", "Function", "Lambda", "Comprehension"};
  std::string s = std::string(b.name) + "@" + std::to_string(b.line) + ":" + std::to_string(b.column) + " " +
                  kinds[static_cast<int>(b.kind)] + " " + scopes[static_cast<int>(b.scope)];
  // Only bindings with a recorded value get the " =Kind" suffix, named by the parser's expression
  // kind.
  if (b.value) s += std::string(" =") + parse::expr_kind_name(b.value->kind);
  if (!b.imported.empty()) s += " imports " + std::string(b.imported);
  return s;
}

// Holds the parse tree and a SourceFile built from the same text, with no comment ranges. parsed
// is declared first, so it is built before source. A parse failure is only reported, and the
// checks still run.
struct Module {
  parse::Parsed parsed;
  SourceFile source;
  explicit Module(std::string_view text) : parsed(parse::parse(text)), source(text, {}) {
    EXPECT_TRUE(parsed.ok()) << text;
  }
  std::vector<std::string> bindings() const {
    std::vector<std::string> out;
    // The collector gets the SourceFile so it can turn nodes into line and column positions.
    for (const Binding& b : scopes::BindingCollector::collect(source, parsed.module.body)) out.push_back(show(b));
    return out;
  }
  std::vector<std::pair<std::string, uint64_t>> counts() const {
    std::vector<std::pair<std::string, uint64_t>> out;
    for (const auto& [name, n] : bindings_count::count_module(parsed.module.body)) out.emplace_back(name, n);
    // Sorting makes the comparison independent of the order count_module yields names in.
    std::sort(out.begin(), out.end());
    return out;
  }
};

using Strings = std::vector<std::string>;
using Counts = std::vector<std::pair<std::string, uint64_t>>;

TEST(Bindings, Collected) {
  struct Case {
    const char* source;
    Strings bindings;
    Counts counts;
  };
  // The expected values show these rules. A name bound again in the same scope is listed once, at
  // its first binding, but counted per binding. A global assignment inside a function adds to the
  // module count without a new binding. Walrus targets in comprehensions and lambda defaults bind
  // in the enclosing scope. Star imports are counted as "*" with no binding. Except names are
  // bound but not counted. Attribute and subscript targets, del and match captures yield nothing.
  const Case cases[] = {
      {"x = 1\nx = 2\n", {"x@1:1 Assignment Module =Constant"}, {{"x", 2}}},
      {"a = b = 1\n", {"a@1:1 Assignment Module", "b@1:5 Assignment Module"}, {{"a", 1}, {"b", 1}}},
      {"a, b = 1, 2\n", {"a@1:1 Assignment Module", "b@1:4 Assignment Module"}, {{"a", 1}, {"b", 1}}},
      {"x: int\n", {"x@1:1 Assignment Module"}, {{"x", 1}}},
      {"x: int = 3\n", {"x@1:1 Assignment Module =Constant"}, {{"x", 1}}},
      {"def f():\n    global x\n    x = 1\n",
       {"f@1:5 Function Module"},
       {{"f", 1}, {"x", 2}}},
      {"x = 1\ndef f():\n    global x\n    x = 1\n",
       {"x@1:1 Assignment Module =Constant", "f@2:5 Function Module"},
       {{"f", 1}, {"x", 3}}},
      {"r = [y := n for n in data]\n",
       {"r@1:1 Assignment Module =ListComp", "y@1:6 Assignment Module =Name",
        "n@1:17 Assignment Comprehension"},
       {{"r", 1}, {"y", 1}}},
      {"f = lambda v: (w := v)\n",
       {"f@1:1 Assignment Module =Lambda", "v@1:12 Parameter Lambda", "w@1:16 Assignment Lambda =Name"},
       {{"f", 1}}},
      {"from m import *\nimport a.b\nimport os.path as p\nfrom m import x as y\n",
       {"a@2:8 Import Module imports b", "p@3:8 Import Module imports path", "y@4:15 Import Module imports x"},
       {{"*", 1}, {"a", 1}, {"p", 1}, {"y", 1}}},
      {"try:\n    pass\nexcept E as err:\n    pass\n", {"err@3:1 ExceptName Module"}, {}},
      {"match p:\n    case Point(x=px):\n        pass\n", {}, {}},
      {"class A:\n    def f(self, f): pass\ndef f(): pass\n",
       {"A@1:7 Class Module", "f@2:9 Function Class", "self@2:11 Parameter Function",
        "f@2:17 Parameter Function", "f@3:5 Function Module"},
       {{"A", 1}, {"f", 1}}},
      {"x = 1; x = 2; y = 3\n", {"x@1:1 Assignment Module =Constant", "y@1:15 Assignment Module =Constant"},
       {{"x", 2}, {"y", 1}}},
      {"for i, (j, *k) in z:\n    i += 1\n",
       {"i@1:5 Assignment Module", "j@1:9 Assignment Module", "k@1:13 Assignment Module"},
       {{"i", 2}, {"j", 1}, {"k", 1}}},
      {"with a as (b, c), d as e:\n    pass\n",
       {"b@1:12 Assignment Module", "c@1:15 Assignment Module", "e@1:24 Assignment Module"},
       {{"b", 1}, {"c", 1}, {"e", 1}}},
      {"type T[U: (int, str)] = list[U]\n", {"T@1:6 Assignment Module"}, {{"T", 1}}},
      {"@dec(a := 1)\ndef g(p=(b := 2), *q, r=(c := 3), **s) -> (d := 4):\n    nonlocal_ = 5\n",
       {"a@1:6 Assignment Module =Constant", "g@2:5 Function Module", "p@2:7 Parameter Function",
        "b@2:10 Assignment Module =Constant", "q@2:20 Parameter Function", "r@2:23 Parameter Function",
        "c@2:26 Assignment Module =Constant", "s@2:37 Parameter Function", "nonlocal_@3:5 Assignment Function =Constant"},
       {{"g", 1}}},  // a definition's decorators and defaults are not counted
      {"class C(B, metaclass=(m := M)):\n    z = 1\n",
       {"C@1:7 Class Module", "m@1:23 Assignment Module =Name", "z@2:5 Assignment Class =Constant"},
       {{"C", 1}}},
      {"x = [[w := i for i in a] for j in b]\n",
       {"x@1:1 Assignment Module =ListComp", "w@1:7 Assignment Module =Name",
        "i@1:18 Assignment Comprehension", "j@1:30 Assignment Comprehension"},
       {{"w", 1}, {"x", 1}}},
      {"def f():\n    x = [y for y in z]\n    nonlocal_name = 1\n",
       {"f@1:5 Function Module", "x@2:5 Assignment Function =ListComp", "y@2:16 Assignment Comprehension",
        "nonlocal_name@3:5 Assignment Function =Constant"},
       {{"f", 1}}},
      {"if x:\n    def h(): pass\nelse:\n    class h: pass\n", {"h@2:9 Function Module"}, {{"h", 2}}},
      {"x.y = 1\nx[0] = 2\ndel z\n", {}, {}},
      {"e = \xC3\xA9 = 1\n", {"e@1:1 Assignment Module", "\xC3\xA9@1:5 Assignment Module"},
       {{"e", 1}, {"\xC3\xA9", 1}}},
  };
  // Each case is checked whole; the source is printed on failure to identify it.
  for (const Case& c : cases) {
    Module m(c.source);
    EXPECT_EQ(m.bindings(), c.bindings) << c.source;
    EXPECT_EQ(m.counts(), c.counts) << c.source;
  }
}

// One long line of assignments: the collector asks for the position of every
// name, and each answer must not cost a scan of the line (that made a 1 MB
// line take about a minute). The "é" makes the line non-ASCII.
TEST(Bindings, LongLineOfAssignments) {
  // The line starts with the two-byte "é", so byte offsets and character columns differ from here
  // on.
  std::string text = "\xC3\xA9=1;";
  for (int i = 0; i < 100000; ++i) text += "a=1;";
  text += "z=1\n";
  Module m(text);
  Strings got = m.bindings();
  // The 100000 assignments to a collapse into one binding, so only é, a and z remain.
  ASSERT_EQ(got.size(), 3u);
  // Columns count characters from 1: "é=1;" is 4 characters and the a's add 400000, so z sits at
  // index 400004, which is column 400005. A byte count would give 400006.
  EXPECT_EQ(got[2], "z@1:400005 Assignment Module =Constant");
}

// Globals nested in if and except blocks belong to f, but those inside the nested def and class do
// not. nonlocal_ is an ordinary assignment, not a declaration.
TEST(Bindings, DeclaredNamesStopAtNestedDefinitions) {
  parse::Parsed p = parse::parse(
      "def f():\n"
      "    global a\n"
      "    if x:\n"
      "        nonlocal_ = 1\n"
      "        global b\n"
      "    try:\n"
      "        pass\n"
      "    except E:\n"
      "        global c\n"
      "    def g():\n"
      "        global d\n"
      "    class K:\n"
      "        global e\n");
  ASSERT_TRUE(p.ok());
  // The first statement of the module is taken to be the function definition.
  auto names = scopes::declared_names(p.module.body[0]->function_def.body);
  std::vector<std::string_view> got(names.begin(), names.end());
  std::sort(got.begin(), got.end());
  // The result is sorted because its iteration order is not part of what is checked.
  EXPECT_EQ(got, (std::vector<std::string_view>{"a", "b", "c"}));
}

}  // namespace
}  // namespace tw::engine
