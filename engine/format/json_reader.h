// A strict JSON reader for notebooks.
//
// It follows the grammar and the error texts of Python's `json` module in
// strict mode, so that a broken notebook is refused with the message a
// Python user would know, and it adds what patching a notebook in place
// needs: numbers keep their source spelling, and the byte span of every
// `cells[i].source` value is recorded while reading, so a changed cell
// source can be replaced in the notebook's own text without re-writing
// anything else. Duplicate keys and the non-standard constants (NaN,
// Infinity) are refused: a notebook holding them cannot be patched safely.
//
// Nesting is bounded (kMaxDepth): the reader recurses once per level, and a
// text of nothing but "[" must be refused in constant stack, not crash.
// Where a value lies ("inside cells[i].source") is tracked with a fixed-size
// position rather than a copied path, so deep input costs nothing extra.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw::engine::notebook {

struct JsonValue {
  enum class Type : uint8_t { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  // Number: the source spelling; String: the decoded text.
  std::string text;
  // String: an escape decoded to a lone surrogate, written here as U+FFFD.
  bool lone_surrogate = false;
  // Array elements, or Object member values (parallel to `keys`).
  std::vector<JsonValue> items;
  // Object member keys, in source order.
  std::vector<std::string> keys;

  // The member named `key`, or null (also when this is not an object).
  const JsonValue* member(std::string_view key) const;
  bool operator==(const JsonValue& other) const;
};

// A `cells[i].source` value: the cell index and the value's byte span.
struct SourceSpan {
  size_t cell = 0;
  size_t start = 0;
  size_t end = 0;
};

// Deeper nesting than this is refused.
inline constexpr uint32_t kMaxDepth = 1000;

struct Parser {
  std::string_view text;
  size_t pos = 0;
  std::vector<SourceSpan> spans;
  std::string err;  // set when a read fails

  // Where the value being read lies, relative to the notebook's cells.
  struct Where {
    enum class Level : uint8_t { Root, Cells, Cell, Source, Elsewhere };
    Level level = Level::Elsewhere;
    size_t cell = 0;
  };

  explicit Parser(std::string_view t) : text(t) {}

  // One value at `pos`, leaving `pos` after it. False with `err` set on
  // failure.
  bool value(JsonValue& out, Where where, uint32_t depth);
  // A string whose opening quote is at `pos`.
  bool string(std::string& out, bool& lone_surrogate);
  // The four hex digits after "\u" at `pos`; -1 when malformed.
  int32_t hex4(size_t at) const;
  // Sets `err` to "{message}: line {} column {} (char {})" for the byte
  // position `at`, counting characters as Python does; returns false.
  bool error(std::string_view message, size_t at);
  void skip_ws();
};

// Reads a whole document (white space around it allowed, nothing else).
// False with `parser.err` set on failure.
bool read_document(Parser& parser, JsonValue& out);

// Appends `text` as a JSON string literal, as `json.dumps` writes it with
// `ensure_ascii` off.
void dump_string(std::string_view text, std::string& out);

}  // namespace tw::engine::notebook
