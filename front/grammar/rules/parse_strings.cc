// String literals: a run of adjacent string, f-string and t-string pieces
// becomes one Constant (str or bytes), JoinedStr or TemplateStr.
//
// Plain pieces are decoded here (bytes) or by decode_str_version (str); the
// replacement fields of f-strings and t-strings are parsed with the
// expression rules, and their literal pieces are merged by merge_parts.
// Most f-string messages are second-pass messages: in the first pass they
// are plain "invalid syntax" at the same token.
#include <algorithm>
#include <string>
#include <vector>

#include "front/grammar/parser.h"
#include "front/literals/strings.h"

namespace tw::parse {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Python's escapes of a bytes literal. False with `error` set on a bad \x.
bool decode_bytes(std::string_view body, std::string& out, std::string& error) {
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i + 1 >= body.size()) {
      out.push_back(c);
      break;
    }
    char n = body[i + 1];
    switch (n) {
      case '\n': ++i; break;
      case '\\': case '\'': case '"': out.push_back(n); ++i; break;
      case 'a': out.push_back(7); ++i; break;
      case 'b': out.push_back(8); ++i; break;
      case 'f': out.push_back(12); ++i; break;
      case 'n': out.push_back(10); ++i; break;
      case 'r': out.push_back(13); ++i; break;
      case 't': out.push_back(9); ++i; break;
      case 'v': out.push_back(11); ++i; break;
      case 'x':
        if (i + 3 < body.size() + 0 && is_hex(body[i + 2]) && is_hex(body[i + 3])) {
          out.push_back(static_cast<char>(hex_value(body[i + 2]) * 16 + hex_value(body[i + 3])));
          i += 3;
        } else {
          error = "(value error) invalid \\x escape at position " + std::to_string(i);
          return false;
        }
        break;
      default:
        if (n >= '0' && n <= '7') {
          unsigned v = 0;
          size_t j = i + 1;
          for (int k = 0; k < 3 && j < body.size() && body[j] >= '0' && body[j] <= '7'; ++k, ++j) v = v * 8 + (body[j] - '0');
          out.push_back(static_cast<char>(v & 0xff));
          i = j - 1;
        } else {
          out.push_back(c);
        }
    }
  }
  return true;
}

constexpr std::string_view kUnicodeErrorPrefix = "(unicode error) ";

bool is_trailing_space(char32_t c) {
  if ((c >= 0x09 && c <= 0x0d) || c == 0x20) return true;
  if (c < 0x85) return false;
  switch (c) {
    case 0x85: case 0xa0: case 0x1680: case 0x2028: case 0x2029: case 0x202f: case 0x205f: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200a;
  }
}

// The literal stretches of a format specifier that hold text.
size_t literal_pieces(const std::vector<Part>& parts) {
  size_t n = 0;
  for (const Part& p : parts) n += p.is_literal() && !p.value.empty();
  return n;
}

}  // namespace

// The state of one run of pieces; see Parser::strings.
struct StringRun {
  std::vector<Part> parts;
  std::string bytes;
  bool some_str = false;
  bool some_bytes = false;
  bool some_fstring = false;
  int u_kind = -1;  // unset; then whether the first piece carried `u`
};

bool Parser::plain_string(size_t index, bool& is_bytes, bool& u, std::u32string& str, std::string& bytes) {
  std::string_view text = text_at(index);
  size_t q = text.find_first_of("'\"");
  check_invariant(q != std::string_view::npos, "string token without a quote");
  bool raw = false;
  for (char c : text.substr(0, q)) {
    char l = static_cast<char>(c | 0x20);
    if (l == 'r') raw = true;
    if (l == 'b') is_bytes = true;
    if (c == 'u') u = true;
  }
  std::string_view rest = text.substr(q);
  size_t quote = 1;
  if (rest.size() > 5 && (rest.substr(0, 3) == "'''" || rest.substr(0, 3) == "\"\"\"")) quote = 3;
  std::string_view body = rest.substr(quote, rest.size() - 2 * quote);
  std::string message;
  if (is_bytes) {
    for (char c : body)
      if (static_cast<unsigned char>(c) >= 0x80)
        return specific(locs[index], "bytes can only contain ASCII literal characters");
    std::string_view norm = normalize_newlines(body, string_text_scratch);
    if (raw) {
      bytes.append(norm);
    } else if (!decode_bytes(norm, bytes, message)) {
      return specific(locs[index], std::move(message));
    }
    return true;
  }
  if (!decode_str_version(body, raw, version, str, message)) return specific(locs[index], std::move(message));
  return true;
}

Expr* Parser::strings() {
  // Most runs are one plain literal: decode it straight into the arena.
  if (kind() == Kind::STRING) {
    Kind next = kind_at(pos + 1 < kinds.size() ? pos + 1 : pos);
    if (next != Kind::STRING && next != Kind::FSTRING_START && next != Kind::TSTRING_START) {
      size_t index = bump();
      bool is_bytes = false, u = false;
      string_scratch.clear();
      string_bytes_scratch.clear();
      if (!plain_string(index, is_bytes, u, string_scratch, string_bytes_scratch)) return Failure{};
      Expr* e = new_expr(ExprKind::Constant, locs[index]);
      if (is_bytes) {
        e->constant.value = Constant::of_bytes(
            arena.copy(reinterpret_cast<const uint8_t*>(string_bytes_scratch.data()), string_bytes_scratch.size()));
      } else {
        e->constant.value = Constant::of_str(arena.copy(string_scratch.data(), string_scratch.size()));
        if (u) e->constant.kind = make_ident(arena, "u");
      }
      return e;
    }
  }
  size_t start = pos;
  StringRun run;
  std::vector<std::pair<bool, size_t>> pieces;  // (is t-string, first token)
  std::u32string& decoded = string_scratch;  // never live across a nested rule
  for (;;) {
    Kind k = kind();
    if (k == Kind::STRING) {
      size_t index = bump();
      pieces.emplace_back(false, index);
      bool is_bytes = false, u = false;
      decoded.clear();
      if (!plain_string(index, is_bytes, u, decoded, run.bytes)) return Failure{};
      if (run.u_kind < 0) run.u_kind = u ? 1 : 0;
      if (is_bytes) {
        run.some_bytes = true;
      } else {
        run.parts.push_back(Part::plain_string(arena.copy(decoded.data(), decoded.size()), locs[index], u));
        run.some_str = true;
      }
      continue;
    }
    if (k == Kind::FSTRING_START || k == Kind::TSTRING_START) {
      bool tmpl = k == Kind::TSTRING_START;
      size_t index = bump();
      pieces.emplace_back(tmpl, index);
      if (!tmpl && run.u_kind < 0) run.u_kind = 0;
      std::string_view text = text_at(index);
      bool raw = text.find_first_of("rR") != std::string_view::npos;
      if (!string_body(raw, run.parts, false, tmpl)) return Failure{};
      if (!at_kind(tmpl ? Kind::TSTRING_END : Kind::FSTRING_END))
        return demote(locs[pos], tmpl ? "t-string: expecting '}'" : "f-string: expecting '}'");
      bump();
      run.some_fstring = true;
      continue;
    }
    break;
  }
  Loc loc = span(start);
  bool any_t = false;
  for (auto& p : pieces) any_t |= p.first;
  if (any_t) {
    for (size_t i = 1; i < pieces.size(); ++i) {
      if (pieces[i].first != pieces[0].first) {
        if (!second_pass) return error("invalid syntax");
        return specific(locs[pieces[i - 1].second], "cannot mix t-string literals with string or bytes literals");
      }
    }
    Expr* e = new_expr(ExprKind::TemplateStr, loc);
    e->template_str.values = merge_parts(run.parts, false, arena);
    return e;
  }
  if (run.some_bytes) {
    if (run.some_str || run.some_fstring) return error("cannot mix bytes and nonbytes literals");
    Expr* e = new_expr(ExprKind::Constant, loc);
    e->constant.value =
        Constant::of_bytes(arena.copy(reinterpret_cast<const uint8_t*>(run.bytes.data()), run.bytes.size()));
    return e;
  }
  if (run.some_fstring) {
    Expr* e = new_expr(ExprKind::JoinedStr, loc);
    e->joined_str.values = merge_parts(run.parts, false, arena);
    return e;
  }
  decoded.clear();
  for (const Part& p : run.parts) decoded.append(p.value.begin(), p.value.end());
  Expr* e = new_expr(ExprKind::Constant, loc);
  e->constant.value = Constant::of_str(arena.copy(decoded.data(), decoded.size()));
  if (run.u_kind == 1) e->constant.kind = make_ident(arena, "u");
  return e;
}

template <class Parts>
bool Parser::string_body(bool raw, Parts& parts, bool in_spec, bool tmpl) {
  const char* letter = tmpl || (in_spec && template_spec) ? "t" : "f";
  auto fail = [&](const std::string& what) { return demote(locs[pos], std::string(letter) + "-string: " + what); };
  std::u32string& decoded = string_scratch;  // never live across a nested rule
  std::string message;
  // CPython decodes a string's literal stretches once the whole string has
  // parsed, and places the first bad one at its closing quote; a stretch of
  // a specifier is decoded at once, and its error is a UnicodeDecodeError.
  std::string pending;
  for (;;) {
    Kind k = kind();
    if (k == Kind::FSTRING_MIDDLE || k == Kind::TSTRING_MIDDLE) {
      size_t index = bump();
      std::string_view text = text_at(index);
      decoded.clear();
      // Before 3.14 a specifier's text is decoded with escapes even in a raw
      // f-string ("rf'{x:\\n}'" holds a line feed).
      bool raw_text = raw && (!in_spec || version >= 2);
      if (!decode_str_version(text, raw_text, version, decoded, message)) {
        if (in_spec) {
          std::string_view m = message;
          if (m.rfind(kUnicodeErrorPrefix, 0) == 0) m.remove_prefix(kUnicodeErrorPrefix.size());
          return raise("UnicodeDecodeError", locs[index], std::string(m));
        }
        if (pending.empty()) pending = message;
        decoded.clear();
      }
      Loc loc = locs[index];
      // A doubled brace: the constant covers both. From 3.13 on "{{" is one
      // in a specifier too, after a nested field; "}}" never is there.
      if (!text.empty() && (text.back() == '{' || text.back() == '}') &&
          (!in_spec || (version >= 1 && text.back() == '{'))) {
        size_t end = spans[index].second;
        bool doubled = spans[index].first != end && end < source.size() && source[end] == text.back();
        if (doubled && !raw && text.back() == '}') {
          size_t n = text.rfind("\\N{");
          if (n != std::string_view::npos && text.find('}', n) == text.size() - 1) doubled = false;
        }
        if (doubled) loc.end_col += 1;
      }
      parts.push_back(Part::literal(arena.copy(decoded.data(), decoded.size()), loc, false));
      continue;
    }
    if (k == Kind::FSTRING_END || k == Kind::TSTRING_END) {
      if (!pending.empty()) return specific(locs[pos], std::move(pending));
      if (!in_spec) return true;
      return fail("expecting '}', or format specs");
    }
    if (at(LBRACE)) {
      if (!replacement_field(raw, parts, tmpl)) return false;
      continue;
    }
    if (in_spec && at(RBRACE)) return true;
    return fail("expecting '}'");
  }
}

// The first "!=" token among a field's tokens [first, end) that stands
// outside brackets and outside nested strings; 0 when there is none.
size_t Parser::not_equal_at_field_level(size_t first, size_t end) {
  int depth = 0;
  int strings = 0;
  for (size_t i = first; i < end; ++i) {
    Kind k = kinds[i];
    if (k == Kind::FSTRING_START || k == Kind::TSTRING_START) {
      ++strings;
    } else if (k == Kind::FSTRING_END || k == Kind::TSTRING_END) {
      --strings;
    } else if (strings == 0 && k == Kind::OP) {
      uint8_t id = spec_at(i);
      if (id == LPAR || id == LSQB || id == LBRACE) ++depth;
      else if (id == RPAR || id == RSQB || id == RBRACE) --depth;
      else if (id == NOTEQUAL && depth == 0) return i;
    }
  }
  return 0;
}

// Whether a comment stands in a replacement field between its "{" and the
// token `end`, outside the strings nested in its expression (their comments
// belong to their own fields).
bool Parser::field_comment(size_t lbrace, size_t end) {
  size_t lo = spans[lbrace].second, hi = spans[end].first;
  auto it = std::lower_bound(comments.begin(), comments.end(), std::make_pair(lo, size_t{0}));
  if (it == comments.end() || it->first >= hi) return false;
  // Rare: walk the field's tokens and skip the nested strings.
  uint32_t depth = 0;
  size_t nested_start = 0;
  for (size_t i = lbrace + 1; i < end && it != comments.end() && it->first < hi; ++i) {
    Kind k = kinds[i];
    if (k == Kind::FSTRING_START || k == Kind::TSTRING_START) {
      if (depth++ == 0) nested_start = spans[i].first;
    } else if ((k == Kind::FSTRING_END || k == Kind::TSTRING_END) && depth > 0 && --depth == 0) {
      // Comments before this nested string are the field's own.
      if (it->first < nested_start) return true;
      while (it != comments.end() && it->first < spans[i].second) ++it;
    }
  }
  return it != comments.end() && it->first < hi;
}

template <class Parts>
bool Parser::replacement_field(bool raw, Parts& parts, bool tmpl) {
  WeightedNest nest(*this, format_spec_depth > 0 ? kSpecifierFieldWeight : kReplacementFieldWeight);
  if (!nest) return false;
  // The fields of a t-string's specifier are FormattedValues, but their
  // messages name the t-string.
  const char* letter = tmpl || template_spec ? "t" : "f";
  auto fail = [&](const std::string& what) { return demote(locs[pos], std::string(letter) + "-string: " + what); };
  size_t lbrace = bump();
  uint8_t id = spec();
  if (id == EXCLAMATION || id == COLON || id == EQUAL || id == RBRACE)
    return fail(std::string("valid expression required before '") + std::string(specific_text(id)) + "'");
  size_t expr_start = pos;
  ++fstring_fields;
  // A string inside the field's expression counts its own specifiers.
  uint32_t saved_spec_depth = format_spec_depth;
  bool saved_template_spec = template_spec;
  format_spec_depth = 0;
  template_spec = false;
  Expr* value = at(KW_YIELD) ? yield_expression() : star_expressions();
  format_spec_depth = saved_spec_depth;
  template_spec = saved_template_spec;
  --fstring_fields;
  if (!value) {
    if (second_pass && !overflowed && error_is_invalid_syntax()) {
      pos = expr_start;
      return fail("expecting a valid expression after '{'");
    }
    return false;
  }
  id = spec();
  if (id != EQUAL && id != EXCLAMATION && id != COLON && id != RBRACE)
    return fail("expecting '=', or '!', or ':', or '}'");
  size_t expr_begin = spans[lbrace].second;
  bool debug = false;
  bool debug_failed = false;
  std::string debug_error;
  size_t debug_index = 0;
  if (id == EQUAL) {
    size_t equal = bump();
    debug = true;
    size_t after = spans[pos].first;
    // CPython's tokenizer ends a field's expression text at the first "!"
    // outside brackets, the one of "!=" too, so "f'{x!=y=}'" shows "x".
    // 3.14 moves that end to a conversion's "!" or the closing "}", and
    // keeps the early one only when a specifier follows.
    if (version < 2 || spec() == COLON) {
      size_t bang = not_equal_at_field_level(expr_start, equal);
      if (bang) after = spans[bang].first;
    }
    std::string text = expression_text(source.substr(expr_begin, after - expr_begin), version,
                                       version >= 2 && field_comment(lbrace, pos));
    std::u32string& cps = string_scratch;
    cps.clear();
    // Before 3.14 the text of a field outside a format specifier is decoded
    // like the f-string's literal text: its escapes count, and a bad one
    // refuses the file once the field is closed.
    bool decode = version < 2 && format_spec_depth == 0 && !raw;
    if (!decode_str_version(text, !decode, version, cps, debug_error) && decode) {
      cps.clear();
      debug_failed = true;
    }
    Loc loc{locs[lbrace].end_line, locs[lbrace].end_col, locs[pos].line, locs[pos].col};
    debug_index = parts.size();
    parts.push_back(Part::literal(arena.copy(cps.data(), cps.size()), loc, false));
    id = spec();
    if (id != EXCLAMATION && id != COLON && id != RBRACE) return fail("expecting '!', or ':', or '}'");
  }
  Constant str_value{};
  if (tmpl) {
    size_t stop = spans[pos].first;
    std::string text =
        expression_text(source.substr(expr_begin, stop - expr_begin), version, field_comment(lbrace, pos));
    std::u32string& cps = string_scratch;
    cps.clear();
    std::string err;
    decode_str_version(text, true, version, cps, err);
    while (!cps.empty() && (cps.back() == U'=' || is_trailing_space(cps.back()))) cps.pop_back();
    str_value = Constant::of_str(arena.copy(cps.data(), cps.size()));
  }
  int64_t conversion = -1;
  size_t bad_conversion_name = 0;
  auto bad_conversion = [&](size_t name, const char* l) {
    return specific(locs[name], std::string(l) + "-string: invalid conversion character '" +
                                    std::string(text_at(name)) + "': expected 's', 'r', or 'a'");
  };
  if (at(EXCLAMATION)) {
    size_t bang = bump();
    if (at(COLON) || at(RBRACE)) return fail("missing conversion character");
    if (kind() != Kind::NAME) return fail("invalid conversion character");
    size_t name = bump();
    if (locs[name].line != locs[bang].line || locs[name].col != locs[bang].end_col) {
      return specific(locs[bang], std::string(letter) +
                                      (version >= 2 ? "-string: conversion type must come right after the exclamation mark"
                                                    : "-string: conversion type must come right after the exclamanation mark"));
    }
    std::string_view conv = text_at(name);
    if (conv != "a" && conv != "r" && conv != "s") {
      // Before 3.14 CPython judges the letter only once the field is closed.
      if (version >= 2) return bad_conversion(name, letter);
      bad_conversion_name = name;
    } else {
      conversion = conv[0];
    }
    if (!(at(COLON) || at(RBRACE))) return fail("expecting ':' or '}'");
  }
  Expr* format_spec = nullptr;
  if (at(COLON)) {
    size_t colon = bump();
    std::vector<Part> spec_parts;
    ++format_spec_depth;
    bool saved_template_spec = template_spec;
    template_spec = template_spec || tmpl;
    bool ok = string_body(raw, spec_parts, true, false);
    template_spec = saved_template_spec;
    --format_spec_depth;
    if (!ok) return false;
    Span<Expr*> values = merge_parts(spec_parts, version == 0, arena);
    if (values.size() == 1 && values[0]->kind == ExprKind::Constant &&
        values[0]->constant.value.kind == ConstantKind::Str && values[0]->constant.value.str.empty())
      values = Span<Expr*>{};
    const Loc& last = locs[pos - 1];
    Loc spec_loc{locs[colon].line, locs[colon].col, last.end_line, last.end_col};
    if (version >= 1 && values.size() == 1 && values[0]->kind == ExprKind::Constant &&
        literal_pieces(spec_parts) > 1) {
      // From 3.13 on a specifier of several literal stretches and no field
      // (split by a named escape) is concatenated like adjacent strings,
      // into a bare Constant; 3.14 places it at the whole specifier.
      format_spec = values[0];
      if (version >= 2) format_spec->loc = spec_loc;
    } else {
      format_spec = new_expr(ExprKind::JoinedStr, spec_loc);
      format_spec->joined_str.values = values;
    }
    // Without a conversion the self-documenting text ends where the
    // specifier's node starts, which for a bare Constant is not the ":".
    if (debug && conversion < 0 && !bad_conversion_name) {
      parts[debug_index].loc.end_line = format_spec->loc.line;
      parts[debug_index].loc.end_col = format_spec->loc.col;
    }
  }
  if (!at(RBRACE)) return fail("expecting '}'");
  bump();
  if (bad_conversion_name) return bad_conversion(bad_conversion_name, letter);
  if (debug_failed) return error(std::move(debug_error));
  // 3.13 and 3.14 build no text for a self-documenting field inside a
  // specifier that is itself inside one ("f'{a:{b:{c=}}}'"), and the
  // tree's validation refuses the file with a ValueError.
  if (debug && version >= 1 && format_spec_depth >= 2)
    return raise("ValueError", locs[lbrace], "field 'value' is required for Constant");
  if (conversion < 0 && debug && !format_spec) conversion = 'r';
  Expr* e = new_expr(tmpl ? ExprKind::Interpolation : ExprKind::FormattedValue, span(lbrace));
  if (tmpl) {
    e->interpolation.value = value;
    e->interpolation.str = str_value;
    e->interpolation.conversion = conversion;
    e->interpolation.format_spec = format_spec;
  } else {
    e->formatted_value.value = value;
    e->formatted_value.conversion = conversion;
    e->formatted_value.format_spec = format_spec;
  }
  parts.push_back(Part::field(e));
  return true;
}

}  // namespace tw::parse
