#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "front/grammar/lib.h"
#include "front/tree/repr.h"

namespace tw::parse {
namespace {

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

// What the parser makes of one literal expression, in the answer format of
// tools/gen/gen_literal_cases.py.
std::string literal_answer(std::string_view source, uint8_t version) {
  Parsed p = parse_version(source, version);
  if (!p.ok())
    return "error " + p.error->message + " @" + std::to_string(p.error->line) + ":" + std::to_string(p.error->col);
  if (p.module.body.size() != 1 || p.module.body[0]->kind != StmtKind::Expr) return "not one expression";
  const Expr* e = p.module.body[0]->expr.value;
  if (e->kind != ExprKind::Constant) return "not a constant";
  const Constant& c = e->constant.value;
  std::string out = "ok ";
  if (c.kind == ConstantKind::Str) {
    out += "str";
    char buf[16];
    for (char32_t cp : c.str) {
      std::snprintf(buf, sizeof buf, " %X", static_cast<unsigned>(cp));
      out += buf;
    }
  } else {
    write_constant(out, c);
  }
  if (e->constant.kind == "u") out += " kind=u";
  return out;
}

// Strings, bytes and numbers through the whole parser, against CPython of
// each version (tools/gen/gen_literal_cases.py): values, u kinds, mixing
// errors and decoding errors with their positions.
TEST(LiteralSource, MatchesCPythonPerVersion) {
  std::ifstream in(TW_SOURCE_DIR "/tests/data/literal_cases.txt");
  size_t rows = 0;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
    ASSERT_EQ(f.size(), 4u) << line;
    std::string source = percent_decode(f[0]), want;
    for (uint8_t version = 0; version < 3; ++version) {
      if (f[1 + version] != "=") want = f[1 + version];
      EXPECT_EQ(literal_answer(source, version), want) << f[0] << " version " << int(version);
    }
    ++rows;
  }
  EXPECT_GT(rows, 80u);
}

}  // namespace
}  // namespace tw::parse
