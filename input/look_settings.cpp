/*
 * Supplies the tuning record's run-time side: curve evaluation, a shared default record, and the
 * factory and copy callables. Registration hands those two callables over in a property
 * descriptor, so the registry can make and copy records through the base type alone.
 */
#include "input/look_settings.h"

#include "core/reflection/class_desc.h"
#include "engine/atomics.h"

namespace engine {

bool BoolOrCurve::Evaluate(float time, float* out) const {
  if (!IsCurve() || out == nullptr) return false;
  *out = curve->Evaluate(time);
  return true;
}

DescriptorBase* LookSettings::Create() { return new LookSettings(); }

namespace {
constinit int32_t g_defaultState = OnceNotStarted;
LookSettings* g_default = nullptr;
}  // namespace

// The release store pairs with the acquire load, so a thread that gets the pointer also sees the
// finished record.
const LookSettings* LookSettings::Default() {
  RunOnce(&g_defaultState, [] { __atomic_store_n(&g_default, new LookSettings(), __ATOMIC_RELEASE); });
  return __atomic_load_n(&g_default, __ATOMIC_ACQUIRE);
}

bool LookSettings::Copy(DescriptorBase* to, const DescriptorBase* from) {
  auto* target = dynamic_cast<LookSettings*>(to);
  const auto* source = dynamic_cast<const LookSettings*>(from);
  if (target == nullptr || source == nullptr) return false;
  // The result is the base copy's alone: the fields below are copied even when it is false. A new
  // field needs its own line here.
  const bool copied = DescriptorBase::CopyFrom(to, from);
  target->deviceName = source->deviceName;
  target->accelThreshold = source->accelThreshold;
  target->rampUp = source->rampUp;
  target->secondAxisCurve = source->secondAxisCurve;
  target->firstAxisCurve = source->firstAxisCurve;
  target->rampDown = source->rampDown;
  target->releaseCurve = source->releaseCurve;
  target->responseCurveRef = source->responseCurveRef;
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
  // A refused descriptor still belongs to this function; an inserted one is left to the registry.
  delete property;
  return false;
}

}  // namespace engine
