#include "front/lexer/version.h"

namespace tw::lex {

uint32_t CONFIGURED_MINOR = 12;

}  // namespace tw::lex
