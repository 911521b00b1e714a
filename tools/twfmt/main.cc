// twfmt --minor N [--width W] [--hug] [--notebook] [--text] [--out DIR] [--files-from LIST] FILE...
//
// The formatter from the command line, for the comparisons with CPython and
// for looking at results by hand. Each file's bytes are decoded as the
// module's host would pass them (byte-order mark and coding declaration
// honoured; anything but UTF-8 is skipped as undecodable). With --text the
// bytes are the text itself, as a caller holding an already decoded string
// passes it (a notebook cell's source, say): UTF-8, with no byte-order mark
// or coding declaration taken into account, since a declaration inside a
// decoded text no longer describes any bytes.
//
// Without --out, the one result goes to standard output; a refusal prints
// "None: <cause>" to standard error and exits with status 1. With --out, the
// k-th input (0-based, in argument order) gives DIR/k.out holding the result,
// or DIR/k.none holding the cause: "Syntax: <message> (line N)",
// "Refused: <message>", "Notebook: <message>" or "Undecodable". With --again
// (and --out), each result is formatted once more as a text, as a caller
// would format the returned string again; when that gives anything else,
// DIR/k.again holds the second result, or "None: <cause>" for a refusal.
// With --widths W1,W2,... (and --out) every input is formatted at each of
// those widths, its files going to DIR/W/ instead of DIR/.
// With --time,
// every file is read first, formatted on one thread, and the throughput of
// format_source (bytes per CPU second of that thread) goes to standard error. Work runs on a thread with the
// analysis stack size. Exit status 2 when the tool itself cannot run.
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/analysis_thread.h"
#include "engine/base/source.h"
#include "engine/format/format.h"
#include "engine/format/notebook.h"
#include "front/lexer/version.h"
#include "front/unicode/utf8.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: twfmt --minor {12,13,14} [--width W] [--hug] [--notebook] [--out DIR] "
               "[--text] [--again] [--widths W,W...] [--files-from LIST] [--time] FILE...\n");
  return 2;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

struct Options {
  std::optional<size_t> width;
  bool hug = false;
  bool notebook = false;
  bool text = false;
  bool again = false;
};

// The formatted text, or the cause of the refusal in `cause`.
std::optional<std::string> run(const std::string& raw, const std::string& path, const Options& o,
                               std::string& cause) {
  std::string_view text = raw;
  tw::engine::DecodedSource decoded;
  if (o.text) {
    if (!tw::parse::is_valid_utf8(raw)) {
      cause = "Undecodable";
      return std::nullopt;
    }
  } else {
    decoded = tw::engine::decode_source(raw);
    if (decoded.undecodable() || decoded.refused()) {
      cause = "Undecodable";
      return std::nullopt;
    }
    text = decoded.value();
  }
  if (o.notebook) {
    tw::engine::NotebookResult r = tw::engine::format_notebook(text, path, o.width, o.hug);
    if (r.ok()) return std::move(r.text);
    cause = "Notebook: " + *r.error;
    return std::nullopt;
  }
  tw::engine::FormatResult<std::string> r = tw::engine::format_source(text, o.width, o.hug);
  if (r.ok()) return std::move(r.value());
  const tw::engine::FormatError& e = r.error();
  cause = e.is_syntax() ? "Syntax: " + e.message + " (line " + std::to_string(e.line) + ")" : "Refused: " + e.message;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::optional<std::string> out_dir;
  bool timing = false;
  bool have_minor = false;
  std::vector<size_t> widths;  // --widths: one output folder per width
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--minor") {
      const char* v = next();
      if (!v) return usage();
      tw::lex::CONFIGURED_MINOR = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
      have_minor = true;
    } else if (a == "--width") {
      const char* v = next();
      if (!v) return usage();
      o.width = static_cast<size_t>(std::strtoull(v, nullptr, 10));
    } else if (a == "--widths") {
      const char* v = next();
      if (!v) return usage();
      std::stringstream list(v);
      for (std::string w; std::getline(list, w, ',');) {
        if (!w.empty()) widths.push_back(static_cast<size_t>(std::strtoull(w.c_str(), nullptr, 10)));
      }
    } else if (a == "--hug") {
      o.hug = true;
    } else if (a == "--notebook") {
      o.notebook = true;
    } else if (a == "--text") {
      o.text = true;
    } else if (a == "--again") {
      o.again = true;
    } else if (a == "--time") {
      timing = true;
    } else if (a == "--out") {
      const char* v = next();
      if (!v) return usage();
      out_dir = v;
    } else if (a == "--files-from") {
      const char* v = next();
      if (!v) return usage();
      std::ifstream list(v);
      std::istream& in = std::string(v) == "-" ? std::cin : list;
      for (std::string line; std::getline(in, line);)
        if (!line.empty()) files.push_back(line);
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      files.push_back(a);
    }
  }
  if (!have_minor || files.empty()) return usage();
  if (!out_dir && !timing && files.size() != 1) return usage();
  if ((o.again || !widths.empty()) && !out_dir) return usage();

  try {
    return tw::engine::run_on_analysis_thread([&]() -> int {
      if (timing) {
        std::vector<std::string> contents(files.size());
        size_t bytes = 0;
        for (size_t i = 0; i < files.size(); ++i) {
          if (!read_file(files[i], contents[i])) {
            std::fprintf(stderr, "twfmt: cannot read %s\n", files[i].c_str());
            return 2;
          }
          bytes += contents[i].size();
        }
        size_t refused = 0;
        timespec c0{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        for (size_t i = 0; i < files.size(); ++i) {
          std::string cause;
          refused += !run(contents[i], files[i], o, cause).has_value();
        }
        timespec c1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        double s = static_cast<double>(c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) / 1e9;
        std::fprintf(stderr, "%zu files, %zu bytes, %zu refused, %.3f s, %.2f MB/s\n", files.size(), bytes, refused,
                     s, bytes / s / 1e6);
        return 0;
      }
      std::vector<std::pair<Options, std::string>> runs;  // options, output folder
      if (widths.empty()) {
        runs.emplace_back(o, out_dir.value_or(""));
      } else {
        for (size_t w : widths) {
          Options wo = o;
          wo.width = w;
          std::string dir = *out_dir + "/" + std::to_string(w);
          std::error_code ec;
          std::filesystem::create_directories(dir, ec);
          runs.emplace_back(wo, dir);
        }
      }
      for (size_t i = 0; i < files.size(); ++i) {
        std::string raw;
        if (!read_file(files[i], raw)) {
          std::fprintf(stderr, "twfmt: cannot read %s\n", files[i].c_str());
          return 2;
        }
        for (const auto& [ro, dir] : runs) {
          std::string cause;
          std::optional<std::string> result = run(raw, files[i], ro, cause);
          if (!out_dir) {
            if (!result) {
              std::fprintf(stderr, "None: %s\n", cause.c_str());
              return 1;
            }
            std::fwrite(result->data(), 1, result->size(), stdout);
            return 0;
          }
          std::string base = dir + "/" + std::to_string(i);
          if (!(result ? write_file(base + ".out", *result) : write_file(base + ".none", cause))) {
            std::fprintf(stderr, "twfmt: cannot write %s\n", base.c_str());
            return 2;
          }
          if (result && ro.again) {
            // The returned string formatted again: a text now, so no
            // byte-order mark or coding declaration is decoded a second time.
            Options second = ro;
            second.text = true;
            std::string again_cause;
            std::optional<std::string> again = run(*result, files[i], second, again_cause);
            if (again != result && !write_file(base + ".again", again ? *again : "None: " + again_cause)) {
              std::fprintf(stderr, "twfmt: cannot write %s\n", base.c_str());
              return 2;
            }
          }
        }
      }
      return 0;
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "twfmt: %s\n", e.what());
    return 2;
  }
}
