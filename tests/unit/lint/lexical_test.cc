// The lexical audit over small modules: how each read resolves, which imports
// count as read or kept, the limitation notes, the scope list and the walk's
// pairing of nodes with symbol-table blocks.
#include "engine/lint/lexical.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/source.h"
#include "engine/lint/lexical_walk.h"
#include "front/grammar/parser.h"
#include "front/symtable/symtable.h"

namespace tw::engine::lexical {
namespace {

constexpr uint8_t V312 = 0, V313 = 1, V314 = 2;

// A parsed, analysed module with what the audit needs.
struct Fixture {
  tw::parse::Module module;
  std::vector<std::pair<size_t, size_t>> comments;
  tw::parse::SymbolTable table;
  std::string text;
  std::unique_ptr<SourceFile> source;

  Fixture(std::string src, uint8_t version) : text(std::move(src)) {
    tw::parse::Parser p = tw::parse::Parser::new_version(text, version);
    comments = p.comments;
    if (!p.parse_module(module)) throw std::runtime_error("test source does not parse");
    tw::parse::CompileError err;
    bool annotations = false;
    for (const tw::parse::Stmt* s : module.body) {
      if (s->kind != tw::parse::StmtKind::ImportFrom || s->import_from.module.as_str() != "__future__") break;
      for (const auto& a : s->import_from.names) annotations = annotations || a.name.as_str() == "annotations";
    }
    if (!tw::parse::visit_module(module.body, annotations, version, table, err) ||
        !tw::parse::analyze_tables(table, version, err))
      throw std::runtime_error("test source does not compile: " + err.message);
    source = std::make_unique<SourceFile>(text, comments);
  }

  LexicalReport audit(bool always_resolve, uint8_t version) const {
    return analyze_with(module.body, *source, comments, table, always_resolve, version);
  }
};

LexicalReport audit(const std::string& src, uint8_t version = V312, bool always_resolve = false) {
  return Fixture(src, version).audit(always_resolve, version);
}

// "name=resolution" for every read, in order, blank-separated.
std::string reads_of(const LexicalReport& r) {
  std::string out;
  for (const Read& read : r.reads) {
    if (!out.empty()) out += ' ';
    out += read.name + "=" + read.resolution;
  }
  return out;
}

// "name:read/kept" per import entry, with r/k/- flags.
std::string imports_of(const LexicalReport& r) {
  std::string out;
  for (const ImportEntry& e : r.imports) {
    if (!out.empty()) out += ' ';
    out += e.name + ":" + (e.read ? "r" : "-") + (e.kept ? "k" : "-");
  }
  return out;
}

struct ResolveCase {
  const char* source;
  const char* reads;
  uint8_t version = V312;
};

TEST(LexicalAudit, ResolvesReads) {
  const ResolveCase cases[] = {
      {"x = 1\nprint(x)\n", "print=builtin_or_implicit x=local"},
      {"print(undefined_name)\n", "print=builtin_or_implicit undefined_name=unresolved"},
      {"print(len, __file__, __name__, __builtins__)\n",
       "print=builtin_or_implicit len=builtin_or_implicit __file__=builtin_or_implicit "
       "__name__=builtin_or_implicit __builtins__=builtin_or_implicit"},
      {"y = [v for v in data]\n", "data=unresolved v=comprehension"},
      {"import os\ndef f():\n    return os.sep\n", "os=module"},
      {"def f():\n    v = 1\n    def g():\n        return v\n    return g\n", "v=closure g=local"},
      // A class binding is invisible to its methods: the read falls back to
      // the module.
      {"x = 0\nclass C:\n    x = 1\n    def m(self):\n        return x\n", "x=module"},
      {"class C:\n    def m(self):\n        return __class__\n", "__class__=implicit_class"},
      {"print(__class__)\n", "print=builtin_or_implicit __class__=unresolved"},
      {"if (n := 10) > 5:\n    pass\ndef f():\n    return n\n", "n=module"},
      // A walrus inside a function binds locally unless declared global.
      {"def f():\n    (n := 1)\ndef g():\n    return n\n", "n=unresolved"},
      {"def f():\n    global n\n    (n := 1)\ndef g():\n    return n\n", "n=module"},
      // Any binding under a `global` declaration binds the module's name,
      // for reads in other functions and at module level alike.
      {"def init():\n    global np\n    import numpy as np\ndef use():\n    return np\nprint(np)\n",
       "np=module print=builtin_or_implicit np=module"},
      {"def f():\n    global a, b, c, d, e, g\n    a = 1\n    b += 1\n    for c in r: pass\n"
       "    with m() as d: pass\n    def e(): pass\n    class g: pass\n"
       "def h():\n    return a, b, c, d, e, g\n",
       "r=unresolved m=unresolved a=module b=module c=module d=module e=module g=module"},
      // A read or a `del` under the declaration binds nothing.
      {"def f():\n    global q\n    del q\n    return q\ndef g():\n    return q\n", "q=unresolved q=unresolved"},
      // A def the module binds is found through its child block too.
      {"def helper(): pass\ndef main():\n    return helper()\n", "helper=module"},
      // Private names are mangled for the lookup, reported as written.
      {"class A:\n    __y = 1\n    def f(self):\n        return self.__x + __y\n", "self=local __y=unresolved"},
      {"class A:\n    def f(self, __y):\n        return __y\n", "__y=local"},
      // A bare annotation binds nothing at run time: the class body's read
      // reaches the module (or nothing), unless another binding there or
      // an import binds the name. In a function it still makes the name
      // local.
      {"from asyncio import sleep\nclass R:\n    sleep: object\n    def __init__(self, sleep=sleep): pass\n",
       "object=builtin_or_implicit sleep=module"},
      {"class C:\n    x: int\n    __v: int\n    y = x, __v\n",
       "int=builtin_or_implicit int=builtin_or_implicit x=unresolved __v=unresolved"},
      {"class C:\n    a: int\n    b: int\n    c: int\n    d: int\n    e: int\n    def a(self): pass\n"
       "    for b in (): pass\n    (c := 1)\n    import d\n    e: int = 1\n    v = a, b, c, d, e\n",
       "int=builtin_or_implicit int=builtin_or_implicit int=builtin_or_implicit int=builtin_or_implicit "
       "int=builtin_or_implicit int=builtin_or_implicit a=local b=local c=local d=local e=local"},
      {"def f():\n    x: int\n    return x\n", "int=builtin_or_implicit x=local"},
      // Class bodies always have these two names.
      {"class C:\n    name = __qualname__\n    where = __module__\n",
       "__qualname__=builtin_or_implicit __module__=builtin_or_implicit"},
      {"print(__qualname__, __module__)\n",
       "print=builtin_or_implicit __qualname__=unresolved __module__=unresolved"},
      // The builtins are those of the grammar version.
      {"try:\n    pass\nexcept PythonFinalizationError:\n    pass\n", "PythonFinalizationError=unresolved", V312},
      {"try:\n    pass\nexcept PythonFinalizationError:\n    pass\n",
       "PythonFinalizationError=builtin_or_implicit", V313},
      {"raise _IncompleteInputError\n", "_IncompleteInputError=builtin_or_implicit", V314},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.source);
    LexicalReport r = audit(c.source, c.version);
    EXPECT_EQ(reads_of(r), c.reads);
    EXPECT_TRUE(r.complete);
  }
}

// A function may be called `top`, the module block's name: its walrus targets
// and bound names are its own, not the module's.
TEST(LexicalAudit, FunctionNamedTopIsNotTheModule) {
  LexicalReport r = audit(
      "def top():\n    if (n := 1):\n        pass\n    return n\nprint(n)\n"
      "def other():\n    return top()\n");
  EXPECT_EQ(reads_of(r), "n=local print=builtin_or_implicit n=unresolved top=module");
}

// A generator expression or lambda inside a list comprehension of a class
// body is a child of the class block; the comprehension's own reads belong to
// the enclosing non-class block.
TEST(LexicalAudit, BlocksInsideClassComprehensions) {
  LexicalReport r = audit(
      "rows = []\nclass C:\n    limit = 3\n    totals = [sum(v for v in r) for r in rows]\n"
      "    keys = [lambda: limit for _ in rows]\n");
  EXPECT_TRUE(r.complete) << (r.limits.size() > 1 ? r.limits.back() : "");
  EXPECT_EQ(reads_of(r),
            "rows=module sum=builtin_or_implicit r=comprehension v=local rows=module limit=unresolved");
  ASSERT_EQ(r.scopes.size(), 4u);
  EXPECT_EQ(r.scopes[2].name, "genexpr");
  EXPECT_EQ(r.scopes[3].name, "lambda");
  // `sum` is read in the module block, `v` in the generator's block.
  EXPECT_EQ(r.reads[1].scope, 0u);
  EXPECT_EQ(r.reads[3].scope, 2u);
}

TEST(LexicalAudit, TwoLambdasOnOneLineTakeTheirBlocksInOrder) {
  LexicalReport r = audit("def outer():\n    a = 1\n    return (lambda a=2: a), (lambda: a)\n");
  EXPECT_EQ(reads_of(r), "a=local a=closure");
  ASSERT_EQ(r.scopes.size(), 4u);
  EXPECT_EQ(r.reads[0].scope, 2u);
  EXPECT_EQ(r.reads[1].scope, 3u);
}

TEST(LexicalAudit, AnnotationReadsAreMarked) {
  LexicalReport r = audit("def f(x: Undefined, *a: Other) -> Result:\n    y: Local = x\n    return y\n");
  std::vector<std::pair<std::string, bool>> got;
  for (const Read& read : r.reads) got.emplace_back(read.name, read.in_annotation);
  std::vector<std::pair<std::string, bool>> want = {
      {"Undefined", true}, {"Other", true}, {"Result", true}, {"Local", true}, {"x", false}, {"y", false}};
  EXPECT_EQ(got, want);
}

TEST(LexicalAudit, PositionsCountCharacters) {
  LexicalReport r = audit("\xc3\xa9 = 1; print(zz)\n");
  ASSERT_EQ(r.reads.size(), 2u);
  EXPECT_EQ(r.reads[1].name, "zz");
  EXPECT_EQ(r.reads[1].line, 1u);
  EXPECT_EQ(r.reads[1].column, 14u);
}

struct ImportCase {
  const char* source;
  const char* imports;
};

TEST(LexicalAudit, ClassifiesImports) {
  const ImportCase cases[] = {
      {"import os\n", "os:--"},
      {"import os\ndef f():\n    return os.sep\n", "os:r-"},
      {"import os\n\"\"\"Wraps os.path.\"\"\"\n", "os:-k"},
      {"import os\nx = 1  # type: os.PathLike\n", "os:-k"},
      {"import os\nx = 1  # see os\n", "os:--"},
      {"import os as os\n", "os:-k"},
      {"import os.path as path\n", "path:--"},
      {"import a.b.c\n", "a:--"},
      {"from __future__ import annotations\n", ""},
      {"from . import x\nfrom .m import y as z\n", "x:-- z:--"},
      {"import os\nos = 1\n", "os:-k"},
      {"try:\n    import json\nexcept ImportError:\n    json = None\n", "json:-k"},
      // Read by a nested function: the closure reaches the import.
      {"def f():\n    import os\n    def g():\n        return os\n    return g\n", "os:r-"},
      // A byte string names nothing.
      {"import os\nx = b'os'\n", "os:--"},
      // f-string literal parts are text too.
      {"import os\nx = f'{1} os'\n", "os:-k"},
      // Under a `global` declaration the import binds the module's name:
      // reads elsewhere read it; unread it stays unread.
      {"def init():\n    global np\n    import numpy as np\ndef use():\n    return np\n", "np:r-"},
      {"def init():\n    global np\n    import numpy as np\nprint(np)\n", "np:r-"},
      {"def init():\n    global np\n    import numpy as np\n", "np:--"},
      // A class body that only annotates the imported name reads the
      // import; one that binds it reads its own; a bare annotation does not
      // keep an import of its block.
      {"from asyncio import sleep\nclass R:\n    sleep: object\n    def __init__(self, sleep=sleep):\n"
       "        self.sleep = sleep\n",
       "sleep:r-"},
      {"from asyncio import sleep\nclass R:\n    sleep: object\n    sleep = None\n"
       "    def __init__(self, sleep=sleep): pass\n",
       "sleep:--"},
      {"class C:\n    import os\n    os: object\n", "os:--"},
      {"class C:\n    import os\n    os: object = None\n", "os:-k"},
  };
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(imports_of(audit(c.source)), c.imports);
  }
}

TEST(LexicalAudit, ImportPositions) {
  LexicalReport r = audit("import sys, \xc3\xa9t\xc3\xa9\nfrom m import (\n    a as b)\n");
  ASSERT_EQ(r.imports.size(), 3u);
  EXPECT_EQ(std::make_pair(r.imports[1].line, r.imports[1].column), std::make_pair(size_t{1}, size_t{13}));
  EXPECT_EQ(r.imports[1].name, "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(std::make_pair(r.imports[2].line, r.imports[2].column), std::make_pair(size_t{3}, size_t{5}));
}

struct LimitCase {
  const char* source;
  std::vector<std::string> notes;  // after the fixed note
};

TEST(LexicalAudit, LimitationNotes) {
  const LimitCase cases[] = {
      {"x = eval(y)\n", {"Dynamic namespace access at line 1."}},
      {"f = vars\n", {"Dynamic namespace access at line 1."}},
      {"exec = 1\nlocals = 2\n", {}},
      {"from a import *; from b import *\n", {"Wildcard import at line 1."}},
      {"def f[T](x: T): ...\nclass C[T]: ...\ntype X = int\n",
       {"Type parameter scope at line 1.", "Type parameter scope at line 2.", "Type parameter scope at line 3."}},
      // Text order: line 10 before line 9; dynamic before type before wildcard.
      {"\n\n\n\n\n\n\n\nglobals()\nlocals()\ntype X = int\nfrom m import *\n",
       {"Dynamic namespace access at line 10.", "Dynamic namespace access at line 9.",
        "Type parameter scope at line 11.", "Wildcard import at line 12."}},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.source);
    LexicalReport r = audit(c.source);
    ASSERT_FALSE(r.limits.empty());
    EXPECT_EQ(r.limits[0], FIXED_NOTE);
    EXPECT_EQ(std::vector<std::string>(r.limits.begin() + 1, r.limits.end()), c.notes);
    EXPECT_EQ(r.complete, c.notes.empty());
    if (!c.notes.empty()) {
      EXPECT_TRUE(r.reads.empty());
      EXPECT_TRUE(r.imports.empty());
      EXPECT_TRUE(r.scopes.empty());
    }
  }
  EXPECT_EQ(std::string_view(FIXED_NOTE).size(), 129u);
}

TEST(LexicalAudit, AlwaysResolveReadsPastNotes) {
  LexicalReport r = audit("import os\nx = eval(os.name)\n", V312, true);
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(r.limits.size(), 2u);
  EXPECT_EQ(reads_of(r), "eval=builtin_or_implicit os=local");
  EXPECT_EQ(imports_of(r), "os:r-");

  // Type-parameter scopes: bounds in their own block, parameters in the
  // type-parameter block.
  r = audit("def f[T: int](x: T) -> T: ...\n", V312, true);
  EXPECT_EQ(reads_of(r), "int=builtin_or_implicit T=local T=local");
  ASSERT_EQ(r.scopes.size(), 4u);
  EXPECT_EQ(r.scopes[1].kind, std::string("type parameter"));
  EXPECT_EQ(r.scopes[2].kind, std::string("TypeVar bound"));
  EXPECT_EQ(r.reads[0].scope, 2u);
  EXPECT_EQ(r.reads[1].scope, 1u);
  EXPECT_TRUE(r.reads[1].in_annotation);
}

// Under 3.13 and later a bound's block carries the bound's own line, so a
// bound on a continuation line is not found under its type parameter's line:
// the audit gives up on the file rather than guess.
TEST(LexicalAudit, BoundOnContinuationLine) {
  const std::string src = "def f[T: \\\n int](): pass\n";
  EXPECT_EQ(reads_of(audit(src, V312, true)), "int=builtin_or_implicit");
  LexicalReport r = audit(src, V313, true);
  EXPECT_TRUE(r.reads.empty());
  ASSERT_EQ(r.limits.size(), 3u);
  EXPECT_EQ(r.limits[2], "Unresolved compiler scope at line 1");
}

TEST(LexicalAudit, ScopeList) {
  LexicalReport r = audit("import os\nclass C:\n    def m(self, b, a):\n        return lambda: a\n");
  ASSERT_EQ(r.scopes.size(), 4u);
  const ScopeEntry& top = r.scopes[0];
  EXPECT_EQ(top.name, "top");
  EXPECT_EQ(top.kind, std::string("module"));
  EXPECT_EQ(top.line, 0u);
  EXPECT_EQ(top.names, (std::vector<std::string>{"C", "os"}));
  EXPECT_EQ(r.scopes[1].name, "C");
  EXPECT_EQ(r.scopes[1].kind, std::string("class"));
  EXPECT_EQ(r.scopes[2].name, "m");
  EXPECT_EQ(r.scopes[2].line, 3u);
  EXPECT_EQ(r.scopes[2].names, (std::vector<std::string>{"a", "b", "self"}));
  EXPECT_EQ(r.scopes[3].name, "lambda");
  for (size_t i = 0; i < r.scopes.size(); ++i) EXPECT_EQ(r.scopes[i].index, i);
}

// Annotations under the 3.14 rules and under `from __future__ import
// annotations` live in blocks the walk does not enter; the reads are still
// attributed to the enclosing block.
TEST(LexicalAudit, AnnotationBlocksAcrossVersions) {
  const char* src = "class C:\n    x: int = 1\ndef f(a: str) -> None:\n    b: list = []\n    return b\n";
  for (uint8_t v : {V312, V313, V314}) {
    SCOPED_TRACE(int(v));
    LexicalReport r = audit(src, v);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(reads_of(r), "int=builtin_or_implicit str=builtin_or_implicit "
                           "list=builtin_or_implicit b=local");
  }
  LexicalReport r = audit(std::string("from __future__ import annotations\n") + src);
  EXPECT_TRUE(r.complete);
}

// Lambdas and generator expressions written inside annotations are children
// of the annotation's own block when the symbol table made one; the walk
// finds them there instead of giving up on the file.
TEST(LexicalAudit, ScopesInsideAnnotationBlocks) {
  const char* body =
      "x: (lambda: int)() = 1\n"
      "class C:\n    y: [g for g in (h for h in k)] = 2\n"
      "def f(a: (lambda: str)()) -> [v for v in (w for w in z)]:\n    b: (lambda: 1) = 3\n"
      // A signature over several lines, whose return annotation stands on
      // a line of its own.
      "def g(\n    a: (lambda: str)(),\n) -> (\n    lambda: (h for h in k)\n):\n    pass\n";
  for (bool future : {false, true}) {
    for (uint8_t v : {V312, V313, V314}) {
      SCOPED_TRACE(std::to_string(v) + (future ? " future" : ""));
      std::string src = future ? std::string("from __future__ import annotations\n") + body : body;
      LexicalReport r = audit(src, v);
      EXPECT_TRUE(r.complete) << r.limits.back();
      size_t lambdas = 0, generators = 0;
      for (const ScopeEntry& s : r.scopes) {
        lambdas += s.name == "lambda";
        generators += s.name == "genexpr";
      }
      EXPECT_EQ(lambdas, 5u);
      EXPECT_EQ(generators, 3u);
    }
  }
}

TEST(LexicalWalk, RecordsMangledNamesAndComprehensionTargets) {
  Fixture fx("class A:\n    def f(self):\n        return [__y for __y in __z]\nclass __:\n    __w\n", V312);
  Collection c = collect(fx.module.body, fx.table);
  ASSERT_FALSE(c.error);
  std::vector<std::string> got;
  for (const RawRead& r : c.reads)
    got.push_back(std::string(r.id) + "/" + std::string(r.name) + (r.comprehension ? "/c" : ""));
  EXPECT_EQ(got, (std::vector<std::string>{"__z/_A__z", "__y/_A__y/c", "__w/__w"}));
}

TEST(LexicalWalk, SymbolIsBound) {
  Fixture fx("import os\ndef f(): pass\nclass C: pass\nprint(x)\n", V312);
  for (const char* name : {"os", "f", "C"}) EXPECT_TRUE(symbol_is_bound(fx.table, 0, name)) << name;
  for (const char* name : {"x", "print", "missing"}) EXPECT_FALSE(symbol_is_bound(fx.table, 0, name)) << name;
  SymbolFlags flags(fx.table);
  BoundTest bound(fx.table, flags);
  EXPECT_TRUE(bound(0, "f"));
  EXPECT_FALSE(bound(0, "x"));
}

// Small blocks are scanned, large ones hashed; both must agree with the table.
TEST(LexicalWalk, SymbolFlagsAgreeWithTheTable) {
  for (int n : {3, 40}) {
    std::string src;
    for (int i = 0; i < n; ++i) {
      std::string k = std::to_string(i);
      src.append("v").append(k).append(" = w").append(k).append("\n");
    }
    Fixture fx(src, V312);
    SymbolFlags flags(fx.table);
    const tw::parse::Table& top = fx.table.tables[0];
    ASSERT_EQ(top.symbol_names.size(), size_t(2 * n));
    for (size_t i = 0; i < top.symbol_names.size(); ++i)
      EXPECT_EQ(flags.find(0, top.symbol_names[i].as_str()), top.symbol_flags[i]);
    EXPECT_FALSE(flags.find(0, "missing"));
    EXPECT_EQ(flags.get(0, "missing"), 0u);
  }
}

TEST(LexicalWords, SplitsAtNonWordCharacters) {
  EXPECT_EQ(words("a-b_c \xc3\xa9\xc2\xb2"), (std::vector<std::string>{"a", "b_c", "\xc3\xa9\xc2\xb2"}));
  EXPECT_EQ(words(""), std::vector<std::string>{});
  EXPECT_EQ(words("  #: ,"), std::vector<std::string>{});
  EXPECT_EQ(words("x"), std::vector<std::string>{"x"});
}

// Many functions and many reads of a builtin: the child-name test behind
// every module fallback and the block lookups must stay linear.
TEST(LexicalAudit, LargeModuleStaysLinear) {
  std::string src;
  for (int i = 0; i < 10000; ++i) src += "def f" + std::to_string(i) + "(): return lambda: 0\n";
  src += "x = [";
  for (int i = 0; i < 100000; ++i) src += "len, ";
  src += "]\n";
  Fixture fx(src, V312);
  LexicalReport r = fx.audit(false, V312);
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.scopes.size(), 20001u);
  EXPECT_EQ(r.reads.size(), 100000u);
  // Linear takes a few hundredths of a second here; scanning the module's
  // ten thousand children per read would take seconds (the benchmark, not
  // this test, measures it).
}

}  // namespace
}  // namespace tw::engine::lexical
