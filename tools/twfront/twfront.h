// twfront: the front end's command-line test tool.
//
// Prints the front end's answers in the oracle's own formats so that a
// differential run against CPython is a plain diff. Each subcommand lives in
// its own file and registers itself here.
#pragma once

#include <string>
#include <string_view>

namespace tw::front {

struct Options {
  unsigned minor = 12;      // grammar version: 12, 13 or 14
  bool positions = false;   // dump: include_attributes=True
};

// Appends the answer for one decoded file (BOM dropped, valid UTF-8) to out,
// each line ending in "\n".
using Handler = void (*)(const Options& opts, std::string_view text, std::string& out);

struct Registrar {
  Registrar(const char* name, Handler handler);
};

#define TWFRONT_SUBCOMMAND(name, handler) \
  static ::tw::front::Registrar twfront_registrar_##name(#name, handler)

}  // namespace tw::front
