// The driver's own passes: statements separated by colons and semicolons
// (E701, E702, E703) and imports below code (E402); and the scope checker
// run for the syntax checks alone, only where a string may name a type.
#include "engine/lint/compat_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/lint/compat_pyflakes.h"
#include "front/grammar/lib.h"
#include "tests/unit/lint/lint_test_rows.h"

namespace tw::engine {
namespace {

using testing::lint_lines;

using Case = testing::LintCase;

const std::string kColon = "E701 Multiple statements on one line (colon).";
const std::string kSemicolon = "E702 Multiple statements on one line (semicolon).";
const std::string kTrailing = "E703 Statement ends with an unnecessary semicolon.";

TEST(SeparatorTokens, Table) {
  const Case cases[] = {
      {"x = 1;\n", {"1:6 " + kTrailing}},
      {"x = 1; y = 2\n", {"1:6 " + kSemicolon}},
      {"x = 1;  # note\n", {"1:6 " + kTrailing}},
      {"x = 1;", {"1:6 " + kTrailing}},
      {"if x: y()\n", {"1:5 " + kColon}},
      {"if x:\n    y()\n", {}},
      {"def f(): return 1\nasync def g(): pass\n", {}},
      {"class C: ...\n", {}},
      {"class C: pass\n", {"1:8 " + kColon}},
      {"class C: ...; x = 1\n", {"1:8 " + kColon, "1:13 " + kSemicolon}},
      {"f = lambda: 0\n", {}},
      {"if x: f = lambda: 0\n", {"1:5 " + kColon}},
      {"d = {a: b}\nx[1:2]\ndef f(a: int) -> int: pass\nx: int = 1\n", {}},
      {"while x: pass\nfor a in b: pass\nwith a: pass\n", {"1:8 " + kColon, "2:11 " + kColon, "3:7 " + kColon}},
      {"try: x = 1\nexcept E: pass\nelse: pass\nfinally: pass\n",
       {"1:4 " + kColon, "2:9 " + kColon, "3:5 " + kColon, "4:8 " + kColon}},
      {"async def f():\n    async with a: pass\n", {"2:17 " + kColon}},
      {"match = 1\ncase = 2\nmatch(x)\ncase[0]\n", {}},
      {"match x:\n    case 1: pass\n", {"2:11 " + kColon}},
      // A group pattern starts where its inner pattern does.
      {"match x:\n    case (1): pass\n    case [1]: pass\n    case (1, 2): pass\n    case ((a)): pass\n",
       {"2:13 " + kColon, "3:13 " + kColon, "4:16 " + kColon, "5:15 " + kColon}},
      {"x = f'{a:b}'; y = t'{c!r:>{d}}'\n", {"1:13 " + kSemicolon}},
      {"x = f'{a:b};'\n", {}},
      // Only the first token of a statement opens a compound statement.
      {"def pick(x=[i for i in range(3)]): return x\n", {}},
      {"x[i if a else b]: int = 1\n", {}},
      {"if (lambda: 1)(): pass\n", {"1:17 " + kColon}},
      {"if x: pass  # comment\n", {"1:5 " + kColon}},
      {"if x: \\\n    pass\n", {"1:5 " + kColon}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lint_lines(c.source, {"E701", "E702", "E703"}, "m.py", 2), c.expected) << c.source;
}

TEST(ImportPosition, Table) {
  const std::string late = "E402 Module-level import not at the top of the file.";
  const struct {
    const char* source;
    std::vector<std::string> expected;
  } cases[] = {
      {"'''doc'''\nfrom __future__ import annotations\n__all__ = ['x']\n__version__: str = '1'\nimport os\n"
       "os.environ['X'] = '1'\nimport sys\nsys.path.insert(0, p)\nif x:\n    y = 1\ntry:\n    pass\nexcept E:\n"
       "    pass\nwith a:\n    pass\nimport json\n",
       {}},
      {"print()\nimport os\n", {"2:1 " + late}},
      {"x = 1\nimport os\n", {"2:1 " + late}},
      {"__all__ = []\n__all__ += ['x']\nimport os\n", {"3:1 " + late}},
      {"pass\nimport os\n", {"2:1 " + late}},
      {"def f(): pass\nimport os\n", {"2:1 " + late}},
      {"sys.path.insert(0, p)\nimport sys\n", {"2:1 " + late}},
      {"import os.path as osp\nosp.join(a)\nimport x\n", {"3:1 " + late}},
      {"from os import environ as env\nenv.setdefault('a', 'b')\nimport x\n", {}},
      {"from . import sys\nsys.path.insert(0, p)\nimport x\n", {"3:1 " + late}},
      {"import os\ndel os.environ['A']\nx = os.putenv('a', 'b')\nimport y\n", {}},
      {"'''doc'''\n'''not a docstring'''\nimport os\n", {"3:1 " + late}},
      {"x = 1\nif y:\n    import os\ntry:\n    import json\nexcept ImportError:\n    pass\n", {}},
      {"import a; x = 1; import b\n", {"1:18 " + late}},
  };
  for (const auto& c : cases) EXPECT_EQ(lint_lines(c.source, {"E402"}), c.expected) << c.source;
}

// Each place where a string names a type, with `@` where the string goes.
// Without a scope code selected, the scope checker runs for the syntax
// checks only when the module may hold such a string: a place it misses
// loses F722 there, and the checks of the expression a string type holds
// (F6, F5), for selections without a scope code only.
TEST(TypeStringsBySelection, EveryPlaceUnderEverySelection) {
  const struct {
    const char* source;
    uint8_t from_version = 0;
  } places[] = {
      {"def f(x: @): pass\n"},
      {"def f(*a: @, **k: int): pass\n"},
      {"def f(a, /, *, b: @): pass\n"},
      {"def f(**k: @): pass\n"},
      {"async def f() -> @: pass\n"},
      {"x: @\n"},
      {"class C:\n    x: @ = 1\n"},
      {"def f():\n    x: @ = 1\n"},
      {"x: list[tuple[int, @]]\n"},
      {"from __future__ import annotations\ndef f(x: @): pass\n"},
      {"from typing import TypeAlias\nX: TypeAlias = @\n"},
      {"from typing import Optional\nX = Optional[@]\n"},
      {"import typing\nX = typing.List[@]\n"},
      {"import typing_extensions as te\nX = te.Optional[@]\n"},
      {"from typing import cast\ny = cast(@, 1)\n"},
      {"from typing import cast\ndef f(x=cast(@, 1)): pass\n"},
      {"from typing import TypeVar\nT = TypeVar('T', bound=@)\n"},
      {"from typing import NamedTuple\nP = NamedTuple('P', [('a', @)])\n"},
      {"from typing import TypedDict\nT = TypedDict('T', {'a': @})\n"},
      {"import typing as t\nclass C(t.Generic[@]): pass\n"},
      {"from typing import Optional\nOptional[@]: int = 1\n"},
      // typing imported after the use, and only inside the function.
      {"def g():\n    return Optional[@]\nfrom typing import Optional\n"},
      {"def g():\n    from typing import Optional\n    return Optional[@]\n"},
      {"type X = @\n"},
      {"type X[T: @] = T\n"},
      {"def f[T: @](): pass\n"},
      {"class C[T: (int, @)]: pass\n"},
      {"def f[T = @](): pass\n", 1},
  };
  const struct {
    const char* select;
    const char* string;
    const char* finding;
  } selections[] = {
      {"F722", "'a b'", "F722 Syntax error in forward annotation 'a b'."},
      {"F6", "'x is 1'", "F632 Use == or != to compare literals, not 'is'."},
      {"F5", "\"'%s %s' % (a,)\"", "F507 '...' % ... has 2 placeholder(s) but 1 substitution(s)."},
      {"F541", "\"f'a'\"", "F541 f-string without any placeholders."},
      // Spellings whose value holds an f-string that the string's text
      // shows only once escapes are decoded and its parts joined.
      {"F541", "\"f\" \"'a'\"", "F541 f-string without any placeholders."},
      {"F541", "'\\x66\"a\"'", "F541 f-string without any placeholders."},
      {"F541", "\"fR\\'a\\'\"", "F541 f-string without any placeholders."},
      // A string inside the string whose own escapes make the f-string:
      // quotes, \x, octal and \N{...} escapes, a line continuation, the
      // outer string raw or concatenated, a third string around both.
      {"F541", "\"list['f\\\\'a\\\\'']\"", "F541 f-string without any placeholders."},
      {"F541", "\"list['\\\\x66\\\\x27b\\\\x27']\"", "F541 f-string without any placeholders."},
      {"F541", "\"list['\\\\146\\\\47b\\\\47']\"", "F541 f-string without any placeholders."},
      {"F541", "\"list['\\\\N{LATIN SMALL LETTER F}\\\\N{APOSTROPHE}b\\\\N{APOSTROPHE}']\"",
       "F541 f-string without any placeholders."},
      {"F541", "\"list['f\\\\\\n\\\\'a\\\\'']\"", "F541 f-string without any placeholders."},
      {"F541", "r\"list['f\\'a\\'']\"", "F541 f-string without any placeholders."},
      {"F541", "\"list['f\" \"\\\\'a\\\\'']\"", "F541 f-string without any placeholders."},
      {"F541", "'list[\"list[\\'f\\\\\\\\\\'a\\\\\\\\\\'\\']\"]'", "F541 f-string without any placeholders."},
  };
  for (const auto& place : places) {
    const std::string source = place.source;
    const size_t at = source.find('@');
    const size_t line_start = source.rfind('\n', at) == std::string::npos ? 0 : source.rfind('\n', at) + 1;
    const std::string where = std::to_string(std::count(source.begin(), source.begin() + at, '\n') + 1) + ":" +
                              std::to_string(at - line_start + 1) + " ";
    for (const auto& s : selections) {
      const std::string text = source.substr(0, at) + s.string + source.substr(at + 1);
      for (uint8_t v = place.from_version; v <= 2; ++v) {
        EXPECT_EQ(lint_lines(text, {s.select}, "m.py", v), std::vector<std::string>{where + s.finding})
            << text << "version " << int(v);
        // With a scope code beside it, the scope checker runs for its own
        // codes: the syntax checks find the same.
        std::vector<std::string> with_scope;
        for (std::string& row : lint_lines(text, {s.select, "F4", "F8"}, "m.py", v))
          if (row.find(std::string(" ") + s.select) != std::string::npos) with_scope.push_back(std::move(row));
        EXPECT_EQ(with_scope, std::vector<std::string>{where + s.finding}) << text << "version " << int(v);
      }
    }
  }
}

// The scope checker is skipped only where no string can name a type:
// strings among values, and under a subscript or call where typing is
// never imported.
TEST(TypeStringsBySelection, ModulesWithoutTypePlaces) {
  // F541 alone looks only for strings that could hold an f-string.
  const struct {
    const char* source;
    bool may;
    bool may_fstring;
  } cases[] = {
      {"print('a b')\nx = {'k': f('v')}\nraise E('x')\n", false, false},
      {"x: int = 'a b'\ndef f(a: int = 'v') -> None:\n    return g['a b']\n", false, false},
      {"import typing\nx = 'a b'\nif x == 'y': pass\n", false, false},
      {"import typingx\nfrom typing_x import cast\ny = cast('a b', 1)\n", false, false},
      {"from .typing import cast\ny = cast('a b', 1)\n", false, false},
      {"match x:\n    case 'a b': pass\n", false, false},
      {"import typing.io\ny = f('a b')\n", true, false},
      {"x: 'a b'\n", true, false},
      {"x = lambda: 0\ndef f(a: list[f'a{b}']): pass\n", true, false},
      {"x: 'f(\"a\")'\ny: \"list['b']\"\n", true, false},
      {"import typing\ny = f(\"can't find\")\n", true, false},
      {"import typing\ny = f(\"F'a'\")\n", true, true},
      {"x: \"List[rf'a']\"\n", true, true},
      // Escapes that decode to an f-string only in a string the string
      // holds, and those that decode to nothing of the kind.
      {"x: \"List['f\\\\'a\\\\'']\"\n", true, true},
      {"import typing\ny = f('\\\\x66\\\\x27a\\\\x27')\n", true, true},
      {"import typing\ny = f(r'\\d+ \"[a-f]\\'')\n", true, false},
      {"x: \"List['\\\\x66a']\"\n", true, false},
  };
  for (const auto& c : cases) {
    parse::Parsed parsed = parse::parse_version(c.source, 0);
    ASSERT_TRUE(parsed.ok()) << c.source;
    EXPECT_EQ(may_hold_type_strings(parsed.module.body), c.may) << c.source;
    EXPECT_EQ(may_hold_type_strings(parsed.module.body, true), c.may_fstring) << c.source;
  }
}

}  // namespace
}  // namespace tw::engine
