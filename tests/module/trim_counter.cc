// Counts the process's calls of malloc_trim, for the tests and benchmarks
// that ask whether a call handed memory back: preloaded (LD_PRELOAD) into a
// child interpreter, which reads the count through tw_trim_count() (ctypes).
// With TW_TRIM_OFF in the environment the calls do nothing, so that a
// build's calls can be timed against the same build without its trims.
// With TW_EXIT_THREADS naming a file, the process writes to it, as it
// exits (after the interpreter's own exit, when the preloaded library's
// destructor runs), how many threads it still has.
#include <dirent.h>
#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<long> g_count{0};

__attribute__((destructor)) void report_exit_threads() {
  const char* file = std::getenv("TW_EXIT_THREADS");
  if (file == nullptr) return;
  int threads = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) threads += e->d_name[0] != '.';
    closedir(d);
  }
  if (FILE* f = std::fopen(file, "w")) {
    std::fprintf(f, "%d\n", threads);
    std::fclose(f);
  }
}
}  // namespace

extern "C" {

long tw_trim_count() { return g_count.load(); }

int malloc_trim(size_t pad) {
  g_count.fetch_add(1);
  static const bool off = std::getenv("TW_TRIM_OFF") != nullptr;
  if (off) return 0;
  using Trim = int (*)(size_t);
  static const Trim real = reinterpret_cast<Trim>(dlsym(RTLD_NEXT, "malloc_trim"));
  return real != nullptr ? real(pad) : 0;
}

}  // extern "C"
