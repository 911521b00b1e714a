// Statement dispatch and blocks: the top rules of the grammar.
//
// The module rule reads statements to the end of input; `statement` picks the
// rule by the first token (decorators, async forms, compound keywords, the
// soft keyword `match`); `block` reads the body of a compound statement,
// either indented or on the colon's line.
#include <string>

#include "front/grammar/parser.h"

namespace tw::parse {

bool Parser::module_rule(StmtList& body) {
  for (;;) {
    Kind k = kind();
    if (k == Kind::ENDMARKER) return true;
    if (k == Kind::NEWLINE) {
      ++pos;
      continue;
    }
    if (!statement(body)) return false;
  }
}

bool Parser::statement(StmtList& body) {
  Nest nest(*this);
  if (!nest) return false;
  Kind k = kind();
  if (k == Kind::INDENT) {
    const Loc& l = locs[pos];
    return set_error("unexpected indent", l.line, l.col, l.end_col);
  }
  uint8_t id = specifics[pos];
  if (id == AT) {
    ArenaVec<Expr*> decorators(arena);
    while (eat(AT)) {
      if (second_pass && !check_named_expression(false)) return false;
      Expr* d = nullptr;
      {
        StatementAdjust adjust(*this, kDecoratorAdjust);
        d = named_expression_arg();
      }
      if (!d) return false;
      decorators.push(d);
      if (kind() != Kind::NEWLINE) return error("invalid syntax");
      ++pos;
    }
    size_t s = pos;
    Stmt* st = nullptr;
    if (at(KW_CLASS)) {
      st = class_def(decorators.freeze());
    } else {
      bool is_async = eat(KW_ASYNC);
      if (!at(KW_DEF)) return error("invalid syntax");
      st = function_def(s, is_async, decorators.freeze());
    }
    if (!st) return false;
    body.push(st);
    return true;
  }
  if (k != Kind::NAME) return simple_statements(body);
  Stmt* st = nullptr;
  switch (id) {
    case KW_ASYNC: {
      size_t a = bump();
      uint8_t next = spec();
      if (next == KW_DEF) {
        st = function_def(a, true, {});
      } else if (next == KW_FOR) {
        st = for_statement(a, true);
      } else if (next == KW_WITH) {
        st = with_statement(a, true);
      } else {
        return error("invalid syntax");
      }
      break;
    }
    case KW_CLASS: st = class_def({}); break;
    case KW_DEF: st = function_def(pos, false, {}); break;
    case KW_FOR: st = for_statement(pos, false); break;
    case KW_IF: st = if_statement(); break;
    case KW_TRY: st = try_statement(); break;
    case KW_WHILE: st = while_statement(); break;
    case KW_WITH: st = with_statement(pos, false); break;
    case SOFT_MATCH: {
      int r = try_match_statement(body);
      if (r > 0) return true;
      if (r < 0) return false;
      return simple_statements(body);
    }
    default: return simple_statements(body);
  }
  if (!st) return false;
  body.push(st);
  return true;
}

namespace {

// Levels CPython's rules spend between a compound statement and the
// statements of its indented block beyond the ones we count (measured); a
// block on the header's line takes two fewer.
uint32_t block_weight(uint8_t keyword) {
  switch (keyword) {
    case KW_IF:
    case KW_ELIF: return 4;
    case KW_DEF:
    case KW_CLASS: return 6;
    case KW_EXCEPT:
    case SOFT_CASE: return 7;
    default: return 5;  // for, while, with, try
  }
}

}  // namespace

bool Parser::block(Span<Stmt*>& out, const char* what, size_t keyword, uint8_t owner) {
  StmtList body(arena);
  const bool indented = kind() == Kind::NEWLINE;
  // CPython reaches an "else" or "finally" block through a rule of its own,
  // one level below its statement's first block.
  const uint32_t weight = owner ? block_weight(owner) + 1 : block_weight(specifics[keyword]);
  WeightedNest nest(*this, weight - (indented ? 0 : 2));
  if (!nest) return false;
  if (indented) {
    ++pos;
    if (kind() != Kind::INDENT) {
      if (!second_pass) return error("invalid syntax");
      std::string m = "expected an indented block after ";
      m += what;
      m += " on line ";
      m += std::to_string(locs[keyword].line);
      return error(std::move(m));
    }
    ++pos;
    for (;;) {
      Kind k = kind();
      if (k == Kind::DEDENT || k == Kind::ENDMARKER) {
        // CPython's statement loop tries one more statement at the end of
        // the block (a statement and a simple statement around the peak).
        if (!peak_fits(2 + kStatementPeak)) return false;
        if (k == Kind::DEDENT) ++pos;
        break;
      }
      if (!statement(body)) return false;
    }
  } else {
    if (!simple_statements(body)) return false;
  }
  out = body.freeze();
  return true;
}

}  // namespace tw::parse
