// Parser state, token cursor and the two-pass driver.
//
// CPython parses a text once with plain error reporting and, only when that
// fails with a bare "invalid syntax", a second time with its detailed error
// rules switched on. A generic error stays at the furthest token the first
// pass examined. Tokenizer errors are then weighed against the parser's
// error the way CPython's full-source check does it.
#include "front/grammar/parser.h"

#include "front/lexer/lexer.h"
#include "front/unicode/nfkc.h"

namespace tw::parse {

namespace {

// Tokenizer errors that CPython raises only when the parser fetches the bad
// token; a parser error found before them wins.
bool loses_to_parser_error(std::string_view m) {
  return m == "too many levels of indentation" || m == "too many indentation levels" ||
         m == "unexpected EOF while parsing" || m == "inconsistent use of tabs and spaces in indentation" ||
         m == "unindent does not match any outer indentation level" ||
         m == "unexpected character after line continuation character";
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

Parser Parser::new_version(std::string_view source, uint8_t version) {
  Prepare prep(source);
  lex::Lexer<Prepare> lexer(source, prep, version, /*strict=*/true, /*byte_columns=*/true);
  std::optional<lex::LexError> lex_error = lexer.run();
  prep.finish();
  bool in_fstring = false;
  if (lex_error) {
    int open = 0;
    for (Kind k : prep.kinds) {
      if (k == Kind::FSTRING_START || k == Kind::TSTRING_START) ++open;
      if ((k == Kind::FSTRING_END || k == Kind::TSTRING_END) && open > 0) --open;
    }
    in_fstring = open > 0;
    prep.lexer_failed = true;
    lex::Token t;
    t.kind = Kind::ENDMARKER;
    t.start = t.end = source.size();
    t.owned_text = std::string();
    t.start_line = t.end_line = lex_error->line;
    t.start_col = t.end_col = 0;
    prep.push(std::move(t));
    prep.finish();
  }
  check_invariant(!prep.kinds.empty() && prep.kinds.back() == Kind::ENDMARKER, "token list without end marker");
  Parser p;
  p.kinds = std::move(prep.kinds);
  p.locs = std::move(prep.locs);
  p.specifics = std::move(prep.specifics);
  p.depths = std::move(prep.depths);
  p.spans = std::move(prep.spans);
  p.owned_texts = std::move(prep.owned_texts);
  p.comments = std::move(prep.comments);
  p.lexer_error = std::move(lex_error);
  p.lexer_in_fstring = in_fstring;
  p.source = source;
  p.version = version;
  return p;
}

std::string_view Parser::text_at(size_t i) {
  if (i >= kinds.size()) return {};
  examine(i);
  // Only a few tokens own text (those with a bare carriage return), most
  // files none: search only when `i` lies within the owned range.
  if (!owned_texts.empty() && i >= owned_texts.front().first && i <= owned_texts.back().first) return owned_text_at(i);
  auto [s, e] = spans[i];
  if (s == e) return {};
  check_invariant(s <= e && e <= source.size(), "token span outside the source");
  return source.substr(s, e - s);
}

std::string_view Parser::owned_text_at(size_t i) {
  auto it = std::lower_bound(owned_texts.begin(), owned_texts.end(), i,
                             [](const std::pair<size_t, std::string>& e, size_t k) { return e.first < k; });
  if (it != owned_texts.end() && it->first == i) return it->second;
  auto [s, e] = spans[i];
  if (s == e) return {};
  check_invariant(s <= e && e <= source.size(), "token span outside the source");
  return source.substr(s, e - s);
}

Ident Parser::ident_at(size_t i) {
  std::string_view t = text_at(i);
  // Identifiers are nearly always ASCII, which NFKC leaves as it is; in an
  // ASCII file, names (slices of the source) need no test at all.
  auto at = reinterpret_cast<uintptr_t>(t.data()), base = reinterpret_cast<uintptr_t>(source.data());
  bool in_source = at >= base && at - base + t.size() <= source.size();
  if (!(source_ascii && in_source) && !is_ascii(t)) t = nfkc(t, nfkc_scratch);
  return make_ident(arena, t);
}

bool Parser::expect_name(Ident& out) {
  if (kind() != Kind::NAME || is_hard_keyword(specifics[pos])) return error("invalid syntax");
  out = ident_at(pos);
  ++pos;
  return true;
}

bool Parser::expect_colon(bool forced) {
  if (eat(COLON)) return true;
  if (forced) return error("expected ':'");
  if (second_pass && kind() == Kind::NEWLINE) return error("expected ':'");
  return error("invalid syntax");
}

Loc Parser::last_content_end() const {
  for (size_t i = pos; i > 0; --i) {
    Kind k = kinds[i - 1];
    if (k != Kind::NEWLINE && k != Kind::INDENT && k != Kind::DEDENT) return locs[i - 1];
  }
  return Loc{0, 0, 0, 0};
}

size_t Parser::unclosed_bracket() const {
  size_t closers = 0;
  for (size_t i = kinds.size(); i > 0; --i) {
    if (kinds[i - 1] != Kind::OP) continue;
    uint8_t id = specifics[i - 1];
    if (is_close_bracket(id)) {
      ++closers;
    } else if (is_open_bracket(id)) {
      if (closers == 0) return i - 1;
      --closers;
    }
  }
  return SIZE_MAX;
}

bool Parser::parse_module(Module& out) {
  const size_t n = kinds.size();
  auto lexer_as_error = [&]() {
    // The tokenizer's offset 0 (an error before the first character of a
    // line) stays 0; it is not "take the column".
    err = ParseError{lexer_error->message, lexer_error->line, 0,
                     lexer_error->offset == 0 ? kOffsetZero : lexer_error->offset};
    has_err = true;
    return false;
  };
  auto finish = [&](StmtList& body) {
    out.body = body.freeze();
    out.arena = std::move(arena);
    return true;
  };

  source_ascii = is_ascii(source);

  // First pass.
  pos = 0;
  second_pass = false;
  has_err = false;
  StmtList body(arena);
  bool ok = module_rule(body);
  if (overflowed) return false;
  const size_t f1 = furthest;
  if (ok) {
    if (!lexer_error) return finish(body);
    return lexer_as_error();
  }
  if (lexer_error && f1 == n - 1) return lexer_as_error();

  ParseError e;
  if (err.message != "invalid syntax" && version == 0) {
    e = std::move(err);
  } else if (err.message != "invalid syntax") {
    // From 3.13 on CPython makes the second pass after any failure, and an
    // error raised there replaces the first pass's.
    e = std::move(err);
    pos = 0;
    second_pass = true;
    has_err = false;
    comma_checked.assign(n, 0);
    StmtList body2(arena);
    bool ok2 = module_rule(body2);
    if (overflowed) return false;
    if (lexer_error && furthest == n - 1) return lexer_as_error();
    if (!ok2 && err.message != "invalid syntax") e = std::move(err);
  } else {
    // Second pass, with the detailed error rules.
    const Kind k1 = kinds[f1];
    const Loc l1 = locs[f1];
    pos = 0;
    second_pass = true;
    has_err = false;
    comma_checked.assign(n, 0);
    StmtList body2(arena);
    bool ok2 = module_rule(body2);
    if (overflowed) return false;
    if (lexer_error && furthest == n - 1) return lexer_as_error();
    if (!ok2 && err.message != "invalid syntax") {
      e = std::move(err);
    } else if (k1 == Kind::INDENT) {
      e = ParseError{"unexpected indent", l1.line, l1.col, l1.end_col};
    } else if (k1 == Kind::DEDENT) {
      e = ParseError{"unexpected unindent", l1.line, l1.col, inner_dedent(f1) ? dedent_offset(l1.col) : 0};
    } else {
      e = ParseError{"invalid syntax", l1.line, l1.col, 0};
    }
  }

  // Arbitration with a tokenizer error further on.
  has_err = true;
  if (!lexer_error || e.message == "unexpected indent" || e.message == "unexpected unindent") {
    err = std::move(e);
    return false;
  }
  // CPython keeps a parser error found inside an f-string's expression over
  // the tokenizer error that follows it in the same f-string.
  if (lexer_in_fstring) {
    err = std::move(e);
    return false;
  }
  const std::string& t = lexer_error->message;
  if (ends_with(t, "was never closed")) {
    if (locs[furthest].line > lexer_error->line) return lexer_as_error();
    err = std::move(e);
    return false;
  }
  if (loses_to_parser_error(t)) {
    // These stop CPython's tokenizer without an exception of their own; it
    // then blames a bracket still open there, when the parser had got past
    // that bracket's line.
    size_t open = unclosed_bracket();
    if (open != SIZE_MAX && locs[furthest].line > locs[open].line) {
      std::string m = "'";
      m += specific_text(specifics[open]);
      m += "' was never closed";
      err = ParseError{std::move(m), locs[open].line, locs[open].col, 0};
      return false;
    }
    err = std::move(e);
    return false;
  }
  return lexer_as_error();
}

}  // namespace tw::parse
