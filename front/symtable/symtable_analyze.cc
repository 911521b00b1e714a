// Scope analysis: the second pass over a built symbol table.
//
// Walks the block tree from the module block, decides for every name whether
// it is local, global (explicit or implicit), free or a cell, writes that into
// bits 12..15 of its flag word, and inlines list, set and dict comprehensions
// into the block that holds them (PEP 709), exactly as CPython's
// analyze_block does. Name sets are passed down by value semantics: a child
// works on its own copies, and only its free names flow back up.
//
// Every name is interned to a small integer once per analysis, so the sets
// that flow through the block tree are sorted vectors of ids: a child's copy
// is one memcpy, and a block's changes to a set are gathered while its names
// are classified and merged in one pass afterwards. That is safe because a
// block's names are distinct, so classifying one name never reads what
// another name of the same block changed; and it keeps a block with many
// names linear in the size of the sets it receives.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "front/base/internal_error.h"
#include "front/symtable/symtable.h"

namespace tw::parse {
namespace {

using Ids = std::vector<uint32_t>;  // sorted, distinct

bool contains(const Ids& s, uint32_t id) { return std::binary_search(s.begin(), s.end(), id); }

void sort_unique(Ids& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// (base minus `remove`) plus `add`; `add` and `remove` sorted and distinct.
Ids edited(const Ids& base, const Ids& add, const Ids& remove) {
  Ids kept;
  if (remove.empty()) {
    kept = base;
  } else {
    kept.reserve(base.size());
    std::set_difference(base.begin(), base.end(), remove.begin(), remove.end(), std::back_inserter(kept));
  }
  if (add.empty()) return kept;
  Ids out;
  out.reserve(kept.size() + add.size());
  std::set_union(kept.begin(), kept.end(), add.begin(), add.end(), std::back_inserter(out));
  return out;
}

void merge_into(Ids& into, const Ids& add) {
  if (add.empty()) return;
  if (into.empty()) {
    into = add;
    return;
  }
  into = edited(into, add, {});
}

void erase_all(Ids& from, Ids& remove) {
  if (remove.empty() || from.empty()) return;
  sort_unique(remove);
  Ids kept;
  kept.reserve(from.size());
  std::set_difference(from.begin(), from.end(), remove.begin(), remove.end(), std::back_inserter(kept));
  from.swap(kept);
}

// Name text -> id, open addressing over one slot vector; the text is copied
// into chunks that never move, because a block's names may move while the
// analysis appends to it.
class Interner {
 public:
  // `key` is name_key(n), which every block already keeps for its names.
  uint32_t id(std::string_view n, uint32_t key) {
    if ((text_.size() + 1) * 2 > slots_.size()) grow();
    size_t mask = slots_.size() - 1;
    for (size_t i = key & mask;; i = (i + 1) & mask) {
      uint32_t s = slots_[i];
      if (s == 0) {
        uint32_t id = static_cast<uint32_t>(text_.size());
        text_.push_back(keep(n));
        keys_.push_back(key);
        slots_[i] = id + 1;
        return id;
      }
      if (keys_[s - 1] == key && text_[s - 1] == n) return s - 1;
    }
  }
  uint32_t id(std::string_view n) { return id(n, name_key(n)); }
  std::string_view text(uint32_t id) const { return text_[id]; }

 private:
  std::vector<uint32_t> slots_;
  std::vector<std::string_view> text_;
  std::vector<uint32_t> keys_;
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t room_ = 0;
  char* next_ = nullptr;

  void grow() {
    size_t cap = slots_.empty() ? 64 : slots_.size() * 2;
    slots_.assign(cap, 0);
    size_t mask = cap - 1;
    for (uint32_t id = 0; id < text_.size(); ++id) {
      size_t i = keys_[id] & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = id + 1;
    }
  }
  std::string_view keep(std::string_view n) {
    if (n.size() > room_) {
      size_t size = std::max<size_t>(4096, n.size());
      chunks_.push_back(std::make_unique<char[]>(size));
      next_ = chunks_.back().get();
      room_ = size;
    }
    char* at = next_;
    if (!n.empty()) std::memcpy(at, n.data(), n.size());
    next_ += n.size();
    room_ -= n.size();
    return {at, n.size()};
  }
};

struct Analyzer {
  TableList& tables;
  uint8_t version;
  CompileError* err;
  Interner names;
  Ids edits[7];  // see analyze_block
  uint32_t id_class = 0, id_classdict = 0, id_conditional = 0;

  Analyzer(TableList& t, uint8_t v, CompileError* e) : tables(t), version(v), err(e) {
    id_class = names.id("__class__");
    id_classdict = names.id("__classdict__");
    id_conditional = names.id("__conditional_annotations__");
  }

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

  bool is_free_in_any_child(const Table& c, std::string_view n) {
    for (uint32_t k : c.children)
      if (scope_of(tables[k].get(n)) == FREE) return true;
    return false;
  }

  void inline_comprehension(uint32_t b, uint32_t c, std::vector<uint32_t>& scopes, Ids& ids, Ids& cfree,
                            Ids& inlined_cells) {
    std::vector<std::string> remove;
    Ids cfree_drop;
    Table& comp = tables[c];
    for (size_t i = 0; i < comp.symbol_names.size(); ++i) {
      uint32_t cf = comp.symbol_flags[i];
      if (cf & DEF_PARAM) continue;
      std::string_view n = comp.symbol_names[i].as_str();
      uint32_t id = names.id(n, comp.name_keys[i]);
      uint32_t s = scope_of(cf);
      uint32_t only = cf & ((1u << SCOPE_OFFSET) - 1);
      if (s == CELL || (only & DEF_COMP_CELL)) inlined_cells.push_back(id);
      Table& B = tables[b];
      auto existing = B.position(n);
      if (!existing) {
        // __class__ never becomes free through a class body (CPython treats
        // __classdict__ and __conditional_annotations__ as ordinary free names
        // here).
        if (s == FREE && B.kind == BlockKind::ClassBlock && id == id_class) {
          s = GLOBAL_IMPLICIT;
          if (version < 2 || !is_free_in_any_child(comp, n)) cfree_drop.push_back(id);
          remove.emplace_back(n);
        }
        B.append(n, only);
        ids.push_back(id);
        scopes.push_back(s);
      } else if ((B.symbol_flags[*existing] & DEF_BOUND) && B.kind != BlockKind::ClassBlock &&
                 !is_free_in_any_child(comp, n)) {
        cfree_drop.push_back(id);
      }
    }
    erase_all(cfree, cfree_drop);
    comp.free = !cfree.empty();
    for (const std::string& n : remove) comp.remove(n);
  }

  bool analyze_block(uint32_t b, const Ids* bound, Ids& free, const Ids& global_in, const Ids& type_params_in,
                     std::optional<uint32_t> class_entry) {
    Table& B = tables[b];
    bool is_class = B.kind == BlockKind::ClassBlock;
    size_t count = B.symbol_names.size();
    std::vector<uint32_t> scopes(count, 0);
    Ids ids(count);
    for (size_t i = 0; i < count; ++i) ids[i] = names.id(B.symbol_names[i].as_str(), B.name_keys[i]);

    // The block's changes to the sets it was given, applied after the loop
    // and before any child runs, so one set of buffers serves every block.
    Ids& global_add = edits[0];
    Ids& global_drop = edits[1];
    Ids& tp_add = edits[2];
    Ids& tp_drop = edits[3];
    Ids& bound_drop = edits[4];
    Ids& free_add = edits[5];
    Ids& local = edits[6];
    for (Ids& v : edits) v.clear();

    for (size_t i = 0; i < count; ++i) {
      std::string_view n = B.symbol_names[i].as_str();
      uint32_t id = ids[i];
      uint32_t f = B.symbol_flags[i];
      if (f & DEF_GLOBAL) {
        if (f & DEF_NONLOCAL)
          return error_at_directive(B, n, "name '" + std::string(n) + "' is nonlocal and global");
        scopes[i] = GLOBAL_EXPLICIT;
        global_add.push_back(id);
        if (bound) bound_drop.push_back(id);
        continue;
      }
      if (f & DEF_NONLOCAL) {
        if (!bound) return error_at_directive(B, n, "nonlocal declaration not allowed at module level");
        if (!contains(*bound, id))
          return error_at_directive(B, n, "no binding for nonlocal '" + std::string(n) + "' found");
        if (contains(type_params_in, id))
          return error_at_directive(B, n,
                                    "nonlocal binding not allowed for type parameter '" + std::string(n) + "'");
        scopes[i] = FREE;
        B.free = true;
        free_add.push_back(id);
        continue;
      }
      if (f & DEF_BOUND) {
        scopes[i] = LOCAL;
        local.push_back(id);
        global_drop.push_back(id);
        if (f & DEF_TYPE_PARAM)
          tp_add.push_back(id);
        else
          tp_drop.push_back(id);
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
      if (bound && contains(*bound, id)) {
        scopes[i] = FREE;
        B.free = true;
        free_add.push_back(id);
        continue;
      }
      scopes[i] = GLOBAL_IMPLICIT;
      if (!contains(global_in, id) && B.nested) B.free = true;
    }
    for (Ids* v : {&global_add, &global_drop, &tp_add, &tp_drop, &bound_drop, &free_add, &local})
      std::sort(v->begin(), v->end());
    merge_into(free, free_add);
    Ids type_params = edited(type_params_in, tp_add, tp_drop);

    Ids new_bound, new_global, new_free, inlined_cells;
    if (!is_class) {
      if (B.function_like) new_bound = local;
      if (bound) merge_into(new_bound, bound_drop.empty() ? *bound : edited(*bound, {}, bound_drop));
      new_global = edited(global_in, global_add, global_drop);
    } else {
      new_global = global_in;
      if (bound) new_bound = *bound;
      Ids extra{id_class, id_classdict};
      if (version == 2) extra.push_back(id_conditional);
      std::sort(extra.begin(), extra.end());
      merge_into(new_bound, extra);
    }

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
      Ids child_free = new_free;
      if (!analyze_block(c, &new_bound, child_free, new_global, type_params, offered)) return false;
      if (inline_comp) {
        inline_comprehension(b, c, scopes, ids, child_free, inlined_cells);
        tables[c].comp_inlined = true;
        any_inlined = true;
      }
      merge_into(new_free, child_free);
      if (tables[c].free || tables[c].child_free) tables[b].child_free = true;
    }
    sort_unique(inlined_cells);

    Table& T = tables[b];
    if (any_inlined) {
      std::vector<uint32_t> spliced;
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
        Ids drop;
        for (size_t i = 0; i < T.symbol_names.size(); ++i) {
          if (scopes[i] != LOCAL) continue;
          if (contains(new_free, ids[i]) || contains(inlined_cells, ids[i])) {
            scopes[i] = CELL;
            drop.push_back(ids[i]);
          }
        }
        erase_all(new_free, drop);
      }
    } else if (is_class) {
      Ids drop{id_class, id_classdict};
      if (version == 2 && contains(new_free, id_conditional)) {
        drop.push_back(id_conditional);
        T.has_conditional_annotations = true;
      }
      erase_all(new_free, drop);
    }

    // update_symbols
    for (size_t i = 0; i < T.symbol_names.size(); ++i) {
      uint32_t f = T.symbol_flags[i];
      if (!inlined_cells.empty() && contains(inlined_cells, ids[i])) f |= DEF_COMP_CELL;
      f |= scopes[i] << SCOPE_OFFSET;
      T.symbol_flags[i] = f;
    }
    if (!new_free.empty()) {
      std::vector<std::string_view> sorted;
      sorted.reserve(new_free.size());
      for (uint32_t id : new_free) sorted.push_back(names.text(id));
      std::sort(sorted.begin(), sorted.end());
      bool classflag = is_class || T.can_see_class_scope;
      for (std::string_view n : sorted) {
        if (auto p = T.position(n)) {
          if (classflag) T.symbol_flags[*p] |= DEF_FREE_CLASS;
          continue;
        }
        // A name this block declared global is in its table, so `bound`
        // as received answers as the block's edited copy would.
        if (bound && !contains(*bound, names.id(n))) continue;
        T.set(n, FREE << SCOPE_OFFSET);
      }
      merge_into(free, new_free);
    }
    return true;
  }
};

}  // namespace

bool analyze_tables(SymbolTable& table, uint8_t version, CompileError& error) {
  check_invariant(!table.tables.empty(), "symbol table without a module block");
  Analyzer a(table.tables, version, &error);
  Ids free, global, type_params;
  return a.analyze_block(0, nullptr, free, global, type_params, std::nullopt);
}

}  // namespace tw::parse
