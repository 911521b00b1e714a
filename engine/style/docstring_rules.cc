// A docstring is read line by line: it is split once at "\n" (after CR LF
// and CR are normalised), each line stripped of Python white space, and the
// headers of the table below found by exact comparison. Every step is linear
// in the docstring; TW302 and TW303 each read a docstring afresh, which
// keeps the two checks independent at the cost of a second linear pass.
#include "engine/style/docstring_rules.h"

#include <algorithm>
#include <utility>

#include "engine/base/facts.h"
#include "engine/base/source.h"
#include "engine/base/walk.h"
#include "engine/style/suffix_rules.h"
#include "front/tree/visitor.h"

namespace tw::engine::rules {

namespace {

using parse::Expr;
using parse::ExprKind;
using parse::Stmt;
using parse::StmtKind;

// One recognised header: the exact stripped text to compare, the section it opens, and whether it
// counts only above a dashes line.
struct Header {
  std::string_view text;
  Section section;
  bool numpy;  // needs a dashes line below it
};

// Google headers end in a colon and NumPy headers have none; "Raises" has only the colon form. All
// texts differ, so at most one entry can match a line and the order of entries decides nothing.
constexpr Header kHeaders[] = {
    {"Args:", Section::Args, false},         {"Arguments:", Section::Args, false},
    {"Parameters:", Section::Args, false},   {"Returns:", Section::Returns, false},
    {"Yields:", Section::Yields, false},     {"Raises:", Section::Raises, false},
    {"Warnings:", Section::Warnings, false}, {"Parameters", Section::Args, true},
    {"Returns", Section::Returns, true},     {"Yields", Section::Yields, true},
    {"Warnings", Section::Warnings, true},
};

// The piece after the last "\n" is kept, so the result always has at least one line: "" gives [""]
// and "a\n" gives ["a", ""]. The views point into `doc`, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view doc) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    size_t nl = doc.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(doc.substr(start));
      return lines;
    }
    lines.push_back(doc.substr(start, nl - start));
    start = nl + 1;
  }
}

// DASHES: "^-{3,}$" over a stripped line.
bool is_dashes(std::string_view stripped) {
  return stripped.size() >= 3 && stripped.find_first_not_of('-') == std::string_view::npos;
}

// False for the last line, which has nothing below it.
bool next_is_dashes(const std::vector<std::string_view>& lines, size_t i) {
  return i + 1 < lines.size() && is_dashes(python_strip(lines[i + 1]));
}

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Decodes the code point at `i` of valid UTF-8 and its length.
char32_t code_point_at(std::string_view s, size_t i, size_t& len) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // A sequence that would run past the end is read as one byte of its own value.
  if (b < 0x80 || i + len > s.size()) {
    len = 1;
    return b;
  }
  char32_t cp = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

// ENTRY, "^\*{0,2}([A-Za-z_][A-Za-z0-9_]*)\s*(\(|:|$)", searched in a
// stripped line; `\s` is Python's white space. Backtracking into the name can
// never help (the character after a shorter name is a name character), so a
// single forward scan decides the match.
std::optional<std::string_view> entry_name(std::string_view line) {
  // Worked cases: "**kwargs: dict" skips both stars, reads "kwargs" and stops at ':' (match); "x
  // (int): y" skips the space and stops at '(' (match); "x - y" stops at '-' (no match); "***a"
  // stops at the third star, which starts no name.
  size_t i = 0;
  while (i < line.size() && i < 2 && line[i] == '*') ++i;
  if (i >= line.size() || !(ascii_letter(line[i]) || line[i] == '_')) return std::nullopt;
  size_t start = i;
  while (i < line.size() && (ascii_letter(line[i]) || ascii_digit(line[i]) || line[i] == '_')) ++i;
  std::string_view name = line.substr(start, i - start);
  // White space is skipped by code point, so a non-ASCII Python space between name and colon still
  // matches.
  while (i < line.size()) {
    size_t len = 1;
    char32_t cp = code_point_at(line, i, len);
    if (!is_python_space(cp)) break;
    i += len;
  }
  // `$` also matches before a final "\n"; a stripped line has none.
  if (i == line.size() || line[i] == '(' || line[i] == ':') return name;
  return std::nullopt;
}

// Null for an empty body, which is_docstring then rejects.
const Stmt* first_statement(parse::Span<Stmt*> body) { return body.empty() ? nullptr : body[0]; }

// Only a string constant counts; a first statement that is a number, an ellipsis or any other
// expression is not a docstring.
bool is_docstring(const Stmt* stmt) {
  return stmt != nullptr && stmt->kind == StmtKind::Expr &&
         stmt->expr.value->kind == ExprKind::Constant &&
         stmt->expr.value->constant.value.kind == parse::ConstantKind::Str;
}

// The text of a body's docstring, absent without one.
std::optional<std::string> docstring_of(parse::Span<Stmt*> body) {
  const Stmt* first = first_statement(body);
  if (!is_docstring(first)) return std::nullopt;
  return walk::str_constant(*first->expr.value);
}

// Exactly one statement: a body holding a docstring and then pass has two and is not a stub.
bool is_stub(parse::Span<Stmt*> body) {
  if (body.size() != 1) return false;
  const Stmt& s = *body[0];
  if (s.kind == StmtKind::Pass) return true;
  return s.kind == StmtKind::Expr && s.expr.value->kind == ExprKind::Constant &&
         s.expr.value->constant.value.kind == parse::ConstantKind::Ellipsis;
}

// Both the bare and the typing-qualified decorator spelling count; an overloaded signature is
// excused from TW301.
bool is_overload(const Stmt& stmt) {
  for (const std::string& d : decorator_names(stmt.function_def.decorator_list))
    if (d == "overload" || d == "typing.overload") return true;
  return false;
}

// The position of the function's name, shared by the TW301, TW302 and TW303 reports.
RowPosition function_position(const Context& context, const Stmt& stmt) {
  return context.source.definition_name(stmt.loc.line, stmt.loc.col, stmt.function_def.name.as_str());
}

// One Finder serves a whole function body; once `found` is set every further visit returns at
// once.
struct Finder : parse::Visitor<Finder> {
  bool found = false;
  void visit_stmt(const Stmt& s) {
    // Nested function and class definitions are not entered, so their yields do not make the outer
    // function a generator.
    if (found) return;
    if (s.kind == StmtKind::FunctionDef || s.kind == StmtKind::AsyncFunctionDef ||
        s.kind == StmtKind::ClassDef)
      return;
    parse::walk_stmt(*this, s);
  }
  void visit_expr(const Expr& e) {
    // Lambda bodies are skipped for the same reason.
    if (found || e.kind == ExprKind::Lambda) return;
    if (e.kind == ExprKind::Yield || e.kind == ExprKind::YieldFrom) {
      found = true;
      return;
    }
    parse::walk_expr(*this, e);
  }
};

}  // namespace

// Skipping the LF that follows a CR makes "\r\n" one "\n"; "a\r\rb" becomes "a\n\nb".
std::string normalize_docstring(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Example: lines "Sum", "", "Parameters", "----------" put Args at index 2; "Parameters" with no
// dashes below matches nothing.
SectionMap find_sections(std::string_view doc) {
  SectionMap map;
  std::vector<std::string_view> lines = split_lines(doc);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view stripped = python_strip(lines[i]);
    for (const Header& h : kHeaders) {
      if (stripped != h.text) continue;
      if (h.numpy && !next_is_dashes(lines, i)) continue;
      auto& slot = map.lines[static_cast<size_t>(h.section)];
      // The first header of a section wins; a later duplicate leaves the earlier index in place.
      if (!slot) slot = i;
      break;
    }
  }
  return map;
}

std::optional<std::vector<std::string>> documented_names(std::string_view doc,
                                                         const SectionMap& sections) {
  // Absent here makes check_documented_arguments skip the function entirely.
  std::optional<size_t> args = sections.line(Section::Args);
  if (!args) return std::nullopt;
  std::vector<std::string_view> lines = split_lines(doc);
  std::vector<std::string> names;
  // An out-of-range index yields an empty list rather than reading past the lines.
  if (*args >= lines.size()) return names;
  const size_t header_indent = python_indent(lines[*args]);
  // The layout is decided by the dashes below the header line, not by which header text matched,
  // so "Args:" over dashes is read as NumPy.
  const bool numpy = next_is_dashes(lines, *args);
  // Google entries must be indented deeper than the header; NumPy entries may sit at the header's
  // own indentation.
  const size_t min_indent = numpy ? header_indent : header_indent + 1;
  // Only the recorded first line of each other section ends the block; a repeated header that
  // find_sections did not record does not.
  auto is_other_header = [&](size_t index) {
    for (size_t s = 0; s < sections.lines.size(); ++s)
      if (s != static_cast<size_t>(Section::Args) && sections.lines[s] == index) return true;
    return false;
  };
  struct Collected {
    size_t indent;
    std::string_view text;
  };
  std::vector<Collected> collected;
  // Reading starts below the header, or below its dashes line in NumPy layout.
  for (size_t i = *args + (numpy ? 2 : 1); i < lines.size(); ++i) {
    std::string_view stripped = python_strip(lines[i]);
    // Blank lines are skipped and do not end the block.
    if (stripped.empty()) continue;
    size_t indent = python_indent(lines[i]);
    if (is_other_header(i) || indent < min_indent) break;
    collected.push_back({indent, stripped});
  }
  // Guards collected.front() below; an empty Google section documents no names, and NumPy layout
  // needs no entry to fix the indentation.
  if (!numpy && collected.empty()) return names;
  // In Google layout the first entry fixes the indentation: with "Args:" at 4, "x: a" at 8 and
  // "more" at 12, only lines at 8 are entries and the rest are descriptions.
  const size_t entry_indent = numpy ? header_indent : collected.front().indent;
  for (const Collected& c : collected) {
    if (c.indent != entry_indent) continue;
    std::optional<std::string_view> name = entry_name(c.text);
    // A line spelled "None" adds no name.
    if (name && *name != "None") names.emplace_back(*name);
  }
  return names;
}

// Order is positional-only, regular, *args, keyword-only, **kwargs; `positional` counts only the
// first two groups, which is what has_implicit_first is given.
std::vector<std::string> parameter_names(const Stmt& stmt, bool is_method) {
  const parse::Arguments& a = *stmt.function_def.args;
  std::vector<std::string> names;
  for (const parse::Arg& p : a.posonlyargs) names.push_back(p.arg.to_string());
  for (const parse::Arg& p : a.args) names.push_back(p.arg.to_string());
  size_t positional = names.size();
  if (a.vararg) names.push_back(a.vararg->arg.to_string());
  for (const parse::Arg& p : a.kwonlyargs) names.push_back(p.arg.to_string());
  if (a.kwarg) names.push_back(a.kwarg->arg.to_string());
  // The first positional parameter is the first entry, so the first entry
  // equal to its name is the entry itself.
  if (has_implicit_first(stmt, is_method, positional)) names.erase(names.begin());
  return names;
}

// Top-level body statements are visited one by one and the scan stops at the first yield found.
bool is_generator(const Stmt& stmt) {
  Finder finder;
  for (const Stmt* s : stmt.function_def.body) {
    finder.visit_stmt(*s);
    if (finder.found) return true;
  }
  return false;
}

void check_missing_docstrings(Context& context) {
  if (!context.settings.is_enabled("TW301")) return;
  // An empty module needs no docstring; a missing module docstring is reported at 1:1.
  if (!context.body.empty() && !is_docstring(first_statement(context.body)))
    context.report("TW301", 1, 1, "Missing docstring in module.");
  for (const Stmt* cls : context.classes) {
    if (is_docstring(first_statement(cls->class_def.body))) continue;
    auto [line, column] =
        context.source.definition_name(cls->loc.line, cls->loc.col, cls->class_def.name.as_str());
    context.report("TW301", line, column,
                   "Missing docstring in class '" + cls->class_def.name.to_string() + "'.");
  }
  for (const FunctionFact& fact : context.functions) {
    const Stmt& stmt = *fact.stmt;
    const auto& body = stmt.function_def.body;
    // Stubs and overload signatures are excused; functions only, classes have no such exemption.
    if (is_docstring(first_statement(body)) || is_stub(body) || is_overload(stmt)) continue;
    auto [line, column] = function_position(context, stmt);
    context.report("TW301", line, column,
                   "Missing docstring in function '" + stmt.function_def.name.to_string() + "'.");
  }
}

// Each missing item becomes its own finding at the same name position, in the order summary, Args,
// Returns, Warnings.
void check_docstring_sections(Context& context) {
  if (!context.settings.is_enabled("TW302")) return;
  const bool strict = context.settings.is_strict();
  for (const FunctionFact& fact : context.functions) {
    const Stmt& stmt = *fact.stmt;
    std::optional<std::string> raw = docstring_of(stmt.function_def.body);
    if (!raw) continue;
    std::string doc = normalize_docstring(*raw);
    SectionMap sections = find_sections(doc);
    std::string_view name = stmt.function_def.name.as_str();
    std::vector<std::string_view> missing;
    // Only a docstring that is blank after stripping lacks a summary.
    if (python_strip(doc).empty()) missing.push_back("summary line");
    // An Args section is demanded only when parameters remain after the implicit first is dropped.
    if (!sections.has(Section::Args) && !parameter_names(stmt, fact.is_method).empty())
      missing.push_back("Args section");
    // A Yields section satisfies Returns only in a generator, and __init__ needs neither.
    bool returns_ok = sections.has(Section::Returns) ||
                      (sections.has(Section::Yields) && is_generator(stmt)) || name == "__init__";
    if (!returns_ok) missing.push_back("Returns section");
    // Warnings is demanded only under the strict profile.
    if (strict && !sections.has(Section::Warnings)) missing.push_back("Warnings section");
    if (missing.empty()) continue;
    auto [line, column] = function_position(context, stmt);
    for (std::string_view item : missing)
      context.report("TW302", line, column,
                     "Docstring of '" + std::string(name) + "' has no " + std::string(item) + ".");
  }
}

// Functions without a docstring or without an Args section are skipped, so a missing section is
// TW302's business alone.
void check_documented_arguments(Context& context) {
  if (!context.settings.is_enabled("TW303")) return;
  for (const FunctionFact& fact : context.functions) {
    const Stmt& stmt = *fact.stmt;
    std::optional<std::string> raw = docstring_of(stmt.function_def.body);
    if (!raw) continue;
    std::string doc = normalize_docstring(*raw);
    std::optional<std::vector<std::string>> documented = documented_names(doc, find_sections(doc));
    if (!documented) continue;
    std::vector<std::string> params = parameter_names(stmt, fact.is_method);
    std::string_view name = stmt.function_def.name.as_str();
    // Both lists are short in practice but unbounded in principle, so the
    // membership tests go through sorted copies rather than nested scans.
    std::vector<std::string_view> documented_sorted(documented->begin(), documented->end());
    // These views point into `documented` and `params`, which live until the end of this
    // iteration.
    std::vector<std::string_view> params_sorted(params.begin(), params.end());
    std::sort(documented_sorted.begin(), documented_sorted.end());
    std::sort(params_sorted.begin(), params_sorted.end());
    auto [line, column] = function_position(context, stmt);
    // Example: parameters [x, y] and documented [x, z] report y as undescribed, then z as unknown;
    // undescribed names go in parameter order.
    for (const std::string& p : params)
      if (!std::binary_search(documented_sorted.begin(), documented_sorted.end(), std::string_view(p)))
        context.report("TW303", line, column,
                       "Docstring of '" + std::string(name) + "' does not describe parameter '" + p +
                           "'.");
    // Unknown names go in documented order, and a name documented twice is reported twice.
    for (const std::string& d : *documented)
      if (!std::binary_search(params_sorted.begin(), params_sorted.end(), std::string_view(d)))
        context.report("TW303", line, column,
                       "Docstring of '" + std::string(name) + "' describes unknown parameter '" + d +
                           "'.");
  }
}

}  // namespace tw::engine::rules
