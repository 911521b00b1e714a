// Python repr() of identifiers and constants, byte for byte.
//
// The syntax-tree dump compares against `ast.dump`, which prints every
// identifier and constant with repr(); the formatter compares such dumps
// before and after a change, and a few compile-time messages quote a
// constant. So these writers reproduce Python 3.12's repr exactly: its quote
// choice, its escapes, its notion of printable characters (Unicode 15.0 for
// every grammar version, see unicode.h) and its shortest round-trip floats.
//
// Every writer appends to `out` and is safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "front/tree/ast.h"

namespace tw::parse {

// repr() of a str given as UTF-8 text (identifiers). Plain ASCII names take
// a direct path without decoding.
void write_ident(std::string& out, std::string_view utf8);

// repr() of a str given as code points; lone surrogates are allowed (they are
// always escaped).
void write_str_repr(std::string& out, std::u32string_view code_points);

// repr() of a bytes value.
void write_bytes_repr(std::string& out, std::string_view bytes);

// repr() of a float. With add_dot_zero false it gives the form Python uses
// for the parts of a complex number ("1" rather than "1.0", "1e+16" alike).
std::string float_repr(double value, bool add_dot_zero);
void write_float_repr(std::string& out, double value, bool add_dot_zero);

// repr() of any constant of the syntax tree: None, True, False, Ellipsis,
// str, bytes, int (its decimal text unchanged), float and the imaginary
// literal ("2.5j").
void write_constant(std::string& out, const Constant& constant);

}  // namespace tw::parse
