// format_text: the formatter (or its notebook route) on one analysis thread.
//
// The width is judged on the whole 64-bit value the caller gave: the
// formatter accepts 40 to 200, and a value such as 2**32 + 80 must be
// refused as what it is, not narrowed first into an acceptable 80.
//
// A text of tens of megabytes meets the interpreter lock twice: its UTF-8
// must be had from the str before the work, and the result made a str after
// it. CPython does either in one step with the lock held, and for text that
// is not ASCII that step is long: the UTF-8 of a str of 32 million wide
// characters takes hundreds of milliseconds to make (in a scratch buffer of
// four bytes per character) and then stays attached to the host's str for
// as long as the host keeps it; and the str of a result of 32 MB takes as
// long again to make, most of it the first touch of the str's own memory
// (up to four bytes per character), page by page. Such stretches stop the
// host's signal handlers and its other threads. So a large text that is not
// ASCII is encoded a piece at a time into a buffer of the call's own (in
// huge pages; the pieces' scratch memory is reused from one piece to the
// next), and a large result is made a str a piece at a time: the first piece
// is made at the width of the result's widest character, so that the str
// has its final width from the start and every later piece is appended in
// place (CPython grows a str that nobody else holds where it lies). Between
// the pieces the call takes its turns (signal handlers, and the lock given
// away for a moment).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/analysis_thread.h"
#include "engine/format/format.h"
#include "engine/format/notebook.h"
#include "extension/convert.h"
#include "extension/failure.h"
#include "extension/functions.h"
#include "front/base/big_buffer.h"
#include "front/unicode/utf8.h"

namespace tw::ext {
namespace {

constexpr uint64_t kMinWidth = 40;
constexpr uint64_t kMaxWidth = 200;

// Texts of more code points than kLongChars, and results of more bytes than
// kLongBytes, take the long road above, in pieces of 256 Ki: a piece takes
// a few milliseconds to encode, or to make a str of. Below those sizes one
// step costs less than 100 ms even where first touches are slow, and the
// UTF-8 that CPython keeps with a text serves the next call on it for free.
constexpr Py_ssize_t kLongChars = Py_ssize_t{2} << 20;
constexpr Py_ssize_t kPieceChars = kLongChars / 8;
constexpr size_t kLongBytes = size_t{2} << 20;
constexpr size_t kPieceBytes = kLongBytes / 8;

// Whether `str` is ASCII, asked of str's own method (a subclass may
// override it): O(1) in CPython, which records it in every str. Looked up
// on each call, since each interpreter has its own.
bool is_ascii(PyObject* str) {
  PyRef method(PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyUnicode_Type), "isascii"));
  if (!method) {
    PyErr_Clear();
    return false;
  }
  PyRef answer(PyObject_CallFunctionObjArgs(method.get(), str, nullptr));
  if (!answer) {
    PyErr_Clear();
    return false;
  }
  return answer.get() == Py_True;
}

// The UTF-8 of the `text` argument (see the top of this file). A str that is
// short, or ASCII (whose UTF-8 is its own storage), is read as utf8_of reads
// it; a longer one is encoded a piece at a time into `own`. False with an
// error set; `*handler_raised` tells a signal handler's exception from a bad
// argument.
bool text_utf8(PyObject* obj, HeldTurns& turns, std::string_view* out,
               parse::BigVector<char>* own, bool* handler_raised) {
  if (!require_str(obj)) return false;
  Py_ssize_t length = PyUnicode_GetLength(obj);
  if (length < 0) return false;
  if (length <= kLongChars || is_ascii(obj)) return utf8_of(obj, out);
  own->reserve(static_cast<size_t>(length) + static_cast<size_t>(length) / 8);
  for (Py_ssize_t start = 0; start < length; start += kPieceChars) {
    if (!turns.now()) {
      *handler_raised = true;
      return false;
    }
    PyRef piece(PyUnicode_Substring(obj, start, std::min(length, start + kPieceChars)));
    if (!piece) return false;
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(piece.get(), &size);
    if (data == nullptr) {
      // A lone surrogate: the error is the whole str's, with its positions.
      PyErr_Clear();
      own->clear();
      return utf8_of(obj, out);
    }
    own->insert(own->end(), data, data + size);
  }
  *out = std::string_view(own->data(), own->size());
  return true;
}

// The width CPython gives the str of one character, from the lead byte of
// its UTF-8 sequence: 0 ASCII, 1 up to U+00FF, 2 up to U+FFFF, 3 beyond.
int width_of(unsigned char lead) {
  return lead < 0x80 ? 0 : lead < 0xC4 ? 1 : lead < 0xF0 ? 2 : 3;
}

// What making a large result a str in pieces needs to know of it: its
// characters, and where its first character of the widest width it holds
// lies (none for ASCII).
struct ResultShape {
  size_t chars = 0;
  size_t widest_at = 0;
  size_t widest_bytes = 0;  // 0: ASCII
  size_t char_bytes = 1;    // of the str: 1, 2 or 4
};

// The shape of `utf8`; nullopt when it is not valid UTF-8 (CPython's decoder
// then speaks for itself).
std::optional<ResultShape> shape_of(std::string_view utf8) {
  if (!parse::is_valid_utf8(utf8)) return std::nullopt;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  ResultShape shape;
  int widest = 0;
  for (size_t i = 0; i < n;) {
    ++shape.chars;
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    int width = width_of(s[i]);
    size_t length = s[i] < 0xE0 ? 2 : s[i] < 0xF0 ? 3 : 4;
    if (width > widest) {
      widest = width;
      shape.widest_at = i;
      shape.widest_bytes = length;
    }
    i += length;
  }
  shape.char_bytes = widest <= 1 ? 1 : widest == 2 ? 2 : 4;
  return shape;
}

// The C library maps a block of its own for any request of this size or
// more, however far freed blocks have raised its threshold (up to this).
constexpr size_t kAlwaysMappedBytes = size_t{32} << 20;

// A large result as a str, made a piece at a time (see the top of this
// file); null with an error set, a signal handler's included.
PyRef str_in_pieces(std::string_view utf8, const ResultShape& shape, HeldTurns& turns) {
  const size_t n = utf8.size();
  auto boundary = [&](size_t at) {
    at = std::min(at, n);
    while (at < n && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80) ++at;
    return at;
  };
  size_t end = boundary(kPieceBytes);
  // The first piece is made at the width of the result's widest character:
  // when that lies further on, it joins the piece, to be dropped again
  // below (a str never narrows).
  const bool widened = shape.widest_at >= end;
  std::string head;
  std::string_view first = utf8.substr(0, end);
  if (widened) {
    head.reserve(end + shape.widest_bytes);
    head.append(first).append(utf8.substr(shape.widest_at, shape.widest_bytes));
    first = head;
  }
  PyRef str(PyUnicode_DecodeUTF8(first.data(), static_cast<Py_ssize_t>(first.size()), nullptr));
  if (!str || end == n) return str;
  // Grown once to its final length, or to kAlwaysMappedBytes if that is
  // more, and back, the str lies in a mapping of its own: the C library
  // grows it by remapping, where a str in the heap would be copied to a new
  // place (tens of megabytes at once) as it outgrew its room; and once the
  // host frees it, its memory goes back to the system, where a str in the
  // calling thread's arena (whenever the library's threshold had risen
  // above its size) would have stayed there, resident, as the arena's top.
  // Its first piece is short for the same reason: a str already as long as
  // the result could grow in place inside the arena.
  const Py_ssize_t first_chars = PyUnicode_GetLength(str.get()) - (widened ? 1 : 0);
  const size_t mapped_chars = kAlwaysMappedBytes / shape.char_bytes + 1;
  PyObject* grown = str.release();
  if (PyUnicode_Resize(&grown, static_cast<Py_ssize_t>(std::max(shape.chars, mapped_chars))) < 0 ||
      PyUnicode_Resize(&grown, first_chars) < 0) {
    Py_XDECREF(grown);
    return PyRef();
  }
  str = PyRef(grown);
  while (str && end < n) {
    if (!turns.now()) return PyRef();
    size_t next = boundary(end + kPieceBytes);
    PyRef piece(
        PyUnicode_DecodeUTF8(utf8.data() + end, static_cast<Py_ssize_t>(next - end), nullptr));
    if (!piece) return PyRef();
    grown = str.release();
    PyUnicode_Append(&grown, piece.get());
    str = PyRef(grown);
    end = next;
  }
  return str;
}

// True or False; NumPy's boolean scalars count through their truth value,
// recognised by their type's module and name so that NumPy need not be
// imported. Anything else, an int included, is a TypeError.
bool flag_of(PyObject* obj, bool* out) {
  if (PyBool_Check(obj)) {
    *out = obj == Py_True;
    return true;
  }
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(obj));
  PyRef module(PyObject_GetAttrString(type, "__module__"));
  PyRef name(PyType_GetName(Py_TYPE(obj)));
  PyErr_Clear();
  if (module && name && PyUnicode_Check(module.get()) &&
      PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0 &&
      (PyUnicode_CompareWithASCIIString(name.get(), "bool_") == 0 ||
       PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0)) {
    int truth = PyObject_IsTrue(obj);
    if (truth < 0) return false;
    *out = truth != 0;
    return true;
  }
  raise_not_instance(obj, "bool");
  return false;
}

}  // namespace

PyObject* format_text(PyObject* module, PyObject* args, PyObject* kwargs) {
  engine::PollClock clock;
  static const char* keywords[] = {"text", "path", "width", "hug", "notebook", nullptr};
  PyObject* text_obj = nullptr;
  PyObject* path_obj = nullptr;
  PyObject* width_obj = Py_None;
  PyObject* hug_obj = Py_False;
  PyObject* notebook_obj = Py_False;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|OOO:format_text", const_cast<char**>(keywords),
                                   &text_obj, &path_obj, &width_obj, &hug_obj, &notebook_obj))
    return nullptr;
  HeldTurns turns(clock);
  std::string_view text;
  parse::BigVector<char> own_text;
  bool handler_raised = false;
  if (!text_utf8(text_obj, turns, &text, &own_text, &handler_raised)) {
    if (!handler_raised) add_note("text");
    return nullptr;
  }
  PyRef path_encoded = require_str(path_obj) ? path_bytes(path_obj) : PyRef();
  if (!path_encoded) {
    add_note("path");
    return nullptr;
  }
  std::optional<uint64_t> width;
  if (width_obj != Py_None) {
    uint64_t value = 0;
    if (!to_u64(width_obj, &value)) {
      add_note("width");
      return nullptr;
    }
    width = value;
  }
  bool hug = false;
  if (!flag_of(hug_obj, &hug)) {
    add_note("hug");
    return nullptr;
  }
  bool notebook = false;
  if (!flag_of(notebook_obj, &notebook)) {
    add_note("notebook");
    return nullptr;
  }
  // Every refusal is None, so a width the formatter would refuse needs no
  // thread at all.
  if (width && (*width < kMinWidth || *width > kMaxWidth)) Py_RETURN_NONE;

  std::string_view path(PyBytes_AsString(path_encoded.get()),
                        static_cast<size_t>(PyBytes_Size(path_encoded.get())));
  std::optional<size_t> engine_width;
  if (width) engine_width = static_cast<size_t>(*width);
  engine::CallMemory memory;
  memory.watch(text.size(), 1);
  std::optional<std::string> formatted;
  // The shape of a large result, found without the lock.
  std::optional<ResultShape> shape;
  Failure failure = run_unlocked(clock, [&](Unlocked& unlocked) {
    formatted = engine::run_on_analysis_thread(
        [&]() -> std::optional<std::string> {
          if (notebook) {
            engine::NotebookResult result =
                engine::format_notebook(text, path, engine_width, hug);
            if (!result.ok()) return std::nullopt;
            return std::move(result.text);
          }
          auto result = engine::format_source(text, engine_width, hug);
          if (!result.ok()) return std::nullopt;
          return std::move(result.value());
        },
        pthread_create, signal_poll(unlocked));
    if (formatted && formatted->size() > kLongBytes) shape = shape_of(*formatted);
  });
  if (failure) {
    raise_failure(module, failure);
    return nullptr;
  }
  PyRef result = PyRef::borrow(Py_None);
  if (shape) {
    result = str_in_pieces(*formatted, *shape, turns);
  } else if (formatted) {
    result = PyRef(
        PyUnicode_FromStringAndSize(formatted->data(), static_cast<Py_ssize_t>(formatted->size())));
  }
  if (!result) return nullptr;
  if (!release_call_memory(clock, memory, [&] {
        formatted.reset();
        parse::BigVector<char>().swap(own_text);
      }))
    return nullptr;
  return result.release();
}

}  // namespace tw::ext
