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

// Why a file could not be read: an error number, or NUL_IN_PATH.
constexpr int NUL_IN_PATH = -1;

struct ReadFile {
  int error = 0;
  std::string contents;
};

// Reads a whole file into `out`; 0, or why it failed. Touches no Python
// object, so the workers of a pool read the batch in parallel.
int read_file(const std::string& fs_path, std::string* out) {
  if (fs_path.find('\0') != std::string::npos) return NUL_IN_PATH;
  int fd;
  do {
    fd = ::open(fs_path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat info {};
  size_t expected = 0;
  if (::fstat(fd, &info) == 0 && info.st_size > 0) expected = static_cast<size_t>(info.st_size);
  // Read straight into the contents: one extra byte of room shows the end
  // without a second pass when the size was right.
  size_t used = 0;
  out->resize(expected + 1);
  for (;;) {
    if (used == out->size()) out->resize(out->size() * 2);
    ssize_t n = ::read(fd, out->data() + used, out->size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  ::close(fd);
  out->resize(used);
  return 0;
}

void raise_read_error(PyObject* path, int error) {
  if (error == NUL_IN_PATH) {
    PyErr_Format(PyExc_OSError, "%U: file name contained an unexpected NUL byte", path);
    return;
  }
  std::string reason = engine::thread_detail::os_reason(error);
  PyErr_Format(PyExc_OSError, "%U: %s", path, reason.c_str());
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
  }
  // The whole batch is read before any file is analysed, so an unreadable
  // file fails the call before any host callback; the reads themselves run
  // on a pool, as they would otherwise hold up the calling thread, whose
  // time is the part of a batch that more workers do not shorten.
  std::optional<engine::PoolResult<ReadFile>> reads;
  Failure failure = run_unlocked([&] {
    reads.emplace(engine::parallel_map(jobs, batch, [](const BatchFile& file) {
      ReadFile read;
      read.error = read_file(file.path, &read.contents);
      return read;
    }));
  });
  if (failure) {
    raise_failure(module, failure);
    return nullptr;
  }
  if (auto* error = std::get_if<engine::PoolError>(&*reads)) {
    PyErr_SetString(PyExc_OSError, error->message.c_str());
    return nullptr;
  }
  std::vector<ReadFile>& read = std::get<std::vector<ReadFile>>(*reads);
  for (size_t i = 0; i < batch.size(); ++i) {
    if (read[i].error != 0) {
      raise_read_error(paths[i].get(), read[i].error);
      return nullptr;
    }
    batch[i].contents = std::move(read[i].contents);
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
