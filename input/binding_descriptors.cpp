/*
 * Finds the look settings stored for a device by comparing device names, passing over entries
 * without a LookSettings object.
 */
#include "input/binding_descriptors.h"

namespace engine {

const LookSettings* LookTuningFields::FindSettings(InternedString deviceName) const {
  for (const LookSettingsEntry& entry : settingsList) {
    const auto* settings = entry.settings.GetAs<LookSettings>();
    if (settings != nullptr && settings->deviceName == deviceName) return settings;
  }
  return nullptr;
}

}  // namespace engine
