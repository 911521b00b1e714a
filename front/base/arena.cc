#include "front/base/arena.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "front/base/big_buffer.h"
#include "front/base/scratch.h"

namespace tw::parse {

namespace {

// A released block, linked through its own first bytes.
struct FreeBlock {
  FreeBlock* next;
  size_t size;
};

// The cache of released blocks: a slot of the thread's scratch set, so it
// outlives the thread and serves the next one that borrows the set.
struct BlockCache {
  FreeBlock* head = nullptr;
  size_t bytes = 0;
  BlockCache() = default;
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;
  ~BlockCache() {
    while (head) {
      FreeBlock* next = head->next;
      ::operator delete(static_cast<void*>(head));
      head = next;
    }
  }
};

// Keeps a block for reuse when the cache has room; else frees it.
void give_block(void* block, size_t size) {
  if (size >= kBigBytes) {
    big_release(block, size);
    return;
  }
  BlockCache* c = scratch::find<BlockCache>();
  if (c != nullptr && size <= Arena::kCacheBytes - c->bytes) {
    auto* f = static_cast<FreeBlock*>(block);
    f->next = c->head;
    f->size = size;
    c->head = f;
    c->bytes += size;
    return;
  }
  ::operator delete(block);
}

// A cached block of at least `need` bytes (the first that fits), or null;
// `size` receives its real size.
void* take_block(size_t need, size_t& size) {
  BlockCache* c = scratch::get<BlockCache>();
  if (c == nullptr) return nullptr;
  for (FreeBlock** link = &c->head; *link; link = &(*link)->next) {
    FreeBlock* f = *link;
    if (f->size < need) continue;
    *link = f->next;
    c->bytes -= f->size;
    size = f->size;
    return f;
  }
  return nullptr;
}

}  // namespace

size_t Arena::cached_bytes() {
  BlockCache* c = scratch::find<BlockCache>();
  return c == nullptr ? 0 : c->bytes;
}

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
  // The newest block is released first, so the oldest (smallest) ends on
  // top of the cache and the next arena reuses the blocks in growing order.
  while (head_) {
    Block* prev = head_->prev;
    give_block(head_, head_->size);
    head_ = prev;
  }
  cur_ = end_ = nullptr;
}

void* Arena::alloc_slow(size_t size, size_t align) {
  check_invariant(align != 0 && (align & (align - 1)) == 0 && align <= 16, "bad arena alignment");
  // Large requests get a block of their own size so that one long list does
  // not inflate every later block.
  size_t need = size + align + sizeof(Block);
  size_t want = std::max(next_size_, need);
  if (next_size_ < kMaxBlock) next_size_ = std::min(next_size_ * 2, kMaxBlock);
  // A tree of many megabytes (a large file) takes the rest in big blocks,
  // which live in huge pages: fewer page faults and TLB misses for the
  // memory that no cache keeps between calls.
  if (reserved_ >= kLargeTree) want = std::max(want, kBigBlock);
  // Any cached block that holds the request will do: its pages are mapped.
  size_t block_size = 0;
  void* mem = take_block(need, block_size);
  if (mem == nullptr) {
    block_size = want;
    mem = buffer_allocate(block_size);
  }
  auto* b = static_cast<Block*>(mem);
  b->prev = head_;
  b->size = block_size;
  head_ = b;
  reserved_ += block_size;
  cur_ = reinterpret_cast<char*>(b) + sizeof(Block);
  end_ = reinterpret_cast<char*>(b) + block_size;
  uintptr_t p = (reinterpret_cast<uintptr_t>(cur_) + (align - 1)) & ~(uintptr_t(align) - 1);
  cur_ = reinterpret_cast<char*>(p + size);
  return reinterpret_cast<void*>(p);
}

}  // namespace tw::parse
