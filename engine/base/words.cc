// The word-character table: parsed once from its embedded text, then a
// binary search per non-ASCII character (ASCII is answered directly).
#include "engine/base/words.h"

#include <algorithm>
#include <optional>

namespace tw::engine {
namespace {

#include "data/word_ranges.inc"

// An unsigned 32-bit hexadecimal number: optional "+", then hex digits only.
std::optional<uint32_t> parse_hex(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  // An empty string, or a lone "+", is no number.
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<uint64_t>(d);
    // Checked after each digit, so nine significant digits are refused before the 64-bit sum could
    // wrap; leading zeros pass.
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

}  // namespace

std::vector<WordRange> parse_word_ranges(std::string_view text) {
  std::vector<WordRange> ranges;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Without a final newline the last line is the rest of the text, and removing it all ends the
    // loop.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    size_t blank = line.find(' ');
    // The first blank separates start from end; a line without one, such as an empty line, is
    // skipped.
    if (blank == std::string_view::npos) continue;
    auto start = parse_hex(line.substr(0, blank));
    auto end = parse_hex(line.substr(blank + 1));
    if (start && end) ranges.emplace_back(*start, *end);
  }
  return ranges;
}

const std::vector<WordRange>& word_ranges() {
  // Built on first call (static initialisation is thread-safe) and never freed, so it stays valid
  // while other statics are destroyed.
  static const std::vector<WordRange>& ranges = *new std::vector<WordRange>(parse_word_ranges(kWordRangesText));
  return ranges;
}

bool is_word_char(char32_t c) {
  if (c < 0x80)
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  const auto& ranges = word_ranges();
  // Needs ranges sorted by start and disjoint. With ranges (0x100,0x120), (0x130,0x140) and c =
  // 0x125, this points at the second; the first ends below c, so false.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), static_cast<uint32_t>(c),
                             [](uint32_t v, const WordRange& r) { return v < r.first; });
  // c lies below the first range's start.
  if (it == ranges.begin()) return false;
  return c <= std::prev(it)->second;
}

}  // namespace tw::engine
