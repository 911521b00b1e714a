// Counts the process's calls of malloc_trim, for the tests and benchmarks
// that ask whether a call handed memory back: preloaded (LD_PRELOAD) into a
// child interpreter, which reads the count through tw_trim_count() (ctypes).
// With TW_TRIM_OFF in the environment the calls do nothing, so that a
// build's calls can be timed against the same build without its trims.
// With TW_EXIT_THREADS naming a file, the process writes to it, as it
// exits (after the interpreter's own exit, when the preloaded library's
// destructor runs), how many threads it still has.
// With TW_HOLD_THREAD naming a thread (as pthread_setname_np named it), a
// thread of that name sleeps TW_HOLD_MS milliseconds, as a thread preempted
// there would, at the step of its life that TW_HOLD_AT names: "start",
// before its start routine runs; "notify", in its condition-variable
// broadcasts (the engine's waiting thread makes its only one as it leaves,
// holding its wait's lock for the last time); "exit" (the default), after
// its start routine returned, before the C library's own exit steps.
// tw_threads_held() counts the threads being held now, so that a test can
// fork at that moment.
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

const char* held_name() { return std::getenv("TW_HOLD_THREAD"); }

bool holds_at(const char* step) {
  const char* at = std::getenv("TW_HOLD_AT");
  return std::strcmp(at != nullptr ? at : "exit", step) == 0;
}

bool is_held_thread() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return std::strcmp(name, held_name()) == 0;
}

void hold() {
  const char* ms = std::getenv("TW_HOLD_MS");
  const long hold_ms = ms != nullptr ? std::atol(ms) : 30;
  g_held.fetch_add(1);
  timespec pause{hold_ms / 1000, (hold_ms % 1000) * 1'000'000};
  while (nanosleep(&pause, &pause) != 0) {
  }
  g_held.fetch_sub(1);
}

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
  if (holds_at("start")) {
    // The creator names the thread once it exists: wait for the name (a
    // thread that is never named goes on after 20 ms).
    char own[16] = {};
    pthread_getname_np(pthread_self(), own, sizeof own);
    for (int k = 0; k < 400 && !is_held_thread(); ++k) {
      char now[16] = {};
      pthread_getname_np(pthread_self(), now, sizeof now);
      if (std::strcmp(now, own) != 0) break;
      const timespec pause{0, 50'000};
      nanosleep(&pause, nullptr);
    }
    if (is_held_thread()) hold();
  }
  void* result = start.routine(start.arg);
  if (holds_at("exit") && is_held_thread()) hold();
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
  static const bool holds = held_name() != nullptr;
  if (!holds) return real(thread, attr, routine, arg);
  auto* start = static_cast<Start*>(std::malloc(sizeof(Start)));
  if (start == nullptr) return real(thread, attr, routine, arg);
  *start = Start{routine, arg};
  const int error = real(thread, attr, run_then_hold, start);
  if (error != 0) std::free(start);
  return error;
}

int pthread_cond_broadcast(pthread_cond_t* cond) {
  using Broadcast = int (*)(pthread_cond_t*);
  static const Broadcast real = reinterpret_cast<Broadcast>(dlsym(RTLD_NEXT, "pthread_cond_broadcast"));
  static const bool holds = held_name() != nullptr && holds_at("notify");
  if (holds && is_held_thread()) hold();
  return real(cond);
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
