// The symbol-table model and its builder.
//
// The builder is a single recursive walk over the syntax tree that mirrors
// CPython's symtable pass, rule for rule, for the grammar version it is given:
// it opens a block for every scope, records names with their definition flags
// in the block where they occur, and raises the symbol-table syntax errors.
// Blocks live in one vector and refer to each other by index, so a reference
// to a Table is never held across a call that may open a block.
#include "parser/symtable.h"

#include <algorithm>

#include "parser/internal_error.h"

namespace tw::parse {

// ---------------------------------------------------------------------------
// Table

std::optional<uint32_t> NameIndex::find(std::string_view name, uint32_t key, const std::vector<SmallStr>& names,
                                        const std::vector<uint32_t>& keys) const {
  // An empty slot array means no index has been built, which holds while the table has eight names
  // or fewer, so the lookup reports absence here.
  if (slots.empty()) return std::nullopt;
  // The slot count is always a power of two, since insert starts at 16 and doubles, so masking the
  // key works as a modulo.
  size_t mask = slots.size() - 1;
  // Linear probing from the key's home slot; insert keeps at least half the slots empty, so the
  // walk always reaches an empty slot and ends.
  for (size_t i = key & mask;; i = (i + 1) & mask) {
    uint32_t slot = slots[i];
    // Slots hold a position plus one, which leaves zero free to mark an empty slot; meeting one
    // ends the probe chain without a match.
    if (slot == 0) return std::nullopt;
    // The stored key is compared before the text, so most mismatches cost one integer compare; a
    // hit yields the position in the parallel name vectors.
    if (keys[slot - 1] == key && names[slot - 1].as_str() == name) return slot - 1;
  }
}

// Adds position pos, whose key is keys[pos], to the index; the caller must already have appended
// that position to the vectors.
void NameIndex::insert(uint32_t pos, const std::vector<uint32_t>& keys) {
  // Grows when one more entry would fill over half the slots. With 16 slots and count 7, (7+1)*2 =
  // 16 is not above 16, so the eighth entry fits; at count 8, 18 > 16 and the array grows to 32.
  if ((count + 1) * 2 > slots.size()) {
    // Keep the load at most one half; growing re-indexes every name.
    size_t cap = 16;
    while (cap < (count + 1) * 2) cap *= 2;
    // Every slot is zeroed because positions land in different slots under the new mask.
    slots.assign(cap, 0);
    size_t old = count;
    count = 0;
    // Re-inserts positions 0..old-1; the new capacity is at least (old+1)*2, so none of these
    // nested calls grows again.
    for (uint32_t p = 0; p < old; ++p) insert(p, keys);
    // A position below old was just placed by the loop above, and inserting it again would leave
    // two slots pointing at it.
    if (pos < old) return;
  }
  size_t mask = slots.size() - 1;
  size_t i = keys[pos] & mask;
  while (slots[i] != 0) i = (i + 1) & mask;
  // Stores pos+1 so zero still means an empty slot.
  slots[i] = pos + 1;
  ++count;
}

// Re-indexes every position in order; used when a table first reaches nine names, and after a
// removal shifts positions.
void NameIndex::rebuild(const std::vector<uint32_t>& keys) {
  clear();
  for (uint32_t p = 0; p < keys.size(); ++p) insert(p, keys);
}

// Finds where a name sits in the parallel vectors, given its precomputed key.
std::optional<size_t> Table::position(std::string_view n, uint32_t key) const {
  // Small tables use a linear scan and keep no index. append builds the index exactly when the
  // ninth name arrives, so this threshold and that one must change together.
  if (symbol_names.size() <= 8) {
    // Keys first: the text is compared only when they agree.
    for (size_t i = 0; i < name_keys.size(); ++i)
      if (name_keys[i] == key && symbol_names[i].as_str() == n) return i;
    return std::nullopt;
  }
  // Past eight names the index covers every position, so a miss here means the name is absent.
  if (auto p = index.find(n, key, symbol_names, name_keys)) return *p;
  return std::nullopt;
}

// Unlike add_def_in, which ORs new flags into the old ones, this replaces an existing name's flag
// word outright.
void Table::set(std::string_view n, uint32_t flags) {
  uint32_t key = name_key(n);
  if (auto p = position(n, key)) {
    symbol_flags[*p] = flags;
    return;
  }
  append(n, key, flags);
}

// The three vectors grow in step, so one position addresses a name, its flags and its key.
void Table::append(std::string_view n, uint32_t key, uint32_t flags) {
  symbol_names.emplace_back(n);
  symbol_flags.push_back(flags);
  name_keys.push_back(key);
  size_t count = symbol_names.size();
  // At the ninth name the index is built over all nine positions at once; from the tenth on, each
  // new position is inserted alone.
  if (count == 9) {
    index.rebuild(name_keys);
  } else if (count > 9) {
    index.insert(static_cast<uint32_t>(count - 1), name_keys);
  }
}

// Erasing shifts every later position down by one, so the index cannot be patched and is dropped.
void Table::remove(std::string_view n) {
  auto p = position(n);
  if (!p) return;
  size_t before = symbol_names.size();
  symbol_names.erase(symbol_names.begin() + static_cast<ptrdiff_t>(*p));
  symbol_flags.erase(symbol_flags.begin() + static_cast<ptrdiff_t>(*p));
  name_keys.erase(name_keys.begin() + static_cast<ptrdiff_t>(*p));
  index.clear();
  // The index is rebuilt only when at least nine names remain, matching the scan threshold in
  // position(); with nine names before, eight remain and lookups go back to scanning.
  if (before >= 10) index.rebuild(name_keys);
}

// Empties the block but keeps its allocated buffers: the five vectors are moved aside and cleared,
// which keeps their capacity, then moved back after every other field has been reset.
void Table::reset() {
  std::vector<SmallStr> names = std::move(symbol_names);
  std::vector<uint32_t> flags = std::move(symbol_flags);
  std::vector<uint32_t> keys = std::move(name_keys);
  std::vector<uint32_t> kids = std::move(children);
  std::vector<uint32_t> slots = std::move(index.slots);
  names.clear();
  flags.clear();
  keys.clear();
  kids.clear();
  slots.clear();
  *this = Table(Bare{});
  symbol_names = std::move(names);
  symbol_flags = std::move(flags);
  name_keys = std::move(keys);
  children = std::move(kids);
  index.slots = std::move(slots);
}

namespace {

// Blocks given back by recycle(), per thread. Each file of a run opens
// about as many blocks as the last, so keeping their buffers saves several
// allocations per block; the bounds keep one huge file from pinning its
// memory for the rest of the thread's life.
struct SparePool {
  // Total budget for all pooled block buffers, as measured by footprint().
  static constexpr size_t kMaxBytes = 512 * 1024;
  // A block whose buffers exceed this is freed rather than pooled; the same bound applies to a
  // pooled outer vector.
  static constexpr size_t kMaxBlockBytes = 16 * 1024;
  std::vector<Table> blocks;
  std::vector<Table> outer;  // an emptied `tables` vector, for its capacity
  // Running sum of footprint() over pooled blocks; new_table subtracts as blocks leave.
  size_t bytes = 0;

  // Counts the capacities of the five buffers that reset() keeps.
  static size_t footprint(const Table& t) {
    return t.symbol_names.capacity() * sizeof(SmallStr) +
           (t.symbol_flags.capacity() + t.name_keys.capacity() + t.children.capacity() +
            t.index.slots.capacity()) *
               sizeof(uint32_t);
  }
};

// thread_local gives each thread its own pool, so taking and returning blocks needs no lock.
SparePool& spare_pool() {
  thread_local SparePool pool;
  return pool;
}

}  // namespace

// Hands a finished table's blocks and outer vector to this thread's pool; afterwards the table
// holds no blocks.
void recycle(SymbolTable&& table) {
  SparePool& pool = spare_pool();
  for (Table& t : table.tables) {
    size_t size = SparePool::footprint(t);
    // A block that is too large, or that would push the pool past its budget, is skipped and freed
    // with the outer vector below. Example: with 500 KiB pooled, a 14 KiB block would make 514 KiB
    // and is skipped.
    if (size > SparePool::kMaxBlockBytes || pool.bytes + size > SparePool::kMaxBytes) continue;
    t.reset();
    pool.bytes += size;
    pool.blocks.push_back(std::move(t));
  }
  // The emptied outer vector is kept only when its storage fits the per-block bound and is larger
  // than the one already pooled; visit_module takes it for the next table.
  std::vector<Table> outer = std::move(table.tables);
  outer.clear();
  if (outer.capacity() * sizeof(Table) <= SparePool::kMaxBlockBytes && outer.capacity() > pool.outer.capacity())
    pool.outer = std::move(outer);
}

// Maps a block kind to the number CPython's symtable reports for the given version, where 0 means
// 3.12.
int cpython_block_type(BlockKind kind, uint8_t version) {
  int k = static_cast<int>(kind);
  // 3.12 uses the enum values as they are, and kinds below 4 keep their number in every version.
  if (version == 0 || k < 4) return k;
  // 3.13 renumbered: TypeAlias 4, TypeParameters 5, TypeVariable 6.
  switch (kind) {
    case BlockKind::TypeAliasBlock:
      return 4;
    case BlockKind::TypeParametersBlock:
      return 5;
    // Only kinds from 4 upward reach this switch, and every kind besides the two named above maps
    // to 6.
    default:
      return 6;
  }
}

// Applies private-name mangling for a name used inside class private_name, returning either name
// itself or a view into storage that stays valid only until storage changes.
std::string_view mangle(std::optional<std::string_view> private_name, std::string_view name,
                        std::string& storage) {
  // Only names that begin with two underscores, seen inside a class, are candidates.
  if (!private_name || name.size() < 2 || name[0] != '_' || name[1] != '_') return name;
  // Dunder names such as __init__ are left alone, and so is "__" itself, which both begins and
  // ends with two underscores.
  if (name.size() >= 2 && name[name.size() - 1] == '_' && name[name.size() - 2] == '_') return name;
  // Dotted names, as an import can produce, are not mangled.
  if (name.find('.') != std::string_view::npos) return name;
  std::string_view p = *private_name;
  size_t i = 0;
  while (i < p.size() && p[i] == '_') ++i;
  // A class name made only of underscores gives no prefix, so the name stays as it is.
  if (i == p.size()) return name;
  storage.clear();
  storage += '_';
  storage.append(p.substr(i));
  storage.append(name);
  return storage;
}

// ---------------------------------------------------------------------------
// JSON

std::string symtable_json(const SymbolTable& table, uint8_t version) {
  // Pre-order over `children` from the module block, as CPython's entries
  // are reached; annotation blocks outside `children` do not appear.
  std::vector<uint32_t> order;
  // An explicit stack replaces recursion, so deeply nested blocks cannot exhaust the machine stack
  // here.
  std::vector<std::pair<uint32_t, size_t>> stack;  // block, next child
  if (table.tables.empty()) return "[]";
  // Maps a block index to its position in the output list, with -1 while unreached; children are
  // written by output position, not by block index.
  std::vector<int64_t> out_index(table.tables.size(), -1);
  order.push_back(0);
  out_index[0] = 0;
  stack.push_back({0, 0});
  while (!stack.empty()) {
    // These references into stack are used only before the push below, which can reallocate and
    // invalidate them; that is why next is advanced first.
    auto& [b, next] = stack.back();
    const Table& t = table.tables[b];
    if (next == t.children.size()) {
      stack.pop_back();
      continue;
    }
    uint32_t c = t.children[next++];
    // A block reached twice, or a child index past the end, means the children lists are not a
    // tree, and the walk stops with an internal error.
    check_invariant(c < table.tables.size() && out_index[c] < 0, "symbol-table children form a tree");
    out_index[c] = static_cast<int64_t>(order.size());
    order.push_back(c);
    stack.push_back({c, 0});
  }
  std::string out = "[";
  // Each entry has the form [block type, "name", lineno, {symbol: flags, ...}, [child output
  // positions]].
  for (size_t i = 0; i < order.size(); ++i) {
    const Table& t = table.tables[order[i]];
    if (i) out += ',';
    out += '[';
    out += std::to_string(cpython_block_type(t.kind, version));
    out += ",\"";
    out += t.name.as_str();
    out += "\",";
    out += std::to_string(t.lineno);
    out += ",{";
    // Symbols are sorted by name so the dictionary's order does not depend on insertion order.
    std::vector<size_t> keys(t.symbol_names.size());
    for (size_t k = 0; k < keys.size(); ++k) keys[k] = k;
    std::sort(keys.begin(), keys.end(),
              [&](size_t a, size_t b) { return t.symbol_names[a].as_str() < t.symbol_names[b].as_str(); });
    for (size_t k = 0; k < keys.size(); ++k) {
      if (k) out += ',';
      out += '"';
      out += t.symbol_names[keys[k]].as_str();
      out += "\":";
      out += std::to_string(t.symbol_flags[keys[k]]);
    }
    out += "},[";
    for (size_t k = 0; k < t.children.size(); ++k) {
      if (k) out += ',';
      // Every child got an output position during the walk above, so no -1 is written here.
      out += std::to_string(out_index[t.children[k]]);
    }
    out += "]]";
  }
  out += ']';
  return out;
}

// ---------------------------------------------------------------------------
// Builder

namespace {

// Reported by enter_depth, with line and column set to zero.
constexpr const char* kRecursionMessage = "maximum recursion depth exceeded during compilation";

// Holds the walk's state: every block in creation order with the module at index 0, and stack
// listing the open blocks, innermost last.
struct Builder {
  std::vector<Table> tables;
  std::vector<uint32_t> stack;
  // The enclosing class's name while a class body or a generic class's type-parameter block is
  // walked, used for mangling; class_def saves and restores it.
  std::optional<std::string> private_name;
  bool future_annotations = false;
  uint8_t version = 0;
  CompileError* err = nullptr;
  // Current combined nesting of statements, patterns and expressions, checked against limit by
  // enter_depth.
  uint32_t depth = 0;
  uint32_t limit = 0;
  // Backing storage for mangled(); a view it returns is overwritten by the next mangling.
  std::string mangle_buf;
  // 3.14 checks late future imports while it builds the table.
  bool have_future = false;
  // Location of the last `from __future__` import in the module's leading run, set by visit_module
  // before the walk starts.
  Loc last_future;

  // A fresh block, from this thread's spare blocks when it has one.
  static Table new_table() {
    SparePool& pool = spare_pool();
    if (pool.blocks.empty()) return Table();
    Table t = std::move(pool.blocks.back());
    pool.blocks.pop_back();
    // std::min keeps the pool's byte count from wrapping below zero if this block's footprint
    // exceeds what is still counted.
    pool.bytes -= std::min(pool.bytes, SparePool::footprint(t));
    return t;
  }

  uint32_t cur() const { return stack.back(); }
  // The reference this returns is invalidated when enter_block pushes into tables, so code that
  // opens a block reads tables by index afterwards.
  Table& top() { return tables[stack.back()]; }

  // Stores the error for the caller and returns false, so a caller can write return fail(...); the
  // column is stored one-based.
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
    // Only the 3.14 rules, version 2, refuse __debug__ here, and loads always pass.
    if (version != 2 || name != "__debug__") return true;
    if (ctx == ExprContext::Store) return fail_at("cannot assign to __debug__", loc);
    if (ctx == ExprContext::Del) return fail_at("cannot delete __debug__", loc);
    return true;
  }
  // 3.14 refuses misplaced `await`, `async for`, `async with` and async
  // comprehensions here; earlier versions in the code generator.
  bool is_async_def() {
    // Comprehension blocks are also FunctionBlocks and are marked coroutine when async, so inside
    // an async comprehension this also holds.
    const Table& t = top();
    return t.kind == BlockKind::FunctionBlock && t.coroutine;
  }
  bool check_async_statement(const char* message, const Loc& loc) {
    if (version != 2 || is_async_def()) return true;
    return fail_at(message, loc);
  }

  // Keyword argument names are checked as stores, so under the 3.14 rules f(__debug__=1) is
  // refused.
  bool check_keywords(Span<Keyword> keywords) {
    for (const Keyword& k : keywords)
      if (k.arg && !check_name(k.arg, ExprContext::Store, k.loc)) return false;
    return true;
  }

  // Mangling as the current block sees it: from 3.13 on, a generic class's
  // type-parameter scope (and the bound scopes inside it) mangles only the
  // type-parameter names.
  std::string_view mangled(std::string_view name) { return mangled_in(stack.empty() ? 0 : cur(), name); }
  // This early return comes before any table access, so most names never reach the owner lookup.
  std::string_view mangled_in(uint32_t block, std::string_view name) {
    if (name.size() < 2 || name[0] != '_' || name[1] != '_' || !private_name) return name;
    // A block tied to a generic class's type-parameter list mangles a dunder name only if that
    // list holds it: for class C[__T], "__T" becomes "_C__T" in a bound while "__x" there stays
    // "__x".
    if (version >= 1 && !stack.empty()) {
      const Table& t = tables[block];
      if (t.mangled_names_owner) {
        const auto& names = tables[*t.mangled_names_owner].mangled_names;
        if (std::find(names.begin(), names.end(), name) == names.end()) return name;
      }
    }
    std::optional<std::string_view> p;
    // mangle takes an optional view, so the owned string is viewed here.
    if (private_name) p = *private_name;
    return mangle(p, name, mangle_buf);
  }

  // Opens a child of the current block and makes it current; the new block's index is its position
  // in tables.
  void enter_block(BlockKind kind, std::string_view name, uint32_t lineno, uint32_t col) {
    Table t = new_table();
    t.kind = kind;
    t.name = SmallStr(name);
    t.lineno = lineno;
    // In 3.14 annotation blocks count as function-like, which marks blocks opened inside them as
    // nested and makes super there record a use of __class__.
    t.function_like = kind == BlockKind::FunctionBlock || kind == BlockKind::TypeVariableBlock ||
                      kind == BlockKind::TypeAliasBlock || kind == BlockKind::TypeParametersBlock ||
                      (kind == BlockKind::AnnotationBlock && version == 2);
    uint32_t id = static_cast<uint32_t>(tables.size());
    if (!stack.empty()) {
      // parent is read only before the push into tables below, which may move it.
      const Table& parent = top();
      // The comprehension-iterable counter is inherited, so a lambda or comprehension inside a
      // comprehension's iterable still refuses assignment expressions.
      t.comp_iter_expr = parent.comp_iter_expr;
      t.nested = parent.nested || parent.function_like;
      // A class starts its own mangling, so only non-class blocks inherit the owning
      // type-parameter block.
      if (version >= 1 && parent.mangled_names_owner && kind != BlockKind::ClassBlock)
        t.mangled_names_owner = parent.mangled_names_owner;
    }
    tables.push_back(std::move(t));
    bool child = stack.size() > 0;
    // Annotation blocks are left out of their parent's children except in 3.14 without future
    // annotations, so the JSON output omits them; they still stay in tables.
    if (kind == BlockKind::AnnotationBlock && !(version == 2 && !future_annotations)) child = false;
    // The parent is reached by index because the push above may have moved it.
    if (child) tables[stack.back()].children.push_back(id);
    stack.push_back(id);
    // In 3.14 these blocks get a hidden ".format" parameter, which is both defined and used.
    if (version == 2 && (kind == BlockKind::AnnotationBlock || kind == BlockKind::TypeVariableBlock ||
                         kind == BlockKind::TypeAliasBlock)) {
      add_def(".format", DEF_PARAM, lineno, col);
      add_def(".format", USE, lineno, col);
    }
  }

  // Closing only pops the stack; the block stays in tables, where annotation() may push it again.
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

  // Records a definition or use in block, merging with any earlier flags for the name; a repeated
  // parameter or type parameter is an error.
  bool add_def_in(uint32_t block, std::string_view name, uint32_t flags, uint32_t line, uint32_t col) {
    // The unmangled type-parameter name is listed on the current block only when that block owns
    // the list, that is, a generic class's type-parameter block from 3.13 on.
    if ((flags & DEF_TYPE_PARAM) && version >= 1) {
      Table& c = tables[cur()];
      if (c.mangled_names_owner && *c.mangled_names_owner == cur()) c.mangled_names.emplace_back(name);
    }
    // Only a dunder-prefixed name inside a class can be mangled: test that
    // here, before the call, since nearly every name is neither.
    bool maybe_private = private_name && name.size() >= 2 && name[0] == '_' && name[1] == '_';
    // Mangling follows the current block, not block; the two differ only when
    // extend_namedexpr_scope writes into an outer function or module.
    std::string_view m = maybe_private ? mangled(name) : name;
    uint32_t key = name_key(m);
    Table& t = tables[block];
    auto p = t.position(m, key);
    uint32_t word = flags;
    if (p) {
      uint32_t old = t.symbol_flags[*p];
      // A parameter name repeated in one block fails, as in def f(a, a) or a lambda with a
      // repeated parameter.
      if ((flags & DEF_PARAM) && (old & DEF_PARAM))
        return fail("duplicate argument '" + std::string(name) + "' in function definition", line, col);
      if ((flags & DEF_TYPE_PARAM) && (old & DEF_TYPE_PARAM))
        return fail("duplicate type parameter '" + std::string(name) + "'", line, col);
      // Otherwise flags accumulate: a name first used and then assigned ends with both USE and
      // DEF_LOCAL.
      word = old | flags;
    }
    // comp_iter_target is set while a comprehension's for-target is visited; every name bound
    // there is marked DEF_COMP_ITER, which extend_namedexpr_scope checks later.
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
    // A global declaration is also ORed into the module block at index 0; t stays valid because
    // appending to a block's own vectors never resizes tables.
    if ((flags & DEF_GLOBAL) && !(flags & DEF_PARAM)) {
      Table& module = tables[0];
      if (auto mp = module.position(m, key))
        module.symbol_flags[*mp] |= flags;
      else
        module.append(m, key, flags);
    }
    return true;
  }

  // Reads the current block's flags for the name as mangled there.
  uint32_t lookup(std::string_view name) { return top().get(mangled(name)); }

  // Stores the mangled name and location of a global or nonlocal declaration, including those
  // implied by an assignment expression inside a comprehension.
  void record_directive(std::string_view name, const Loc& loc) {
    Directive d;
    d.name = SmallStr(mangled(name));
    d.line = loc.line;
    d.col = loc.col;
    top().directives.push_back(std::move(d));
  }

  // Each call counts one level, and the statement, pattern and expression visitors decrement when
  // they finish; the error it sets carries no location.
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
    // Before 3.14 the flag is not tracked at all.
    if (version != 2) return body();
    uint32_t b = cur();
    // Saving and restoring, rather than clearing, keeps the flag set when an inner if ends inside
    // an outer loop; the block is held by index because body may open blocks.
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
  // Null entries are skipped, as kw_defaults holds null for a keyword-only parameter without a
  // default.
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

// Checks that each name in a global or nonlocal statement is not already a parameter, used,
// annotated or assigned in this block, reporting the first that applies in that order, then
// records the declaration.
bool Builder::global_or_nonlocal(const Stmt& s, Span<Ident> names, bool is_global) {
  const char* word = is_global ? "global" : "nonlocal";
  for (const Ident& n : names) {
    uint32_t c = lookup(n);
    if (c & (DEF_PARAM | DEF_LOCAL | USE | DEF_ANNOT)) {
      std::string msg;
      std::string name(n.as_str());
      if (c & DEF_PARAM)
        msg = "name '" + name + "' is parameter and " + word;
      else if (c & USE)
        msg = "name '" + name + "' is used prior to " + word + " declaration";
      else if (c & DEF_ANNOT)
        msg = "annotated name '" + name + "' can't be " + word;
      else
        msg = "name '" + name + "' is assigned to before " + word + " declaration";
      // The error points at the statement, not at the name.
      return fail_at(msg, s.loc);
    }
    if (!add_def(n, is_global ? DEF_GLOBAL : DEF_NONLOCAL, s.loc)) return false;
    record_directive(n, s.loc);
  }
  return true;
}

bool Builder::aliases(Span<Alias> names) {
  for (const Alias& a : names) {
    // The alias wins when present; otherwise `import a.b.c` binds only a, cut at the first dot
    // below.
    std::string_view bound = a.asname ? a.asname.as_str() : a.name.as_str();
    if (bound == "*") {
      // A star import binds nothing here; it only has to be at module level.
      if (top().kind != BlockKind::ModuleBlock) return fail_at("import * only allowed at module level", a.loc);
      continue;
    }
    size_t dot = bound.find('.');
    if (dot != std::string_view::npos) bound = bound.substr(0, dot);
    if (!check_name(bound, ExprContext::Store, a.loc)) return false;
    if (!add_def(bound, DEF_IMPORT, a.loc)) return false;
  }
  return true;
}

// The exception type is visited before the bound name is defined, then the handler body.
bool Builder::handler(const ExceptHandler& h) {
  if (h.type && !expr(*h.type)) return false;
  if (h.name && (!check_name(h.name, ExprContext::Store, h.loc) || !add_def(h.name, DEF_LOCAL, h.loc))) return false;
  return statements(h.body);
}

// Defaults are visited in the block that holds the function or lambda, before its own block opens.
bool Builder::defaults(const Arguments& a) {
  if (!exprs(a.defaults)) return false;
  return exprs(a.kw_defaults);
}

// Every parameter kind goes into one block with DEF_PARAM, so a name repeated across kinds, as in
// def f(a, *, a), is also a duplicate.
bool Builder::parameters(const Arguments& a) {
  for (const Arg& p : a.posonlyargs)
    if (!check_name(p.arg, ExprContext::Store, p.loc) || !add_def(p.arg, DEF_PARAM, p.loc)) return false;
  for (const Arg& p : a.args)
    if (!check_name(p.arg, ExprContext::Store, p.loc) || !add_def(p.arg, DEF_PARAM, p.loc)) return false;
  for (const Arg& p : a.kwonlyargs)
    if (!check_name(p.arg, ExprContext::Store, p.loc) || !add_def(p.arg, DEF_PARAM, p.loc)) return false;
  for (const Arg* p : {a.vararg, a.kwarg})
    if (p && (!check_name(p->arg, ExprContext::Store, p->loc) || !add_def(p->arg, DEF_PARAM, p->loc))) return false;
  return true;
}

// Annotations go in this order: positional-only, positional, *args, **kwargs, keyword-only; the
// order decides which failing annotation is reported first.
bool Builder::arg_annotations(const Arguments& a) {
  for (const Arg& p : a.posonlyargs)
    if (p.annotation && !expr(*p.annotation)) return false;
  for (const Arg& p : a.args)
    if (p.annotation && !expr(*p.annotation)) return false;
  if (a.vararg && a.vararg->annotation && !expr(*a.vararg->annotation)) return false;
  if (a.kwarg && a.kwarg->annotation && !expr(*a.kwarg->annotation)) return false;
  for (const Arg& p : a.kwonlyargs)
    if (p.annotation && !expr(*p.annotation)) return false;
  return true;
}

// Before 3.14 an annotation runs in the current block, or in a fresh _annotation block under
// future annotations; from 3.14 on each block has one __annotate__ block that all its annotations
// share.
bool Builder::annotation(const Expr& e) {
  if (version < 2) {
    if (future_annotations) enter_block(BlockKind::AnnotationBlock, "_annotation", e.loc.line, e.loc.col);
    bool ok = expr(e);
    if (future_annotations) exit_block();
    return ok;
  }
  uint32_t b = cur();
  Table& bt = tables[b];
  // A module, or a class while inside a conditional statement, records once that it uses
  // __conditional_annotations__.
  if ((bt.kind == BlockKind::ModuleBlock || (bt.kind == BlockKind::ClassBlock && bt.in_conditional_block)) &&
      !bt.has_conditional_annotations) {
    bt.has_conditional_annotations = true;
    if (!add_def("__conditional_annotations__", USE, e.loc)) return false;
  }
  // Read before any block is pushed, since afterwards cur() is the annotation block.
  bool is_function = tables[b].kind == BlockKind::FunctionBlock;
  if (tables[b].annotation_block) {
    // The block's existing annotation block is re-entered by pushing its index, so its names
    // accumulate across annotations; exit_block below pops it either way.
    stack.push_back(*tables[b].annotation_block);
  } else {
    BlockKind parent_kind = tables[b].kind;
    enter_block(BlockKind::AnnotationBlock, "__annotate__", e.loc.line, e.loc.col);
    tables[b].annotation_block = cur();
    // Under future annotations a class's annotation block gets no access to class names.
    if (parent_kind == BlockKind::ClassBlock && !future_annotations) {
      top().can_see_class_scope = true;
      if (!add_def("__classdict__", USE, e.loc)) return false;
    }
  }
  // A function body's annotations are never evaluated, so the Name case records nothing while this
  // is set; other expression checks still run.
  if (is_function) top().in_unevaluated_annotation = true;
  bool ok = expr(e);
  if (is_function) top().in_unevaluated_annotation = false;
  exit_block();
  return ok;
}

// Binds the function name and visits defaults and decorators in the enclosing block, then opens an
// optional type-parameter block, the annotation scope and the function block, closing them
// innermost first.
bool Builder::function(const Stmt& s, bool is_async) {
  const auto& f = s.function_def;
  if (!check_name(f.name, ExprContext::Store, s.loc) || !add_def(f.name, DEF_LOCAL, s.loc)) return false;
  if (!defaults(*f.args)) return false;
  if (!exprs(f.decorator_list)) return false;
  bool generic = !f.type_params.empty();
  if (generic) {
    bool has_kw = false;
    // .kwdefaults is needed only when some keyword-only parameter has a default, while .defaults
    // is always requested for a generic function.
    for (Expr* d : f.args->kw_defaults) has_kw |= d != nullptr;
    if (!enter_type_param_block(f.name, true, has_kw, false, s.loc)) return false;
    if (!type_params(f.type_params)) return false;
  }
  // Before 3.14 parameter annotations run in the current block, or in a non-child _annotation
  // block under future annotations, while the return annotation goes through annotation().
  if (version < 2) {
    if (future_annotations) enter_block(BlockKind::AnnotationBlock, "_annotation", s.loc.line, s.loc.col);
    if (!arg_annotations(*f.args)) return false;
    if (future_annotations) exit_block();
    if (f.returns && !annotation(*f.returns)) return false;
  } else {
    // noted is read before enter_block, which may move it.
    const Table& noted = top();
    // The annotation scope sees class names when written directly in a class or inside a scope
    // that already sees one, such as a generic method's type-parameter block.
    bool see_class = noted.kind == BlockKind::ClassBlock || noted.can_see_class_scope;
    enter_block(BlockKind::AnnotationBlock, "__annotate__", s.loc.line, s.loc.col);
    if (see_class) {
      top().can_see_class_scope = true;
      if (!add_def("__classdict__", USE, s.loc)) return false;
    }
    if (!arg_annotations(*f.args)) return false;
    // The return annotation is visited with expr directly, so it shares this __annotate__ block
    // with the parameter annotations.
    if (f.returns && !expr(*f.returns)) return false;
    exit_block();
  }
  enter_block(BlockKind::FunctionBlock, f.name, s.loc.line, s.loc.col);
  top().def_node = &s;
  if (is_async) top().coroutine = true;
  // Parameters are defined inside the function block, after all annotation work above.
  if (!parameters(*f.args)) return false;
  if (!statements(f.body)) return false;
  exit_block();
  // The type-parameter block encloses the function block, so it closes last.
  if (generic) exit_block();
  return true;
}

// Binds the class name and visits decorators in the enclosing block; type parameters, bases and
// keyword values go in the type-parameter block when the class is generic, and the body in the
// class block.
bool Builder::class_def(const Stmt& s) {
  const auto& c = s.class_def;
  if (!check_name(c.name, ExprContext::Store, s.loc) || !add_def(c.name, DEF_LOCAL, s.loc)) return false;
  if (!exprs(c.decorator_list)) return false;
  // Saved before enter_type_param_block, which replaces private_name with this class's name.
  std::optional<std::string> saved = private_name;
  bool generic = !c.type_params.empty();
  if (generic) {
    if (!enter_type_param_block(c.name, false, false, true, s.loc)) return false;
    if (!type_params(c.type_params)) return false;
  }
  // Keyword names are checked before any base or keyword value is visited, so a __debug__ keyword
  // is reported first.
  if (!check_keywords(c.keywords)) return false;
  if (!exprs(c.bases)) return false;
  for (const Keyword& k : c.keywords)
    if (!expr(*k.value)) return false;
  enter_block(BlockKind::ClassBlock, c.name, s.loc.line, s.loc.col);
  // Names in the body mangle with this class's name; a nested class replaces and later restores it
  // in turn.
  private_name = std::string(c.name.as_str());
  if (generic) {
    // A generic class defines __type_params__ and uses .type_params, which its type-parameter
    // block defines.
    if (!add_def("__type_params__", DEF_LOCAL, s.loc)) return false;
    if (!add_def(".type_params", USE, s.loc)) return false;
  }
  if (!statements(c.body)) return false;
  private_name = std::move(saved);
  exit_block();
  if (generic) exit_block();
  return true;
}

// Dispatches one statement, counting it against the recursion limit.
bool Builder::statement(const Stmt& s) {
  if (!enter_depth()) return false;
  bool ok = true;
  switch (s.kind) {
    case StmtKind::FunctionDef:
      ok = function(s, false);
      break;
    case StmtKind::AsyncFunctionDef:
      ok = function(s, true);
      break;
    case StmtKind::ClassDef:
      ok = class_def(s);
      break;
    case StmtKind::Return:
      ok = !s.return_.value || expr(*s.return_.value);
      break;
    case StmtKind::Delete:
      ok = exprs(s.delete_.targets);
      break;
    case StmtKind::Assign:
      ok = exprs(s.assign.targets) && expr(*s.assign.value);
      break;
    case StmtKind::TypeAlias: {
      const auto& t = s.type_alias;
      // The alias name is visited first, in the enclosing block, where its Store context defines
      // it.
      if (!expr(*t.name)) return false;
      // A target that is not a Name gives the blocks an empty name.
      std::string_view alias = t.name->kind == ExprKind::Name ? t.name->name.id.as_str() : std::string_view();
      // Read before any block opens, since top() changes afterwards.
      bool in_class = top().kind == BlockKind::ClassBlock;
      bool generic = !t.type_params.empty();
      if (generic) {
        if (!enter_type_param_block(alias, false, false, false, s.loc)) return false;
        if (!type_params(t.type_params)) return false;
      }
      enter_block(BlockKind::TypeAliasBlock, alias, s.loc.line, s.loc.col);
      // The alias block sees class names only when the statement sits directly in a class body.
      top().can_see_class_scope = in_class;
      if (in_class && !add_def("__classdict__", USE, t.value->loc)) return false;
      if (!expr(*t.value)) return false;
      exit_block();
      if (generic) exit_block();
      break;
    }
    case StmtKind::AugAssign:
      ok = expr(*s.aug_assign.target) && expr(*s.aug_assign.value);
      break;
    case StmtKind::AnnAssign: {
      const auto& a = s.ann_assign;
      if (a.target->kind == ExprKind::Name) {
        const Ident& id = a.target->name.id;
        // These are the flags the current block holds before this statement.
        uint32_t c = lookup(id);
        // cur() != 0 excludes the module block, always index 0; elsewhere a simple annotated name
        // already declared global or nonlocal fails.
        if (a.simple && (c & (DEF_GLOBAL | DEF_NONLOCAL)) && cur() != 0) {
          return fail_at("annotated name '" + id.to_string() + "' can't be " +
                             ((c & DEF_GLOBAL) ? "global" : "nonlocal"),
                         s.loc);
        }
        // A simple target, a bare name not in parentheses, is marked annotated and local; a
        // parenthesized name is bound only when a value is assigned.
        if (a.simple) {
          if (!check_name(id, ExprContext::Store, a.target->loc)) return false;
          if (!add_def(id, DEF_ANNOT | DEF_LOCAL, a.target->loc)) return false;
        } else if (a.value) {
          if (!add_def(id, DEF_LOCAL, a.target->loc)) return false;
        }
      } else if (!expr(*a.target)) {
        return false;
      }
      // The annotation is visited after the target and before the value.
      if (!annotation(*a.annotation)) return false;
      ok = !a.value || expr(*a.value);
      break;
    }
    case StmtKind::For:
    case StmtKind::AsyncFor: {
      const auto& f = s.for_;
      if (s.kind == StmtKind::AsyncFor && !check_async_statement("'async for' outside async function", s.loc))
        return false;
      // Target and iterator lie outside the conditional region; only the body and else clause are
      // inside.
      if (!expr(*f.target) || !expr(*f.iter)) return false;
      ok = conditional([&] { return statements(f.body) && statements(f.orelse); });
      break;
    }
    case StmtKind::While:
      if (!expr(*s.while_.test)) return false;
      ok = conditional([&] { return statements(s.while_.body) && statements(s.while_.orelse); });
      break;
    case StmtKind::If:
      if (!expr(*s.if_.test)) return false;
      ok = conditional([&] { return statements(s.if_.body) && statements(s.if_.orelse); });
      break;
    case StmtKind::With:
    case StmtKind::AsyncWith:
      if (s.kind == StmtKind::AsyncWith && !check_async_statement("'async with' outside async function", s.loc))
        return false;
      ok = conditional([&] {
        for (const WithItem& w : s.with.items) {
          if (!expr(*w.context_expr)) return false;
          if (w.optional_vars && !expr(*w.optional_vars)) return false;
        }
        return statements(s.with.body);
      });
      break;
    case StmtKind::Match:
      if (!expr(*s.match.subject)) return false;
      ok = conditional([&] {
        for (const MatchCase& c : s.match.cases) {
          if (!pattern(*c.pattern)) return false;
          if (c.guard && !expr(*c.guard)) return false;
          if (!statements(c.body)) return false;
        }
        return true;
      });
      break;
    case StmtKind::Raise:
      ok = (!s.raise.exc || expr(*s.raise.exc)) && (!s.raise.cause || expr(*s.raise.cause));
      break;
    case StmtKind::Try:
    case StmtKind::TryStar: {
      const auto& t = s.try_;
      ok = conditional([&] {
        if (!statements(t.body)) return false;
        // 3.12 visits the else clause before the handlers, later versions the handlers first; the
        // order decides which error is reported first.
        if (version == 0) {
          if (!statements(t.orelse)) return false;
          for (const ExceptHandler& h : t.handlers)
            if (!handler(h)) return false;
        } else {
          for (const ExceptHandler& h : t.handlers)
            if (!handler(h)) return false;
          if (!statements(t.orelse)) return false;
        }
        return statements(t.finalbody);
      });
      break;
    }
    case StmtKind::Assert:
      ok = expr(*s.assert_.test) && (!s.assert_.msg || expr(*s.assert_.msg));
      break;
    case StmtKind::Import:
      ok = aliases(s.import_.names);
      break;
    case StmtKind::ImportFrom:
      if (version == 2 && s.import_from.module == "__future__" && s.import_from.level == 0 &&
          (!have_future || s.loc.line > last_future.line ||
           (s.loc.line == last_future.line && s.loc.col > last_future.col))) {
        ok = fail_at("from __future__ imports must occur at the beginning of the file", s.loc);
        break;
      }
      ok = aliases(s.import_from.names);
      break;
    case StmtKind::Global:
      ok = global_or_nonlocal(s, s.global.names, true);
      break;
    case StmtKind::Nonlocal:
      ok = global_or_nonlocal(s, s.nonlocal.names, false);
      break;
    case StmtKind::Expr:
      ok = expr(*s.expr.value);
      break;
    case StmtKind::Pass:
    case StmtKind::Break:
    case StmtKind::Continue:
      break;
  }
  --depth;
  return ok;
}

// Visits a match pattern, binding capture names as locals, and counts against the recursion limit.
bool Builder::pattern(const Pattern& p) {
  if (!enter_depth()) return false;
  bool ok = true;
  switch (p.kind) {
    case PatternKind::MatchValue:
      ok = expr(*p.match_value.value);
      break;
    case PatternKind::MatchSingleton:
      break;
    case PatternKind::MatchSequence:
      for (Pattern* q : p.match_sequence.patterns)
        if (!(ok = pattern(*q))) break;
      break;
    case PatternKind::MatchOr:
      for (Pattern* q : p.match_or.patterns)
        if (!(ok = pattern(*q))) break;
      break;
    case PatternKind::MatchMapping:
      // Keys are visited first, then value patterns, then the **rest name is bound.
      ok = exprs(p.match_mapping.keys);
      for (Pattern* q : p.match_mapping.patterns)
        if (ok && !pattern(*q)) ok = false;
      if (ok && p.match_mapping.rest)
        ok = check_name(p.match_mapping.rest, ExprContext::Store, p.loc) &&
             add_def(p.match_mapping.rest, DEF_LOCAL, p.loc);
      break;
    case PatternKind::MatchClass:
      // Keyword attribute names are checked as stores, up to the shorter of the two lists, before
      // the class expression, positional patterns and keyword patterns are visited.
      for (size_t i = 0; ok && i < p.match_class.kwd_attrs.size() && i < p.match_class.kwd_patterns.size(); ++i)
        ok = check_name(p.match_class.kwd_attrs[i], ExprContext::Store, p.match_class.kwd_patterns[i]->loc);
      ok = ok && expr(*p.match_class.cls);
      for (Pattern* q : p.match_class.patterns)
        if (ok && !pattern(*q)) ok = false;
      for (Pattern* q : p.match_class.kwd_patterns)
        if (ok && !pattern(*q)) ok = false;
      break;
    case PatternKind::MatchStar:
      if (p.match_star.name)
        ok = check_name(p.match_star.name, ExprContext::Store, p.loc) && add_def(p.match_star.name, DEF_LOCAL, p.loc);
      break;
    case PatternKind::MatchAs:
      // The inner pattern is visited before the as-name is bound.
      if (p.match_as.pattern) ok = pattern(*p.match_as.pattern);
      if (ok && p.match_as.name)
        ok = check_name(p.match_as.name, ExprContext::Store, p.loc) && add_def(p.match_as.name, DEF_LOCAL, p.loc);
      break;
  }
  --depth;
  return ok;
}

// ---------------------------------------------------------------------------
// Expressions

bool Builder::check_annotation_block(const char* what, const Loc& loc) {
  // Refuses the construct named by what inside the special scopes that cannot hold it; every other
  // block kind passes.
  const Table& t = top();
  std::string w = what;
  switch (t.kind) {
    case BlockKind::AnnotationBlock:
      return fail_at(w + " cannot be used within an annotation", loc);
    case BlockKind::TypeVariableBlock:
      // 3.12 always says TypeVar bound; later versions use the description set by
      // type_variable_block, such as "a ParamSpec default".
      if (version == 0) return fail_at(w + " cannot be used within a TypeVar bound", loc);
      return fail_at(w + " cannot be used within " + (t.description ? t.description : "a TypeVar bound"), loc);
    case BlockKind::TypeAliasBlock:
      return fail_at(w + " cannot be used within a type alias", loc);
    case BlockKind::TypeParametersBlock:
      return fail_at(w + " cannot be used within the definition of a generic", loc);
    default:
      return true;
  }
}

// Marks the current block a generator even when it then fails; a comprehension block refuses yield
// with a message for its kind.
bool Builder::yielded(const Loc& loc) {
  Table& t = top();
  t.generator = true;
  if (t.comprehension) {
    switch (*t.comprehension) {
      case ComprehensionKind::List:
        return fail_at("'yield' inside list comprehension", loc);
      case ComprehensionKind::Set:
        return fail_at("'yield' inside set comprehension", loc);
      case ComprehensionKind::Dict:
        return fail_at("'yield' inside dict comprehension", loc);
      case ComprehensionKind::Generator:
        return fail_at("'yield' inside generator expression", loc);
    }
  }
  return true;
}

// Opens a hidden function block for a comprehension: the first iterable is evaluated outside it,
// everything else inside.
bool Builder::comprehension(const Expr& e, const char* name, ComprehensionKind kind, Span<Comprehension> gens,
                            const Expr* element, const Expr* value) {
  // 3.12 refuses comprehensions in annotation scopes that see a class.
  if (top().can_see_class_scope && version == 0)
    return fail_at("Cannot use comprehension in annotation scope within class scope", e.loc);
  // With no generators nothing is visited and no block opens.
  if (gens.empty()) return true;
  const Comprehension& first = gens[0];
  // The counter is raised on the enclosing block, where the first iterable runs, so
  // named_expression refuses an assignment expression there.
  ++top().comp_iter_expr;
  bool ok = expr(*first.iter);
  --top().comp_iter_expr;
  if (!ok) return false;
  enter_block(BlockKind::FunctionBlock, name, e.loc.line, e.loc.col);
  uint32_t b = cur();
  tables[b].comprehension = kind;
  if (first.is_async) tables[b].coroutine = true;
  // ".0" is the hidden parameter that carries the first iterator into the block.
  if (!add_def(".0", DEF_PARAM, e.loc)) return false;
  tables[b].comp_iter_target = true;
  ok = expr(*first.target);
  tables[b].comp_iter_target = false;
  if (!ok || !exprs(first.ifs)) return false;
  // Later generators visit their target before their iterable, the reverse of the first, and their
  // iterables run inside the block, so the counter is raised on the block itself.
  for (size_t i = 1; i < gens.size(); ++i) {
    const Comprehension& g = gens[i];
    tables[b].comp_iter_target = true;
    ok = expr(*g.target);
    tables[b].comp_iter_target = false;
    if (!ok) return false;
    ++tables[b].comp_iter_expr;
    ok = expr(*g.iter);
    --tables[b].comp_iter_expr;
    if (!ok || !exprs(g.ifs)) return false;
    if (g.is_async) tables[b].coroutine = true;
  }
  // For a dict comprehension the value is visited before the key.
  if (value && !expr(*value)) return false;
  if (!expr(*element)) return false;
  // Only generator expressions end as generators; a yield in any comprehension has already failed
  // in yielded().
  tables[b].generator = kind == ComprehensionKind::Generator;
  bool coroutine = tables[b].coroutine;
  exit_block();
  // In 3.14 an async list, set or dict comprehension fails unless its enclosing block is an async
  // function or another comprehension.
  if (version == 2 && kind != ComprehensionKind::Generator && coroutine && !is_async_def() && !top().comprehension)
    return fail_at("asynchronous comprehension outside of an asynchronous function", e.loc);
  // Such a comprehension runs inline, so its enclosing block becomes a coroutine too; a generator
  // expression does not pass this on.
  if (kind != ComprehensionKind::Generator && coroutine) top().coroutine = true;
  return true;
}

// Binds an assignment expression's target in the nearest enclosing function or module, walking
// outward from the comprehension and passing over other comprehensions and annotation blocks.
bool Builder::extend_namedexpr_scope(const Expr& target) {
  std::string_view n = target.name.id.as_str();
  // 3.12 looks the target up unmangled; later versions mangle it first.
  auto flags_in = [&](uint32_t b) { return tables[b].get(version == 0 ? n : mangled_in(b, n)); };
  for (size_t i = stack.size(); i-- > 0;) {
    uint32_t b = stack[i];
    const Table& t = tables[b];
    if (t.comprehension) {
      uint32_t f = flags_in(b);
      // A comprehension's own iteration variable cannot be the target, so [x := 1 for x in y]
      // fails here.
      if ((f & DEF_COMP_ITER) && (f & DEF_LOCAL))
        return fail_at("assignment expression cannot rebind comprehension iteration variable '" +
                           std::string(n) + "'",
                       target.loc);
      continue;
    }
    switch (t.kind) {
      case BlockKind::FunctionBlock: {
        uint32_t f = flags_in(b);
        // The current comprehension block gets a nonlocal binding, or a global one when the
        // function's flags already include DEF_GLOBAL; the function block then gets a local
        // definition.
        if (!add_def(n, (f & DEF_GLOBAL) ? DEF_GLOBAL : DEF_NONLOCAL, target.loc)) return false;
        record_directive(n, target.loc);
        return add_def_in(b, n, DEF_LOCAL, target.loc.line, target.loc.col);
      }
      case BlockKind::ModuleBlock:
        if (!add_def(n, DEF_GLOBAL, target.loc)) return false;
        record_directive(n, target.loc);
        // At module level both the comprehension and the module record the name as global.
        return add_def_in(b, n, DEF_GLOBAL, target.loc.line, target.loc.col);
      case BlockKind::ClassBlock:
        return fail_at("assignment expression within a comprehension cannot be used in a class body", target.loc);
      case BlockKind::TypeVariableBlock:
        return fail_at("assignment expression within a comprehension cannot be used in a TypeVar bound",
                       target.loc);
      case BlockKind::TypeAliasBlock:
        return fail_at("assignment expression within a comprehension cannot be used in a type alias", target.loc);
      case BlockKind::TypeParametersBlock:
        return fail_at(
            "assignment expression within a comprehension cannot be used within the definition of a generic",
            target.loc);
      case BlockKind::AnnotationBlock:
        // An annotation block is passed over to reach the block that encloses it.
        continue;
    }
  }
  // The module block at the bottom of the stack always returns, so the loop can end only on a
  // stack without it.
  throw InternalError("assignment expression found no enclosing scope");
}

bool Builder::named_expression(const Expr& e) {
  const auto& n = e.named_expr;
  // The counter is inherited by nested blocks, so this also covers lambdas and comprehensions
  // inside a comprehension's iterable.
  if (top().comp_iter_expr > 0)
    return fail_at("assignment expression cannot be used in a comprehension iterable expression", e.loc);
  if (top().comprehension && n.target->kind == ExprKind::Name) {
    if (!extend_namedexpr_scope(*n.target)) return false;
  }
  // The value is visited before the target, and the target then also becomes local in the current
  // block through the Name case.
  return expr(*n.value) && expr(*n.target);
}

// Dispatches one expression, counting it against the recursion limit, and visits sub-expressions
// in the order each case lists them.
bool Builder::expr(const Expr& e) {
  if (!enter_depth()) return false;
  bool ok = true;
  switch (e.kind) {
    case ExprKind::BoolOp:
      ok = exprs(e.bool_op.values);
      break;
    case ExprKind::NamedExpr:
      ok = check_annotation_block("named expression", e.loc) && named_expression(e);
      break;
    case ExprKind::BinOp:
      ok = expr(*e.bin_op.left) && expr(*e.bin_op.right);
      break;
    case ExprKind::UnaryOp:
      ok = expr(*e.unary_op.operand);
      break;
    case ExprKind::Lambda: {
      // 3.12 refuses lambdas in annotation scopes that see a class.
      if (top().can_see_class_scope && version == 0) {
        ok = fail_at("Cannot use lambda in annotation scope within class scope", e.loc);
        break;
      }
      const Arguments& a = *e.lambda.args;
      // Defaults run in the enclosing block; the parameters and body run in a block named
      // "lambda".
      if (!defaults(a)) return false;
      enter_block(BlockKind::FunctionBlock, "lambda", e.loc.line, e.loc.col);
      if (!parameters(a) || !expr(*e.lambda.body)) return false;
      exit_block();
      break;
    }
    case ExprKind::IfExp:
      ok = expr(*e.if_exp.test) && expr(*e.if_exp.body) && expr(*e.if_exp.orelse);
      break;
    case ExprKind::Dict:
      ok = exprs(e.dict.keys) && exprs(e.dict.values);
      break;
    case ExprKind::Set:
      ok = exprs(e.set.elts);
      break;
    case ExprKind::ListComp:
      ok = comprehension(e, "listcomp", ComprehensionKind::List, e.list_comp.generators, e.list_comp.elt, nullptr);
      break;
    case ExprKind::SetComp:
      ok = comprehension(e, "setcomp", ComprehensionKind::Set, e.set_comp.generators, e.set_comp.elt, nullptr);
      break;
    case ExprKind::GeneratorExp:
      ok = comprehension(e, "genexpr", ComprehensionKind::Generator, e.generator_exp.generators,
                         e.generator_exp.elt, nullptr);
      break;
    case ExprKind::DictComp:
      ok = comprehension(e, "dictcomp", ComprehensionKind::Dict, e.dict_comp.generators, e.dict_comp.key,
                         e.dict_comp.value);
      break;
    case ExprKind::Await:
      if (!check_annotation_block("await expression", e.loc)) return false;
      if (version == 2) {
        // In 3.14 await needs a function-like block that is an async function or a comprehension;
        // a non-generator comprehension is then checked for an async context in comprehension().
        if (!top().function_like) return fail_at("'await' outside function", e.loc);
        if (!is_async_def() && !top().comprehension) return fail_at("'await' outside async function", e.loc);
      }
      if (!expr(*e.await.value)) return false;
      // Marks the current block a coroutine, which comprehension() passes outward for
      // non-generator comprehensions.
      top().coroutine = true;
      break;
    case ExprKind::Yield:
      if (!check_annotation_block("yield expression", e.loc)) return false;
      if (e.yield.value && !expr(*e.yield.value)) return false;
      ok = yielded(e.loc);
      break;
    case ExprKind::YieldFrom:
      if (!check_annotation_block("yield expression", e.loc)) return false;
      if (!expr(*e.yield_from.value)) return false;
      ok = yielded(e.loc);
      break;
    case ExprKind::Compare:
      ok = expr(*e.compare.left) && exprs(e.compare.comparators);
      break;
    case ExprKind::Call:
      // Keyword names are checked first, then the callee, positional arguments and keyword values
      // are visited.
      ok = check_keywords(e.call.keywords) && expr(*e.call.func) && exprs(e.call.args);
      for (const Keyword& k : e.call.keywords)
        if (ok && !expr(*k.value)) ok = false;
      break;
    case ExprKind::FormattedValue:
      ok = expr(*e.formatted_value.value) && (!e.formatted_value.format_spec || expr(*e.formatted_value.format_spec));
      break;
    case ExprKind::Interpolation:
      ok = expr(*e.interpolation.value) && (!e.interpolation.format_spec || expr(*e.interpolation.format_spec));
      break;
    case ExprKind::JoinedStr:
    case ExprKind::TemplateStr:
      ok = exprs(e.joined_str.values);
      break;
    case ExprKind::Constant:
      break;
    case ExprKind::Attribute:
      // The attribute name is checked with the attribute's own context, so under the 3.14 rules
      // x.__debug__ = 1 fails.
      ok = check_name(e.attribute.attr, e.attribute.ctx, e.loc) && expr(*e.attribute.value);
      break;
    case ExprKind::Subscript:
      ok = expr(*e.subscript.value) && expr(*e.subscript.slice);
      break;
    case ExprKind::Starred:
      ok = expr(*e.starred.value);
      break;
    case ExprKind::Name: {
      // Names inside a function's unevaluated annotation are not recorded.
      if (top().in_unevaluated_annotation) break;
      const Ident& id = e.name.id;
      if (e.name.ctx == ExprContext::Load) {
        ok = add_def(id, USE, e.loc);
        // A load of super in a function-like block also records a use of __class__.
        if (ok && top().function_like && id == "super") ok = add_def("__class__", USE, e.loc);
      } else {
        // Store and Del both define the name in the current block.
        ok = check_name(id, e.name.ctx, e.loc) && add_def(id, DEF_LOCAL, e.loc);
      }
      break;
    }
    case ExprKind::List:
      ok = exprs(e.list.elts);
      break;
    case ExprKind::Tuple:
      ok = exprs(e.tuple.elts);
      break;
    case ExprKind::Slice:
      ok = (!e.slice.lower || expr(*e.slice.lower)) && (!e.slice.upper || expr(*e.slice.upper)) &&
           (!e.slice.step || expr(*e.slice.step));
      break;
  }
  --depth;
  return ok;
}

// ---------------------------------------------------------------------------
// Type parameters

bool Builder::enter_type_param_block(std::string_view name, bool has_defaults, bool has_kwdefaults, bool is_class,
                                     const Loc& loc) {
  // Read before the new block opens.
  BlockKind noted = top().kind;
  enter_block(BlockKind::TypeParametersBlock, name, loc.line, loc.col);
  // A generic defined directly in a class sees the class's names through __classdict__.
  if (noted == BlockKind::ClassBlock) {
    top().can_see_class_scope = true;
    if (!add_def("__classdict__", USE, loc)) return false;
  }
  if (is_class) {
    // From 3.13 this block owns the list of type-parameter names it mangles, which non-class
    // blocks inside it inherit in enter_block.
    if (version >= 1) top().mangled_names_owner = cur();
    // Set before the class block opens so type-parameter names mangle with the class name;
    // class_def has already saved the outer value.
    private_name = std::string(name);
    if (!add_def(".type_params", DEF_LOCAL, loc) || !add_def(".type_params", USE, loc)) return false;
    if (!add_def(".generic_base", DEF_LOCAL, loc) || !add_def(".generic_base", USE, loc)) return false;
  }
  // .defaults and .kwdefaults are hidden parameters of the type-parameter block.
  if (has_defaults && !add_def(".defaults", DEF_PARAM, loc)) return false;
  if (has_kwdefaults && !add_def(".kwdefaults", DEF_PARAM, loc)) return false;
  return true;
}

// Defines each type parameter in the current type-parameter block and opens a separate block for
// each bound, constraint tuple and default.
bool Builder::type_params(Span<TypeParam*> list) {
  for (const TypeParam* tp : list) {
    const Ident* name = nullptr;
    const Expr* bound = nullptr;
    const Expr* dflt = nullptr;
    const char* description = "a TypeVar default";
    switch (tp->kind) {
      case TypeParamKind::TypeVar:
        name = &tp->type_var.name;
        bound = tp->type_var.bound;
        dflt = tp->type_var.default_value;
        break;
      case TypeParamKind::ParamSpec:
        name = &tp->param_spec.name;
        dflt = tp->param_spec.default_value;
        description = "a ParamSpec default";
        break;
      case TypeParamKind::TypeVarTuple:
        name = &tp->type_var_tuple.name;
        dflt = tp->type_var_tuple.default_value;
        description = "a TypeVarTuple default";
        break;
    }
    if (!check_name(*name, ExprContext::Store, tp->loc)) return false;
    // Defined before the reserved-name test, so a duplicate type parameter is reported ahead of
    // the reserved name.
    if (!add_def(*name, DEF_TYPE_PARAM | DEF_LOCAL, tp->loc)) return false;
    if (version >= 1 && *name == "__classdict__")
      return fail_at("reserved name '__classdict__' cannot be used for type parameter", tp->loc);
    // A tuple bound is a constraint list, which changes only the wording of errors raised inside
    // it.
    if (bound && !type_variable_block(*name, *bound,
                                      bound->kind == ExprKind::Tuple ? "a TypeVar constraint" : "a TypeVar bound", *tp))
      return false;
    if (dflt && !type_variable_block(*name, *dflt, description, *tp)) return false;
  }
  return true;
}

// Opens a block for one bound or default, visits the expression there and closes it.
bool Builder::type_variable_block(std::string_view name, const Expr& e, const char* description,
                                  const TypeParam& tp) {
  // Class-name visibility comes from the enclosing type-parameter block and is passed on.
  bool see_class = top().can_see_class_scope;
  // 3.12 gives the block the type parameter's line, later versions the expression's.
  const Loc& at = version == 0 ? tp.loc : e.loc;
  enter_block(BlockKind::TypeVariableBlock, name, at.line, at.col);
  top().can_see_class_scope = see_class;
  top().description = description;
  if (see_class && !add_def("__classdict__", USE, e.loc)) return false;
  if (!expr(e)) return false;
  exit_block();
  return true;
}

}  // namespace

// Declared here because visit_module, defined before it, calls it.
uint32_t compile_recursion_limit(uint8_t version);

// Fills out with the module's blocks; on failure error holds the message and out is not touched.
bool visit_module(Span<Stmt*> body, bool future_annotations, uint8_t version, SymbolTable& out,
                  CompileError& error) {
  Builder b;
  b.future_annotations = future_annotations;
  b.version = version;
  b.err = &error;
  b.limit = compile_recursion_limit(version);
  // Takes the pooled outer vector for its capacity; clear drops any leftover blocks, and reserve
  // covers the first sixteen.
  b.tables = std::move(spare_pool().outer);
  b.tables.clear();
  b.tables.reserve(16);
  {
    // Finds the leading run of `from __future__` imports after an optional docstring, for the 3.14
    // check in statement().
    size_t i = 0;
    auto is_doc = [](const Stmt& s) {
      return s.kind == StmtKind::Expr && s.expr.value->kind == ExprKind::Constant &&
             s.expr.value->constant.value.kind == ConstantKind::Str;
    };
    if (!body.empty() && is_doc(*body[0])) i = 1;
    for (; i < body.size(); ++i) {
      const Stmt& s = *body[i];
      // The run ends at the first statement that is not such an import; relative imports do not
      // count.
      if (s.kind != StmtKind::ImportFrom || s.import_from.module != "__future__" || s.import_from.level != 0) break;
      b.have_future = true;
      b.last_future = s.loc;
    }
  }
  // The module block opens first, so it is index 0, which add_def_in and the annotated-assignment
  // check rely on.
  b.enter_block(BlockKind::ModuleBlock, "top", 0, 0);
  if (!b.statements(body)) return false;
  b.exit_block();
  // Only a completed walk hands its blocks to out.
  out.tables = std::move(b.tables);
  return true;
}

uint32_t compile_recursion_limit(uint8_t version) {
  // CPython counts statement, expression and pattern levels against its C
  // recursion limit while it compiles: 3.12 allows about 3,000, 3.13 about
  // 10,000; 3.14 measures the machine stack, which the 3.13 figure follows.
  return version == 0 ? 2996 : 9998;
}

}  // namespace tw::parse
