// Scope analysis: the second pass over a built symbol table.
//
// Walks the block tree from the module block, decides for every name whether
// it is local, global (explicit or implicit), free or a cell, writes that into
// bits 12..15 of its flag word, and inlines list, set and dict comprehensions
// into the block that holds them (PEP 709), exactly as CPython's
// analyze_block does.
//
// CPython hands every child block its own copies of the bound, global and
// type-parameter sets and of the free names gathered from the earlier
// children, which costs children x names: a module of many functions each
// declaring its own global, or a function holding many closures, each
// copied a set that grows with the file. Here the three sets that flow down
// are one membership byte per name, shared by the whole walk: a block flips
// the bits its own names change before its children run and flips them back
// afterwards (an undo log), so a child sees exactly the copy CPython would
// have given it, for the cost of the block's own names. Free names flow up
// instead: each child appends only what it adds, on one stack, and the parent
// gathers them into a set of its own. Everything a block does is then
// proportional to its own names and children, and to the free names that
// pass through it, which the table records anyway.
//
// Every name is interned to a small integer once per analysis; a block's
// names are distinct, so classifying one of them never reads what another
// name of the same block changed, and the block's edits can wait until all
// of its names are classified.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "front/base/internal_error.h"
#include "front/symtable/symtable.h"

namespace tw::parse {
namespace {

using Ids = std::vector<uint32_t>;

bool contains_sorted(const Ids& s, uint32_t id) { return std::binary_search(s.begin(), s.end(), id); }

void sort_unique(Ids& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Name text -> id, open addressing over one slot vector; the text is copied
// into chunks that never move, because a block's names may move while the
// analysis appends to it. A slot holds the name's key beside its id, so that
// a probe reads the text of a name only when the keys agree: in a program of
// many names the slots are the only memory most probes touch.
class Interner {
 public:
  // `key` is name_key(n), which every block already keeps for its names.
  uint32_t id(std::string_view n, uint32_t key) {
    if ((text_.size() + 1) * 2 > slots_.size()) grow();
    size_t mask = slots_.size() - 1;
    for (size_t i = key & mask;; i = (i + 1) & mask) {
      uint64_t s = slots_[i];
      if (s == 0) {
        uint32_t id = static_cast<uint32_t>(text_.size());
        text_.push_back(keep(n));
        slots_[i] = slot(key, id);
        return id;
      }
      uint32_t at = static_cast<uint32_t>(s) - 1;
      if (static_cast<uint32_t>(s >> 32) == key && text_[at] == n) return at;
    }
  }
  uint32_t id(std::string_view n) { return id(n, name_key(n)); }
  std::string_view text(uint32_t id) const { return text_[id]; }

 private:
  // key << 32 | (id + 1); 0 = empty.
  std::vector<uint64_t> slots_;
  std::vector<std::string_view> text_;
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t room_ = 0;
  char* next_ = nullptr;

  static uint64_t slot(uint32_t key, uint32_t id) { return static_cast<uint64_t>(key) << 32 | (id + 1); }
  void grow() {
    std::vector<uint64_t> old = std::move(slots_);
    size_t cap = old.empty() ? 64 : old.size() * 2;
    slots_.assign(cap, 0);
    size_t mask = cap - 1;
    for (uint64_t s : old) {
      if (s == 0) continue;
      size_t i = static_cast<uint32_t>(s >> 32) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = s;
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

// A set of ids that only grows: open addressing over id + 1 (0 = empty),
// with the members in insertion order beside it.
class IdSet {
 public:
  void insert(uint32_t id) {
    if ((members_.size() + 1) * 2 > slots_.size()) grow();
    size_t mask = slots_.size() - 1;
    for (size_t i = spread(id) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == 0) {
        slots_[i] = id + 1;
        members_.push_back(id);
        return;
      }
      if (slots_[i] == id + 1) return;
    }
  }
  bool contains(uint32_t id) const {
    if (slots_.empty()) return false;
    size_t mask = slots_.size() - 1;
    for (size_t i = spread(id) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == 0) return false;
      if (slots_[i] == id + 1) return true;
    }
  }
  size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  const Ids& members() const { return members_; }

 private:
  Ids slots_;
  Ids members_;

  static size_t spread(uint32_t id) { return static_cast<size_t>(id) * 0x9E3779B1u >> 7; }
  void grow() {
    slots_.assign(slots_.empty() ? 16 : slots_.size() * 2, 0);
    size_t mask = slots_.size() - 1;
    for (uint32_t id : members_) {
      size_t i = spread(id) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = id + 1;
    }
  }
};

// Membership bits of the sets that flow down the block tree.
constexpr uint8_t IN_BOUND = 1;
constexpr uint8_t IN_GLOBAL = 2;
constexpr uint8_t IN_TYPE_PARAMS = 4;

struct Analyzer {
  TableList& tables;
  uint8_t version;
  CompileError* err;
  Interner names;
  // By id: the bound, global and type-parameter sets as the block being
  // analysed received them (IN_* bits).
  std::vector<uint8_t> member;
  // (id, bit) of every flip still to be undone, innermost block last.
  std::vector<std::pair<uint32_t, uint8_t>> undo;
  // The free names each block hands its parent, innermost block last; a
  // block's share is what it appended after its parent noted the size.
  Ids free_out;
  // By id: equal to `generation` for the members of the one short-lived set
  // in use (never held across a child's analysis).
  Ids mark;
  uint32_t generation = 0;
  Ids edits[6];  // see analyze_block
  uint32_t id_class = 0, id_classdict = 0, id_conditional = 0;

  Analyzer(TableList& t, uint8_t v, CompileError* e) : tables(t), version(v), err(e) {
    id_class = intern("__class__");
    id_classdict = intern("__classdict__");
    id_conditional = intern("__conditional_annotations__");
  }

  uint32_t intern(std::string_view n, uint32_t key) {
    uint32_t id = names.id(n, key);
    if (id >= member.size()) {
      member.resize(static_cast<size_t>(id) + 1, 0);
      mark.resize(static_cast<size_t>(id) + 1, 0);
    }
    return id;
  }
  uint32_t intern(std::string_view n) { return intern(n, name_key(n)); }

  void flip(uint32_t id, uint8_t bit, bool on) {
    if (((member[id] & bit) != 0) == on) return;
    member[id] ^= bit;
    undo.emplace_back(id, bit);
  }
  void undo_to(size_t size) {
    while (undo.size() > size) {
      member[undo.back().first] ^= undo.back().second;
      undo.pop_back();
    }
  }
  uint32_t new_generation() {
    if (++generation == 0) {
      std::fill(mark.begin(), mark.end(), 0);
      generation = 1;
    }
    return generation;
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

  // Marks, under a new generation, every name that is free in some child
  // block of `c`.
  uint32_t mark_free_in_children(const Table& c) {
    uint32_t g = new_generation();
    for (uint32_t k : c.children) {
      const Table& child = tables[k];
      for (size_t i = 0; i < child.symbol_names.size(); ++i)
        if (scope_of(child.symbol_flags[i]) == FREE)
          mark[intern(child.symbol_names[i].as_str(), child.name_keys[i])] = g;
    }
    return g;
  }

  // Inlines comprehension `c`, just analysed, into block `b`. The
  // comprehension's free set, in CPython a copy of `new_free` (what the
  // earlier children of `b` left) plus what `c` added, is here `new_free`
  // and free_out[start..]: names the inlining drops leave the latter, and
  // the comprehension keeps its free flag when either part still holds a
  // name that was not dropped.
  void inline_comprehension(uint32_t b, uint32_t c, std::vector<uint32_t>& scopes, Ids& ids, size_t start,
                            const IdSet& new_free, Ids& inlined_cells) {
    std::vector<std::string> remove;
    Ids drop;
    uint32_t free_in_children = 0;  // generation of the marks, once made
    auto free_in_any_child = [&](uint32_t id) {
      if (free_in_children == 0) free_in_children = mark_free_in_children(tables[c]);
      return mark[id] == free_in_children;
    };
    Table& comp = tables[c];
    for (size_t i = 0; i < comp.symbol_names.size(); ++i) {
      uint32_t cf = comp.symbol_flags[i];
      if (cf & DEF_PARAM) continue;
      std::string_view n = comp.symbol_names[i].as_str();
      uint32_t id = intern(n, comp.name_keys[i]);
      uint32_t s = scope_of(cf);
      uint32_t only = cf & ((1u << SCOPE_OFFSET) - 1);
      if (s == CELL || (only & DEF_COMP_CELL)) inlined_cells.push_back(id);
      Table& B = tables[b];
      auto existing = B.position(n, comp.name_keys[i]);
      if (!existing) {
        // __class__ never becomes free through a class body (CPython treats
        // __classdict__ and __conditional_annotations__ as ordinary free names
        // here).
        if (s == FREE && B.kind == BlockKind::ClassBlock && id == id_class) {
          s = GLOBAL_IMPLICIT;
          if (version < 2 || !free_in_any_child(id)) drop.push_back(id);
          remove.emplace_back(n);
        }
        B.append(n, comp.name_keys[i], only);
        ids.push_back(id);
        scopes.push_back(s);
      } else if ((B.symbol_flags[*existing] & DEF_BOUND) && B.kind != BlockKind::ClassBlock &&
                 !free_in_any_child(id)) {
        drop.push_back(id);
      }
    }
    sort_unique(drop);
    bool any = false;
    size_t kept = start;
    for (size_t k = start; k < free_out.size(); ++k) {
      if (contains_sorted(drop, free_out[k])) continue;
      free_out[kept++] = free_out[k];
      any = true;
    }
    free_out.resize(kept);
    if (!any) {
      size_t dropped = 0;
      for (uint32_t id : drop) dropped += new_free.contains(id);
      any = new_free.size() > dropped;
    }
    comp.free = any;
    for (const std::string& n : remove) comp.remove(n);
  }

  // Analyses block `b` and its children. The bound, global and type-parameter
  // sets it receives are the IN_* bits of `member` (`has_bound` false only
  // for the module block, which receives no bound set); its free names go
  // onto `free_out`.
  bool analyze_block(uint32_t b, bool has_bound, std::optional<uint32_t> class_entry) {
    Table& B = tables[b];
    bool is_class = B.kind == BlockKind::ClassBlock;
    size_t count = B.symbol_names.size();
    std::vector<uint32_t> scopes(count, 0);
    Ids ids(count);
    for (size_t i = 0; i < count; ++i) ids[i] = intern(B.symbol_names[i].as_str(), B.name_keys[i]);

    // The block's changes to the sets it received, applied after the loop
    // and only for its children; one set of buffers serves every block.
    Ids& global_add = edits[0];
    Ids& global_drop = edits[1];
    Ids& tp_add = edits[2];
    Ids& tp_drop = edits[3];
    Ids& bound_drop = edits[4];
    Ids& local = edits[5];
    for (Ids& v : edits) v.clear();

    for (size_t i = 0; i < count; ++i) {
      std::string_view n = B.symbol_names[i].as_str();
      uint32_t id = ids[i];
      uint32_t f = B.symbol_flags[i];
      uint8_t in = member[id];
      if (f & DEF_GLOBAL) {
        if (f & DEF_NONLOCAL)
          return error_at_directive(B, n, "name '" + std::string(n) + "' is nonlocal and global");
        scopes[i] = GLOBAL_EXPLICIT;
        global_add.push_back(id);
        if (has_bound) bound_drop.push_back(id);
        continue;
      }
      if (f & DEF_NONLOCAL) {
        if (!has_bound) return error_at_directive(B, n, "nonlocal declaration not allowed at module level");
        if (!(in & IN_BOUND))
          return error_at_directive(B, n, "no binding for nonlocal '" + std::string(n) + "' found");
        if (in & IN_TYPE_PARAMS)
          return error_at_directive(B, n,
                                    "nonlocal binding not allowed for type parameter '" + std::string(n) + "'");
        scopes[i] = FREE;
        B.free = true;
        free_out.push_back(id);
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
      if (has_bound && (in & IN_BOUND)) {
        scopes[i] = FREE;
        B.free = true;
        free_out.push_back(id);
        continue;
      }
      scopes[i] = GLOBAL_IMPLICIT;
      if (!(in & IN_GLOBAL) && B.nested) B.free = true;
    }

    IdSet new_free;
    Ids inlined_cells;
    bool any_inlined = false;
    std::vector<uint32_t> children = B.children;
    if (!children.empty()) {
      // What the children receive. Without a bound set of its own (the
      // module block) a block passes on only what it adds, and every bound
      // bit is clear there.
      size_t undo_mark = undo.size();
      if (!is_class) {
        if (B.function_like)
          for (uint32_t id : local) flip(id, IN_BOUND, true);
        for (uint32_t id : bound_drop) flip(id, IN_BOUND, false);
        for (uint32_t id : global_add) flip(id, IN_GLOBAL, true);
        for (uint32_t id : global_drop) flip(id, IN_GLOBAL, false);
      } else {
        // Class bindings never reach nested functions, and neither do the
        // class's own global declarations.
        flip(id_class, IN_BOUND, true);
        flip(id_classdict, IN_BOUND, true);
        if (version == 2) flip(id_conditional, IN_BOUND, true);
      }
      for (uint32_t id : tp_add) flip(id, IN_TYPE_PARAMS, true);
      for (uint32_t id : tp_drop) flip(id, IN_TYPE_PARAMS, false);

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
        size_t start = free_out.size();
        if (!analyze_block(c, true, offered)) return false;
        if (inline_comp) {
          inline_comprehension(b, c, scopes, ids, start, new_free, inlined_cells);
          tables[c].comp_inlined = true;
          any_inlined = true;
        }
        for (size_t k = start; k < free_out.size(); ++k) new_free.insert(free_out[k]);
        free_out.resize(start);
        if (tables[c].free || tables[c].child_free) tables[b].child_free = true;
      }
      undo_to(undo_mark);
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

    // The names that leave new_free: cells of this block, and the class
    // names a class block offered its children.
    uint32_t gone = new_generation();
    if (T.function_like) {
      if (!new_free.empty() || !inlined_cells.empty()) {
        for (size_t i = 0; i < T.symbol_names.size(); ++i) {
          if (scopes[i] != LOCAL) continue;
          if (new_free.contains(ids[i]) || contains_sorted(inlined_cells, ids[i])) {
            scopes[i] = CELL;
            mark[ids[i]] = gone;
          }
        }
      }
    } else if (is_class) {
      mark[id_class] = gone;
      mark[id_classdict] = gone;
      if (version == 2 && new_free.contains(id_conditional)) {
        mark[id_conditional] = gone;
        T.has_conditional_annotations = true;
      }
    }

    // update_symbols
    for (size_t i = 0; i < T.symbol_names.size(); ++i) {
      uint32_t f = T.symbol_flags[i];
      if (!inlined_cells.empty() && contains_sorted(inlined_cells, ids[i])) f |= DEF_COMP_CELL;
      f |= scopes[i] << SCOPE_OFFSET;
      T.symbol_flags[i] = f;
    }
    if (!new_free.empty()) {
      std::vector<std::pair<std::string_view, uint32_t>> sorted;
      sorted.reserve(new_free.size());
      for (uint32_t id : new_free.members())
        if (mark[id] != gone) sorted.emplace_back(names.text(id), id);
      std::sort(sorted.begin(), sorted.end());
      bool classflag = is_class || T.can_see_class_scope;
      for (auto [n, id] : sorted) {
        if (auto p = T.position(n)) {
          if (classflag) T.symbol_flags[*p] |= DEF_FREE_CLASS;
        } else if (!has_bound || (member[id] & IN_BOUND)) {
          // A name this block declared global is in its table, so the
          // bound set as received answers as the block's edited copy would.
          T.append(n, FREE << SCOPE_OFFSET);
        }
        free_out.push_back(id);
      }
    }
    return true;
  }
};

}  // namespace

bool analyze_tables(SymbolTable& table, uint8_t version, CompileError& error) {
  check_invariant(!table.tables.empty(), "symbol table without a module block");
  Analyzer a(table.tables, version, &error);
  return a.analyze_block(0, false, std::nullopt);
}

}  // namespace tw::parse
