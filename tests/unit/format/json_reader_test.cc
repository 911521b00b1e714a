/*
 * Tests the notebook JSON reader. A Parser is built over the text, and read_document fills a
 * JsonValue or leaves a message in p.err. Error messages are compared with Python json's wording
 * and positions. The tests also cover decoded values and surrogate handling, the source spans
 * recorded for notebook cells, the nesting-depth refusal and its cost, and dump_string's escaping,
 * checked by reading the output back.
 */
#include "engine/format/json_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tw::engine::notebook {
namespace {

// The reader's message for `text`, or "ok".
std::string read_error(const std::string& text) {
  // A fresh Parser is needed per document, because it holds the error text and the recorded spans.
  Parser p(text);
  JsonValue v;
  // An empty message means the read succeeded.
  return read_document(p, v) ? "ok" : p.err;
}

// Messages and positions as Python's json module reports them (checked with
// json.loads), except that a bad escape names its character and a byte-order
// mark is just an unexpected character; plus the reader's own refusals.
TEST(JsonReader, Errors) {
  struct Case {
    std::string text;
    const char* want;
  } cases[] = {
      {"", "Expecting value: line 1 column 1 (char 0)"},
      {"{} x", "Extra data: line 1 column 4 (char 3)"},
      {"\xEF\xBB\xBF{}", "Expecting value: line 1 column 1 (char 0)"},
      {"[1,]", "Expecting value: line 1 column 4 (char 3)"},
      {"[1 2]", "Expecting ',' delimiter: line 1 column 4 (char 3)"},
      {"{\"a\" 1}", "Expecting ':' delimiter: line 1 column 6 (char 5)"},
      {"{\"a\": 1,}", "Expecting property name enclosed in double quotes: line 1 column 9 (char 8)"},
      {"{\"a\": 1,", "Expecting property name enclosed in double quotes: line 1 column 9 (char 8)"},
      {"{1: 2}", "Expecting property name enclosed in double quotes: line 1 column 2 (char 1)"},
      {"{\"a\": 1 \"b\"}", "Expecting ',' delimiter: line 1 column 9 (char 8)"},
      {"[\"abc", "Unterminated string starting at: line 1 column 2 (char 1)"},
      {"\n  \"é\tx\"", "Invalid control character at: line 2 column 5 (char 5)"},
      {"\"\\x\"", "Invalid \\escape: 'x': line 1 column 2 (char 1)"},
      {"\"\\u12G4\"", "Invalid \\uXXXX escape: line 1 column 3 (char 2)"},
      {"-", "Expecting value: line 1 column 1 (char 0)"},
      {"-x", "Expecting value: line 1 column 1 (char 0)"},
      {"[tru]", "Expecting value: line 1 column 2 (char 1)"},
      {"Nope", "Expecting value: line 1 column 1 (char 0)"},
      {"01", "Extra data: line 1 column 2 (char 1)"},
      {"1.", "Extra data: line 1 column 2 (char 1)"},
      {"1e+", "Extra data: line 1 column 2 (char 1)"},
      {"[NaN]", "Unsupported notebook JSON constant: NaN"},
      {"Infinity", "Unsupported notebook JSON constant: Infinity"},
      {"{\"x\": -Infinity}", "Unsupported notebook JSON constant: -Infinity"},
      {"{\"a\": 1, \"b\": {\"a\": 2, \"a\": 3}}", "Notebook contains duplicate JSON keys"},
      {"[1.5e-3, -0, 0.0E+1, true, false, null, \"\\ud83d\\ude00\"]", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.want) << c.text;
}

TEST(JsonReader, Values) {
  Parser p(" {\"n\": -1.50e3, \"s\": \"a\\u00e9\\ud83d\\ude00\\ud83d\\/\\n\", \"l\": [true, null]} ");
  JsonValue v;
  ASSERT_TRUE(read_document(p, v)) << p.err;
  ASSERT_EQ(v.type, JsonValue::Type::Object);
  ASSERT_NE(v.member("n"), nullptr);
  EXPECT_EQ(v.member("n")->text, "-1.50e3");  // numbers keep their spelling
  const JsonValue* s = v.member("s");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->text, "a\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD/\n");  // é, one emoji, U+FFFD, /, LF
  EXPECT_TRUE(s->lone_surrogate);
  EXPECT_EQ(v.member("l")->items.size(), 2u);
  EXPECT_EQ(v.member("missing"), nullptr);
  JsonValue w;
  Parser q("{\"n\":-1.50e3,\"s\":\"a\\u00e9\\ud83d\\ude00\\ud83d/\\n\",\"l\":[true,null]}");
  ASSERT_TRUE(read_document(q, w));
  // The compact text with an unescaped slash compares equal, so equality looks at decoded values,
  // not spelling or whitespace.
  EXPECT_TRUE(v == w);
}

TEST(JsonReader, SourceSpans) {
  std::string text =
      "{\"source\": \"no\", \"cells\": [{\"source\": \"a\"}, {\"x\": {\"source\": \"no\"}}, "
      "{\"source\": [\"b\", \"c\"]}], \"more\": {\"cells\": [{\"source\": \"no\"}]}}";
  Parser p(text);
  JsonValue v;
  ASSERT_TRUE(read_document(p, v)) << p.err;
  // Spans are recorded only for "source" members of objects sitting directly in the top-level
  // "cells" array. The top-level "source", the one nested under "x" and those under "more" are all
  // skipped.
  ASSERT_EQ(p.spans.size(), 2u);
  EXPECT_EQ(p.spans[0].cell, 0u);
  EXPECT_EQ(text.substr(p.spans[0].start, p.spans[0].end - p.spans[0].start), "\"a\"");
  // The cell number is the object's index in "cells", so cell 1 contributes nothing. The span
  // covers the raw value text, quotes or brackets included.
  EXPECT_EQ(p.spans[1].cell, 2u);
  EXPECT_EQ(text.substr(p.spans[1].start, p.spans[1].end - p.spans[1].start), "[\"b\", \"c\"]");
}

// Deep nesting is refused at a fixed depth, in constant stack, and without
// copying anything per level: 100 KB of "[" must not take memory or time.
TEST(JsonReader, DeepNestingIsRefused) {
  std::string nested(kMaxDepth, '[');
  nested += std::string(kMaxDepth, ']');
  EXPECT_EQ(read_error(nested), "ok");
  // The expected message puts the refusal at char 1000, the first bracket beyond the limit.
  EXPECT_EQ(read_error("[" + nested + "]"), "Notebook JSON is nested too deeply: line 1 column 1001 (char 1000)");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_NE(read_error(std::string(100000, '[')), "ok");
  std::string cells = "{\"cells\": " + std::string(200000, '[');
  // Deep nesting under "cells" is refused as well, even though that path records spans.
  EXPECT_NE(read_error(cells), "ok");
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0);
}

TEST(JsonReader, DumpString) {
  struct Case {
    std::string text;
    const char* want;
  } cases[] = {
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {"é😀/", "\"é😀/\""},
  };
  for (const Case& c : cases) {
    std::string out;
    dump_string(c.text, out);
    EXPECT_EQ(out, c.want);
    // What is written reads back as the same text.
    Parser p(out);
    JsonValue v;
    ASSERT_TRUE(read_document(p, v));
    EXPECT_EQ(v.text, c.text);
  }
}

}  // namespace
}  // namespace tw::engine::notebook
