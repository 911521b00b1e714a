// The pyflakes-compatible syntax checks, through the lint pipeline with
// only their codes selected.
#include <gtest/gtest.h>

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

TEST(SyntaxChecks, StringAnnotations) {
  const Case cases[] = {
      {"def f(x: 'List[int'): pass\n", {"1:10 F722 Syntax error in forward annotation 'List[int'."}},
      {"def f() -> 'a b': pass\n", {"1:12 F722 Syntax error in forward annotation 'a b'."}},
      {"x: 'a; b'\n", {"1:4 F722 Syntax error in forward annotation 'a; b'."}},
      {"x: 'x = 1'\n", {"1:4 F722 Syntax error in forward annotation 'x = 1'."}},
      {"x: '   '\n", {"1:4 F722 Syntax error in forward annotation '   '."}},
      {"x: \"it's(\"\n", {"1:4 F722 Syntax error in forward annotation \"it's(\"."}},
      {"x: 'a\\tb('\n", {"1:4 F722 Syntax error in forward annotation 'a\\tb('."}},
      {"x: '  int  '\n", {}},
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
       {"2:4 F507 '...' % ... has 2 placeholder(s) but 1 substitution(s)."}},
      {"from typing import TypeAlias\nX: TypeAlias = '1 is y'\n",
       {"2:16 F632 Use == or != to compare literals, not 'is'."}},
  };
  for (const Case& c : checked) EXPECT_EQ(lint_lines(c.source, {"F5", "F6"}), c.expected) << c.source;
}

}  // namespace
}  // namespace tw::engine
