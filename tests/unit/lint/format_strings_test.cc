// The `%` and `str.format` checks: parser errors, and what the visible
// arguments get wrong.
#include "engine/lint/format_strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/grammar/lib.h"
#include "tests/unit/lint/lint_test_rows.h"

namespace tw::engine {
namespace {

using parse::ExprKind;

// The findings of the one expression statement in `source`, as
// "CODE message" lines.
std::vector<std::string> findings_of(const std::string& source) {
  // Parses at version 0 and records a failure for a source that does not parse, then returns no
  // findings so the module body is never read.
  parse::Parsed parsed = parse::parse_version(source, 0);
  EXPECT_TRUE(parsed.ok()) << source;
  if (!parsed.ok()) return {};
  // Takes the value of the first statement, which every row writes as a single expression
  // statement.
  const parse::Expr& e = *parsed.module.body[0]->expr.value;
  std::vector<FormatFinding> out;
  // A binary expression goes to check_percent with the template on the left and the substitutions
  // on the right; this helper does not inspect the operator itself.
  if (e.kind == ExprKind::BinOp) check_percent(*e.bin_op.left, *e.bin_op.right, out);
  // A call passes its callee, here the .format attribute of the receiver, together with its
  // positional arguments and its keywords.
  if (e.kind == ExprKind::Call) check_format_call(*e.call.func, e.call.args, e.call.keywords, out);
  std::vector<std::string> lines;
  // Findings keep the order the checker emits them and are not sorted, so each row lists its
  // expected codes in that order, such as F507 before F503 before F508.
  for (const FormatFinding& f : out) lines.push_back(std::string(f.code) + " " + f.message);
  return lines;
}

using Case = testing::LintCase;

// Rows for % formatting. In '%*d' the star takes an argument of its own, giving two placeholders,
// which is why one mapping value yields F507 together with F503 and F508. Missing keys are listed
// sorted, so b, z, é puts the non-ASCII name last.
TEST(PercentFormat, FindingsTable) {
  const Case cases[] = {
      {"'%s %s' % (a,)", {"F507 '...' % ... has 2 placeholder(s) but 1 substitution(s)."}},
      {"'%s' % (a, *b)", {}},
      {"'%s %s' % x", {}},
      {"'hello' % x", {"F507 '...' % ... has 0 placeholder(s) but 1 substitution(s)."}},
      {"'100%%' % x", {"F507 '...' % ... has 0 placeholder(s) but 1 substitution(s)."}},
      {"'%s' % 'ab'", {}},
      {"'%s%%%d' % (1, 2)", {}},
      // A `%` conversion is a literal only right after the opening `%`;
      // after a key, flag, width, precision or length modifier CPython
      // refuses it.
      {"'%5%' % ()", {"F509 '...' % ... has an unsupported format character '%'."}},
      {"'%(a)%' % {'a': 1}", {"F509 '...' % ... has an unsupported format character '%'."}},
      {"'%l%' % x", {"F509 '...' % ... has an unsupported format character '%'."}},
      {"'%s %-%' % (1, 2)", {"F509 '...' % ... has an unsupported format character '%'."}},
      {"'%.2%' % ()", {"F509 '...' % ... has an unsupported format character '%'."}},
      {"'%*%' % (3,)", {"F509 '...' % ... has an unsupported format character '%'."}},
      {"b'%(a)5%' % {b'a': 1}", {"F509 '...' % ... has an unsupported format character '%'."}},
      {"'%(a)s %s' % x", {"F506 '...' % ... mixes positional and named placeholders."}},
      {"'%(a)s' % (1, 2)", {"F502 '...' % ... expected a mapping but got a sequence."}},
      {"'%(a)s' % [x for x in y]", {"F502 '...' % ... expected a mapping but got a sequence."}},
      {"'%s %s' % {'a': 1}",
       {"F507 '...' % ... has 2 placeholder(s) but 1 substitution(s).",
        "F503 '...' % ... expected a sequence but got a mapping."}},
      {"'%*d' % {'a': 1}",
       {"F507 '...' % ... has 2 placeholder(s) but 1 substitution(s).",
        "F503 '...' % ... expected a sequence but got a mapping.",
        "F508 '...' % ... with * specifier requires a sequence."}},
      {"'%.*f' % (2, x)", {}},
      {"'%(a)s %(b)s' % {'a': 1, 'c': 2}",
       {"F504 '...' % ... has unused named argument(s): c.",
        "F505 '...' % ... is missing argument(s) for placeholder(s): b."}},
      {"'%(a)s %(b)s' % {'a': 1, 'c': 2, **d}", {"F504 '...' % ... has unused named argument(s): c."}},
      {"'%(a(b))s' % {'a(b)': 1}", {}},
      {"'%(z)s %(é)s %(b)s' % {}",
       {"F505 '...' % ... is missing argument(s) for placeholder(s): b, z, é."}},
      {"'%' % x", {"F501 '...' % ... has an invalid format string: incomplete format."}},
      {"'%-' % x", {"F501 '...' % ... has an invalid format string: incomplete format."}},
      {"'%5.' % x", {"F501 '...' % ... has an invalid format string: incomplete format."}},
      {"'%(a' % x", {"F501 '...' % ... has an invalid format string: incomplete mapping key."}},
      {"'%y' % x", {"F509 '...' % ... has an unsupported format character 'y'."}},
      {"'%\\n' % x", {"F509 '...' % ... has an unsupported format character '\\n'."}},
      {"'%\\'' % x", {"F509 '...' % ... has an unsupported format character \"'\"."}},
      {"'%\"' % x", {"F509 '...' % ... has an unsupported format character '\"'."}},
      {"'%\\x01' % x", {"F509 '...' % ... has an unsupported format character '\\x01'."}},
      // %b is a bytes conversion only: "%b" % 1 raises ValueError.
      {"b'%b' % x", {}},
      {"'%b' % x", {"F509 '...' % ... has an unsupported format character 'b'."}},
      {"'%a %r' % (x, y)", {}},
      // One length modifier is skipped, not a run: CPython refuses "%lld".
      {"'%ld %hd %Lf' % (x, y, z)", {}},
      {"'%lld' % x", {"F509 '...' % ... has an unsupported format character 'l'."}},
      {"'%5.2hhd' % x", {"F509 '...' % ... has an unsupported format character 'h'."}},
      {"x % y", {}},
  };
  // Each row compares the whole list in order, streaming the source into the failure message to
  // name the row.
  for (const Case& c : cases) EXPECT_EQ(findings_of(c.source), c.expected) << c.source;
}

// Rows for str.format. Numbered fields are read as integers, so '{01}' uses argument 1 and leaves
// 0 unused. Missing names are sorted as text, so eleven automatic fields list 0, 1, 10, 2 and
// onward, and a number too large for uint64_t is still reported by its digits.
TEST(StrFormat, FindingsTable) {
  const Case cases[] = {
      {"'{} {1}'.format(a, b)", {"F525 '...'.format(...) mixes automatic and manual numbering."}},
      {"'{0} {0}'.format(a, b)", {"F523 '...'.format(...) has unused positional argument(s): 1."}},
      {"'{a}'.format(b=1)",
       {"F522 '...'.format(...) has unused named argument(s): b.",
        "F524 '...'.format(...) is missing argument(s) for placeholder(s): a."}},
      {"'{}'.format(*args)", {}},
      {"'{} {}'.format(1, *args)", {}},
      {"'{a}'.format(**kw)", {}},
      // A `**` mapping silences the named arguments, as in both peers.
      {"'{0}{0}'.format(1, a=1, **kw)", {}},
      {"'{a}'.format(b=1, **kw)", {}},
      {"'{x.y[0]}'.format(x=1)", {}},
      {"'{0[}]}'.format(x)", {}},
      {"'{01}'.format(a, b)", {"F523 '...'.format(...) has unused positional argument(s): 0."}},
      {"'{'.format()", {"F521 '...'.format(...) has an invalid format string: Single '{' encountered in format string."}},
      {"'}'.format()", {"F521 '...'.format(...) has an invalid format string: Single '}' encountered in format string."}},
      {"'{a'.format()", {"F521 '...'.format(...) has an invalid format string: expected '}' before end of string."}},
      {"'{a[b'.format()", {"F521 '...'.format(...) has an invalid format string: expected '}' before end of string."}},
      {"'{a{b}'.format()", {"F521 '...'.format(...) has an invalid format string: unexpected '{' in field name."}},
      {"'{!r'.format()", {"F521 '...'.format(...) has an invalid format string: unmatched '{' in format spec."}},
      {"'{a!'.format()",
       {"F521 '...'.format(...) has an invalid format string: end of string while looking for conversion specifier."}},
      {"'{a!rx}'.format()",
       {"F521 '...'.format(...) has an invalid format string: expected ':' after conversion specifier."}},
      {"'{:{a:{b}}}'.format()", {"F521 '...'.format(...) has an invalid format string: Max string recursion exceeded."}},
      {"'{:{}}'.format(x, 10)", {}},
      // Field names whose parts CPython cannot take apart when it formats.
      {"'{0.}'.format(1)", {"F521 '...'.format(...) has an invalid format string: Empty attribute in format string."}},
      {"'{0..a}'.format(1)", {"F521 '...'.format(...) has an invalid format string: Empty attribute in format string."}},
      {"'{0[]}'.format(1)", {"F521 '...'.format(...) has an invalid format string: Empty attribute in format string."}},
      {"'{a.}'.format(a=1)", {"F521 '...'.format(...) has an invalid format string: Empty attribute in format string."}},
      {"'{0:{1.}}'.format(1, 2)",
       {"F521 '...'.format(...) has an invalid format string: Empty attribute in format string."}},
      {"'{0[a]x}'.format(1)",
       {"F521 '...'.format(...) has an invalid format string: Only '.' or '[' may follow ']' in format field "
        "specifier."}},
      {"'{0.}'.format(*a, 1, a=1)", {"F521 '...'.format(...) has an invalid format string: Empty attribute in format string."}},
      {"'{.a} {[0][1].b}'.format(x, y)", {}},
      {"'{{}} {}'.format(1)", {}},
      {"'{}{}{}{}{}{}{}{}{}{}{}'.format()",
       {"F524 '...'.format(...) is missing argument(s) for placeholder(s): 0, 1, 10, 2, 3, 4, 5, 6, 7, 8, 9."}},
      {"'{} {b} {a}'.format()", {"F524 '...'.format(...) is missing argument(s) for placeholder(s): 0, a, b."}},
      {"'{99999999999999999999}'.format()",
       {"F524 '...'.format(...) is missing argument(s) for placeholder(s): 99999999999999999999."}},
      {"x.format(1)", {}},
      {"b'{}'.format(1, 2)", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(findings_of(c.source), c.expected) << c.source;
}

TEST(FormatParsers, FieldsAndSummaries) {
  // In this template "{{" is an escape and yields no field, the nested "{w}" stays raw inside the
  // first field's spec after the !r conversion, and the second field, having no colon, has no
  // spec.
  auto fields = parse_format("a{0!r:>{w}}b{x.y}{{");
  // std::get throws on the wrong alternative, so this assertion stops the test first if
  // parse_format returned its other alternative.
  ASSERT_TRUE(std::holds_alternative<std::vector<FormatField>>(fields));
  const auto& list = std::get<std::vector<FormatField>>(fields);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "0");
  EXPECT_EQ(list[0].spec.value_or("?"), ">{w}");
  EXPECT_EQ(list[1].name, "x.y");
  EXPECT_FALSE(list[1].spec.has_value());

  FormatSummary s;
  // Each name goes through add_field: the two empty names count as automatic, "0" and "007" become
  // the numbers 0 and 7, "a.b" and "c[0]" keep only the part before '.' or '[', and "-1" and a
  // number too large for uint64_t fall back to named.
  for (const char* name : {"", "", "0", "007", "a.b", "c[0]", "-1", "18446744073709551616"}) s.add_field(name);
  EXPECT_EQ(s.auto_count, 2u);
  EXPECT_EQ(s.numbered, (parse::FastHashSet<uint64_t>{0, 7}));
  EXPECT_EQ(s.named, (parse::FastHashSet<std::string>{"a", "c", "-1", "18446744073709551616"}));

  // In "%(k)s %*.*d %%" the named key k is kept apart, the two stars and the d conversion make
  // three positional slots, star records that a * appeared, and %% consumes nothing.
  auto percent = parse_percent_format(U"%(k)s %*.*d %%", false);
  ASSERT_TRUE(std::holds_alternative<PercentSummary>(percent));
  const auto& p = std::get<PercentSummary>(percent);
  EXPECT_EQ(p.positional, 3u);
  EXPECT_TRUE(p.star);
  EXPECT_EQ(p.named, (parse::FastHashSet<std::string>{"k"}));
}

}  // namespace
}  // namespace tw::engine
