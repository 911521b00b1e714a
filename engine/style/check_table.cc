/*
 * Holds the one static table of check function pointers and runs a context through it. The
 * run_rules overload without a span hands check_table() to the overload that takes one, which
 * calls each check once in span order, so a caller can pass a subset or a reordered span instead.
 * The table is static constexpr, so the returned span never dangles.
 */
#include "engine/style/check_table.h"

#include "engine/style/annotation_rules.h"
#include "engine/style/docstring_rules.h"
#include "engine/style/layout_rules.h"
#include "engine/style/naming_rules.h"
#include "engine/style/size_rules.h"
#include "engine/style/suffix_rules.h"

namespace tw::engine::rules {

std::span<const Check> check_table() {
  static constexpr Check kTable[] = {
      check_line_length,          // TW101
      check_constant_names,       // TW102
      check_constant_placement,   // TW103
      check_module_code,          // TW504
      check_short_names,          // TW201
      check_verb_names,           // TW202
      check_dtype_suffixes,       // TW203
      check_conventions,          // TW204
      check_generic_names,        // TW205
      check_signature_suffixes,   // TW206, TW207
      check_missing_docstrings,   // TW301
      check_docstring_sections,   // TW302
      check_documented_arguments, // TW303
      check_parameter_annotations,// TW401
      check_return_annotations,   // TW402
      check_function_sizes,       // TW501, TW502
      check_main_block_size,      // TW503
  };
  return kTable;
}

void run_rules(Context& context) { run_rules(context, check_table()); }

void run_rules(Context& context, std::span<const Check> checks) {
  for (Check check : checks) check(context);
}

}  // namespace tw::engine::rules
