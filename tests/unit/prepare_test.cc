// The token preparation's id lookup: every operator and keyword text finds
// its id, and texts that merely share a length or a prefix with one find none.
#include <gtest/gtest.h>

#include <string>

#include "parser/prepare.h"

namespace tw::parse {
namespace {

static_assert(specific_id("nonlocal") == KW_NONLOCAL);
static_assert(specific_id("finally") == KW_FINALLY);
static_assert(specific_id("...") == ELLIPSIS);

TEST(SpecificId, EveryTextFindsItsId) {
  for (uint8_t id = 1; id <= SOFT_UNDERSCORE; ++id) {
    std::string text(specific_text(id));
    ASSERT_FALSE(text.empty()) << int(id);
    EXPECT_EQ(specific_id(text), id) << text;
  }
}

TEST(SpecificId, NearMissesFindNone) {
  const char* misses[] = {
      "",         "a",      "an",      "andx",     "And",       "Non",     "none",    "NoneX",   "el",
      "els",      "elsE",   "matc",    "matchx",   "cas",       "types",   "__",      "_x",      "asy",
      "asyncx",   "finall", "finallx", "finallyy", "continu",   "continuE", "nonlocaL", "nonlocals",
      "continue_", "<<<",   "**==",    "..",       "....",      "=>",      "=<",      "!!",      "<-",
      "lambda_",  "yieldy", "impor",   "returns",  "global_",   "assert1", "excep",   "clas",    "whil",
  };
  for (const char* m : misses) EXPECT_EQ(specific_id(m), 0) << m;
}

}  // namespace
}  // namespace tw::parse
