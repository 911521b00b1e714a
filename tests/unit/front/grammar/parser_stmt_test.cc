// The parser's statements, match statements and error reporting against
// CPython: every row was answered by CPython 3.12.1, 3.13.0 or 3.14
// (tools/gen/gen_parser_stmt_cases.py).
#include <pthread.h>

#include <cstdio>
#include <string>
#include <vector>

#include "front/grammar/lib.h"
#include "front/grammar/parser.h"
#include "front/lexer/version.h"
#include "front/tree/dump.h"
#include "gtest/gtest.h"

namespace tw::parse {
namespace {

struct Case {
  unsigned minor;
  const char* source;
  const char* expected;
};

const Case kCases[] = {
#include "tests/unit/front/grammar/parser_stmt_cases.inc"
};

std::string answer(std::string_view src, unsigned minor) {
  Parsed r = parse_version(src, lex::version_index(minor));
  if (!r.ok()) {
    SyntaxErrorTuple t = syntax_error_tuple(src, std::move(*r.error));
    return "error: " + std::to_string(t.line) + ":" + std::to_string(t.column) + ": " + t.message;
  }
  return dump_module(r.module, true);
}

// Rows where the parser knowingly differs from CPython (see
// tests/diff/known_differences.txt).
bool known_difference(const Case& c) {
  // 3.12 hints "Maybe you meant '=='" inside a type-parameter default, a
  // 3.13 form; the front end reports plain "invalid syntax".
  return c.minor == 12 && std::string_view(c.source) == "type A[T = int] = list[T]\n";
}

TEST(ParserStmt, MatchesCPython) {
  int failures = 0;
  for (const Case& c : kCases) {
    if (known_difference(c)) continue;
    std::string got = answer(c.source, c.minor);
    if (got != c.expected) {
      ++failures;
      ADD_FAILURE() << "3." << c.minor << " source: " << ::testing::PrintToString(std::string(c.source))
                    << "\n  cpython: " << c.expected << "\n  ours:    " << got;
    }
  }
  EXPECT_EQ(failures, 0);
}

// CPython 3.13.0 and 3.14 refuse a self-documenting field in a format
// specifier that is itself inside one, with a ValueError from the tree's
// validation rather than a SyntaxError: only the verdict is compared.
// (3.12.1 refuses `=` in any specifier; the front end follows the later 3.12
// releases, which accept it.)
TEST(ParserStmt, SelfDocumentingFieldsTwoSpecifiersDeep) {
  struct Row {
    const char* source;
    bool refused;  // under 3.13 and 3.14; 3.12 accepts every row
  } rows[] = {
      {"f'{x:{y:{z=}}}'\n", true},           {"f'{x:{y:{z=!r:>3}}}'\n", true},
      {"t'{x:a{y:b{z = :}c}d}'\n", true},    {"f'{x:{y:{z=:}}} {a=:>3}'\n", true},
      {"f'{x:{y=:>3}}'\n", false},           {"f'{x:{y:{z!r:}}}{a=:b}'\n", false},
      {"f'{x:{y:{f\"{z=:}\"}}}'\n", false},
  };
  for (const Row& r : rows) {
    for (unsigned minor : {12u, 13u, 14u}) {
      if (minor == 12 && r.source[0] == 't') continue;
      bool refused = !parse_version(r.source, lex::version_index(minor)).ok();
      EXPECT_EQ(refused, r.refused && minor > 12) << "3." << minor << ": " << r.source;
    }
  }
}

TEST(ParserStmt, CommentsAndEndOfInput) {
  ParsedWithComments r = parse_with_comments("x = 1  # note\n# alone\n");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.comments.size(), 2u);
  EXPECT_EQ(r.comments[0], std::make_pair(size_t{7}, size_t{13}));
  Parser p = Parser::new_version("if x:  # c\n    pass\n", 0);
  ASSERT_EQ(p.kinds.size(), 9u);
  EXPECT_EQ(p.locs[3], (Loc{1, 7, 1, 11}));  // the NEWLINE starts at the comment
  EXPECT_EQ(p.locs[8], (Loc{2, 8, 2, 8}));   // ENDMARKER at the end of the last line
  EXPECT_EQ(p.specifics[0], KW_IF);
}

TEST(ParserStmt, TokenPreparation) {
  struct Row {
    const char* src;
    Loc end;  // the ENDMARKER
  } rows[] = {
      {"", {1, 0, 1, 0}},           {"x = 1", {1, 5, 1, 5}},  {"x = 1\n", {1, 5, 1, 5}},
      {"x\r\ny\r\n", {2, 1, 2, 1}}, {"\n\n", {2, 0, 2, 0}},    {"if x:\n    y\n", {2, 5, 2, 5}},
      {"a\rbc", {2, 2, 2, 2}},
  };
  for (const Row& r : rows) {
    Parser p = Parser::new_version(r.src, 0);
    EXPECT_EQ(p.locs.back(), r.end) << ::testing::PrintToString(std::string(r.src));
  }
  Parser a = Parser::new_version("\xc3\xa9 = 1", 0);
  EXPECT_EQ(a.locs[0], (Loc{1, 0, 1, 2}));
  EXPECT_EQ(a.locs[1], (Loc{1, 3, 1, 4}));
  Parser b = Parser::new_version("f(a,\n  b) + match + _", 0);
  std::vector<uint32_t> depths(b.depths.begin(), b.depths.begin() + 6);
  EXPECT_EQ(depths, (std::vector<uint32_t>{0, 1, 1, 1, 1, 0}));  // the NL inside is dropped
  EXPECT_EQ(b.specifics[7], SOFT_MATCH);
  EXPECT_EQ(b.specifics[9], SOFT_UNDERSCORE);
  EXPECT_EQ(b.specifics[2], 0);
  Parser c = Parser::new_version("x = 1\ny = 'abc\n", 0);  // tokenizer error on line 2
  ASSERT_TRUE(c.lexer_error.has_value());
  EXPECT_EQ(c.locs.back(), (Loc{2, 0, 2, 0}));
  EXPECT_EQ(c.kinds.back(), Kind::ENDMARKER);
}

TEST(ParserStmt, SyntaxErrorTuple) {
  struct Row {
    const char* src;
    uint32_t line, col, offset, want;
  } rows[] = {
      {"\xc3\xa9 = = 1\n", 1, 5, 0, 5},  // five bytes hold four characters
      {"ab\n", 1, 2, 0, 3},              // the end of the line
      {"a\rb = = 1\n", 2, 4, 0, 5},      // a lone CR ends a line
      {"a\n", 3, 4, 0, 1},               // no such line
      {"", 1, 0, 0, 1},
      {"x\n", 1, 0, 7, 7},  // an explicit offset wins
      {"x\n", 1, 0, kOffsetZero, 0},
  };
  for (const Row& r : rows) {
    SyntaxErrorTuple t = syntax_error_tuple(r.src, ParseError{"m", r.line, r.col, r.offset});
    EXPECT_EQ(t.column, r.want) << ::testing::PrintToString(std::string(r.src));
  }
}

// Deep inputs are refused or parsed, never a crash, on the 64 MiB stack the
// front end runs on.
void* deep_inputs(void* arg) {
  auto* failures = static_cast<int*>(arg);
  struct Row {
    std::string src;
    bool ok;
  };
  std::string n7000;
  for (int i = 0; i < 7000; ++i) n7000 += "-";
  std::string nots;
  for (int i = 0; i < 7000; ++i) nots += "not ";
  std::string lambdas;
  for (int i = 0; i < 7000; ++i) lambdas += "lambda:";
  std::string sum = "x";
  for (int i = 0; i < 100000; ++i) sum += "+1";
  std::string parens(1000000, '(');
  std::string blocks;
  for (int i = 0; i < 99; ++i) blocks += std::string(i, ' ') + "if x:\n";
  blocks += std::string(99, ' ') + "pass\n";
  std::string elifs = "if a: pass\n";
  for (int i = 0; i < 6000; ++i) elifs += "elif b: pass\n";
  std::string fewer_elifs = "if a: pass\n";
  for (int i = 0; i < 5000; ++i) fewer_elifs += "elif b: pass\n";
  std::string cases = "match x:\n    case " + std::string(150, '[') + "y" + std::string(150, ']') + ": pass\n";
  Row rows[] = {
      {n7000 + "1\n", false}, {nots + "x\n", false}, {lambdas + "x\n", false},
      {sum + "\n", true},     {parens, false},       {blocks, true},
      {cases, true},          {elifs, false},        {fewer_elifs, true},
  };
  for (const Row& r : rows) {
    Parsed p = parse_version(r.src, 0);
    if (p.ok() != r.ok) {
      ++*failures;
      std::fprintf(stderr, "deep input %.20s... (%zu bytes): %s\n", r.src.c_str(), r.src.size(),
                   p.ok() ? "accepted" : p.error->message.c_str());
    }
  }
  return nullptr;
}

TEST(ParserStmt, DeepInputsOn64MiBStack) {
  int failures = 0;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t{64} << 20);
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, &attr, deep_inputs, &failures), 0);
  pthread_join(t, nullptr);
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace tw::parse
