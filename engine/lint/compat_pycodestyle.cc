// The pycodestyle-compatible node checks and the token-pass helpers (see
// compat_pycodestyle.h).
#include "engine/lint/compat_pycodestyle.h"

#include <algorithm>

#include "engine/base/source.h"
#include "engine/base/words.h"
#include "front/base/internal_error.h"

namespace tw::engine {

using parse::CmpOperator;
using parse::ConstantKind;
using parse::Expr;
using parse::ExprKind;
using parse::Stmt;
using parse::StmtKind;

namespace {

// The one message shared by E741, E742 and E743.
constexpr const char* kAmbiguous = "Ambiguous variable name; l, O and I look like 1 and 0.";

// The builtin type names, one per line.
constexpr std::string_view kBuiltinTypes =
    "ArithmeticError\nAssertionError\nAttributeError\nBaseException\nBaseExceptionGroup\n"
    "BlockingIOError\nBrokenPipeError\nBufferError\nBytesWarning\nChildProcessError\n"
    "ConnectionAbortedError\nConnectionError\nConnectionRefusedError\nConnectionResetError\n"
    "DeprecationWarning\nEOFError\nEncodingWarning\nEnvironmentError\nException\nExceptionGroup\n"
    "FileExistsError\nFileNotFoundError\nFloatingPointError\nFutureWarning\nGeneratorExit\nIOError\n"
    "ImportError\nImportWarning\nIndentationError\nIndexError\nInterruptedError\nIsADirectoryError\n"
    "KeyError\nKeyboardInterrupt\nLookupError\nMemoryError\nModuleNotFoundError\nNameError\n"
    "NotADirectoryError\nNotImplementedError\nOSError\nOverflowError\nPendingDeprecationWarning\n"
    "PermissionError\nProcessLookupError\nRecursionError\nReferenceError\nResourceWarning\n"
    "RuntimeError\nRuntimeWarning\nStopAsyncIteration\nStopIteration\nSyntaxError\nSyntaxWarning\n"
    "SystemError\nSystemExit\nTabError\nTimeoutError\nTypeError\nUnboundLocalError\n"
    "UnicodeDecodeError\nUnicodeEncodeError\nUnicodeError\nUnicodeTranslateError\nUnicodeWarning\n"
    "UserWarning\nValueError\nWarning\nWindowsError\nZeroDivisionError\nbool\nbytearray\nbytes\n"
    "classmethod\ncomplex\ndict\nenumerate\nfilter\nfloat\nfrozenset\nint\nlist\nmap\nmemoryview\n"
    "object\nproperty\nrange\nreversed\nset\nslice\nstaticmethod\nstr\nsuper\ntuple\ntype\nzip\n";

bool is_none(const Expr& e) { return e.kind == ExprKind::Constant && e.constant.value.kind == ConstantKind::None; }
bool is_bool(const Expr& e) {
  return e.kind == ExprKind::Constant &&
         (e.constant.value.kind == ConstantKind::True || e.constant.value.kind == ConstantKind::False);
}
// Any constant other than None, True or False, such as `1` or `"a"`.
bool is_other_literal(const Expr& e) {
  if (e.kind != ExprKind::Constant) return false;
  ConstantKind k = e.constant.value.kind;
  return k != ConstantKind::None && k != ConstantKind::True && k != ConstantKind::False;
}

// A purely syntactic test with no binding check: a rebound `int` still counts. It only gates
// whether the lexical audit runs.
bool is_type_candidate(const Expr& e) {
  if (e.kind == ExprKind::Name) return builtin_types().count(e.name.id.as_str()) > 0;
  return e.kind == ExprKind::Call && e.call.func->kind == ExprKind::Name && e.call.func->name.id == "type";
}

// The character that starts at `i` (i < s.size()), and the one that ends at
// `i` (i > 0), decoded from valid UTF-8.
char32_t char_at(std::string_view s, size_t i) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return b;
  // The lead byte sets the length: below 0xE0 two bytes, below 0xF0 three, otherwise four. For "é"
  // (0xC3 0xA9), c starts as 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9. A sequence cut short by
  // the end of the string just stops early.
  size_t len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t c = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}
char32_t char_before(std::string_view s, size_t i) {
  // Steps back over continuation bytes (10xxxxxx) to the lead byte. It stops at 0, so the first
  // byte is always treated as a lead.
  size_t j = i - 1;
  while (j > 0 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) --j;
  return char_at(s, j);
}

// Collects, for each match statement and each of its case patterns, the parser position converted
// to (line, column less one). separator_findings and is_compound_start look up token positions
// under the same key.
struct Soft : parse::Visitor<Soft> {
  const SourceFile& source;
  parse::FastHashSet<LinePos>& set;
  Soft(const SourceFile& source, parse::FastHashSet<LinePos>& set) : source(source), set(set) {}
  void insert(const parse::Loc& loc) {
    auto [l, c] = source.position(loc.line, loc.col);
    set.insert({l, c - 1});
  }
  void visit_stmt(const Stmt& s) {
    if (s.kind == StmtKind::Match) {
      insert(s.loc);
      for (const parse::MatchCase& c : s.match.cases) insert(c.pattern->loc);
    }
    parse::walk_stmt(*this, s);
  }
  // Expressions hold no statements.
  void visit_expr(const Expr&) {}
};

// Gathers every name bound anywhere in the module, all scopes merged into one set. That includes
// def and class names, imported names, Name targets in any non-Load context, and parameters. It is
// the fallback that tells is_builtin_read a name may not be the builtin.
struct Bound : parse::Visitor<Bound> {
  parse::FastHashSet<std::string_view> names;
  void visit_stmt(const Stmt& s) {
    switch (s.kind) {
      case StmtKind::FunctionDef:
      case StmtKind::AsyncFunctionDef:
        names.insert(s.function_def.name.as_str());
        break;
      case StmtKind::ClassDef:
        names.insert(s.class_def.name.as_str());
        break;
      case StmtKind::Import:
      case StmtKind::ImportFrom: {
        auto aliases = s.kind == StmtKind::Import ? s.import_.names : s.import_from.names;
        for (const parse::Alias& a : aliases) {
          std::string_view n = a.asname ? a.asname.as_str() : a.name.as_str();
          // `import a.b` binds only `a`, while `import a.b as c` binds `c`. A from-import name has
          // no dot, so it is kept whole.
          if (!a.asname) n = n.substr(0, n.find('.'));
          names.insert(n);
        }
        break;
      }
      default:
        break;
    }
    parse::walk_stmt(*this, s);
  }
  void visit_expr(const Expr& e) {
    // Both Store and Del contexts count, so `del int` anywhere also stops `int` being treated as
    // builtin.
    if (e.kind == ExprKind::Name && e.name.ctx != parse::ExprContext::Load) names.insert(e.name.id.as_str());
    parse::walk_expr(*this, e);
  }
  void visit_arg(const parse::Arg& a) {
    names.insert(a.arg.as_str());
    if (a.annotation) visit_expr(*a.annotation);
  }
};

// Stops descending once found. Any equality operator in a chain qualifies every operand, which is
// looser than check_compare. That pairs operands per operator: `int < a == b` is a candidate here,
// but check_compare reports nothing for it.
struct Candidates : parse::Visitor<Candidates> {
  bool found = false;
  void visit_stmt(const Stmt& s) {
    if (!found) parse::walk_stmt(*this, s);
  }
  void visit_expr(const Expr& e) {
    if (found) return;
    if (e.kind == ExprKind::Compare) {
      const auto& c = e.compare;
      bool equality = false;
      for (CmpOperator op : c.ops) equality = equality || op == CmpOperator::Eq || op == CmpOperator::NotEq;
      if (equality) {
        bool candidate = is_type_candidate(*c.left);
        for (const Expr* x : c.comparators) candidate = candidate || is_type_candidate(*x);
        if (candidate) {
          found = true;
          return;
        }
      }
    }
    parse::walk_expr(*this, e);
  }
};

}  // namespace

// Exact matches only: `l1` or `Il` are not ambiguous.
bool is_ambiguous_name(std::string_view name) { return name == "l" || name == "O" || name == "I"; }

// Parsed once from kBuiltinTypes. The views point into that constant literal, so they stay valid.
// The trailing newline leaves rest empty, which ends the loop without an empty entry.
const parse::FastHashSet<std::string_view>& builtin_types() {
  static const auto& table = *new parse::FastHashSet<std::string_view>([] {
    parse::FastHashSet<std::string_view> out;
    std::string_view rest = kBuiltinTypes;
    while (!rest.empty()) {
      size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      if (!line.empty()) out.insert(line);
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
    return out;
  }());
  return table;
}

// Returns the first whole-word occurrence of name from (line, col) through end_line, as a 1-based
// line and character column. It falls back to the converted start when the name is empty, the line
// is 0, or nothing matches. For `global x, l` searched from the statement start, the two `l`s
// inside "global" follow word characters and are skipped, leaving the standalone `l`.
LinePos identifier_position(const SourceFile& source, uint32_t line, uint32_t col, uint32_t end_line,
                            std::string_view name) {
  const LinePos start = source.position(line, col);
  if (name.empty() || line == 0) return start;
  for (size_t l = line; l <= end_line && l <= source.lines.size(); ++l) {
    std::string_view text = source.lines[l - 1];
    // col is used as a byte offset into the line and clamped to its length.
    size_t from = l == line ? std::min<size_t>(col, text.size()) : 0;
    // A column inside a character never occurs for parser positions; step
    // to the next boundary all the same rather than match mid-character.
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
    for (size_t at = text.find(name, from); at != std::string_view::npos; at = text.find(name, at + 1)) {
      const size_t after = at + name.size();
      // Boundaries are judged on decoded characters, so a non-ASCII letter next to the match also
      // rules it out.
      if (at > 0 && is_word_char(char_before(text, at))) continue;
      if (after < text.size() && is_word_char(char_at(text, after))) continue;
      const size_t line_start = source.line_starts[l - 1];
      // Converts the byte offset within the line into a count of characters for the 1-based
      // column.
      return {l, 1 + source.count_chars(line_start, line_start + at)};
    }
  }
  return start;
}

// Parser positions (line, byte column) are converted by source.position before the finding is
// made.
void NodeChecks::add(const char* code, uint32_t line, uint32_t col, const char* message) {
  add_at(code, source.position(line, col), message);
}

void NodeChecks::add_at(const char* code, LinePos at, const char* message) {
  add_finding(findings, code, at, message);
}

void NodeChecks::report(size_t line, size_t column) {
  add_at("E731", {line, column}, "Do not assign a lambda expression; use a def.");
}

void NodeChecks::visit_stmt(const Stmt& s) {
  switch (s.kind) {
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef:
      if (is_ambiguous_name(s.function_def.name))
        add_at("E743", source.definition_name(s.loc.line, s.loc.col, s.function_def.name), kAmbiguous);
      break;
    case StmtKind::ClassDef:
      if (is_ambiguous_name(s.class_def.name))
        add_at("E742", source.definition_name(s.loc.line, s.loc.col, s.class_def.name), kAmbiguous);
      break;
    case StmtKind::Assign:
      // Only a single plain-name target counts. `f = lambda: 0` is reported, while `a = b =
      // lambda: 0` (two targets) and `obj.f = lambda: 0` are not.
      if (s.assign.targets.size() == 1 && s.assign.targets[0]->kind == ExprKind::Name &&
          s.assign.value->kind == ExprKind::Lambda) {
        auto [l, c] = source.position(s.loc.line, s.loc.col);
        report(l, c);
      }
      break;
    case StmtKind::AnnAssign:
      // An annotation without a value (`f: Callable`) is skipped by the null check.
      if (s.ann_assign.target->kind == ExprKind::Name && s.ann_assign.value &&
          s.ann_assign.value->kind == ExprKind::Lambda) {
        auto [l, c] = source.position(s.loc.line, s.loc.col);
        report(l, c);
      }
      break;
    case StmtKind::Import:
      // Only plain `import a, b` is reported; `from m import a, b` never reaches this case.
      if (s.import_.names.size() > 1) add("E401", s.loc.line, s.loc.col, "Multiple imports on one line.");
      break;
    case StmtKind::Global:
    case StmtKind::Nonlocal: {
      auto names = s.kind == StmtKind::Global ? s.global.names : s.nonlocal.names;
      for (const parse::Ident& n : names)
        if (is_ambiguous_name(n)) add_at("E741", identifier_position(source, s.loc, n), kAmbiguous);
      break;
    }
    default:
      break;
  }
  // Children are walked after the statement's own checks, so nested definitions and expressions
  // are checked too.
  parse::walk_stmt(*this, s);
}

void NodeChecks::visit_expr(const Expr& e) {
  switch (e.kind) {
    case ExprKind::UnaryOp: {
      const Expr& operand = *e.unary_op.operand;
      // Only `not x in y` and `not x is y` with one operator qualify; `not a in b in c` is
      // skipped. The finding is placed at the comparison, not at `not`.
      if (e.unary_op.op == parse::UnaryOperator::Not && operand.kind == ExprKind::Compare &&
          operand.compare.ops.size() == 1) {
        if (operand.compare.ops[0] == CmpOperator::In)
          add("E713", operand.loc.line, operand.loc.col, "Membership tests should use 'not in'.");
        if (operand.compare.ops[0] == CmpOperator::Is)
          add("E714", operand.loc.line, operand.loc.col, "Identity tests should use 'is not'.");
      }
      break;
    }
    case ExprKind::Name:
      // Only Store names are reported here; parameters and except-clause names are reported in
      // visit_arg and visit_excepthandler.
      if (e.name.ctx == parse::ExprContext::Store && is_ambiguous_name(e.name.id))
        add("E741", e.loc.line, e.loc.col, kAmbiguous);
      break;
    case ExprKind::Compare:
      check_compare(e);
      break;
    default:
      break;
  }
  parse::walk_expr(*this, e);
}

void NodeChecks::check_compare(const Expr& e) {
  const auto& c = e.compare;
  // Operator i sits between operand(i) and operand(i + 1); operand 0 is the left side and operand
  // i is comparators[i - 1].
  auto operand = [&](size_t i) -> const Expr& { return i == 0 ? *c.left : *c.comparators[i - 1]; };
  for (size_t i = 0; i < c.ops.size(); ++i) {
    if (c.ops[i] != CmpOperator::Eq && c.ops[i] != CmpOperator::NotEq) continue;
    const Expr& left = operand(i);
    const Expr& right = operand(i + 1);
    const Expr* candidates[2] = {nullptr, nullptr};
    // A side is checked only when the other side is not a plain literal. The left side is checked
    // only for the first operator, so a middle operand of a chain is seen once. `x == None` flags
    // the None on the right; `None == x` flags the left; `None == 1` flags nothing.
    if (i == 0 && !is_other_literal(right)) candidates[0] = &left;
    if (!is_other_literal(left)) candidates[1] = &right;
    for (const Expr* x : candidates) {
      if (!x) continue;
      // E711 is placed at the None literal itself, E712 at the start of the whole comparison.
      if (is_none(*x)) add("E711", x->loc.line, x->loc.col, "Comparison to None should use 'is' or 'is not'.");
      if (is_bool(*x))
        add("E712", e.loc.line, e.loc.col, "Avoid equality comparisons to True or False; test the value itself.");
    }
  }
  // E721 is reported at most once per comparison; the break ends the scan at the first match.
  for (size_t i = 0; i < c.ops.size(); ++i) {
    if (c.ops[i] != CmpOperator::Eq && c.ops[i] != CmpOperator::NotEq) continue;
    const Expr& left = operand(i);
    const Expr& right = operand(i + 1);
    if (!is_type_expression(left) && !is_type_expression(right)) continue;
    // For a call operand, the dtype test looks at its callee. `type(a) == type(b)` is reported,
    // while `x.dtype == int` and `y.dtype() == str` are skipped.
    const Expr& l = left.kind == ExprKind::Call ? *left.call.func : left;
    const Expr& r = right.kind == ExprKind::Call ? *right.call.func : right;
    auto is_dtype = [](const Expr& x) { return x.kind == ExprKind::Attribute && x.attribute.attr == "dtype"; };
    if (is_dtype(l) || is_dtype(r)) continue;
    add("E721", e.loc.line, e.loc.col, "Use 'is' or isinstance() to compare types.");
    break;
  }
}

// A name counts only when it is a builtin type name and its read resolves to the builtin;
// `type(...)` counts when its callee does.
bool NodeChecks::is_type_expression(const Expr& e) {
  if (e.kind == ExprKind::Name)
    return builtin_types().count(e.name.id.as_str()) > 0 && is_builtin_read(e.loc.line, e.loc.col, e.name.id);
  if (e.kind == ExprKind::Call && e.call.func->kind == ExprKind::Name && e.call.func->name.id == "type")
    return is_builtin_read(e.call.func->loc.line, e.call.func->loc.col, "type");
  return false;
}

// Without resolved reads, the module's bound names are collected lazily, once, on the first query.
// A name bound in any scope is then never treated as builtin anywhere. With resolved reads, the
// lookup uses the converted position the driver recorded for each builtin read.
bool NodeChecks::is_builtin_read(uint32_t line, uint32_t col, std::string_view name) {
  if (!builtin_reads.resolved) {
    if (!bound_computed) {
      bound = collect_bound_names(body);
      bound_computed = true;
    }
    return bound.count(name) == 0;
  }
  return builtin_reads.at.count(source.position(line, col)) != 0;
}

void NodeChecks::visit_arg(const parse::Arg& a) {
  // Only the annotation is visited from here.
  if (is_ambiguous_name(a.arg)) add("E741", a.loc.line, a.loc.col, kAmbiguous);
  if (a.annotation) visit_expr(*a.annotation);
}

void NodeChecks::visit_excepthandler(const parse::ExceptHandler& h) {
  // A bare except is exempt only when its own body contains a bare `raise` directly. A `raise`
  // nested inside an `if` in the handler does not count.
  if (!h.type) {
    bool reraises = false;
    for (const Stmt* s : h.body) reraises = reraises || (s->kind == StmtKind::Raise && !s->raise.exc);
    if (!reraises) add("E722", h.loc.line, h.loc.col, "Do not use a bare except.");
  }
  if (h.name && is_ambiguous_name(h.name)) {
    // The name follows the `as` after the type: searching from `except`
    // would find a word of the type first (`except l.error as l:`).
    const parse::Loc from = h.type ? parse::Loc{h.type->loc.end_line, h.type->loc.end_col, h.loc.end_line, 0} : h.loc;
    add_at("E741", identifier_position(source, from.line, from.col, h.loc.end_line, h.name), kAmbiguous);
  }
  // The handler's name is not a Name node, so it got its E741 check above; its type and body are
  // walked here.
  if (h.type) visit_expr(*h.type);
  for (const Stmt* s : h.body) visit_stmt(*s);
}

// Gathers the match and case positions of the whole module for the separator pass.
parse::FastHashSet<LinePos> soft_compound_set(parse::Span<Stmt*> body, const SourceFile& source) {
  parse::FastHashSet<LinePos> set;
  Soft soft(source, set);
  for (const Stmt* s : body) soft.visit_stmt(*s);
  return set;
}

// Returns true when a recorded case-pattern position matches the first significant token after
// `case`, or one reached through opening brackets only. For `case (1):`, `(` misses and `1` hits.
// For `case = 3`, `=` is neither a hit nor a bracket, so the result is false.
bool is_compound_start(const TokenSpans& tokens, size_t index, std::string_view text,
                       const SourceFile& source, const parse::FastHashSet<LinePos>& soft) {
  // A group pattern `case (1):` starts where its inner pattern does, after
  // the brackets; a sequence pattern `case [1]:` or `case (1, 2):` starts at
  // its bracket. Try the first token and every opening bracket before the
  // first other token.
  for (size_t i = index + 1; i < tokens.size(); ++i) {
    const TokenSpan t = tokens[i];
    if (t.kind == lex::Kind::NL || t.kind == lex::Kind::COMMENT) continue;
    auto [l, c] = source.locate(t.start);
    if (soft.count({l, c - 1})) return true;
    std::string_view tt = text.substr(t.start, t.end - t.start);
    if (t.kind != lex::Kind::OP || (tt != "(" && tt != "[")) return false;
  }
  return false;
}

void check_compound_colon(const TokenSpans& tokens, size_t colon, std::string_view text,
                          const SourceFile& source, std::string_view header, std::vector<CompatFinding>& out) {
  auto next_significant = [&](size_t from) {
    for (size_t i = from; i < tokens.size(); ++i)
      if (tokens[i].kind != lex::Kind::NL && tokens[i].kind != lex::Kind::COMMENT) return i;
    return tokens.size();
  };
  auto ends_line = [&](size_t i) {
    return i >= tokens.size() || tokens[i].kind == lex::Kind::NEWLINE || tokens[i].kind == lex::Kind::ENDMARKER;
  };
  size_t next = next_significant(colon + 1);
  // No E701 when the colon already ends the logical line.
  if (ends_line(next)) return;
  // Headers taken from `async def` arrive as "def" and are exempted here as well.
  if (header == "def") return;
  // A class is exempt only for a lone `...` body, as in `class A: ...`; `class A: ... ; x = 1` is
  // still reported.
  if (header == "class" && text.substr(tokens[next].start, tokens[next].end - tokens[next].start) == "..." &&
      ends_line(next_significant(next + 1)))
    return;
  add_finding(out, "E701", source.locate(tokens[colon].start), "Multiple statements on one line (colon).");
}

// Walks the attribute chain from the outside in, so the attribute names are collected in reverse.
// With `import os as o`, `o.environ.pop` collects [pop, environ], maps `o` to "os", and returns
// "os.environ.pop". Calls, subscripts or an unknown root give an empty string.
std::string resolve_dotted(const Expr& e, const AliasMap& aliases) {
  std::vector<std::string_view> attrs;
  const Expr* x = &e;
  while (x->kind == ExprKind::Attribute) {
    attrs.push_back(x->attribute.attr.as_str());
    x = x->attribute.value;
  }
  if (x->kind != ExprKind::Name) return {};
  auto it = aliases.find(x->name.id.as_str());
  if (it == aliases.end()) return {};
  std::string out = it->second;
  // Counts down from attrs.size() so the names are appended in source order; an empty list appends
  // nothing.
  for (size_t i = attrs.size(); i-- > 0;) {
    out += '.';
    out += attrs[i];
  }
  return out;
}

bool has_type_comparison_candidate(const Stmt& s) {
  Candidates c;
  c.visit_stmt(s);
  return c.found;
}

// Returns one set for the whole module, all scopes merged.
parse::FastHashSet<std::string_view> collect_bound_names(parse::Span<Stmt*> body) {
  Bound b;
  for (const Stmt* s : body) b.visit_stmt(*s);
  return std::move(b.names);
}

}  // namespace tw::engine
