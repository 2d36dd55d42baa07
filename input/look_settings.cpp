#include "input/look_settings.h"

#include "core/reflection/class_desc.h"

namespace engine {

DescriptorBase* LookSettings::Create() { return new LookSettings(); }

bool LookSettings::Copy(DescriptorBase* to, const DescriptorBase* from) {
  auto* target = dynamic_cast<LookSettings*>(to);
  const auto* source = dynamic_cast<const LookSettings*>(from);
  if (target == nullptr || source == nullptr) return false;
  const bool copied = DescriptorBase::CopyFrom(to, from);
  target->deviceName = source->deviceName;
  target->accelThreshold = source->accelThreshold;
  target->sensitivitySecond = source->sensitivitySecond;
  target->sensitivityFirst = source->sensitivityFirst;
  target->innerDeadZone = source->innerDeadZone;
  target->rangeFirst = source->rangeFirst;
  target->rangeSecond = source->rangeSecond;
  return copied;
}

bool RegisterLookSettings(ModuleClassDesc* registry) {
  if (registry == nullptr) return false;
  auto* property = new PropertyDesc();
  property->name = LookSettingsTypeName;
  property->create = &LookSettings::Create;
  property->copy = &LookSettings::Copy;
  property->flags[0] = 1;
  property->flags[2] = 0;
  property->category = InputRecordCategory;
  if (registry->InsertProperty(property)) return true;
  delete property;
  return false;
}

}  // namespace engine
