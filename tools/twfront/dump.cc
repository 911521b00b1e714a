// twfront dump --minor N [--positions] FILE...
//
// One line per file: the ast.dump text of the parsed module (with
// --positions, as ast.dump(tree, include_attributes=True)), or
// "error: LINE:COL: MESSAGE" from syntax_error_tuple ("error: 0:0: MESSAGE"
// when the parser's stack overflows), or "error: exception: TYPE: MESSAGE"
// where CPython's parser raises another exception than SyntaxError. Parse
// only: no compile-time checks.
#include <string>

#include "front/grammar/lib.h"
#include "front/lexer/version.h"
#include "front/tree/dump.h"
#include "tools/twfront/twfront.h"

namespace tw::front {
namespace {

void dump(const Options& opts, std::string_view text, std::string& out) {
  parse::Parsed r = parse::parse_version(text, lex::version_index(opts.minor));
  if (!r.ok()) {
    // A parser stack overflow has no position: "error: 0:0: MESSAGE", as
    // the oracle prints CPython's MemoryError.
    bool too_deep = r.error->line == 0;
    if (r.error->exception && !too_deep) {
      out += "error: exception: " + std::string(r.error->exception) + ": " + r.error->message + "\n";
      return;
    }
    parse::SyntaxErrorTuple t = parse::syntax_error_tuple(text, std::move(*r.error));
    out += "error: ";
    out += std::to_string(t.line);
    out += ':';
    out += std::to_string(too_deep ? 0 : t.column);
    out += ": ";
    out += t.message;
    out += '\n';
    return;
  }
  out += parse::dump_module(r.module, opts.positions);
  out += '\n';
}

}  // namespace

TWFRONT_SUBCOMMAND(dump, dump);

}  // namespace tw::front
