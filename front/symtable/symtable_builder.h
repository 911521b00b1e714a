// The symbol-table builder, shared by the files that hold its parts:
// symtable.cc (its driver, visit_module), symtable_stmt.cc (statements,
// parameters, annotations, patterns, type parameters) and symtable_expr.cc
// (expressions, comprehensions, named expressions).
//
// The builder is a single recursive walk over the syntax tree that mirrors
// CPython's symtable pass, rule for rule, for the grammar version it is given:
// it opens a block for every scope, records names with their definition flags
// in the block where they occur, and raises the symbol-table syntax errors.
// Blocks live in one vector and refer to each other by index, so a reference
// to a Table is never held across a call that may open a block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "front/base/fast_hash.h"
#include "front/base/internal_error.h"
#include "front/symtable/symtable.h"

namespace tw::parse::symtable_detail {

// Blocks given back by recycle(), in the thread's scratch set. Each file of
// a run opens about as many blocks as the last, so keeping their buffers
// saves several allocations per block; the bounds keep one huge file from
// pinning its memory for the rest of the process's life.
struct SparePool {
  static constexpr size_t kMaxBytes = 512 * 1024;
  static constexpr size_t kMaxBlockBytes = 16 * 1024;
  TableList blocks;
  TableList outer;  // an emptied `tables` vector, for its capacity
  size_t bytes = 0;

  // The block itself counts too: a pool of empty blocks must stay bounded.
  static size_t footprint(const Table& t) {
    return sizeof(Table) + t.symbol_names.capacity() * sizeof(SmallStr) +
           (t.symbol_flags.capacity() + t.name_keys.capacity() + t.children.capacity() +
            t.index.slots.capacity()) *
               sizeof(uint32_t);
  }
};

// The pool of the thread's scratch set: `get` when taking blocks, `find`
// when giving them back (null: nothing is kept).
SparePool* spare_pool(bool take);

constexpr const char* kRecursionMessage = "maximum recursion depth exceeded during compilation";

struct Builder {
  TableList tables;
  std::vector<uint32_t> stack;
  std::optional<std::string> private_name;
  bool future_annotations = false;
  uint8_t version = 0;
  CompileError* err = nullptr;
  uint32_t depth = 0;
  uint32_t limit = 0;
  std::string mangle_buf;
  // 3.14 checks late future imports while it builds the table.
  bool have_future = false;
  Loc last_future;
  // The names of Table::mangled_names by owner block, once a list holds
  // more than a few: every private name in such a scope is looked up there.
  static constexpr size_t kScanUpTo = 8;
  FastHashMap<uint32_t, FastHashSet<std::string>> mangled_index;

  // A fresh block, from this thread's spare blocks when it has one.
  static Table new_table() {
    SparePool* kept = spare_pool(true);
    if (kept == nullptr || kept->blocks.empty()) return Table();
    SparePool& pool = *kept;
    Table t = std::move(pool.blocks.back());
    pool.blocks.pop_back();
    pool.bytes -= std::min(pool.bytes, SparePool::footprint(t));
    return t;
  }

  uint32_t cur() const { return stack.back(); }
  Table& top() { return tables[stack.back()]; }

  bool fail(std::string message, uint32_t line, uint32_t col) {
    err->message = std::move(message);
    err->line = line;
    err->column = col + 1;
    return false;
  }
  bool fail_at(std::string message, const Loc& loc) { return fail(std::move(message), loc.line, loc.col); }

  // From 3.14 on the symbol table, not the code generator, refuses stores
  // to __debug__.
  bool check_name(std::string_view name, ExprContext ctx, const Loc& loc) {
    if (version != 2 || name != "__debug__") return true;
    if (ctx == ExprContext::Store) return fail_at("cannot assign to __debug__", loc);
    if (ctx == ExprContext::Del) return fail_at("cannot delete __debug__", loc);
    return true;
  }
  // 3.14 refuses misplaced `await`, `async for`, `async with` and async
  // comprehensions here; earlier versions in the code generator.
  bool is_async_def() {
    const Table& t = top();
    return t.kind == BlockKind::FunctionBlock && t.coroutine;
  }
  bool check_async_statement(const char* message, const Loc& loc) {
    if (version != 2 || is_async_def()) return true;
    return fail_at(message, loc);
  }

  bool check_keywords(Span<Keyword> keywords) {
    for (const Keyword& k : keywords)
      if (k.arg && !check_name(k.arg, ExprContext::Store, k.loc)) return false;
    return true;
  }

  // Mangling as the current block sees it: from 3.13 on, a generic class's
  // type-parameter scope (and the bound scopes inside it) mangles only the
  // type-parameter names.
  std::string_view mangled(std::string_view name) { return mangled_in(stack.empty() ? 0 : cur(), name); }
  std::string_view mangled_in(uint32_t block, std::string_view name) {
    if (name.size() < 2 || name[0] != '_' || name[1] != '_' || !private_name) return name;
    if (version >= 1 && !stack.empty()) {
      const Table& t = tables[block];
      if (t.mangled_names_owner) {
        uint32_t owner = *t.mangled_names_owner;
        const auto& names = tables[owner].mangled_names;
        bool listed = names.size() <= kScanUpTo ? std::find(names.begin(), names.end(), name) != names.end()
                                                : mangled_index[owner].count(name) != 0;
        if (!listed) return name;
      }
    }
    std::optional<std::string_view> p;
    if (private_name) p = *private_name;
    return mangle(p, name, mangle_buf);
  }

  void enter_block(BlockKind kind, std::string_view name, uint32_t lineno, uint32_t col) {
    Table t = new_table();
    t.kind = kind;
    t.name = SmallStr(name);
    t.lineno = lineno;
    t.function_like = kind == BlockKind::FunctionBlock || kind == BlockKind::TypeVariableBlock ||
                      kind == BlockKind::TypeAliasBlock || kind == BlockKind::TypeParametersBlock ||
                      (kind == BlockKind::AnnotationBlock && version == 2);
    uint32_t id = static_cast<uint32_t>(tables.size());
    if (!stack.empty()) {
      const Table& parent = top();
      t.comp_iter_expr = parent.comp_iter_expr;
      t.nested = parent.nested || parent.function_like;
      if (version >= 1 && parent.mangled_names_owner && kind != BlockKind::ClassBlock)
        t.mangled_names_owner = parent.mangled_names_owner;
    }
    tables.push_back(std::move(t));
    bool child = stack.size() > 0;
    if (kind == BlockKind::AnnotationBlock && !(version == 2 && !future_annotations)) child = false;
    if (child) tables[stack.back()].children.push_back(id);
    stack.push_back(id);
    if (version == 2 && (kind == BlockKind::AnnotationBlock || kind == BlockKind::TypeVariableBlock ||
                         kind == BlockKind::TypeAliasBlock)) {
      add_def(".format", DEF_PARAM, lineno, col);
      add_def(".format", USE, lineno, col);
    }
  }

  void exit_block() {
    check_invariant(!stack.empty(), "symbol-table block stack underflow");
    stack.pop_back();
  }

  bool add_def(std::string_view name, uint32_t flags, uint32_t line, uint32_t col) {
    return add_def_in(cur(), name, flags, line, col);
  }
  bool add_def(std::string_view name, uint32_t flags, const Loc& loc) {
    return add_def_in(cur(), name, flags, loc.line, loc.col);
  }

  bool add_def_in(uint32_t block, std::string_view name, uint32_t flags, uint32_t line, uint32_t col) {
    if ((flags & DEF_TYPE_PARAM) && version >= 1) {
      Table& c = tables[cur()];
      if (c.mangled_names_owner && *c.mangled_names_owner == cur()) {
        c.mangled_names.emplace_back(name);
        if (c.mangled_names.size() > kScanUpTo) {
          auto& index = mangled_index[cur()];
          if (index.empty())
            for (const SmallStr& n : c.mangled_names) index.emplace(n.as_str());
          else
            index.emplace(name);
        }
      }
    }
    // Only a dunder-prefixed name inside a class can be mangled: test that
    // here, before the call, since nearly every name is neither.
    bool maybe_private = private_name && name.size() >= 2 && name[0] == '_' && name[1] == '_';
    std::string_view m = maybe_private ? mangled(name) : name;
    uint32_t key = name_key(m);
    Table& t = tables[block];
    auto p = t.position(m, key);
    uint32_t word = flags;
    if (p) {
      uint32_t old = t.symbol_flags[*p];
      if ((flags & DEF_PARAM) && (old & DEF_PARAM))
        return fail("duplicate argument '" + std::string(name) + "' in function definition", line, col);
      if ((flags & DEF_TYPE_PARAM) && (old & DEF_TYPE_PARAM))
        return fail("duplicate type parameter '" + std::string(name) + "'", line, col);
      word = old | flags;
    }
    if (t.comp_iter_target) {
      if (word & (DEF_GLOBAL | DEF_NONLOCAL))
        return fail("comprehension inner loop cannot rebind assignment expression target '" +
                        std::string(name) + "'",
                    line, col);
      word |= DEF_COMP_ITER;
    }
    if (p)
      t.symbol_flags[*p] = word;
    else
      t.append(m, key, word);
    if ((flags & DEF_GLOBAL) && !(flags & DEF_PARAM)) {
      Table& module = tables[0];
      if (auto mp = module.position(m, key))
        module.symbol_flags[*mp] |= flags;
      else
        module.append(m, key, flags);
    }
    return true;
  }

  uint32_t lookup(std::string_view name) { return top().get(mangled(name)); }

  void record_directive(std::string_view name, const Loc& loc) {
    Directive d;
    d.name = SmallStr(mangled(name));
    d.line = loc.line;
    d.col = loc.col;
    top().directives.push_back(std::move(d));
  }

  bool enter_depth() {
    if (++depth > limit) {
      err->message = kRecursionMessage;
      err->line = 0;
      err->column = 0;
      return false;
    }
    return true;
  }

  // Runs `body` with the current block's conditional flag set (3.14 rules).
  template <typename F>
  bool conditional(F&& body) {
    if (version != 2) return body();
    uint32_t b = cur();
    bool saved = tables[b].in_conditional_block;
    tables[b].in_conditional_block = true;
    bool ok = body();
    tables[b].in_conditional_block = saved;
    return ok;
  }

  bool statements(Span<Stmt*> list) {
    for (Stmt* s : list)
      if (!statement(*s)) return false;
    return true;
  }
  bool exprs(Span<Expr*> list) {
    for (Expr* e : list)
      if (e && !expr(*e)) return false;
    return true;
  }

  bool statement(const Stmt& s);
  bool function(const Stmt& s, bool is_async);
  bool class_def(const Stmt& s);
  bool global_or_nonlocal(const Stmt& s, Span<Ident> names, bool is_global);
  bool aliases(Span<Alias> names);
  bool handler(const ExceptHandler& h);
  bool defaults(const Arguments& a);
  bool parameters(const Arguments& a);
  bool arg_annotations(const Arguments& a);
  bool annotation(const Expr& e);
  bool pattern(const Pattern& p);

  bool expr(const Expr& e);
  bool check_annotation_block(const char* what, const Loc& loc);
  bool comprehension(const Expr& e, const char* name, ComprehensionKind kind, Span<Comprehension> gens,
                     const Expr* element, const Expr* value);
  bool named_expression(const Expr& e);
  bool extend_namedexpr_scope(const Expr& target);
  bool yielded(const Loc& loc);
  bool enter_type_param_block(std::string_view name, bool has_defaults, bool has_kwdefaults, bool is_class,
                              const Loc& loc);
  bool type_params(Span<TypeParam*> list);
  bool type_variable_block(std::string_view name, const Expr& e, const char* description, const TypeParam& tp);
};

}  // namespace tw::parse::symtable_detail
