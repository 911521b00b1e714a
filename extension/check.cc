// check_source and check_files: the style analysis of one file's bytes, and
// of many files read from the disk and analysed on a per-call pool.
//
// Both release the interpreter lock for the reading and the analysis; the
// settings are read before it, and the files' rows are made and the host's
// verdicts taken with the lock held, in input order, a batch of the files
// analysed by then at a time, while the workers go on with later files.
// Rows carry the caller's own path object, so a path that holds lone
// surrogates (an undecodable file name from os.listdir) comes back as
// the very same str.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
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
  std::string_view contents;  // in the batch's Contents
};

// The contents of a batch's files, one after the other in chunks that
// double from kFirstChunkBytes to kChunkBytes, and a file too large for a
// chunk in a block of its own. A block larger than a heap segment is a
// mapping of its own (operator new, front/base/heap.h), which goes to the
// heaps' cache or back to the system as a whole when the call drops it: a
// string per file left a batch's files, free but resident, in the calling
// thread's malloc arena, where only a trim would give them back, and the
// next call then faulted them in again page by page. A batch of a few small
// files needs no such mapping (a first touch of a huge page for a few
// kilobytes, and a mapping that the cache would keep).
class Contents {
 public:
  // Room for `bytes` contiguous bytes, for the file being read; the room
  // asked for before is given up.
  char* room(size_t bytes) {
    drop_pending();
    if (bytes > kChunkBytes / 4) {
      own_.push_back(block(bytes));
      pending_own_ = true;
      return own_.back().get();
    }
    if (chunks_.empty() || chunk_bytes_ - used_ < bytes) {
      size_t size = chunks_.empty() ? kFirstChunkBytes : std::min(chunk_bytes_ * 2, kChunkBytes);
      while (size < bytes) size *= 2;
      chunks_.push_back(block(size));
      chunk_bytes_ = size;
      used_ = 0;
    }
    return chunks_.back().get() + used_;
  }
  // Room for `bytes` holding the first `kept` bytes of the room given last
  // (a file that grew while it was read).
  char* grow(const char* room, size_t kept, size_t bytes) {
    auto bigger = block(bytes);
    std::memcpy(bigger.get(), room, kept);
    drop_pending();
    own_.push_back(std::move(bigger));
    pending_own_ = true;
    return own_.back().get();
  }
  // The file read into the room given last has `bytes`.
  void keep(size_t bytes) {
    if (!pending_own_) used_ += bytes;
    pending_own_ = false;
  }

 private:
  static constexpr size_t kFirstChunkBytes = size_t{64} << 10;
  static constexpr size_t kChunkBytes = size_t{4} << 20;
  // Uninitialised: the reads fill it.
  static std::unique_ptr<char[]> block(size_t bytes) { return std::unique_ptr<char[]>(new char[bytes]); }
  void drop_pending() {
    if (pending_own_) own_.pop_back();
    pending_own_ = false;
  }
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t chunk_bytes_ = 0;  // of the last chunk
  size_t used_ = 0;         // of the last chunk
  std::vector<std::unique_ptr<char[]>> own_;
  bool pending_own_ = false;  // the last of own_ is the room given last
};

// Why a file could not be read: an error number, or one of these.
constexpr int NUL_IN_PATH = -1;
constexpr int OUT_OF_MEMORY = -2;
// A signal handler raised while the read waited; its exception is pending.
constexpr int INTERRUPTED = -3;

// The host's signal handlers while a batch is read. A read that a signal
// interrupts runs them at once, as Python's own read does; but reads of
// regular files are never interrupted, and a batch of 100,000 files takes
// seconds to read, so they also run at every turn of the call's clock, as
// they do while the call waits for its workers. Both answer false once a
// handler has raised.
class ReadPoll {
 public:
  explicit ReadPoll(Unlocked& unlocked) : unlocked_(unlocked) {}
  bool now() { return unlocked_.poll(); }
  // One clock read when nothing is due: cheap beside an open or a read.
  bool when_due() { return !unlocked_.clock().due() || now(); }

 private:
  Unlocked& unlocked_;
};

// The most one read() asks for, so that the handlers' turn comes between
// the reads of a huge file too.
constexpr size_t kReadChunk = size_t{8} << 20;

// Reads a whole file into `store`, its bytes into `out`; 0, or why it
// failed. Runs without the lock, giving the host's signal handlers their
// turns through `poll`.
int read_file(const std::string& fs_path, Contents& store, std::string_view* out, ReadPoll& poll) {
  if (fs_path.find('\0') != std::string::npos) return NUL_IN_PATH;
  if (!poll.when_due()) return INTERRUPTED;
  int fd;
  for (;;) {
    fd = ::open(fs_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) break;
    if (errno != EINTR) return errno;
    if (!poll.now()) return INTERRUPTED;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  size_t expected = 0;
  if (::fstat(fd, &info) == 0 && info.st_size > 0) expected = static_cast<size_t>(info.st_size);
  try {
    // Read straight into the store: one extra byte of room shows the end
    // without a second pass when the size was right.
    size_t used = 0;
    if (expected > (size_t(-1) >> 2)) return OUT_OF_MEMORY;
    size_t room = expected + 1;
    char* data = store.room(room);
    for (;;) {
      if (used == room) {
        if (room > (size_t(-1) >> 3)) return OUT_OF_MEMORY;
        data = store.grow(data, used, room * 2);
        room *= 2;
      }
      ssize_t n = ::read(fd, data + used, std::min(room - used, kReadChunk));
      if (n < 0) {
        if (errno != EINTR) return errno;
        if (!poll.now()) return INTERRUPTED;
        continue;
      }
      if (n == 0) break;
      used += static_cast<size_t>(n);
      if (!poll.when_due()) return INTERRUPTED;
    }
    store.keep(used);
    *out = std::string_view(data, used);
  } catch (const std::bad_alloc&) {
    return OUT_OF_MEMORY;
  }
  return 0;
}

void raise_read_error(PyObject* path, int error) {
  if (error == OUT_OF_MEMORY) {
    PyErr_NoMemory();
    return;
  }
  if (error == NUL_IN_PATH) {
    PyErr_Format(PyExc_OSError, "%U: file name contained an unexpected NUL byte", path);
    return;
  }
  std::string reason = engine::thread_detail::os_reason(error);
  PyErr_Format(PyExc_OSError, "%U: %s", path, reason.c_str());
}

}  // namespace

PyObject* check_source(PyObject* module, PyObject* args, PyObject* kwargs) {
  engine::PollClock clock;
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
  engine::CallMemory memory;
  memory.watch(contents.size(), 1);
  std::optional<engine::Analysis> analysis;
  Failure failure = run_unlocked(clock, [&](Unlocked& unlocked) {
    analysis.emplace(engine::run_on_analysis_thread(
        [&] { return engine::analyze(path_text, contents, settings); }, pthread_create,
        signal_poll(unlocked)));
  });
  if (failure) {
    raise_failure(module, failure);
    return nullptr;
  }
  RowTexts texts;
  HeldTurns turns(clock);
  PyRef result = finish(path, contents, rows_of(*analysis), texts, turns);
  if (!result) return nullptr;
  if (!release_call_memory(clock, memory, [&] { analysis.reset(); })) return nullptr;
  return result.release();
}

PyObject* check_files(PyObject* module, PyObject* args, PyObject* kwargs) {
  engine::PollClock clock;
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
  if (jobs_obj != nullptr && !to_u64(jobs_obj, &jobs)) {
    add_note("jobs");
    return nullptr;
  }
  engine::Settings settings;
  if (!read_settings(settings_obj, &settings)) return nullptr;

  std::vector<BatchFile> batch(paths.size());
  Contents contents;
  HeldTurns turns(clock);
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!turns.step()) return nullptr;
    PyRef encoded = path_bytes(paths[i].get());
    if (!encoded) return nullptr;
    batch[i].path = std::string(bytes_view(encoded.get()));
  }
  // The whole batch is read before any file is analysed, one file after the
  // other in input order, so that the first file that cannot be read fails
  // the call before any later one is even opened (a FIFO or a device later
  // in the list must not hold up or exhaust the call) and before any host
  // callback. The lock is released meanwhile.
  int error = 0;
  size_t failed = 0;
  size_t read_bytes = 0;
  size_t largest = 0;
  Failure failure = run_unlocked(clock, [&](Unlocked& unlocked) {
    ReadPoll poll(unlocked);
    for (size_t i = 0; i < batch.size(); ++i) {
      error = read_file(batch[i].path, contents, &batch[i].contents, poll);
      if (error != 0) {
        failed = i;
        return;
      }
      read_bytes += batch[i].contents.size();
      largest = std::max(largest, batch[i].contents.size());
    }
  });
  if (failure) {
    raise_failure(module, failure);
    return nullptr;
  }
  if (error != 0) {
    raise_read_error(paths[failed].get(), error);
    return nullptr;
  }

  engine::CallMemory memory;
  memory.watch(read_bytes, engine::pool_workers(jobs, batch.size()), largest);
  RowTexts texts;
  PyRef result = map_and_finish(
      module, clock, turns, jobs, batch,
      [&settings](const BatchFile& file) {
        return engine::analyze(file.path, file.contents, settings);
      },
      [&](size_t i, engine::Analysis&& analysis) {
        return finish(paths[i].get(), batch[i].contents, rows_of(analysis), texts, turns);
      });
  if (!result) return nullptr;
  if (!release_call_memory(clock, memory, [&] {
        std::vector<BatchFile>().swap(batch);
        contents = Contents();
      }))
    return nullptr;
  return result.release();
}

}  // namespace tw::ext
