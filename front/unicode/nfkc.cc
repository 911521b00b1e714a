// NFKC: full compatibility decomposition, canonical reordering, canonical
// composition (UAX #15), over the constant tables of parser/nfkc_tables.h.
//
// Hangul syllables are decomposed and composed by arithmetic (Unicode Standard, section 3.12)
// rather than by table. Lookups are binary searches over sorted arrays; the
// work list of code points is allocated once per non-ASCII text and reused in
// place by reordering and composition.
#include "front/unicode/nfkc.h"
#include "front/unicode/utf8.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "front/unicode/nfkc_tables.h"

namespace tw::parse {
namespace {

constexpr uint32_t S_BASE = 0xAC00, L_BASE = 0x1100, V_BASE = 0x1161, T_BASE = 0x11A7;
constexpr uint32_t L_COUNT = 19, V_COUNT = 21, T_COUNT = 28, N_COUNT = V_COUNT * T_COUNT;
constexpr uint32_t S_COUNT = L_COUNT * N_COUNT;

// Index of the first element whose key is not below `key` (lower bound),
// written so that the loop body has no data-dependent branch.
template <typename T, typename Key>
size_t lower_bound_index(const T* data, size_t n, uint64_t key, Key key_of) {
  const T* base = data;
  while (n > 1) {
    size_t half = n / 2;
    base = key_of(base[half - 1]) < key ? base + half : base;
    n -= half;
  }
  size_t i = static_cast<size_t>(base - data);
  return (n == 1 && key_of(*base) < key) ? i + 1 : i;
}

const Decomposition* find_decomposition(uint32_t c) {
  if (c < 0xA0) return nullptr;
  size_t i = lower_bound_index(DECOMPOSITIONS, DECOMPOSITION_COUNT, c,
                               [](const Decomposition& d) { return uint64_t{d.code_point}; });
  return i < DECOMPOSITION_COUNT && DECOMPOSITIONS[i].code_point == c ? &DECOMPOSITIONS[i] : nullptr;
}

// The primary composite of (first, second), or 0.
uint32_t compose_pair(uint32_t s, uint32_t c) {
  if (s - L_BASE < L_COUNT && c - V_BASE < V_COUNT) return S_BASE + ((s - L_BASE) * V_COUNT + (c - V_BASE)) * T_COUNT;
  if (s - S_BASE < S_COUNT && (s - S_BASE) % T_COUNT == 0 && c - (T_BASE + 1) < T_COUNT - 1) return s + (c - T_BASE);
  uint64_t key = uint64_t{s} << 32 | c;
  auto key_of = [](const Composition& e) { return uint64_t{e.first} << 32 | e.second; };
  size_t i = lower_bound_index(COMPOSITIONS, COMPOSITION_COUNT, key, key_of);
  return i < COMPOSITION_COUNT && key_of(COMPOSITIONS[i]) == key ? COMPOSITIONS[i].composite : 0;
}

// Calls f(code point) for each code point of strictly valid UTF-8; false
// (after some calls) on any malformed sequence.
template <typename F>
bool for_each_code_point(std::string_view text, F f) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0;
  while (i < n) {
    uint32_t b = p[i];
    if (b < 0x80) {
      f(b);
      ++i;
      continue;
    }
    size_t len;
    uint32_t c, min;
    if ((b & 0xE0) == 0xC0)
      len = 2, c = b & 0x1F, min = 0x80;
    else if ((b & 0xF0) == 0xE0)
      len = 3, c = b & 0x0F, min = 0x800;
    else if ((b & 0xF8) == 0xF0)
      len = 4, c = b & 0x07, min = 0x10000;
    else
      return false;
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      c = c << 6 | (p[i + k] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    f(c);
    i += len;
  }
  return true;
}


void decompose(uint32_t c, std::vector<uint32_t>& out) {
  if (c - S_BASE < S_COUNT) {
    uint32_t s = c - S_BASE;
    out.push_back(L_BASE + s / N_COUNT);
    out.push_back(V_BASE + s % N_COUNT / T_COUNT);
    if (s % T_COUNT != 0) out.push_back(T_BASE + s % T_COUNT);
  } else if (const Decomposition* d = find_decomposition(c)) {
    out.insert(out.end(), NFKC_POOL + d->start, NFKC_POOL + d->start + d->length);
  } else {
    out.push_back(c);
  }
}

// Stable sort of every run of non-starters by combining class.
void reorder(std::vector<uint32_t>& cps) {
  size_t n = cps.size(), i = 0;
  while (i < n) {
    if (combining_class(cps[i]) == 0) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < n && combining_class(cps[end]) != 0) ++end;
    if (end - i > 1) {
      auto by_class = [](uint32_t a, uint32_t b) { return combining_class(a) < combining_class(b); };
      if (end - i <= 20) {
        for (size_t k = i + 1; k < end; ++k) {
          uint32_t x = cps[k];
          uint32_t cx = combining_class(x);
          size_t m = k;
          while (m > i && combining_class(cps[m - 1]) > cx) {
            cps[m] = cps[m - 1];
            --m;
          }
          cps[m] = x;
        }
      } else {
        std::stable_sort(cps.begin() + static_cast<std::ptrdiff_t>(i), cps.begin() + static_cast<std::ptrdiff_t>(end),
                         by_class);
      }
    }
    i = end;
  }
}

void compose(std::vector<uint32_t>& cps) {
  if (cps.empty()) return;
  size_t starter = 0, write = 1;
  uint32_t last_class = combining_class(cps[0]) != 0 ? 256 : 0;
  for (size_t r = 1; r < cps.size(); ++r) {
    uint32_t c = cps[r];
    uint32_t cc = combining_class(c);
    uint32_t composite = compose_pair(cps[starter], c);
    if (composite != 0 && (last_class == 0 || last_class < cc)) {
      cps[starter] = composite;
      continue;
    }
    if (cc == 0) starter = write;
    last_class = cc;
    cps[write++] = c;
  }
  cps.resize(write);
}

}  // namespace

uint32_t combining_class(uint32_t code_point) {
  if (code_point < 0x300) return 0;
  size_t i = lower_bound_index(COMBINING, COMBINING_COUNT, code_point,
                               [](const CombiningClass& e) { return uint64_t{e.code_point}; });
  return i < COMBINING_COUNT && COMBINING[i].code_point == code_point ? COMBINING[i].combining_class : 0;
}

std::string_view nfkc(std::string_view text, std::string& scratch) {
  if (is_ascii(text)) return text;
  std::vector<uint32_t> cps;
  cps.reserve(text.size());
  if (!for_each_code_point(text, [&](uint32_t c) { decompose(c, cps); })) return text;
  reorder(cps);
  compose(cps);
  scratch.clear();
  for (uint32_t c : cps) append_utf8(scratch, c);
  if (scratch == text) return text;
  return scratch;
}

}  // namespace tw::parse
