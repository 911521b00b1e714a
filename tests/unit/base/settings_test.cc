/*
 * Tests the rule gate of Settings::is_enabled, the word-list loader, the sizes and contents of the
 * built-in lists, and protocol hook matching. Each table row sets a profile, select and ignore
 * lists, then checks one code or name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/settings.h"

namespace tw::engine {
namespace {

// Builds Settings with only these three fields set and everything else left at its defaults.
Settings make(std::string profile, std::vector<std::string> select, std::vector<std::string> ignore) {
  Settings s;
  s.profile = std::move(profile);
  s.select = std::move(select);
  s.ignore = std::move(ignore);
  return s;
}

TEST(Settings, RuleGate) {
  struct Case {
    const char* profile;
    std::vector<std::string> select, ignore;
    const char* code;
    bool enabled;
  };
  // From the table: select and ignore entries are case-sensitive prefixes, and an empty entry
  // matches every code. Ignore wins over select. TW000 to TW002 stay enabled whatever the lists
  // hold. TW203, TW205, TW206 and TW207 need the profile to be exactly "strict", matched with case
  // and spaces.
  const Case cases[] = {
      {"standard", {"TW"}, {}, "TW101", true},
      {"standard", {"TW"}, {}, "TW203", false},
      {"standard", {"TW"}, {}, "TW205", false},
      {"standard", {"TW"}, {}, "TW206", false},
      {"standard", {"TW"}, {}, "TW207", false},
      {"standard", {"TW"}, {}, "TW204", true},  // not strict-only
      {"strict", {"TW"}, {}, "TW203", true},
      {"strict", {"TW"}, {}, "TW207", true},
      {"Strict", {"TW"}, {}, "TW203", false},
      {"strict ", {"TW"}, {}, "TW205", false},
      {"standard", {}, {}, "TW101", false},
      {"standard", {}, {}, "TW000", true},
      {"standard", {}, {}, "TW001", true},
      {"standard", {}, {}, "TW002", true},
      {"standard", {""}, {}, "E501", true},
      {"standard", {""}, {""}, "TW101", false},
      {"standard", {""}, {""}, "TW002", true},
      {"standard", {"tw1"}, {}, "TW101", false},
      {"standard", {"TW1015"}, {}, "TW101", false},
      {"standard", {"TW"}, {"TW0"}, "TW000", true},
      {"standard", {"TW"}, {"TW0"}, "TW002", true},
      {"standard", {"TW1"}, {"TW10"}, "TW101", false},
      {"standard", {"TW1", "E"}, {}, "E501", true},
      {"standard", {"TW"}, {}, "TW2030", true},  // not one of the exact strict codes
      {"standard", {"E", "F"}, {"F4"}, "F401", false},
      {"standard", {"E", "F"}, {"F4"}, "F501", true},
  };
  for (const Case& c : cases) {
    Settings s = make(c.profile, c.select, c.ignore);
    EXPECT_EQ(s.is_enabled(c.code), c.enabled) << c.profile << " " << c.code;
  }
}

TEST(Settings, LoadWords) {
  // Lines are trimmed of ASCII and Unicode spaces, including \r, U+3000, U+00A0 and U+2003, and
  // empty lines are dropped. Only a line whose first character is '#' is a comment, so the
  // indented one survives once trimmed. The duplicate alpha collapses, and the last line is read
  // without a trailing newline.
  WordSet w = load_words("# a comment\n  alpha \r\n\n\tbeta\u3000\n #indented comment\n"
                         "alpha\n\u00a0\u2003\ngamma");
  EXPECT_EQ(w, (WordSet{"alpha", "beta", "#indented comment", "gamma"}));
  EXPECT_TRUE(load_words("").empty());
  // U+001C is str.isspace but not Unicode White_Space: it stays part of the word.
  EXPECT_TRUE(load_words("\x1cword\n").contains("\x1cword"));
}

TEST(Settings, BuiltInLists) {
  // These counts pin the built-in list sizes, so any edit to the lists must update them.
  EXPECT_EQ(GENERIC_NAMES.size(), 17u);
  EXPECT_EQ(PROTOCOL_HOOKS.size(), 11u);
  EXPECT_EQ(VERBS.size(), 482u);
  for (const char* w : {"bar", "value", "var", "tmp"}) EXPECT_TRUE(GENERIC_NAMES.contains(w)) << w;
  for (const char* w : {"accept", "get", "zip", "yield", "as", "should"})
    EXPECT_TRUE(VERBS.contains(w)) << w;
  // Lookup is exact and case-sensitive, with no prefix or stem matching.
  for (const char* w : {"getter", "Get", ""}) EXPECT_FALSE(VERBS.contains(w)) << w;
  // The comment lines of the list texts never become entries.
  for (const WordSet* set : {&generic_names(), &protocol_hooks(), &verbs()})
    for (std::string_view w : *set) EXPECT_NE(w.front(), '#');
}

TEST(Settings, ProtocolHooks) {
  struct Case {
    const char* name;
    bool hook;
  };
  // Hooks are exact, case-sensitive names, except that "visit_" followed by anything, even
  // nothing, matches. A bare "visit" and "generic_visit" with a suffix do not.
  const Case cases[] = {
      {"setUp", true},          {"tearDownModule", true}, {"visit_", true},
      {"visit_Name", true},     {"visit_*", true},        {"generic_visit", true},
      {"setup", false},         {"visit", false},         {"generic_visit_name", false},
      {"asyncSetUpX", false},   {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_protocol_hook(c.name), c.hook) << c.name;
}

}  // namespace
}  // namespace tw::engine
