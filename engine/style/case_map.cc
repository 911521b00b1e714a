// ASCII goes straight through a byte test; only the other code points are
// looked up, with a binary search of the generated table.
#include "engine/style/case_map.h"

#include <algorithm>

namespace tw::engine::case_map {

namespace {

// Decodes one code point of valid UTF-8 at `i` and advances `i`; a stray
// byte (never produced by the decoder upstream) stands for itself.
uint32_t next_code_point(std::string_view s, size_t& i) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (b < 0xC0 || i + n > s.size()) {
    ++i;
    return b;
  }
  uint32_t cp = n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return cp;
}

}  // namespace

std::string to_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += (b >= 'a' && b <= 'z') ? static_cast<char>(b - 32) : static_cast<char>(b);
      ++i;
      continue;
    }
    size_t start = i;
    uint32_t cp = next_code_point(text, i);
    const UpperEntry* end = UPPER_TABLE + UPPER_TABLE_SIZE;
    const UpperEntry* hit = std::lower_bound(
        UPPER_TABLE, end, cp, [](const UpperEntry& e, uint32_t c) { return e.cp < c; });
    if (hit != end && hit->cp == cp)
      out += hit->upper;
    else
      out.append(text.substr(start, i - start));
  }
  return out;
}

}  // namespace tw::engine::case_map
