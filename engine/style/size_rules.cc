// Spans count source lines inclusively, from the first decorator (or the def
// line) to the statement's last line; a nested function counts towards its
// parent and is measured on its own as well. A function over the maximum
// gets TW502 only, never TW501 too.
#include "engine/style/size_rules.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/facts.h"

namespace tw::engine::rules {

namespace {

// A finding held back while the functions are measured; all of them are reported after the loop,
// in the order of context.functions.
struct Noted {
  std::string_view code;
  size_t line, column;
  std::string message;
};

}  // namespace

void check_function_sizes(Context& context) {
  if (!context.settings.is_enabled("TW501") && !context.settings.is_enabled("TW502")) return;
  const uint64_t preferred = context.settings.function_preferred_lines;
  const uint64_t maximum = context.settings.function_max_lines;
  std::vector<Noted> noted;
  for (const FunctionFact& fact : context.functions) {
    const parse::Stmt& stmt = *fact.stmt;
    const auto& f = stmt.function_def;
    uint64_t first = stmt.loc.line;
    for (const parse::Expr* d : f.decorator_list) first = std::min<uint64_t>(first, d->loc.line);
    const uint64_t last = stmt.loc.end_line;
    // When the end line lies before the first line, the span is 1, so the unsigned subtraction
    // cannot wrap.
    const uint64_t span = last >= first ? last - first + 1 : 1;
    std::string_view code;
    std::string message;
    // The maximum is tested first, so a span over both limits yields TW502 alone; a span equal to
    // a limit passes it.
    if (span > maximum) {
      code = "TW502";
      message = "Function '" + f.name.to_string() + "' spans " + std::to_string(span) +
                " lines; limit " + std::to_string(maximum) + ".";
    } else if (span > preferred) {
      code = "TW501";
      message = "Function '" + f.name.to_string() + "' spans " + std::to_string(span) +
                " lines; preferred " + std::to_string(preferred) + ".";
    } else {
      continue;
    }
    // The finding points at the function's name, not at its first decorator.
    auto [line, column] = context.source.definition_name(stmt.loc.line, stmt.loc.col, f.name.as_str());
    noted.push_back({code, line, column, std::move(message)});
  }
  for (Noted& n : noted) context.report(n.code, n.line, n.column, std::move(n.message));
}

void check_main_block_size(Context& context) {
  if (!context.settings.is_enabled("TW503")) return;
  const uint64_t limit = context.settings.main_max_lines;
  std::vector<Noted> noted;
  for (const parse::Stmt* stmt : context.body) {
    if (!is_main_block(*stmt)) continue;
    const uint64_t span =
        stmt->loc.end_line >= stmt->loc.line ? stmt->loc.end_line - stmt->loc.line + 1 : 1;
    if (span <= limit) continue;
    auto [line, column] = context.source.position(stmt->loc.line, stmt->loc.col);
    noted.push_back({"TW503", line, column,
                     "The main block spans " + std::to_string(span) + " lines; limit " +
                         std::to_string(limit) + "."});
  }
  for (Noted& n : noted) context.report(n.code, n.line, n.column, std::move(n.message));
}

}  // namespace tw::engine::rules
