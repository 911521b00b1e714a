// Scans instead of patterns: see name_shapes.h.
#include "engine/style/name_shapes.h"

namespace tw::engine::rules {

namespace {

bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_snake_case(std::string_view name) {
  // The optional trailing underscores are absorbed by the middle class, so
  // the pattern is: at most two underscores, a letter, then [a-z0-9_]*.
  size_t i = 0;
  while (i < name.size() && i < 2 && name[i] == '_') ++i;
  if (i >= name.size() || !lower(name[i])) return false;
  for (++i; i < name.size(); ++i)
    if (!lower(name[i]) && !digit(name[i]) && name[i] != '_') return false;
  return true;
}

bool is_pascal_case(std::string_view name) {
  size_t i = (!name.empty() && name[0] == '_') ? 1 : 0;
  if (i >= name.size() || !upper(name[i])) return false;
  for (++i; i < name.size(); ++i)
    if (!lower(name[i]) && !upper(name[i]) && !digit(name[i])) return false;
  return true;
}

size_t char_count(std::string_view text) {
  size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

bool is_dunder(std::string_view name) {
  // Two underscores at each end plus at least one byte between them is at
  // least one character between them: five characters.
  return name.size() >= 5 && name.substr(0, 2) == "__" && name.substr(name.size() - 2) == "__";
}

}  // namespace tw::engine::rules
