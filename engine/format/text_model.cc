// The formatter's text views: see text_model.h.
//
// Everything here is one linear pass over its input. The protected-line
// rules are the formatter's promise to leave alone what it cannot re-lay
// safely: a comment line (trailing blanks inside a comment are part of the
// comment token), a multi-line string, a backslash continuation, and the
// ranges a user switched off with "fmt" directives.
#include "engine/format/text_model.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/base/source.h"
#include "engine/base/words.h"
#include "engine/format/tree_equal.h"
#include "front/base/scratch.h"
#include "front/grammar/lib.h"
#include "front/lexer/lexer.h"
#include "front/lexer/version.h"
#include "front/symtable/compile.h"
#include "front/tree/visitor.h"

namespace tw::engine {

namespace {

// Decodes the character starting at byte `i` of valid UTF-8 and advances `i`.
// Malformed input yields the byte itself, so a scan never stalls.
char32_t next_char(std::string_view s, size_t& i) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (b < 0xC0 && b >= 0x80) n = 1;
  if (i + n > s.size()) n = 1;
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return c;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool has_non_ascii(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ull) return true;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return true;
  return false;
}

enum class Directive : uint8_t { Off, On, Skip };

// The first formatter directive in a comment's text: at some "#", optional
// Python white space, "fmt:", optional white space, then "off", "on" or
// "skip" as a whole word.
std::optional<Directive> find_directive(std::string_view text) {
  for (size_t hash = text.find('#'); hash != std::string_view::npos; hash = text.find('#', hash + 1)) {
    std::string_view rest = python_strip_start(text.substr(hash + 1));
    if (rest.substr(0, 4) != "fmt:") continue;
    rest = python_strip_start(rest.substr(4));
    static constexpr std::pair<std::string_view, Directive> kWords[] = {
        {"off", Directive::Off}, {"on", Directive::On}, {"skip", Directive::Skip}};
    for (const auto& [word, directive] : kWords) {
      if (rest.substr(0, word.size()) != word) continue;
      if (rest.size() == word.size()) return directive;
      size_t i = word.size();
      if (!is_word_char(next_char(rest, i))) return directive;
    }
  }
  return std::nullopt;
}

struct Fstrings : parse::Visitor<Fstrings> {
  LineSet* out = nullptr;
  void visit_expr(const parse::Expr& e) {
    if (e.kind == parse::ExprKind::JoinedStr || e.kind == parse::ExprKind::TemplateStr) {
      for (uint32_t l = e.loc.line; l <= e.loc.end_line && l != 0; ++l) out->insert(l);
    }
    parse::walk_expr(*this, e);
  }
};

}  // namespace

namespace format {

std::string normalize_newlines(std::string_view text) {
  size_t cr = text.find('\r');
  if (cr == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  while (cr != std::string_view::npos) {
    out.append(text.substr(start, cr - start));
    out.push_back('\n');
    start = cr + 1;
    if (start < text.size() && text[start] == '\n') ++start;
    cr = text.find('\r', start);
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace format

std::vector<std::string_view> split_line_ends(std::string_view text) {
  std::vector<std::string_view> pieces;
  bool has_cr = text.find('\r') != std::string_view::npos;
  size_t start = 0;
  for (;;) {
    size_t i = has_cr ? text.find_first_of("\r\n", start) : text.find('\n', start);
    if (i == std::string_view::npos) break;
    pieces.push_back(text.substr(start, i - start));
    size_t len = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    pieces.push_back(text.substr(i, len));
    start = i + len;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

namespace {

std::optional<FormatError> null_byte_refusal(std::string_view text) {
  if (text.find('\0') != std::string_view::npos)
    return FormatError::refused("source code string cannot contain null bytes");
  return std::nullopt;
}

std::optional<FormatError> compile_refusal(const parse::Module& module) {
  parse::CompileError error;
  if (!parse::compile::check(module.body, lex::configured_version(), error))
    return FormatError::syntax(std::move(error.message), error.line);
  return std::nullopt;
}

// Whether `module` has the tree of `checked`; false without `checked`.
bool same_as(const parse::Module& module, const parse::Module* checked, bool* same) {
  bool equal = checked != nullptr && same_tree(module.body, checked->body);
  if (same) *same = equal;
  return equal;
}

}  // namespace

FormatResult<parse::Module> parse_checked(std::string_view text) { return parse_checked_like(text, nullptr); }

FormatResult<parse::Module> parse_checked_like(std::string_view text, const parse::Module* checked, bool* same) {
  if (std::optional<FormatError> error = null_byte_refusal(text)) return std::move(*error);
  uint8_t version = lex::configured_version();
  parse::Parsed parsed = parse::parse_version(text, version);
  if (!parsed.ok()) {
    parse::SyntaxErrorTuple t = parse::syntax_error_tuple(text, std::move(*parsed.error));
    return FormatError::syntax(std::move(t.message), t.line);
  }
  if (!same_as(parsed.module, checked, same))
    if (std::optional<FormatError> error = compile_refusal(parsed.module)) return std::move(*error);
  return std::move(parsed.module);
}

std::optional<FormatError> check_parsed(std::string_view normalized, const parse::Module& module) {
  if (std::optional<FormatError> error = null_byte_refusal(normalized)) return error;
  return compile_refusal(module);
}

std::optional<FormatError> check_parsed_like(std::string_view normalized, const parse::Module& module,
                                             const parse::Module* checked, bool* same) {
  if (std::optional<FormatError> error = null_byte_refusal(normalized)) return error;
  if (same_as(module, checked, same)) return std::nullopt;
  return compile_refusal(module);
}

LineChars::LineChars(std::string_view line) : text(line) {
  if (!has_non_ascii(line)) return;
  offsets.reserve(line.size() + 1);
  for (size_t i = 0; i < line.size(); ++i)
    if (!is_continuation(line[i])) offsets.push_back(static_cast<uint32_t>(i));
  offsets.push_back(static_cast<uint32_t>(line.size()));
}

size_t LineChars::char_column(size_t byte_col) const {
  if (ascii()) return std::min(byte_col, text.size());
  if (byte_col >= text.size()) return size();
  auto it = std::lower_bound(offsets.begin(), offsets.end(), static_cast<uint32_t>(byte_col));
  if (*it != byte_col) return size();  // inside a character
  return static_cast<size_t>(it - offsets.begin());
}

size_t TokenIndex::first_at_or_after(uint32_t line, uint32_t col) const {
  // Only the tokens starting on `line` need a search: those before start on
  // earlier lines, those after on later ones.
  if (line >= line_first.size()) return tokens.size();
  size_t lo = line_first[line];
  size_t hi = line + 1 < line_first.size() ? line_first[line + 1] : tokens.size();
  auto it = std::lower_bound(tokens.begin() + static_cast<std::ptrdiff_t>(lo),
                             tokens.begin() + static_cast<std::ptrdiff_t>(hi), col,
                             [](const Tok& t, uint32_t c) { return t.start_col < c; });
  return static_cast<size_t>(it - tokens.begin());
}

namespace {

// The arrays of the last token index a thread dropped, reused by the next
// one it (or the next thread borrowing its scratch set) builds. Each is kept
// only up to a bound, so that one huge file does not pin its memory.
constexpr size_t kSpareTokenBytes = size_t{4} << 20;
constexpr size_t kSpareLineBytes = size_t{1} << 20;

struct SpareArrays {
  std::vector<Tok> tokens;
  std::vector<std::string_view> lines;
  std::vector<LineChars> line_chars;
};

template <class V>
void give_back(V& from, V& slot, size_t max_bytes) {
  size_t cap = from.capacity();
  if (cap == 0 || cap * sizeof(typename V::value_type) > max_bytes || cap <= slot.capacity()) return;
  from.clear();
  slot.swap(from);
}

template <class V>
V take_spare(V& slot) {
  V v;
  v.swap(slot);
  v.clear();
  return v;
}

}  // namespace

TokenIndex::~TokenIndex() {
  SpareArrays* spare = parse::scratch::find<SpareArrays>();
  if (spare == nullptr) return;
  give_back(tokens, spare->tokens, kSpareTokenBytes);
  give_back(lines, spare->lines, kSpareLineBytes);
  give_back(line_chars, spare->line_chars, kSpareLineBytes);
}

namespace {

// Turns the tokenizer's tokens into Toks as they come, so that no second
// token vector is built and copied. Plain slices arrive as spans and become
// views without any Token or string being built.
struct TokSink {
  std::string_view source;
  TokenIndex* index;
  void push_span(Kind kind, size_t start, size_t end, uint32_t start_line, uint32_t start_col, uint32_t end_line,
                 uint32_t end_col) {
    index->tokens.push_back(Tok{source.substr(start, end - start), start_line, start_col, end_line, end_col, kind});
  }
  void push(lex::Token t) {
    std::string_view text = source.substr(t.start, t.end - t.start);
    // Zero-width tokens (DEDENT, the last NEWLINE, ENDMARKER, an empty
    // f-string middle) come with an empty owned text: there is nothing to
    // keep, and a DEDENT per block would otherwise cost an allocation.
    if (t.owned_text && t.owned_text->empty()) {
      text = std::string_view();
    } else if (t.owned_text) {
      index->owned.push_back(std::make_unique<std::string>(std::move(*t.owned_text)));
      text = *index->owned.back();
    }
    index->tokens.push_back(Tok{text, t.start_line, t.start_col, t.end_line, t.end_col, t.kind});
  }
};

}  // namespace

FormatResult<TokenIndex> build_token_index(std::string_view text) {
  TokenIndex index;
  if (SpareArrays* spare = parse::scratch::get<SpareArrays>()) {
    index.tokens = take_spare(spare->tokens);
    index.lines = take_spare(spare->lines);
    index.line_chars = take_spare(spare->line_chars);
  }
  // Generous: pages never written are never touched, and a dense file
  // then needs no regrowth (which would move every token).
  index.tokens.reserve(text.size() / 2 + 16);
  TokSink sink{text, &index};
  lex::Lexer<TokSink> lexer(text, sink, lex::configured_version(), false, false);
  if (std::optional<lex::LexError> error = lexer.run()) return FormatError::syntax(std::move(error->message), error->line);
  {
    uint32_t max_line = index.tokens.empty() ? 0 : index.tokens.back().start_line;
    index.line_first.resize(static_cast<size_t>(max_line) + 2);
    size_t i = 0;
    for (uint32_t l = 0; l <= max_line + 1; ++l) {
      while (i < index.tokens.size() && index.tokens[i].start_line < l) ++i;
      index.line_first[l] = static_cast<uint32_t>(i);
    }
  }
  index.lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  size_t start = 0;
  for (size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', start)) {
    index.lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  index.lines.push_back(text.substr(start));
  index.line_chars.reserve(index.lines.size());
  for (std::string_view line : index.lines) index.line_chars.emplace_back(line);
  return index;
}

LineTokens line_tokens(const std::vector<Tok>& tokens) {
  LineTokens map;
  for (const Tok& t : tokens) {
    switch (t.kind) {
      case Kind::NEWLINE:
      case Kind::NL:
      case Kind::INDENT:
      case Kind::DEDENT:
      case Kind::ENDMARKER:
        continue;
      default:
        break;
    }
    if (t.start_line != t.end_line) continue;
    map[t.start_line].push_back(t);
  }
  return map;
}

int type_comment_kind(std::string_view comment) {
  if (comment.empty() || comment[0] != '#') return 2;
  size_t i = 1;
  while (i < comment.size() && (comment[i] == ' ' || comment[i] == '\t')) ++i;
  if (comment.substr(i, 5) != "type:") return 2;
  i += 5;
  while (i < comment.size() && (comment[i] == ' ' || comment[i] == '\t')) ++i;
  if (comment.substr(i, 6) != "ignore") return 0;
  i += 6;
  if (i == comment.size()) return 1;
  unsigned char c = static_cast<unsigned char>(comment[i]);
  bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return c < 0x80 && !alnum ? 1 : 0;
}

std::vector<uint32_t> LineSet::sorted() const {
  std::vector<uint32_t> out;
  for (size_t l = 0; l < flags.size(); ++l)
    if (flags[l]) out.push_back(static_cast<uint32_t>(l));
  return out;
}

LineSet protected_lines(const TokenIndex& index, Span<Stmt*> body, bool include_fstrings) {
  LineSet out;
  out.flags.assign(index.lines.size() + 2, 0);
  std::map<uint32_t, Directive> directives;
  // Only an f-string or t-string token makes the parser build a JoinedStr or
  // TemplateStr: without one, the walk of the tree would find nothing.
  bool any_fstring = false;
  for (const Tok& t : index.tokens) {
    if (t.kind == Kind::COMMENT) {
      out.insert(t.start_line);
      if (auto d = find_directive(t.text)) directives.emplace(t.start_line, *d);
    } else if (t.kind == Kind::STRING && t.start_line != t.end_line) {
      for (uint32_t l = t.start_line; l <= t.end_line; ++l) out.insert(l);
    } else if (t.kind == Kind::FSTRING_START || t.kind == Kind::TSTRING_START) {
      any_fstring = true;
    }
  }
  if (include_fstrings && any_fstring) {
    Fstrings v;
    v.out = &out;
    for (const Stmt* s : body) v.visit_stmt(*s);
  }
  bool off = false;
  for (size_t i = 0; i < index.lines.size(); ++i) {
    uint32_t line = static_cast<uint32_t>(i + 1);
    if (!directives.empty()) {
      auto it = directives.find(line);
      if (it == directives.end()) {
        if (off) out.insert(line);
      } else if (it->second == Directive::Off) {
        out.insert(line);
        off = true;
      } else if (it->second == Directive::On) {
        if (off) out.insert(line);
        off = false;
      } else {
        out.insert(line);
      }
    }
    // A line ending in a printable ASCII character other than a backslash
    // has no trailing white space to strip: most lines stop here.
    std::string_view raw = index.lines[i];
    if (raw.empty()) continue;
    unsigned char last = static_cast<unsigned char>(raw.back());
    if (last > 0x20 && last < 0x7f && last != '\\') continue;
    std::string_view stripped = python_strip_end(raw);
    if (!stripped.empty() && stripped.back() == '\\') {
      out.insert(line);
      out.insert(line + 1);
    }
  }
  return out;
}

std::string_view char_slice(std::string_view text, size_t start, size_t end) {
  if (!has_non_ascii(text)) {
    end = std::min(end, text.size());
    start = std::min(start, end);
    return text.substr(start, end - start);
  }
  // One scan: find the byte offsets of both positions.
  size_t pos = 0, a = std::string_view::npos, i = 0;
  for (; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    if (pos == start && a == std::string_view::npos) a = i;
    if (pos == end) break;
    ++pos;
  }
  size_t b = i;
  if (a == std::string_view::npos || a > b) a = b;
  return text.substr(a, b - a);
}

size_t char_count(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += !is_continuation(c);
  return n;
}

bool has_line_longer(std::string_view text, size_t width) {
  // A line of at most `width` bytes has at most `width` characters, so only
  // longer ones are counted; "\r\n" leaves an empty line between its two
  // bytes, which is never too long.
  bool cr = text.find('\r') != std::string_view::npos;
  size_t start = 0;
  for (;;) {
    size_t i = cr ? text.find_first_of("\r\n", start) : text.find('\n', start);
    size_t stop = i == std::string_view::npos ? text.size() : i;
    if (stop - start > width && char_count(text.substr(start, stop - start)) > width) return true;
    if (i == std::string_view::npos) return false;
    start = i + 1;
  }
}

size_t longest(const std::vector<std::string>& lines) {
  size_t best = 0;
  for (const std::string& l : lines) best = std::max(best, char_count(l));
  return best;
}

size_t longest(const std::vector<std::string_view>& lines) {
  size_t best = 0;
  for (std::string_view l : lines) best = std::max(best, char_count(l));
  return best;
}

}  // namespace tw::engine
