/*
 * Builds, moves and reads the two forms of SmallStr: text of up to 22 bytes is copied into the
 * record, and longer text goes into an exactly sized heap buffer marked by kHeapTag in the length
 * byte. Moves copy the raw bytes and leave the source empty and inline, so only one owner ever
 * frees the buffer; copy assignment builds a copy, then moves it in.
 */
#include "front/base/small_str.h"

#include <iomanip>
#include <new>
#include <sstream>

#include "front/base/internal_error.h"

namespace tw::parse {

void SmallStr::init(std::string_view text) {
  if (text.size() <= kInline) {
    if (!text.empty()) std::memcpy(rep_.in.text, text.data(), text.size());
    rep_.in.len = static_cast<uint8_t>(text.size());
    return;
  }
  char* buf = static_cast<char*>(::operator new(text.size()));
  std::memcpy(buf, text.data(), text.size());
  rep_.heap.data = buf;
  rep_.heap.len = text.size();
  // Set last: in the heap form, the length byte shares its place with Heap::tag, after the pointer
  // and size.
  rep_.in.len = kHeapTag;
}

// A std::string cannot give up its buffer, so the long form is copied once
// into an exactly sized buffer; the string's own buffer is released with it.
SmallStr::SmallStr(std::string&& text) {
  init(text);
  std::string().swap(text);
}

SmallStr::SmallStr(SmallStr&& o) noexcept {
  std::memcpy(&rep_, &o.rep_, sizeof(rep_));
  // Length zero makes the source empty and inline, so its destructor frees nothing.
  o.rep_.in.len = 0;
}

SmallStr& SmallStr::operator=(const SmallStr& o) {
  if (this != &o) {
    SmallStr copy(o);
    *this = std::move(copy);
  }
  return *this;
}

SmallStr& SmallStr::operator=(SmallStr&& o) noexcept {
  if (this != &o) {
    release();
    std::memcpy(&rep_, &o.rep_, sizeof(rep_));
    o.rep_.in.len = 0;
  }
  return *this;
}

void SmallStr::release() {
  if (rep_.in.len == kHeapTag) ::operator delete(rep_.heap.data);
  rep_.in.len = 0;
}

std::string_view SmallStr::as_str() const {
  if (rep_.in.len == kHeapTag) return {rep_.heap.data, rep_.heap.len};
  check_invariant(rep_.in.len <= kInline, "SmallStr: inline length above 22");
  return {rep_.in.text, rep_.in.len};
}

std::ostream& operator<<(std::ostream& os, const SmallStr& s) { return os << s.as_str(); }

std::string debug_string(const SmallStr& s) {
  std::ostringstream os;
  os << std::quoted(s.as_str());
  return os.str();
}

}  // namespace tw::parse
