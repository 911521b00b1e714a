// The report gate and rows.
//
// The gate runs at the moment of reporting, so a check never keeps a
// finding that its settings or a noqa comment rule out, and nothing later
// has to filter.
#include "engine/base/rules.h"

#include <utility>

namespace tw::engine {

Row row(std::string_view path, size_t line, size_t column, std::string_view code,
        std::string message) {
  bool error = code == "TW000" || code == "TW001" || code == "TW002" || code == "TW101" ||
               code == "TW502" || code == "TW503";
  return Row{std::string(path), line, column, std::string(code), error ? "error" : "warning",
             std::move(message)};
}

namespace rules {

void Context::report(std::string_view code, size_t line, size_t column, std::string message) {
  // The comment of `line` itself, never the one that ends a run of joined
  // lines holding it: a style finding sits on a line the user chose (a long
  // line inside a docstring, the name on the first line of a backslash run),
  // and a `noqa` standing lines later is about that later line. The lint
  // pass keeps the run-wide reading, which its peers share.
  if (!settings.is_enabled(code) || is_suppressed(source.suppressions, line, code)) return;
  findings.push_back(Finding{std::move(message), code, line, column});
}

}  // namespace rules
}  // namespace tw::engine
