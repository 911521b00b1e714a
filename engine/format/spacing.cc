// The spacing pass: see spacing.h.
//
// Tokens of one physical line are contiguous in the token index (the index
// is in source order), so each line's tokens are a range of the index rather
// than a copy. Gaps are rewritten left to right into the output buffer; they
// never overlap, so this is the same as applying edits from the right.
#include "engine/format/spacing.h"

#include <algorithm>

#include "front/tree/visitor.h"

namespace tw::engine {

namespace {

using parse::CmpOperator;
using parse::Expr;
using parse::ExprKind;
using parse::Operator;
using parse::StmtKind;

std::string_view operator_text(Operator op) {
  switch (op) {
    case Operator::Add: return "+";
    case Operator::Sub: return "-";
    case Operator::Mult: return "*";
    case Operator::MatMult: return "@";
    case Operator::Div: return "/";
    case Operator::Mod: return "%";
    case Operator::Pow: return "**";
    case Operator::LShift: return "<<";
    case Operator::RShift: return ">>";
    case Operator::BitOr: return "|";
    case Operator::BitXor: return "^";
    case Operator::BitAnd: return "&";
    case Operator::FloorDiv: return "//";
  }
  return "";
}

std::string_view augmented_text(Operator op) {
  switch (op) {
    case Operator::Add: return "+=";
    case Operator::Sub: return "-=";
    case Operator::Mult: return "*=";
    case Operator::MatMult: return "@=";
    case Operator::Div: return "/=";
    case Operator::Mod: return "%=";
    case Operator::Pow: return "**=";
    case Operator::LShift: return "<<=";
    case Operator::RShift: return ">>=";
    case Operator::BitOr: return "|=";
    case Operator::BitXor: return "^=";
    case Operator::BitAnd: return "&=";
    case Operator::FloorDiv: return "//=";
  }
  return "";
}

std::string_view comparison_text(CmpOperator op) {
  switch (op) {
    case CmpOperator::Eq: return "==";
    case CmpOperator::NotEq: return "!=";
    case CmpOperator::Lt: return "<";
    case CmpOperator::LtE: return "<=";
    case CmpOperator::Gt: return ">";
    case CmpOperator::GtE: return ">=";
    case CmpOperator::Is: return "is";
    case CmpOperator::IsNot: return "is not";
    case CmpOperator::In: return "in";
    case CmpOperator::NotIn: return "not in";
  }
  return "";
}

// Marks the operator tokens the tree finds: by position (`positions`, for
// operator_positions::find) or, for the spacing pass itself, by token index
// in `flags` (one byte per token; a lookup there costs no hashing).
struct Gaps : parse::Visitor<Gaps> {
  const TokenIndex* index = nullptr;
  FastHashSet<uint64_t> positions;
  std::vector<uint8_t>* flags = nullptr;

  // Records the tokens between the end of `left` and the start of `right`
  // whose text is a word of `op`.
  void gap(const parse::Loc& left, const parse::Loc& right, std::string_view op) {
    uint32_t lc = static_cast<uint32_t>(char_column(*index, left.end_line, left.end_col));
    uint32_t rc = static_cast<uint32_t>(char_column(*index, right.line, right.col));
    size_t first = index->first_at_or_after(left.end_line, lc);
    size_t second = index->first_at_or_after(right.line, rc);
    size_t blank = op.find(' ');
    std::string_view w1 = op.substr(0, blank);
    std::string_view w2 = blank == std::string_view::npos ? std::string_view() : op.substr(blank + 1);
    for (size_t i = first; i < second; ++i) {
      const Tok& t = index->tokens[i];
      if (t.text == w1 || (!w2.empty() && t.text == w2)) {
        if (flags)
          (*flags)[i] = 1;
        else
          positions.insert(operator_positions::key(t.start_line, t.start_col));
      }
    }
  }

  void visit_stmt(const parse::Stmt& s) {
    switch (s.kind) {
      case StmtKind::Assign: {
        const auto& a = s.assign;
        for (size_t i = 0; i < a.targets.size(); ++i) {
          const Expr* right = i + 1 < a.targets.size() ? a.targets[i + 1] : a.value;
          gap(a.targets[i]->loc, right->loc, "=");
        }
        break;
      }
      case StmtKind::AugAssign:
        gap(s.aug_assign.target->loc, s.aug_assign.value->loc, augmented_text(s.aug_assign.op));
        break;
      case StmtKind::AnnAssign:
        if (s.ann_assign.value) gap(s.ann_assign.annotation->loc, s.ann_assign.value->loc, "=");
        break;
      default:
        break;
    }
    parse::walk_stmt(*this, s);
  }

  void visit_expr(const Expr& e) {
    switch (e.kind) {
      case ExprKind::NamedExpr:
        gap(e.named_expr.target->loc, e.named_expr.value->loc, ":=");
        break;
      case ExprKind::BinOp:
        gap(e.bin_op.left->loc, e.bin_op.right->loc, operator_text(e.bin_op.op));
        break;
      case ExprKind::Compare: {
        const auto& c = e.compare;
        const Expr* left = c.left;
        for (size_t i = 0; i < c.comparators.size(); ++i) {
          gap(left->loc, c.comparators[i]->loc, comparison_text(c.ops[i]));
          left = c.comparators[i];
        }
        break;
      }
      default:
        break;
    }
    parse::walk_expr(*this, e);
  }
};

bool skipped_kind(Kind k) {
  return k == Kind::NEWLINE || k == Kind::NL || k == Kind::INDENT || k == Kind::DEDENT || k == Kind::ENDMARKER;
}

bool is_closer(std::string_view t) { return t == ")" || t == "]" || t == "}"; }

// Appends one unprotected line re-spaced: `toks` are the indices of its
// one-line tokens in order.
void respace_line(std::string& out, const LineChars& chars, const TokenIndex& index, const uint32_t* toks, size_t n,
                  const std::vector<uint8_t>& ops) {
  size_t len = chars.size();
  size_t done = 0;  // characters of `line` already handled
  size_t mark = out.size();
  for (size_t k = 0; k + 1 < n; ++k) {
    const Tok& a = index.tokens[toks[k]];
    const Tok& b = index.tokens[toks[k + 1]];
    std::string_view replacement;
    if (ops[toks[k]] || ops[toks[k + 1]]) {
      replacement = " ";
    } else if (b.text == ",") {
      replacement = "";
    } else if (a.text == ",") {
      replacement = is_closer(b.text) ? "" : " ";
    } else {
      continue;
    }
    size_t start = std::min<size_t>(a.end_col, len);
    size_t end = std::min<size_t>(b.start_col, len);
    if (start > end || start < done) continue;
    std::string_view gap = chars.slice(start, end);
    if (gap.find_first_not_of(" \t") != std::string_view::npos) continue;
    if (gap == replacement) continue;
    out.append(chars.slice(done, start));
    out.append(replacement);
    done = end;
  }
  out.append(chars.slice(done, len));
  // Trailing blanks go, on every unprotected line.
  size_t keep = out.size();
  while (keep > mark && (out[keep - 1] == ' ' || out[keep - 1] == '\t')) --keep;
  out.resize(keep);
}

}  // namespace

size_t char_column(const TokenIndex& index, uint32_t line, uint32_t byte_col) {
  if (line == 0 || line > index.lines.size()) return 0;
  return index.line_chars[line - 1].char_column(byte_col);
}

namespace operator_positions {

FastHashSet<uint64_t> find(Span<Stmt*> body, const TokenIndex& index) {
  Gaps g;
  g.index = &index;
  for (const Stmt* s : body) g.visit_stmt(*s);
  return std::move(g.positions);
}

}  // namespace operator_positions

FormatResult<std::string> format_spacing(std::string_view text) { return format_spacing(text, nullptr); }

namespace {

// The pass over `text` given the views of its normalised form.
std::string respace(std::string_view text, parse::Module& module, const TokenIndex& index, SpacingInput* keep) {
  LineSet guarded = protected_lines(index, module.body, true);
  // The real operators, one flag per token: a token is looked up twice,
  // once on each side of a gap.
  std::vector<uint8_t> ops(index.tokens.size(), 0);
  {
    Gaps g;
    g.index = &index;
    g.flags = &ops;
    for (const Stmt* s : module.body) g.visit_stmt(*s);
  }

  // Per line, the indices of its one-line tokens (contiguous in the index).
  std::vector<uint32_t> line_toks;
  std::vector<uint32_t> line_begin(index.lines.size() + 2, 0);
  line_toks.reserve(index.tokens.size());
  {
    uint32_t line = 0;
    for (size_t i = 0; i < index.tokens.size(); ++i) {
      const Tok& t = index.tokens[i];
      if (skipped_kind(t.kind) || t.start_line != t.end_line || t.start_line > index.lines.size()) continue;
      while (line < t.start_line) line_begin[++line] = static_cast<uint32_t>(line_toks.size());
      line_toks.push_back(static_cast<uint32_t>(i));
    }
    while (line < index.lines.size() + 1) line_begin[++line] = static_cast<uint32_t>(line_toks.size());
  }

  // The caller's lines and terminators, walked in place as split_line_ends
  // would cut them.
  std::string out;
  out.reserve(text.size() + 16);
  bool has_cr = text.find('\r') != std::string_view::npos;
  std::string_view first_term;
  size_t start = 0;
  for (uint32_t line = 1;; ++line) {
    size_t i = has_cr ? text.find_first_of("\r\n", start) : text.find('\n', start);
    std::string_view piece = text.substr(start, (i == std::string_view::npos ? text.size() : i) - start);
    // The caller's line holds the same characters as the normalised one.
    if (guarded.contains(line) || line > index.lines.size()) {
      out.append(piece);
    } else {
      size_t b = line_begin[line], e = line_begin[line + 1];
      respace_line(out, index.line_chars[line - 1], index, line_toks.data() + b, e - b, ops);
    }
    if (i == std::string_view::npos) break;
    size_t len = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    std::string_view term = text.substr(i, len);
    if (first_term.empty()) first_term = term;
    out.append(term);
    start = i + len;
  }
  if (!out.empty() && out.back() != '\n' && out.back() != '\r') {
    if (!first_term.empty())
      out.append(first_term);
    else
      out.push_back('\n');
  }
  if (keep) {
    keep->module = std::move(module);
    for (const Tok& t : index.tokens)
      if (t.kind == Kind::STRING || t.kind == Kind::COMMENT) keep->literals.emplace_back(t.kind, std::string(t.text));
  }
  return out;
}

}  // namespace

FormatResult<std::string> format_spacing(std::string_view text, SpacingInput* keep, const parse::Module* checked) {
  auto normalized = std::make_unique<std::string>(format::normalize_newlines(text));
  bool same = false;
  FormatResult<parse::Module> parsed = parse_checked_like(*normalized, checked, &same);
  if (!parsed.ok()) return std::move(parsed.error());
  FormatResult<TokenIndex> built = build_token_index(*normalized);
  if (!built.ok()) return std::move(built.error());
  std::string out = respace(text, parsed.value(), built.value(), keep);
  if (keep) keep->same_as_checked = same;
  if (keep && keep->keep_index) {
    keep->normalized = std::move(normalized);
    keep->index = std::move(built.value());
  }
  return out;
}

FormatResult<std::string> format_spacing(std::string_view text, TextViews views, SpacingInput* keep,
                                         const parse::Module* checked) {
  // The views came from an unchecked parse: the checks parse_checked would
  // add are all that is left to run.
  bool same = false;
  if (std::optional<FormatError> error = check_parsed_like(*views.normalized, views.module, checked, &same))
    return std::move(*error);
  if (keep) keep->same_as_checked = same;
  return respace(text, views.module, views.index, keep);
}

}  // namespace tw::engine
