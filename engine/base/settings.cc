// The rule gate and the built-in word lists.
//
// The gate is a handful of byte comparisons per code; it runs for every
// finding, so it allocates nothing. The word lists are constant texts in the
// same one-entry-per-line format as the host package's own copies, parsed
// into sets once, on first use.
#include "engine/base/settings.h"

#include "engine/base/utf8_chars.h"

namespace tw::engine {
namespace {

#include "data/word_lists.inc"

bool is_prefix(std::string_view entry, std::string_view code) {
  return entry.size() <= code.size() && code.compare(0, entry.size(), entry) == 0;
}

bool any_prefix(const std::vector<std::string>& entries, std::string_view code) {
  for (const std::string& e : entries)
    if (is_prefix(e, code)) return true;
  return false;
}

std::string_view trim_white_space(std::string_view s) {
  s.remove_prefix(leading_run(s, is_unicode_white_space));
  return s.substr(0, trailing_run_start(s, is_unicode_white_space));
}

}  // namespace

bool Settings::is_enabled(std::string_view code) const {
  if (code == "TW000" || code == "TW001" || code == "TW002") return true;
  if ((code == "TW203" || code == "TW205" || code == "TW206" || code == "TW207") && !is_strict())
    return false;
  return any_prefix(select, code) && !any_prefix(ignore, code);
}

WordSet load_words(std::string_view text) {
  WordSet words;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '#') continue;
    line = trim_white_space(line);
    if (!line.empty()) words.insert(line);
  }
  return words;
}

const WordSet& generic_names() {
  static const WordSet& set = *new WordSet(load_words(kGenericNamesText));
  return set;
}

const WordSet& protocol_hooks() {
  static const WordSet& set = *new WordSet(load_words(kProtocolHooksText));
  return set;
}

const WordSet& verbs() {
  static const WordSet& set = *new WordSet(load_words(kVerbsText));
  return set;
}

bool is_protocol_hook(std::string_view name) {
  for (std::string_view hook : protocol_hooks()) {
    if (hook == name) return true;
    if (!hook.empty() && hook.back() == '*' && name.starts_with(hook.substr(0, hook.size() - 1)))
      return true;
  }
  return false;
}

}  // namespace tw::engine
