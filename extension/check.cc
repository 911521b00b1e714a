// check_source and check_files: the style analysis of one file's bytes, and
// of many files read from the disk and analysed on a per-call pool.
//
// Both release the interpreter lock for the analysis only; the settings are
// read before it, and each file's rows are made and the host's verdict taken
// with the lock held, in input order, as soon as that file is analysed, while
// the workers go on with later files. Rows carry the caller's own path object, so a path that holds
// lone surrogates (an undecodable file name from os.listdir) comes back as
// the very same str.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/analysis_thread.h"
#include "engine/base/pool.h"
#include "engine/style/lib.h"
#include "extension/convert.h"
#include "extension/failure.h"
#include "extension/functions.h"
#include "extension/host.h"

namespace tw::ext {
namespace {

// The rows of an analysed file, or null for a file the front end refused.
const std::vector<engine::Row>* rows_of(const engine::Analysis& analysis) {
  return analysis.rows();
}

std::string_view bytes_view(PyObject* bytes) {
  return std::string_view(PyBytes_AsString(bytes), static_cast<size_t>(PyBytes_Size(bytes)));
}

// One file of a batch: the bytes the engine sees for its path, and its
// contents.
struct BatchFile {
  std::string path;
  std::string contents;
};

// Reads a whole file; on failure raises OSError "<path>: <reason>".
bool read_file(PyObject* path, const std::string& fs_path, std::string* out) {
  if (fs_path.find('\0') != std::string::npos) {
    PyErr_Format(PyExc_OSError, "%U: file name contained an unexpected NUL byte", path);
    return false;
  }
  auto fail = [path](int error) {
    std::string reason = engine::thread_detail::os_reason(error);
    PyErr_Format(PyExc_OSError, "%U: %s", path, reason.c_str());
    return false;
  };
  int fd;
  do {
    fd = ::open(fs_path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errno);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) out->reserve(static_cast<size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return fail(error);
    }
    if (n == 0) break;
    out->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

PyObject* check_source(PyObject* module, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"path", "raw", "settings", nullptr};
  PyObject* path = nullptr;
  PyObject* raw = nullptr;
  PyObject* settings_obj = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO:check_source", const_cast<char**>(keywords),
                                   &path, &raw, &settings_obj))
    return nullptr;
  if (!require_str(path)) {
    add_note("path");
    return nullptr;
  }
  PyRef engine_path = path_bytes(path);
  if (!engine_path) {
    add_note("path");
    return nullptr;
  }
  if (!PyBytes_Check(raw)) {
    raise_not_instance(raw, "bytes");
    add_note("raw");
    return nullptr;
  }
  engine::Settings settings;
  if (!read_settings(settings_obj, &settings)) return nullptr;

  // Both views borrow buffers of objects the call holds for its whole length.
  std::string_view path_text = bytes_view(engine_path.get());
  std::string_view contents = bytes_view(raw);
  std::optional<engine::Analysis> analysis;
  Failure failure = run_unlocked([&] {
    analysis.emplace(engine::run_on_analysis_thread(
        [&] { return engine::analyze(path_text, contents, settings); }));
  });
  if (failure) {
    raise_failure(module, failure);
    return nullptr;
  }
  RowTexts texts;
  return finish(path, contents, rows_of(*analysis), texts).release();
}

PyObject* check_files(PyObject* module, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"paths", "settings", "jobs", nullptr};
  PyObject* paths_obj = nullptr;
  PyObject* settings_obj = nullptr;
  PyObject* jobs_obj = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|O:check_files", const_cast<char**>(keywords),
                                   &paths_obj, &settings_obj, &jobs_obj))
    return nullptr;
  std::vector<PyRef> paths;
  if (!str_items(paths_obj, &paths)) {
    add_note("paths");
    return nullptr;
  }
  uint64_t jobs = 0;
  if (jobs_obj != nullptr && !to_u64_saturating(jobs_obj, &jobs)) {
    add_note("jobs");
    return nullptr;
  }
  engine::Settings settings;
  if (!read_settings(settings_obj, &settings)) return nullptr;

  std::vector<BatchFile> batch(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    PyRef encoded = path_bytes(paths[i].get());
    if (!encoded) return nullptr;
    batch[i].path = std::string(bytes_view(encoded.get()));
    if (!read_file(paths[i].get(), batch[i].path, &batch[i].contents)) return nullptr;
  }

  RowTexts texts;
  return map_and_finish(
             module, jobs, batch,
             [&settings](const BatchFile& file) {
               return engine::analyze(file.path, file.contents, settings);
             },
             [&](size_t i, engine::Analysis&& analysis) {
               return finish(paths[i].get(), batch[i].contents, rows_of(analysis), texts);
             })
      .release();
}

}  // namespace tw::ext
