// The tree guard's comparison must decide exactly as comparing `ast.dump`
// texts would: every case checks both answers. The sweep at the end puts the
// claim to whole libraries (behind a flag: set TW_TREE_SWEEP to directories
// separated by ':', for example the 3.12.1 and 3.13.0 standard libraries,
// tests included; TW_TREE_MINOR picks the grammar). It compares every
// statement with the next statements of the same kind in its file, which
// gives many equal pairs at different positions and many near misses.
#include "engine/format/tree_equal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/source.h"
#include "front/grammar/lib.h"
#include "front/lexer/version.h"
#include "front/tree/dump.h"
#include "front/tree/visitor.h"

namespace tw::engine {
namespace {

// Checks same_tree against plain text equality of tree dumps, so the two answers can never
// silently part. dump_of renders a whole module body for the case table. Collect gathers
// statements for the sweep, and write_stmt renders one statement at a time there. Each comparison
// hands same_tree two spans, and the verdict is always read against the text comparison of the
// same two trees.
std::string dump_of(parse::Span<parse::Stmt*> body) { return parse::dump_module(body); }

TEST(SameTree, AgreesWithDumpTexts) {
  // a and b are parsed separately. equal is the answer that both the dump comparison and same_tree
  // must give for them.
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"x = 1\n", "x  =  1\n", true},
      {"x = (1)\n", "x = 1\n", true},
      {"x = 'ab'\n", "x = 'a' \"b\"\n", true},
      {"x = 0x10\n", "x = 16\n", true},
      {"x = 1_000\n", "x = 1000\n", true},
      {"x = 1e999\n", "x = 2e999\n", true},  // both infinite
      {"import a.b\n", "import a . b\n", true},
      {"if a:\n    pass\nelif b:\n    pass\n", "if a:\n    pass\nelse:\n    if b:\n        pass\n", true},
      {"match x:\n    case 1 | 2:\n        pass\n", "match x:\n    case (1|2):\n        pass\n", true},
      {"x = 1\n", "x = 1.0\n", false},
      {"x = 1\n", "x = 1j\n", false},
      {"x = 'a'\n", "x = u'a'\n", false},
      {"x = 'a'\n", "x = b'a'\n", false},
      {"x = 1\n", "x = 1\ny = 2\n", false},
      {"x = f'{a!r}'\n", "x = f'{a!s}'\n", false},
      {"x = f'{a:>3}'\n", "x = f'{a:<3}'\n", false},
      {"f = lambda a=1: a\n", "f = lambda a=2: a\n", false},
      {"def f(a, b=1):\n    pass\n", "def f(a, b=2):\n    pass\n", false},
      {"def f(a, /, b):\n    pass\n", "def f(a, b):\n    pass\n", false},
      {"def f(*a, b):\n    pass\n", "def f(*, a, b):\n    pass\n", false},
      {"def f(**k):\n    pass\n", "def f(*k):\n    pass\n", false},
      {"def f() -> int:\n    pass\n", "def f():\n    pass\n", false},
      {"@d\ndef f():\n    pass\n", "def f():\n    pass\n", false},
      {"def f[T](x):\n    pass\n", "def f[U](x):\n    pass\n", false},
      {"def f[T](x):\n    pass\n", "def f[*T](x):\n    pass\n", false},
      {"def f[T](x):\n    pass\n", "def f[**T](x):\n    pass\n", false},
      {"def f():\n    pass\n", "async def f():\n    pass\n", false},
      {"class C(A, metaclass=M):\n    pass\n", "class C(A, metaclass=N):\n    pass\n", false},
      {"class C(A):\n    x = 1\n", "class C(A):\n    x = 2\n", false},
      {"type A[T] = int\n", "type A[T: str] = int\n", false},
      {"from . import a\n", "from .. import a\n", false},
      {"from a import b as c\n", "from a import b\n", false},
      {"import a as b\n", "import a as c\n", false},
      {"global a, b\n", "global a, c\n", false},
      {"def f():\n    nonlocal a\n", "def f():\n    global a\n", false},
      {"for x in y:\n    pass\nelse:\n    pass\n", "for x in y:\n    pass\n", false},
      {"async def f():\n    async for x in y:\n        pass\n", "async def f():\n    for x in y:\n        pass\n",
       false},
      {"while x:\n    a\nelse:\n    b\n", "while x:\n    a\nelse:\n    c\n", false},
      {"with a as b, c:\n    pass\n", "with a as b, c as d:\n    pass\n", false},
      {"x: int = 1\n", "(x): int = 1\n", false},
      {"x += 1\n", "x -= 1\n", false},
      {"del a, b\n", "del (a, b)\n", false},
      {"assert x, 'm'\n", "assert x\n", false},
      {"raise E from F\n", "raise E\n", false},
      {"return_ = 1\n", "return_: int = 1\n", false},
      {"try:\n    a\nexcept E as e:\n    pass\n", "try:\n    a\nexcept E as f:\n    pass\n", false},
      {"try:\n    a\nexcept E:\n    pass\n", "try:\n    a\nexcept* E:\n    pass\n", false},
      {"try:\n    a\nfinally:\n    b\n", "try:\n    a\nfinally:\n    c\n", false},
      {"match x:\n    case [a, *r]:\n        pass\n", "match x:\n    case [a, *s]:\n        pass\n", false},
      {"match x:\n    case {'k': v, **r}:\n        pass\n", "match x:\n    case {'k': v}:\n        pass\n", false},
      {"match x:\n    case P(a, b=c):\n        pass\n", "match x:\n    case P(a, c=b):\n        pass\n", false},
      {"match x:\n    case None:\n        pass\n", "match x:\n    case True:\n        pass\n", false},
      {"match x:\n    case a if a:\n        pass\n", "match x:\n    case a:\n        pass\n", false},
      {"match x:\n    case [a] as b:\n        pass\n", "match x:\n    case [a]:\n        pass\n", false},
      {"match x:\n    case _:\n        pass\n", "match x:\n    case y:\n        pass\n", false},
  };
  // Each pair is checked three ways: the table's own claim about the dump texts, same_tree's
  // answer, and a tree compared with itself, which must always be equal.
  for (const Case& c : cases) {
    parse::Parsed a = parse::parse(c.a);
    parse::Parsed b = parse::parse(c.b);
    // ASSERT ends the whole test at the first case that fails to parse, since the body of a failed
    // parse has nothing to compare.
    ASSERT_TRUE(a.ok() && b.ok()) << c.a << " | " << c.b;
    EXPECT_EQ(dump_of(a.module.body) == dump_of(b.module.body), c.equal) << c.a << " | " << c.b;
    EXPECT_EQ(same_tree(a.module.body, b.module.body), c.equal) << c.a << " | " << c.b;
    EXPECT_TRUE(same_tree(a.module.body, a.module.body)) << c.a;
  }
}

// Every statement of a body, nested ones included.
struct Collect : parse::Visitor<Collect> {
  // Must point at the caller's vector before the first visit_stmt. It stays null by default and is
  // never owned by Collect.
  std::vector<const parse::Stmt*>* out = nullptr;
  // The statement is pushed before walking into it, so a compound statement always precedes the
  // statements nested in it (pre-order).
  void visit_stmt(const parse::Stmt& s) {
    out->push_back(&s);
    parse::walk_stmt(*this, s);
  }
};

TEST(SameTree, SweepAgreesWithDumpTexts) {
  const char* dirs = std::getenv("TW_TREE_SWEEP");
  // An unset or empty variable skips the test, so ordinary runs pass with no libraries on disk.
  if (dirs == nullptr || *dirs == '\0') GTEST_SKIP() << "set TW_TREE_SWEEP to run the sweep";
  // atoi gives 0 for a non-numeric value. The setting is global and stays in force for every later
  // parse in this process.
  if (const char* minor = std::getenv("TW_TREE_MINOR")) lex::CONFIGURED_MINOR = std::atoi(minor);
  std::vector<std::string> paths;
  std::stringstream list(dirs);
  for (std::string dir; std::getline(list, dir, ':');) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             dir, std::filesystem::directory_options::skip_permission_denied)) {
      // Only regular files ending in .py are taken. Other files and directories are passed over.
      if (entry.is_regular_file() && entry.path().extension() == ".py") paths.push_back(entry.path());
    }
  }
  // Directory iteration order is unspecified, so sorting keeps the files, and the order of failure
  // reports, the same from run to run.
  std::sort(paths.begin(), paths.end());
  size_t files = 0, pairs = 0, equal_pairs = 0, disagreements = 0;
  // Reused across all pairs so the dump buffers keep their capacity. Each pair clears them before
  // writing.
  std::string x, y;
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DecodedSource decoded = decode_source(raw);
    // Files that cannot be decoded or parsed are skipped and not counted in files.
    if (!decoded.has_value()) continue;
    parse::Parsed parsed = parse::parse(decoded.value());
    if (!parsed.ok()) continue;
    ++files;
    std::vector<const parse::Stmt*> stmts;
    Collect collect;
    collect.out = &stmts;
    for (const parse::Stmt* s : parsed.module.body) collect.visit_stmt(*s);
    // Each statement against the next few of its kind.
    std::vector<std::vector<const parse::Stmt*>> by_kind(64);
    for (const parse::Stmt* s : stmts) by_kind[static_cast<size_t>(s->kind)].push_back(s);
    for (const auto& group : by_kind) {
      for (size_t i = 0; i < group.size(); ++i) {
        // j starts at i, so each statement is also compared with itself. For a group of 5, i = 0
        // pairs with 0..3 and i = 3 pairs with 3..4.
        for (size_t j = i; j < std::min(group.size(), i + 4); ++j) {
          // Span holds non-const pointers. Each one-element span is built from the address of the
          // local pointer, which lives through the same_tree call.
          parse::Stmt* a = const_cast<parse::Stmt*>(group[i]);
          parse::Stmt* b = const_cast<parse::Stmt*>(group[j]);
          x.clear();
          y.clear();
          parse::write_stmt(x, *a);
          parse::write_stmt(y, *b);
          // Text equality of the two single-statement dumps is the expected answer. same_tree must
          // reproduce it.
          bool want = x == y;
          bool got = same_tree(parse::Span<parse::Stmt*>{&a, 1}, parse::Span<parse::Stmt*>{&b, 1});
          ++pairs;
          equal_pairs += want;
          if (want != got) {
            ++disagreements;
            // The report names the file and both statements' lines, and says which way the dump
            // decided, so a disagreement can be found and read in either direction.
            ADD_FAILURE() << path << ":" << a->loc.line << " vs line " << b->loc.line << ": dump says "
                          << (want ? "equal" : "different");
          }
        }
      }
    }
  }
  // Printed whether or not anything failed, so a run also reports how many pairs were equal.
  std::printf("%zu files, %zu pairs, %zu equal, %zu disagreements\n", files, pairs, equal_pairs, disagreements);
  EXPECT_EQ(disagreements, 0u);
}

}  // namespace
}  // namespace tw::engine
