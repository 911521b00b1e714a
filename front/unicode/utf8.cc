/*
 * Finds where a UTF-8 text first goes wrong. Runs of ASCII are skipped eight bytes at a time. Each
 * multi-byte sequence is judged by its lead byte, which fixes its length and the allowed range of
 * its second byte, and then each later byte must have the form 10xxxxxx.
 */
#include "front/unicode/utf8.h"

#include <cstdint>
#include <cstring>

namespace tw::parse {

size_t first_invalid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0;
  while (i < n) {
    // Fast path over ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, s + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    // Second bytes default to 0x80..0xBF. Lead bytes E0, ED, F0 and F4 narrow that range, which
    // rules out overlong forms, surrogates and code points above U+10FFFF. For example, F4 90 is
    // rejected because 0x90 > 0x8F.
    unsigned char lo = 0x80, hi = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
      len = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      len = 3;
      if (c == 0xe0) lo = 0xa0;
      if (c == 0xed) hi = 0x9f;  // surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
      len = 4;
      if (c == 0xf0) lo = 0x90;
      if (c == 0xf4) hi = 0x8f;
    } else {
      // C0, C1 and F5..FF can never lead a sequence, and a bare continuation byte lands here too.
      return i;
    }
    // A sequence cut short by the end of the text is reported at the offset of its lead byte.
    if (i + len > n) return i;
    if (s[i + 1] < lo || s[i + 1] > hi) return i;
    for (size_t k = 2; k < len; ++k)
      if ((s[i + k] & 0xc0) != 0x80) return i;
    i += len;
  }
  return n;
}

}  // namespace tw::parse
