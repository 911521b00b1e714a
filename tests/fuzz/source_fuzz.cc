// libFuzzer target: any bytes. Decoding must classify every input; decoded
// text gets a source record whose line table, positions and noqa table obey
// their invariants, with comment ranges from the parser when the text parses
// and from every "#" to its line's end otherwise (the noqa reader must cope
// with any comment text). Parsed modules also go through the binding
// collector and counters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/bindings_count.h"
#include "engine/base/facts.h"
#include "engine/base/scopes.h"
#include "engine/base/source.h"
#include "front/grammar/lib.h"

namespace {

// Turns any broken invariant into an abort, which libFuzzer reports as a crash and saves with its
// input.
void require(bool ok) {
  if (!ok) std::abort();
}

// Builds a SourceFile over the text and the given comment byte ranges, then checks its tables; it
// runs once with every '#' span and again with the parser's own comments.
void check_source(std::string_view text, const std::vector<std::pair<size_t, size_t>>& comments) {
  using namespace tw::engine;
  SourceFile f(text, comments);
  require(!f.line_starts.empty() && f.line_starts[0] == 0);
  require(f.lines.size() == f.line_starts.size() || f.lines.size() + 1 == f.line_starts.size());
  // Each line must be a view into the text itself, starting at its recorded offset.
  for (size_t i = 0; i < f.lines.size(); ++i)
    require(f.lines[i].data() == text.data() + f.line_starts[i]);
  for (const auto& [start, end] : comments) {
    // Positions are 1-based: the row lies between 1 and the line count, and the column is at least
    // 1.
    RowPosition p = f.locate(start);
    require(p.first >= 1 && p.first <= f.line_starts.size() && p.second >= 1);
    (void)is_suppressed(f.suppressions, p.first, "E501");
  }
  // A null code list is allowed; a present one never holds an empty code.
  for (const auto& [key, codes] : f.suppressions) {
    require(key <= f.line_starts.size());
    if (codes)
      for (const std::string& c : *codes) require(!c.empty());
  }
  // Rows 0 and two past the end, and columns 0 and 80, probe out-of-range clamping; the break
  // stops at 64 rows so that long inputs stay cheap.
  for (uint32_t line = 0; line <= f.lines.size() + 1; ++line) {
    for (uint32_t col : {0u, 1u, 3u, 80u}) {
      RowPosition p = f.position(line, col);
      require(p.first >= 1 && p.second >= 1 && p.second <= text.size() + 1);
      // The definition name stays on the same row and never lies left of the plain position.
      RowPosition d = f.definition_name(line, col, "f");
      require(d.first == p.first && d.second >= p.second);
    }
    if (line >= 64) break;
  }
  for (std::string_view l : f.lines) {
    std::string_view s = python_strip(l);
    require(s.data() >= l.data() && s.data() + s.size() <= l.data() + l.size());
    require(python_indent(l) <= l.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tw::engine;
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  DecodedSource d = decode_source(raw);
  if (!d) {
    require(d.undecodable() || (d.refused() && !d.message.empty()));
    return 0;
  }
  std::string_view text = *d;
  // The decoded text must be a suffix of the raw bytes, so decoding drops bytes only from the
  // front.
  require(text.data() >= raw.data() && text.data() + text.size() == raw.data() + raw.size());

  // The scan ignores strings, so ranges may lie inside literals or overlap, and noqa reading still
  // has to cope.
  std::vector<std::pair<size_t, size_t>> hashes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '#') continue;
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = text.size();
    hashes.emplace_back(i, end);
  }
  check_source(text, hashes);

  // Text holding a NUL byte never reaches the parser.
  if (text.find('\0') != std::string_view::npos) return 0;
  tw::parse::ParsedWithComments parsed = tw::parse::parse_with_comments(text);
  if (!parsed.ok()) return 0;
  check_source(text, parsed.comments);
  SourceFile f(text, parsed.comments);
  auto bindings = scopes::BindingCollector::collect(f, parsed.module.body);
  // Bindings must be ordered by line, then column; equal positions are allowed.
  for (size_t i = 1; i < bindings.size(); ++i)
    require(
        bindings[i - 1].line < bindings[i].line ||
        (bindings[i - 1].line == bindings[i].line && bindings[i - 1].column <= bindings[i].column));
  (void)bindings_count::count_module(parsed.module.body);
  std::vector<FunctionFact> functions;
  std::vector<const tw::parse::Stmt*> classes;
  collect_definitions(parsed.module.body, false, functions, classes);
  return 0;
}
