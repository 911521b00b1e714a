// The check table: the seventeen style checks in the fixed order in which
// every file runs them. The order is part of the behaviour only through the
// findings' tie order before sorting, but keeping it fixed keeps runs
// reproducible and lets a check rely on none of the others. Each check
// returns at once when none of its codes is enabled (the gate would drop
// every finding anyway), so a rule family that is switched off costs nothing.
#pragma once

#include <span>

#include "engine/base/rules.h"

namespace tw::engine::rules {

using Check = void (*)(Context& context);

// check_line_length ... check_main_block_size, in table order.
std::span<const Check> check_table();

// Runs each check of `checks` exactly once, in order (the whole table by
// default).
void run_rules(Context& context);
void run_rules(Context& context, std::span<const Check> checks);

}  // namespace tw::engine::rules
