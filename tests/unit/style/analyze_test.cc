// The analysis driver: decoding and refusals, the choice of module constants
// and type aliases, the rule gate and noqa comments, sorting, severities, the
// TW000 guard, and inputs whose size or depth could make a careless pass slow
// or crash it.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "engine/base/analysis_thread.h"
#include "engine/style/check_table.h"
#include "front/base/internal_error.h"
#include "tests/unit/style/style_fixture.h"

namespace tw::engine::testing {
namespace {

const char* const kUndecodable = "File is not UTF-8 or declares another encoding.";

TEST(Analyze, UndecodableFilesGiveTheSingleTw002Row) {
  const std::string inputs[] = {
      "x = 1\n\xff\n",
      "# -*- coding: latin-1 -*-\nx = 1\n",
      "#!/usr/bin/python\n# vim: set fileencoding=cp1252 :\nx = 1\n",
  };
  // Nothing is selected and every TW code is ignored, yet the TW002 row still appears, so that row
  // bypasses the gate.
  Settings nothing = settings_for({});
  nothing.ignore = {"TW"};
  for (const std::string& raw : inputs) {
    Analysis a = analyze("p", raw, nothing);
    ASSERT_NE(a.rows(), nullptr) << raw;
    ASSERT_EQ(a.rows()->size(), 1u) << raw;
    const Row& r = a.rows()->front();
    EXPECT_EQ(r.path, "p");
    EXPECT_EQ(r.line, 1u);
    EXPECT_EQ(r.column, 1u);
    EXPECT_EQ(r.code, "TW002");
    EXPECT_EQ(r.severity, "error");
    EXPECT_EQ(r.message, kUndecodable);
  }
}

TEST(Analyze, RefusedFilesAreUnparsed) {
  struct Case {
    const char* name;
    std::string raw;
    std::string message;  // empty: any message
  };
  // A refusal marks the analysis unparsed and carries the compile message. A BOM with a different
  // declared encoding is refused as well rather than giving TW002, and its message is left open.
  const Case cases[] = {
      {"NUL in a comment", std::string("x = 1  # a\0b\n", 13), "source code string cannot contain null bytes"},
      {"NUL in a string", std::string("s = '\0'\n", 8), "source code string cannot contain null bytes"},
      {"syntax error", "x = (\n", "'(' was never closed"},
      {"compile-time error", "return 1\n", "'return' outside function"},
      {"BOM with another declared encoding", "\xef\xbb\xbf# coding: latin-1\nx = 1\n", ""},
  };
  for (const Case& c : cases) {
    Analysis a = analyze("p", c.raw, settings_for());
    ASSERT_TRUE(a.unparsed()) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(a.refusal()->message, c.message) << c.name;
    }
  }
}

TEST(Analyze, EmptyAndCommentOnlyFilesGiveNoRows) {
  EXPECT_EQ(rows_of("", settings_for()), std::vector<std::string>{});
  EXPECT_EQ(rows_of("# a comment\n\n# another\n", settings_for()), std::vector<std::string>{});
  // A lone UTF-8 BOM is treated as an empty file.
  EXPECT_EQ(rows_of("\xef\xbb\xbf", settings_for()), std::vector<std::string>{});
}

TEST(Analyze, GateAndSuppression) {
  const std::string source = "'''Doc.'''\ndef f(x: int) -> int:\n    '''F.\n\n    Args:\n        x: a\n\n    Returns:\n        b\n    '''\n    return x\n";
  // Positions point at the name: 'f' at column 5 and 'x' at column 7 of the def line.
  const std::string f_verb = "2:5 TW202 Function 'f' should start with a verb describing its operation.";
  const std::string x_short = "2:7 TW201 Name 'x' is a single character; use a meaningful name.";
  const std::string f_short = "2:5 TW201 Name 'f' is a single character; use a meaningful name.";
  struct Case {
    const char* name;
    std::vector<std::string> select, ignore;
    std::string suffix;  // appended to line 2
    std::vector<std::string> expected;
  };
  // An empty select gives nothing, while a select holding one empty entry gives the same rows as
  // 'TW'. Ignore beats select. Codes match case-sensitively, so 'tw2' selects nothing, but a bare
  // noqa works in any case and drops every row on its line.
  const Case cases[] = {
      {"everything", {"TW"}, {}, "", {f_short, f_verb, x_short}},
      {"empty select", {}, {}, "", {}},
      {"empty select entry", {""}, {}, "", {f_short, f_verb, x_short}},
      {"ignore wins", {"TW2"}, {"TW201"}, "", {f_verb}},
      {"lower-case select", {"tw2"}, {}, "", {}},
      {"noqa for one code", {"TW"}, {}, "  # noqa: TW201", {f_verb}},
      {"noqa for every code", {"TW"}, {}, "  # NOQA", {}},
  };
  for (const Case& c : cases) {
    std::string src = source;
    src.insert(src.find('\n', src.find("def f")), c.suffix);
    Settings s = settings_for(c.select);
    s.ignore = c.ignore;
    EXPECT_EQ(rows_of(src, s), c.expected) << c.name;
  }
  EXPECT_EQ(rows_of("# flake8: noqa: TW201\n" + source.substr(11), settings_for({"TW20"})),
            std::vector<std::string>{"2:5 TW202 Function 'f' should start with a verb describing its operation."});
}

// A noqa comment covers the line it stands on and no other, even where a
// backslash or a multi-line string joins that line to earlier ones (where a
// comment can stand only at the end of the run): the rows of the run's
// other lines stay. The file-level comment still covers every line.
TEST(Analyze, NoqaCoversOnlyItsOwnLine) {
  // 80 characters exceed the 79 limit by one. A TW101 row's column is the limit plus one, as in
  // 1:80 for a 90-character line made of 'name = """' followed by the 80 characters.
  const std::string long_text(80, 'a');
  const std::string x_const = "1:1 TW102 Constant 'x' should be UPPER_CASE ('X').";
  const std::string x_short = "1:1 TW201 Name 'x' is a single character; use a meaningful name.";
  struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"backslash run, bare noqa on its last line", "x = \\\n    1  # noqa\n", {x_const, x_short}},
      {"backslash run, noqa for one code of the last line", "x = 1; \\\ny = 2  # noqa: TW201\n",
       {x_const, x_short, "2:1 TW102 Constant 'y' should be UPPER_CASE ('Y')."}},
      {"backslash run, the noqa's own line", "x = \\\n    '" + long_text + "'  # noqa\n", {x_const, x_short}},
      {"assigned string closed with a bare noqa", "name = \"\"\"" + long_text + "\nend\"\"\"  # noqa\n",
       {"1:1 TW102 Constant 'name' should be UPPER_CASE ('NAME').", "1:80 TW101 Line has 90 characters; limit is 79."}},
      {"module docstring closed lines later", "\"\"\"Doc.\n\n" + long_text + "\n\"\"\"  # noqa: TW101\n",
       {"3:80 TW101 Line has 80 characters; limit is 79."}},
      {"f-string", "msg = f\"\"\"{1}" + long_text + "\n\"\"\"  # noqa\n",
       {"1:80 TW101 Line has 93 characters; limit is 79."}},
      {"string closed with code after it", "text = \"\"\"" + long_text + "\n\"\"\".strip()  # noqa\n",
       {"1:80 TW101 Line has 90 characters; limit is 79."}},
      {"string whose last line is long", "text = \"\"\"\n" + long_text + "\"\"\"  # noqa\n",
       {"1:1 TW102 Constant 'text' should be UPPER_CASE ('TEXT')."}},
      {"bracket continuation", "x = (\n    1)  # noqa\n", {x_const, x_short}},
      {"file-level noqa", "# flake8: noqa: TW101\nname = \"\"\"" + long_text + "\n\"\"\"\n",
       {"2:1 TW102 Constant 'name' should be UPPER_CASE ('NAME')."}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rows_of(c.source, settings_for({"TW101", "TW102", "TW201"})), c.expected) << c.name;
}

TEST(Analyze, RowsAreSortedAndDuplicatesKept) {
  Settings s = settings_for({"TW101", "TW201", "TW303"});
  // A line length of 0 makes any non-empty line too long, which gives two rows at 1:1 ordered by
  // code.
  s.line_length = 0;
  EXPECT_EQ(rows_of("x = 1\n", s),
            (std::vector<std::string>{"1:1 TW101 Line has 5 characters; limit is 0.",
                                      "1:1 TW201 Name 'x' is a single character; use a meaningful name."}));
  std::string later(9, '\n');
  EXPECT_EQ(rows_of("y = 1\n" + later + "z = 1\nx = 1\n", "TW201"),
            (std::vector<std::string>{"1:1 TW201 Name 'y' is a single character; use a meaningful name.",
                                      "11:1 TW201 Name 'z' is a single character; use a meaningful name.",
                                      "12:1 TW201 Name 'x' is a single character; use a meaningful name."}));
  const std::string unknown = "1:5 TW303 Docstring of 'f' describes unknown parameter 'z'.";
  // The repeated z entry gives two identical rows; duplicates are not merged.
  EXPECT_EQ(rows_of("def f():\n    '''F.\n\n    Args:\n        z: a\n        z: a\n    '''\n", "TW303"),
            (std::vector<std::string>{unknown, unknown}));
}

TEST(Analyze, Severities) {
  Settings s = settings_for({"TW101", "TW102", "TW502", "TW503"});
  s.line_length = 3;
  s.function_max_lines = 0;
  s.main_max_lines = 0;
  Analysis a = analyze("p", "abc = 1\ndef f(): pass\nif __name__ == '__main__':\n    pass\n", s);
  ASSERT_NE(a.rows(), nullptr);
  std::vector<std::string> got;
  for (const Row& r : *a.rows()) got.push_back(r.code + "=" + r.severity);
  EXPECT_EQ(got, (std::vector<std::string>{"TW102=warning", "TW101=error", "TW101=error",
                                           "TW502=error", "TW503=error", "TW101=error",
                                           "TW101=error"}));
}

TEST(Analyze, ConstantsAndTypeAliases) {
  struct Case {
    const char* source;
    std::vector<std::string> expected;  // TW102 and TW204 rows
  };
  // A module name bound once to a value is a constant. A second binding, an annotation without a
  // value, __all__ and _ are exempt, and the walrus in the comprehension binds y at module scope.
  // A type-expression value marks an alias and a string value does not, even under a TypeAlias
  // annotation; a bare TypeAlias annotation gives TW204 instead.
  const Case cases[] = {
      {"x = 1\nx = 2\n", {}},
      {"x: int = 1\n", {"1:1 TW102 Constant 'x' should be UPPER_CASE ('X')."}},
      {"x: int\n", {}},
      {"__all__ = ('a', 'b')\n_ = 1\n", {}},
      {"values = [y := 1 for n in m]\ny = 2\n", {}},
      {"Alias = int | None\n", {}},
      {"Alias = typing.Optional[Foo]\n", {}},
      {"Alias = 'int'\n", {"1:1 TW102 Constant 'Alias' should be UPPER_CASE ('ALIAS')."}},
      {"Alias: typing.TypeAlias = 'int'\n", {"1:1 TW102 Constant 'Alias' should be UPPER_CASE ('ALIAS')."}},
      {"Alias: TypeAlias\n", {"1:1 TW204 Name 'Alias' should be snake_case."}},
      {"Alias = int\nAlias2 = 3\n", {"2:1 TW102 Constant 'Alias2' should be UPPER_CASE ('ALIAS2')."}},
      {"alias = int\n", {}},
      {"type Point = tuple[int, int]\n", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rows_of(c.source, settings_for({"TW102", "TW204"})), c.expected) << c.source;
}

// Like rows_of, but runs the given check table instead of the default one.
std::vector<std::string> rows_of_table(std::string_view source, std::span<const rules::Check> table) {
  Analysis a = analyze("p", source, settings_for(), table);
  std::vector<std::string> out;
  for (const Row& r : *a.rows()) out.push_back(format_row(r));
  return out;
}

// Checks for the table tests: the first two throw, and the third reports a TW201 row at 2:1.
void throw_internal(rules::Context&) { throw InternalError("broken invariant"); }
void throw_bad_alloc(rules::Context&) { throw std::bad_alloc(); }
void report_something(rules::Context& c) { c.report("TW201", 2, 1, "kept until the failure"); }

// The failure discards what the checks before it found, and neither the gate
// nor a noqa comment on line 1 touches the TW000 row. Running out of memory
// is no fault of the file: it leaves the analysis as it came.
TEST(Analyze, AFailingCheckGivesTheSingleTw000Row) {
  // report_something runs first, so its row already exists when the throw comes, and the single
  // TW000 row shows that it was dropped.
  const rules::Check internal[] = {report_something, throw_internal};
  const rules::Check bad_alloc[] = {report_something, throw_bad_alloc};
  // These settings select nothing and ignore an empty entry, yet the TW000 row still comes.
  Settings nothing = settings_for({});
  nothing.ignore = {""};
  for (const Settings& settings : {settings_for(), nothing}) {
    Analysis a = analyze("p", "x = 1  # noqa\ny = 2\n", settings, internal);
    ASSERT_NE(a.rows(), nullptr);
    ASSERT_EQ(a.rows()->size(), 1u);
    const Row& r = a.rows()->front();
    EXPECT_EQ(format_row(r), "1:1 TW000 " + std::string(INTERNAL_ERROR_MESSAGE));
    EXPECT_EQ(r.severity, "error");
    // bad_alloc leaves analyze as an exception rather than becoming a row.
    EXPECT_THROW(analyze("p", "x = 1  # noqa\ny = 2\n", settings, bad_alloc), std::bad_alloc);
  }
  const rules::Check fine[] = {report_something};
  EXPECT_EQ(rows_of_table("x = 1  # noqa\ny = 2\n", fine),
            std::vector<std::string>{"2:1 TW201 kept until the failure"});
}

TEST(Analyze, TheCheckTableHasSeventeenChecks) {
  // The count ties this test to the table: adding or removing a check means updating it.
  EXPECT_EQ(rules::check_table().size(), 17u);
}

// Big inputs run on an analysis thread, as the module runs them, and give
// the right verdict; anything quadratic in a line or a file would run into
// the test's time-out (the benchmark measures the speed).
TEST(Analyze, LargeAndDeepInputs) {
  struct Case {
    const char* name;
    std::string source;
    int unparsed;  // 1 or 0; -1 when either verdict is right
  };
  std::string one_line;
  // 250,000 copies of the 4-character 'a=1;' make one line of 1,000,000 bytes.
  for (int i = 0; i < 250000; ++i) one_line += "a=1;";
  // Ten megabytes run in the standard-library sweep; one keeps this test short.
  std::string long_file;
  while (long_file.size() < 1'000'000) long_file += "def get_value(x: int) -> int:\n    '''Get.'''\n    return x + 1\n";
  // Twenty thousand '+ f()' terms make one deeply nested expression. The verdict may go either
  // way, so this case is marked -1.
  std::string chain = "value = 1";
  for (int i = 0; i < 20000; ++i) chain += " + f()";
  const Case cases[] = {
      {"1 MB on one line", one_line, 0},
      {"1 MB of functions", long_file, 0},
      {"a million open brackets", std::string(1'000'000, '('), 1},
      {"twenty thousand chained calls", chain + "\n", -1},
  };
  for (const Case& c : cases) {
    Analysis a = run_on_analysis_thread([&] { return analyze("p", c.source, settings_for()); });
    // A case marked -1 skips the verdict check.
    if (c.unparsed >= 0) {
      EXPECT_EQ(a.unparsed(), c.unparsed == 1) << c.name;
    }
    // rows() may be absent, so the TW000 check runs only when it is present.
    if (a.rows()) {
      for (const Row& r : *a.rows()) EXPECT_NE(r.code, "TW000") << c.name;
    }
  }
}

}  // namespace
}  // namespace tw::engine::testing
