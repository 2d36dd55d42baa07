#pragma once
// LookSettings: the per-device look tuning record, the one record type the
// input module registers by name in its registry. Only the fields the look
// control reads are here; curves join with the record's serialized forms.
#include "core/reflection/descriptor.h"
#include "engine/string.h"

namespace engine {

class ModuleClassDesc;

inline constexpr const char* LookSettingsTypeName = "LookSettings";
inline constexpr const char* InputRecordCategory = "Input";

class LookSettings : public DescriptorBase {
 public:
  InternedString deviceName;
  float accelThreshold = 0.0f;
  float sensitivitySecond = 1.0f;
  float sensitivityFirst = 1.0f;
  float innerDeadZone = 0.0f;
  float rangeFirst = 1.0f;
  float rangeSecond = 1.0f;

  // The registry's factory and copy callables.
  static DescriptorBase* Create();
  static bool Copy(DescriptorBase* to, const DescriptorBase* from);
};

// Inserts the LookSettings descriptor into the registry in name order; a
// name already present leaves the registry unchanged. False when it was not
// inserted.
bool RegisterLookSettings(ModuleClassDesc* registry);

}  // namespace engine
