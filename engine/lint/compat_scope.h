// The pyflakes-compatible scope checker: the entry point the compatible-check
// driver calls.
//
// Users moving from pyflakes expect its name and import findings (F401,
// F402, F403, F405, F406, F811, F821, F822, F823, F841, F842) where pyflakes
// puts them. The checker follows, statement by statement and from the syntax
// tree alone, which names a module, its classes and its functions bind and
// read; the model lives in compat_scope_model.h, the walk in
// compat_scope_walk.cc and the end-of-module reports in
// compat_scope_reports.cc.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/lint/compat_finding.h"
#include "engine/lint/type_forms.h"
#include "front/symtable/symtable.h"
#include "front/tree/ast.h"

namespace tw::engine {
struct SourceFile;
}

namespace tw::engine::compat_scope {

// Every scope finding of `module` (already parsed and compiled), in the order
// the checker made them. `path` is the snapshot's path as the caller gave it:
// it decides whether the module is a package's `__init__.py` whose `__all__`
// entries may name submodules on disk. The grammar of string annotations is
// the configured one (CONFIGURED_MINOR).
std::vector<CompatFinding> check_module(const tw::parse::Module& module, const SourceFile& source,
                                        std::string_view path);

// The same with an explicit grammar version index (0: 3.12, 1: 3.13, 2:
// 3.14), which also picks the builtin names and whether annotations are
// evaluated lazily. `symbols`, the module's own table when the caller has
// it, only sizes the checker's arrays up front: a large module's scopes and
// bindings are then written once into their final place instead of being
// copied into fresh memory at every doubling. When `type_strings` is given,
// it receives every string the checker read as a type, with its parse
// (type_forms.h): the syntax checks decide F722 from it. With no scope code
// selected, the driver runs the checker for them only where
// may_hold_type_strings (compat_pyflakes.h) finds a place for such a
// string, so a new place where strings are read as types belongs there too.
std::vector<CompatFinding> check_module(const tw::parse::Module& module, const SourceFile& source,
                                        std::string_view path, uint8_t version,
                                        const tw::parse::SymbolTable* symbols = nullptr,
                                        TypeStrings* type_strings = nullptr);

}  // namespace tw::engine::compat_scope
