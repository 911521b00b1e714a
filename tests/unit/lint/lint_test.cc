// The lint pipeline: decoding, verdicts, gating, suppression, order and
// repeats, the TK202 path rule, and inputs that are large or deep.
#include "engine/lint/lint.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/base/analysis_thread.h"
#include "tests/unit/lint/lint_test_rows.h"

namespace tw::engine {
namespace {

using testing::lint_lines;

const std::vector<std::string> kNone = {"None"};
const std::vector<std::string> kEmpty = {};

TEST(LintPipeline, UndecodableGivesOneRowWhateverTheSettings) {
  const std::vector<std::string> tw002 = {"1:1 TW002 File is not UTF-8 or declares another encoding."};
  const std::string sources[] = {std::string("x = '\xff'\n"), "# -*- coding: latin-1 -*-\nx = 1\n",
                                 "# flake8: noqa\n\xc3\n"};
  for (const std::string& s : sources) {
    EXPECT_EQ(lint_lines(s, {""}), tw002) << s;
    EXPECT_EQ(lint_lines(s, {}), tw002) << s;
    EXPECT_EQ(lint_lines(s, {"TW"}, "m.py", 0, {"TW002"}), tw002) << s;
  }
  auto rows = lint_snapshot("a/b.py", "\xff", lint_settings({}, {}));
  ASSERT_TRUE(rows && rows->size() == 1);
  EXPECT_EQ((*rows)[0].path, "a/b.py");
  EXPECT_EQ((*rows)[0].severity, "error");
  // An encoding CPython does not know is a refusal, not an undecodable file.
  EXPECT_EQ(lint_lines("# coding: no-such-codec\nx = 1\n", {""}), kNone);
}

TEST(LintPipeline, VerdictsTable) {
  const struct {
    const char* source;
    uint8_t version;
    bool compiles;
  } cases[] = {
      {"", 0, true},
      {"x = 1\n", 0, true},
      {"x = (\n", 0, false},
      {"return 1\n", 0, false},
      {"nonlocal x\n", 0, false},
      {"def f():\n    x = 1\n    global x\n", 0, false},
      {"import os\nfrom __future__ import annotations\n", 0, false},
      {"from __future__ import braces\n", 0, false},
      {"type A[T = int] = T\n", 0, false},
      {"type A[T = int] = T\n", 1, true},
      // The compile stage refuses these although they parse.
      {"def f[T=int, U](): pass\n", 1, false},
      {"class C[T=int, *Ts]: pass\n", 2, false},
      {"match x:\n    case f'a': pass\n", 0, false},
      {"match x:\n    case 'a' | -1 | 1+2j | a.b: pass\n", 0, true},
  };
  for (const auto& c : cases) {
    const auto lines = lint_lines(c.source, {""}, "m.py", c.version);
    EXPECT_EQ(lines != kNone, c.compiles) << c.source;
    // The verdict does not depend on what is selected.
    EXPECT_EQ(lint_lines(c.source, {}, "m.py", c.version), c.compiles ? kEmpty : kNone) << c.source;
  }
  EXPECT_EQ(lint_lines(std::string("x = 1\0\n", 7), {""}), kNone);
}

TEST(LintPipeline, GateSuppressionOrderAndRepeats) {
  const std::string text = "import os, sys; x = 1;\nif x: y = 1;  # noqa: E703\nz = 1;  # noqa\n";
  EXPECT_EQ(lint_lines(text, {"E7", "E401"}),
            (std::vector<std::string>{"1:1 E401 Multiple imports on one line.",
                                      "1:15 E702 Multiple statements on one line (semicolon).",
                                      "1:22 E703 Statement ends with an unnecessary semicolon.",
                                      "2:5 E701 Multiple statements on one line (colon)."}));
  EXPECT_EQ(lint_lines(text, {"E7"}, "m.py", 0, {"E70"}), kEmpty);
  EXPECT_EQ(lint_lines("# ruff: noqa: E7\n" + text, {"E7", "E401"}),
            (std::vector<std::string>{"2:1 E401 Multiple imports on one line."}));
  // Equal findings collapse; at one position codes come out in byte order.
  EXPECT_EQ(lint_lines("assert (x is 1 is 2, 'm')\n", {"F6", "TK1"}),
            (std::vector<std::string>{
                "1:1 F631 Assert test is a non-empty tuple, which is always true.",
                "1:8 TK106 A nonempty tuple assertion tests the tuple's truthiness, not its first element.",
                "1:9 F632 Use == or != to compare literals, not 'is'.",
                "1:9 TK103 Identity comparison uses a non-singleton literal; review whether equality is intended."}));
}

// A file-level comment counts only on a line of its own, as in both peers;
// after code it silences nothing, not even its own line.
TEST(LintPipeline, FileLevelNoqaStandsOnItsOwnLine) {
  const std::vector<std::string> unused = {"1:8 F401 `os` imported but unused."};
  const testing::LintCase cases[] = {
      {"import os\nx = 1  # flake8: noqa\n", unused},
      {"import os\nx = 1  # ruff: noqa: F401\n", unused},
      {"import os  # ruff: noqa\n", unused},
      {"import os\nx = '''\n'''  # flake8: noqa\n", unused},
      {"import os\n  # flake8: noqa\n", {}},
      {"import os\nx = [\n    1,\n\t# ruff: noqa: F4\n]\n", {}},
  };
  for (uint8_t v : {0, 1, 2})
    for (const auto& c : cases) EXPECT_EQ(lint_lines(c.source, {"F"}, "mod.py", v), c.expected) << c.source;
}

// A comment can stand only at the end of the last of the lines that a
// string or a backslash joins, so its noqa covers all of them, as flake8's
// and ruff's do; lines inside brackets keep their own comments.
TEST(LintPipeline, NoqaAtTheEndOfJoinedLines) {
  const testing::LintCase cases[] = {
      {"def f():\n    msg = '''\n    %s\n    ''' % (1, 2)  # noqa: F507\n    return msg\n", {}},
      {"def f():\n    msg = '''\n    %s\n    ''' % (1, 2)  # noqa: F841\n    return msg\n",
       {"2:11 F507 '...' % ... has 1 placeholder(s) but 2 substitution(s)."}},
      {"def f():\n    return '''\n    {}\n    '''.format(1, 2)  # noqa: F523\n", {}},
      {"x = f'''\nabc\n'''  # noqa: F541\n", {}},
      {"def f():\n    unused = '''\n    '''  # noqa: F841\n", {}},
      {"def f():\n    unused = \\\n        1  # noqa: F841\n", {}},
      {"import os, \\\n    sys  # noqa: E401, F401, TK202\n", {}},
      {"x = 1\nimport os, \\\n    sys  # noqa: E402, E401, F401, TK202\n", {}},
      {"import os\nimport os, \\\n    sys  # noqa: F811, F401, E401, TK202\nprint(os)\n", {}},
      // The first line of a multi-line import silences its redefinitions
      // as it does its unused names.
      {"from m import a, b\nfrom m import (  # noqa: F811\n    a,\n    b,\n)\nprint(a, b)\n", {}},
      {"def f(foo):\n    unused = foo(\n        '''\n        ''')  # noqa: F841\n",
       {"2:5 F841 Local variable `unused` is assigned to but never used."}},
  };
  for (const auto& c : cases) EXPECT_EQ(lint_lines(c.source, {"E4", "F", "TK202"}), c.expected) << c.source;
}

// A name inside a string annotation is reported on the line where the
// string starts, so that line's noqa comment is the one that silences it,
// however far down a concatenated string the name stands (as in both peers).
TEST(LintPipeline, NoqaWhereAStringAnnotationStarts) {
  const testing::LintCase cases[] = {
      {"from typing import Dict, List\ny: (\"L\"  # noqa: F821\n   \"ist[Dict[str, int], Undefined]\")\n", {}},
      {"from typing import Dict, List\nz: (\"L\"\n   \"ist[Dict[str, int], Undefined]\")  # noqa: F821\n",
       {"2:5 F821 Undefined name `Undefined`."}},
  };
  for (const auto& c : cases) EXPECT_EQ(lint_lines(c.source, {"F"}), c.expected) << c.source;
}

TEST(LintPipeline, UnreadImportsAreNotReportedWhereImportsExport) {
  const struct {
    const char* path;
    bool reported;
  } cases[] = {
      {"mod.py", true},          {"pkg/__init__.py", false},  {"pkg/./__init__.py/", false},
      {"__init__.py", false},    {"stubs/mod.pyi", false},    {"a.b.pyi", false},
      {"mod.PYI", true},         {".pyi", true},              {"pkg/.pyi", true},
      {"__init__.pyc", true},    {"pkg/..", true},            {"", true},
  };
  for (const auto& c : cases) {
    const auto lines = lint_lines("import os\n", {"TK202"}, c.path);
    EXPECT_EQ(lines.size() == 1 && lines[0].find("TK202 Import 'os'") != std::string::npos, c.reported) << c.path;
  }
}

// E721 and the TK codes share one lexical audit. A file the audit cannot
// follow (a wildcard import, dynamic namespace access) keeps its TK codes
// silent while E721 still decides on the resolved reads, whichever of them
// is selected.
TEST(LintPipeline, OneAuditForTypeComparisonsAndTheTkCodes) {
  const std::string tk202 = "1:8 TK202 Import 'os' has no lexical read; review exports and side effects.";
  const std::string tk201 = "2:9 TK201 No lexical binding found for 'x'; dynamic availability is unverified.";
  const std::string e721 = "2:4 E721 Use 'is' or isinstance() to compare types.";
  const struct {
    const char* source;
    std::vector<std::string> select;
    std::vector<std::string> expected;
  } cases[] = {
      {"import os\nif type(x) == int:\n    pass\n", {"E721", "TK201", "TK202"}, {tk202, e721, tk201}},
      {"import os\nif type(x) == int:\n    pass\n", {"TK201", "TK202"}, {tk202, tk201}},
      {"import os\nif type(x) == int:\n    pass\n", {"E721"}, {e721}},
      {"import os\nif type(x) == int:\n    pass\nglobals()['y'] = 1\n", {"E721", "TK201", "TK202"}, {e721}},
      {"import os\nif type(x) == int:\n    pass\nglobals()['y'] = 1\n", {"TK201", "TK202"}, {}},
      {"from m import *\nif type(x) == int:\n    pass\n", {"E721", "TK201", "TK202"},
       {"2:4 E721 Use 'is' or isinstance() to compare types."}},
      // A parameter named `type` is no builtin read; `int` still is.
      {"import os\ndef f(type):\n    return type(1) == int\n", {"E721", "TK201", "TK202"},
       {tk202, "3:12 E721 Use 'is' or isinstance() to compare types."}},
  };
  for (const auto& c : cases) EXPECT_EQ(lint_lines(c.source, c.select), c.expected) << c.source;
}

// The sanitizer build runs the large inputs at a tenth of their size: the
// point there is memory safety, and linear work shows at any size.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kShrink = 10;
#else
constexpr int kShrink = 1;
#endif

// Every code selected, on the 64 MiB analysis thread. The answers are
// checked, not the seconds: a quadratic step would show as a test that runs
// for minutes.
std::optional<std::vector<Row>> lint_big(const std::string& text) {
  return run_on_analysis_thread([&] { return lint_snapshot("big.py", text, lint_settings({""}, {}), 0); });
}

size_t count_code(const std::vector<Row>& rows, std::string_view code) {
  size_t n = 0;
  for (const Row& r : rows) n += r.code == code;
  return n;
}

TEST(LintPipeline, LargeAndDeepInputs) {
  std::string one_line;
  const int statements = 250000 / kShrink;  // 1 MB on one line
  for (int i = 0; i < statements; ++i) one_line += "a=1;";
  auto r = lint_big(one_line);
  ASSERT_TRUE(r);
  EXPECT_EQ(count_code(*r, "E702"), statements - 1u);
  EXPECT_EQ(count_code(*r, "E703"), 1u);

  std::string dict = "d = {";
  for (int i = 0; i < 200000 / kShrink; ++i) dict += std::to_string(i) + ": f'{x}', ";  // 2 MB
  dict += "7: 0}\n";
  r = lint_big(dict);
  ASSERT_TRUE(r);
  EXPECT_EQ(count_code(*r, "F601"), 1u);

  std::string fstrings = "x = [";
  const int fstring_pairs = 100000 / kShrink;
  for (int i = 0; i < fstring_pairs; ++i) fstrings += "f'a', f'{b}', ";
  fstrings += "]\n";
  r = lint_big(fstrings);
  ASSERT_TRUE(r);
  EXPECT_EQ(count_code(*r, "F541"), static_cast<size_t>(fstring_pairs));

  std::string chain = "x = a";
  for (int i = 0; i < 10000; ++i) chain += " == None";
  r = lint_big(chain + "\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(count_code(*r, "E711"), 10000u);

  // What CPython 3.12 accepts is linted; what it refuses gives None.
  const struct {
    std::string text;
    bool compiles;
  } deep[] = {
      {"x = " + std::string(199, '(') + "1" + std::string(199, ')') + "\n", true},
      {"x = " + std::string(1000, '[') + std::string(1000, ']') + "\n", false},
      {"x = " + std::string(100000, '-') + "1\n", false},
      {[] {
         std::string s = "f = ";
         for (int i = 0; i < 2000; ++i) s += "lambda: ";
         return s + "1\n";
       }(),
       true},
      {[] {
         std::string s = "x = ";
         for (int i = 0; i < 100; ++i) s += "f'{";
         s += "1";
         for (int i = 0; i < 100; ++i) s += "}'";
         return s + "\n";
       }(),
       true},
  };
  for (const auto& d : deep) {
    r = lint_big(d.text);
    EXPECT_EQ(r.has_value(), d.compiles) << d.text.substr(0, 40);
  }
}

}  // namespace
}  // namespace tw::engine
