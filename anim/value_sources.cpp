/*
 * Drives a linear ramp from elapsed time and exposes its end values and duration to scripts. The
 * environment handler binds the class, construction puts a RampValueSource into the object's
 * native part, and the property accessors reach it again through RampOf. Registration and removal
 * share the module's weak class handle.
 */
#include "anim/value_sources.h"

#include <cmath>
#include <new>

#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "engine/weak_ref.h"
#include "script/binding/class_registration.h"

namespace engine {

// The negated test also counts a NaN duration as finished, since a comparison with NaN is false.
bool RampValueSource::IsFinished() { return !(elapsed < duration); }

void RampValueSource::Advance(float dt) {
  // The cap stops time at the end: with duration 1, elapsed 0.9 and a step of 0.25 store 1, not
  // 1.15. Infinite and NaN steps are ignored.
  if (dt > 0.0f && std::isfinite(dt)) elapsed = std::fmin(elapsed + dt, std::fmax(duration, 0.0f));
}

float RampValueSource::Value() {
  // Returning here also guards the division below: past this point duration is greater than
  // elapsed, which Advance never makes negative, so t stays from 0 up to but not including 1.
  if (IsFinished()) return to;
  // Weighted ends rather than from + (to - from) * t: the difference of two
  // large finite ends overflows, and the parameter would take infinity or
  // NaN.
  const float t = elapsed / duration;
  // From 2 to 10 at a quarter of the duration, this gives 2 * 0.75 + 10 * 0.25 = 4.
  return from * (1.0f - t) + to * t;
}

namespace {

WeakRef g_rampClass;

size_t PartSize() { return sizeof(ScriptNativePart); }
size_t PartAlignment() { return alignof(ScriptNativePart); }

// A failed allocation leaves no native: the object is no source, and its
// properties report a bad self.
bool ConstructRamp(ScriptClass*, void*, ScriptObject* instance) {
  instance->InstallNativePart(&AnimationValueSourceHolder, new (std::nothrow) RampValueSource());
  return false;
}

RampValueSource* RampOf(ScriptObject* self) {
  if (self == nullptr || self->IsDestroyed()) return nullptr;
  ScriptNativePart* part = self->NativePart();
  // The holder must be compared before the cast below, because it is what tells that the part's
  // word points to an AnimationValueSource.
  if (part == nullptr || part->holder != &AnimationValueSourceHolder) return nullptr;
  // Other source classes share the holder.
  return dynamic_cast<RampValueSource*>(static_cast<AnimationValueSource*>(part->word));
}

// The field is a template argument, so each property gets a plain function of its own and needs no
// lookup by name.
template <float RampValueSource::*Field>
bool GetField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  RampValueSource* ramp = RampOf(self);
  if (ramp == nullptr) return vm->ReportBadSelf(self, argc, value);
  value->SetFloat(ramp->*Field);
  return false;
}

// A value of another type, or one that is not finite, is refused.
template <float RampValueSource::*Field>
bool SetField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  RampValueSource* ramp = RampOf(self);
  if (ramp == nullptr) return vm->ReportBadSelf(self, argc, value);
  float v = 0.0f;
  if (value->Is(ScriptValueTag::Float)) {
    v = value->AsFloat();
  } else if (value->Is(ScriptValueTag::Int)) {
    // Integers beyond 2^24 may be rounded: 16777217 is stored as 16777216.
    v = static_cast<float>(value->AsInt());
  } else {
    return true;
  }
  // A refused value returns true and leaves the field as it was.
  if (!std::isfinite(v)) return true;
  ramp->*Field = v;
  return false;
}

ScriptBindingTable* RampTable() {
  // Built once, on the first call. The size 3 has to match the properties added, each of which
  // takes its own slot.
  static ScriptBindingTableOf<3> table([](ScriptBindingTableOf<3>& t) {
    t.AddProperty(RampFromProperty, &GetField<&RampValueSource::from>, &SetField<&RampValueSource::from>,
                  ScriptPropertyNativeAccessors, t.Slot(0));
    t.AddProperty(RampToProperty, &GetField<&RampValueSource::to>, &SetField<&RampValueSource::to>,
                  ScriptPropertyNativeAccessors, t.Slot(1));
    t.AddProperty(RampDurationProperty, &GetField<&RampValueSource::duration>,
                  &SetField<&RampValueSource::duration>, ScriptPropertyNativeAccessors, t.Slot(2));
  });
  return &table;
}

void DefineRampClass(ScriptClass* scriptClass) {
  ScriptClassBinding binding;
  binding.nativeSize = &PartSize;
  binding.nativeAlignment = &PartAlignment;
  binding.construct = &ConstructRamp;
  binding.table = &RampTable;
  RegisterScriptClassInSlot(&g_rampClass, scriptClass, binding, false);
}

}  // namespace

void RegisterValueSourceClasses(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler handler = [](ScriptClass* c) { DefineRampClass(c); };
  environment->Register(RampSourceClassHash, &handler);
}

void UnregisterValueSourceClasses(ScriptEnvironment* environment) {
  if (environment != nullptr) environment->Unregister(RampSourceClassHash);
  g_rampClass.Release();
}

ScriptClass* GetRampSourceClass() { return g_rampClass.GetAs<ScriptClass>(); }

}  // namespace engine
