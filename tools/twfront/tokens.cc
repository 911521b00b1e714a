// twfront tokens: what `python3.N -m tokenize -e FILE` prints.
//
// The ENCODING line from the file's coding declaration, then one line per
// token with CPython's exact operator names, positions and repr() of the
// token text, all padded as tokenize pads them. tokenize collects every token
// before printing, so a file it refuses prints no tokens: the answer is then
// only the "error: LINE:COL: MESSAGE" line.
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

#include "lexer/identifier_tables.h"
#include "lexer/lexer.h"
#include "tools/twfront/twfront.h"

namespace tw::front {
namespace {

const char* exact_name(std::string_view op) {
  struct Entry {
    const char* text;
    const char* name;
  };
  static const Entry table[] = {
      {"!", "EXCLAMATION"}, {"!=", "NOTEQUAL"}, {"%", "PERCENT"}, {"%=", "PERCENTEQUAL"},
      {"&", "AMPER"}, {"&=", "AMPEREQUAL"}, {"(", "LPAR"}, {")", "RPAR"},
      {"*", "STAR"}, {"**", "DOUBLESTAR"}, {"**=", "DOUBLESTAREQUAL"}, {"*=", "STAREQUAL"},
      {"+", "PLUS"}, {"+=", "PLUSEQUAL"}, {",", "COMMA"}, {"-", "MINUS"},
      {"-=", "MINEQUAL"}, {"->", "RARROW"}, {".", "DOT"}, {"...", "ELLIPSIS"},
      {"/", "SLASH"}, {"//", "DOUBLESLASH"}, {"//=", "DOUBLESLASHEQUAL"}, {"/=", "SLASHEQUAL"},
      {":", "COLON"}, {":=", "COLONEQUAL"}, {";", "SEMI"}, {"<", "LESS"},
      {"<<", "LEFTSHIFT"}, {"<<=", "LEFTSHIFTEQUAL"}, {"<=", "LESSEQUAL"}, {"=", "EQUAL"},
      {"==", "EQEQUAL"}, {">", "GREATER"}, {">=", "GREATEREQUAL"}, {">>", "RIGHTSHIFT"},
      {">>=", "RIGHTSHIFTEQUAL"}, {"@", "AT"}, {"@=", "ATEQUAL"}, {"[", "LSQB"},
      {"]", "RSQB"}, {"^", "CIRCUMFLEX"}, {"^=", "CIRCUMFLEXEQUAL"}, {"{", "LBRACE"},
      {"|", "VBAR"}, {"|=", "VBAREQUAL"}, {"}", "RBRACE"}, {"~", "TILDE"},
  };
  for (const auto& e : table) {
    if (op == e.text) return e.name;
  }
  return "OP";
}

// repr() of a str, with the printable set of the version's Unicode.
// TEMPORARY until parser/repr.h lands.
void write_repr(std::string& out, std::string_view s, uint8_t version) {
  bool has_sq = s.find('\'') != std::string_view::npos, has_dq = s.find('"') != std::string_view::npos;
  char q = has_sq && !has_dq ? '"' : '\'';
  const auto& np = lex::identifier_tables(version).NONPRINTABLE;
  out += q;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    char32_t c = lex::detail::decode_at(s, i);
    size_t len = lex::detail::utf8_len(b);
    if (c == static_cast<char32_t>(q) || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (lex::in_ranges(np, c)) {
      char buf[16];
      if (c < 0x100) std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
      else if (c < 0x10000) std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      else std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(c));
      out += buf;
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out += q;
}

void pad(std::string& out, size_t from, size_t width) {
  size_t chars = lex::detail::count_chars(out, from, out.size());
  if (chars < width) out.append(width - chars, ' ');
}

// The encoding name tokenize reports, from a coding declaration on one of
// the first two lines (as tokenize.detect_encoding normalises it).
std::string encoding_name(std::string_view text) {
  auto line_at = [&](size_t at) {
    size_t e = text.find('\n', at);
    return text.substr(at, e == std::string_view::npos ? text.size() - at : e + 1 - at);
  };
  auto cookie = [](std::string_view line) -> std::string {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\f')) ++i;
    if (i >= line.size() || line[i] != '#') return "";
    for (size_t k = line.find("coding", i); k != std::string_view::npos; k = line.find("coding", k + 1)) {
      size_t j = k + 6;
      if (j >= line.size() || (line[j] != ':' && line[j] != '=')) continue;
      ++j;
      while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
      size_t e = j;
      while (e < line.size() && (isalnum(static_cast<unsigned char>(line[e])) || line[e] == '-' || line[e] == '_' ||
                                 line[e] == '.')) {
        ++e;
      }
      if (e > j) return std::string(line.substr(j, e - j));
    }
    return "";
  };
  auto blank = [](std::string_view line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\f')) ++i;
    return i == line.size() || line[i] == '#' || line[i] == '\r' || line[i] == '\n';
  };
  std::string_view first = line_at(0);
  std::string enc = cookie(first);
  if (enc.empty() && blank(first) && first.size() < text.size()) enc = cookie(line_at(first.size()));
  if (enc.empty()) return "utf-8";
  std::string low;
  for (char c : enc.substr(0, 12)) low += c == '_' ? '-' : static_cast<char>(tolower(static_cast<unsigned char>(c)));
  auto starts = [&](const char* p) { return low.rfind(p, 0) == 0; };
  if (low == "utf-8" || starts("utf-8-")) return "utf-8";
  if (low == "latin-1" || low == "iso-8859-1" || low == "iso-latin-1" || starts("latin-1-") || starts("iso-8859-1-") ||
      starts("iso-latin-1-")) {
    return "iso-8859-1";
  }
  return enc;
}

void tokens(const Options& opts, std::string_view text, std::string& out) {
  uint8_t version = lex::version_index(opts.minor);
  lex::TokenList list;
  list.tokens.reserve(text.size() / 6 + 16);
  lex::Lexer<lex::TokenList> lexer(text, list, version, false, false);
  if (auto err = lexer.run()) {
    out += "error: " + std::to_string(err->line) + ":" + std::to_string(err->offset) + ": " + err->message + "\n";
    return;
  }
  auto line = [&](const std::string& range, const char* name, std::string_view s) {
    size_t from = out.size();
    out += range;
    pad(out, from, 20);
    from = out.size();
    out += name;
    pad(out, from, 15);
    from = out.size();
    write_repr(out, s, version);
    pad(out, from, 15);
    out += '\n';
  };
  line("0,0-0,0:", "ENCODING", encoding_name(text));
  for (const auto& t : list.tokens) {
    std::string range = std::to_string(t.start_line) + "," + std::to_string(t.start_col) + "-" +
                        std::to_string(t.end_line) + "," + std::to_string(t.end_col) + ":";
    std::string_view s = t.text(text);
    const char* name = t.kind == lex::Kind::OP ? exact_name(s) : lex::kind_name(t.kind);
    line(range, name, s);
  }
}

}  // namespace

TWFRONT_SUBCOMMAND(tokens, tokens);

}  // namespace tw::front
