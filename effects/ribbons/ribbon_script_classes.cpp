#include "effects/ribbons/ribbon_script_classes.h"

#include "effects/ribbons/ribbon_effect.h"
#include "effects/ribbons/trail_effect.h"
#include "effects/runtime/effect_handles.h"
#include "effects/runtime/particle_trail.h"
#include "script/binding/class_registration.h"

namespace engine::effects {

namespace {

constexpr int32_t ClassCount = static_cast<int32_t>(RibbonScriptClass::Count);
WeakRef g_slots[ClassCount];

}  // namespace

bool IsRibbonHandleClass(RibbonScriptClass which) {
  return which != RibbonScriptClass::TrailCollisionResult && which != RibbonScriptClass::StrikeResult &&
         which != RibbonScriptClass::Count;
}

WeakRef& RibbonScriptClassSlot(RibbonScriptClass which) {
  // The particle trail's handles come from its own slot (one class, one slot).
  if (which == RibbonScriptClass::ParticleTrail) return TrailHandleClassSlot();
  const auto index = static_cast<int32_t>(which);
  return g_slots[index >= 0 && index < ClassCount ? index : 0];
}

void DefineRibbonScriptClass(RibbonScriptClass which, ScriptClass* scriptClass) {
  if (which == RibbonScriptClass::ParticleTrail) {
    DefineTrailHandleClass(scriptClass);
    return;
  }
  if (!IsRibbonHandleClass(which)) {
    RibbonScriptClassSlot(which).Assign(scriptClass);
    return;
  }
  ScriptClassBinding binding;
  binding.nativeSize = &EffectHandleNativeSize;
  binding.nativeAlignment = &EffectHandleNativeAlignment;
  RegisterScriptClassInSlot(&RibbonScriptClassSlot(which), scriptClass, binding, false);
}

bool CreateRibbonHandle(RibbonScriptClass which, RibbonEffect* effect, ScriptRef* out) {
  if (effect == nullptr || !IsRibbonHandleClass(which) || which == RibbonScriptClass::ParticleTrail) {
    if (out != nullptr) out->Reset();
    return false;
  }
  return CreateEffectHandle(RibbonScriptClassSlot(which), effect, effect->WeakBlockSlot(), effect->owner, "ribbon",
                            out);
}

RibbonEffect* ResolveRibbonHandle(const ScriptRef* handle) { return ResolveEffectHandleAs<RibbonEffect>(handle); }

namespace RibbonHandle {

void SetIntensity(const ScriptRef* handle, float value) {
  if (RibbonEffect* effect = ResolveRibbonHandle(handle)) effect->SetIntensity(value);
}

void SetTimeScale(const ScriptRef* handle, float value) {
  if (RibbonEffect* effect = ResolveRibbonHandle(handle)) effect->SetTimeScale(value);
}

void SetTrailMotion(const ScriptRef* handle, float px, float py, float pz, float vx, float vy, float vz) {
  if (auto* trail = dynamic_cast<TrailEffect*>(ResolveRibbonHandle(handle))) {
    trail->SetMotion(Float3{px, py, pz}, Float3{vx, vy, vz});
  }
}

}  // namespace RibbonHandle

}  // namespace engine::effects
