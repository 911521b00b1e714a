// One finding of the pyflakes- and pycodestyle-compatible checks.
//
// The compatible families (statement checks, scope checker, syntax and
// format-string checks) report every code they find into a vector of these;
// the lint pipeline alone applies the settings gate and the noqa map, then
// orders and de-duplicates them into rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "front/grammar/prepare.h"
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

// Appends a finding at a 1-based (line, column in characters) position.
// It is made in place: moving a finished one in makes GCC 12 warn, wrongly,
// that the string's copy overruns the finding.
inline CompatFinding& add_finding(std::vector<CompatFinding>& out, const char* code,
                                  std::pair<size_t, size_t> at, std::string message) {
  CompatFinding& f = out.emplace_back();
  f.code = code;
  f.line = static_cast<uint32_t>(at.first);
  f.column = static_cast<uint32_t>(at.second);
  f.message = std::move(message);
  return f;
}

// One token of the lint pipeline's token list: byte span in the decoded text
// and its kind. Made only when a token-level check (E701, E702, E703, F541)
// is enabled.
struct TokenSpan {
  size_t start = 0;
  size_t end = 0;
  tw::lex::Kind kind{};
};

// The parser's span and kind columns, taken over once the parse is done:
// a copy of a large file's tokens would be tens of megabytes more memory,
// touched afresh in every call. Indexing gives a TokenSpan by value.
class TokenSpans {
 public:
  TokenSpans() = default;
  TokenSpans(tw::parse::TokenColumn<std::pair<size_t, size_t>>&& spans, tw::parse::TokenColumn<tw::lex::Kind>&& kinds)
      : spans_(std::move(spans)), kinds_(std::move(kinds)), size_(std::min(spans_.size(), kinds_.size())) {}
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  TokenSpan operator[](size_t i) const { return {spans_[i].first, spans_[i].second, kinds_[i]}; }
  // The first token that starts at or after `offset` (size() if none).
  size_t first_at(size_t offset) const {
    size_t lo = 0, hi = size_;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (spans_[mid].first < offset) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

 private:
  tw::parse::TokenColumn<std::pair<size_t, size_t>> spans_;
  tw::parse::TokenColumn<tw::lex::Kind> kinds_;
  size_t size_ = 0;
};

}  // namespace tw::engine
