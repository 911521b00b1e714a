// Stepping through UTF-8 text one code point at a time.
//
// The engine's texts are decoded source (valid UTF-8) or slices of it, so
// these helpers trust the lead bytes; on a malformed or truncated sequence
// they still advance by at least one byte and never read past the end.
#pragma once

#include <cstddef>
#include <string_view>

namespace tw::engine {

// The code point that starts at text[i]; advances i past it.
inline char32_t next_char(std::string_view text, size_t& i) {
  auto b = [&](size_t k) -> unsigned { return static_cast<unsigned char>(text[k]); };
  unsigned c = b(i);
  size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (c < 0x80 || i + n > text.size()) {
    ++i;
    return c;
  }
  char32_t cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
  i += n;
  return cp;
}

// The code point that ends just before text[i]; moves i back to its start.
inline char32_t prev_char(std::string_view text, size_t& i) {
  size_t start = i - 1;
  while (start > 0 && i - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  size_t j = start;
  char32_t cp = next_char(text, j);
  if (j != i) {  // not a well-formed sequence ending at i: step one byte
    start = i - 1;
    cp = static_cast<unsigned char>(text[start]);
  }
  i = start;
  return cp;
}

// Unicode White_Space (which, unlike str.isspace, excludes U+001C..U+001F).
inline bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The byte length of the leading run of `text` whose characters satisfy
// `pred`; its length in characters goes to `chars` when given.
template <typename Pred>
size_t leading_run(std::string_view text, Pred pred, size_t* chars = nullptr) {
  size_t i = 0;
  size_t n = 0;
  while (i < text.size()) {
    size_t j = i;
    if (!pred(next_char(text, j))) break;
    i = j;
    ++n;
  }
  if (chars != nullptr) *chars = n;
  return i;
}

// The byte offset where the trailing run of characters satisfying `pred` begins.
template <typename Pred>
size_t trailing_run_start(std::string_view text, Pred pred) {
  size_t i = text.size();
  while (i > 0) {
    size_t j = i;
    if (!pred(prev_char(text, j))) break;
    i = j;
  }
  return i;
}

}  // namespace tw::engine
