// The compatible-check driver (see compat_driver.h).
#include "engine/lint/compat_driver.h"

#include "engine/base/settings.h"
#include "engine/base/source.h"
#include "engine/lint/compat_pycodestyle.h"
#include "engine/lint/compat_pyflakes.h"
#include "engine/lint/compat_scope.h"
#include "engine/lint/lexical.h"

namespace tw::engine {

using parse::Expr;
using parse::ExprKind;
using parse::Stmt;
using parse::StmtKind;

namespace {

// True as soon as one code in the list is enabled. An empty list gives false.
bool any_enabled(const Settings& settings, std::initializer_list<const char*> codes) {
  for (const char* code : codes)
    if (settings.is_enabled(code)) return true;
  return false;
}

// The calls that may stand before an import without making it late: they
// set up the import path or the environment the imports read.
bool is_import_setup_call(std::string_view dotted) {
  // Built on first use and never destroyed, because it is allocated with new and bound to a
  // reference. Keys are whole dotted names after alias resolution, matched exactly:
  // `sys.path.append` is allowed, but `sys.path` or `sys.path.append.x` is not.
  static const auto& allowed = *new parse::FastHashSet<std::string_view>{
      "os.putenv",       "os.unsetenv",        "sys.path.pop",        "sys.path.sort",
      "sys.path.clear",  "os.environ.pop",     "matplotlib.use",      "sys.path.append",
      "sys.path.insert", "sys.path.extend",    "sys.path.remove",     "sys.path.reverse",
      "os.environ.clear", "os.environ.update", "os.environ.popitem",  "pytest.importorskip",
      "os.environ.setdefault"};
  return allowed.count(dotted) > 0;
}

// Only a bare Name counts, with a leading and a trailing "__". `__all__` and `__version__` pass;
// `_x_` and the attribute `self.__x__` do not. Because the two pairs may overlap, the name `__`
// itself also passes.
bool is_dunder(const Expr& e) {
  if (e.kind != ExprKind::Name) return false;
  std::string_view n = e.name.id.as_str();
  return n.size() >= 2 && n.substr(0, 2) == "__" && n.substr(n.size() - 2) == "__";
}

}  // namespace

// A single forward pass over the tokens. It tracks whether the current token starts a statement,
// the bracket depth, the compound-statement keyword seen at that start, and the lambdas still
// waiting for their colon. A depth-0 `:` that closes a header goes to check_compound_colon (E701).
// A depth-0 `;` gives E703 when nothing significant follows on the logical line, and E702
// otherwise.
void separator_findings(std::string_view text, parse::Span<Stmt*> body, const TokenSpans& tokens,
                        const SourceFile& source, std::vector<CompatFinding>& out) {
  using lex::Kind;
  // Positions of the match statements and case patterns the parser found, each keyed as (line,
  // column less one). The `match` and `case` branches below build their keys from locate() the
  // same way.
  const auto soft = soft_compound_set(body, source);
  // Skips NL and COMMENT tokens; returns tokens.size() when none remain.
  auto next_significant = [&](size_t from) {
    for (size_t i = from; i < tokens.size(); ++i)
      if (tokens[i].kind != Kind::NL && tokens[i].kind != Kind::COMMENT) return i;
    return tokens.size();
  };
  auto token_text = [&](size_t i) { return text.substr(tokens[i].start, tokens[i].end - tokens[i].start); };
  // Counts nested f-string and t-string starts. Every token inside one is skipped, replacement
  // fields included, so a format-spec `:` or a `;` there never counts. The decrement is guarded
  // against an unmatched end.
  size_t fstring_depth = 0;
  bool at_statement_start = true;
  size_t bracket_depth = 0;
  std::string_view header;  // empty: none
  size_t lambda_count = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Kind kind = tokens[i].kind;
    if (kind == Kind::FSTRING_START || kind == Kind::TSTRING_START) {
      ++fstring_depth;
      continue;
    }
    if (kind == Kind::FSTRING_END || kind == Kind::TSTRING_END) {
      if (fstring_depth) --fstring_depth;
      continue;
    }
    if (fstring_depth) continue;
    // These tokens end a logical line, so the next real token starts a statement and any pending
    // header is dropped.
    if (kind == Kind::NEWLINE || kind == Kind::INDENT || kind == Kind::DEDENT) {
      at_statement_start = true;
      header = {};
      continue;
    }
    // These `continue` before the update at the end of the loop, so they leave at_statement_start
    // as it was. The first real token after a comment or blank line is still judged as a statement
    // start.
    if (kind == Kind::NL || kind == Kind::COMMENT || kind == Kind::ENDMARKER) continue;
    const std::string_view t = token_text(i);
    // Only the first token of a statement can open a compound statement: a
    // `for` or `if` inside brackets or after `=` is part of an expression.
    if (at_statement_start) {
      // Lambda colons are counted per statement; a count left over from the previous one must not
      // swallow this one's colon.
      lambda_count = 0;
      header = {};
      if (kind == Kind::NAME) {
        static const auto& keywords = *new parse::FastHashSet<std::string_view>{
            "if", "for", "try", "def", "elif", "else", "with", "while", "class", "except", "finally"};
        if (keywords.count(t)) {
          header = t;
        } else if (t == "async") {
          // For `async def`, `async for` and `async with`, the header is the following word.
          // `async def` is therefore exempted in check_compound_colon like a plain `def`.
          size_t next = next_significant(i + 1);
          if (next < tokens.size()) header = token_text(next);
        } else if (t == "case") {
          // `case` is a soft keyword. It opens a header only when a case pattern the parser
          // recorded begins right after it, so `case = 3` is a plain assignment.
          if (is_compound_start(tokens, i, text, source, soft)) header = t;
        } else if (t == "match") {
          // `match` counts only where the parser built a Match statement at exactly this position;
          // `match = 1` or `match(x)` leaves header empty.
          auto [l, c] = source.locate(tokens[i].start);
          if (soft.count({l, c - 1})) header = t;
        }
      }
    }
    // Any token that doesn't set this clears at_statement_start at the end of the loop. Only a
    // header colon or a semicolon makes the next token a statement start.
    bool set_start = false;
    if (kind == Kind::OP && t.size() == 1) {
      const char c = t[0];
      if (c == '(' || c == '[' || c == '{') {
        ++bracket_depth;
      } else if (c == ')' || c == ']' || c == '}') {
        // A closer with no opener leaves the depth at zero instead of wrapping the unsigned
        // counter.
        if (bracket_depth) --bracket_depth;
      } else if (c == ':' && bracket_depth == 0) {
        // Each depth-0 lambda consumes the next depth-0 colon. In `if x: f = lambda: 1`, the first
        // colon closes the `if` header (E701). `f` then starts a statement, and the lambda's colon
        // is consumed here. Inside brackets both the lambda and its colon are ignored.
        if (lambda_count > 0) {
          --lambda_count;
        } else if (!header.empty()) {
          check_compound_colon(tokens, i, text, source, header, out);
          header = {};
          // After a header colon the body starts a new statement. In `if a: for b in c: pass`,
          // `for` becomes a header of its own and its colon is checked too.
          set_start = true;
        }
      } else if (c == ';' && bracket_depth == 0) {
        size_t next = next_significant(i + 1);
        // The semicolon is last when the next significant token ends the logical line. `x = 1;`
        // and `x = 1;  # c` give E703, while `x = 1; y = 2` gives E702.
        const bool last = next >= tokens.size() || tokens[next].kind == Kind::NEWLINE ||
                          tokens[next].kind == Kind::ENDMARKER;
        if (last)
          add_finding(out, "E703", source.locate(tokens[i].start), "Statement ends with an unnecessary semicolon.");
        else
          add_finding(out, "E702", source.locate(tokens[i].start), "Multiple statements on one line (semicolon).");
        set_start = true;
      }
    } else if (kind != Kind::OP && t == "lambda" && bracket_depth == 0) {
      ++lambda_count;
    }
    at_statement_start = set_start;
  }
}

// Walks the module's top-level statements only. Once a statement counts as code, every later
// import is reported as E402. Import aliases are collected along the way so setup calls written
// through an alias still resolve.
void import_position_findings(parse::Span<Stmt*> body, const SourceFile& source, std::vector<CompatFinding>& out) {
  bool code_seen = false;
  AliasMap aliases;
  for (size_t index = 0; index < body.size(); ++index) {
    const Stmt& s = *body[index];
    switch (s.kind) {
      case StmtKind::Import:
      case StmtKind::ImportFrom: {
        // A late import is reported but still recorded in the alias map, so later setup calls
        // through it resolve.
        if (code_seen)
          add_finding(out, "E402", source.position(s.loc.line, s.loc.col),
                      "Module-level import not at the top of the file.");
        if (s.kind == StmtKind::Import) {
          for (const parse::Alias& a : s.import_.names) {
            std::string_view name = a.name.as_str();
            if (a.asname) {
              // `import os.path as p` maps `p` to "os.path"; `import os.path` maps `os` to "os",
              // the only name it binds.
              aliases[a.asname.as_str()] = std::string(name);
            } else {
              std::string_view head = name.substr(0, name.find('.'));
              aliases[head] = std::string(head);
            }
          }
        } else if (s.import_from.module && s.import_from.level == 0) {
          for (const parse::Alias& a : s.import_from.names) {
            if (a.name == "*") continue;
            std::string_view key = a.asname ? a.asname.as_str() : a.name.as_str();
            // `from os import environ as env` maps `env` to "os.environ", so `env.update(...)`
            // resolves to "os.environ.update" and counts as setup.
            aliases[key] = s.import_from.module.to_string() + "." + a.name.to_string();
          }
        }
        continue;
      }
      case StmtKind::Expr:
        // Only a string constant as the very first statement, the docstring, is exempt; a later
        // bare string counts as code.
        if (index == 0 && s.expr.value->kind == ExprKind::Constant &&
            s.expr.value->constant.value.kind == parse::ConstantKind::Str)
          continue;
        break;
      case StmtKind::If:
      case StmtKind::With:
      case StmtKind::AsyncWith:
      case StmtKind::Match:
      case StmtKind::Try:
      case StmtKind::TryStar:
        // These compound statements never mark code as seen, whatever they hold. Imports nested in
        // them are not checked here.
        continue;
      default:
        break;
    }
    const Expr* value = nullptr;
    if (s.kind == StmtKind::Expr) value = s.expr.value;
    if (s.kind == StmtKind::Assign) value = s.assign.value;
    if (s.kind == StmtKind::AnnAssign) value = s.ann_assign.value;
    // An unknown root resolves to an empty string, which matches no entry. With `import sys`,
    // `sys.path.insert(0, p)` resolves to "sys.path.insert" and is allowed, whether it stands
    // alone or is the value of an assignment.
    if (value && value->kind == ExprKind::Call && is_import_setup_call(resolve_dotted(*value->call.func, aliases)))
      continue;
    parse::Span<Expr*> targets{};
    // A one-element array lets AugAssign and AnnAssign targets go through the same loop as Assign
    // and Delete targets. The span points into it, so it is only valid within this iteration.
    Expr* single[1] = {nullptr};
    if (s.kind == StmtKind::Assign) targets = s.assign.targets;
    if (s.kind == StmtKind::Delete) targets = s.delete_.targets;
    if (s.kind == StmtKind::AugAssign || s.kind == StmtKind::AnnAssign) {
      single[0] = s.kind == StmtKind::AugAssign ? s.aug_assign.target : s.ann_assign.target;
      targets = parse::Span<Expr*>{single, 1};
    }
    bool allowed = false;
    // Setting or deleting an item of os.environ, such as `os.environ["K"] = "v"` or `del
    // os.environ["K"]`, is setup.
    for (const Expr* t : targets)
      if (t->kind == ExprKind::Subscript && resolve_dotted(*t->subscript.value, aliases) == "os.environ")
        allowed = true;
    // Plain and annotated assignments whose targets are all dunder names, like `__version__ =
    // "1"`, are allowed. AugAssign is left out, so `__all__ += ["x"]` counts as code.
    if (!allowed && (s.kind == StmtKind::Assign || s.kind == StmtKind::AnnAssign) && !targets.empty()) {
      allowed = true;
      for (const Expr* t : targets) allowed = allowed && is_dunder(*t);
    }
    if (!allowed) code_seen = true;
  }
}

// Runs each pass whose codes can be reported and collects the findings in pass order. The scope
// checker must run before the syntax checks because they read the type strings it fills in.
std::vector<CompatFinding> compat_findings(std::string_view path, std::string_view text, const parse::Module& module,
                                           const TokenSpans& tokens, const SourceFile& source,
                                           const CommentRanges& comments, const parse::SymbolTable& symbols,
                                           const Settings& settings, uint8_t version,
                                           std::optional<lexical::LexicalReport>& lexical) {
  std::vector<CompatFinding> out;
  // Moves each finding of a pass onto the end of out.
  auto append = [&](std::vector<CompatFinding>&& found) {
    for (CompatFinding& f : found) out.push_back(std::move(f));
  };
  // The separator pass works on tokens alone, so it is skipped when the parse kept none.
  if (!tokens.empty() && any_enabled(settings, {"E701", "E702", "E703"}))
    separator_findings(text, module.body, tokens, source, out);

  const bool syntax = any_enabled(settings, {"F501", "F502", "F503", "F504", "F505", "F506", "F507", "F508", "F509",
                                             "F521", "F522", "F523", "F524", "F525", "F541", "F601", "F602", "F631",
                                             "F632", "F633", "F634", "F722", "F901"});
  const bool scope =
      any_enabled(settings, {"F401", "F402", "F403", "F405", "F406", "F811", "F821", "F822", "F823", "F841", "F842"});
  // The scope checker decides which strings are types (type_forms.h). The
  // syntax checks read that decision for F722 and for the checks of the
  // expression a string type holds (a repeated key, `is` with a literal,
  // `print >>`, a format string, an f-string without placeholders); F631,
  // F634 and F901 never look inside one. Without its own codes the scope
  // checker runs for the decision alone, so only where a string stands that
  // it could read as a type, and for F541 alone only where that string
  // could hold an f-string.
  const bool reads_all_types =
      syntax && any_enabled(settings, {"F722", "F501", "F502", "F503", "F504", "F505", "F506", "F507", "F508",
                                       "F509", "F521", "F522", "F523", "F524", "F525", "F601", "F602", "F632",
                                       "F633"});
  // F541 alone needs the type decision only when there are tokens to report it from.
  const bool reads_types = reads_all_types || (syntax && !tokens.empty() && settings.is_enabled("F541"));
  TypeStrings type_strings;
  std::vector<CompatFinding> scope_findings;
  // The scope checker runs for its own codes, or, if the syntax checks need types, only when
  // may_hold_type_strings says a type string may stand. The flag passed is true only when F541
  // alone asked. type_strings is left unfilled when no check reads it.
  if (scope || (reads_types && may_hold_type_strings(module.body, !reads_all_types)))
    scope_findings =
        compat_scope::check_module(module, source, path, version, &symbols, reads_types ? &type_strings : nullptr);
  // SyntaxChecks reads the type_strings the scope call above filled in, so this must come after
  // it.
  if (syntax) {
    SyntaxChecks checks(source, tokens, type_strings);
    for (const Stmt* s : module.body) checks.visit_stmt(*s);
    append(std::move(checks.findings));
  }
  // Scope findings go after the syntax findings even though they were made first. When the checker
  // ran only for the type decision, they are dropped.
  if (scope) append(std::move(scope_findings));

  if (settings.is_enabled("E402")) import_position_findings(module.body, source, out);

  if (any_enabled(settings, {"E401", "E711", "E712", "E713", "E714", "E721", "E722", "E731", "E741", "E742",
                             "E743"})) {
    BuiltinReads builtin_reads;
    // Builtin resolution for E721 is done only if some comparison could be a type comparison. The
    // recorded positions are the reads of `type` or a builtin type name that the audit resolved as
    // builtin.
    if (settings.is_enabled("E721")) {
      bool candidate = false;
      for (const Stmt* s : module.body)
        if ((candidate = has_type_comparison_candidate(*s))) break;
      if (candidate) {
        // A report the caller already holds is reused. Otherwise the new one stays in `lexical`
        // for the caller, so the file is audited only once.
        if (!lexical) lexical = lexical::analyze_with(module.body, source, comments, symbols, true, version);
        // With no reads in the report, resolved stays false and NodeChecks falls back to the
        // module's bound names.
        builtin_reads.resolved = !lexical->reads.empty();
        for (const lexical::Read& r : lexical->reads)
          if ((r.name == "type" || builtin_types().count(r.name) != 0) &&
              std::string_view(r.resolution) == "builtin_or_implicit")
            builtin_reads.at.insert({r.line, r.column});
      }
    }
    // NodeChecks runs with builtin_reads unresolved when E721 is off or no candidate was found.
    // is_builtin_read then uses the fallback.
    NodeChecks checks(source, builtin_reads, module.body);
    for (const Stmt* s : module.body) checks.visit_stmt(*s);
    append(std::move(checks.findings));
  }
  return out;
}

}  // namespace tw::engine
