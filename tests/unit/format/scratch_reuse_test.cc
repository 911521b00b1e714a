// Analysis threads inherit the scratch buffers of the threads before them
// (arena blocks, token arrays, symbol-table blocks, code points, the token
// index): whatever a previous file left there must not change an answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/analysis_thread.h"
#include "engine/format/format.h"

namespace tw::engine {
namespace {

std::string formatted(const std::string& text) {
  return run_on_analysis_thread([&] {
    FormatResult<std::string> r = format_source(text, 88, false);
    return r.ok() ? r.value() : "refused: " + r.error().message;
  });
}

TEST(ScratchReuse, AnswersDoNotDependOnEarlierFiles) {
  std::string big;
  for (int i = 0; i < 4000; ++i)
    big += "def f" + std::to_string(i) + "(a,b=\"\\x41\\n\"):\n    return {a:[b,'\\u00e9'],**g(a)}\n";
  std::vector<std::string> texts = {
      "x=1\n",
      big,
      "class C:\n  def m(self,x):\n    y=lambda z:z+x\n    return [y(i) for i in range(3)]\n",
      "s = 'a\\tb\\N{BULLET}' + b'\\x00'\n# noqa: E501\nprint(s)\n",
      "def g(:\n",
      "import os,sys\nif True:\n    pass\n",
  };
  // Each text alone, then all of them forwards and backwards: the buffers a
  // call finds are different every time, the answers never.
  std::vector<std::string> alone;
  for (const std::string& t : texts) alone.push_back(formatted(t));
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t k = 0; k < texts.size(); ++k) {
      size_t i = pass == 0 ? k : texts.size() - 1 - k;
      EXPECT_EQ(formatted(texts[i]), alone[i]) << "text " << i << ", pass " << pass;
    }
  }
  EXPECT_EQ(alone[0], "x = 1\n");
  EXPECT_NE(alone[1].substr(0, 8), "refused:");
  EXPECT_EQ(alone[4].substr(0, 8), "refused:");
}

}  // namespace
}  // namespace tw::engine
