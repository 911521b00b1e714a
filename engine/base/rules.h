// The rule context, findings and rows.
//
// The style checks share one context per file and add findings only through
// `Context::report`, which applies the settings gate and the file's noqa
// table at the moment of reporting. `row` is the one way both the style
// analysis and the lint pass make the rows that go back to Python.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/base/facts.h"
#include "engine/base/scopes.h"
#include "engine/base/settings.h"
#include "engine/base/source.h"
#include "front/base/fast_hash.h"
#include "front/tree/ast.h"

namespace tw::engine {

// One style finding.
struct Finding {
  std::string message;
  std::string_view code;  // static text such as "TW101"
  uint64_t line = 0;      // 1-based
  uint64_t column = 0;    // 1-based, in code points
};

// One diagnostic row: Python receives (path, line, column, code, severity,
// message) in this order.
struct Row {
  std::string path;  // as the caller gave it
  uint64_t line = 0;
  uint64_t column = 0;
  std::string code;
  std::string severity;  // "error" or "warning"
  std::string message;
};

// Severity "error" for TW000, TW001, TW002, TW101, TW502, TW503; "warning"
// for every other code.
Row row(std::string_view path, size_t line, size_t column, std::string_view code,
        std::string message);

// The ordinary seeded hash over strings, transparent so that maps keyed by
// owned names can be probed with a string_view.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The module's statements with the set of rebound dtype builtins, computed
// on the first `contains` (the computation belongs to the type-suffix rules,
// which define `contains` in engine/style).
struct BoundNames {
  parse::Span<parse::Stmt*> body{};
  mutable std::optional<parse::FastHashSet<std::string_view>> names;  // unfilled until first query
  bool contains(std::string_view name) const;
};

namespace rules {

struct Context {
  std::vector<scopes::Binding> bindings{};    // sorted by line, column, name
  std::vector<FunctionFact> functions{};      // pre-order
  std::vector<const parse::Stmt*> classes{};  // pre-order
  std::vector<Finding> findings{};            // appended only through report
  const SourceFile& source;
  parse::Span<parse::Stmt*> body{};
  const Settings& settings;
  std::unordered_map<std::string, const parse::Stmt*, StringHash, std::equal_to<>> constants{};
  std::unordered_set<std::string, StringHash, std::equal_to<>> type_aliases{};
  BoundNames bound{};

  // Appends the finding when its code is enabled and no noqa comment of
  // `line` itself (or of the whole file) covers it; otherwise drops the
  // message. A comment at the end of a run of joined lines covers only the
  // line it stands on here.
  void report(std::string_view code, size_t line, size_t column, std::string message);
};

using tw::engine::BoundNames;
using tw::engine::Finding;
using tw::engine::Row;
using tw::engine::row;

}  // namespace rules
}  // namespace tw::engine
