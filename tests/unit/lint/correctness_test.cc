// The correctness rules TK101..TK107 over small modules, and the key values
// behind the repeated-key rule.
#include "engine/lint/correctness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "front/grammar/parser.h"

namespace tw::engine::correctness {
namespace {

// Parses with the parser from Parser::new_version(text, 2) and throws when parse_module fails, so
// a row whose source does not parse fails loudly instead of being checked as an empty module.
tw::parse::Module parse(const std::string& text) {
  tw::parse::Parser p = tw::parse::Parser::new_version(text, 2);
  tw::parse::Module m;
  if (!p.parse_module(m)) throw std::runtime_error("test source does not parse");
  return m;
}

// "CODE line:column" (1-based byte column) per finding, sorted: the
// collection order never shows.
std::vector<std::string> findings_of(const std::string& text) {
  tw::parse::Module m = parse(text);
  std::vector<Finding> found;
  check_module(m.body, found);
  std::vector<std::string> out;
  // Columns arrive 0-based and are shifted by one: in "def f(a=[], ...", the '[' sits at byte 8
  // and is reported as 1:9.
  for (const Finding& f : found)
    out.push_back(std::string(f.code) + " " + std::to_string(f.loc.line) + ":" + std::to_string(f.loc.col + 1));
  std::sort(out.begin(), out.end());
  return out;
}

// One table row: a source text and the findings it must produce, listed in any order because both
// sides are sorted before comparison.
struct Case {
  const char* source;
  std::vector<std::string> findings;
};

TEST(Correctness, FindingsPerRule) {
  // A repeated key is reported only at the later occurrence: in "{1: 'a', 1.0: 'b', True: 'c'}"
  // the 1 at byte 5 stays silent, while 1.0 at byte 13 and True at byte 23 become 1:14 and 1:24.
  // The last row expects two equal findings because check_module itself does not merge them.
  const Case cases[] = {
      // TK101: displays and comprehensions, also inside tuples; not calls.
      {"def f(a=[], b=(1, {}), *, c=set(), d={1}, e=None, g=(1, 2)): ...\n",
       {"TK101 1:9", "TK101 1:15", "TK101 1:38"}},
      {"f = lambda x=[]: x\n", {"TK101 1:14"}},
      {"async def f(a={k: 1 for k in ks}, b=[x for x in y], c=(x for x in y)): ...\n",
       {"TK101 1:15", "TK101 1:37"}},
      {"class C:\n    def m(self, *, opts={}): ...\n", {"TK101 2:25"}},
      // TK102: keys Python finds equal.
      {"d = {1: 'a', 1.0: 'b', True: 'c'}\n", {"TK102 1:14", "TK102 1:24"}},
      {"d = {'a': 1, **e, 'a': 2}\n", {"TK102 1:19"}},
      {"d = {(1, 2): 0, (1, 2): 1}\n", {"TK102 1:17"}},
      {"d = {(1, x): 0, (1, x): 1}\n", {}},
      {"d = {1.5: 0, 1.50: 1, 0.1: 2, 0.10000000000000001: 3}\n", {"TK102 1:14", "TK102 1:31"}},
      {"d = {0.1: 0, 0.2: 1, 1: 2, '1': 3, b'1': 4}\n", {}},
      {"d = {0: 0, -0: 1, 0.0: 2, -0.0: 3, 0j: 4, False: 5}\n",
       {"TK102 1:12", "TK102 1:19", "TK102 1:27", "TK102 1:36", "TK102 1:43"}},
      {"d = {-1: 0, -1.0: 1, +1: 2, 1: 3}\n", {"TK102 1:13", "TK102 1:29"}},
      {"d = {1e999: 0, 1e999: 1, 1e22: 2, 10000000000000000000000: 3}\n", {"TK102 1:16", "TK102 1:35"}},
      {"d = {1j: 0, 1j: 1, 2j: 2, None: 3, None: 4, ...: 5, ...: 6}\n",
       {"TK102 1:13", "TK102 1:36", "TK102 1:53"}},
      {"d = {x: 0, x: 1, f(): 2, f(): 3}\n", {}},
      // TK103: non-singleton literals on either side of `is`.
      {"a = x is 1\nb = x is not 'a'\nc = x is -1\nd = x is ()\ne = 1 is x\n",
       {"TK103 1:5", "TK103 2:5", "TK103 3:5", "TK103 4:5", "TK103 5:5"}},
      {"a = x is None\nb = x is True\nc = x is ...\nd = x is []\ne = x == 1\n", {}},
      {"a = a is b is 2 is 3\n", {"TK103 1:5"}},
      {"a = 1 < x is y\n", {}},
      // TK104.
      {"try:\n    pass\nexcept:\n    pass\n", {"TK104 3:1"}},
      {"try:\n    pass\nexcept* ValueError:\n    pass\n", {}},
      // TK105: once per block, only the statement right after the terminator.
      {"def f():\n    return 1\n    x = 2\n    y = 3\n", {"TK105 3:5"}},
      {"def f():\n    if c:\n        return\n    x = 2\n", {}},
      {"for x in y:\n    continue\n    a()\nelse:\n    raise E\n    b()\n", {"TK105 3:5", "TK105 6:5"}},
      {"while x:\n    break\n    pass\n", {"TK105 3:5"}},
      {"raise E\nx = 1\n", {"TK105 2:1"}},
      {"try:\n    pass\nexcept E:\n    raise\n    x()\n", {"TK105 5:5"}},
      {"match x:\n    case 1:\n        raise E\n        y()\n", {"TK105 4:9"}},
      {"with a:\n    raise E\n    b()\nclass C:\n    raise E\n    d = 1\n", {"TK105 3:5", "TK105 6:5"}},
      // TK106.
      {"assert (x, 'message')\n", {"TK106 1:8"}},
      {"assert x, 'message'\nassert ()\nassert (*a, b)\n", {}},
      // TK107.
      {"def f():\n    try:\n        pass\n    finally:\n        return 1\n", {"TK107 5:9"}},
      {"for x in y:\n    try:\n        pass\n    finally:\n        break\n", {"TK107 5:9"}},
      {"try:\n    pass\nfinally:\n    for x in y:\n        break\n", {}},
      {"try:\n    pass\nfinally:\n    for x in y:\n        pass\n    else:\n        continue\n",
       {"TK107 7:9"}},
      {"try:\n    pass\nfinally:\n    def g():\n        return 1\n    class C:\n        pass\n", {}},
      {"def f():\n    try:\n        pass\n    finally:\n        if c:\n            with m:\n                return\n",
       {"TK107 7:17"}},
      // A nested finally is searched for each enclosing try; the pipeline
      // keeps one of the two identical findings.
      {"def f():\n    try:\n        pass\n    finally:\n        try:\n            pass\n        finally:\n"
       "            return\n",
       {"TK107 8:13", "TK107 8:13"}},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE prints the source with any failing expectation, since the loop alone gives no
    // hint which row failed.
    SCOPED_TRACE(c.source);
    std::vector<std::string> want = c.findings;
    // Sorting the expected list too lets rows name findings in reading order while matching the
    // sorted actual output; duplicate entries survive the sort.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(findings_of(c.source), want);
  }
}

// Checks the message text of each rule: one combined module for TK102 and TK104, then a
// single-finding source for each of the others.
TEST(Correctness, Messages) {
  tw::parse::Module m = parse(
      "d = {'k': 1,\n     'k': 2,\n     'k': 3}\ntry:\n    pass\nexcept:\n    pass\n");
  std::vector<Finding> found;
  check_module(m.body, found);
  std::vector<std::string> messages;
  for (const Finding& f : found) messages.push_back(std::string(f.code) + ": " + f.message);
  // Sorted by code and then text, so both TK102 lines come before the TK104 line whatever order
  // they were collected in.
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "TK102: Duplicate literal dictionary key; earlier key at line 1.",
                          "TK102: Duplicate literal dictionary key; earlier key at line 2.",
                          "TK104: Bare except also catches process-control exceptions such as KeyboardInterrupt.",
                      }));
  std::vector<std::pair<std::string, std::string>> others = {
      {"def f(a=[]): ...\n", "Mutable default state is shared across calls."},
      {"x is 1\n", "Identity comparison uses a non-singleton literal; review whether equality is intended."},
      {"raise E\nx = 1\n", "Statement follows an unconditional control-flow terminator in this block."},
      {"assert (x, 1)\n", "A nonempty tuple assertion tests the tuple's truthiness, not its first element."},
      {"def f():\n    try:\n        pass\n    finally:\n        return\n",
       "Control flow leaves finally and can override a pending exception or return."},
  };
  for (const auto& [src, message] : others) {
    tw::parse::Module mod = parse(src);
    std::vector<Finding> f;
    check_module(mod.body, f);
    // ASSERT_EQ returns from the whole test on failure, so f[0] is never read from an empty
    // vector; the remaining rows then go unchecked.
    ASSERT_EQ(f.size(), 1u) << src;
    EXPECT_EQ(f[0].message, message);
  }
}

// float_key gives each double the text used to compare numeric dictionary keys: integral values
// become plain decimal integers, so 1.0 meets 1 and 1e22 meets its 23-digit integer literal, and
// both zeros share "0".
TEST(Correctness, FloatKeys) {
  // 9007199254740993.0 cannot be held exactly and is stored as 9007199254740992, so the key shows
  // the stored value; 0.5 has a fractional part and gets a key starting with 'f', which no
  // integer's decimal text can match.
  const std::pair<double, const char*> cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-3.0, "-3"},
      {1e22, "10000000000000000000000"},
      {9007199254740993.0, "9007199254740992"},
      {HUGE_VAL, "inf"},
      {-HUGE_VAL, "-inf"},
      {0.5, "f4602678819172646912"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(float_key(value), text) << value;
  // The largest finite double is an integer, so its key is written out in full as 309 digits.
  EXPECT_EQ(float_key(1.7976931348623157e308).size(), 309u);
  // Only the "nan" prefix is fixed; the rest of a NaN key is not checked here.
  EXPECT_EQ(float_key(std::nan("")).substr(0, 3), "nan");
}

// A dictionary display of a hundred thousand literal keys is checked with
// one probe per key; comparing each key with every earlier one would take
// minutes, past the test's time-out.
TEST(Correctness, LargeDictionaryStaysLinear) {
  std::string src = "d = {";
  // Keys 0 through 99999 are all distinct integers; the string 's' after them matches none, and
  // 99999.0 equals the key 99999 through its float key, so exactly one finding is expected.
  for (int i = 0; i < 100000; ++i) src += std::to_string(i) + ": 0, ";
  src += "'s': 1, 99999.0: 2}\n";
  tw::parse::Module m = parse(src);
  std::vector<Finding> found;
  check_module(m.body, found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message, "Duplicate literal dictionary key; earlier key at line 1.");
}

}  // namespace
}  // namespace tw::engine::correctness
