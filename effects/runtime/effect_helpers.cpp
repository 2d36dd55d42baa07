/*
 * Sets a packed entry to its starting values.
 */
#include "effects/runtime/effect_helpers.h"

#include <limits>

#include "effects/particles/particle_math.h"
#include "engine/random.h"

namespace engine {

void InitPackedEntry(PackedEntry& entry) {
  entry.distance = std::numeric_limits<float>::max();
  entry.value = 0;
  entry.flag = 0;
  entry.vector = PackedEntryVector;
  entry.small = 0;
  entry.key = -1;
  const float r = GlobalRandomGenerator().NextFloat();
  // With offset 0.5 and scale 2, a draw of 0.75 becomes 0.5 before packing.
  entry.randomHalf = FloatToHalf((r - PackedEntryOffset) * PackedEntryScale);
}

}  // namespace engine
