#include "world/timeline/timeline_flags.h"

#include "engine/query_flags.h"
#include "engine/script/values/script_object.h"

namespace engine {

// Function statics: the thread-safe initialisation makes every caller that
// comes while the first one takes the bit wait for it, so one bit is taken.
uint32_t GetTimelineFlagBit() {
  static const uint32_t bit = SharedFlagBits();
  return bit;
}

uint32_t CellGridProbes::GetProbeFlags() {
  static const uint32_t flags = SharedFlagBits();
  return flags;
}

uint32_t CellGridProbes::GetProbeFlagsB() {
  static const uint32_t flags = SharedFlagBits();
  return flags;
}

bool TagObjectForTimeline(ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed()) return false;
  uint32_t* word = object->NativeTagWord();
  if (word == nullptr) return false;
  *word |= GetTimelineFlagBit();
  return true;
}

}  // namespace engine
