// The lexical audit's scope walk; see lexical_walk.h.
//
// Block lookups go through a per-block index of its children keyed by
// (name, line, is-type-parameter-scope), each key holding its blocks in
// `children` order with a cursor, so pairing the nodes of a module with
// fifty thousand functions is linear; two nodes with one key (two lambdas on
// a line) take their blocks in source order.
#include "engine/lint/lexical_walk.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "front/base/internal_error.h"
#include "front/tree/visitor.h"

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

using ChildKey = std::tuple<std::string_view, uint32_t, uint8_t>;

struct ChildQueue {
  std::vector<uint32_t> blocks;
  size_t next = 0;
};

// Adds every Name identifier of an expression (any context) to a set.
struct Names : tw::parse::Visitor<Names> {
  tw::parse::FastHashSet<std::string_view>& out;
  explicit Names(tw::parse::FastHashSet<std::string_view>& o) : out(o) {}
  void visit_expr(const Expr& e) {
    if (e.kind == ExprKind::Name) out.insert(e.name.id.as_str());
    tw::parse::walk_expr(*this, e);
  }
};

struct Collector : tw::parse::Visitor<Collector> {
  const SymbolTable& symbols;
  Collection& out;
  // The real block stack: where nested blocks are looked up.
  std::vector<uint32_t> stack{0};
  // Per stack entry, the block to which reads are attributed: the entry
  // itself, except inside an inlined comprehension of a class body.
  std::vector<uint32_t> read_block{0};
  std::vector<tw::parse::FastHashSet<std::string_view>> comprehension_names;
  std::vector<bool> claimed;
  std::vector<std::optional<tw::parse::FastHashMap<ChildKey, ChildQueue>>> child_index;
  std::string_view class_name;
  bool in_annotation = false;
  // Some function declares a name `global` (the module's table then flags
  // it DEF_GLOBAL); without one no binding can be a global one.
  bool any_global = false;
  // Where the annotation being visited was recorded: the symbol table may
  // have put it in an annotation block of its own (3.14, or `from __future__
  // import annotations`), and then the lambdas and generator expressions
  // written in it are children of that block.
  struct AnnotationSite {
    uint32_t lines[2] = {0, 0};  // candidate block lines (0 = none)
    bool variable = false;       // an annotated assignment, not a signature
  };
  std::optional<AnnotationSite> annotation_site;
  // Names of class blocks (after mangling) that a bare annotation names,
  // and those that an ordinary binding binds there (imports are flagged
  // apart by the table); the difference is `annotation_only`.
  tw::parse::FastHashSet<std::pair<uint32_t, std::string_view>> class_annotated;
  tw::parse::FastHashSet<std::pair<uint32_t, std::string_view>> class_bound;
  // Annotation blocks that are nobody's child, by line; built on first need.
  std::optional<tw::parse::FastHashMap<uint32_t, std::vector<uint32_t>>> orphan_annotations;
  // Per block, its annotation-block children by line, each with its place
  // among the children; built on first need, so that a module of many
  // annotated functions does not scan all its children for each scope
  // written in an annotation.
  using AnnotationChildren = tw::parse::FastHashMap<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>>;
  tw::parse::FastHashMap<uint32_t, AnnotationChildren> annotation_children_;

  const AnnotationChildren& annotation_children(uint32_t block) {
    auto [it, fresh] = annotation_children_.try_emplace(block);
    if (fresh) {
      const std::vector<uint32_t>& children = table(block).children;
      for (uint32_t k = 0; k < children.size(); ++k) {
        const Table& t = table(children[k]);
        if (t.kind == BlockKind::AnnotationBlock) it->second[t.lineno].emplace_back(k, children[k]);
      }
    }
    return it->second;
  }

  Collector(const SymbolTable& s, Collection& o)
      : symbols(s), out(o), claimed(s.tables.size()), child_index(s.tables.size()) {}

  bool failed() const { return out.error.has_value(); }
  uint32_t current() const {
    tw::check_invariant(!stack.empty(), "lexical walk: empty block stack");
    return stack.back();
  }
  const Table& table(uint32_t i) const {
    tw::check_invariant(i < symbols.tables.size(), "lexical walk: block index out of range");
    return symbols.tables[i];
  }

  void note(const char* what, uint32_t line) {
    if (!failed()) out.error = std::string(what) + std::to_string(line);
  }

  // The first unclaimed child of the current block with this key.
  std::optional<uint32_t> find_child(std::string_view name, uint32_t line, bool type_params) {
    return find_child_in(current(), name, line, type_params);
  }

  std::optional<uint32_t> find_child_in(uint32_t cur, std::string_view name, uint32_t line, bool type_params) {
    auto& slot = child_index[cur];
    if (!slot) {
      slot.emplace();
      slot->reserve(table(cur).children.size());
      for (uint32_t c : table(cur).children) {
        const Table& t = table(c);
        (*slot)[ChildKey{t.name.as_str(), t.lineno, uint8_t(t.kind == BlockKind::TypeParametersBlock)}].blocks.push_back(c);
      }
    }
    auto it = slot->find(ChildKey{name, line, uint8_t(type_params)});
    if (it == slot->end()) return std::nullopt;
    ChildQueue& q = it->second;
    while (q.next < q.blocks.size() && claimed[q.blocks[q.next]]) ++q.next;
    if (q.next == q.blocks.size()) return std::nullopt;
    return q.blocks[q.next++];
  }

  // A scope written inside an annotation that has a block of its own: look
  // among the children of that annotation block.
  std::optional<uint32_t> find_in_annotation(std::string_view name, uint32_t line) {
    if (!in_annotation || !annotation_site) return std::nullopt;
    const AnnotationSite& site = *annotation_site;
    uint32_t cur = current();
    // The annotation blocks among the children on the site's lines, in
    // children order, each once per line of the site it stands on.
    std::vector<uint32_t> candidates;
    const AnnotationChildren& by_line = annotation_children(cur);
    auto on_line = [&](uint32_t l) -> const std::vector<std::pair<uint32_t, uint32_t>>* {
      auto it = l != 0 ? by_line.find(l) : by_line.end();
      return it == by_line.end() ? nullptr : &it->second;
    };
    const auto* first = on_line(site.lines[0]);
    const auto* second = on_line(site.lines[1]);
    size_t i = 0, j = 0;
    const size_t n1 = first ? first->size() : 0, n2 = second ? second->size() : 0;
    while (i < n1 || j < n2) {
      if (j == n2 || (i < n1 && (*first)[i].first <= (*second)[j].first))
        candidates.push_back((*first)[i++].second);
      else
        candidates.push_back((*second)[j++].second);
    }
    if (site.variable && table(cur).annotation_block) candidates.push_back(*table(cur).annotation_block);
    if (!orphan_annotations) {
      std::vector<bool> is_child(symbols.tables.size());
      for (const Table& t : symbols.tables)
        for (uint32_t c : t.children)
          if (c < is_child.size()) is_child[c] = true;
      orphan_annotations.emplace();
      for (uint32_t i = 0; i < symbols.tables.size(); ++i)
        if (symbols.tables[i].kind == BlockKind::AnnotationBlock && !is_child[i])
          (*orphan_annotations)[symbols.tables[i].lineno].push_back(i);
    }
    for (uint32_t l : site.lines) {
      auto it = l != 0 ? orphan_annotations->find(l) : orphan_annotations->end();
      if (it != orphan_annotations->end()) candidates.insert(candidates.end(), it->second.begin(), it->second.end());
    }
    for (uint32_t a : candidates) {
      if (a >= symbols.tables.size()) continue;
      if (std::optional<uint32_t> c = find_child_in(a, name, line, false)) return c;
    }
    return std::nullopt;
  }

  void enter(uint32_t block) {
    claimed[block] = true;
    out.parents[block] = current();
    out.order.push_back(block);
    stack.push_back(block);
    read_block.push_back(block);
  }
  void leave() {
    tw::check_invariant(stack.size() > 1, "lexical walk: leaving the module block");
    stack.pop_back();
    read_block.pop_back();
  }

  // Finds, enters, visits and leaves the block of a scope-creating node.
  template <typename F>
  void collect_scope(uint32_t line, std::string_view name, F&& visit) {
    if (failed()) return;
    std::optional<uint32_t> child = find_child(name, line, false);
    if (!child) child = find_in_annotation(name, line);
    if (!child) {
      note("Unresolved compiler scope at line ", line);
      return;
    }
    enter(*child);
    visit();
    leave();
  }

  void visit_opt(const Expr* e) {
    if (e) visit_expr(*e);
  }

  void visit_annotation(const Expr* e, AnnotationSite site) {
    if (!e) return;
    bool saved = in_annotation;
    std::optional<AnnotationSite> saved_site = annotation_site;
    in_annotation = true;
    annotation_site = site;
    visit_expr(*e);
    in_annotation = saved;
    annotation_site = saved_site;
  }

  bool enter_type_params(uint32_t line, std::string_view name, Span<tw::parse::TypeParam*> params) {
    if (params.empty() || failed()) return false;
    std::optional<uint32_t> block = find_child(name, line, true);
    if (!block) {
      note("Unresolved type parameter scope at line ", line);
      return false;
    }
    enter(*block);
    for (const tw::parse::TypeParam* p : params) {
      std::string_view pname;
      const Expr* first = nullptr;
      const Expr* second = nullptr;
      switch (p->kind) {
        case tw::parse::TypeParamKind::TypeVar:
          pname = p->type_var.name.as_str();
          first = p->type_var.bound;
          second = p->type_var.default_value;
          break;
        case tw::parse::TypeParamKind::ParamSpec:
          pname = p->param_spec.name.as_str();
          first = p->param_spec.default_value;
          break;
        case tw::parse::TypeParamKind::TypeVarTuple:
          pname = p->type_var_tuple.name.as_str();
          first = p->type_var_tuple.default_value;
          break;
      }
      for (const Expr* e : {first, second}) {
        if (!e || failed()) continue;
        collect_scope(p->loc.line, pname, [&] { visit_expr(*e); });
      }
    }
    return true;
  }

  template <typename Body>
  void function(uint32_t line, std::string_view name, Span<Expr*> decorators, const tw::parse::Arguments& args,
                const Expr* returns, Span<tw::parse::TypeParam*> type_params, Body&& body) {
    for (const Expr* d : decorators) visit_expr(*d);
    for (const Expr* d : args.defaults) visit_expr(*d);
    for (const Expr* d : args.kw_defaults) visit_opt(d);
    bool entered = enter_type_params(line, name, type_params);
    // Parameter annotations share one block at the def's line; the return
    // annotation has its own at its own line before 3.14.
    AnnotationSite params{{line, 0}, false};
    for (const tw::parse::Arg& a : args.posonlyargs) visit_annotation(a.annotation, params);
    for (const tw::parse::Arg& a : args.args) visit_annotation(a.annotation, params);
    for (const tw::parse::Arg& a : args.kwonlyargs) visit_annotation(a.annotation, params);
    if (args.vararg) visit_annotation(args.vararg->annotation, params);
    if (args.kwarg) visit_annotation(args.kwarg->annotation, params);
    if (returns) visit_annotation(returns, AnnotationSite{{line, returns->loc.line}, false});
    if (!failed()) collect_scope(line, name, body);
    if (entered) leave();
  }

  void import(Span<tw::parse::Alias> aliases) {
    for (const tw::parse::Alias& a : aliases) {
      RawImport r;
      r.alias = &a;
      r.scope = current();
      if (a.asname) {
        r.name = a.asname.as_str();
        r.redundant_alias = a.asname.as_str() == a.name.as_str();
      } else {
        std::string_view n = a.name.as_str();
        r.name = n.substr(0, n.find('.'));
      }
      out.imports.push_back(r);
      global_binding(r.name);
    }
  }

  // The name as the table holds it: `__x` in a class body is `_C__x`.
  std::string_view mangle(std::string_view id) {
    if (id.size() <= 2 || id.substr(0, 2) != "__" || id.substr(id.size() - 2) == "__") return id;
    std::string_view stripped = class_name;
    while (!stripped.empty() && stripped.front() == '_') stripped.remove_prefix(1);
    if (stripped.empty()) return id;
    std::string& m = out.mangled.emplace_back();
    m.reserve(1 + stripped.size() + id.size());
    m += '_';
    m += stripped;
    m += id;
    return m;
  }

  // A binding made by the current block, when it is a class body.
  void class_binding(std::string_view id) {
    if (!id.empty() && table(current()).kind == BlockKind::ClassBlock) class_bound.insert({current(), mangle(id)});
  }

  // A name bound in a function under a `global` declaration is a module
  // binding, although the module's own table holds only the declaration's
  // flag (the lazy import `def init(): global np; import numpy as np`).
  void global_binding(std::string_view name) {
    uint32_t block = read_block.back();
    if (!any_global || block == 0) return;
    if (tw::parse::scope_of(table(block).get(name)) == tw::parse::GLOBAL_EXPLICIT) out.module_walrus.insert(name);
  }

  void visit_stmt(const Stmt& s) {
    if (failed()) return;
    tw::parse::check_stack("lexical walk");
    switch (s.kind) {
      case StmtKind::FunctionDef:
      case StmtKind::AsyncFunctionDef: {
        const auto& f = s.function_def;
        global_binding(f.name.as_str());
        class_binding(f.name.as_str());
        function(s.loc.line, f.name.as_str(), f.decorator_list, *f.args, f.returns, f.type_params, [&] {
          for (const Stmt* b : f.body) visit_stmt(*b);
        });
        return;
      }
      case StmtKind::ClassDef: {
        const auto& c = s.class_def;
        global_binding(c.name.as_str());
        class_binding(c.name.as_str());
        for (const Expr* d : c.decorator_list) visit_expr(*d);
        bool entered = enter_type_params(s.loc.line, c.name.as_str(), c.type_params);
        for (const Expr* b : c.bases) visit_expr(*b);
        for (const tw::parse::Keyword& k : c.keywords) visit_expr(*k.value);
        std::string_view saved = class_name;
        class_name = c.name.as_str();
        collect_scope(s.loc.line, c.name.as_str(), [&] {
          for (const Stmt* b : c.body) visit_stmt(*b);
        });
        class_name = saved;
        if (entered) leave();
        return;
      }
      case StmtKind::TypeAlias: {
        const auto& t = s.type_alias;
        std::string_view name = t.name->kind == ExprKind::Name ? t.name->name.id.as_str() : std::string_view();
        class_binding(name);
        bool entered = enter_type_params(s.loc.line, name, t.type_params);
        collect_scope(s.loc.line, name, [&] { visit_expr(*t.value); });
        if (entered) leave();
        return;
      }
      case StmtKind::AnnAssign:
        visit_annotation(s.ann_assign.annotation, AnnotationSite{{s.ann_assign.annotation->loc.line, 0}, true});
        if (!s.ann_assign.value && s.ann_assign.target->kind == ExprKind::Name) {
          // Binds nothing (and cannot be under a `global` declaration).
          if (table(current()).kind == BlockKind::ClassBlock)
            class_annotated.insert({current(), mangle(s.ann_assign.target->name.id.as_str())});
          return;
        }
        visit_expr(*s.ann_assign.target);
        visit_opt(s.ann_assign.value);
        return;
      case StmtKind::AugAssign:
        visit_expr(*s.aug_assign.target);
        visit_expr(*s.aug_assign.value);
        return;
      case StmtKind::Import:
        import(s.import_.names);
        return;
      case StmtKind::ImportFrom:
        if (s.import_from.module.as_str() != "__future__") import(s.import_from.names);
        return;
      case StmtKind::Global:
      case StmtKind::Nonlocal:
      case StmtKind::Pass:
      case StmtKind::Break:
      case StmtKind::Continue:
        return;
      default:
        tw::parse::walk_stmt(*this, s);
    }
  }

  void visit_excepthandler(const tw::parse::ExceptHandler& h) {
    if (failed()) return;
    if (h.type) visit_expr(*h.type);
    class_binding(h.name.as_str());
    for (const Stmt* s : h.body) visit_stmt(*s);
  }

  void visit_pattern(const tw::parse::Pattern& p) {
    if (failed()) return;
    if (p.kind == tw::parse::PatternKind::MatchAs) class_binding(p.match_as.name.as_str());
    if (p.kind == tw::parse::PatternKind::MatchStar) class_binding(p.match_star.name.as_str());
    if (p.kind == tw::parse::PatternKind::MatchMapping) class_binding(p.match_mapping.rest.as_str());
    tw::parse::walk_pattern(*this, p);
  }

  void read(const Expr& e) {
    std::string_view id = e.name.id.as_str();
    RawRead r;
    r.id = id;
    r.name = mangle(id);
    r.loc = e.loc;
    r.scope = read_block.back();
    r.in_annotation = in_annotation;
    for (const auto& names : comprehension_names) {
      if (names.count(id)) {
        r.comprehension = true;
        break;
      }
    }
    out.reads.push_back(r);
  }

  void named_expr(const Expr& e) {
    const Expr& target = *e.named_expr.target;
    if (target.kind == ExprKind::Name) {
      uint32_t block = read_block.back();
      uint32_t flags = table(block).get(target.name.id.as_str());
      uint32_t scope = tw::parse::scope_of(flags);
      // The module is the root block; a function may be called "top" too.
      bool global = scope == tw::parse::GLOBAL_EXPLICIT || scope == tw::parse::GLOBAL_IMPLICIT ||
                    (block == 0 && (flags & tw::parse::DEF_BOUND) != 0);
      if (global || block == 0) out.module_walrus.insert(target.name.id.as_str());
      class_binding(target.name.id.as_str());
    }
    visit_expr(*e.named_expr.value);
  }

  void comprehension(const Expr& e, Span<tw::parse::Comprehension> generators, const Expr* elt,
                     const Expr* value, bool generator) {
    if (generators.empty()) return;
    visit_expr(*generators[0].iter);
    auto inner = [&] {
      for (size_t i = 0; i < generators.size(); ++i) {
        if (i > 0) visit_expr(*generators[i].iter);
        for (const Expr* c : generators[i].ifs) visit_expr(*c);
      }
      visit_expr(*elt);
      visit_opt(value);
    };
    if (generator) {
      collect_scope(e.loc.line, "genexpr", inner);
      return;
    }
    tw::parse::FastHashSet<std::string_view> targets;
    Names names(targets);
    for (const tw::parse::Comprehension& g : generators) names.visit_expr(*g.target);
    comprehension_names.push_back(std::move(targets));
    uint32_t saved = read_block.back();
    if (table(current()).kind == BlockKind::ClassBlock) {
      // Class names are not visible inside the comprehension: its reads
      // belong to the nearest enclosing block that is not a class.
      for (size_t i = stack.size(); i-- > 0;) {
        if (table(stack[i]).kind != BlockKind::ClassBlock) {
          read_block.back() = stack[i];
          break;
        }
      }
    }
    inner();
    read_block.back() = saved;
    comprehension_names.pop_back();
  }

  void visit_expr(const Expr& e) {
    if (failed()) return;
    tw::parse::check_stack("lexical walk");
    switch (e.kind) {
      case ExprKind::Name:
        if (e.name.ctx == tw::parse::ExprContext::Load)
          read(e);
        else if (e.name.ctx == tw::parse::ExprContext::Store) {
          global_binding(e.name.id.as_str());
          class_binding(e.name.id.as_str());
        }
        return;
      case ExprKind::NamedExpr:
        named_expr(e);
        return;
      case ExprKind::Lambda:
        function(e.loc.line, "lambda", {}, *e.lambda.args, nullptr, {}, [&] { visit_expr(*e.lambda.body); });
        return;
      case ExprKind::GeneratorExp:
        comprehension(e, e.list_comp.generators, e.list_comp.elt, nullptr, true);
        return;
      case ExprKind::ListComp:
      case ExprKind::SetComp:
        comprehension(e, e.list_comp.generators, e.list_comp.elt, nullptr, false);
        return;
      case ExprKind::DictComp:
        comprehension(e, e.dict_comp.generators, e.dict_comp.key, e.dict_comp.value, false);
        return;
      default:
        tw::parse::walk_expr(*this, e);
    }
  }
};

}  // namespace

Collection collect(Span<Stmt*> body, const SymbolTable& symbols) {
  tw::check_invariant(!symbols.tables.empty(), "lexical walk: no module block");
  Collection out;
  out.order.reserve(symbols.tables.size());
  out.order.push_back(0);
  out.parents.assign(symbols.tables.size(), NO_PARENT);
  Collector c(symbols, out);
  c.claimed[0] = true;
  for (uint32_t f : symbols.tables[0].symbol_flags) c.any_global = c.any_global || (f & tw::parse::DEF_GLOBAL) != 0;
  for (const Stmt* s : body) c.visit_stmt(*s);
  for (const auto& key : c.class_annotated)
    if (!c.class_bound.count(key)) out.annotation_only.insert(key);
  return out;
}

bool symbol_is_bound(const SymbolTable& symbols, uint32_t block, std::string_view name) {
  tw::check_invariant(block < symbols.tables.size(), "symbol_is_bound: block index out of range");
  const Table& t = symbols.tables[block];
  if (t.get(name) & tw::parse::DEF_BOUND) return true;
  for (uint32_t c : t.children)
    if (c < symbols.tables.size() && symbols.tables[c].name.as_str() == name) return true;
  return false;
}

SymbolFlags::SymbolFlags(const SymbolTable& symbols) : symbols_(symbols), maps_(symbols.tables.size()) {}

std::optional<uint32_t> SymbolFlags::find(uint32_t block, std::string_view name) {
  tw::check_invariant(block < symbols_.tables.size(), "lexical audit: block index out of range");
  const Table& t = symbols_.tables[block];
  size_t count = std::min(t.symbol_names.size(), t.symbol_flags.size());
  if (count <= 16) {
    for (size_t i = 0; i < count; ++i)
      if (t.symbol_names[i].as_str() == name) return t.symbol_flags[i];
    return std::nullopt;
  }
  auto& map = maps_[block];
  if (!map) {
    map.emplace();
    map->reserve(count);
    for (size_t i = 0; i < count; ++i) map->emplace(t.symbol_names[i].as_str(), t.symbol_flags[i]);
  }
  auto it = map->find(name);
  if (it == map->end()) return std::nullopt;
  return it->second;
}

BoundTest::BoundTest(const SymbolTable& symbols, SymbolFlags& flags) : symbols_(symbols), flags_(flags) {}

bool BoundTest::operator()(uint32_t block, std::string_view name) {
  tw::check_invariant(block < symbols_.tables.size(), "symbol_is_bound: block index out of range");
  const Table& t = symbols_.tables[block];
  if (flags_.get(block, name) & tw::parse::DEF_BOUND) return true;
  auto [it, inserted] = child_names_.try_emplace(block);
  if (inserted) {
    for (uint32_t c : t.children)
      if (c < symbols_.tables.size()) it->second.insert(symbols_.tables[c].name.as_str());
  }
  return it->second.count(name) != 0;
}

}  // namespace tw::engine::lexical
