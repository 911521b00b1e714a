// twlint --minor N [--select A,B] [--ignore C,D] [--files-from LIST] [--time] FILE...
//
// The lint pipeline from the command line, for the comparisons with CPython
// and with the peer linters. For each file it prints one line per row,
// "path:line:col: CODE message", or "path: None" when the file does not
// compile. `--select` and `--ignore` take comma-separated code prefixes (the
// default selects every code). `--files-from` reads more paths, one per
// line ("-" is standard input). `--time` reads every file first, lints them
// all on one thread and prints the throughput (thread CPU time) to standard
// error instead of the rows. Work runs on a thread with the analysis stack
// size. Exit status 0 unless the tool itself could not run.
#include <time.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/analysis_thread.h"
#include "engine/lint/lint.h"
#include "front/lexer/version.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: twlint --minor {12,13,14} [--select CODES] [--ignore CODES] [--files-from LIST] "
               "[--time] FILE...\n");
  return 2;
}

std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (true) {
    size_t j = text.find(',', i);
    out.push_back(text.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return out;
}

// CPU seconds of the calling thread: a busy machine does not skew them.
double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> select{""};
  std::vector<std::string> ignore;
  std::vector<std::string> files;
  bool timing = false;
  bool minor_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--minor" && i + 1 < argc) {
      std::string v = argv[++i];
      if (v != "12" && v != "13" && v != "14") return usage();
      tw::lex::CONFIGURED_MINOR = static_cast<uint32_t>(std::stoul(v));
      minor_given = true;
    } else if (a == "--select" && i + 1 < argc) {
      select = split_commas(argv[++i]);
    } else if (a == "--ignore" && i + 1 < argc) {
      ignore = split_commas(argv[++i]);
    } else if (a == "--files-from" && i + 1 < argc) {
      std::string list = argv[++i];
      std::ifstream file;
      std::istream* in = &std::cin;
      if (list != "-") {
        file.open(list);
        if (!file) {
          std::fprintf(stderr, "twlint: cannot read %s\n", list.c_str());
          return 2;
        }
        in = &file;
      }
      for (std::string line; std::getline(*in, line);)
        if (!line.empty()) files.push_back(line);
    } else if (a == "--time") {
      timing = true;
    } else if (a == "--") {
      for (++i; i < argc; ++i) files.push_back(argv[i]);
    } else if (a.size() > 1 && a[0] == '-') {
      return usage();
    } else {
      files.push_back(a);
    }
  }
  if (!minor_given) return usage();
  const tw::engine::Settings settings = tw::engine::lint_settings(select, ignore);

  try {
    return tw::engine::run_on_analysis_thread([&]() -> int {
      if (timing) {
        std::vector<std::string> contents(files.size());
        size_t bytes = 0;
        for (size_t i = 0; i < files.size(); ++i) {
          if (!read_file(files[i], contents[i])) {
            std::fprintf(stderr, "twlint: cannot read %s\n", files[i].c_str());
            return 2;
          }
          bytes += contents[i].size();
        }
        size_t rows = 0;
        size_t refused = 0;
        const double start = thread_seconds();
        for (size_t i = 0; i < files.size(); ++i) {
          auto result = tw::engine::lint_snapshot(files[i], contents[i], settings);
          if (result) {
            rows += result->size();
          } else {
            ++refused;
          }
        }
        const double seconds = thread_seconds() - start;
        std::fprintf(stderr, "files %zu bytes %zu rows %zu none %zu seconds %.3f MB/s %.2f\n", files.size(), bytes,
                     rows, refused, seconds, bytes / 1e6 / seconds);
        return 0;
      }
      std::string out;
      for (const std::string& path : files) {
        std::string raw;
        if (!read_file(path, raw)) {
          std::fprintf(stderr, "twlint: cannot read %s\n", path.c_str());
          return 2;
        }
        auto result = tw::engine::lint_snapshot(path, raw, settings);
        if (!result) {
          out += path + ": None\n";
        } else {
          for (const tw::engine::Row& r : *result)
            out += r.path + ":" + std::to_string(r.line) + ":" + std::to_string(r.column) + ": " + r.code + " " +
                   r.message + "\n";
        }
        if (out.size() > (1 << 16)) {
          std::fwrite(out.data(), 1, out.size(), stdout);
          out.clear();
        }
      }
      std::fwrite(out.data(), 1, out.size(), stdout);
      return 0;
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "twlint: internal failure: %s\n", e.what());
    return 3;
  }
}
