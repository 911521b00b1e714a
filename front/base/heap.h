// The heap of analysis threads: blocks in segments of 2 MiB that a call
// gives back when it ends, instead of the C library's per-thread arenas.
//
// glibc gives every thread an arena of its own and keeps the top of that
// arena resident below its trim threshold, which it raises (up to 64 MiB)
// whenever a block that it had mapped is freed; malloc_trim does not reach
// the top of a thread's arena at all. Once the host had freed one large
// object, a thread that analysed a file of several megabytes left tens of
// megabytes resident in its arena, and a burst of such calls from eight
// threads hundreds. The thresholds are the host's to choose, not the
// engine's, so the threads the engine starts allocate here instead:
//
// - A thread holds a Lease on a heap for its whole body. Blocks of up to
//   kSmallBytes come from runs of one size class (one granule of 64 KiB
//   each), larger ones up to kMostBytes from runs of whole granules of their
//   own; runs are carved from segments of 32 granules, aligned to 2 MiB and
//   marked for transparent huge pages, so that touching a segment costs one
//   page fault, not 512 (on a virtual machine a page fault costs more than
//   the work of a short call).
// - A block freed by another thread (a row that the calling thread frees
//   after the call) goes onto its run's list of remote frees, which the
//   owner collects; no free ever waits for a lock.
// - When a lease ends, the runs without live blocks go back to their
//   segments, and segments without runs to a process-wide cache, where the
//   next threads find them resident. The cache keeps kCachedSegmentBytes
//   of them for good. A host that calls from several threads at once runs
//   more threads than the cores (eight calls with a worker per core run 64),
//   each with segments of its own: beyond kCachedSegmentBytes the cache
//   keeps what the threads go on taking, up to kMostCachedSegmentBytes, and
//   gives back to the system the segments that nobody took for
//   keep_idle_ms() (a second; it looks whenever a segment comes back), and
//   all of them at a sweep: when the last thread of a burst is joined, or
//   after a large call. Mapping a segment afresh for every thread and
//   unmapping it at its end would cost each thread a huge page zeroed and
//   mmap and munmap calls, each of which takes the lock that every page
//   fault of every other thread needs: with eight calling threads, a third
//   of the throughput of the C library's malloc. What a call took beyond
//   the cache and beyond the blocks still live goes back at the latest when
//   its burst or its large call ends, or once calls have stopped for a few
//   seconds (engine/base/call_memory.h), whatever the host did to malloc;
//   the cached mappings go then too.
// - Heaps are kept between leases (as many as threads ever leased at once,
//   never freed), so that a block freed long after its thread ended still
//   finds its heap; a new lease takes the heap whose lease ended last. An
//   idle heap's remote frees are collected when it is leased again, or by
//   sweep(), which also gives the system the free granules of segments
//   that a few live blocks still hold.
//
// Threads without a lease (the host's threads, converting a call's
// arguments and results) get their blocks of kCommonBytes or more from a
// heap they share under a lock, and smaller ones from malloc: glibc maps
// a block of 128 KiB or more afresh unless the host has raised its
// threshold, which costs a call that converts many rows a page fault per
// 4 KiB. Blocks larger than kMostBytes get a mapping of their own on every
// thread, which goes to the same cache when freed (a call on a file of a
// megabyte takes several such blocks of a few megabytes, and their first
// touch would cost it several percent). The module's operator new and
// delete route every block (heap.cc); under the sanitizers, whose
// allocator must see every block, and in a build configured with
// -DTW_THREAD_HEAP=OFF (the same sources on malloc, to measure against),
// they are not replaced, and nothing comes from here but what is asked of
// allocate() directly.
#pragma once

#include <cstddef>

namespace tw::parse::heap {

// Largest block of a size class (four classes per doubling above 256
// bytes); larger blocks get a run of whole granules.
inline constexpr size_t kSmallBytes = size_t{16} << 10;
// The unit runs are made of, and the size of a small block's run.
inline constexpr size_t kGranuleBytes = size_t{64} << 10;
inline constexpr size_t kSegmentBytes = size_t{2} << 20;
// Largest block a heap serves: a whole segment.
inline constexpr size_t kMostBytes = kSegmentBytes;
// Blocks of threads without a lease from this size on come from a heap they
// share (below it, malloc serves them from memory its arenas keep).
inline constexpr size_t kCommonBytes = size_t{128} << 10;
// Free memory kept resident for the next calls, across all heaps: free
// segments (up to kCachedSegmentBytes), and the mappings of freed blocks
// larger than a segment.
inline constexpr size_t kCachedBytes = size_t{48} << 20;
inline constexpr size_t kCachedSegmentBytes = size_t{16} << 20;
// Free segments kept beyond kCachedSegmentBytes while threads go on taking
// them, the oldest given back once unused for keep_idle_ms()
// (front/base/idle_list.h): more threads at once than the cores each need
// segments of their own.
inline constexpr size_t kMostCachedSegmentBytes = size_t{512} << 20;

// A block of `bytes`: a mapping of its own when it is larger than
// kMostBytes; else from the calling thread's heap when it leases one, from
// the shared heap when it has kCommonBytes or more, from malloc otherwise
// (and whenever no segment or mapping can be had); null when the system has
// no room.
void* allocate(size_t bytes) noexcept;
// Frees a block of allocate(), from any thread.
void release(void* p) noexcept;

// Where a block of allocate() lives; for tests.
enum class Owner { Malloc, Heap, Mapping };
Owner owner_of(const void* p) noexcept;

// Gives the calling thread a heap until the lease ends (unless it has one).
// Without memory for a heap's records the thread goes without one.
class Lease {
 public:
  Lease() noexcept;
  ~Lease();
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

 private:
  bool owns_ = false;
};

// Collects the remote frees of every idle heap, returns the segments they
// free, gives the system the free granules of segments that live blocks
// still hold and the cached segments beyond kCachedSegmentBytes: after a
// large call (whose rows the calling thread frees after its thread has
// ended) and after a burst of threads. It costs the next calls page
// faults, so small calls never ask for it.
void sweep() noexcept;

// Gives the system the cached mappings of freed blocks larger than a
// segment, which the cache otherwise keeps for the next calls on files of
// a megabyte or more: once calls have stopped for a while.
void drop_cached_mappings() noexcept;

// Registers the fork handlers that hold the heaps' locks across fork(), so
// that a child never inherits one locked (the heaps do it on first use). A
// fork handler that needs the heaps (a give-back before the fork) calls it
// before registering its own: the system runs the handlers that prepare a
// fork in the reverse order of their registration.
void hold_across_fork() noexcept;

// Whether operator new serves blocks from here (false under the
// sanitizers and in a build with TW_THREAD_HEAP off); for tests, and for
// starting threads without a lease where nothing would come from it.
bool serves_operator_new() noexcept;

// For tests and for judging whether a call left much behind.
struct Stats {
  size_t segments;         // mapped: owned by heaps, or cached
  size_t segments_mapped;  // mapped so far, every one the cache could not give
  size_t cached_segments;  // free, in the cache
  size_t cached_bytes;     // in the cache: its segments and mappings
  size_t idle_segments;    // owned by heaps that no thread leases
  size_t heaps;            // made so far (never freed)
  size_t idle_heaps;
};
Stats stats() noexcept;

// The resident part of what idle heaps hold (their runs, free blocks and
// the garbage that other threads freed into them, but not the free granules
// that a sweep gave back to the system), split between the `recent` heaps
// whose leases ended last, which the next threads lease first, and the
// others (the heap that threads without a lease share among them).
struct IdleResident {
  size_t recent;
  size_t others;
};
IdleResident idle_resident(size_t recent) noexcept;

}  // namespace tw::parse::heap
