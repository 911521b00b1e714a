/*
 * Tests how finding rows are built and when rules::Context::report keeps a finding. A row's
 * severity is "error" only for the exact codes in the first list, and "warning" for any other
 * code, including the empty one and longer codes that start with an error code. A row keeps its
 * fields exactly as passed, so the path is not normalized. report keeps a finding only if the
 * settings gate enables its code and no noqa comment on its line covers it.
 */
#include <gtest/gtest.h>

#include "engine/base/rules.h"

namespace tw::engine {
namespace {

TEST(Rows, Severity) {
  for (const char* code : {"TW000", "TW001", "TW002", "TW101", "TW502", "TW503"})
    EXPECT_EQ(row("p", 1, 1, code, "m").severity, "error") << code;
  for (const char* code : {"TW102", "TW501", "E501", "F401", "TK101", "TW1010", ""})
    EXPECT_EQ(row("p", 1, 1, code, "m").severity, "warning") << code;
  Row r = row("dir/../a.py", 3, 7, "TW101", "too long");
  EXPECT_EQ(r.path, "dir/../a.py");
  EXPECT_EQ(r.line, 3u);
  EXPECT_EQ(r.column, 7u);
  EXPECT_EQ(r.code, "TW101");
  EXPECT_EQ(r.message, "too long");
}

TEST(Rules, ReportGoesThroughGateAndNoqa) {
  std::string_view text = "x = 1  # noqa: TW1\ny = 2\nz = 3  # noqa\n";
  SourceFile source(text, {{7, 18}, {32, 38}});
  Settings settings;
  settings.profile = "standard";
  settings.select = {"TW"};
  settings.ignore = {"TW5"};
  rules::Context ctx{.source = source, .settings = settings};
  ctx.report("TW101", 1, 1, "suppressed by the line's noqa");
  // Codes listed after "noqa:" are matched as prefixes, so TW1 covers TW101 but not TW201.
  ctx.report("TW201", 1, 1, "kept: noqa lists TW1 only");
  ctx.report("TW101", 2, 1, "kept: no noqa on line 2");
  ctx.report("TW501", 2, 1, "ignored");
  ctx.report("TW205", 2, 1, "strict only");
  ctx.report("TW201", 3, 5, "suppressed by a bare noqa");
  ctx.report("E501", 2, 1, "not selected");
  ASSERT_EQ(ctx.findings.size(), 2u);
  EXPECT_EQ(ctx.findings[0].code, "TW201");
  EXPECT_EQ(ctx.findings[0].message, "kept: noqa lists TW1 only");
  EXPECT_EQ(ctx.findings[1].code, "TW101");
  EXPECT_EQ(ctx.findings[1].line, 2u);
}

}  // namespace
}  // namespace tw::engine
