/*
 * Out-of-line parts of a bump allocator that carves memory from a chain of blocks. Each block
 * header links to the block before it, so the newest block is the head. Moving an arena hands the
 * whole chain over and leaves the source empty with the first block size restored. The slow path
 * opens a new block when the current one cannot fit a request.
 */
#include "parser/arena.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace tw::parse {

Arena::Arena(Arena&& o) noexcept
    : head_(std::exchange(o.head_, nullptr)),
      cur_(std::exchange(o.cur_, nullptr)),
      end_(std::exchange(o.end_, nullptr)),
      next_size_(std::exchange(o.next_size_, kFirstBlock)),
      reserved_(std::exchange(o.reserved_, 0)) {}

Arena& Arena::operator=(Arena&& o) noexcept {
  if (this != &o) {
    release();
    head_ = std::exchange(o.head_, nullptr);
    cur_ = std::exchange(o.cur_, nullptr);
    end_ = std::exchange(o.end_, nullptr);
    next_size_ = std::exchange(o.next_size_, kFirstBlock);
    reserved_ = std::exchange(o.reserved_, 0);
  }
  return *this;
}

void Arena::release() {
  // A loop, never recursion: the chain may hold thousands of blocks.
  while (head_) {
    Block* prev = head_->prev;
    ::operator delete(static_cast<void*>(head_));
    head_ = prev;
  }
  cur_ = end_ = nullptr;
}

void* Arena::alloc_slow(size_t size, size_t align) {
  // The alignment must be a power of two no larger than 16, because the rounding mask below relies
  // on it.
  check_invariant(align != 0 && (align & (align - 1)) == 0 && align <= 16, "bad arena alignment");
  // Large requests get a block of their own size so that one long list does
  // not inflate every later block.
  size_t need = size + align + sizeof(Block);
  size_t block_size = std::max(next_size_, need);
  // Block sizes double after each new block until they reach kMaxBlock. The sizes run kFirstBlock,
  // 2x, 4x and so on.
  if (next_size_ < kMaxBlock) next_size_ = std::min(next_size_ * 2, kMaxBlock);
  auto* b = static_cast<Block*>(::operator new(block_size));
  b->prev = head_;
  b->size = block_size;
  head_ = b;
  reserved_ += block_size;
  cur_ = reinterpret_cast<char*>(b) + sizeof(Block);
  end_ = reinterpret_cast<char*>(b) + block_size;
  // Rounds up to the next multiple of align. For example, an address ending in 0x18 with align 16
  // becomes 0x20.
  uintptr_t p = (reinterpret_cast<uintptr_t>(cur_) + (align - 1)) & ~(uintptr_t(align) - 1);
  cur_ = reinterpret_cast<char*>(p + size);
  return reinterpret_cast<void*>(p);
}

const char* Arena::copy_text(std::string_view text) {
  // The text gets one extra byte for a terminating NUL, so even empty text yields a valid one-byte
  // C string.
  char* p = static_cast<char*>(alloc(text.size() + 1, 1));
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return p;
}

}  // namespace tw::parse
