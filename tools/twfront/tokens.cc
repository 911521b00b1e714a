// twfront tokens: what `python3.N -m tokenize -e FILE` prints.
//
// The ENCODING line from the file's coding declaration, then one line per
// token with CPython's exact operator names, positions and repr() of the
// token text, all padded as tokenize pads them. tokenize collects every token
// before printing, so a file it refuses prints no tokens: the answer is then
// only the "error: LINE:COL: MESSAGE" line.
#include <cctype>
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "front/lexer/lexer.h"
#include "front/tree/repr.h"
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

// 3.12's tokenize converts the end of a string that spans lines from bytes
// to characters over the text of its first line instead of its last: the end
// column is the number of characters in as many bytes from the start of the
// token's first line as the end lies from the start of its last line. 3.13
// counts on the right line.
uint32_t end_col_312(std::string_view text, const lex::Token& t) {
  auto line_start = [&](size_t at) {
    while (at > 0 && text[at - 1] != '\n' && text[at - 1] != '\r') --at;
    return at;
  };
  size_t first = line_start(t.start), last = line_start(t.end);
  size_t to = std::min(text.size(), first + (t.end - last));
  return lex::detail::count_chars(text, first, to);
}

// Whether the first NUL lies on the lines that tokenize.detect_encoding
// checks: the first, and the second after a blank or comment first line.
bool nul_in_encoding_lines(std::string_view text) {
  size_t nul = text.find('\0'), e1 = text.find('\n');
  if (e1 == std::string_view::npos || nul <= e1) return true;
  size_t i = 0;
  while (i < e1 && (text[i] == ' ' || text[i] == '\t' || text[i] == '\f')) ++i;
  bool blank = i == e1 || text[i] == '#' || text[i] == '\r';
  size_t e2 = text.find('\n', e1 + 1);
  return blank && (e2 == std::string_view::npos || nul <= e2);
}

void tokens(const Options& opts, std::string_view text, std::string& out) {
  uint8_t version = lex::version_index(opts.minor);
  lex::TokenList list;
  list.tokens.reserve(text.size() / 6 + 16);
  lex::Lexer<lex::TokenList> lexer(text, list, version, false, false);
  if (auto err = lexer.run()) {
    std::string where = std::to_string(err->line) + ":" + std::to_string(err->offset);
    if (version == 2 && err->message == "source code cannot contain null bytes" && nul_in_encoding_lines(text)) {
      where = "None:None";  // 3.14's encoding detection refuses it, without a position
    }
    out += "error: " + where + ": " + err->message + "\n";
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
    parse::write_ident(out, s);
    pad(out, from, 15);
    out += '\n';
  };
  line("0,0-0,0:", "ENCODING", encoding_name(text));
  for (const auto& t : list.tokens) {
    uint32_t end_col = t.end_col;
    if (version == 0 && t.start_line != t.end_line && (t.kind == lex::Kind::STRING || t.kind == lex::Kind::FSTRING_MIDDLE)) {
      end_col = end_col_312(text, t);
    }
    std::string range = std::to_string(t.start_line) + "," + std::to_string(t.start_col) + "-" +
                        std::to_string(t.end_line) + "," + std::to_string(end_col) + ":";
    std::string_view s = t.text(text);
    const char* name = t.kind == lex::Kind::OP ? exact_name(s) : lex::kind_name(t.kind);
    line(range, name, s);
  }
}

struct CountSink {
  size_t count = 0;
  void push(lex::Token) { ++count; }
};

// twfront lex: the tokenizer in the parser's setting (strict, byte columns):
// "ok" or its one error, as compile() would place it when the tokenizer's
// error is the one reported.
void lex_strict(const Options& opts, std::string_view text, std::string& out) {
  CountSink sink;
  lex::Lexer<CountSink> lexer(text, sink, lex::version_index(opts.minor), true, true);
  if (auto err = lexer.run()) {
    out += "error: " + std::to_string(err->line) + ":" + std::to_string(err->offset) + ": " + err->message + "\n";
  } else {
    out += "ok\n";
  }
}

}  // namespace

TWFRONT_SUBCOMMAND(tokens, tokens);
TWFRONT_SUBCOMMAND(lex, lex_strict);

}  // namespace tw::front
