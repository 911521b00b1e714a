// The token preparation's id lookup: every operator and keyword text finds
// its id, and texts that merely share a length or a prefix with one find none.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "front/grammar/parser.h"
#include "front/grammar/prepare.h"
#include "front/lexer/lexer.h"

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

// The tokenizer tags NAME and OP tokens with ids from its own scan (an
// operator table, a keyword hash); they must be specific_id() of the text,
// for names at the end of the text (fewer than eight bytes left), long and
// non-ASCII names, and operators that share a first byte.
struct IdSink {
  std::string_view source;
  std::vector<std::pair<std::string, uint8_t>> got;
  void push_id(lex::Kind, uint8_t id, size_t start, size_t end, uint32_t, uint32_t, uint32_t, uint32_t) {
    got.emplace_back(std::string(source.substr(start, end - start)), id);
  }
  void push(lex::Token) {}
};

TEST(SpecificId, TokenizerTagsAgreeWithTheText) {
  std::string all;
  for (uint8_t id = 1; id <= SOFT_UNDERSCORE; ++id) all += std::string(specific_text(id)) + " ";
  const std::string sources[] = {
      all + "\n",
      "andx None_ el _x __ matchx continue_ nonlocals finallyy a_very_long_identifier_name_here caf\xc3\xa9 "
      "\xc3\xa9t\xc3\xa9 x\n",
      "a **= b //= c >>= d <<= e ** f // g >> h << i -> j <> k ... l .. m != n := o\n",
      "else", "x = None", "_",
  };
  for (const std::string& src : sources) {
    IdSink sink{src, {}};
    lex::Lexer<IdSink> lexer(src, sink, 0, true, true);
    ASSERT_FALSE(lexer.run().has_value()) << src;
    ASSERT_FALSE(sink.got.empty());
    for (const auto& [text, id] : sink.got) EXPECT_EQ(id, specific_id(text)) << text;
  }
}

// Token arrays are recycled across files on a thread. Files of different
// sizes in a row (one past the estimate of tokens per byte, so its arrays
// grow; one past the cache's bound) must find the same arrays as on a fresh
// thread.
struct Arrays {
  std::vector<lex::Kind> kinds;
  std::vector<Loc> locs;
  std::vector<uint8_t> specifics;
  std::vector<uint32_t> depths;
  std::vector<std::pair<size_t, size_t>> spans;
  bool operator==(const Arrays&) const = default;
};

Arrays arrays_of(std::string_view src) {
  Parser p = Parser::new_version(src, 0);
  Arrays a;
  a.kinds.assign(p.kinds.begin(), p.kinds.end());
  a.locs.assign(p.locs.begin(), p.locs.end());
  a.specifics.assign(p.specifics.begin(), p.specifics.end());
  a.depths.assign(p.depths.begin(), p.depths.end());
  a.spans.assign(p.spans.begin(), p.spans.end());
  return a;
}

TEST(TokenColumns, ReuseAcrossFilesMatchesFreshArrays) {
  std::string dense = "x = [";
  for (int i = 0; i < 3000; ++i) dense += "a,(b),";
  dense += "]\n";
  std::string huge;
  for (int i = 0; i < 40000; ++i) huge += "y,";
  huge += "z\n";
  // Arrays grow to the count projected from the part read so far: a sparse
  // start (a long string) under-projects a dense rest, and a dense start
  // over-projects a sparse rest.
  const std::string sparse_then_dense = "s = '" + std::string(20000, 'q') + "'\n" + dense;
  const std::string dense_then_sparse = dense + "s = '" + std::string(200000, 'q') + "'\n";
  const std::string sources[] = {"def f(a):\n    return a  # done\n", dense, "x\n", huge, "if x:\n    pass\n",
                                 dense, "", "(\n", sparse_then_dense, dense_then_sparse};
  std::vector<Arrays> fresh;
  for (const std::string& src : sources) {
    std::thread t([&] { fresh.push_back(arrays_of(src)); });
    t.join();
  }
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < std::size(sources); ++i) {
      EXPECT_TRUE(arrays_of(sources[i]) == fresh[i]) << "file " << i << ", round " << round;
    }
  }
}

}  // namespace
}  // namespace tw::parse
