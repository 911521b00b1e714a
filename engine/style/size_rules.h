// The size checks: TW501 and TW502 (a function longer than the preferred or
// the maximum number of lines) and TW503 (a main block over its limit).
#pragma once

#include "engine/base/rules.h"

namespace tw::engine::rules {

void check_function_sizes(Context& context);
void check_main_block_size(Context& context);

}  // namespace tw::engine::rules
