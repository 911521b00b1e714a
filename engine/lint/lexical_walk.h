// The lexical audit's scope walk: pairs the syntax tree with the symbol table.
//
// The symbol table knows blocks (with their names, lines and flag words) but
// not the syntax nodes that opened them, and the audit needs, for every name
// read, the block in which the read happens. This walk visits the module,
// pairs each scope-creating node (def, lambda, class, generator expression,
// type-parameter scope, TypeVar bound or default, type alias value) with its
// block by (name, line) among the current block's children, and records the
// raw reads and imports. A node without a block is a scope note, after which
// the walk stops and the audit gives up on the file.
//
// Inlined comprehensions (list, set and dict) have no block of their own.
// Inside a class body their reads belong to the nearest enclosing non-class
// block (class names are not visible there), but blocks nested in them
// (lambdas, generator expressions) were moved by scope analysis under the
// class block itself, so they are looked up under their real parent.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "front/base/big_buffer.h"
#include "front/base/fast_hash.h"
#include "front/symtable/symtable.h"
#include "front/tree/ast.h"

namespace tw::engine::lexical {

struct RawRead {
  std::string_view name;  // after private-name mangling (stable storage)
  std::string_view id;    // as written (the tree's identifier)
  tw::parse::Loc loc;
  uint32_t scope = 0;     // block index in which the read happens
  bool in_annotation = false;
  bool comprehension = false;  // a target of an enclosing inlined comprehension
};

struct RawImport {
  const tw::parse::Alias* alias = nullptr;
  std::string_view name;  // the bound name
  uint32_t scope = 0;
  bool redundant_alias = false;  // written `x as x`
};

inline constexpr uint32_t NO_PARENT = UINT32_MAX;

// What the walk leaves for the audit.
struct Collection {
  tw::parse::BigVector<uint32_t> order;    // blocks in the order they were entered, module first
  tw::parse::BigVector<uint32_t> parents;  // per block index: the block current when it was entered, or NO_PARENT
  // Names bound at module level that the module's table does not flag as
  // bound there: assignment-expression targets at module level or declared
  // global, and any binding under a `global` declaration in a function.
  tw::parse::FastHashSet<std::string_view> module_walrus;
  // (class block, name) for the names a class body annotates (`sleep:
  // object`) but binds by no ordinary binding (an import may still bind
  // them): the table flags them local, yet without an import nothing binds
  // them at run time, so the body's reads of them reach the module.
  tw::parse::FastHashSet<std::pair<uint32_t, std::string_view>> annotation_only;
  tw::parse::BigVector<RawRead> reads;
  tw::parse::BigVector<RawImport> imports;
  std::optional<std::string> error;  // the scope note, when the walk gave up
  std::deque<std::string> mangled;   // storage of the mangled read names
};

// Walks `body` against its own analysed symbol table.
Collection collect(tw::parse::Span<tw::parse::Stmt*> body, const tw::parse::SymbolTable& symbols);

// The block binds `name` (DEF_LOCAL, DEF_PARAM or DEF_IMPORT), or opens a
// child block of that name (a def or class the table did not flag).
bool symbol_is_bound(const tw::parse::SymbolTable& symbols, uint32_t block, std::string_view name);

// Flag words by name for many queries. Large blocks (a module of ten
// thousand functions) get a hash map of their own, built on first need, so
// every lookup costs the same whatever the block's size.
class SymbolFlags {
 public:
  explicit SymbolFlags(const tw::parse::SymbolTable& symbols);
  // The flag word of `name` in `block`; none when the block lacks the name.
  std::optional<uint32_t> find(uint32_t block, std::string_view name);
  // The flag word, or 0 when the block lacks the name.
  uint32_t get(uint32_t block, std::string_view name) { return find(block, name).value_or(0); }

 private:
  const tw::parse::SymbolTable& symbols_;
  std::vector<std::optional<tw::parse::FastHashMap<std::string_view, uint32_t>>> maps_;
};

// `symbol_is_bound` for many queries: the child-name test goes through a set
// built once per block, so a module with many functions and many reads
// stays linear.
class BoundTest {
 public:
  BoundTest(const tw::parse::SymbolTable& symbols, SymbolFlags& flags);
  bool operator()(uint32_t block, std::string_view name);

 private:
  const tw::parse::SymbolTable& symbols_;
  SymbolFlags& flags_;
  tw::parse::FastHashMap<uint32_t, tw::parse::FastHashSet<std::string_view>> child_names_;
};

}  // namespace tw::engine::lexical
