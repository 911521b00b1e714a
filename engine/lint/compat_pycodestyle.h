// The pycodestyle-compatible checks: the node checks of E401 and E7xx, and
// the helpers of the driver's token pass (E701, E702, E703) and import-position
// pass (E402).
//
// The node checks read the syntax tree; where pycodestyle would only look at
// the text (a lambda assigned to a name, `not x in y`, `== None`), the tree
// gives the same answer without its false alarms inside strings and
// comments. E721 asks whether a name reads the builtin: the driver fills the
// read-kind map from a lexical audit when a comparison could need it, and
// without it a name counts as the builtin unless the module binds it
// anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/lint/compat_finding.h"
#include "front/base/fast_hash.h"
#include "front/tree/ast.h"
#include "front/tree/visitor.h"

namespace tw::engine {

struct SourceFile;

// (line, column) of a row position; 0-based column in the soft-keyword set.
using LinePos = std::pair<size_t, size_t>;
// For E721: where the lexical audit resolved a read of `type` or of a
// builtin type name to the builtin. Only those names are ever asked about,
// so a large file does not pay for a map of all its reads. `resolved` false:
// no audit ran, or it gave no reads; the check then falls back to the names
// the module binds.
struct BuiltinReads {
  bool resolved = false;
  parse::FastHashSet<LinePos> at;
};

// Whether `name` is one of the names that look like digits: l, O, I.
bool is_ambiguous_name(std::string_view name);

// The builtin type names that make a comparison a type comparison.
const parse::FastHashSet<std::string_view>& builtin_types();

struct NodeChecks : parse::Visitor<NodeChecks> {
  std::vector<CompatFinding> findings;
  const SourceFile& source;
  const BuiltinReads& builtin_reads;
  parse::Span<parse::Stmt*> body;
  parse::FastHashSet<std::string_view> bound;  // filled on first need
  bool bound_computed = false;

  NodeChecks(const SourceFile& source, const BuiltinReads& builtin_reads, parse::Span<parse::Stmt*> body)
      : source(source), builtin_reads(builtin_reads), body(body) {}

  void visit_stmt(const parse::Stmt& s);
  void visit_expr(const parse::Expr& e);
  void visit_arg(const parse::Arg& a);
  void visit_excepthandler(const parse::ExceptHandler& h);

  // E731 at a row position.
  void report(size_t line, size_t column);
  bool is_type_expression(const parse::Expr& e);
  bool is_builtin_read(uint32_t line, uint32_t col, std::string_view name);

 private:
  void add(const char* code, uint32_t line, uint32_t col, const char* message);
  void add_at(const char* code, LinePos at, const char* message);
  void check_compare(const parse::Expr& e);
};

// The row position of `name` as a whole word, searched from (line, byte col)
// to the end of `end_line`; (line, col) itself as a row position when absent.
LinePos identifier_position(const SourceFile& source, uint32_t line, uint32_t col, uint32_t end_line,
                            std::string_view name);
inline LinePos identifier_position(const SourceFile& source, const parse::Loc& loc, std::string_view name) {
  return identifier_position(source, loc.line, loc.col, loc.end_line, name);
}

// The starts of every `match` statement and `case` pattern, as (line,
// 0-based character column).
parse::FastHashSet<LinePos> soft_compound_set(parse::Span<parse::Stmt*> body, const SourceFile& source);

// Whether the `case` token at `index` opens a case clause: some token from
// the next one on, over any opening brackets, starts a case pattern.
bool is_compound_start(const TokenSpans& tokens, size_t index, std::string_view text,
                       const SourceFile& source, const parse::FastHashSet<LinePos>& soft);

// E701 for the colon at `colon` of a compound statement headed by `header`,
// when another statement follows on the same logical line.
void check_compound_colon(const TokenSpans& tokens, size_t colon, std::string_view text,
                          const SourceFile& source, std::string_view header, std::vector<CompatFinding>& out);

// `a.b.c` with `a` an alias of a module-level import, as the dotted name it
// stands for; empty when it does not resolve.
using AliasMap = parse::FastHashMap<std::string_view, std::string>;
std::string resolve_dotted(const parse::Expr& e, const AliasMap& aliases);

// Whether a statement holds an equality comparison with a builtin type name
// or a `type(...)` call (a cheap syntactic test before the lexical audit).
bool has_type_comparison_candidate(const parse::Stmt& s);

// Every name the module binds anywhere (definitions, stores, deletions,
// parameters, imports).
parse::FastHashSet<std::string_view> collect_bound_names(parse::Span<parse::Stmt*> body);

}  // namespace tw::engine
