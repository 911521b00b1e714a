/*
 * Checks format_notebook on whole notebook texts, byte for byte. Inputs and expected outputs are
 * built the same way: notebook wraps a cells array and metadata in a version 4 document, code
 * wraps a source value in a code cell, and result runs the formatter and turns a refusal into
 * "error: " plus its message. The tests cover how code cell sources are rewritten, blank and empty
 * sources, each refusal message, the language metadata that is accepted, and the line-length
 * check.
 */
#include "engine/format/notebook.h"

#include <gtest/gtest.h>

#include <string>

namespace tw::engine {
namespace {

// A notebook around the given cells JSON (and optional metadata JSON).
std::string notebook(const std::string& cells, const std::string& metadata = "{}") {
  // Inputs and expected outputs both pass through this builder, so a test passes only if every
  // byte outside the rewritten sources comes back as it went in.
  return "{\n \"cells\": " + cells + ",\n \"metadata\": " + metadata +
         ",\n \"nbformat\": 4,\n \"nbformat_minor\": 5\n}\n";
}

std::string code(const std::string& source) {
  // Every code cell carries the same execution_count spelling, 1.50, and the expected outputs
  // repeat it unchanged.
  return "{\"cell_type\": \"code\", \"execution_count\": 1.50, \"metadata\": {}, \"outputs\": [], \"source\": " +
         source + "}";
}

// No line length is passed, so the formatter's default applies, and the flag stays false
// throughout; r.error is read only when ok() is false.
std::string result(const std::string& text, const std::string& path = "nb/demo.ipynb") {
  NotebookResult r = format_notebook(text, path, std::nullopt, false);
  return r.ok() ? r.text : "error: " + *r.error;
}

TEST(Notebook, CodeCellsArePatchedInPlace) {
  // This markdown cell holds unspaced code and an escape, yet it stays identical: only code cells
  // are rewritten.
  std::string md = "{\"cell_type\": \"markdown\", \"metadata\": {}, \"source\": [\"x=1 \\u00e9\\n\"]}";
  struct Case {
    std::string in_cells;
    std::string want_cells;
  } cases[] = {
      // Formatted already: byte for byte, odd spellings included.
      {"[" + md + ", " + code("[\"x = 1\\n\", \"y = \\u0032\\n\"]") + "]",
       "[" + md + ", " + code("[\"x = 1\\n\", \"y = \\u0032\\n\"]") + "]"},
      {"[" + code("\"x=1\"") + "]", "[" + code("\"x = 1\\n\"") + "]"},
      {"[" + code("[\"x=1\\n\",\n   \"y=2\"]") + "]", "[" + code("[\"x = 1\\n\", \"y = 2\\n\"]") + "]"},
      {"[" + code("[\"x=1\\r\\n\", \"y=2\"]") + "]", "[" + code("[\"x = 1\\r\\n\", \"y = 2\\r\\n\"]") + "]"},
      {"[" + code("[\"\\n\", \"   \"]") + "]", "[" + code("[\"\\n\"]") + "]"},
      {"[" + code("[\"s='\\\\u00e9\\\"'\\t\"]") + "]", "[" + code("[\"s = '\\\\u00e9\\\"'\\n\"]") + "]"},
      {"[]", "[]"},
      // A cell's source is already text: a coding declaration in it (even
      // of an unknown encoding) decodes nothing and is just a comment.
      {"[" + code("\"# -*- coding: cp1252 -*-\\nx=1\\n\"") + "]",
       "[" + code("\"# -*- coding: cp1252 -*-\\nx = 1\\n\"") + "]"},
      {"[" + code("\"#coding:uft-8\\r\\nx=1\\r\\n\"") + "]",
       "[" + code("\"#coding:uft-8\\r\\nx = 1\\r\\n\"") + "]"},
  };
  // A string source stays a string and an array stays an array. The cases show a missing final
  // newline added, split array items rejoined on one line with ", ", the first item's CRLF reused
  // for every line, and trailing blank items dropped.
  for (const Case& c : cases) EXPECT_EQ(result(notebook(c.in_cells)), notebook(c.want_cells)) << c.in_cells;
}

TEST(Notebook, EmptyResultIsAnEmptyArray) {
  // Blanks alone format to nothing; an empty source stays as it is.
  std::string md = "{\"cell_type\": \"markdown\", \"source\": \"\"}";
  EXPECT_EQ(result(notebook("[" + code("[\"  \"]") + ", " + md + "]")), notebook("[" + code("[]") + ", " + md + "]"));
  // An empty array and an empty string each keep their own form and are not turned into one
  // another.
  EXPECT_EQ(result(notebook("[" + code("[]") + "]")), notebook("[" + code("[]") + "]"));
  EXPECT_EQ(result(notebook("[" + code("\"\"") + "]")), notebook("[" + code("\"\"") + "]"));
}

// Cell numbers count from 1, and syntax errors name the full path with a #cell suffix but quote
// only its last component, demo.ipynb, inside the parenthesis.
TEST(Notebook, Refusals) {
  std::string ok_cell = code("\"x = 1\\n\"");
  std::string nb4 = "\"nbformat\": 4";
  struct Case {
    std::string text;
    const char* want;
  } cases[] = {
      {"[1, ", "error: Expecting value: line 1 column 5 (char 4)"},
      {"[]", "error: Expected a notebook with nbformat 4"},
      {"{\"nbformat\": 4.0, \"cells\": []}", "error: Expected a notebook with nbformat 4"},
      {"{\"nbformat\": \"4\", \"cells\": []}", "error: Expected a notebook with nbformat 4"},
      {"{\"cells\": []}", "error: Expected a notebook with nbformat 4"},
      {"{" + nb4 + ", \"metadata\": [], \"cells\": []}", "error: Notebook metadata must be an object"},
      {notebook("[]", "{\"language_info\": {\"name\": \"R\"}}"), "error: Only Python notebooks are supported"},
      {notebook("[]", "{\"language_info\": \"python\"}"), "error: Only Python notebooks are supported"},
      {notebook("[]", "{\"kernelspec\": {\"language\": 3}}"), "error: Only Python notebooks are supported"},
      {"{" + nb4 + "}", "error: Notebook cells must be an array"},
      {"{" + nb4 + ", \"cells\": {}}", "error: Notebook cells must be an array"},
      {notebook("[" + ok_cell + ", {}]"), "error: Invalid notebook cell 2"},
      {notebook("[{\"cell_type\": \"heading\", \"source\": \"\"}]"), "error: Invalid notebook cell 1"},
      {notebook("[{\"cell_type\": \"markdown\", \"source\": 3}]"),
       "error: Cell 1 source must be a string or string array"},
      {notebook("[{\"cell_type\": \"raw\", \"source\": [\"a\", null]}]"),
       "error: Cell 1 source must be a string or string array"},
      {notebook("[" + ok_cell + ", {\"cell_type\": \"code\"}]"),
       "error: Cell 2 source must be a string or string array"},
      {notebook("[{\"cell_type\": \"code\", \"source\": \"x\", \"source\": \"y\"}]"),
       "error: Notebook contains duplicate JSON keys"},
      {notebook("[" + ok_cell + "]", "{\"x\": NaN}"), "error: Unsupported notebook JSON constant: NaN"},
      {notebook("[" + ok_cell + ", " + ok_cell + ", " + code("\"x = 1\\nif\\n\"") + "]"),
       "error: Cannot format nb/demo.ipynb#cell=3: invalid syntax (demo.ipynb#cell=3, line 2)"},
      {notebook("[" + code("\"%timeit f()\\n\"") + "]"),
       "error: Cannot format nb/demo.ipynb#cell=1: invalid syntax (demo.ipynb#cell=1, line 1)"},
      // A lone surrogate escape reads as U+FFFD; formatting that would hand
      // back a cell CPython never accepted, silently changed.
      {notebook("[" + code("\"s = '\\ud83d'\\n\"") + "]"),
       "error: Cannot format nb/demo.ipynb#cell=1: Cell source holds a lone surrogate escape"},
  };
  // For the JSON error, "[1, " is four characters long, so the missing value sits at zero-based
  // char 4, which is reported as column 5. nbformat must be the integer 4: 4.0, "4" and a missing
  // key are all refused the same way.
  for (const Case& c : cases) EXPECT_EQ(result(c.text), c.want) << c.text;
  // A markdown cell may hold one: it is never changed.
  std::string md = notebook("[{\"cell_type\": \"markdown\", \"source\": \"\\udc00\"}]");
  // The lone surrogate escape that is refused in a code cell is accepted here, and the notebook
  // comes back unchanged.
  EXPECT_EQ(result(md), md);
}

TEST(Notebook, Languages) {
  // Accepted: no language fields at all, a kernelspec language of "Python3", an uppercase
  // language_info name beside an empty kernelspec, and a language_info with no name.
  for (const char* metadata : {"{}", "{\"kernelspec\": {\"language\": \"Python3\"}}",
                               "{\"language_info\": {\"name\": \"PYTHON\"}, \"kernelspec\": {}}",
                               "{\"language_info\": {\"version\": \"3\"}}"}) {
    std::string nb = notebook("[]", metadata);
    EXPECT_EQ(result(nb), nb) << metadata;
  }
}

TEST(Notebook, PathWithoutSlashAndWidthRefusal) {
  std::string nb = notebook("[" + code("\"x = (\\n\"") + "]");
  // With no slash in the path, the same name appears both before the colon and inside the
  // parenthesis.
  EXPECT_EQ(result(nb, "demo.ipynb"),
            "error: Cannot format demo.ipynb#cell=1: '(' was never closed (demo.ipynb#cell=1, line 1)");
  // The cell itself is valid. The width of 10 lies outside 40 to 200, and the refusal comes back
  // in the per-cell form, naming cell 1.
  NotebookResult r = format_notebook(notebook("[" + code("\"x = 1\\n\"") + "]"), "a.ipynb", 10, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(*r.error, "Cannot format a.ipynb#cell=1: Line length must be a whole number from 40 to 200");
}

}  // namespace
}  // namespace tw::engine
