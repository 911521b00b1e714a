#include "front/base/big_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace tw::parse {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

size_t mapped_size(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* map_huge(size_t size) noexcept {
  // Map one huge page more than needed and give back the ends, so that the
  // buffer starts on a huge-page boundary: a huge page can only back an
  // aligned 2 MiB range that lies wholly inside the mapping.
  const size_t span = size + kHugePage;
  if (span < size) return nullptr;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + span;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  void* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  // Only a hint: where huge pages are off, the mapping works as it is.
  madvise(p, size, MADV_HUGEPAGE);
#endif
  return p;
}

void* big_allocate(size_t bytes) {
  if (bytes > (size_t(-1) >> 2)) throw std::bad_alloc();
  void* p = map_huge(mapped_size(bytes));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void big_release(void* p, size_t bytes) noexcept {
  if (p != nullptr) munmap(p, mapped_size(bytes));
}

}  // namespace tw::parse
