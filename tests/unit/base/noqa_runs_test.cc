// The runs of lines that strings and backslashes join, over which one
// noqa comment reaches in the lint pass, and the style rules' gate, which
// keys a comment to its own line even when it is given the runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/rules.h"
#include "engine/base/source.h"
#include "front/grammar/parser.h"

namespace tw::engine {
namespace {

// A comment can end only the last of the lines that a string or a
// backslash joins; its noqa covers each of them. Lines in brackets stay
// apart, and a backslash inside a comment or a string joins nothing.
TEST(Noqa, JoinedLines) {
  struct Case {
    const char* text;
    std::vector<size_t> last;  // noqa_line of lines 1, 2, ...
  };
  const Case cases[] = {
      {"x = '''\na\n'''  # noqa\ny = 1\n", {3, 3, 3, 4}},
      {"import os, \\\n    sys  # noqa\n", {2, 2}},
      {"a = 1 + \\\r\n 2 + \\\r 3  # noqa\r\n", {3, 3, 3}},
      {"x = \\\n'''\na\n'''  # noqa\n", {4, 4, 4, 4}},
      {"f(1,\n  '''\n''')  # noqa\n", {1, 3, 3}},
      {"x = (\n1)  # noqa\n", {1, 2}},
      {"x = 1  # a \\\ny = 2  # noqa\n", {1, 2}},
      {"x = '\\\n'  # noqa\n", {2, 2}},
      {"x = f'''{\n1}\n'''  # noqa\n", {3, 3, 3}},
      {"x = f'{1}' \\\n  f'''{2\n}''' + '''\n'''  # noqa\ny = '''\n'''  # noqa\n", {4, 4, 4, 4, 6, 6}},
      // Without any comment the runs are not needed, so none are kept.
      {"x = '''\na\n'''\n", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    tw::parse::Parser p = tw::parse::Parser::new_version(c.text, 0);
    SourceFile f(c.text, p.comments, line_joins(p, p.comments));
    for (size_t line = 1; line <= c.last.size(); ++line)
      EXPECT_EQ(f.noqa_line(line), c.last[line - 1]) << c.text << " line " << line;
  }
  std::string text = "s = '''\n%s\n''' % (1, 2)  # noqa: F507\nt = '''\n'''  # noqa: E\n";
  tw::parse::Parser p = tw::parse::Parser::new_version(text, 0);
  SourceFile f(text, p.comments, line_joins(p, p.comments));
  EXPECT_TRUE(f.suppressed(1, "F507"));
  EXPECT_TRUE(f.suppressed(3, "F507"));
  EXPECT_FALSE(f.suppressed(1, "F523"));
  EXPECT_FALSE(f.suppressed(4, "F507"));
  EXPECT_TRUE(f.suppressed(4, "E501"));
}

// The same table, read both ways: the lint pass's `suppressed` reaches over
// the run to the comment at its end; `Context::report` takes the comment of
// the finding's own line only (or the file's), whatever runs the source
// record holds.
TEST(Noqa, TheStyleGateKeysToTheLineItself) {
  struct Case {
    const char* text;
    size_t line;
    const char* code;
    bool over_run;  // SourceFile::suppressed
    bool own_line;  // dropped by Context::report
  };
  const Case cases[] = {
      {"x = \\\n  1  # noqa\n", 1, "TW102", true, false},
      {"x = \\\n  1  # noqa\n", 2, "TW102", true, true},
      {"x = 1; \\\ny = 2  # noqa: TW201\n", 1, "TW201", true, false},
      {"x = 1; \\\ny = 2  # noqa: TW201\n", 1, "TW102", false, false},
      {"s = '''\nlong\n'''  # noqa: TW101\n", 2, "TW101", true, false},
      {"s = '''\nlong\n'''  # noqa: TW101\n", 3, "TW101", true, true},
      {"s = f'''{1}\n'''.strip()  # noqa\n", 1, "TW101", true, false},
      {"x = (\n  1)  # noqa\n", 1, "TW102", false, false},
      {"# ruff: noqa: TW101\ns = '''\n'''\n", 2, "TW101", true, true},
  };
  Settings settings;
  settings.profile = "standard";
  settings.select = {"TW"};
  for (const Case& c : cases) {
    tw::parse::Parser p = tw::parse::Parser::new_version(c.text, 0);
    SourceFile f(c.text, p.comments, line_joins(p, p.comments));
    EXPECT_EQ(f.suppressed(c.line, c.code), c.over_run) << c.text << " line " << c.line;
    rules::Context ctx{.source = f, .settings = settings};
    ctx.report(c.code, c.line, 1, "m");
    EXPECT_EQ(ctx.findings.empty(), c.own_line) << c.text << " line " << c.line;
  }
}

}  // namespace
}  // namespace tw::engine
