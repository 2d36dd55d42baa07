#pragma once
// The functions told after display settings were applied: modules append
// one when they start and remove it when they stop; whoever applies changed
// display settings runs them all, in order, without arguments. Main thread.
#include <cstdint>

namespace engine {

using SettingsAppliedCallback = void (*)();

// False for null or when the array cannot grow.
bool AppendSettingsAppliedCallback(SettingsAppliedCallback callback);
// Removes the first equal entry (later ones move down); false when absent.
bool RemoveSettingsAppliedCallback(SettingsAppliedCallback callback);
int32_t SettingsAppliedCallbackCount();
void RunSettingsAppliedCallbacks();

}  // namespace engine
