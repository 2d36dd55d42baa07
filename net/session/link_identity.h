#pragma once
// The identity a secured link is built from: two 32-byte blocks, a 4-byte
// and an 8-byte block, a text and a number. Both peers of a link must hold
// the same blocks.
#include <cstdint>

#include "engine/string.h"

namespace engine {

struct SecureLinkRecord {
  uint8_t first[32] = {};
  uint8_t second[32] = {};
  uint8_t small[4] = {};
  uint8_t tail[8] = {};
  EngineString text;
  int32_t value = 0;
};

}  // namespace engine
