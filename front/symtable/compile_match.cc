// The code generator's checks of match statements: irrefutable patterns,
// capture names bound twice, mapping keys, class-pattern attributes, and
// alternatives that bind different names.
#include "front/symtable/compile_codegen.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "front/symtable/compile_keys.h"
#include "front/symtable/repeats.h"

namespace tw::parse::compile {
namespace {

// A pattern counts as the wildcard `_` when it is a MatchAs that binds no name; is_star_wildcard
// does the same for `*_`.
bool is_wildcard(const Pattern& p) { return p.kind == PatternKind::MatchAs && !p.match_as.name; }
bool is_star_wildcard(const Pattern& p) { return p.kind == PatternKind::MatchStar && !p.match_star.name; }

// The constant keys of one mapping pattern, looked up by Python equality:
// by a scan while there are few, through a hash index beyond.
struct SeenKeys {
  // With up to 8 keys, contains compares linearly against every stored key; the hash index is
  // built only when the 9th key arrives.
  static constexpr size_t kScanUpTo = 8;
  std::vector<KeyValue> keys;
  // The links are 1-based so that 0 can end a chain. previous stays empty until the index is
  // built.
  std::vector<uint32_t> previous;          // per key: 1 + the previous key of the same hash, or 0
  FastHashMap<uint64_t, uint32_t> latest;  // hash -> 1 + the latest key with it

  // The index vectors are reserved only when n is past the scan limit, since with fewer keys they
  // are never filled.
  explicit SeenKeys(size_t n) {
    keys.reserve(n);
    if (n > kScanUpTo) {
      previous.reserve(n);
      latest.reserve(n);
    }
  }
  // Keys with equal hashes are not necessarily equal, so keys_equal still decides each candidate.
  // A hash absent from latest starts the walk at 0 and returns false at once.
  bool contains(const KeyValue& v) const {
    if (keys.size() <= kScanUpTo) {
      for (const KeyValue& k : keys)
        if (keys_equal(k, v)) return true;
      return false;
    }
    auto it = latest.find(key_hash(v));
    // Walks the chain from the newest key with this hash back through older ones. Example: keys at
    // positions 2 and 5 sharing a hash give latest = 6, previous[5] = 3 and previous[2] = 0, so
    // keys[5] and then keys[2] are compared.
    for (uint32_t i = it == latest.end() ? 0 : it->second; i != 0; i = previous[i - 1])
      if (keys_equal(keys[i - 1], v)) return true;
    return false;
  }
  // At the 9th key, previous is resized to 9 and all nine keys are indexed at once. After that,
  // each add indexes only the new key.
  void add(KeyValue v) {
    keys.push_back(std::move(v));
    if (keys.size() <= kScanUpTo) return;
    previous.resize(keys.size());
    if (keys.size() == kScanUpTo + 1) {
      for (size_t i = 0; i < keys.size(); ++i) index(i);
    } else {
      index(keys.size() - 1);
    }
  }
  // Pushes key i onto the front of its hash chain: it remembers the old head and becomes the new
  // head as i + 1.
  void index(size_t i) {
    uint32_t& slot = latest[key_hash(keys[i])];
    previous[i] = slot;
    slot = static_cast<uint32_t>(i + 1);
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Match statements

bool Codegen::store_name(std::string_view name, const Loc& loc, Captures& stores) {
  // A name already captured earlier in the same pattern fails with the duplicate message. A name
  // refused as a store target fails before that.
  if (!forbidden(name, ExprContext::Store, loc)) return false;
  if (stores.contains(name)) return fail("multiple assignments to name '" + std::string(name) + "' in pattern", loc);
  stores.add(name);
  return true;
}

// allow_irrefutable says whether a bare capture or wildcard may stand here, and stores gathers the
// names the pattern binds. enter_depth is paired with the decrement at the end, so every case
// leaves the switch by break rather than return.
bool Codegen::pattern(const Pattern& p, bool& allow_irrefutable, Captures& stores) {
  if (!enter_depth()) return false;
  bool ok = true;
  switch (p.kind) {
    case PatternKind::MatchValue:
      // After constant folding a value pattern is a constant or an attribute;
      // an f-string (or t-string) is neither.
      if (p.match_value.value->kind == ExprKind::JoinedStr || p.match_value.value->kind == ExprKind::TemplateStr) {
        ok = fail("patterns may only match literals and attribute lookups", p.loc);
        break;
      }
      // Any other value pattern is checked as an ordinary expression.
      ok = expr(*p.match_value.value);
      break;
    // None, True and False have nothing to check.
    case PatternKind::MatchSingleton:
      break;
    case PatternKind::MatchSequence: {
      const auto& ps = p.match_sequence.patterns;
      ptrdiff_t star = -1;
      bool only_wildcard = true, star_wildcard = false;
      for (size_t i = 0; i < ps.size(); ++i) {
        if (ps[i]->kind == PatternKind::MatchStar) {
          // A second starred element fails at once. `star` still holds the first one's index.
          if (star >= 0) {
            ok = fail("multiple starred names in sequence pattern", p.loc);
            break;
          }
          // Records whether the star is `*_`. A named star also clears only_wildcard.
          star_wildcard = is_star_wildcard(*ps[i]);
          only_wildcard &= star_wildcard;
          star = static_cast<ptrdiff_t>(i);
          continue;
        }
        only_wildcard &= is_wildcard(*ps[i]);
      }
      // Returns with nothing checked and nothing bound when all elements are wildcards, e.g. `[_,
      // *_]`.
      if (!ok || only_wildcard) break;
      // With a `*_` star, wildcard elements are skipped and the 256 limit below is not applied.
      if (star_wildcard) {
        for (Pattern* q : ps)
          if (!is_wildcard(*q) && !is_star_wildcard(*q) && !subpattern(*q, stores)) {
            ok = false;
            break;
          }
        break;
      }
      // A named star at index 256 or later fails, e.g. `[a0, ..., a255, *rest]`.
      if (star >= 256) {
        ok = fail("too many expressions in star-unpacking sequence pattern", p.loc);
        break;
      }
      for (Pattern* q : ps)
        if (!subpattern(*q, stores)) {
          ok = false;
          break;
        }
      break;
    }
    case PatternKind::MatchMapping: {
      const auto& m = p.match_mapping;
      // `{}` with no `**rest` matches any mapping and binds nothing.
      if (m.keys.empty() && !m.rest) break;
      SeenKeys seen(m.keys.size());
      for (Expr* key : m.keys) {
        // Folded literal keys are tested against the earlier ones by Python equality. `{1: a, 1.0:
        // b}` fails, quoting the repr of the later key.
        if (auto v = key_value(*key)) {
          if (seen.contains(*v)) {
            ok = fail("mapping pattern checks duplicate key (" + key_repr(*v) + ")", p.loc);
            break;
          }
          seen.add(std::move(*v));
        } else if (key->kind != ExprKind::Attribute) {
          ok = fail("mapping pattern keys may only match literals and attribute lookups", p.loc);
          break;
        }
        // Every accepted key, folded or attribute, is also checked as an expression, in source
        // order.
        if (!expr(*key)) {
          ok = false;
          break;
        }
      }
      if (!ok) break;
      for (Pattern* q : m.patterns)
        if (!subpattern(*q, stores)) {
          ok = false;
          break;
        }
      // `**rest` is bound after the value patterns, so `{"k": x, **x}` fails as a repeated name.
      if (ok && m.rest) ok = store_name(m.rest, p.loc, stores);
      break;
    }
    case PatternKind::MatchClass: {
      const auto& c = p.match_class;
      // The position pair from first_repeat drives the error: when the loop reaches position
      // `first`, it reports at the keyword pattern of position `second`, or at the class pattern
      // when that position has none.
      std::optional<Repeat> repeat =
          first_repeat(c.kwd_attrs.size(), [&](size_t i) -> std::string_view { return c.kwd_attrs[i].as_str(); });
      for (size_t i = 0; ok && i < c.kwd_attrs.size(); ++i) {
        const Loc& at = i < c.kwd_patterns.size() ? c.kwd_patterns[i]->loc : p.loc;
        // Each attribute name is checked as a store target before the repeat test. A refused name
        // at or before the repeat's first position is reported instead.
        if (!forbidden(c.kwd_attrs[i], ExprContext::Store, at)) {
          ok = false;
          break;
        }
        if (repeat && repeat->first == i) {
          size_t j = repeat->second;
          const Loc& jat = j < c.kwd_patterns.size() ? c.kwd_patterns[j]->loc : p.loc;
          ok = fail("attribute name repeated in class pattern: " + c.kwd_attrs[i].to_string(), jat);
        }
      }
      // After the attribute names come the class expression, the positional patterns and the
      // keyword patterns. Wildcards among them are skipped.
      if (!ok) break;
      if (!expr(*c.cls)) {
        ok = false;
        break;
      }
      for (Pattern* q : c.patterns)
        if (!is_wildcard(*q) && !subpattern(*q, stores)) {
          ok = false;
          break;
        }
      if (!ok) break;
      for (Pattern* q : c.kwd_patterns)
        if (!is_wildcard(*q) && !subpattern(*q, stores)) {
          ok = false;
          break;
        }
      break;
    }
    case PatternKind::MatchStar:
      if (p.match_star.name) ok = store_name(p.match_star.name, p.loc, stores);
      break;
    case PatternKind::MatchAs:
      // A MatchAs without a subpattern is irrefutable, a capture or `_`. It fails unless the
      // caller allowed irrefutable patterns here.
      if (!p.match_as.pattern) {
        if (!allow_irrefutable) {
          if (p.match_as.name)
            ok = fail("name capture '" + p.match_as.name.to_string() + "' makes remaining patterns unreachable",
                      p.loc);
          else
            ok = fail("wildcard makes remaining patterns unreachable", p.loc);
          break;
        }
        if (p.match_as.name) ok = store_name(p.match_as.name, p.loc, stores);
        break;
      }
      // The subpattern is checked and its names bound before the as-name, so `[x] as x` fails as a
      // repeated name.
      ok = pattern(*p.match_as.pattern, allow_irrefutable, stores);
      if (ok && p.match_as.name) ok = store_name(p.match_as.name, p.loc, stores);
      break;
    case PatternKind::MatchOr: {
      const auto& alts = p.match_or.patterns;
      // Only the last alternative may be irrefutable, and only if the or-pattern itself may. `case
      // _ | 1` fails on `_`, while a final `case 1 | x` is accepted.
      bool old_allow = allow_irrefutable;
      Captures control;
      for (size_t i = 0; i < alts.size(); ++i) {
        // Each alternative collects its names apart from the outer stores. Comparing them needs
        // separate sets.
        Captures own;
        bool allow = (i + 1 == alts.size()) && old_allow;
        if (!pattern(*alts[i], allow, own)) {
          ok = false;
          break;
        }
        // The first alternative's names become the set every later alternative must bind exactly.
        if (i == 0) {
          control = std::move(own);
          continue;
        }
        // Names bound by one alternative are distinct, so the same count
        // and each control name bound here make the same set.
        bool differ = own.names.size() != control.names.size();
        for (size_t k = 0; !differ && k < control.names.size(); ++k) differ = !own.contains(control.names[k]);
        if (differ) {
          ok = fail("alternative patterns bind different names", p.loc);
          break;
        }
      }
      if (!ok) break;
      // The agreed names join the outer stores only after all alternatives pass. A name bound
      // before the or-pattern fails here at the or-pattern's location.
      for (std::string_view n : control.names) {
        if (stores.contains(n)) {
          ok = fail("multiple assignments to name '" + std::string(n) + "' in pattern", p.loc);
          break;
        }
        stores.add(n);
      }
      break;
    }
  }
  // Runs for every case, failed or not, undoing enter_depth.
  --depth;
  return ok;
}

bool Codegen::match(const Stmt& s) {
  const auto& m = s.match;
  // The subject is checked before any case.
  if (!expr(*m.subject)) return false;
  size_t n = m.cases.size();
  // A trailing bare `_` after at least one other case is a default. Its pattern is not checked,
  // but its guard and body still are. A lone `case _:` goes through the ordinary loop instead.
  bool has_default = n > 1 && is_wildcard(*m.cases[n - 1].pattern);
  for (size_t i = 0; i < n - (has_default ? 1 : 0); ++i) {
    const MatchCase& c = m.cases[i];
    // Captures are per case, so different cases may bind the same name.
    Captures stores;
    // An irrefutable pattern is allowed only in a guarded case or the last case. `case x:`
    // followed by `case 1:` fails.
    bool allow = c.guard != nullptr || i + 1 == n;
    if (!pattern(*c.pattern, allow, stores)) return false;
    if (c.guard && !expr(*c.guard)) return false;
    if (!statements(c.body)) return false;
  }
  if (has_default) {
    const MatchCase& c = m.cases[n - 1];
    if (c.guard && !expr(*c.guard)) return false;
    if (!statements(c.body)) return false;
  }
  return true;
}

}  // namespace tw::parse::compile
