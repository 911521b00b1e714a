// Decoding, the line table, positions, noqa comments and white space.
//
// Decoding follows CPython's tokenizer rather than a simplified reading of
// PEP 263: a declaration on line 2 counts only when line 1 is blank or a
// comment without one; the name is normalised as CPython does (so utf-8-unix,
// u8 or cp65001 are UTF-8); names CPython does not know, codecs that are not
// text encodings, and a byte-order mark next to a declaration of anything but
// utf-8 make CPython refuse the file, and the analysis then asks the host for
// CPython's verdict instead of reporting TW002.
//
// The noqa patterns run on PCRE2 with the character classes spelled out as
// Python's `re` has them for str patterns (\s is str.isspace, \w is
// isalnum plus "_", and (?i)[A-Za-z0-9] also takes U+0130, U+0131, U+017F
// and U+212A), so both engines give the same matches. Every repetition in
// them is possessive: the classes they repeat are disjoint from what follows,
// so nothing is lost, and a megabyte-long comment matches in one pass.
#include "engine/base/source.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/base/utf8_chars.h"
#include "engine/base/words.h"
#include "front/base/internal_error.h"
#include "front/base/scratch.h"
#include "front/grammar/parser.h"
#include "front/unicode/utf8.h"

namespace tw::engine {
namespace {

#include "data/codec_names.inc"

// ---------------------------------------------------------------------------
// Coding declarations, as CPython 3.12's tokenizer reads them.

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\014'; }
bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The declared name of one line (without its break), or nullopt. Only blanks
// may precede the "#"; the first "coding" followed by ":" or "=", optional
// blanks and at least one name character wins.
std::optional<std::string_view> coding_spec(std::string_view line) {
  size_t n = line.size();
  size_t i = 0;
  for (; i + 6 < n; ++i) {
    if (line[i] == '#') break;
    if (!is_blank(line[i])) return std::nullopt;
  }
  for (; i + 6 < n; ++i) {
    if (line.compare(i, 6, "coding") != 0) continue;
    size_t t = i + 6;
    if (line[t] != ':' && line[t] != '=') continue;
    do ++t;
    while (t < n && (line[t] == ' ' || line[t] == '\t'));
    size_t begin = t;
    while (t < n && (is_ascii_alnum(line[t]) || line[t] == '-' || line[t] == '_' || line[t] == '.'))
      ++t;
    if (begin < t) return line.substr(begin, t - begin);
  }
  return std::nullopt;
}

// Whether a line without a declaration still lets line 2 be read: it is
// blank up to its end or up to a "#".
bool leaves_line_two_open(std::string_view line) {
  for (char c : line) {
    if (c == '#') return true;
    if (!is_blank(c)) return false;
  }
  return true;
}

// CPython's get_normal_name: the first 12 characters lower-cased with "_" as
// "-"; utf-8 and latin-1 spellings collapse to "utf-8" and "iso-8859-1".
std::string normal_name(std::string_view name) {
  std::string buf;
  for (size_t i = 0; i < name.size() && i < 12; ++i)
    buf += name[i] == '_' ? '-' : ascii_lower(name[i]);
  auto starts = [&](std::string_view p) { return std::string_view(buf).starts_with(p); };
  if (buf == "utf-8" || starts("utf-8-")) return "utf-8";
  if (buf == "latin-1" || buf == "iso-8859-1" || buf == "iso-latin-1" || starts("latin-1-") ||
      starts("iso-8859-1-") || starts("iso-latin-1-"))
    return "iso-8859-1";
  return std::string(name);
}

// The codec registry's normalisation: lower case; every run of characters
// other than letters, digits and "." becomes one "_" between two kept ones.
std::string registry_name(std::string_view name) {
  std::string out;
  bool punct = false;
  for (char c : name) {
    if (is_ascii_alnum(c) || c == '.') {
      if (punct && !out.empty()) out += '_';
      punct = false;
      out += ascii_lower(c);
    } else {
      punct = true;
    }
  }
  return out;
}

struct CodecEntry {
  char kind;   // 'a' alias, 'm' module
  char klass;  // 'u' UTF-8, 't' other text encoding, 'b' not a text encoding
};

const std::unordered_map<std::string_view, CodecEntry>& codec_table() {
  static const auto& table = *new auto([] {
    std::unordered_map<std::string_view, CodecEntry> t;
    std::string_view text = kCodecNames;
    while (!text.empty()) {
      size_t nl = text.find('\n');
      std::string_view line = text.substr(0, nl);
      text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
      if (line.size() < 5) continue;
      t.emplace(line.substr(0, line.size() - 4), CodecEntry{line[line.size() - 3], line.back()});
    }
    return t;
  }());
  return table;
}

// The class of the codec CPython would look up for `name`; 0 when unknown.
char codec_class(std::string_view name) {
  std::string norm = registry_name(name);
  const auto& table = codec_table();
  if (auto it = table.find(norm); it != table.end())
    if (it->second.kind == 'a' || norm.find('.') == std::string::npos) return it->second.klass;
  if (norm.find('.') != std::string::npos) {
    std::replace(norm.begin(), norm.end(), '.', '_');
    if (auto it = table.find(norm); it != table.end() && it->second.kind == 'a')
      return it->second.klass;
  }
  return 0;
}

DecodedSource refused(std::string message) {
  DecodedSource d;
  d.status = DecodedSource::Status::Refused;
  d.message = std::move(message);
  return d;
}

// ---------------------------------------------------------------------------
// Regular expressions.

struct CodeDeleter {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

Code compile_text_pattern(const std::string& pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(error, buf, sizeof buf);
    throw InternalError(std::string("a noqa pattern does not compile: ") +
                        reinterpret_cast<const char*>(buf));
  }
  return Code(code);
}

// Python's \s for str patterns (str.isspace).
constexpr const char* kSpace =
    "\\t-\\r\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}"
    "\\x{202f}\\x{205f}\\x{3000}";
// (?i)[A-Za-z0-9] as Python's `re` matches it.
constexpr const char* kCodeChars = "A-Za-z0-9\\x{130}\\x{131}\\x{17f}\\x{212a}";

// ":\s*(?P<codes>C+(?:[\s,]+C+)*)" optionally. The group is the longest run of
// code characters and separators that starts and ends with a code
// character, so it is written as one class repeat that gives back only
// trailing separators: the engine then needs no memory per repetition.
std::string codes_group() {
  std::string code = std::string("[") + kCodeChars + "]";
  std::string either = std::string("[") + kCodeChars + kSpace + ",]";
  return std::string("(?::[") + kSpace + "]*+(?<codes>" + code + "(?:" + either + "*" + code +
         ")?+))?+";
}

// "(?i)#\s*noqa(?::\s*(?P<codes>...))?"
const pcre2_code* noqa_pattern() {
  static const Code& code = *new Code(
      compile_text_pattern(std::string("#[") + kSpace + "]*+[nN][oO][qQ][aA]" + codes_group()));
  return code.get();
}

// "(?i)^#\s*(?:flake8|ruff)\s*:\s*noqa\b(?::\s*(?P<codes>...))?", where \b
// after the word means: no word character follows (Python's \w).
const pcre2_code* file_noqa_pattern() {
  static const Code& code = *new Code([] {
    std::string sp = std::string("[") + kSpace + "]*+";
    std::string word = "[";
    auto hex = [](uint32_t v) {
      char buf[16];
      snprintf(buf, sizeof buf, "\\x{%x}", v);
      return std::string(buf);
    };
    for (const WordRange& r : word_ranges()) {
      word += hex(r.first);
      if (r.second != r.first) {
        word += '-';
        word += hex(r.second);
      }
    }
    word += "]";
    std::string pattern = "^#";
    pattern += sp;
    pattern += "(?:[fF][lL][aA][kK\\x{212a}][eE]8|[rR][uU][fF][fF])";
    pattern += sp;
    pattern += ':';
    pattern += sp;
    pattern += "[nN][oO][qQ][aA](?!";
    pattern += word;
    pattern += ')';
    pattern += codes_group();
    return compile_text_pattern(pattern);
  }());
  return code.get();
}

// Match data and limits, kept in the thread's scratch set: a pathological
// comment fails the match (and is then not a suppression comment) rather
// than running away.
struct MatchState {
  pcre2_match_data* data = nullptr;
  pcre2_match_context* context = nullptr;
  MatchState() {
    data = pcre2_match_data_create(4, nullptr);
    context = pcre2_match_context_create(nullptr);
    if (!data || !context) throw InternalError("out of memory for a regular-expression match");
    pcre2_set_match_limit(context, 10'000'000);
    pcre2_set_depth_limit(context, 100'000);
    pcre2_set_heap_limit(context, 64 * 1024);  // KiB
  }
  ~MatchState() {
    pcre2_match_data_free(data);
    pcre2_match_context_free(context);
  }
};

// The `codes` group of a match (nullopt: the pattern did not match; an
// empty optional inside: it matched without codes).
std::optional<std::optional<std::string_view>> match_codes(const pcre2_code* code,
                                                           std::string_view subject) {
  // The match data keeps the matcher's backtracking frames for the next
  // match, and a long subject can grow them up to the heap limit: such a
  // match uses data of its own, so that the scratch set stays small.
  constexpr size_t kKeptSubject = 64 * 1024;
  std::optional<MatchState> local;
  MatchState* state = subject.size() <= kKeptSubject ? parse::scratch::get<MatchState>() : nullptr;
  if (state == nullptr) state = &local.emplace();
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                       state->data, state->context);
  if (rc < 0) return std::nullopt;
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(state->data);
  if (rc < 2 || ov[2] == PCRE2_UNSET) return std::optional<std::string_view>();
  return std::optional<std::string_view>(subject.substr(ov[2], ov[3] - ov[2]));
}

// Whether only blanks (the spaces, tabs and form feeds that may indent a
// line) stand between `line_start` and the comment's "#" at `hash`.
bool stands_alone(std::string_view text, size_t line_start, size_t hash) {
  for (size_t i = line_start; i < hash; ++i)
    if (text[i] != ' ' && text[i] != '\t' && text[i] != '\f') return false;
  return true;
}

bool contains_noqa(std::string_view text) {
  for (size_t i = 0; i + 4 <= text.size(); ++i)
    if (ascii_lower(text[i]) == 'n' && ascii_lower(text[i + 1]) == 'o' &&
        ascii_lower(text[i + 2]) == 'q' && ascii_lower(text[i + 3]) == 'a')
      return true;
  return false;
}

bool any_prefix_of(const std::vector<std::string>& entries, std::string_view code) {
  for (const std::string& e : entries)
    if (e.size() <= code.size() && code.compare(0, e.size(), e) == 0) return true;
  return false;
}

// Python's str.upper() for the characters a code can hold; others stay.
void append_upper(std::string& out, std::string_view piece) {
  size_t i = 0;
  while (i < piece.size()) {
    size_t start = i;
    char32_t c = next_char(piece, i);
    if (c >= 'a' && c <= 'z')
      out += static_cast<char>(c - 32);
    else if (c == 0x131)
      out += 'I';  // dotless i
    else if (c == 0x17F)
      out += 'S';  // long s
    else
      out.append(piece.substr(start, i - start));
  }
}

}  // namespace

// ---------------------------------------------------------------------------

DecodedSource decode_source(std::string_view raw) {
  bool bom = raw.starts_with("\xEF\xBB\xBF");
  std::string_view body = bom ? raw.substr(3) : raw;

  size_t brk = body.find_first_of("\r\n");
  std::string_view line1 = body.substr(0, brk);
  std::optional<std::string_view> spec = coding_spec(line1);
  if (!spec && brk != std::string_view::npos && leaves_line_two_open(line1)) {
    size_t start = brk + 1;
    if (body[brk] == '\r' && start < body.size() && body[start] == '\n') ++start;
    if (start < body.size()) {
      std::string_view rest = body.substr(start);
      spec = coding_spec(rest.substr(0, rest.find_first_of("\r\n")));
    }
  }

  if (spec) {
    std::string name = normal_name(*spec);
    if (bom && name != "utf-8") return refused("encoding problem: " + name + " with BOM");
    if (name != "utf-8") {
      switch (codec_class(name)) {
        case 'u':
          break;
        case 't':
          return DecodedSource{};  // another encoding: undecodable as UTF-8 source
        case 'b':
          return refused(
              "'" + name +
              "' is not a text encoding; use codecs.decode() to handle arbitrary codecs");
        default:
          return refused("unknown encoding: " + name);
      }
    }
  }
  if (!parse::is_valid_utf8(body)) return DecodedSource{};
  // A second byte-order mark stays: it is a U+FEFF character, which the
  // tokenizer refuses exactly as CPython does.
  DecodedSource d;
  d.status = DecodedSource::Status::Text;
  d.text = body;
  return d;
}

// ---------------------------------------------------------------------------

std::vector<std::string> split_codes(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    size_t j = i;
    char32_t c = next_char(text, j);
    if (c == ',' || is_python_space(c)) {
      i = j;
      continue;
    }
    size_t end = start;
    while (end < text.size()) {
      size_t k = end;
      char32_t d = next_char(text, k);
      if (d == ',' || is_python_space(d)) break;
      end = k;
    }
    std::string piece;
    append_upper(piece, text.substr(start, end - start));
    out.push_back(std::move(piece));
    i = end;
  }
  return out;
}

bool is_suppressed(const Suppressions& suppressions, size_t line, std::string_view code) {
  if (suppressions.empty()) return false;
  if (auto it = suppressions.find(0); it != suppressions.end()) {
    if (!it->second || any_prefix_of(*it->second, code)) return true;
  }
  if (auto it = suppressions.find(line); it != suppressions.end())
    return !it->second || any_prefix_of(*it->second, code);
  return false;
}

LineJoins line_joins(const tw::parse::Parser& parser, const std::vector<std::pair<size_t, size_t>>& comments) {
  using tw::lex::Kind;
  const std::string_view text = parser.source;
  LineJoins joins;
  // Strings and f-strings (the outermost one as a whole) that span lines.
  const size_t n = std::min({parser.kinds.size(), parser.spans.size(), parser.locs.size()});
  uint32_t depth = 0;  // open f-strings and t-strings
  size_t outer_start = 0;
  uint32_t outer_line = 0;
  for (size_t i = 0; i < n; ++i) {
    switch (parser.kinds[i]) {
      case Kind::FSTRING_START:
      case Kind::TSTRING_START:
        if (depth++ == 0) {
          outer_start = parser.spans[i].first;
          outer_line = parser.locs[i].line;
        }
        break;
      case Kind::FSTRING_END:
      case Kind::TSTRING_END: {
        const size_t end = parser.spans[i].second;
        if (depth > 0 && --depth == 0 && parser.locs[i].end_line > outer_line && end > outer_start)
          joins.emplace_back(outer_start, end - 1);
        break;
      }
      case Kind::STRING: {
        const auto [start, end] = parser.spans[i];
        if (depth == 0 && parser.locs[i].end_line > parser.locs[i].line && end > start)
          joins.emplace_back(start, end - 1);
        break;
      }
      default:
        break;
    }
  }
  // A backslash right before a line break continues the line, unless it
  // ends a comment. One inside a string lies within that string's own run.
  size_t comment = 0;
  for (size_t k = text.find('\\'); k != std::string_view::npos; k = text.find('\\', k + 1)) {
    if (k + 1 >= text.size() || (text[k + 1] != '\n' && text[k + 1] != '\r')) continue;
    while (comment < comments.size() && comments[comment].second <= k) ++comment;
    if (comment < comments.size() && comments[comment].first <= k) continue;
    size_t next = k + 1;
    if (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ++next;
    joins.emplace_back(k, next + 1);
  }
  return joins;
}

SourceFile::SourceFile(std::string_view source,
                       const std::vector<std::pair<size_t, size_t>>& comments, const LineJoins& joins)
    : text(source) {
  const char* p = text.data();
  const size_t n = text.size();
  // Eight bytes at a time: every later column lookup depends on this flag,
  // and a large file should not pay a branch per byte for it.
  uint64_t high = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    high |= w;
  }
  for (; i < n; ++i) high |= static_cast<unsigned char>(p[i]);
  ascii_ = (high & 0x8080808080808080ull) == 0;

  line_starts.push_back(0);
  size_t line_start = 0;
  if (n == 0 || std::memchr(p, '\r', n) == nullptr) {
    // "\n" only, the common case: the lines are known before they are cut.
    const size_t breaks = static_cast<size_t>(std::count(p, p + n, '\n'));
    lines.reserve(breaks + 1);
    line_starts.reserve(breaks + 1);
    for (const char* nl; line_start < n && (nl = static_cast<const char*>(std::memchr(p + line_start, '\n', n - line_start)));) {
      const size_t at = static_cast<size_t>(nl - p);
      lines.push_back(text.substr(line_start, at - line_start));
      line_start = at + 1;
      line_starts.push_back(line_start);
    }
  } else {
    for (i = 0; i < n; ++i) {
      char c = p[i];
      if (c != '\n' && c != '\r') continue;
      lines.push_back(text.substr(line_start, i - line_start));
      if (c == '\r' && i + 1 < n && p[i + 1] == '\n') ++i;
      line_start = i + 1;
      line_starts.push_back(line_start);
    }
  }
  if (line_start < n) lines.push_back(text.substr(line_start));

  if (!ascii_) {
    block_chars_.reserve(text.size() / 64 + 1);
    uint64_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (i % 64 == 0) block_chars_.push_back(chars);
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++chars;
    }
    block_chars_.push_back(chars);  // so that the text's end has a block too
  }

  auto line_start_of = [&](size_t offset) {
    return static_cast<size_t>(
        *(std::upper_bound(line_starts.begin(), line_starts.end(), offset) - 1));
  };
  for (const auto& [start, end] : comments) {
    if (start > end || end > text.size()) throw InternalError("comment range outside the source");
    std::string_view comment = text.substr(start, end - start);
    if (!contains_noqa(comment)) continue;
    // A file-level comment stands on a line of its own: one that trails
    // code would silence a whole file from the end of a single statement,
    // which both flake8 and ruff refuse (`x = 1  # flake8: noqa` leaves
    // every finding of the file in place).
    auto file = stands_alone(text, line_start_of(start), start)
                    ? match_codes(file_noqa_pattern(), comment)
                    : std::nullopt;
    if (file) {
      auto it = suppressions.find(0);
      if (!*file) {
        suppressions[0] = std::nullopt;
      } else if (it == suppressions.end()) {
        suppressions.emplace(0, split_codes(**file));
      } else if (it->second) {  // a list: append the new codes; "every code" stays
        for (std::string& code : split_codes(**file))
          if (std::find(it->second->begin(), it->second->end(), code) == it->second->end())
            it->second->push_back(std::move(code));
      }
      continue;
    }
    if (auto line = match_codes(noqa_pattern(), comment)) {
      uint64_t key =
          std::upper_bound(line_starts.begin(), line_starts.end(), start) - line_starts.begin();
      if (*line)
        suppressions[key] = split_codes(**line);
      else
        suppressions[key] = std::nullopt;
    }
  }

  // Runs of joined lines matter only where some line has a comment.
  if (suppressions.empty() || joins.empty()) return;
  auto line_of = [&](size_t offset) {
    return static_cast<size_t>(std::upper_bound(line_starts.begin(), line_starts.end(), offset) -
                               line_starts.begin());
  };
  runs_.reserve(joins.size());
  for (const auto& [first, last] : joins) {
    size_t a = line_of(first), b = line_of(last);
    if (a < b) runs_.emplace_back(a, b);
  }
  std::sort(runs_.begin(), runs_.end());
  size_t kept = 0;
  for (size_t i = 0; i < runs_.size(); ++i) {
    if (kept > 0 && runs_[i].first <= runs_[kept - 1].second) {
      runs_[kept - 1].second = std::max(runs_[kept - 1].second, runs_[i].second);
    } else {
      runs_[kept++] = runs_[i];
    }
  }
  runs_.resize(kept);
}

size_t SourceFile::noqa_line(size_t line) const {
  auto it = std::upper_bound(runs_.begin(), runs_.end(), line,
                             [](size_t l, const std::pair<size_t, size_t>& r) { return l < r.first; });
  if (it == runs_.begin()) return line;
  --it;
  return line <= it->second ? it->second : line;
}

bool SourceFile::suppressed(size_t line, std::string_view code) const {
  if (suppressions.empty()) return false;
  if (is_suppressed(suppressions, line, code)) return true;
  size_t last = noqa_line(line);
  return last != line && is_suppressed(suppressions, last, code);
}

size_t SourceFile::chars_before(size_t offset) const {
  if (offset > text.size()) offset = text.size();
  if (ascii_) return offset;
  size_t block = offset / 64;
  size_t chars = block_chars_[block];
  for (size_t i = block * 64; i < offset; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++chars;
  return chars;
}

size_t SourceFile::count_chars(size_t start, size_t end) const {
  size_t a = chars_before(start);
  size_t b = chars_before(end);
  return b > a ? b - a : 0;
}

RowPosition SourceFile::locate(size_t offset) const {
  size_t i = std::upper_bound(line_starts.begin(), line_starts.end(), offset) - line_starts.begin();
  i = i == 0 ? 0 : i - 1;  // the last start not above offset
  return {i + 1, 1 + count_chars(line_starts[i], offset)};
}

RowPosition SourceFile::position(uint32_t line, uint32_t col) const {
  size_t index = line == 0 ? 0 : line - 1;
  size_t start = index < line_starts.size() ? line_starts[index] : text.size();
  size_t offset = std::min<size_t>(start + col, text.size());
  if (line == 0 || (line < line_starts.size() && line_starts[line] <= offset))
    return locate(offset);
  return {line, 1 + count_chars(start, offset)};
}

RowPosition SourceFile::definition_name(uint32_t line, uint32_t col, std::string_view name) const {
  RowPosition pos = position(line, col);
  auto [l, c] = pos;
  if (l == 0 || l > lines.size()) return pos;
  // The statement's byte offset within line l (where position() put it).
  size_t index = line == 0 ? 0 : line - 1;
  size_t start = index < line_starts.size() ? line_starts[index] : text.size();
  size_t offset = std::min<size_t>(start + col, text.size());
  std::string_view rest = lines[l - 1];
  size_t within = offset - std::min<size_t>(line_starts[l - 1], offset);
  rest = within <= rest.size() ? rest.substr(within) : std::string_view();
  size_t k = 0;  // characters skipped from the statement's column
  auto skip_white = [&]() {
    size_t n = 0;
    rest.remove_prefix(leading_run(rest, is_unicode_white_space, &n));
    k += n;
    return n;
  };
  if (rest.starts_with("async")) {
    std::string_view saved = rest;
    size_t saved_k = k;
    rest.remove_prefix(5);
    k += 5;
    if (skip_white() == 0) {
      rest = saved;
      k = saved_k;
    }
  }
  size_t keyword = rest.starts_with("def") ? 3 : rest.starts_with("class") ? 5 : 0;
  if (keyword == 0) return pos;
  rest.remove_prefix(keyword);
  k += keyword;
  if (skip_white() == 0) return pos;
  if (!rest.starts_with(name)) return pos;
  return {l, c + k};
}

// ---------------------------------------------------------------------------

bool is_python_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view python_strip_start(std::string_view text) {
  return text.substr(leading_run(text, is_python_space));
}

std::string_view python_strip_end(std::string_view text) {
  return text.substr(0, trailing_run_start(text, is_python_space));
}

std::string_view python_strip(std::string_view text) {
  return python_strip_end(python_strip_start(text));
}

size_t python_indent(std::string_view text) {
  size_t n = 0;
  leading_run(text, is_python_space, &n);
  return n;
}

}  // namespace tw::engine
