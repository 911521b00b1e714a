// The symbol table of a module, as CPython's compiler sees it.
//
// One Table per scope block (module, class, function, lambda, comprehension,
// annotation and the PEP 695 type-parameter scopes), in creation order, so the
// vector is a pre-order of the scope tree and a block always follows its
// parent. Each block records its names with CPython's flag words; after scope
// analysis bits 12..15 of every word hold the resolved scope. The builder and
// the analysis are separate steps so that a caller can keep the table (the
// lint pass reads it) or merely use them to find CPython's compile errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "front/base/big_buffer.h"
#include "front/base/fast_hash.h"
#include "front/base/small_str.h"
#include "front/tree/ast.h"

namespace tw::parse {

// Flag bits of a symbol (CPython's values).
inline constexpr uint32_t DEF_GLOBAL = 0x1;
inline constexpr uint32_t DEF_LOCAL = 0x2;
inline constexpr uint32_t DEF_PARAM = 0x4;
inline constexpr uint32_t DEF_NONLOCAL = 0x8;
inline constexpr uint32_t USE = 0x10;
inline constexpr uint32_t DEF_FREE = 0x20;
inline constexpr uint32_t DEF_FREE_CLASS = 0x40;
inline constexpr uint32_t DEF_IMPORT = 0x80;
inline constexpr uint32_t DEF_ANNOT = 0x100;
inline constexpr uint32_t DEF_COMP_ITER = 0x200;
inline constexpr uint32_t DEF_TYPE_PARAM = 0x400;
inline constexpr uint32_t DEF_COMP_CELL = 0x800;
inline constexpr uint32_t DEF_BOUND = DEF_LOCAL | DEF_PARAM | DEF_IMPORT;

// Resolved scopes, stored in bits 12..15 of a flag word.
inline constexpr uint32_t SCOPE_OFFSET = 12;
inline constexpr uint32_t SCOPE_MASK = 0xF;
inline constexpr uint32_t LOCAL = 1;
inline constexpr uint32_t GLOBAL_EXPLICIT = 2;
inline constexpr uint32_t GLOBAL_IMPLICIT = 3;
inline constexpr uint32_t FREE = 4;
inline constexpr uint32_t CELL = 5;

inline constexpr uint32_t scope_of(uint32_t flags) { return (flags >> SCOPE_OFFSET) & SCOPE_MASK; }

// CPython 3.12's block types, in its order (3.13 renumbered the last three;
// see cpython_block_type).
enum class BlockKind : uint8_t {
  FunctionBlock,
  ClassBlock,
  ModuleBlock,
  AnnotationBlock,
  TypeVariableBlock,
  TypeAliasBlock,
  TypeParametersBlock,
};

// The number `_symtable` reports for a block kind under a version index.
int cpython_block_type(BlockKind kind, uint8_t version);

enum class ComprehensionKind : uint8_t { List, Set, Dict, Generator };

// A compile-time syntax error: CPython's message, 1-based line and 1-based
// column in UTF-8 bytes (the node's byte column plus one). Line 0 marks a
// refusal without position (the compiler's recursion limit).
struct CompileError {
  std::string message;
  uint32_t line = 0;
  uint32_t column = 0;
  // False for the errors that CPython reports without a position (line -1,
  // offset 0); line and column then still name the offending statement.
  bool located = true;
};

struct Directive {
  SmallStr name;  // mangled
  uint32_t line = 0;
  uint32_t col = 0;  // 0-based byte column
};

// The key a block keeps for each of its names: the FastHasher's hash with
// its well-mixed high half folded into the low bits (the multiply leaves the
// low bits depending on the first bytes alone).
inline uint32_t name_key(std::string_view name) {
  uint64_t h = fast_hash(name);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// Name -> position in a block's symbol_names: open addressing over one
// vector of slots (position + 1, 0 = empty), probed from each name's key, so
// a block's names cost one allocation however many there are and no name is
// hashed again when the index grows.
struct NameIndex {
  std::vector<uint32_t> slots;
  size_t count = 0;

  bool empty() const { return count == 0; }
  size_t size() const { return count; }
  void clear() {
    slots.clear();
    count = 0;
  }
  // The position of `name` (whose key is `key`), looked up among `names`
  // (keys[i] the key of names[i]); absent when missing.
  std::optional<uint32_t> find(std::string_view name, uint32_t key, const std::vector<SmallStr>& names,
                               const std::vector<uint32_t>& keys) const;
  // Records that names[pos] (keys[pos] its key) holds a name the index does
  // not have yet.
  void insert(uint32_t pos, const std::vector<uint32_t>& keys);
  // Indexes every name afresh from its key.
  void rebuild(const std::vector<uint32_t>& keys);
};

struct Table {
  std::vector<SmallStr> symbol_names;
  std::vector<uint32_t> symbol_flags;
  std::vector<uint32_t> name_keys;  // name_key of each name, in order
  NameIndex index;  // filled from the 9th name on
  std::vector<uint32_t> children;
  std::vector<Directive> directives;
  SmallStr name;
  // The `def` statement that opened a function block (null for every other
  // block), so later passes can find a function's block.
  const Stmt* def_node = nullptr;
  BlockKind kind = BlockKind::ModuleBlock;
  uint32_t lineno = 0;
  const char* description = nullptr;  // TypeVariable blocks only
  std::optional<uint32_t> annotation_block;
  std::optional<ComprehensionKind> comprehension;
  uint32_t comp_iter_expr = 0;
  // Names of a generic class's type-parameter scope that are mangled (3.13+);
  // index of the block that owns the set, or absent when every name is.
  std::optional<uint32_t> mangled_names_owner;
  std::vector<SmallStr> mangled_names;
  bool nested = false;
  bool function_like = false;
  bool free = false;
  bool child_free = false;
  bool generator = false;
  bool coroutine = false;
  bool comp_inlined = false;
  bool comp_iter_target = false;
  bool can_see_class_scope = false;
  bool has_conditional_annotations = false;
  bool in_conditional_block = false;
  bool in_unevaluated_annotation = false;

  Table() {
    symbol_names.reserve(8);
    symbol_flags.reserve(8);
    name_keys.reserve(8);
  }
  // Every field at its default, without the reserved room (reset's start).
  struct Bare {};
  explicit Table(Bare) {}
  // A block with every field at its default and no names, keeping the
  // buffers of its name, flag, key, child and index vectors for reuse.
  void reset();

  std::optional<size_t> position(std::string_view n) const { return position(n, name_key(n)); }
  // The same with the name's key at hand, for callers that look one name up
  // more than once.
  std::optional<size_t> position(std::string_view n, uint32_t key) const;
  uint32_t get(std::string_view n) const {
    auto p = position(n);
    return p ? symbol_flags[*p] : 0;
  }
  void set(std::string_view n, uint32_t flags);
  // Appends a name that the block does not have yet.
  void append(std::string_view n, uint32_t flags) { append(n, name_key(n), flags); }
  void append(std::string_view n, uint32_t key, uint32_t flags);
  // Removes a name (inlined comprehensions only).
  void remove(std::string_view n);
};

// A large module has a hundred thousand blocks or more.
using TableList = BigVector<Table>;

struct SymbolTable {
  TableList tables;
};

// The mangled form of `name` inside class `private_name` (`__x` in `_Spam`
// is `_Spam__x`); `name` itself when it is not mangled.
std::string_view mangle(std::optional<std::string_view> private_name, std::string_view name, std::string& storage);

// Gives a table nobody reads any more back to this thread: the next
// visit_module on the same thread reuses its blocks' buffers instead of
// allocating them again. The thread keeps a bounded amount (a few hundred
// KiB); the rest is freed here.
void recycle(SymbolTable&& table);

// Builds the symbol table of a module (definition flags only).
bool visit_module(Span<Stmt*> body, bool future_annotations, uint8_t version, SymbolTable& out,
                  CompileError& error);

// Resolves every name's scope, inlines comprehensions and raises the
// global/nonlocal errors. Run once per table.
bool analyze_tables(SymbolTable& table, uint8_t version, CompileError& error);

// One line of JSON: the blocks reachable from the module block in pre-order,
// each [type, name, lineno, {symbol: flags}, [child indices]], symbol keys
// sorted by bytes.
std::string symtable_json(const SymbolTable& table, uint8_t version);

}  // namespace tw::parse
