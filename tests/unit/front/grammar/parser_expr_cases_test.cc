// Expression forms and their syntax errors, against CPython.
//
// tests/data/parser_expr_cases.txt is written by
// tools/gen/gen_parser_expr_cases.py from CPython 3.12.1, 3.13.0 and 3.14:
// per case the `ast.dump` with positions, "error: LINE:COL: MESSAGE", or
// "error: exception: TYPE: MESSAGE" for another exception than SyntaxError.
#include <gtest/gtest.h>

#if __has_include("front/tree/dump.h")  // the dump writer lands separately
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "front/grammar/lib.h"
#include "front/tree/dump.h"
#include "front/unicode/utf8.h"

namespace tw::parse {
namespace {

// Slots 0, 1 and 2 of expected hold the answers for 3.12, 3.13 and 3.14, which matches the "3." <<
// (12 + v) label below.
struct Case {
  std::string source;
  std::string expected[3];
};

// The JSON string of a "case" line: only the escapes json.dumps writes.
std::string unjson(const std::string& s) {
  std::string out;
  // The loop starts at 1 and stops before the last character, which drops the surrounding quotes.
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    char c = s[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    char n = s[++i];
    switch (n) {
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case 'u': {
        unsigned cp = std::stoul(s.substr(i + 1, 4), nullptr, 16);
        i += 4;
        if (cp >= 0xd800 && cp < 0xdc00 && s.compare(i + 1, 2, "\\u") == 0) {
          unsigned lo = std::stoul(s.substr(i + 3, 4), nullptr, 16);
          cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
          i += 6;
        }
        append_utf8(out, cp);
        break;
      }
      // Any other escape, such as \" or \\, keeps the character after the backslash.
      default: out.push_back(n);
    }
  }
  return out;
}

std::vector<Case> load_cases() {
  std::ifstream in(std::string(TW_SOURCE_DIR) + "/tests/data/parser_expr_cases.txt");
  std::vector<Case> cases;
  std::string line;
  while (std::getline(in, line)) {
    // A "case " line opens a new case. The answer lines after it fill that case, and lines of two
    // characters or fewer are skipped.
    if (line.rfind("case ", 0) == 0) {
      cases.push_back(Case{unjson(line.substr(5)), {}});
    } else if (!cases.empty() && line.size() > 2) {
      std::string answer = line.substr(line.find(' ') + 1);
      // "*" gives one answer to all three versions. Otherwise the first two characters are the
      // minor number, so a line starting "13" fills slot 1.
      if (line[0] == '*') {
        for (auto& e : cases.back().expected) e = answer;
      } else {
        int minor = std::stoi(line.substr(0, 2));
        cases.back().expected[minor - 12] = answer;
      }
    }
  }
  return cases;
}

std::string answer(const std::string& source, uint8_t version) {
  Parsed parsed = parse_version(source, version);
  if (parsed.ok()) return dump_module(parsed.module, true);
  if (parsed.error->exception) return "error: exception: " + std::string(parsed.error->exception) + ": " + parsed.error->message;
  // syntax_error_tuple gives the line, column and message for the error in the source, which this
  // compares with CPython's SyntaxError.
  SyntaxErrorTuple t = syntax_error_tuple(source, *parsed.error);
  return "error: " + std::to_string(t.line) + ":" + std::to_string(t.column) + ": " + t.message;
}

TEST(ParserExprCases, MatchCPython) {
  std::vector<Case> cases = load_cases();
  ASSERT_GT(cases.size(), 200u);
  // Mismatches are counted instead of stopping the test, so every failing case and version is
  // reported.
  int failures = 0;
  for (const Case& c : cases) {
    for (uint8_t v = 0; v < 3; ++v) {
      std::string got = answer(c.source, v);
      if (got != c.expected[v]) {
        ++failures;
        ADD_FAILURE() << "3." << (12 + v) << " source: " << c.source << "\n  want: " << c.expected[v]
                      << "\n  got:  " << got;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace tw::parse

#endif
