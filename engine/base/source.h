// Source text: decoding, lines, positions, suppression comments, and the
// Python white-space helpers.
//
// Every analysis starts by decoding a file's bytes exactly as CPython's
// tokenizer would (byte-order mark, coding declaration on line 1 or 2,
// strict UTF-8). Once the module has parsed, a SourceFile gives the later
// stages its lines, turns parser positions (line, byte column) into the
// positions users see (line, character column), and holds the file's `noqa`
// table. Positions cost O(1) amortised: an all-ASCII text needs no counting,
// and otherwise a table of code-point counts every 64 bytes, built once,
// bounds each count to one block, so a 1 MB one-line file stays linear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "front/base/big_buffer.h"

namespace tw::parse {
struct Parser;
}

namespace tw::engine {

// ---------------------------------------------------------------------------
// Decoding.

// The outcome of decoding a file's bytes. It reads like an optional text
// (`if (decoded) use(*decoded)`) that holds a value only for `Text`; callers
// must also look at `refused()`: such a file is one CPython itself refuses to
// read (an unknown encoding name, a byte-order mark with a declaration of
// another encoding), which the analysis treats as unparsed, not as TW002.
struct DecodedSource {
  enum class Status : uint8_t {
    Text,         // `text` is the decoded source
    Undecodable,  // invalid UTF-8, or a declaration of another encoding: TW002
    Refused,      // CPython refuses the file: treat as unparsed
  };
  Status status = Status::Undecodable;
  std::string_view text;  // Text: the decoded text, a slice of the input
  std::string message;    // Refused: CPython's message ("unknown encoding: ...")

  bool has_value() const { return status == Status::Text; }
  explicit operator bool() const { return has_value(); }
  std::string_view operator*() const { return text; }
  std::string_view value() const { return text; }
  bool undecodable() const { return status == Status::Undecodable; }
  bool refused() const { return status == Status::Refused; }
};

DecodedSource decode_source(std::string_view raw);

// ---------------------------------------------------------------------------
// Suppression comments.

// Key 0: the whole file; any other key: a 1-based line. A present list holds
// upper-cased code prefixes; an absent list (nullopt) means every code.
using Suppressions = std::unordered_map<uint64_t, std::optional<std::vector<std::string>>>;

bool is_suppressed(const Suppressions& suppressions, size_t line, std::string_view code);
// Splits at runs of white space and commas, drops empty pieces, upper-cases.
std::vector<std::string> split_codes(std::string_view text);

// Lines that Python reads as one, where a comment can stand only at the end
// of the last: each pair [first, last] holds two byte offsets of the text,
// and their lines and every line between form one run. A string or f-string
// that spans lines gives its first and last byte; a backslash that continues
// a line gives its own offset and the start of the next line.
using LineJoins = std::vector<std::pair<size_t, size_t>>;

// The joins of a tokenized text, from the parser's token arrays (before or
// after parsing) and its comment ranges: multi-line strings and f-strings,
// and the backslashes that continue a line.
LineJoins line_joins(const tw::parse::Parser& parser, const std::vector<std::pair<size_t, size_t>>& comments);

// ---------------------------------------------------------------------------
// The source record of one parsed file.

// A row position: 1-based line, 1-based column counted in code points.
using RowPosition = std::pair<size_t, size_t>;

struct SourceFile {
  std::string_view text;                // the decoded source (borrowed)
  tw::parse::BigVector<std::string_view> lines;  // every line without its break
  tw::parse::BigVector<uint64_t> line_starts;    // 0, then the offset after every break
  Suppressions suppressions;            // the noqa table

  // `SourceFile::new`: `comments` are the parser's comment ranges
  // [start, end), each from its "#" to the end of its line, in source order.
  // `joins` (see LineJoins) are for the lint pass, whose `suppressed` lets
  // the `noqa` comment at the end of a run of joined lines cover every line
  // of the run; the style analysis passes none.
  SourceFile(std::string_view text, const std::vector<std::pair<size_t, size_t>>& comments,
             const LineJoins& joins = {});

  // The lint pass's reading: whether a `noqa` comment suppresses `code` on
  // `line`, the line's own comment or the one that ends the run of joined
  // lines holding it (a finding on the first line of a multi-line string, or
  // of a statement continued by a backslash, is suppressed at the run's last
  // line), as both of its peers read a comment after a multi-line string.
  // The style rules key a comment to its own line exactly, through
  // `is_suppressed(suppressions, line, code)`.
  bool suppressed(size_t line, std::string_view code) const;
  // The last line of the run of joined lines that holds `line` (`line`
  // itself when it is joined to none).
  size_t noqa_line(size_t line) const;

  // A parser position (1-based line, 0-based UTF-8 byte column) as a row
  // position; a column past the end of its line moves on to the line where
  // that byte offset falls.
  RowPosition position(uint32_t line, uint32_t col) const;
  // A byte offset of `text` as a row position.
  RowPosition locate(size_t offset) const;
  // The position of a definition's name, given its def/class statement's.
  RowPosition definition_name(uint32_t line, uint32_t col, std::string_view name) const;

  // The number of code points in text[start, end) (both clamped to the text).
  size_t count_chars(size_t start, size_t end) const;

 private:
  bool ascii_ = true;
  // Runs of joined lines, [first, last] with first < last, sorted, disjoint.
  std::vector<std::pair<size_t, size_t>> runs_;
  // Code points before each 64-byte block of `text`; empty when all ASCII.
  std::vector<uint64_t> block_chars_;
  size_t chars_before(size_t offset) const;
};

// ---------------------------------------------------------------------------
// Python white space: exactly the characters for which str.isspace() holds.

bool is_python_space(char32_t c);
// Borrowed sub-slices: Python's strip(), lstrip(), rstrip() without arguments.
std::string_view python_strip(std::string_view text);
std::string_view python_strip_start(std::string_view text);
std::string_view python_strip_end(std::string_view text);
// The number of leading Python white-space characters, in code points.
size_t python_indent(std::string_view text);

}  // namespace tw::engine
