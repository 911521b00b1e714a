// The pyflakes-compatible scope checker over small modules.
//
// Expected lines and decisions are pyflakes 2.5's unless a comment says why
// this checker decides otherwise. Columns differ from pyflakes by design in
// two places: import findings point at the alias (or its `as` name) rather
// than the statement, and `except ... as name` findings at the name.
#include "engine/lint/compat_scope.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/analysis_thread.h"
#include "engine/base/source.h"
#include "engine/lint/compat_scope_path.h"
#include "front/grammar/parser.h"

namespace tw::engine::compat_scope {
namespace {

constexpr uint8_t V312 = 0, V313 = 1, V314 = 2;

// "line:col CODE", with "^N" appended when the finding carries a second
// noqa line N.
std::vector<std::string> run(const std::string& text, uint8_t version = V312,
                             const std::string& path = "mod.py", bool messages = false) {
  tw::parse::Parser p = tw::parse::Parser::new_version(text, version);
  tw::parse::Module module;
  if (!p.parse_module(module)) throw std::runtime_error("test source does not parse");
  SourceFile source(text, p.comments);
  std::vector<std::string> out;
  for (const CompatFinding& f : check_module(module, source, path, version)) {
    std::string s = std::to_string(f.line) + ":" + std::to_string(f.column) + " " + f.code;
    if (f.extra_noqa_line) s += " ^" + std::to_string(f.extra_noqa_line);
    if (messages) s += " " + f.message;
    out.push_back(s);
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct Case {
  const char* name;
  const char* source;
  std::vector<std::string> expected;
};

void check_table(const std::vector<Case>& cases, uint8_t version = V312) {
  for (const Case& c : cases) EXPECT_EQ(run(c.source, version), c.expected) << c.name;
}

// Places where flake8 and ruff agree with each other, checked on every
// grammar.
void check_every_grammar(const std::vector<Case>& cases) {
  for (uint8_t v : {V312, V313, V314}) check_table(cases, v);
}

TEST(CompatScope, UnusedImports) {
  check_table({
      {"plain, dotted, aliased and relative",
       "import os\nimport os.path\nimport sys\nfrom os import path as p\nfrom . import x\n"
       "from .m import y\n",
       {"2:8 F401 ^2", "3:8 F401 ^3", "4:24 F401 ^4", "5:15 F401 ^5", "6:16 F401 ^6"}},
      {"os then os.path: one finding, no redefinition", "import os\nimport os.path\n",
       {"2:8 F401 ^2"}},
      // Only the binding left in the scope is judged, as in both peers: a
      // submodule import that another import of its package replaced is
      // gone with its name, in every arm and after a `del` alike.
      {"os.path then os, or os.other", "import os.path\nimport os\nimport a.b\nimport a.c\n",
       {"2:8 F401 ^2", "4:8 F401 ^4"}},
      {"replaced in another arm, or deleted",
       "try:\n    import p.sub\nexcept ImportError:\n    import p\nimport q.sub\nimport q\ndel q\n", {"4:12 F401 ^4"}},
      {"reading os uses both", "import os\nimport os.path\nos.getcwd()\n", {}},
      // `import x as x` is the explicit re-export spelling; pyflakes 2.5
      // reports it anyway.
      {"re-exports", "import x as x\nfrom m import y as y\nimport z as w\n", {"3:13 F401 ^3"}},
      {"alias positions, extra line is the statement's",
       "import a.b as c\nfrom m import (\n    q,\n    x as\n    y,\n    z as zz)\n",
       {"1:15 F401 ^1", "3:5 F401 ^2", "4:5 F401 ^2", "6:10 F401 ^2"}},
      // Columns count characters; each alias's name is the one after its
      // own `as`, past words that hold the letters; a form feed is a blank.
      {"alias positions on lines of several aliases",
       "from m import (\xc3\xa9 as \xc3\xbc, b as c)\nfrom m import has as x, was as y\nimport a as\fb\n",
       {"1:21 F401 ^1", "1:29 F401 ^1", "2:22 F401 ^2", "2:32 F401 ^2", "3:13 F401 ^3"}},
      {"class body never checked", "class C:\n    import os\n", {}},
      {"read in a nested function",
       "def f():\n    import os\n    def g():\n        return os\n    return g\n", {}},
      {"locals() keeps F401, drops F841",
       "def f():\n    import os\n    x = 1\n    return locals()\n", {"2:12 F401 ^2"}},
      {"exported through __all__", "import os\n__all__ = ['os']\n", {}},
      // An aliased import binds only its alias: a read of `c` (for `a.b`)
      // uses no other import of `a`.
      {"aliased submodule root", "import a.b as c\nimport a.d\nc.x\n", {"2:8 F401 ^2"}},
      // Once the package name is bound to something else (in another arm,
      // or by a later definition), reads reach that binding and the
      // submodule import is judged no more; nor is the plain import it
      // replaced.
      {"submodule import whose package name is rebound",
       "try:\n    import a\n    import a.b\nexcept ImportError:\n    a = None\ndef f():\n    return a.b.c\n"
       "if f:\n    import p.q\n    import p.r\nelse:\n    p = None\n"
       "import s.t\ndef s(): pass\ntry:\n    import u.v\nexcept ImportError:\n    import w as u\n",
       {"14:5 F811 ^13", "18:17 F401 ^18"}},
      // The imports a read uses are those of the read binding's own scope,
      // including the ones made after an earlier read.
      {"a read in a function leaves the module's submodule import",
       "import os.path\ndef f():\n    import os\n    os.x\n", {"1:8 F401 ^1"}},
      {"imports after a del, read again",
       "import os.path\nos.x\ndel os\nimport os\nimport os.path\nos.y\n", {}},
  });
}

TEST(CompatScope, Redefinitions) {
  check_table({
      {"import twice", "import os\nimport os\n", {"2:8 F401 ^2", "2:8 F811 ^1"}},
      {"import twice, read", "import os\nimport os\nos.getcwd()\n", {"2:8 F811 ^1"}},
      // The same submodule import again rebinds the package name without a
      // read in between; only the later one can still be unused.
      {"submodule import twice, read", "import os.path\nimport os.path\nprint(os)\n", {"2:8 F811 ^1"}},
      {"submodule import twice", "import os.path\nimport os.path\n", {"2:8 F401 ^2", "2:8 F811 ^1"}},
      {"submodule import twice, read between", "import os.path\nprint(os)\nimport os.path\n", {}},
      {"submodule imports after a read of the package",
       "def f():\n    import a.b\n    a.b.x\n    import a.c\n    import a.c\n    a.c.y\n", {}},
      {"from-import of a module's own name",
       "import time\nfrom time import time\ntime()\n", {"2:18 F811 ^1"}},
      {"def twice", "def f(): pass\ndef f(): pass\n", {"2:5 F811 ^1"}},
      {"overload", "from typing import overload\n@overload\ndef f(x: int) -> int: ...\n"
                   "def f(x): return x\n", {}},
      {"property setter",
       "class C:\n    @property\n    def v(self): return 1\n    @v.setter\n    def v(self, x): pass\n",
       {}},
      {"arms of an if", "import c\nif c:\n    x = c.f()\nelse:\n    x = c.g()\ndef x(): pass\n", {}},
      {"try and its handler", "try:\n    import json\nexcept ImportError:\n    json = None\n", {}},
      {"function local over a module import", "import os\ndef g():\n    os = 1\n    return os\n",
       {"1:8 F401 ^1", "3:5 F811 ^1"}},
      {"private names and assignments", "_x = 1\n_x = 1\nx = 1\nx = 1\n", {}},
      // Newer pyflakes also counts a class or def over an unused assignment.
      {"class over an assignment", "A = None\nclass A: pass\n", {"2:7 F811 ^1"}},
      // The TYPE_CHECKING import sits in another branch and is only there
      // for the type checker; pyflakes 2.5 reports it.
      {"TYPE_CHECKING", "from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n"
                        "    import typing_extensions\ntyping_extensions = None\n", {}},
      // An import exported through __all__ is used, so a later local of
      // that name redefines nothing.
      {"exported import, later local",
       "from .core import Path\n__all__ = ['Path']\ndef f():\n    Path = 1\n    return Path\n", {}},
  });
}

// A binding that takes an import's name leaves that import behind: a read
// through a later submodule import of the package does not reach it, so it
// stays redefined while unused (both peers), in a module or a function.
TEST(CompatScope, RedefinitionsBeforeASubmoduleImport) {
  check_every_grammar({
      {"import twice, then a submodule", "import os\nimport os\nimport os.path\nprint(os)\n",
       {"2:8 F811 ^1"}},
      {"in a function",
       "def f():\n    import xml\n    import xml\n    import xml.dom\n    return xml\n", {"3:12 F811 ^2"}},
      {"a read between the two imports saves the first",
       "import os\nprint(os)\nimport os\nimport os.path\nprint(os)\n", {}},
      {"a read after both still does not", "import os\nimport os\nprint(os)\nimport os.path\n",
       {"2:8 F811 ^1"}},
      {"a from-import over the import", "import os\nfrom q import os\nimport os.path\nprint(os)\n",
       {"2:15 F811 ^1"}},
      // pyflakes counts an assignment over an unused import; ruff does not.
      {"an assignment over a submodule import",
       "import os.path\nos = 1\nimport os\nprint(os)\n", {"2:1 F811 ^1"}},
      // The submodule beside the package keeps both alive, as before.
      {"package then submodule, read", "import os\nimport os.path\nprint(os)\n", {}},
      {"submodule then package, read", "import os.path\nimport os\nprint(os)\n", {}},
  });
}

TEST(CompatScope, LoopShadowsImport) {
  check_table({
      {"module", "import os\nfor os in range(3):\n    pass\n", {"2:5 F402"}},
      {"function over a module import", "import os\ndef g():\n    for os in range(3):\n        pass\n",
       {"1:8 F401 ^1", "3:9 F402"}},
  });
}

TEST(CompatScope, UndefinedNames) {
  check_table({
      {"read before a local assignment", "x = 1\ndef f():\n    print(x)\n    x = 2\n    return x\n",
       {"3:11 F823"}},
      // Several reads before the binding give one finding: at the last of
      // them for an assignment, unless a comprehension (or class body) read
      // the enclosing binding after it; at the first for an import or a
      // definition (ruff's; pyflakes reports none there). After a `del`,
      // the reads before the next assignment count afresh.
      {"several reads before a local binding",
       "x = 1\ndef f():\n    print(x)\n    y = x\n    x = 2\n    return x, y\n"
       "def g():\n    print(x)\n    y = [x for _ in ()]\n    x = 2\n    return x, y\n"
       "import os\ndef h():\n    print(os)\n    y = os\n    import os\n    return y\n"
       "def k():\n    print(len)\n    y = len\n    len = 2\n    return y\n"
       "def m():\n    x = 1\n    del x\n    print(x)\n    print(x)\n    x = 2\n    return x\n"
       "def n():\n    x += 1\n    return x\n",
       {"14:11 F823", "16:12 F401 ^16", "20:9 F823", "21:5 F841", "27:11 F823", "31:5 F823", "4:9 F823"}},
      {"local only", "def f():\n    print(y)\n    y = 2\n    return y\n", {"2:11 F821"}},
      // The read still uses the binding it would have reached: the module's
      // import is not unused, and the local one redefines nothing unused.
      {"read before a local import or definition",
       "import sys\ndef main():\n    print(sys.argv)\n    import sys\n"
       "from os import path\ndef g():\n    print(path)\n    from os import path\n    return path\n"
       "class K:\n    pass\ndef h():\n    print(K)\n    class K:\n        pass\n    return K\n",
       {"13:11 F823", "3:11 F823", "4:12 F401 ^4", "7:11 F823"}},
      // A builtin is shadowed for the whole function as well.
      {"builtin read before a local assignment",
       "def parse(d):\n    kind = type(d)\n    type = kind.__name__\n    return type\n"
       "def g(x):\n    if x:\n        print(max(x))\n    else:\n        max = 3\n        return max\n"
       "def h():\n    print(__file__)\n    __file__ = 1\n    return __file__\n",
       {"12:11 F823", "2:12 F823", "7:15 F823"}},
      // A match capture is a local too; a `del` alone leaves a builtin as
      // it is: the `del` itself is reported instead.
      {"bound by a match capture",
       "x = 1\ndef f():\n    print(x, next)\n    match 1:\n        case [*x] | {**x}:\n            pass\n"
       "        case next:\n            pass\n",
       {"3:11 F823", "3:14 F823", "5:21 F841", "7:14 F841"}},
      {"builtin only deleted", "def f():\n    print(len)\n    del len\n", {"3:9 F821"}},
      // A read is before assignment when a binding of the function follows
      // it: not before a mere `del`, nor after a `del` or a handler's end
      // took the binding away, unless another binding stands further down
      // (there pyflakes; ruff reports the read as undefined).
      {"reads around a del or a handler's end",
       "x = 0\ndef f():\n    print(x)\n    del x\ndef g():\n    x = 1\n    del x\n    print(x)\n"
       "def h():\n    try:\n        pass\n    except ValueError as x:\n        x = 1\n    print(x)\n"
       "def k():\n    x = 1\n    del x\n    print(x)\n    x = 2\n    return x\n"
       "def m():\n    x = x + 1\n    return x\n",
       {"12:26 F841", "18:11 F823", "22:9 F823", "4:9 F821"}},
      {"builtin assigned in a comprehension or a nested function",
       "def f():\n    y = [str(i) for i in range(3)]\n    def g():\n        str = 1\n        return str\n"
       "    return y, g, len(y)\n",
       {}},
      // A bare annotation binds nothing at run time: a read reaches the
      // enclosing binding, or, with none, the name is undefined (also in an
      // annotation evaluated with the module, and whatever star import the
      // annotating scope has), unless some function declares it `global`
      // and so may bind it, as when nothing annotates it.
      {"read past a bare annotation",
       "from asyncio import sleep\nclass Retrying:\n    sleep: object\n"
       "    def __init__(self, sleep=sleep):\n        self.sleep = sleep\n"
       "import os\nclass A:\n    os: int\n    x = os.sep\n"
       "def f():\n    y: int\n    return y\n"
       "limit: int\ndef check(v: limit):\n    limit[0] = 1\n    return v < limit\n"
       "def g():\n    global limit\n    return limit\nn: int\nn += 1\n",
       {"12:12 F821", "21:1 F821"}},
      {"bare annotation of a name a function declares global",
       "_theme: int\ndef get():\n    return _theme\ndef set_(t):\n    global _theme\n    _theme = t\n"
       "if False:\n    mode: str\nclass C:\n    def m(self):\n        return mode\n"
       "def set_mode():\n    global mode\n    mode = 1\nprint(mode)\n",
       {}},
      // Annotated after a `del` unbound the global: undefined until a
      // function declaring it has been defined, as without the annotation.
      {"bare annotation after a del of the global",
       "def f():\n    global t\n    t = 1\ndel t\nt: int\nprint(t)\ndef g():\n    global t\nprint(t)\n",
       {"6:7 F821"}},
      {"bare annotation under a star import",
       "from m import *\nx: int\nprint(x, y)\n", {"1:1 F403", "3:10 F405", "3:7 F821"}},
      // An annotation that is never evaluated with the module (a string, or
      // one postponed) takes the annotated name as bound, as pyflakes does.
      {"postponed annotations of an annotated name",
       "x: int\ny: 'x'\ndef f(a: 'list[x]') -> None: pass\n", {}},
      {"NameError guards", "try:\n    a\nexcept NameError:\n    pass\ntry:\n    b\n"
                           "except (ValueError, NameError):\n    pass\ntry:\n    c\n"
                           "except ValueError:\n    pass\n",
       {"10:5 F821"}},
      {"star import", "from os import *\ntry:\n    zz\nexcept NameError:\n    pass\nprint(nope)\n",
       {"1:1 F403", "3:5 F405", "6:7 F405"}},
      {"class magic names",
       "class C:\n    print(__qualname__, __module__)\n    def m(self):\n        return __class__\n"
       "__class__\n",
       {"5:1 F821"}},
      {"global declared in a function", "def f():\n    global G\nprint(G)\n", {}},
      {"del at module level unbinds", "x = 1\ndel x\nprint(x)\n", {"3:7 F821"}},
      {"del inside an if keeps", "import c\nx = 1\nif c:\n    del x\nprint(x)\n", {}},
      // A `try` body and its `finally` block are taken to run; a handler,
      // the else block and a match case may not, nor may a function defined
      // in a match case, while one defined in a handler runs its own body.
      {"del in the parts of try and match",
       "a = b = c = d = e = 1\ntry:\n    del a\nfinally:\n    del b\nprint(a, b)\ntry:\n    pass\n"
       "except ValueError:\n    del c\nelse:\n    del d\nmatch e:\n    case 1:\n        del e\n"
       "print(c, d, e)\ntry:\n    pass\nexcept ValueError:\n    def f():\n        g = 1\n        del g\n"
       "        return g\nmatch e:\n    case 2:\n        def h():\n            k = 1\n            del k\n"
       "            return k\n",
       {"23:16 F821", "6:10 F821", "6:7 F821"}},
      // A `while` body may not run either; a `for` body is taken to run.
      {"del inside a while keeps",
       "foo = 1\nwhile False:\n    del foo\nprint(foo)\n"
       "def drain(q):\n    item = q.get()\n    while item is not None:\n        del item\n"
       "        item = q.get()\n",
       {}},
      {"del inside a for unbinds",
       "bar = 1\nfor _ in range(3):\n    del bar\nprint(bar)\n"
       "def f(q):\n    item = q.get()\n    for _ in range(3):\n        del item\n        item = q.get()\n",
       {"4:7 F821", "9:9 F841"}},
      // A `for` loop's else block runs whenever the loop ends, unless its
      // body may `break` (one of a nested loop does not count): only there
      // a `del` in it may not run (as ruff takes every such block; pyflakes
      // none).
      {"del in the else block of a for",
       "a = b = 1\nfor _ in range(2):\n    pass\nelse:\n    del a\nprint(a)\nfor i in range(2):\n    if i:\n"
       "        break\nelse:\n    del b\nprint(b)\ndef f():\n    c = 1\n    for i in range(2):\n"
       "        for j in range(2):\n            break\n    else:\n        del c\n    return c\n",
       {"20:12 F821", "6:7 F821"}},
      // pyflakes deletes each name of a parenthesised del; so does this.
      {"del of a tuple", "def f():\n    a = 1\n    b = 2\n    del (a, b)\n    del (q,)\n",
       {"5:10 F821"}},
      // `del` unbinds a name of its own scope only: one that an enclosing
      // function, the module or the builtins bind is undefined there, in a
      // function, a method, a class body or after a type-parameter list.
      {"del of a name bound outside its scope",
       "x = 1\ndef f():\n    del x\nclass C:\n    del x\n    a = 1\n    def m(self):\n        del a\n"
       "def outer():\n    y = 1\n    def inner():\n        del y\n    return inner, y\n"
       "async def g():\n    del print\ndef t[T]():\n    del x\n",
       {"12:13 F821", "15:9 F821", "17:9 F821", "3:9 F821", "5:9 F821", "8:13 F821"}},
      // After a failed `del`, the body (and a comprehension in it) takes the
      // name for unbound until it binds it, as ruff does: an imported
      // Literal alias is then an unknown name, whose subscript reads no
      // string; a binding that follows redefines no enclosing import.
      {"reads after a failed del",
       "from typing import Literal as L\nimport os\ndef f():\n    del L\n    X = L['Undef1']\n"
       "    y: L['a b'] = 1\n    Z = [L for _ in ()]\n    del os\n    os = 1\n    return X, y, Z, os\n"
       "class K:\n    del L\n    W = L['Undef2']\n    V = [L for _ in ()]\n    L = 3\n    U = L\n",
       {"12:9 F821", "13:9 F821", "2:8 F401 ^2", "4:9 F821", "5:9 F821", "6:8 F821", "7:10 F821", "8:9 F821"}},
      // Taken to run: `for`, `try`, `with`, `match`, whatever the handlers;
      // under an `if` or `while`, here or around the function, maybe not
      // (h), unless a `del` before it already found the name unbound in
      // its scope (the last two of f), as ruff reads it.
      {"del of an outer name in compound statements",
       "x = 1\ndef f(c):\n    for _ in c:\n        del x\n    try:\n        del x\n    except NameError:\n"
       "        pass\n    with c:\n        del x\n    match c:\n        case 1:\n            del x\n"
       "    if c:\n        del x\n    while c:\n        del x\nif x:\n    def g():\n        del x\n"
       "def h(c):\n    if c:\n        del x\n    while c:\n        del x\n",
       {"10:13 F821", "13:17 F821", "15:13 F821", "17:13 F821", "4:13 F821", "6:13 F821"}},
      // A name bound nowhere is undefined under an `if` or `while` too.
      {"del of an unbound name under a condition",
       "def f(c):\n    if c:\n        del nowhere\nwhile 0:\n    del missing\n",
       {"3:13 F821", "5:9 F821"}},
      // Declared names belong to the declaring scope, and a declaration
      // walked after the `del` (in a later function) withdraws its report.
      {"del of a declared name",
       "y = 1\ndef f():\n    global y, q\n    del y\n    del q\ndef o():\n    z = 1\n    def i():\n"
       "        nonlocal z\n        del z\n    return i\nclass K:\n    global y\n    del y\n"
       "def early():\n    del late\ndef declares():\n    global late\n    late = 1\n"
       "def declared():\n    global first\n    first = 1\ndef after():\n    del first\n",
       {"24:9 F821"}},
      // A bare annotation or a parameter binds the name in its own scope,
      // and a module its builtins; a class body does not bind the names its
      // namespace starts with (pyflakes and ruff agree).
      {"del of a name the scope binds",
       "def f(p):\n    v: int\n    del v, p\nclass C:\n    w: int\n    del w, __module__, __annotations__\n"
       "del print\n",
       {"6:12 F821", "6:24 F821"}},
      {"handler name unbound afterwards",
       "e = 1\ntry:\n    pass\nexcept Exception as e:\n    pass\nprint(e)\ndef f():\n    try:\n"
       "        pass\n    except Exception as err:\n        pass\n    print(err)\n",
       {"10:25 F841", "12:11 F821", "4:21 F841"}},
      {"comprehension target stays inside, walrus leaks",
       "[y for y in range(3)]\nprint(y)\n[(z := 1) for _ in range(3)]\nprint(z)\n", {"2:7 F821"}},
      {"builtins and module attributes", "print(__file__, __name__, WindowsError, __debug__)\n", {}},
      // The type is evaluated before the name is bound: a type spelled like
      // the handler's name reads the outer binding, not the new one.
      {"handler type read first", "try:\n    pass\nexcept error as error:\n    pass\n",
       {"3:17 F841", "3:8 F821"}},
  });
}

// Reads that raise UnboundLocalError are F823 wherever the function binds
// the name further on, where both peers see nothing (or, over a bare
// module-level annotation, an undefined name): the bases and metaclass of
// a class of the same name are read before the class statement binds it,
// and an import or def that a del follows still binds the name after the
// read.
TEST(CompatScope, ReadsThatRaiseUnboundLocalError) {
  check_every_grammar({
      {"over a bare module annotation", "x: int\ndef f():\n    print(x)\n    x = 1\n    return x\n",
       {"3:11 F823"}},
      {"class over its base or metaclass",
       "y = 1\ndef f():\n    class y(y):\n        pass\n    return y\ndef g():\n"
       "    class y(metaclass=y):\n        pass\n    return y\n",
       {"3:13 F823", "7:23 F823"}},
      {"import or def, then del",
       "y = 1\ndef f():\n    print(y)\n    import y\n    del y\ndef g():\n    print(y)\n"
       "    def y():\n        pass\n    del y\n",
       {"3:11 F823", "7:11 F823"}},
  });
}

// A `del` that finds its name unbound in its own scope is reported, and
// leaves the name unbound only where it surely runs. In an arm that may
// not run (a `match` case, an `except` handler, a `for` or `try` else
// block, as much as an `if`) the reads after it still reach the enclosing
// binding: F823 before the body's own binding, an import read so is used,
// an enclosing function's local too. A function or class defined in such
// an arm inherits it, but for an `except` handler, which is no arm of the
// bodies defined in it (there a bound name is unbound by its `del`).
TEST(CompatScope, FailedDelInAnArm) {
  check_every_grammar({
      {"read and rebind after the del",
       "x = 0\ndef f(c):\n    match c:\n        case 1:\n            del x\n    x = x + 1\n"
       "def g():\n    try:\n        pass\n    except ValueError:\n        del x\n    x = x + 1\n"
       "def h():\n    try:\n        pass\n    except* ValueError:\n        del x\n    x = x + 1\n"
       "def k():\n    try:\n        pass\n    except ValueError:\n        pass\n    else:\n        del x\n"
       "    x = x + 1\n"
       "def m(c):\n    for _ in c:\n        pass\n    else:\n        del x\n    x = x + 1\n",
       {"11:13 F821", "12:5 F841", "12:9 F823", "17:13 F821", "18:5 F841", "18:9 F823", "25:13 F821",
        "26:5 F841", "26:9 F823", "31:13 F821", "32:5 F841", "32:9 F823", "5:17 F821", "6:5 F841",
        "6:9 F823"}},
      {"reads after the del in functions and classes",
       "from mod import x\ndef f(c):\n    match c:\n        case 1:\n            del x\n            print(x)\n"
       "    print(x)\ndef g():\n    try:\n        pass\n    except ValueError:\n        del x\n    print(x)\n"
       "class K:\n    match __name__:\n        case '1':\n            del x\n    print(x)\n"
       "class L:\n    try:\n        pass\n    except ValueError:\n        pass\n    else:\n        del x\n"
       "    print(x)\n"
       "def outer():\n    y = 1\n    def inner(c):\n        for _ in c:\n            pass\n        else:\n"
       "            del y\n        return y\n    return inner\n",
       {"12:13 F821", "17:17 F821", "25:13 F821", "33:17 F821", "5:17 F821"}},
      {"functions and classes defined in an arm",
       "x = 0\nmatch __name__:\n    case '1':\n        def f():\n            del x\n            return x\n"
       "        class K:\n            del x\n            print(x)\ntry:\n    pass\nexcept ValueError:\n"
       "    def g():\n        del x\n        return x\n    class L:\n        z = 1\n        del z\n"
       "        print(z)\nelse:\n    def h():\n        del x\n        return x\n",
       {"14:13 F821", "15:16 F821", "19:15 F821", "22:13 F821", "5:17 F821", "8:17 F821"}},
      // A module-level `del` of a builtin that surely runs takes it away
      // from the rest of the module (a second `del` included); one in an
      // arm does not.
      {"del of a builtin at module level",
       "for _ in range(2):\n    del print\nif __name__:\n    del len\nmatch __name__:\n    case '1':\n"
       "        del repr\ntry:\n    pass\nexcept ValueError:\n    del hash\nwith open('f'):\n"
       "    del min\nprint(len, repr, hash)\ndef f():\n    return min, print\ndel print\n",
       {"14:1 F821", "16:12 F821", "16:17 F821", "17:5 F821"}},
  });
}

// A second `del` of a name whose variable a first one surely deleted raises
// NameError, as both peers report it: a builtin's name the module bound
// itself (a module-level del never reaches the builtins), and a name
// declared `global` or `nonlocal` in a function or class body, until that
// body binds it again. Only an `if` or `while` may skip the second; a
// first one in a `match` case, or in an else block that may not run, may
// not run either (where pyflakes alone reports what follows), as for a
// local's. A read after the module deleted its own binding of a
// builtin's name still finds the builtin, as CPython does (both peers
// report it undefined).
TEST(CompatScope, SecondDels) {
  check_every_grammar({
      {"builtins' names bound by the module",
       "iter = iter\ndel iter\ndel iter\nfrom os import open\ndel open\nif open:\n    del open\ndel open\n",
       {"3:5 F821", "8:5 F821"}},
      {"declared names",
       "x = 1\ndef f():\n    global x\n    del x\n    del x\n    x = 2\n    del x\ndef g():\n    y = 1\n"
       "    def h():\n        nonlocal y\n        del y\n        del y\n    return h\nclass C:\n    global z\n"
       "    del z\n    del z\ndef k(v):\n    global w\n    del w\n    if v:\n        del w\n    match v:\n"
       "        case 1:\n            del w\ndef m(v):\n    global u\n    match v:\n        case 1:\n"
       "            del u\n    del u\n    (u := 2)\n    del u\n",
       {"13:13 F821", "18:9 F821", "26:17 F821", "5:9 F821"}},
      {"reads after the module deleted its own binding of a builtin's name",
       "print = 1\ndel print\nprint(2)\ndef f():\n    return print\n", {}},
      // The else block of a `for` loop that never breaks runs whenever the
      // loop ends (flake8 agrees; ruff keeps names deleted in else blocks).
      {"after a first del in the else block of a for loop that never breaks",
       "import sys\nlen = len\nfor _ in sys.argv:\n    pass\nelse:\n    del len\ndel len\nx = 1\ndef f():\n"
       "    global x\n    for _ in sys.argv:\n        pass\n    else:\n        del x\n    del x\ndef g():\n"
       "    y = 1\n    def h():\n        nonlocal y\n        for _ in sys.argv:\n            pass\n        else:\n"
       "            del y\n        del y\n    return h\nclass C:\n    global z\n    for _ in sys.argv:\n"
       "        pass\n    else:\n        del z\n    del z\n",
       {"15:9 F821", "24:13 F821", "32:9 F821", "7:5 F821"}},
      // A loop that may break, a `while` loop's else block and a `try`
      // statement's may not run (ruff agrees; pyflakes reports all but the
      // `while` loop's).
      {"after a first del in an else block that may not run",
       "import sys\nlen = len\nfor _ in sys.argv:\n    break\nelse:\n    del len\ndel len\nrepr = repr\n"
       "while sys.argv:\n    pass\nelse:\n    del repr\ndel repr\nhash = hash\ntry:\n    pass\n"
       "except Exception:\n    pass\nelse:\n    del hash\ndel hash\nx = 1\ndef f():\n    global x\n    try:\n"
       "        pass\n    finally:\n        for _ in sys.argv:\n            if x:\n                break\n"
       "        else:\n            del x\n    del x\n",
       {}},
  });
}

TEST(CompatScope, Exports) {
  check_table({
      {"missing, builtin, bound", "import os\n__all__ = ['missing', 'print', 'os']\n",
       {"2:12 F822 ^2"}},
      {"every form at module level",
       "__all__ = ['a'] + ['b']\n__all__ += ['c']\n__all__.extend(['d'])\n__all__.append('e')\n"
       "def f():\n    __all__.append('g')\nimport sys\nif sys:\n    __all__.append('h')\n",
       {"1:12 F822 ^1", "1:20 F822 ^1", "2:13 F822 ^2", "3:17 F822 ^3", "4:16 F822 ^4"}},
      {"star import", "from m import *\n__all__ = ['q']\n", {"1:1 F403", "2:12 F405 ^2"}},
      {"list spread over lines", "__all__ = [\n    'a',\n    'b']\n", {"2:5 F822 ^1", "3:5 F822 ^1"}},
  });
}

TEST(CompatScope, UnusedLocals) {
  check_table({
      // Private names (`_tmp`) are dummies here; pyflakes 2.5 reports them.
      // pyflakes 2.5 has no F842.
      {"assigned, annotated, dummies",
       "def f(g):\n    x = 1\n    y: int\n    z: int = 1\n    __tracebackhide__ = True\n"
       "    _ = g()\n    _tmp = g()\n    _tmp_ = g()\n",
       {"2:5 F841", "3:5 F842", "4:5 F841", "8:5 F841"}},
      // Only literal tuples without stars count as separate assignments;
      // pyflakes 2.5 also counts the starred and nested ones.
      {"unpacking", "def f():\n    a, b = 1, 2\n    c, d = f()\n    e, *g = 1, 2, 3\n"
                    "    (h, i), j = (1, 2), 3\n",
       {"2:5 F841", "2:8 F841", "5:13 F841"}},
      {"global", "def f():\n    global x\n    x = 1\n", {}},
      {"only the last assignment", "def f():\n    x = 1\n    x = 2\n", {"3:5 F841"}},
      {"nonlocal uses the outer one",
       "def f():\n    x = 1\n    def g():\n        nonlocal x\n        x = 2\n    return g\n", {}},
      {"augmented", "def f():\n    x = 1\n    x += 1\n", {}},
      // An augmented assignment that binds the name for the first time in a
      // function is an unused local as well as an undefined read; one over
      // a binding of its own scope inherits that binding's read.
      {"augmented, first binding in its scope",
       "def f(c, p):\n    d += 4\n    for i in c:\n        t += i\n    p += 1\n    return p\n"
       "x = 1\ndef g():\n    x += 1\nclass C:\n    y += 1\ndef h():\n    global x\n    x += 1\n",
       {"11:5 F821", "2:5 F821", "2:5 F841", "4:9 F821", "4:9 F841", "9:5 F823", "9:5 F841"}},
      {"handler at module level", "try:\n    pass\nexcept Exception as e:\n    pass\n", {"3:21 F841"}},
  });
}

// A `nonlocal` name always names a variable of an enclosing function, even
// one that holds no binding when the nested body is walked (bound there only
// by `del`, deleted before, an ended handler's name, or a method's implicit
// `__class__` cell): the nested assignment is that variable's, and the outer
// reads of it are not undefined. pyflakes reports none of these.
TEST(CompatScope, NonlocalWithoutCurrentBinding) {
  check_table({
      {"bound outside only by del, read and deleted there",
       "def outer():\n    def gen():\n        nonlocal frame\n        frame = 1\n    gen()\n"
       "    print(frame)\n    del frame\n",
       {}},
      {"deleted before the nested body is walked",
       "def f():\n    x = 1\n    def g():\n        nonlocal x\n        x = 2\n    g()\n    del x\n", {}},
      {"an ended handler's name; the handler's own F841 stays",
       "def f():\n    try:\n        pass\n    except ValueError as e:\n        def g():\n"
       "            nonlocal e\n            e = 1\n        g()\n    return e\n",
       {"4:26 F841"}},
      {"read in a sibling walked before the declaring one",
       "def outer():\n    def show():\n        return frame\n    def gen():\n        nonlocal frame\n"
       "        frame = 1\n    del frame\n",
       {}},
      {"under a star import the reads are not F405 either",
       "from m import *\ndef outer():\n    def gen():\n        nonlocal v\n        v = 1\n"
       "    print(v)\n    del v\n",
       {"1:1 F403"}},
      {"the class cell of a method, directly and from a nested function",
       "class T:\n    def m(self):\n        nonlocal __class__\n        __class__ = T\n"
       "    def n(self):\n        def inner():\n            nonlocal __class__\n"
       "            __class__ = 1\n        inner()\n",
       {}},
      // Without a nested `nonlocal` the del-only name is undefined where it
      // is read, and a nested function's own local of that name is no help.
      {"no nonlocal: still undefined",
       "def outer():\n    print(x)\n    def g():\n        x = 1\n    del x\n",
       {"2:11 F821", "4:9 F841", "5:9 F821"}},
      // The nearest function that binds the name owns it: the middle one
      // here, so the outer read, of a global, stays undefined.
      {"the nearest binding function owns it",
       "def outer():\n    print(x)\n    def mid():\n        print(x)\n        def inner():\n"
       "            nonlocal x\n            x = 1\n        inner()\n        del x\n",
       {"2:11 F821"}},
  });
}

TEST(CompatScope, OtherBindings) {
  check_table({
      {"match captures and reads",
       "def f(cmd):\n    match cmd:\n        case [x, *rest]:\n            return x\n"
       "        case {'k': v, **others}:\n            return others\n"
       "        case Point(x=px) as whole if px > lim:\n            return whole\n"
       "        case str() | bytes():\n            pass\n",
       {"3:18 F841", "5:20 F841", "7:14 F821", "7:43 F821"}},
      {"with targets and lambdas",
       "def f(p):\n    with open(p) as fh, open(p) as (a, b):\n        pass\n"
       "    g = lambda q, r=undefined_default: q + unknown_in_body\n    return g\n",
       {"2:21 F841", "4:21 F821", "4:44 F821"}},
      // A comprehension's element cannot see the class body around it, as
      // in Python itself; pyflakes 2.5 lets it.
      {"class attributes from methods and comprehensions",
       "class C:\n    attr = 1\n    def m(self):\n        return attr\n"
       "    other = [attr for _ in range(3)]\n    first = [x for x in [attr]]\n",
       {"4:16 F821", "5:14 F821"}},
      {"postponed annotations see the whole module",
       "from __future__ import annotations\nclass C:\n    def m(self) -> C: ...\n    x: Later\n"
       "class Later: pass\n",
       {}},
  });
}

TEST(CompatScope, HandlerNamePosition) {
  check_table({
      // Searched after the type: not the `error` inside `socket.error`.
      {"type spelled like the name",
       "import socket\ntry:\n    pass\nexcept socket.error as error:\n    pass\n", {"4:24 F841"}},
      // The name stands on the type's last line, where its noqa comment is.
      {"type over two lines",
       "try:\n    pass\nexcept (ValueError,\n        OSError) as error:\n    pass\n", {"4:21 F841"}},
  });
}

// Only typing's (or typing_extensions') `overload`, whatever name binds it,
// excuses the definition that follows; one from anywhere else does not.
TEST(CompatScope, OverloadIsTypingsOwn) {
  check_every_grammar({
      {"typing's overload, by name, attribute or alias",
       "from typing import overload\nimport typing\nimport typing_extensions as te\n"
       "from typing_extensions import overload as ov\n@overload\ndef a(x: int) -> int: ...\n"
       "def a(x): return x\n@typing.overload\ndef b(x: int) -> int: ...\n"
       "def b(x): return x\n@te.overload\ndef c(x: int) -> int: ...\ndef c(x): return x\n"
       "@ov\ndef d(x: int) -> int: ...\ndef d(x): return x\n",
       {}},
      {"an overload from elsewhere",
       "from foo import overload\n@overload\ndef f(x: int) -> int: ...\ndef f(x): return x\n",
       {"4:5 F811 ^3"}},
      {"a local overload",
       "def overload(f): return f\n@overload\ndef f(x: int) -> int: ...\n"
       "def f(x): return x\n",
       {"4:5 F811 ^3"}},
      {"an attribute of another module",
       "import foo\n@foo.overload\ndef f(x: int) -> int: ...\ndef f(x): return x\n",
       {"4:5 F811 ^3"}},
      {"unbound", "@overload\ndef f(x: int) -> int: ...\ndef f(x): return x\n",
       {"1:2 F821", "3:5 F811 ^2"}},
      {"in a class body",
       "from typing import overload as ov\nfrom foo import overload\nclass C:\n    @ov\n"
       "    def m(self, x: int) -> int: ...\n    def m(self, x): return x\n    @overload\n"
       "    def n(self, x: int) -> int: ...\n    def n(self, x): return x\n",
       {"9:9 F811 ^8"}},
      {"in a function",
       "import typing as t\ndef g():\n    from foo import overload\n    @t.overload\n"
       "    def m(x: int) -> int: ...\n    def m(x): return x\n    @overload\n"
       "    def n(x: int) -> int: ...\n    def n(x): return x\n    return m, n\n",
       {"9:9 F811 ^8"}},
  });
}

TEST(CompatScope, AliasedImportBindsOnlyItsAlias) {
  check_every_grammar({
      {"the alias's package", "import matplotlib.pyplot as plt\nimport matplotlib.cm\nplt.show()\n",
       {"2:8 F401 ^2"}},
      {"the same module unaliased", "import a.b\nimport a.b as ab\nprint(ab)\n", {"1:8 F401 ^1"}},
      {"a del of the alias", "import a.b\nimport a.b as ab\ndel ab\n", {"1:8 F401 ^1"}},
      {"in a function", "def f():\n    import m.p as plt\n    import m.cm\n    plt.show()\n",
       {"3:12 F401 ^3"}},
      {"a read of the package", "import a.b as ab\nimport a.c\nprint(a)\n", {"1:15 F401 ^1"}},
      {"a deeper submodule of the alias", "import a.b as x\nimport a.b.c\nx.c\n", {"2:8 F401 ^2"}},
      // An alias of a submodule binds that module: beside an import of its
      // package under the same name it is a redefinition, as any import.
      {"a submodule aliased to its package's name, either order",
       "import xml\nimport xml.dom as xml\nimport os.path as os\nimport os\nprint(os)\n",
       {"2:19 F401 ^2", "2:19 F811 ^1", "4:8 F811 ^3"}},
      {"a submodule aliased to its package's name, in a function",
       "def f():\n    import xml\n    import xml.dom as xml\n",
       {"3:23 F401 ^3", "3:23 F811 ^2"}},
      {"the same submodule aliased and not", "import os.path\nimport os.path as os\nprint(os)\n",
       {"2:19 F811 ^1"}},
      {"an alias of the package itself covers its submodules",
       "import multiprocessing as mp\nimport multiprocessing.connection\n"
       "import multiprocessing.util\nmp.Pipe()\ndef f():\n    import a.c\n"
       "    import a as b\n    return b.x\n",
       {}},
  });
}

// A submodule import and another import of the name redefine each other only
// when they import the same thing.
TEST(CompatScope, SubmoduleImportAndFromImport) {
  check_every_grammar({
      {"from-import over a submodule import", "import os.path\nfrom collections import os\n",
       {"2:25 F401 ^2"}},
      {"submodule import over a from-import", "from collections import os\nimport os.path\n",
       {"2:8 F401 ^2"}},
      {"in a function", "def f():\n    import os.path\n    from collections import os\n",
       {"3:29 F401 ^3"}},
      {"from a nested scope", "import os.path\ndef f():\n    from collections import os\n    return os\n",
       {"1:8 F401 ^1"}},
      {"a plain import is still redefined", "import os\nfrom collections import os\n",
       {"2:25 F401 ^2", "2:25 F811 ^1"}},
  });
}

// An `except ... as` name over an unused import or definition redefines it
// (compared from where the `try` stands); the import is not reported unused.
TEST(CompatScope, HandlerNameOverImport) {
  check_every_grammar({
      {"module", "import os\ntry:\n    pass\nexcept ValueError as os:\n    pass\n",
       {"4:22 F811 ^1", "4:22 F841"}},
      {"read in the handler",
       "from m import os\ntry:\n    pass\nexcept ValueError as os:\n    print(os)\n",
       {"4:22 F811 ^1"}},
      {"over a class", "class os: pass\ntry:\n    pass\nexcept ValueError as os:\n    pass\n",
       {"4:22 F811 ^1", "4:22 F841"}},
      // Another arm of the same `try`: no redefinition, and the import is
      // dropped with the handler's name.
      {"import in the try body", "try:\n    import os\nexcept ValueError as os:\n    pass\n",
       {"3:22 F841"}},
      {"two handlers, an else block",
       "import os\ntry:\n    pass\nexcept ValueError as os:\n    pass\n"
       "except OSError as os:\n    pass\nelse:\n    pass\n",
       {"4:22 F811 ^1", "4:22 F841", "6:19 F841"}},
      {"except*", "import os\ntry:\n    pass\nexcept* ValueError as os:\n    pass\n",
       {"4:23 F811 ^1", "4:23 F841"}},
      {"function",
       "def f():\n    import os\n    try:\n        pass\n    except ValueError as os:\n"
       "        print(os)\n",
       {"5:26 F811 ^2"}},
      {"function over a module import",
       "import os\ndef f():\n    try:\n        pass\n    except ValueError as os:\n"
       "        print(os)\n",
       {"1:8 F401 ^1", "5:26 F811 ^1"}},
      {"class body",
       "class C:\n    import os\n    try:\n        pass\n    except ValueError as os:\n"
       "        pass\n",
       {"5:26 F811 ^2", "5:26 F841"}},
      {"inside a loop",
       "import os\nfor y in range(3):\n    try:\n        pass\n"
       "    except ValueError as os:\n        pass\n",
       {"5:26 F811 ^1", "5:26 F841"}},
      {"private name", "import _os\ntry:\n    pass\nexcept ValueError as _os:\n    pass\n",
       {"4:22 F811 ^1", "4:22 F841"}},
      // Once a handler stood over the import, later bindings of the name
      // redefine nothing of it; the loop still redefines the unused def.
      // An export of the name reaches what the handler's end left, not the
      // binding it gave back: that one is judged as it was at the handler.
      {"exported afterwards",
       "import os\ntry:\n    pass\nexcept ValueError as os:\n    pass\n__all__ = ['os']\n",
       {"4:22 F811 ^1", "4:22 F841"}},
      {"read in the handler, exported afterwards",
       "from m import os\ntry:\n    pass\nexcept ValueError as os:\n    print(os)\n__all__ = ['os']\n",
       {"4:22 F811 ^1"}},
      {"over a def, exported afterwards",
       "def os(): pass\ntry:\n    pass\nexcept ValueError as os:\n    pass\n__all__ = ['os']\n",
       {"4:22 F811 ^1", "4:22 F841"}},
      {"no def over the handled import afterwards",
       "import os\ntry:\n    pass\nexcept ValueError as os:\n    pass\ndef os(): pass\n"
       "for os in range(3):\n    pass\n",
       {"4:22 F811 ^1", "4:22 F841", "7:5 F811 ^6"}},
  });
}

// The name of an `except` clause is unused unless its handler reads it,
// whatever declares it `global` or `nonlocal` and whatever reads the
// variable after the handler or elsewhere (both peers). Deleting it in the
// handler ends it as the handler's end would.
TEST(CompatScope, HandlerNameUnderDeclarations) {
  check_every_grammar({
      {"global, read after the handler",
       "def f():\n    global e\n    try:\n        pass\n    except ValueError as e:\n        pass\n"
       "    return e\n",
       {"5:26 F841"}},
      {"global, read in the handler",
       "def f():\n    global e\n    try:\n        pass\n    except ValueError as e:\n        print(e)\n", {}},
      {"global, the module binds and reads the name",
       "e = 0\ndef f():\n    global e\n    try:\n        pass\n    except ValueError as e:\n        pass\n"
       "print(e)\n",
       {"6:26 F841"}},
      {"global in a nested function and in a class body",
       "def o():\n    def f():\n        global e\n        try:\n            pass\n"
       "        except ValueError as e:\n            pass\n    return f\nclass C:\n    global k\n    try:\n"
       "        pass\n    except ValueError as k:\n        pass\nprint(e, k)\n",
       {"13:26 F841", "6:30 F841"}},
      {"nonlocal, read after the handler and outside",
       "def o():\n    e = None\n    def f():\n        nonlocal e\n        try:\n            pass\n"
       "        except ValueError as e:\n            pass\n        return e\n    f()\n    return e\n",
       {"7:30 F841"}},
      // The nested body is walked after the handler has ended.
      {"nonlocal, read in a function nested in the handler",
       "def o():\n    e = None\n    def f():\n        nonlocal e\n        try:\n            pass\n"
       "        except ValueError as e:\n            def g():\n                return e\n            g()\n"
       "    return f\n",
       {"7:30 F841"}},
      {"deleted in the handler",
       "e = 0\ndef f():\n    global e\n    try:\n        pass\n    except ValueError as e:\n        del e\n"
       "def g():\n    global k\n    try:\n        pass\n    except ValueError as k:\n        del k\n"
       "    print(k)\ndef o():\n    n = None\n    def h():\n        nonlocal n\n        try:\n"
       "            pass\n        except ValueError as n:\n            del n\n    return h\n",
       {}},
      // A `global` declaration passes over the functions around it: the
      // read in the handler is of the global, not of outer's own `e`.
      {"global in a nested function, a local of the name around it",
       "def outer():\n    e = 1\n    def inner():\n        global e\n        try:\n            pass\n"
       "        except ValueError as e:\n            print(e)\n    return inner, e\n",
       {}},
      // The handler's end deletes the global: what is read of the name
      // afterwards in the declaring function (or below a function that
      // declares it) is not the module's import, which stays unused, nor
      // is a binding there a redefinition of it. (pyflakes also takes the
      // handler of the declaring function for a redefinition of the
      // import; ruff does not.)
      {"global over the module's import, read after the handler",
       "import os\ndef f():\n    global os\n    try:\n        pass\n    except ValueError as os:\n"
       "        print(os)\n    print(os)\n",
       {"1:8 F401 ^1"}},
      {"global in an enclosing function over the module's import",
       "import e\ndef outer():\n    global e\n    def f():\n        try:\n            pass\n"
       "        except ValueError as e:\n            pass\n        print(e)\n    def g():\n"
       "        e = 2\n        return e\n    return f, g\n",
       {"1:8 F401 ^1", "7:30 F841"}},
      // Other bindings of a declared name are the variable's, as before.
      {"other bindings stay silent",
       "def f():\n    global a, b\n    a = 1\n    for b in range(3):\n        pass\ndef o():\n"
       "    c = None\n    def g():\n        nonlocal c\n        with open('x') as c:\n            pass\n"
       "    return g\n",
       {}},
  });
}

// The end of a handler deletes its name, even when the body bound it again;
// the F841 stays on the `except` line.
TEST(CompatScope, HandlerNameDeletedWhateverRebindsIt) {
  check_every_grammar({
      {"module", "try:\n    pass\nexcept ValueError as item:\n    item = 1\nprint(item)\n",
       {"3:22 F841", "5:7 F821"}},
      {"function",
       "def f():\n    try:\n        pass\n    except ValueError as p:\n        p = 1\n"
       "    print(p)\n",
       {"4:26 F841", "6:11 F821"}},
      {"function, no read",
       "def f():\n    try:\n        pass\n    except ValueError as p:\n        p: int = 1\n",
       {"4:26 F841"}},
      {"class body",
       "class C:\n    try:\n        pass\n    except ValueError as item:\n        item = 1\n"
       "    print(item)\n",
       {"4:26 F841", "6:11 F821"}},
      {"bound by a loop, a def, an import, a with, a walrus, conditionally",
       "try:\n    pass\nexcept ValueError as a:\n    for a in range(3):\n        pass\n"
       "print(a)\ntry:\n    pass\nexcept ValueError as b:\n    def b(): pass\nprint(b)\n"
       "try:\n    pass\nexcept ValueError as c:\n    import c\nprint(c)\ntry:\n    pass\n"
       "except ValueError as d:\n    with open('x') as d:\n        pass\nprint(d)\ntry:\n"
       "    pass\nexcept ValueError as e:\n    (e := 1)\nprint(e)\ntry:\n    pass\n"
       "except ValueError as g:\n    if g:\n        g = 1\nprint(g)\n",
       {"11:7 F821", "14:22 F841", "16:7 F821", "19:22 F841", "22:7 F821", "25:22 F841",
        "27:7 F821", "33:7 F821", "3:22 F841", "6:7 F821", "9:22 F841"}},
      {"an earlier binding comes back",
       "item = 0\ntry:\n    pass\nexcept ValueError as item:\n    item = 1\nprint(item)\n",
       {"4:22 F841"}},
  });
}

// A handler's name is a new variable: it inherits no read from an earlier
// binding of the name.
TEST(CompatScope, HandlerNameBoundAgain) {
  check_every_grammar({
      {"module",
       "l = 1\ntry:\n    pass\nexcept Exception as l:\n    pass\nprint(l)\ntry:\n    pass\n"
       "except Exception as l:\n    pass\n",
       {"4:21 F841", "9:21 F841"}},
      // The handler takes over `l`: the assignment before it is not reported.
      {"function",
       "def f():\n    l = 1\n    try:\n        pass\n    except Exception as l:\n"
       "        pass\n",
       {"5:25 F841"}},
      {"function, read after",
       "def f():\n    l = 1\n    try:\n        pass\n    except Exception as l:\n"
       "        pass\n    print(l)\n    try:\n        pass\n    except Exception as l:\n"
       "        pass\n",
       {"10:25 F841", "5:25 F841"}},
      {"class body",
       "class C:\n    l = 1\n    try:\n        pass\n    except Exception as l:\n"
       "        pass\n    x = l\n    try:\n        pass\n    except Exception as l:\n"
       "        pass\n",
       {"10:25 F841", "5:25 F841"}},
      {"nested handlers",
       "try:\n    pass\nexcept ValueError as e:\n    try:\n        pass\n"
       "    except OSError as e:\n        pass\nprint(e)\n",
       {"3:22 F841", "6:23 F841", "8:7 F821"}},
  });
}

// A method's binding over an import of the module is no redefinition of
// it (nor, for a loop variable, its shadowing) when the class body binds
// the name: pyflakes meets the class's binding first and compares with
// nothing else, as it reads them (ruff passes class bodies over, and
// agrees only where branches also keep the two apart).
TEST(CompatScope, ClassBindingBetweenMethodAndImport) {
  check_every_grammar({
      {"import in a branch after the class",
       "class C:\n    pkg = None\n    def m(self):\n        import pkg\n        for pkg in ():\n"
       "            pass\nif __name__:\n    import pkg\n",
       {"5:13 F402", "8:12 F401 ^8"}},
      {"import before the class",
       "import pkg\nclass C:\n    pkg = None\n    def m(self):\n        import pkg\n    def n(self):\n"
       "        for pkg in ():\n            pass\n        return [pkg for pkg in ()]\n",
       {"1:8 F401 ^1", "5:16 F401 ^5"}},
  });
}

// A `match` capture is compared with earlier bindings from where the
// statement stands (both peers): over an unused import it is a
// redefinition, whatever the pattern. A case's body is an arm of its own,
// compared as an `if` arm is (ruff's; pyflakes takes no arm of a `match`
// apart).
TEST(CompatScope, MatchCapturesOverImports) {
  check_every_grammar({
      {"module",
       "import a, b, c, d, e, f\nmatch 1:\n    case [a]:\n        pass\n    case (1 | 2) as b:\n"
       "        pass\n    case {'k': c, **d}:\n        pass\n    case [*e] if e:\n        pass\n"
       "    case C(x=f):\n        pass\n",
       {"11:10 F821", "11:14 F811 ^1", "3:11 F811 ^1", "5:10 F811 ^1", "7:10 F811 ^1", "7:16 F811 ^1",
        "9:11 F811 ^1"}},
      {"function, and an import in a case body",
       "def f():\n    import pkg, other\n    match 1:\n        case {'k': pkg}:\n            pass\n"
       "        case 2:\n            import other\n    return pkg, other\n",
       {"4:20 F811 ^2"}},
  });
}

// Under a star import, a read of the module's own walk finds a name that
// functions declare `global` only once the walk has met a `def` declaring
// it in its own body (a method's counts): one nested in a function runs
// too late for it. Before that it is F405 in both peers (pyflakes binds it
// only when the declaring body is walked, so its F405 extends to every
// read of the module's walk; ruff binds it at the `def`).
TEST(CompatScope, StarImportAndGlobalsOfFunctions) {
  check_every_grammar({
      {"read before the def, after a nested declaration, after a method",
       "from os.path import *\nprint(early)\ndef f():\n    global early, late, shown\n    def g():\n"
       "        global nested\n        nested = 1\n    return g\nprint(late, nested)\nclass K:\n"
       "    def m(self):\n        global meth\nprint(meth, shown)\n",
       {"1:1 F403", "2:7 F405", "9:13 F405"}},
      // The bodies walked after the module's find every declaration, as
      // ruff reads them (pyflakes only those of bodies walked before them).
      {"reads of deferred bodies",
       "from os.path import *\ndef f():\n    def g():\n        global nested\n    return g\n"
       "def h():\n    return nested\nx = lambda: nested\n",
       {"1:1 F403"}},
  });
}

TEST(CompatScope, ComprehensionTargetOverImport) {
  check_every_grammar({
      {"module", "from os import val\n[val for val in range(3)]\n", {"1:16 F401 ^1", "2:10 F811 ^1"}},
      {"every kind, nested, unpacked",
       "from os import a, b, c, d, e\nlist(a for a in range(3))\n{b: 1 for b in range(3)}\n"
       "{c for c in range(3)}\n[[d for d in range(2)] for _ in range(3)]\n"
       "[1 for e, _ in []]\n",
       {"1:16 F401 ^1", "1:19 F401 ^1", "1:22 F401 ^1", "1:25 F401 ^1", "1:28 F401 ^1",
        "2:12 F811 ^1", "3:11 F811 ^1", "4:8 F811 ^1", "5:9 F811 ^1", "6:8 F811 ^1"}},
      {"function", "def f():\n    from os import val\n    return [val for val in range(3)]\n",
       {"2:20 F401 ^2", "3:21 F811 ^2"}},
      {"function over a module import",
       "from os import val\ndef f():\n    return [val for val in range(3)]\n",
       {"1:16 F401 ^1", "3:21 F811 ^1"}},
      {"class body over a module import",
       "from os import val\nclass C:\n    x = [val for val in range(3)]\n",
       {"1:16 F401 ^1", "3:18 F811 ^1"}},
      // A class body's imports are never reported, nor their redefinitions.
      {"class body over its own import",
       "class C:\n    from os import val\n    x = [val for val in range(3)]\n",
       {}},
      {"lambda, default, annotation value",
       "from os import a, b, c\nf = lambda: [a for a in range(3)]\n"
       "def g(x=[b for b in range(3)]): pass\ny: list = [c for c in range(3)]\n",
       {"1:16 F401 ^1", "1:19 F401 ^1", "1:22 F401 ^1", "2:20 F811 ^1", "3:16 F811 ^1",
        "4:18 F811 ^1"}},
      {"the import read later", "from os import val\n[val for val in range(3)]\nprint(val)\n", {}},
      {"over a def", "def val(): pass\n[val for val in range(3)]\n", {}},
  });
}

TEST(CompatScope, LoopInClassBodyOverImport) {
  check_every_grammar({
      {"class body", "import os\nclass K:\n    for os in range(3):\n        pass\n",
       {"1:8 F401 ^1", "3:9 F402"}},
      {"the import read before",
       "import os\nprint(os)\nclass K:\n    for os in range(3):\n        pass\n",
       {"4:9 F402"}},
      {"nested class, tuple target, while",
       "import os, sys\nclass K:\n    class D:\n        for (os, b) in []:\n"
       "            pass\n    while K:\n        for sys in range(3):\n            pass\n",
       {"1:12 F401 ^1", "1:8 F401 ^1", "4:14 F402", "6:11 F821", "7:13 F402"}},
      {"class in a function",
       "def f():\n    from os import O\n    class K:\n        for O in range(3):\n"
       "            pass\n    return K\n",
       {"2:20 F401 ^2", "4:13 F402"}},
      // A method does not see its class's names; pyflakes 2.5 reports F402.
      {"a method over its class's import",
       "class C:\n    import os\n    def f(self):\n        for os in range(3):\n"
       "            pass\n",
       {}},
      {"class body, not a loop", "import os\nclass K:\n    os = 1\n", {"1:8 F401 ^1"}},
  });
}

// A def or class over an unused `with` target redefines nothing.
TEST(CompatScope, WithTargetThenDefinition) {
  check_every_grammar({
      {"module",
       "with open('a') as f:\n    pass\ndef f(): pass\nwith open('b') as k:\n    pass\n"
       "class k: pass\n",
       {}},
      {"function", "def g():\n    with open('a') as f:\n        pass\n    def f(): pass\n    return f\n",
       {}},
      {"class body", "class K:\n    with open('a') as f:\n        pass\n    def f(self): pass\n", {}},
      // As ruff does; pyflakes 2.5 compares definitions with imports and
      // definitions only.
      {"a plain assignment still is", "f = open('a')\ndef f(): pass\n", {"2:5 F811 ^1"}},
  });
}

// The target of `:=` in a comprehension binds in the scope around it, yet
// pyflakes compares it with nothing there (it compares a binding with its
// own scope's only): over an import of that scope it is a redefinition for
// ruff alone, compared as ruff compares, within one `with` body or
// `finally` block. Over an enclosing function's or the module's import it
// is one for both.
TEST(CompatScope, WalrusInComprehensionOverImport) {
  check_every_grammar({
      {"module",
       "import a, b, c, d\ntry:\n    pass\nfinally:\n    [(a := x) for x in range(3)]\nwith open('f'):\n"
       "    [(b := x) for x in range(3)]\nfor _ in ():\n    [(c := x) for x in range(3)]\n"
       "[(d := x) for x in range(3)]\n",
       {"10:3 F811 ^1", "9:7 F811 ^1"}},
      {"function",
       "import g\ndef f():\n    import l\n    with open('f'):\n        [(l := x) for x in range(3)]\n"
       "        [(g := x) for x in range(3)]\n",
       {"1:8 F401 ^1", "5:11 F841", "6:11 F811 ^1", "6:11 F841"}},
  });
}

// A `with` body or `finally` block is no branch for pyflakes, so what it
// compares (definitions and imports over definitions and imports) is
// compared across them; ruff takes each for a branch of its own. The
// redefinitions only ruff reports (a def or class over an assignment, an
// import, def or class directly in a loop over an import, which pyflakes
// reports as F402) are therefore compared within one such block only.
TEST(CompatScope, WithAndFinallyBlocks) {
  check_every_grammar({
      {"definitions across with blocks",
       "def f(c):\n    with c:\n        class B: pass\n    with c:\n        class B: pass\n",
       {"5:15 F811 ^3"}},
      {"imports across a with and a finally block",
       "import c\nwith c:\n    import os\ntry:\n    pass\nfinally:\n    import os\n",
       {"7:12 F401 ^7", "7:12 F811 ^3"}},
      {"class over an assignment in another with block",
       "def f(c):\n    x = None\n    with c:\n        class x: pass\n    return x\n", {}},
      {"def after a with block over an assignment in it",
       "import c\nwith c:\n    x = None\ndef x(): pass\n", {}},
      {"class in a finally block over an assignment",
       "x = None\ntry:\n    pass\nfinally:\n    class x: pass\n", {}},
      {"class over an assignment in the same with block",
       "import c\nwith c:\n    x = None\n    class x: pass\n", {"4:11 F811 ^3"}},
      {"nested with blocks", "import c\nwith c:\n    x = None\n    with c:\n        class x: pass\n", {}},
      {"a loop is no branch", "import c\nfor _ in c:\n    x = None\nclass x: pass\n", {"4:7 F811 ^3"}},
      {"import in a loop over one in a with block",
       "def f(c):\n    with c:\n        import j\n    for _ in c:\n        import j\n    return j\n", {}},
      {"def in a loop's else over an import in a with block",
       "import c\nwith c:\n    import j\nfor _ in c:\n    pass\nelse:\n    def j(): pass\n", {}},
      {"import in a loop over one in the same with block",
       "import c\nwith c:\n    import j\n    for _ in c:\n        import j\nprint(j)\n", {"5:16 F811 ^3"}},
      // One statement deeper in the loop, pyflakes no longer takes the
      // import for the loop's shadowing: a redefinition again, compared
      // across the with blocks.
      {"import in a with block in a loop over a with block's import",
       "import c\nwith c:\n    import j\nfor _ in c:\n    with c:\n        import j\nprint(j)\n",
       {"6:16 F811 ^3"}},
  });
}

// CPython ignores a `global` statement of the module's own code; one of a
// function or class body binds the name for the module.
TEST(CompatScope, ModuleLevelGlobalBindsNothing) {
  check_every_grammar({
      {"read", "global O\nprint(O)\n", {"2:7 F821"}},
      {"read in a function, a class, a comprehension",
       "global O\ndef f():\n    return O\nclass C:\n    x = O\n[O for _ in range(3)]\n",
       {"3:12 F821", "5:9 F821", "6:2 F821"}},
      {"del, export, under an if",
       "global O, P\ndel O\n__all__ = ['P']\nif __name__:\n    global Q\nprint(Q)\n",
       {"2:5 F821", "3:12 F822 ^3", "6:7 F821"}},
      {"assigned", "global O\nO = 1\nprint(O)\n", {}},
      {"a function's global binds",
       "def f():\n    global O\nprint(O)\nclass C:\n    global P\nprint(P)\n",
       {}},
  });
}

// `__dict__` is no module global, and `__path__` only a package's (below).
TEST(CompatScope, ModuleAttributes) {
  check_every_grammar({
      {"__dict__ and __path__",
       "print(__dict__)\nprint(__path__)\ndef f():\n    return __dict__, __path__\n"
       "class C:\n    x = __dict__\n",
       {"1:7 F821", "2:7 F821", "4:12 F821", "4:22 F821", "6:9 F821"}},
      {"read before a local assignment", "def f():\n    print(__path__)\n    __path__ = 1\n",
       {"2:11 F821", "3:5 F841"}},
      {"del and export", "del __path__\n__all__ = ['__dict__', '__path__']\n",
       {"1:5 F821", "2:12 F822 ^2", "2:24 F822 ^2"}},
      {"bound", "__path__ = []\nprint(__path__)\n", {}},
      {"other module attributes",
       "print(__file__, __name__, __doc__, __spec__, __loader__, __package__, __builtins__, __debug__)\n",
       {}},
  });
  // A package's `__init__.py` has `__path__`: reads of it are never
  // undefined there (nor read before an assignment), nor is its export; a
  // `del` of it still is.
  for (uint8_t v : {V312, V313, V314}) {
    EXPECT_EQ(run("print(__path__, __dict__)\ndef f():\n    return __path__\nclass C:\n    x = __path__\n"
                  "__all__ = ['__path__']\n",
                  v, "pkg/__init__.py"),
              std::vector<std::string>{"1:17 F821"});
    EXPECT_EQ(run("def f():\n    print(__path__)\n    __path__ = 1\ndel __path__\n", v, "pkg/__init__.py"),
              (std::vector<std::string>{"3:5 F841", "4:5 F821"}));
  }
}

TEST(CompatScope, ExtendingUnboundAllExportsNothing) {
  check_every_grammar({
      {"extend", "from m import a\n__all__.extend(['a'])\n", {"1:15 F401 ^1", "2:1 F821"}},
      {"append", "from m import a\n__all__.append('a')\n", {"1:15 F401 ^1", "2:1 F821"}},
      {"undefined entries", "__all__.extend(['zz'])\n__all__.append('yy')\n", {"1:1 F821", "2:1 F821"}},
      // `__all__` is bound after the call: the call still exports nothing.
      {"bound later", "from m import a\n__all__.extend(['a'])\n__all__ = []\n",
       {"1:15 F401 ^1", "2:1 F821"}},
      // `__all__ += [...]` of an unbound `__all__` raises NameError: it
      // exports its own entries, as both peers read it, but leaves nothing
      // for the calls to extend, however often it is repeated. A bare
      // annotation binds no list either.
      {"augmented while unbound",
       "import a, b, c, d\n__all__ += ['x']\n__all__.append('a')\n__all__ += ['y']\n"
       "__all__.extend(['b'])\n",
       {"1:11 F401 ^1", "1:14 F401 ^1", "1:17 F401 ^1", "1:8 F401 ^1", "2:1 F821", "2:13 F822 ^2",
        "4:13 F822 ^4"}},
      {"annotated only", "import a\n__all__: list\n__all__.append('a')\n", {"1:8 F401 ^1", "3:1 F821"}},
      {"augmented under a NameError handler",
       "import a\ntry:\n    __all__ += ['x']\nexcept NameError:\n    pass\n__all__.append('a')\n",
       {"1:8 F401 ^1", "3:17 F822 ^3"}},
  });
}

// A private name is exempt from F811 except over an import.
TEST(CompatScope, PrivateNamesOverImports) {
  check_every_grammar({
      {"twice", "import _os\nimport _os\nfrom m import _a\nfrom n import _a\n",
       {"2:8 F401 ^2", "2:8 F811 ^1", "4:15 F401 ^4", "4:15 F811 ^3"}},
      {"over a def, an assignment, a class",
       "import _a, _b, _c\ndef _a(): pass\n_b = 1\nclass _c: pass\n",
       {"2:5 F811 ^1", "3:1 F811 ^1", "4:7 F811 ^1"}},
      {"from a function and a comprehension",
       "import _a, _b\ndef f():\n    _a = 1\n[_b for _b in range(3)]\n",
       {"1:12 F401 ^1", "1:8 F401 ^1", "3:5 F811 ^1", "4:9 F811 ^1"}},
      // Private definitions may be redefined (ruff; pyflakes 2.5 reports them).
      {"definitions stay free",
       "def _p(): pass\ndef _p(): pass\nclass _K: pass\nclass _K: pass\n_x = 1\n"
       "def _x(): pass\n",
       {}},
  });
}
TEST(CompatScope, Annotations) {
  // Names inside a string annotation are placed at the string's column plus
  // one plus their column in the text (pyflakes uses the string's own
  // column for all of them), so columns here are one or more past
  // pyflakes'.
  check_table({
      {"future annotations", "from __future__ import annotations\ndef f(x: 'Undefined') -> None: ...\n",
       {"2:11 F821"}},
      {"string resolved at the end",
       "from typing import List\ndef f(x: List['C']): pass\nclass C: pass\ndef g(y: List['D']): pass\n",
       {"4:16 F821"}},
      {"Literal and Annotated", "from typing import Literal, Annotated\nx: Literal['a', 'b'] = 'a'\n"
                                "y: Annotated[int, 'meta'] = 1\n", {}},
      {"cast", "from typing import cast\nx = cast('Missing', 1)\n", {"2:11 F821"}},
      // Strings read as types outside annotations: in the value of an
      // explicit TypeAlias, in the arguments of a typing generic, and as
      // the field types of a functional TypedDict or NamedTuple. Their names
      // are read as those of annotations (see TypesOutsideAnnotations).
      {"strings read as types",
       "from functools import partial\nfrom queue import Queue\nfrom decimal import Decimal\n"
       "from fractions import Fraction\nfrom pathlib import Path\nimport collections\n"
       "from typing import Callable, NamedTuple, Optional, TypeAlias, TypedDict\n"
       "import typing_extensions as te\nfrom typing_extensions import Required\n"
       "Partial: TypeAlias = 'partial[int]'\nAlias = Optional['Queue[str]']\n"
       "handler = Callable[['collections.OrderedDict[str, int]'], None]\n"
       "E = TypedDict('E', {'s': 'Required[str]'})\nP = NamedTuple('P', [('x', 'Decimal')])\n"
       "F = te.TypedDict('F', f='Fraction')\nG = NamedTuple('G', p='Path')\n"
       "Gone = Optional['Undefined']\n",
       {"17:18 F821"}},
      // Inside an annotation, the name and field names of a functional
      // TypedDict or NamedTuple are no types either; its field types are
      // annotations, whose undefined names are reported.
      {"functional TypedDict and NamedTuple in annotations",
       "from typing import List, NamedTuple, TypedDict\nimport typing_extensions as te\n"
       "x: TypedDict('Name', {'field': int})\ny: List[NamedTuple('P', [('a', int), ('b', 'Gone')])]\n"
       "def f(a: te.TypedDict('Q', c=int)) -> 'NamedTuple(\"R\", d=str)':\n    pass\n"
       "class C:\n    z: TypedDict('S', {'e': Missing})\n",
       {"4:45 F821", "8:29 F821"}},
      {"strings that are no types",
       "from typing import Annotated, Literal, Optional\nimport json\nimport csv\nimport io\n"
       "A = Optional[Literal['json']]\nB = Optional[Annotated[int, 'csv']]\nC = dict['io', int]\n",
       {"2:8 F401 ^2", "3:8 F401 ^3", "4:8 F401 ^4"}},
      {"TypeVar bound and constraints",
       "from typing import TypeVar\nT = TypeVar('T', bound='Later')\nU = TypeVar('U', 'Gone', int)\n"
       "class Later: pass\n",
       {"3:19 F821"}},
      // A name on a later line of the text stands at the string, on its
      // first line, whatever characters that line holds.
      {"after a line of multi-byte characters",
       "\xc3\xa9\xc3\xa9 = int\nx: \"\"\"(\xc3\xa9\xc3\xa9\n |  Undefined)\"\"\" = 1\n", {"2:4 F821"}},
      {"eager annotation before its class", "def make() -> Widget: ...\nclass Widget: pass\n",
       {"1:15 F821"}},
      // An annotation evaluated with the module binds as other code does:
      // `:=` targets in the enclosing scope (an unused local in a function),
      // comprehension targets in their own scope, lambda parameters in
      // theirs. A string is never evaluated: its `:=` binds nothing.
      {"bindings inside annotations",
       "x: (y := 1)\nprint(y)\ndef f(a: (t := int)) -> (r := str):\n    return a\nprint(t, r)\n"
       "def g():\n    v: (w := int) = 3\n    return v\nclass C:\n    m: (n := int)\n    k = n\n"
       "c: [i for i in range(3)]\nprint(i)\nd: (lambda p: p)\ne: 'list[(q := int)]'\n",
       {"13:7 F821", "7:9 F841"}},
  });
}

// A string annotation's text is parsed as it stands, as the F722 check
// parses it: a text that the peers refuse (leading blanks are an unexpected
// indent) names nothing, one they accept names what it says.
TEST(CompatScope, StringAnnotationsParsedAsWritten) {
  // The same on every grammar.
  for (uint8_t v : {V312, V313, V314})
    check_table({
        {"refused texts", "import os\nx: ' os.PathLike' = 1\ny: '\\n Missing'\nz: '\\tMissing'\n",
         {"1:8 F401 ^1"}},
        // Written with escapes, their names stand at the string.
        {"accepted texts",
         "import os\nx: 'os.PathLike  ' = 1\ny: '\\fMissing1'\nz: 'Missing2\\n'\nw: '\\nMissing3'\n",
         {"3:4 F821", "4:4 F821", "5:4 F821"}},
    }, v);
}

// Where both peers read strings as types outside annotations, their names
// are reads like those of an annotation: undefined ones are reported, and
// imports they name are used.
TEST(CompatScope, TypesOutsideAnnotations) {
  const char* alias_prelude = "import typing\nimport typing as t\nfrom typing import TypeAlias\n"
                              "from typing_extensions import TypeAlias as TA\nimport re\n";
  const char* forms_prelude = "import typing\nfrom typing import NamedTuple, TypedDict\n"
                              "import typing_extensions as te\nimport re\n";
  // The same on every grammar.
  for (uint8_t v : {V312, V313, V314})
    check_table({
        {"explicit TypeAlias values",
         (std::string(alias_prelude) +
          "A: TypeAlias = 'Undef1'\nB: typing.TypeAlias = 'list[Undef2]'\nC: t.TypeAlias = Undef3\n"
          "D: TA = 'dict[str, re.Pattern[str]]'\ndef f():\n    E: TypeAlias = 'Undef4'\n    return E\n"
          "class K:\n    F: t.TypeAlias = 'Optional[Undef5]'\n")
             .c_str(),
         {"11:21 F821", "14:23 F821", "14:32 F821", "6:17 F821", "7:29 F821", "8:18 F821"}},
        {"functional NamedTuple and TypedDict",
         (std::string(forms_prelude) +
          "N = NamedTuple('N', [('a', 'Undef1'), ('b', 'list[re.Pattern]')])\n"
          "T = TypedDict('T', {'a': 'Undef2'})\nN2 = typing.NamedTuple('N2', (('a', 'Undef3'),))\n"
          "T2 = te.TypedDict('T2', a='Undef4', total='Undef5')\nN3 = NamedTuple('N3', a='Undef6')\n"
          "def f():\n    return TypedDict('T3', {'a': 'Undef7'})\n"
          "class K:\n    N4 = NamedTuple('N4', [('a', 'Undef8')])\n")
             .c_str(),
         {"11:35 F821", "13:35 F821", "5:29 F821", "6:27 F821", "7:38 F821", "8:28 F821", "9:26 F821"}},
        {"subscripted typing members",
         "from typing import Annotated, List, Literal, Optional, Union\nimport typing\nimport json\n"
         "X = Union[int, 'Undef1']\nY = List[Optional['Undef2']]\nZ = typing.Dict[str, 'json.JSONDecoder']\n"
         "L = Literal['Undef3']\nA = Annotated[int, 'Undef4']\nD = dict['Undef5', int]\n"
         "def f():\n    return isinstance(1, List['Undef6'])\n",
         {"11:32 F821", "4:17 F821", "5:20 F821"}},
    }, v);
}

// Literal and Annotated are themselves under any name they are imported as,
// wherever they stand: the names in Literal's values and Annotated's
// metadata are not read (an import they name stays unused), those in
// Annotated's first argument are, outside annotations too (as ruff reads
// them). One row per form after a prelude that reads every import.
TEST(CompatScope, LiteralAndAnnotatedUnderAnyName) {
  const std::string prelude =
      "from typing import Annotated as A, List, Literal as L, TypeAlias, TypeVar, cast\n"
      "from typing_extensions import Annotated as TA, Literal as TL\nimport typing as t\n"
      "USED = (A, List, L, TypeAlias, TypeVar, cast, TA, TL, t)\n";
  const std::vector<Case> cases = {
      {"aliased Literal in an annotation", "v: L['Undef']\n", {}},
      {"aliased Literal outside annotations", "import json\nX = TL['json']\n", {"5:8 F401 ^5"}},
      {"aliased Literal nested", "X = List[L['Undef']]\nv: List[TL['Undef']]\n", {}},
      {"aliased Literal in a string", "v: 'List[L[\"Undef\"]]'\n", {}},
      {"aliased Literal as cast's type and a bound",
       "X = cast(L['Undef'], 1)\nT = TypeVar('T', bound=TL['Undef'])\n", {}},
      {"aliased Literal as a type alias's value", "type Mode = L['read only']\nX: TypeAlias = TL['Undef']\n", {}},
      {"aliased Annotated's metadata in a bound", "def f[T: A[int, 'Undef']](): pass\n", {}},
      {"aliased Annotated outside annotations", "X = A['Undef', 3]\n", {"5:8 F821"}},
      {"aliased Annotated, import read by its type", "import json\nX = TA['json.JSONDecoder', 'Undef']\n", {}},
      {"aliased Annotated in an annotation", "v: TA['Undef1', 'Undef2']\n", {"5:8 F821"}},
      {"Annotated as an attribute", "import json\nX = t.Annotated['Undef', 'json']\n", {"5:8 F401 ^5", "6:18 F821"}},
      {"aliased Annotated as a TypeAlias value", "X: TypeAlias = List[A['Undef', 0]]\n", {"5:24 F821"}},
  };
  for (uint8_t v : {V312, V313, V314})
    for (const Case& c : cases) EXPECT_EQ(run(prelude + c.source, v), c.expected) << c.name << int(v);
  // Inside a type, the names Literal and Annotated are taken for typing's
  // whatever they are bound to, as pyflakes takes them (and as the F722
  // check does); outside one, an Annotated that is not typing's is an
  // ordinary subscript.
  for (uint8_t v : {V312, V313, V314})
    check_table({{"Literal and Annotated from elsewhere",
                  "from mylib import Annotated, Literal\nx: Literal['Undef1']\ny: Annotated['Undef2', 'Undef3']\n"
                  "X = Annotated['Undef4', 'Undef5']\n",
                  {"3:15 F821"}},
                 {"Literal and Annotated unbound", "x: Literal['Undef1']\ny: Annotated['Undef2', 'Undef3']\n",
                  {"1:4 F821", "2:15 F821", "2:4 F821"}}},
                v);
}

// A call inside a type: how its parts are read depends on how the type
// around it is. In an annotation (and in the types read as annotations: an
// explicit TypeAlias's value, cast's type, TypeVar's constraints and bound,
// the field types of a functional NamedTuple or TypedDict) every part of
// the call is a type, as pyflakes reads it; in a nested type (a typing
// subscript among values, a string in one, 3.12's type syntax) the call is
// evaluated and its arguments are values, as ruff reads them, but for the
// type parts of typing's own callables. At statement level NewType's
// supertype is left alone. One row per form; the same with annotations
// deferred and on every grammar.
TEST(CompatScope, CallsInsideTypes) {
  const std::string prelude =
      "from typing import Dict, ForwardRef, List, NamedTuple, NewType, Optional, TypeAlias, TypedDict, TypeVar, "
      "Union, cast\ndef f(*a, **k): pass\nUSED = (Dict, ForwardRef, List, NamedTuple, NewType, Optional, "
      "TypeAlias, TypedDict, TypeVar, Union, cast)\n";
  const std::vector<Case> cases = {
      // Read as annotations.
      {"a parameter annotation", "def g(x: List[f('Undef')]): pass\n", {"5:18 F821"}},
      {"a return annotation", "def g() -> Optional[f(k='Undef')]: pass\n", {"5:26 F821"}},
      {"a variable annotation", "v: f('Undef')\n", {"5:7 F821"}},
      {"a string annotation", "v: 'List[f(\"Undef\")]'\n", {"5:13 F821"}},
      {"an import named by a call's argument", "import json\nv: List[f('json')]\n", {}},
      {"an explicit TypeAlias's value", "X: TypeAlias = List[f('Undef')]\n", {"5:24 F821"}},
      {"cast's type", "X = cast(List[f('Undef')], 1)\n", {"5:18 F821"}},
      {"TypeVar's constraints and bound", "T = TypeVar('T', List[f('Undef1')], bound=List[f('Undef2')])\n",
       {"5:26 F821", "5:51 F821"}},
      {"field types at statement level",
       "N = NamedTuple('N', [('a', List[f('Undef1')])])\nT = TypedDict('T', a=List[f('Undef2')])\n",
       {"5:36 F821", "6:30 F821"}},
      {"ForwardRef in an annotation", "v: List[ForwardRef('int', module='Undef')]\n", {"5:35 F821"}},
      {"NewType in an annotation", "v: List[NewType('Undef1', 'Undef2')]\n", {"5:18 F821", "5:28 F821"}},
      {"cast in an annotation", "v: List[cast('Undef1', 'Undef2', k='Undef3')]\n",
       {"5:15 F821", "5:25 F821", "5:37 F821"}},
      // TypeVar's name and flags are values here too, as both peers read
      // them.
      {"TypeVar in an annotation", "v: List[TypeVar('Undef1', 'Undef2', bound='Undef3', covariant='Undef4')]\n",
       {"5:28 F821", "5:44 F821"}},
      {"NamedTuple and TypedDict in an annotation",
       "v: List[NamedTuple('Undef1', [('Undef2', 'Undef3')], 'Undef4')]\n"
       "w: List[TypedDict('Undef5', {'Undef6': 'Undef7'}, total='Undef8')]\n",
       {"5:43 F821", "6:41 F821"}},
      // Nested types.
      {"a typing subscript's call", "X = List[f('Undef')]\n", {}},
      {"an import named only by a call's argument", "import json\nX = List[f('json')]\n", {"5:8 F401 ^5"}},
      {"keyword arguments", "X = Union[int, f(a='Undef')]\nY = Dict[str, ForwardRef('int', module='Undef')]\n", {}},
      {"a typing subscript in a call", "print(Optional[f('Undef')])\n", {}},
      {"a string in a typing subscript", "X = List['List[f(\"Undef\")]']\n", {}},
      {"a type alias's value", "type X = List[f('Undef')]\n", {}},
      {"a type parameter's bound", "def g[T: List[f('Undef')]](): pass\n", {}},
      {"functional NamedTuple, list form", "X = List[NamedTuple('P', [('a', int)])]\n", {}},
      {"functional NamedTuple, keyword form", "X = List[NamedTuple('P', a=int)]\n", {}},
      {"functional TypedDict", "X = Optional[TypedDict('TD', {'k': int})]\n", {}},
      {"a field type", "X = List[NamedTuple('P', [('a', 'Undef')])]\n", {"5:34 F821"}},
      {"NewType's supertype", "X = List[NewType('Name', 'Undef')]\n", {"5:27 F821"}},
      {"cast's type only", "X = List[cast('Undef1', 'Undef2', k='Undef3')]\n", {"5:16 F821"}},
      {"TypeVar's constraints and bound only",
       "X = List[TypeVar('T', 'Undef1', bound='Undef2', covariant='Undef3')]\n", {"5:24 F821", "5:40 F821"}},
      {"a typing subscript among a call's arguments", "X = List[f(Optional['Undef'])]\n", {"5:22 F821"}},
      // Statement level.
      {"NewType's supertype is left alone", "N = NewType('Name', 'Undef1')\nM = NewType('Name', tp='Undef2')\n",
       {}},
      {"a typing subscript as NewType's supertype", "N = NewType('Name', List['Undef'])\n", {"5:27 F821"}},
      {"cast's other arguments are values", "X = cast(int, 'Undef1', val='Undef2')\n", {}},
  };
  for (const char* first : {"#\n", "from __future__ import annotations\n"})
    for (uint8_t v : {V312, V313, V314})
      for (const Case& c : cases)
        EXPECT_EQ(run(first + prelude + c.source, v), c.expected) << c.name << ", " << first << int(v);
}

// A module-level import (or other binding) of a name that a function or
// class declares `global` and rebinds stays the module's binding: the
// rebinding neither uses nor replaces it for the other scopes, so it can be
// unused (F401) and redefined (F811), as in both peers; the reads of the
// rebinding scope that follow the rebinding see the rebinding.
TEST(CompatScope, GlobalRebindsFromAnotherScope) {
  // The same on every grammar.
  for (uint8_t v : {V312, V313, V314})
    check_table({
        {"assignment, del, import, loops, with, walrus",
         "import os\nimport sys\nimport json\nimport re\nimport io\nimport abc\n"
         "def f():\n    global os\n    os = 1\n    return os\n"
         "def g():\n    global sys\n    del sys\n"
         "def h():\n    global json\n    import json\n"
         "def k():\n    global re\n    for re in range(3):\n        pass\n"
         "def m():\n    global io\n    with open('x') as io:\n        pass\n"
         "def n():\n    global abc\n    (abc := 5)\n",
         {"1:8 F401 ^1", "2:8 F401 ^2", "3:8 F401 ^3", "4:8 F401 ^4", "5:8 F401 ^5", "6:8 F401 ^6"}},
        {"class body", "import csv\nclass C:\n    global csv\n    csv = 1\n    print(csv)\n",
         {"1:8 F401 ^1"}},
        {"a later import in another function redefines the unused import",
         "import os\ndef f():\n    global os\n    os = 1\ndef k():\n    import os\n",
         {"1:8 F401 ^1", "6:12 F401 ^6", "6:12 F811 ^1"}},
        {"reads elsewhere still use the import",
         "import os\nimport csv\nimport re\ndef f():\n    global os, csv, re\n    os = csv = re = 1\n"
         "print(os)\ndef g():\n    return csv\nclass C:\n    x = re\n",
         {}},
        // A definition after the rebinding redefines the module's own binding.
        {"redefinition of the module's binding",
         "import re\ndef m():\n    global re\n    re = 1\ndef re():\n    pass\n",
         {"5:5 F811 ^1"}},
        {"bare global", "import os\ndef f():\n    global os\n", {"1:8 F401 ^1"}},
        // A name the module never binds is the declaring functions' for
        // every read, as before.
        {"name the module never binds", "def f():\n    global G\n    G = 1\ndef g():\n    return G\n", {}},
        {"rebound twice, handler name",
         "import os\nimport sys\ndef f():\n    global os, sys\n    os = 1\n    os = 2\n    try:\n"
         "        pass\n    except Exception as sys:\n        pass\n",
         {"1:8 F401 ^1", "2:8 F401 ^2", "9:25 F841"}},
    }, v);
}

// A module-level `del` of a name that a function declares global and
// writes: the function bodies run only when called, after any function (of
// any depth) that assigns the name may have run, so their reads are no
// undefined names; nor are the module's own reads after the declaring
// function was defined (both peers). The module's reads before that `def`,
// or with only a deeper nested function declaring the name, stay undefined
// (ruff; pyflakes withdraws every undefined name that a `global` names).
TEST(CompatScope, GlobalWritesAfterAModuleDel) {
  check_every_grammar({
      {"nested declarer, read in a later function",
       "import re\ndef outer():\n    def inner():\n        global re\n        re = 3\n    return inner\n"
       "del re\ndef later():\n    print(re)\n",
       {}},
      {"deeper declarers, reads in functions, lambdas and methods",
       "import a, b\ndel a, b\ndef o():\n    def m():\n        def i():\n            global a\n"
       "            a = 1\n        return i\n    return m\ndef p():\n    class K:\n        global b\n"
       "        b = 2\n    return K\nuse = lambda: a\nclass R:\n    def m(self):\n        return a, b\n",
       {}},
      {"top-level declarer between the del and the read",
       "import re\ndel re\ndef set_re():\n    global re\n    re = 3\nprint(re)\nimport csv\ndel csv\n"
       "class S:\n    def set(self):\n        global csv\n        csv = 1\nx = csv\n",
       {}},
      {"module reads before the def, or with only a nested declarer",
       "import re\ndel re\nprint(re)\ndef set_re():\n    global re\n    re = 3\nimport csv\ndel csv\n"
       "def o():\n    def i():\n        global csv\n        csv = 1\n    return i\nprint(csv)\n",
       {"14:7 F821", "3:7 F821"}},
      {"declarer defined before the del", "import re\ndef set_re():\n    global re\n    re = 3\ndel re\n"
       "print(re)\n",
       {"6:7 F821"}},
      {"no declarer", "import re\ndel re\ndef later():\n    print(re)\n", {"4:11 F821"}},
      // A class body runs once, where it stands: its `global` binds the
      // name then, and a `del` after it leaves the name unbound for good.
      {"class body declarer before the del",
       "import csv\ndef early():\n    return csv\nclass K:\n    global csv\n    csv = 2\ntry:\n"
       "    del csv\nexcept ValueError:\n    pass\nuse = lambda: csv\nprint(csv)\n",
       {"11:15 F821", "12:7 F821", "3:12 F821"}},
      {"class body declarer after the del",
       "import csv\ndel csv\nclass K:\n    global csv\n    csv = 2\nprint(csv)\ndel r\n"
       "class J:\n    global r\n    r = 1\n",
       {"7:5 F821"}},
      // A module-level `del` is judged as a read in its place: a second
      // one after the first unbound the global is undefined, unless a
      // NameError handler guards it or a declaring function was defined in
      // between (ruff; pyflakes drops it for the declaration walked later).
      {"a second del",
       "x = 1\ndef f():\n    global x\n    x = 2\ndel x\ndel x\ntry:\n    del x\n"
       "except NameError:\n    pass\ndef g():\n    global x\ndel x\n",
       {"6:5 F821"}},
  });
}

// A name inside a string annotation is reported on the line where the
// annotation's string starts (the outermost one for a nested string), where
// pyflakes reports it. A string that stands in the file as written (one
// literal without escapes) gives the names on its first line their own
// column, as ruff does; its names on later lines stand at the outermost
// string's column, as in pyflakes (ruff reports them on their own lines).
// The names of a string written otherwise (escapes, implicit concatenation,
// a line continuation), or nested in one, stand at that string, where both
// peers put them.
TEST(CompatScope, StringAnnotationLines) {
  check_every_grammar({
      {"nested string on a later line", "from typing import List\nx: \"\"\"(\nList[\"Undef\"]\n)\"\"\"\n",
       {"2:4 F821"}},
      {"concatenated with a backslash", "from typing import List\nx: \"\\r\" \\\n   \"\\nList['Undef']\"\n",
       {"2:4 F821"}},
      {"a name on a later line that fits the first", "from typing import List\nx: \"\"\"List[\n    U]\"\"\"\n",
       {"2:4 F821"}},
      {"a name far right on a later line",
       "from typing import Dict\nx: \"\"\"Dict[str,\n          int] | Undef\"\"\"\n", {"2:4 F821"}},
      {"concatenated in brackets", "y: (\"int | \"\n    \"dict[str, int] | Undef\")\n", {"1:5 F821"}},
      {"nested twice, in a parameter",
       "from typing import List\ndef f(a: \"\"\"List[\n  \"List['Undef']\"]\"\"\") -> None:\n    pass\n",
       {"2:10 F821"}},
      {"cast and type arguments outside annotations",
       "from typing import List, Optional, cast\nx = cast(\"\"\"List[\n  Undef1]\"\"\", None)\n"
       "Y = Optional[\"\"\"\nUndef2\"\"\"]\n",
       {"2:10 F821", "4:14 F821"}},
      // Both peers: at the string that holds escapes, a line continuation
      // (never at the backslash after the quotes), or implicit concatenation.
      {"escapes, continuation, concatenation",
       "from typing import List\na: \"List[\\\"Undef1\\\"]\"\nb: '''\\\nUndef2'''\nd: \"Undef4\" \"\"\n",
       {"2:4 F821", "3:4 F821", "5:4 F821"}},
  });
  // Written as they stand, names on the string's first line keep their
  // column past prefix and quotes, nested strings included, as ruff gives
  // it (pyflakes gives the outermost string's); a nested string with
  // escapes puts them at its own start.
  check_every_grammar({
      {"prefixes and quotes",
       "from typing import List\na: r\"Undef1\"\nb: u\"Undef2\"\nc: \"\"\"Undef3\"\"\"\n"
       "d: \"List['''Undef4''']\"\ne: \"List[r'Undef5']\"\nf: r\"List['\\x55ndef6']\"\n",
       {"2:6 F821", "3:6 F821", "4:7 F821", "5:13 F821", "6:12 F821", "7:11 F821"}},
  });
  // A string that only ruff reads as a type (cast's type by keyword at
  // statement level, TypeVar's default) has its names where ruff puts them,
  // later lines included; pyflakes' cast by position keeps the first line.
  check_every_grammar({
      // The text of an f-string in a string type is a string annotation in
      // turn, as pyflakes reads it, but not where ruff alone reads the type.
      {"f-strings in strings only ruff reads",
       "from typing import cast\nx = cast(typ=\"f'a'\", val=1)\ny: \"f'b'\"\n", {"3:7 F821"}},
      {"strings only ruff reads",
       "from typing import List, TypeVar, cast\nx = cast(typ=\"\"\"List[\n    Undef1]\"\"\", val=1)\n"
       "T = TypeVar(\"T\", default=\"\"\"\nUndef2\"\"\")\ny = cast(typ=\"\"\"Dict[str,\n    'List[Undef3]']\"\"\", val=1)\n"
       "z = cast(\"\"\"List[\n    Undef4]\"\"\", 1)\n",
       {"3:5 F821", "5:1 F821", "6:17 F821", "7:11 F821", "8:10 F821"}},
  });
}

// Strings in 3.12's type syntax are forward references, which CPython's
// typing resolves against the module's globals, as ruff reads them: a type
// alias's value and a type parameter's bound, constraints and default.
TEST(CompatScope, TypeSyntaxStrings) {
  const char* source =
      "import re\nimport json\ntype A = 're.Pattern[str]'\ntype B = list['Missing']\n"
      "def f[T: 'json.JSONDecoder'](x: T):\n    return x\nclass C[U: ('Missing1', int)]:\n    pass\n"
      "def h():\n    type D = 'Missing2'\n    return D\nclass K:\n    type E = 'list[Missing3]'\n"
      "    def m[V: 'Missing4'](self): ...\n";
  const std::vector<std::string> expected = {"10:15 F821", "13:20 F821", "14:15 F821", "4:16 F821",
                                             "7:14 F821"};
  for (uint8_t v : {V312, V313, V314}) EXPECT_EQ(run(source, v), expected) << int(v);
  for (uint8_t v : {V313, V314})
    EXPECT_EQ(run("import re\ndef g[U = 'Missing']():\n    pass\nclass B[**P = '[re.Pattern]']: pass\n", v),
              std::vector<std::string>{"2:12 F821"})
        << int(v);
}

// Annotations that the future import turns into strings read the module
// first, as typing.get_type_hints evaluates them (with the module's globals),
// on every grammar; only a name bound in neither the module nor the builtins
// is looked up around them. 3.14's lazy annotations are closures over the
// scope that owns each name, evaluated when asked for: they read its last
// binding (CPython 3.14: `h.__annotate__` gives {'a': 3, 'b': 4, 'c': 5}
// and K's {'y': 6}), so the module's import is unused and the locals over it
// are redefinitions of it; a local annotation in f is never evaluated, and
// is read as the body around it reads.
TEST(CompatScope, PostponedAnnotations) {
  const std::string source =
      "import os as tt\ndef f():\n    tt = 1\n    x: tt = 2\n    return x\ndef g():\n"
      "    def h(a: tt, b: list, c: rr):\n        return a, b, c\n    tt = 3\n    list = 4\n    rr = 5\n"
      "    return h\nclass K:\n    y: tt\n    tt = 6\n";
  for (uint8_t v : {V312, V314}) {
    EXPECT_EQ(run("from __future__ import annotations\n" + source, v),
              (std::vector<std::string>{"10:5 F841", "11:5 F841", "4:5 F841"}))
        << int(v);
    // Nor is a string evaluated: a bare annotation of the module binds
    // the name for it, as both peers read it (a lazy one raises).
    EXPECT_EQ(run("from __future__ import annotations\nA: type\ndef h() -> A: pass\nclass K:\n    a: A\n", v),
              std::vector<std::string>{})
        << int(v);
  }
  EXPECT_EQ(run(source, V312), (std::vector<std::string>{"10:5 F841", "11:5 F841", "7:14 F823", "7:21 F823",
                                                         "7:30 F821", "9:5 F841"}));
  EXPECT_EQ(run(source, V314), (std::vector<std::string>{"1:14 F401 ^1", "3:5 F811 ^1", "9:5 F811 ^1"}));
  // A nested function's or class's annotation reads the enclosing
  // function's local, on every grammar (test_typing.py of 3.12 and 3.13).
  check_every_grammar({
      {"local read by a nested annotation",
       "from typing import Optional\nclass A: ...\ndef test():\n    A = Optional[int]\n"
       "    def foo(a: A) -> None: ...\n    class K:\n        b: A\n    return foo, K\n",
       {}},
      {"local over an import read by a nested annotation",
       "from typing import Optional as A\ndef test():\n    A = int\n    def foo(a: A) -> None: ...\n"
       "    return foo\n",
       {"1:32 F401 ^1", "3:5 F811 ^1"}},
      // Rebound after the annotation: the earlier local is what 3.12 reads,
      // the later one what 3.14 reads; either way the import is unread.
      {"local rebound after a nested annotation",
       "from typing import Optional as A\ndef test():\n    A = int\n    def foo(a: A) -> None: ...\n"
       "    A = str\n    return foo\n",
       {"1:32 F401 ^1", "3:5 F811 ^1"}},
  });
}

// What each of 3.14's lazy annotations reads, checked against CPython 3.14's
// own evaluation (`__annotate__`): the last binding of the scope that owns
// the name, at any depth, in an arm or a loop, a class body's (for its
// methods and its own annotations, generic ones too), an import's or a
// def's; a function that holds no value of the name at its end makes it
// raise NameError, a class that no longer holds it (or may not) sends it to
// the module. Grammars 12 and 13 read each annotation where it stands, as
// before (and as pyflakes does).
TEST(CompatScope, LazyAnnotationsReadTheOwnersLastBinding) {
  const struct {
    const char* name;
    const char* source;
    std::vector<std::string> eager;  // 3.12 and 3.13
    std::vector<std::string> lazy;   // 3.14
  } cases[] = {
      {"rebound later at every depth, in an arm, by a loop",
       "def f1():\n    A = 1\n    def g():\n        def h(a: A) -> A: pass\n        A = 2\n        return h\n"
       "    return g\ndef f2():\n    B = 1\n    def g(c):\n        class C:\n            x: B\n        if c:\n"
       "            B = 2\n        return C\n    return g\ndef f3():\n    D = 1\n    def g():\n        def h():\n"
       "            def k(a: D): pass\n            return k\n        for D in range(2):\n            pass\n"
       "        return h\n    return g\n",
       {"14:13 F841", "18:5 F841", "4:24 F823", "5:9 F841"},
       {"18:5 F841", "2:5 F841", "9:5 F841"}},
      {"a class body binds the name after its methods",
       "from mod import B\ndef f():\n    A = int\n    class C:\n        def m(self, a: A): pass\n"
       "        def n[T](self, b: T, c: A): pass\n        A = str\n    return C\nclass K:\n"
       "    def m(self) -> B: pass\n    def B(self): pass\n",
       {},
       {"1:17 F401 ^1", "3:5 F841"}},
      {"an import or def replaces the one the annotation names",
       "def f():\n    import os\n    def g(a: os.PathLike): pass\n    def os(): pass\n"
       "    from json import loads as A\n    def h(a: A): pass\n    from pickle import loads as A\n"
       "    return g, h\n",
       {},
       {"4:9 F811 ^2", "7:33 F811 ^5"}},
      {"a local bound after the annotation, over a module import",
       "import A\ndef f():\n    def g(a: A): pass\n    A = 1\n    return g\n",
       {"3:14 F823", "4:5 F841"},
       {"1:8 F401 ^1", "4:5 F811 ^1"}},
      {"no value at the owner's end: deleted, a handler's name, a bare annotation",
       "def f():\n    A = 1\n    def g():\n        A = 2\n        def h(a: A): pass\n        del A\n"
       "        return h\n    return g\ndef k():\n    B = 1\n    def g():\n        def h(a: B): pass\n"
       "        try:\n            pass\n        except Exception as B:\n            pass\n        return h\n"
       "    return g\ndef m():\n    C: int\n    def h(a: C): pass\n    return h\n",
       {"15:29 F841", "21:14 F821", "2:5 F841"},
       {"10:5 F841", "12:18 F821", "15:29 F841", "21:14 F821", "2:5 F841", "5:18 F821"}},
      // A name a class body binds anywhere (then deletes, only annotates,
      // or an except clause's end deletes) is the class's: its annotations
      // and its methods' read its namespace, then the module's, never the
      // function around the class.
      {"a class that owns the name",
       "A = 1\ndef f():\n    A = 2\n    class K:\n        a: A\n        def m(self, b: A): pass\n        A = 3\n"
       "        del A\n    class L:\n        c: A\n        A: int\n    return K, L\ndef g():\n    B = 2\n"
       "    class M:\n        d: B\n        def n[T](self, e: B): pass\n        try:\n            pass\n"
       "        except Exception as B:\n            pass\n    return M\n",
       {"20:29 F841"},
       {"14:5 F841", "16:12 F821", "17:27 F821", "20:29 F841", "3:5 F841"}},
      // A local variable's annotation is never evaluated: under 3.14 too it
      // reads the binding in force where it stands, as both peers read it.
      {"a local variable's annotation",
       "from typing import Literal as L\ndef h():\n    v: L['a b'] = None\n    del L\n    return v\n",
       {"4:9 F821"},
       {"4:9 F821"}},
      {"a global declaration reads the module's",
       "A = 0\ndef f():\n    A = 1\n    def g():\n        global A\n        def h(a: A): pass\n        A = 2\n"
       "        return h\n    return g\n",
       {"3:5 F841"},
       {"3:5 F841"}},
      // A class body that binds the name only in an arm that may not run
      // (or deletes it in one) may lack it when the body ends: the module's
      // import is read then, and is used. A binding in a `try` body, a
      // `finally` block, a `with` body or the else block of a `for` loop
      // that never breaks is taken to run, as a plain one is.
      {"a class that binds the name only in an arm that may not run",
       "from m import A, B, C, D, E, F, G, H, J, K, L, M, N, P, Q\ndef f(c):\n    class K1:\n        a: A\n"
       "        def m(self, b: B, c: C, d: D, e: E, f: F, g: G, h: H, j: J, k: K, l: L, m: M, n: N, p: P, q: Q):\n"
       "            pass\n        if c:\n            A = 1\n        elif c:\n            B = 1\n        while c:\n"
       "            C = 1\n            break\n        for D in c:\n            E = 1\n            break\n        else:\n"
       "            F = 1\n        try:\n            L = M = 1\n        except Exception as G:\n            pass\n"
       "        else:\n            H = 1\n        finally:\n            N = 1\n        match c:\n            case 1:\n"
       "                J = 1\n        K = 1\n        if c:\n            del K\n        with c:\n            P = 1\n"
       "        for _ in c:\n            pass\n        else:\n            Q = 1\n    return K1\n",
       {"14:13 F402", "21:29 F841"},
       {"14:13 F402", "1:45 F401 ^1", "1:48 F401 ^1", "1:51 F401 ^1", "1:54 F401 ^1", "1:57 F401 ^1",
        "21:29 F841"}},
      // The loop over a display or string that is not empty runs, and so
      // does a first case that matches anything.
      {"a class that binds the name in a loop over a display, or a case that matches anything",
       "from m import A, B, C\ndef f(c):\n    class K:\n        def m(self, a: A, b: B, c: C): pass\n"
       "        for A in (int, str):\n            pass\n        match c:\n            case B:\n"
       "                pass\n        for _ in \"ab\":\n            C = 1\n    return K\n",
       {"5:13 F402"},
       {"1:15 F401 ^1", "1:18 F401 ^1", "1:21 F401 ^1", "5:13 F402"}},
      // The owner's last binding, in an arm that may not run, may leave the
      // one before it in force: that one is read too, no unused one that a
      // later def redefines.
      {"a function's last binding in an arm that may not run",
       "def f(c):\n    A = int\n    def h(a: A): pass\n    for _ in c:\n        def A(): pass\n    B = int\n"
       "    def k(b: B): pass\n    for _ in c:\n        import B\n    return h, k\n",
       {},
       {}},
      // A lazy annotation is evaluated, so a bare annotation of the module
      // binds nothing for it either: it raises NameError (so does a
      // comprehension in one that reads a function's bare annotation).
      {"a bare annotation of the module, or of a function read by a comprehension",
       "A: type\ndef h() -> A: pass\nv: A = 0\nclass K:\n    a: A\n    def m(self, b: A): pass\ndef k():\n"
       "    def h(a: list[A]): pass\n    return h\ndef f():\n    B: type\n    def h() -> [B for _ in (1,)]: pass\n"
       "    return h\n",
       {"12:17 F821", "2:12 F821", "3:4 F821", "5:8 F821", "6:20 F821", "8:19 F821"},
       {"12:17 F821", "2:12 F821", "3:4 F821", "5:8 F821", "6:20 F821", "8:19 F821"}},
      // Under 3.14 a value of the type syntax is read as a lazy annotation
      // is: a generic function that rebinds its type parameter's name and
      // deletes it holds no value of it; a class body's `global` sends the
      // read to the module. A name only `global` statements name, which
      // nothing binds, holds no value there (one bound under a declaration,
      // in a function or a class body, does).
      {"values of the type syntax, and globals nothing binds",
       "def f[A]():\n    A = int\n    type T = list[A]\n    del A\n    return T\nclass C[B]:\n    global B\n"
       "    type T = B\ndef g():\n    global D\ndef h(a: D): pass\ndef j():\n    global E\n    E = 1\n"
       "def k(a: E): pass\nclass M:\n    global F\n    F = 1\ntype U = F\n",
       {},
       {"11:10 F821", "3:19 F821", "8:14 F821"}},
  };
  for (const auto& c : cases) {
    for (uint8_t v : {V312, V313}) EXPECT_EQ(run(c.source, v), c.eager) << c.name << " " << int(v);
    EXPECT_EQ(run(c.source, V314), c.lazy) << c.name;
  }
}

TEST(CompatScope, GrammarVersions) {
  // Bounds and defaults of type parameters are lazy on every grammar.
  check_table({{"type parameter bounds",
                "class Tree[T: Node]:\n    pass\ntype Alias[K: Later] = list[K]\n"
                "def f[V: Missing](): pass\nclass Node: pass\nclass Later: pass\n",
                {"4:10 F821"}}},
              V312);
  // The type-parameter scope of a generic method, class or alias sees the
  // class body it stands in, as CPython's annotation scopes do; the
  // method's body, a lambda in a bound and a nested class's methods do not.
  for (uint8_t v : {V312, V313, V314})
    check_table({{"generic definitions in a class body",
                  "class C:\n    a = int\n    def m[Q](self, x: a) -> a:\n        return a\n"
                  "    def n[Q: a, R: (lambda: a)](self): pass\n    type T[Q] = a\n"
                  "    class D[Q](list[a]): pass\n    class E:\n        def k[Q](self) -> a: pass\n",
                  {"4:16 F821", "5:29 F821", "9:27 F821"}}},
                v);
  check_table({{"type parameter defaults",
                "class Box[T = Item]: pass\ndef f[**P = Gone](): pass\nclass Item: pass\n",
                {"2:13 F821"}}},
              V313);
  // From 3.14 on every annotation is lazy.
  check_table({{"lazy annotations", "def make() -> Widget: ...\nx: Thing = 1\nclass Widget: pass\n"
                                    "class Thing: pass\ndef g(a: Nowhere): pass\n",
                {"5:10 F821"}}},
              V314);
  const char* finalization = "try:\n    pass\nexcept PythonFinalizationError:\n    pass\n";
  EXPECT_EQ(run(finalization, V312), std::vector<std::string>{"3:8 F821"});
  EXPECT_EQ(run(finalization, V313), std::vector<std::string>{});
  EXPECT_EQ(run(finalization, V314), std::vector<std::string>{});
  // 3.13's private `_IncompleteInputError` is no name for modules to read
  // on any grammar (both peers report it; the lexical audit knows it).
  check_every_grammar({{"the console's private error class",
                        "try:\n    pass\nexcept _IncompleteInputError:\n    pass\n"
                        "__all__ = ['_IncompleteInputError']\n",
                        {"3:8 F821", "5:12 F822 ^5"}}});
}

TEST(CompatScope, Messages) {
  std::string text =
      "from .m import *\nimport os\nimport os\nfor os in x: pass\n__all__ = ['gone']\n"
      "y = 0\ndef f():\n    print(y)\n    y = 1\n    a = 1\n    b: int\n";
  std::vector<std::string> expected = {
      "1:1 F403 `from .m import *` used; unable to detect undefined names.",
      "3:8 F811 ^2 Redefinition of unused `os` from line 2.",
      "4:5 F402 Import `os` from line 3 shadowed by loop variable.",
      "4:11 F405 `x` may be undefined, or defined from star imports.",
      "5:12 F405 ^5 `gone` may be undefined, or defined from star imports.",
      "8:11 F823 Local variable `y` referenced before assignment.",
      "9:5 F841 Local variable `y` is assigned to but never used.",
      "10:5 F841 Local variable `a` is assigned to but never used.",
      "11:5 F842 Local variable `b` is annotated but never used.",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(run(text, V312, "mod.py", true), expected);
  EXPECT_EQ(run("import a.b\n__all__ = ['zz']\nprint(q)\n", V312, "mod.py", true),
            (std::vector<std::string>{"1:8 F401 ^1 `a.b` imported but unused.",
                                      "2:12 F822 ^2 Undefined name `zz` in `__all__`.",
                                      "3:7 F821 Undefined name `q`."}));
}

TEST(CompatScope, PackageExportsOnDisk) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("compat_scope_pkg_" + std::to_string(::getpid()));
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "mod.py") << "";
  std::string text = "__all__ = ['mod', 'sub', 'gone', 'a.b']\n";
  std::string init = (dir / "__init__.py").string();
  EXPECT_EQ(run(text, V312, init), (std::vector<std::string>{"1:26 F822 ^1", "1:34 F822 ^1"}));
  // Outside a package's __init__.py nothing is looked up.
  EXPECT_EQ(run(text, V312, (dir / "other.py").string()).size(), 4u);
  // A relative package directory resolves against the working directory.
  fs::path cwd = fs::current_path();
  fs::current_path(dir.parent_path());
  EXPECT_EQ(run(text, V312, dir.filename().string() + "/./__init__.py").size(), 2u);
  fs::current_path(cwd);
  fs::remove_all(dir);
}

TEST(CompatScope, DeepestCompilableNesting) {
  // Near the deepest chains and brackets CPython still compiles; every walk
  // of the checker recurses per level and must stay within an analysis
  // thread's stack.
  std::string chain = "x = ";
  for (int i = 0; i < 2500; ++i) chain += "a + ";
  chain += "a\n";
  std::string brackets = std::string(190, '[') + "b" + std::string(190, ']') + "\n";
  std::string lambdas = "f = ";
  for (int i = 0; i < 100; ++i) lambdas += "lambda: ";
  lambdas += "c\n";
  std::vector<std::string> found = run_on_analysis_thread([&] {
    return run(chain + brackets + "def g(p: '" + std::string(100, '(') + "d" +
               std::string(100, ')') + "'): pass\n" + lambdas);
  });
  EXPECT_EQ(found.size(), 2501u + 1u + 1u + 1u);
}

TEST(CompatScopePath, Components) {
  struct Row {
    const char* path;
    const char* last;
    const char* ext;  // nullptr: none
    const char* dir;  // nullptr: none
  };
  const Row rows[] = {
      {"pkg/__init__.py", "__init__.py", "py", "pkg"},
      {"pkg/./__init__.py/", "__init__.py", "py", "pkg"},
      {"/abs//pkg/m.pyi", "m.pyi", "pyi", "/abs/pkg"},
      {"/m.py", "m.py", "py", "/"},
      {"m.py", "m.py", "py", ""},
      {".pyi", ".pyi", nullptr, ""},
      {"a.b.pyi", "a.b.pyi", "pyi", ""},
      {"a.", "a.", "", ""},
      {"x/..", "..", nullptr, "x"},
      {"", "", nullptr, nullptr},
      {"/", "", nullptr, nullptr},
      {"./.", "", nullptr, nullptr},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(last_component(r.path), r.last) << r.path;
    auto ext = extension(r.path);
    EXPECT_EQ(ext.has_value(), r.ext != nullptr) << r.path;
    if (ext && r.ext) {
      EXPECT_EQ(*ext, r.ext) << r.path;
    }
    auto dir = package_dir(r.path);
    EXPECT_EQ(dir.has_value(), r.dir != nullptr) << r.path;
    if (dir && r.dir) {
      EXPECT_EQ(*dir, r.dir) << r.path;
    }
  }
  EXPECT_TRUE(is_package_init("a/__init__.py"));
  EXPECT_FALSE(is_package_init("a/__init__.pyc"));
}

}  // namespace
}  // namespace tw::engine::compat_scope
