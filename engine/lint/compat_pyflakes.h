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
#include "engine/lint/type_forms.h"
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
  // it stands for: they decide which parts of a subscript or call are types
  // (type_forms.h).
  parse::FastHashMap<std::string, std::string> typing_members;
  parse::FastHashSet<std::string> typing_modules;
  // How the part the walk is at is read (type_forms.h): inside a type, its
  // strings are forward references, which must parse.
  TypeMode mode = TypeMode::None;

  SyntaxChecks(const SourceFile& source, const TokenSpans& tokens, uint8_t version)
      : source(source), tokens(tokens), version(version) {}

  void visit_stmt(const parse::Stmt& s);
  void visit_expr(const parse::Expr& e);
  void visit_arg(const parse::Arg& a);
  void visit_type_param(const parse::TypeParam& t);

  // Appends a finding at a parser position (1-based line, byte column).
  void report(const char* code, uint32_t line, uint32_t col, std::string message);
  // Visits `e` read in `m`.
  void read(const parse::Expr& e, TypeMode m);
  // A string read as a type: F722 when it does not parse; one that does gets
  // every check of this visitor.
  void string_annotation(const parse::Expr& s);
  // The member of typing that `e` names (a name imported from it, or an
  // attribute of the module), if any.
  std::optional<std::string_view> typing_member(const parse::Expr& e) const;

 private:
  void typed_walk(const parse::Expr& e, const parse::Expr& head);
  void check_dict(const parse::Expr& e);
  void check_fstring(const parse::Expr& e);
};

}  // namespace tw::engine
