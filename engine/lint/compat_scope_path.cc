// Path reading of the lint pass; see compat_scope_path.h for why "/" is split
// by hand rather than by the file system.
#include "engine/lint/compat_scope_path.h"

#include <vector>

namespace tw::engine::compat_scope {
namespace {

// Splits on "/", keeping the piece after the last "/" as well, because the `<=` bound lets i reach
// size once; "pkg/./__init__.py" yields "pkg" then "__init__.py", while ".." stays a segment of
// its own.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    if (!seg.empty() && seg != ".") out.push_back(seg);
    // After the last piece j equals size, so i moves past size and the loop ends.
    i = j + 1;
  }
  return out;
}

}  // namespace

std::string_view last_component(std::string_view path) {
  std::vector<std::string_view> segs = segments(path);
  return segs.empty() ? std::string_view() : segs.back();
}

std::optional<std::string_view> extension(std::string_view path) {
  std::string_view last = last_component(path);
  if (last.empty() || last == "..") return std::nullopt;
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return last.substr(dot + 1);
}

bool is_package_init(std::string_view path) { return last_component(path) == "__init__.py"; }

std::optional<std::string> package_dir(std::string_view path) {
  std::vector<std::string_view> segs = segments(path);
  if (segs.empty()) return std::nullopt;
  // Whether the path is absolute is judged from the raw text, not the segments, so "./a" stays
  // relative.
  bool absolute = !path.empty() && path.front() == '/';
  std::string out = absolute ? "/" : "";
  // Joining the cleaned segments drops doubled slashes: "a//b/c" gives "a/b".
  for (size_t i = 0; i + 1 < segs.size(); ++i) {
    if (i > 0) out += '/';
    out += segs[i];
  }
  return out;
}

}  // namespace tw::engine::compat_scope
