// Arena: the memory of one syntax tree.
//
// A parse allocates hundreds of thousands of small nodes that all die
// together, so they come from a bump allocator over a chain of growing blocks
// and are released by freeing the blocks, in a loop. Nothing placed here is
// ever destroyed: only trivially destructible types may be allocated, which
// is what lets a tree a million levels deep be released without recursion.
//
// Lists are `Span`s: a pointer and a length into arena memory. They are built
// either from a finished std::vector (`span_from`), from a brace list
// (`span_of`), or with an `ArenaVec` that grows inside the arena and then
// freezes into a span (a grown-out buffer is simply abandoned; growth is
// geometric, so at most half of a list's bytes are wasted).
//
// An Arena is movable (its blocks do not move with it), so a `Module` that
// owns its arena can be returned by value without invalidating any pointer.
//
// Released blocks go to a small cache (at most kCacheBytes) in the thread's
// scratch set (parser/scratch.h) that the next arena draws from: a thread
// that parses file after file, or the next analysis thread that borrows the
// set, then reuses memory whose pages are already mapped, instead of taking
// a page fault on every first touch of a fresh block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "front/base/internal_error.h"

namespace tw::parse {

// A read-mostly view of `len` elements at `ptr`, owned by an arena.
// Deliberately trivial (no member initialisers) so that node variants can
// hold spans inside unions: write `Span<T> s{}` for an empty local.
template <typename T>
struct Span {
  T* ptr;
  size_t len;

  T* begin() const { return ptr; }
  T* end() const { return ptr + len; }
  size_t size() const { return len; }
  bool empty() const { return len == 0; }
  T& operator[](size_t i) const { return ptr[i]; }
  // Bounds-checked access for code that cannot prove its index.
  T& at(size_t i) const {
    check_invariant(i < len, "span index out of range");
    return ptr[i];
  }
  T& front() const { return at(0); }
  T& back() const { return at(len - 1); }
};

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  Arena(Arena&& o) noexcept;
  Arena& operator=(Arena&& o) noexcept;
  ~Arena() { release(); }

  // Raw memory, aligned to `align` (a power of two, at most 16).
  void* alloc(size_t size, size_t align) {
    uintptr_t p = (reinterpret_cast<uintptr_t>(cur_) + (align - 1)) & ~(uintptr_t(align) - 1);
    if (cur_ == nullptr || p + size > reinterpret_cast<uintptr_t>(end_)) return alloc_slow(size, align);
    cur_ = reinterpret_cast<char*>(p + size);
    return reinterpret_cast<void*>(p);
  }

  // One value-initialised (zeroed) node: every pointer null, every span empty,
  // every enum at its first variant.
  template <typename T>
  T* make() {
    static_assert(std::is_trivially_destructible_v<T>, "arena values are never destroyed");
    static_assert(std::is_trivially_copyable_v<T>, "arena nodes are plain records");
    T* t = new (alloc(sizeof(T), alignof(T))) T();
    // Zero every byte once the object lives (zeroing before its construction
    // would be a dead store to the compiler): a kind union is value-initialised
    // through its first member only, and readers rely on every member of every
    // variant reading as zero.
    std::memset(static_cast<void*>(t), 0, sizeof(T));
    return t;
  }

  // A copy of `n` values.
  template <typename T>
  Span<T> copy(const T* data, size_t n) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "arena lists hold plain values");
    if (n == 0) return {};
    T* p = static_cast<T*>(alloc(sizeof(T) * n, alignof(T)));
    std::memcpy(static_cast<void*>(p), data, sizeof(T) * n);
    return {p, n};
  }
  template <typename T>
  Span<T> span_from(const std::vector<T>& v) {
    return copy(v.data(), v.size());
  }
  template <typename T>
  Span<T> span_of(std::initializer_list<T> v) {
    return copy(v.begin(), v.size());
  }

  // A copy of text; the result is NUL-terminated for convenience (the NUL is
  // not part of the length). Empty text still gets a non-null pointer.
  const char* copy_text(std::string_view text) {
    char* p = static_cast<char*>(alloc(text.size() + 1, 1));
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    return p;
  }

  // Bytes currently handed out plus block slack; for tests and benchmarks.
  size_t bytes_reserved() const { return reserved_; }

 private:
  struct Block {
    Block* prev;
    size_t size;
  };
  static constexpr size_t kFirstBlock = 16 * 1024;
  static constexpr size_t kMaxBlock = 1024 * 1024;
  // Past kLargeTree bytes, blocks of kBigBlock (see big_buffer.h).
  static constexpr size_t kLargeTree = 8 * 1024 * 1024;
  static constexpr size_t kBigBlock = 8 * 1024 * 1024;

 public:
  // The most bytes of released blocks one thread keeps for reuse.
  static constexpr size_t kCacheBytes = 4 * 1024 * 1024;
  // Bytes of released blocks the calling thread's scratch set holds; for tests.
  static size_t cached_bytes();

 private:

  void* alloc_slow(size_t size, size_t align);
  void release();

  Block* head_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  size_t next_size_ = kFirstBlock;
  size_t reserved_ = 0;
};

// A list under construction inside an arena. Push, then `freeze` once.
template <typename T>
class ArenaVec {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  explicit ArenaVec(Arena& arena) : arena_(&arena) {}

  void push(const T& v) {
    if (len_ == cap_) grow();
    ptr_[len_++] = v;
  }
  size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  T& operator[](size_t i) const { return ptr_[i]; }
  T& back() const { return ptr_[len_ - 1]; }
  void pop() {
    check_invariant(len_ > 0, "pop from an empty list");
    --len_;
  }
  // Drops elements past `n` (backtracking a rule that pushed speculatively).
  void truncate(size_t n) {
    if (n < len_) len_ = n;
  }
  Span<T> freeze() const { return {len_ ? ptr_ : nullptr, len_}; }

 private:
  void grow() {
    size_t cap = cap_ ? cap_ * 2 : 4;
    T* p = static_cast<T*>(arena_->alloc(sizeof(T) * cap, alignof(T)));
    if (len_) std::memcpy(static_cast<void*>(p), ptr_, sizeof(T) * len_);
    ptr_ = p;
    cap_ = cap;
  }

  Arena* arena_;
  T* ptr_ = nullptr;
  size_t len_ = 0;
  size_t cap_ = 0;
};

}  // namespace tw::parse
