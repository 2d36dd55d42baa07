#pragma once
// The descriptors input actions are bound from: a button's binding list and
// hold limit, the four binding lists of a two-axis action, and the look
// control's lists with its mouse sensitivity and per-device look settings.
#include <cstdint>
#include <vector>

#include "core/reflection/descriptor.h"
#include "input/input_channel.h"
#include "input/look_settings.h"

namespace engine {

class ButtonBindings : public DescriptorBase {
 public:
  InputBindingList bindingList;
  float holdLimit = -1.0f;
};

class Axis2DBindings : public DescriptorBase {
 public:
  InputBindingList bindingLists[4];
};

// One per-device look settings record under the name it was stored with.
struct LookSettingsEntry {
  InternedString name;
  CountedRef settings;  // LookSettings
};

// The look tuning half of LookBindings, also a record of its own.
struct LookTuningFields {
  static constexpr float DefaultMouseSensitivity = 10.0f;
  float mouseSensitivity = DefaultMouseSensitivity;
  std::vector<LookSettingsEntry> settingsList;

  // The first entry's settings for the device, in list order; null when none.
  const LookSettings* FindSettings(InternedString deviceName) const;
};

class LookTuning : public DescriptorBase, public LookTuningFields {};

class LookBindings : public Axis2DBindings, public LookTuningFields {};

}  // namespace engine
