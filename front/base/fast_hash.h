// FastHasher: the unseeded hash behind most of the program's maps and sets.
//
// One rotate, xor and multiply per 8-byte word, no seed and no per-process
// randomness, so a run is reproducible. A string hashes as its bytes followed
// by the word 0xff, whatever type holds it, so maps keyed by SmallStr or
// std::string can be searched with a plain string_view.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "front/base/small_str.h"

namespace tw::parse {

struct FastHasher {
  static constexpr uint64_t kMul = 0x517cc1b727220a95ULL;
  uint64_t state = 0;

  void add(uint64_t w) { state = (((state << 5) | (state >> 59)) ^ w) * kMul; }

  void write_bytes(const void* data, size_t n) {
    auto p = static_cast<const unsigned char*>(data);
    while (n >= 8) {
      uint64_t w = 0;
      for (int i = 7; i >= 0; --i) w = (w << 8) | p[i];
      add(w);
      p += 8;
      n -= 8;
    }
    if (n) {
      uint64_t w = 0;
      for (size_t i = n; i-- > 0;) w = (w << 8) | p[i];
      add(w);
    }
  }
  void write_str(std::string_view s) {
    write_bytes(s.data(), s.size());
    add(0xff);
  }
  uint64_t finish() const { return state; }
};

// The hash of one value, fields in order with no separators.
inline void hash_into(FastHasher& h, std::string_view s) { h.write_str(s); }
inline void hash_into(FastHasher& h, const std::string& s) { h.write_str(s); }
inline void hash_into(FastHasher& h, const SmallStr& s) { h.write_str(s.as_str()); }
inline void hash_into(FastHasher& h, const char* s) { h.write_str(s); }
template <typename T>
  requires std::is_integral_v<T> || std::is_enum_v<T>
inline void hash_into(FastHasher& h, T v) {
  if constexpr (std::is_enum_v<T>) {
    h.add(static_cast<uint64_t>(static_cast<std::make_unsigned_t<std::underlying_type_t<T>>>(v)));
  } else {
    h.add(static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(v)));
  }
}
template <typename A, typename B>
inline void hash_into(FastHasher& h, const std::pair<A, B>& p) {
  hash_into(h, p.first);
  hash_into(h, p.second);
}
template <typename... Ts>
inline void hash_into(FastHasher& h, const std::tuple<Ts...>& t) {
  std::apply([&](const auto&... f) { (hash_into(h, f), ...); }, t);
}

// The functor for unordered containers; transparent so that string-keyed
// maps can be probed with any string type.
struct FastHash {
  using is_transparent = void;
  template <typename T>
  size_t operator()(const T& v) const {
    FastHasher h;
    hash_into(h, v);
    return static_cast<size_t>(h.finish());
  }
};

template <typename T>
uint64_t fast_hash(const T& v) {
  FastHasher h;
  hash_into(h, v);
  return h.finish();
}

// Transparent equality so that heterogeneous lookup works for strings.
struct FastEq {
  using is_transparent = void;
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    if constexpr (std::is_convertible_v<const A&, std::string_view> && std::is_convertible_v<const B&, std::string_view>) {
      return std::string_view(a) == std::string_view(b);
    } else {
      return a == b;
    }
  }
};

template <typename K, typename V>
using FastHashMap = std::unordered_map<K, V, FastHash, FastEq>;
template <typename K>
using FastHashSet = std::unordered_set<K, FastHash, FastEq>;

}  // namespace tw::parse
