// Stage 2 of line wrapping: see statement_pass.h.
//
// Statements are re-laid from the bottom of the text to the top, so that the
// line numbers of the statements still to come stay valid, and the new lines
// end like the statement's own: every new line but the last with the first
// line's terminator, the last with the last line's.
#include "engine/format/statement_pass.h"

#include <algorithm>
#include <array>

#include "engine/format/spacing.h"
#include "front/grammar/lib.h"

namespace tw::engine::format_wrap {

namespace {

bool skipped_kind(Kind k) {
  return k == Kind::NEWLINE || k == Kind::NL || k == Kind::INDENT || k == Kind::DEDENT || k == Kind::ENDMARKER;
}

bool is_header_word(std::string_view t) {
  static constexpr std::array<std::string_view, 11> kWords = {
      "if", "for", "def", "elif", "with", "case", "while", "class", "async", "match", "except"};
  return std::find(kWords.begin(), kWords.end(), t) != kWords.end();
}

AtomKind atom_kind(const Tok& t) {
  if (t.text.size() == 1) {
    switch (t.text[0]) {
      case '(':
      case '[':
      case '{':
        return AtomKind::Open;
      case ')':
      case ']':
      case '}':
        return AtomKind::Close;
      case ',':
        return AtomKind::Comma;
      default:
        break;
    }
  }
  if (t.kind == Kind::OP) return AtomKind::Symbol;
  if (t.kind == Kind::STRING) return AtomKind::String;
  return AtomKind::Word;
}

// Characters of the longest of lines [first, last] (1-based) of the index.
size_t longest_of(const TokenIndex& index, uint32_t first, uint32_t last) {
  size_t best = 0;
  for (uint32_t l = first; l <= last && l <= index.line_chars.size(); ++l) best = std::max(best, index.line_chars[l - 1].size());
  return best;
}

// Spellings of the operators the spacing pass may space: only a token
// spelled so can be one, so only a gap beside one needs the tree's answer.
bool may_be_operator(std::string_view t) {
  static constexpr std::array<std::string_view, 37> kSpellings = {
      "=",  "+",  "-",   "*",   "/",   "%",   "@",   "&",   "|",   "^",  "<",   ">",  "**",
      "//", "<<", ">>",  "==",  "!=",  "<=",  ">=",  ":=",  "+=",  "-=", "*=",  "/=", "%=",
      "@=", "&=", "|=",  "^=",  "**=", "//=", "<<=", ">>=", "is",  "not", "in"};
  return std::find(kSpellings.begin(), kSpellings.end(), t) != kSpellings.end();
}

// Whether the spacing pass leaves a blank between the atoms starting with
// tokens `a` and `b`, which stand on line `line` with the gap [from, to)
// between them. Its rules: a blank around a real operator, none before a
// comma, one after a comma unless a closing bracket follows; a gap holding
// anything but blanks and tabs is kept as it is.
bool spaced_gap(const TokenIndex& index, OperatorStarts& operators, const Tok& a, const Tok& b, uint32_t line,
                uint32_t from, uint32_t to) {
  bool had_blank = to > from;
  if (had_blank && line >= 1 && line <= index.line_chars.size()) {
    std::string_view gap = index.line_chars[line - 1].slice(from, to);
    if (gap.find_first_not_of(" \t") != std::string_view::npos) return true;
  }
  // A comma is never an operator, and an operator after a comma gets the
  // blank the comma asks for: the comma rules need no tree.
  if (b.text == ",") return false;
  if (a.text == ",") return !(b.text == ")" || b.text == "]" || b.text == "}");
  // Otherwise a blank stays a blank, and a missing one is added beside a
  // real operator only.
  if (had_blank) return true;
  return (may_be_operator(a.text) && operators.contains(a)) || (may_be_operator(b.text) && operators.contains(b));
}

}  // namespace

bool OperatorStarts::contains(const Tok& t) {
  if (!starts_) starts_ = operator_positions::find(body_, *index_);
  return starts_->contains(operator_positions::key(t.start_line, t.start_col));
}

std::optional<std::vector<Atom>> statement_atoms(const TokenIndex& index, size_t first, size_t last,
                                                 OperatorStarts* operators) {
  std::vector<Atom> atoms;
  size_t depth = 0;
  size_t nesting = 0;
  uint32_t fs_line = 0, fs_col = 0;
  const Tok* fs_tok = nullptr;
  uint32_t prev_end_line = 0, prev_end_col = 0;
  bool prev_number = false;
  // Lines of the statement holding an f-string or t-string, ascending, when
  // their gaps are to be spaced; atoms come in line order, so a cursor finds
  // an atom's line among them.
  std::vector<uint32_t> fstring_lines;
  size_t fstring_at = 0;
  if (operators) {
    for (size_t i = first; i < last; ++i) {
      const Tok& t = index.tokens[i];
      if ((t.kind == Kind::FSTRING_START || t.kind == Kind::TSTRING_START) &&
          (fstring_lines.empty() || fstring_lines.back() != t.start_line))
        fstring_lines.push_back(t.start_line);
    }
  }
  const Tok* prev_tok = nullptr;  // the previous atom's token (its first, for an f-string)
  for (size_t i = first; i < last; ++i) {
    const Tok& t = index.tokens[i];
    if (skipped_kind(t.kind)) continue;
    if (t.kind == Kind::FSTRING_START || t.kind == Kind::TSTRING_START) {
      if (nesting == 0) {
        fs_line = t.start_line;
        fs_col = t.start_col;
        fs_tok = &t;
      }
      ++nesting;
      continue;
    }
    if (t.kind == Kind::COMMENT) return std::nullopt;
    // The pieces of an f-string or t-string become one string atom.
    std::string text;
    uint32_t start_line = t.start_line, start_col = t.start_col;
    const Tok* start_tok = &t;
    AtomKind kind;
    if (nesting > 0) {
      if (t.kind != Kind::FSTRING_END && t.kind != Kind::TSTRING_END) continue;
      if (--nesting > 0) continue;
      if (t.end_line != fs_line || fs_line == 0 || fs_line > index.line_chars.size()) return std::nullopt;
      text = std::string(index.line_chars[fs_line - 1].slice(fs_col, t.end_col));
      start_line = fs_line;
      start_col = fs_col;
      start_tok = fs_tok;
      kind = AtomKind::String;
    } else {
      if (t.start_line != t.end_line) return std::nullopt;
      text = t.text;
      kind = atom_kind(t);
    }
    bool space = false;
    if (!atoms.empty()) {
      const Atom& prev = atoms.back();
      if (start_line != prev_end_line && depth == 0) return std::nullopt;  // a backslash continuation
      if (prev.kind == AtomKind::Open || kind == AtomKind::Close) {
        // The layout may break a line just inside any bracket pair, and a
        // statement read back from such lines has no blank there. Were a
        // blank the source had there kept when the pair stays on one line,
        // the search would weigh `f( a )` against a split while a second
        // run weighs `f(a)`, and the two runs could choose differently.
        space = false;
      } else if (prev.kind == AtomKind::Comma) {
        // Likewise after a comma, where a line may break or a segment be
        // glued on after a blank: one blank, also before a ":" (`x[a, :]`).
        space = true;
      } else if (start_line == prev_end_line) {
        space = start_col > prev_end_col;
        while (fstring_at < fstring_lines.size() && fstring_lines[fstring_at] < start_line) ++fstring_at;
        if (fstring_at < fstring_lines.size() && fstring_lines[fstring_at] == start_line)
          space = spaced_gap(index, *operators, *prev_tok, *start_tok, start_line, prev_end_col, start_col);
      } else {
        space = !(prev.text == "." || kind == AtomKind::Comma || text == "." || text == ":");
        // "1" then ".real" must not become "1.real" (no longer valid) nor
        // "1" then ".e5" become "1.e5" (a float): a number keeps its blank.
        if (prev_number && text == ".") space = true;
      }
    }
    prev_number = nesting == 0 && t.kind == Kind::NUMBER;
    atoms.push_back(Atom{std::move(text), depth, space, kind});
    if (kind == AtomKind::Open) {
      ++depth;
    } else if (kind == AtomKind::Close && depth > 0) {
      --depth;
    }
    prev_end_line = t.end_line;
    prev_end_col = t.end_col;
    prev_tok = start_tok;
  }
  return atoms;
}

std::string wrap_statements_with(std::string_view text, Span<Stmt*> body, const TokenIndex& index, size_t width,
                                 bool hug) {
  for (const Tok& t : index.tokens) {
    if (t.kind == Kind::COMMENT && type_comment_kind(t.text) == 1) return std::string(text);
  }
  // Nothing to do unless some line is too long; spare the protected-line walk.
  bool any_long = false;
  for (const LineChars& lc : index.line_chars) {
    if (lc.size() > width) {
      any_long = true;
      break;
    }
  }
  if (!any_long) return std::string(text);
  LineSet protected_set = protected_lines(index, body, false);

  // Logical lines as token ranges [first, last), the NEWLINE included.
  std::vector<std::pair<size_t, size_t>> statements;
  size_t open = SIZE_MAX;
  for (size_t i = 0; i < index.tokens.size(); ++i) {
    Kind k = index.tokens[i].kind;
    if (open == SIZE_MAX) {
      if (skipped_kind(k) || k == Kind::COMMENT) continue;
      open = i;
    }
    if (k == Kind::NEWLINE) {
      statements.emplace_back(open, i + 1);
      open = SIZE_MAX;
    }
  }

  struct Record {
    uint32_t first, last;
    Lines lines;
  };
  std::vector<Record> records;
  OperatorStarts operators(body, index);
  for (size_t s = statements.size(); s-- > 0;) {
    auto [a, b] = statements[s];
    const Tok& head = index.tokens[a];
    uint32_t first = head.start_line;
    uint32_t last = index.tokens[b - 1].start_line;
    if (first == 0 || last < first || last > index.lines.size()) continue;
    bool touched = false;
    for (uint32_t l = first; l <= last && !touched; ++l) touched = protected_set.contains(l);
    if (touched) continue;
    size_t old_longest = longest_of(index, first, last);
    if (old_longest <= width) continue;
    std::optional<std::vector<Atom>> atoms = statement_atoms(index, a, b, &operators);
    if (!atoms || atoms->empty()) continue;
    // Only blanks and tabs may stand before the first token: a form feed
    // there would be lost by re-indenting, and the statement with it.
    std::string_view line = index.lines[first - 1];
    size_t run = 0;
    while (run < line.size() && (line[run] == ' ' || line[run] == '\t')) ++run;
    if (run != head.start_col) continue;
    std::string_view indent = line.substr(0, run);
    if (indent.find('\t') != std::string_view::npos) continue;
    bool is_header = is_header_word((*atoms)[0].text);
    Layout layout(*atoms, width, hug);
    std::optional<Lines> fresh = layout.statement(0, atoms->size(), indent, is_header);
    if (!fresh) continue;
    if (longest(*fresh) >= old_longest) continue;
    bool same = fresh->size() == last - first + 1;
    for (size_t i = 0; same && i < fresh->size(); ++i) same = (*fresh)[i] == index.lines[first - 1 + i];
    if (same) continue;
    records.push_back(Record{first, last, std::move(*fresh)});
  }
  if (records.empty()) return std::string(text);

  // Records are disjoint and run bottom-up; splice them top-down.
  std::vector<std::string_view> pieces = split_line_ends(text);
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 64);
  size_t line_count = pieces.size() / 2 + 1;
  auto term_of = [&](size_t line) -> std::string_view {  // 1-based; "" for the last line
    size_t p = 2 * (line - 1) + 1;
    return p < pieces.size() ? pieces[p] : std::string_view();
  };
  size_t next = records.size();
  for (size_t line = 1; line <= line_count;) {
    if (next > 0 && records[next - 1].first == line) {
      const Record& r = records[--next];
      std::string_view term = term_of(r.first);
      if (term.empty()) term = "\n";
      std::string_view last_term = term_of(r.last);
      for (size_t i = 0; i < r.lines.size(); ++i) {
        out += r.lines[i];
        out += i + 1 < r.lines.size() ? term : last_term;
      }
      line = r.last + 1;
      continue;
    }
    out += pieces[2 * (line - 1)];
    out += term_of(line);
    ++line;
  }
  return out;
}

FormatResult<std::string> wrap_statements(std::string_view text, size_t width, bool hug,
                                          std::unique_ptr<TextViews>* views) {
  if (views) views->reset();
  auto built = std::make_unique<TextViews>();
  built->normalized = std::make_unique<std::string>(format::normalize_newlines(text));
  std::string_view normalized = *built->normalized;
  parse::Parsed parsed = parse::parse(normalized);
  if (!parsed.ok()) return FormatError::syntax(parsed.error->message, parsed.error->line);
  built->module = std::move(parsed.module);
  // A text whose lines all fit has nothing to re-lay; a text that parses
  // also tokenizes. A caller taking the views gets them complete: it would
  // tokenize the text anyway.
  bool any_long = false;
  for (std::string_view line : split_line_ends(normalized)) any_long = any_long || char_count(line) > width;
  if (!any_long && !views) return std::string(text);
  FormatResult<TokenIndex> index = build_token_index(normalized);
  if (!index.ok()) return index.error();
  built->index = std::move(index.value());
  if (!any_long) {
    *views = std::move(built);
    return std::string(text);
  }
  std::string out = wrap_statements_with(text, built->module.body, built->index, width, hug);
  if (views && out == text) *views = std::move(built);
  return out;
}

}  // namespace tw::engine::format_wrap
