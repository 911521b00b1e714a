// The symbol-table model, its JSON form, and the driver of the builder
// (symtable_builder.h), which walks a module into a table.
#include "front/symtable/symtable.h"

#include <algorithm>

#include "front/base/internal_error.h"
#include "front/base/scratch.h"
#include "front/symtable/symtable_builder.h"

namespace tw::parse {

// ---------------------------------------------------------------------------
// Table

std::optional<uint32_t> NameIndex::find(std::string_view name, uint32_t key, const std::vector<SmallStr>& names,
                                        const std::vector<uint32_t>& keys) const {
  // Names are indexed only from the ninth one on, so an empty slot vector means the block still
  // relies on Table::position's linear scan. Each slot holds a position plus one. Insert keeps the
  // load at one half or less, so a probe always meets an empty slot and the loop ends.
  if (slots.empty()) return std::nullopt;
  size_t mask = slots.size() - 1;
  for (size_t i = key & mask;; i = (i + 1) & mask) {
    uint32_t slot = slots[i];
    if (slot == 0) return std::nullopt;
    if (keys[slot - 1] == key && names[slot - 1].as_str() == name) return slot - 1;
  }
}

void NameIndex::insert(uint32_t pos, const std::vector<uint32_t>& keys) {
  // Growth starts at 16 slots and doubles until the table is at least twice the new count. For
  // example, count 8 in 16 slots needs 18 slots, so the table grows to 32.
  if ((count + 1) * 2 > slots.size()) {
    // Keep the load at most one half; growing re-indexes every name.
    size_t cap = 16;
    while (cap < (count + 1) * 2) cap *= 2;
    slots.assign(cap, 0);
    size_t old = count;
    count = 0;
    // This re-inserts positions 0 through old - 1 from their stored keys. Each of these calls fits
    // without growing again. This relies on the index covering exactly the first `count`
    // positions, which holds because names are only appended.
    for (uint32_t p = 0; p < old; ++p) insert(p, keys);
    // A position below `old` was just re-inserted above, so inserting it again would index it
    // twice.
    if (pos < old) return;
  }
  size_t mask = slots.size() - 1;
  size_t i = keys[pos] & mask;
  while (slots[i] != 0) i = (i + 1) & mask;
  slots[i] = pos + 1;
  ++count;
}

void NameIndex::rebuild(const std::vector<uint32_t>& keys) {
  // After clear the slot vector is empty, so the first insert allocates 16 slots without
  // re-indexing anything.
  clear();
  for (uint32_t p = 0; p < keys.size(); ++p) insert(p, keys);
}

std::optional<size_t> Table::position(std::string_view n, uint32_t key) const {
  // A block of 8 or fewer names has no index. Append builds the index only when the ninth name
  // arrives.
  if (symbol_names.size() <= 8) {
    // Keys first: the text is compared only when they agree.
    for (size_t i = 0; i < name_keys.size(); ++i)
      if (name_keys[i] == key && symbol_names[i].as_str() == n) return i;
    return std::nullopt;
  }
  if (auto p = index.find(n, key, symbol_names, name_keys)) return *p;
  return std::nullopt;
}

void Table::set(std::string_view n, uint32_t flags) {
  uint32_t key = name_key(n);
  if (auto p = position(n, key)) {
    symbol_flags[*p] = flags;
    return;
  }
  append(n, key, flags);
}

void Table::append(std::string_view n, uint32_t key, uint32_t flags) {
  symbol_names.emplace_back(n);
  symbol_flags.push_back(flags);
  name_keys.push_back(key);
  size_t count = symbol_names.size();
  // The ninth name indexes all nine names at once. After that, each new position is added on its
  // own.
  if (count == 9) {
    index.rebuild(name_keys);
  } else if (count > 9) {
    index.insert(static_cast<uint32_t>(count - 1), name_keys);
  }
}

void Table::remove(std::string_view n) {
  auto p = position(n);
  if (!p) return;
  size_t before = symbol_names.size();
  // Erasing shifts every later position down by one, which makes each stored slot stale. The index
  // is therefore cleared and rebuilt from the remaining keys.
  symbol_names.erase(symbol_names.begin() + static_cast<ptrdiff_t>(*p));
  symbol_flags.erase(symbol_flags.begin() + static_cast<ptrdiff_t>(*p));
  name_keys.erase(name_keys.begin() + static_cast<ptrdiff_t>(*p));
  index.clear();
  // With 10 or more names before the removal, at least 9 remain, so the index is needed. Fewer
  // names fall back to the linear scan with an empty index.
  if (before >= 10) index.rebuild(name_keys);
}

void Table::reset() {
  // The five vectors are moved out and cleared, which keeps their capacity. The Bare assignment
  // then resets every other field, including directives and mangled_names. The emptied buffers are
  // moved back afterwards.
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

namespace symtable_detail {

SparePool* spare_pool(bool take) {
  return take ? scratch::get<SparePool>() : scratch::find<SparePool>();
}

}  // namespace symtable_detail

using symtable_detail::Builder;
using symtable_detail::spare_pool;
using symtable_detail::SparePool;

void recycle(SymbolTable&& table) {
  // find does not create a pool, so a thread that never ran visit_module keeps nothing. Every
  // block is then freed together with `table`.
  SparePool* kept = spare_pool(false);
  if (kept == nullptr) return;
  SparePool& pool = *kept;
  for (Table& t : table.tables) {
    size_t size = SparePool::footprint(t);
    // A block over the per-block limit, or one that would push the pool past its total, is not
    // kept and is freed with `table`.
    if (size > SparePool::kMaxBlockBytes || pool.bytes + size > SparePool::kMaxBytes) continue;
    t.reset();
    pool.bytes += size;
    pool.blocks.push_back(std::move(t));
  }
  TableList outer = std::move(table.tables);
  outer.clear();
  // Only one outer vector is kept per thread: the largest capacity that stays under the per-block
  // limit.
  if (outer.capacity() * sizeof(Table) <= SparePool::kMaxBlockBytes && outer.capacity() > pool.outer.capacity())
    pool.outer = std::move(outer);
}

int cpython_block_type(BlockKind kind, uint8_t version) {
  int k = static_cast<int>(kind);
  // Version index 0 keeps the enum's order. Function, class, module and annotation blocks (0 to 3)
  // never change. For example, TypeVariableBlock is 4 under version 0 and 6 otherwise.
  if (version == 0 || k < 4) return k;
  // 3.13 renumbered: TypeAlias 4, TypeParameters 5, TypeVariable 6.
  switch (kind) {
    case BlockKind::TypeAliasBlock:
      return 4;
    case BlockKind::TypeParametersBlock:
      return 5;
    default:
      return 6;
  }
}

std::string_view mangle(std::optional<std::string_view> private_name, std::string_view name,
                        std::string& storage) {
  // Mangling needs a class name and a name that begins with two underscores. Dunder names, which
  // also end with two underscores, and dotted names stay as they are.
  if (!private_name || name.size() < 2 || name[0] != '_' || name[1] != '_') return name;
  if (name.size() >= 2 && name[name.size() - 1] == '_' && name[name.size() - 2] == '_') return name;
  if (name.find('.') != std::string_view::npos) return name;
  std::string_view p = *private_name;
  size_t i = 0;
  while (i < p.size() && p[i] == '_') ++i;
  // A class name made only of underscores mangles nothing. Otherwise its leading underscores are
  // dropped, so `__x` inside `__Spam` becomes `_Spam__x`.
  if (i == p.size()) return name;
  storage.clear();
  storage += '_';
  storage.append(p.substr(i));
  storage.append(name);
  // The result views `storage`, so it stays valid only until the caller next changes that string.
  return storage;
}

// ---------------------------------------------------------------------------
// JSON

std::string symtable_json(const SymbolTable& table, uint8_t version) {
  // Pre-order over `children` from the module block, as CPython's entries
  // are reached; annotation blocks outside `children` do not appear.
  std::vector<uint32_t> order;
  std::vector<std::pair<uint32_t, size_t>> stack;  // block, next child
  if (table.tables.empty()) return "[]";
  // This maps a block's index in `tables` to its position in the output, or -1 while the walk has
  // not reached it. A second visit would trip the tree check below.
  std::vector<int64_t> out_index(table.tables.size(), -1);
  order.push_back(0);
  out_index[0] = 0;
  stack.push_back({0, 0});
  while (!stack.empty()) {
    auto& [b, next] = stack.back();
    const Table& t = table.tables[b];
    if (next == t.children.size()) {
      stack.pop_back();
      continue;
    }
    uint32_t c = t.children[next++];
    check_invariant(c < table.tables.size() && out_index[c] < 0, "symbol-table children form a tree");
    out_index[c] = static_cast<int64_t>(order.size());
    order.push_back(c);
    stack.push_back({c, 0});
  }
  std::string out = "[";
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
    std::vector<size_t> keys(t.symbol_names.size());
    for (size_t k = 0; k < keys.size(); ++k) keys[k] = k;
    // std::string_view compares bytes, which gives the byte-sorted keys that the JSON form
    // promises.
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
      // Children are written as output positions, not as indices into `tables`.
      out += std::to_string(out_index[t.children[k]]);
    }
    out += "]]";
  }
  out += ']';
  return out;
}

uint32_t compile_recursion_limit(uint8_t version);

bool visit_module(Span<Stmt*> body, bool future_annotations, uint8_t version, SymbolTable& out,
                  CompileError& error) {
  Builder b;
  b.future_annotations = future_annotations;
  b.version = version;
  b.err = &error;
  b.limit = compile_recursion_limit(version);
  // get creates the thread's pool when it is missing, so a later recycle on this thread has
  // somewhere to keep buffers.
  if (SparePool* kept = spare_pool(true)) b.tables = std::move(kept->outer);
  b.tables.clear();
  b.tables.reserve(16);
  {
    size_t i = 0;
    auto is_doc = [](const Stmt& s) {
      return s.kind == StmtKind::Expr && s.expr.value->kind == ExprKind::Constant &&
             s.expr.value->constant.value.kind == ConstantKind::Str;
    };
    // The `__future__` prefix may follow a module docstring. Only the leading run of absolute
    // `from __future__ import` statements counts, and the scan stops at the first other statement.
    if (!body.empty() && is_doc(*body[0])) i = 1;
    for (; i < body.size(); ++i) {
      const Stmt& s = *body[i];
      if (s.kind != StmtKind::ImportFrom || s.import_from.module != "__future__" || s.import_from.level != 0) break;
      b.have_future = true;
      b.last_future = s.loc;
    }
  }
  b.enter_block(BlockKind::ModuleBlock, "top", 0, 0);
  // On failure `error` is filled and `out` is left untouched.
  if (!b.statements(body)) return false;
  b.exit_block();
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
