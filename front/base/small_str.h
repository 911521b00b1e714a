// SmallStr: the identifier string of the syntax tree.
//
// Most identifiers are short, so text of up to 22 bytes lives inside the
// record and needs no allocation; longer text gets one heap buffer of exactly
// its length. The form follows from the length alone, so equality and hashing
// never need to know it. Immutable after construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace tw::parse {

class SmallStr {
 public:
  static constexpr size_t kInline = 22;

  SmallStr() { rep_.in.len = 0; }
  SmallStr(std::string_view text) { init(text); }  // NOLINT: implicit on purpose
  SmallStr(const char* text) : SmallStr(std::string_view(text)) {}
  SmallStr(std::string&& text);
  SmallStr(const SmallStr& o) { init(o.as_str()); }
  SmallStr(SmallStr&& o) noexcept;
  SmallStr& operator=(const SmallStr& o);
  SmallStr& operator=(SmallStr&& o) noexcept;
  ~SmallStr() { release(); }

  std::string_view as_str() const;
  std::string_view operator*() const { return as_str(); }
  operator std::string_view() const { return as_str(); }  // NOLINT
  std::string to_string() const { return std::string(as_str()); }
  size_t size() const { return as_str().size(); }
  bool empty() const { return size() == 0; }
  bool is_inline() const { return rep_.in.len != kHeapTag; }

  friend bool operator==(const SmallStr& a, const SmallStr& b) { return a.as_str() == b.as_str(); }
  friend bool operator==(const SmallStr& a, std::string_view b) { return a.as_str() == b; }

 private:
  static constexpr uint8_t kHeapTag = 0xff;
  struct Inline {
    char text[kInline];
    uint8_t len;  // 0..22, or kHeapTag for the heap form
  };
  struct Heap {
    char* data;
    size_t len;
    char pad[kInline - sizeof(char*) - sizeof(size_t)];
    uint8_t tag;
  };
  union Rep {
    Inline in;
    Heap heap;
  } rep_;

  void init(std::string_view text);
  void release();
};

static_assert(sizeof(SmallStr) == 24, "identifier strings stay three words");

// Display goes through the stream's padding exactly like a plain string.
std::ostream& operator<<(std::ostream& os, const SmallStr& s);
// Debug rendering: the text quoted and escaped.
std::string debug_string(const SmallStr& s);

}  // namespace tw::parse
