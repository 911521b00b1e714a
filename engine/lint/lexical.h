// The lexical audit: which binding every name read of a module reaches.
//
// Each read is resolved against the module's analysed symbol table: bound in
// its own block, in an enclosing function, at module level, a builtin or an
// implicit module attribute, or nothing (TK201). Each import learns whether
// anything reads it or keeps it (a re-export alias, a mention in a string or
// a type comment, another binding of the name); an import with neither is
// TK202. The audit is purely lexical and says so: its `limits` list what it
// cannot see (dynamic namespace access, type-parameter scopes, wildcard
// imports), and when it finds any it reports nothing, rather than guessing.
// The compatible checks run it a second time with `always_resolve` to learn
// whether a name in a type comparison reads the builtin (E721).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/source.h"
#include "front/base/big_buffer.h"
#include "front/base/fast_hash.h"
#include "front/lexer/version.h"
#include "front/symtable/symtable.h"
#include "front/tree/ast.h"

namespace tw::engine::lexical {

// Resolution texts: the only values of `Read::resolution`.
inline constexpr const char* LOCAL = "local";
inline constexpr const char* CLOSURE = "closure";
inline constexpr const char* MODULE = "module";
inline constexpr const char* COMPREHENSION = "comprehension";
inline constexpr const char* IMPLICIT_CLASS = "implicit_class";
inline constexpr const char* BUILTIN_OR_IMPLICIT = "builtin_or_implicit";
inline constexpr const char* UNRESOLVED = "unresolved";

// The first entry of every report's `limits`.
inline constexpr const char* FIXED_NOTE =
    "Lexical bindings do not prove initialization, branch reachability, exception cleanup, deletion effects or "
    "call-time availability.";

struct Read {
  std::string name;        // as written (before private-name mangling)
  const char* resolution;  // one of the texts above
  size_t line = 0;         // 1-based
  size_t column = 0;       // 1-based, in characters
  size_t scope = 0;        // index into `scopes`
  bool in_annotation = false;
};

struct ImportEntry {
  std::string name;  // the bound name
  size_t line = 0;
  size_t column = 0;
  bool read = false;
  bool kept = false;  // re-export alias, mentioned in text, or bound otherwise too
};

struct ScopeEntry {
  std::string name;
  std::vector<std::string> names;  // sorted by bytes
  const char* kind = "";           // "function", "class", "module", ...
  size_t index = 0;
  uint32_t line = 0;
};

struct LexicalReport {
  std::vector<std::string> limits;
  tw::parse::BigVector<Read> reads;
  tw::parse::BigVector<ImportEntry> imports;
  std::vector<ScopeEntry> scopes;
  bool complete = false;
};

// `symbols` must be the analysed table of `body`; `comments` the parser's
// comment ranges. `version` is the grammar version index (0: 3.12, 1: 3.13,
// 2: 3.14): it chooses the builtin names.
LexicalReport analyze_with(tw::parse::Span<tw::parse::Stmt*> body, const SourceFile& source,
                           const std::vector<std::pair<size_t, size_t>>& comments,
                           const tw::parse::SymbolTable& symbols, bool always_resolve,
                           uint8_t version = tw::lex::configured_version());

// The runs of word characters of `text` (UTF-8), each as an owned string.
std::vector<std::string> words(std::string_view text);

}  // namespace tw::engine::lexical
