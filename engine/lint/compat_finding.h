// One finding of the pyflakes- and pycodestyle-compatible checks.
//
// The compatible families (statement checks, scope checker, syntax and
// format-string checks) report every code they find into a vector of these;
// the lint pipeline alone applies the settings gate and the noqa map, then
// orders and de-duplicates them into rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "front/lexer/token.h"

namespace tw::engine {

struct CompatFinding {
  const char* code = "";   // static text such as "E701" or "F401"
  uint32_t line = 0;       // 1-based
  uint32_t column = 0;     // 1-based, in characters (code points)
  std::string message;
  // A second line whose noqa comment also suppresses the finding (an
  // `__all__` entry for F401, F811, F405, F822); 0 = none.
  uint32_t extra_noqa_line = 0;
  // A third such line: the first line of the import statement that a
  // redefining import (F811) belongs to, where `from m import (` stands;
  // 0 = none.
  uint32_t statement_noqa_line = 0;
};

// One token of the lint pipeline's token copy: byte span in the decoded text
// and its kind. Made only when a token-level check (E701, E702, E703, F541)
// is enabled.
struct TokenSpan {
  size_t start = 0;
  size_t end = 0;
  tw::lex::Kind kind{};
};

}  // namespace tw::engine
