/*
 * Keeps callbacks in one global array, runs them in append order and frees the storage once the
 * last is removed.
 */
#include "engine/settings_applied.h"

#include "engine/array.h"

namespace engine {
namespace {

EngineArray gCallbacks;
constexpr uint32_t CallbackWord = ElementWordOf<SettingsAppliedCallback>();

SettingsAppliedCallback At(int32_t i) { return ArrayItems<SettingsAppliedCallback>(gCallbacks)[i]; }

}  // namespace

bool AppendSettingsAppliedCallback(SettingsAppliedCallback callback) {
  // The run calls entries unchecked, so null must stay out.
  if (callback == nullptr) return false;
  return gCallbacks.Grow(CallbackWord, &callback) != nullptr;
}

bool RemoveSettingsAppliedCallback(SettingsAppliedCallback callback) {
  for (int32_t i = 0; i < gCallbacks.count; ++i) {
    if (At(i) != callback) continue;
    gCallbacks.RemoveAt(i, 1, CallbackWord);
    if (gCallbacks.count == 0) gCallbacks.Free();
    return true;
  }
  return false;
}

int32_t SettingsAppliedCallbackCount() { return gCallbacks.count; }

// Count and storage are read afresh on each pass, so a callback appended during the run is called
// too.
void RunSettingsAppliedCallbacks() {
  // By index: a callback may remove itself.
  for (int32_t i = 0; i < gCallbacks.count; ++i) At(i)();
}

}  // namespace engine
