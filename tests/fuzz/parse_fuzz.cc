// libFuzzer target: any UTF-8 text through the parser under every grammar
// version, on the 64 MiB stack the front end runs on. A parse must end with a
// module or one error, never crash, hang or overflow the stack; an error's
// triple must be computable from the text, and an accepted module must be
// printable (when the dump writer is built).
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "front/grammar/lib.h"
#include "front/tree/dump.h"
#include "front/unicode/utf8.h"

namespace {

struct Input {
  std::string_view text;
};

void* run(void* arg) {
  std::string_view text = static_cast<Input*>(arg)->text;
  for (uint8_t version = 0; version < 3; ++version) {
    tw::parse::Parsed r = tw::parse::parse_version(text, version);
    if (!r.ok()) {
      if (r.error->message.empty()) std::abort();
      (void)tw::parse::syntax_error_tuple(text, std::move(*r.error));
      continue;
    }
    try {
      (void)tw::parse::dump_module(r.module, true);
    } catch (const tw::InternalError&) {
      // a tree deeper than the writer's own bound: refused, not crashed
    }
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{std::string_view(reinterpret_cast<const char*>(data), size)};
  if (!tw::parse::is_valid_utf8(in.text)) return 0;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t{64} << 20);
  pthread_t t;
  if (pthread_create(&t, &attr, run, &in) != 0) std::abort();
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  return 0;
}
