// The configured Python minor version and the grammar version index.
//
// CONFIGURED_MINOR is written once by the extension module's initialisation,
// before any call, and only read afterwards. Every entry into the front end
// maps it to a version index (0: 3.12, 1: 3.13, 2: 3.14) and passes the index
// down; nothing below the entries reads the global.
#pragma once

#include <cstdint>

namespace tw::lex {

extern uint32_t CONFIGURED_MINOR;

// 0 below 13, 1 for 13, 2 for anything above 13.
constexpr uint8_t version_index(uint32_t minor) {
  return minor < 13 ? 0 : minor == 13 ? 1 : 2;
}

inline uint8_t configured_version() { return version_index(CONFIGURED_MINOR); }

}  // namespace tw::lex
