// Scope analysis: the second pass over a built symbol table.
//
// Walks the block tree from the module block, decides for every name whether
// it is local, global (explicit or implicit), free or a cell, writes that into
// bits 12..15 of its flag word, and inlines list, set and dict comprehensions
// into the block that holds them (PEP 709), exactly as CPython's
// analyze_block does. Name sets are passed down by value semantics: a child
// works on its own copies, and only its free names flow back up.
#include <algorithm>
#include <string>

#include "parser/internal_error.h"
#include "parser/symtable.h"

namespace tw::parse {
namespace {

using NameSet = FastHashSet<std::string>;

bool contains(const NameSet& s, std::string_view n) { return s.find(n) != s.end(); }

// Holds the flat block vector that children indices point into, the version value that several
// branches test, and the error that receives the first failure; every method returns false as soon
// as one is reported.
struct Analyzer {
  std::vector<Table>& tables;
  uint8_t version;
  CompileError* err;

  bool error_at_directive(const Table& t, std::string_view name, std::string message) {
    err->message = std::move(message);
    err->line = 0;
    err->column = 1;
    for (const Directive& d : t.directives) {
      if (d.name == name) {
        err->line = d.line;
        err->column = d.col + 1;
        break;
      }
    }
    return false;
  }

  // Looks at c's direct children only, not deeper descendants.
  bool is_free_in_any_child(const Table& c, std::string_view n) {
    for (uint32_t k : c.children)
      if (scope_of(tables[k].get(n)) == FREE) return true;
    return false;
  }

  // Merges the comprehension's non-parameter names into block b and gives scopes a matching entry
  // for each name added to b. It also trims cfree of names that b itself satisfies, and gathers
  // names that must become cells in b.
  void inline_comprehension(uint32_t b, uint32_t c, std::vector<uint32_t>& scopes, NameSet& cfree,
                            NameSet& inlined_cells) {
    std::vector<std::string> remove;
    Table& comp = tables[c];
    for (size_t i = 0; i < comp.symbol_names.size(); ++i) {
      uint32_t cf = comp.symbol_flags[i];
      if (cf & DEF_PARAM) continue;
      std::string_view n = comp.symbol_names[i].as_str();
      uint32_t s = scope_of(cf);
      // Definition bits only, with the scope bits above SCOPE_OFFSET masked off, so b receives the
      // comprehension's uses without its scope.
      uint32_t only = cf & ((1u << SCOPE_OFFSET) - 1);
      // Cells of the comprehension, whether direct or already inherited from an inner inlining,
      // stay cells once lifted into b.
      if (s == CELL || (only & DEF_COMP_CELL)) inlined_cells.emplace(n);
      Table& B = tables[b];
      auto existing = B.position(n);
      if (!existing) {
        // __class__ never becomes free through a class body (CPython treats
        // __classdict__ and __conditional_annotations__ as ordinary free names
        // here).
        if (s == FREE && B.kind == BlockKind::ClassBlock && n == "__class__") {
          s = GLOBAL_IMPLICIT;
          if (version < 2 || !is_free_in_any_child(comp, n)) cfree.erase(std::string(n));
          remove.emplace_back(n);
        }
        B.set(n, only);
        scopes.push_back(s);
      } else if ((B.symbol_flags[*existing] & DEF_BOUND) && B.kind != BlockKind::ClassBlock &&
                 !is_free_in_any_child(comp, n)) {
        // b already binds the name in a function-like scope, so the comprehension's free use
        // resolves to b's local. It stays free only if a nested block inside the comprehension
        // still captures it.
        cfree.erase(std::string(n));
      }
    }
    comp.free = !cfree.empty();
    // Removal waits until after the loop so the indices walked above don't shift.
    for (const std::string& n : remove) comp.remove(n);
  }

  // bound_in is null only for the module block. free collects the names this block and its
  // descendants need from outside. class_entry is the class block whose names a block that can see
  // class scope consults.
  bool analyze_block(uint32_t b, const NameSet* bound_in, NameSet& free, const NameSet& global_in,
                     const NameSet& type_params_in, std::optional<uint32_t> class_entry) {
    Table& B = tables[b];
    bool is_class = B.kind == BlockKind::ClassBlock;
    // Own copies, so that sibling blocks each start from the parent's unmodified sets.
    NameSet global = global_in;
    NameSet type_params = type_params_in;
    std::optional<NameSet> bound;
    if (bound_in) bound = *bound_in;
    NameSet local, new_bound, new_global, new_free, inlined_cells;
    std::vector<uint32_t> scopes(B.symbol_names.size(), 0);

    // A class passes its enclosing sets through unchanged, because its own bindings are not
    // visible to nested blocks.
    if (is_class) {
      new_global = global;
      if (bound) new_bound = *bound;
    }

    for (size_t i = 0; i < B.symbol_names.size(); ++i) {
      std::string_view n = B.symbol_names[i].as_str();
      uint32_t f = B.symbol_flags[i];
      if (f & DEF_GLOBAL) {
        if (f & DEF_NONLOCAL)
          return error_at_directive(B, n, "name '" + std::string(n) + "' is nonlocal and global");
        scopes[i] = GLOBAL_EXPLICIT;
        global.emplace(n);
        // For a function, new_bound is built from bound after this loop, so the global declaration
        // hides the outer binding from children; a class has already copied bound.
        if (bound) bound->erase(std::string(n));
        continue;
      }
      if (f & DEF_NONLOCAL) {
        if (!bound) return error_at_directive(B, n, "nonlocal declaration not allowed at module level");
        if (!contains(*bound, n))
          return error_at_directive(B, n, "no binding for nonlocal '" + std::string(n) + "' found");
        if (contains(type_params, n))
          return error_at_directive(B, n,
                                    "nonlocal binding not allowed for type parameter '" + std::string(n) + "'");
        scopes[i] = FREE;
        B.free = true;
        free.emplace(n);
        continue;
      }
      if (f & DEF_BOUND) {
        scopes[i] = LOCAL;
        local.emplace(n);
        global.erase(std::string(n));
        // A plain binding shadows an outer type parameter of the same name, which matters for the
        // nonlocal check in children.
        if (f & DEF_TYPE_PARAM)
          type_params.emplace(n);
        else
          type_params.erase(std::string(n));
        continue;
      }
      if (class_entry) {
        uint32_t cf = tables[*class_entry].get(n);
        if (cf & DEF_GLOBAL) {
          scopes[i] = GLOBAL_EXPLICIT;
          continue;
        }
        if ((cf & DEF_BOUND) && !(cf & DEF_NONLOCAL)) {
          scopes[i] = GLOBAL_IMPLICIT;
          continue;
        }
      }
      if (bound && contains(*bound, n)) {
        scopes[i] = FREE;
        B.free = true;
        free.emplace(n);
        continue;
      }
      scopes[i] = GLOBAL_IMPLICIT;
      // An implicit global in a nested block that no enclosing block declared global still marks
      // the block free.
      if (!contains(global, n) && B.nested) B.free = true;
    }

    if (!is_class) {
      // Neither `local` nor `global` is read again: hand them over rather
      // than copy them (a module's globals reach every block below it).
      if (B.function_like) new_bound = std::move(local);
      if (bound) new_bound.insert(bound->begin(), bound->end());
      new_global = std::move(global);
    } else {
      // These class-provided names count as bound for children, so children's uses become free and
      // are removed again at the end of this method.
      new_bound.emplace("__class__");
      new_bound.emplace("__classdict__");
      if (version == 2) new_bound.emplace("__conditional_annotations__");
    }

    // A copy, because T.children is replaced when inlined comprehensions are spliced out.
    std::vector<uint32_t> children = B.children;
    bool any_inlined = false;
    for (uint32_t c : children) {
      std::optional<uint32_t> offered;
      if (tables[c].can_see_class_scope) {
        if (is_class)
          offered = b;
        else
          offered = class_entry;
      }
      bool inline_comp = tables[c].comprehension && *tables[c].comprehension != ComprehensionKind::Generator &&
                         !(version >= 1 && tables[b].can_see_class_scope);
      // The child starts from the free names of earlier siblings, and its result is merged back in
      // order.
      NameSet child_free = new_free;
      if (!analyze_block(c, &new_bound, child_free, new_global, type_params, offered)) return false;
      if (inline_comp) {
        inline_comprehension(b, c, scopes, child_free, inlined_cells);
        tables[c].comp_inlined = true;
        any_inlined = true;
      }
      new_free.insert(child_free.begin(), child_free.end());
      if (tables[c].free || tables[c].child_free) tables[b].child_free = true;
    }

    Table& T = tables[b];
    if (any_inlined) {
      std::vector<uint32_t> spliced;
      // Each inlined comprehension is replaced by its own children, in place. For example, [f,
      // comp holding g, h] becomes [f, g, h].
      for (uint32_t c : children) {
        if (tables[c].comp_inlined)
          spliced.insert(spliced.end(), tables[c].children.begin(), tables[c].children.end());
        else
          spliced.push_back(c);
      }
      T.children = std::move(spliced);
    }

    if (T.function_like) {
      if (!new_free.empty() || !inlined_cells.empty()) {
        for (size_t i = 0; i < T.symbol_names.size(); ++i) {
          // Only locals can become cells. A local that a child uses freely, or that came in as an
          // inlined cell, becomes a cell and stops propagating upward.
          if (scopes[i] != LOCAL) continue;
          std::string_view n = T.symbol_names[i].as_str();
          if (contains(new_free, n) || contains(inlined_cells, n)) {
            scopes[i] = CELL;
            new_free.erase(std::string(n));
          }
        }
      }
    } else if (is_class) {
      new_free.erase("__class__");
      new_free.erase("__classdict__");
      // erase returns a count, so the flag is set only when a child actually used the name.
      if (version == 2 && new_free.erase("__conditional_annotations__")) T.has_conditional_annotations = true;
    }

    // update_symbols
    for (size_t i = 0; i < T.symbol_names.size(); ++i) {
      uint32_t f = T.symbol_flags[i];
      if (!inlined_cells.empty() && contains(inlined_cells, T.symbol_names[i].as_str())) f |= DEF_COMP_CELL;
      f |= scopes[i] << SCOPE_OFFSET;
      T.symbol_flags[i] = f;
    }
    // Sorting fixes the order in which new FREE entries are appended, since the hash set's
    // iteration order is unspecified.
    if (!new_free.empty()) {
      std::vector<std::string> names(new_free.begin(), new_free.end());
      std::sort(names.begin(), names.end());
      bool classflag = is_class || T.can_see_class_scope;
      for (const std::string& n : names) {
        // An existing entry keeps its scope; it only gets DEF_FREE_CLASS in a class or in a block
        // that can see class scope.
        if (auto p = T.position(n)) {
          if (classflag) T.symbol_flags[*p] |= DEF_FREE_CLASS;
          continue;
        }
        if (bound && !contains(*bound, n)) continue;
        T.set(n, FREE << SCOPE_OFFSET);
      }
      // Every remaining free name is reported to the caller, including names skipped above.
      free.insert(new_free.begin(), new_free.end());
    }
    return true;
  }
};

}  // namespace

// Block 0 is the module block. It starts with empty name sets and no bound set, so nonlocal is
// refused there.
bool analyze_tables(SymbolTable& table, uint8_t version, CompileError& error) {
  check_invariant(!table.tables.empty(), "symbol table without a module block");
  Analyzer a{table.tables, version, &error};
  NameSet free, global, type_params;
  return a.analyze_block(0, nullptr, free, global, type_params, std::nullopt);
}

}  // namespace tw::parse
