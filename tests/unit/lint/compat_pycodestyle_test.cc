// The pycodestyle-compatible node checks (E401, E7xx), through the lint
// pipeline with only their codes selected, and the helpers the driver uses.
#include "engine/lint/compat_pycodestyle.h"

#include <gtest/gtest.h>

#include "engine/base/source.h"
#include "front/grammar/lib.h"
#include "tests/unit/lint/lint_test_rows.h"

namespace tw::engine {
namespace {

using testing::lint_lines;

using Case = testing::LintCase;

// "E7" selects by prefix, so every E7xx check runs alongside E401; all other checks stay off, so
// each expected list holds only node-check rows.
const std::vector<std::string> kNodeCodes = {"E401", "E7"};
// One message shared by E741, E742 and E743, which differ only in their code.
constexpr const char* kAmbiguous = "Ambiguous variable name; l, O and I look like 1 and 0.";

// Builds an expected row "line:col E741 message". The at string holds 1-based line and column, for
// example "1:1" for "l = 1".
std::string e741(const char* at) { return std::string(at) + " E741 " + kAmbiguous; }

TEST(NodeChecks, AmbiguousNames) {
  const Case cases[] = {
      {"l = 1\n", {e741("1:1")}},
      {"for O in x:\n    pass\n", {e741("1:5")}},
      {"with f() as I:\n    pass\n", {e741("1:13")}},
      {"(l := 1)\n", {e741("1:2")}},
      {"[l for l in x]\n", {e741("1:8")}},
      {"def f(l):\n    pass\n", {e741("1:7")}},
      {"lambda I: I\n", {e741("1:8")}},
      {"def f():\n    global a, l\n", {e741("2:15")}},
      {"def f():\n    x = 1\n    def g():\n        nonlocal x\n\n", {}},
      {"try:\n    pass\nexcept E as l:\n    pass\n", {e741("3:13")}},
      {"del l\nimport x as l\nL = 1\n", {}},
      {"match x:\n    case l:\n        pass\n", {}},
      {"def l():\n    pass\n", {std::string("1:5 E743 ") + kAmbiguous}},
      {"async  def  l():\n    pass\n", {std::string("1:13 E743 ") + kAmbiguous}},
      {"class I:\n    pass\n", {std::string("1:7 E742 ") + kAmbiguous}},
      // The handler name follows the `as` after the type: a word of the type
      // that happens to be the same name is not it.
      {"try:\n    pass\nexcept l.error as l:\n    pass\n", {e741("3:19")}},
      {"try:\n    pass\nexcept (\n    socket.error\n) as I:  # noqa: E741\n    pass\n", {}},
      {"try:\n    pass\nexcept (\n    socket.error\n) as I:\n    pass\n", {e741("5:6")}},
  };
  // Streaming the source into the failure message shows which row failed.
  for (const Case& c : cases) EXPECT_EQ(lint_lines(c.source, kNodeCodes), c.expected) << c.source;
}

// E711 and E712 point at the None or True operand, so "x == None" reports 1:6. E721 points at the
// start of the whole comparison.
TEST(NodeChecks, ComparisonsTable) {
  const std::string none = "E711 Comparison to None should use 'is' or 'is not'.";
  const std::string boolean = "E712 Avoid equality comparisons to True or False; test the value itself.";
  const std::string types = "E721 Use 'is' or isinstance() to compare types.";
  const struct {
    const char* source;
    std::vector<std::string> expected;
  } cases[] = {
      {"x == None\n", {"1:6 " + none}},
      {"None != x\n", {"1:1 " + none}},
      {"None == None\n", {"1:1 " + none, "1:9 " + none}},
      {"y = x == True\n", {"1:5 " + boolean}},
      {"x is None\nNone == 1\nx == 1 == None\n", {}},
      {"a == b == None\n", {"1:11 " + none}},
      {"not x in y\n", {"1:5 E713 Membership tests should use 'not in'."}},
      {"not x is y\n", {"1:5 E714 Identity tests should use 'is not'."}},
      {"not x in y in z\nnot (x == y)\n", {}},
      {"type(a) == type(b)\n", {"1:1 " + types}},
      {"type(a) != int\n", {"1:1 " + types}},
      {"int == x\n", {"1:1 " + types}},
      {"type(a) == int == str\n", {"1:1 " + types}},
      {"x.dtype == int\ntype(x) == y.dtype()\ntype(a) is int\n", {}},
      // A name the module binds is not the builtin.
      {"int = 3\nx == int\n", {}},
      {"def f(type):\n    return type(a) == b\n", {}},
  };
  // The builtin-type rows expect no finding once the module or a parameter binds int or type.
  for (const auto& c : cases) EXPECT_EQ(lint_lines(c.source, kNodeCodes), c.expected) << c.source;
}

// A bare except is reported unless the handler's own body contains a bare raise. A raise nested in
// an if does not count. E731 fires only for one plain-name target, annotated or not.
TEST(NodeChecks, StatementsTable) {
  const Case cases[] = {
      {"try:\n    pass\nexcept:\n    pass\n", {"3:1 E722 Do not use a bare except."}},
      {"try:\n    pass\nexcept:\n    raise\n", {}},
      {"try:\n    pass\nexcept:\n    if x:\n        raise\n", {"3:1 E722 Do not use a bare except."}},
      {"f = lambda: 0\n", {"1:1 E731 Do not assign a lambda expression; use a def."}},
      {"f: T = lambda: 0\n", {"1:1 E731 Do not assign a lambda expression; use a def."}},
      {"a = b = lambda: 0\nobj.f = lambda: 0\n", {}},
      {"import os, sys\n", {"1:1 E401 Multiple imports on one line."}},
      {"from a import b, c\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(lint_lines(c.source, kNodeCodes), c.expected) << c.source;
}

// The last line starts with é, which is two bytes in UTF-8 but one character. So the l in "é = l"
// sits at character column 5.
TEST(NodeChecks, HelpersOnSource) {
  const std::string text = "import os.path as osp, sys\nosp.join(a).b\nsys.path.insert(0, p)\né = l\n";
  parse::Parsed parsed = parse::parse_version(text, 0);
  ASSERT_TRUE(parsed.ok());
  const SourceFile source(text, {});
  // Maps a local name to the dotted module it stands for. resolve_dotted replaces the head of a
  // chain through this map.
  AliasMap aliases{{"osp", "os.path"}, {"sys", "sys"}};
  const auto& body = parsed.module.body;
  // A chain that ends in a call does not resolve; one that ends in a name does.
  EXPECT_EQ(resolve_dotted(*body[1]->expr.value, aliases), "");
  // body[1] is osp.join(a).b. Its value is the attribute .b, whose value is the call, whose callee
  // osp.join resolves through "osp" to "os.path.join".
  EXPECT_EQ(resolve_dotted(*body[1]->expr.value->attribute.value->call.func, aliases), "os.path.join");
  EXPECT_EQ(resolve_dotted(*body[2]->expr.value->call.func, aliases), "sys.path.insert");
  // With no alias for its head name sys, the chain resolves to the empty string.
  EXPECT_EQ(resolve_dotted(*body[2]->expr.value->call.func, AliasMap{}), "");
  // Whole words only, columns in characters.
  EXPECT_EQ(identifier_position(source, 4, 0, 4, "l"), (LinePos{4, 5}));
  // In "import os.path as osp", the path after "os." starts at column 11.
  EXPECT_EQ(identifier_position(source, 1, 0, 1, "path"), (LinePos{1, 11}));
  // A name that does not occur yields {1, 1} rather than a failure value.
  EXPECT_EQ(identifier_position(source, 1, 0, 1, "absent"), (LinePos{1, 1}));
}

}  // namespace
}  // namespace tw::engine
