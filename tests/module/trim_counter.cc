// Counts the process's calls of malloc_trim, for the tests and benchmarks
// that ask whether a call handed memory back: preloaded (LD_PRELOAD) into a
// child interpreter, which reads the count through tw_trim_count() (ctypes).
// With TW_TRIM_OFF in the environment the calls do nothing, so that a
// build's calls can be timed against the same build without its trims.
// With TW_EXIT_THREADS naming a file, the process writes to it, as it
// exits (after the interpreter's own exit, when the preloaded library's
// destructor runs), how many threads it still has.
// With TW_HOLD_THREAD naming a thread (as pthread_setname_np named it), a
// thread of that name sleeps TW_HOLD_MS milliseconds after its start routine
// returned, before the C library's own exit steps, as a thread preempted
// there would; tw_threads_held() counts the threads being held now, so that
// a test can fork at that moment.
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<long> g_count{0};
std::atomic<long> g_held{0};

using Routine = void* (*)(void*);
struct Start {
  Routine routine;
  void* arg;
};

void* run_then_hold(void* p) {
  // malloc'd by the creator; freed before the routine runs, so that a
  // routine that never returns leaks nothing.
  Start start = *static_cast<Start*>(p);
  std::free(p);
  void* result = start.routine(start.arg);
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  if (std::strcmp(name, std::getenv("TW_HOLD_THREAD")) == 0) {
    const char* ms = std::getenv("TW_HOLD_MS");
    const long hold = ms != nullptr ? std::atol(ms) : 30;
    g_held.fetch_add(1);
    timespec pause{hold / 1000, (hold % 1000) * 1'000'000};
    while (nanosleep(&pause, &pause) != 0) {
    }
    g_held.fetch_sub(1);
  }
  return result;
}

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

long tw_threads_held() { return g_held.load(); }

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, Routine routine, void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, Routine, void*);
  static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  static const bool holds = std::getenv("TW_HOLD_THREAD") != nullptr;
  if (!holds) return real(thread, attr, routine, arg);
  auto* start = static_cast<Start*>(std::malloc(sizeof(Start)));
  if (start == nullptr) return real(thread, attr, routine, arg);
  *start = Start{routine, arg};
  const int error = real(thread, attr, run_then_hold, start);
  if (error != 0) std::free(start);
  return error;
}

int malloc_trim(size_t pad) {
  g_count.fetch_add(1);
  static const bool off = std::getenv("TW_TRIM_OFF") != nullptr;
  if (off) return 0;
  using Trim = int (*)(size_t);
  static const Trim real = reinterpret_cast<Trim>(dlsym(RTLD_NEXT, "malloc_trim"));
  return real != nullptr ? real(pad) : 0;
}

}  // extern "C"
