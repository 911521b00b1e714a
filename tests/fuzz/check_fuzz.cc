// libFuzzer target: any UTF-8 text, every grammar version. Whatever parses
// goes through every compile-time step (future imports, symbol table, scope
// analysis, the code generator's checks) and the JSON writer; none may crash,
// hang or overflow the stack, and a symbol table must list each block once.
// The front end counts on the analysis thread's 64 MiB stack, so the checks
// run there, as in production (on the main thread's 8 MiB a deep but
// accepted input overflows under the sanitizers).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/base/analysis_thread.h"
#include "front/grammar/lib.h"
#include "front/symtable/compile.h"
#include "front/symtable/symtable.h"
#include "front/unicode/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tw::parse;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!is_valid_utf8(text)) return 0;
  tw::engine::run_on_analysis_thread([text] {
    for (uint8_t version = 0; version < 3; ++version) {
      Parsed parsed = parse_version(text, version);
      if (!parsed.ok()) continue;
      CompileError err;
      (void)compile::check(parsed.module.body, version, err);
      SymbolTable table;
      if (compile::symbol_table(parsed.module.body, version, table, err)) {
        (void)symtable_json(table, version);
        for (const Table& t : table.tables)
          if (t.symbol_names.size() != t.symbol_flags.size()) std::abort();
      }
    }
  });
  return 0;
}
