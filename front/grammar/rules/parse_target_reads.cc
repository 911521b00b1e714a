// Where CPython's parser first reads the primaries at the start of a simple
// statement, and how deep its later readings of them go.
//
// CPython tries every simple statement as an assignment before it reads it
// as an expression: an annotated target (`'(' single_target ')'` or
// single_subscript_attribute_target), then star_targets '=', then an
// augmented target. These rules read a leading primary with t_primary, a
// path much shorter than the expression ladder, and everything inside its
// brackets is memoized there. When the expression rules come to the same
// tokens later, they reach those memoized rules at once: the depth of the
// bracketed contents is the depth of that first reading, and only the shell
// of the later reading (the tuple, list, call and subscript rules down to
// the memoized ones) is counted where the expression rules stand.
//
// The functions here follow CPython's rules over the token arrays without
// building anything: they find where a primary ends, whether a statement
// has CPython's annotated-target form, and how many levels the shell of a
// second reading of a primary takes. They read `kinds` and `specifics`
// directly, not through `kind()`, so that they never move the furthest-token
// mark that places CPython's plain "invalid syntax": CPython reads these
// tokens too, but the parse that follows reads them anyway.
#include <algorithm>

#include "front/grammar/parser.h"

namespace tw::parse {

namespace {

// Levels of CPython's comprehension clauses below for_if_clauses, read again
// after memoization: the clause, its star_targets and the star_target (two
// more for the items after the first of a tuple target), its iterable's
// disjunction, an "if" condition's disjunction two below that.
uint32_t comprehension_shell(uint32_t clauses, bool tuple_target, bool conditions) {
  uint32_t peak = clauses + 4;
  if (tuple_target) peak = clauses + 6;
  if (conditions) peak = std::max(peak, clauses + 5);
  return peak;
}

}  // namespace

size_t Parser::bracket_close(size_t open) const {
  const uint32_t outside = depths[open] - 1;
  for (size_t j = open + 1; j < kinds.size(); ++j) {
    if (kinds[j] == Kind::ENDMARKER) return 0;
    if (depths[j] == outside) return kinds[j] == Kind::OP && is_close_bracket(specifics[j]) ? j : 0;
  }
  return 0;
}

size_t Parser::atom_end(size_t i) const {
  switch (kinds[i]) {
    case Kind::NAME: {
      uint8_t id = specifics[i];
      return id == KW_TRUE || id == KW_FALSE || id == KW_NONE || !is_hard_keyword(id) ? i + 1 : 0;
    }
    case Kind::NUMBER: return i + 1;
    case Kind::STRING:
    case Kind::FSTRING_START:
    case Kind::TSTRING_START: {
      size_t j = i;
      for (;;) {
        Kind k = kinds[j];
        if (k == Kind::STRING) {
          ++j;
        } else if (k == Kind::FSTRING_START || k == Kind::TSTRING_START) {
          uint32_t open = 0;
          do {
            k = kinds[j];
            if (k == Kind::ENDMARKER) return 0;
            if (k == Kind::FSTRING_START || k == Kind::TSTRING_START) ++open;
            if (k == Kind::FSTRING_END || k == Kind::TSTRING_END) --open;
            ++j;
          } while (open > 0);
        } else {
          return j;
        }
      }
    }
    case Kind::OP:
      switch (specifics[i]) {
        case ELLIPSIS: return i + 1;
        case LPAR:
        case LSQB:
        case LBRACE: {
          size_t close = bracket_close(i);
          return close ? close + 1 : 0;
        }
        default: return 0;
      }
    default: return 0;
  }
}

size_t Parser::subscript_attribute_end(size_t i) const {
  size_t j = atom_end(i);
  if (j == 0) return 0;
  bool ends_as_target = false;
  for (;;) {
    if (kinds[j] != Kind::OP) break;
    uint8_t id = specifics[j];
    if (id == DOT) {
      if (kinds[j + 1] != Kind::NAME || is_hard_keyword(specifics[j + 1])) return 0;
      j += 2;
      ends_as_target = true;
    } else if (id == LPAR || id == LSQB) {
      size_t close = bracket_close(j);
      if (close == 0) return 0;
      j = close + 1;
      ends_as_target = id == LSQB;
    } else {
      break;
    }
  }
  return ends_as_target ? j : 0;
}

size_t Parser::single_target_end(size_t i) const {
  if (size_t end = subscript_attribute_end(i)) return end;
  if (kinds[i] == Kind::NAME && !is_hard_keyword(specifics[i])) return i + 1;
  if (kinds[i] == Kind::OP && specifics[i] == LPAR) {
    size_t inner = single_target_end(i + 1);
    if (inner && kinds[inner] == Kind::OP && specifics[inner] == RPAR) return inner + 1;
  }
  return 0;
}

Parser::BracketShape Parser::bracket_shape(size_t open, size_t close) const {
  BracketShape s;
  if (close == open + 1) return s;
  const uint32_t inside = depths[open];
  size_t item = open + 1;
  uint32_t colons = 0;  // in the current item, outside any nested bracket
  auto finish_item = [&](size_t end) {
    if (end == item) {
      s.trailing_comma = true;
      return;
    }
    uint16_t bits = 0;
    uint8_t id = specifics[item];
    if (kinds[item] == Kind::OP && id == STAR) {
      bits = BracketShape::kStar;
    } else if (kinds[item] == Kind::OP && id == DOUBLESTAR) {
      bits = BracketShape::kDoubleStar;
    } else if (kinds[item] == Kind::NAME && id == KW_YIELD) {
      bits = BracketShape::kYield;
    } else if (kinds[item] == Kind::NAME && !is_hard_keyword(id) && kinds[item + 1] == Kind::OP &&
               specifics[item + 1] == COLONEQUAL) {
      bits = BracketShape::kWalrus;
    } else {
      bits = BracketShape::kPlain;
    }
    bits |= colons == 0 ? BracketShape::kNoColon : colons == 1 ? BracketShape::kOneColon : BracketShape::kTwoColons;
    if (s.items == 0) {
      s.first = bits;
    } else {
      s.later |= bits;
      if (s.items == 1) s.second = bits;
      if (s.items >= 2) s.rest |= bits;
    }
    ++s.items;
  };
  bool in_comprehension = false;
  bool in_target = false;  // between a clause's "for" and its "in"
  for (size_t j = open + 1; j < close; ++j) {
    if (depths[j - 1] != inside) continue;  // inside a nested bracket
    uint8_t id = specifics[j];
    Kind k = kinds[j];
    if (k == Kind::NAME && id == KW_FOR) {
      if (!in_comprehension) finish_item(j);
      s.comprehension = in_comprehension = in_target = true;
      continue;
    }
    if (in_comprehension) {
      if (k == Kind::NAME && id == KW_IN) in_target = false;
      if (k == Kind::OP && id == COMMA && in_target) s.tuple_target = true;
      if (k == Kind::NAME && id == KW_IF && !in_target) s.conditions = true;
      continue;
    }
    if (k == Kind::NAME && id == KW_ASYNC && kinds[j + 1] == Kind::NAME && specifics[j + 1] == KW_FOR) {
      finish_item(j);
      s.comprehension = in_comprehension = in_target = true;
      ++j;
      continue;
    }
    if (k == Kind::OP && id == COLON) ++colons;
    if (k == Kind::OP && id == COMMA) {
      finish_item(j);
      item = j + 1;
      colons = 0;
    }
  }
  if (!in_comprehension) finish_item(close);
  return s;
}

uint32_t Parser::reread_shell(size_t i) const {
  using B = BracketShape;
  size_t j = atom_end(i);
  if (j == 0) return 0;
  // The level of an item's memoized rule, for a plain item at `at`: a
  // starred item's bitwise_or stands one above, a walrus's value one below;
  // `items` takes the deepest of several items' bits.
  auto item = [](uint16_t bits, uint32_t at) -> uint32_t {
    return bits & B::kStar ? at - 1 : bits & B::kWalrus ? at + 1 : at;
  };
  auto items = [](uint16_t bits, uint32_t at) -> uint32_t {
    uint32_t p = 0;
    if (bits & B::kStar) p = at - 1;
    if (bits & (B::kPlain | B::kDoubleStar | B::kYield)) p = std::max(p, at);
    if (bits & B::kWalrus) p = std::max(p, at + 1);
    return p;
  };
  uint32_t peak = 0;
  if (kinds[i] == Kind::OP && is_open_bracket(specifics[i])) {
    const B s = bracket_shape(i, j - 1);
    if (specifics[i] == LPAR) {
      // tuple: '(' [star_named_expression ',' [star_named_expressions]] ')',
      // then group and genexp. An empty or yield item fails at 6.
      if (s.items == 0 && !s.comprehension) {
        peak = 6;
      } else if (s.first & B::kYield) {
        peak = 6;
      } else {
        peak = item(s.first, 6);
        if (s.comprehension) {
          // genexp: '(' (assignment_expression | expression !':=') for_if_clauses ')'
          peak = std::max({peak, item(s.first, 4), comprehension_shell(3, s.tuple_target, s.conditions)});
        } else {
          // The second item is the first of star_named_expressions, the
          // others come from its loop; a trailing comma tries one more.
          if (s.items >= 2) peak = std::max(peak, item(s.second, 8));
          if (s.items >= 3) peak = std::max(peak, items(s.rest, 9));
          if (s.trailing_comma) peak = std::max(peak, s.items == 1 ? 8u : 9u);
        }
      }
    } else if (specifics[i] == LSQB) {
      // list: '[' [star_named_expressions] ']', then listcomp.
      if (s.items == 0 && !s.comprehension) {
        peak = 7;
      } else {
        peak = item(s.first, 7);
        if (s.comprehension) {
          peak = std::max({peak, item(s.first, 4), comprehension_shell(3, s.tuple_target, s.conditions)});
        } else {
          if (s.items >= 2) peak = std::max(peak, items(s.later, 8));
          if (s.trailing_comma) peak = std::max(peak, 8u);
        }
      }
    } else {
      // dict | set | dictcomp | setcomp. The dict rule reads the first item
      // as a key (or "**" operand) in any case.
      const bool dict = (s.first & (B::kOneColon | B::kTwoColons | B::kDoubleStar)) != 0;
      if (s.items == 0 && !s.comprehension) {
        peak = 7;
      } else if (dict) {
        peak = s.first & B::kDoubleStar ? 6 : 7;
        if (s.comprehension) {
          peak = std::max({peak, 4u, comprehension_shell(3, s.tuple_target, s.conditions)});
        } else {
          if (s.items >= 2) peak = std::max(peak, s.later & ~B::kDoubleStar & B::kKinds ? 8u : 7u);
          if (s.trailing_comma) peak = std::max(peak, 8u);
        }
      } else {
        peak = std::max(7u, item(s.first, 7));
        if (s.comprehension) {
          peak = std::max({peak, item(s.first, 4), comprehension_shell(3, s.tuple_target, s.conditions)});
        } else {
          if (s.items >= 2) peak = std::max(peak, items(s.later, 8));
          if (s.trailing_comma) peak = std::max(peak, 8u);
        }
      }
    }
  } else if (kinds[i] != Kind::NAME) {
    peak = 1;  // a number, a string or "...": the look-ahead for a string
  }
  // Trailers stand at the atom's level (CPython's primary_raw alternatives).
  while (kinds[j] == Kind::OP) {
    uint8_t id = specifics[j];
    if (id == DOT) {
      if (kinds[j + 1] != Kind::NAME) break;
      j += 2;
      continue;
    }
    if (id != LPAR && id != LSQB) break;
    size_t close = bracket_close(j);
    if (close == 0) break;
    const B s = bracket_shape(j, close);
    uint32_t trailer = 0;
    if (id == LPAR) {
      // genexp first: '(' (assignment_expression | expression !':=')
      // for_if_clauses ')', then the memoized arguments; for_if_clauses
      // is tried after any first argument that is an expression.
      if ((s.items == 0 && !s.comprehension) || (s.first & (B::kStar | B::kDoubleStar))) {
        trailer = 2;
      } else if (s.comprehension) {
        trailer = std::max(item(s.first, 2), comprehension_shell(1, s.tuple_target, s.conditions));
      } else {
        trailer = 3;
      }
    } else {
      // slices: slice !',' | ','.(slice | starred_expression)+ [','], where
      // slice: [expression] ':' [expression] [':' [expression]] | named_expression.
      // `at` is the slice rule's level.
      auto slice = [&](uint16_t bits, uint32_t at) -> uint32_t {
        uint32_t p = 0;
        if (bits & B::kOneColon) p = at + 1;
        if (bits & B::kTwoColons) p = std::max(p, at + 2);
        if (bits & B::kNoColon) p = std::max(p, bits & B::kWalrus ? at + 3 : at + 2);
        return p;
      };
      if (s.items == 1 && !s.trailing_comma && !(s.first & B::kStar)) {
        trailer = slice(s.first, 1);
      } else {
        // The first reading fails (a starred item, or a comma follows);
        // the gathered form reads the first item at 3, the others at 4.
        trailer = s.first & B::kStar ? 5 : std::max(slice(s.first, 1), slice(s.first, 3));
        if (s.items >= 2) {
          trailer = std::max({trailer, s.later & B::kStar ? 6u : 0u, slice(s.later & ~B::kStar, 4)});
        }
        if (s.trailing_comma) trailer = std::max(trailer, 6u);
      }
    }
    peak = std::max(peak, trailer);
    j = close + 1;
  }
  return peak;
}

size_t Parser::plan_first_reads_fully(size_t first, bool& parenthesized) {
  const uint32_t rule = level + kSimpleStatementRule;
  first_read_at[0] = SIZE_MAX;
  if (kinds[first] == Kind::OP && specifics[first] == STAR) {
    // star_target: '*' (!'*' star_target); the annotated target fails at
    // the "*" before it reads anything.
    if (!(kinds[first + 1] == Kind::OP && specifics[first + 1] == STAR)) {
      first_read_at[0] = first + 1;
      first_read_level[0] = rule + kReadByStarTargets + kReadAfterStar;
    }
    return 0;
  }
  first_read_at[0] = first;
  if (kinds[first] == Kind::OP && specifics[first] == LPAR) {
    // The annotated target's '(' single_target ')' reads the primary inside
    // the parenthesis first. When that form matches, its other alternative
    // is not tried, and star_targets is the first to read the whole primary.
    if (atom_end(first + 1)) {
      first_read_at[1] = first + 1;
      first_read_level[1] = rule + kReadInsideParenthesis;
    }
    size_t inner = single_target_end(first + 1);
    if (inner && kinds[inner] == Kind::OP && specifics[inner] == RPAR) {
      parenthesized = true;
      first_read_level[0] = rule + kReadByStarTargets;
      return inner + 1;
    }
  }
  first_read_level[0] = rule + kReadByAnnotatedTarget;
  // Where the statement's depth is far from the bound, whether CPython takes
  // the annotated form changes nothing: the expression ladder that it then
  // skips stays within the margin.
  if (level + kAnnotatedTargetMargin <= kMaxParserLevel) return 0;
  return subscript_attribute_end(first);
}

}  // namespace tw::parse
