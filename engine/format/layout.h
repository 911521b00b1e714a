// The layout search behind statement re-wrapping.
//
// A statement that is still too long after the cheap line-by-line wrapping
// is turned into a flat sequence of atoms (one per token) and laid out again
// here: broken at its bracket pairs and, inside brackets, at the delimiters
// of the highest split priority present (comprehension clauses, commas,
// conditional expressions, boolean operators, implicit string
// concatenation, comparisons, arithmetic). The candidate with the fewest
// lines that fits wins; failing that, the one with the shortest longest line.
// Every output line is an indentation plus atom texts joined by the atoms'
// own spacing, so no token is ever added, dropped or changed.
//
// The search revisits the same atom ranges over and over (every bracket pair
// tries a head, a body and a tail), so results are memoised. Two things keep
// a hostile statement (a chain of thousands of calls) cheap:
//   - results are small shared nodes that say how to build their lines
//     (line count, longest line, last line's width, and the parts), so a
//     memo hit or a candidate costs a constant, not a copy of its lines;
//     only the chosen layout is ever spelled out;
//   - each statement gets a work budget proportional to its atoms; when the
//     budget runs out the search answers "nothing better", and the statement
//     keeps the lines it has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "front/base/fast_hash.h"

namespace tw::engine::format_wrap {

enum class AtomKind : uint8_t { Open = 0, Close = 1, Comma = 2, Symbol = 3, Word = 4, String = 5 };

// One token of a statement. `depth` counts the brackets open before the atom:
// an opening bracket has the depth outside it, its closing bracket the depth
// inside it.
struct Atom {
  std::string text;
  size_t depth = 0;
  bool space_before = false;
  AtomKind kind = AtomKind::Word;
};

// The atoms' texts, a blank before each atom but the first that asks for one.
std::string join_atoms(std::span<const Atom> atoms);

// The bracket pairs of the range at its smallest depth, as (open, close)
// positions relative to the range's start, left to right.
std::vector<std::pair<size_t, size_t>> find_pairs(std::span<const Atom> atoms);

using Lines = std::vector<std::string>;

// The search over one statement's atoms. Made per statement, dropped after.
class Layout {
 public:
  // Work units a statement may spend per atom before the search gives up.
  static constexpr uint64_t kWorkPerAtom = 128;
  static constexpr uint64_t kWorkFloor = 1 << 14;

  Layout(std::span<const Atom> atoms, size_t width, bool hug);
  ~Layout();
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  // The range [lo, hi) laid out as a statement whose first line starts with
  // `indent`; None when nothing fits the width or shortens the longest line,
  // or when the work budget ran out.
  std::optional<Lines> statement(size_t lo, size_t hi, std::string_view indent, bool is_header);
  // The inside of a bracket pair, every line starting with `indent`. Never
  // empty. (A run-out budget gives whatever was found, possibly flat.)
  Lines body(size_t lo, size_t hi, std::string_view indent);
  // Hug mode: the innermost pair that (open, close) merely wraps, positions
  // relative to lo.
  std::pair<size_t, size_t> unwrap_single_pair(size_t lo, size_t hi, size_t open, size_t close);

  // True once the budget has run out; every answer since is meaningless.
  bool exhausted() const { return exhausted_; }
  uint64_t work_done() const { return work_; }

  struct Node;
  using NodePtr = std::shared_ptr<const Node>;

 private:
  struct Key {
    uint8_t role;
    uint32_t indent;
    uint32_t lo;
    uint32_t hi;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };

  NodePtr statement_node(size_t lo, size_t hi, uint32_t indent, bool is_header);
  NodePtr body_node(size_t lo, size_t hi, uint32_t indent);
  NodePtr flat(size_t lo, size_t hi, uint32_t indent);
  size_t flat_chars(size_t lo, size_t hi, uint32_t indent) const;
  size_t min_depth(size_t lo, size_t hi) const;
  void pairs_in(size_t lo, size_t hi, std::vector<std::pair<size_t, size_t>>& out);
  uint32_t indent_id(std::string_view indent);
  uint32_t deeper(uint32_t indent, size_t blanks);
  bool spend(uint64_t units);
  void spell(const Node& node, Lines& out) const;

  std::span<const Atom> atoms_;
  size_t width_;
  bool hug_;
  // Characters of each atom's text, and prefix sums of the characters of a
  // joined range (text plus its blank), so a flat line is measured in O(1).
  std::vector<size_t> chars_;
  std::vector<size_t> joined_prefix_;
  // Position of each bracket's partner within the statement (SIZE_MAX when
  // it has none), so pair scans skip bracket interiors.
  std::vector<size_t> partner_;
  // Sparse table of range minima over the depths.
  std::vector<std::vector<uint32_t>> depth_min_;
  // Interned indentations: memo keys carry small ids instead of strings.
  std::vector<std::string> indents_;
  std::vector<size_t> indent_chars_;
  parse::FastHashMap<uint64_t, uint32_t> deeper_;
  std::unordered_map<Key, NodePtr, KeyHash> memo_;
  uint64_t budget_;
  uint64_t work_ = 0;
  size_t level_ = 0;
  bool exhausted_ = false;
};

}  // namespace tw::engine::format_wrap
