#include "front/base/big_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "front/base/arena.h"

namespace tw::parse {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

TEST(BigBuffer, MappingsStartOnAHugePageAndHoldEveryByte) {
  for (size_t bytes : {kBigBytes, kBigBytes + 1, 3 * kHugePage + 1, 5 * kHugePage}) {
    auto* p = static_cast<unsigned char*>(big_allocate(bytes));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kHugePage, 0u) << bytes;
    p[0] = 1;
    p[bytes / 2] = 2;
    p[bytes - 1] = 3;
    EXPECT_EQ(p[0] + p[bytes / 2] + p[bytes - 1], 6) << bytes;
    big_release(p, bytes);
  }
}

TEST(BigBuffer, NoRoomIsBadAlloc) {
  // Far beyond what the system can map: the module turns this into
  // MemoryError, never a crash.
  EXPECT_THROW(big_allocate(size_t{1} << 46), std::bad_alloc);
  EXPECT_THROW(big_allocate(size_t(-1) - 4096), std::bad_alloc);
  BufferAllocator<uint64_t> a;
  EXPECT_THROW(a.allocate(size_t(-1) / 4), std::bad_alloc);
}

TEST(BigBuffer, VectorsKeepTheirValuesAcrossTheThreshold) {
  // Growth moves the values from ordinary memory into a mapping, then from
  // mapping to mapping, and a copy of a large vector gets its own.
  BigVector<uint64_t> numbers;
  const size_t n = 3 * kBigBytes / sizeof(uint64_t);
  for (size_t i = 0; i < n; ++i) numbers.push_back(i * 7);
  BigVector<uint64_t> copy = numbers;
  numbers.clear();
  numbers.shrink_to_fit();
  ASSERT_EQ(copy.size(), n);
  for (size_t i = 0; i < n; i += 4099) ASSERT_EQ(copy[i], i * 7);
  EXPECT_EQ(copy.back(), (n - 1) * 7);

  BigVector<std::string> words;
  for (size_t i = 0; words.capacity() * sizeof(std::string) < 2 * kBigBytes; ++i)
    words.push_back("word number " + std::to_string(i) + " of a list long enough to live on the heap");
  for (size_t i = 0; i < words.size(); i += 997)
    ASSERT_EQ(words[i], "word number " + std::to_string(i) + " of a list long enough to live on the heap");
}

TEST(BigBuffer, LargeTreesTakeBigBlocksAndGiveThemBack) {
  // A tree past a few megabytes goes on in big blocks; a single request
  // larger than a block gets one of its own. Releasing them must not fill
  // the thread's block cache beyond its bound.
  {
    Arena arena;
    std::vector<uint32_t*> values;
    for (uint32_t i = 0; i < 1u << 20; ++i) {
      auto* v = static_cast<uint32_t*>(arena.alloc(24, 8));
      *v = i;
      if (i % 1021 == 0) values.push_back(v);
    }
    char* large = static_cast<char*>(arena.alloc(3 * kBigBytes, 16));
    std::memset(large, 'x', 3 * kBigBytes);
    EXPECT_GE(arena.bytes_reserved(), (size_t{24} << 20) + 3 * kBigBytes);
    for (size_t k = 0; k < values.size(); ++k) ASSERT_EQ(*values[k], k * 1021);
    EXPECT_EQ(large[3 * kBigBytes - 1], 'x');
  }
  EXPECT_LE(Arena::cached_bytes(), Arena::kCacheBytes);
}

}  // namespace
}  // namespace tw::parse
