// The compatible-check driver: runs, for one snapshot that has parsed and
// compiled, the passes that mirror pycodestyle and pyflakes.
//
// A pass runs only when one of its codes can be reported, and then reports
// all of its codes: the lint pipeline gates, suppresses, orders and
// de-duplicates the findings afterwards. The passes, in order: the separator
// tokens (E701, E702, E703), the syntax checks (F5xx, F6xx, F541, F722,
// F901), the scope checker (F401 ... F842), the import position (E402) and
// the node checks (E401, E7xx). The scope checker also decides which strings
// are types for the syntax checks; without its own codes it runs for that
// alone, and only in a module where a string may name a type.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/lint/compat_finding.h"
#include "engine/lint/lexical.h"
#include "front/symtable/symtable.h"
#include "front/tree/ast.h"

namespace tw::engine {

struct SourceFile;
struct Settings;

using CommentRanges = std::vector<std::pair<size_t, size_t>>;

// `tokens` is empty when the pipeline parsed without a token list; the
// separator pass and F541 then report nothing. `version` is the grammar
// version index of the parse (0: 3.12, 1: 3.13, 2: 3.14). When E721 needs
// the lexical audit, its report (made with every read resolved) is left in
// `lexical` for the caller's own use, so that a file is audited once.
std::vector<CompatFinding> compat_findings(std::string_view path, std::string_view text,
                                           const parse::Module& module, const TokenSpans& tokens,
                                           const SourceFile& source, const CommentRanges& comments,
                                           const parse::SymbolTable& symbols, const Settings& settings,
                                           uint8_t version, std::optional<lexical::LexicalReport>& lexical);

// The separator-token pass alone (E701, E702, E703), appended to `out`.
void separator_findings(std::string_view text, parse::Span<parse::Stmt*> body, const TokenSpans& tokens,
                        const SourceFile& source, std::vector<CompatFinding>& out);

// The import-position pass alone (E402), appended to `out`.
void import_position_findings(parse::Span<parse::Stmt*> body, const SourceFile& source,
                              std::vector<CompatFinding>& out);

}  // namespace tw::engine
