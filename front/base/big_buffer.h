// Memory for large buffers: a mapping of their own, in huge pages where the
// system allows.
//
// A file of several megabytes needs buffers of tens of megabytes (token
// arrays, arena blocks, the lint pass's tables). Their pages are touched for
// the first time in every call, since no pool keeps that much between calls,
// and with 4 KiB pages the page faults and TLB misses of that first touch
// cost more than the work done on them: the cost per MB of one large file
// grew to twice that of a small one. A buffer of kBigBytes or more therefore
// gets a mapping aligned to 2 MiB with MADV_HUGEPAGE, which the kernel backs
// with huge pages when transparent huge pages are enabled ("always" or
// "madvise"); otherwise it is an ordinary mapping. Smaller buffers come from
// operator new, which serves an analysis thread from its heap (segments of
// 2 MiB in huge pages, front/base/heap.h) and gives a block larger than a
// segment a mapping like these.
//
// big_allocate throws std::bad_alloc when the system has no room (the
// module's MemoryError); big_release must get the size given to
// big_allocate.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace tw::parse {

// Buffers of at least this many bytes get a mapping of their own.
inline constexpr size_t kBigBytes = size_t{4} << 20;

void* big_allocate(size_t bytes);
void big_release(void* p, size_t bytes) noexcept;
// A mapping of `size` bytes (a multiple of 2 MiB) starting on a huge-page
// boundary and marked for huge pages; null when the system has no room.
void* map_huge(size_t size) noexcept;

inline void* buffer_allocate(size_t bytes) {
  return bytes >= kBigBytes ? big_allocate(bytes) : ::operator new(bytes);
}
inline void buffer_release(void* p, size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes >= kBigBytes) {
    big_release(p, bytes);
  } else {
    ::operator delete(p);
  }
}

// An allocator for containers that may grow large.
template <class T>
struct BufferAllocator {
  using value_type = T;
  BufferAllocator() noexcept = default;
  template <class U>
  BufferAllocator(const BufferAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(buffer_allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { buffer_release(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const BufferAllocator<U>&) const noexcept {
    return true;
  }
};

// A vector whose storage, once large, lives in huge pages.
template <class T>
using BigVector = std::vector<T, BufferAllocator<T>>;

}  // namespace tw::parse
