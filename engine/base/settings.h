// Settings: the rule configuration of one call, and the rule gate.
//
// One record is built per call (from the host's settings object, or fixed
// around the lint call's select and ignore lists) and is only read
// afterwards, by every analysis thread of that call. Every finding passes
// `is_enabled` before it becomes a row. The built-in word lists of the naming
// rules live here too: they are data shared with the host's own Python
// engine and must stay identical to it, entry for entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tw::engine {

struct Settings {
  std::string profile;              // exactly "strict" switches the strict profile on
  std::vector<std::string> select;  // code prefixes that enable rules, as given
  std::vector<std::string> ignore;  // code prefixes that disable rules, as given
  uint64_t line_length = 0;
  uint64_t function_preferred_lines = 0;
  uint64_t function_max_lines = 0;
  uint64_t main_max_lines = 0;

  // The rule gate: TW000-TW002 always; TW203/205/206/207 only when strict;
  // otherwise some select entry is a prefix of the code and no ignore entry is.
  bool is_enabled(std::string_view code) const;
  // Whether `profile` is exactly "strict" (byte for byte).
  bool is_strict() const { return profile == "strict"; }
};

// A built-in word list: borrowed words (they point into constant text).
using WordSet = std::unordered_set<std::string_view>;

// Parses one embedded list text: lines split at "\n" (a "\r" before it is
// dropped), trimmed of Unicode white space; empty lines and lines whose first
// byte is "#" are skipped.
WordSet load_words(std::string_view text);

// A read-only table built on first use (thread-safe, function-local static)
// by `Get`, usable as `TABLE.contains(x)` or `TABLE()` for the table itself.
template <typename T, const T& (*Get)()>
struct LazyTable {
  const T& operator()() const { return Get(); }
  const T& get() const { return Get(); }
  operator const T&() const { return Get(); }  // NOLINT: reads like the table itself
  auto begin() const { return Get().begin(); }
  auto end() const { return Get().end(); }
  size_t size() const { return Get().size(); }
  template <typename K>
  bool contains(const K& key) const {
    return Get().contains(key);
  }
  template <typename K>
  size_t count(const K& key) const {
    return Get().count(key);
  }
  template <typename K>
  auto find(const K& key) const {
    return Get().find(key);
  }
  template <typename I>
  const auto& operator[](I i) const {
    return Get()[i];
  }
};

const WordSet& generic_names();   // 17 generic binding names (TW205)
const WordSet& protocol_hooks();  // 11 framework hook names, "visit_*" style stars (TW202, TW204)
const WordSet& verbs();           // 482 verbs accepted as a function name's first word (TW202)

inline constexpr LazyTable<WordSet, generic_names> GENERIC_NAMES{};
inline constexpr LazyTable<WordSet, protocol_hooks> PROTOCOL_HOOKS{};
inline constexpr LazyTable<WordSet, verbs> VERBS{};

// Whether a method name is a framework hook: equal to an entry, or starting
// with the text of an entry that ends in "*" (without the star).
bool is_protocol_hook(std::string_view name);

}  // namespace tw::engine
