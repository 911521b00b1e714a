// Stage 1 of line wrapping and the entry point: see format_wrap.h.
//
// A pass touches only lines longer than the width: every other piece of the
// text is copied as it is. A pass rebuilds its views (parse, tokens,
// protected lines) from its own input, and the loop stops at the first pass
// that changes nothing; that pass's views then serve stage 2 as well, since
// stage 2 reads exactly the same normalised text.
#include "engine/format/format_wrap.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "engine/base/source.h"
#include "engine/base/words.h"
#include "engine/format/statement_pass.h"
#include "front/grammar/lib.h"
#include "front/lexer/lexer.h"

namespace tw::engine::format_wrap {

namespace {

// Single-character bracket tests, asked of every token of a pass.
bool is_opener(const Tok& t) {
  return t.text.size() == 1 && (t.text[0] == '(' || t.text[0] == '[' || t.text[0] == '{');
}
bool is_closer(const Tok& t) {
  return t.text.size() == 1 && (t.text[0] == ')' || t.text[0] == ']' || t.text[0] == '}');
}

std::string_view leading_run(std::string_view line, bool tabs) {
  size_t n = 0;
  while (n < line.size() && (line[n] == ' ' || (tabs && line[n] == '\t'))) ++n;
  return line.substr(0, n);
}

// Cuts one line by character positions; ASCII lines by bytes.
std::string_view cut(const LineChars& lc, size_t start, size_t end) { return lc.slice(start, end); }

// A keyword at the start of `s`: the whole text, or followed by a character
// that cannot continue a name.
bool starts_with_keyword(std::string_view s, std::string_view word) {
  if (s.substr(0, word.size()) != word) return false;
  if (s.size() == word.size()) return true;
  return !is_word_char(lex::detail::decode_at(s, word.size()));
}

// +1 on def and class lines (the parameter list before the annotation's
// brackets), -1 elsewhere (the rightmost pair first).
int group_sign(std::string_view line) {
  std::string_view s = python_strip_start(line);
  if (s.substr(0, 5) == "async" && s.size() > 5) {
    std::string_view rest = s.substr(5);
    if (python_strip_start(rest).size() < rest.size()) s = python_strip_start(rest);
  }
  return starts_with_keyword(s, "def") || starts_with_keyword(s, "class") ? 1 : -1;
}

std::vector<Group> collect_groups(std::span<const Tok* const> toks) {
  struct Entry {
    const Tok* opener;
    std::vector<const Tok*> commas;
    bool has_for_or_lambda = false;
  };
  std::vector<Entry> stack;
  std::vector<Group> groups;
  for (const Tok* t : toks) {
    if (is_opener(*t)) {
      stack.push_back(Entry{t, {}, false});
    } else if (is_closer(*t)) {
      if (stack.empty()) continue;
      Entry e = std::move(stack.back());
      stack.pop_back();
      if (e.opener->end_col < t->start_col) {
        groups.push_back(Group{e.opener, t, std::move(e.commas), stack.size(), e.has_for_or_lambda});
      }
    } else if (t->text == ",") {
      if (!stack.empty()) stack.back().commas.push_back(t);
    } else if (t->text == "for" || t->text == "lambda") {
      if (!stack.empty()) stack.back().has_for_or_lambda = true;
    }
  }
  return groups;
}

// The lines one group split gives for line `lc` with blank/tab indent `indent`.
std::vector<std::string> split_at_group(const LineChars& lc, std::string_view indent, const Group& g, size_t width) {
  std::string inner = std::string(indent) + "    ";
  std::vector<std::string> lines;
  lines.emplace_back(python_strip_end(cut(lc, 0, g.opener->end_col)));
  std::string last = std::string(indent);
  last += cut(lc, g.closer->start_col, SIZE_MAX);
  std::string middle = inner;
  middle += python_strip(cut(lc, g.opener->end_col, g.closer->start_col));
  if (char_count(middle) > width && !g.commas.empty() && !g.has_for_or_lambda) {
    size_t p = g.opener->end_col;
    for (const Tok* c : g.commas) {
      lines.push_back(inner + std::string(python_strip(cut(lc, p, c->end_col))));
      p = c->end_col;
    }
    std::string_view rest = python_strip(cut(lc, p, g.closer->start_col));
    if (!rest.empty()) lines.push_back(inner + std::string(rest));
  } else {
    lines.push_back(std::move(middle));
  }
  lines.push_back(std::move(last));
  return lines;
}

std::vector<std::string> pack_commas_chars(const LineChars& lc, std::span<const Tok* const> toks, size_t width) {
  std::string_view line = lc.text;
  std::string_view indent = leading_run(line, false);
  std::vector<size_t> cuts;
  long depth = 0;
  // Lambdas whose parameters are still open on this level: their commas
  // separate parameters, not items, and a cut there would leave `lambda a,`
  // on one line and `b: ...` on the next. A default may hold a lambda of its
  // own, hence a count; each ":" on this level closes the innermost one.
  size_t lambdas = 0;
  for (const Tok* t : toks) {
    if (is_opener(*t)) {
      ++depth;
    } else if (is_closer(*t)) {
      if (--depth < 0) break;
    } else if (depth != 0) {
      continue;
    } else if (t->text == "lambda") {
      ++lambdas;
    } else if (t->text == ":") {
      if (lambdas > 0) --lambdas;
    } else if (t->text == "," && lambdas == 0) {
      cuts.push_back(t->end_col);
    }
  }
  std::vector<std::string_view> items;
  size_t from = 0;
  for (size_t i = 0; i <= cuts.size(); ++i) {
    size_t to = i < cuts.size() ? cuts[i] : SIZE_MAX;
    std::string_view item = python_strip(cut(lc, from, to));
    if (!item.empty()) items.push_back(item);
    if (i < cuts.size()) from = cuts[i];
  }
  std::vector<std::string> out;
  if (items.empty()) {
    out.emplace_back(line);
    return out;
  }
  size_t indent_chars = indent.size();
  out.push_back(std::string(indent) + std::string(items[0]));
  size_t last_chars = indent_chars + char_count(items[0]);
  size_t widest = last_chars;
  for (size_t i = 1; i < items.size(); ++i) {
    size_t n = char_count(items[i]);
    if (last_chars + 1 + n > width) {
      out.push_back(std::string(indent) + std::string(items[i]));
      last_chars = indent_chars + n;
    } else {
      out.back() += ' ';
      out.back() += items[i];
      last_chars += 1 + n;
    }
    widest = std::max(widest, last_chars);
  }
  if (widest < lc.size()) return out;
  return {std::string(line)};
}

// The rewrite of a long `from m import a, b` line into a parenthesised one.
// None when it does not apply.
std::optional<FormatResult<std::vector<std::string>>> rewrite_from_import(const LineChars& lc,
                                                                          std::span<const Tok* const> toks,
                                                                          size_t width) {
  if (toks.empty() || toks[0]->text != "from") return std::nullopt;
  const Tok* import_tok = nullptr;
  for (const Tok* t : toks) {
    // A ";" means another statement follows the names; parenthesising would
    // swallow it.
    if (t->text == "(" || t->text == "*" || t->text == ";") return std::nullopt;
    if (!import_tok && t->text == "import") import_tok = t;
  }
  if (!import_tok) return std::nullopt;
  std::string_view line = lc.text;
  std::string_view indent = leading_run(line, false);
  std::string inner = std::string(indent) + "    ";
  inner += python_strip(cut(lc, import_tok->end_col, SIZE_MAX));
  std::string_view stripped = python_strip_start(inner);
  size_t off = char_count(std::string_view(inner).substr(0, inner.size() - stripped.size()));
  std::string names = std::string(stripped) + "\n";
  lex::Tokenized tokenized = lex::tokenize(names);
  if (tokenized.error) {
    return FormatResult<std::vector<std::string>>(
        FormatError::syntax(std::move(tokenized.error->message), tokenized.error->line));
  }
  std::vector<Tok> own;
  for (const lex::Token& t : tokenized.tokens) {
    if (t.kind != Kind::NAME && t.kind != Kind::OP) continue;
    own.push_back(Tok{t.text(names), 1, static_cast<uint32_t>(t.start_col + off), 1,
                      static_cast<uint32_t>(t.end_col + off), t.kind});
  }
  std::vector<const Tok*> ptrs;
  ptrs.reserve(own.size());
  for (const Tok& t : own) ptrs.push_back(&t);
  std::vector<std::string> out;
  out.push_back(std::string(cut(lc, 0, import_tok->end_col)) + " (");
  LineChars inner_chars(inner);
  for (std::string& l : pack_commas_chars(inner_chars, ptrs, width)) out.push_back(std::move(l));
  out.push_back(std::string(indent) + ")");
  return FormatResult<std::vector<std::string>>(std::move(out));
}

// The single-line tokens of line n that the wrapping looks at.
std::vector<const Tok*> tokens_of_line(const TokenIndex& index, uint32_t n) {
  std::vector<const Tok*> out;
  for (size_t i = index.first_at_or_after(n, 0); i < index.tokens.size(); ++i) {
    const Tok& t = index.tokens[i];
    if (t.start_line != n) break;
    if (t.kind == Kind::NEWLINE || t.kind == Kind::NL || t.kind == Kind::INDENT || t.kind == Kind::DEDENT ||
        t.kind == Kind::ENDMARKER || t.start_line != t.end_line)
      continue;
    out.push_back(&t);
  }
  return out;
}

struct PassResult {
  std::string text;
  bool changed = false;
  // Every line this pass wrote anew fits the width. A line the pass left
  // as it was keeps its tokens, its neighbours' brackets and its protection,
  // so the next pass would leave it alone again: only new lines can change,
  // and new lines that fit do not. The next pass would change nothing.
  bool new_lines_fit = true;
  std::unique_ptr<TextViews> views;  // the views of the input, when built
  GivenViews given;                   // or the caller's, when it had them
};

FormatResult<PassResult> run_pass(std::string_view text, size_t width, bool hug, GivenViews given) {
  PassResult result;
  if (!has_line_longer(text, width)) {
    result.text = std::string(text);
    return result;
  }
  std::unique_ptr<TextViews> views;
  if (!given.index) {
    views = std::make_unique<TextViews>();
    views->normalized = std::make_unique<std::string>(format::normalize_newlines(text));
    std::string_view n_text = *views->normalized;
    parse::Parsed parsed = parse::parse(n_text);
    if (!parsed.ok()) return FormatError::syntax(parsed.error->message, parsed.error->line);
    views->module = std::move(parsed.module);
    FormatResult<TokenIndex> built = build_token_index(n_text);
    if (!built.ok()) return built.error();
    views->index = std::move(built.value());
    given = GivenViews{views->module.body, &views->index};
  }
  result.given = given;
  const TokenIndex& index = *given.index;
  for (const Tok& t : index.tokens) {
    if (t.kind == Kind::COMMENT && type_comment_kind(t.text) == 1) {
      result.text = std::string(text);
      result.views = std::move(views);
      return result;
    }
  }
  LineSet protected_set = protected_lines(index, given.body, true);

  size_t nlines = index.lines.size();
  // Lines on which a logical line starts and ends, and lines whose first
  // token starts inside brackets.
  std::vector<uint8_t> one_line(nlines + 2, 0), continuation(nlines + 2, 0);
  {
    bool at_start = true;
    uint32_t s = 0;
    for (const Tok& t : index.tokens) {
      if (t.kind == Kind::NL || t.kind == Kind::COMMENT || t.kind == Kind::INDENT || t.kind == Kind::DEDENT) continue;
      if (at_start) {
        s = t.start_line;
        at_start = false;
      }
      if (t.kind == Kind::NEWLINE) {
        if (t.start_line == s && s < one_line.size()) one_line[s] = 1;
        at_start = true;
      }
    }
    long depth = 0;
    uint32_t current = 0;
    for (const Tok& t : index.tokens) {
      if (t.start_line != current) {
        current = t.start_line;
        if (depth > 0 && current < continuation.size()) continuation[current] = 1;
      }
      if (t.kind == Kind::OP && t.text.size() == 1) {
        if (is_opener(t)) {
          ++depth;
        } else if (is_closer(t)) {
          depth = std::max(0L, depth - 1);
        }
      }
    }
  }

  std::vector<std::string_view> pieces = split_line_ends(text);
  std::string out;
  out.reserve(text.size() + 64);
  for (size_t p = 0; p < pieces.size(); ++p) {
    std::string_view piece = pieces[p];
    if (p % 2 == 1) {
      out += piece;
      continue;
    }
    uint32_t n = static_cast<uint32_t>(p / 2 + 1);
    const LineChars* lc = n <= index.line_chars.size() ? &index.line_chars[n - 1] : nullptr;
    if (!lc || lc->size() <= width || protected_set.contains(n)) {
      out += piece;
      continue;
    }
    std::string_view term = p + 1 < pieces.size() ? pieces[p + 1] : std::string_view("\n");
    std::vector<const Tok*> toks = tokens_of_line(index, n);
    std::vector<std::string> candidate;
    if (one_line[n]) {
      auto rewritten = rewrite_from_import(*lc, toks, width);
      if (rewritten) {
        if (!rewritten->ok()) return rewritten->error();
        candidate = std::move(rewritten->value());
      }
      if (candidate.empty() && !hug) {
        std::vector<Group> groups = collect_groups(toks);
        order_groups(groups, group_sign(lc->text));
        std::string_view indent = leading_run(lc->text, true);
        if (indent.find('\t') == std::string_view::npos) {
          for (const Group& g : groups) {
            std::vector<std::string> lines = split_at_group(*lc, indent, g, width);
            if (longest(lines) < lc->size()) {
              candidate = std::move(lines);
              break;
            }
          }
        }
      }
    } else if (continuation[n]) {
      candidate = pack_commas_chars(*lc, toks, width);
    }
    if (candidate.empty() || (candidate.size() == 1 && candidate[0] == piece)) {
      out += piece;
      continue;
    }
    for (size_t i = 0; i < candidate.size(); ++i) {
      if (i > 0) out += term;
      out += candidate[i];
      if (result.new_lines_fit && candidate[i].size() > width && char_count(candidate[i]) > width)
        result.new_lines_fit = false;
    }
  }
  result.changed = out != text;
  result.text = std::move(out);
  result.views = std::move(views);
  return result;
}

}  // namespace

std::vector<std::string> pack_commas(std::string_view line, std::span<const Tok* const> toks, size_t width) {
  LineChars lc(line);
  return pack_commas_chars(lc, toks, width);
}

void order_groups(std::vector<Group>& groups, int sign) {
  std::stable_sort(groups.begin(), groups.end(), [sign](const Group& a, const Group& b) {
    long ka = sign * static_cast<long>(a.opener->start_col);
    long kb = sign * static_cast<long>(b.opener->start_col);
    if (a.depth != b.depth) return a.depth < b.depth;
    return ka < kb;
  });
}

FormatResult<std::string> wrap_source(std::string_view text, size_t width, bool hug,
                                      std::unique_ptr<TextViews>* views, GivenViews given) {
  if (views) views->reset();
  if (width < kMinWidth || width > kMaxWidth) {
    return FormatError::refused("Line length must be a whole number from 40 to 200");
  }
  std::string current(text);
  for (size_t pass = 0; pass < kMaxPasses; ++pass) {
    // The caller's views describe the text it passed in, the first pass's.
    FormatResult<PassResult> r = run_pass(current, width, hug, pass == 0 ? given : GivenViews{});
    if (!r.ok()) return r.error();
    PassResult& pr = r.value();
    if (pr.changed) {
      current = std::move(pr.text);
      // The shortcut stands for one more, unchanging pass, which the last
      // allowed pass cannot take.
      if (pr.new_lines_fit && pass + 1 < kMaxPasses) return wrap_statements(current, width, hug, views);
      continue;
    }
    if (!pr.given.index) return wrap_statements(current, width, hug, views);
    std::string out = wrap_statements_with(current, pr.given.body, *pr.given.index, width, hug);
    // Unchanged by stage 2, the result is the text these views describe.
    if (views && out == current) *views = std::move(pr.views);
    return out;
  }
  return FormatError::refused("Bracket wrapping exceeded its 200-pass resource limit");
}

}  // namespace tw::engine::format_wrap
