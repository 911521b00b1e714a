// The notebook JSON reader: see json_reader.h.
#include "engine/format/json_reader.h"

#include <algorithm>

#include "front/unicode/utf8.h"

namespace tw::engine::notebook {

namespace {

// Only space, tab, newline and carriage return count as white space between tokens, so a form feed
// or vertical tab there makes the next read fail.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Byte length of the UTF-8 character led by `lead`; ASCII and stray continuation bytes
// (0x80..0xBF) count as 1. Used only to quote a whole character after a bad backslash, e.g. lead
// 0xC3 gives 2.
size_t utf8_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

}  // namespace

// A linear scan over the parallel `keys`/`items` vectors; a successful read refuses duplicate
// keys, so the first match is the only one.
const JsonValue* JsonValue::member(std::string_view key) const {
  if (type != Type::Object) return nullptr;
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return &items[i];
  return nullptr;
}

// Recursive comparison over type, flag, text, keys and items; numbers compare by spelling, so "1"
// and "1.0" are unequal.
bool JsonValue::operator==(const JsonValue& other) const {
  return type == other.type && boolean == other.boolean && text == other.text && keys == other.keys &&
         items == other.items;
}

void Parser::skip_ws() {
  while (pos < text.size() && is_ws(text[pos])) ++pos;
}

bool Parser::error(std::string_view message, size_t at) {
  // Clamped so that an error reported at or past the end of the text still counts correctly.
  at = std::min(at, text.size());
  size_t line = 1, chars = 0, line_chars = 0;
  for (size_t i = 0; i < at; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;
    ++chars;
    ++line_chars;
    if (c == '\n') {
      ++line;
      line_chars = 0;
    }
  }
  err.assign(message);
  err += ": line " + std::to_string(line) + " column " + std::to_string(line_chars + 1) + " (char " +
         std::to_string(chars) + ")";
  return false;
}

// Gives 0..0xFFFF, or -1 when fewer than four bytes remain or any of them is not a hex digit;
// "00e9" gives 233.
int32_t Parser::hex4(size_t at) const {
  if (at + 4 > text.size()) return -1;
  int32_t v = 0;
  for (size_t i = 0; i < 4; ++i) {
    int h = hex_value(text[at + i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// Precondition: `pos` is on the opening quote. Decoded text is appended to `out`, and
// `lone_surrogate` is only ever set to true, never cleared. On success `pos` is just past the
// closing quote.
bool Parser::string(std::string& out, bool& lone_surrogate) {
  size_t begin = pos++;
  for (;;) {
    // The error points at the opening quote kept in `begin`, not at the end of the text.
    if (pos >= text.size()) return error("Unterminated string starting at", begin);
    char c = text[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    // Raw bytes below 0x20, including a literal newline or tab, are refused inside strings.
    if (static_cast<unsigned char>(c) < 0x20) return error("Invalid control character at", pos);
    if (c != '\\') {
      // Copies a whole run of plain bytes at once; bytes of 0x80 and above are passed through
      // unchanged.
      size_t run = pos;
      while (run < text.size() && text[run] != '"' && text[run] != '\\' &&
             static_cast<unsigned char>(text[run]) >= 0x20)
        ++run;
      out.append(text.substr(pos, run - pos));
      pos = run;
      continue;
    }
    // A backslash as the very last byte gives an escape with nothing to quote.
    if (pos + 1 >= text.size()) return error("Invalid \\escape: ''", pos);
    char e = text[pos + 1];
    switch (e) {
      case '"': case '\\': case '/': out.push_back(e); pos += 2; continue;
      case 'b': out.push_back('\b'); pos += 2; continue;
      case 'f': out.push_back('\f'); pos += 2; continue;
      case 'n': out.push_back('\n'); pos += 2; continue;
      case 'r': out.push_back('\r'); pos += 2; continue;
      case 't': out.push_back('\t'); pos += 2; continue;
      case 'u': {
        int32_t cp = hex4(pos + 2);
        if (cp < 0) return error("Invalid \\uXXXX escape", pos + 1);
        pos += 6;
        if (cp >= 0xD800 && cp <= 0xDBFF && pos + 1 < text.size() && text[pos] == '\\' && text[pos + 1] == 'u') {
          int32_t low = hex4(pos + 2);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            pos += 6;
          }
        }
        // Any surrogate still unpaired here is written as U+FFFD and flagged on the value.
        if (cp >= 0xD800 && cp <= 0xDFFF) {
          cp = 0xFFFD;
          lone_surrogate = true;
        }
        parse::append_utf8(out, static_cast<uint32_t>(cp));
        continue;
      }
      default: {
        std::string message = "Invalid \\escape: '";
        if (e == '\n') {
          message += "\\n";
        } else if (e == '\r') {
          message += "\\r";
        } else if (e == '\t') {
          message += "\\t";
        } else {
          // Quotes the full character after the backslash, clipped to the bytes that remain.
          size_t n = std::min(utf8_length(static_cast<unsigned char>(e)), text.size() - pos - 1);
          message.append(text.substr(pos + 1, n));
        }
        message += "'";
        return error(message, pos);
      }
    }
  }
}

// `depth` starts at 1 from read_document and is checked before any byte is consumed, so recursion
// stops at kMaxDepth. `where` only advances along root → "cells" → element → "source"; every other
// child gets the default Elsewhere, so values nested under any other key never record a span.
bool Parser::value(JsonValue& out, Where where, uint32_t depth) {
  if (pos >= text.size()) return error("Expecting value", pos);
  if (depth > kMaxDepth) return error("Notebook JSON is nested too deeply", pos);
  // The first byte of the value, kept for its source span.
  size_t start = pos;
  char c = text[pos];
  switch (c) {
    case '"':
      out.type = JsonValue::Type::String;
      if (!string(out.text, out.lone_surrogate)) return false;
      break;
    case '{': {
      out.type = JsonValue::Type::Object;
      ++pos;
      skip_ws();
      if (pos < text.size() && text[pos] == '}') {
        ++pos;
        break;
      }
      for (;;) {
        if (pos >= text.size() || text[pos] != '"')
          return error("Expecting property name enclosed in double quotes", pos);
        std::string key;
        bool lone = false;
        if (!string(key, lone)) return false;
        skip_ws();
        if (pos >= text.size() || text[pos] != ':') return error("Expecting ':' delimiter", pos);
        ++pos;
        skip_ws();
        Where inner;
        // Only the root's "cells" member and a cell's "source" member move the position inward.
        if (where.level == Where::Level::Root && key == "cells") {
          inner.level = Where::Level::Cells;
        } else if (where.level == Where::Level::Cell && key == "source") {
          inner.level = Where::Level::Source;
          inner.cell = where.cell;
        }
        // The key is pushed before its value is read so that `keys` and `items` stay parallel; on
        // failure `out` is left partly filled.
        out.keys.push_back(std::move(key));
        out.items.emplace_back();
        if (!value(out.items.back(), inner, depth + 1)) return false;
        skip_ws();
        if (pos < text.size() && text[pos] == '}') {
          ++pos;
          break;
        }
        if (pos >= text.size() || text[pos] != ',') return error("Expecting ',' delimiter", pos);
        ++pos;
        skip_ws();
        if (pos >= text.size()) return error("Expecting property name enclosed in double quotes", pos);
      }
      // Duplicates are found only after the whole object is read, by sorting views of the keys and
      // looking for equal neighbours. An error inside a later member is therefore reported first,
      // and this error carries no position.
      std::vector<std::string_view> sorted(out.keys.begin(), out.keys.end());
      std::sort(sorted.begin(), sorted.end());
      if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
        err = "Notebook contains duplicate JSON keys";
        return false;
      }
      break;
    }
    case '[': {
      out.type = JsonValue::Type::Array;
      ++pos;
      skip_ws();
      if (pos < text.size() && text[pos] == ']') {
        ++pos;
        break;
      }
      // `i` is the element index, which becomes the cell number when this array is `cells`.
      for (size_t i = 0;; ++i) {
        Where inner;
        if (where.level == Where::Level::Cells) {
          inner.level = Where::Level::Cell;
          inner.cell = i;
        }
        out.items.emplace_back();
        if (!value(out.items.back(), inner, depth + 1)) return false;
        skip_ws();
        if (pos < text.size() && text[pos] == ']') {
          ++pos;
          break;
        }
        // A trailing comma as in "[1,]" is caught by the next value call, which sees ']' and
        // reports "Expecting value".
        if (pos >= text.size() || text[pos] != ',') return error("Expecting ',' delimiter", pos);
        ++pos;
        skip_ws();
      }
      break;
    }
    case 't':
    case 'f':
    case 'n': {
      std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      // `substr` clips at the end of the text, so a truncated "tru" fails instead of reading past
      // the end.
      if (text.substr(pos, word.size()) != word) return error("Expecting value", pos);
      pos += word.size();
      out.type = c == 'n' ? JsonValue::Type::Null : JsonValue::Type::Bool;
      out.boolean = c == 't';
      break;
    }
    default: {
      if (text.substr(pos, 3) == "NaN") {
        err = "Unsupported notebook JSON constant: NaN";
        return false;
      }
      if (text.substr(pos, 8) == "Infinity") {
        err = "Unsupported notebook JSON constant: Infinity";
        return false;
      }
      if (text.substr(pos, 9) == "-Infinity") {
        err = "Unsupported notebook JSON constant: -Infinity";
        return false;
      }
      if (c != '-' && !is_digit(c)) return error("Expecting value", pos);
      size_t i = pos;
      if (text[i] == '-') ++i;
      if (i >= text.size() || !is_digit(text[i])) return error("Expecting value", pos);
      // A leading zero is taken alone. In "012" the number is "0", and the "12" left behind is
      // refused by the caller as a missing delimiter or extra data.
      if (text[i] == '0') {
        ++i;
      } else {
        while (i < text.size() && is_digit(text[i])) ++i;
      }
      // A fraction or exponent is taken only when a digit follows it. "1." and "1e" both read as
      // "1", leaving the rest for the caller to refuse.
      if (i + 1 < text.size() && text[i] == '.' && is_digit(text[i + 1])) {
        i += 2;
        while (i < text.size() && is_digit(text[i])) ++i;
      }
      if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && is_digit(text[j])) {
          while (j < text.size() && is_digit(text[j])) ++j;
          i = j;
        }
      }
      out.type = JsonValue::Type::Number;
      out.text.assign(text.substr(pos, i - pos));
      pos = i;
      break;
    }
  }
  // Recorded after the value is complete, so the span [start, pos) covers the whole `source`
  // value, including quotes or brackets. Strings inside a source array are read as Elsewhere and
  // add no spans of their own.
  if (where.level == Where::Level::Source) spans.push_back({where.cell, start, pos});
  return true;
}

// Leading white space is skipped, the single root value is read at depth 1, and anything but white
// space after it is "Extra data".
bool read_document(Parser& parser, JsonValue& out) {
  parser.skip_ws();
  Parser::Where root;
  root.level = Parser::Where::Level::Root;
  if (!parser.value(out, root, 1)) return false;
  parser.skip_ws();
  if (parser.pos < parser.text.size()) return parser.error("Extra data", parser.pos);
  return true;
}

void dump_string(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

}  // namespace tw::engine::notebook
