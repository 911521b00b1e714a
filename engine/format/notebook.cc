// The notebook route: see notebook.h.
//
// A code cell whose source held a lone surrogate escape is refused: the
// reader writes such an escape as U+FFFD, and formatting U+FFFD would hand
// back a cell that CPython itself would never have accepted, silently
// changed.
#include "engine/format/notebook.h"

#include <algorithm>
#include <vector>

#include "engine/format/format.h"

namespace tw::engine {

namespace {

using notebook::JsonValue;

// One replacement in the notebook text: the bytes [start, end) of a cell's recorded source span
// give way to `replacement`, a freshly dumped JSON value.
struct Edit {
  size_t start = 0;
  size_t end = 0;
  std::string replacement;
};

bool is_string(const JsonValue* v) { return v && v->type == JsonValue::Type::String; }

// Only ASCII letters need lowering: no other character lowers to a letter
// of "python" (the Kelvin sign lowers to "k", the dotted capital I to two
// characters of which one is not ASCII).
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Whether the language named at metadata.<inner>.<leaf> is Python; absent
// parts count as Python.
bool is_python(const JsonValue* metadata, std::string_view inner, std::string_view leaf) {
  // A missing or empty metadata object, section or name counts as Python, but a part of the wrong
  // JSON type counts as not Python. For example, "Python3" lowers to "python3" and passes, while
  // "Python 3" fails.
  if (!metadata || metadata->keys.empty()) return true;
  const JsonValue* in = metadata->member(inner);
  if (!in) return true;
  if (in->type != JsonValue::Type::Object) return false;
  const JsonValue* name = in->member(leaf);
  if (!name) return true;
  if (name->type != JsonValue::Type::String) return false;
  std::string lowered = ascii_lower(name->text);
  return lowered == "python" || lowered == "python3";
}

// The source's lines, each keeping its terminator ("\n", "\r\n" or "\r").
std::vector<std::string_view> split_keeping_ends(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A '\r' directly followed by '\n' does not end a line, so the '\n' closes it: "a\r\nb\rc"
    // splits into "a\r\n", "b\r" and "c".
    if (text[i] == '\n' || (text[i] == '\r' && !(i + 1 < text.size() && text[i + 1] == '\n'))) {
      lines.push_back(text.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  // An unterminated last line is kept as it is, and empty text gives no lines.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string format_error_text(const FormatError& e, std::string_view cell_name) {
  if (!e.is_syntax()) return e.message;
  size_t slash = cell_name.rfind('/');
  std::string_view tail = slash == std::string_view::npos ? cell_name : cell_name.substr(slash + 1);
  return e.message + " (" + std::string(tail) + ", line " + std::to_string(e.line) + ")";
}

// A declined notebook carries empty text, so callers must check the error rather than the text.
NotebookResult fail(std::string message) { return NotebookResult{std::string(), std::move(message)}; }

}  // namespace

namespace notebook {

CellSource cell_source(const JsonValue& cell, size_t index) {
  CellSource out;
  const JsonValue* source = cell.member("source");
  // A plain string source is taken whole, with its surrogate flag.
  if (is_string(source)) {
    out.text = source->text;
    out.lone_surrogate = source->lone_surrogate;
    return out;
  }
  // An empty array passes all_of and gives empty text marked as an array. A mixed array falls
  // through to the error.
  if (source && source->type == JsonValue::Type::Array &&
      std::all_of(source->items.begin(), source->items.end(), [](const JsonValue& v) { return is_string(&v); })) {
    out.array = true;
    for (const JsonValue& v : source->items) {
      out.text += v.text;
      out.lone_surrogate = out.lone_surrogate || v.lone_surrogate;
    }
    return out;
  }
  // The message numbers cells from 1, while `index` is 0-based.
  out.error = "Cell " + std::to_string(index + 1) + " source must be a string or string array";
  return out;
}

}  // namespace notebook

NotebookResult format_notebook(std::string_view text, std::string_view path, std::optional<size_t> width,
                               bool hug) {
  notebook::Parser parser(text);
  JsonValue root;
  if (!notebook::read_document(parser, root)) return fail(parser.err);

  const JsonValue* nbformat = root.member("nbformat");
  // The number's spelling must be exactly "4", so "4.0" or "4e0" is declined.
  if (!nbformat || nbformat->type != JsonValue::Type::Number || nbformat->text != "4")
    return fail("Expected a notebook with nbformat 4");
  const JsonValue* metadata = root.member("metadata");
  if (metadata && metadata->type != JsonValue::Type::Object) return fail("Notebook metadata must be an object");
  if (!is_python(metadata, "language_info", "name") || !is_python(metadata, "kernelspec", "language"))
    return fail("Only Python notebooks are supported");
  const JsonValue* cells = root.member("cells");
  if (!cells || cells->type != JsonValue::Type::Array) return fail("Notebook cells must be an array");

  // Every cell is validated before any is formatted, so a bad late cell declines the notebook
  // without formatting work.
  for (size_t i = 0; i < cells->items.size(); ++i) {
    const JsonValue& cell = cells->items[i];
    const JsonValue* type = cell.member("cell_type");
    bool valid = cell.type == JsonValue::Type::Object && !cell.keys.empty() && is_string(type) &&
                 (type->text == "code" || type->text == "markdown" || type->text == "raw");
    if (!valid) return fail("Invalid notebook cell " + std::to_string(i + 1));
    notebook::CellSource source = notebook::cell_source(cell, i);
    if (source.error) return fail(*source.error);
  }

  // The first recorded span of each cell's source.
  std::vector<const notebook::SourceSpan*> spans(cells->items.size(), nullptr);
  // Only a cell's first recorded span is used, and spans naming a cell beyond the array are
  // ignored.
  for (const notebook::SourceSpan& s : parser.spans)
    if (s.cell < spans.size() && !spans[s.cell]) spans[s.cell] = &s;

  std::vector<Edit> edits;
  for (size_t i = 0; i < cells->items.size(); ++i) {
    const JsonValue& cell = cells->items[i];
    // `member` cannot be null here because the first pass already required a string cell_type.
    if (cell.member("cell_type")->text != "code") continue;
    notebook::CellSource source = notebook::cell_source(cell, i);
    std::string name = std::string(path) + "#cell=" + std::to_string(i + 1);
    // This refusal comes before formatting, because U+FFFD stands in the text where the escape
    // was.
    if (source.lone_surrogate)
      return fail("Cannot format " + name + ": Cell source holds a lone surrogate escape");
    FormatResult<std::string> formatted = format_source(source.text, width, hug);
    if (!formatted.ok()) return fail("Cannot format " + name + ": " + format_error_text(formatted.error(), name));
    const std::string& result = formatted.value();
    // An unchanged cell adds no edit, so a notebook needing no change comes back as its own text.
    if (result == source.text) continue;
    const notebook::SourceSpan* span = spans[i];
    if (!span) return fail("Cannot format " + name + ": Cell source has no recorded position");
    Edit edit{span->start, span->end, std::string()};
    // A string source becomes one JSON string. An array source becomes one string per line,
    // comma-separated on a single line, whatever its original layout.
    if (!source.array) {
      notebook::dump_string(result, edit.replacement);
    } else {
      edit.replacement = "[";
      bool first = true;
      for (std::string_view line : split_keeping_ends(result)) {
        if (!first) edit.replacement += ", ";
        first = false;
        notebook::dump_string(line, edit.replacement);
      }
      edit.replacement += "]";
    }
    edits.push_back(std::move(edit));
  }

  std::string out(text);
  // Edits are applied from the last cell to the first. With spans laid out in cell order, each
  // replacement leaves the earlier spans' offsets untouched.
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) out.replace(it->start, it->end - it->start, it->replacement);
  return NotebookResult{std::move(out), std::nullopt};
}

}  // namespace tw::engine
