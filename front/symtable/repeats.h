// Repeated names in a list, found where CPython finds them.
//
// CPython compares each name of a list (the keyword arguments of a call or a
// class statement, the attributes of a class pattern) with every later one
// and reports the first pair it meets: the earliest name that has a later
// equal, with the first of those later equals. That costs it quadratic
// time in the list; first_repeat finds the same pair in linear time, with a
// plain scan for a short list and a hash map beyond.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "front/base/fast_hash.h"

namespace tw::parse::compile {

struct Repeat {
  size_t first;   // the earliest name that is repeated later
  size_t second;  // its first later repeat
};

// `name_at(i)` gives the i-th name of `n`, or an empty view for an entry
// without one (`**kwargs` among keywords), which takes no part.
template <typename NameAt>
std::optional<Repeat> first_repeat(size_t n, NameAt&& name_at) {
  constexpr size_t kScanUpTo = 8;
  if (n <= kScanUpTo) {
    for (size_t i = 0; i < n; ++i) {
      std::string_view a = name_at(i);
      if (a.empty()) continue;
      for (size_t j = i + 1; j < n; ++j)
        if (name_at(j) == a) return Repeat{i, j};
    }
    return std::nullopt;
  }
  FastHashMap<std::string_view, size_t> first_at;
  first_at.reserve(n);
  std::optional<Repeat> best;
  for (size_t j = 0; j < n; ++j) {
    std::string_view name = name_at(j);
    if (name.empty()) continue;
    auto [it, fresh] = first_at.try_emplace(name, j);
    // Met in increasing j, so the first repeat of a name is its earliest.
    if (!fresh && (!best || it->second < best->first)) best = Repeat{it->second, j};
  }
  return best;
}

}  // namespace tw::parse::compile
