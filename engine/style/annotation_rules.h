// The annotation checks: TW401 (a parameter without type annotation) and
// TW402 (a function without return annotation).
#pragma once

#include "engine/base/rules.h"

namespace tw::engine::rules {

void check_parameter_annotations(Context& context);
void check_return_annotations(Context& context);

}  // namespace tw::engine::rules
