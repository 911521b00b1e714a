// The pyflakes-compatible syntax checks, through the lint pipeline with
// only their codes selected.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/unit/lint/lint_test_rows.h"

namespace tw::engine {
namespace {

using testing::lint_lines;

using Case = testing::LintCase;

const std::vector<std::string> kSyntaxCodes = {"F5", "F6", "F722", "F901"};

TEST(SyntaxChecks, StatementAndExpressionTable) {
  const Case cases[] = {
      {"assert (x, 'msg')\n", {"1:1 F631 Assert test is a non-empty tuple, which is always true."}},
      {"assert ()\n", {}},
      {"if (a, b):\n    pass\n", {"1:4 F634 If test is a tuple, which is always true."}},
      {"if a:\n    pass\nelif (b,):\n    pass\n", {"3:6 F634 If test is a tuple, which is always true."}},
      {"while (a,):\n    break\n", {}},
      {"raise NotImplemented\n", {"1:7 F901 raise NotImplemented should be raise NotImplementedError."}},
      {"raise NotImplemented('x')\n", {"1:7 F901 raise NotImplemented should be raise NotImplementedError."}},
      {"raise NotImplementedError\n", {}},
      {"x is 1\n", {"1:1 F632 Use == or != to compare literals, not 'is'."}},
      {"x is not 'a'\n", {"1:1 F632 Use == or != to compare literals, not 'is'."}},
      {"x is []\n", {"1:1 F632 Use == or != to compare literals, not 'is'."}},
      {"1 is x\n", {"1:1 F632 Use == or != to compare literals, not 'is'."}},
      {"x is (1, (2, None))\n", {"1:1 F632 Use == or != to compare literals, not 'is'."}},
      {"x is None or x is True or x is ... or x is (y,)\n", {}},
      // Two findings at one place: the pipeline keeps one row.
      {"x is 1 is 2\n", {"1:1 F632 Use == or != to compare literals, not 'is'."}},
      {"d = {'a': 1, 'a': 2, 'a': 3}\n",
       {"1:14 F601 Dictionary key literal repeated.", "1:22 F601 Dictionary key literal repeated."}},
      {"d = {1: 0, 1.0: 0, True: 0}\n", {}},
      {"d = {u'a': 0, 'a': 1, 0.0: 2, -0.0: 3}\n", {"1:15 F601 Dictionary key literal repeated."}},
      {"d = {float('nan'): 1, float('nan'): 2, 1e999 - 1e999: 3}\n", {}},
      {"d = {x: 1, **e, x: 2}\n", {"1:17 F602 Dictionary key 'x' repeated."}},
      {"d = {(1, 2): 0, (1, 2): 1}\n", {"1:17 F601 Dictionary key literal repeated."}},
      {"d = {a.b: 0, a.b: 1}\n", {}},
      // Displays that a typing form looks through are still checked whole.
      {"from typing import Annotated, List, NamedTuple, TypedDict\nT = TypedDict('T', {'a': int, 'a': str})\n"
       "N = NamedTuple('N', [('a', {1: 2, 1: 3})])\nX = Annotated[int, {'k': 1, 'k': 2}]\n"
       "Y = List[TypedDict('T', {'b': int, 'b': str})]\n",
       {"2:31 F601 Dictionary key literal repeated.", "3:35 F601 Dictionary key literal repeated.",
        "4:29 F601 Dictionary key literal repeated.", "5:36 F601 Dictionary key literal repeated."}},
      {"print >> sys.stderr, 'x'\n", {"1:1 F633 Use of >> is invalid with print function."}},
      {"x >> 2\n", {}},
      {"'%s %s' % (a,)\n", {"1:1 F507 '...' % ... has 2 placeholder(s) but 1 substitution(s)."}},
      {"y = '{a}'.format(b=1)\n",
       {"1:5 F522 '...'.format(...) has unused named argument(s): b.",
        "1:5 F524 '...'.format(...) is missing argument(s) for placeholder(s): a."}},
  };
  for (const Case& c : cases) EXPECT_EQ(lint_lines(c.source, kSyntaxCodes), c.expected) << c.source;
}

TEST(SyntaxChecks, FStringsWithoutPlaceholders) {
  const Case cases[] = {
      {"x = f'abc'\n", {"1:5 F541 f-string without any placeholders."}},
      {"x = f'{y:>10}'\n", {}},
      // The format spec is not an f-string of its own; a nested
      // f-string inside it is.
      {"x = f'{y:{f\"w\"}}'\n", {"1:11 F541 f-string without any placeholders."}},
      {"x = t'abc'\n", {}},
      {"x = ('a' f'b'\n     f'c')\n",
       {"1:10 F541 f-string without any placeholders.", "2:6 F541 f-string without any placeholders."}},
      {"x = f'{y}' f'b'\n", {}},
      {"x = 'é' + f'é'\n", {"1:11 F541 f-string without any placeholders."}},
  };
  for (const Case& c : cases) EXPECT_EQ(lint_lines(c.source, {"F541"}, "m.py", 2), c.expected) << c.source;
  // Without a token-level code the pipeline makes no token copy; F541 alone
  // still takes the token path.
  EXPECT_EQ(lint_lines("x = f'abc'\n", {"F541"}), (std::vector<std::string>{"1:5 F541 f-string without any placeholders."}));
}

// An f-string without placeholders inside a string read as a type is
// reported at that string, as both peers report it (one finding for an
// implicit concatenation of several, as pyflakes has it), wherever the
// string stands as a type, in every grammar and whatever else is selected;
// one nested in another f-string there is not its own (pyflakes), nor is a
// string that is no type. The empty text that 3.12's parser leaves after a
// nested field of a format spec is no annotation of its own (no F722).
TEST(SyntaxChecks, FStringsInsideStringTypes) {
  const Case cases[] = {
      {"x: \"f'abc'\" = 1\n", {"1:4 F541 f-string without any placeholders."}},
      {"from typing import List\nX = List[\"f'abc'\"]\n", {"2:10 F541 f-string without any placeholders."}},
      {"def f(a: \"f'a' f'b'\", b: \"rf'a' + Rb'b'\"): pass\n",
       {"1:10 F541 f-string without any placeholders.", "1:26 F541 f-string without any placeholders."}},
      {"from typing import cast\nv = cast(\"f'abc'\", 1)\ntype X = \"F'abc'\"\n",
       {"2:10 F541 f-string without any placeholders.", "3:10 F541 f-string without any placeholders."}},
      {"from __future__ import annotations\ndef f() -> \"list[f'a']\": pass\n",
       {"2:12 F541 f-string without any placeholders."}},
      {"z: \"f'{x:{f\\\"w\\\"}}'\" = 1\ny: \"f'{y}'\"\n", {}},
      {"from typing import Annotated, Literal\nx: Literal[\"f'a'\"]\ny: Annotated[int, \"f'a'\"]\nz = \"f'a'\"\n",
       {}},
  };
  for (const Case& c : cases) {
    for (uint8_t v = 0; v <= 2; ++v) {
      EXPECT_EQ(lint_lines(c.source, {"F541", "F722"}, "m.py", v), c.expected) << c.source << int(v);
      std::vector<std::string> all;
      for (std::string& row : lint_lines(c.source, {""}, "m.py", v))
        if (row.find(" F541 ") != std::string::npos || row.find(" F722 ") != std::string::npos)
          all.push_back(std::move(row));
      EXPECT_EQ(all, c.expected) << c.source << int(v);
    }
  }
}

TEST(SyntaxChecks, StringAnnotations) {
  const Case cases[] = {
      {"def f(x: 'List[int'): pass\n", {"1:10 F722 Syntax error in forward annotation 'List[int'."}},
      {"def f() -> 'a b': pass\n", {"1:12 F722 Syntax error in forward annotation 'a b'."}},
      {"x: 'a; b'\n", {"1:4 F722 Syntax error in forward annotation 'a; b'."}},
      {"x: 'x = 1'\n", {"1:4 F722 Syntax error in forward annotation 'x = 1'."}},
      {"x: '   '\n", {"1:4 F722 Syntax error in forward annotation '   '."}},
      {"x: \"it's(\"\n", {"1:4 F722 Syntax error in forward annotation \"it's(\"."}},
      {"x: 'a\\tb('\n", {"1:4 F722 Syntax error in forward annotation 'a\\tb('."}},
      {"x: Literal['not a type']\n", {}},
      {"x: typing.Literal['not a type']\n", {}},
      {"x: Annotated[int, 'meta data']\n", {}},
      {"x: Annotated['in t', 'meta data']\n", {"1:14 F722 Syntax error in forward annotation 'in t'."}},
      {"x: Optional['Foo(']\n", {"1:13 F722 Syntax error in forward annotation 'Foo('."}},
      {"y = 'not checked('\n", {}},
      // Strings that name types outside annotations, once typing's member
      // is imported: an explicit TypeAlias's value, cast's type, TypeVar's
      // constraints and bound.
      {"from typing import TypeAlias\nimport typing_extensions as te\nX: TypeAlias = 'list['\n"
       "Y: te.TypeAlias = Optional['int(']\n",
       {"3:16 F722 Syntax error in forward annotation 'list['.",
        "4:28 F722 Syntax error in forward annotation 'int('."}},
      {"X: TypeAlias = 'list['\n", {}},
      {"from typing import cast, TypeVar as TV\na = cast('list[', 1)\nT = TV('T', 'a b', bound='c(')\n",
       {"2:10 F722 Syntax error in forward annotation 'list['.",
        "3:13 F722 Syntax error in forward annotation 'a b'.",
        "3:26 F722 Syntax error in forward annotation 'c('."}},
      // A string inside a string annotation is an annotation too; its
      // finding stands at the outer string.
      {"x: 'list[\"int(\"]'\n", {"1:4 F722 Syntax error in forward annotation 'int('."}},
  };
  for (const Case& c : cases) EXPECT_EQ(lint_lines(c.source, {"F722"}), c.expected) << c.source;
  // A string annotation that parses is code, checked as any expression, with
  // its findings at the string.
  const Case checked[] = {
      {"y = 1\nv: '123 is not y'\ndef f(a: List['y is 1']) -> '{1: 2, 1: 3}': pass\n",
       {"2:4 F632 Use == or != to compare literals, not 'is'.", "3:15 F632 Use == or != to compare literals, not 'is'.",
        "3:29 F601 Dictionary key literal repeated."}},
      {"from __future__ import annotations\nx: '\"%s %s\" % (1,)'\ny: 'f\"a\"'\n",
       {"2:4 F507 '...' % ... has 2 placeholder(s) but 1 substitution(s).",
        "3:4 F541 f-string without any placeholders."}},
      {"from typing import TypeAlias\nX: TypeAlias = '1 is y'\n",
       {"2:16 F632 Use == or != to compare literals, not 'is'."}},
  };
  for (const Case& c : checked) EXPECT_EQ(lint_lines(c.source, {"F5", "F6"}), c.expected) << c.source;
}

// The text of a string annotation is parsed as it stands, as a module of one
// expression statement, like pyflakes' ast.parse and ruff's parser, and
// like CPython's typing when it compiles a forward reference: white space
// before the expression is an unexpected indent (a form feed excepted, which
// resets the indentation), white space after it is harmless where CPython's
// tokenizer skips it.
TEST(SyntaxChecks, StringAnnotationsParsedAsWritten) {
  const struct {
    const char* text;  // the annotation, as written between the quotes
    bool refused;
  } cases[] = {
      {"int", false},          {" int", true},          {"\\tint", true},      {"\\n int", true},
      {"\\n\\nint", false},  {"\\r\\nint", false},  {"\\fint", false},     {" \\fint", false},
      {"\\f int", true},       {"int ", false},         {"int\\t", false},     {"int\\n", false},
      {"int\\r\\n", false},  {"int\\f", false},       {"int  # note", false},  {"(\\n int)", false},
      {"\\\\\\nint", false}, {"int\\\\\\n", true},  {"\\x0bint", true},    {"int\\x0b", true},
      {"\\xa0int", true},      {"int\\xa0", true},      {"\\u2028int", true},  {"\\x1cint", true},
      {"\\ufeffint", true},    {"", true},              {"  ", true},            {"\\n", true},
      {"\\x00int", true},      {"int;", false},         {"int; str", true},      {"# note", true},
  };
  for (const auto& c : cases) {
    const std::string source = std::string("def f(x: \"") + c.text + "\"): pass\n";
    for (uint8_t v : {0, 1, 2})
      EXPECT_EQ(lint_lines(source, {"F722"}, "mod.py", v).size(), c.refused ? 1u : 0u) << source;
  }
  // Every place that reads a string as a type parses it the same way.
  EXPECT_EQ(lint_lines("from typing import TypeAlias, TypeVar, cast\nA: TypeAlias = ' int'\n"
                       "T = TypeVar('T', ' int', bound='\\tint')\nx = cast('\\n int', 1)\n",
                       {"F722"}),
            (std::vector<std::string>{"2:16 F722 Syntax error in forward annotation ' int'.",
                                      "3:18 F722 Syntax error in forward annotation ' int'.",
                                      "3:32 F722 Syntax error in forward annotation '\\tint'.",
                                      "4:10 F722 Syntax error in forward annotation '\\n int'."}));
}

// Strings that name types outside annotations, as both peers read them: the
// arguments of a subscripted typing member (but Literal's values and
// Annotated's metadata), and the field types of a functional TypedDict or
// NamedTuple, in its list, tuple, dictionary or keyword form (TypedDict's
// `total` is a flag, as ruff has it). Annotated's first argument is a type
// here too, as ruff and CPython's typing have it (pyflakes leaves it alone
// outside annotations).
TEST(SyntaxChecks, StringsThatNameTypesOutsideAnnotations) {
  const Case cases[] = {
      {"from typing import Generic, List, Optional\nimport typing as t\nG = Generic['/T']\n"
       "L = List[Optional['1 +']]\nU = t.Union[int, ' int']\n",
       {"3:13 F722 Syntax error in forward annotation '/T'.",
        "4:19 F722 Syntax error in forward annotation '1 +'.",
        "5:18 F722 Syntax error in forward annotation ' int'."}},
      {"from typing import Annotated, Literal\nA = Annotated['1 +', 'x y']\nB = Literal['1 +']\n"
       "C = dict['1 +', int]\nD = Unknown['1 +']\n",
       {"2:15 F722 Syntax error in forward annotation '1 +'."}},
      {"from typing import NamedTuple, TypedDict\nimport typing_extensions as te\n"
       "N = NamedTuple('N', [('a', '1 +'), ('b c', int)])\nM = NamedTuple('M', (('a', ' int'),))\n"
       "O = NamedTuple('O', a='2 +')\nT = TypedDict('T', {'a b': '3 +'})\n"
       "U = te.TypedDict('U', a='4 +', total='5 +')\nV = NamedTuple('V', [('a', '6 +', 1)])\n",
       {"3:28 F722 Syntax error in forward annotation '1 +'.",
        "4:28 F722 Syntax error in forward annotation ' int'.",
        "5:23 F722 Syntax error in forward annotation '2 +'.",
        "6:28 F722 Syntax error in forward annotation '3 +'.",
        "7:25 F722 Syntax error in forward annotation '4 +'."}},
      // Nested subscripts and a typing subscript in an annotation report
      // each string once.
      {"from typing import List, Optional\nx: Optional[List['1 +']] = Optional[List['2 +']]\n",
       {"2:18 F722 Syntax error in forward annotation '1 +'.",
        "2:42 F722 Syntax error in forward annotation '2 +'."}},
  };
  for (const Case& c : cases)
    for (uint8_t v : {0, 1, 2}) EXPECT_EQ(lint_lines(c.source, {"F722"}, "mod.py", v), c.expected) << c.source;
}

// Literal and Annotated are themselves under any name they are imported as,
// from typing or typing_extensions, wherever they stand: Literal's values and
// Annotated's metadata are no types, Annotated's first argument is one (as
// ruff reads them; CPython's typing gives `Literal['read only']` for an
// alias's value). One row per form; the same on every grammar.
TEST(SyntaxChecks, LiteralAndAnnotatedUnderAnyName) {
  const std::string prelude =
      "from typing import Annotated as A, List, Literal as L, TypeAlias, TypeVar, cast\n"
      "from typing_extensions import Annotated as TA, Literal as TL\nimport typing as t\n";
  const Case cases[] = {
      {"v: L['a b']\n", {}},
      {"def f(x: TL['a b']) -> L['c d']: pass\n", {}},
      {"v: List[L['a b']]\n", {}},
      {"v: 'List[L[\"a b\"]]'\n", {}},
      {"X = L['a b']\n", {}},
      {"X = List[TL['a b']]\n", {}},
      {"X: TypeAlias = L['a b']\n", {}},
      {"X = cast(L['a b'], 1)\n", {}},
      {"T = TypeVar('T', bound=TL['a b'])\n", {}},
      {"type Mode = L['read only']\n", {}},
      {"def f[T: A[int, 'meta data']](): pass\n", {}},
      {"class C[T: (TA[int, 'a b'], str)]: pass\n", {}},
      {"value: A[int, 'a b']\n", {}},
      {"X = A[' int', 3]\n", {"4:7 F722 Syntax error in forward annotation ' int'."}},
      {"X = A['1 +', 4]\n", {"4:7 F722 Syntax error in forward annotation '1 +'."}},
      {"X = List[TA['1 +', 'a b']]\n", {"4:13 F722 Syntax error in forward annotation '1 +'."}},
      {"X = t.Annotated['1 +', 'a b']\n", {"4:17 F722 Syntax error in forward annotation '1 +'."}},
      {"v: TA['1 +', 'a b']\n", {"4:7 F722 Syntax error in forward annotation '1 +'."}},
      {"type Mode = A['1 +', 'a b']\n", {"4:15 F722 Syntax error in forward annotation '1 +'."}},
      // Literal's arguments are values all the way down: no form inside them
      // opens a type (as ruff reads them; pyflakes reopens one for a typing
      // member or a cast). Annotated's metadata are values in which a typing
      // form does open one.
      {"X = L[A['a b', 1]]\nv: L[A['c d', 1]]\n", {}},
      {"X = L[cast('a b', 1)]\nY = TL[L['c d']]\nv: L[List['e f']]\nw: 'L[t.Optional[\"g h\"]]'\n", {}},
      {"type Mode = L[List['a b']]\ndef f[T: L[A['c d', 1]]](): pass\n", {}},
      {"X = A[int, List['a b']]\nY = A[int, L[List['c d']]]\n", {"4:17 F722 Syntax error in forward annotation 'a b'."}},
  };
  for (const Case& c : cases)
    for (uint8_t v : {0, 1, 2})
      EXPECT_EQ(lint_lines(prelude + c.source, {"F722"}, "mod.py", v), c.expected) << c.source << int(v);
  // Deferred annotations read them alike.
  EXPECT_EQ(lint_lines("from __future__ import annotations\n" + prelude + "v: L['a b']\nw: A['1 +', 'c d']\n",
                       {"F722"}),
            std::vector<std::string>{"6:6 F722 Syntax error in forward annotation '1 +'."});
  // Inside a type, the names Literal and Annotated are taken for typing's
  // whatever they are bound to, as pyflakes takes them; outside one, an
  // Annotated that is not typing's is an ordinary subscript.
  for (uint8_t v : {0, 1, 2})
    EXPECT_EQ(lint_lines("from mylib import Annotated, Literal\nz: Literal['a b']\nw: Annotated['1 +', 'c d']\n"
                         "X = Annotated['2 +', 'e f']\ny: List[Literal['g h']]\n",
                         {"F722"}, "mod.py", v),
              std::vector<std::string>{"3:14 F722 Syntax error in forward annotation '1 +'."})
        << int(v);
}

// Whether a string is a type follows the binding that the form's name has
// where the string stands: an alias of a typing form that is rebound,
// deleted, shadowed in any enclosing scope or replaced by a fallback
// definition is whatever it is bound to there, and an import made after a
// function counts for that function's body, which runs later. F722 and
// F821 are one decision: "@" becomes a string that does not parse, then an
// undefined name; a type gives both findings at the string, a value
// neither. Both peers agree on every row.
TEST(SyntaxChecks, FormsFollowTheBindingWhereTheyStand) {
  const struct {
    const char* name;
    const char* source;
    bool type;
  } cases[] = {
      {"aliased Literal rebound", "from typing import Literal as L\nL = dict\nx: L[@]\n", true},
      {"aliased Literal shadowed by a parameter",
       "from typing import Literal as L\ndef f(L):\n    x: L[@] = 1\n    return x\n", true},
      {"aliased Annotated rebound", "from typing import Annotated as A\nA = dict\nx: A[int, @]\n", true},
      {"rebound after the use", "from typing import List\nX = List[@]\nList = dict\n", true},
      {"postponed annotation after a rebinding",
       "from __future__ import annotations\nfrom typing import Literal as L\nx: L[@]\nL = dict\n", true},
      {"cast rebound to a lambda", "from typing import cast\ncast = lambda t, v: v\na = cast(@, 1)\n", false},
      {"typing's module rebound", "import typing as t\nt = None\na = t.cast(@, 1)\n", false},
      {"deleted, then defined", "from typing import cast\ndel cast\ndef cast(t, v): return v\na = cast(@, 1)\n",
       false},
      {"fallback definition",
       "try:\n    from typing import cast\nexcept ImportError:\n    def cast(t, v): return v\na = cast(@, 1)\n",
       false},
      {"use inside the try body",
       "try:\n    from typing import cast\n    a = cast(@, 1)\nexcept ImportError:\n    pass\n", true},
      {"parameter named List", "from typing import List\ndef h(List):\n    return List[@]\n", false},
      {"lambda parameter", "from typing import List\nF = lambda List: List[@]\n", false},
      {"comprehension target", "from typing import List\nX = [List[@] for List in [dict]]\n", false},
      {"local rebinding", "from typing import List\ndef g():\n    List = dict\n    return List[@]\n", false},
      {"rebound in the enclosing function",
       "from typing import List\ndef o():\n    List = dict\n    def i():\n        return List[@]\n    return i\n",
       false},
      {"class attribute", "from typing import List\nclass C:\n    List = dict\n    x = List[@]\n", false},
      {"loop variable", "from typing import List\nfor List in [dict]:\n    pass\nX = List[@]\n", false},
      {"with target",
       "from typing import List\nimport contextlib\nwith contextlib.nullcontext(dict) as List:\n    pass\n"
       "X = List[@]\n",
       false},
      {"assignment expression", "from typing import List\n(List := dict)\nX = List[@]\n", false},
      {"import local to another function",
       "def k():\n    from typing import List\n    return List\ndef m():\n    return List[@]\n", false},
      {"import after the function", "def n():\n    return c2(@, 1)\nfrom typing import cast as c2\n", true},
      {"rebound by a function not yet called",
       "from typing import cast\ndef s():\n    global cast\n    cast = dict\na = cast(@, 1)\n", true},
  };
  for (const auto& c : cases) {
    const std::string source = c.source;
    const size_t at = source.find('@');
    const size_t line_start = source.rfind('\n', at) + 1;
    const std::string line = std::to_string(std::count(source.begin(), source.begin() + at, '\n') + 1);
    const std::string col = std::to_string(at - line_start + 1);
    std::string f722 = source, f821 = source;
    f722.replace(at, 1, "'a b'");
    f821.replace(at, 1, "'Undef1'");
    const std::vector<std::string> none;
    for (uint8_t v : {0, 1, 2}) {
      EXPECT_EQ(lint_lines(f722, {"F722"}, "mod.py", v),
                c.type ? std::vector<std::string>{line + ":" + col + " F722 Syntax error in forward annotation 'a b'."}
                       : none)
          << c.name << int(v);
      // Only the string's name counts (an unbound `List` is undefined too).
      std::vector<std::string> undefined = lint_lines(f821, {"F821"}, "mod.py", v);
      std::erase_if(undefined, [](const std::string& r) { return r.find("Undef1") == std::string::npos; });
      EXPECT_EQ(undefined,
                c.type ? std::vector<std::string>{line + ":" + std::to_string(at - line_start + 2) +
                                                  " F821 Undefined name `Undef1`."}
                       : none)
          << c.name << int(v);
    }
  }
}

// After a failed `del` of an imported Literal alias, its subscript in an
// annotation is a type: ruff takes the name for unbound, pyflakes for a
// typing member that is not spelled Literal. (From 3.14 on, the postponed
// annotation reads the import again, and the peers part.)
TEST(SyntaxChecks, LiteralAliasAfterAFailedDel) {
  for (uint8_t v : {0, 1})
    EXPECT_EQ(lint_lines("from typing import Literal as L\ndef f():\n    del L\n    y: L['a b'] = 1\n    return y\n"
                         "class K:\n    del L\n    z: L['c d']\n",
                         {"F722"}, "mod.py", v),
              (std::vector<std::string>{"4:10 F722 Syntax error in forward annotation 'a b'.",
                                        "8:10 F722 Syntax error in forward annotation 'c d'."}))
        << int(v);
}

// A call inside a type: in an annotation (and in the types read as
// annotations: an explicit TypeAlias's value, cast's type, TypeVar's
// constraints and bound, the field types of a functional NamedTuple or
// TypedDict) every part of it is a type, as pyflakes reads it; in a nested
// type (a typing subscript among values, a string in one, 3.12's type
// syntax) its arguments are values, as ruff reads them, but for the type
// parts of typing's own callables. At statement level NewType's supertype
// is left alone. One row per form; the same with annotations deferred and
// on every grammar.
TEST(SyntaxChecks, CallsInsideTypes) {
  const std::string prelude =
      "from typing import Dict, ForwardRef, List, NamedTuple, NewType, Optional, TypeAlias, TypedDict, TypeVar, "
      "Union, cast\ndef f(*a, **k): pass\n";
  auto f722 = [](const char* at, const char* text) {
    return std::string(at) + " F722 Syntax error in forward annotation '" + text + "'.";
  };
  const Case cases[] = {
      // Read as annotations.
      {"def g(x: List[f('a b')]) -> Optional[f(k='c d')]: pass\n", {f722("4:17", "a b"), f722("4:42", "c d")}},
      {"v: f('a b')\n", {f722("4:6", "a b")}},
      {"v: 'List[f(\"a b\")]'\n", {f722("4:4", "a b")}},
      {"v: Union[int, f(a='not a type')]\n", {f722("4:19", "not a type")}},
      {"X: TypeAlias = List[f('a b')]\n", {f722("4:23", "a b")}},
      {"X = cast(List[f('a b')], 1)\n", {f722("4:17", "a b")}},
      {"T = TypeVar('T', List[f('a b')], bound=List[f('c d')])\n", {f722("4:25", "a b"), f722("4:47", "c d")}},
      {"N = NamedTuple('N', [('a', List[f('a b')])])\nT = TypedDict('T', a=List[f('c d')])\n",
       {f722("4:35", "a b"), f722("5:29", "c d")}},
      {"v: List[NewType('a b', 'c d')]\n", {f722("4:17", "a b"), f722("4:24", "c d")}},
      {"v: List[cast('a b', 'c d', k='e f')]\n", {f722("4:14", "a b"), f722("4:21", "c d"), f722("4:30", "e f")}},
      // TypeVar's name and flags, a NamedTuple's or TypedDict's name, field
      // names, other arguments and `total` are values here too.
      {"v: List[TypeVar('a b', 'c d', bound='e f', covariant='g h')]\n", {f722("4:24", "c d"), f722("4:37", "e f")}},
      {"v: List[NamedTuple('a b', [('c d', 'e f')], 'g h')]\nw: List[TypedDict('i j', {'k l': 'm n'}, total='o p')]\n",
       {f722("4:36", "e f"), f722("5:34", "m n")}},
      // Nested types.
      {"X = List[f('a b')]\n", {}},
      {"X = Union[int, f(a='not a type')]\nY = Dict[str, f(label='x y')]\n", {}},
      {"print(Optional[f('a b')])\n", {}},
      {"X = List['List[f(\"a b\")]']\n", {}},
      {"type X = List[f('a b')]\n", {}},
      {"def g[T: List[f('a b')]](): pass\n", {}},
      {"X = List[NamedTuple('P', [('my field', int)])]\n", {}},
      {"X = List[NamedTuple('P', [('a', '1 +')])]\n", {f722("4:33", "1 +")}},
      {"X = List[NewType('a b', 'c d')]\n", {f722("4:25", "c d")}},
      {"X = List[cast('a b', 'c d', k='e f')]\n", {f722("4:15", "a b")}},
      {"X = List[TypeVar('a b', 'c d', bound='e f', covariant='g h')]\n", {f722("4:25", "c d"), f722("4:38", "e f")}},
      {"X = List[f(Optional['a b'])]\n", {f722("4:21", "a b")}},
      // A NamedTuple's field names, and the arguments of a NamedTuple or
      // TypedDict beside its fields, are read without their own form, as
      // pyflakes reads them: only a form nested in them opens a type.
      // TypedDict's keys are read whole.
      {"X = NamedTuple('N', [(Optional['a b'], int)])\nY = NamedTuple('N', [(List[Optional['c d']], int)])\n",
       {f722("5:37", "c d")}},
      {"v: NamedTuple(Optional['a b'], [('x', int)])\nX = TypedDict('T', {Optional['c d']: int}, Optional['e f'])\n",
       {f722("5:30", "c d")}},
      {"X = List[NamedTuple('N', [(f(List['a b']), int)])]\n", {f722("4:35", "a b")}},
      // A call whose callee is bound nowhere: its arguments are values, as
      // ruff reads them.
      {"v: g('a b')\nw: List[g('c d')]\n", {}},
      // NewType's supertype among the values inside a type: both peers read it.
      {"X = List[f(NewType('N', 'a b'), k=NewType('N', tp='c d'))]\n", {f722("4:25", "a b"), f722("4:51", "c d")}},
      // Statement level.
      {"N = NewType('a b', 'c d')\nM = NewType('N', tp='e f')\n", {}},
      {"N = NewType('N', List['a b'])\n", {f722("4:23", "a b")}},
      {"X = cast('a b', 'c d', val='e f')\n", {f722("4:10", "a b")}},
      // cast's type by keyword is its type too, inside a type as it stands;
      // at statement level, where pyflakes reads no cast without a
      // positional argument, as ruff reads it: a nested type. So is
      // TypeVar's default, which pyflakes never reads.
      {"X = List[cast(typ='a b', val='c d')]\n", {f722("4:19", "a b")}},
      {"v: List[cast(typ=f('a b'), val='c d')]\n", {f722("4:20", "a b"), f722("4:32", "c d")}},
      {"X = cast(typ='a b', val=1)\nY = cast(val=1, typ='c d')\n", {f722("4:14", "a b"), f722("5:21", "c d")}},
      {"X = cast(typ=f('a b'), val=1)\nY = cast(typ=List['c d'], val=1)\n", {f722("5:19", "c d")}},
      {"T = TypeVar('T', default='a b')\nU = TypeVar('U', default=f('c d'))\nV = TypeVar('V', default=List['e f'])\n",
       {f722("4:26", "a b"), f722("6:31", "e f")}},
      {"v: TypeVar('T', default=f('a b'))\nw: List[TypeVar('T', default='c d')]\n", {f722("5:30", "c d")}},
  };
  for (const char* first : {"#\n", "from __future__ import annotations\n"})
    for (const Case& c : cases)
      for (uint8_t v : {0, 1, 2})
        EXPECT_EQ(lint_lines(first + prelude + c.source, {"F722"}, "mod.py", v), c.expected)
            << c.source << first << int(v);
}

// 3.12's type syntax: a type alias's value and a type parameter's bound,
// constraints and default are types (ruff reads them so; flake8 cannot
// parse the syntax).
TEST(SyntaxChecks, StringsInTypeParametersAndAliases) {
  const char* source =
      "type A = '1 +'\ntype B[T: ' int'] = list['2 +']\ndef f[T: ('3 +', int)](x: T): return x\n"
      "class C[*Ts, **P]:\n    type D = 'int'\n";
  const std::vector<std::string> expected = {"1:10 F722 Syntax error in forward annotation '1 +'.",
                                             "2:11 F722 Syntax error in forward annotation ' int'.",
                                             "2:26 F722 Syntax error in forward annotation '2 +'.",
                                             "3:11 F722 Syntax error in forward annotation '3 +'."};
  for (uint8_t v : {0, 1, 2}) EXPECT_EQ(lint_lines(source, {"F722"}, "mod.py", v), expected) << int(v);
  // cast's type by keyword is a type there too.
  for (uint8_t v : {0, 1, 2})
    EXPECT_EQ(lint_lines("from typing import cast\ntype X = cast(typ='1 +', val=1)\n"
                         "def f[T: cast(val=1, typ='2 +')](): pass\n",
                         {"F722"}, "mod.py", v),
              (std::vector<std::string>{"2:19 F722 Syntax error in forward annotation '1 +'.",
                                        "3:26 F722 Syntax error in forward annotation '2 +'."}))
        << int(v);
  // Among the values there, a subscript opens a type for what ruff takes
  // for a generic type (builtin and standard containers, much of typing,
  // little of typing_extensions); a NewType inside a TypedDict's key is a
  // value inside a type, whose supertype is read; a NamedTuple's field
  // name is read whole.
  for (uint8_t v : {0, 1, 2})
    EXPECT_EQ(lint_lines("import typing\nimport typing_extensions\n"
                         "from typing import NamedTuple, NewType, Optional, TypedDict, TypeVar\n"
                         "type A[T: TypeVar('T', covariant=typing_extensions.Dict['1 +', int])] = list[T]\n"
                         "type B[T: TypeVar('T', covariant=dict['2 +', int])] = list[T]\n"
                         "type C[T: TypeVar('T', covariant=typing.Required['3 +'])] = list[T]\n"
                         "type D = TypedDict('D', {NewType('N', tp='4 +'): int})\n"
                         "type E = NamedTuple('N', [(Optional['5 +'], int)])\n",
                         {"F722"}, "mod.py", v),
              (std::vector<std::string>{"5:39 F722 Syntax error in forward annotation '2 +'.",
                                        "7:42 F722 Syntax error in forward annotation '4 +'.",
                                        "8:37 F722 Syntax error in forward annotation '5 +'."}))
        << int(v);
  EXPECT_EQ(lint_lines("class C[T = '4 +', **P = '[int,'](): pass\n", {"F722"}, "mod.py", 1),
            (std::vector<std::string>{"1:13 F722 Syntax error in forward annotation '4 +'.",
                                      "1:26 F722 Syntax error in forward annotation '[int,'."}));
}

}  // namespace
}  // namespace tw::engine
