// The lexical audit; see lexical.h. The walk that pairs nodes with blocks is
// lexical_walk.cc; this file holds the limitation pass, the resolution of
// reads, the scope list, the mentioned words and the import classification.
#include "engine/lint/lexical.h"

#include <algorithm>

#include "engine/base/words.h"
#include "engine/lint/builtins.h"
#include "engine/lint/lexical_walk.h"
#include "front/base/internal_error.h"
#include "front/tree/visitor.h"
#include "front/unicode/utf8.h"

namespace tw::engine::lexical {

using tw::parse::BlockKind;
using tw::parse::Expr;
using tw::parse::ExprKind;
using tw::parse::Span;
using tw::parse::Stmt;
using tw::parse::StmtKind;
using tw::parse::SymbolTable;
using tw::parse::Table;

namespace {

// The kind of a block as written in the scope list of the report.
const char* kind_text(BlockKind k) {
  switch (k) {
    case BlockKind::FunctionBlock:
      return "function";
    case BlockKind::ClassBlock:
      return "class";
    case BlockKind::ModuleBlock:
      return "module";
    case BlockKind::AnnotationBlock:
      return "annotation";
    case BlockKind::TypeVariableBlock:
      return "TypeVar bound";
    case BlockKind::TypeAliasBlock:
      return "type alias";
    case BlockKind::TypeParametersBlock:
      return "type parameter";
  }
  return "";
}

// Names a module has without binding them itself; a read of one that no module binding matches
// resolves as builtin or implicit.
bool is_implicit_module_attribute(std::string_view n) {
  static constexpr std::string_view NAMES[] = {"__doc__",    "__name__",   "__file__",    "__spec__",
                                               "__path__",   "__loader__", "__cached__",  "__package__",
                                               "__builtins__", "__annotations__"};
  return std::find(std::begin(NAMES), std::end(NAMES), n) != std::end(NAMES);
}

// Every class body has these before its first statement runs.
bool is_implicit_class_attribute(std::string_view n) { return n == "__module__" || n == "__qualname__"; }

// What a purely lexical reading cannot see.
struct Limits : tw::parse::Visitor<Limits> {
  // A set, so repeated constructs on one line give one note; each note names its line, and
  // analyze_with sorts them.
  tw::parse::FastHashSet<std::string> notes;

  // Generic functions and classes, type aliases and wildcard imports are noted, then the walk goes
  // on into the children.
  void visit_stmt(const Stmt& s) {
    switch (s.kind) {
      case StmtKind::FunctionDef:
      case StmtKind::AsyncFunctionDef:
        if (!s.function_def.type_params.empty()) type_params(s.loc.line);
        break;
      case StmtKind::ClassDef:
        if (!s.class_def.type_params.empty()) type_params(s.loc.line);
        break;
      case StmtKind::TypeAlias:
        type_params(s.loc.line);
        break;
      case StmtKind::ImportFrom:
        for (const tw::parse::Alias& a : s.import_from.names) {
          if (a.name.as_str() == "*") {
            notes.insert("Wildcard import at line " + std::to_string(s.loc.line) + ".");
            break;
          }
        }
        break;
      default:
        break;
    }
    tw::parse::walk_stmt(*this, s);
  }

  void visit_expr(const Expr& e) {
    // Only reads count: a name like `vars` that is only assigned gives no note.
    if (e.kind == ExprKind::Name && e.name.ctx == tw::parse::ExprContext::Load) {
      std::string_view id = e.name.id.as_str();
      if (id == "exec" || id == "eval" || id == "vars" || id == "locals" || id == "globals")
        notes.insert("Dynamic namespace access at line " + std::to_string(e.loc.line) + ".");
    }
    tw::parse::walk_expr(*this, e);
  }

  void type_params(uint32_t line) { notes.insert("Type parameter scope at line " + std::to_string(line) + "."); }
};

// Decodes one code point of valid UTF-8 at `i`, advancing `i`.
char32_t next_code_point(std::string_view text, size_t& i) {
  unsigned char b = static_cast<unsigned char>(text[i]);
  // The lead byte gives the length and payload: E2 82 AC has length 3 and decodes as ((2 << 6 | 2)
  // << 6) | 0x2C = U+20AC.
  size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  // `end` is clamped to the text size, so decoding never reads past it.
  size_t end = std::min(text.size(), i + n);
  for (size_t k = i + 1; k < end; ++k) c = (c << 6) | (static_cast<unsigned char>(text[k]) & 0x3F);
  i = end;
  return c;
}

// Calls `sink(word)` for each run of word characters; `word` is only valid
// during the call.
template <typename Sink>
void for_each_word(std::string_view text, Sink&& sink) {
  // `start` holds the byte offset of the current run of word characters, or npos between runs; the
  // last run is flushed after the loop.
  size_t i = 0;
  size_t start = std::string_view::npos;
  while (i < text.size()) {
    size_t at = i;
    char32_t c = next_code_point(text, i);
    if (is_word_char(c)) {
      if (start == std::string_view::npos) start = at;
    } else if (start != std::string_view::npos) {
      sink(text.substr(start, at - start));
      start = std::string_view::npos;
    }
  }
  if (start != std::string_view::npos) sink(text.substr(start));
}

// The words of the module's str constants and type comments, as far as they
// name an import: only those can make an import kept, so nothing else is
// stored.
struct Mentions : tw::parse::Visitor<Mentions> {
  // Only names in `wanted` are kept, and `found` stores the views from `wanted` itself, so they
  // live as long as that set does.
  const tw::parse::FastHashSet<std::string_view>& wanted;
  tw::parse::FastHashSet<std::string_view> found;
  std::string word;

  explicit Mentions(const tw::parse::FastHashSet<std::string_view>& w) : wanted(w) {}

  void take(std::string_view w) {
    auto it = wanted.find(w);
    // Inserting `*it` instead of `w` matters: `w` may point into the reused `word` buffer, which
    // the next string overwrites.
    if (it != wanted.end()) found.insert(*it);
  }

  void visit_expr(const Expr& e) {
    // A str constant is split into words by code point; it has no children, so the walk stops
    // there.
    if (e.kind == ExprKind::Constant && e.constant.value.kind == tw::parse::ConstantKind::Str) {
      // Code points that are not scalar values (lone surrogates) are no word
      // characters, as their replacement character is not.
      word.clear();
      for (char32_t c : e.constant.value.str) {
        if (is_word_char(c)) {
          tw::parse::append_utf8(word, c);
        } else if (!word.empty()) {
          take(word);
          word.clear();
        }
      }
      if (!word.empty()) take(word);
      return;
    }
    tw::parse::walk_expr(*this, e);
  }
};

}  // namespace

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  for_each_word(text, [&](std::string_view w) { out.emplace_back(w); });
  return out;
}

LexicalReport analyze_with(Span<Stmt*> body, const SourceFile& source,
                           const std::vector<std::pair<size_t, size_t>>& comments, const SymbolTable& symbols,
                           bool always_resolve, uint8_t version) {
  LexicalReport report;
  // FIXED_NOTE always comes first; limitation notes and any walk error follow it.
  report.limits.emplace_back(FIXED_NOTE);

  Limits limits;
  for (const Stmt* s : body) limits.visit_stmt(*s);
  bool noted = !limits.notes.empty();
  if (noted) {
    std::vector<std::string> sorted(limits.notes.begin(), limits.notes.end());
    std::sort(sorted.begin(), sorted.end());
    for (std::string& n : sorted) report.limits.push_back(std::move(n));
    // Unless `always_resolve` is set, a module with any limitation gets only its notes, with no
    // reads, scopes or imports.
    if (!always_resolve) return report;
  }

  Collection walk = collect(body, symbols);
  if (walk.error) {
    report.limits.push_back(std::move(*walk.error));
    return report;
  }

  const auto& tables = symbols.tables;
  // Maps a block index to its index in the walk order; UINT32_MAX marks a block the walk never
  // reached.
  std::vector<uint32_t> position(tables.size(), UINT32_MAX);
  for (size_t i = 0; i < walk.order.size(); ++i) position[walk.order[i]] = static_cast<uint32_t>(i);

  const auto& builtin_names = builtins::set(version);
  SymbolFlags flags(symbols);
  BoundTest bound(symbols, flags);
  // The (block, name) pairs that some read resolved to; the import entries use it to judge `read`.
  tw::parse::FastHashSet<std::pair<uint32_t, std::string_view>> used;
  auto parent_of = [&](uint32_t b) {
    return b < walk.parents.size() ? walk.parents[b] : NO_PARENT;
  };

  report.reads.reserve(walk.reads.size());
  // Each read is resolved in turn: local binding, enclosing function (closure), implicit
  // `__class__`, implicit class attribute, module binding, builtin, or unresolved.
  for (const RawRead& raw : walk.reads) {
    uint32_t b = raw.scope;
    tw::check_invariant(b < tables.size() && position[b] != UINT32_MAX, "lexical audit: read in an unknown block");
    std::string_view n = raw.name;
    const Table& t = tables[b];
    const char* resolution = nullptr;
    uint32_t resolved = NO_PARENT;
    std::optional<uint32_t> found = flags.find(b, n);
    if (found) {
      uint32_t f = *found;
      uint32_t scope = tw::parse::scope_of(f);
      // The module is the root block, whatever a function may be called.
      bool local_scope = scope == tw::parse::LOCAL || scope == tw::parse::CELL ||
                         (b == 0 && (f & tw::parse::DEF_BOUND) != 0);
      // A name that is only annotated (as in `x: int`) and not imported is not treated as bound,
      // so the read falls through to outer scopes.
      bool annotation_only = (f & tw::parse::DEF_IMPORT) == 0 && walk.annotation_only.count({b, n}) != 0;
      if (local_scope && bound(b, n) && !annotation_only) {
        resolution = LOCAL;
        resolved = b;
      } else if (scope == tw::parse::FREE) {
        // Only function and type-parameter blocks are searched; class blocks are skipped, as their
        // names are not visible to nested functions.
        for (uint32_t p = parent_of(b); p != NO_PARENT && !resolution; p = parent_of(p)) {
          BlockKind k = tables[p].kind;
          if (k != BlockKind::FunctionBlock && k != BlockKind::TypeParametersBlock) continue;
          uint32_t g = flags.get(p, n);
          uint32_t gs = tw::parse::scope_of(g);
          if (g != 0 && (gs == tw::parse::LOCAL || gs == tw::parse::CELL)) {
            resolution = CLOSURE;
            resolved = p;
          }
        }
        if (!resolution && n == "__class__") resolution = IMPLICIT_CLASS;
      }
    }
    if (!resolution && t.kind == BlockKind::ClassBlock && is_implicit_class_attribute(n))
      resolution = BUILTIN_OR_IMPLICIT;
    if (!resolution) {
      // Names bound by a walrus inside a module-level comprehension count as module bindings.
      if (walk.module_walrus.count(n) || (flags.find(0, n) && bound(0, n))) {
        resolution = MODULE;
        resolved = 0;
      } else if (builtin_names.count(n) || is_implicit_module_attribute(n)) {
        resolution = BUILTIN_OR_IMPLICIT;
      } else {
        resolution = UNRESOLVED;
      }
    }
    // Reads inside a comprehension are reported as such and never mark a binding as used.
    if (raw.comprehension) {
      resolution = COMPREHENSION;
    } else if (resolved != NO_PARENT) {
      used.insert({resolved, n});
    }
    auto [line, column] = source.position(raw.loc.line, raw.loc.col);
    report.reads.push_back(Read{std::string(raw.id), resolution, line, column, position[b], raw.in_annotation});
  }

  // Scopes are listed in walk order, each with its symbol names sorted.
  report.scopes.reserve(walk.order.size());
  for (size_t i = 0; i < walk.order.size(); ++i) {
    const Table& t = tables[walk.order[i]];
    ScopeEntry e;
    e.name = std::string(t.name.as_str());
    size_t count = std::min(t.symbol_names.size(), t.symbol_flags.size());
    e.names.reserve(count);
    for (size_t k = 0; k < count; ++k) e.names.emplace_back(t.symbol_names[k].as_str());
    std::sort(e.names.begin(), e.names.end());
    e.kind = kind_text(t.kind);
    e.index = i;
    e.line = t.lineno;
    report.scopes.push_back(std::move(e));
  }

  // Only the imports' names matter among the mentioned words.
  tw::parse::FastHashSet<std::string_view> import_names;
  for (const RawImport& imp : walk.imports) import_names.insert(imp.name);
  Mentions mentions(import_names);
  // Strings and comments are searched only when the module has imports.
  if (!import_names.empty()) {
    for (const Stmt* s : body) mentions.visit_stmt(*s);
    for (const auto& [start, end] : comments) {
      if (start >= end || end > source.text.size()) continue;
      std::string_view comment = source.text.substr(start, end - start);
      // Only comments whose text after `#` and leading whitespace starts with "type:" count; every
      // word of such a comment is then offered, including the "type" itself.
      if (tw::engine::python_strip_start(comment.substr(1)).substr(0, 5) != "type:") continue;
      for_each_word(comment, [&](std::string_view w) { mentions.take(w); });
    }
  }

  for (const RawImport& imp : walk.imports) {
    tw::check_invariant(imp.scope < tables.size(), "lexical audit: import in an unknown block");
    std::optional<uint32_t> found = flags.find(imp.scope, imp.name);
    // An import whose name has no symbol in its block gives no entry.
    if (!found) continue;
    uint32_t f = *found;
    ImportEntry e;
    e.name = std::string(imp.name);
    std::tie(e.line, e.column) = source.position(imp.alias->loc.line, imp.alias->loc.col);
    // An import under a `global` declaration binds the module's name, which
    // reads elsewhere in the module reach.
    e.read = used.count({imp.scope, imp.name}) != 0 || (f & tw::parse::USE) != 0 ||
             (imp.scope != 0 && tw::parse::scope_of(f) == tw::parse::GLOBAL_EXPLICIT && used.count({0, imp.name}) != 0);
    // An import is kept when written as a redundant alias, when its name is mentioned in a string
    // or a type comment, or when the block binds it locally other than by annotation alone.
    e.kept = imp.redundant_alias || mentions.found.count(imp.name) != 0 ||
             ((f & tw::parse::DEF_LOCAL) != 0 && !walk.annotation_only.count({imp.scope, imp.name}));
    report.imports.push_back(std::move(e));
  }

  // The report is complete only when the limitation pass found nothing.
  report.complete = !noted;
  return report;
}

}  // namespace tw::engine::lexical
