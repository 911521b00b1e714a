// The lint pipeline (see lint.h).
//
// Order of work: decode; refuse a NUL; parse, keeping the token list only when a
// token-level code (E701, E702, E703, F541) can be reported; the compile-time
// steps one by one (future imports, symbol table, scope analysis, which
// always runs here so the lexical audit has resolved scopes, then the code
// generator's statement checks); then the families, each filtered as it is
// collected so that disabled and suppressed findings are never sorted.
#include "engine/lint/lint.h"

#include <algorithm>

#include "engine/base/source.h"
#include "engine/lint/compat_driver.h"
#include "engine/lint/compat_scope_path.h"
#include "engine/lint/correctness.h"
#include "engine/lint/lexical.h"
#include "front/grammar/parser.h"
#include "front/lexer/version.h"
#include "front/symtable/compile.h"

namespace tw::engine {

namespace {

struct LintFinding {
  size_t line = 0;
  size_t column = 0;
  std::string_view code;
  std::string message;
};

bool finding_less(const LintFinding& a, const LintFinding& b) {
  if (a.line != b.line) return a.line < b.line;
  if (a.column != b.column) return a.column < b.column;
  if (int c = a.code.compare(b.code)) return c < 0;
  return a.message.compare(b.message) < 0;
}

bool finding_equal(const LintFinding& a, const LintFinding& b) {
  return a.line == b.line && a.column == b.column && a.code == b.code && a.message == b.message;
}

// TK202 looks at what a module's importers can see; a package's
// `__init__.py` and a stub re-export by importing, so it stays silent there.
bool exports_by_import(std::string_view path) {
  return compat_scope::is_package_init(path) || compat_scope::extension(path) == "pyi";
}

}  // namespace

Settings lint_settings(std::vector<std::string> select, std::vector<std::string> ignore) {
  Settings s;
  s.profile = "standard";
  s.select = std::move(select);
  s.ignore = std::move(ignore);
  s.line_length = 79;
  s.function_preferred_lines = 40;
  s.function_max_lines = 50;
  s.main_max_lines = 100;
  return s;
}

std::optional<std::vector<Row>> lint_snapshot(std::string_view path, std::string_view raw, const Settings& settings) {
  return lint_snapshot(path, raw, settings, lex::configured_version());
}

std::optional<std::vector<Row>> lint_snapshot(std::string_view path, std::string_view raw, const Settings& settings,
                                              uint8_t version) {
  // 1. Decode. An undecodable file gets its one row whatever the settings
  // and noqa comments say; a file CPython refuses to read is not valid Python.
  DecodedSource decoded = decode_source(raw);
  if (decoded.refused()) return std::nullopt;
  if (!decoded) {
    std::vector<Row> rows;
    rows.push_back(row(path, 1, 1, "TW002", "File is not UTF-8 or declares another encoding."));
    return rows;
  }
  const std::string_view text = *decoded;
  // 2. CPython refuses source code with a NUL character.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;

  // 3. Parse, keeping the token list when a token-level check can report.
  const bool token_path = settings.is_enabled("E701") || settings.is_enabled("E702") ||
                          settings.is_enabled("E703") || settings.is_enabled("F541");
  parse::Module module;
  CommentRanges comments;
  TokenSpans tokens;
  LineJoins joins;
  {
    parse::Parser parser = parse::Parser::new_version(text, version);
    comments = std::move(parser.comments);
    parser.comments.clear();
    if (!comments.empty()) joins = line_joins(parser, comments);
    if (!parser.parse_module(module)) return std::nullopt;
    // The parse only reads the token columns, so the two the checks need
    // are taken over as they stand.
    if (token_path) tokens = TokenSpans(std::move(parser.spans), std::move(parser.kinds));
  }

  // 4. The compile-time steps, keeping the symbol table.
  parse::CompileError error;
  parse::SymbolTable symbols;
  if (!parse::compile::symbol_table(module.body, version, symbols, error)) return std::nullopt;
  if (!parse::compile::check_statements(module.body, symbols, version, error)) return std::nullopt;

  // 5. Lines, positions and the noqa table.
  const SourceFile source(text, comments, joins);
  std::vector<LintFinding> findings;
  auto keep = [&](size_t line, std::string_view code) {
    return settings.is_enabled(code) && !source.suppressed(line, code);
  };

  // 6. The compatible checks.
  std::optional<lexical::LexicalReport> lexical_report;
  for (CompatFinding& f :
       compat_findings(path, text, module, tokens, source, comments, symbols, settings, version, lexical_report)) {
    if (!keep(f.line, f.code)) continue;
    if (f.extra_noqa_line != 0 && source.suppressed(f.extra_noqa_line, f.code)) continue;
    if (f.statement_noqa_line != 0 && source.suppressed(f.statement_noqa_line, f.code)) continue;
    findings.push_back({f.line, f.column, f.code, std::move(f.message)});
  }

  // 7. The correctness rules.
  {
    std::vector<correctness::Finding> found;
    correctness::check_module(module.body, found);
    for (correctness::Finding& f : found) {
      auto [line, column] = source.position(f.loc.line, f.loc.col);
      if (keep(line, f.code)) findings.push_back({line, column, f.code, std::move(f.message)});
    }
  }

  // 8. The lexical audit.
  const bool tk201 = settings.is_enabled("TK201");
  const bool tk202 = settings.is_enabled("TK202");
  if (tk201 || tk202) {
    // E721 may have made the report already, with every read resolved even
    // where the audit notes a limit; the audit's codes only stand on a
    // complete report, which both ways of making it give alike.
    if (!lexical_report)
      lexical_report = lexical::analyze_with(module.body, source, comments, symbols, false, version);
    lexical::LexicalReport& report = *lexical_report;
    if (!report.complete) {
      report.reads.clear();
      report.imports.clear();
    }
    if (tk201) {
      for (lexical::Read& r : report.reads) {
        if (std::string_view(r.resolution) != "unresolved" || r.in_annotation) continue;
        if (source.suppressed(r.line, "TK201")) continue;
        findings.push_back({r.line, r.column, "TK201",
                            "No lexical binding found for '" + r.name + "'; dynamic availability is unverified."});
      }
    }
    if (tk202 && !exports_by_import(path)) {
      for (lexical::ImportEntry& e : report.imports) {
        if (e.read || e.kept) continue;
        if (source.suppressed(e.line, "TK202")) continue;
        findings.push_back({e.line, e.column, "TK202",
                            "Import '" + e.name + "' has no lexical read; review exports and side effects."});
      }
    }
  }

  // 9-11. Order, drop repeats, make rows.
  std::stable_sort(findings.begin(), findings.end(), finding_less);
  findings.erase(std::unique(findings.begin(), findings.end(), finding_equal), findings.end());
  std::vector<Row> rows;
  rows.reserve(findings.size());
  for (LintFinding& f : findings) rows.push_back(row(path, f.line, f.column, f.code, std::move(f.message)));
  return rows;
}

}  // namespace tw::engine
