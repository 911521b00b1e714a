// Shared steps of the check and symtable subcommands.
#pragma once

#include <string>
#include <string_view>

#include "front/grammar/lib.h"
#include "front/symtable/symtable.h"

namespace tw::front {

// Parses `text`; on a syntax error appends "error: LINE:COL: MESSAGE" (or
// "error: TYPE: MESSAGE" for a refusal that CPython raises as another
// exception) and returns false.
bool parse_module(std::string_view text, uint8_t version, parse::Parsed& parsed, std::string& out);

// "error: LINE:COL: MESSAGE", or "error: RecursionError: MESSAGE" for a
// refusal without a position.
void append_compile_error(const parse::CompileError& err, std::string& out);

}  // namespace tw::front
