/*
 * Tests the string-literal helpers. decode_str_version is checked against a per-version table and
 * against bodies ending in a lone backslash. normalize_newlines is checked for whether it copies,
 * lookup_char_name for case rules, merge_parts for how it joins adjacent pieces, and
 * expression_text for how it drops comments. The helpers hex_list, percent_decode and split_tabs
 * turn table rows and results into strings that can be compared. The version argument runs from 0
 * to 2, one step per CPython release in the table comments.
 */
#include "front/literals/strings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tw::parse {
namespace {

// Each code point is written as " %X", so "ok" + hex_list gives "ok 61 62", and an empty result
// gives just "ok".
std::string hex_list(const std::u32string& cps) {
  std::string out;
  char buf[16];
  for (char32_t c : cps) {
    std::snprintf(buf, sizeof buf, " %X", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

// Turns "%XX" into the byte with that hex value, so "a%09b" becomes "a", a tab, then "b". This
// lets table cells hold tabs and other bytes that would break the row format.
std::string percent_decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// getline drops a trailing empty field, so "a\t" yields one field; table cells therefore must not
// be empty.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) out.push_back(field);
  return out;
}

// CPython 3.12, 3.13 and 3.14 on every body, written by tools/gen/gen_string_cases.py.
TEST(DecodeStr, MatchesCPythonPerVersion) {
  // Each row has five tab-separated fields: "r" or not for raw, the percent-encoded body, and one
  // expected answer per version.
  std::ifstream in(TW_SOURCE_DIR "/tests/data/string_cases.txt");
  size_t rows = 0;
  std::u32string out;
  for (std::string line; std::getline(in, line);) {
    auto f = split_tabs(line);
    ASSERT_EQ(f.size(), 5u) << line;
    bool raw = f[0] == "r";
    std::string body = percent_decode(f[1]);
    std::string want;
    for (unsigned version = 0; version < 3; ++version) {
      // "=" means the same answer as the previous version, so want carries over. The first version
      // column must therefore hold a real answer.
      if (f[2 + version] != "=") want = f[2 + version];
      std::string error;
      bool ok = decode_str_version(body, raw, version, out, error);
      EXPECT_EQ(ok ? "ok" + hex_list(out) : "error " + error, want) << f[1] << " version " << version;
    }
    ++rows;
  }
  EXPECT_GT(rows, 500u);
}

TEST(DecodeStr, BodiesNoLiteralCanHold) {
  // A trailing lone backslash only reaches the decoder from f-string middles.
  struct Case {
    const char* body;
    const char* want;
  } cases[] = {
      {"\\", "ok 5C"},
      {"ab\\", "ok 61 62 5C"},
      {"\\N{ab\\",
       "error (unicode error) 'unicodeescape' codec can't decode bytes in position 0-10: malformed \\N "
       "character escape"},
      {"\xC3\xA9\\", "ok E9 5C"},
  };
  std::u32string out;
  for (const auto& c : cases) {
    std::string error;
    // Version 0, not raw; the trailing backslash comes out as code point 5C, and the UTF-8 bytes
    // C3 A9 decode to E9.
    bool ok = decode_str_version(c.body, false, 0, out, error);
    EXPECT_EQ(ok ? "ok" + hex_list(out) : "error " + error, c.want) << c.body;
  }
}

TEST(NormalizeNewlines, BorrowsWithoutCarriageReturn) {
  std::string scratch;
  std::string plain = "a\nb";
  // Equal data pointers show that text without a carriage return is returned as is, without a copy
  // into scratch.
  EXPECT_EQ(normalize_newlines(plain, scratch).data(), plain.data());
  // Each lone CR and each CRLF become one LF, so "a\r\r\nb\r" becomes "a\n\nb\n".
  EXPECT_EQ(normalize_newlines("a\r\r\nb\r", scratch), "a\n\nb\n");
  EXPECT_EQ(normalize_newlines("\r\n\r\n", scratch), "\n\n");
}

TEST(LookupCharName, ComputedNamesAreCaseSensitive) {
  struct Case {
    const char* name;
    unsigned version;
    uint32_t want;
  } cases[] = {
      {"CJK UNIFIED IDEOGRAPH-4E00", 0, 0x4E00},
      {"cjk unified ideograph-4e00", 0, 0xFFFFFFFF},
      {"CJK UNIFIED IDEOGRAPH-2EBF0", 0, 0xFFFFFFFF},
      {"CJK UNIFIED IDEOGRAPH-2EBF0", 1, 0x2EBF0},
      {"HANGUL SYLLABLE GA", 0, 0xAC00},
      {"HANGUL SYLLABLE Ga", 0, 0xFFFFFFFF},
      {"hangul syllable ga", 2, 0xFFFFFFFF},
      {"latin small letter a", 0, 0x61},
      {"LATIN SMALL LETTER \xC3\xA9", 2, 0xFFFFFFFF},
  };
  // 0xFFFFFFFF means no match. Ordinary names match in lower case, but computed CJK and Hangul
  // names only match in upper case, and 2EBF0 is only known from version 1.
  for (const auto& c : cases) EXPECT_EQ(lookup_char_name(c.name, c.version), c.want) << c.name;
}

// ---- merge_parts ----

struct Piece {
  // nullptr makes a formatted-value field instead of literal text.
  const char* text;  // ASCII literal text, or nullptr for a field
  // The u prefix, shown as u'...' in render.
  bool u = false;
  bool plain = false;  // a whole plain string rather than an f-string stretch
};

// Constants render as their text in quotes with their start and end columns, and any other
// expression renders as <field col>. Code points are narrowed to char, which only holds for ASCII
// pieces.
std::string render(Span<Expr*> values) {
  std::string out;
  for (Expr* e : values) {
    if (!out.empty()) out += ' ';
    if (e->kind != ExprKind::Constant) {
      out += "<field " + std::to_string(e->loc.col) + ">";
      continue;
    }
    out += e->constant.kind ? "u'" : "'";
    for (char32_t c : e->constant.value.str) out += static_cast<char>(c);
    out += "'@" + std::to_string(e->loc.col) + "-" + std::to_string(e->loc.end_col);
  }
  return out;
}

// Each piece i covers columns 10*i .. 10*i+5 (fields 10*i too).
std::string merge(std::vector<Piece> pieces, bool keep) {
  Arena arena;
  std::vector<Part> parts;
  for (size_t i = 0; i < pieces.size(); ++i) {
    // Piece i starts at column 10*i and ends five later, so "a" and "b" merged give '@0-15'.
    uint32_t col = static_cast<uint32_t>(10 * i);
    if (pieces[i].text == nullptr) {
      Expr* f = arena.make<Expr>();
      f->kind = ExprKind::FormattedValue;
      f->loc = Loc{1, col, 1, col + 5};
      parts.push_back(Part::field(f));
    } else {
      std::u32string text(pieces[i].text, pieces[i].text + std::strlen(pieces[i].text));
      auto value = arena.copy(text.data(), text.size());
      Loc loc{1, col, 1, col + 5};
      parts.push_back(pieces[i].plain ? Part::plain_string(value, loc, pieces[i].u)
                                      : Part::literal(value, loc, pieces[i].u));
    }
  }
  // keep is passed straight to merge_parts; in the table, true leaves each piece separate, empty
  // ones included.
  return render(merge_parts(parts, keep, arena));
}

// With keep false, adjacent pieces join into one constant spanning from the first start to the
// last end, and an empty f-string stretch disappears.
TEST(MergeParts, Table) {
  struct Case {
    std::vector<Piece> pieces;
    bool keep;
    const char* want;
  } cases[] = {
      {{}, false, ""},
      {{}, true, ""},
      {{{"a"}, {"b"}}, true, "'a'@0-5 'b'@10-15"},
      {{{"a"}, {"b"}}, false, "'ab'@0-15"},
      {{{""}}, true, "''@0-5"},
      {{{""}}, false, ""},
      {{{"x", true}, {"y"}}, false, "u'xy'@0-15"},
      // An empty plain string starts the run and its prefix decides the kind
      // (u'' f'a{x}', R'' u'a' f'{x}'); an empty f-string stretch (a line
      // continuation) is dropped, so neither the kind nor the span sees it.
      {{{"", true, true}, {"x"}}, false, "u'x'@0-15"},
      {{{"", false, true}, {"x", true}}, false, "'x'@0-15"},
      {{{"", true}, {"x"}}, false, "'x'@10-15"},
      {{{"", false}, {"x", true}}, false, "u'x'@10-15"},
      {{{"a"}, {"b"}, {nullptr}, {"c"}, {""}}, false, "'ab'@0-15 <field 20> 'c'@30-35"},
      {{{"a"}, {"b"}, {nullptr}, {"c"}, {"", false, true}}, false, "'ab'@0-15 <field 20> 'c'@30-45"},
      {{{"", true, true}, {nullptr}}, false, "<field 10>"},
      {{{""}, {nullptr}, {""}}, false, "<field 10>"},
      {{{"a", true}, {nullptr}, {""}}, true, "'a'@0-5 <field 10> ''@20-25"},
  };
  for (const auto& c : cases) EXPECT_EQ(merge(c.pieces, c.keep), c.want);
}

TEST(ExpressionText, Table) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"x # note\n", "x \n"},
      {"x # note", "x "},
      {"'#' + y", "'#' + y"},
      {"x\r\n# c\r\n", "x\n\n"},
      {"a # one\n+ b # two\n", "a \n+ b \n"},
      {"\"it's\" # c", "\"it's\" "},
      {"'a\"#' # c\nz", "'a\"#' \nz"},
      {"x = ", "x = "},
  };
  // Version 2 with a comment token present: each comment is cut up to, but not including, its
  // newline, and CRLF becomes LF.
  for (const auto& c : cases) EXPECT_EQ(expression_text(c.text, 2, true), c.want) << c.text;
}

// Before 3.14 every `#` cuts to the line end, inside strings too; 3.14 cuts
// only when the field holds a comment token, and then tracks quotes without
// escapes.
TEST(ExpressionText, ByVersion) {
  struct Case {
    const char* text;
    uint8_t version;
    bool comment;
    const char* want;
  } cases[] = {
      {"\"a#b\" =", 0, false, "\"a"},
      {"\"a#b\" =", 1, false, "\"a"},
      {"x # c ' \n+ \"#\" =", 1, true, "x \n+ \""},
      {"\"a#b\" =", 2, false, "\"a#b\" ="},
      {"\" \\\" # x \\\" \"=", 2, false, "\" \\\" # x \\\" \"="},
      {"\" \\\" # x \\\" \" # c\n=", 2, true, "\" \\\" \n="},
      {"x # c ' \n+ \"#\" =", 2, true, "x \n+ \"#\" ="},
      {"x\r\n# c\r\n=", 2, false, "x\n# c\n="},
      {"x\r\n# c\r\n=", 0, false, "x\n\n="},
  };
  // The same text can keep or lose a "#" inside quotes, depending on version and on whether the
  // field holds a comment.
  for (const auto& c : cases)
    EXPECT_EQ(expression_text(c.text, c.version, c.comment), c.want) << c.text << " version " << int(c.version);
}

// What CPython 3.14 keeps of self-documenting fields, written by
// tools/gen/gen_field_text_cases.py.
TEST(ExpressionText, MatchesCPython314) {
  // Each row holds a percent-encoded field text and the percent-encoded text expected after
  // comments are cut.
  std::ifstream in(TW_SOURCE_DIR "/tests/data/field_text_cases.txt");
  size_t rows = 0;
  for (std::string line; std::getline(in, line);) {
    auto f = split_tabs(line);
    ASSERT_EQ(f.size(), 2u) << line;
    EXPECT_EQ(expression_text(percent_decode(f[0]), 2, true), percent_decode(f[1])) << f[0];
    ++rows;
  }
  EXPECT_GT(rows, 10u);
}

}  // namespace
}  // namespace tw::parse
