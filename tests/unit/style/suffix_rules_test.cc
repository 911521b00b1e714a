// The strict profile's type-suffix rules: the type word of an assigned value
// (TW203) and of return and parameter annotations (TW206, TW207), and the
// built-in names that, once rebound, make a type word untrustworthy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/style/style_fixture.h"

namespace tw::engine::testing {
namespace {

// Type-suffix rows need the strict profile, and only TW203 is selected here.
std::vector<std::string> dtype_rows(const std::string& source) {
  return rows_of(source, "TW203", /*strict=*/true);
}

// Each statement becomes the body of a function whose parameters name every free variable.
// Literals, not, in, is and order comparisons of literals give a word, but == of parameters does
// not. Unary + and - on a literal keep its type, but - on a parameter, ~ and complex values give
// none. Calls of sorted and len, displays and comprehensions have words, but generators and method
// calls do not. A trailing underscore is dropped: total_ gives total_int. For a walrus, the inner
// target is reported.
TEST(DtypeSuffixes, InfersTheTypeWordOfALocalValue) {
  struct Case {
    const char* statement;  // the body of `def f(a, b, ys, ready, key, table, x):`
    const char* expected;   // "" for no finding, else "<name> <word> <suggestion>"
  };
  const Case cases[] = {
      {"count = 0", "count int count_int"},
      {"count_int = 0", ""},
      {"total_ = 0", "total_ int total_int"},
      {"flag = not ready", "flag bool flag_bool"},
      {"found = key in table", "found bool found_bool"},
      {"empty = a is None", "empty bool empty_bool"},
      {"same = a == b", ""},
      {"fixed = 1 < 2", "fixed bool fixed_bool"},
      {"n_ = -1", "n_ int n_int"},
      {"ratio = +2.5", "ratio float ratio_float"},
      {"m = -x", ""},
      {"inv = ~1", ""},
      {"c = 1j", ""},
      {"v = None", ""},
      {"label = f'{x}'", "label str label_str"},
      {"raw = b'x'", "raw bytes raw_bytes"},
      {"xs = sorted(ys)", "xs list xs_list"},
      {"size = len(ys)", "size int size_int"},
      {"mapping = {k: 1 for k in ys}", "mapping dict mapping_dict"},
      {"unique = {1, 2}", "unique set unique_set"},
      {"pair = (1, 2)", "pair tuple pair_tuple"},
      {"gen = (k for k in ys)", ""},
      {"other = ys.copy()", ""},
      {"number = complex(1)", ""},
      {"walrus = (inner := [1])", "inner list inner_list"},
  };
  for (const Case& c : cases) {
    std::string source = std::string("def f(a, b, ys, ready, key, table, x):\n    ") + c.statement + "\n";
    std::vector<std::string> rows = dtype_rows(source);
    // An empty expectation means the statement must give no row at all.
    if (*c.expected == '\0') {
      EXPECT_EQ(rows, std::vector<std::string>{}) << c.statement;
      continue;
    }
    // "count int count_int" splits at its two spaces into name count, word int and suggestion
    // count_int.
    std::string e = c.expected;
    std::string name = e.substr(0, e.find(' '));
    std::string rest = e.substr(e.find(' ') + 1);
    std::string word = rest.substr(0, rest.find(' '));
    std::string suggestion = rest.substr(rest.find(' ') + 1);
    // One statement gives exactly one row, and stopping here keeps rows[0] in range.
    ASSERT_EQ(rows.size(), 1u) << c.statement;
    // Cutting at the first space drops "line:col", so the table need not track positions.
    EXPECT_EQ(rows[0].substr(rows[0].find(' ') + 1),
              "TW203 Variable '" + name + "' holds a " + word + "; name it '" + suggestion + "'.")
        << c.statement;
  }
}

// A literal still has a type when the variable shadows int. A module-level def or import of len,
// or a parameter named str anywhere in the module, leaves the call's type unknown. Class
// attributes, module constants, dunders, and names whose first binding has no known type give no
// row.
TEST(DtypeSuffixes, ScopesAndRebindings) {
  struct Case {
    const char* name;
    const char* source;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"default profile infers nothing", "def f():\n    count = 0\n", {}},
      {"module constant and upper-case name skipped", "limit = 5\nLIMIT_B = []\n", {}},
      {"module variable reported", "settings = {}\n",
       {"1:1 TW203 Variable 'settings' holds a dict; name it 'settings_dict'."}},
      {"class attribute never", "class C:\n    items = []\n", {}},
      {"only the first binding carries a value", "def f():\n    n = g()\n    n = 1\n", {}},
      {"a variable named int", "def f():\n    int = 5\n",
       {"2:5 TW203 Variable 'int' holds a int; name it 'int_int'."}},
      {"len defined by the module", "def len(x): pass\ndef f(ys):\n    n = len(ys)\n", {}},
      {"len imported by the module", "from m import len\ndef f(ys):\n    n = len(ys)\n", {}},
      {"str rebound by a parameter", "def g(str): pass\ndef f():\n    s = str(1)\n", {}},
      {"dunder skipped", "def f():\n    __x__ = 1\n", {}},
  };
  for (const Case& c : cases) {
    // Only the case named for the default profile runs without strict, and its expectation of no
    // rows relies on that.
    bool strict = std::string(c.name) != "default profile infers nothing";
    EXPECT_EQ(rows_of(c.source, "TW203", strict), c.expected) << c.name;
  }
}

TEST(SignatureSuffixes, ReturnAndParameterAnnotations) {
  // The word appears lower-cased in the suffix, so "-> None" asks for "_none".
  auto ret = [](const char* pos, const char* name, const char* word) {
    return std::string(pos) + " TW206 Function '" + name + "' declares return type " + word +
           "; use suffix '_" + word + "'.";
  };
  auto param = [](const char* pos, const char* name, const char* word) {
    return std::string(pos) + " TW207 Parameter '" + name + "' declares type " + word +
           "; use suffix '_" + word + "'.";
  };
  struct Case {
    const char* name;
    const char* source;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"None return", "def f() -> None: pass\n", {ret("1:5", "f", "none")}},
      {"subscripted list and dict", "def names() -> list[str]: pass\ndef counts() -> dict[str, int]: pass\n",
       {ret("1:5", "names", "list"), ret("2:5", "counts", "dict")}},
      {"suffix present", "def names_list() -> list[str]: pass\ndef f_none() -> None: pass\n", {}},
      {"no type word",
       "def a() -> Optional[int]: pass\ndef b() -> int | None: pass\n"
       "def c() -> typing.List[int]: pass\ndef d() -> 'int': pass\ndef e() -> object: pass\n",
       {}},
      {"parameter", "def scale(width: float): pass\n", {param("1:11", "width", "float")}},
      {"return before parameters", "def scale(width: float) -> int: pass\n",
       {ret("1:5", "scale", "int"), param("1:11", "width", "float")}},
      {"implicit self skipped, staticmethod's first examined",
       "class C:\n    def scale(self: int, w_int: int): pass\n    @staticmethod\n"
       "    def resize(width: int): pass\n",
       {param("4:16", "width", "int")}},
      {"star parameters never, keyword-only always", "def f(*args: int, size: int, **kwargs: str): pass\n",
       {param("1:19", "size", "int")}},
      {"exempt functions",
       "class C:\n    def __len__(self) -> int: ...\n    @property\n    def width(self) -> int: ...\n"
       "def main() -> None: pass\n",
       {}},
      {"rebound annotation name", "class list: pass\ndef f(x: list) -> list: pass\n", {}},
  };
  // For one function the return row comes before its parameter rows. In "def scale(width: float)"
  // the parameter sits at column 11. In the star case, size is at 1:19, and *args and **kwargs are
  // never checked.
  Settings strict = settings_for({"TW206", "TW207"}, true);
  for (const Case& c : cases) EXPECT_EQ(rows_of(c.source, strict), c.expected) << c.name;
  // The standard profile gives neither rule a row, even for an unsuffixed None return.
  EXPECT_EQ(rows_of("def f() -> None: pass\n", settings_for({"TW206", "TW207"})),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace tw::engine::testing
