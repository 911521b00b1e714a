// The code generator's checks of match statements: irrefutable patterns,
// capture names bound twice, mapping keys, class-pattern attributes, and
// alternatives that bind different names.
#include "front/symtable/compile_codegen.h"

#include <algorithm>
#include <string>
#include <vector>

#include "front/symtable/compile_keys.h"

namespace tw::parse::compile {
namespace {

bool is_wildcard(const Pattern& p) { return p.kind == PatternKind::MatchAs && !p.match_as.name; }
bool is_star_wildcard(const Pattern& p) { return p.kind == PatternKind::MatchStar && !p.match_star.name; }

}  // namespace

// ---------------------------------------------------------------------------
// Match statements

bool Codegen::store_name(std::string_view name, const Loc& loc, std::vector<std::string_view>& stores) {
  if (!forbidden(name, ExprContext::Store, loc)) return false;
  if (std::find(stores.begin(), stores.end(), name) != stores.end())
    return fail("multiple assignments to name '" + std::string(name) + "' in pattern", loc);
  stores.push_back(name);
  return true;
}

bool Codegen::pattern(const Pattern& p, bool& allow_irrefutable, std::vector<std::string_view>& stores) {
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
      ok = expr(*p.match_value.value);
      break;
    case PatternKind::MatchSingleton:
      break;
    case PatternKind::MatchSequence: {
      const auto& ps = p.match_sequence.patterns;
      ptrdiff_t star = -1;
      bool only_wildcard = true, star_wildcard = false;
      for (size_t i = 0; i < ps.size(); ++i) {
        if (ps[i]->kind == PatternKind::MatchStar) {
          if (star >= 0) {
            ok = fail("multiple starred names in sequence pattern", p.loc);
            break;
          }
          star_wildcard = is_star_wildcard(*ps[i]);
          only_wildcard &= star_wildcard;
          star = static_cast<ptrdiff_t>(i);
          continue;
        }
        only_wildcard &= is_wildcard(*ps[i]);
      }
      if (!ok || only_wildcard) break;
      if (star_wildcard) {
        for (Pattern* q : ps)
          if (!is_wildcard(*q) && !is_star_wildcard(*q) && !subpattern(*q, stores)) {
            ok = false;
            break;
          }
        break;
      }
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
      if (m.keys.empty() && !m.rest) break;
      std::vector<KeyValue> seen;
      for (Expr* key : m.keys) {
        if (auto v = key_value(*key)) {
          for (const KeyValue& s : seen) {
            if (keys_equal(s, *v)) {
              ok = fail("mapping pattern checks duplicate key (" + key_repr(*v) + ")", p.loc);
              break;
            }
          }
          if (!ok) break;
          seen.push_back(std::move(*v));
        } else if (key->kind != ExprKind::Attribute) {
          ok = fail("mapping pattern keys may only match literals and attribute lookups", p.loc);
          break;
        }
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
      if (ok && m.rest) ok = store_name(m.rest, p.loc, stores);
      break;
    }
    case PatternKind::MatchClass: {
      const auto& c = p.match_class;
      for (size_t i = 0; ok && i < c.kwd_attrs.size(); ++i) {
        const Loc& at = i < c.kwd_patterns.size() ? c.kwd_patterns[i]->loc : p.loc;
        if (!forbidden(c.kwd_attrs[i], ExprContext::Store, at)) {
          ok = false;
          break;
        }
        for (size_t j = i + 1; j < c.kwd_attrs.size(); ++j) {
          if (c.kwd_attrs[j] == c.kwd_attrs[i]) {
            const Loc& jat = j < c.kwd_patterns.size() ? c.kwd_patterns[j]->loc : p.loc;
            ok = fail("attribute name repeated in class pattern: " + c.kwd_attrs[i].to_string(), jat);
            break;
          }
        }
      }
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
      ok = pattern(*p.match_as.pattern, allow_irrefutable, stores);
      if (ok && p.match_as.name) ok = store_name(p.match_as.name, p.loc, stores);
      break;
    case PatternKind::MatchOr: {
      const auto& alts = p.match_or.patterns;
      bool old_allow = allow_irrefutable;
      std::vector<std::string_view> control;
      for (size_t i = 0; i < alts.size(); ++i) {
        std::vector<std::string_view> own;
        bool allow = (i + 1 == alts.size()) && old_allow;
        if (!pattern(*alts[i], allow, own)) {
          ok = false;
          break;
        }
        if (i == 0) {
          control = std::move(own);
          continue;
        }
        bool differ = own.size() != control.size();
        for (size_t k = 0; !differ && k < control.size(); ++k)
          differ = std::find(own.begin(), own.end(), control[k]) == own.end();
        if (differ) {
          ok = fail("alternative patterns bind different names", p.loc);
          break;
        }
      }
      if (!ok) break;
      for (std::string_view n : control) {
        if (std::find(stores.begin(), stores.end(), n) != stores.end()) {
          ok = fail("multiple assignments to name '" + std::string(n) + "' in pattern", p.loc);
          break;
        }
        stores.push_back(n);
      }
      break;
    }
  }
  --depth;
  return ok;
}

bool Codegen::match(const Stmt& s) {
  const auto& m = s.match;
  if (!expr(*m.subject)) return false;
  size_t n = m.cases.size();
  bool has_default = n > 1 && is_wildcard(*m.cases[n - 1].pattern);
  for (size_t i = 0; i < n - (has_default ? 1 : 0); ++i) {
    const MatchCase& c = m.cases[i];
    std::vector<std::string_view> stores;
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
