// The layout search: see layout.h for the shape of the search and its costs.
//
// Results are nodes that describe their lines instead of holding them: a
// flat range, a split (head, body, tail or a tail glued to the body's last
// line), or a body (segments, each on its own lines or glued to the line
// before). A node carries its line count, its longest line and the width of
// its last line, which is all the choice between candidates needs; the lines
// of the winner are spelled out once at the end.
#include "engine/format/layout.h"

#include <algorithm>
#include <array>
#include <bit>

#include "engine/format/text_model.h"
#include "front/base/internal_error.h"

namespace tw::engine::format_wrap {

// Nodes are built with make_shared and kept in the memo, so one node can be shared by several
// parents. The three size fields let candidates be compared without spelling their lines.
struct Layout::Node {
  enum class Type : uint8_t { Flat, Split, Body };
  Type type = Type::Flat;
  // A flat node is one line; split and body nodes overwrite this with their summed count.
  size_t count = 1;    // lines
  size_t longest = 0;  // characters of the longest line
  size_t last = 0;     // characters of the last line
  // Flat: indent + atoms [lo, hi) on one line. Split with a null tail: the
  // atoms [lo, hi) are appended to the body's last line.
  uint32_t indent = 0;
  // For a Split, `lo` is the first atom of the tail whether or not `tail` is set; spell reads it
  // only when the tail is glued.
  size_t lo = 0;
  size_t hi = 0;
  NodePtr head, body, tail;
  // Body: each segment's node and whether it is glued, after a blank, to
  // the line before it.
  std::vector<std::pair<NodePtr, bool>> items;
};

namespace {

// Beyond this many nested search calls the statement is left alone: legal
// nesting needs a few hundred at most (200 brackets), while a chain of
// thousands of calls on one level would otherwise recurse once per call.
constexpr size_t kMaxLevel = 1500;

// Tells whether the atom before an operator ends an operand. After a keyword, "-" or "not" is
// unary: in "return -x" no cut is made before "-".
bool is_keyword(std::string_view t) {
  static constexpr std::array<std::string_view, 32> kWords = {
      "and",   "as",     "assert", "async", "await",    "break",  "class", "continue",
      "def",   "del",    "elif",   "else",  "except",   "finally", "for",  "from",
      "global", "if",    "import", "in",    "is",       "lambda", "nonlocal", "not",
      "or",    "pass",   "raise",  "return", "try",     "while",  "with",  "yield"};
  // False, None and True end an operand, so they are not listed.
  for (std::string_view w : kWords) {
    if (w == t) return true;
  }
  return false;
}

// "not" is listed so that "a not in b" can break before "not". The "in" that follows has the
// keyword "not" before it and gets no cut. Likewise "is not" breaks only before "is".
bool is_comparison(std::string_view t) {
  return t == "not" || t == "==" || t == "!=" || t == "<=" || t == ">=" || t == "<" || t == ">" || t == "in" ||
         t == "is";
}

bool is_arithmetic(std::string_view t) {
  return t == "//" || t == "**" || t == "<<" || t == ">>" || t == "+" || t == "-" || t == "*" || t == "/" ||
         t == "%" || t == "@" || t == "&" || t == "|" || t == "^";
}

}  // namespace

// A blank is emitted only between atoms: the first atom's `space_before` is ignored, which is what
// lets a glued tail sit directly against the body's last atom.
std::string join_atoms(std::span<const Atom> atoms) {
  std::string out;
  for (size_t i = 0; i < atoms.size(); ++i) {
    if (i > 0 && atoms[i].space_before) out.push_back(' ');
    out += atoms[i].text;
  }
  return out;
}

// An opener sits at the outer depth while its closer carries the depth inside it, hence `m` versus
// `m + 1`. For "f(a)[b]", with depths 0,0,1,1,0,1,1, the pairs are (1,3) and (4,6). A closer with
// no open pair is ignored.
std::vector<std::pair<size_t, size_t>> find_pairs(std::span<const Atom> atoms) {
  std::vector<std::pair<size_t, size_t>> pairs;
  if (atoms.empty()) return pairs;
  size_t m = atoms[0].depth;
  for (const Atom& a : atoms) m = std::min(m, a.depth);
  bool open = false;
  size_t at = 0;
  for (size_t i = 0; i < atoms.size(); ++i) {
    const Atom& a = atoms[i];
    if (a.kind == AtomKind::Open && a.depth == m) {
      at = i;
      open = true;
    } else if (a.kind == AtomKind::Close && a.depth == m + 1 && open) {
      pairs.emplace_back(at, i);
      open = false;
    }
  }
  return pairs;
}

// Role and indent are packed into one 64-bit word, and lo and hi into another; all are 32 bits or
// less.
size_t Layout::KeyHash::operator()(const Key& k) const {
  parse::FastHasher h;
  h.add((uint64_t{k.role} << 32) | k.indent);
  h.add((uint64_t{k.lo} << 32) | k.hi);
  return static_cast<size_t>(h.finish());
}

// Precomputes per-atom character counts, prefix widths of the joined text, bracket partners and a
// sparse table of depths. Unmatched openers and closers keep SIZE_MAX as their partner. Atom
// positions must fit in 32 bits because memo keys store them that way.
Layout::Layout(std::span<const Atom> atoms, size_t width, bool hug) : atoms_(atoms), width_(width), hug_(hug) {
  size_t n = atoms.size();
  check_invariant(n < UINT32_MAX, "statement too large to lay out");
  chars_.resize(n);
  joined_prefix_.assign(n + 1, 0);
  partner_.assign(n, SIZE_MAX);
  std::vector<size_t> stack;
  for (size_t i = 0; i < n; ++i) {
    chars_[i] = char_count(atoms[i].text);
    // Each atom adds its characters plus its leading blank. flat_chars then removes the first
    // atom's blank from a range.
    joined_prefix_[i + 1] = joined_prefix_[i] + chars_[i] + (atoms[i].space_before ? 1 : 0);
    if (atoms[i].kind == AtomKind::Open) {
      stack.push_back(i);
    } else if (atoms[i].kind == AtomKind::Close && !stack.empty()) {
      partner_[stack.back()] = i;
      partner_[i] = stack.back();
      stack.pop_back();
    }
  }
  // depth_min_[j][i] = the smallest depth of atoms [i, i + 2^j).
  if (n > 0) {
    depth_min_.emplace_back(n);
    for (size_t i = 0; i < n; ++i) depth_min_[0][i] = static_cast<uint32_t>(std::min<size_t>(atoms[i].depth, UINT32_MAX));
    for (size_t j = 1; (size_t{1} << j) <= n; ++j) {
      const std::vector<uint32_t>& prev = depth_min_[j - 1];
      size_t len = n - (size_t{1} << j) + 1;
      std::vector<uint32_t> row(len);
      for (size_t i = 0; i < len; ++i) row[i] = std::min(prev[i], prev[i + (size_t{1} << (j - 1))]);
      depth_min_.push_back(std::move(row));
    }
  }
  // The work budget grows linearly with the atom count. Once it is passed, the whole search gives
  // up.
  budget_ = kWorkFloor + kWorkPerAtom * n;
}

Layout::~Layout() = default;

// Exhaustion is sticky: once set, every later call returns false, even `spend(0)`.
bool Layout::spend(uint64_t units) {
  work_ += units;
  if (work_ > budget_) exhausted_ = true;
  return !exhausted_;
}

// Interns indentation strings by linear search; the id indexes both `indents_` and
// `indent_chars_`.
uint32_t Layout::indent_id(std::string_view indent) {
  for (size_t i = 0; i < indents_.size(); ++i) {
    if (indents_[i] == indent) return static_cast<uint32_t>(i);
  }
  indents_.emplace_back(indent);
  indent_chars_.push_back(char_count(indent));
  return static_cast<uint32_t>(indents_.size() - 1);
}

// `blanks` lives in the low 8 bits of the key, so it must stay below 256; callers pass 4 or 8.
uint32_t Layout::deeper(uint32_t indent, size_t blanks) {
  uint64_t key = (uint64_t{indent} << 8) | blanks;
  auto it = deeper_.find(key);
  if (it != deeper_.end()) return it->second;
  std::string text = indents_[indent] + std::string(blanks, ' ');
  uint32_t id = indent_id(text);
  deeper_.emplace(key, id);
  return id;
}

// With indent "    " and atoms "x", " =", " 1" (prefix 0,1,3,5), range [0,3) gives 4 + 5 = 9 for "
// x = 1". Range [1,3) gives 4 + 5 - 1 - 1 = 7 for "    = 1". An empty range is just the indent.
size_t Layout::flat_chars(size_t lo, size_t hi, uint32_t indent) const {
  size_t n = indent_chars_[indent];
  if (lo >= hi) return n;
  return n + joined_prefix_[hi] - joined_prefix_[lo] - (atoms_[lo].space_before ? 1 : 0);
}

// Requires lo < hi. Two blocks of length 2^j cover the range and may overlap: for lo=2, hi=7, j=2,
// it takes the minimum of [2,6) and [3,7).
size_t Layout::min_depth(size_t lo, size_t hi) const {
  size_t len = hi - lo;
  size_t j = std::bit_width(len) - 1;
  return std::min(depth_min_[j][lo], depth_min_[j][hi - (size_t{1} << j)]);
}

// The pairs of [lo, hi) at its smallest depth, relative to lo: the same
// pairs as find_pairs, but stepping over every bracket's interior.
void Layout::pairs_in(size_t lo, size_t hi, std::vector<std::pair<size_t, size_t>>& out) {
  out.clear();
  if (lo >= hi) return;
  size_t m = min_depth(lo, hi);
  size_t steps = 0;
  for (size_t i = lo; i < hi; ++i, ++steps) {
    const Atom& a = atoms_[i];
    if (a.kind != AtomKind::Open || a.depth != m) continue;
    size_t p = partner_[i];
    if (p == SIZE_MAX || p >= hi) break;  // everything after it lies deeper
    out.emplace_back(i - lo, p - lo);
    // Jumping to the partner steps over the pair's interior, so `steps` counts only atoms at this
    // level.
    i = p;
  }
  spend(steps);
}

Layout::NodePtr Layout::flat(size_t lo, size_t hi, uint32_t indent) {
  auto node = std::make_shared<Node>();
  node->type = Node::Type::Flat;
  node->indent = indent;
  node->lo = lo;
  node->hi = hi;
  node->longest = node->last = flat_chars(lo, hi, indent);
  return node;
}

namespace {

// Counts nested statement_node/body_node calls and restores the count on every return path, early
// ones included.
struct LevelGuard {
  size_t& level;
  explicit LevelGuard(size_t& l) : level(l) { ++level; }
  ~LevelGuard() { --level; }
};

}  // namespace

// With hugging, the cut moves inward while a pair holds nothing but leading Symbol atoms and then
// one inner pair ending just before the closer. For "f([a, b])" the cut moves from "( )" to "[ ]".
// It stops at an empty inner pair such as "[]", where the inner closer sits at relative position
// 1.
std::pair<size_t, size_t> Layout::unwrap_single_pair(size_t lo, size_t /*hi*/, size_t open, size_t close) {
  std::vector<std::pair<size_t, size_t>> inner;
  for (;;) {
    size_t k = open + 1;
    while (k < close && atoms_[lo + k].kind == AtomKind::Symbol) ++k;
    spend(k - open);
    if (k >= close || atoms_[lo + k].kind != AtomKind::Open) break;
    pairs_in(lo + k, lo + close, inner);
    if (inner.size() != 1 || inner[0].first != 0 || inner[0].second != close - 1 - k || close - k - 1 < 2) break;
    open = k;
    close = close - 1;
  }
  return {open, close};
}

// Returns null when no bracket split beats the flat line, or when the search is exhausted; null
// results are memoised too. Each candidate puts the head up to the opener, the body (the interior,
// at deeper indent) and the tail from the closer on. Headers get role 2 and others role 1, while
// body_node uses role 0.
Layout::NodePtr Layout::statement_node(size_t lo, size_t hi, uint32_t indent, bool is_header) {
  if (!spend(1)) return nullptr;
  Key key{static_cast<uint8_t>(1 + (is_header ? 1 : 0)), indent, static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)};
  // The memo is consulted before the level guard, so a cached answer is still returned at any
  // depth.
  if (auto it = memo_.find(key); it != memo_.end()) return it->second;
  LevelGuard guard(level_);
  if (level_ > kMaxLevel) exhausted_ = true;
  if (exhausted_) return nullptr;

  size_t flat_len = flat_chars(lo, hi, indent);
  NodePtr result;
  if (flat_len <= width_) {
    result = flat(lo, hi, indent);
  } else {
    std::vector<std::pair<size_t, size_t>> pairs;
    pairs_in(lo, hi, pairs);
    // Pairs with nothing inside, such as "()", offer no place to cut.
    std::erase_if(pairs, [](const std::pair<size_t, size_t>& p) { return p.second <= p.first + 1; });
    if (hug_) {
      for (auto& p : pairs) p = unwrap_single_pair(lo, hi, p.first, p.second);
    }
    // Ties keep the first candidate tried, because both bests are replaced only on a strict
    // improvement. Headers therefore prefer their leftmost pair and other statements their
    // rightmost.
    if (!is_header) std::reverse(pairs.begin(), pairs.end());
    // A hugging header indents its body by eight blanks; every other body gets four.
    uint32_t inner = deeper(indent, hug_ && is_header ? 8 : 4);

    struct Candidate {
      NodePtr head, body, tail;
      size_t tail_lo = 0;
      size_t count = 0;
      size_t longest = 0;
      size_t last = 0;
    };
    std::optional<Candidate> best_fit, best_any;
    for (auto [o, c] : pairs) {
      Candidate cand;
      cand.head = statement_node(lo, lo + o + 1, indent, is_header);
      if (exhausted_) return nullptr;
      if (!cand.head) cand.head = flat(lo, lo + o + 1, indent);
      cand.body = body_node(lo + o + 1, lo + c, inner);
      if (exhausted_) return nullptr;
      // Measured without the indent, because a glued tail is appended to the body's last line. For
      // example, a body ending in "    b" (5 characters) and a tail "):" (2 characters) give 7.
      size_t tail_chars = flat_chars(lo + c, hi, indent) - indent_chars_[indent];
      cand.tail_lo = lo + c;
      if (hug_ && cand.body->last + tail_chars <= width_) {
        cand.count = cand.head->count + cand.body->count;
        cand.last = cand.body->last + tail_chars;
        cand.longest = std::max({cand.head->longest, cand.body->longest, cand.last});
      } else {
        cand.tail = statement_node(lo + c, hi, indent, is_header);
        if (exhausted_) return nullptr;
        if (!cand.tail) cand.tail = flat(lo + c, hi, indent);
        cand.count = cand.head->count + cand.body->count + cand.tail->count;
        cand.longest = std::max({cand.head->longest, cand.body->longest, cand.tail->longest});
        cand.last = cand.tail->last;
      }
      // The preferred candidate is the one that fits in the fewest lines. The fallback is the one
      // with the shortest longest line, used only if that line is still shorter than the flat
      // line.
      if (cand.longest <= width_ && (!best_fit || cand.count < best_fit->count)) best_fit = cand;
      if (!best_any || cand.longest < best_any->longest) best_any = cand;
    }
    const Candidate* chosen = nullptr;
    if (best_fit) {
      chosen = &*best_fit;
    } else if (best_any && best_any->longest < flat_len) {
      chosen = &*best_any;
    }
    if (chosen) {
      auto node = std::make_shared<Node>();
      node->type = Node::Type::Split;
      node->head = chosen->head;
      node->body = chosen->body;
      node->tail = chosen->tail;
      // Needed when the tail is glued: spell appends atoms [lo, hi) to the body's last line.
      node->lo = chosen->tail_lo;
      node->hi = hi;
      node->count = chosen->count;
      node->longest = chosen->longest;
      node->last = chosen->last;
      result = std::move(node);
    }
  }
  memo_.emplace(key, result);
  return result;
}

// Never returns null; on exhaustion or at too deep a level it gives the flat range. The range is
// cut at its top-level separators of the highest priority present. With fewer than two segments it
// falls back to a bracket split through statement_node.
Layout::NodePtr Layout::body_node(size_t lo, size_t hi, uint32_t indent) {
  if (!spend(1)) return flat(lo, hi, indent);
  Key key{0, indent, static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)};
  if (auto it = memo_.find(key); it != memo_.end()) return it->second;
  LevelGuard guard(level_);
  if (level_ > kMaxLevel) exhausted_ = true;
  if (exhausted_) return flat(lo, hi, indent);

  NodePtr result;
  if (lo >= hi || flat_chars(lo, hi, indent) <= width_) {
    result = flat(lo, hi, indent);
  } else {
    // Split priorities of the top-level atoms, positions relative to lo.
    size_t m = min_depth(lo, hi);
    size_t n = hi - lo;
    // An "if" after the first top-level "for" is a comprehension filter and is cut like the "for"
    // (20), not as a conditional (16). In "x for x in xs if x", "for" sits at 1, so "if" gets 20.
    size_t first_for = SIZE_MAX;
    size_t steps = 0;
    for (size_t i = lo; i < hi; ++i, ++steps) {
      if (atoms_[i].depth != m) continue;
      if (atoms_[i].text == "for") {
        first_for = i - lo;
        break;
      }
      if (atoms_[i].kind == AtomKind::Open && partner_[i] != SIZE_MAX && partner_[i] < hi) i = partner_[i];
    }
    // Indexed by priority; the values used are 8, 10, 12, 13, 14, 16, 18 and 20, and 0 means no
    // cut.
    std::array<std::vector<size_t>, 21> by_priority;
    // Lambdas whose parameters are open on this level (a default may hold
    // another lambda): their commas separate parameters and are no cuts.
    size_t lambdas = 0;
    for (size_t at = lo; at < hi; ++at, ++steps) {
      const Atom& a = atoms_[at];
      if (a.depth != m) continue;
      size_t i = at - lo;
      int priority = 0;
      std::string_view t = a.text;
      // A lambda's own ":" ends its parameters. In "lambda a, b: a, c" the first comma is no cut,
      // and the second gets 18.
      if (t == ":" && lambdas > 0) {
        --lambdas;
      } else if (t == "lambda") {
        ++lambdas;
      } else if (a.kind == AtomKind::Comma) {
        if (lambdas == 0) priority = 18;
      } else if (i == 0) {
      } else if (t == "if") {
        priority = first_for != SIZE_MAX && i > first_for ? 20 : 16;
      } else if (t == "or") {
        priority = 14;
      } else if (t == "for") {
        priority = 20;
      } else if (t == "and") {
        priority = 13;
      } else if (t == "else") {
        priority = 16;
      } else if (t == "async" && at + 1 < hi && atoms_[at + 1].text == "for") {
        priority = 20;
      } else {
        const Atom& prev = atoms_[at - 1];
        // Adjacent strings, which are implicitly concatenated, may be cut between.
        if (a.kind == AtomKind::String && prev.kind == AtomKind::String) {
          priority = 12;
        } else if ((prev.kind == AtomKind::Close || prev.kind == AtomKind::Word || prev.kind == AtomKind::String) &&
                   !is_keyword(prev.text)) {
          // An operator counts as binary, and so as a cut, only after an atom that ends an operand
          // and is not a keyword.
          if (is_comparison(t)) {
            priority = 10;
          } else if (is_arithmetic(t)) {
            priority = 8;
          }
        }
      }
      if (priority) by_priority[priority].push_back(i);
      if (a.kind == AtomKind::Open && partner_[at] != SIZE_MAX && partner_[at] < hi) at = partner_[at];
    }
    spend(steps);
    int chosen = 0;
    // The highest priority present wins, except that a lone comma as the last atom is skipped:
    // "foo(bar)," falls through to lower priorities.
    for (int p = 20; p > 0; --p) {
      if (by_priority[p].empty()) continue;
      if (p == 18 && by_priority[p].size() == 1 && by_priority[p][0] == n - 1) continue;
      chosen = p;
      break;
    }
    std::vector<std::pair<size_t, size_t>> segments;
    if (chosen) {
      size_t start = 0;
      for (size_t pos : by_priority[chosen]) {
        // A comma cut comes after the comma, so it stays at the end of its line; other cuts come
        // before the operator. In "a + b" the segments are "a" and "+ b".
        size_t cut = pos + (chosen == 18 ? 1 : 0);
        if (cut > start) segments.emplace_back(start, cut);
        start = std::max(start, cut);
      }
      if (n > start) segments.emplace_back(start, n);
    }
    if (segments.size() < 2) {
      result = statement_node(lo, hi, indent, false);
      if (exhausted_) return flat(lo, hi, indent);
      if (!result) result = flat(lo, hi, indent);
    } else {
      auto node = std::make_shared<Node>();
      node->type = Node::Type::Body;
      node->count = 0;
      size_t indent_chars = indent_chars_[indent];
      for (auto [s, e] : segments) {
        NodePtr sub = body_node(lo + s, lo + e, indent);
        if (exhausted_) return flat(lo, hi, indent);
        // With hugging, a one-line segment joins the previous line after one blank when the result
        // fits. For example, last 30 plus a 14-character segment with a 4-blank indent gives 30 +
        // 1 + 10 = 41.
        if (hug_ && sub->count == 1 && !node->items.empty()) {
          size_t joined = node->last + 1 + (sub->longest - indent_chars);
          if (joined <= width_) {
            node->items.emplace_back(std::move(sub), true);
            node->last = joined;
            node->longest = std::max(node->longest, joined);
            continue;
          }
        }
        node->count += sub->count;
        node->longest = std::max(node->longest, sub->longest);
        node->last = sub->last;
        node->items.emplace_back(std::move(sub), false);
      }
      result = std::move(node);
    }
  }
  memo_.emplace(key, result);
  return result;
}

// Lines come out in order. A Split with no tail appends its tail atoms to the last body line, and
// a glued body item is stripped of its indentation and appended after a blank.
void Layout::spell(const Node& node, Lines& out) const {
  switch (node.type) {
    case Node::Type::Flat: {
      std::string line = indents_[node.indent];
      line += join_atoms(atoms_.subspan(node.lo, node.hi - node.lo));
      out.push_back(std::move(line));
      return;
    }
    case Node::Type::Split:
      spell(*node.head, out);
      spell(*node.body, out);
      if (node.tail) {
        spell(*node.tail, out);
      } else {
        check_invariant(!out.empty(), "glued tail without a line");
        out.back() += join_atoms(atoms_.subspan(node.lo, node.hi - node.lo));
      }
      return;
    case Node::Type::Body:
      for (const auto& [sub, glued] : node.items) {
        if (!glued) {
          spell(*sub, out);
          continue;
        }
        Lines one;
        spell(*sub, one);
        check_invariant(one.size() == 1 && !out.empty(), "glued segment is not one line");
        // The segment's line starts with the shared indentation, which the
        // glued copy drops.
        std::string_view text = one[0];
        size_t skip = 0;
        while (skip < text.size() && (text[skip] == ' ' || text[skip] == '\t')) ++skip;
        out.back() += ' ';
        out.back() += text.substr(skip);
      }
      return;
  }
}

// Returns nullopt when the search was exhausted or no split beats the flat line. `count` sizes the
// output exactly.
std::optional<Lines> Layout::statement(size_t lo, size_t hi, std::string_view indent, bool is_header) {
  check_invariant(lo <= hi && hi <= atoms_.size(), "layout range out of bounds");
  NodePtr node = statement_node(lo, hi, indent_id(indent), is_header);
  if (exhausted_ || !node) return std::nullopt;
  Lines out;
  out.reserve(node->count);
  spell(*node, out);
  return out;
}

// Always gives lines, falling back to the flat range at the given indentation when the search
// gives up.
Lines Layout::body(size_t lo, size_t hi, std::string_view indent) {
  check_invariant(lo <= hi && hi <= atoms_.size(), "layout range out of bounds");
  NodePtr node = body_node(lo, hi, indent_id(indent));
  Lines out;
  spell(*node, out);
  return out;
}

}  // namespace tw::engine::format_wrap
