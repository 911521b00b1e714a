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
#include <vector>

#include "engine/lint/compat_finding.h"
#include "front/base/fast_hash.h"
#include "front/tree/ast.h"
#include "front/tree/visitor.h"

namespace tw::engine {

struct SourceFile;

// Whether `e` is a constant, or a tuple made only of such values (the empty
// tuple included).
bool is_constant_value(const parse::Expr& e);

struct SyntaxChecks : parse::Visitor<SyntaxChecks> {
  std::vector<CompatFinding> findings;
  const SourceFile& source;
  const TokenSpans& tokens;  // empty: F541 cannot be decided
  // The JoinedStr nodes that are format specs of a FormattedValue:
  // a spec without fields is not an f-string of its own.
  std::unordered_set<const parse::Expr*> format_specs;
  uint8_t version = 0;  // grammar of string annotations
  // While the expression parsed from a string annotation is checked: that
  // string, where its findings are placed (the parsed text has positions of
  // its own, not the file's).
  const parse::Expr* annotation_string = nullptr;
  // The names under which members of typing (or typing_extensions) and the
  // modules themselves have been imported so far, each name with the member
  // it stands for. Strings that name types outside annotations are checked
  // as annotations are: the value of `X: TypeAlias = ...`, the first
  // argument of `cast`, the constraints and bound of a `TypeVar`, the field
  // types of a functional TypedDict or NamedTuple, and the arguments of any
  // other subscripted typing member (`Optional["Node"]`) but Literal and
  // Annotated.
  parse::FastHashMap<std::string, std::string> typing_members;
  parse::FastHashSet<std::string> typing_modules;
  // The strings of the file already checked as annotations: an annotation
  // is reached both from its statement and, when it subscripts a typing
  // member, by the walk of its expression.
  std::unordered_set<const parse::Expr*> checked_strings;
  // Above 0 while the walk is inside a subscripted typing member whose
  // strings were checked already: nested ones are not checked again.
  uint32_t typing_subscripts = 0;

  SyntaxChecks(const SourceFile& source, const TokenSpans& tokens, uint8_t version)
      : source(source), tokens(tokens), version(version) {}

  void visit_stmt(const parse::Stmt& s);
  void visit_expr(const parse::Expr& e);

  // Appends a finding at a parser position (1-based line, byte column).
  void report(const char* code, uint32_t line, uint32_t col, std::string message);
  // F722 for one annotation (strings inside it that do not parse); the
  // strings that do parse get every check of this visitor.
  void annotation(const parse::Expr& e);
  void string_annotation(const parse::Expr& s);
  // Whether `e` names the typing member `member`.
  bool is_typing(const parse::Expr& e, std::string_view member) const;
  // The member of typing that `e` names (a name imported from it, or an
  // attribute of the module), if any.
  std::optional<std::string_view> typing_member(const parse::Expr& e) const;
  // The annotations of a statement's type parameters: bounds, constraints
  // and defaults name types (`def f[T: "Node"]`).
  void type_params(parse::Span<parse::TypeParam*> params);
  // The field types of a functional TypedDict or NamedTuple.
  void functional_fields(const parse::Expr& call);

 private:
  void check_dict(const parse::Expr& e);
  void check_fstring(const parse::Expr& e);
};

}  // namespace tw::engine
