// twfront symtable: the module's symbol table as CPython's _symtable gives it.
//
// One line of JSON: the blocks in pre-order, each [type, name, lineno,
// {symbol: flags}, [child indices]], symbol keys sorted; or "error: ..." when
// the module does not parse or its future imports, symbol table or scopes are
// refused. Only the steps that CPython's symtable() runs are run here.
#include <string>

#include "front/grammar/lib.h"
#include "front/lexer/version.h"
#include "front/symtable/compile.h"
#include "front/symtable/symtable.h"
#include "tools/twfront/front_common.h"
#include "tools/twfront/twfront.h"

namespace tw::front {

bool parse_module(std::string_view text, uint8_t version, parse::Parsed& parsed, std::string& out) {
  parsed = parse::parse_version(text, version);
  if (parsed.ok()) return true;
  if (parsed.error->exception) {
    out += "error: " + std::string(parsed.error->exception) + ": " + parsed.error->message + "\n";
    return false;
  }
  parse::SyntaxErrorTuple t = parse::syntax_error_tuple(text, *parsed.error);
  out += "error: " + std::to_string(t.line) + ":" + std::to_string(t.column) + ": " + t.message + "\n";
  return false;
}

void append_compile_error(const parse::CompileError& err, std::string& out) {
  if (err.line == 0 && err.column == 0) {
    out += "error: RecursionError: " + err.message + "\n";
    return;
  }
  if (!err.located) {
    out += "error: -1:0: " + err.message + "\n";
    return;
  }
  out += "error: " + std::to_string(err.line) + ":" + std::to_string(err.column) + ": " + err.message + "\n";
}

namespace {

void symtable(const Options& opts, std::string_view text, std::string& out) {
  uint8_t version = lex::version_index(opts.minor);
  parse::Parsed parsed;
  if (!parse_module(text, version, parsed, out)) return;
  parse::CompileError err;
  parse::SymbolTable table;
  if (!parse::compile::symbol_table(parsed.module.body, version, table, err)) {
    append_compile_error(err, out);
    return;
  }
  out += parse::symtable_json(table, version);
  out += "\n";
}

}  // namespace
}  // namespace tw::front

TWFRONT_SUBCOMMAND(symtable, tw::front::symtable);
