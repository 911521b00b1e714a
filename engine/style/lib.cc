// The analysis driver. Steps, in order: decode (TW002 for undecodable bytes;
// a file CPython itself refuses to read is unparsed), refuse NUL characters,
// parse with the comment list, run the compile-time checks, build the source
// record; then the guarded stretch: definitions, bindings, binding counts,
// module constants and type aliases, the rule context and the check table.
// Any exception that escapes the guarded stretch (an InternalError, an
// exhausted stack) discards the file's findings and gives the single TW000
// row instead, so one bad file never costs the rest of a call; running out
// of memory is not the file's fault and leaves as the std::bad_alloc it is.
#include "engine/style/lib.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/base/bindings_count.h"
#include "engine/base/facts.h"
#include "engine/base/scopes.h"
#include "engine/base/source.h"
#include "engine/style/name_shapes.h"
#include "front/grammar/lib.h"
#include "front/lexer/version.h"
#include "front/symtable/compile.h"

namespace tw::engine {

namespace {

using parse::Expr;
using parse::ExprKind;
using parse::Stmt;
using parse::StmtKind;

// The single bare-name target of a constant candidate, or null.
const Expr* constant_candidate(const Stmt& stmt, const Expr*& value) {
  if (stmt.kind == StmtKind::Assign && stmt.assign.targets.size() == 1 &&
      stmt.assign.targets[0]->kind == ExprKind::Name) {
    value = stmt.assign.value;
    return stmt.assign.targets[0];
  }
  if (stmt.kind == StmtKind::AnnAssign && stmt.ann_assign.target->kind == ExprKind::Name &&
      stmt.ann_assign.value != nullptr) {
    value = stmt.ann_assign.value;
    return stmt.ann_assign.target;
  }
  return nullptr;
}

void choose_constants(rules::Context& context, const bindings_count::Counts& counts) {
  for (const Stmt* stmt : context.body) {
    const Expr* value = nullptr;
    const Expr* target = constant_candidate(*stmt, value);
    if (target == nullptr || !is_immutable_literal(*value)) continue;
    std::string_view name = target->name.id.as_str();
    auto count = counts.find(name);
    if (count == counts.end() || count->second != 1) continue;
    if (name == "_" || rules::is_dunder(name)) continue;
    context.constants[std::string(name)] = stmt;
  }
}

bool is_type_alias_annotation(const Expr& annotation) {
  if (annotation.kind == ExprKind::Name) return annotation.name.id == "TypeAlias";
  return annotation.kind == ExprKind::Attribute && annotation.attribute.attr == "TypeAlias" &&
         annotation.attribute.value->kind == ExprKind::Name &&
         annotation.attribute.value->name.id == "typing";
}

void choose_type_aliases(rules::Context& context) {
  for (const Stmt* stmt : context.body) {
    switch (stmt->kind) {
      case StmtKind::TypeAlias:
        if (stmt->type_alias.name->kind == ExprKind::Name)
          context.type_aliases.insert(stmt->type_alias.name->name.id.to_string());
        break;
      case StmtKind::AnnAssign: {
        const auto& a = stmt->ann_assign;
        if (a.target->kind == ExprKind::Name && a.value != nullptr &&
            is_type_alias_annotation(*a.annotation))
          context.type_aliases.insert(a.target->name.id.to_string());
        break;
      }
      case StmtKind::Assign: {
        const auto& a = stmt->assign;
        if (a.targets.size() != 1 || a.targets[0]->kind != ExprKind::Name) break;
        std::string_view name = a.targets[0]->name.id.as_str();
        if (TYPE_ALIAS_NAME.is_match(name) && !UPPER_CASE.is_match(name) &&
            is_type_expression(*a.value))
          context.type_aliases.insert(std::string(name));
        break;
      }
      default:
        break;
    }
  }
}

// The guarded stretch: everything that reads the tree for the style checks.
std::vector<Finding> run_checks(const SourceFile& source, parse::Span<Stmt*> body,
                                const Settings& settings, std::span<const rules::Check> checks) {
  std::vector<FunctionFact> functions;
  std::vector<const Stmt*> classes;
  collect_definitions(body, false, functions, classes);
  std::vector<scopes::Binding> bindings = scopes::BindingCollector::collect(source, body);
  bindings_count::Counts counts = bindings_count::count_module(body);
  rules::Context context{
      .bindings = std::move(bindings),
      .functions = std::move(functions),
      .classes = std::move(classes),
      .findings = {},
      .source = source,
      .body = body,
      .settings = settings,
      .constants = {},
      .type_aliases = {},
      .bound = BoundNames{body, std::nullopt},
  };
  choose_constants(context, counts);
  choose_type_aliases(context);
  rules::run_rules(context, checks);
  return std::move(context.findings);
}

Analysis refused(std::string message, uint64_t line, uint64_t column) {
  return Analysis{Unparsed{std::move(message), line, column}};
}

}  // namespace

Analysis analyze(std::string_view path, std::string_view raw, const Settings& settings) {
  return analyze(path, raw, settings, rules::check_table());
}

Analysis analyze(std::string_view path, std::string_view raw, const Settings& settings,
                 std::span<const rules::Check> checks) {
  DecodedSource decoded = decode_source(raw);
  if (decoded.refused()) return refused(std::move(decoded.message), 1, 1);
  if (!decoded) {
    Rows rows;
    rows.push_back(row(path, 1, 1, "TW002", "File is not UTF-8 or declares another encoding."));
    return Analysis{std::move(rows)};
  }
  std::string_view text = *decoded;
  if (text.find('\0') != std::string_view::npos)
    return refused("source code string cannot contain null bytes", 1, 1);

  // Only the comment list besides the tree: a style finding's noqa is the
  // comment of its own line, so the runs of joined lines that the lint pass
  // reads are not needed here.
  parse::ParsedWithComments parsed = parse::parse_with_comments(text);
  if (!parsed.ok()) {
    parse::SyntaxErrorTuple t = parse::syntax_error_tuple(text, std::move(*parsed.error));
    return refused(std::move(t.message), t.line, t.column);
  }
  parse::CompileError error;
  if (!parse::compile::check(parsed.module.body, lex::configured_version(), error))
    return refused(std::move(error.message), error.line, error.column);

  SourceFile source(text, parsed.comments);

  std::vector<Finding> findings;
  try {
    findings = run_checks(source, parsed.module.body, settings, checks);
  } catch (const std::bad_alloc&) {
    // Not a fault of the checks: the host is told that memory ran out (it
    // can skip the file and go on), not asked to report a bug.
    throw;
  } catch (const std::exception&) {
    // InternalError and every other standard failure alike: the partial
    // findings are worthless, and the row says so.
    Rows rows;
    rows.push_back(row(path, 1, 1, "TW000", std::string(INTERNAL_ERROR_MESSAGE)));
    return Analysis{std::move(rows)};
  }

  std::sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    if (a.line != b.line) return a.line < b.line;
    if (a.column != b.column) return a.column < b.column;
    if (a.code != b.code) return a.code < b.code;
    return a.message < b.message;
  });
  Rows rows;
  rows.reserve(findings.size());
  for (Finding& f : findings) rows.push_back(row(path, f.line, f.column, f.code, std::move(f.message)));
  return Analysis{std::move(rows)};
}

}  // namespace tw::engine
