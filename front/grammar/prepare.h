// Token preparation: the parser's token sink.
//
// The parser tokenizes the whole source before it parses, and keeps only what
// the grammar needs, in parallel arrays (a structure of arrays): kind, byte
// column position, specific id (which operator or keyword), bracket depth
// after the token, byte span, and the token's own text where it differs from
// the source. Line breaks inside brackets (NL) and comments never reach the
// arrays; comments go to their own list of byte ranges.
//
// The specific id names an operator (1..49), a hard keyword (50..84) or a
// soft keyword (85..88). Testing a token against an id needs no kind test:
// only NAME and OP tokens with exactly that text carry it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "front/base/big_buffer.h"
#include "front/base/internal_error.h"
#include "front/base/scratch.h"
#include "front/lexer/specific.h"
#include "front/lexer/token.h"
#include "front/tree/ast.h"

namespace tw::parse {

// The specific ids and their lookup live with the tokenizer, which tags the
// tokens it hands to this sink.
using lex::Sp;
using enum lex::Sp;
using lex::is_close_bracket;
using lex::is_hard_keyword;
using lex::is_open_bracket;
using lex::is_soft_keyword;
using lex::specific_id;

// The text of a specific id ("(" for LPAR, "class" for KW_CLASS); "" for 0.
std::string_view specific_text(uint8_t id);

// One column of the token arrays: a growable array of a trivially copyable
// type, like std::vector but never value-initialised (every slot is written
// before it is read) and with its storage recycled. A file's columns are
// freed when its Parser goes; the next file on the same thread would get
// fresh memory from the allocator, first-touched page by page. So a freed
// column of moderate size is kept in a one-slot cache per column type, in
// the thread's scratch set, and handed to the next file; larger ones go back
// to the allocator, so that one huge file does not pin its memory.
template <class T>
class TokenColumn {
  static_assert(std::is_trivially_copy_constructible_v<T> && std::is_trivially_destructible_v<T>);

 public:
  // Columns above this many tokens are not cached (a few MB for all five).
  static constexpr size_t kMaxCached = size_t{1} << 16;

  TokenColumn() = default;
  TokenColumn(const TokenColumn&) = delete;
  TokenColumn& operator=(const TokenColumn&) = delete;
  TokenColumn(TokenColumn&& o) noexcept : data_(o.data_), size_(o.size_), cap_(o.cap_) {
    o.data_ = nullptr;
    o.size_ = o.cap_ = 0;
  }
  TokenColumn& operator=(TokenColumn&& o) noexcept {
    if (this != &o) {
      release();
      data_ = o.data_;
      size_ = o.size_;
      cap_ = o.cap_;
      o.data_ = nullptr;
      o.size_ = o.cap_ = 0;
    }
    return *this;
  }
  ~TokenColumn() { release(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return cap_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

  // Room for at least n values; the first size() are kept, the rest are
  // uninitialised. Takes the scratch set's cached storage when it is big enough.
  void reserve(size_t n) {
    if (n <= cap_) return;
    Slot* slot = scratch::get<Slot>();
    T* fresh;
    size_t cap;
    if (slot != nullptr && slot->data != nullptr && slot->cap >= n) {
      fresh = slot->data;
      cap = slot->cap;
      slot->data = nullptr;
      slot->cap = 0;
    } else {
      fresh = static_cast<T*>(buffer_allocate(n * sizeof(T)));
      cap = n;
    }
    if (size_ != 0) std::memcpy(static_cast<void*>(fresh), data_, size_ * sizeof(T));
    size_t keep = size_;
    release();
    data_ = fresh;
    size_ = keep;
    cap_ = cap;
  }
  // Sets the size to n <= capacity(); slots past the old size must be
  // written before they are read.
  void set_size(size_t n) {
    check_invariant(n <= cap_, "token column past its capacity");
    size_ = n;
  }

 private:
  struct Slot {
    T* data = nullptr;
    size_t cap = 0;
    ~Slot() { buffer_release(data, cap * sizeof(T)); }
  };
  void release() {
    if (data_ == nullptr) return;
    Slot* slot = scratch::find<Slot>();
    if (slot != nullptr && cap_ <= kMaxCached && cap_ > slot->cap) {
      buffer_release(slot->data, slot->cap * sizeof(T));
      slot->data = data_;
      slot->cap = cap_;
    } else {
      buffer_release(data_, cap_ * sizeof(T));
    }
    data_ = nullptr;
    size_ = cap_ = 0;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t cap_ = 0;
};

// The token arrays, filled by the tokenizer through push_id(), push_span()
// and push().
struct Prepare {
  // Always run with the parser's settings (see lex::Lexer).
  static constexpr bool kParserSetting = true;

  // Filled while tokens arrive, then moved into the Parser. Until finish()
  // the five token arrays hold `count` tokens in a capacity of `cap` (they
  // grow together, so that one bound check serves all five).
  size_t count = 0;
  size_t cap = 0;
  TokenColumn<lex::Kind> kinds;
  TokenColumn<Loc> locs;
  TokenColumn<uint8_t> specifics;
  TokenColumn<uint32_t> depths;
  TokenColumn<std::pair<size_t, size_t>> spans;
  std::vector<std::pair<size_t, std::string>> owned_texts;
  std::vector<std::pair<size_t, size_t>> comments;

  // Only needed while tokens arrive.
  std::string_view source;
  // The position of the comment that ends the current line, which is where
  // the line's NEWLINE starts for the parser; pending_line 0: none.
  uint32_t pending_line = 0;
  uint32_t pending_col = 0;
  uint32_t eof_line = 1;
  uint32_t eof_col = 0;
  uint32_t depth = 0;
  bool lexer_failed = false;

  // Computes the end-of-input position of `source`. Token columns come from
  // the tokenizer, which counts bytes for the parser.
  explicit Prepare(std::string_view source);

  void push(lex::Token t);
  // Trims the token arrays to the tokens pushed; before reading them.
  void finish();
  // A NAME or OP token with its specific id, from the tokenizer's own scan.
  void push_id(lex::Kind kind, uint8_t id, size_t start, size_t end, uint32_t start_line, uint32_t start_col,
               uint32_t end_line, uint32_t end_col) {
    if (start > end || end > source.size()) span_outside_source();
    if (kind == lex::Kind::OP) {
      if (is_open_bracket(id)) {
        ++depth;
      } else if (is_close_bracket(id) && depth > 0) {
        --depth;
      }
    }
    pending_line = 0;
    append(kind, Loc{start_line, start_col, end_line, end_col}, id, start, end);
  }
  // A token whose text is its source slice (see lex::TokenSink): the same as
  // push() of that Token, inline in the tokenizer's loop.
  void push_span(lex::Kind kind, size_t start, size_t end, uint32_t start_line, uint32_t start_col,
                 uint32_t end_line, uint32_t end_col) {
    using lex::Kind;
    if (kind == Kind::NL) {
      pending_line = 0;
      return;
    }
    if (kind == Kind::COMMENT) {
      pending_line = start_line;
      pending_col = start_col;
      comments.emplace_back(start, end);
      return;
    }
    if (kind == Kind::NAME || kind == Kind::OP) {
      if (start > end || end > source.size()) span_outside_source();
      push_id(kind, specific_id(source.substr(start, end - start)), start, end, start_line, start_col, end_line,
              end_col);
      return;
    }
    Loc loc{start_line, start_col, end_line, end_col};
    if ((kind == Kind::ENDMARKER || kind == Kind::DEDENT) && start >= source.size() && !lexer_failed) {
      loc = Loc{eof_line, eof_col, eof_line, eof_col};
    } else if (kind == Kind::NEWLINE && pending_line != 0) {
      loc.line = pending_line;
      loc.col = pending_col;
    }
    pending_line = 0;
    append(kind, loc, 0, start, end);
  }

 private:
  void append(lex::Kind kind, const Loc& loc, uint8_t id, size_t start, size_t end) {
    if (count == cap) grow();
    // Every pointer is read before the first store: a one-byte store may
    // alias anything, which would reload them one by one.
    size_t i = count++;
    uint32_t d = depth;
    lex::Kind* k = kinds.data();
    Loc* l = locs.data();
    uint8_t* sp = specifics.data();
    uint32_t* dp = depths.data();
    std::pair<size_t, size_t>* s = spans.data();
    s[i] = {start, end};
    l[i] = loc;
    dp[i] = d;
    sp[i] = id;
    k[i] = kind;
  }
  void reserve(size_t n);
  void grow();
  [[noreturn]] static void span_outside_source();
};

}  // namespace tw::parse
