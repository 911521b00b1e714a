// The memory that calls leave for the next ones, and when it goes back to
// the system.
//
// A call's threads allocate from heaps that keep what they freed for the
// next threads (front/base/heap.h): free segments in a process-wide cache,
// and in each idle heap the segments that still held the call's results
// when its thread ended (the calling thread frees them once it has made
// them Python objects; the heap's next lease collects them), besides the
// scratch sets' buffers. A call that is made again soon (a watcher, a test
// run, an editor) takes all of that again, so giving it back after every
// call would give back nothing for good: the next call would only fault the
// same memory in again and pay for the trim besides (a third more time for
// a check of a few thousand files). A host that made one large call and
// then makes none for minutes (an editor's server after checking a
// project, a daemon) gains nothing from it, and would hold it for good.
//
// So there are two moments:
// - At the end of a call whose input is kWatchedBytes or more (CallMemory),
//   once its work is done and its buffers are freed, it looks at what the
//   engine holds beyond what a call of its width takes again: for each of
//   its threads kCachedSegmentBytes of cached segments and kKeptPerThread
//   of idle heaps' resident memory, but kKeptMost at most in all, and the
//   pools' idle stacks beyond their bound. When that surplus reaches
//   kGrownBytes (the buffers of a large file, which no call of a usual size
//   needs; calls from several threads at once), the call gives the free
//   memory back at once (give_back_free_memory). A call on one thread
//   whose largest file reached parse::kBigBytes gives it back at once
//   whatever the surplus: such a file takes buffers that no call of a
//   usual size needs, what the call keeps for its width was shaped by it,
//   and the call takes long enough (about a tenth of a second per megabyte
//   to lint or to check) that the give-back and the next such call's
//   faults cost it a few percent. Calls on
//   several threads keep the rule of their width, so that a watcher over a
//   project with one large generated file does not trim after every call.
// - What such a call kept is given back once no watched call has run for
//   idle_give_back_ms() (give_back_idle_memory), by a thread of the
//   engine's own that exists only while that wait lasts: it blocks every
//   signal, touches no Python object and no interpreter state, and ends at
//   interpreter exit (end_idle_wait). Small calls neither arm nor postpone
//   it: they take nothing of what a large call kept, and a host that checks
//   one file at a time after checking its project would otherwise hold the
//   project's memory for as long as it keeps checking.
//
// The count is the engine's own, never the process's resident size, which
// moves with the host's own objects (the call's results among them, and the
// file buffers of the next call) and with what calls running at the same
// time take and release.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw::engine {

class CallMemory {
 public:
  // Inputs below this never leave enough behind to be worth a look.
  static constexpr size_t kWatchedBytes = size_t{256} << 10;
  // Idle heaps' resident memory kept for each thread of a call: its
  // scratch set's buffers and what the next call collects and reuses.
  static constexpr size_t kKeptPerThread = size_t{32} << 20;
  // What idle heaps hold grows with the call's width and its results (a
  // check of 100,000 small files with a worker per core on 8 cores leaves
  // 120 MiB, mostly results): beyond this, keeping it even for a while
  // costs the host more than the next such call would save (the trim and
  // the faults cost that call about 1%).
  static constexpr size_t kKeptMost = size_t{96} << 20;
  // Surplus from which a call gives the free memory back at once.
  static constexpr size_t kGrownBytes = size_t{16} << 20;

  CallMemory() = default;
  // A watched call's end: what it kept goes back once no watched call has
  // run for idle_give_back_ms().
  ~CallMemory();
  CallMemory(const CallMemory&) = delete;
  CallMemory& operator=(const CallMemory&) = delete;

  // Starts watching a call of `threads` analysis threads when
  // `input_bytes` reaches kWatchedBytes; `largest_bytes` is its largest
  // file's size (the input's, for a call on one file).
  void watch(size_t input_bytes, size_t threads, size_t largest_bytes);
  void watch(size_t input_bytes, size_t threads) { watch(input_bytes, threads, input_bytes); }
  bool watched() const { return watched_; }
  // Whether the call's input reached parse::kBigBytes (its buffers take
  // long to free).
  bool large() const { return large_; }
  // Whether the engine now holds kGrownBytes or more beyond what a call of
  // this one's width takes again, or the call ran on one thread and its
  // largest file reached parse::kBigBytes; false for a call not watched.
  // Asked once the call's own buffers are freed.
  bool left_much() const;

 private:
  bool watched_ = false;
  bool large_ = false;
  bool big_file_ = false;
  size_t threads_ = 0;
};

// The free memory that the engine holds beyond what a call of `threads`
// threads takes again (see CallMemory).
size_t surplus_bytes(size_t threads) noexcept;

// Frees the idle stacks and scratch sets beyond the pools' bounds, collects
// what was freed into idle heaps and gives their free memory and that of
// every malloc arena back to the system (never with the interpreter lock
// held: it takes milliseconds after a large call).
void give_back_free_memory() noexcept;

// What give_back_free_memory gives back, and the cached mappings of large
// blocks besides: what the engine keeps once calls have stopped is the
// pools' bounds (a stack and a scratch set per core, kCachedSegmentBytes of
// segments) and the blocks still live.
void give_back_idle_memory() noexcept;

// How long what watched calls kept waits for the next one: kIdleGiveBackMs,
// or what set_idle_give_back_ms chose (for tests).
inline constexpr uint64_t kIdleGiveBackMs = 5000;
uint64_t idle_give_back_ms() noexcept;
void set_idle_give_back_ms(uint64_t ms) noexcept;

// The waiting thread's name, as /proc/<pid>/task/<tid>/comm shows it (at
// most 15 bytes).
inline constexpr char kIdleThreadName[] = "tidewright-idle";

// Whether a give-back waits for calls to stop (the waiting thread runs, or
// a child of fork() inherited the wait, which its next call of any size
// starts again); for tests.
bool idle_give_back_pending() noexcept;

// Ends the waiting thread and keeps any other from starting until
// resume_idle_wait: at interpreter exit, so that no thread of the module
// outlives the interpreter. A thread that is giving memory back at that
// moment is not waited for (the process's exit ends it, or it ends once
// done).
void end_idle_wait() noexcept;
// Lets the waiting thread start again: an interpreter initialised anew in
// the same process imports the module again.
void resume_idle_wait() noexcept;

}  // namespace tw::engine
