// Format-string parsers and the checks of `%` formatting and `str.format`.
//
// The parsers work on code points (`str`) or bytes read as code points
// (`bytes`), so a position is always a character and the texts they hand out
// are UTF-8. Every loop moves forward through the string once; nested
// specs are parsed once more, never recursively beyond that one
// level (CPython refuses deeper nesting, and so do we).
#include "engine/lint/format_strings.h"

#include <algorithm>
#include <string>

#include "front/unicode/utf8.h"

namespace tw::engine {

using parse::ConstantKind;
using parse::Expr;
using parse::ExprKind;

namespace {

// Scalar values are the code points up to U+10FFFF outside the surrogate range U+D800..U+DFFF;
// only these have a UTF-8 encoding.
bool is_scalar(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

// A code point that is not a scalar value, such as a lone surrogate in a str literal, is written
// as U+FFFD, so every text handed out stays valid UTF-8.
void append_char(std::string& out, char32_t c) { parse::append_utf8(out, is_scalar(c) ? c : 0xFFFD); }

// Encodes the half-open range [from, to) of `chars`; the parsers use it for mapping keys, field
// names and specs.
std::string utf8_of(const std::u32string& chars, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) append_char(out, chars[i]);
  return out;
}

// The code points of a UTF-8 text that the front end produced (always valid).
std::u32string code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  // The lead byte gives the length (below 0x80 one byte, below 0xE0 two, below 0xF0 three,
  // otherwise four) and its payload bits; "é" is C3 A9, so C3 & 0x1F = 3 and (3 << 6) | (A9 &
  // 0x3F) = 0xE9.
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t c;
    size_t len;
    if (b < 0x80) {
      c = b, len = 1;
    } else if (b < 0xE0) {
      c = b & 0x1F, len = 2;
    } else if (b < 0xF0) {
      c = b & 0x0F, len = 3;
    } else {
      c = b & 0x07, len = 4;
    }
    // Each continuation byte adds its low six bits; the `i + k < s.size()` bound keeps the reads
    // inside the text.
    for (size_t k = 1; k < len && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(c);
    i += len;
  }
  return out;
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += items[i];
  }
  return out;
}

// std::unique removes only adjacent repeats, so the sort must come first; the result is the
// sorted, duplicate-free list used in messages.
std::vector<std::string> sorted_python(std::vector<std::string> items) {
  std::sort(items.begin(), items.end(), python_less);
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

bool is_str(const Expr& e) { return e.kind == ExprKind::Constant && e.constant.value.kind == ConstantKind::Str; }

std::string percent_message(std::string_view tail) { return "'...' % ... " + std::string(tail) + "."; }
std::string format_message(std::string_view tail) { return "'...'.format(...) " + std::string(tail) + "."; }

}  // namespace

// Gives an empty text for any constant that is not a str; callers check `is_str` first.
std::string str_text(const parse::Constant& c) {
  std::string out;
  if (c.kind != ConstantKind::Str) return out;
  out.reserve(c.str.size());
  for (char32_t ch : c.str) append_char(out, ch);
  return out;
}

// A plain byte comparison of UTF-8 orders texts by code point, which is how the header says
// sorted() orders str.
bool python_less(std::string_view a, std::string_view b) { return a.compare(b) < 0; }

// The special escapes come first; a single quote is wrapped in double quotes, as repr("'") shows
// it.
std::string quote_char(char32_t c) {
  switch (c) {
    case '\t':
      return "'\\t'";
    case '\n':
      return "'\\n'";
    case '\r':
      return "'\\r'";
    case '\\':
      return "'\\\\'";
    case '\'':
      return "\"'\"";
    default:
      break;
  }
  // Other control characters and DEL become two lowercase hex digits: 0x1B gives '\x1b'.
  if (c < 0x20 || c == 0x7F) {
    static const char* hex = "0123456789abcdef";
    std::string out = "'\\x";
    out += hex[(c >> 4) & 0xF];
    out += hex[c & 0xF];
    out += '\'';
    return out;
  }
  std::string out = "'";
  append_char(out, c);
  out += '\'';
  return out;
}

// Jumps from one `%` to the next; everything between conversions is literal text. A summary is
// returned only if every conversion parses.
std::variant<PercentSummary, PercentError> parse_percent_format(const std::u32string& chars, bool is_bytes) {
  static constexpr std::u32string_view kFlags = U"#0- +";
  static constexpr std::u32string_view kConversions = U"diouxXeEfFgGcrsa";
  PercentSummary summary;
  const size_t n = chars.size();
  // Both "incomplete" errors carry a zero conversion; `text` being set is what tells them from the
  // unsupported-character case.
  const PercentError incomplete{"incomplete format", 0};
  size_t p = chars.find(U'%');
  while (p != std::u32string::npos) {
    size_t i = p + 1;
    // A `%` as the last character, as in "50%", has no conversion after it.
    if (i >= n) return incomplete;
    // "%%" is a literal percent sign, so the search resumes after both characters and nothing is
    // counted.
    if (chars[i] == U'%') {
      p = chars.find(U'%', i + 1);
      continue;
    }
    std::optional<std::string> key;
    // Parentheses nest inside the key, so "%(a(b))s" has the key "a(b)" and only the matching `)`
    // ends it.
    if (chars[i] == U'(') {
      size_t depth = 1;
      size_t k = i + 1;
      for (; k < n; ++k) {
        if (chars[k] == U'(') ++depth;
        if (chars[k] == U')' && --depth == 0) break;
      }
      if (k >= n) return PercentError{"incomplete mapping key", 0};
      key = utf8_of(chars, i + 1, k);
      i = k + 1;
    }
    while (i < n && kFlags.find(chars[i]) != std::u32string_view::npos) ++i;
    // Set by `star_or_digits` when the width or the precision is `*`.
    bool star = false;
    // The width and the precision are each a `*`, which takes one more
    // positional argument, or digits.
    auto star_or_digits = [&] {
      if (i < n && chars[i] == U'*') {
        star = true;
        ++summary.positional;
        ++i;
      } else {
        while (i < n && chars[i] >= U'0' && chars[i] <= U'9') ++i;
      }
    };
    // The width.
    star_or_digits();
    // The precision follows a `.`; "%.*f" takes one `*` argument for the precision.
    if (i < n && chars[i] == U'.') {
      ++i;
      star_or_digits();
    }
    // One length modifier, as CPython skips it: "%lld" stops at the second
    // "l", an unsupported conversion character.
    if (i < n && (chars[i] == U'h' || chars[i] == U'l' || chars[i] == U'L')) ++i;
    // Running out after the flags, width, precision or modifier, as in "%-5", is also "incomplete
    // format".
    if (i >= n) return incomplete;
    const char32_t conversion = chars[i];
    // `%b` exists only for bytes: "%b" % 1 is a ValueError. A `%` is a
    // literal percent sign only right after the opening `%` (handled
    // above); after a key, a flag, a width, a precision or a length
    // modifier CPython refuses it ("%(a)%", "%5%", "%l%").
    const bool known = kConversions.find(conversion) != std::u32string_view::npos || (is_bytes && conversion == U'b');
    // A null `text` marks the unsupported-character error; check_percent reports it as F509 with
    // the character quoted.
    if (!known) return PercentError{nullptr, conversion};
    if (star) summary.star = true;
    // Named keys go into a set, so "%(a)s %(a)d" asks for the key "a" once.
    if (key) {
      summary.named.insert(std::move(*key));
    } else {
      // Each unnamed conversion takes one positional argument, on top of any `*`: "%*d" counts 2.
      ++summary.positional;
    }
    p = chars.find(U'%', i + 1);
  }
  return summary;
}

// Scans the literal text for the next brace, handles the escapes "{{" and "}}", then reads one
// field's name, conversion and spec.
std::variant<std::vector<FormatField>, const char*> parse_format(std::string_view text) {
  const std::u32string s = code_points(text);
  const size_t n = s.size();
  std::vector<FormatField> fields;
  size_t pos = 0;
  while (true) {
    size_t idx = pos;
    while (idx < n && s[idx] != U'{' && s[idx] != U'}') ++idx;
    if (idx >= n) break;
    // A lone `}` outside a field is an error; only "}}" is literal text.
    if (s[idx] == U'}') {
      if (idx + 1 < n && s[idx + 1] == U'}') {
        pos = idx + 2;
        continue;
      }
      return "Single '}' encountered in format string";
    }
    // A `{` as the last character cannot open a field.
    if (idx + 1 >= n) return "Single '{' encountered in format string";
    if (s[idx + 1] == U'{') {
      pos = idx + 2;
      continue;
    }
    const size_t start = idx + 1;
    size_t i = start;
    bool stopped = false;
    while (i < n) {
      char32_t c = s[i];
      // Inside square brackets every character belongs to the name, so "{a[}]}" has the name
      // "a[}]"; an unclosed `[` runs to the end and yields "expected '}'".
      if (c == U'[') {
        size_t close = s.find(U']', i + 1);
        if (close == std::u32string::npos) {
          i = n;
          break;
        }
        i = close + 1;
        continue;
      }
      if (c == U'{') return "unexpected '{' in field name";
      // The name ends at the first `!`, `:` or `}` outside brackets.
      if (c == U'!' || c == U':' || c == U'}') {
        stopped = true;
        break;
      }
      ++i;
    }
    if (!stopped) return "expected '}' before end of string";
    FormatField field{utf8_of(s, start, i), std::nullopt};
    size_t spec_start = 0;
    // A bare field such as "{0}" has no spec.
    if (s[i] == U'}') {
      fields.push_back(std::move(field));
      pos = i + 1;
      continue;
    }
    // The conversion is the single character after `!`, whatever it is; a `!` at the very end has
    // none.
    if (s[i] == U'!') {
      if (i + 1 >= n) return "end of string while looking for conversion specifier";
      size_t j = i + 2;
      // "{0!r}": a conversion with no spec.
      if (j < n && s[j] == U'}') {
        fields.push_back(std::move(field));
        pos = j + 1;
        continue;
      }
      // After the conversion character only `:` or `}` may follow: "{0!rx}" is refused.
      if (j < n && s[j] != U':') return "expected ':' after conversion specifier";
      spec_start = j + 1;  // past the end when nothing follows the conversion
    } else {
      spec_start = i + 1;
    }
    // The spec runs to the `}` that closes the field, counting nested braces, so "{0:{1}}" has the
    // spec "{1}"; when `spec_start` is past the end, as for "{0!r", this loop never runs and the
    // next check reports it.
    size_t depth = 1;
    size_t k = spec_start;
    for (; k < n; ++k) {
      if (s[k] == U'{') ++depth;
      if (s[k] == U'}' && --depth == 0) break;
    }
    if (k >= n) return "unmatched '{' in format spec";
    field.spec = utf8_of(s, spec_start, k);
    fields.push_back(std::move(field));
    pos = k + 1;
  }
  return fields;
}

namespace {

// CPython's error for a field name whose parts it cannot take apart, or none.
std::optional<const char*> field_name_error(std::string_view name) {
  // The first part (an index or a name) runs to the first "." or "["; each
  // later part is ".attribute" or "[key]", as CPython's field-name iterator
  // reads them when the field is formatted.
  size_t i = name.find_first_of(".[");
  // `i` starts at the first "." or "["; with neither, `npos` is past the end and the name has no
  // later parts.
  while (i < name.size()) {
    const char c = name[i++];
    size_t end;
    if (c == '.') {
      // An attribute runs to the next "." or "[" or to the end of the name.
      end = std::min(name.find_first_of(".[", i), name.size());
    } else if (c == '[') {
      end = name.find(']', i);
      if (end == std::string_view::npos) return "Missing ']' in format string";
    } else {
      // After a "[key]" only "." or "[" may come: "a[0]b" is refused.
      return "Only '.' or '[' may follow ']' in format field specifier";
    }
    // Empty parts, as in "a..b" or "a[]", are refused.
    if (end == i) return "Empty attribute in format string";
    // A key resumes after its `]`; an attribute resumes at the separator that ended it.
    i = c == '[' ? end + 1 : end;
  }
  return std::nullopt;
}

}  // namespace

// Only the first part of the name decides the argument: "0.real" and "0[1]" both refer to position
// 0, and "[0]" or "" is an automatically numbered field.
void FormatSummary::add_field(std::string_view name) {
  std::string_view key = name.substr(0, name.find('.'));
  key = key.substr(0, key.find('['));
  if (key.empty()) {
    ++auto_count;
    return;
  }
  uint64_t value = 0;
  bool number = true;
  for (char c : key) {
    if (c < '0' || c > '9') {
      number = false;
      break;
    }
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Guards value * 10 + digit against passing UINT64_MAX; a run of digits too long for 64 bits
    // is kept as a name instead.
    if (value > (UINT64_MAX - digit) / 10) {
      number = false;
      break;
    }
    value = value * 10 + digit;
  }
  if (number) {
    numbered.insert(value);
  } else {
    named.emplace(key);
  }
}

// Only a str or bytes constant on the left is checked; anything else returns with no finding.
void check_percent(const Expr& left, const Expr& right, std::vector<FormatFinding>& out) {
  if (left.kind != ExprKind::Constant) return;
  const parse::Constant& c = left.constant.value;
  std::u32string chars;
  bool is_bytes = false;
  if (c.kind == ConstantKind::Str) {
    chars.reserve(c.str.size());
    // Lone surrogates become U+FFFD, so a refused one is still quoted as valid UTF-8 in F509.
    for (char32_t ch : c.str) chars.push_back(is_scalar(ch) ? ch : 0xFFFD);
  } else if (c.kind == ConstantKind::Bytes) {
    is_bytes = true;
    chars.reserve(c.bytes.size());
    // Bytes are read one byte per code point, 0..255.
    for (uint8_t b : c.bytes) chars.push_back(b);
  } else {
    return;
  }
  auto parsed = parse_percent_format(chars, is_bytes);
  if (auto* err = std::get_if<PercentError>(&parsed)) {
    if (err->text) {
      out.push_back({"F501", percent_message(std::string("has an invalid format string: ") + err->text)});
    } else {
      out.push_back({"F509", percent_message("has an unsupported format character " + quote_char(err->conversion))});
    }
    return;
  }
  const PercentSummary& summary = std::get<PercentSummary>(parsed);
  // F506: the same string uses both "%s" and "%(key)s".
  if (summary.positional > 0 && !summary.named.empty())
    out.push_back({"F506", percent_message("mixes positional and named placeholders")});
  const ExprKind rk = right.kind;
  // F502: named placeholders need a mapping, but the right side is a sequence display or a
  // comprehension.
  if (!summary.named.empty() && (rk == ExprKind::Set || rk == ExprKind::List || rk == ExprKind::Tuple ||
                                 rk == ExprKind::ListComp || rk == ExprKind::SetComp ||
                                 rk == ExprKind::GeneratorExp))
    out.push_back({"F502", percent_message("expected a mapping but got a sequence")});
  // The substitution count is judged only without named placeholders: a tuple display without
  // starred items gives its length, any other display, comprehension, f-string or constant gives
  // one, and other expressions (names, calls) could be a tuple at run time, so they count as one
  // only when the string has no positional placeholder. "%s %s" % (a,) reports 2 against 1.
  if (summary.named.empty()) {
    std::optional<size_t> count;
    switch (rk) {
      case ExprKind::Tuple: {
        bool starred = false;
        for (const Expr* e : right.tuple.elts) starred = starred || e->kind == ExprKind::Starred;
        if (!starred) count = right.tuple.elts.size();
        break;
      }
      case ExprKind::Dict:
      case ExprKind::Set:
      case ExprKind::List:
      case ExprKind::ListComp:
      case ExprKind::SetComp:
      case ExprKind::DictComp:
      case ExprKind::GeneratorExp:
      case ExprKind::JoinedStr:
      case ExprKind::Constant:
        count = 1;
        break;
      default:
        if (summary.positional == 0) count = 1;
        break;
    }
    if (count && *count != summary.positional)
      out.push_back({"F507", percent_message("has " + std::to_string(summary.positional) + " placeholder(s) but " +
                                             std::to_string(*count) + " substitution(s)")});
  }
  // A dict display or comprehension passed to positional placeholders: two or more of them (F503),
  // or a `*` width or precision (F508).
  if (rk == ExprKind::Dict || rk == ExprKind::DictComp) {
    if (summary.positional >= 2) out.push_back({"F503", percent_message("expected a sequence but got a mapping")});
    if (summary.star) out.push_back({"F508", percent_message("with * specifier requires a sequence")});
  }
  // Keys are compared only when the string has no positional placeholder; a non-str key or a `**`
  // entry (null key) leaves F504 reporting the str keys it has but turns F505 off, as the other
  // keys are unknown.
  if (rk == ExprKind::Dict && summary.positional == 0) {
    std::vector<std::string> keys;
    bool all_str = true;
    for (const Expr* k : right.dict.keys) {
      if (k && is_str(*k)) {
        keys.push_back(str_text(k->constant.value));
      } else {
        all_str = false;
      }
    }
    std::vector<std::string> unused;
    for (const std::string& k : keys)
      if (!summary.named.count(k)) unused.push_back(k);
    if (!unused.empty())
      out.push_back({"F504", percent_message("has unused named argument(s): " + join(sorted_python(unused)))});
    if (all_str) {
      parse::FastHashSet<std::string> given(keys.begin(), keys.end());
      std::vector<std::string> missing;
      for (const std::string& name : summary.named)
        if (!given.count(name)) missing.push_back(name);
      if (!missing.empty())
        out.push_back({"F505", percent_message("is missing argument(s) for placeholder(s): " +
                                               join(sorted_python(missing)))});
    }
  }
}

void check_format_call(const Expr& func, parse::Span<Expr*> args, parse::Span<parse::Keyword> keywords,
                       std::vector<FormatFinding>& out) {
  // Only `'...'.format(...)` on a str constant is judged.
  if (func.kind != ExprKind::Attribute || func.attribute.attr != "format" || !is_str(*func.attribute.value)) return;
  const std::string text = str_text(func.attribute.value->constant.value);
  auto invalid = [&](const char* why) {
    out.push_back({"F521", format_message(std::string("has an invalid format string: ") + why)});
  };
  auto parsed = parse_format(text);
  // The first parse error is the only F521 finding, and no other check runs after it.
  if (auto* err = std::get_if<const char*>(&parsed)) return invalid(*err);
  FormatSummary summary;
  for (const FormatField& field : std::get<std::vector<FormatField>>(parsed)) {
    if (auto err = field_name_error(field.name)) return invalid(*err);
    summary.add_field(field.name);
    // A spec is parsed once more for nested fields, as in "{0:{1}}", and their names count as used
    // too.
    if (!field.spec || field.spec->empty()) continue;
    auto nested = parse_format(*field.spec);
    if (auto* err = std::get_if<const char*>(&nested)) return invalid(*err);
    for (const FormatField& inner : std::get<std::vector<FormatField>>(nested)) {
      // A nested field with a nested field of its own, as in "{0:{1:{2}}}", is refused.
      if (inner.spec && inner.spec->find('{') != std::string::npos) return invalid("Max string recursion exceeded");
      if (auto err = field_name_error(inner.name)) return invalid(*err);
      summary.add_field(inner.name);
    }
  }
  // F525: "{}" and "{0}" in the same string.
  if (summary.auto_count > 0 && !summary.numbered.empty())
    out.push_back({"F525", format_message("mixes automatic and manual numbering")});
  // Automatic fields use positions 0 to auto_count - 1: "{} {}" uses 0 and 1, together with any
  // explicit numbers.
  parse::FastHashSet<uint64_t> used(summary.numbered.begin(), summary.numbered.end());
  for (uint64_t i = 0; i < summary.auto_count; ++i) used.insert(i);

  bool has_double_star = false;
  parse::FastHashSet<std::string_view> keyword_names;
  std::vector<std::string> unused_names;
  for (const parse::Keyword& kw : keywords) {
    // A keyword without a name is a `**mapping` argument.
    if (!kw.arg) {
      has_double_star = true;
      continue;
    }
    keyword_names.insert(kw.arg.as_str());
    if (!summary.named.count(kw.arg.as_str())) unused_names.push_back(kw.arg.to_string());
  }
  // Once a `**` mapping is passed, neither flake8 nor ruff judges the named
  // arguments, and users moving from them expect the same silence.
  if (has_double_star) unused_names.clear();
  if (!unused_names.empty())
    out.push_back({"F522", format_message("has unused named argument(s): " + join(sorted_python(unused_names)))});

  bool has_starred = false;
  std::vector<std::string> unused_positions;
  // Positions are indexes in the argument list; a starred argument is not reported itself but
  // turns off the missing-argument check below.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i]->kind == ExprKind::Starred) {
      has_starred = true;
      continue;
    }
    if (!used.count(i)) unused_positions.push_back(std::to_string(i));
  }
  if (!unused_positions.empty())
    out.push_back({"F523", format_message("has unused positional argument(s): " + join(unused_positions))});

  // A starred argument or a `**` mapping may supply any placeholder, so nothing is reported
  // missing then.
  if (has_starred || has_double_star) return;
  std::vector<std::string> missing_positions;
  for (uint64_t p : used)
    if (p >= args.size()) missing_positions.push_back(std::to_string(p));
  std::vector<std::string> missing_names;
  for (const std::string& name : summary.named)
    if (!keyword_names.count(name)) missing_names.push_back(name);
  // Missing positions come first, sorted as text by sorted_python, then the missing names.
  std::vector<std::string> missing = sorted_python(std::move(missing_positions));
  for (std::string& name : sorted_python(std::move(missing_names))) missing.push_back(std::move(name));
  if (!missing.empty())
    out.push_back({"F524", format_message("is missing argument(s) for placeholder(s): " + join(missing))});
}

}  // namespace tw::engine
