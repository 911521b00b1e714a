/*
 * Loads the standard-library corpus once and shares it with every benchmark, along with helpers to
 * run shell commands and read per-thread CPU time. The corpus lists each readable .py file outside
 * site-packages, with its path, its text and a running byte total. cpython_seconds writes that
 * corpus's path list and a given script to the temp folder, then runs the pyenv interpreter on
 * them.
 */
#include "tests/bench/stdlib_corpus.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "front/unicode/utf8.h"

namespace tw::bench {

// Leading and trailing line breaks are stripped so a printed number parses cleanly; the result is
// empty when popen fails.
std::string run_command(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Only this thread's CPU time counts, so waiting and other threads' work are excluded.
double thread_cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

const StdlibCorpus& stdlib_corpus() {
  static const StdlibCorpus corpus = [] {
    StdlibCorpus c;
    std::string prefix = run_command("pyenv prefix 3.12.1 2>/dev/null");
    if (!prefix.empty()) c.python = prefix + "/bin/python3.12";
    // TW_STDLIB overrides pyenv's folder, but c.python comes only from pyenv, so TW_STDLIB alone
    // gives cpython_seconds 0.
    std::string dir = std::getenv("TW_STDLIB") ? std::getenv("TW_STDLIB")
                      : prefix.empty()         ? std::string()
                                               : prefix + "/lib/python3.12";
    std::error_code ec;
    if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return c;
    std::vector<std::string> paths;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->path().extension() != ".py" || it->path().string().find("site-packages") != std::string::npos) continue;
      paths.push_back(it->path().string());
    }
    for (auto& p : paths) {
      std::ifstream in(p, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
      // A file is dropped after its BOM is stripped if it is not valid UTF-8, keeping paths, texts
      // and bytes index-aligned.
      if (!parse::is_valid_utf8(text)) continue;
      c.bytes += static_cast<int64_t>(text.size());
      c.paths.push_back(std::move(p));
      c.texts.push_back(std::move(text));
    }
    return c;
  }();
  return corpus;
}

double cpython_seconds(const std::string& name, const std::string& script) {
  const StdlibCorpus& c = stdlib_corpus();
  if (c.python.empty()) return 0;
  auto tmp = std::filesystem::temp_directory_path();
  std::string list = tmp / ("tw_" + name + "_files.txt");
  {
    std::ofstream out(list);
    for (const auto& p : c.paths) out << p << '\n';
  }
  std::string script_path = tmp / ("tw_" + name + ".py");
  std::ofstream(script_path) << script;
  std::string answer = run_command(c.python + " " + script_path + " " + list);
  // 0 means no figure; callers leave their peer counters unset.
  return answer.empty() ? 0 : std::atof(answer.c_str());
}

}  // namespace tw::bench
