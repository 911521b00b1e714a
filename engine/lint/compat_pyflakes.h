// The pyflakes-compatible checks that need only the syntax tree (and, for
// F541, the token list): literal comparisons with `is`, repeated dictionary
// keys, f-strings without placeholders, `print >>`, always-true tuple tests,
// `raise NotImplemented`, string annotations that do not parse, and the two
// format-string families of format_strings.h.
//
// The visitor reports every code it finds; the lint pipeline applies the
// settings gate and the noqa map afterwards, so one walk serves whatever the
// caller selected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/lint/compat_finding.h"
#include "engine/lint/type_forms.h"
#include "front/tree/ast.h"
#include "front/tree/visitor.h"

namespace tw::engine {

struct SourceFile;

// Whether `e` is a constant, or a tuple made only of such values (the empty
// tuple included).
bool is_constant_value(const parse::Expr& e);

// Whether any string of the module stands where the scope checker could read
// it as a type (type_forms.h): inside an annotation, a `type` alias's value
// or a type parameter's bound or default, or, when the module imports
// typing or typing_extensions anywhere, inside a subscript, a call or an
// annotated assignment's value, where a typing form can open a type. A
// superset of that reading, made from the syntax alone: when it is false
// the scope checker would read no string as a type, so the syntax checks
// need not run it to learn which strings are types. With `fstrings_only`,
// only strings that could hold an f-string count (a quote after an `f`
// prefix, in the text or in the strings it holds once their escapes are
// decoded): all that F541 looks for inside one.
bool may_hold_type_strings(parse::Span<parse::Stmt*> body, bool fstrings_only = false);

struct SyntaxChecks : parse::Visitor<SyntaxChecks> {
  std::vector<CompatFinding> findings;
  const SourceFile& source;
  const TokenSpans& tokens;  // empty: F541 cannot be decided
  // The JoinedStr nodes that are format specs of a FormattedValue:
  // a spec without fields is not an f-string of its own.
  std::unordered_set<const parse::Expr*> format_specs;
  // The strings read as types, with their parse: the scope checker's
  // reading (type_forms.h), in which a form is typing's only where its
  // name is bound to typing's member.
  const TypeStrings& type_strings;
  // While the expression parsed from a string annotation is checked: where
  // its findings are placed, at the outermost string (the parsed text has
  // positions of its own, not the file's).
  std::optional<std::pair<uint32_t, uint32_t>> annotation_at;
  // While the parts of an f-string parsed from a string annotation are
  // checked.
  bool in_parsed_fstring = false;

  SyntaxChecks(const SourceFile& source, const TokenSpans& tokens, const TypeStrings& type_strings)
      : source(source), tokens(tokens), type_strings(type_strings) {}

  void visit_stmt(const parse::Stmt& s);
  void visit_expr(const parse::Expr& e);

  // Appends a finding at a parser position (1-based line, byte column).
  void report(const char* code, uint32_t line, uint32_t col, std::string message);
  // A string read as a type: F722 when it does not parse; one that does gets
  // every check of this visitor.
  void string_annotation(const parse::Expr& s, const TypeString& t);

 private:
  void check_dict(const parse::Expr& e);
  void check_fstring(const parse::Expr& e);
};

}  // namespace tw::engine
