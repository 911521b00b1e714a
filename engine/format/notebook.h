// Formatting the code cells of a Jupyter notebook in place.
//
// The notebook is read with the strict reader of json_reader.h, checked to
// be an nbformat 4 Python notebook, and every code cell's source is run
// through format_source. Only the JSON values of the cell sources that
// changed are replaced in the notebook's own text, so key order,
// indentation, number spellings, escapes, markdown and raw cells, outputs
// and metadata all survive byte for byte. Any problem declines the whole
// notebook with a message; nothing partial is returned.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/format/json_reader.h"

namespace tw::engine {

// The new notebook text (the input itself when nothing changed), or the
// message that declined it.
struct NotebookResult {
  std::string text;
  std::optional<std::string> error;
  bool ok() const { return !error.has_value(); }
};

NotebookResult format_notebook(std::string_view text, std::string_view path, std::optional<size_t> width,
                               bool hug);

namespace notebook {

// A cell's source as one text, and whether it was written as an array of
// strings; or the message refusing it (`index` is 0-based).
struct CellSource {
  std::string text;
  bool array = false;
  bool lone_surrogate = false;
  std::optional<std::string> error;
};
CellSource cell_source(const JsonValue& cell, size_t index);

}  // namespace notebook

}  // namespace tw::engine
