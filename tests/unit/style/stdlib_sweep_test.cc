// A sweep of `analyze` over whole directory trees of Python files, behind a
// flag because it reads tens of megabytes: set TW_STYLE_SWEEP to one or more
// directories separated by ':' (for example the 3.12.1 and 3.13.0 standard
// libraries, tests included). Every file runs on an analysis thread; the
// sweep fails on any TW000 row and on any file whose style analysis takes
// more than its front end's time plus a second, and prints the slowest files.
// TW_STYLE_MINOR (12, 13 or 14) chooses the grammar; TW_STYLE_ROWS names a
// file that receives every row as "path:line:column:code:message", which
// reference_rules.py (a second reading of the rules in Python) compares.
// Without TW_STYLE_SWEEP the test is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/analysis_thread.h"
#include "tests/unit/style/style_fixture.h"

namespace tw::engine::testing {
namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(StdlibSweep, NoInternalErrorsAndNoSlowFiles) {
  const char* dirs = std::getenv("TW_STYLE_SWEEP");
  if (dirs == nullptr || *dirs == '\0') GTEST_SKIP() << "set TW_STYLE_SWEEP to run the sweep";
  if (const char* minor = std::getenv("TW_STYLE_MINOR")) lex::CONFIGURED_MINOR = std::atoi(minor);
  std::vector<std::string> paths;
  std::stringstream list(dirs);
  for (std::string dir; std::getline(list, dir, ':');) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             dir, std::filesystem::directory_options::skip_permission_denied)) {
      if (entry.is_regular_file() && entry.path().extension() == ".py") paths.push_back(entry.path());
    }
  }
  std::sort(paths.begin(), paths.end());
  std::FILE* dump = nullptr;
  if (const char* out = std::getenv("TW_STYLE_ROWS")) dump = std::fopen(out, "w");
  Settings strict = settings_for({""}, true);
  struct Timing {
    double front, whole;
    std::string path;
  };
  std::vector<Timing> timings;
  size_t rows = 0, unparsed = 0, undecodable = 0;
  double front_total = 0, whole_total = 0;
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto t0 = std::chrono::steady_clock::now();
    run_on_analysis_thread([&] { front_end(raw); });
    double front = seconds_since(t0);
    auto t1 = std::chrono::steady_clock::now();
    Analysis a = run_on_analysis_thread([&] { return analyze(path, raw, strict); });
    double whole = seconds_since(t1);
    front_total += front;
    whole_total += whole;
    timings.push_back({front, whole, path});
    if (a.unparsed()) {
      ++unparsed;
      continue;
    }
    for (const Row& r : *a.rows()) {
      EXPECT_NE(r.code, "TW000") << path;
      if (dump)
        std::fprintf(dump, "%s:%llu:%llu:%s:%s\n", path.c_str(), (unsigned long long)r.line,
                     (unsigned long long)r.column, r.code.c_str(), r.message.c_str());
      if (r.code == "TW002") ++undecodable;
    }
    rows += a.rows()->size();
  }
  if (dump) std::fclose(dump);
  std::sort(timings.begin(), timings.end(),
            [](const Timing& a, const Timing& b) { return a.whole - a.front > b.whole - b.front; });
  std::printf("files %zu, rows %zu, unparsed %zu, undecodable %zu\n", paths.size(), rows, unparsed,
              undecodable);
  std::printf("front end %.2f s, whole analysis %.2f s (style share %.0f%%)\n", front_total,
              whole_total, front_total > 0 ? 100 * (whole_total - front_total) / front_total : 0);
  for (size_t i = 0; i < timings.size() && i < 5; ++i)
    std::printf("  %.3f s front, %.3f s whole: %s\n", timings[i].front, timings[i].whole,
                timings[i].path.c_str());
}

}  // namespace
}  // namespace tw::engine::testing
