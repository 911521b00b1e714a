/*
 * Checks the helpers the format passes share: newline normalizing and splitting, parsing with
 * compile-stage checks, a token index with character-based columns, type comment classification,
 * the set of protected lines, and slicing by characters. protected_of parses and tokenizes the
 * text, then asks protected_lines for the lines to leave alone; fstrings decides whether f-string
 * lines count.
 */
#include "engine/format/text_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tw::engine {
namespace {

std::vector<uint32_t> sorted(const LineSet& set) { return set.sorted(); }

std::vector<uint32_t> protected_of(const std::string& text, bool fstrings) {
  FormatResult<parse::Module> module = parse_checked(text);
  EXPECT_TRUE(module.ok()) << text;
  FormatResult<TokenIndex> index = build_token_index(text);
  EXPECT_TRUE(index.ok()) << text;
  // If either step failed, an empty list is returned, so the comparison fails alongside the EXPECT
  // above.
  if (!module.ok() || !index.ok()) return {};
  return sorted(protected_lines(index.value(), module.value().body, fstrings));
}

TEST(TextModel, NewlinesAndLinePieces) {
  EXPECT_EQ(format::normalize_newlines("a\r\nb\rz\n"), "a\nb\nz\n");
  // "\r", "\r\n" and "\n" each count as one line end, so "\r\r\n\n" gives three newlines, not
  // four.
  EXPECT_EQ(format::normalize_newlines("\r\r\n\n"), "\n\n\n");
  std::vector<std::string_view> want = {"a", "\r\n", "b", "\r", "z", "\n", ""};
  // The pieces alternate between line content and its terminator and end with whatever follows the
  // last terminator, here an empty piece.
  EXPECT_EQ(split_line_ends("a\r\nb\rz\n"), want);
  EXPECT_EQ(split_line_ends(""), std::vector<std::string_view>{""});
  EXPECT_EQ(split_line_ends("x"), std::vector<std::string_view>{"x"});
}

TEST(TextModel, CheckedParseErrors) {
  struct Case {
    std::string text;
    FormatError want;
  } cases[] = {
      {std::string("x = 1\0\n", 7), FormatError::refused("source code string cannot contain null bytes")},
      {"x = (\n", FormatError::syntax("'(' was never closed", 1)},
      {"x = 1\ny = = 2\n", FormatError::syntax("invalid syntax", 2)},
      // Refused only by the compile-stage checks.
      {"x = 1\nreturn 3\n", FormatError::syntax("'return' outside function", 2)},
      {"def f():\n    nonlocal q\n", FormatError::syntax("no binding for nonlocal 'q' found", 2)},
  };
  for (const Case& c : cases) {
    FormatResult<parse::Module> r = parse_checked(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.want) << c.text;
  }
  EXPECT_TRUE(parse_checked("").ok());
}

TEST(TextModel, TokenIndex) {
  std::string text = "s = \"\"\"a\nb\"\"\"\nname = 'é'  # c\n";
  FormatResult<TokenIndex> r = build_token_index(text);
  ASSERT_TRUE(r.ok());
  const TokenIndex& index = r.value();
  // The four lines are the string's two lines, the name line, and the empty piece after the last
  // newline, which is why index.lines[3] is "".
  ASSERT_EQ(index.lines.size(), 4u);
  EXPECT_EQ(index.lines[3], "");
  // first_at_or_after searches the tokens themselves: starts never go back.
  EXPECT_TRUE(std::is_sorted(index.tokens.begin(), index.tokens.end(), [](const Tok& a, const Tok& b) {
    return std::pair(a.start_line, a.start_col) < std::pair(b.start_line, b.start_col);
  }));
  // Columns count characters: the comment follows a two-byte character.
  LineTokens lines = line_tokens(index.tokens);
  ASSERT_EQ(lines.count(1), 1u);
  ASSERT_EQ(lines[1].size(), 2u);  // the multi-line string is left out
  ASSERT_EQ(lines[3].size(), 4u);
  EXPECT_EQ(lines[3][3].text, "# c");
  // "name = 'é'  " is 12 characters but 13 bytes, so the comment starts at character column 12.
  EXPECT_EQ(lines[3][3].start_col, 12u);
  EXPECT_EQ(lines[3][3].kind, Kind::COMMENT);
  EXPECT_EQ(index.tokens[index.first_at_or_after(3, 5)].text, "=");
  EXPECT_EQ(index.tokens[index.first_at_or_after(3, 6)].text, "'é'");
  EXPECT_EQ(index.first_at_or_after(99, 0), index.tokens.size());

  FormatResult<TokenIndex> bad = build_token_index("x = 'abc\n");
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().is_syntax());
  EXPECT_EQ(bad.error().line, 1u);

  FormatResult<TokenIndex> empty = build_token_index("");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value().lines, std::vector<std::string_view>{""});
  EXPECT_TRUE(line_tokens(empty.value().tokens).empty());
}

TEST(TextModel, TypeCommentKinds) {
  struct Case {
    const char* text;
    int want;
  } cases[] = {
      {"# type: ignore", 1},   {"#type:ignore[misc]", 1}, {"# type: ignore_x", 1}, {"#\t type:\tignore # why", 1},
      {"# type: int", 0},      {"# type: ignored", 0},    {"# type: ignoreé", 0},  {"# type:", 0},
      {"# typo", 2},           {"", 2},                   {"type: ignore", 2},     {"# Type: ignore", 2},
  };
  // In these cases, 1 covers ignore with blanks, tabs, a bracketed code, a trailing comment or an
  // "_x" tail. 0 covers other "type:" comments, including "ignored", "ignoreé" and a bare "type:".
  // 2 covers text without a leading "#", with a capital T, or anything else.
  for (const Case& c : cases) EXPECT_EQ(type_comment_kind(c.text), c.want) << c.text;
}

TEST(TextModel, ProtectedLines) {
  struct Case {
    const char* text;
    bool fstrings;
    std::vector<uint32_t> want;
  } cases[] = {
      {"x = 1\n", true, {}},
      {"x = 1  # note\ny = 2\n", true, {1}},
      {"a = 1\nx = 1  # fmt: off\ny=2\n# fmt: on\nz=3\n", true, {2, 3, 4}},
      {"x = 1  # fmt: off\ny=2\nz=3\n", true, {1, 2, 3, 4}},  // runs to the end
      {"x = 1  # fmt: on\ny=2\n", true, {1}},                 // "on" alone does nothing
      {"x=1  # fmt: skip\ny=2\n", true, {1}},
      {"x=1  # note # fmt: skip\ny=2\n", true, {1}},
      // Not directives: the word must end there, and matching is case-sensitive.
      {"x=1  # fmt: offset\ny=2\n", true, {1}},
      {"x=1  #fmt:skipping\ny=2\n", true, {1}},
      {"x=1  # FMT: OFF\ny=2\n", true, {1}},
      {"x=1  #fmt:skip\ny=2\n", true, {1}},
      {"x = 1 + \\\n    2\ny = 3\n", true, {1, 2}},
      {"# a \\  \nx = 1\ny = 2\n", false, {1, 2}},
      {"s = '''a\nb\nc'''\nt = 1\n", false, {1, 2, 3}},
      {"s = f'{x}'\nt = 1\n", true, {1}},
      {"s = f'{x}'\nt = 1\n", false, {}},
      {"s = f'''{x}\n{y}'''\nt = 1\n", true, {1, 2}},
      {"", true, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(protected_of(c.text, c.fstrings), c.want) << c.text;
}

TEST(TextModel, CharacterSlices) {
  struct Case {
    std::string_view text;
    size_t start, end;
    std::string_view want;
  } cases[] = {
      {"abcdef", 4, 2, ""},        {"abcdef", 1, 3, "bc"},    {"héllo", 1, 3, "él"},
      {"héllo", 0, SIZE_MAX, "héllo"}, {"héllo", 4, SIZE_MAX, "o"}, {"héllo", 9, SIZE_MAX, ""},
      {"héllo", 3, 1, ""},         {"", 0, 5, ""},            {"a😀b", 1, 2, "😀"},
  };
  for (const Case& c : cases) {
    // Both slice by characters: a start beyond the end or beyond the text gives an empty result,
    // SIZE_MAX reaches the end, and a four-byte emoji counts as one character.
    EXPECT_EQ(char_slice(c.text, c.start, c.end), c.want) << c.text << " " << c.start;
    EXPECT_EQ(LineChars(c.text).slice(c.start, c.end), c.want) << c.text << " " << c.start;
  }
  LineChars line("aé😀b");
  EXPECT_EQ(line.size(), 4u);
  EXPECT_EQ(line.char_column(0), 0u);
  // char_column maps a byte offset to a character index: byte 3 starts the emoji, character 2. An
  // offset inside a character or past the end gives the character count, 4.
  EXPECT_EQ(line.char_column(3), 2u);
  EXPECT_EQ(line.char_column(2), 4u);    // inside "é": the whole line
  EXPECT_EQ(line.char_column(100), 4u);  // past the end
  EXPECT_EQ(longest(std::vector<std::string>{}), 0u);
  // longest counts characters, so "ééé" measures 3 although it holds 6 bytes, and an empty list
  // gives 0.
  EXPECT_EQ(longest(std::vector<std::string>{"ab", "ééé", ""}), 3u);
}

}  // namespace
}  // namespace tw::engine
