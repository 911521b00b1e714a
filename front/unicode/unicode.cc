// Lazy indexes over the embedded Unicode texts (see unicode.h).
#include "front/unicode/unicode.h"

#include <algorithm>

#include "front/base/internal_error.h"

namespace tw::parse {
namespace data {
extern const std::string_view CHAR_NAME_LAYERS[3];
extern const std::string_view NONPRINTABLE_RANGES;
}  // namespace data

namespace {

// Calls f(line) for each line of text: split at '\n', a '\r' before the '\n'
// dropped, a last line without '\n' kept unless empty.
template <typename F>
void for_each_line(std::string_view text, F&& f) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
}

std::optional<uint32_t> parse_hex32(std::string_view s) {
  if (s.empty() || s.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    uint32_t d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    v = v * 16 + d;
  }
  return v;
}

// Longest stored name is 88 bytes; anything longer cannot match.
constexpr size_t kMaxName = 128;

}  // namespace

std::string_view name_layer_text(unsigned layer) {
  check_invariant(layer < NAME_LAYER_COUNT, "character-name layer out of range");
  return data::CHAR_NAME_LAYERS[layer];
}

NameMap parse_names(std::string_view text) {
  NameMap map;
  for_each_line(text, [&](std::string_view line) {
    size_t semi = line.find(';');
    if (semi == std::string_view::npos) return;
    std::optional<uint32_t> cp = parse_hex32(line.substr(semi + 1));
    if (!cp) return;
    map.insert_or_assign(line.substr(0, semi), *cp);
  });
  return map;
}

const NameMap& names(unsigned layer) {
  // One static per layer, so that a 3.12 grammar never indexes the later
  // layers and a lookup that layer 0 answers never touches them either.
  switch (layer) {
    case 0: {
      static const NameMap& TABLE = *new NameMap(parse_names(data::CHAR_NAME_LAYERS[0]));
      return TABLE;
    }
    case 1: {
      static const NameMap& TABLE = *new NameMap(parse_names(data::CHAR_NAME_LAYERS[1]));
      return TABLE;
    }
    case 2: {
      static const NameMap& TABLE = *new NameMap(parse_names(data::CHAR_NAME_LAYERS[2]));
      return TABLE;
    }
  }
  throw InternalError("character-name layer out of range");
}

std::optional<uint32_t> lookup_name(std::string_view name, unsigned version) {
  if (name.size() > kMaxName) return std::nullopt;
  char buf[kMaxName];
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    buf[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::string_view key(buf, name.size());
  unsigned last = std::min(version, NAME_LAYER_COUNT - 1);
  for (unsigned layer = 0; layer <= last; ++layer) {
    const NameMap& map = names(layer);
    auto it = map.find(key);
    if (it != map.end()) return it->second;
  }
  return std::nullopt;
}

std::string_view nonprintable_ranges_text() { return data::NONPRINTABLE_RANGES; }

std::vector<CodeRange> parse_ranges(std::string_view text) {
  std::vector<CodeRange> ranges;
  ranges.reserve(4);
  for_each_line(text, [&](std::string_view line) {
    size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0) return;
    std::optional<uint32_t> low = parse_hex32(line.substr(0, space));
    std::optional<uint32_t> high = parse_hex32(line.substr(space + 1));
    if (!low || !high) return;
    ranges.push_back({*low, *high});
  });
  return ranges;
}

std::span<const CodeRange> nonprintable_ranges() {
  static const std::vector<CodeRange>& RANGES = *new std::vector<CodeRange>(parse_ranges(data::NONPRINTABLE_RANGES));
  return RANGES;
}

bool is_nonprintable(uint32_t cp) {
  if (cp < 0x7F) return cp < 0x20;
  std::span<const CodeRange> ranges = nonprintable_ranges();
  // The last range whose low bound is not above cp.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                             [](uint32_t v, const CodeRange& r) { return v < r.low; });
  if (it == ranges.begin()) return false;
  return cp <= std::prev(it)->high;
}

}  // namespace tw::parse
