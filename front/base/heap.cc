// Segments, runs and heaps, and the operator new that routes every block.
//
// A segment is 2 MiB of memory, aligned to its size, in 32 granules of
// 64 KiB; its record (which granules are in runs, one run record per
// granule) lives apart, in memory of malloc's, so that all 32 granules hold
// runs and two blocks of 1 MiB share a segment. A block carries no header:
// its run is found from its address (the segment's record through the page
// map, then the record of the granule the block starts in).
//
// Every segment has one owner heap until it is free again; only the thread
// that leases the heap (or a holder of the idle list's lock, for a heap that
// no thread leases, or of the shared heap's lock) touches its records. A
// free by any other thread pushes the block onto its run's atomic list of
// remote frees and, when that list was empty, the run onto its heap's
// atomic list of runs with remote frees; the owner takes both lists whole
// (so no pop ever races a push), and a run is released only once every
// block it handed out is back, so no remote free can meet a released run.
//
// The page map tells the heap's addresses from malloc's: one 64-bit entry
// per 2 MiB of address space (0 for memory not mapped here, a segment's
// record with its lowest bit set, or the length of a block's own mapping),
// in tables of 64 GiB of address space mapped on first use and kept.
#include "front/base/heap.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <type_traits>

#include "front/base/big_buffer.h"
#include "front/base/idle_list.h"

// The build can leave operator new alone (cmake -DTW_THREAD_HEAP=OFF), so
// that the same sources with the C library's malloc can be measured
// against these heaps. The sanitizers' runtimes define operator new
// themselves (their allocator must see every block): there the heap serves
// only the blocks asked of it directly, as its tests do.
#if defined(TW_THREAD_HEAP) && !TW_THREAD_HEAP
#define TW_HEAP_SERVES_NEW 0
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TW_HEAP_SERVES_NEW 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TW_HEAP_SERVES_NEW 0
#endif
#endif
#ifndef TW_HEAP_SERVES_NEW
#define TW_HEAP_SERVES_NEW 1
#endif

namespace tw::parse::heap {

struct Heap;

namespace {

constexpr unsigned kGranules = kSegmentBytes / kGranuleBytes;
constexpr unsigned kGranuleShift = std::countr_zero(kGranuleBytes);
constexpr unsigned kSegmentShift = std::countr_zero(kSegmentBytes);
static_assert(kGranules == 32, "a segment's granules fit one 32-bit map");
constexpr uint32_t kAllGranules = ~uint32_t{0};

// ---- Size classes: 16-byte steps up to 256, then four per doubling.

constexpr unsigned kSteppedClasses = 16;
constexpr unsigned kClasses = kSteppedClasses + 4 * 6;  // up to 16 KiB
constexpr uint16_t kMediumClass = 0xFFFF;

constexpr uint32_t class_bytes_of(unsigned cls) {
  if (cls < kSteppedClasses) return 16 * (cls + 1);
  unsigned doubling = (cls - kSteppedClasses) / 4;  // 0: (256, 512]
  unsigned step = (cls - kSteppedClasses) % 4 + 1;
  uint32_t half = uint32_t{256} << doubling;
  return half + step * (half / 4);
}
static_assert(class_bytes_of(kClasses - 1) == kSmallBytes);

struct ClassTable {
  uint32_t bytes[kClasses];
  constexpr ClassTable() : bytes{} {
    for (unsigned c = 0; c < kClasses; ++c) bytes[c] = class_bytes_of(c);
  }
};
constexpr ClassTable kClassTable;

inline unsigned class_of(size_t n) {
  if (n <= 256) return n == 0 ? 0 : static_cast<unsigned>((n - 1) >> 4);
  unsigned width = static_cast<unsigned>(std::bit_width(n - 1));  // 2^(width-1) < n <= 2^width
  size_t half = size_t{1} << (width - 1);
  return kSteppedClasses + (width - 9) * 4 + static_cast<unsigned>((n - 1 - half) / (half / 4));
}

// ---- Records.

struct Block {
  Block* next;
};

struct Run {
  Block* free = nullptr;  // the owner's free blocks
  Heap* owner = nullptr;
  char* base = nullptr;  // the run's first byte
  Run* prev = nullptr;   // in its bin's list of runs with room
  Run* next = nullptr;
  std::atomic<Block*> remote{nullptr};  // blocks other threads freed
  Run* delayed_next = nullptr;          // in the owner's list of runs with remote frees
  uint32_t used = 0;                    // blocks out, as the owner counts them
  uint32_t bump = 0;                    // offset of the first block never handed out
  uint32_t end = 0;                     // offset past the last whole block
  uint16_t cls = 0;
  uint8_t granules = 0;  // 0: no run starts at this granule
  bool listed = false;
};

struct Segment {
  char* base = nullptr;
  Heap* owner = nullptr;
  Segment* prev = nullptr;  // in the owner's list of segments with granules to give
  Segment* next = nullptr;  // (or on a list of segments to unmap)
  uint32_t used_map = 0;    // granules in runs
  uint32_t cold_map = 0;    // free granules given back to the system
  bool listed = false;
  Run runs[kGranules];
};

struct Bin {
  Run* current = nullptr;  // where blocks are taken from
  Run* room = nullptr;     // other runs with free blocks
};

// ---- The page map.

constexpr unsigned kAddressBits = 47;
constexpr unsigned kTableBits = 36;
constexpr size_t kTables = size_t{1} << (kAddressBits - kTableBits);
constexpr size_t kEntries = size_t{1} << (kTableBits - kSegmentShift);
constexpr size_t kTableBytes = kEntries * sizeof(uint64_t);

std::atomic<uint64_t*> g_tables[kTables];

uint64_t* table_of(uintptr_t at, bool make) noexcept {
  const size_t i = at >> kTableBits;
  if (i >= kTables) return nullptr;
  uint64_t* t = g_tables[i].load(std::memory_order_acquire);
  if (t != nullptr || !make) return t;
  void* m = mmap(nullptr, kTableBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  auto* fresh = static_cast<uint64_t*>(m);
  if (g_tables[i].compare_exchange_strong(t, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
    return fresh;
  munmap(m, kTableBytes);
  return t;
}

uint64_t entry_of(const void* p) noexcept {
  const auto at = reinterpret_cast<uintptr_t>(p);
  uint64_t* t = table_of(at, false);
  if (t == nullptr) return 0;
  return std::atomic_ref<uint64_t>(t[(at >> kSegmentShift) & (kEntries - 1)]).load(std::memory_order_acquire);
}

bool set_entry(const void* p, uint64_t value) noexcept {
  const auto at = reinterpret_cast<uintptr_t>(p);
  uint64_t* t = table_of(at, value != 0);
  if (t == nullptr) return value == 0;
  std::atomic_ref<uint64_t>(t[(at >> kSegmentShift) & (kEntries - 1)]).store(value, std::memory_order_release);
  return true;
}

bool is_segment_entry(uint64_t e) { return (e & 1) != 0; }
Segment* segment_of_entry(uint64_t e) { return reinterpret_cast<Segment*>(e & ~uint64_t{1}); }

}  // namespace

struct Heap {
  Bin bins[kClasses];
  size_t segments = 0;      // owned
  size_t cold_granules = 0;  // of the owned segments, given back to the system
  Segment* room = nullptr;  // owned segments with granules to give
  std::atomic<Run*> delayed{nullptr};
  Heap* next_idle = nullptr;
};

namespace {

// ---- Process-wide state: constant-initialised and never destroyed, since
// threads may still free blocks while the process runs its exit handlers.

// A freed mapping in the cache, recorded in its own first bytes.
struct Mapping {
  Mapping* next;
  size_t size;
};

// Free segments that the cache keeps (see below).
constexpr size_t kKeptSegments = kCachedSegmentBytes / kSegmentBytes;
constexpr size_t kMostSegments = kMostCachedSegmentBytes / kSegmentBytes;

struct Shared {
  // Free segments, and the mappings of freed blocks, the newest first.
  std::mutex cache_lock;
  IdleList<Segment, kMostSegments> cache;
  Mapping* mappings = nullptr;
  size_t mapped_bytes = 0;
  std::mutex idle_lock;
  Heap* idle = nullptr;
  size_t idle_count = 0;
  // The heap of threads without a lease, for their blocks of kCommonBytes
  // or more; made on first use.
  std::mutex common_lock;
  Heap* common = nullptr;
  std::atomic<size_t> heaps{0};
  std::atomic<size_t> segments{0};
  std::atomic<size_t> segments_mapped{0};
};
constinit Shared g_shared;
static_assert(std::is_trivially_destructible_v<Shared>);

thread_local Heap* t_heap = nullptr;

}  // namespace

void hold_across_fork() noexcept {
  // A fork while another thread holds a lock would leave the child's lock
  // held forever; holding them across the fork leaves them consistent.
  // Heaps that the parent's other threads lease are lost to the child, with
  // their memory.
  static const bool registered = [] {
    pthread_atfork(
        [] {
          g_shared.common_lock.lock();
          g_shared.idle_lock.lock();
          g_shared.cache_lock.lock();
        },
        [] {
          g_shared.cache_lock.unlock();
          g_shared.idle_lock.unlock();
          g_shared.common_lock.unlock();
        },
        [] {
          g_shared.cache_lock.unlock();
          g_shared.idle_lock.unlock();
          g_shared.common_lock.unlock();
        });
    return true;
  }();
  (void)registered;
}

namespace {

uint32_t granule_mask(unsigned at, unsigned count) {
  return static_cast<uint32_t>(((uint64_t{1} << count) - 1) << at);
}
// The first of `count` granules in a row that are in no run and resident,
// or -1.
int free_granules(const Segment* s, unsigned count) {
  uint32_t starts = ~(s->used_map | s->cold_map);
  for (unsigned i = 1; i < count && starts != 0; ++i) starts &= starts >> 1;
  return starts == 0 ? -1 : std::countr_zero(starts);
}
bool can_give(const Segment* s) { return (s->used_map | s->cold_map) != kAllGranules; }

// ---- Segments.

Segment* map_segment() noexcept {
  void* record = std::calloc(1, sizeof(Segment));
  if (record == nullptr) return nullptr;
  void* m = map_huge(kSegmentBytes);
  if (m == nullptr) {
    std::free(record);
    return nullptr;
  }
  auto* s = new (record) Segment();
  s->base = static_cast<char*>(m);
  for (unsigned g = 0; g < kGranules; ++g) s->runs[g].base = s->base + (size_t{g} << kGranuleShift);
  if (!set_entry(m, reinterpret_cast<uint64_t>(s) | 1)) {
    munmap(m, kSegmentBytes);
    std::free(record);
    return nullptr;
  }
  g_shared.segments.fetch_add(1, std::memory_order_relaxed);
  g_shared.segments_mapped.fetch_add(1, std::memory_order_relaxed);
  return s;
}

void unmap_segment(Segment* s) noexcept {
  set_entry(s->base, 0);
  munmap(s->base, kSegmentBytes);
  std::free(s);
  g_shared.segments.fetch_sub(1, std::memory_order_relaxed);
}

// The lists of segments (a heap's with room) and of runs (a
// bin's with room): doubly linked through the records' prev and next, with
// `listed` telling whether a record is on one.
template <typename T>
void list_add(T*& head, T* x) {
  x->prev = nullptr;
  x->next = head;
  if (head != nullptr) head->prev = x;
  head = x;
  x->listed = true;
}

template <typename T>
void list_remove(T*& head, T* x) {
  if (x->prev != nullptr) {
    x->prev->next = x->next;
  } else {
    head = x->next;
  }
  if (x->next != nullptr) x->next->prev = x->prev;
  x->prev = x->next = nullptr;
  x->listed = false;
}

// ---- The cache.
//
// Free segments come to the cache when a thread's lease ends, and wait there
// for the next threads: kCachedSegmentBytes of them for good, and up to
// kMostCachedSegmentBytes while threads go on taking them (more threads at
// once than the cores, each with segments of its own), the oldest of those
// given back to the system once unused for keep_idle_ms() or when a sweep
// sheds them. A segment taken from the cache is resident: the next thread
// takes no page fault on it, where a fresh one costs a huge page zeroed
// and mmap and munmap calls, which every page fault of every other thread
// waits for.

// Bytes the cache counts against kCachedBytes: its mappings and the
// segments it keeps for good.
size_t counted_bytes() {
  return g_shared.mapped_bytes + std::min(g_shared.cache.size(), kKeptSegments) * kSegmentBytes;
}

// Moves onto `surplus` the cached segments beyond those kept for good that
// came `keep` milliseconds or more before `now`, the oldest first.
void shed_segments(uint64_t now, uint64_t keep, Segment*& surplus) {
  Segment* shed[kShedAtOnce];
  size_t n = 0;
  do {
    n = g_shared.cache.shed(kKeptSegments, now, keep, shed, kShedAtOnce);
    for (size_t i = 0; i < n; ++i) {
      shed[i]->next = surplus;
      surplus = shed[i];
    }
  } while (n == kShedAtOnce);
}

// A free segment for `h`: a cached one (resident already) or a new one.
Segment* take_segment(Heap* h) noexcept {
  Segment* s = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_shared.cache_lock);
    s = g_shared.cache.take();
  }
  if (s == nullptr) s = map_segment();
  if (s == nullptr) return nullptr;
  s->owner = h;
  ++h->segments;
  list_add(h->room, s);
  return s;
}

// A cached mapping of exactly `size` bytes (its page-map entry kept), or
// null.
void* take_mapping(size_t size) noexcept {
  std::lock_guard<std::mutex> hold(g_shared.cache_lock);
  for (Mapping** link = &g_shared.mappings; *link != nullptr; link = &(*link)->next) {
    Mapping* m = *link;
    if (m->size != size) continue;
    *link = m->next;
    g_shared.mapped_bytes -= size;
    return m;
  }
  return nullptr;
}

// Takes the oldest cached mappings out until `need` more bytes fit the
// cache, onto `evicted`; false if they do not fit even then.
bool make_room(size_t need, Mapping*& evicted) {
  while (counted_bytes() + need > kCachedBytes) {
    Mapping** oldest = &g_shared.mappings;
    if (*oldest == nullptr) return false;
    while ((*oldest)->next != nullptr) oldest = &(*oldest)->next;
    Mapping* m = *oldest;
    *oldest = nullptr;
    g_shared.mapped_bytes -= m->size;
    m->next = evicted;
    evicted = m;
  }
  return true;
}

void unmap_mappings(Mapping* list) noexcept {
  while (list != nullptr) {
    Mapping* next = list->next;
    const size_t size = list->size;
    set_entry(list, 0);
    munmap(list, size);
    list = next;
  }
}

void unmap_all(Segment* list) noexcept {
  while (list != nullptr) {
    Segment* next = list->next;
    unmap_segment(list);
    list = next;
  }
}

// A freed block's mapping: into the cache (newest first, displacing the
// oldest mappings there), unless it would take more than half of it.
void release_mapping(void* p, size_t size) noexcept {
  Mapping* evicted = nullptr;
  bool kept = false;
  if (size <= kCachedBytes / 2) {
    std::lock_guard<std::mutex> hold(g_shared.cache_lock);
    if (make_room(size, evicted)) {
      auto* m = static_cast<Mapping*>(p);
      m->next = g_shared.mappings;
      m->size = size;
      g_shared.mappings = m;
      g_shared.mapped_bytes += size;
      kept = true;
    }
  }
  unmap_mappings(evicted);
  if (!kept) {
    set_entry(p, 0);
    munmap(p, size);
  }
}

// A free segment leaves its heap: into the cache when it is wholly resident
// and the cache has room (the segments it keeps for good make room by
// taking out the oldest mappings), else onto `surplus`, as are the cached
// segments that stayed unused too long; the caller unmaps `surplus` outside
// any lock.
void give_segment(Heap* h, Segment* s, Segment*& surplus) noexcept {
  list_remove(h->room, s);
  s->owner = nullptr;
  --h->segments;
  h->cold_granules -= static_cast<size_t>(std::popcount(s->cold_map));
  bool kept = false;
  Mapping* evicted = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_shared.cache_lock);
    const uint64_t now = idle_clock_ms();
    if (s->cold_map == 0) {
      // A segment kept for good makes room among the mappings first.
      if (g_shared.cache.size() < kKeptSegments) make_room(kSegmentBytes, evicted);
      kept = g_shared.cache.put(s, now);
    }
    shed_segments(now, keep_idle_ms(), surplus);
  }
  unmap_mappings(evicted);
  if (!kept) {
    s->next = surplus;
    surplus = s;
  }
}

// ---- Runs.

// A run of `granules` for `h`, from the first of its segments with room
// (fresh and freed segments come first, so that a call's blocks gather in
// few of them).
Run* new_run(Heap* h, unsigned granules, uint16_t cls) noexcept {
  Segment* s = h->room;
  int at = -1;
  // A run of several granules may not fit the first segments with room;
  // after a few, a fresh segment costs less than the search.
  for (int looked = 0; s != nullptr && looked < 8; s = s->next, ++looked) {
    at = free_granules(s, granules);
    if (at >= 0) break;
  }
  if (at < 0) {
    s = take_segment(h);
    if (s == nullptr) return nullptr;
    at = free_granules(s, granules);
  }
  s->used_map |= granule_mask(static_cast<unsigned>(at), granules);
  if (!can_give(s)) list_remove(h->room, s);
  Run* r = &s->runs[at];
  r->free = nullptr;
  r->owner = h;
  r->prev = r->next = nullptr;
  r->remote.store(nullptr, std::memory_order_relaxed);
  r->delayed_next = nullptr;
  r->used = 0;
  r->bump = 0;
  r->cls = cls;
  r->granules = static_cast<uint8_t>(granules);
  r->listed = false;
  if (cls == kMediumClass) {
    r->end = 0;
  } else {
    const uint32_t size = kClassTable.bytes[cls];
    r->end = static_cast<uint32_t>(kGranuleBytes / size * size);
  }
  return r;
}

void release_run(Heap* h, Segment* s, Run* r) noexcept {
  s->used_map &= ~granule_mask(static_cast<unsigned>(r - s->runs), r->granules);
  r->granules = 0;
  r->owner = nullptr;
  if (!s->listed) list_add(h->room, s);
}

// A block back to its run, by the heap's owner.
void free_local(Heap* h, Segment* s, Run* r, Block* b) noexcept {
  if (r->cls == kMediumClass) {
    release_run(h, s, r);
    return;
  }
  b->next = r->free;
  r->free = b;
  --r->used;
  Bin& bin = h->bins[r->cls];
  if (r == bin.current) return;
  if (r->used == 0) {
    if (r->listed) list_remove(bin.room, r);
    release_run(h, s, r);
  } else if (!r->listed) {
    list_add(bin.room, r);
  }
}

Segment* segment_holding(const Run* r) { return segment_of_entry(entry_of(r->base)); }

// A block back to its run, by any other thread.
//
// The push publishes the block's link (release). When it finds the list
// empty, the run goes onto its heap's list through r->delayed_next, which
// the owner read while it last took the run's blocks: the push must also
// acquire the empty list that the owner's exchange left (which released
// that read), or the write below would race the owner's read.
void free_remote(Run* r, Block* b) noexcept {
  Block* old = r->remote.load(std::memory_order_relaxed);
  do {
    b->next = old;
  } while (!r->remote.compare_exchange_weak(old, b, std::memory_order_acq_rel, std::memory_order_relaxed));
  if (old != nullptr) return;  // the run is on its heap's list already
  Heap* h = r->owner;
  Run* head = h->delayed.load(std::memory_order_relaxed);
  do {
    r->delayed_next = head;
  } while (!h->delayed.compare_exchange_weak(head, r, std::memory_order_release, std::memory_order_relaxed));
}

// Takes back the blocks other threads freed.
void collect(Heap* h) noexcept {
  // Only a hint: a run pushed just after it was read waits for the next
  // collect.
  if (h->delayed.load(std::memory_order_relaxed) == nullptr) return;
  // Acquires the runs' delayed_next links that the pushes released.
  Run* r = h->delayed.exchange(nullptr, std::memory_order_acquire);
  while (r != nullptr) {
    // Read before the run's blocks are taken: a later remote free puts the
    // run on the list again, through this field.
    Run* next = r->delayed_next;
    // Acquires the blocks' links; releases the read above to the next
    // push that finds the list empty.
    Block* b = r->remote.exchange(nullptr, std::memory_order_acq_rel);
    Segment* s = segment_holding(r);
    while (b != nullptr) {
      Block* after = b->next;
      free_local(h, s, r, b);
      b = after;
    }
    r = next;
  }
}

inline void* take_from(Run* r, uint32_t size) {
  if (Block* b = r->free) {
    r->free = b->next;
    ++r->used;
    return b;
  }
  if (r->bump < r->end) {
    char* p = r->base + r->bump;
    r->bump += size;
    ++r->used;
    return p;
  }
  return nullptr;
}

void* allocate_small_slow(Heap* h, unsigned cls) noexcept {
  const uint32_t size = kClassTable.bytes[cls];
  collect(h);
  Bin& bin = h->bins[cls];
  if (bin.current != nullptr) {
    if (void* p = take_from(bin.current, size)) return p;
  }
  // The current run is full: it leaves the bin until a block of it is
  // freed.
  Run* next = bin.room;
  if (next != nullptr) {
    list_remove(bin.room, next);
  } else {
    next = new_run(h, 1, static_cast<uint16_t>(cls));
    if (next == nullptr) return nullptr;
  }
  bin.current = next;
  return take_from(next, size);
}

void* allocate_in(Heap* h, size_t bytes) noexcept {
  if (bytes <= kSmallBytes) {
    const unsigned cls = class_of(bytes);
    if (Run* r = h->bins[cls].current) {
      if (void* p = take_from(r, kClassTable.bytes[cls])) return p;
    }
    return allocate_small_slow(h, cls);
  }
  collect(h);
  Run* r = new_run(h, static_cast<unsigned>((bytes + kGranuleBytes - 1) >> kGranuleShift), kMediumClass);
  if (r == nullptr) return nullptr;
  r->used = 1;
  return r->base;
}

// What a heap keeps when no thread leases it: the runs with live blocks and
// the segments that hold them. Free segments go to the cache or onto
// `surplus`; with `cool`, the free granules of the segments kept are given
// back to the system too.
void settle(Heap* h, bool cool, Segment*& surplus) noexcept {
  collect(h);
  for (Bin& bin : h->bins) {
    Run* r = bin.current;
    if (r != nullptr && r->used == 0) {
      bin.current = nullptr;
      release_run(h, segment_holding(r), r);
    }
  }
  Segment* s = h->room;
  while (s != nullptr) {
    Segment* next = s->next;
    if (s->used_map == 0) {
      give_segment(h, s, surplus);
    } else if (cool) {
      // Whole granules at a time: the system then splits the segment's
      // huge page, and the granules stay out of use (cold) until the
      // segment is free again and unmapped. The segment leaves huge pages
      // for good, or the kernel's collapsing thread would make it whole
      // again, cold granules included (it fills up to 511 of a huge page's
      // 512 pages with zeros).
      uint32_t warm = ~(s->used_map | s->cold_map);
#ifdef MADV_NOHUGEPAGE
      if (warm != 0 && s->cold_map == 0) madvise(s->base, kSegmentBytes, MADV_NOHUGEPAGE);
#endif
      while (warm != 0) {
        unsigned at = static_cast<unsigned>(std::countr_zero(warm));
        unsigned count = static_cast<unsigned>(std::countr_one(warm >> at));
        madvise(s->base + (size_t{at} << kGranuleShift), size_t{count} << kGranuleShift, MADV_DONTNEED);
        s->cold_map |= granule_mask(at, count);
        h->cold_granules += count;
        warm &= ~granule_mask(at, count);
      }
      list_remove(h->room, s);
    }
    s = next;
  }
}

Heap* make_heap() noexcept {
  void* m = std::calloc(1, sizeof(Heap));
  if (m == nullptr) return nullptr;
  g_shared.heaps.fetch_add(1, std::memory_order_relaxed);
  return new (m) Heap();
}

// A block of the common heap, for a thread without a lease. Its free
// segments go back to the cache at once: it has no lease whose end would
// return them.
void* allocate_common(size_t bytes) noexcept {
  hold_across_fork();
  Segment* surplus = nullptr;
  void* p = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_shared.common_lock);
    if (g_shared.common == nullptr) g_shared.common = make_heap();
    if (g_shared.common != nullptr) {
      p = allocate_in(g_shared.common, bytes);
      settle(g_shared.common, false, surplus);
    }
  }
  unmap_all(surplus);
  return p;
}

}  // namespace

// ---- Interface.

void* allocate(size_t bytes) noexcept {
  // Where a segment or a mapping cannot be had (the address space is
  // nearly exhausted), malloc may still find room: a thread then goes on
  // as it would without a heap.
  if (bytes > kMostBytes) {
    if (bytes <= (size_t(-1) >> 2)) {
      const size_t size = (bytes + kSegmentBytes - 1) & ~(kSegmentBytes - 1);
      if (void* p = take_mapping(size)) return p;
      if (void* p = map_huge(size)) {
        if (set_entry(p, size)) return p;
        munmap(p, size);
      }
    }
  } else if (Heap* h = t_heap) {
    if (void* p = allocate_in(h, bytes)) return p;
  } else if (bytes >= kCommonBytes) {
    if (void* p = allocate_common(bytes)) return p;
  }
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  const uint64_t e = entry_of(p);
  if (e == 0) {
    std::free(p);
  } else if (!is_segment_entry(e)) {
    release_mapping(p, e);
  } else {
    Segment* s = segment_of_entry(e);
    Run* r = &s->runs[(reinterpret_cast<uintptr_t>(p) >> kGranuleShift) & (kGranules - 1)];
    Heap* h = t_heap;
    if (h != nullptr && r->owner == h) {
      free_local(h, s, r, static_cast<Block*>(p));
    } else {
      free_remote(r, static_cast<Block*>(p));
    }
  }
}

Owner owner_of(const void* p) noexcept {
  const uint64_t e = entry_of(p);
  if (e == 0) return Owner::Malloc;
  return is_segment_entry(e) ? Owner::Heap : Owner::Mapping;
}

Lease::Lease() noexcept {
  if (t_heap != nullptr) return;
  hold_across_fork();
  Heap* h = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_shared.idle_lock);
    if (g_shared.idle != nullptr) {
      h = g_shared.idle;
      g_shared.idle = h->next_idle;
      --g_shared.idle_count;
    }
  }
  if (h == nullptr) h = make_heap();
  if (h == nullptr) return;
  t_heap = h;
  owns_ = true;
}

Lease::~Lease() {
  if (!owns_) return;
  Heap* h = t_heap;
  t_heap = nullptr;
  Segment* surplus = nullptr;
  settle(h, false, surplus);
  {
    std::lock_guard<std::mutex> hold(g_shared.idle_lock);
    h->next_idle = g_shared.idle;
    g_shared.idle = h;
    ++g_shared.idle_count;
  }
  unmap_all(surplus);
}

void sweep() noexcept {
  hold_across_fork();
  Segment* surplus = nullptr;
  // The caller's own heap too: a trim runs on a thread of its own, which
  // leases the heap the call just gave back.
  if (Heap* own = t_heap) settle(own, true, surplus);
  {
    std::lock_guard<std::mutex> hold(g_shared.common_lock);
    if (g_shared.common != nullptr) settle(g_shared.common, true, surplus);
  }
  {
    std::lock_guard<std::mutex> hold(g_shared.idle_lock);
    for (Heap* h = g_shared.idle; h != nullptr; h = h->next_idle) settle(h, true, surplus);
  }
  {
    std::lock_guard<std::mutex> hold(g_shared.cache_lock);
    shed_segments(idle_clock_ms(), 0, surplus);
  }
  unmap_all(surplus);
}

void drop_cached_mappings() noexcept {
  hold_across_fork();
  Mapping* all = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_shared.cache_lock);
    all = g_shared.mappings;
    g_shared.mappings = nullptr;
    g_shared.mapped_bytes = 0;
  }
  unmap_mappings(all);
}

namespace {
size_t resident_bytes(const Heap* h) {
  return h->segments * kSegmentBytes - h->cold_granules * kGranuleBytes;
}
}  // namespace

Stats stats() noexcept {
  Stats s{};
  s.segments = g_shared.segments.load(std::memory_order_relaxed);
  s.segments_mapped = g_shared.segments_mapped.load(std::memory_order_relaxed);
  s.heaps = g_shared.heaps.load(std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> hold(g_shared.cache_lock);
    s.cached_segments = g_shared.cache.size();
    s.cached_bytes = g_shared.cache.size() * kSegmentBytes + g_shared.mapped_bytes;
  }
  {
    std::lock_guard<std::mutex> hold(g_shared.common_lock);
    if (g_shared.common != nullptr) s.idle_segments += g_shared.common->segments;
  }
  {
    std::lock_guard<std::mutex> hold(g_shared.idle_lock);
    s.idle_heaps = g_shared.idle_count;
    for (Heap* h = g_shared.idle; h != nullptr; h = h->next_idle) s.idle_segments += h->segments;
  }
  return s;
}

IdleResident idle_resident(size_t recent) noexcept {
  IdleResident r{0, 0};
  {
    std::lock_guard<std::mutex> hold(g_shared.common_lock);
    if (g_shared.common != nullptr) r.others += resident_bytes(g_shared.common);
  }
  std::lock_guard<std::mutex> hold(g_shared.idle_lock);
  size_t seen = 0;
  for (Heap* h = g_shared.idle; h != nullptr; h = h->next_idle, ++seen)
    (seen < recent ? r.recent : r.others) += resident_bytes(h);
  return r;
}

bool serves_operator_new() noexcept { return TW_HEAP_SERVES_NEW != 0; }

}  // namespace tw::parse::heap

#if TW_HEAP_SERVES_NEW

namespace {

void* new_block(size_t bytes) {
  for (;;) {
    if (void* p = tw::parse::heap::allocate(bytes)) return p;
    // The new-handler, if any, gets its chance to free memory before the
    // failure is std::bad_alloc.
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

// The replacements: the array and no-throw forms of the C++ runtime call
// these. The aligned forms keep the runtime's own (aligned_alloc and free),
// which the engine does not use for anything large. The module exports
// none of them: the host's own code never meets them.
void* operator new(size_t bytes) { return new_block(bytes); }
void operator delete(void* p) noexcept { tw::parse::heap::release(p); }
void operator delete(void* p, size_t) noexcept { tw::parse::heap::release(p); }

#endif
