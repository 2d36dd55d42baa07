#pragma once
// Constant tables of the BC6H format shared by every instruction-set
// variant of the block encoder (data only).
#include <cstdint>

namespace engine {

// Per mode index (0-13, the format's modes in its own order): for each of
// the 77 header bits of a two-region mode (65 of a one-region mode) the
// source field * 32 + the field's bit.
extern const uint16_t Bc6hHeaderBits[14][77];
// The mode code each mode index writes (two bits for indices 0 and 1).
extern const uint8_t Bc6hModeCodes[14];

}  // namespace engine
