// twfront check: parse, then run every compile-time check.
//
// The answer is "ok", "error: LINE:COL: MESSAGE" for a syntax error (a parse
// error's column counts characters, a compile error's column counts bytes,
// each as CPython reports it), "error: TYPE: MESSAGE" where CPython's
// parser raises another exception than SyntaxError (UnicodeDecodeError,
// ValueError), or "error: RecursionError: ..." when the
// module nests deeper than CPython's compiler allows.
#include <string>

#include "front/grammar/lib.h"
#include "front/lexer/version.h"
#include "front/symtable/compile.h"
#include "tools/twfront/front_common.h"
#include "tools/twfront/twfront.h"

namespace tw::front {
namespace {

void check(const Options& opts, std::string_view text, std::string& out) {
  uint8_t version = lex::version_index(opts.minor);
  parse::Parsed parsed;
  if (!parse_module(text, version, parsed, out)) return;
  parse::CompileError err;
  if (parse::compile::check(parsed.module.body, version, err)) {
    out += "ok\n";
  } else {
    append_compile_error(err, out);
  }
}

}  // namespace
}  // namespace tw::front

TWFRONT_SUBCOMMAND(check, tw::front::check);
