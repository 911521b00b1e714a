// Compile-time checks: what CPython refuses only after parsing.
//
// CPython finds some errors in its future-import pass, some while building
// the symbol table, and the rest while generating code. `check` runs the same
// steps in the same order over a parsed module; the steps are also offered
// one by one for callers that keep the symbol table (the lint pass).
// Messages are CPython's, word for word; positions are 1-based lines and
// 1-based byte columns.
#pragma once

#include <cstdint>

#include "front/symtable/symtable.h"
#include "front/tree/ast.h"

namespace tw::parse::compile {

// Every compile-time check of a module for a grammar version index (0: 3.12,
// 1: 3.13, 2: 3.14). False with `error` filled when CPython refuses it.
bool check(Span<Stmt*> body, uint8_t version, CompileError& error);

// The leading `from __future__` imports: false with an error for an unknown
// feature or a misplaced future import that the future pass catches; on
// success `future_line` is the line of the last leading future import (0
// when there is none).
bool check_future(Span<Stmt*> body, uint8_t version, uint32_t& future_line, CompileError& error);

// Whether a leading future import names `annotations`.
bool future_annotations(Span<Stmt*> body, uint8_t version);

// Whether some block holds a `global` or `nonlocal` directive (only then can
// scope analysis refuse the module).
bool has_directives(const SymbolTable& table);

// The steps of CPython's symtable(): future imports, the symbol table and
// scope analysis, keeping the table.
bool symbol_table(Span<Stmt*> body, uint8_t version, SymbolTable& table, CompileError& error);

// The code generator's checks over the module's statements ('return' outside
// function, misplaced await and yield, __debug__ stores, match patterns, the
// static nesting of blocks, ...). A future import after the leading ones is
// found here (before 3.14) by its line and column.
bool check_statements(Span<Stmt*> body, uint8_t version, CompileError& error);
// The same with the module's symbol table at hand (built by visit_module,
// analysed or not): it tells which functions are async generators, as it
// tells CPython's code generator.
bool check_statements(Span<Stmt*> body, const SymbolTable& table, uint8_t version, CompileError& error);

}  // namespace tw::parse::compile
