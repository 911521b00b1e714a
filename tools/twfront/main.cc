// twfront SUBCOMMAND --minor N [--positions] FILE...
//
// For each FILE: a line "==> FILE <==" and then the subcommand's answer.
// Files are read as bytes; a leading UTF-8 BOM is dropped; text that is not
// UTF-8 answers "error: undecodable". Exit status 0 unless the tool itself
// could not run.
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "front/base/internal_error.h"
#include "front/unicode/utf8.h"
#include "tools/twfront/twfront.h"

namespace tw::front {
namespace {

std::map<std::string, Handler>& registry() {
  static std::map<std::string, Handler> r;
  return r;
}

int usage() {
  std::string names;
  for (const auto& [n, h] : registry()) names += (names.empty() ? "" : "|") + n;
  std::fprintf(stderr, "usage: twfront {%s} --minor {12,13,14} [--positions] FILE...\n", names.c_str());
  return 2;
}

}  // namespace

Registrar::Registrar(const char* name, Handler handler) { registry()[name] = handler; }

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  auto it = registry().find(argv[1]);
  if (it == registry().end()) return usage();
  Options opts;
  std::vector<std::string> files;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--minor" && i + 1 < argc) {
      std::string v = argv[++i];
      if (v != "12" && v != "13" && v != "14") return usage();
      opts.minor = static_cast<unsigned>(std::stoul(v));
    } else if (a == "--positions") {
      opts.positions = true;
    } else if (a == "--") {
      for (++i; i < argc; ++i) files.push_back(argv[i]);
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return usage();
    } else {
      files.push_back(a);
    }
  }
  std::string out;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "twfront: cannot read %s\n", f.c_str());
      return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string_view text = bytes;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    out.clear();
    out += "==> " + f + " <==\n";
    if (!parse::is_valid_utf8(text)) {
      out += "error: undecodable\n";
    } else {
      try {
        it->second(opts, text, out);
      } catch (const InternalError& e) {
        std::fprintf(stderr, "twfront: internal error on %s: %s\n", f.c_str(), e.what());
        out += "error: internal: ";
        out += e.what();
        out += "\n";
      }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace tw::front

// The front end runs on a thread with the same 64 MiB stack that the
// module's analysis threads get, so deep inputs behave as they will there.
namespace {
struct MainArgs {
  int argc;
  char** argv;
  int rc;
};
void* run_main(void* p) {
  auto* a = static_cast<MainArgs*>(p);
  a->rc = tw::front::main(a->argc, a->argv);
  return nullptr;
}
}  // namespace

int main(int argc, char** argv) {
  MainArgs args{argc, argv, 1};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t{64} << 20);
  pthread_t t;
  if (pthread_create(&t, &attr, run_main, &args) != 0) return tw::front::main(argc, argv);
  pthread_join(t, nullptr);
  return args.rc;
}
